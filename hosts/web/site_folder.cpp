/*
 * Settles which folder the web server serves by testing candidates for an index.html and returning
 * the first match with its links resolved. A folder named by the caller is the only candidate, so
 * a wrong name throws instead of falling back to another site.
 */
#include "hosts/web/site_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "hosts/common/errors.h"

namespace tressil::host {
namespace {

bool HasIndex(const std::string& folder) {
  struct stat info {};
  return stat((folder + "/index.html").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// PREFIX/share/tressil/web for the command at PREFIX/bin/tressil.
std::string InstalledSite() {
  // Following the link finds the real binary even when the command was started through a symlink.
  // For /usr/local/bin/tressil, bin is 14 and prefix is 10, which gives
  // /usr/local/share/tressil/web.
  const std::string command = RealPath("/proc/self/exe");
  const std::size_t bin = command.rfind('/');
  if (bin == std::string::npos) return {};
  const std::size_t prefix = command.rfind('/', bin - 1);
  if (prefix == std::string::npos) return {};
  return command.substr(0, prefix) + "/share/tressil/web";
}

}  // namespace

std::string FindSiteFolder(const std::string& named) {
  if (!named.empty()) {
    if (!HasIndex(named)) throw UserError("'" + named + "' has no index.html: not a site folder");
    return RealPath(named);
  }
  const std::vector<std::string> places = {InstalledSite(), TRESSIL_BUILD_SITE};
  for (const std::string& place : places) {
    // An empty place means the command's own path could not be worked out.
    if (!place.empty() && HasIndex(place)) return RealPath(place);
  }
  throw UserError("no site to serve: none installed at " + places[0] + " and none built at " + places[1] +
                  " (build it with the web preset, or name a folder with --site DIR)");
}

}  // namespace tressil::host
