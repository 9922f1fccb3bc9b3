// What a window test needs from the X server it runs under: find the program's window, read
// its size and pixels, and close it the way a user's click on the close button does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace twinpane::testing {

struct WindowShot {
  int width = 0;
  int height = 0;
  // 0xRRGGBB colour to the number of pixels that show it.
  std::unordered_map<uint32_t, size_t> colours;

  // The most frequent colour.
  uint32_t dominant() const;
  // Pixels whose colour is within `tolerance` of `colour` in every channel.
  size_t count_near(uint32_t colour, int tolerance) const;
};

class X11Screen {
 public:
  // Connects to $DISPLAY; check connected() before use.
  X11Screen();
  ~X11Screen();
  X11Screen(const X11Screen&) = delete;
  X11Screen& operator=(const X11Screen&) = delete;

  bool connected() const { return display_ != nullptr; }
  // The mapped top-level window with this title, or whose title ends in " — " and this title
  // (the program names its window after the files it compares), if there is one now.
  std::optional<unsigned long> find_window(const std::string& title);
  // The largest top-level window mapped on the screen now, whatever its title: the window of the
  // one program a benchmark runs, whose title it does not know.
  std::optional<unsigned long> largest_window();
  // How many top-level windows are mapped now with a part on the screen, whatever their titles.
  // (GTK maps a 1x1 helper window of its own off the screen, at -100,-100.)
  size_t windows_on_screen();
  // The window's title, as UTF-8.
  std::string title(unsigned long window);
  std::optional<WindowShot> shoot(unsigned long window);
  // The sizes (width, height) of the icons the window offers the desktop.
  std::vector<std::pair<int, int>> icon_sizes(unsigned long window);
  // Sends WM_DELETE_WINDOW.
  void close(unsigned long window);
  // Resizes the window as a window manager would on a user's drag of its edge.
  void resize(unsigned long window, int width, int height);
  // The size of the whole screen (width, height).
  std::pair<int, int> screen_size();

  // Pixels of exactly this 0xRRGGBB colour in the window; quicker than a whole shot, for
  // polling.
  std::optional<size_t> count_colour(unsigned long window, uint32_t colour);
  // The same count with a hash of every pixel, which changes with anything drawn.
  struct Glance {
    size_t count = 0;
    uint64_t hash = 0;
  };
  std::optional<Glance> glance(unsigned long window, uint32_t colour);
  // Input as a user gives it, through the XTest extension: a left click at a point of the
  // window (which also moves the pointer, and so the keyboard focus, there), and a key press
  // and release by its X key name ("End", "x") while the keys `held` ("Alt_L") are down.
  bool click(unsigned long window, int x, int y);
  bool press_key(const std::string& key_name, const std::vector<std::string>& held = {});
  // Drops a file on a point of the window as a file manager does, over the XDND protocol: the
  // `uri` offered as "text/uri-list" ("file:///tmp/a.txt"). Answers whether the window took the
  // drop and said it was done, within a few seconds.
  bool drop_file(unsigned long window, int x, int y, const std::string& uri);
  // The part of a shot inside a rectangle of the window.
  std::optional<WindowShot> shoot(unsigned long window, int x, int y, int width, int height);

 private:
  void* display_ = nullptr;
};

// `colour` laid over `background` with alpha `alpha` (0-255), as the page's half-transparent
// line tints are.
uint32_t blend(uint32_t colour, uint8_t alpha, uint32_t background);

}  // namespace twinpane::testing
