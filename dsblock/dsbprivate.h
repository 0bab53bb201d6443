// Private helpers shared by the DSblock utility sources.
#ifndef VANTREL_DSBLOCK_DSBPRIVATE_H
#define VANTREL_DSBLOCK_DSBPRIVATE_H

#include <cstdint>
#include <string>

// Blank-padded assignment: copies SRC (srcLen characters, ending early at a
// NUL) into the field DST of dstLen characters, padding with blanks or
// cutting.
void dsbFillField(char* dst, int dstLen, const char* src, int srcLen);
// The significant text of a field: up to a NUL, trailing blanks dropped.
std::string dsbTrim(const char* text, int len);
// An 80-character blank-padded field holding TEXT (message arguments).
void dsbField80(char* field, const std::string& text);

// Checks the dimensions of a definition (NDIM 0 for a scalar). Returns 0 and
// the element count in *nelem; 1 when NDIM is outside 0..6; 2 when a
// dimension is below 1, with ints[0..1] := (its 1-based number, its value).
int dsbCheckDimensions(int32_t ndim, const int32_t* dims, int32_t* nelem, int32_t* ints);

// Resets of the sources' process-wide records (dsbReset).
void dsbSettingsResetAll();
void dsbParametersResetAll();
void dsbSignalsResetAll();

#endif
