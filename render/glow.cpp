#include "render/glow.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/wrap_int.h"
#include "render/color.h"

namespace tressil {
namespace {

// The halo never reaches this distance from the centre, whatever the size.
constexpr std::int32_t kHaloLimit = 48;

// Floor of the square root of every squared distance inside the halo.
constexpr std::array<std::uint8_t, kHaloLimit* kHaloLimit> kHaloDistances = [] {
  std::array<std::uint8_t, kHaloLimit * kHaloLimit> table{};
  std::int32_t root = 0;
  for (std::int32_t x = 0; x < kHaloLimit * kHaloLimit; ++x) {
    while ((root + 1) * (root + 1) <= x) ++root;
    table[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(root);
  }
  return table;
}();

}  // namespace

// Every write is an OR, so the order of the writes, and writing a pixel twice
// with one value, change nothing: each value is worked out once for all the
// pixels that take it.
void DrawGlow(const PixelBuffer& frame, std::int32_t cx, std::int32_t cy, std::int32_t size,
              PackedColor glowColor, PackedColor maskColor, std::int32_t /*reserved*/) {
  std::uint32_t* const pixels = frame.pixels;
  const std::int32_t width = frame.width, height = frame.height, pitch = frame.pitch;
  const std::int32_t halfSize = size / 2;
  const std::int32_t haloRadius = std::min(halfSize, kHaloLimit);
  if (cx < 0 || cx > width || cy < 0 || cy > height || size <= 0) return;

  // Coordinates are in 64 bits, so that a large size cannot overflow a bound.
  const auto columnIn = [width](std::int64_t i) { return i >= 0 && i < width; };
  const auto rowIn = [height](std::int64_t j) { return j >= 0 && j < height; };
  const auto orInto = [pixels, pitch](std::int64_t i, std::int64_t j, PackedColor value) {
    pixels[static_cast<std::size_t>(i) + static_cast<std::size_t>(pitch) * static_cast<std::size_t>(j)] |=
        value;
  };

  // Bars: a horizontal one three rows high and a vertical one three columns
  // wide; at distance a along either, the centre line takes one value and the
  // two lines beside it another. The centre lies within the buffer or on its
  // far edge, so the distances run to the farthest edge at most.
  const std::int64_t farthest = std::max(
      {std::int64_t{cx}, std::int64_t{width} - 1 - cx, std::int64_t{cy}, std::int64_t{height} - 1 - cy});
  const std::int64_t barLast = std::min<std::int64_t>(size, farthest);
  const bool above = rowIn(std::int64_t{cy} - 1), level = rowIn(cy), below = rowIn(std::int64_t{cy} + 1);
  const bool left = columnIn(std::int64_t{cx} - 1), middle = columnIn(cx),
             right = columnIn(std::int64_t{cx} + 1);
  const auto barColumn = [&](std::int64_t i, PackedColor centre, PackedColor side) {
    if (!columnIn(i)) return;
    if (above) orInto(i, std::int64_t{cy} - 1, side);
    if (level) orInto(i, cy, centre);
    if (below) orInto(i, std::int64_t{cy} + 1, side);
  };
  const auto barRow = [&](std::int64_t j, PackedColor centre, PackedColor side) {
    if (!rowIn(j)) return;
    if (left) orInto(std::int64_t{cx} - 1, j, side);
    if (middle) orInto(cx, j, centre);
    if (right) orInto(std::int64_t{cx} + 1, j, side);
  };
  const auto fades = [glowColor, size, halfSize](std::int64_t a, PackedColor& centre, PackedColor& side) {
    const std::int32_t along = static_cast<std::int32_t>(a);
    centre = FadeColor(glowColor, along, size);
    side = FadeColor(glowColor, WrapAdd(along, 2), halfSize);
  };
  std::int64_t a = 0;
  // Where the centre is at least a pixel inside every edge, the distances at
  // which all four arms lie in the buffer need no test.
  if (above && below && left && right) {
    const std::int64_t inside = std::min({barLast, std::int64_t{cx}, std::int64_t{width} - 1 - cx,
                                          std::int64_t{cy}, std::int64_t{height} - 1 - cy});
    const std::size_t stride = static_cast<std::size_t>(pitch);
    std::uint32_t* const levelRow = pixels + stride * static_cast<std::size_t>(cy);
    std::uint32_t* const aboveRow = levelRow - stride;
    std::uint32_t* const belowRow = levelRow + stride;
    for (; a <= inside; ++a) {
      PackedColor centre, side;
      fades(a, centre, side);
      for (const std::size_t i : {static_cast<std::size_t>(cx + a), static_cast<std::size_t>(cx - a)}) {
        aboveRow[i] |= side;
        levelRow[i] |= centre;
        belowRow[i] |= side;
      }
      for (std::uint32_t* const row : {levelRow + stride * static_cast<std::size_t>(a),
                                       levelRow - stride * static_cast<std::size_t>(a)}) {
        row[cx - 1] |= side;
        row[cx] |= centre;
        row[cx + 1] |= side;
      }
    }
  }
  for (; a <= barLast; ++a) {
    PackedColor centre, side;
    fades(a, centre, side);
    barColumn(cx + a, centre, side);
    barColumn(cx - a, centre, side);
    barRow(cy + a, centre, side);
    barRow(cy - a, centre, side);
  }

  // Diagonal rays: the point (cx + t, cy + t) of the first ray for t from
  // -rayLength to rayLength where it lies in the buffer, and with it, where it
  // does, its mirror (cx - t, cy + t) across the centre column. Both t = a and
  // t = -a take one value.
  const std::int32_t rayLength = static_cast<std::int32_t>((std::int64_t{2} * size) / 3);
  const std::int64_t rayLast = std::min<std::int64_t>(rayLength, farthest);
  for (std::int64_t a = 0; a <= rayLast; ++a) {
    const PackedColor v = FadeColor(glowColor, static_cast<std::int32_t>(2 * a + 1), rayLength);
    const bool ahead = columnIn(cx + a), behind = columnIn(cx - a);
    if (ahead && rowIn(cy + a)) {
      orInto(cx + a, cy + a, v);
      if (behind) orInto(cx - a, cy + a, v);
    }
    if (behind && rowIn(cy - a)) {
      orInto(cx - a, cy - a, v);
      if (ahead) orInto(cx + a, cy - a, v);
    }
  }

  // Halo: rings whose colour shifts with the distance g from the centre, each
  // ring's value worked out once. Only distances below both the size and the
  // limit are drawn, so only squared distances below the square of the smaller,
  // within haloRadius of the centre along each axis.
  const std::int32_t rings = std::min(size, kHaloLimit);
  PackedColor ring[kHaloLimit];
  for (std::int32_t g = 0; g < rings; ++g) {
    const std::uint32_t shift = static_cast<std::uint32_t>(g) % 32u;
    const PackedColor halo = glowColor == maskColor ? (glowColor << shift) & maskColor : glowColor >> shift;
    ring[g] = FadeColor(halo, g, haloRadius);
  }
  const std::int32_t reach = rings * rings;
  // The centre lies within the buffer or on its far edge, so these bounds fit
  // 32 bits; a span past the buffer is empty (first beyond last).
  const std::int32_t rowFirst = std::max(cy - haloRadius, 0),
                     rowLast = static_cast<std::int32_t>(
                         std::min<std::int64_t>(std::int64_t{cy} + haloRadius, height - 1));
  const std::int32_t columnFirst = std::max(cx - haloRadius, 0),
                     columnLast = static_cast<std::int32_t>(
                         std::min<std::int64_t>(std::int64_t{cx} + haloRadius, width - 1));
  // Columns cx - a and cx + a, and rows cy - b and cy + b, take one value: for
  // each b, a runs over the distances where both columns lie in the buffer,
  // then where only one does (the centre may lie on the far edge, one column
  // or row past the last). A row outside the buffer takes its mirror's place.
  const std::int32_t leftFirst = cx > columnLast ? cx - columnLast : 0;
  for (std::int32_t b = 0; b <= haloRadius; ++b) {
    const std::int32_t left2 = reach - b * b;  // a * a must stay below this
    if (left2 <= 0) break;
    const bool upIn = cy - b >= rowFirst && cy - b <= rowLast, downIn = cy + b <= rowLast;
    if (!upIn && !downIn) continue;
    const std::int32_t span = kHaloDistances[static_cast<std::size_t>(left2 - 1)];
    const std::int32_t leftLast = std::min(span, cx - columnFirst);
    const std::int32_t rightLast = std::min(span, columnLast - cx);  // negative: none
    const auto rowAt = [pixels, pitch](std::int32_t j) {
      return pixels + static_cast<std::size_t>(pitch) * static_cast<std::size_t>(j);
    };
    std::uint32_t* const up = rowAt(upIn ? cy - b : cy + b);
    std::uint32_t* const down = rowAt(downIn ? cy + b : cy - b);
    const auto value = [&ring, b](std::int32_t a) {
      return ring[kHaloDistances[static_cast<std::size_t>(a * a + b * b)]];
    };
    for (std::int32_t a = leftFirst; a <= std::min(leftLast, rightLast); ++a) {
      const PackedColor v = value(a);
      up[cx - a] |= v;
      up[cx + a] |= v;
      down[cx - a] |= v;
      down[cx + a] |= v;
    }
    for (std::int32_t a = std::max(leftFirst, rightLast + 1); a <= leftLast; ++a) {
      const PackedColor v = value(a);
      up[cx - a] |= v;
      down[cx - a] |= v;
    }
    for (std::int32_t a = leftLast + 1; a <= rightLast; ++a) {
      const PackedColor v = value(a);
      up[cx + a] |= v;
      down[cx + a] |= v;
    }
  }
}

}  // namespace tressil
