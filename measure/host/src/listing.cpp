/*
 * Loads VST3 modules and turns the class descriptions in their factories into catalog entries. One
 * host context serves the whole process: it is created on first use, and both the listing and the
 * timers go through it.
 */
#include "hosting.h"

#include <chrono>
#include "kelvane/host/modules.h"

namespace kelvane::host {

namespace hosting = kv::vst::hosting;

namespace {
hosting::HostApplication& hostContext() {
    static hosting::HostApplication* const host = [] {
        // Handed over with its one reference: it lives as long as the process.
        auto* h = new hosting::HostApplication("KV Strakel");
        hosting::PluginContextFactory::instance().setPluginContext(static_cast<Steinberg::Vst::IHostApplication*>(h));
        h->release();
        return h;
    }();
    return *host;
}
}  // namespace

void ensureHostContext() { (void)hostContext(); }

void runHostTimers() {
    // The steady clock never steps back, so a change of the system time cannot disturb the timers.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    hostContext().runTimers(std::chrono::duration<double, std::milli>(now).count());
}

std::vector<hosting::ClassInfo> classDescriptions(const hosting::Module& module) {
    std::vector<hosting::ClassInfo> classes = module.getFactory().classInfos();
    const std::string factoryVendor = module.getFactory().info().vendor;
    for (hosting::ClassInfo& c : classes)
        if (c.vendor.empty()) c.vendor = factoryVendor;
    return classes;
}

PluginInfo toInfo(const std::string& modulePath, const hosting::ClassInfo& info) {
    return PluginInfo{modulePath,   info.ID.toString(), info.name,  info.vendor,
                      info.version, info.sdkVersion,    info.subCategoriesString()};
}

std::vector<PluginInfo> listClasses(const std::string& modulePath, std::string& error) {
    // Comes before the load, so that plug-in code running during it finds the context already set.
    ensureHostContext();
    std::string description;
    hosting::Module::Ptr module = hosting::Module::create(modulePath, description);
    if (!module) {
        error = description.empty() ? "Module could not be loaded" : description;
        return {};
    }
    std::vector<PluginInfo> classes;
    for (const hosting::ClassInfo& c : classDescriptions(*module)) {
        // A module can also hold classes of other kinds, such as edit controllers, which are left
        // out. If nothing remains, the empty result comes with an error text.
        if (c.category == kVstAudioEffectClass) classes.push_back(toInfo(modulePath, c));
    }
    if (classes.empty()) error = "Module contains no VST3 audio processor class";
    return classes;
}

}  // namespace kelvane::host
