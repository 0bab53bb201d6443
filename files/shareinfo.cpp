// Share-info file ("UdsShare") and the refusing realtime stubs.
#include "files/shareinfo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "driver/msg.h"
#include "files/amat.h"

namespace {

// Moves a ShareInfoRecord to and from its text file through the amat matrix layer. Writing wraps
// the record's fields and arrays in four matrices; reading fills four matrices of the same names,
// checks the parameter rows against the counts in dim, and only then hands the arrays to the
// record. The sum ndp + nip + nlp sizes both param_names and param in every step, including the
// release. The rt functions at the end keep no state and touch no record.
const char* const kClass = "UdsShare";
const char* const kVersion = "1.0";

const char* const kDimComments[5] = {
    "                        # ndp      number of double  parameters",
    "                        # nip      number of integer parameters",
    "                        # nlp      number of logical parameters",
    "                        # nres     number of result  variables",
    "                        # memkey   key of shared memory",
};

// A matrix record over storage the caller keeps (amatSet takes name and
// data as they are; nothing here is freed through it).
AmatMatrix borrowed(const char* name, int32_t nrow, int32_t ncol, AmatMatrixType type, void* data) {
  AmatMatrix m;
  amatInit(&m);
  amatSet(const_cast<char*>(name), nrow, ncol, type, data, &m);
  return m;
}

int32_t parameterCount(const ShareInfoRecord& r) { return r.ndp + r.nip + r.nlp; }

}  // namespace

void shareInfoClear(ShareInfoRecord* rec) {
  // Overwrites the pointers without releasing what they refer to, so a record that owns arrays has
  // to go through shareInfoFree instead.
  if (rec) *rec = ShareInfoRecord{0, 0, 0, 0, 0, nullptr, nullptr, nullptr};
}

ShareInfoRecord* shareInfoNew() {
  ShareInfoRecord* rec = static_cast<ShareInfoRecord*>(std::calloc(1, sizeof(ShareInfoRecord)));
  if (!rec) {
    msgPrintf(2, "Not possible to allocate enough storage for UdsShare object:\n%s\n",
              std::strerror(errno));
    return nullptr;
  }
  shareInfoClear(rec);
  return rec;
}

void shareInfoFree(ShareInfoRecord* rec) {
  if (!rec) return;
  // The counts are the only note of how many texts each array holds, so they must be unchanged
  // since the read, and the clear has to come last. With ndp = 3, nip = 1 and nlp = 2, six
  // parameter names are released.
  amatTextFree(rec->param_names, parameterCount(*rec));
  amatTextFree(rec->res_names, rec->nres);
  std::free(rec->param);
  shareInfoClear(rec);
}

int shareInfoWrite(const char* name, ShareInfoRecord rec, const char* description) {
  const int32_t np = parameterCount(rec);
  // The position in dim is the file format: shareInfoRead takes the counts back by the same
  // indices.
  int32_t dim[5] = {rec.ndp, rec.nip, rec.nlp, rec.nres, rec.memkey};
  AmatMatrix mdim = borrowed("dim", 5, 1, integerMatrix, dim);
  AmatMatrix mnames = borrowed("param_names", np, 0, charMatrix, rec.param_names);
  AmatMatrix mparam = borrowed("param", np, 1, doubleMatrix, rec.param);
  AmatMatrix mres = borrowed("res_names", rec.nres, 0, charMatrix, rec.res_names);
  // The third member passes texts that run parallel to the rows: five for dim, np for param, which
  // puts each parameter's name beside its value.
  AmatWriteItem items[4] = {
      {&mdim, 0, kDimComments, "\n#    Dimensions of vectors"},
      {&mnames, 0, nullptr, "\n#    Names of model parameters"},
      {&mparam, 7, rec.param_names, "\n#    dp/ip/lp  actual values of model parameters"},
      {&mres, 0, nullptr, "\n#    Names of result variables"},
  };
  if (amatWriteAll(name, amatTextFormat, kClass, kVersion, description, items, 4) != 0) {
    msgPrint(2, lastErrorMessage);
    return 1;
  }
  return 0;
}

int shareInfoRead(const char* name, ShareInfoRecord* rec) {
  // Clearing first leaves an empty record on every failure path, but a record that still owns
  // arrays would lose them here.
  shareInfoClear(rec);
  int32_t dim[5] = {0, 0, 0, 0, 0};
  AmatReadItem items[4];
  std::memset(items, 0, sizeof items);
  const char* names[4] = {"dim", "param_names", "param", "res_names"};
  const AmatMatrixType types[4] = {integerMatrix, charMatrix, doubleMatrix, charMatrix};
  for (int k = 0; k < 4; ++k) {
    items[k].matrix.name = const_cast<char*>(names[k]);
    items[k].matrix.type = types[k];
    items[k].required = 1;
  }
  // dim brings its own storage and its fixed 5 x 1 shape. The other items start with null data,
  // and their arrays pass to the record on success.
  items[0].matrix.nrow = 5;
  items[0].matrix.ncol = 1;
  items[0].matrix.data = dim;
  items[2].matrix.ncol = 1;
  int failed = amatReadAllFile(name, kClass, kVersion, items, 4) != 0;
  // The sum of counts from the file may not fit 32 bits.
  const int64_t np = static_cast<int64_t>(dim[0]) + dim[1] + dim[2];
  for (int k = 1; k <= 2 && !failed; ++k) {
    if (items[k].matrix.nrow != np) {
      amatSetMessage(
          "Length of array \"%s\" (= %ld) on file \"%s\"\ndoes not correspond to the required "
          "dimension = %ld\n",
          names[k], static_cast<long>(items[k].matrix.nrow), name, static_cast<long>(np));
      failed = 1;
    }
  }
  if (failed) {
    // Starts at 1 because the data of item 0 is the local array dim, which must not reach
    // amatFree.
    for (int k = 1; k < 4; ++k) {
      items[k].matrix.name = nullptr;  // the names are literals
      amatFree(&items[k].matrix);
    }
    msgPrint(2, lastErrorMessage);
    return 1;
  }
  rec->ndp = dim[0];
  rec->nip = dim[1];
  rec->nlp = dim[2];
  rec->memkey = dim[4];
  // Taken from the rows actually read, not from dim[3], so that shareInfoFree releases as many
  // texts as res_names holds.
  rec->nres = items[3].matrix.nrow;
  rec->param_names = static_cast<char**>(items[1].matrix.data);
  rec->param = static_cast<double*>(items[2].matrix.data);
  rec->res_names = static_cast<char**>(items[3].matrix.data);
  return 0;
}

int rtStart(const ShareInfoRecord*, int, int, double, double, const void*, const double*) {
  msgPrint(2,
           "The realtime-part of vantrel is not available for the machine\n"
           "where vantrel is running (i.e., grid=5 is not possible).\n");
  return 1;
}

int rtExchange(double*, void*) { return 1; }
int rtExchangeParams(double*, double*, void*) { return 1; }
void rtStop() {}
int rtIsRunning() { return 0; }
int rtWaitForPeer(void*) { return 1; }
int rtSendRow(const double*, void*) { return 1; }
int rtReceiveParams(double*, void*) { return 1; }
int rtSetClock(double) { return 1; }
