// Fuzzes the pack reader: the input is a whole pack file read from memory.
#include <cstddef>
#include <cstdint>

#include "base/FilePack.h"

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFilePack pack(std::make_unique<TMemoryStream>(data, size));
  if (pack.Error()) return 0;
  const int32_t count = pack.Count() < 64 ? pack.Count() : 64;
  for (uint8_t check : {1, 0}) {
    CrcCheckFlag = check;
    for (int32_t i = 0; i < count; ++i) {
      auto entry = pack.ReadEntry(i);
      if (entry && entry->Size() > 0) (void)entry->Memory()[entry->Size() - 1];
      pack.IndexOf(pack.EntryName(i));
    }
  }
  pack.IndexOf("system\\config.txt");
  pack.NameList();
  return 0;
}
