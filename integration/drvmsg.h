// Private to the driver start-up and settings check: the few message
// services they use, in one place.
#ifndef VANTREL_INTEGRATION_DRVMSG_H
#define VANTREL_INTEGRATION_DRVMSG_H

// Simulation-catalogue message NUMBER at LEVEL (1 warning, 2 error) with its
// real and integer values and an optional fixed-length text field.
void drvReport(int level, int number, const double* reals, const int* ints,
               const char* text = nullptr, int textLength = 0);
// A message text of its own (with its line ends) at error level.
void drvError(const char* text);
// A plain text line after BLANKS blank lines (trailing blanks dropped).
void drvNote(int blanks, const char* text);
// Completes the abbreviation NAME (nameLength characters) against the table
// of method names; MODE > 0 takes the match, MODE < 0 steps to the next
// entry. Returns the 1-based index of the method put into NAME, or 0 when no
// unique match exists (NAME unchanged).
int drvCompleteMethodName(char* name, int nameLength, int mode);

#endif
