#pragma once

// Reading a script thread's values and the error log from a test.

#include <string>

#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"

namespace zel::test {

// Quietly: a probe of an undeclared name must not raise the error flag.
inline TReturnValue QuietValue(TZelScript& thread, const std::string& expression) {
  TReturnValue v;
  thread.Calculator->SetErrorReporting(false);
  thread.Calculator->Evaluate(expression, thread.Level(), v);
  thread.Calculator->SetErrorReporting(true);
  return v;
}

// The error lines so far as one text; the log and the flag are cleared.
inline std::string TakeErrors() {
  std::string s;
  for (const auto& l : ErrorLines()) s += l + "\n";
  ClearErrorLog();
  ErrorFlag = 0;
  return s;
}

}  // namespace zel::test
