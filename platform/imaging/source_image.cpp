#include "platform/imaging/source_image.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <string>

#include "platform/imaging/decoder_footprint.h"
#include "platform/imaging/large_memory.h"
#include "platform/imaging/vips_runtime.h"

namespace platform::imaging {
namespace {

constexpr char kJpegLoader[] = "VipsForeignLoadJpegSource";
constexpr char kPngLoader[] = "VipsForeignLoadPngSource";
// DCT scaling factors libjpeg decodes at, largest first.
constexpr std::array<int, 3> kJpegShrinkFactors = {8, 4, 2};
// How much of the reduction shrink-on-load leaves to the Lanczos-3 resize.
// The DCT's own scaling is fast but softer: taking a whole 2x reduction
// in it costs 0.4 dB against a Lanczos-3 reduction of the full decode, while
// leaving 1.25x or more to the resize keeps every reduction bench/sharpness
// tries (2x, 2.5x, 5x, 8x) within 0.2 dB of vipsthumbnail, which keeps a
// factor of 2. Keeping 2 as well would decode the common 2.5x job (a 12 MP
// photo to 1600 pixels) at full size for no measurable gain.
constexpr double kShrinkOnLoadMargin = 1.25;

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

std::string Mebibytes(std::uint64_t bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

[[noreturn]] void RefuseOverLimit(std::uint64_t width, std::uint64_t height,
                                  std::string const& need) {
  ThrowStatus(imaging_status::bad_image, "The image is " + std::to_string(width) + " by " +
                                             std::to_string(height) + " pixels; " + need +
                                             ", more than the " + Mebibytes(kDecodeMemoryLimit) +
                                             " a picture may take.");
}

std::uint32_t Be32(std::uint8_t const* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

// A PNG's critical chunks (those whose name starts with a capital) must
// pass their checksum. libpng only checks the checksum of the pixel data
// when it reaches the chunk's end, which libvips' reader threads may or may
// not get to before the image counts as finished, so a damaged file would be
// refused or not by timing. The whole file is checked here, once, first:
// CRC-32 runs at gigabytes a second, far faster than the decode.
void CheckPngChecksums(EncodedBytes const& bytes) {
  constexpr std::size_t kSignature = 8;
  constexpr std::size_t kChunkFrame = 12;  // length, name, checksum
  std::size_t at = kSignature;
  while (at + kChunkFrame <= bytes.size) {
    std::uint8_t const* chunk = bytes.data + at;
    std::uint32_t length = Be32(chunk);
    // A chunk that runs past the end is truncation, which the decoder
    // reports in its own words.
    if (length > bytes.size - at - kChunkFrame) return;
    std::string name(reinterpret_cast<char const*>(chunk + 4), 4);
    bool critical = (chunk[4] & 0x20) == 0;
    uLong crc = crc32(0L, chunk + 4, static_cast<uInt>(length + 4));
    if (critical && crc != Be32(chunk + 8 + length)) {
      ThrowStatus(imaging_status::bad_image,
                  "The PNG image is damaged: its " + name + " chunk fails its checksum (CRC).");
    }
    if (name == "IEND") return;
    at += kChunkFrame + length;
  }
}

// Hands the rows of an uncompressed bitmap to libvips as it asks for them.
// The state keeps the file's bytes alive for as long as the image lives.
struct BmpRows {
  EncodedBytes bytes;
  BmpImage bitmap;
};

int GenerateBmpRows(VipsRegion* out, void*, void* state, void*, gboolean*) {
  auto const* rows = static_cast<BmpRows const*>(state);
  VipsRect const& area = out->valid;
  for (int y = area.top; y < area.top + area.height; ++y) {
    rows->bitmap.ReadRow(static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(area.left),
                         static_cast<std::uint32_t>(area.width), VIPS_REGION_ADDR(out, area.left, y));
  }
  return 0;
}

VipsImageRef LoadBmp(EncodedBytes const& bytes, BmpImage const& bitmap) {
  auto const width = static_cast<int>(bitmap.Width());
  auto const height = static_cast<int>(bitmap.Height());
  VipsImageRef image;
  bool opaque = true;
  if (bitmap.Compressed()) {
    std::size_t size = std::size_t{bitmap.Width()} * bitmap.Height() * 4;
    auto* pixels = static_cast<std::uint8_t*>(g_try_malloc0(size));
    if (!pixels) throw std::bad_alloc();
    try {
      opaque = bitmap.DecodeRle(pixels);
    } catch (...) {
      g_free(pixels);
      throw;
    }
    VipsImage* decoded = vips_image_new_from_memory(pixels, size, width, height, 4, VIPS_FORMAT_UCHAR);
    if (!decoded) {
      g_free(pixels);
      ThrowVipsError();
    }
    g_signal_connect(decoded, "postclose", G_CALLBACK(+[](VipsImage*, gpointer data) { g_free(data); }), pixels);
    image = VipsImageRef(decoded);
  } else {
    image = VipsImageRef(vips_image_new());
    vips_image_init_fields(image.get(), width, height, bitmap.Bands(), VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    vips_error_clear();
    if (vips_image_pipelinev(image.get(), VIPS_DEMAND_STYLE_THINSTRIP, nullptr) != 0) ThrowVipsError();
    auto* rows = new BmpRows{bytes, bitmap};
    g_signal_connect(image.get(), "close",
                     G_CALLBACK(+[](VipsImage*, gpointer data) { delete static_cast<BmpRows*>(data); }), rows);
    if (vips_image_generate(image.get(), nullptr, GenerateBmpRows, nullptr, rows, nullptr) != 0) ThrowVipsError();
  }
  if (auto profile = bitmap.Profile()) {
    vips_image_set_blob_copy(image.get(), VIPS_META_ICC_NAME, bytes.data + profile->offset, profile->size);
  }
  // A compressed bitmap that painted every pixel has nothing transparent.
  if (bitmap.Compressed() && opaque) {
    image = Apply([&](VipsImage** out) { return vips_extract_band(image.get(), out, 0, "n", 3, nullptr); });
  }
  return image;
}

// The largest DCT shrink that still leaves the resize at least
// kShrinkOnLoadMargin of the reduction. Sides are divided rounding down:
// libjpeg rounds up, but a side that would only reach the target by rounding
// up is a side libvips cannot shrink to.
int JpegShrinkFor(std::uint32_t width, std::uint32_t height, std::uint32_t target_width,
                  std::uint32_t target_height) {
  for (int factor : kJpegShrinkFactors) {
    auto f = static_cast<std::uint32_t>(factor);
    if (width / f >= target_width * kShrinkOnLoadMargin && height / f >= target_height * kShrinkOnLoadMargin) {
      return factor;
    }
  }
  return 1;
}

// Rows handed from the loader to memory at a time: a few of libjpeg's
// 16-row bands, small next to any image worth timing.
constexpr int kDecodeStripRows = 64;

// The box shrink that brings a loaded image within kDecodeMemoryLimit while
// leaving at least the requested size for the resize; 1 when it fits as it
// is. Refuses an image that cannot fit without going below that size.
int BoxShrinkFor(VipsImage* loaded, std::uint32_t target_width, std::uint32_t target_height) {
  std::uint64_t pixel = VIPS_IMAGE_SIZEOF_PEL(loaded);
  auto width = static_cast<std::uint64_t>(loaded->Xsize),
       height = static_cast<std::uint64_t>(loaded->Ysize);
  if (width * height * pixel <= kDecodeMemoryLimit) return 1;
  for (std::uint64_t factor = 2;; ++factor) {
    std::uint64_t w = width / factor, h = height / factor;
    if (w < target_width || h < target_height) {
      std::uint64_t least = width / (factor - 1) * (height / (factor - 1)) * pixel;
      RefuseOverLimit(width, height,
                      "a " + std::to_string(target_width) + " by " + std::to_string(target_height) +
                          " picture of it needs " + Mebibytes(least));
    }
    if (w * h * pixel <= kDecodeMemoryLimit) return static_cast<int>(factor);
  }
}

// Decodes every row of a fresh load into memory on the calling thread, and
// raises the loader's failure if there is one. When several of libvips'
// workers ask a loader for rows, a failure in one of them is sometimes lost
// on its way back through libvips' row caches, and a damaged file (a PNG row
// with a bad filter byte, say) comes out "decoded" in one run and refused in
// the next. Pulled by this one thread the loader meets every row in order
// and every failure is this call's, so whether a file is refused never
// depends on timing. The steps after this read memory and are free to run
// on all of libvips' workers. The cost is holding the decoded image, at its
// shrunk-on-load size, for the length of the job; box, when above 1, shrinks
// it on the way by that factor (across each row first, so only narrowed rows
// wait to be summed down), which keeps that image within the limit.
VipsImageRef DecodeOnThisThread(VipsImageRef loaded, int box) {
  if (box > 1) {
    loaded = Apply([&](VipsImage** out) { return vips_shrinkh(loaded.get(), out, box, nullptr); });
    loaded = Apply([&](VipsImage** out) { return vips_shrinkv(loaded.get(), out, box, nullptr); });
  }
  int const strip_rows = std::max(1, kDecodeStripRows / box);
  std::size_t size = VIPS_IMAGE_SIZEOF_IMAGE(loaded.get());
  void* pixels = AllocateLarge(size);
  if (!pixels) throw std::bad_alloc();
  vips_error_clear();
  VipsImageRef memory(vips_image_new_from_memory(pixels, size, loaded->Xsize, loaded->Ysize, loaded->Bands,
                                                 loaded->BandFmt));
  if (!memory) {
    FreeLarge(pixels);
    ThrowVipsError();
  }
  g_signal_connect(memory.get(), "postclose", G_CALLBACK(+[](VipsImage*, gpointer data) { FreeLarge(data); }),
                   pixels);
  // Takes the loader's header fields and metadata (profile, orientation).
  if (vips_image_pipelinev(memory.get(), VIPS_DEMAND_STYLE_ANY, loaded.get(), nullptr) != 0 ||
      vips_image_write_prepare(memory.get()) != 0) {
    ThrowVipsError();
  }
  struct Regions {
    VipsRegion* from;
    VipsRegion* into;
    ~Regions() {
      if (from) g_object_unref(from);
      if (into) g_object_unref(into);
    }
  } regions{vips_region_new(loaded.get()), vips_region_new(memory.get())};
  if (!regions.from || !regions.into) ThrowVipsError();
  for (int top = 0; top < loaded->Ysize; top += strip_rows) {
    VipsRect strip{0, top, loaded->Xsize, std::min(strip_rows, loaded->Ysize - top)};
    // The strip is decoded straight into the memory image's own rows.
    if (vips_region_image(regions.into, &strip) != 0 ||
        vips_region_prepare_to(regions.from, regions.into, &strip, 0, top) != 0) {
      ThrowVipsError();
    }
  }
  return memory;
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
    case BitmapInterpolationMode::Linear:
      return VIPS_KERNEL_LINEAR;
    case BitmapInterpolationMode::Cubic:
      return VIPS_KERNEL_CUBIC;
    case BitmapInterpolationMode::Fant:
      break;
  }
  // The high-quality mode: Lanczos-3, stretched by libvips over the
  // reduction factor. A triangle filter costs half as much but loses about
  // 5 dB on fine detail (bench/sharpness).
  return VIPS_KERNEL_LANCZOS3;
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
  std::span<std::uint8_t const> content(bytes.data, bytes.size);
  if (BmpImage::Sniff(content)) {
    BmpImage bitmap = BmpImage::Read(content, kMaxFramePixels);
    if (auto embedded = bitmap.Embedded()) {
      EncodedBytes inner{bytes.owner, bytes.data + embedded->offset, embedded->size};
      return OpenWithVips(std::move(inner));
    }
    std::unique_ptr<SourceImage> image(new SourceImage(std::move(bytes), Kind::Bmp));
    image->width_ = bitmap.Width();
    image->height_ = bitmap.Height();
    image->bitmap_ = bitmap;
    return image;
  }
  return OpenWithVips(std::move(bytes));
}

std::unique_ptr<SourceImage> SourceImage::OpenWithVips(EncodedBytes bytes) {
  MemorySource source(bytes);
  vips_error_clear();
  char const* loader = vips_foreign_find_load_source(source.get());
  if (!loader) ThrowVipsError(imaging_status::unknown_format);
  if (std::string_view(loader) == kPngLoader) CheckPngChecksums(bytes);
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
    if (bitmap_->Compressed() && std::uint64_t{width_} * height_ * 4 > kDecodeMemoryLimit) {
      RefuseOverLimit(width_, height_,
                      "its compressed rows are decoded whole, into " +
                          Mebibytes(std::uint64_t{width_} * height_ * 4));
    }
    image = LoadBmp(bytes_, *bitmap_);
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
    FrameShape frame{width_, height_, VIPS_IMAGE_SIZEOF_PEL(image.get())};
    std::uint64_t holding = DecoderHolding(loader_, {bytes_.data, bytes_.size}, frame);
    if (holding > kDecodeMemoryLimit) {
      RefuseOverLimit(width_, height_,
                      "its decoder would hold " + Mebibytes(holding) + " of it at once");
    }
    image = DecodeOnThisThread(std::move(image), BoxShrinkFor(image.get(), width, height));
  }

  bool alpha = vips_image_hasalpha(image.get());
  if (alpha) image = ToSrgb8(std::move(image), request.convert_to_srgb);
  image = ResizeTo(std::move(image), width, height, request.interpolation);
  if (!alpha) image = ToSrgb8(std::move(image), request.convert_to_srgb);

  int orientation = request.respect_orientation ? vips_image_get_orientation(image.get()) : 1;
  if (orientation != 1) {
    // Turning needs random access to what comes before it: the decoded
    // image is in memory, and an uncompressed bitmap's rows are read from
    // its bytes in any order.
    image = Apply([&](VipsImage** out) { return vips_autorot(image.get(), out, nullptr); });
  }
  image = ToFourBands(std::move(image), request.alpha_mode);

  // Turned upright, the sides may have swapped.
  std::size_t size = std::size_t{width} * height * 4;
  if (VIPS_IMAGE_SIZEOF_IMAGE(image.get()) != size || image->Bands != 4 || image->BandFmt != VIPS_FORMAT_UCHAR) {
    ThrowStatus(imaging_status::bad_image, "The decoded image has an unexpected size.");
  }
  auto* pixels = static_cast<std::uint8_t*>(AllocateLarge(size));
  if (!pixels) throw std::bad_alloc();
  ByteArray array(pixels, size, FreeLarge);
  {
    // libvips' workers write the result straight into the array.
    vips_error_clear();
    VipsImageRef target(vips_image_new_from_memory(pixels, size, image->Xsize, image->Ysize, 4, VIPS_FORMAT_UCHAR));
    if (!target || vips_image_write(image.get(), target.get()) != 0) ThrowVipsError();
  }
  // libvips orders bands red, green, blue, alpha; the array is blue first.
  for (std::size_t i = 0; i < size; i += 4) std::swap(pixels[i], pixels[i + 2]);
  return array;
}

}  // namespace platform::imaging
