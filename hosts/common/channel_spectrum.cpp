/*
 * Computes one channel's 512-point spectrum as level bytes without calling a sine, cosine or
 * logarithm function. The constructor fills a Hann window from the quarter-wave table; Analyze
 * multiplies the samples by it, stores them in bit-reversed slots, runs the FFT in place and
 * passes each bin's scaled magnitude to ScaleAmplitude, which searches a table of thresholds. The
 * work arrays are overwritten at the start of each Analyze, so one object can serve several
 * channels in turn, but not two calls at once.
 */
#include "hosts/common/channel_spectrum.h"

#include <cmath>

namespace tressil::host {
namespace {

constexpr int kHalf = kWindowSize / 2;
// The quarter-wave table has kQuarter + 1 = 129 entries because both ends are read: index 0 gives
// 0 and index 128 gives exactly 1.
constexpr int kQuarter = kWindowSize / 4;
// The number of bits in a sample index, and so of FFT passes. The assert ties it to kWindowSize,
// since ReverseBits would otherwise yield wrong slots.
constexpr int kLog2Size = 9;
static_assert(1 << kLog2Size == kWindowSize);

// sin(pi * j / 256), correctly rounded, for j = 0 to 128: the quarter wave that
// every sine and cosine of the window and the twiddle factors is read from.
constexpr double kQuarterSine[kQuarter + 1] = {
    0.0,
    0x1.921d1fcdec784p-7,
    0x1.92155f7a3667ep-6,
    0x1.2d865759455cdp-5,
    0x1.91f65f10dd814p-5,
    0x1.f656e79f820e0p-5,
    0x1.2d52092ce19f6p-4,
    0x1.5f6d00a9aa419p-4,
    0x1.917a6bc29b42cp-4,
    0x1.c3785c79ec2d5p-4,
    0x1.f564e56a9730ep-4,
    0x1.139f0cedaf577p-3,
    0x1.2c8106e8e613ap-3,
    0x1.45576b1293e5ap-3,
    0x1.5e214448b3fc6p-3,
    0x1.76dd9de50bf31p-3,
    0x1.8f8b83c69a60bp-3,
    0x1.a82a025b00451p-3,
    0x1.c0b826a7e4f63p-3,
    0x1.d934fe5454311p-3,
    0x1.f19f97b215f1bp-3,
    0x1.04fb80e37fdaep-2,
    0x1.111d262b1f677p-2,
    0x1.1d3443f4cdb3ep-2,
    0x1.294062ed59f06p-2,
    0x1.35410c2e18152p-2,
    0x1.4135c94176601p-2,
    0x1.4d1e24278e76ap-2,
    0x1.58f9a75ab1fddp-2,
    0x1.64c7ddd3f27c6p-2,
    0x1.7088530fa459fp-2,
    0x1.7c3a9311dcce7p-2,
    0x1.87de2a6aea963p-2,
    0x1.9372a63bc93d7p-2,
    0x1.9ef7943a8ed8ap-2,
    0x1.aa6c82b6d3fcap-2,
    0x1.b5d1009e15cc0p-2,
    0x1.c1249d8011ee7p-2,
    0x1.cc66e9931c45ep-2,
    0x1.d79775b86e389p-2,
    0x1.e2b5d3806f63bp-2,
    0x1.edc1952ef78d6p-2,
    0x1.f8ba4dbf89abap-2,
    0x1.01cfc874c3eb7p-1,
    0x1.073879922ffeep-1,
    0x1.0c9704d5d898fp-1,
    0x1.11eb3541b4b23p-1,
    0x1.1734d63dedb49p-1,
    0x1.1c73b39ae68c8p-1,
    0x1.21a799933eb59p-1,
    0x1.26d054cdd12dfp-1,
    0x1.2bedb25faf3eap-1,
    0x1.30ff7fce17035p-1,
    0x1.36058b10659f3p-1,
    0x1.3affa292050b9p-1,
    0x1.3fed9534556d4p-1,
    0x1.44cf325091dd6p-1,
    0x1.49a449b9b0939p-1,
    0x1.4e6cabbe3e5e9p-1,
    0x1.5328292a35596p-1,
    0x1.57d69348ceca0p-1,
    0x1.5c77bbe65018cp-1,
    0x1.610b7551d2cdfp-1,
    0x1.6591925f0783dp-1,
    0x1.6a09e667f3bcdp-1,
    0x1.6e74454eaa8afp-1,
    0x1.72d0837efff96p-1,
    0x1.771e75f037261p-1,
    0x1.7b5df226aafafp-1,
    0x1.7f8ece3571771p-1,
    0x1.83b0e0bff976ep-1,
    0x1.87c400fba2ebfp-1,
    0x1.8bc806b151741p-1,
    0x1.8fbcca3ef940dp-1,
    0x1.93a22499263fbp-1,
    0x1.9777ef4c7d742p-1,
    0x1.9b3e047f38741p-1,
    0x1.9ef43ef29af94p-1,
    0x1.a29a7a0462782p-1,
    0x1.a63091b02fae2p-1,
    0x1.a9b66290ea1a3p-1,
    0x1.ad2bc9e21d511p-1,
    0x1.b090a58150200p-1,
    0x1.b3e4d3ef55712p-1,
    0x1.b728345196e3ep-1,
    0x1.ba5aa673590d2p-1,
    0x1.bd7c0ac6f952ap-1,
    0x1.c08c426725549p-1,
    0x1.c38b2f180bdb1p-1,
    0x1.c678b3488739bp-1,
    0x1.c954b213411f5p-1,
    0x1.cc1f0f3fcfc5cp-1,
    0x1.ced7af43cc773p-1,
    0x1.d17e7743e35dcp-1,
    0x1.d4134d14dc93ap-1,
    0x1.d696173c9e68bp-1,
    0x1.d906bcf328d46p-1,
    0x1.db6526238a09bp-1,
    0x1.ddb13b6ccc23cp-1,
    0x1.dfeae622dbe2bp-1,
    0x1.e212104f686e5p-1,
    0x1.e426a4b2bc17ep-1,
    0x1.e6288ec48e112p-1,
    0x1.e817bab4cd10dp-1,
    0x1.e9f4156c62ddap-1,
    0x1.ebbd8c8df0b74p-1,
    0x1.ed740e7684963p-1,
    0x1.ef178a3e473c2p-1,
    0x1.f0a7efb9230d7p-1,
    0x1.f2252f7763adap-1,
    0x1.f38f3ac64e589p-1,
    0x1.f4e603b0b2f2dp-1,
    0x1.f6297cff75cb0p-1,
    0x1.f7599a3a12077p-1,
    0x1.f8764fa714ba9p-1,
    0x1.f97f924c9099bp-1,
    0x1.fa7557f08a517p-1,
    0x1.fb5797195d741p-1,
    0x1.fc26470e19fd3p-1,
    0x1.fce15fd6da67bp-1,
    0x1.fd88da3d12526p-1,
    0x1.fe1cafcbd5b09p-1,
    0x1.fe9cdad01883ap-1,
    0x1.ff095658e71adp-1,
    0x1.ff621e3796d7ep-1,
    0x1.ffa72effef75dp-1,
    0x1.ffd886084cd0dp-1,
    0x1.fff62169b92dbp-1,
    0x1.0000000000000p+0,
};

// The amplitude at which level b begins, for b = 1 to 255: 10^(d / 20) with
// d = floorDb + (b - 1/2) (ceilingDb - floorDb) / 255, correctly rounded, for
// the default scale.
constexpr double kLevelStarts[255] = {
    0x1.0668cccb7ac86p-7, 0x1.0ab5951d90343p-7, 0x1.0f14671d550fdp-7, 0x1.13858e7582c56p-7,
    0x1.1809580e3d1a2p-7, 0x1.1ca0121245b56p-7, 0x1.214a0bf445799p-7, 0x1.260796742c09dp-7,
    0x1.2ad903a4a5da4p-7, 0x1.2fbea6f0a928ep-7, 0x1.34b8d5211a3efp-7, 0x1.39c7e462875d9p-7,
    0x1.3eec2c4afcb78p-7, 0x1.442605dff0ddep-7, 0x1.4975cb9c4a061p-7, 0x1.4edbd9767c916p-7,
    0x1.54588ce6c33fap-7, 0x1.59ec44ed71797p-7, 0x1.5f976219601ebp-7, 0x1.655a468e75490p-7,
    0x1.6b35560c4772dp-7, 0x1.7128f5f4dc76cp-7, 0x1.77358d5384db0p-7, 0x1.7d5b84e3d3e06p-7,
    0x1.839b4718b4cd1p-7, 0x1.89f540239dee7p-7, 0x1.9069ddfbe1cd8p-7, 0x1.96f990661f15ap-7,
    0x1.9da4c8fbcfaddp-7, 0x1.a46bfb32f787bp-7, 0x1.ab4f9c65f3a8fp-7, 0x1.b25023db69f68p-7,
    0x1.b96e0ace5a4b0p-7, 0x1.c0a9cc7651640p-7, 0x1.c803e60fbe343p-7, 0x1.cf7cd6e46a2a4p-7,
    0x1.d715205415000p-7, 0x1.decd45dd34a5dp-7, 0x1.e6a5cd25d9e2ap-7, 0x1.ee9f3e04ba421p-7,
    0x1.f6ba228a5fed2p-7, 0x1.fef7070a800cep-7, 0x1.03ab3d12bc2c4p-6, 0x1.07ec8668fa399p-6,
    0x1.0c3fa9335de02p-6, 0x1.10a4f052542c6p-6, 0x1.151ca7e063e6ap-6, 0x1.19a71d3753322p-6,
    0x1.1e449ef562c3cp-6, 0x1.22f57d029f0a4p-6, 0x1.27ba089647a48p-6, 0x1.2c92943c4d83ap-6,
    0x1.317f73dae8173p-6, 0x1.3680fcb841e4dp-6, 0x1.3b9785803ced7p-6, 0x1.40c3664a4f43dp-6,
    0x1.4604f89f7839bp-6, 0x1.4b5c97804e8b2p-6, 0x1.50ca9f6b27f0bp-6, 0x1.564f6e625a82ep-6,
    0x1.5beb63f2985b1p-6, 0x1.619ee13965e0bp-6, 0x1.676a48ebab319p-6, 0x1.6d4dff5c6117cp-6,
    0x1.734a6a835a009p-6, 0x1.795ff20427698p-6, 0x1.7f8eff351c3b4p-6, 0x1.85d7fd266c8c3p-6,
    0x1.8c3b58a96b447p-6, 0x1.92b98057e6230p-6, 0x1.9952e49ba0a10p-6, 0x1.a007f7b5ee368p-6,
    0x1.a6d92dc76c837p-6, 0x1.adc6fcd7dde2bp-6, 0x1.b4d1dcde24ef9p-6, 0x1.bbfa47c861874p-6,
    0x1.c340b9842fd3ap-6, 0x1.caa5b00709ed5p-6, 0x1.d229ab56cca68p-6, 0x1.d9cd2d9260123p-6,
    0x1.e190bafa845d7p-6, 0x1.e974d9fac392dp-6, 0x1.f17a133288e40p-6, 0x1.f9a0f17e5e14fp-6,
    0x1.00f50100a7d58p-5, 0x1.052aea173c403p-5, 0x1.09727ce95ab16p-5, 0x1.0dcc038f40b21p-5,
    0x1.1237c957fdc49p-5, 0x1.16b61ace8b412p-5, 0x1.1b4745bef98fap-5, 0x1.1feb993bb3198p-5,
    0x1.24a365a2d54ccp-5, 0x1.296efca3a00e9p-5, 0x1.2e4eb143fbfb2p-5, 0x1.3342d7e617d12p-5,
    0x1.384bc64e1d6c3p-5, 0x1.3d69d3a7feaf4p-5, 0x1.429d588d5ac45p-5, 0x1.47e6af0b7c174p-5,
    0x1.4d4632a96f738p-5, 0x1.52bc406e34ae5p-5, 0x1.584936e709484p-5, 0x1.5ded762dcd734p-5,
    0x1.63a95fef83ebdp-5, 0x1.697d5772ed15ep-5, 0x1.6f69c19f3dcffp-5, 0x1.756f0502f2702p-5,
    0x1.7b8d89dabe61fp-5, 0x1.81c5ba1898dcbp-5, 0x1.8818016ae72c0p-5, 0x1.8e84cd43c507cp-5,
    0x1.950c8ce06b780p-5, 0x1.9bafb150b6c61p-5, 0x1.a26ead7ecbfd2p-5, 0x1.a949f636de7ddp-5,
    0x1.b042022f162c1p-5, 0x1.b7574a0f96c00p-5, 0x1.be8a487aa8c46p-5, 0x1.c5db7a1504d08p-5,
    0x1.cd4b5d8e418cap-5, 0x1.d4da73a965130p-5, 0x1.dc893f459a421p-5, 0x1.e45845670a969p-5,
    0x1.ec480d3fdd266p-5, 0x1.f45920395b583p-5, 0x1.fc8c09fd3bf6cp-5, 0x1.0270ac3f8a9fap-4,
    0x1.06acce02fb47fp-4, 0x1.0afab39b152e1p-4, 0x1.0f5aa78d9087cp-4, 0x1.13ccf598c2c52p-4,
    0x1.1851eab8bdf41p-4, 0x1.1ce9d52c85a04p-4, 0x1.2195047b598a8p-4, 0x1.2653c97a16936p-4,
    0x1.2b267650ae358p-4, 0x1.300d5e7fb4ee9p-4, 0x1.3508d6e607f78p-4, 0x1.3a1935c68aacep-4,
    0x1.3f3ed2cdfc0bbp-4, 0x1.447a0718e4a72p-4, 0x1.49cb2d399d7dcp-4, 0x1.4f32a13e70170p-4,
    0x1.54b0c0b7d052cp-4, 0x1.5a45eabeb056dp-4, 0x1.5ff27ffaef07ap-4, 0x1.65b6e2a9e17bep-4,
    0x1.6b9376a4f7dc3p-4, 0x1.7188a1687e21ep-4, 0x1.7796ca1a79295p-4, 0x1.7dbe5991a08f1p-4,
    0x1.83ffba5c75d13p-4, 0x1.8a5b58c8792ddp-4, 0x1.90d1a2e97cbddp-4, 0x1.976308a116486p-4,
    0x1.9e0ffba630523p-4, 0x1.a4d8ef8cbae9ep-4, 0x1.abbe59cd7cb79p-4, 0x1.b2c0b1ce04d6ap-4,
    0x1.b9e070e8be036p-4, 0x1.c11e127523a83p-4, 0x1.c87a13d019585p-4, 0x1.cff4f46465493p-4,
    0x1.d78f35b34e5c5p-4, 0x1.df495b5d5e4f5p-4, 0x1.e723eb2b48a9dp-4, 0x1.ef1f6d16f7037p-4,
    0x1.f73c6b54bb3dbp-4, 0x1.ff7b725ca8528p-4, 0x1.03ee887a092bdp-3, 0x1.0830ec1b9b2e3p-3,
    0x1.0c852dd185646p-3, 0x1.10eb988f9c73dp-3, 0x1.1564788420244p-3, 0x1.19f01b1ce2547p-3,
    0x1.1e8ecf0c838bfp-3, 0x1.2340e44fc5841p-3, 0x1.2806ac32f404bp-3, 0x1.2ce079576472dp-3,
    0x1.31ce9fb90c6efp-3, 0x1.36d174b42fe56p-3, 0x1.3be94f0b26f1fp-3, 0x1.411686ec3bfb7p-3,
    0x1.465975f7a26c1p-3, 0x1.4bb27745866eap-3, 0x1.5121e76c3618ap-3, 0x1.56a82486646d1p-3,
    0x1.5c458e3986a34p-3, 0x1.61fa85bc4c204p-3, 0x1.67c76ddd31938p-3, 0x1.6dacab092fa75p-3,
    0x1.73aaa35285b9cp-3, 0x1.79c1be77a1138p-3, 0x1.7ff265ea21140p-3, 0x1.863d04d5f8cbep-3,
    0x1.8ca20828ae823p-3, 0x1.9321de98b9a13p-3, 0x1.99bcf8acff8a3p-3, 0x1.a073c8c46fd2bp-3,
    0x1.a746c31dc06ddp-3, 0x1.ae365ddf4a48cp-3, 0x1.b543111f06e16p-3, 0x1.bc6d56eaaf627p-3,
    0x1.c3b5ab4ffdd11p-3, 0x1.cb1c8c6510db2p-3, 0x1.d2a27a50f2d71p-3, 0x1.da47f7544489cp-3,
    0x1.e20d87d20c475p-3, 0x1.e9f3b258aa085p-3, 0x1.f1faffaaf10e0p-3, 0x1.fa23fac967b32p-3,
    0x1.0137987dd704cp-2, 0x1.056e98ed05f39p-2, 0x1.09b747ab93842p-2, 0x1.0e11eee4f0f76p-2,
    0x1.127ed9fbb2144p-2, 0x1.16fe558ea656cp-2, 0x1.1b90af7e0780dp-2, 0x1.203636f0bde92p-2,
    0x1.24ef3c59bae14p-2, 0x1.29bc117d6990cp-2, 0x1.2e9d097736a34p-2, 0x1.339278bf2f290p-2,
    0x1.389cb52fb70b4p-2, 0x1.3dbc160b57781p-2, 0x1.42f0f402a5a8dp-2, 0x1.483ba93a426aap-2,
    0x1.4d9c9150f2d05p-2, 0x1.53140965d276fp-2, 0x1.58a2701e9fc90p-2, 0x1.5e4825ae22acap-2,
    0x1.64058bdaae0c0p-2, 0x1.69db0604bca8ap-2, 0x1.6fc8f92da9ab6p-2, 0x1.75cfcbfe85671p-2,
    0x1.7befe6cf06c1bp-2, 0x1.8229b3ac99bf0p-2, 0x1.887d9e618ba43p-2, 0x1.8eec147c5532dp-2,
    0x1.9575855703782p-2, 0x1.9c1a621ebfb15p-2, 0x1.a2db1ddb76c6ep-2, 0x1.a9b82d77a0e44p-2,
    0x1.b0b207c829b1dp-2, 0x1.b7c9259479b9fp-2, 0x1.befe019ea1856p-2, 0x1.c65118aba6fafp-2,
    0x1.cdc2e98bf5937p-2, 0x1.d553f523f1f32p-2, 0x1.dd04be74b17d9p-2, 0x1.e4d5caa4d67afp-2,
    0x1.ecc7a1099167bp-2, 0x1.f4dacb2fc80b1p-2, 0x1.fd0fd4e562f26p-2,
};
// ScaleAmplitude reads only the thresholds, not kDefaultScale, so a changed scale would leave the
// bytes as they were. Changing either end means computing all 255 entries again with the formula
// above.
static_assert(kDefaultScale.floorDb == -42.0 && kDefaultScale.ceilingDb == -6.0,
              "kLevelStarts are made for this scale");

// sin(pi * j / 256) and cos(pi * j / 256) for j = 0 to 511, by symmetry.
double HalfTurnSine(int j) {
  // The second half turn is the first one negated, so j = 300 reads -kQuarterSine[44]. Within the
  // first half the sine rises to j = 128 and falls back, so j = 200 reads kQuarterSine[56]. A
  // negative j would index before the table.
  if (j >= kHalf) return -HalfTurnSine(j - kHalf);
  return j <= kQuarter ? kQuarterSine[j] : kQuarterSine[kHalf - j];
}
double HalfTurnCosine(int j) {
  if (j >= kHalf) return -HalfTurnCosine(j - kHalf);
  // The cosine is the sine a quarter turn ahead: j = 0 reads kQuarterSine[128], which is 1. Past
  // the quarter it is negative, so j = 200 reads -kQuarterSine[72].
  return j <= kQuarter ? kQuarterSine[kQuarter - j] : -kQuarterSine[j - kQuarter];
}

// Mirrors the nine low bits of v: 1 becomes 256, and 6 (binary 000000110) becomes 192 (011000000).
// Applying it twice gives v back, so distinct indices land in distinct slots.
int ReverseBits(int v) {
  int r = 0;
  for (int b = 0; b < kLog2Size; ++b) r |= ((v >> b) & 1) << (kLog2Size - 1 - b);
  return r;
}

// The periodic Hann window sums to exactly half its length.
constexpr double kAmplitudeScale = 2.0 / kHalf;

}  // namespace

// kLevelStarts[i] is where level i + 1 begins, so the count of starts reached is the level itself.
// An amplitude of 0.07 is about -23.1 dB, 133.9 levels above the floor, and gives 134. Anything
// below about 0.0080 gives 0, and anything from about 0.498 up gives 255.
std::uint8_t ScaleAmplitude(double amplitude) {
  // The number of level starts at or below the amplitude; none for NaN.
  int lo = 0, hi = 255;
  // Entries before lo are known to be reached and entries from hi on are not, which holds only
  // while the table ascends. The 255 candidates shrink to 127, 63 and so on, so eight comparisons
  // settle it.
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    // NaN fails this comparison each time, so hi falls to 0. Testing for "less than" with the
    // branches swapped would send NaN to 255 instead.
    if (amplitude >= kLevelStarts[mid]) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return static_cast<std::uint8_t>(lo);
}

// The window is computed once and reused by each Analyze. It is 0 at n = 0, 0.5 at n = 128 and 1
// at n = 256, so the sample at the frame's time weighs most. The zero is not repeated at n = 511,
// which makes the window periodic.
ChannelSpectrum::ChannelSpectrum() {
  // 0.5 - 0.5 cos(2 pi n / 512), and 2 pi n / 512 = pi n / 256.
  for (int n = 0; n < kWindowSize; ++n) window_[n] = 0.5 - 0.5 * HalfTurnCosine(n);
}

// Reads exactly kWindowSize samples, so the caller must supply them all, with silence where there
// is no sound. Each output bin depends on each input, so a single NaN sample turns the whole
// spectrum to 0.
void ChannelSpectrum::Analyze(const float* samples, std::uint8_t* spectrum) {
  for (int n = 0; n < kWindowSize; ++n) {
    // The passes below combine neighbouring slots first and leave the bins in natural order, which
    // works only if the input starts out bit-reversed. As n covers all indices, so does r, and
    // nothing from the previous call survives.
    const int r = ReverseBits(n);
    re_[r] = window_[n] * samples[n];
    im_[r] = 0.0;
  }
  // Radix-2 decimation in time: butterflies of span 1, 2, 4, ... 256, with
  // w = exp(-2 pi i k / length) read from the quarter wave.
  for (int span = 1; span < kWindowSize; span *= 2) {
    // A butterfly of this span needs the angle pi * k / span. For span 4 the stride is 64, so k =
    // 3 reads index 192, or 3 pi / 4. The index stays below kHalf.
    const int stride = kHalf / span;  // w's index in steps of pi / 256
    for (int start = 0; start < kWindowSize; start += 2 * span) {
      for (int k = 0; k < span; ++k) {
        const double wr = HalfTurnCosine(k * stride), wi = -HalfTurnSine(k * stride);
        const int a = start + k, b = a + span;
        // The complex product of w and the value at b. Both parts are taken before re_[b] is
        // overwritten, since ti needs the old one too.
        const double tr = re_[b] * wr - im_[b] * wi;
        const double ti = re_[b] * wi + im_[b] * wr;
        // Slot b is written first because it needs the old value at a, which the last two lines
        // then replace. Regrouping this arithmetic can change the rounding, and with it a byte
        // near a threshold.
        re_[b] = re_[a] - tr;
        im_[b] = im_[a] - ti;
        re_[a] = re_[a] + tr;
        im_[a] = im_[a] + ti;
      }
    }
  }
  // For real input the upper half of the transform mirrors the lower, so only the lower bins are
  // written. The factor 2 in the scale makes up for the mirrored half: a full-scale sine centred
  // on a bin has magnitude 128 and reads 1.0. Bin 0 has no mirror image, so a constant 1.0 reads
  // 2.0 there, which still ends at byte 255.
  for (int k = 0; k < kSpectrumBins; ++k) {
    // The square root is exact in IEEE arithmetic on every target.
    const double amplitude = std::sqrt(re_[k] * re_[k] + im_[k] * im_[k]) * kAmplitudeScale;
    spectrum[k] = ScaleAmplitude(amplitude);
  }
}

}  // namespace tressil::host
