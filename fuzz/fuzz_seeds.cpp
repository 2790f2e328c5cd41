// Writes seed corpora for the fuzz targets: <dir>/pack, <dir>/hashfile, <dir>/bpe.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "base/Codecs.h"
#include "base/FilePack.h"
#include "base/HashTable.h"

using namespace zel;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus dir>\n");
    return 2;
  }
  const fs::path root = argv[1];
  for (const char* d : {"pack", "hashfile", "bpe"}) fs::create_directories(root / d);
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
  std::printf("fuzz_seeds: %d packs, 2 hash files, 4 byte-pair streams in %s\n", n, root.c_str());
  return 0;
}
