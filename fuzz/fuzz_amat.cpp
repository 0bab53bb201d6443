// The matrix reader on any bytes, as text or binary file: the first matrix
// alone, every matrix in turn, and the whole file by name as the input-file
// reader asks for it.
#include <cstring>

#include "files/amat.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzzWriteInput(data, size, ".mat");
  if (!path) return 0;
  AmatMatrix m;
  amatInit(&m);
  amatReadFirst(path, &m);
  amatFree(&m);

  AmatReadFile f;
  if (amatGetOpen(path, "NoClass", nullptr, &f) == 0) {
    for (int k = 0; k < 64; k++) {
      AmatMatrix next;
      amatInit(&next);
      int rc = amatGetNext(&f, &next);
      amatFree(&next);
      if (rc >= 3) break;
    }
    amatGetClose(&f);
  }

  AmatReadItem items[3];
  memset(items, 0, sizeof items);
  const char* names[3] = {"experiment", "method", "initialName"};
  for (int k = 0; k < 3; k++) {
    amatInit(&items[k].matrix);
    items[k].matrix.name = strdup(names[k]);
    items[k].matrix.type = k == 2 ? charMatrix : voidMatrix;
  }
  amatReadAllFile(path, "Avantrel", nullptr, items, 3);
  for (AmatReadItem& it : items) amatFree(&it.matrix);
  return 0;
}
