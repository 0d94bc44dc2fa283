// Spectra files: records where the module reads them, silence past the end,
// and the files that are refused, with a message naming them.

#include "hosts/common/spectra_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/common/errors.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory named after it, so tests of this suite do not meet each
// other's files. Clearing it first removes what an interrupted run left behind.
class SpectraFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("tressil-spectra-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A file of `bytes` bytes, byte i holding i * 7 + 1.
  std::string Write(const std::string& name, std::size_t bytes) const {
    std::vector<char> data(bytes);
    // The cast keeps the low eight bits: byte 36 holds 253, and byte 37 would be 260 and so holds
    // 4. The checks below rebuild the same value through uint8_t.
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 7 + 1);
    const fs::path path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the data is written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return path.string();
  }

  fs::path dir_;
};

TEST_F(SpectraFiles, RecordsGoToTheTwoSpectraAndSilenceFollows) {
  const std::string path = Write("three.spectra", 3 * kSpectraRecordBytes);
  SpectraFile file(path);
  EXPECT_EQ(file.Records(), 3);
  for (std::int64_t frame = 0; frame < 5; ++frame) {
    AudioRecord record;
    record.fill(0xEE);  // what the spectra do not cover must stay as it is
    file.Next(frame, record);
    for (int i = 0; i < kAudioRecordBytes; ++i) {
      int expected = 0xEE;
      const int first = i - kFirstSpectrumOffset, second = i - kSecondSpectrumOffset;
      // Maps a byte of the audio record to its place in a file record: 0 to 255 for the first
      // spectrum, 256 to 511 for the second, -1 for bytes outside both.
      const int at = first >= 0 && first < kSpectrumBins     ? first
                     : second >= 0 && second < kSpectrumBins ? kSpectrumBins + second
                                                             : -1;
      // Frames 3 and 4 lie past the three records, so their spectra must be overwritten with
      // zeros, not left at 0xEE. For frame 1 and place 256 the value is (512 + 256) * 7 + 1 =
      // 5377, which is 1 as a byte.
      if (at >= 0)
        expected = frame < 3 ? static_cast<std::uint8_t>((frame * kSpectraRecordBytes + at) * 7 + 1) : 0;
      ASSERT_EQ(record[i], expected) << "frame " << frame << " byte " << i;
    }
  }
}

TEST_F(SpectraFiles, AWholeFileIsItsRecordsInOrder) {
  const std::string path = Write("two.spectra", 2 * kSpectraRecordBytes);
  const std::vector<std::uint8_t> spectra = ReadSpectraFile(path);
  ASSERT_EQ(spectra.size(), 2u * kSpectraRecordBytes);
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    ASSERT_EQ(spectra[i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
  }
}

TEST_F(SpectraFiles, AFileThatShrinksWhileReadIsRefused) {
  const std::string path = Write("shrinks.spectra", 2 * kSpectraRecordBytes);
  SpectraFile file(path);
  // The file is cut after opening, when two records had been counted. Frame 0 must still be
  // readable, but frame 1 must throw: silence is only for frames past the count taken at opening.
  fs::resize_file(path, kSpectraRecordBytes);
  AudioRecord record{};
  file.Next(0, record);
  try {
    file.Next(1, record);
    ADD_FAILURE() << "the missing record was not noticed";
  } catch (const UserError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot read '" + path + "': it got shorter");
  }
}

TEST_F(SpectraFiles, RefusesWhatIsNotASpectraFile) {
  fs::create_directories(dir_ / "folder");
  // An empty file needs its own refusal, since 0 is a multiple of 512; 1000 bytes are one record
  // and 488 left over.
  const struct {
    std::string path;
    const char* mentions;
  } cases[] = {
      {(dir_ / "missing.spectra").string(), "No such file or directory"},
      {Write("empty.spectra", 0), "is empty"},
      {Write("ragged.spectra", 1000), "its size, 1000 bytes, is not a whole number of 512-byte frames"},
      {(dir_ / "folder").string(), "is not a regular file"},
  };
  for (const auto& c : cases) {
    // Both ways of reading must refuse each path with the same wording. Reaching ADD_FAILURE means
    // nothing was thrown; the remaining cases still run.
    for (const bool whole : {false, true}) {
      try {
        if (whole) {
          ReadSpectraFile(c.path);
        } else {
          SpectraFile file(c.path);
        }
        ADD_FAILURE() << c.path << " was accepted";
      } catch (const UserError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("'" + c.path + "'"), std::string::npos) << message;
        EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
      }
    }
  }
}

}  // namespace
}  // namespace tressil::host
