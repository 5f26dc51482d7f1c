// Watches the screen from before an application starts until it shows its
// content, and says what the screen showed of the application's window at
// each change:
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
// It looks when the X server says something changed rather than on a timer:
// a window of the root was mapped, unmapped, moved or resized
// (SubstructureNotify), or anything was drawn on the screen (a Damage object
// on the root, whose damage includes every window's drawing). Between
// reports it sleeps in poll(), so it takes no processor time from the
// application it watches, which runs on the same cores, and no change falls
// between two screenshots. A look is stamped when its reports have been read,
// before its screenshot; what changes during a screenshot (through shared
// memory, 0.12 to 0.18 ms for a 1280x860 window; through the socket 5 to 7 ms)
// is seen by the next look, stamped after it. Reports that come together make
// one look.
//
// It prints "ready <epoch ms>" once it watches (the wall clock's
// milliseconds then, as a page's Date.now() counts them, so that what the
// page logs can be set beside what the screen showed), then one line per
// change, "<ms> <what>", the time counted from "ready", and ends after the
// first `content` it has seen for --settle milliseconds, or after --timeout.
// Its last line says what watching cost: "cost <looks> looks <cpu> ms cpu
// <busy> ms busy", its own processor time (user and system) and the wall
// time its looks took, the X server's work for them included. With --keep
// DIR it writes the first screenshot of each change there (PPM), for a
// person to look at.
//
// Xvfb has no window manager, so the application's window is a child of the
// root window; the largest viewable one is taken.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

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
    if (attributes.width < static_cast<int>(kMinSide) ||
        attributes.height < static_cast<int>(kMinSide))
      continue;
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

// Screenshots of an area of the screen (the root's pixels there). Through a
// shared memory image where the server offers it, which saves copying
// megabytes through the socket at each look; else through XGetImage.
class Screenshots {
 public:
  explicit Screenshots(Display* display)
      : display_(display), shared_(XShmQueryExtension(display)) {}
  Screenshots(Screenshots const&) = delete;
  Screenshots& operator=(Screenshots const&) = delete;
  ~Screenshots() { Drop(); }

  // The window's area as the screen shows it, or nullptr for a window off
  // the screen. Valid until the next call.
  XImage* Take(Found const& found) {
    Screen* screen = DefaultScreenOfDisplay(display_);
    int x = std::max(found.x, 0), y = std::max(found.y, 0);
    int width = std::min<int>(found.x + static_cast<int>(found.width), WidthOfScreen(screen)) - x;
    int height =
        std::min<int>(found.y + static_cast<int>(found.height), HeightOfScreen(screen)) - y;
    if (width < static_cast<int>(kMinSide) || height < static_cast<int>(kMinSide)) return nullptr;
    if (shared_) {
      if (image_ && (image_->width != width || image_->height != height)) Drop();
      if (!image_) Share(width, height);
      if (image_ && XShmGetImage(display_, DefaultRootWindow(display_), image_, x, y, AllPlanes))
        return image_;
      // The server would not fill shared memory (a remote display, a
      // refused segment): every look from now on goes through the socket.
      shared_ = false;
    }
    Drop();
    image_ = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                       static_cast<unsigned>(height), AllPlanes, ZPixmap);
    return image_;
  }

 private:
  void Share(int width, int height) {
    int number = DefaultScreen(display_);
    image_ =
        XShmCreateImage(display_, DefaultVisual(display_, number),
                        static_cast<unsigned>(DefaultDepth(display_, number)), ZPixmap, nullptr,
                        &shm_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image_) return;
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height,
                        IPC_CREAT | 0600);
    void* memory = shm_.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(shm_.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
      if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
      XDestroyImage(image_);
      image_ = nullptr;
      shm_ = {};
      shared_ = false;
      return;
    }
    shm_.shmaddr = image_->data = static_cast<char*>(memory);
    shm_.readOnly = False;
    XShmAttach(display_, &shm_);
    XSync(display_, False);
    // Gone as soon as both sides let go, even if this ends abnormally.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
  }

  void Drop() {
    if (!image_) return;
    if (shm_.shmaddr) {
      XShmDetach(display_, &shm_);
      XSync(display_, False);
      // The image's pixels are the segment's, which XDestroyImage of a
      // shared image leaves alone.
      XDestroyImage(image_);
      shmdt(shm_.shmaddr);
      shm_ = {};
    } else {
      XDestroyImage(image_);
    }
    image_ = nullptr;
  }

  Display* display_;
  bool shared_;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
};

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
      unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                              static_cast<unsigned char>(pixel >> 8),
                              static_cast<unsigned char>(pixel)};
      std::fwrite(rgb, 1, 3, file);
    }
  }
  std::fclose(file);
}

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](timeval const& time) { return time.tv_sec * 1000.0 + time.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Options {
  long timeout_ms = 60000, settle_ms = 1000;
  std::string keep;
};

// Prints what the screen shows until it has had content for the settle time
// or the time is up; whether it had content.
bool Watch(Display* display, int damage_event, Options const& options) {
  long const timeout_ms = options.timeout_ms, settle_ms = options.settle_ms;
  std::string const& keep = options.keep;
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
  }
  XSelectInput(display, root, SubstructureNotifyMask);
  Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
  // What is on the screen now is the first look's, not a change.
  XDamageSubtract(display, damage, None, None);
  XSync(display, False);
  Screenshots screenshots(display);
  auto start = Clock::now();
  long long epoch_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  double const cpu_at_start = CpuMs();
  std::printf("ready %lld\n", epoch_ms);
  std::fflush(stdout);
  auto since_start = [&start] {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  std::string last;
  long first_content = -1;
  long looks = 0;
  double busy_ms = 0;
  bool changed = true;
  for (;;) {
    if (changed) {
      double began = since_start();
      long ms = static_cast<long>(began);
      // Cleared before the screenshot, so a drawing after it reports again.
      XDamageSubtract(display, damage, None, None);
      Found found = LargestWindow(display);
      XImage* image = found.window ? screenshots.Take(found) : nullptr;
      char const* what = Classify(image);
      ++looks;
      if (what != last) {
        std::printf("%ld %s\n", ms, what);
        std::fflush(stdout);
        if (!keep.empty() && image) Keep(image, keep, ms, what);
        last = what;
      }
      if (first_content < 0 && last == "content") first_content = ms;
      busy_ms += since_start() - began;
    }
    long ms = static_cast<long>(since_start());
    long end = first_content >= 0 ? std::min(timeout_ms, first_content + settle_ms) : timeout_ms;
    if (ms >= end) break;
    if (!XPending(display)) {
      pollfd connection{ConnectionNumber(display), POLLIN, 0};
      poll(&connection, 1, static_cast<int>(end - ms));
    }
    changed = false;
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      switch (event.type) {
        case MapNotify:
        case UnmapNotify:
        case ConfigureNotify:
        case DestroyNotify:
        case ReparentNotify:
          changed = true;
          break;
        default:
          if (event.type == damage_event + XDamageNotify) changed = true;
      }
    }
  }
  std::printf("cost %ld looks %.1f ms cpu %.1f ms busy\n", looks, CpuMs() - cpu_at_start, busy_ms);
  XDamageDestroy(display, damage);
  return first_content >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--timeout")) options.timeout_ms = std::atol(argv[i + 1]);
    if (!std::strcmp(argv[i], "--settle")) options.settle_ms = std::atol(argv[i + 1]);
    if (!std::strcmp(argv[i], "--keep")) options.keep = argv[i + 1];
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "frame_watch: cannot open the display\n");
    return 1;
  }
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
    std::fprintf(stderr, "frame_watch: the display has no DAMAGE extension\n");
    return 1;
  }
  bool content = Watch(display, damage_event, options);
  XCloseDisplay(display);
  return content ? 0 : 2;
}
