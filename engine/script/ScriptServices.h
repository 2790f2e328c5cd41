#pragma once

// The narrow seam through which a script thread reaches its objects, scene, sounds and input.
// The default answers are those of an empty scene: no object, no sound playing, no key pressed,
// so a thread without the later parts behaves as the engine does for a missing object or sound.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/StringList.h"

namespace zel {

class TZelScript;

inline constexpr int32_t kStreamSlotCount = 16;
inline constexpr int32_t kStaticChannelCount = 15;
inline constexpr int32_t kKeyboardClick = -65536;  // 0xFFFF0000: the keyboard click position

// Object kinds of the kind masks.
enum : int32_t {
  okImage = 1,
  okMessage = 2,
  okButton = 3,  // buttons and scroll bars
  okSystemImage = 7,
  okSystemButton = 8,
};

// Play states of a sound slot (scripts see "NoFile", "Stop", "Play", "LoopPlay").
enum : int32_t { psNONE = 0, psSTOP = 1, psPLAY = 2, psLOOP = 3 };

// The object that accepted a click, with its user values.
struct TClickedObject {
  std::string Name;
  std::array<int32_t, 4> UserInt{};
  std::array<std::string, 4> UserStr;
};

// One key binding (action word, request label, value text).
struct TPressedBinding {
  std::string ActionWord;
  std::string LabelText;
  std::string ValueText;
};

class TScriptServices {
 public:
  virtual ~TScriptServices() = default;

  // ---- Scene and objects.
  // Form colour, cursor settings and navigation weights handed over at the start of a step.
  virtual void PrepareStep(TZelScript& /*thread*/) {}
  // Input, screen manager, camera, cursor images, key bindings and layers back to a fresh state.
  virtual void ResetScene(TZelScript& /*thread*/) {}
  // Advances the whole scene by ms (system buttons, camera, cursor images, objects, transition).
  virtual void UpdateObjects(TZelScript& /*thread*/, int32_t /*ms*/) {}
  // Delivers the mouse position to the objects of the kinds the wait kind calls for.
  virtual void MouseMove(TZelScript& /*thread*/, int32_t /*x*/, int32_t /*y*/,
                         uint8_t /*buttons*/) {}
  // A click on the objects of a kind under a mask; true (and the object) when one accepts it.
  virtual bool ClickObjects(TZelScript& /*thread*/, int32_t /*kind*/, int32_t /*x*/,
                            int32_t /*y*/, int32_t /*mask*/, TClickedObject* /*accepted*/) {
    return false;
  }
  // A click taken by a system button (which then sets the thread's request).
  virtual bool SystemButtonClick(TZelScript& /*thread*/, int32_t /*x*/, int32_t /*y*/) {
    return false;
  }
  // 2 when any message object is at a page end, 1 when any is typing, else 0.
  virtual int32_t MessageState(TZelScript& /*thread*/) { return 0; }
  // Moves the selection for the key actions 25-32.
  virtual void NavigateSelection(TZelScript& /*thread*/, int32_t /*action*/) {}

  // ---- Object commands.
  // The type code and tag of the named object; false when there is none.
  virtual bool FindObject(TZelScript& /*thread*/, std::string_view /*name*/, int32_t& /*typeCode*/,
                          std::string& /*tag*/) {
    return false;
  }
  // Hands a command line to the handler of the object's type; false when it does not claim it.
  virtual bool ObjectCommand(TZelScript& /*thread*/, std::string_view /*name*/,
                             int32_t /*typeCode*/, int32_t /*key*/, const TStringList& /*args*/) {
    return false;
  }
  // Exchanges the contents of two named objects of the same type.
  virtual bool SwapObjects(TZelScript& /*thread*/, std::string_view /*a*/, std::string_view /*b*/) {
    return false;
  }
  // The object callbacks of the calculator: create the object of a tag under a name, free it.
  virtual bool CreateObject(TZelScript& /*thread*/, std::string_view /*tag*/,
                            std::string_view /*name*/) {
    return false;
  }
  virtual bool FreeObject(TZelScript& /*thread*/, std::string_view /*name*/) { return false; }

  // ---- Sound.
  virtual int32_t StreamSlotState(int32_t /*slot*/) { return psNONE; }
  // Audible position of a streamed slot in seconds.
  virtual double StreamAudiblePosition(int32_t /*slot*/) { return 0.0; }
  // Any streamed channel of the voice group playing.
  virtual bool VoicePlaying() { return false; }

  // ---- Input.
  virtual void MousePosition(int32_t& x, int32_t& y) { x = y = 0; }
  virtual bool LeftButtonDown() { return false; }
  // The first pressed key binding; false when none is pressed (or the bindings are locked).
  virtual bool PollBinding(TPressedBinding& /*binding*/) { return false; }
};

}  // namespace zel
