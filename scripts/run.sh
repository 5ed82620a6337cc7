#!/usr/bin/env bash
# Installs what is missing, builds, and starts SculptEditor.
#
#   bash scripts/run.sh            # with a display: the editor runs until closed
#   bash scripts/run.sh            # without one: the editor runs under Xvfb for a
#                                  # few seconds and a screenshot of its main
#                                  # window is saved into the build folder
#
# Environment: BUILD_DIR (default: build), RUN_SECONDS (headless run time,
# default 4), SCULPT_VIRTUAL_DEVICES (virtual output devices to list).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
RUN_SECONDS="${RUN_SECONDS:-4}"

bash "$ROOT/scripts/deps.sh"
# A build folder that exists keeps its configuration (a sanitizer build stays one).
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD_DIR" -j4 --target SculptEditor tonmorph

EXE="$BUILD_DIR/SculptEditor"
if [ -n "${DISPLAY:-}" ] && [ "${SCULPT_HEADLESS:-0}" != 1 ]; then
  exec "$EXE" "$@"
fi

# Headless: a private X server, the editor for a few seconds, a screenshot.
SHOT="$BUILD_DIR/screenshots/SculptEditor_main_window.png"
mkdir -p "$(dirname "$SHOT")"
rm -f "$SHOT"
export SCULPT_RUN_EXE="$EXE" SCULPT_RUN_SHOT="$SHOT" SCULPT_RUN_SECONDS="$RUN_SECONDS"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -u
  "$SCULPT_RUN_EXE" > "${SCULPT_RUN_SHOT%.png}.log" 2>&1 &
  pid=$!
  sleep "$SCULPT_RUN_SECONDS"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "SculptEditor ended early:"; cat "${SCULPT_RUN_SHOT%.png}.log"; exit 1
  fi
  ffmpeg -loglevel error -y -f x11grab -video_size 1024x768 -i "$DISPLAY" -frames:v 1 "$SCULPT_RUN_SHOT"
  shot=$?
  # TERM closes the window as a user would: settings saved, device stopped.
  kill -TERM "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { echo "SculptEditor did not end on TERM"; kill -KILL "$pid"; exit 1; }
  wait "$pid"; rc=$?
  [ $rc -eq 0 ] || { echo "SculptEditor exited with $rc:"; cat "${SCULPT_RUN_SHOT%.png}.log"; exit $rc; }
  [ $shot -eq 0 ] && [ -s "$SCULPT_RUN_SHOT" ] || { echo "no screenshot"; exit 1; }
'
echo "SculptEditor ran headless for ${RUN_SECONDS} s; screenshot of the main window: $SHOT"
