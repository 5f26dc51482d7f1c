// BmpImage on bitmaps made byte by byte: every header kind, pixel layout and
// compression renders its picture exactly; every defect is refused with a
// reason that names it, or rendered the way a tolerant reader may.
#include "platform/imaging/bmp_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/platform_error.h"
#include "tests/imaging/bmp_fixtures.h"

namespace tavrone {
namespace {

using namespace testing_images;
using platform::imaging::BmpImage;

// The pixel limit handed to each Read here, about 268 million. The 3000000 by 2000000 case is far
// above it, the 13 by 6 pictures far below.
constexpr std::uint64_t kMaxPixels = 16383ull * 16383ull;
// Same size as the BmpSpec defaults. An odd width leaves a partly filled last byte at 1, 2 and 4
// bits and needs row padding at 8, 16 and 24 bits, so most layouts exercise both.
constexpr int kWidth = 13;
constexpr int kHeight = 6;
constexpr Rgba kTransparent{0, 0, 0, 0};

using Picture = std::vector<std::vector<Rgba>>;

// Every pixel as RGBA; a three-band result gets alpha 255.
Picture Decode(BmpBytes const& file, int* bands = nullptr) {
  BmpImage bitmap = BmpImage::Read(file, kMaxPixels);
  std::size_t const width = bitmap.Width();
  Picture picture(bitmap.Height(), std::vector<Rgba>(width));
  if (bands) *bands = bitmap.Bands();
  // A compressed bitmap is decoded in one call for the whole image, always into four bytes per
  // pixel. Other bitmaps are read row by row with as many bytes per pixel as Bands() reports.
  if (bitmap.Compressed()) {
    std::vector<std::uint8_t> all(width * bitmap.Height() * 4);
    bitmap.DecodeRle(all.data());
    for (std::size_t y = 0; y < bitmap.Height(); ++y) {
      for (std::size_t x = 0; x < width; ++x) {
        std::uint8_t const* p = &all[(y * width + x) * 4];
        picture[y][x] = {p[0], p[1], p[2], p[3]};
      }
    }
    return picture;
  }
  int const n = bitmap.Bands();
  // One buffer is reused for all rows, so each row is copied into the picture before the next read
  // overwrites it.
  std::vector<std::uint8_t> row(width * static_cast<std::size_t>(n));
  for (std::uint32_t y = 0; y < bitmap.Height(); ++y) {
    bitmap.ReadRow(y, 0, bitmap.Width(), row.data());
    for (std::size_t x = 0; x < width; ++x) {
      std::uint8_t const* p = &row[x * static_cast<std::size_t>(n)];
      // With three bands there is no fourth byte to read: p[3] would be the next pixel's red, or
      // lie past the buffer at the end of the row.
      picture[y][x] = {p[0], p[1], p[2], n == 4 ? p[3] : std::uint8_t{255}};
    }
  }
  return picture;
}

// Looks up each index to get the expected opaque colours. There is no range check, so the palette
// must cover every index used; bad-index cases shorten the palette only after this has run.
Picture FromPalette(std::vector<std::vector<std::uint8_t>> const& indices,
                    std::vector<std::array<std::uint8_t, 3>> const& palette) {
  Picture picture;
  for (auto const& row : indices) {
    picture.emplace_back();
    for (std::uint8_t index : row) picture.back().push_back({palette[index][0], palette[index][1], palette[index][2], 255});
  }
  return picture;
}

std::string Describe(Rgba p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

// ASSERT leaves only this function, at the first difference, so one wrong layout reports one pixel
// instead of all 78. Sizes are compared before indexing.
void ExpectPicture(Picture const& actual, Picture const& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t y = 0; y < expected.size(); ++y) {
    ASSERT_EQ(actual[y].size(), expected[y].size());
    for (std::size_t x = 0; x < expected[y].size(); ++x) {
      ASSERT_EQ(actual[y][x], expected[y][x])
          << "pixel " << x << "," << y << ": " << Describe(actual[y][x]) << " instead of " << Describe(expected[y][x]);
    }
  }
}

// An indexed bitmap of the test picture.
struct Indexed {
  BmpSpec spec;
  Picture expected;
};

// Overwrites the bits, palette and pixels of the spec passed in and keeps everything else. A case
// that needs another palette than the one the picture was made from must change it on the result.
Indexed MakeIndexed(int bits, int colours, BmpSpec spec = {}) {
  spec.bits = static_cast<std::uint16_t>(bits);
  spec.palette = TestPalette(colours);
  // The picture is always built top to bottom with a positive height. A negative height only
  // changes the storage order, so the expected picture is the same for both.
  auto indices = IndexPicture(spec.width, spec.height < 0 ? -spec.height : spec.height, colours);
  spec.pixels = PackIndexed(indices, bits, spec.height < 0);
  return {spec, FromPalette(indices, spec.palette)};
}

// A bit-field bitmap of the test picture with these masks.
struct Masked {
  BmpSpec spec;
  Picture expected;
};

Masked MakeMasked(int bits, std::array<std::uint32_t, 4> masks, bool alpha, BmpSpec spec = {}) {
  spec.bits = static_cast<std::uint16_t>(bits);
  int const height = spec.height < 0 ? -spec.height : spec.height;
  std::vector<std::vector<std::uint32_t>> values(static_cast<std::size_t>(height));
  Picture expected(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < spec.width; ++x) {
      std::uint32_t pixel = 0;
      Rgba colour{0, 0, 0, 255};
      for (int c = 0; c < 4; ++c) {
        std::uint32_t mask = masks[static_cast<std::size_t>(c)];
        // An absent channel stays at 0, or at 255 for alpha. The skip is also needed because
        // countr_zero(0) is 32, and shifting a 32-bit value by 32 is undefined.
        if (mask == 0) continue;
        int shift = std::countr_zero(mask);
        // The mask must be one run of bits for this to be the field's largest value: 0x07E0 has
        // shift 5 and max 63. With a hole in the mask, values could set bits outside it.
        std::uint32_t max = mask >> shift;
        std::uint32_t value = FieldValue(x, y, c, max);
        pixel |= value << shift;
        if (c < 3 || alpha) colour[static_cast<std::size_t>(c)] = To8(value, max);
      }
      values[static_cast<std::size_t>(y)].push_back(pixel);
      expected[static_cast<std::size_t>(y)].push_back(colour);
    }
  }
  spec.pixels = PackMasked(values, bits, spec.height < 0);
  return {spec, expected};
}

// A file to build and the picture it must give. The file is made inside the test body, when the
// case runs, rather than while the suite is being registered.
struct GoodCase {
  char const* name;
  std::function<std::pair<BmpBytes, Picture>()> make;
  // Four only where the file declares a real alpha channel; these uncompressed cases otherwise
  // have to come out as three bands.
  int bands = 3;
};

class GoodBitmapTest : public testing::TestWithParam<GoodCase> {};

// The band count is checked apart from the pixels because Decode fills in alpha 255 for three
// bands, which would hide a needless opaque alpha channel.
TEST_P(GoodBitmapTest, RendersItsPictureExactly) {
  auto [file, expected] = GetParam().make();
  int bands = 0;
  Picture actual = Decode(file, &bands);
  EXPECT_EQ(bands, GetParam().bands);
  ExpectPicture(actual, expected);
}

std::pair<BmpBytes, Picture> Written(Indexed const& made) { return {WriteBmp(made.spec), made.expected}; }
std::pair<BmpBytes, Picture> Written(Masked const& made) { return {WriteBmp(made.spec), made.expected}; }

// A spec that differs from the defaults only in header size. With 12 there is no colour count in
// the file, so a reader has to work out a short palette from the pixel offset: 252 entries of 3
// bytes put the pixels at 14 + 12 + 756 = 782.
BmpSpec Header(std::uint32_t size) {
  BmpSpec spec;
  spec.header_size = size;
  return spec;
}

// At 8 bits, widths 5, 6 and 8 need 3, 2 and 0 bytes of padding per row.
BmpSpec Width(int width) {
  BmpSpec spec;
  spec.width = width;
  return spec;
}

// The suite's "good" set, and the "questionable" files a reader should
// render all the same.
INSTANTIATE_TEST_SUITE_P(
    Suite, GoodBitmapTest,
    testing::Values(
        GoodCase{"pal1", [] { return Written(MakeIndexed(1, 2)); }},
        GoodCase{"pal1p1_OnePaletteEntry", [] { return Written(MakeIndexed(1, 1)); }},
        GoodCase{"pal2_WindowsCE", [] { return Written(MakeIndexed(2, 4)); }},
        GoodCase{"pal4", [] { return Written(MakeIndexed(4, 16)); }},
        GoodCase{"pal4_ShortPalette", [] { return Written(MakeIndexed(4, 12)); }},
        GoodCase{"pal8", [] { return Written(MakeIndexed(8, 252)); }},
        GoodCase{"pal8_0_ZeroColoursUsedMeansAll",
                 [] {
                   BmpSpec spec;
                   // The palette still has its 256 entries; only the count field says 0, which
                   // stands for the full 2^8. The image size may be 0 as well for uncompressed
                   // data.
                   spec.colours_used = 0;
                   spec.image_size = 0;
                   spec.x_density = spec.y_density = 0;
                   return Written(MakeIndexed(8, 256, spec));
                 }},
        GoodCase{"pal8w125_RowPadding", [] { return Written(MakeIndexed(8, 200, Width(5))); }},
        GoodCase{"pal8w126_RowPadding", [] { return Written(MakeIndexed(8, 200, Width(6))); }},
        GoodCase{"pal8w124_RowPadding", [] { return Written(MakeIndexed(8, 200, Width(8))); }},
        GoodCase{"pal8topdown",
                 [] {
                   BmpSpec spec;
                   // MakeIndexed sees the negative height and stores the top row first, so a
                   // reader that ignores the sign would show the picture upside down.
                   spec.height = -kHeight;
                   return Written(MakeIndexed(8, 252, spec));
                 }},
        GoodCase{"pal8nonsquare_DensityIgnored",
                 [] {
                   BmpSpec spec;
                   // Half the default density vertically, which describes pixels twice as tall as
                   // wide. The expected picture still has 6 rows: nothing is stretched.
                   spec.y_density = 1417;
                   return Written(MakeIndexed(8, 252, spec));
                 }},
        GoodCase{"baddens_AbsurdDensityIgnored",
                 [] {
                   BmpSpec spec;
                   spec.x_density = 30000000;
                   spec.y_density = 3;
                   return Written(MakeIndexed(1, 2, spec));
                 }},
        GoodCase{"pal8os2_CoreHeader", [] { return Written(MakeIndexed(8, 256, Header(12))); }},
        GoodCase{"pal8os2sp_CoreHeaderShortPalette", [] { return Written(MakeIndexed(8, 252, Header(12))); }},
        GoodCase{"pal4os2_CoreHeaderShortPalette", [] { return Written(MakeIndexed(4, 9, Header(12))); }},
        GoodCase{"pal8os2v2_16", [] { return Written(MakeIndexed(8, 256, Header(16))); }},
        GoodCase{"pal8os2v2_64", [] { return Written(MakeIndexed(8, 252, Header(64))); }},
        GoodCase{"pal8v4", [] { return Written(MakeIndexed(8, 252, Header(108))); }},
        GoodCase{"pal8v5", [] { return Written(MakeIndexed(8, 252, Header(124))); }},
        GoodCase{"pal8offs_GapBeforePixels",
                 [] {
                   BmpSpec spec;
                   // The palette ends at 14 + 40 + 252 * 4 = 1062 and the pixels start at 1162, so
                   // they are found only through the offset field.
                   spec.gap = 100;
                   return Written(MakeIndexed(8, 252, spec));
                 }},
        GoodCase{"pal8os2sz_FileSizeFieldWrong",
                 [] {
                   BmpSpec spec = Header(12);
                   // 26 is just the two headers, 14 + 12 bytes. A reader that took this as the end
                   // of the file would find neither palette nor pixels.
                   spec.file_size = 26;
                   return Written(MakeIndexed(8, 256, spec));
                 }},
        GoodCase{"badbitssize_ImageSizeFieldIgnored",
                 [] {
                   BmpSpec spec;
                   // The real pixel data is 6 rows of 4 bytes, 24 in all. Trusting this field
                   // would make the file look truncated.
                   spec.image_size = 0x7EEEEEEE;
                   return Written(MakeIndexed(1, 2, spec));
                 }},
        GoodCase{"pal8oversizepal_FirstEntriesUsed",
                 [] {
                   Indexed made = MakeIndexed(8, 252);
                   // Replaces the palette after the pixels were made. The first 252 entries are
                   // the same in both, so the expected colours still hold, while the colour count
                   // becomes 300, more than 8 bits can address.
                   made.spec.palette = TestPalette(300);
                   return Written(made);
                 }},
        GoodCase{"rgb16_Default555",
                 [] {
                   // The file declares no masks and compression 0; the ones given here are the
                   // 5-5-5 layout a reader has to assume by itself.
                   Masked made = MakeMasked(16, {0x7C00, 0x03E0, 0x001F, 0}, false);
                   return Written(made);
                 }},
        GoodCase{"rgb16faketrns_TopBitIgnored",
                 [] {
                   // The fourth mask sets bit 15 in some pixels but is not declared in the file,
                   // so the result must stay at three bands.
                   Masked made = MakeMasked(16, {0x7C00, 0x03E0, 0x001F, 0x8000}, false);
                   return Written(made);
                 }},
        GoodCase{"rgb16bfdef",
                 [] {
                   BmpSpec spec;
                   // Compression 3 means bit fields under Windows headers. These masks repeat the
                   // default layout, so the picture matches the case without masks and only the
                   // header path differs.
                   spec.compression = 3;
                   spec.masks = {0x7C00, 0x03E0, 0x001F};
                   return Written(MakeMasked(16, {0x7C00, 0x03E0, 0x001F, 0}, false, spec));
                 }},
        GoodCase{"rgb16_565",
                 [] {
                   BmpSpec spec;
                   spec.compression = 3;
                   spec.masks = {0xF800, 0x07E0, 0x001F};
                   return Written(MakeMasked(16, {0xF800, 0x07E0, 0x001F, 0}, false, spec));
                 }},
        GoodCase{"rgb16_565pal_PaletteBeforePixels",
                 [] {
                   BmpSpec spec;
                   spec.compression = 3;
                   spec.masks = {0xF800, 0x07E0, 0x001F};
                   // Pixels of 16 bits do not need a palette, yet it takes up space: 14 + 40 + 12
                   // bytes of masks + 1024 of palette puts the pixels at 1090.
                   spec.palette = TestPalette(256);
                   return Written(MakeMasked(16, {0xF800, 0x07E0, 0x001F, 0}, false, spec));
                 }},
        GoodCase{"rgb16_231",
                 [] {
                   BmpSpec spec;
                   spec.compression = 3;
                   // Fields of 2, 3 and 1 bits, all in the low 6 bits of the pixel. Two bits of
                   // red can only give 0, 85, 170 and 255.
                   spec.masks = {0x30, 0x0E, 0x01};
                   return Written(MakeMasked(16, {0x30, 0x0E, 0x01, 0}, false, spec));
                 }},
        GoodCase{"rgb16_3103",
                 [] {
                   BmpSpec spec;
                   spec.compression = 3;
                   // Green has 10 bits, more than the output's 8, so it is scaled down from 1023
                   // while the 3-bit red and blue are scaled up from 7. Green also lies above red.
                   spec.masks = {0x0038, 0xFFC0, 0x0007};
                   return Written(MakeMasked(16, {0x0038, 0xFFC0, 0x0007, 0}, false, spec));
                 }},
        GoodCase{"rgb16_880_ZeroBlueMask",
                 [] {
                   BmpSpec spec;
                   spec.compression = 3;
                   // Blue has no bits at all and must come out as 0, without a division by its
                   // zero maximum.
                   spec.masks = {0xFF00, 0x00FF, 0};
                   return Written(MakeMasked(16, {0xFF00, 0x00FF, 0, 0}, false, spec));
                 }},
        GoodCase{"rgba16_4444",
                 [] {
                   BmpSpec spec = Header(124);
                   spec.compression = 3;
                   // A 124-byte header holds all four masks itself, starting at file offset 54,
                   // and nothing is written between it and the pixels. The declared alpha makes
                   // four bands.
                   spec.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
                   return Written(MakeMasked(16, {0x0F00, 0x00F0, 0x000F, 0xF000}, true, spec));
                 },
                 4},
        GoodCase{"rgba16_1924",
                 [] {
                   BmpSpec spec = Header(124);
                   spec.compression = 3;
                   // Widths of 1, 9, 2 and 4 bits, with blue placed between green and red. One bit
                   // of red gives just 0 or 255.
                   spec.masks = {0x0800, 0x01FF, 0x0600, 0xF000};
                   return Written(MakeMasked(16, {0x0800, 0x01FF, 0x0600, 0xF000}, true, spec));
                 },
                 4},
        GoodCase{"rgb24",
                 [] {
                   // Each row is 39 bytes of pixels and one of padding.
                   Masked made = MakeMasked(24, {0xFF0000, 0xFF00, 0xFF, 0}, false);
                   return Written(made);
                 }},
        GoodCase{"rgb24pal_PaletteIgnored",
                 [] {
                   BmpSpec spec;
                   // The palette only moves the pixels further back; its colours must not show up
                   // in the picture.
                   spec.palette = TestPalette(256);
                   return Written(MakeMasked(24, {0xFF0000, 0xFF00, 0xFF, 0}, false, spec));
                 }},
        GoodCase{"rgb24largepal",
                 [] {
                   BmpSpec spec;
                   // More entries than any indexed format could use, so the count must not be held
                   // to the 256 limit of indexed pixels.
                   spec.palette = TestPalette(300);
                   return Written(MakeMasked(24, {0xFF0000, 0xFF00, 0xFF, 0}, false, spec));
                 }},
        GoodCase{"rgb24lprof_LinkedProfileIgnored",
                 [] {
                   BmpSpec spec = Header(124);
                   // With this type the profile bytes hold a file path instead of profile data.
                   // The pixels must decode as they would without it.
                   spec.colour_space = 0x4C494E4B;  // "LINK"
                   std::string name = "C:\\temp\\test.icc";
                   spec.profile.assign(name.begin(), name.end() + 1);
                   return Written(MakeMasked(24, {0xFF0000, 0xFF00, 0xFF, 0}, false, spec));
                 }},
        GoodCase{"rgb32_Default888",
                 [] {
                   Masked made = MakeMasked(32, {0xFF0000, 0xFF00, 0xFF, 0}, false);
                   return Written(made);
                 }},
        GoodCase{"rgb32fakealpha_HighByteIgnored",
                 [] {
                   // The high byte varies from pixel to pixel but no mask declares it as alpha.
                   // The result has three bands, and Decode's 255 matches the expected alpha.
                   Masked made = MakeMasked(32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false);
                   return Written(made);
                 }},
        GoodCase{"rgb32bfdef",
                 [] {
                   BmpSpec spec;
                   spec.compression = 3;
                   spec.masks = {0xFF0000, 0xFF00, 0xFF};
                   return Written(MakeMasked(32, {0xFF0000, 0xFF00, 0xFF, 0}, false, spec));
                 }},
        GoodCase{"rgb32bf_OddLayout",
                 [] {
                   BmpSpec spec;
                   spec.compression = 3;
                   // Green covers bits 4 to 11 and so crosses a byte boundary, which rules out
                   // picking whole bytes. Bits 0 to 3 and 12 to 15 belong to no channel.
                   spec.masks = {0xFF000000, 0x00000FF0, 0x00FF0000};
                   return Written(MakeMasked(32, {0xFF000000, 0x00000FF0, 0x00FF0000, 0}, false, spec));
                 }},
        GoodCase{"rgb32_111110",
                 [] {
                   BmpSpec spec;
                   spec.compression = 3;
                   // Fields of 11, 11 and 10 bits, so each one has to be reduced to 8 bits with
                   // rounding.
                   spec.masks = {0xFFE00000, 0x001FFC00, 0x000003FF};
                   return Written(MakeMasked(32, {0xFFE00000, 0x001FFC00, 0x000003FF, 0}, false, spec));
                 }},
        GoodCase{"rgb32_7187",
                 [] {
                   BmpSpec spec;
                   spec.compression = 3;
                   // Green is 18 bits wide, up to 262143, and spans parts of all four bytes; red
                   // and blue have 7 bits each.
                   spec.masks = {0xFE000000, 0x01FFFF80, 0x0000007F};
                   return Written(MakeMasked(32, {0xFE000000, 0x01FFFF80, 0x0000007F, 0}, false, spec));
                 }},
        GoodCase{"rgb32h52",
                 [] {
                   BmpSpec spec = Header(52);
                   spec.compression = 3;
                   // A 52-byte header has room for exactly three masks, so there can be no alpha
                   // even though byte 2 of the pixel is unused.
                   spec.masks = {0xFF000000, 0x0000FF00, 0x000000FF};
                   return Written(MakeMasked(32, {0xFF000000, 0x0000FF00, 0x000000FF, 0}, false, spec));
                 }},
        GoodCase{"rgba32h56",
                 [] {
                   BmpSpec spec = Header(56);
                   spec.compression = 3;
                   // Four more header bytes than the 52-byte kind hold the alpha mask, which here
                   // lies between red and green.
                   spec.masks = {0xFF000000, 0x0000FF00, 0x000000FF, 0x00FF0000};
                   return Written(MakeMasked(32, {0xFF000000, 0x0000FF00, 0x000000FF, 0x00FF0000}, true, spec));
                 },
                 4},
        GoodCase{"rgba32_V5",
                 [] {
                   BmpSpec spec = Header(124);
                   spec.compression = 3;
                   spec.masks = {0xFF000000, 0x0000FF00, 0x000000FF, 0x00FF0000};
                   return Written(MakeMasked(32, {0xFF000000, 0x0000FF00, 0x000000FF, 0x00FF0000}, true, spec));
                 },
                 4},
        GoodCase{"rgba32_1010102",
                 [] {
                   BmpSpec spec = Header(124);
                   spec.compression = 3;
                   // Two bits of alpha give the levels 0, 85, 170 and 255; the colours are reduced
                   // from 1023.
                   spec.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
                   return Written(MakeMasked(32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, true, spec));
                 },
                 4},
        GoodCase{"rgba32_61754",
                 [] {
                   BmpSpec spec = Header(124);
                   spec.compression = 3;
                   // Widths of 6, 17, 5 and 4 bits in one pixel, so each channel needs its own
                   // scale.
                   spec.masks = {0x0FC00000, 0x003FFFE0, 0x0000001F, 0xF0000000};
                   return Written(MakeMasked(32, {0x0FC00000, 0x003FFFE0, 0x0000001F, 0xF0000000}, true, spec));
                 },
                 4},
        GoodCase{"rgba32abf_AlphaBitFields",
                 [] {
                   BmpSpec spec;
                   // Compression 6 adds an alpha mask to the three after a 40-byte header. The
                   // masks then take 16 bytes and the pixels start at 70; counting only three
                   // would leave a reader 4 bytes short.
                   spec.compression = 6;
                   spec.masks = {0xFF000000, 0x0000FF00, 0x000000FF, 0x00FF0000};
                   return Written(MakeMasked(32, {0xFF000000, 0x0000FF00, 0x000000FF, 0x00FF0000}, true, spec));
                 },
                 4}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(BmpImageTest, BitFieldsScaleToTheFullRange) {
  // The brightest value of a field of any width is 255, its middle rounds to
  // the nearest level: no field comes out darker than it is.
  BmpSpec spec;
  spec.compression = 3;
  spec.width = 3;
  spec.height = 1;
  spec.masks = {0xF800, 0x07E0, 0x001F};
  spec.bits = 16;
  // 0x8410 splits into 16, 32 and 16, just above the middle of 31, 63 and 31.
  spec.pixels = PackMasked({{0xFFFF, 0x8410, 0x0000}}, 16);
  Picture picture = Decode(WriteBmp(spec));
  EXPECT_EQ(picture[0][0], (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(picture[0][1], (Rgba{132, 130, 132, 255}));  // 16/31, 32/63, 16/31
  EXPECT_EQ(picture[0][2], (Rgba{0, 0, 0, 255}));
}

// RLE streams written by hand: runs, literal runs with their padding, end of
// line, delta, end of bitmap.
BmpBytes Rle(int bits, int width, int height, std::vector<std::uint8_t> data, int colours = 16) {
  BmpSpec spec;
  spec.bits = static_cast<std::uint16_t>(bits);
  spec.compression = bits == 8 ? 1 : 2;
  spec.width = width;
  spec.height = height;
  spec.palette = TestPalette(colours);
  spec.pixels = std::move(data);
  return WriteBmp(spec);
}

// The expected colour for an index in any palette the tests make, since an entry of TestPalette is
// the same whatever the palette's length. The index must be 0 to 255.
Rgba Colour(int index) {
  auto entry = TestPalette(256)[static_cast<std::size_t>(index)];
  return {entry[0], entry[1], entry[2], 255};
}

TEST(BmpImageTest, Rle8RunsLiteralsDeltaAndEnd) {
  // Stored bottom row first. Row 2 (bottom): a run of 3 of colour 1, a
  // literal of 3 (padded), EOL. Row 1: delta right 2 and up 1 (to row 0),
  // then a run of 2 of colour 5, then EOB: row 1 and the rest stay clear.
  BmpBytes file = Rle(8, 6, 3, {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 2, 1, 2, 5, 0, 1});
  int bands = 0;
  Picture picture = Decode(file, &bands);
  // Pixels the stream skips have to be told apart from painted ones, so this bitmap reports four
  // bands although its palette has no alpha.
  EXPECT_EQ(bands, 4);
  // Starts fully transparent and then sets only what the stream paints. Rows are indexed from the
  // top here, so the first stored row is expected[2].
  Picture expected(3, std::vector<Rgba>(6, kTransparent));
  expected[2] = {Colour(1), Colour(1), Colour(1), Colour(2), Colour(3), Colour(4)};
  expected[0][2] = expected[0][3] = Colour(5);
  ExpectPicture(picture, expected);
}

TEST(BmpImageTest, Rle4AlternatesNibblesInRunsAndLiterals) {
  // One row of 7: a run of 3 from the pair (1, 2), a literal of 4 (3 4 5 6,
  // padded to a 16-bit word), EOB.
  BmpBytes file = Rle(4, 7, 1, {3, 0x12, 0, 4, 0x34, 0x56, 0, 1});
  Picture picture = Decode(file);
  Picture expected = {{Colour(1), Colour(2), Colour(1), Colour(3), Colour(4), Colour(5), Colour(6)}};
  ExpectPicture(picture, expected);
}

TEST(BmpImageTest, FullyPaintedRleHasNoTransparency) {
  // Two runs of 2 cover both rows of a 2 by 2 image, with an end of line between them, so
  // DecodeRle has no skipped pixel to report and returns true.
  BmpBytes file = Rle(8, 2, 2, {2, 7, 0, 0, 2, 8, 0, 1});
  BmpImage bitmap = BmpImage::Read(file, kMaxPixels);
  std::vector<std::uint8_t> out(2 * 2 * 4);
  EXPECT_TRUE(bitmap.DecodeRle(out.data()));
}

TEST(BmpImageTest, EmbeddedProfileAndImageAreFound) {
  BmpSpec spec = Header(124);
  spec.colour_space = 0x4D424544;  // "MBED"
  spec.profile = {1, 2, 3, 4, 5, 6, 7, 8};
  // The zero bytes before the profile expose a wrong base: the stored offset counts from the info
  // header, and without adding 14 a reader would land in this gap and find 0 instead of 1.
  spec.profile_gap = 20;
  Masked made = MakeMasked(24, {0xFF0000, 0xFF00, 0xFF, 0}, false, spec);
  BmpBytes file = WriteBmp(made.spec);
  BmpImage bitmap = BmpImage::Read(file, kMaxPixels);
  ASSERT_TRUE(bitmap.Profile().has_value());
  EXPECT_EQ(bitmap.Profile()->size, 8u);
  EXPECT_EQ(file[bitmap.Profile()->offset], 1);

  BmpSpec jpeg = Header(124);
  // Zero bits per pixel with compression 4 marks a bitmap that carries a JPEG. The four bytes are
  // just the JPEG start and end markers, enough to locate the data but not to decode it.
  jpeg.bits = 0;
  jpeg.compression = 4;
  jpeg.pixels = {0xFF, 0xD8, 0xFF, 0xD9};
  BmpBytes carrier = WriteBmp(jpeg);
  BmpImage embedded = BmpImage::Read(carrier, kMaxPixels);
  ASSERT_TRUE(embedded.Embedded().has_value());
  EXPECT_EQ(embedded.Embedded()->size, 4u);
  EXPECT_EQ(carrier[embedded.Embedded()->offset], 0xFF);
}

// A broken file and a fragment of the message it must be refused with.
struct BadCase {
  char const* name;
  std::function<BmpBytes()> make;
  // A part of the reason the refusal must give.
  char const* reason;
};

class BadBitmapTest : public testing::TestWithParam<BadCase> {};

TEST_P(BadBitmapTest, IsRefusedWithItsReason) {
  BmpBytes file = GetParam().make();
  try {
    // Goes through the whole decode and not just Read, so a defect may be refused at either stage.
    // An exception of another type is not caught here and fails the test.
    Decode(file);
    FAIL() << "decoded";
  } catch (platform::PlatformError const& error) {
    EXPECT_NE(error.message().find(GetParam().reason), std::string::npos) << error.message();
    // The message must not describe the image as 0 by 0, which is what it would say if it quoted
    // the size before the size had been read.
    EXPECT_EQ(error.message().find("0 by 0"), std::string::npos) << error.message();
  }
}

// Overwrites one little-endian field in a finished file. Offsets count from the file start, hence
// the 14 + n at the callers. Planes and bit count are 16-bit neighbours, so they need bytes = 2;
// four bytes would overwrite the next field too.
BmpBytes WithField(BmpBytes file, std::size_t at, std::uint32_t value, int bytes = 4) {
  for (int i = 0; i < bytes; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  return file;
}

// Valid files to damage, so each case differs from a readable bitmap only in the field it patches.
BmpBytes Pal8() { return WriteBmp(MakeIndexed(8, 252).spec); }
BmpBytes Pal1() { return WriteBmp(MakeIndexed(1, 2).spec); }

// The suite's "bad" set, and the questionable files that cannot be rendered
// faithfully.
INSTANTIATE_TEST_SUITE_P(
    Suite, BadBitmapTest,
    testing::Values(
        BadCase{"badbitcount", [] { return WithField(Pal1(), 14 + 14, 30000, 2); }, "30000-bit pixels"},
        BadCase{"badplanes", [] { return WithField(Pal1(), 14 + 12, 30000, 2); }, "30000 colour planes"},
        BadCase{"badheadersize", [] { return WithField(Pal1(), 14, 66); }, "info header of 66 bytes"},
        BadCase{"badwidth", [] { return WithField(Pal1(), 14 + 4, static_cast<std::uint32_t>(-kWidth)); },
                "width of -13 pixels"},
        BadCase{"zeroheight", [] { return WithField(Pal1(), 14 + 8, 0); }, "height of 0 pixels"},
        BadCase{"reallybig",
                [] { return WithField(WithField(Pal1(), 14 + 4, 3000000), 14 + 8, 2000000); },
                "3000000 by 2000000 pixels"},
        BadCase{"badpalettesize", [] { return WithField(Pal8(), 14 + 32, 0x12341234); }, "colour table of 305402420"},
        BadCase{"shortfile",
                [] {
                  BmpBytes file = Pal1();
                  // Removes 10 of the 24 pixel bytes; headers and palette stay whole.
                  file.resize(file.size() - 10);
                  return file;
                },
                "truncated"},
        BadCase{"headeronly",
                [] {
                  BmpBytes file = Pal1();
                  // The headers take 14 + 40 bytes, so the cut falls inside the info header.
                  file.resize(40);
                  return file;
                },
                "truncated"},
        BadCase{"pixelsinsideheader", [] { return WithField(Pal8(), 10, 20); }, "inside its header"},
        BadCase{"pal8badindex",
                [] {
                  Indexed made = MakeIndexed(8, 252);
                  // Shortened after the pixels were packed, so they still use indices up to 75.
                  // Index 40 at x = 8 in the top row is already outside the table.
                  made.spec.palette.resize(40);
                  return WriteBmp(made.spec);
                },
                "but its colour table has only 40 entries"},
        BadCase{"pal4badindex_ShortCorePalette",
                [] {
                  Indexed made = MakeIndexed(4, 16, Header(12));
                  // The core header has no colour count. The 9 entries follow from the pixel
                  // offset, 14 + 12 + 27 = 53, and the top row uses index 10 at x = 2.
                  made.spec.palette.resize(9);
                  return WriteBmp(made.spec);
                },
                "only 9 entries"},
        BadCase{"badrle_RunPastRowEnd", [] { return Rle(8, 4, 2, {5, 1, 0, 1}); }, "past the end of a row"},
        BadCase{"badrlebis_DeltaPastRowEnd", [] { return Rle(8, 4, 2, {0, 2, 127, 0, 0, 1}); }, "outside the image"},
        BadCase{"badrleter_DeltaPastLastRow", [] { return Rle(8, 4, 2, {0, 2, 1, 2, 0, 1}); }, "outside the image"},
        BadCase{"badrle4_RunPastRowEnd", [] { return Rle(4, 3, 1, {4, 0x12, 0, 1}); }, "past the end of a row"},
        BadCase{"badrle_RowsPastTheTop", [] { return Rle(8, 2, 1, {2, 1, 0, 0, 2, 1, 0, 1}); }, "past its last row"},
        BadCase{"badrle_IndexOutsidePalette", [] { return Rle(8, 2, 1, {2, 200, 0, 1}, 16); }, "uses colour 200"},
        BadCase{"badrle_LiteralCutShort", [] { return Rle(8, 8, 1, {0, 8, 1, 2}); }, "truncated"},
        BadCase{"rlecut_NoEndCode", [] { return Rle(8, 4, 2, {4, 1, 0, 0}); }, "truncated"},
        BadCase{"rletopdown", [] { return Rle(8, 4, -2, {4, 1, 0, 0, 4, 1, 0, 1}); }, "top-down"},
        BadCase{"rle8_With4BitPixels",
                [] {
                  BmpBytes file = Rle(8, 4, 1, {4, 1, 0, 1});
                  // Only the bit count changes, from 8 to 4; the compression field still says
                  // RLE8, so the two disagree.
                  return WithField(file, 14 + 14, 4, 2);
                },
                "cannot be used with 4-bit pixels"},
        BadCase{"bitfields_NotOneRun",
                [] {
                  BmpSpec spec;
                  spec.compression = 3;
                  // Red has a hole at bits 8 to 11, which green fills, so nothing overlaps and
                  // only the broken run can be the reason. The pixels are packed with 0xF000
                  // because MakeMasked needs masks without holes.
                  spec.masks = {0xF0F0, 0x0F00, 0x000F};
                  return WriteBmp(MakeMasked(16, {0xF000, 0x0F00, 0x000F, 0}, false, spec).spec);
                },
                "red mask 0x0000F0F0 is not one run of bits"},
        BadCase{"bitfields_Overlapping",
                [] {
                  BmpSpec spec;
                  spec.compression = 3;
                  // Each mask is one run within 16 bits, but red and green share bits 8 to 11.
                  spec.masks = {0xFF00, 0x0FF0, 0x000F};
                  return WriteBmp(MakeMasked(16, {0xF000, 0x0F00, 0x000F, 0}, false, spec).spec);
                },
                "overlap"},
        BadCase{"bitfields_OutsideSixteenBits",
                [] {
                  BmpSpec spec;
                  spec.compression = 3;
                  // Red is one run and overlaps nothing, but its bits 16 to 19 do not exist in a
                  // 16-bit pixel.
                  spec.masks = {0xF0000, 0x0F00, 0x000F};
                  return WriteBmp(MakeMasked(16, {0xF000, 0x0F00, 0x000F, 0}, false, spec).spec);
                },
                "lies outside its 16-bit pixels"},
        BadCase{"bitfields_On8BitPixels",
                [] {
                  BmpSpec spec;
                  spec.compression = 3;
                  // The masks are well formed and fit into 8 bits, which leaves the pixel depth as
                  // the only thing to refuse.
                  spec.masks = {0xE0, 0x1C, 0x03};
                  return WriteBmp(MakeIndexed(8, 256, spec).spec);
                },
                "cannot be used with 8-bit pixels"},
        BadCase{"pal1huff_Os2Huffman",
                [] {
                  BmpSpec spec = Header(64);
                  // The header size changes what the number means: 3 is bit fields under a Windows
                  // header but Huffman coding under the 64-byte OS/2 one. The message must name
                  // the latter.
                  spec.compression = 3;
                  return WriteBmp(MakeIndexed(1, 2, spec).spec);
                },
                "OS/2 Huffman"},
        BadCase{"rgb24rle24_Os2",
                [] {
                  BmpSpec spec = Header(64);
                  // Under this header 4 is RLE24, whereas the 124-byte header above uses the same
                  // number for an embedded JPEG.
                  spec.compression = 4;
                  return WriteBmp(MakeMasked(24, {0xFF0000, 0xFF00, 0xFF, 0}, false, spec).spec);
                },
                "OS/2 RLE24"},
        BadCase{"unknowncompression", [] { return WithField(Pal8(), 14 + 16, 9); }, "compression method 9"}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrone
