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

// Resets of the sources' process-wide records (dsbReset).
void dsbSettingsResetAll();
void dsbParametersResetAll();
void dsbSignalsResetAll();

#endif
