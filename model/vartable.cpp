// Signal definition of the compiled model and the walker over its
// variable table.
#include "model/vartable.h"

#include <cstring>

#include "dsblock/dsblock.h"
#include "equations/blockwrap.h"
#include "files/vartab.h"

// Turns the model's constant variable table into signal definitions or start-value records.
// mdlDefineSignals picks the work by option, and options 3 and 4 share one table loop in which
// variableWalk.countMode decides whether an entry is defined or counted. Option 4 sets that mode
// and clears the counters before the walk, then drops the mode again, so a later option 3 call
// defines.
VariableWalkState variableWalk;

void variableWalkReset() { variableWalk = VariableWalkState(); }

namespace {

int textLength(const char* s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
const char* text(const char* s) { return s ? s : ""; }

// The attribute word of the variable just defined, for entries that carry one.
void signalAttribute(const ModelVariableEntry& e) {
  // Attribute bits start at bit 6, so 64 is the smallest word carrying one: flags 130 gives kind 2
  // and attribute 2.
  if (e.flags >= 64) {
    int32_t a = mdlEntryAttribute(e);
    blo3SignalAttribute(&a);
  }
}

void defineEntry(const ModelVariableEntry& e, double* x0, double* dp) {
  const char* name = text(e.name);
  const char* descr = text(e.description);
  const int nl = textLength(e.name);
  const int dl = textLength(e.description);
  switch (mdlEntryKind(e)) {
    case mdlKindParameter:
      blo3pDouble(name, descr, nl, dl);
      // A null dp skips only the store; the parameter is still defined. x0 is treated likewise for
      // states.
      if (dp) dp[e.index] = e.value;
      if (e.flags >= 64) {
        int32_t a = mdlEntryAttribute(e);
        blo3ParameterAttribute(&a);
      }
      break;
    case mdlKindState:
      blo3sState(name, descr, nl, dl);
      if (x0) x0[e.index] = e.value;
      signalAttribute(e);
      break;
    case mdlKindDerivative:
      blo3sDerivative(name, descr, nl, dl);
      signalAttribute(e);
      break;
    case mdlKindOutput:
    case mdlKindInput:
    case mdlKindAuxiliary: {
      const int k = mdlEntryKind(e);
      if (k == mdlKindOutput)
        blo3sOutput(name, descr, nl, dl);
      else if (k == mdlKindInput)
        blo3sInput(name, descr, nl, dl);
      else
        blo3sAuxiliary(name, descr, nl, dl);
      // Tested only for these kinds, because in an alias entry bit 5 belongs to the category code.
      if (e.flags & mdlConstantSignalFlag) {
        double v = e.value;
        blo3co(&v);
      }
      signalAttribute(e);
      break;
    }
    case mdlKindAlias: {
      int32_t category = mdlEntryCode(e);
      int32_t target = e.index + 1;
      // A value of zero counts as negative and gives -1.
      int16_t sign = e.value > 0 ? 1 : -1;
      blo3sAlias(name, descr, &category, &target, &sign, nl, dl);
      signalAttribute(e);
      break;
    }
    default:
      break;
  }
}

void countEntry(const ModelVariableEntry& e) {
  const int k = mdlEntryKind(e);
  // Keeps aliases out: kind 7 would index past the seven counters.
  if (k < mdlKindParameter || k > mdlKindAuxiliary) return;
  const int32_t n = ++variableWalk.counters[k];
  // The mask 3 drops the constant-signal bit: flags 44 pass 1, where mdlEntryCode would give 5.
  vartabSetStartValue(k, n, e.value, e.min, e.max, e.nominal, (e.flags >> 3) & 3);
}

}  // namespace

int mdlWalkVariableTable(double* x0, double* dp, int32_t* /*ierr*/) {
  const ModelDefinition& md = modelDefinition;
  for (int32_t i = 0; i < md.nVariables; ++i) {
    if (variableWalk.countMode)
      countEntry(md.variableTable[i]);
    else
      defineEntry(md.variableTable[i], x0, dp);
  }
  return 0;
}

int mdlDefineVariables(double* x0, double* dp, int32_t* ierr) {
  return mdlWalkVariableTable(x0, dp, ierr);
}

int mdlDefineSignals(int32_t* iopt, int32_t* info, int32_t* sig, int32_t* dim, double* /*t0*/,
                     double* x0, double* /*xd0*/, double* dp, int32_t* /*ip*/, int32_t* /*lp*/,
                     double* /*duser*/, int32_t* iuser, int32_t* /*luser*/, int32_t* ierr) {
  const ModelDefinition& md = modelDefinition;
  switch (*iopt) {
    case 2:
      if (blockWrap.stepEventHook) info[1] = 1;
      for (int k = 0; k < 8; ++k) sig[k] = md.sig[k];
      for (int k = 0; k < 20; ++k)
        if (md.dim[k] != 0) dim[k] = md.dim[k];
      // Must follow the merge above, since it sums the caller's values wherever the model's word
      // is zero.
      dim[8] = dim[0] + dim[2] + dim[3] + dim[4] + dim[15];
      break;
    case 3: {
      if (iuser)
        for (int k = 0; k < 4; ++k) iuser[k] = md.blockLayout[k];
      int32_t ndim = 1;
      int32_t nz = md.blockLayout[3];
      // The trailing 1 and 17 are the lengths of the two texts and must change with them.
      blo3tIndicator("Z", "Indicator signals", &ndim, &nz, 1, 17);
      mdlDefineVariables(x0, dp, ierr);
      break;
    }
    case 4:
      variableWalk.countMode = 1;
      // Restarts numbering at 1, so a repeated call addresses the same records.
      for (int k = 0; k < 7; ++k) variableWalk.counters[k] = 0;
      mdlDefineVariables(x0, dp, ierr);
      variableWalk.countMode = 0;
      break;
    default:
      break;
  }
  // A zero status leaves ierr as it was, keeping an error already set there.
  if (modelState.modelStatus != 0) *ierr = modelState.modelStatus;
  return 0;
}
