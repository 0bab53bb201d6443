// The multistep methods LSODE1, LSODE2 and LSODAR called through their entries:
// step and evaluation counts against the classic codes, the stiffness switch,
// root finding with crossing directions, and the input errors with their
// messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/classic.h"
#include "driver/msg.h"
#include "integration/drvcommon.h"
#include "integration/integrator.h"
#include "methods/lsode/lsode.h"
#include "methods/machconst.h"
#include "tests/driverfixture.h"
#include "tests/method_runner.h"
#include "testutil.h"

bool runLsode1(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool runLsode2(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);
bool runLsodar(const MethodProblem& p, const MethodRunOptions& o, MethodRun* run);

namespace {

FILE* errorOut = nullptr;

void cleanStart() {
  df::methodCleanStart(&errorOut);
  multistepStateReset();
}

// ---------------------------------------------------------------------------
// Counts of the classic codes: DLSODE and DLSODAR with UROUND = 1e-14 on the
// protocol of the reference-count data set (one call per output, ITASK 1).

struct ClassicRow {
  long nst, nfe, nje;
  double y[3];
};

// robertson DLSODE MF=21: nst, nfe, nje at every output
const ClassicRow kRobMf21[] = {
    {89, 112, 16, {0.98517256294920519, 3.3864058262329179e-05, 0.014793572992532977}},
    {103, 130, 19, {0.90551415711661765, 2.2404179378010087e-05, 0.094463438704005045}},
    {128, 160, 24, {0.71580501256005225, 9.184616167070302e-06, 0.28418580282378125}},
    {156, 193, 29, {0.45048461277726998, 3.2224340162425407e-06, 0.54951216478871456}},
    {185, 228, 35, {0.18317006774444011, 8.9403786567679125e-07, 0.81682903821769504}},
    {217, 266, 41, {0.038970159546902312, 1.6211929877977312e-07, 0.96102967833379971}},
    {252, 308, 48, {0.0049352134232881033, 1.9837562987198644e-08, 0.99506476673915001}},
    {282, 344, 54, {0.00051592686642616486, 2.0647591829914283e-09, 0.99948407106881554}},
    {304, 371, 59, {5.3064130708731875e-05, 2.1226766288096107e-10, 0.99994693565702431}},
    {317, 388, 63, {5.4945295682495073e-06, 2.1978244957323839e-11, 0.9999945054484547}},
    {325, 399, 67, {5.1294580223736522e-07, 2.0517842549582414e-12, 0.99999948705214725}},
    {330, 405, 69, {-7.1705586104599543e-08, -2.8682229489008258e-13, 1.0000000717058666}},
};
// robertson DLSODE MF=22: nst, nfe, nje at every output
const ClassicRow kRobMf22[] = {
    {89, 160, 16, {0.98517256293700795, 3.386405826276786e-05, 0.01479357300472979}},
    {103, 187, 19, {0.90551415725199447, 2.2404179403450687e-05, 0.094463438568602523}},
    {128, 232, 24, {0.71580501259658624, 9.184616170378352e-06, 0.28418580278724365}},
    {156, 280, 29, {0.45048461281543134, 3.2224340176753634e-06, 0.54951216475055131}},
    {185, 333, 35, {0.1831700678335674, 8.9403786657481293e-07, 0.81682903812856655}},
    {217, 389, 41, {0.038970159490720968, 1.6211929851011878e-07, 0.96102967838998155}},
    {252, 452, 48, {0.0049352134169663234, 1.983756296168309e-08, 0.99506476674547195}},
    {282, 506, 54, {0.00051592686179613466, 2.0647591644216669e-09, 0.99948407107344617}},
    {304, 548, 59, {5.3064108795075995e-05, 2.1226757521113998e-10, 0.99994693567893911}},
    {317, 577, 63, {5.4945571166944067e-06, 2.1978355148466023e-11, 0.99999450542090673}},
    {325, 600, 67, {5.1329012608394085e-07, 2.0531615518264449e-12, 0.99999948670782102}},
    {330, 612, 69, {-6.9227567466792135e-08, -2.7691022200720926e-13, 1.0000000692278308}},
};
// robertson DLSODAR JT=2: nst, nfe, nje at every output
const ClassicRow kRobLsodar[] = {
    {51, 110, 5, {0.98517120490496157, 3.3863800584441633e-05, 0.014794931294453932}},
    {67, 136, 7, {0.90553329344030886, 2.240655242748947e-05, 0.094444300007263365}},
    {102, 193, 10, {0.71584034737903801, 9.186333858063443e-06, 0.28415046628710311}},
    {156, 312, 24, {0.45052502918519244, 3.2229637618550777e-06, 0.54947174785104436}},
    {194, 381, 29, {0.1831975516403066, 8.9417738921336377e-07, 0.81680155418230271}},
    {236, 454, 34, {0.038987294627998367, 1.6219396282507737e-07, 0.96101254317803686}},
    {274, 520, 41, {0.0049363624391720491, 1.9842209665905748e-08, 0.9950636177186164}},
    {306, 580, 48, {0.00051618318321896802, 2.0657861060723909e-09, 0.99948381475099313}},
    {330, 622, 53, {5.1798111411195009e-05, 2.0720299195176049e-10, 0.99994820168138432}},
    {346, 653, 57, {5.2835032981370112e-06, 2.1134121073104755e-11, 0.99999471647556581}},
    {355, 673, 60, {4.658584415084008e-07, 1.8634345856389398e-12, 0.99999953413969167}},
    {361, 693, 64, {1.3851011285469714e-08, 5.5404097353164706e-14, 0.99999998614893193}},
};
// vdp_mu1 DLSODE MF=10: nst, nfe, nje at every output
const ClassicRow kVdpMf10[] = {
    {29, 37, 0, {1.508147137845115, -0.78022950202295804}},
    {43, 54, 0, {0.32330316725936098, -1.8329749250139227}},
    {67, 81, 0, {-1.8660753626832656, -1.0210311891009975}},
    {94, 110, 0, {-1.7417611124064778, 0.62467037526874969}},
    {117, 133, 0, {-0.83706091407457917, 1.3071017450202462}},
    {137, 157, 0, {1.2790659197327079, 2.4377714567516708}},
    {161, 183, 0, {1.9201399058613031, -0.43585352534647387}},
    {185, 209, 0, {1.213210009099116, -0.98783887437265727}},
    {199, 226, 0, {-0.41299568216432514, -2.5269466006388823}},
    {224, 253, 0, {-2.0083405606297893, 0.032960604621601587}},
    {249, 279, 0, {-1.5049496715937245, 0.78445559268227905}},
    {264, 297, 0, {-0.31370429675819633, 1.8440748539976706}},
    {289, 325, 0, {1.871793540674189, 0.99745000556996477}},
    {314, 352, 0, {1.7386206224339187, -0.62717971903351522}},
    {327, 366, 0, {0.83038620625433079, -1.3134226779829137}},
    {347, 390, 0, {-1.2914930353014495, -2.4231324285689078}},
    {373, 418, 0, {-1.9179158947035495, 0.43965841890065793}},
    {393, 438, 0, {-1.2081702275728832, 0.99165868956282233}},
    {409, 458, 0, {0.42587780792981156, 2.5354159466071313}},
    {434, 485, 0, {2.0081402352778781, -0.042597091718536817}},
};
// vdp_mu1 DLSODAR JT=2: nst, nfe, nje at every output
const ClassicRow kVdpLsodar[] = {
    {31, 69, 0, {1.5081450864345736, -0.78021757793645263}},
    {42, 93, 0, {0.32332251992001482, -1.832961116413482}},
    {68, 151, 0, {-1.8660681743116758, -1.0210820497452953}},
    {89, 195, 0, {-1.7417694607372092, 0.62466459771760252}},
    {100, 217, 0, {-0.83708076329754655, 1.3070842361473365}},
    {118, 263, 0, {1.2790312501878682, 2.4378229198822874}},
    {147, 321, 0, {1.9201546621767251, -0.43583617534567148}},
    {161, 349, 0, {1.213236600666161, -0.98781135407692899}},
    {172, 377, 0, {-0.41289770894326761, -2.5268946381375863}},
    {203, 443, 0, {-2.008341356373688, 0.032892925196778139}},
    {221, 479, 0, {-1.5049792918895126, 0.78444138074313985}},
    {232, 503, 0, {-0.31378500691248695, 1.8440034015624882}},
    {250, 545, 0, {1.8717614480730644, 0.99762900120616849}},
    {269, 583, 0, {1.7386473070930566, -0.62714774594077838}},
    {283, 615, 0, {0.83045106286290571, -1.3133484794782959}},
    {306, 665, 0, {-1.2913635199582729, -2.423303035491708}},
    {330, 715, 0, {-1.9179431638094362, 0.4396148709757069}},
    {345, 747, 0, {-1.2082282946948459, 0.99160605601583296}},
    {356, 775, 0, {0.42570702670207977, 2.5353280196368173}},
    {378, 821, 0, {2.0081502554682924, -0.042479778909663715}},
};

struct ClassicRun {
  const char* name;
  const char* problem;
  bool (*run)(const MethodProblem&, const MethodRunOptions&, MethodRun*);
  bool analyticJac;
  const ClassicRow* rows;
};

// Within 2 % of the classic count (and at least 1 apart allowed).
bool near2(long ours, long classic) {
  return std::labs(ours - classic) <= std::max(1L, static_cast<long>(0.02 * classic));
}

TEST(MultistepCounts, FollowTheClassicCodesAtEveryOutput) {
  const ClassicRun runs[] = {
      {"LSODE2+jac (MF 21)", "robertson", runLsode2, true, kRobMf21},
      {"LSODE2 (MF 22)", "robertson", runLsode2, false, kRobMf22},
      {"LSODAR (JT 2)", "robertson", runLsodar, false, kRobLsodar},
      {"LSODE1 (MF 10)", "vdp_mu1", runLsode1, false, kVdpMf10},
      {"LSODAR (JT 2)", "vdp_mu1", runLsodar, false, kVdpLsodar},
  };
  for (const ClassicRun& c : runs) {
    SCOPED_TRACE(std::string(c.name) + " " + c.problem);
    cleanStart();
    const MethodProblem& p = *methodProblem(c.problem);
    static MethodRun run;
    run = MethodRun{};
    ASSERT_TRUE(c.run(p, MethodRunOptions{p.rtol, 1.0, c.analyticJac}, &run) && run.ok)
        << run.message;
    ASSERT_EQ(run.nout, p.nout);
    for (int k = 0; k < p.nout; ++k) {
      const MethodRunOutput& o = run.out[k];
      const ClassicRow& r = c.rows[k];
      EXPECT_TRUE(near2(o.nst, r.nst)) << "t = " << o.t << ": steps " << o.nst << " vs " << r.nst;
      EXPECT_TRUE(near2(o.nfe, r.nfe)) << "t = " << o.t << ": F " << o.nfe << " vs " << r.nfe;
      EXPECT_TRUE(near2(o.nje, r.nje)) << "t = " << o.t << ": J " << o.nje << " vs " << r.nje;
      // The states within the tolerance of the classic code's.
      for (int i = 0; i < p.n; ++i)
        EXPECT_LE(std::fabs(o.y[i] - r.y[i]), p.atol[i] + p.rtol * std::fabs(r.y[i]))
            << "t = " << o.t << ", y" << i + 1;
    }
  }
}

// ---------------------------------------------------------------------------
// The stiffness switch of LSODAR

TEST(LsodarSwitch, StiffVanDerPolGoesToBdfAndTheMildOneStaysOnAdams) {
  cleanStart();
  static MethodRun run;
  const MethodProblem& mild = *methodProblem("vdp_mu1");
  ASSERT_TRUE(runLsodar(mild, MethodRunOptions{mild.rtol, 1.0, false}, &run) && run.ok);
  EXPECT_EQ(lsodarState.MUSED, 1);
  EXPECT_EQ(lsodarState.TSW, 0.0) << "no switch: the last switch time is the start";
  EXPECT_EQ(run.out[run.nout - 1].nje, 0);

  const MethodProblem& stiff = *methodProblem("vdp_mu1000");
  ASSERT_TRUE(runLsodar(stiff, MethodRunOptions{stiff.rtol, 1.0, false}, &run) && run.ok);
  EXPECT_GT(lsodarState.TSW, 0.0);
  EXPECT_GT(run.out[run.nout - 1].nje, 0);
  // On the slow branches of the relaxation oscillation the method is BDF.
  EXPECT_EQ(multistepState.METH, 2);
}

// ---------------------------------------------------------------------------
// Direct calls

struct Problem {
  double k = 1.0;  // y' = -k y, y(0) = 1
};
Problem decayProblem;
double rootLevel[2] = {0.5, 0.25};  // g_i = scale (y - level_i)
double rootScale = 1.0;

int decay(ModelCallControl* ctrl, const double*, const double* y, double* ydot, double*, int*) {
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  ydot[0] = -decayProblem.k * y[0];
  return 0;
}

int decayG(ModelCallControl*, const double*, const double* y, double* g, double*, int*) {
  g[0] = rootScale * (y[0] - rootLevel[0]);
  g[1] = rootScale * (y[0] - rootLevel[1]);
  return 0;
}

int noJac(ModelCallControl*, const double*, const double*, double*, const int*, double*, int*) {
  return 1;
}

struct Call {
  bool lsodar = true;
  IntegratorInfo info{};
  IntegratorSettings settings{};
  IntegratorStatistics stats{};
  double t = 0.0, tout = 1.0;
  double y[1] = {1.0};
  double rtol[1] = {1e-8}, atol[1] = {1e-10};
  std::vector<double> rwork = std::vector<double>(200);
  std::vector<int> iwork = std::vector<int>(40);
  int lrw = 200, liw = 40, neq = 1, ng = 0, idid = 0;
  int jcross[2] = {0, 0}, jroot[2] = {0, 0};
  int run() {
    double rpar = 0.0;
    int ipar = 0;
    if (lsodar)
      return RPDOC1(decay, &neq, &t, y, &tout, &info, rtol, atol, &settings, &stats, &idid,
                    rwork.data(), &lrw, iwork.data(), &liw, &rpar, &ipar, noJac, decayG, &ng,
                    jcross, jroot);
    return RPDOB1(decay, &neq, &t, y, &tout, &info, rtol, atol, &settings, &stats, &idid,
                  rwork.data(), &lrw, iwork.data(), &liw, &rpar, &ipar, noJac);
  }
};

// y = exp(-t) crosses 0.5 at ln 2 and 0.25 at ln 4.
TEST(LsodarRoots, CrossingDirectionsReportExactlyTheCrossingsAskedFor) {
  struct Case {
    int jcross;
    bool reported;
  };
  // Both indicators fall; JCROSS -1 and 0 ask for it, +1 does not.
  for (const Case& c : {Case{-1, true}, Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(c.jcross);
    cleanStart();
    Call call;
    call.ng = 2;
    call.jcross[0] = c.jcross;
    call.jcross[1] = 1;  // never: y only falls
    call.tout = 2.0;
    std::vector<double> roots;
    for (int k = 0; k < 5; ++k) {
      ASSERT_EQ(call.run(), 0) << tu::readStream(errorOut);
      if (call.idid != IDID_ROOT) break;
      EXPECT_EQ(call.jroot[0], 1);
      EXPECT_EQ(call.jroot[1], 0);
      roots.push_back(call.t);
    }
    EXPECT_EQ(call.idid, IDID_TOUT);
    EXPECT_EQ(call.t, 2.0);
    ASSERT_EQ(roots.size(), c.reported ? 1u : 0u)
        << "after IDID 4 the same root is not reported again";
    if (c.reported) {
      EXPECT_NEAR(roots[0], std::log(2.0), 1e-7);
    }
  }
}

// Indicators so small or so large that the product of two values underflows
// to zero or overflows: the roots are found as with ordinary values.
TEST(LsodarRoots, TinyAndHugeIndicatorsFindTheSameRoots) {
  for (const double scale : {1.0, 1e-170, -1e-170, 1e170}) {
    SCOPED_TRACE(scale);
    cleanStart();
    rootScale = scale;
    Call call;
    call.ng = 2;
    call.tout = 2.0;
    std::vector<double> roots;
    for (int k = 0; k < 5; ++k) {
      if (call.run() != 0 || call.idid != IDID_ROOT) break;
      roots.push_back(call.t);
    }
    rootScale = 1.0;
    EXPECT_EQ(call.idid, IDID_TOUT) << tu::readStream(errorOut);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_NEAR(roots[0], std::log(2.0), 1e-7);
    EXPECT_NEAR(roots[1], std::log(4.0), 1e-7);
  }
}

TEST(LsodarRoots, RootTooNearTheStartIsMessage20) {
  cleanStart();
  Call call;
  call.ng = 2;
  rootLevel[0] = 1.0;  // g1 = y - 1 is 0 at t = 0 and stays 0 just after (|y'| h tiny)
  decayProblem.k = 0.0;
  const int rc = call.run();
  rootLevel[0] = 0.5;
  decayProblem.k = 1.0;
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(call.info.info[0], -1);
  EXPECT_NE(tu::readStream(errorOut).find("A root too near to initial point detected.\n"),
            std::string::npos);
}

// Input errors of both entries: one row per numbered message.
TEST(MultistepInput, ErrorsGiveTheirMessages) {
  struct Case {
    const char* name;
    bool lsodar;
    void (*change)(Call&);
    const char* message;
  };
  const std::vector<Case> cases = {
      {"error state", false, [](Call& c) { c.info.info[0] = -1; },
       "INFO(1) = -1. May have one of the following"},
      {"INFO element not 0 or 1", false, [](Call& c) { c.info.info[15] = 2; },
       "Some element of INFO vector is not zero or one.\n"},
      {"INFO(16) is not read by LSODAR", true, [](Call& c) { c.info.info[15] = 2; }, nullptr},
      {"continuation without a start", false, [](Call& c) { c.info.info[0] = 1; },
       "INFO(1) = 1, but integrator was not initialized.\n"},
      {"no equations", true, [](Call& c) { c.neq = 0; }, "Number of equations NEQ (=0) <= 0.\n"},
      {"lower band width", false,
       [](Call& c) {
         c.info.info[15] = 1;
         c.info.info[5] = 1;
         c.stats.ML = 1;
       },
       "Lower band width ML (=1) of Jacobian out of range"},
      {"upper band width", true,
       [](Call& c) {
         c.info.info[5] = 1;
         c.stats.MU = -1;
       },
       "Upper band width MU (=-1) of Jacobian out of range"},
      {"maximum order", false,
       [](Call& c) {
         c.info.info[8] = 1;
         c.stats.MAXORD = -1;
       },
       "Maximum order MAXORD (=-1) out of range.\n"},
      {"initial step against the direction", true,
       [](Call& c) {
         c.info.info[7] = 1;
         c.settings.H0 = -0.1;
       },
       "Next output time TOUT (=1.000000e+00) before last\noutput time T (=0.000000e+00).\n"},
      {"HMAX below 0", false,
       [](Call& c) {
         c.info.info[6] = 1;
         c.settings.HMAX = -1.0;
       },
       "Maximum step size HMAX (=-1.000000e+00) < 0.0.\n"},
      {"HMIN below 0", true,
       [](Call& c) {
         c.info.info[18] = 1;
         c.settings.HMIN = -1.0;
       },
       "Required minimum stepsize HMIN (=-1.000000e+00) < 0\n"},
      // LSODE1: 20 + 13 N doubles, 20 integers; one short each.
      {"real work one short (LSODE)", false, [](Call& c) { c.lrw = 35; },
       "Length needed for double precision work array DUM is 36,\nexceeds actual length = 35.\n"},
      {"integer work one short (LSODE2)", false,
       [](Call& c) {
         c.info.info[15] = 1;
         c.liw = 20;
       },
       "Length needed for integer work array IDUM is 21,\nexceeds actual length = 20.\n"},
      // LSODAR, N = 1, NG = 2: max(20 + 6 + 13, 20 + 6 + 6 + 3) + 3 = 42.
      {"real work one short (LSODAR)", true,
       [](Call& c) {
         c.ng = 2;
         c.lrw = 41;
       },
       "Length needed for double precision work array DUM is 42,\nexceeds actual length = 41.\n"},
      {"integer work one short (LSODAR)", true, [](Call& c) { c.liw = 20; },
       "Length needed for integer work array IDUM is 21,\nexceeds actual length = 20.\n"},
      {"negative RTOL", false, [](Call& c) { c.rtol[0] = -1.0; },
       "Some element of relative tolerance vector RTOL is < 0.\n"},
      {"negative ATOL", true, [](Call& c) { c.atol[0] = -1.0; },
       "Some element of absolute tolerance vector ATOL is < 0.\n"},
      {"stop time before TOUT", false,
       [](Call& c) {
         c.info.info[3] = 1;
         c.settings.TSTOP = 0.5;
       },
       "INFO(4) = 1 and TSTOP (=5.000000e-01) before TOUT (=1.000000e+00).\n"},
      {"zero error weight", true,
       [](Call& c) {
         c.atol[0] = 0.0;
         c.y[0] = 0.0;
       },
       "Weighted error tolerance EWT (1) (=0.000000e+00) is negative.\n"},
      {"TOUT too close", false,
       [](Call& c) {
         c.t = 1.0;
         c.tout = 1.0 + 1e-14;
       },
       "Next output point TOUT (=1.000000e+00) too close to\ninitial/event time T (=1.000000e+00)"},
      {"stop time already passed", true,
       [](Call& c) {
         c.info.info[3] = 1;
         c.settings.TSTOP = 1.0;
         ASSERT_EQ(c.run(), 0);
         c.settings.TSTOP = 0.5;
         c.tout = 2.0;
       },
       "INFO(4)=1 and TSTOP (=5.000000e-01) before actual\ntime instant T (=1.000000e+00).\n"},
      {"negative NG", true, [](Call& c) { c.ng = -1; }, "Number of root equations NG (=-1) < 0.\n"},
      {"JCROSS 2", true,
       [](Call& c) {
         c.ng = 2;
         c.jcross[1] = 2;
       },
       "Some element of crossing type vector JCROSS is not -1, 0 or 1\n(JCROSS(2) = "
       "2.000000e+00).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cleanStart();
    Call call;
    call.lsodar = c.lsodar;
    c.change(call);
    const double t0 = call.t;
    const int rc = call.run();
    const std::string e = tu::readStream(errorOut);
    if (!c.message) {
      EXPECT_EQ(rc, 0) << e;
      continue;
    }
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(call.info.info[0], -1);
    EXPECT_EQ(call.t, t0);
    EXPECT_NE(e.find("... Error message from"), std::string::npos) << e;
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }
}

TEST(MultistepInput, FifthIllegalInputInARowIsMessage22) {
  cleanStart();
  Call call;
  call.neq = 0;
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    call.info.info[0] = 0;
    EXPECT_EQ(call.run(), 1);
    const std::string e = tu::readStream(errorOut);
    const bool is22 =
        e.find("Consecutive occurences of illegal input (5 times).\n") != std::string::npos;
    EXPECT_EQ(is22, k >= 5) << e;
  }
  // A call that returns normally resets the count.
  call.neq = 1;
  call.info.info[0] = 0;
  EXPECT_EQ(call.run(), 0);
  call.neq = 0;
  call.info.info[0] = 0;
  call.t = 0.0;
  EXPECT_EQ(call.run(), 1);
  EXPECT_NE(tu::readStream(errorOut).find("Number of equations NEQ (=0) <= 0.\n"),
            std::string::npos);
}

TEST(MultistepInput, RepeatedFirstCallsAtTheTargetTime) {
  for (bool lsodar : {false, true}) {
    SCOPED_TRACE(lsodar ? "LSODAR" : "LSODE");
    cleanStart();
    Call call;
    call.lsodar = lsodar;
    call.tout = 0.0;
    for (int k = 1; k <= 4; ++k) {
      call.idid = 0;
      EXPECT_EQ(call.run(), 0);
      EXPECT_EQ(call.idid, IDID_TOUT) << "the method sets IDID on every return";
      EXPECT_EQ(call.info.info[0], 0);
      EXPECT_EQ(call.y[0], 1.0);
    }
    EXPECT_EQ(tu::readStream(errorOut), "");
    EXPECT_EQ(call.run(), 1);
    EXPECT_NE(tu::readStream(errorOut).find("An apparent infinite loop has been detected."),
              std::string::npos);
  }
}

// A model failure inside a corrector iteration: the step is retried, the
// note is printed, and the stored error level of the failing call does not
// stay behind once the step succeeds.
int failingCall = -1;  // evaluation number that fails (the callback reports it)
int evaluations = 0;
int decayFailingOnce(ModelCallControl* ctrl, const double* t, const double* y, double* ydot,
                     double* rpar, int* ipar) {
  if (ctrl->eventPoll != 1 && ++evaluations == failingCall) {
    const int level = kErrorLevelReported;
    msgErrorSignal(&level, "aadsff", 6);
    return 1;
  }
  return decay(ctrl, t, y, ydot, rpar, ipar);
}

TEST(MultistepRun, ModelFailureInTheCorrectorIsRecoveredAndForgotten) {
  cleanStart();
  FILE* textOut = std::tmpfile();
  msgState.textStream = textOut;
  // Evaluation 6 is a corrector iteration (the steps begin with evaluations
  // 1 (start), 2, 4, ... and LSODE1's functional iteration takes two).
  failingCall = 6;
  evaluations = 0;
  Call call;
  call.lsodar = false;
  double rpar = 0.0;
  int ipar = 0;
  const int rc =
      RPDOB1(decayFailingOnce, &call.neq, &call.t, call.y, &call.tout, &call.info, call.rtol,
             call.atol, &call.settings, &call.stats, &call.idid, call.rwork.data(), &call.lrw,
             call.iwork.data(), &call.liw, &rpar, &ipar, noJac);
  failingCall = -1;
  EXPECT_EQ(rc, 0) << tu::readStream(errorOut);
  EXPECT_EQ(call.idid, IDID_TOUT);
  EXPECT_NEAR(call.y[0], std::exp(-1.0), 1e-6);
  EXPECT_NE(tu::readStream(textOut).find("Solver will attempt to handle this problem.\n"),
            std::string::npos);
  EXPECT_GT(call.stats.NSTEP, 0);
  EXPECT_EQ(lastErrorLevel, 0) << "the recovered failure is forgotten";
  msgState.textStream = stdout;
  std::fclose(textOut);
}

// An error weight that becomes <= 0 during the integration (the tolerances
// are read at every step): message 34 with the component, then the error
// return IDID -3 that the driver reports.
TEST(MultistepRun, ErrorWeightThatBecomesZeroEndsWithIdidMinus3) {
  for (bool lsodar : {false, true}) {
    SCOPED_TRACE(lsodar ? "LSODAR" : "LSODE");
    cleanStart();
    Call call;
    call.lsodar = lsodar;
    ASSERT_EQ(call.run(), 0);
    ASSERT_EQ(call.idid, IDID_TOUT);
    call.rtol[0] = 0.0;
    call.atol[0] = 0.0;
    call.tout = 2.0;
    EXPECT_EQ(call.run(), 0);
    EXPECT_EQ(call.idid, IDID_BAD_WEIGHT);
    EXPECT_EQ(call.info.info[0], -1);
    EXPECT_NE(tu::readStream(errorOut).find("weighted error tolerance EWT(1) (=0.000000e+00)\nhas "
                                            "become less or equal 0.\n"),
              std::string::npos);
  }
}

// Tolerances below what the unit roundoff allows: the call returns IDID -2
// with RTOL and ATOL raised by the scale factor it reports, and the next
// call (INFO(1) = 1, as the driver makes it) integrates with them. Before the
// first step the method then starts afresh (it has no history yet); later it
// goes on from where it stopped.
TEST(MultistepRun, TooSmallTolerancesAreRaisedAndUsed) {
  struct Case {
    const char* name;
    bool lsodar, bdf, continuation;
  };
  for (const Case& c :
       {Case{"LSODE1 at the start", false, false, false},
        Case{"LSODE2 at the start", false, true, false},
        Case{"LSODAR at the start", true, false, false},
        Case{"LSODE1 continuing", false, false, true}, Case{"LSODE2 continuing", false, true, true},
        Case{"LSODAR continuing", true, false, true}}) {
    SCOPED_TRACE(c.name);
    cleanStart();
    Call call;
    call.lsodar = c.lsodar;
    call.info.info[INFO_BDF - 1] = c.bdf ? 1 : 0;
    if (c.continuation) {
      ASSERT_EQ(call.run(), 0) << tu::readStream(errorOut);
      ASSERT_EQ(call.idid, IDID_TOUT);
      call.tout = 2.0;
    }
    const double tBefore = call.t;
    call.rtol[0] = call.atol[0] = 1e-16;
    ASSERT_EQ(call.run(), 0) << tu::readStream(errorOut);
    ASSERT_EQ(call.idid, IDID_TOL_SMALL);
    const double factor = call.settings.TOLSCALE;
    EXPECT_GT(factor, 1.0);
    EXPECT_EQ(call.rtol[0], 1e-16 * factor);
    EXPECT_EQ(call.atol[0], 1e-16 * factor);
    EXPECT_GE(call.t, tBefore);
    EXPECT_NEAR(call.y[0], std::exp(-call.t), 1e-7);
    call.info.info[INFO_START - 1] = 1;
    ASSERT_EQ(call.run(), 0) << tu::readStream(errorOut);
    EXPECT_EQ(call.idid, IDID_TOUT);
    EXPECT_EQ(call.t, call.tout);
    // The first leg of a continuation ran at RTOL 1e-8.
    EXPECT_NEAR(call.y[0], std::exp(-call.tout), c.continuation ? 1e-7 : 1e-9);
    EXPECT_GT(call.stats.NSTEP, 0);
    EXPECT_EQ(tu::readStream(errorOut), "");
  }
}

// A stiff diagonal system y_i' = -10^(i-1) y_i (y_i(0) = 1) with a banded
// iteration matrix (ML = MU = 1), from JAC and by difference quotients
// (the columns perturbed in groups): the exact solution at t = 1.
const int kBandedN = 4;
int diagonalRhs(ModelCallControl* ctrl, const double*, const double* y, double* ydot, double*,
                int*) {
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  for (int i = 0; i < kBandedN; ++i) ydot[i] = -std::pow(10.0, i) * y[i];
  return 0;
}
int diagonalBandJac(ModelCallControl*, const double*, const double*, double* pd, const int* nrowpd,
                    double*, int*) {
  // band storage: element (i, j) at row MU + 1 + i - j of column j
  for (int j = 0; j < kBandedN; ++j) pd[1 + j * *nrowpd] = -std::pow(10.0, j);
  return 0;
}

TEST(MultistepRun, BandedIterationMatrixGivesTheExactSolution) {
  for (bool lsodar : {false, true}) {
    int steps[2] = {0, 0};
    for (int jac : {0, 1}) {
      SCOPED_TRACE(std::string(lsodar ? "LSODAR" : "LSODE2") + (jac ? " JAC" : " DQ"));
      cleanStart();
      IntegratorInfo info{};
      info.info[INFO_VECTOR_TOL - 1] = 1;
      info.info[INFO_BDF - 1] = 1;
      info.info[INFO_JACOBIAN - 1] = jac;
      info.info[LSODE_INFO_BANDED - 1] = 1;
      IntegratorSettings settings{};
      IntegratorStatistics stats{};
      stats.ML = stats.MU = 1;
      double t = 0.0, tout = 1.0, y[kBandedN], rtol[kBandedN], atol[kBandedN];
      for (int i = 0; i < kBandedN; ++i) {
        y[i] = 1.0;
        rtol[i] = 1e-9;
        atol[i] = 1e-12;
      }
      std::vector<double> rwork(400);
      std::vector<int> iwork(40);
      int n = kBandedN, lrw = 400, liw = 40, ng = 0, idid = 0, ipar = 0, jroot[1] = {0};
      double rpar = 0.0;
      int rc = 0;
      for (int k = 0; k < 20 && (k == 0 || idid == IDID_MUCH_WORK); ++k) {
        rc = lsodar ? RPDOC1(diagonalRhs, &n, &t, y, &tout, &info, rtol, atol, &settings, &stats,
                             &idid, rwork.data(), &lrw, iwork.data(), &liw, &rpar, &ipar,
                             diagonalBandJac, decayG, &ng, nullptr, jroot)
                    : RPDOB1(diagonalRhs, &n, &t, y, &tout, &info, rtol, atol, &settings, &stats,
                             &idid, rwork.data(), &lrw, iwork.data(), &liw, &rpar, &ipar,
                             diagonalBandJac);
        ASSERT_EQ(rc, 0) << tu::readStream(errorOut);
        info.info[INFO_START - 1] = 1;
      }
      ASSERT_EQ(idid, IDID_TOUT);
      EXPECT_GT(stats.NJE, 0);
      for (int i = 0; i < kBandedN; ++i) EXPECT_NEAR(y[i], std::exp(-std::pow(10.0, i)), 1e-7) << i;
      steps[jac] = stats.NSTEP;
    }
    // The problem is linear: the difference quotients are the Jacobian up
    // to roundoff, so the corrector and the steps are those of JAC.
    EXPECT_EQ(steps[0], steps[1]) << (lsodar ? "LSODAR" : "LSODE2");
  }
}

// Integrating towards smaller times: after a few single steps, output at the
// time reached (the end of the last step) and inside the last step is
// interpolated from the history, y = exp(-t), without an out-of-interval
// message. The interval of the last step is [TN, TN - HU] then.
TEST(MultistepRun, BackwardIntegrationInterpolatesWithinTheLastStep) {
  for (bool lsodar : {false, true}) {
    for (bool atEnd : {true, false}) {
      SCOPED_TRACE(std::string(lsodar ? "LSODAR" : "LSODE1") + (atEnd ? " at TN" : " inside"));
      cleanStart();
      Call call;
      call.lsodar = lsodar;
      call.info.info[INFO_VECTOR_TOL - 1] = 1;
      call.info.info[INFO_ONE_STEP - 1] = 1;
      call.tout = -3.0;
      for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(call.run(), 0) << tu::readStream(errorOut);
        ASSERT_EQ(call.idid, IDID_STEP);
        call.info.info[INFO_START - 1] = 1;
      }
      ASSERT_LT(call.t, 0.0);
      call.info.info[INFO_ONE_STEP - 1] = 0;
      call.tout = atEnd ? call.t : call.t - 0.5 * call.settings.HLAST;
      ASSERT_EQ(call.run(), 0) << tu::readStream(errorOut);
      EXPECT_EQ(call.idid, IDID_TOUT);
      EXPECT_EQ(call.t, call.tout);
      EXPECT_NEAR(call.y[0], std::exp(-call.tout), 1e-7);
      EXPECT_EQ(tu::readStream(errorOut), "");
    }
  }
}

}  // namespace

// The boiler at a tolerance below what LSODAR can give: the driver warns with
// the raised tolerance it goes on with and the run reaches its stop time.
TEST(MultistepRun, BoilerAtTooSmallToleranceRunsWithRaisedTolerances) {
  tu::TempDir dir;
  ASSERT_NE(tu::boilerInput(dir.path(), {{"StopTime", "200"}, {"Tolerance", "1e-13"}}), "");
  tu::RunResult r = tu::runVantrel(dir.path(), {});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Integration terminated successfully at T = 200\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("the error tolerances are too stringent."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(e.g. TolRel (1) = "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("NOT MODIFIED"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not initialized"), std::string::npos) << r.err;
}

// On the variable-step grid (grid 3) LSODAR steps to each time event with a
// stop time just past it and returns there; the event is still taken: all
// 14 time events of the boiler's 2000 s, as on the equidistant grid.
TEST(MultistepRun, VariableStepGridTakesEveryTimeEvent) {
  for (const char* grid : {"1", "3"}) {
    SCOPED_TRACE(grid);
    tu::TempDir dir;
    ASSERT_NE(
        tu::boilerInput(dir.path(), {{"StopTime", "2000"}, {"Tolerance", "1e-6"}, {"grid", grid}}),
        "");
    tu::RunResult r = tu::runVantrel(dir.path(), {});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Number of (model) time events : 14\n"), std::string::npos) << r.out;
  }
}
