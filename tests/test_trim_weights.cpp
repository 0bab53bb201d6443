// Weights of desired values in a trim of the boiler, end to end: an
// ordinary weight keeps its tuner at the desired value, a weight that is no
// finite number is refused before anything is computed, and a weight so
// large that the criterion overflows ends the trim as failed instead of
// "successfully" with a wild value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testutil.h"

namespace {

const char* const tuner = "steamPowerBoilerOpen1.Planta.boil.table[19, 2]";

// The template input with the first column (kind and weight) of the
// initialValue row named NAME replaced by WEIGHT and, when VALUE is given,
// the second column (the value) by VALUE.
std::string withWeight(std::string input, const std::string& name, const std::string& weight,
                       const char* value = nullptr) {
  const size_t comment = input.find("   # " + name + "\n");
  if (comment == std::string::npos) return "";
  const size_t rowStart = input.rfind('\n', input.rfind('\n', comment) - 1) + 1;
  const size_t first = input.find_first_not_of(' ', rowStart);
  size_t end = input.find(' ', first);
  std::string fields = "  " + weight;
  if (value) {
    end = input.find(' ', input.find_first_not_of(' ', end));
    fields += std::string("   ") + value;
  }
  return input.substr(0, rowStart) + fields + input.substr(end);
}

// The value (column 2) of the initialValue row named NAME in a trim result.
double trimmedValue(const std::string& text, const std::string& name) {
  const size_t comment = text.find("   # " + name + "\n");
  if (comment == std::string::npos) return -1.0;
  const size_t rowStart = text.rfind('\n', text.rfind('\n', comment) - 1) + 1;
  char* end = nullptr;
  strtod(text.c_str() + rowStart, &end);
  return strtod(end, nullptr);
}

}  // namespace

TEST(TrimWeights, FiniteWeightsWorkAndOthersFailClearly) {
  struct Case {
    const char* weight;
    int code;
    const char* text;   // in standard output (success) or error output
    const char* value;  // the desired value, when not the template's
  } cases[] = {
      {"1", 0, "... initial value problem successfully solved\n", nullptr},
      {"inf", 2,
       "Weight inf of initial value steamPowerBoilerOpen1.Planta.boil.table[19, 2] is not a "
       "finite number.\n",
       nullptr},
      // The optimizer's first step takes the tuner to its bound, where
      // weight * deviation^2 exceeds the double range.
      {"1e300", 2,
       "  The scaled criterion (= inf) is no longer a finite number\n  (the weights of the "
       "desired values may be too large).\n",
       nullptr},
      // An infinite desired value ended with the criterion not a number and
      // the hint that the weights may be too large.
      {"1", 2,
       "Desired value inf of initial value steamPowerBoilerOpen1.Planta.boil.table[19, 2] is "
       "not a finite number.\n",
       "inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.weight) + " " + (c.value ? c.value : ""));
    tu::TempDir dir;
    const std::string input = tu::boilerInput(dir.path(), {});
    ASSERT_FALSE(input.empty());
    ASSERT_EQ(trimmedValue(input, tuner), 429.956989943408);
    const std::string changed = withWeight(input, tuner, c.weight, c.value);
    ASSERT_FALSE(changed.empty());
    tu::writeFile(dir.file("dsin.txt"), changed);
    tu::RunResult r = tu::runVantrel(dir.path(), {"-t"});
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    if (c.code == 0) {
      EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
      EXPECT_EQ(trimmedValue(tu::readFile(dir.file("dsres.txt")), tuner), 429.956989943408);
    } else {
      EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
      if (std::string(c.text).find("is no longer") != std::string::npos) {
        EXPECT_NE(r.err.find("SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n"), std::string::npos);
      }
      EXPECT_EQ(r.out.find("successfully solved"), std::string::npos) << r.out;
      EXPECT_FALSE(tu::fileExists(dir.file("dsres.txt")));
    }
  }
}
