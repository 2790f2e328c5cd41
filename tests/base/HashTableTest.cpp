#include <gtest/gtest.h>

#include <cstring>

#include "base/Codecs.h"
#include "base/Constants.h"
#include "base/HashTable.h"
#include "base/TextRoutines.h"

using namespace zel;

namespace {

bool AddU32(THashTable& t, std::string_view name, uint32_t v) { return t.Add(name, &v, 4); }
uint32_t GetU32(THashTable& t, std::string_view name, bool* found = nullptr) {
  uint32_t v = 0;
  const bool ok = t.Get(name, &v, 4);
  if (found) *found = ok;
  return v;
}

// A hash file built by hand: header + enciphered byte-pair packed plain block.
Bytes HashFile(const char* signature, uint32_t buckets, uint32_t entries, uint32_t dataSize,
               const Bytes& plain) {
  Bytes packed;
  BpeEncode(plain.data(), plain.size(), packed);
  ScrambleBlocks(packed.data(), packed.size(), false, kHashFileKey);
  Bytes out(16, 0);
  std::memcpy(out.data(), signature, std::strlen(signature));
  TMemoryStream s(out);
  s.Seek(16);
  s.WriteU32(buckets);
  s.WriteU32(entries);
  s.WriteU32(dataSize);
  s.WriteU32(static_cast<uint32_t>(packed.size()));
  s.Write(packed.data(), packed.size());
  return s.Data();
}

}  // namespace

TEST(StringCache, PutGetRemoveRing) {
  TStringCache c(4);
  c.Put("a", 1);
  c.Put("b", 2);
  EXPECT_EQ(c.Get("a", 0), 1u);
  EXPECT_EQ(c.Get("A", 99), 99u);  // case-sensitive
  c.Put("a", 3);                   // same slot
  EXPECT_EQ(c.Get("a", 0), 3u);
  c.Put("c", 4);
  c.Put("d", 5);
  c.Put("e", 6);  // overwrites slot 0 ("a")
  EXPECT_EQ(c.Get("a", 0), 0u);
  EXPECT_EQ(c.Get("e", 0), 6u);
  c.Remove("c");
  EXPECT_EQ(c.Get("c", 0), 0u);
  EXPECT_EQ(c.Get("", 7), 7u);
  c.Clear();
  EXPECT_EQ(c.Get("b", 0), 0u);
}

TEST(HashTable, AddFindCaseAndReplace) {
  THashTable t(256);
  EXPECT_TRUE(AddU32(t, "Scene\\Start.S", 10));
  bool found = false;
  EXPECT_EQ(GetU32(t, "SCENE\\START.S", &found), 10u);
  EXPECT_TRUE(found);
  EXPECT_TRUE(AddU32(t, "scene\\start.s", 11));
  EXPECT_EQ(t.Count(), 1);
  EXPECT_EQ(GetU32(t, "Scene\\Start.S"), 11u);
  EXPECT_FALSE(t.Find("missing"));
  EXPECT_FALSE(t.Add("", nullptr, 0));
  EXPECT_FALSE(t.Get("", nullptr, 0));
  EXPECT_TRUE(t.Get("scene\\start.s", nullptr, 0));
  // Asking for more bytes than the data store holds at the entry fails instead of overreading.
  uint8_t big[8];
  EXPECT_FALSE(t.Get("scene\\start.s", big, 8));
}

TEST(HashTable, RingEvictionAndGrowth) {
  THashTable t(256);
  for (uint32_t i = 0; i < 2000; ++i) ASSERT_TRUE(AddU32(t, "name" + std::to_string(i), i * 3));
  // 33 distinct lookups evict the first; it is found again by its bucket.
  for (uint32_t i = 0; i < 33; ++i) EXPECT_EQ(GetU32(t, "name" + std::to_string(i)), i * 3);
  EXPECT_EQ(GetU32(t, "NAME0"), 0u);
  for (uint32_t i = 0; i < 2000; i += 7) EXPECT_EQ(GetU32(t, "name" + std::to_string(i)), i * 3);
}

TEST(HashTable, RefusesThe65536thEntry) {
  THashTable t(256);
  uint16_t v = 0;
  for (int i = 0; i < 65535; ++i) ASSERT_TRUE(t.Add("n" + std::to_string(i), &v, 2)) << i;
  EXPECT_FALSE(t.Add("one-more", &v, 2));
  EXPECT_TRUE(t.Add("n5", &v, 2));  // replacing still works
  EXPECT_EQ(t.Count(), 65535);
}

TEST(HashTable, SaveLoadBothVersions) {
  for (int version : {12, 13, -1}) {
    THashTable t(512);
    for (uint32_t i = 0; i < 300; ++i) AddU32(t, "File" + std::to_string(i) + ".txt", i + 1000);
    TMemoryStream s;
    ASSERT_TRUE(t.SaveToStream(&s, version));
    EXPECT_EQ(std::memcmp(s.Memory(), version == 12 ? "HashVer1.2" : "HashVer1.3", 10), 0);
    s.Seek(0);
    THashTable u(512);
    ASSERT_TRUE(u.LoadFromStream(&s)) << version;
    EXPECT_EQ(u.Count(), 300);
    for (uint32_t i = 0; i < 300; ++i) EXPECT_EQ(GetU32(u, "file" + std::to_string(i) + ".TXT"), i + 1000);
    // Version 1.2 loads and, saved again, becomes 1.3.
    TMemoryStream again;
    u.SaveToStream(&again);
    EXPECT_EQ(std::memcmp(again.Memory(), "HashVer1.3", 10), 0);
  }
}

TEST(HashTable, WrongBucketCountOrSignatureLeavesItEmpty) {
  THashTable t(512);
  AddU32(t, "x", 1);
  TMemoryStream s;
  t.SaveToStream(&s);
  THashTable small(256);
  AddU32(small, "y", 2);
  s.Seek(0);
  EXPECT_FALSE(small.LoadFromStream(&s));
  EXPECT_EQ(small.Count(), 0);
  EXPECT_FALSE(small.Find("y"));
  Bytes bad = s.Data();
  bad[0] = 'X';
  TMemoryStream b(bad);
  THashTable u(512);
  EXPECT_FALSE(u.LoadFromStream(&b));
  // The signature is compared after lower-casing.
  Bytes upper = s.Data();
  std::memcpy(upper.data(), "HASHVER1.3", 10);
  TMemoryStream up(upper);
  EXPECT_TRUE(u.LoadFromStream(&up));
  EXPECT_EQ(GetU32(u, "x"), 1u);
}

TEST(HashTable, StoredCheckMinusOneMatchesAnyName) {
  // Version 1.3, 1 bucket, one entry "abc" with check -1 and data offset 0, 4 data bytes.
  TMemoryStream plain;
  plain.WriteU16(1);
  WriteStreamString(&plain, "abc");
  plain.WriteU64(0);
  plain.WriteI32(-1);
  plain.WriteU32(0xCAFEu);
  Bytes file = HashFile("HashVer1.3", 1, 1, 4, plain.Data());
  TMemoryStream s(file);
  THashTable t(1);
  ASSERT_TRUE(t.LoadFromStream(&s));
  EXPECT_EQ(GetU32(t, "ABC"), 0xCAFEu);
}

TEST(HashTable, CorruptFilesAreRefused) {
  auto load = [](const Bytes& file) {
    TMemoryStream s(file);
    THashTable t(1);
    const bool ok = t.LoadFromStream(&s);
    if (!ok) { EXPECT_EQ(t.Count(), 0); }
    return ok;
  };
  auto plainWith = [](uint64_t offset, uint32_t dataBytes) {
    TMemoryStream plain;
    plain.WriteU16(1);
    WriteStreamString(&plain, "abc");
    plain.WriteU64(offset);
    plain.WriteI32(THashTable::CheckOf("abc"));
    for (uint32_t i = 0; i < dataBytes; ++i) plain.WriteU8(uint8_t(i));
    return plain.Data();
  };
  EXPECT_TRUE(load(HashFile("HashVer1.3", 1, 1, 4, plainWith(0, 4))));
  // Data offset beyond the data store.
  EXPECT_FALSE(load(HashFile("HashVer1.3", 1, 1, 4, plainWith(5, 4))));
  // Data size larger than the bytes that follow.
  EXPECT_FALSE(load(HashFile("HashVer1.3", 1, 1, 8, plainWith(0, 4))));
  // Entry count disagreeing with the buckets.
  EXPECT_FALSE(load(HashFile("HashVer1.3", 1, 2, 4, plainWith(0, 4))));
  // Packed size past the end of the file.
  Bytes cut = HashFile("HashVer1.3", 1, 1, 4, plainWith(0, 4));
  cut.pop_back();
  EXPECT_FALSE(load(cut));
  // A bucket entry cut short.
  Bytes shortPlain = plainWith(0, 0);
  shortPlain.resize(shortPlain.size() - 2);
  EXPECT_FALSE(load(HashFile("HashVer1.3", 1, 1, 0, shortPlain)));
  // Offset at the end of the data with a 4-byte Get: loads, but Get does not overread.
  Bytes edge = HashFile("HashVer1.3", 1, 1, 4, plainWith(4, 4));
  TMemoryStream s(edge);
  THashTable t(1);
  ASSERT_TRUE(t.LoadFromStream(&s));
  uint32_t v;
  EXPECT_FALSE(t.Get("abc", &v, 4));
  EXPECT_TRUE(t.Find("abc"));
}

TEST(HashTable, BucketAndCheckUseUnsignedBytes) {
  THashTable t(256);
  EXPECT_EQ(t.BucketOf("\xFF"), 255);
  EXPECT_EQ(THashTable::CheckOf("\xFF"), 255 * (1 ^ 0xE7));
  EXPECT_GE(t.BucketOf("\x80\x81\x82\x83\xFE"), 0);
}
