// Prints the shape of the pointer as the X server shows it now: its size and
// hot spot, "WxH+X+Y". Two shapes that print the same are the same cursor
// for the test's purpose (the arrow and the text cursor differ in both).
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cursor_shape: cannot open the display\n");
    return 1;
  }
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (!image) {
    std::fprintf(stderr, "cursor_shape: no cursor image\n");
    return 1;
  }
  std::printf("%ux%u+%u+%u\n", image->width, image->height, image->xhot, image->yhot);
  XFree(image);
  XCloseDisplay(display);
  return 0;
}
