// Message templates of the four numbered catalogues, indexed by message
// number (the DSblock utility catalogue by number - 1000). Entry 0 answers
// every number outside a catalogue.
#include "driver/catalogtexts.h"

// Integrator messages 1..50.
const char* const rpderrTexts[51] = {
    /* 0 */ "No error text available (wrong error number %d).\n",
    /* 1 */ "Some element of INFO vector is not zero or one.\n",
    /* 2 */ "Number of equations NEQ (=%d) <= 0.\n",
    /* 3 */ "Maximum order MAXORD (=%d) out of range.\n",
    /* 4 */
    "Length needed for double precision work array DUM is %d,\nexceeds actual length = %d.\n",
    /* 5 */ "Length needed for integer work array IDUM is %d,\nexceeds actual length = %d.\n",
    /* 6 */ "Some element of relative tolerance vector RTOL is < 0.\n",
    /* 7 */ "Some element of absolute tolerance vector ATOL is < 0.\n",
    /* 8 */ "All elements of relative and absolute tolerance vectors\nRTOL and ATOL are zero.\n",
    /* 9 */ "INFO(4) = 1 and TSTOP (=%e) before TOUT (=%e).\n",
    /* 10 */ "Maximum step size HMAX (=%e) < 0.0.\n",
    /* 11 */ "Next output time TOUT (=%e) before last\noutput time T (=%e).\n",
    /* 12 */ "INFO(8)=1 and required initial stepsize H0=0.0\n",
    /* 13 */ "Some element of error weight vector WT is <= 0.0\n",
    /* 14 */
    "Next output point TOUT (=%e) too close to\ninitial/event time T (=%e) to start integration.\n",
    /* 15 */ "INFO(4)=1 and TSTOP (=%e) before actual\ntime instant T (=%e).\n",
    /* 16 */
    "Lower band width ML (=%d) of Jacobian out of range\n(either < 0 or > number of equations "
    "NEQ).\n",
    /* 17 */
    "Upper band width MU (=%d) of Jacobian out of range\n(either < 0 or > number of equations "
    "NEQ).\n",
    /* 18 */
    "Output time TOUT is equal to starting time T (=%e).\nThis is not allowed for the used "
    "integrator. Other integrators\nmay support T=TOUT on the first call.\n",
    /* 19 */ "Number of root equations NG (=%d) < 0.\n",
    /* 20 */ "A root too near to initial point detected.\n",
    /* 21 */
    "INFO(1) = -1. May have one of the following reasons:\n- Wrong initialization of INFO(1)\n- "
    "The last call of the integrator terminated with negative IDID\n  and no appropriate action "
    "was taken (or action was taken and\n  INFO(1) was not reset to 0 or 1)\n- An error occured on "
    "the last call of the integrator and the\n  integrator was called again with INFO(1)=-1.\n",
    /* 22 */ "Consecutive occurences of illegal input (5 times).\n",
    /* 23 */ "Some element of crossing type vector JCROSS is not -1, 0 or 1\n(JCROSS(%d) = %e).\n",
    /* 24 */
    "An apparent infinite loop has been detected. The integrator has made\nrepeated calls (5 "
    "times) at time T = %e and integration has\nnot advanced. Check the way you have set the "
    "parameters for the\ncall to the code, particularly INFO(1).\n",
    /* 25 */
    "Output time TOUT is equal to starting time T (=%e).\nThis is not allowed on continuation "
    "calls.\n",
    /* 26 */
    "Not allowed to change the value of the actual time instant T.\nT was changed from %e to %e.\n",
    /* 27 */
    "The direction of integration was changed at time TOUT = %e,\nwithout restarting the code.\n",
    /* 28 */ "INFO(1) = 1, but integrator was not initialized.\n",
    /* 29 */ "Wrong error text (number 29)\n",
    /* 30 */ "Wrong error text (number 30)\n",
    /* 31 */
    "Number of equations (NEQ) increased between calls of integrator\n(NEQ_OLD = %d, NEQ_NEW = "
    "%d).\n",
    /* 32 */ "At time T (=%e), length LDUM (=%d) of work array DUM too small\n",
    /* 33 */ "At time T (=%e), length LIDUM (=%d) of work array IDUM too small\n",
    /* 34 */
    "At time T (=%e), weighted error tolerance EWT(%d) (=%e)\nhas become less or equal 0.\n",
    /* 35 */ "Wrong error text (number 35)\n",
    /* 36 */
    "At time T (=%e) next step size H (=%e) too small\n(T + H = T on the next step). Solver will "
    "continue.",
    /* 37 */ "Wrong error text (number 37)\n",
    /* 38 */ "Wrong error text (number 38)\n",
    /* 39 */ "Wrong error text (number 39)\n",
    /* 40 */ "Wrong error text (number 40)\n",
    /* 41 */ "Wrong error text (number 41)\n",
    /* 42 */ "Required minimum stepsize HMIN (=%e) < 0\n",
    /* 43 */ "Weighted error tolerance EWT (%d) (=%e) is negative.\n",
    /* 44 */ "Wrong error text (number 44)\n",
    /* 45 */ "Wrong error text (number 45)\n",
    /* 46 */ "Wrong error text (number 46)\n",
    /* 47 */ "Wrong error text (number 47)\n",
    /* 48 */ "Interpolation of derivative of order K (=%d) is not allowed.\n",
    /* 49 */
    "Interpolation was required for a time instant T (=%e), which\nis not in the current interval "
    "of integration\nTCUR - HU (=%e) ... TCUR (=%e), where\nTCUR is the current time instant and "
    "HU is the last stepsize used.\n",
    /* 50 */ "Above warning will be suppressed in the sequel, printed (%d) times.\n",
};

// Simulation and experiment messages 1..79.
const char* const dserrsTexts[80] = {
    /* 0 */ "No error text available (wrong error number %d).\n",
    /* 1 */
    "Only numeric calculation of Jacobian possible, therefore\ncode for symbolic Jacobian will not "
    "be used.\n",
    /* 2 */
    "ODE integration method not allowed, if F5 equation activated\n(F5=1: solve overdetermined DAE "
    "using stabilization equation).\n",
    /* 3 */
    "DAE integration method %s not allowed for overdetermined\nDAE with actual setting of "
    "F3/F4/F5\n(F3 = %d, F4 = %d, F5 = %d).\n",
    /* 4 */
    "HDAE integration method MEXX not allowed for HDAE, if\nF3 equation activated (F3=1: use "
    "index-1 condition during integration).\n",
    /* 5 */
    "Final simulation time tEnd (=%e) must be greater than or\nequal to initial time t0 (=%e).\n",
    /* 6 */ "Communication time gride size dT (=%e)\nmust be greater than or equal to zero.\n",
    /* 7 */
    "Either communication grid size dT (=%e) or\nnumber of communication intervalls nCom "
    "(=%d)\nmust be greater than zero.\n",
    /* 8 */
    "Number of communication intervals nCom (=%d)\nmust be greater than or equal to zero.\n",
    /* 9 */ "Relative tolerance TolRel (=%e) must be\ngreater than zero.\n",
    /* 10 */
    "Integration method %d is not defined.\nAllowed integration methods are:\n\n        |         "
    "| model |       |        | dense | state |\nmethod  | imethod |  typ  | stiff | order  "
    "|output | event |\n--------+---------+-------+-------+--------+-------+-------+\ndeabm   |    "
    "1    |  ode  |  no   |  1-12  |  yes  |  no   |\nlsode1  |    2    |  ode  |  no   |  1-12  | "
    " yes  |  no   |\nlsode2  |    3    |  ode  |  yes  |  1-5   |  yes  |  no   |\nlsodar  |    4 "
    "   |  ode  | both  |1-12,1-5|  yes  |  yes  |\ndopri5  |    5    |  ode  |  no   |   5    |  "
    "no   |  no   |\ndopri8  |    6    |  ode  |  no   |   8    |  no   |  no   |\ngrk4t   |    7  "
    "  |  ode  |  yes  |   4    |  no   |  no   |\ndassl   |    8    |  dae  |  yes  |  1-5   |  "
    "yes  |  yes  |\nodassl  |    9    | hdae  |  yes  |  1-5   |  yes  |  yes  |\nmexx    |   10  "
    "  | hdae  |  no   |  2-24  |  no   |  no   |\neuler   |   11    |  ode  |  no   |   1    |  "
    "no   |  yes  |\nrkfix2  |   12    |  ode  |  no   |   2    |  no   |  yes  |\nrkfix3  |   13  "
    "  |  ode  |  no   |   3    |  no   |  yes  |\nrkfix4  |   14    |  ode  |  no   |   4    |  "
    "no   |  yes  |\n--------+---------+-------+-------+--------+-------+-------+\n",
    /* 11 */
    "Integration method %s is not allowed, since for a\nDAE-model only DAE integration methods are "
    "possible\n(use method=DASSL).\n",
    /* 12 */
    "ODE integration method %s is not allowed for a\nHDAE-model, if algebraic equations are "
    "present.\n(DIM(13) of blockB = NF2 = %d,\n DIM(14) of blockB = NF3 = %d,\n DIM(15) of blockB "
    "= NF4 = %d)\n",
    /* 13 */
    "HDAE integration method MEXX is not allowed for a\nHDAE-model, if algebraic equations are "
    "present\n(DIM(13) of blockB = NF2 = %d). \n",
    /* 14 */
    "Type of communication grid \"Grid = %d\", must be 1..5.\n(Grid = 1: equidistant grid\n      = "
    "2: vector of (monotonically increasing) grid points\n      = 3: automatic selection of grid "
    "by integrator\n      = 4: grid controlled by model (call to \"increment\" or to \"blosst\")\n "
    "     = 5: grid controlled by hardware-clock).\n",
    /* 15 */ "Parameter nT (= %d) must be greater than 0.\n",
    /* 16 */
    "Type of integrator behaviour at communication grid points\nDense = %d, must be 1, 2 or "
    "3\n(Dense = 1: step exactly to communication grid points and\n            restart "
    "integration.\n       = 2: step exactly to communication grid points and\n            continue "
    "integration.\n       = 3: interpolate at communication grid points if possible\n            "
    "by integration method). \n",
    /* 17 */
    "Type of event grid EvGrid = %d, must be 0 or 1.\n(EvGrid= 0: Event points are not included in "
    "the output\n       = 1: Event points are included in the output).\n",
    /* 18 */
    "Event order of input functions EvUord = %d, must be\ngreater than or equal to 0\n(If EvU = 1 "
    "then\n   EvUord =  0: discontinuities of input function points induce\n                time "
    "events\n          =  1: discontinuities in the function values and in its\n                "
    "first derivative induce time events\n          ...\n else EvUord has not effect "
    "(Discontinuities of inputs functions\n      do never induce time events).\n",
    /* 19 */
    "Type of error message Error = %d, must be 0, 1 or 2\n(Error = 0: print only one warning "
    "message of every message type,\n            if integration can be potentially continued.\n    "
    "   = 1: print warning message, if integration can be potentially\n            continued.\n    "
    "   = 2: print error message and terminate integration, even if\n            it may be "
    "possible to continue integration).\n",
    /* 20 */ "Parameter Jac = %d, must be 0 or 1.\n",
    /* 21 */ "Parameter xd0Comp = %d, must be 0 or 1.\n",
    /* 22 */ "Parameter f3 = %d, must be 0 or 1.\n",
    /* 23 */ "Parameter f4 = %d, must be 0 or 1.\n",
    /* 24 */ "Parameter f5 = %d, must be 0 or 1.\n",
    /* 25 */
    "Parameter Debug = %d, must be 0 or 1.\n(Debug = 0: do not print Debug information\n       = "
    "1: print Debug information of priority \"PriDebug\").\n",
    /* 26 */ "Parameter PriDebug = %d, must be > 0.\n",
    /* 27 */
    "Parameter fMax (= %d) must be greater than\nor equal to 0\n(fMax = 0: Number of function "
    "evaluations is not restricted\n      > 0: Integration is stopped after fMax evaluations of\n  "
    "         right hand side).\n",
    /* 28 */
    "Parameter OrdMax (= %d) must be greater than or equal to 0.\n(OrdMax = 0: order of "
    "integration method is not restricted\n        > 0: maximum order of integration method, if "
    "method order\n             can be varied).\n",
    /* 29 */
    "Parameter hMax (= %e) must be greater than or equal to 0.\n(hMax = 0: maximum stepsize of "
    "integration method is not restricted\n      > 0: maximum stepsize of integration method).\n",
    /* 30 */
    "Parameter hMin (= %e) must be greater than or equal to 0.\n(hMin = 0: minimum stepsize of "
    "integration method is not restricted\n      > 0: minimum stepsize of integration "
    "method).\nhmin is presently only available for method LSODAR\n",
    /* 31 */
    "Parameter h0 (= %e) must be greater than or equal to 0.\n(h0 = 0: initial stepsize of "
    "integration method is selected\n         by integration method.\n    > 0: initial stepsize of "
    "integration method to be used).\n",
    /* 32 */
    "Parameter tEps (= %e) must be greater than or equal to 0\n(tEps >= 0: bound to check, whether "
    "two time instants should be treated\n            as equal).\n",
    /* 33 */
    "Parameter EvEps (= %e) must be > 0\n(EvEps > 0: hysteresis epsilon at event points).\n",
    /* 34 */
    "Parameter EvIter (= %d) must be > 0\n(EvIter > 0: maximum number of iterations at an "
    "event).\n",
    /* 35 */
    "Parameter DelayMin (= %e) must be\ngreater than or equal to 0\n(DelayMin >= 0: minimum time "
    "increment in delay buffers).\n",
    /* 36 */
    "Grid = 2 and no communication time grid vector tgrid\nis provided. Grid is changed to 3 "
    "(automatic mode).\n",
    /* 37 */
    "Time instants of communication time grid vector tCom\nare not strict monotonically "
    "increasing\n(tCom( %d ) = %e,\n tCom( %d ) = %e).\n",
    /* 38 */ "Final time tEnd (=%e) must be greater than or\nequal to initial time t0 (=%e).\n",
    /* 39 */ "Wrong error text (number 39)\n",
    /* 40 */
    "Parameters dT (communication grid-size) and nCom (number of\ncommunication intervals) are "
    "both zero. This is not allowed.\nIntegration will be terminated. Modify dT or nCom to prevent "
    "this\nmessage.\n",
    /* 41 */
    "The next discontinuous point of the input signals (= %e)\nis located before the current time "
    "instant (= %e).\nThis is probably a programming error.\n",
    /* 42 */
    "In DSblock-subroutine blockS dimension of the state vector\nmodified to NX = DIMNEW(1) = %d. "
    "However, in DS-block subroutine\nblockB, the maximum number of state variables was defined to "
    "be\nNXMAX = DIM(1) = %d. Integration will be terminated.\nModify blockS or blockB subroutine "
    "to prevent this message.\n",
    /* 43 */
    "In DSblock-subroutine blockS dimension of the vector of\nindicator signals modified to NZ = "
    "DIMNEW(2) = %d.\nHowever, in DS-block subroutine blockB, the maximum number of\nindicator "
    "signals was defined to be NZMAX = DIM(4) = %d.\nIntegration will be terminated. Modify blockS "
    "or blockB subroutine\nto prevent this message.\n",
    /* 44 */
    "DSblock-subroutine blockS, argument HCROSS (%d) was\nset to %d. However, HCROSS(i) must be "
    "-1, 0 or 1.\nIntegration will be terminated.\n",
    /* 45 */
    "Integration will be terminated, since actual number of\nindicator signals NZ = %d is not zero "
    "and the choosen\nintegration method %s cannot handle state events.\nUse one of the "
    "integration methods with root finder\n(e.g. lsodar (=4) or dassl (=8)).\n",
    /* 46 */ "Error in subroutine aadsbs. Should never occur.\nVariable ACTION (= %d) is wrong.\n",
    /* 47 */
    "At current time instant T = %e more than\nfMax = %d evaluations of the right hand "
    "side\n(Actual number of function evaluations: %d,\n Defined maximum number of function\n "
    "evaluations                          : %d).\n",
    /* 48 */
    "At time T = %e in current integration interval\nT_interval = %e ... %e\na large amount of "
    "work has been expended\n(about 500 steps) in the integrator. Probably the "
    "communciation\ninterval is too large or the system is stiff.\n",
    /* 49 */
    "At current time T = %e\nthe error tolerances are too stringent. The tolerances "
    "were\nincreased to appropriate values.\n(e.g. %s (%d) = %e).\n",
    /* 50 */
    "At current time T = %e the local error test cannot be satisfied\neither because a solution is "
    "infinite (i.e. unstable system), or \nbecause a component of TolAbs is zero and the computed "
    "solution is\nzero too. Integration is terminated.\n",
    /* 51 */
    "At time T = %e, in current integration interval\nT_interval = %e ... %e\na large amount of "
    "work has been expended (about 500 steps) in the\nintegrator. Either the communication "
    "interval is too large or the\nproblem is stiff. In the latter case use a stiff solver "
    "instead\n(e.g. lsodar (=4) or dassl (=8)).\n",
    /* 52 */
    "At time T = %e the output interval is too small for\nintegration method %s to work "
    "efficiently.\nIntegration continues; consider a larger output interval.\n",
    /* 53 */
    "At time T = %e and stepsize\nH = %e the corrector could not converge.\nRepeated convergence "
    "test failures occurred on the last attempted step\nin the code. An inaccurate or "
    "ill-conditioned Jacobian may be the\nproblem. Integration will be terminated.\n",
    /* 54 */
    "At time T = %e and stepsize\nH = %e the matrix of partial derivatives\n(= Jacobian) is "
    "singular. Some of the model equations may be redundant.\nThe code cannot solve the problem as "
    "stated. It is possible that the\nredundant equations could be removed, and then the code "
    "could solve the\nproblem. It is also possible that a solution to your problem either "
    "does\nnot exist or is not unique. Integration will be terminated.\n",
    /* 55 */
    "At time T = %e the code had multiple\nconvergence test failures, preceeded by multiple error "
    "test failures,\non the last attempted step. It is possible that your problem is\nill-posed, "
    "and cannot be solved using this code. Or, there may be a\ndiscontinuity or singularity in the "
    "solution.\nIntegration will be terminated.\n",
    /* 56 */
    "At time T = %e and stepsize\nH = %e the corrector could not\nconverge because IRES was equal "
    "to minus one.\nIntegration will be terminated.\n",
    /* 57 */
    "At time T = %e and stepsize\nH = %e the corrector could not\nconverge because IRES was equal "
    "to minus two.\nIntegration will be terminated.\n",
    /* 58 */
    "At time T = %e and stepsize\nH = %e the DAE-solver failed to\ncompute the initial derivative "
    "of the state vector XD. This could\nhappen because the initial approximation to XD was not "
    "very good,\nor if a XD consistent with the initial X does not exist. The problem\ncould also "
    "be caused by an inaccurate or singular iteration matrix.\nIntegration will be terminated.\n",
    /* 59 */
    "At time T = %e and stepsize\nH = %e the code had repeated error test failures\non the last "
    "attempted step. A singularity in the solution may be\npresent. (For DAEs: Provide initial "
    "values of X and of XD which\nare consistent). Integration will be terminated.\n",
    /* 60 */ "Input parameter %s (= %d) must be 0 or 1.\n",
    /* 61 */
    "The next discontinuous point of the input signals (= %e)\nis located before the current time "
    "instant (= %e).\nThis is probably a programming error.\n",
    /* 62 */
    "Error in DSblock subroutine blockV at time T = %e.\nArgument INFO (=%d) has to be 0, 1 or "
    "2.\n",
    /* 63 */
    "Error in DSblock subroutine blockV at time T = %e.\nDimension of the state vector modified to "
    "NX = DIMNEW(1) = %d.\nHowever, in DS-block subroutine blockB, the maximum number of "
    "state\nvariables was defined to be NXMAX = DIM(1) = %d.\nIntegration will be terminated. "
    "Modify blockV or blockB subroutine\nto prevent this message.\n",
    /* 64 */
    "Warning in DSblock subroutine blockV at time T = %e.\nDimension of the state vector changed "
    "from NX = %d\nto DIMNEW(1) = %d, although blockV requested no restart.\nIntegration is "
    "restarted.\n",
    /* 65 */
    "Error in DSblock subroutine blockV at time T = %e.\nDimension of the vector of indicator "
    "signals modified to\nNZ = DIMNEW(2) = %d. However, in DS-block subroutine blockB,\nthe "
    "maximum number of indicator signals was defined to be\nNZMAX = DIM(4) = %d. Integration will "
    "be terminated.\nModify blockV or blockB subroutine to prevent this message.\n",
    /* 66 */
    "Warning in DSblock subroutine blockV at time T = %e.\nDimension of the vector of indicator "
    "signals changed from\nNZ = %d to DIMNEW(2) = %d, although blockV requested no "
    "restart.\nIntegration is restarted.\n",
    /* 67 */
    "Error in DSblock subroutine blockV at time T = %e.\nA new time event was defined (TEVENT(1) = "
    "%e) although the\nlast defined time event (TEVENT(1) = %e) has not been reached\nyet. "
    "Integration will be terminated.\n",
    /* 68 */
    "Warning in DSblock subroutine blockV at time T = %e.\nArgument IPRIOR (= %d) has to be in the "
    "range\n0 < IPRIOR <= 100. Integration continues with IPRIOR = 50.\n",
    /* 69 */
    "EvU (= %d) must be 0 or 1.\n(EvU = 0: Discontinuities of input functions never induce time "
    "events.\n     = 1: Discontinuities of input functions induce time events\n          according "
    "to EvUord)\n",
    /* 70 */
    "When using integration method rkfix, an automatic communication\ntime grid (grid=3) is not "
    "possible.\n",
    /* 71 */
    "Grid = 2 and no communication time grid vector tgrid\nis provided. Grid is changed to 1 "
    "(equidistant mode).\n",
    /* 72 */
    "Grid = 4, but no stepsize was set in the model.\nGrid is changed to 1 (equidistant mode).\n",
    /* 73 */
    "Parameter \"fexcep\" (= %d) must be 0 or 1. fexcep=1 assumed.\n(0/1 floating exception "
    "crashes/stops vantrel).\n",
    /* 74 */
    "Parameter \"shared\" (= %d) must be 0, 1 or 2. shared=1 assumed.\n(type of process "
    "communication, if grid = 5\n = 0: no communication (single process, no hardware clock)\n = 1: "
    "no communication (single process, hardware clock)\n = 2: shared memory (multiple processes, "
    "hardware clock)).\n",
    /* 75 */
    "Parameter \"tscale\" (= %e) must be > 0.\n(tscale = simulation-clock/hardware-clock, if "
    "grid=5\n        > 1: simulation is too slow; scale hardware-clock\n        = 1: "
    "simulation-time = real-time (hardware-clock)\n        < 1: hardware-clock is too slow; scale "
    "simulation).\n",
    /* 76 */ "Programming error in aadsfi: nwiter (=%d) > niter (%d).\n",
    /* 77 */
    "Integration method %s is not allowed, since for an\ninline DAE-model only IDASSL is "
    "allowed.\n",
    /* 78 */ "IDASSL is only allowed for an inline DAE model\n",
    /* 79 */ "Inline integration can only be combined with Euler.\n",
};

// DSblock utility messages 1001..1053 (entry n - 1000).
const char* const dserruTexts[54] = {
    /* 0 */ "No error text available (wrong error number %d).\n",
    /* 1 */
    "Error in DSblock %s, when calling subroutine blockB\nwith iopt=2: Argument INFO(1) (= %d) has "
    "to be\nin the range 0 <= INFO(1) <= 3.\n",
    /* 2 */
    "Error in DSblock %s, when calling subroutine blockB\nwith iopt=2: Argument INFO(2) (= %d) has "
    "to be 0 or 1.\n",
    /* 3 */
    "Error in DSblock %s, when calling subroutine blockB\nwith iopt=2: Argument SIG(%d) = "
    "%d.\nMust be greater than or equal to zero.\n",
    /* 4 */
    "Error in DSblock %s, when calling subroutine blockB\nwith iopt=2: Argument DIM(%d) = "
    "%d.\nMust be greater than or equal to zero.\n",
    /* 5 */
    "Error in DSblock %s, when calling subroutine blockB\nwith iopt=2: Arguments DIM(1) (=%d), "
    "DIM(12) (=%d),\nDIM(13) (=%d) and DIM(14) (=%d) are not compatible\nto each other\n(if "
    "DIM(14) > 0, DIM(12)+DIM(13)+DIM(14) = DIM(1) required).\n",
    /* 6 */
    "Error in DSblock %s, when calling subroutine blockB\nwith iopt=2: Arguments DIM(1) (=%d), "
    "DIM(12) (=%d),\nDIM(13) (=%d) and DIM(15) (=%d) are not compatible\nto each other\n(if "
    "DIM(15) > 0, DIM(12)+DIM(13)+DIM(15) = DIM(1) required).\n",
    /* 7 */
    "Error in DSblock %s, when calling subroutine blockB\nwith iopt=2: Arguments DIM(1) (=%d), "
    "DIM(12) (=%d)\nand DIM(13) (=%d) are not compatible to each other\n(if DIM(14)=0 and "
    "DIM(15)=0, DIM(12)+DIM(13) = DIM(1) required).\n",
    /* 8 */
    " Error in DSblock %s, when calling subroutine blockB\nwith iopt=2: Argument INFO(3) (= %d) "
    "has to be 0 or 1.\n",
    /* 9 */
    "Vector SUBNAM too short to hold all subroutine names of a DSblock.\n(dim(SUBNAM) = %d; "
    "required dimensions = %d).\n",
    /* 10 */
    "Error should never occur:\nBlock identifier IDBLO (= %d) is not in the range\n1 <= IDBLO <= "
    "%d.\n",
    /* 11 */ "DSblock %s is not defined.\n",
    /* 12 */ "No error text available (wrong error number 12).\n",
    /* 13 */ "No error text available (wrong error number 13).\n",
    /* 14 */ "No error text available (wrong error number 14).\n",
    /* 15 */
    "Warning in DSblock utility subroutine BLO3DD:\nArgument TYPE (=%d) out of range.\n1 <= TYPE "
    "<= %d required. Call of BLO3DD is ignored.\n",
    /* 16 */
    "Warning in DSblock utility subroutine BLO3DD:\nArgument DVAL (=%e) must be >= 0.0 for TYPE = "
    "%d.\nCall of BLO3DD is ignored.\n",
    /* 17 */
    "Warning in DSblock utility subroutine BLO3DE:\nBLO3DE has to be called in blockB subroutine, "
    "if IOPT=3.\nCall of BLO3DE is ignored.\n",
    /* 18 */
    "Warning in DSblock utility subroutine BLO3DE:\nLength of x-scaling vector (=%d) is "
    "wrong.\nHas to be %d. Call of BLO3DE is ignored.\n",
    /* 19 */
    "Warning in DSblock utility subroutine BLO3DE:\nArgument TYPE (=%d) must be 1.\nCall of BLO3DE "
    "is ignored.\n",
    /* 20 */ "No error text available (wrong error number 20).\n",
    /* 21 */
    "Warning in DSblock utility subroutine BLO3DI:\nArgument TYPE (=%d) has to be in the range\n1 "
    "<= TYPE <= 6 (other argument IVAL=%d).\nCall of BLO3DI is ignored.\n",
    /* 22 */
    "Warning in DSblock utility subroutine BLO3DI:\n(TYPE = %d) Argument IVAL (=%d) > 0 "
    "required.\nCall of BLO3DI is ignored.\n",
    /* 23 */
    "Warning in DSblock utility subroutine BLO3DI:\n(TYPE = %d) Argument IVAL (=%d) >= 0 "
    "required.\nCall of BLO3DI is ignored.\n",
    /* 24 */
    "Warning in DSblock utility subroutine BLO3DI:\n(TYPE = %d) Argument IVAL (=%d) has to be 0 or "
    "1.\nCall of BLO3DI is ignored.\n",
    /* 25 */
    "Warning in DSblock utility subroutine BLO3DI:\n(TYPE = %d) Argument IVAL (=%d) has to be 1, 2 "
    "or 3.\nCall of BLO3DI is ignored.\n",
    /* 26 */
    "Warning in DSblock utility subroutine BLO3DI:\n(TYPE = %d) Argument IVAL (=%d) has to be 2 or "
    "3.\nCall of BLO3DI is ignored.\n",
    /* 27 */
    "Warning in DSblock utility subroutine BLO3DI:\n(TYPE = %d) Argument IVAL (=%d) has to be >= "
    "0.\nCall of BLO3DI is ignored.\n",
    /* 28 */ "No error text available (wrong error number 28).\n",
    /* 29 */ "No error text available (wrong error number 29).\n",
    /* 30 */ "No error text available (wrong error number 30).\n",
    /* 31 */
    "Warning in DSblock utility subroutine BLO3UX:\nArgument GU (=%d) has to be 0, 1 or 2. GU = 1 "
    "assumed.\n",
    /* 32 */
    "Warning in DSblock utility subroutine BLO3UX:\nArgument GXD (=%d) has to be 0 or 1. GXD = 1 "
    "assumed.\n",
    /* 33 */
    "Warning in DSblock utility subroutine BLO3UX:\nArgument KXD (=%d) has to be 0 or 1. KXD = 1 "
    "assumed.\n",
    /* 34 */
    "Warning in DSblock utility subroutine BLO3SID:\nInput argument TYPE (=%d) has to be 1, 2, 3, "
    "4 or 5.\nOutput arguments are set to DVAL = 0.0 and IERR = 1.\n",
    /* 35 */
    "Warning in DSblock utility subroutine BLO3SII:\nInput argument TYPE (=%d) has to be 1, 2, 3 "
    "or 4.\nOutput arguments are set to IVAL = 0 and IERR = 1.\n",
    /* 36 */
    "Warning in DSblock utility subroutine BLO3MD:\nSubroutine called at wrong place\n(number of "
    "already defined parameters: %d\n maximum number of parameters        : %d\n Type of parameter "
    "(must be 3)       : %d )\nCall of BLO3MD is ignored.\n",
    /* 37 */
    "Warning in DSblock utility subroutine BLO3MI:\nSubroutine called at wrong place\n(number of "
    "already defined parameters: %d\n maximum number of parameters        : %d\n Type of parameter "
    "(must be 1)       : %d )\nCall of BLO3MI is ignored.\n",
    /* 38 */
    "Error in DSblock utility subroutine BLO3Rx:\nArgument NDIM (= %d) of %s parameter %s is "
    "wrong.\nMust be in the range 1 <= NDIM <= 6.\nYou have to modify your blockB subroutine "
    "correspondingly.\n",
    /* 39 */
    "Error in DSblock utility subroutine BLO3Rx:\nArgument DIM(%d) = %d of %s parameter %s is "
    "wrong.\nMust be greater than zero.\nYou have to modify your blockB subroutine "
    "correspondingly.\n",
    /* 40 */
    "Error in DSblock utility subroutine BLO3Px/BLO3Rx:\nDefinition of %s parameter %s is "
    "rejected, since all\nrequired %d parameters are already defined.\nYou have to modify your "
    "blockB subroutine correspondingly.\n",
    /* 41 */
    "Error in DSblock utility subroutine BLO3Rx:\nDefinition of %s parameter %s with its\n%d array "
    "elements is rejected, since more\nparameter elements defined as required\n(number of already "
    "defined parameter elements: %d,\n maximum number of parameter elements        : %d).\nYou "
    "have to modify your blockB subroutine correspondingly.\n",
    /* 42 */
    "Error in DSblock, after subroutine blockB has been called\nwith iopt=2: Not enough parameters "
    "defined\n(number of defined parameters          : %d,\n number of required parameters "
    "(SIG(6)): %d)\n",
    /* 43 */
    "Error in DSblock, after subroutine blockB has been called\nwith iopt=2: Not enough parameter "
    "elements defined\n(number of defined parameter elements : %d,\n number of required parameter "
    "elements: %d)\n",
    /* 44 */ "No error text available (wrong error number 44).\n",
    /* 45 */
    "Error in DSblock utility subroutine BLO3Tx:\nArgument NDIM (= %d) of %s-signal %s is "
    "wrong.\nMust be in the range 1 <= NDIM <= 6.\nYou have to modify your blockB subroutine "
    "correspondingly.\n",
    /* 46 */
    "Error in DSblock utility subroutine BLO3Tx:\nArgument DIM(%d) = %d of %s-signal %s is "
    "wrong.\nMust be greater than zero.\nYou have to modify your blockB subroutine "
    "correspondingly.\n",
    /* 47 */
    "Error in DSblock utility subroutine BLO3Sx/BLO3Tx:\nDefinition of %s-signal %s is rejected, "
    "since all\nrequired %d signals are already defined.\nYou have to modify your blockB "
    "subroutine correspondingly.\n",
    /* 48 */
    "Error in DSblock utility subroutine BLO3Sx:\nDefinition of signal \"%s\" is rejected since "
    "for this signal\ncategory already %d elements defined, which is the maximum.\nYou have to "
    "modify your blockB subroutine correspondingly.\n",
    /* 49 */ "No error text available (wrong error number 49).\n",
    /* 50 */ "No error text available (wrong error number 50).\n",
    /* 51 */
    "Error in DSblock, after subroutine blockB has been called\nwith iopt=2: Not enough %s-signals "
    "defined\n(number of defined signals : %d,\n number of required signals: %d)\n",
    /* 52 */
    "Error in DSblock, after subroutine blockB has been called\nwith iopt=2: Not enough %s-signal "
    "elements defined\n(number of defined signal elements : %d,\n number of required signal "
    "elements: %d)\n",
    /* 53 */
    "Error in DSblock auxiliary subroutine BLOLUB:\nNo more logical unit numbers "
    "available\n(maximum number of unit numbers: %d).\n",
};

// Storage management and text-line messages 1..7.
const char* const dserrrTexts[8] = {
    /* 0 */ "No error text available (wrong error number %d).\n",
    /* 1 */ "Error in storage management (%d in %s).\n",
    /* 2 */ "Not enough character work space\n",
    /* 3 */ "Error in storage management: returned character\naddress is out of range.\n",
    /* 4 */ "Error in storage management: illegal memory location.\n",
    /* 5 */ "Work space not large enough. Storage exceeded.\n",
    /* 6 */ "\n",
    /* 7 */ "%s\n",
};
