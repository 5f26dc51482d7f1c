// The size rule of a picked image: the longer side is brought down to the
// limit the script asked for, never enlarged, both sides by one scale.
//
// Implemented in compute_target_size.cpp.
#pragma once

#include <cstdint>

namespace tavrone {

struct TargetSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(TargetSize const&, TargetSize const&) = default;
};

// The limit used when the script asks for 0 or less.
inline constexpr double kDefaultMaxEdge = 1600.0;

// The size to re-encode an image of the given displayed size at. A maxEdge of
// 0 or less means the default limit; NaN and infinity keep the full size;
// every side of the answer is at least 1.
TargetSize ComputeTargetSize(std::uint32_t orientedWidth, std::uint32_t orientedHeight,
                             double maxEdge) noexcept;

// The size to re-encode an image at so that it fits a box of maxWidth by
// maxHeight, as the image picker packages ask: a limit of 0 or less, NaN or
// infinity leaves that side free; never enlarged; every side at least 1.
TargetSize ComputeTargetSizeInBox(std::uint32_t orientedWidth, std::uint32_t orientedHeight, double maxWidth,
                                  double maxHeight) noexcept;

}  // namespace tavrone
