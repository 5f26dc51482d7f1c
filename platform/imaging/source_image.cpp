#include "platform/imaging/source_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/vips_runtime.h"

namespace platform::imaging {
namespace {

constexpr char kJpegLoader[] = "VipsForeignLoadJpegSource";
// DCT scaling factors libjpeg decodes at, largest first.
constexpr std::array<int, 3> kJpegShrinkFactors = {8, 4, 2};

// A VipsSource over bytes that outlive it.
class MemorySource {
 public:
  explicit MemorySource(EncodedBytes const& bytes) {
    static std::uint8_t const empty = 0;
    source_ = vips_source_new_from_memory(bytes.data ? bytes.data : &empty, bytes.size);
    if (!source_) ThrowVipsError();
  }
  MemorySource(MemorySource const&) = delete;
  MemorySource& operator=(MemorySource const&) = delete;
  ~MemorySource() { g_object_unref(source_); }

  VipsSource* get() const noexcept { return source_; }

 private:
  VipsSource* source_;
};

void CheckFrameSize(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0 || width * height > kMaxFramePixels) {
    ThrowStatus(imaging_status::bad_image,
                "The image declares " + std::to_string(width) + " by " + std::to_string(height) +
                    " pixels; at most " + std::to_string(kMaxFramePixels) + " pixels are decoded.");
  }
}

std::uint32_t ReadLe32(std::uint8_t const* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint16_t ReadLe16(std::uint8_t const* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// A Windows bitmap: the 14-byte file header starts with "BM" and is followed
// by an info header of one of the sizes the format has had.
bool LooksLikeBmp(EncodedBytes const& bytes) {
  if (bytes.size < 26 || bytes.data[0] != 'B' || bytes.data[1] != 'M') return false;
  std::uint32_t info_size = ReadLe32(bytes.data + 14);
  bool known = info_size == 12 || info_size == 16 || info_size == 40 || info_size == 52 || info_size == 56 ||
               info_size == 64 || info_size == 108 || info_size == 124;
  // The fields read below all lie inside the info header.
  return known && bytes.size >= 14 + std::size_t{info_size};
}

// The size the bitmap's info header declares. Rows stored top-down are
// marked by a negative height.
std::pair<std::uint64_t, std::uint64_t> BmpDeclaredSize(EncodedBytes const& bytes) {
  std::uint8_t const* info = bytes.data + 14;
  if (ReadLe32(info) == 12) return {ReadLe16(info + 4), ReadLe16(info + 6)};
  auto width = static_cast<std::int32_t>(ReadLe32(info + 4));
  auto height = static_cast<std::int64_t>(static_cast<std::int32_t>(ReadLe32(info + 8)));
  if (width <= 0) return {0, 0};
  return {static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height < 0 ? -height : height)};
}

// gdk-pixbuf's loader fills in whatever rows an uncompressed bitmap lacks
// instead of failing, so a truncated one is caught here. Compressed (RLE)
// bitmaps report their own truncation.
bool BmpPixelsTruncated(EncodedBytes const& bytes, std::uint64_t width, std::uint64_t height) {
  std::uint8_t const* info = bytes.data + 14;
  std::uint32_t info_size = ReadLe32(info);
  bool core = info_size == 12;
  std::uint64_t bits = core ? ReadLe16(info + 10) : ReadLe16(info + 14);
  // The shortest headers carry no compression field and are uncompressed.
  std::uint32_t compression = info_size >= 20 ? ReadLe32(info + 16) : 0;
  constexpr std::uint32_t kUncompressed = 0, kBitFields = 3, kAlphaBitFields = 6;
  if (compression != kUncompressed && compression != kBitFields && compression != kAlphaBitFields) return false;
  std::uint64_t row = (width * bits + 31) / 32 * 4;
  std::uint64_t pixels_at = ReadLe32(bytes.data + 10);
  return pixels_at + row * height > bytes.size;
}

// A colour table holds at most 256 entries, whatever its header claims;
// gdk-pixbuf sizes its allocation by the claim (up to 16 GB).
bool BmpColourTableTooLarge(EncodedBytes const& bytes) {
  std::uint8_t const* info = bytes.data + 14;
  constexpr std::uint32_t kMaxColours = 256;
  return ReadLe32(info) >= 40 && ReadLe32(info + 32) > kMaxColours;
}

VipsImageRef LoadBmp(EncodedBytes const& bytes, std::uint32_t width, std::uint32_t height) {
  GError* error = nullptr;
  auto fail = [&error](std::source_location where = std::source_location::current()) {
    std::string message = error ? error->message : "the bitmap could not be decoded";
    g_clear_error(&error);
    ThrowStatus(imaging_status::bad_image, message, where);
  };
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", &error);
  if (!loader) fail();
  struct LoaderRef {
    GdkPixbufLoader* loader;
    ~LoaderRef() {
      // Closing an unfinished loader reports an error nobody wants here.
      gdk_pixbuf_loader_close(loader, nullptr);
      g_object_unref(loader);
    }
  } owned{loader};
  if (!gdk_pixbuf_loader_write(loader, bytes.data, bytes.size, &error)) fail();
  if (!gdk_pixbuf_loader_close(loader, &error)) fail();
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pixbuf) fail();

  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf)) != width ||
      static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf)) != height ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) {
    ThrowStatus(imaging_status::bad_image, "The bitmap's pixels do not match its header.");
  }
  // gdk-pixbuf pads rows; libvips wants them packed.
  std::size_t row = std::size_t{width} * static_cast<std::size_t>(channels);
  std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  guint8 const* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> packed(row * height);
  for (std::uint32_t y = 0; y < height; ++y) std::memcpy(&packed[y * row], pixels + y * stride, row);
  VipsImage* image = vips_image_new_from_memory_copy(packed.data(), packed.size(), static_cast<int>(width),
                                                     static_cast<int>(height), channels, VIPS_FORMAT_UCHAR);
  if (!image) ThrowVipsError();
  return VipsImageRef(image);
}

// The largest DCT shrink that keeps both sides at least the target size.
// Sides are divided rounding down: libjpeg rounds up, but a side that would
// only reach the target by rounding up is a side libvips cannot shrink to.
int JpegShrinkFor(std::uint32_t width, std::uint32_t height, std::uint32_t target_width,
                  std::uint32_t target_height) {
  for (int factor : kJpegShrinkFactors) {
    auto f = static_cast<std::uint32_t>(factor);
    if (width / f >= target_width && height / f >= target_height) return factor;
  }
  return 1;
}

// 8-bit sRGB, keeping any alpha band. An embedded profile is converted from;
// one libvips cannot use is ignored rather than failing the whole image, as
// other viewers do. Untagged RGB is taken as sRGB and not touched.
VipsImageRef ToSrgb8(VipsImageRef image, bool convert_profile) {
  if (convert_profile && vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME)) {
    VipsImage* out = nullptr;
    if (vips_icc_transform(image.get(), &out, "srgb", "embedded", TRUE, nullptr) == 0) {
      image = VipsImageRef(out);
    } else {
      vips_error_clear();
    }
  }
  VipsInterpretation interpretation = vips_image_guess_interpretation(image.get());
  if (interpretation != VIPS_INTERPRETATION_sRGB || image->BandFmt != VIPS_FORMAT_UCHAR) {
    image = Apply([&](VipsImage** out) {
      return vips_colourspace(image.get(), out, VIPS_INTERPRETATION_sRGB, nullptr);
    });
  }
  if (image->BandFmt != VIPS_FORMAT_UCHAR) {
    image = Apply([&](VipsImage** out) { return vips_cast_uchar(image.get(), out, nullptr); });
  }
  return image;
}

VipsKernel KernelFor(BitmapInterpolationMode mode) {
  switch (mode) {
    case BitmapInterpolationMode::NearestNeighbor:
      return VIPS_KERNEL_NEAREST;
    case BitmapInterpolationMode::Cubic:
      return VIPS_KERNEL_CUBIC;
    case BitmapInterpolationMode::Linear:
    case BitmapInterpolationMode::Fant:
      break;
  }
  // libvips stretches the kernel over the reduction factor, so the linear one
  // averages over the area each output pixel covers.
  return VIPS_KERNEL_LINEAR;
}

VipsImageRef ResizeTo(VipsImageRef image, std::uint32_t width, std::uint32_t height,
                      BitmapInterpolationMode mode) {
  auto current_width = static_cast<std::uint32_t>(image->Xsize);
  auto current_height = static_cast<std::uint32_t>(image->Ysize);
  if (current_width == width && current_height == height) return image;

  // Colour next to transparent pixels must not bleed into the average.
  bool alpha = vips_image_hasalpha(image.get());
  VipsBandFormat format = image->BandFmt;
  if (alpha) image = Apply([&](VipsImage** out) { return vips_premultiply(image.get(), out, nullptr); });
  double hscale = static_cast<double>(width) / current_width;
  double vscale = static_cast<double>(height) / current_height;
  image = Apply([&](VipsImage** out) {
    return vips_resize(image.get(), out, hscale, "vscale", vscale, "kernel", KernelFor(mode), nullptr);
  });
  if (alpha) {
    image = Apply([&](VipsImage** out) { return vips_unpremultiply(image.get(), out, nullptr); });
    image = Apply([&](VipsImage** out) { return vips_cast(image.get(), out, format, nullptr); });
  }
  // The scale is a ratio of integers; rounding inside the resize can still
  // land a pixel off, which the caller's fixed-size array cannot take.
  if (static_cast<std::uint32_t>(image->Xsize) != width || static_cast<std::uint32_t>(image->Ysize) != height) {
    image = Apply([&](VipsImage** out) {
      return vips_embed(image.get(), out, 0, 0, static_cast<int>(width), static_cast<int>(height), "extend",
                        VIPS_EXTEND_COPY, nullptr);
    });
  }
  return image;
}

VipsImageRef ToFourBands(VipsImageRef image, BitmapAlphaMode mode) {
  if (image->Bands > 4) {
    image = Apply([&](VipsImage** out) { return vips_extract_band(image.get(), out, 0, "n", 4, nullptr); });
  }
  bool alpha = image->Bands == 4;
  if (alpha && mode == BitmapAlphaMode::Ignore) {
    image = Apply([&](VipsImage** out) { return vips_extract_band(image.get(), out, 0, "n", 3, nullptr); });
    alpha = false;
  }
  if (!alpha) {
    return Apply([&](VipsImage** out) { return vips_bandjoin_const1(image.get(), out, 255.0, nullptr); });
  }
  if (mode == BitmapAlphaMode::Premultiplied) {
    image = Apply([&](VipsImage** out) { return vips_premultiply(image.get(), out, nullptr); });
    image = Apply([&](VipsImage** out) { return vips_cast_uchar(image.get(), out, nullptr); });
  }
  return image;
}

}  // namespace

std::unique_ptr<SourceImage> SourceImage::Open(EncodedBytes bytes) {
  EnsureVipsStarted();
  if (LooksLikeBmp(bytes)) {
    auto [width, height] = BmpDeclaredSize(bytes);
    CheckFrameSize(width, height);
    if (BmpColourTableTooLarge(bytes)) {
      ThrowStatus(imaging_status::bad_image, "The bitmap declares more colours than a colour table can hold.");
    }
    if (BmpPixelsTruncated(bytes, width, height)) {
      ThrowStatus(imaging_status::bad_image, "The bitmap is truncated: its pixels end before its last row.");
    }
    std::unique_ptr<SourceImage> image(new SourceImage(std::move(bytes), Kind::Bmp));
    image->width_ = static_cast<std::uint32_t>(width);
    image->height_ = static_cast<std::uint32_t>(height);
    return image;
  }

  MemorySource source(bytes);
  vips_error_clear();
  char const* loader = vips_foreign_find_load_source(source.get());
  if (!loader) ThrowVipsError(imaging_status::unknown_format);
  // Reads the header only; pixels come later, through a fresh load.
  vips_error_clear();
  VipsImageRef header(vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                                 VIPS_FAIL_ON_ERROR, nullptr));
  if (!header) ThrowVipsError();
  CheckFrameSize(static_cast<std::uint64_t>(header->Xsize), static_cast<std::uint64_t>(header->Ysize));

  std::unique_ptr<SourceImage> image(new SourceImage(std::move(bytes), Kind::Vips));
  image->loader_ = loader;
  image->width_ = static_cast<std::uint32_t>(header->Xsize);
  image->height_ = static_cast<std::uint32_t>(header->Ysize);
  image->orientation_ = vips_image_get_orientation(header.get());
  return image;
}

ByteArray SourceImage::Pixels(PixelRequest const& request) const {
  EnsureVipsStarted();
  std::uint32_t width = request.scaled_width ? request.scaled_width : width_;
  std::uint32_t height = request.scaled_height ? request.scaled_height : height_;
  CheckFrameSize(width, height);

  VipsImageRef image;
  if (kind_ == Kind::Bmp) {
    image = LoadBmp(bytes_, width_, height_);
  } else {
    MemorySource source(bytes_);
    if (loader_ == kJpegLoader) {
      int shrink = JpegShrinkFor(width_, height_, width, height);
      image = Apply([&](VipsImage** out) {
        return vips_jpegload_source(source.get(), out, "shrink", shrink, "access", VIPS_ACCESS_SEQUENTIAL,
                                    "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      });
    } else {
      vips_error_clear();
      image = VipsImageRef(vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                                      "fail_on", VIPS_FAIL_ON_ERROR, nullptr));
      if (!image) ThrowVipsError();
    }
  }

  bool alpha = vips_image_hasalpha(image.get());
  if (alpha) image = ToSrgb8(std::move(image), request.convert_to_srgb);
  image = ResizeTo(std::move(image), width, height, request.interpolation);
  if (!alpha) image = ToSrgb8(std::move(image), request.convert_to_srgb);

  int orientation = request.respect_orientation ? vips_image_get_orientation(image.get()) : 1;
  if (orientation != 1) {
    // Turning needs random access, which the sequential load above cannot
    // give; the image is target-sized by now, so it is cheap to hold.
    image = Apply([&](VipsImage** out) {
      *out = vips_image_copy_memory(image.get());
      return *out ? 0 : -1;
    });
    image = Apply([&](VipsImage** out) { return vips_autorot(image.get(), out, nullptr); });
  }
  image = ToFourBands(std::move(image), request.alpha_mode);

  std::size_t size = 0;
  vips_error_clear();
  auto* pixels = static_cast<std::uint8_t*>(vips_image_write_to_memory(image.get(), &size));
  if (!pixels) ThrowVipsError();
  ByteArray array(pixels, size, g_free);
  if (size != std::size_t{width} * height * 4) {
    ThrowStatus(imaging_status::bad_image, "The decoded image has an unexpected size.");
  }
  // libvips orders bands red, green, blue, alpha; the array is blue first.
  for (std::size_t i = 0; i < size; i += 4) std::swap(pixels[i], pixels[i + 2]);
  return array;
}

}  // namespace platform::imaging
