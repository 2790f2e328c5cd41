/*
 * Keeps one script thread's key bindings in insertion order, with a set of bound key codes beside
 * the vector so a duplicate is found without a scan. AddBinding, DeleteBinding, Clear and
 * LoadFromStream each change both containers together. Poll walks the vector through the CheckKey
 * callback. SaveToStream writes the lock byte, the count and every binding. LoadFromStream reads
 * all of that back into a local list before re-adding each binding through AddBinding.
 */
#include "engine/script/ZelSystemKey.h"

#include <algorithm>

#include "base/Codecs.h"
#include "base/TextRoutines.h"

namespace zel {

namespace {

// Steps over whole characters with CharLengthAt and stops before the first one that would pass the
// limit. For example, 255 single bytes followed by a two-byte character keep 255 bytes.
std::string Cut(const std::string& text) {
  if (text.size() <= TZelSystemKey::kMaxBindingText) return text;
  size_t end = 0;
  while (end < text.size()) {
    const size_t next = end + CharLengthAt(text, end);
    if (next > TZelSystemKey::kMaxBindingText) break;
    end = next;
  }
  return text.substr(0, end);
}

}  // namespace

bool TZelSystemKey::AddBinding(int32_t keyCode, const std::string& actionWord,
                               const std::string& label, const std::string& value,
                               const std::string& extra) {
  // A key that is already bound keeps its earlier binding and still reports success; only a full
  // list reports failure.
  if (bound_.count(keyCode) != 0) return true;
  if (bindings_.size() >= kMaxBindings) return false;
  bound_.insert(keyCode);
  bindings_.push_back(TSystemKeyData{keyCode, Cut(actionWord), Cut(label), Cut(value), Cut(extra)});
  return true;
}

void TZelSystemKey::DeleteBinding(int32_t keyCode) {
  // The set answers whether any entry holds the code, so the vector is scanned only when one does.
  if (bound_.erase(keyCode) == 0) return;
  std::erase_if(bindings_, [&](const TSystemKeyData& b) { return b.KeyCode == keyCode; });
}

const TSystemKeyData* TZelSystemKey::Poll() const {
  // Without a CheckKey callback no key can be tested, so nothing is reported.
  if (Locked || !CheckKey) return nullptr;
  for (const auto& b : bindings_)
    if (CheckKey(b.KeyCode)) return &b;
  return nullptr;
}

void TZelSystemKey::Clear() {
  bindings_.clear();
  bound_.clear();
  Locked = 0;
}

bool TZelSystemKey::SaveToStream(TStream* stream) const {
  if (!stream) return false;
  bool ok = true;
  stream->WriteU8(Locked);
  stream->WriteU32(static_cast<uint32_t>(bindings_.size()));
  for (const auto& b : bindings_) {
    stream->WriteI32(b.KeyCode);
    // The write comes before "&& ok", so every string is still written after an earlier one fails,
    // and the result is false if any failed.
    for (const std::string* s : {&b.ActionWord, &b.LabelText, &b.ValueText, &b.ExtraText})
      ok = WriteStreamString(stream, *s) && ok;
  }
  return ok;
}

bool TZelSystemKey::LoadFromStream(TStream* stream) {
  Clear();
  if (!stream) return false;
  uint8_t locked;
  uint32_t count;
  // A binding takes at least its key code and four empty strings; no thread holds more than
  // the limit.
  if (!stream->ReadU8(locked) || !stream->ReadU32(count) || count > kMaxBindings ||
      static_cast<uint64_t>(count) * 12 > stream->Remaining())
    return false;
  // Reading into a local list means a stream that ends part-way leaves the object as Clear left
  // it, with no bindings and Locked 0.
  std::vector<TSystemKeyData> list(count);
  for (auto& b : list) {
    if (!stream->ReadI32(b.KeyCode)) return false;
    for (std::string* s : {&b.ActionWord, &b.LabelText, &b.ValueText, &b.ExtraText}) {
      bool complete = true;
      *s = ReadStreamString(stream, &complete);
      if (!complete) return false;
    }
  }
  // Kept as AddBinding keeps them: the first binding of a key, texts cut, at most the limit.
  for (const TSystemKeyData& b : list)
    AddBinding(b.KeyCode, b.ActionWord, b.LabelText, b.ValueText, b.ExtraText);
  // Locked is taken from the stream only after every binding has been read.
  Locked = locked;
  return true;
}

}  // namespace zel
