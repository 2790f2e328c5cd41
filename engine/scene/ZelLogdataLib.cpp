/*
 * Keeps a ring of up to 256 backlog pages and turns their markup into plain text. PushLogEntry
 * strips trailing line tags from a page and writes it at the next slot, advancing the ring. Entry
 * maps an age (0 newest) back to a slot, and every getter reads through it, giving an empty string
 * or 0 for an age out of range. SaveToStream writes the count, the next index and all 256 slots,
 * and LoadFromStream reads them back in that order. SpeakerIndex maps a speaker name to an actor
 * list index from the settings.
 */
#include "engine/scene/ZelLogdataLib.h"

#include <algorithm>
#include <vector>

#include "base/Codecs.h"
#include "base/TextRoutines.h"
#include "engine/shell/SystemData.h"

namespace zel {

namespace {

// Byte offsets of the characters of a text, double-byte characters whole.
std::vector<size_t> CharStarts(std::string_view text) {
  std::vector<size_t> starts;
  // Steps by each character's length, so every recorded offset is a character start and never a
  // second byte.
  for (size_t i = 0; i < text.size(); i += CharLengthAt(text, i)) starts.push_back(i);
  return starts;
}

}  // namespace

std::string RemoveTrailingLineTags(std::string_view text) {
  // Characters, not bytes: a second byte may equal "[" or "]". One pass from the end: every
  // cut drops the characters its search looked at, so each is looked at about once.
  const std::vector<size_t> starts = CharStarts(text);
  // True when character k is the single-byte character c; the last character ends at the end of
  // the text.
  auto is = [&](size_t k, char c) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    return end - starts[k] == 1 && text[starts[k]] == c;
  };
  size_t count = starts.size();  // the characters kept
  // Each pass takes a trailing ']' and cuts back to its '[' when the tag's first character is 'n'.
  // Example: "ab[n][nr]" has 9 characters; the first pass finds '[' at 5 with 'n' at 6, so count
  // becomes 5; the second finds '[' at 2 with 'n' at 3, so count becomes 2 and "ab" is returned.
  while (count > 1 && is(count - 1, ']')) {
    const size_t close = count - 1;
    size_t open = count;
    // k-- tests and then decrements, so the search begins two characters before the ']' and runs
    // down to character 0; open stays count when no '[' is found.
    for (size_t k = close - 1; k-- > 0;)
      if (is(k, '[')) {
        open = k;
        break;
      }
    // A ']' with no '[' before it, or a tag whose first character is not 'n', ends the cutting, so
    // "x[c,1]" keeps its tag while "[nr]" is removed.
    if (open == count || !is(open + 1, 'n')) break;
    count = open;
  }
  // count is a character count; starts[count] turns it back into a byte length, and when nothing
  // was cut the whole text is kept.
  return std::string(text.substr(0, count < starts.size() ? starts[count] : text.size()));
}

// Copies characters outside brackets and replaces each tag by what it shows: [lim,N,text] gives
// MbcsCopy of text from 1 for N (0 when N is not a number), [pc,text] and [pr,text] give text,
// [rb,base,ruby] gives base, and any other tag or field count gives nothing.
std::string PlainMarkupText(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t len = CharLengthAt(text, i);
    if (len != 1 || text[i] != '[') {
      out.append(text.substr(i, len));
      i += len;
      continue;
    }
    size_t j = i + 1;
    // A ']' byte inside a double-byte character is skipped. An unclosed '[' runs to the end of the
    // text, and the whole rest becomes the tag body.
    while (j < text.size() && !(CharLengthAt(text, j) == 1 && text[j] == ']'))
      j += CharLengthAt(text, j);
    const std::string_view body = text.substr(i + 1, std::min(j, text.size()) - i - 1);
    // Resumes after the ']', or at the end when there was none.
    i = std::min(j + 1, text.size());
    const TStringList fields = SplitFields(",", body, false, 0, false);
    if (fields.Count() == 0) continue;
    // Only the first field names the tag, and it is compared after NormalizeName.
    const std::string word = NormalizeName(fields[0]);
    if (word == "lim" && fields.Count() == 3)
      out += MbcsCopy(fields[2], 1, StrToIntDef(fields[1], 0));
    else if ((word == "pc" || word == "pr") && fields.Count() == 2)
      out += fields[1];
    else if (word == "rb" && fields.Count() == 3)
      out += fields[1];
  }
  return out;
}

void TZelLogData::Clear() {
  // Each slot goes back to a default entry, so its volume is 255.
  slots_.fill(TEntry{});
  count_ = 0;
}

void TZelLogData::PushLogEntry(std::string_view text, std::string_view speaker,
                               std::string_view voice, int32_t startMs, int32_t silenceSkip,
                               int32_t volume, int32_t agc) {
  // An empty page is not logged and does not advance the ring.
  if (text.empty()) return;
  // next_ is the slot written next; once the ring is full it holds the oldest entry, which this
  // overwrites.
  TEntry& e = slots_[static_cast<size_t>(next_)];
  e.Name = speaker;
  e.Text = RemoveTrailingLineTags(text);
  e.Voice = voice;
  e.VoiceStart = startMs;
  e.SilenceSkip = silenceSkip;
  e.Volume = volume;
  e.AGC = agc;
  next_ = (next_ + 1) % kCapacity;
  // count_ stops at 256 once the ring has wrapped.
  count_ = std::min(count_ + 1, kCapacity);
}

const TZelLogData::TEntry* TZelLogData::Entry(int32_t n) const {
  // Ages beyond the entries pushed give null, and every getter turns that into an empty string or
  // 0.
  if (n < 0 || n >= count_) return nullptr;
  // Example: next_ 3 and n 0 give slot 2; next_ 0 and n 0 give (-1 % 256 + 256) % 256 = 255,
  // because the double modulo brings a negative remainder back into range.
  const int32_t slot = ((next_ - n - 1) % kCapacity + kCapacity) % kCapacity;
  return &slots_[static_cast<size_t>(slot)];
}

std::string TZelLogData::GetName(int32_t n) const {
  const TEntry* e = Entry(n);
  return e ? e->Name : std::string();
}
std::string TZelLogData::GetText(int32_t n) const {
  const TEntry* e = Entry(n);
  return e ? e->Text : std::string();
}
std::string TZelLogData::GetVoice(int32_t n) const {
  const TEntry* e = Entry(n);
  return e ? e->Voice : std::string();
}
int32_t TZelLogData::GetVoiceStart(int32_t n) const {
  const TEntry* e = Entry(n);
  return e ? e->VoiceStart : 0;
}
int32_t TZelLogData::GetVoiceSilenceSkip(int32_t n) const {
  const TEntry* e = Entry(n);
  return e ? e->SilenceSkip : 0;
}
int32_t TZelLogData::GetVoiceVolume(int32_t n) const {
  const TEntry* e = Entry(n);
  return e ? e->Volume : 0;
}
int32_t TZelLogData::GetVoiceAGC(int32_t n) const {
  const TEntry* e = Entry(n);
  return e ? e->AGC : 0;
}

std::string TZelLogData::PlainLogText(int32_t n) const { return PlainMarkupText(GetText(n)); }

void TZelLogData::SaveToStream(TStream* stream) const {
  if (!stream) return;
  stream->WriteI32(count_);
  stream->WriteI32(next_);
  // All 256 slots are written in slot order, used or not, so every save has the same number of
  // records.
  for (const TEntry& e : slots_) {
    WriteStreamString(stream, e.Name);
    WriteStreamString(stream, e.Text);
    WriteStreamString(stream, e.Voice);
    // SilenceSkip comes before VoiceStart here, and LoadFromStream reads them in the same order.
    stream->WriteI32(e.SilenceSkip);
    stream->WriteI32(e.VoiceStart);
    stream->WriteI32(e.Volume);
    stream->WriteI32(e.AGC);
  }
}

void TZelLogData::LoadFromStream(TStream* stream) {
  if (!stream) return;
  // Because Clear runs first, a stream that fails partway leaves default slots after the last
  // record read.
  Clear();
  int32_t count = 0, next = 0;
  // Without both header numbers the log stays empty.
  if (!stream->ReadI32(count) || !stream->ReadI32(next)) return;
  // Clamping keeps Entry within the slot array whatever the stream held.
  count_ = std::clamp(count, 0, kCapacity);
  next_ = std::clamp(next, 0, kCapacity - 1);
  for (TEntry& e : slots_) {
    bool complete = true;
    e.Name = ReadStreamString(stream, &complete);
    if (complete) e.Text = ReadStreamString(stream, &complete);
    if (complete) e.Voice = ReadStreamString(stream, &complete);
    // The first incomplete record stops reading. Fields of that record read before the failure
    // keep their values, and later slots stay as Clear left them.
    if (!complete || !stream->ReadI32(e.SilenceSkip) || !stream->ReadI32(e.VoiceStart) ||
        !stream->ReadI32(e.Volume) || !stream->ReadI32(e.AGC))
      break;
    // A damaged save must not replay a voice louder than full volume.
    e.Volume = std::clamp(e.Volume, 0, 255);
  }
}

int32_t TZelLogData::SpeakerIndex(std::string_view name, const TSystemData& settings) {
  // Actor lists are tried in index order and lines in order within each list, so the first match
  // wins; a "*" line matches any name, even an empty one.
  const std::string wanted = NormalizeName(name, 0);
  for (int32_t i = 0; i < kActorCount; ++i)
    for (const std::string& entry : settings.ActorNames[static_cast<size_t>(i)].Lines())
      if (entry == "*" || NormalizeName(entry, 0) == wanted) return i;
  // With no match, the last actor index is returned.
  return kActorCount - 1;
}

int32_t TZelLogData::SpeakerIndex(std::string_view name) const {
  // Reads the actor lists from CurrentSystemData.
  return SpeakerIndex(name, CurrentSystemData);
}

}  // namespace zel
