/*
 * Turns the Stored record into settings.json text and back, and moves it between State, the disk
 * and the window. Reading goes from read_settings() to parse(), which runs Checker over the raw
 * text before it builds a tree and picks the two fields from it. Writing goes from
 * write_settings() through serialize() to an atomic file replacement. write_settings(),
 * restore_window() and remember_window() take State's mutex themselves, so a caller must not
 * already hold it.
 */
#include "tamsel/settings.h"

#include <filesystem>
#include <limits>
#include <set>
#include <vector>

#include "kv/sys.h"
#include "tamsel/json_text.h"

namespace tamsel::settings {
namespace {

using Json = nlohmann::json;
// The record itself is level 1, so `ui` has 127 levels of its own: the 128th open container passes
// and the 129th is refused.
constexpr std::size_t kMaxDepth = 128;

// First pass over the text: nesting depth, and repeated keys in the record and in the
// geometry, which the tree form would silently merge.
class Checker : public nlohmann::json_sax<Json> {
public:
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        Frame& f = frames_.back();
        // In the record every key must be unique, unknown ones included. In the geometry this
        // holds only for the four known keys, so a repeated unknown key passes there.
        if (f.kind == Kind::Record && !f.keys.insert(k).second) return false;
        if (f.kind == Kind::Geometry && (k == "x" || k == "y" || k == "width" || k == "height") &&
            !f.keys.insert(k).second)
            return false;
        f.lastKey = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Kind { Record, Geometry, Other };
    struct Frame {
        bool object;
        Kind kind;
        std::set<std::string> keys;
        std::string lastKey;
        std::size_t count = 0;
    };
    bool value() {
        // Counts the values met so far in the enclosing container; open() uses the count as an
        // index when the record is an array.
        if (!frames_.empty()) ++frames_.back().count;
        return true;
    }
    bool open(bool object) {
        if (frames_.size() + 1 > kMaxDepth) return false;
        Kind kind = Kind::Other;
        if (frames_.empty()) {
            kind = Kind::Record;
        } else if (frames_.size() == 1) {
            const Frame& p = frames_[0];
            // In array form the window is the second element, so exactly one value was counted
            // before it: in [null,[1,2,3,4]] the null makes count 1.
            const bool isWindow = p.object ? p.lastKey == "window" : p.count == 1;
            if (isWindow) kind = Kind::Geometry;
        }
        // Counted after the test above, which needs the number of elements before this one, and
        // before push_back, or the new frame would be counted instead of its parent.
        value();
        frames_.push_back(Frame{object, kind, {}, {}, 0});
        return true;
    }
    bool close() {
        frames_.pop_back();
        return true;
    }
    std::vector<Frame> frames_;
};

template <class T>
std::optional<T> integer(const Json& v) {
    // Unsigned comes first because is_number_integer() holds for unsigned values too:
    // 18446744073709551615 read as int64 would become -1 and pass for an int32.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<T>::max())) return std::nullopt;
        return T(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        // For an unsigned T the minimum is 0, so a negative width or height is refused here.
        if (i < std::int64_t(std::numeric_limits<T>::min()) || i > std::int64_t(std::numeric_limits<T>::max()))
            return std::nullopt;
        return T(i);
    }
    return std::nullopt;  // fractions, exponents and every other type
}

// Parses "window": nullopt on error; an empty optional inside for null.
std::optional<std::optional<Geometry>> window(const Json& v) {
    const Json* parts[4];
    if (v.is_null()) return std::optional<Geometry>{};
    if (v.is_object()) {
        static const char* names[4] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; ++i) {
            auto it = v.find(names[i]);
            // All four members are required, while other members are ignored.
            if (it == v.end()) return std::nullopt;
            parts[i] = &*it;
        }
    } else if (v.is_array() && v.size() == 4) {
        // The array form goes by position: [2410,96,600,780] is x 2410, y 96, width 600 and height
        // 780.
        for (std::size_t i = 0; i < 4; ++i) parts[i] = &v[i];
    } else {
        return std::nullopt;
    }
    auto x = integer<std::int32_t>(*parts[0]);
    auto y = integer<std::int32_t>(*parts[1]);
    auto w = integer<std::uint32_t>(*parts[2]);
    auto h = integer<std::uint32_t>(*parts[3]);
    if (!x || !y || !w || !h) return std::nullopt;
    return std::optional<Geometry>(Geometry{*x, *y, *w, *h});
}

}  // namespace

std::optional<std::string> settings_dir() {
    std::string dir = kv::sys::productFolder("Kelvane Tamsel", kv::sys::HomeRule::EnvThenAccount);
    if (dir.empty()) return std::nullopt;
    return dir;
}

std::string serialize(const Stored& stored) {
    std::string out;
    out.reserve(128);
    out += "{\n  \"ui\": ";
    // Level 1 because `ui` sits inside the record: its members are indented four spaces and its
    // closing bracket two.
    json::append_pretty(out, stored.ui, 1);
    out += ",\n  \"window\": ";
    if (stored.window) {
        const Geometry& g = *stored.window;
        out += "{\n    \"x\": " + std::to_string(g.x) + ",\n    \"y\": " + std::to_string(g.y) +
               ",\n    \"width\": " + std::to_string(g.width) + ",\n    \"height\": " + std::to_string(g.height) +
               "\n  }";
    } else {
        out += "null";
    }
    out += "\n}";
    return out;
}

std::optional<Stored> parse(std::string_view text) {
    // A byte-order mark is not JSON whitespace, so a file that starts with one is refused.
    if (!json::valid_utf8(text) || text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    Checker checker;
    // The checker has to see the raw text first: once the tree is built, repeated keys are merged
    // and can no longer be found.
    if (!Json::sax_parse(text, &checker, nlohmann::json::input_format_t::json, true, false)) return std::nullopt;
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded()) return std::nullopt;

    Stored out;
    const Json* ui = nullptr;
    const Json* win = nullptr;
    // Both fields may be absent: {} and [] give the default record, and unknown object keys are
    // ignored. An array is read by position, `ui` first.
    if (root.is_object()) {
        if (auto it = root.find("ui"); it != root.end()) ui = &*it;
        if (auto it = root.find("window"); it != root.end()) win = &*it;
    } else if (root.is_array()) {
        if (root.size() > 2) return std::nullopt;
        if (root.size() > 0) ui = &root[0];
        if (root.size() > 1) win = &root[1];
    } else {
        return std::nullopt;
    }
    if (ui) out.ui = *ui;
    if (win) {
        auto w = window(*win);
        // A bad window refuses the whole record, so a valid `ui` beside it is not kept either.
        if (!w) return std::nullopt;
        out.window = *w;
    }
    return out;
}

Stored read_settings(const DirProvider& dir) {
    // An empty DirProvider counts as no known folder, since calling an empty std::function would
    // throw.
    std::optional<std::string> folder = dir ? dir() : std::nullopt;
    if (!folder) return {};
    std::string text, error;
    if (!kv::sys::readFile(kv::sys::joinPath(*folder, kFileName), text, error)) return {};
    return parse(text).value_or(Stored{});
}

void write_settings(State& state, const DirProvider& dir) {
    // Held through the file write and not just while the text is made, so that two saves cannot
    // land in the wrong order and leave the older state on disk.
    std::lock_guard lock(state.mutex);
    std::optional<std::string> folder = dir ? dir() : std::nullopt;
    if (!folder) return;
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);  // 0777 less the process's mask
    if (ec) return;
    std::string error;
    // Written beside the old file and renamed over it: a crash mid-write keeps the old one.
    kv::sys::writeFileAtomically(kv::sys::joinPath(*folder, kFileName), serialize(state.stored), error);
}

void restore_window(State& state, WindowOps* window) {
    if (!window) return;
    std::optional<Geometry> g;
    {
        std::lock_guard lock(state.mutex);
        // Copied so that the lock is free during the window calls: a resize that led back to
        // remember_window() on this thread would otherwise lock a mutex it already holds. The copy
        // also keeps the stored position unchanged until set_position() has used it.
        g = state.stored.window;
    }
    if (g) {
        window->set_size(g->width, g->height);
        window->set_position(g->x, g->y);
    }
    window->show();
}

void remember_window(State& state, std::optional<std::pair<std::int32_t, std::int32_t>> position,
                     std::optional<std::pair<std::uint32_t, std::uint32_t>> size) {
    // With only one half known, a new position would be paired with an old size, so neither is
    // stored.
    if (!position || !size) return;
    std::lock_guard lock(state.mutex);
    state.stored.window = Geometry{position->first, position->second, size->first, size->second};
}

}  // namespace tamsel::settings
