#pragma once
// The page's three commands: "analyze", "load_settings" and "save_settings". A call
// carries the command name and its arguments as a JSON object (text); it is answered
// exactly once with a Reply.
#include <functional>
#include <string>
#include <string_view>

#include "tamsel/blocking_pool.h"
#include "tamsel/reply.h"
#include "tamsel/settings.h"

namespace tamsel {

// Runs the analyze command to its end on the calling thread (use any thread but the main
// one): reads "path" from args_json, analyses the file and answers with the report's
// JSON or the error text.
Reply analyze_command(std::string_view args_json);

class Commands {
public:
    Commands(settings::State& state, BlockingPool& pool,
             settings::DirProvider dir = settings::settings_dir);

    // Dispatches one call by exact name. Returns false, without answering, for a name it
    // does not know (the bridge then answers with its own not-found error).
    // "load_settings" and "save_settings" answer before this returns (on the calling
    // thread); "analyze" answers later from a pool thread: the shell must hand the reply
    // back to its main loop itself.
    bool invoke_handler(std::string_view command, std::string_view args_json, Responder respond);

private:
    Reply load_settings();
    Reply save_settings(std::string_view args_json);

    settings::State& state_;
    BlockingPool& pool_;
    settings::DirProvider dir_;
};

// "invalid args `<arg>` for command `<command>`: <description>"
std::string invalid_args(std::string_view arg, std::string_view command, std::string_view description);

}  // namespace tamsel
