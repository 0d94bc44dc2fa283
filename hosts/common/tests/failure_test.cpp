// The one failure path: each way a host's work stops gives one status and one
// line, the same for `render` (which loses an "output") and `play` (which
// loses a "recording"), and the small text helpers every host shares.

#include "hosts/common/failure.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>

#include "hosts/common/errors.h"
#include "hosts/common/path_names.h"
#include "hosts/common/seconds_text.h"
#include "hosts/common/stereo_fold.h"

namespace tressil::host {
namespace {

// Gives back what `raise` throws in the form that FailureOf and ReportFailure take, or null if it
// throws nothing.
std::exception_ptr Thrown(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The two ThrowSystemError rows differ in errno alone: a full disk counts as the user's error and
// its line ends there, while too many open files is a failure of the work and adds what was lost.
// A closed pipe and a kept output both end with status 0, but only the kept output has words,
// marked as a notice.
TEST(FailurePath, EachCauseHasOneStatusAndOneLineInEveryHost) {
  const struct {
    const char* cause;
    std::function<void()> raise;
    int status;
    const char* words;  // with "{}" for what the work writes
    bool notice;
  } cases[] = {
      {"the user's error", [] { throw UserError("cannot read 'a.wav': Permission denied"); }, kExitUserError,
       "cannot read 'a.wav': Permission denied", false},
      {"an option's value", [] { throw OptionError("--size", "0x0 is too small"); }, kExitUserError,
       "--size: 0x0 is too small", false},
      {"too many open files", [] { ThrowSystemError("cannot write 'x.mkv'", EMFILE); }, kExitFailed,
       "cannot write 'x.mkv': Too many open files; no {} was kept", false},
      {"a full disk", [] { ThrowSystemError("cannot write 'x.mkv'", ENOSPC); }, kExitUserError,
       "cannot write 'x.mkv': No space left on device", false},
      {"the encoder", [] { throw EncodeError("the encoder refused a frame"); }, kExitFailed,
       "encoding failed: the encoder refused a frame; no {} was kept", false},
      {"memory", [] { throw std::bad_alloc(); }, kExitFailed, "out of memory", false},
      {"anything else", [] { throw std::runtime_error("Resource temporarily unavailable"); }, kExitFailed,
       "Resource temporarily unavailable; no {} was kept", false},
      {"a closed pipe", [] { throw OutputClosed(); }, 0, "", false},
      {"an output kept", [] { throw OutputKept("'x.mp4' exists; kept it (-n)"); }, 0,
       "'x.mp4' exists; kept it (-n)", true},
  };
  for (const auto& c : cases) {
    for (const std::string output : {"output", "recording"}) {
      const Failure failure = FailureOf(Thrown(c.raise), {output, ""});
      std::string words = c.words;
      // Rows with "{}" get the name of the work's product, so "no {} was kept" is expected as "no
      // recording was kept" on the second turn. Rows without it must read the same for both names.
      if (const auto at = words.find("{}"); at != std::string::npos) words.replace(at, 2, output);
      EXPECT_EQ(failure.status, c.status) << c.cause << ", " << output;
      EXPECT_EQ(failure.message, words) << c.cause << ", " << output;
      EXPECT_EQ(failure.notice, c.notice) << c.cause;
    }
    // Work that writes nothing loses nothing: no "no ... was kept".
    const Failure bare = FailureOf(Thrown(c.raise), {});
    // The search is for "was kept", so the row whose own text says "kept it" does not trip it.
    EXPECT_EQ(bare.message.find("was kept"), std::string::npos) << c.cause << ": " << bare.message;
  }
}

// The last argument asks for quiet. It holds back the notice of a kept output but not the user's
// error, which is still printed with its prefix. A closed pipe prints nothing even without it.
TEST(FailurePath, ReportedOnceWithThePrefixAndNoticesHeldBackWhenQuiet) {
  std::ostringstream err;
  EXPECT_EQ(ReportFailure(err, Thrown([] { throw UserError("no such song"); }), {"output", ""}, true),
            kExitUserError);
  EXPECT_EQ(err.str(), "tressil: no such song\n");
  std::ostringstream quiet;
  EXPECT_EQ(ReportFailure(quiet, Thrown([] { throw OutputKept("kept"); }), {"output", ""}, true), 0);
  EXPECT_EQ(quiet.str(), "");
  std::ostringstream closed;
  EXPECT_EQ(ReportFailure(closed, Thrown([] { throw OutputClosed(); }), {"output", ""}), 0);
  EXPECT_EQ(closed.str(), "");
}

// The rows fix the edge cases: a dot in a folder's name is no extension, a leading dot belongs to
// the stem, and just the last dot splits, so "archive.tar.gz" gives "gz" and "archive.tar". The
// extension comes back in lower case while base and stem keep theirs. A path without a folder
// gives ".", and one that ends in a slash has an empty base.
TEST(PathNames, PartsOfAName) {
  const struct {
    const char* path;
    const char* base;
    const char* folder;
    const char* extension;
    const char* stem;
  } cases[] = {
      {"song.flac", "song.flac", ".", "flac", "song"},
      {"music/Song.FLAC", "Song.FLAC", "music", "flac", "Song"},
      {"/song.ogg", "song.ogg", "/", "ogg", "song"},
      {"a.b/c", "c", "a.b", "", "c"},
      {"music/.hidden", ".hidden", "music", "", ".hidden"},
      {"archive.tar.gz", "archive.tar.gz", ".", "gz", "archive.tar"},
      {"frames/", "", "frames", "", ""},
      {"trailing.", "trailing.", ".", "", "trailing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(FileExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(StemOf(c.path), c.stem) << c.path;
  }
}

TEST(SecondsText, ShortestTextReadsBackAndFixedDecimalsRound) {
  for (const double seconds : {0.0, 12.5, 1.123456, 0.1, 1.0 / 3.0, 1e-7, 86400.25}) {
    // Compared without a tolerance: 1.0 / 3.0 has no short decimal form, so the text must carry
    // enough digits to name that very double.
    EXPECT_EQ(std::stod(SecondsText(seconds)), seconds) << SecondsText(seconds);
  }
  EXPECT_EQ(SecondsText(12.5), "12.5");
  EXPECT_EQ(SecondsText(1.123456), "1.123456");
  EXPECT_EQ(SecondsText(3.14159, 2), "3.14");
  // Rounding carries through to the whole part, and the asked number of decimals stays even when
  // they are zero.
  EXPECT_EQ(SecondsText(59.96, 1), "60.0");
}

TEST(StereoFold, EvenChannelsLeftOddRightMonoBoth) {
  const float mono[] = {0.5f, -0.25f};
  float out[4];
  FoldToStereo(mono, 2, 1, out);
  // Mono samples are copied, not averaged, so exact equality is fair here; the averaged cases
  // below allow for float rounding.
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.5f, 0.5f, -0.25f, -0.25f}));
  // 5.1 and three channels: each side the mean of its own.
  const float six[] = {0.3f, 0.6f, 0.3f, 0.0f, 0.3f, 0.3f};
  // Left is (0.3 + 0.3 + 0.3) / 3 and right is (0.6 + 0.0 + 0.3) / 3, both 0.3. One frame fills
  // just the first two places of `out`.
  FoldToStereo(six, 1, 6, out);
  EXPECT_FLOAT_EQ(out[0], 0.3f);
  EXPECT_FLOAT_EQ(out[1], 0.3f);
  const float three[] = {1.0f, 0.5f, 0.0f};
  // The third channel has an even index and goes left: (1.0 + 0.0) / 2 = 0.5, while the right side
  // is channel 1 alone.
  FoldToStereo(three, 1, 3, out);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
}

}  // namespace
}  // namespace tressil::host
