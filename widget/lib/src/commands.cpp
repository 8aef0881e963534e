/*
 * Answers the page's calls: invoke_handler() picks the command by name and sees that its Reply
 * reaches the responder. The settings commands work on the shared State under its mutex and answer
 * on the calling thread, while analyze is queued on the pool. Argument errors share the text form
 * built by invalid_args().
 */
#include "tamsel/commands.h"

#include <nlohmann/json.hpp>

#include "tamsel/analysis.h"
#include "tamsel/json_text.h"
#include "tamsel/report_json.h"

namespace tamsel {
namespace {

using Json = nlohmann::json;

// Malformed JSON becomes null instead of throwing, so the callers report it as a missing key.
Json parseArgs(std::string_view args_json) {
    Json args = Json::parse(args_json, nullptr, false);
    return args.is_discarded() ? Json() : args;
}

std::string missingKey(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

}  // namespace

std::string invalid_args(std::string_view arg, std::string_view command, std::string_view description) {
    return "invalid args `" + std::string(arg) + "` for command `" + std::string(command) + "`: " +
           std::string(description);
}

Reply analyze_command(std::string_view args_json) {
    const Json args = parseArgs(args_json);
    const Json* path = nullptr;
    if (args.is_object())
        if (auto it = args.find("path"); it != args.end()) path = &*it;
    if (!path) return Reply{false, invalid_args("path", "analyze", missingKey("analyze", "path"))};
    if (!path->is_string())
        return Reply{false, invalid_args("path", "analyze",
                                         "invalid type: " + json::describe_unexpected(*path) + ", expected a string")};
    core::AnalysisResult result = core::analyze_file(path->get<std::string>());
    if (!result.ok()) return Reply{false, std::move(result.error)};
    return Reply{true, report_json(*result.report)};
}

Commands::Commands(settings::State& state, BlockingPool& pool, settings::DirProvider dir)
    : state_(state), pool_(pool), dir_(std::move(dir)) {}

bool Commands::invoke_handler(std::string_view command, std::string_view args_json, Responder respond) {
    // The job gets its own copy of the arguments, since the text behind the view may be gone when
    // a worker starts.
    if (command == "analyze") {
        // Handled at once; the arguments are read by the job itself.
        pool_.spawn([args = std::string(args_json)] { return analyze_command(args); }, std::move(respond));
        return true;
    }
    if (command == "load_settings") {
        respond(load_settings());
        return true;
    }
    if (command == "save_settings") {
        respond(save_settings(args_json));
        return true;
    }
    return false;
}

Reply Commands::load_settings() {
    nlohmann::json ui;
    {
        std::lock_guard lock(state_.mutex);
        // Copied under the lock and turned into text after it, so a large object does not hold up
        // other users of the state.
        ui = state_.stored.ui;
    }
    return Reply{true, json::compact(ui)};
}

Reply Commands::save_settings(std::string_view args_json) {
    Json args = parseArgs(args_json);
    if (!args.is_object() || !args.contains("ui"))
        return Reply{false, invalid_args("ui", "save_settings", missingKey("save_settings", "ui"))};
    {
        // The lock must end with this block, because write_settings() takes the same non-recursive
        // mutex.
        std::lock_guard lock(state_.mutex);
        state_.stored.ui = std::move(args["ui"]);
    }
    settings::write_settings(state_, dir_);
    // A failed write is not reported: the new `ui` stays in memory, where load_settings() finds
    // it.
    return Reply{true, "null"};
}

}  // namespace tamsel
