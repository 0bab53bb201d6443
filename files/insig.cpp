// Input signals from a trajectory file, evaluated with the trajectory's
// evaluator.
#include "files/insig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/msg.h"
#include "dsblock/work.h"
#include "files/atraj.h"
#include "files/atrajeval.h"
#include "files/dsin.h"
#include "files/vartab.h"
#include "integration/drvcommon.h"

namespace {

// Keeps one process-wide input trajectory and serves the model's input values and discontinuity
// times from it. simStartInputs sets the driver's event words, has dsuLoad read the file and set
// up the evaluator, then fetches the first event and the values at the start time. Later queries
// go through ready(), so until a load has fully succeeded the values are zero and no event is
// reported. Discontinuities are either reported and stepped past by the caller, or, without
// events, skipped inside dsuGetInputs. Both ways move the position held in the trajectory itself.
struct InputSignalState {
  TrajectoryRecord* inputTrajectory;  // with its evaluator; absent until loaded
  const char** inputNames;            // the model's input names (texts not owned)
  int inputCount;
  int inputsNotReady;  // 1 while no usable evaluator exists
  int withEvents;      // 0 (evu = 0): discontinuities are jumps without events
};
InputSignalState inputSignals = {nullptr, nullptr, 0, 1, 1};

bool realtimeGrid() { return experimentCommon.grid == 5; }

bool ready() { return !inputSignals.inputsNotReady && !realtimeGrid(); }

// Appends "   name\n" for every input to TEXT (of SIZE bytes) while the
// whole text stays within SIZE - 1 characters.
void appendInputNames(char* text, size_t size) {
  size_t length = std::strlen(text);
  for (int i = 0; i < inputSignals.inputCount; ++i) {
    const char* name = inputSignals.inputNames[i] ? inputSignals.inputNames[i] : "";
    // The 4 covers three leading blanks and the newline: "u1" needs 6 characters. A name that does
    // not fit ends the list, so no name is cut.
    const size_t add = std::strlen(name) + 4;
    if (length + add > size - 1) break;
    std::snprintf(text + length, size - length, "   %s\n", name);
    length += add;
  }
}

}  // namespace

int dsuLoad(const char* name, TrajectoryRecord** /*slot*/, double startTime, int eventOrder,
            int* error, int warn, int* indexFlag) {
  // Starting from the reset state means a repeated load leaks nothing, and every early return
  // below leaves the inputs not ready.
  dsuFree();
  *error = 0;
  if (indexFlag) *indexFlag = 0;
  InputSignalState& s = inputSignals;
  s.withEvents = eventOrder >= 0 ? 1 : 0;
  const int nu = vartabInputCount();
  if (nu <= 0) return 0;
  s.inputNames = static_cast<const char**>(std::malloc(static_cast<size_t>(nu) * sizeof(char*)));
  if (!s.inputNames) return 0;  // the inputs stay zero
  s.inputCount = nu;
  double* u = workDOrNull(driverCommon.posRowU);
  for (int i = 0; i < nu; ++i) {
    // The row is touched only if its input count agrees with the variable table; otherwise nu
    // values could run past the input section.
    if (u && driverCommon.NU == nu) u[i] = 0.0;
    s.inputNames[i] = vartabInputName(i);
  }
  if (realtimeGrid()) return 0;

  if (!name || !*name) name = "dsu.txt";
  msgPrintf(0, "... \"%s\" loading (input signals u)\n", name);
  s.inputTrajectory = atrajRead(name, atrajDouble);
  if (!s.inputTrajectory) {
    char text[amatMessageSize];
    static const char openFailure[] = "Not possible to open file";
    if (std::strncmp(lastErrorMessage, openFailure, sizeof openFailure - 1) == 0) {
      // The reader's text is "Not possible to open file \"NAME\": REASON\n";
      // the reason follows the name, which may itself hold "\": ".
      char prefix[amatMessageSize];
      const int n0 = std::snprintf(prefix, sizeof prefix, "%s \"%s\": ", openFailure, name);
      const char* r = nullptr;
      // When the prefix was cut or does not match, r stays null and the parentheses in the message
      // are empty.
      if (n0 > 0 && static_cast<size_t>(n0) < sizeof prefix &&
          std::strncmp(lastErrorMessage, prefix, static_cast<size_t>(n0)) == 0)
        r = lastErrorMessage + n0;
      char reason[amatMessageSize];
      std::snprintf(reason, sizeof reason, "%s", r ? r : "");
      const size_t n = std::strlen(reason);
      // The newline is dropped because the reason is set inside parentheses.
      if (n > 0 && reason[n - 1] == '\n') reason[n - 1] = '\0';
      std::snprintf(text, sizeof text,
                    "The following model input signals are assumed to be zero during\nsimulation, "
                    "since file \"%s\" could not be opened\n(%s):\n",
                    name, reason);
    } else {
      msgPrint(1, lastErrorMessage);
      std::snprintf(text, sizeof text,
                    "The following model input signals are assumed to be zero during\nsimulation, "
                    "since file \"%s\" could not be read:\n",
                    name);
    }
    appendInputNames(text, sizeof text);
    amatSetMessage("%s", text);
    if (warn) msgPrint(1, text);
    *error = -1;
    return *error;
  }
  const char* first = atrajGetName(s.inputTrajectory, 0);
  if (indexFlag && first && std::strcmp(first, "Index") == 0) *indexFlag = 1;

  const int rc = atrajEvalInit(s.inputTrajectory, s.inputNames, nu, startTime);
  // With 1 only some inputs are missing, so control still reaches the line that marks the
  // evaluator usable.
  if (rc == 1) {
    char missing[amatMessageSize];
    std::snprintf(missing, sizeof missing, "%s", lastErrorMessage);
    char text[amatMessageSize];
    // A long file name and list are cut at the size of the message buffer.
    const int length =
        std::snprintf(text, sizeof text,
                      "The following model input signals are not defined by the trajectory on\n"
                      "file \"%s\" and are assumed to be zero during simulation:\n%s",
                      name, missing);
    if (length < 0) text[0] = '\0';
    amatSetMessage("%s", text);
    if (warn) msgPrint(1, text);
  } else if (rc == 2) {
    // No usable evaluator: the inputs stay zero.
    msgPrint(1, lastErrorMessage);
    // *error is still 0 here, so simStartInputs carries on and gets zeros from dsuGetInputs.
    return 0;
  }
  s.inputsNotReady = 0;
  return 0;
}

int simStartInputs(const char* name, SimInputRecord* rec, int warn, int* indexFlag) {
  DriverCommon& dc = driverCommon;
  const ExperimentCommon& ec = experimentCommon;
  // Set before any return, since dsuNextEvent may leave both words untouched.
  dc.TU = dc.T;
  dc.hasInputEvent = 0;
  if (indexFlag) *indexFlag = 0;
  if (vartabInputCount() <= 0) return 0;
  int error = 0;
  dsuLoad(name, nullptr, dc.T, ec.evu == 1 ? ec.evuord : -1, &error, warn, indexFlag);
  if (error != 0) return error;
  dsuNextEvent(&dc.TU, &dc.hasInputEvent);
  // An event exactly at the start is refused too: with T = 0, a first discontinuity at 0 returns
  // 1, one at 0.5 passes.
  if (dc.hasInputEvent && dc.TU <= dc.T) {
    msgPrintf(2,
              "Next discontinuous point (=%e) of input signals before\ncurrent time instant =%e\n",
              dc.TU, dc.T);
    return 1;
  }
  const int nu = vartabInputCount();
  double* u = workDOrNull(dc.posRowU);
  double* values = static_cast<double*>(std::malloc(static_cast<size_t>(nu) * sizeof(double)));
  if (!values) return 0;  // the record keeps its input values
  dsuGetInputs(dc.T, values);
  if (u && dc.NU == nu) std::memcpy(u, values, static_cast<size_t>(nu) * sizeof(double));
  if (rec) {
    int k = 0;
    // k counts input entries only: if just entries 2 and 4 are inputs, they take values[0] and
    // values[1].
    for (int i = 0; i < rec->ni && k < nu; ++i) {
      if (rec->entries[i].category == ivInput) rec->entries[i].value = values[k++];
    }
  }
  std::free(values);
  return 0;
}

void dsuGetInputs(double t, double* u) {
  const int nu = vartabInputCount();
  if (!ready() || nu != inputSignals.inputCount) {
    for (int i = 0; i < nu; ++i) u[i] = 0.0;
    return;
  }
  TrajectoryRecord* traj = inputSignals.inputTrajectory;
  if (!inputSignals.withEvents) {
    // Without input events the evaluation moves past every discontinuity
    // that t has passed, so the right limits are used after it.
    int pending = 0;
    double next = atrajEvalEventTime(traj, &pending);
    // The comparison is strict, so at the discontinuity itself nothing is skipped. With points at
    // 1 and 2, t = 1 skips none, t = 1.5 skips the first and t = 2.5 both. The skip is lasting: a
    // later call with a smaller t does not step back.
    while (pending && t > next) {
      atrajEvalNextEvent(traj);
      const double before = next;
      next = atrajEvalEventTime(traj, &pending);
      // A time that does not increase would otherwise keep the loop running forever.
      if (next <= before) break;
    }
  }
  atrajEvalD(traj, t, u);
}

void dsuNextEvent(double* t, int* exists) {
  if (!ready()) return;
  // Only the flag is cleared; *t keeps its old value.
  if (!inputSignals.withEvents) {
    *exists = 0;
    return;
  }
  *t = atrajEvalEventTime(inputSignals.inputTrajectory, exists);
}

void dsuAdvance() {
  // One call passes one discontinuity; dsuNextEvent then has to be asked again for the following
  // one.
  if (ready()) atrajEvalNextEvent(inputSignals.inputTrajectory);
}

void dsuFree() {
  atrajFree(inputSignals.inputTrajectory);
  std::free(inputSignals.inputNames);
  // Null pointers make a second call harmless to the name array, and the not-ready flag turns
  // later queries back to zeros.
  inputSignals = InputSignalState{nullptr, nullptr, 0, 1, 1};
}
