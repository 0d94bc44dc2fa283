#include "hosts/common/failure.h"

#include <new>

#include "hosts/common/errors.h"
#include "hosts/common/interrupt.h"
#include "hosts/common/message.h"

namespace tressil::host {
namespace {

// "; no output was kept", or nothing when the work writes nothing.
std::string Lost(const Leftover& leftover) {
  return leftover.output.empty() ? "" : "; no " + leftover.output + " was kept";
}

}  // namespace

Failure FailureOf(const std::exception_ptr& error, const Leftover& leftover) {
  try {
    std::rethrow_exception(error);
  } catch (const OutputKept& e) {
    return {0, e.what(), true};
  } catch (const OutputClosed&) {
    // The reader has what it wanted, as with any filter: nothing to report.
    return {0, "", false};
  } catch (const UserError& e) {
    return {kExitUserError, e.what(), false};
  } catch (const Interrupted&) {
    std::string message = "interrupted";
    if (!leftover.sofar.empty()) {
      message += "; " + leftover.sofar;
    } else {
      message += Lost(leftover);
    }
    return {SignalExitStatus(InterruptSignal()), message, false};
  } catch (const EncodeError& e) {
    return {kExitFailed, std::string("encoding failed: ") + e.what() + Lost(leftover), false};
  } catch (const std::bad_alloc&) {
    return {kExitFailed, "out of memory", false};
  } catch (const std::exception& e) {
    // What else stops the work: the system's resources (ResourceError), a
    // thread that cannot be started.
    return {kExitFailed, e.what() + Lost(leftover), false};
  } catch (...) {
    return {kExitFailed, "stopped by an unknown fault" + Lost(leftover), false};
  }
}

int ReportFailure(std::ostream& err, const std::exception_ptr& error, const Leftover& leftover, bool quiet) {
  const Failure failure = FailureOf(error, leftover);
  if (!failure.message.empty() && !(failure.notice && quiet)) Say(err, failure.message);
  return failure.status;
}

}  // namespace tressil::host
