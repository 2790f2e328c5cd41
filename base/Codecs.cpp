/*
 * Implements the module's codecs: length-prefixed stream strings, a byte-pair compressor and its
 * decoder, two XOR scramblers, a four-lane 16-bit checksum, a CRC, hex helpers and checked blocks.
 * The encoder fills blocks of up to 8192 bytes and, in each, replaces the most frequent adjacent
 * byte pair with an unused byte value until no pair occurs three times. The decoder rebuilds each
 * block's pair table and expands codes with an explicit stack. The checksum picks its
 * processor-level form once and caches it. Multi-byte values are stored little-endian byte by
 * byte, whatever the host order.
 */
#include "base/Codecs.h"

#include "base/CpuDispatch.h"

#include <algorithm>
#include <cstring>

#include "base/Constants.h"

namespace zel {

namespace {
// Little-endian whatever the host: bytes 01 02 03 04 give 0x04030201.
inline uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline uint64_t LoadU64(const uint8_t* p) { return uint64_t(LoadU32(p)) | (uint64_t(LoadU32(p + 4)) << 32); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// Stream strings

bool WriteStreamString(TStream* stream, std::string_view text) {
  // The length goes out as a u16, so a longer text is refused before anything is written.
  if (!stream || text.size() > 0xFFFF) return false;
  stream->WriteU16(static_cast<uint16_t>(text.size()));
  if (!text.empty()) stream->Write(text.data(), text.size());
  return true;
}

std::string ReadStreamString(TStream* stream, bool* complete) {
  if (complete) *complete = false;
  if (!stream) return std::string();
  uint16_t length = 0;
  if (!stream->ReadU16(length)) return std::string();
  // The count is clamped to what the stream still holds, so a corrupt length never reads past the
  // end; complete then reports the shortfall.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(length, stream->Remaining()));
  std::string text(n, '\0');
  if (n) stream->Read(text.data(), n);
  if (complete) *complete = (n == length);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Byte-pair encoding (an 8192-byte block, an 8192-slot hash and u16 lengths)

namespace {

constexpr int kBlockSize = 8192;
constexpr int kHashSize = 8192;
// At most 200 distinct byte values go into a block, which leaves at least 56 values free to stand
// for pairs.
constexpr int kMaxChars = 200;
// A pair must occur at least this often to be replaced.
constexpr int kThreshold = 3;
constexpr size_t kStackCap = 512;  // a valid stream nests at most 256 deep

// State for one block: buffer shrinks as pairs are replaced, leftcode/rightcode map each value to
// itself (leftcode[c] == c, a literal) or to the pair it stands for, and left/right/count form an
// open-addressed table of adjacent pairs with counts capped at 255.
struct BpeEncoder {
  uint8_t buffer[kBlockSize];
  uint8_t leftcode[256], rightcode[256];
  uint8_t left[kHashSize], right[kHashSize], count[kHashSize];
  // How many slots hold each count: the highest count is found without a pass over the slots.
  int32_t slots[256];
  int size = 0;

  // The slot of a pair (claimed for it); -1 only when every slot holds another counted pair.
  int Lookup(uint8_t a, uint8_t b) {
    // Pair (1, 2) starts at slot 1 ^ 64 = 65, probing linearly and wrapping at 8192; a slot with
    // count 0 is free and taken for the asked pair, so a tracked pair's count must stay at least
    // 1.
    int index = (a ^ (b << 5)) & (kHashSize - 1);
    for (int probe = 0; probe < kHashSize; ++probe) {
      if ((left[index] == a && right[index] == b) || count[index] == 0) {
        left[index] = a;
        right[index] = b;
        return index;
      }
      index = (index + 1) & (kHashSize - 1);
    }
    return -1;
  }
  void Increment(int index) {
    // Counts saturate at 255, and slots moves the slot from one count's tally to the next; index
    // -1 is ignored.
    if (index >= 0 && count[index] < 255) {
      --slots[count[index]];
      ++slots[++count[index]];
    }
  }
  void Decrement(int index) {
    // Never lowers a count below 1, so a claimed slot is not freed during a block and probe chains
    // stay intact.
    if (index >= 0 && count[index] > 1) {
      --slots[count[index]];
      ++slots[--count[index]];
    }
  }

  // Resets the table and reads from pos until the block holds 8192 bytes or 200 distinct values or
  // the input ends; pos is left at the first unread byte for the next block.
  void ReadBlock(const uint8_t* in, size_t n, size_t& pos) {
    std::memset(count, 0, sizeof count);
    std::memset(slots, 0, sizeof slots);
    slots[0] = kHashSize;
    std::memset(left, 0, sizeof left);
    std::memset(right, 0, sizeof right);
    for (int c = 0; c < 256; ++c) {
      leftcode[c] = uint8_t(c);
      rightcode[c] = 0;
    }
    size = 0;
    int used = 0;
    while (size < kBlockSize && used < kMaxChars && pos < n) {
      const uint8_t c = in[pos++];
      if (size > 0) Increment(Lookup(buffer[size - 1], c));
      buffer[size++] = c;
      // While reading, rightcode doubles as a seen flag; values left at 0 are the ones Compress
      // may use as pair codes.
      if (!rightcode[c]) {
        rightcode[c] = 1;
        ++used;
      }
    }
  }

  // Each round takes the highest unused value and the most frequent pair, and rewrites every
  // non-overlapping left-to-right occurrence as that value, adjusting the neighbouring pairs'
  // counts as it goes.
  void Compress() {
    int code = 256;
    for (;;) {
      for (--code; code >= 0; --code)
        if (code == leftcode[code] && !rightcode[code]) break;
      if (code < 0) break;
      // The most frequent pair: the first slot of the highest count, as a scan would find it.
      int best = 255;
      while (best > 0 && slots[best] == 0) --best;
      if (best < kThreshold) break;
      // memchr works because count is a byte array and best is at most 255.
      const int first = static_cast<int>(
          static_cast<const uint8_t*>(std::memchr(count, best, kHashSize)) - count);
      const uint8_t leftch = left[first], rightch = right[first];
      // The last index at which a pair can start.
      const int oldsize = size - 1;
      int w = 0, r = 0;
      while (r < oldsize) {
        // The next place of the pair (its first byte found by memchr); the bytes before it move
        // down at once.
        int at = r;
        for (;;) {
          const void* p = std::memchr(buffer + at, leftch, static_cast<size_t>(oldsize - at));
          at = p ? static_cast<int>(static_cast<const uint8_t*>(p) - buffer) : oldsize;
          // A left byte not followed by the right byte is skipped and the search resumes one byte
          // further.
          if (at == oldsize || buffer[at + 1] == rightch) break;
          ++at;
        }
        if (at > r) {
          std::memmove(buffer + w, buffer + r, static_cast<size_t>(at - r));
          w += at - r;
          r = at;
        }
        if (r == oldsize) break;
        // In x a b y with (a, b) becoming z, the counts of (x, a) and (b, y) fall and those of (x,
        // z) and (z, y) rise; buffer[w - 1] is the already rewritten neighbour, so a preceding z
        // is counted as z.
        if (r > 0) {
          Decrement(Lookup(buffer[w - 1], leftch));
          Increment(Lookup(buffer[w - 1], uint8_t(code)));
        }
        if (r < oldsize - 1) {
          Decrement(Lookup(rightch, buffer[r + 2]));
          Increment(Lookup(uint8_t(code), buffer[r + 2]));
        }
        buffer[w++] = uint8_t(code);
        r += 2;
        --size;
      }
      if (r == oldsize) buffer[w] = buffer[r];  // the last byte was not part of a pair
      // The value no longer satisfies leftcode[code] == code, so later rounds skip it and
      // WriteBlock writes it as a pair.
      leftcode[code] = leftch;
      rightcode[code] = rightch;
      // The replaced pair no longer occurs, but its count becomes 1, not 0: below kThreshold, yet
      // its slot stays claimed so lookups for other pairs still probe past it.
      const int index = Lookup(leftch, rightch);
      if (index >= 0) {
        --slots[count[index]];
        ++slots[count[index] = 1];
      }
    }
  }

  // Writes the pair table as runs over all 256 values, then the u16 block length and the bytes. A
  // byte above 127 skips that count minus 127 literal values; a byte n of 127 or less is followed
  // by n + 1 entries, each a left byte plus, for a pair, its right byte.
  void WriteBlock(Bytes& out) {
    int c = 0;
    while (c < 256) {
      if (c == leftcode[c]) {
        int len = 1;
        ++c;
        while (len < 127 && c < 256 && c == leftcode[c]) {
          ++len;
          ++c;
        }
        out.push_back(uint8_t(len + 127));
      } else {
        int len = 0;
        ++c;
        // The second condition pulls a lone literal into an explicit run when the value after it
        // is a pair: one byte there instead of a skip byte and a new count byte.
        while ((len < 127 && c < 256 && c != leftcode[c]) ||
               (len < 125 && c < 254 && c + 1 != leftcode[c + 1])) {
          ++len;
          ++c;
        }
        out.push_back(uint8_t(len));
        // Rewinds to the run's first value to write its entries.
        c -= len + 1;
        for (int i = 0; i <= len; ++i, ++c) {
          out.push_back(leftcode[c]);
          if (c != leftcode[c]) out.push_back(rightcode[c]);
        }
      }
    }
    // Two bytes, low first; the header's flag 1 tells the decoder this length is a u16.
    out.push_back(uint8_t(size & 0xFF));
    out.push_back(uint8_t(size >> 8));
    out.insert(out.end(), buffer, buffer + size);
  }
};

}  // namespace

// Writes a 12-byte header (magic, flags 1, input size), then one block per ReadBlock; the do-while
// writes a block even for empty input.
void BpeEncode(const uint8_t* data, size_t size, Bytes& out) {
  out.clear();
  out.reserve(12 + size + size / 16 + 64);
  uint8_t header[12];
  StoreU32(header, kBpeMagic);
  StoreU32(header + 4, 1);
  StoreU32(header + 8, static_cast<uint32_t>(size));
  out.insert(out.end(), header, header + 12);
  // Heap-allocated because the encoder's arrays take about 34 KB.
  auto encoder = std::make_unique<BpeEncoder>();
  size_t pos = 0;
  do {
    encoder->ReadBlock(data, size, pos);
    encoder->Compress();
    encoder->WriteBlock(out);
  } while (pos < size);
}

namespace {

// Parses the header, then for each block rebuilds the pair table and expands each packed byte
// depth-first; every length and index is checked against n before use, and out is set only once
// the total equals the declared size.
template <class Buffer>
bool BpeDecodeInto(const uint8_t* in, size_t n, Buffer& out) {
  out.clear();
  if (n < 4) return false;
  size_t pos;
  uint32_t flags, declared;
  // Without the magic the stream is the older form: a bare u32 size, flags 0 and u32 block
  // lengths.
  if (LoadU32(in) == kBpeMagic) {
    if (n < 12) return false;
    flags = LoadU32(in + 4);
    declared = LoadU32(in + 8);
    pos = 12;
  } else {
    flags = 0;
    declared = LoadU32(in);
    pos = 4;
  }
  if (declared > kBpeMaxOutput) return false;
  // Reserved, not filled: pages are touched only as output is really produced, so a corrupt
  // stream that declares a large size and fails early costs little.
  Buffer result;
  result.reserve(declared);
  uint8_t left[256], right[256];
  uint8_t stack[kStackCap];
  while (pos < n) {
    // Each block starts from an identity table, so pairs never carry over between blocks.
    for (int c = 0; c < 256; ++c) {
      left[c] = uint8_t(c);
      right[c] = 0;
    }
    int c = 0;
    while (c < 256) {
      if (pos >= n) return false;
      int cnt = in[pos++];
      if (cnt > 127) {
        // At c = 0 a byte 130 marks values 0 to 2 as literals and moves c to 3.
        c += cnt - 127;
        if (c > 256) return false;
        continue;
      }
      if (c + cnt + 1 > 256) return false;
      for (int i = 0; i <= cnt; ++i, ++c) {
        if (pos >= n) return false;
        left[c] = in[pos++];
        if (left[c] != c) {
          if (pos >= n) return false;
          right[c] = in[pos++];
        }
      }
    }
    size_t blockLength;
    if (flags & 1) {
      if (n - pos < 2) return false;
      blockLength = size_t(in[pos]) | (size_t(in[pos + 1]) << 8);
      pos += 2;
    } else {
      if (n - pos < 4) return false;
      blockLength = LoadU32(in + pos);
      pos += 4;
    }
    if (blockLength > n - pos) return false;
    const uint8_t* packed = in + pos;
    pos += blockLength;
    for (size_t k = 0; k < blockLength; ++k) {
      size_t top = 0;
      // Right is pushed before left so the left half is popped and emitted first; each expansion
      // pops one entry and pushes two, so the stack grows by one per nesting level.
      stack[top++] = packed[k];
      while (top) {
        const uint8_t x = stack[--top];
        if (left[x] == x) {
          // Output past the declared size fails at once rather than at the end.
          if (result.size() >= declared) return false;
          result.push_back(x);
        } else {
          if (top + 2 > kStackCap) return false;
          stack[top++] = right[x];
          stack[top++] = left[x];
        }
      }
    }
  }
  if (result.size() != declared) return false;
  out = std::move(result);
  return true;
}

}  // namespace

bool BpeDecode(const uint8_t* in, size_t n, Bytes& out) { return BpeDecodeInto(in, n, out); }
bool BpeDecode(const uint8_t* in, size_t n, TByteBuffer& out) { return BpeDecodeInto(in, n, out); }

std::unique_ptr<TMemoryStream> BpeConvert(std::unique_ptr<TMemoryStream>& stream, bool decode) {
  if (!stream) return nullptr;
  if (decode) {
    TByteBuffer out;
    if (!BpeDecode(stream->Memory(), stream->Size(), out)) return nullptr;
    stream.reset();
    return std::make_unique<TMemoryStream>(std::move(out));
  }
  Bytes out;
  BpeEncode(stream->Memory(), stream->Size(), out);
  stream.reset();
  return std::make_unique<TMemoryStream>(out);
}

// ---------------------------------------------------------------------------------------------
// Scramblers

void ScrambleStringInPlace(std::string& text, int32_t key) {
  // The keystream depends only on the length and the key's low byte, so applying it twice restores
  // the text; byte i, counted from 1, is XORed with ((i ^ m) + i) & 0xFF.
  const uint32_t length = static_cast<uint32_t>(text.size());
  const uint8_t m = uint8_t((length + (uint32_t(key) ^ kNameScrambleMix)) & 0xFF);
  for (uint32_t i = 1; i <= length; ++i)
    text[i - 1] = char(uint8_t(text[i - 1]) ^ uint8_t(((i ^ m) + i) & 0xFF));
}

std::string ScrambleString(std::string_view text, bool /*decode*/, int32_t key) {
  std::string out(text);
  ScrambleStringInPlace(out, key);
  return out;
}

void ScrambleBlocks(void* buffer, size_t length, bool decipher, uint32_t key) {
  if (!buffer || length < 8) return;
  auto* p = static_cast<uint8_t*>(buffer);
  const uint32_t s = (static_cast<uint32_t>(length) + key) ^ kBlockScrambleSeedMix;
  uint32_t c0 = s, c1 = s;
  uint32_t d0 = kBlockScrambleStart, d1 = kBlockScrambleStart;
  // A tail of length % 8 bytes is left untouched.
  const size_t blocks = length / 8;
  for (size_t b = 0; b < blocks; ++b, p += 8) {
    d0 = (d0 + kBlockScrambleAddend) ^ c0;
    d1 = (d1 + kBlockScrambleAddend) ^ c1;
    const uint32_t in0 = LoadU32(p), in1 = LoadU32(p + 4);
    const uint32_t out0 = in0 ^ d0, out1 = in1 ^ d1;
    StoreU32(p, out0);
    StoreU32(p + 4, out1);
    // The chain always carries the plain words (the input when enciphering, the output when
    // deciphering), so both directions derive the same d0, d1 sequence for the same key and
    // length.
    if (decipher) {
      c0 = out0;
      c1 = out1;
    } else {
      c0 = in0;
      c1 = in1;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Checksums

namespace {
// Four 16-bit lanes added without carry between lanes.
inline uint64_t AddLanes16(uint64_t x, uint64_t y) {
  // Lane 0xFFFF plus 0x0001: the low 15 bits give 0x8000, the top-bit term 0x8000 flips it to
  // 0x0000, and nothing carries into the next lane.
  constexpr uint64_t kHigh = 0x8000800080008000ull;
  return ((x & ~kHigh) + (y & ~kHigh)) ^ ((x ^ y) & kHigh);
}
}  // namespace

// counter is stepped before each block, so block k of this call is XORed with (base + k + 1) *
// 0x0307 per lane; acc lets a vector form hand over its sum and continue.
uint64_t BlockChecksumLanesScalar(const uint8_t* p, size_t blocks, uint64_t counter, uint64_t acc) {
  constexpr uint64_t kStep = 0x0307030703070307ull;
  for (size_t b = 0; b < blocks; ++b, p += 8) {
    counter = AddLanes16(counter, kStep);
    acc = AddLanes16(acc, LoadU64(p) ^ counter);
  }
  return acc;
}

namespace {

using TChecksumFn = uint64_t (*)(const uint8_t*, size_t, uint64_t);

uint64_t ChecksumScalar(const uint8_t* p, size_t blocks, uint64_t first) {
  // For first = 2, 0x060E is replicated to 0x060E060E060E060E, so the first block is XORed with
  // 0x0915 per lane, as if blocks 0 and 1 had come before.
  return BlockChecksumLanesScalar(p, blocks, (first * 0x0307u & 0xFFFF) * 0x0001000100010001ull, 0);
}

TChecksumFn ChecksumForLevel(TIsa isa) {
#if ZEL_HAVE_X86_LEVELS
  if (isa == TIsa::Avx512) return &BlockChecksumLanesAvx512;
  if (isa == TIsa::Avx2) return &BlockChecksumLanesAvx2;
  if (isa == TIsa::Sse2) return &BlockChecksumLanesSse2;
#endif
  return &ChecksumScalar;
}

TChecksumFn MachineChecksum() {
  static const TChecksumFn fn = ChecksumForLevel(MachineIsa());
  return fn;
}

}  // namespace

uint64_t AddChecksumLanes(uint64_t a, uint64_t b) { return AddLanes16(a, b); }

uint32_t FoldChecksumLanes(uint64_t acc) {
  // Lanes 0 and 2 XORed form the low half, lanes 1 and 3 the high.
  return static_cast<uint32_t>(acc) ^ static_cast<uint32_t>(acc >> 32);
}

uint64_t BlockChecksumPart(const void* buffer, size_t blocks, uint64_t first) {
  return MachineChecksum()(static_cast<const uint8_t*>(buffer), blocks, first);
}

uint32_t BlockChecksumAtLevel(TIsa isa, const void* buffer, size_t length) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  if (length < 8) {
    if (length == 0) return 0;
    // Padding goes into a local block so nothing past length is read; a null buffer with nonzero
    // length checksums eight zero bytes.
    uint8_t block[8] = {};
    if (p) std::memcpy(block, p, length);
    return FoldChecksumLanes(ChecksumScalar(block, 1, 0));
  }
  return FoldChecksumLanes(ChecksumForLevel(isa)(p, length / 8, 0));
}

uint32_t BlockChecksum(const void* buffer, size_t length) {
  static const TIsa level = MachineIsa();
  return BlockChecksumAtLevel(level, buffer, length);
}

uint16_t Crc16(const void* buffer, size_t length) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint32_t r = 0;
  for (size_t i = 0; i < length; ++i) {
    // Bits enter least significant first into a 16-bit register starting at 0 with polynomial
    // 0x1021 and no trailing zero bits; the result is bit-reversed.
    for (int bit = 0; bit < 8; ++bit) {
      const uint32_t f = (r >> 15) & 1;
      r = ((r << 1) | ((p[i] >> bit) & 1)) & 0xFFFF;
      if (f) r ^= 0x1021;
    }
  }
  uint16_t reversed = 0;
  for (int bit = 0; bit < 16; ++bit)
    if (r & (1u << bit)) reversed |= uint16_t(1u << (15 - bit));
  return reversed;
}

std::string Crc16Hex(const void* buffer, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  const uint16_t v = Crc16(buffer, length);
  std::string out(4, '0');
  // Most significant nibble first: 0x1A2B gives "1A2B".
  for (int i = 0; i < 4; ++i) out[3 - i] = kDigits[(v >> (4 * i)) & 0xF];
  return out;
}

std::string HexCode(std::string_view text, bool decode) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  if (!decode) {
    out.reserve(text.size() * 2);
    for (char ch : text) {
      const uint8_t b = static_cast<uint8_t>(ch);
      out.push_back(kDigits[b & 0xF]);
      out.push_back(kDigits[b >> 4]);
    }
    return out;
  }
  auto nibble = [](char c) -> uint8_t {
    if (c >= '0' && c <= '9') return uint8_t(c - '0');
    if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
    // Any non-hex character counts as 0; an odd trailing character is dropped.
    return 0;
  };
  out.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(char(nibble(text[i]) | (nibble(text[i + 1]) << 4)));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Checked blocks

bool WriteCheckedBlock(TStream* payload, TStream* target) {
  if (!payload || !target) return false;
  payload->Seek(0);
  Bytes data;
  if (!payload->ReadBytes(data, static_cast<size_t>(payload->Size()))) return false;
  // The length field is a u32.
  if (data.size() > 0xFFFFFFFFu) return false;
  target->WriteU32(kCheckedBlockMagic);
  target->WriteU32(BlockChecksum(data.data(), data.size()));
  target->WriteU32(static_cast<uint32_t>(data.size()));
  if (!data.empty()) target->Write(data.data(), data.size());
  return true;
}

std::unique_ptr<TMemoryStream> ReadCheckedBlock(TStream* stream) {
  if (!stream) return nullptr;
  uint32_t magic, checksum, length;
  if (!stream->ReadU32(magic) || magic != kCheckedBlockMagic) return nullptr;
  if (!stream->ReadU32(checksum) || !stream->ReadU32(length)) return nullptr;
  // The length is checked against what remains before the buffer is sized, so a corrupt length
  // cannot force a large allocation.
  if (length > stream->Remaining()) return nullptr;
  auto data = std::make_unique<TMemoryStream>();
  data->SetSizeForOverwrite(length);
  if (!stream->ReadExact(data->Memory(), length)) return nullptr;
  if (BlockChecksum(data->Memory(), length) != checksum) return nullptr;
  return data;
}

// ---------------------------------------------------------------------------------------------
// Colour helpers

uint32_t ArgbToPaletteRgb(uint32_t colour) {
  const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  // Swaps red and blue, drops alpha and sets the top byte to 0x02: 0xFF112233 gives 0x02332211.
  return 0x02000000u | (b << 16) | (g << 8) | r;
}

uint32_t BlendArgb(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t w = std::min<uint32_t>(weight, 255);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    // Alpha is mixed too; x = 200, y = 100, w = 128 gives (25400 + 12800) / 255 = 149.
    out |= (((x * (255 - w) + y * w) / 255) & 0xFF) << shift;
  }
  return out;
}

uint32_t MultiplyArgb(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= ((((a >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255) & 0xFF) << shift;
  return out;
}

uint32_t AddArgbSaturated(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= std::min<uint32_t>(((a >> shift) & 0xFF) + ((b >> shift) & 0xFF), 255) << shift;
  return out;
}

}  // namespace zel
