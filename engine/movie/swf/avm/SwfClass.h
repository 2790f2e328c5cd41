#pragma once

// A built-in class as data: its members in the order Flash makes them, each with its flags
// (version bits included), its ASnative number and what runs it. The machine builds prototypes
// and constructors from these rows, and ASnative, ASSetNative and ASSetNativeAccessor find
// built-ins by number in the same rows.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "engine/movie/swf/avm/SwfMachine.h"

namespace zel {

// Member flags as Flash sets them on built-ins.
inline constexpr uint16_t kMemberPlain = 0;
inline constexpr uint16_t kMemberHidden = TSwfProp::kDontEnum;
inline constexpr uint16_t kMemberFixed = TSwfProp::kDontDelete;
inline constexpr uint16_t kMemberReadOnly = TSwfProp::kReadOnly;
inline constexpr uint16_t kMemberHiddenFixed = kMemberHidden | kMemberFixed;
inline constexpr uint16_t kMemberHiddenReadOnly = kMemberHidden | kMemberReadOnly;
inline constexpr uint16_t kMemberFixedReadOnly = kMemberFixed | kMemberReadOnly;
// Hidden, undeletable and read-only: constants and the single objects' methods.
inline constexpr uint16_t kMemberLocked = kMemberHidden | kMemberFixed | kMemberReadOnly;
// Hidden from films older than the player that brought the member.
inline constexpr uint16_t kSince6 = TSwfProp::kVersion6;
inline constexpr uint16_t kSince7 = TSwfProp::kVersion7;
inline constexpr uint16_t kSince8 = TSwfProp::kVersion8;
inline constexpr uint16_t kSince9 = TSwfProp::kVersion9;
inline constexpr uint16_t kSince10 = TSwfProp::kVersion10;

// One call of a built-in run by a free function: the receiver and the arguments are held by
// value, so that film code run by a conversion cannot free what the call works on.
struct TSwfMachine::TCall {
  TSwfMachine& M;
  TSwfValue Self;
  std::vector<TSwfValue> Args;
  TSwfClip* Target = nullptr;           // the clip whose actions called it
  std::shared_ptr<TSwfClip> KeepTarget;  // holding it alive while the call runs, when it can

  TSwfValue Arg(size_t i) const { return i < Args.size() ? Args[i] : TSwfValue{}; }
  TSwfObject* SelfObject() const { return Self.T == TSwfValue::Object ? Self.O : nullptr; }
  TSwfObject* ArgObject(size_t i) const {
    return i < Args.size() && Args[i].T == TSwfValue::Object ? Args[i].O : nullptr;
  }
};

using TSwfNativeFn = TSwfValue (*)(TSwfMachine::TCall&);

// What runs a built-in: a free function over a call, or (until its family is moved over) the
// id its family's switch knows.
struct TSwfNativeRef {
  int Id = 0;
  TSwfNativeFn Fn = nullptr;
  constexpr bool Empty() const { return Id == 0 && Fn == nullptr; }
};

// One member of a prototype, a constructor or a single object.
struct TSwfMember {
  enum TKind : uint8_t {
    kMethod,     // a built-in function
    kAccessor,   // a getter and a setter (Run and Set), numbered Index and SetIndex
    kNumber,     // a constant number
    kNumberOnly  // no member: a built-in only ASnative hands out
  };
  const char* Name = nullptr;
  TKind Kind = kMethod;
  uint16_t Flags = kMemberHidden;
  int16_t Family = -1;  // ASnative's family, -1 for none
  int16_t Index = -1;
  TSwfNativeRef Run{};
  TSwfNativeRef Set{};
  int16_t SetIndex = -1;
  double Value = 0;
};

// Rows as the tables write them.
constexpr TSwfMember MethodRow(const char* name, int id, uint16_t flags = kMemberHidden, int family = -1,
                            int index = -1) {
  return {name, TSwfMember::kMethod, flags, static_cast<int16_t>(family), static_cast<int16_t>(index), {id, nullptr}};
}
constexpr TSwfMember MethodRow(const char* name, TSwfNativeFn fn, uint16_t flags = kMemberHidden, int family = -1,
                            int index = -1) {
  return {name, TSwfMember::kMethod, flags, static_cast<int16_t>(family), static_cast<int16_t>(index), {0, fn}};
}
constexpr TSwfMember ConstantRow(const char* name, double value, uint16_t flags = kMemberLocked) {
  TSwfMember m{name, TSwfMember::kNumber, flags};
  m.Value = value;
  return m;
}
constexpr TSwfMember NumberedRow(int family, int index, int id) {
  return {nullptr, TSwfMember::kNumberOnly, 0, static_cast<int16_t>(family), static_cast<int16_t>(index), {id, nullptr}};
}
constexpr TSwfMember NumberedRow(int family, int index, TSwfNativeFn fn) {
  return {nullptr, TSwfMember::kNumberOnly, 0, static_cast<int16_t>(family), static_cast<int16_t>(index), {0, fn}};
}
constexpr TSwfMember AccessorRow(const char* name, TSwfNativeRef get, TSwfNativeRef set,
                                uint16_t flags = kMemberHidden, int family = -1, int getIndex = -1,
                                int setIndex = -1) {
  TSwfMember m{name, TSwfMember::kAccessor, flags, static_cast<int16_t>(family), static_cast<int16_t>(getIndex), get};
  m.Set = set;
  m.SetIndex = static_cast<int16_t>(setIndex);
  return m;
}

// A class: its constructor (with its number) and its members.
struct TSwfClassDecl {
  const char* Name;
  TSwfMember Ctor;  // its name unused; its number the constructor's
  std::span<const TSwfMember> Proto;
  std::span<const TSwfMember> Statics;
};

// The free functions' ids: past every family's numbers, one per function, the same for every
// machine of the process.
inline constexpr int kFreeNativeFirst = 100000;
int FreeNativeId(TSwfNativeFn fn);
TSwfNativeFn FreeNative(int id);

// The version bits a leading digit of an ASSetNative name stands for ("6getMonth").
uint16_t VersionBitsOfDigit(char digit);

}  // namespace zel

namespace zel {

// The object model's built-ins (SwfLibProps.cpp): Object's reflection, ASSetPropFlags and the
// built-ins by number.
struct TSwfMachine::TPropsLib {
  static TSwfValue AddProperty(TCall& c);
  static TSwfValue HasOwnProperty(TCall& c);
  static TSwfValue IsPropertyEnumerable(TCall& c);
  static TSwfValue IsPrototypeOf(TCall& c);
  static TSwfValue ToLocaleString(TCall& c);
  static TSwfValue SetPropFlags(TCall& c);
  static TSwfValue ASnative(TCall& c);
  static TSwfValue ASSetNative(TCall& c);
  static TSwfValue ASSetNativeAccessor(TCall& c);
  static TSwfValue ASconstructor(TCall& c);
  // Object.prototype's members and the global functions of the object model.
  static std::span<const TSwfMember> ObjectProto();
  static std::span<const TSwfMember> Globals();
};

// String's Flash 5 case changes (SwfLibText.cpp): ASCII letters only.
struct TSwfMachine::TStringLib {
  static TSwfValue AsciiUpper(TCall& c);
  static TSwfValue AsciiLower(TCall& c);
  static TSwfValue AsciiCase(TCall& c, bool upper);
};

// Array's sorts (SwfLibObject.cpp).
struct TSwfMachine::TArrayLib {
  // One key compared: an element itself or one of its fields, with its options.
  struct TKey {
    std::string Field;
    bool ByField = false;
    int Options = 0;
  };
  static TSwfValue Sort(TCall& c);
  static TSwfValue SortOn(TCall& c);
  // What both share: self sorted by a comparator or by keys.
  static TSwfValue SortBy(TCall& c, const TSwfValue& compare, int options, const std::vector<TKey>& keys);
};

// Camera and Microphone (SwfLibSystem.cpp): the player has one of each that the film is not
// allowed to use (muted), whose settings the film may still change.
struct TSwfMachine::TDeviceLib {
  static TSwfValue GetCamera(TCall& c);
  static TSwfValue GetMicrophone(TCall& c);
  static TSwfValue CameraSetMode(TCall& c);
  static TSwfValue CameraSetQuality(TCall& c);
  static TSwfValue CameraSetKeyFrameInterval(TCall& c);
  static TSwfValue CameraSetMotionLevel(TCall& c);
  static TSwfValue CameraSetLoopback(TCall& c);
  static TSwfValue CameraSetCursor(TCall& c);
  static TSwfValue MicSetGain(TCall& c);
  static TSwfValue MicSetRate(TCall& c);
  static TSwfValue MicSetSilenceLevel(TCall& c);
  static TSwfValue MicSetUseEchoSuppression(TCall& c);
  // A setting of the device self is, by name: undefined for any other object.
  static TSwfValue Setting(TCall& c, const char* name);
  static void Change(TCall& c, const char* name, const TSwfValue& v);
  // The one device of a kind, made by the first get() with its settings.
  static TSwfValue Make(TCall& c, TSwfObject*& device, std::span<const TSwfMember> settings,
                        std::initializer_list<std::pair<const char*, TSwfValue>> initial);
};

// ExternalInterface's helpers (SwfLibSystem.cpp): the values going to and coming from the
// container as text and as XML nodes; with no container, the calls out find none.
struct TSwfMachine::TExternalLib {
  static TSwfValue ToAS(TCall& c);
  static TSwfValue ArrayToAS(TCall& c);
  static TSwfValue ObjectToAS(TCall& c);
  static TSwfValue ArgumentsToAS(TCall& c);
  static TSwfValue ToJS(TCall& c);
  static TSwfValue ArrayToJS(TCall& c);
  static TSwfValue ObjectToJS(TCall& c);
  static TSwfValue JsQuoteString(TCall& c);
  static TSwfValue UnescapeXML(TCall& c);
  static TSwfValue Nothing(TCall& c);  // _callIn, _initJS
  static TSwfValue NoContainer(TCall& c);  // _callOut, _evalJS, _objectID: null
  // The node as a value, within a depth.
  static TSwfValue NodeToAS(TSwfMachine& m, const TSwfValue& node, int kind, int depth);
  static bool ValueToJS(TSwfMachine& m, const TSwfValue& v, int kind, int depth, std::string& out);
  static TSwfValue Text(TCall& c, std::string s);
};

// System's corners (SwfLibSystem.cpp).
struct TSwfMachine::TSystemLib {
  static TSwfValue AllowDomain(TCall& c);  // false only when given nothing
  static TSwfValue Nothing(TCall& c);
  static TSwfValue ScreenWidth(TCall& c);
  static TSwfValue ScreenHeight(TCall& c);
};

// AsBroadcaster (SwfLibBroadcaster.cpp).
struct TSwfMachine::TBroadcasterLib {
  static TSwfValue Initialize(TCall& c);
  static TSwfValue AddListener(TCall& c);
  static TSwfValue RemoveListener(TCall& c);
  static TSwfValue BroadcastMessage(TCall& c);
  // Stage's members.
  static TSwfValue StageAlign(TCall& c);
  static TSwfValue SetStageAlign(TCall& c);
  static TSwfValue StageScaleMode(TCall& c);
  static TSwfValue SetStageScaleMode(TCall& c);
  static TSwfValue StageDisplayState(TCall& c);
  static TSwfValue SetStageDisplayState(TCall& c);
  static TSwfValue StageShowMenu(TCall& c);
  static TSwfValue SetStageShowMenu(TCall& c);
  static TSwfValue StageWidth(TCall& c);
  static TSwfValue StageHeight(TCall& c);
  static TSwfValue SetStageSize(TCall& c);  // the size cannot be set
  static std::span<const TSwfMember> Stage();
  // AsBroadcaster's own members, and the three a broadcaster is given.
  static std::span<const TSwfMember> Statics();
  static std::span<const TSwfMember> Given();
};

// Sound's members run by free functions (SwfLibSound.cpp).
struct TSwfMachine::TSoundLib {
  static TSwfValue LoadSound(TCall& c);
  // Kept for films that call them; they change nothing a film can see.
  static TSwfValue SetDuration(TCall& c);
  static TSwfValue SetPosition(TCall& c);
};

// TextField (SwfLibTextField.cpp): its properties, put on TextField.prototype as getter/setter
// pairs when the first field is made, and its static members.
struct TSwfMachine::TFieldLib {
  static TSwfValue GetFontList(TCall& c);
  template <size_t I> static TSwfValue Get(TCall& c);
  template <size_t I> static TSwfValue Set(TCall& c);
  static std::span<const TSwfMember> Statics();
  static std::span<const TSwfMember> Properties();
};

// TextFormat (SwfLibTextField.cpp): a getter/setter pair on its prototype for each member, the
// values kept by each format.
struct TSwfMachine::TFormatLib {
  template <size_t I> static TSwfValue Get(TCall& c);
  template <size_t I> static TSwfValue Set(TCall& c);
  static std::span<const TSwfMember> Proto();
};

// Rectangle's computed members (SwfLibGeom.cpp): a getter/setter pair each on its prototype,
// numbered as kRectMembers.
struct TSwfMachine::TRectLib {
  template <int I> static TSwfValue Get(TCall& c);
  template <int I> static TSwfValue Set(TCall& c);
  // a + b as a script adds them: text joins.
  static TSwfValue Add(TSwfMachine& m, const TSwfValue& a, const TSwfValue& b);
  static std::span<const TSwfMember> Proto();
};

// MovieClip.prototype (SwfLibClip.cpp): the members run by free functions and the whole table.
struct TSwfMachine::TClipLib {
  // Self's clip, held while the call runs: film code its arguments' conversions run may
  // remove it; Gone says it left the display list since.
  static std::shared_ptr<TSwfClip> Held(TCall& c);
  static bool Gone(TCall& c, const std::shared_ptr<TSwfClip>& clip);
  // A clip named by an argument: the clip itself or a target path from self.
  static TSwfClip* ClipArg(TCall& c, TSwfClip* self, size_t i);
  // A frame named by number or label, 0-based; -1 for none.
  static int32_t FrameOf(TCall& c, TSwfClip& clip, const TSwfValue& f);
  static TSwfValue Play(TCall& c);
  static TSwfValue Stop(TCall& c);
  static TSwfValue Goto(TCall& c, bool play);
  static TSwfValue GotoAndPlay(TCall& c);
  static TSwfValue GotoAndStop(TCall& c);
  static TSwfValue NextFrame(TCall& c);
  static TSwfValue PrevFrame(TCall& c);
  static TSwfValue GetDepth(TCall& c);
  static TSwfValue Remove(TCall& c);
  // createEmptyMovieClip, duplicateMovieClip and attachMovie share the making.
  enum class TMade { Empty, Duplicate, Attached };
  static TSwfValue Make(TCall& c, TMade how);
  static TSwfValue CreateEmpty(TCall& c);
  static TSwfValue Duplicate(TCall& c);
  static TSwfValue Attach(TCall& c);
  static TSwfValue SwapDepths(TCall& c);
  static TSwfValue AtDepth(TCall& c);
  static TSwfValue HitTest(TCall& c);
  static TSwfValue Convert(TCall& c, bool toGlobal);
  static TSwfValue LocalToGlobal(TCall& c);
  static TSwfValue GlobalToLocal(TCall& c);
  static TSwfValue StartDrag(TCall& c);
  static TSwfValue StopDrag(TCall& c);
  static TSwfValue SetMask(TCall& c);
  static TSwfValue GetBytes(TCall& c);
  static TSwfValue NextDepth(TCall& c);
  // Loading into the clip (SwfLibLoad.cpp). SendMethod asks the clip's meth about the argument
  // at arg: 0 none, 1 GET, 2 POST, -1 when it threw.
  static int SendMethod(TCall& c, const std::shared_ptr<TSwfClip>& clip, size_t arg);
  static TSwfValue GetUrl(TCall& c);
  static TSwfValue LoadMovie(TCall& c);
  static TSwfValue LoadVariables(TCall& c);
  static TSwfValue UnloadMovie(TCall& c);
  // Drawing and the box of what the clip shows (SwfLibDraw.cpp).
  static TSwfValue Box(TCall& c, bool strokes);
  static TSwfValue GetBounds(TCall& c);
  static TSwfValue GetRect(TCall& c);
  static std::shared_ptr<TSwfDrawing> Pen(TCall& c, const std::shared_ptr<TSwfClip>& clip);
  static TSwfValue LineStyle(TCall& c);
  static TSwfValue BeginFill(TCall& c);
  static TSwfValue BeginGradientFill(TCall& c);
  static TSwfValue MoveTo(TCall& c);
  static TSwfValue LineTo(TCall& c);
  static TSwfValue CurveTo(TCall& c);
  static TSwfValue EndFill(TCall& c);
  static TSwfValue Clear(TCall& c);
  static TSwfValue Meth(TCall& c);
  static TSwfValue Nothing(TCall& c);
  static TSwfValue GetSwfVersion(TCall& c);
  static TSwfValue GetBlendMode(TCall& c);
  static TSwfValue SetBlendMode(TCall& c);
  static TSwfValue GetCacheAsBitmap(TCall& c);
  static TSwfValue SetCacheAsBitmap(TCall& c);
  static TSwfValue GetFilters(TCall& c);
  static TSwfValue SetFilters(TCall& c);
  static TSwfValue GetTabIndex(TCall& c);
  static TSwfValue SetTabIndex(TCall& c);
  static TSwfValue GetLockRoot(TCall& c);
  static TSwfValue SetLockRoot(TCall& c);
  static TSwfValue GetTransform(TCall& c);
  static TSwfValue SetTransform(TCall& c);
  static TSwfValue GetForceSmoothing(TCall& c);
  static std::span<const TSwfMember> Proto();
};

}  // namespace zel
