// The libf2c routines used by the classic-style code. f2c.h itself is kept out
// of C++ units: it defines min, max and abs macros that break the C++ headers.
// libf2c's integer and ftnlen are 32-bit.
#ifndef VANTREL_DRIVER_F2CRT_H
#define VANTREL_DRIVER_F2CRT_H

extern "C" {
int s_cmp(const char* a, const char* b, int la, int lb);
void s_copy(char* a, const char* b, int la, int lb);
void s_cat(char* lp, char** rpp, int* rnp, int* np, int ll);
int i_len(const char* s, int n);
int i_indx(const char* a, const char* b, int la, int lb);
double d_sign(const double* a, const double* b);
int i_sign(const int* a, const int* b);
double pow_di(const double* ap, const int* bp);
double pow_dd(const double* ap, const double* bp);
int pow_ii(const int* ap, const int* bp);
double d_lg10(const double* x);
int i_dnnt(const double* x);
int i_nint(const float* x);
}

#endif
