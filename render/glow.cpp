#include "render/glow.h"

#include <algorithm>
#include <array>
#include <cstddef>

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

void DrawGlow(const PixelBuffer& frame, std::int32_t cx, std::int32_t cy, std::int32_t size,
              PackedColor glowColor, PackedColor maskColor, std::int32_t /*reserved*/) {
  std::uint32_t* const pixels = frame.pixels;
  const std::int32_t width = frame.width, height = frame.height, pitch = frame.pitch;
  const std::int32_t halfSize = size / 2;
  const std::int32_t haloRadius = std::min(halfSize, kHaloLimit);
  if (cx < 0 || cx > width || cy < 0 || cy > height || size <= 0) return;

  const auto orInto = [pixels, pitch](std::int64_t i, std::int64_t j, PackedColor value) {
    pixels[static_cast<std::size_t>(i) + static_cast<std::size_t>(pitch) * static_cast<std::size_t>(j)] |=
        value;
  };
  // The span lo..hi of one axis clipped to 0..limit-1; loops run over it in 64
  // bits, so a large size cannot overflow the bounds.
  const auto clipLo = [](std::int64_t lo) { return std::max<std::int64_t>(lo, 0); };
  const auto clipHi = [](std::int64_t hi, std::int32_t limit) {
    return std::min<std::int64_t>(hi, std::int64_t{limit} - 1);
  };
  const auto distance = [](std::int64_t a, std::int64_t b) {
    return static_cast<std::int32_t>(a > b ? a - b : b - a);
  };

  // Horizontal bar, three rows high.
  for (std::int64_t i = clipLo(std::int64_t{cx} - size); i <= clipHi(std::int64_t{cx} + size, width); ++i) {
    const std::int32_t along = distance(cx, i);
    for (std::int64_t j = clipLo(cy - 1); j <= clipHi(std::int64_t{cy} + 1, height); ++j) {
      orInto(i, j, j == cy ? FadeColor(glowColor, along, size) : FadeColor(glowColor, along + 2, halfSize));
    }
  }
  // Vertical bar, three columns wide.
  for (std::int64_t j = clipLo(std::int64_t{cy} - size); j <= clipHi(std::int64_t{cy} + size, height); ++j) {
    const std::int32_t along = distance(cy, j);
    for (std::int64_t i = clipLo(cx - 1); i <= clipHi(std::int64_t{cx} + 1, width); ++i) {
      orInto(i, j, i == cx ? FadeColor(glowColor, along, size) : FadeColor(glowColor, along + 2, halfSize));
    }
  }
  // Diagonal rays: each point of the first ray that lies in the buffer carries
  // its mirror across the centre column with it.
  const std::int32_t rayLength = static_cast<std::int32_t>((std::int64_t{2} * size) / 3);
  const std::int64_t tFirst =
      std::max<std::int64_t>({-std::int64_t{rayLength}, -std::int64_t{cx}, -std::int64_t{cy}});
  const std::int64_t tLast = std::min<std::int64_t>(
      {std::int64_t{rayLength}, std::int64_t{width} - 1 - cx, std::int64_t{height} - 1 - cy});
  for (std::int64_t t = tFirst; t <= tLast; ++t) {
    const std::int64_t j = cy + t;
    const PackedColor v =
        FadeColor(glowColor, static_cast<std::int32_t>(2 * (t < 0 ? -t : t) + 1), rayLength);
    orInto(cx + t, j, v);
    const std::int64_t mirror = cx - t;
    if (mirror >= 0 && mirror < width) orInto(mirror, j, v);
  }
  // Halo: rings whose colour shifts with the distance g from the centre, each
  // ring's value worked out once. Only distances below both the size and the
  // limit are drawn, so only squared distances below the square of the smaller.
  const std::int32_t rings = std::min(size, kHaloLimit);
  PackedColor ring[kHaloLimit];
  for (std::int32_t g = 0; g < rings; ++g) {
    const std::uint32_t shift = static_cast<std::uint32_t>(g) % 32u;
    const PackedColor halo = glowColor == maskColor ? (glowColor << shift) & maskColor : glowColor >> shift;
    ring[g] = FadeColor(halo, g, haloRadius);
  }
  const std::int32_t reach = rings * rings;
  for (std::int64_t i = clipLo(std::int64_t{cx} - haloRadius);
       i <= clipHi(std::int64_t{cx} + haloRadius, width); ++i) {
    const std::int32_t di = cx - static_cast<std::int32_t>(i);
    for (std::int64_t j = clipLo(std::int64_t{cy} - haloRadius);
         j <= clipHi(std::int64_t{cy} + haloRadius, height); ++j) {
      const std::int32_t dj = cy - static_cast<std::int32_t>(j);
      const std::int32_t d2 = di * di + dj * dj;
      if (d2 >= reach) continue;
      orInto(i, j, ring[kHaloDistances[static_cast<std::size_t>(d2)]]);
    }
  }
}

}  // namespace tressil
