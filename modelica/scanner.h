// String scanners, the smooth transition and the visualization codes of the
// Modelica libraries' model code.
//
// Scanners read a number, a quoted string or an identifier from a text at
// a 1-based character index after skipping white space, and give the index
// where the next token starts. An invalid token gives the neutral result
// (0, 0.0 or an empty text) with nextIndex = startIndex; a start index
// outside 1 .. length + 1 is a model error. Character classes are those of
// the C locale on the byte taken as unsigned (bytes above 127 are none).
// Text results come from the string pool.
#ifndef VANTREL_MODELICA_SCANNER_H
#define VANTREL_MODELICA_SCANNER_H

// First index >= i whose character is not white space (the index of the
// terminating NUL at the end).
int scanSkipWhiteSpace(const char* text, int i);
// Number of consecutive digits 0-9 from index i.
int scanCountDigits(const char* text, int i);
// An optionally signed integer (unsigned 1: no sign allowed) not followed by
// '.', 'e' or 'E', within the int range.
void scanInteger(const char* text, int startIndex, int isUnsigned, int* nextIndex, int* value);
// digits [. digits] [e|E [sign] digits], optionally signed.
void scanReal(const char* text, int startIndex, int isUnsigned, int* nextIndex, double* value);
// "..." with at least one character; \" does not close it; the characters
// between the quotes, escapes kept as written.
void scanString(const char* text, int startIndex, int* nextIndex, char** string);
// A letter, then letters, digits and '_'.
void scanIdentifier(const char* text, int startIndex, int* nextIndex, char** identifier);

// The calling wrappers of generated code.
struct ExtScanIntegerResult {
  int nextIndex;
  int value;
};
struct ExtScanRealResult {
  int nextIndex;
  double value;
};
struct ExtScanTextResult {
  int nextIndex;
  char* text;
};
ExtScanIntegerResult extScanIntegerCall(const char* text, int startIndex, int isUnsigned);
ExtScanRealResult extScanRealCall(const char* text, int startIndex, int isUnsigned);
ExtScanTextResult extScanStringCall(const char* text, int startIndex);
ExtScanTextResult extScanIdentifierCall(const char* text, int startIndex);

// 0 for x <= -|dx|, 1 for x >= |dx|, in between
// (tanh(tan((x/dx) * pi/2)) + 1) / 2, smooth in x.
double smoothStep(double x, double dx);
// The time derivative of smoothStep(x, dx) for the derivatives xDer, dxDer.
double smoothStepDerivative(double x, double dx, double xDer, double dxDer);
// The time derivative of y pos + (1 - y) neg with y = smoothStep(x, dx);
// the derivative of a side with no weight is left out.
double smoothBlendDerivative(double pos, double neg, double x, double dx, double posDer,
                             double negDer, double xDer, double dxDer);

// The Real code of a shape name: "box" 101 .. "spring" 111, "tire"/"tyre"
// 112, any other text 200 + the integer at its start (0 when none).
double visShapeCode(const char* shape);
// R * 100000 + G * 1000 + B * 10 + S with R, G, B := trunc(100 c - 0.5) in
// 0..99 and S := trunc(10 specular - 0.5) in 0..9.
double visMaterialCode(double r, double g, double b, double specular);

#endif
