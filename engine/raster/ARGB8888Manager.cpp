/*
 * Loads pictures through a shared cache. GetImage sends names containing "$$$" to a fresh decode
 * owned by the returned handle, and every other name to the base cache's Get. The overrides here
 * supply that cache's key rule, its decode step and each entry's cost. LoadItem first tries to
 * adopt a bitmap the read-ahead already decoded for the normalized key, then decodes by extension.
 * Either way, the stream is left just past the item's bytes when a positive size is given.
 */
#include "engine/raster/ARGB8888Manager.h"

#include "base/TextRoutines.h"
#include "engine/raster/PictureReadAhead.h"

namespace zel {

std::unique_ptr<TARGB8888Manager> ImageCache = std::make_unique<TARGB8888Manager>();

void CreateImageCache(int32_t limit) {
  // Replaces the whole cache with a new, empty one before the limit is applied.
  ImageCache = std::make_unique<TARGB8888Manager>();
  ImageCache->SetLimit(limit);
}

TImageHandle TARGB8888Manager::GetImage(TStream* stream, int32_t size, std::string_view fileName) {
  if (fileName.find("$$$") != std::string_view::npos) {
    // Screen captures and thumbnails change: never cached, owned by the caller.
    auto image = std::make_unique<TARGB8888>();
    try {
      image->LoadByExtension(stream, fileName);
    } catch (const std::exception&) {
      // A decode that throws yields an empty handle instead of passing the exception on.
      return {};
    }
    if (image->Empty()) return {};
    return TImageHandle(std::move(image));
  }
  return TImageHandle(Get(stream, size, fileName));
}

std::string TARGB8888Manager::NormalizeKey(std::string_view name) { return NormalizeName(name); }

std::unique_ptr<TARGB8888> TARGB8888Manager::LoadItem(TStream* stream, int32_t size,
                                                      std::string_view name) {
  if (!stream) return nullptr;
  const uint64_t start = stream->Position();
  const std::string key = NormalizeName(name);
  const size_t dot = key.rfind('.');
  // The extension keeps its dot and is lowercased below, e.g. "a.b.PNG" gives ".png"; a name
  // without a dot gives an empty extension, which no branch matches.
  std::string ext = dot == std::string::npos ? std::string() : key.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The read-ahead is asked with size -1 when the size is unknown; if it adopts a bitmap, no
  // decoder runs.
  auto image = std::make_unique<TARGB8888>();
  // Decoded ahead by the read-ahead from these very bytes.
  if ((ext == ".bmp" || ext == ".jpg" || ext == ".png" || ext == ".argb") &&
      image->AdoptBitmap(TakeReadAhead(key, stream, size > 0 ? size : -1))) {
    // The stream is moved to the item's end, however much the decoder read, so the next reader
    // starts at the right byte.
    if (size > 0) stream->Seek(start + static_cast<uint64_t>(size));
    return image;
  }
  bool known = true;
  try {
    if (ext == ".bmp")
      image->LoadBmpFromStream(stream);
    else if (ext == ".jpg")
      image->LoadJpegFromStream(stream);
    else if (ext == ".png")
      image->LoadPngFromStream(stream);
    else if (ext == ".argb")
      image->LoadArgbFromStream(stream);
    else
      known = false;
  } catch (const std::exception&) {
    image.reset();
  }
  // This seek also runs after a failed or unknown decode.
  if (size > 0) stream->Seek(start + static_cast<uint64_t>(size));
  if (!known || !image || image->Empty()) return nullptr;
  return image;
}

int32_t TARGB8888Manager::ItemSize(const TARGB8888& image) {
  // Cost is 4 bytes per pixel, computed in 64 bits; e.g. 40000 x 20000 gives 3.2e9, which is
  // clamped to INT32_MAX.
  const int64_t bytes = int64_t{image.GetWidth()} * image.GetHeight() * 4;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

}  // namespace zel
