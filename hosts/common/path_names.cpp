/*
 * Splits paths as plain text, at the last '/' and then at the last dot of what follows.
 * FileExtension and StemOf share ExtensionDot, so they agree on where a name ends.
 */
#include "hosts/common/path_names.h"

#include <cctype>

namespace tressil::host {
namespace {

// Where the extension's dot is in a base name; npos for none.
std::size_t ExtensionDot(std::string_view name) {
  // Only the last dot counts: "a.tar.gz" has the extension "gz" and the stem "a.tar". A dot in
  // front starts a hidden name, not an extension.
  const std::size_t dot = name.find_last_of('.');
  return dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::string BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  // Cutting at the slash would leave an empty name for the root.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string FileExtension(std::string_view path) {
  const std::string name = BaseName(path);
  const std::size_t dot = ExtensionDot(name);
  if (dot == std::string::npos) return "";
  std::string ext = name.substr(dot + 1);
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string StemOf(std::string_view path) {
  std::string name = BaseName(path);
  const std::size_t dot = ExtensionDot(name);
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

}  // namespace tressil::host
