// flash.filters: the filter classes with Flash's defaults and clamping, and MovieClip.filters
// read and set as copies. A filter's state is native; its members are computed from it.

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include "engine/movie/swf/display/SwfBitmapData.h"

namespace zel {

using namespace swfm;

namespace {

// The filter classes, in the order their prototypes are kept.
enum TKind : int {
  kKindBase, kKindBevel, kKindBlur, kKindColorMatrix, kKindConvolution, kKindDisplacement, kKindDropShadow,
  kKindGlow, kKindGradientBevel, kKindGradientGlow, kKindCount
};

// Members of the filter classes.
enum TMember : int {
  mDistance, mAngle, mColor, mAlpha, mHighlightColor, mHighlightAlpha, mShadowColor, mShadowAlpha,
  mQuality, mStrength, mInner, mKnockout, mHideObject, mBlurX, mBlurY, mType, mColors, mAlphas,
  mRatios, mMatrix, mMatrixX, mMatrixY, mDivisor, mBias, mPreserveAlpha, mClamp, mMapBitmap,
  mMapPoint, mComponentX, mComponentY, mScaleX, mScaleY, mMode, mCount
};

// Indexed by TMember. FilterGet and FilterSet pass both sides through Key() when they compare, so
// a script's name matches however Key normalises it.
const char* const kMemberNames[mCount] = {
    "distance", "angle", "color", "alpha", "highlightColor", "highlightAlpha", "shadowColor",
    "shadowAlpha", "quality", "strength", "inner", "knockout", "hideObject", "blurX", "blurY",
    "type", "colors", "alphas", "ratios", "matrix", "matrixX", "matrixY", "divisor", "bias",
    "preserveAlpha", "clamp", "mapBitmap", "mapPoint", "componentX", "componentY", "scaleX",
    "scaleY", "mode"};

// Each class: its name, its members in Flash's order, and its constructor's arguments in order.
struct TClassInfo {
  // One of the TKind values. It picks the slot in filterProtos_ and in kFilterCtors.
  int Id;
  const char* Name;
  // Members are added to the prototype in this order, and they are the only names FilterGet and
  // FilterSet answer to for this class. Args maps constructor argument positions to members and
  // may use a different order: BevelFilter takes blurX before strength.
  std::vector<int> Members;
  std::vector<int> Args;
};

// Built once, on the first call. BitmapFilter must stay first, because MakeFilterGlobals makes the
// first prototype it builds the parent of all the others.
const std::vector<TClassInfo>& Classes() {
  static const std::vector<TClassInfo> k = {
      {kKindBase, "BitmapFilter", {}, {}},
      {kKindBevel, "BevelFilter",
       {mDistance, mAngle, mHighlightColor, mHighlightAlpha, mShadowColor, mShadowAlpha, mQuality,
        mStrength, mKnockout, mBlurX, mBlurY, mType},
       {mDistance, mAngle, mHighlightColor, mHighlightAlpha, mShadowColor, mShadowAlpha, mBlurX,
        mBlurY, mStrength, mQuality, mType, mKnockout}},
      {kKindBlur, "BlurFilter", {mBlurX, mBlurY, mQuality}, {mBlurX, mBlurY, mQuality}},
      {kKindColorMatrix, "ColorMatrixFilter", {mMatrix}, {mMatrix}},
      {kKindConvolution, "ConvolutionFilter",
       {mMatrixX, mMatrixY, mMatrix, mDivisor, mBias, mPreserveAlpha, mClamp, mColor, mAlpha},
       {mMatrixX, mMatrixY, mMatrix, mDivisor, mBias, mPreserveAlpha, mClamp, mColor, mAlpha}},
      {kKindDisplacement, "DisplacementMapFilter",
       {mMapBitmap, mMapPoint, mComponentX, mComponentY, mScaleX, mScaleY, mMode, mColor, mAlpha},
       {mMapBitmap, mMapPoint, mComponentX, mComponentY, mScaleX, mScaleY, mMode, mColor, mAlpha}},
      {kKindDropShadow, "DropShadowFilter",
       {mDistance, mAngle, mColor, mAlpha, mQuality, mInner, mKnockout, mBlurX, mBlurY, mStrength,
        mHideObject},
       {mDistance, mAngle, mColor, mAlpha, mBlurX, mBlurY, mStrength, mQuality, mInner, mKnockout,
        mHideObject}},
      {kKindGlow, "GlowFilter",
       {mColor, mAlpha, mQuality, mInner, mKnockout, mBlurX, mBlurY, mStrength},
       {mColor, mAlpha, mBlurX, mBlurY, mStrength, mQuality, mInner, mKnockout}},
      {kKindGradientBevel, "GradientBevelFilter",
       {mDistance, mAngle, mColors, mAlphas, mRatios, mBlurX, mBlurY, mQuality, mStrength, mKnockout,
        mType},
       {mDistance, mAngle, mColors, mAlphas, mRatios, mBlurX, mBlurY, mStrength, mQuality, mType,
        mKnockout}},
      {kKindGradientGlow, "GradientGlowFilter",
       {mDistance, mAngle, mColors, mAlphas, mRatios, mBlurX, mBlurY, mQuality, mStrength, mKnockout,
        mType},
       {mDistance, mAngle, mColors, mAlphas, mRatios, mBlurX, mBlurY, mStrength, mQuality, mType,
        mKnockout}},
  };
  return k;
}

// A linear search over the ten entries. An id that is not listed gives nullptr, which the callers
// treat as "no such member" or "no constructor".
const TClassInfo* ClassOf(int id) {
  for (const TClassInfo& c : Classes())
    if (c.Id == id) return &c;
  return nullptr;
}

// kMaxStops sizes the gradient arrays and caps Count. kMaxMatrixSide caps matrixX and matrixY, so
// a convolution grid holds at most 15 x 15 = 225 cells.
constexpr size_t kMaxStops = 16;
constexpr int kMaxMatrixSide = 15;

}  // namespace

// A filter as a script sees it: Flash's defaults for its class. A displacement map's bitmap is
// held as the filter object's Prim, so that the sweep reaches it.
struct TSwfFilterData {
  // A TKind value. It picks the class info, and so decides which members this data answers to.
  int Kind = kKindBase;
  double Distance = 4, Angle = 45, BlurX = 4, BlurY = 4, Strength = 1;
  // Colour and Highlight hold only 0xRRGGBB. Their alphas are the separate bytes below, and
  // FilterOf joins each pair back into 0xRRGGBBAA.
  uint32_t Colour = 0, Highlight = 0xFFFFFF;
  uint8_t Alpha = 255, HighlightAlpha = 255;
  // FilterSet stores it clamped to 0..15 and truncated; FilterOf narrows it to a byte.
  int32_t Quality = 1;
  bool Inner = false, Knockout = false, HideObject = false;
  // The bevel and gradient kinds read it as inner, outer or full. FilterSet lets no other string
  // in.
  std::string Type = "inner";
  // Gradients: room for 16 stops, Count of them in use (Flash keeps the rest).
  std::array<uint32_t, kMaxStops> Colours{};
  std::array<uint8_t, kMaxStops> Alphas{}, Ratios{};
  // The number of stops in use. Setting colors sets it, setting ratios can only lower it, and
  // setting alphas leaves it alone. Entries past an old Count keep their earlier bytes.
  size_t Count = 0;
  // Twenty values for a colour matrix. For a convolution it holds at least MatrixX * MatrixY
  // values, padded with zeros, and may be longer.
  std::vector<double> Matrix;
  int32_t MatrixX = 0, MatrixY = 0;
  double Divisor = 1, Bias = 0;
  bool PreserveAlpha = true, Clamp = true;
  // MapX and MapY are mapPoint's coordinates as integers. Each read of mapPoint builds a new point
  // from them.
  int32_t MapX = 0, MapY = 0, ComponentX = 0, ComponentY = 0;
  // FilterSet clamps both to -65535..65535.
  double ScaleX = 0, ScaleY = 0;
  std::string Mode = "wrap";

  // Only kinds whose defaults differ from the member initialisers change anything here. Glow
  // becomes red with blur 6 and strength 2. Convolution and displacement start with their colour
  // alpha at 0. The colour matrix starts as the identity.
  explicit TSwfFilterData(int kind) : Kind(kind) {
    if (kind == kKindGlow) {
      Colour = 0xFF0000;
      BlurX = BlurY = 6;
      Strength = 2;
    }
    if (kind == kKindConvolution || kind == kKindDisplacement) Alpha = 0;
    // Four rows of five, with 1 at positions 0, 6, 12 and 18. Each channel passes through
    // unchanged, with no offset.
    if (kind == kKindColorMatrix) Matrix = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  }
};

// The filter classes' constructors and clone.
struct TSwfMachine::TFilterLib {
  // Returns undefined for a base filter or for a self with no filter data. The clone gets a
  // separate TSwfFilterData, so later sets on one object leave the other unchanged. Prim, the
  // displacement bitmap, is the same value on both.
  static TSwfValue Clone(TCall& c) {
    TSwfMachine& m = c.M;
    TSwfObject* so = c.SelfObject();
    if (!so || !so->Filter || so->Filter->Kind == kKindBase) return TSwfValue{};
    const int kind = so->Filter->Kind;
    // Uses the class's own prototype from filterProtos_, not whatever prototype self had.
    TSwfObject* o = m.New(TSwfObject::Plain, m.filterProtos_[static_cast<size_t>(kind)]);
    o->Filter = std::make_shared<TSwfFilterData>(*so->Filter);
    o->Prim = so->Prim;
    return m.Obj(o);
  }
  // A constructor: only on a new object of the class.
  template <int Kind>
  static TSwfValue Make(TCall& c) {
    TSwfMachine& m = c.M;
    TSwfObject* so = c.SelfObject();
    // On an object that is not plain, or that already holds filter data, nothing changes and
    // undefined is returned. So calling a constructor on an existing filter cannot reset it.
    if (!so || so->Kind != TSwfObject::Plain || so->Filter) return TSwfValue{};
    const TClassInfo* info = ClassOf(Kind);
    if (!info) return TSwfValue{};
    // Fresh defaults come first, then each argument goes through FilterSet, so constructor
    // arguments are clamped and converted exactly as assignments are. Arguments past the class's
    // list are ignored, and missing ones keep the defaults.
    so->Filter = std::make_shared<TSwfFilterData>(Kind);
    // For ConvolutionFilter, matrixX and matrixY come before matrix. So new ConvolutionFilter(3,
    // 3, [1, 2]) sizes the grid first, and the two values are padded with zeros to nine.
    for (size_t i = 0; i < info->Args.size() && i < c.Args.size(); ++i) {
      // A colour matrix made from nothing stays the identity.
      if (c.Args[i].T == TSwfValue::Undefined && info->Args[i] != mMatrix) continue;
      m.FilterSet(so, kMemberNames[info->Args[i]], c.Args[i]);
    }
    return TSwfValue{};
  }
};

namespace {

using TFilterLib = TSwfMachine::TFilterLib;

// Indexed by TKind. MakeFilterGlobals picks each class's constructor by its Id.
constexpr TSwfNativeFn kFilterCtors[kKindCount] = {
    &TFilterLib::Make<kKindBase>,          &TFilterLib::Make<kKindBevel>,
    &TFilterLib::Make<kKindBlur>,          &TFilterLib::Make<kKindColorMatrix>,
    &TFilterLib::Make<kKindConvolution>,   &TFilterLib::Make<kKindDisplacement>,
    &TFilterLib::Make<kKindDropShadow>,    &TFilterLib::Make<kKindGlow>,
    &TFilterLib::Make<kKindGradientBevel>, &TFilterLib::Make<kKindGradientGlow>,
};

}  // namespace

// Creates the filters package as a hidden member of flash and fills filterProtos_. Clone and
// InstanceFilters read filterProtos_, so this must run before either.
void TSwfMachine::MakeFilterGlobals(TSwfObject* flash) {
  TSwfObject* filters = New(TSwfObject::Plain, objectProto_);
  flash->Props[Key("filters")] = {Obj(filters), kMemberHidden};
  // Sized to kKindCount and filled with nulls. The loop below sets each slot as it builds that
  // class.
  filterProtos_.assign(kKindCount, nullptr);
  // The classes take their places on the package in Flash's order.
  for (const char* name : {"BitmapFilter", "DropShadowFilter", "BlurFilter", "GlowFilter", "BevelFilter",
                           "GradientGlowFilter", "GradientBevelFilter", "ConvolutionFilter", "ColorMatrixFilter",
                           "DisplacementMapFilter"})
    filters->Props[Key(name)] = {TSwfValue{}, kMemberHidden};
  // Set after the first class, BitmapFilter. From then on every prototype inherits from
  // BitmapFilter's prototype, while BitmapFilter's own inherits from objectProto_.
  TSwfObject* base = nullptr;
  for (const TClassInfo& info : Classes()) {
    TSwfObject* proto = New(TSwfObject::Plain, base ? base : objectProto_);
    TSwfObject* ctor = NewNative(TSwfNativeRef{0, kFilterCtors[info.Id]});
    ctor->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
    proto->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
    // Overwrites the undefined placeholder stored above under the same key.
    filters->Props[Key(info.Name)] = {Obj(ctor), kMemberHidden};
    // The members are listed by for-in, then clone; their values come from the filter.
    for (int m : info.Members) proto->Props[Key(kMemberNames[m])] = {TSwfValue{}, 0};
    // Every prototype, BitmapFilter's included, gets its own native clone object. Called on a base
    // filter, clone returns undefined.
    proto->Props[Key("clone")] = {Obj(NewNative(TSwfNativeRef{0, &TFilterLib::Clone})), 0};
    filterProtos_[static_cast<size_t>(info.Id)] = proto;
    if (!base) base = proto;
  }
}

// Expects o to hold filter data. For a name that is not one of the class's members it returns
// false and leaves out unchanged. Otherwise out gets the member's current value.
bool TSwfMachine::FilterGet(TSwfObject* o, const std::string& name, TSwfValue& out) {
  const TSwfFilterData& f = *o->Filter;
  const TClassInfo* info = ClassOf(f.Kind);
  if (!info) return false;
  const std::string key = Key(name);
  int which = -1;
  // Only the class's own members match. A name that belongs to another filter class returns false.
  for (int m : info->Members)
    if (key == Key(kMemberNames[m])) which = m;
  if (which < 0) return false;
  // Builds a new array on every read, so changing the returned array does not reach the filter
  // unless the array is assigned back.
  auto array = [&](auto&& each, size_t n) {
    std::vector<TSwfValue> v;
    v.reserve(n);
    for (size_t i = 0; i < n; ++i) v.push_back(Num(each(i)));
    Work(n, 0);
    return Obj(NewArray(std::move(v)));
  };
  switch (which) {
    case mDistance: out = Num(f.Distance); break;
    case mAngle: out = Num(f.Angle); break;
    case mColor: case mShadowColor: out = Num(f.Colour); break;
    // The stored byte comes back as a fraction: a byte of 128 reads as about 0.502, not 0.5.
    case mAlpha: case mShadowAlpha: out = Num(f.Alpha / 255.0); break;
    case mHighlightColor: out = Num(f.Highlight); break;
    case mHighlightAlpha: out = Num(f.HighlightAlpha / 255.0); break;
    case mQuality: out = Num(f.Quality); break;
    case mStrength: out = Num(f.Strength); break;
    case mInner: out = Bool(f.Inner); break;
    case mKnockout: out = Bool(f.Knockout); break;
    case mHideObject: out = Bool(f.HideObject); break;
    case mBlurX: out = Num(f.BlurX); break;
    case mBlurY: out = Num(f.BlurY); break;
    case mType: out = Str(f.Type); break;
    // Lists only the first Count stops, even when the arrays hold more bytes.
    case mColors: out = array([&](size_t i) { return double(f.Colours[i]); }, f.Count); break;
    case mAlphas: out = array([&](size_t i) { return f.Alphas[i] / 255.0; }, f.Count); break;
    case mRatios: out = array([&](size_t i) { return double(f.Ratios[i]); }, f.Count); break;
    case mMatrix: out = array([&](size_t i) { return f.Matrix[i]; }, f.Matrix.size()); break;
    case mMatrixX: out = Num(f.MatrixX); break;
    case mMatrixY: out = Num(f.MatrixY); break;
    case mDivisor: out = Num(f.Divisor); break;
    case mBias: out = Num(f.Bias); break;
    case mPreserveAlpha: out = Bool(f.PreserveAlpha); break;
    case mClamp: out = Bool(f.Clamp); break;
    // The bitmap value stored by FilterSet, or undefined when none has been set.
    case mMapBitmap: out = o->Prim; break;
    case mMapPoint: {
      // A new point each time.
      std::vector<TSwfValue> args{Num(f.MapX), Num(f.MapY)};
      // Built with the point constructor from the stored integers, so changing the returned point
      // does not reach the filter.
      out = Construct(Obj(pointCtor_), args, nullptr);
      break;
    }
    case mComponentX: out = Num(f.ComponentX); break;
    case mComponentY: out = Num(f.ComponentY); break;
    case mScaleX: out = Num(f.ScaleX); break;
    case mScaleY: out = Num(f.ScaleY); break;
    case mMode: out = Str(f.Mode); break;
    default: return false;
  }
  return true;
}

// For a name outside the class's members it returns false and changes nothing. Otherwise it
// converts the value and stores it.
bool TSwfMachine::FilterSet(TSwfObject* o, const std::string& name, const TSwfValue& value) {
  // Held: the value's conversions run film code.
  const std::shared_ptr<TSwfFilterData> held = o->Filter;
  TSwfFilterData& f = *held;
  const TClassInfo* info = ClassOf(f.Kind);
  if (!info) return false;
  const std::string key = Key(name);
  int which = -1;
  for (int m : info->Members)
    if (key == Key(kMemberNames[m])) which = m;
  if (which < 0) return false;
  // Converted once before the switch, for every member. So an object's valueOf runs even when the
  // member then reads the value as a string or a boolean.
  const double n = ToNumber(value);
  auto colour = [&]() { return static_cast<uint32_t>(ToInt32(value)) & 0xFFFFFF; };
  // Alpha as a byte, the fraction cut.
  auto alpha = [&](double a) { return static_cast<uint8_t>(ClampNum(a, 0, 1) * 255); };
  auto blur = [&]() { return ClampNum(n, 0, 255); };
  // A list's elements by index, as many as its length says (a string's characters count).
  auto length = [&]() -> size_t {
    if (value.T == TSwfValue::String) return value.S.size();
    if (value.T != TSwfValue::Object || !value.O) return 0;
    // A length that is not a positive number gives no elements. A length above 65536 reads only
    // 65536 elements.
    const double len = ToNumber(Get(value, "length"));
    return len > 0 ? static_cast<size_t>(std::min(len, 65536.0)) : 0;
  };
  auto element = [&](size_t i) { return Get(value, std::to_string(i)); };
  // For colors, alphas, ratios and matrix, undefined or null changes nothing.
  const bool absent = value.T == TSwfValue::Undefined || value.T == TSwfValue::Null;
  switch (which) {
    case mDistance: f.Distance = n; break;
    // The sign is kept: 400 becomes 40, -30 stays -30, and NaN or an infinite angle becomes NaN.
    case mAngle: f.Angle = std::fmod(n, 360.0); break;
    case mColor: case mShadowColor: f.Colour = colour(); break;
    case mAlpha: case mShadowAlpha: f.Alpha = alpha(n); break;
    case mHighlightColor: f.Highlight = colour(); break;
    case mHighlightAlpha: f.HighlightAlpha = alpha(n); break;
    // Clamped, then truncated: 2.9 gives 2.
    case mQuality: f.Quality = static_cast<int32_t>(ClampNum(n, 0, 15)); break;
    case mStrength: f.Strength = ClampNum(n, 0, 255); break;
    case mInner: f.Inner = ToBool(value); break;
    case mKnockout: f.Knockout = ToBool(value); break;
    case mHideObject: f.HideObject = ToBool(value); break;
    case mBlurX: f.BlurX = blur(); break;
    case mBlurY: f.BlurY = blur(); break;
    case mType: {
      const std::string t = ToString(value);
      // Any other string becomes full, and the match is case-sensitive: "Outer" is stored as full.
      f.Type = t == "inner" || t == "outer" ? t : "full";
      break;
    }
    case mColors:
      if (absent) break;
      // A list of 20 colours keeps only 16. Alphas and ratios are not reset here, so their bytes
      // for new stops are whatever was there before.
      f.Count = std::min(length(), kMaxStops);
      if (!Work(f.Count, 0)) break;
      for (size_t i = 0; i < f.Count; ++i) f.Colours[i] = static_cast<uint32_t>(ToInt32(element(i))) & 0xFFFFFF;
      break;
    case mAlphas: {
      if (absent) break;
      const size_t len = length();
      // Count does not change: with three stops, [0.5] gives alphas 128, 255 and 255.
      if (!Work(f.Count, 0)) break;
      // What the list lacks is opaque.
      for (size_t i = 0; i < f.Count; ++i) {
        const double a = i < len ? ToNumber(element(i)) : 1;
        f.Alphas[i] = static_cast<uint8_t>(std::lround(ClampNum(a, 0, 1) * 255));
      }
      break;
    }
    case mRatios: {
      if (absent) break;
      // Can only shrink Count: with three stops, a ratios list of two elements leaves two stops.
      f.Count = std::min(f.Count, length());
      if (!Work(f.Count, 0)) break;
      for (size_t i = 0; i < f.Count; ++i) f.Ratios[i] = static_cast<uint8_t>(ClampNum(ToNumber(element(i)), 0, 255));
      break;
    }
    case mMatrix:
      if (absent) break;
      // A colour matrix always reads exactly 20 elements, whatever the list's length says.
      if (f.Kind == kKindColorMatrix) {
        if (!Work(20, 0)) break;
        for (size_t i = 0; i < 20; ++i) f.Matrix[i] = ToNumber(element(i));
      } else {
        const size_t len = length();
        if (!Work(len, 0)) break;
        // Read whole before it is kept: an element's valueOf may set this filter's matrix.
        std::vector<double> m(len, 0);
        for (size_t i = 0; i < len; ++i) m[i] = ToNumber(element(i));
        // Padded with zeros when shorter than the grid and kept whole when longer: a 3 x 3 grid
        // given four values gets five zeros.
        m.resize(std::max(len, size_t(f.MatrixX) * size_t(f.MatrixY)), 0);
        f.Matrix = std::move(m);
      }
      break;
    case mMatrixX:
    case mMatrixY: {
      (which == mMatrixX ? f.MatrixX : f.MatrixY) = static_cast<int32_t>(ClampNum(n, 0, kMaxMatrixSide));
      // Each side is clamped to 0..15 and truncated. The matrix grows with zeros to fit the grid
      // but never shrinks: a 9-cell matrix stays at 9 when the grid becomes 2 x 2.
      const size_t want = size_t(f.MatrixX) * size_t(f.MatrixY);
      if (f.Matrix.size() < want) f.Matrix.resize(want, 0);
      break;
    }
    case mDivisor: f.Divisor = n; break;
    case mBias: f.Bias = n; break;
    case mPreserveAlpha: f.PreserveAlpha = ToBool(value); break;
    case mClamp: f.Clamp = ToBool(value); break;
    case mMapBitmap:
      // Only an object holding a bitmap is taken. Anything else leaves the earlier bitmap in
      // place.
      if (value.T == TSwfValue::Object && value.O && value.O->Bitmap) o->Prim = value;
      break;
    case mMapPoint: {
      // Both members are read (the first throw wins); a point lacking either is the origin.
      const bool obj = value.T == TSwfValue::Object && value.O;
      // Both x and y are read before either is converted. A value that is not an object reads
      // neither and leaves the point at 0, 0.
      const TSwfValue x = obj ? Get(value, "x") : TSwfValue{}, y = obj ? Get(value, "y") : TSwfValue{};
      bool threw = false;
      TSwfValue thrown;
      // Resets thrown_ around each conversion, so a throw from x is not taken for one from y. A
      // member that threw converts to INT32_MIN.
      auto toInt = [&](const TSwfValue& v) {
        thrown_ = false;
        const TSwfValue p = ToPrimitive(v, false);
        if (thrown_) {
          thrown_ = false;
          if (!threw) {
            threw = true;
            thrown = p;
          }
          return int32_t{INT32_MIN};
        }
        const double d = ToNumber(p);
        // Flash's conversion of what is no number: the lowest integer.
        return std::isfinite(d) ? ToInt32(Num(d)) : INT32_MIN;
      };
      // Both members are converted before the undefined check, so {x: 5} still runs the conversion
      // of x yet stores 0, 0. {x: NaN, y: 2} stores INT32_MIN and 2.
      const int32_t px = obj ? toInt(x) : 0, py = obj ? toInt(y) : 0;
      if (x.T == TSwfValue::Undefined || y.T == TSwfValue::Undefined) {
        f.MapX = f.MapY = 0;
      } else {
        f.MapX = px;
        f.MapY = py;
      }
      // The throw is passed on through watchThrew_ and watchThrow_ only after MapX and MapY are
      // stored.
      if (threw) {
        watchThrew_ = true;
        watchThrow_ = thrown;
      }
      break;
    }
    // ToInt32 with no range check, so any integer is kept.
    case mComponentX: f.ComponentX = ToInt32(value); break;
    case mComponentY: f.ComponentY = ToInt32(value); break;
    case mScaleX: f.ScaleX = ClampNum(n, -65535, 65535); break;
    case mScaleY: f.ScaleY = ClampNum(n, -65535, 65535); break;
    case mMode: {
      const std::string m = ToString(value);
      f.Mode = m == "clamp" || m == "ignore" || m == "color" ? m : "wrap";
      break;
    }
    default: return false;
  }
  return true;
}

TSwfValue TSwfMachine::ClipFilters(TSwfClip& clip) { return InstanceFilters(clip.Owner); }

// Builds new filter objects from the instance's current filters on every call, so a script's
// changes to them reach the clip only through SetInstanceFilters. With no instance, the result is
// an empty array.
TSwfValue TSwfMachine::InstanceFilters(const TSwfInstance* inst) {
  std::vector<TSwfValue> list;
  if (inst) {
    for (const TSwfFilter& sf : inst->Filters) {
      // Blur is the fallback for any film filter kind the switch does not list.
      int kind = kKindBlur;
      switch (sf.Kind) {
        case TSwfFilter::DropShadow: kind = kKindDropShadow; break;
        case TSwfFilter::Blur: kind = kKindBlur; break;
        case TSwfFilter::Glow: kind = kKindGlow; break;
        case TSwfFilter::Bevel: kind = kKindBevel; break;
        case TSwfFilter::GradientGlow: kind = kKindGradientGlow; break;
        case TSwfFilter::Convolution: kind = kKindConvolution; break;
        case TSwfFilter::ColourMatrix: kind = kKindColorMatrix; break;
        case TSwfFilter::GradientBevel: kind = kKindGradientBevel; break;
      }
      TSwfObject* o = New(TSwfObject::Plain, filterProtos_[static_cast<size_t>(kind)]);
      auto f = std::make_shared<TSwfFilterData>(kind);
      f->BlurX = sf.BlurX;
      f->BlurY = sf.BlurY;
      f->Distance = sf.Distance;
      // Radians to degrees: pi / 4 reads as 45.
      f->Angle = sf.Angle * 180 / M_PI;
      f->Strength = sf.Strength;
      f->Quality = sf.Passes;
      f->Knockout = sf.Knockout;
      f->Inner = sf.Inner;
      // CompositeSource is inverted: a filter that composites its source reads hideObject as
      // false.
      f->HideObject = !sf.CompositeSource;
      // OnTop wins over Inner, so a film filter with both set reads as full.
      f->Type = sf.OnTop ? "full" : sf.Inner ? "inner" : "outer";
      // The film packs each colour as 0xRRGGBBAA. The top 24 bits become the colour and the low
      // byte becomes its alpha.
      f->Colour = sf.Colour >> 8;
      f->Alpha = static_cast<uint8_t>(sf.Colour & 0xFF);
      f->Highlight = sf.Highlight >> 8;
      f->HighlightAlpha = static_cast<uint8_t>(sf.Highlight & 0xFF);
      // Stops past 16 are dropped.
      f->Count = std::min(sf.Stops.size(), kMaxStops);
      for (size_t i = 0; i < f->Count; ++i) {
        f->Ratios[i] = sf.Stops[i].first;
        f->Colours[i] = sf.Stops[i].second >> 8;
        f->Alphas[i] = static_cast<uint8_t>(sf.Stops[i].second & 0xFF);
      }
      // For these two kinds, Colour and Alpha come from DefaultColour and replace the values read
      // from Colour above.
      if (kind == kKindConvolution || kind == kKindColorMatrix) {
        f->Matrix.assign(sf.Matrix.begin(), sf.Matrix.end());
        f->MatrixX = sf.MatrixX;
        f->MatrixY = sf.MatrixY;
        f->Divisor = sf.Divisor;
        f->Bias = sf.Bias;
        f->PreserveAlpha = sf.PreserveAlpha;
        f->Clamp = sf.Clamp;
        f->Colour = sf.DefaultColour >> 8;
        f->Alpha = static_cast<uint8_t>(sf.DefaultColour & 0xFF);
      }
      // A film's bevel gives its highlight first.
      if (kind == kKindBevel) {
        std::swap(f->Colour, f->Highlight);
        std::swap(f->Alpha, f->HighlightAlpha);
      }
      o->Filter = std::move(f);
      list.push_back(Obj(o));
    }
  }
  Work(list.size(), 0);
  return Obj(NewArray(std::move(list)));
}

// The reverse of InstanceFilters. It returns false for a value without filter data, or for the
// base or displacement kind, and SetInstanceFilters then skips that element. sf is reset first, so
// fields a kind does not set keep TSwfFilter's defaults.
bool TSwfMachine::FilterOf(const TSwfValue& v, TSwfFilter& sf) {
  if (v.T != TSwfValue::Object || !v.O || !v.O->Filter) return false;
  const TSwfFilterData& f = *v.O->Filter;
  sf = TSwfFilter{};
  switch (f.Kind) {
    case kKindDropShadow: sf.Kind = TSwfFilter::DropShadow; break;
    case kKindBlur: sf.Kind = TSwfFilter::Blur; break;
    case kKindGlow: sf.Kind = TSwfFilter::Glow; break;
    case kKindBevel: sf.Kind = TSwfFilter::Bevel; break;
    case kKindGradientGlow: sf.Kind = TSwfFilter::GradientGlow; break;
    case kKindConvolution: sf.Kind = TSwfFilter::Convolution; break;
    case kKindColorMatrix: sf.Kind = TSwfFilter::ColourMatrix; break;
    case kKindGradientBevel: sf.Kind = TSwfFilter::GradientBevel; break;
    default: return false;  // the displacement map is drawn by no effect
  }
  sf.BlurX = f.BlurX;
  sf.BlurY = f.BlurY;
  sf.Distance = f.Distance;
  // Degrees to radians: 45 becomes pi / 4.
  sf.Angle = f.Angle * M_PI / 180;
  sf.Strength = f.Strength;
  sf.Passes = static_cast<uint8_t>(f.Quality);
  sf.Knockout = f.Knockout;
  const bool gradientOrBevel = f.Kind == kKindBevel || f.Kind == kKindGradientBevel || f.Kind == kKindGradientGlow;
  // For the bevel and gradient kinds, inner comes from type, and type full also sets OnTop. This
  // matches how InstanceFilters reads them back.
  sf.Inner = gradientOrBevel ? f.Type == "inner" : f.Inner;
  sf.OnTop = gradientOrBevel && f.Type == "full";
  sf.CompositeSource = !f.HideObject;
  sf.Colour = (f.Colour << 8) | f.Alpha;
  // The swap below mirrors the one in InstanceFilters, so reading a bevel and setting it back
  // keeps each colour where the script put it.
  sf.Highlight = (f.Highlight << 8) | f.HighlightAlpha;
  if (f.Kind == kKindBevel) std::swap(sf.Colour, sf.Highlight);  // as a film's bevel lays them out
  // Each stop becomes its ratio and a 0xRRGGBBAA colour, for the first Count stops only.
  for (size_t i = 0; i < f.Count; ++i) sf.Stops.emplace_back(f.Ratios[i], (f.Colours[i] << 8) | f.Alphas[i]);
  if (f.Kind == kKindConvolution || f.Kind == kKindColorMatrix) {
    for (double d : f.Matrix) sf.Matrix.push_back(static_cast<float>(d));
    sf.MatrixX = static_cast<uint8_t>(f.MatrixX);
    sf.MatrixY = static_cast<uint8_t>(f.MatrixY);
    // Cut or padded to 20 values for a colour matrix and to matrixX * matrixY for a convolution: a
    // 2 x 2 grid over nine values sends four.
    sf.Matrix.resize(f.Kind == kKindColorMatrix ? 20 : size_t(f.MatrixX) * size_t(f.MatrixY), 0.f);
    sf.Divisor = static_cast<float>(f.Divisor);
    sf.Bias = static_cast<float>(f.Bias);
    sf.PreserveAlpha = f.PreserveAlpha;
    sf.Clamp = f.Clamp;
    sf.DefaultColour = (f.Colour << 8) | f.Alpha;
  }
  return true;
}

void TSwfMachine::SetClipFilters(TSwfClip& clip, const TSwfValue& value) { SetInstanceFilters(clip.Owner, value); }

// With no instance, nothing happens. A value that is not an object clears the filters.
void TSwfMachine::SetInstanceFilters(TSwfInstance* inst, const TSwfValue& value) {
  if (!inst) return;
  std::vector<TSwfFilter> out;
  if (value.T == TSwfValue::Object && value.O) {
    std::vector<TSwfValue> scratch;
    const std::vector<TSwfValue>* elems = nullptr;
    if (value.O->Kind == TSwfObject::Array) {
      // When Elements fails, the instance keeps its current filters unchanged.
      if (!Elements(value.O, scratch, elems)) return;
    } else {
      // Any object with a length is taken as a list: its members 0, 1... as they are stored
      // (no getter is run here), as far as the most filters a clip keeps.
      const TSwfProp* length = SeenProp(value.O, Key("length"));
      const double n =
          length && !length->Virtual() && length->V.T != TSwfValue::Object ? ToNumber(length->V) : 0;
      // Capped at 256 entries. A length that is a getter, an object, or not a positive number
      // reads as no entries.
      const size_t count = n > 0 ? static_cast<size_t>(std::min(n, 256.0)) : 0;
      for (size_t i = 0; i < count; ++i) {
        const TSwfProp* at = SeenProp(value.O, Key(std::to_string(i)));
        scratch.push_back(at && !at->Virtual() ? at->V : TSwfValue{});
      }
      elems = &scratch;
    }
    const std::vector<TSwfValue> list = *elems;
    for (const TSwfValue& v : list) {
      TSwfFilter sf;
      // Elements that are not filters, along with base filters and displacement maps, are skipped
      // without error.
      if (!FilterOf(v, sf)) continue;
      out.push_back(std::move(sf));
      // At most 16 filters are kept, and later entries are ignored.
      if (out.size() >= 16) break;
    }
  }
  // The new list replaces the old one as a whole and is never merged with the filters already
  // there.
  inst->Filters = std::move(out);
  p_.Touch();
}

}  // namespace zel
