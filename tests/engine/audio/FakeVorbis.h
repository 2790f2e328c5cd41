/*
 * Builds an in-memory vorbisfile replacement whose decoded PCM encodes the source frame number, so
 * tests can check which frame played where. MakeFakeOgg writes a 16-byte header and the comment
 * text into a stream. MakeFakeVorbis returns a TVorbisFileDLL whose OpenCallbacks parses that
 * header into a heap FakeOgg kept in vf->datasource. The other entries reach that FakeOgg through
 * Fake, and Clear deletes it.
 */
#pragma once

// A stand-in decoder whose PCM counts frames, so tests see exactly which source frame was
// played where. A fake "file" is a header (rate, channels, frames) and a comment text.

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "base/Stream.h"
#include "engine/audio/OggWuvorbisLib.h"

namespace zel::test {

// Per-open state. Info and comment are handed out by pointer, text owns the bytes that list and
// lengths point into, and pos is the read cursor in frames.
struct FakeOgg {
  vorbis_info info{};
  vorbis_comment comment{};
  std::string text;
  char* list[2] = {nullptr, nullptr};
  int lengths[1] = {0};
  long frames = 0;
  long pos = 0;
};

// The counter is spread over both sides in steps of 8 so it survives the channel's 254/256 gain.
inline int16_t FakeLeft(long frame) { return static_cast<int16_t>((frame & 4095) * 8); }
// The right side carries bits 12–23 of the frame. For example, frame 5000 gives left 904 × 8 =
// 7232 and right 1 × 8 = 8, and the largest step, 4095 × 8 = 32760, still fits an int16.
inline int16_t FakeRight(long frame) { return static_cast<int16_t>(((frame >> 12) & 4095) * 8); }
// The source frame of a rendered stereo frame at unity volume.
inline long FakeFrameOf(int16_t left, int16_t right) {
  auto back = [](int16_t v) { return std::lround(v * 256.0 / 254.0 / 8.0); };
  return back(left) + (back(right) << 12);
}

inline std::unique_ptr<TMemoryStream> MakeFakeOgg(int rate, int channels, long frames,
                                                  const std::string& comment) {
  auto s = std::make_unique<TMemoryStream>();
  s->WriteString("FAKE");
  s->WriteI32(rate);
  s->WriteI32(channels);
  s->WriteI32(static_cast<int32_t>(frames));
  // The opener takes every byte after offset 16 as the comment, which matches the four-byte tag
  // plus the three int32 fields written here.
  s->WriteString(comment);
  // The stream is rewound so the opener reads from the tag.
  s->Seek(0);
  return s;
}

inline FakeOgg* Fake(OggVorbis_File* vf) { return static_cast<FakeOgg*>(vf->datasource); }

inline std::unique_ptr<TVorbisFileDLL> MakeFakeVorbis() {
  auto lib = std::make_unique<TVorbisFileDLL>();
  lib->Callbacks = TVorbisFileDLL::MemoryStreamCallbacks();
  lib->OpenCallbacks = [](void* source, OggVorbis_File* vf, const char*, long,
                          ov_callbacks) -> int {
    auto* stream = static_cast<TMemoryStream*>(source);
    char magic[4];
    int32_t rate = 0, channels = 0, frames = 0;
    if (!stream->ReadExact(magic, 4) || std::memcmp(magic, "FAKE", 4) != 0 ||
        !stream->ReadI32(rate) || !stream->ReadI32(channels) || !stream->ReadI32(frames))
      return -132;
    // The FakeOgg is owned through vf->datasource until Clear deletes it.
    auto* f = new FakeOgg;
    f->info.rate = rate;
    f->info.channels = channels;
    f->frames = frames;
    f->text.assign(reinterpret_cast<const char*>(stream->Memory()) + 16, stream->Size() - 16);
    f->list[0] = f->text.data();
    f->lengths[0] = static_cast<int>(f->text.size());
    f->comment.user_comments = f->list;
    f->comment.comment_lengths = f->lengths;
    // An empty text reports no comments at all, rather than one empty comment.
    f->comment.comments = f->text.empty() ? 0 : 1;
    f->comment.vendor = const_cast<char*>("fake");
    vf->datasource = f;
    return 0;
  };
  lib->Clear = [](OggVorbis_File* vf) -> int {
    delete Fake(vf);
    vf->datasource = nullptr;
    return 0;
  };
  lib->Info = [](OggVorbis_File* vf, int) -> vorbis_info* { return &Fake(vf)->info; };
  lib->Comment = [](OggVorbis_File* vf, int) -> vorbis_comment* { return &Fake(vf)->comment; };
  lib->PcmTotal = [](OggVorbis_File* vf, int) -> ogg_int64_t { return Fake(vf)->frames; };
  lib->TimeTotal = [](OggVorbis_File* vf, int) -> double {
    return double(Fake(vf)->frames) / Fake(vf)->info.rate;
  };
  lib->TimeTell = [](OggVorbis_File* vf) -> double {
    return double(Fake(vf)->pos) / Fake(vf)->info.rate;
  };
  lib->TimeSeek = [](OggVorbis_File* vf, double s) -> int {
    // The cursor becomes the rounded frame; for example, 0.5 s at 44100 Hz is frame 22050.
    Fake(vf)->pos = std::lround(s * Fake(vf)->info.rate);
    return 0;
  };
  lib->Seekable = [](OggVorbis_File*) -> long { return 1; };
  lib->Read = [](OggVorbis_File* vf, char* buffer, int length, int, int, int, int*) -> long {
    FakeOgg* f = Fake(vf);
    const int channels = f->info.channels;
    // The frame count is the buffer bytes over 2 bytes per channel, capped at 700 and at what
    // remains. At the end n is 0 and the read returns 0 bytes.
    long n = std::min<long>(length / (2 * channels), 700);  // short reads, as a decoder gives
    n = std::min(n, f->frames - f->pos);
    auto* out = reinterpret_cast<int16_t*>(buffer);
    for (long i = 0; i < n; ++i) {
      out[i * channels] = FakeLeft(f->pos + i);
      // Mono streams write only the left counter, one sample per frame.
      if (channels == 2) out[i * channels + 1] = FakeRight(f->pos + i);
    }
    f->pos += n;
    return n * 2 * channels;
  };
  return lib;
}

}  // namespace zel::test
