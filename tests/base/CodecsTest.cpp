#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>

#include "base/Codecs.h"
#include "base/CpuDispatch.h"

using namespace zel;

namespace {

Bytes RoundTrip(const Bytes& in) {
  Bytes packed, out;
  BpeEncode(in.data(), in.size(), packed);
  EXPECT_TRUE(BpeDecode(packed.data(), packed.size(), out)) << "size " << in.size();
  return out;
}

Bytes Random(size_t n, uint32_t seed, int range = 256) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(g() % range);
  return b;
}

void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// Memory streams leave new bytes unset only when asked to: growing by SetSize or by writing past
// the end after a seek never shows old or stray bytes.
TEST(MemoryStream, GrowingZeroesUnlessToldItIsOverwritten) {
  TMemoryStream s;
  const Bytes ones(4096, 0xFF);
  s.Write(ones.data(), ones.size());
  s.SetSize(0);
  s.SetSize(4096);
  EXPECT_EQ(s.Data(), Bytes(4096, 0));
  s.SetSize(10);
  s.Seek(10);
  s.WriteU8(7);
  EXPECT_EQ(s.Size(), 11u);
  EXPECT_EQ(s.Data(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
  uint8_t* p = s.SetSizeForOverwrite(3);
  p[0] = 1, p[1] = 2, p[2] = 3;
  EXPECT_EQ(s.TakeData(), (Bytes{1, 2, 3}));
  EXPECT_EQ(s.Size(), 0u);
}

TEST(StreamString, EmptyAndRoundTrip) {
  TMemoryStream s;
  EXPECT_TRUE(WriteStreamString(&s, ""));
  EXPECT_EQ(s.Data(), (Bytes{0, 0}));
  EXPECT_TRUE(WriteStreamString(&s, "abc"));
  s.Seek(0);
  bool ok = false;
  EXPECT_EQ(ReadStreamString(&s, &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadStreamString(&s, &ok), "abc");
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadStreamString(&s, &ok), "");
  EXPECT_FALSE(ok);  // at the end
  EXPECT_FALSE(WriteStreamString(nullptr, "x"));
  EXPECT_EQ(ReadStreamString(nullptr), "");
}

TEST(StreamString, LongTextRefusedNotWrapped) {
  TMemoryStream s;
  EXPECT_TRUE(WriteStreamString(&s, std::string(65535, 'a')));
  EXPECT_EQ(s.Size(), 65537u);
  EXPECT_FALSE(WriteStreamString(&s, std::string(65536, 'a')));
  EXPECT_EQ(s.Size(), 65537u);  // nothing written
}

TEST(StreamString, ReadStopsAtStreamEnd) {
  TMemoryStream s(Bytes{10, 0, 'a', 'b', 'c'});
  bool ok = true;
  EXPECT_EQ(ReadStreamString(&s, &ok), "abc");
  EXPECT_FALSE(ok);
  EXPECT_EQ(s.Position(), 5u);
}

TEST(BytePair, EmptyStreamLayout) {
  Bytes packed;
  BpeEncode(nullptr, 0, packed);
  // Header, then one block: literal runs 127 + 127 + 2 and a zero u16 length.
  const Bytes expected = {0x31, 0x50, 0x43, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 254, 254, 129, 0, 0};
  EXPECT_EQ(packed, expected);
  Bytes out{1, 2, 3};
  EXPECT_TRUE(BpeDecode(packed.data(), packed.size(), out));
  EXPECT_TRUE(out.empty());
}

TEST(BytePair, RoundTripTable) {
  std::vector<std::pair<const char*, Bytes>> cases;
  cases.push_back({"one byte", Bytes{0x42}});
  for (size_t n : {8191u, 8192u, 8193u, 16384u, 16385u})
    cases.push_back({"block boundary", Bytes(n, 'x')});
  Bytes distinct;
  for (int i = 0; i < 3000; ++i) distinct.push_back(uint8_t((i * 7) % 256));  // all 256 values
  cases.push_back({"256 distinct values", distinct});
  cases.push_back({"210 distinct values", Random(50000, 1, 210)});
  cases.push_back({"long run", Bytes(1 << 20, 0)});
  cases.push_back({"random", Random(100000, 2)});
  cases.push_back({"low entropy", Random(100000, 3, 4)});
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "The quick brown fox jumps over the lazy dog " + std::to_string(i) + "\r\n";
  cases.push_back({"text", Bytes(text.begin(), text.end())});
  for (const auto& [label, input] : cases) {
    EXPECT_EQ(RoundTrip(input), input) << label;
  }
  // Compression actually happens on redundant input.
  Bytes packed;
  BpeEncode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), packed);
  EXPECT_LT(packed.size(), text.size() / 2);
}

// The encoder's output is fixed: saves and system data files written before read the same,
// and a faster encoder writes exactly these bytes.
TEST(BytePair, EncodedBytesAreUnchanged) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "The quick brown fox jumps over the lazy dog " + std::to_string(i) + "\r\n";
  struct TCase {
    const char* what;
    Bytes input;
    size_t size;
    uint64_t fnv;  // FNV-1a of the blocks after the 12-byte header
  };
  const TCase cases[] = {
      {"text", Bytes(text.begin(), text.end()), 5694, 0xb74cc8d1352c5020ull},
      {"low entropy", Random(100000, 3, 4), 46158, 0x4442801b926f6ae0ull},
      {"210 distinct values", Random(50000, 1, 210), 50405, 0xe0e30ce28e4a8f10ull},
      {"random", Random(30000, 4), 30390, 0x889e15dbb4472181ull},
  };
  for (const TCase& c : cases) {
    Bytes packed;
    BpeEncode(c.input.data(), c.input.size(), packed);
    ASSERT_GE(packed.size(), 12u) << c.what;
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 12; i < packed.size(); ++i) h = (h ^ packed[i]) * 1099511628211ull;
    EXPECT_EQ(packed.size() - 12, c.size) << c.what;
    EXPECT_EQ(h, c.fnv) << c.what;
  }
}

TEST(BytePair, ConvertConsumesInput) {
  auto in = std::make_unique<TMemoryStream>(Bytes(1000, 'q'));
  in->Seek(500);
  auto packed = BpeConvert(in, false);
  ASSERT_TRUE(packed);
  EXPECT_FALSE(in);
  EXPECT_EQ(packed->Position(), 0u);
  auto plain = BpeConvert(packed, true);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Data(), Bytes(1000, 'q'));
}

TEST(BytePair, OldFormHandBuilt) {
  // Older form: u32 size, then blocks with u32 lengths. Pair table: codes 0..64 literal (one run
  // of 65), code 65 ('A') = pair ('x','y'), codes 66..255 literal (127 + 63).
  Bytes in;
  PutU32(in, 5);
  in.push_back(127 + 65);
  in.push_back(0);  // one entry
  in.push_back('x');
  in.push_back('y');
  in.push_back(127 + 127);
  in.push_back(127 + 63);
  PutU32(in, 3);
  in.push_back('A');
  in.push_back('z');
  in.push_back('A');
  Bytes out;
  ASSERT_TRUE(BpeDecode(in.data(), in.size(), out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "xyzxy");
}

TEST(BytePair, NestedPairsHandBuilt) {
  // New form with u16 lengths: code 1 = (2, 3), code 2 = ('a','b'), code 3 = ('c', 2).
  Bytes in;
  PutU32(in, kBpeMagic);
  PutU32(in, 1);
  PutU32(in, 6);
  in.push_back(128);  // code 0 literal
  in.push_back(2);    // three entries: codes 1, 2, 3
  in.insert(in.end(), {2, 3, 'a', 'b', 'c', 2});
  in.push_back(127 + 127);
  in.push_back(127 + 125);
  in.push_back(2);
  in.push_back(0);
  in.push_back(1);
  in.push_back('!');
  Bytes out;
  ASSERT_TRUE(BpeDecode(in.data(), in.size(), out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcab!");
  // Fewer bytes than declared is refused.
  in[8] = 7;
  EXPECT_FALSE(BpeDecode(in.data(), in.size(), out));
}

TEST(BytePair, CorruptInputsGiveNothing) {
  Bytes good;
  const Bytes plain = Random(20000, 9, 16);
  BpeEncode(plain.data(), plain.size(), good);
  Bytes out;
  // Truncations at every length up to the first few hundred bytes, and near the end.
  for (size_t n = 0; n < good.size(); n += (n < 400 ? 1 : 97)) {
    EXPECT_FALSE(BpeDecode(good.data(), n, out)) << n;
    EXPECT_TRUE(out.empty());
  }
  // Declared size too small and too large.
  Bytes small = good;
  small[8] = 10;
  small[9] = small[10] = small[11] = 0;
  EXPECT_FALSE(BpeDecode(small.data(), small.size(), out));
  Bytes large = good;
  large[10] = 0x30;
  EXPECT_FALSE(BpeDecode(large.data(), large.size(), out));
  // Above 64 MiB: refused at once.
  Bytes huge = good;
  huge[8] = 1;
  huge[9] = 0;
  huge[10] = 0;
  huge[11] = 0x04;  // 0x04000001
  EXPECT_FALSE(BpeDecode(huge.data(), huge.size(), out));
  // A literal run that runs past code 255.
  Bytes overrun;
  PutU32(overrun, kBpeMagic);
  PutU32(overrun, 1);
  PutU32(overrun, 0);
  overrun.insert(overrun.end(), {254, 254, 254, 0, 0});
  EXPECT_FALSE(BpeDecode(overrun.data(), overrun.size(), out));
}

TEST(BytePair, CyclicCodesTerminate) {
  auto decodeWith = [](std::vector<std::pair<int, std::pair<int, int>>> pairs, uint32_t declared) {
    uint8_t left[256], right[256];
    for (int c = 0; c < 256; ++c) left[c] = uint8_t(c), right[c] = 0;
    for (auto& [code, lr] : pairs) left[code] = uint8_t(lr.first), right[code] = uint8_t(lr.second);
    Bytes in;
    PutU32(in, kBpeMagic);
    PutU32(in, 1);
    PutU32(in, declared);
    // Every code as one entry in runs of 128 (two runs).
    for (int run = 0; run < 2; ++run) {
      in.push_back(127);
      for (int c = run * 128; c < run * 128 + 128; ++c) {
        in.push_back(left[c]);
        if (left[c] != c) in.push_back(right[c]);
      }
    }
    in.push_back(1);
    in.push_back(0);
    in.push_back(uint8_t(pairs.front().first));
    Bytes out;
    auto t0 = std::chrono::steady_clock::now();
    const bool ok = BpeDecode(in.data(), in.size(), out);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    return ok;
  };
  // Mutual reference on the left: 200 -> (201, x), 201 -> (200, x): the stack grows forever.
  EXPECT_FALSE(decodeWith({{200, {201, 'x'}}, {201, {200, 'x'}}}, 1000));
  // Self reference on the right: 200 -> ('a', 200): output forever.
  EXPECT_FALSE(decodeWith({{200, {'a', 200}}}, 1 << 20));
  // Deep but finite chain: 255 -> (254, 'a'), 254 -> (253, 'a'), ... 129 -> ('b', 'a').
  std::vector<std::pair<int, std::pair<int, int>>> chain;
  for (int c = 255; c > 129; --c) chain.push_back({c, {c - 1, 'a'}});
  chain.push_back({129, {'b', 'a'}});
  EXPECT_TRUE(decodeWith(chain, 128));
}

TEST(NameScrambler, SelfInverseAndLowKeyBits) {
  const std::string text = "system\\config.txt";
  const std::string once = ScrambleString(text, false, 0x1234);
  EXPECT_NE(once, text);
  EXPECT_EQ(ScrambleString(once, true, 0x1234), text);
  EXPECT_EQ(ScrambleString(once, false, 0x1234), text);
  EXPECT_EQ(ScrambleString(text, false, 0x34), once);
  EXPECT_EQ(ScrambleString(text, false, 0x7FFFFF34), once);
  EXPECT_NE(ScrambleString(text, false, 0x35), once);
  EXPECT_EQ(ScrambleString("", false, 1), "");
}

TEST(BlockScrambler, TailsAndDirections) {
  Bytes seven{1, 2, 3, 4, 5, 6, 7};
  Bytes b = seven;
  ScrambleBlocks(b.data(), b.size(), false, 99);
  EXPECT_EQ(b, seven);
  Bytes nine{1, 2, 3, 4, 5, 6, 7, 8, 9};
  b = nine;
  ScrambleBlocks(b.data(), b.size(), false, 99);
  EXPECT_NE(Bytes(b.begin(), b.begin() + 8), Bytes(nine.begin(), nine.begin() + 8));
  EXPECT_EQ(b[8], 9);
  const Bytes data = Random(1003, 5);
  b = data;
  ScrambleBlocks(b.data(), b.size(), false, 0xABCDEF);
  EXPECT_NE(b, data);
  Bytes wrongLength = b;
  ScrambleBlocks(b.data(), b.size(), true, 0xABCDEF);
  EXPECT_EQ(b, data);
  ScrambleBlocks(wrongLength.data(), 1000, true, 0xABCDEF);  // another length gives another seed
  EXPECT_NE(Bytes(wrongLength.begin(), wrongLength.begin() + 1000), Bytes(data.begin(), data.begin() + 1000));
  // Chaining: changing one block changes every block after it.
  Bytes x(64, 0), y(64, 0);
  y[0] = 1;
  ScrambleBlocks(x.data(), 64, false, 7);
  ScrambleBlocks(y.data(), 64, false, 7);
  for (int blk = 1; blk < 8; ++blk)
    EXPECT_NE(Bytes(x.begin() + 8 * blk, x.begin() + 8 * blk + 8), Bytes(y.begin() + 8 * blk, y.begin() + 8 * blk + 8));
}

TEST(BlockChecksum, ReferenceValues) {
  // One block of zeros: each lane 0 ^ 0x0307 -> acc = 0x0307 x4 -> low ^ high = 0.
  Bytes zeros(8, 0);
  EXPECT_EQ(BlockChecksum(zeros.data(), 8), 0u);
  // Hand computation for lanes 1, 2, 3, 4.
  Bytes b{1, 0, 2, 0, 3, 0, 4, 0};
  const uint32_t lo = (0x0307u ^ 1) | ((0x0307u ^ 2) << 16);
  const uint32_t hi = (0x0307u ^ 3) | ((0x0307u ^ 4) << 16);
  EXPECT_EQ(BlockChecksum(b.data(), 8), lo ^ hi);
  // Tail ignored.
  Bytes withTail = b;
  withTail.push_back(0x55);
  EXPECT_EQ(BlockChecksum(withTail.data(), withTail.size()), BlockChecksum(b.data(), 8));
  // 16-bit lanes wrap without carry.
  Bytes big(8 * 40000, 0xFF);
  uint16_t acc[4] = {0, 0, 0, 0}, ctr = 0;
  for (int k = 0; k < 40000; ++k) {
    ctr = uint16_t(ctr + 0x0307);
    for (auto& a : acc) a = uint16_t(a + (0xFFFF ^ ctr));
  }
  const uint32_t expect = (uint32_t(acc[0]) | (uint32_t(acc[1]) << 16)) ^ (uint32_t(acc[2]) | (uint32_t(acc[3]) << 16));
  EXPECT_EQ(BlockChecksum(big.data(), big.size()), expect);
}

TEST(BlockChecksum, ShortBuffersReadNothingOutside) {
  // Exactly-sized heap buffers so that ASan would catch a read past them.
  for (size_t n = 0; n < 8; ++n) {
    auto p = std::make_unique<uint8_t[]>(n ? n : 1);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(i + 1);
    const uint32_t v = BlockChecksum(p.get(), n);
    if (n == 0) { EXPECT_EQ(v, 0u); }
    // Padded with zeros: equal to the checksum of the zero-padded 8-byte block.
    uint8_t padded[8] = {};
    std::memcpy(padded, p.get(), n);
    EXPECT_EQ(v, BlockChecksum(padded, 8)) << n;
  }
  Bytes a{1, 2, 3}, b{1, 2, 4};
  EXPECT_NE(BlockChecksum(a.data(), 3), BlockChecksum(b.data(), 3));
}

// Every processor level the machine has gives the scalar checksum, for lengths around each
// vector width (2, 4 and 8 blocks), ragged tails and unaligned starts, and a long buffer whose
// counters wrap many times.
TEST(BlockChecksum, EveryLevelMatchesTheScalarForm) {
  std::mt19937 rng(3);
  Bytes data(300000);
  for (auto& b : data) b = uint8_t(rng());
  std::vector<size_t> lengths;
  for (size_t n = 0; n < 200; ++n) lengths.push_back(n);
  for (size_t n : {1023u, 1024u, 1031u, 65536u, 299990u}) lengths.push_back(n);
  for (TIsa isa : kAllIsas) {
    if (!MachineHas(isa)) continue;
    for (size_t n : lengths)
      for (size_t off : {0u, 1u, 3u, 7u}) {
        const uint8_t* p = data.data() + off;
        // The reference written out lane by lane.
        uint16_t acc[4] = {0, 0, 0, 0}, ctr = 0;
        for (size_t k = 0; k < n / 8; ++k) {
          ctr = uint16_t(ctr + 0x0307);
          for (int l = 0; l < 4; ++l) acc[l] = uint16_t(acc[l] + ((p[8 * k + 2 * l] | p[8 * k + 2 * l + 1] << 8) ^ ctr));
        }
        const uint32_t want = n < 8 ? BlockChecksumAtLevel(TIsa::Scalar, p, n)
                                    : (uint32_t(acc[0]) | (uint32_t(acc[1]) << 16)) ^
                                          (uint32_t(acc[2]) | (uint32_t(acc[3]) << 16));
        ASSERT_EQ(BlockChecksumAtLevel(isa, p, n), want) << IsaName(isa) << " length " << n << " offset " << off;
      }
  }
  EXPECT_EQ(BlockChecksum(data.data(), data.size()), BlockChecksumAtLevel(TIsa::Scalar, data.data(), data.size()));
  // Taken in parts of any whole-block sizes, the lanes add up to the same checksum.
  for (size_t piece : {8u, 24u, 4096u, 65528u}) {
    uint64_t lanes = 0;
    for (size_t done = 0; done < data.size(); done += piece) {
      const size_t n = std::min(piece, data.size() - done);
      lanes = AddChecksumLanes(lanes, BlockChecksumPart(data.data() + done, n / 8, done / 8));
    }
    EXPECT_EQ(FoldChecksumLanes(lanes), BlockChecksum(data.data(), data.size())) << piece;
  }
}

TEST(Crc16AndHex, Values) {
  EXPECT_EQ(Crc16Hex(nullptr, 0), "0000");
  EXPECT_EQ(Crc16Hex("\x01", 1).size(), 4u);
  // One bit at the lowest position of one byte: R = 1 after the first bit, then shifted 7 times
  // -> 0x80; reversed: 0x0100.
  EXPECT_EQ(Crc16("\x01", 1), 0x0100);
  EXPECT_EQ(Crc16Hex("\x01", 1), "0100");
  EXPECT_EQ(HexCode("\x1F", false), "F1");
  EXPECT_EQ(HexCode("F1", true), "\x1F");
  EXPECT_EQ(HexCode("G1", true), "\x10");
  EXPECT_EQ(HexCode("f1a", true), "\x1F");  // odd last character ignored
  const std::string all = [] { std::string s; for (int i = 0; i < 256; ++i) s.push_back(char(i)); return s; }();
  EXPECT_EQ(HexCode(HexCode(all, false), true), all);
}

TEST(CheckedBlock, RoundTripAndDamage) {
  TMemoryStream payload(Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  payload.Seek(5);
  TMemoryStream target;
  target.WriteU8(0xEE);  // a block need not start at 0
  ASSERT_TRUE(WriteCheckedBlock(&payload, &target));
  EXPECT_EQ(target.Size(), 1u + 12 + 11);
  target.Seek(1);
  auto back = ReadCheckedBlock(&target);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->AsString(), "hello world");
  EXPECT_EQ(back->Position(), 0u);

  Bytes damaged = target.Data();
  damaged[1 + 12 + 2] ^= 1;
  TMemoryStream d(damaged);
  d.Seek(1);
  EXPECT_FALSE(ReadCheckedBlock(&d));
  // Length past the stream's end.
  Bytes cut = target.Data();
  cut.resize(cut.size() - 1);
  TMemoryStream c(cut);
  c.Seek(1);
  EXPECT_FALSE(ReadCheckedBlock(&c));
  // Wrong magic, no stream.
  TMemoryStream w(Bytes(20, 0));
  EXPECT_FALSE(ReadCheckedBlock(&w));
  EXPECT_FALSE(ReadCheckedBlock(nullptr));
  EXPECT_FALSE(WriteCheckedBlock(nullptr, &target));
}

TEST(ColourHelpers, Channels) {
  EXPECT_EQ(ArgbToPaletteRgb(0xFF112233u), 0x02332211u);
  EXPECT_EQ(BlendArgb(0xFF000000u, 0x00FFFFFFu, 255), 0x00FFFFFFu);
  EXPECT_EQ(BlendArgb(0xFF000000u, 0x00FFFFFFu, 0), 0xFF000000u);
  EXPECT_EQ(BlendArgb(0x00000000u, 0xFFFFFFFFu, 128), 0x80808080u);
  EXPECT_EQ(MultiplyArgb(0xFF80FF00u, 0x80FF8080u), 0x80808000u);
  EXPECT_EQ(AddArgbSaturated(0x80F00010u, 0x90200020u), 0xFFFF0030u);
}
