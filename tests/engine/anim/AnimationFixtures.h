#pragma once

// Animation fixtures: pictures as BMP bytes, keyframes, and files from the project's writer.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/Stream.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/anim/AnimationBMP.h"
#include "engine/shell/GameFiles.h"
#include "tools/AbmpWriter.h"

namespace zel::test {

// A w x h picture of one colour (with a second colour in its left half when given), as BMP.
inline Bytes SolidBmp(int32_t w, int32_t h, uint32_t argb, uint32_t leftArgb = 0,
                      bool split = false) {
  TARGB8888 image;
  image.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      image.Bitmap()->Row(y)[x] = split && x < w / 2 ? leftArgb : argb;
  image.UpdateHasAlpha();
  TMemoryStream out;
  image.SaveBmpToStream(&out);
  return out.TakeData();
}

inline AbmpKeyframe Key(int32_t time, uint8_t kind, int16_t x = 0, int16_t y = 0) {
  AbmpKeyframe k;
  k.Time = time;
  k.Kind = kind;
  k.Blend = 1;
  k.X = x;
  k.Y = y;
  return k;
}

inline abmp::Item BmpItem(int32_t w, int32_t h, uint32_t argb, std::string display = "pic") {
  abmp::Item it;
  it.displayName = std::move(display);
  it.kind = 0;
  it.data = SolidBmp(w, h, argb);
  return it;
}

// One motion of the given layers.
inline abmp::File OneMotion(std::vector<abmp::Layer> layers, int32_t version = 12) {
  abmp::File f;
  f.version = version;
  f.name = "fixture";
  f.width = 64;
  f.height = 48;
  abmp::Motion m;
  m.name = "Main";
  m.layers = std::move(layers);
  f.motions.push_back(std::move(m));
  return f;
}

inline abmp::Layer MakeLayer(std::string name, std::vector<AbmpKeyframe> keys,
                             uint8_t combine = 0, int32_t version = 14) {
  abmp::Layer l;
  l.version = version;
  l.name = std::move(name);
  l.combine = combine;
  l.keys = std::move(keys);
  return l;
}

inline std::unique_ptr<TAnimationBMP> LoadBytes(const Bytes& bytes, const std::string& name,
                                                bool* ok = nullptr) {
  auto anim = std::make_unique<TAnimationBMP>();
  TMemoryStream s(bytes);
  const bool loaded = anim->LoadAnimation(&s, name);
  if (ok) *ok = loaded;
  return anim;
}

// Files served to the game file layer by name while the object lives.
class TVirtualFiles {
 public:
  TVirtualFiles() {
    VirtualFileExists = [this](const std::string& n) { return files.count(n) != 0; };
    VirtualFileOpen = [this](const std::string& n) -> std::unique_ptr<TMemoryStream> {
      auto it = files.find(n);
      return it == files.end() ? nullptr : std::make_unique<TMemoryStream>(it->second);
    };
  }
  ~TVirtualFiles() {
    VirtualFileExists = nullptr;
    VirtualFileOpen = nullptr;
  }
  TVirtualFiles(const TVirtualFiles&) = delete;
  TVirtualFiles& operator=(const TVirtualFiles&) = delete;
  std::map<std::string, Bytes> files;
};

}  // namespace zel::test
