// The matrix-file functions of model code on any bytes: the list of the
// file's matrices, then each listed matrix by name through the size, Real
// and Integer readers. Failures are model errors, caught here as the model
// entry catches them; the array memory goes back to its start after each
// input. (The String reader keeps its texts for the whole process, so
// thousands of inputs would only grow it; it is left out.)
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "model/mdlentry.h"
#include "modelica/matfile.h"
#include "source/matrixop/arrays.h"

namespace {

struct Call {
  const char* path;
  std::vector<std::string> names;
};

void listMatrices(void* c) {
  Call* call = static_cast<Call*>(c);
  StringArray list = matListMatrices(call->path);
  int rows = list.ndims >= 1 ? list.dims[0] : 0;
  for (int i = 0; i < rows && i < 16; i++) call->names.push_back(list.data[2 * i]);
}

void readByName(void* c) {
  Call* call = static_cast<Call*>(c);
  const char* name = call->names.back().c_str();
  IntegerArray size = matReadMatrixSize(call->path, name);
  if (size.data[0] > 0 && size.data[1] > 0 && size.data[0] <= 64 && size.data[1] <= 64)
    matReadRealMatrix(call->path, name, size.data[0], size.data[1]);
  matReadRealArray(call->path, name, 2);
  matReadIntegerArray(call->path, name, 2);
  matReadRealScalar(call->path, name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    ready = true;
    mdlStateReset();
  }
  modelState.debugFlags = 0x400;  // model errors are expected; do not print them
  Call call{fuzzWriteInput(data, size, ".mat"), {}};
  if (!call.path) return 0;
  mdlProtectedCall(listMatrices, &call);
  modelState.modelStatus = 0;
  while (!call.names.empty()) {
    mdlProtectedCall(readByName, &call);
    modelState.modelStatus = 0;
    call.names.pop_back();
  }
  arrResetTemporaryMemory();
  return 0;
}
