#include "hosts/play/viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>

#include "hosts/common/errors.h"
#include "hosts/common/path_names.h"
#include "hosts/play/recorder.h"
#include "hosts/play/shown_frame_png.h"
#include "hosts/play/sound_format.h"
#include "plugin/module_api.h"

namespace tressil::host {
namespace {

constexpr double kSeekSeconds = 5.0;
constexpr double kOffsetStepMs = 10.0;
// A recording's sound follows the heard position closely; a jump beyond this
// (a seek) moves it there instead of playing everything in between.
constexpr double kRecordResyncSeconds = 0.2;

std::string Minutes(double seconds) {
  const auto whole = static_cast<long>(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

Between NextBetween(Between between) {
  switch (between) {
    case Between::Clear:
      return Between::Keep;
    case Between::Keep:
      return Between::Fade;
    case Between::Fade:
      return Between::Clear;
  }
  return Between::Clear;
}

const char* BetweenName(Between between) {
  switch (between) {
    case Between::Clear:
      return "clear";
    case Between::Keep:
      return "keep";
    case Between::Fade:
      return "fade";
  }
  return "?";
}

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
      spectra_ = std::make_unique<SpectraFile>(options_.spectraPath);
      if (options_.frames == 0) options_.frames = spectra_->Records();
      break;
    case PlaySource::Files:
      LoadSongAt(0);
      if (!options_.noSound) output_ = std::make_unique<SoundOutput>();
      break;
    case PlaySource::Capture:
      break;
    case PlaySource::ListDevices:
      throw UserError("nothing to show with --list-devices");
  }
  if (!options_.recordPath.empty()) {
    std::vector<std::string> inputs = options_.audioPaths;
    if (!options_.spectraPath.empty()) inputs.push_back(options_.spectraPath);
    recorder_ = std::make_unique<Recorder>(options_.recording, options_.width, options_.height, options_.fps,
                                           seed_, options_.source != PlaySource::Spectra, inputs,
                                           options_.overwriteRecording);
  }
  if (options_.source == PlaySource::Capture) {
    const std::string device = options_.captureDevice.empty() ? DefaultMonitor() : options_.captureDevice;
    capture_ = std::make_unique<SoundCapture>(device);
    latest_.resize(static_cast<std::size_t>(kWindowSize) * kLiveChannels);
    if (recorder_) capture_->KeepForRecording();
  }
  window_ = std::make_unique<LiveWindow>(
      WindowSettings{options_.width, options_.height, options_.fullscreen, options_.display});
  tressil::SetupModule(seed_);
  if (!options_.quiet) err_ << "tressil: seed " << seed_ << "\n" << std::flush;
  if (capture_ && !options_.quiet) err_ << "tressil: capturing " << capture_->Name() << "\n" << std::flush;
  if (song_) PlayLoadedSong();
  deadline_ = Clock::now();
  UpdateTitle();
}

Viewer::~Viewer() = default;

std::pair<int, int> Viewer::FrameSize() const {
  if (!buffer_) return {0, 0};
  return {buffer_->Width(), buffer_->Height()};
}

void Viewer::Run() {
  while (Step()) {
  }
  if (recorder_) {
    recorder_->Finish();
    if (!options_.quiet) err_ << "tressil: recorded " << recorder_->Path() << "\n";
  }
}

bool Viewer::Step() {
  if (done_) return false;
  SDL_Event event;
  const auto drain = [&] {
    while (!done_ && SDL_PollEvent(&event) != 0) Handle(event);
  };
  if (paused_ || minimised_ || held_) {
    // Nothing to draw until something happens: sleep on the event queue.
    if (SDL_WaitEvent(&event) != 0) Handle(event);
    drain();
    return !done_;
  }
  const Clock::time_point now = Clock::now();
  if (now < deadline_) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count();
    if (SDL_WaitEventTimeout(&event, static_cast<int>(wait)) != 0) {
      Handle(event);
      drain();
    }
    return !done_;
  }
  RenderOne();
  // Frames are paced here whether or not the driver waits for vsync; a viewer
  // that fell behind starts afresh rather than drawing a burst to catch up.
  deadline_ += period_;
  if (deadline_ < now) deadline_ = now + period_;
  return !done_;
}

ClockReading Viewer::ReadSongClock() const {
  ClockSettings settings;
  if (output_) settings = output_->Settings();
  settings.rate = kLiveRate;
  settings.songFrames = song_->Frames();
  settings.offsetMs = avOffsetMs_;
  if (output_) return ReadClock(output_->Count(), settings);
  DeviceCount count;
  const double elapsed = std::chrono::duration<double>(Clock::now() - silentStart_).count();
  count.handed = silentFrom_ + (paused_ ? 0 : static_cast<std::int64_t>(elapsed * kLiveRate));
  return ReadClock(count, settings);
}

void Viewer::FillRecord() {
  switch (options_.source) {
    case PlaySource::Spectra:
      spectra_->Next(songFrame_, record_);
      return;
    case PlaySource::Files: {
      analysis_.Analyse(song_->stereo.data(), song_->Frames(), ReadSongClock().windowStart, record_);
      return;
    }
    case PlaySource::Capture:
      capture_->Latest(kWindowSize, latest_.data());
      analysis_.Analyse(latest_.data(), kWindowSize, 0, record_);
      return;
    case PlaySource::ListDevices:
      return;
  }
}

void Viewer::RenderOne() {
  if (options_.source == PlaySource::Files && ReadSongClock().ended) {
    EndSong();
    return;
  }
  const auto [width, height] = window_->OutputSize();
  if (width < 1 || height < 1) return;
  if (!buffer_ || buffer_->Width() != width || buffer_->Height() != height) {
    buffer_ = std::make_unique<FrameBuffer>(width, height);
  }
  FillRecord();
  buffer_->Prepare(between_);
  tressil::RenderFrame(buffer_->Pixels(), width, height, buffer_->Pitch(), record_.data());
  window_->Show(*buffer_);
  ++rendered_;
  ++songFrame_;
  if (recorder_) RecordFrame();
  UpdateTitle();
  if (options_.source == PlaySource::Spectra && songFrame_ >= options_.frames) {
    err_ << "tressil: frame " << songFrame_ << " shown\n" << std::flush;
    if (options_.hold) {
      held_ = true;
    } else {
      done_ = true;
    }
  }
}

void Viewer::RecordFrame() {
  recorder_->AddFrame(*buffer_);
  if (!recorder_->Sound()) return;
  if (capture_) {
    recordSound_.clear();
    capture_->TakeNew(recordSound_);
    recorder_->AddSound(recordSound_.data(), static_cast<std::int64_t>(recordSound_.size() / kLiveChannels));
    return;
  }
  // One frame's worth of the song, from where the ear is, so that picture and
  // sound stay together in the file as they were on screen.
  const std::int64_t heard = std::max<std::int64_t>(ReadSongClock().heard, 0);
  if (std::abs(heard - recordCursor_) > static_cast<std::int64_t>(kRecordResyncSeconds * kLiveRate))
    recordCursor_ = heard;
  const std::int64_t end = rendered_ * kLiveRate / options_.fps - (rendered_ - 1) * kLiveRate / options_.fps;
  recordSound_.assign(static_cast<std::size_t>(end) * kLiveChannels, 0.0f);
  for (std::int64_t i = 0; i < end; ++i) {
    const std::int64_t frame = recordCursor_ + i;
    if (frame < 0 || frame >= song_->Frames()) continue;
    recordSound_[i * 2] = song_->stereo[frame * 2];
    recordSound_[i * 2 + 1] = song_->stereo[frame * 2 + 1];
  }
  recordCursor_ += end;
  recorder_->AddSound(recordSound_.data(), end);
}

void Viewer::UpdateTitle() {
  std::string title = "Tressil - ";
  switch (options_.source) {
    case PlaySource::Spectra:
      title += BaseName(options_.spectraPath) + " - frame " + std::to_string(songFrame_) + "/" +
               std::to_string(options_.frames);
      break;
    case PlaySource::Files: {
      const double heard = static_cast<double>(std::max<std::int64_t>(ReadSongClock().heard, 0)) / kLiveRate;
      title += song_->name + " - " + Minutes(heard) + " / " +
               Minutes(static_cast<double>(song_->Frames()) / kLiveRate);
      break;
    }
    case PlaySource::Capture:
      title += capture_->Name();
      break;
    case PlaySource::ListDevices:
      break;
  }
  title += " - seed " + std::to_string(seed_);
  if (paused_) title += " (paused)";
  window_->SetTitle(title);
}

void Viewer::LoadSongAt(std::size_t index) {
  std::string damage;
  const std::string path = options_.audioPaths.empty() ? std::string() : options_.audioPaths[index];
  auto song = std::make_unique<Song>(LoadSong(path, damage));
  // Said even when quiet: the file holds less sound than it claims.
  if (!damage.empty()) err_ << "tressil: " << damage << "\n" << std::flush;
  if (output_) output_->Play(*song);  // before the old song goes: the device may still read it
  song_ = std::move(song);
  songIndex_ = index;
}

void Viewer::PlayLoadedSong() {
  if (output_) {
    output_->Play(*song_);
    output_->SetPaused(paused_);
  }
  silentFrom_ = 0;
  silentStart_ = Clock::now();
  recordCursor_ = 0;
  if (!options_.quiet) err_ << "tressil: playing " << song_->name << "\n" << std::flush;
}

void Viewer::StartSong(std::size_t index) {
  LoadSongAt(index);
  PlayLoadedSong();
}

void Viewer::EndSong() {
  const std::size_t songs = std::max<std::size_t>(options_.audioPaths.size(), 1);
  if (songIndex_ + 1 >= songs) {
    done_ = true;
    return;
  }
  StartSong(songIndex_ + 1);
}

void Viewer::SeekBy(double seconds) {
  if (options_.source != PlaySource::Files) return;
  const std::int64_t heard = std::max<std::int64_t>(ReadSongClock().heard, 0);
  const std::int64_t target =
      std::clamp<std::int64_t>(heard + static_cast<std::int64_t>(seconds * kLiveRate), 0, song_->Frames());
  if (output_) {
    output_->Seek(target);
  } else {
    silentFrom_ = target;
    silentStart_ = Clock::now();
  }
}

void Viewer::SetPaused(bool paused) {
  if (paused == paused_) return;
  if (options_.source == PlaySource::Files && !output_) {
    // The silent clock stops where it is and goes on from there.
    silentFrom_ = std::max<std::int64_t>(ReadSongClock().heard, 0);
    silentStart_ = Clock::now();
  }
  paused_ = paused;
  if (output_) output_->SetPaused(paused);
  if (!paused) deadline_ = Clock::now();
  UpdateTitle();
}

void Viewer::HandleKey(const SDL_KeyboardEvent& key) {
  const SDL_Keycode code = key.keysym.sym;
  if (code == SDLK_q || code == SDLK_ESCAPE) {
    done_ = true;
  } else if (code == SDLK_SPACE) {
    if (key.repeat == 0) SetPaused(!paused_);
  } else if (code == SDLK_LEFT || code == SDLK_RIGHT) {
    SeekBy(code == SDLK_LEFT ? -kSeekSeconds : kSeekSeconds);
  } else if (code == SDLK_n || code == SDLK_p) {
    if (options_.source != PlaySource::Files || key.repeat != 0) return;
    if (code == SDLK_n) {
      EndSong();
    } else {
      StartSong(songIndex_ > 0 ? songIndex_ - 1 : 0);
    }
  } else if (code == SDLK_f || code == SDLK_F11) {
    if (key.repeat == 0) window_->ToggleFullscreen();
  } else if (code == SDLK_b) {
    between_ = NextBetween(between_);
    if (!options_.quiet) err_ << "tressil: between frames: " << BetweenName(between_) << "\n" << std::flush;
  } else if (code == SDLK_r) {
    seed_ = std::random_device{}();
    tressil::SetupModule(seed_);
    if (!options_.quiet) err_ << "tressil: seed " << seed_ << "\n" << std::flush;
    UpdateTitle();
  } else if (code == SDLK_s) {
    if (key.repeat == 0) err_ << "tressil: saved " << SaveShownFrame() << "\n" << std::flush;
  } else if (code == SDLK_LEFTBRACKET || code == SDLK_RIGHTBRACKET) {
    avOffsetMs_ += code == SDLK_LEFTBRACKET ? -kOffsetStepMs : kOffsetStepMs;
    if (!options_.quiet) err_ << "tressil: A/V offset " << avOffsetMs_ << " ms\n" << std::flush;
  }
}

std::string Viewer::SaveShownFrame() {
  int width = 0;
  int height = 0;
  const std::vector<std::uint32_t> pixels = window_->ReadShown(width, height);
  if (pixels.empty()) throw UserError("no frame has been shown yet");
  const std::string name = FreeShotName(seed_, ++savedFrames_);
  WriteShownFramePng(name, pixels, width, height);
  return name;
}

void Viewer::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      done_ = true;
      return;
    case SDL_KEYDOWN:
      HandleKey(event.key);
      return;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2) window_->ToggleFullscreen();
      return;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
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
    case SDL_AUDIODEVICEREMOVED:
      if (output_ && event.adevice.iscapture == 0 && event.adevice.which == output_->Device()) {
        err_ << "tressil: the sound device went away; " << song_->name << " ended there\n" << std::flush;
        output_.reset();
        status_ = kExitFailed;
        done_ = true;
      } else if (capture_ && event.adevice.iscapture != 0 && event.adevice.which == capture_->Device()) {
        err_ << "tressil: the capture device '" << capture_->Name() << "' went away\n" << std::flush;
        status_ = kExitFailed;
        done_ = true;
      }
      return;
  }
}

}  // namespace tressil::host
