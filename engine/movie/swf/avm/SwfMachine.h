#pragma once

// The action machine of Flash 5-8 films (it runs the Flash 4 actions too): values and their
// conversions by the film's version, the scope chain, registers, objects and prototypes,
// functions and closures, try/throw, the built-in objects films use, and the movie clips as
// objects. Its objects live in an arena of its own, swept between frames and, when it fills,
// between the actions of a running script; every count it
// keeps is bounded: past a bound of work the script running stops, past a bound of what the
// film keeps alive the film halts. Its files: SwfMachine.cpp (arena, globals,
// sweep), SwfValues.cpp, SwfMembers.cpp, SwfInterpreter.cpp, SwfNatives.cpp and, in classes/, one SwfLib*.cpp
// per family of built-ins; SwfMachineShared.h is what they share.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/movie/swf/display/SwfDisplay.h"
#include "engine/movie/swf/avm/SwfProps.h"
#include "engine/movie/swf/display/SwfRichText.h"

namespace zel {

class TSwfFilm;
struct TSwfBitmapData;
struct TSwfFilterData;
struct TSwfNativeRef;
struct TSwfMember;
struct TSwfClassDecl;
struct TSwfObject;

// An XML node's own state, which XMLNode's and XML's properties read and write.
struct TSwfXmlData {
  TSwfValue Name, Value;               // null where the node's type has none
  TSwfValue NamespaceUri;              // fixed when the node is made
  TSwfObject* Attributes = nullptr;    // a bare object
  TSwfObject* ChildNodes = nullptr;    // the array films read, written again at each change
  std::vector<TSwfObject*> Kids;       // the children themselves
  TSwfObject* Parent = nullptr;
  // Documents.
  TSwfValue DocTypeDecl, XmlDecl, ContentType, IgnoreWhite, Loaded;
  int32_t Status = 0;
};

struct TSwfObject {
  enum TKind : uint8_t { Plain, Array, Function, Clip, Boxed, Super, Field, Button } Kind = Plain;
  TSwfProps Props;  // keys as the film's version compares them
  TSwfObject* Proto = nullptr;
  // Arrays: a dense array keeps its elements here, made in index order before any other
  // member. One with holes, flags on its elements or members made out of that order keeps its
  // elements as members (Props) instead, named by their indices, with its length beside.
  std::vector<TSwfValue> Elems;
  bool Sparse = false;
  // A sparse array's length, wrapped to 32 bits as Flash keeps it; a remote connection's calls.
  int32_t Length = 0;
  // Functions: a built-in, or a body in the film's action bytes, which it shares with the film
  // (a loaded film unloaded leaves its functions their code).
  int Native = 0;
  std::shared_ptr<const std::vector<uint8_t>> Code;
  size_t Start = 0, End = 0;
  bool Fn2 = false;
  uint8_t Registers = 0;
  uint16_t Flags = 0;
  std::vector<std::pair<uint8_t, std::string>> Params;
  std::vector<TSwfObject*> Scope;  // closed over
  std::shared_ptr<const std::vector<TSwfString>> Pool;
  // Clips: the clip; functions: the timeline they were defined on.
  std::weak_ptr<TSwfClip> ClipRef;
  TSwfClip* ClipPtr = nullptr;  // ClipRef's clip, read without a share while it has not expired
  // The clip's path when the reference was made: a clip removed since is found again by it.
  std::string ClipPath;
  std::weak_ptr<TSwfField> FieldRef;  // text fields
  std::weak_ptr<TSwfButtonRef> ButtonRef;  // buttons
  TSwfValue Prim;  // a boxed value; a date's time; super's this
  TSwfObject* Home = nullptr;  // super: the prototype its function was found on
  std::vector<TSwfObject*> Interfaces;  // the prototypes of the interfaces a prototype implements
  bool Implements = false;  // given its interfaces once: later lists are ignored
  // watch(): the function told of each assignment to a member, keyed as Props.
  struct TWatch {
    TSwfValue Fn, Data;
    uint32_t Serial = 0;  // nests with its calls as a getter/setter property does
  };
  std::map<std::string, TWatch> Watches;
  uint8_t XmlType = 0;  // XML nodes: 1 element, 3 text
  std::shared_ptr<TSwfXmlData> Xml;
  // A script's bitmap (BitmapData) or filter (flash.filters): its native state.
  std::shared_ptr<TSwfBitmapData> Bitmap;
  std::shared_ptr<TSwfFilterData> Filter;
  uint8_t Builtin = 0;  // the built-in class whose constructor made it (TSwfMachine::TBuiltin)
  bool ProtoLocked = false;  // __proto__ read-only, as ASSetPropFlags' bit 4 sets and clears it
  bool ProtoSince6 = false;  // __proto__ hidden from Flash 5 films (a function's), as bit 128 is
  bool Marked = false;
  // Made by a call for its own context (activation, arguments, super) and not yet on the
  // action stack: nothing but that context and the objects it reaches (a closure) hold it.
  bool Frame = false;
};

// The action stack: its values in one block grown as they are pushed. The loop that runs a
// loop's instructions keeps the top in hand and gives it back (SetEnd) before anything else
// reads the stack.
class TSwfStack {
 public:
  TSwfStack() = default;
  TSwfStack(const TSwfStack&) = delete;
  TSwfStack& operator=(const TSwfStack&) = delete;
  ~TSwfStack() {
    clear();
    std::allocator<TSwfValue>().deallocate(data_, static_cast<size_t>(cap_ - data_));
  }
  size_t size() const { return static_cast<size_t>(end_ - data_); }
  bool empty() const { return end_ == data_; }
  size_t capacity() const { return static_cast<size_t>(cap_ - data_); }
  TSwfValue& back() { return end_[-1]; }
  TSwfValue& operator[](size_t i) { return data_[i]; }
  TSwfValue* begin() { return data_; }
  TSwfValue* end() { return end_; }
  void push_back(const TSwfValue& v) {
    if (end_ == cap_) [[unlikely]] {
      TSwfValue kept(v);  // v may be one of the values moved
      Grow(capacity() + 1);
      new (end_++) TSwfValue(std::move(kept));
      return;
    }
    new (end_++) TSwfValue(v);
  }
  void push_back(TSwfValue&& v) {
    if (end_ == cap_) [[unlikely]] {
      TSwfValue kept(std::move(v));
      Grow(capacity() + 1);
      new (end_++) TSwfValue(std::move(kept));
      return;
    }
    new (end_++) TSwfValue(std::move(v));
  }
  TSwfValue& emplace_back() {
    if (end_ == cap_) Grow(capacity() + 1);
    return *new (end_++) TSwfValue();
  }
  void pop_back() { (--end_)->~TSwfValue(); }
  void resize(size_t n) {
    while (size() > n) pop_back();
    while (size() < n) emplace_back();
  }
  void clear() { resize(0); }
  void reserve(size_t n) {
    if (n > capacity()) Grow(n);
  }
  // The loop that keeps the top in hand hands it back.
  void SetEnd(TSwfValue* end) { end_ = end; }

 private:
  // Rare, and kept out of the pushes so that they stay small enough to be written in place.
  [[gnu::noinline, gnu::cold]] void Grow(size_t atLeast) {
    const size_t n = std::max<size_t>({atLeast, capacity() * 2, 64});
    TSwfValue* block = std::allocator<TSwfValue>().allocate(n);
    TSwfValue* to = block;
    for (TSwfValue* v = data_; v != end_; ++v, ++to) {
      new (to) TSwfValue(std::move(*v));
      v->~TSwfValue();
    }
    std::allocator<TSwfValue>().deallocate(data_, capacity());
    data_ = block;
    end_ = to;
    cap_ = block + n;
  }
  TSwfValue* data_ = nullptr;
  TSwfValue* end_ = nullptr;
  TSwfValue* cap_ = nullptr;
};

class TSwfMachine {
 public:
  // Bounds of one film.
  static constexpr size_t kMaxObjects = 100000;
  static constexpr size_t kMaxArray = 65536;
  static constexpr size_t kMaxStack = 16384;
  static constexpr int kMaxCallDepth = 200;
  // The machine stack nested calls may take, whatever their count: some builds' frames are
  // many times larger than others'.
  static constexpr size_t kMaxStackBytes = 4u << 20;
  // The prototypes a member is looked for in.
  static constexpr int kMaxProtoDepth = 256;
  static constexpr size_t kMaxWith = 16;
  static constexpr size_t kMaxIntervals = 256;
  // Shortest timer period, and the most calls one timer gets in one tick when it fell behind.
  static constexpr int64_t kMinIntervalMs = 10;
  static constexpr int kMaxTimerCatchUp = 100;
  static constexpr size_t kMaxLiveStringBytes = 64u << 20;
  // Array elements and members alive at once, and how many made since the last sweep start one.
  static constexpr size_t kMaxLiveCells = 2u << 20;
  static constexpr size_t kSweepGrowth = 512u << 10;
  // The arena is swept again once it has grown by half (at least kSweepStep objects) since the
  // last sweep; garbage not yet swept may take it past kMaxObjects, up to kMaxArena.
  static constexpr size_t kSweepStep = 4096;
  static constexpr size_t kMaxArena = kMaxObjects + kMaxObjects / 2;

  explicit TSwfMachine(TSwfFilm& player);
  ~TSwfMachine();
  TSwfMachine(const TSwfMachine&) = delete;
  TSwfMachine& operator=(const TSwfMachine&) = delete;

  // A new film: every object is dropped and the globals made again.
  void Reset();
  // A new frame begins: the stack its scripts share starts empty.
  void FrameStart() { stack_.clear(); }
  // A frame's or a button's actions on a clip.
  void Run(TSwfClip& clip, const std::vector<uint8_t>& code);
  // Calls the clip's own handler (onEnterFrame, onPress...) when it has one.
  bool CallHandler(TSwfClip& clip, const std::string& name);
  bool HasHandler(TSwfClip& clip, const std::string& name);
  // Calls the method of that name on each listener of a broadcaster (Key, Mouse), in the
  // order they were added; a listener may remove itself meanwhile.
  void Broadcast(TSwfObject* source, const char* name, const std::vector<TSwfValue>& args);
  // An event of Key, Mouse or Stage: sent by the source's own broadcastMessage as it stands
  // (a film may replace it, or the listeners it reads).
  void Announce(TSwfObject* source, const char* name, const std::vector<TSwfValue>& args);
  TSwfObject* KeyObject() const { return keyObject_; }
  TSwfObject* MouseObject() const { return mouseObject_; }
  // Loads asked for before this frame step: their data arrives (onData, then onLoad); with
  // clipsNow, the films, pictures and variables asked into clips until now arrive instead.
  void RunLoads(uint64_t step, bool clipsNow = false);
  // The events of the built-in classes that wait for the running scripts to end.
  void RunClassEvents();
  static constexpr size_t kMaxLoads = 64;
  // Intervals whose time has come (the film's time in milliseconds).
  void RunIntervals(int64_t now);
  // Between frames: sweeps the objects nothing reaches when the arena has grown enough; halts
  // the film when what remains is past the bounds.
  void Collect();
  size_t Objects() const { return objects_.size(); }

  TSwfObject* ClipObject(TSwfClip& clip);
  // A clip of a symbol registered to a class takes the class's prototype; true when it has one.
  bool BindClass(TSwfClip& clip);
  // Calls the registered class's constructor on the clip.
  void ConstructClip(TSwfClip& clip);
  TSwfObject* FieldObject(TSwfField& field);
  // The field's text changed by typing: its onChanged handler and listeners hear it.
  void FieldChanged(TSwfField& field);
  // The focus moves to the field (none when null), its handlers and Selection's listeners told.
  void FocusField(const std::shared_ptr<TSwfField>& field);
  // A variable by name (or path) as the clip's own actions would read or set it.
  TSwfValue Read(TSwfClip& from, const std::string& name);
  void Write(TSwfClip& from, const std::string& name, const TSwfValue& value);
  std::string ToString(const TSwfValue& v);
  double ToNumber(const TSwfValue& v);
  // Built-ins declared as tables (SwfClass.h): a call of one run by a free function, and the
  // families whose natives are free functions.
  struct TCall;
  struct TPropsLib;
  struct TBroadcasterLib;
  struct TNetLib;
  struct TSoundLib;
  struct TLoadLib;
  struct TStreamLib;
  struct TLocalConnLib;
  struct TSharedLib;
  struct TArrayLib;
  struct TObjectLib;
  struct TNumberLib;
  struct TDateLib;
  struct TKeyLib;
  struct TMenuLib;
  struct TPrintJobLib;
  struct TSystemLib;
  struct TExternalLib;
  struct TStringLib;
  struct TDeviceLib;
  struct TClipLib;
  struct TFieldLib;
  struct TFormatLib;
  struct TSnapshotLib;
  struct TSheetLib;
  struct TRectLib;
  struct TGlobalsLib;
  struct TGeomLib;
  struct TFilterLib;
  struct TColorLib;
  struct TBitmapLib;

 private:
  struct TCtx;
  struct TNative;
  struct TScript;
  struct TRunning;
  enum TFlow : uint8_t { kNext, kReturn, kThrow, kAbort };
  struct TInterval {
    int32_t Id = 0;
    TSwfValue Target;  // a function, or an object whose method is called
    std::string Method;
    std::vector<TSwfValue> Args;
    int64_t Period = 0, Due = 0;
    bool Once = false;  // setTimeout's
  };

  // Runs the block [from, to), from at on when that is not its start.
  static constexpr size_t kFromStart = static_cast<size_t>(-1);
  TFlow Exec(TCtx& c, size_t from, size_t to, size_t at = kFromStart);
  struct TDecoded;
  // Runs the action here if it is one of the plain ones Exec runs itself (next: where the next
  // action starts, which a jump sets); 0 when its handler is to run it.
  int FastAction(TCtx& c, uint8_t op, const uint8_t* arg, size_t len, size_t& next, size_t from, size_t to,
                 uint8_t version);
  // The action being run: its bytes, the block it runs in and where the next action starts.
  struct TStep;
  // The target the actions act on, worked out again only when the display list changes.
  struct TTold {
    TSwfClip* Told = nullptr;
    TSwfClip* Live = nullptr;
    uint64_t Seen = ~uint64_t{0};
  };
  // Runs the action of step by its handler, with the checks every handled action has.
  TFlow Handle(TCtx& c, TStep& step, TTold& told);
  // Those checks, before the action: the sweep point (false: the script stopped there) and the
  // live target in told.
  bool BeforeHandler(TCtx& c, TTold& told);
  // A loop of a block read once into instructions the machine runs without reading bytes again
  // (SwfLoop.cpp): made for the loops that run often, from the bytes [from, to) of a loop.
  static std::unique_ptr<TDecoded> Decode(const std::vector<uint8_t>& code, size_t from, size_t to,
                                          size_t blockFrom, size_t blockTo);
  static uint32_t DecodedAt(const TDecoded& d, size_t pc);
  static bool DecodePush(const uint8_t* arg, size_t len, TDecoded& d, uint32_t at, uint32_t next);
  // The instructions the loops running (nested in calls) hold between them.
  static constexpr size_t kMaxDecoded = size_t{1} << 18;
  size_t decodedAlive_ = 0;
  // The bodies of the functions called most, read into instructions once they have been called
  // often: kept by their code and place, up to kBodies at once, each of kMaxBody bytes at most,
  // and counted among the instructions alive. A body running is not replaced.
  struct TBody {
    const std::vector<uint8_t>* Code = nullptr;
    // The same code while it lives; the player's own film's (not owned) lives until a film is
    // loaded again, which forgets every body.
    std::weak_ptr<const std::vector<uint8_t>> Held;
    bool Owned = false;
    size_t Start = 0, End = 0;
    uint32_t Calls = 0, Running = 0;
    std::unique_ptr<TDecoded> D;
    TBody();
    TBody(TBody&&) noexcept;
    TBody& operator=(TBody&&) noexcept;
    ~TBody();
  };
  static constexpr size_t kBodies = 64, kMaxBody = 4096;
  std::array<TBody, kBodies> bodies_;
  // The body of fn to run from instructions, its run counted; null to run it from its bytes.
  TBody* BodyOf(const TSwfObject& fn);
  // The body of fn when it is read into instructions already, nothing counted.
  TBody* DecodedBody(const TSwfObject& fn);
  // The place of a body, and whether it holds that body.
  TBody& BodySlot(const std::vector<uint8_t>* code, size_t start) {
    return bodies_[((reinterpret_cast<uintptr_t>(code) >> 4) ^ start) % kBodies];
  }
  static bool Holds(const TBody& b, const std::vector<uint8_t>* code, size_t start, size_t end) {
    return b.Code == code && b.Start == start && b.End == end && !(b.Owned && b.Held.expired());
  }
  void ForgetBodies();
  // Runs the decoded instructions from the one at i: true with the flow when the block ended
  // there, false with pc where the bytes go on (a jump out of what was decoded).
  bool RunDecoded(TCtx& c, const TDecoded& d, uint32_t i, TStep& step, TTold& told, size_t& pc, TFlow& flow);
  // Where such a run stands: the context, instructions, step and target it runs (a quick
  // function's while its call runs inside the run), and, kept while a call runs, its call's
  // instruction.
  struct TPlace {
    TCtx* Cx;
    const TDecoded* Code;
    TStep* Step;
    TTold* Told;
    size_t At = 0;
  };
  // The run's calls by a name kept aside: left to the handler, run inside the run (a frame
  // opened, at the callee's place), or made (their flow set).
  enum TCallWay : uint8_t { kByHandler, kRunsInside, kCalled };
  TCallWay CallKept(TPlace& at, TFlow& flow);
  // The top frame's call ended with flow: closed, what it returned pushed on its caller's stack
  // (flow: how that went); the caller's place.
  inline TPlace CallerPlace(TFlow& flow);
  // The run leaves its instructions at pc inside a call: the rest of its bytes run.
  TFlow RunRest(TCtx& c, size_t pc);
  // Gives the action count and stack top a run keeps in hand back, and closes the frames it
  // opened when an exception leaves it.
  struct TRunGuard;
  // Each action runs in its own handler, or one per small family, found by its code.
  using THandler = TFlow (TSwfMachine::*)(TCtx& c, TStep& step);
  static std::array<THandler, 256> Handlers();
  // Clips and timelines (SwfActionsClip.cpp).
  TFlow ActPlayback(TCtx& c, TStep& step), ActGotoFrame(TCtx& c, TStep& step),
      ActGetUrl(TCtx& c, TStep& step), ActWaitForFrame(TCtx& c, TStep& step),
      ActSetTarget(TCtx& c, TStep& step), ActGotoLabel(TCtx& c, TStep& step),
      ActGotoFrame2(TCtx& c, TStep& step), ActCallFrame(TCtx& c, TStep& step),
      ActGetUrl2(TCtx& c, TStep& step), ActGetProperty(TCtx& c, TStep& step),
      ActSetProperty(TCtx& c, TStep& step), ActDuplicateClip(TCtx& c, TStep& step),
      ActRemoveClip(TCtx& c, TStep& step), ActStartDrag(TCtx& c, TStep& step),
      ActStopDrag(TCtx& c, TStep& step), ActTrace(TCtx& c, TStep& step), ActGetTime(TCtx& c, TStep& step),
      ActRandom(TCtx& c, TStep& step);
  // The stack, arithmetic, comparisons and Flash 4's text (SwfActionsValues.cpp).
  TFlow ActPush(TCtx& c, TStep& step), ActStack(TCtx& c, TStep& step),
      ActStoreRegister(TCtx& c, TStep& step), ActConstantPool(TCtx& c, TStep& step),
      ActArithmetic(TCtx& c, TStep& step), ActModulo(TCtx& c, TStep& step), ActAdd2(TCtx& c, TStep& step),
      ActCompareNumbers(TCtx& c, TStep& step), ActLogic(TCtx& c, TStep& step),
      ActCompareText(TCtx& c, TStep& step), ActEquals(TCtx& c, TStep& step), ActLess2(TCtx& c, TStep& step),
      ActGreater(TCtx& c, TStep& step), ActBits(TCtx& c, TStep& step), ActConvert(TCtx& c, TStep& step),
      ActText(TCtx& c, TStep& step);
  // x + y of a text and a number, in x's place; false (x left as it was) when the joined text's
  // charge was refused.
  bool JoinTextAndNumber(TSwfValue& x, const TSwfValue& y);
  // Variables, members, calls and definitions (SwfActionsNames.cpp).
  TFlow ActGetVariable(TCtx& c, TStep& step), ActSetVariable(TCtx& c, TStep& step),
      ActDefineLocal(TCtx& c, TStep& step), ActDeclareLocal(TCtx& c, TStep& step),
      ActDelete(TCtx& c, TStep& step), ActDelete2(TCtx& c, TStep& step), ActTargetPath(TCtx& c, TStep& step),
      ActGetMember(TCtx& c, TStep& step), ActSetMember(TCtx& c, TStep& step),
      ActInitObject(TCtx& c, TStep& step), ActInitArray(TCtx& c, TStep& step), ActNew(TCtx& c, TStep& step),
      ActNewMethod(TCtx& c, TStep& step), ActCallFunction(TCtx& c, TStep& step),
      ActCallMethod(TCtx& c, TStep& step), ActReturn(TCtx& c, TStep& step),
      ActDefineFunction(TCtx& c, TStep& step), ActEnumerate(TCtx& c, TStep& step),
      ActExtends(TCtx& c, TStep& step), ActInstanceOf(TCtx& c, TStep& step), ActCast(TCtx& c, TStep& step),
      ActImplements(TCtx& c, TStep& step);
  TFlow CallAndPush(TCtx& c, const TSwfValue& fn, const TSwfValue& self, std::vector<TSwfValue>& args,
                    TSwfObject* home, TSwfClip* t, bool checkRemoved);
  // What a call an action made returned, pushed, or what it threw, thrown.
  TFlow PushReturned(TCtx& c, TSwfValue r, bool checkRemoved);
  // with, try, throw and jumps (SwfActionsNames.cpp).
  TFlow ActWith(TCtx& c, TStep& step), ActTry(TCtx& c, TStep& step), ActThrow(TCtx& c, TStep& step),
      ActJump(TCtx& c, TStep& step), ActIf(TCtx& c, TStep& step);
  // What the handlers share: the stack (down to the running block's base), the arguments of a
  // call, addresses, labels and targets, a throw.
  TSwfValue Pop(TCtx& c);
  void Push(TSwfValue v);
  // Stops the script whose stack is full (out of line: Push is inlined everywhere).
  [[gnu::cold, gnu::noinline]] void StackTooDeep();
  // Pushes the values of a push action's record from at on.
  void PushRecord(TCtx& c, const uint8_t* arg, size_t len, size_t at);
  // The arguments of a call the context makes, first first, in its own list (which keeps its
  // storage from call to call: the context makes one call at a time).
  std::vector<TSwfValue>& PopArgs(TCtx& c);
  void FsCommandOrUrl(TCtx& c, const std::string& url, const std::string& window, uint8_t flags = 0);
  bool GotoLabel(TSwfClip* t, const std::string& label, int32_t bias = 0);
  void SetTarget(TCtx& c, const std::string& name, uint8_t version);
  TFlow Throw(TCtx& c, TSwfValue v);
  // A handler or listener called from outside any script leaves the stack empty; one called
  // from inside a running script (broadcastMessage, setFocus) leaves it as deep as it found it.
  bool InScript() const;
  // Whether a call or try block may not nest one deeper (the script is stopped then).
  bool NestTooDeep();
  uintptr_t stackBase_ = 0;  // where the outermost call's stack began
  void LeaveStack(bool nested, size_t depth) {
    if (nested) stack_.resize(std::min(stack_.size(), depth));
    else stack_.clear();
  }
  TSwfValue* Register(TCtx& c, size_t r);
  TSwfValue ThisArg(const TSwfValue& v);
  bool bareThis_ = false;  // the next call's undefined this is not its timeline
  // A function called by an action shares the caller's stack: it may pop what the caller left
  // below its arguments, and what it leaves stays there when it returns. The caller's base;
  // kOwnStack for a call of its own (from a built-in or an event).
  static constexpr size_t kOwnStack = static_cast<size_t>(-1);
  size_t sharedBase_ = kOwnStack;
  // A throw that reached the top of a script.
  void Uncaught(const TSwfValue& v);
  TSwfValue Call(const TSwfValue& fn, const TSwfValue& self, std::vector<TSwfValue>& args,
                 TSwfObject* home, TSwfClip* target);
  // What every call of a film's function does, in its order: whether it may run at all (a
  // function stopped, calls nested too deep, the budget spent); a context of the pool; the
  // target, the film whose rules hold and the target's share (the clip the function was
  // defined on, or null); the scope and code; DefineFunction2's preloaded registers; the body
  // run; what it returned or threw, the stack left as a call leaves it.
  bool MayCall(const TSwfObject& fn, bool growsStack = true);
  TCtx& OpenCall();
  TSwfClip* EnterTarget(TCtx& c, const TSwfObject& fn, const TSwfValue& self, TSwfClip* target, const TCtx* outer);
  void EnterScope(TCtx& c, TSwfObject* fn);
  template <class TSuper>
  void Preload(TCtx& c, const TSwfObject& fn, const TSwfValue& self, bool bare, TSwfClip* defined,
               TSwfObject* arguments, TSuper&& super);
  TFlow RunBody(TCtx& c, const TSwfValue& fnv, bool asNew, TBody* body);
  // A body read into instructions run from its first.
  TFlow RunRead(TCtx& c, const TSwfObject& fn, const TDecoded& d);
  TSwfValue Returned(TCtx& c, TFlow flow, size_t shared, size_t entry);
  // A DefineFunction2 function that makes nothing by name when called: no arguments array, no
  // super, no locals object; every parameter in a register.
  static bool Quick(const TSwfObject& fn);
  // A call by an action of such a function whose body runs from instructions is run inside
  // its caller's run of instructions (RunDecoded), as Call would run it: its argc arguments
  // taken from the stack's top (the first on top) into its registers; shared: the caller's
  // base. Its context past its registers, code and pool (the target, the film whose rules hold,
  // the scope, its place among the contexts running) is set up by Enter only once an
  // instruction needs it: the plain instructions of a body read once need none of it, so a
  // function that runs only those never sets it up.
  struct TDeferred {
    TSwfValue Fn, Self;
    TSwfClip* Target = nullptr;
    bool Bare = false, AsNew = false;
    bool Entered = false;
    TSwfClip* Defined = nullptr;
    const TSwfMovie* Film = nullptr;
    TSwfValue Caller;
    bool CallerNew = false;
  };
  void Enter(TCtx& c);
  // Such a call as it runs, with its caller's place to go back to: the frames of the calls
  // running so, in the order they began, each kept for the next call this deep.
  struct TInline;
  std::vector<std::unique_ptr<TInline>> inlines_;
  size_t inlinesOpen_ = 0;
  // Opens one on top of the frames: false (its arguments dropped) when it may not run.
  bool OpenInline(const TSwfValue& fn, const TSwfValue& self, TBody& body, size_t argc, size_t shared,
                  TSwfClip* target);
  // Undoes what the top frame's call set up, as Call undoes it, and closes the frame.
  void CloseInline();
  TSwfValue CallNative(int id, const TSwfValue& self, std::vector<TSwfValue>& args,
                       TSwfClip* target);
  // The families of built-ins, each in a file of its own.
  // TextField, TextFormat and Selection (SwfLibTextField.cpp).
  void MakeTextGlobals();
  TSwfValue FieldGet(TSwfField& f, const std::string& name, bool& found);
  bool FieldSet(TSwfField& f, const std::string& name, const TSwfValue& value);
  void FieldSetPlaced(TSwfField& f, int prop, const TSwfValue& value);
  // Whether a name is one of a field's properties or names answered for it (never its own member).
  bool FieldBuiltinName(const std::string& name);
  // _root, _global and the levels as a field answers them.
  bool FieldSpecialName(TSwfField& f, const std::string& name, TSwfValue& out);
  TSwfField* FieldOf(const TSwfValue& v);
  // A field placed by a film older than Flash 6, which scripts see as a clip.
  bool FieldOfOldFilm(const TSwfField& field);
  void ScrollLines(TSwfField& f, std::vector<double>& heights, double& room);
  int32_t MaxScroll(TSwfField& f);
  int32_t BottomScroll(TSwfField& f);
  TSwfValue FormatOf(TSwfField& f);
  // An HTML field's formats over a range of its text, read and set.
  TSwfValue RichFormatOf(TSwfField& f, TCall& c);
  void SetRichFormat(TSwfField& f, TCall& c);
  void ApplyFormat(TSwfField& f, TSwfObject* format);
  bool FormatSet(TSwfObject* o, const std::string& name, const TSwfValue& value);
  TSwfValue FormatValue(const std::string& name, const TSwfValue& value, bool constructing);
  void Focus(const std::shared_ptr<TSwfClip>& clip, const std::shared_ptr<TSwfField>& field,
             const std::shared_ptr<TSwfButtonRef>& button = nullptr);
  TSwfValue FocusValue();
  // TextField.StyleSheet (SwfLibStyleSheet.cpp): the styles live in the sheet's hidden _css.
  void MakeStyleSheetGlobals();
  TSwfObject* SheetStyles(const TSwfValue& sheet, bool make);
  TSwfObject* CopyStyle(const TSwfValue& style);
  bool ParseSheet(const TSwfValue& sheet, const std::string& text);
  std::vector<TSwfCssRule> SheetRules(const TSwfValue& sheet);
  TSwfValue TransformStyle(const TSwfValue& style);
  // A field holding a sheet: its text set as HTML formatted by the sheet, and its htmlText.
  void SetStyledText(TSwfField& f, std::string html);
  std::string StyledHtml(TSwfField& f);
 public:
  // A link's "asfunction:" clicked: the function named from the field's clip, with the text
  // after the first comma.
  void AsFunction(TSwfField& f, const std::string& link);
 private:
  // Text beyond fields: TextSnapshot (SwfLibSnapshot.cpp).
  void MakeTextExtraGlobals();
  void MakeSnapshotGlobals();
  void TakeSnapshot(TSwfObject* o, TSwfClip* clip);
  TSwfObject* SnapshotOf(const TSwfValue& v);
  TSwfObject* snapshotProto_ = nullptr;
  std::vector<TSwfObject*> textRoots_;  // the family's prototypes, kept alive
  void MakeGeomGlobals();
  // A colour transform's computed member read from its prototype; false when name is none.
  bool GeomGet(TSwfObject* holder, const TSwfValue& on, const std::string& name, TSwfValue& out);
  // A new object of the class flash.geom names now (undefined when that is no function).
  TSwfValue NewGeom(const char* name, std::vector<TSwfValue> args, TSwfClip* target);
  // A geometry object's computed member set (a rectangle's edges); false when name is none.
  bool GeomSet(TSwfObject* o, const std::string& name, const TSwfValue& value);
  // A colour transform's member by name (its eight numbers, then rgb), -1 when none.
  int CxformMember(const std::string& name);
  bool CxformGet(TSwfObject* o, int which, TSwfValue& out);
  // A clip's transform as a script object, and its members read and set.
  TSwfValue NewTransform(const TSwfValue& clip);
  bool TransformGet(const TSwfValue& on, const std::string& name, TSwfValue& out);
  bool TransformSet(TSwfObject* o, const std::string& name, const TSwfValue& value);
  void MakeBroadcasterSource(TSwfObject* source);
  void MakeBroadcaster();
  // XML and XMLNode, in a file of their own.
  struct TXml;
  void MakeXmlGlobals();
  // A node's members worked out from its name and place: prefix, localName, namespaceURI.
  // Loading the game's files (XML.load, LoadVars), in a file of its own.
  void MakeLoadGlobals();
  bool QueueLoad(const TSwfValue& into, const std::string& url, const TSwfValue& clip = {});
  struct TLoad {
    TSwfValue Into;
    std::string Url;
    uint64_t Step = 0;
    TSwfValue Clip;  // a MovieClipLoader's target
    // Into a clip or a level (made when the film comes): a film (none for an empty address)
    // or variables. A later film asked for the same place cancels this one.
    bool ToClip = false, Variables = false, Cancelled = false;
    // Asked of a loader while it told the end of its earlier load into the same place: that
    // load, still on the loader's list, hears this one's progress too.
    bool Overlaps = false;
    std::weak_ptr<TSwfClip> Target{};
    int32_t Level = -1;
    // The loaded film whose code asked (none: the player's own): the data's handlers run by
    // its rules.
    std::shared_ptr<const TSwfLoadedFilm> Film{};
  };
  std::vector<TLoad> loads_;
  // BitmapData and attachBitmap (SwfLibBitmap.cpp), the filters (SwfLibFilters.cpp).
  void MakeBitmapGlobals();
  void MakeFilterGlobals(TSwfObject* flash);
  // The computed members of bitmaps and filters, read and set; false when name is none.
  bool NativeMember(TSwfObject* o, const std::string& name, TSwfValue& out);
  bool NativeSet(TSwfObject* o, const std::string& name, const TSwfValue& value);
  bool FilterGet(TSwfObject* o, const std::string& name, TSwfValue& out);
  bool FilterSet(TSwfObject* o, const std::string& name, const TSwfValue& value);
  // A clip's filters as new script objects, and set from a script's array.
  // A script's filter as the effects take it; false when v is none the effects draw.
  bool FilterOf(const TSwfValue& v, TSwfFilter& out);
  TSwfValue ClipFilters(TSwfClip& clip);
  void SetClipFilters(TSwfClip& clip, const TSwfValue& list);
  // The same for a text field's place.
  TSwfValue InstanceFilters(const TSwfInstance* inst);
  void SetInstanceFilters(TSwfInstance* inst, const TSwfValue& list);
  TSwfObject* bitmapProto_ = nullptr;
  TSwfObject* bitmapCtor_ = nullptr;
  std::vector<TSwfObject*> filterProtos_;  // by the filter classes' kind
  // Bytes of bitmap pixels alive, kept by the bitmaps.
  std::shared_ptr<size_t> bitmapBytes_ = std::make_shared<size_t>(0);
  // Bitmap methods running, and bitmaps disposed by script they ran (a valueOf or a getter):
  // freed when the outermost returns, as its pixels may still be in use.
  int bitmapCalls_ = 0;
  std::vector<std::shared_ptr<TSwfBitmapData>> disposeLater_;
  // Keyboard focus, the Tab key's order and Key.isToggled (SwfLibInput.cpp).
  void MakeInputGlobals();
  // Whether the clip has a handler that makes it a button (set at all, even undefined).
  bool ActsAsButton(TSwfClip& clip);
  // Whether Selection.setFocus may give the clip the focus.
  bool ClipTakesFocus(TSwfClip& clip);
  // A clip's tabIndex read (set null) or set; false when name is another member.
  bool ClipTabIndex(TSwfClip& clip, const std::string& name, const TSwfValue* set, TSwfValue& out);
  // The names every clip answers that are no variables: _global, _level and the levels by number.
  bool ClipSpecialName(TSwfClip& clip, const std::string& name, TSwfValue& out);
  // Whether a name is one of a clip's properties or names answered for it (never its own member).
  bool ClipBuiltinName(const std::string& name) const;
  // The level a name "_levelN" stands for: false when it names none by its form.
  bool LevelNamed(const std::string& name, TSwfValue& out);
 public:
  // The Tab key: the focus moves to the next (or previous) place in the film's tab order.
  void TabFocus(bool backward);
  // What holds the focus and was hidden loses it.
  void DropHiddenFocus();
  bool ToBoolean(const TSwfValue& v) { return ToBool(v); }
  // Buttons as objects (SwfLibButton.cpp): made when the actions first reach one.
  TSwfObject* ButtonObject(TSwfClip& parent, TSwfInstance& inst);
  // A video placed on a timeline as scripts see it, kept as a button's object is.
  TSwfObject* VideoObject(TSwfClip& parent, TSwfInstance& inst);
  // The button an object stands for while it is on its display list, and its parent.
  TSwfInstance* ButtonOf(const TSwfValue& v, TSwfClip** parent = nullptr);
  // A clip's _parent: the button for the sprites of a button's state (the clip the button is
  // on, before Flash 6).
  TSwfValue ParentValue(TSwfClip& clip);
  // Calls the button's handler of that name, with the button as this.
  bool CallButtonHandler(TSwfButtonRef& ref, const char* name);
 private:
  TSwfObject* buttonProto_ = nullptr;
  TSwfObject* videoProto_ = nullptr;
  bool ButtonGet(TSwfObject* o, const std::string& name, TSwfValue& out);
  bool ButtonSet(TSwfObject* o, const std::string& name, const TSwfValue& value);
 private:
  // Films, pictures and variables loaded into clips and levels (SwfLibLoad.cpp).
  void MakeLoadingGlobals();
  // A film (none for an empty address) or variables asked into a clip or, with level 0 and
  // up, a level; the MovieClipLoader that hears how it goes, when one asked.
  bool QueueClipLoad(TSwfClip* clip, int32_t level, const std::string& url, bool variables,
                     const TSwfValue& loader);
  void RunClipLoad(TLoad& load);
  // getURL's forms that load: into the target clip, or into a level named "_levelN"; false
  // when the target is neither.
  bool UrlLoad(TSwfClip* from, const std::string& url, const TSwfValue& target, uint8_t flags);
  // Reads one of the game's files for a load; false with the reason.
  bool ReadLoadFile(const std::string& url, std::vector<uint8_t>& bytes, std::string& why);
  TSwfValue Construct(const TSwfValue& ctor, std::vector<TSwfValue>& args, TSwfClip* target);

  // The remaining built-in classes: Sound's mix (SwfLibSound.cpp), System, ContextMenu,
  // ExternalInterface and PrintJob (SwfLibSystem.cpp), the net classes (SwfLibNet.cpp) and
  // SharedObject (SwfLibShared.cpp).
  enum TBuiltin : uint8_t { kNoBuiltin, kSoundObject, kFileRefObject, kFileListObject,
                            kNetConnObject, kNetStreamObject, kSharedObject, kDateObject, kNativeObject };
  void MakeClassGlobals();
  void MakeDeviceGlobals();
  void MakeSystemGlobals();
  void MakeNetGlobals();
  void MakeSharedGlobals();
  // Computed members of these classes (a sound's duration) and members that take no value.
  bool ClassGet(TSwfObject* holder, const TSwfValue& on, const std::string& name, TSwfValue& out);
  bool ClassSet(TSwfObject* o, const std::string& name);
  // ExternalInterface's XML of a value, an array, arguments or an object's members (by the id
  // of the serialiser); false past the work or the text allowed.
  bool ExternalXml(const TSwfValue& v, int mode, int depth, std::string& out);
  TSwfValue XmlLength(const TSwfValue& v);
  // Tells the host of a page the film asked to open (method 1 GET, 2 POST, sending the clip's
  // variables).
  void Navigate(TSwfClip* from, const std::string& url, const std::string& window, int method);
  // A listener event sent once the running scripts are done (a dialog that was cancelled,
  // a stream's status): the object's listeners and its own handler of that name hear it.
  struct TClassEvent {
    TSwfValue Source;
    std::string Name;
    std::vector<TSwfValue> Args;
    bool Listeners = true;  // to the listeners (FileReference) or to the object itself
    std::string Line{};     // instead of a call, a line for the film's log
  };
  void QueueClassEvent(TClassEvent e);
  std::vector<TClassEvent> classEvents_;
  // The net family: files chosen in the host's dialogs, and NetStream playing a
  // local FLV (its clock, key frames and status events).
  static constexpr size_t kMaxChosenFiles = 256;
  TSwfObject* fileRefProto_ = nullptr;
  void ChosenFile(const TSwfValue& file, const std::string& name);
  struct TStreamPlay {
    TSwfValue Stream;
    double Duration = 0, Time = 0, Bytes = 0;  // seconds, bytes
    int64_t Clock = 0;  // the film's time Time was last brought up to
    bool Paused = false, Ended = false;
    std::vector<double> KeyFrames;
  };
  // Shared: a stream's setters and handlers may open or close streams while one is worked on.
  std::vector<std::shared_ptr<TStreamPlay>> streams_;
  static constexpr size_t kMaxStreams = 64;
  bool OpenStream(const std::string& name, TStreamPlay& play, TSwfValue& meta);
  // The objects a packet has written, each under the number of its first writing.
  struct TAmfWritten {
    std::unordered_map<const TSwfObject*, size_t> First;
    size_t Count = 0;
  };
  // A value in AMF0 as Flash sends it; objects already written are referred back to. False
  // past the depth or the work allowed.
  bool WriteAmf(const TSwfValue& v, int depth, TAmfWritten& written, std::string& out);
  // An object's own members as AMF0 names them: enumerable, in the order they were made,
  // functions left out.
  bool WriteAmfMembers(TSwfObject* o, int depth, TAmfWritten& written, std::string& out);
  // A remote call on a connection to a server: the packet goes to the host.
  void RemoteCall(TCall& c);
  // A value read from AMF0 as a film receives it (a LocalConnection's message, a stream's
  // metadata): objects, arrays, dates and XML made anew; refs holds the objects read so far,
  // for references. False when the bytes end early or break the format, nest too deep or run
  // past the work allowed.
  bool ReadAmf(const uint8_t*& at, const uint8_t* end, int depth, std::vector<TSwfObject*>& refs, TSwfValue& out);
  // What follows AMF0's switch: one value in AMF3, whose strings, objects and traits are
  // referred back to within it. Byte arrays, vectors, dictionaries and objects that write
  // themselves have no form in ActionScript 1 and 2 and are not read.
  struct TAmf3Tables;
  bool ReadAmf3(const uint8_t*& at, const uint8_t* end, int depth, TAmf3Tables& t, TSwfValue& out);
  // The prototype of the class registered under the name a typed object names, or Object's.
  TSwfObject* AmfClassProto(const std::string& name);
  // A date or an XML document read from either form.
  TSwfObject* AmfDate(double time);
  TSwfObject* AmfXml(std::string text);
  // LocalConnection: the receivers by connection name; a message to one is a copy of the
  // arguments, delivered after the frame's scripts.
  TSwfObject* localConns_ = nullptr;
  std::shared_ptr<TStreamPlay> StreamOf(const TSwfValue& stream);
  void StreamClock(TStreamPlay& s);
  void StreamStatus(const TSwfValue& stream, const char* code, std::vector<TClassEvent>* into);
  void StepStreams(std::vector<TClassEvent>& due);
  static constexpr size_t kMaxClassEvents = 256;
  TSwfSoundMix filmMix_;
  // Sounds started by a Sound object: the object, its linkage name and when it ends (the film's
  // time in milliseconds), when its onSoundComplete is called.
  struct TSoundPlay {
    TSwfValue Sound;
    std::string Name;
    int64_t Ends = 0;
  };
  std::vector<TSoundPlay> soundPlays_;
  void SoundStarted(const TSwfValue& sound, TSwfClip* target, const std::string& name, int32_t loops,
                    double offsetSeconds);
  void SoundStopped(const std::string& name);
  std::vector<TSwfObject*> classRoots_;  // their prototypes
  TSwfObject* printJobProto_ = nullptr;
  TSwfObject* capabilitiesProto_ = nullptr;
  TSwfObject* sharedProto_ = nullptr;
  TSwfObject* sharedStore_ = nullptr;  // the shared objects by name

  TSwfObject* New(TSwfObject::TKind kind, TSwfObject* proto);
  TSwfObject* NewArray(std::vector<TSwfValue> elems);
  // An array literal: of the class _global.Array names when it is made.
  TSwfObject* NewLiteralArray(std::vector<TSwfValue> elems);
  // Arrays: the length as a film reads it; the elements up to it (holes undefined), the dense
  // ones in place and a sparse array's copied into scratch; false when there are more than an
  // array may hold (the script stopped).
  int32_t ArrayLength(const TSwfObject* o) const;
  bool Elements(TSwfObject* o, std::vector<TSwfValue>& scratch, const std::vector<TSwfValue>*& out);
  // A dense array's elements become members; a sparse one made whole and in order again
  // becomes dense.
  bool MakeSparse(TSwfObject* o);
  void TryDense(TSwfObject* o);
  // The length set: the elements from the new length up to the old are deleted.
  void SetArrayLength(TSwfObject* o, int32_t n);
  // A list the player keeps in an array (listeners, children) taken as dense again.
  void Densify(TSwfObject* o);
  // Elements set one by one from an index, as a script would set them.
  void WriteElements(const TSwfValue& self, const std::vector<TSwfValue>& values, size_t from = 0);
  // shift, unshift and splice.
  // A function, as Function makes it now: its __proto__ _global.Function's prototype and its
  // constructor _global.Function, neither when that has no prototype.
  TSwfObject* NewFunction();
  TSwfObject* NewNative(int id);
  TSwfObject* NewNative(const TSwfNativeRef& run);
  void Method(TSwfObject* on, const char* name, int id);
  // Members made from a table's rows in their order, their numbers kept for ASnative; a class's
  // constructor and a new prototype (into proto), the constructor set on holder under its name.
  void Install(TSwfObject* on, std::span<const TSwfMember> rows);
  TSwfObject* InstallClass(const TSwfClassDecl& decl, TSwfObject*& proto, TSwfObject* holder);
  // The built-ins by their ASnative number (family << 16 | index).
  std::unordered_map<uint32_t, std::pair<const TSwfMember*, bool>> numbered_;  // the row, its setter
  TSwfNativeRef NumberedNative(int family, int64_t index) const;
  TSwfValue CallFree(int id, const TSwfValue& self, std::vector<TSwfValue>& args, TSwfClip* target);
  // The package object of that name on another (flash, flash.geom...), made when missing.
  TSwfObject* Package(TSwfObject* on, const char* name);
  void MakeGlobals();

  // Members of objects, clips and boxed values.
  TSwfValue Get(const TSwfValue& on, const std::string& name);
  // The members a text, number or truth value holds of its own, as the object new makes of it
  // (its class's constructor, and its length for text): found, with the value.
  bool PrimitiveOwn(const TSwfValue& v, const std::string& name, TSwfValue& out);
  // The text parseInt and parseFloat read: a String object's own text, its toString unasked.
  std::string NumberText(const TSwfValue& v);
  // A constructor's prototype as new takes it.
  TSwfValue PrototypeOf(TSwfObject* ctor, bool& found);
  TSwfValue ConversionMethod(const TSwfValue& on, const char* name);
  // The prototype after o that the running film's version sees.
  TSwfObject* SeenProto(TSwfObject* o) const;
  // super's prototype and constructor as its home holds them now.
  void RefreshSuper(TSwfObject* super);
  void Set(const TSwfValue& on, const std::string& name, const TSwfValue& value);
  // An own member; a getter/setter property runs its getter with self as this (o when none).
  TSwfValue GetOwn(TSwfObject* o, const std::string& name, bool& found, const TSwfValue* self = nullptr);
  bool Delete(TSwfObject* o, const std::string& name);
  TSwfObject* ProtoOf(const TSwfValue& v);
  std::vector<std::string> Keys(TSwfObject* o);

  // Variables by name through the scope chain (paths and dotted names too).
  TSwfValue GetVariable(TCtx& c, const std::string& name);
  // Slash and colon paths through clips and objects: the object a path names, and the one
  // holding a path's variable (var set to the variable's name).
  TSwfValue PathTarget(TCtx& c, const std::string& path);
  TSwfValue PathHolder(TCtx& c, const std::string& name, std::string& var);
  // A path's value (the clip a slash path names, else the variable as written), and setting
  // one (false for a slash path, which is set as a plain name).
  TSwfValue PathValue(TCtx& c, const std::string& name);
  bool SetPathVariable(TCtx& c, const std::string& name, const TSwfValue& value);
  // The clip a target path names from a clip (null when it names none).
  TSwfClip* PathClip(TCtx& c, TSwfClip* from, const std::string& path);
  // A plain name through the scope chain and the globals; holder is the object it was found on.
  TSwfValue LookUp(TCtx& c, const std::string& name, TSwfObject*& holder);
  void SetVariable(TCtx& c, const std::string& name, const TSwfValue& value);
  // A plain name that is a variable of the innermost timeline in the chain, read or written
  // with its key made once; false (nothing done) for every other case, which the two above take.
  bool FastGetVariable(TCtx& c, const TSwfValue& name, TSwfValue& out);
  bool FastSetVariable(TCtx& c, const TSwfValue& name, const TSwfValue& value);
  // The same variable's value itself, kept aside by the name's text and the timeline, and found
  // again without a lookup while no table changed shape, the display list stood still and the
  // same version runs; null for every other case. Written only where no watch or setter is told.
  TSwfValue* VariableSlot(TCtx& c, const TSwfString& name, bool write);
  // Through the slot: the value to push for a read (none for a long text, whose push is paid
  // for), and an assignment (false, nothing done, when there is no slot to write).
  const TSwfValue* KeptValue(TCtx& c, const TSwfString& name);
  bool WriteKept(TCtx& c, const TSwfValue& name, TSwfValue& value);
  struct TVariableSlot {
    TSwfString Name;  // held, so that its text is not made again at the same address
    TSwfObject* Scope = nullptr;
    uint64_t Shape = 0, Changes = 0;
    uint8_t Version = 0;
    bool Writable = false;
    TSwfValue* Value = nullptr;
  };
  static constexpr size_t kVariableSlots = 64;
  std::array<TVariableSlot, kVariableSlots> variableSlots_;
  bool SpecialName(TCtx& c, const std::string& name, TSwfValue& out);

  // Values.
  TSwfValue ToPrimitive(const TSwfValue& v, bool preferString);
  bool IsDate(const TSwfValue& v) const;
  bool ToBool(const TSwfValue& v);
  int32_t ToInt32(const TSwfValue& v);
  TSwfValue Bool(bool b) const;
  TSwfValue Obj(TSwfObject* o) const { return o ? TSwfValue(TSwfValue::Object, {}, 0, o) : TSwfValue(TSwfValue::Null); }
  TSwfValue Str(std::string s);
  bool Equals(const TSwfValue& a, const TSwfValue& b);
  bool StrictEquals(const TSwfValue& a, const TSwfValue& b);
  TSwfValue Less(const TSwfValue& a, const TSwfValue& b);
  bool InstanceOf(const TSwfValue& v, TSwfObject* ctor);
  std::string TypeOf(const TSwfValue& v);
  TSwfKey Key(const std::string& name) const;
  // The version the running actions follow.
  uint8_t Version() const;
  std::string NumberToString(double n, int radix = 10);
  double StringToNumber(const std::string& s);
  TSwfClip* ClipOf(const TSwfValue& v);
  // The display list: the clip a clip object or a function names, found again by its path
  // once removed (null when none is there).
  std::shared_ptr<TSwfClip> LiveClip(const TSwfObject* o);
  // The same, for a look that runs nothing meanwhile.
  TSwfClip* LiveClipOf(TSwfObject* o);
  // Whether the clip was removed from its parent's display list (one whose unload events
  // still wait is not yet).
  bool Removed(const TSwfClip* clip) const;
  // The same, the root (never removed) answered without a call.
  bool Gone(const TSwfClip* clip) const;
  TSwfClip* LiveTarget(const TCtx& c) const;
  // The object a scope's clip object stands for once that clip is gone: in a timeline's
  // actions (c given) the clip whose actions they are, else (or that gone too) the root's.
  TSwfObject* StandIn(TSwfObject* o, const TCtx* c = nullptr);
  // Elements or members made and bytes copied, paid for from the frame's work.
  bool Work(size_t elements, size_t bytes);
  // Where what is found in s from a place (the last place at or before it), paid for by the
  // bytes compared; npos when not found or the film halted.
  size_t Find(const std::string& s, const std::string& what, size_t from, bool last);

  // The marking: roots are added, then what they reach is walked without recursion, each
  // object and clip once.
  void Mark(TSwfObject* o);
  void MarkValue(const TSwfValue& v);
  void MarkClip(TSwfClip& clip);
  void MarkReached();
  std::vector<TSwfObject*> markObjects_;
  std::vector<TSwfClip*> markClips_;
  std::set<const TSwfClip*> markedClips_;
  size_t cells_ = 0, strings_ = 0, marked_ = 0;  // counted by the marking
  size_t grown_ = 0;
  // The sweep itself, between frames or between a script's actions; false when what stays is
  // past the bounds (the script stopped or the film halted).
  bool Sweep();
  // Between the actions of a running script: a sweep when the arena has grown enough.
  bool SweepPoint() { return (objects_.size() < nextSweep_ && grown_ < kSweepGrowth) || SweepRunning(); }
  bool SweepRunning();
  // The actions running, innermost last (TRunning registers them). Their contexts are roots;
  // the objects made before one began (its floor) stay while it runs, as the code that called
  // it (a built-in, a getter's reader) may hold them where no sweep sees.
  struct TFrame {
    TCtx* Ctx;
    size_t Floor;
  };
  std::vector<TFrame> frames_;
  // Values running actions keep outside their contexts: a finally block's pending result.
  std::vector<TSwfValue> held_;
  size_t nextSweep_ = 0;  // the arena's size that starts the next sweep
  size_t swept_ = 0;      // and its size after the last

  TSwfFilm& p_;
  std::vector<std::unique_ptr<TSwfObject>> objects_;
  TSwfObject* global_ = nullptr;
  TSwfObject* objectProto_ = nullptr;
  TSwfObject* functionProto_ = nullptr;
  TSwfObject* arrayProto_ = nullptr;
  TSwfObject* stringProto_ = nullptr;
  TSwfObject* numberProto_ = nullptr;
  TSwfObject* booleanProto_ = nullptr;
  TSwfObject* clipProto_ = nullptr;
  TSwfObject* soundProto_ = nullptr;
  TSwfObject* colorProto_ = nullptr;
  TSwfObject* dateProto_ = nullptr;
  TSwfObject* pointProto_ = nullptr;
  TSwfObject* pointCtor_ = nullptr;
  TSwfObject* rectProto_ = nullptr;
  TSwfObject* rectCtor_ = nullptr;
  TSwfObject* cxformProto_ = nullptr;
  TSwfObject* cxformCtor_ = nullptr;
  TSwfObject* matrixProto_ = nullptr;
  TSwfObject* matrixCtor_ = nullptr;
  TSwfObject* transformProto_ = nullptr;
  TSwfObject* transformCtor_ = nullptr;
  TSwfObject* xmlNodeProto_ = nullptr;
  TSwfObject* xmlProto_ = nullptr;
  TSwfObject* keyObject_ = nullptr;
  TSwfObject* mouseObject_ = nullptr;
  TSwfObject* stageObject_ = nullptr;
  TSwfObject* cameraObject_ = nullptr;  // the devices get() hands out, once made
  TSwfObject* microphoneObject_ = nullptr;
  // Stage's settings as films set them.
  std::string stageAlign_, stageScaleMode_, stageDisplayState_;
  bool stageShowMenu_ = true;
  TSwfObject* fieldProto_ = nullptr;
  bool fieldProtoFilled_ = false;  // the properties put on TextField.prototype by the first field
  TSwfObject* formatProto_ = nullptr;
  TSwfObject* selectionObject_ = nullptr;
  TSwfObject* spare_ = nullptr;  // handed out once the arena is full
  TSwfStack stack_;
  std::vector<TInterval> intervals_;
  int32_t nextInterval_ = 1;
  int depth_ = 0;
  // Calls end in the order they began: each takes the context the last call this deep left,
  // whose vectors keep their storage.
  std::vector<std::unique_ptr<TCtx>> calls_;
  size_t callsOpen_ = 0;
  int inFunction_ = 0;  // film functions running
  TSwfValue running_;   // the film function running, for arguments.caller
  // Scripts stopped for good, by their code and where their body starts.
  std::set<std::pair<const void*, size_t>> stopped_;
  bool thrown_ = false;  // the last call ended in a throw (its value returned)
  TSwfValue thrownValue_;  // the value a conversion's call threw
  // A watcher's throw, carried from the assignment that ran it to the action that assigned.
  bool watchThrew_ = false;
  TSwfValue watchThrow_;
  std::vector<TSwfValue> globalRegs_;
  std::map<std::string, TSwfObject*> classes_;  // registered by symbol name

  // The object model: getter/setter properties, their guard against recursion, __resolve,
  // member flags and the natives of Object's reflection (SwfLibProps.cpp).
  static constexpr size_t kMaxVirtualDepth = 65;  // calls of one property nested at once
  struct TVirtualCall {
    uint32_t Serial;
    TSwfObject* Self;
  };
  std::vector<TVirtualCall> virtualCalls_;
  uint32_t nextSerial_ = 1;
  TSwfValue nativeThrow_;  // the last throw out of a film's function, for built-ins to pass on
  // An own member the film's version sees (by its key), null when none.
  TSwfProp* SeenProp(TSwfObject* o, const std::string& key);
  // Whether a call of the property on self now would recurse where Flash stops it.
  bool VirtualBusy(uint32_t serial, TSwfObject* self) const;
  TSwfValue CallGetter(TSwfObject* holder, const std::string& key, const TSwfValue& self);
  void CallSetter(TSwfObject* holder, const std::string& key, const TSwfValue& self, const TSwfValue& value);
  // A getter/setter property found on o's prototypes, and the prototype holding it.
  TSwfObject* VirtualOnProtos(TSwfObject* o, const std::string& key);
  // An assignment past any watcher: a setter, an element, a variable or a member.
  void Assign(const TSwfValue& on, const std::string& name, const TSwfValue& value);
  // What a watcher is told a member held: the stored value, no getter run.
  TSwfValue StoredValue(const TSwfValue& on, const std::string& name);
  // The __resolve handler's answer for a member found nowhere.
  TSwfValue Resolve(const TSwfValue& on, const std::string& name);
  bool HasOwn(TSwfObject* o, const std::string& name);
  // Whether o has the member as the film's version sees it, no getter run.
  bool Owns(TSwfObject* o, const std::string& name);
  void MakePropsGlobals();
  // Numbers, Math and Date beyond the first built-ins.
  void MakeDateGlobals();
  void MakeArraysGlobals();
  // A time as Date writes it, in local time; the time Date takes as now.
  std::string DateText(double t);
  double DateNow() const;

  // The remaining global classes and the corners of AS2 classes (SwfLibGlobals.cpp).
  void MakeGlobalsGlobals();
  // A member as held, no getter run and whatever version flags it has (a clip's variables too).
  TSwfValue RawOwn(TSwfObject* o, const char* name);
  // A primitive made an object as Flash does: new of what its class's global name now holds.
  TSwfValue CoercedObject(const TSwfValue& v);
  // A primitive's class name on _global holds something else than the built-in constructor.
  bool PrimitiveClassReplaced(const TSwfValue& v);
  const TSwfValue& Callee(const TSwfValue& fn);
  // An object no built-in constructor has made anything yet.
  bool FreshObject(TSwfObject* o) const;
  // Marks an object a built-in constructor made, though it keeps no state of its own.
  TSwfValue MarkNative(TNative& c);
  TSwfValue InitNative(TSwfObject* so, const TSwfValue& v) { return InitNative(so, v, v); }
  TSwfValue InitNative(TSwfObject* so, const TSwfValue& v, const TSwfValue& result);
  // The instanceof, cast and implements actions.
  bool InstanceOfAction(const TSwfValue& v, const TSwfValue& klass);
  TSwfValue CastAction(const TSwfValue& v, const TSwfValue& klass);
  void ImplementsAction(const TSwfValue& ctor, const std::vector<TSwfValue>& interfaces);
  // A class of that name on holder whose constructor is the built-in: its prototype is bare.
  TSwfObject* StubClass(TSwfObject* holder, const char* name, TSwfValue (*ctor)(TCall&));
  // The object of that name on holder made a function with its members and a prototype.
  void ObjectToClass(TSwfObject* holder, const char* name);
  bool constructing_ = false;  // the next film function called runs for new
  bool resolving_ = true;  // Get asks __resolve for a member the chain lacks
  bool runningNew_ = false;    // the film function running was called by new
};

}  // namespace zel
