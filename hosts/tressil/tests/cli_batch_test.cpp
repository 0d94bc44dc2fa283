// Batches end to end: every song as its own render whatever its neighbours,
// what a batch must never destroy, signals sent to the batch's own process,
// and lists, shards, trees, resuming and reports.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "support/frame_hash.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;
using testing::Complaints;
using testing::ReadBytes;
using testing::RunTressil;
using testing::ScratchFolder;

// A song of `seconds` made by Debian's ffmpeg: a tone at `hz` with beats, so
// that different songs move the scene differently.
void Song(const fs::path& file, int hz, double seconds = 1.0) {
  fs::create_directories(file.parent_path());
  // The gate mod(floor(t*n),2) is 0, then 1, n times a second, with n = hz % 7 + 2. So 110 Hz
  // gives n = 7, 280 Hz gives 2 and 450 Hz gives 4, and every song opens with a silent stretch of
  // 1/n second. The comma is escaped because ffmpeg's filter parser would otherwise end the filter
  // there.
  std::ostringstream source;
  source << "aevalsrc=0.5*sin(2*PI*" << hz << "*t)*mod(floor(t*" << hz % 7 + 2
         << ")\\,2):s=44100:d=" << seconds;
  // ffmpeg picks the container and codec from the file's extension, so the same call makes wav,
  // flac, ogg or mp4. A name with an extension it does not know would fail here.
  const auto made =
      testing::Run(FFMPEG_BINARY, {"-v", "error", "-y", "-f", "lavfi", "-i", source.str(), file.string()},
                   fs::current_path());
  // A failed ASSERT leaves this helper but not the test that called it, which goes on without the
  // song.
  ASSERT_EQ(made.exitCode, 0) << file << ": " << made.err;
}

// Every file under `folder` and its bytes, links as "-> target".
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // The iterator does not descend into linked folders by default, so a link cannot lead the walk
  // out of the tree or round in a circle.
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).string();
    // This must come first: the two checks below follow links and would record the target's bytes
    // instead of the link.
    if (e.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      // Size and hash: a failure message stays readable.
      const auto bytes = ReadBytes(e.path());
      // Each byte is xored in before the multiplication, so the order of bytes counts as well as
      // their values. Overflow is harmless, as unsigned arithmetic wraps.
      std::uint64_t hash = 0xcbf29ce484222325ull;
      for (const unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
      files[name] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(hash);
    } else if (e.is_directory()) {
      // The slash makes an empty new folder show up as a difference, and tells a folder from a
      // file of the same name.
      files[name + "/"] = "";
    } else {
      // Pipes and the like are noted but not opened, since reading a pipe without a writer would
      // block the test.
      files[name] = "(special)";
    }
  }
  return files;
}

// The hash of each frame of a raw video of `width` x `height`.
std::vector<std::uint64_t> FrameHashes(const fs::path& raw, int width, int height) {
  const auto bytes = ReadBytes(raw);
  // Four bytes a pixel: a 32x18 frame is 32 * 18 * 4 = 2304 bytes. Width and height must be above
  // zero, or the loop below would never advance.
  const std::size_t frame = static_cast<std::size_t>(width) * height * 4;
  std::vector<std::uint64_t> hashes;
  // A partial frame at the end is left out, and a file shorter than one frame gives an empty list.
  // Two empty lists compare equal, so callers should check the count first.
  for (std::size_t at = 0; at + frame <= bytes.size(); at += frame) {
    // Copying into a vector of 32-bit values gives the hash aligned pixels, which a cast pointer
    // into the byte buffer would not promise.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    std::memcpy(pixels.data(), bytes.data() + at, frame);
    hashes.push_back(tressil::testing::HashFrame(pixels.data(), width, height, width));
  }
  return hashes;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

template <class Done>
bool Eventually(Done done, int seconds = 30) {
  // The steady clock keeps the deadline right when the system time is changed. The condition is
  // tested before the deadline, so it gets at least one try, and a slow condition can overrun the
  // limit.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The processes whose parent is `pid`.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    // Entries of /proc that are not plain numbers are not processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    // A process may end between the listing and this read; it is then passed over.
    if (!std::getline(stat, line)) continue;
    // The second field is the program's name in parentheses, and it may itself hold spaces and
    // ')'. Searching from the end copes with that: in "42 (a) b) S 7" the last ')' is followed by
    // the state S and the parent 7. A process that has ended but was not yet waited for is still
    // listed, and so still counts as a child.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

// Signal 0 delivers nothing and just checks that the process can be signalled. An ended process
// counts as alive until its parent has waited for it.
bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

// Holds every thread of a process in a ptrace stop: a signal other than
// SIGKILL then waits for this test, which never lets it through, and SIGCONT
// does nothing. The process is as deaf as a hung one.
class Deafened {
 public:
  explicit Deafened(pid_t pid) {
    // Signals and stops under ptrace work per thread, so each entry of the task folder is attached
    // to on its own.
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
      const pid_t task = static_cast<pid_t>(std::stol(e.path().filename().string()));
      // SEIZE attaches without stopping the thread, and INTERRUPT then brings it to a stop. This
      // happens here and not in the watcher because a traced thread is bound to the thread that
      // attached to it, while any thread of this process may wait for it.
      if (ptrace(PTRACE_SEIZE, task, nullptr, nullptr) != 0 ||
          ptrace(PTRACE_INTERRUPT, task, nullptr, nullptr) != 0)
        continue;
      ++held_;
      // Stops are taken and never continued; the end (SIGKILL) is taken so
      // that the process's own parent sees it.
      watchers_.emplace_back([task] {
        // __WALL makes waitpid accept threads as well as whole processes. A reported stop just
        // leads to the next wait, and without a PTRACE_CONT the thread stays stopped. The loop
        // ends when the thread exits, is killed or can no longer be waited for.
        for (int status = 0;;) {
          const pid_t got = waitpid(task, &status, __WALL);
          if (got < 0 && errno == EINTR) continue;
          if (got < 0 || WIFEXITED(status) || WIFSIGNALED(status)) return;
        }
      });
    }
  }
  ~Deafened() {
    // Joining blocks until every watched thread has ended, so the process must be killed by
    // someone else before this object goes.
    for (std::thread& watcher : watchers_) watcher.join();
  }
  // Zero means that no thread could be traced, and the process still hears its signals.
  int Held() const { return held_; }

 private:
  int held_ = 0;
  std::vector<std::thread> watchers_;
};

TEST(CliBatch, EachSongIsTheRenderOfThatSongAlone) {
  ScratchFolder scratch;
  const std::vector<std::string> songs{"a.wav", "b.flac", "c.ogg"};
  // The three songs get 110, 280 and 450 Hz.
  for (std::size_t i = 0; i < songs.size(); ++i)
    Song(scratch.Path() / songs[i], 110 + 170 * static_cast<int>(i));
  // The fixed seed makes separate renders comparable, and raw output lets the test compare pixels
  // rather than encoded files.
  const std::vector<std::string> common{"--seed", "3", "--size", "32x18", "--format", "raw", "-q"};
  std::map<std::string, std::vector<std::uint64_t>> alone;
  for (const std::string& song : songs) {
    std::vector<std::string> args{"render", song, "-o", "alone-" + song + ".raw"};
    args.insert(args.end(), common.begin(), common.end());
    const auto run = RunTressil(args, scratch.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    alone[song] = FrameHashes(scratch.Path() / ("alone-" + song + ".raw"), 32, 18);
    // One second at 30 frames a second gives 30 frames. Without this check, empty renders on both
    // sides would pass as equal.
    ASSERT_GE(alone[song].size(), 30u) << song;
  }
  // The second order gives each song another place and other neighbours. With one job and with
  // three, that makes four batches.
  const std::vector<std::vector<std::string>> orders{songs, {"c.ogg", "a.wav", "b.flac"}};
  for (const auto& order : orders) {
    for (const char* jobs : {"1", "3"}) {
      // Both the job count and the first song go into the name, as in "jobs-3-c.ogg", so that no
      // batch writes over the results of another.
      const std::string folder = std::string("jobs-") + jobs + "-" + order.front();
      std::vector<std::string> args{"render"};
      args.insert(args.end(), order.begin(), order.end());
      args.insert(args.end(), {"-o", folder + "/", "--jobs", jobs});
      args.insert(args.end(), common.begin(), common.end());
      const auto run = RunTressil(args, scratch.Path());
      ASSERT_EQ(run.exitCode, 0) << folder << ": " << run.err;
      for (const std::string& song : songs) {
        const fs::path out = scratch.Path() / folder / (fs::path(song).stem().string() + ".raw");
        EXPECT_EQ(FrameHashes(out, 32, 18), alone[song]) << song << " in " << folder;
      }
    }
  }
}

TEST(CliBatch, WhatABatchMustNeverDestroy) {
  // Most cases pass -y, which lets old outputs be replaced but must not extend to the batch's own
  // songs or to two songs sharing one output.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* mentions;  // in the one complaint
  } refused[] = {
      {"a song's output is another song", {"render", "x.wav", "x.mp4", "-y"}, "'x.mp4': it is an input"},
      {"the same, the other way round", {"render", "x.mp4", "x.wav", "-y", "--jobs", "2"}, "it is an input"},
      {"the same, into the current folder", {"render", "x.wav", "x.mp4", "-o", ".", "-y"}, "it is an input"},
      {"two songs of one name",
       {"render", "A/Intro.wav", "B/Intro.wav", "-o", "out", "-y"},
       "'A/Intro.wav' and 'B/Intro.wav' would both be written to 'out/Intro.mp4'"},
      {"one name, two kinds of file",
       {"render", "mm.wav", "mm.flac", "-o", "out/"},
       "'mm.wav' and 'mm.flac'"},
      {"from a list", {"render", "--list", "list.txt", "-o", "out", "-y"}, "'A/Intro.wav' and 'B/Intro.wav'"},
      {"a song twice", {"render", "mm.wav", "mm.wav", "-o", "out/"}, "'mm.wav' and 'mm.wav'"},
      {"the report over a song",
       {"render", "x.wav", "A/Intro.wav", "--tree", ".", "-o", "out", "--report", "x.wav"},
       "is an input"},
      {"a song outside the tree",
       {"render", "A/Intro.wav", "mm.wav", "--tree", "A", "-o", "out"},
       "'mm.wav' is not in the --tree folder"},
  };
  for (const auto& c : refused) {
    // Every case starts from fresh files, so damage done by one cannot hide or cause a failure in
    // the next.
    ScratchFolder scratch;
    Song(scratch.Path() / "x.wav", 220, 0.3);
    Song(scratch.Path() / "x.mp4", 330, 0.3);  // a music video the user keeps, also a song here
    Song(scratch.Path() / "A" / "Intro.wav", 440, 0.3);
    Song(scratch.Path() / "B" / "Intro.wav", 550, 0.3);
    Song(scratch.Path() / "mm.wav", 660, 0.3);
    Song(scratch.Path() / "mm.flac", 770, 0.3);
    std::ofstream(scratch.Path() / "list.txt") << "A/Intro.wav\nB/Intro.wav\n";
    // Taken after the list is written, so that whatever differs later comes from the run.
    const auto before = Snapshot(scratch.Path());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--size", "16x16"});
    const auto run = RunTressil(args, scratch.Path());
    EXPECT_EQ(run.exitCode, 2) << c.what << ": " << run.err;
    const auto complaints = Complaints(run.err);
    ASSERT_EQ(complaints.size(), 1u) << c.what << ": " << run.err;
    EXPECT_TRUE(Contains(complaints[0], c.mentions)) << c.what << ": " << complaints[0];
    // The snapshot also holds folders, so even an empty "out" left behind by a refused batch would
    // fail here.
    EXPECT_EQ(Snapshot(scratch.Path()), before) << c.what << ": nothing may be written";
  }
}

TEST(CliBatch, AReplacementThatCannotBeMadeSafelyLeavesTheOldOutputWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system that can fill up";
  ScratchFolder scratch;
  Song(scratch.Path() / "x.wav", 220, 0.3);
  const fs::path small = scratch.Path() / "small";
  fs::create_directories(small);
  if (mount("tressil-test", small.c_str(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  // Declared after the scratch folder and therefore destroyed before it, on every way out of the
  // test. MNT_DETACH takes the mount away even while something in it is still in use.
  struct Unmount {
    fs::path path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};

  // A hard-linked output is written into in place, for its other name: with
  // room for the new render but not for the copy, nothing of it is touched.
  // 16 frames of 64x64 raw are 256 KiB.
  std::ofstream(small / "x.raw") << std::string(20000, 'v');
  fs::create_hard_link(small / "x.raw", small / "other-name.raw");
  struct statvfs space {};
  ASSERT_EQ(statvfs(small.c_str(), &space), 0);
  // f_bavail counts blocks of f_frsize bytes.
  const std::int64_t free =
      static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
  // This leaves about 400 KiB: enough for one render of 64 * 64 * 4 * 16 = 262144 bytes, but not
  // for a second 256 KiB beside it. The free space must exceed 400 KiB, or the size would turn
  // negative and become huge in the cast; the 2 MiB mount sees to that.
  std::ofstream(small / "filler") << std::string(static_cast<std::size_t>(free - 400 * 1024), 'f');
  auto before = Snapshot(small);
  auto run = RunTressil(
      {"render", "x.wav", "--format", "raw", "--size", "64x64", "--frames", "16", "-y", "-o", "small/"},
      scratch.Path());
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_TRUE(Contains(run.err, "No space left on device; it was kept as it was")) << run.err;
  EXPECT_EQ(Snapshot(small), before) << "both names keep the old bytes, and no temporary is left";
  fs::remove(small / "filler");
  fs::remove(small / "other-name.raw");
  fs::remove(small / "x.raw");

  // A frames folder that is a mount point is filled in place: a render that
  // fills the disk leaves its old frames as they were.
  const fs::path frames = small / "frames";
  fs::create_directories(frames);
  if (mount("tressil-test", frames.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a second tmpfs: " << std::strerror(errno);
  // Destroyed before the outer guard, so the inner mount is detached first.
  struct Unmount inner {
    frames
  };
  // Five old frames against the three of the last render below, so that numbers 4 and 5 are left
  // over and must go.
  for (int i = 1; i <= 5; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", i);
    std::ofstream(frames / name) << "old frame " << i;
  }
  before = Snapshot(frames);
  // The disk is bound to fill up however well the pictures compress: a file with content takes at
  // least one memory page on a tmpfs, so with 4 KiB pages 200 frames need 800 KiB, and there are
  // 64.
  run = RunTressil({"render", "x.wav", "--format", "png", "--size", "320x240", "--frames", "200", "-y", "-o",
                    "small/frames"},
                   scratch.Path());
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_TRUE(Contains(run.err, "No space left on device")) << run.err;
  EXPECT_EQ(Snapshot(frames), before) << "the old frames stay until the new ones are all written";
  // With room, the new frames take their place, and the old ones the render did not make go.
  run = RunTressil({"render", "x.wav", "--format", "png", "--size", "16x16", "--frames", "3", "-y", "-q",
                    "-o", "small/frames"},
                   scratch.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(frames)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"frame-000001.png", "frame-000002.png", "frame-000003.png"}));
}

TEST(CliBatch, WithoutOverwriteAnOutputThatAppearsDuringTheRenderStays) {
  for (const char* rule : {"refuse", "-n"}) {
    ScratchFolder scratch;
    std::vector<std::string> slow{"render", "--size", "640x360", "--duration", "30", "-o", "race.mp4"};
    if (std::string(rule) == "-n") slow.push_back("-n");
    testing::Running first(slow, scratch.Path());
    // Something in the folder shows that the slow render is under way, so race.mp4 appears while
    // it runs and not before it has started.
    ASSERT_TRUE(Eventually([&] { return !scratch.Entries().empty(); })) << rule;
    const auto second =
        RunTressil({"render", "--size", "16x16", "--frames", "2", "-q", "-o", "race.mp4"}, scratch.Path());
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const auto made = ReadBytes(scratch.Path() / "race.mp4");
    const auto run = first.Wait();
    if (std::string(rule) == "-n") {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_TRUE(Contains(run.err, "'race.mp4' exists; kept it (-n)")) << run.err;
    } else {
      EXPECT_EQ(run.exitCode, 2) << run.err;
      EXPECT_TRUE(Contains(run.err, "'race.mp4' exists; give -y to replace it")) << run.err;
    }
    EXPECT_EQ(ReadBytes(scratch.Path() / "race.mp4"), made) << rule;
    // The loser's temporary must be gone too, whether it ended with an error or kept the file
    // quietly.
    EXPECT_EQ(scratch.Entries(), std::set<std::string>{"race.mp4"}) << rule;
  }
}

TEST(CliBatch, NamesNearTheLimit) {
  ScratchFolder scratch;
  // The temporary name would be longer than the limit: its visible part is cut.
  const std::string near = std::string(247, 's') + ".wav";
  Song(scratch.Path() / near, 220, 0.3);
  auto run = RunTressil({"render", near, "--size", "16x16", "-q"}, scratch.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(scratch.Entries(), (std::set<std::string>{near, std::string(247, 's') + ".mp4"}));
  // The output's own name is too long: refused before the render, naming the song.
  const std::string over = std::string(252, 't') + ".wa";
  // Copied rather than made by Song, because ffmpeg could not choose a format from ".wa".
  fs::copy_file(scratch.Path() / near, scratch.Path() / over);
  const auto before = Snapshot(scratch.Path());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"render", over},
        std::vector<std::string>{"render", over, near, "-o", "out/", "-y"}}) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--size", "16x16", "-q"});
    run = RunTressil(all, scratch.Path());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(Contains(run.err, "the output of '" + over + "' would be named '" + std::string(40, 't') +
                                      "...', 256 bytes, longer than the 255"))
        << run.err;
    EXPECT_FALSE(Contains(run.err, "seed")) << "refused before the render: " << run.err;
  }
  // The batch exits with 2 for the long name, yet the song beside it must still be made.
  EXPECT_TRUE(fs::exists(scratch.Path() / "out" / (std::string(247, 's') + ".mp4")))
      << "the other song is rendered";
  // The good song's output goes first, so that the comparison shows whether the refused song left
  // something behind.
  fs::remove_all(scratch.Path() / "out");
  EXPECT_EQ(Snapshot(scratch.Path()), before);
}

TEST(CliBatch, ASignalToTheBatchEndsEverySongAndKeepsWhatIsFinished) {
  ScratchFolder made;
  Song(made.Path() / "short.wav", 220, 0.3);
  // A minute of music keeps the long renders busy until the signal comes.
  Song(made.Path() / "long.wav", 330, 60.0);
  for (const int signal : {SIGTERM, SIGINT}) {
    for (const int times : {1, 2}) {
      const fs::path folder = made.Path() / ("case-" + std::to_string(signal) + "-" + std::to_string(times));
      fs::create_directories(folder);
      fs::copy_file(made.Path() / "short.wav", folder / "short.wav");
      // Hard links give three songs with separate names without copying a minute of sound each
      // time.
      for (const char* name : {"long1.wav", "long2.wav", "stuck.wav"})
        fs::create_hard_link(made.Path() / "long.wav", folder / name);
      fs::create_directories(folder / "out");
      // One song's output is a pipe no one reads: its render blocks opening it.
      ASSERT_EQ(mkfifo((folder / "out" / "stuck.mkv").c_str(), 0644), 0);
      testing::Running batch(
          {"render", "short.wav", "long1.wav", "long2.wav", "stuck.wav", "--jobs", "4", "--size", "640x360",
           "--format", "mkv", "-o", "out/", "-q", "--report", "report.json"},
          folder);
      // The finished output must exist before the signal, since the test then counts one song as
      // rendered.
      ASSERT_TRUE(Eventually([&] { return fs::exists(folder / "out" / "short.mkv"); }));
      std::vector<pid_t> songs;
      // With four jobs all songs start together. Three children remain once the batch has waited
      // for the short song's process, because an ended child is still listed until then.
      ASSERT_TRUE(Eventually([&] { return (songs = ChildrenOf(batch.Pid())).size() == 3; })) << songs.size();
      // One song's process is deaf to signals, as a hung one is, and another
      // stopped: both must end too.
      std::optional<Deafened> deaf;
      deaf.emplace(songs[0]);
      ASSERT_GT(deaf->Held(), 0) << "cannot trace the song's process";
      kill(songs[1], SIGSTOP);
      // Two signals sent back to back may arrive as one, since ordinary signals do not queue. The
      // expected result is the same either way.
      for (int i = 0; i < times; ++i) batch.Signal(signal);
      const auto run = batch.Wait();
      // Waits for the watchers, which return once the traced threads have ended. It comes after
      // the batch's end because it is the batch that has to kill them.
      deaf.reset();
      const std::string what = std::string(strsignal(signal)) + " x" + std::to_string(times);
      // The shell's convention for death by signal: SIGTERM gives 128 + 15 = 143 and SIGINT 128 +
      // 2 = 130.
      EXPECT_EQ(run.exitCode, 128 + signal) << what << ": " << run.err;
      for (const pid_t song : songs)
        EXPECT_FALSE(Alive(song)) << what << ": song process " << song << " left";
      std::set<std::string> left;
      for (const auto& e : fs::directory_iterator(folder / "out")) left.insert(e.path().filename().string());
      // The pipe was there before the batch and must survive it; the two long songs leave nothing.
      EXPECT_EQ(left, (std::set<std::string>{"short.mkv", "stuck.mkv"})) << what << ": no temporaries";
      EXPECT_TRUE(Contains(run.err, "tressil: 1 song rendered, 0 skipped, 0 failed, 3 not started\n"))
          << what << ": " << run.err;
      std::ifstream report(folder / "report.json");
      std::string line, last;
      int notStarted = 0;
      // The report has one JSON object a line, with the summary at the end, so the last line read
      // is the one to check.
      while (std::getline(report, line)) {
        notStarted += Contains(line, "\"status\":\"not started\"");
        last = line;
      }
      EXPECT_EQ(notStarted, 3) << what;
      EXPECT_TRUE(Contains(last, "\"summary\":{\"songs\":4,\"of\":4,\"rendered\":1")) << last;
    }
  }
}

TEST(CliBatch, AListSharedByShardsResumesAndReports) {
  ScratchFolder scratch;
  Song(scratch.Path() / "A" / "Intro.wav", 220, 0.4);
  Song(scratch.Path() / "B" / "Intro.wav", 330, 0.4);
  Song(scratch.Path() / "c.flac", 440, 0.4);
  std::ofstream(scratch.Path() / "bad.mp3") << "not music";
  // Comments, blank lines, a line of spaces and a Windows line ending must not count or shift the
  // numbering. Four songs remain: A/Intro.wav is 0, B/Intro.wav is 1, bad.mp3 is 2 and c.flac is
  // 3.
  std::ofstream(scratch.Path() / "list.txt")
      << "# the album\nA/Intro.wav\n\nB/Intro.wav\r\nbad.mp3\n  \nc.flac\n";
  // --tree keeps the folders A and B under "out", without which the two songs named Intro would
  // collide.
  const std::vector<std::string> common{"--list", "list.txt", "--tree", ".", "-o", "out",
                                        "--size", "16x16",    "--seed", "5", "-q", "-n"};
  std::string reports[2];
  // Songs are dealt out by index modulo 2: shard 0 gets 0 and 2, shard 1 gets 1 and 3. Both write
  // into the same folder.
  for (int shard = 0; shard < 2; ++shard) {
    std::vector<std::string> args{"render", "--shard", std::to_string(shard) + "/2", "--report",
                                  "report-" + std::to_string(shard) + ".json"};
    args.insert(args.end(), common.begin(), common.end());
    const auto run = RunTressil(args, scratch.Path());
    EXPECT_EQ(run.exitCode, shard == 0 ? 2 : 0) << shard << ": " << run.err;  // bad.mp3 is the third
    const auto bytes = ReadBytes(scratch.Path() / ("report-" + std::to_string(shard) + ".json"));
    reports[shard].assign(bytes.begin(), bytes.end());
  }
  EXPECT_TRUE(fs::exists(scratch.Path() / "out" / "A" / "Intro.mp4"));
  EXPECT_TRUE(fs::exists(scratch.Path() / "out" / "B" / "Intro.mp4"));
  EXPECT_TRUE(fs::exists(scratch.Path() / "out" / "c.mp4"));
  EXPECT_TRUE(Contains(reports[0],
                       "{\"index\":0,\"input\":\"A/Intro.wav\",\"output\":\"out/A/Intro.mp4\","
                       "\"status\":\"rendered\",\"exit\":0,\"seed\":5,"))
      << reports[0];
  EXPECT_TRUE(Contains(reports[0], "\"index\":2,\"input\":\"bad.mp3\"")) << reports[0];
  EXPECT_TRUE(Contains(reports[0], "\"status\":\"failed\",\"exit\":2")) << reports[0];
  EXPECT_TRUE(Contains(reports[0], "\"error\":\"'bad.mp3' is not an audio file")) << reports[0];
  // 0.4 seconds at 30 frames a second are the 12 frames.
  EXPECT_TRUE(Contains(reports[0],
                       "\"comment\":\"Tressil 1.0.0.0; seed 5; size 16x16; fps 30/1; between clear; "
                       "start 0; frames 12\""))
      << reports[0];
  // "songs" counts this shard's share and "of" the whole list.
  EXPECT_TRUE(Contains(reports[0],
                       "{\"summary\":{\"songs\":2,\"of\":4,\"rendered\":1,\"skipped\":0,\"failed\":1,"
                       "\"not_started\":0,\"exit\":2,\"shard\":\"0/2\"}}\n"))
      << reports[0];
  EXPECT_TRUE(Contains(reports[1], "\"index\":1,\"input\":\"B/Intro.wav\"")) << reports[1];
  EXPECT_TRUE(Contains(reports[1], "\"index\":3,\"input\":\"c.flac\"")) << reports[1];
  EXPECT_FALSE(Contains(reports[1], "bad.mp3")) << reports[1];

  // Rerun after a killed render: what is there is skipped, the killed one's
  // temporary goes, and only what is missing is rendered.
  const auto kept = ReadBytes(scratch.Path() / "out" / "A" / "Intro.mp4");
  fs::remove(scratch.Path() / "out" / "c.mp4");
  std::ofstream(scratch.Path() / "out" / ".c.mp4.tmp-AbCdEf") << "half a video";
  std::vector<std::string> args{"render", "--report", "again.json"};
  args.insert(args.end(), common.begin(), common.end());
  const auto again = RunTressil(args, scratch.Path());
  // The failed song left no output, so it is tried again and fails again, which sets the exit
  // code.
  EXPECT_EQ(again.exitCode, 2) << again.err;
  // This run has no shard and sees all four songs: both Intros are skipped, c.flac is rendered and
  // bad.mp3 fails.
  EXPECT_TRUE(Contains(again.err, "tressil: 1 song rendered, 2 skipped, 1 failed, 0 not started\n"))
      << again.err;
  EXPECT_EQ(ReadBytes(scratch.Path() / "out" / "A" / "Intro.mp4"), kept);
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(scratch.Path() / "out"))
    top.insert(e.path().filename().string());
  // Neither the planted temporary nor a trace of bad.mp3 may be left.
  EXPECT_EQ(top, (std::set<std::string>{"A", "B", "c.mp4"}));

  // The list on standard input, and one song to a new folder named with '/'.
  const auto piped =
      testing::Run("/bin/sh",
                   {"-c", "printf '# two\\nc.flac\\nA/Intro.wav\\n' | " + std::string(TRESSIL_BINARY) +
                              " render --list - -o piped/ --size 16x16 -q && " + TRESSIL_BINARY +
                              " render c.flac -o new/folder/ --size 16x16 -q"},
                   scratch.Path());
  // The pipeline ends with the status of its last command, and && runs the second render only
  // after a success, so zero vouches for both.
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_TRUE(fs::exists(scratch.Path() / "piped" / "c.mp4")) << piped.err;
  // Without --tree the folder A is dropped from the output's path.
  EXPECT_TRUE(fs::exists(scratch.Path() / "piped" / "Intro.mp4")) << piped.err;
  EXPECT_TRUE(fs::exists(scratch.Path() / "new" / "folder" / "c.mp4")) << piped.err;
}

}  // namespace
}  // namespace tressil::host
