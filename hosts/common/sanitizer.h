#pragma once
// TRESSIL_ADDRESS_SANITIZER is 1 in a build under AddressSanitizer (and so its
// leak checker), with gcc or clang: hosts then name what the libraries they
// use keep on purpose, and avoid what the checker cannot follow.

#if defined(__SANITIZE_ADDRESS__)
#define TRESSIL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRESSIL_ADDRESS_SANITIZER 1
#endif
#endif
