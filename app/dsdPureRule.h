#pragma once
// The one rule that decides whether a DSD file may play untouched (its DSD
// stream passed through bit for bit). Every event that can change the answer
// calls it: a band or master EQ toggle, a monitor volume change, a play rate
// change and the opening of a file.
struct tPEQ;

struct tDsdPureInputs {
  bool sourceIsDsd = false;  // the playing file is DSD (DSF, DSDIFF, WSD)
  bool masterEqOn = false;   // the master EQ switch
  bool bandOn[4] = {false, false, false, false};
  double monitorVolumeDb = 0.0;  // the monitor (master) volume
  int playFs = 0;                // the output rate in Hz
  int fileFs = 0;                // the file's own rate in Hz
};

// True when nothing changes the signal: the EQ is off (master switch off or
// no band on), the monitor volume is exactly 0 dB and the play rate equals
// the file's rate. A PCM file never plays DSD-pure.
bool dsdPureAllowed(const tDsdPureInputs& in);

// The same rule with the EQ state read from a track's EQ record (the master
// switch through its pointer; a null record or pointer counts as EQ off).
bool dsdPureAllowed(const tPEQ* peq, bool sourceIsDsd, double monitorVolumeDb, int playFs,
                    int fileFs);
