#pragma once
// The widget's remembered state: the page's settings object and the window's last outer
// frame, held in memory behind one mutex and stored as settings.json in the per-user
// product folder. The store never reports errors: what cannot be read counts as absent,
// what cannot be written stays unwritten (and the previous file stays intact).
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::settings {

// The window's outer frame in physical (device) pixels.
struct Geometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Geometry&) const = default;
};

struct Stored {
    nlohmann::json ui;                // the page's settings object, any JSON value; null when none
    std::optional<Geometry> window;   // none until the window was moved or restored from disk
    bool operator==(const Stored&) const = default;
};

// The app's managed state. Take `mutex` for every read or change of `stored`; never hold
// it while calling write_settings.
struct State {
    std::mutex mutex;
    Stored stored;
    State() = default;
    explicit State(Stored s) : stored(std::move(s)) {}
};

// Where settings.json lives, or nullopt when no home folder is known.
using DirProvider = std::function<std::optional<std::string>()>;

// "<config base>/Kelvane Audio/Kelvane Tamsel" by the HOME rules; nullopt without a home.
std::optional<std::string> settings_dir();

inline constexpr const char* kFileName = "settings.json";

// Exact file form: two-space indentation, "ui" then "window", no trailing newline.
std::string serialize(const Stored& stored);

// Strict reader of the file's text; nullopt for anything that is not a valid record
// (bad UTF-8, byte-order mark, duplicate record or geometry keys, out-of-range or
// fractional geometry numbers, nesting deeper than 128 levels, trailing text...).
std::optional<Stored> parse(std::string_view text);

// Reads settings.json from the folder; the default record (ui null, no window) when the
// folder is unknown or the file is missing or invalid. Never fails.
Stored read_settings(const DirProvider& dir = settings_dir);

// Writes the whole record under the state's lock: creates the folder chain, writes a
// temporary file beside settings.json and renames it over the old one. Failures are
// ignored. The caller must not hold state.mutex.
void write_settings(State& state, const DirProvider& dir = settings_dir);

// What the shell does with window "main". Each call returns false when the window
// operation failed; failures are ignored and the next step runs.
struct WindowOps {
    virtual ~WindowOps() = default;
    virtual bool set_size(std::uint32_t width, std::uint32_t height) = 0;   // physical px
    virtual bool set_position(std::int32_t x, std::int32_t y) = 0;         // physical px
    virtual bool show() = 0;
};

// Restores the stored geometry (size first, then position) and shows the window, whether
// or not a geometry was stored. `window` null means there is no window "main": nothing
// happens. No screen or size-limit check is made.
void restore_window(State& state, WindowOps* window);

// On a "resized" or "moved" event: when both the outer position and the outer size could
// be queried, they become the stored geometry (memory only); otherwise nothing changes.
void remember_window(State& state, std::optional<std::pair<std::int32_t, std::int32_t>> position,
                     std::optional<std::pair<std::uint32_t, std::uint32_t>> size);

}  // namespace tamsel::settings
