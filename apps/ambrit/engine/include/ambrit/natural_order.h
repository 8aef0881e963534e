#pragma once
// The order of file names in every list of the app: digit runs compare by value ("Mix 9"
// before "Mix 10"), other bytes by their C-locale lower case as signed bytes, ties by the
// plain bytes. Locale-free; any thread.
#include <string_view>

namespace kelvane {

bool naturalLess(std::string_view a, std::string_view b);

}  // namespace kelvane
