// The backlog screen's row mapping and voice replay volume, and the volume a backlog read back
// from a save may hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Stream.h"
#include "engine/scene/ZelLogdataLib.h"
#include "engine/system/ZelLog.h"

namespace zel {
namespace {

// The entries rows 0.. show, oldest first, until past the newest.
std::vector<int32_t> Rows(int32_t count, int32_t value) {
  std::vector<int32_t> rows;
  for (int32_t k = 0; k < 128; ++k) {
    const int32_t e = LogEntryOfRow(count, value, k);
    if (e < 0) break;
    rows.push_back(e);
  }
  return rows;
}

TEST(BacklogRows, WhichEntryEachRowShows) {
  const struct {
    int32_t count, viewCount;
    int32_t value;  // the scroll value at opening
    std::vector<int32_t> rows;
  } cases[] = {
      {10, 4, 6, {3, 2, 1, 0}},  // the four newest, newest at the bottom
      {10, 1, 9, {0}},           // the largest value leaves the newest alone at the top
      {10, 0, 9, {0}},           // a view count below 1 counts as 1
      {10, 20, 0, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {1, 4, 0, {0}},            // one entry: maximum 1, value 0
      {2, 4, 0, {1, 0}},
      {0, 4, 0, {}},             // empty: the screen shows its "EmptyText" row instead
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " entries, view " << c.viewCount);
    EXPECT_EQ(LogOpeningValue(c.count, c.viewCount), c.value);
    EXPECT_EQ(Rows(c.count, c.value), c.rows);
  }
  EXPECT_EQ(LogScrollMaximum(0), 1);
  EXPECT_EQ(LogScrollMaximum(10), 9);
  // At the largest value of a single-entry backlog no row shows: nothing past entry 0.
  EXPECT_TRUE(Rows(1, 1).empty());
}

TEST(BacklogRows, ReplayVolumeIsEntryTimesActorVolume) {
  const struct {
    int32_t entry, actor, volume;
  } cases[] = {
      {255, 255, 255}, {255, 128, 128}, {200, 255, 200}, {128, 128, 64},
      {0, 255, 0},     {1000, 255, 255}, {-5, 255, 0},   {255, 999, 255},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LogReplayVolume(c.entry, c.actor), c.volume) << c.entry << " x " << c.actor;
}

TEST(BacklogRows, VoiceVolumeReadFromASaveIsHeldToFullVolume) {
  TZelLogData log;
  log.PushLogEntry("loud", "who", "v.ogg", 0, 0, 100000, 0);
  log.PushLogEntry("negative", "who", "v.ogg", 0, 0, -40, 0);
  log.PushLogEntry("plain", "who", "v.ogg", 0, 0, 180, 0);
  TMemoryStream saved;
  log.SaveToStream(&saved);
  saved.Seek(0);
  TZelLogData loaded;
  loaded.LoadFromStream(&saved);
  ASSERT_EQ(loaded.Count(), 3);
  EXPECT_EQ(loaded.GetVoiceVolume(0), 180);
  EXPECT_EQ(loaded.GetVoiceVolume(1), 0);
  EXPECT_EQ(loaded.GetVoiceVolume(2), 255);
}

}  // namespace
}  // namespace zel

namespace zel {
namespace {

// Backlog value lists split at every comma, drop empty pieces and keep blanks, padded to 8.
TEST(BacklogRows, LogValueLists) {
  const struct {
    const char* value;
    std::vector<std::string> fields;
  } cases[] = {
      {"1,2", {"1", "2", "", "", "", "", "", ""}},
      {",,3,,4,", {"3", "4", "", "", "", "", "", ""}},
      {" 5, 6", {" 5", " 6", "", "", "", "", "", ""}},
      {"", {"", "", "", "", "", "", "", ""}},
      {"a,b,c,d,e,f,g,h,i", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLogValue(c.value), c.fields) << c.value;
}

}  // namespace
}  // namespace zel
