// String memory of model code and the String() conversions of Real,
// Integer and Boolean values.
//
// Texts are taken from one static character pool by bump allocation; they
// are NUL-terminated, owned by nobody and stay valid until the next
// arrResetTemporaryMemory (end of each model evaluation). A full pool and a
// refused conversion are model errors (assertion report, never returns).
#ifndef VANTREL_MODELICA_STRINGS_H
#define VANTREL_MODELICA_STRINGS_H

enum { strPoolSize = 10000 };
extern char simplestring[strPoolSize];
extern char* stringmark;

// Room for len characters and the NUL ("Room to allocate string" when
// stringmark + len + 1 does not lie strictly before the pool's end, or
// len < 0).
char* strAllocate(int len);
// The text, or a static empty text when it is null.
const char* strOrEmpty(const char* text);
// a followed by b in a new pool text.
char* strConcat(const char* a, const char* b);
// stringmark := start of the pool (called by arrResetTemporaryMemory).
void strResetPool();

// Conversions (minimum length and precision < 40; a negative minimum
// length means left justification with its magnitude).
char* RealToStringWidth(double x, int minLength, int precision);   // "%*.*g"
char* IntegerToStringWidth(long i, int minLength, int precision);  // "%*.*ld"
char* RealToString(double x, int leftJustified, int minLength, int digits);
char* RealToStringDefault(double x, int leftJustified, int minLength);  // 6 digits
char* IntegerToString(long i, int leftJustified, int minLength);
char* BooleanToString(int b, int leftJustified, int minLength);
// FORMAT without the leading '%': one conversion of a floating-point value
// (flags, width, precision, one of e E f g G); anything else is refused.
char* RealToStringFormat(double x, const char* format);

#endif
