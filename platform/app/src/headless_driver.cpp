// Headless driver of the window layer.
#include "kv/app/headless_driver.h"

#include <chrono>
#include <thread>

namespace kv::app {

namespace {
// Stands in for a screen: message boxes, dialogs and keys are answered from queues filled
// beforehand, and what was asked is recorded for later inspection. runLoop fires due timers,
// offers idle work and then waits, either by adding to a virtual clock or by really sleeping.
// Editors are kept per window from attachEditor to detachEditor, and key presses and idle ticks
// find them through that map.
std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

HeadlessDriver::HeadlessDriver(bool virtualClock) : mVirtual(virtualClock), mStart(steadyMs()) {}

// Virtual time stands still until something adds to mNow, as runLoop does; real time counts from
// construction.
std::int64_t HeadlessDriver::nowMs() { return mVirtual ? mNow : steadyMs() - mStart; }

int HeadlessDriver::messageBox(swell::HWND, const std::string& text, const std::string& title, swell::UINT type) {
    // The low four bits hold the kind of box, so icon or default-button flags above them do not
    // disturb the comparison.
    const bool yesNo = (type & 0xF) == swell::MB_YESNO;
    int answer = yesNo ? swell::IDNO : swell::IDOK;
    if (!boxAnswers.empty()) {
        // Queued answers are used in order and returned unchecked, even if the box has no such
        // button.
        answer = boxAnswers.front();
        boxAnswers.pop_front();
    }
    mBoxes.push_back(Box{title, text, type, answer});
    return answer;
}

void HeadlessDriver::runModal(swell::HWND window) {
    mModal.push_back(window->resourceId);
    if (!dialogScripts.empty()) {
        // The script leaves the queue before it runs, so a dialog it opens itself takes the next
        // script and not this one again.
        auto script = std::move(dialogScripts.front());
        dialogScripts.pop_front();
        script(window);
    }
    // The script may have destroyed the window, so IsWindow must come before the read of
    // modalDone.
    if (swell::IsWindow(window) && !window->modalDone) swell::EndDialog(window, swell::IDCANCEL);
}

void HeadlessDriver::runLoop() {
    const std::int64_t start = nowMs();
    bool offering = true;
    while (!swell::QuitPosted()) {
        std::int64_t wait = swell::RunDueTimers();
        if (swell::QuitPosted()) break;
        if (offering && onIdle) {
            offering = onIdle();
            if (swell::QuitPosted()) break;
            // The idle step may have set or killed timers, which makes the earlier wait stale.
            wait = swell::RunDueTimers();
        }
        if (wait < 0) {
            if (!offering || !onIdle) break;  // nothing will ever happen again
            // Idle work remains but no timer does: a step of 20 ms keeps the virtual clock moving
            // towards maxVirtualMs.
            wait = 20;
        }
        if (mVirtual) {
            mNow += wait;
            if (mNow - start > maxVirtualMs) break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
    }
}

kv::gfx::HeadlessWindow* HeadlessDriver::editorWindow(swell::HWND window) {
    auto it = mEditors.find(window);
    return it == mEditors.end() ? nullptr : it->second.get();
}

void HeadlessDriver::centerWindow(swell::HWND window) {
    // A window 800 wide on a screen from 0 to 1920 gets left = 0 + (1920 - 800) / 2 = 560.
    window->left = screen.left + (screen.right - screen.left - window->clientWidth) / 2;
    window->top = screen.top + (screen.bottom - screen.top - window->clientHeight) / 2;
}

void HeadlessDriver::frameChanged(swell::HWND window) {
    swell::SendMessage(window, swell::WM_SIZE, swell::SIZE_RESTORED,
                       swell::LPARAM(swell::MAKEWPARAM(swell::UINT(window->clientWidth), swell::UINT(window->clientHeight))));
}

bool HeadlessDriver::attachEditor(swell::HWND window, iplug::igraphics::IGraphics& g) {
    auto w = std::make_unique<kv::gfx::HeadlessWindow>(g);
    // The size is read from the editor before it moves into the map, where it replaces any editor
    // this window had.
    swell::SetClientSize(window, w->windowWidth(), w->windowHeight());
    mEditors[window] = std::move(w);
    return true;
}

void HeadlessDriver::detachEditor(swell::HWND window) { mEditors.erase(window); }

void HeadlessDriver::editorIdle(swell::HWND window) {
    if (auto* w = editorWindow(window)) w->tick();
}

bool HeadlessDriver::typeKey(swell::HWND window, const swell::KeyEvent& key, bool intoTextField) {
    auto toEditor = [this, window](const swell::KeyEvent& k) {
        kv::gfx::HeadlessWindow* w = editorWindow(window);
        // The editor is looked up when the key arrives, so a window without one leaves the key
        // unhandled.
        if (!w) return false;
        iplug::IKeyPress press(k.utf8.c_str(), k.vk, (k.flags & swell::FSHIFT) != 0, (k.flags & swell::FCONTROL) != 0,
                               (k.flags & swell::FALT) != 0);
        return w->keyDown(press);
    };
    swell::KeyTarget target;
    target.isTextField = intoTextField;
    if (intoTextField) {
        target.keyDown = [this](const swell::KeyEvent& k) {
            mTextKeys.push_back(k);
            return true;
        };
    } else {
        target.keyDown = toEditor;
    }
    // The application sees the key first, then the menu shortcuts, and the editor or text field
    // gets what is left.
    if (swell::PreTranslateKey(target, key)) return true;
    // A menu shortcut of the window's menu bar.
    if (swell::HMENU bar = swell::GetMenu(window)) {
        std::vector<swell::HMENU> stack{bar};
        while (!stack.empty()) {
            swell::HMENU m = stack.back();
            stack.pop_back();
            for (const auto& item : m->items) {
                // An entry with a submenu is only descended into, so a shortcut on the entry
                // itself is not considered. The three modifiers must match exactly: Ctrl+Shift+Q
                // does not trigger Ctrl+Q.
                if (item.submenu) stack.push_back(item.submenu.get());
                else if (item.accelKey && item.accelKey == key.vk &&
                         item.accelFlags == (key.flags & (swell::FSHIFT | swell::FCONTROL | swell::FALT))) {
                    swell::InvokeMenuCommand(window, item.id);
                    return true;
                }
            }
        }
    }
    return target.keyDown ? target.keyDown(key) : false;
}

// Null when no driver is installed or when the current one does not host editors.
EditorHost* CurrentEditorHost() { return dynamic_cast<EditorHost*>(swell::CurrentDriver()); }

}  // namespace kv::app
