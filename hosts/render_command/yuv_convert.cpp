#include "hosts/render_command/yuv_convert.h"

#include <cstddef>

namespace tressil::host {
namespace {

// BT.709 weights scaled to limited range, times 2^8: small enough that every
// product and sum fits in 16 bits, so the loops vectorise even with plain SSE2.
// The chroma rows sum to zero and the luma row to 220, so that greys come out
// exactly neutral and white exactly 235.
constexpr int kYr = 47, kYg = 157, kYb = 16;
constexpr int kCbR = -26, kCbG = -86, kCbB = 112;
constexpr int kCrR = 112, kCrG = -102, kCrB = -10;
static_assert(kCbR + kCbG + kCbB == 0 && kCrR + kCrG + kCrB == 0 && kYr + kYg + kYb == 220);

// Integer work only, so the wider build gives the same bytes; it halves the
// time of a 1080p frame where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
#define TRESSIL_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define TRESSIL_WIDE_VECTORS
#endif

TRESSIL_WIDE_VECTORS void LumaRow(const std::uint32_t* __restrict source, std::uint8_t* __restrict out,
                                  int width) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t p = source[x];
    const auto r = static_cast<std::uint16_t>((p >> 16) & 0xFF);
    const auto g = static_cast<std::uint16_t>((p >> 8) & 0xFF);
    const auto b = static_cast<std::uint16_t>(p & 0xFF);
    const auto sum = static_cast<std::uint16_t>(kYr * r + kYg * g + kYb * b + 128);
    out[x] = static_cast<std::uint8_t>(16 + (sum >> 8));
  }
}

TRESSIL_WIDE_VECTORS void ChromaRow(const std::uint32_t* __restrict top,
                                    const std::uint32_t* __restrict bottom, std::uint8_t* __restrict cb,
                                    std::uint8_t* __restrict cr, int halfWidth) {
  for (int x = 0; x < halfWidth; ++x) {
    const std::uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
    // The rounded mean of the 2x2 block, per channel.
    const auto r = static_cast<std::int16_t>(
        (((a >> 16) & 0xFF) + ((b >> 16) & 0xFF) + ((c >> 16) & 0xFF) + ((d >> 16) & 0xFF) + 2) >> 2);
    const auto g = static_cast<std::int16_t>(
        (((a >> 8) & 0xFF) + ((b >> 8) & 0xFF) + ((c >> 8) & 0xFF) + ((d >> 8) & 0xFF) + 2) >> 2);
    const auto bl = static_cast<std::int16_t>(((a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (d & 0xFF) + 2) >> 2);
    const auto u = static_cast<std::int16_t>(kCbR * r + kCbG * g + kCbB * bl + 128);
    const auto v = static_cast<std::int16_t>(kCrR * r + kCrG * g + kCrB * bl + 128);
    cb[x] = static_cast<std::uint8_t>(128 + (u >> 8));
    cr[x] = static_cast<std::uint8_t>(128 + (v >> 8));
  }
}

}  // namespace

void ConvertToYuv420(const std::uint32_t* pixels, int width, int height, int pitch, const YuvPlanes& out) {
  for (int y = 0; y < height; y += 2) {
    const std::uint32_t* top = pixels + static_cast<std::size_t>(y) * pitch;
    const std::uint32_t* bottom = top + pitch;
    std::uint8_t* yTop = out.y + static_cast<std::ptrdiff_t>(y) * out.yStride;
    LumaRow(top, yTop, width);
    LumaRow(bottom, yTop + out.yStride, width);
    ChromaRow(top, bottom, out.cb + static_cast<std::ptrdiff_t>(y / 2) * out.cbStride,
              out.cr + static_cast<std::ptrdiff_t>(y / 2) * out.crStride, width / 2);
  }
}

}  // namespace tressil::host
