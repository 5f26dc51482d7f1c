#include "modules/image_picker/compute_target_size.h"

#include <algorithm>
#include <limits>

namespace tavrone {
namespace {

std::uint32_t ScaleSide(std::uint32_t side, double scale) noexcept {
  // scale lies in (0, 1], so the rounded side never exceeds the source side
  // and always fits the unsigned 32-bit range.
  auto scaled = static_cast<std::uint32_t>(side * scale + 0.5);
  return std::max<std::uint32_t>(scaled, 1);
}

}  // namespace

TargetSize ComputeTargetSize(std::uint32_t orientedWidth, std::uint32_t orientedHeight,
                             double maxEdge) noexcept {
  // A NaN fails this comparison and stays NaN, which keeps the full size below.
  double limit = maxEdge <= 0 ? kDefaultMaxEdge : maxEdge;
  std::uint32_t longest = std::max(orientedWidth, orientedHeight);
  double scale = limit / longest;
  // Written so that a NaN limit, and the infinity of a longest side of 0,
  // both land on 1.0.
  if (!(scale < 1.0)) scale = 1.0;
  return {ScaleSide(orientedWidth, scale), ScaleSide(orientedHeight, scale)};
}

TargetSize ComputeTargetSizeInBox(std::uint32_t orientedWidth, std::uint32_t orientedHeight, double maxWidth,
                                  double maxHeight) noexcept {
  double scale = 1.0;
  auto fit = [&](double limit, std::uint32_t side) {
    if (limit > 0 && limit < std::numeric_limits<double>::infinity() && side > 0) scale = std::min(scale, limit / side);
  };
  fit(maxWidth, orientedWidth);
  fit(maxHeight, orientedHeight);
  return {ScaleSide(orientedWidth, scale), ScaleSide(orientedHeight, scale)};
}

}  // namespace tavrone
