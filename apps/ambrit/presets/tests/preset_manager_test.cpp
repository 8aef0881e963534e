// The preset manager on a live engine: banks swapped in and out of the B list, presets saved,
// loaded and carried in the state text, filter presets following the preset folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "ambrit/preset_manager.h"

using namespace kelvane;
namespace fs = std::filesystem;

namespace {

// A manager on a real Engine inside its own temporary folder. The process id and a counter keep
// folders apart between test processes and between fixtures of one run. The renderer is declared
// before the Engine built on it, so it also outlives it.
struct Fixture {
    fs::path dir;
    std::unique_ptr<Renderer> renderer = std::make_unique<Renderer>();
    std::unique_ptr<Engine> engine;
    std::unique_ptr<PresetManager> manager;

    Fixture() {
        static int counter = 0;
        dir = fs::temp_directory_path() / ("ambrit-manager-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir / "presets");
        {
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the manager's constructor reads it.
            std::ofstream((dir / "settings.txt").string()) << "presetDir=" << (dir / "presets").string() << "\n";
        }
        engine = std::make_unique<Engine>(*renderer);
        manager = std::make_unique<PresetManager>(*engine, (dir / "settings.txt").string());
    }
    ~Fixture() {
        // The manager holds a reference to the Engine and the Engine was built on the renderer, so
        // they go in that order, and the folder last.
        manager.reset();
        engine.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A file the B list accepts (its content is never played here).
    std::string audio(const std::string& name) {
        // The name may carry a subfolder, as in "bank/one.wav", so the parent is created first.
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p.string()) << "x";
        return p.string();
    }
    // File names in the order of the Engine's list, unsorted, so the tests also check the order.
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (const auto& e : engine->library.entries) out.push_back(e.path.filename().string());
        return out;
    }
    std::vector<std::string> bankNames() const {
        std::vector<std::string> out;
        for (const auto& b : manager->banks) out.push_back(b.name);
        return out;
    }
};

using Names = std::vector<std::string>;

}  // namespace

// Default names follow the number of banks rather than the free letters, and eight is the limit.
TEST(PresetManager, BanksAreNamedByLetterUpToEight) {
    Fixture f;
    EXPECT_EQ(f.bankNames(), (Names{"Bank A", "Bank B", "Bank C", "Bank D"}));
    EXPECT_EQ(f.manager->addBank(""), 4);
    EXPECT_EQ(f.manager->banks[4].name, "Bank E");
    // Four banks remain, so the next unnamed one is the fifth again and "Bank E" appears twice.
    f.manager->removeBank(1);
    EXPECT_EQ(f.manager->addBank(""), 4);
    EXPECT_EQ(f.bankNames(), (Names{"Bank A", "Bank C", "Bank D", "Bank E", "Bank E"}));
    // A bank with a given name counts as well, so indices 6 and 7 are the last two to be handed
    // out.
    EXPECT_EQ(f.manager->addBank("Mixes"), 5);
    EXPECT_EQ(f.manager->addBank(""), 6);
    EXPECT_EQ(f.manager->addBank(""), 7);
    EXPECT_EQ(f.manager->addBank(""), -1) << "a ninth bank is refused";
    EXPECT_EQ(f.manager->banks.size(), 8u);
}

// Runs one manager through a chain of steps, each starting from the state the one before left, so
// their order cannot be changed freely.
TEST(PresetManager, BankSequencesSwapTheBList) {
    Fixture f;
    const auto loose = f.audio("loose.wav");
    const auto one = f.audio("bank/one.wav");
    const auto two = f.audio("bank/two.wav");
    f.audio("folder/f1.wav");
    // No bank is active yet, so this becomes the Engine's folder. Together with the loose file it
    // gives both kinds of unbanked source that must come back later.
    f.manager->addFolder((f.dir / "folder").string());
    ASSERT_TRUE(f.engine->addFile(loose));
    EXPECT_EQ(f.listed(), (Names{"f1.wav", "loose.wav"}));

    struct Step {
        const char* name;
        std::function<void(PresetManager&)> act;
        Names listed;
        int active;
    };
    // The expected list and active index are those after the step. The two removals both name
    // index 0: the first takes a bank below the active one, which moves from 1 to 0, and the
    // second takes the active bank itself.
    const std::vector<Step> steps = {
        {"select bank 1: an empty list", [](PresetManager& m) { m.selectBank(1); }, {}, 1},
        {"files added go into the bank's working copy",
         [&](PresetManager& m) {
             m.engine.addFile(one);
             m.engine.addFile(two);
         },
         {"one.wav", "two.wav"}, 1},
        {"the same index changes nothing", [](PresetManager& m) { m.selectBank(1); }, {"one.wav", "two.wav"}, 1},
        {"an index out of range changes nothing", [](PresetManager& m) { m.selectBank(4); }, {"one.wav", "two.wav"}, 1},
        {"below -1 changes nothing", [](PresetManager& m) { m.selectBank(-2); }, {"one.wav", "two.wav"}, 1},
        {"no bank brings the folder and loose files back", [](PresetManager& m) { m.selectBank(-1); },
         {"f1.wav", "loose.wav"}, -1},
        {"bank 1 again shows the added files", [](PresetManager& m) { m.selectBank(1); }, {"one.wav", "two.wav"}, 1},
        {"a folder added to a bank adds its files", [&](PresetManager& m) { m.addFolder((f.dir / "folder").string()); },
         {"one.wav", "two.wav", "f1.wav"}, 1},
        {"removing a bank below the active one keeps it active one lower", [](PresetManager& m) { m.removeBank(0); },
         {"one.wav", "two.wav", "f1.wav"}, 0},
        {"removing the active bank returns to no bank first", [](PresetManager& m) { m.removeBank(0); },
         {"f1.wav", "loose.wav"}, -1},
    };
    for (const auto& s : steps) {
        // Names the step in a failure message, as all of them share the same two checks.
        SCOPED_TRACE(s.name);
        s.act(*f.manager);
        EXPECT_EQ(f.listed(), s.listed);
        EXPECT_EQ(f.manager->activeBank, s.active);
    }
    // Of the four defaults, the first removal took "Bank A" and the second "Bank B".
    EXPECT_EQ(f.bankNames(), (Names{"Bank C", "Bank D"}));
}

// Checks how a state text is split between the Engine and the manager, and that capture puts it
// together again.
TEST(PresetManager, PresetsCarryBanksAndTheUnbankedSources) {
    Fixture f;
    const auto a = f.audio("a.wav");
    const auto x = f.audio("x.wav"), y = f.audio("y.wav"), z = f.audio("z.wav");
    // Bank 0 is active, so the folder and x are put aside as unbanked while y and z go to the
    // Engine. The folder does not exist, which does no harm as it is not opened here.
    const std::string text = "kelvane-ambrit-preset 1\na=" + a + "\nfolder=" + (f.dir / "none").string() +
                             "\nfile=" + x + "\nbank=Mine\nbankfile=" + y + "\nbankfile=" + z +
                             "\nbank=Other\nactivebank=0\nb=z.wav\n";
    ASSERT_TRUE(f.manager->restoreState(text));
    EXPECT_EQ(f.listed(), (Names{"y.wav", "z.wav"})) << "the active bank's files form the B list";
    EXPECT_EQ(f.manager->unbankedFiles, (Names{x}));
    // The value of the b line is passed on as written, without being turned into a full path.
    EXPECT_EQ(f.manager->pendingB, "z.wav");
    EXPECT_EQ(f.engine->aPath, a);
    // The text has no preset line, so the current path is empty after the restore.
    EXPECT_EQ(f.manager->currentPath, "");

    // The reverse swap: the Engine's y and z return to bank 0 and the unbanked x to the loose
    // files.
    const PresetData captured = f.manager->capture();
    EXPECT_EQ(captured.files, (Names{x})) << "file= lines hold the unbanked files";
    ASSERT_EQ(captured.banks.size(), 2u);
    EXPECT_EQ(captured.banks[0].files, (Names{y, z}));
    EXPECT_EQ(captured.activeBank, 0);

    // The path must come out without the "\r\n" that ends the text.
    ASSERT_TRUE(f.manager->restoreState("kelvane-ambrit-preset 1\nfile=" + x + "\npreset=/p/My.ampreset\r\n"));
    EXPECT_EQ(f.bankNames(), (Names{"Bank A", "Bank B", "Bank C", "Bank D"})) << "no activebank line: default banks";
    EXPECT_EQ(f.manager->activeBank, -1);
    EXPECT_EQ(f.listed(), (Names{"x.wav"}));
    EXPECT_EQ(f.manager->currentPath, "/p/My.ampreset");
    EXPECT_EQ(f.engine->aPath, a) << "an empty a= keeps file A";

    // The activebank line is present but no bank follows, so the list stays empty instead of
    // getting the four defaults.
    ASSERT_TRUE(f.manager->restoreState("kelvane-ambrit-preset 1\nactivebank=-1\n"));
    EXPECT_TRUE(f.manager->banks.empty()) << "what a converted old state gives";
    EXPECT_FALSE(f.manager->restoreState("nonsense"));
}

// Follows currentPath through saves and loads, together with the name and the stored default that
// depend on it.
TEST(PresetManager, SavingNamesFilesAndRecordsTheDefault) {
    Fixture f;
    EXPECT_EQ(f.manager->name(), "Kein Preset");
    // Nothing is loaded, so the target is "Mein Default.ampreset" in the presetDir the fixture
    // wrote to its settings file.
    ASSERT_TRUE(f.manager->saveAsDefault());
    const std::string def = (f.dir / "presets" / "Mein Default.ampreset").string();
    EXPECT_EQ(f.manager->currentPath, def);
    EXPECT_EQ(f.manager->settings.defaultPreset, def);
    // Read anew from disk, which shows that the settings were saved and not just changed in
    // memory.
    EXPECT_EQ(Settings::load((f.dir / "settings.txt").string()).defaultPreset, def);
    EXPECT_EQ(f.manager->name(), "Mein Default");

    // The folder "Sub" does not exist yet; savePresetFile creates it.
    ASSERT_TRUE(f.manager->save((f.dir / "presets" / "Sub" / "Plain").string()));
    EXPECT_TRUE(fs::exists(f.dir / "presets" / "Sub" / "Plain.ampreset"));
    EXPECT_EQ(f.manager->name(), "Plain");
    // The extension is compared in lower case, so this name is kept as it is, while "x.txt" below
    // gets the extension appended, not swapped.
    ASSERT_TRUE(f.manager->save((f.dir / "presets" / "Loud.AMPRESET").string()));
    EXPECT_TRUE(fs::exists(f.dir / "presets" / "Loud.AMPRESET"));
    ASSERT_TRUE(f.manager->save((f.dir / "presets" / "x.txt").string()));
    EXPECT_TRUE(fs::exists(f.dir / "presets" / "x.txt.ampreset"));

    f.engine->trimA = 2.5;
    ASSERT_TRUE(f.manager->save((f.dir / "presets" / "Trim").string()));
    // Changed after saving, so the 2.5 checked below can come only from the file.
    f.engine->trimA = 0;
    ASSERT_TRUE(f.manager->load((f.dir / "presets" / "Trim.ampreset").string()));
    EXPECT_EQ(f.engine->trimA, 2.5);
    // A load that fails must leave the current path as it was.
    const std::string before = f.manager->currentPath;
    EXPECT_FALSE(f.manager->load((f.dir / "missing.ampreset").string()));
    EXPECT_EQ(f.manager->currentPath, before);

    std::vector<std::string> names;
    for (const auto& e : listPresets((f.dir / "presets").string())) names.push_back(e.folder + "/" + e.name);
    // Presets in the root have an empty folder, hence the leading slash, and sort ahead of those
    // in "Sub". "x.txt" keeps its dot because just the last extension is removed.
    EXPECT_EQ(names, (Names{"/Loud", "/Mein Default", "/Trim", "/x.txt", "Sub/Plain"}));
}

TEST(PresetManager, FilterPresetsFollowThePresetFolder) {
    Fixture f;
    ListenFilter solo;
    // Type 1 and band 4 lie inside the ranges filterFromText allows (0 to 3 and -1 to 5), so they
    // come back unclamped.
    solo.type = 1;
    solo.band = 4;
    f.engine->setListenFilter(solo);
    // The colon and the slash each become "-", giving "Air- top-end". The "Filter" folder is
    // created by the save.
    ASSERT_TRUE(f.manager->saveFilterPreset("Air: top/end"));
    ASSERT_EQ(f.manager->filterPresetList().size(), 1u);
    EXPECT_EQ(f.manager->filterPresetList()[0].name, "Air- top-end");
    // The listing now looks in "elsewhere/Filter", which does not exist, and a missing folder
    // lists as empty.
    f.manager->settings.presetDir = (f.dir / "elsewhere").string();
    EXPECT_TRUE(f.manager->filterPresetList().empty());
    // Reset first, so the final comparison proves that the file brought the filter back. Loading
    // takes a full path and does not depend on presetDir.
    f.engine->setListenFilter(ListenFilter());
    ASSERT_TRUE(f.manager->loadFilterPreset((f.dir / "presets" / "Filter" / "Air- top-end.amfilter").string()));
    EXPECT_TRUE(f.engine->filter == solo);
}
