#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/FilePack.h"
#include "base/Stream.h"
#include "engine/shell/Cache.h"

namespace zel {

// The file cache of the game file layer: memory streams keyed by the engine's name rule.
class TFileMemoryCache : public TMemoryStreamCache {
 protected:
  std::string NormalizeKey(std::string_view name) override;
};

inline constexpr int kPackSlotCount = 16;
inline constexpr uint64_t kFileCacheMaxEntry = 2 * 1024 * 1024;

// The sixteen pack slots: slot N holds "data" + N + ".pack" of the data folder.
extern std::array<std::unique_ptr<THashFilePack>, kPackSlotCount> PackSlots;
extern std::unique_ptr<TFileMemoryCache> FileMemoryCache;
// The absolute folder the packs came from; empty until a pack is found.
extern std::filesystem::path DataFolder;

// The virtual files of the game system controller (names beginning "$$$"). Once installed, a
// file that no pack holds opens only as a virtual file.
extern std::function<bool(const std::string&)> VirtualFileExists;
extern std::function<std::unique_ptr<TMemoryStream>(const std::string&)> VirtualFileOpen;

// Mounts "data0.pack" .. "data15.pack" of an engine-relative folder ("GameData\"). False when
// no pack exists or one fails to open (the slots opened before stay open).
bool OpenDataPacks(const std::string& folder);
void CloseDataPacks();
bool IsPackSlotOpen(int slot);

// The path normal form of every lookup: "/" becomes "\", leading and doubled separators go,
// "folder\.." pairs are removed; letter case is kept.
std::string NormalizePath(std::string_view name);
// The normal-form name under which the file exists, or "".
std::string ResolveGameFile(std::string_view name);
// The file's bytes in a new stream at position 0, or none.
std::unique_ptr<TMemoryStream> OpenGameFile(std::string_view name);
// The file's bytes as OpenGameFile finds them, for reading ahead: without touching the file
// cache, without reporting a damaged entry (that is left to the load that needs the file) and
// never a virtual file; none when the file is not there or not whole.
std::unique_ptr<TMemoryStream> PeekGameFile(std::string_view name);
// Offers a freshly read stream to the file cache; gives it back at position 0.
std::unique_ptr<TMemoryStream> CacheFileStream(std::unique_ptr<TMemoryStream> stream,
                                               std::string_view name);
void FlushFileCache();
void SetFileCacheLimit(int32_t bytes);
// The damaged-entry callback of every mounted pack: passes the name to DamagedEntryHandler.
void NotifyDamagedEntry(const std::string& entryName);

// The extension of a name (from the last "." after the last separator), lower-cased by the
// engine's name rule; "" when there is none.
std::string GameFileExtension(std::string_view name);

}  // namespace zel
