#pragma once
// Which folder `tressil web` serves: the one named, else the site installed
// beside the command (PREFIX/share/tressil/web for PREFIX/bin/tressil), else
// the web preset's site of the source tree the command was built from.

#include <string>

namespace tressil::host {

// The folder's real path. Throws UserError when the folder named, or every
// place looked in, holds no index.html.
std::string FindSiteFolder(const std::string& named);

}  // namespace tressil::host
