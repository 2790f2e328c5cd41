/*
 * Decodes sound files into one PCM layout and caches the results. LoadWaveToPCM walks a RIFF WAVE
 * file chunk by chunk, checks its format chunk, and widens the data chunk into 44100 Hz 16-bit
 * stereo through ConvertData. DecodeSoundByName chooses that or the Ogg decoder by extension.
 * TWaveDataManager plugs decoding into the generic cache: GetWave sends "$$$" names straight to
 * LoadItem instead of Get, and LoadItem turns exceptions into a null result and leaves the stream
 * just past the item. WaveCache returns a single function-local instance.
 */
#include "engine/audio/WaveLoader.h"

#include <cstring>

#include "base/StringList.h"
#include "base/TextRoutines.h"
#include "engine/audio/OggDataLib.h"

namespace zel {

namespace {

bool SameId(const uint8_t* id, const char* want) {
  // Chunk ids are not null-terminated, so the view is built with an explicit length of 4.
  return SameTextAscii(std::string_view(reinterpret_cast<const char*>(id), 4), want);
}

// Widens S bytes of input at `in` into 44100 Hz stereo: each input frame once (44100 Hz) or
// twice (22050 Hz), a mono sample serving both sides.
void ConvertData(const uint8_t* in, uint64_t bytes, int channels, int repeat, uint8_t* out) {
  // Input frame is 2 bytes for mono and 4 for stereo; trailing bytes short of a frame are dropped.
  // E.g. 10 mono bytes at 22050 Hz give 5 frames, written twice each: 40 output bytes.
  const uint64_t inFrame = static_cast<uint64_t>(channels) * 2;
  const uint64_t frames = bytes / inFrame;
  for (uint64_t f = 0; f < frames; ++f) {
    uint8_t frame[4];
    std::memcpy(frame, in + f * inFrame, 2);
    // For mono the same two bytes fill the right side as well; for stereo the right sample sits at
    // offset 2.
    std::memcpy(frame + 2, in + f * inFrame + (channels == 2 ? 2 : 0), 2);
    for (int r = 0; r < repeat; ++r) {
      std::memcpy(out, frame, 4);
      out += 4;
    }
  }
}

}  // namespace

std::unique_ptr<TMemoryStream> LoadWaveToPCM(TStream* stream) {
  if (!stream) return nullptr;
  auto out = std::make_unique<TMemoryStream>();
  stream->Seek(0);
  int channels = 0;
  uint32_t rate = 0;
  for (;;) {
    uint8_t id[4];
    // Fewer than four bytes left ends the walk with out as it stands, which is an empty stream
    // when no data chunk came first.
    if (stream->Remaining() < 4) return out;
    stream->ReadExact(id, 4);
    // The RIFF header is read as a chunk of its own: its size is ignored and the walk goes on into
    // the chunks inside it.
    if (SameId(id, "RIFF")) {
      uint32_t size = 0;
      uint8_t form[4];
      if (!stream->ReadU32(size) || !stream->ReadExact(form, 4) || !SameId(form, "WAVE"))
        return nullptr;
    } else if (SameId(id, "fmt ")) {
      uint32_t size = 0, byteRate = 0;
      uint16_t tag = 0, chans = 0, align = 0, bits = 0;
      if (!stream->ReadU32(size)) return nullptr;
      // End of the chunk, taken before its fields are read, so the Seek below skips any bytes past
      // the sixteen read here.
      const uint64_t end = stream->Position() + size;
      if (!stream->ReadU16(tag) || tag != 1) return nullptr;
      if (!stream->ReadU16(chans) || (chans != 1 && chans != 2)) return nullptr;
      if (!stream->ReadU32(rate) || (rate != 44100 && rate != 22050)) return nullptr;
      if (!stream->ReadU32(byteRate) || !stream->ReadU16(align)) return nullptr;
      if (!stream->ReadU16(bits) || bits != 16) return nullptr;
      channels = chans;
      stream->Seek(end);
    } else if (SameId(id, "fact")) {
      uint32_t size = 0;
      if (!stream->ReadU32(size)) return nullptr;
      stream->Seek(stream->Position() + size);
    } else if (SameId(id, "data")) {
      uint32_t declared = 0;
      if (!stream->ReadU32(declared)) return nullptr;
      // A data chunk longer than the file holds only what is there.
      const uint64_t size = std::min<uint64_t>(declared, stream->Remaining());
      const uint64_t start = stream->Position();
      // With no fmt chunk, rate also stays 0, so repeat is 1 and the data is taken as 44100 Hz
      // stereo.
      if (channels == 0) channels = 2;  // no format seen: taken as it stands
      const int repeat = rate == 22050 ? 2 : 1;
      const uint64_t inFrame = static_cast<uint64_t>(channels) * 2;
      const uint64_t frames = size / inFrame;
      // Already in the target layout, so the frames are read straight into out; a trailing partial
      // frame is skipped by the Seek below.
      if (channels == 2 && repeat == 1) {
        out->SetSize(static_cast<size_t>(frames * 4));
        stream->ReadExact(out->Memory(), static_cast<size_t>(frames * 4));
      } else {
        out->SetSize(static_cast<size_t>(frames * 4 * static_cast<uint64_t>(repeat)));
        Bytes in;
        // A memory stream is read in place from start; any other stream is first copied into a
        // local buffer.
        auto* memory = dynamic_cast<TMemoryStream*>(stream);
        const uint8_t* data = nullptr;
        if (memory) {
          data = memory->Memory() + start;
        } else {
          stream->ReadBytes(in, static_cast<size_t>(size));
          data = in.data();
        }
        ConvertData(data, frames * inFrame, channels, repeat, out->Memory());
      }
      // Positions the source past the data on both paths, including any bytes short of a whole
      // frame.
      stream->Seek(start + size);
      out->Seek(0);
      return out;
    } else {
      // Any chunk id other than the four handled here fails the whole file.
      return nullptr;
    }
  }
}

std::unique_ptr<TMemoryStream> DecodeSoundByName(TStream* stream, std::string_view name) {
  // The extension is taken from the last dot and compared exactly, so ".WAV" or a name without a
  // dot yields null.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  const std::string_view ext = name.substr(dot);
  if (ext == ".wav") return LoadWaveToPCM(stream);
  if (ext == ".ogg") return DecodeOggToPCM(stream);
  return nullptr;
}

TWaveHandle TWaveDataManager::GetWave(TStream* stream, int32_t size, std::string_view name) {
  // These names skip the cache lookup: each call decodes again, and the handle holds its own
  // result.
  if (name.find("$$$") != std::string_view::npos) return TWaveHandle(LoadItem(stream, size, name));
  return TWaveHandle(Get(stream, size, name));
}

std::string TWaveDataManager::NormalizeKey(std::string_view name) { return NormalizeName(name); }

std::unique_ptr<TMemoryStream> TWaveDataManager::LoadItem(TStream* stream, int32_t size,
                                                          std::string_view name) {
  // Start is remembered so that, for a nonzero size, the stream ends exactly size bytes past it
  // even if decoding stopped early or threw.
  const uint64_t start = stream ? stream->Position() : 0;
  std::unique_ptr<TMemoryStream> result;
  try {
    result = DecodeSoundByName(stream, name);
  } catch (...) {
    result.reset();
  }
  if (stream && size != 0) stream->Seek(start + static_cast<uint64_t>(static_cast<uint32_t>(size)));
  return result;
}

int32_t TWaveDataManager::ItemSize(const TMemoryStream& item) {
  // Capped at 0x7FFFFFFF so the size the cache counts fits in int32_t.
  return static_cast<int32_t>(std::min<uint64_t>(item.Size(), 0x7FFFFFFF));
}

TWaveDataManager& WaveCache() {
  // Constructed on the first call; every later call returns the same object.
  static TWaveDataManager cache;
  return cache;
}

}  // namespace zel
