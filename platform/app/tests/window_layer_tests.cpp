// The window layer on the headless driver: menus, timers, message boxes, dialogs, keys.
#include "kv/app/headless_driver.h"
#include "swell/swell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace swell;

namespace {

// The menus sit at positions 0 to 2, and the tests reach items by these positions and by the
// command ids. In a text, & marks the mnemonic and the part after the tab is the shortcut; a lone
// "-" makes a separator.
std::vector<MenuTemplate> sampleMenus() {
    return {
        {"&File", 0, {{"&Preferences...\tCtrl+,", 40006}, {"-"}, {"&Quit", 40007}}},
        {"&Debug", 0, {{"&Live Edit Mode\tCtrl+E", 40025}, {"-"}, {"&Save Screenshot\tCtrl+Shift+S", 40029}}},
        {"&Help", 0, {{"&About", 40005}}},
    };
}

// Flattens one menu level for comparison. MenuLabel drops the mnemonic mark and the shortcut, so
// "&Preferences...\tCtrl+," is compared as "Preferences...".
std::vector<std::string> labels(HMENU m) {
    std::vector<std::string> out;
    for (int i = 0; i < GetMenuItemCount(m); ++i) out.push_back(IsMenuSeparator(m, i) ? "-" : MenuLabel(GetMenuItemText(m, i)));
    return out;
}

// Registered resources and windows are global to the process, so they are reset on both sides of a
// test. The three aliases below give this one class separate suite names.
struct Fixture : ::testing::Test {
    void SetUp() override { ResetForTests(); }
    void TearDown() override { ResetForTests(); }
};

using MenuModel = Fixture;
using Timers = Fixture;
using Dialogs = Fixture;

}  // namespace

TEST_F(MenuModel, MenusAreEditedAsTheWin32CallsDescribe) {
    RegisterMenuResource(40004, sampleMenus());
    // file and debug are the expected labels of the first two menus, menus the number of menus
    // left on the bar.
    struct Case {
        const char* what;
        std::function<void(HMENU)> edit;
        std::vector<std::string> file, debug;
        int menus;
    };
    const std::vector<Case> cases = {
        {"untouched", [](HMENU) {}, {"Preferences...", "-", "Quit"}, {"Live Edit Mode", "-", "Save Screenshot"}, 3},
        {"delete by command searches submenus",
         [](HMENU m) { DeleteMenu(m, 40007, MF_BYCOMMAND); },
         {"Preferences...", "-"}, {"Live Edit Mode", "-", "Save Screenshot"}, 3},
        {"trailing separators go, inner ones stay",
         [](HMENU m) {
             // Without Quit, File ends in a separator, which the next call removes. Without Live
             // Edit Mode, Debug begins with its separator, and that one stays.
             DeleteMenu(m, 40007, MF_BYCOMMAND);
             DeleteTrailingSeparators(GetSubMenu(m, 0));
             DeleteMenu(m, 40025, MF_BYCOMMAND);
             DeleteTrailingSeparators(GetSubMenu(m, 1));
         },
         {"Preferences..."}, {"-", "Save Screenshot"}, 3},
        {"delete by position removes a whole menu",
         [](HMENU m) { DeleteMenu(m, 0, MF_BYPOSITION); }, {}, {}, 2},
        {"insert item and separator", [](HMENU m) {
             // The order matters, as positions count what is already there: New goes to 0, so the
             // separator at 1 lands between it and Preferences.
             InsertMenuItem(GetSubMenu(m, 0), 0, "&New", 1);
             InsertSeparator(GetSubMenu(m, 0), 1);
         },
         {"New", "-", "Preferences...", "-", "Quit"}, {"Live Edit Mode", "-", "Save Screenshot"}, 3},
    };
    for (const auto& c : cases) {
        // A fresh load for each case, so one case's edits do not reach the next.
        HMENU m = LoadMenu(40004);
        ASSERT_NE(m, nullptr);
        c.edit(m);
        EXPECT_EQ(GetMenuItemCount(m), c.menus) << c.what;
        // Once the File menu is deleted the others move up and position 0 is Debug, so labels are
        // compared only while all three menus are there.
        if (c.menus == 3) {
            EXPECT_EQ(labels(GetSubMenu(m, 0)), c.file) << c.what;
            EXPECT_EQ(labels(GetSubMenu(m, 1)), c.debug) << c.what;
        }
        DestroyMenu(m);
    }
}

TEST_F(MenuModel, ADuplicateIsIndependentAndShortcutsReadAsTheDesktopWritesThem) {
    RegisterMenuResource(40004, sampleMenus());
    HMENU a = LoadMenu(40004);
    // The copy has its own items: deleting 40029 from b leaves it findable in a.
    HMENU b = SWELL_DuplicateMenu(a);
    DeleteMenu(b, 40029, MF_BYCOMMAND);
    EXPECT_NE(FindMenuItem(a, 40029), nullptr);
    EXPECT_EQ(FindMenuItem(b, 40029), nullptr);
    // Stores the key and modifiers in the item, from which AcceleratorText below builds its text.
    // An id that is not in the menu gives false.
    EXPECT_TRUE(SetMenuItemModifier(a, 40029, 'S', FCONTROL | FSHIFT));
    EXPECT_EQ(AcceleratorText(FindMenuItem(a, 40029)->accelKey, FindMenuItem(a, 40029)->accelFlags), "Ctrl+Shift+S");
    EXPECT_FALSE(SetMenuItemModifier(a, 99999, 'S', FCONTROL));
    struct Case {
        int key;
        unsigned flags;
        const char* text;
    } cases[] = {{'Q', FCONTROL, "Ctrl+Q"}, {',', FCONTROL, "Ctrl+,"}, {0x70, FALT, "Alt+F1"}, {0, FCONTROL, ""}};
    // Letters and punctuation appear as they are, 0x70 reads as F1, and key 0 means no shortcut,
    // so its text is empty even with a modifier set.
    for (const auto& c : cases) EXPECT_EQ(AcceleratorText(c.key, c.flags), c.text) << c.text;
    // A doubled && stands for one literal ampersand, a single & disappears, and everything from
    // the tab on is cut.
    EXPECT_EQ(MenuLabel("Save && &Quit\tCtrl+Q"), "Save & Quit");
    EXPECT_EQ(LoadMenu(1234), nullptr);
    DestroyMenu(a);
    DestroyMenu(b);
}

namespace {
// The dialog procedures are plain functions without captures, so they report through this log.
// ResetForTests is called outside the test bodies and does not replace clearing it: tests that use
// the log clear it themselves.
std::vector<std::string> gLog;
// Drives the timer test to its end: timer 1001 destroys the window, WM_DESTROY posts the quit
// message, and its 3 becomes the result of RunApplication.
INT_PTR loggingProc(HWND w, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            gLog.push_back("init");
            SetTimer(w, 1001, 500);
            // Repeats at 200 and 400 ms. Its next turn would be 600, but the window goes at 500
            // with timer 1001.
            SetTimer(w, 7, 200);
            return 1;
        case WM_TIMER:
            gLog.push_back("timer " + std::to_string(wp));
            if (wp == 1001) {
                KillTimer(w, 1001);
                DestroyWindow(w);
            }
            return 0;
        case WM_DESTROY:
            gLog.push_back("destroy");
            PostQuitMessage(3);
            return 0;
    }
    return 0;
}
INT_PTR appMain(int msg, INT_PTR, INT_PTR) {
    // WM_INITDIALOG is handled inside CreateDialogParam, which is why "init" is logged before this
    // call's own "app 2".
    if (msg == SWELLAPP_LOADED) CreateDialogParam(40001, nullptr, loggingProc, 0);
    gLog.push_back("app " + std::to_string(msg));
    return 0;
}
}  // namespace

TEST_F(Timers, TimersFireInOrderOnTheInjectedClockAndStopWhenKilledOrTheWindowGoes) {
    RegisterDialogResource(40001, DialogTemplate{"Main", 300, 300, {}});
    gLog.clear();
    kv::app::HeadlessDriver driver;
    const int code = RunApplication(driver, AppInfo{"KV Test", "Preferences…", appMain});
    EXPECT_EQ(code, 3);
    const std::vector<std::string> expected = {"app 1", "init", "app 2", "timer 7", "timer 7", "timer 1001", "destroy", "app 3"};
    EXPECT_EQ(gLog, expected);
    // The driver's clock is virtual and stands at the due time of the last timer that fired, so
    // the value is exact and does not depend on machine speed.
    EXPECT_EQ(driver.virtualMs(), 500);
    EXPECT_TRUE(AllWindows().empty());
}

TEST_F(Timers, TheApplicationMenuCarriesAboutPreferencesAndQuitWithTheirShortcuts) {
    kv::app::HeadlessDriver driver;
    // Static because the lambda captures nothing, like the plain function appMain, and can still
    // reach static locals. Statics outlive a run, hence the clear below when tests are repeated.
    static HMENU seen = nullptr;
    static std::vector<std::string> items;
    items.clear();
    auto main = [](int msg, INT_PTR, INT_PTR) -> INT_PTR {
        if (msg == SWELLAPP_LOADED) {
            // No menu resource is registered in this test, so the bar found here comes from the
            // window layer. Its first menu carries the application's name.
            HMENU bar = SWELL_GetCurrentMenu();
            seen = bar;
            items.push_back(MenuLabel(GetMenuItemText(bar, 0)));
            HMENU app = GetSubMenu(bar, 0);
            for (int i = 0; i < GetMenuItemCount(app); ++i) {
                const MenuItem& it = app->items[size_t(i)];
                // Packs an item as label|id|shortcut. About has no shortcut, so its entry ends in
                // a bare bar: "About KV Test|40005|".
                items.push_back(it.separator ? "-" : MenuLabel(it.text) + "|" + std::to_string(it.id) + "|" +
                                                         AcceleratorText(it.accelKey, it.accelFlags));
            }
            PostQuitMessage(0);
        }
        return 0;
    };
    // The second text becomes the label of item 40006, whose shortcut stays Ctrl+,.
    RunApplication(driver, AppInfo{"KV Test", "Audio Settings…", main});
    ASSERT_NE(seen, nullptr);
    const std::vector<std::string> expected = {"KV Test", "About KV Test|40005|", "Audio Settings…|40006|Ctrl+,", "-",
                                               "Quit KV Test|40007|Ctrl+Q"};
    EXPECT_EQ(items, expected);
}

namespace {
INT_PTR comboProc(HWND w, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) {
        for (const char* t : {"32", "64", "128"}) ComboAdd(w, 5, t);
        // Selects "64" from code. This sends no CBN_SELCHANGE, as the expected log holds only the
        // user's later choice.
        ComboSetSelection(w, 5, 1);
        return 1;
    }
    // The value given to EndDialog is what DialogBoxParam returns. In WM_COMMAND the low word is
    // the control's id and the high word its notification code.
    if (msg == WM_COMMAND && LOWORD(wp) == IDOK) EndDialog(w, IDOK);
    if (msg == WM_COMMAND && LOWORD(wp) == 5 && HIWORD(wp) == CBN_SELCHANGE) gLog.push_back("chose " + ComboText(w, 5));
    return 0;
}
}  // namespace

TEST_F(Dialogs, ModalDialogsAndMessageBoxesAreAnsweredByTheScriptAndRecorded) {
    kv::app::HeadlessDriver driver;
    static kv::app::HeadlessDriver* d = &driver;
    static std::vector<INT_PTR> results;
    static std::vector<int> boxes;
    results.clear();
    boxes.clear();
    gLog.clear();
    RegisterDialogResource(40002, DialogTemplate{"Preferences", 300, 200,
                                                 {{5, ControlKind::ComboBox, "", 0, 0, 0, 0},
                                                  {IDOK, ControlKind::DefaultButton, "OK", 0, 0, 0, 0}}});
    // Scripts are used up in order, one for each modal dialog. Entry 2 counts from 0, so this one
    // picks "128" and then presses OK.
    driver.dialogScripts.push_back([](HWND w) {
        UserSelectsComboEntry(w, 5, 2);
        UserClicksButton(w, IDOK);
    });
    // The second dialog's script presses nothing, and its DialogBoxParam returns IDCANCEL.
    driver.dialogScripts.push_back([](HWND) {});  // closed without an answer
    // One answer for three boxes: the first gets IDYES, and once the list is used up a yes/no box
    // yields IDNO and an OK box IDOK.
    driver.boxAnswers = {IDYES};
    auto main = [](int msg, INT_PTR, INT_PTR) -> INT_PTR {
        if (msg != SWELLAPP_LOADED) return 0;
        results.push_back(DialogBoxParam(40002, nullptr, comboProc, 0));
        results.push_back(DialogBoxParam(40002, nullptr, comboProc, 0));
        // No dialog is registered under 99, so the call gives -1 without running a script, and the
        // driver's list of modal dialogs holds just the two that opened.
        results.push_back(DialogBoxParam(99, nullptr, comboProc, 0));
        boxes.push_back(MessageBox(nullptr, "Open it?", "Saved", MB_YESNO));
        boxes.push_back(MessageBox(nullptr, "Again?", "Saved", MB_YESNO));
        boxes.push_back(MessageBox(nullptr, "Done", "Note", MB_OK));
        PostQuitMessage(0);
        return 0;
    };
    RunApplication(driver, AppInfo{"KV Test", "", main});
    EXPECT_EQ(results, (std::vector<INT_PTR>{IDOK, IDCANCEL, -1}));
    EXPECT_EQ(gLog, std::vector<std::string>{"chose 128"});
    EXPECT_EQ(boxes, (std::vector<int>{IDYES, IDNO, IDOK}));
    ASSERT_EQ(d->boxes().size(), 3u);
    EXPECT_EQ(d->boxes()[0].title, "Saved");
    EXPECT_EQ(d->boxes()[0].text, "Open it?");
    EXPECT_EQ(d->boxes()[2].type, MB_OK);
    EXPECT_EQ(d->modalDialogs(), (std::vector<int>{40002, 40002}));
}

namespace {
INT_PTR menuProc(HWND w, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND) gLog.push_back("command " + std::to_string(LOWORD(wp)));
    (void)w;
    return 0;
}
}  // namespace

TEST_F(Dialogs, ShortcutsOfTheWindowMenuInvokeTheirCommandAndOtherKeysReachTheView) {
    kv::app::HeadlessDriver driver;
    RegisterDialogResource(40001, DialogTemplate{"Main", 300, 300, {}});
    RegisterMenuResource(40004, sampleMenus());
    gLog.clear();
    static HWND main = nullptr;
    static HMENU m = nullptr;
    static kv::app::HeadlessDriver* d = &driver;
    auto app = [](int msg, INT_PTR p1, INT_PTR) -> INT_PTR {
        if (msg == SWELLAPP_LOADED) {
            main = CreateDialogParam(40001, nullptr, menuProc, 0);
            m = LoadMenu(40004);
            // The typed key is matched against this key and these modifiers, so they are set
            // before any key is sent.
            SetMenuItemModifier(m, 40029, 'S', FCONTROL | FSHIFT);
            SetMenu(main, m);
            // Matches the item although the event also carries FVIRTKEY. The plain S below has the
            // same key without Ctrl and Shift and must not match.
            KeyEvent ctrlShiftS{'S', FVIRTKEY | FCONTROL | FSHIFT, "S"};
            KeyEvent plainS{'S', FVIRTKEY, "s"};
            // The command runs inside typeKey, so "command 40029" is in the log before "taken".
            gLog.push_back(d->typeKey(main, ctrlShiftS) ? "taken" : "not taken");
            gLog.push_back(d->typeKey(main, plainS) ? "taken" : "not taken");  // no editor: nobody
            InvokeMenuCommand(main, 40005);
            PostQuitMessage(0);
        }
        // Expected to stay silent: the window has a menu of its own, and both commands go to its
        // procedure.
        if (msg == SWELLAPP_ONCOMMAND) gLog.push_back("app command " + std::to_string(p1));
        return 0;
    };
    RunApplication(driver, AppInfo{"KV Test", "", app});
    // SetMenu did not take ownership; the test frees the menu after the run, when no more keys or
    // commands can arrive.
    DestroyMenu(m);
    const std::vector<std::string> expected = {"command 40029", "taken", "not taken", "command 40005"};
    EXPECT_EQ(gLog, expected);
}

namespace {
INT_PTR frameProc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
    // lp packs the client size, width in the low word and height in the high word. Sizes reported
    // with another wp value are left out of the log.
    if (msg == WM_SIZE && wp == SIZE_RESTORED)
        gLog.push_back("size " + std::to_string(LOWORD(WPARAM(lp))) + "x" + std::to_string(HIWORD(WPARAM(lp))));
    return 0;
}
std::string text(const RECT& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}
}  // namespace

TEST_F(Dialogs, ATopLevelWindowsFrameAndFullScreenStateAreSetReadAndSizeItsClientArea) {
    kv::app::HeadlessDriver driver;
    // Gives the centring known numbers: a 400 x 300 window goes to left (1600 - 400) / 2 = 600 and
    // top (900 - 300) / 2 = 300, so its frame is 600 300 1000 600.
    driver.screen = RECT{0, 0, 1600, 900};
    static std::vector<std::string> seen;
    seen.clear();
    gLog.clear();
    RegisterDialogResource(40001, DialogTemplate{"Main", 400, 300, {}});
    auto main = [](int msg, INT_PTR, INT_PTR) -> INT_PTR {
        if (msg != SWELLAPP_LOADED) return 0;
        HWND w = CreateDialogParam(40001, nullptr, frameProc, 0);
        RECT r;
        CenterWindow(w);
        GetWindowFrame(w, &r);
        seen.push_back("centred " + text(r));
        // A frame may begin left of the screen. The size is 970 - (-30) = 1000 by 640 - 40 = 600,
        // and the client area is just as large, since the headless window has no borders.
        SetWindowFrame(w, RECT{-30, 40, 970, 640});
        GetWindowFrame(w, &r);
        seen.push_back("moved " + text(r));
        GetClientRect(w, &r);
        seen.push_back("client " + text(r));
        // Left and right are both 10, so the frame set before must survive unchanged.
        SetWindowFrame(w, RECT{10, 10, 10, 500});  // no width: refused
        GetWindowFrame(w, &r);
        seen.push_back("kept " + text(r));
        seen.push_back(IsWindowFullScreen(w) ? "full" : "windowed");
        SetWindowFullScreen(w, true);
        seen.push_back(IsWindowFullScreen(w) ? "full" : "windowed");
        // In full screen the window covers driver.screen exactly.
        GetScreenRect(w, &r);
        seen.push_back("screen " + text(r));
        seen.push_back(GetWindowFrame(nullptr, &r) ? "frame of nothing" : "no frame of nothing");
        PostQuitMessage(0);
        return 0;
    };
    RunApplication(driver, AppInfo{"KV Test", "", main});
    EXPECT_EQ(seen, (std::vector<std::string>{"centred 600 300 1000 600", "moved -30 40 970 640", "client 0 0 1000 600",
                                              "kept -30 40 970 640", "windowed", "full", "screen 0 0 1600 900",
                                              "no frame of nothing"}));
    // Only the accepted SetWindowFrame is logged. Centring keeps the size, the refused frame
    // changes nothing, and going full screen sends no SIZE_RESTORED.
    EXPECT_EQ(gLog, std::vector<std::string>{"size 1000x600"});
}
