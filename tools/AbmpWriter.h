#pragma once

// Writer of animation files (".b"): versions "abmp10", "abmp11", "abmp12" and "ABMP7", in the
// layout the engine's reader takes. Used by the tests, the fuzz seeds and the demo's data.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "engine/anim/AnimationBMP.h"

namespace zel::abmp {

struct Layer {
  int32_t version = 14;  // 10..14
  std::string name = "Layer";
  uint8_t combine = 0;   // written for versions 11..14
  std::vector<AbmpKeyframe> keys;
};

struct Motion {
  std::string name = "Motion";
  std::vector<Layer> layers;
};

struct Item {
  int32_t version = 10;     // 10 or 11 (11 writes the source name)
  std::string displayName;
  std::string sourceName;
  uint8_t kind = 0;         // image: 0 bmp, 1 jpg, 2/3 png, 4 m, 5 argb, 6 b; sound: 0 wav, 1 ogg
  Bytes data;
};

struct File {
  int32_t version = 12;      // file tag abmp10/11/12
  int32_t dataVersion = 0;   // data tag; 0 = the file's version
  std::string name = "NoName";
  int32_t width = 0, height = 0, length = 0, loopStart = 0;
  std::string memo;
  std::vector<Motion> motions;
  std::vector<Item> images;
  std::vector<Item> sounds;
};

Bytes Write(const File& file);

// Version 7.
struct Key7 {
  int32_t time = 0;
  int16_t srcX = 0, srcY = 0, srcW = 0, srcH = 0;
  int16_t x = 0, y = 0, w = 0, h = 0;
  int16_t depth = 0;
  uint32_t colour = 0xFFFFFFFF;
  uint8_t type = 0;
  uint8_t srcCurve = 0, posCurve = 0, colourCurve = 0;
  uint8_t event = 0, param = 0;
};

struct Layer7 {
  std::string name = "Layer";
  std::array<Key7, 32> keys{};
};

struct Motion7 {
  std::string name = "Motion";
  std::vector<Layer7> layers;
};

struct File7 {
  std::vector<Motion7> motions;
  uint8_t imageKind = 0;
  Bytes image;
  struct Sound {
    std::string name;
    Bytes data;
  };
  std::vector<Sound> sounds;
};

Bytes Write7(const File7& file);

}  // namespace zel::abmp
