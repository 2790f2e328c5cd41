// Fuzzes the animation reader, then plays, draws and hit-tests what it accepted. The first byte
// selects the input's form: even, a whole ".b" file; odd, a motion-data payload that is wrapped
// (byte-pair encoded, with empty image and sound lists) into a file of the version given by the
// byte, so that the payload parser is reached directly.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/Codecs.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/anim/AnimationBMP.h"

using namespace zel;

namespace {

void Tag(TMemoryStream& out, const char* tag) {
  char raw[16] = {};
  std::strncpy(raw, tag, sizeof raw);
  out.Write(raw, sizeof raw);
}

Bytes WrapPayload(uint8_t selector, const uint8_t* data, size_t size) {
  static const char* const kFiles[] = {"abmp10", "abmp11", "abmp12"};
  static const char* const kData[] = {"abdata10", "abdata11", "abdata12"};
  const int v = (selector >> 1) % 3;
  Bytes packed;
  BpeEncode(data, size, packed);
  TMemoryStream out;
  Tag(out, kFiles[v]);
  Tag(out, kData[v]);
  out.WriteU32(static_cast<uint32_t>(packed.size()));
  out.WriteBytes(packed.data(), packed.size());
  Tag(out, "abimage10");
  out.WriteU8(0);
  Tag(out, "absound10");
  out.WriteU8(0);
  return out.TakeData();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  Bytes file = (selector & 1) ? WrapPayload(selector, data + 1, size - 1)
                              : Bytes(data + 1, data + size);
  TMemoryStream stream(std::move(file));
  TAnimationBMP anim;
  if (!anim.LoadAnimation(&stream, "fuzz\\anim.b")) return 0;
  TARGB8888CellDraw cd;
  cd.SetSize(64, 64);
  for (int32_t motion = 0; motion < anim.MotionCount() && motion < 4; ++motion) {
    anim.SetMotion(motion);
    for (int frame = 0; frame < 4; ++frame) {
      anim.Advance(frame * 130.0, frame == 3, 3, 4, 0, 1.5, 0.5, 0.1, nullptr);
      anim.Draw(&cd, 200, 10, 10, 0, -1, 0x808080, 0x101010, 1, 1, 0.05, 0);
      anim.HitList.HitTest(20, 20);
      cd.RenderFrame(0, false, 0, 0, 1, 1, 70000);
    }
  }
  return 0;
}
