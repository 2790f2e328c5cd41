/*
 * Keeps the global game file state: sixteen pack slots, a memory cache and the data folder, all
 * set by OpenDataPacks and dropped by CloseDataPacks. Every name is first brought to one path
 * form. Existence is checked on disk, then in the packs from slot 15 down, then among the virtual
 * files. Opening tries the cache, the packs from slot 15 down, the virtual opener and only then
 * the disk. Script files (".s") are never served from the disk.
 */
#include "engine/shell/GameFiles.h"

#include <system_error>

#include "base/TextRoutines.h"
#include "platform/DiskNames.h"

namespace zel {

std::array<std::unique_ptr<THashFilePack>, kPackSlotCount> PackSlots;
std::unique_ptr<TFileMemoryCache> FileMemoryCache;
std::filesystem::path DataFolder;
std::function<bool(const std::string&)> VirtualFileExists;
std::function<std::unique_ptr<TMemoryStream>(const std::string&)> VirtualFileOpen;

namespace {

bool PlainFileExists(const std::string& name) {
  // A name that does not resolve on disk, or an error from the file system, counts as absent.
  std::filesystem::path path = ResolveDiskName(name);
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

bool IsScriptName(std::string_view name) { return GameFileExtension(name) == ".s"; }

}  // namespace

std::string TFileMemoryCache::NormalizeKey(std::string_view name) { return NormalizeName(name); }

std::string GameFileExtension(std::string_view name) {
  size_t dot = std::string_view::npos;
  // Steps by whole characters, so the second byte of a two-byte character is never taken for a dot
  // or separator. For "dir.x\\file" the separator clears the dot and the result is "".
  for (size_t i = 0; i < name.size(); i += CharLengthAt(name, i)) {
    char c = name[i];
    if (c == '\\' || c == '/' || c == ':')
      dot = std::string_view::npos;
    else if (c == '.')
      dot = i;
  }
  return dot == std::string_view::npos ? std::string() : NormalizeName(name.substr(dot));
}

bool OpenDataPacks(const std::string& folder) {
  DataFolder.clear();
  FileMemoryCache = std::make_unique<TFileMemoryCache>();
  // Each open starts a fresh cache with limit 0 until SetFileCacheLimit sets another.
  FileMemoryCache->SetLimit(0);
  int opened = 0;
  // Missing slots are skipped, so the packs need not be numbered without gaps; DataFolder ends up
  // as the folder of the last pack found.
  for (int slot = 0; slot < kPackSlotCount; ++slot) {
    std::filesystem::path path = ResolveDiskName(folder + "data" + std::to_string(slot) + ".pack");
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) continue;
    DataFolder = path.parent_path();
    auto pack = std::make_unique<THashFilePack>(path, true, false);
    // Returns at the first pack that fails, keeping the slots mounted before it and leaving this
    // slot empty.
    if (pack->Error() || !pack->Pack()) return false;
    pack->Pack()->DamagedEntryCallback = &NotifyDamagedEntry;
    PackSlots[static_cast<size_t>(slot)] = std::move(pack);
    ++opened;
  }
  return opened > 0;
}

void CloseDataPacks() {
  for (auto& slot : PackSlots) slot.reset();
  DataFolder.clear();
  FileMemoryCache.reset();
}

bool IsPackSlotOpen(int slot) {
  return slot >= 0 && slot < kPackSlotCount && PackSlots[static_cast<size_t>(slot)] != nullptr;
}

std::string NormalizePath(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    size_t len = CharLengthAt(name, i);
    // Two-byte characters are copied whole, so their trailing byte is never turned into a
    // separator.
    if (len == 2) {
      out.append(name.substr(i, 2));
      i += 2;
      continue;
    }
    char c = name[i] == '/' ? '\\' : name[i];
    ++i;
    if (c == '\\') {
      if (out.empty()) continue;
      out += '\\';
      // One separator right after another is skipped. For "/a//b/../c": the leading "/" is
      // dropped, "//" becomes one "\\", giving "a\\b\\..\\c", which the pass below turns into
      // "a\\c".
      if (i < name.size() && (name[i] == '\\' || name[i] == '/')) ++i;
      continue;
    }
    out += c;
  }
  // Names without ".." skip the split and rebuild.
  if (out.find("..") == std::string::npos) return out;

  TStringList parts = SplitFields("\\", out, false, 0, false);
  std::vector<std::string> kept(parts.Lines());
  for (size_t i = 0; i < kept.size();) {
    // A ".." with nothing before it, or after another "..", is kept, so "..\\x" stays as it is.
    if (kept[i] == ".." && i > 0 && kept[i - 1] != "..") {
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i - 1),
                 kept.begin() + static_cast<std::ptrdiff_t>(i + 1));
      --i;
    } else {
      ++i;
    }
  }
  std::string joined;
  for (const std::string& part : kept) {
    if (!joined.empty()) joined += '\\';
    joined += part;
  }
  return joined;
}

std::string ResolveGameFile(std::string_view name) {
  if (name.empty()) return {};
  std::string path = NormalizePath(name);
  // A disk file is found before the packs; a script name found on disk gives "" at once, even when
  // a pack holds the same name.
  if (PlainFileExists(path)) return IsScriptName(name) ? std::string() : path;
  for (int slot = kPackSlotCount - 1; slot >= 0; --slot) {
    auto& pack = PackSlots[static_cast<size_t>(slot)];
    if (pack && pack->Contains(path)) return path;
  }
  if (VirtualFileExists && VirtualFileExists(path)) return path;
  return {};
}

std::unique_ptr<TMemoryStream> OpenGameFile(std::string_view name) {
  std::string resolved = ResolveGameFile(name);
  if (resolved.empty()) return nullptr;
  // A cache hit returns a new stream over a copy of the cached bytes, so callers never share the
  // cached stream.
  if (FileMemoryCache) {
    if (TMemoryStream* cached = FileMemoryCache->Find(resolved, true))
      return std::make_unique<TMemoryStream>(cached->Data());
  }
  // The same order as ResolveGameFile's pack search, so the highest slot holding a name wins.
  for (int slot = kPackSlotCount - 1; slot >= 0; --slot) {
    auto& pack = PackSlots[static_cast<size_t>(slot)];
    if (pack && pack->Contains(resolved)) {
      // A damaged entry gives none: no lower slot is tried.
      return CacheFileStream(pack->OpenEntry(resolved), resolved);
    }
  }
  if (VirtualFileOpen) return VirtualFileOpen(resolved);
  if (IsScriptName(name)) return nullptr;
  auto stream = std::make_unique<TMemoryStream>();
  std::filesystem::path path = ResolveDiskName(resolved);
  if (path.empty() || !stream->LoadFromFile(path)) return nullptr;
  return stream;
}

std::unique_ptr<TMemoryStream> PeekGameFile(std::string_view name) {
  std::string resolved = ResolveGameFile(name);
  if (resolved.empty()) return nullptr;
  if (FileMemoryCache) {
    if (TMemoryStream* cached = FileMemoryCache->Find(resolved, false))
      return std::make_unique<TMemoryStream>(cached->Data());
  }
  for (int slot = kPackSlotCount - 1; slot >= 0; --slot) {
    auto& pack = PackSlots[static_cast<size_t>(slot)];
    if (pack && pack->Contains(resolved)) {
      TFilePack* file = pack->Pack();
      if (!file) return nullptr;
      // Quiet while peeking: a damaged entry is reported by the load that needs it.
      struct TQuiet {
        TFilePack* file;
        TDamagedEntryEvent event;
        TDamagedEntryCallback callback;
        explicit TQuiet(TFilePack* f)
            : file(f), event(std::move(f->OnDamagedEntry)), callback(f->DamagedEntryCallback) {
          file->OnDamagedEntry = nullptr;
          file->DamagedEntryCallback = nullptr;
        }
        ~TQuiet() {
          file->OnDamagedEntry = std::move(event);
          file->DamagedEntryCallback = callback;
        }
      } quiet(file);
      return pack->OpenEntry(resolved);
    }
  }
  // With a virtual opener installed, a name not in any pack gives nothing rather than being read
  // from disk.
  if (VirtualFileOpen || IsScriptName(name)) return nullptr;
  auto stream = std::make_unique<TMemoryStream>();
  std::filesystem::path path = ResolveDiskName(resolved);
  if (path.empty() || !stream->LoadFromFile(path)) return nullptr;
  return stream;
}

std::unique_ptr<TMemoryStream> CacheFileStream(std::unique_ptr<TMemoryStream> stream,
                                               std::string_view name) {
  if (!stream) return nullptr;
  // Only streams up to kFileCacheMaxEntry (2 MiB) are offered to the cache; larger ones are
  // returned without caching.
  if (FileMemoryCache && stream->Size() <= kFileCacheMaxEntry) {
    auto ref = FileMemoryCache->GetStream(stream.get(), name);
    ref.Release();
  }
  // The stream is rewound whether it was cached or not.
  stream->Seek(0);
  return stream;
}

void FlushFileCache() {
  if (FileMemoryCache) FileMemoryCache->Flush();
}

void SetFileCacheLimit(int32_t bytes) {
  if (FileMemoryCache) FileMemoryCache->SetLimit(bytes);
}

void NotifyDamagedEntry(const std::string& entryName) {
  if (DamagedEntryHandler) DamagedEntryHandler(entryName);
}

}  // namespace zel
