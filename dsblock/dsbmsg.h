// Private message helper of the DSblock utilities: numbered messages through
// the DSblock utility catalogue.
#ifndef VANTREL_DSBLOCK_DSBMSG_H
#define VANTREL_DSBLOCK_DSBMSG_H

#include <cstdint>

// Numbered DSblock utility message 1001..1053 at the level: reals and ints
// are consumed by its "%e" and "%d", texts are consecutive fields of
// textLen characters for its "%s".
void dsbErru(int level, int number, const double* reals, const int32_t* ints, const char* texts,
             int textLen);

#endif
