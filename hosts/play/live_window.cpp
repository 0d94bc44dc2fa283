#include "hosts/play/live_window.h"

#include <cstring>
#include <string>

#include "hosts/common/errors.h"

namespace tressil::host {
namespace {

// True for an OpenGL renderer whose driver is one of Mesa's software rasterisers.
bool DrawsOnTheProcessor(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return false;
  if (std::strcmp(info.name, "opengl") != 0 && std::strcmp(info.name, "opengles2") != 0) return false;
  constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (getString == nullptr) return false;
  const auto* name = reinterpret_cast<const char*>(getString(kGlRenderer));
  if (name == nullptr) return false;
  const std::string driver = name;
  return driver.find("llvmpipe") != std::string::npos || driver.find("softpipe") != std::string::npos ||
         driver.find("Software Rasterizer") != std::string::npos;
}

}  // namespace

LiveWindow::LiveWindow(const WindowSettings& settings) {
  const int displays = SDL_GetNumVideoDisplays();
  if (settings.display < 0 || settings.display >= displays) {
    throw UserError("there is no display " + std::to_string(settings.display) + "; displays are 0 to " +
                    std::to_string(displays - 1));
  }
  // The texture is drawn at its own size: no filtering may touch a pixel.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("Tressil", SDL_WINDOWPOS_CENTERED_DISPLAY(settings.display),
                             SDL_WINDOWPOS_CENTERED_DISPLAY(settings.display), settings.width,
                             settings.height, flags);
  if (window_ == nullptr) throw UserError(std::string("cannot open a window: ") + SDL_GetError());
  windowedWidth_ = settings.width;
  windowedHeight_ = settings.height;
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ != nullptr && DrawsOnTheProcessor(renderer_)) {
    // A GL driver that rasterises on the processor (as on a virtual display)
    // spends a core's worth of threads on each 1080p copy; SDL's own software
    // path writes the frame to the X server directly for a fraction of that.
    SDL_DestroyRenderer(renderer_);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) {
    const std::string why = SDL_GetError();
    SDL_DestroyWindow(window_);
    throw UserError("cannot draw in a window: " + why);
  }
}

LiveWindow::~LiveWindow() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
}

std::pair<int, int> LiveWindow::OutputSize() const {
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  return {width, height};
}

void LiveWindow::Show(const FrameBuffer& frame) {
  if (texture_ == nullptr || textureWidth_ != frame.Width() || textureHeight_ != frame.Height()) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    // BGRA32 names the bytes in memory: B, G, R, A, the module's PackedColor.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_BGRA32, SDL_TEXTUREACCESS_STREAMING,
                                 frame.Width(), frame.Height());
    if (texture_ == nullptr)
      throw UserError(std::string("cannot make the frame's texture: ") + SDL_GetError());
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    textureWidth_ = frame.Width();
    textureHeight_ = frame.Height();
  }
  SDL_UpdateTexture(texture_, nullptr, frame.Pixels(),
                    frame.Pitch() * static_cast<int>(sizeof(std::uint32_t)));
  Draw();
  SDL_RenderPresent(renderer_);
}

void LiveWindow::Draw() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_ == nullptr) return;
  // At the top left and at its own size; a window that grew shows black
  // beyond it until the next frame is drawn at the new size.
  const SDL_Rect place{0, 0, textureWidth_, textureHeight_};
  SDL_RenderCopy(renderer_, texture_, nullptr, &place);
}

void LiveWindow::Reshow() {
  Draw();
  SDL_RenderPresent(renderer_);
}

std::vector<std::uint32_t> LiveWindow::ReadShown(int& width, int& height) {
  width = textureWidth_;
  height = textureHeight_;
  if (texture_ == nullptr) return {};
  // What was presented is gone from the back buffer: draw it again, read it,
  // and present the same picture.
  Draw();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  const SDL_Rect area{0, 0, width, height};
  if (SDL_RenderReadPixels(renderer_, &area, SDL_PIXELFORMAT_BGRA32, pixels.data(),
                           width * static_cast<int>(sizeof(std::uint32_t))) != 0) {
    throw UserError(std::string("cannot read the frame back: ") + SDL_GetError());
  }
  SDL_RenderPresent(renderer_);
  return pixels;
}

void LiveWindow::ToggleFullscreen() {
  if (!Fullscreen()) {
    SDL_GetWindowSize(window_, &windowedWidth_, &windowedHeight_);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  SDL_SetWindowFullscreen(window_, 0);
  if (windowedWidth_ > 0) SDL_SetWindowSize(window_, windowedWidth_, windowedHeight_);
}

bool LiveWindow::Fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

void LiveWindow::SetTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  SDL_SetWindowTitle(window_, title.c_str());
}

}  // namespace tressil::host
