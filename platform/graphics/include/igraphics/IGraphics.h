#pragma once
// The graphics context of an editor: its design size, scales, fonts, controls and the
// event routing between a window driver and the controls. Drawing goes through the
// project's canvas (GetDrawContext returns its NVGcontext*).
#include "igraphics/IControl.h"
#include "igraphics/IGraphicsStructs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct NVGcontext;

namespace iplug::igraphics {

using IKeyHandlerFunc = std::function<bool(const IKeyPress& key, bool isUp)>;
using IFileDialogCompletionHandlerFunc = std::function<void(const std::string& fileName, const std::string& path)>;
using IControlFunction = std::function<void(IControl* control)>;

// The first maxChars characters (UTF-8 code points) of text; maxChars <= 0 keeps it whole.
std::string CutToCharacters(const std::string& text, int maxChars);

// What a window driver does for the graphics context. Rectangles are in window pixels
// (design units times the draw scale).
class IGraphicsPlatform {
public:
    virtual ~IGraphicsPlatform() = default;
    // Repaint soon (the driver calls IGraphics::Draw from its own loop).
    virtual void RequestRedraw() = 0;
    // The window should take this size in window pixels.
    virtual void ResizeWindow(int width, int height) = 0;
    // Shows the menu; the driver answers later with IGraphics::SetPopupMenuResult.
    virtual void ShowPopupMenu(IPopupMenu& menu, const IRECT& bounds) = 0;
    // Shows a text field that takes at most maxLength characters while typing (0: any);
    // the driver answers later with IGraphics::SetTextEntryResult.
    virtual void ShowTextEntry(const IText& text, const IRECT& bounds, const std::string& initial,
                               int maxLength) = 0;
    virtual void HideTextEntry() = 0;
    // File and folder prompts; the driver answers through the given function (an empty
    // file name means cancelled).
    virtual void PromptForFile(const std::string& fileName, const std::string& path, EFileAction action,
                               const std::string& extensions, IFileDialogCompletionHandlerFunc done) = 0;
    virtual void PromptForDirectory(const std::string& path, IFileDialogCompletionHandlerFunc done) = 0;
    virtual bool OpenURL(const std::string& url) = 0;
    virtual bool GetTextFromClipboard(std::string& text) = 0;
    virtual bool SetTextInClipboard(const std::string& text) = 0;
    virtual void SetMouseCursor(ECursor cursor) = 0;
    // The tooltip to show now (empty: none).
    virtual void ShowTooltip(const std::string& text) = 0;
};

class IGraphics {
public:
    // width and height in design units; fps is the idle timer rate; scale the draw scale.
    IGraphics(IEditorDelegate& dlg, int width, int height, int fps = 60, float scale = 1.0f);
    virtual ~IGraphics();
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    // ---- size and scale
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int WindowWidth() const;   // window pixels: design width times draw scale
    int WindowHeight() const;
    int FPS() const { return mFPS; }
    float GetDrawScale() const { return mDrawScale; }
    float GetScreenScale() const { return mScreenScale; }
    void SetScreenScale(float scale);
    float GetTotalScale() const { return mDrawScale * mScreenScale; }
    IRECT GetBounds() const { return IRECT(0, 0, float(mWidth), float(mHeight)); }
    void SetScaleConstraints(float lo, float hi);
    void SetSizeConstraints(int widthLo, int widthHi, int heightLo, int heightHi);
    float GetMinScale() const { return mMinScale; }
    float GetMaxScale() const { return mMaxScale; }
    // New design size and draw scale (clamped to the constraints); tells the controls and,
    // when asked, the window.
    void Resize(int width, int height, float scale, bool needsPlatformResize = true);

    // ---- controls
    IControl* AttachControl(IControl* control, int tag = kNoTag, const char* group = "");
    IControl* GetControl(int idx) const;
    IControl* GetControlWithTag(int tag) const;
    int GetControlIdx(const IControl* control) const;
    int NControls() const { return int(mControls.size()); }
    void RemoveControl(IControl* control);
    void RemoveAllControls();
    void ForAllControls(const IControlFunction& f);
    void ForControlInGroup(const char* group, const IControlFunction& f);
    void HideControl(int tag, bool hide);
    void DisableControl(int tag, bool disable);
    void SetAllControlsDirty();
    void SetAllControlsClean();
    void EnableMouseOver(bool enable) { mEnableMouseOver = enable; }
    bool MouseOverEnabled() const { return mEnableMouseOver; }
    void EnableTooltips(bool enable);
    bool TooltipsEnabled() const { return mEnableTooltips; }
    void SetTooltipDelay(double seconds) { mTooltipDelay = seconds; }
    void SetKeyHandlerFunc(IKeyHandlerFunc f) { mKeyHandler = std::move(f); }
    IControl* GetMouseOverControl() const { return mMouseOver; }
    IControl* GetCapturedControl() const { return mCapture; }

    // ---- corner resizer
    void AttachCornerResizer(EUIResizerMode mode, bool layoutOnResize = false,
                             const IColor& color = IColor(255, 100, 100, 100),
                             const IColor& mouseOverColor = IColor(255, 200, 200, 200),
                             const IColor& dragColor = IColor(255, 80, 80, 80), float size = 20.0f);
    void AttachCornerResizer(ICornerResizerControl* control, EUIResizerMode mode = EUIResizerMode::Scale,
                             bool layoutOnResize = false);
    ICornerResizerControl* GetCornerResizer() const { return mCornerResizer; }
    EUIResizerMode GetResizerMode() const { return mResizerMode; }
    bool GetResizingInProgress() const { return mResizingInProgress; }
    // Called by the corner resizer.
    void StartDragResize();
    void OnDragResize(float x, float y);
    void EndDragResize();
    // Run by the layout-on-resize option; the plug-in framework sets it to its layout.
    void SetLayoutFunc(std::function<void(IGraphics*)> f) { mLayoutFunc = std::move(f); }
    // Told the new window size (window pixels) after every resize; the editor seam passes
    // it on to the host.
    void SetWindowResizeListener(std::function<void(int width, int height)> f) { mResizeListener = std::move(f); }
    void LayoutUI();

    // ---- fonts and resources
    // Loads a TTF by file name from the resource folder (or an absolute path) under the
    // given id. A missing face is stood in for by DejaVu Sans under the same id, with one
    // warning per process; false only when no face at all could be loaded.
    bool LoadFont(const char* fontID, const char* fileNameOrResID);
    bool LoadFont(const char* fontID, const void* data, int dataSize);
    // True when the last LoadFont of this id had to use the stand-in.
    bool FontIsStandIn(const char* fontID) const;
    // The file the last LoadFont of this id read (the stand-in's when it stood in); empty for
    // a face loaded from memory or never loaded.
    std::string FontFile(const char* fontID) const;
    void SetResourceDirectory(const std::string& dir) { mResourceDir = dir; }
    const std::string& GetResourceDirectory() const { return mResourceDir; }

    // ---- platform services
    void CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx = 0);
    void CreatePopupMenu(IControl& control, IPopupMenu& menu, float x, float y, int valIdx = 0);
    // The field takes at most the control's text entry length (IControl::SetTextEntryLength)
    // while typing; a longer initial text is cut to it.
    void CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str = "",
                         int valIdx = 0);
    bool IsInPopupMenu() const { return mMenuControl != nullptr; }
    bool IsInTextEntry() const { return mTextEntryControl != nullptr; }
    // Driver answers: chosen item path (menu null / idx -1 when dismissed) and typed text
    // (null when cancelled).
    void SetPopupMenuResult(IPopupMenu* chosenMenu, int chosenIdx);
    void SetTextEntryResult(const char* text);
    // Without a completion function the prompt is answered before it returns (modal).
    void PromptForFile(std::string& fileName, std::string& path, EFileAction action = EFileAction::Open,
                       const char* extensions = "", IFileDialogCompletionHandlerFunc completionHandler = nullptr);
    void PromptForDirectory(std::string& dir, IFileDialogCompletionHandlerFunc completionHandler = nullptr);
    bool OpenURL(const char* url, const char* msgWindowTitle = nullptr, const char* confirmMsg = nullptr,
                 const char* errMsgOnFailure = nullptr);
    bool GetTextFromClipboard(std::string& text);
    bool SetTextInClipboard(const char* text);
    void SetMouseCursor(ECursor cursor = ECursor::ARROW);
    ECursor GetMouseCursor() const { return mCursor; }

    // ---- drawing
    void* GetDrawContext() const;
    NVGcontext* GetNVGContext() const { return mVG; }
    // Paints every visible control into the canvas at the window size and screen scale.
    void Draw();
    // Whether any control asks to be painted.
    bool IsDirty();
    // The idle timer: tooltips, then repaint requests. now is in seconds of the injected
    // clock. Returns true when a repaint was requested.
    bool OnTimer();
    void SetClock(std::function<double()> clock) { mClock = std::move(clock); }
    double Now() const;

    // ---- resting
    // A window that may rest and whose ticks have asked for no repaint for a second ticks at a
    // quarter of its frame rate, until input comes, a tick repaints or WakeFrames() is called.
    void SetRestWhenStill(bool rest) { mRestWhenStill = rest; }
    bool RestsWhenStill() const { return mRestWhenStill; }
    // Any thread but an audio thread (it may make a system call): resting windows tick at their
    // frame rate again, for news a tick will show. Costs one atomic load while none rests.
    static void WakeFrames();
    // For the window drivers: the wakes so far, the count of resting windows, and the call that
    // wakes the driver's loop from another thread.
    static std::uint64_t FrameWakes();
    static void CountResting(int change);
    static void SetLoopWaker(void (*wake)());

    // ---- events from the driver, positions in design units
    void OnMouseDown(float x, float y, const IMouseMod& mod);
    void OnMouseUp(float x, float y, const IMouseMod& mod);
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
    // A double click stands in for the second press of the pair.
    void OnMouseDblClick(float x, float y, const IMouseMod& mod);
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
    // Pointer motion without a button held.
    void OnMouseOver(float x, float y, const IMouseMod& mod);
    void OnMouseOut();
    bool OnKeyDown(float x, float y, const IKeyPress& key);
    bool OnKeyUp(float x, float y, const IKeyPress& key);

    IEditorDelegate* GetDelegate() const { return &mDelegate; }
    void SetPlatform(IGraphicsPlatform* platform) { mPlatform = platform; }
    IGraphicsPlatform* GetPlatform() const { return mPlatform; }

    // The top control at a point that takes the mouse, or null.
    IControl* GetMouseControl(float x, float y, bool mouseOver = false) const;

private:
    void UpdateMouseOver(IControl* c, float x, float y, const IMouseMod& mod);
    void UpdateTooltip();

    IEditorDelegate& mDelegate;
    IGraphicsPlatform* mPlatform = nullptr;
    NVGcontext* mVG = nullptr;
    int mWidth, mHeight, mFPS;
    float mDrawScale, mScreenScale = 1.0f;
    float mMinScale = 0.1f, mMaxScale = 10.0f;
    int mMinWidth = 1, mMaxWidth = 1 << 15, mMinHeight = 1, mMaxHeight = 1 << 15;
    std::vector<std::unique_ptr<IControl>> mControls;
    ICornerResizerControl* mCornerResizer = nullptr;
    EUIResizerMode mResizerMode = EUIResizerMode::Scale;
    bool mLayoutOnResize = false;
    bool mResizingInProgress = false;
    std::function<void(IGraphics*)> mLayoutFunc;
    std::function<void(int, int)> mResizeListener;
    IControl* mCapture = nullptr;
    IControl* mMouseOver = nullptr;
    IControl* mMenuControl = nullptr;
    int mMenuValIdx = 0;
    IControl* mTextEntryControl = nullptr;
    int mTextEntryValIdx = 0;
    bool mEnableMouseOver = false;
    bool mEnableTooltips = false;
    double mTooltipDelay = 0.7;
    double mOverSince = 0;
    std::string mTooltipShown;
    IKeyHandlerFunc mKeyHandler;
    ECursor mCursor = ECursor::ARROW;
    std::string mResourceDir;
    std::vector<std::string> mStandInFonts;
    std::vector<std::pair<std::string, std::string>> mFontFiles;  // id, file
    std::function<double()> mClock;
    bool mRestWhenStill = false;
    float mLastX = -1, mLastY = -1;
};

}  // namespace iplug::igraphics
