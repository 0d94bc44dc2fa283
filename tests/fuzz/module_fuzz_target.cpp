// Fuzz target: the module's whole call space, decoded from the input.
//
// An input is a run of render calls as a host makes them: set-up with a seed,
// then one call a frame with a frame shape (width, height and pitch as any
// 16-bit sides and any 32-bit pitch give them), the spectra of the input, and
// events at chosen frames: set-up again, a render or set-up from a second
// thread, a call that must draw nothing, a new frame shape, a host clearing the
// buffer between frames.
//
// What fails an input:
// - a write outside the visible pixels of the frame: see Frame below;
// - a call that the contract says draws nothing (a null buffer or audio record,
//   a width or height below 1, a pitch below the width) that writes anything or
//   changes the scene state or the calling thread's random source;
// - a render on a second thread that changes the random source of this one;
// - a read of the audio record past the bytes a host must provide: the record
//   is a heap block of exactly that size, which AddressSanitizer guards.
//
// Input, little-endian, zero where it runs short:
//   seed u32 | width i16 | height i16 | pitch mode u8 | pitch value u32 |
//   layout u8 (bit 0: the frame ends on a page, bit 1: a long run, bits 2-3:
//     the shading kernel, 0 the module's own choice, 1, 2, 3 those of 2, 4, 8
//     lanes where the processor runs them, bit 4: every frame shape wide) |
//   fill u32 | audio filler u8 | frames u16 | event count u8 |
//   events, 12 bytes each: frame u16, kind u8, 9 bytes of arguments |
//   spectra, 512 bytes a frame as spectra files hold them, reused when short.
// Sides above 16384 wrap into 1 to 16384. A wide frame is 49152 to 311280
// pixels wide (from the width's low 14 bits) and as tall as the pixel bound
// lets it be: once the scene has grown, its spheres pass the radii that 32-bit
// squares hold, and the rasteriser takes its 64-bit path.
// The module is loaded once per process through InitModule, as a host does,
// before any input; each input then sets it up afresh with its seed. The
// events' kinds and arguments:
//   set-up: seed u32, flags u8 (bit 0: on a second thread);
//   render this frame from a second thread;
//   a call that draws nothing: how u8 (0 null buffer, 1 null audio, 2 both,
//     3 a shape that draws nothing; bit 2: on a second thread), width i16,
//     height i16, pitch i32;
//   new frame shape: width i16, height i16, pitch mode u8, pitch value u32;
//   clear: the visible pixels to a fill u32.
// tools/make-fuzz-seeds.py writes the seeds of the corpus in this format.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/audio_record.h"
#include "core/random_source.h"
#include "plugin/module_api.h"
#include "plugin/module_state.h"
#include "render/processor_probe.h"

namespace {

// The target's own loops over the frame give libFuzzer no guidance: their
// counts follow the frame's size, not the module's paths.
#if defined(__clang__)
#define TRESSIL_UNGUIDED __attribute__((no_sanitize("coverage")))
#else
#define TRESSIL_UNGUIDED
#endif

// Bounds that keep an input's time and memory small whatever it asks for. A
// side is at most what the hosts accept; a frame is cut in height to the
// pixel and address-space bounds; a run stops when its work (the pixels that
// the module may draw and the target checks, and the samples it shades) is
// spent, so long runs are runs of small frames. A frame a few rows tall and
// hundreds of thousands wide shades about a sample for each of its pixels,
// every sphere that crosses a column, since no later sphere can hide rows that
// few; counting the samples keeps such runs as short in time as others. A
// frame costs the module a fraction of a millisecond whatever its size, so
// runs are short unless the input asks for a long one: up to 512 frames pass
// the motion scheduler's first random pick (frame 200) and the two after it.
constexpr std::int32_t kMaxSide = 16384;
constexpr std::uint64_t kMaxPixels = 1u << 20;
constexpr std::uint64_t kMaxExtentBytes = std::uint64_t{1} << 35;
constexpr std::uint64_t kMaxGuardBytes = std::uint64_t{1} << 33;
constexpr std::size_t kMaxRuns = 1024;
constexpr int kMaxShortRun = 8;
constexpr int kMaxLongRun = 512;
constexpr int kMaxEvents = 8;
constexpr std::uint64_t kFrameWork = 1u << 14;  // a frame's fixed cost, in pixels
constexpr std::uint64_t kWorkBudget = 1u << 24;
constexpr std::size_t kProbeBytes = std::size_t{64} << 20;
constexpr std::int32_t kWideBase = 49152;

[[noreturn]] void Fail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("module fuzz target: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint32_t Take(int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      if (size_ > 0) {
        value |= static_cast<std::uint32_t>(*data_++) << (8 * i);
        --size_;
      }
    }
    return value;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Take(2)); }
  std::uint32_t U32() { return Take(4); }
  std::int32_t I16() { return static_cast<std::int16_t>(Take(2)); }
  std::int32_t I32() { return static_cast<std::int32_t>(Take(4)); }

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

struct Shape {
  std::int32_t width;
  std::int32_t height;
  std::int32_t pitch;
};

bool Drawable(const Shape& s) { return s.width >= 1 && s.height >= 1 && s.pitch >= s.width; }

std::int32_t ClampSide(std::int32_t side) { return side > kMaxSide ? (side - 1) % kMaxSide + 1 : side; }

std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Sides of 0, negative, 1, odd, up to kMaxSide; pitches equal to the width,
// a little above, pages above, below it, and anything at all, up to values
// whose frame no memory holds.
Shape DecodeShape(Reader& in) {
  Shape s;
  s.width = ClampSide(in.I16());
  s.height = ClampSide(in.I16());
  const std::uint8_t mode = in.U8();
  const std::uint32_t value = in.U32();
  const std::int64_t w = s.width;
  switch (mode % 5) {
    case 0:
      s.pitch = ClampToInt32(w + value % 64);
      break;
    case 1:
      s.pitch = s.width;
      break;
    case 2:
      s.pitch = ClampToInt32(w - 1 - value % 64);
      break;
    case 3:
      s.pitch = ClampToInt32(w + value % 65536);
      break;
    default:
      s.pitch = static_cast<std::int32_t>(value);
      break;
  }
  return s;
}

std::uint32_t Pattern(std::size_t index) {
  return static_cast<std::uint32_t>(index) * 2654435761u ^ 0xA5C3E10Fu;
}

std::size_t PageSize() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}
std::size_t RoundDown(std::uint64_t bytes) {
  return static_cast<std::size_t>(bytes / PageSize() * PageSize());
}
std::size_t RoundUp(std::uint64_t bytes) { return RoundDown(bytes + PageSize() - 1); }

char* Reserve(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) Fail("cannot reserve %zu bytes of address space", bytes);
  return static_cast<char*>(p);
}

void Open(char* p, std::size_t bytes) {
  if (mprotect(p, bytes, PROT_READ | PROT_WRITE) != 0) Fail("cannot map %zu bytes", bytes);
}

// A frame whose only accessible memory is the pages that hold its visible
// pixels: (x, y) for x < width, y < height, at pixel x + pitch * y. Everything
// else of its address range is inaccessible, so a write there faults: a guard
// of a whole row (up to kMaxGuardBytes) before the first row and after the
// last, and the pages between rows that hold no visible pixel, however far
// apart a huge pitch puts the rows. What remains accessible and is not
// visible, the padding that shares a page with a visible pixel, holds a
// pattern checked after every call. The memory is reserved, not committed, so
// a pitch of 2^31 costs address space only; the height is cut so that the
// frame's extent, (height - 1) * pitch + width pixels, stays reservable and
// the accessible ranges stay few. The frame starts on a page or ends on one,
// so that a write just before the start or just past the end faults at once
// in one of the two layouts.
class Frame {
 public:
  Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame() { Unmap(); }

  // Maps a frame of a drawable shape; returns the shape mapped, cut in height.
  TRESSIL_UNGUIDED Shape Map(Shape s, bool endOnPage, std::uint32_t fill) {
    Unmap();
    const std::uint64_t width = static_cast<std::uint64_t>(s.width);
    const std::uint64_t pitch = static_cast<std::uint64_t>(s.pitch);
    std::uint64_t height = static_cast<std::uint64_t>(s.height);
    height = std::min(height, std::max<std::uint64_t>(1, kMaxPixels / width));
    height = std::min(height, (kMaxExtentBytes / 4 - width) / pitch + 1);
    const std::size_t guard = RoundUp(std::min(4 * (pitch + width), kMaxGuardBytes));
    height = CountRuns(guard, pitch, width, height);
    s.height = static_cast<std::int32_t>(height);
    shape_ = s;

    const std::uint64_t extent = 4 * ((height - 1) * pitch + width);
    const std::size_t body = RoundUp(extent);
    origin_ = guard + (endOnPage ? body - static_cast<std::size_t>(extent) : 0);
    reserved_ = guard + body + guard;
    base_ = Reserve(reserved_);
    BuildRuns(origin_, pitch, width, height, runs_);
    for (const Run& run : runs_) Open(base_ + run.begin, run.end - run.begin);
    Walk(Pass::kFill, fill, 0);
    return s;
  }

  void Unmap() {
    if (base_ != nullptr) munmap(base_, reserved_);
    base_ = nullptr;
    runs_.clear();
  }

  std::uint32_t* pixels() const { return reinterpret_cast<std::uint32_t*>(base_ + origin_); }

  // The pixels a call may draw or the check reads.
  TRESSIL_UNGUIDED std::uint64_t accessible() const {
    std::uint64_t bytes = 0;
    for (const Run& run : runs_) bytes += run.end - run.begin;
    return bytes / 4;
  }

  void FillVisible(std::uint32_t fill) { Walk(Pass::kClear, fill, 0); }

  void CheckPadding(int frame) { Walk(Pass::kCheck, 0, frame); }

 private:
  // Accessible byte range [begin, end) from base_, holding rows [firstRow, endRow).
  struct Run {
    std::size_t begin;
    std::size_t end;
    std::uint64_t firstRow;
    std::uint64_t endRow;
  };

  TRESSIL_UNGUIDED static void BuildRuns(std::size_t origin, std::uint64_t pitch, std::uint64_t width,
                                         std::uint64_t height, std::vector<Run>& runs,
                                         std::size_t maxRuns = SIZE_MAX,
                                         std::uint64_t* rowsFitting = nullptr) {
    runs.clear();
    std::uint64_t y = 0;
    for (; y < height; ++y) {
      const std::uint64_t begin = origin + 4 * y * pitch;
      const std::size_t pageBegin = RoundDown(begin), pageEnd = RoundUp(begin + 4 * width);
      if (!runs.empty() && pageBegin <= runs.back().end) {
        runs.back().end = std::max(runs.back().end, pageEnd);
        runs.back().endRow = y + 1;
      } else {
        if (runs.size() == maxRuns) break;
        runs.push_back({pageBegin, pageEnd, y, y + 1});
      }
    }
    if (rowsFitting != nullptr) *rowsFitting = y;
  }

  // The rows, from the first, whose pages form at most kMaxRuns ranges when
  // the frame starts on a page; the other layout shifts the rows by less than
  // a page and so at most doubles the ranges.
  static std::uint64_t CountRuns(std::size_t guard, std::uint64_t pitch, std::uint64_t width,
                                 std::uint64_t height) {
    std::vector<Run> runs;
    std::uint64_t rows = 0;
    BuildRuns(guard, pitch, width, height, runs, kMaxRuns, &rows);
    return rows;
  }

  enum class Pass { kFill, kClear, kCheck };

  // Visits every accessible pixel: kFill puts the pattern in the padding and
  // fill in the visible pixels, kClear fill in the visible pixels, kCheck
  // fails on padding that lost its pattern. The pattern of pixel i (from
  // base_) is Pattern(i).
  TRESSIL_UNGUIDED void Walk(Pass pass, std::uint32_t fill, int frame) {
    std::uint32_t* const words = reinterpret_cast<std::uint32_t*>(base_);
    const std::uint64_t pitch = static_cast<std::uint64_t>(shape_.pitch);
    const std::uint64_t width = static_cast<std::uint64_t>(shape_.width);
    for (const Run& run : runs_) {
      std::size_t i = run.begin / 4;
      for (std::uint64_t y = run.firstRow; y < run.endRow; ++y) {
        const std::size_t row = static_cast<std::size_t>(origin_ / 4 + y * pitch);
        Padding(pass, i, row, frame);
        if (pass != Pass::kCheck) std::fill(words + row, words + row + width, fill);
        i = row + width;
      }
      Padding(pass, i, run.end / 4, frame);
    }
  }

  TRESSIL_UNGUIDED void Padding(Pass pass, std::size_t from, std::size_t to, int frame) {
    std::uint32_t* const words = reinterpret_cast<std::uint32_t*>(base_);
    for (std::size_t i = from; i < to; ++i) {
      if (pass == Pass::kFill) words[i] = Pattern(i);
      if (pass == Pass::kCheck && words[i] != Pattern(i)) ReportWrite(i, frame);
    }
  }

  [[noreturn]] void ReportWrite(std::size_t i, int frame) const {
    const long long offset = static_cast<long long>(i) - static_cast<long long>(origin_ / 4);
    Fail(
        "frame %d of %dx%d pitch %d: pixel %lld from the start (row %lld, column %lld) written, "
        "outside the visible pixels",
        frame, shape_.width, shape_.height, shape_.pitch, offset, offset / shape_.pitch,
        offset % shape_.pitch);
  }

  char* base_ = nullptr;
  std::size_t reserved_ = 0;
  std::size_t origin_ = 0;  // bytes from base_ to pixel (0, 0)
  Shape shape_{};
  std::vector<Run> runs_;
};

// What a call that must draw nothing is handed as its buffer: one page of
// pattern between a guard page and inaccessible memory up to kProbeBytes, so
// that a write near the buffer either faults or shows in the page.
class Probe {
 public:
  TRESSIL_UNGUIDED Probe() {
    base_ = Reserve(PageSize() + kProbeBytes);
    Open(base_ + PageSize(), PageSize());
    for (std::size_t i = 0; i < PageSize() / 4; ++i) pixels()[i] = Pattern(i);
  }
  std::uint32_t* pixels() const { return reinterpret_cast<std::uint32_t*>(base_ + PageSize()); }
  TRESSIL_UNGUIDED bool Intact() const {
    for (std::size_t i = 0; i < PageSize() / 4; ++i) {
      if (pixels()[i] != Pattern(i)) return false;
    }
    return true;
  }

 private:
  char* base_;
};

Probe& TheProbe() {
  static Probe probe;
  return probe;
}

// Runs f on this thread, or on a new one, whose random source starts afresh;
// a render there must leave this thread's random source as it was.
template <class F>
void OnThread(bool second, F f) {
  if (!second) {
    f();
    return;
  }
  const std::uint32_t before = tressil::RandomState();
  std::thread(f).join();
  if (tressil::RandomState() != before) Fail("a call on another thread changed this thread's random source");
}

std::vector<unsigned char>& StateBytes() {
  static std::vector<unsigned char> bytes(sizeof(tressil::SceneState));
  return bytes;
}

void RenderNothing(bool nullBuffer, const Shape& s, const std::uint8_t* audio, bool secondThread, int frame) {
  std::uint32_t* pixels = nullBuffer ? nullptr : TheProbe().pixels();
  std::memcpy(StateBytes().data(), &tressil::sceneState, sizeof(tressil::SceneState));
  OnThread(secondThread, [&] {
    const std::uint32_t random = tressil::RandomState();
    tressil::RenderFrame(pixels, s.width, s.height, s.pitch, audio);
    if (tressil::RandomState() != random) {
      Fail("frame %d: a call that draws nothing (buffer %s, audio %s, %dx%d pitch %d) drew a random number",
           frame, pixels ? "set" : "null", audio ? "set" : "null", s.width, s.height, s.pitch);
    }
  });
  if (std::memcmp(StateBytes().data(), &tressil::sceneState, sizeof(tressil::SceneState)) != 0 ||
      !TheProbe().Intact()) {
    Fail("frame %d: a call that draws nothing (buffer %s, audio %s, %dx%d pitch %d) changed %s", frame,
         pixels ? "set" : "null", audio ? "set" : "null", s.width, s.height, s.pitch,
         TheProbe().Intact() ? "the scene state" : "the buffer");
  }
}

enum EventKind : std::uint8_t { kSetUp, kSecondThread, kDrawNothing, kResize, kClear, kEventKinds };

struct Event {
  int frame;
  std::uint8_t kind;
  std::array<std::uint8_t, 9> args;
};

// The audio record: only the bytes a host must provide, the spectra in their
// places and every other byte the input's filler.
void PlaceSpectra(const Reader& tape, int frame, std::vector<std::uint8_t>& audio) {
  constexpr std::size_t kRecord = tressil::kSpectraRecordBytes;
  std::uint8_t spectra[kRecord] = {};
  if (tape.size() > 0) {
    const std::size_t records = (tape.size() + kRecord - 1) / kRecord;
    const std::size_t offset = static_cast<std::size_t>(frame) % records * kRecord;
    std::memcpy(spectra, tape.data() + offset, std::min(kRecord, tape.size() - offset));
  }
  constexpr std::size_t kBins = tressil::kSpectrumBins;
  std::memcpy(audio.data() + tressil::kFirstSpectrumOffset, spectra, kBins);
  std::memcpy(audio.data() + tressil::kSecondSpectrumOffset, spectra + kBins,
              tressil::kAudioRecordMinimumBytes - tressil::kSecondSpectrumOffset);
}

// The shading kernel an input asks for, through the switch the tests use: the
// lanes set-up chose, replaced after every set-up.
void ForceKernel(std::uint8_t layout) {
  constexpr std::int32_t kLanes[] = {0, 2, 4, 8};
  const std::int32_t lanes = kLanes[(layout >> 2) & 3];
  if (lanes != 0 && tressil::LanesAvailable(lanes)) tressil::sceneState.raster.laneWidth = lanes;
}

// A wide frame of a drawable shape: 49152 pixels and 16 more for each of the
// width's first 14 bits, the pitch at least as wide.
void Widen(bool wide, Shape& s) {
  if (!wide || !Drawable(s)) return;
  s.width = kWideBase + (s.width & 0x3FFF) * 16;
  s.pitch = std::max(s.pitch, s.width);
}

void SetUp(std::uint32_t seed, bool secondThread, std::uint8_t layout) {
  OnThread(secondThread, [seed] {
    if (tressil::SetupModule(seed) != 0) Fail("set-up did not return 0");
  });
  ForceKernel(layout);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool loaded = [] {
    if (tressil::InitModule() != 0) Fail("InitModule did not return 0");
    return true;
  }();
  (void)loaded;
  Reader in(data, size);
  const std::uint32_t seed = in.U32();
  Shape shape = DecodeShape(in);
  const std::uint8_t layout = in.U8();
  const bool endOnPage = layout & 1;
  const bool wide = (layout & 16) != 0;
  Widen(wide, shape);
  std::uint32_t fill = in.U32();
  const std::uint8_t audioFiller = in.U8();
  const int frames = in.U16() % (layout & 2 ? kMaxLongRun : kMaxShortRun) + 1;
  const int eventCount = in.U8() % (kMaxEvents + 1);
  std::array<Event, kMaxEvents> events{};
  for (int e = 0; e < eventCount; ++e) {
    events[e].frame = in.U16() % frames;
    events[e].kind = in.U8() % kEventKinds;
    for (std::uint8_t& b : events[e].args) b = in.U8();
  }
  const Reader tape = in;

  std::vector<std::uint8_t> audio(tressil::kAudioRecordMinimumBytes, audioFiller);

  // Every input starts from a freshly loaded module, so that a failure replays.
  tressil::sceneState = tressil::SceneState{};
  SetUp(seed, false, layout);

  Frame frame;
  if (Drawable(shape)) shape = frame.Map(shape, endOnPage, fill);

  std::uint64_t work = 0;
  for (int n = 0; n < frames && work < kWorkBudget; ++n) {
    PlaceSpectra(tape, n, audio);
    bool secondThread = false;
    for (int e = 0; e < eventCount; ++e) {
      if (events[e].frame != n) continue;
      Reader args(events[e].args.data(), events[e].args.size());
      switch (events[e].kind) {
        case kSetUp: {
          const std::uint32_t newSeed = args.U32();
          SetUp(newSeed, args.U8() & 1, layout);
          break;
        }
        case kSecondThread:
          secondThread = true;
          break;
        case kDrawNothing: {
          const std::uint8_t how = args.U8();
          Shape call{args.I16(), args.I16(), args.I32()};
          const bool nullBuffer = how % 4 == 0 || how % 4 == 2;
          const bool nullAudio = how % 4 == 1 || how % 4 == 2;
          if (how % 4 == 3 && Drawable(call)) call.pitch = -1 - call.pitch;
          RenderNothing(nullBuffer, call, nullAudio ? nullptr : audio.data(), how & 4, n);
          work += kFrameWork;
          break;
        }
        case kResize:
          shape = DecodeShape(args);
          Widen(wide, shape);
          if (Drawable(shape)) {
            shape = frame.Map(shape, endOnPage, fill);
            work += frame.accessible();
          } else {
            frame.Unmap();
          }
          break;
        case kClear:
          fill = args.U32();
          if (Drawable(shape)) frame.FillVisible(fill);
          break;
      }
    }

    if (!Drawable(shape)) {
      RenderNothing(false, shape, audio.data(), secondThread, n);
      work += kFrameWork;
      continue;
    }
    std::int32_t result = 0;
    OnThread(secondThread, [&] {
      result = tressil::RenderFrame(frame.pixels(), shape.width, shape.height, shape.pitch, audio.data());
    });
    if (result != 1) Fail("frame %d: render returned %d, not 1", n, result);
    frame.CheckPadding(n);
    work += frame.accessible() + tressil::sceneState.raster.shadedSamples + kFrameWork;
  }
  return 0;
}
