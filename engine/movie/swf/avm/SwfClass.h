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
  // Self when it is an array.
  TSwfObject* SelfArray() const {
    TSwfObject* o = SelfObject();
    return o && o->Kind == TSwfObject::Array ? o : nullptr;
  }
  // The argument as a number (its valueOf may run film code).
  double Num(size_t i);
  // False (the script stopped) for an array longer than the bound.
  bool CheckLength(size_t n);
};

using TSwfNativeFn = TSwfValue (*)(TSwfMachine::TCall&);

// What runs a built-in: a free function over a call (Id is the function's number once made, 0
// in the tables).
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
constexpr TSwfMember MethodRow(const char* name, TSwfNativeFn fn, uint16_t flags = kMemberHidden, int family = -1,
                            int index = -1) {
  return {name, TSwfMember::kMethod, flags, static_cast<int16_t>(family), static_cast<int16_t>(index), {0, fn}};
}
constexpr TSwfMember ConstantRow(const char* name, double value, uint16_t flags = kMemberLocked) {
  TSwfMember m{name, TSwfMember::kNumber, flags};
  m.Value = value;
  return m;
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

// The id a free function is known by, found once.
template <TSwfNativeFn Fn>
int NativeIdOf() {
  static const int id = FreeNativeId(Fn);
  return id;
}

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

// Object's own built-ins (SwfLibObject.cpp).
struct TSwfMachine::TObjectLib {
  static TSwfValue Ctor(TCall& c);
  static TSwfValue ToString(TCall& c);
  static TSwfValue ValueOf(TCall& c);
  static TSwfValue Watch(TCall& c);
  static TSwfValue Unwatch(TCall& c);
  static TSwfValue RegisterClass(TCall& c);
  // Function's.
  static TSwfValue FunctionCtor(TCall& c);
  static TSwfValue FunctionCall(TCall& c);
  static TSwfValue FunctionApply(TCall& c);
};

// String (SwfLibText.cpp); AsciiUpper and AsciiLower are Flash 5's case changes, ASCII letters
// only.
struct TSwfMachine::TStringLib {
  static TSwfValue Ctor(TCall& c);
  static TSwfValue ToString(TCall& c);
  static TSwfValue CharAt(TCall& c);
  static TSwfValue CharCodeAt(TCall& c);
  static TSwfValue IndexOf(TCall& c);
  static TSwfValue LastIndexOf(TCall& c);
  static TSwfValue Substr(TCall& c);
  static TSwfValue Substring(TCall& c);
  static TSwfValue Slice(TCall& c);
  static TSwfValue Split(TCall& c);
  static TSwfValue ToUpperCase(TCall& c);
  static TSwfValue ToLowerCase(TCall& c);
  static TSwfValue Concat(TCall& c);
  static TSwfValue FromCharCode(TCall& c);
  static TSwfValue AsciiUpper(TCall& c);
  static TSwfValue AsciiLower(TCall& c);
  static TSwfValue AsciiCase(TCall& c, bool upper);
  // Self as text, paid for.
  static std::string SelfText(TCall& c);
  static TSwfValue Case(TCall& c, bool upper);
  static TSwfValue Cut(TCall& c, bool slice);
};

// Number, Boolean and Math (SwfLibNumbers.cpp).
struct TSwfMachine::TNumberLib {
  static TSwfValue NumberCtor(TCall& c);
  static TSwfValue NumberToString(TCall& c);
  static TSwfValue BooleanCtor(TCall& c);
  static TSwfValue BooleanToString(TCall& c);
  // Number's and Boolean's valueOf: the value a box holds.
  static TSwfValue ValueOf(TCall& c);
  // Math's functions by their operation.
  template <int Op> static TSwfValue Math(TCall& c);
  static TSwfValue MathNoSuch(TCall& c);
  static std::span<const TSwfMember> MathMembers();
};

// Array (SwfLibObject.cpp).
struct TSwfMachine::TArrayLib {
  // One key compared: an element itself or one of its fields, with its options.
  struct TKey {
    std::string Field;
    bool ByField = false;
    int Options = 0;
  };
  static TSwfValue Ctor(TCall& c);
  static TSwfValue Push(TCall& c);
  static TSwfValue Pop(TCall& c);
  static TSwfValue Concat(TCall& c);
  static TSwfValue Shift(TCall& c);
  static TSwfValue Unshift(TCall& c);
  static TSwfValue Slice(TCall& c);
  static TSwfValue Join(TCall& c);
  static TSwfValue Splice(TCall& c);
  static TSwfValue ToString(TCall& c);
  static TSwfValue Reverse(TCall& c);
  static TSwfValue Sort(TCall& c);
  static TSwfValue SortOn(TCall& c);
  // What both sorts share: self sorted by a comparator or by keys.
  static TSwfValue SortBy(TCall& c, const TSwfValue& compare, int options, const std::vector<TKey>& keys);
  // What shift, unshift and splice share: elements taken out at a place and others put in.
  enum TReshape { kShift, kUnshift, kSplice };
  static TSwfValue Reshape(TCall& c, TReshape how);
  // The same on an object that is no array, through its length and numbered members.
  static TSwfValue Rewrite(TCall& c, TReshape how);
  static bool GenericLength(TCall& c, int64_t& n);
  static TSwfValue Read(TCall& c, const std::string& name);
  static std::vector<TSwfValue> GenericElements(TCall& c, int64_t n);
  // An element deleted and set again: listed as the newest member.
  static void PutAnew(TCall& c, int64_t i, const TSwfValue& v);
  static TSwfValue JoinWith(TCall& c, const std::string& sep);
};

// Date (SwfLibDate.cpp).
struct TSwfMachine::TDateLib {
  static TSwfValue Ctor(TCall& c);
  // new Date(...): the object made.
  static TSwfValue New(TCall& c);
  static TSwfValue Utc(TCall& c);
  static TSwfValue ToString(TCall& c);
  static TSwfValue GetTime(TCall& c);
  static TSwfValue GetTimezoneOffset(TCall& c);
  static TSwfValue SetTime(TCall& c);
  // The getters and setters by their place in the tables of parts.
  template <int I> static TSwfValue Get(TCall& c);
  template <int I> static TSwfValue Set(TCall& c);
  static TSwfValue GetPart(TCall& c, int i);
  static TSwfValue SetPart(TCall& c, int i);
  // The parts given as numbers; false when a conversion threw.
  static bool Parts(TCall& c, size_t n, double* out);
  // Self when it is a date.
  static TSwfObject* DateOf(TCall& c);
  static std::span<const TSwfMember> Proto();
  static std::span<const TSwfMember> Statics();
};

// Key's own (SwfLibInput.cpp; the rest and Mouse's in SwfLibClip.cpp).
struct TSwfMachine::TKeyLib {
  static TSwfValue IsToggled(TCall& c);
  static TSwfValue IsDown(TCall& c);
  static TSwfValue GetCode(TCall& c);
  static TSwfValue GetAscii(TCall& c);
  static TSwfValue MouseShow(TCall& c);
  static TSwfValue MouseHide(TCall& c);
  static TSwfValue Pointer(TCall& c, bool hide);
};

// ContextMenu and ContextMenuItem (SwfLibSystem.cpp).
struct TSwfMachine::TMenuLib {
  static TSwfValue Ctor(TCall& c);
  static TSwfValue Copy(TCall& c);
  static TSwfValue HideBuiltInItems(TCall& c);
  static TSwfValue ItemCtor(TCall& c);
  static TSwfValue ItemCopy(TCall& c);
};

// PrintJob (SwfLibSystem.cpp): no printer, so a job never starts.
struct TSwfMachine::TPrintJobLib {
  static TSwfValue Ctor(TCall& c);
  static TSwfValue Refused(TCall& c);  // start, addPage
  static TSwfValue Send(TCall& c);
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
  static TSwfValue Call(TCall& c);  // null: no container answers
  static TSwfValue AddCallback(TCall& c);  // false: none can call in
  static TSwfValue EscapeXML(TCall& c);
  static TSwfValue ToXML(TCall& c);
  static TSwfValue ArrayToXML(TCall& c);
  static TSwfValue ObjectToXML(TCall& c);
  static TSwfValue ArgumentsToXML(TCall& c);
  static TSwfValue Xml(TCall& c, int mode);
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
  static TSwfValue SandboxType(TCall& c);
  static TSwfValue ScreenWidth(TCall& c);
  static TSwfValue ScreenHeight(TCall& c);
};

// AsBroadcaster (SwfLibBroadcaster.cpp).
struct TSwfMachine::TBroadcasterLib {
  static TSwfValue Initialize(TCall& c);
  static TSwfValue AddListener(TCall& c);
  static TSwfValue RemoveListener(TCall& c);
  static TSwfValue BroadcastMessage(TCall& c);
  // The listener list of MovieClipLoader, TextField and Selection, changed in place
  // (SwfLibClip.cpp).
  static TSwfValue ListAdd(TCall& c);
  static TSwfValue ListRemove(TCall& c);
  static TSwfValue ListChange(TCall& c, bool add);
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

// Sound (SwfLibSound.cpp): its constructor and prototype.
struct TSwfMachine::TSoundLib {
  static TSwfValue Ctor(TCall& c);
  static TSwfValue AttachSound(TCall& c);
  static TSwfValue Start(TCall& c);
  static TSwfValue Stop(TCall& c);
  static TSwfValue GetVolume(TCall& c);
  static TSwfValue SetVolume(TCall& c);
  static TSwfValue GetPan(TCall& c);
  static TSwfValue SetPan(TCall& c);
  static TSwfValue GetTransform(TCall& c);
  static TSwfValue SetTransform(TCall& c);
  static TSwfValue GetDuration(TCall& c);
  static TSwfValue GetPosition(TCall& c);
  static TSwfValue GetBytes(TCall& c);
  static TSwfValue LoadSound(TCall& c);
  // Kept for films that call them; they change nothing a film can see.
  static TSwfValue SetDuration(TCall& c);
  static TSwfValue SetPosition(TCall& c);
  // The mix the sound sets: its clip's, the film's for none; null when its clip is gone.
  static TSwfSoundMix* Mix(TCall& c);
  // Its attached or loaded sound's length or place, in milliseconds.
  static TSwfValue Length(TCall& c, bool duration);
  static std::span<const TSwfMember> Proto();
};

// Data loaded into objects (SwfLibLoad.cpp): the members XML and LoadVars share, LoadVars and
// MovieClipLoader.
struct TSwfMachine::TLoadLib {
  static TSwfValue Load(TCall& c);
  static TSwfValue SendAndLoad(TCall& c);
  static TSwfValue Send(TCall& c);
  static TSwfValue GetBytesLoaded(TCall& c);
  static TSwfValue GetBytesTotal(TCall& c);
  static TSwfValue AddRequestHeader(TCall& c);
  static TSwfValue VarsCtor(TCall& c);
  static TSwfValue Decode(TCall& c);
  static TSwfValue VarsToString(TCall& c);
  static TSwfValue VarsOnData(TCall& c);
  static TSwfValue LoaderCtor(TCall& c);
  static TSwfValue LoadClip(TCall& c);
  static TSwfValue UnloadClip(TCall& c);
  static TSwfValue GetProgress(TCall& c);
  static TSwfValue LoadOrUnload(TCall& c, bool load);
  // The answer of a load asked for, queued or not.
  static TSwfValue Asked(TCall& c, bool queued);
  // A clip named by the argument: the clip itself or a target path.
  static TSwfClip* ClipArg(TCall& c, size_t i);
  static std::span<const TSwfMember> VarsProto();
  static std::span<const TSwfMember> VarsProtoAfter();
  static std::span<const TSwfMember> LoaderProto();
};

// NetStream (SwfLibNetStream.cpp): a stream of a local video file.
struct TSwfMachine::TStreamLib {
  static TSwfValue Ctor(TCall& c);
  static TSwfValue Play(TCall& c);
  static TSwfValue Pause(TCall& c);
  static TSwfValue Seek(TCall& c);
  static TSwfValue Close(TCall& c);
  static TSwfValue SetBufferTime(TCall& c);
  static bool IsStream(TCall& c);
  // Self's playing ends.
  static void Drop(TCall& c);
  static std::span<const TSwfMember> Proto();
};

// LocalConnection (SwfLibAmf.cpp): messages between films, carried as AMF.
struct TSwfMachine::TLocalConnLib {
  static TSwfValue Ctor(TCall& c);
  static TSwfValue Connect(TCall& c);
  static TSwfValue Send(TCall& c);
  static TSwfValue Close(TCall& c);
  static TSwfValue Domain(TCall& c);
  static std::span<const TSwfMember> Proto();
};

// Color (SwfLibMedia.cpp): a clip's colour transform through the clip its target names.
struct TSwfMachine::TColorLib {
  static TSwfValue Ctor(TCall& c);
  static TSwfValue SetRGB(TCall& c);
  static TSwfValue GetRGB(TCall& c);
  static TSwfValue SetTransform(TCall& c);
  static TSwfValue GetTransform(TCall& c);
  // The clip the target names now, when it has a place.
  static std::shared_ptr<TSwfClip> Target(TCall& c);
};

// BitmapData (SwfLibBitmap.cpp): each method a member of one call's state, run by Run, which
// disposes what was asked to go once no bitmap method runs.
struct TSwfMachine::TBitmapLib {
  struct TBits;
  template <TSwfValue (TBits::*F)(), bool OnBitmap>
  static TSwfValue Run(TCall& c);
  static TSwfValue AttachBitmap(TCall& c);  // MovieClip's
};

// TextField (SwfLibTextField.cpp): its properties, put on TextField.prototype as getter/setter
// pairs when the first field is made, and its static members.
struct TSwfMachine::TFieldLib {
  static TSwfValue GetFontList(TCall& c);
  template <size_t I> static TSwfValue Get(TCall& c);
  template <size_t I> static TSwfValue Set(TCall& c);
  static std::span<const TSwfMember> Statics();
  static std::span<const TSwfMember> Properties();
  // MovieClip's createTextField, the constructors and the methods of fields and formats.
  static TSwfValue CreateTextField(TCall& c);
  static TSwfValue FieldCtor(TCall& c);
  static TSwfValue FormatCtor(TCall& c);
  static TSwfValue GetTextExtent(TCall& c);
  static TSwfValue GetTextFormat(TCall& c);
  static TSwfValue GetNewTextFormat(TCall& c);
  static TSwfValue SetTextFormat(TCall& c);
  static TSwfValue SetNewTextFormat(TCall& c);
  static TSwfValue ReplaceSel(TCall& c);
  static TSwfValue ReplaceText(TCall& c);
  static TSwfValue RemoveTextField(TCall& c);
  static TSwfValue GetDepth(TCall& c);
  static TSwfValue BroadcastMessage(TCall& c);
  // Selection's.
  static TSwfValue SetFocus(TCall& c);
  static TSwfValue GetFocus(TCall& c);
  static TSwfValue GetBeginIndex(TCall& c);
  static TSwfValue GetEndIndex(TCall& c);
  static TSwfValue GetCaretIndex(TCall& c);
  static TSwfValue SetSelection(TCall& c);
  // What marks an object a TextFormat: its constructor's number.
  static int FormatTag();
  // The format given last, after the range it would apply to, set on the whole field.
  static void ApplyLastFormat(TCall& c, TSwfField& f);
  // The field holding the focus, if any.
  static TSwfField* Focused(TCall& c);
  static std::span<const TSwfMember> Proto();
  static std::span<const TSwfMember> Selection();
};

// TextSnapshot (SwfLibSnapshot.cpp): the static text of a clip, taken when the snapshot is made.
struct TSwfMachine::TSnapshotLib {
  static TSwfValue Ctor(TCall& c);
  static TSwfValue GetTextSnapshot(TCall& c);  // MovieClip's
  static TSwfValue GetCount(TCall& c);
  static TSwfValue GetText(TCall& c);
  static TSwfValue GetSelectedText(TCall& c);
  static TSwfValue FindText(TCall& c);
  static TSwfValue GetSelected(TCall& c);
  static TSwfValue SetSelected(TCall& c);
  static TSwfValue HitTestTextNearPos(TCall& c);
  static TSwfValue Nothing(TCall& c);  // setSelectColor, getTextRunInfo
  // What marks an object a snapshot: its constructor's number.
  static int Tag();
  static std::span<const TSwfMember> Proto();
};

// TextField.StyleSheet (SwfLibStyleSheet.cpp).
struct TSwfMachine::TSheetLib {
  static TSwfValue Ctor(TCall& c);
  static TSwfValue GetStyle(TCall& c);
  static TSwfValue SetStyle(TCall& c);
  static TSwfValue GetStyleNames(TCall& c);
  static TSwfValue Clear(TCall& c);
  static TSwfValue Transform(TCall& c);
  static TSwfValue Parse(TCall& c);
  static TSwfValue Load(TCall& c);
  static TSwfValue OnData(TCall& c);
  static std::span<const TSwfMember> Proto();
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

// The corners every family shares and the remaining global classes (SwfLibGlobals.cpp).
struct TSwfMachine::TGlobalsLib {
  static TSwfValue ASnew(TCall& c);  // whether the running film function was called by new
  static TSwfValue Nothing(TCall& c);
  static TSwfValue False(TCall& c);
  static TSwfValue NativeCtor(TCall& c);  // marks what it makes a built-in's object
  static TSwfValue LockedCtor(TCall& c);  // what it makes keeps its prototype
  static TSwfValue ErrorCtor(TCall& c);
  static TSwfValue ErrorToString(TCall& c);
  // A colour transform's member on its prototype, by its place in the prototype's list.
  template <size_t I> static TSwfValue CxformGet(TCall& c);
  template <size_t I> static TSwfValue CxformSet(TCall& c);
  // The global functions (SwfLibText.cpp).
  static TSwfValue ParseInt(TCall& c);
  static TSwfValue ParseFloat(TCall& c);
  static TSwfValue IsNaN(TCall& c);
  static TSwfValue IsFinite(TCall& c);
  static TSwfValue Escape(TCall& c);
  static TSwfValue Unescape(TCall& c);
  static TSwfValue EscapeText(TCall& c, bool escape);
  static TSwfValue SetInterval(TCall& c);
  static TSwfValue SetTimeout(TCall& c);
  static TSwfValue SetTimer(TCall& c, bool once);
  static TSwfValue ClearInterval(TCall& c);
};

}  // namespace zel
