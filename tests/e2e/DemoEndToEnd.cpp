// End-to-end check of the demo game on a real X server (run under xvfb-run): start the engine,
// wait for its window at the game's screen size, take a screenshot of it, check the picture,
// then close the window as a player would and expect a clean exit.
//
// usage: zel_e2e <engine> <screenshot.png> <width> <height> [min-colours] [close-key]
//                [expected-colour RRGGBB] [picture.png x y]
//                [step ...]
//        With a picture, the window must come to show it at (x, y), pixel for pixel ("-" for
//        none: the steps start at once).
//        Then the steps play the game as a player would, each within 30 s, in order:
//          click:X,Y            one left click at the window point
//          rclick:X,Y           one right click at the window point
//          key:K                one press of the key whose key symbol is the letter K
//          keyuntil:K,COND      the key K every 0.4 s until the condition holds (COND may also
//                               be "dialog": a dialog of the game shows)
//          dialogclick:X,Y      one left click at the point of the game's dialog window,
//                               waiting for the dialog to show
//          dialogclose          the close box of the game's dialog; waits until it has gone
//          clickuntil:X,Y,COND  a click every 0.4 s until the condition holds
//          enteruntil:COND      the Return key every 0.4 s until the condition holds
//          until:COND           waits for the condition
//          shot:NAME            saves the window's picture as NAME.png beside the screenshot
//          dialog:K,W,H         the key K opens a W x H dialog; its close box closes it
//          startup:W,H,X,Y      (first step only) a W x H start-up dialog shows before the
//                               game's window; a click at its point X,Y starts the game
//          restart              closes the window as a player would (a clean exit) and starts
//                               the engine again; the next steps play the new window
//          maps:has=A,B|none=A,B  the files the engine has mapped (/proc/PID/maps): one whose
//                               name holds each of A, B ... / none whose name holds any of them
//                               (a name with a "/" is looked for in the whole path)
//        COND is pixel=X,Y,RRGGBB (that colour there), ink=X1,Y1,X2,Y2,RRGGBB,N (at least N
//        pixels of the rectangle differ from the colour: text on a plain ground),
//        close=X,Y,RRGGBB,T (each channel within T of the colour: a 16-bit screen's pixel),
//        near=FILE,X,Y,T (the picture at X,Y, each channel off by T on average),
//        unlike=FILE,X1,Y1,X2,Y2,N (at least N pixels of the rectangle differ from the same
//        pixels of FILE, a screenshot of the window: other text where that one had its own),
//        title=TEXT (the window's title, UTF-8) or picture=FILE (the whole window shows the
//        picture); conditions joined by "&" all hold.
//        zel_e2e <engine> fatal <exit-code>: the engine must show a message, and end with the
//                exit code once the message is answered.

#include "../support/SavePng.h"
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int Fail(const std::string& why) {
  std::fprintf(stderr, "e2e: %s\n", why.c_str());
  return 1;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
  xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return atom;
}

struct Window {
  xcb_window_t id;
  int width, height;
};

// The viewable top-level windows with their sizes.
std::vector<Window> TopLevelWindows(xcb_connection_t* c, xcb_window_t root) {
  std::vector<Window> out;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return out;
  xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    auto* attr = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]),
                                                  nullptr);
    auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
    if (attr && geo && attr->map_state == XCB_MAP_STATE_VIEWABLE &&
        attr->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT && geo->width > 8 && geo->height > 8)
      out.push_back({children[i], geo->width, geo->height});
    std::free(attr);
    std::free(geo);
  }
  std::free(tree);
  return out;
}

std::optional<std::vector<uint32_t>> Grab(xcb_connection_t* c, const Window& w) {
  auto* img = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w.id, 0, 0, static_cast<uint16_t>(w.width),
                    static_cast<uint16_t>(w.height), ~0u),
      nullptr);
  if (!img) return std::nullopt;
  size_t need = static_cast<size_t>(w.width) * static_cast<size_t>(w.height) * 4;
  if (static_cast<size_t>(xcb_get_image_data_length(img)) < need) {
    std::free(img);
    return std::nullopt;
  }
  std::vector<uint32_t> pixels(need / 4);
  std::memcpy(pixels.data(), xcb_get_image_data(img), need);
  std::free(img);
  for (auto& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

void SendDelete(xcb_connection_t* c, xcb_window_t w) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = Atom(c, "WM_PROTOCOLS");
  ev.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
  ev.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
}

// Presses and releases the key of the key symbol (a lower-case letter is its own symbol).
void PressKey(xcb_connection_t* c, xcb_window_t root, xcb_keysym_t symbol) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto* map = xcb_get_keyboard_mapping_reply(
      c,
      xcb_get_keyboard_mapping(c, setup->min_keycode,
                               static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
      nullptr);
  if (!map) return;
  xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  int per = map->keysyms_per_keycode;
  int count = xcb_get_keyboard_mapping_keysyms_length(map) / per;
  for (int k = 0; k < count; ++k) {
    if (syms[k * per] == symbol) {
      auto code = static_cast<uint8_t>(setup->min_keycode + k);
      // Held across a frame or two, as a finger would: the game polls its keys per frame.
      xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root, 0, 0, 0);
      xcb_flush(c);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, root, 0, 0, 0);
      break;
    }
  }
  std::free(map);
  xcb_flush(c);
}

// Pointer input through the X server as a player's would, each event given a few frames.
void Pointer(xcb_connection_t* c, uint8_t type, uint8_t detail, xcb_window_t root, int x = 0,
             int y = 0) {
  xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), 0);
  xcb_flush(c);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

// A window point on the screen.
std::pair<int, int> OnScreen(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, int x, int y) {
  auto* at = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, w, root, static_cast<int16_t>(x), static_cast<int16_t>(y)),
      nullptr);
  std::pair<int, int> p{x, y};
  if (at) p = {at->dst_x, at->dst_y};
  std::free(at);
  return p;
}

// The left button pressed at one window point and released at another (a click when they meet).
void Drag(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, int x1, int y1, int x2, int y2) {
  const auto [ax, ay] = OnScreen(c, root, w, x1, y1);
  const auto [bx, by] = OnScreen(c, root, w, x2, y2);
  Pointer(c, XCB_MOTION_NOTIFY, 0, root, ax, ay);
  Pointer(c, XCB_BUTTON_PRESS, 1, root);
  for (int i = 1; i <= 8 && (ax != bx || ay != by); ++i)
    Pointer(c, XCB_MOTION_NOTIFY, 0, root, ax + (bx - ax) * i / 8, ay + (by - ay) * i / 8);
  Pointer(c, XCB_BUTTON_RELEASE, 1, root);
}

void ClickAt(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, int x, int y) {
  Drag(c, root, w, x, y, x, y);
}

void RightClickAt(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, int x, int y) {
  const auto [sx, sy] = OnScreen(c, root, w, x, y);
  Pointer(c, XCB_MOTION_NOTIFY, 0, root, sx, sy);
  Pointer(c, XCB_BUTTON_PRESS, 3, root);
  // The game polls its buttons once a frame: held long enough for a slow frame to see it.
  std::this_thread::sleep_for(std::chrono::milliseconds(140));
  Pointer(c, XCB_BUTTON_RELEASE, 3, root);
}

// The comma-separated numbers of a step, the one at `hex` (a colour) read as hexadecimal.
std::vector<long> Numbers(const std::string& text, size_t hex = ~size_t{0}) {
  std::vector<long> out;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t comma = text.find(',', at);
    const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    out.push_back(std::strtol(item.c_str(), nullptr, out.size() == hex ? 16 : 10));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

// The window's title as the window manager reads it (UTF-8).
std::string WindowTitle(xcb_connection_t* c, xcb_window_t w) {
  auto* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"), 0, 256), nullptr);
  std::string title;
  if (r) title.assign(static_cast<const char*>(xcb_get_property_value(r)),
                      static_cast<size_t>(xcb_get_property_value_length(r)));
  std::free(r);
  return title;
}

// Whether the window's picture (and title) meets a step's condition (see the usage).
bool Holds(const std::string& cond, const std::vector<uint32_t>& shot, int width, int height,
           const std::string& title) {
  if (const size_t amp = cond.find('&'); amp != std::string::npos)
    return Holds(cond.substr(0, amp), shot, width, height, title) &&
           Holds(cond.substr(amp + 1), shot, width, height, title);
  const size_t eq = cond.find('=');
  if (eq == std::string::npos) return false;
  const std::string kind = cond.substr(0, eq), args = cond.substr(eq + 1);
  if (kind == "title") return title == args;
  if (kind == "unlike") {
    const size_t comma = args.find(',');
    if (comma == std::string::npos) return false;
    const std::vector<long> n = Numbers(args.substr(comma + 1));
    int pw = 0, ph = 0;
    std::vector<uint32_t> picture;
    if (n.size() != 5 || !zel::test::LoadPngRgb(args.substr(0, comma), pw, ph, picture) ||
        pw != width || ph != height)
      return false;
    long count = 0;
    for (long y = std::max(0L, n[1]); y < std::min<long>(n[3], height); ++y)
      for (long x = std::max(0L, n[0]); x < std::min<long>(n[2], width); ++x)
        count += shot[static_cast<size_t>(y * width + x)] != picture[static_cast<size_t>(y * width + x)];
    return count >= n[4];
  }
  auto pixel = [&](long x, long y) {
    return x >= 0 && y >= 0 && x < width && y < height ? shot[static_cast<size_t>(y * width + x)] : 0u;
  };
  if (kind == "pixel") {
    const std::vector<long> n = Numbers(args, 2);
    return n.size() == 3 && pixel(n[0], n[1]) == static_cast<uint32_t>(n[2]);
  }
  if (kind == "close") {
    const std::vector<long> n = Numbers(args, 2);
    if (n.size() != 4) return false;
    const uint32_t a = pixel(n[0], n[1]);
    for (int c = 0; c < 24; c += 8)
      if (std::abs(long((a >> c) & 0xFF) - ((n[2] >> c) & 0xFF)) > n[3]) return false;
    return true;
  }
  if (kind == "ink") {
    const std::vector<long> n = Numbers(args, 4);
    if (n.size() != 6) return false;
    long count = 0;
    for (long y = n[1]; y < n[3]; ++y)
      for (long x = n[0]; x < n[2]; ++x) count += pixel(x, y) != static_cast<uint32_t>(n[4]);
    return count >= n[5];
  }
  if (kind == "near") {
    const size_t comma = args.find(',');
    if (comma == std::string::npos) return false;
    const std::vector<long> n = Numbers(args.substr(comma + 1));
    int pw = 0, ph = 0;
    std::vector<uint32_t> picture;
    if (n.size() != 3 || !zel::test::LoadPngRgb(args.substr(0, comma), pw, ph, picture)) return false;
    if (n[0] < 0 || n[1] < 0 || n[0] + pw > width || n[1] + ph > height) return false;
    uint64_t off = 0;
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const uint32_t a = shot[static_cast<size_t>(n[1] + y) * width + n[0] + x];
        const uint32_t b = picture[static_cast<size_t>(y) * pw + x];
        for (int c = 0; c < 24; c += 8)
          off += static_cast<uint64_t>(std::abs(int((a >> c) & 0xFF) - int((b >> c) & 0xFF)));
      }
    return off <= static_cast<uint64_t>(n[2]) * 3 * static_cast<uint64_t>(pw) * static_cast<uint64_t>(ph);
  }
  if (kind == "picture") {
    int pw = 0, ph = 0;
    std::vector<uint32_t> picture;
    return zel::test::LoadPngRgb(args, pw, ph, picture) && pw == width && ph == height &&
           picture == shot;
  }
  return false;
}

// The exit code of the child, or nullopt while it runs.
// The files a process has mapped, each once.
std::vector<std::string> MappedFiles(pid_t pid) {
  std::vector<std::string> files;
  FILE* maps = std::fopen(("/proc/" + std::to_string(pid) + "/maps").c_str(), "r");
  if (!maps) return files;
  char line[4096];
  std::set<std::string> seen;
  while (std::fgets(line, sizeof line, maps)) {
    const char* path = std::strchr(line, '/');
    if (!path) continue;
    std::string file(path);
    while (!file.empty() && (file.back() == '\n' || file.back() == ' ')) file.pop_back();
    if (seen.insert(file).second) files.push_back(file);
  }
  std::fclose(maps);
  return files;
}

std::optional<int> Reap(pid_t pid, std::chrono::milliseconds within) {
  auto until = Clock::now() + within;
  do {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Clock::now() < until);
  return std::nullopt;
}

// A dialog: a top-level window that names the window it belongs to.
bool IsDialog(xcb_connection_t* c, xcb_window_t w) {
  auto* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
  const bool transient = r && xcb_get_property_value_length(r) > 0;
  std::free(r);
  return transient;
}

// The fatal path: a message window shows; answered with Return, the engine ends with its code.
int ExpectFatal(xcb_connection_t* c, xcb_window_t root, pid_t pid, int expected) {
  auto stop = [&](const std::string& why) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return Fail(why);
  };
  bool shown = false;
  std::optional<int> code;
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!code && Clock::now() < deadline) {
    code = Reap(pid, std::chrono::milliseconds(500));
    if (code) break;
    // The message is a dialog of the game window.
    for (const Window& w : TopLevelWindows(c, root))
      if (IsDialog(c, w.id)) shown = true;
    if (shown) {
      std::printf("e2e: answering the message with Return\n");
      PressKey(c, root, 0xFF0D);
    }
  }
  if (!code) return stop("the engine did not end");
  if (!shown) return Fail("the engine ended without showing a message, exit code " +
                          std::to_string(*code));
  if (*code != expected)
    return Fail("the engine ended with exit code " + std::to_string(*code) + ", expected " +
                std::to_string(expected));
  std::printf("e2e: the message was shown and the engine ended with exit code %d\n", *code);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (argc < 5 && std::string(argv[2]) != "fatal"))
    return Fail("usage: zel_e2e <engine> <shot.png> <width> <height> [colours] [key]");
  const std::string engine = argv[1];
  const std::string shot = argv[2];
  const int width = std::atoi(argv[3]);
  const int height = argc > 4 ? std::atoi(argv[4]) : 0;
  const size_t minColours = argc > 5 ? static_cast<size_t>(std::atoi(argv[5])) : 1;
  const char closeKey = argc > 6 ? argv[6][0] : 0;
  const long expectedColour = argc > 7 ? std::strtol(argv[7], nullptr, 16) : -1;

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return Fail("no X server (run under xvfb-run)");
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

  setenv("QT_QPA_PLATFORM", "xcb", 1);
  pid_t pid;
  char* args[] = {const_cast<char*>(engine.c_str()), nullptr};
  auto start = [&] { return posix_spawn(&pid, engine.c_str(), nullptr, nullptr, args, environ) == 0; };
  if (!start()) return Fail("cannot start " + engine);
  if (std::string(argv[2]) == "fatal") {
    const int result = ExpectFatal(c, root, pid, std::atoi(argv[3]));
    xcb_disconnect(c);
    return result;
  }
  auto stop = [&](const std::string& why) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return Fail(why);
  };

  // The window appears at 320x240 and is then sized to the game's screen.
  std::optional<Window> main;
  std::optional<int> ended;
  auto findWindow = [&] {
    main.reset();
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!main && Clock::now() < deadline) {
      if ((ended = Reap(pid, std::chrono::milliseconds(100)))) return;
      for (const Window& w : TopLevelWindows(c, root))
        if (w.width == width && w.height == height) main = w;
    }
  };
  // A game that shows its start-up settings first: that dialog comes up before the game's
  // window has its size, and a click on its start button starts the game.
  if (argc > 11 && std::string(argv[11]).rfind("startup:", 0) == 0) {
    const std::vector<long> n = Numbers(std::string(argv[11]).substr(8));
    if (n.size() != 4) return stop("bad step " + std::string(argv[11]));
    std::optional<Window> dialog;
    bool gameFirst = false;
    for (auto until = Clock::now() + std::chrono::seconds(60); !dialog && Clock::now() < until;) {
      if ((ended = Reap(pid, std::chrono::milliseconds(100))))
        return Fail("the engine ended before its start-up dialog, exit code " +
                    std::to_string(*ended));
      for (const Window& w : TopLevelWindows(c, root)) {
        if (w.width == n[0] && w.height == n[1]) dialog = w;
        if (w.width == width && w.height == height) gameFirst = true;
      }
    }
    if (!dialog) return stop("no start-up dialog of " + std::to_string(n[0]) + "x" + std::to_string(n[1]));
    if (gameFirst) return stop("the game's window came before the start-up dialog");
    std::printf("e2e: the start-up dialog came first; starting\n");
    ClickAt(c, root, dialog->id, static_cast<int>(n[2]), static_cast<int>(n[3]));
  }
  findWindow();
  if (ended)
    return Fail("the engine ended before showing its game window, exit code " +
                std::to_string(*ended));
  if (!main) return stop("no window of " + std::to_string(width) + "x" + std::to_string(height));

  // Close as a player would: the window's close box, then the exit button of the close dialog.
  auto closeWindow = [&]() -> std::optional<int> {
    SendDelete(c, main->id);
    std::optional<int> code = Reap(pid, std::chrono::seconds(3));
    // A slow machine may show the dialog late: answer it once it is there, and again if needed.
    auto until = Clock::now() + std::chrono::seconds(40);
    while (!code && closeKey && Clock::now() < until) {
      bool dialog = false;
      for (const Window& w : TopLevelWindows(c, root)) dialog = dialog || w.id != main->id;
      if (dialog) {
        std::printf("e2e: answering the close dialog with '%c'\n", closeKey);
        PressKey(c, root, static_cast<xcb_keysym_t>(closeKey));
      }
      code = Reap(pid, std::chrono::seconds(2));
    }
    return code;
  };

  // Let the game run a little, then look at it; a picture the scene must reach is waited for.
  const bool picture = argc > 10 && std::string(argv[8]) != "-";
  if (argc <= 10 || picture) std::this_thread::sleep_for(std::chrono::seconds(2));
  auto pixels = Grab(c, *main);
  if (picture) {
    int pw = 0, ph = 0;
    std::vector<uint32_t> picture;
    if (!zel::test::LoadPngRgb(argv[8], pw, ph, picture)) return stop("cannot read " + std::string(argv[8]));
    const int px = std::atoi(argv[9]), py = std::atoi(argv[10]);
    if (px < 0 || py < 0 || px + pw > width || py + ph > height) return stop("the picture lies outside");
    auto differing = [&](const std::vector<uint32_t>& shot) {
      int count = 0;
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
          count += shot[static_cast<size_t>(py + y) * width + px + x] !=
                   picture[static_cast<size_t>(y) * pw + x];
      return count;
    };
    auto until = Clock::now() + std::chrono::seconds(30);
    int off = pixels ? differing(*pixels) : pw * ph;
    while (off != 0 && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      pixels = Grab(c, *main);
      off = pixels ? differing(*pixels) : pw * ph;
    }
    if (pixels) zel::test::SavePng(shot, width, height, pixels->data());
    if (off != 0)
      return stop(std::to_string(off) + " pixels of " + argv[8] + " differ at its place");
    std::printf("e2e: %s shown at %d,%d\n", argv[8], px, py);
  }
  // The player's steps.
  for (int i = 11; i < argc; ++i) {
    const std::string step = argv[i];
    const size_t colon = step.find(':');
    const std::string verb = step.substr(0, colon);
    const std::string rest = colon == std::string::npos ? "" : step.substr(colon + 1);
    if (verb == "startup") continue;  // met before the game's window
    if (verb == "shot") {
      pixels = Grab(c, *main);
      const std::string name = shot.substr(0, shot.rfind('/') + 1) + rest + ".png";
      if (!pixels || !zel::test::SavePng(name, width, height, pixels->data()))
        return stop("cannot write " + name);
      std::printf("e2e: %s saved\n", name.c_str());
      continue;
    }
    if (verb == "dialog") {
      // The key opens a dialog of the game window at its size; its close box closes it again.
      const std::vector<long> n = Numbers(rest.size() > 2 ? rest.substr(2) : "");
      if (rest.size() < 3 || n.size() != 2) return stop("bad step " + step);
      PressKey(c, root, static_cast<xcb_keysym_t>(rest[0]));
      auto dialog = [&]() -> std::optional<Window> {
        for (const Window& w : TopLevelWindows(c, root))
          if (w.id != main->id && w.width == n[0] && w.height == n[1] && IsDialog(c, w.id)) return w;
        return std::nullopt;
      };
      std::optional<Window> shown;
      for (auto until = Clock::now() + std::chrono::seconds(30); !shown && Clock::now() < until;)
        if (!(shown = dialog())) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (!shown) return stop("step " + step + ": no dialog came up");
      SendDelete(c, shown->id);
      for (auto until = Clock::now() + std::chrono::seconds(30); dialog() && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (dialog()) return stop("step " + step + ": the dialog did not close");
      std::printf("e2e: %s\n", step.c_str());
      continue;
    }
    if (verb == "maps") {
      const bool has = rest.rfind("has=", 0) == 0;
      if (!has && rest.rfind("none=", 0) != 0) return stop("bad step " + step);
      const std::vector<std::string> mapped = MappedFiles(pid);
      if (mapped.empty()) return stop("cannot read the engine's maps");
      std::string names = rest.substr(has ? 4 : 5);
      for (size_t at = 0; at <= names.size();) {
        size_t end = names.find(',', at);
        if (end == std::string::npos) end = names.size();
        const std::string name = names.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        const auto found = std::find_if(mapped.begin(), mapped.end(), [&](const std::string& f) {
          // A bare name is looked for in the file's own name, a path in the whole path.
          const size_t from = name.find('/') != std::string::npos ? 0 : f.rfind('/');
          return f.find(name, from) != std::string::npos;
        });
        if (has && found == mapped.end()) return stop("step " + step + ": nothing named " + name + " is mapped");
        if (!has && found != mapped.end()) return stop("step " + step + ": " + *found + " is mapped");
      }
      std::printf("e2e: %s (%zu files mapped)\n", step.c_str(), mapped.size());
      continue;
    }
    if (verb == "restart") {
      const std::optional<int> code = closeWindow();
      if (!code) return stop("the engine did not end after the close request");
      if (*code != 0) return Fail("the engine ended with exit code " + std::to_string(*code));
      std::printf("e2e: clean exit; starting again\n");
      if (!start()) return Fail("cannot start " + engine + " again");
      findWindow();
      if (ended) return Fail("the engine ended before showing its game window again");
      if (!main) return stop("no game window after the restart");
      continue;
    }
    if (verb == "click" || verb == "rclick") {
      const std::vector<long> n = Numbers(rest);
      if (n.size() != 2) return stop("bad step " + step);
      (verb == "click" ? ClickAt : RightClickAt)(c, root, main->id, static_cast<int>(n[0]),
                                                 static_cast<int>(n[1]));
      continue;
    }
    if (verb == "key") {
      if (rest.size() != 1) return stop("bad step " + step);
      PressKey(c, root, static_cast<xcb_keysym_t>(static_cast<unsigned char>(rest[0])));
      continue;
    }
    if (verb == "dialogclick") {
      const std::vector<long> n = Numbers(rest);
      if (n.size() != 2) return stop("bad step " + step);
      std::optional<Window> dialog;
      for (auto until = Clock::now() + std::chrono::seconds(30); !dialog && Clock::now() < until;) {
        for (const Window& w : TopLevelWindows(c, root))
          if (w.id != main->id && IsDialog(c, w.id)) dialog = w;
        if (!dialog) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      if (!dialog) return stop("no dialog for " + step);
      // Give the dialog a moment to take input.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ClickAt(c, root, dialog->id, static_cast<int>(n[0]), static_cast<int>(n[1]));
      std::printf("e2e: %s\n", step.c_str());
      continue;
    }
    if (verb == "dialogclose") {
      auto shown = [&]() -> std::optional<Window> {
        for (const Window& w : TopLevelWindows(c, root))
          if (w.id != main->id && IsDialog(c, w.id)) return w;
        return std::nullopt;
      };
      const std::optional<Window> dialog = shown();
      if (!dialog) return stop("no dialog for " + step);
      SendDelete(c, dialog->id);
      for (auto until = Clock::now() + std::chrono::seconds(30); shown() && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (shown()) return stop("step " + step + ": the dialog did not close");
      std::printf("e2e: %s\n", step.c_str());
      continue;
    }
    std::string cond = rest;
    long x = 0, y = 0;
    if (verb == "clickuntil") {
      // X,Y, then the condition
      const size_t a = rest.find(','), b = rest.find(',', a + 1);
      if (a == std::string::npos || b == std::string::npos) return stop("bad step " + step);
      x = std::atol(rest.substr(0, a).c_str());
      y = std::atol(rest.substr(a + 1, b - a - 1).c_str());
      cond = rest.substr(b + 1);
    } else if (verb == "keyuntil") {
      if (rest.size() < 3 || rest[1] != ',') return stop("bad step " + step);
      x = static_cast<unsigned char>(rest[0]);
      cond = rest.substr(2);
    } else if (verb != "enteruntil" && verb != "until") {
      return stop("bad step " + step);
    }
    bool held = false;
    for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
      pixels = Grab(c, *main);
      bool dialog = false;
      if (cond == "dialog")
        for (const Window& w : TopLevelWindows(c, root))
          dialog = dialog || (w.id != main->id && IsDialog(c, w.id));
      if (dialog || (pixels && Holds(cond, *pixels, width, height, WindowTitle(c, main->id)))) {
        held = true;
        break;
      }
      if (verb == "clickuntil") ClickAt(c, root, main->id, static_cast<int>(x), static_cast<int>(y));
      if (verb == "enteruntil") PressKey(c, root, 0xFF0D);
      if (verb == "keyuntil") PressKey(c, root, static_cast<xcb_keysym_t>(x));
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    if (!held) {
      if (pixels) zel::test::SavePng(shot, width, height, pixels->data());
      return stop("step " + step + " did not come true");
    }
    std::printf("e2e: %s\n", step.c_str());
  }
  if (!pixels) return stop("cannot read the window's picture");
  if (!zel::test::SavePng(shot, width, height, pixels->data())) return stop("cannot write " + shot);
  std::set<uint32_t> colours(pixels->begin(), pixels->end());
  std::printf("e2e: window %dx%d, %zu colours, screenshot %s\n", width, height, colours.size(),
              shot.c_str());
  if (expectedColour >= 0 && !colours.count(static_cast<uint32_t>(expectedColour)))
    return stop("the picture lacks the colour " + std::string(argv[7]));
  if (colours.size() < minColours)
    return stop("the picture has " + std::to_string(colours.size()) + " colours, expected at least " +
                std::to_string(minColours));

  const std::optional<int> code = closeWindow();
  if (!code) return stop("the engine did not end after the close request");
  xcb_disconnect(c);
  if (*code != 0) return Fail("the engine ended with exit code " + std::to_string(*code));
  std::printf("e2e: clean exit\n");
  return 0;
}
