#pragma once
// KV Strakel's own translation rows (201 rows of five texts), added to the engine's table
// when the app object is built. Read-only data; the vector lives until the program exits.
#include "kelvane/translate.h"

#include <cstddef>
#include <vector>

namespace sk_ui {

// The rows as one vector, built on first use; its rows never move.
const std::vector<kelvane::Translation>& AppStrings();
// The constant table behind it.
const kelvane::Translation* AppStringRows();
std::size_t AppStringCount();

}  // namespace sk_ui
