// The DSD output bound to the engine's state (audio/dsdRenderEngine.cpp).
// Besides the three entry points declared with the render's state
// (dsdRender_part, dsdRender_oscillator, dsdRender_initParameters), the
// render calls these for the DSD codes: once per buffer before anything is
// written, for every silence it writes, and when it does not play.
#ifndef SCULPT_AUDIO_DSDRENDERENGINE_H
#define SCULPT_AUDIO_DSDRENDERENGINE_H

struct tDsdRenderState;

void dsdRender_engineBeginBuffer(int format, int samples);
void dsdRender_engineSilence(int format, int samples, unsigned char* out, int channels);
void dsdRender_engineClearMeter();
// The state behind them (tests and diagnostics; the render thread owns it
// while a device runs).
tDsdRenderState& dsdRender_engineState();

#endif
