#pragma once

// Script objects: the base every named script object derives from, and one class per kind.
// Kinds whose component is not built yet are thin wrappers with the base behaviour, so scripts
// can already create, find, order and delete them.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "base/StringList.h"
#include "engine/scene/ZelButtonLib.h"
#include "engine/scene/ZelImageLib.h"
#include "engine/scene/ZelMessageLib.h"
#include "engine/scene/ZelScrollBarLib.h"
#include "engine/shell/FileIOLib.h"

namespace zel {

class TStream;
class TARGB8888CellDraw;
class TSound;
class TSSound;
class TDSound;
class TInput;
class TZelLogData;
class TScriptObjectDLL;
class TScriptObjectClass;

// ObjectKind: the group of drawing, updating and input an object belongs to.
enum : uint8_t {
  kindPlain = 0,
  kindImage = 1,
  kindMessage = 2,
  kindButton = 3,  // buttons and scroll bars
  kindEffect = 4,
  kindSysCursor = 5,
  kindCursor = 6,
  kindSysImage = 7,
  kindSysButton = 8,
  kindExtend = 9,
  kindCamera = 10,
  kindMovie = 11,  // movie and Flash
};
inline constexpr int kObjectKindCount = 12;

// A set of ObjectKind values, bit k for kind k.
using TObjectKinds = uint32_t;
constexpr TObjectKinds KindSet(std::initializer_list<int> kinds) {
  TObjectKinds set = 0;
  for (int k : kinds)
    if (k >= 0 && k < kObjectKindCount) set |= TObjectKinds(1) << k;
  return set;
}
inline constexpr TObjectKinds kAllKinds = (TObjectKinds(1) << kObjectKindCount) - 1;
constexpr bool KindInSet(TObjectKinds set, uint8_t kind) {
  return kind < kObjectKindCount && (set >> kind & 1) != 0;
}

// Position, zoom (1.0 = 100 %) and angle in turns of the object space.
struct TObjectCamera {
  float X = 0.0f;
  float Y = 0.0f;
  float ZoomX = 1.0f;
  float ZoomY = 1.0f;
  float Angle = 0.0f;
  bool operator==(const TObjectCamera&) const = default;
};

// Where keyboard and pad navigation may put the cursor on an object: its image's position plus
// its cursor point, and its tab number.
struct TNavigationTarget {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Tab = 0;
};

class TZelObjectDataCustom {
 public:
  TZelObjectDataCustom(std::string_view name, uint8_t typeCode, uint8_t kind);
  virtual ~TZelObjectDataCustom() = default;
  TZelObjectDataCustom(const TZelObjectDataCustom&) = delete;
  TZelObjectDataCustom& operator=(const TZelObjectDataCustom&) = delete;

  virtual void Reset();
  virtual bool Save(TStream& stream);
  virtual bool Load(TStream& stream);
  virtual void Update(int32_t mask, int32_t ms);
  virtual void Draw(TARGB8888CellDraw* compositor, int32_t mask);
  // mask is the hit mask the caller works under, never the kind filter of the dispatch.
  virtual void Mouse(int32_t mask, uint8_t buttons, int32_t x, int32_t y);
  virtual bool Click(int32_t mask, int32_t x, int32_t y);
  virtual int32_t Priority() const;
  virtual bool HitTest(int32_t mask, int32_t x, int32_t y);
  virtual bool BlocksLower() const;
  // Exchanges what the two objects hold (a script swap); false for kinds without contents of their
  // own, for another kind and for the object itself.
  virtual bool SwapContents(TZelObjectDataCustom& other);
  // Exchanges name, camera and angle: what stays with the name when the object manager swaps
  // two objects whose contents are their whole scene part.
  void SwapIdentity(TZelObjectDataCustom& other);

  // False when the object offers no cursor point to navigation under the mask (no image,
  // masks disjoint, disabled, or a cursor point of (0, 0)).
  virtual bool NavigationTarget(int32_t mask, TNavigationTarget& target) const;
  // The scene image the object's image commands act on; none for kinds without one.
  virtual TImageLib* SceneImage() { return nullptr; }

  const std::string& Name() const { return name_; }
  uint8_t TypeCode() const { return typeCode_; }
  uint8_t Kind() const { return kind_; }
  int32_t NameCheck() const { return nameCheck_; }

  TObjectCamera Camera;

  // Sine and cosine of the last angle the screen conversion used, and that angle in radians.
  double AngleSin = 0.0;
  double AngleCos = 1.0;
  double AngleRadians = 0.0;

 private:
  std::string name_;
  uint8_t typeCode_;
  uint8_t kind_;
  int32_t nameCheck_;
};

// An object without a part in the frame: it does not update, draw or take input, and its
// priority is the base one. The object manager leaves such objects out of its per-frame walks;
// the operations are final, so no kind below can take a part the manager would not see.
class TZelObjectDataPassive : public TZelObjectDataCustom {
 public:
  using TZelObjectDataCustom::TZelObjectDataCustom;
  static constexpr int32_t kPriority = -10000;
  void Update(int32_t mask, int32_t ms) final;
  void Draw(TARGB8888CellDraw* compositor, int32_t mask) final;
  void Mouse(int32_t mask, uint8_t buttons, int32_t x, int32_t y) final;
  bool Click(int32_t mask, int32_t x, int32_t y) final;
  int32_t Priority() const final;
  bool HitTest(int32_t mask, int32_t x, int32_t y) final;
  bool BlocksLower() const final;
  bool NavigationTarget(int32_t mask, TNavigationTarget& target) const final;
};

// ---- Plain handles: their state lives elsewhere and the interpreter handles their commands.

#define ZEL_PLAIN_OBJECT(cls, code, kind)                                            \
  class cls : public TZelObjectDataPassive {                                         \
   public:                                                                           \
    explicit cls(std::string_view name) : TZelObjectDataPassive(name, code, kind) {} \
  }

ZEL_PLAIN_OBJECT(TZelObjectDataSystem, 1, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectDataGameData, 2, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectDataSystemData, 3, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectDataEffect, 10, kindEffect);
ZEL_PLAIN_OBJECT(TZelObjectDataSysCursor, 11, kindSysCursor);
ZEL_PLAIN_OBJECT(TZelObjectDataCursor, 12, kindCursor);
ZEL_PLAIN_OBJECT(TZelObjectDataLog, 13, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectDataCamera, 14, kindCamera);
ZEL_PLAIN_OBJECT(TZelObjectDataReplace, 15, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectDataPath, 16, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectDataDirectShow, 17, kindMovie);
ZEL_PLAIN_OBJECT(TZelObjectDataFlash, 18, kindMovie);
ZEL_PLAIN_OBJECT(TZelObjectDataTCP, 22, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectDataDialog, 23, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectDataSkipLog, 24, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectDataFileLog, 25, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectMath, 27, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectConfig, 29, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectMisc, 30, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectInput, 31, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectSystemKey, 32, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectClipboard, 33, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectDialogs, 34, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectRegistry, 36, kindPlain);
ZEL_PLAIN_OBJECT(TZelObjectDataExtend, 37, kindExtend);

#undef ZEL_PLAIN_OBJECT

// A streamed slot of the sound system's streamed bank.
class TZelObjectDataSound : public TZelObjectDataPassive {
 public:
  TZelObjectDataSound(std::string_view name, TSSound* streams)
      : TZelObjectDataPassive(name, 4, kindPlain), Streams(streams) {}
  // Exchanges the two objects' slots.
  bool SwapContents(TZelObjectDataCustom& other) override;
  TSSound* Streams;
};

// A static channel of the sound system's static bank.
class TZelObjectDataDirectSound : public TZelObjectDataPassive {
 public:
  TZelObjectDataDirectSound(std::string_view name, TDSound* statics)
      : TZelObjectDataPassive(name, 5, kindPlain), Statics(statics) {}
  // Exchanges the two objects' channels.
  bool SwapContents(TZelObjectDataCustom& other) override;
  TDSound* Statics;
};

// ---- Visual kinds. Their scene components come later; until then they behave as the base.

// A scene image: the per-frame operations go to its TImageLib with the object camera. Text
// windows and buttons are scene images too: their image is the text window or the button.
class TZelObjectDataImage : public TZelObjectDataCustom {
 public:
  TZelObjectDataImage(std::string_view name, TSound* sound)
      : TZelObjectDataImage(name, sound, 6, kindImage, std::make_unique<TImageLib>(sound)) {}
  void Reset() override;
  bool Save(TStream& stream) override;
  bool Load(TStream& stream) override;
  void Update(int32_t mask, int32_t ms) override;
  void Draw(TARGB8888CellDraw* compositor, int32_t mask) override;
  void Mouse(int32_t mask, uint8_t buttons, int32_t x, int32_t y) override;
  int32_t Priority() const override { return Image.GetZ(); }
  bool HitTest(int32_t mask, int32_t x, int32_t y) override { return Image.HitTest(mask, x, y); }
  bool BlocksLower() const override { return Image.S.BlocksLower != 0; }
  bool NavigationTarget(int32_t mask, TNavigationTarget& target) const override;
  TImageLib* SceneImage() override { return &Image; }

  TSound* Sound;

 private:
  std::unique_ptr<TImageLib> imageOwner_;

 public:
  TImageLib& Image;

 protected:
  TZelObjectDataImage(std::string_view name, TSound* sound, uint8_t code, uint8_t kind,
                      std::unique_ptr<TImageLib> image)
      : TZelObjectDataCustom(name, code, kind),
        Sound(sound),
        imageOwner_(std::move(image)),
        Image(*imageOwner_) {}
};

class TZelObjectDataSysImage : public TZelObjectDataImage {
 public:
  TZelObjectDataSysImage(std::string_view name, TSound* sound)
      : TZelObjectDataImage(name, sound, 19, kindSysImage, std::make_unique<TImageLib>(sound)) {}
};

// A text window tied to the backlog, typing at the player's message speed.
class TZelObjectDataMessage : public TZelObjectDataImage {
 public:
  TZelObjectDataMessage(std::string_view name, TSound* sound, TZelLogData* backlog);
  bool Save(TStream& stream) override;
  bool Load(TStream& stream) override;
  // A click on a text window is delivered but never counts as accepted.
  bool Click(int32_t mask, int32_t x, int32_t y) override;
  TMessageLib& Message;
  TZelLogData* Backlog;
};

class TZelObjectDataButton : public TZelObjectDataImage {
 public:
  TZelObjectDataButton(std::string_view name, TSound* sound)
      : TZelObjectDataButton(name, sound, 8, kindButton) {}
  bool Save(TStream& stream) override;
  bool Load(TStream& stream) override;
  bool Click(int32_t mask, int32_t x, int32_t y) override;
  TButtonLib& Button;

 protected:
  TZelObjectDataButton(std::string_view name, TSound* sound, uint8_t code, uint8_t kind);
};

class TZelObjectDataSysButton : public TZelObjectDataButton {
 public:
  TZelObjectDataSysButton(std::string_view name, TSound* sound)
      : TZelObjectDataButton(name, sound, 20, kindSysButton) {}
};

class TZelObjectDataScrollBar : public TZelObjectDataCustom {
 public:
  TZelObjectDataScrollBar(std::string_view name, TSound* sound, TInput* input)
      : TZelObjectDataCustom(name, 9, kindButton), Sound(sound), Input(input), Bar(sound) {}
  void Reset() override;
  bool Save(TStream& stream) override { return Bar.SaveState(stream); }
  bool Load(TStream& stream) override { return Bar.LoadState(stream); }
  void Update(int32_t mask, int32_t ms) override { Bar.Update(mask, ms); }
  void Draw(TARGB8888CellDraw* compositor, int32_t mask) override;
  void Mouse(int32_t mask, uint8_t buttons, int32_t x, int32_t y) override;
  int32_t Priority() const override { return Bar.Z; }
  bool HitTest(int32_t mask, int32_t x, int32_t y) override { return Bar.HitTest(mask, x, y); }
  bool BlocksLower() const override { return Bar.BlocksLower != 0; }
  TSound* Sound;
  TInput* Input;
  TImageScrollBar Bar;
};

// ---- Kinds with state of their own.

class TZelObjectDataFile : public TZelObjectDataPassive {
 public:
  explicit TZelObjectDataFile(std::string_view name) : TZelObjectDataPassive(name, 21, kindPlain) {}
  void Reset() override;
  bool Save(TStream& stream) override;
  bool Load(TStream& stream) override;
  bool SwapContents(TZelObjectDataCustom& other) override;
  TFileIOLib File;
};

// A list of lines; lookups in it ignore case.
class TZelObjectDataStringList : public TZelObjectDataPassive {
 public:
  explicit TZelObjectDataStringList(std::string_view name)
      : TZelObjectDataPassive(name, 28, kindPlain) {}
  void Reset() override;
  // int32 line count, then each line as a stream string. False, with nothing written, when a
  // line is too long for a stream string.
  bool Save(TStream& stream) override;
  // False for a negative count or a count or line the stream does not hold; the list then keeps
  // the lines read so far.
  bool Load(TStream& stream) override;
  bool SwapContents(TZelObjectDataCustom& other) override;
  TStringList List;
};

// An object of a script-object library, made under the library's object name.
class TZelObjectDataDLLObject : public TZelObjectDataPassive {
 public:
  TZelObjectDataDLLObject(std::string_view name, TScriptObjectDLL* library,
                          std::string_view objectName = {});
  ~TZelObjectDataDLLObject() override;
  void Reset() override;
  bool Save(TStream&) override { return true; }
  bool Load(TStream&) override { return true; }
  // Another object of the same library kind trades its library object with this one.
  bool SwapContents(TZelObjectDataCustom& other) override;
  TScriptObjectDLL* Library;
  std::unique_ptr<TScriptObjectClass> Object;
  // The name the library registered, which scripts use as the type tag.
  std::string ObjectName;
};

}  // namespace zel
