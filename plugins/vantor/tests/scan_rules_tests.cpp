// The installed list's rules: the comparison plug-in left out, the maker's plug-ins tidied,
// the order, and duplicates among neighbours.
#include <gtest/gtest.h>

#include "pc/scan_rules.h"

using pc::PluginRef;

namespace {
// Without a path the entry gets one made from its name, "Eq" giving "/p/Eq", so two calls with the
// same format and name describe the same file. Cases about copies in different places must pass a
// path.
PluginRef Ref(int format, std::string name, std::string path = "", std::string vendor = "", std::string id = "") {
    PluginRef r;
    r.format = format;
    r.name = std::move(name);
    // Reads r.name because name has already been moved from.
    r.path = path.empty() ? "/p/" + r.name : std::move(path);
    r.vendor = std::move(vendor);
    r.id = std::move(id);
    // A neutral start value, so a changed category can only come from the code under test.
    r.category = "Other";
    return r;
}
}  // namespace

// The maker is recognised by the exact prefix "KV " or by the vendor in any letter case: "kv
// Levrin" from "Somebody" fails both, "KELVANE AUDIO" passes.
TEST(ScanRules, OwnAndMakersPluginsAreRecognisedAndTidied) {
    struct Case {
        const char* name;
        const char* vendor;
        bool own, kelvane;
        // Expected values after tidying; an entry that is not the maker's must come through
        // unchanged.
        const char* tidyName;
        const char* tidyVendor;
        const char* tidyCategory;
    } cases[] = {
        {"KV Vantor", "", true, true, "Vantor", "Kelvane Audio", "Tools"},
        {"Vantor", "Acme", true, false, "Vantor", "Acme", "Other"},
        {"KV_Vantor", "", false, false, "KV_Vantor", "", "Other"},
        {"KV Levrin", "Somebody", false, true, "Levrin", "Kelvane Audio", "Tools"},
        {"Orvane", "KELVANE AUDIO", false, true, "Orvane", "Kelvane Audio", "Spatial"},
        {"kv Levrin", "Somebody", false, false, "kv Levrin", "Somebody", "Other"},
        {"KV New Thing", "", false, true, "New Thing", "Kelvane Audio", "Other"},
        {"KV Pausanne", "", false, true, "Pausanne", "Kelvane Audio", "Tools"},
    };
    for (const Case& c : cases) {
        PluginRef r = Ref(0, c.name, "", c.vendor);
        EXPECT_EQ(pc::IsOwnPlugin(r), c.own) << c.name;
        EXPECT_EQ(pc::IsKelvane(r), c.kelvane) << c.name;
        // Must follow the two checks above, since it rewrites the name and vendor they judge by:
        // "KV Levrin" from "Somebody" becomes "Levrin" from "Kelvane Audio".
        pc::TidyKelvane(r);
        EXPECT_EQ(r.name, c.tidyName) << c.name;
        EXPECT_EQ(r.vendor, c.tidyVendor) << c.name;
        EXPECT_EQ(r.category, c.tidyCategory) << c.name;
    }
}

// Names compare without letter case, so "Eq" sorts before "EQ8". "Comp", "comp", "Comp" therefore
// tie and stay in found order, where the middle one, with another path, keeps the outer two from
// being neighbours.
TEST(ScanRules, TheListSortsByFormatThenNameAndDropsNeighbouringDuplicates) {
    struct Case {
        const char* what;
        std::vector<PluginRef> found;
        std::vector<std::string> names;  // "format:name" in the answer's order
    } cases[] = {
        {"formats first, then names",
         {Ref(2, "aaa", "", "", "1"), Ref(1, "Beta"), Ref(0, "zeta"), Ref(1, "alpha"), Ref(0, "EQ8"), Ref(0, "Eq")},
         {"0:Eq", "0:EQ8", "0:zeta", "1:alpha", "1:Beta", "2:aaa"}},
        {"the comparison plug-in is left out",
         {Ref(0, "KV Vantor"), Ref(2, "KV Vantor", "", "Kelvane Audio", "x"), Ref(0, "KV_Vantor")},
         {"0:KV_Vantor"}},
        {"same file twice next to each other",
         {Ref(1, "Comp", "/a/Comp.clap"), Ref(1, "Comp", "/a/Comp.clap")},
         {"1:Comp"}},
        {"a same-named plug-in between keeps both copies",
         {Ref(1, "Comp", "/a/Comp.clap"), Ref(1, "comp", "/b/comp.clap"), Ref(1, "Comp", "/a/Comp.clap")},
         {"1:Comp", "1:comp", "1:Comp"}},
        {"audio units with the same codes merge, never with other formats",
         {Ref(2, "Squash", "", "", "aufx 1 2"), Ref(2, "Squash", "", "", "aufx 1 2"), Ref(0, "Squash", "", "", "aufx 1 2")},
         {"0:Squash", "2:Squash"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        // Format and name alone are compared, so a failure shows the order but not which path
        // survived.
        for (const PluginRef& r : pc::FinishInstalledList(c.found)) got.push_back(std::to_string(r.format) + ":" + r.name);
        EXPECT_EQ(got, c.names) << c.what;
    }
}
