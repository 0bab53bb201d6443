// The input-file reader on any bytes: into a new record, and over a record
// that already holds a model's initial-value table (names matched, values
// replaced), as the driver reads "dsin.txt". For a file the reader accepts,
// checks that the new record's table is consistent (counts by category,
// kinds and weights, names) and that both reads took the same experiment,
// method and result settings and output grid from it.
#include <cmath>
#include <cstring>

#include "files/amat.h"
#include "files/dsin.h"
#include "fuzz/fuzz_input.h"

namespace {

const int kModelEntries = 5;

SimInputRecord* modelRecord() {
  SimInputRecord* rec = dsinNew();
  if (!rec) return nullptr;
  // Names of the test fixture's input file, so its seeds match entries.
  char* names[] = {const_cast<char*>("p1"), const_cast<char*>("x1"), const_cast<char*>("der(x1)"),
                   const_cast<char*>("y1"), const_cast<char*>("w1")};
  InitialValueEntry e[kModelEntries] = {};
  const int categories[kModelEntries] = {ivParameter, ivState, ivStateDerivative, ivOutput,
                                         ivAuxiliary};
  for (int k = 0; k < kModelEntries; k++) {
    e[k].category = categories[k];
    e[k].nominal = 1.0;
    e[k].value = k;
  }
  if (dsinSetEntries(rec, 1, 1, 1, 0, 1, names, nullptr, e)) {
    dsinDelete(rec);
    return nullptr;
  }
  return rec;
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The table of a record built from a file alone.
void checkTable(const char* path, const SimInputRecord* r) {
  long count[7] = {};
  const bool sized = r->ni >= 0 && (r->ni == 0 || (r->entries && r->names));
  fuzzCheck(sized, "%s: table of %d entries without storage", path, r->ni);
  if (!sized) return;
  for (long i = 0; i < r->ni; i++) {
    const InitialValueEntry& e = r->entries[i];
    fuzzCheck(e.category >= 1 && e.category <= 6, "%s: entry %ld has category %d", path, i + 1,
              e.category);
    fuzzCheck(e.kind >= ivFixed && e.kind <= ivContinue, "%s: entry %ld has kind %d", path, i + 1,
              e.kind);
    fuzzCheck(e.kind == ivDesired ? e.weight > 2.220446049250313e-14 : e.weight == 0.0,
              "%s: entry %ld of kind %d has weight %g", path, i + 1, e.kind, e.weight);
    fuzzCheck(e.dataType >= 0, "%s: entry %ld has data type %d", path, i + 1, e.dataType);
    fuzzCheck(r->names[i] != nullptr, "%s: entry %ld has no name", path, i + 1);
    if (e.category >= 1 && e.category <= 6) count[e.category]++;
  }
  fuzzCheck(r->ni == r->np + 2 * r->nx + r->ny + r->nu + r->nw,
            "%s: ni = %d, np %d, nx %d, ny %d, nu %d, nw %d", path, r->ni, r->np, r->nx, r->ny,
            r->nu, r->nw);
  fuzzCheck(count[ivParameter] == r->np && count[ivState] == r->nx &&
                count[ivStateDerivative] == r->nx && count[ivOutput] == r->ny &&
                count[ivInput] == r->nu && count[ivAuxiliary] == r->nw,
            "%s: entries by category differ from the counts", path);
}

// What both reads take from the file alone.
void checkSameSettings(const char* path, const SimInputRecord* a, const SimInputRecord* b) {
  const double da[] = {a->StartTime,    a->StopTime, a->Increment, a->Tolerance,
                       a->MaxFixedStep, a->hmax,     a->hmin,      a->h0,
                       a->teps,         a->eveps,    a->delaym,    a->tscale};
  const double db[] = {b->StartTime,    b->StopTime, b->Increment, b->Tolerance,
                       b->MaxFixedStep, b->hmax,     b->hmin,      b->h0,
                       b->teps,         b->eveps,    b->delaym,    b->tscale};
  for (size_t k = 0; k < sizeof da / sizeof da[0]; k++)
    fuzzCheck(same(da[k], db[k]), "%s: setting %zu read as %g and %g", path, k, da[k], db[k]);
  const int32_t ia[] = {a->nInterval, a->Algorithm, a->grid,  a->nt,    a->dense, a->evgrid,
                        a->evu,       a->evuord,    a->error, a->jac,   a->debug, a->pdebug,
                        a->fmax,      a->ordmax,    a->lprec, a->lx,    a->lxd,   a->lu,
                        a->ly,        a->lz,        a->lw,    a->la,    a->lperf, a->levent,
                        a->lres,      a->lshare,    a->lform, a->ntgrid};
  const int32_t ib[] = {b->nInterval, b->Algorithm, b->grid,  b->nt,    b->dense, b->evgrid,
                        b->evu,       b->evuord,    b->error, b->jac,   b->debug, b->pdebug,
                        b->fmax,      b->ordmax,    b->lprec, b->lx,    b->lxd,   b->lu,
                        b->ly,        b->lz,        b->lw,    b->la,    b->lperf, b->levent,
                        b->lres,      b->lshare,    b->lform, b->ntgrid};
  for (size_t k = 0; k < sizeof ia / sizeof ia[0]; k++)
    fuzzCheck(ia[k] == ib[k], "%s: integer setting %zu read as %d and %d", path, k, ia[k], ib[k]);
  if (a->ntgrid != b->ntgrid || a->ntgrid <= 0) return;
  fuzzCheck(a->tgrid && b->tgrid, "%s: output grid of %d times without storage", path, a->ntgrid);
  for (long i = 0; a->tgrid && b->tgrid && i < a->ntgrid; i++)
    fuzzCheck(same(a->tgrid[i], b->tgrid[i]), "%s: output time %ld differs", path, i + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzzWriteInput(data, size, ".txt");
  if (!path) return 0;
  SimInputRecord* alone = avantrelRead(path, nullptr);
  if (alone) checkTable(path, alone);
  if (SimInputRecord* rec = modelRecord()) {
    SimInputRecord* over = avantrelRead(path, rec);
    // A record to read over only takes fewer things from the file.
    fuzzCheck(over || !alone, "%s: read into a new record but not over one: %s", path,
              lastErrorMessage);
    if (over && alone) {
      checkSameSettings(path, alone, over);
      fuzzCheck(over->ni == kModelEntries, "%s: the model's table changed size to %d", path,
                over->ni);
    }
    dsinDelete(rec);
  }
  dsinDelete(alone);
  return 0;
}
