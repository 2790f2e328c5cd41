// Damages one entry of a pack in place (one stored byte flipped in its middle), so that its
// checksum no longer matches: usage: zel_damage_pack <pack> <entry name>
#include <cstdio>
#include <fstream>

#include "base/FilePack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zel_damage_pack <pack> <entry name>\n");
    return 2;
  }
  uint64_t at = 0;
  {
    zel::TFilePack pack(argv[1], false);
    const int32_t index = pack.Error() ? -1 : pack.IndexOf(argv[2]);
    if (index < 0 || pack.Record(index).storedSize == 0) {
      std::fprintf(stderr, "zel_damage_pack: no entry %s in %s\n", argv[2], argv[1]);
      return 1;
    }
    at = pack.Start() + pack.Record(index).offset + pack.Record(index).storedSize / 2;
  }
  std::fstream f(argv[1], std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(at));
  const int byte = f.get();
  f.seekp(static_cast<std::streamoff>(at));
  f.put(static_cast<char>(byte ^ 0x5A));
  return f.good() ? 0 : 1;
}
