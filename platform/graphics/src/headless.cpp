// Headless window driver.
#include "kv/gfx/headless.h"

#include <cmath>

namespace kv::gfx {

// Stands in for a real window: scripted mouse, key, menu, text and prompt input goes straight to
// the graphics object, and what a user would see is kept in fields. The constructor registers this
// object as the platform, so requests such as ShowPopupMenu or ShowTextEntry come back here and
// wait for an answering call. Pointer calls share the last position, which later drags and keys
// use. The calls that read pixels first make sure a frame of the right size exists.
HeadlessWindow::HeadlessWindow(IGraphics& g, float screenScale) : mG(g) {
    mG.SetScreenScale(screenScale);
    mG.SetPlatform(this);
    mWindowW = mG.WindowWidth();
    mWindowH = mG.WindowHeight();
}

HeadlessWindow::~HeadlessWindow() {
    // Another platform may have been set since construction; that one must stay registered.
    if (mG.GetPlatform() == this) mG.SetPlatform(nullptr);
}

void HeadlessWindow::mouseMove(float x, float y, const IMouseMod& mod) {
    mLastX = x;
    mLastY = y;
    mG.OnMouseOver(ux(x), uy(y), mod);
}

void HeadlessWindow::mouseDown(float x, float y, const IMouseMod& mod) {
    mLastX = x;
    mLastY = y;
    mG.OnMouseDown(ux(x), uy(y), mod);
}

void HeadlessWindow::mouseDrag(float x, float y, const IMouseMod& mod) {
    // The delta is taken before the last position is overwritten, and both ends go through ux and
    // uy so that it has the same units as the position.
    float dx = ux(x) - ux(mLastX), dy = uy(y) - uy(mLastY);
    mLastX = x;
    mLastY = y;
    mG.OnMouseDrag(ux(x), uy(y), dx, dy, mod);
}

void HeadlessWindow::mouseUp(float x, float y, const IMouseMod& mod) {
    mLastX = x;
    mLastY = y;
    mG.OnMouseUp(ux(x), uy(y), mod);
}

void HeadlessWindow::click(float x, float y, const IMouseMod& mod) {
    mouseDown(x, y, mod);
    mouseUp(x, y, mod);
}

void HeadlessWindow::doubleClick(float x, float y, const IMouseMod& mod) {
    // The graphics object sees down, up, double click, up: the second press arrives as
    // OnMouseDblClick instead of OnMouseDown.
    click(x, y, mod);
    mG.OnMouseDblClick(ux(x), uy(y), mod);
    mouseUp(x, y, mod);
}

void HeadlessWindow::wheel(float x, float y, float delta, const IMouseMod& mod) {
    mG.OnMouseWheel(ux(x), uy(y), mod, delta);
}

void HeadlessWindow::leave() { mG.OnMouseOut(); }

bool HeadlessWindow::keyDown(const IKeyPress& key) { return mG.OnKeyDown(ux(mLastX), uy(mLastY), key); }
bool HeadlessWindow::keyUp(const IKeyPress& key) { return mG.OnKeyUp(ux(mLastX), uy(mLastY), key); }

bool HeadlessWindow::tick() {
    // The timer runs first, so a resize it asks for is drawn in this same tick.
    mG.OnTimer();
    if (!mRedraw) return false;
    render();
    return true;
}

void HeadlessWindow::render() {
    // Cleared before drawing, so a resize asked for during Draw stays pending for the next tick.
    mRedraw = false;
    mG.Draw();
    ++mFrames;
}

void HeadlessWindow::ensureFrame() {
    auto* vg = mG.GetNVGContext();
    // Draws when there is no frame yet or the canvas no longer fits the window: a width of 300 at
    // scale 1.5 needs 450 pixels. A pending redraw alone does not draw here.
    if (mFrames == 0 || kv::canvas::pixelWidth(vg) != int(std::lround(mWindowW * mG.GetScreenScale())) ||
        kv::canvas::pixelHeight(vg) != int(std::lround(mWindowH * mG.GetScreenScale())))
        render();
}

bool HeadlessWindow::writePng(const std::string& path, std::string& error) {
    ensureFrame();
    return kv::canvas::writePng(mG.GetNVGContext(), path, error);
}

kv::canvas::Rgba HeadlessWindow::pixel(int x, int y) {
    ensureFrame();
    return kv::canvas::pixel(mG.GetNVGContext(), x, y);
}

int HeadlessWindow::pixelWidth() {
    ensureFrame();
    return kv::canvas::pixelWidth(mG.GetNVGContext());
}

int HeadlessWindow::pixelHeight() {
    ensureFrame();
    return kv::canvas::pixelHeight(mG.GetNVGContext());
}

void HeadlessWindow::ResizeWindow(int width, int height) {
    mWindowW = width;
    mWindowH = height;
    mRedraw = true;
}

void HeadlessWindow::ShowPopupMenu(IPopupMenu& menu, const IRECT& bounds) {
    // Only the address is kept, so the menu must outlive its answer or dismissal.
    mMenu = &menu;
    mMenuBounds = bounds;
}

// Each index but the last must lead to a submenu: {2, 0} picks item 0 in the submenu of item 2,
// and that submenu is the one reported. A path that fails returns false and leaves the menu open.
bool HeadlessWindow::answerMenu(const std::vector<int>& path) {
    if (!mMenu || path.empty()) return false;
    IPopupMenu* m = mMenu;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        IPopupMenu::Item* item = m->GetItem(path[i]);
        if (!item || !item->GetSubmenu()) return false;
        m = item->GetSubmenu();
    }
    IPopupMenu::Item* item = m->GetItem(path.back());
    if (!item || !item->GetIsChoosable()) return false;
    // Forgotten before the result is delivered, so a menu opened in response is not wiped.
    mMenu = nullptr;
    mG.SetPopupMenuResult(m, path.back());
    return true;
}

namespace {
// Depth first, in item order: the first choosable match wins, and where and idx are written only
// then.
bool findItem(IPopupMenu* m, const std::string& text, IPopupMenu*& where, int& idx) {
    for (int i = 0; i < m->NItems(); ++i) {
        IPopupMenu::Item* item = m->GetItem(i);
        if (item->GetIsChoosable() && text == item->GetText()) {
            where = m;
            idx = i;
            return true;
        }
        if (item->GetSubmenu() && findItem(item->GetSubmenu(), text, where, idx)) return true;
    }
    return false;
}
}  // namespace

bool HeadlessWindow::answerMenuByText(const std::string& text) {
    if (!mMenu) return false;
    IPopupMenu* where = nullptr;
    int idx = -1;
    if (!findItem(mMenu, text, where, idx)) return false;
    mMenu = nullptr;
    mG.SetPopupMenuResult(where, idx);
    return true;
}

void HeadlessWindow::dismissMenu() {
    if (!mMenu) return;
    mMenu = nullptr;
    mG.SetPopupMenuResult(nullptr, -1);
}

void HeadlessWindow::ShowTextEntry(const IText& text, const IRECT& bounds, const std::string& initial,
                                   int maxLength) {
    mTextOpen = true;
    mTextMaxLength = maxLength;
    mTextStyle = text;
    mTextBounds = bounds;
    mTextInitial = initial;
}

void HeadlessWindow::typeText(const std::string& text) {
    if (!mTextOpen) return;
    mTextOpen = false;
    mG.SetTextEntryResult(CutToCharacters(text, mTextMaxLength).c_str());
}

void HeadlessWindow::cancelText() {
    if (!mTextOpen) return;
    mTextOpen = false;
    // Null marks a cancel, distinct from an empty text that was entered.
    mG.SetTextEntryResult(nullptr);
}

void HeadlessWindow::PromptForFile(const std::string&, const std::string&, EFileAction action, const std::string&,
                                   IFileDialogCompletionHandlerFunc done) {
    ++mPromptsShown;
    mLastPromptAction = action;
    // Answers queued beforehand are used up in order, and the handler then runs before this call
    // returns. The answer is popped first, so a prompt opened by the handler takes the next one.
    // With none queued, the handler waits for answerPrompt, replacing one still waiting.
    if (!mPromptAnswers.empty()) {
        auto a = mPromptAnswers.front();
        mPromptAnswers.pop_front();
        done(a.first, a.second);
        return;
    }
    mPromptDone = std::move(done);
}

void HeadlessWindow::PromptForDirectory(const std::string& path, IFileDialogCompletionHandlerFunc done) {
    PromptForFile("", path, EFileAction::Open, "", std::move(done));
}

void HeadlessWindow::queuePromptAnswer(const std::string& file, const std::string& path) {
    mPromptAnswers.emplace_back(file, path);
}

void HeadlessWindow::answerPrompt(const std::string& file, const std::string& path) {
    if (!mPromptDone) return;
    auto done = std::move(mPromptDone);
    // Emptied before the call, so a new prompt opened by the handler can store its own.
    mPromptDone = nullptr;
    done(file, path);
}

bool HeadlessWindow::OpenURL(const std::string& url) {
    mUrls.push_back(url);
    return true;
}

bool HeadlessWindow::GetTextFromClipboard(std::string& text) {
    text = mClipboard;
    // An empty clipboard reports false, though text has been overwritten.
    return !text.empty();
}

bool HeadlessWindow::SetTextInClipboard(const std::string& text) {
    mClipboard = text;
    return true;
}

}  // namespace kv::gfx
