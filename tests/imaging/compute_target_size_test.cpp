/*
 * Two tables of inputs and expected results pin down how an image's size is reduced to a limit.
 * The first gives a single limit for the longer side, where zero or a negative number stands for
 * 1600. The second gives a box with separate width and height limits, where zero or a negative
 * number leaves that side free. In both, NaN and infinity set no limit, the image is never
 * enlarged, and no side falls below one pixel. Each row becomes a test of its own, named by the
 * row's first field.
 */
#include "modules/image_picker/compute_target_size.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrone {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The name becomes part of the test's name, so it must be unique in the table and hold letters,
// digits or underscores.
struct Case {
  char const* name;
  std::uint32_t width;
  std::uint32_t height;
  double maxEdge;
  TargetSize expected;
};

class ComputeTargetSizeTest : public testing::TestWithParam<Case> {};

TEST_P(ComputeTargetSizeTest, GivesTheTargetSize) {
  Case const& c = GetParam();
  EXPECT_EQ(ComputeTargetSize(c.width, c.height, c.maxEdge), c.expected);
}

// A side this long leaves no room in 32 bits for a product such as side times 1600.
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// The scale is the limit divided by the longer side, and each side is then rounded by itself.
// 1999x1001 at 1000 gives 1001 * 1000 / 1999 = 500.75, so 501; 1601x1000 at 1600 gives 999.4, so
// 999.
INSTANTIATE_TEST_SUITE_P(
    Table, ComputeTargetSizeTest,
    testing::Values(
        // The worked examples.
        Case{"Landscape4000x3000Default", 4000, 3000, 0, {1600, 1200}},
        Case{"Portrait3000x4000At1600", 3000, 4000, 1600, {1200, 1600}},
        Case{"NegativeMeansDefaultNoEnlargement", 1000, 800, -5, {1000, 800}},
        Case{"RoundsHalfUp1999x1001At1000", 1999, 1001, 1000, {1000, 501}},
        Case{"JustOverTheLimit", 1601, 1000, 1600, {1600, 999}},
        Case{"ThinStripKeepsOnePixel", 4001, 3, 1600, {1600, 1}},
        Case{"EachSideRoundedOnItsOwn", 999, 1000, 100, {100, 100}},
        Case{"BelowOneGivesOnePixel", 3, 3, 0.5, {1, 1}},
        Case{"InfinityKeepsFullSize", 5000, 2500, kInfinity, {5000, 2500}},
        Case{"NaNKeepsFullSize", 5000, 2500, kNaN, {5000, 2500}},
        // The edges of the rule.
        Case{"NegativeInfinityMeansDefault", 4000, 3000, -kInfinity, {1600, 1200}},
        Case{"NegativeNaNKeepsFullSize", 4000, 3000, -kNaN, {4000, 3000}},
        Case{"ExactlyOneGivesOnePixel", 4000, 3000, 1, {1, 1}},
        Case{"TinyPositiveGivesOnePixel", 4000, 3000, 1e-300, {1, 1}},
        Case{"SmallestDoubleGivesOnePixel", 4000, 3000, std::numeric_limits<double>::denorm_min(), {1, 1}},
        Case{"ExactlyTheLongestSide", 4000, 3000, 4000, {4000, 3000}},
        Case{"LargerThanTheImage", 4000, 3000, 1e9, {4000, 3000}},
        Case{"ZeroSidesStayOnePixel", 0, 0, 0, {1, 1}},
        Case{"OneZeroSide", 0, 3000, 1600, {1, 1600}},
        Case{"LargestSidesAtDefault", kMax, kMax, 0, {1600, 1600}},
        Case{"LargestSidesKeptWhole", kMax, 1, kInfinity, {kMax, 1}},
        Case{"SquareAtOddLimit", 1000, 1000, 333.5, {334, 334}}),
    [](testing::TestParamInfo<Case> const& info) { return std::string(info.param.name); });

struct BoxCase {
  char const* name;
  std::uint32_t width;
  std::uint32_t height;
  double maxWidth;
  double maxHeight;
  TargetSize expected;
};

class ComputeTargetSizeInBoxTest : public testing::TestWithParam<BoxCase> {};

TEST_P(ComputeTargetSizeInBoxTest, FitsTheBox) {
  BoxCase const& c = GetParam();
  EXPECT_EQ(ComputeTargetSizeInBox(c.width, c.height, c.maxWidth, c.maxHeight), c.expected);
}

// The smaller of the two scales wins. For 4000x3000 in 300x300 they are 0.075 and 0.1, so the
// result is 300x225. With the width free and a height of 600 the scale is 0.2, which gives
// 800x600.
INSTANTIATE_TEST_SUITE_P(
    Table, ComputeTargetSizeInBoxTest,
    testing::Values(BoxCase{"NoLimitKeepsFullSize", 4000, 3000, 0, 0, {4000, 3000}},
                    BoxCase{"WidthDecides", 4000, 3000, 300, 300, {300, 225}},
                    BoxCase{"HeightDecides", 3000, 4000, 300, 300, {225, 300}},
                    BoxCase{"OnlyWidthLimited", 4000, 3000, 1000, 0, {1000, 750}},
                    BoxCase{"OnlyHeightLimited", 4000, 3000, 0, 1500, {2000, 1500}},
                    BoxCase{"NeverEnlarged", 200, 100, 1000, 1000, {200, 100}},
                    BoxCase{"NegativeNaNAndInfinityAreFree", 4000, 3000, -1, kNaN, {4000, 3000}},
                    BoxCase{"InfinityIsFree", 4000, 3000, kInfinity, 600, {800, 600}},
                    BoxCase{"TinyBoxKeepsOnePixel", 4000, 3, 0.5, 0.5, {1, 1}},
                    BoxCase{"ZeroSideStaysOnePixel", 0, 3000, 100, 100, {1, 100}}),
    [](testing::TestParamInfo<BoxCase> const& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrone
