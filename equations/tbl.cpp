// Interpolation tables (being completed): registration and evaluation are
// refused with a model error until the table code is in place.
#include "equations/tbl.h"

#include <cmath>

#include "source/dsblock5/modelerror.h"

TableRecord tables[tblMaxTables];
int lastTableId = -1;

int tblRound(double x) { return static_cast<int>(std::lround(x)); }

double korTableInit(double, double, const char*, const char*, const double*, int, int, double) {
  msgModelError("Interpolation tables are not available yet.");
}
double tblValue1D(double, double, double) {
  msgModelError("Interpolation tables are not available yet.");
}
double tblDerivative1D(double, double, double, double) {
  msgModelError("Interpolation tables are not available yet.");
}
double tblValue2D(double, double, double) {
  msgModelError("Interpolation tables are not available yet.");
}
double tblDerivative2D(double, double, double, double, double) {
  msgModelError("Interpolation tables are not available yet.");
}
TableRecord* tblCheckId(double) { msgModelError("Interpolation tables are not available yet."); }
void tblPrint() {}
void tblFreeAll() { lastTableId = -1; }
