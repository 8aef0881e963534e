#include "app.h"

#include <glib-unix.h>
#include <glib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "session_bus.h"

namespace tamsel::shell {

namespace {

constexpr const char* kTestControlEnv = "TAMSEL_TEST_CONTROL";
// How long the start waits for the session bus before it goes on without the tray.
constexpr std::chrono::seconds kSessionBusWait{5};

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Reads an integer argument that fits T; false when missing or of another kind.
template <typename T>
bool intArg(const nlohmann::json& args, const char* key, T& out) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_number_integer()) return false;
    long long v = it->get<long long>();
    if (v < static_cast<long long>(std::numeric_limits<T>::min()) || v > static_cast<long long>(std::numeric_limits<T>::max()))
        return false;
    out = static_cast<T>(v);
    return true;
}

}  // namespace

App::App() : pool_(2) {}

App::~App() = default;

int App::run(int argc, char** argv) {
    std::string error;
    if (!initToolkit(argc, argv, error)) {
        std::fprintf(stderr, "error while starting %s: %s\n", kProductName, error.c_str());
        return 1;
    }
    const char* control = std::getenv(kTestControlEnv);
    testControl_ = control != nullptr && std::string_view(control) == "1";

    // The framework creates window "main" hidden; setup_app shows it.
    window_ = std::make_unique<MainWindow>(WindowConfig{});
    window_->onEvent = [this](WindowEventKind kind) { on_window_event(window_->label(), kind); };
    window_->onDestroyed = [this] { requestExit(0); };  // the last window has closed
    window_->onMessage = [this](std::string kind, std::string name, std::string args, Responder respond) {
        onPageMessage(kind, name, args, std::move(respond));
    };
    if (!setup_app(error)) {
        std::fprintf(stderr, "error while starting %s: %s\n", kProductName, error.c_str());
        return 1;
    }

    // A session that ends the app politely (logout, kill) also gets its settings written.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(sig, [](gpointer self) -> gboolean {
            static_cast<App*>(self)->requestExit(0);
            return G_SOURCE_CONTINUE;
        }, this);
    }

    if (testControl_) {
        window_->setConsoleToStdout(true);
        window_->onLoaded = [] { say("loaded"); };
        GIOChannel* in = g_io_channel_unix_new(0);
        g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                       [](GIOChannel* channel, GIOCondition, gpointer self) -> gboolean {
                           gchar* text = nullptr;
                           gsize length = 0;
                           GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
                           if (status == G_IO_STATUS_NORMAL && text != nullptr) {
                               std::string line(text, length);
                               g_free(text);
                               while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
                               static_cast<App*>(self)->onControlLine(line);
                               return G_SOURCE_CONTINUE;
                           }
                           g_free(text);
                           return status == G_IO_STATUS_AGAIN ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
                       },
                       this);
        g_io_channel_unref(in);
    }

    window_->loadPage();
    runLoop();

    // The loop has ended after the exit request wrote the settings. Running analyses are
    // not waited for: their results have nowhere to go.
    tray_.reset();
    window_.reset();
    std::fflush(nullptr);
    std::_Exit(exitCode_);
}

bool App::setup_app(std::string& error) {
    state_ = std::make_unique<settings::State>(settings::read_settings());
    commands_ = std::make_unique<Commands>(*state_, pool_);

    settings::restore_window(*state_, window_ && window_->alive() ? window_.get() : nullptr);

    // Without a session bus the indicator would crash the app: it runs without the tray
    // then, and closing the window is the way to end it.
    std::string noBus;
    if (!sessionBusAvailable(kSessionBusWait, noBus)) {
        std::fprintf(stderr, "Kein Sitzungsbus, läuft ohne Tray-Symbol: %s\n", noBus.c_str());
        return true;
    }
    TrayConfig tray;
    tray.menu = {{"toggle", "Ein-/Ausblenden"}, {"quit", "Beenden"}};
    tray.secondaryActivateItem = "toggle";
    tray_ = Tray::create(tray, [this](const std::string& id) { on_menu_event(id); }, error);
    return tray_ != nullptr;
}

void App::on_window_event(const std::string& label, WindowEventKind kind) {
    if (kind != WindowEventKind::Moved && kind != WindowEventKind::Resized) return;
    if (!window_ || !window_->alive() || window_->label() != label || !state_) return;
    auto position = window_->outerPosition();
    auto size = window_->outerSize();
    settings::remember_window(*state_, position, size);
}

void App::on_run_event(RunEventKind kind) {
    if (kind == RunEventKind::ExitRequested && state_) settings::write_settings(*state_);
}

void App::on_menu_event(const std::string& id) {
    if (id == "quit") {
        requestExit(0);
    } else if (id == "toggle") {
        toggle_main_window();
    }
}

void App::toggle_main_window() {
    if (!window_ || !window_->alive()) return;
    std::optional<bool> visible = window_->isVisible();
    if (visible.value_or(false)) {
        window_->hide();
        return;
    }
    window_->show();
    window_->focus();
    window_->emit("reveal", "null");
}

void App::requestExit(int code) {
    if (exiting_) return;
    exiting_ = true;
    exitCode_ = code;
    runOnMainThread([this] {
        on_run_event(RunEventKind::ExitRequested);
        quitLoop();
    });
}

void App::onPageMessage(const std::string& kind, const std::string& name, const std::string& argsJson,
                        Responder respond) {
    if (kind == "invoke") {
        if (!commands_) {
            respond(Reply{false, "state not managed for field `state` on command `" + name +
                                     "`. You must call `.manage()` before using this command"});
            return;
        }
        auto reply = std::make_shared<Responder>(std::move(respond));
        if (!commands_->invoke_handler(name, argsJson, [reply](Reply r) { (*reply)(std::move(r)); }))
            (*reply)(Reply{false, "command " + name + " not found"});
        return;
    }
    if (kind == "window") {
        respond(windowOperation(name, argsJson));
        return;
    }
    respond(Reply{false, "unknown message kind " + kind});
}

Reply App::windowOperation(const std::string& name, const std::string& argsJson) {
    nlohmann::json args = nlohmann::json::parse(argsJson, nullptr, false);
    if (!args.is_object()) args = nlohmann::json::object();
    MainWindow* w = window_ && window_->alive() ? window_.get() : nullptr;
    auto fail = [&](const std::string& why) { return Reply{false, name + ": " + why}; };
    auto ok = [](const nlohmann::json& v) { return Reply{true, v.dump()}; };

    if (name == "monitors") return ok(nlohmann::json::parse(monitorsJson()));
    if (name == "cursor_position") {
        auto p = cursorPosition();
        if (!p) return fail("no pointer");
        return ok({{"x", p->first}, {"y", p->second}});
    }
    if (w == nullptr) return fail("window not found");
    if (name == "outer_position") {
        auto p = w->outerPosition();
        if (!p) return fail("not available");
        return ok({{"x", p->first}, {"y", p->second}});
    }
    if (name == "outer_size") {
        auto s = w->outerSize();
        if (!s) return fail("not available");
        return ok({{"width", s->first}, {"height", s->second}});
    }
    if (name == "set_position") {
        std::int32_t x = 0, y = 0;
        if (!intArg(args, "x", x) || !intArg(args, "y", y)) return fail("x and y must be whole pixel numbers");
        return w->set_position(x, y) ? ok(nullptr) : fail("failed");
    }
    if (name == "center") return w->center() ? ok(nullptr) : fail("failed");
    if (name == "close") return w->close() ? ok(nullptr) : fail("failed");
    if (name == "is_always_on_top") return ok(w->alwaysOnTop());
    if (name == "set_always_on_top") {
        auto it = args.find("on");
        if (it == args.end() || !it->is_boolean()) return fail("on must be true or false");
        return w->setAlwaysOnTop(it->get<bool>()) ? ok(nullptr) : fail("failed");
    }
    if (name == "start_dragging") return w->startDragging() ? ok(nullptr) : fail("no button press to drag with");
    if (name == "scale_factor") return ok(w->scale());
    return fail("unknown window operation");
}

// Test-only control over standard input, enabled by TAMSEL_TEST_CONTROL=1. One command a
// line; answers are single lines on standard output ("loaded" when the page has loaded):
//   drop ["/path", ...]   hands paths to the page as a native drop does   -> dropped N
//   eval <body>           runs body as an async function in the page     -> eval-ok <json>
//   toggle | quit         activates that item of the tray menu           -> toggled
//   close                 closes the window (as the page's close button)
//   move X Y              moves the window (physical pixels)             -> moved
//   geometry              -> geometry X Y WIDTH HEIGHT visible=0|1
void App::onControlLine(const std::string& line) {
    auto space = line.find(' ');
    std::string cmd = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (cmd == "drop") {
        nlohmann::json list = nlohmann::json::parse(rest, nullptr, false);
        std::vector<std::string> paths;
        if (list.is_array())
            for (const auto& p : list)
                if (p.is_string()) paths.push_back(p.get<std::string>());
        if (window_ && window_->alive()) window_->deliverDrop(paths);
        say("dropped " + std::to_string(paths.size()));
    } else if (cmd == "eval") {
        if (!window_ || !window_->alive()) return say("eval-error no window");
        window_->evaluate(rest, [](bool ok, std::string out) { say((ok ? "eval-ok " : "eval-error ") + out); });
    } else if (cmd == "toggle" || cmd == "quit") {
        // through the tray menu's own items, as a click on them
        bool found = tray_ && tray_->activate(cmd);
        if (cmd == "toggle" || !found) say(found ? "toggled" : "no menu item " + cmd);
    } else if (cmd == "close") {
        if (window_ && window_->alive()) window_->close();
    } else if (cmd == "move") {
        int x = 0, y = 0;
        if (std::sscanf(rest.c_str(), "%d %d", &x, &y) == 2 && window_ && window_->alive()) window_->set_position(x, y);
        say("moved");
    } else if (cmd == "geometry") {
        if (!window_ || !window_->alive()) return say("geometry none");
        auto p = window_->outerPosition();
        auto s = window_->outerSize();
        say("geometry " + std::to_string(p ? p->first : 0) + " " + std::to_string(p ? p->second : 0) + " " +
            std::to_string(s ? s->first : 0) + " " + std::to_string(s ? s->second : 0) + " visible=" +
            (window_->isVisible().value_or(false) ? "1" : "0"));
    } else {
        say("unknown " + cmd);
    }
}

}  // namespace tamsel::shell
