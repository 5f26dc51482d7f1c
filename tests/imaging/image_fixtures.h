// Images for the transcoding tests, made on the spot with libvips, and the
// means to look inside an encoded result.
#pragma once

#include <vips/vips.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrone::testing_images {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
  double r, g, b;
};

// An owned VipsImage; the test fails at once when an operation fails.
class Image {
 public:
  Image() = default;
  explicit Image(VipsImage* image) : image_(image) {}
  Image(Image&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
  Image& operator=(Image&& other) noexcept {
    std::swap(image_, other.image_);
    return *this;
  }
  ~Image() {
    if (image_) g_object_unref(image_);
  }
  VipsImage* get() const { return image_; }
  VipsImage* operator->() const { return image_; }

 private:
  VipsImage* image_ = nullptr;
};

void StartVips();

// A width by height image of the colour, with a block of the marker colour
// in its top-left corner (a tenth of each side), and an alpha band of the
// given value when alpha >= 0.
Image Canvas(int width, int height, Rgb fill, Rgb marker, double alpha = -1);
// The same with a fully transparent left half.
Image HalfTransparent(int width, int height, Rgb fill);

// A camera-like photograph: smooth gradients with fine noise on top, as
// sensors give, which is what makes real JPEGs expensive to decode.
Image CameraLike(int width, int height);

Bytes Jpeg(Image const& image, int quality = 92);
Bytes Png(Image const& image, bool palette = false);
Bytes Gif(Image const& image);
// A 32-bit bitmap with an alpha mask (BITMAPV4HEADER); alpha is the value
// every pixel gets.
Bytes BmpWithAlpha(int width, int height, Rgb fill, std::uint8_t alpha);

// Sets the EXIF orientation the saved file will carry.
Image WithOrientation(Image image, int orientation);
// Converts to the named profile ("p3", "cmyk") and attaches it.
Image InProfile(Image const& image, char const* profile);
Image Cmyk(Image const& image);
Image Sixteen(Image const& image);

// An encoded image, decoded again.
struct Decoded {
  std::string loader;  // "jpegload_buffer", "pngload_buffer", ...
  Bytes bytes;
  Image image;

  int width() const { return image->Xsize; }
  int height() const { return image->Ysize; }
  int bands() const { return image->Bands; }
  std::vector<double> Pixel(int x, int y) const;
  bool HasField(char const* name) const;
};

Decoded Decode(Bytes bytes);
Bytes FromBase64(std::string const& text);

void WriteFile(std::filesystem::path const& path, Bytes const& bytes);

}  // namespace tavrone::testing_images
