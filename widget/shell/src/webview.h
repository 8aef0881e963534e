#pragma once
// The desktop webview framework of the widget, built on GTK3 and WebKit2GTK: app loop,
// one frameless window with its web page, the page's command bridge and app events, the
// asset server under the app scheme, and native file drops handed to the page as paths.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamsel/reply.h"
#include "tamsel/settings.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace tamsel::shell {

struct WindowConfig {
    std::string label = "main";
    std::string title = "Kelvane Tamsel";
    int width = 300;          // logical px
    int height = 390;
    int minWidth = 250;
    int minHeight = 300;
    std::string url = "tamsel://localhost/index.html";
};

enum class WindowEventKind { Moved, Resized, Other };
enum class RunEventKind { Ready, ExitRequested };

// Window "main": a frameless, transparent, always-on-top GTK window holding the webview.
// Positions and sizes are physical (device) pixels in desktop coordinates.
class MainWindow final : public settings::WindowOps {
public:
    explicit MainWindow(const WindowConfig& config);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    const std::string& label() const { return config_.label; }
    bool alive() const { return window_ != nullptr; }

    bool set_size(std::uint32_t width, std::uint32_t height) override;
    bool set_position(std::int32_t x, std::int32_t y) override;
    bool show() override;
    bool hide();
    std::optional<bool> isVisible() const;
    bool focus();
    bool close();
    bool center();
    bool setAlwaysOnTop(bool on);
    bool alwaysOnTop() const { return onTop_; }
    bool startDragging();
    std::optional<std::pair<std::int32_t, std::int32_t>> outerPosition() const;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> outerSize() const;
    int scale() const;

    void loadPage();
    void setConsoleToStdout(bool on);
    // Runs script as the body of an async function in the page; its awaited result (as
    // JSON, or an error text) goes to done.
    void evaluate(const std::string& script, std::function<void(bool ok, std::string)> done);
    // Calls the page's event dispatcher with the event name and a JSON payload.
    void emit(const std::string& event, const std::string& payloadJson);

    // Set by the framework before the window is used.
    std::function<void(WindowEventKind)> onEvent;
    std::function<void()> onDestroyed;
    std::function<void()> onLoaded;  // the page has finished loading
    // A script message of the page: kind ("invoke" or "window"), name, JSON arguments and
    // the responder that sends the one reply (callable from any thread).
    std::function<void(std::string kind, std::string name, std::string argsJson, Responder)> onMessage;

    // Hands dropped paths to the page the way a native drop does (enter, then drop).
    void deliverDrop(const std::vector<std::string>& paths);

private:
    struct Native;
    void emitDrop(const std::vector<std::string>& paths);
    friend struct Native;
    WindowConfig config_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool onTop_ = true;
    std::optional<std::pair<std::int32_t, std::int32_t>> hiddenAt_;
    std::optional<std::pair<std::int32_t, std::int32_t>> lastPos_;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> lastSize_;
    bool dragInside_ = false;
    unsigned pendingLeave_ = 0;
    // the last button press on the page, for moving the window from its drag region
    std::uint32_t pressButton_ = 0, pressTime_ = 0;
    double pressRootX_ = 0, pressRootY_ = 0;
};

// JSON text of a reply envelope for the page script: {"ok":true,"value":<json>} or
// {"ok":false,"error":"<text>"}.
std::string envelope(const Reply& reply);

// Runs fn on the main thread (at once when already there).
void runOnMainThread(std::function<void()> fn);

// Starts GTK; false with a description when there is no display.
bool initToolkit(int& argc, char**& argv, std::string& error);
void runLoop();
void quitLoop();

// Monitors as the page sees them (JSON array) and the cursor position (JSON object).
std::string monitorsJson();
std::optional<std::pair<std::int32_t, std::int32_t>> cursorPosition();

}  // namespace tamsel::shell
