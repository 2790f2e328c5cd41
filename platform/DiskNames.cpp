#include "platform/DiskNames.h"

#include <system_error>
#include <vector>

#include "base/StringList.h"
#include "platform/EngineFolder.h"
#include "platform/TextCodec.h"

namespace zel {
namespace {

// Splits a UTF-8 name at both kinds of separator. False for a name that could leave the base.
bool SplitComponents(const std::string& utf8, std::vector<std::string>& parts) {
  if (utf8.empty()) return false;
  if (utf8[0] == '/' || utf8[0] == '\\') return false;
  if (utf8.size() >= 2 && utf8[1] == ':') return false;  // drive letter
  std::string part;
  auto flush = [&]() {
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
    return true;
  };
  for (char c : utf8) {
    if (c == '\0') return false;
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      part += c;
    }
  }
  return flush() && !parts.empty();
}

}  // namespace

std::filesystem::path ResolveDiskName(const std::filesystem::path& base, std::string_view name) {
  // Convert before splitting: a double-byte character's trail byte may be 0x5C.
  std::vector<std::string> parts;
  if (!SplitComponents(ToUtf8(name), parts)) return {};
  std::filesystem::path path = base;
  bool exists = true;
  for (const std::string& part : parts) {
    std::error_code ec;
    std::filesystem::path exact = path / part;
    if (exists && !std::filesystem::exists(exact, ec)) {
      exists = false;
      for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
        std::string candidate = entry.path().filename().string();
        if (SameTextAscii(candidate, part)) {
          exact = entry.path();
          exists = true;
          break;
        }
      }
    }
    path = exact;
  }
  return path;
}

std::filesystem::path ResolveDiskName(std::string_view name) {
  return ResolveDiskName(EngineFolder(), name);
}

}  // namespace zel
