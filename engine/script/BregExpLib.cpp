/*
 * Loads the regular-expression library, binds its six entry points, and wraps them in one matcher
 * that keeps the last compiled expression and the text its results point into. Match, Substitute
 * and Split each reset ResultMode, store the text in Target, call the library and record which
 * kind of result is valid; Count, Strings and SubstResult then read that result. The global
 * helpers use the single shared matcher and turn any error into an empty list or the unchanged
 * text.
 */
#include "engine/script/BregExpLib.h"

#include <cstring>

#include "base/Edition.h"

namespace zel {

std::unique_ptr<TBregExpDLL> BregExpDLL;
std::unique_ptr<TBRegExp> BRegExp;

namespace {

// "関数(%s)の所得に失敗しました" (could not get the function %s)
std::string MissingEntryText(const char* name) {
  return std::string("\x8a\xd6\x90\x94(") + name +
         ")\x82\xcc\x8f\x8a\x93\xbe\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
}

}  // namespace

bool TBregExpDLL::Load(const std::string& path) {
  ErrorText.clear();
  // If LoadDll leaves ErrorText empty the not-found text is used; otherwise the text set while
  // loading stands.
  if (!LoadDll(path)) {
    if (ErrorText.empty()) ErrorText = "Not Found BregExp.DLL \r\n(" + path + ")";
    return false;
  }
  return true;
}

bool TBregExpDLL::BindProcs() {
  struct Entry {
    void** proc;
    const char* name;
  };
  const Entry entries[] = {{reinterpret_cast<void**>(&BMatch), "BMatch"},
                           {reinterpret_cast<void**>(&BSubst), "BSubst"},
                           {reinterpret_cast<void**>(&BTrans), "BTrans"},
                           {reinterpret_cast<void**>(&BSplit), "BSplit"},
                           {reinterpret_cast<void**>(&BRegfree), "BRegfree"},
                           {reinterpret_cast<void**>(&BRegexpVersion), "BRegexpVersion"}};
  // The first of the six entry points that cannot be found stops binding, and ErrorText names it.
  for (const Entry& e : entries) {
    if (!GetProc(*e.proc, e.name)) {
      ErrorText = MissingEntryText(e.name);
      return false;
    }
  }
  // Our library reads double-byte text by the edition's code page.
  BRegexpCodePageProc codePage = nullptr;
  // The code-page entry is optional: without it the library is left as it is; otherwise it gets
  // 936 (GBK) or 932 (Shift-JIS) by edition.
  if (GetProc(codePage, "BRegexpCodePage")) codePage(IsChineseEdition() ? 936 : 932);
  return true;
}

// ---------------------------------------------------------------------------------------------

TBRegExp::~TBRegExp() { Release(); }

void TBRegExp::Release() {
  // BRegfree is called only while the library pointer and its entry are there; Compiled is cleared
  // either way.
  if (Compiled && dll_ && dll_->BRegfree) dll_->BRegfree(Compiled);
  Compiled = nullptr;
  ResultMode = 0;
}

void TBRegExp::CheckPattern(std::string_view pattern) {
  if (!Compiled) return;
  // The whole pattern must be the same: one that merely starts like the stored one is another.
  const char* stored = Compiled->PatternText;
  const size_t length = stored ? std::strlen(stored) : 0;
  // A different pattern frees the stored expression, so the library compiles the new one rather
  // than reusing the old.
  if (!stored || length != pattern.size() || std::memcmp(stored, pattern.data(), length) != 0)
    Release();
}

bool TBRegExp::Finish(int result, const char* message, uint8_t mode) {
  // strnlen stops at the buffer's end even if the library filled the message without a terminator.
  const std::string text(message, strnlen(message, BREGEXP_MESSAGE_SIZE));
  if (!text.empty()) {
    if (RaiseErrors) throw EBRegExpError(text);
    return false;
  }
  // A result of 0 or less is no match, and ResultMode keeps the 0 set before the call.
  if (result <= 0) return false;
  ResultMode = mode;
  return true;
}

bool TBRegExp::Match(std::string_view pattern, std::string_view text) {
  // Cleared before anything else, so a failed call leaves no earlier result readable.
  ResultMode = 0;
  if (!dll_ || !dll_->BMatch) return false;
  CheckPattern(pattern);
  // The result pointers point into Target, so it holds the text before the call.
  Target.assign(text);
  const std::string p(pattern);
  char message[BREGEXP_MESSAGE_SIZE] = {};
  const int r = dll_->BMatch(p.c_str(), Target.data(), Target.data() + Target.size(), &Compiled, message);
  return Finish(r, message, 1);
}

bool TBRegExp::Substitute(std::string_view pattern, std::string_view text) {
  ResultMode = 0;
  if (!dll_ || !dll_->BSubst) return false;
  CheckPattern(pattern);
  Target.assign(text);
  const std::string p(pattern);
  char message[BREGEXP_MESSAGE_SIZE] = {};
  const int r = dll_->BSubst(p.c_str(), Target.data(), Target.data() + Target.size(), &Compiled, message);
  return Finish(r, message, 1);
}

bool TBRegExp::Split(std::string_view pattern, std::string_view text, int32_t limit) {
  ResultMode = 0;
  if (!dll_ || !dll_->BSplit) return false;
  CheckPattern(pattern);
  Target.assign(text);
  const std::string p(pattern);
  char message[BREGEXP_MESSAGE_SIZE] = {};
  const int r = dll_->BSplit(p.c_str(), Target.data(), Target.data() + Target.size(), limit,
                             &Compiled, message);
  return Finish(r, message, 2);
}

int32_t TBRegExp::Count() {
  // A match gives the group count plus one strings; a split gives one per piece.
  if (ResultMode == 1 && Compiled) return Compiled->GroupCount + 1;
  if (ResultMode == 2 && Compiled) return Compiled->SplitCount;
  if (RaiseErrors) throw EBRegExpError("no count now");
  return 0;
}

std::string TBRegExp::Strings(int32_t index) {
  if (ResultMode == 0 || !Compiled) throw EBRegExpError("no strings now");
  // Count cannot throw here, since ResultMode and Compiled were checked just above.
  if (index < 0 || index >= Count()) throw EBRegExpError("index out of range");
  const char* a;
  const char* b;
  if (ResultMode == 1) {
    if (!Compiled->MatchStarts || !Compiled->MatchEnds) return {};
    a = Compiled->MatchStarts[index];
    b = Compiled->MatchEnds[index];
  } else {
    if (!Compiled->SplitPieces) return {};
    // Each split piece is a begin and end pointer pair, so piece i is at 2i and 2i + 1.
    a = Compiled->SplitPieces[2 * index];
    b = Compiled->SplitPieces[2 * index + 1];
  }
  // A group that took no part in the match, or pointers outside the text, give nothing.
  const char* begin = Target.data();
  const char* end = begin + Target.size();
  if (!a || !b || a < begin || b > end || b < a) return {};
  return std::string(a, b);
}

std::string TBRegExp::SubstResult() const {
  if (!Compiled || !Compiled->OutText) return {};
  return std::string(Compiled->OutText);
}

// ---------------------------------------------------------------------------------------------

bool LoadBRegExpDLL(const std::string& path) {
  // Both globals are freed first, so on failure neither is left set.
  FreeBRegExpDLL();
  auto dll = std::make_unique<TBregExpDLL>();
  if (!dll->Load(path)) return false;
  BregExpDLL = std::move(dll);
  // The matcher holds a raw pointer to the library object, so it is created only once that object
  // is stored in the global.
  if (!BRegExp) BRegExp = std::make_unique<TBRegExp>(BregExpDLL.get());
  return true;
}

void FreeBRegExpDLL() {
  // The matcher goes first: its destructor calls BRegfree through the library, which must still be
  // loaded.
  BRegExp.reset();
  BregExpDLL.reset();
}

TStringList BRegMatchList(std::string_view pattern, std::string_view text) {
  TStringList list;
  if (!BRegExp) return list;
  try {
    if (BRegExp->Match(pattern, text))
      for (int32_t i = 0, n = BRegExp->Count(); i < n; ++i) list.Add(BRegExp->Strings(i));
  } catch (const EBRegExpError&) {
    // Any error drops the strings already gathered, so the caller gets all of them or none.
    list.Clear();
  }
  return list;
}

TStringList BRegSplitList(std::string_view pattern, std::string_view text, int32_t limit) {
  TStringList list;
  if (!BRegExp) return list;
  try {
    if (BRegExp->Split(pattern, text, limit))
      for (int32_t i = 0, n = BRegExp->Count(); i < n; ++i) list.Add(BRegExp->Strings(i));
  } catch (const EBRegExpError&) {
    list.Clear();
  }
  return list;
}

std::string BRegSubstitute(std::string_view pattern, std::string_view text) {
  if (!BRegExp) return std::string(text);
  try {
    if (BRegExp->Substitute(pattern, text)) return BRegExp->SubstResult();
  } catch (const EBRegExpError&) {
  }
  // With no library, no match or an error, the text comes back unchanged.
  return std::string(text);
}

std::string BRegTranslate(std::string_view pattern, std::string_view text) {
  // Runs through BSubst like BRegSubstitute; BTrans is not called.
  return BRegSubstitute(pattern, text);
}

}  // namespace zel
