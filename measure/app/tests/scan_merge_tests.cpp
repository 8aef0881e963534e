// A scan's result entering the catalog, whole, by folder, and when stopped early.
#include "sk_app/scan_merge.h"

#include <gtest/gtest.h>

using kelvane::host::Catalog;

namespace {

// All failures get the same reason text, since describe() leaves the reason out and the tests
// compare modules only.
Catalog catalog(std::vector<std::pair<std::string, std::string>> plugins, std::vector<std::string> failures) {
    Catalog c;
    for (auto& [module, name] : plugins) {
        kelvane::host::PluginInfo p;
        p.modulePath = module;
        p.name = name;
        c.plugins.push_back(p);
    }
    for (auto& m : failures) c.failures.push_back({m, "no effect class"});
    return c;
}

// Flattens a catalog into one line, plug-ins before the bar and failed modules after it, in stored
// order. A comparison therefore checks the order as well as the content.
std::string describe(const Catalog& c) {
    std::string s;
    for (const auto& p : c.plugins) s += p.modulePath + ":" + p.name + " ";
    s += "|";
    for (const auto& f : c.failures) s += " " + f.module;
    return s;
}

TEST(ScanMerge, ResultsReplaceOnlyWhatTheScanCovered) {
    const Catalog old = catalog({{"/v/A.vst3", "A old"}, {"/v/C.vst3", "C"}, {"/v/B.vst3", "B old"}}, {"/v/D.vst3"});
    const Catalog found = catalog({{"/v/A.vst3", "A new"}}, {"/v/B.vst3"});
    struct Case {
        const char* what;
        bool merge, stopped;
        std::vector<std::string> scanned;
        const char* want;
    };
    // In the stopped rows only A and B have a result, so C and D keep their old entries although
    // they were due. Kept entries come first and new ones follow. In the second row D was scanned
    // and gave neither plug-in nor failure, so its old failure goes, while C was outside the scan
    // and stays.
    const Case cases[] = {
        {"a whole scan replaces everything", false, false, {"/v/A.vst3", "/v/B.vst3"}, "/v/A.vst3:A new | /v/B.vst3"},
        {"a folder scan replaces its modules at the end", true, false, {"/v/A.vst3", "/v/B.vst3", "/v/D.vst3"},
         "/v/C.vst3:C /v/A.vst3:A new | /v/B.vst3"},
        {"a stopped whole scan keeps modules it never reached", false, true,
         {"/v/A.vst3", "/v/B.vst3", "/v/C.vst3", "/v/D.vst3"}, "/v/C.vst3:C /v/A.vst3:A new | /v/D.vst3 /v/B.vst3"},
        {"a stopped folder scan keeps modules it never reached", true, true, {"/v/A.vst3", "/v/B.vst3", "/v/D.vst3"},
         "/v/C.vst3:C /v/A.vst3:A new | /v/D.vst3 /v/B.vst3"},
    };
    for (const Case& c : cases) {
        // The merge changes its first argument, so each row starts from a fresh copy.
        Catalog cat = old;
        sk_app::mergeScanResult(cat, found, c.scanned, c.merge, c.stopped);
        EXPECT_EQ(describe(cat), c.want) << c.what;
    }
}

TEST(ScanMerge, AStoppedScanThatFinishedNothingLeavesTheCatalogAsItWas) {
    const Catalog old = catalog({{"/v/A.vst3", "A"}}, {"/v/D.vst3"});
    Catalog cat = old;
    // Even with merge off, the empty result replaces nothing, because neither module was reached.
    sk_app::mergeScanResult(cat, Catalog{}, {"/v/A.vst3", "/v/D.vst3"}, false, true);
    EXPECT_EQ(describe(cat), describe(old));
}

}  // namespace
