// The driver main: command line, log, stale files, model start-up, the
// simulation input record, and the one action of the run.
#include "driver/simmain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/classic.h"
#include "driver/control.h"
#include "driver/interrupt.h"
#include "driver/msg.h"
#include "driver/report.h"
#include "driver/terminal.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "equations/blockwrap.h"
#include "files/amat.h"
#include "files/dsin.h"
#include "files/insig.h"
#include "files/result.h"
#include "files/shareinfo.h"
#include "files/vartab.h"
#include "integration/aadsbs.h"
#include "integration/drvcommon.h"
#include "integration/ivc.h"
#include "integration/linearize.h"
#include "methods/machconst.h"
#include "model/vartable.h"

namespace {

const char* const usageLines[] = {
    "  Usage: %s [-ehilst] [-bdfoprvc] [file_in [file_out]]\n",
    "         simulate, trim, linearize a model with vantrel\n",
    "  Use at most ONE of the ACTION options (default: -s)\n",
    "    -e       list command examples\n",
    "    -h       list this command summary\n",
    "    -i       generate Vantrel input file\n",
    "    -l       linearize at initial value\n",
    "    -s       simulate\n",
    "    -t       trim (= implicit for -l,-s; initial value calculation)\n",
    "  Use any of the additional options\n",
    "    -b       generate file in binary format (only for -i, -t)\n",
    "    -c cmd   execute command cmd after simulation end\n",
    "    -d file  use input defaults from \"file\"\n",
    "    -f file  store final states on \"file\" (default: \"dsfinal.txt\"; only for -s)\n",
    "    -n       if -t successful, use default weights in output file (only for -t)\n",
    "    -o       generate input file in old format (only for -i)\n",
    "    -p       precede output lines by program name (useful for multi-processes)\n",
    "    -r       generate Vantrel input file using timer defaults (only for -i)\n",
    "    -u file  read input signals from \"file\" (default: \"dsu.txt\")\n",
    "    -v       verify input (store complete input in \"dsinver.txt\")\n",
    "    -w file  write log output (default: \"dslog.txt\"; no log for file=\"nolog\")",
};

const char* const exampleText =
    "  Examples for using vantrel:\n"
    "\n"
    "    vantrel -i                     -- generate vantrel input file dsin.txt\n"
    "    vantrel -ib dsin.mat           -- generate vantrel input file dsin.mat\n"
    "                                   -- in Matlab binary format\n"
    "    vantrel -s                     -- simulate (read from dsin.txt and\n"
    "                                   -- write on dsres.mat or dsres.txt)\n"
    "    vantrel -tn dsin.txt dsin2.txt -- perform initial value calculation\n"
    "                                   -- (read from dsin.txt, write to dsin2.txt)\n"
    "    vantrel -s  dsin2.txt res.mat  -- perform simulation\n"
    "                                   -- (read from dsin2.txt, write to res.mat)\n"
    "    vantrel -s -u u.mat            -- perform simulation using input signals\n"
    "                                   -- from u.mat\n";

// The complete input of -v.
const char* const simVerifyFile = "dsinver.txt";

// Run options of the command line.
struct RunOptions {
  int action = simActionSimulate;
  int actionCount = 0;
  int optionError = 0;
  char illegalLetter = ' ';
  int binaryOutput = 0;
  const char* command = nullptr;
  int commandFlag = 0;
  const char* defaultsFile = nullptr;
  int defaultsFlag = 0;
  int defaultWeights = 0;
  int linePrefix = 0;
  int timerDefaults = 0;
  const char* inputSignalFile = nullptr;
  int verify = 0;
  const char* logFile = "dslog.txt";
  const char* inputFile = "dsin.txt";
  const char* outputFile = nullptr;
  int fileCount = 0;
  int inputSignalHandle = 0;
};

// The usage text with the program name. The name is the user's argv[0], of
// any length: the text is built without a fixed buffer.
void printUsage() {
  std::string text;
  for (const char* line : usageLines) {
    const char* mark = std::strstr(line, "%s");
    if (mark) {
      text.append(line, mark - line);
      text += simRun.programName;
      text += mark + 2;
    } else {
      text += line;
    }
  }
  msgPrint(0, text.c_str());
}

void printWithName(int level, const char* format) { msgPrintf(level, format, simRun.programName); }

// Parses the options. Returns the index of the first file name.
int parseOptions(int argc, char** argv, RunOptions* o) {
  int i = 1;
  for (; i < argc && argv[i] && argv[i][0] == '-'; ++i) {
    const char* group = argv[i];
    for (int k = 1; group[k]; ++k) {
      const char letter = group[k];
      const char** target = nullptr;
      int missing = 0;
      switch (letter) {
        case 'b':
          o->binaryOutput = 1;
          break;
        case 'c':
          target = &o->command;
          missing = 2;
          o->commandFlag = 1;
          break;
        case 'd':
          target = &o->defaultsFile;
          missing = 1;
          o->defaultsFlag = 1;
          break;
        case 'f':
          target = &simRun.finalStatesName;
          missing = 6;
          break;
        case 'u':
          target = &o->inputSignalFile;
          missing = 3;
          break;
        case 'w':
          target = &o->logFile;
          missing = 4;
          break;
        case 'e':
          o->action = simActionExamples;
          ++o->actionCount;
          break;
        case 'h':
          o->action = simActionHelp;
          ++o->actionCount;
          break;
        case 'i':
          o->action = simActionGenerate;
          ++o->actionCount;
          break;
        case 'l':
          o->action = simActionLinearize;
          ++o->actionCount;
          break;
        case 's':
          o->action = simActionSimulate;
          ++o->actionCount;
          break;
        case 't':
          o->action = simActionTrim;
          ++o->actionCount;
          break;
        case 'n':
          o->defaultWeights = 1;
          break;
        case 'o':
          simRun.oldInputFormat = 1;
          break;
        case 'p':
          o->linePrefix = 1;
          break;
        case 'r':
          o->timerDefaults = 1;
          break;
        case 'v':
          o->verify = 1;
          break;
        default:
          o->optionError = 5;
          o->illegalLetter = letter;
          break;
      }
      if (!target) continue;
      if (i + 1 < argc && argv[i + 1]) {
        *target = argv[++i];  // the rest of this group is ignored
        break;
      }
      o->optionError = missing;
      if (letter == 'c') o->commandFlag = 0;
      if (letter == 'd') o->defaultsFlag = 0;
    }
  }
  if (o->actionCount > 1) o->optionError = 7;
  return i;
}

// True when the folder parts of A and B (before the last '/', "." when
// there is none) are one folder and the names behind them are equal.
bool sameFolderEntry(const char* a, const char* b) {
  const char* slashA = std::strrchr(a, '/');
  const char* slashB = std::strrchr(b, '/');
  const char* baseA = slashA ? slashA + 1 : a;
  const char* baseB = slashB ? slashB + 1 : b;
  if (std::strcmp(baseA, baseB) != 0) return false;
  const std::string folderA = slashA ? std::string(a, slashA - a + 1) : std::string("./");
  const std::string folderB = slashB ? std::string(b, slashB - b + 1) : std::string("./");
  struct stat sa, sb;
  if (stat(folderA.c_str(), &sa) == 0 && stat(folderB.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return folderA == folderB;
}

// True when A and B are the same file: the same device and inode when both
// exist; when neither exists yet, the same name in the same folder.
bool sameFile(const char* a, const char* b) {
  if (!a || !b) return false;
  struct stat sa, sb;
  const bool hasA = stat(a, &sa) == 0, hasB = stat(b, &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (hasA != hasB) return false;
  return sameFolderEntry(a, b);
}

// One file of the run and the part it plays. Files that are written while
// the run goes on (the log, the result, the share-info file) may be no other
// file of the run; a file written at the end (the final states, the
// generated input file) may be one that was read at the start.
struct FileRole {
  const char* name;
  const char* role;
  bool writtenEarly;
  bool writtenLate;
  bool channel;  // a file of the control channel
};

// Checks that no file plays two roles that destroy each other. OUTPUT the
// action's output file when known (null otherwise); SHARE the share-info
// file when it is written. Returns 1 for a clash, printed at level 2 with
// PRINT; 0 when every role has its own file. *LOGINVOLVED tells whether the
// log is one of the two.
int fileRolesClash(const RunOptions& o, const char* output, const char* share, bool print,
                   bool* logInvolved = nullptr) {
  const bool generate = o.action == simActionGenerate;
  const char* outputRole = o.action == simActionTrim        ? "initial value result file"
                           : o.action == simActionLinearize ? "linearization result file"
                                                            : "result file";
  const char* log = o.logFile && std::strcmp(o.logFile, "nolog") != 0 ? o.logFile : nullptr;
  const FileRole roles[] = {
      {o.inputFile, generate ? "generated input file" : "input file", false, generate, false},
      {o.defaultsFlag ? o.defaultsFile : nullptr, "defaults file (-d)", false, false, false},
      {o.inputSignalFile, "input-signal file (-u)", false, false, false},
      {log, "log file (-w)", true, false, false},
      {generate ? nullptr : output, outputRole, true, false, false},
      // Written right after the input was read, before any output.
      {o.verify && !generate ? simVerifyFile : nullptr, "verify file (-v)", false, true, false},
      {o.action == simActionSimulate ? simRun.finalStatesName : nullptr, "final-states file (-f)",
       false, true, false},
      {share, "share-info file", true, false, false},
      // The control channel writes, moves and removes its files while the
      // run goes on and at its end, whatever the action.
      {ctlStatusFile, "control-channel file", true, false, true},
      {ctlSuccessFile, "control-channel file", true, false, true},
      {ctlFailureFile, "control-channel file", true, false, true},
      {ctlRequestFile, "control-channel file", true, false, true},
      {ctlStopFile, "control-channel file", true, false, true},
      {ctlRequestTakenFile, "control-channel file", true, false, true},
      {ctlStopTakenFile, "control-channel file", true, false, true},
  };
  const int n = static_cast<int>(sizeof roles / sizeof roles[0]);
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const FileRole &a = roles[i], &b = roles[j];
      if (!a.name || !b.name || (a.channel && b.channel)) continue;
      const bool harmful = a.writtenEarly || b.writtenEarly || (a.writtenLate && b.writtenLate);
      if (!harmful || !sameFile(a.name, b.name)) continue;
      if (logInvolved) *logInvolved = a.name == log || b.name == log;
      // The refused run must not write its end report into the user's file.
      if (print && b.channel) ctlSwitchOff();
      if (print)
        msgPrintf(2,
                  "%s: the %s and the %s are the same file \"%s\".\nGive them different names.\n",
                  simRun.programName, a.role, b.role, b.name);
      return 1;
    }
  }
  return 0;
}

// Whether NAME is one of the files this run reads, or the log it writes.
bool isOwnFile(const char* name, const RunOptions& o) {
  if (sameFile(name, o.inputFile)) return true;
  if (o.logFile && std::strcmp(o.logFile, "nolog") != 0 && sameFile(name, o.logFile)) return true;
  if (o.defaultsFlag && sameFile(name, o.defaultsFile)) return true;
  if (o.inputSignalFile && sameFile(name, o.inputSignalFile)) return true;
  return false;
}

// Whether NAME is an output file of an earlier run that this run removes:
// a regular file that is none of the files this run reads, nor the log it
// writes. A directory, a device node, a pipe or a socket that carries an
// output name is the user's, not a stale file (as root, the result name
// /dev/null must not delete the device); so is a symbolic link, which the
// output is written through (the result name /dev/stdout must not delete
// the link, nor the file standard output is redirected to).
bool isStale(const char* name, const RunOptions& o) {
  struct stat st;
  if (lstat(name, &st) == 0 && !S_ISREG(st.st_mode)) return false;
  return !isOwnFile(name, o);
}

// The output files of an earlier run that this run removes at its start.
std::vector<const char*> staleFiles(const RunOptions& o) {
  std::vector<const char*> names;
  if (o.action == simActionLinearize) {
    names.push_back(simDefaultLinearText);
    names.push_back(simDefaultLinearBinary);
  } else {
    names.push_back(simDefaultResultText);
    names.push_back(simDefaultResultBinary);
  }
  if (o.outputFile) names.push_back(o.outputFile);
  names.push_back(simDefaultShareInfoFile);
  return names;
}

// Locks of the stale files, held from the check at the start until they
// are removed.
std::vector<int> staleLocks;

// Takes the lock of every stale file that exists, and of the file a
// symbolic link with an output name leads to. A run that writes its result
// holds the lock of that file (resOpen): a file that cannot be locked is
// being written by another run. Returns its name, or null when every lock
// was taken.
const char* lockStaleFiles(const RunOptions& o) {
  for (const char* name : staleFiles(o)) {
    struct stat st;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode) || isOwnFile(name, o)) continue;
    const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;  // no such file
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      close(fd);
      return name;
    }
    staleLocks.push_back(fd);
  }
  return nullptr;
}

// Removes the stale files (their locks held) and drops the locks.
void removeStaleFiles(const RunOptions& o) {
  for (const char* name : staleFiles(o))
    if (isStale(name, o)) unlink(name);
  for (int fd : staleLocks) close(fd);
  staleLocks.clear();
}

// The fields that the record and ExperimentCommon share, by name.
// clang-format off
#define VANTREL_SHARED_SETTINGS(X)                                                          \
  X(StartTime) X(StopTime) X(Increment) X(nInterval) X(Tolerance) X(MaxFixedStep)           \
  X(Algorithm) X(grid) X(nt) X(dense) X(evgrid) X(evu) X(evuord) X(error) X(xd0c) X(f3)     \
  X(f4) X(f5) X(debug) X(pdebug) X(fmax) X(ordmax) X(hmax) X(hmin) X(h0) X(teps) X(eveps)   \
  X(eviter) X(delaym) X(fexcep) X(tscale) X(shared) X(memkey)                               \
  X(lprec) X(lx) X(lxd) X(lu) X(ly) X(lz) X(lw) X(la) X(lperf) X(levent) X(lres) X(lshare)  \
  X(lform)
// clang-format on

void recordFromExperiment(SimInputRecord* rec, const ExperimentCommon& e) {
#define X(f) rec->f = e.f;
  VANTREL_SHARED_SETTINGS(X)
#undef X
  rec->jac = e.jac;
}

void experimentFromRecord(ExperimentCommon* e, const SimInputRecord& rec) {
#define X(f) e->f = rec.f;
  VANTREL_SHARED_SETTINGS(X)
#undef X
  // The model's default jac is non-zero only when it supplies an analytic
  // Jacobian; otherwise the numerical one is kept whatever the file says.
  if (e->jac != 0) e->jac = rec.jac;
}

// Counts of the vectors of the start-up, for bounds on the entry loops.
struct StartVectors {
  double* param;
  int nparam;
  double* x0;
  double* xd0;
  double* xScale;
  int nx;
};

StartVectors startVectors() {
  StartVectors v;
  v.param = workDOrNull(parameterVector.dp);
  v.nparam = v.param ? parameterVector.ndp + parameterVector.nip + parameterVector.nlp : 0;
  v.x0 = workDOrNull(driverCommon.posX0);
  v.xd0 = workDOrNull(driverCommon.posXD0);
  v.xScale = workDOrNull(driverCommon.posXScale);
  v.nx = driverCommon.NXMAX > driverCommon.NX ? driverCommon.NXMAX : driverCommon.NX;
  return v;
}

// Builds the record from the model's defaults and the initial-value tables.
int buildRecord(SimInputRecord* rec) {
  dsinDefaults(rec);
  recordFromExperiment(rec, experimentCommon);
  rec->ndp = parameterVector.ndp;
  rec->nip = parameterVector.nip;
  rec->nlp = parameterVector.nlp;
  int32_t np = 0, nx = 0, ny = 0, nu = 0, nw = 0;
  InitialValueEntry* entries = nullptr;
  char** names = vartabInitialTables(&np, &nx, &ny, &nu, &nw, &entries);
  char** descriptions = vartabInitialDescriptions();
  if (dsinSetEntries(rec, np, nx, ny, nu, nw, names, descriptions, entries) != 0) {
    msgPrint(2, lastErrorMessage);
    return 1;
  }
  rec->ntgrid = 0;
  rec->tgrid = nullptr;
  StartVectors v = startVectors();
  int kp = 0, kx = 0, kd = 0;
  for (int i = 0; i < rec->ni; ++i) {
    InitialValueEntry& e = rec->entries[i];
    if (e.category == ivParameter) {
      if (kp < v.nparam) e.value = v.param[kp];
      ++kp;
    } else if (e.category == ivState) {
      if (kx < v.nx && v.x0) e.value = v.x0[kx];
      if (kx < v.nx && v.xScale) v.xScale[kx] = 1.0;
      ++kx;
    } else if (e.category == ivStateDerivative) {
      if (kd < v.nx && v.xd0) e.value = v.xd0[kd];
      ++kd;
    }
  }
  return 0;
}

// Hands the record read from the input file back to the driver.
void recordToDriver(const SimInputRecord& rec) {
  experimentFromRecord(&experimentCommon, rec);
  if (rec.ntgrid > 0)
    drvSetTimeGrid(rec.ntgrid, rec.tgrid);
  else
    drvSetTimeGrid(0, nullptr);
  driverCommon.T = experimentCommon.StartTime;
  StartVectors v = startVectors();
  int kp = 0, kx = 0, kd = 0;
  for (int i = 0; i < rec.ni; ++i) {
    const InitialValueEntry& e = rec.entries[i];
    if (e.category == ivParameter) {
      if (kp < v.nparam) v.param[kp] = e.value;
      ++kp;
    } else if (e.category == ivState) {
      if (kx < v.nx && v.x0) v.x0[kx] = e.value;
      if (kx < v.nx && v.xScale) v.xScale[kx] = ivcNominalOrOne(e.min, e.max, e.nominal);
      ++kx;
    } else if (e.category == ivStateDerivative) {
      if (kd < v.nx && v.xd0) v.xd0[kd] = e.value;
      ++kd;
    }
  }
}

// Reads an input or defaults file over the record; 0 ok, 1 failure (printed).
int readInput(const char* name, const char* note, SimInputRecord* rec) {
  msgPrintf(0, "... \"%s\" loading (%s)\n", name, note);
  if (avantrelRead(name, rec)) return 0;
  // A terminate signal interrupts an open or read that waits (a FIFO): the
  // run ends for the signal, not for the file.
  if (signalState.terminateSignal != 0) simSignalEnd(signalState.terminateSignal);
  msgPrint(2, lastErrorMessage);
  return 1;
}

// Writes the record as an input file in the version of the run; 0 ok.
int writeInput(const char* name, int binary, const SimInputRecord& rec, const char* description,
               const double* stateScales) {
  if (simRun.oldInputFormat) return dsinWriteV11(name, binary, &rec, description, stateScales);
  return dsinWriteV14(name, binary, &rec, description);
}

// The simulation: result file, share-info file, grid, main loop.
int simulate(RunOptions& o, int* ok) {
  const ExperimentCommon& e = experimentCommon;
  const char* output =
      o.outputFile ? o.outputFile : (e.lform ? simDefaultResultBinary : simDefaultResultText);
  if (fileRolesClash(o, e.lres == 1 ? output : nullptr,
                     e.lshare == 1 ? simDefaultShareInfoFile : nullptr, true))
    return 2;
  if (e.lres == 1)
    msgPrintf(0, "... \"%s\" creating (simulation result file)\n", output);
  else
    msgPrintf(0, "results will NOT be written to file \"%s\", because \"lres=0\".\n", output);
  if (resOpen(output, o.inputSignalHandle) != 0) return 2;
  // The share record borrows its names: both lists are arrays of the
  // variable table's texts (the arrays alone are this run's). Nothing of it
  // goes to shareInfoFree.
  ShareInfoRecord share;
  shareInfoClear(&share);
  char** paramNames = nullptr;
  char** resNames = nullptr;
  int status = 0;
  if (e.lshare == 1 || e.grid == 5) {
    share.ndp = parameterVector.ndp;
    share.nip = parameterVector.nip;
    share.nlp = parameterVector.nlp;
    share.memkey = e.memkey;
    paramNames = vartabParameterNames();
    int32_t nres = 0;
    share.param_names = paramNames;
    resNames = vartabResultColumnNames(&nres);
    share.res_names = resNames;
    share.nres = nres;
    share.param = workDOrNull(parameterVector.dp);
  }
  if (e.lshare == 1) {
    msgPrintf(0, "... \"%s\" creating (shared memory info-file)\n", simDefaultShareInfoFile);
    if (shareInfoWrite(simDefaultShareInfoFile, share, "Generated by Vantrel") != 0) status = 2;
  }
  if (status == 0 && e.grid == 5) {
    int debugLevel = (e.debug & 1) ? e.pdebug : 0;
    const double* param =
        parameterVector.ndp + parameterVector.nip + parameterVector.nlp < 1 ? nullptr : share.param;
    if (rtStart(&share, e.shared, debugLevel, e.tscale, e.Increment, &experimentCommon, param) != 0)
      status = 2;
  }
  std::free(paramNames);
  std::free(resNames);
  if (status != 0) return 2;

  status = simIntegrate();
  if (status == 2) return 2;
  *ok = 1;
  return status == 1 ? 0 : 1;
}

// The file names behind the options: file_in and file_out.
void takeFileNames(RunOptions& o, int argc, char** argv, int firstFile) {
  o.fileCount = argc - firstFile;
  if (o.fileCount > 2) return;
  if (o.fileCount >= 1) o.inputFile = argv[firstFile];
  if (o.fileCount == 2) o.outputFile = argv[firstFile + 1];
}

// Performs everything after the option road; returns the exit code and
// sets *OK for the terminal section.
int run(RunOptions& o, SimInputRecord& rec, int* ok) {
  *ok = 0;
  // File names (taken by takeFileNames).
  if (o.fileCount > 2) {
    printWithName(0, "%s: more than two file names given\n\n");
    printUsage();
    return 2;
  }
  // A command line that gives one file two roles destroys the user's
  // files: it is refused before anything is removed or written (the log,
  // when it is one of them, was not opened).
  if (fileRolesClash(o, o.outputFile, nullptr, true)) return 2;

  // Stale output files of an earlier run (their locks were taken at the
  // start).
  removeStaleFiles(o);

  if (simStartModel() != 0) return 2;
  simCheckSignals();

  if (o.timerDefaults) {
    experimentCommon.Increment = 0.1;
    experimentCommon.nInterval = 0;
    experimentCommon.Algorithm = 11;
    experimentCommon.grid = 5;
    experimentCommon.shared = 1;
    experimentCommon.lshare = 1;
  }
  if (buildRecord(&rec) != 0) return 2;
  if (o.defaultsFlag && readInput(o.defaultsFile, "vantrel default input file", &rec) != 0)
    return 2;

  double* stateScales = workDOrNull(driverCommon.posXScale);
  if (o.action == simActionGenerate) {
    if (stateScales) dsinStateScales(&rec, stateScales);
    simStartInputs(o.inputSignalFile, &rec, 0, &o.inputSignalHandle);
    if (simRun.oldInputFormat)
      msgPrintf(0, "... \"%s\" creating (vantrel input file of vantrel version 4.1).\n",
                o.inputFile);
    else
      msgPrintf(0, "... \"%s\" creating (vantrel input file).\n", o.inputFile);
    if (writeInput(o.inputFile, o.binaryOutput, rec, "Generated by Vantrel", stateScales) != 0) {
      msgPrint(2, lastErrorMessage);
      return 2;
    }
    vartabFreeInitial();
    *ok = 1;
    return 0;
  }

  if (readInput(o.inputFile, "vantrel input file", &rec) != 0) return 2;
  simCheckSignals();
  recordToDriver(rec);
  blo3ParametersToDouble();
  if (simStartInputs(o.inputSignalFile, &rec, 1, &o.inputSignalHandle) > 0) return 2;
  int ierr = 0;
  drvCheckSettings(&ierr);
  if (ierr != 0) return 2;

  if (o.verify) {
    msgPrintf(0, "... \"%s\" creating (vantrel verify input file)\n", simVerifyFile);
    if (writeInput(simVerifyFile, 0, rec, "Generated by Vantrel", stateScales) != 0) {
      msgPrint(2, lastErrorMessage);
      return 2;
    }
  }

  const int ivc = ivcCalculate(&rec, o.defaultWeights);
  if (ivc > 0) return 2;
  simCheckSignals();

  if (o.action == simActionTrim) {
    const char* output = o.outputFile
                             ? o.outputFile
                             : (o.binaryOutput ? simDefaultResultBinary : simDefaultResultText);
    if (fileRolesClash(o, output, nullptr, true)) return 2;
    msgPrintf(0, "... \"%s\" creating (initial value result file)\n", output);
    if (dsinWriteV14(output, o.binaryOutput, &rec,
                     "Generated by initial value calculation of Vantrel") != 0) {
      // The writer only leaves its reason in the library message.
      msgPrint(2, lastErrorMessage);
      return 2;
    }
    if (ivc == -1) return 2;
    vartabFreeInitial();
    *ok = 1;
    return 0;
  }

  if (o.action == simActionLinearize) {
    const int lform = experimentCommon.lform;
    const char* output =
        o.outputFile ? o.outputFile : (lform ? simDefaultLinearBinary : simDefaultLinearText);
    if (fileRolesClash(o, output, nullptr, true)) return 2;
    LinearizationResult result;
    linClearResult(&result);
    if (linLinearize(&rec, &result) != 0) return 2;
    msgPrintf(0, "... \"%s\" creating (result of linearization)\n", output);
    if (linWriteResult(output, lform ? 1 : 0, result, "Generated by Vantrel") != 0) {
      // The writer only leaves its reason in the library message.
      msgPrint(2, lastErrorMessage);
      linFreeResult(&result);
      return 2;
    }
    linFreeResult(&result);
    driverCommon.finalStatus = 1;
    *ok = 1;
    return 0;
  }

  return simulate(o, ok);
}

}  // namespace

int simStartModel() {
  // Block 1 is the compiled model, reached through the block wrappers. The
  // callee reads an 8-character node text.
  DsblockInterface block1;
  dsbModelWrappers(&block1);
  block1.B = mdlDefineSignals;
  dsbRegisterBlock(&block1);
  drvSetMachineConstants();
  const int block = 1, mode = -1;
  int ierr = 0;
  drvInitialize(&block, &mode, "++++    ", &ierr, 8);
  if (ierr == 0) simRun.modelSetUp = 1;
  return ierr;
}

int simMain(int argc, char** argv) {
  // Start.
  driverCommon.finalStatus = 0;
  driverCommon.IDBLO = 1;
  simRunReset();
  RunOptions o;
  if (argc > 0 && argv && argv[0]) simRun.programPath = argv[0];
  simRun.programName = mstrBaseName(simRun.programPath);
  simInstallSignalHandlers();

  const int firstFile = parseOptions(argc, argv, &o);
  SimInputRecord rec;
  dsinDefaults(&rec);
  simRun.action = o.action;
  simRun.record = &rec;
  int ok = 0, code = 2;

  if (o.optionError != 0 || o.action == simActionExamples || o.action == simActionHelp) {
    // The error and listing road.
    msgOpenLog(simRun.programPath, o.logFile);
    printWithName(0, "%s started\n");
    switch (o.optionError) {
      case 1:
        printWithName(2, "%s: argument for option -d is missing.\n");
        break;
      case 2:
        printWithName(2, "%s: argument for option -c is missing.\n");
        break;
      case 3:
        printWithName(2, "%s: argument for option -u is missing.\n");
        break;
      case 4:
        printWithName(2, "%s: argument for option -w is missing.\n");
        break;
      case 5:
        msgPrintf(2, "%s: illegal option \"%c\".\n", simRun.programName, o.illegalLetter);
        break;
      case 7:
        msgPrint(2, "only ONE of the action options \"ehilst\" is allowed.\n");
        break;
      default:
        break;
    }
    if (o.action == simActionExamples)
      msgPrint(0, exampleText);
    else
      printUsage();
    const bool listing = o.action == simActionExamples || o.action == simActionHelp;
    ok = listing ? 1 : 0;
    code = listing ? 0 : 2;
  } else {
    takeFileNames(o, argc, argv, firstFile);
    bool logInvolved = false;
    const bool clash =
        o.fileCount <= 2 && fileRolesClash(o, o.outputFile, nullptr, false, &logInvolved);
    // A run that would remove the result file another run is writing is
    // refused before it touches anything: no log, no removal, no control
    // files (the other run's), no command.
    const char* busy = o.fileCount <= 2 && !clash ? lockStaleFiles(o) : nullptr;
    if (busy) {
      msgOpenLog(simRun.programPath, nullptr);
      printWithName(0, "%s started\n");
      msgPrintf(2,
                "%s: the result file \"%s\" is being written by another run.\n"
                "This run is refused: it would remove that file. Wait until the other run\n"
                "has ended, or run in another folder.\n",
                simRun.programName, busy);
      msgFlush(0);
      simRun.record = nullptr;
      dsinFree(&rec);
      return 2;
    }
    msgOpenLog(simRun.programPath, clash && logInvolved ? nullptr : o.logFile);
    printWithName(0, "%s started\n");
    if (o.linePrefix) msgSetPrefix();
    code = run(o, rec, &ok);
  }
  simTerminal(ok, rec, o.action, o.commandFlag, o.command);
  simRun.record = nullptr;
  dsinFree(&rec);
  return code;
}
