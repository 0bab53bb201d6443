// Classic test problems for the integration methods: the problem records that the
// problem x method table (tests/test_methods.cpp) and the method benchmark
// (bench/bench_methods.cpp) run every method on.
//
// A problem is plain data plus plain functions: the right-hand side f(t, y), an
// optional analytic Jacobian (column-major, n x n), optional root functions, the
// tolerances and output times of the classic protocol, and a reference solution
// at every output (or at the last one) with the source it comes from. All arrays
// are 0-based. The evaluation order of every formula is fixed (see the comments)
// so that step and evaluation counts can be compared with the classic codes.
#pragma once

#include <vector>

struct MethodProblem {
  const char* name;  // robertson, vdp_mu1, vdp_mu1000, hires, arenstorf, falling_ball, ...
  int n;             // number of states
  bool stiff;        // needs an implicit method to be solved in reasonable time
  // Right-hand side y' = f(t, y).
  void (*f)(double t, const double* y, double* yp);
  // Analytic Jacobian df/dy, column-major: jac[i + j*n] = dfi/dyj. Null when none.
  void (*jac)(double t, const double* y, double* jac);
  // Root functions g(t, y) (ng of them) and the crossing each root asks for
  // (+1 rising, -1 falling, 0 both). ng = 0 and null pointers when none.
  int ng;
  void (*g)(double t, const double* y, double* gout);
  const int* jcross;
  bool stopAtFirstRoot;  // the classic protocol ends the run at the first root
  double t0;
  const double* y0;
  double rtol;
  const double* atol;  // n entries
  int nout;
  const double* tout;  // nout output times, increasing
  // Reference solution: refRows rows of n values; row k belongs to tout[k] when
  // refRows == nout, else the single row belongs to the last output (or, with
  // stopAtFirstRoot, to the first root at time rootTime).
  int refRows;
  const double* yref;
  double rootTime;        // exact or reference time of the first root; 0 when none
  const char* refSource;  // where the reference values come from
  // Reference time of the first crossing of each root function (ng entries,
  // null when none), and how close a reported root must come to it: the
  // accuracy the tolerances claim (absolute, in time units).
  const double* rootTimes;
  const double* rootTimeTol;
  // The largest error at an output, in units of the tolerance, that the
  // table accepts at the protocol tolerance; 0 means its default of a few
  // units. Local error control does not bound the global error: on the
  // oscillators the phase error grows from period to period.
  double maxScaledError;
};

// All problems, in a fixed order.
extern const MethodProblem kMethodProblems[];
extern const int kMethodProblemCount;

// A problem that gives only its name, size, right-hand side and tolerance
// (no Jacobian, roots, start values, outputs or reference), for the tests
// that drive a method call by call.
MethodProblem methodOdeOnly(const char* name, int n,
                            void (*f)(double t, const double* y, double* yp), double rtol);

// The problem with this name, or null.
const MethodProblem* methodProblem(const char* name);

// The derivatives f(t0, y0) at the start of P: the consistent y'(0) of the
// problem written as the residual f(t, y) - y'.
std::vector<double> methodStartDerivatives(const MethodProblem& p);

// Max over outputs/components of |y - yref| / (atol_i + rtol*|yref_i|) for one
// row of the reference: the error measured in units of the requested tolerance.
double methodScaledError(const MethodProblem& p, const double* y, const double* yref);
