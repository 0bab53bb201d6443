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

// Numbers of the simulation and experiment catalogue dserrs_ (the texts
// are the catalogue's; "%d", "%e", "%s" take the INTS, REALS and TEXT of
// the call in order). 39 has no text of its own.
enum DserrsNumber {
  DSERRS_NO_TEXT = -99,  // no text: prints the catalogue's "No error text available" line
  DSERRS_NUMERIC_JACOBIAN_ONLY = 1,  // Only numeric calculation of Jacobian possible, therefore
  DSERRS_ODE_WITH_F5 = 2,            // ODE integration method not allowed, if F5 equation activated
  DSERRS_DAE_F345 = 3,               // DAE integration method %s not allowed for overdetermined
  DSERRS_MEXX_WITH_F3 = 4,           // HDAE integration method MEXX not allowed for HDAE, if
  DSERRS_STOP_BEFORE_START = 5,      // Final simulation time tEnd (=%e) must be greater than or
  DSERRS_INCREMENT_NEGATIVE = 6,     // Communication time gride size dT (=%e)
  DSERRS_NO_GRID_SIZE = 7,           // Either communication grid size dT (=%e) or
  DSERRS_NINTERVAL_NEGATIVE = 8,     // Number of communication intervals nCom (=%d)
  DSERRS_TOLERANCE_NOT_POSITIVE = 9,  // Relative tolerance TolRel (=%e) must be
  DSERRS_METHOD_UNDEFINED = 10,       // Integration method %d is not defined.
  DSERRS_ODE_METHOD_FOR_DAE = 11,     // Integration method %s is not allowed, since for a
  DSERRS_ODE_METHOD_FOR_HDAE = 12,    // ODE integration method %s is not allowed for a
  DSERRS_MEXX_WITH_ALGEBRAIC = 13,    // HDAE integration method MEXX is not allowed for a
  DSERRS_GRID_RANGE = 14,             // Type of communication grid "Grid = %d", must be 1..5.
  DSERRS_NT_RANGE = 15,               // Parameter nT (= %d) must be greater than 0.
  DSERRS_DENSE_RANGE = 16,            // Type of integrator behaviour at communication grid points
  DSERRS_EVGRID_RANGE = 17,           // Type of event grid EvGrid = %d, must be 0 or 1.
  DSERRS_EVUORD_RANGE = 18,           // Event order of input functions EvUord = %d, must be
  DSERRS_ERROR_RANGE = 19,            // Type of error message Error = %d, must be 0, 1 or 2
  DSERRS_JAC_RANGE = 20,              // Parameter Jac = %d, must be 0 or 1.
  DSERRS_XD0C_RANGE = 21,             // Parameter xd0Comp = %d, must be 0 or 1.
  DSERRS_F3_RANGE = 22,               // Parameter f3 = %d, must be 0 or 1.
  DSERRS_F4_RANGE = 23,               // Parameter f4 = %d, must be 0 or 1.
  DSERRS_F5_RANGE = 24,               // Parameter f5 = %d, must be 0 or 1.
  DSERRS_DEBUG_RANGE = 25,            // Parameter Debug = %d, must be 0 or 1.
  DSERRS_PDEBUG_RANGE = 26,           // Parameter PriDebug = %d, must be > 0.
  DSERRS_FMAX_RANGE = 27,             // Parameter fMax (= %d) must be greater than
  DSERRS_ORDMAX_RANGE = 28,           // Parameter OrdMax (= %d) must be greater than or equal to 0.
  DSERRS_HMAX_RANGE = 29,             // Parameter hMax (= %e) must be greater than or equal to 0.
  DSERRS_HMIN_RANGE = 30,             // Parameter hMin (= %e) must be greater than or equal to 0.
  DSERRS_H0_RANGE = 31,               // Parameter h0 (= %e) must be greater than or equal to 0.
  DSERRS_TEPS_RANGE = 32,             // Parameter tEps (= %e) must be greater than or equal to 0
  DSERRS_EVEPS_RANGE = 33,            // Parameter EvEps (= %e) must be > 0
  DSERRS_EVITER_RANGE = 34,           // Parameter EvIter (= %d) must be > 0
  DSERRS_DELAYM_RANGE = 35,           // Parameter DelayMin (= %e) must be
  DSERRS_NO_TGRID_AUTOMATIC = 36,     // Grid = 2 and no communication time grid vector tgrid
  DSERRS_TGRID_NOT_INCREASING = 37,   // Time instants of communication time grid vector tCom
  DSERRS_FINAL_BEFORE_INITIAL = 38,   // Final time tEnd (=%e) must be greater than or
  DSERRS_GRID_SIZE_ZERO = 40,         // Parameters dT (communication grid-size) and nCom (number of
  DSERRS_INPUT_DISCONTINUITY_PASSED =
      41,                          // The next discontinuous point of the input signals (= %e)
  DSERRS_START_NX_TOO_LARGE = 42,  // In DSblock-subroutine blockS dimension of the state vector
  DSERRS_START_NZ_TOO_LARGE = 43,  // In DSblock-subroutine blockS dimension of the vector of
  DSERRS_HCROSS_RANGE = 44,        // DSblock-subroutine blockS, argument HCROSS (%d) was
  DSERRS_NO_ROOT_FINDER = 45,      // Integration will be terminated, since actual number of
  DSERRS_ACTION_WRONG = 46,        // Error in subroutine aadsbs. Should never occur.
  DSERRS_FMAX_EXCEEDED = 47,       // At current time instant T = %e more than
  DSERRS_MUCH_WORK = 48,           // At time T = %e in current integration interval
  DSERRS_TOLERANCES_RAISED = 49,   // At current time T = %e
  DSERRS_ERROR_TEST_IMPOSSIBLE =
      50,                       // At current time T = %e the local error test cannot be sat...
  DSERRS_MUCH_WORK_STIFF = 51,  // At time T = %e, in current integration interval
  DSERRS_OUTPUT_INTERVAL_TOO_SMALL = 52,  // At time T = %e the output interval is too small for
  DSERRS_CORRECTOR_FAILED = 53,           // At time T = %e and stepsize
  DSERRS_JACOBIAN_SINGULAR = 54,          // At time T = %e and stepsize
  DSERRS_CONVERGENCE_AND_ERROR_FAILURES = 55,  // At time T = %e the code had multiple
  DSERRS_IRES_MINUS_ONE = 56,                  // At time T = %e and stepsize
  DSERRS_IRES_MINUS_TWO = 57,                  // At time T = %e and stepsize
  DSERRS_INITIAL_DERIVATIVE_FAILED = 58,       // At time T = %e and stepsize
  DSERRS_ERROR_TEST_FAILURES = 59,             // At time T = %e and stepsize
  DSERRS_RESULT_FLAG_RANGE = 60,               // Input parameter %s (= %d) must be 0 or 1.
  DSERRS_INPUT_DISCONTINUITY_BEFORE_T =
      61,                            // The next discontinuous point of the input signals (= %e)
  DSERRS_BLOCKV_INFO_RANGE = 62,     // Error in DSblock subroutine blockV at time T = %e.
  DSERRS_BLOCKV_NX_TOO_LARGE = 63,   // Error in DSblock subroutine blockV at time T = %e.
  DSERRS_BLOCKV_NX_CHANGED = 64,     // Warning in DSblock subroutine blockV at time T = %e.
  DSERRS_BLOCKV_NZ_TOO_LARGE = 65,   // Error in DSblock subroutine blockV at time T = %e.
  DSERRS_BLOCKV_NZ_CHANGED = 66,     // Warning in DSblock subroutine blockV at time T = %e.
  DSERRS_BLOCKV_TEVENT_PASSED = 67,  // Error in DSblock subroutine blockV at time T = %e.
  DSERRS_BLOCKV_IPRIOR_RANGE = 68,   // Warning in DSblock subroutine blockV at time T = %e.
  DSERRS_EVU_RANGE = 69,             // EvU (= %d) must be 0 or 1.
  DSERRS_RKFIX_AUTOMATIC_GRID = 70,  // When using integration method rkfix, an automatic communi...
  DSERRS_NO_TGRID_EQUIDISTANT = 71,  // Grid = 2 and no communication time grid vector tgrid
  DSERRS_NO_MODEL_INCREMENT = 72,    // Grid = 4, but no stepsize was set in the model.
  DSERRS_FEXCEP_RANGE = 73,          // Parameter "fexcep" (= %d) must be 0 or 1. fexcep=1 assumed.
  DSERRS_SHARED_RANGE = 74,          // Parameter "shared" (= %d) must be 0, 1 or 2. shared=1 ass...
  DSERRS_TSCALE_RANGE = 75,          // Parameter "tscale" (= %e) must be > 0.
  DSERRS_NWITER_TOO_LARGE = 76,      // Programming error in aadsfi: nwiter (=%d) > niter (%d).
  DSERRS_INLINE_NEEDS_IDASSL = 77,   // Integration method %s is not allowed, since for an
  DSERRS_IDASSL_NEEDS_INLINE = 78,   // IDASSL is only allowed for an inline DAE model
  DSERRS_INLINE_NEEDS_EULER = 79     // Inline integration can only be combined with Euler.
};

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
