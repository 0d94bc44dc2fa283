#include "hosts/play/live_window.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "hosts/common/errors.h"

namespace tressil::host {
namespace {

// The window's id on the X display, and whether the X server has said it is gone.
std::atomic<unsigned long> gXWindow{0};
std::atomic<bool> gXWindowGone{false};

// Xlib's own handler ends the process on any error, which a window destroyed
// from outside brings in a burst (SDL goes on using it until it hears).
int NoteXError(Display*, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->resourceid == gXWindow.load()) gXWindowGone = true;
  return 0;
}

// Space a window manager's frame takes around a window that is made to fit.
constexpr int kFrameMargin = 64;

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
  // A window larger than the screen would open partly off it, its title bar
  // out of reach: it is made smaller, in the same proportions, to fit.
  int width = settings.width;
  int height = settings.height;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(settings.display, &usable) == 0 && usable.w > 0 && usable.h > 0 &&
      (width > usable.w || height > usable.h)) {
    const int roomWidth = std::max(usable.w - kFrameMargin, usable.w / 2);
    const int roomHeight = std::max(usable.h - kFrameMargin, usable.h / 2);
    const double scale =
        std::min(static_cast<double>(roomWidth) / width, static_cast<double>(roomHeight) / height);
    width = std::max(1, static_cast<int>(width * scale));
    height = std::max(1, static_cast<int>(height * scale));
  }
  window_ = SDL_CreateWindow("Tressil", SDL_WINDOWPOS_CENTERED_DISPLAY(settings.display),
                             SDL_WINDOWPOS_CENTERED_DISPLAY(settings.display), width, height, flags);
  if (window_ == nullptr) throw UserError(std::string("cannot open a window: ") + SDL_GetError());
  windowedWidth_ = width;
  windowedHeight_ = height;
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
  // Made a renderer, SDL may have made the window again: its id now.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    xWindow_ = info.info.x11.window;
    xDisplay_ = info.info.x11.display;
    gXWindow = xWindow_;
    gXWindowGone = false;
    XSetErrorHandler(&NoteXError);
    // Every X event also comes as a window-system event, to hear of the window's destruction.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
}

LiveWindow::~LiveWindow() {
  gXWindow = 0;
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  // SDL would wait for the X server to say that a window destroyed from
  // outside has been hidden, which it never says of a window that is gone.
  if (!Lost()) SDL_DestroyWindow(window_);
  // The errors a window destroyed from outside brings come back now, while
  // the handler that lets them pass is still in place (SDL puts Xlib's own
  // back as it shuts down).
  if (xDisplay_ != nullptr) XSync(static_cast<Display*>(xDisplay_), False);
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

SDL_Rect LiveWindow::Place() const {
  const auto [width, height] = OutputSize();
  return SDL_Rect{(width - textureWidth_) / 2, (height - textureHeight_) / 2, textureWidth_, textureHeight_};
}

void LiveWindow::Draw() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_ == nullptr) return;
  // Centred at its own size, never stretched: a window that changed size shows
  // the last frame so (black around it) until the next is drawn at the new size.
  const SDL_Rect place = Place();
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
  const SDL_Rect area = Place();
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

bool WindowDestroyedFromOutside() { return gXWindowGone; }

bool LiveWindow::Lost() const { return xWindow_ != 0 && gXWindowGone; }

void LiveWindow::Notice(const SDL_Event& event) {
  if (xWindow_ == 0 || event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr) return;
  if (event.syswm.msg->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  if (x.type == DestroyNotify && x.xdestroywindow.window == xWindow_) gXWindowGone = true;
}

void LiveWindow::SetTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  SDL_SetWindowTitle(window_, title.c_str());
}

}  // namespace tressil::host
