// The graphics context: controls, event routing, resizing, fonts and frames.
#include "igraphics/IGraphics.h"

#include "kv/canvas.h"
#include "kv/sys.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace iplug::igraphics {

namespace {

// Keeps the interface's controls in one list, drawn front to back and hit-tested in reverse, so
// later controls lie on top. A window driver feeds in pointer, key and timer events; controls mark
// themselves dirty, and a timer tick then asks the driver for the redraw that calls Draw. Controls
// work in design units, which the draw scale turns into window pixels. Menus, text fields and file
// dialogs go to the driver, and their answers return through result methods or callbacks. The list
// owns the controls, so the raw pointers to the captured, hovered or answering control must be
// cleared when one is removed.
constexpr const char* kStandInFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A file counts as present when it can be opened for reading, so one without read permission is
// passed over like a missing one.
bool fileExists(const std::string& path) {
    std::string bytes, error;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// The steady clock does not jump when the system time is set. Its starting point is arbitrary, so
// only differences between two readings mean anything.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- IControl ------------------------------------------------------------------------

IControl::IControl(const IRECT& bounds, int paramIdx, IActionFunction action)
    : mRECT(bounds), mTargetRECT(bounds), mParamIdx(paramIdx), mAction(std::move(action)) {}

void IControl::OnMouseDown(float, float, const IMouseMod&) {}
void IControl::OnMouseUp(float, float, const IMouseMod&) {}
void IControl::OnMouseDrag(float, float, float, float, const IMouseMod&) {}
void IControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) { OnMouseDown(x, y, mod); }
void IControl::OnMouseWheel(float, float, const IMouseMod&, float) {}
void IControl::OnMouseOver(float, float, const IMouseMod&) {
    // Hover events arrive on every pointer move; the flag limits the repaint to the move that
    // enters the control.
    if (!mMouseIsOver) {
        mMouseIsOver = true;
        mDirty = true;
    }
}
void IControl::OnMouseOut() {
    if (mMouseIsOver) {
        mMouseIsOver = false;
        mDirty = true;
    }
}
bool IControl::OnKeyDown(float, float, const IKeyPress&) { return false; }
bool IControl::OnKeyUp(float, float, const IKeyPress&) { return false; }
void IControl::OnPopupMenuSelection(IPopupMenu*, int) {}
void IControl::OnTextEntryCompletion(const char*, int) {}

// With triggerAction false this only asks for a repaint. With true it also sends the value to the
// host and then runs the action, so the host already has the new value when the action runs.
void IControl::SetDirty(bool triggerAction, int) {
    mDirty = true;
    if (!triggerAction) return;
    if (mParamIdx != kNoParameter)
        if (IEditorDelegate* d = GetDelegate()) d->SendParameterValueFromUI(mParamIdx, mValue);
    if (mAction) mAction(this);
}

// Values are normalized, so 1.3 is stored as 1.0. Nothing is marked dirty or sent here; callers
// decide that.
void IControl::SetValue(double value, int) { mValue = std::clamp(value, 0.0, 1.0); }
double IControl::GetValue(int) const { return mValue; }
// Takes a value coming from the host: it repaints on a change but does not send the value back,
// which would make a loop between host and control.
void IControl::SetValueFromDelegate(double value, int valIdx) {
    if (GetValue(valIdx) != value) {
        SetValue(value, valIdx);
        mDirty = true;
    }
}

void IControl::Hide(bool hide) {
    if (mHide != hide) {
        mHide = hide;
        mDirty = true;
    }
}
void IControl::SetDisabled(bool disable) {
    if (mDisabled != disable) {
        mDisabled = disable;
        mDirty = true;
    }
}

// Null until the control has been attached, so callers must test the result.
IEditorDelegate* IControl::GetDelegate() const { return mGraphics ? mGraphics->GetDelegate() : nullptr; }

// ---- IGraphics -----------------------------------------------------------------------

IGraphics::IGraphics(IEditorDelegate& dlg, int width, int height, int fps, float scale)
    : mDelegate(dlg), mWidth(std::max(1, width)), mHeight(std::max(1, height)), mFPS(std::max(1, fps)),
      mDrawScale(scale > 0 ? scale : 1.0f) {
    mVG = nvgCreateCanvas(NVG_ANTIALIAS);
    mResourceDir = kv::sys::resourcesDirectory();
}

IGraphics::~IGraphics() {
    // The controls go while the canvas still exists, because a control's destructor may still
    // reach the drawing context.
    mControls.clear();
    nvgDeleteCanvas(mVG);
}

// Design size times draw scale, rounded to whole pixels: 600 units at 1.25 give 750.
int IGraphics::WindowWidth() const { return int(std::lround(mWidth * mDrawScale)); }
int IGraphics::WindowHeight() const { return int(std::lround(mHeight * mDrawScale)); }

void IGraphics::SetScreenScale(float scale) {
    if (scale > 0 && scale != mScreenScale) {
        mScreenScale = scale;
        SetAllControlsDirty();
    }
}

void IGraphics::SetScaleConstraints(float lo, float hi) {
    // The limits may come in either order. The floor of 0.01 keeps the scale above zero, as
    // pointer positions are divided by it.
    mMinScale = std::max(0.01f, std::min(lo, hi));
    mMaxScale = std::max(lo, hi);
}

void IGraphics::SetSizeConstraints(int wLo, int wHi, int hLo, int hHi) {
    mMinWidth = std::max(1, std::min(wLo, wHi));
    mMaxWidth = std::max(wLo, wHi);
    mMinHeight = std::max(1, std::min(hLo, hHi));
    mMaxHeight = std::max(hLo, hHi);
}

void IGraphics::Resize(int width, int height, float scale, bool needsPlatformResize) {
    width = std::clamp(width, mMinWidth, mMaxWidth);
    height = std::clamp(height, mMinHeight, mMaxHeight);
    // Written as a negation so that NaN, as well as zero and negative values, falls back to the
    // current scale.
    if (!(scale > 0)) scale = mDrawScale;
    scale = std::clamp(scale, mMinScale, mMaxScale);
    bool sizeChanged = width != mWidth || height != mHeight;
    bool scaleChanged = scale != mDrawScale;
    // Stopping when nothing changed after clamping keeps the window and the resize listener from
    // being told of a size they already have.
    if (!sizeChanged && !scaleChanged) return;
    mWidth = width;
    mHeight = height;
    mDrawScale = scale;
    // The new size and scale are stored before the controls hear of them, so the handlers read the
    // new values. Handlers must not add or remove controls, since that would invalidate this loop.
    for (auto& c : mControls) {
        if (scaleChanged) c->OnRescale();
        if (sizeChanged) c->OnResize();
    }
    if (sizeChanged && mLayoutOnResize) LayoutUI();
    SetAllControlsDirty();
    if (needsPlatformResize && mPlatform) mPlatform->ResizeWindow(WindowWidth(), WindowHeight());
    // Runs last and on every real change, whoever caused it; the listener itself must tell host
    // resizes from the user's.
    if (mResizeListener) mResizeListener(WindowWidth(), WindowHeight());
}

IControl* IGraphics::AttachControl(IControl* control, int tag, const char* group) {
    if (!control) return nullptr;
    control->SetGraphics(this, tag);
    control->SetGroup(group);
    // An index past the plug-in's parameters is left alone, and the control keeps its own value.
    // SetValue takes the host's value without sending it back.
    if (control->GetParamIdx() != kNoParameter && control->GetParamIdx() < mDelegate.NParams())
        control->SetValue(mDelegate.GetParamNormalized(control->GetParamIdx()));
    // The list owns the control from here on. It is added before OnAttached, so that handler can
    // already find the control by index or tag.
    mControls.emplace_back(control);
    control->OnAttached();
    control->OnInit();
    // The corner resizer stays on top of later controls.
    if (mCornerResizer && control != mCornerResizer) {
        auto it = std::find_if(mControls.begin(), mControls.end(),
                               [&](const auto& p) { return p.get() == mCornerResizer; });
        // Moves the grip to the end and keeps the order of the rest: [A, grip, B] becomes [A, B,
        // grip]. Being last, it is drawn on top and hit first.
        if (it != mControls.end()) std::rotate(it, it + 1, mControls.end());
    }
    return control;
}

IControl* IGraphics::GetControl(int idx) const {
    return idx >= 0 && idx < NControls() ? mControls[size_t(idx)].get() : nullptr;
}

IControl* IGraphics::GetControlWithTag(int tag) const {
    // kNoTag marks controls without a tag, so looking it up would return an arbitrary one. When
    // tags are duplicated, the earliest attached control wins.
    if (tag == kNoTag) return nullptr;
    for (const auto& c : mControls)
        if (c->GetTag() == tag) return c.get();
    return nullptr;
}

int IGraphics::GetControlIdx(const IControl* control) const {
    for (int i = 0; i < NControls(); ++i)
        if (mControls[size_t(i)].get() == control) return i;
    return -1;
}

void IGraphics::RemoveControl(IControl* control) {
    int idx = GetControlIdx(control);
    if (idx < 0) return;
    // Each raw pointer to the control is dropped before the erase below frees it; a later mouse
    // release or menu answer would otherwise reach a dead object.
    if (mCapture == control) mCapture = nullptr;
    if (mMouseOver == control) mMouseOver = nullptr;
    if (mMenuControl == control) mMenuControl = nullptr;
    if (mTextEntryControl == control) {
        mTextEntryControl = nullptr;
        if (mPlatform) mPlatform->HideTextEntry();
    }
    if (mCornerResizer == control) mCornerResizer = nullptr;
    mControls.erase(mControls.begin() + idx);
}

void IGraphics::RemoveAllControls() {
    mCapture = mMouseOver = mMenuControl = mTextEntryControl = nullptr;
    mCornerResizer = nullptr;
    mControls.clear();
}

void IGraphics::ForAllControls(const IControlFunction& f) {
    // The callback must not attach or remove controls, because either would invalidate the
    // iteration.
    for (auto& c : mControls) f(c.get());
}

void IGraphics::ForControlInGroup(const char* group, const IControlFunction& f) {
    std::string g = group ? group : "";
    for (auto& c : mControls)
        if (g == c->GetGroup()) f(c.get());
}

void IGraphics::HideControl(int tag, bool hide) {
    if (IControl* c = GetControlWithTag(tag)) c->Hide(hide);
}

void IGraphics::DisableControl(int tag, bool disable) {
    if (IControl* c = GetControlWithTag(tag)) c->SetDisabled(disable);
}

void IGraphics::SetAllControlsDirty() {
    // Passing false keeps this to a repaint: with true, every control would send its value to the
    // host and run its action.
    for (auto& c : mControls) c->SetDirty(false);
    if (mPlatform) mPlatform->RequestRedraw();
}

void IGraphics::SetAllControlsClean() {
    for (auto& c : mControls) c->SetClean();
}

void IGraphics::EnableTooltips(bool enable) {
    mEnableTooltips = enable;
    // Tooltips depend on the hovered control, which is tracked only while mouse-over is on.
    // Turning tooltips off leaves mouse-over as it is.
    if (enable) mEnableMouseOver = true;
}

// ---- corner resizer ------------------------------------------------------------------

void IGraphics::AttachCornerResizer(EUIResizerMode mode, bool layoutOnResize, const IColor& color,
                                    const IColor& mouseOverColor, const IColor& dragColor, float size) {
    AttachCornerResizer(new ICornerResizerControl(GetBounds(), size, color, mouseOverColor, dragColor), mode,
                        layoutOnResize);
}

void IGraphics::AttachCornerResizer(ICornerResizerControl* control, EUIResizerMode mode, bool layoutOnResize) {
    if (!control) return;
    if (mCornerResizer) {
        // The caller has handed over ownership, so a second grip is freed here and the pointer
        // must not be used afterwards.
        delete control;  // one grip per editor
        return;
    }
    mResizerMode = mode;
    mLayoutOnResize = layoutOnResize;
    // Set before AttachControl so that its reordering step recognises the grip itself and skips
    // it.
    mCornerResizer = control;
    AttachControl(control);
    // The grip can be placed only now, since its placement needs the graphics pointer that
    // AttachControl sets.
    control->OnRescale();
}

void IGraphics::StartDragResize() { mResizingInProgress = true; }

void IGraphics::OnDragResize(float x, float y) {
    // x, y: the pointer in design units of the current scale.
    if (mResizerMode == EUIResizerMode::Scale) {
        // Back to window pixels, then the larger ratio is taken: a 400 by 300 design at scale 1.5
        // with the pointer at (500, 300) gives 750 and 450 pixels, ratios 1.875 and 1.5, and so
        // scale 1.875.
        float wx = x * mDrawScale, wy = y * mDrawScale;
        float scale = std::max(wx / float(mWidth), wy / float(mHeight));
        Resize(mWidth, mHeight, scale);
    } else {
        // In this mode the scale stays and the pointer position becomes the new design size,
        // within the limits Resize applies.
        Resize(int(std::lround(x)), int(std::lround(y)), mDrawScale);
    }
}

void IGraphics::EndDragResize() {
    mResizingInProgress = false;
    SetAllControlsDirty();
}

void IGraphics::LayoutUI() {
    if (mLayoutFunc) mLayoutFunc(this);
}

// ---- fonts ---------------------------------------------------------------------------

bool IGraphics::LoadFont(const char* fontID, const char* fileNameOrResID) {
    if (!fontID || !fileNameOrResID) return false;
    std::string name = fileNameOrResID;
    std::vector<std::string> candidates;
    // The search order is an absolute path as given, then for each resource directory the name
    // itself and the name under fonts. A file that exists but cannot be loaded as a face does not
    // end the search.
    if (!name.empty() && name[0] == '/') candidates.push_back(name);
    for (const std::string& dir : {mResourceDir, kv::sys::resourcesDirectory()})
        if (!dir.empty()) {
            candidates.push_back(kv::sys::joinPath(dir, name));
            candidates.push_back(kv::sys::joinPath(dir, "fonts/" + name));
        }
    std::erase(mStandInFonts, std::string(fontID));
    std::erase_if(mFontFiles, [&](const auto& f) { return f.first == fontID; });
    for (const auto& path : candidates)
        if (fileExists(path) && nvgCreateFont(mVG, fontID, path.c_str()) >= 0) {
            mFontFiles.emplace_back(fontID, path);
            return true;
        }
    static std::once_flag warned;
    // The warning is printed once per process, for the first missing face only; later ones are
    // replaced silently and can be found with FontIsStandIn.
    std::call_once(warned, [&] {
        std::fprintf(stderr,
                     "warning: interface face \"%s\" (%s) not found; DejaVu Sans stands in for missing faces "
                     "(run scripts/setup to fetch them)\n",
                     fontID, fileNameOrResID);
    });
    if (nvgCreateFont(mVG, fontID, kStandInFont) < 0) return false;
    // The call still succeeds with the replacement face, so a true result does not prove that the
    // requested face was found.
    mStandInFonts.emplace_back(fontID);
    mFontFiles.emplace_back(fontID, kStandInFont);
    return true;
}

bool IGraphics::LoadFont(const char* fontID, const void* data, int dataSize) {
    if (!fontID || !data || dataSize <= 0) return false;
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(data),
                                    static_cast<const unsigned char*>(data) + dataSize);
    std::erase(mStandInFonts, std::string(fontID));
    // A face loaded from memory has no file, so FontFile returns an empty string for it and the
    // GTK text field falls back to the font's name.
    std::erase_if(mFontFiles, [&](const auto& f) { return f.first == fontID; });
    return nvgCreateFontMem(mVG, fontID, copy.data(), dataSize, 0) >= 0;
}

bool IGraphics::FontIsStandIn(const char* fontID) const {
    return fontID && std::find(mStandInFonts.begin(), mStandInFonts.end(), fontID) != mStandInFonts.end();
}

std::string IGraphics::FontFile(const char* fontID) const {
    if (fontID)
        for (const auto& [id, file] : mFontFiles)
            if (id == fontID) return file;
    return {};
}

// ---- platform services ---------------------------------------------------------------

void IGraphics::CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx) {
    // The answer comes through SetPopupMenuResult, possibly after this call has returned. The menu
    // must live until then, because the GTK driver keeps its address in the menu items.
    mMenuControl = &control;
    mMenuValIdx = valIdx;
    if (mPlatform)
        mPlatform->ShowPopupMenu(menu, bounds.GetScaled(mDrawScale));
    else
        SetPopupMenuResult(nullptr, -1);  // nowhere to show it: dismissed
}

void IGraphics::CreatePopupMenu(IControl& control, IPopupMenu& menu, float x, float y, int valIdx) {
    CreatePopupMenu(control, menu, IRECT(x, y, x, y), valIdx);
}

void IGraphics::SetPopupMenuResult(IPopupMenu* chosenMenu, int chosenIdx) {
    IControl* c = mMenuControl;
    // Cleared before any handler runs, so a handler may open another menu without having its
    // registration wiped out here.
    mMenuControl = nullptr;
    if (chosenMenu) {
        IPopupMenu::Item* item = chosenMenu->GetItem(chosenIdx);
        // An index that is out of range or an item that cannot be chosen is treated as a
        // dismissal, and the control then receives a null menu.
        if (!item || !item->GetIsChoosable()) chosenMenu = nullptr;
        else chosenMenu->SetChosenItemIdx(chosenIdx);
    }
    if (chosenMenu && chosenMenu->GetFunction()) chosenMenu->GetFunction()(chosenMenu);
    if (c) {
        c->OnPopupMenuSelection(chosenMenu, mMenuValIdx);
        c->SetDirty(false);
    }
    if (mPlatform) mPlatform->RequestRedraw();
}

std::string CutToCharacters(const std::string& text, int maxChars) {
    // Zero or less means no limit. With a limit of 2, "héllo" is cut before byte 3: é takes two
    // bytes but counts as one character, so "hé" stays whole.
    if (maxChars <= 0) return text;
    int chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character starts at every byte that is not a continuation byte (10xxxxxx).
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == maxChars) return text.substr(0, i);
    }
    return text;
}

void IGraphics::CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str,
                                int valIdx) {
    // Only one text field is open at a time; the earlier one is hidden, and its control gets no
    // completion call.
    if (mTextEntryControl && mPlatform) mPlatform->HideTextEntry();
    mTextEntryControl = &control;
    mTextEntryValIdx = valIdx;
    if (mPlatform) {
        IText scaled = text;
        // The driver works in window pixels, so the font size is scaled like the bounds: 14 at
        // scale 1.5 becomes 21.
        scaled.mSize = text.mSize * mDrawScale;
        const int length = control.GetTextEntryLength();
        mPlatform->ShowTextEntry(scaled, bounds.GetScaled(mDrawScale), CutToCharacters(str ? str : "", length), length);
    } else {
        SetTextEntryResult(nullptr);
    }
}

void IGraphics::SetTextEntryResult(const char* text) {
    IControl* c = mTextEntryControl;
    // Cleared first so that the completion handler can open a new text field. A null text tells
    // the control that the entry was cancelled.
    mTextEntryControl = nullptr;
    if (c) {
        c->OnTextEntryCompletion(text, mTextEntryValIdx);
        c->SetDirty(false);
    }
    if (mPlatform) mPlatform->RequestRedraw();
}

void IGraphics::PromptForFile(std::string& fileName, std::string& path, EFileAction action, const char* extensions,
                              IFileDialogCompletionHandlerFunc completionHandler) {
    if (!mPlatform) {
        fileName.clear();
        if (completionHandler) completionHandler("", path);
        return;
    }
    if (completionHandler) {
        mPlatform->PromptForFile(fileName, path, action, extensions ? extensions : "", std::move(completionHandler));
        return;
    }
    // Without a handler the answer is returned through the reference arguments. This relies on the
    // driver calling back before it returns, as the GTK dialogs do, since the callback writes to
    // local variables.
    bool answered = false;
    std::string outFile, outPath;
    mPlatform->PromptForFile(fileName, path, action, extensions ? extensions : "",
                             [&](const std::string& f, const std::string& p) {
                                 outFile = f;
                                 outPath = p;
                                 answered = true;
                             });
    // A cancelled dialog leaves the file name empty, which is how the caller recognises it, and
    // keeps the path it passed in.
    fileName = answered ? outFile : std::string();
    if (answered && !outFile.empty()) path = outPath;
}

void IGraphics::PromptForDirectory(std::string& dir, IFileDialogCompletionHandlerFunc completionHandler) {
    if (!mPlatform) {
        dir.clear();
        if (completionHandler) completionHandler("", "");
        return;
    }
    if (completionHandler) {
        mPlatform->PromptForDirectory(dir, std::move(completionHandler));
        return;
    }
    bool answered = false;
    std::string out;
    mPlatform->PromptForDirectory(dir, [&](const std::string& f, const std::string&) {
        out = f;
        answered = true;
    });
    dir = answered ? out : std::string();
}

bool IGraphics::OpenURL(const char* url, const char*, const char*, const char*) {
    if (!url || !*url || !mPlatform) return false;
    return mPlatform->OpenURL(url);
}

bool IGraphics::GetTextFromClipboard(std::string& text) {
    text.clear();
    return mPlatform && mPlatform->GetTextFromClipboard(text);
}

bool IGraphics::SetTextInClipboard(const char* text) {
    return mPlatform && text && mPlatform->SetTextInClipboard(text);
}

void IGraphics::SetMouseCursor(ECursor cursor) {
    mCursor = cursor;
    if (mPlatform) mPlatform->SetMouseCursor(cursor);
}

// ---- drawing -------------------------------------------------------------------------

void* IGraphics::GetDrawContext() const { return mVG; }

void IGraphics::Draw() {
    // The frame is sized in window pixels and the screen scale multiplies it: a 600 by 400 design
    // at draw scale 1.5 on a screen of scale 2 is a 900 by 600 frame with 1800 by 1200 canvas
    // pixels.
    nvgBeginFrame(mVG, float(WindowWidth()), float(WindowHeight()), mScreenScale);
    for (auto& c : mControls) {
        if (c->IsHidden()) {
            // A hidden control is not drawn but must still be cleaned, or its dirty flag would
            // request redraws on every tick.
            c->SetClean();
            continue;
        }
        nvgSave(mVG);
        nvgScale(mVG, mDrawScale, mDrawScale);
        const IRECT& r = c->GetRECT();
        // Set after the scaling, so the rectangle is in design units. It clips the control to its
        // own bounds, and the restore below keeps the clip and other state from the next control.
        nvgScissor(mVG, r.L, r.T, r.W(), r.H());
        c->Draw(*this);
        nvgRestore(mVG);
        c->SetClean();
    }
    nvgEndFrame(mVG);
}

bool IGraphics::IsDirty() {
    bool dirty = false;
    for (auto& c : mControls)
        if (c->IsDirty()) dirty = true;  // every control is asked: some track state in the query
    return dirty;
}

double IGraphics::Now() const { return mClock ? mClock() : steadySeconds(); }

namespace {
// Counts wake requests. A resting window remembers the count it saw and returns to the full frame
// rate once the number differs.
std::atomic<std::uint64_t> gFrameWakes{0};
// How many windows are ticking at the reduced rate, over the whole process; zero lets WakeFrames
// return at once.
std::atomic<int> gResting{0};
std::atomic<void (*)()> gLoopWaker{nullptr};
}  // namespace

void IGraphics::WakeFrames() {
    if (gResting.load(std::memory_order_acquire) == 0) return;
    // The count rises before the loop is woken, because the woken loop compares it to decide
    // whether a window must stir.
    gFrameWakes.fetch_add(1, std::memory_order_release);
    if (auto* wake = gLoopWaker.load(std::memory_order_acquire)) wake();
}

std::uint64_t IGraphics::FrameWakes() { return gFrameWakes.load(std::memory_order_acquire); }

// Calls must pair up: a window adds 1 when it starts to rest and takes it back when it stirs or is
// destroyed while resting.
void IGraphics::CountResting(int change) { gResting.fetch_add(change, std::memory_order_acq_rel); }

void IGraphics::SetLoopWaker(void (*wake)()) { gLoopWaker.store(wake, std::memory_order_release); }

bool IGraphics::OnTimer() {
    UpdateTooltip();
    bool dirty = IsDirty();
    // Only asks for a redraw; the controls stay dirty until Draw cleans them. The result also
    // tells the driver whether the interface is still enough to slow its timer.
    if (dirty && mPlatform) mPlatform->RequestRedraw();
    return dirty;
}

void IGraphics::UpdateTooltip() {
    // Stays empty unless the pointer has rested long enough on a control with no button, menu or
    // text field in play. Comparing it with the text shown means the driver is called only on a
    // change.
    std::string want;
    if (mEnableTooltips && mMouseOver && !mCapture && !IsInPopupMenu() && !IsInTextEntry() &&
        Now() - mOverSince >= mTooltipDelay)
        want = mMouseOver->GetTooltip();
    if (want != mTooltipShown) {
        mTooltipShown = want;
        if (mPlatform) mPlatform->ShowTooltip(want);
    }
}

// ---- events --------------------------------------------------------------------------

IControl* IGraphics::GetMouseControl(float x, float y, bool mouseOver) const {
    // Walks from the last control to the first, the topmost drawn, so overlaps go to the one on
    // top. Testing before decrementing keeps the unsigned index valid even for an empty list.
    for (size_t i = mControls.size(); i-- > 0;) {
        IControl* c = mControls[i].get();
        if (c->IsHidden() || c->GetIgnoreMouse()) continue;
        // A disabled control takes no clicks, but it can take hover when it asks to, for example
        // to show its tooltip.
        if (c->IsDisabled() && !(mouseOver && c->GetMouseOverWhenDisabled())) continue;
        if (c->IsHit(x, y)) return c;
    }
    return nullptr;
}

void IGraphics::UpdateMouseOver(IControl* c, float x, float y, const IMouseMod& mod) {
    if (c != mMouseOver) {
        if (mMouseOver) mMouseOver->OnMouseOut();
        mMouseOver = c;
        // Entering another control restarts the tooltip delay, and the update that follows can
        // take the previous control's text down without waiting for a tick.
        mOverSince = Now();
        UpdateTooltip();
    }
    if (c) c->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod) {
    mLastX = x;
    mLastY = y;
    IControl* c = GetMouseControl(x, y);
    // Drags and the release go to this control even when the pointer leaves it. It is stored
    // before the handler runs, so that removing the control inside the handler also clears the
    // capture.
    mCapture = c;
    if (!mTooltipShown.empty()) {
        mTooltipShown.clear();
        if (mPlatform) mPlatform->ShowTooltip("");
    }
    mOverSince = Now();
    if (c) c->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod) {
    IControl* c = mCapture;
    mCapture = nullptr;
    if (c) c->OnMouseUp(x, y, mod);
    // A drag may have ended over another control, so hover is worked out anew from the release
    // position.
    if (mEnableMouseOver) UpdateMouseOver(GetMouseControl(x, y, true), x, y, IMouseMod());
}

void IGraphics::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
    mLastX = x;
    mLastY = y;
    // Motion events without movement are dropped, and drags that began on no control go nowhere.
    if (mCapture && (dX != 0 || dY != 0)) mCapture->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    IControl* c = GetMouseControl(x, y);
    // The second press captures too, so that its release reaches the same control.
    mCapture = c;
    if (!c) return;
    if (c->GetMouseDblAsSingleClick())
        c->OnMouseDown(x, y, mod);
    else
        c->OnMouseDblClick(x, y, mod);
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
    if (IControl* c = GetMouseControl(x, y)) c->OnMouseWheel(x, y, mod, d);
}

void IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod) {
    mLastX = x;
    mLastY = y;
    if (!mEnableMouseOver) return;
    UpdateMouseOver(GetMouseControl(x, y, true), x, y, mod);
}

void IGraphics::OnMouseOut() {
    if (mMouseOver) mMouseOver->OnMouseOut();
    mMouseOver = nullptr;
    if (!mTooltipShown.empty()) {
        mTooltipShown.clear();
        if (mPlatform) mPlatform->ShowTooltip("");
    }
}

bool IGraphics::OnKeyDown(float x, float y, const IKeyPress& key) {
    // The global handler sees keys first and can consume them; its second argument is false for a
    // press and true for a release.
    if (mKeyHandler && mKeyHandler(key, false)) return true;
    // There is no keyboard focus among controls: a key goes to the captured control, or else to
    // the one under the pointer.
    IControl* c = mCapture ? mCapture : GetMouseControl(x, y);
    return c && c->OnKeyDown(x, y, key);
}

bool IGraphics::OnKeyUp(float x, float y, const IKeyPress& key) {
    if (mKeyHandler && mKeyHandler(key, true)) return true;
    IControl* c = mCapture ? mCapture : GetMouseControl(x, y);
    return c && c->OnKeyUp(x, y, key);
}

// ---- corner resizer control -----------------------------------------------------------

ICornerResizerControl::ICornerResizerControl(const IRECT& graphicsBounds, float size, const IColor& color,
                                             const IColor& mouseOverColour, const IColor& dragColor)
    : IControl(graphicsBounds.GetFromRight(size).GetFromBottom(size)), mSize(size), mColor(color),
      mMouseOverColor(mouseOverColour), mDragColor(dragColor) {}

void ICornerResizerControl::Place() {
    if (!mGraphics) return;
    // The grip keeps its size in window pixels whatever the draw scale.
    float s = mSize / std::max(mGraphics->GetDrawScale(), 0.1f);
    SetTargetAndDrawRECTs(mGraphics->GetBounds().GetFromRight(s).GetFromBottom(s));
}

void ICornerResizerControl::OnRescale() { Place(); }
void ICornerResizerControl::OnResize() { Place(); }

void ICornerResizerControl::Draw(IGraphics& g) {
    auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
    // The drag colour takes precedence over hover, since the pointer can leave the grip while the
    // window follows it.
    const IColor& c = g.GetResizingInProgress() ? mDragColor : (mMouseIsOver ? mMouseOverColor : mColor);
    nvgBeginPath(vg);
    nvgMoveTo(vg, mRECT.R, mRECT.T);
    nvgLineTo(vg, mRECT.R, mRECT.B);
    nvgLineTo(vg, mRECT.L, mRECT.B);
    nvgClosePath(vg);
    nvgFillColor(vg, nvgRGBA(uint8_t(c.R), uint8_t(c.G), uint8_t(c.B), uint8_t(c.A)));
    nvgFill(vg);
}

void ICornerResizerControl::OnMouseDown(float, float, const IMouseMod&) {
    if (mGraphics) mGraphics->StartDragResize();
    mDirty = true;
}

void ICornerResizerControl::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
    // The absolute pointer position is passed on, not the movement, so rounding in one step does
    // not add up over a drag.
    if (mGraphics) mGraphics->OnDragResize(x, y);
}

void ICornerResizerControl::OnMouseUp(float, float, const IMouseMod&) {
    if (mGraphics) mGraphics->EndDragResize();
    mDirty = true;
}

// Empty on purpose: the base version would treat the double click as a press and start a resize.
void ICornerResizerControl::OnMouseDblClick(float, float, const IMouseMod&) {}

void ICornerResizerControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    // The cursor changes only on entry, so this test has to come before the base call, which sets
    // mMouseIsOver.
    if (mGraphics && !mMouseIsOver) mGraphics->SetMouseCursor(ECursor::SIZENWSE);
    IControl::OnMouseOver(x, y, mod);
}

void ICornerResizerControl::OnMouseOut() {
    if (mGraphics) mGraphics->SetMouseCursor(ECursor::ARROW);
    IControl::OnMouseOut();
}

}  // namespace iplug::igraphics
