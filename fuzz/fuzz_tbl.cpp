// Interpolation tables read from any bytes as a table file, and user tables
// looked up by any name. The first byte chooses the table kind (1D or 2D,
// linear or spline); table errors are model errors, caught here as the model
// entry catches them.
#include <string>

#include "equations/tbl.h"
#include "files/amat.h"
#include "fuzz/fuzz_input.h"
#include "model/mdlentry.h"

namespace {

struct Call {
  double nipo, type;
  const char* file;
  std::string name;
};

void registerAndEvaluate(void* c) {
  Call* call = static_cast<Call*>(c);
  double id =
      korTableInit(call->nipo, call->type, call->name.c_str(), call->file, nullptr, 0, 0, 0);
  if (call->nipo == 2)
    tblValue2D(id, 0.5, 1.5);
  else
    tblValue1D(id, 2, 0.5);
}

void lookUpUserTable(void* c) {
  Call* call = static_cast<Call*>(c);
  int dims[2] = {0, 0}, colWise = 0;
  const double* d = nullptr;
  usertab(call->name.c_str(), 1, dims, &colWise, &d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool quiet = false;
  if (!quiet) {
    quiet = true;
    mdlStateReset();
  }
  modelState.debugFlags = 0x400;  // model errors are expected; do not print them
  const char* path = fuzzWriteInput(data + 1, size - 1, ".mat");
  if (!path) return 0;
  Call call{static_cast<double>(1 + data[0] % 2), static_cast<double>((data[0] / 2) % 2), path,
            "tab1"};
  amatReset();
  mdlProtectedCall(registerAndEvaluate, &call);
  modelState.modelStatus = 0;
  call.name.assign(reinterpret_cast<const char*>(data + 1), size - 1 < 64 ? size - 1 : 64);
  mdlProtectedCall(lookUpUserTable, &call);
  modelState.modelStatus = 0;
  tblFreeAll();
  return 0;
}
