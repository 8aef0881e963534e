#pragma once
// The name of a chain as the window shows it, shared by the edit and job sources.

#include <string>

namespace sk_app {

// Chain 0 is "A", any other is "B".
inline std::string chainLetter(int chain) { return chain == 0 ? "A" : "B"; }

}  // namespace sk_app
