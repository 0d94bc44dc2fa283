/*
 * Shades the samples of one sphere in blocks, with one kernel source built for several vector
 * widths. PrepareSampleShading gathers the values that stay fixed for the sphere, and both entry
 * points then read them. ShadeSamples runs a kernel over each block and finishes the samples it
 * leaves open with std::pow, except for the table highlight, which goes point by point.
 * ApplyHighlights does the highlight step alone, on colours and cosines that the caller already
 * has. Nothing is kept between calls but the memo that a caller may pass in.
 */
#include "render/batched_shading.h"

#include <algorithm>
#include <cmath>

#include "render/lanes_sse2.h"
#include "render/lighting.h"
#include "render/processor_probe.h"
#if TRESSIL_WIDE_LANES
#include "render/lanes_avx.h"
#include "render/lanes_avx512.h"
#endif

namespace tressil {

SampleShading PrepareSampleShading(const Sphere& sphere, std::int32_t lightX, std::int32_t lightY,
                                   std::int32_t lightZ, const Light& light, const Camera& camera,
                                   const SpecularTable& specularTable, std::int32_t lanes,
                                   CosineFloorMemo* memo) {
  // The empty braces zero every field, so plainDifferences, which is not assigned below, starts
  // out false.
  SampleShading s{};
  s.centerX = sphere.x;
  s.centerY = sphere.y;
  s.centerZ = sphere.z;
  s.lightX = lightX;
  s.lightY = lightY;
  s.lightZ = lightZ;
  s.eyeX = camera.centerX;
  s.eyeY = camera.centerY;
  s.eyeZ = camera.eyeDistance;
  s.attenuation = light.attenuation;
  s.diffuse = sphere.diffuse;
  s.ambient = static_cast<double>(light.ambient);
  // A product with the reciprocal can differ in its last bit from a division by 255, so the form
  // matters for equal results.
  s.ambientTerm = s.ambient * kInv255;
  s.specular = light.specularColor;
  s.specularRed = static_cast<double>((light.specularColor >> 16) & 255u);
  s.specularGreen = static_cast<double>((light.specularColor >> 8) & 255u);
  s.specularBlue = static_cast<double>(light.specularColor & 255u);
  // Only the exact value 1 turns a highlight on, and the table wins when both flags are 1.
  if (sphere.useTableSpecular == 1) {
    s.highlight = Highlight::Table;
    s.gain = sphere.tableGain;
  } else if (sphere.useMirrorSpecular == 1) {
    s.highlight = Highlight::Mirror;
    s.gain = sphere.mirrorGain;
  } else {
    s.highlight = Highlight::None;
    s.gain = 0;
  }
  s.shininess = sphere.shininess;
  // The three values compared are exactly the arguments of HighlightCosineFloor; an argument added
  // there has to join this test, or a stale floor would be reused.
  if (memo != nullptr && memo->set && memo->gain == s.gain && memo->shininess == s.shininess &&
      memo->specular == s.specular) {
    s.cosineFloor = memo->floor;
  } else {
    s.cosineFloor = HighlightCosineFloor(s.gain, s.shininess, s.specular);
    // The values follow the field order of CosineFloorMemo. A sphere without a highlight stores
    // its entry too, with gain 0, and so displaces the one before it.
    if (memo != nullptr) *memo = {s.gain, s.shininess, s.specular, s.cosineFloor, true};
  }
  // Up to 2^1000 no bound of the highlight's share, nor its product with a
  // channel, overflows.
  s.settles = s.shininess >= 1 && s.shininess <= 16 && s.gain >= 0 && s.gain <= 0x1p1000;
  // Any other request becomes 2, for example 16 or 0, so the switches below meet only 8, 4 and 2.
  s.lanes = lanes == 8 ? 8 : lanes == 4 ? 4 : 2;
  // Only the address is kept, so the table must outlive the shading.
  s.specularTable = &specularTable;
  return s;
}

namespace {

namespace narrow {
using Lanes = Sse2Lanes;
#include "render/shade_lanes.inc"
}  // namespace narrow

#if TRESSIL_WIDE_LANES
// The kernel source is included once per lane type: the alias Lanes picks the registers, and the
// namespace keeps each copy's Shade and Settle apart.
TRESSIL_AVX_BEGIN
namespace wide {
using Lanes = AvxLanes;
#include "render/shade_lanes.inc"
}  // namespace wide
TRESSIL_AVX_END
// GCC's own AVX-512 headers leave the merge operands of their conversions
// undefined on purpose, which its warning takes for a fault.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TRESSIL_AVX512_BEGIN
namespace widest {
using Lanes = Avx512Lanes;
#include "render/shade_lanes.inc"
}  // namespace widest
TRESSIL_AVX512_END
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#else
// Without x86's wide vectors (WebAssembly), four lanes are two pairs of two-lane
// registers: more independent work in each pass of the loop, the same bits.
// Eight lanes are never asked for (LanesAvailable); should they be, the four
// give the same bits.
namespace wide {
using Lanes = Sse2PairLanes;
#include "render/shade_lanes.inc"
}  // namespace wide
namespace widest = wide;
#endif

// The kernel of the shading's lanes.
std::int32_t ShadeBy(const SampleShading& s, const std::int32_t* columns, const PackedColor* bases,
                     const std::int32_t* rows, const std::int32_t* depths, std::int32_t count,
                     PackedColor* out, double* cosines, std::int32_t* highlighted, std::int32_t* open) {
  // The result is the number of indices placed in open, which ShadeSamples passes on to
  // TakePowers.
  switch (s.lanes) {
    case 8:
      return widest::Shade(s, columns, bases, rows, depths, count, out, cosines, highlighted, open);
    case 4:
      return wide::Shade(s, columns, bases, rows, depths, count, out, cosines, highlighted, open);
    default:
      return narrow::Shade(s, columns, bases, rows, depths, count, out, cosines, highlighted, open);
  }
}
std::int32_t SettleBy(const SampleShading& s, const double* cosines, PackedColor* colors, std::int32_t count,
                      std::int32_t* unsettled) {
  switch (s.lanes) {
    case 8:
      return widest::Settle(s, cosines, colors, count, unsettled);
    case 4:
      return wide::Settle(s, cosines, colors, count, unsettled);
    default:
      return narrow::Settle(s, cosines, colors, count, unsettled);
  }
}

// The samples that the kernels leave open take the library's power, as
// ShadeMirrorSpecular does.
void TakePowers(const SampleShading& shading, const double* cosines, PackedColor* colors,
                const std::int32_t* open, std::int32_t count) {
  // The indices in open count from the start of the block, as do cosines and colors: in a block
  // starting at sample 256, index 3 is sample 259.
  const double exponent = static_cast<double>(shading.shininess);
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t i = open[k];
    colors[i] = Brighten(colors[i], shading.specular, std::pow(cosines[i], exponent) * shading.gain);
  }
}

}  // namespace

// The kind of highlight is not checked here: the gain is applied as a mirror gain whatever the
// shading's highlight says.
void ApplyHighlights(const SampleShading& shading, const double* cosines, PackedColor* colors,
                     std::int32_t count) {
  constexpr std::int32_t kBlock = 128;
  std::int32_t unsettled[kBlock + kShadingPad];
  // The block size is a multiple of kShadingPad, so only the last block can be partial: 130
  // samples make blocks of 128 and 2, and the second may touch entries up to a count of 136.
  for (std::int32_t done = 0; done < count; done += kBlock) {
    const std::int32_t n = std::min(kBlock, count - done);
    std::int32_t open = n;
    if (shading.settles) {
      open = SettleBy(shading, cosines + done, colors + done, n, unsettled);
    } else {
      // Outside the range that settles allows, every index is listed, so each sample of the block
      // takes the power.
      for (std::int32_t k = 0; k < n; ++k) unsettled[k] = k;
    }
    // A listed colour must still be without its highlight, since this step adds it; a settled one
    // is not listed and so is not brightened twice.
    TakePowers(shading, cosines + done, colors + done, unsettled, open);
  }
}

void ShadeSamples(const SampleShading& shading, const std::int32_t* columns, const PackedColor* bases,
                  const std::int32_t* rows, const std::int32_t* depths, std::int32_t count,
                  PackedColor* out) {
  // The table highlight does not use the kernels: each point takes its diffuse colour first, and
  // that colour is what the specular step brightens.
  if (shading.highlight == Highlight::Table) {
    for (std::int32_t i = 0; i < count; ++i) {
      const PackedColor c = ShadeDiffuse(bases[i], columns[i], rows[i], depths[i], shading.attenuation,
                                         shading.lightX, shading.lightY, shading.lightZ, shading.diffuse,
                                         shading.centerX, shading.centerY, shading.centerZ, shading.ambient);
      out[i] = ShadeTableSpecular(*shading.specularTable, c, columns[i], rows[i], depths[i], shading.specular,
                                  shading.lightX, shading.lightY, shading.lightZ, shading.gain,
                                  shading.shininess, shading.centerX, shading.centerY, shading.centerZ,
                                  shading.eyeX, shading.eyeY, shading.eyeZ);
    }
    return;
  }
  constexpr std::int32_t kBlock = 256;
  // The alignment covers a register of four doubles, 32 bytes, but does not promise the 64 bytes
  // of an eight-double one.
  alignas(32) double cosines[kBlock];
  std::int32_t highlighted[kBlock / 2];  // a vector of the narrowest kernel each
  std::int32_t open[kBlock + kShadingPad];
  for (std::int32_t done = 0; done < count; done += kBlock) {
    const std::int32_t n = std::min(kBlock, count - done);
    PackedColor* const block = out + done;
    const std::int32_t openCount = ShadeBy(shading, columns + done, bases + done, rows + done, depths + done,
                                           n, block, cosines, highlighted, open);
    // The powers are taken before the next block, because cosines and open are reused and the next
    // kernel call overwrites them.
    TakePowers(shading, cosines, block, open, openCount);
  }
}

}  // namespace tressil
