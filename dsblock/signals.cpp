// DSblock signal definitions (states, inputs, outputs, indicators,
// auxiliaries, state derivatives and aliases) and the block description.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/classic.h"
#include "dsblock/dsblock.h"
#include "dsblock/dsbmsg.h"
#include "dsblock/dsbprivate.h"
#include "files/vartab.h"

namespace {

// Checks a model's signal definitions against the numbers it announced and keeps a description of
// the model for printing. dsbSignalsBegin stores the announcement, the blo3 entry points pass each
// definition to define, and dsbSignalsCheck compares the totals at the end. In mode -1 the
// definitions also go into the variable table; in other modes they are only counted. The first
// error sets a shared flag that makes later definitions do nothing until the next Begin or reset.
// The description is separate state, filled by dsbDescriptionStore and read by
// dsbDescriptionPrint.
enum { catX = 1, catU, catY, catZ, catW, catD, catA };
// The letters follow the order of the categories, which count from 1, so the letter of a category
// is at category - 1. The arrays in SignalDefinitions and those passed to dsbSignalsBegin use the
// same order and must change together with it.
const char kLetters[] = "XUYZWDA";

// Progress of the definitions since the last dsbSignalsBegin. As long as no error occurs, signals
// and elements stay at or below their announced counterparts; define tests this before it counts.
struct SignalDefinitions {
  int32_t mode;
  int32_t errorFlag;
  int32_t signals[7];  // defined so far per category
  int32_t elements[7];
  int32_t announcedSignals[7];
  int32_t announcedElements[7];
  int32_t totalSignals;   // 1 (the time) + announced signals
  int32_t totalElements;  // 1 (the time) + announced elements
};
SignalDefinitions defs;

// Copies of what DSUSE learned about the model, so that printing does not depend on the caller's
// arrays. Only the first 6 signal counts and the first 16 dimensions are kept, which are the ones
// with a label in the report.
struct DsblockDescription {
  char block[8];
  int32_t instantiation;
  int32_t modelType;
  int32_t stepEvents;
  int32_t jacobian;
  int32_t sig[6];
  int32_t dim[16];
};
DsblockDescription description;

// The texts of a message: the category letter, then the name (80 characters each).
void errorLetterName(int number, const int32_t* ints, int category, const std::string& name) {
  char texts[160];
  dsbField80(texts, std::string(1, kLetters[category - 1]));
  dsbField80(texts + 80, name);
  dsbErru(2, number, nullptr, ints, texts, 80);
}

// What an alias definition refers to.
struct AliasTarget {
  int32_t type = 0;
  int32_t index = 0;
  int32_t sign = 1;
  const char* refname = nullptr;  // alias by name
  int refnameLen = 0;
};

// Common path of all definitions: check the dimensions, check the announcement, count, and in mode
// -1 enter the signal in the table. ndim 0 means a scalar, for which dims may be null. alias must
// be given for category catA and is not looked at for the others.
void define(int category, const char* name, const char* descr, int32_t ndim, const int32_t* dims,
            int nameLen, int descrLen, const AliasTarget* alias) {
  if (defs.errorFlag) return;
  const std::string nm = dsbTrim(name, nameLen);
  int32_t nelem = 1, ints[2] = {0, 0};
  const int bad = dsbCheckDimensions(ndim, dims, &nelem, ints);
  if (bad != 0) {  // 1045: NDIM out of range, 1046: a dimension below 1
    errorLetterName(bad == 1 ? 1045 : 1046, bad == 1 ? &ndim : ints, category, nm);
    defs.errorFlag = 1;
    return;
  }
  const int k = category - 1;
  // An extra signal is refused before it is counted, so the counters keep the last valid state.
  // With 3 states announced, the fourth definition gives error 1047.
  if (defs.signals[k] + 1 > defs.announcedSignals[k]) {
    errorLetterName(1047, &defs.announcedSignals[k], category, nm);
    defs.errorFlag = 1;
    return;
  }
  // The sum is formed in long so that a large array does not overflow a 32-bit integer where long
  // is wider. A 2 by 3 array needs 6 elements, so with 10 announced and 5 already used it is
  // refused.
  if (static_cast<long>(defs.elements[k]) + nelem > defs.announcedElements[k]) {
    char texts[80];
    dsbField80(texts, nm);
    dsbErru(2, 1048, nullptr, &defs.elements[k], texts, 80);
    defs.errorFlag = 1;
    return;
  }
  defs.signals[k] += 1;
  defs.elements[k] += nelem;
  // From here on the variable table is used, and dsbSignalsBegin allocates it only in mode -1.
  if (defs.mode != -1) return;

  const std::string ds = dsbTrim(descr, descrLen);
  const int32_t n = nelem;
  int32_t ierr = 0;
  if (category == catA) {
    // An alias by name is entered as a scalar whatever ndim says; its one entry point passes ndim
    // 0.
    if (alias->refname != nullptr) {
      const std::string ref = dsbTrim(alias->refname, alias->refnameLen);
      aadcs_sa_byname(nm.c_str(), ds.c_str(), ref.c_str(), alias->sign, &ierr);
    } else if (ndim == 0) {
      aadcs_sa__(nm.c_str(), ds.c_str(), alias->type, alias->index, alias->sign, &ierr);
    } else {
      aadcs_sa_vector(nm.c_str(), ds.c_str(), alias->type, alias->index, ndim, dims, n, alias->sign,
                      &ierr);
    }
  } else if (ndim == 0) {
    aadcs_s__(nm.c_str(), ds.c_str(), category, &ierr);
  } else {
    aadcs_s_vector(nm.c_str(), ds.c_str(), category, ndim, dims, n, &ierr);
  }
  // The counters were already raised, so the totals may still match the announcement. The flag is
  // what makes dsbSignalsCheck report the failure.
  if (ierr != 0) defs.errorFlag = 1;
}

}  // namespace

// This also sets the mode to 0, after which dsbSignalsRelease does nothing. A table that is to be
// released must be released before the reset.
void dsbSignalsResetAll() {
  std::memset(&defs, 0, sizeof defs);
  std::memset(&description, 0, sizeof description);
}

// Starts a new round of definitions and clears any earlier error. sigs and dims must each have 7
// entries in category order.
int dsbSignalsBegin(int32_t* sigs, int32_t* dims, int32_t* mode, int32_t* ierr) {
  *ierr = 0;
  std::memset(&defs, 0, sizeof defs);
  defs.mode = *mode;
  // Both totals start at 1 for the time. A model with 2 states, 1 input and no other signals also
  // announces 2 derivatives, which gives 1 + 2 + 1 + 2 = 6 elements.
  defs.totalSignals = 1;
  defs.totalElements = 1;
  for (int k = 0; k < 7; ++k) {
    defs.announcedSignals[k] = sigs[k];
    defs.announcedElements[k] = dims[k];
    defs.totalSignals += sigs[k];
    defs.totalElements += dims[k];
  }
  if (defs.mode == -1) {
    // The table holds the time, every signal element of X U Y Z W D, every
    // alias element and (added by the table) every parameter element.
    vartabAllocate(defs.totalElements, dims, ierr);
    // Any error code of the table becomes 1. The flag keeps later definitions from using a table
    // that was not allocated.
    if (*ierr != 0) {
      *ierr = 1;
      defs.errorFlag = 1;
    }
  }
  return 0;
}

// Relies on the mode stored by the last dsbSignalsBegin, because only mode -1 has allocated a
// table.
int dsbSignalsRelease() {
  if (defs.mode == -1) vartabReleaseSignals();
  return 0;
}

// The blo3s entry points define scalars, one element each. Errors are not returned to the model,
// since the result is 0 in every case; they show up in dsbSignalsCheck.
int blo3sState(const char* name, const char* descr, int nameLen, int descrLen) {
  define(catX, name, descr, 0, nullptr, nameLen, descrLen, nullptr);
  return 0;
}
int blo3sDerivative(const char* name, const char* descr, int nameLen, int descrLen) {
  define(catD, name, descr, 0, nullptr, nameLen, descrLen, nullptr);
  return 0;
}
int blo3sInput(const char* name, const char* descr, int nameLen, int descrLen) {
  define(catU, name, descr, 0, nullptr, nameLen, descrLen, nullptr);
  return 0;
}
int blo3sOutput(const char* name, const char* descr, int nameLen, int descrLen) {
  define(catY, name, descr, 0, nullptr, nameLen, descrLen, nullptr);
  return 0;
}
int blo3sIndicator(const char* name, const char* descr, int nameLen, int descrLen) {
  define(catZ, name, descr, 0, nullptr, nameLen, descrLen, nullptr);
  return 0;
}
int blo3sAuxiliary(const char* name, const char* descr, int nameLen, int descrLen) {
  define(catW, name, descr, 0, nullptr, nameLen, descrLen, nullptr);
  return 0;
}

// sign points to a 16-bit integer, unlike the other arguments, and is widened when it is stored in
// the target.
int blo3sAlias(const char* name, const char* descr, int32_t* type, int32_t* index, int16_t* sign,
               int nameLen, int descrLen) {
  AliasTarget a;
  a.type = *type;
  a.index = *index;
  a.sign = *sign;
  define(catA, name, descr, 0, nullptr, nameLen, descrLen, &a);
  return 0;
}

int blo3sAliasByName(const char* name, const char* descr, const char* refname, int16_t* sign,
                     int nameLen, int descrLen, int refnameLen) {
  AliasTarget a;
  a.sign = *sign;
  a.refname = refname;
  a.refnameLen = refnameLen;
  define(catA, name, descr, 0, nullptr, nameLen, descrLen, &a);
  return 0;
}

// Without a table, or after an error, there is no entry to mark, so the call is ignored.
// blo3SignalAttribute follows the same rule.
int blo3co(double* value) {
  if (defs.errorFlag || defs.mode != -1) return 0;
  int32_t ierr = 0;
  vartabMarkConstant(*value, &ierr);
  return 0;
}

int blo3SignalAttribute(int32_t* attr) {
  if (defs.errorFlag || defs.mode != -1) return 0;
  vartabSetSignalAttributes(*attr);
  return 0;
}

// The blo3t entry points take dimensions and count one signal with as many elements as the product
// of its dimensions. With ndim 0 they act like the scalar forms.
int blo3tState(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
               int descrLen) {
  define(catX, name, descr, *ndim, dims, nameLen, descrLen, nullptr);
  return 0;
}
int blo3tDerivative(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
                    int descrLen) {
  define(catD, name, descr, *ndim, dims, nameLen, descrLen, nullptr);
  return 0;
}
int blo3tInput(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
               int descrLen) {
  define(catU, name, descr, *ndim, dims, nameLen, descrLen, nullptr);
  return 0;
}
int blo3tOutput(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
                int descrLen) {
  define(catY, name, descr, *ndim, dims, nameLen, descrLen, nullptr);
  return 0;
}
int blo3tIndicator(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
                   int descrLen) {
  define(catZ, name, descr, *ndim, dims, nameLen, descrLen, nullptr);
  return 0;
}
int blo3tAuxiliary(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
                   int descrLen) {
  define(catW, name, descr, *ndim, dims, nameLen, descrLen, nullptr);
  return 0;
}

int blo3tAlias(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int32_t* type,
               int32_t* index, int16_t* sign, int nameLen, int descrLen) {
  AliasTarget a;
  a.type = *type;
  a.index = *index;
  a.sign = *sign;
  define(catA, name, descr, *ndim, dims, nameLen, descrLen, &a);
  return 0;
}

// An error recorded during the definitions has already been reported, so it is only passed on
// here. Since define refuses anything beyond the announcement, a difference found now means too
// few definitions. With 3 states announced and 2 defined, error 1051 carries 2 and 3. Only the
// first difference is reported.
int dsbSignalsCheck(int32_t* ierr) {
  *ierr = defs.errorFlag;
  if (*ierr != 0) return 0;
  for (int k = 0; k < 7; ++k) {
    const std::string letter(1, kLetters[k]);
    char texts[80];
    dsbField80(texts, letter);
    if (defs.signals[k] != defs.announcedSignals[k]) {
      const int32_t ints[2] = {defs.signals[k], defs.announcedSignals[k]};
      dsbErru(2, 1051, nullptr, ints, texts, 80);
      *ierr = 1;
      return 0;
    }
    if (defs.elements[k] != defs.announcedElements[k]) {
      const int32_t ints[2] = {defs.elements[k], defs.announcedElements[k]};
      dsbErru(2, 1052, nullptr, ints, texts, 80);
      *ierr = 1;
      return 0;
    }
  }
  return 0;
}

// Looks at none of its arguments, so the null pointers passed by dsbDescriptionPrint are fine.
int dsbCategoryHook(void*, void*, void*) { return 0; }
int dsbSignalsHook(void*, void*, void*, void*, void*) { return 0; }

// DSUSE calls this after both checks have passed and before the last call of B, so the stored
// counts agree with the definitions that were made.
int dsbDescriptionStore(const char* block, int32_t* instantiation, int32_t* modelType,
                        int32_t* stepEvents, int32_t* jacobian, int32_t* sig, int32_t* dim,
                        int blockLen) {
  dsbFillField(description.block, sizeof description.block, block, blockLen);
  description.instantiation = *instantiation;
  description.modelType = *modelType;
  description.stepEvents = *stepEvents;
  description.jacobian = *jacobian;
  for (int i = 0; i < 6; ++i) description.sig[i] = sig[i];
  for (int i = 0; i < 16; ++i) description.dim[i] = dim[i];
  return 0;
}

namespace {

// One report line through the wrapped text-line printer: BLANKLINES blank
// lines, then LABEL and TEXT, continuation lines from column 30.
void reportLine(int blankLines, const std::string& label, const std::string& text) {
  std::string line = label + text;
  // The limit covers label and text together. The labels with a colon take 29 characters, so a
  // help text of 255 characters loses its last 29.
  if (line.size() > 255) line.resize(255);
  const int flag = 1;
  const int indent = 30;
  msgPrintWrapped(&flag, &blankLines, line.c_str(), static_cast<int>(line.size()), &indent);
}

std::string fieldText(const char* field, int len) { return dsbTrim(field, len); }

}  // namespace

// Prints what dsbDescriptionStore kept last, together with texts fetched from the settings at this
// moment. The three arguments are not used. Before any model is stored the fields are zero, and
// the report shows type 0 and counts of 0.
int dsbDescriptionPrint(int32_t*, int32_t*, int32_t*) {
  char descr[132], version[8], help[255], name[255];
  int32_t len = 0, kind = 0;
  reportLine(
      1, "DSblock                    : ", fieldText(description.block, sizeof description.block));
  dsbGetBlockDescription(descr, version, sizeof descr, sizeof version);
  dsbGetBlockHelp(help, sizeof help);
  reportLine(0, "   Description text        : ", fieldText(descr, sizeof descr));
  reportLine(0, "   Version                 : ", fieldText(version, sizeof version));
  reportLine(0, "   Help text               : ", fieldText(help, sizeof help));
  reportLine(0, "   Instantiation type      : ",
             description.instantiation != 0
                 ? "Several models of DSblock can be present at the same time"
                 : "Only one model of DSblock possible");
  dsbGetModelName(name, &len, &kind, sizeof name);
  // This text is cut to the length returned in len, not trimmed like the others, so len must lie
  // within the size of name.
  reportLine(1, "Model                      : ", std::string(name, len));
  // The buffers that held the block's texts are reused for the model's, so the lines above must be
  // printed before this call.
  dsbGetModelDescription(descr, version, sizeof descr, sizeof version);
  dsbGetModelHelp(help, sizeof help);
  reportLine(0, "   Description text        : ", fieldText(descr, sizeof descr));
  reportLine(0, "   Version                 : ", fieldText(version, sizeof version));
  reportLine(0, "   Help text               : ", fieldText(help, sizeof help));
  const char* types[3] = {"explicit Ordinary Differential Equation (ODE)",
                          "Differential Algebraic Equation (DAE)",
                          "Higher index Differential Algebraic Equation (HDAE)"};
  // The range test protects the index into types; any other value prints as question marks.
  const int mt = description.modelType;
  reportLine(0, "   Model type              : ", mt >= 0 && mt <= 2 ? types[mt] : "? ? ? ? ?");
  reportLine(0, "   Step events             : ", description.stepEvents ? "yes" : "no");
  reportLine(0, "   Analytic Jacobian       : ", description.jacobian ? "yes" : "no");

  const char* sigLabels[6] = {"State/descriptor", "Input",     "Output",
                              "Indicator",        "Auxiliary", "Parameter"};
  reportLine(1, "Number of signals", "");
  for (int i = 0; i < 6; ++i) {
    char line[96];
    // Three blanks, the 24-character label and the colon with its blank fill 29 columns, so the
    // numbers start in column 30 like the texts above.
    std::snprintf(line, sizeof line, "   %-24s: %d", sigLabels[i], description.sig[i]);
    reportLine(0, line, "");
  }
  const char* dimLabels[16] = {
      "State/descriptor   X",     "Input              U",     "Output             Y",
      "Indicator          Z",     "Auxiliary          W",     "Double  parameter  DP",
      "Integer parameter  IP",    "Logical parameter  LP",    "Double  work array DUSER",
      "Integer work array IUSER", "Logical work array LUSER", "HDAE right hand side F_1",
      "HDAE right hand side F_2", "HDAE right hand side F_3", "HDAE right hand side F_4",
      "HDAE right hand side F_5"};
  reportLine(1, "Dimensions of vectors", "");
  for (int i = 0; i < 16; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "   %-24s: %d", dimLabels[i], description.dim[i]);
    reportLine(0, line, "");
  }
  bool anySignal = false;
  // Only the first five counts are signals. The sixth counts parameters, which have their own
  // section below.
  for (int i = 0; i < 5; ++i) anySignal = anySignal || description.sig[i] > 0;
  if (anySignal) {
    reportLine(1, "Signal definitions:", "");
    dsbCategoryHook(nullptr, nullptr, nullptr);
  }
  if (description.sig[5] > 0) {
    reportLine(1, "Model parameters:", "");
    dsbParametersHook(" ", " ", " ", nullptr, 1, 1, 1);
  }
  return 0;
}
