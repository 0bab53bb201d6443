/* The utility functions for external C functions of a model, under their
   standard names and with C linkage. Errors end the model evaluation and
   do not return; strings live until the end of the model evaluation. */
#ifndef VANTREL_MODELICA_MODELICAUTILITIES_H
#define VANTREL_MODELICA_MODELICAUTILITIES_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void ModelicaMessage(const char* string);
void ModelicaFormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ModelicaVFormatMessage(const char* format, va_list args);
void ModelicaError(const char* string) __attribute__((noreturn));
void ModelicaFormatError(const char* format, ...) __attribute__((noreturn, format(printf, 1, 2)));
void ModelicaVFormatError(const char* format, va_list args) __attribute__((noreturn));
char* ModelicaAllocateString(size_t len);
char* ModelicaAllocateStringWithErrorReturn(size_t len);

#ifdef __cplusplus
}
#endif

#endif
