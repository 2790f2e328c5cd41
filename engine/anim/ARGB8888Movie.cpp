/*
 * Wraps a motion movie so it can be drawn as a TARGB8888 image. The constructor hooks the image's
 * time and alpha callbacks back into this object. Every load, close, seek or image request
 * re-points the image at the bitmap the movie exposes at that moment. SetTime also moves the
 * image's change serial, so each decoded picture reads as a new image. MakeMovieItem builds one
 * and loads it from a memory stream.
 */
#include "engine/anim/ARGB8888Movie.h"

namespace zel {

TARGB8888Movie::TARGB8888Movie()
    : Image(std::make_unique<TARGB8888>()), Movie(std::make_unique<TMotionMovie>()) {
  // BaseSerial keeps the image's starting serial, and SetTime offsets each picture id from it.
  BaseSerial = Image->ChangeSerial();
  Image->OnSetTime = [this](int32_t ms) { SetTime(ms); };
  Image->OnHasAlpha = [this] { return HasAlpha(); };
}

TARGB8888Movie::~TARGB8888Movie() {
  // The image borrows the movie's bitmap: let go of it first.
  Image->SetExternalBitmap(nullptr);
}

void TARGB8888Movie::LoadFromStream(TStream* stream, int64_t size) {
  if (!stream) return;
  auto copy = std::make_unique<TMemoryStream>();
  // A size of zero or less leaves the copy empty, so the movie is loaded from no data.
  if (size > 0) copy->CopyFrom(*stream, static_cast<uint64_t>(size));
  LoadFromMemoryStream(std::move(copy));
}

void TARGB8888Movie::LoadFromMemoryStream(std::unique_ptr<TMemoryStream> stream) {
  Close();
  Movie->Load(std::move(stream));
  Image->SetExternalBitmap(Movie->GetFrameBitmap());
}

void TARGB8888Movie::Close() {
  Movie->Close();
  Image->SetExternalBitmap(Movie->GetFrameBitmap());
}

TARGB8888* TARGB8888Movie::GetImage() {
  // The image is re-pointed on each request so it shows the movie's current frame bitmap and not
  // one from an earlier load or seek.
  Image->SetExternalBitmap(Movie->GetFrameBitmap());
  return Image.get();
}

void TARGB8888Movie::SetTime(int32_t ms) {
  Movie->SeekTime(ms);
  Image->SetExternalBitmap(Movie->GetFrameBitmap());
  // Picture ids come from the file: the sum wraps as 32-bit integers do.
  Image->SetChangeSerial(static_cast<int32_t>(static_cast<uint32_t>(Movie->LastPictureId) +
                                              static_cast<uint32_t>(BaseSerial)));
}

std::unique_ptr<TItemMovie> MakeMovieItem(std::unique_ptr<TMemoryStream> stream) {
  auto movie = std::make_unique<TARGB8888Movie>();
  movie->LoadFromMemoryStream(std::move(stream));
  return movie;
}

}  // namespace zel
