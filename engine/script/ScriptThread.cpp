/*
 * Saves and loads a script thread's call stack as nested lists: a thread holds routines, and a
 * routine holds blocks. Both list levels share TScriptDataListInterface, which writes a u32 count
 * and then each child. On load it creates that many children through the virtual AddItem before
 * loading any of them. Subclasses choose the child type through AddItem and a minimum child size
 * through MinimumItemBytes, which bounds a count read from a stream. A routine's own fields follow
 * its block list in the stream, so the routine's Save and Load call the list base first.
 */
#include "engine/script/ScriptThread.h"

#include "base/Codecs.h"
#include "base/TextRoutines.h"
#include "engine/shell/ErrorLog.h"

namespace zel {

namespace {

// "ブロックスタックが限界値を超えました。" (block stack over its limit)
constexpr char kBlockLimitMessage[] =
    "\x83u\x83\x8d\x83""b\x83N\x83X\x83^\x83""b\x83N\x82\xaa\x8c\xc0\x8a""E\x92l\x82\xf0\x92"
    "\xb4\x82\xa6\x82\xdc\x82\xb5\x82\xbd\x81""B";
// "サブルーチンスタックが限界値を超えました。" (subroutine stack over its limit)
constexpr char kRoutineLimitMessage[] =
    "\x83T\x83u\x83\x8b\x81[\x83`\x83\x93\x83X\x83^\x83""b\x83N\x82\xaa\x8c\xc0\x8a""E\x92l"
    "\x82\xf0\x92\xb4\x82\xa6\x82\xdc\x82\xb5\x82\xbd\x81""B";

// Turns ReadStreamString's completion flag into a return value so loads can chain reads with &&.
bool ReadString(TStream* stream, std::string& out) {
  bool complete = true;
  out = ReadStreamString(stream, &complete);
  return complete;
}

}  // namespace

// ---- TScriptDataListInterface

bool TScriptDataListInterface::SaveToStream(TStream* stream) {
  if (!stream) return false;
  stream->WriteU32(static_cast<uint32_t>(items_.size()));
  for (auto& item : items_)
    if (!item->SaveToStream(stream)) return false;
  return true;
}

bool TScriptDataListInterface::LoadFromStream(TStream* stream) {
  // Starts from empty so loaded children never mix with old ones. On a later failure the list
  // keeps the children made so far.
  Clear();
  if (!stream) return false;
  uint32_t count = 0;
  if (!stream->ReadU32(count)) return false;
  // A count that the bytes left cannot hold is refused before anything is allocated.
  if (count > stream->Remaining() / MinimumItemBytes()) return false;
  // No stack a script builds without an error report holds more.
  if (count > static_cast<uint32_t>(kScriptStackLimit)) return false;
  // All children are created before any is loaded. Because count is at most kScriptStackLimit
  // here, the limit report in the subclasses' AddItem never fires during a load.
  for (uint32_t i = 0; i < count; ++i) AddItem();
  for (auto& item : items_)
    if (!item->LoadFromStream(stream)) return false;
  return true;
}

void TScriptDataListInterface::Clear() {
  while (!items_.empty()) items_.pop_back();
}

bool TScriptDataListInterface::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return false;
  items_.erase(items_.begin() + index);
  return true;
}

void TScriptDataListInterface::DeleteLast() {
  if (!items_.empty()) items_.pop_back();
}

// Example: with 5 items and index 2, two items are popped, leaving 3 with index 2 last.
bool TScriptDataListInterface::TruncateTo(int32_t index) {
  if (items_.empty() || index < 0 || index >= Count()) return false;
  while (Count() - 1 > index) items_.pop_back();
  return true;
}

int32_t TScriptDataListInterface::FindLastKind(uint8_t kind) const {
  for (int32_t i = Count() - 1; i >= 0; --i) {
    // On a thread the children are routines, not blocks, so the cast fails for each and the result
    // is -1.
    auto* block = dynamic_cast<TScriptBlockBase*>(items_[static_cast<size_t>(i)].get());
    if (block && block->BlockKind == kind) return i;
  }
  return -1;
}

// The list owns the item; the returned pointer stays valid until that item is deleted or cleared.
TScriptDataInterface* TScriptDataListInterface::Append(std::unique_ptr<TScriptDataInterface> item) {
  items_.push_back(std::move(item));
  return items_.back().get();
}

// ---- Blocks

bool TScriptBlockBase::SaveToStream(TStream* stream) {
  if (!stream) return false;
  if (!WriteStreamString(stream, FileName)) return false;
  stream->WriteU8(BlockKind);
  if (!WriteStreamString(stream, LabelName)) return false;
  stream->WriteI32(Line);
  stream->WriteI32(Column);
  return true;
}

bool TScriptBlockBase::LoadFromStream(TStream* stream) {
  Clear();
  if (!stream) return false;
  // Reads run in the order SaveToStream writes them, and && stops at the first failed read.
  return ReadString(stream, FileName) && stream->ReadU8(BlockKind) &&
         ReadString(stream, LabelName) && stream->ReadI32(Line) && stream->ReadI32(Column);
}

void TScriptBlockBase::Clear() {
  FileName.clear();
  BlockKind = 0;
  LabelName.clear();
  Line = 0;
  Column = 0;
}

bool TScriptBlock::SaveToStream(TStream* stream) {
  if (!TScriptBlockBase::SaveToStream(stream)) return false;
  // The eight Values follow the base fields, one stream string each.
  for (auto& v : Values)
    if (!WriteStreamString(stream, v)) return false;
  return true;
}

bool TScriptBlock::LoadFromStream(TStream* stream) {
  if (!TScriptBlockBase::LoadFromStream(stream)) return false;
  for (auto& v : Values)
    if (!ReadString(stream, v)) return false;
  return true;
}

void TScriptBlock::Clear() {
  TScriptBlockBase::Clear();
  for (auto& v : Values) v.clear();
}

// ---- Routines

TScriptDataInterface* TScriptRoutineBase::AddItem() {
  return Append(std::make_unique<TScriptBlock>());
}

size_t TScriptRoutineBase::MinimumItemBytes() const {
  // Counts 2 bytes per string for the file and label names and the eight Values, plus the kind
  // byte and two i32s: 29 in all. With 290 bytes left, at most 10 blocks are accepted.
  return 2 + 1 + 2 + 4 + 4 + 8 * 2;
}

TScriptDataInterface* TScriptRoutine::AddItem() {
  auto* item = TScriptRoutineBase::AddItem();
  if (Count() > kScriptStackLimit) LogError(kBlockLimitMessage);
  return item;
}

bool TScriptRoutine::SaveToStream(TStream* stream) {
  // The block list goes first, then the routine's own fields, in the order LoadFromStream reads
  // them back.
  if (!TScriptRoutineBase::SaveToStream(stream)) return false;
  for (auto& s : ScopeList)
    if (!WriteStreamString(stream, s)) return false;
  stream->WriteU8(WaitKind);
  stream->WriteI32(WaitTime);
  stream->WriteI32(WaitTime2);
  if (!WriteStreamString(stream, WaitLabel)) return false;
  stream->WriteI32(WaitChannel);
  return WriteStreamString(stream, StopLabel) && WriteStreamString(stream, StopParam);
}

bool TScriptRoutine::LoadFromStream(TStream* stream) {
  if (!TScriptRoutineBase::LoadFromStream(stream)) return false;
  for (auto& s : ScopeList)
    if (!ReadString(stream, s)) return false;
  return stream->ReadU8(WaitKind) && stream->ReadI32(WaitTime) && stream->ReadI32(WaitTime2) &&
         ReadString(stream, WaitLabel) && stream->ReadI32(WaitChannel) &&
         ReadString(stream, StopLabel) && ReadString(stream, StopParam);
}

void TScriptRoutine::Clear() {
  TScriptRoutineBase::Clear();
  for (auto& s : ScopeList) s.clear();
  WaitKind = 0;
  WaitTime = 0;
  WaitTime2 = 0;
  WaitLabel.clear();
  WaitChannel = 0;
  StopLabel.clear();
  StopParam.clear();
}

// ---- Call stack

TScriptDataInterface* TScriptThreadBase::AddItem() {
  return Append(std::make_unique<TScriptRoutine>());
}

size_t TScriptThreadBase::MinimumItemBytes() const {
  // A routine with no blocks: the u32 block count, 16 scope strings at 2 bytes each, then
  // WaitKind, WaitTime, WaitTime2, WaitLabel, WaitChannel, StopLabel and StopParam, giving 55.
  return 4 + kScopeCount * 2 + 1 + 4 + 4 + 2 + 4 + 2 + 2;
}

int32_t TScriptThreadBase::FindRoutineByReturnLabel(std::string_view label) const {
  // Searches from the newest routine down and skips routines with no blocks, since they have no
  // first label to compare.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    auto* routine = Routine(i);
    if (routine->Count() > 0 && CompareNames(routine->Block(0)->LabelName, label) == 0) return i;
  }
  return -1;
}

TScriptDataInterface* TScriptThread::AddItem() {
  auto* item = TScriptThreadBase::AddItem();
  if (Count() > kScriptStackLimit) LogError(kRoutineLimitMessage);
  return item;
}

}  // namespace zel
