// The template tables of the numbered message catalogues (private to the
// driver; other folders print through driver/catalog.h).
#ifndef VANTREL_DRIVER_CATALOGTEXTS_H
#define VANTREL_DRIVER_CATALOGTEXTS_H

extern const char* const rpderrTexts[51];  // 0..50
extern const char* const dserrsTexts[80];  // 0..79
extern const char* const dserruTexts[54];  // 0..53 = numbers 1000+n
extern const char* const dserrrTexts[8];   // 0..7

#endif
