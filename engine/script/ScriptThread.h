#pragma once

// The call stack of a script thread: routines (one per "\sub" level), each with its stack of
// control blocks, and their stream forms (the first item of a save payload).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"

namespace zel {

// Block kinds. A block is running when its kind is 0, 2, 5, 9 or 11.
enum : uint8_t {
  bkBase = 0,
  bkIfSkipped = 1,   // "\if" met while skipping
  bkIfRun = 2,
  bkIfSkip = 3,
  bkForSkipped = 4,  // "\for" met while skipping
  bkForRun = 5,
  bkForEnded = 6,
  bkForContinue = 7,
  bkCaseSkipped = 8,  // "\case" met while skipping
  bkCaseRun = 9,
  bkCaseSearch = 10,
  bkReturnPoint = 11,
};

inline bool IsSkippingBlockKind(uint8_t kind) {
  return kind == 1 || kind == 3 || kind == 4 || kind == 6 || kind == 7 || kind == 8 ||
         kind == 10;
}

inline constexpr int32_t kScriptStackLimit = 1024;
inline constexpr int kScopeCount = 16;

class TScriptDataInterface {
 public:
  virtual ~TScriptDataInterface() = default;
  virtual bool SaveToStream(TStream* stream) = 0;
  virtual bool LoadFromStream(TStream* stream) = 0;
};

// An owned list of children; the stream form is a u32 count and the children in order.
class TScriptDataListInterface : public TScriptDataInterface {
 public:
  bool SaveToStream(TStream* stream) override;
  bool LoadFromStream(TStream* stream) override;
  // Frees the children from the last to the first.
  virtual void Clear();
  // Appends a new child of the list's item class.
  virtual TScriptDataInterface* AddItem() = 0;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TScriptDataInterface* Item(int32_t index) const {
    return index < 0 || index >= Count() ? nullptr : items_[static_cast<size_t>(index)].get();
  }
  bool Delete(int32_t index);
  void DeleteLast();
  // Deletes from the end until index is the last; false when empty or index is outside.
  bool TruncateTo(int32_t index);
  // Index of the last child whose BlockKind equals kind, -1 when none.
  int32_t FindLastKind(uint8_t kind) const;

 protected:
  // The fewest bytes one child's stream form takes; bounds the count read from a stream.
  virtual size_t MinimumItemBytes() const = 0;
  TScriptDataInterface* Append(std::unique_ptr<TScriptDataInterface> item);

 private:
  std::vector<std::unique_ptr<TScriptDataInterface>> items_;
};

class TScriptBlockBase : public TScriptDataInterface {
 public:
  std::string FileName;
  uint8_t BlockKind = 0;
  std::string LabelName;
  int32_t Line = 0;
  int32_t Column = 0;

  bool SaveToStream(TStream* stream) override;
  bool LoadFromStream(TStream* stream) override;
  virtual void Clear();
};

class TScriptBlock : public TScriptBlockBase {
 public:
  // [0] a condition's value, a loop condition or a case value; [1] a loop step or the case's
  // matched flag.
  std::array<std::string, 8> Values;

  bool SaveToStream(TStream* stream) override;
  bool LoadFromStream(TStream* stream) override;
  void Clear() override;
};

class TScriptRoutineBase : public TScriptDataListInterface {
 public:
  TScriptDataInterface* AddItem() override;
  TScriptBlock* Block(int32_t index) const { return static_cast<TScriptBlock*>(Item(index)); }
  TScriptBlock* LastBlock() const { return Block(Count() - 1); }

 protected:
  size_t MinimumItemBytes() const override;
};

class TScriptRoutine : public TScriptRoutineBase {
 public:
  std::array<std::string, kScopeCount> ScopeList;
  uint8_t WaitKind = 0;
  int32_t WaitTime = 0;
  int32_t WaitTime2 = 0;
  std::string WaitLabel;
  int32_t WaitChannel = 0;
  std::string StopLabel;
  std::string StopParam;

  // Reports when the routine then holds more than 1024 blocks (the block is added all the same).
  TScriptDataInterface* AddItem() override;
  TScriptBlock* PushBlock() { return static_cast<TScriptBlock*>(AddItem()); }
  bool SaveToStream(TStream* stream) override;
  bool LoadFromStream(TStream* stream) override;
  void Clear() override;
};

class TScriptThreadBase : public TScriptDataListInterface {
 public:
  TScriptDataInterface* AddItem() override;
  TScriptRoutine* Routine(int32_t index) const {
    return static_cast<TScriptRoutine*>(Item(index));
  }
  TScriptRoutine* CurrentRoutine() const { return Routine(Count() - 1); }
  // From the last routine down, the first whose first block's LabelName equals the label
  // (CompareNames); -1 when none.
  int32_t FindRoutineByReturnLabel(std::string_view label) const;

 protected:
  size_t MinimumItemBytes() const override;
};

class TScriptThread : public TScriptThreadBase {
 public:
  explicit TScriptThread(std::string threadName = {}) : ThreadName(std::move(threadName)) {}
  std::string ThreadName;

  // Reports when the stack then holds more than 1024 routines (the routine is added all the same).
  TScriptDataInterface* AddItem() override;
  TScriptRoutine* PushRoutine() { return static_cast<TScriptRoutine*>(AddItem()); }
};

}  // namespace zel
