// Classic-style utility routines: text lines through the storage and
// text-line catalogue, wrapped texts, the error-control interface, fixed-
// length text helpers and keyword completion. All arguments by address;
// texts are fixed-length blank-padded fields with an explicit length;
// positions and list indices are 1-based. Most routines set an error word
// (0; the error word may be null) and return 0.
#ifndef VANTREL_DRIVER_CLASSIC_H
#define VANTREL_DRIVER_CLASSIC_H

// --- text lines (level 0) ---
// msgLines: *N blank lines, then TEXT (LEN characters, trailing blanks
// dropped) as one line; TEXT null prints only the blank lines.
int msgLines(const int* n, const char* text, int len, int* ierr = nullptr);
int msgPrintAfterBlank(const int* n, const char* text, int len, int* ierr = nullptr);
// msgPrintIfFlag: as msgPrintAfterBlank, only when *FLAG is 1.
int msgPrintIfFlag(const int* flag, const int* n, const char* text, int len, int* ierr = nullptr);
int msgPrintHeading(const int* n, const char* text, int len, int* ierr = nullptr);
int msgBlankLines(const int* n, int* ierr = nullptr);
int msgPrintText(const char* text, int len, int* ierr = nullptr);
// msgInputNote: "... All U signals are zero." when *NU > 0, else
// "... No signal U defined".
int msgInputNote(const int* nu, int* ierr = nullptr);
// msgPrintWrapped: TEXT (up to 255 characters) wrapped at 80 columns,
// continuation lines from column *INDENT (1..80; else unwrapped), the first
// line after *N blank lines and only when *FLAG is 1.
int msgPrintWrapped(const int* flag, const int* n, const char* text, int len, const int* indent,
                    int* ierr = nullptr);
int msgPrintWrapped3(const int* n, const char* text, int len, const int* indent,
                     int* ierr = nullptr);
// msgScreenSize: 25 lines, 80 columns.
int msgScreenSize(int* lines, int* columns);

// --- error-control interface ---
extern int lastErrorLevel;  // the last level set through this interface
int msgErrorClear();
// msgErrorTrace: records nothing; called with the routine NAME on error exits.
int msgErrorTrace(const char* name, int nameLen);
int msgErrorReport();
// msgErrorQuery: *LEVEL := lastErrorLevel when *MODE is 1, else 0; NAME
// (NAMELEN characters) := blanks. Returns 0.
int msgErrorQuery(const int* mode, int* level, char* name, int nameLen);
// msgErrorSetLevel: lastErrorLevel := *LEVEL; returns 1.
int msgErrorSetLevel(const int* level);
// msgErrorSignal: lastErrorLevel := *LEVEL; returns 1 (the caller stops).
int msgErrorSignal(const int* level, const char* text, int textLen);
void classicReset();  // lastErrorLevel := 0 (tests)

// --- fixed-length text helpers ---
// mstrBaseName: pointer just behind the last '/' or '\' of PATH, or PATH.
const char* mstrBaseName(const char* path);
// mstrLogicalMarker: *FLAG non-zero: "++++" (length min(FIELDLEN,4)); 0: " "
// (length 1); the field blank-padded.
int mstrLogicalMarker(const int* flag, char* field, int* length, int fieldLen);
// mstrTrimmedLength: length of TEXT without trailing blanks, at least 1.
int mstrTrimmedLength(const char* text, int* length, int textLen);
// mstrIntToText: *VALUE at the start of FIELD, blank-padded, *LENGTH the
// characters written; all "*" (length FIELDLEN) when it does not fit.
int mstrIntToText(const int* value, char* field, int* length, int fieldLen);
// mstrMatchKeyword: ABBREV against *COUNT entries of LIST (each ENTRYLEN
// characters). *RESULT: 1 not found, 2 ambiguous, 3 unique abbreviation,
// 4 exact; *INDEX the 1-based entry (0 for 1 and 2).
int mstrMatchKeyword(const char* abbrev, const char* list, const int* count, int* result,
                     int* index, int abbrevLen, int entryLen);
// mstrCompleteKeyword: match as above; with an index, *MODE > 0 puts the
// matched entry into ABBREV, *MODE < 0 the next entry (cyclic), 0 leaves it;
// no unique match: *IERR := 2.
int mstrCompleteKeyword(char* abbrev, const int* mode, const char* list, const int* count,
                        int* index, int* ierr, int abbrevLen, int entryLen);
int dsuClearHandle(int* word);
// dsbBlankSubname: NAME := blanks, *W1 := *W2 := 0.
int dsbBlankSubname(char* name, int* w1, int* w2, int nameLen);

// Hooks of the DSblock description that do nothing and return 0.
int dsbStoreDescription();
int dsbDescriptionSize();
int dsbAllocateHook();
int dsbReleaseHook();
void dsbAuxiliaryHook();

// simSetSampleTime: hands T to dsbSetSampleTime (grid = 4); returns 0.0.
double simSetSampleTime(double t);

#endif
