/*
 * Finds a path's Content-Type by comparing its last extension, case and all, with a fixed table.
 */
#include "hosts/web/content_types.h"

namespace tressil::host {
namespace {

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

constexpr ContentType kTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".json", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".webm", "video/webm"},
    {".spectra", "application/octet-stream"},
};

}  // namespace

// The result views a string literal, so it stays valid after `path` is gone.
std::string_view ContentTypeOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // The dot must come after the last slash: "/v1.2/readme" has no extension and falls through to
  // application/octet-stream.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view extension = path.substr(dot);
    for (const ContentType& t : kTypes) {
      if (t.extension == extension) return t.type;
    }
  }
  return "application/octet-stream";
}

}  // namespace tressil::host
