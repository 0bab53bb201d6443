// Private message helpers of the DSblock utilities and the run-time variable
// table: formatted texts through the message output, numbered messages
// through the DSblock utility catalogue.
#ifndef VANTREL_DSBLOCK_DSBMSG_H
#define VANTREL_DSBLOCK_DSBMSG_H

#include <cstdint>

// Formats (size-limited) and prints at level 0 text, 1 warning, 2 error.
void dsbPrintf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Numbered DSblock utility message 1001..1053 at the level: reals and ints
// are consumed by its "%e" and "%d", texts are consecutive fields of
// textLen characters for its "%s".
void dsbErru(int level, int number, const double* reals, const int32_t* ints,
             const char* texts, int textLen);

#endif
