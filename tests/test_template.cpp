// The template input file of the boiler, written by "vantrel -i" from the
// model's defaults: the text form against its golden copy, the binary form
// (-ib) and the old version 1.1 (-i -o), each read back as a user would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "files/amat.h"
#include "files/dsin.h"
#include "tests/testutil.h"

namespace {

const char* kGolden = "/tests/data/boiler_template_dsin.txt";

SimInputRecord* readBack(const std::string& path) {
  SimInputRecord* rec = avantrelRead(path.c_str(), nullptr);
  EXPECT_NE(rec, nullptr) << "reading " << path << ": " << lastErrorMessage;
  return rec;
}

// The experiment, method and result settings of both records agree.
void expectSameSettings(const SimInputRecord& a, const SimInputRecord& b) {
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f;
  // clang-format off
  SAME(StartTime) SAME(StopTime) SAME(Increment) SAME(nInterval) SAME(Tolerance)
  SAME(MaxFixedStep) SAME(Algorithm) SAME(grid) SAME(nt) SAME(dense) SAME(evgrid) SAME(evu)
  SAME(evuord) SAME(error) SAME(jac) SAME(xd0c) SAME(f3) SAME(f4) SAME(f5) SAME(debug)
  SAME(pdebug) SAME(fmax) SAME(ordmax) SAME(hmax) SAME(hmin) SAME(h0) SAME(teps) SAME(eveps)
  SAME(eviter) SAME(delaym) SAME(fexcep) SAME(tscale) SAME(shared) SAME(memkey)
  SAME(lprec) SAME(lx) SAME(lxd) SAME(lu) SAME(ly) SAME(lz) SAME(lw) SAME(la)
  SAME(lperf) SAME(levent) SAME(lres) SAME(lshare) SAME(lform)
  // clang-format on
#undef SAME
}

// Text files hold 16 significant digits, binary files the doubles exactly.
void expectNear(double x, double y) { EXPECT_NEAR(x, y, 1e-15 * std::fabs(y)); }

// Every entry of a (looked up by name in b) has b's category and value.
void expectSameEntries(const SimInputRecord& a, const SimInputRecord& b, int count) {
  std::map<std::string, int> index;
  for (int i = 0; i < b.ni; ++i) index[b.names[i]] = i;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(a.names[i]);
    auto it = index.find(a.names[i]);
    ASSERT_NE(it, index.end());
    const InitialValueEntry& x = a.entries[i];
    const InitialValueEntry& y = b.entries[it->second];
    expectNear(x.value, y.value);
    EXPECT_EQ(x.category, y.category);
  }
}

}  // namespace

TEST(TemplateFile, TextFormMatchesTheGoldenCopy) {
  tu::TempDir dir;
  tu::RunResult r = tu::runVantrel(dir.path(), {"-i"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "vantrel started\n... \"dsin.txt\" creating (vantrel input file).\n");
  EXPECT_EQ(r.err, "");
  const std::string written = tu::readFile(dir.file("dsin.txt"));
  const std::string golden = tu::readFile(tu::sourceDir() + kGolden);
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(written, golden);
  // no result file is written or needed by this action
  EXPECT_FALSE(tu::fileExists(dir.file("dsres.mat")));

  // The template reads back with the settings the driver chose: the driver's
  // defaults win over the input record's own (teps 100*UROUND, not 2e-14;
  // the default method of a model with indicators, not DASSL; inputs stored).
  SimInputRecord* rec = readBack(dir.file("dsin.txt"));
  ASSERT_NE(rec, nullptr);
  EXPECT_DOUBLE_EQ(rec->teps, 1e-12);
  EXPECT_EQ(rec->Algorithm, 4);
  EXPECT_EQ(rec->lu, 1);
  EXPECT_EQ(rec->delaym, 0.0);
  EXPECT_EQ(rec->nInterval, 100);
  EXPECT_GT(rec->np, 0);
  EXPECT_GT(rec->nx, 0);
  ASSERT_NE(rec->descriptions, nullptr);
  dsinDelete(rec);
}

TEST(TemplateFile, BinaryFormReadsBackLikeTheText) {
  tu::TempDir dir;
  tu::RunResult r = tu::runVantrel(dir.path(), {"-ib", "dsin.mat"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "vantrel started\n... \"dsin.mat\" creating (vantrel input file).\n");
  EXPECT_FALSE(tu::fileExists(dir.file("dsin.txt")));
  SimInputRecord* bin = readBack(dir.file("dsin.mat"));
  SimInputRecord* text = readBack(tu::sourceDir() + kGolden);
  ASSERT_NE(bin, nullptr);
  ASSERT_NE(text, nullptr);
  expectSameSettings(*bin, *text);
  ASSERT_EQ(bin->ni, text->ni);
  EXPECT_EQ(bin->np, text->np);
  EXPECT_EQ(bin->nx, text->nx);
  expectSameEntries(*bin, *text, bin->ni);
  for (int i = 0; i < bin->ni; ++i) {
    const InitialValueEntry& x = bin->entries[i];
    const InitialValueEntry& y = text->entries[i];
    EXPECT_STREQ(bin->names[i], text->names[i]);
    expectNear(x.min, y.min);
    expectNear(x.max, y.max);
    EXPECT_EQ(x.kind, y.kind) << bin->names[i];
    EXPECT_EQ(x.dataType, y.dataType) << bin->names[i];
  }
  dsinDelete(bin);
  dsinDelete(text);

  // and the binary file is a MAT file that scipy reads
  tu::RunResult py = tu::runPython(dir.path(),
                                   "import scipy.io\n"
                                   "m = scipy.io.loadmat('dsin.mat')\n"
                                   "print(m['experiment'].shape, m['method'].shape)\n");
  EXPECT_EQ(py.code, 0) << py.err;
  EXPECT_EQ(py.out, "(7, 1) (27, 1)\n");
}

TEST(TemplateFile, OldVersionKeepsParametersAndStartValues) {
  tu::TempDir dir;
  tu::RunResult r = tu::runVantrel(dir.path(), {"-i", "-o"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "vantrel started\n"
            "... \"dsin.txt\" creating (vantrel input file of vantrel version 4.1).\n");
  const std::string written = tu::readFile(dir.file("dsin.txt"));
  EXPECT_EQ(written.substr(0, 34), "#1\nchar Aclass(3,20)\nAvantrel\n1.1\n");
  SimInputRecord* old = readBack(dir.file("dsin.txt"));
  SimInputRecord* text = readBack(tu::sourceDir() + kGolden);
  ASSERT_NE(old, nullptr);
  ASSERT_NE(text, nullptr);
  expectSameSettings(*old, *text);
  // version 1.1 holds the parameters and then the states
  EXPECT_EQ(old->np, text->np);
  EXPECT_EQ(old->nx, text->nx);
  ASSERT_GE(old->ni, old->np + old->nx);
  expectSameEntries(*old, *text, text->np + text->nx);
  dsinDelete(old);
  dsinDelete(text);
}
