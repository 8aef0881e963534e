// The SWELL-shaped window layer: window, timer, menu and resource bookkeeping; what shows
// on screen is the driver's.
#include "swell/swell.h"

#include <algorithm>
#include <map>

namespace swell {

namespace {

// Keeps the books of a small window system: menus, dialogs, windows, controls and timers all live
// in one static State. Calls change that state first and then tell the driver, which does the
// showing, waiting and answering. Messages go straight to a window's procedure as plain function
// calls, so a handler may change or destroy things while its caller is still running.
// RunApplication installs the driver, leads the app through its start, loop and end, and destroys
// leftover windows before it removes the driver.
struct Timer {
    HWND window;
    UINT_PTR id;
    UINT period;
    // Time of the next call in milliseconds, on the driver's clock.
    std::int64_t due;
    // When empty, the timer arrives as WM_TIMER at its window instead.
    std::function<void()> proc;
};

struct State {
    Driver* driver = nullptr;
    AppInfo app;
    std::map<int, std::vector<MenuTemplate>> menus;
    std::map<int, DialogTemplate> dialogs;
    // An HWND is the raw address of one of these objects. Holding them by unique_ptr keeps the
    // address stable when the vector grows.
    std::vector<std::unique_ptr<Window>> windows;
    std::vector<Timer> timers;
    std::unique_ptr<Menu> appMenuBar;
    // Only remembered here; DestroyMenu does not clear it when that menu goes.
    HMENU defaultModalMenu = nullptr;
    bool quit = false;
    int exitCode = 0;
};

State& S() {
    // Built on first use, so resources registered during static initialisation already find it
    // constructed.
    static State state;
    return state;
}

// Builds a menu tree that the caller owns. A template with children becomes a submenu entry and
// its id is dropped; the text "-" makes a separator.
HMENU build(const std::vector<MenuTemplate>& items) {
    auto* m = new Menu;
    for (const auto& t : items) {
        MenuItem item;
        if (!t.items.empty()) {
            item.text = t.text;
            item.submenu.reset(build(t.items));
        } else if (t.text == "-") {
            item.separator = true;
        } else {
            item.text = t.text;
            item.id = t.id;
        }
        m->items.push_back(std::move(item));
    }
    return m;
}

// Declared ahead because copyItem and copyMenu call each other for nested menus.
MenuItem copyItem(const MenuItem& src);

HMENU copyMenu(const Menu& src) {
    auto* m = new Menu;
    for (const auto& item : src.items) m->items.push_back(copyItem(item));
    return m;
}

MenuItem copyItem(const MenuItem& src) {
    MenuItem item;
    item.text = src.text;
    item.id = src.id;
    item.separator = src.separator;
    item.accelKey = src.accelKey;
    item.accelFlags = src.accelFlags;
    // Submenus are copied in depth, so the duplicate shares nothing with the source and either can
    // be destroyed first.
    if (src.submenu) item.submenu.reset(copyMenu(*src.submenu));
    return item;
}

// Searches depth first and returns the first match. Separators and submenu entries are passed
// over, so their ids never count as commands. The pointer holds only until the items of that menu
// change.
MenuItem* findItem(Menu* menu, int command) {
    if (!menu) return nullptr;
    for (auto& item : menu->items) {
        if (!item.submenu && !item.separator && item.id == command) return &item;
        if (item.submenu)
            if (MenuItem* found = findItem(item.submenu.get(), command)) return found;
    }
    return nullptr;
}

// The menu that holds the command and the item's position in it.
bool locate(Menu* menu, int command, Menu*& owner, size_t& pos) {
    if (!menu) return false;
    for (size_t i = 0; i < menu->items.size(); ++i) {
        auto& item = menu->items[i];
        if (!item.submenu && !item.separator && item.id == command) {
            owner = menu;
            pos = i;
            return true;
        }
        if (item.submenu && locate(item.submenu.get(), command, owner, pos)) return true;
    }
    return false;
}

size_t clampPos(HMENU menu, int pos) {
    // Turns a position into a valid insert index. With three items, -1 and 7 both become 3, which
    // appends, while 1 stays 1.
    return pos < 0 ? menu->items.size() : std::min(size_t(pos), menu->items.size());
}

// A changed menu does not know which window shows it, so the driver is told about every window
// that has one.
void touchMenus() {
    if (!S().driver) return;
    for (auto& w : S().windows)
        if (w->menu) S().driver->menuChanged(w.get());
}

HWND makeWindow(int resourceId, DLGPROC proc, bool modal) {
    auto it = S().dialogs.find(resourceId);
    // An unregistered id gives no window; DialogBoxParam turns that into -1.
    if (it == S().dialogs.end()) return nullptr;
    auto w = std::make_unique<Window>();
    w->resourceId = resourceId;
    w->title = it->second.title;
    w->proc = proc;
    w->clientWidth = it->second.width;
    w->clientHeight = it->second.height;
    w->modal = modal;
    // Controls are copies of the template, so edits in an open dialog do not reach the registered
    // resource.
    for (const auto& c : it->second.controls) {
        Control control;
        control.id = c.id;
        control.kind = c.kind;
        control.text = c.text;
        control.x = c.x;
        control.y = c.y;
        control.width = c.width;
        control.height = c.height;
        w->controls.push_back(std::move(control));
    }
    HWND h = w.get();
    // Listed before the driver hears of it, because calls made from windowCreated need IsWindow to
    // hold.
    S().windows.push_back(std::move(w));
    if (S().driver) S().driver->windowCreated(h);
    return h;
}

}  // namespace

// ---- resources

void RegisterMenuResource(int id, std::vector<MenuTemplate> menus) { S().menus[id] = std::move(menus); }
void RegisterDialogResource(int id, DialogTemplate dialog) { S().dialogs[id] = std::move(dialog); }
bool HasDialogResource(int id) { return S().dialogs.count(id) != 0; }

// ---- menus

HMENU CreatePopupMenu() { return new Menu; }
void DestroyMenu(HMENU menu) {
    // The application's menu bar belongs to State; deleting it here would free it a second time
    // later.
    if (menu == S().appMenuBar.get()) return;
    delete menu;
}

HMENU LoadMenu(int resourceId) {
    auto it = S().menus.find(resourceId);
    return it == S().menus.end() ? nullptr : build(it->second);
}

HMENU SWELL_DuplicateMenu(HMENU menu) { return menu ? copyMenu(*menu) : nullptr; }
HMENU SWELL_GetCurrentMenu() { return S().appMenuBar.get(); }
// The menu stays the caller's property; only its address is kept.
void SWELL_SetDefaultModalWindowMenu(HMENU menu) { S().defaultModalMenu = menu; }
HMENU SWELL_GetDefaultModalWindowMenu() { return S().defaultModalMenu; }

int GetMenuItemCount(HMENU menu) { return menu ? int(menu->items.size()) : 0; }

HMENU GetSubMenu(HMENU menu, int pos) {
    if (!menu || pos < 0 || pos >= int(menu->items.size())) return nullptr;
    return menu->items[size_t(pos)].submenu.get();
}

int GetMenuItemID(HMENU menu, int pos) {
    if (!menu || pos < 0 || pos >= int(menu->items.size())) return -1;
    const auto& item = menu->items[size_t(pos)];
    // An entry that opens a submenu has no command id and answers -1, like a position out of
    // range.
    return item.submenu ? -1 : item.id;
}

std::string GetMenuItemText(HMENU menu, int pos) {
    if (!menu || pos < 0 || pos >= int(menu->items.size())) return {};
    return menu->items[size_t(pos)].text;
}

bool IsMenuSeparator(HMENU menu, int pos) {
    return menu && pos >= 0 && pos < int(menu->items.size()) && menu->items[size_t(pos)].separator;
}

bool InsertMenuItem(HMENU menu, int pos, const std::string& text, int id) {
    if (!menu) return false;
    MenuItem item;
    item.text = text;
    item.id = id;
    menu->items.insert(menu->items.begin() + std::ptrdiff_t(clampPos(menu, pos)), std::move(item));
    touchMenus();
    return true;
}

bool InsertSubMenu(HMENU menu, int pos, const std::string& text, HMENU submenu) {
    if (!menu || !submenu) return false;
    MenuItem item;
    item.text = text;
    // From here the parent menu owns the submenu, so the caller must not destroy it. When the call
    // is refused above, it still belongs to the caller.
    item.submenu.reset(submenu);
    menu->items.insert(menu->items.begin() + std::ptrdiff_t(clampPos(menu, pos)), std::move(item));
    touchMenus();
    return true;
}

bool InsertSeparator(HMENU menu, int pos) {
    if (!menu) return false;
    MenuItem item;
    item.separator = true;
    menu->items.insert(menu->items.begin() + std::ptrdiff_t(clampPos(menu, pos)), std::move(item));
    touchMenus();
    return true;
}

bool DeleteMenu(HMENU menu, UINT idOrPos, UINT flags) {
    if (!menu) return false;
    // By position, only this menu's own entries count. Otherwise the value is a command id, which
    // is also looked for in submenus.
    if (flags & MF_BYPOSITION) {
        if (idOrPos >= menu->items.size()) return false;
        // Erasing an entry that has a submenu destroys the whole tree below it, and handles to it
        // become invalid.
        menu->items.erase(menu->items.begin() + std::ptrdiff_t(idOrPos));
        touchMenus();
        return true;
    }
    Menu* owner = nullptr;
    size_t pos = 0;
    if (!locate(menu, int(idOrPos), owner, pos)) return false;
    owner->items.erase(owner->items.begin() + std::ptrdiff_t(pos));
    touchMenus();
    return true;
}

void DeleteTrailingSeparators(HMENU menu) {
    if (!menu) return;
    while (!menu->items.empty() && menu->items.back().separator) menu->items.pop_back();
    touchMenus();
}

bool SetMenuItemModifier(HMENU menu, int command, int key, unsigned flags) {
    MenuItem* item = findItem(menu, command);
    if (!item) return false;
    item->accelKey = key;
    // Other flag bits are dropped because shortcuts are compared for equality with just these
    // three modifiers.
    item->accelFlags = flags & (FSHIFT | FCONTROL | FALT);
    touchMenus();
    return true;
}

const MenuItem* FindMenuItem(HMENU menu, int command) { return findItem(menu, command); }

std::string AcceleratorText(int key, unsigned flags) {
    if (!key) return {};
    std::string text;
    if (flags & FCONTROL) text += "Ctrl+";
    if (flags & FALT) text += "Alt+";
    if (flags & FSHIFT) text += "Shift+";
    // Function keys run from 0x70 to 0x7B: 0x74 gives 0x74 - 0x70 + 1 = 5, shown as "F5". This
    // test comes before the one for printable characters, whose range overlaps it.
    if (key >= 0x70 && key <= 0x7B) return text + "F" + std::to_string(key - 0x70 + 1);
    if (key == 0x1B) return text + "Esc";
    if (key == 0x0D) return text + "Return";
    // Lower-case letters are shown as capitals: 'a' is 97, and 97 - 32 = 65 is 'A'.
    if (key > 32 && key < 127) return text + char(key >= 'a' && key <= 'z' ? key - 32 : key);
    // A key without a name is shown by its code, such as "#9".
    return text + "#" + std::to_string(key);
}

// Gives the plain text of a menu entry: single ampersands go, a doubled one becomes one, and a tab
// ends the label. "&Save && Exit\tCtrl+S" becomes "Save & Exit".
std::string MenuLabel(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\t') break;
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

// ---- windows

HWND CreateDialogParam(int resourceId, HWND, DLGPROC proc, LPARAM param) {
    HWND w = makeWindow(resourceId, proc, false);
    if (!w) return nullptr;
    SendMessage(w, WM_INITDIALOG, 0, param);
    // The procedure may have closed the window while handling WM_INITDIALOG; the caller then gets
    // null and no stale handle.
    return IsWindow(w) ? w : nullptr;
}

INT_PTR DialogBoxParam(int resourceId, HWND, DLGPROC proc, LPARAM param) {
    HWND w = makeWindow(resourceId, proc, true);
    if (!w) return -1;
    SendMessage(w, WM_INITDIALOG, 0, param);
    // A dialog that destroyed itself during initialisation counts as cancelled.
    if (!IsWindow(w)) return IDCANCEL;
    w->visible = true;
    if (S().driver) {
        S().driver->windowChanged(w);
        // A dialog already ended during initialisation is not run at all, and its result is used
        // directly.
        if (!w->modalDone) S().driver->runModal(w);
    }
    // Without a driver nothing can run the dialog, so it ends as cancelled unless its procedure
    // has set a result. The result must be read before DestroyWindow frees the window.
    const INT_PTR result = w->modalDone ? w->modalResult : IDCANCEL;
    DestroyWindow(w);
    return result;
}

void EndDialog(HWND window, INT_PTR result) {
    if (!IsWindow(window)) return;
    window->modalDone = true;
    window->modalResult = result;
    // A modal window stays alive here because DialogBoxParam still reads its result and destroys
    // it afterwards. A modeless one has nobody waiting and goes at once.
    if (!window->modal) DestroyWindow(window);
}

// Compares addresses with the list and never looks into the handle, so it can also be asked about
// a window that was already destroyed.
bool IsWindow(HWND window) {
    if (!window) return false;
    for (auto& w : S().windows)
        if (w.get() == window) return true;
    return false;
}

bool DestroyWindow(HWND window) {
    // The flag stops a second round when the WM_DESTROY handler itself calls DestroyWindow.
    if (!IsWindow(window) || window->destroying) return false;
    window->destroying = true;
    // Timers go first, so none can fire for a window that is being taken down.
    S().timers.erase(std::remove_if(S().timers.begin(), S().timers.end(),
                                    [&](const Timer& t) { return t.window == window; }),
                     S().timers.end());
    // The window is still listed at this point, so its procedure can read controls and text one
    // last time. The memory is freed only after the driver has been told.
    SendMessage(window, WM_DESTROY, 0, 0);
    if (S().driver) S().driver->windowDestroyed(window);
    auto& ws = S().windows;
    ws.erase(std::remove_if(ws.begin(), ws.end(), [&](const auto& w) { return w.get() == window; }), ws.end());
    return true;
}

INT_PTR SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A destroyed window or one without a procedure answers 0, which a caller cannot tell from a
    // handler that returned 0.
    if (!IsWindow(window) || !window->proc) return 0;
    return window->proc(window, msg, wParam, lParam);
}

void ShowWindow(HWND window, int how) {
    if (!IsWindow(window)) return;
    // Every value other than SW_HIDE counts as visible.
    window->visible = how != SW_HIDE;
    if (S().driver) S().driver->windowChanged(window);
}

void SetWindowText(HWND window, const std::string& text) {
    if (!IsWindow(window)) return;
    window->title = text;
    if (S().driver) S().driver->windowChanged(window);
}

void SetClientSize(HWND window, int width, int height) {
    if (!IsWindow(window)) return;
    window->clientWidth = width;
    window->clientHeight = height;
    if (S().driver) S().driver->windowChanged(window);
}

bool GetClientRect(HWND window, RECT* rect) {
    if (!IsWindow(window) || !rect) return false;
    *rect = RECT{0, 0, window->clientWidth, window->clientHeight};
    return true;
}

void CenterWindow(HWND window) {
    if (IsWindow(window) && S().driver) S().driver->centerWindow(window);
}

bool GetWindowFrame(HWND window, RECT* frame) {
    if (!IsWindow(window) || !frame) return false;
    // The driver gets the chance to update the stored position and size before they are read.
    if (S().driver) S().driver->readFrame(window);
    *frame = RECT{window->left, window->top, window->left + window->clientWidth, window->top + window->clientHeight};
    return true;
}

void SetWindowFrame(HWND window, const RECT& frame) {
    // An empty or inverted rectangle is ignored and the window keeps its old frame.
    if (!IsWindow(window) || frame.right <= frame.left || frame.bottom <= frame.top) return;
    window->left = frame.left;
    window->top = frame.top;
    window->clientWidth = frame.right - frame.left;
    window->clientHeight = frame.bottom - frame.top;
    if (S().driver) S().driver->frameChanged(window);
}

bool IsWindowFullScreen(HWND window) {
    if (!IsWindow(window)) return false;
    if (S().driver) S().driver->readFrame(window);
    return window->fullScreen;
}

void SetWindowFullScreen(HWND window, bool on) {
    // Setting the state it already has does nothing, so the driver hears only of real changes.
    if (!IsWindow(window) || window->fullScreen == on) return;
    window->fullScreen = on;
    if (S().driver) S().driver->fullScreenChanged(window);
}

bool GetScreenRect(HWND window, RECT* screen) {
    if (!IsWindow(window) || !screen || !S().driver) return false;
    return S().driver->screenRect(window, *screen);
}

void SetMenu(HWND window, HMENU menu) {
    if (!IsWindow(window)) return;
    // Only the handle is stored, and the menu set before is not destroyed here. A caller that
    // replaces a menu still has to deal with the old one.
    window->menu = menu;
    if (S().driver) S().driver->menuChanged(window);
}

HMENU GetMenu(HWND window) { return IsWindow(window) ? window->menu : nullptr; }

void InvokeMenuCommand(HWND window, int command) {
    // The window's own menu comes first. A command it does not hold goes to the application's
    // handler, which is how entries of the application menu arrive there.
    if (IsWindow(window) && window->menu && findItem(window->menu, command)) {
        SendMessage(window, WM_COMMAND, MAKEWPARAM(UINT(command), 0), 0);
        return;
    }
    if (S().app.appMain) S().app.appMain(SWELLAPP_ONCOMMAND, INT_PTR(command), 0);
}

// ---- dialog controls

Control* GetDlgItem(HWND dialog, int id) {
    // The pointer returned leads into the dialog's control list, so it must not be kept beyond the
    // life of the window. Of several controls with one id the first is found.
    if (!IsWindow(dialog)) return nullptr;
    for (auto& c : dialog->controls)
        if (c.id == id) return &c;
    return nullptr;
}

void SetDlgItemText(HWND dialog, int id, const std::string& text) {
    if (Control* c = GetDlgItem(dialog, id)) {
        c->text = text;
        if (S().driver) S().driver->windowChanged(dialog);
    }
}

std::string GetDlgItemText(HWND dialog, int id) {
    Control* c = GetDlgItem(dialog, id);
    return c ? c->text : std::string();
}

void ComboReset(HWND dialog, int id) {
    if (Control* c = GetDlgItem(dialog, id)) {
        c->items.clear();
        // -1 means no entry is selected.
        c->selection = -1;
        if (S().driver) S().driver->windowChanged(dialog);
    }
}

void ComboAdd(HWND dialog, int id, const std::string& text) {
    if (Control* c = GetDlgItem(dialog, id)) {
        c->items.push_back(text);
        if (S().driver) S().driver->windowChanged(dialog);
    }
}

void ComboSetSelection(HWND dialog, int id, int index) {
    if (Control* c = GetDlgItem(dialog, id)) {
        // An index outside the list clears the selection. The procedure gets no message, unlike
        // with UserSelectsComboEntry.
        c->selection = index >= 0 && index < int(c->items.size()) ? index : -1;
        if (S().driver) S().driver->windowChanged(dialog);
    }
}

int ComboGetSelection(HWND dialog, int id) {
    Control* c = GetDlgItem(dialog, id);
    return c ? c->selection : -1;
}

std::string ComboText(HWND dialog, int id) {
    Control* c = GetDlgItem(dialog, id);
    if (!c || c->selection < 0 || c->selection >= int(c->items.size())) return {};
    return c->items[size_t(c->selection)];
}

void UserSelectsComboEntry(HWND dialog, int id, int index) {
    Control* c = GetDlgItem(dialog, id);
    // A choice that does not exist is ignored: the selection stays and no message is sent.
    if (!c || index < 0 || index >= int(c->items.size())) return;
    c->selection = index;
    // The selection is stored first, so the handler already reads the new entry.
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(UINT(id), CBN_SELCHANGE), 0);
}

void UserClicksButton(HWND dialog, int id) {
    if (!IsWindow(dialog)) return;
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(UINT(id), BN_CLICKED), 0);
}

// ---- timers

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT ms) { return SetTimer(window, id, ms, nullptr); }

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT ms, std::function<void()> proc) {
    // A timer without a window needs a function, as there would be nobody to receive WM_TIMER.
    // With a window the function may be empty.
    if (window ? !IsWindow(window) : !proc) return 0;
    const std::int64_t now = S().driver ? S().driver->nowMs() : 0;
    // Window and id together name a timer. Setting it again replaces period and function and
    // starts a full new period; no second timer appears.
    for (auto& t : S().timers)
        if (t.window == window && t.id == id) {
            t.period = ms;
            t.due = now + ms;
            t.proc = std::move(proc);
            if (S().driver) S().driver->timersChanged();
            return id;
        }
    S().timers.push_back(Timer{window, id, ms, now + ms, std::move(proc)});
    if (S().driver) S().driver->timersChanged();
    return id;
}

bool KillTimer(HWND window, UINT_PTR id) {
    auto& ts = S().timers;
    auto it = std::find_if(ts.begin(), ts.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == ts.end()) return false;
    ts.erase(it);
    // The driver hears of each change, since the time it may wait until the next timer can be
    // different now.
    if (S().driver) S().driver->timersChanged();
    return true;
}

std::int64_t RunDueTimers() {
    if (!S().driver) return -1;
    const std::int64_t now = S().driver->nowMs();
    // Collect first: a handler may set, kill or destroy.
    std::vector<std::pair<HWND, UINT_PTR>> due;
    for (auto& t : S().timers)
        if (t.due <= now) {
            due.emplace_back(t.window, t.id);
            // Counted from now and not from the missed time, so late ticks are not made up. With
            // period 20, due 100 and now 175 there is one call, and the next is due at 195. The
            // minimum of 1 keeps a zero period from staying due at the same instant.
            t.due = now + std::max<UINT>(t.period, 1);
        }
    for (const auto& entry : due) {
        const HWND w = entry.first;
        const UINT_PTR id = entry.second;
        // Looked up again for each entry, because an earlier handler may have killed the timer,
        // destroyed its window or moved the list in memory. Once quit is posted the remaining
        // entries are skipped.
        auto it = std::find_if(S().timers.begin(), S().timers.end(),
                               [&](const Timer& t) { return t.window == w && t.id == id; });
        if (it == S().timers.end() || S().quit) continue;
        if (it->proc) {
            auto proc = it->proc;  // the call may kill or replace the timer
            proc();
        } else {
            SendMessage(w, WM_TIMER, id, 0);
        }
    }
    // Asked after the handlers have run, so timers they set and the time they took are counted.
    return MsUntilNextTimer();
}

std::int64_t MsUntilNextTimer() {
    if (!S().driver || S().timers.empty()) return -1;
    std::int64_t next = INT64_MAX;
    const std::int64_t after = S().driver->nowMs();
    // An overdue timer counts as 0, which keeps negative results for the case that there is
    // nothing to wait for.
    for (auto& t : S().timers) next = std::min(next, std::max<std::int64_t>(0, t.due - after));
    return next;
}

// ---- message boxes and keys

int MessageBox(HWND parent, const std::string& text, const std::string& title, UINT type) {
    // Without a driver nobody can be asked, so a yes/no question is answered with No and any other
    // box with OK.
    if (!S().driver) return (type & 0xF) == MB_YESNO ? IDNO : IDOK;
    return S().driver->messageBox(parent, text, title, type);
}

bool PreTranslateKey(KeyTarget& target, const KeyEvent& event) {
    if (!S().app.appMain) return false;
    // Both objects are lent by address for the length of this call. A nonzero answer means the
    // application has used up the key.
    return S().app.appMain(SWELLAPP_PROCESSMESSAGE, reinterpret_cast<INT_PTR>(&target),
                           reinterpret_cast<INT_PTR>(&event)) != 0;
}

// ---- the application

void PostQuitMessage(int exitCode) {
    // The first request decides the exit code; later ones change nothing.
    if (S().quit) return;
    S().quit = true;
    S().exitCode = exitCode;
    // Lets a waiting driver look again and find that quit was posted.
    if (S().driver) S().driver->timersChanged();
}

bool QuitPosted() { return S().quit; }

int RunApplication(Driver& driver, const AppInfo& info) {
    State& s = S();
    // Only the address is kept, so the driver must live until this call returns.
    s.driver = &driver;
    s.app = info;
    s.quit = false;
    s.exitCode = 0;
    // Linux has no application menu of its own: the layer offers one named after the app.
    s.appMenuBar = std::make_unique<Menu>();
    {
        HMENU appMenu = CreatePopupMenu();
        InsertMenuItem(appMenu, -1, "&About " + info.name, 40005);
        // An app without its own wording gets the standard label.
        InsertMenuItem(appMenu, -1, info.preferencesText.empty() ? "&Preferences…" : info.preferencesText, 40006);
        InsertSeparator(appMenu, -1);
        InsertMenuItem(appMenu, -1, "&Quit " + info.name, 40007);
        SetMenuItemModifier(appMenu, 40006, ',', FCONTROL);
        SetMenuItemModifier(appMenu, 40007, 'Q', FCONTROL);
        // The bar takes over the menu, so appMenu needs no DestroyMenu.
        InsertSubMenu(s.appMenuBar.get(), 0, info.name, appMenu);
    }
    if (info.appMain) info.appMain(SWELLAPP_ONLOAD, 0, 0);
    // Quitting during SWELLAPP_ONLOAD skips this step and the loop, but SWELLAPP_DESTROY below is
    // still sent.
    if (!s.quit && info.appMain) info.appMain(SWELLAPP_LOADED, 0, 0);
    if (!s.quit) driver.runLoop();
    if (info.appMain) info.appMain(SWELLAPP_DESTROY, 0, 0);
    // Whatever the app left open goes now, its procedures still answering.
    while (!s.windows.empty()) DestroyWindow(s.windows.back().get());
    // Timers without a window are not removed by DestroyWindow, so they have to be dropped here.
    s.timers.clear();
    // The driver belongs to the caller; from here on calls into the layer find none.
    s.driver = nullptr;
    return s.exitCode;
}

Driver* CurrentDriver() { return S().driver; }
const AppInfo& CurrentApp() { return S().app; }

// Returns a copy, so a caller may destroy windows while walking through it, checking later handles
// with IsWindow.
std::vector<HWND> AllWindows() {
    std::vector<HWND> out;
    for (auto& w : S().windows) out.push_back(w.get());
    return out;
}

void ResetForTests() {
    State& s = S();
    // Windows go without WM_DESTROY and without a word to the driver, unlike at the end of
    // RunApplication. Handles from before this call are no longer valid.
    s.windows.clear();
    s.timers.clear();
    s.menus.clear();
    s.dialogs.clear();
    s.appMenuBar.reset();
    s.defaultModalMenu = nullptr;
    s.quit = false;
    s.exitCode = 0;
    s.driver = nullptr;
    s.app = AppInfo();
}

}  // namespace swell
