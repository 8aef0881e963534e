#pragma once
// The headless window driver: renders a graphics context offscreen and lets a test (or a
// screenshot tool) send input and answer menus, text entries and prompts.
#include "igraphics/IGraphics.h"
#include "kv/canvas.h"

#include <deque>
#include <string>
#include <vector>

namespace kv::gfx {

using namespace iplug::igraphics;
using iplug::IKeyPress;

class HeadlessWindow : public IGraphicsPlatform {
public:
    // Attaches to the graphics context (which must outlive the window).
    explicit HeadlessWindow(IGraphics& g, float screenScale = 1.0f);
    ~HeadlessWindow() override;
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    IGraphics& graphics() { return mG; }

    // ---- input, positions in window pixels (design units times the draw scale)
    void mouseMove(float x, float y, const IMouseMod& mod = IMouseMod());
    void mouseDown(float x, float y, const IMouseMod& mod = IMouseMod(true));
    // Moves with the button held: a drag with the delta from the last position.
    void mouseDrag(float x, float y, const IMouseMod& mod = IMouseMod(true));
    void mouseUp(float x, float y, const IMouseMod& mod = IMouseMod(true));
    void click(float x, float y, const IMouseMod& mod = IMouseMod(true));
    // Press, release, then a second press that arrives as a double click, and its release.
    void doubleClick(float x, float y, const IMouseMod& mod = IMouseMod(true));
    void wheel(float x, float y, float delta, const IMouseMod& mod = IMouseMod());
    void leave();
    bool keyDown(const IKeyPress& key);
    bool keyUp(const IKeyPress& key);

    // ---- frames
    // The idle tick: tooltips, dirty query, and a paint when one was requested.
    bool tick();
    void render();
    bool writePng(const std::string& path, std::string& error);
    kv::canvas::Rgba pixel(int x, int y);
    int pixelWidth();
    int pixelHeight();
    int windowWidth() const { return mWindowW; }
    int windowHeight() const { return mWindowH; }
    int frames() const { return mFrames; }

    // ---- menus
    IPopupMenu* pendingMenu() const { return mMenu; }
    const IRECT& pendingMenuBounds() const { return mMenuBounds; }
    // Chooses by a path of item indexes through submenus; false when the path is not choosable.
    bool answerMenu(const std::vector<int>& path);
    // Chooses the first choosable item with this text, searching submenus.
    bool answerMenuByText(const std::string& text);
    void dismissMenu();

    // ---- text entry
    bool textEntryOpen() const { return mTextOpen; }
    const std::string& textEntryInitial() const { return mTextInitial; }
    const IRECT& textEntryBounds() const { return mTextBounds; }
    const IText& textEntryStyle() const { return mTextStyle; }
    // The open field's length limit in characters, 0 for none.
    int textEntryMaxLength() const { return mTextMaxLength; }
    // Replaces the field's text by typing, then commits: as in a real field, characters past
    // its length limit are not taken.
    void typeText(const std::string& text);
    void cancelText();

    // ---- prompts: answers queued before a modal prompt, or given to a pending one
    void queuePromptAnswer(const std::string& file, const std::string& path);
    bool promptPending() const { return bool(mPromptDone); }
    void answerPrompt(const std::string& file, const std::string& path);
    int promptsShown() const { return mPromptsShown; }
    EFileAction lastPromptAction() const { return mLastPromptAction; }

    // ---- what the editor asked of the desktop
    const std::vector<std::string>& openedUrls() const { return mUrls; }
    const std::string& clipboard() const { return mClipboard; }
    ECursor cursor() const { return mCursor; }
    const std::string& tooltip() const { return mTooltip; }

    // IGraphicsPlatform
    void RequestRedraw() override { mRedraw = true; }
    void ResizeWindow(int width, int height) override;
    void ShowPopupMenu(IPopupMenu& menu, const IRECT& bounds) override;
    void ShowTextEntry(const IText& text, const IRECT& bounds, const std::string& initial, int maxLength) override;
    void HideTextEntry() override { mTextOpen = false; }
    void PromptForFile(const std::string& fileName, const std::string& path, EFileAction action,
                       const std::string& extensions, IFileDialogCompletionHandlerFunc done) override;
    void PromptForDirectory(const std::string& path, IFileDialogCompletionHandlerFunc done) override;
    bool OpenURL(const std::string& url) override;
    bool GetTextFromClipboard(std::string& text) override;
    bool SetTextInClipboard(const std::string& text) override;
    void SetMouseCursor(ECursor cursor) override { mCursor = cursor; }
    void ShowTooltip(const std::string& text) override { mTooltip = text; }

private:
    float ux(float x) const { return x / mG.GetDrawScale(); }
    float uy(float y) const { return y / mG.GetDrawScale(); }
    void ensureFrame();

    IGraphics& mG;
    int mWindowW = 0, mWindowH = 0;
    bool mRedraw = true;
    int mFrames = 0;
    float mLastX = 0, mLastY = 0;
    IPopupMenu* mMenu = nullptr;
    IRECT mMenuBounds;
    bool mTextOpen = false;
    std::string mTextInitial;
    int mTextMaxLength = 0;
    IRECT mTextBounds;
    IText mTextStyle;
    std::deque<std::pair<std::string, std::string>> mPromptAnswers;
    IFileDialogCompletionHandlerFunc mPromptDone;
    int mPromptsShown = 0;
    EFileAction mLastPromptAction = EFileAction::Open;
    std::vector<std::string> mUrls;
    std::string mClipboard;
    ECursor mCursor = ECursor::ARROW;
    std::string mTooltip;
};

}  // namespace kv::gfx
