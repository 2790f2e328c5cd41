// Fuzzes the hash-file reader: the input is a hash file; the first byte picks the bucket count
// the table is made with (256 or 512), the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/HashTable.h"

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  THashTable table((data[0] & 1) ? 512 : 256);
  TMemoryStream stream(data + 1, size - 1);
  if (!table.LoadFromStream(&stream)) return 0;
  uint8_t buffer[8];
  for (const char* name : {"a", "readme.txt", "system\\config.txt", "x"}) {
    table.Get(name, buffer, 2);
    table.Get(name, buffer, 8);
  }
  for (int i = 0; i < 40; ++i) table.Get("e" + std::to_string(i), buffer, 4);
  TMemoryStream out;
  table.SaveToStream(&out);
  return 0;
}
