// EncodePickedImage end to end: real files, the real storage layer, the real
// imaging library; the images are made by the tests and the results decoded
// again to check what the script would show.
#include "modules/image_picker/encode_picked_image.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/platform_error.h"
#include "platform/imaging/bitmap_decoder.h"
#include "platform/storage/storage_file.h"
#include "tests/imaging/bmp_fixtures.h"
#include "tests/imaging/image_fixtures.h"

// x265, which only the HEIC fixture uses to make its file, keeps one block
// for good; the code under test never encodes HEVC.
extern "C" char const* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace tavrone {
namespace {

using namespace testing_images;

// As a limit, NaN leaves the picture at its full size, unlike zero and negative limits, which fall
// back to 1600.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kRed{220, 20, 20};
constexpr Rgb kTeal{20, 160, 150};

// Blocks the calling thread, with no timeout, until the operation has ended, then returns its
// result. A failed operation throws from GetResults, which the refusal tests rely on. The handler
// has to run even when the operation ended before it was attached, or the wait would never finish.
template <class T>
T Await(platform::IAsyncOperation<T> const& operation) {
  // The promise is shared with the handler, so it stays alive for as long as either side holds it,
  // whichever thread the handler runs on. A promise can't be copied, while a lambda holding a
  // shared pointer to one can.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  operation.Completed([done](auto const&, platform::AsyncStatus) { done->set_value(); });
  finished.wait();
  return operation.GetResults();
}

// The object a successful pick resolves with. width and height describe the picked picture as
// displayed, not the encoded one: a 4000 by 3000 photo limited to 800 still reports 4000 by 3000
// while base64 holds an 800 by 600 picture.
struct Record {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string fileName;
  std::string base64;
  std::string type;
};

Record ReadRecord(JSValue const& value) {
  JSValue::Object const* object = value.TryGetObject();
  if (!object) throw std::runtime_error("the record is no object");
  // Looking fields up by name would pass over an extra one, so the count pins the record to
  // exactly these five. The check is non-fatal and reading goes on after it.
  EXPECT_EQ(object->size(), 5u);
  Record record;
  record.width = *object->at("width").TryGetInt64();
  record.height = *object->at("height").TryGetInt64();
  record.fileName = *object->at("fileName").TryGetString();
  record.base64 = *object->at("base64").TryGetString();
  record.type = *object->at("type").TryGetString();
  return record;
}

// Compares the first three channels one by one and ignores alpha. A pixel with fewer than three
// channels is never near, so grey output fails instead of matching by chance. With kRed and a
// tolerance of 24, red may lie between 196 and 244.
bool Near(std::vector<double> const& pixel, Rgb colour, double tolerance) {
  return pixel.size() >= 3 && std::abs(pixel[0] - colour.r) <= tolerance &&
         std::abs(pixel[1] - colour.g) <= tolerance && std::abs(pixel[2] - colour.b) <= tolerance;
}

std::string Describe(std::vector<double> const& pixel) {
  std::string text;
  for (double v : pixel) text += std::to_string(static_cast<int>(v)) + " ";
  return text;
}

class EncodePickedImageTest : public testing::Test {
 protected:
  // Derived fixtures inherit this, and the test framework runs it once for each suite, so
  // StartVips and the folder's creation are repeated within one process. The process id in the
  // name keeps concurrent runs of the tests out of each other's files.
  static void SetUpTestSuite() {
    StartVips();
    folder_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("tavrone-imaging-" + std::to_string(getpid())));
    std::filesystem::create_directories(*folder_);
  }
  static void TearDownTestSuite() {
    // The next suite makes the same folder again under the same name, so nothing from this one may
    // remain in it.
    std::filesystem::remove_all(*folder_);
    delete folder_;
    folder_ = nullptr;
  }

  // The record for a file of that name and content, picked with maxEdge.
  static Record Pick(std::string const& name, Bytes const& content, double maxEdge) {
    return ReadRecord(Await(Transcode(name, content, maxEdge)));
  }

  // Writes the file and starts the pick without waiting for it, so that callers can inspect a
  // failure or run several at once. A second call with the same name overwrites the file, so an
  // earlier pick of that name must have ended first.
  static platform::IAsyncOperation<JSValue> Transcode(std::string const& name, Bytes const& content,
                                                      double maxEdge) {
    std::filesystem::path path = *folder_ / name;
    WriteFile(path, content);
    return EncodePickedImage(platform::storage::StorageFile::FromNativePath(path.string()), maxEdge);
  }

  // A 4000 by 3000 photograph, made once.
  static Bytes const& Photo() {
    // Built on first use, after the suite has started libvips, and then shared by the limit cases,
    // so the cost of drawing and encoding twelve million pixels is paid once.
    static Bytes const photo = Jpeg(CameraLike(4000, 3000));
    return photo;
  }

  // The alpha channel is what lets the extension test tell the outputs apart by content: PNG
  // output has four bands and JPEG output three.
  static Bytes SmallPngWithAlpha() { return Png(Canvas(64, 48, kTeal, kRed, 200)); }

  static void ExpectCleanOutput(Decoded const& decoded) {
    EXPECT_FALSE(decoded.HasField(VIPS_META_ICC_NAME)) << "a profile was copied";
    EXPECT_FALSE(decoded.HasField(VIPS_META_EXIF_NAME)) << "EXIF was copied";
    // libvips keeps resolution in pixels per millimetre, hence the factor of 25.4 to get dots per
    // inch. The tolerance covers rounding in the file formats: PNG stores whole pixels per metre,
    // and 3780 of those come back as 96.012 dots per inch.
    EXPECT_NEAR(decoded.image->Xres * 25.4, 96.0, 0.1);
    EXPECT_NEAR(decoded.image->Yres * 25.4, 96.0, 0.1);
  }

  // Valid only between the suite's set-up and tear-down. The tests of a suite share the folder,
  // and files written by one stay there for the next.
  static inline std::filesystem::path* folder_ = nullptr;
};

// width and height are the size expected of the encoded output; the size reported in the record is
// the same for all of these cases.
struct LimitCase {
  char const* name;
  double maxEdge;
  int width;
  int height;
};

class PhotoLimitTest : public EncodePickedImageTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(PhotoLimitTest, ScalesThePhotoAndReportsItsOwnSize) {
  LimitCase const& c = GetParam();
  // The limit applies to the longer edge and the other follows in proportion: 1600 / 4000 is 0.4,
  // so 3000 becomes 1200; 800 / 4000 is 0.2, which gives 600.
  Record record = Pick("Holiday Photo.jpg", Photo(), c.maxEdge);
  EXPECT_EQ(record.width, 4000);
  EXPECT_EQ(record.height, 3000);
  EXPECT_EQ(record.fileName, "Holiday Photo.jpg");
  EXPECT_EQ(record.type, "image/jpeg");
  Decoded out = Decode(FromBase64(record.base64));
  EXPECT_EQ(out.loader, "jpegload_buffer");
  EXPECT_EQ(out.width(), c.width);
  EXPECT_EQ(out.height(), c.height);
  EXPECT_EQ(out.bands(), 3);
  ExpectCleanOutput(out);
}

// Zero and negative limits mean the default of 1600, so three of the cases expect the same size.
// NaN is neither positive nor negative and has to be handled without turning into a bogus scale;
// it leaves the photo as large as it was. The names become part of the test names, so they must be
// unique and contain no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Limits, PhotoLimitTest,
                         testing::Values(LimitCase{"Zero", 0, 1600, 1200}, LimitCase{"Default", 1600, 1600, 1200},
                                         LimitCase{"Negative", -1, 1600, 1200}, LimitCase{"Half", 800, 800, 600},
                                         LimitCase{"NaNKeepsAll", kNaN, 4000, 3000}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(EncodePickedImageTest, QuarterTurnedPhotoComesOutUpright) {
  // Stored 4000 by 3000 with its top-left corner marked; orientation 6 turns
  // it a quarter clockwise for display, which puts the mark top right.
  Image stored = WithOrientation(Canvas(4000, 3000, kGrey, kRed), 6);
  Bytes jpeg = Jpeg(stored);
  // Tells a broken fixture apart from a broken encoder: without the tag in the input, the later
  // checks would fail for a reason that has nothing to do with the code under test.
  ASSERT_EQ(vips_image_get_orientation(Decode(jpeg).image.get()), 6) << "the fixture lost its orientation";

  Record record = Pick("IMG_0001.JPG", jpeg, 0);
  // Both the reported size and the limit go by the upright picture. The stored 4000 by 3000 turns
  // into 3000 by 4000, and a longest edge of 1600 then gives 1200 by 1600.
  EXPECT_EQ(record.width, 3000);
  EXPECT_EQ(record.height, 4000);
  EXPECT_EQ(record.type, "image/jpeg");
  Decoded out = Decode(FromBase64(record.base64));
  ASSERT_EQ(out.width(), 1200);
  ASSERT_EQ(out.height(), 1600);
  // The pixels have been turned already, so a tag left in the output would make a viewer turn them
  // a second time.
  EXPECT_FALSE(out.HasField(VIPS_META_ORIENTATION)) << "orientation " << vips_image_get_orientation(out.image.get());
  ExpectCleanOutput(out);
  EXPECT_TRUE(Near(out.Pixel(1200 - 40, 40), kRed, 24)) << Describe(out.Pixel(1200 - 40, 40));
  // The other three corners must be plain. Together with the mark at the top right this rules out
  // a picture that was left unturned, turned the wrong way or turned upside down.
  for (auto [x, y] : {std::pair{40, 40}, {40, 1600 - 40}, {1200 - 40, 1600 - 40}}) {
    EXPECT_TRUE(Near(out.Pixel(x, y), kGrey, 24)) << x << "," << y << ": " << Describe(out.Pixel(x, y));
  }
}

TEST_F(EncodePickedImageTest, PngKeepsItsTransparency) {
  Record record = Pick("logo.png", Png(HalfTransparent(1000, 800, kTeal)), 0);
  EXPECT_EQ(record.width, 1000);
  EXPECT_EQ(record.height, 800);
  EXPECT_EQ(record.type, "image/png");
  Decoded out = Decode(FromBase64(record.base64));
  EXPECT_EQ(out.loader, "pngload_buffer");
  ASSERT_EQ(out.width(), 1000);
  ASSERT_EQ(out.height(), 800);
  ASSERT_EQ(out.bands(), 4);
  ExpectCleanOutput(out);
  // The left half is transparent and the right half opaque, with the border at x = 500. The
  // picture is within the default limit and PNG is lossless, so the colour can be compared with no
  // tolerance at all.
  EXPECT_EQ(out.Pixel(100, 400)[3], 0);
  EXPECT_EQ(out.Pixel(900, 400)[3], 255);
  EXPECT_TRUE(Near(out.Pixel(900, 400), kTeal, 0)) << Describe(out.Pixel(900, 400));
}

TEST_F(EncodePickedImageTest, ScaledPngKeepsTransparencyWithoutFringes) {
  // Scaling by 500 / 2000 puts the border from x = 1000 at x = 250, the column sampled below.
  // Averaging there has to weigh colour by alpha; otherwise the hidden colour of the transparent
  // side would bleed in and show as a fringe.
  Record record = Pick("logo.png", Png(HalfTransparent(2000, 1000, kTeal)), 500);
  Decoded out = Decode(FromBase64(record.base64));
  ASSERT_EQ(out.width(), 500);
  ASSERT_EQ(out.height(), 250);
  ASSERT_EQ(out.bands(), 4);
  EXPECT_EQ(out.Pixel(100, 100)[3], 0);
  EXPECT_EQ(out.Pixel(400, 100)[3], 255);
  // Along the edge, colour comes from the opaque side only.
  std::vector<double> edge = out.Pixel(250, 100);
  EXPECT_GT(edge[3], 0);
  EXPECT_TRUE(Near(edge, kTeal, 2)) << Describe(edge);
}

TEST_F(EncodePickedImageTest, BitmapWithAlphaBecomesJpeg) {
  Record record = Pick("Scan.bmp", BmpWithAlpha(300, 200, kTeal, 128), 0);
  EXPECT_EQ(record.width, 300);
  EXPECT_EQ(record.height, 200);
  EXPECT_EQ(record.type, "image/jpeg");
  Decoded out = Decode(FromBase64(record.base64));
  EXPECT_EQ(out.loader, "jpegload_buffer");
  EXPECT_EQ(out.width(), 300);
  EXPECT_EQ(out.height(), 200);
  EXPECT_EQ(out.bands(), 3);
  // Alpha is dropped and the colour kept, not blended with a background: at an alpha of 128,
  // blending with black would take teal's green from 160 to about 80, far outside the tolerance of
  // 6.
  EXPECT_TRUE(Near(out.Pixel(150, 100), kTeal, 6)) << Describe(out.Pixel(150, 100));
}

TEST_F(EncodePickedImageTest, GifComesBackByteForByteWhateverTheLimit) {
  // Two frames, each larger than the default limit.
  Image first = Canvas(1800, 1000, kTeal, kRed);
  Image second = Canvas(1800, 1000, kRed, kTeal);
  VipsImage* joined = nullptr;
  // Stacking the frames makes one image 1800 by 2000. The page height set below is what tells
  // libvips to save it as two frames of 1000 rows, and the record must report the height of one
  // frame, not of the stack.
  ASSERT_EQ(vips_join(first.get(), second.get(), &joined, VIPS_DIRECTION_VERTICAL, nullptr), 0);
  Image frames(joined);
  vips_image_set_int(frames.get(), VIPS_META_PAGE_HEIGHT, 1000);
  Bytes gif = Gif(frames);

  // These limits cover the default, fractions, sizes below and above the picture, and values that
  // are not finite. None may cause scaling or encoding, since a GIF's bytes are handed on as they
  // are.
  for (double maxEdge : {0.0, -1.0, 0.5, 100.0, 1600.0, 5000.0, kNaN, kInfinity}) {
    SCOPED_TRACE(maxEdge);
    Record record = Pick("Dance.Gif", gif, maxEdge);
    EXPECT_EQ(record.width, 1800);
    EXPECT_EQ(record.height, 1000);
    EXPECT_EQ(record.fileName, "Dance.Gif");
    EXPECT_EQ(record.type, "image/gif");
    EXPECT_TRUE(FromBase64(record.base64) == gif);
  }
}

struct ExtensionCase {
  char const* test;
  char const* fileName;
  char const* type;
};

class ExtensionTest : public EncodePickedImageTest, public testing::WithParamInterface<ExtensionCase> {};

// Every case stores the same PNG bytes and only the name differs, so any difference in the output
// comes from the extension alone.
TEST_P(ExtensionTest, LoweredExtensionChoosesTheOutput) {
  ExtensionCase const& c = GetParam();
  Bytes content = SmallPngWithAlpha();
  Record record = Pick(c.fileName, content, 0);
  EXPECT_EQ(record.fileName, c.fileName);
  EXPECT_EQ(record.type, c.type);
  EXPECT_EQ(record.width, 64);
  EXPECT_EQ(record.height, 48);
  Bytes output = FromBase64(record.base64);
  // Under a GIF name the bytes are passed through, even though they are a PNG here. There is no
  // newly encoded output to examine, but the size was still read from the content and checked
  // above.
  if (record.type == "image/gif") {
    EXPECT_TRUE(output == content);
    return;
  }
  Decoded out = Decode(output);
  EXPECT_EQ(out.loader, record.type == "image/png" ? "pngload_buffer" : "jpegload_buffer");
  EXPECT_EQ(out.bands(), record.type == "image/png" ? 4 : 3);
  EXPECT_EQ(out.width(), 64);
}

// Only the last extension counts, whole and regardless of case: "g.png.jpg" is a JPEG and "h.gifs"
// is not taken for a GIF. WebP goes out as PNG, which can hold its transparency; unknown and
// absent extensions end up as JPEG.
INSTANTIATE_TEST_SUITE_P(
    Names, ExtensionTest,
    testing::Values(ExtensionCase{"PngUpper", "A.PNG", "image/png"}, ExtensionCase{"PngMixed", "a.pNg", "image/png"},
                    ExtensionCase{"WebpUpper", "b.WEBP", "image/png"},
                    ExtensionCase{"WebpMixed", "b.WebP", "image/png"},
                    ExtensionCase{"JpgUpper", "c.JPG", "image/jpeg"},
                    ExtensionCase{"JpegMixed", "c.JpEg", "image/jpeg"},
                    ExtensionCase{"BmpUpper", "d.BMP", "image/jpeg"},
                    ExtensionCase{"HeicMixed", "e.HeiC", "image/jpeg"},
                    ExtensionCase{"Unknown", "f.tiff", "image/jpeg"},
                    ExtensionCase{"NoExtension", "noextension", "image/jpeg"},
                    ExtensionCase{"PngWithinName", "g.png.jpg", "image/jpeg"},
                    ExtensionCase{"LongerThanGif", "h.gifs", "image/jpeg"},
                    ExtensionCase{"GifUpper", "i.GIF", "image/gif"}),
    [](auto const& info) { return std::string(info.param.test); });

TEST_F(EncodePickedImageTest, ContentDecidesTheDecoderAndExtensionTheOutput) {
  Record record = Pick("really-a-jpeg.png", Jpeg(Canvas(640, 480, kTeal, kRed)), 0);
  EXPECT_EQ(record.type, "image/png");
  Decoded out = Decode(FromBase64(record.base64));
  EXPECT_EQ(out.loader, "pngload_buffer");
  EXPECT_EQ(out.width(), 640);
  EXPECT_EQ(out.height(), 480);
}

TEST_F(EncodePickedImageTest, LimitsBelowOnePixelStillGiveOnePixel) {
  // A positive fraction is a real limit, not a request for the default. 64 by 48 at 0.5 works out
  // as 0.5 by 0.375, and 400 by 2 at 100 as 100 by 0.5; an edge that falls below one pixel is
  // raised to one, since no format can hold an empty picture.
  struct {
    int width, height;
    double maxEdge;
    int expected_width, expected_height;
  } const cases[] = {{64, 48, 0.5, 1, 1}, {64, 48, 1e-9, 1, 1}, {400, 2, 100, 100, 1}, {2, 400, 1, 1, 1}};
  for (auto const& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.maxEdge));
    Record record = Pick("tiny.jpg", Jpeg(Canvas(c.width, c.height, kTeal, kRed)), c.maxEdge);
    EXPECT_EQ(record.width, c.width);
    Decoded out = Decode(FromBase64(record.base64));
    EXPECT_EQ(out.width(), c.expected_width);
    EXPECT_EQ(out.height(), c.expected_height);
  }
}

struct ColourCase {
  char const* name;
  char const* fileName;
  // A function rather than the bytes themselves: the case list is put together when tests are
  // registered, before the suite has started libvips, so the picture is made only inside the
  // running test. A plain function pointer means that the lambdas in the list can't capture
  // anything.
  Bytes (*content)();
  Rgb expected;
  // CMYK cannot hold every sRGB colour; the round trip through a print
  // profile shifts saturated ones.
  double tolerance = 8;
};

class ColourTest : public EncodePickedImageTest, public testing::WithParamInterface<ColourCase> {};

TEST_P(ColourTest, ComesOutInEightBitSrgb) {
  ColourCase const& c = GetParam();
  Record record = Pick(c.fileName, c.content(), 0);
  Decoded out = Decode(FromBase64(record.base64));
  EXPECT_EQ(out.image->BandFmt, VIPS_FORMAT_UCHAR);
  EXPECT_GE(out.bands(), 3);
  // With the profile gone, the numbers will be read as sRGB, so they must really have been
  // converted. For the Display P3 photo, dropping the profile without converting would leave a
  // visibly different red.
  EXPECT_FALSE(out.HasField(VIPS_META_ICC_NAME));
  // Right of the middle: opaque in every fixture, away from the marker.
  std::vector<double> sample = out.Pixel(out.width() * 3 / 4, out.height() / 2);
  EXPECT_TRUE(Near(sample, c.expected, c.tolerance)) << Describe(sample);
}

// The main colour is red where a profile or CMYK is involved and teal elsewhere. The untagged JPEG
// is saved at quality 100 to show that a picture without a profile passes through with its numbers
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Sources, ColourTest,
    testing::Values(
        ColourCase{"CmykJpeg", "print.jpg", [] { return Jpeg(Cmyk(Canvas(320, 240, kRed, kTeal))); }, kRed, 30},
        ColourCase{"DisplayP3Photo", "phone.jpg", [] { return Jpeg(InProfile(Canvas(320, 240, kRed, kTeal), "p3")); },
                   kRed},
        ColourCase{"SixteenBitPng", "deep.png", [] { return Png(Sixteen(Canvas(320, 240, kTeal, kRed))); }, kTeal},
        ColourCase{"SixteenBitPngWithAlpha", "deep-alpha.png",
                   [] { return Png(Sixteen(Canvas(320, 240, kTeal, kRed, 255))); }, kTeal},
        ColourCase{"PaletteWithTransparency", "palette.png",
                   [] { return Png(HalfTransparent(320, 240, kTeal), true); }, kTeal},
        ColourCase{"UntaggedIsLeftAlone", "plain.jpg", [] { return Jpeg(Canvas(320, 240, kRed, kTeal), 100); }, kRed}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(EncodePickedImageTest, HeicFromAPhoneBecomesJpeg) {
  Image picture = Canvas(640, 480, kTeal, kRed);
  void* data = nullptr;
  size_t length = 0;
  if (vips_heifsave_buffer(picture.get(), &data, &length, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC,
                           nullptr) != 0) {
    // libvips gathers its error text in one buffer for the process, so text left here could turn
    // up in the message of a later failure.
    vips_error_clear();
    GTEST_SKIP() << "libheif here has no HEVC encoder to make the fixture";
  }
  // The buffer belongs to GLib's allocator, so the bytes are copied into a vector and the original
  // is released with g_free.
  Bytes heic(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
  g_free(data);
  Record record = Pick("IMG_0002.HEIC", heic, 320);
  EXPECT_EQ(record.width, 640);
  EXPECT_EQ(record.height, 480);
  EXPECT_EQ(record.type, "image/jpeg");
  Decoded out = Decode(FromBase64(record.base64));
  EXPECT_EQ(out.width(), 320);
  EXPECT_EQ(out.height(), 240);
  EXPECT_TRUE(Near(out.Pixel(240, 120), kTeal, 12)) << Describe(out.Pixel(240, 120));
}

// The palette has to be expanded to full colour with alpha. The border lies at x = 160, so the two
// samples at 10 and 300 fall well inside the transparent and the opaque half.
TEST_F(EncodePickedImageTest, PalettePngKeepsItsTransparentPixels) {
  Record record = Pick("palette.png", Png(HalfTransparent(320, 240, kTeal), true), 0);
  Decoded out = Decode(FromBase64(record.base64));
  ASSERT_EQ(out.bands(), 4);
  EXPECT_EQ(out.Pixel(10, 120)[3], 0);
  EXPECT_EQ(out.Pixel(300, 120)[3], 255);
}

// Changes only the size in a baseline JPEG's frame header and leaves the compressed data alone.
// After the two marker bytes come two of length and one of precision, so height sits at offset 5
// and width at offset 7, high byte first: 65000 is stored as 0xFD, 0xE8. A JPEG without an FF C0
// marker, such as a progressive one, is returned unchanged with a test failure.
Bytes WithDeclaredSize(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no SOF0 marker";
  return jpeg;
}

// A Huffman table whose code counts add up to more codes than there can be.
Bytes WithBogusHuffmanTable(Bytes jpeg) {
  // The marker, the length and the table's id take five bytes; the sixteen that follow count the
  // codes of each length. Setting each to 255 claims 4080 codes where a table can hold at most
  // 256.
  for (size_t i = 2; i + 21 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
      for (size_t k = 0; k < 16; ++k) jpeg[i + 5 + k] = 0xFF;
      return jpeg;
    }
  }
  ADD_FAILURE() << "no DHT marker";
  return jpeg;
}

TEST_F(EncodePickedImageTest, UnusableContentFailsWithThePlatformError) {
  Bytes jpeg = Jpeg(Canvas(640, 480, kTeal, kRed));
  Bytes truncated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
  Bytes damaged = WithBogusHuffmanTable(jpeg);
  Bytes bitmap = BmpWithAlpha(16, 16, kTeal, 255);
  Bytes endless_palette = bitmap;
  // The field starts 32 bytes into the info header, which follows the 14-byte file header. All
  // ones declares 4294967295 palette entries, so a reader that believed it would look for a
  // palette of many gigabytes in a tiny file.
  for (size_t i = 14 + 32; i < 14 + 36; ++i) endless_palette[i] = 0xFF;  // biClrUsed
  std::string text = "these are not the pixels you are looking for\n";
  struct {
    char const* name;
    Bytes content;
  } const cases[] = {
      {"text.jpg", Bytes(text.begin(), text.end())},
      {"empty.jpg", {}},
      {"truncated.jpg", truncated},
      {"damaged.jpg", damaged},
      {"huge.jpg", WithDeclaredSize(jpeg, 65000, 65000)},
      {"not-a-gif.gif", Bytes(text.begin(), text.end())},
      {"truncated.bmp", Bytes(bitmap.begin(), bitmap.end() - 20)},
      {"bitmap-header-only.bmp", Bytes(bitmap.begin(), bitmap.begin() + 40)},
      {"endless-palette.bmp", endless_palette},
  };
  // These cover content that is no image, is cut short, contradicts itself, or declares a size out
  // of all proportion: 65000 by 65000 is over four thousand million pixels from a small file. The
  // GIF name gets no exemption, since even passed-through bytes must first prove to be an image.
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Started outside the try block on purpose: the failure must arrive through the operation, and
    // an exception thrown by the call itself would fail the test.
    platform::IAsyncOperation<JSValue> operation = Transcode(c.name, c.content, 0);
    try {
      Await(operation);
      ADD_FAILURE() << "resolved";
    } catch (platform::PlatformError const& error) {
      EXPECT_TRUE(platform::Failed(error.code()));
      EXPECT_FALSE(error.message().empty());
      EXPECT_EQ(error.message(), platform::TrimTrailingSpace(error.message()));
    }
  }
}

TEST_F(EncodePickedImageTest, MissingFileFailsWithThePlatformError) {
  // This stands outside the expectation, so making a file object for a path that doesn't exist has
  // to succeed; the error may come only from the pick.
  auto file = platform::storage::StorageFile::FromNativePath((*folder_ / "gone.jpg").string());
  EXPECT_THROW(Await(EncodePickedImage(file, 0)), platform::PlatformError);
}

// The message a pick of this content is refused with.
std::string RefusalOf(platform::IAsyncOperation<JSValue> const& operation) {
  // Only the platform's error counts as a refusal; any other exception escapes and fails the test.
  // A pick that succeeds records a failure and gives an empty message.
  try {
    Await(operation);
  } catch (platform::PlatformError const& error) {
    return error.message();
  }
  ADD_FAILURE() << "resolved";
  return {};
}

// The PNG with one byte of a chunk's data (by name) flipped, its checksum
// left as it was.
Bytes WithDamagedChunk(Bytes png, char const* name) {
  // Chunks start after the 8-byte signature. Each has four bytes of length, four of name, the data
  // and four of checksum, so the next one lies 12 + length further on. Only the first chunk of
  // that name is damaged, in the middle of its data: for IHDR, 13 bytes long, that is the byte at
  // index 6.
  for (size_t at = 8; at + 12 <= png.size();) {
    std::uint32_t length = std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                           std::uint32_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], name, 4) == 0) {
      png[at + 8 + length / 2] ^= 0x5A;
      return png;
    }
    at += 12 + length;
  }
  ADD_FAILURE() << "no " << name << " chunk";
  return png;
}

// A PNG written by hand in which the rows from first_bad on name a filter
// type that does not exist: every checksum holds, and only the decoder
// itself can tell.
Bytes PngWithUnknownFilter(std::uint32_t side = 16, std::uint32_t first_bad = 0) {
  std::uint32_t const kSide = side;
  auto put32 = [](Bytes& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length field counts the data alone, while the checksum covers the name and the data. That
  // is why start is taken after the length has been written and before the name goes in.
  auto chunk = [&](char const* name, Bytes const& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), name, name + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<std::uint32_t>(crc32(0L, &out[start], static_cast<uInt>(out.size() - start))));
  };
  Bytes header;
  put32(header, kSide);
  put32(header, kSide);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  chunk("IHDR", header);
  Bytes rows;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    // Each row opens with its filter byte, followed by three bytes per pixel. With a side of 1200
    // and first_bad at 1190, the first 1190 rows are valid and only the last ten stop the decoder.
    rows.push_back(y >= first_bad ? 7 : 0);  // filter types end at 4
    rows.insert(rows.end(), kSide * 3, static_cast<std::uint8_t>(y * 8));
  }
  // compressBound gives the largest size the packed data could need. compress then overwrites
  // length with the size actually used, and the buffer is cut to it so that no padding ends up in
  // the chunk.
  uLongf length = compressBound(static_cast<uLong>(rows.size()));
  Bytes packed(length);
  compress(packed.data(), &length, rows.data(), static_cast<uLong>(rows.size()));
  packed.resize(length);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return out;
}

TEST_F(EncodePickedImageTest, DamagedPngIsRefusedEveryTime) {
  // The checksum of the pixel data is only met at the end of the data; the
  // verdict must not depend on which thread gets there first.
  Bytes damaged = WithDamagedChunk(Png(CameraLike(640, 480)), "IDAT");
  // A race between decoding threads would give the wrong verdict only now and then, so a single
  // run proves little. The fatal assertion stops at the first run that differs.
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE(run);
    std::string message = RefusalOf(Transcode("damaged.png", damaged, 0));
    ASSERT_EQ(message, "The PNG image is damaged: its IDAT chunk fails its checksum (CRC).");
  }
}

TEST_F(EncodePickedImageTest, PngRowWithABadFilterIsRefusedEveryTime) {
  // Only the decoder meets this damage, wherever in the image it lies, and
  // the rest of the work runs on several threads.
  struct {
    char const* name;
    Bytes content;
  } const cases[] = {
      {"every row", PngWithUnknownFilter()},
      {"the last rows of a large image", PngWithUnknownFilter(1200, 1190)},
  };
  // The small image fails on its very first row, while the large one fails only after most of its
  // rows have been decoded and possibly processed further. Both must be refused with the decoder's
  // own reason.
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    for (int run = 0; run < 200; ++run) {
      SCOPED_TRACE(run);
      std::string message = RefusalOf(Transcode("filter.png", c.content, 0));
      ASSERT_NE(message.find("bad adaptive filter value"), std::string::npos) << message;
    }
  }
}

TEST_F(EncodePickedImageTest, RefusalsGiveTheDecodersReasonWithoutInternalNames) {
  Bytes png = Png(CameraLike(320, 240));
  struct {
    char const* name;
    Bytes content;
    char const* reason;  // part of the message
  } const cases[] = {
      {"header.png", WithDamagedChunk(png, "IHDR"), "its IHDR chunk fails its checksum"},
      // libpng says why only in a warning, which libvips would print.
      {"filter.png", PngWithUnknownFilter(), "bad adaptive filter value"},
      {"truncated.jpg", [] {
         Bytes jpeg = Jpeg(Canvas(640, 480, kTeal, kRed));
         return Bytes(jpeg.begin(), jpeg.begin() + 400);
       }(),
       ""},
      {"negative-width.bmp", [] {
         BmpSpec spec;
         spec.bits = 24;
         spec.width = -20;
         // Twenty pixels of three bytes make 60 bytes a row, already a multiple of four, so six
         // rows need no padding. The data is complete for a width of 20, which leaves the negative
         // sign as the only defect.
         spec.pixels.assign(20 * 6 * 3, 0);
         return WriteBmp(spec);
       }(),
       "The bitmap declares a width of -20 pixels."},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = RefusalOf(Transcode(c.name, c.content, 0));
    // An empty reason is found in any message, so the truncated JPEG is held only to the checks
    // that follow: it must not get the general fallback text, nor any name of a libvips loader or
    // source.
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_NE(message, "The image could not be decoded.");
    for (char const* internal : {"source:", "vipspng", "VipsJpeg", "pngload", "jpegload", "0 by 0"}) {
      EXPECT_EQ(message.find(internal), std::string::npos) << message;
    }
  }
}

TEST_F(EncodePickedImageTest, RefusalsAmongOtherPicksAndWarmUpsKeepTheirOwnReasons) {
  // libvips keeps one error text for the whole process; picks running side
  // by side must still each give their own reason, never another's or none.
  Bytes png = Png(CameraLike(320, 240));
  Bytes jpeg = Jpeg(Canvas(640, 480, kTeal, kRed));
  struct Refusal {
    std::string name;
    Bytes content;
    // The message this content gives when nothing else is running; the concurrent rounds are
    // compared with it.
    std::string alone;
  };
  std::vector<Refusal> refusals = {
      {"text.jpg", Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'}, {}},
      {"header.png", WithDamagedChunk(png, "IHDR"), {}},
      {"filter.png", PngWithUnknownFilter(), {}},
      {"truncated.jpg", Bytes(jpeg.begin(), jpeg.begin() + 400), {}},
  };
  // Runs each refusal by itself first. This also leaves its file in the folder, and the rounds
  // below pick those files without writing them again.
  for (Refusal& refusal : refusals) refusal.alone = RefusalOf(Transcode(refusal.name, refusal.content, 0));
  WriteFile(*folder_ / "fine.jpg", jpeg);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::vector<platform::IAsyncOperation<JSValue>> fine, refused;
    // Every pick of a round is started before any is awaited, so four good ones, four bad ones and
    // the decoder's background preparation can overlap. Awaiting inside this loop would remove the
    // overlap that the test is about.
    for (Refusal const& refusal : refusals) {
      platform::imaging::BitmapDecoder::PrepareInBackground();
      fine.push_back(EncodePickedImage(platform::storage::StorageFile::FromNativePath((*folder_ / "fine.jpg").string()), 0));
      refused.push_back(EncodePickedImage(platform::storage::StorageFile::FromNativePath((*folder_ / refusal.name).string()), 0));
    }
    for (std::size_t i = 0; i < refusals.size(); ++i) {
      EXPECT_EQ(RefusalOf(refused[i]), refusals[i].alone) << refusals[i].name;
      // Good picks must not suffer from a neighbour's failure either.
      EXPECT_EQ(ReadRecord(Await(fine[i])).width, 640);
    }
  }
}

TEST_F(EncodePickedImageTest, DamagedHeicGivesLibheifsReason) {
  Image picture = Canvas(640, 480, kTeal, kRed);
  void* data = nullptr;
  size_t length = 0;
  if (vips_heifsave_buffer(picture.get(), &data, &length, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC,
                           nullptr) != 0) {
    vips_error_clear();
    GTEST_SKIP() << "libheif here has no HEVC encoder to make the fixture";
  }
  // Half of the file is kept, so the header still identifies it as HEIC while the data it points
  // to is cut off.
  Bytes heic(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length / 2);
  g_free(data);
  std::string message = RefusalOf(Transcode("IMG_0003.HEIC", heic, 0));
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find("source:"), std::string::npos) << message;
  EXPECT_EQ(message.find("heifload:"), std::string::npos) << message;
  EXPECT_EQ(message.find("bad seek"), std::string::npos) << message;
}

TEST_F(EncodePickedImageTest, GifRewrittenMeanwhileGivesMatchingBytesAndSize) {
  // Another program keeps replacing the file with one of two animations of
  // different sizes; every record must describe the bytes it carries.
  Bytes const small = Gif(Canvas(40, 30, kTeal, kRed));
  Bytes const wide = Gif(Canvas(90, 20, kRed, kTeal));
  std::filesystem::path const path = *folder_ / "changing.gif";
  WriteFile(path, small);
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      // Each version is written under another name and then renamed over the target. Within one
      // folder a rename replaces the file in a single step, so a reader finds one whole animation
      // or the other, never a half-written one. Even turns put the wide one in place, odd turns
      // the small one.
      std::filesystem::path next = *folder_ / ("next-" + std::to_string(i % 2) + ".gif");
      WriteFile(next, i % 2 ? small : wide);
      std::filesystem::rename(next, path);
    }
  });
  for (int run = 0; run < 60; ++run) {
    SCOPED_TRACE(run);
    // The pick is started directly, as Transcode would write the file itself and interfere with
    // the writer thread. Reading the size and the bytes in two separate openings could pair 40 by
    // 30 with the wide animation's bytes.
    Record record = ReadRecord(Await(EncodePickedImage(platform::storage::StorageFile::FromNativePath(path.string()), 0)));
    Bytes bytes = FromBase64(record.base64);
    ASSERT_TRUE(bytes == small || bytes == wide);
    EXPECT_EQ(record.width, bytes == small ? 40 : 90);
    EXPECT_EQ(record.height, bytes == small ? 30 : 20);
  }
  stop = true;
  writer.join();
}

// Bitmaps through the whole pick. A ".png" name gives lossless output, so
// the pixels can be compared exactly.
TEST_F(EncodePickedImageTest, BitmapsRenderExactlyThroughThePick) {
  auto palette = TestPalette(16);
  auto indices = IndexPicture(13, 6, 16);
  BmpSpec bottom_up;
  bottom_up.bits = 4;
  bottom_up.palette = palette;
  bottom_up.pixels = PackIndexed(indices, 4);
  // The same picture with its rows stored in the opposite order. The negative height announces
  // that order, so if it were ignored the picture would come out upside down.
  BmpSpec top_down = bottom_up;
  top_down.height = -6;
  top_down.pixels = PackIndexed(indices, 4, true);
  // The 12-byte header has palette entries of three bytes instead of four. The gap of seven bytes
  // puts the pixels somewhere other than right after the palette, so the offset in the file header
  // has to be followed.
  BmpSpec os2 = bottom_up;
  os2.header_size = 12;
  os2.gap = 7;

  for (BmpSpec const& spec : {bottom_up, top_down, os2}) {
    Record record = Pick("bitmap.png", WriteBmp(spec), 0);
    EXPECT_EQ(record.width, 13);
    EXPECT_EQ(record.height, 6);
    Decoded out = Decode(FromBase64(record.base64));
    ASSERT_EQ(out.width(), 13);
    ASSERT_EQ(out.height(), 6);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 13; ++x) {
        // All three variants must decode to the same colours. A row of 13 four-bit pixels fills
        // 6.5 bytes and is padded to 8, so a wrong row length would soon shift the pixels and fail
        // here.
        auto const& entry = palette[indices[static_cast<size_t>(y)][static_cast<size_t>(x)]];
        std::vector<double> pixel = out.Pixel(x, y);
        ASSERT_EQ(pixel[0], entry[0]) << x << "," << y;
        ASSERT_EQ(pixel[1], entry[1]) << x << "," << y;
        ASSERT_EQ(pixel[2], entry[2]) << x << "," << y;
      }
    }
  }
}

TEST_F(EncodePickedImageTest, RleSkippedPixelsComeOutTransparent) {
  BmpSpec spec;
  spec.bits = 8;
  // Compression 1 is run-length coding in byte pairs. 2, 1 writes colour 1 twice; 0, 2 is a skip,
  // by 2 across and 0 up; 0, 0 ends the row; 4, 2 writes colour 2 four times; 0, 1 ends the
  // bitmap.
  spec.compression = 1;
  spec.width = 4;
  spec.height = 2;
  spec.palette = TestPalette(4);
  // Bottom row: two of colour 1, then skip two; top row: four of colour 2.
  spec.pixels = {2, 1, 0, 2, 2, 0, 0, 0, 4, 2, 0, 1};
  Record record = Pick("sprite.png", WriteBmp(spec), 0);
  Decoded out = Decode(FromBase64(record.base64));
  ASSERT_EQ(out.bands(), 4);
  // Rows are stored from the bottom, so the row with the skip is y = 1 in the decoded picture.
  EXPECT_EQ(out.Pixel(0, 1)[3], 255);
  EXPECT_EQ(out.Pixel(3, 1)[3], 0);
  EXPECT_EQ(out.Pixel(3, 0)[3], 255);
  EXPECT_EQ(out.Pixel(3, 0)[0], TestPalette(4)[2][0]);
}

TEST_F(EncodePickedImageTest, LargeBitmapIsScaledAndKeepsItsTop) {
  // 24-bit, 3000 by 2000, with its top-left corner marked, stored bottom-up.
  constexpr int kWide = 3000, kHigh = 2000;
  std::vector<std::vector<std::uint32_t>> rows(kHigh, std::vector<std::uint32_t>(kWide, 0x808080));
  // Marks 300 by 200 pixels, which is about 160 by 107 after scaling, so the sample at 40, 40 lies
  // well inside. The value 0xDC1414 is kRed, packed as red, green and blue.
  for (int y = 0; y < kHigh / 10; ++y) {
    for (int x = 0; x < kWide / 10; ++x) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = 0xDC1414;
  }
  BmpSpec spec;
  spec.bits = 24;
  spec.width = kWide;
  spec.height = kHigh;
  spec.pixels = PackMasked(rows, 24);
  Record record = Pick("scan.bmp", WriteBmp(spec), 0);
  EXPECT_EQ(record.width, kWide);
  EXPECT_EQ(record.height, kHigh);
  Decoded out = Decode(FromBase64(record.base64));
  ASSERT_EQ(out.width(), 1600);
  // 2000 * 1600 / 3000 is 1066.67, which is rounded to the nearest pixel and not cut off.
  ASSERT_EQ(out.height(), 1067);
  EXPECT_TRUE(Near(out.Pixel(40, 40), kRed, 12)) << Describe(out.Pixel(40, 40));
  EXPECT_TRUE(Near(out.Pixel(1500, 1000), kGrey, 12)) << Describe(out.Pixel(1500, 1000));
}

TEST_F(EncodePickedImageTest, BitmapWithEmbeddedProfileComesOutInSrgb) {
  // Display-P3 pixels with the P3 profile embedded, as a version 5 header
  // carries it: converted, red comes back red.
  Image p3 = InProfile(Canvas(64, 48, kRed, kTeal), "p3");
  // The profile's bytes still belong to the image, so p3 has to outlive their use; the bitmap's
  // description takes a copy further down.
  void const* icc = nullptr;
  size_t icc_length = 0;
  ASSERT_EQ(vips_image_get_blob(p3.get(), VIPS_META_ICC_NAME, &icc, &icc_length), 0);
  Decoded pixels = Decode(Png(p3));
  std::vector<std::vector<std::uint32_t>> rows(48, std::vector<std::uint32_t>(64));
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      std::vector<double> p = pixels.Pixel(x, y);
      rows[static_cast<size_t>(y)][static_cast<size_t>(x)] =
          static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]);
    }
  }
  BmpSpec spec;
  spec.header_size = 124;
  spec.bits = 24;
  spec.width = 64;
  spec.height = 48;
  spec.pixels = PackMasked(rows, 24);
  spec.colour_space = 0x4D424544;  // "MBED"
  spec.profile.assign(static_cast<std::uint8_t const*>(icc), static_cast<std::uint8_t const*>(icc) + icc_length);
  // Space between the pixels and the profile means that a reader has to use the profile offset in
  // the header and can't assume that it follows the pixels directly.
  spec.profile_gap = 20;
  Record record = Pick("wide-gamut.bmp", WriteBmp(spec), 0);
  Decoded out = Decode(FromBase64(record.base64));
  EXPECT_TRUE(Near(out.Pixel(48, 24), kRed, 8)) << Describe(out.Pixel(48, 24));
}

TEST_F(EncodePickedImageTest, BitmapCarryingAPngIsThatPng) {
  BmpSpec spec;
  spec.header_size = 124;
  // Compression 5 says that the pixel data is a complete PNG file, and the bit count is then zero
  // because the PNG states its own. A reader that works out row sizes from the bit count must
  // branch off before doing so.
  spec.bits = 0;
  spec.compression = 5;
  spec.width = 64;
  spec.height = 48;
  spec.pixels = Png(Canvas(64, 48, kTeal, kRed));
  Record record = Pick("carrier.bmp", WriteBmp(spec), 0);
  EXPECT_EQ(record.width, 64);
  Decoded out = Decode(FromBase64(record.base64));
  EXPECT_TRUE(Near(out.Pixel(48, 24), kTeal, 6)) << Describe(out.Pixel(48, 24));
}

}  // namespace
}  // namespace tavrone
