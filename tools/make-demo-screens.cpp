// Draws the pictures of the demo's system screens into a game folder:
// make-demo-screens <game folder>
// "System/Menu/": the menu's buttons (one labelled plate each) and its heading;
// "System/Log/": the backlog's frame, voice icon and scroll bar;
// "System/FileSelect/": the save and load screens' buttons, titles, slot plate, empty-slot
// picture, stand-in thumbnail and the marker of the newest save.
// Labels are drawn with IPA Gothic through fontconfig, which the set-up scripts install.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Rgb {
  double r, g, b;
};
Rgb Hex(unsigned v) { return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0}; }
void Colour(cairo_t* cr, unsigned rgb, double alpha = 1.0) {
  const Rgb c = Hex(rgb);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// A text centred on (cx, cy) at the pixel size.
void Label(cairo_t* cr, const char* text, double cx, double cy, double size, unsigned rgb) {
  cairo_select_font_face(cr, "IPAGothic", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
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

// A plate: a plain fill inside a lighter frame, the label in the middle.
bool Plate(const std::filesystem::path& file, int w, int h, unsigned fill, unsigned frame,
           const char* text, double size) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  Colour(cr, frame);
  cairo_paint(cr);
  Colour(cr, fill);
  cairo_rectangle(cr, 3, 3, w - 6, h - 6);
  cairo_fill(cr);
  if (text) Label(cr, text, w / 2.0, h / 2.0, size, 0xFFFFFF);
  cairo_destroy(cr);
  return Write(s, file);
}

bool MenuPictures(const std::filesystem::path& folder) {
  // In the order of the layout's buttons.
  const char* const labels[] = {"ゲームに戻る", "バックログ", "セーブ",   "ロード",
                                "クイックセーブ", "クイックロード", "設定"};
  bool ok = true;
  for (int i = 0; i < 7; ++i)
    ok &= Plate(folder / ("button" + std::to_string(i) + ".png"), 260, 48, 0x2A4A7A, 0x8FB0E0,
                labels[i], 22);
  ok &= Plate(folder / "heading.png", 260, 56, 0x1E2A44, 0x1E2A44, "システムメニュー", 26);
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
    Label(cr, "バックログ", 400, 28, 26, 0xFFFFFF);
    Colour(cr, 0x0A1020, 0.55);
    cairo_rectangle(cr, 40, 72, 700, 488);
    cairo_fill(cr);
    Colour(cr, 0x1E2A44);
    cairo_rectangle(cr, 0, 572, 800, 28);
    cairo_fill(cr);
    Label(cr, "右クリックでゲームに戻る　行をクリックで声をもう一度", 400, 586, 16, 0xC0D0F0);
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
  } buttons[] = {{"page1.png", "1ページ"},          {"page2.png", "2ページ"},
                 {"quicksave.png", "クイックセーブ"}, {"quickload.png", "クイックロード"},
                 {"delete.png", "削除"},              {"back.png", "戻る"}};
  bool ok = true;
  for (const auto& b : buttons)
    ok &= Plate(folder / b.file, 110, 40, 0x2A4A7A, 0x8FB0E0, b.label, 15);
  // The titles lie on plain grounds, by which the end-to-end test knows the screens.
  ok &= Plate(folder / "savetitle.png", 200, 50, 0x305080, 0x305080, "セーブ", 26);
  ok &= Plate(folder / "loadtitle.png", 200, 50, 0x805030, 0x805030, "ロード", 26);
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
  // The thumbnail's place (the save's own picture replaces it) and an empty slot's picture.
  ok &= Plate(folder / "thumb.png", 128, 96, 0x404040, 0x404040, nullptr, 0);
  ok &= Plate(folder / "nodata.png", 128, 96, 0x202020, 0x606060, "データなし", 15);
  ok &= Plate(folder / "new.png", 48, 22, 0xC03030, 0xC03030, "NEW", 14);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-demo-screens <game folder>\n");
    return 2;
  }
  const std::filesystem::path game = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(game / "System" / "Menu", ec);
  std::filesystem::create_directories(game / "System" / "Log", ec);
  std::filesystem::create_directories(game / "System" / "FileSelect", ec);
  const bool ok = MenuPictures(game / "System" / "Menu") && LogPictures(game / "System" / "Log") &&
                  FileSelectPictures(game / "System" / "FileSelect");
  return ok ? 0 : 1;
}
