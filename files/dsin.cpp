// Simulation input record (defaults, copy, free, state scales) and the
// input file of class "Avantrel": reading versions 1.0 to 1.4, writing 1.4
// and 1.1.
#include "files/dsin.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "driver/msg.h"
#include "files/amat.h"
#include "files/amatfmt.h"
#include "files/dsintexts.h"

namespace {

// Holds the life cycle of the input record and its conversion from and to matrix files. Reading
// collects the matrices in a Reading, checks and converts them, builds a new record if the caller
// gave none, and only then assigns fields, so a rejected file leaves the caller's record
// unchanged. Writing runs the other way: fields and table columns are gathered in temporary
// arrays, described as matrices, handed to amatWriteAll and freed afterwards. Names, descriptions
// and entries are parallel tables of ni rows, and dsinSetEntries replaces them together.
const char* str(const char* s) { return s ? s : ""; }

// Only sets the text; the caller still has to release what it holds and return its failure value.
void storageMessage() {
  amatSetMessage("Not possible to allocate enough storage for vantrel input:\n%s\n",
                 amatfmt::systemText(ENOMEM));
}

// Deep copy of n texts, with an empty text for a missing array or a missing row. At least one slot
// is allocated, so n = 0 also gives a real array and a null result means failure.
char** copyTexts(char* const* src, long n, bool& ok) {
  ok = true;
  char** r = static_cast<char**>(calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(char*)));
  if (!r) {
    ok = false;
    return nullptr;
  }
  for (long i = 0; i < n; i++) {
    r[i] = strdup(src && src[i] ? src[i] : "");
    if (!r[i]) {
      // Frees just the i texts copied so far, together with the array.
      amatTextFree(r, i);
      ok = false;
      return nullptr;
    }
  }
  return r;
}

// The limit below which column 1 of initialValue counts as zero.
const double kindEpsilon = 2.220446049250313e-14;

// Column 1 of initialValue holds both the kind and the weight: 0.5 is desired with weight 0.5, 0
// is free, -1 is fixed and -2 is continue, with -1.5 as the border between the last two. NaN would
// fail each comparison and end as continue, so the reader rejects it beforehand.
void kindFromColumn(double w, InitialValueEntry& e) {
  if (w > kindEpsilon) {
    e.kind = ivDesired;
    e.weight = w;
  } else if (w >= -kindEpsilon) {
    e.kind = ivFree;
    e.weight = 0;
  } else if (w >= -1.5) {
    e.kind = ivFixed;
    e.weight = 0;
  } else {
    e.kind = ivContinue;
    e.weight = 0;
  }
}

// Inverse of kindFromColumn. Free and desired entries both write their weight; a free entry read
// from a file has weight 0 and so comes back as free.
double columnFromKind(const InitialValueEntry& e) {
  if (e.kind == ivFixed) return -1.0;
  if (e.kind == ivContinue) return -2.0;
  return e.weight;
}

}  // namespace

// ---------------------------------------------------------------------------
// Record
// ---------------------------------------------------------------------------

SimInputRecord* dsinDefaults(SimInputRecord* r) {
  if (!r) return r;
  // Start and stop time, the counts and the array pointers become zero. Arrays that the record
  // already owns would be lost, so dsinFree has to come first on a used record.
  memset(r, 0, sizeof *r);
  r->nInterval = 100;
  r->Tolerance = 1e-4;
  r->Algorithm = 8;
  r->grid = 1;
  r->nt = 1;
  r->dense = 3;
  r->evgrid = 1;
  r->evu = 1;
  r->pdebug = 100;
  r->teps = 2e-14;
  r->eveps = 1e-10;
  r->eviter = 20;
  r->delaym = 1e-6;
  r->fexcep = 1;
  r->tscale = 1.0;
  r->shared = 1;
  r->memkey = 2473;
  r->lx = 1;
  r->ly = 1;
  r->lw = 1;
  r->la = 1;
  r->lres = 1;
  r->lform = 1;
  return r;
}

// The memory from malloc is uninitialised until dsinDefaults has cleared it. Release the result
// with dsinDelete.
SimInputRecord* dsinNew() {
  SimInputRecord* r = static_cast<SimInputRecord*>(malloc(sizeof(SimInputRecord)));
  if (!r) {
    storageMessage();
    return nullptr;
  }
  return dsinDefaults(r);
}

// Empties the record but does not free it, which suits records in the caller's own storage.
// Settings such as the tolerance stay, and the record can be filled again or freed twice without
// harm.
void dsinFree(SimInputRecord* r) {
  if (!r) return;
  free(r->tgrid);
  free(r->entries);
  // The text arrays need ni for their length, so they are freed before the counts are cleared.
  amatTextFree(r->names, r->ni);
  amatTextFree(r->descriptions, r->ni);
  r->tgrid = nullptr;
  r->entries = nullptr;
  r->names = nullptr;
  r->descriptions = nullptr;
  r->ntgrid = r->ndp = r->nip = r->nlp = 0;
  r->np = r->nx = r->nu = r->ny = r->nw = r->ni = 0;
}

// For records that came from dsinNew, dsinCopy or a reading without a given record.
void dsinDelete(SimInputRecord* r) {
  if (!r) return;
  dsinFree(r);
  free(r);
}

int dsinSetEntries(SimInputRecord* rec, int np, int nx, int ny, int nu, int nw, char* const* names,
                   char* const* descriptions, const InitialValueEntry* entries) {
  // States count twice, because each has a derivative entry as well: np=3, nx=2, ny=1, nu=1 and
  // nw=4 give 3+4+1+1+4 = 13 rows.
  long ni = static_cast<long>(np) + 2L * nx + ny + nu + nw;
  if (np < 0 || nx < 0 || ny < 0 || nu < 0 || nw < 0 || ni > INT32_MAX) {
    amatSetMessage(
        "Wrong dimensions of the initial value table (np = %d, nx = %d, ny = %d, nu = %d, nw = "
        "%d).\n",
        np, nx, ny, nu, nw);
    return 1;
  }
  // All copies are made before anything in the record is freed. A failure therefore leaves the
  // record as it was, and the arguments may even be the record's own arrays.
  bool ok1, ok2 = true;
  char** n = copyTexts(names, ni, ok1);
  char** d = descriptions ? copyTexts(descriptions, ni, ok2) : nullptr;
  InitialValueEntry* e = static_cast<InitialValueEntry*>(
      calloc(static_cast<size_t>(ni > 0 ? ni : 1), sizeof(InitialValueEntry)));
  if (!ok1 || !ok2 || !e) {
    amatTextFree(n, ni);
    amatTextFree(d, ni);
    free(e);
    storageMessage();
    return 1;
  }
  // Without given entries the rows stay zero from calloc, for the caller to fill in.
  if (entries && ni > 0) memcpy(e, entries, static_cast<size_t>(ni) * sizeof(InitialValueEntry));
  // The old ni is still needed here as the length of the old texts, so the new counts are stored
  // afterwards.
  amatTextFree(rec->names, rec->ni);
  amatTextFree(rec->descriptions, rec->ni);
  free(rec->entries);
  rec->names = n;
  rec->descriptions = d;
  rec->entries = e;
  rec->np = np;
  rec->nx = nx;
  rec->ny = ny;
  rec->nu = nu;
  rec->nw = nw;
  rec->ni = static_cast<int32_t>(ni);
  return 0;
}

// A null source gives a record with the defaults. The result shares no array with the source and
// belongs to the caller.
SimInputRecord* dsinCopy(const SimInputRecord* src) {
  SimInputRecord* r = dsinNew();
  if (!r || !src) return r;
  *r = *src;
  // After the structure copy these pointers are those of the source. Unless cleared,
  // dsinSetEntries or dsinDelete would free the source's arrays.
  r->tgrid = nullptr;
  r->names = nullptr;
  r->descriptions = nullptr;
  r->entries = nullptr;
  // Stays 0 if the source has a count but no array, so that the count and the pointer agree.
  r->ntgrid = 0;
  r->ni = 0;
  bool ok = true;
  if (src->ntgrid > 0 && src->tgrid) {
    r->tgrid = static_cast<double*>(malloc(static_cast<size_t>(src->ntgrid) * sizeof(double)));
    if (r->tgrid) {
      memcpy(r->tgrid, src->tgrid, static_cast<size_t>(src->ntgrid) * sizeof(double));
      r->ntgrid = src->ntgrid;
    } else {
      ok = false;
    }
  }
  if (ok && src->ni >= 1) {
    // The source's ni must equal the sum that dsinSetEntries forms from the five counts. Otherwise
    // the copy of the table would have another length, and the whole copy is given up.
    ok = dsinSetEntries(r, src->np, src->nx, src->ny, src->nu, src->nw, src->names,
                        src->descriptions, src->entries) == 0 &&
         r->ni == src->ni;
  }
  if (!ok) {
    dsinDelete(r);
    storageMessage();
    return nullptr;
  }
  r->ndp = src->ndp;
  r->nip = src->nip;
  r->nlp = src->nlp;
  return r;
}

// Writes one scale per state, in table order, so SCALES needs room for as many values as there are
// state entries. A nominal value that is not positive counts as unset: nominals 0 and 5 give the
// scales 1 and 5.
void dsinStateScales(const SimInputRecord* rec, double* scales) {
  if (!rec || !rec->entries || !scales) return;
  long k = 0;
  for (long i = 0; i < rec->ni; i++) {
    const InitialValueEntry& e = rec->entries[i];
    if (e.category == ivState) scales[k++] = e.nominal > 0 ? e.nominal : 1.0;
  }
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

namespace {

// Index of a matrix in Reading::items. The entries up to iDim are those with storage inside
// Reading, and its destructor depends on that order; a new matrix with its own storage must go
// after iDim.
enum Item {
  iExperiment,
  iMethod,
  iSettings,
  iDim,
  iParamNames,
  iParam,
  iXNames,
  iX0,
  iXd0,
  iXscale,
  iTgrid,
  iInitialName,
  iInitialValue,
  iInitialDescription,
  nItems
};

// Everything one reading holds, released by the destructor on whichever return is taken. The array
// sizes are the largest row counts used by the accepted versions. The path is borrowed.
struct Reading {
  const char* path;
  AmatReadItem items[nItems];
  double experiment[7];
  double method[27];
  int32_t settings[13];
  int32_t dim[4];
  // Zeroed at once, so the destructor finds null pointers in items that were not filled.
  Reading() { memset(items, 0, sizeof items); }
  ~Reading() {
    // The first four use storage of this record.
    for (int k = 0; k < nItems; k++) {
      // Otherwise amatFree would be given an array that lies inside this object and did not come
      // from malloc.
      if (k <= iDim) items[k].matrix.data = nullptr;
      amatFree(&items[k].matrix);
    }
  }
  AmatMatrix& m(int k) { return items[k].matrix; }
  bool found(int k) const { return items[k].found != 0; }
};

// The name is copied, and a failed copy leaves it null; avantrelRead tests that after setting up
// the list.
void setItem(AmatReadItem& it, const char* name, AmatMatrixType type, int nrow, int ncol,
             void* data, int rowDim = 0, int rowIndex = 0) {
  it.matrix.name = strdup(name);
  it.matrix.type = type;
  it.matrix.nrow = nrow;
  it.matrix.ncol = ncol;
  it.matrix.data = data;
  it.rowDim = rowDim;
  it.rowIndex = rowIndex;
}

// Looks for NaN in the first ncol columns of a matrix with nrow rows
// (stored column by column); the message names row and, for a matrix of
// several columns, column, counted from 1.
bool notANumber(const Reading& r, const char* matrix, const double* v, long nrow, long ncol = 1) {
  // The message turns the running index back into a position: with 5 rows, i = 7 is row 3, column
  // 2. The first NaN found ends the search.
  for (long i = 0; i < nrow * ncol; i++) {
    if (!std::isnan(v[i])) continue;
    if (ncol == 1)
      amatSetMessage(
          "Matrix \"%s\" on file \"%s\"\nhas a value that is not a number (NaN) in row %ld.\n",
          matrix, r.path, i + 1);
    else
      amatSetMessage(
          "Matrix \"%s\" on file \"%s\"\nhas a value that is not a number (NaN) in row %ld, column "
          "%ld.\n",
          matrix, r.path, i % nrow + 1, i / nrow + 1);
    return true;
  }
  return false;
}

// Looks for an infinite value in a column of nrow values. Used for the
// experiment and the output time grid, where an infinite time or step
// would let the run end "successfully" at T = inf.
bool infinite(const Reading& r, const char* matrix, const double* v, long nrow) {
  for (long i = 0; i < nrow; i++) {
    if (!std::isinf(v[i])) continue;
    amatSetMessage("Matrix \"%s\" on file \"%s\"\nhas an infinite value in row %ld.\n", matrix,
                   r.path, i + 1);
    return true;
  }
  return false;
}

// Truncates toward zero into a 32-bit integer; false (with a message) when
// the value does not fit.
bool toInt(const Reading& r, const char* matrix, long row, double v, int32_t& out) {
  // The open limits lie outside the integer range because the fraction is cut off afterwards:
  // 2147483647.5 still fits as 2147483647. NaN fails both comparisons and is refused too.
  if (!(v > -2147483649.0 && v < 2147483648.0)) {
    amatSetMessage(
        "Matrix \"%s\" on file \"%s\"\nhas value %g in row %ld that does not fit into a 32-bit "
        "integer.\n",
        matrix, r.path, v, row);
    return false;
  }
  out = static_cast<int32_t>(v);
  return true;
}

// The version is passed as text for the message only; the caller works out the wanted number.
bool rowCount(const Reading& r, const char* matrix, long have, long want, const char* version) {
  if (have == want) return true;
  amatSetMessage(
      "Matrix \"%s\" on file \"%s\"\nhas %ld instead of %ld rows (file version number %s).\n",
      matrix, r.path, have, want, version);
  return false;
}

// Searches names for text among entries of the given category (0: any),
// starting at *start and wrapping around. Returns the entry or -1.
long findEntry(const SimInputRecord* rec, const char* text, int category, long* start) {
  long n = rec->ni;
  if (!rec->names || !rec->entries || n <= 0 || !text) return -1;
  // Starting behind the last hit makes a file in table order find each name at the first try. It
  // also pairs repeated names in turn: with the table a, b, a, two searches for a give rows 0 and
  // 2. A miss leaves *start alone.
  for (long s = 0; s < n; s++) {
    long i = (*start + s) % n;
    if (category && rec->entries[i].category != category) continue;
    if (rec->names[i] && strcmp(rec->names[i], text) == 0) {
      *start = i + 1;
      return i;
    }
  }
  return -1;
}

// Values of a version 1.0/1.1 file: each name is looked up among the
// entries of its category only; the model's category, data type and
// nominal value stay.
void applyOldValues(SimInputRecord* rec, char** names, const double* values, long n, int category,
                    const char* what, const char* path) {
  long start = 0;
  for (long i = 0; i < n; i++) {
    long k = findEntry(rec, names[i], category, &start);
    if (k < 0) {
      // An unknown name is reported but does not fail the reading, so a file may hold more than
      // the model has.
      msgPrintf(0, "... %s \"%s\" in file \"%s\" ignored (not in model).\n", what, str(names[i]),
                path);
      continue;
    }
    InitialValueEntry& e = rec->entries[k];
    e.value = values[i];
    // The old formats have no columns for kind, weight or limits, so the value becomes a fixed
    // start value and earlier limits are cleared.
    e.kind = ivFixed;
    e.weight = e.min = e.max = 0;
  }
}

// The position in this list serves as the version number in the reader: version >= 3 means 1.3 or
// later, version <= 1 means 1.0 or 1.1.
const char* versionNames[] = {"1.0", "1.1", "1.2", "1.3", "1.4"};

// Checked values of experiment and method, converted before anything of
// the record changes.
struct Settings {
  int32_t nInterval = 0, Algorithm = 0;
  // Indexed like the rows of method; the rows that hold real numbers keep 0 here.
  int32_t methodInt[27] = {};
  int32_t fexcep = 0, shared = 0, memkey = 0;
};

const char* const methodNames[27] = {
    "grid", "nt",   "dense", "evgrid", "evu",    "evuord", "error",  "jac",    "xd0c",
    "f3",   "f4",   "f5",    "debug",  "pdebug", "fmax",   "ordmax", "hmax",   "hmin",
    "h0",   "teps", "eveps", "eviter", "delaym", "fexcep", "tscale", "shared", "memkey"};

// k counts from 0. The remaining rows, 16 to 20, 22 and 24, are real numbers such as hmax, teps,
// delaym and tscale.
bool isIntegerMethodRow(int k) { return k < 16 || k == 21 || k == 23 || k == 25 || k == 26; }

}  // namespace

// With a record, its fields are updated and the same pointer is returned; without one, a new
// record is made that the caller releases with dsinDelete. Null means failure, and a given record
// then still belongs to the caller. Matrices that the file lacks leave the corresponding fields
// alone.
SimInputRecord* avantrelRead(const char* path, SimInputRecord* record) {
  path = str(path);
  if (record) {
    // Later steps use the counts as loop limits and lengths, so a record that was never
    // initialised is turned away here if one of them is negative.
    struct {
      const char* name;
      int32_t v;
    } counts[] = {{"np", record->np},        {"nx", record->nx}, {"ny", record->ny},
                  {"nu", record->nu},        {"nw", record->nw}, {"ni", record->ni},
                  {"ntgrid", record->ntgrid}};
    for (auto& c : counts) {
      if (c.v < 0) {
        amatSetMessage(
            "Programming error detected when reading vantrel input file \"%s\":\nFunction "
            "avantrelRead is called with wrong value of variable\n\"%s\" (must be >= 0).\n",
            path, c.name);
        return nullptr;
      }
    }
  }

  AmatReadFile f;
  if (amatGetOpen(path, "Avantrel", nullptr, &f) != 0) return nullptr;
  char* versionText = amatGetVersion(&f);
  int version = -1;
  for (int k = 0; k < 5; k++)
    if (strcmp(str(versionText), versionNames[k]) == 0) version = k;
  if (version < 0) {
    amatSetMessage(
        "Wrong version number \"%s\" on vantrel input file \"%s\"\n(accepted versions: 1.0, 1.1, "
        "1.2, 1.3 and 1.4)\n",
        str(versionText), path);
    // Freed after the message, which still quotes the text.
    free(versionText);
    amatGetClose(&f);
    return nullptr;
  }
  free(versionText);
  const char* vname = versionNames[version];

  // From here on, each return releases the matrices through the destructor of r.
  Reading r;
  r.path = path;
  AmatReadItem* it = r.items;
  setItem(it[iExperiment], "experiment", doubleMatrix, -7, -1, r.experiment);
  setItem(it[iMethod], "method", doubleMatrix, -27, -1, r.method);
  setItem(it[iSettings], "settings", integerMatrix, -13, -1, r.settings);
  setItem(it[iDim], "dim", integerMatrix, 4, 1, r.dim);
  setItem(it[iParamNames], "param_names", charMatrix, 0, 0, nullptr);
  // The later loops run over the rows of the values and use the same index for the names, so
  // values and names are tied together here.
  setItem(it[iParam], "param", doubleMatrix, 0, 1, nullptr, 1, iParamNames);
  setItem(it[iXNames], "x_names", charMatrix, 0, 0, nullptr);
  setItem(it[iX0], "x0", doubleMatrix, 0, 1, nullptr, 1, iXNames);
  setItem(it[iXd0], "xd0", doubleMatrix, 0, 1, nullptr, 1, iXNames);
  setItem(it[iXscale], "xscale", doubleMatrix, 0, 1, nullptr, 1, iXNames);
  setItem(it[iTgrid], "tgrid", doubleMatrix, 0, 1, nullptr);
  setItem(it[iInitialName], "initialName", charMatrix, 0, 0, nullptr);
  // The six columns are kind or weight, value, minimum, maximum, category and data type, stored
  // one column after the other.
  setItem(it[iInitialValue], "initialValue", doubleMatrix, 0, 6, nullptr, 1, iInitialName);
  setItem(it[iInitialDescription], "initialDescription", charMatrix, 0, 0, nullptr, 1,
          iInitialName);
  for (int k = 0; k < nItems; k++) {
    if (!it[k].matrix.name) {
      // The reading has not started yet, so the file is closed here by hand.
      amatGetClose(&f);
      storageMessage();
      return nullptr;
    }
  }
  if (amatReadAll(&f, it, nItems) != 0) return nullptr;

  // Check everything before the record changes.
  Settings s;
  const double* ex = r.experiment;
  long exRows = r.found(iExperiment) ? r.m(iExperiment).nrow : 0;
  if (r.found(iExperiment)) {
    // Version 1.3 added MaxFixedStep as row 6, which moved Algorithm from row 6 to row 7.
    if (version <= 2 && exRows != 6) {
      amatSetMessage(
          "Matrix \"experiment\" on file \"%s\"\nhas %d instead of 6 rows (file version number < "
          "1.3).\n",
          path, static_cast<int>(exRows));
      return nullptr;
    }
    if (version >= 3 && !rowCount(r, "experiment", exRows, 7, vname)) return nullptr;
    if (notANumber(r, "experiment", ex, exRows)) return nullptr;
    if (infinite(r, "experiment", ex, exRows)) return nullptr;
    if (!toInt(r, "experiment", 4, ex[3], s.nInterval)) return nullptr;
    // Algorithm is the last row in both layouts, so it is addressed from the end.
    if (!toInt(r, "experiment", exRows, ex[exRows - 1], s.Algorithm)) return nullptr;
  }
  long meRows = r.found(iMethod) ? r.m(iMethod).nrow : 0;
  // Version 1.0 ends with delaym; fexcep, tscale, shared and memkey came with 1.1.
  long meWant = version == 0 ? 23 : 27;
  if (r.found(iMethod)) {
    if (!rowCount(r, "method", meRows, meWant, vname)) return nullptr;
    if (notANumber(r, "method", r.method, meRows)) return nullptr;
    for (int k = 0; k < meWant; k++)
      if (isIntegerMethodRow(k) && !toInt(r, "method", k + 1, r.method[k], s.methodInt[k]))
        return nullptr;
  }
  // The row counts follow the three layouts assigned further down: 10 rows, 12 with lres and
  // lshare, 13 with la.
  long seWant = version == 0 ? 10 : version == 4 ? 13 : 12;
  if (r.found(iSettings) && !rowCount(r, "settings", r.m(iSettings).nrow, seWant, vname))
    return nullptr;

  // Versions 1.0 and 1.1 keep parameters and states in separate matrices; later ones have a single
  // table, initialValue.
  bool oldFormat = version <= 1;
  long npFile = 0, nxFile = 0;
  const double* param = nullptr;
  const double* x0 = nullptr;
  if (oldFormat) {
    if (r.found(iParam)) {
      npFile = r.m(iParam).nrow;
      param = static_cast<const double*>(r.m(iParam).data);
      if (notANumber(r, "param", param, npFile)) return nullptr;
    }
    if (r.found(iXNames)) {
      // Names of states without their values are an error, whereas a file without any state names
      // simply sets no states.
      if (!r.found(iX0)) {
        amatSetMessage("Matrix \"%s\" has to be present on file \"%s\"\nwhich is not the case.\n",
                       "x0", path);
        return nullptr;
      }
      nxFile = r.m(iX0).nrow;
      x0 = static_cast<const double*>(r.m(iX0).data);
      if (notANumber(r, "x0", x0, nxFile)) return nullptr;
    }
  }
  long niFile = 0;
  const double* iv = nullptr;
  int32_t* ivCategory = nullptr;
  int32_t* ivType = nullptr;
  // Holds references to the pointers, not copies, so it frees what is allocated later on as well;
  // free accepts those that stayed null.
  struct Free {
    int32_t*& a;
    int32_t*& b;
    ~Free() {
      free(a);
      free(b);
    }
  } freeLater{ivCategory, ivType};
  if (!oldFormat && r.found(iInitialValue)) {
    niFile = r.m(iInitialValue).nrow;
    iv = static_cast<const double*>(r.m(iInitialValue).data);
    // Only the first four columns are examined. Category and data type are read just for a new
    // record, and there toInt refuses NaN.
    if (notANumber(r, "initialValue", iv, niFile, 4)) return nullptr;
    // A given record keeps its own categories and data types, so these columns matter only when
    // the table has to be built.
    if (!record) {
      ivCategory = static_cast<int32_t*>(malloc(static_cast<size_t>(niFile) * sizeof(int32_t)));
      ivType = static_cast<int32_t*>(malloc(static_cast<size_t>(niFile) * sizeof(int32_t)));
      if (!ivCategory || !ivType) {
        storageMessage();
        return nullptr;
      }
      long states = 0, derivatives = 0;
      for (long i = 0; i < niFile; i++) {
        if (!toInt(r, "initialValue", i + 1, iv[i + 4 * niFile], ivCategory[i]) ||
            !toInt(r, "initialValue", i + 1, iv[i + 5 * niFile], ivType[i]))
          return nullptr;
        // The category is used below as an index into counts[7], so the range 1 to 6 has to be
        // assured first.
        if (ivCategory[i] < 1 || ivCategory[i] > 6) {
          amatSetMessage(
              "Matrix \"initial\" on file \"%s\"\nhas wrong variable type (= %d) in row %d.\n",
              path, ivCategory[i], static_cast<int>(i + 1));
          return nullptr;
        }
        if (ivType[i] < 0) {
          amatSetMessage(
              "Matrix \"initial\" on file \"%s\"\nhas wrong variable base type (= %d) in row %d "
              "(must "
              "be >=0).\n",
              path, ivType[i], static_cast<int>(i + 1));
          return nullptr;
        }
        if (ivCategory[i] == ivState) states++;
        if (ivCategory[i] == ivStateDerivative) derivatives++;
      }
      // dsinSetEntries reserves two rows per state. Unequal numbers would give a table of another
      // length than the file's.
      if (states != derivatives) {
        amatSetMessage(
            "Matrix \"initial\" on file \"%s\" is wrong.\nnumber of states (=%d) is not equal to "
            "number "
            "of state derivatives (=%d).\n",
            path, static_cast<int>(states), static_cast<int>(derivatives));
        return nullptr;
      }
    }
  }
  double* tgrid = nullptr;
  long ntgrid = 0;
  if (r.found(iTgrid)) {
    ntgrid = r.m(iTgrid).nrow;
    // Still owned by r, so a failure further down releases it.
    tgrid = static_cast<double*>(r.m(iTgrid).data);
    // Output times, like the experiment's times, must be numbers and finite.
    if (notANumber(r, "tgrid", tgrid, ntgrid) || infinite(r, "tgrid", tgrid, ntgrid))
      return nullptr;
  }

  // Build a new record's table before anything is applied.
  SimInputRecord* rec = record;
  // Set only for a record made here. The error paths delete this one and never the caller's.
  SimInputRecord* created = nullptr;
  if (!rec) {
    created = dsinNew();
    if (!created) return nullptr;
    rec = created;
    if (oldFormat && (npFile > 0 || nxFile > 0)) {
      // The old formats hold no derivatives, so rows are added for them: 3 parameters and 2 states
      // give 7 rows, with parameters in 0 to 2, states in 3 and 4, and derivatives in 5 and 6.
      long ni = npFile + 2 * nxFile;
      if (dsinSetEntries(rec, static_cast<int>(npFile), static_cast<int>(nxFile), 0, 0, 0, nullptr,
                         nullptr, nullptr) != 0) {
        dsinDelete(created);
        return nullptr;
      }
      char** pn = static_cast<char**>(r.m(iParamNames).data);
      char** xn = static_cast<char**>(r.m(iXNames).data);
      for (long i = 0; i < ni; i++) {
        InitialValueEntry& e = rec->entries[i];
        const char* nm = "";
        if (i < npFile) {
          e.value = param[i];
          e.kind = ivFixed;
          e.category = ivParameter;
          nm = pn ? str(pn[i]) : "";
        } else if (i < npFile + nxFile) {
          e.value = x0[i - npFile];
          e.kind = ivFixed;
          e.category = ivState;
          nm = xn ? str(xn[i - npFile]) : "";
        } else {
          // Value 0 and an empty name remain for a derivative, as the file says nothing about it.
          e.kind = ivFree;
          e.category = ivStateDerivative;
        }
        // The new text is made before the old one is freed, so the table is intact when the copy
        // fails and the record is deleted.
        char* copy = strdup(nm);
        if (!copy) {
          dsinDelete(created);
          storageMessage();
          return nullptr;
        }
        free(rec->names[i]);
        rec->names[i] = copy;
      }
      rec->ndp = static_cast<int32_t>(npFile);
      // The values are in the table now; clearing the pointers keeps the matching by name further
      // down from running over them again.
      param = nullptr;
      x0 = nullptr;
    } else if (!oldFormat && niFile > 0) {
      // Indexed by category, with slot 0 unused. Derivatives (3) are not passed on, since
      // dsinSetEntries derives their number from the states.
      long counts[7] = {};
      for (long i = 0; i < niFile; i++) counts[ivCategory[i]]++;
      char** names = static_cast<char**>(r.m(iInitialName).data);
      char** desc = r.found(iInitialDescription)
                        ? static_cast<char**>(r.m(iInitialDescription).data)
                        : nullptr;
      // Passing a text array for the descriptions makes dsinSetEntries allocate that table; with
      // null there, the loop below would have no description rows to replace.
      if (dsinSetEntries(rec, static_cast<int>(counts[1]), static_cast<int>(counts[2]),
                         static_cast<int>(counts[4]), static_cast<int>(counts[5]),
                         static_cast<int>(counts[6]), nullptr,
                         desc ? names /* replaced below */ : nullptr, nullptr) != 0 ||
          rec->ni != niFile) {
        // Has to be read before dsinDelete, which frees the record it looks at.
        bool mismatch = rec->ni != niFile;
        dsinDelete(created);
        if (mismatch) storageMessage();
        return nullptr;
      }
      for (long i = 0; i < niFile; i++) {
        char* n = strdup(names ? str(names[i]) : "");
        char* d = desc ? strdup(str(desc[i])) : nullptr;
        // One of the two copies may exist, and neither belongs to the record yet, so both are
        // freed here.
        if (!n || (desc && !d)) {
          free(n);
          free(d);
          dsinDelete(created);
          storageMessage();
          return nullptr;
        }
        free(rec->names[i]);
        rec->names[i] = n;
        if (desc) {
          free(rec->descriptions[i]);
          rec->descriptions[i] = d;
        }
        InitialValueEntry& e = rec->entries[i];
        e.value = iv[i + niFile];
        // Column 1 sets kind and weight together, in the same way as for an existing record below.
        kindFromColumn(iv[i], e);
        e.min = iv[i + 2 * niFile];
        e.max = iv[i + 3 * niFile];
        // The file has no column for nominal values; dsinStateScales then uses 1 for such a state.
        e.nominal = 0;
        e.category = ivCategory[i];
        e.dataType = ivType[i];
      }
      // The file does not divide the parameters into groups, so all of them are counted in ndp.
      rec->ndp = rec->np;
      rec->nip = rec->nlp = 0;
      iv = nullptr;
    }
  }

  // Apply experiment, method and settings.
  if (r.found(iExperiment)) {
    rec->StartTime = ex[0];
    rec->StopTime = ex[1];
    rec->Increment = ex[2];
    rec->nInterval = s.nInterval;
    rec->Tolerance = ex[4];
    // Older files have no such row; row 6 is Algorithm there, and the record keeps its
    // MaxFixedStep.
    if (version >= 3) rec->MaxFixedStep = ex[5];
    rec->Algorithm = s.Algorithm;
  }
  if (r.found(iMethod)) {
    const double* me = r.method;
    const int32_t* mi = s.methodInt;
    // The order of this list is the row order of the file and has to match the list in
    // settingsMatrices.
    int32_t* ints[16] = {&rec->grid,  &rec->nt,     &rec->dense, &rec->evgrid,
                         &rec->evu,   &rec->evuord, &rec->error, &rec->jac,
                         &rec->xd0c,  &rec->f3,     &rec->f4,    &rec->f5,
                         &rec->debug, &rec->pdebug, &rec->fmax,  &rec->ordmax};
    for (int k = 0; k < 16; k++) *ints[k] = mi[k];
    rec->hmax = me[16];
    rec->hmin = me[17];
    rec->h0 = me[18];
    rec->teps = me[19];
    rec->eveps = me[20];
    rec->eviter = mi[21];
    rec->delaym = me[22];
    // A file of version 1.0 leaves these four as they were in the record, or at their defaults in
    // a new one.
    if (version >= 1) {
      rec->fexcep = mi[23];
      rec->tscale = me[24];
      rec->shared = mi[25];
      rec->memkey = mi[26];
    }
  }
  if (r.found(iSettings)) {
    const int32_t* st = r.settings;
    // Each layout has its own list because rows were inserted in the middle: lform is last in all
    // of them, as row 10, 12 or 13, and la stands between lw and lperf only in 1.4.
    if (version == 0) {
      int32_t* f10[10] = {&rec->lprec, &rec->lx, &rec->lxd,   &rec->lu,     &rec->ly,
                          &rec->lz,    &rec->lw, &rec->lperf, &rec->levent, &rec->lform};
      for (int k = 0; k < 10; k++) *f10[k] = st[k];
    } else if (version <= 3) {
      int32_t* f12[12] = {&rec->lprec,  &rec->lx,   &rec->lxd,    &rec->lu,
                          &rec->ly,     &rec->lz,   &rec->lw,     &rec->lperf,
                          &rec->levent, &rec->lres, &rec->lshare, &rec->lform};
      for (int k = 0; k < 12; k++) *f12[k] = st[k];
    } else {
      int32_t* f13[13] = {&rec->lprec, &rec->lx,     &rec->lxd,  &rec->lu,    &rec->ly,
                          &rec->lz,    &rec->lw,     &rec->la,   &rec->lperf, &rec->levent,
                          &rec->lres,  &rec->lshare, &rec->lform};
      for (int k = 0; k < 13; k++) *f13[k] = st[k];
    }
    // Uses grid and shared as just set from method, so it has to follow that block. It overrides
    // the lshare value read from the file.
    if (version >= 1 && rec->grid == 5 && rec->shared == 2) rec->lshare = 1;
  }

  // Parameters and states of versions 1.0 and 1.1, matched by category.
  if (param)
    applyOldValues(rec, static_cast<char**>(r.m(iParamNames).data), param, npFile, ivParameter,
                   "parameter", path);
  // x0 is still set here if the caller supplied the record, whose states are then looked up by
  // name.
  if (x0)
    applyOldValues(rec, static_cast<char**>(r.m(iXNames).data), x0, nxFile, ivState, "state", path);
  // Initial values of versions 1.2 to 1.4 over a record.
  if (iv) {
    char** names = static_cast<char**>(r.m(iInitialName).data);
    long start = 0;
    for (long i = 0; i < niFile; i++) {
      // Category 0 searches the whole table, as names of this format are not separated by kind.
      // Successive searches share the start position.
      long k = findEntry(rec, names[i], 0, &start);
      if (k < 0) {
        msgPrintf(0, "... initial variable \"%s\" in file \"%s\" ignored (not in model).\n",
                  str(names[i]), path);
        continue;
      }
      // Category, data type and nominal value are those of the model and are not overwritten by
      // the file.
      InitialValueEntry& e = rec->entries[k];
      e.value = iv[i + niFile];
      kindFromColumn(iv[i], e);
      e.min = iv[i + 2 * niFile];
      e.max = iv[i + 3 * niFile];
    }
  }
  if (tgrid) {
    // The grid is replaced as a whole, not merged. A file without tgrid leaves the old one in
    // place.
    free(rec->tgrid);
    rec->tgrid = tgrid;
    rec->ntgrid = static_cast<int32_t>(ntgrid);
    r.m(iTgrid).data = nullptr;  // now owned by the record
  }
  return rec;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

namespace {

// Describes existing data as a matrix for writing. The callers keep the arrays until amatWriteAll
// has returned and free them afterwards.
void setMatrix(AmatMatrix& m, const char* name, AmatMatrixType type, long nrow, long ncol,
               void* data) {
  amatSet(const_cast<char*>(name), static_cast<int32_t>(nrow), static_cast<int32_t>(ncol), type,
          data, &m);
}

// The experiment, method and settings matrices that both versions begin
// with: version 1.4 has MaxFixedStep and la, version 1.1 has neither.
struct SettingsMatrices {
  double ex[7];
  double me[27];
  int32_t se[13];
  // These point into the arrays above, and the write items point to these, so the object must stay
  // in place until the file is written.
  AmatMatrix mex, mme, mse;
};

// Fills the first three write items. The number of rows is counted while filling: experiment gets
// 7 rows with v14 and 6 without, settings 13 or 12.
void settingsMatrices(const SimInputRecord* r, bool v14, SettingsMatrices& s,
                      AmatWriteItem items[3]) {
  int k = 0;
  for (double v :
       {r->StartTime, r->StopTime, r->Increment, static_cast<double>(r->nInterval), r->Tolerance})
    s.ex[k++] = v;
  // Its place before Algorithm is what the reader expects from version 1.3 on.
  if (v14) s.ex[k++] = r->MaxFixedStep;
  s.ex[k++] = r->Algorithm;
  setMatrix(s.mex, "experiment", doubleMatrix, k, 1, s.ex);
  double me[27] = {static_cast<double>(r->grid),
                   static_cast<double>(r->nt),
                   static_cast<double>(r->dense),
                   static_cast<double>(r->evgrid),
                   static_cast<double>(r->evu),
                   static_cast<double>(r->evuord),
                   static_cast<double>(r->error),
                   static_cast<double>(r->jac),
                   static_cast<double>(r->xd0c),
                   static_cast<double>(r->f3),
                   static_cast<double>(r->f4),
                   static_cast<double>(r->f5),
                   static_cast<double>(r->debug),
                   static_cast<double>(r->pdebug),
                   static_cast<double>(r->fmax),
                   static_cast<double>(r->ordmax),
                   r->hmax,
                   r->hmin,
                   r->h0,
                   r->teps,
                   r->eveps,
                   static_cast<double>(r->eviter),
                   r->delaym,
                   static_cast<double>(r->fexcep),
                   r->tscale,
                   static_cast<double>(r->shared),
                   static_cast<double>(r->memkey)};
  // The local array ends with this function, while the matrix is used later by the writer;
  // therefore the values are kept in s.
  memcpy(s.me, me, sizeof me);
  setMatrix(s.mme, "method", doubleMatrix, 27, 1, s.me);
  k = 0;
  for (int32_t v : {r->lprec, r->lx, r->lxd, r->lu, r->ly, r->lz, r->lw}) s.se[k++] = v;
  // Between lw and lperf, as in the 13-row list of the reader.
  if (v14) s.se[k++] = r->la;
  for (int32_t v : {r->lperf, r->levent, r->lres, r->lshare, r->lform}) s.se[k++] = v;
  setMatrix(s.mse, "settings", integerMatrix, k, 1, s.se);
  // The row comments depend on the version as well, since an extra row would shift them against
  // the values.
  items[0] = {&s.mex, 0, v14 ? dsinExperimentComments14 : dsinExperimentComments11,
              dsinHeadExperiment};
  items[1] = {&s.mme, 0, dsinMethodComments, dsinHeadMethod};
  items[2] = {&s.mse, 0, v14 ? dsinSettingsComments14 : dsinSettingsComments11, dsinHeadOutput};
}

// Returns 1 so that a writer can report the lack of memory and fail in one statement.
int noMemory() {
  msgPrint(2, "Not enough memory to write data on file\n");
  return 1;
}

// Rows of the names array (an absent array or row is an empty text).
char** namesOrEmpty(char** names, long n, char*** owned) {
  *owned = nullptr;
  // A complete array is used directly and *owned stays null, which the caller's free accepts.
  if (names) {
    bool complete = true;
    for (long i = 0; i < n; i++) complete = complete && names[i];
    if (complete) return names;
  }
  // Only the pointer array is new; the texts still belong to the record or are literals. The
  // caller must therefore use plain free on it and not release the texts.
  char** r = static_cast<char**>(calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(char*)));
  if (!r) return nullptr;
  for (long i = 0; i < n; i++) r[i] = const_cast<char*>(names && names[i] ? names[i] : "");
  *owned = r;
  return r;
}

}  // namespace

// Returns 0 when the file was written and 1 otherwise. The record is only read, and its table is
// written in full, in its own order.
int dsinWriteV14(const char* path, int binary, const SimInputRecord* rec, const char* description) {
  // Without entries the table is written with no rows, whatever ni says.
  long n = rec->entries ? rec->ni : 0;
  double* iv =
      static_cast<double*>(malloc(static_cast<size_t>(n > 0 ? n : 1) * 6 * sizeof(double)));
  char** ownedNames = nullptr;
  char** ownedDesc = nullptr;
  char** names = iv ? namesOrEmpty(rec->names, n, &ownedNames) : nullptr;
  char** desc =
      rec->descriptions && names ? namesOrEmpty(rec->descriptions, n, &ownedDesc) : nullptr;
  // One test covers the three allocations. Missing descriptions are no error; they count as one
  // only if the record has some and their array could not be made.
  if (!iv || !names || (rec->descriptions && !desc)) {
    free(iv);
    free(ownedNames);
    free(ownedDesc);
    return noMemory();
  }
  for (long i = 0; i < n; i++) {
    const InitialValueEntry& e = rec->entries[i];
    // Same column order as the reader uses, with column c beginning at index c * n, counted from
    // 0.
    iv[i] = columnFromKind(e);
    iv[i + n] = e.value;
    iv[i + 2 * n] = e.min;
    iv[i + 3 * n] = e.max;
    iv[i + 4 * n] = e.category;
    iv[i + 5 * n] = e.dataType;
  }
  SettingsMatrices sm;
  AmatMatrix mnames, mvalues, mdesc;
  setMatrix(mnames, "initialName", charMatrix, n, 0, names);
  setMatrix(mvalues, "initialValue", doubleMatrix, n, 6, iv);
  setMatrix(mdesc, "initialDescription", charMatrix, n, 0, desc);
  AmatWriteItem items[6];
  settingsMatrices(rec, true, sm, items);
  items[3] = {&mnames, 0, nullptr, dsinHeadInitialNames};
  // The names are given a second time as row comments, so each row of numbers can be recognised in
  // the file.
  items[4] = {&mvalues, 4, names, nullptr};
  items[5] = {&mdesc, 0, nullptr, dsinInitialExplanation};
  // The descriptions come last, so leaving them out takes no more than a smaller count.
  int rc = amatWriteAll(path, binary ? amatBinaryFormat : amatTextFormat, "Avantrel", "1.4",
                        description, items, desc ? 6 : 5);
  free(iv);
  free(ownedNames);
  free(ownedDesc);
  return rc ? 1 : 0;
}

int dsinWriteV11(const char* path, int binary, const SimInputRecord* rec, const char* description,
                 const double* stateScales) {
  (void)stateScales;  // accepted for the caller's convenience, not written
  // Parameters and states are selected by category: the entries of a model
  // interleave parameters, states, derivatives and other signals.
  long n = rec->entries ? rec->ni : 0;
  // Counted from the entries themselves, because the record's np and nx say nothing about where
  // those rows lie.
  long np = 0, nx = 0;
  for (long i = 0; i < n; i++) {
    if (rec->entries[i].category == ivParameter) np++;
    if (rec->entries[i].category == ivState) nx++;
  }
  // The number of states comes from the count above, so it agrees with the rows of x0; the three
  // parameter groups are taken over from the record.
  int32_t dim[4] = {rec->ndp, rec->nip, rec->nlp, static_cast<int32_t>(nx)};
  // One block serves parameters and then states. With np = 3 and nx = 2, parameters use 0 to 2 and
  // states 3 and 4; the extra element avoids a request for size zero.
  double* pv = static_cast<double*>(malloc(static_cast<size_t>(np + nx + 1) * sizeof(double)));
  const char** pn =
      static_cast<const char**>(calloc(static_cast<size_t>(np + nx + 1), sizeof(char*)));
  if (!pv || !pn) {
    free(pv);
    free(pn);
    return noMemory();
  }
  double* xv = pv + np;
  const char** xn = pn + np;
  long ip = 0, ix = 0;
  // Two running indices pack each group without gaps while keeping the table order. Entries of
  // other categories have no place in this format and are skipped.
  for (long i = 0; i < n; i++) {
    const InitialValueEntry& e = rec->entries[i];
    // The text is borrowed from the record, so only the pointer array is freed later.
    const char* nm = rec->names && rec->names[i] ? rec->names[i] : "";
    if (e.category == ivParameter) {
      pv[ip] = e.value;
      pn[ip++] = nm;
    } else if (e.category == ivState) {
      xv[ix] = e.value;
      xn[ix++] = nm;
    }
  }
  SettingsMatrices sm;
  AmatMatrix mdim, mpn, mpv, mxn, mxv;
  setMatrix(mdim, "dim", integerMatrix, 4, 1, dim);
  setMatrix(mpn, "param_names", charMatrix, np, 0, pn);
  setMatrix(mpv, "param", doubleMatrix, np, 1, pv);
  setMatrix(mxn, "x_names", charMatrix, nx, 0, xn);
  setMatrix(mxv, "x0", doubleMatrix, nx, 1, xv);
  AmatWriteItem items[8];
  // Without the two newer rows, which a reader of version 1.1 would refuse because of the row
  // count.
  settingsMatrices(rec, false, sm, items);
  items[3] = {&mdim, 0, dsinDimComments, dsinHeadDimension};
  items[4] = {&mpn, 0, nullptr, dsinHeadParamNames};
  items[5] = {&mpv, 4, pn, dsinHeadParamValues};
  items[6] = {&mxn, 0, nullptr, dsinHeadStateNames};
  items[7] = {&mxv, 4, xn, dsinHeadStateValues};
  int rc = amatWriteAll(path, binary ? amatBinaryFormat : amatTextFormat, "Avantrel", "1.1",
                        description, items, 8);
  // xv and xn lie inside these two blocks and must not be freed separately.
  free(pv);
  free(pn);
  return rc ? 1 : 0;
}
