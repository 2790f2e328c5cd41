#include <gtest/gtest.h>

#include "base/Codecs.h"
#include "engine/scene/ZelLogdataLib.h"
#include "engine/shell/SystemData.h"
#include "platform/TextCodec.h"

namespace zel {
namespace {

std::string Sj(const char* utf8) { return *FromUtf8(utf8, "CP932"); }

TEST(ZelLogData, RingKeepsTheNewest256) {
  TZelLogData log;
  for (int i = 1; i <= 300; ++i)
    log.PushLogEntry("t" + std::to_string(i), "who", "v.ogg", i, 2, 200, 3);
  EXPECT_EQ(log.Count(), 256);
  EXPECT_EQ(log.GetText(0), "t300");
  EXPECT_EQ(log.GetText(255), "t45");
  EXPECT_EQ(log.GetVoiceStart(255), 45);
  EXPECT_EQ(log.GetText(256), "");
  EXPECT_EQ(log.GetText(-1), "");
  EXPECT_EQ(log.GetVoiceVolume(256), 0);
  log.PushLogEntry("", "who", "", 0, 0, 0, 0);  // an empty page is not kept
  EXPECT_EQ(log.GetText(0), "t300");

  // Clear keeps the next index: the next push goes after the last slot used.
  const int32_t next = log.NextIndex();
  log.Clear();
  EXPECT_EQ(log.Count(), 0);
  EXPECT_EQ(log.GetText(0), "");
  log.PushLogEntry("after", "", "", 0, 0, 255, 0);
  EXPECT_EQ(log.NextIndex(), (next + 1) % 256);
  EXPECT_EQ(log.GetText(0), "after");
}

TEST(ZelLogData, TrailingLineTagsAreDropped) {
  const struct {
    std::string pushed, stored;
  } cases[] = {
      {"abc[n][np,50]", "abc"},
      {"abc[n][c,$FF]", "abc[n][c,$FF]"},  // a colour tag ends the removal
      {"abc[nn]", "abc"},
      {"x[]", "x[]"},                       // "[" right before "]" does not count
      {"]", "]"},
      {Sj("あ") + "[n]", Sj("あ")},
      // Second bytes equal to "[" (ー is 83 5B) and "]" (ゾ is 83 5D) are not brackets.
      {"a[n" + Sj("ー") + "x]", "a"},
      {Sj("あゾ"), Sj("あゾ")},
      {"a[c" + Sj("ゾ"), "a[c" + Sj("ゾ")},
      {"x[n[]", "x"},
      {"a[n]]", "a"},
      // A page ending in many line breaks loses them all in one pass from the end.
      {"page" + [] {
         std::string tags;
         for (int i = 0; i < 32000; ++i) tags += "[n]";
         return tags;
       }(),
       "page"},
      {"keep[c,1]" + std::string(100000, 'x') + "[n]", "keep[c,1]" + std::string(100000, 'x')},
  };
  for (const auto& c : cases) {
    TZelLogData log;
    log.PushLogEntry(c.pushed, "", "", 0, 0, 255, 0);
    EXPECT_EQ(log.GetText(0), c.stored) << c.pushed.substr(0, 40);
  }
}

TEST(ZelLogData, PlainTextKeepsRubyBaseCentredTextAndLimitedPrefix) {
  const struct {
    std::string text, plain;
  } cases[] = {
      {"[rb," + Sj("漢字,かんじ") + "]" + Sj("です"), Sj("漢字です")},
      {"[lim,2,AbCd]e", "Abe"},
      {"[LIM,abc,XY]", ""},
      {"[pc,Title][pr,Right]", "TitleRight"},
      {"[c,$FF0000FF]ab[c]cd[n]", "abcd"},
      {"[rb,a]x", "x"},  // wrong field count: the tag vanishes
      {Sj("ゾ") + "[s,1,2]" + Sj("ー"), Sj("ゾー")},
  };
  for (const auto& c : cases) {
    TZelLogData log;
    log.PushLogEntry(c.text + "z", "", "", 0, 0, 255, 0);
    EXPECT_EQ(log.PlainLogText(0), c.plain + "z") << c.text;
  }
  TZelLogData log;
  log.PushLogEntry("a[unclosed,z", "", "", 0, 0, 255, 0);  // runs to the end
  EXPECT_EQ(log.PlainLogText(0), "a");
}

TEST(ZelLogData, StreamRoundTripAndDamagedHeader) {
  TZelLogData log;
  for (int i = 0; i < 5; ++i)
    log.PushLogEntry("text" + std::to_string(i), "name" + std::to_string(i), "voice", i, 1, 128,
                     7);
  TMemoryStream stream;
  log.SaveToStream(&stream);
  stream.Seek(0);
  TZelLogData loaded;
  loaded.LoadFromStream(&stream);
  EXPECT_EQ(loaded.Count(), 5);
  EXPECT_EQ(loaded.NextIndex(), 5);
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(loaded.GetText(n), log.GetText(n));
    EXPECT_EQ(loaded.GetName(n), log.GetName(n));
    EXPECT_EQ(loaded.GetVoice(n), "voice");
    EXPECT_EQ(loaded.GetVoiceStart(n), log.GetVoiceStart(n));
    EXPECT_EQ(loaded.GetVoiceSilenceSkip(n), 1);
    EXPECT_EQ(loaded.GetVoiceVolume(n), 128);
    EXPECT_EQ(loaded.GetVoiceAGC(n), 7);
  }

  // A count and next index out of range are clamped; a cut stream leaves the rest empty.
  TMemoryStream damaged;
  damaged.WriteI32(100000);
  damaged.WriteI32(-7);
  WriteStreamString(&damaged, "who");
  WriteStreamString(&damaged, "only text");
  damaged.Seek(0);
  TZelLogData bad;
  bad.LoadFromStream(&damaged);
  EXPECT_EQ(bad.Count(), 256);
  EXPECT_EQ(bad.NextIndex(), 0);
  EXPECT_EQ(bad.GetText(255), "only text");  // slot 0
  EXPECT_EQ(bad.GetText(0), "");
  for (int n = 0; n < 300; ++n) bad.GetText(n);
}

TEST(ZelLogData, SpeakerIndexByNameList) {
  TSystemData settings;
  settings.ActorNames[2].Add("Taro");
  settings.ActorNames[4].Add(Sj("ハナ"));
  EXPECT_EQ(TZelLogData::SpeakerIndex("taro", settings), 2);
  EXPECT_EQ(TZelLogData::SpeakerIndex(Sj("ハナ"), settings), 4);
  EXPECT_EQ(TZelLogData::SpeakerIndex("nobody", settings), 31);
  settings.ActorNames[3].Add("*");
  EXPECT_EQ(TZelLogData::SpeakerIndex("nobody", settings), 3);
  EXPECT_EQ(TZelLogData::SpeakerIndex("TARO", settings), 2);
}

}  // namespace
}  // namespace zel
