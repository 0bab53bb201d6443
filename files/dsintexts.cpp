// Comment texts of the input file written in text form: headings, row
// comments of experiment, method, settings and dim, and the explanation of
// the initialValue columns. Generated once from the file format description;
// the blanks are significant.
#include "files/dsintexts.h"

namespace {

// Rows that versions 1.4 and 1.1 share.
const char rowStartTime[] =
    "   # StartTime    Time at which integration starts\n                           #              "
    "(and linearization and trimming time)";
// A one-line row needs no "#" of its own beyond the first. Rows of two lines, such as
// rowTolerance, carry a newline, blanks and a second "#" inside the string; without that "#" the
// continuation would stand in the input file as data.
const char rowStopTime[] = "   # StopTime     Time at which integration stops";
// Zero or a negative number means that this way of setting the communication grid is not used.
// rowNInterval has the same condition, so the two rows describe alternatives for the equidistant
// grid, grid = 1 in dsinMethodComments.
const char rowIncrement[] = "   # Increment    Communication step size, if > 0";
const char rowNInterval[] = "   # nInterval    Number of communication intervals, if > 0";
// Continuation lines put their "#" after 27 blanks, while an experiment row starts with 3. The two
// "#" stand under each other when the value printed before the row takes 24 characters, so a
// change of the blanks here has to go with the width of the value.
const char rowTolerance[] =
    "   # Tolerance    Relative precision of signals for\n                           #             "
    " simulation, linearization and trimming";
// The rows of the result flags start with 25 blanks instead of the 3 of the experiment rows. With
// a value of 2 characters in front, their "#" reaches the same column 27 that the second line of
// rowLform uses.
const char rowLprec[] =
    "                         # lprec    0/1 do not/store result data in double";
const char rowLx[] = "                         # lx       0/1 do not/store x  (state variables)";
const char rowLxd[] =
    "                         # lxd      0/1 do not/store xd (derivative of states)";
const char rowLu[] = "                         # lu       0/1 do not/store u  (input     signals)";
const char rowLy[] = "                         # ly       0/1 do not/store y  (output    signals)";
const char rowLz[] = "                         # lz       0/1 do not/store z  (indicator signals)";
const char rowLw[] = "                         # lw       0/1 do not/store w  (auxiliary signals)";
const char rowLevent[] = "                         # levent   0/1 do not/store event point";
const char rowLres[] =
    "                         # lres     0/1 do not/store results on result file";
// The pieces are joined with nothing between them, so the blank after "on" at the end of the first
// piece is what separates the words.
const char rowLshare[] =
    "                         # lshare   0/1 do not/store info data for shared memory on "
    "dsshare.txt";
// This flag concerns the result file only. The format of the input file itself is chosen by the
// argument binary of dsinWriteV14 and dsinWriteV11, so an input file in text form can ask for
// binary results.
const char rowLform[] =
    "                         # lform    0/1 ASCII/Matlab-binary storage format of results\n       "
    "                    #              (for simulation/linearization; not for trimming)";

// The table of the integration methods in the comment of the Algorithm row:
// versions 1.4 and 1.1 share it but for the row of the further methods that
// only version 1.4 has.
#define ALGORITHM_TABLE_HEAD                                                             \
  "\n"                                                                                   \
  "                           #\n"                                                       \
  "                           #             | model|       |        | dense | state |\n" \
  "                           # Algorithm   | typ  | stiff | order  | output| event |\n" \
  "                           # ------------+------+-------+--------+-------+-------+\n" \
  "                           #  1 | deabm  |  ode |   no  |  1-12  |  yes  |   no  |\n" \
  "                           #  2 | lsode1 |  ode |   no  |  1-12  |  yes  |   no  |\n" \
  "                           #  3 | lsode2 |  ode |  yes  |  1-5   |  yes  |   no  |\n" \
  "                           #  4 | lsodar |  ode |  both |1-12,1-5|  yes  |  yes  |\n" \
  "                           #  5 | dopri5 |  ode |   no  |   5    |   no  |   no  |\n" \
  "                           #  6 | dopri8 |  ode |   no  |   8    |   no  |   no  |\n" \
  "                           #  7 | grk4t  |  ode |  yes  |   4    |   no  |   no  |\n" \
  "                           #  8 | dassl  |  dae |  yes  |  1-5   |  yes  |  yes  |\n" \
  "                           #  9 | odassl | hdae |  yes  |  1-5   |  yes  |  yes  |\n" \
  "                           # 10 | mexx   | hdae |   no  |  2-24  |   no  |   no  |\n" \
  "                           # 11 | euler  |  ode |   no  |   1    |   no  |  yes  |\n" \
  "                           # 12 | rkfix2 |  ode |   no  |   2    |   no  |  yes  |\n" \
  "                           # 13 | rkfix3 |  ode |   no  |   3    |   no  |  yes  |\n" \
  "                           # 14 | rkfix4 |  ode |   no  |   4    |   no  |  yes  |\n"
// Head and tail are macros because only adjacent string literals are joined at compile time; a
// const char array could not be placed between other literals. The head ends with a newline so
// that a further row or the tail can follow directly. The tail ends without one, as do the other
// rows, and leaves the line end to the code that prints the row.
#define ALGORITHM_TABLE_TAIL                                                             \
  "                           # ---+--------+------+-------+--------+-------+-------+\n" \
  "                           # euler and rkfix have fixed stepsize."

}  // namespace

// One text per row, in the order of the experiment fields of SimInputRecord, so the position links
// text and value: index 5 is MaxFixedStep and index 6 is Algorithm. The last element is a single
// string made of the heading, the table head, the row of further methods and the tail; a comma
// between these pieces would split it into several elements.
const char* const dsinExperimentComments14[7] = {
    rowStartTime,
    rowStopTime,
    rowIncrement,
    rowNInterval,
    rowTolerance,
    "   # MaxFixedStep Maximum step size of fixed step size\n                           #          "
    "    integrators, if > 0.0",
    "   # Algorithm    Integration algorithm as integer (1...28)" ALGORITHM_TABLE_HEAD
    "                           #>=14| others |  ode |yes/no |  2-5   |   yes |  yes  "
    "|\n" ALGORITHM_TABLE_TAIL,
};

// Version 1.1 has no MaxFixedStep row, so Algorithm moves from index 6 to index 5 and the two
// experiment tables cannot be indexed alike. The text names the range 1...14, and the method table
// goes from its head straight to its tail.
const char* const dsinExperimentComments11[6] = {
    rowStartTime,
    rowStopTime,
    rowIncrement,
    rowNInterval,
    rowTolerance,
    "   # Algorithm    Integration algorithm as integer (1...14)" ALGORITHM_TABLE_HEAD
        ALGORITHM_TABLE_TAIL,
};

// The 27 texts follow the order of the method settings in SimInputRecord, from grid at index 0 to
// memkey at index 26. Many are built from several literals, so a lost comma joins two rows without
// a compile error, shifts the later ones and leaves a null pointer at the end. Some settings count
// only with others: nt with grid = 3, tscale and shared with grid = 5, memkey with shared = 2, and
// pdebug with the lowest bit of debug.
const char* const dsinMethodComments[27] = {
    "   # grid     type of communication time grid, defined by\n                           #       "
    "   = 1: equidistant points (\"Increment/nInterval\")\n                           #          = "
    "2: vector of grid points (\"tgrid\")\n                           #          = 3: variable "
    "step integrator (automatically)\n                           #          = 4: model (call of "
    "\"increment\" in Korvex, e.g.\n                           #                      incr=Time > "
    "2 then 0 else 0.1\n                           #                      dummy=increment(incr))\n "
    "                          #          = 5: hardware clock (functions \"udstimerXXX\")\n        "
    "                   #          grid = 1,3 is stopped by \"StopTime\"\n                         "
    "  #          grid = 2   is stopped by \"tgrid(last)\"\n                           #          "
    "grid = 4   runs forever (stopped by model)\n                           #          grid = 5   "
    "runs forever (stopped by udstimerRun)",
    "   # nt       Use every NT time instant, if grid = 3",
    "   # dense    1/2/3 restart/step/interpolate GRID points",
    "   # evgrid   0/1 do not/save event points in comm. time grid",
    "   # evu      0/1 U-discontinuity does not/trigger events",
    "   # evuord       U-discontinuity order to consider (0,1,...)",
    "   # error    0/1/2 One message/warning/error messages",
    "   # jac      0/1 Compute jacobian numerically/by BLOCKJ",
    "   # xd0c     0/1 Compute/set XD0",
    "   # f3       0/1 Ignore/use F3 of HDAE (= index 1)",
    "   # f4       0/1 Ignore/use F4 of HDAE (= index 2)",
    "   # f5       0/1 Ignore/use F5 of HDAE (= invar.)",
    "   # debug    flags for debug information (1<<0 uses pdebug) ",
    "   # pdebug       priority of debug information (1...100)",
    "   # fmax     Maximum number of evaluations of BLOCKF, if > 0",
    "   # ordmax   Maximum allowed integration order, if > 0",
    "   # hmax     Maximum absolute stepsize, if > 0",
    "   # hmin     Minimum absolute stepsize, if > 0 (use with care!)",
    "   # h0       Stepsize to be attempted on first step, if > 0",
    "   # teps     Bound to check, if 2 equal time instants",
    "   # eveps    Hysteresis epsilon at event points",
    "   # eviter   Maximum number of event iterations",
    "   # delaym   Minimum time increment in delay buffers",
    "   # fexcep   0/1 floating exception crashes/stops vantrel",
    "   # tscale   clock-time = tscale*simulation-time, if grid = 5\n                           #  "
    "        > 1: simulation too slow\n                           #          = 1: simulation-time "
    "= real-time\n                           #          < 1: simulation too fast",
    "   # shared   type of process communication, if grid = 5\n                           #        "
    "  = 0: no communication,(single process without clock)\n                           #          "
    "= 1: no communication (single process with clock)\n                           #          = 2: "
    "shared memory (multiple processes with clock)",
    "   # memkey   key to be used for shared memory, if shared = 2",
};

// The order is that of the result flags in SimInputRecord, lprec at index 0 to lform at index 12.
// The rows for la and lperf are written out here because version 1.1 has no la and words lperf
// differently.
const char* const dsinSettingsComments14[13] = {
    rowLprec,
    rowLx,
    rowLxd,
    rowLu,
    rowLy,
    rowLz,
    rowLw,
    "                         # la       0/1 do not/store a  (alias     signals)",
    "                         # lperf    0/1 do not/store performance indicators",
    rowLevent,
    rowLres,
    rowLshare,
    rowLform,
};

// Without la, the rows after lw stand one place earlier than in version 1.4: lperf is at 7 instead
// of 8 and lform at 11 instead of 12. Code that fills both versions from the same record has to
// skip la. The lperf text speaks of protected signals here, so it must not be shared with the
// other table.
const char* const dsinSettingsComments11[12] = {
    rowLprec,  rowLx,
    rowLxd,    rowLu,
    rowLy,     rowLz,
    rowLw,     "                         # lperf    0/1 do not/store protected signals",
    rowLevent, rowLres,
    rowLshare, rowLform,
};

// The order is ndp, nip, nlp, nx: three parameter counts by data type, then the states. The other
// dimensions of the record, np, nu, ny, nw and ni, have no row in this table.
const char* const dsinDimComments[4] = {
    "                        # ndp      number of double  parameters",
    "                        # nip      number of integer parameters",
    "                        # nlp      number of logical parameters",
    "                        # nx       number of state variables",
};

// Column 1 merges kind and weight of InitialValueEntry and uses other numbers than the enum:
// ivFixed (0) is -1 in the file, ivFree (1) is 0, ivContinue (3) is -2, and ivDesired is the
// weight itself. A kind written unconverted would turn fixed into free. Columns 5 and 6 use the
// enum numbers of category and dataType directly, and nominal has no column. In the optimization,
// a value of 12 with DESIRED 10, weight 1 and scale 10 adds (2/10)^2 = 0.04 to the sum.
const char dsinInitialExplanation[] =
    "\n"
    "# Matrix with 6 columns defining the initial value calculation\n"
    "# (columns 5 and 6 are not utilized for the calculation but are\n"
    "#  reported by vantrel via vantrel -i for user convenience):\n"
    "#\n"
    "# column 1: Type of initial value\n"
    "#           = -2: special case: for continuing simulation (column 2 = value)\n"
    "#           = -1: fixed value (column 2 = fixed value)\n"
    "#           =  0: free value, i.e., no restriction (column 2 = initial value)\n"
    "#           >  0: desired value (column 1 = weight for optimization\n"
    "#                                column 2 = desired value)\n"
    "#                 use weight=1, since automatic scaling usually\n"
    "#                 leads to equally weighted terms\n"
    "# column 2: fixed, free or desired value according to column 1.\n"
    "# column 3: Minimum value (ignored, if Minimum >= Maximum).\n"
    "# column 4: Maximum value (ignored, if Minimum >= Maximum).\n"
    "#           Minimum and maximum restrict the search range in initial\n"
    "#           value calculation. They might also be used for scaling.\n"
    "# column 5: Category of variable.\n"
    "#           = 1: parameter.\n"
    "#           = 2: state.\n"
    "#           = 3: state derivative.\n"
    "#           = 4: output.\n"
    "#           = 5: input.\n"
    "#           = 6: auxiliary variable.\n"
    "# column 6: Data type of variable.\n"
    "#           = 0: real.\n"
    "#           = 1: boolean.\n"
    "#           = 2: integer.\n"
    "#\n"
    "# Initial values are calculated according to the following procedure:\n"
    "#\n"
    "# - If parameters, states and inputs are FIXED, and other variables\n"
    "#   are FREE, no special action takes place (default setting).\n"
    "#\n"
    "# - If there are only FIXED and FREE variables and the number of\n"
    "#   FREE parameters, states and inputs is IDENTICAL to the number of\n"
    "#   FIXED state derivatives, outputs and auxiliary variables, a non-linear\n"
    "#   equation is solved to determine a consistent set of initial conditions.\n"
    "#\n"
    "# - In all other cases the following optimization problem is solved:\n"
    "#      min( sum( weight(i)*( (value(i) - DESIRED(i))/scale(i) )^2 ) )\n"
    "#   under the constraint that the differential equation is fulfilled\n"
    "#   at the initial time. In most cases weight(i)=1 is sufficient, due\n"
    "#   to the automatic scaling (if DESIRED(i) is not close to zero,\n"
    "#   scale(i) = DESIRED(i). Otherwise, the scaling is based on the\n"
    "#   nominal value (and maybe minimum and maximum values given in \n"
    "#   column 3 and 4). If these values are zero, scale(i)=1 is used).\n"
    "#";

// The headings begin with a newline, which sets them off from the block before, and end without
// one, so the line must be ended before a matrix follows.
const char dsinHeadExperiment[] = "\n#    Experiment parameters";
const char dsinHeadMethod[] = "\n#    Method tuning parameters";
const char dsinHeadOutput[] = "\n#    Output parameters";
// This heading is for the names of the combined table, in which parameters, states, derivatives,
// outputs, inputs and auxiliary variables stand together. The headings for parameter and state
// names below belong to separate lists.
const char dsinHeadInitialNames[] = "\n#    Names of initial variables";
const char dsinHeadDimension[] = "\n#    Dimension parameters";
const char dsinHeadParamNames[] = "\n#    Names of model parameters";
// Parameter values are split by data type here, in line with the separate counts for double,
// integer and logical parameters in dsinDimComments.
const char dsinHeadParamValues[] = "\n#    dp/ip/lp  actual values of model parameters";
const char dsinHeadStateNames[] = "\n#    Names of state variables";
// The values under this heading are initial states alone, without the type, range and category
// columns that dsinInitialExplanation describes.
const char dsinHeadStateValues[] = "\n#    x0  initial state variables";
