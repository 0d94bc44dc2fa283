#include "hosts/play/viewer.h"

#include <algorithm>
#include <ostream>
#include <random>
#include <thread>

#include "hosts/common/between_mode.h"
#include "hosts/common/errors.h"
#include "hosts/common/failure.h"
#include "hosts/common/message.h"
#include "hosts/play/capture_source.h"
#include "hosts/play/recorder.h"
#include "hosts/play/shown_frame_png.h"
#include "hosts/play/song_player.h"
#include "hosts/play/spectra_source.h"
#include "plugin/module_api.h"

namespace tressil::host {
namespace {

constexpr double kSeekSeconds = 5.0;
constexpr double kOffsetStepMs = 10.0;
// Minimised, or paused with a sound that goes on (capture), the loop wakes
// this often to move songs and the recording on.
constexpr int kIdleWakeMs = 100;
// The longest stall the pace makes up for by drawing the frames it missed at once.
constexpr std::chrono::milliseconds kMostCaughtUp{100};

}  // namespace

Viewer::Viewer(const PlayOptions& options, std::ostream& err)
    : options_(options),
      err_(err),
      seed_(options.seed),
      between_(options.between),
      avOffsetMs_(options.avOffsetMs),
      period_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options.fps))) {
  // Inputs first, then the recording's file, then the window: a bad file or
  // name fails before anything is shown or played.
  switch (options_.source) {
    case PlaySource::Spectra:
      source_ = std::make_unique<SpectraSource>(options_.spectraPath, options_.frames, err_);
      break;
    case PlaySource::Files: {
      SongPlayerSettings settings;
      settings.paths = options_.audioPaths;
      settings.sound = !options_.noSound;
      settings.avOffsetMs = avOffsetMs_;
      settings.quiet = options_.quiet;
      auto songs = std::make_unique<SongPlayer>(settings, err_);
      songs_ = songs.get();
      source_ = std::move(songs);
      break;
    }
    case PlaySource::Capture:
      source_ = std::make_unique<CaptureSource>(options_.captureDevice);
      break;
    case PlaySource::ListDevices:
      throw UserError("nothing to show with --list-devices");
  }
  if (!options_.recordPath.empty()) {
    std::vector<std::string> inputs = options_.audioPaths;
    if (!options_.spectraPath.empty()) inputs.push_back(options_.spectraPath);
    recorder_ = std::make_unique<Recorder>(options_.recording, options_.width, options_.height, options_.fps,
                                           seed_, source_->HasSound(), inputs, options_.overwriteRecording);
    if (source_->HasSound()) source_->KeepPlayed();
  }
  window_ = std::make_unique<LiveWindow>(
      WindowSettings{options_.width, options_.height, options_.fullscreen, options_.display});
  tressil::SetupModule(seed_);
  if (!options_.quiet) Say("seed " + std::to_string(seed_));
  if (auto* capture = dynamic_cast<CaptureSource*>(source_.get()); capture != nullptr && !options_.quiet)
    Say("capturing " + capture->Name());
  source_->Start();
  deadline_ = Clock::now();
  UpdateTitle();
}

Viewer::~Viewer() = default;

void Viewer::Say(const std::string& line) const { host::Say(err_, line); }

int Viewer::Status() const { return status_ != 0 ? status_ : source_->Status(); }

std::pair<int, int> Viewer::FrameSize() const {
  if (!buffer_) return {0, 0};
  return {buffer_->Width(), buffer_->Height()};
}

void Viewer::Run() {
  try {
    while (Step()) {
    }
  } catch (const UserError& e) {
    // Something went away mid-session (the sound device could not be opened
    // again after a pause, say): said in one line, and what was recorded is kept.
    Say(e.what());
    status_ = kExitFailed;
  }
  // A session that played nothing (no song could be decoded) keeps no recording of it.
  if (recorder_ && source_->Status() != kExitUserError) {
    recorder_->Finish();
    if (!options_.quiet) Say("recorded " + recorder_->Path());
  }
}

void Viewer::WaitUntil(Clock::time_point when) {
  // The event queue's timeout counts whole milliseconds: it sleeps the most of
  // the wait, a plain sleep the rest, so that the pace holds to the period.
  SDL_Event event;
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(when - Clock::now()).count();
  if (ms >= 1 && SDL_WaitEventTimeout(&event, static_cast<int>(ms)) != 0) {
    Handle(event);
    while (!done_ && SDL_PollEvent(&event) != 0) Handle(event);
    return;
  }
  std::this_thread::sleep_until(when);
}

bool Viewer::Step() {
  if (done_) return false;
  if (window_->Lost() || !source_->Advance()) {
    done_ = true;
    return false;
  }
  SDL_Event event;
  if (!Drawing()) {
    // Nothing to draw until something happens: sleep on the event queue,
    // waking only where a sound goes on by itself.
    const bool wake = source_->Running() && (recorder_ || (minimised_ && !paused_));
    if (wake) {
      if (SDL_WaitEventTimeout(&event, kIdleWakeMs) != 0) Handle(event);
      if (recorder_ && !done_) RecordFrame(nullptr);
    } else if (SDL_WaitEvent(&event) != 0) {
      Handle(event);
    }
    while (!done_ && SDL_PollEvent(&event) != 0) Handle(event);
    if (!done_ && minimised_) UpdateTitle();
    return !done_;
  }
  if (Clock::now() < deadline_) {
    WaitUntil(deadline_);
    return !done_;
  }
  while (!done_ && SDL_PollEvent(&event) != 0) Handle(event);
  if (done_ || !Drawing()) return !done_;
  if (rendered_ > 0) source_->PeriodOver();
  if (lastDrawn_) {
    // The last frame has been up for its whole period.
    lastDrawn_ = false;
    if (options_.hold) {
      held_ = true;
    } else {
      done_ = true;
    }
    return !done_;
  }
  const Clock::time_point now = Clock::now();
  RenderOne();
  // Frames are paced here whether or not the driver waits for vsync, each
  // period after the last, so that a short stall (a busy machine) is made up
  // and the rate holds; a viewer further behind starts afresh rather than
  // drawing a long burst to catch up.
  deadline_ += period_;
  if (deadline_ + std::max<Clock::duration>(period_, kMostCaughtUp) < now) deadline_ = now + period_;
  return !done_;
}

void Viewer::RenderOne() {
  const auto [width, height] = window_->OutputSize();
  if (width < 1 || height < 1) return;
  if (!buffer_ || buffer_->Width() != width || buffer_->Height() != height) {
    buffer_ = std::make_unique<FrameBuffer>(width, height);
  }
  source_->Fill(record_);
  buffer_->Prepare(between_);
  tressil::RenderFrame(buffer_->Pixels(), width, height, buffer_->Pitch(), record_.data());
  window_->Show(*buffer_);
  ++rendered_;
  if (recorder_) RecordFrame(buffer_.get());
  if (!source_->Shown()) lastDrawn_ = true;
  UpdateTitle();
}

void Viewer::Redraw() {
  if (!buffer_) return;
  buffer_->Prepare(between_);
  tressil::RenderFrame(buffer_->Pixels(), buffer_->Width(), buffer_->Height(), buffer_->Pitch(),
                       record_.data());
  window_->Show(*buffer_);
  if (recorder_) RecordFrame(buffer_.get());
}

void Viewer::RecordFrame(const FrameBuffer* frame) {
  if (!recorder_->Sound()) {
    if (frame != nullptr) recorder_->AddFrame(*frame);
    return;
  }
  played_.clear();
  std::int64_t playedEnd = 0;
  const std::int64_t ear = source_->TakePlayed(played_, playedEnd);
  recorder_->AddPlayed(played_, playedEnd);
  recorder_->AddFrame(frame, ear);
}

void Viewer::UpdateTitle() {
  std::string title = "Tressil - " + source_->Title() + " - seed " + std::to_string(seed_);
  if (paused_) title += " (paused)";
  window_->SetTitle(title);
}

void Viewer::SetPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  source_->SetPaused(paused);
  if (!paused) deadline_ = Clock::now();
  UpdateTitle();
}

void Viewer::Act(const ViewerKey& key, const SDL_KeyboardEvent& event) {
  if (event.repeat != 0 && !key.repeats) return;
  switch (key.action) {
    case ViewerAction::Quit:
      done_ = true;
      return;
    case ViewerAction::Pause:
      SetPaused(!paused_);
      return;
    case ViewerAction::SeekBack:
    case ViewerAction::SeekForward:
    case ViewerAction::NextSong:
    case ViewerAction::PreviousSong: {
      const bool seek = key.action == ViewerAction::SeekBack || key.action == ViewerAction::SeekForward;
      const bool back = key.action == ViewerAction::SeekBack || key.action == ViewerAction::PreviousSong;
      const std::string refused =
          seek ? source_->Seek(back ? -kSeekSeconds : kSeekSeconds) : source_->Skip(back ? -1 : 1);
      if (!refused.empty() && !options_.quiet) Say(std::string(key.label) + ": " + refused);
      UpdateTitle();
      return;
    }
    case ViewerAction::Fullscreen:
      window_->ToggleFullscreen();
      return;
    case ViewerAction::NextBetween:
      between_ = NextBetweenMode(between_);
      if (!options_.quiet) {
        // It changes how the next frame starts: none is drawn while paused or held.
        Say(std::string("between frames: ") + BetweenModeText(between_) +
            (Drawing() ? "" : " (from the next frame drawn)"));
      }
      return;
    case ViewerAction::NewSeed:
      seed_ = std::random_device{}();
      tressil::SetupModule(seed_);
      if (!options_.quiet) Say("seed " + std::to_string(seed_));
      // Paused or held, the new scene is shown at once, on the last spectra.
      if (!Drawing() && !minimised_) Redraw();
      UpdateTitle();
      return;
    case ViewerAction::SaveFrame:
      try {
        const std::string name = SaveShownFrame();
        Say("saved " + name);
      } catch (const std::exception&) {
        // A frame that cannot be saved (the user's folder, or the system's
        // resources) leaves the session as it was; said in the hosts' words.
        Say(FailureOf(std::current_exception(), {}).message + "; the session goes on");
      }
      return;
    case ViewerAction::OffsetDown:
    case ViewerAction::OffsetUp:
      avOffsetMs_ += key.action == ViewerAction::OffsetDown ? -kOffsetStepMs : kOffsetStepMs;
      if (songs_ != nullptr) songs_->SetAvOffset(avOffsetMs_);
      if (!options_.quiet) {
        char text[64];
        std::snprintf(text, sizeof text, "A/V offset %g ms", avOffsetMs_);
        Say(text);
      }
      return;
  }
}

std::string Viewer::SaveShownFrame() {
  int width = 0;
  int height = 0;
  const std::vector<std::uint32_t> pixels = window_->ReadShown(width, height);
  if (pixels.empty()) throw UserError("cannot save the frame: none has been shown yet");
  const std::string name = FreeShotName(seed_, ++savedFrames_);
  WriteShownFramePng(name, pixels, width, height);
  return name;
}

void Viewer::Handle(const SDL_Event& event) {
  window_->Notice(event);
  if (window_->Lost()) {
    done_ = true;
    return;
  }
  switch (event.type) {
    case SDL_QUIT:
      done_ = true;
      return;
    case SDL_KEYDOWN:
      if (const ViewerKey* key = FindViewerKey(event.key.keysym.sym)) Act(*key, event.key);
      return;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2) window_->ToggleFullscreen();
      return;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // Paused or held, the last frame is shown again, centred at its size.
          window_->Reshow();
          return;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          minimised_ = true;
          return;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
          if (minimised_) deadline_ = Clock::now();
          minimised_ = false;
          return;
        case SDL_WINDOWEVENT_CLOSE:
          done_ = true;
          return;
      }
      return;
    case SDL_AUDIODEVICEREMOVED: {
      const std::string lost = source_->DeviceRemoved(event.adevice);
      if (lost.empty()) return;
      Say(lost);
      status_ = kExitFailed;
      done_ = true;
      return;
    }
  }
}

}  // namespace tressil::host
