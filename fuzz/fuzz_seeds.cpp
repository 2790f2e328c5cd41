// Writes seed corpora for the fuzz targets: <dir>/pack, <dir>/hashfile, <dir>/bpe, <dir>/movie,
// <dir>/text (a bitmap font, markup, a backlog text) and <dir>/sound (Ogg files, a WAVE file).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "base/Codecs.h"
#include "base/FilePack.h"
#include "base/HashTable.h"
#include "engine/anim/MovieDecoder.h"
#include "engine/anim/MovieWriter.h"
#include "engine/text/ARGB8888Font.h"
#include "tools/OggMaker.h"

using namespace zel;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus dir>\n");
    return 2;
  }
  const fs::path root = argv[1];
  for (const char* d : {"pack", "hashfile", "bpe", "movie", "text", "sound"})
    fs::create_directories(root / d);
  std::mt19937 g(1);
  int n = 0;
  for (int version : {1, 2, 3}) {
    for (int flags = 0; flags < 4; ++flags) {
      const fs::path file = root / "pack" / ("seed-v" + std::to_string(version) + "-" + std::to_string(flags));
      TFilePack pack(file, false, true, 0, 0, version);
      for (int e = 0; e < 3; ++e) {
        Bytes b(size_t(e * 13 + 3));
        for (auto& x : b) x = uint8_t(g() % 5);
        TMemoryStream s(b);
        pack.AddPackEntry("Dir\\File" + std::to_string(e), s, flags & 1, flags & 2);
      }
      pack.WritePackTrailer();
      ++n;
    }
  }
  for (int buckets : {256, 512}) {
    THashTable t(buckets);
    for (int i = 0; i < 20; ++i) {
      uint32_t v = uint32_t(i);
      t.Add("e" + std::to_string(i), &v, 4);
    }
    TMemoryStream s;
    s.WriteU8(buckets == 512 ? 1 : 0);  // the target's selector byte
    t.SaveToStream(&s, buckets == 512 ? 12 : 13);
    WriteFileAtomic(root / "hashfile" / ("seed-" + std::to_string(buckets)), s.Data());
  }
  for (size_t size : {0u, 1u, 100u, 9000u}) {
    Bytes b(size), packed;
    for (auto& x : b) x = uint8_t(g() % 9);
    BpeEncode(b.data(), b.size(), packed);
    WriteFileAtomic(root / "bpe" / ("seed-" + std::to_string(size)), packed);
  }
  // Movies: one per data type, and one mixing types with repeated pictures and an index.
  const int32_t types[] = {kMovieJpeg, kMovieJpegGrey, kMovieJpegAlpha, kMovieRaw24,
                           kMovieRaw32, kMovieRgb565,  kMovieArgb4444};
  auto picture = [&](int32_t w, int32_t h) {
    TBitmap b(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) b.Row(y)[x] = uint32_t(g());
    return b;
  };
  for (int32_t type : types) {
    TMotionMovieWriter w;
    w.Duration = 300;
    w.Quality = 50;
    w.AddFrame(picture(5, 3), type);
    w.AddFrame(picture(4, 2), type);
    w.AddRepeat(0);
    WriteFileAtomic(root / "movie" / ("seed-type" + std::to_string(type)), w.Finish());
  }
  TMotionMovieWriter mixed;
  mixed.IndexStep = 2;
  for (int i = 0; i < 7; ++i) mixed.AddFrame(picture(3 + i, 2), types[i]);
  mixed.AddRepeat(2);
  mixed.AddRepeat(5);
  WriteFileAtomic(root / "movie" / "seed-mixed", mixed.Finish());
  // Text: the first byte picks the reader. A bitmap font of 4 x 4 cells on one 64 x 64 page
  // with a few glyphs (its header alone is 66634 bytes: run with -max_len=140000).
  {
    Bytes font(TBitmapFace::kHeaderSize, 0);
    auto u16 = [&](size_t at, uint16_t v) {
      font[at] = uint8_t(v);
      font[at + 1] = uint8_t(v >> 8);
    };
    for (uint32_t v = 0; v < 256; ++v) {
      const uint32_t c = v << 24 | v << 16 | 0x40;
      std::memcpy(&font[65600 + 4 * size_t(v)], &c, 4);
    }
    for (uint32_t index : {0x41u, 0x42u, 0x260u}) {
      u16(64 + 2 * index, uint16_t(index & 0xFF));
      font[32832 + index] = 128;
      font[49216 + index] = 128;
    }
    u16(66624, 4);
    u16(66626, 4);
    font[66628] = 1;
    u16(66629, 64);
    u16(66631, 64);
    for (int i = 0; i < 64 * 64; ++i) font.push_back(uint8_t(g()));
    font.insert(font.begin(), uint8_t(0));
    WriteFileAtomic(root / "text" / "seed-font", font);
    const std::string markup =
        "\x01[c,$ff8040]ab[n]cd[rb,base,ruby][p,3,4][s,20,20]\x82\xa0\x82\xa2[w,10][n][np]";
    WriteFileAtomic(root / "text" / "seed-markup", Bytes(markup.begin(), markup.end()));
    const std::string backlog = "\x02text[rb,a,b][lim,2,xyz][n][n]";
    WriteFileAtomic(root / "text" / "seed-backlog", Bytes(backlog.begin(), backlog.end()));
  }
  // Sound: Ogg files (selector 3) at each accepted rate and channel count, one with a loop
  // comment and a silent start; and a small WAVE file (selector 0).
  int oggs = 0;
  for (int rate : {44100, 22050}) {
    for (int channels : {1, 2}) {
      Bytes ogg = MakeOgg(rate, channels, rate / 4,
                          {"COMMENT=*looptime,0,0.05,0.2,2", "TITLE=seed"}, [&](long i, int c) {
                            return i < rate / 10 ? 0.0f : 0.3f * float((i * (c + 3)) % 50) / 50.0f;
                          });
      ogg.insert(ogg.begin(), uint8_t(3));
      WriteFileAtomic(root / "sound" / ("seed-ogg-" + std::to_string(rate) + "-" +
                                        std::to_string(channels)),
                      ogg);
      ++oggs;
    }
  }
  {
    TMemoryStream wav;
    wav.WriteU8(0);
    wav.Write("RIFF", 4);
    wav.WriteU32(36 + 8);
    wav.Write("WAVEfmt ", 8);
    wav.WriteU32(16);
    wav.WriteU16(1);
    wav.WriteU16(2);
    wav.WriteU32(44100);
    wav.WriteU32(44100 * 4);
    wav.WriteU16(4);
    wav.WriteU16(16);
    wav.Write("data", 4);
    wav.WriteU32(8);
    for (int i = 0; i < 8; ++i) wav.WriteU8(uint8_t(i * 30));
    WriteFileAtomic(root / "sound" / "seed-wav", wav.Memory(), wav.Size());
  }
  std::printf("fuzz_seeds: %d packs, 2 hash files, 4 byte-pair streams, 8 movies, 3 texts, "
              "%d Ogg files and a WAVE file in %s\n",
              n, oggs, root.c_str());
  return 0;
}
