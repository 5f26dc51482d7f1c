// Watches the screen from before an application starts until it shows its
// content, as a series of screenshots a few milliseconds apart, and says what
// each one showed of the application's window:
//
//   none       no window of a useful size is on the screen yet
//   unpainted  a window is there, but the application has not drawn it yet:
//              what is behind it shows through (the root's colour, which
//              this sets to magenta first). A compositor never shows a window
//              in this state; a bare X server does.
//   empty      the application drew the window, but nearly all of it is
//              one colour
//   content    the window shows something
//
// It prints "ready <epoch ms>" once it watches (the wall clock's
// milliseconds then, as a page's Date.now() counts them, so that what the
// page logs can be set beside what the screen showed), then one line per
// change, "<ms> <what>", the time counted from "ready", and ends after the first `content` it has
// seen for --settle milliseconds, or after --timeout. With --keep DIR it
// writes the first screenshot of each change there (PPM), for a person to
// look at.
//
// Xvfb has no window manager, so the application's window is a child of the
// root window; the largest viewable one is taken.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Smaller windows are tooltips, menus or the like.
constexpr unsigned kMinSide = 200;
// A window counts as empty when its most common colour covers this share of
// a grid of samples: a window with only its background and at most a
// stray pixel or two of something else.
constexpr double kEmptyShare = 0.995;
constexpr int kGrid = 64;
constexpr unsigned long kRootColour = 0xff00ff;

struct Found {
  Window window = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

Found LargestWindow(Display* display) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  Found best;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return best;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable || attributes.c_class != InputOutput) continue;
    if (attributes.width < static_cast<int>(kMinSide) || attributes.height < static_cast<int>(kMinSide)) continue;
    if (static_cast<unsigned long>(attributes.width) * attributes.height <=
        static_cast<unsigned long>(best.width) * best.height) {
      continue;
    }
    best = {children[i], attributes.x, attributes.y, static_cast<unsigned>(attributes.width),
            static_cast<unsigned>(attributes.height)};
  }
  if (children) XFree(children);
  return best;
}

// The window's area as the screen shows it (the root's pixels there), or
// nullptr for a window off the screen.
XImage* Grab(Display* display, Found const& found) {
  Screen* screen = DefaultScreenOfDisplay(display);
  int x = std::max(found.x, 0), y = std::max(found.y, 0);
  int width = std::min<int>(found.x + static_cast<int>(found.width), WidthOfScreen(screen)) - x;
  int height = std::min<int>(found.y + static_cast<int>(found.height), HeightOfScreen(screen)) - y;
  if (width < static_cast<int>(kMinSide) || height < static_cast<int>(kMinSide)) return nullptr;
  return XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                   static_cast<unsigned>(height), AllPlanes, ZPixmap);
}

// The colour that covers most of a grid of samples, and its share.
std::pair<unsigned long, double> MostCommon(XImage* image) {
  std::map<unsigned long, int> counts;
  int samples = 0;
  for (int row = 0; row < kGrid; ++row) {
    for (int column = 0; column < kGrid; ++column) {
      int x = (image->width - 1) * column / (kGrid - 1);
      int y = (image->height - 1) * row / (kGrid - 1);
      ++counts[XGetPixel(image, x, y) & 0xffffff];
      ++samples;
    }
  }
  std::pair<unsigned long, int> most{0, 0};
  for (auto const& [colour, count] : counts) {
    if (count > most.second) most = {colour, count};
  }
  return {most.first, static_cast<double>(most.second) / samples};
}

char const* Classify(XImage* image) {
  if (!image) return "none";
  auto [colour, share] = MostCommon(image);
  if (share < kEmptyShare) return "content";
  return colour == kRootColour ? "unpainted" : "empty";
}

void Keep(XImage* image, std::string const& folder, long ms, char const* what) {
  std::string path = folder + "/" + std::to_string(ms) + "-" + what + ".ppm";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                              static_cast<unsigned char>(pixel)};
      std::fwrite(rgb, 1, 3, file);
    }
  }
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  long timeout_ms = 60000, settle_ms = 1000;
  std::string keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--timeout")) timeout_ms = std::atol(argv[i + 1]);
    if (!std::strcmp(argv[i], "--settle")) settle_ms = std::atol(argv[i + 1]);
    if (!std::strcmp(argv[i], "--keep")) keep = argv[i + 1];
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "frame_watch: cannot open the display\n");
    return 1;
  }
  // A window may go between being found and being read; that screenshot
  // is skipped rather than the watch ended.
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  // Whatever a window has not drawn yet shows the root's colour.
  Window root = DefaultRootWindow(display);
  Colormap colormap = DefaultColormap(display, DefaultScreen(display));
  XColor magenta{};
  magenta.red = 0xffff, magenta.green = 0, magenta.blue = 0xffff;
  if (XAllocColor(display, colormap, &magenta)) {
    XSetWindowBackground(display, root, magenta.pixel);
    XClearWindow(display, root);
    XSync(display, False);
  }
  auto start = Clock::now();
  long long epoch_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  std::printf("ready %lld\n", epoch_ms);
  std::fflush(stdout);
  std::string last;
  long first_content = -1;
  long frames = 0;
  for (;;) {
    long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (ms > timeout_ms) break;
    if (first_content >= 0 && ms - first_content > settle_ms) break;
    Found found = LargestWindow(display);
    XImage* image = found.window ? Grab(display, found) : nullptr;
    char const* what = Classify(image);
    ++frames;
    if (what != last) {
      std::printf("%ld %s\n", ms, what);
      std::fflush(stdout);
      if (!keep.empty() && image) Keep(image, keep, ms, what);
      last = what;
    }
    if (image) XDestroyImage(image);
    if (first_content < 0 && last == "content") first_content = ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("frames %ld\n", frames);
  XCloseDisplay(display);
  return first_content >= 0 ? 0 : 2;
}
