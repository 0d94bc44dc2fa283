// The sphere rasteriser on small buffers: which pixels a disc writes, which are
// shaded and which blended, the order of the two passes, clipping and culling.

#include "render/sphere_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/records.h"
#include "math/degree_trig.h"
#include "render/color.h"
#include "render/lighting.h"
#include "render/processor_probe.h"
#include "support/frame_hash.h"

namespace tressil {
namespace {

constexpr std::uint32_t kBackground = 0x5A5A5A5Au;

// A buffer with guard rows above and below and padding after each row; only the
// visible width x height may ever change.
struct Canvas {
  int width, height, pitch;
  std::vector<std::uint32_t> storage;

  Canvas(int w, int h, int p)
      : width(w), height(h), pitch(p), storage(static_cast<std::size_t>(p) * (h + 4), kBackground) {}
  std::uint32_t* pixels() { return storage.data() + 2 * pitch; }
  PixelBuffer frame() { return {pixels(), width, height, pitch}; }
  std::uint32_t at(int c, int row) const { return storage[static_cast<std::size_t>(row + 2) * pitch + c]; }
  bool touched(int c, int row) const { return at(c, row) != kBackground; }
  bool guardIntact() const {
    for (int row = -2; row < height + 2; ++row) {
      for (int c = 0; c < pitch; ++c) {
        const bool visible = row >= 0 && row < height && c < width;
        if (!visible && at(c, row) != kBackground) return false;
      }
    }
    return true;
  }
  std::uint64_t hash() const { return testing::HashFrame(storage.data() + 2 * pitch, width, height, pitch); }
  int touchedCount() const {
    int n = 0;
    for (int row = 0; row < height; ++row)
      for (int c = 0; c < width; ++c) n += touched(c, row);
    return n;
  }
};

Sphere MakeSphere(int x, int y, int z, int radius, PackedColor color) {
  Sphere s{};
  s.x = x;
  s.y = y;
  s.z = z;
  s.radius = radius;
  s.color = color;
  s.useMirrorSpecular = 1;
  s.diffuse = 0.8;
  s.mirrorGain = 1.0;
  s.tableGain = 1.0;
  s.shininess = 5;
  return s;
}

class SphereRasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildSineTable(sines);
    BuildSpecularTable(specularTable, sines, 0.3);
  }

  SineTable sines{};
  SpecularTable specularTable{};

  // The eye of a 64 x 48 frame; the light up and to the left, in front.
  Camera camera{32, 24, 128};
  Light light{10, 5, 90, 0xFFFFFFFFu, 0, 80};

  // A shaded sample at (c, row) of the sphere, as the rasteriser must produce it.
  PackedColor Shade(const Sphere& s, PackedColor base, int c, int row) const {
    const int dx = c - s.x, dy = row - s.y;
    const int depth =
        static_cast<int>(s.z + std::sqrt(static_cast<double>(s.radius * s.radius - dx * dx - dy * dy)));
    const bool flash = s.flash != 0;
    const int lx = flash ? camera.centerX : light.x;
    const int ly = flash ? camera.centerY : light.y;
    const int lz = flash ? camera.eyeDistance : light.z;
    PackedColor out = ShadeDiffuse(base, c, row, depth, light.attenuation, lx, ly, lz, s.diffuse, s.x, s.y,
                                   s.z, static_cast<double>(light.ambient));
    if (s.useTableSpecular == 1) {
      out =
          ShadeTableSpecular(specularTable, out, c, row, depth, light.specularColor, lx, ly, lz, s.tableGain,
                             s.shininess, s.x, s.y, s.z, camera.centerX, camera.centerY, camera.eyeDistance);
    } else if (s.useMirrorSpecular == 1) {
      out =
          ShadeMirrorSpecular(out, c, row, depth, light.specularColor, lx, ly, lz, s.mirrorGain, s.shininess,
                              s.x, s.y, s.z, camera.centerX, camera.centerY, camera.eyeDistance);
    }
    return out;
  }
  PackedColor Shade(const Sphere& s, int c, int row) const {
    return Shade(s, s.flash ? ~s.color : s.color, c, row);
  }

  void Draw(Canvas& canvas, const Sphere& s, int quality = 2) const {
    DrawSphere(canvas.frame(), s, camera, light, specularTable, quality, ShadingLanes());
  }
};

TEST_F(SphereRasterTest, CulledSpheresLeaveTheBufferAlone) {
  struct Case {
    const char* what;
    Sphere sphere;
  };
  const Case cases[] = {
      {"radius 0", MakeSphere(30, 20, 0, 0, 0xFF0000)},
      {"negative radius", MakeSphere(30, 20, 0, -3, 0xFF0000)},
      {"behind the eye", MakeSphere(30, 20, 129, 5, 0xFF0000)},
      {"left of the buffer", MakeSphere(-6, 20, 0, 5, 0xFF0000)},
      {"right of the buffer", MakeSphere(64 + 6, 20, 0, 5, 0xFF0000)},
      {"above the buffer", MakeSphere(30, -6, 0, 5, 0xFF0000)},
      {"below the buffer", MakeSphere(30, 48 + 6, 0, 5, 0xFF0000)},
      // These pass the culling tests, but every column lies outside.
      {"centre at -r", MakeSphere(-5, 20, 0, 5, 0xFF0000)},
      {"centre at width + r", MakeSphere(64 + 5, 20, 0, 5, 0xFF0000)},
  };
  for (const Case& c : cases) {
    Canvas canvas(64, 48, 70);
    Draw(canvas, c.sphere);
    EXPECT_EQ(canvas.touchedCount(), 0) << c.what;
    EXPECT_TRUE(canvas.guardIntact()) << c.what;
  }
}

TEST_F(SphereRasterTest, SphereLevelWithTheEyeIsDrawn) {
  Canvas canvas(64, 48, 64);
  Draw(canvas, MakeSphere(30, 20, 128, 3, 0xFF0000));
  EXPECT_EQ(canvas.touchedCount(), 25);
}

TEST_F(SphereRasterTest, RadiusOneWritesOneUnlitPixelAnywhereInTheBuffer) {
  for (const auto& [x, y] : {std::pair{10, 12}, std::pair{0, 0}, std::pair{63, 47}, std::pair{0, 47}}) {
    Canvas canvas(64, 48, 64);
    const Sphere s = MakeSphere(x, y, 7, 1, 0xFF80C020);
    Draw(canvas, s);
    EXPECT_EQ(canvas.touchedCount(), 1);
    // Diffuse alone, at the depth just in front of the centre: no highlight.
    EXPECT_EQ(canvas.at(x, y),
              ShadeDiffuse(s.color, x, y, 8, 0, light.x, light.y, light.z, 0.8, x, y, 7, 80.0))
        << x << "," << y;
  }
  Canvas flashing(64, 48, 64);
  Sphere s = MakeSphere(0, 5, 7, 1, 0x0080C020);
  s.flash = 1;
  Draw(flashing, s);
  EXPECT_EQ(flashing.at(0, 5), 0xFF7F3FDFu);  // the plain complement, alpha bits included
  EXPECT_EQ(flashing.touchedCount(), 1);

  Canvas outside(64, 48, 64);
  Draw(outside, MakeSphere(64, 5, 7, 1, 0xFF0000));
  Draw(outside, MakeSphere(5, -1, 7, 1, 0xFF0000));
  EXPECT_EQ(outside.touchedCount(), 0);
  EXPECT_TRUE(outside.guardIntact());
}

TEST_F(SphereRasterTest, SmallRadiiShadeFullBlocks) {
  // Radius 2 covers 3 x 3 and radius 3 a full 5 x 5 (its corners have
  // dx^2 + dy^2 = 8); with row step 1 every pixel is a shaded sample.
  for (int r : {2, 3}) {
    Canvas canvas(64, 48, 64);
    const Sphere s = MakeSphere(20, 20, 0, r, 0xFFC08040);
    Draw(canvas, s);
    EXPECT_EQ(canvas.touchedCount(), (2 * r - 1) * (2 * r - 1)) << r;
    for (int row = 20 - r + 1; row <= 20 + r - 1; ++row)
      for (int c = 20 - r + 1; c <= 20 + r - 1; ++c)
        EXPECT_EQ(canvas.at(c, row), Shade(s, c, row)) << c << "," << row;
  }
}

TEST_F(SphereRasterTest, RowStepFollowsTheRadius) {
  const std::pair<int, int> cases[] = {{2, 1}, {4, 1}, {5, 2}, {9, 2}, {10, 3}, {29, 3}, {30, 4}, {400, 4}};
  for (const auto& [radius, step] : cases) {
    EXPECT_EQ(RowStepFor(radius, 2), step) << radius;
    EXPECT_EQ(RowStepFor(radius, 4), step) << radius;
    EXPECT_EQ(RowStepFor(radius, 0), 1) << radius;
  }
}

TEST_F(SphereRasterTest, CentreColumnOfRadiusTenShadesEveryThirdRowAndBlendsBetween) {
  // The sphere's centre sits in column 2, the first column that is ever drawn, so
  // both passes start this column from black.
  Canvas canvas(64, 48, 64);
  const Sphere s = MakeSphere(2, 20, 0, 10, 0xFFFF0000);
  Draw(canvas, s);
  const int y = 20;
  PackedColor prevTop = 0, prevBottom = 0;
  for (int dy : {-9, -6, -3, 0}) {
    const PackedColor top = Shade(s, 2, y + dy);
    EXPECT_EQ(canvas.at(2, y + dy), dy == 0 ? Shade(s, 2, y) : top) << dy;
    const PackedColor bottom = Shade(s, 2, y - dy);
    if (dy != -9) {
      for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(canvas.at(2, y + dy - k), BlendColor(top, prevTop, 3, k)) << "top fill " << dy << " " << k;
        EXPECT_EQ(canvas.at(2, y - dy + k), BlendColor(bottom, prevBottom, 3, k))
            << "bottom fill " << dy << " " << k;
      }
    }
    prevTop = top;
    prevBottom = bottom;
  }
  // Rows y - 10 and y + 10 lie on the circle but are never drawn.
  EXPECT_FALSE(canvas.touched(2, y - 10));
  EXPECT_FALSE(canvas.touched(2, y + 10));
  // Nothing left of column 2.
  for (int row = 0; row < 48; ++row) {
    EXPECT_FALSE(canvas.touched(0, row));
    EXPECT_FALSE(canvas.touched(1, row));
  }
}

TEST_F(SphereRasterTest, OverlapRowsNearTheCentreEndWithTheBottomPass) {
  // Column dx = +6 of a radius-10 disc: first row -8, steps -8, -5, -2, 1. The
  // centre at x = -4 makes it the first column drawn; column dx = -6 is the last
  // column of a disc centred at width + 5.
  for (const int x : {-4, 64 + 5}) {
    Canvas canvas(64, 48, 64);
    const Sphere s = MakeSphere(x, 20, 0, 10, 0xFF20A0E0);
    Draw(canvas, s);
    const int c = x == -4 ? 2 : 63;
    const int y = 20;
    const PackedColor topAt1 = Shade(s, c, y + 1);
    const PackedColor topAtMinus2 = Shade(s, c, y - 2);
    const PackedColor bottomAtMinus1 = Shade(s, c, y - 1);
    const PackedColor bottomAt2 = Shade(s, c, y + 2);
    // The top pass shaded row y + 1 and filled y and y - 1; the bottom pass then
    // shaded y - 1 and filled y and y + 1 toward its sample at y + 2.
    ASSERT_NE(BlendColor(topAt1, topAtMinus2, 3, 1), BlendColor(bottomAtMinus1, bottomAt2, 3, 1));
    EXPECT_EQ(canvas.at(c, y - 1), bottomAtMinus1);
    EXPECT_EQ(canvas.at(c, y), BlendColor(bottomAtMinus1, bottomAt2, 3, 1));
    EXPECT_EQ(canvas.at(c, y + 1), BlendColor(bottomAtMinus1, bottomAt2, 3, 2));
    EXPECT_EQ(canvas.at(c, y - 8), Shade(s, c, y - 8));
    EXPECT_EQ(canvas.at(c, y + 8), Shade(s, c, y + 8));
    EXPECT_FALSE(canvas.touched(c, y - 9));
    EXPECT_FALSE(canvas.touched(c, y + 9));
  }
}

TEST_F(SphereRasterTest, ClippedAtTheTopTheFillReachesBackToThePreviousColumn) {
  // Radius 10 centred on row 3: in the centre column the top pass's steps at rows
  // -6, -3 and 0 lie outside (a shaded row must be above 1), so its first sample
  // is row 3, which fills rows 2 and 1 toward the previous column's last top
  // sample. Row 0 stays untouched.
  Canvas canvas(64, 48, 64);
  const Sphere s = MakeSphere(30, 3, 0, 10, 0xFF40C0FF);
  Draw(canvas, s);
  for (int c = 0; c < 64; ++c) EXPECT_FALSE(canvas.touched(c, 0)) << c;
  // The previous column's last top sample is its centre row, which its bottom
  // pass shaded again with the same value.
  const PackedColor previous = canvas.at(29, 3);
  ASSERT_EQ(previous, Shade(s, 29, 3));
  const PackedColor sample = Shade(s, 30, 3);
  EXPECT_EQ(canvas.at(30, 3), sample);
  EXPECT_EQ(canvas.at(30, 2), BlendColor(sample, previous, 3, 1));
  EXPECT_EQ(canvas.at(30, 1), BlendColor(sample, previous, 3, 2));
  EXPECT_TRUE(canvas.guardIntact());
}

TEST_F(SphereRasterTest, FirstColumnClippedAtTheTopFillsTowardBlack) {
  // Every column's first steps lie above the buffer; in the first drawn column no
  // top sample has been shaded yet, so its fill blends toward 0.
  Canvas canvas(64, 48, 64);
  const Sphere s = MakeSphere(2, 3, 0, 10, 0xFFFFFFFF);
  Draw(canvas, s);
  const PackedColor sample = Shade(s, 2, 3);
  EXPECT_EQ(canvas.at(2, 2), BlendColor(sample, 0, 3, 1));
  EXPECT_EQ(canvas.at(2, 1), BlendColor(sample, 0, 3, 2));
}

TEST_F(SphereRasterTest, EdgesOfTheBufferClipPixelByPixel) {
  // Rows 0 and 1 and columns 0 and 1 never get a shaded sample; only a top-pass
  // fill may reach row 1. Nothing leaves the buffer, its padding included.
  struct Case {
    const char* what;
    int x, y;
  };
  const Case cases[] = {{"left", 3, 24},    {"right", 61, 24}, {"top", 32, 3},
                        {"bottom", 32, 45}, {"corner", 1, 1},  {"far corner", 63, 47}};
  for (const Case& c : cases) {
    Canvas canvas(64, 48, 67);
    Draw(canvas, MakeSphere(c.x, c.y, 0, 12, 0xFFE0A060));
    EXPECT_TRUE(canvas.guardIntact()) << c.what;
    for (int row = 0; row < 48; ++row) {
      EXPECT_FALSE(canvas.touched(0, row)) << c.what;
      EXPECT_FALSE(canvas.touched(1, row)) << c.what;
    }
    for (int col = 0; col < 64; ++col) EXPECT_FALSE(canvas.touched(col, 0)) << c.what;
    EXPECT_GT(canvas.touchedCount(), 0) << c.what;
  }
}

TEST_F(SphereRasterTest, EdgeColourGradesColumnsFromTheCentre) {
  Sphere s = MakeSphere(20, 20, 0, 3, 0xFFEFD0A0);
  s.edgeColor = 0xFFCF0000;
  Canvas canvas(64, 48, 64);
  Draw(canvas, s);
  for (int dx = -2; dx <= 2; ++dx) {
    const PackedColor base = BlendColor(s.color, s.edgeColor, 3, dx < 0 ? -dx : dx);
    for (int dy = -2; dy <= 2; ++dy) EXPECT_EQ(canvas.at(20 + dx, 20 + dy), Shade(s, base, 20 + dx, 20 + dy));
  }
  EXPECT_NE(canvas.at(18, 20), canvas.at(22, 20) + 0x10101u);  // sanity: not a flat disc
}

TEST_F(SphereRasterTest, FlashingSpheresAreLitFromTheEye) {
  // Without an edge colour the disc is the complement of its colour; with one it
  // keeps the uninverted gradient. Both take their light from the eye.
  Sphere plain = MakeSphere(20, 20, 0, 2, 0xFF3060C0);
  plain.flash = 1;
  Sphere graded = plain;
  graded.edgeColor = 0xFF00FF00;
  Canvas a(64, 48, 64), b(64, 48, 64);
  Draw(a, plain);
  Draw(b, graded);
  for (int dx = -1; dx <= 1; ++dx) {
    const PackedColor gradedBase = BlendColor(graded.color, graded.edgeColor, 2, dx < 0 ? -dx : dx);
    for (int dy = -1; dy <= 1; ++dy) {
      EXPECT_EQ(a.at(20 + dx, 20 + dy), Shade(plain, ~plain.color, 20 + dx, 20 + dy));
      EXPECT_EQ(b.at(20 + dx, 20 + dy), Shade(graded, gradedBase, 20 + dx, 20 + dy));
    }
  }
  // The eye lights the disc differently from the scene's light.
  Sphere unlit = plain;
  unlit.flash = 0;
  EXPECT_NE(Shade(plain, ~plain.color, 19, 19), Shade(unlit, ~plain.color, 19, 19));
}

TEST_F(SphereRasterTest, HighlightSelection) {
  struct Case {
    int table, mirror;
    const char* expected;  // which highlight the pixels carry
  };
  const Case cases[] = {{1, 1, "table"}, {1, 0, "table"}, {0, 1, "mirror"}, {2, 1, "mirror"},
                        {0, 2, "none"},  {2, 2, "none"},  {0, 0, "none"}};
  // A light in front of the disc, so that both highlights show on it.
  light = {20, 20, 200, 0xFFFFFFFFu, 0, 80};
  for (const Case& c : cases) {
    Sphere s = MakeSphere(20, 20, 0, 3, 0xFF404040);
    s.useTableSpecular = c.table;
    s.useMirrorSpecular = c.mirror;
    Canvas canvas(64, 48, 64);
    Draw(canvas, s);
    for (int row = 18; row <= 22; ++row) {
      for (int col = 18; col <= 22; ++col) {
        const int dx = col - 20, dy = row - 20;
        const int depth = static_cast<int>(std::sqrt(9.0 - dx * dx - dy * dy));
        const PackedColor diffuse =
            ShadeDiffuse(s.color, col, row, depth, 0, 20, 20, 200, 0.8, 20, 20, 0, 80.0);
        PackedColor expected = diffuse;
        if (std::string(c.expected) == "table") {
          expected = ShadeTableSpecular(specularTable, diffuse, col, row, depth, 0xFFFFFFFFu, 20, 20, 200,
                                        1.0, 5, 20, 20, 0, 32, 24, 128);
        } else if (std::string(c.expected) == "mirror") {
          expected = ShadeMirrorSpecular(diffuse, col, row, depth, 0xFFFFFFFFu, 20, 20, 200, 1.0, 5, 20, 20,
                                         0, 32, 24, 128);
        }
        EXPECT_EQ(canvas.at(col, row), expected) << c.table << "/" << c.mirror << " at " << col << "," << row;
      }
    }
  }
  // The two highlights differ on this disc, so the selection is visible.
  Sphere t = MakeSphere(20, 20, 0, 3, 0xFF404040), m = t;
  t.useTableSpecular = 1;
  Canvas ct(64, 48, 64), cm(64, 48, 64);
  Draw(ct, t);
  Draw(cm, m);
  EXPECT_NE(ct.hash(), cm.hash());
}

TEST_F(SphereRasterTest, QualityZeroShadesEveryRowAndOtherQualitiesAgree) {
  const Sphere s = MakeSphere(30, 24, 0, 10, 0xFF80FF00);
  Canvas every(64, 48, 64), two(64, 48, 64), four(64, 48, 64);
  Draw(every, s, 0);
  Draw(two, s, 2);
  Draw(four, s, 4);
  for (int row = 15; row <= 33; ++row) EXPECT_EQ(every.at(30, row), Shade(s, 30, row)) << row;
  EXPECT_EQ(two.hash(), four.hash());
  EXPECT_NE(every.hash(), two.hash());
}

TEST_F(SphereRasterTest, PinnedPictures) {
  // Whole buffers of 40 x 30 (pitch 43), each case drawn on the background
  // pattern; these hashes pin every pixel. When one changes, find out why.
  struct Case {
    const char* what;
    Sphere sphere;
    std::uint64_t hash;
  };
  Sphere flash = MakeSphere(20, 15, 0, 8, 0xFF0080FF);
  flash.flash = 1;
  Sphere flashEdge = flash;
  flashEdge.edgeColor = 0xFF707090;
  Sphere edge = MakeSphere(20, 15, -30, 14, 0xFFEFD0A0);
  edge.edgeColor = 0xFFCF0000;
  Sphere table = MakeSphere(20, 15, 0, 12, 0xFF007F00);
  table.useTableSpecular = 1;
  const Case cases[] = {
      {"radius 1 at the corner", MakeSphere(0, 0, 0, 1, 0xFFFF0000), 0x7eec9ec3984e910aull},
      {"radius 2", MakeSphere(20, 15, 0, 2, 0xFFFF0000), 0x8c8780ee5bf0015full},
      {"radius 3", MakeSphere(20, 15, 0, 3, 0xFFFF0000), 0x65f8cc5921467c2ull},
      {"radius 7, row step 2", MakeSphere(20, 15, 0, 7, 0xFF80FF00), 0x82d2d73f1cfd0307ull},
      {"radius 10, row step 3", MakeSphere(20, 15, 0, 10, 0xFF0000FF), 0xd41d12fbc296465ull},
      {"radius 35, row step 4, clipped on all sides", MakeSphere(20, 15, 0, 35, 0xFFFFFFFF),
       0x1fd35123b0f92116ull},
      {"clipped at the left", MakeSphere(3, 15, 0, 9, 0xFF00FFFF), 0x9dcc13cc25cf4f00ull},
      {"clipped at the right", MakeSphere(38, 15, 0, 9, 0xFF00FFFF), 0x156fc52d4703014full},
      {"clipped at the top", MakeSphere(20, 2, 0, 11, 0xFFFF00FF), 0x8ff4bb385132b63full},
      {"clipped at the bottom", MakeSphere(20, 28, 0, 11, 0xFFFF00FF), 0x92d1127641aaf880ull},
      {"edge colour", edge, 0xa1066859e4f2909eull},
      {"flashing", flash, 0x8c480dd99c419638ull},
      {"flashing with an edge colour", flashEdge, 0x7869fdc5c9f869ccull},
      {"table highlight", table, 0xa994b56b1fa6a9full},
  };
  camera = {20, 15, 80};
  light = {6, 4, 60, 0xFFFFFFFFu, 0, 80};
  for (const Case& c : cases) {
    Canvas canvas(40, 30, 43);
    Draw(canvas, c.sphere);
    EXPECT_TRUE(canvas.guardIntact()) << c.what;
    EXPECT_EQ(canvas.hash(), c.hash) << c.what << std::hex << ": 0x" << canvas.hash();
  }
}

}  // namespace
}  // namespace tressil
