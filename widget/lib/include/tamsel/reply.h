#pragma once
#include <functional>
#include <string>

namespace tamsel {

// The one answer to a command call.
struct Reply {
    bool ok = false;    // true: body is the JSON text of the reply value
    std::string body;   // false: body is the error text (shown by the page unchanged)
    bool operator==(const Reply&) const = default;
};
using Responder = std::function<void(Reply)>;

}  // namespace tamsel
