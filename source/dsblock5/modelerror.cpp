// Model-side diagnostics printing and the model error report.
#include "source/dsblock5/modelerror.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/msg.h"
#include "model/mdlentry.h"

namespace {

// Appends TEXT to the NUL-terminated LINE of capacity CAP; returns false
// (and appends nothing) when it does not fit completely.
bool appendText(char* line, size_t cap, size_t* len, const char* text) {
  const size_t n = std::strlen(text);
  if (*len + n + 1 > cap) return false;
  std::memcpy(line + *len, text, n + 1);
  *len += n;
  return true;
}

}  // namespace

void msgRealValue(const char* text, double value) {
  char line[200];
  std::snprintf(line, sizeof line, "%.160s %.16G", text ? text : "", value);
  msgLine(line);
}

int msgRealValueZero(const char* text, double value) {
  msgRealValue(text, value);
  return 0;
}

void msgIntegerValue(const char* text, long value) {
  char line[200];
  std::snprintf(line, sizeof line, "%.160s %li", text ? text : "", value);
  msgLine(line);
}

void msgMatrixElement(const char* name, long row, long column, double value) {
  char line[300];
  std::snprintf(line, sizeof line, "  %.160s[%li, %li] = %G", name ? name : "", row, column, value);
  msgLine(line);
}

void msgRealVector(const char* name, const double* values, int count) {
  // The whole line must fit into what msgLine passes on (998 characters)
  // and into the 2000-character buffer; values that do not fit are left out.
  const size_t cap = 999;
  char line[2000];
  std::snprintf(line, cap, "%.160s = {", name ? name : "");
  size_t len = std::strlen(line);
  const char* const tail = ", ...}";
  for (int k = 0; k < count; ++k) {
    char item[100];
    std::snprintf(item, sizeof item, "%s%G", k > 0 ? ", " : "", values[k]);
    // Keep room for the tail so the line can always be closed.
    if (len + std::strlen(item) + std::strlen(tail) + 1 > cap) {
      appendText(line, cap, &len, tail);
      msgLine(line);
      return;
    }
    appendText(line, cap, &len, item);
  }
  appendText(line, cap, &len, "}");
  msgLine(line);
}

void msgRealMatrix(const char* name, const double* data, int rows, int columns, int ld) {
  char line[300];
  std::snprintf(line, sizeof line, "%.160s = {", name ? name : "");
  msgLine(line);
  msgLine("");
  for (int i = 1; i <= rows; ++i) {
    size_t len = 0;
    line[0] = '\0';
    appendText(line, sizeof line, &len, "{");
    for (int j = 1; j <= columns; ++j) {
      if (j > 1) appendText(line, sizeof line, &len, ", ");
      if (len > 200) {
        msgLine(line);
        len = 0;
        line[0] = '\0';
      }
      char item[64];
      std::snprintf(item, sizeof item, "%G",
                    data[(i - 1) + static_cast<long>(j - 1) * static_cast<long>(ld)]);
      appendText(line, sizeof line, &len, item);
    }
    appendText(line, sizeof line, &len, "}");
    if (i < rows) appendText(line, sizeof line, &len, ", ");
    msgLine(line);
  }
  msgLine("");
  msgLine("};");
}

void mdlScatterColumns(double* matrix, int ld, int /*unused*/, const int* rowIndex,
                       const double* values, int count) {
  for (int j = 1; j <= count; ++j) {
    matrix[(rowIndex[j - 1] - 1) + static_cast<long>(j - 1) * static_cast<long>(ld)] =
        values[j - 1];
  }
}

void msgModelError(const char* text) {
  ModelState& ms = modelState;
  if ((ms.debugFlags & 0x400) == 0) {
    msgRealValue("The following error was detected at time:", ms.modelTime);
    msgLine(text ? text : "");
    if (ms.callStack != nullptr) {
      msgLine("The stack of functions is:");
      for (CallStackRecord* r = ms.callStack; r != nullptr; r = r->next) {
        msgLine(r->name ? r->name : "");
      }
    }
  }
  // The records live in the frames being abandoned: never keep them.
  ms.callStack = nullptr;
  ms.modelStatus = mdlStatusError;
  if (ms.trapDepth <= 0) {
    char line[1000];
    std::snprintf(line, sizeof line, "Model error outside a model evaluation:\n%.900s",
                  text ? text : "");
    msgPrint(2, line);
    msgFlush(0);
    std::exit(2);
  }
  throw ModelErrorSignal{};
}
