#pragma once
// A SWELL-shaped window layer for the standalone apps: the application callback, dialogs
// made from resource ids, window messages, timers, menus and message boxes, with the
// Win32 names and message numbers the app code is written against. One driver shows it all
// (GTK, or headless for tests and screenshots). Main thread only, like SWELL itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace swell {

using UINT = unsigned;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;

struct Window;
struct Menu;
using HWND = Window*;
using HMENU = Menu*;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

constexpr UINT LOWORD(WPARAM w) { return UINT(w & 0xFFFF); }
constexpr UINT HIWORD(WPARAM w) { return UINT((w >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(UINT lo, UINT hi) { return WPARAM((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)); }

// Window messages (Win32 numbers).
enum : UINT {
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_CLOSE = 0x0010,
    WM_GETMINMAXINFO = 0x0024,
    WM_KEYDOWN = 0x0100,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_TIMER = 0x0113,
};
// WM_SIZE kinds.
enum : WPARAM { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// WM_COMMAND notification codes (high word).
enum : UINT { BN_CLICKED = 0, CBN_SELCHANGE = 1 };
// Dialog results and standard button ids.
enum : INT_PTR { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };
// Message box kinds.
enum : UINT { MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4, MB_ICONERROR = 0x10 };
// Menu calls.
enum : UINT { MF_BYCOMMAND = 0x0, MF_BYPOSITION = 0x400 };
// Accelerator modifier flags: FCONTROL stands where the desktop's command key would.
enum : unsigned { FVIRTKEY = 1, FSHIFT = 4, FCONTROL = 8, FALT = 16 };
// ShowWindow.
enum : int { SW_HIDE = 0, SW_SHOW = 5 };

// Application callback messages, as SWELL numbers them.
enum : int {
    SWELLAPP_ONLOAD = 1,            // the app starts: make the host and the app object
    SWELLAPP_LOADED = 2,            // start-up finished: menus and the main window
    SWELLAPP_DESTROY = 3,           // the application quits
    SWELLAPP_ONCOMMAND = 153,       // a command from the application menu (parameter 1)
    SWELLAPP_PROCESSMESSAGE = 256,  // a key event before dispatch (parameter 1: KeyTarget*, 2: KeyEvent*)
};

struct POINT {
    int x = 0, y = 0;
};
struct RECT {
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct MINMAXINFO {
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// ---- resources
// A menu template: an item with children is a submenu; an item with text "-" a separator.
struct MenuTemplate {
    std::string text;
    int id = 0;
    std::vector<MenuTemplate> items;
    MenuTemplate(std::string text_, int id_ = 0, std::vector<MenuTemplate> items_ = {})
        : text(std::move(text_)), id(id_), items(std::move(items_)) {}
};
// A dialog control.
enum class ControlKind { Static, ComboBox, Button, DefaultButton };
struct ControlTemplate {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;  // dialog units, for drivers that lay out by hand
};
struct DialogTemplate {
    std::string title;
    int width = 300, height = 300;  // client size until the procedure sizes it
    std::vector<ControlTemplate> controls;
};
// Both replace an earlier resource of the same id.
void RegisterMenuResource(int id, std::vector<MenuTemplate> menus);
void RegisterDialogResource(int id, DialogTemplate dialog);
bool HasDialogResource(int id);

// ---- menus
// One menu item; a separator has neither text nor id.
struct MenuItem {
    std::string text;  // "&Save Screenshot\tCtrl+Shift+S": '&' marks the mnemonic, after the tab the shortcut
    int id = 0;
    bool separator = false;
    std::unique_ptr<Menu> submenu;
    int accelKey = 0;         // virtual key of the shortcut set with SetMenuItemModifier, 0 none
    unsigned accelFlags = 0;  // FSHIFT | FCONTROL | FALT
};
struct Menu {
    std::vector<MenuItem> items;
};

HMENU CreatePopupMenu();
void DestroyMenu(HMENU menu);
// A new menu built from the resource's menus (one item per menu, each a submenu); null
// when no such resource is registered.
HMENU LoadMenu(int resourceId);
HMENU SWELL_DuplicateMenu(HMENU menu);
// The menu bar the platform offers the app (the application menu), or null without one.
// The layer owns it.
HMENU SWELL_GetCurrentMenu();
void SWELL_SetDefaultModalWindowMenu(HMENU menu);
HMENU SWELL_GetDefaultModalWindowMenu();
int GetMenuItemCount(HMENU menu);
HMENU GetSubMenu(HMENU menu, int pos);
int GetMenuItemID(HMENU menu, int pos);  // -1 for a submenu or a position out of range
std::string GetMenuItemText(HMENU menu, int pos);
bool IsMenuSeparator(HMENU menu, int pos);
// Inserts at pos (clamped to the end); the menu takes ownership of a submenu.
bool InsertMenuItem(HMENU menu, int pos, const std::string& text, int id);
bool InsertSubMenu(HMENU menu, int pos, const std::string& text, HMENU submenu);
bool InsertSeparator(HMENU menu, int pos);
// MF_BYCOMMAND searches submenus too; deleting a submenu destroys it.
bool DeleteMenu(HMENU menu, UINT idOrPos, UINT flags);
// Removes separators at the end of the menu.
void DeleteTrailingSeparators(HMENU menu);
// The shortcut of the item with this command (searched in submenus too). key: a
// virtual-key code or an upper-case letter; flags: FSHIFT | FCONTROL | FALT.
bool SetMenuItemModifier(HMENU menu, int command, int key, unsigned flags);
// The item with this command, searched in submenus, or null.
const MenuItem* FindMenuItem(HMENU menu, int command);
// "Ctrl+Shift+S" for a shortcut, empty without one.
std::string AcceleratorText(int key, unsigned flags);
// The text without '&' marks and without the shortcut part after a tab.
std::string MenuLabel(const std::string& text);

// ---- windows
struct Control {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string text;
    std::vector<std::string> items;  // combo box entries
    int selection = -1;
    int x = 0, y = 0, width = 0, height = 0;  // from the template
};
struct Window {
    int resourceId = 0;
    std::string title;
    DLGPROC proc = nullptr;
    LPARAM userData = 0;
    int clientWidth = 0, clientHeight = 0;
    bool visible = false;
    bool modal = false;
    bool modalDone = false;
    INT_PTR modalResult = 0;
    bool destroying = false;
    HMENU menu = nullptr;  // not owned
    int left = 0, top = 0;  // the outer window's place on the screen, as the driver last knew it
    bool fullScreen = false;
    std::vector<Control> controls;
    void* driverData = nullptr;  // the driver's own record
};

// A modeless dialog from a resource: the driver makes its window, then WM_INITDIALOG
// (lParam = param) runs. Null when there is no such resource.
HWND CreateDialogParam(int resourceId, HWND parent, DLGPROC proc, LPARAM param);
// A modal dialog: returns the value given to EndDialog, IDCANCEL when the user closed it.
INT_PTR DialogBoxParam(int resourceId, HWND parent, DLGPROC proc, LPARAM param);
void EndDialog(HWND window, INT_PTR result);
// WM_DESTROY, then the window and its timers go. False for a window that does not exist.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
INT_PTR SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
void ShowWindow(HWND window, int how);
void SetWindowText(HWND window, const std::string& text);
// Sizes the window so that its client area is width x height.
void SetClientSize(HWND window, int width, int height);
bool GetClientRect(HWND window, RECT* rect);
void CenterWindow(HWND window);
// A top-level window's frame: `left`/`top` where the outer window sits on the screen,
// `right`/`bottom` those plus the client size. Setting it moves the window and sizes its
// client area (WM_SIZE follows).
bool GetWindowFrame(HWND window, RECT* frame);
void SetWindowFrame(HWND window, const RECT& frame);
bool IsWindowFullScreen(HWND window);
void SetWindowFullScreen(HWND window, bool on);
// The part of the screen the window is on that windows may take; false when the driver
// cannot tell.
bool GetScreenRect(HWND window, RECT* screen);
void SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
// Runs a menu command as the user choosing it would: WM_COMMAND to the window whose menu
// holds it, else SWELLAPP_ONCOMMAND to the app.
void InvokeMenuCommand(HWND window, int command);

// ---- dialog controls
Control* GetDlgItem(HWND dialog, int id);
void SetDlgItemText(HWND dialog, int id, const std::string& text);
std::string GetDlgItemText(HWND dialog, int id);
void ComboReset(HWND dialog, int id);
void ComboAdd(HWND dialog, int id, const std::string& text);
void ComboSetSelection(HWND dialog, int id, int index);
int ComboGetSelection(HWND dialog, int id);
std::string ComboText(HWND dialog, int id);  // the selected entry, empty when none
// What the user does to a dialog (drivers and test scripts): WM_COMMAND as Win32 sends it.
void UserSelectsComboEntry(HWND dialog, int id, int index);
void UserClicksButton(HWND dialog, int id);

// ---- timers
// The timer's WM_TIMER (wParam = id) arrives every `ms` milliseconds until killed; setting
// an existing id again restarts it.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT ms);
// A timer that calls `proc` instead of sending WM_TIMER (Win32's TIMERPROC); the window may
// be null for a timer of the application.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT ms, std::function<void()> proc);
bool KillTimer(HWND window, UINT_PTR id);

// ---- message boxes: IDOK, IDYES or IDNO
int MessageBox(HWND parent, const std::string& text, const std::string& title, UINT type);

// ---- keys
struct KeyEvent {
    int vk = 0;          // virtual-key code
    unsigned flags = 0;  // FVIRTKEY plus FSHIFT | FCONTROL | FALT
    std::string utf8;
};
// What a key event is aimed at: a text field, or another view with its key-down handler.
struct KeyTarget {
    bool isTextField = false;
    std::function<bool(const KeyEvent&)> keyDown;
};
// Offers a key event to the app (SWELLAPP_PROCESSMESSAGE); true when the app took it.
bool PreTranslateKey(KeyTarget& target, const KeyEvent& event);

// ---- the application
void PostQuitMessage(int exitCode);
bool QuitPosted();
// What the layer needs to know of the app before it runs.
struct AppInfo {
    std::string name;             // the application menu's title, e.g. "KV Strakel"
    std::string preferencesText;  // its 40006 item, e.g. "Preferences…"
    // The app's callback (its SWELLAppMain).
    INT_PTR (*appMain)(int msg, INT_PTR param1, INT_PTR param2) = nullptr;
};
// The driver: real windows or offscreen ones.
class Driver {
public:
    virtual ~Driver() = default;
    virtual void windowCreated(HWND window) = 0;
    virtual void windowDestroyed(HWND window) = 0;
    virtual void windowChanged(HWND window) = 0;  // title, size, visibility, controls
    virtual void centerWindow(HWND window) = 0;
    virtual void menuChanged(HWND window) = 0;
    virtual int messageBox(HWND parent, const std::string& text, const std::string& title, UINT type) = 0;
    // Runs events until the modal window is done (Window::modalDone).
    virtual void runModal(HWND window) = 0;
    // Runs events and timers until PostQuitMessage.
    virtual void runLoop() = 0;
    // Milliseconds of the clock timers run on.
    virtual std::int64_t nowMs() = 0;
    // Wakes the loop when a timer was set or killed.
    virtual void timersChanged() {}
    // Brings Window::left, top, client size and fullScreen up to what the desktop shows.
    virtual void readFrame(HWND) {}
    // Shows Window::left, top and client size, or Window::fullScreen.
    virtual void frameChanged(HWND) {}
    virtual void fullScreenChanged(HWND) {}
    virtual bool screenRect(HWND, RECT&) { return false; }
};
// Runs the app on the driver: SWELLAPP_ONLOAD, SWELLAPP_LOADED, the loop, SWELLAPP_DESTROY.
// Returns the code given to PostQuitMessage.
int RunApplication(Driver& driver, const AppInfo& info);
Driver* CurrentDriver();
const AppInfo& CurrentApp();
// For drivers: fires every timer that is due now; returns the milliseconds until the next
// one is due, or -1 when no timer is set.
std::int64_t RunDueTimers();
// Milliseconds until the next timer is due (0 when one is), or -1 without timers.
std::int64_t MsUntilNextTimer();
// Every window that exists, in creation order.
std::vector<HWND> AllWindows();
// Forgets every window, timer, resource and menu (tests start afresh).
void ResetForTests();

}  // namespace swell
