// Captures what the message output prints (levels 0 to 2) during a test of
// the equation-support components.
#ifndef VANTREL_TESTS_EQCAPTURE_H
#define VANTREL_TESTS_EQCAPTURE_H

#include <cstdio>
#include <functional>
#include <string>

#include "driver/msg.h"
#include "model/mdlentry.h"
#include "tests/testutil.h"

class MsgCapture {
 public:
  MsgCapture() {
    savedText_ = msgState.textStream;
    savedError_ = msgState.errorStream;
    savedLog_ = msgState.logFile;
    file_ = std::tmpfile();
    msgState.textStream = file_;
    msgState.errorStream = file_;
    msgState.logFile = nullptr;
  }
  ~MsgCapture() {
    msgState.textStream = savedText_;
    msgState.errorStream = savedError_;
    msgState.logFile = savedLog_;
    if (file_) std::fclose(file_);
  }
  MsgCapture(const MsgCapture&) = delete;
  MsgCapture& operator=(const MsgCapture&) = delete;
  // Everything printed so far.
  std::string text() const { return tu::readStream(file_); }
  bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

 private:
  FILE* file_;
  FILE* savedText_;
  FILE* savedError_;
  FILE* savedLog_;
};

// Runs FN under a model-error trap and returns everything it printed when
// it raised a model error, "" when it returned normally.
inline std::string modelErrorReport(const std::function<void()>& fn) {
  struct Ctx {
    const std::function<void()>* fn;
  } ctx{&fn};
  MsgCapture out;
  const int failed = mdlProtectedCall([](void* c) { (*static_cast<Ctx*>(c)->fn)(); }, &ctx);
  modelState.modelStatus = 0;
  return failed ? out.text() : std::string();
}

// What a model error raised at time 0 with TEXT prints.
inline std::string errorAtTimeZero(const std::string& text) {
  return "The following error was detected at time: 0\n" + text + "\n";
}

// What a failed model assertion CONDITION with MESSAGE prints at time 0.
inline std::string assertionReport(const char* condition, const std::string& message) {
  return std::string("Assertion failed: ") + condition + "\n" + errorAtTimeZero(message);
}

#endif
