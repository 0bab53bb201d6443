// The boiler model's variable table and its signal definition: the table
// data checked against the model's published lists (counts, the sequence of
// kinds, alias targets, byte-exact texts and values), and the set-up of the
// model through DSUSE into the run-time variable table and the initial-value
// table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "equations/blockwrap.h"
#include "files/dsin.h"
#include "files/vartab.h"
#include "model/boiler.h"
#include "model/vartable.h"

namespace {

// Ends with a dot, so a component path can be appended directly: kPlant + "water.fluidV" gives the
// full table name.
const std::string kPlant = "steamPowerBoilerOpen1.Planta.";

// Linear scan that returns the first exact match, or null if there is none. The pointer goes into
// boilerVariableTable itself, not to a copy; positionInKind and the row arithmetic of the boiling
// table test depend on that.
const ModelVariableEntry* findEntry(const std::string& name) {
  for (const ModelVariableEntry& e : boilerVariableTable)
    if (name == e.name) return &e;
  return nullptr;
}

// Position of an entry among the entries of its kind (F and W order).
int positionInKind(const ModelVariableEntry* target) {
  // n counts the entries of the target's kind that come before it, so the first parameter has
  // position 0. The target is recognised by its address: a copy of an entry would never match and
  // would give -1.
  int n = 0;
  for (const ModelVariableEntry& e : boilerVariableTable) {
    if (&e == target) return n;
    if (mdlEntryKind(e) == mdlEntryKind(*target)) ++n;
  }
  return -1;
}

// The name of the variable an alias refers to.
std::string aliasTargetName(const ModelVariableEntry& a) {
  // For an alias the entry code tells which kind of variable it refers to, and a.index which one
  // of that kind. Any other category maps to -1, so no entry matches and the result is empty,
  // which the alias test reports as a failure.
  const int category = mdlEntryCode(a);
  const int kind = category == 1   ? mdlKindState
                   : category == 5 ? mdlKindAuxiliary
                   : category == 6 ? mdlKindDerivative
                   : category == 7 ? mdlKindParameter
                                   : -1;
  // Derivatives and auxiliaries all store index 0 in the table, so their number has to be counted
  // here. An alias with category 5 and index 3 refers to the fourth auxiliary.
  int n = 0;
  for (const ModelVariableEntry& e : boilerVariableTable) {
    if (mdlEntryKind(e) != kind) continue;
    // Parameters and states carry their own index; the others count.
    const int idx = (kind == mdlKindParameter || kind == mdlKindState) ? e.index : n;
    if (idx == a.index) return e.name;
    ++n;
  }
  return "";
}

// ---------------------------------------------------------------------------
// The table data

TEST(BoilerTable, CountsPerKindAndConstantAuxiliaries) {
  int count[8] = {0};
  int constants = 0;
  for (const ModelVariableEntry& e : boilerVariableTable) {
    // Has to be an ASSERT, since the kind is used as a subscript of count in the next statement.
    ASSERT_GE(mdlEntryKind(e), 1) << e.name;
    ++count[mdlEntryKind(e)];
    if (mdlEntryKind(e) == mdlKindAuxiliary && (e.flags & mdlConstantSignalFlag)) ++constants;
    EXPECT_EQ(e.reserved, 0) << e.name;
    EXPECT_EQ(e.nominal, 0.0) << e.name;
  }
  // The kinds add up to 141 + 8 + 8 + 249 + 168 = 574 entries; the run-time table checked further
  // below is built from the same number.
  EXPECT_EQ(count[mdlKindParameter], 141);
  EXPECT_EQ(count[mdlKindState], 8);
  EXPECT_EQ(count[mdlKindDerivative], 8);
  EXPECT_EQ(count[mdlKindOutput], 0);
  EXPECT_EQ(count[mdlKindInput], 0);
  EXPECT_EQ(count[mdlKindAuxiliary], 249);
  EXPECT_EQ(count[mdlKindAlias], 168);
  EXPECT_EQ(constants, 191);
}

TEST(BoilerTable, SequenceOfKindsFollowsTheModelComponents) {
  // Run-length form of the table: a letter for the kind, then the number of successive entries of
  // that kind. "P5 A4" means five parameters followed by four aliases. Swapping two neighbours of
  // different kinds changes this string even though the counts stay the same.
  const std::string expected =
      "P5 A4 P4 A4 W4 P1 W5 A25 P21 W3 A5 W1 A2 W1 A3 W11 P1 W2 X1 D1 X1 D1 A1 W3 A1 W2 A2 W1 A2 "
      "W1 A3 W1 A1 W1 A7 W3 P3 W10 P2 X1 D1 X1 D1 A11 W6 A1 X1 D1 W3 A6 W1 A1 W2 A5 W1 A3 W20 P1 "
      "W1 A2 W12 P56 W1 A2 W58 P1 W3 A2 W1 A1 W1 A1 W1 A1 W1 A1 W3 A2 W1 A1 W3 A1 W1 A2 W1 A1 W9 "
      "P1 W4 A1 W3 A1 W3 A4 W2 A1 W1 P2 A2 P1 W2 A2 W1 A1 W2 A1 W10 P5 A1 W1 A9 W1 A1 W2 A1 W2 "
      "A1 W1 A4 W1 A1 W1 A1 W1 A1 W1 A1 W1 A1 W1 A1 P4 X1 D1 W3 A5 W1 P5 W2 A3 P10 W1 A1 W2 A2 "
      "W2 P1 A3 W1 P2 A3 X1 D1 W3 A1 W2 X1 D1 W2 A1 P3 W2 A2 P3 W1 A2 W1 A3 P2 W3 A1 P5 W3 A1 P2";
  // Subscripted by kind number, 1 to 7; the '?' at 0 stands for no valid kind.
  const char letter[8] = {'?', 'P', 'X', 'D', 'Y', 'U', 'W', 'A'};
  std::string rebuilt;
  char run = 0;
  int length = 0;
  // Appends the finished run to the result. It does nothing while length is 0, which covers the
  // first entry, where run still differs from each letter. The blank goes in front of a run rather
  // than after it, so the string has no trailing blank.
  auto flush = [&] {
    if (!length) return;
    if (!rebuilt.empty()) rebuilt += ' ';
    rebuilt += run + std::to_string(length);
  };
  for (const ModelVariableEntry& e : boilerVariableTable) {
    const char k = letter[mdlEntryKind(e)];
    if (k != run) {
      flush();
      run = k;
      length = 0;
    }
    ++length;
  }
  // A run is otherwise written only when the kind changes, so the last one, "P2", would be missing
  // without this call.
  flush();
  EXPECT_EQ(rebuilt, expected);
}

TEST(BoilerTable, ParameterAndStateIndicesFollowTableOrder) {
  // Parameters and states are numbered separately, each from 0 and without gaps, in the order they
  // appear in the table. Inserting a parameter therefore shifts the index of each later one, and
  // aliases to those must follow.
  int p = 0, x = 0;
  for (const ModelVariableEntry& e : boilerVariableTable) {
    if (mdlEntryKind(e) == mdlKindParameter) {
      EXPECT_EQ(e.index, p++) << e.name;
    } else if (mdlEntryKind(e) == mdlKindState) {
      EXPECT_EQ(e.index, x++) << e.name;
    } else if (mdlEntryKind(e) == mdlKindDerivative || mdlEntryKind(e) == mdlKindAuxiliary) {
      // These kinds carry no number of their own; their position follows from table order alone,
      // which is why aliasTargetName counts them.
      EXPECT_EQ(e.index, 0) << e.name;
    }
  }
}

TEST(BoilerTable, AliasTargetsCategoriesAndSigns) {
  std::map<int, int> perCategory;
  int negated = 0;
  for (const ModelVariableEntry& e : boilerVariableTable) {
    if (mdlEntryKind(e) != mdlKindAlias) continue;
    ++perCategory[mdlEntryCode(e)];
    // The value field of an alias holds its sign: 1 for the same value as the target, -1 for the
    // negated one.
    if (e.value <= 0) ++negated;
    EXPECT_TRUE(e.value == 1.0 || e.value == -1.0) << e.name;
    EXPECT_FALSE(aliasTargetName(e).empty()) << e.name;
  }
  // The four categories add up to 30 + 121 + 2 + 15 = 168, the number of aliases.
  EXPECT_EQ(perCategory[1], 30);   // states
  EXPECT_EQ(perCategory[5], 121);  // auxiliaries
  EXPECT_EQ(perCategory[6], 2);    // state derivatives
  EXPECT_EQ(perCategory[7], 15);   // parameters
  // Reading a map with [] would create a missing key, so after the four reads above a size of 4
  // shows that no alias has a category outside them.
  EXPECT_EQ(perCategory.size(), 4u);
  EXPECT_EQ(negated, 15);

  struct Case {
    const char* alias;
    const char* target;
    double sign;
  };
  // Several aliases may share one target: flowVSPC and PID_Volume.y both resolve to the negated
  // flowVSP.
  const Case cases[] = {
      {"steamPowerBoilerOpen1.flowVSPC", "steamPowerBoilerOpen1.Planta.sourceLiqCtrl.flowVSP", -1},
      {"steamPowerBoilerOpen1.water_volume", "steamPowerBoilerOpen1.Planta.water.fluidV", 1},
      {"PID_Volume.y", "steamPowerBoilerOpen1.Planta.sourceLiqCtrl.flowVSP", -1},
      {"FlowVaporControl.x1dot", "FlowVaporControl.der(x[1])", 1},
      {"FlowVaporControl.xn", "FlowVaporControl.x[1]", 1},
      {"steamPowerBoilerOpen1.Planta.liqSource.totalMassF",
       "steamPowerBoilerOpen1.Planta.water.inMassBot.massLF[1]", -1},
      {"steamPowerBoilerOpen1.Planta.outValvePress.pressG",
       "steamPowerBoilerOpen1.pressG_downStream", 1},
      {"steamPowerBoilerOpen1.Planta.valveG.totalMolI",
       "steamPowerBoilerOpen1.Planta.vapor.molG[1]", 1},
      {"limiter.y", "steamPowerBoilerOpen1.Planta.heatSourceCntrl.heatFlowSP", 1},
  };
  for (const Case& c : cases) {
    const ModelVariableEntry* a = findEntry(c.alias);
    ASSERT_NE(a, nullptr) << c.alias;
    EXPECT_EQ(aliasTargetName(*a), c.target) << c.alias;
    EXPECT_EQ(a->value, c.sign) << c.alias;
  }
}

TEST(BoilerTable, AttributeWordsAndTheirExceptions) {
  struct Case {
    std::string name;
    int32_t attribute;  // -1: no attribute word (flags below 64)
  };
  // The expected numbers are whole attribute words, compared as they come from mdlEntryAttribute.
  // Besides -1, a second marker, -2, means that the name must not be in the table at all.
  const Case cases[] = {
      {"steamPowerBoilerOpen1.vesselVolume", 280},
      {"FlowVaporControl.b[1]", 280},
      {kPlant + "perfGasConst", 1304},
      {kPlant + "outValvePress.atm", 1305},
      {kPlant + "boil.calcBoilingTemp.smoothness", 1306},
      {kPlant + "vapor.molG[1]", 1296},
      {kPlant + "water.dummyFrec", 1304},
      {"FlowVaporControl.x[1]", 272},
      {"PID_Volume.D.x", 280},
      {kPlant + "water.der(dummyFrec)", 1280},
      {"PID_Volume.I.der(y)", 256},
      {kPlant + "water.fluidV", 1280},
      {"PID_Volume.addI.u1", 320},
      {"PID_Volume.addP.y", 256},
      {"limiter.u", 288},
      {"FlowVaporPulse.T_width", 1280},
      {"PID_Volume.I.k", 256},
      {kPlant + "boil.boiling", 1377},
      {kPlant + "boil.noBoiling", 1345},
      {kPlant + "water.timeScale", 1344},
      {kPlant + "heatSourceCntrl.heatFlowSP", 1288},
      {kPlant + "boil.calcBoilingTemp.tableOnFile", 1281},
      {kPlant + "FlowVaporControl.na", -2},  // not a plant name: must not exist
      {"FlowVaporControl.na", 1282},
      {kPlant + "vapor.constraintV.vcF", 1412},
      {kPlant + "valveG.inHeat.tempF", 1284},
      {kPlant + "liqSource.setPointSignal.dim", 1286},
      {"steamPowerBoilerOpen1.flowVSPC", -1},
      {"PID_Volume.u_s", -1},
      {"FlowVaporControl.x1dot", 1024},
      {kPlant + "vapor.inMol.molGF[1]", 1156},
      {kPlant + "vapor.inMol.tempG", 1028},
      {kPlant + "liqSource.totalMassF", 1024},
  };
  for (const Case& c : cases) {
    const ModelVariableEntry* e = findEntry(c.name);
    // Must come before the test for a negative attribute below, which would otherwise take -2 for
    // "no attribute word" and require the entry to exist.
    if (c.attribute == -2) {
      EXPECT_EQ(e, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.name;
    if (c.attribute < 0)
      EXPECT_LT(e->flags, 64) << c.name;
    else
      EXPECT_EQ(mdlEntryAttribute(*e), c.attribute) << c.name;
  }
}

TEST(BoilerTable, TextsLimitsAndValuesByteExact) {
  const ModelVariableEntry* e = findEntry(kPlant + "water.percentVolSmallStep");
  ASSERT_NE(e, nullptr);
  // The two literals are joined by the compiler, and the long run of blanks is part of the text.
  // Changing the number of blanks on either side makes the comparison fail.
  EXPECT_STREQ(e->description,
               "Proportion of the vessel volume that                                          "
               "                triggers the reduction in the integration step-size");
  EXPECT_EQ(e->value, 1.1);

  e = findEntry(kPlant + "boil.noBoiling");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->description,
               "True : the liquid is not boiling                                             "
               "                   False: the liquid is boiling");

  e = findEntry(kPlant + "vapor.tempG");
  ASSERT_NE(e, nullptr);
  // The leading blank belongs to the description. The derivative's text below keeps it inside the
  // parentheses, while the unit moves outside and becomes [K/s].
  EXPECT_STREQ(e->description, " Gas temperature [K]");
  e = findEntry(kPlant + "vapor.der(tempG)");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->description, "der( Gas temperature) [K/s]");

  struct Limits {
    const char* name;
    double value, min, max;
  };
  // Values and limits are compared exactly, without tolerance. The pair 0, 0 in the last row
  // cannot be a real range, as the value 120000 goes with it.
  const Limits limits[] = {
      {"steamPowerBoilerOpen1.valveOpening", 0.7, 0, 1},
      {"FlowVaporPulse.period", 700, 1e-60, 1e+100},
      {"PID_Volume.Ni", 0.9, 1e-13, 1e+100},
      {"PID_Volume.Td", 0.1, 0, 1e+100},
      {"VolumePulse.width", 50, 1e-60, 100},
      {"steamPowerBoilerOpen1.pressG_downStream", 120000, 0, 0},
  };
  for (const Limits& l : limits) {
    e = findEntry(l.name);
    ASSERT_NE(e, nullptr) << l.name;
    EXPECT_EQ(e->value, l.value) << l.name;
    EXPECT_EQ(e->min, l.min) << l.name;
    EXPECT_EQ(e->max, l.max) << l.name;
  }
  e = findEntry(kPlant + "molEnthalpyGRef[1]");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->value, -241832.2);
  EXPECT_STREQ(e->description, "Reference molar enthalpy of the vapor [J/mol]");
}

TEST(BoilerTable, BoilingTableHoldsItsFiftySixValuesRowByRow) {
  // One row per grid point, with the grid in the first column. It rises in steps of 10000 up to
  // 100010, then 100000 up to 1000010, then 1000000 up to 10000010: 10 + 9 + 9 = 28 rows.
  const double rows[28][2] = {
      {10010, 98.4769166077331},   {20010, 148.426917647695},   {30010, 177.647587980115},
      {40010, 198.378622659501},   {50010, 214.457412369494},   {60010, 227.593493245343},
      {70010, 238.698846745625},   {80010, 248.317861852506},   {90010, 256.801684968388},
      {100010, 264.390076670189},  {200010, 314.29408095949},   {300010, 343.466911284551},
      {400010, 364.15414479807},   {500010, 380.192697886768},  {600010, 393.291368679278},
      {700010, 404.361558259895},  {800010, 413.94722578113},   {900010, 422.399197284642},
      {1000010, 429.956989943408}, {2000010, 479.595940075578}, {3000010, 508.54003292594},
      {4000010, 529.013617825062}, {5000010, 544.845490994424}, {6000010, 557.740300426769},
      {7000010, 568.60695100362},  {8000010, 577.987726208682}, {9000010, 586.23223150866},
      {10000010, 593.579036117979}};
  // The parameter table and the constant auxiliaries it is copied into.
  const ModelVariableEntry* first = findEntry(kPlant + "boil.table[1, 1]");
  ASSERT_NE(first, nullptr);
  // The parameter runs before the block of 56 are 5, 4, 1, 21, 1, 3, 2 and 1, together 38. The
  // table values thus take parameter indices 38 to 93.
  EXPECT_EQ(first->index, 38);
  for (int i = 0; i < 28; ++i) {
    for (int j = 0; j < 2; ++j) {
      // Names use subscripts from 1 with a blank after the comma, so i = 1, j = 0 gives "[2, 1]",
      // expected at first + 2.
      const std::string sub = "[" + std::to_string(i + 1) + ", " + std::to_string(j + 1) + "]";
      const ModelVariableEntry* p = findEntry(kPlant + "boil.table" + sub);
      const ModelVariableEntry* w = findEntry(kPlant + "boil.calcBoilingTemp.table" + sub);
      ASSERT_NE(p, nullptr) << sub;
      ASSERT_NE(w, nullptr) << sub;
      EXPECT_EQ(p, first + 2 * i + j) << sub;  // consecutive, row by row
      EXPECT_EQ(p->value, rows[i][j]) << sub;
      EXPECT_STREQ(p->description, "") << sub;
      EXPECT_EQ(w->value, rows[i][j]) << sub;
      EXPECT_TRUE(w->flags & mdlConstantSignalFlag) << sub;
      EXPECT_STREQ(w->description, "table matrix (grid = first column)") << sub;
    }
  }
}

TEST(BoilerTable, EquationPositionsAgreeWithTheTable) {
  // The named positions that the equations use point at the right entries.
  struct Case {
    std::string name;
    int position;
  };
  // The positions count within one kind, not from the start of the table. Adding or removing an
  // auxiliary shifts the later ones, and the constants must move with them. limiter.u is also
  // pinned to the plain number 248, the last of the 249 auxiliaries, so a matching shift of table
  // and constant still shows up.
  const Case cases[] = {
      {"steamPowerBoilerOpen1.molVaporInitialV[1]", 0},
      {kPlant + "water.fluidV", bw_water_fluidV},
      {kPlant + "valveG.inMol.pressG", bw_valveG_inMol_pressG},
      {kPlant + "heatSourceCntrl.heatFlowSP", bw_heatSourceCntrl_heatFlowSP},
      {"limiter.u", bw_limiter_u},
      {"limiter.u", 248},
      {kPlant + "water.der(tempL)", bx_water_tempL},
      {"PID_Volume.D.der(x)", bx_PID_Volume_D_x},
  };
  for (const Case& c : cases) {
    const ModelVariableEntry* e = findEntry(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(positionInKind(e), c.position) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Set-up through DSUSE

class BoilerSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tables are global and shared by the tests of this process, so each test starts by
    // clearing them before it registers the model.
    vartabReset();
    dsbReset();
    workReset();
    variableWalkReset();
    DsblockInterface iface;
    // Clearing has to come first; after dsbModelWrappers it would wipe out what that call fills
    // in. B is set last, so the block is registered with the signal definition under test.
    std::memset(&iface, 0, sizeof iface);
    dsbModelWrappers(&iface);
    iface.B = mdlDefineSignals;
    dsbRegisterBlock(&iface);
  }
  void TearDown() override {
    vartabReset();
    dsbReset();
    workReset();
  }
  // Runs DSUSE once and returns its error code. Whatever it prints is handed back in err, standard
  // output first and then standard error, so a test can require a silent set-up and show the text
  // when it fails.
  int32_t setup(std::string* err) {
    // ierr starts at -1, so a call that never writes it counts as a failure, not as success.
    int32_t idblo = 1, mode = -1, info[3] = {0}, dim[20] = {0}, x0pos = 0, xd0pos = 0, xspos = 0,
            ivals[7] = {0}, gxd = 0, kxd = 0, ierr = -1;
    double t0 = 0, dvals[9] = {0};
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    DSUSE(&idblo, &mode, info, dim, &t0, &x0pos, &xd0pos, &xspos, dvals, ivals, &gxd, &kxd, &ierr);
    *err = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    x0 = x0pos;
    return ierr;
  }
  // Position of the state start values in the work memory, to be passed to workD. It is meaningful
  // only after setup() has run.
  int32_t x0 = 0;
};

TEST_F(BoilerSetup, DefinesEveryVariableInTableOrder) {
  std::string err;
  ASSERT_EQ(setup(&err), 0) << err;
  EXPECT_EQ(err, "");

  const DsblockDimensions* d = dsbDimensions();
  // Expected counts: 8 states, 249 auxiliaries, 141 parameters and 168 aliases, the same numbers
  // as in the table data.
  const int32_t sig[8] = {8, 0, 0, 1, 249, 141, 168, 168};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(d->sig[k], sig[k]) << "SIG(" << k + 1 << ")";
  const int32_t dim[20] = {8, 0, 0, 44, 249, 141, 0, 0, 301, 4, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 20; ++k) EXPECT_EQ(d->dim[k], dim[k]) << "DIM(" << k + 1 << ")";
  EXPECT_EQ(d->info[1], 0);  // no step events

  // The time record, then every entry of the table and the 44 indicators.
  ASSERT_EQ(vartab.next, 619);
  EXPECT_EQ(vartab.count[vtP], 141);
  EXPECT_EQ(vartab.count[vtX], 8);
  EXPECT_EQ(vartab.count[vtD], 8);
  EXPECT_EQ(vartab.count[vtW], 249);
  EXPECT_EQ(vartab.count[vtZ], 44);
  // Record 0 is the time record, so the walk starts at 1. With 1 + 574 + 44 records, the total of
  // 619 is reached. r advances once per table entry and also skips the indicator elements, which
  // keeps both sequences in step wherever those elements lie.
  int r = 1;
  int constants = 0;
  for (const ModelVariableEntry& e : boilerVariableTable) {
    while (r < vartab.next && vartab.runVariables[r].category == rvTime) ++r;  // Z elements
    // Stops the test before the subscript below could run past the filled records.
    ASSERT_LT(r, vartab.next);
    const RunVariable& rv = vartab.runVariables[r];
    EXPECT_STREQ(rv.name, e.name);
    EXPECT_STREQ(rv.description, e.description) << e.name;
    const int32_t expectedCategory[8] = {0,        rvParameter, rvState,     rvDerivative,
                                         rvOutput, rvInput,     rvAuxiliary, rvAlias};
    EXPECT_EQ(rv.category, expectedCategory[mdlEntryKind(e)]) << e.name;
    if (e.flags >= 64) {
      EXPECT_EQ(rv.attributes, mdlEntryAttribute(e)) << e.name;
    } else {
      EXPECT_EQ(rv.attributes, 0) << e.name;  // no attribute call took effect
    }
    // The constant flag of the table must survive as isConstant, so the total has to be 191 again.
    if (mdlEntryKind(e) == mdlKindAuxiliary && rv.isConstant) ++constants;
    if (mdlEntryKind(e) == mdlKindAlias) {
      EXPECT_EQ(rv.aliasSign, e.value > 0 ? 1 : -1) << e.name;
      EXPECT_EQ(rv.aliasElement, e.index) << e.name;
      // Subscripted by alias category, with the same mapping as aliasTargetName: category 5, for
      // example, refers to vtW. The -1 places are categories that do not occur among the aliases.
      const int16_t type[8] = {-1, vtX, -1, -1, -1, vtW, vtD, vtP};
      EXPECT_EQ(rv.aliasType, type[mdlEntryCode(e)]) << e.name;
    }
    ++r;
  }
  EXPECT_EQ(constants, 191);

  // Parameter values in DP and state start values in X0.
  const double* dp = workD(parameterVector.dp);
  // The parameter index is the offset into this vector, so the 141 parameters end at dp[140].
  EXPECT_EQ(dp[0], 3.0);
  EXPECT_EQ(dp[5], 0.7);
  EXPECT_EQ(dp[140], 0.0);
  EXPECT_EQ(dp[139], 5000000.0);
  const double* x = workD(x0);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(x[k], 0.0);
}

TEST_F(BoilerSetup, InitialValueTableCarriesValuesLimitsAndStartValues) {
  std::string err;
  ASSERT_EQ(setup(&err), 0) << err;
  int32_t np = 0, nx = 0, ny = 0, nu = 0, nw = 0;
  InitialValueEntry* entries = nullptr;
  // names and entries are parallel: names[i] belongs to entries[i], for i from 0 up to vartab.ni.
  char** names = vartabInitialTables(&np, &nx, &ny, &nu, &nw, &entries);
  ASSERT_NE(names, nullptr);
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(np, 141);
  EXPECT_EQ(nx, 8);
  EXPECT_EQ(ny, 0);
  EXPECT_EQ(nu, 0);
  EXPECT_EQ(nw, 249);
  const int n = vartab.ni;
  auto find = [&](const std::string& name) -> const InitialValueEntry* {
    for (int i = 0; i < n; ++i)
      if (name == names[i]) return &entries[i];
    return nullptr;
  };
  struct Case {
    std::string name;
    double value, min, max;
  };
  // The expected Kvalve is written as a quotient, about 6.11e-06, because the comparison is exact
  // and a rounded decimal would not match.
  const Case cases[] = {
      {"steamPowerBoilerOpen1.valveOpening", 0.7, 0, 1},
      {"FlowVaporPulse.period", 700, 1e-60, 1e+100},
      {"PID_Volume.D.x", 0, 0, 0},  // eighth state, far from the eighth entry
      {kPlant + "water.timeScale", 1.0, 0, 0},
      {kPlant + "boil.noBoiling", 1.0, 0, 0},
      {kPlant + "boil.boiling", 0.0, 0, 0},
      {kPlant + "heatSourceCntrl.heatFlowSP", 0.0, 0, 0},
      {kPlant + "Kvalve", 1.1e-07 / 0.018, 0, 0},
      {"PID_Volume.D.T", 0.01, 0, 0},
  };
  for (const Case& c : cases) {
    const InitialValueEntry* e = find(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->value, c.value) << c.name;
    EXPECT_EQ(e->min, c.min) << c.name;
    EXPECT_EQ(e->max, c.max) << c.name;
  }
  // The last state in the initial-value table is the last state entry.
  int lastState = -1;
  // There is no break, so the last match wins. The -1 remains if no state is found, and the check
  // below then stops before it is used as a subscript.
  for (int i = 0; i < n; ++i)
    if (entries[i].category == 2) lastState = i;
  ASSERT_GE(lastState, 0);
  EXPECT_STREQ(names[lastState], "PID_Volume.D.x");
}

}  // namespace
