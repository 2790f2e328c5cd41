#pragma once

// The key bindings of one script thread: a key code bound to a system action word, with the
// texts the controller receives when the key is pressed.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/Stream.h"

namespace zel {

struct TSystemKeyData {
  int32_t KeyCode = 0;
  std::string ActionWord;
  std::string LabelText;
  std::string ValueText;
  std::string ExtraText;
};

class TZelSystemKey {
 public:
  // More bindings than this in one thread are refused; each text is kept to its first
  // kMaxBindingText bytes (cut at a character boundary).
  static constexpr size_t kMaxBindings = 1024;
  static constexpr size_t kMaxBindingText = 256;

  // Ignored (true) when the key already has a binding; false when the list is full.
  bool AddBinding(int32_t keyCode, const std::string& actionWord, const std::string& label,
                  const std::string& value, const std::string& extra);
  void DeleteBinding(int32_t keyCode);
  // The first binding whose key the input reports as pressed; none while locked.
  const TSystemKeyData* Poll() const;
  void Clear();
  bool SaveToStream(TStream* stream) const;
  // False (and no bindings) on a damaged stream.
  bool LoadFromStream(TStream* stream);

  const std::vector<TSystemKeyData>& Bindings() const { return bindings_; }

  // The input's key test (TInput.CheckKey).
  std::function<bool(int32_t keyCode)> CheckKey;
  uint8_t Locked = 0;

 private:
  std::vector<TSystemKeyData> bindings_;
  std::unordered_set<int32_t> bound_;  // the key codes of bindings_
};

}  // namespace zel
