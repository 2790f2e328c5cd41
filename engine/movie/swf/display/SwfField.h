#pragma once

// A text field on a display list: placed by the timeline (DefineEditText) or made by the
// actions (createTextField), with its settings, its text and its caret, which the actions
// and typing change.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/movie/swf/format/SwfData.h"
#include "engine/movie/swf/display/SwfRichText.h"

namespace zel {

struct TSwfClip;
struct TSwfInstance;
struct TSwfObject;

struct TSwfField : std::enable_shared_from_this<TSwfField> {
  // The field's settings; Def.Text is what it holds (HTML when Def.Html).
  TSwfEditText Def;
  TSwfClip* Parent = nullptr;      // null once its place is gone
  TSwfInstance* Owner = nullptr;
  TSwfObject* Object = nullptr;    // the field as the actions see it
  std::shared_ptr<int64_t> Count;  // the player's count of live clips and fields
  bool Background = false;
  uint32_t BackgroundColour = 0xFFFFFF, BorderColour = 0;  // 0xRRGGBB
  uint8_t AutoSize = 0;  // 0 none, 1 left, 2 centre, 3 right
  bool Blank = false;    // made by the actions and given no text yet: autoSize keeps its box
  bool CondenseWhite = false;
  bool HasRestrict = false;
  std::string Restrict;
  // The format beyond what the field's definition holds.
  std::string Font;
  bool Bold = false, Italic = false, Underline = false, Bullet = false, Kerning = false;
  std::string Url, Target;
  int32_t BlockIndent = 0, LetterSpacing = 0;
  int32_t Scroll = 1, HScroll = 0;
  int32_t SelBegin = 0, SelEnd = 0;  // UTF-16 units from Flash 6, bytes before; the caret is SelEnd
  // maxChars as the actions see it: 0 none; only above 0 does it hold typing back.
  int32_t MaxChars = 0;
  bool HasTabIndex = false;
  uint32_t TabIndex = 0;
  bool MouseWheel = true;
  // An HTML field's text with its formats; Def.Text holds it written as HTML.
  std::shared_ptr<const TSwfRichText> Rich;
  // How the glyphs are smoothed: kept for the actions, drawn the one way.
  bool AdvancedAntiAlias = false;
  uint8_t GridFit = 1;  // 0 none, 1 pixel, 2 subpixel
  double Sharpness = 0, Thickness = 0;
  // A style sheet (kept by the field's object) makes text and htmlText read HTML whatever the
  // html flag says; htmlText then gives back the HTML as it was last set.
  bool Styled = false, HasSource = false;
  std::string Source;
  // Where an input method's text being composed stands in the text (-1: none), and its length.
  int32_t ImeAt = -1, ImeLength = 0;
  ~TSwfField();
};

// The plain text of a field's HTML: tags dropped, entities read, paragraphs and breaks as CR;
// a single-line field drops the end of its last paragraph.
std::string SwfHtmlToText(const std::string& html, bool multiline = false);

}  // namespace zel
