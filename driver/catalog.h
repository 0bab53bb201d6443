// Numbered message catalogues. A message is a template with "%d" (next
// integer, printed as a decimal number), "%e" (next real, "%e") and "%s"
// (next text) filled from the caller's lists and printed through msgPrint.
// Classic by-reference style: every number, level and value is passed by
// address; texts are fixed-length blank-padded fields with their length.
// Catalogue numbers are 1-based; entry 0 ("No error text available (wrong
// error number %d).\n") answers every number outside a catalogue.
#ifndef VANTREL_DRIVER_CATALOG_H
#define VANTREL_DRIVER_CATALOG_H

// Catalogue identifiers for msgCatalogueText.
enum MsgCatalogue {
  catalogueRpderr = 1,
  catalogueDserrs = 2,
  catalogueDserru = 3,
  catalogueDserrr = 4
};

// The stored template of NUMBER in CATALOGUE (dserru_ numbers 1001..1053),
// or entry 0 when NUMBER is outside. Never null.
const char* msgCatalogueText(int catalogue, int number);

// rpderr_: integrator message NUMBER (1..50); 34, 36 and 50 are warnings,
// every other number an error. REALS/INTS may be null when the template
// takes none. Returns 1 (an integrator returns it as its error return).
int rpderr_(const int* number, const double* reals, const int* ints);
// dserrs_: simulation and experiment message NUMBER (1..79) at *LEVEL
// (0 text, 1 warning, 2 error). TEXT: consecutive fields of *TEXTLEN
// characters (0: NUL-separated texts). Returns 0.
int dserrs_(const int* level, const int* number, const double* reals, const int* ints,
            const char* text, const int* textLen);
// dserru_: DSblock utility message NUMBER (1001..1053) at *LEVEL. Returns 0.
int dserru_(const int* level, const int* number, const double* reals, const int* ints,
            const char* text, const int* textLen);
// dserrr_: storage and text-line message NUMBER (1..7) at *LEVEL. Returns 0.
int dserrr_(const int* level, const int* number, const double* reals, const int* ints,
            const char* text, const int* textLen);

// msgExpandText: fills TEMPLATE into OUT (at most outSize-1 characters, always
// terminated). Returns the length written.
int msgExpandText(const char* templ, const double* reals, const int* ints, const char* text,
                  int textLen, char* out, int outSize);
// msgExpand: expands TEMPLATE (2000-character buffer) and prints it at *LEVEL.
// CATALOGUE names the caller's catalogue and is not used.
void msgExpand(const int* level, const char* catalogue, const char* templ, const double* reals,
               const int* ints, const char* text, const int* textLen);

// Forwarders: the caller's level plus one is printed (0 warning, 1 error,
// -1 text). INLINETEXT is a short form for the reader of the call and is
// never printed. Return 0.
int msgDserrs(const int* number, const char* inlineText, const int* level, const int* ints,
              const double* reals, const char* text, const int* textLen);
int msgDserrsNumber(const int* number, const char* inlineText, const int* level);
int msgDserru(const int* number, const char* inlineText, const int* level, const int* ints,
              const double* reals, const char* text, const int* textLen);
int msgDserruNumber(const int* number, const char* inlineText, const int* level);

// Storage errors, all at level 2 through dserrr_. Return 0.
// msgStorageError: message 1 with *CODE and the routine NAME (NAMELEN chars).
int msgStorageError(const int* code, const char* name, int nameLen);
// msgCharStorageError: message 2 when TEXT is "NOT" (blank-padded), else 3.
int msgCharStorageError(const char* text, int textLen);
// msgNumStorageError: message 4 when TEXT is "***** ILLEGAL", else 5.
int msgNumStorageError(const char* text, int textLen);

// The optimizer's error-code word: the number of the last optimizer failure.
extern int optimizerErrorCode;
// RPERRT: puts "\nRPERRT ERROR code: text\n" (TEXT exactly *WIDTH characters,
// padded or cut) into lastErrorMessage, stores *CODE into optimizerErrorCode;
// prints nothing. Returns 1.
int RPERRT(const int* code, const char* text, const int* width);

// msgIntToField: *VALUE as a decimal number at the start of FIELD (LENGTH
// characters), the rest blank; "*" filled when it does not fit. No terminator.
int msgIntToField(const int* value, char* field, int length);
// msgRealToField: *VALUE in an exponent format *WIDTH wide with *DIGITS
// digits at the start of FIELD, the rest blank; "*" filled when it does not
// fit. Returns 0.
int msgRealToField(const double* value, const int* width, const int* digits, char* field,
                   int length);

#endif
