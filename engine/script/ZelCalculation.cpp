/*
 * Evaluates script expressions against three variable tables: local, global and system. Tokenize
 * splits text into operands and "*"-prefixed operator codes. FoldOperators folds these, one
 * precedence level per pass, into a postfix string whose items are separated by kFieldMark.
 * Evaluate runs that string on a value stack, and operands are looked up in the tables only when
 * an operator needs them. Each variable is a one- to four-dimensional array of integers, strings
 * or object names. Every allocation is charged to one budget shared by the tables, and object
 * arrays call back to create, free, save and load their objects. Nested brackets and subscripts
 * are bounded by nesting_ against kMaxNesting.
 */
#include "engine/script/ZelCalculation.h"

#include <algorithm>
#include <cstring>

#include "base/Codecs.h"
#include "base/Numbers.h"
#include "base/TextRoutines.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/SystemData.h"

namespace zel {

namespace {

// "未定義の変数：" (undefined variable)
constexpr const char* kMsgUndefined = "\x96\xa2\x92\xe8\x8b\x60\x82\xcc\x95\xcf\x90\x94\x81\x46";
// "計算式が間違っています。" (the expression is wrong)
constexpr const char* kMsgBadExpression =
    "\x8c\x76\x8e\x5a\x8e\xae\x82\xaa\x8a\xd4\x88\xe1\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42";
// "計算中エラーが発生しました。" (an error occurred while calculating)
constexpr const char* kMsgCalcError =
    "\x8c\x76\x8e\x5a\x92\x86\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd\x81\x42";
// "カッコが正しく閉じられていません" (brackets are not closed properly)
constexpr const char* kMsgBrackets =
    "\x83\x4a\x83\x62\x83\x52\x82\xaa\x90\xb3\x82\xb5\x82\xad\x95\xc2\x82\xb6\x82\xe7\x82\xea\x82\xc4"
    "\x82\xa2\x82\xdc\x82\xb9\x82\xf1";
// "変数が宣言されていません:" (variable not declared)
constexpr const char* kMsgNotDeclared =
    "\x95\xcf\x90\x94\x82\xaa\x90\xe9\x8c\xbe\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1"
    "\x3a";
// "変数に読み込みロックがかかっています:" (variable is read-locked)
constexpr const char* kMsgReadLock =
    "\x95\xcf\x90\x94\x82\xc9\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x83\x8d\x83\x62\x83\x4e\x82\xaa\x82\xa9"
    "\x82\xa9\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x3a";
// "変数に書き込みロックがかかっています:" (variable is write-locked)
constexpr const char* kMsgWriteLock =
    "\x95\xcf\x90\x94\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x83\x8d\x83\x62\x83\x4e\x82\xaa\x82\xa9"
    "\x82\xa9\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x3a";
// "範囲外の配列を読み込もうとしました:" (read outside the array)
constexpr const char* kMsgReadRange =
    "\x94\xcd\x88\xcd\x8a\x4f\x82\xcc\x94\x7a\x97\xf1\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xe0\x82\xa4"
    "\x82\xc6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x3a";
// "範囲外の配列に書き込もうとしました:" (write outside the array)
constexpr const char* kMsgWriteRange =
    "\x94\xcd\x88\xcd\x8a\x4f\x82\xcc\x94\x7a\x97\xf1\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xe0\x82\xa4"
    "\x82\xc6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x3a";
// "Objectの生成に失敗しました：" (object creation failed)
constexpr const char* kMsgCreateFailed =
    "Object\x82\xcc\x90\xb6\x90\xac\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x46";
// "Objectの解放に失敗しました：" (object release failed)
constexpr const char* kMsgFreeFailed =
    "Object\x82\xcc\x89\xf0\x95\xfa\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x46";
// "配列の要素数が多すぎます:" (too many array elements)
constexpr const char* kMsgTooLarge =
    "\x94\x7a\x97\xf1\x82\xcc\x97\x76\x91\x66\x90\x94\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xdc\x82\xb7"
    "\x3a";

// "文字列が長すぎます:" (string too long)
constexpr const char* kMsgTooLong = "\x95\xb6\x8e\x9a\x97\xf1\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7\x3a";
// "変数のメモリが上限を超えました:" (variable memory over its limit)
constexpr const char* kMsgNoMemory =
    "\x95\xcf\x90\x94\x82\xcc\x83\x81\x83\x82\x83\x8a\x82\xaa\x8f\xe3\x8c\xc0\x82\xf0\x92\xb4\x82\xa6"
    "\x82\xdc\x82\xb5\x82\xbd\x3a";

// Estimated bytes of a declared variable besides its elements, and of the object behind an
// element of an object-making array.
constexpr int64_t kVariableBytes = 256;
constexpr int64_t kObjectBytes = 2048;

// Separator between items of the postfix string that FoldOperators builds and Evaluate splits.
constexpr char kFieldMark = '\x01';
// Default handed to StrToInt64Def; getting it back means the text did not parse as a number.
constexpr int64_t kNumberFailure = int64_t(1) << 32;

bool IsOperatorChar(char c) {
  // The c != 0 test is needed because strchr matches the terminating zero when asked for '\0'.
  return std::strchr("!%&*+-/<=>^|", c) != nullptr && c != 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Text helpers

std::string TrimText(std::string_view text) {
  // Drops every byte at or below space, control bytes included, from both ends: "\t a b \n" gives
  // "a b".
  size_t a = 0, b = text.size();
  while (a < b && static_cast<uint8_t>(text[a]) <= ' ') ++a;
  while (b > a && static_cast<uint8_t>(text[b - 1]) <= ' ') --b;
  return std::string(text.substr(a, b - a));
}

// ---------------------------------------------------------------------------------------------
// Argument splitting

TStringList SplitArguments(std::string_view text, char separator, int minimum) {
  // A separator splits only outside braces, quotes and round or square brackets. Inside braces
  // even quotes are not tracked, and bytes of characters wider than one byte are skipped so they
  // never match. Example: `a, f(b,c), "x,y"` split on ',' gives three items. Empty items between
  // separators are kept ("a,,b" gives three), but an empty last piece is dropped, and minimum then
  // pads with empty strings.
  TStringList list;
  const std::string s = TrimText(text);
  if (!s.empty()) {
    int braces = 0, brackets = 0;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < s.size();) {
      const size_t len = CharLengthAt(s, i);
      const char c = s[i];
      if (len == 1) {
        if (c == '{') {
          ++braces;
        } else if (c == '}') {
          --braces;
        } else if (braces == 0) {
          if (c == '"') {
            quoted = !quoted;
          } else if (!quoted) {
            if (c == '[' || c == '(') ++brackets;
            else if (c == ']' || c == ')') --brackets;
            else if (c == separator && brackets == 0) {
              list.Add(TrimText(std::string_view(s).substr(start, i - start)));
              start = i + 1;
            }
          }
        }
      }
      i += len;
    }
    const std::string rest = TrimText(std::string_view(s).substr(start));
    if (!rest.empty()) list.Add(rest);
  }
  while (static_cast<int>(list.Count()) < minimum) list.Add(std::string());
  return list;
}

// Opens at the first '(', '[' or '"'. A quote opening ends at the next quote, with brackets inside
// ignored. A bracket opening ends at the closing ')' or ']' at depth 0, and brackets inside quotes
// do not count. Example: f(a[1], ")") gives a[1], ")". Unclosed text gives an empty string.
std::string BracketContent(std::string_view text) {
  const std::string s = TrimText(text);
  size_t open = std::string::npos;
  for (size_t i = 0; i < s.size(); i += CharLengthAt(s, i)) {
    if (CharLengthAt(s, i) == 1 && (s[i] == '(' || s[i] == '[' || s[i] == '"')) {
      open = i;
      break;
    }
  }
  if (open == std::string::npos) return {};
  const bool quoteOpen = s[open] == '"';
  int depth = 0;
  bool quoted = quoteOpen;
  for (size_t i = open + 1; i < s.size(); i += CharLengthAt(s, i)) {
    if (CharLengthAt(s, i) != 1) continue;
    const char c = s[i];
    if (c == '"') {
      if (quoteOpen && quoted && depth == 0) return s.substr(open + 1, i - open - 1);
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '(' || c == '[') {
        ++depth;
      } else if (c == ')' || c == ']') {
        if (depth == 0) {
          if (!quoteOpen) return s.substr(open + 1, i - open - 1);
        } else {
          --depth;
        }
      }
    }
  }
  return {};
}

// Example: "arr [2]" gives "arr"; text with no '"', '(', '[' or '{' is returned whole, trimmed.
std::string NameBeforeBracket(std::string_view text) {
  const std::string s = TrimText(text);
  for (size_t i = 0; i < s.size(); i += CharLengthAt(s, i)) {
    if (CharLengthAt(s, i) == 1 && std::strchr("\"([{", s[i]) && s[i] != 0)
      return TrimText(std::string_view(s).substr(0, i));
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// TValueStack

TValueStack::TValueStack(int32_t minimum) : minimum_(std::max(minimum, 1)) {
  // The stack never holds fewer than this many slots, and at least one.
  items_.resize(static_cast<size_t>(minimum_));
}

void TValueStack::Push(TReturnValue value) {
  // Grows by exactly one slot when full.
  if (count_ >= Capacity()) items_.resize(static_cast<size_t>(count_) + 1);
  items_[static_cast<size_t>(count_++)] = std::move(value);
}

TReturnValue TValueStack::Pop() {
  // An empty pop yields vkNone, which Apply refuses, so an operator lacking operands fails the
  // expression instead of reading past the stack.
  if (count_ == 0) return TReturnValue{vkNone, 0, {}};
  TReturnValue v = std::move(items_[static_cast<size_t>(--count_)]);
  // Shrinks back to the larger of the live count and the minimum after each pop.
  if (Capacity() > std::max(count_, minimum_)) items_.resize(static_cast<size_t>(std::max(count_, minimum_)));
  return v;
}

// ---------------------------------------------------------------------------------------------
// Element storage

int64_t TValueArrayCustom::SlotBytes(uint8_t kind) {
  // Estimated bytes per element for budget charges; any kind other than integer and string is
  // charged as an object slot plus kObjectBytes.
  switch (kind) {
    case vkInteger: return sizeof(int32_t);
    case vkString: return sizeof(std::string);
    default: return sizeof(std::string) + kObjectBytes;
  }
}

void TValueArrayCustom::SaveHead(TStream* stream) const {
  // Four dimensions and then the element count: 20 bytes.
  for (int32_t d : Dim) stream->WriteI32(d);
  stream->WriteI32(Count);
}

// Checks every dimension is at least 1, the running product never exceeds kMaxArrayElements, the
// product equals the stored count, the stream holds at least n times minElementBytes, and a strict
// budget fits. Example: dims 10,3,1,1 need n = 30 and, for integers, 120 bytes left. Dim is copied
// only after every check passes, so a refused head leaves the array shape unchanged.
bool TValueArrayCustom::LoadHead(TStream* stream, int32_t& n, size_t minElementBytes) {
  int32_t d[4];
  for (int32_t& x : d)
    if (!stream->ReadI32(x)) return false;
  if (!stream->ReadI32(n)) return false;
  int64_t product = 1;
  for (int32_t x : d) {
    if (x < 1) return false;
    product *= x;
    if (product > kMaxArrayElements) return false;
  }
  if (product != n) return false;
  // n equals a product of dimensions of at least 1 here, so it is positive and the cast cannot
  // wrap.
  if (static_cast<uint64_t>(n) * minElementBytes > stream->Remaining()) return false;
  // A stored array is held to what a declaration may make.
  if (ElementKind == vkObject && !NoCreate && n > kMaxObjectArrayElements) return false;
  if (Budget && Budget->Strict && !Budget->Fits(int64_t{n} * SlotBytes(ElementKind))) return false;
  std::copy(d, d + 4, Dim);
  return true;
}

void TValueArrayInteger::SetCount(int32_t n) {
  // New elements start at 0; the charge is the change in slot count, so growing from 0 to 30
  // charges 120 bytes.
  items_.resize(static_cast<size_t>(std::max(n, 0)), 0);
  Charge((int64_t(items_.size()) - Count) * SlotBytes(vkInteger));
  Count = static_cast<int32_t>(items_.size());
}

bool TValueArrayInteger::GetElement(int32_t index, TReturnValue& value) {
  if (index < 0 || index >= Count) return false;
  value.Kind = vkInteger;
  value.Number = items_[static_cast<size_t>(index)];
  // The decimal text is filled in as well, so an integer element can also be used as text.
  value.Text = std::to_string(value.Number);
  return true;
}

bool TValueArrayInteger::SetElement(int32_t index, const TReturnValue& value) {
  // Requires the element kind; WriteElement sets value.Kind to the array's kind before calling.
  if (index < 0 || index >= Count || value.Kind != ElementKind) return false;
  items_[static_cast<size_t>(index)] = value.Number;
  return true;
}

bool TValueArrayInteger::SaveToStream(TStream* stream) {
  SaveHead(stream);
  for (int32_t v : items_) stream->WriteI32(v);
  return true;
}

bool TValueArrayInteger::LoadFromStream(TStream* stream) {
  int32_t n;
  if (!LoadHead(stream, n, 4)) return false;
  SetCount(n);
  for (int32_t& v : items_)
    if (!stream->ReadI32(v)) return false;
  return true;
}

// A 10-byte text costs 0; a 20-byte text costs 21.
int64_t TValueArrayString::TextBytes(const std::string& text) {
  // Short texts live inside the slot; longer ones take a block of their own.
  return text.size() < 16 ? 0 : static_cast<int64_t>(text.size()) + 1;
}

void TValueArrayString::Store(std::string& element, std::string text) {
  // Charges the difference before replacing, so the charged total follows the texts actually held.
  Charge(TextBytes(text) - TextBytes(element));
  element = std::move(text);
}

int64_t TValueArrayString::Growth(int32_t index, const TReturnValue& value) const {
  // An index outside the array costs 0; SetElement then refuses that index.
  if (index < 0 || index >= Count) return 0;
  return TextBytes(value.Text) - TextBytes(items_[static_cast<size_t>(index)]);
}

void TValueArrayString::SetCount(int32_t n) {
  n = std::max(n, 0);
  // Dropped elements give back their text charge before the vector shrinks; the slot charge then
  // follows the change in count.
  for (size_t i = static_cast<size_t>(n); i < items_.size(); ++i) Store(items_[i], {});
  items_.resize(static_cast<size_t>(n));
  Charge((int64_t(n) - Count) * SlotBytes(ElementKind));
  Count = n;
}

bool TValueArrayString::GetElement(int32_t index, TReturnValue& value) {
  if (index < 0 || index >= Count) return false;
  value.Kind = ElementKind;
  value.Text = items_[static_cast<size_t>(index)];
  // Text that is no number gives Number 0.
  value.Number = StrToIntDef(value.Text, 0);
  return true;
}

bool TValueArrayString::SetElement(int32_t index, const TReturnValue& value) {
  if (index < 0 || index >= Count || value.Kind != ElementKind) return false;
  Store(items_[static_cast<size_t>(index)], value.Text);
  return true;
}

bool TValueArrayString::SaveToStream(TStream* stream) {
  SaveHead(stream);
  bool ok = true;
  // ok is the right operand of &&, so every element is still written after a failure and the
  // result reports any failure.
  for (const auto& s : items_) ok = WriteStreamString(stream, s) && ok;
  return ok;
}

bool TValueArrayString::LoadFromStream(TStream* stream) {
  int32_t n;
  if (!LoadHead(stream, n, 2)) return false;
  SetCount(n);
  for (auto& s : items_) {
    bool complete = true;
    Store(s, ReadStreamString(stream, &complete));
    // Under a strict budget the load stops as soon as the texts read so far go over it.
    if (!complete || (Budget && Budget->Strict && Budget->Over())) return false;
  }
  return true;
}

// Shrinking to zero runs FreeObject for each created element.
TValueArrayObject::~TValueArrayObject() { SetCount(0); }

std::string TValueArrayObject::ElementName(int32_t index) const {
  // Example: Level 2, Name "pic" and index 3 give "2_pic,3".
  return std::to_string(Level) + "_" + Name + "," + std::to_string(index);
}

// Frees dropped elements from last to first when the array makes objects, skipping empty names,
// then resizes and charges. Each new element gets its generated name even with no create callback,
// and CreateObject is called for it.
void TValueArrayObject::SetCount(int32_t n) {
  n = std::max(n, 0);
  // reporting_ points at the owning table's ErrorReporting, so a later change to that flag applies
  // here too.
  const bool report = reporting_ && *reporting_;
  if (!NoCreate) {
    for (int32_t i = Count - 1; i >= n; --i) {
      const std::string& element = items_[static_cast<size_t>(i)];
      if (element.empty() || !callbacks_ || !callbacks_->FreeObject) continue;
      if (!callbacks_->FreeObject(Tag, Name, element) && report)
        LogError(std::string(kMsgFreeFailed) + element);
    }
  }
  // The old count is kept because the create loop must start at the first new element after Count
  // changes.
  const int32_t old = Count;
  for (size_t i = static_cast<size_t>(n); i < items_.size(); ++i) Store(items_[i], {});
  items_.resize(static_cast<size_t>(n));
  Charge((int64_t(n) - old) * SlotBytes(vkObject));
  Count = n;
  if (!NoCreate) {
    for (int32_t i = old; i < n; ++i) {
      std::string element = ElementName(i);
      Store(items_[static_cast<size_t>(i)], element);
      if (!callbacks_ || !callbacks_->CreateObject) continue;
      if (!callbacks_->CreateObject(Tag, Name, element) && report)
        LogError(std::string(kMsgCreateFailed) + element);
    }
  }
}

bool TValueArrayObject::SaveToStream(TStream* stream) {
  SaveHead(stream);
  bool ok = true;
  for (const auto& s : items_) {
    ok = WriteStreamString(stream, s) && ok;
    // Each object's own data is written right after its name, so LoadFromStream must call
    // LoadObject at the same point.
    if (!NoCreate && callbacks_ && callbacks_->SaveObject) callbacks_->SaveObject(stream, Tag, s, Name);
  }
  return ok;
}

bool TValueArrayObject::LoadFromStream(TStream* stream) {
  int32_t n;
  if (!LoadHead(stream, n, 2)) return false;
  // Names only: the objects are made by the load callback, not by the array.
  for (auto& s : items_) Store(s, {});
  items_.assign(static_cast<size_t>(n), std::string());
  Charge((int64_t(n) - Count) * SlotBytes(vkObject));
  Count = n;
  for (auto& s : items_) {
    bool complete = true;
    Store(s, ReadStreamString(stream, &complete));
    if (!complete || (Budget && Budget->Strict && Budget->Over())) return false;
    // Mirrors SaveToStream: the load callback reads the object's data that follows its name.
    if (!NoCreate && callbacks_ && callbacks_->LoadObject) callbacks_->LoadObject(stream, Tag, s, Name);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TValue

TValue::TValue(const TCalculationCallbacks* callbacks) : callbacks_(callbacks) {}

TValue::~TValue() { Clear(); }

// The name is appended to the message, and nothing is logged while ErrorReporting is off.
void TValue::Report(std::string_view message, std::string_view name) const {
  if (ErrorReporting) LogError(std::string(message) + std::string(name));
}

TValueData* TValue::Item(int32_t index) {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

namespace {

// Tables with at least this many variables look names up in a hash index; smaller tables are
// scanned.
constexpr size_t kIndexedVariables = 64;

std::string IndexKey(const std::string& normalized, int32_t level) {
  // The mark byte between name and level keeps equal names at different levels apart.
  return normalized + '\x01' + std::to_string(level);
}

}  // namespace

void TValue::Append(std::unique_ptr<TValueData> item) {
  items_.push_back(std::move(item));
  // The index is updated only once it exists. try_emplace keeps an existing key, so the first of
  // any duplicates stays indexed, as in the scan.
  if (indexed_) {
    const TValueData& v = *items_.back();
    index_.try_emplace(IndexKey(NormalizeName(v.Name), v.Level),
                       static_cast<int32_t>(items_.size() - 1));
  }
}

void TValue::EraseAt(size_t i) {
  // Removing the last item shifts no other position, so the index stays valid. Any other removal
  // drops the index, to be rebuilt on the next large lookup.
  if (indexed_ && i + 1 == items_.size()) {
    const TValueData& v = *items_[i];
    auto it = index_.find(IndexKey(NormalizeName(v.Name), v.Level));
    // The key is removed only when it points at this item, since a duplicate key may point at an
    // earlier one.
    if (it != index_.end() && it->second == static_cast<int32_t>(i)) index_.erase(it);
  } else {
    indexed_ = false;
  }
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
}

int32_t TValue::IndexOf(std::string_view name, int32_t level) const {
  const std::string key = NormalizeName(name);
  if (items_.size() >= kIndexedVariables) {
    // Rebuilds when there is no index or NameCaseMode differs from the mode recorded at the last
    // build.
    if (!indexed_ || indexCaseMode_ != NameCaseMode) {
      index_.clear();
      for (size_t i = 0; i < items_.size(); ++i)
        index_.try_emplace(IndexKey(NormalizeName(items_[i]->Name), items_[i]->Level),
                           static_cast<int32_t>(i));
      indexed_ = true;
      indexCaseMode_ = NameCaseMode;
    }
    const auto it = index_.find(IndexKey(key, level));
    return it == index_.end() ? -1 : it->second;
  }
  // The scan compares level and the stored WeightedSum check first and normalizes a name only when
  // both match.
  const int32_t check = WeightedSum(key);
  for (size_t i = 0; i < items_.size(); ++i) {
    const TValueData& v = *items_[i];
    if (v.Level == level && v.Check == check && NormalizeName(v.Name) == key)
      return static_cast<int32_t>(i);
  }
  return -1;
}

namespace {

// i1 + d1 * (i2 + d2 * (i3 + d3 * i4)), or -1 when it leaves the 32-bit range.
int32_t ElementPosition(const TValueArrayCustom& a, int32_t i1, int32_t i2, int32_t i3, int32_t i4) {
  // 128-bit arithmetic keeps the sum exact. Example: Dim[0] = 10 with i1 = 4 and i2 = 2 gives 24.
  // Only the flat position is tested against the array, so a subscript past its own dimension
  // lands in a later row while the total stays in range.
  const __int128 p = static_cast<__int128>(i1) +
                     static_cast<__int128>(a.Dim[0]) *
                         (static_cast<__int128>(i2) +
                          static_cast<__int128>(a.Dim[1]) *
                              (static_cast<__int128>(i3) + static_cast<__int128>(a.Dim[2]) * i4));
  if (p < 0 || p > INT32_MAX) return -1;
  return static_cast<int32_t>(p);
}

}  // namespace

bool TValue::ReadElement(int32_t index, int32_t i1, int32_t i2, int32_t i3, int32_t i4,
                         TReturnValue& value, bool force) {
  TValueData* v = Item(index);
  if (!v) {
    value = TReturnValue{vkNone, 0, {}};
    return false;
  }
  // Attribute bit 1 allows reading unless force is set.
  if (!force && !(v->Attributes & 1)) {
    Report(kMsgReadLock, v->Name);
    value = TReturnValue{vkNone, 0, {}};
    return false;
  }
  // On a range failure GetElement leaves value as the caller set it; ResolveOperand relies on this
  // to fall back to 0.
  if (!v->Storage || !v->Storage->GetElement(ElementPosition(*v->Storage, i1, i2, i3, i4), value)) {
    Report(kMsgReadRange, v->Name);
    return false;
  }
  return true;
}

bool TValue::WriteElement(int32_t index, int32_t i1, int32_t i2, int32_t i3, int32_t i4,
                          TReturnValue value, bool force) {
  TValueData* v = Item(index);
  if (!v) return false;
  // Attribute bit 2 allows writing unless force is set.
  if (!force && !(v->Attributes & 2)) {
    Report(kMsgWriteLock, v->Name);
    return false;
  }
  if (!v->Storage) {
    Report(kMsgWriteRange, v->Name);
    return false;
  }
  // The value takes the array's kind, so a number stored into a string array keeps its text.
  value.Kind = v->Storage->ElementKind;
  if (value.Kind != vkInteger && value.Text.size() > kMaxStringLength) {
    Report(kMsgTooLong, v->Name);
    return false;
  }
  // The budget is checked with the text growth before anything changes, so a refused write leaves
  // the element and its charge untouched.
  if (Budget && !Budget->Fits(v->Storage->Growth(ElementPosition(*v->Storage, i1, i2, i3, i4), value))) {
    Report(kMsgNoMemory, v->Name);
    return false;
  }
  if (!v->Storage->SetElement(ElementPosition(*v->Storage, i1, i2, i3, i4), value)) {
    Report(kMsgWriteRange, v->Name);
    return false;
  }
  return true;
}

// Uses the first subscript only and the exact level given, without falling back to outer scopes.
bool TValue::SetByName(std::string_view name, int32_t level, int32_t i1, bool force,
                       const TReturnValue& value) {
  const int32_t index = IndexOf(name, level);
  if (index < 0) return false;
  return WriteElement(index, i1, 0, 0, 0, value, force);
}

bool TValue::SetIntegerByName(std::string_view name, int32_t level, int32_t i1, bool force,
                              int32_t value) {
  return SetByName(name, level, i1, force, TReturnValue{vkInteger, value, std::to_string(value)});
}

bool TValue::SetStringByName(std::string_view name, int32_t level, int32_t i1, bool force,
                             std::string_view value) {
  return SetByName(name, level, i1, force, TReturnValue{vkString, 0, std::string(value)});
}

bool TValue::SetObjectByName(std::string_view name, int32_t level, int32_t i1, bool force,
                             std::string_view value) {
  return SetByName(name, level, i1, force, TReturnValue{vkObject, 0, std::string(value)});
}

bool TValue::DeleteVariable(std::string_view name, int32_t level, bool force) {
  const int32_t index = IndexOf(name, level);
  if (index < 0) return false;
  // Attribute bit 4 allows deletion; a refused deletion is not reported.
  if (!force && !(items_[static_cast<size_t>(index)]->Attributes & 4)) return false;
  EraseAt(static_cast<size_t>(index));
  return true;
}

bool TValue::ClearVariable(std::string_view name, int32_t level, bool force) {
  const int32_t index = IndexOf(name, level);
  if (index < 0) {
    Report(kMsgNotDeclared, name);
    return false;
  }
  TValueData* v = Item(index);
  if (!force && !(v->Attributes & 2)) {
    Report(kMsgWriteLock, v->Name);
    return false;
  }
  if (!v->Storage) return true;
  const TReturnValue empty{v->Storage->ElementKind, 0, {}};
  // Writes straight through SetElement, so the lock, length and budget checks of WriteElement do
  // not apply.
  for (int32_t i = 0; i < v->Storage->Count; ++i) v->Storage->SetElement(i, empty);
  return true;
}

void TValue::DeleteAboveLevel(int32_t level) {
  // Later declarations first, so objects are freed in reverse order of creation.
  for (size_t i = items_.size(); i-- > 0;)
    if (items_[i]->Level > level) EraseAt(i);
}

void TValue::Clear() {
  while (!items_.empty()) EraseAt(items_.size() - 1);
  indexed_ = false;
}

std::unique_ptr<TValueArrayCustom> TValue::MakeStorage(uint8_t kind) {
  std::unique_ptr<TValueArrayCustom> storage;
  switch (kind) {
    case vkInteger: storage = std::make_unique<TValueArrayInteger>(); break;
    case vkString: storage = std::make_unique<TValueArrayString>(); break;
    case vkObject: storage = std::make_unique<TValueArrayObject>(callbacks_, &ErrorReporting); break;
    default: return nullptr;
  }
  // The budget is set before the charge so the kVariableBytes charge is counted. A kind with no
  // storage class gives nullptr.
  storage->Budget = Budget;
  storage->Charge(kVariableBytes);
  return storage;
}

bool TValue::SaveToStream(TStream* stream) {
  if (!stream) return false;
  bool ok = true;
  stream->WriteI32(Count());
  for (const auto& item : items_) {
    const TValueData& v = *item;
    // The level is written as 16 bits and read back as int16, so negative levels round-trip.
    stream->WriteU16(static_cast<uint16_t>(v.Level));
    stream->WriteU16(v.Attributes);
    stream->WriteI32(v.Check);
    const TValueArrayCustom* a = v.Storage.get();
    // A variable without storage is saved with kind 3, NoCreate 1, array level 0 and an empty tag.
    stream->WriteU8(a ? a->ElementKind : 3);
    stream->WriteU8(a ? a->NoCreate : 1);
    stream->WriteI32(a && a->ElementKind == vkObject ? a->Level : 0);
    ok = WriteStreamString(stream, v.Name) && ok;
    ok = WriteStreamString(stream, a ? a->Tag : std::string()) && ok;
    if (a) ok = v.Storage->SaveToStream(stream) && ok;
  }
  return ok;
}

int64_t TValue::Charged() const {
  int64_t n = 0;
  for (const auto& item : items_)
    if (item->Storage) n += item->Storage->Charged();
  return n;
}

bool TValue::LoadFromStream(TStream* stream) {
  // Any failure below clears the whole table, so a failed load never leaves part of a table.
  Clear();
  if (!stream) return false;
  int32_t count;
  // Smallest record: 18 bytes of fixed fields and two empty strings.
  constexpr uint64_t kMinRecord = 2 + 2 + 4 + 1 + 1 + 4 + 2 + 2;
  // Example: 10 declared variables need at least 180 bytes after the count.
  if (!stream->ReadI32(count) || count < 0 ||
      static_cast<uint64_t>(count) * kMinRecord > stream->Remaining())
    return false;
  // Every variable is charged at least this when it is made.
  if (Budget && Budget->Strict && !Budget->Fits(int64_t{count} * kVariableBytes)) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto v = std::make_unique<TValueData>();
    uint16_t level, attributes;
    uint8_t kind, noCreate;
    int32_t arrayLevel;
    if (!stream->ReadU16(level) || !stream->ReadU16(attributes) || !stream->ReadI32(v->Check) ||
        !stream->ReadU8(kind) || !stream->ReadU8(noCreate) || !stream->ReadI32(arrayLevel)) {
      Clear();
      return false;
    }
    v->Level = static_cast<int16_t>(level);
    v->Attributes = attributes;
    bool c1 = true, c2 = true;
    v->Name = ReadStreamString(stream, &c1);
    std::string tag = ReadStreamString(stream, &c2);
    if (!c1 || !c2) {
      Clear();
      return false;
    }
    v->Storage = MakeStorage(kind);
    if (v->Storage) {
      auto& a = *v->Storage;
      a.Name = v->Name;
      a.Tag = tag;
      a.NoCreate = noCreate;
      // An object array keeps its stored level, which appears in its element names; other arrays
      // take the variable's level.
      a.Level = kind == vkObject ? arrayLevel : v->Level;
      if (!a.LoadFromStream(stream)) {
        // A damaged object array must not free objects it never made.
        a.NoCreate = 1;
        v.reset();
        Clear();
        return false;
      }
    }
    Append(std::move(v));
  }
  return true;
}

bool DeclareVariable(TValue* table, std::string_view name, std::string_view tag, uint8_t noCreate,
                     uint16_t attributes, uint8_t kind, int32_t level, int32_t d1, int32_t d2,
                     int32_t d3, int32_t d4) {
  // A name already declared at the same level is refused.
  if (!table || name.empty() || kind > vkObject) return false;
  if (table->IndexOf(name, level) >= 0) return false;
  // Dimensions below 1 become 1: 0,5,0,0 gives 1,5,1,1 and 5 elements.
  int32_t dims[4] = {std::max(d1, 1), std::max(d2, 1), std::max(d3, 1), std::max(d4, 1)};
  // Arrays that make an object per element are held far smaller than value arrays.
  const int64_t cap = kind == vkObject && !noCreate ? kMaxObjectArrayElements : kMaxArrayElements;
  int64_t count = 1;
  for (int32_t d : dims) {
    // The product is checked after each multiply, so it cannot outgrow int64 before being refused.
    count *= d;
    if (count > cap) {
      table->Report(kMsgTooLarge, name);
      return false;
    }
  }
  // Example: a 5-element integer array needs 256 + 5 × 4 = 276 bytes of budget.
  if (table->Budget &&
      !table->Budget->Fits(kVariableBytes + count * TValueArrayCustom::SlotBytes(kind))) {
    table->Report(kMsgNoMemory, name);
    return false;
  }
  auto v = std::make_unique<TValueData>();
  v->Name = std::string(name);
  v->Level = static_cast<int16_t>(level);
  v->Attributes = attributes;
  v->Check = WeightedSum(NormalizeName(name));
  v->Storage = table->MakeStorage(kind);
  auto& a = *v->Storage;
  a.Name = v->Name;
  a.Tag = std::string(tag);
  // Only object arrays may skip making objects; the other kinds always have NoCreate 1.
  a.NoCreate = kind == vkObject ? noCreate : 1;
  a.Level = level;
  std::copy(dims, dims + 4, a.Dim);
  // Sizing the storage charges its slots and, for object arrays that make objects, calls
  // CreateObject for each element.
  a.SetCount(static_cast<int32_t>(count));
  table->Append(std::move(v));
  return true;
}

// ---------------------------------------------------------------------------------------------
// TZelCalculation

TZelCalculation::TZelCalculation(TCalculationCallbacks callbacks)
    : callbacks_(std::move(callbacks)),
      system_(std::make_unique<TValue>(&callbacks_)),
      global_(std::make_unique<TValue>(&callbacks_)),
      local_(std::make_unique<TValue>(&callbacks_)) {
  // The three tables share one budget, so a declaration in any of them counts against the same
  // limit.
  system_->Budget = global_->Budget = local_->Budget = &budget_;
}

TZelCalculation::~TZelCalculation() {
  // Locals first: they may name objects of the outer scopes.
  local_.reset();
  global_.reset();
  system_.reset();
}

void TZelCalculation::Report(std::string_view message) const {
  if (reporting_) LogError(message);
}

void TZelCalculation::SetErrorReporting(bool on) {
  reporting_ = on;
  // Each table's object arrays read this flag through a pointer, so they follow the change too.
  SystemTable()->ErrorReporting = on;
  GlobalTable()->ErrorReporting = on;
  LocalTable()->ErrorReporting = on;
}

void TZelCalculation::SetSharedTables(TValue* system, TValue* global, TValue* local) {
  sharedSystem_ = system;
  sharedGlobal_ = global;
  sharedLocal_ = local;
}

int32_t TZelCalculation::FindVariable(std::string_view name, int32_t level, TValue*& table,
                                      int32_t& index) {
  struct Step {
    TValue* table;
    int32_t level;
    int32_t scope;
  };
  // Local at the given level first, then global and system at level 0; the first hit wins, so a
  // local hides a global of the same name.
  const Step steps[] = {{LocalTable(), level, vsLocal}, {GlobalTable(), 0, vsGlobal},
                        {SystemTable(), 0, vsSystem}};
  for (const Step& s : steps) {
    index = s.table->IndexOf(name, s.level);
    if (index >= 0) {
      table = s.table;
      return s.scope;
    }
  }
  table = nullptr;
  index = -1;
  return vsNone;
}

int32_t TZelCalculation::FindVariableScope(std::string_view name, int32_t level) {
  TValue* table;
  int32_t index;
  return FindVariable(name, level, table, index);
}

bool TZelCalculation::ParseVariableReference(std::string_view text, int32_t level, TValueAdr& adr,
                                             bool nameOnly) {
  adr = TValueAdr{};
  std::string s(text);
  // A leading '+', '-' or '^' is kept as the prefix, and at most 255 bytes after it are kept.
  if (!s.empty() && (s[0] == '+' || s[0] == '-' || s[0] == '^')) {
    adr.Prefix = s[0];
    s = s.substr(1, 255);
  }
  // Text not ending in ']' is a plain name, and its subscripts keep their initial values.
  if (s.empty() || s.back() != ']') {
    adr.Name = s;
    return true;
  }
  adr.Name = NameBeforeBracket(s);
  // nameOnly skips evaluating subscripts, so any step operators inside them do not run.
  if (nameOnly) return true;
  const TStringList items = SplitArguments(BracketContent(s), ',', 0);
  const int32_t n = static_cast<int32_t>(items.Count());
  // The last subscript written is i1.
  for (int32_t k = 0; k < 4 && k < n; ++k) {
    TReturnValue v;
    Evaluate(items[static_cast<size_t>(n - 1 - k)], level, v);
    adr.Index[k] = v.Number;
  }
  return true;
}

void TZelCalculation::ResolveOperand(std::string_view textView, int32_t level, TReturnValue& value) {
  const std::string text(textView);  // the view may point into value
  value = TReturnValue{vkToken, 0, text};
  if (value.Text.empty()) return;
  const char c = value.Text[0];
  // A quoted operand becomes a string holding the text between its quotes; its Number is that text
  // parsed, or 0.
  if (c == '"') {
    value.Kind = vkString;
    value.Text = BracketContent(value.Text);
    value.Number = StrToIntDef(value.Text, 0);
    return;
  }
  // A sign, '$' or digit tries a number first. On success only the low 32 bits are kept, so
  // "4294967295" becomes -1. Text such as "-x" fails the parse and falls through to a variable
  // with prefix '-'.
  if (c == '$' || c == '+' || c == '-' || IsDigit(c)) {
    const int64_t n = StrToInt64Def(value.Text, kNumberFailure);
    if (n != kNumberFailure) {
      value.Kind = vkInteger;
      value.Number = static_cast<int32_t>(static_cast<uint32_t>(n));
      return;
    }
  }
  // Subscripts evaluate nested expressions, so the depth guard applies here as well.
  if (nesting_ >= kMaxNesting) {
    tooDeep_ = true;
    value = TReturnValue{vkNone, 0, {}};
    return;
  }
  ++nesting_;
  TValueAdr adr;
  ParseVariableReference(text, level, adr, false);
  --nesting_;
  TValue* table;
  int32_t index;
  if (FindVariable(adr.Name, level, table, index) == vsNone) {
    Report(std::string(kMsgUndefined) + text);
    value = TReturnValue{vkNone, 0, {}};
    return;
  }
  // Out of range leaves an integer 0, so the expression goes on.
  value = TReturnValue{vkInteger, 0, "0"};
  table->ReadElement(index, adr.Index[0], adr.Index[1], adr.Index[2], adr.Index[3], value, false);
  // Prefixes act only on integers: '-' negates with WrapNeg, '^' flips every bit, and '+' changes
  // nothing.
  if (value.Kind == vkInteger && (adr.Prefix == '-' || adr.Prefix == '^')) {
    value.Number = adr.Prefix == '-' ? WrapNeg(value.Number) : ~value.Number;
    value.Text = std::to_string(value.Number);
  }
}

// Looks the name up in all three scopes; WriteElement then converts the value to the element's
// kind.
bool TZelCalculation::Assign(std::string_view reference, int32_t level, const TReturnValue& value) {
  TValueAdr adr;
  ParseVariableReference(reference, level, adr, false);
  TValue* table;
  int32_t index;
  if (FindVariable(adr.Name, level, table, index) == vsNone) {
    Report(std::string(kMsgUndefined) + adr.Name);
    return false;
  }
  return table->WriteElement(index, adr.Index[0], adr.Index[1], adr.Index[2], adr.Index[3], value,
                             false);
}

bool TZelCalculation::SetIntVariable(std::string_view reference, int32_t level, int32_t number) {
  return Assign(reference, level, TReturnValue{vkInteger, number, std::to_string(number)});
}

// Reads and writes the same element, and only an integer element is stepped, with WrapAdd.
bool TZelCalculation::StepVariable(std::string_view reference, int32_t level, int32_t delta) {
  TValueAdr adr;
  ParseVariableReference(reference, level, adr, false);
  TValue* table;
  int32_t index;
  if (FindVariable(adr.Name, level, table, index) == vsNone) {
    Report(std::string(kMsgUndefined) + std::string(reference));
    return false;
  }
  TReturnValue v;
  if (!table->ReadElement(index, adr.Index[0], adr.Index[1], adr.Index[2], adr.Index[3], v, false) ||
      v.Kind != vkInteger)
    return false;
  v.Number = WrapAdd(v.Number, delta);
  return table->WriteElement(index, adr.Index[0], adr.Index[1], adr.Index[2], adr.Index[3], v, false);
}

bool TZelCalculation::DeclareByReference(std::string_view reference, std::string_view tag,
                                         uint8_t noCreate, uint16_t attributes, int32_t scope,
                                         uint8_t kind, int32_t level) {
  const std::string ref = TrimText(reference);
  std::string name = ref;
  int32_t dims[4] = {1, 1, 1, 1};
  if (!ref.empty() && ref.back() == ']') {
    name = NameBeforeBracket(ref);
    // Dimensions are read like subscripts, last first: "a[3,4]" gives d1 = 4 and d2 = 3, and
    // values below 1 become 1.
    const TStringList items = SplitArguments(BracketContent(ref), ',', 0);
    const int32_t n = static_cast<int32_t>(items.Count());
    for (int32_t k = 0; k < 4 && k < n; ++k) {
      TReturnValue v;
      Evaluate(items[static_cast<size_t>(n - 1 - k)], level, v);
      dims[k] = std::max(v.Number, 1);
    }
  }
  // An unknown scope gives a null table, which DeclareVariable refuses.
  TValue* table = scope == vsSystem ? SystemTable() : scope == vsGlobal ? GlobalTable()
                : scope == vsLocal  ? LocalTable()  : nullptr;
  const int32_t tableLevel = scope == vsLocal ? level : 0;
  return DeclareVariable(table, name, tag, noCreate, attributes, kind, tableLevel, dims[0], dims[1],
                         dims[2], dims[3]);
}

bool TZelCalculation::DeleteByReference(std::string_view reference, int32_t level) {
  TValueAdr adr;
  ParseVariableReference(TrimText(reference), level, adr, true);
  TValue* table;
  int32_t index;
  const int32_t scope = FindVariable(adr.Name, level, table, index);
  if (scope == vsNone) return false;
  // The variable is found first so that a local is deleted at its level and a global or system one
  // at level 0.
  return table->DeleteVariable(adr.Name, scope == vsLocal ? level : 0, false);
}

bool TZelCalculation::ClearByReference(std::string_view reference, int32_t level) {
  TValueAdr adr;
  ParseVariableReference(TrimText(reference), level, adr, true);
  TValue* table;
  int32_t index;
  const int32_t scope = FindVariable(adr.Name, level, table, index);
  if (scope == vsNone) {
    Report(std::string(kMsgNotDeclared) + adr.Name);
    return false;
  }
  // Clears whichever scope holds the name, with that scope's level, as DeleteByReference does.
  return table->ClearVariable(adr.Name, scope == vsLocal ? level : 0, false);
}

// ---- Tokenising and folding.

std::vector<std::string> TZelCalculation::Tokenize(std::string_view text, int32_t level) {
  std::vector<std::string> tokens;
  std::string operand;
  bool expectOperand = true;
  int depth = 0;
  bool quoted = false;
  auto flush = [&] {
    if (!operand.empty()) tokens.push_back(std::move(operand));
    operand.clear();
  };
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const char c = text[i];
    if (CharLengthAt(text, i) == 2) {
      operand.append(text.substr(i, 2));
      expectOperand = false;
      i += 2;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      // A quote counts as one level of depth while open, so operator characters inside string text
      // are not split.
      depth += quoted ? 1 : -1;
      operand += c;
      expectOperand = false;
      ++i;
      continue;
    }
    if (!quoted && (c == '(' || c == '[')) {
      ++depth;
      operand += c;
      expectOperand = false;
      ++i;
      continue;
    }
    if (!quoted && (c == ')' || c == ']')) {
      --depth;
      operand += c;
      ++i;
      continue;
    }
    if (depth != 0) {
      operand += c;
      ++i;
      continue;
    }
    if (static_cast<uint8_t>(c) < '!') {
      ++i;
      continue;
    }
    // Where an operand is expected, '+', '-' or '^' is a prefix of the operand and not an
    // operator.
    if (expectOperand && (c == '+' || c == '-' || c == '^')) {
      operand += c;
      expectOperand = false;
      ++i;
      continue;
    }
    if (IsOperatorChar(c)) {
      const char next = i + 1 < n ? text[i + 1] : 0;
      std::string code;
      size_t width = 1;
      if (next != 0 && IsOperatorChar(next)) {
        static const struct {
          const char* op;
          char code;
        } kPairs[] = {{"&&", '6'}, {"||", '7'}, {"<<", '2'}, {">>", '3'}, {"==", '0'},
                      {"!=", '1'}, {"<=", '4'}, {">=", '5'}, {"++", '+'}, {"--", '-'}};
        for (const auto& p : kPairs) {
          if (p.op[0] == c && p.op[1] == next) {
            code = p.code;
            width = 2;
            break;
          }
        }
      }
      if (code.empty()) {
        // Pairs of operator character and code: "a*b" gives "a", "*a", "b".
        static const char* const kSingles = "*a/b%c+8-9|d&e^f>i<j=h";
        for (const char* p = kSingles; *p; p += 2)
          if (*p == c) code = p[1];
      }
      if (code.empty()) {  // a lone "!" is no operator
        operand += c;
        expectOperand = false;
        ++i;
        continue;
      }
      i += width;
      if (width == 2 && (code == "+" || code == "-")) {
        // Increment and decrement act at once; the operand is read later with the new value.
        const std::string target = operand;
        flush();
        if (!target.empty()) StepVariable(target, level, code == "+" ? 1 : -1);
        expectOperand = false;
        continue;
      }
      flush();
      tokens.push_back("*" + code);
      expectOperand = true;
      continue;
    }
    operand += c;
    expectOperand = false;
    ++i;
  }
  flush();
  // Unbalanced quotes or brackets are reported, but the tokens are still returned.
  if (depth != 0) Report(kMsgBrackets);
  return tokens;
}

namespace {

int OperatorPass(const std::string& token) {
  // Fold pass of each operator, first pass binding tightest: multiply/divide/modulo, add/subtract,
  // shifts, '|' '&' '^', comparisons, '&&' '||', and assignment last.
  if (token.size() != 2 || token[0] != '*') return 0;
  switch (token[1]) {
    case 'a': case 'b': case 'c': return 1;
    case '8': case '9': return 2;
    case '2': case '3': return 3;
    case 'd': case 'e': case 'f': return 4;
    // '0' '1' '4' '5' 'i' 'j' are ==, !=, <=, >=, > and <.
    case '0': case '1': case '4': case '5': case 'i': case 'j': return 5;
    case '6': case '7': return 6;
    case 'h': return 7;
    default: return 0;
  }
}

bool IsOperatorToken(const std::string& token) { return OperatorPass(token) != 0; }

}  // namespace

// Folds a bracketed operand's content into its own postfix run, under the same depth guard as
// subscripts.
std::string TZelCalculation::FoldBracket(std::string_view operand, int32_t level) {
  if (nesting_ >= kMaxNesting) {
    tooDeep_ = true;
    return {};
  }
  ++nesting_;
  std::string folded = FoldOperators(Tokenize(BracketContent(operand), level), level);
  --nesting_;
  return folded;
}

std::string TZelCalculation::FoldOperators(std::vector<std::string> list, int32_t level) {
  // A whole expression that is one bracketed operand folds to its content: "(x)" gives "x".
  if (list.size() == 1 && !list[0].empty() && list[0][0] == '(') return FoldBracket(list[0], level);
  // Each pass walks the list once, folding "left op right" into the item written last; the
  // folded item grows in place, so a long expression costs time in proportion to its length.
  std::vector<std::string> out;
  // Example "1+2*3": pass 1 turns "2 *a 3" into "2\x013\x01*a"; pass 2 adds "1" in front and "*8"
  // at the end, and Evaluate computes 1 + 6 = 7. Within a pass operators fold left to right, so
  // 8-3-2 gives 3.
  for (int pass = 1; pass <= 7 && list.size() > 2; ++pass) {
    out.clear();
    out.reserve(list.size());
    out.push_back(std::move(list[0]));
    size_t j = 1;
    while (j < list.size()) {
      // An operator with no right operand is copied through unchanged.
      if (j + 1 >= list.size() || OperatorPass(list[j]) != pass) {
        out.push_back(std::move(list[j++]));
        continue;
      }
      std::string& left = out.back();
      // Bracketed operands are folded before joining, so a group becomes a postfix run inside the
      // larger one.
      if (!left.empty() && left[0] == '(') left = FoldBracket(left, level);
      std::string& right = list[j + 1];
      if (!right.empty() && right[0] == '(') right = FoldBracket(right, level);
      left += kFieldMark;
      left += right;
      left += kFieldMark;
      left += list[j];
      j += 2;
    }
    list.swap(out);
  }
  return list.empty() ? std::string() : std::move(list[0]);
}

// The cap applies to the joined length of both texts.
bool TZelCalculation::Join(TReturnValue& left, const TReturnValue& right) const {
  if (left.Text.size() + right.Text.size() > kMaxStringLength) {
    // An integer's text only shows when it is stored into a string: a long sum keeps its
    // number, and its text stops growing at the cap.
    if (left.Kind == vkInteger) return true;
    Report(kMsgTooLong + std::to_string(left.Text.size() + right.Text.size()));
    return false;
  }
  left.Text += right.Text;
  return true;
}

bool TZelCalculation::Apply(char code, TReturnValue& left, TReturnValue right, int32_t level) {
  // The left operand of '=' stays a token so it can name the target variable.
  if (code != 'h' && left.Kind == vkToken) ResolveOperand(left.Text, level, left);
  if (right.Kind == vkToken) ResolveOperand(right.Text, level, right);
  if (left.Kind == vkNone || right.Kind == vkNone) return false;
  const int32_t a = left.Number, b = right.Number;
  auto integer = [&](int32_t v) {
    left.Kind = vkInteger;
    left.Number = v;
  };
  auto compare = [&](int32_t order, bool equal) -> int32_t {
    switch (code) {
      case '0': return equal;
      case '1': return !equal;
      case '4': return order <= 0;
      case '5': return order >= 0;
      case 'i': return order > 0;
      default: return order < 0;  // 'j'
    }
  };
  switch (code) {
    case 'a': integer(WrapMul(a, b)); break;
    // Division or modulo by zero gives 0 instead of failing.
    case 'b': integer(b == 0 ? 0 : WrapDiv(a, b)); break;
    case 'c': integer(b == 0 ? 0 : WrapMod(a, b)); break;
    case '8':
      // '+' joins the texts and adds the numbers, keeping the left kind: a string stays a string
      // with the longer text.
      if (!Join(left, right)) return false;
      left.Number = WrapAdd(a, b);
      break;
    case '9': integer(WrapSub(a, b)); break;
    // The shift count uses only its low 5 bits: 1 << 33 gives 2. Right shift is unsigned, so -8 >>
    // 1 gives 0x7FFFFFFC.
    case '2': integer(static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31))); break;
    case '3': integer(static_cast<int32_t>(static_cast<uint32_t>(a) >> (b & 31))); break;
    case 'd': integer(a | b); break;
    case 'e':
      if (!Join(left, right)) return false;
      // '&' also joins the texts, while the number becomes the bitwise AND.
      left.Number = a & b;
      break;
    case 'f': integer(a ^ b); break;
    case '0': case '1': case '4': case '5': case 'i': case 'j': {
      int32_t result;
      // An integer left operand compares numbers; otherwise both texts are normalized and ordered
      // with CompareNames.
      if (left.Kind == vkInteger) {
        result = compare(a < b ? -1 : a > b ? 1 : 0, a == b);
      } else {
        const std::string x = NormalizeName(left.Text), y = NormalizeName(right.Text);
        const int32_t order = CompareNames(x, y);
        result = compare(order < 0 ? -1 : order > 0 ? 1 : 0, x == y);
      }
      integer(result);
      break;
    }
    case '6':
    case '7':
      if (left.Kind != vkInteger || right.Kind != vkInteger) return false;
      // Only the value 1 counts as true: 2 && 1 gives 0.
      integer(code == '6' ? (a == 1 && b == 1) : (a == 1 || b == 1));
      break;
    case 'h': {
      // Refuses to assign to quoted text or a numeric literal. The expression's value is then 1,
      // and assigned_ records that an assignment happened.
      if (left.Kind != vkToken || left.Text.empty() || left.Text[0] == '"') return false;
      const char c = left.Text[0];
      if ((c == '$' || c == '+' || c == '-' || IsDigit(c)) &&
          StrToInt64Def(left.Text, kNumberFailure) != kNumberFailure)
        return false;
      Assign(left.Text, level, right);
      left = TReturnValue{vkInteger, 1, "1"};
      assigned_ = true;
      break;
    }
    default: return false;
  }
  return true;
}

bool TZelCalculation::Evaluate(std::string_view expression, int32_t level, TReturnValue& value) {
  // Subscripts evaluated inside an expression must not clear the outer expression's flags.
  if (nesting_ == 0) {
    assigned_ = false;
    tooDeep_ = false;
  }
  // An empty expression is integer 0 with empty text.
  if (expression.empty()) {
    value = TReturnValue{vkInteger, 0, {}};
    return true;
  }
  bool hasOperator = false;
  for (size_t i = 0; i + 1 < expression.size(); i += CharLengthAt(expression, i)) {
    if (CharLengthAt(expression, i) == 1 &&
        (expression[i] == '(' || expression[i] == ')' || IsOperatorChar(expression[i]))) {
      hasOperator = true;
      break;
    }
  }
  // With no bracket or operator character, the trimmed text is resolved as a single operand
  // without tokenizing.
  if (!hasOperator) {
    const std::string trimmed = TrimText(expression);
    ResolveOperand(trimmed, level, value);
    if (value.Kind == vkNone) {
      Report(std::string(kMsgUndefined) + std::string(expression));
      return false;
    }
    return true;
  }
  if (nesting_ >= kMaxNesting) {
    tooDeep_ = true;
    value = TReturnValue{vkNone, 0, {}};
    return false;
  }
  ++nesting_;
  const std::string postfix = FoldOperators(Tokenize(expression, level), level);
  TValueStack stack(8);
  // Folding may already have hit the depth limit, and that fails the expression before anything
  // runs.
  bool failed = tooDeep_;
  size_t start = 0;
  // Using <= lets the item after the last mark be read too.
  while (!failed && start <= postfix.size()) {
    size_t end = postfix.find(kFieldMark, start);
    if (end == std::string::npos) end = postfix.size();
    std::string token = postfix.substr(start, end - start);
    start = end + 1;
    // Empty pieces, such as those left by an empty bracket, are skipped.
    if (token.empty()) continue;
    if (IsOperatorToken(token)) {
      TReturnValue right = stack.Pop();
      TReturnValue left = stack.Pop();
      if (!Apply(token[1], left, std::move(right), level)) {
        failed = true;
        break;
      }
      stack.Push(std::move(left));
    } else {
      stack.Push(TReturnValue{vkToken, 0, std::move(token)});
    }
  }
  --nesting_;
  // A well-formed expression leaves exactly one item; resolving operands deep inside may also have
  // set tooDeep_.
  if (failed || tooDeep_ || stack.Count() != 1) {
    Report(kMsgBadExpression);
    value = TReturnValue{vkNone, 0, {}};
    return false;
  }
  value = stack.Pop();
  // A lone operand is still a token here and is resolved now.
  if (value.Kind == vkToken) ResolveOperand(value.Text, level, value);
  if (value.Kind == vkNone) {
    Report(kMsgCalcError);
    return false;
  }
  return true;
}

}  // namespace zel
