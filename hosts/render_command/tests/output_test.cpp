// Where the output goes: a temporary name, renamed at the end or removed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "hosts/common/errors.h"
#include "hosts/common/interrupt.h"
#include "hosts/render_command/output_target.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch folder of its own, named after the test, so tests of this fixture run
// side by side do not see each other's files. The tests compare the folder's whole listing, which
// makes a forgotten temporary file a failure.
class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tressil-output-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // TearDown does not run after a crash, so whatever an earlier run left is cleared here before
    // the listing is relied on.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns a set because directory_iterator promises no order. It does not skip names that start
  // with a dot, so a hidden temporary file is noticed too.
  std::set<std::string> Entries(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
  // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
  // file closed on return; an existing file is truncated first.
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(Output, AFileAppearsOnlyWhenCommitted) {
  const fs::path target = dir_ / "video.mp4";
  {
    OutputTarget output(target.string(), OutputTarget::Kind::File);
    EXPECT_EQ(fs::path(output.Path()).parent_path(), dir_) << "the temporary file sits beside the target";
    EXPECT_FALSE(output.Direct());
    Write(output.Path(), "frames");
    EXPECT_FALSE(fs::exists(target));
    output.Commit();
  }
  EXPECT_EQ(Read(target), "frames");
  // Checked after the block, so the listing also covers what the destructor does following a
  // commit.
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"video.mp4"});
  // The result is readable like any new file, not private like a temporary one.
  EXPECT_NE(fs::status(target).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(Output, AnAbandonedFileLeavesNothingAndKeepsTheOldOne) {
  const fs::path target = dir_ / "video.mp4";
  Write(target, "old");
  {
    OutputTarget output(target.string(), OutputTarget::Kind::File);
    // No Commit follows: the end of the block has to remove the temporary file and leave the
    // target as it was.
    Write(output.Path(), "half");
  }
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"video.mp4"});

  {
    OutputTarget output(target.string(), OutputTarget::Kind::File);
    Write(output.Path(), "new");
    output.Commit();
  }
  EXPECT_EQ(Read(target), "new");
}

TEST_F(Output, FramesFolderReplacesAnEarlierOne) {
  const fs::path target = dir_ / "frames";
  fs::create_directories(target);
  Write(target / "frame-000001.png", "old");
  // The new render writes just frame 1, so a commit that merged the folders instead of replacing
  // the old one would leave frame 9 behind.
  Write(target / "frame-000009.png", "old");
  {
    OutputTarget output(target.string(), OutputTarget::Kind::Folder);
    Write(fs::path(output.Path()) / "frame-000001.png", "new");
    EXPECT_EQ(Entries(target).size(), 2u) << "the old frames stay until the commit";
    output.Commit();
  }
  EXPECT_EQ(Entries(target), std::set<std::string>{"frame-000001.png"});
  EXPECT_EQ(Read(target / "frame-000001.png"), "new");
  // The parent folder is listed as well: neither the temporary folder nor the replaced one may
  // remain beside the target.
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"frames"});
}

TEST_F(Output, AnAbandonedFolderLeavesNothing) {
  {
    // A path ending in a slash has an empty filename(), so this covers naming the temporary folder
    // from such a target.
    OutputTarget output((dir_ / "frames/").string(), OutputTarget::Kind::Folder);
    Write(fs::path(output.Path()) / "frame-000001.png", "half");
  }
  EXPECT_TRUE(Entries(dir_).empty());
}

TEST_F(Output, RefusesToWriteWhereItCannotOrShouldNot) {
  fs::create_directories(dir_ / "album");
  Write(dir_ / "album" / "cover.jpg", "keep me");
  Write(dir_ / "notes.txt", "keep me");
  // The mentions field is a piece of the expected message rather than the whole, so the wording
  // around it may change.
  const struct {
    fs::path target;
    OutputTarget::Kind kind;
    const char* mentions;
  } cases[] = {
      {dir_ / "missing" / "video.mp4", OutputTarget::Kind::File, "No such file or directory"},
      {dir_ / "notes.txt" / "video.mp4", OutputTarget::Kind::File, "Not a directory"},
      {dir_ / "album", OutputTarget::Kind::File, "is a folder"},
      {dir_ / "album", OutputTarget::Kind::Folder, "files other than frames"},
      {dir_ / "notes.txt", OutputTarget::Kind::Folder, "not a folder"},
      {dir_ / "missing" / "frames", OutputTarget::Kind::Folder, "No such file or directory"},
  };
  for (const auto& c : cases) {
    try {
      OutputTarget output(c.target.string(), c.kind);
      // Reached when the constructor did not throw. ADD_FAILURE is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << c.target << " was accepted";
    } catch (const UserError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.target << ": " << e.what();
    }
  }
  // A refusal must change nothing on disk, which includes creating the missing parent folder. The
  // extra parentheses keep the macro from splitting its argument at the comma inside the braces.
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"album", "notes.txt"}));
  EXPECT_EQ(Entries(dir_ / "album"), std::set<std::string>{"cover.jpg"});
}

TEST_F(Output, ADeviceIsWrittenDirectly) {
  OutputTarget output("/dev/null", OutputTarget::Kind::File);
  EXPECT_TRUE(output.Direct());
  EXPECT_EQ(output.Path(), "/dev/null");
  output.Commit();
  struct stat status {};
  ASSERT_EQ(stat("/dev/null", &status), 0);
  // Renaming a temporary file over the path would have put a regular file in the device's place;
  // it must still be a character device after the commit.
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

// Runs `work` in a child process and returns its exit status (-signal if killed).
template <class Work>
int InChild(Work work) {
  // The signals sent in the test may end the process, so they go to a child. It leaves through
  // _exit, which skips the exit handlers and stream buffers inherited from the test runner.
  const pid_t pid = fork();
  if (pid == 0) _exit(work());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit statuses run from 0 to 255, so a negative value can mean a signal without ambiguity: a
  // child killed by SIGINT, number 2, gives -2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST_F(Output, TwoSignalsDuringACopyIntoAHardLinkedFileWaitUntilItIsWhole) {
  // A hard-linked output is rewritten in place; a second signal, which ends
  // the process at once, must not land in the middle of that.
  const fs::path target = dir_ / "video.raw";
  const fs::path other = dir_ / "other-name.raw";
  const std::string older(1 << 20, 'o');
  // 64 MiB against the old 1 MiB, so that the copy lasts long enough for both signals to land
  // inside it.
  const std::string newer(64 << 20, 'n');
  Write(target, older);
  fs::create_hard_link(target, other);
  const int status = InChild([&] {
    InstallInterruptHandlers();
    OutputTarget output(target.string(), OutputTarget::Kind::File);
    Write(output.Path(), newer);
    // Two signals as soon as the first new byte is in the old file.
    std::thread signaller([&] {
      const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
      char first = 'o';
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // Polls byte 0 until it is no longer 'o'. A file truncated to nothing makes pread return 0
      // and ends the wait too, and the 20 seconds bound it if no copy starts.
      while (pread(fd, &first, 1, 0) == 1 && first == 'o' && std::chrono::steady_clock::now() < end) {
      }
      close(fd);
      // Apart, so that they are two: the same signal pending twice is one.
      kill(getpid(), SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      kill(getpid(), SIGINT);
    });
    output.Commit();
    signaller.join();
    return InterruptRequested() ? 0 : 3;  // 3: the signals came after the copy
  });
  if (status == 3) GTEST_SKIP() << "the copy was done before the signals could be sent";
  EXPECT_EQ(status, 0) << "the second signal ended the process during the copy";
  const std::string now = Read(target);
  EXPECT_EQ(now.size(), newer.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two 64 MiB strings.
  EXPECT_TRUE(now == newer) << "both names hold the whole new content";
  // Two links show that the file was rewritten in place; a rename would have left the other name
  // alone with the old content and a count of 1.
  EXPECT_EQ(fs::hard_link_count(other), 2u);
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"video.raw", "other-name.raw"}));
}

}  // namespace
}  // namespace tressil::host
