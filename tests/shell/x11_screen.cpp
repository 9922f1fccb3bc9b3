/*
 * Finds windows on an X display, reads their pixels and properties, and sends them input, all over
 * one Xlib connection held by X11Screen. Tests look up a window id first and hand it to the other
 * methods. Pixel readers take a copy of the window through grab() and count colours with
 * pixel_at(). Clicks and keys go through XTest as if from real devices, while closing and file
 * drops are messages sent to the window. A window that has gone away makes calls return null,
 * false or nothing, because X errors are ignored for the whole process.
 */
#include "x11_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace twinpane::testing {
namespace {

Display* as_display(void* display) {
  return static_cast<Display*>(display);
}

// A point of `window` on the screen, where pointer events are sent; null when the window is gone.
std::optional<std::pair<int, int>> on_screen(Display* display, unsigned long window, int x, int y) {
  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  // Zero covers a failed request too, since the error handler lets the call return.
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y,
                             &child)) {
    return std::nullopt;
  }
  return std::pair{root_x, root_y};
}

// Windows come and go while a test looks at them (GTK maps and unmaps helper windows); a
// request about one that is gone just finds nothing.
int ignore_x_errors(Display*, XErrorEvent*) {
  // Xlib's default handler would end the test process. With this one the failing call returns its
  // failure value, which callers must check.
  return 0;
}

// The window's pixels as they are now, or null when it is gone; free with XDestroyImage.
XImage* grab(Display* display, unsigned long window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return nullptr;
  // Also null when the window is unmapped, reaches past the screen's edge, or shrinks between the
  // two requests, as X refuses such a read.
  return XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
}

// Reading a 32-bit image's memory directly is several times quicker than a call per pixel.
uint32_t pixel_at(const XImage* image, int x, int y) {
  // Rows are bytes_per_line apart, which may be more than the width needs. The mask drops the
  // unused top byte, so equal colours compare equal whichever branch read them.
  if (image->bits_per_pixel == 32) {
    const char* row = image->data + static_cast<ptrdiff_t>(y) * image->bytes_per_line;
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }
  return static_cast<uint32_t>(XGetPixel(const_cast<XImage*>(image), x, y) & 0xFFFFFF);
}

// The window's title as the desktop shows it: the UTF-8 name when the window sets one, else its
// plain name; empty for a window without either.
std::string title_of(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length is counted in 32-bit units, so at most 4096 bytes of the title are read. A missing
  // property also returns Success, with no type, which is why the type is checked before the name
  // is used.
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &items,
                         &left, &data) == Success &&
      data != nullptr && type == utf8 && format == 8) {
    title.assign(reinterpret_cast<const char*>(data), items);
  } else {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
      title = name;
      XFree(name);
    }
  }
  // Data of an unexpected type is allocated as well, so it is freed here and not in the branch
  // that uses it.
  if (data != nullptr) XFree(data);
  return title;
}

// One 8-bit part of a 0xRRGGBB colour: channel(0x123456, 8) is 0x34, or 52.
int channel(uint32_t colour, int shift) {
  return static_cast<int>((colour >> shift) & 0xFF);
}

}  // namespace

// The colour covering the most pixels. Equal counts go to the one met first in the map, and an
// empty shot gives 0, the same value as black.
uint32_t WindowShot::dominant() const {
  auto most = std::max_element(colours.begin(), colours.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  return most == colours.end() ? 0 : most->first;
}

// Adds up the pixels of each colour whose channels all lie within tolerance, limits included. With
// a tolerance of 2, 0x122030 counts as near 0x102030, but 0x132030 does not.
size_t WindowShot::count_near(uint32_t colour, int tolerance) const {
  size_t count = 0;
  for (const auto& [seen, pixels] : colours) {
    bool near = true;
    for (int shift : {16, 8, 0}) {
      near = near && std::abs(channel(seen, shift) - channel(colour, shift)) <= tolerance;
    }
    if (near) count += pixels;
  }
  return count;
}

// The colour that results from drawing over a background, for comparing with pixels on screen.
// White with alpha 128 over black gives 255 * 128 / 255 = 128 in each channel, so 0x808080.
uint32_t blend(uint32_t colour, uint8_t alpha, uint32_t background) {
  uint32_t result = 0;
  for (int shift : {16, 8, 0}) {
    double mixed =
        (channel(colour, shift) * alpha + channel(background, shift) * (255 - alpha)) / 255.0;
    // Adding a half rounds to the nearest value; the cast alone would cut the fraction off.
    result |= static_cast<uint32_t>(mixed + 0.5) << shift;
  }
  return result;
}

// Connects to the display named by the environment; the pointer is null if that fails. The error
// handler belongs to the process, not to this connection, and stays set after the object is gone.
X11Screen::X11Screen() : display_(XOpenDisplay(nullptr)) {
  XSetErrorHandler(ignore_x_errors);
}

std::string X11Screen::title(unsigned long window) {
  return title_of(as_display(display_), window);
}

X11Screen::~X11Screen() {
  if (display_ != nullptr) XCloseDisplay(as_display(display_));
}

// Looks at direct children of the root window only, so a window that a window manager has put
// inside a frame is not found. The children come bottom to top, so of several matches the lowest
// is returned.
std::optional<unsigned long> X11Screen::find_window(const std::string& title) {
  Display* display = as_display(display_);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return std::nullopt;
  }
  std::optional<unsigned long> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    // A child may vanish after the list was made; it is skipped like an unmapped one.
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    const std::string name = title_of(display, children[i]);
    // A window comparing two files is titled after them and ends in the product's name.
    const std::string suffix = " \u2014 " + title;
    if (name == title || name.ends_with(suffix)) found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Finds a window without knowing its title. Windows placed left of or above the screen are left
// out however large they are, and of equal areas the lower in the stack wins.
std::optional<unsigned long> X11Screen::largest_window() {
  Display* display = as_display(display_);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return std::nullopt;
  }
  std::optional<unsigned long> largest;
  long largest_area = 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable || attributes.x < 0 || attributes.y < 0) {
      continue;
    }
    const long area = static_cast<long>(attributes.width) * attributes.height;
    if (area > largest_area) {
      largest_area = area;
      largest = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return largest;
}

// Counts the mapped top-level windows that have at least one pixel within the screen, even if
// other windows cover them.
size_t X11Screen::windows_on_screen() {
  Display* display = as_display(display_);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return 0;
  }
  size_t mapped = 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // A window of width 1 at x = -10 ends at -9 and is not counted; with width 11 it would end at
    // 1 and be counted.
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && attributes.x + attributes.width > 0 &&
        attributes.y + attributes.height > 0 && attributes.x < WidthOfScreen(attributes.screen) &&
        attributes.y < HeightOfScreen(attributes.screen)) {
      ++mapped;
    }
  }
  if (children != nullptr) XFree(children);
  return mapped;
}

// Counts every pixel by colour, so the counts add up to width times height. Null means that the
// window could not be read.
std::optional<WindowShot> X11Screen::shoot(unsigned long window) {
  XImage* image = grab(as_display(display_), window);
  if (image == nullptr) return std::nullopt;
  WindowShot shot{image->width, image->height, {}};
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) ++shot.colours[pixel_at(image, x, y)];
  }
  XDestroyImage(image);
  return shot;
}

std::optional<WindowShot> X11Screen::shoot(unsigned long window, int x, int y, int width,
                                           int height) {
  XImage* image = grab(as_display(display_), window);
  if (image == nullptr) return std::nullopt;
  // Cuts the area to the image. In a window 100 wide, x = 90 and width = 20 give right = 100, so
  // 10 columns are counted.
  const int right = std::min(image->width, x + width);
  const int bottom = std::min(image->height, y + height);
  WindowShot shot{std::max(0, right - x), std::max(0, bottom - y), {}};
  for (int row = std::max(0, y); row < bottom; ++row) {
    for (int column = std::max(0, x); column < right; ++column) {
      ++shot.colours[pixel_at(image, column, row)];
    }
  }
  XDestroyImage(image);
  return shot;
}

namespace {

// One drag of a file from a window of this test's own, as the XDND protocol (version 5) has a
// drag source speak to the window it drops on.
class XdndDrag {
 public:
  XdndDrag(Display* display, Window target) : display_(display), target_(target) {
    // The source window is never mapped. It exists to own the selection and to be the address for
    // the target's replies; destroying it gives up the selection too.
    source_ = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
  }
  ~XdndDrag() { XDestroyWindow(display_, source_); }
  XdndDrag(const XdndDrag&) = delete;
  XdndDrag& operator=(const XdndDrag&) = delete;

  // Plays the whole drag in protocol order and returns true only if the target reports that it
  // took the drop. Each of the two waits may run into its time limit, which gives false.
  bool drop(int root_x, int root_y, const std::string& uri) {
    // The target may ask for the data as soon as it hears of the drag, so the selection must have
    // its owner before the first message.
    XSetSelectionOwner(display_, atom("XdndSelection"), source_, CurrentTime);
    // The protocol version sits in the top byte. The lowest bit stays 0, which says that the
    // offered types fit in the message itself.
    send("XdndEnter", {static_cast<long>(source_), 5L << 24, long(atom("text/uri-list")), 0, 0});
    // The screen position is packed into one value, x in the upper 16 bits: x = 300 and y = 200
    // give 300 * 65536 + 200 = 19661000.
    send("XdndPosition", {static_cast<long>(source_), 0, (long(root_x) << 16) | root_y, CurrentTime,
                          long(atom("XdndActionCopy"))});
    std::optional<XEvent> status = wait_for("XdndStatus", uri);
    // Bit 0 of the status says whether the target would accept a drop here. If not, or if no
    // answer came, the leave message ends the drag so that the target does not keep waiting.
    if (!status || (status->xclient.data.l[1] & 1) == 0) {
      send("XdndLeave", {static_cast<long>(source_), 0, 0, 0, 0});
      return false;
    }
    send("XdndDrop", {static_cast<long>(source_), 0, CurrentTime, 0, 0});
    std::optional<XEvent> finished = wait_for("XdndFinished", uri);
    // In version 5 of the protocol, bit 0 of the finished message tells whether the target carried
    // the drop out.
    return finished && (finished->xclient.data.l[1] & 1) != 0;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // Xlib takes 32-bit message data as longs, even where a long has 64 bits, hence the array's
  // type. With no event mask the message goes to the client that created the window.
  void send(const char* type, std::array<long, 5> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display_;
    event.xclient.window = target_;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    XSendEvent(display_, target_, False, NoEventMask, &event);
    XFlush(display_);
  }

  // Waits for a message of `type` to the source window, handing out the dropped file's URI as
  // the target asks for it meanwhile.
  std::optional<XEvent> wait_for(const char* type, const std::string& uri) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < give_up) {
      // XNextEvent would block without end on an empty queue, so it is called only when an event
      // is there and the deadline keeps its effect.
      if (XPending(display_) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      // Targets may fetch the data before they send their status or only after the drop, so
      // requests are answered during both waits. Events that fit neither branch are discarded.
      if (event.type == SelectionRequest) {
        answer(event.xselectionrequest, uri);
      } else if (event.type == ClientMessage && event.xclient.window == source_ &&
                 event.xclient.message_type == atom(type)) {
        return event;
      }
    }
    return std::nullopt;
  }

  // Answers one request for the dragged data: stores it as a property on the asking window, then
  // tells that window where to look.
  void answer(const XSelectionRequestEvent& request, const std::string& uri) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display_;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // A reply without a property means refusal, which is what a request for any type other than
    // the URI list gets.
    reply.xselection.property = None;
    if (request.target == atom("text/uri-list")) {
      // Lines of a URI list end in a carriage return and a line feed, even when there is only one.
      const std::string list = uri + "\r\n";
      XChangeProperty(display_, request.requestor, request.property, request.target, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(list.data()),
                      static_cast<int>(list.size()));
      reply.xselection.property = request.property;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

  Display* display_;
  Window target_;
  Window source_;
};

}  // namespace

// The position is given within the window but sent in screen coordinates, as the protocol wants.
// Returns after the target has finished, refused or run out of time.
bool X11Screen::drop_file(unsigned long window, int x, int y, const std::string& uri) {
  Display* display = as_display(display_);
  const auto point = on_screen(display, window, x, y);
  if (!point) return false;
  XdndDrag drag(display, window);
  return drag.drop(point->first, point->second, uri);
}

std::vector<std::pair<int, int>> X11Screen::icon_sizes(unsigned long window) {
  Display* display = as_display(display_);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::vector<std::pair<int, int>> sizes;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1L << 24,
                         False, XA_CARDINAL, &type, &format, &count, &remaining,
                         &data) != Success ||
      data == nullptr) {
    return sizes;
  }
  // Width, height, then width x height pixels, for each icon in turn.
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  // Both header values must be present before they are read. For icons of 16 x 16 and 32 x 32 the
  // headers are at 0 and 2 + 256 = 258, and the walk ends at 258 + 2 + 1024 = 1284.
  for (unsigned long i = 0; i + 2 <= count;) {
    unsigned long width = values[i];
    unsigned long height = values[i + 1];
    sizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
    i += 2 + width * height;
  }
  XFree(data);
  return sizes;
}

// Asks the application to close the window, as a title bar's close button does. It does not wait,
// and the application may show a question or stay open.
void X11Screen::close(unsigned long window) {
  Display* display = as_display(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

void X11Screen::resize(unsigned long window, int width, int height) {
  Display* display = as_display(display_);
  XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // The flush sends the request but does not wait for it, so the window may still have its old
  // size when this returns.
  XFlush(display);
}

std::pair<int, int> X11Screen::screen_size() {
  Display* display = as_display(display_);
  return {DisplayWidth(display, DefaultScreen(display)),
          DisplayHeight(display, DefaultScreen(display))};
}

// Counts exact matches only. Zero means the window is there without that colour, null that it
// could not be read.
std::optional<size_t> X11Screen::count_colour(unsigned long window, uint32_t colour) {
  std::optional<Glance> seen = glance(window, colour);
  if (!seen) return std::nullopt;
  return seen->count;
}

// Takes the count and the hash from one copy of the window, so both describe the same moment.
// Comparing hashes shows whether the picture changed without keeping its pixels.
std::optional<X11Screen::Glance> X11Screen::glance(unsigned long window, uint32_t colour) {
  XImage* image = grab(as_display(display_), window);
  if (image == nullptr) return std::nullopt;
  Glance seen;
  // FNV-1a over the pixels, row by row.
  seen.hash = 0xcbf29ce484222325u;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      uint32_t pixel = pixel_at(image, x, y);
      seen.count += pixel == colour;
      // Each step takes in a whole pixel and depends on those before it, so the same colours in
      // another arrangement give a different hash, barring a chance collision.
      seen.hash = (seen.hash ^ pixel) * 0x100000001b3u;
    }
  }
  XDestroyImage(image);
  return seen;
}

// The click lands on whatever is topmost at that point, so the window must not be covered there.
// True means the events were sent, not that the application has handled them.
bool X11Screen::click(unsigned long window, int x, int y) {
  Display* display = as_display(display_);
  const auto point = on_screen(display, window, x, y);
  if (!point) return false;
  // A button event carries no position and acts where the pointer is, so the pointer has to be
  // moved first.
  XTestFakeMotionEvent(display, DefaultScreen(display), point->first, point->second, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  return true;
}

// Keys go to the window that has the keyboard focus. Shift is not added for capitals: "A" finds
// the same key as "a", so Shift_L must be among the held keys.
bool X11Screen::press_key(const std::string& key_name, const std::vector<std::string>& held) {
  Display* display = as_display(display_);
  auto code_of = [display](const std::string& name) -> KeyCode {
    KeySym symbol = XStringToKeysym(name.c_str());
    // Code 0 stands for both an unknown name and a symbol that the keyboard has no key for.
    return symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
  };
  std::vector<KeyCode> down;
  for (const std::string& name : held) down.push_back(code_of(name));
  const KeyCode code = code_of(key_name);
  // All names are checked before anything is pressed, so a bad one cannot leave a modifier held
  // down for later input.
  if (code == 0 || std::find(down.begin(), down.end(), 0) != down.end()) return false;
  for (KeyCode key : down) XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  // Released in reverse, as a hand would: with Control_L and Shift_L held for "s", the order is s,
  // Shift_L, Control_L.
  for (auto key = down.rbegin(); key != down.rend(); ++key) {
    XTestFakeKeyEvent(display, *key, False, CurrentTime);
  }
  XFlush(display);
  return true;
}

}  // namespace twinpane::testing
