/*
 * Binds an Ogg Vorbis decoder library at run time into the one global VorbisFile. The engine's own
 * file is tried first and the system library second. Every name in kEntries must resolve before
 * any function pointer is stored, so a partial library leaves nothing bound. The channels then
 * open files through Callbacks, which read, seek and tell on the TStream given as the data source.
 */
#include "engine/audio/OggWuvorbisLib.h"

#include <cstdio>
#include <filesystem>

#include "base/Stream.h"

namespace zel {

// Stays null after a failed load, because LoadVorbisDecoder resets it on both a false result and
// an exception.
std::unique_ptr<TVorbisFileDLL> VorbisFile;

namespace {

// The system's decoder, by soname (never a path relative to the working folder).
constexpr const char* kSystemLibrary = "libvorbisfile.so.3";

// "wuvorbis.dllが存在しません。\r\n(%s)" (the decoder library does not exist)
std::string LibraryMissingText(const std::string& path) {
  return "wuvorbis.dll\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81\x42\r\n(" + path +
         ")";
}

// "関数(%s)の所得に失敗しました" (could not get the function %s)
std::string EntryMissingText(const char* name) {
  return std::string("\x8a\xd6\x90\x94(") + name +
         ")\x82\xcc\x8f\x8a\x93\xbe\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
}

// The library's entries in binding order, without the "wu_" prefix of the original names.
// The three processor calls exist only in a library of our own and are bound when present.
constexpr const char* kEntries[] = {
    "ov_info", "ov_clear", "ov_open_callbacks", "ov_test_callbacks", "ov_test_open",
    "ov_bitrate", "ov_bitrate_instant", "ov_streams", "ov_serialnumber", "ov_seekable",
    "ov_raw_total", "ov_time_total", "ov_pcm_total", "ov_raw_seek", "ov_pcm_seek",
    "ov_pcm_seek_page", "ov_time_seek", "ov_time_seek_page", "ov_raw_seek_lap",
    "ov_pcm_seek_lap", "ov_pcm_seek_page_lap", "ov_time_seek_lap", "ov_time_seek_page_lap",
    "ov_raw_tell", "ov_pcm_tell", "ov_time_tell", "ov_comment", "ov_read_float", "ov_read",
    "ov_crosslap"};

// Zero size or count, or a null source, reads nothing. Otherwise size*count bytes are asked of the
// stream and its result is returned as is.
size_t ReadCallback(void* buffer, size_t size, size_t count, void* source) {
  if (size == 0 || count == 0 || !source) return 0;
  return static_cast<TStream*>(source)->Read(buffer, size * count);
}

// SEEK_SET keeps base 0. A target outside 0..Size is refused with -1 and the stream does not move.
// For example, SEEK_END with offset -10 on a 100-byte stream seeks to 90.
int SeekCallback(void* source, ogg_int64_t offset, int whence) {
  auto* stream = static_cast<TStream*>(source);
  int64_t base = 0;
  if (whence == SEEK_CUR)
    base = static_cast<int64_t>(stream->Position());
  else if (whence == SEEK_END)
    base = static_cast<int64_t>(stream->Size());
  const int64_t target = base + offset;
  if (target < 0 || target > static_cast<int64_t>(stream->Size())) return -1;
  stream->Seek(static_cast<uint64_t>(target));
  return 0;
}

// Leaves the stream open and reports success.
int CloseCallback(void*) { return 0; }

long TellCallback(void* source) { return static_cast<long>(static_cast<TStream*>(source)->Position()); }

}  // namespace

ov_callbacks TVorbisFileDLL::MemoryStreamCallbacks() {
  return ov_callbacks{ReadCallback, SeekCallback, CloseCallback, TellCallback};
}

// Takes the address from the loaded module and turns a missing name into EVorbisEntryMissing
// carrying the formatted message.
void* TVorbisFileDLL::GetEntry(const char* name) const {
  void* entry = module_.Symbol(name);
  if (!entry) throw EVorbisEntryMissing(EntryMissingText(name));
  return entry;
}

// The engine-relative file is only tried when it exists. Otherwise, or if loading it fails, the
// system soname is loaded, and only when both fail does the call throw.
bool TVorbisFileDLL::LoadLibrary(const std::string& path) {
  const std::string full = TLibrary::EngineLibraryPath(path);
  std::error_code ec;
  bool loaded = std::filesystem::exists(full, ec) && module_.LoadPath(full);
  if (!loaded) loaded = module_.LoadSystemLibrary(kSystemLibrary);
  if (!loaded) throw EVorbisLibraryMissing(LibraryMissingText(full));
  // When the module reports no path, ModulePath falls back to a fixed name.
  ModulePath = module_.Path().empty() ? "vorbisfile.dll" : module_.Path();
  // Every entry is probed first, so a library lacking any one answers false before any member
  // pointer is assigned.
  try {
    for (const char* name : kEntries) GetEntry(name);
  } catch (const EVorbisEntryMissing&) {
    return false;
  }
  // These lookups cannot throw here, since the loop above already found every name.
  Clear = reinterpret_cast<decltype(Clear)>(GetEntry("ov_clear"));
  Comment = reinterpret_cast<decltype(Comment)>(GetEntry("ov_comment"));
  Info = reinterpret_cast<decltype(Info)>(GetEntry("ov_info"));
  PcmTotal = reinterpret_cast<decltype(PcmTotal)>(GetEntry("ov_pcm_total"));
  Read = reinterpret_cast<decltype(Read)>(GetEntry("ov_read"));
  Seekable = reinterpret_cast<decltype(Seekable)>(GetEntry("ov_seekable"));
  TimeSeek = reinterpret_cast<decltype(TimeSeek)>(GetEntry("ov_time_seek"));
  TimeTell = reinterpret_cast<decltype(TimeTell)>(GetEntry("ov_time_tell"));
  TimeTotal = reinterpret_cast<decltype(TimeTotal)>(GetEntry("ov_time_total"));
  OpenCallbacks = reinterpret_cast<decltype(OpenCallbacks)>(GetEntry("ov_open_callbacks"));
  // Looked up with Symbol, not GetEntry, so a library without them leaves the pointers null
  // instead of throwing.
  DetectCPU = reinterpret_cast<decltype(DetectCPU)>(module_.Symbol("DetectCPU"));
  SetCPUType = reinterpret_cast<decltype(SetCPUType)>(module_.Symbol("SetCPUType"));
  Callbacks = MemoryStreamCallbacks();
  // The processor type is only set when DetectCpu asks for it and both entries exist.
  if (DetectCpu && DetectCPU && SetCPUType) SetCPUType(DetectCPU());
  return true;
}

// The previous instance is freed first, so on any failure VorbisFile ends null rather than holding
// an older library.
bool LoadVorbisDecoder(const std::string& path) {
  FreeVorbisDecoder();
  VorbisFile = std::make_unique<TVorbisFileDLL>();
  VorbisFile->DetectCpu = true;
  bool bound = false;
  try {
    bound = VorbisFile->LoadLibrary(path);
  } catch (...) {
    VorbisFile.reset();
    // The exception is passed on after the half-built instance is dropped.
    throw;
  }
  if (!bound) VorbisFile.reset();
  return bound;
}

void FreeVorbisDecoder() { VorbisFile.reset(); }

}  // namespace zel
