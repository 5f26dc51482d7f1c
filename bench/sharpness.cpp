// sharpness [RUNS]
//
// How much of the picture survives a pick's reduction: the PSNR of our
// output against a reference made the slow, careful way (the full-size
// decode, reduced with Lanczos-3 in one step), next to the PSNR of what
// vipsthumbnail gives for the same job. Also prints our median in-process
// transcoding time (after one untimed pick that starts the codecs), so a
// sharper setting that costs the speed shows it.
//
// Inputs, made fresh with libvips:
//   - a 4000x3000 camera-like JPEG (q92): a fractal surface, whose spectrum
//     falls off like a real scene's, under sensor-like noise; picked with
//     the default limit (1600x1200 JPEG q85 out, a 2.5x reduction), and
//     with 2000, 800 and 500 (2x, 5x, 8x: where shrink-on-load alone could
//     do all of it or all but 1.25x of it);
//   - a 3000x2000 detailed photo-like PNG: fractal surfaces in each band
//     with hard edges over them; picked with the default limit, 1600x1067
//     PNG out.
// The references and the comparison are in 8-bit sRGB.
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "modules/image_picker/encode_picked_image.h"
#include "platform/core/apartment.h"
#include "platform/core/platform_error.h"
#include "platform/storage/storage_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Die(char const* what) {
  std::fprintf(stderr, "%s: %s\n", what, vips_error_buffer());
  std::exit(1);
}

struct Image {
  VipsImage* image = nullptr;
  Image() = default;
  explicit Image(VipsImage* i) : image(i) {}
  Image(Image&& o) noexcept : image(std::exchange(o.image, nullptr)) {}
  Image& operator=(Image&& o) noexcept {
    std::swap(image, o.image);
    return *this;
  }
  ~Image() {
    if (image) g_object_unref(image);
  }
  VipsImage* get() const { return image; }
};

template <class F>
Image Make(char const* what, F operation) {
  VipsImage* out = nullptr;
  if (operation(&out) != 0) Die(what);
  return Image(out);
}

// A fractal surface scaled to 0..255 around the given mean.
Image Surface(int width, int height, double mean, double spread) {
  Image surface = Make("fractsurf", [&](VipsImage** out) { return vips_fractsurf(out, width, height, 2.4, nullptr); });
  double low = 0, high = 0;
  if (vips_min(surface.get(), &low, nullptr) || vips_max(surface.get(), &high, nullptr)) Die("range");
  double scale = spread / (high - low);
  return Make("linear", [&](VipsImage** out) {
    return vips_linear1(surface.get(), out, scale, mean - spread / 2 - low * scale, nullptr);
  });
}

Image Join3(Image a, Image b, Image c) {
  VipsImage* bands[] = {a.get(), b.get(), c.get()};
  return Make("bandjoin", [&](VipsImage** out) { return vips_bandjoin(bands, out, 3, nullptr); });
}

Image ToUchar(Image image) {
  Image srgb = Make("copy", [&](VipsImage** out) {
    return vips_copy(image.get(), out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  });
  return Make("cast", [&](VipsImage** out) { return vips_cast_uchar(srgb.get(), out, nullptr); });
}

Image CameraLike() {
  constexpr int kWidth = 4000, kHeight = 3000;
  Image scene = Join3(Surface(kWidth, kHeight, 140, 160), Surface(kWidth, kHeight, 120, 150),
                      Surface(kWidth, kHeight, 100, 140));
  Image noise = Make("gaussnoise", [&](VipsImage** out) {
    return vips_gaussnoise(out, kWidth, kHeight, "sigma", 6.0, "mean", 0.0, nullptr);
  });
  Image noisy = Make("add", [&](VipsImage** out) { return vips_add(scene.get(), noise.get(), out, nullptr); });
  return ToUchar(std::move(noisy));
}

Image DetailedPhoto() {
  constexpr int kWidth = 3000, kHeight = 2000;
  Image scene = Join3(Surface(kWidth, kHeight, 128, 220), Surface(kWidth, kHeight, 128, 220),
                      Surface(kWidth, kHeight, 128, 220));
  // Hard edges: a grid of thin dark lines every 37 pixels, as in
  // architecture or text.
  Image xy = Make("xyz", [&](VipsImage** out) { return vips_xyz(out, kWidth, kHeight, nullptr); });
  Image x = Make("extract", [&](VipsImage** out) { return vips_extract_band(xy.get(), out, 0, nullptr); });
  Image y = Make("extract", [&](VipsImage** out) { return vips_extract_band(xy.get(), out, 1, nullptr); });
  Image xm = Make("rem", [&](VipsImage** out) { return vips_remainder_const1(x.get(), out, 37, nullptr); });
  Image ym = Make("rem", [&](VipsImage** out) { return vips_remainder_const1(y.get(), out, 37, nullptr); });
  Image xl = Make("less", [&](VipsImage** out) { return vips_less_const1(xm.get(), out, 2, nullptr); });
  Image yl = Make("less", [&](VipsImage** out) { return vips_less_const1(ym.get(), out, 2, nullptr); });
  Image lines = Make("or", [&](VipsImage** out) { return vips_orimage(xl.get(), yl.get(), out, nullptr); });
  Image dark = Make("linear", [&](VipsImage** out) { return vips_linear1(scene.get(), out, 0.15, 0, nullptr); });
  Image drawn = Make("ifthenelse", [&](VipsImage** out) {
    return vips_ifthenelse(lines.get(), dark.get(), scene.get(), out, nullptr);
  });
  return ToUchar(std::move(drawn));
}

Bytes Save(Image const& image, char const* suffix) {
  void* data = nullptr;
  size_t length = 0;
  if (vips_image_write_to_buffer(image.get(), suffix, &data, &length, nullptr)) Die("save");
  Bytes bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
  g_free(data);
  return bytes;
}

Image Load(Bytes const& bytes) {
  Image loaded = Make("load", [&](VipsImage** out) {
    *out = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    return *out ? 0 : -1;
  });
  // Into memory, so the bytes may go.
  return Make("copy_memory", [&](VipsImage** out) {
    *out = vips_image_copy_memory(loaded.get());
    return *out ? 0 : -1;
  });
}

Image Rgb(Image image) {
  if (image.get()->Bands > 3) {
    image = Make("extract", [&](VipsImage** out) { return vips_extract_band(image.get(), out, 0, "n", 3, nullptr); });
  }
  return image;
}

// The reference: the whole image decoded, then one Lanczos-3 reduction to
// exactly the target size.
Image Reference(Bytes const& source, int width, int height) {
  Image full = Rgb(Load(source));
  double hscale = static_cast<double>(width) / full.get()->Xsize;
  double vscale = static_cast<double>(height) / full.get()->Ysize;
  return Make("resize", [&](VipsImage** out) {
    return vips_resize(full.get(), out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
  });
}

double Psnr(Image const& reference, Image const& candidate) {
  if (reference.get()->Xsize != candidate.get()->Xsize || reference.get()->Ysize != candidate.get()->Ysize) {
    std::fprintf(stderr, "size mismatch: %dx%d against %dx%d\n", candidate.get()->Xsize, candidate.get()->Ysize,
                 reference.get()->Xsize, reference.get()->Ysize);
    std::exit(1);
  }
  Image a = Make("cast", [&](VipsImage** out) { return vips_cast(reference.get(), out, VIPS_FORMAT_DOUBLE, nullptr); });
  Image b = Make("cast", [&](VipsImage** out) { return vips_cast(candidate.get(), out, VIPS_FORMAT_DOUBLE, nullptr); });
  Image diff = Make("subtract", [&](VipsImage** out) { return vips_subtract(a.get(), b.get(), out, nullptr); });
  Image square = Make("multiply", [&](VipsImage** out) { return vips_multiply(diff.get(), diff.get(), out, nullptr); });
  double mse = 0;
  if (vips_avg(square.get(), &mse, nullptr)) Die("avg");
  return 10.0 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
}

std::string Base64Decode(std::string const& text) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    char const* at = std::char_traits<char>::find(kAlphabet, 64, c);
    if (!at) break;
    value = (value << 6) | static_cast<unsigned>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

// Our pick of the file with the default limit: the bytes the Base64 stands
// for, and the time the transcoding took.
Bytes Ours(std::filesystem::path const& path, int limit, double& milliseconds) {
  auto start = std::chrono::steady_clock::now();
  auto operation = tavrone::EncodePickedImage(platform::storage::StorageFile::FromNativePath(path.string()), limit);
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  operation.Completed([done](auto const&, platform::AsyncStatus) { done->set_value(); });
  finished.wait();
  milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  tavrone::JSValue record = operation.GetResults();
  std::string bytes = Base64Decode(*record.TryGetObject()->at("base64").TryGetString());
  return Bytes(bytes.begin(), bytes.end());
}

Bytes ReadFile(std::filesystem::path const& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Compare(char const* label, Bytes const& source, int limit, std::filesystem::path const& folder,
             char const* extension, int runs) {
  std::filesystem::path input = folder / (std::string("input.") + extension);
  std::ofstream(input, std::ios::binary).write(reinterpret_cast<char const*>(source.data()),
                                               static_cast<std::streamsize>(source.size()));
  std::vector<double> times;
  double warm_up = 0;
  Bytes ours = Ours(input, limit, warm_up);
  for (int i = 0; i < runs; ++i) {
    double ms = 0;
    ours = Ours(input, limit, ms);
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  Image ours_image = Rgb(Load(ours));

  std::filesystem::path thumbnail = folder / (std::string("vipsthumbnail.") + extension);
  std::string command = "vipsthumbnail '" + input.string() + "' -s " + std::to_string(limit) + " -o '" + thumbnail.string() +
                        (std::string(extension) == "jpg" ? "[Q=85,strip]'" : "[strip]'");
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  Image theirs = Rgb(Load(ReadFile(thumbnail)));

  Image reference = Reference(source, ours_image.get()->Xsize, ours_image.get()->Ysize);
  double psnr_ours = Psnr(reference, ours_image);
  double psnr_theirs = Psnr(reference, theirs);
  // Identical images have no noise to measure; 99 dB stands for that.
  psnr_ours = std::min(psnr_ours, 99.0);
  psnr_theirs = std::min(psnr_theirs, 99.0);
  std::printf("%-52s %5dx%-5d  ours %6.2f dB  vipsthumbnail %6.2f dB  ours - vipsthumbnail %+6.2f dB  "
              "ours %.1f ms (median of %d, in process)\n",
              label, ours_image.get()->Xsize, ours_image.get()->Ysize, psnr_ours, psnr_theirs, psnr_ours - psnr_theirs,
              times[times.size() / 2], runs);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (VIPS_INIT(argv[0])) Die("VIPS_INIT");
  platform::InitializeMultiThreaded();
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tavrone-sharpness-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);

  std::printf("PSNR against the full-size decode reduced with Lanczos-3 (higher is closer):\n");
  Bytes const photo = Save(CameraLike(), ".jpg[Q=92]");
  Compare("4000x3000 camera-like JPEG -> JPEG q85, limit 1600", photo, 1600, folder, "jpg", runs);
  Compare("4000x3000 camera-like JPEG -> JPEG q85, limit 2000", photo, 2000, folder, "jpg", runs);
  Compare("4000x3000 camera-like JPEG -> JPEG q85, limit 800", photo, 800, folder, "jpg", runs);
  Compare("4000x3000 camera-like JPEG -> JPEG q85, limit 500", photo, 500, folder, "jpg", runs);
  Compare("3000x2000 detailed photo-like PNG -> PNG, limit 1600", Save(DetailedPhoto(), ".png"), 1600, folder, "png",
          runs);
  std::filesystem::remove_all(folder);
  return 0;
}
