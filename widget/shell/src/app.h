#pragma once
// The widget's app shell: entry and glue. Starts the webview framework, registers the
// settings state and the command dispatcher, restores and shows window "main", builds the
// tray icon, keeps the window's geometry in memory and writes the settings on every exit
// request. Without a D-Bus session bus it runs without the tray: closing the window ends it.
#include <memory>
#include <string>
#include <string_view>

#include "tamsel/blocking_pool.h"
#include "tamsel/commands.h"
#include "tamsel/settings.h"
#include "tray.h"
#include "webview.h"

namespace tamsel::shell {

inline constexpr const char* kProductName = "Kelvane Tamsel";
inline constexpr const char* kVersion = "1.1.1";

class App {
public:
    App();
    ~App();
    // Runs the app to its end and returns the process's exit code.
    int run(int argc, char** argv);

private:
    bool setup_app(std::string& error);
    void on_window_event(const std::string& label, WindowEventKind kind);
    void on_run_event(RunEventKind kind);
    void on_menu_event(const std::string& id);
    void toggle_main_window();

    void onPageMessage(const std::string& kind, const std::string& name, const std::string& argsJson, Responder respond);
    Reply windowOperation(const std::string& name, const std::string& argsJson);
    // Asks the loop to end: raises the exit request (settings are written), then quits.
    void requestExit(int code);
    void onControlLine(const std::string& line);

    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<settings::State> state_;
    BlockingPool pool_;
    std::unique_ptr<Commands> commands_;
    std::unique_ptr<Tray> tray_;
    bool exiting_ = false;
    int exitCode_ = 0;
    bool testControl_ = false;
};

}  // namespace tamsel::shell
