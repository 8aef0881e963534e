// "measure": a page of one hosted plug-in or a chain of up to eight; "params": a module's
// parameter list, to look up the ids that --set takes.
#include "cli.h"

#include <cstdio>
#include <locale>
#include <memory>
#include <sstream>
#include <unistd.h>

#include "kelvane/host/vst3_plugin.h"
#include "kelvane/measure.h"
#include "kelvane/processor.h"
#include "kelvane/translate.h"

namespace kelvane::cli {

namespace {

constexpr std::size_t kMaxPlugins = 8;

// "path@CLASS" splits at its last "@" unless that "@" begins the word or a folder separator
// follows it, so that an "@" in a folder name stays part of the path.
void splitModuleWord(const std::string& word, std::string& path, std::string& classId) {
    const auto at = word.rfind('@');
    if (at == std::string::npos || at == 0 || word.find_first_of("/\\", at) != std::string::npos) {
        path = word;
        classId.clear();
        return;
    }
    path = word.substr(0, at);
    classId = word.substr(at + 1);
}

// While plug-ins are loaded, run and released, whatever they print goes to standard error:
// standard output carries the report alone.
class PluginChatterToStderr {
public:
    PluginChatterToStderr() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~PluginChatterToStderr() {
        std::fflush(stdout);
        if (saved_ < 0) return;
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    PluginChatterToStderr(const PluginChatterToStderr&) = delete;
    PluginChatterToStderr& operator=(const PluginChatterToStderr&) = delete;

private:
    int saved_ = -1;
};

// The loaded plug-ins of one run, released in reverse order.
struct Plugins {
    std::vector<std::unique_ptr<host::Vst3Plugin>> list;
    void release() {
        while (!list.empty()) list.pop_back();
    }
    ~Plugins() { release(); }
};

}  // namespace

namespace {

// Loads, sets up and measures the chain and describes it in meta. Returns 0, or the exit code
// of a refusal that has been reported.
int measureChain(const Args& args, Page page, Report& report, Metadata& meta) {
    const PluginChatterToStderr quiet;
    host::LoadOptions options;
    options.offline = has(args, "--offline");

    Plugins plugins;
    for (std::size_t k = 0; k < args.positional.size(); ++k) {
        host::PluginInfo info;
        splitModuleWord(args.positional[k], info.modulePath, info.uid);
        if (k == 0 && info.uid.empty()) info.uid = first(args, "--class");
        std::string error;
        auto plugin = host::Vst3Plugin::load(info, error, options);
        if (!plugin) {
            std::fprintf(stderr, "Could not load %s: %s\n", args.positional[k].c_str(), error.c_str());
            return 1;
        }
        plugins.list.push_back(std::move(plugin));
    }
    host::Vst3Plugin& head = *plugins.list.front();
    for (const std::string& set : all(args, "--set")) {
        const auto eq = set.find('=');
        if (eq == std::string::npos) {
            std::fputs("--set expects ID=VALUE\n", stderr);
            return 2;
        }
        const std::uint32_t id = parseParameterId(set.substr(0, eq));
        head.setParameter(id, parseNumber("--set", set.substr(eq + 1)));
    }
    const Config settings = config(args);

    if (plugins.list.size() == 1) {
        report = measure(page, head, settings, {});
    } else {
        Chain chain;
        for (auto& plugin : plugins.list) chain.add(*plugin, plugin->info().name, false);
        report = measure(page, chain, settings, {});
    }
    // Hands the --set values to the edit controllers, so the parameters read below show them.
    for (auto& plugin : plugins.list) plugin->idle();

    meta = configMeta(settings);
    Metadata stages;
    const bool several = plugins.list.size() > 1;
    for (std::size_t k = 0; k < plugins.list.size(); ++k) {
        const host::Vst3Plugin& plugin = *plugins.list[k];
        const std::string p = several ? "Stage " + std::to_string(k + 1) + " " : std::string();
        const host::PluginInfo& info = plugin.info();
        stages.emplace_back(p + "DUT", info.name);
        stages.emplace_back(p + "Vendor", info.vendor);
        stages.emplace_back(p + "Version", info.version);
        stages.emplace_back(p + "Category", info.subCategories);
        stages.emplace_back(p + "Module", info.modulePath);
        stages.emplace_back(p + "Class", info.uid);
        stages.emplace_back(p + "Channels", std::to_string(plugin.inputChannels()) + " in / " +
                                                std::to_string(plugin.outputChannels()) + " out");
        stages.emplace_back(p + "Processing", std::string(plugin.processes64Bit() ? "64-bit" : "32-bit") +
                                                  (plugin.offline() ? ", offline" : ", realtime"));
        for (const host::Parameter& param : plugin.parameters()) {
            if (param.hidden) continue;
            meta.emplace_back(p + "Parameter " + std::to_string(param.id) + " " + param.title,
                              param.valueText + (param.units.empty() ? "" : " " + param.units) + " (normalized " +
                                  detail::fmt(param.normalized, 6) + ")");
        }
    }
    meta.insert(meta.begin(), stages.begin(), stages.end());
    return 0;
}

}  // namespace

int measurePlugin(const Args& args) {
    if (args.positional.empty()) {
        usage();
        return 2;
    }
    if (args.positional.size() > kMaxPlugins) {
        std::fprintf(stderr, "A chain holds at most %zu plugins\n", kMaxPlugins);
        return 2;
    }
    Page page{};
    if (!parsePage(first(args, "--page"), page)) {
        usage();
        return 2;
    }
    Report report;
    Metadata meta;
    // The plug-ins are released before the report goes out, so nothing they print on the way
    // can land in it.
    if (int code = measureChain(args, page, report, meta)) return code;
    return writeReport(args, report, std::move(meta));
}

int params(const Args& args) {
    if (args.positional.empty()) {
        usage();
        return 2;
    }
    host::PluginInfo info;
    info.modulePath = args.positional[0];
    info.uid = first(args, "--class");
    std::vector<host::Parameter> list;
    {
        const PluginChatterToStderr quiet;
        std::string error;
        auto plugin = host::Vst3Plugin::load(info, error, host::LoadOptions{});
        if (!plugin) {
            std::fprintf(stderr, "Could not load plugin: %s\n", error.c_str());
            return 1;
        }
        list = plugin->parameters();
    }
    std::ostringstream out;
    out.imbue(std::locale::classic());
    for (const host::Parameter& param : list) {
        out << param.id << '\t' << param.title << '\t' << param.valueText
            << (param.units.empty() ? "" : " " + param.units) << '\t' << param.normalized
            << (param.readOnly ? "\tread-only" : "") << (param.hidden ? "\thidden" : "") << '\n';
    }
    return putStdout(out.str()) ? 0 : 1;
}

}  // namespace kelvane::cli
