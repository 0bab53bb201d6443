// Initial value calculation (being completed).
#include "integration/ivc.h"

#include "driver/msg.h"

int ivcCalculate(SimInputRecord*, int) {
  msgPrint(2, "The initial value calculation is not available yet.\n");
  return 1;
}

double ivcNominalOrOne(double, double, double nominal) { return nominal > 0.0 ? nominal : 1.0; }
int ivcEvaluate(int) { return 1; }
void ivcSaveIndicators() {}
int ivcHandleStartEvents(int* restart, InitialValueProblem*) {
  *restart = 0;
  return 1;
}
int ivcOptimize(InitialValueProblem*) {
  msgPrint(2, "The initial value calculation by optimization is not available.\n");
  return 1;
}
void ivcDumpProblem(const InitialValueProblem*) {}
void ivcPrintSolution(int, const InitialValueProblem*) {}
void ivcFreeProblem(InitialValueProblem*) {}
