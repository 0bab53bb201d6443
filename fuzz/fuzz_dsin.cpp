// The input-file reader on any bytes: into a new record, and over a record
// that already holds a model's initial-value table (names matched, values
// replaced), as the driver reads "dsin.txt".
#include "files/dsin.h"
#include "fuzz/fuzz_input.h"

namespace {

SimInputRecord* modelRecord() {
  SimInputRecord* rec = dsinNew();
  if (!rec) return nullptr;
  // Names of the test fixture's input file, so its seeds match entries.
  char* names[] = {const_cast<char*>("p1"), const_cast<char*>("x1"), const_cast<char*>("der(x1)"),
                   const_cast<char*>("y1"), const_cast<char*>("w1")};
  InitialValueEntry e[5] = {};
  const int categories[5] = {ivParameter, ivState, ivStateDerivative, ivOutput, ivAuxiliary};
  for (int k = 0; k < 5; k++) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzzWriteInput(data, size, ".txt");
  if (!path) return 0;
  dsinDelete(avantrelRead(path, nullptr));
  if (SimInputRecord* rec = modelRecord()) {
    avantrelRead(path, rec);
    dsinDelete(rec);
  }
  return 0;
}
