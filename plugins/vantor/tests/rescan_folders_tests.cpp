// A rescan through KV Vantor's plug-in object keeps the folders VST3_PATH and CLAP_PATH name,
// so that a project saved with plug-ins from them still loads in a later session started
// without the variables.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "KVVantor.h"
#include "kv/scoped_env.h"
#include "kv/testhost.h"
#include "pc/load_guard.h"

namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "not a plug-in";
}

struct Session {
    std::unique_ptr<kv::testhost::Instance> inst;
    KVVantor* plug = nullptr;
};

// A fresh instance with the plug-in's own (guarded) loader.
Session Open(kv::testhost::Host& host) {
    Session s;
    std::string error;
    s.inst = host.createInProcess(vantor::createFactory(), "", error);
    EXPECT_TRUE(s.inst) << error;
    if (!s.inst) return s;
    s.plug = static_cast<KVVantor*>(static_cast<iplug::IPlugVST3*>(s.inst->component()));
    EXPECT_TRUE(s.inst->setup(48000, 256, 2, 2, true, &error)) << error;
    return s;
}

TEST(VantorRescan, TheSearchPathFoldersStayPluginFoldersInLaterSessions) {
    kv::test::TempHome home("vantor-rescan");
    const fs::path vst3Path = home.root / "vst3-path", clapPath = home.root / "clap-path";
    Touch(vst3Path / "Found.vst3" / "Contents" / "x");
    Touch(clapPath / "Found.clap");
    Touch(home.root / "other" / "Never.clap");
    kv::testhost::Host host;
    {
        kv::test::ScopedEnv vst3("VST3_PATH", vst3Path.string()), clap("CLAP_PATH", clapPath.string());
        Session first = Open(host);
        ASSERT_TRUE(first.plug);
        first.plug->Rescan();
        ASSERT_TRUE(first.plug->InstalledFilled());
    }
    // A later session, started without either variable, restores a project's references.
    kv::test::ScopedEnv vst3("VST3_PATH", std::nullopt), clap("CLAP_PATH", std::nullopt);
    Session later = Open(host);
    ASSERT_TRUE(later.plug);
    struct Case {
        const char* what;
        pc::PluginRef ref;
        bool refused;
    } cases[] = {
        {"a bundle from the VST3_PATH folder", {pc::kVst3, (vst3Path / "Found.vst3").string(), "", "Found", "", ""}, false},
        {"a file from the CLAP_PATH folder", {pc::kClap, (clapPath / "Found.clap").string(), "x", "Found", "", ""}, false},
        {"a file from no plug-in folder", {pc::kClap, (home.root / "other" / "Never.clap").string(), "x", "Never", "", ""},
         true},
    };
    int slot = 0;
    for (const Case& c : cases) {
        later.plug->LoadIntoSlot(0, slot, c.ref);
        const pc::SlotInfo info = later.plug->Engine().Info(0, slot++);
        EXPECT_FALSE(info.loaded) << c.what << ": none of them is a plug-in";
        EXPECT_EQ(info.error == pc::kOutsideFoldersError, c.refused) << c.what << ": " << info.error;
    }
}

// A rescan while another host holds the folder list never waits for it: it says at once that
// the folders were not kept and tries again on the idle ticks, turning the message to plain
// success once they are in, or telling the failure again when the holder shows no life.
TEST(VantorRescan, AScanThatCannotKeepItsFoldersSaysSoAndKeepsThemOnALaterIdleTick) {
    struct Case {
        const char* what;
        int releaseAt;  // second after the scan at which the other host lets go; -1 never
        int endAt;      // second at which the keeping ends
        const char* endMessage;
        bool kept;
    } cases[] = {
        {"a lock the other host lets go of", 3, 3, pc::msg::kListUpdated, true},
        {"a lock whose holder shows no life", -1, int(pc::kFolderStaleSeconds), pc::msg::kFoldersNotKept, false},
    };
    for (const Case& c : cases) {
        kv::test::TempHome home("vantor-rescan-held");
        const fs::path clapPath = home.root / "clap-path";
        Touch(clapPath / "Found.clap");
        kv::test::ScopedEnv vst3("VST3_PATH", std::nullopt), clap("CLAP_PATH", clapPath.string());
        const fs::path settings = home.root / "config" / "Kelvane Audio" / "KV Vantor";
        fs::create_directories(settings);
        int held = ::open((settings / "plugin-folders.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        kv::testhost::Host host;
        Session s = Open(host);
        ASSERT_TRUE(s.plug);
        double now = 100;
        s.plug->SetClock([&] { return now; });
        s.plug->Rescan();
        ASSERT_FALSE(s.plug->InstalledPlugins().empty()) << c.what;
        EXPECT_STREQ(s.plug->Message(), pc::msg::kFoldersNotKept) << c.what;
        for (int t = 1; t <= c.endAt; ++t) {
            now = 100 + t;
            if (t == c.releaseAt) {
                ::close(held);
                held = -1;
            }
            host.idle();
            const bool pending = s.plug->Keeper().state() == pc::FolderKeeper::State::kPending;
            EXPECT_EQ(pending, t < c.endAt) << c.what << " at " << t << " s: " << s.plug->Keeper().error();
        }
        // The scan's own message has long expired; this one is new.
        EXPECT_STREQ(s.plug->Message(), c.endMessage) << c.what;
        const std::vector<std::string> kept = pc::RememberedFolders();
        EXPECT_EQ(std::find(kept.begin(), kept.end(), clapPath.string()) != kept.end(), c.kept) << c.what;
        if (held >= 0) ::close(held);
    }
}

}  // namespace
