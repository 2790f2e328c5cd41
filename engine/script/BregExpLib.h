#pragma once

// The binding of the regular-expression library "DLL\BREGEXP.dll" and the four text functions
// scripts and the reader's replace rules use.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/StringList.h"
#include "engine/shell/DLLObject.h"
#include "plugins/BREGEXP/BRegExpApi.h"

namespace zel {

class EBRegExpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TBregExpDLL : public TDLLObject {
 public:
  // Loads and binds; false with ErrorText set ("Not Found BregExp.DLL ..." or the missing entry).
  bool Load(const std::string& path);

  BMatchProc BMatch = nullptr;
  BSubstProc BSubst = nullptr;
  BTransProc BTrans = nullptr;
  BSplitProc BSplit = nullptr;
  BRegfreeProc BRegfree = nullptr;
  BRegexpVersionProc BRegexpVersion = nullptr;
  std::string ErrorText;

 protected:
  bool BindProcs() override;
};

class TBRegExp {
 public:
  explicit TBRegExp(TBregExpDLL* dll) : dll_(dll) {}
  ~TBRegExp();
  TBRegExp(const TBRegExp&) = delete;
  TBRegExp& operator=(const TBRegExp&) = delete;

  bool Match(std::string_view pattern, std::string_view text);
  bool Substitute(std::string_view pattern, std::string_view text);
  bool Split(std::string_view pattern, std::string_view text, int32_t limit);
  int32_t Count();
  std::string Strings(int32_t index);
  std::string SubstResult() const;
  // Releases the compiled expression.
  void Release();

  uint8_t ResultMode = 0;  // 0 none, 1 match or substitution, 2 split
  std::string Target;
  BRegExpResult* Compiled = nullptr;
  uint8_t RaiseErrors = 0;

 private:
  void CheckPattern(std::string_view pattern);
  bool Finish(int result, const char* message, uint8_t mode);

  TBregExpDLL* dll_;
};

extern std::unique_ptr<TBregExpDLL> BregExpDLL;
extern std::unique_ptr<TBRegExp> BRegExp;

bool LoadBRegExpDLL(const std::string& path);
void FreeBRegExpDLL();

TStringList BRegMatchList(std::string_view pattern, std::string_view text);
TStringList BRegSplitList(std::string_view pattern, std::string_view text, int32_t limit);
std::string BRegSubstitute(std::string_view pattern, std::string_view text);
std::string BRegTranslate(std::string_view pattern, std::string_view text);

}  // namespace zel
