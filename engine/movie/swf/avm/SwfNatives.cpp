// Calls of built-in functions, handed to their family.

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include <cstdio>
#include <ctime>

namespace zel {

using namespace swfm;

// ---- Built-ins

std::string TSwfMachine::TNative::SelfString() {
  std::string s = So && So->Kind == TSwfObject::Boxed ? M.ToString(So->Prim) : M.ToString(Self);
  M.p_.SpendWork(0, s.size());
  return s;
}

TSwfClip* TSwfMachine::TNative::ClipArg(size_t i) {
  TSwfClip* cl = M.ClipOf(Arg(i));
  if (!cl && Arg(i).T == TSwfValue::String)
    cl = M.p_.ResolveTarget(Clip ? Clip : Target ? Target : M.p_.root_.get(), Arg(i).S);
  return cl;
}

bool TSwfMachine::TNative::CheckLength(size_t n) {
  if (n <= kMaxArray) return true;
  M.p_.StopScript("an array longer than " + std::to_string(kMaxArray), true);
  return false;
}

int32_t TSwfMachine::TNative::FrameOf(TSwfClip* cl, const TSwfValue& given) {
  // An object names its frame by what it turns into: a label or a number.
  TSwfValue f = given.T == TSwfValue::Object ? M.ToPrimitive(given, false) : given;
  if (f.T == TSwfValue::Object && f.O) f = M.Str(M.ToString(given));
  if (f.T == TSwfValue::String) {
    for (size_t i = 0; i < cl->Timeline->Frames.size(); ++i)
      if (EqualNoCase(cl->Timeline->Frames[i].Label, f.S)) return static_cast<int32_t>(i);
  }
  const double n = M.ToNumber(f);
  if (!std::isfinite(n)) return -1;
  // The frame before it wraps as a 32-bit integer; below the first it is no frame, past the
  // last it is the last.
  const int32_t at = M.ToInt32(swfm::Num(n - 1));
  return at < 0 ? -1 : std::min(at, 65535);
}

TSwfValue TSwfMachine::CallNative(int id, const TSwfValue& self, std::vector<TSwfValue>& args,
                                  TSwfClip* target) {
  if (id >= kFreeNativeFirst) return CallFree(id, self, args, target);
  TSwfObject* so = self.T == TSwfValue::Object ? self.O : nullptr;
  std::shared_ptr<TSwfClip> clip = so && so->Kind == TSwfObject::Clip ? LiveClip(so) : nullptr;
  TNative c{*this, self, args, target, so, so && so->Kind == TSwfObject::Array ? so : nullptr, clip.get(), clip};
  if (id >= kArraysFirst && id < kArraysLast) return ArraysNative(id, c);
  if (id >= kText3First && id < kText3Last) return StyleSheetNative(id, c);
  if (id >= kGlobalsFirst && id < kGlobalsLast) return GlobalsNative(id, c);
  if (id >= kBitmapFirst && id < kBitmapLast) return id >= kFilterFirst ? FilterNative(id, c) : BitmapNative(id, c);
  if (id >= kDrawFirst && id < kDrawLast) return DrawNative(id, c);
  if (id >= kInputFirst && id < kInputLast) return InputNative(id, c);
  if (id >= kTextFirst2 && id < kTextLast2) return TextExtraNative(id, c);
  if (id >= kClassesFirst && id < kClassesLast) return ClassesNative(id, c);
  if (id >= kLoadingFirst && id < kLoadingLast) return LoadingNative(id, c);
  if (id >= kPointCtor) return GeomNative(id, c);
  if (id >= kFieldFirst || id == kSetFocus || id == kGetFocus) return FieldNative(id, c);
  if (id < kStringCtor || id == kValueOf) return ObjectNative(id, c);
  if (id < kClipPlay) return TextNative(id, c);
  if (id < kColorCtor) return ClipNative(id, c);
  return MediaNative(id, c);
}

}  // namespace zel
