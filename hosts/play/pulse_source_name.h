#pragma once
// The sound server's own names of its sources ("NAME.monitor"), which SDL's
// device list does not show: SDL names a source by its description.

#include <optional>
#include <string>

namespace tressil::host {

// The description of the PulseAudio source named `name`; nullopt if there is
// no server or no such source.
std::optional<std::string> PulseSourceDescription(const std::string& name);

}  // namespace tressil::host
