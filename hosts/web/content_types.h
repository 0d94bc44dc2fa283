#pragma once
// The Content-Type a browser needs for each kind of file the site holds: a
// module script must be JavaScript and WebAssembly's streaming compile wants
// application/wasm.

#include <string_view>

namespace tressil::host {

// By the path's extension; application/octet-stream for any other.
std::string_view ContentTypeOf(std::string_view path);

}  // namespace tressil::host
