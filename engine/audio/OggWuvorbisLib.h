#pragma once

// The Ogg Vorbis decoder library, bound at run time: "DLL\wuvorbis.dll" is DLL/wuvorbis.so
// beside the engine when present, else the system's libvorbisfile. Entries are taken by their
// libvorbisfile names; the record of an open file is the library's own OggVorbis_File.

#include <memory>
#include <stdexcept>
#include <string>

#include <vorbis/vorbisfile.h>

#include "platform/Library.h"

namespace zel {

// The library cannot be loaded at all; Text holds the message (edition bytes).
class EVorbisLibraryMissing : public std::runtime_error {
 public:
  explicit EVorbisLibraryMissing(std::string text)
      : std::runtime_error("vorbis library missing"), Text(std::move(text)) {}
  std::string Text;
};

// An entry the library lacks; Text holds the message (edition bytes).
class EVorbisEntryMissing : public std::runtime_error {
 public:
  explicit EVorbisEntryMissing(std::string text)
      : std::runtime_error("vorbis entry missing"), Text(std::move(text)) {}
  std::string Text;
};

class TVorbisFileDLL {
 public:
  // Loads and binds; throws EVorbisLibraryMissing when nothing can be loaded, answers false
  // when an entry is missing.
  bool LoadLibrary(const std::string& path);
  // The address of an entry; throws EVorbisEntryMissing.
  void* GetEntry(const char* name) const;

  std::string ModulePath;
  bool DetectCpu = false;

  // The entries the channels call (other entries must exist but are not used).
  decltype(&::ov_clear) Clear = nullptr;
  decltype(&::ov_comment) Comment = nullptr;
  decltype(&::ov_info) Info = nullptr;
  decltype(&::ov_pcm_total) PcmTotal = nullptr;
  decltype(&::ov_read) Read = nullptr;
  decltype(&::ov_seekable) Seekable = nullptr;
  decltype(&::ov_time_seek) TimeSeek = nullptr;
  decltype(&::ov_time_tell) TimeTell = nullptr;
  decltype(&::ov_time_total) TimeTotal = nullptr;
  decltype(&::ov_open_callbacks) OpenCallbacks = nullptr;
  // Processor selection: only a library of our own offers it.
  int (*DetectCPU)() = nullptr;
  void (*SetCPUType)(int) = nullptr;

  // Stream callbacks over a TMemoryStream data source (the channel keeps ownership).
  ov_callbacks Callbacks{};
  static ov_callbacks MemoryStreamCallbacks();

 private:
  TLibrary module_;
};

// The one instance every channel uses; null until LoadVorbisDecoder.
extern std::unique_ptr<TVorbisFileDLL> VorbisFile;

// Frees any previous instance and binds the library at path ("DLL\wuvorbis.dll"). Throws
// EVorbisLibraryMissing when no library can be loaded; false when an entry is missing.
bool LoadVorbisDecoder(const std::string& path);
void FreeVorbisDecoder();

}  // namespace zel
