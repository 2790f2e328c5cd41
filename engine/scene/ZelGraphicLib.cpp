/*
 * Runs the screen transitions of one screen around a cell compositor. Start calls record a
 * transition in the state block S: kind, duration, depth and colours. AdvanceTransition moves its
 * clock and switches kinds when it ends, and RenderScreen draws it. A transition limited to a
 * depth, or a frozen or animated one, goes into the compositor as an extra layer. A whole-screen
 * fade, wipe or colour fade is instead mixed after rendering into Output. GetScreenImage and
 * Present pick Output or the compositor image to match. The Captured and Output layers are
 * refilled black only when next read after EndTransition. Saves hold the fixed block, the
 * transition image's state, then JPEG entries for the capture and the scene.
 */
#include "engine/scene/ZelGraphicLib.h"

#include "engine/raster/ImageCodecs.h"
#include "engine/raster/PictureReadAhead.h"

#include <algorithm>
#include <cstring>

#include "base/Codecs.h"
#include "base/TextRoutines.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/FrameSurface.h"

namespace zel {

namespace {

// Little-endian: the lowest byte goes first; GetU32 reverses it.
void PutI32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

// The blend of a colour-fade code 0..6; -1 for other codes.
int32_t ColourFadeMode(uint8_t code) { return code <= 6 ? code + 2 : -1; }

// Returns the part from the last dot on, after NormalizeName, or an empty string when there is no
// dot or the dot belongs to a directory, as in "fx.d/wipe".
std::string LowerExtension(std::string_view file) {
  const std::string lower = NormalizeName(file);
  const size_t dot = lower.find_last_of('.');
  const size_t sep = lower.find_last_of("\\/");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return "";
  return lower.substr(dot);
}

// A decoder that throws counts as a failed decode, so callers only see false.
bool Decode(TARGB8888& image, TStream* stream, std::string_view name) {
  try {
    return image.LoadByExtension(stream, name);
  } catch (const std::exception&) {
    return false;
  }
}

void OpaqueBlack(TARGB8888& image) {
  image.FillRect(0, 0, image.GetWidth(), image.GetHeight(), 0xFF000000u);
}

// Sets the alpha byte of every pixel to full; an image without a bitmap is left as it is.
void SetOpaque(TARGB8888& image) {
  if (TBitmap* b = image.Bitmap()) {
    uint32_t* p = b->Pixels();
    for (size_t i = 0, n = static_cast<size_t>(b->Width()) * b->Height(); i < n; ++i)
      p[i] |= 0xFF000000u;
  }
}

// The entry of a picture in a save: name, size and JPEG bytes.
void WriteJpegEntry(TStream& out, const TARGB8888& image, const char* name) {
  TMemoryStream jpeg;
  // Quality 90; the entry holds the name, a 32-bit byte count and the encoded bytes, as
  // SkipPictureEntry and ReadPictureEntry expect.
  image.SaveJpegToStream(&jpeg, 90);
  WriteStreamString(&out, name);
  out.WriteU32(static_cast<uint32_t>(jpeg.Size()));
  out.Write(jpeg.Memory(), static_cast<size_t>(jpeg.Size()));
}

bool SkipPictureEntry(TStream& in) {
  bool complete = true;
  ReadStreamString(&in, &complete);
  uint32_t size = 0;
  // The declared size is checked against the bytes left before seeking, so a corrupt size fails
  // instead of jumping past the end.
  if (!complete || !in.ReadU32(size) || size > in.Size() - in.Position()) return false;
  in.Seek(in.Position() + size);
  return true;
}

bool ReadPictureEntry(TStream& in, TARGB8888& into) {
  bool complete = true;
  const std::string name = ReadStreamString(&in, &complete);
  uint32_t size = 0;
  if (!complete || !in.ReadU32(size) || size > in.Size() - in.Position()) return false;
  TMemoryStream data;
  data.SetSize(size);
  if (!in.ReadExact(const_cast<uint8_t*>(data.Memory()), size)) return false;
  // The entry fills a picture of the screen's size: a bigger declared picture is not decoded.
  TImageSizeLimit limit(into.GetWidth(), into.GetHeight());
  TARGB8888 picture;
  // A picture that fails to decode still counts as read: the entry was consumed, and the target
  // keeps its previous pixels.
  if (Decode(picture, &data, name))
    picture.CopyRectTo(&into, 0, 0, 0, 0, picture.GetWidth(), picture.GetHeight());
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void ScreenStateBlock::Write(uint8_t* out) const {
  // Zeroing first leaves bytes 159-160, the unused name bytes and the tail after 165 as zeros.
  std::memset(out, 0, kSize);
  PutI32(out + 0, Background);
  out[4] = FullRedraw;
  // The name field holds 127 bytes at offset 6, up to offset 133 where Kind sits; longer names are
  // cut.
  const size_t n = std::min<size_t>(FileName.size(), 127);
  out[5] = static_cast<uint8_t>(n);
  std::memcpy(out + 6, FileName.data(), n);
  out[133] = Kind;
  PutI32(out + 134, static_cast<uint32_t>(Elapsed));
  PutI32(out + 138, static_cast<uint32_t>(Duration));
  PutI32(out + 142, TargetColour);
  PutI32(out + 146, StartColour);
  out[150] = Blend;
  out[151] = SoundChannel;
  out[152] = StreamSlot;
  PutI32(out + 153, static_cast<uint32_t>(Depth));
  out[157] = HasCapture;
  out[158] = HasBuffer;
  PutI32(out + 161, static_cast<uint32_t>(Smoothing));
}

void ScreenStateBlock::Read(const uint8_t* in) {
  Background = GetU32(in + 0);
  FullRedraw = in[4];
  // The length byte is clamped too, so a corrupt length cannot read past the name field.
  FileName.assign(reinterpret_cast<const char*>(in + 6), std::min<size_t>(in[5], 127));
  Kind = in[133];
  Elapsed = static_cast<int32_t>(GetU32(in + 134));
  Duration = static_cast<int32_t>(GetU32(in + 138));
  TargetColour = GetU32(in + 142);
  StartColour = GetU32(in + 146);
  Blend = in[150];
  SoundChannel = in[151];
  StreamSlot = in[152];
  Depth = static_cast<int32_t>(GetU32(in + 153));
  HasCapture = in[157];
  HasBuffer = in[158];
  Smoothing = static_cast<int32_t>(GetU32(in + 161));
}

// ---------------------------------------------------------------------------------------------

TZelGraphic::TZelGraphic(TSound* sound)
    : Compositor(std::make_unique<TARGB8888CellDraw>()),
      Captured(std::make_unique<TARGB8888>()),
      Output(std::make_unique<TARGB8888>()),
      TransitionImage(std::make_unique<TImageLib>(sound)) {
  // The block keeps the transition image's own sound slot and first channel, so later saves carry
  // them.
  S.StreamSlot = static_cast<uint8_t>(TransitionImage->S.StreamSlot);
  S.SoundChannel = static_cast<uint8_t>(TransitionImage->S.FirstChannel);
  // Width and Height start at 0, so this call always allocates the layers at screen size.
  SetSize(CurrentSystemData.ScreenWidth, CurrentSystemData.ScreenHeight);
  S.Elapsed = 0;
  FullPresentDue = true;
}

TZelGraphic::~TZelGraphic() = default;

void TZelGraphic::SetSize(int32_t width, int32_t height) {
  // The width check also rebuilds the layers when Captured was never sized, even if the stored
  // size matches.
  if (width == Width && height == Height && Captured->GetWidth() == width) return;
  Width = width;
  Height = height;
  Compositor->SetSize(width, height);
  Captured = std::make_unique<TARGB8888>();
  Output = std::make_unique<TARGB8888>();
  Captured->SetSize(width, height);
  Output->SetSize(width, height);
  // The new layers are in use at once, so no pending black fill may overwrite them.
  capturedBlackDue_ = outputBlackDue_ = false;
}

TARGB8888& TZelGraphic::CapturedLayer() {
  // The black fill owed since EndTransition happens on the first read, and only once.
  if (capturedBlackDue_) OpaqueBlack(*Captured);
  capturedBlackDue_ = false;
  return *Captured;
}

TARGB8888& TZelGraphic::OutputLayer() {
  if (outputBlackDue_) OpaqueBlack(*Output);
  outputBlackDue_ = false;
  return *Output;
}

void TZelGraphic::Reset() {
  // EndTransition runs with Kind already tkNone, so it copies nothing into the scene and only
  // resets the timing and schedules the black layers.
  S = ScreenStateBlock{};
  S.Background = 0;
  S.Depth = 0;
  EndTransition();
  Compositor->ResetAll();
  TransitionImage->Clear();
  S.Background = 0xFF000000u;
}

int32_t TZelGraphic::Progress() const {
  // Example: Elapsed 500 of Duration 1000 gives 127. A duration below 1 means no progress.
  if (S.Duration < 1) return 0;
  return static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{S.Elapsed} * 255 / S.Duration, 0, 255));
}

bool TZelGraphic::WholeScreenMix() const {
  // Only these kinds at full depth are mixed after the compositor renders. Frozen and animated
  // transitions are always compositor layers.
  return S.Depth == ScreenStateBlock::kWholeScreen &&
         (S.Kind == tkFadeIn || S.Kind == tkFadeOut || S.Kind == tkRuleIn ||
          S.Kind == tkRuleOut || S.Kind == tkColour);
}

void TZelGraphic::RenderScreen(bool interlace, double offsetX, double offsetY, double zoomX,
                               double zoomY, int32_t depthLimit) {
  Compositor->CameraDepthLimit = 1000;
  if (S.FullRedraw) Compositor->RequestFullRedraw();
  const int32_t p = Progress();
  // A transition cut at a depth is drawn as a layer at that depth, so objects above it still show.
  // Frozen and animated transitions are drawn as layers at any depth.
  if (S.Kind != tkNone &&
      (S.Depth != ScreenStateBlock::kWholeScreen || S.Kind == tkFrozen || S.Kind == tkAnimated)) {
    // Read only here: a frame without a transition leaves the captured picture untouched.
    TARGB8888* captured = S.Kind == tkAnimated ? Captured.get() : &CapturedLayer();
    const double w = captured->GetWidth(), h = captured->GetHeight();
    const double depth = S.Depth;
    switch (S.Kind) {
      case tkFrozen:
        // Frozen captures are drawn at depth 60000 or lower.
        Compositor->AddImage(captured, 0, 0, 0, 0, 0, w, h, std::min(60000, S.Depth), 0,
                             255, 0, 0xFFFFFF, 1);
        break;
      case tkFadeIn:
      case tkFadeOut:
        // A fade-in draws the capture at opacity 255 - p, so it fades away to show the scene; at
        // p=64 the capture is still at 191.
        Compositor->AddImage(captured, 0, 0, 0, 0, 0, w, h, depth, 0,
                             S.Kind == tkFadeIn ? 255 - p : p, 0, 0xFFFFFF, 2);
        break;
      case tkRuleIn:
      case tkRuleOut:
        Compositor->AddRuleWipe(captured, S.Kind == tkRuleIn ? 255 - p : p, 0, 0, 0, 0, w,
                                h, depth, 0, 0, 0xFFFFFF, 2, S.Smoothing);
        break;
      case tkColour:
        // Blend codes 0..6 map to a drawing mode; any other code draws no colour layer.
        if (const int32_t mode = ColourFadeMode(S.Blend); mode >= 0)
          Compositor->AddColorRect(LerpColor(S.StartColour, S.TargetColour, p), mode, 0, 0, w, h,
                                   depth, 0);
        break;
      case tkAnimated:
        TransitionImage->Draw(Compositor.get(), std::min(60000, S.Depth), 0, 0, 1.0, 1.0, 0);
        break;
      default:
        break;
    }
  }
  Compositor->RenderFrame(S.Background, interlace, offsetX, offsetY, zoomX, zoomY, depthLimit);
  if (!WholeScreenMix()) return;
  // The blend routines read the global InterlaceMode, so it is set for this frame and restored
  // afterwards.
  const uint8_t savedInterlace = InterlaceMode;
  InterlaceMode = interlace ? 1 : 0;
  TARGB8888* scene = Compositor->ScreenImage.get();
  TARGB8888* output = &OutputLayer();
  const int32_t iw = Captured->GetWidth(), ih = Captured->GetHeight();
  switch (S.Kind) {
    case tkFadeIn:
    case tkFadeOut:
      // The capture and the rendered scene are mixed into Output, which GetScreenImage then
      // returns.
      CapturedLayer().CrossFade(output, scene, 0, 0, 0, 0, iw, ih,
                          S.Kind == tkFadeIn ? 255 - p : p);
      break;
    case tkRuleIn:
    case tkRuleOut:
      CapturedLayer().RuleBlend(output, scene, 0, 0, 0, 0, iw, ih,
                          S.Kind == tkRuleIn ? 255 - p : p, S.Smoothing);
      break;
    case tkColour:
      if (const int32_t mode = ColourFadeMode(S.Blend); mode >= 0)
        scene->BlendColor(output, 0, 0, iw, ih, LerpColor(S.StartColour, S.TargetColour, p),
                          static_cast<uint8_t>(mode));
      else
        scene->CopyRectTo(output, 0, 0, 0, 0, iw, ih);
      break;
    default:
      break;
  }
  InterlaceMode = savedInterlace;
}

void TZelGraphic::AdvanceTransition(int32_t elapsedMs) {
  // Elapsed stops at Duration, so a late frame cannot push progress past 255.
  if (S.Elapsed < S.Duration)
    S.Elapsed = static_cast<int32_t>(std::min<int64_t>(int64_t{S.Elapsed} + elapsedMs, S.Duration));
  const bool done = S.Elapsed >= S.Duration;
  bool ended = false;
  // In-kinds end with nothing covering the scene. Out-kinds end frozen, so the capture keeps
  // covering the screen until the transition is ended.
  switch (S.Kind) {
    case tkFadeIn:
    case tkRuleIn:
    case tkSavedIn:
      if (done) S.Kind = tkNone, ended = true;
      break;
    case tkFadeOut:
    case tkRuleOut:
    case tkSavedOut:
      if (done) S.Kind = tkFrozen, ended = true;
      break;
    case tkColour:
      // A colour fade ends only when its target colour has zero alpha. An opaque target keeps
      // covering the screen, with progress held at 255.
      if (done && (S.TargetColour >> 24) == 0) S.Kind = tkNone, ended = true;
      break;
    case tkAnimated: {
      TAnimationBMP& animation = TransitionImage->Animation();
      const int32_t length = animation.Data() ? animation.Data()->Length : 0;
      // The speed stretches the animation to the transition time: an animation 2000 long played
      // over 1000 ms gets speed 2.0.
      animation.Speed = length > 0 && S.Duration > 0 ? static_cast<double>(length) / S.Duration : 1.0;
      TransitionImage->Update(0xFFFF, elapsedMs);
      if (animation.IsFinished()) S.Kind = tkNone;
      break;
    }
    default:
      break;
  }
  // Switching kinds changes which image is shown, so every cell is redrawn and the next present
  // covers the whole surface.
  if (ended) {
    Compositor->InvalidateAll();
    FullPresentDue = true;
  }
}

TARGB8888* TZelGraphic::GetScreenImage() {
  return WholeScreenMix() ? &OutputLayer() : Compositor->ScreenImage.get();
}

void TZelGraphic::Present(TFrameSurface* surface, int32_t x, int32_t y, bool full,
                          bool interlace) {
  if (!surface) return;
  // Output is presented as one rectangle of its full size, and only after the copy succeeded.
  if (GetScreenImage() == Output.get()) {
    const uint8_t savedInterlace = InterlaceMode;
    InterlaceMode = interlace ? 1 : 0;
    const bool copied =
        Output->CopyToSurface(surface, x, y, 0, 0, Output->GetWidth(), Output->GetHeight());
    InterlaceMode = savedInterlace;
    if (copied) surface->PresentRects({TFrameRect{x, y, Output->GetWidth(), Output->GetHeight()}});
  } else {
    // A full present is forced once after any transition change, then the compositor sends only
    // its changed bands.
    Compositor->PresentBands(surface, x, y, full || FullPresentDue, interlace);
  }
  FullPresentDue = false;
}

bool TZelGraphic::SaveScreenBitmap(TStream& stream) {
  TARGB8888* shown = GetScreenImage();
  if (!shown) return false;
  // Alpha is forced to opaque first, so the saved bitmap has no see-through pixels.
  SetOpaque(*shown);
  return shown == Output.get() ? Output->SaveBmpToStream(&stream)
                               : Compositor->SaveToStream(&stream);
}

void TZelGraphic::BeginTransition(uint8_t kind, int32_t ms, int32_t depth) {
  // Clearing the transition image and the file name keeps an earlier rule or animation from
  // leaking into the new transition; the capture is kept.
  TransitionImage->Clear();
  S.FileName.clear();
  S.Kind = kind;
  S.Elapsed = 0;
  S.Duration = ms;
  S.Depth = depth;
  FullPresentDue = true;
}

void TZelGraphic::StartFadeIn(int32_t ms, int32_t depth) { BeginTransition(tkFadeIn, ms, depth); }
void TZelGraphic::StartFadeOut(int32_t ms, int32_t depth) { BeginTransition(tkFadeOut, ms, depth); }

void TZelGraphic::StartColourFade(int32_t ms, int32_t depth, uint32_t colour, int32_t blend) {
  BeginTransition(tkColour, ms, depth);
  // The start colour is the previous target, so successive colour fades continue from where the
  // last one ended.
  S.StartColour = S.TargetColour;
  S.TargetColour = colour;
  S.Blend = static_cast<uint8_t>(blend);
}

void TZelGraphic::StartRuleWipe(uint8_t kind, int32_t ms, int32_t depth, std::string_view file,
                                int32_t smoothing) {
  BeginTransition(kind, ms, depth);
  // A smoothing value outside 0..7 becomes 3.
  S.Smoothing = smoothing < 0 || smoothing > 7 ? 3 : smoothing;
  // The rule picture becomes the captured layer's alpha, which RuleBlend and AddRuleWipe then read
  // against the progress.
  LoadRuleImage(file);
  S.FileName = std::string(file.substr(0, 127));
}

void TZelGraphic::StartRuleWipeIn(int32_t ms, int32_t depth, std::string_view file,
                                  int32_t smoothing) {
  StartRuleWipe(tkRuleIn, ms, depth, file, smoothing);
}
void TZelGraphic::StartRuleWipeOut(int32_t ms, int32_t depth, std::string_view file,
                                   int32_t smoothing) {
  StartRuleWipe(tkRuleOut, ms, depth, file, smoothing);
}

void TZelGraphic::GiveCaptureToAnimation() {
  TAnimationBMP& animation = TransitionImage->Animation();
  // The first image of the animation is given the capture, so the animation plays over the
  // captured screen.
  if (animation.Images && !animation.Images->Items.empty() && animation.Images->Items[0])
    animation.Images->Items[0]->AssignImage(&CapturedLayer());
}

void TZelGraphic::StartAnimatedTransition(int32_t ms, int32_t depth, std::string_view file) {
  // Nothing starts without a capture or with a file that is not a ".b" animation.
  if (Captured->Empty() || LowerExtension(file) != ".b") return;
  BeginTransition(tkAnimated, ms, depth);
  S.FileName = std::string(file.substr(0, 127));
  TransitionImage->LoadFiles(file, true);
  // The animation is placed at the origin at depth 65500 and 100 % zoom.
  TransitionImage->MoveTo(0, 0, 65500, 100, 100, 0, 0);
  GiveCaptureToAnimation();
  TransitionImage->PlayMotion(0, true);
  TransitionImage->SetStreamChannel(S.StreamSlot);
  TransitionImage->SetSoundChannel(S.SoundChannel);
  TransitionImage->Show();
}

void TZelGraphic::FadeIn(int32_t ms, int32_t depth, std::string_view file, int32_t smoothing) {
  // An empty file name means a plain fade, ".b" means an animated transition, and any other file
  // is a rule picture.
  if (file.empty())
    StartFadeIn(ms, depth);
  else if (LowerExtension(file) == ".b")
    StartAnimatedTransition(ms, depth, file);
  else
    StartRuleWipeIn(ms, depth, file, smoothing);
}

void TZelGraphic::FadeOut(int32_t ms, int32_t depth, std::string_view file, int32_t smoothing) {
  // A ".b" file starts no fade-out; animated transitions only run inward.
  if (file.empty())
    StartFadeOut(ms, depth);
  else if (LowerExtension(file) != ".b")
    StartRuleWipeOut(ms, depth, file, smoothing);
}

void TZelGraphic::CaptureScreen(int32_t depth) {
  TransitionImage->Clear();
  // A screen that is already frozen keeps its capture; a second capture would only copy the frozen
  // picture again.
  if (S.Kind == tkFrozen) return;
  TARGB8888* scene = Compositor->ScreenImage.get();
  // The scene is first rendered up to the capture depth, and that image is copied. It is then
  // rendered whole again, so the compositor holds the full scene.
  if (OnRenderScene) OnRenderScene(depth);
  TARGB8888& captured = CapturedLayer();
  if (scene) scene->CopyRectTo(&captured, 0, 0, 0, 0, scene->GetWidth(), scene->GetHeight());
  if (depth != ScreenStateBlock::kWholeScreen && OnRenderScene)
    OnRenderScene(ScreenStateBlock::kWholeScreen);
  SetOpaque(captured);
  S.Kind = tkFrozen;
  S.Depth = depth;
  S.Elapsed = S.Duration = 0;
  S.TargetColour = 0xFF000000u;
  S.Blend = 0;
  FullPresentDue = true;
}

void TZelGraphic::EndTransition() {
  TARGB8888* scene = Compositor->ScreenImage.get();
  if (scene) {
    // The picture last shown stays in the scene image: the capture after a freeze, or Output after
    // an out-fade, an out-wipe or a colour fade.
    if (S.Kind == tkFrozen)
      CapturedLayer().CopyRectTo(scene, 0, 0, 0, 0, Captured->GetWidth(), Captured->GetHeight());
    else if (S.Kind == tkFadeOut || S.Kind == tkRuleOut || S.Kind == tkColour)
      OutputLayer().CopyRectTo(scene, 0, 0, 0, 0, Output->GetWidth(), Output->GetHeight());
  }
  Compositor->InvalidateAll();
  TransitionImage->Clear();
  S.Elapsed = 0;
  S.Depth = ScreenStateBlock::kWholeScreen;
  S.Kind = tkNone;
  S.Duration = 0;
  S.TargetColour = 0;
  S.Blend = 0;
  S.FullRedraw = 0;
  FullPresentDue = true;
  // Both layers read black from here on; they are filled when next used.
  capturedBlackDue_ = outputBlackDue_ = true;
}

bool TZelGraphic::LoadRuleImage(std::string_view file) {
  std::unique_ptr<TMemoryStream> stream = OpenGameFile(file);
  if (!stream) return false;
  TARGB8888 rule;
  // A picture already decoded ahead of time is used first; the file is decoded only when none was
  // waiting.
  if (!rule.AdoptBitmap(TakeReadAhead(file, stream.get())) && !Decode(rule, stream.get(), file))
    return false;
  CapturedLayer().SetAlphaFrom(&rule);
  return true;
}

void TZelGraphic::SaveState(TStream& stream) {
  // A copy is written, so the flags describe only this save and the live state keeps its own.
  ScreenStateBlock block = S;
  block.HasCapture = block.HasBuffer = 0;
  TMemoryStream entries;
  // Any transition except a colour fade needs the capture to be redrawn after loading, so it is
  // saved.
  if (S.Kind != tkNone && S.Kind != tkColour) {
    TARGB8888& captured = CapturedLayer();
    SetOpaque(captured);
    WriteJpegEntry(entries, captured, "Capture.jpg");
    block.HasCapture = 1;
  }
  if (TARGB8888* scene = Compositor->ScreenImage.get()) {
    SetOpaque(*scene);
    WriteJpegEntry(entries, *scene, "Buffer.jpg");
    block.HasBuffer = 1;
  }
  // The order is block, transition image state, capture entry, scene entry; SkipState and
  // LoadState read in exactly this order.
  uint8_t bytes[ScreenStateBlock::kSize];
  block.Write(bytes);
  stream.Write(bytes, sizeof bytes);
  TransitionImage->SaveState(stream);
  stream.Write(entries.Memory(), static_cast<size_t>(entries.Size()));
}

bool TZelGraphic::SkipState(TStream& stream) {
  uint8_t bytes[ScreenStateBlock::kSize];
  if (!stream.ReadExact(bytes, sizeof bytes)) return false;
  ScreenStateBlock block;
  block.Read(bytes);
  if (!TImageLib::SkipState(stream)) return false;
  if (block.HasCapture == 1 && !SkipPictureEntry(stream)) return false;
  return block.HasBuffer != 1 || SkipPictureEntry(stream);
}

bool TZelGraphic::LoadState(TStream& stream) {
  // Reset comes first, so a load that fails part-way leaves a partly restored screen and not the
  // old one.
  Reset();
  uint8_t bytes[ScreenStateBlock::kSize];
  if (!stream.ReadExact(bytes, sizeof bytes)) return false;
  S.Read(bytes);
  if (!TransitionImage->LoadState(stream)) return false;
  if (S.HasCapture == 1 && !ReadPictureEntry(stream, CapturedLayer())) return false;
  if (TARGB8888* scene = Compositor->ScreenImage.get()) {
    // The scene is blackened first, so a save without a scene entry, or with an entry that fails
    // to decode, shows black.
    OpaqueBlack(*scene);
    if (S.HasBuffer == 1 && !ReadPictureEntry(stream, *scene)) return false;
  }
  // Rule pictures are not stored in the save: the rule is reloaded from its file name into the
  // restored capture's alpha.
  if (S.Kind == tkRuleIn || S.Kind == tkRuleOut) LoadRuleImage(S.FileName);
  // The restored capture is handed to the animation again, since loading its state rebuilt its
  // images.
  if (S.Kind == tkAnimated) GiveCaptureToAnimation();
  Compositor->InvalidateAll();
  FullPresentDue = true;
  return true;
}

}  // namespace zel
