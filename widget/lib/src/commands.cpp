#include "tamsel/commands.h"

#include <nlohmann/json.hpp>

#include "tamsel/analysis.h"
#include "tamsel/json_text.h"
#include "tamsel/report_json.h"

namespace tamsel {
namespace {

using Json = nlohmann::json;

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

AnalyzeArgs read_analyze_args(std::string_view args_json) {
    const Json args = parseArgs(args_json);
    const Json* path = nullptr;
    if (args.is_object())
        if (auto it = args.find("path"); it != args.end()) path = &*it;
    if (!path) return {std::nullopt, invalid_args("path", "analyze", missingKey("analyze", "path"))};
    if (!path->is_string())
        return {std::nullopt,
                invalid_args("path", "analyze", "invalid type: " + json::describe_unexpected(*path) + ", expected a string")};
    return {path->get<std::string>(), {}};
}

namespace {

Reply analyzePath(const std::string& path) {
    core::AnalysisResult result = core::analyze_file(path);
    if (!result.ok()) return Reply{false, std::move(result.error)};
    return Reply{true, report_json(*result.report)};
}

}  // namespace

Reply analyze_command(std::string_view args_json) {
    AnalyzeArgs args = read_analyze_args(args_json);
    if (!args.path) return Reply{false, std::move(args.error)};
    return analyzePath(*args.path);
}

Commands::Commands(settings::State& state, BlockingPool& pool, settings::DirProvider dir)
    : state_(state), pool_(pool), dir_(std::move(dir)) {}

bool Commands::invoke_handler(std::string_view command, std::string_view args_json, Responder respond) {
    if (command == "analyze") {
        // A call with a bad argument starts no job.
        AnalyzeArgs args = read_analyze_args(args_json);
        if (!args.path) {
            respond(Reply{false, std::move(args.error)});
            return true;
        }
        pool_.spawn([path = std::move(*args.path)] { return analyzePath(path); }, std::move(respond));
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
        ui = state_.stored.ui;
    }
    return Reply{true, json::compact(ui)};
}

Reply Commands::save_settings(std::string_view args_json) {
    Json args = parseArgs(args_json);
    if (!args.is_object() || !args.contains("ui"))
        return Reply{false, invalid_args("ui", "save_settings", missingKey("save_settings", "ui"))};
    {
        std::lock_guard lock(state_.mutex);
        state_.stored.ui = std::move(args["ui"]);
    }
    settings::write_settings(state_, dir_);
    return Reply{true, "null"};
}

}  // namespace tamsel
