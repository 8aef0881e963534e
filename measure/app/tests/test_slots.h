#pragma once
// Chain slots the app tests put into a chain by hand.

#include "sk_app/strakel.h"

#include <cstdint>
#include <memory>

namespace sk_app_test {

// A hardware insert "Tape" as a restored session brings it: its round trip measured at `rate`.
inline std::unique_ptr<sk_app::Slot> tapeInsertMeasuredAt(std::uint32_t rate) {
    auto slot = std::make_unique<sk_app::Slot>();
    slot->hardware = true;
    slot->name = "Tape";
    slot->roundTripMeasured = true;
    slot->roundTripRate = rate;
    return slot;
}

}  // namespace sk_app_test
