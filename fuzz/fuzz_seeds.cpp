// Writes seed corpora for the fuzz targets: <dir>/pack, <dir>/hashfile, <dir>/bpe, <dir>/movie.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "base/Codecs.h"
#include "base/FilePack.h"
#include "base/HashTable.h"
#include "engine/anim/MovieDecoder.h"
#include "engine/anim/MovieWriter.h"

using namespace zel;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus dir>\n");
    return 2;
  }
  const fs::path root = argv[1];
  for (const char* d : {"pack", "hashfile", "bpe", "movie"}) fs::create_directories(root / d);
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
  std::printf("fuzz_seeds: %d packs, 2 hash files, 4 byte-pair streams, 8 movies in %s\n", n,
              root.c_str());
  return 0;
}
