/*
 * Loads the lines of one game file through a resolve-and-open pair that can be replaced, and keeps
 * the resolved name. A saved state stores only that name, so loading the state reads the file
 * again. Every TFileIOLib shares the one static pair, so SetFileIOGameFiles changes it for all of
 * them.
 */
#include "engine/shell/FileIOLib.h"

#include "base/Codecs.h"
#include "engine/shell/GameFiles.h"

namespace zel {

namespace {
TGameFileAccess& Access() {
  static TGameFileAccess access;
  return access;
}
}  // namespace

void SetFileIOGameFiles(TGameFileAccess access) { Access() = std::move(access); }

bool TFileIOLib::LoadFile(std::string_view name) {
  const TGameFileAccess& access = Access();
  const std::string resolved = access.resolve ? access.resolve(name) : ResolveGameFile(name);
  if (resolved.empty()) return false;
  std::unique_ptr<TStream> stream =
      access.open ? access.open(resolved) : std::unique_ptr<TStream>(OpenGameFile(resolved));
  if (!stream) return false;
  lines_.LoadFromStream(*stream);
  // The resolved name is kept, not the one asked for, so LoadState can resolve it again directly.
  fileName_ = resolved;
  return true;
}

std::string TFileIOLib::GetValue(std::string_view key) const { return lines_.Value(key); }

std::string TFileIOLib::GetLine(int32_t n) const {
  if (n < 0 || static_cast<size_t>(n) >= lines_.Count()) return {};
  return lines_[static_cast<size_t>(n)];
}

void TFileIOLib::Clear() {
  lines_.Clear();
  fileName_.clear();
}

void TFileIOLib::SaveState(TStream& stream) const { WriteStreamString(&stream, fileName_); }

void TFileIOLib::LoadState(TStream& stream) {
  const std::string name = ReadStreamString(&stream);
  // An empty name means nothing was loaded when the state was saved. A name that no longer loads
  // leaves the current lines and name as they were, because nothing is cleared first.
  if (!name.empty()) LoadFile(name);
}

}  // namespace zel
