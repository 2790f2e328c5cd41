// TextSnapshot: the static text a clip shows (its DefineText characters, in depth order) read
// as characters, searched and marked as selected, taken once when the snapshot is made.

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include "engine/movie/swf/display/SwfText.h"

namespace zel {

using namespace swfm;

namespace {

// A snapshot's characters live in its element list as numbers: the code point, and flags.
constexpr uint32_t kCodeMask = 0x1FFFFF;
constexpr uint32_t kLineStart = 1u << 21;  // the first character of a line after the first
constexpr uint32_t kSelected = 1u << 22;

uint32_t Bits(const TSwfValue& v) { return static_cast<uint32_t>(v.N); }

uint32_t Fold(uint32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

}  // namespace

TSwfObject* TSwfMachine::SnapshotOf(const TSwfValue& v) {
  if (v.T != TSwfValue::Object || !v.O || v.O->Native != kSnapshotCtor || v.O->Kind != TSwfObject::Plain)
    return nullptr;
  // One made without a clip, or of a clip whose text a duplicate took, holds nothing.
  return v.O->Prim.T == TSwfValue::Boolean ? v.O : nullptr;
}

void TSwfMachine::TakeSnapshot(TSwfObject* o, TSwfClip* clip) {
  o->Native = kSnapshotCtor;
  o->Elems.clear();
  o->Prim = TSwfValue{};
  if (!clip || clip->StaticTextGiven) return;
  o->Prim = Bool(true);
  bool any = false;
  for (const auto& [depth, inst] : clip->DisplayList) {
    auto ch = p_.movie_.Characters.find(inst.CharacterId);
    if (ch == p_.movie_.Characters.end() || ch->second.Kind != TSwfCharacter::Text || !ch->second.TextData) continue;
    const TSwfText& text = *ch->second.TextData;
    // Each text starts a line, and so does a run on another baseline within it.
    bool newLine = true;
    double lastY = 0;
    for (const TSwfGlyphRun& run : text.Runs) {
      auto font = p_.movie_.Characters.find(run.FontId);
      const TSwfFont* f = font != p_.movie_.Characters.end() && font->second.Kind == TSwfCharacter::Font
                              ? font->second.FontData.get() : nullptr;
      if (!Work(run.Glyphs.size(), 0)) return;
      if (&run != &text.Runs.front() && run.Y != lastY) newLine = true;
      lastY = run.Y;
      for (const auto& [index, advance] : run.Glyphs) {
        if (o->Elems.size() >= kMaxArray) return;
        uint32_t code = f && index < f->Codes.size() ? f->Codes[index] : 0;
        if (newLine && any) code |= kLineStart;
        o->Elems.push_back(Num(code));
        newLine = false;
        any = true;
      }
    }
  }
}

TSwfValue TSwfMachine::SnapshotNative(int id, TNative& c) {
  if (id == kSnapshotCtor) {
    // Only a clip given alone is read.
    if (c.So) TakeSnapshot(c.So, c.Args.size() == 1 ? c.ClipArg(0) : nullptr);
    return TSwfValue{};
  }
  if (id == kClipGetTextSnapshot) {
    if (!c.Clip) return TSwfValue{};
    TSwfObject* o = New(TSwfObject::Plain, snapshotProto_);
    TakeSnapshot(o, c.Clip);
    return Obj(o);
  }
  TSwfObject* s = SnapshotOf(c.Self);
  if (!s) return TSwfValue{};
  // The characters are counted after the arguments are converted: a valueOf may take the
  // snapshot again.
  std::vector<TSwfValue>& chars = s->Elems;
  auto counted = [&] { return static_cast<int32_t>(chars.size()); };
  // A range as Flash reads it: from a character that is there, at least one long.
  auto range = [&](int32_t& a, int32_t& b) {
    const int32_t from = ClampInt(c.Num(0)), to = ClampInt(c.Num(1));
    const int32_t count = counted();
    a = std::clamp(from, 0, std::max(0, count - 1));
    b = std::clamp(to, std::min(a + 1, count), count);
  };
  auto text = [&](int32_t a, int32_t b, bool endings, bool selectedOnly) {
    std::string out;
    bool taken = false;
    for (int32_t i = a; i < b; ++i) {
      const uint32_t bits = Bits(chars[static_cast<size_t>(i)]);
      if (selectedOnly && !(bits & kSelected)) continue;
      if (endings && taken && (bits & kLineStart)) out += '\n';
      out += SwfUtf8(bits & kCodeMask);
      taken = true;
    }
    return out;
  };
  switch (id) {
    case kSnapshotGetCount:
      return c.Args.empty() ? Num(counted()) : TSwfValue{};
    case kSnapshotGetText: {
      if (c.Args.size() < 2 || c.Args.size() > 3) return TSwfValue{};
      int32_t a, b;
      range(a, b);
      const bool endings = c.Args.size() > 2 && ToBool(c.Arg(2));
      if (!Work(0, static_cast<size_t>(std::max(0, b - a)) * 4)) return TSwfValue{};
      return Str(text(a, b, endings, false));
    }
    case kSnapshotGetSelectedText: {
      if (c.Args.size() > 1) return TSwfValue{};
      if (!Work(0, chars.size() * 4)) return TSwfValue{};
      const bool endings = !c.Args.empty() && ToBool(c.Arg(0));
      return Str(text(0, counted(), endings, true));
    }
    case kSnapshotFindText: {
      if (c.Args.size() != 3) return TSwfValue{};
      const std::vector<uint32_t> want = SwfDecodeUtf8(ToString(c.Arg(1)));
      const bool exact = ToBool(c.Arg(2));
      const double from = c.Num(0);
      if (want.empty() || !(from >= 0)) return Num(-1);
      // Counted in 64 bits: a start near the top of the range must not wrap below the end.
      const int64_t count = counted();
      for (int64_t i = ClampInt(from); i + static_cast<int64_t>(want.size()) <= count; ++i) {
        if (!Work(0, want.size())) return TSwfValue{};
        size_t k = 0;
        for (; k < want.size(); ++k) {
          const uint32_t got = Bits(chars[static_cast<size_t>(i) + k]) & kCodeMask;
          if (exact ? got != want[k] : Fold(got) != Fold(want[k])) break;
        }
        if (k == want.size()) return Num(static_cast<double>(i));
      }
      return Num(-1);
    }
    case kSnapshotGetSelected: {
      if (c.Args.size() != 2) return TSwfValue{};
      if (counted() == 0) return Bool(false);
      int32_t a, b;
      range(a, b);
      for (int32_t i = a; i < b; ++i)
        if (Bits(chars[static_cast<size_t>(i)]) & kSelected) return Bool(true);
      return Bool(false);
    }
    case kSnapshotSetSelected: {
      if (c.Args.size() != 3 || counted() == 0) return TSwfValue{};
      int32_t a, b;
      range(a, b);
      const bool on = ToBool(c.Arg(2));
      for (int32_t i = a; i < b; ++i) {
        const uint32_t bits = Bits(chars[static_cast<size_t>(i)]);
        chars[static_cast<size_t>(i)] = Num(on ? bits | kSelected : bits & ~kSelected);
      }
      return TSwfValue{};
    }
    case kSnapshotHitTestTextNearPos:
      return c.Args.size() < 2 ? TSwfValue{} : Num(-1);
    case kSnapshotSetSelectColor:
    case kSnapshotGetTextRunInfo:
    default:
      return TSwfValue{};
  }
}

TSwfValue TSwfMachine::TextExtraNative(int id, TNative& c) { return SnapshotNative(id, c); }

void TSwfMachine::MakeTextExtraGlobals() {
  textRoots_.clear();  // the machine starts over with new objects
  MakeSnapshotGlobals();
}

void TSwfMachine::MakeSnapshotGlobals() {
  snapshotProto_ = New(TSwfObject::Plain, objectProto_);
  textRoots_.push_back(snapshotProto_);
  TSwfObject* ctor = NewNative(kSnapshotCtor);
  ctor->Props[Key("prototype")] = {Obj(snapshotProto_), kMemberHiddenFixed};
  snapshotProto_->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
  global_->Props[Key("TextSnapshot")] = {Obj(ctor), kMemberHidden};
  // Its methods are seen by for-in, unlike most built-ins'.
  const std::pair<const char*, int> methods[] = {
      {"getCount", kSnapshotGetCount},
      {"setSelected", kSnapshotSetSelected},
      {"getSelected", kSnapshotGetSelected},
      {"getText", kSnapshotGetText},
      {"getSelectedText", kSnapshotGetSelectedText},
      {"hitTestTextNearPos", kSnapshotHitTestTextNearPos},
      {"findText", kSnapshotFindText},
      {"setSelectColor", kSnapshotSetSelectColor},
      {"getTextRunInfo", kSnapshotGetTextRunInfo}};
  for (const auto& [n, id] : methods) snapshotProto_->Props[Key(n)] = {Obj(NewNative(id)), 0};
}

}  // namespace zel
