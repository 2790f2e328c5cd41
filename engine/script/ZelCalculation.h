#pragma once

// The value layer of the script language: argument splitting, values, the variable tables with
// their typed element storage, and the expression evaluator.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Stream.h"
#include "base/StringList.h"
#include "engine/shell/SystemData.h"  // StrToIntDef, StrToInt64Def: the number reading of values

namespace zel {

// ---- Small text helper.

// Trims bytes up to and including the blank (controls too) from both ends.
std::string TrimText(std::string_view text);

// ---- Argument splitting.

// The trimmed items of text separated by separator outside quotes, brackets and braces, padded
// with empty items up to minimum.
TStringList SplitArguments(std::string_view text, char separator, int minimum);
// The text between the first "(", "[" or double quote and its matching closer ("" when none).
std::string BracketContent(std::string_view text);
// The trimmed text up to the first double quote, "(", "[" or "{".
std::string NameBeforeBracket(std::string_view text);

// ---- Values.

enum ValueKind : uint8_t { vkInteger = 0, vkString = 1, vkObject = 2, vkToken = 3, vkNone = 4 };
enum VariableScope : int32_t { vsNone = 0, vsSystem = 1, vsGlobal = 2, vsLocal = 3 };

struct TReturnValue {
  uint8_t Kind = vkInteger;
  int32_t Number = 0;
  std::string Text;
};

struct TValueAdr {
  std::string Name;
  int32_t Index[4] = {0, 0, 0, 0};
  char Prefix = 0;  // 0, '+', '-' or '^'
};

class TValueStack {
 public:
  explicit TValueStack(int32_t minimum = 8);
  void Push(TReturnValue value);
  TReturnValue Pop();  // kind 4 when empty
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }

 private:
  std::vector<TReturnValue> items_;
  int32_t count_ = 0;
  int32_t minimum_;
};

// The four object callbacks an interpreter supplies; any may be empty.
struct TCalculationCallbacks {
  std::function<bool(const std::string& tag, const std::string& variable, const std::string& element)>
      CreateObject;
  std::function<bool(const std::string& tag, const std::string& variable, const std::string& element)>
      FreeObject;
  std::function<void(TStream* stream, const std::string& tag, const std::string& element,
                     const std::string& variable)>
      SaveObject;
  std::function<void(TStream* stream, const std::string& tag, const std::string& element,
                     const std::string& variable)>
      LoadObject;
};

// More elements than this in one variable are refused (a declaration or a stored table).
inline constexpr int64_t kMaxArrayElements = 1 << 22;
// An array whose elements are objects it makes holds at most this many.
inline constexpr int64_t kMaxObjectArrayElements = 1 << 14;
// The longest string value; a longer join or write is a script error. Every value then fits a
// stream string of a save, and no line copies more than this per value.
inline constexpr size_t kMaxStringLength = 65535;
// What the variables of one thread may hold, estimated in bytes.
inline constexpr int64_t kVariableMemoryBudget = int64_t(64) << 20;

// The memory held by the variables of one thread. Declarations and string writes that would pass
// the limit are refused; loading a stored table is charged, and refused only against a strict
// budget (the check of a save or system data file before anything of it is applied).
struct TVariableBudget {
  int64_t Used = 0;
  int64_t Limit = kVariableMemoryBudget;
  bool Strict = false;
  bool Fits(int64_t more) const { return more <= 0 || more <= Limit - Used; }
  bool Over() const { return Used > Limit; }
};

// ---- Element storage of one variable.

class TValueArrayCustom {
 public:
  virtual ~TValueArrayCustom() { Charge(-charged_); }
  virtual void SetCount(int32_t n) = 0;
  virtual bool GetElement(int32_t index, TReturnValue& value) = 0;
  virtual bool SetElement(int32_t index, const TReturnValue& value) = 0;
  virtual bool SaveToStream(TStream* stream) = 0;
  virtual bool LoadFromStream(TStream* stream) = 0;
  // The bytes a write of the value to the element would add (0 when it adds none).
  virtual int64_t Growth(int32_t, const TReturnValue&) const { return 0; }
  // Estimated bytes of one element slot of the kind.
  static int64_t SlotBytes(uint8_t kind);

  std::string Name;
  std::string Tag;
  uint8_t ElementKind = vkInteger;
  int32_t Count = 0;
  uint8_t NoCreate = 1;
  int32_t Level = 0;
  int32_t Dim[4] = {1, 1, 1, 1};
  TVariableBudget* Budget = nullptr;
  // Counts bytes against the budget; what is charged is given back when the storage goes.
  void Charge(int64_t bytes) {
    charged_ += bytes;
    if (Budget) Budget->Used += bytes;
  }
  int64_t Charged() const { return charged_; }

 protected:
  // Dimensions and count: shared head of every storage stream.
  void SaveHead(TStream* stream) const;
  // False when the stream is short, a dimension is below 1, or the sizes disagree or exceed the
  // cap. minElementBytes bounds the count by the bytes left.
  bool LoadHead(TStream* stream, int32_t& n, size_t minElementBytes);

 private:
  int64_t charged_ = 0;
};

class TValueArrayInteger : public TValueArrayCustom {
 public:
  TValueArrayInteger() { ElementKind = vkInteger; }
  void SetCount(int32_t n) override;
  bool GetElement(int32_t index, TReturnValue& value) override;
  bool SetElement(int32_t index, const TReturnValue& value) override;
  bool SaveToStream(TStream* stream) override;
  bool LoadFromStream(TStream* stream) override;

 private:
  std::vector<int32_t> items_;
};

class TValueArrayString : public TValueArrayCustom {
 public:
  TValueArrayString() { ElementKind = vkString; }
  void SetCount(int32_t n) override;
  bool GetElement(int32_t index, TReturnValue& value) override;
  bool SetElement(int32_t index, const TReturnValue& value) override;
  bool SaveToStream(TStream* stream) override;
  bool LoadFromStream(TStream* stream) override;
  int64_t Growth(int32_t index, const TReturnValue& value) const override;

 protected:
  // Heap bytes of a text beyond the slot.
  static int64_t TextBytes(const std::string& text);
  void Store(std::string& element, std::string text);
  std::vector<std::string> items_;
};

class TValueArrayObject : public TValueArrayString {
 public:
  TValueArrayObject(const TCalculationCallbacks* callbacks, bool* reporting)
      : callbacks_(callbacks), reporting_(reporting) {
    ElementKind = vkObject;
  }
  ~TValueArrayObject() override;
  void SetCount(int32_t n) override;
  bool SaveToStream(TStream* stream) override;
  bool LoadFromStream(TStream* stream) override;

 private:
  std::string ElementName(int32_t index) const;
  const TCalculationCallbacks* callbacks_;
  bool* reporting_;
};

// ---- One declared variable.

struct TValueData {
  int16_t Level = 0;
  uint16_t Attributes = 7;  // 1 read, 2 write, 4 delete
  int32_t Check = 0;
  std::string Name;
  std::unique_ptr<TValueArrayCustom> Storage;
};

// ---- One variable table.

class TValue {
 public:
  explicit TValue(const TCalculationCallbacks* callbacks = nullptr);
  ~TValue();
  TValue(const TValue&) = delete;
  TValue& operator=(const TValue&) = delete;

  int32_t IndexOf(std::string_view name, int32_t level) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TValueData* Item(int32_t index);
  // What the table's variables are charged with.
  int64_t Charged() const;

  bool ReadElement(int32_t index, int32_t i1, int32_t i2, int32_t i3, int32_t i4,
                   TReturnValue& value, bool force);
  bool WriteElement(int32_t index, int32_t i1, int32_t i2, int32_t i3, int32_t i4,
                    TReturnValue value, bool force);
  bool SetIntegerByName(std::string_view name, int32_t level, int32_t i1, bool force, int32_t value);
  bool SetStringByName(std::string_view name, int32_t level, int32_t i1, bool force,
                       std::string_view value);
  bool SetObjectByName(std::string_view name, int32_t level, int32_t i1, bool force,
                       std::string_view value);
  bool DeleteVariable(std::string_view name, int32_t level, bool force);
  bool ClearVariable(std::string_view name, int32_t level, bool force);
  void DeleteAboveLevel(int32_t level);
  void Clear();
  bool SaveToStream(TStream* stream);
  // Replaces the table with the stored one; false (and the table empty) on a damaged stream.
  bool LoadFromStream(TStream* stream);

  bool ErrorReporting = true;
  // Charged with the memory of the table's variables; none counts nothing.
  TVariableBudget* Budget = nullptr;

 private:
  friend bool DeclareVariable(TValue* table, std::string_view name, std::string_view tag,
                              uint8_t noCreate, uint16_t attributes, uint8_t kind, int32_t level,
                              int32_t d1, int32_t d2, int32_t d3, int32_t d4);
  void Report(std::string_view message, std::string_view name) const;
  bool SetByName(std::string_view name, int32_t level, int32_t i1, bool force,
                 const TReturnValue& value);
  std::unique_ptr<TValueArrayCustom> MakeStorage(uint8_t kind);
  void Append(std::unique_ptr<TValueData> item);
  void EraseAt(size_t i);

  std::vector<std::unique_ptr<TValueData>> items_;
  // Larger tables find a name and level through an index of their first variable of each,
  // kept while variables are added or the last one goes, rebuilt after other changes.
  mutable std::unordered_map<std::string, int32_t> index_;
  mutable bool indexed_ = false;
  mutable uint8_t indexCaseMode_ = 0;
  const TCalculationCallbacks* callbacks_;
};

bool DeclareVariable(TValue* table, std::string_view name, std::string_view tag, uint8_t noCreate,
                     uint16_t attributes, uint8_t kind, int32_t level, int32_t d1, int32_t d2,
                     int32_t d3, int32_t d4);

// ---- The evaluator of one interpreter.

class TZelCalculation {
 public:
  explicit TZelCalculation(TCalculationCallbacks callbacks = {});
  ~TZelCalculation();
  TZelCalculation(const TZelCalculation&) = delete;
  TZelCalculation& operator=(const TZelCalculation&) = delete;

  bool Evaluate(std::string_view expression, int32_t level, TReturnValue& value);
  void ResolveOperand(std::string_view text, int32_t level, TReturnValue& value);
  bool Assign(std::string_view reference, int32_t level, const TReturnValue& value);
  bool SetIntVariable(std::string_view reference, int32_t level, int32_t number);
  bool DeclareByReference(std::string_view reference, std::string_view tag, uint8_t noCreate,
                          uint16_t attributes, int32_t scope, uint8_t kind, int32_t level);
  bool DeleteByReference(std::string_view reference, int32_t level);
  bool ClearByReference(std::string_view reference, int32_t level);
  int32_t FindVariableScope(std::string_view name, int32_t level);
  bool StepVariable(std::string_view reference, int32_t level, int32_t delta);
  void SetErrorReporting(bool on);
  void SetSharedTables(TValue* system, TValue* global, TValue* local);
  TValue* SystemTable() const { return sharedSystem_ ? sharedSystem_ : system_.get(); }
  TValue* GlobalTable() const { return sharedGlobal_ ? sharedGlobal_ : global_.get(); }
  TValue* LocalTable() const { return sharedLocal_ ? sharedLocal_ : local_.get(); }

  // Set when the last Evaluate performed an assignment.
  bool Assigned() const { return assigned_; }
  TVariableBudget& Budget() { return budget_; }
  bool ErrorReporting() const { return reporting_; }

  // Brackets and subscripts nested deeper than this make the expression fail.
  static constexpr int32_t kMaxNesting = 64;

 private:
  void Report(std::string_view message) const;
  bool ParseVariableReference(std::string_view text, int32_t level, TValueAdr& adr, bool nameOnly);
  // Scope and index of a name: local at level, then global and system at level 0.
  int32_t FindVariable(std::string_view name, int32_t level, TValue*& table, int32_t& index);
  std::vector<std::string> Tokenize(std::string_view text, int32_t level);
  std::string FoldOperators(std::vector<std::string> tokens, int32_t level);
  std::string FoldBracket(std::string_view operand, int32_t level);
  bool Apply(char code, TReturnValue& left, TReturnValue right, int32_t level);
  // Appends right's text to left's; false (reported) past the string cap.
  bool Join(TReturnValue& left, const TReturnValue& right) const;

  TCalculationCallbacks callbacks_;
  TVariableBudget budget_;
  std::unique_ptr<TValue> system_, global_, local_;
  TValue* sharedSystem_ = nullptr;
  TValue* sharedGlobal_ = nullptr;
  TValue* sharedLocal_ = nullptr;
  bool reporting_ = true;
  bool assigned_ = false;
  int32_t nesting_ = 0;
  bool tooDeep_ = false;
};

}  // namespace zel
