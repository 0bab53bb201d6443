// The DSblock set-up of the boiler model: its whole variable table registers
// without a message, every alias is resolved, and the start values of the
// initial-value table agree with the start vectors and the parameter vector.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "equations/blockwrap.h"
#include "files/dsin.h"
#include "files/vartab.h"
#include "model/vartable.h"
#include "testutil.h"

namespace {

// A fresh start with the boiler model registered as block 1 through the
// block wrappers.
void registerBoilerBlock() {
  msgReset();
  workReset();
  vartabReset();
  dsbReset();
  DsblockInterface block;
  dsbModelWrappers(&block);
  block.B = mdlDefineSignals;
  dsbRegisterBlock(&block);
}

TEST(DsblockBoiler, SetUpRegistersTheWholeTable) {
  registerBoilerBlock();

  int32_t idblo = 1, mode = -1, info[3], dim[20], x0, xd0, xs, ivals[7], gxd, kxd, ierr = -1;
  double t0, dvals[9];
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  DSUSE(&idblo, &mode, info, dim, &t0, &x0, &xd0, &xs, dvals, ivals, &gxd, &kxd, &ierr);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(ierr, 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "");

  // 1 time, 8 states, 8 derivatives, 44 indicators, 249 auxiliaries,
  // 168 aliases, 141 parameters.
  EXPECT_EQ(vartab.nrec, 619);
  EXPECT_EQ(vartab.next, 619);
  int32_t byCategory[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int32_t i = 0; i < vartab.next; ++i) byCategory[vartab.runVariables[i].category] += 1;
  const int32_t want[8] = {1 + 44, 141, 8, 8, 0, 0, 249, 168};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(byCategory[c], want[c]) << "category " << c;

  // Every alias names an existing record of its target type.
  const int32_t categoryOfType[7] = {rvState,     rvInput,      rvOutput,   rvTime,
                                     rvAuxiliary, rvDerivative, rvParameter};
  for (int32_t i = 1; i < vartab.next; ++i) {
    const RunVariable& r = vartab.runVariables[i];
    if (r.category != rvAlias) continue;
    const int32_t t = vartabAliasTarget(i);
    ASSERT_GE(t, 1) << r.name;
    EXPECT_EQ(vartab.runVariables[t].category, categoryOfType[r.aliasType]) << r.name;
    EXPECT_TRUE(r.aliasSign == 1 || r.aliasSign == -1) << r.name;
  }

  // The start values given to the table (by running number of each kind)
  // equal the values the model put into x0 and DP (by index).
  int32_t np, nx, ny, nu, nw;
  InitialValueEntry* e = nullptr;
  char** names = vartabInitialTables(&np, &nx, &ny, &nu, &nw, &e);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(np, 141);
  EXPECT_EQ(nx, 8);
  EXPECT_EQ(nw, 249);
  int32_t k = 0, states = 0, params = 0;
  for (int32_t i = 1; i < vartab.next; ++i) {
    const RunVariable& r = vartab.runVariables[i];
    if (r.category < rvParameter || r.category > rvAuxiliary) continue;
    EXPECT_EQ(names[k], r.name);
    if (r.category == rvState) {
      EXPECT_EQ(e[k].value, workD(x0)[r.defElement]) << r.name;
      ++states;
    } else if (r.category == rvParameter) {
      EXPECT_EQ(e[k].value, workD(parameterVector.dp)[r.elementIndex]) << r.name;
      ++params;
    }
    ++k;
  }
  EXPECT_EQ(k, 406);
  EXPECT_EQ(states, 8);
  EXPECT_EQ(params, 141);

  vartabReset();
  dsbReset();
  workReset();
}

// What a user sees: the template input file lists exactly the parameters and
// signals of the table (aliases and indicators left out), in table order.
TEST(DsblockBoiler, TemplateInputFileListsTheTableEntries) {
  registerBoilerBlock();
  int32_t idblo = 1, mode = -1, info[3], dim[20], x0, xd0, xs, ivals[7], gxd, kxd, ierr = -1;
  double t0, dvals[9];
  DSUSE(&idblo, &mode, info, dim, &t0, &x0, &xd0, &xs, dvals, ivals, &gxd, &kxd, &ierr);
  ASSERT_EQ(ierr, 0);
  std::vector<std::string> expected;
  for (int32_t i = 1; i < vartab.next; ++i) {
    const RunVariable& r = vartab.runVariables[i];
    if (r.category >= rvParameter && r.category <= rvAuxiliary) expected.push_back(r.name);
  }
  vartabReset();
  dsbReset();
  workReset();
  ASSERT_EQ(expected.size(), 406u);

  tu::TempDir dir;
  tu::RunResult run = tu::runVantrel(dir.path(), {"-i"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  std::istringstream in(tu::readFile(dir.file("dsin.txt")));
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    if (line.rfind("char initialName(", 0) == 0) {
      found = true;
      break;
    }
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(line.substr(0, 21), "char initialName(406,");
  for (size_t k = 0; k < expected.size(); ++k) {
    ASSERT_TRUE(std::getline(in, line));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    EXPECT_EQ(line, expected[k]) << k;
  }
}

}  // namespace
