/*
 * Supplies whole-degree sines, inverse sines and angle steps without calling the platform's sine
 * or arcsine. BuildSineTable hands out one constant table for the header's sine functions, while
 * AsinDeg compares its argument with a second one and so needs no table built first. It picks one
 * of six short runs of thresholds and leaves the rest to SearchRun; AcosDeg is derived from its
 * result.
 */
#include "math/degree_trig.h"

#include <cmath>

#include "core/wrap_int.h"

namespace tressil {
namespace {

// The double nearest to the sine of k degrees for k = 1 to 89, and 1.0 for 90;
// index 0 is unused. Constants of the system, not computed: every build compares
// against the same bits whatever its library sine does.
constexpr double kAsinThresholds[91] = {
    0.0,
    0x1.1df0b2b89dd1ep-6,  // 1
    0x1.1de58c9f7dc27p-5,  // 2
    0x1.acbc748efc90ep-5,  // 3
    0x1.1db8f6d6a5128p-4,  // 4
    0x1.64fd6b8c28103p-4,  // 5
    0x1.ac2609b3c576cp-4,  // 6
    0x1.f32d44c4f62d3p-4,  // 7
    0x1.1d06c968d9e19p-3,  // 8
    0x1.4060b67a85375p-3,  // 9
    0x1.63a1a7e0b738ap-3,  // 10
    0x1.86c6ddd76624fp-3,  // 11
    0x1.a9cd9ac4258f6p-3,  // 12
    0x1.ccb3236cdc675p-3,  // 13
    0x1.ef74bf2e4b91dp-3,  // 14
    0x1.0907dc1930690p-2,  // 15
    0x1.1a40add328e29p-2,  // 16
    0x1.2b637cf83d5c7p-2,  // 17
    0x1.3c6ef372fe950p-2,  // 18
    0x1.4d61bd000cddbp-2,  // 19
    0x1.5e3a8748a0bf5p-2,  // 20
    0x1.6ef801fced33cp-2,  // 21
    0x1.7f98deee59681p-2,  // 22
    0x1.901bd2298ffabp-2,  // 23
    0x1.a07f921061ad1p-2,  // 24
    0x1.b0c2d77379853p-2,  // 25
    0x1.c0e45dabe05c8p-2,  // 26
    0x1.d0e2e2b44de01p-2,  // 27
    0x1.e0bd274245078p-2,  // 28
    0x1.f071eedefa0ecp-2,  // 29
    0x1.0000000000000p-1,  // 30
    0x1.07b3120fddf13p-1,  // 31
    0x1.0f5193eacdd2ap-1,  // 32
    0x1.16daed770771dp-1,  // 33
    0x1.1e4e88411fd12p-1,  // 34
    0x1.25abcf87c4978p-1,  // 35
    0x1.2cf2304755a5ep-1,  // 36
    0x1.342119455beb6p-1,  // 37
    0x1.3b37fb1bdc939p-1,  // 38
    0x1.4236484487abep-1,  // 39
    0x1.491b7523c161dp-1,  // 40
    0x1.4fe6f81384fd4p-1,  // 41
    0x1.5698496e20bd8p-1,  // 42
    0x1.5d2ee398c9c2bp-1,  // 43
    0x1.63aa430e07310p-1,  // 44
    0x1.6a09e667f3bcdp-1,  // 45
    0x1.704d4e6a54d39p-1,  // 46
    0x1.7673fe0c86982p-1,  // 47
    0x1.7c7d7a833bec2p-1,  // 48
    0x1.82694b4a11c37p-1,  // 49
    0x1.8836fa2cf5039p-1,  // 50
    0x1.8de613515a328p-1,  // 51
    0x1.9376253f463d1p-1,  // 52
    0x1.98e6c0ea27a14p-1,  // 53
    0x1.9e3779b97f4a8p-1,  // 54
    0x1.a367e59158747p-1,  // 55
    0x1.a8779cda8eea5p-1,  // 56
    0x1.ad663a8ae2fdcp-1,  // 57
    0x1.b2335c2cda945p-1,  // 58
    0x1.b6dea1e76eadep-1,  // 59
    0x1.bb67ae8584caap-1,  // 60
    0x1.bfce277d339c7p-1,  // 61
    0x1.c411b4f6d2708p-1,  // 62
    0x1.c83201d3d2c6dp-1,  // 63
    0x1.cc2ebbb5638cap-1,  // 64
    0x1.d0079302dd767p-1,  // 65
    0x1.d3bc3aeff7f95p-1,  // 66
    0x1.d74c6982c666fp-1,  // 67
    0x1.dab7d7997cb58p-1,  // 68
    0x1.ddfe40effb805p-1,  // 69
    0x1.e11f642522d1cp-1,  // 70
    0x1.e41b02bfeb4cbp-1,  // 71
    0x1.e6f0e134454ffp-1,  // 72
    0x1.e9a0c6e7bdb1fp-1,  // 73
    0x1.ec2a7e35e7b80p-1,  // 74
    0x1.ee8dd4748bf15p-1,  // 75
    0x1.f0ca99f79ba25p-1,  // 76
    0x1.f2e0a214e870fp-1,  // 77
    0x1.f4cfc327a0080p-1,  // 78
    0x1.f697d6938b6c2p-1,  // 79
    0x1.f838b8c811c17p-1,  // 80
    0x1.f9b24942fe45cp-1,  // 81
    0x1.fb046a930947ap-1,  // 82
    0x1.fc2f025a23e8bp-1,  // 83
    0x1.fd31f94f867c6p-1,  // 84
    0x1.fe0d3b41815a2p-1,  // 85
    0x1.fec0b7170fff6p-1,  // 86
    0x1.ff4c5ed12e61dp-1,  // 87
    0x1.ffb0278bf0567p-1,  // 88
    0x1.ffec097f5af8ap-1,  // 89
    0x1.0000000000000p+0,  // 90
};

// sin(i * DegreeFactor), correctly rounded, for i = 0 to 90: the table's
// entries as constants, since libraries' sines round some of them differently
// (a browser's, at 41). Not the thresholds above: DegreeFactor is a little
// below pi/180, so most entries lie a few units in the last place below the
// sine of i degrees (0x1.ffffffffffff8p-2 at 30, where the threshold is 0.5).
constexpr SineTable kSineEntries = {
    0.0,                   // 0
    0x1.1df0b2b89dd19p-6,  // 1
    0x1.1de58c9f7dc22p-5,  // 2
    0x1.acbc748efc906p-5,  // 3
    0x1.1db8f6d6a5123p-4,  // 4
    0x1.64fd6b8c280fcp-4,  // 5
    0x1.ac2609b3c5764p-4,  // 6
    0x1.f32d44c4f62cbp-4,  // 7
    0x1.1d06c968d9e14p-3,  // 8
    0x1.4060b67a8536fp-3,  // 9
    0x1.63a1a7e0b7383p-3,  // 10
    0x1.86c6ddd766249p-3,  // 11
    0x1.a9cd9ac4258eep-3,  // 12
    0x1.ccb3236cdc66cp-3,  // 13
    0x1.ef74bf2e4b914p-3,  // 14
    0x1.0907dc193068cp-2,  // 15
    0x1.1a40add328e25p-2,  // 16
    0x1.2b637cf83d5c2p-2,  // 17
    0x1.3c6ef372fe94ap-2,  // 18
    0x1.4d61bd000cdd6p-2,  // 19
    0x1.5e3a8748a0befp-2,  // 20
    0x1.6ef801fced336p-2,  // 21
    0x1.7f98deee5967bp-2,  // 22
    0x1.901bd2298ffa4p-2,  // 23
    0x1.a07f921061acap-2,  // 24
    0x1.b0c2d7737984bp-2,  // 25
    0x1.c0e45dabe05c0p-2,  // 26
    0x1.d0e2e2b44ddf9p-2,  // 27
    0x1.e0bd274245071p-2,  // 28
    0x1.f071eedefa0e4p-2,  // 29
    0x1.ffffffffffff8p-2,  // 30
    0x1.07b3120fddf0fp-1,  // 31
    0x1.0f5193eacdd26p-1,  // 32
    0x1.16daed7707719p-1,  // 33
    0x1.1e4e88411fd0ep-1,  // 34
    0x1.25abcf87c4974p-1,  // 35
    0x1.2cf2304755a59p-1,  // 36
    0x1.342119455beb1p-1,  // 37
    0x1.3b37fb1bdc934p-1,  // 38
    0x1.4236484487ab8p-1,  // 39
    0x1.491b7523c1618p-1,  // 40
    0x1.4fe6f81384fcfp-1,  // 41
    0x1.5698496e20bd3p-1,  // 42
    0x1.5d2ee398c9c26p-1,  // 43
    0x1.63aa430e0730cp-1,  // 44
    0x1.6a09e667f3bc7p-1,  // 45
    0x1.704d4e6a54d34p-1,  // 46
    0x1.7673fe0c8697dp-1,  // 47
    0x1.7c7d7a833bebdp-1,  // 48
    0x1.82694b4a11c32p-1,  // 49
    0x1.8836fa2cf5034p-1,  // 50
    0x1.8de613515a323p-1,  // 51
    0x1.9376253f463ccp-1,  // 52
    0x1.98e6c0ea27a0fp-1,  // 53
    0x1.9e3779b97f4a3p-1,  // 54
    0x1.a367e59158742p-1,  // 55
    0x1.a8779cda8eea0p-1,  // 56
    0x1.ad663a8ae2fd7p-1,  // 57
    0x1.b2335c2cda940p-1,  // 58
    0x1.b6dea1e76ead9p-1,  // 59
    0x1.bb67ae8584ca6p-1,  // 60
    0x1.bfce277d339c2p-1,  // 61
    0x1.c411b4f6d2703p-1,  // 62
    0x1.c83201d3d2c68p-1,  // 63
    0x1.cc2ebbb5638c5p-1,  // 64
    0x1.d0079302dd763p-1,  // 65
    0x1.d3bc3aeff7f91p-1,  // 66
    0x1.d74c6982c666ap-1,  // 67
    0x1.dab7d7997cb54p-1,  // 68
    0x1.ddfe40effb801p-1,  // 69
    0x1.e11f642522d18p-1,  // 70
    0x1.e41b02bfeb4c7p-1,  // 71
    0x1.e6f0e134454fcp-1,  // 72
    0x1.e9a0c6e7bdb1cp-1,  // 73
    0x1.ec2a7e35e7b7cp-1,  // 74
    0x1.ee8dd4748bf12p-1,  // 75
    0x1.f0ca99f79ba22p-1,  // 76
    0x1.f2e0a214e870cp-1,  // 77
    0x1.f4cfc327a007dp-1,  // 78
    0x1.f697d6938b6bfp-1,  // 79
    0x1.f838b8c811c15p-1,  // 80
    0x1.f9b24942fe45ap-1,  // 81
    0x1.fb046a9309478p-1,  // 82
    0x1.fc2f025a23e8ap-1,  // 83
    0x1.fd31f94f867c5p-1,  // 84
    0x1.fe0d3b41815a1p-1,  // 85
    0x1.fec0b7170fff6p-1,  // 86
    0x1.ff4c5ed12e61dp-1,  // 87
    0x1.ffb0278bf0566p-1,  // 88
    0x1.ffec097f5af89p-1,  // 89
    0x1.0000000000000p+0,  // 90
};

// Within a run of degrees lo to hi, where b >= T[lo] is known: the largest k with
// b >= T[k], comparing in ascending order.
std::int32_t SearchRun(double b, std::int32_t lo, std::int32_t hi) {
  // Starts at lo + 1 because the caller has already established the bound at lo. The first
  // threshold above b ends the scan: for b = 0.6 in the run 30 to 45, T[36] is about 0.588 and
  // T[37] about 0.602, so the loop stops at k = 37 and returns 36.
  for (std::int32_t k = lo + 1; k <= hi; ++k) {
    if (b < kAsinThresholds[k]) return k - 1;
  }
  // No threshold up to hi exceeds b. The caller's choice of run ensures that b is also below T[hi
  // + 1], or that hi is 90.
  return hi;
}

}  // namespace

// Assigns the whole table, so a repeated call leaves the same contents.
void BuildSineTable(SineTable& table) { table = kSineEntries; }

std::int32_t AsinDeg(double x) {
  std::int32_t sign = 1;
  double b = x;
  // The search works on the magnitude and the sign is put back at the end, so results round toward
  // zero on both sides: 0.6 gives 36 and -0.6 gives -36, not -37.
  if (x < 0) {
    sign = -1;
    b = -x;
  }
  // NaN needs its own test: it compares false with everything, so it would pass the range check,
  // fail every comparison below and come out as 90.
  if (b > 1.0 || std::isnan(x)) return 0;
  std::int32_t k;
  // Each failed comparison proves the lower bound SearchRun relies on and each passed one the
  // upper, so the split points must match the lo and hi arguments. A run then takes at most 15
  // comparisons. Exactly 0.5 fails this test and gives 30, whereas the sine table's entry for 30
  // lies just below 0.5 and gives 29.
  if (b < kAsinThresholds[30]) {
    if (b < kAsinThresholds[15]) {
      k = SearchRun(b, 0, 14);
    } else {
      k = SearchRun(b, 15, 29);
    }
  } else if (b < kAsinThresholds[60]) {
    // For b = 0.8, T[46] is about 0.719, so 46 to 59 is searched; T[53] is about 0.799 and T[54]
    // about 0.809, which gives 53.
    k = b < kAsinThresholds[46] ? SearchRun(b, 30, 45) : SearchRun(b, 46, 59);
  } else {
    k = b < kAsinThresholds[76] ? SearchRun(b, 60, 75) : SearchRun(b, 76, 90);
  }
  return sign * k;
}

// AsinDeg rounds toward zero, so these results lean toward 90: 0.6 gives 54 and -0.6 gives 126.
// Input outside -1 to 1 and NaN give 90.
std::int32_t AcosDeg(double x) { return 90 - AsinDeg(x); }

std::int32_t AddAngle(std::int32_t angle, std::int32_t step) {
  std::int32_t s = WrapAdd(angle, step);
  // One turn at most is added or taken off, so the result lies in 0 to 360 only if the sum lies in
  // -360 to 720: 350 + 20 gives 10 and 10 - 20 gives 350, but a sum of 800 gives 440.
  if (s < 0) s += 360;
  if (s > 360) s -= 360;
  return s;
}

}  // namespace tressil
