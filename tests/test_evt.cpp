// Relations: decisions, hysteresis for rising and falling crossings, the
// event-epsilon adaptation over event iterations, and the log lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "eqcapture.h"
#include "equations/evt.h"

namespace {

struct Relation {
  int value = 0;
  double hysteresis = 0;
  double side = 0;
  int evaluated = 0;
  int changed = 0;
  // One event-mode decision as the model makes it; the indicator the
  // integrator sees between events is v minus the hysteresis.
  void decide(double v, int initial = 0, int debug = 0, int direction = 0, int negate = 0,
              int adapt = 0, double eps = 1e-10, double limit = 1e-4) {
    evtRelation("a > b", "(a)-(b)", &value, &hysteresis, &side, eps, v, initial, debug, &changed,
                direction, negate, evaluated, limit, adapt);
    evaluated = 1;
  }
  double indicator(double v) const { return v - hysteresis; }
};

TEST(Relations, FirstDecisions) {
  struct Case {
    double v;
    int direction, negate;
    int expected;
    double hysteresis;
    double side;
  } cases[] = {
      {0.5, 0, 0, 1, -1e-16, -1e-10},  // |v| >= 100 eps: tiny hysteresis
      {-0.5, 0, 0, 0, 1e-16, 1e-10},  {1e-11, 0, 0, 1, -1e-10, -1e-10},  // close to the switch: eps
      {-0.5, 1, 0, 1, 1e-16, 1e-10},                                     // v < 0
      {0.0, 1, 1, 1, -1e-10, -1e-10},                                    // negated "v < 0": v >= 0
      {-1.0, 1, 1, 0, 1e-16, 1e-10},  {0.0, 0, 1, 1, 1e-10, 1e-10},      // negated "v > 0": v <= 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    Relation r;
    r.decide(c.v, 1, 0, c.direction, c.negate);
    EXPECT_EQ(r.value, c.expected);
    EXPECT_DOUBLE_EQ(r.hysteresis, c.hysteresis);
    EXPECT_DOUBLE_EQ(r.side, c.side);
    EXPECT_EQ(r.changed, 0);  // no change is flagged during initialisation
  }
}

TEST(Relations, HysteresisForFallingAndRisingCrossings) {
  Relation r;
  r.value = 1;
  r.evaluated = 1;
  r.hysteresis = -1e-6;
  // Falling: stays true while v > -m.
  for (double v : {1.0, 1e-7, -0.5e-6, -0.999e-6}) {
    r.decide(v);
    EXPECT_EQ(r.value, 1) << v;
    EXPECT_GT(r.indicator(v), 0);
  }
  EXPECT_EQ(r.changed, 0);
  r.decide(-1e-6);
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(r.changed, 1);
  EXPECT_DOUBLE_EQ(r.hysteresis, 1e-6);  // +max(m, eps)
  // Rising: stays false while v < +m (v = m itself is not above it).
  r.changed = 0;
  for (double v : {-1.0, 0.0, 0.5e-6, 1e-6}) {
    r.decide(v);
    EXPECT_EQ(r.value, 0) << v;
  }
  EXPECT_EQ(r.changed, 0);
  r.decide(1.1e-6);
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(r.changed, 1);
  EXPECT_DOUBLE_EQ(r.hysteresis, -1e-6);
}

TEST(Relations, EventEpsilonGrowsTenfoldUpToTheLimit) {
  // A value chattering around the switch in later event iterations: every
  // switch widens the hysteresis tenfold, never beyond the limit.
  MsgCapture out;
  Relation r;
  r.decide(1e-12, 1);  // first decision: hysteresis -eps
  double v = 1e-12;
  std::vector<double> magnitudes;
  for (int iteration = 0; iteration < 8; ++iteration) {
    v = r.value ? r.hysteresis - 1e-13 : r.hysteresis + 1e-13;  // just across
    r.decide(v, 0, 2, 0, 0, 1, 1e-10, 1e-6);
    magnitudes.push_back(std::fabs(r.hysteresis));
  }
  const std::vector<double> expected = {1e-9, 1e-8, 1e-7, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6};
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(magnitudes[i], expected[i], 1e-15 * (1 + i));
  EXPECT_TRUE(out.contains("Warning: Event epsilon of a > b increased to 1e-09.\n\n"));
  EXPECT_TRUE(out.contains("Warning: Event epsilon of a > b increased to 1e-06.\n\n"));
  // Without the log switch the widening is silent; without adapt there is none.
  MsgCapture quiet;
  Relation s;
  s.decide(1e-12, 1);
  s.decide(-2e-10, 0, 0, 0, 0, 1);
  EXPECT_DOUBLE_EQ(std::fabs(s.hysteresis), 1e-9);
  s.decide(2e-9, 0, 0, 0, 0, 0);
  EXPECT_DOUBLE_EQ(std::fabs(s.hysteresis), 1e-9);
  EXPECT_EQ(quiet.text(), "");
}

TEST(Relations, LogLines) {
  struct Case {
    int debug, initial, evaluated, previous;
    double v;
    bool logged;
  } cases[] = {
      {2, 0, 1, 0, 0.5, true},   // change outside initialisation
      {2, 0, 1, 1, 0.5, false},  // repeated decision, no change: nothing
      {2, 1, 0, 0, 0.5, false},  // initialisation needs bit 2
      {6, 1, 0, 1, 0.5, true},   // first decision during initialisation
      {6, 1, 1, 1, 0.5, false},  // repeated, unchanged, evaluated before
      {6, 1, 1, 0, 0.5, true},   // changed during initialisation
      {0, 0, 1, 0, 0.5, false},
  };
  for (const Case& c : cases) {
    MsgCapture out;
    Relation r;
    r.value = c.previous;
    r.evaluated = c.evaluated;
    r.decide(c.v, c.initial, c.debug);
    EXPECT_EQ(out.text(), c.logged ? "Expression a > b became true ( (a)-(b) = 0.5 )\n" : "")
        << c.debug << " " << c.initial << " " << c.evaluated << " " << c.previous;
  }
}

TEST(Relations, OlderRoutines) {
  int value = 0, changed = 0;
  double hyst = 0, side = 0;
  evtRelationPlain("x < 0", "x", &value, &hyst, &side, 1e-10, -1, 0, 0, &changed, 1, 0, 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_DOUBLE_EQ(hyst, 1e-10);
  MsgCapture out;
  double previous = 2, output = 0;
  changed = 0;
  evtRoundedChange("floor(t)", std::floor, 3.25, &previous, &output, 0, 2, &changed);
  EXPECT_EQ(output, 3);
  EXPECT_EQ(changed, 1);
  int before = 0;
  const int now = 1;
  changed = 0;
  evtBooleanChange("valve.open", &before, &now, 2, &changed, 10);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(
      out.text(),
      "Expression floor(t) became 3 ( unrounded = 3.25 )\nVariable valve.open changed to true.\n");
}

TEST(Relations, LatchedRelationHoldsAChangeNearTheSwitchUntilCommitted) {
  // "v > 0" latched: the value lives in bit 0 of the state word.
  int state = 0, evaluated = 0, changed = 0;
  double hyst = 0, side = 0, crossing[2] = {0, 0};
  auto call = [&](double v, int commit, int latch, int debug = 0) {
    return evtRelationLatched("a > b", "(a)-(b)", &state, &hyst, &side, 1e-10, v, crossing, 0,
                              commit, latch, debug, &changed, 0, 0, &evaluated, 1e-4, 0);
  };
  // Far from the switch: decided at once, bit 1 clear, crossings 0.1.
  EXPECT_EQ(call(-0.5, 0, 1), 0);
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(state, 0);
  EXPECT_DOUBLE_EQ(crossing[0], 0.1);
  EXPECT_DOUBLE_EQ(crossing[1], 0.1);
  const double heldHysteresis = hyst;
  // Close to the switch the change to true is held: value 0, bits 1 and 2,
  // hysteresis unchanged, nothing flagged or logged.
  {
    MsgCapture out;
    EXPECT_EQ(call(0.05, 0, 1, 2), 0);
    EXPECT_EQ(state, 2 | 4);
    EXPECT_EQ(hyst, heldHysteresis);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_DOUBLE_EQ(crossing[0], std::fabs(hyst) - 0.05);
    EXPECT_DOUBLE_EQ(crossing[1], std::fabs(hyst) + 0.05);
  }
  // Committed: the change is taken like evtRelation takes it.
  {
    MsgCapture out;
    EXPECT_EQ(call(0.05, 1, 1, 2), 1);
    EXPECT_EQ(state, 2 | 1);
    EXPECT_EQ(changed, 1);
    EXPECT_DOUBLE_EQ(hyst, -1e-10);  // -max(|previous|, eps)
    EXPECT_EQ(out.text(), "Expression a > b became true ( (a)-(b) = 0.05 )\n");
  }
  // Without the latch switch a change near the switch is taken at once.
  changed = 0;
  EXPECT_EQ(call(-0.05, 0, 0), 0);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(changed, 1);
}

TEST(Relations, CrossingStatusThreeValued) {
  struct Case {
    double value;
    int status;
    double upper, lower;
  } cases[] = {
      // eps 1e-3: the status threshold is 1e-5 eps = 1e-8.
      {1.0, 1, 1e-3, -1e-3},
      {2e-8, 1, 1e-3, -1e-3},
      {1e-8, 0, 1e-3, -1e-3},  // the threshold itself is not above it
      {0.0, 0, 1e-3, -1e-3},
      {-1e-8, 0, 1e-3, -1e-3},
      {-2e-8, -1, 1e-3, -1e-3},
      {0.95e-3, 1, 0.9e-3, -1e-3},  // the value sits near its upper bound
      {-1.05e-3, -1, 1e-3, -0.9e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    int status = 5, changed = 0;
    const int initial = 0;
    const double eps = 1e-3;
    double upper = 0, lower = 0;
    evtCrossingStatus("x", &status, &upper, &lower, &c.value, &initial, 0, &eps, &changed, 1);
    EXPECT_EQ(status, c.status);
    EXPECT_DOUBLE_EQ(upper, c.upper);
    EXPECT_DOUBLE_EQ(lower, c.lower);
    EXPECT_EQ(changed, 1);
  }
  // The log lines and the flag only on a change, the flag not during
  // initialisation.
  MsgCapture out;
  int status = 0, changed = 0, initial = 1;
  double upper, lower, value = -0.5;
  const double eps = 1e-3;
  evtCrossingStatus("pump.dp", &status, &upper, &lower, &value, &initial, 2, &eps, &changed, 7);
  EXPECT_EQ(changed, 0);
  initial = 0;
  evtCrossingStatus("pump.dp", &status, &upper, &lower, &value, &initial, 2, &eps, &changed, 7);
  value = 0;
  evtCrossingStatus("pump.dpXYZ", &status, &upper, &lower, &value, &initial, 2, &eps, &changed, 7);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(out.text(),
            "Expression pump.dp became -0.5 ( < 0).\nExpression pump.dp became 0 ( == 0).\n");
}

TEST(Relations, AdaptiveCrossingStatusWidensTheEpsilonAtChanges) {
  MsgCapture out;
  int status = 1, changed = 0;
  const int initial = 0;
  double upper = 0, lower = 0, value = 0, eps = 1e-8;
  CrossingStatusCall c{"q", &status, &upper,   &lower, &value, &initial,
                       2,   &eps,    &changed, 1,      1e-6,   1};
  std::vector<double> seen;
  for (double v : {-1e-7, 1e-7, -1e-7, 1e-7}) {
    value = v;
    evtCrossingStatusAdaptive(c);
    seen.push_back(eps);
  }
  EXPECT_EQ(seen, (std::vector<double>{1e-7, 1e-6, 1e-6, 1e-6}));
  EXPECT_DOUBLE_EQ(upper, 1e-6);
  EXPECT_DOUBLE_EQ(lower, -1e-6);
  EXPECT_TRUE(out.contains("Warning: Event epsilon of q increased to 1E-07\n"));
  EXPECT_TRUE(out.contains("Warning: Event epsilon of q increased to 1E-06\n"));
  EXPECT_EQ(out.text().find("increased to 1E-06\n", out.text().find("1E-06\n") + 1),
            std::string::npos);  // at the limit nothing grows, nothing logged
  // No change or no adapt: the epsilon stays.
  c.adapt = 0;
  value = -1e-7;
  evtCrossingStatusAdaptive(c);
  EXPECT_DOUBLE_EQ(eps, 1e-6);
}

}  // namespace
