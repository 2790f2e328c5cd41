/*
 * Loads animation files built in memory by the fixtures' writer through
 * TAnimationBMP::LoadAnimation and checks the motions, layers, keyframes and items that come out.
 * The cases cover the raw keyframe record, the conversions chosen by file and layer version, and
 * the motion data cache shared by loads of the same name. They also cover rejected or damaged
 * input, "*rep" layers, still pictures, filled rectangles and keyframe shifting. The limits on
 * nesting depth, total keyframes and decoded picture bytes per load are checked last.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/Codecs.h"
#include "engine/anim/AnimationBMP.h"
#include "engine/anim/AnimationFixtures.h"
#include "engine/anim/MovieWriter.h"

namespace zel {
namespace {

using test::BmpItem;
using test::Key;
using test::LoadBytes;
using test::MakeLayer;
using test::OneMotion;

// Uses at() at every level, so a missing motion, layer or keyframe throws and fails the test
// instead of reading out of range.
const AbmpKeyframe& KeyOf(const TAnimationBMP& a, size_t motion, size_t layer, size_t key) {
  return a.Data()->Motions.at(motion)->Layers.at(layer)->Keys.at(key);
}

// Each byte is i * 7 + 3, so no two neighbouring bytes match and a misplaced field shows. Time
// reads bytes 0..3 little-endian: 3, 10, 17, 24 give 0x18110A03. Writing the record back must
// reproduce all kFullSize bytes.
TEST(AnimationKeyframe, FullRecordRoundTripsEveryByte) {
  uint8_t raw[AbmpKeyframe::kFullSize];
  // The cast keeps the value mod 256 once i * 7 + 3 passes 255.
  for (size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<uint8_t>(i * 7 + 3);
  AbmpKeyframe k;
  k.Read(raw, sizeof raw);
  EXPECT_EQ(k.Time, 0x18110A03);
  EXPECT_EQ(k.Kind, raw[4]);
  EXPECT_EQ(k.Rotation, static_cast<int16_t>(raw[34] | raw[35] << 8));
  EXPECT_EQ(k.Src2Height, static_cast<int16_t>(raw[70] | raw[71] << 8));
  uint8_t back[AbmpKeyframe::kFullSize];
  k.Write(back, sizeof back);
  EXPECT_EQ(0, std::memcmp(raw, back, sizeof raw));
}

// Only kShortSize bytes, all 0x11, are given. Every field past them takes its default (Alpha2 255,
// strengths 100, ValueCurve 1). Param[3] lies inside the short part and so reads 0x11.
TEST(AnimationKeyframe, ShortRecordTakesTheDefaultsOfTheRest) {
  uint8_t raw[AbmpKeyframe::kShortSize];
  std::memset(raw, 0x11, sizeof raw);
  AbmpKeyframe k;
  k.Read(raw, sizeof raw);
  EXPECT_EQ(k.Alpha2, 255);
  EXPECT_EQ(k.Image2Param, 0);
  EXPECT_EQ(k.ColourStrength, 100);
  EXPECT_EQ(k.ValueCurve, 1);
  EXPECT_EQ(k.ValueStrength, 100);
  EXPECT_EQ(k.IndexCurve, 0);
  EXPECT_EQ(k.IndexStrength, 100);
  EXPECT_EQ(k.Src2X, 0);
  EXPECT_EQ(k.Src2Width, 0);
  EXPECT_EQ(k.Param[3], 0x11);
}

// Version 12 files are read without conversion. Every field written comes back, including Reserved
// bytes and the second-source fields, and so does the layer version 13 of "Old".
TEST(AnimationLoad, Version12KeepsEverythingAsWritten) {
  AbmpKeyframe k0 = Key(0, 2, 5, 6);
  k0.Src2Width = 33;
  k0.Alpha2 = 77;
  k0.Reserved[19] = 9;
  abmp::File f = OneMotion({MakeLayer("Back", {k0, Key(500, 3)}, 2),
                            MakeLayer("Old", {Key(0, 4), Key(100, 5)}, 1, 13)});
  f.length = 1500;
  f.loopStart = 300;
  f.memo = "line1\r\nline2";
  f.images.push_back(BmpItem(8, 4, 0xFF102030));
  bool ok = false;
  // The ".b" extension is dropped from the load name while the folder stays. The result is both
  // Name and the prefix of item names, as FullName "anim\\v12_Image_ImgDat0" shows.
  auto a = LoadBytes(abmp::Write(f), "anim\\v12.b", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(a->Version, 12);
  EXPECT_EQ(a->Name, "anim\\v12");
  const TABMPData10& d = *a->Data();
  EXPECT_EQ(d.Version, 12);
  EXPECT_EQ(d.DataName, "fixture");
  EXPECT_EQ(d.Width, 64);
  EXPECT_EQ(d.Height, 48);
  EXPECT_EQ(d.Length, 1500);
  EXPECT_EQ(d.LoopStart, 300);
  EXPECT_EQ(d.Memo, "line1\r\nline2");
  ASSERT_EQ(d.Motions.size(), 1u);
  EXPECT_EQ(d.Motions[0]->Name, "Main");
  ASSERT_EQ(d.Motions[0]->Layers.size(), 2u);
  const TABMPLayer10& back = *d.Motions[0]->Layers[0];
  EXPECT_EQ(back.Name, "Back");
  EXPECT_EQ(back.Version, 14);
  EXPECT_EQ(back.LayerCombine, 2);
  EXPECT_EQ(back.Keys[0].Src2Width, 33);
  EXPECT_EQ(back.Keys[0].Alpha2, 77);
  EXPECT_EQ(back.Keys[0].Reserved[19], 9);
  EXPECT_EQ(back.Keys[0].X, 5);
  // Version 13 layers keep their kinds; abmp12 files are not converted.
  EXPECT_EQ(KeyOf(*a, 0, 1, 0).Kind, 4);
  EXPECT_EQ(KeyOf(*a, 0, 1, 0).Blend, 1);
  EXPECT_EQ(KeyOf(*a, 0, 1, 0).Width, 100);
  ASSERT_EQ(a->Images->Items.size(), 1u);
  EXPECT_EQ(a->Images->Items[0]->DisplayName, "pic");
  EXPECT_EQ(a->Images->Items[0]->GetWidth(), 8);
  EXPECT_EQ(a->Images->Items[0]->GetHeight(), 4);
  EXPECT_EQ(a->Images->Items[0]->FullName(), "anim\\v12_Image_ImgDat0");
}

// An old-style keyframe of kind 4 whose sizes are corner coordinates.
AbmpKeyframe OldZoomKey() {
  // Blend 0 and Width and Height 0 let each conversion be seen. Without the conversion they stay
  // 0. With it the blend is renumbered and the zoom becomes 100. SrcWidth 50 with SrcX 10 is a
  // corner, which becomes a size of 40.
  AbmpKeyframe k = Key(0, 4, 10, 10);
  k.Blend = 0;
  k.SrcX = 10;
  k.SrcWidth = 50;
  k.SrcHeight = 30;
  k.Width = 0;
  k.Height = 0;
  k.SrcStrength = 40;
  return k;
}

// Both the file version and the layer version pick the conversion. In "abmp11, layer 13" only the
// anchor moves to the centre of the 8 x 4 picture: X 10 + 8 / 2 = 14 and Y 10 + 4 / 2 = 12. In
// "abmp12, layer 12" nothing changes, so every field stays as OldZoomKey wrote it.
TEST(AnimationLoad, OlderVersionsAreConvertedAsTheirVersionSays) {
  struct Case {
    const char* what;
    int32_t fileVersion;
    int32_t layerVersion;
    uint8_t kind, blend;
    int16_t x, y, srcWidth, zoom;
    uint8_t strength;
  };
  const Case cases[] = {
      // Sizes converted and blends renumbered; kind 4 gets the centre anchor first, so the
      // anchor conversion moves nothing.
      {"abmp11, layer 12", 11, 12, 4, 1, 10, 10, 40, 100, 100},
      // Layer 13 or newer: only anchors (top-left to centre of the 8 x 4 picture) and zoom.
      {"abmp11, layer 13", 11, 13, 4, 0, 14, 12, 50, 100, 40},
      {"abmp12, layer 12", 12, 12, 4, 0, 10, 10, 50, 0, 40},
      // Version 11 layers renumber kind 4 to 5 on reading: no size or anchor case applies.
      {"abmp10, layer 11", 10, 11, 5, 1, 10, 10, 50, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    abmp::File f = OneMotion({MakeLayer("L", {OldZoomKey(), Key(1000, 0)}, 0, c.layerVersion)},
                             c.fileVersion);
    f.images.push_back(BmpItem(8, 4, 0xFFFFFFFF));
    bool ok = false;
    // Every case gets its own load name. Loads whose names differ only in case share cached motion
    // data, as the next test shows, so a repeated name would reuse the first case's converted
    // keyframes.
    auto a = LoadBytes(abmp::Write(f), std::string("conv") + c.what + ".b", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(a->Version, c.fileVersion);
    const AbmpKeyframe& k = KeyOf(*a, 0, 0, 0);
    EXPECT_EQ(k.Kind, c.kind);
    EXPECT_EQ(k.Blend, c.blend);
    EXPECT_EQ(k.X, c.x);
    EXPECT_EQ(k.Y, c.y);
    EXPECT_EQ(k.SrcWidth, c.srcWidth);
    EXPECT_EQ(k.Width, c.zoom);
    EXPECT_EQ(k.Height, c.zoom);
    EXPECT_EQ(k.SrcStrength, c.strength);
  }
}

// In a version 10 file the first layer of each motion gets LayerCombine 1 and the others keep 0.
// Version 10 keyframes of kind 4 and 5 come back as 5 and 6. FindMotion ignores case and returns
// -1 for an unknown name.
TEST(AnimationLoad, Version10MakesTheFirstLayerOfEveryMotionAPushLayer) {
  abmp::File f = OneMotion({MakeLayer("A", {Key(0, 2)}, 0, 10), MakeLayer("B", {Key(0, 2)}, 0, 10)},
                           10);
  abmp::Motion second;
  second.name = "Second";
  second.layers.push_back(MakeLayer("C", {Key(0, 4), Key(10, 5)}, 0, 10));
  f.motions.push_back(second);
  bool ok = false;
  auto a = LoadBytes(abmp::Write(f), "v10.b", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(a->Data()->Motions[0]->Layers[0]->LayerCombine, 1);
  EXPECT_EQ(a->Data()->Motions[0]->Layers[1]->LayerCombine, 0);
  EXPECT_EQ(a->Data()->Motions[1]->Layers[0]->LayerCombine, 1);
  EXPECT_EQ(KeyOf(*a, 1, 0, 0).Kind, 5);
  EXPECT_EQ(KeyOf(*a, 1, 0, 1).Kind, 6);
  EXPECT_EQ(a->FindMotion("SECOND"), 1);
  EXPECT_EQ(a->FindMotion("third"), -1);
  EXPECT_EQ(a->GetMotionName(1), "Second");
}

// "shared.b" and "SHARED.B" resolve to one data object, which is converted only on the first load.
// SrcWidth is 50 - 10 = 40, not 30. The cache entry is named after the load name without extension
// plus "_Data", holds one keyframe of 57 bytes and counts both users. It leaves the cache once
// both animations are destroyed.
TEST(AnimationLoad, SameFileSharesMotionDataAndConvertsOnce) {
  abmp::File f = OneMotion({MakeLayer("L", {OldZoomKey()}, 0, 12)}, 11);
  f.images.push_back(BmpItem(8, 4, 0xFFFFFFFF));
  const Bytes bytes = abmp::Write(f);
  auto first = LoadBytes(bytes, "shared.b");
  auto second = LoadBytes(bytes, "SHARED.B");
  ASSERT_EQ(first->Data(), second->Data());
  EXPECT_EQ(KeyOf(*second, 0, 0, 0).Blend, 1);  // renumbered once, not twice
  EXPECT_EQ(KeyOf(*second, 0, 0, 0).SrcWidth, 40);
  // The cache counts 57 bytes per keyframe and holds the data only while it is used.
  const int index = MotionDataManager->IndexOf("shared_Data");
  ASSERT_GE(index, 0);
  EXPECT_EQ(MotionDataManager->EntryInfo(index).size, 57);
  EXPECT_EQ(MotionDataManager->EntryInfo(index).refs, 2);
  first.reset();
  second.reset();
  EXPECT_LT(MotionDataManager->IndexOf("shared_Data"), 0);
}

// The folder is part of the cache name, so "one\\same" and "two\\same" get separate data with
// their own X values.
TEST(AnimationLoad, SameBaseNameInAnotherFolderIsAnotherAnimation) {
  abmp::File f1 = OneMotion({MakeLayer("L", {Key(0, 2, 1)})});
  abmp::File f2 = OneMotion({MakeLayer("L", {Key(0, 2, 2)})});
  auto a = LoadBytes(abmp::Write(f1), "one\\same.b");
  auto b = LoadBytes(abmp::Write(f2), "two\\same.b");
  EXPECT_NE(a->Data(), b->Data());
  EXPECT_EQ(KeyOf(*a, 0, 0, 0).X, 1);
  EXPECT_EQ(KeyOf(*b, 0, 0, 0).X, 2);
}

// A failed load must leave the earlier animation intact. The stream goes back to position 0, and
// Name and keyframes stay those of "kept.b".
TEST(AnimationLoad, ATagNoReaderTakesLeavesTheAnimationAsItWas) {
  auto a = LoadBytes(abmp::Write(OneMotion({MakeLayer("L", {Key(0, 2, 7)})})), "kept.b");
  Bytes bad = abmp::Write(OneMotion({MakeLayer("L", {Key(0, 2)})}));
  // Overwrites the file's leading tag, so the stream starts with a tag that no reader takes.
  std::memcpy(bad.data(), "abmp13", 6);
  TMemoryStream s(bad);
  s.Seek(0);
  EXPECT_FALSE(a->LoadAnimation(&s, "other.b"));
  EXPECT_EQ(s.Position(), 0u);
  EXPECT_EQ(a->Name, "kept");
  EXPECT_EQ(KeyOf(*a, 0, 0, 0).X, 7);
  // Other extensions and no stream fail as well.
  TMemoryStream s2(abmp::Write(OneMotion({MakeLayer("L", {Key(0, 2)})})));
  EXPECT_FALSE(a->LoadAnimation(&s2, "x.txt"));
  EXPECT_FALSE(a->LoadAnimation(nullptr, "x.b"));
  EXPECT_EQ(a->Name, "kept");
}

// A "*rep,motion,layer" layer takes the keyframes of the layer it names. Motion and layer may be
// given by index or by name; "*Rep,main,src" reaches "Main" and "Src" despite the case. An index
// past the layers (5) or an unknown name keeps the layer's own keyframe. The copy keeps the "*rep"
// name.
TEST(AnimationLoad, RepeatedLayersCopyTheirSourceAndKeepTheirName) {
  abmp::File f = OneMotion({MakeLayer("Src", {Key(0, 2, 11), Key(100, 2, 12)}),
                            MakeLayer("*rep,0,0", {Key(0, 1)}),
                            MakeLayer("*Rep,main,src", {Key(0, 1)}),
                            MakeLayer("*rep,5,0", {Key(0, 1, 99)}),
                            MakeLayer("*rep,0,nosuch", {Key(0, 1, 98)})});
  auto a = LoadBytes(abmp::Write(f), "rep.b");
  const auto& layers = a->Data()->Motions[0]->Layers;
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(layers[i]->Keys.size(), 2u);
    EXPECT_EQ(layers[i]->Keys[1].X, 12);
  }
  EXPECT_EQ(layers[1]->Name, "*rep,0,0");
  EXPECT_EQ(layers[3]->Keys.at(0).X, 99);
  EXPECT_EQ(layers[4]->Keys.at(0).X, 98);
}

// Version 7 files hold a fixed 32 records per layer, and each record becomes a keyframe. The first
// layer of the motion gets LayerCombine 1 and the second 0. The single picture becomes an item
// named "NoName".
TEST(AnimationLoad, Version7RecordsBecomeKeyframes) {
  abmp::File7 f;
  abmp::Motion7 m;
  m.name = "Walk";
  abmp::Layer7 l;
  l.name = "Body";
  // Every record gets a time of i * 100, 0 to 3100. The records set below reuse the same times, so
  // the keyframe order stays rising.
  for (int i = 0; i < 32; ++i) l.keys[static_cast<size_t>(i)].time = i * 100;
  auto& k = l.keys;
  k[0] = {0, 2, 3, 12, 13, 5, 6, 25, 26, 7, 0x80112233, 1, 0, 1, 0, 0, 0};  // image, alpha
  k[1] = {100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF445566, 5, 0, 0, 0, 3, 4};    // add colour
  k[2] = {200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF010203, 1, 0, 0, 1, 0, 0};    // colour curve
  k[3] = {300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF0A0B0C, 16, 0, 0, 0, 0, 0};   // type of k[2]
  k[4] = {400, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF0A0B0C, 16, 0, 0, 0, 0, 0};   // multiply
  k[5] = {500, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF0A0B0C, 18, 0, 0, 0, 0, 0};   // kind 5
  k[6] = {600, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF0A0B0C, 21, 0, 0, 0, 0, 0};   // kept
  m.layers.push_back(l);
  m.layers.push_back(l);
  f.motions.push_back(m);
  f.imageKind = 0;
  f.image = test::SolidBmp(20, 10, 0xFFFF0000);
  bool ok = false;
  auto a = LoadBytes(abmp::Write7(f), "old7.b", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(a->Version, 7);
  const TABMPData10& d = *a->Data();
  EXPECT_EQ(d.Version, 7);
  EXPECT_EQ(d.Motions[0]->Name, "Walk");
  const TABMPLayer10& body = *d.Motions[0]->Layers[0];
  EXPECT_EQ(body.Name, "Body");
  EXPECT_EQ(body.Keys.size(), 32u);
  EXPECT_EQ(body.LayerCombine, 1);
  EXPECT_EQ(d.Motions[0]->Layers[1]->LayerCombine, 0);
  ASSERT_EQ(a->Images->Items.size(), 1u);
  EXPECT_EQ(a->Images->Items[0]->DisplayName, "NoName");
  EXPECT_EQ(a->Images->Items[0]->GetWidth(), 20);

  // The record's colour 0x80112233 gives its top byte to Alpha. For this kind, MultiplyColour
  // stays white and AddColour stays 0.
  const AbmpKeyframe& k0 = body.Keys[0];
  EXPECT_EQ(k0.Kind, 2);
  EXPECT_EQ(k0.Blend, 1);
  EXPECT_EQ(k0.Alpha, 0x80);
  EXPECT_EQ(k0.MultiplyColour, 0xFFFFFFu);
  EXPECT_EQ(k0.AddColour, 0u);
  // Kind 2 converts its source corners to sizes (12 - 2, 13 - 3); position is the layer's.
  EXPECT_EQ(k0.SrcWidth, 10);
  EXPECT_EQ(k0.SrcHeight, 10);
  EXPECT_EQ(k0.Depth, 7);
  // The type 5 record gives its colour to AddColour (0x445566) and its last two values to Event 3
  // and Param[0] 4.
  EXPECT_EQ(body.Keys[1].AddColour, 0x445566u);
  EXPECT_EQ(body.Keys[1].MultiplyColour, 0xFFFFFFu);
  EXPECT_EQ(body.Keys[1].Event, 3);
  EXPECT_EQ(body.Keys[1].Param[0], 4);
  EXPECT_EQ(body.Keys[2].AddColour, 0u);
  EXPECT_EQ(body.Keys[2].MultiplyColour, 0xFFFFFFu);
  // The previous keyframe has a colour curve and a plain type: its type decides the colour.
  EXPECT_EQ(body.Keys[3].Kind, 1);
  EXPECT_EQ(body.Keys[3].Blend, 3);
  EXPECT_EQ(body.Keys[3].MultiplyColour, 0xFFFFFFu);
  EXPECT_EQ(body.Keys[4].MultiplyColour, 0x0A0B0Cu);
  // Record types 18 and 21 give kinds 5 and 0, both with Blend 0. Record 7 keeps all its zero
  // values and comes back as kind 0 with Blend 1.
  EXPECT_EQ(body.Keys[5].Kind, 5);
  EXPECT_EQ(body.Keys[5].Blend, 0);
  EXPECT_EQ(body.Keys[6].Kind, 0);
  EXPECT_EQ(body.Keys[6].Blend, 0);
  EXPECT_EQ(body.Keys[7].Kind, 0);
  EXPECT_EQ(body.Keys[7].Blend, 1);
}

// A plain BMP becomes a one-layer animation of the picture's size, with four keyframes one second
// apart. The keyframe at 1000 has event 1 with Param[0] 0, which jumps to keyframe 0. Advancing
// 1020 ends at 20 because the 20 ms past 1000 are kept.
TEST(AnimationLoad, StillPictureLoopsEverySecond) {
  TMemoryStream s(test::SolidBmp(30, 20, 0xFF00FF00));
  TAnimationBMP a;
  ASSERT_TRUE(a.LoadAnimation(&s, "bg\\still.bmp"));
  EXPECT_EQ(a.Name, "bg\\still");
  EXPECT_EQ(a.Data()->Width, 30);
  EXPECT_EQ(a.Data()->Height, 20);
  const TABMPLayer10& l = *a.Data()->Motions.at(0)->Layers.at(0);
  ASSERT_EQ(l.Keys.size(), 4u);
  EXPECT_EQ(l.Keys[0].Kind, 2);
  EXPECT_EQ(l.Keys[0].Blend, 1);
  EXPECT_EQ(l.Keys[1].Time, 1000);
  EXPECT_EQ(l.Keys[1].Kind, 2);
  EXPECT_EQ(l.Keys[1].Event, 1);
  EXPECT_EQ(l.Keys[1].Param[0], 0);
  EXPECT_EQ(l.Keys[1].ValueA, 1);
  EXPECT_EQ(l.Keys[2].Time, 2000);
  // The clock runs to 1000 and jumps back by the keyframe's event.
  a.Advance(1020, false, nullptr);
  EXPECT_NEAR(a.Clock[0], 20, 1e-9);
}

// The arguments are corners. Width is 110 - 10 = 100 and Height is 70 - 20 = 50. 0x80FF0000 splits
// into Alpha 0x80 and MultiplyColour 0xFF0000. The data keeps width 0.
TEST(AnimationLoad, FilledRectangle) {
  TAnimationBMP a;
  a.BuildFillRect(10, 20, 110, 70, 0x80FF0000);
  const TABMPLayer10& l = *a.Data()->Motions.at(0)->Layers.at(0);
  EXPECT_EQ(l.Keys[0].Kind, 1);
  EXPECT_EQ(l.Keys[0].X, 10);
  EXPECT_EQ(l.Keys[0].Y, 20);
  EXPECT_EQ(l.Keys[0].Width, 100);
  EXPECT_EQ(l.Keys[0].Height, 50);
  EXPECT_EQ(l.Keys[0].MultiplyColour, 0xFF0000u);
  EXPECT_EQ(l.Keys[0].Alpha, 0x80);
  EXPECT_EQ(l.Keys[1].Time, 1000);
  EXPECT_EQ(l.Keys[1].Event, 1);
  EXPECT_EQ(a.Data()->Width, 0);
}

// Reset leaves four keyframes at 0, 1000, 2000 and 3000. SetKeyCount adds more 1000 apart, with
// Width 100.
TEST(AnimationLayer, KeyCountAndShifting) {
  TABMPLayer10 l("L", nullptr);
  l.Reset();
  ASSERT_EQ(l.Keys.size(), 4u);
  EXPECT_EQ(l.Keys[3].Time, 3000);
  l.SetKeyCount(6);
  EXPECT_EQ(l.Keys[5].Time, 5000);
  EXPECT_EQ(l.Keys[5].Width, 100);
  l.ShiftKeys(0, -500, false);  // never before 0
  EXPECT_EQ(l.Keys[0].Time, 0);
  l.ShiftKeys(2, -5000, false);  // never to or before the previous keyframe
  EXPECT_EQ(l.Keys[2].Time, 1001);
  // Moving key 1 with the later ones takes 1000 to 2500, 1001 to 2501 and 5000 to 6500.
  l.ShiftKeys(1, 1500, true);  // all later ones move along
  EXPECT_EQ(l.Keys[1].Time, 2500);
  EXPECT_EQ(l.Keys[2].Time, 2501);
  EXPECT_EQ(l.Keys[5].Time, 6500);
  // Key 2 at 2501 would no longer follow key 1 at 3500, so it becomes 3501. Key 3 at 4500 is
  // already later and stays.
  l.ShiftKeys(1, 1000, false);  // past its successor: the successors are pushed after it
  EXPECT_EQ(l.Keys[1].Time, 3500);
  EXPECT_EQ(l.Keys[2].Time, 3501);
  EXPECT_EQ(l.Keys[3].Time, 4500);
}

// Damaged input must fail without leaving half-read data behind.
TEST(AnimationLoad, DamagedFilesFailWithoutHarm) {
  abmp::File f = OneMotion({MakeLayer("L", {Key(0, 2), Key(10, 2)}, 0, 12)});
  f.images.push_back(BmpItem(4, 4, 0xFFFFFFFF));
  abmp::Item sound;
  sound.displayName = "s";
  sound.kind = 0;
  sound.data = Bytes(40, 1);
  f.sounds.push_back(sound);
  const Bytes good = abmp::Write(f);
  // Every cut-short file fails (the last bytes are the sound's).
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    bool ok = true;
    LoadBytes(cut, "cut.b", &ok);
    ASSERT_FALSE(ok) << n;
  }
  // A motion data size past the end of the file.
  Bytes lying = good;
  lying[32] = 0xFF;
  lying[33] = 0xFF;
  lying[34] = 0xFF;
  bool ok = true;
  auto a = LoadBytes(lying, "lying.b", &ok);
  EXPECT_FALSE(ok);
  // One motion remains, so the data was reset rather than left as read up to the bad size.
  EXPECT_EQ(a->Data()->Motions.size(), 1u);  // reset, not half-read
  // A wrong item tag fails the file.
  Bytes wrongItem = good;
  const std::string needle = "abimgdat10";
  auto at = std::search(wrongItem.begin(), wrongItem.end(), needle.begin(), needle.end());
  ASSERT_NE(at, wrongItem.end());
  // Index 9 is the last character of the item tag. Changing it gives a tag the item reader does
  // not take, and that fails the whole file.
  at[9] = '9';
  LoadBytes(wrongItem, "wrongitem.b", &ok);
  EXPECT_FALSE(ok);
}

// Each of the 12 levels wraps the previous file as a kind 6 item. The load still succeeds, but
// only 8 nested animations are built. The count follows the first item of each level.
TEST(AnimationLoad, NestedAnimationsHaveADepthCap) {
  // Each level holds the previous one as a ".b" item.
  Bytes inner = abmp::Write(OneMotion({MakeLayer("L", {Key(0, 2)})}));
  for (int level = 0; level < 12; ++level) {
    abmp::File f = OneMotion({MakeLayer("L", {Key(0, 7)})});
    abmp::Item it;
    it.displayName = "nest";
    it.kind = 6;
    it.data = inner;
    f.images.push_back(it);
    inner = abmp::Write(f);
  }
  bool ok = false;
  auto a = LoadBytes(inner, "deep.b", &ok);
  ASSERT_TRUE(ok);
  int depth = 0;
  const TAnimationBMP* at = a.get();
  while (!at->Images->Items.empty() && at->Images->Items[0]->Animation) {
    at = at->Images->Items[0]->Animation.get();
    ++depth;
  }
  EXPECT_EQ(depth, 8);
}

// A small file whose "*rep" layers copy one full layer into every layer of every motion would
// make millions of keyframes: past the cap the load fails; a large honest share still loads.
TEST(AnimationLoad, RepeatedLayersStopAtTheKeyframeCap) {
  std::vector<AbmpKeyframe> full;
  for (int i = 0; i < 255; ++i) full.push_back(Key(i * 10, 2));
  auto file = [&](int motions) {
    abmp::File f = OneMotion({MakeLayer("Src", full)});
    for (int m = 0; m < motions; ++m) {
      if (m > 0) f.motions.push_back(abmp::Motion{"M" + std::to_string(m), {}});
      auto& layers = f.motions.back().layers;
      while (layers.size() < 255) layers.push_back(MakeLayer("*rep,0,0", {}));
    }
    return abmp::Write(f);
  };
  bool ok = true;
  const Bytes bomb = file(255);
  EXPECT_LT(bomb.size(), 200000u);
  auto a = LoadBytes(bomb, "repbomb.b", &ok);
  EXPECT_FALSE(ok);
  EXPECT_LE(a->Data()->KeyframeCount(), TABMPData10::kMaxKeyframes);
  a = LoadBytes(file(4), "repfour.b", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(a->Data()->KeyframeCount(), 4 * 255 * 255);
}

// Decoded pictures of one load are counted, nested animations and movie frames with them;
// past the budget the load fails and keeps none of them.
TEST(AnimationLoad, PicturesOfOneLoadHaveABudget) {
  // The destructor restores the global budget when the test ends, even if an ASSERT leaves early.
  struct Budget {
    int64_t saved = AnimationPictureBudget;
    ~Budget() { AnimationPictureBudget = saved; }
  } budget;
  // 3 * 64 * 64 * 4 = 49152 bytes, room for three 64 x 64 pictures at four bytes a pixel. The
  // cases show that the one-frame movie and each nested picture count as one such picture. Three
  // fit and a fourth fails.
  AnimationPictureBudget = 3 * 64 * 64 * 4;
  TMotionMovieWriter writer;
  TBitmap frame(64, 64);
  std::fill(frame.Pixels(), frame.Pixels() + 64 * 64, 0xFF00FF00u);
  ASSERT_TRUE(writer.AddFrame(frame, 17));
  abmp::Item movie;
  movie.displayName = "mv";
  movie.kind = 4;
  movie.data = writer.Finish();
  auto nested = [](int pictures) {
    abmp::File inner = OneMotion({MakeLayer("L", {Key(0, 2)})});
    for (int i = 0; i < pictures; ++i) inner.images.push_back(BmpItem(64, 64, 0xFF0000FF));
    abmp::Item it;
    it.displayName = "nest";
    it.kind = 6;
    it.data = abmp::Write(inner);
    return it;
  };
  struct Case {
    const char* what;
    int pictures;
    bool withMovie;
    int nestedPictures;
    bool loads;
  } cases[] = {
      {"three pictures", 3, false, 0, true},
      {"four pictures", 4, false, 0, false},
      {"two pictures and a movie", 2, true, 0, true},
      {"three pictures and a movie", 3, true, 0, false},
      {"one picture and a nested animation of two", 1, false, 2, true},
      {"two pictures and a nested animation of two", 2, false, 2, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    abmp::File f = OneMotion({MakeLayer("L", {Key(0, 2)})});
    for (int i = 0; i < c.pictures; ++i) f.images.push_back(BmpItem(64, 64, 0xFFFF0000));
    if (c.withMovie) f.images.push_back(movie);
    if (c.nestedPictures > 0) f.images.push_back(nested(c.nestedPictures));
    // ok starts at the opposite of the expected result, so the check proves that LoadBytes wrote
    // it.
    bool ok = !c.loads;
    auto a = LoadBytes(abmp::Write(f), "budget" + std::to_string(n++) + ".b", &ok);
    EXPECT_EQ(ok, c.loads);
    if (!c.loads) {
      EXPECT_TRUE(a->Images->Items.empty());
    }
  }
  // Every load has a budget of its own.
  for (int i = 0; i < 3; ++i) {
    abmp::File f = OneMotion({MakeLayer("L", {Key(0, 2)})});
    for (int k = 0; k < 3; ++k) f.images.push_back(BmpItem(64, 64, 0xFF00FFFF));
    bool ok = false;
    LoadBytes(abmp::Write(f), "again" + std::to_string(i) + ".b", &ok);
    EXPECT_TRUE(ok) << i;
  }
}

}  // namespace
}  // namespace zel
