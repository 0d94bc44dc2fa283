// Shading many samples at once against ShadeDiffuse and the highlight functions
// one sample at a time, in every kernel, including inputs the scene never
// makes: coordinates that wrap in 32 bits, points at the centre or at the light,
// zero and huge attenuation, odd coefficients; and the cosine below which a
// highlight's power cannot change a channel.

#include "render/batched_shading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/records.h"
#include "math/degree_trig.h"
#include "render/lighting.h"
#include "render/processor_probe.h"

namespace tressil {
namespace {

// A specular colour: mostly white, as in the scene, otherwise random.
PackedColor SomeSpecular(std::mt19937& rng) {
  return rng() % 3 ? 0xFFFFFFFFu : static_cast<PackedColor>(rng());
}

// The reference result for one sample: diffuse light first, then at most one highlight on top of
// it. The table highlight wins when both flags are set, and a sphere with neither keeps the
// diffuse colour.
PackedColor ScalarSample(const SpecularTable& table, const Sphere& s, PackedColor base, const Light& light,
                         const Camera& camera, std::int32_t px, std::int32_t py, std::int32_t pz) {
  const std::int32_t lx = light.x, ly = light.y, lz = light.z;
  PackedColor c = ShadeDiffuse(base, px, py, pz, light.attenuation, lx, ly, lz, s.diffuse, s.x, s.y, s.z,
                               static_cast<double>(light.ambient));
  if (s.useTableSpecular == 1) {
    c = ShadeTableSpecular(table, c, px, py, pz, light.specularColor, lx, ly, lz, s.tableGain, s.shininess,
                           s.x, s.y, s.z, camera.centerX, camera.centerY, camera.eyeDistance);
  } else if (s.useMirrorSpecular == 1) {
    c = ShadeMirrorSpecular(c, px, py, pz, light.specularColor, lx, ly, lz, s.mirrorGain, s.shininess, s.x,
                            s.y, s.z, camera.centerX, camera.centerY, camera.eyeDistance);
  }
  return c;
}

// Holds the tables and the comparison that the tests of whole samples share. ExpectColumnMatches
// widens one column and one base colour into arrays and calls ExpectSamplesMatch, which runs each
// available kernel and compares its output with ScalarSample.
class BatchedShadingTest : public ::testing::Test {
 protected:
  // The sine table must be built first, since the specular table is built from it. GoogleTest
  // makes a new fixture for each test, so no test sees tables changed by another.
  void SetUp() override {
    BuildSineTable(sines);
    BuildSpecularTable(specularTable, sines, 0.3);
  }

  SineTable sines{};
  SpecularTable specularTable{};

  // Kernels the processor cannot run are left out, so the coverage of a run depends on the
  // machine.
  std::vector<std::int32_t> Lanes() const {
    std::vector<std::int32_t> lanes;
    for (const std::int32_t n : {2, 4, 8})
      if (LanesAvailable(n)) lanes.push_back(n);
    return lanes;
  }

  // Shades the samples with every kernel and compares each with the scalar
  // functions.
  void ExpectSamplesMatch(const Sphere& s, const Light& light, const Camera& camera,
                          const std::vector<std::int32_t>& columns, const std::vector<PackedColor>& bases,
                          const std::vector<std::int32_t>& rows, const std::vector<std::int32_t>& depths) {
    // The count stays that of the real samples; the padding below goes into copies and is never
    // compared.
    const std::int32_t count = static_cast<std::int32_t>(rows.size());
    std::vector<std::int32_t> paddedColumns(columns), paddedRows(rows), paddedDepths(depths);
    std::vector<PackedColor> paddedBases(bases);
    // The inputs are filled up to a multiple of kShadingPad with extreme values. If a kernel let a
    // padding lane influence a real one, these would be likely to show it.
    while (paddedRows.size() % kShadingPad != 0) {
      paddedColumns.push_back(std::numeric_limits<std::int32_t>::min());
      paddedBases.push_back(0xDEADBEEFu);
      paddedRows.push_back(std::numeric_limits<std::int32_t>::max());
      paddedDepths.push_back(std::numeric_limits<std::int32_t>::min());
    }
    // Differences as doubles only where every coordinate is within 2^29, as the
    // rasteriser asks for them.
    const auto near = [](std::int64_t v) { return v >= -(1 << 29) && v <= (1 << 29); };
    // The samples are checked as well as the sphere, light and camera, because one coordinate out
    // of range is enough to rule out plain differences for the whole call.
    bool plainAllowed = near(s.x) && near(s.y) && near(s.z) && near(light.x) && near(light.y) &&
                        near(light.z) && near(camera.centerX) && near(camera.centerY) &&
                        near(camera.eyeDistance);
    for (std::int32_t i = 0; i < count; ++i)
      plainAllowed = plainAllowed && near(columns[i]) && near(rows[i]) && near(depths[i]);
    for (const std::int32_t lanes : Lanes()) {
      // Samples within range go through both ways of taking differences and must give the same
      // colours. Out of range the plain way is skipped: doubles do not wrap at 32 bits, so the
      // results could rightly differ.
      for (const bool plain : {false, true}) {
        if (plain && !plainAllowed) continue;
        SampleShading shading =
            PrepareSampleShading(s, light.x, light.y, light.z, light, camera, specularTable, lanes);
        // Set after preparation, so that the test and not PrepareSampleShading decides which way
        // is taken.
        shading.plainDifferences = plain;
        // Sized with the padding, which leaves room for a kernel that writes its last group whole.
        std::vector<PackedColor> out(paddedRows.size());
        ShadeSamples(shading, paddedColumns.data(), paddedBases.data(), paddedRows.data(),
                     paddedDepths.data(), count, out.data());
        for (std::int32_t i = 0; i < count; ++i) {
          // Colours must be equal bit for bit, with no tolerance. A failed ASSERT returns from
          // this helper alone, so the calling test goes on to its next case.
          ASSERT_EQ(out[i],
                    ScalarSample(specularTable, s, bases[i], light, camera, columns[i], rows[i], depths[i]))
              << lanes << " lanes" << (plain ? ", plain differences" : "") << ", sample " << i << " at "
              << columns[i] << "," << rows[i] << "," << depths[i];
        }
      }
    }
  }

  // The same for samples of one column and one base colour.
  void ExpectColumnMatches(const Sphere& s, PackedColor base, const Light& light, const Camera& camera,
                           std::int32_t column, const std::vector<std::int32_t>& rows,
                           const std::vector<std::int32_t>& depths) {
    ExpectSamplesMatch(s, light, camera, std::vector<std::int32_t>(rows.size(), column),
                       std::vector<PackedColor>(rows.size(), base), rows, depths);
  }
};

// Mixes ordinary values with unusual ones, so that the common paths and the rare ones meet within
// one batch of samples. The seed is fixed, but the standard leaves the distributions' algorithms
// open, so another standard library may draw other cases.
TEST_F(BatchedShadingTest, RandomSpheresLightsAndSamples) {
  std::mt19937 rng(5);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int n = 0; n < 3000; ++n) {
    Sphere s{};
    s.x = pick(-300, 300);
    s.y = pick(-300, 300);
    s.z = pick(-500, 500);
    s.radius = pick(2, 200);
    // One sphere in five uses the table highlight and five in six have the mirror flag set. Both
    // may be set, which tests the precedence, and two in fifteen have neither.
    s.useTableSpecular = pick(0, 4) == 0;
    s.useMirrorSpecular = pick(0, 5) != 0;
    s.diffuse = pick(0, 9) == 0 ? std::uniform_real_distribution<double>(-1, 3)(rng) : 0.8;
    s.mirrorGain = pick(0, 5) == 0 ? std::uniform_real_distribution<double>(0, 4)(rng) : 1.0;
    s.tableGain = s.mirrorGain;
    s.shininess = pick(0, 4) == 0 ? pick(0, 40) : 5;
    // The eye distance starts at 1, so the eye is always in front of depth 0.
    const Camera camera{pick(0, 400), pick(0, 300), pick(1, 1600)};
    const Light light{pick(-600, 600),
                      pick(-600, 600),
                      pick(-900, 900),
                      pick(0, 2) ? 0xFFFFFFFFu : static_cast<PackedColor>(rng()),
                      static_cast<std::uint32_t>(pick(0, 2) ? 0 : pick(1, 100000)),
                      pick(0, 1) ? 80 : pick(0, 255)};
    std::vector<std::int32_t> columns, rows, depths;
    std::vector<PackedColor> bases;
    // Counts from 1 to 300 include many that are not a multiple of the lane count, so partly
    // filled last groups are covered.
    const int count = pick(1, 300);
    for (int i = 0; i < count; ++i) {
      // The offsets come from a square, so some points miss the sphere: radius 10 with offsets 8
      // and 8 leaves 100 - 128 = -28. Such points get a depth close to the centre's, which also
      // produces very short normals.
      const int dx = pick(-s.radius, s.radius), dy = pick(-s.radius, s.radius);
      const double inside = static_cast<double>(s.radius) * s.radius - double(dx) * dx - double(dy) * dy;
      columns.push_back(s.x + dx);
      bases.push_back(static_cast<PackedColor>(rng()));
      rows.push_back(s.y + dy);
      depths.push_back(s.z + (inside > 0 ? static_cast<int>(std::sqrt(inside)) : pick(-5, 5)));
    }
    ExpectSamplesMatch(s, light, camera, columns, bases, rows, depths);
  }
}

// Walks complete discs column by column, shading each row, so that long runs of neighbouring
// samples are compared as well as scattered ones.
TEST_F(BatchedShadingTest, WholeDiscsUnderSceneLights) {
  // The camera that AdvanceScene makes for a 640 x 480 frame.
  const Camera camera{320, 240, 1280};
  // The first light sits at the eye, where DrawDisc puts it for a flashing sphere. The others
  // stand to the side, behind or close in front, and the last has no ambient light.
  const Light lights[] = {{320, 240, 1280, 0xFFFFFFFFu, 0, 80},
                          {400, 200, 300, 0xFFFFFFFFu, 0, 80},
                          {100, 240, 0, 0xFFFFFFFFu, 0, 80},
                          {320, 100, -200, 0xFFFFFFFFu, 0, 80},
                          {330, 250, 700, 0xFFFFFFFFu, 0, 0}};
  // The longest column of a disc has 2r - 1 rows here, so these radii give from 3 to 193 samples
  // in one call.
  const std::int32_t radii[] = {2, 5, 12, 30, 64, 97};
  for (const Light& light : lights) {
    for (const std::int32_t r : radii) {
      for (const bool mirror : {true, false}) {
        Sphere s{};
        s.x = 300;
        s.y = 230;
        s.z = -40;
        s.radius = r;
        s.useMirrorSpecular = mirror;
        s.diffuse = 0.8;
        s.mirrorGain = 1.0;
        s.shininess = 5;
        // Columns stop one short of the radius, so the centre row lies inside the disc in each of
        // them and no column is empty. At radius 5 and dx 4, the rows with dy from -3 to 3 remain.
        for (std::int32_t dx = 1 - r; dx < r; ++dx) {
          std::vector<std::int32_t> rows, depths;
          for (std::int32_t dy = 1 - r; dy < r; ++dy) {
            const std::int32_t inside = r * r - dx * dx - dy * dy;
            if (inside < 0) continue;
            rows.push_back(s.y + dy);
            // The sum is truncated, not the root. At radius 5, dx 1 and dy 0 the root is 4.899, so
            // the depth is -35.101 cut to -35; truncating the root first would give -36.
            depths.push_back(static_cast<std::int32_t>(s.z + std::sqrt(static_cast<double>(inside))));
          }
          // Green starts at 255, so a highlight has to saturate there, while the low byte changes
          // with the column. Masking dx keeps a negative offset from borrowing out of that byte.
          ExpectColumnMatches(s, 0xFF80FF00u + static_cast<PackedColor>(dx & 0xFF), light, camera, s.x + dx,
                              rows, depths);
        }
      }
    }
  }
}

// Places samples where a vector has zero length or a difference leaves 32 bits, and checks that
// the kernels still agree with the scalar functions.
TEST_F(BatchedShadingTest, DegeneratePointsAndWrappingCoordinates) {
  Sphere s{};
  s.x = 10;
  s.y = 20;
  s.z = 30;
  s.radius = 50;
  s.useMirrorSpecular = 1;
  s.diffuse = 0.8;
  s.mirrorGain = 1.0;
  s.shininess = 5;
  const Camera camera{10, 20, 200};
  // Rows and depths are paired by index, and a case has one column.
  struct Case {
    const char* what;
    Light light;
    std::int32_t column;
    std::vector<std::int32_t> rows, depths;
  };
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // The sphere's centre is 10, 20, 30 and the eye 10, 20, 200, so the first sample of each of the
  // first three cases makes the normal, the light vector or the view vector zero. In the wrapping
  // case, the light's x less the column is 4,294,967,290, which wraps to -6.
  const Case cases[] = {
      {"point at the centre", {0, 0, 500, 0xFFFFFFFFu, 0, 80}, 10, {20, 20, 21}, {30, 31, 30}},
      {"point at the light", {10, 20, 80, 0xFFFFFFFFu, 0, 80}, 10, {20, 20}, {80, 79}},
      {"point at the eye", {-40, 0, 90, 0xFFFFFFFFu, 0, 80}, 10, {20, 21}, {200, 199}},
      {"eye along the mirror", {40, 20, 80, 0xFFFFFFFFu, 0, 80}, 10, {20, 20, 20}, {80, 60, 31}},
      {"attenuated", {0, 0, 500, 0xFFFFFFFFu, 1250, 80}, 30, {20, 40, 60}, {60, 50, 35}},
      {"huge attenuation", {0, 0, 500, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}, 30, {20, 40}, {60, 50}},
      {"ambient past 255", {0, 0, 500, 0xFFFFFFFFu, 0, 1000}, 30, {20, 40}, {60, 50}},
      {"black highlight", {0, 0, 500, 0xFF000000u, 0, 80}, 12, {21, 22, 23}, {79, 79, 79}},
      {"coordinates that wrap",
       {kMax, kMin, kMax, 0xFFFFFFFFu, 7, 80},
       kMin + 5,
       {kMax, kMin, 0, -1},
       {kMin, kMax, 1, kMax}},
      {"light far away", {kMax, kMax, kMin, 0x00808080u, 0, 255}, kMax, {kMax, kMax - 1}, {kMax, kMin}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectColumnMatches(s, 0xFF336699u, c.light, camera, c.column, c.rows, c.depths);
    // Without a highlight the diffuse part is compared alone, so an error there is not hidden by a
    // saturated highlight.
    Sphere plain = s;
    plain.useMirrorSpecular = 0;
    ExpectColumnMatches(plain, 0x00FFFFFFu, c.light, camera, c.column, c.rows, c.depths);
    // A NaN diffuse factor, an infinite gain and a negative exponent lead to values that no
    // channel can hold, and the kernels must turn them into the same colours as the scalar code.
    Sphere odd = s;
    odd.diffuse = std::numeric_limits<double>::quiet_NaN();
    odd.mirrorGain = std::numeric_limits<double>::infinity();
    odd.shininess = -3;
    ExpectColumnMatches(odd, 0xFFFFFFFFu, c.light, camera, c.column, c.rows, c.depths);
  }
}

// Samples whose highlight lifts a channel to within rounding of a whole
// number, among samples of the same column whose highlight is clear of one:
// the bounds of the power cannot settle them, so the library's power decides,
// as in the scalar code.
TEST_F(BatchedShadingTest, HighlightsOnTheEdgeOfAChannelStep) {
  const Camera camera{320, 240, 1280};
  const Light light{330, 250, 900, 0xFFFFFFFFu, 0, 80};
  struct Case {
    std::int32_t dx, dy, shininess;
    double step;  // share * 255 of the sample at dx, dy
  };
  // Each step is a whole number that the highlight should add to a channel at dx, dy. The largest,
  // 200, lifts the brightest base channel, 0x20, to 232, which is still below 255.
  const Case cases[] = {{0, 0, 5, 40.0},   {3, -2, 5, 200.0}, {-6, 4, 1, 17.0},
                        {2, 7, 16, 128.0}, {-1, -1, 3, 1.0},  {5, 5, 2, 99.0}};
  constexpr std::int32_t kRadius = 30;
  for (const Case& c : cases) {
    Sphere s{};
    s.x = 300;
    s.y = 230;
    s.z = -40;
    s.radius = kRadius;
    s.useMirrorSpecular = 1;
    s.diffuse = 0.8;
    s.shininess = c.shininess;
    // The root needs dx and dy inside the disc. The furthest row used below is dx 2, dy 13, where
    // the squares sum to 173 of the 900 allowed.
    const auto depthAt = [&](std::int32_t dx, std::int32_t dy) {
      return s.z +
             static_cast<std::int32_t>(std::sqrt(static_cast<double>(kRadius * kRadius - dx * dx - dy * dy)));
    };
    // The mirror cosine of the sample, by the scalar code's operations.
    const double nx = c.dx, ny = c.dy, nz = depthAt(c.dx, c.dy) - s.z;
    const double lx = light.x - (s.x + c.dx), ly = light.y - (s.y + c.dy), lz = light.z - (s.z + nz);
    const double vx = camera.centerX - (s.x + c.dx), vy = camera.centerY - (s.y + c.dy),
                 vz = camera.eyeDistance - (s.z + nz);
    // Reflects the light vector about the normal. Dividing by the squared length makes normalising
    // the normal unnecessary. At dx 0, dy 0 the normal is 0, 0, 30 and the light vector 30, 20,
    // 910, which gives the reflection -30, -20, 910. The grouping of the sums matters, since
    // another order could round differently from the scalar code.
    const double scale = (2 * ((nx * lx + ny * ly) + nz * lz)) / ((nx * nx + ny * ny) + nz * nz);
    const double rx = scale * nx - lx, ry = scale * ny - ly, rz = scale * nz - lz;
    const double cosine = ((vx * rx + vy * ry) + vz * rz) /
                          std::sqrt(((rx * rx + ry * ry) + rz * rz) * ((vx * vx + vy * vy) + vz * vz));
    // Keeps the power well away from zero, as the next step divides by it.
    ASSERT_GE(cosine, 0.1) << c.dx << "," << c.dy;
    // Solves power * gain * 255 = step for the gain. Rounding can leave the product a hair to
    // either side of the step, and truncation then gives step or step - 1, so a kernel has to
    // match the scalar rounding exactly.
    s.mirrorGain = c.step / (std::pow(cosine, static_cast<double>(c.shininess)) * 255);
    ASSERT_NEAR(std::pow(cosine, static_cast<double>(c.shininess)) * s.mirrorGain * 255, c.step, 1e-9);
    std::vector<std::int32_t> rows, depths;
    // Thirteen rows with the critical sample in the middle; its neighbours have other cosines, so
    // settled and unsettled samples share a group.
    for (std::int32_t dy = c.dy - 6; dy <= c.dy + 6; ++dy) {
      rows.push_back(s.y + dy);
      depths.push_back(depthAt(c.dx, dy));
    }
    SCOPED_TRACE(c.step);
    // Dark enough that no channel saturates at the step.
    ExpectColumnMatches(s, 0x00101820u, light, camera, s.x + c.dx, rows, depths);
  }
}

// Below the floor, whatever the specular channel, no colour channel changes.
TEST_F(BatchedShadingTest, HighlightCosineFloorLeavesEveryChannel) {
  struct Case {
    double gain;
    std::int32_t shininess;
    PackedColor specular;
  };
  const Case cases[] = {{1.0, 5, 0xFFFFFFFFu},   {1.0, 1, 0xFFFFFFFFu},  {2.5, 3, 0x00FF8000u},
                        {0.25, 16, 0x00010203u}, {1.0, 40, 0xFFFFFFFFu}, {7.0, 2, 0x00000080u},
                        {1e-9, 5, 0xFFFFFFFFu}};
  std::mt19937 rng(3);
  for (const Case& c : cases) {
    // A floor of 0 would mean that no highlight may be skipped, and the case would then test
    // nothing.
    const double floor = HighlightCosineFloor(c.gain, c.shininess, c.specular);
    ASSERT_GT(floor, 0.0) << c.gain << " " << c.shininess;
    // With a tiny gain the floor can exceed 1, so the range is capped at the largest cosine worth
    // testing.
    const double top = std::fmin(floor, 1.0);
    // The values just below the top matter most: nextafter gives the largest double under it,
    // where the highlight is strongest.
    std::vector<double> cosines{0.1, std::nextafter(top, 0.0), top * (1 - 1e-12), top * 0.999};
    for (int i = 0; i < 2000; ++i) cosines.push_back(std::uniform_real_distribution<double>(0.1, top)(rng));
    for (const double cosine : cosines) {
      // The floor itself is excluded, since the promise holds strictly below it.
      if (!(cosine < floor) || cosine < 0.1) continue;
      const double share = std::pow(cosine, static_cast<double>(c.shininess)) * c.gain;
      for (const int shift : {16, 8, 0}) {
        const double specular = static_cast<double>((c.specular >> shift) & 255u);
        // Tries each possible channel value, because the rounding of the sum depends on its size.
        // Truncation must give the channel back: 200 plus 0.49 is still 200.
        for (int channel = 0; channel < 256; ++channel) {
          const double sum = share * specular + channel;
          ASSERT_EQ(static_cast<int>(sum), channel) << "cosine " << cosine << " gain " << c.gain;
        }
      }
    }
  }
  // The scene's highlight: below about 0.2876, (c^5 * 255) stays under one half.
  const double scene = HighlightCosineFloor(1.0, 5, 0xFFFFFFFFu);
  // The expected value is the fifth root of 1/510, about 0.2874. The limit of one half, not one,
  // leaves a margin for rounding in the sum.
  EXPECT_NEAR(scene, std::pow(0.5 / 255, 0.2), 1e-12);
  // Nothing is skipped for a shininess below 1 or a negative or odd gain; all is
  // skipped for a black highlight or a zero gain.
  EXPECT_EQ(HighlightCosineFloor(1.0, 0, 0xFFFFFFFFu), 0.0);
  // A floor of exactly 0 is below no positive cosine, so these highlights are always worked out in
  // full.
  EXPECT_EQ(HighlightCosineFloor(-1.0, 5, 0xFFFFFFFFu), 0.0);
  EXPECT_EQ(HighlightCosineFloor(std::numeric_limits<double>::quiet_NaN(), 5, 0xFFFFFFFFu), 0.0);
  EXPECT_EQ(HighlightCosineFloor(std::numeric_limits<double>::infinity(), 5, 0xFFFFFFFFu), 0.0);
  // A floor above 1.5 is out of reach even for a cosine rounded slightly above 1, so here each
  // highlight counts as having no effect.
  EXPECT_GT(HighlightCosineFloor(1.0, 5, 0xFF000000u), 1.5);
  EXPECT_GT(HighlightCosineFloor(0.0, 5, 0xFFFFFFFFu), 1.5);
}

// The highlight's outcome where the power is not taken, against the power:
// dense cosines near the top of the range, where highlights are strong, at
// every shininess that is settled without it and some that are not.
TEST_F(BatchedShadingTest, HighlightsMatchTheLibraryPower) {
  std::mt19937 rng(21);
  // The expected channel, truncated and held to 0 to 255. NaN is tested first because its
  // comparisons are false and converting it to an integer is undefined. It arises here when an
  // infinite share meets a specular channel of 0, as gain 1e308 with shininess -2 can produce.
  const auto channelOf = [](double share, std::uint32_t specular, std::uint32_t channel) -> std::uint32_t {
    const double sum = share * specular + channel;
    if (std::isnan(sum)) return channel;
    if (sum >= 255.0) return 255;
    if (sum <= 0.0) return 0;
    return static_cast<std::uint32_t>(sum);
  };
  // The last two: the largest gain whose bounds are taken, and one beyond it.
  const double gains[] = {1.0, 0.5, 2.75, 1e-3, 0.0, 300.0, 0x1p1000, 1e308};
  // Zero and negative exponents are included: 0 makes the share equal to the gain, and -2 makes it
  // grow as the cosine falls.
  const std::int32_t shininesses[] = {1, 2, 3, 5, 7, 8, 13, 16, 17, 40, 0, -2};
  // Eight gains and twelve exponents make 393,216 comparisons for each kernel.
  constexpr int kCount = 4096;
  std::vector<double> cosines(kCount);
  std::vector<PackedColor> colors(kCount), expected(kCount);
  for (const std::int32_t lanes : Lanes()) {
    for (const double gain : gains) {
      for (const std::int32_t shininess : shininesses) {
        // Position, radius and diffuse stay zero because ApplyHighlights is given the cosines
        // directly.
        Sphere s{};
        s.useMirrorSpecular = 1;
        s.mirrorGain = gain;
        s.shininess = shininess;
        // The specular colour is drawn anew for each combination, so kernels are compared with the
        // power and not with each other.
        const Light light{0, 0, 0, SomeSpecular(rng), 0, 80};
        const SampleShading shading =
            PrepareSampleShading(s, 0, 0, 0, light, Camera{0, 0, 1}, specularTable, lanes);
        for (int i = 0; i < kCount; ++i) {
          // Half of them on a fine grid below 1, some a little above 1 as a
          // rounded cosine can be.
          cosines[i] =
              i % 2 ? 1.0 - i * 0x1p-13 : std::uniform_real_distribution<double>(0.1, 1.0 + 0x1p-50)(rng);
          // The top byte is cleared because the expected colour is assembled from three channels
          // and has zero there.
          colors[i] = static_cast<PackedColor>(rng()) & 0x00FFFFFFu;
          // The power is taken before the gain is applied, the same order as in the other tests
          // here; another grouping could round differently.
          const double share = std::pow(cosines[i], static_cast<double>(shininess)) * gain;
          expected[i] =
              (channelOf(share, (light.specularColor >> 16) & 255u, (colors[i] >> 16) & 255u) << 16) |
              (channelOf(share, (light.specularColor >> 8) & 255u, (colors[i] >> 8) & 255u) << 8) |
              channelOf(share, light.specularColor & 255u, colors[i] & 255u);
        }
        // The colours are changed in place, so the expected ones have to be worked out before this
        // call.
        ApplyHighlights(shading, cosines.data(), colors.data(), kCount);
        for (int i = 0; i < kCount; ++i) {
          ASSERT_EQ(colors[i], expected[i])
              << lanes << " lanes, gain " << gain << ", shininess " << shininess << ", cosine " << cosines[i];
        }
      }
    }
  }
}

}  // namespace
}  // namespace tressil
