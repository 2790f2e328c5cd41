// Writes the seed corpus of fuzz_abmp: <dir>/abmp, one file per animation version, as whole
// files (selector 0) and as bare motion payloads (odd selectors), and one whose "*rep" layers
// copy a full layer many times beside PNG picture items.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Codecs.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/anim/MovieWriter.h"
#include "tools/AbmpWriter.h"

using namespace zel;
namespace fs = std::filesystem;

namespace {

Bytes SmallBmp() {
  TARGB8888 image;
  image.SetSize(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) image.Bitmap()->Row(y)[x] = 0x80FF0000u + static_cast<uint32_t>(x * 40 + y);
  TMemoryStream s;
  image.SaveBmpToStream(&s);
  return s.TakeData();
}

abmp::File Sample(int version, int layerVersion) {
  abmp::File f;
  f.version = version;
  f.width = 16;
  f.height = 12;
  f.length = 800;
  f.loopStart = 200;
  for (int m = 0; m < 2; ++m) {
    abmp::Motion motion;
    motion.name = "M" + std::to_string(m);
    for (int l = 0; l < 3; ++l) {
      abmp::Layer layer;
      layer.version = layerVersion;
      layer.name = l == 2 ? "*rep,0,1" : "L" + std::to_string(l);
      layer.combine = static_cast<uint8_t>(l == 0 ? 1 : 0);
      for (int k = 0; k < 4; ++k) {
        AbmpKeyframe key;
        key.Time = k * 250;
        key.Kind = static_cast<uint8_t>((k + l * 3 + m) % 12);
        key.Blend = static_cast<uint8_t>(k + 1);
        key.PosCurve = static_cast<uint8_t>(k % 7);
        key.ColourCurve = static_cast<uint8_t>((k + 2) % 7);
        key.Event = static_cast<uint8_t>((k * 5 + l) % 14);
        key.Param = {1, 0, 1, 0};
        key.Image2 = 1;
        layer.keys.push_back(key);
      }
      motion.layers.push_back(layer);
    }
    f.motions.push_back(motion);
  }
  abmp::Item pic;
  pic.displayName = "@pic";
  pic.data = SmallBmp();
  f.images.push_back(pic);
  abmp::Item link;
  link.displayName = "*link,@pic";
  f.images.push_back(link);
  return f;
}

// A w x h RGBA picture as PNG bytes.
Bytes SmallPng(int w, int h) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* b = static_cast<Bytes*>(png_get_io_ptr(p));
        b->insert(b->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * 4; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(x * 7 + y);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void Save(const fs::path& path, uint8_t selector, const Bytes& body) {
  Bytes b;
  b.push_back(selector);
  b.insert(b.end(), body.begin(), body.end());
  WriteFileAtomic(path, b);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_abmp_seeds <corpus dir>\n");
    return 2;
  }
  const fs::path dir = fs::path(argv[1]) / "abmp";
  fs::create_directories(dir);
  int n = 0;
  for (int version : {10, 11, 12}) {
    for (int layerVersion : {10, 12, 14}) {
      abmp::File f = Sample(version, layerVersion);
      if (version == 11) {
        // A motion movie item of two raw frames.
        TMotionMovieWriter writer;
        writer.Duration = 300;
        writer.IndexStep = 1;
        TBitmap frame(3, 2);
        for (int type : {17, 19}) {
          std::fill(frame.Pixels(), frame.Pixels() + 6, 0x80FF4020u + static_cast<uint32_t>(type));
          writer.AddFrame(frame, type);
        }
        abmp::Item movie;
        movie.displayName = "movie";
        movie.kind = 4;
        movie.data = writer.Finish();
        f.images.push_back(movie);
      }
      if (version == 12) {
        // Nested: the sample itself as an animation item.
        abmp::Item nested;
        nested.displayName = "nested";
        nested.kind = 6;
        nested.data = abmp::Write(Sample(11, 13));
        f.images.push_back(nested);
      }
      const Bytes file = abmp::Write(f);
      Save(dir / ("file-" + std::to_string(version) + "-" + std::to_string(layerVersion)), 0, file);
      // The payload alone, unpacked from the file's motion data block.
      const uint32_t packedSize = file[32] | file[33] << 8 | file[34] << 16 | uint32_t(file[35]) << 24;
      Bytes payload;
      BpeDecode(file.data() + 36, packedSize, payload);
      Save(dir / ("payload-" + std::to_string(version) + "-" + std::to_string(layerVersion)),
           static_cast<uint8_t>(1 + 2 * (version - 10)), payload);
      n += 2;
    }
  }
  {
    // Repeats and pictures: one full layer, many "*rep" layers in several motions, PNG items.
    abmp::File f = Sample(12, 14);
    abmp::Layer full = f.motions[0].layers[0];
    full.name = "Full";
    full.keys.clear();
    for (int k = 0; k < 255; ++k) {
      AbmpKeyframe key;
      key.Time = k * 10;
      key.Kind = 2;
      key.Blend = 1;
      full.keys.push_back(key);
    }
    f.motions[0].layers.push_back(full);
    for (int m = 0; m < 3; ++m) {
      abmp::Motion motion;
      motion.name = "R" + std::to_string(m);
      for (int l = 0; l < 40; ++l) {
        abmp::Layer rep;
        rep.name = "*rep,0,Full";
        motion.layers.push_back(rep);
      }
      f.motions.push_back(motion);
    }
    for (int i = 0; i < 3; ++i) {
      abmp::Item png;
      png.displayName = "png" + std::to_string(i);
      png.kind = 2;
      png.data = SmallPng(6 + i, 5);
      f.images.push_back(png);
    }
    Save(dir / "file-rep-png", 0, abmp::Write(f));
    ++n;
  }
  abmp::File7 f7;
  abmp::Motion7 m7;
  abmp::Layer7 l7;
  for (int k = 0; k < 32; ++k) {
    l7.keys[k].time = k * 100;
    l7.keys[k].type = static_cast<uint8_t>(k);
    l7.keys[k].colourCurve = static_cast<uint8_t>(k & 1);
    l7.keys[k].w = 50;
    l7.keys[k].h = 40;
  }
  m7.layers = {l7, l7};
  f7.motions = {m7};
  f7.image = SmallBmp();
  f7.sounds.push_back({"snd", Bytes(10, 1)});
  Save(dir / "file-7", 0, abmp::Write7(f7));
  ++n;
  std::printf("%d seeds written to %s\n", n, dir.c_str());
  return 0;
}
