#pragma once
// The D-Bus session bus that the tray indicator lives on. The indicator library crashes when
// there is none, so the shell asks here first and goes without the tray when the answer is no.
#include <chrono>
#include <string>

namespace tamsel::shell {

// Whether a session bus answers within `limit`. On success the connection is kept for the
// rest of the run, so that the indicator shares it. On failure, `reason` says why; a bus
// that does not answer in time counts as none.
bool sessionBusAvailable(std::chrono::seconds limit, std::string& reason);

}  // namespace tamsel::shell
