#pragma once
// The live viewer's keys, in one table: the viewer looks a key up here, and
// `tressil play --help` and the manual list the same rows.

#include <SDL.h>

#include <array>
#include <string>

namespace tressil::host {

enum class ViewerAction {
  Quit,
  Pause,
  SeekBack,
  SeekForward,
  NextSong,
  PreviousSong,
  Fullscreen,
  NextBetween,
  NewSeed,
  SaveFrame,
  OffsetDown,
  OffsetUp,
};

struct ViewerKey {
  ViewerAction action;
  std::array<SDL_Keycode, 2> keys;  // SDLK_UNKNOWN where there is one
  bool repeats;                     // held down, it acts again
  const char* label;                // as help shows the keys
  const char* help;
};

inline constexpr std::array<ViewerKey, 12> kViewerKeys{{
    {ViewerAction::Quit, {SDLK_q, SDLK_ESCAPE}, false, "q, Esc", "quit (a recording is finished and kept)"},
    {ViewerAction::Pause, {SDLK_SPACE, SDLK_UNKNOWN}, false, "space", "pause or go on"},
    {ViewerAction::SeekBack, {SDLK_LEFT, SDLK_UNKNOWN}, true, "left", "5 seconds back"},
    {ViewerAction::SeekForward, {SDLK_RIGHT, SDLK_UNKNOWN}, true, "right", "5 seconds on"},
    {ViewerAction::NextSong, {SDLK_n, SDLK_UNKNOWN}, false, "n", "next song"},
    {ViewerAction::PreviousSong,
     {SDLK_p, SDLK_UNKNOWN},
     false,
     "p",
     "previous song (the first: from its start)"},
    {ViewerAction::Fullscreen, {SDLK_f, SDLK_F11}, false, "f, F11", "fullscreen or back (or a double click)"},
    {ViewerAction::NextBetween, {SDLK_b, SDLK_UNKNOWN}, false, "b", "next --between mode"},
    {ViewerAction::NewSeed, {SDLK_r, SDLK_UNKNOWN}, false, "r", "a new seed: a new scene"},
    {ViewerAction::SaveFrame,
     {SDLK_s, SDLK_UNKNOWN},
     false,
     "s",
     "save the frame shown as tressil-SEED-N.png here"},
    {ViewerAction::OffsetDown, {SDLK_LEFTBRACKET, SDLK_UNKNOWN}, true, "[", "--av-offset 10 ms less"},
    {ViewerAction::OffsetUp, {SDLK_RIGHTBRACKET, SDLK_UNKNOWN}, true, "]", "--av-offset 10 ms more"},
}};

// The row of `key`, or null.
inline const ViewerKey* FindViewerKey(SDL_Keycode key) {
  for (const ViewerKey& row : kViewerKeys) {
    if (row.keys[0] == key || (row.keys[1] != SDLK_UNKNOWN && row.keys[1] == key)) return &row;
  }
  return nullptr;
}

// The table as help text, one key a line.
std::string ViewerKeysHelp();

}  // namespace tressil::host
