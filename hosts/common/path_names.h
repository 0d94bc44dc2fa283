#pragma once
// The parts of a path's name the hosts read: no look at the file system.

#include <string>
#include <string_view>

namespace tressil::host {

// The last part of a path: "song.flac" of "music/song.flac" (all of a name
// without a folder; empty for a path that ends in '/').
std::string BaseName(std::string_view path);

// The folder a path names a file in: "music" of "music/song.flac", "." for a
// bare name, "/" for a file at the root.
std::string FolderOf(std::string_view path);

// The extension of the last part, lower case, without the dot: "flac"; empty
// for none, and for a name that only starts with a dot (".hidden").
std::string FileExtension(std::string_view path);

// The last part without its extension: "song" of "music/song.flac".
std::string StemOf(std::string_view path);

}  // namespace tressil::host
