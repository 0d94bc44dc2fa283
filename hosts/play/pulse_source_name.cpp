/*
 * Asks the PulseAudio server for a source's description, running a private main loop on the
 * calling thread until the answer comes or the connection fails.
 */
#include "hosts/play/pulse_source_name.h"

#include <pulse/pulseaudio.h>

namespace tressil::host {

std::optional<std::string> PulseSourceDescription(const std::string& name) {
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) return std::nullopt;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Tressil");
  struct Query {
    bool done = false;
    std::optional<std::string> description;
  } query;
  // Without autospawn, asking does not start a server where none runs.
  if (context != nullptr && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    pa_operation* operation = nullptr;
    while (!query.done) {
      if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
      const pa_context_state_t state = pa_context_get_state(context);
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      // The context passes through several states before it is ready; once `operation` is set, the
      // loop only waits, so the request is sent once.
      if (state != PA_CONTEXT_READY || operation != nullptr) continue;
      operation = pa_context_get_source_info_by_name(
          context, name.c_str(),
          [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto& q = *static_cast<Query*>(data);
            // The list ends with a call whose `eol` is not 0, negative on an error such as an
            // unknown name; `description` then stays empty.
            if (eol != 0) {
              q.done = true;
            } else if (info != nullptr && info->description != nullptr) {
              q.description = info->description;
            }
          },
          &query);
      if (operation == nullptr) break;
    }
    if (operation != nullptr) pa_operation_unref(operation);
    pa_context_disconnect(context);
  }
  if (context != nullptr) pa_context_unref(context);
  pa_mainloop_free(loop);
  return query.description;
}

}  // namespace tressil::host
