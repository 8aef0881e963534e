#pragma once
// Controls: rectangles on a graphics context that draw themselves and take input.
#include "igraphics/IGraphicsStructs.h"

#include <functional>
#include <string>

namespace iplug {

// What the control layer needs of the plug-in (or app) behind an editor: parameter edits
// reported to the host as gestures, the parameters' normalised values, and the layout of
// the editor when it opens. The plug-in framework implements it.
class IEditorDelegate {
public:
    virtual ~IEditorDelegate() = default;
    virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) = 0;
    virtual void SendParameterValueFromUI(int paramIdx, double normalizedValue) = 0;
    virtual void EndInformHostOfParamChangeFromUI(int paramIdx) = 0;
    virtual double GetParamNormalized(int paramIdx) const = 0;
    virtual int NParams() const = 0;
};

namespace igraphics {

class IGraphics;
class IControl;
using IActionFunction = std::function<void(IControl*)>;

class IControl {
public:
    explicit IControl(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction action = nullptr);
    virtual ~IControl() = default;
    IControl(const IControl&) = delete;
    IControl& operator=(const IControl&) = delete;

    // Input, all positions in the graphics' design units.
    virtual void OnMouseDown(float x, float y, const IMouseMod& mod);
    virtual void OnMouseUp(float x, float y, const IMouseMod& mod);
    virtual void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
    virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod);
    virtual void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
    virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
    virtual void OnMouseOut();
    virtual bool OnKeyDown(float x, float y, const IKeyPress& key);
    virtual bool OnKeyUp(float x, float y, const IKeyPress& key);
    // The menu the user chose from (the submenu that holds the item), or null when dismissed.
    virtual void OnPopupMenuSelection(IPopupMenu* selectedMenu, int valIdx);
    // The typed text, or null when the entry was cancelled.
    virtual void OnTextEntryCompletion(const char* str, int valIdx);
    virtual void OnResize() {}
    virtual void OnRescale() {}
    virtual void OnAttached() {}
    virtual void OnInit() {}
    virtual void Draw(IGraphics& g) = 0;

    // Asked every frame whether the control needs painting.
    virtual bool IsDirty() { return mDirty; }
    // Marks for repainting; with triggerAction a bound parameter sends its value to the host
    // and the action function runs.
    virtual void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx);
    void SetClean() { mDirty = false; }

    // Value of the bound parameter, normalised 0..1.
    virtual void SetValue(double value, int valIdx = 0);
    double GetValue(int valIdx = 0) const;
    virtual void SetValueFromDelegate(double value, int valIdx = 0);
    int GetParamIdx(int valIdx = 0) const { return valIdx == 0 || valIdx == kNoValIdx ? mParamIdx : kNoParameter; }
    void SetParamIdx(int idx) { mParamIdx = idx; }

    const IRECT& GetRECT() const { return mRECT; }
    void SetRECT(const IRECT& r) { mRECT = r; }
    const IRECT& GetTargetRECT() const { return mTargetRECT; }
    void SetTargetRECT(const IRECT& r) { mTargetRECT = r; }
    void SetTargetAndDrawRECTs(const IRECT& r) { mRECT = mTargetRECT = r; }

    int GetTag() const { return mTag; }
    const char* GetGroup() const { return mGroup.c_str(); }
    void SetGroup(const char* g) { mGroup = g ? g : ""; }

    virtual void Hide(bool hide);
    bool IsHidden() const { return mHide; }
    virtual void SetDisabled(bool disable);
    bool IsDisabled() const { return mDisabled; }
    void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
    bool GetIgnoreMouse() const { return mIgnoreMouse; }
    bool GetMouseIsOver() const { return mMouseIsOver; }
    void SetMouseOverWhenDisabled(bool on) { mMouseOverWhenDisabled = on; }
    bool GetMouseOverWhenDisabled() const { return mMouseOverWhenDisabled; }
    // When set, a double click arrives as a second mouse down instead.
    void SetMouseDblAsSingleClick(bool on) { mDblAsSingleClick = on; }
    bool GetMouseDblAsSingleClick() const { return mDblAsSingleClick; }
    // Longest text, in characters, that a text entry of this control takes while typing;
    // 0 takes any length.
    void SetTextEntryLength(int length) { mTextEntryLength = length > 0 ? length : 0; }
    int GetTextEntryLength() const { return mTextEntryLength; }
    void SetTooltip(const char* t) { mTooltip = t ? t : ""; }
    const char* GetTooltip() const { return mTooltip.c_str(); }
    void SetActionFunction(IActionFunction f) { mAction = std::move(f); }
    void SetWantsMouseOver(bool on) { mWantsMouseOver = on; }

    // Whether the control takes a point (its target rectangle by default).
    virtual bool IsHit(float x, float y) const { return mTargetRECT.Contains(x, y); }

    IGraphics* GetUI() const { return mGraphics; }
    IEditorDelegate* GetDelegate() const;

    // Called by the graphics context when the control is attached.
    void SetGraphics(IGraphics* g, int tag) {
        mGraphics = g;
        mTag = tag;
    }

protected:
    IGraphics* mGraphics = nullptr;
    IRECT mRECT, mTargetRECT;
    int mParamIdx = kNoParameter;
    int mTag = kNoTag;
    int mTextEntryLength = 0;
    std::string mGroup;
    std::string mTooltip;
    double mValue = 0;
    bool mDirty = true;
    bool mHide = false;
    bool mDisabled = false;
    bool mIgnoreMouse = false;
    bool mMouseIsOver = false;
    bool mMouseOverWhenDisabled = false;
    bool mDblAsSingleClick = false;
    bool mWantsMouseOver = true;
    IActionFunction mAction;

    friend class IGraphics;
};

// The corner grip that resizes the editor: in Scale mode it changes the draw scale, in
// Size mode the design size.
class ICornerResizerControl : public IControl {
public:
    ICornerResizerControl(const IRECT& graphicsBounds, float size, const IColor& color = IColor(255, 100, 100, 100),
                          const IColor& mouseOverColour = IColor(255, 200, 200, 200),
                          const IColor& dragColor = IColor(255, 80, 80, 80));
    void Draw(IGraphics& g) override;
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnRescale() override;
    void OnResize() override;
    float GetSize() const { return mSize; }

protected:
    void Place();
    float mSize;
    IColor mColor, mMouseOverColor, mDragColor;
};

}  // namespace igraphics
}  // namespace iplug
