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
  if (v.T != TSwfValue::Object || !v.O || v.O->Native != TSnapshotLib::Tag() || v.O->Kind != TSwfObject::Plain)
    return nullptr;
  // One made without a clip, or of a clip whose text a duplicate took, holds nothing.
  return v.O->Prim.T == TSwfValue::Boolean ? v.O : nullptr;
}

void TSwfMachine::TakeSnapshot(TSwfObject* o, TSwfClip* clip) {
  o->Native = TSnapshotLib::Tag();
  o->Elems.clear();
  o->Prim = TSwfValue{};
  if (!clip || clip->StaticTextGiven) return;
  o->Prim = Bool(true);
  bool any = false;
  for (const auto& [depth, inst] : clip->DisplayList) {
    auto ch = p_.Movie().Characters.find(inst.CharacterId);
    if (ch == p_.Movie().Characters.end() || ch->second.Kind != TSwfCharacter::Text || !ch->second.TextData) continue;
    const TSwfText& text = *ch->second.TextData;
    // Each text starts a line, and so does a run on another baseline within it.
    bool newLine = true;
    double lastY = 0;
    for (const TSwfGlyphRun& run : text.Runs) {
      auto font = p_.Movie().Characters.find(run.FontId);
      const TSwfFont* f = font != p_.Movie().Characters.end() && font->second.Kind == TSwfCharacter::Font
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

namespace {

using TLib = TSwfMachine::TSnapshotLib;

// Its methods are seen by for-in, unlike most built-ins'.
constexpr TSwfMember kSnapshotProto[] = {
    MethodRow("getCount", &TLib::GetCount, kMemberPlain),
    MethodRow("setSelected", &TLib::SetSelected, kMemberPlain),
    MethodRow("getSelected", &TLib::GetSelected, kMemberPlain),
    MethodRow("getText", &TLib::GetText, kMemberPlain),
    MethodRow("getSelectedText", &TLib::GetSelectedText, kMemberPlain),
    MethodRow("hitTestTextNearPos", &TLib::HitTestTextNearPos, kMemberPlain),
    MethodRow("findText", &TLib::FindText, kMemberPlain),
    MethodRow("setSelectColor", &TLib::Nothing, kMemberPlain),
    MethodRow("getTextRunInfo", &TLib::Nothing, kMemberPlain),
};

// A range as Flash reads it: from a character that is there, at least one long. The
// characters are counted after the arguments are converted: a valueOf may take the snapshot
// again.
void ReadRange(TSwfMachine::TCall& c, const std::vector<TSwfValue>& chars, int32_t& a, int32_t& b) {
  const int32_t from = ClampInt(c.M.ToNumber(c.Arg(0))), to = ClampInt(c.M.ToNumber(c.Arg(1)));
  const int32_t count = static_cast<int32_t>(chars.size());
  a = std::clamp(from, 0, std::max(0, count - 1));
  b = std::clamp(to, std::min(a + 1, count), count);
}

std::string TextOf(const std::vector<TSwfValue>& chars, int32_t a, int32_t b, bool endings, bool selectedOnly) {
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
}

}  // namespace

std::span<const TSwfMember> TSwfMachine::TSnapshotLib::Proto() { return kSnapshotProto; }

int TSwfMachine::TSnapshotLib::Tag() {
  static const int tag = FreeNativeId(&Ctor);
  return tag;
}

TSwfValue TSwfMachine::TSnapshotLib::Ctor(TCall& c) {
  // Only a clip given alone is read.
  TSwfObject* o = c.SelfObject();
  if (!o) return TSwfValue{};
  TSwfMachine& m = c.M;
  TSwfClip* clip = nullptr;
  if (c.Args.size() == 1) {
    clip = m.ClipOf(c.Arg(0));
    if (!clip && c.Arg(0).T == TSwfValue::String) {
      // A path from the clip it is called on, or from the one whose actions call it.
      const std::shared_ptr<TSwfClip> self = o->Kind == TSwfObject::Clip ? m.LiveClip(o) : nullptr;
      TSwfClip* from = self ? self.get() : c.Target ? c.Target : m.p_.Root().get();
      clip = m.p_.ResolveTarget(from, c.Arg(0).S);
    }
  }
  m.TakeSnapshot(o, clip);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TSnapshotLib::GetTextSnapshot(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* so = c.SelfObject();
  const std::shared_ptr<TSwfClip> clip = so && so->Kind == TSwfObject::Clip ? m.LiveClip(so) : nullptr;
  if (!clip) return TSwfValue{};
  TSwfObject* o = m.New(TSwfObject::Plain, m.snapshotProto_);
  m.TakeSnapshot(o, clip.get());
  return m.Obj(o);
}

TSwfValue TSwfMachine::TSnapshotLib::GetCount(TCall& c) {
  TSwfObject* s = c.M.SnapshotOf(c.Self);
  if (!s) return TSwfValue{};
  return c.Args.empty() ? Num(static_cast<double>(s->Elems.size())) : TSwfValue{};
}

TSwfValue TSwfMachine::TSnapshotLib::GetText(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* s = m.SnapshotOf(c.Self);
  if (!s || c.Args.size() < 2 || c.Args.size() > 3) return TSwfValue{};
  int32_t a, b;
  ReadRange(c, s->Elems, a, b);
  const bool endings = c.Args.size() > 2 && m.ToBool(c.Arg(2));
  if (!m.Work(0, static_cast<size_t>(std::max(0, b - a)) * 4)) return TSwfValue{};
  // The third argument's conversion may have taken the snapshot again.
  b = std::min(b, static_cast<int32_t>(s->Elems.size()));
  return m.Str(TextOf(s->Elems, a, b, endings, false));
}

TSwfValue TSwfMachine::TSnapshotLib::GetSelectedText(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* s = m.SnapshotOf(c.Self);
  if (!s || c.Args.size() > 1) return TSwfValue{};
  const bool endings = !c.Args.empty() && m.ToBool(c.Arg(0));
  if (!m.Work(0, s->Elems.size() * 4)) return TSwfValue{};
  return m.Str(TextOf(s->Elems, 0, static_cast<int32_t>(s->Elems.size()), endings, true));
}

TSwfValue TSwfMachine::TSnapshotLib::FindText(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* s = m.SnapshotOf(c.Self);
  if (!s || c.Args.size() != 3) return TSwfValue{};
  const std::vector<uint32_t> want = SwfDecodeUtf8(m.ToString(c.Arg(1)));
  const bool exact = m.ToBool(c.Arg(2));
  const double from = m.ToNumber(c.Arg(0));
  if (want.empty() || !(from >= 0)) return Num(-1);
  const std::vector<TSwfValue>& chars = s->Elems;
  // Counted in 64 bits: a start near the top of the range must not wrap below the end.
  const int64_t count = static_cast<int64_t>(chars.size());
  for (int64_t i = ClampInt(from); i + static_cast<int64_t>(want.size()) <= count; ++i) {
    if (!m.Work(0, want.size())) return TSwfValue{};
    size_t k = 0;
    for (; k < want.size(); ++k) {
      const uint32_t got = Bits(chars[static_cast<size_t>(i) + k]) & kCodeMask;
      if (exact ? got != want[k] : Fold(got) != Fold(want[k])) break;
    }
    if (k == want.size()) return Num(static_cast<double>(i));
  }
  return Num(-1);
}

TSwfValue TSwfMachine::TSnapshotLib::GetSelected(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* s = m.SnapshotOf(c.Self);
  if (!s || c.Args.size() != 2) return TSwfValue{};
  if (s->Elems.empty()) return m.Bool(false);
  int32_t a, b;
  ReadRange(c, s->Elems, a, b);
  for (int32_t i = a; i < b; ++i)
    if (Bits(s->Elems[static_cast<size_t>(i)]) & kSelected) return m.Bool(true);
  return m.Bool(false);
}

TSwfValue TSwfMachine::TSnapshotLib::SetSelected(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* s = m.SnapshotOf(c.Self);
  if (!s || c.Args.size() != 3 || s->Elems.empty()) return TSwfValue{};
  int32_t a, b;
  ReadRange(c, s->Elems, a, b);
  const bool on = m.ToBool(c.Arg(2));
  // The flag's conversion may have taken the snapshot again.
  b = std::min(b, static_cast<int32_t>(s->Elems.size()));
  for (int32_t i = a; i < b; ++i) {
    const uint32_t bits = Bits(s->Elems[static_cast<size_t>(i)]);
    s->Elems[static_cast<size_t>(i)] = Num(on ? bits | kSelected : bits & ~kSelected);
  }
  return TSwfValue{};
}

TSwfValue TSwfMachine::TSnapshotLib::HitTestTextNearPos(TCall& c) {
  if (!c.M.SnapshotOf(c.Self)) return TSwfValue{};
  // A point, and a distance or not.
  return c.Args.size() < 2 || c.Args.size() > 3 ? TSwfValue{} : Num(-1);
}

TSwfValue TSwfMachine::TSnapshotLib::Nothing(TCall&) { return TSwfValue{}; }

void TSwfMachine::MakeTextExtraGlobals() {
  textRoots_.clear();  // the machine starts over with new objects
  MakeSnapshotGlobals();
}

void TSwfMachine::MakeSnapshotGlobals() {
  snapshotProto_ = New(TSwfObject::Plain, objectProto_);
  textRoots_.push_back(snapshotProto_);
  TSwfObject* ctor = NewNative(TSwfNativeRef{0, &TSnapshotLib::Ctor});
  ctor->Props[Key("prototype")] = {Obj(snapshotProto_), kMemberHiddenFixed};
  snapshotProto_->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
  global_->Props[Key("TextSnapshot")] = {Obj(ctor), kMemberHidden};
  Install(snapshotProto_, TSnapshotLib::Proto());
}

}  // namespace zel
