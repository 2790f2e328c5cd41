#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/Stream.h"
#include "base/StringList.h"

namespace zel {

// Where data files come from: the name under which a file exists ("" when it does not) and a
// stream of its bytes (none when it cannot be opened). Empty members mean the game file layer's
// ResolveGameFile and OpenGameFile; tests put a stand-in here.
struct TGameFileAccess {
  std::function<std::string(std::string_view name)> resolve;
  std::function<std::unique_ptr<TStream>(std::string_view name)> open;
};
void SetFileIOGameFiles(TGameFileAccess access);

// The state behind a script's file object: the name=value lines of one game file, and the
// name they came from, so that a loaded game reads the file's current content again.
class TFileIOLib {
 public:
  TFileIOLib() = default;

  // False, and nothing changes, when the name does not resolve or the file does not open.
  bool LoadFile(std::string_view name);
  // The value of the first line of that name (case ignored); "" when none.
  std::string GetValue(std::string_view key) const;
  // Line n from 0; "" outside the lines.
  std::string GetLine(int32_t n) const;
  void Clear();
  void SaveState(TStream& stream) const;
  void LoadState(TStream& stream);

  const TStringList& Lines() const { return lines_; }
  const std::string& FileName() const { return fileName_; }

 private:
  TStringList lines_;
  std::string fileName_;
};

}  // namespace zel
