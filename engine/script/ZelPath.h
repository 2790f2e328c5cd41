#pragma once

// The search folders of one script thread, and the cleaning of file names scripts give.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"

namespace zel {

// A string list without duplicates (letter case ignored).
class TZelStringList {
 public:
  // More items are not added, and a stored list of more is refused.
  static constexpr size_t kMaxItems = 1024;

  virtual ~TZelStringList() = default;
  virtual void Clear();
  // Nothing when present or when the list is full.
  virtual void Add(const std::string& text);
  // The index the text had, -1 when absent.
  virtual int32_t Delete(const std::string& text);
  virtual bool SaveToStream(TStream* stream) const;
  // False (and the list empty) on a damaged stream.
  virtual bool LoadFromStream(TStream* stream);

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  int32_t IndexOf(std::string_view text) const;
  const std::vector<std::string>& Items() const { return items_; }

 protected:
  std::vector<std::string> items_;
};

class TZelPath : public TZelStringList {
 public:
  void Clear() override;
  // Folders are kept with a trailing backslash.
  void Add(const std::string& folder) override;
  int32_t Delete(const std::string& folder) override;
  bool SaveToStream(TStream* stream) const override;
  bool LoadFromStream(TStream* stream) override;

  std::string CleanPath(std::string_view name, bool report) const;
  // The name under which the file exists (next to the current script, as given, or below a
  // search folder), or "".
  std::string ResolvePath(std::string_view name, bool notify, bool report) const;

  uint8_t PathFlag = 0;
  uint8_t QuietErrors = 0;
  std::function<bool(const std::string& name)> FileExists;
  std::function<void(const std::string& name)> FileFound;
  std::function<void(std::string& folder)> CurrentFolder;

 private:
  void Report(std::string_view message, std::string_view name, bool report) const;
};

}  // namespace zel
