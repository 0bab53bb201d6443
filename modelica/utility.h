// Services for external C functions called by model code, and the adapters
// that hand arrays to external functions and take their results back.
//
// External code reports an error that ends the model evaluation
// (utilError, utilFormatError: never return), prints messages, and takes
// result strings from the string pool (they live until the end of the
// model evaluation). The same six services are offered under the standard
// C names in modelica/ModelicaUtilities.h.
//
// Formatted texts are built in a buffer of 4000 characters: longer results
// are cut to 3999 characters.
#ifndef VANTREL_MODELICA_UTILITY_H
#define VANTREL_MODELICA_UTILITY_H

#include <cstdarg>

#include "source/matrixop/arrays.h"

enum { utilFormatBufferSize = 4000 };

// msgModelError(text): ends the model evaluation.
[[noreturn]] void utilError(const char* text);
[[noreturn]] void utilFormatError(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void utilVFormatError(const char* format, va_list args);
// msgText(text): level 0, as given, no newline added.
void utilMessage(const char* text);
void utilFormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void utilVFormatMessage(const char* format, va_list args);
// Room for len characters and the NUL from the string pool, the first
// character NUL; a full pool ends the evaluation ("Room to allocate string").
char* utilAllocateString(int len);
// As utilAllocateString, but null when the text does not fit.
char* utilAllocateStringOrNull(int len);

// Array adapters.
// Copies the elements of a, in storage order, to dest.
void RealCopyOut(double* dest, RealArray a);
// A descriptor over the caller's storage with the listed sizes (ints d1..dn,
// copied to Sizebuffer); nothing is copied.
RealArray RealWrap(double* data, int ndims, ...);
IntegerArray IntegerWrap(int* data, int ndims, ...);
// A new array of the listed sizes; each element is the double at the same
// position truncated toward zero (NaN gives 0; values beyond the int range
// give its nearest end).
IntegerArray IntegerFromDoubles(const double* data, int ndims, ...);

#endif
