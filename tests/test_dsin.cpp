// Simulation input record and input file: defaults, copies and ownership,
// reading versions 1.0 to 1.4 over a record or into a new one, writing 1.4
// and 1.1, the golden text file and refused files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/msg.h"
#include "files/amat.h"
#include "files/dsin.h"
#include "tests/testutil.h"

namespace {

// One row of the model table below. It keeps apart what belongs to the model (name, category, data
// type, nominal) and what an input file can carry (kind, value, weight, range), because the
// reading tests check that the first group survives a read while the second is replaced.
struct Var {
  const char* name;
  const char* description;
  int category;
  int dataType;
  double nominal;
  int kind;
  double value, weight, min, max;
};

// A small model whose entries interleave parameters, auxiliaries, states,
// derivatives, outputs and inputs, like a compiled model's table.
const std::vector<Var>& fixtureVars() {
  // The order of the rows is part of the tests, which address entries by index: x1 is 2, der(x1)
  // is 3, p2 is 4 and x2 is 7. Inserting or moving a row means adapting those indices, the counts
  // passed to dsinSetEntries, the expected value list of the 1.1 test and the golden file.
  static const std::vector<Var> v = {
      {"p1", "gain", ivParameter, ivReal, 2.0, ivFixed, 1.5, 0, 0, 0},
      {"w1", "auxiliary", ivAuxiliary, ivReal, 0, ivFree, 0.5, 0, 0, 0},
      {"x1", "level [m]", ivState, ivReal, 10.0, ivDesired, 3.0, 0.5, -1, 10},
      {"der(x1)", "", ivStateDerivative, ivReal, 0, ivContinue, 0.25, 0, 0, 0},
      {"p2", "count", ivParameter, ivInteger, 0, ivFixed, 7, 0, 0, 0},
      {"y1", "output", ivOutput, ivReal, 0, ivDesired, 2, 1, 0, 0},
      {"u1", "input", ivInput, ivBoolean, 0, ivFixed, 0, 0, 0, 0},
      {"x2", "temperature", ivState, ivReal, -3.0, ivFree, 1e-3, 0, 0, 5},
      {"der(x2)", "", ivStateDerivative, ivReal, 0, ivFree, 0, 0, 0, 0},
  };
  return v;
}

// The record as the driver builds it: model table copied in, values kept.
void fixtureRecord(SimInputRecord* r, bool withValues, bool withDescriptions = true) {
  // Starts from the defaults even if the caller has already set them, so any setting a test wants
  // changed has to be assigned after this call. The callers pass a record that holds no tables
  // yet.
  dsinDefaults(r);
  const std::vector<Var>& v = fixtureVars();
  std::vector<char*> names, desc;
  std::vector<InitialValueEntry> e(v.size());
  for (size_t i = 0; i < v.size(); i++) {
    // The pointer arrays want char*, so the const of the literals is cast away. The literals are
    // not handed over: the record takes copies, as TableIsCopiedSoTheOwnerFreesItsOwn checks.
    names.push_back(const_cast<char*>(v[i].name));
    desc.push_back(const_cast<char*>(v[i].description));
    // Category, data type and nominal are filled in for both variants. With withValues false the
    // numbers stay 0, so a non-zero value found after a read must have come from the file.
    e[i] = InitialValueEntry{0, 0, 0, 0, v[i].nominal, ivFixed, v[i].category, v[i].dataType};
    // Kind without file values: parameters, states and inputs are fixed, all other categories
    // free. The withValues branch overrides this with the kind of the table row.
    if (v[i].category != ivParameter && v[i].category != ivState && v[i].category != ivInput)
      e[i].kind = ivFree;
    if (withValues) {
      e[i].value = v[i].value;
      e[i].weight = v[i].weight;
      e[i].min = v[i].min;
      e[i].max = v[i].max;
      e[i].kind = v[i].kind;
    }
  }
  // The counts must match the rows: 2 parameters, 2 states and one each of output, input and
  // auxiliary. Every state also brings a derivative, so the entries add up to 2 + 2*2 + 1 + 1 + 1
  // = 9. A failing ASSERT leaves just this helper, and the calling test goes on.
  ASSERT_EQ(0, dsinSetEntries(r, 2, 2, 1, 1, 1, names.data(),
                              withDescriptions ? desc.data() : nullptr, e.data()));
  // One real and one integer parameter, p1 and p2. The split is set by hand after the entries are
  // in place.
  r->ndp = 1;
  r->nip = 1;
}

// Every experiment, method and result field away from its default.
void setAllSettings(SimInputRecord* r) {
  r->StartTime = 0.5;
  r->StopTime = 12.25;
  r->Increment = 0.125;
  r->nInterval = 250;
  r->Tolerance = 1e-6;
  r->MaxFixedStep = 0.01;
  r->Algorithm = 11;
  // Consecutive numbers from 2 make each field distinct, so two rows swapped between writer and
  // reader show up: grid becomes 2, nt 3, and so on up to ordmax with 17. Grid also stays clear of
  // 5, the value that together with shared 2 forces lshare.
  int32_t* ints[] = {&r->grid,  &r->nt,     &r->dense, &r->evgrid, &r->evu, &r->evuord,
                     &r->error, &r->jac,    &r->xd0c,  &r->f3,     &r->f4,  &r->f5,
                     &r->debug, &r->pdebug, &r->fmax,  &r->ordmax};
  int k = 2;
  for (int32_t* p : ints) *p = k++;
  r->hmax = 0.5;
  r->hmin = 1e-9;
  r->h0 = 1e-4;
  r->teps = 3e-14;
  r->eveps = 2e-10;
  r->eviter = 33;
  r->delaym = 2e-6;
  r->fexcep = 0;
  r->tscale = 2.5;
  r->shared = 0;
  r->memkey = 4711;
  int32_t* flags[] = {&r->lprec, &r->lx,    &r->lxd,    &r->lu,   &r->ly,     &r->lz,   &r->lw,
                      &r->la,    &r->lperf, &r->levent, &r->lres, &r->lshare, &r->lform};
  // Flips each 0/1 flag, which needs a record that already holds the defaults. For example lprec
  // goes from 0 to 1 and lx from 1 to 0.
  for (int32_t* p : flags) *p = 1 - *p;
}

// Experiment, method and result fields compared as one block.
bool sameSettings(const SimInputRecord& a, const SimInputRecord& b) {
  // Compares raw bytes from the start of the record up to ntgrid, so it depends on the order of
  // the fields in SimInputRecord: a setting declared after ntgrid would escape the comparison.
  // Being bytewise, it also tells 0.0 from -0.0 and includes any padding.
  return memcmp(&a, &b, offsetof(SimInputRecord, ntgrid)) == 0;
}

// Returned as a string so that EXPECT_EQ compares the text, and so that it can be streamed behind
// an assertion.
std::string msg() { return lastErrorMessage; }

// Owns one record for the length of a scope, so its arrays are released even when an ASSERT leaves
// the test early. Do not copy a Rec: the copy would share the array pointers, and both destructors
// would pass them to dsinFree.
struct Rec {
  SimInputRecord r;
  Rec() { dsinDefaults(&r); }
  ~Rec() { dsinFree(&r); }
};

// Captures level-0 output of the message component.
struct Capture {
  // Redirection lasts as long as the object lives. The old stream is remembered at construction
  // and put back by the destructor, which also runs when an ASSERT returns from the test.
  FILE* f;
  FILE* old;
  Capture() : f(tmpfile()), old(msgState.textStream) { msgState.textStream = f; }
  ~Capture() {
    // Restored before the close, so that the message component is not left pointing at a closed
    // stream.
    msgState.textStream = old;
    fclose(f);
  }
  std::string text() {
    // C requires a flush or a repositioning between writing and reading on the same stream. The
    // rewind also makes text() return everything captured so far, from the beginning, on each
    // call.
    fflush(f);
    rewind(f);
    std::string s;
    // An int, since a char could not tell EOF from a valid byte.
    int c;
    while ((c = fgetc(f)) != EOF) s += static_cast<char>(c);
    return s;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Record
// ---------------------------------------------------------------------------

TEST(DsinRecord, DefaultsCopyScalesAndFree) {
  Rec d;
  const SimInputRecord& r = d.r;
  EXPECT_EQ(r.nInterval, 100);
  EXPECT_EQ(r.Tolerance, 1e-4);
  EXPECT_EQ(r.Algorithm, 8);
  EXPECT_EQ(r.dense, 3);
  EXPECT_EQ(r.pdebug, 100);
  EXPECT_EQ(r.teps, 2e-14);
  EXPECT_EQ(r.eveps, 1e-10);
  EXPECT_EQ(r.eviter, 20);
  EXPECT_EQ(r.delaym, 1e-6);
  EXPECT_EQ(r.fexcep, 1);
  EXPECT_EQ(r.tscale, 1.0);
  EXPECT_EQ(r.shared, 1);
  EXPECT_EQ(r.memkey, 2473);
  // Gathered into an array in the order of the settings rows, so one memcmp checks all 13 against
  // the expected list.
  int32_t flags[13] = {r.lprec, r.lx,    r.lxd,    r.lu,   r.ly,     r.lz,   r.lw,
                       r.la,    r.lperf, r.levent, r.lres, r.lshare, r.lform};
  int32_t expect[13] = {0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1};
  EXPECT_EQ(0, memcmp(flags, expect, sizeof flags));

  // Built without descriptions, so that the copy also has to cope with a null array and keep it
  // null.
  Rec m;
  fixtureRecord(&m.r, true, false);
  m.r.ntgrid = 2;
  // Allocated with malloc and left to the record: the test does not free it, ~Rec passes the
  // record to dsinFree.
  m.r.tgrid = static_cast<double*>(malloc(2 * sizeof(double)));
  m.r.tgrid[0] = 0;
  m.r.tgrid[1] = 1;
  SimInputRecord* c = dsinCopy(&m.r);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->descriptions, nullptr);
  EXPECT_EQ(c->ni, 9);
  // Different pointers with equal contents show that the names were duplicated, which lets the
  // copy be released while m still holds its own.
  EXPECT_NE(c->names, m.r.names);
  EXPECT_STREQ(c->names[3], "der(x1)");
  EXPECT_EQ(c->tgrid[1], 1.0);
  EXPECT_EQ(c->ndp, 1);
  // One scale per state, in table order, taken from the nominal value. x1 has nominal 10 and gives
  // 10; x2 has -3, which cannot serve as a scale, and gives 1.
  double scales[2];
  dsinStateScales(c, scales);
  EXPECT_EQ(scales[0], 10.0);
  EXPECT_EQ(scales[1], 1.0);  // negative nominal
  // dsinFree releases the contents but not the record itself, so the fields may still be read
  // afterwards. It leaves zero counts and null pointers, which is why dsinDelete can follow on the
  // same record.
  dsinFree(c);
  EXPECT_EQ(c->ni + c->np + c->nx + c->ntgrid + c->ndp + c->nip, 0);
  EXPECT_EQ(c->names, nullptr);
  dsinDelete(c);
  dsinFree(nullptr);
}

// Frees the source arrays before looking at the record, so the checks that follow can hold only if
// dsinSetEntries made copies of names and entries.
TEST(DsinRecord, TableIsCopiedSoTheOwnerFreesItsOwn) {
  // The variable table keeps its arrays; the record holds copies.
  char** names = amatTextGen("v", 3);
  // calloc zeroes the fields that are not assigned below, such as nominal, kind and data type.
  InitialValueEntry* e = static_cast<InitialValueEntry*>(calloc(3, sizeof(InitialValueEntry)));
  e[0].category = ivParameter;
  e[1].category = ivState;
  e[2].category = ivStateDerivative;
  e[1].value = 4;
  Rec r;
  ASSERT_EQ(0, dsinSetEntries(&r.r, 1, 1, 0, 0, 0, names, nullptr, e));
  amatTextFree(names, 3);
  free(e);
  EXPECT_STREQ(r.r.names[2], "v3");
  EXPECT_EQ(r.r.entries[1].value, 4);
  // Plain struct assignment shares the arrays with r. It is deliberately not a Rec, because r
  // stays the sole owner. The writer has to leave the arrays alone, as ~Rec still releases them
  // after the write.
  SimInputRecord shallow = r.r;  // what the writers and the terminal section see
  tu::TempDir dir;
  EXPECT_EQ(0, dsinWriteV14(dir.file("a.txt").c_str(), 0, &shallow, "x"));
}

// ---------------------------------------------------------------------------
// Round trips
// ---------------------------------------------------------------------------

TEST(DsinFile, Version14RoundTripTextAndBinary) {
  for (int binary : {0, 1}) {
    SCOPED_TRACE(binary);
    tu::TempDir dir;
    std::string p = dir.file(binary ? "dsin.mat" : "dsin.txt");
    Rec out;
    fixtureRecord(&out.r, true);
    setAllSettings(&out.r);
    out.r.ntgrid = 3;
    out.r.tgrid = static_cast<double*>(malloc(3 * sizeof(double)));
    ASSERT_EQ(0, dsinWriteV14(p.c_str(), binary, &out.r, "Generated by Vantrel")) << msg();

    // Over the model's record: values, kinds, weights and ranges from the
    // file; category, data type and nominal stay the model's.
    Rec in;
    // Same model but without values, so each value, weight and range compared below has to be read
    // from the file.
    fixtureRecord(&in.r, false);
    // Given a record, the reader fills it and returns the same pointer, so there is nothing extra
    // to delete.
    ASSERT_EQ(&in.r, avantrelRead(p.c_str(), &in.r)) << msg();
    EXPECT_TRUE(sameSettings(in.r, out.r));
    for (int i = 0; i < 9; i++) {
      SCOPED_TRACE(fixtureVars()[static_cast<size_t>(i)].name);
      const InitialValueEntry &a = in.r.entries[i], &b = out.r.entries[i];
      EXPECT_EQ(a.value, b.value);
      EXPECT_EQ(a.kind, b.kind);
      // Kind and weight share column 1 of initialValue, so a weight can be stored only for a
      // desired entry. x1 keeps its 0.5 and y1 its 1; the other entries come back with 0.
      EXPECT_EQ(a.weight, b.kind == ivDesired ? b.weight : 0.0);
      EXPECT_EQ(a.min, b.min);
      EXPECT_EQ(a.max, b.max);
      EXPECT_EQ(a.nominal, b.nominal);
      EXPECT_EQ(a.category, b.category);
      EXPECT_EQ(a.dataType, b.dataType);
    }
    EXPECT_EQ(in.r.ntgrid, 0);  // tgrid is not written by the 1.4 writer

    // Without a record: built from the file alone.
    SimInputRecord* n = avantrelRead(p.c_str(), nullptr);
    ASSERT_NE(n, nullptr) << msg();
    EXPECT_TRUE(sameSettings(*n, out.r));
    EXPECT_EQ(n->ni, 9);
    EXPECT_EQ(n->np, 2);
    EXPECT_EQ(n->nx, 2);
    EXPECT_EQ(n->ny, 1);
    EXPECT_EQ(n->nu, 1);
    EXPECT_EQ(n->nw, 1);
    // Both parameters count here, although p2 is still marked integer and the fixture itself has
    // ndp 1 and nip 1.
    EXPECT_EQ(n->ndp, 2);
    ASSERT_NE(n->descriptions, nullptr);
    EXPECT_STREQ(n->descriptions[2], "level [m]");
    EXPECT_STREQ(n->names[3], "der(x1)");
    EXPECT_EQ(n->entries[4].dataType, ivInteger);
    EXPECT_EQ(n->entries[2].weight, 0.5);
    // The file has no column for the nominal value, so x1 loses its 10 when there is no model
    // record to supply it.
    EXPECT_EQ(n->entries[2].nominal, 0.0);
    dsinDelete(n);
  }
}

TEST(DsinFile, Version11RoundTripSelectsByCategory) {
  for (int binary : {0, 1}) {
    SCOPED_TRACE(binary);
    tu::TempDir dir;
    // The binary pass uses the .txt name too, and the reader is not told the format, so it has to
    // recognise it from the contents.
    std::string p = dir.file("old.txt");
    Rec out;
    fixtureRecord(&out.r, true);
    setAllSettings(&out.r);
    ASSERT_EQ(0, dsinWriteV11(p.c_str(), binary, &out.r, "Generated by Vantrel", nullptr)) << msg();
    if (!binary) {
      std::string t = tu::readFile(p);
      // The parameters sit at entries 0 and 4 and the states at 2 and 7, so adjacent names in the
      // file prove that the writer picks by category and not by a contiguous range. The second
      // dimension is the width of the text, here 2 characters.
      EXPECT_NE(t.find("char param_names(2,2)\np1\np2\n"), std::string::npos) << t;
      EXPECT_NE(t.find("char x_names(2,2)\nx1\nx2\n"), std::string::npos) << t;
      // The texts of version 1.1 differ from those of 1.4.
      EXPECT_NE(t.find("# lperf    0/1 do not/store protected signals\n"), std::string::npos);
      EXPECT_NE(t.find("# Algorithm    Integration algorithm as integer (1...14)\n"),
                std::string::npos);
      EXPECT_EQ(t.find(">=14|"), std::string::npos);
    }
    Rec in;
    fixtureRecord(&in.r, false);
    // Away from the default of 1, so that a reader resetting la would be noticed.
    in.r.la = 0;
    ASSERT_EQ(&in.r, avantrelRead(p.c_str(), &in.r)) << msg();
    EXPECT_EQ(in.r.la, 0);  // not in a 1.1 file
    // Fields that a 1.1 file lacks are copied over by hand, so that the block comparison can still
    // check all the others.
    in.r.la = out.r.la;
    in.r.MaxFixedStep = out.r.MaxFixedStep;  // not in a 1.1 file
    EXPECT_TRUE(sameSettings(in.r, out.r));
    // Only parameters and states are expected from the file: 1.5, 3.0, 7 and 1e-3 at entries 0, 2,
    // 4 and 7. The 0.5 of w1, the 0.25 of der(x1) and the 2 of y1 do not reach it, so these
    // entries keep the 0 of the fixture.
    const double values[9] = {1.5, 0, 3.0, 0, 7, 0, 0, 1e-3, 0};
    for (int i = 0; i < 9; i++) {
      EXPECT_EQ(in.r.entries[i].value, values[i]) << i;
      EXPECT_EQ(in.r.entries[i].category, out.r.entries[i].category);
    }
    EXPECT_EQ(in.r.entries[4].dataType, ivInteger);  // the model's data type stays
    EXPECT_EQ(in.r.entries[2].nominal, 10.0);
    // Written from an entry of kind ivDesired, but fixed after the read.
    EXPECT_EQ(in.r.entries[2].kind, ivFixed);

    SimInputRecord* n = avantrelRead(p.c_str(), nullptr);
    ASSERT_NE(n, nullptr) << msg();
    EXPECT_EQ(n->np, 2);
    EXPECT_EQ(n->nx, 2);
    // Two parameters, then two states, then two derivatives that the reader adds to match the
    // states. Hence x2 is entry 3, and entries 4 and 5 are derivatives, free and without a value
    // from the file.
    EXPECT_EQ(n->ni, 6);
    EXPECT_STREQ(n->names[3], "x2");
    EXPECT_EQ(n->entries[3].value, 1e-3);
    EXPECT_EQ(n->entries[4].category, ivStateDerivative);
    EXPECT_EQ(n->entries[4].kind, ivFree);
    EXPECT_STREQ(n->names[5], "");
    dsinDelete(n);
  }
}

// ---------------------------------------------------------------------------
// Reading the older versions and the column-1 kinds
// ---------------------------------------------------------------------------

namespace {

// Head shared by the hand-written text files. Aclass has three rows of up to 8 characters: class
// name, version and a free text. "Avantrel" fills the width exactly, so a longer entry needs a
// larger second dimension.
std::string classHead(const char* version) {
  return std::string("#1\nchar Aclass(3,8)\nAvantrel\n") + version + "\ntest\n\n";
}

}  // namespace

TEST(DsinRead, VersionSpecificRows) {
  tu::TempDir dir;
  std::string p = dir.file("v.txt");
  struct Case {
    const char* version;
    std::string body;
  };
  // 1.0: 6 experiment rows, 23 method rows, 10 settings.
  std::string method23 =
      "double method(23,1)\n5 1 3 1 1 0 0 0 0 0 0 0 0 100 0 0 0 0 0 2e-14 1e-10 20 1e-6\n";
  // With six experiment rows the last one is the algorithm, here 4. The ten settings rows omit la,
  // lres and lshare, so row 8 is lperf, row 9 levent and row 10 lform.
  tu::writeFile(p, classHead("1.0") + "double experiment(6,1)\n1 2 0 50 1e-5 4\n" + method23 +
                       "int settings(10,1)\n1 0 1 1 0 1 0 1 1 0\n");
  Rec a;
  // These four are set to something other than their defaults (1, 1, 0 and 1.0), so that "left
  // alone" can be told from "reset to the default".
  a.r.la = 0;
  a.r.lres = 0;
  a.r.lshare = 1;
  a.r.tscale = 3.0;
  ASSERT_EQ(&a.r, avantrelRead(p.c_str(), &a.r)) << msg();
  EXPECT_EQ(a.r.StopTime, 2.0);
  EXPECT_EQ(a.r.nInterval, 50);
  EXPECT_EQ(a.r.Algorithm, 4);
  EXPECT_EQ(a.r.grid, 5);
  EXPECT_EQ(a.r.tscale, 3.0);  // no row 25 in a 1.0 file
  EXPECT_EQ(a.r.lprec, 1);
  EXPECT_EQ(a.r.lperf, 1);
  EXPECT_EQ(a.r.levent, 1);
  EXPECT_EQ(a.r.lform, 0);
  EXPECT_EQ(a.r.la, 0);
  EXPECT_EQ(a.r.lres, 0);
  EXPECT_EQ(a.r.lshare, 1);

  // 1.1 sets lres and lshare, not la; grid 5 with shared 2 forces lshare.
  std::string method27 =
      "double method(27,1)\n5 1 3 1 1 0 0 0 0 0 0 0 0 100 0 0 0 0 0 2e-14 1e-10 20 1e-6 1 1 2 99\n";
  // Row 11 of these settings gives lshare as 0, and so does the default. The 1 expected below can
  // therefore come only from the combination of grid 5 in row 1 and shared 2 in row 26 of method.
  tu::writeFile(p, classHead("1.1") + method27 + "int settings(12,1)\n0 1 0 0 1 0 1 0 0 0 0 1\n");
  Rec b;
  b.r.la = 0;
  ASSERT_EQ(&b.r, avantrelRead(p.c_str(), &b.r)) << msg();
  EXPECT_EQ(b.r.lres, 0);
  EXPECT_EQ(b.r.lshare, 1);
  EXPECT_EQ(b.r.la, 0);
  EXPECT_EQ(b.r.memkey, 99);

  // 1.4: row 6 of experiment is MaxFixedStep; 1.3 the same.
  for (const char* v : {"1.3", "1.4"}) {
    // The seventh row moves the algorithm down by one: 0.02 in row 6 is the step and 11 in row 7
    // the algorithm.
    tu::writeFile(p, classHead(v) + "double experiment(7,1)\n0 1 0 500 1e-4 0.02 11\n");
    Rec c;
    ASSERT_EQ(&c.r, avantrelRead(p.c_str(), &c.r)) << msg();
    EXPECT_EQ(c.r.MaxFixedStep, 0.02);
    EXPECT_EQ(c.r.Algorithm, 11);
  }

  // Only tgrid: nothing else changes.
  tu::writeFile(p, classHead("1.2") + "double tgrid(3,1)\n0\n0.5\n2\n");
  // ref stays at the defaults and serves as the reference for the settings of d after the read.
  Rec d, ref;
  ASSERT_EQ(&d.r, avantrelRead(p.c_str(), &d.r)) << msg();
  ASSERT_EQ(d.r.ntgrid, 3);
  EXPECT_EQ(d.r.tgrid[2], 2.0);
  EXPECT_TRUE(sameSettings(d.r, ref.r));
}

TEST(DsinRead, InitialValueKindsAndUnknownNames) {
  tu::TempDir dir;
  std::string p = dir.file("k.txt");
  // Column 1 decides kind and weight.
  struct K {
    // The text is pasted into the file as it stands, to probe the limits of column 1. A positive
    // number is a weight, but 1e-15 already counts as zero and means free. Among the negative
    // codes -1.5 still means fixed, while -1.6 means continue.
    const char* text;
    int kind;
    double weight;
  } kinds[] = {{"1.0", ivDesired, 1.0}, {"1e-15", ivFree, 0},    {"-1", ivFixed, 0},
               {"-1.5", ivFixed, 0},    {"-1.6", ivContinue, 0}, {"-2", ivContinue, 0}};
  for (const K& k : kinds) {
    // The second row belongs to x1, which is entry 2 of the model, so rows must be matched by name
    // and not by position. After column 1 come value 4.5, minimum -1, maximum 9, category and data
    // type.
    tu::writeFile(p, classHead("1.4") +
                         "char initialName(2,7)\nnothere\nx1\n\ndouble initialValue(2,6)\n" +
                         "-1 5 0 0 1 0\n" + k.text + " 4.5 -1 9 2 0\n");
    Rec r;
    fixtureRecord(&r.r, false);
    // Created after the fixture and anew in each pass, so the text compared below holds the notice
    // of this one read.
    Capture cap;
    ASSERT_EQ(&r.r, avantrelRead(p.c_str(), &r.r)) << msg();
    // An unknown name is reported and skipped; the read still succeeds and the next row is
    // applied.
    EXPECT_EQ(cap.text(),
              "... initial variable \"nothere\" in file \"" + p + "\" ignored (not in model).\n");
    const InitialValueEntry& e = r.r.entries[2];
    EXPECT_EQ(e.kind, k.kind) << k.text;
    EXPECT_EQ(e.weight, k.weight) << k.text;
    EXPECT_EQ(e.value, 4.5);
    EXPECT_EQ(e.min, -1.0);
    EXPECT_EQ(e.max, 9.0);
    EXPECT_EQ(e.nominal, 10.0);
  }
  // Version 1.1 names match only entries of their own category.
  tu::writeFile(p, classHead("1.1") + "char param_names(2,2)\nx1\np2\n\ndouble param(2,1)\n8\n9\n");
  Rec r;
  fixtureRecord(&r.r, false);
  Capture cap;
  // x1 exists in the model, but as a state. Listed under param_names it is treated as unknown, so
  // its 8 is dropped, while p2 receives its 9.
  ASSERT_EQ(&r.r, avantrelRead(p.c_str(), &r.r)) << msg();
  EXPECT_EQ(cap.text(), "... parameter \"x1\" in file \"" + p + "\" ignored (not in model).\n");
  EXPECT_EQ(r.r.entries[2].value, 0.0);
  EXPECT_EQ(r.r.entries[2].category, ivState);
  EXPECT_EQ(r.r.entries[4].value, 9.0);
}

// ---------------------------------------------------------------------------
// Golden text file
// ---------------------------------------------------------------------------

TEST(DsinFile, GoldenVersion14Text) {
  tu::TempDir dir;
  std::string p = dir.file("dsin.txt");
  Rec r;
  fixtureRecord(&r.r, true);
  r.r.StopTime = 1;
  ASSERT_EQ(0, dsinWriteV14(p.c_str(), 0, &r.r, "Generated by Vantrel")) << msg();
  // Set to a path, this variable makes the test save the fresh text there, to renew the golden
  // file after an intended change of format. The comparison below still runs, and it reads the
  // golden file after this write.
  if (getenv("VANTREL_WRITE_GOLDEN"))
    tu::writeFile(getenv("VANTREL_WRITE_GOLDEN"), tu::readFile(p));
  std::string golden = tu::readFile(tu::sourceDir() + "/tests/data/dsin_fixture_v14.txt");
  // Stops here if there is no golden text, instead of reporting a long difference against an empty
  // string.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(tu::readFile(p), golden);

  // Without descriptions: five matrices and no explanation of the columns.
  Rec plain;
  fixtureRecord(&plain.r, true, false);
  ASSERT_EQ(0, dsinWriteV14(p.c_str(), 0, &plain.r, "Generated by Vantrel")) << msg();
  std::string t = tu::readFile(p);
  EXPECT_NE(t.find("double initialValue(9,6)\n"), std::string::npos);
  EXPECT_EQ(t.find("initialDescription"), std::string::npos);
  EXPECT_EQ(t.find("# Matrix with 6 columns"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Refused files: exact message, no record, the caller's record untouched
// ---------------------------------------------------------------------------

TEST(DsinRead, BadFilesAreRefusedWithTheirMessage) {
  // Each case is a complete file text with one fault and the full message expected for it. The
  // path is known only once the temporary directory exists, so the message holds %s until the loop
  // fills it in.
  struct Bad {
    const char* label;
    std::string body;
    std::string message;  // %s is the path
  } cases[] = {
      {"wrong-class", "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\nx\n",
       "Not possible to read matrices from file \"%s\",\nbecause the class name (= "
       "\"Atrajectory\") does not "
       "correspond to\nthe required class name (= \"Avantrel\").\nNote, that the class name is "
       "stored in the "
       "first row\nof the first matrix \"Aclass\" on file.\n"},
      {"version", classHead("1.5"),
       "Wrong version number \"1.5\" on vantrel input file \"%s\"\n(accepted versions: 1.0, 1.1, "
       "1.2, 1.3 and 1.4)\n"},
      {"unexpected", classHead("1.4") + "double foo(1,1)\n1\n",
       "Matrix \"foo\" is not expected on file \"%s\".\n"},
      {"x0-missing", classHead("1.1") + "char x_names(1,2)\nx1\n",
       "Matrix \"x0\" has to be present on file \"%s\"\nwhich is not the case.\n"},
      {"param-without-names", classHead("1.1") + "double param(1,1)\n1\n",
       "Error when reading matrix \"param(1,1)\" from file \"%s\",\nbecause matrix \"param_names\" "
       "is not stored in "
       "this file (which is required)\n"},
      {"experiment-7-rows-v12", classHead("1.2") + "double experiment(7,1)\n0 1 0 500 1e-4 0 8\n",
       "Matrix \"experiment\" on file \"%s\"\nhas 7 instead of 6 rows (file version number < "
       "1.3).\n"},
      {"experiment-short-v14", classHead("1.4") + "double experiment(5,1)\n0 1 0 500 1e-4\n",
       "Matrix \"experiment\" on file \"%s\"\nhas 5 instead of 7 rows (file version number "
       "1.4).\n"},
      {"experiment-long", classHead("1.4") + "double experiment(8,1)\n0 1 0 500 1e-4 0 8 9\n",
       "Error when reading matrix \"experiment(8,1)\" from file \"%s\",\nbecause row dimension <= "
       "7 required.\n"},
      {"method-short",
       classHead("1.4") + "double method(20,1)\n1 1 3 1 1 0 0 0 0 0 0 0 0 100 0 0 0 0 0 2e-14\n",
       "Matrix \"method\" on file \"%s\"\nhas 20 instead of 27 rows (file version number 1.4).\n"},
      {"settings-short", classHead("1.4") + "int settings(12,1)\n0 1 0 0 1 0 1 0 0 1 0 1\n",
       "Matrix \"settings\" on file \"%s\"\nhas 12 instead of 13 rows (file version number "
       "1.4).\n"},
      {"dim-shape", classHead("1.1") + "int dim(3,1)\n1 2 3\n",
       "Error when reading matrix \"dim(3,1)\" from file \"%s\",\nbecause row dimension = 4 "
       "required.\n"},
      {"initial-shape",
       classHead("1.4") + "char initialName(1,2)\nx1\ndouble initialValue(1,5)\n-1 1 0 0 2\n",
       "Error when reading matrix \"initialValue(1,5)\" from file \"%s\",\nbecause column "
       "dimension = 6 required.\n"},
      {"initial-rows",
       classHead("1.4") + "char initialName(2,2)\nx1\nx2\ndouble initialValue(1,6)\n-1 1 0 0 2 0\n",
       "Error when reading matrix \"initialValue(1,6)\" from file \"%s\",\nbecause row dimension "
       "does not agree "
       "with row dimension of\nmatrix \"initialName(2,2)\".\n"},
      {"ninterval-range", classHead("1.4") + "double experiment(7,1)\n0 1 0 3e9 1e-4 0 8\n",
       "Matrix \"experiment\" on file \"%s\"\nhas value 3e+09 in row 4 that does not fit into a "
       "32-bit integer.\n"},
      {"memkey-range",
       classHead("1.4") + "double method(27,1)\n1 1 3 1 1 0 0 0 0 0 0 0 0 100 0 0 0 0 0 2e-14 "
                          "1e-10 20 1e-6 1 1 1 -1e12\n",
       "Matrix \"method\" on file \"%s\"\nhas value -1e+12 in row 27 that does not fit into a "
       "32-bit integer.\n"},
      {"nan-stoptime", classHead("1.4") + "double experiment(7,1)\n0 nan 0 500 1e-4 0 8\n",
       "Matrix \"experiment\" on file \"%s\"\nhas a value that is not a number (NaN) in row 2.\n"},
      {"inf-stoptime", classHead("1.4") + "double experiment(7,1)\n0 inf 0 500 1e-4 0 8\n",
       "Matrix \"experiment\" on file \"%s\"\nhas an infinite value in row 2.\n"},
      {"minus-inf-increment", classHead("1.4") + "double experiment(7,1)\n0 1 -inf 500 1e-4 0 8\n",
       "Matrix \"experiment\" on file \"%s\"\nhas an infinite value in row 3.\n"},
      {"inf-tgrid", classHead("1.4") + "double tgrid(3,1)\n0\n1\ninf\n",
       "Matrix \"tgrid\" on file \"%s\"\nhas an infinite value in row 3.\n"},
      {"nan-tgrid", classHead("1.4") + "double tgrid(3,1)\n0\nnan\n2\n",
       "Matrix \"tgrid\" on file \"%s\"\nhas a value that is not a number (NaN) in row 2.\n"},
      {"nan-initial",
       classHead("1.4") + "char initialName(2,2)\nx1\nx2\ndouble initialValue(2,6)\n-1 1 0 0 2 "
                          "0\n-1 nan 0 0 2 0\n",
       "Matrix \"initialValue\" on file \"%s\"\nhas a value that is not a number (NaN) in row 2, "
       "column 2.\n"},
      {"settings-not-int", classHead("1.4") + "int settings(13,1)\n0 1 0 0 1 0 1 1 0 0 1 0 x\n",
       "Error when reading numeric data of matrix \"settings(13,1)\" from file\n\"%s\"\n"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.label);
    tu::TempDir dir;
    std::string p = dir.file("bad.txt");
    tu::writeFile(p, c.body);
    // Two records built the same way: r goes through the failed read, before shows what it must
    // still look like.
    Rec r, before;
    fixtureRecord(&r.r, true);
    fixtureRecord(&before.r, true);
    EXPECT_EQ(nullptr, avantrelRead(p.c_str(), &r.r));
    std::string expect = c.message;
    size_t at = expect.find("%s");
    if (at != std::string::npos) expect.replace(at, 2, p);
    EXPECT_EQ(msg(), expect);
    EXPECT_TRUE(sameSettings(r.r, before.r));
    // Catches a reader that stores row by row. In nan-initial the row for x1 is valid with value 1
    // and the fault comes in the next row, yet x1 must still hold its 3.0. The 9 is the number of
    // fixture entries.
    EXPECT_EQ(0, memcmp(r.r.entries, before.r.entries, 9 * sizeof(InitialValueEntry)));
    // The same file has to be refused as well when the reader would build its own record.
    EXPECT_EQ(nullptr, avantrelRead(p.c_str(), nullptr));
  }
}

// Without a model record the categories and data types come from the file itself, so they are
// checked there. The three rows have an unknown category 7, a negative data type, and a state
// (category 2) that has no matching derivative.
TEST(DsinRead, NewRecordChecksCategoriesAndStateCounts) {
  struct Bad {
    std::string rows;
    const char* message;
  } cases[] = {
      {"-1 1 0 0 7 0\n",
       "Matrix \"initial\" on file \"%s\"\nhas wrong variable type (= 7) in row 1.\n"},
      {"-1 1 0 0 1 -1\n",
       "Matrix \"initial\" on file \"%s\"\nhas wrong variable base type (= -1) in row 1 (must be "
       ">=0).\n"},
      {"-1 1 0 0 2 0\n",
       "Matrix \"initial\" on file \"%s\" is wrong.\nnumber of states (=1) is not equal to number "
       "of state derivatives (=0).\n"},
  };
  for (const Bad& c : cases) {
    tu::TempDir dir;
    std::string p = dir.file("n.txt");
    tu::writeFile(
        p, classHead("1.4") + "char initialName(1,2)\nx1\ndouble initialValue(1,6)\n" + c.rows);
    EXPECT_EQ(nullptr, avantrelRead(p.c_str(), nullptr));
    std::string expect = c.message;
    // Needs %s in every message of this table, since replace throws when find comes back
    // empty-handed.
    expect.replace(expect.find("%s"), 2, p);
    EXPECT_EQ(msg(), expect);
  }
  // The path does not exist, yet the message is about nw, which shows that the counts of the
  // record are checked before the file is opened.
  Rec neg;
  neg.r.nw = -1;
  EXPECT_EQ(nullptr, avantrelRead("/nonexistent", &neg.r));
  EXPECT_EQ(
      msg(),
      "Programming error detected when reading vantrel input file \"/nonexistent\":\nFunction "
      "avantrelRead is called with wrong value of variable\n\"nw\" (must be >= 0).\n");
  // Back to a valid count before ~Rec hands the record to dsinFree.
  neg.r.nw = 0;
}
