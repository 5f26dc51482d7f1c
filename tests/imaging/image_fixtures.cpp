#include "tests/imaging/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>

namespace tavrone::testing_images {
namespace {

template <class Operation>
Image Make(Operation operation) {
  VipsImage* out = nullptr;
  if (operation(&out) != 0) {
    ADD_FAILURE() << "libvips: " << vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error("test image could not be made");
  }
  return Image(out);
}

Bytes TakeBuffer(void* data, size_t length) {
  Bytes bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
  g_free(data);
  return bytes;
}

template <class Saver>
Bytes Save(Saver save) {
  void* data = nullptr;
  size_t length = 0;
  if (save(&data, &length) != 0) {
    ADD_FAILURE() << "libvips: " << vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error("test image could not be saved");
  }
  return TakeBuffer(data, length);
}

Image Solid(int width, int height, Rgb colour) {
  Image black = Make([&](VipsImage** out) { return vips_black(out, width, height, "bands", 3, nullptr); });
  double a[] = {1, 1, 1};
  double b[] = {colour.r, colour.g, colour.b};
  return Make([&](VipsImage** out) { return vips_linear(black.get(), out, a, b, 3, "uchar", TRUE, nullptr); });
}

void PutLe16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void PutLe32(Bytes& out, std::uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

}  // namespace

void StartVips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("imaging-test") != 0) throw std::runtime_error("libvips did not start");
  });
}

Image Canvas(int width, int height, Rgb fill, Rgb marker, double alpha) {
  StartVips();
  Image base = Solid(width, height, fill);
  Image block = Solid(std::max(1, width / 10), std::max(1, height / 10), marker);
  Image marked = Make([&](VipsImage** out) { return vips_insert(base.get(), block.get(), out, 0, 0, nullptr); });
  if (alpha < 0) return marked;
  return Make([&](VipsImage** out) { return vips_bandjoin_const1(marked.get(), out, alpha, nullptr); });
}

Image HalfTransparent(int width, int height, Rgb fill) {
  Image colour = Canvas(width, height, fill, fill);
  Image xy = Make([&](VipsImage** out) { return vips_xyz(out, width, height, nullptr); });
  Image x = Make([&](VipsImage** out) { return vips_extract_band(xy.get(), out, 0, nullptr); });
  Image alpha = Make([&](VipsImage** out) {
    return vips_relational_const1(x.get(), out, VIPS_OPERATION_RELATIONAL_MOREEQ, width / 2.0, nullptr);
  });
  return Make([&](VipsImage** out) { return vips_bandjoin2(colour.get(), alpha.get(), out, nullptr); });
}

Image CameraLike(int width, int height) {
  StartVips();
  Image xy = Make([&](VipsImage** out) { return vips_xyz(out, width, height, nullptr); });
  Image x = Make([&](VipsImage** out) { return vips_extract_band(xy.get(), out, 0, nullptr); });
  Image y = Make([&](VipsImage** out) { return vips_extract_band(xy.get(), out, 1, nullptr); });
  Image r = Make([&](VipsImage** out) { return vips_linear1(x.get(), out, 200.0 / width, 30, nullptr); });
  Image g = Make([&](VipsImage** out) { return vips_linear1(y.get(), out, 180.0 / height, 40, nullptr); });
  Image b = Make([&](VipsImage** out) { return vips_add(r.get(), g.get(), out, nullptr); });
  Image half = Make([&](VipsImage** out) { return vips_linear1(b.get(), out, 0.5, 0, nullptr); });
  VipsImage* bands[] = {r.get(), g.get(), half.get()};
  Image rgb = Make([&](VipsImage** out) { return vips_bandjoin(bands, out, 3, nullptr); });
  Image noise = Make([&](VipsImage** out) { return vips_gaussnoise(out, width, height, "sigma", 12.0, nullptr); });
  Image noisy = Make([&](VipsImage** out) { return vips_add(rgb.get(), noise.get(), out, nullptr); });
  Image grainy = Make([&](VipsImage** out) { return vips_linear1(noisy.get(), out, 1, -128, nullptr); });
  Image cast = Make([&](VipsImage** out) { return vips_cast_uchar(grainy.get(), out, nullptr); });
  return Make([&](VipsImage** out) {
    return vips_copy(cast.get(), out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  });
}

Bytes Jpeg(Image const& image, int quality) {
  return Save([&](void** data, size_t* length) {
    return vips_jpegsave_buffer(image.get(), data, length, "Q", quality, nullptr);
  });
}

Bytes Png(Image const& image, bool palette) {
  return Save([&](void** data, size_t* length) {
    return vips_pngsave_buffer(image.get(), data, length, "palette", palette ? TRUE : FALSE, nullptr);
  });
}

Bytes Gif(Image const& image) {
  return Save([&](void** data, size_t* length) { return vips_gifsave_buffer(image.get(), data, length, nullptr); });
}

Bytes BmpWithAlpha(int width, int height, Rgb fill, std::uint8_t alpha) {
  constexpr std::uint32_t kHeaders = 14 + 108;
  std::uint32_t pixels = static_cast<std::uint32_t>(width * height * 4);
  Bytes out;
  out.push_back('B');
  out.push_back('M');
  PutLe32(out, kHeaders + pixels);
  PutLe32(out, 0);
  PutLe32(out, kHeaders);
  PutLe32(out, 108);  // BITMAPV4HEADER
  PutLe32(out, static_cast<std::uint32_t>(width));
  PutLe32(out, static_cast<std::uint32_t>(height));  // bottom-up
  PutLe16(out, 1);
  PutLe16(out, 32);
  PutLe32(out, 3);  // BI_BITFIELDS
  PutLe32(out, pixels);
  PutLe32(out, 2835);
  PutLe32(out, 2835);
  PutLe32(out, 0);
  PutLe32(out, 0);
  PutLe32(out, 0x00FF0000);
  PutLe32(out, 0x0000FF00);
  PutLe32(out, 0x000000FF);
  PutLe32(out, 0xFF000000);
  PutLe32(out, 0x73524742);  // "sRGB"
  out.resize(kHeaders, 0);     // endpoints and gamma, unused
  for (int i = 0; i < width * height; ++i) {
    out.push_back(static_cast<std::uint8_t>(fill.b));
    out.push_back(static_cast<std::uint8_t>(fill.g));
    out.push_back(static_cast<std::uint8_t>(fill.r));
    out.push_back(alpha);
  }
  return out;
}

Image WithOrientation(Image image, int orientation) {
  Image copy = Make([&](VipsImage** out) { return vips_copy(image.get(), out, nullptr); });
  vips_image_set_int(copy.get(), VIPS_META_ORIENTATION, orientation);
  return copy;
}

Image InProfile(Image const& image, char const* profile) {
  return Make([&](VipsImage** out) {
    return vips_icc_transform(image.get(), out, profile, "input_profile", "srgb", nullptr);
  });
}

Image Cmyk(Image const& image) { return InProfile(image, "cmyk"); }

Image Sixteen(Image const& image) {
  return Make([&](VipsImage** out) { return vips_colourspace(image.get(), out, VIPS_INTERPRETATION_RGB16, nullptr); });
}

std::vector<double> Decoded::Pixel(int x, int y) const {
  double* values = nullptr;
  int n = 0;
  if (vips_getpoint(image.get(), &values, &n, x, y, nullptr) != 0) {
    ADD_FAILURE() << "libvips: " << vips_error_buffer();
    vips_error_clear();
    return {};
  }
  std::vector<double> pixel(values, values + n);
  g_free(values);
  return pixel;
}

bool Decoded::HasField(char const* name) const { return vips_image_get_typeof(image.get(), name) != 0; }

Decoded Decode(Bytes bytes) {
  StartVips();
  Decoded decoded;
  decoded.bytes = std::move(bytes);
  char const* loader = vips_foreign_find_load_buffer(decoded.bytes.data(), decoded.bytes.size());
  if (!loader) {
    ADD_FAILURE() << "the output is no image: " << vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error("undecodable output");
  }
  decoded.loader = vips_nickname_find(g_type_from_name(loader));
  Image lazy(vips_image_new_from_buffer(decoded.bytes.data(), decoded.bytes.size(), "", nullptr));
  decoded.image = Make([&](VipsImage** out) {
    *out = lazy.get() ? vips_image_copy_memory(lazy.get()) : nullptr;
    return *out ? 0 : -1;
  });
  return decoded;
}

Bytes FromBase64(std::string const& text) {
  gsize length = 0;
  guchar* data = g_base64_decode(text.c_str(), &length);
  return TakeBuffer(data, length);
}

void WriteFile(std::filesystem::path const& path, Bytes const& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

}  // namespace tavrone::testing_images
