// Draws the pictures of the demo's screens into a game folder:
// make-demo-screens <game folder> [ja|zh]
// "System/Menu/": the menu's buttons (one labelled plate each, as animations with a picture
// for each state: plain, under the pointer, pressed, locked) and its heading;
// "System/Log/": the backlog's frame, voice icon and scroll bar;
// "System/FileSelect/": the save and load screens' buttons, titles, slot plate and slot frame
// (lit when the slot is selected), empty-slot picture, stand-in thumbnail and the marker of
// the newest save;
// "System/ui/": the plates of the story's buttons by state, the text window's plate, the
// speaker's name plate, the click-wait mark and the notice that a save was written.
// Labels are in Japanese (ja, the default) or Simplified Chinese (zh), drawn with IPA Gothic
// or WenQuanYi Micro Hei through fontconfig, which the set-up scripts install.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "tools/AbmpWriter.h"
#include "tools/DemoAnimation.h"

namespace {

bool chinese = false;

// The label in the edition's language.
const char* T(const char* ja, const char* zh) { return chinese ? zh : ja; }

struct Rgb {
  double r, g, b;
};
Rgb Hex(unsigned v) { return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0}; }
void Colour(cairo_t* cr, unsigned rgb, double alpha = 1.0) {
  const Rgb c = Hex(rgb);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// A text centred on (cx, cy) at the pixel size, made smaller when it would be wider than
// `maxWidth` (0: any width).
void Label(cairo_t* cr, const char* text, double cx, double cy, double size, unsigned rgb,
           double maxWidth = 0) {
  cairo_select_font_face(cr, chinese ? "WenQuanYi Micro Hei" : "IPAGothic", CAIRO_FONT_SLANT_NORMAL,
                         CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  while (maxWidth > 0 && e.width > maxWidth && size > 8) {
    size -= 0.5;
    cairo_set_font_size(cr, size);
    cairo_text_extents(cr, text, &e);
  }
  Colour(cr, rgb);
  cairo_move_to(cr, std::round(cx - e.width / 2 - e.x_bearing),
                std::round(cy - e.height / 2 - e.y_bearing));
  cairo_show_text(cr, text);
}

bool Write(cairo_surface_t* s, const std::filesystem::path& file) {
  cairo_surface_flush(s);
  const bool ok = cairo_surface_write_to_png(s, file.c_str()) == CAIRO_STATUS_SUCCESS;
  if (!ok) std::fprintf(stderr, "make-demo-screens: cannot write %s\n", file.c_str());
  cairo_surface_destroy(s);
  return ok;
}

// A plate: a plain fill inside a lighter frame (`border` pixels), the label in the middle
// (moved by `shift` pixels right and down, as a pressed button's), kept off the frame by a
// margin of a quarter of its size.
cairo_surface_t* PlateSurface(int w, int h, unsigned fill, unsigned frame, const char* text,
                              double size, unsigned ink = 0xFFFFFF, int border = 3, int shift = 0) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  Colour(cr, frame);
  cairo_paint(cr);
  Colour(cr, fill);
  cairo_rectangle(cr, border, border, w - 2 * border, h - 2 * border);
  cairo_fill(cr);
  if (text) {
    const double margin = std::ceil(size / 4);
    Label(cr, text, w / 2.0 + shift, h / 2.0 + shift, size, ink, w - 2 * (border + margin) - 2);
  }
  cairo_destroy(cr);
  return s;
}

bool Plate(const std::filesystem::path& file, int w, int h, unsigned fill, unsigned frame,
           const char* text, double size) {
  return Write(PlateSurface(w, h, fill, frame, text, size), file);
}

// The PNG bytes of a picture (the surface is freed).
zel::Bytes Png(cairo_surface_t* s) {
  cairo_surface_flush(s);
  zel::Bytes out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* bytes = static_cast<zel::Bytes*>(closure);
        bytes->insert(bytes->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

bool Put(const std::filesystem::path& file, const zel::Bytes& bytes) {
  if (zel::WriteFileAtomic(file.string(), bytes)) return true;
  std::fprintf(stderr, "make-demo-screens: cannot write %s\n", file.c_str());
  return false;
}

// A button's colours by state: under the pointer lighter, pressed darker with the label one
// pixel down, locked grey with a grey label. `current` gives the locked state a lit look
// instead (a page button is locked while its page is shown).
struct Shades {
  unsigned fill, frame, hoverFill, hoverFrame, pressedFill;
};
constexpr Shades kBlue{0x2A4A7A, 0x8FB0E0, 0x3D66A6, 0xFFFFFF, 0x1A3050};

bool PlateButton(const std::filesystem::path& file, int w, int h, const Shades& c,
                 const char* text, double size, bool current = false) {
  zel::abmp::ButtonPictures p;
  p.width = w;
  p.height = h;
  p.plain = Png(PlateSurface(w, h, c.fill, c.frame, text, size));
  p.hover = Png(PlateSurface(w, h, c.hoverFill, c.hoverFrame, text, size));
  p.pressed = Png(PlateSurface(w, h, c.pressedFill, c.hoverFrame, text, size, 0xFFFFFF, 3, 1));
  p.locked = current ? Png(PlateSurface(w, h, 0xC09030, 0xFFE0A0, text, size, 0x201000))
                     : Png(PlateSurface(w, h, 0x3A3F48, 0x5A606A, text, size, 0x8A9098));
  return Put(file, zel::abmp::DemoButtonAnimation(p));
}

bool MenuPictures(const std::filesystem::path& folder) {
  // In the order of the layout's buttons.
  const char* const labels[] = {T("ゲームに戻る", "返回游戏"),   T("バックログ", "文本记录"),
                                T("セーブ", "存档"),             T("ロード", "读档"),
                                T("クイックセーブ", "快速存档"), T("クイックロード", "快速读档"),
                                T("設定", "设置")};
  bool ok = true;
  for (int i = 0; i < 7; ++i)
    ok &= PlateButton(folder / ("button" + std::to_string(i) + ".b"), 260, 48, kBlue, labels[i], 22);
  ok &= Plate(folder / "heading.png", 260, 56, 0x1E2A44, 0x1E2A44, T("システムメニュー", "系统菜单"), 26);
  return ok;
}

bool LogPictures(const std::filesystem::path& folder) {
  bool ok = true;
  // The frame: a heading band over the top, a see-through panel behind the rows.
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600);
    cairo_t* cr = cairo_create(s);
    Colour(cr, 0x1E2A44);
    cairo_rectangle(cr, 0, 0, 800, 56);
    cairo_fill(cr);
    Label(cr, T("バックログ", "文本记录"), 400, 28, 26, 0xFFFFFF);
    Colour(cr, 0x0A1020, 0.55);
    cairo_rectangle(cr, 40, 72, 700, 488);
    cairo_fill(cr);
    Colour(cr, 0x1E2A44);
    cairo_rectangle(cr, 0, 572, 800, 28);
    cairo_fill(cr);
    Label(cr, T("右クリックでゲームに戻る　行をクリックで声をもう一度", "右键返回游戏　点击一行再听一次语音"), 400,
          586, 16, 0xC0D0F0);
    cairo_destroy(cr);
    ok &= Write(s, folder / "frame.png");
  }
  // The voice icon: a small speaker.
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 28, 28);
    cairo_t* cr = cairo_create(s);
    Colour(cr, 0xF0C040);
    cairo_arc(cr, 14, 14, 13, 0, 2 * M_PI);
    cairo_fill(cr);
    Colour(cr, 0x30200A);
    cairo_move_to(cr, 7, 11);
    cairo_line_to(cr, 11, 11);
    cairo_line_to(cr, 17, 6);
    cairo_line_to(cr, 17, 22);
    cairo_line_to(cr, 11, 17);
    cairo_line_to(cr, 7, 17);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    ok &= Write(s, folder / "voice.png");
  }
  ok &= Plate(folder / "bar.png", 20, 480, 0x223048, 0x405070, nullptr, 0);
  ok &= Plate(folder / "knob.png", 20, 48, 0x8FB0E0, 0xD0E0FF, nullptr, 0);
  return ok;
}

bool FileSelectPictures(const std::filesystem::path& folder) {
  const struct {
    const char* file;
    const char* label;
    bool page;
  } buttons[] = {{"page1.b", T("1ページ", "第1页"), true},
                 {"page2.b", T("2ページ", "第2页"), true},
                 {"quicksave.b", T("クイックセーブ", "快速存档"), false},
                 {"quickload.b", T("クイックロード", "快速读档"), false},
                 {"delete.b", T("削除", "删除"), false},
                 {"back.b", T("戻る", "返回"), false}};
  bool ok = true;
  for (const auto& b : buttons) ok &= PlateButton(folder / b.file, 110, 40, kBlue, b.label, 15, b.page);
  // The titles lie on plain grounds, by which the end-to-end test knows the screens.
  ok &= Plate(folder / "savetitle.png", 200, 50, 0x305080, 0x305080, T("セーブ", "存档"), 26);
  ok &= Plate(folder / "loadtitle.png", 200, 50, 0x805030, 0x805030, T("ロード", "读档"), 26);
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 700, 100);
    cairo_t* cr = cairo_create(s);
    Colour(cr, 0x6070A0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    Colour(cr, 0x182030, 0.88);
    cairo_rectangle(cr, 2, 2, 696, 96);
    cairo_fill(cr);
    cairo_destroy(cr);
    ok &= Write(s, folder / "slot.png");
  }
  // The slot's button lies over its plate: clear, a light frame under the pointer, a gold frame
  // and a light veil while the slot is selected.
  {
    auto frame = [](unsigned rgb, double alpha, int width, double veil) {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 700, 100);
      cairo_t* cr = cairo_create(s);
      if (veil > 0) {
        Colour(cr, 0xFFFFFF, veil);
        cairo_paint(cr);
      }
      if (width > 0) {
        Colour(cr, rgb, alpha);
        cairo_set_line_width(cr, width);
        cairo_rectangle(cr, width / 2.0, width / 2.0, 700 - width, 100 - width);
        cairo_stroke(cr);
      }
      cairo_destroy(cr);
      return Png(s);
    };
    zel::abmp::ButtonPictures p;
    p.width = 700;
    p.height = 100;
    p.plain = frame(0, 0, 0, 0);
    p.hover = frame(0xC0D0F0, 0.9, 2, 0.04);
    p.pressed = frame(0xF0C040, 1.0, 4, 0.10);
    p.checked = frame(0xF0C040, 1.0, 4, 0.10);
    // The caption's place: the layout's text rectangle of the slot buttons.
    p.withText = true;
    p.textLeft = 150;
    p.textTop = 10;
    ok &= Put(folder / "slot.b", zel::abmp::DemoButtonAnimation(p));
  }
  // The thumbnail's place (the save's own picture replaces it) and an empty slot's picture.
  ok &= Plate(folder / "thumb.png", 128, 96, 0x404040, 0x404040, nullptr, 0);
  ok &= Plate(folder / "nodata.png", 128, 96, 0x202020, 0x606060, T("データなし", "无数据"), 15);
  ok &= Plate(folder / "new.png", 48, 22, 0xC03030, 0xC03030, "NEW", 14);
  return ok;
}

// One keyframe of a layer: kind 2 shows the picture `image`, kind 0 nothing; `loop` jumps back
// to the start of the motion.
zel::AbmpKeyframe Key(int32_t time, uint8_t kind, uint8_t image = 0, bool loop = false) {
  zel::AbmpKeyframe k;
  k.Time = time;
  k.Kind = kind;
  k.Blend = 1;
  k.Image1 = image;
  if (loop) k.Event = 1;
  return k;
}

zel::abmp::Motion MotionOf(const char* name, std::vector<zel::AbmpKeyframe> keys) {
  zel::abmp::Motion m;
  m.name = name;
  zel::abmp::Layer layer;
  layer.name = "Picture";
  layer.keys = std::move(keys);
  m.layers.push_back(layer);
  return m;
}

zel::abmp::Item PictureItem(const char* name, zel::Bytes png) {
  zel::abmp::Item item;
  item.displayName = name;
  item.kind = 2;
  item.data = std::move(png);
  return item;
}

bool StoryPictures(const std::filesystem::path& folder) {
  bool ok = true;
  // The story's buttons: plates without labels (the script writes them, centred). The fill is
  // the colour the end-to-end test looks for.
  // The text's place is the top of the script's text rectangle (its left edge is the plate's).
  const struct {
    const char* file;
    int w, h;
    int16_t textTop;
    Shades c;
  } plates[] = {{"wide.b", 240, 48, 9, {0x304070, 0x8FB0E0, 0x4262A0, 0xFFFFFF, 0x1E2A4C}},
                {"ok.b", 200, 48, 9, {0x304070, 0x8FB0E0, 0x4262A0, 0xFFFFFF, 0x1E2A4C}},
                {"garden.b", 320, 56, 12, {0x3A7040, 0xA0D0A0, 0x4E9058, 0xFFFFFF, 0x28502C}},
                {"library.b", 320, 56, 12, {0x704A30, 0xE0B090, 0x90643F, 0xFFFFFF, 0x503420}}};
  for (const auto& b : plates) {
    zel::abmp::ButtonPictures p;
    p.width = b.w;
    p.height = b.h;
    p.withText = true;
    p.textTop = b.textTop;
    p.plain = Png(PlateSurface(b.w, b.h, b.c.fill, b.c.frame, nullptr, 0, 0, 2));
    p.hover = Png(PlateSurface(b.w, b.h, b.c.hoverFill, b.c.hoverFrame, nullptr, 0, 0, 2));
    p.pressed = Png(PlateSurface(b.w, b.h, b.c.pressedFill, b.c.hoverFrame, nullptr, 0, 0, 2));
    p.locked = Png(PlateSurface(b.w, b.h, 0x50565E, 0x6A7078, nullptr, 0, 0, 2));
    ok &= Put(folder / b.file, zel::abmp::DemoButtonAnimation(p));
  }
  // The text window's plate: dark and nearly opaque, so that light text reads on any scene,
  // with a frame and a margin around the text.
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 760, 176);
    cairo_t* cr = cairo_create(s);
    Colour(cr, 0x101828, 0.84);
    cairo_paint(cr);
    Colour(cr, 0x8FB0E0, 0.9);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, 1, 1, 758, 174);
    cairo_stroke(cr);
    cairo_destroy(cr);
    // As an animation: the plate, and the window's text over it at the script's text rectangle.
    zel::abmp::File f;
    f.name = "window";
    f.width = 760;
    f.height = 176;
    f.images.push_back(zel::abmp::MessageSurfaceItem());
    f.images.push_back(PictureItem("plate", Png(s)));
    zel::abmp::Motion m = MotionOf("Window", {Key(0, 2, 1)});
    // The plate follows the player's window opacity setting; the text stays whole.
    m.layers[0].name = "*MesAlpha";
    m.layers.push_back(zel::abmp::MessageSurfaceLayer(0, 24, 14));
    f.motions.push_back(m);
    ok &= Put(folder / "window.b", zel::abmp::Write(f));
  }
  // The speaker's name plate, over the window's top left corner.
  ok &= Write(PlateSurface(180, 40, 0x2A4A7A, 0x8FB0E0, nullptr, 0, 0, 2), folder / "name.png");
  // The click-wait mark (the cursor image's motion while the script waits for a click): a
  // small triangle blinking at the window's lower right corner; nothing otherwise.
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 16);
    cairo_t* cr = cairo_create(s);
    Colour(cr, 0xF0C040);
    cairo_move_to(cr, 1, 1);
    cairo_line_to(cr, 19, 1);
    cairo_line_to(cr, 10, 15);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    zel::abmp::File f;
    f.name = "wait";
    f.width = 20;
    f.height = 16;
    f.motions.push_back(MotionOf("*Default", {Key(0, 0)}));
    f.motions.push_back(MotionOf("*OnClick", {Key(0, 2), Key(450, 0), Key(900, 0, 0, true)}));
    f.images.push_back(PictureItem("mark", Png(s)));
    ok &= Put(folder / "wait.b", zel::abmp::Write(f));
  }
  // The notice that a save was written (the system cursor's motion after a save or a quick
  // save): shown for two seconds at the screen's top right corner.
  {
    zel::abmp::File f;
    f.name = "saved";
    f.width = 220;
    f.height = 36;
    f.motions.push_back(MotionOf("*Default", {Key(0, 0)}));
    f.motions.push_back(MotionOf("*OnQuickSave", {Key(0, 2, 0), Key(2000, 0)}));
    f.motions.push_back(MotionOf("*OnSave", {Key(0, 2, 1), Key(2000, 0)}));
    f.images.push_back(PictureItem(
        "quick", Png(PlateSurface(220, 36, 0x1E2A44, 0xF0C040, T("クイックセーブしました", "已快速存档"), 17))));
    f.images.push_back(
        PictureItem("save", Png(PlateSurface(220, 36, 0x1E2A44, 0xF0C040, T("セーブしました", "已存档"), 17))));
    ok &= Put(folder / "saved.b", zel::abmp::Write(f));
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "ja") && std::strcmp(argv[2], "zh"))) {
    std::fprintf(stderr, "usage: make-demo-screens <game folder> [ja|zh]\n");
    return 2;
  }
  chinese = argc == 3 && std::strcmp(argv[2], "zh") == 0;
  const std::filesystem::path game = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(game / "System" / "Menu", ec);
  std::filesystem::create_directories(game / "System" / "Log", ec);
  std::filesystem::create_directories(game / "System" / "FileSelect", ec);
  std::filesystem::create_directories(game / "System" / "ui", ec);
  const bool ok = MenuPictures(game / "System" / "Menu") && LogPictures(game / "System" / "Log") &&
                  FileSelectPictures(game / "System" / "FileSelect") &&
                  StoryPictures(game / "System" / "ui");
  return ok ? 0 : 1;
}
