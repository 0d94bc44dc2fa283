// A render whose writer fails with what no message was made for: status 1, one
// line saying so, and no output, finished or temporary, left behind.

#include "hosts/render_command/render_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "hosts/common/errors.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;

// The format's own writer, failing with `raise` once `failAt` frames are
// written (or, for -1, when finishing). It notes whether the output was there.
class FailingWriter final : public FrameWriter {
 public:
  // Takes over the real writer but keeps a reference to outputSeen, which must therefore outlive
  // this object. The raise function is expected to throw: if it returned, the frame would be
  // written after all.
  FailingWriter(RenderWriter real, std::string path, int failAt, std::function<void()> raise,
                bool& outputSeen)
      : real_(std::move(real)),
        path_(std::move(path)),
        failAt_(failAt),
        raise_(std::move(raise)),
        outputSeen_(outputSeen) {}

  void WriteFrame(const std::uint32_t* pixels, int pitch) override {
    // Tested before the frame is passed on, so a failAt of 3 lets three frames through and fails
    // on the fourth, and 0 fails on the first. With -1 it cannot match, as written_ counts up from
    // 0.
    if (written_ == failAt_) Fail();
    real_.frames->WriteFrame(pixels, pitch);
    ++written_;
  }
  void Finish() override {
    if (failAt_ < 0) Fail();
    real_.frames->Finish();
  }
  AudioSink* Sound() const { return real_.sound; }

 private:
  void Fail() {
    // Noted before raising, because the exception leads to the cleanup that removes the output.
    outputSeen_ = fs::exists(path_);
    raise_();
  }

  RenderWriter real_;
  std::string path_;
  int failAt_;
  std::function<void()> raise_;
  bool& outputSeen_;
  int written_ = 0;
};

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(RunRender, AWriterFailingOnItsThreadEndsTheRenderAndKeepsNoOutput) {
  const fs::path dir = fs::temp_directory_path() / "tressil-render-job";
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    std::ofstream spectra(dir / "input.spectra", std::ios::binary);
    const std::vector<char> records(10 * 512, '\x60');
    spectra.write(records.data(), static_cast<std::streamsize>(records.size()));
  }

  // Built once out here so that the expected line can be taken from what(), whose text for a
  // system error depends on the platform.
  const std::system_error busy(std::make_error_code(std::errc::resource_unavailable_try_again),
                               "the encoder's thread");
  const std::length_error tooLong("frame too long");
  // The cases fail part way through, on the very first frame and while finishing, each in another
  // format.
  const struct {
    Format format;
    const char* output;
    int failAt;
    std::function<void()> raise;
    std::string what;
  } cases[] = {
      {Format::Raw, "clip.raw", 3, [&] { throw busy; }, busy.what()},
      {Format::Png, "frames", 0, [&] { throw busy; }, busy.what()},
      {Format::Video, "clip.mp4", -1, [&] { throw tooLong; }, tooLong.what()},
  };
  for (const auto& c : cases) {
    RenderOptions options;
    options.spectraPath = (dir / "input.spectra").string();
    options.output = (dir / c.output).string();
    options.format = c.format;
    options.width = 16;
    options.height = 8;
    options.seed = 1;
    options.quiet = true;

    bool outputSeen = false;
    const WriterMaker failing = [&](const RenderOptions& o, const WriterPlace& place) {
      auto writer =
          std::make_unique<FailingWriter>(MakeWriter(o, place), place.path, c.failAt, c.raise, outputSeen);
      // Fetched before the return statement, where std::move empties the writer pointer.
      AudioSink* sound = writer->Sound();
      return RenderWriter{std::move(writer), sound, {}};
    };
    std::ostringstream err;
    const int status = RunRender(options, err, false, failing);

    EXPECT_EQ(status, kExitFailed) << c.output;
    EXPECT_EQ(err.str(), "tressil: " + c.what + "; no output was kept\n") << c.output;
    // Without this check the test would also pass if no output had ever been created, since the
    // listing below would look the same.
    EXPECT_TRUE(outputSeen) << c.output << ": the writer had no temporary output to fail on";
    // The input alone is left, so neither the finished name nor a temporary one survived. Each
    // case thereby also starts from a clean folder.
    EXPECT_EQ(Entries(dir), std::set<std::string>{"input.spectra"}) << c.output;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tressil::host
