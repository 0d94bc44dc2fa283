/*
 * Turns an errno value into the exception that fits it: the three resource codes become
 * ResourceError, every other code UserError.
 */
#include "hosts/common/errors.h"

#include <cerrno>
#include <cstring>

namespace tressil::host {

bool IsResourceFault(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

void ThrowSystemError(const std::string& what, int error) {
  const std::string text = what + ": " + std::strerror(error);
  if (IsResourceFault(error)) throw ResourceError(text);
  throw UserError(text);
}

}  // namespace tressil::host
