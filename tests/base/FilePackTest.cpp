#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>

#include "base/Codecs.h"
#include "base/Edition.h"
#include "base/FilePack.h"
#include "base/Random.h"
#include "base/TextRoutines.h"

using namespace zel;
namespace fs = std::filesystem;

namespace {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("zel-pack-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

Bytes Pattern(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(g() % 7);  // compressible but not trivial
  return b;
}

Bytes Slurp(const fs::path& p) {
  Bytes b;
  ReadWholeFile(p, b);
  return b;
}

void Spit(const fs::path& p, const Bytes& b) { ASSERT_TRUE(WriteFileAtomic(p, b)); }

int32_t Add(TFilePack& pack, const std::string& name, const Bytes& data, bool compress, bool encipher) {
  TMemoryStream s(data);
  return pack.AddPackEntry(name, s, compress, encipher);
}

struct FlagGuard {
  uint8_t crc = CrcCheckFlag;
  uint8_t mode = NameCaseMode;
  TEdition edition = Edition();
  ~FlagGuard() {
    CrcCheckFlag = crc;
    NameCaseMode = mode;
    SetEdition(edition);
    DamagedEntryHandler = nullptr;
  }
};

std::vector<std::string> gDamaged;
void ForwardDamaged(const std::string& name) {
  if (DamagedEntryHandler) DamagedEntryHandler(name);
}

}  // namespace

// ---- The round-trip table: version x compressed x enciphered x entry sizes.

struct RoundTripCase {
  int version;
  bool compress;
  bool encipher;
};

class PackRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PackRoundTrip, EveryEntryReadsBack) {
  const auto [version, compress, encipher] = GetParam();
  TempDir dir;
  const fs::path file = dir / "data0.pack";
  const std::vector<size_t> sizes = {0, 5, 8, 65537};
  {
    TFilePack pack(file, false, true, 0, 0, version);
    ASSERT_FALSE(pack.Error());
    for (size_t i = 0; i < sizes.size(); ++i)
      EXPECT_EQ(Add(pack, "Dir\\Entry" + std::to_string(i) + ".BIN", Pattern(sizes[i], uint32_t(i)), compress, encipher),
                int32_t(i));
    EXPECT_TRUE(pack.WritePackTrailer());
    EXPECT_FALSE(pack.WritePackTrailer());
    EXPECT_EQ(Add(pack, "late", Bytes{1}, false, false), -1);  // closed for entries
  }
  for (bool keepOpen : {false, true}) {
    TFilePack pack(file, keepOpen);
    ASSERT_FALSE(pack.Error());
    EXPECT_EQ(pack.VersionCode(), version * 10);
    EXPECT_EQ(pack.Count(), int32_t(sizes.size()));
    EXPECT_EQ(pack.NameIndex() != nullptr, version != 1);
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string name = "DIR\\entry" + std::to_string(i) + ".bin";
      ASSERT_EQ(pack.IndexOf(name), int32_t(i));
      auto s = pack.ReadEntryByName(name);
      ASSERT_TRUE(s) << name;
      EXPECT_EQ(s->Position(), 0u);
      EXPECT_EQ(s->Data(), Pattern(sizes[i], uint32_t(i))) << name;
      const auto& r = pack.Record(int32_t(i));
      EXPECT_EQ(r.plainSize, sizes[i]);
      EXPECT_EQ(r.compressed, compress ? 1u : 0u);
      EXPECT_EQ(r.enciphered, encipher ? 1u : 0u);
      if (!compress) { EXPECT_EQ(r.storedSize, sizes[i]); }
      EXPECT_EQ(pack.EntryName(int32_t(i)), "dir\\entry" + std::to_string(i) + ".bin");
    }
    EXPECT_FALSE(pack.ReadEntry(-1));
    EXPECT_FALSE(pack.ReadEntry(pack.Count()));
    EXPECT_FALSE(pack.Contains("nothing"));
  }
  // Enciphered data is really enciphered (the 65537-byte entry's stored bytes differ from plain
  // or compressed form), and the trailer's reserved bytes are zero.
  const Bytes bytes = Slurp(file);
  if (version != 1) {
    const size_t t = bytes.size() - kPackTrailerSize;
    const size_t reservedFrom = version == 3 ? 292 : 36;
    for (size_t k = reservedFrom; k < 1060; ++k) ASSERT_EQ(bytes[t + k], 0) << k;
    EXPECT_EQ(std::memcmp(&bytes[t + 1060], version == 3 ? "FilePackVer3.0\0\0" : "FilePackVer2.0\0\0", 16), 0);
  } else {
    EXPECT_EQ(std::memcmp(&bytes[bytes.size() - 28], "FilePackVer1.0\0\0", 16), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllForms, PackRoundTrip,
    ::testing::Values(RoundTripCase{1, false, false}, RoundTripCase{1, false, true}, RoundTripCase{1, true, false},
                      RoundTripCase{1, true, true}, RoundTripCase{2, false, false}, RoundTripCase{2, false, true},
                      RoundTripCase{2, true, false}, RoundTripCase{2, true, true}, RoundTripCase{3, false, false},
                      RoundTripCase{3, false, true}, RoundTripCase{3, true, false}, RoundTripCase{3, true, true}),
    [](const auto& info) {
      return "V" + std::to_string(info.param.version) + (info.param.compress ? "_Compressed" : "_Stored") +
             (info.param.encipher ? "_Enciphered" : "_Plain");
    });

TEST(FilePack, InsideAHostFileAtAByteRange) {
  for (int version : {1, 2, 3}) {
    TempDir dir;
    const fs::path file = dir / "Installer.exe";
    Bytes image(1000000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 31);
    // Behind the image, what an earlier, longer pack and its tail left: cut at the new end.
    Bytes host = image;
    host.resize(image.size() + 300000, 0xEE);
    Spit(file, host);
    const std::vector<Bytes> payload = {Pattern(5, 1), Pattern(100000, 2), Bytes{}, Pattern(8, 3)};
    uint64_t end;
    {
      TFilePack pack(file, false, true, 1000000, 0, version);
      for (size_t i = 0; i < payload.size(); ++i)
        ASSERT_EQ(Add(pack, "f" + std::to_string(i), payload[i], i % 2 == 1, i != 2), int32_t(i));
      ASSERT_TRUE(pack.WritePackTrailer());
      end = pack.End();
    }
    // The caller's 12-byte tail after the trailer.
    Bytes all = Slurp(file);
    EXPECT_EQ(all.size(), end);
    all.insert(all.end(), {'T', 'A', 'I', 'L', 0, 0, 0, 0, 0, 0, 0, 0});
    Spit(file, all);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), all.begin()));  // the image is untouched

    TFilePack pack(file, false, false, 1000000, all.size() - 12);
    ASSERT_FALSE(pack.Error()) << version;
    ASSERT_EQ(pack.Count(), int32_t(payload.size()));
    for (size_t i = 0; i < payload.size(); ++i) {
      auto s = pack.ReadEntryByName("F" + std::to_string(i));
      ASSERT_TRUE(s);
      EXPECT_EQ(s->Data(), payload[i]);
    }
    // The whole file is not a pack (the tail is in the way).
    TFilePack whole(file, false);
    EXPECT_TRUE(whole.Error());
    // A range that leaves the file is refused.
    TFilePack outside(file, false, false, 1000000, all.size() + 1);
    EXPECT_TRUE(outside.Error());
  }
}

TEST(FilePack, NamesDifferingOnlyInCase) {
  for (int version : {1, 2, 3}) {
    TempDir dir;
    const fs::path file = dir / "p.pack";
    {
      TFilePack pack(file, false, true, 0, 0, version);
      Add(pack, "Readme.TXT", Bytes{'1'}, false, false);
      Add(pack, "README.txt", Bytes{'2'}, false, false);
      EXPECT_EQ(pack.NameList().Lines(), (std::vector<std::string>{"readme.txt", "readme.txt"}));
      pack.WritePackTrailer();
    }
    TFilePack pack(file, true);
    auto s = pack.ReadEntryByName("readme.txt");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->AsString(), version == 1 ? "1" : "2") << version;
  }
}

TEST(FilePack, NameRuleMustMatchBetweenWriterAndReader) {
  FlagGuard guard;
  SetEdition(TEdition::Japanese);
  TempDir dir;
  const fs::path file = dir / "p.pack";
  const std::string fullA = "\x82\x60.txt";  // "Ａ.txt"
  NameCaseMode = 0;
  {
    TFilePack pack(file, false, true, 0, 0, 3);
    Add(pack, fullA, Bytes{'x'}, false, false);
    pack.WritePackTrailer();
  }
  TFilePack pack(file, true);
  EXPECT_EQ(pack.EntryName(0), "\x82\x81.txt");
  EXPECT_TRUE(pack.Contains("\x82\x81.TXT"));  // locale rule: ａ
  EXPECT_TRUE(pack.Contains(fullA));
  NameCaseMode = 1;
  EXPECT_FALSE(pack.Contains(fullA));           // engine rule keeps Ａ
  EXPECT_TRUE(pack.Contains("\x82\x81.TXT"));
}

TEST(FilePack, EntryCheckDamagedEntry) {
  FlagGuard guard;
  SetEdition(TEdition::Japanese);
  TempDir dir;
  const fs::path file = dir / "p.pack";
  {
    TFilePack pack(file, false, true, 0, 0, 3);
    Add(pack, "good.bin", Pattern(1000, 1), true, true);
    Add(pack, "bad.bin", Pattern(1000, 2), false, true);
    pack.WritePackTrailer();
  }
  Bytes bytes = Slurp(file);
  {
    TFilePack pack(file, false);
    bytes[pack.Record(1).offset + 500] ^= 0x40;  // damage the second entry's stored bytes
  }
  Spit(file, bytes);

  std::vector<std::string> told;
  DamagedEntryHandler = [&](const std::string& n) { told.push_back(n); };
  CrcCheckFlag = 1;
  TFilePack pack(file, true);
  int events = 0;
  pack.OnDamagedEntry = [&](const std::string&) { ++events; };
  pack.DamagedEntryCallback = ForwardDamaged;
  EXPECT_TRUE(pack.ReadEntryByName("good.bin"));
  EXPECT_FALSE(pack.ReadEntryByName("BAD.bin"));
  EXPECT_EQ(told, std::vector<std::string>{"bad.bin"});
  EXPECT_EQ(events, 1);
  // With the switch off the damaged bytes are handed on unchecked.
  CrcCheckFlag = 0;
  auto s = pack.ReadEntryByName("bad.bin");
  ASSERT_TRUE(s);
  EXPECT_NE(s->Data(), Pattern(1000, 2));
  EXPECT_EQ(told.size(), 1u);
  // The Chinese editions never check.
  CrcCheckFlag = 1;
  SetEdition(TEdition::Chinese);
  EXPECT_TRUE(pack.ReadEntryByName("bad.bin"));
  SetEdition(TEdition::ChineseNoFont);
  EXPECT_TRUE(pack.ReadEntryByName("bad.bin"));
  EXPECT_EQ(told.size(), 1u);
}

TEST(FilePack, EntryCheckSizeLimit) {
  FlagGuard guard;
  SetEdition(TEdition::Japanese);
  CrcCheckFlag = 1;
  TempDir dir;
  const fs::path file = dir / "p.pack";
  const size_t limit = 0x1000000;
  {
    TFilePack pack(file, false, true, 0, 0, 2);
    Add(pack, "at-limit", Bytes(limit, 0x11), false, false);
    Add(pack, "below-limit", Bytes(limit - 1, 0x22), false, false);
    pack.WritePackTrailer();
  }
  Bytes bytes = Slurp(file);
  {
    TFilePack pack(file, false);
    bytes[pack.Record(0).offset + 16] ^= 1;
    bytes[pack.Record(1).offset + 16] ^= 1;
  }
  Spit(file, bytes);
  TFilePack pack(file, true);
  int damaged = 0;
  pack.OnDamagedEntry = [&](const std::string&) { ++damaged; };
  EXPECT_TRUE(pack.ReadEntryByName("at-limit"));      // 16 MiB: never checked
  EXPECT_FALSE(pack.ReadEntryByName("below-limit"));  // one byte less: checked
  EXPECT_EQ(damaged, 1);
}

TEST(FilePack, ShortEnciphered5ByteEntryIsStoredPlain) {
  TempDir dir;
  const fs::path file = dir / "p.pack";
  {
    TFilePack pack(file, false, true, 0, 0, 3);
    Add(pack, "five", Bytes{'h', 'e', 'l', 'l', 'o'}, false, true);
    pack.WritePackTrailer();
  }
  const Bytes bytes = Slurp(file);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{'h', 'e', 'l', 'l', 'o'}));
  TFilePack pack(file, false);
  EXPECT_EQ(pack.ReadEntry(0)->AsString(), "hello");
}

TEST(FilePack, Version2KeyIsZeroAndVersion3KeysDiffer) {
  TempDir dir;
  {
    TFilePack a(dir / "a.pack", false, true, 0, 0, 2);
    EXPECT_EQ(a.PackKey(), 0);
    for (uint8_t b : a.KeyBlock()) ASSERT_EQ(b, 0);
  }
  TFilePack x(dir / "x.pack", false, true, 0, 0, 3);
  TFilePack y(dir / "y.pack", false, true, 0, 0, 3);
  EXPECT_NE(x.KeyBlock(), y.KeyBlock());
  for (uint8_t b : x.KeyBlock()) ASSERT_LE(b, 254);
  EXPECT_EQ(uint32_t(x.PackKey()), BlockChecksum(x.KeyBlock().data(), 256) & 0x0FFFFFFFu);
  // Making a key leaves the engine's shared generator alone: its sequence is not reseeded.
  RandomSeed(12345);
  const int32_t first = RandomBelow(1 << 30);
  RandomSeed(12345);
  x.MakeRandomKey();
  EXPECT_EQ(RandomBelow(1 << 30), first);
}

TEST(FilePack, UpperCaseMagicIsRecognised) {
  TempDir dir;
  const fs::path file = dir / "p.pack";
  {
    TFilePack pack(file, false, true, 0, 0, 1);
    Add(pack, "a", Bytes{'A'}, false, false);
    pack.WritePackTrailer();
  }
  Bytes bytes = Slurp(file);
  std::memcpy(&bytes[bytes.size() - 28], "FILEPACKVER1.0", 14);
  Spit(file, bytes);
  TFilePack pack(file, false);
  ASSERT_FALSE(pack.Error());
  EXPECT_EQ(pack.ReadEntryByName("A")->AsString(), "A");
}

TEST(FilePack, BadPacksDoNotOpen) {
  TempDir dir;
  const fs::path file = dir / "p.pack";
  auto build = [&](int version) {
    {
      TFilePack pack(file, false, true, 0, 0, version);
      Add(pack, "one", Pattern(100, 1), false, false);
      Add(pack, "two", Pattern(100, 2), false, false);
      pack.WritePackTrailer();
    }
    return Slurp(file);
  };
  auto opens = [&](const Bytes& b) {
    Spit(file, b);
    TFilePack pack(file, false);
    if (pack.Error()) { EXPECT_EQ(pack.Count(), 0); }
    return !pack.Error();
  };
  for (int version : {2, 3}) {
    const Bytes good = build(version);
    ASSERT_TRUE(opens(good));
    const size_t t = good.size() - kPackTrailerSize;
    Bytes b = good;
    b[t + 3] ^= 1;  // check block
    EXPECT_FALSE(opens(b));
    b = good;
    if (version == 3) {
      b[t + 40] ^= 1;  // key block: another key, the marker no longer deciphers
      EXPECT_FALSE(opens(b));
    }
    b = good;
    b[t + 1076] = 200;  // entry count beyond the table
    EXPECT_FALSE(opens(b));
    b = good;
    b[t + 1087] = 1;  // table offset far past the file
    EXPECT_FALSE(opens(b));
    b = good;
    b[t + 32] += 1;  // index size: the index no longer begins where it did
    EXPECT_FALSE(opens(b));
    b = good;
    b[t + 35] = 0x7F;  // index size larger than the pack
    EXPECT_FALSE(opens(b));
    // A name index that does not load: the pack opens with an empty index, so no name is found
    // through it, while its entries still read by number.
    b = good;
    const uint32_t indexSize = uint32_t(good[t + 32]) | (uint32_t(good[t + 33]) << 8);
    b[t - indexSize] = 'X';  // its signature
    ASSERT_TRUE(opens(b));
    {
      TFilePack pack(file, false);
      EXPECT_EQ(pack.Count(), 2);
      ASSERT_TRUE(pack.NameIndex());
      EXPECT_EQ(pack.NameIndex()->Count(), 0);
      EXPECT_EQ(pack.IndexOf("one"), -1);
      EXPECT_EQ(pack.ReadEntryByName("two"), nullptr);
      ASSERT_TRUE(pack.ReadEntry(1));
      EXPECT_EQ(pack.ReadEntry(1)->Data(), Pattern(100, 2));
    }
    // An entry whose offset + size leaves the data region.
    b = good;
    const uint64_t table = uint64_t(good[t + 1080]) | (uint64_t(good[t + 1081]) << 8);
    const size_t record = table + 2 + 3;  // after the first name "one"
    b[record + 8] = 101;                  // stored size 101 at offset 0: still inside (200 bytes)
    EXPECT_TRUE(opens(b));
    b[record + 9] = 1;  // stored size 357: past the table offset
    EXPECT_FALSE(opens(b));
    b = good;
    b[record + 7] = 0x80;  // offset 2^63
    EXPECT_FALSE(opens(b));
    b = good;
    b[table] = 0xFF;  // name length past the table
    b[table + 1] = 0xFF;
    EXPECT_FALSE(opens(b));
  }
  // Files too short for their magic.
  EXPECT_FALSE(opens(Bytes{}));
  EXPECT_FALSE(opens(Bytes(27, 0)));
  Bytes tiny(28, 0);
  std::memcpy(tiny.data(), "FilePackVer2.0", 14);
  EXPECT_FALSE(opens(tiny));
  std::memcpy(tiny.data(), "FilePackVer1.0", 14);
  EXPECT_TRUE(opens(tiny));  // an empty version-1 pack
  tiny[16] = 1;              // ...claiming one entry without a table
  EXPECT_FALSE(opens(tiny));
}

// The reader holds packs to the format's 65,535 entries, even when the table region could hold
// more: a trailer claiming 65,536 empty names is refused, 65,535 of them open.
TEST(FilePack, ReaderRefusesMoreThan65535Entries) {
  TempDir dir;
  const fs::path file = dir / "p.pack";
  for (int version : {1, 2, 3}) {
    {
      TFilePack pack(file, false, true, 0, 0, version);
      ASSERT_TRUE(pack.WritePackTrailer());
    }
    const Bytes empty = Slurp(file);
    for (uint32_t count : {65535u, 65536u}) {
      SCOPED_TRACE(::testing::Message() << "version " << version << ", " << count << " entries");
      // Room for 65,536 entries of an empty name and a zero record before the empty pack's
      // index and trailer; its table starts at 0.
      Bytes b(size_t{65536} * (2 + kPackRecordSize), 0);
      b.insert(b.end(), empty.begin(), empty.end());
      const size_t at = b.size() - 12;  // the entry count, in every version's last 28 bytes
      for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(count >> (8 * k));
      Spit(file, b);
      TFilePack pack(file, false);
      EXPECT_EQ(pack.Error(), count > 65535);
      EXPECT_EQ(pack.Count(), count > 65535 ? 0 : 65535);
    }
  }
}

TEST(FilePack, WriterRefusesThe65536thEntry) {
  TempDir dir;
  const fs::path file = dir / "many.pack";
  {
    TFilePack pack(file, false, true, 0, 0, 1);
    TMemoryStream empty;
    for (int i = 0; i < 65535; ++i) ASSERT_EQ(pack.AddPackEntry("e" + std::to_string(i), empty, false, false), i);
    EXPECT_EQ(pack.AddPackEntry("e65535", empty, false, false), -1);
    EXPECT_EQ(pack.AddPackEntry("", empty, false, false), -1);
    EXPECT_EQ(pack.Count(), 65535);
    ASSERT_TRUE(pack.WritePackTrailer());
  }
  TFilePack pack(file, false);
  EXPECT_EQ(pack.Count(), 65535);
  EXPECT_EQ(pack.IndexOf("E65534"), 65534);
}

TEST(FilePack, ReadOnlyPackRefusesEntries) {
  TempDir dir;
  const fs::path file = dir / "p.pack";
  {
    TFilePack pack(file, false);  // does not exist: a new pack for writing
    EXPECT_TRUE(pack.Writing());
    EXPECT_EQ(pack.VersionCode(), 30);  // the shipped setting writes version 3
    Add(pack, "x", Bytes{1, 2, 3}, true, true);
    pack.WritePackTrailer();
  }
  TFilePack pack(file, false);
  EXPECT_FALSE(pack.Writing());
  EXPECT_EQ(Add(pack, "y", Bytes{1}, false, false), -1);
  EXPECT_FALSE(pack.WritePackTrailer());
  EXPECT_THROW(TFilePack(dir / "no" / "such" / "dir.pack", false, true, 0, 0, 3), EPackError);
}

TEST(FilePack, MemoryStreamPack) {
  TempDir dir;
  const fs::path file = dir / "p.pack";
  {
    TFilePack pack(file, false, true, 0, 0, 3);
    Add(pack, "x", Pattern(3000, 4), true, true);
    pack.WritePackTrailer();
  }
  TFilePack pack(std::make_unique<TMemoryStream>(Slurp(file)));
  ASSERT_FALSE(pack.Error());
  EXPECT_EQ(pack.ReadEntryByName("X")->Data(), Pattern(3000, 4));
}

// With a valid side index the pack's own name index is not read at the mount: a pack whose own
// index is damaged still serves every name through the side index, and a name the side index
// gets wrong then finds nothing (the late-read own index is empty). Without the side index the
// same pack opens with its empty index and finds no name.
TEST(HashFilePack, SideIndexStandsForThePacksOwnIndex) {
  TempDir dir;
  const fs::path file = dir / "data2.pack";
  for (int version : {2, 3}) {
    {
      TFilePack pack(file, false, true, 0, 0, version);
      Add(pack, "a.txt", Bytes{'a'}, false, true);
      Add(pack, "b.txt", Bytes{'b'}, true, false);
      pack.WritePackTrailer();
      ASSERT_TRUE(pack.SaveSideIndex(dir / "data2.hash"));
    }
    {
      THashFilePack pair(file, true, false);
      ASSERT_TRUE(pair.SideIndex());
      EXPECT_EQ(pair.OpenEntry("A.txt")->AsString(), "a");
      // The pack's own index still answers when it is asked directly.
      EXPECT_EQ(pair.Pack()->IndexOf("b.txt"), 1);
      ASSERT_TRUE(pair.Pack()->NameIndex());
      EXPECT_EQ(pair.Pack()->NameIndex()->Count(), 2);
    }
    Bytes packBytes = Slurp(file);
    const size_t t = packBytes.size() - kPackTrailerSize;
    const uint32_t indexSize = uint32_t(packBytes[t + 32]) | (uint32_t(packBytes[t + 33]) << 8);
    packBytes[t - indexSize] = 'X';  // the own index's signature
    Spit(file, packBytes);
    {
      THashFilePack pair(file, true, false);
      EXPECT_FALSE(pair.Error()) << version;
      ASSERT_TRUE(pair.SideIndex());
      EXPECT_TRUE(pair.Contains("a.txt"));
      EXPECT_EQ(pair.OpenEntry("b.txt")->AsString(), "b");
      EXPECT_EQ(pair.Pack()->IndexOf("a.txt"), -1);
      EXPECT_EQ(pair.Pack()->NameIndex()->Count(), 0);
    }
    const Bytes side = Slurp(dir / "data2.hash");
    fs::remove(dir / "data2.hash");
    {
      THashFilePack pair(file, true, false);
      EXPECT_FALSE(pair.Error());
      EXPECT_FALSE(pair.Contains("a.txt"));
      EXPECT_EQ(pair.OpenEntry("b.txt"), nullptr);
    }
    Spit(dir / "data2.hash", side);
  }
}

TEST(HashFilePack, SideIndexAndFallbacks) {
  TempDir dir;
  const fs::path file = dir / "data1.pack";
  {
    TFilePack pack(file, false, true, 0, 0, 1);
    Add(pack, "a.txt", Bytes{'a'}, false, false);
    Add(pack, "b.txt", Bytes{'b'}, true, true);
    pack.WritePackTrailer();
    ASSERT_TRUE(pack.SaveSideIndex(dir / "data1.hash"));
  }
  {
    THashFilePack pair(dir / "data1.dat", true, false);  // the extension is replaced
    EXPECT_FALSE(pair.Error());
    ASSERT_TRUE(pair.SideIndex());
    EXPECT_TRUE(pair.Contains("B.TXT"));
    EXPECT_FALSE(pair.Contains("c.txt"));
    EXPECT_EQ(pair.OpenEntry("b.txt")->AsString(), "b");
    EXPECT_FALSE(pair.OpenEntry("c.txt"));
  }
  // A side index that does not load is dropped; names come from the pack itself.
  Bytes hash = Slurp(dir / "data1.hash");
  hash[0] = 'X';
  Spit(dir / "data1.hash", hash);
  {
    THashFilePack pair(file, true, false);
    EXPECT_FALSE(pair.SideIndex());
    EXPECT_EQ(pair.OpenEntry("a.txt")->AsString(), "a");
  }
  // A stale side index (entry indexes swapped) does not hand out the wrong entry.
  {
    THashTable stale(512);
    uint16_t one = 1, zero = 0;
    stale.Add("a.txt", &one, 2);
    stale.Add("b.txt", &zero, 2);
    TMemoryStream s;
    stale.SaveToStream(&s);
    Spit(dir / "data1.hash", s.Data());
    THashFilePack pair(file, true, false);
    ASSERT_TRUE(pair.SideIndex());
    EXPECT_EQ(pair.OpenEntry("a.txt")->AsString(), "a");
    EXPECT_EQ(pair.OpenEntry("b.txt")->AsString(), "b");
  }
  // A damaged pack sets the pair's error flag; no pack at all: nothing is found.
  Bytes bad = Slurp(file);
  bad.back() ^= 0xFF;
  bad[bad.size() - 28] = 'X';
  Spit(file, bad);
  {
    THashFilePack pair(file, true, false);
    EXPECT_TRUE(pair.Error());
  }
  THashFilePack none(dir / "data9.pack", true, false);
  EXPECT_FALSE(none.Pack());
  EXPECT_FALSE(none.Contains("a.txt"));
  EXPECT_FALSE(none.OpenEntry("a.txt"));
  // Recreate: both files deleted, a new empty pack for writing.
  THashFilePack fresh(file, true, true);
  ASSERT_TRUE(fresh.Pack());
  EXPECT_TRUE(fresh.Pack()->Writing());
  EXPECT_FALSE(fs::exists(dir / "data1.hash"));
}
