// DSblock settings utilities: the model's default experiment and method
// settings, its state scaling, its descriptions, and the simulator settings
// that the model may inquire.
#include <cmath>
#include <cstring>

#include "dsblock/dsblock.h"
#include "dsblock/dsbmsg.h"
#include "dsblock/dsbprivate.h"
#include "dsblock/work.h"

namespace {

// Holds one process-wide record through which model and simulator exchange settings. The model's
// defaults, options and descriptions are stored by the setters and read back by the dsbGet
// functions; simulator values arrive through dsbImportSimulatorSettings and are inquired with
// BLO3SID and BLO3SII. dsbSettingsDefaults must run before use, since several defaults are not
// zero. State scaling is not stored in the record: BLO3DE writes it straight to the work storage
// named by dsbSetXScaleTarget.
struct DsuseSettings {
  double simDoubles[5];
  double modelDoubles[8];
  double sampleTime;
  int32_t blockHelpKind, modelHelpKind;
  int32_t simIntegers[4];
  int32_t modelIntegers[6];
  int32_t xScalePos;
  int32_t xScaleLength;
  int32_t gu, secondWord, gxd, kxd;
  int32_t sampleTimeFlag;
  char blockDescription[132];
  char blockVersion[8];
  char blockHelp[255];
  char modelDescription[132];
  char modelVersion[8];
  char modelHelp[255];
  char modelName[255];
};
DsuseSettings settings;

// Reports at level 1 without changing control flow. The setters return 0 even after a refusal, so
// the message is the caller's only sign of it.
void warn(int number, const double* reals, const int32_t* ints) {
  dsbErru(1, number, reals, ints, " ", 1);
}

}  // namespace

int dsbSettingsDefaults(int32_t* ierr) {
  const int32_t keepPos = settings.xScalePos;  // not part of the reset
  // Zero is the default for whatever is not assigned below, including the help kinds and the
  // sample time flag, which then mean that nothing was set.
  std::memset(&settings, 0, sizeof settings);
  settings.xScalePos = keepPos;
  settings.simDoubles[3] = 1e-10;
  settings.simDoubles[4] = 1e-4;
  settings.modelDoubles[5] = 1e-4;
  settings.simIntegers[0] = 2;
  settings.simIntegers[1] = 100;
  settings.simIntegers[2] = 20;
  // These are types 4 and 5 of BLO3DI, whose accepted ranges start at 1 and 2, so the zero from
  // the memset would not be a permitted value.
  settings.modelIntegers[3] = 3;
  settings.modelIntegers[4] = 2;
  // -1 means that no scaling target is registered, which keeps it distinct from a model with 0
  // states.
  settings.xScaleLength = -1;
  settings.gu = 1;
  // An empty source turns the zero bytes left by the memset into blanks, the padding that all text
  // fields here use.
  dsbFillField(settings.blockDescription, sizeof settings.blockDescription, "", 0);
  dsbFillField(settings.blockVersion, sizeof settings.blockVersion, "", 0);
  dsbFillField(settings.blockHelp, sizeof settings.blockHelp, "", 0);
  dsbFillField(settings.modelDescription, sizeof settings.modelDescription, "", 0);
  dsbFillField(settings.modelVersion, sizeof settings.modelVersion, "", 0);
  dsbFillField(settings.modelHelp, sizeof settings.modelHelp, "", 0);
  dsbFillField(settings.modelName, sizeof settings.modelName, "", 0);
  if (ierr != nullptr) *ierr = 0;
  return 0;
}

void dsbSettingsResetAll() {
  // Clearing first also drops the scaling position, which dsbSettingsDefaults on its own would
  // preserve.
  std::memset(&settings, 0, sizeof settings);
  int32_t ierr = 0;
  dsbSettingsDefaults(&ierr);
}

// Must precede BLO3DE, which refuses scaling until a length is known. A position below 1 makes
// BLO3DE accept a vector of matching length without storing it.
int dsbSetXScaleTarget(int32_t* n, int32_t* pos) {
  settings.xScaleLength = *n;
  settings.xScalePos = *pos;
  return 0;
}

int dsbGetModelSettings(double* dvals, int32_t* ivals, int32_t* gxd, int32_t* kxd) {
  for (int i = 0; i < 8; ++i) dvals[i] = settings.modelDoubles[i];
  for (int i = 0; i < 6; ++i) ivals[i] = settings.modelIntegers[i];
  *gxd = settings.gxd;
  *kxd = settings.kxd;
  return 0;
}

int dsbGetInputOption(int32_t* gu, int32_t* word) {
  *gu = settings.gu;
  *word = settings.secondWord;
  return 0;
}

int dsbImportSimulatorSettings(double* dvals, int32_t* ivals) {
  for (int i = 0; i < 5; ++i) settings.simDoubles[i] = dvals[i];
  for (int i = 0; i < 4; ++i) settings.simIntegers[i] = ivals[i];
  return 0;
}

int dsbSetBlockDescription(const char* descr, const char* version, int descrLen, int versionLen) {
  dsbFillField(settings.blockDescription, sizeof settings.blockDescription, descr, descrLen);
  dsbFillField(settings.blockVersion, sizeof settings.blockVersion, version, versionLen);
  return 0;
}

int dsbSetBlockHelp(const char* text, int textLen) {
  dsbFillField(settings.blockHelp, sizeof settings.blockHelp, text, textLen);
  // The getter looks at this mark, not at the text, to decide whether help exists.
  settings.blockHelpKind = 1;
  return 0;
}

int dsbSetModelDescription(const char* descr, const char* version, int descrLen, int versionLen) {
  dsbFillField(settings.modelDescription, sizeof settings.modelDescription, descr, descrLen);
  dsbFillField(settings.modelVersion, sizeof settings.modelVersion, version, versionLen);
  return 0;
}

int dsbSetModelHelp(const char* text, int textLen) {
  dsbFillField(settings.modelHelp, sizeof settings.modelHelp, text, textLen);
  settings.modelHelpKind = 1;
  return 0;
}

int BLO3DD(int32_t* type, double* dval) {
  const int32_t t = *type;
  if (t < 1 || t > 8) {
    const int32_t ints[2] = {t, 8};
    warn(1015, nullptr, ints);
    return 0;
  }
  // Written as a negated comparison so that NaN is refused along with negative values. Type 1 is
  // exempt and may take any value.
  if (t >= 2 && !(*dval >= 0.0)) {
    const int32_t ints[1] = {t};
    warn(1016, dval, ints);
    return 0;
  }
  // Types count from 1, so type 6 replaces the default in modelDoubles[5].
  settings.modelDoubles[t - 1] = *dval;
  return 0;
}

int BLO3DE(int32_t* type, double* dvec, int32_t* n) {
  if (settings.xScaleLength == -1) {
    warn(1017, nullptr, nullptr);
    return 0;
  }
  if (*type != 1) {
    warn(1019, nullptr, type);
    return 0;
  }
  // The length must match exactly; a shorter vector is refused, not applied in part.
  if (*n != settings.xScaleLength) {
    const int32_t ints[2] = {*n, settings.xScaleLength};
    warn(1018, nullptr, ints);
    return 0;
  }
  if (*n >= 1 && settings.xScalePos >= 1) {
    double* xs = workD(settings.xScalePos);
    for (int32_t i = 0; i < *n; ++i) xs[i] = dvec[i];
  }
  return 0;
}

int BLO3DI(int32_t* type, int32_t* ival) {
  const int32_t t = *type;
  const int32_t v = *ival;
  // Every refusal below passes both type and value, in this order.
  const int32_t ints[2] = {t, v};
  if (t < 1 || t > 6) {
    warn(1021, nullptr, ints);
    return 0;
  }
  int refusal = 0;
  switch (t) {
    case 1:
      refusal = v > 0 ? 0 : 1022;
      break;
    case 2:
      refusal = v >= 0 ? 0 : 1023;
      break;
    case 3:
      refusal = (v == 0 || v == 1) ? 0 : 1024;
      break;
    case 4:
      refusal = (v >= 1 && v <= 3) ? 0 : 1025;
      break;
    case 5:
      refusal = (v == 2 || v == 3) ? 0 : 1026;
      break;
    // Only type 6 gets here, because the range check above has removed everything else. It shares
    // rule and message with type 2.
    default:
      refusal = v >= 0 ? 0 : 1023;
      break;
  }
  if (refusal != 0) {
    warn(refusal, nullptr, ints);
    return 0;
  }
  settings.modelIntegers[t - 1] = v;
  return 0;
}

int dsbSetSampleTime(double* ts) {
  settings.sampleTime = *ts;
  // The flag lets dsbGetSampleTime tell a sample time set to 0.0 from one that was never set.
  settings.sampleTimeFlag = 1;
  return 0;
}

int dsbGetSampleTime(int32_t* flag, double* ts) {
  *flag = settings.sampleTimeFlag;
  *ts = settings.sampleTime;
  return 0;
}

// Checks the three options independently. Unlike the other setters, an out-of-range value is not
// just refused: the option becomes 1 after the warning.
int BLO3UX(int32_t* gu, int32_t* /*unused*/, int32_t* gxd, int32_t* kxd) {
  if (*gu < 0 || *gu > 2) {
    warn(1031, nullptr, gu);
    settings.gu = 1;
  } else {
    // 2 is accepted without a warning but stored as 1, so dsbGetInputOption yields only 0 or 1.
    settings.gu = *gu == 2 ? 1 : *gu;
  }
  if (*gxd < 0 || *gxd > 1) {
    warn(1032, nullptr, gxd);
    settings.gxd = 1;
  } else {
    settings.gxd = *gxd;
  }
  if (*kxd < 0 || *kxd > 1) {
    warn(1033, nullptr, kxd);
    settings.kxd = 1;
  } else {
    settings.kxd = *kxd;
  }
  return 0;
}

// Type 4 reads simDoubles[3], which is 1e-10 until the simulator's values are imported. An unknown
// type gives 0.0 with *ierr = 1, so the output is set on either path.
int BLO3SID(int32_t* type, double* dval, int32_t* ierr) {
  *ierr = 0;
  if (*type >= 1 && *type <= 5) {
    *dval = settings.simDoubles[*type - 1];
  } else {
    warn(1034, nullptr, type);
    *dval = 0.0;
    *ierr = 1;
  }
  return 0;
}

int BLO3SII(int32_t* type, int32_t* ival, int32_t* ierr) {
  *ierr = 0;
  if (*type >= 1 && *type <= 4) {
    *ival = settings.simIntegers[*type - 1];
  } else {
    warn(1035, nullptr, type);
    *ival = 0;
    *ierr = 1;
  }
  return 0;
}

int dsbGetBlockDescription(char* descr, char* version, int descrLen, int versionLen) {
  // Both lengths are passed because the caller's field may differ in size: a longer one is padded
  // with blanks, a shorter one cuts the text.
  dsbFillField(descr, descrLen, settings.blockDescription, sizeof settings.blockDescription);
  dsbFillField(version, versionLen, settings.blockVersion, sizeof settings.blockVersion);
  return 0;
}

int dsbGetModelDescription(char* descr, char* version, int descrLen, int versionLen) {
  dsbFillField(descr, descrLen, settings.modelDescription, sizeof settings.modelDescription);
  dsbFillField(version, versionLen, settings.modelVersion, sizeof settings.modelVersion);
  return 0;
}

int dsbGetBlockHelp(char* text, int textLen) {
  // Without stored help the caller still gets a fully blank field, not untouched memory.
  if (settings.blockHelpKind == 1) {
    dsbFillField(text, textLen, settings.blockHelp, sizeof settings.blockHelp);
  } else {
    dsbFillField(text, textLen, " ", 1);
  }
  return 0;
}

int dsbGetModelHelp(char* text, int textLen) {
  if (settings.modelHelpKind == 1) {
    dsbFillField(text, textLen, settings.modelHelp, sizeof settings.modelHelp);
  } else {
    dsbFillField(text, textLen, " ", 1);
  }
  return 0;
}

int dsbGetModelName(char* text, int32_t* len, int32_t* kind, int textLen) {
  const int32_t last = mstrLastNonBlank(settings.modelName, sizeof settings.modelName);
  // A blank name is returned as one blank with length 1, not 0, so kind is what tells the two
  // cases apart.
  if (last > 0) {
    dsbFillField(text, textLen, settings.modelName, sizeof settings.modelName);
    *len = last;
    *kind = 1;
  } else {
    dsbFillField(text, textLen, " ", 1);
    *len = 1;
    *kind = 0;
  }
  return 0;
}
