#pragma once

// Stream strings, byte-pair compressor, scramblers, checksums, checked blocks and
// the 32-bit colour helpers of the same module. Every reader here is bounded by its input.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/Stream.h"

namespace zel {

// ---- Stream strings: u16 length + bytes.
// Writes nothing and gives false for no stream or a text longer than 65,535 bytes (a wrapped
// length would corrupt the stream).
bool WriteStreamString(TStream* stream, std::string_view text);
// Reads the u16 length and that many bytes; stops at the stream's end (then *complete = false
// and the bytes that were there are returned). No stream: empty text.
std::string ReadStreamString(TStream* stream, bool* complete = nullptr);

// ---- Byte-pair stream.
inline constexpr uint32_t kBpeMagic = 0xFF435031u;
inline constexpr uint32_t kBpeMaxOutput = 0x4000000u;  // 64 MiB
// Encodes size bytes into out (header, blocks). Never fails.
void BpeEncode(const uint8_t* data, size_t size, Bytes& out);
// Decodes a byte-pair stream (new or older form). False, with out empty, for a declared size
// above 64 MiB or any corrupt input (truncated tables or blocks, expansion past the declared size
// or short of it, pair chains deeper than the stack cap).
bool BpeDecode(const uint8_t* data, size_t size, Bytes& out);
bool BpeDecode(const uint8_t* data, size_t size, TByteBuffer& out);
// Encodes (decode false) or decodes (decode true) the whole stream from its start. On success
// the input is consumed (reset) and a new stream at position 0 is returned; on failure nothing is
// returned and the input is left as it was.
std::unique_ptr<TMemoryStream> BpeConvert(std::unique_ptr<TMemoryStream>& stream, bool decode);

// ---- Scramblers.
// Name scrambler; self-inverse; only the key's low 8 bits matter; decode does not matter.
std::string ScrambleString(std::string_view text, bool decode, int32_t key);
void ScrambleStringInPlace(std::string& text, int32_t key);
// Chained 8-byte block scrambler, in place; a tail of fewer than 8 bytes stays as it is.
void ScrambleBlocks(void* buffer, size_t length, bool decipher, uint32_t key);

// ---- Checksums.
// Four 16-bit lanes over whole 8-byte blocks; the tail of a buffer of 8 bytes or more is ignored.
// A buffer of fewer than 8 bytes is taken as one block padded with zero bytes (nothing outside
// the buffer is read; an empty buffer gives 0).
uint32_t BlockChecksum(const void* buffer, size_t length);
// The same checksum computed by one processor level's form (tests compare every level the
// machine has with the scalar one).
enum class TIsa : int;
uint32_t BlockChecksumAtLevel(TIsa isa, const void* buffer, size_t length);
// The checksum taken in parts, so that a reader can check each piece while it is still in the
// cache: the lane sums of `blocks` whole blocks that are blocks first, first + 1, ... of the
// buffer; the parts of a buffer add up lane by lane, and the fold gives BlockChecksum.
uint64_t BlockChecksumPart(const void* buffer, size_t blocks, uint64_t first);
uint64_t AddChecksumLanes(uint64_t a, uint64_t b);
uint32_t FoldChecksumLanes(uint64_t lanes);
// The forms of each level (base/ChecksumLevels.cpp); the scalar one counts on from a counter and
// an accumulator.
uint64_t BlockChecksumLanesScalar(const uint8_t* p, size_t blocks, uint64_t counter, uint64_t acc);
uint64_t BlockChecksumLanesSse2(const uint8_t* p, size_t blocks, uint64_t first);
uint64_t BlockChecksumLanesAvx2(const uint8_t* p, size_t blocks, uint64_t first);
uint64_t BlockChecksumLanesAvx512(const uint8_t* p, size_t blocks, uint64_t first);
uint16_t Crc16(const void* buffer, size_t length);
std::string Crc16Hex(const void* buffer, size_t length);
// Each byte as two hex digits, low nibble first.
std::string HexCode(std::string_view text, bool decode);

// ---- Checked block: magic, checksum, length, payload.
inline constexpr uint32_t kCheckedBlockMagic = 0xFD324D4Eu;
bool WriteCheckedBlock(TStream* payload, TStream* target);
// From the stream's current position; none on a wrong magic, a length past the stream's end or
// a checksum mismatch.
std::unique_ptr<TMemoryStream> ReadCheckedBlock(TStream* stream);

// ---- Colour helpers (ARGB: A 24-31, R 16-23, G 8-15, B 0-7).
uint32_t ArgbToPaletteRgb(uint32_t colour);
uint32_t BlendArgb(uint32_t a, uint32_t b, uint32_t weight);
uint32_t MultiplyArgb(uint32_t a, uint32_t b);
uint32_t AddArgbSaturated(uint32_t a, uint32_t b);

}  // namespace zel
