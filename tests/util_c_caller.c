/* An external function written in C, as a model library brings them: it
   uses the utility functions under their standard names. */
#include <string.h>

#include "modelica/ModelicaUtilities.h"

/* A pool copy of TEXT; prints how many characters it copied. */
const char* externalCopy(const char* text) {
  size_t n = strlen(text);
  char* s = ModelicaAllocateString(n);
  memcpy(s, text, n + 1);
  ModelicaFormatMessage("copied %d characters\n", (int)n);
  return s;
}

/* Fails with a formatted error; never returns. */
void externalFail(int code) { ModelicaFormatError("external failure %d", code); }
