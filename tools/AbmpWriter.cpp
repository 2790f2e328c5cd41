/*
 * Turns animation descriptions into the byte layout of the engine's ".b" files. Write puts the
 * motion, layer and keyframe records into a memory stream, packs it with BpeEncode and wraps it
 * after two 16-byte tags and the packed size, with the image and sound lists after it left
 * unpacked. Write7 does the same for the older layout, whose names sit in 32-byte fields and whose
 * layers hold a fixed 32 keys.
 */
#include "tools/AbmpWriter.h"

#include <algorithm>
#include <cstring>

#include "base/Codecs.h"

namespace zel::abmp {

namespace {

// Writes the tag into a zero-filled 16-byte field; a tag longer than 16 bytes is cut, and then no
// terminating zero is left.
void Tag(TStream& out, std::string_view tag) {
  char raw[16] = {};
  std::memcpy(raw, tag.data(), std::min<size_t>(tag.size(), 16));
  out.Write(raw, sizeof raw);
}

// Length-prefixed name in a 32-byte field: byte 0 holds the length, capped at 31, then the
// characters and zero padding; "Layer" gives 5, five letters, then 26 zeros.
void ShortName(TStream& out, std::string_view name) {
  uint8_t raw[32] = {};
  const size_t n = std::min<size_t>(name.size(), 31);
  raw[0] = static_cast<uint8_t>(n);
  std::memcpy(raw + 1, name.data(), n);
  out.Write(raw, sizeof raw);
}

void Items(TStream& out, const std::vector<Item>& items, std::string_view listTag,
           std::string_view itemTag) {
  Tag(out, listTag);
  // The count takes one byte, as the motion, layer and key counts in Write do.
  out.WriteU8(static_cast<uint8_t>(items.size()));
  for (const Item& it : items) {
    // Only version 11 gets the "11" suffix and the source name; any other version is written as
    // "10", e.g. "abimgdat10".
    Tag(out, std::string(itemTag) + (it.version == 11 ? "11" : "10"));
    WriteStreamString(&out, it.displayName);
    if (it.version == 11) WriteStreamString(&out, it.sourceName);
    out.WriteU8(it.kind);
    out.WriteU32(static_cast<uint32_t>(it.data.size()));
    out.WriteBytes(it.data.data(), it.data.size());
  }
}

}  // namespace

Bytes Write(const File& f) {
  // A zero data version means the file version: version 12 with dataVersion 0 writes "abdata12"
  // and every field below, while dv 10 writes only name, width and height.
  const int32_t dv = f.dataVersion ? f.dataVersion : f.version;
  TMemoryStream payload;
  WriteStreamString(&payload, f.name);
  payload.WriteI32(f.width);
  payload.WriteI32(f.height);
  if (dv >= 11) payload.WriteI32(f.length);
  if (dv >= 12) payload.WriteI32(f.loopStart);
  if (dv >= 11) WriteStreamString(&payload, f.memo);
  payload.WriteU8(static_cast<uint8_t>(f.motions.size()));
  for (const Motion& m : f.motions) {
    Tag(payload, "abmotion10");
    WriteStreamString(&payload, m.name);
    payload.WriteU8(static_cast<uint8_t>(m.layers.size()));
    for (const Layer& l : m.layers) {
      Tag(payload, "ablayer" + std::to_string(l.version));
      WriteStreamString(&payload, l.name);
      payload.WriteU8(static_cast<uint8_t>(l.keys.size()));
      if (l.version >= 11) payload.WriteU8(l.combine);
      // Version 14 layers store full keyframe records and older ones the short form; raw is sized
      // for the full form, so either fits.
      const size_t size = l.version == 14 ? AbmpKeyframe::kFullSize : AbmpKeyframe::kShortSize;
      for (const AbmpKeyframe& k : l.keys) {
        uint8_t raw[AbmpKeyframe::kFullSize];
        k.Write(raw, size);
        payload.Write(raw, size);
      }
    }
  }
  Bytes packed;
  BpeEncode(payload.Memory(), payload.Size(), packed);

  TMemoryStream out;
  Tag(out, "abmp" + std::to_string(f.version));
  Tag(out, "abdata" + std::to_string(dv));
  out.WriteU32(static_cast<uint32_t>(packed.size()));
  out.WriteBytes(packed.data(), packed.size());
  Items(out, f.images, "abimage10", "abimgdat");
  Items(out, f.sounds, "absound10", "absnddat");
  return out.TakeData();
}

Bytes Write7(const File7& f) {
  TMemoryStream payload;
  for (const Motion7& m : f.motions) {
    ShortName(payload, m.name);
    payload.WriteU32(static_cast<uint32_t>(m.layers.size()));
    for (const Layer7& l : m.layers) {
      ShortName(payload, l.name);
      // Layer7::keys is a fixed array, so every layer writes exactly 32 keys and no key count.
      for (const Key7& k : l.keys) {
        payload.WriteI32(k.time);
        // Casting to unsigned keeps each 16-bit bit pattern; with time, colour and the six bytes a
        // key takes 32 bytes.
        for (int16_t v : {k.srcX, k.srcY, k.srcW, k.srcH, k.x, k.y, k.w, k.h, k.depth})
          payload.WriteU16(static_cast<uint16_t>(v));
        payload.WriteU32(k.colour);
        for (uint8_t v : {k.type, k.srcCurve, k.posCurve, k.colourCurve, k.event, k.param})
          payload.WriteU8(v);
      }
    }
  }
  Bytes packed;
  BpeEncode(payload.Memory(), payload.Size(), packed);

  TMemoryStream out;
  char tag[8] = {'A', 'B', 'M', 'P', '7', 0, 0, 0};
  out.Write(tag, sizeof tag);
  out.WriteU8(static_cast<uint8_t>(f.motions.size()));
  out.WriteU8(0);
  out.WriteU8(f.imageKind);
  out.WriteU8(static_cast<uint8_t>(f.sounds.size()));
  out.WriteU32(static_cast<uint32_t>(packed.size()));
  out.WriteBytes(packed.data(), packed.size());
  out.WriteU32(static_cast<uint32_t>(f.image.size()));
  out.WriteBytes(f.image.data(), f.image.size());
  for (const File7::Sound& s : f.sounds) {
    ShortName(out, s.name);
    out.WriteU32(static_cast<uint32_t>(s.data.size()));
    out.WriteBytes(s.data.data(), s.data.size());
  }
  return out.TakeData();
}

}  // namespace zel::abmp
