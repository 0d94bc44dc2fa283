#pragma once
// The viewer's window: the module's frames shown through a streaming texture
// in the module's own pixel layout (bytes B, G, R, A), so a shown frame is the
// buffer's pixels unchanged, centred at its own size. Presents with vsync
// where the driver honours it. Opens no larger than the screen it opens on.
// On an X display, errors about a window destroyed from outside end the
// session cleanly instead of the process.

#include <SDL.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hosts/common/frame_buffer.h"

namespace tressil::host {

struct WindowSettings {
  int width = 1280;
  int height = 720;
  bool fullscreen = false;
  int display = 0;
};

// Whether a window of this process was destroyed from outside: SDL's shutdown
// would then end the process on the X errors it brings.
bool WindowDestroyedFromOutside();

class LiveWindow {
 public:
  // The video subsystem must be initialised. Throws UserError if the window,
  // its renderer or the display cannot be had.
  explicit LiveWindow(const WindowSettings& settings);
  ~LiveWindow();
  LiveWindow(const LiveWindow&) = delete;
  LiveWindow& operator=(const LiveWindow&) = delete;

  // The size in pixels frames are drawn at: the window's drawable area.
  std::pair<int, int> OutputSize() const;
  // Shows the frame's visible pixels.
  void Show(const FrameBuffer& frame);
  // Shows the last frame again (after the window was uncovered).
  void Reshow();
  // The pixels of the frame being shown, read back from the renderer, rows of
  // its width without padding; empty before the first frame.
  std::vector<std::uint32_t> ReadShown(int& width, int& height);

  void ToggleFullscreen();
  bool Fullscreen() const;
  void SetTitle(const std::string& title);
  std::uint32_t Id() const { return SDL_GetWindowID(window_); }
  // The window was destroyed from outside (not closed through the window
  // manager, which asks): the session ends as if closed.
  bool Lost() const;
  // Looks at each event for the window's destruction.
  void Notice(const SDL_Event& event);

 private:
  void Draw();
  // Where the frame goes: centred at its own size.
  SDL_Rect Place() const;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  int windowedWidth_ = 0;  // to go back to: without a window manager nothing restores it
  int windowedHeight_ = 0;
  std::string title_;
  unsigned long xWindow_ = 0;  // on an X display, the window's id there
  void* xDisplay_ = nullptr;   // and the display
};

}  // namespace tressil::host
