#pragma once

// The display list of a film: placed characters by depth, and the sprites' timelines, each a
// clip with its own frame, play state and variables. The timelines step them; the renderer
// draws them; the actions read and change them.

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/movie/swf/format/SwfData.h"
#include "engine/movie/swf/display/SwfOrdered.h"

namespace zel {

// How deep sprites may nest on the display list, and how deep drawing and hit tests go.
constexpr int kSwfMaxNesting = 32;

// Where the display list's depths of scripts (0 and up as they count them) begin.
constexpr int32_t kScriptDepths = 16384;

struct TSwfObject;
struct TSwfField;
struct TSwfBitmapData;

// The text of a value: made once and shared, never changed, so that values copy no text. A
// film's values live on the thread that plays it, so its count needs no atomics. It reads as a
// const std::string.
class TSwfString {
 public:
  static constexpr size_t npos = std::string::npos;
  TSwfString() = default;
  TSwfString(std::string s) : p_(s.empty() ? nullptr : new TRep{1, std::move(s)}) {}
  TSwfString(const char* s) : TSwfString(std::string(s)) {}
  TSwfString(std::string_view s) : TSwfString(s.data(), s.size()) {}
  // Made in place from its bytes, with no string between.
  TSwfString(const char* s, size_t n) : p_(n == 0 ? nullptr : new TRep{1, std::string(s, n)}) {}
  TSwfString(const TSwfString& o) noexcept : p_(o.p_) {
    if (p_) ++p_->Refs;
  }
  TSwfString(TSwfString&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  TSwfString& operator=(const TSwfString& o) noexcept {
    if (o.p_) ++o.p_->Refs;
    Release();
    p_ = o.p_;
    return *this;
  }
  TSwfString& operator=(TSwfString&& o) noexcept {
    if (this != &o) {
      Release();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  TSwfString& operator=(std::string s) { return *this = TSwfString(std::move(s)); }
  TSwfString& operator=(const char* s) { return *this = TSwfString(s); }
  __attribute__((always_inline)) ~TSwfString() { Release(); }

  const std::string& str() const { return p_ ? p_->S : Empty(); }
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }
  size_t size() const { return p_ ? p_->S.size() : 0; }
  size_t length() const { return size(); }
  bool empty() const { return !p_; }
  const char* c_str() const { return str().c_str(); }
  const char* data() const { return str().data(); }
  char operator[](size_t i) const { return str()[i]; }
  char front() const { return str().front(); }
  char back() const { return str().back(); }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }
  std::string substr(size_t at = 0, size_t n = npos) const { return str().substr(at, n); }
  template <class... TArgs>
  size_t find(TArgs&&... a) const { return str().find(std::forward<TArgs>(a)...); }
  template <class... TArgs>
  size_t rfind(TArgs&&... a) const { return str().rfind(std::forward<TArgs>(a)...); }
  template <class... TArgs>
  size_t find_first_of(TArgs&&... a) const { return str().find_first_of(std::forward<TArgs>(a)...); }
  template <class... TArgs>
  size_t find_first_not_of(TArgs&&... a) const { return str().find_first_not_of(std::forward<TArgs>(a)...); }
  template <class... TArgs>
  size_t find_last_of(TArgs&&... a) const { return str().find_last_of(std::forward<TArgs>(a)...); }
  template <class... TArgs>
  int compare(TArgs&&... a) const { return str().compare(std::forward<TArgs>(a)...); }
  // Whether two texts are one made once (equal then without comparing).
  bool Same(const TSwfString& o) const { return p_ == o.p_; }
  // Which text made once this is, while it lives.
  const void* Id() const { return p_; }

  friend bool operator==(const TSwfString& a, const TSwfString& b) { return a.p_ == b.p_ || a.str() == b.str(); }
  friend bool operator==(const TSwfString& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const TSwfString& a, const char* b) { return a.str() == b; }
  friend bool operator==(const TSwfString& a, std::string_view b) { return a.str() == b; }
  friend bool operator<(const TSwfString& a, const TSwfString& b) { return a.str() < b.str(); }
  friend std::string operator+(const TSwfString& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const std::string& a, const TSwfString& b) { return a + b.str(); }
  friend std::string operator+(const TSwfString& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const char* a, const TSwfString& b) { return a + b.str(); }
  friend std::string operator+(const TSwfString& a, char b) { return a.str() + b; }
  friend std::string operator+(char a, const TSwfString& b) { return a + b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const TSwfString& s) { return out << s.str(); }

 private:
  struct TRep {
    uint32_t Refs;
    std::string S;
  };
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  // The test of an empty text stays where it is written: most values hold none.
  __attribute__((always_inline)) void Release() noexcept {
    if (p_) {
      if (--p_->Refs == 0) delete p_;
      p_ = nullptr;
    }
  }
  TRep* p_ = nullptr;
};

// A value of the actions: numbers and booleans in N, strings in S, objects (held by the
// action machine, which outlives every value) in O.
struct TSwfValue {
  enum Type : uint8_t { Undefined, String, Number, Boolean, Null, Object } T = Undefined;
  TSwfString S{};
  double N = 0;
  TSwfObject* O = nullptr;
  // Made by hand, so that an empty value ({}) is its four fields set, not a block cleared
  // first: values are made and dropped on every action.
  TSwfValue() noexcept {}
  explicit TSwfValue(Type t, TSwfString s = {}, double n = 0, TSwfObject* o = nullptr) noexcept
      : T(t), S(std::move(s)), N(n), O(o) {}
};

struct TSwfClip;
struct TSwfShapePaths;

// What the actions drew on a clip (beginFill, lineTo...): its styles and edges kept as a
// shape's, in whole twips, with the pen and the contour the open fill began.
struct TSwfDrawing {
  TSwfShape Shape;
  double PenX = 0, PenY = 0;
  double StartX = 0, StartY = 0;  // where the open fill's contour began
  uint16_t Fill = 0, Line = 0;    // the styles taking new edges, 0 none
  // The box of the edges drawn, without and with the reach of their strokes.
  bool Any = false;
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  double SX0 = 0, SY0 = 0, SX1 = 0, SY1 = 0;
  uint64_t Version = 0;  // changes with every edge and style, for the renderer
  // The film's count of drawn edges and styles alive, kept by the drawings: each edge counts
  // as what drawing it costs (the pieces flattening makes of a curve, the area a stroke
  // sweeps), each style as one.
  std::shared_ptr<int64_t> Live;
  int64_t Cost = 0;   // this drawing's part of that count
  double Counted = 0;  // the same before rounding up
  // The paths made from the edges, once asked and until they change.
  mutable std::shared_ptr<const TSwfShapePaths> Paths;
  TSwfDrawing() = default;
  TSwfDrawing(const TSwfDrawing& o);
  TSwfDrawing& operator=(const TSwfDrawing&) = delete;
  ~TSwfDrawing();
  // The pen's moves in twips; a fill's contour is closed where it ends.
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void CurveTo(double cx, double cy, double x, double y);
  // A new fill style (null: none) after the open fill is closed; a new line style (null: none).
  void BeginFill(const TSwfFill* fill);
  void SetLine(const TSwfLine* line);
  void EndFill() { BeginFill(nullptr); }
  int64_t Size() const { return Cost; }
};

// A button on a display list as the actions see it, found again by its parent and depth.
struct TSwfButtonRef {
  std::weak_ptr<TSwfClip> Parent;
  int32_t Depth = 0;
  TSwfObject* Object = nullptr;
  bool HasTabIndex = false;
  int32_t TabIndex = 0;
};

// A film or picture loaded into a clip or level: its own characters, version and address.
struct TSwfLoadedFilm {
  TSwfMovie Movie;
  std::string Url;
  size_t Bytes = 0;
  bool Picture = false;  // a JPEG, PNG or GIF file
  uint64_t Serial = 0;   // which load made it: never the same for two films
};

struct TSwfInstance {
  uint16_t CharacterId = 0;
  // The timeline's depth; scripts count theirs from -16384 (less kScriptDepths).
  int32_t Depth = 0;
  TSwfMatrix Matrix;
  TSwfCxform Cxform;
  uint16_t Ratio = 0;
  uint16_t ClipDepth = 0;
  std::string Name;
  bool Visible = true;
  uint8_t ButtonState = 0;  // 0 up, 1 over, 2 down
  std::shared_ptr<TSwfClip> Clip;  // sprites
  std::shared_ptr<TSwfField> Field;  // text fields
  std::shared_ptr<TSwfButtonRef> Button;  // buttons, once the actions have seen them
  // Buttons: the sprites of the state showing, by their records' depths, held by a clip that
  // stands for the button as their parent.
  std::shared_ptr<TSwfClip> States;
  // PlaceObject3's effects, kept until a placement changes them.
  std::vector<TSwfFilter> Filters;
  uint8_t BlendMode = 0;
  bool CacheAsBitmap = false;
  // A script's bitmap attached to a clip (attachBitmap): its pixels, one a pixel of the clip.
  std::shared_ptr<TSwfBitmapData> Bitmap;
  bool Smoothing = false;
  // Scripts' own scale and rotation (kept apart from the matrix, as a negative scale or a
  // rotation past 180 degrees reads back as set), worked out from the matrix until set.
  bool HasScale = false;
  double XScale = 1, YScale = 1, Rotation = 0, Skew = 0;  // rotation in degrees, skew in radians
  // Moved or transformed by a script: the timeline moves it no more.
  bool Scripted = false;
  TSwfInstance() = default;
  TSwfInstance(const TSwfInstance&) = default;
  TSwfInstance& operator=(const TSwfInstance&) = default;
  // A sprite outliving its place (held by running actions) forgets it.
  ~TSwfInstance();
};

// The sound transform a Sound object sets on a clip (or the whole film): volume, then how much of
// the left and right channels goes to each side (left to left, left to right, right to left,
// right to right), in percent, as Flash keeps them: 32-bit integers.
struct TSwfSoundMix {
  int32_t Volume = 100;
  int32_t Mix[4] = {100, 0, 0, 100};
};

struct TSwfClip {
  const TSwfTimeline* Timeline = nullptr;
  std::map<int32_t, TSwfInstance> DisplayList;
  int32_t Frame = 0;  // 0-based
  bool Playing = true;
  uint64_t PlacedStep = 0;  // a sprite placed in a frame step starts in the next one
  TSwfClip* Parent = nullptr;
  TSwfInstance* Owner = nullptr;  // null once its place is gone
  int32_t Level = 0;
  TSwfOrdered<TSwfValue> Variables;  // in the order they were made
  // The actions the film gave the placed sprite for its events.
  const std::vector<TSwfClipAction>* Events = nullptr;
  // The clip as the actions see it (made when they first do).
  TSwfObject* Object = nullptr;
  // The player's count of live clips, when it keeps one.
  std::shared_ptr<int64_t> Count;
  // A clip set as this one's mask by the actions, and the clip this one masks (drawn only as
  // that clip's mask).
  std::weak_ptr<TSwfClip> Mask, MaskOf;
  // Where the clip was last dropped while dragged: the target path of the clip under it.
  std::string DropTarget;
  // tabIndex, when the actions set one.
  bool HasTabIndex = false;
  int32_t TabIndex = 0;
  int8_t FocusRect = -1;  // _focusrect: -1 null (the film's), 0 false, 1 true
  // A duplicate took the clip's static text from TextSnapshot's sight.
  bool StaticTextGiven = false;
  TSwfSoundMix SoundMix;
  // Off the display list: the path it had there, and whether its unload events still run
  // (it answers to its name until they have).
  std::string GonePath;
  bool Unloading = false;
  // The film the clip's timeline comes from when one was loaded into it or a clip above it;
  // none for the film the player was given.
  std::shared_ptr<const TSwfLoadedFilm> Film;
  // A film loaded into this very clip (its _root, its _url), and whether its _root stays here.
  bool FilmRoot = false, LockRoot = false;
  std::string LoadedUrl;
  // The actions' drawing, drawn under the clip's children; none until they draw.
  std::shared_ptr<TSwfDrawing> Drawing;
  ~TSwfClip();
};

}  // namespace zel
