// The one DSD-pure rule: a DSD file plays untouched exactly when the EQ is off
// (master off or no band on), the monitor volume is 0 dB and the play rate is
// the file's rate. Each trigger changes one input of the same rule.
#include <gtest/gtest.h>

#include "app/dsdPureRule.h"
#include "engine/peakEq.h"
#include "views/eqBand.h"

namespace {
tDsdPureInputs pureState() {
  tDsdPureInputs in;
  in.sourceIsDsd = true;
  in.masterEqOn = true;
  in.monitorVolumeDb = 0.0;
  in.playFs = 2822400;
  in.fileFs = 2822400;
  return in;
}
}  // namespace

TEST(DsdPureRule, DecidesEachTriggerByTheSameRule) {
  struct Case {
    const char* trigger;
    void (*change)(tDsdPureInputs&);
    bool pure;
  } cases[] = {
      {"nothing changed", [](tDsdPureInputs&) {}, true},
      {"band on with master on", [](tDsdPureInputs& s) { s.bandOn[2] = true; }, false},
      {"band on with master off",
       [](tDsdPureInputs& s) {
         s.bandOn[0] = true;
         s.masterEqOn = false;
       },
       true},
      {"master toggled off with bands on",
       [](tDsdPureInputs& s) {
         s.bandOn[0] = s.bandOn[3] = true;
         s.masterEqOn = false;
       },
       true},
      {"master on, every band off", [](tDsdPureInputs& s) { s.masterEqOn = true; }, true},
      {"volume -1 dB", [](tDsdPureInputs& s) { s.monitorVolumeDb = -1.0; }, false},
      {"volume a hair below 0 dB", [](tDsdPureInputs& s) { s.monitorVolumeDb = -1e-12; }, false},
      {"volume off (-300 dB)", [](tDsdPureInputs& s) { s.monitorVolumeDb = -300.0; }, false},
      {"rate change to PCM 176.4k", [](tDsdPureInputs& s) { s.playFs = 176400; }, false},
      {"rate change to DSD128", [](tDsdPureInputs& s) { s.playFs = 5644800; }, false},
      {"open a DSD128 file at DSD128",
       [](tDsdPureInputs& s) {
         s.fileFs = 5644800;
         s.playFs = 5644800;
       },
       true},
      {"open a PCM file",
       [](tDsdPureInputs& s) {
         s.sourceIsDsd = false;
         s.fileFs = 2822400;
       },
       false},
      {"rate not known yet",
       [](tDsdPureInputs& s) {
         s.playFs = 0;
         s.fileFs = 0;
       },
       false},
  };
  for (const Case& c : cases) {
    tDsdPureInputs in = pureState();
    c.change(in);
    EXPECT_EQ(dsdPureAllowed(in), c.pure) << c.trigger;
  }
}

TEST(DsdPureRule, ReadsTheEqStateFromTheTrackRecord) {
  tPEQ peq;
  bool master = false;
  peq.masterEnable = &master;
  EXPECT_TRUE(dsdPureAllowed(&peq, true, 0.0, 2822400, 2822400));
  eqSetBandOn(peq.band[1], true);
  EXPECT_TRUE(dsdPureAllowed(&peq, true, 0.0, 2822400, 2822400));  // master still off
  eqSetMaster(&master, true);
  EXPECT_FALSE(dsdPureAllowed(&peq, true, 0.0, 2822400, 2822400));
  eqSetBandOn(peq.band[1], false);
  EXPECT_TRUE(dsdPureAllowed(&peq, true, 0.0, 2822400, 2822400));
  // The total gain is not part of the rule.
  eqSetTotalGain(peq, 6.0);
  EXPECT_TRUE(dsdPureAllowed(&peq, true, 0.0, 2822400, 2822400));
  // No record or no switch: the EQ counts as off.
  EXPECT_TRUE(dsdPureAllowed(nullptr, true, 0.0, 2822400, 2822400));
  peq.masterEnable = nullptr;
  eqSetBandOn(peq.band[0], true);
  EXPECT_TRUE(dsdPureAllowed(&peq, true, 0.0, 2822400, 2822400));
}
