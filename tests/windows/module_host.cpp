// Loads Tressil.svp the way a media player does and checks what the player sees:
// the export, the descriptor, every entry called through its cdecl pointer, the
// version resource, and (for each CASE given) a run of frames drawn by the DLL
// after a clock-seeded set-up, written as a frame report for comparison with the
// native build.
//
//   module_host [--module PATH|DIR] [--spectra FILE] [--frames N] [--out FILE]
//               [--capture-frame N --capture-dir DIR] [CASE...]
//
// Without --module the DLL is looked for beside this executable. Exits non-zero
// on any mismatch.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "plugin/module_api.h"
#include "support/frame_hash.h"
#include "support/frame_sequence.h"
#include "tools/frame_report.h"

using tressil::AudioRecord;
using tressil::kSpectraRecordBytes;
using tressil::ModuleInfo;
using namespace tressil::testing;

// Calls `entry` with `count` 32-bit arguments as a cdecl caller does (pushed right
// to left, removed by the caller) and returns whether the entry left them on the
// stack. A mismatched convention would otherwise go unseen: the host's frame
// pointer repairs the stack on return. The stack pointer at the call lies `skew`
// bytes (0, 4, 8 or 12) below a 16-byte boundary: a player's stack need only be
// 4-byte aligned.
extern "C" int CallerCleansStack(const void* entry, const std::uint32_t* args, int count,
                                 std::int32_t* result, int skew);
asm(R"(
    .text
    .p2align 4
    .globl _CallerCleansStack
_CallerCleansStack:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ebx
    andl $-16, %esp
    movl 24(%ebp), %ecx
    leal (,%ebx,4), %edx
    subl %edx, %ecx
    andl $15, %ecx
    subl %ecx, %esp
    movl %esp, %edi
1:  testl %ebx, %ebx
    jz 2f
    decl %ebx
    pushl (%esi,%ebx,4)
    jmp 1b
2:  call *8(%ebp)
    movl 20(%ebp), %ecx
    movl %eax, (%ecx)
    movl 16(%ebp), %ecx
    leal (%esp,%ecx,4), %edx
    xorl %eax, %eax
    cmpl %edi, %edx
    sete %al
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

int failures = 0;

// Checks inside the frame loops would repeat a message hundreds of times.
void Fail(const std::string& what) {
  static std::set<std::string> reported;
  if (reported.insert(what).second) std::fprintf(stderr, "module_host: FAIL: %s\n", what.c_str());
  ++failures;
}

void Expect(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
  return text;
}

std::uint32_t Word(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// ---- Loading and the export ----

std::string ModulePath(const std::string& given) {
  std::string path = given;
  if (path.empty()) {
    char exe[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    path.assign(exe, length);
    path.erase(path.find_last_of("\\/") + 1);
  }
  const bool namesFile = path.size() >= 4 && _stricmp(path.c_str() + path.size() - 4, ".svp") == 0;
  if (!namesFile) {
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    path += "Tressil.svp";
  }
  return path;
}

using QueryEntry = const ModuleInfo*(TRESSIL_CDECL*)();

QueryEntry CheckExport(HMODULE module) {
  const FARPROC byName = GetProcAddress(module, "QueryModule");
  const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(1));
  Expect(byName != nullptr, "GetProcAddress(\"QueryModule\") found nothing");
  Expect(byOrdinal != nullptr, "GetProcAddress(ordinal 1) found nothing");
  Expect(byName == byOrdinal, "QueryModule by name and by ordinal 1 differ");
  // The .def file alone decides the exports: nothing else may be reachable.
  Expect(GetProcAddress(module, MAKEINTRESOURCEA(2)) == nullptr, "something is exported at ordinal 2");
  for (const char* name : {"InitModule", "RenderFrame", "NoOpHook", "_QueryModule", "QueryModule@0"}) {
    Expect(GetProcAddress(module, name) == nullptr, std::string("unexpected export ") + name);
  }
  return reinterpret_cast<QueryEntry>(reinterpret_cast<void*>(byName));
}

// ---- The descriptor and its entries ----

const ModuleInfo* CheckDescriptor(QueryEntry query) {
  const ModuleInfo* info = query();
  const ModuleInfo* again = query();
  if (info == nullptr) {
    Fail("QueryModule returned null");
    return nullptr;
  }
  Expect(info == again, "QueryModule returned two different pointers");
  // Read as the host does: seven 32-bit words.
  const std::uint32_t* words = reinterpret_cast<const std::uint32_t*>(info);
  Expect(words[0] == 0, "descriptor word 0 (version) is " + Hex(words[0]) + ", want 0");
  Expect(words[2] == 6, "descriptor word 2 (requirement flags) is " + Hex(words[2]) + ", want 6");
  const char* name = reinterpret_cast<const char*>(words[1]);
  Expect(name != nullptr && std::strcmp(name, "Tressil 1.0") == 0,
         std::string("display name is \"") + (name ? name : "(null)") + "\", want \"Tressil 1.0\"");
  const char* entryNames[] = {"init", "render", "hookA", "hookB"};
  for (int i = 0; i < 4; ++i) {
    Expect(words[3 + i] != 0, std::string("descriptor entry ") + entryNames[i] + " is null");
  }
  Expect(words[5] == words[6], "hookA and hookB are different routines");
  return (info->init && info->render && info->hookA && info->hookB) ? info : nullptr;
}

// Each call with the stack 0, 4, 8 or 12 bytes off a 16-byte boundary in turn:
// every entry then runs with each, and the frames compared below are drawn with
// different ones.
std::int32_t CheckedCall(const char* what, const void* entry, std::vector<std::uint32_t> args) {
  static int calls = 0;
  const int skew = 4 * (calls++ % 4);
  std::int32_t result = 0;
  const bool callerCleans =
      CallerCleansStack(entry, args.data(), static_cast<int>(args.size()), &result, skew);
  Expect(callerCleans, std::string(what) + " removed its own arguments: not cdecl");
  return result;
}

struct BadRender {
  const char* what;
  bool nullPixels, nullAudio;
  std::int32_t width, height, pitch;
};

// A host may pass a minimised window's frame: such calls draw nothing.
constexpr BadRender kBadRenders[] = {
    {"null pixels", true, false, 16, 8, 16},
    {"null audio", false, true, 16, 8, 16},
    {"width 0", false, false, 0, 8, 16},
    {"height 0", false, false, 16, 0, 16},
    {"negative width", false, false, -16, 8, 16},
    {"negative height", false, false, 16, -8, 16},
    {"pitch below width", false, false, 16, 8, 15},
};

void BadRenderCalls(const ModuleInfo* info, const AudioRecord& audio) {
  constexpr std::uint32_t kFill = 0x5A5A5A5Au;
  for (const BadRender& bad : kBadRenders) {
    std::vector<std::uint32_t> buffer(16 * 8, kFill);
    const std::uint32_t args[] = {
        bad.nullPixels ? 0u : Word(buffer.data()), static_cast<std::uint32_t>(bad.width),
        static_cast<std::uint32_t>(bad.height), static_cast<std::uint32_t>(bad.pitch),
        bad.nullAudio ? 0u : Word(audio.data())};
    const std::int32_t result =
        CheckedCall(bad.what, reinterpret_cast<const void*>(info->render), {args, args + 5});
    Expect(result == 1, std::string("render with ") + bad.what + " returned " + std::to_string(result));
    for (std::uint32_t pixel : buffer) {
      if (pixel != kFill) {
        Fail(std::string("render with ") + bad.what + " changed the buffer");
        break;
      }
    }
  }
}

void CallHooks(const ModuleInfo* info) {
  // Whatever the host passes to a hook is ignored; a cdecl callee never removes it.
  const std::vector<std::uint32_t> argumentSets[] = {{}, {0}, {0xFFFFFFFFu, 7, 0}};
  for (const auto& args : argumentSets) {
    Expect(CheckedCall("hookA", reinterpret_cast<const void*>(info->hookA), args) == 1,
           "hookA did not return 1");
    Expect(CheckedCall("hookB", reinterpret_cast<const void*>(info->hookB), args) == 1,
           "hookB did not return 1");
  }
}

// Set-up through the descriptor, which seeds from the clock in whole seconds: a
// set-up whose call began and ended in the same second used that second.
std::uint32_t ClockSeededSetup(const ModuleInfo* info) {
  for (;;) {
    const std::time_t before = std::time(nullptr);
    const std::int32_t result = CheckedCall("init", reinterpret_cast<const void*>(info->init), {});
    const std::time_t after = std::time(nullptr);
    Expect(result == 0, "init returned " + std::to_string(result) + ", want 0");
    if (before == after) return static_cast<std::uint32_t>(before);
  }
}

std::vector<std::uint64_t> FirstFrames(const ModuleInfo* info, const std::vector<std::uint8_t>& spectra,
                                       bool interleaveOtherCalls) {
  // Past frame 200, where the scheduler makes its first random draws.
  constexpr int kWidth = 48, kHeight = 36, kPitch = 50, kFrames = 300;
  std::vector<std::uint32_t> buffer(kPitch * kHeight, 0);
  std::vector<std::uint64_t> hashes;
  for (int n = 0; n < kFrames; ++n) {
    const AudioRecord audio = FrameAudio(spectra, n);
    if (interleaveOtherCalls) {
      BadRenderCalls(info, audio);
      CallHooks(info);
    }
    const std::uint32_t args[] = {Word(buffer.data()), kWidth, kHeight, kPitch, Word(audio.data())};
    Expect(CheckedCall("render", reinterpret_cast<const void*>(info->render), {args, args + 5}) == 1,
           "render did not return 1");
    hashes.push_back(HashFrame(buffer.data(), kWidth, kHeight, kPitch));
  }
  return hashes;
}

// ---- Loads ----

// Set-up keeps the offsets, bands and flash counters of earlier frames; only a
// fresh load starts from the all-zero scene state, as the native tool does.
struct LoadedModule {
  HMODULE handle = nullptr;
  const ModuleInfo* info = nullptr;
};

LoadedModule Load(const std::string& path) {
  LoadedModule module;
  module.handle = LoadLibraryA(path.c_str());
  if (module.handle == nullptr) {
    Fail("cannot load " + path + " (error " + std::to_string(GetLastError()) + ")");
    return module;
  }
  const FARPROC query = GetProcAddress(module.handle, "QueryModule");
  if (query != nullptr) module.info = reinterpret_cast<QueryEntry>(reinterpret_cast<void*>(query))();
  if (module.info == nullptr) Fail("reloaded " + path + " has no descriptor");
  return module;
}

void Unload(LoadedModule& module) {
  if (module.handle == nullptr) return;
  FreeLibrary(module.handle);
  Expect(GetModuleHandleA("Tressil.svp") == nullptr, "Tressil.svp stayed loaded after FreeLibrary");
  module = {};
}

// Neither the hooks nor a rejected render call touch the scene: two fresh loads
// set up in the same second draw the same frames whether or not those calls come
// between the frames.
void CheckCallsLeaveSceneAlone(const std::string& path, const std::vector<std::uint8_t>& spectra) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    LoadedModule first = Load(path);
    if (first.info == nullptr) return;
    const std::uint32_t seed = ClockSeededSetup(first.info);
    const std::vector<std::uint64_t> plain = FirstFrames(first.info, spectra, false);
    Unload(first);

    LoadedModule second = Load(path);
    if (second.info == nullptr) return;
    const bool sameSecond = ClockSeededSetup(second.info) == seed;
    const std::vector<std::uint64_t> interleaved =
        sameSecond ? FirstFrames(second.info, spectra, true) : std::vector<std::uint64_t>{};
    Unload(second);
    if (!sameSecond) continue;  // the clock ticked in between
    Expect(plain == interleaved, "hooks or rejected render calls changed the frames that follow");
    return;
  }
  Fail("could not make two set-ups in the same second");
}

// ---- The version resource ----

struct VersionString {
  const char* name;
  const char* value;
};

constexpr VersionString kVersionStrings[] = {
    {"Comments", "Free Visual Plugin"}, {"CompanyName", ""},
    {"FileDescription", "Tressil"},     {"FileVersion", "1, 0, 0, 0"},
    {"InternalName", "Tressil"},        {"OriginalFilename", "Tressil.svp"},
    {"ProductName", "Tressil"},         {"ProductVersion", "1, 0, 0, 0"},
};

void CheckVersionResource(const std::string& path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) {
    Fail("no version resource in " + path + " (error " + std::to_string(GetLastError()) + ")");
    return;
  }
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) {
    Fail("GetFileVersionInfoA failed on " + path);
    return;
  }

  for (const VersionString& entry : kVersionStrings) {
    const std::string query = std::string("\\StringFileInfo\\041104b0\\") + entry.name;
    void* value = nullptr;
    UINT length = 0;
    const bool found = VerQueryValueA(block.data(), query.c_str(), &value, &length);
    const char* text = found && value != nullptr ? static_cast<const char*>(value) : nullptr;
    Expect(text != nullptr && std::strcmp(text, entry.value) == 0,
           std::string("version string ") + entry.name + " is " +
               (text ? "\"" + std::string(text) + "\"" : "missing") + ", want \"" + entry.value + "\"");
  }

  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) && length == 4) {
    const WORD* translation = static_cast<const WORD*>(value);
    Expect(
        translation[0] == 0x0411 && translation[1] == 1200,
        "translation is " + Hex(translation[0]) + "/" + std::to_string(translation[1]) + ", want 0x411/1200");
  } else {
    Fail("version resource has no single translation (length " + std::to_string(length) + ")");
  }

  if (VerQueryValueA(block.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    Expect(fixed->dwSignature == 0xFEEF04BDu, "fixed file info signature is " + Hex(fixed->dwSignature));
    Expect(fixed->dwFileVersionMS == 0x00010000u && fixed->dwFileVersionLS == 0,
           "file version is " + Hex(fixed->dwFileVersionMS) + ":" + Hex(fixed->dwFileVersionLS) +
               ", want 1.0.0.0");
    Expect(fixed->dwProductVersionMS == 0x00010000u && fixed->dwProductVersionLS == 0,
           "product version is " + Hex(fixed->dwProductVersionMS) + ":" + Hex(fixed->dwProductVersionLS) +
               ", want 1.0.0.0");
    Expect(fixed->dwFileOS == VOS__WINDOWS32, "file OS is " + Hex(fixed->dwFileOS) + ", want VOS__WINDOWS32");
    Expect(fixed->dwFileType == VFT_DLL, "file type is " + Hex(fixed->dwFileType) + ", want VFT_DLL");
  } else {
    Fail("version resource has no fixed file info");
  }
}

// ---- Frames ----

// A thread that exists before the work it is given: Start() creates it, Run()
// hands it one task and waits for it to finish.
class RenderThread {
 public:
  bool Start() {
    go_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &RenderThread::Main, this, 0, nullptr);
    return go_ != nullptr && thread_ != nullptr;
  }
  void Run(const std::function<void()>& task) {
    task_ = &task;
    SetEvent(go_);
    WaitForSingleObject(thread_, INFINITE);
  }
  ~RenderThread() {
    if (thread_ != nullptr) {
      if (task_ == nullptr) SetEvent(go_);
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
    }
    if (go_ != nullptr) CloseHandle(go_);
  }

 private:
  static DWORD WINAPI Main(void* self) {
    RenderThread* t = static_cast<RenderThread*>(self);
    WaitForSingleObject(t->go_, INFINITE);
    if (t->task_ != nullptr) (*t->task_)();
    return 0;
  }
  HANDLE go_ = nullptr;
  HANDLE thread_ = nullptr;
  const std::function<void()>* task_ = nullptr;
};

void RunCases(const std::string& path, const std::vector<FrameCase>& cases,
              const std::vector<std::uint8_t>& spectra, int frames, std::FILE* out, int captureFrame,
              const std::string& captureDir) {
  for (const FrameCase& frameCase : cases) {
    // A render thread of its own is started before the module is loaded, as a
    // player's may be, and waits until set-up has run here.
    RenderThread renderThread;
    if (frameCase.otherThread && !renderThread.Start()) {
      Fail("cannot start a render thread");
      return;
    }
    LoadedModule module = Load(path);
    if (module.info == nullptr) return;
    // The DLL keeps one random state per thread: on this thread the frames
    // continue the sequence that set-up seeded, on the other they start from 1.
    const std::uint32_t seed = ClockSeededSetup(module.info);
    tressil::RenderEntry render = module.info->render;
    if (captureFrame >= 0) {
      FrameCapture::Arm(render, captureFrame, frameCase.sequence);
      render = &FrameCapture::Render;
    }
    SequenceResult result;
    const auto run = [&] { result = RenderSequence(render, frameCase.sequence, spectra, frames); };
    if (frameCase.otherThread) {
      renderThread.Run(run);
    } else {
      run();
    }
    Unload(module);
    WriteFrameCase(out, frameCase, seed, result);
    Expect(result.paddingIntact, "case " + frameCase.name + " wrote into the row padding");
    if (captureFrame >= 0) {
      const std::string capturePath = captureDir + "/" + CaptureName(frameCase, captureFrame);
      if (!FrameCapture::Write(capturePath)) Fail("cannot write " + capturePath);
    }
  }
}

int Usage(const std::string& message) {
  std::fprintf(stderr,
               "module_host: %s\n"
               "usage: module_host [--module PATH|DIR] [--spectra FILE] [--frames N] [--out FILE]"
               " [--capture-frame N --capture-dir DIR] [CASE...]\n",
               message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string moduleArg, spectraPath, outPath, captureDir;
  int frames = 300;
  int captureFrame = -1;
  std::vector<FrameCase> cases;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--module" && hasValue) {
      moduleArg = argv[++i];
    } else if (arg == "--spectra" && hasValue) {
      spectraPath = argv[++i];
    } else if (arg == "--out" && hasValue) {
      outPath = argv[++i];
    } else if (arg == "--capture-dir" && hasValue) {
      captureDir = argv[++i];
    } else if ((arg == "--frames" || arg == "--capture-frame") && hasValue) {
      const std::optional<int> count = ParseCount(argv[++i]);
      if (!count) return Usage("bad number for " + arg);
      (arg == "--frames" ? frames : captureFrame) = *count;
    } else if (std::optional<FrameCase> frameCase = ParseFrameCase(arg)) {
      cases.push_back(*frameCase);
    } else {
      return Usage("unknown argument " + arg);
    }
  }
  if (spectraPath.empty()) return Usage("need --spectra");
  if ((captureFrame >= 0) != !captureDir.empty())
    return Usage("--capture-frame and --capture-dir go together");

  const std::vector<std::uint8_t> spectra = ReadSpectra(spectraPath);
  if (spectra.size() < kSpectraRecordBytes) {
    std::fprintf(stderr, "module_host: cannot read spectra from %s\n", spectraPath.c_str());
    return 1;
  }

  const std::string path = ModulePath(moduleArg);
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "module_host: cannot load %s (error %lu)\n", path.c_str(), GetLastError());
    return 1;
  }
  char loadedName[MAX_PATH];
  const DWORD loadedLength = GetModuleFileNameA(module, loadedName, MAX_PATH);
  const std::string loaded(loadedName, loadedLength);
  Expect(loaded.size() >= 11 && _stricmp(loaded.c_str() + loaded.size() - 11, "Tressil.svp") == 0,
         "loaded module is " + loaded);

  const QueryEntry query = CheckExport(module);
  const ModuleInfo* info = query ? CheckDescriptor(query) : nullptr;
  if (info != nullptr) {
    Expect(CheckedCall("init", reinterpret_cast<const void*>(info->init), {}) == 0, "init did not return 0");
    CallHooks(info);
    BadRenderCalls(info, FrameAudio(spectra, 0));
  }
  FreeLibrary(module);
  CheckVersionResource(path);

  if (info != nullptr) {
    CheckCallsLeaveSceneAlone(path, spectra);
    if (!cases.empty() && failures == 0) {
      // The report is compared byte for byte: no CRLF on standard output either.
      if (outPath.empty()) _setmode(_fileno(stdout), _O_BINARY);
      std::FILE* out = outPath.empty() ? stdout : std::fopen(outPath.c_str(), "wb");
      if (out == nullptr) {
        Fail("cannot write " + outPath);
      } else {
        RunCases(path, cases, spectra, frames, out, captureFrame, captureDir);
        if (out != stdout && std::fclose(out) != 0) Fail("cannot finish " + outPath);
      }
    }
  }

  if (failures != 0) {
    std::fprintf(stderr, "module_host: %d check(s) failed for %s\n", failures, path.c_str());
    return 1;
  }
  std::fprintf(stderr, "module_host: %s passed every check%s\n", path.c_str(),
               cases.empty() ? "" : (", " + std::to_string(cases.size()) + " case(s) written").c_str());
  return 0;
}
