// Every error a user can make, and every render that cannot finish: one clear
// message, exit status 2 (1 for a render that could not finish, 128 + the
// signal for one interrupted), and nothing left behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "process.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;
using testing::Complaints;
using testing::RunTressil;
using testing::ScratchFolder;

// Starts the program with arguments, files, limits or signals that must end it early, then checks
// its exit status, its single complaint and what is left in the folder. Prepare fills a scratch
// folder with the bad files that the two ErrorCase tables name, so a snapshot of the entries must
// be taken after it and before the run. The last two tests start from an empty folder and expect
// it empty again. Failure messages carry a label from the case, because many cases share one test
// body.
const std::string kSpectra = std::string(TRESSIL_FIXTURES) + "/music.spectra";

struct ErrorCase {
  const char* what;
  // Passed on as they stand, subcommand included; an empty list is the case of giving no
  // subcommand at all.
  std::vector<std::string> args;
  // Text that must occur somewhere in the complaint, not the whole of it, so the wording around it
  // may change freely.
  const char* mentions;
};

// Each stream here is a temporary that closes at the end of its statement, so the contents are on
// disk before the program starts.
void Prepare(const fs::path& folder) {
  std::ofstream(folder / "notes.txt") << "this is not music\n";
  // Opening the stream is enough to create the file, with a length of zero.
  std::ofstream(folder / "empty.wav");
  // Not empty, only too small: 100 bytes, which must give the message that mentions 512 and not
  // the one for an empty file.
  std::ofstream(folder / "short.spectra") << std::string(100, 'x');
  std::ofstream(folder / "no-spectra.spectra");
  fs::create_directories(folder / "album");
  // Something that is no frame: a png render aimed at this folder has to refuse and leave the file
  // in place.
  std::ofstream(folder / "album" / "cover.jpg") << "keep";
  // A folder under a video's name, so that only looking at the file system can tell it from an
  // output file.
  fs::create_directories(folder / "taken.mp4");
  // A real song, so that cases using it fail for the reason under test and not for the audio.
  testing::WriteTestAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.3);
  // A WAV header over bytes that are not samples.
  std::ofstream(folder / "broken.wav") << "RIFF\x24\x00\x00\x00WAVEjunkjunkjunk";
}

TEST(CliErrors, EachGetsOneClearMessageAndLeavesNothing) {
  const ErrorCase cases[] = {
      {"missing audio", {"render", "missing.wav"}, "missing.wav"},
      {"text as audio", {"render", "notes.txt"}, "not an audio file"},
      {"broken audio", {"render", "broken.wav"}, "broken.wav"},
      {"empty audio", {"render", "empty.wav"}, "is empty"},
      {"folder as audio", {"render", "album"}, "album"},
      {"missing spectra", {"render", "--spectra", "missing.spectra"}, "missing.spectra"},
      {"short spectra", {"render", "--spectra", "short.spectra"}, "512"},
      {"empty spectra", {"render", "--spectra", "no-spectra.spectra"}, "is empty"},
      {"size 0", {"render", "--size", "0x480"}, "0x480"},
      {"size too wide", {"render", "--size", "16386x480"}, "16386x480"},
      {"size not a size", {"render", "--size", "big"}, "big"},
      {"odd size for mp4", {"render", "--size", "641x480"}, "even"},
      {"too large for mp4", {"render", "--size", "16384x16384", "--frames", "1"}, "too large"},
      {"unknown option", {"render", "--colour"}, "--colour"},
      {"unknown option with a value", {"render", "--colour=red"}, "--colour"},
      {"unknown format", {"render", "--format", "gif"}, "gif"},
      {"unknown between", {"render", "--between", "wipe"}, "wipe"},
      {"zero fps", {"render", "--fps", "0"}, "--fps"},
      {"zero frames", {"render", "--frames", "0"}, "--frames"},
      {"frames and duration", {"render", "--frames", "3", "--duration", "1"}, "--duration"},
      {"audio and spectra", {"render", "song.wav", "--spectra", kSpectra}, "--spectra"},
      {"mp4 to standard output", {"render", "--format", "mp4", "-o", "-"}, "standard output"},
      {"missing output folder",
       {"render", "--frames", "2", "-o", "no/such/place.mp4"},
       "cannot write to folder"},
      {"output under a file", {"render", "--frames", "2", "-o", "notes.txt/clip.mp4"}, "Not a directory"},
      {"output is a folder", {"render", "--frames", "2", "-o", "taken.mp4"}, "is a folder"},
      {"frames over a folder of other files",
       {"render", "--frames", "2", "--format", "png", "-o", "album"},
       "files other than frames"},
      {"full disk, raw",
       {"render", "--size", "64x64", "--format", "raw", "-o", "/dev/full"},
       "No space left on device"},
      {"full disk, mp4", {"render", "--size", "64x64", "-o", "/dev/full"}, "No space left on device"},
      {"no subcommand", {}, "give a command"},
  };
  for (const ErrorCase& c : cases) {
    // A new folder for each case, so that a file left by one cannot change the result or the
    // snapshot of the next.
    ScratchFolder scratch;
    Prepare(scratch.Path());
    const auto before = scratch.Entries();
    const auto run = RunTressil(c.args, scratch.Path());
    EXPECT_EQ(run.exitCode, 2) << c.what << ": " << run.err;
    const auto complaints = Complaints(run.err);
    // ASSERT, because the lines below index the first complaint; a failure here also ends the
    // loop, and later cases do not run.
    ASSERT_EQ(complaints.size(), 1u) << c.what << ": " << run.err;
    // Searching backwards from position 0 can match only at position 0, which makes this a test
    // for how the line starts.
    EXPECT_EQ(complaints[0].rfind("tressil: ", 0), 0u) << c.what << ": " << complaints[0];
    EXPECT_NE(complaints[0].find(c.mentions), std::string::npos) << c.what << ": " << complaints[0];
    EXPECT_EQ(scratch.Entries(), before) << c.what << " left something behind";
    // Looks inside the folder as well, where Prepare put this one file.
    EXPECT_EQ(fs::directory_iterator(scratch.Path() / "album")->path().filename(), "cover.jpg") << c.what;
  }
}

TEST(CliErrors, UnreadableInputAndUnwritableFolder) {
  // Permissions do not stop root: as root, run the program as nobody instead.
  std::string program = TRESSIL_BINARY;
  // Stays empty for an ordinary user, and then the program is started directly with the case's own
  // arguments.
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv to drop privileges";
    program = "/usr/bin/setpriv";
    // setpriv takes its own options first, then the program to run; whatever follows goes to that
    // program.
    prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", TRESSIL_BINARY};
  }
  ScratchFolder scratch;
  Prepare(scratch.Path());
  fs::permissions(scratch.Path() / "song.wav", fs::perms::none);
  fs::create_directories(scratch.Path() / "locked");
  // Without the write bit the folder can be entered and listed by its owner, but nothing can be
  // created in it.
  fs::permissions(scratch.Path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const ErrorCase cases[] = {
      {"unreadable audio", {"render", "song.wav"}, "cannot read 'song.wav': Permission denied"},
      {"unwritable folder", {"render", "--frames", "2", "-o", "locked/clip.mp4"}, "Permission denied"},
  };
  for (const ErrorCase& c : cases) {
    // Both cases share one folder, so the snapshot is taken again before each run.
    const auto before = scratch.Entries();
    std::vector<std::string> args = prefix;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = testing::Run(program, args, scratch.Path());
    EXPECT_EQ(run.exitCode, 2) << c.what;
    const auto complaints = Complaints(run.err);
    ASSERT_EQ(complaints.size(), 1u) << c.what << ": " << run.err;
    EXPECT_NE(complaints[0].find(c.mentions), std::string::npos) << c.what << ": " << complaints[0];
    EXPECT_EQ(scratch.Entries(), before) << c.what;
    // A temporary file would appear next to the output, inside this folder, so it is checked on
    // its own.
    EXPECT_TRUE(fs::is_empty(scratch.Path() / "locked")) << c.what;
  }
}

TEST(CliErrors, AWriterThreadThatCannotStartEndsTheRenderAndLeavesNothing) {
  // With no process to spare, the writer's thread cannot start. The limit does
  // not bind root: as root, become nobody first (a later change of user would
  // refuse to run the program over the limit).
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit to limit the processes";
  // A chain of programs that each replace themselves with the next, so the status that comes back
  // is the render's own and no extra process counts against the limit.
  std::vector<std::string> command;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv to drop privileges";
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  // LeakSanitizer needs a process of its own to look for leaks at the exit.
  command.insert(command.end(), {"/usr/bin/prlimit", "--nproc=1", "/usr/bin/env",
                                 "ASAN_OPTIONS=detect_leaks=0", TRESSIL_BINARY, "render", "--spectra",
                                 kSpectra, "--size", "64x32", "--frames", "5", "--seed", "1"});
  for (const char* output : {"clip.raw", "frames"}) {
    ScratchFolder scratch;
    // The scratch folder belongs to whoever runs the test; as nobody, the render needs write
    // access for others.
    fs::permissions(scratch.Path(), fs::perms::all);
    // The first element is the program to start and the rest are its arguments, whether that is
    // setpriv or prlimit.
    std::vector<std::string> args(command.begin() + 1, command.end());
    args.insert(args.end(), {"-o", output});
    if (std::string(output) == "frames") args.insert(args.end(), {"--format", "png"});
    const auto run = testing::Run(command.front(), args, scratch.Path());
    // Status 1 and not 2: the arguments were fine, but the render could not finish.
    EXPECT_EQ(run.exitCode, 1) << output << ": " << run.err;
    const auto complaints = Complaints(run.err);
    ASSERT_EQ(complaints.size(), 1u) << output << ": " << run.err;
    EXPECT_EQ(complaints[0], "tressil: Resource temporarily unavailable; no output was kept") << output;
    // The streamed part is evaluated only when the check fails, so begin() is read only when there
    // is an entry.
    EXPECT_TRUE(scratch.Entries().empty()) << output << " left " << *scratch.Entries().begin();
  }
}

TEST(CliErrors, ASignalStopsTheRenderAndRemovesItsOutput) {
  const struct {
    int signal;
    // The output's name comes last in each row, since the failure messages use back() as their
    // label.
    std::vector<std::string> output;
  } cases[] = {
      {SIGINT, {"-o", "clip.mp4"}},
      {SIGTERM, {"-o", "clip.mp4"}},
      {SIGINT, {"--format", "png", "-o", "frames"}},
      {SIGTERM, {"--format", "raw", "-o", "clip.raw"}},
  };
  for (const auto& c : cases) {
    ScratchFolder scratch;
    // Ten minutes of frames: it cannot finish before the signal.
    std::vector<std::string> args{"render", "--size", "320x240", "--duration", "600"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    testing::Running run(args, scratch.Path());
    // Signal once the render is under way: its temporary output exists.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls the folder instead of sleeping for a fixed time: a signal sent before the output
    // exists would prove nothing about removing it.
    while (scratch.Entries().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(scratch.Entries().empty()) << "the render never started";
    // A little longer, so that the signal arrives while frames are being made and not at the
    // moment the output is created.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.Signal(c.signal);
    const auto finished = run.Wait();
    // As shells report a process that a signal ended: 128 + the signal.
    EXPECT_EQ(finished.exitCode, 128 + c.signal) << c.output.back() << ": " << finished.err;
    const auto complaints = Complaints(finished.err);
    ASSERT_EQ(complaints.size(), 1u) << finished.err;
    EXPECT_NE(complaints[0].find("interrupted"), std::string::npos) << complaints[0];
    EXPECT_TRUE(scratch.Entries().empty()) << c.output.back() << " left " << *scratch.Entries().begin();
  }
}

}  // namespace
}  // namespace tressil::host
