/*
 * Turns a drag on the window's corner into a stepped zoom or a free resize, depending on the
 * number viewKind_ returns. Mouse-down makes that choice and keeps it in zooming_ or resizing_, so
 * drag and release follow it without asking again. A zoom drag only moves ui::TrackZoomPreview,
 * and the release hands the result to setUiScale_ and the window.
 */
#include "editor.h"

#include <algorithm>
#include <cmath>

#include "ui/kit.h"

namespace levrin {

using namespace iplug::igraphics;

CornerResizer::CornerResizer(const IRECT& bounds, std::function<int()> viewKind, std::function<void(float)> setUiScale)
    : ICornerResizerControl(bounds, 20, IColor(0, 0, 0, 0), IColor(0, 0, 0, 0), IColor(0, 0, 0, 0)),
      viewKind_(std::move(viewKind)),
      setUiScale_(std::move(setUiScale)) {}

void CornerResizer::ResetScale() {
    setUiScale_(1);
    if (IGraphics* g = GetUI()) g->Resize(g->Width(), g->Height(), 1);
}

void CornerResizer::OnMouseDown(float x, float y, const IMouseMod& mod) {
    const int kind = viewKind_();
    if (kind == 2) return;
    if (kind == 1) {
        resizing_ = true;
        ICornerResizerControl::OnMouseDown(x, y, mod);
        return;
    }
    if (mod.L && mod.R) {
        ResetScale();
        return;
    }
    IGraphics* g = GetUI();
    zooming_ = true;
    startScale_ = g ? g->GetDrawScale() : 1;
    dragX_ = dragY_ = 0;
    ui::TrackZoomPreview = startScale_;
}

void CornerResizer::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
    if (resizing_) {
        ICornerResizerControl::OnMouseDrag(x, y, dX, dY, mod);
        return;
    }
    IGraphics* g = GetUI();
    if (!zooming_ || !g) return;
    const float scale = g->GetDrawScale();
    // The draw scale brings the deltas into the unit of startScale_ * w. With w = 1000, a start of
    // 1 and 130 gathered sideways the width ratio is 1.13, which rounds to 1.15 unless the height
    // ratio is smaller.
    dragX_ += dX * scale;
    dragY_ += dY * scale;
    const float w = float(g->Width()), h = float(g->Height());
    float s = std::min((startScale_ * w + dragX_) / w, (startScale_ * h + dragY_) / h);
    s = std::clamp(s, 1.0f, 2.0f);
    s = std::round(s / 0.05f) * 0.05f;
    ui::TrackZoomPreview = s;
    g->SetAllControlsDirty();
}

void CornerResizer::OnMouseUp(float x, float y, const IMouseMod& mod) {
    if (resizing_) {
        resizing_ = false;
        ICornerResizerControl::OnMouseUp(x, y, mod);
        return;
    }
    if (!zooming_) return;
    zooming_ = false;
    IGraphics* g = GetUI();
    const float preview = ui::TrackZoomPreview;
    // A click without a drag leaves the preview at the current scale, so nothing is resized.
    if (g && preview >= 1 && std::fabs(preview - g->GetDrawScale()) >= 0.005f) {
        setUiScale_(preview);
        g->Resize(g->Width(), g->Height(), preview);
    }
    // Zero lies below the smallest zoom of 1, so it can stand for no preview.
    ui::TrackZoomPreview = 0;
    if (g) g->SetAllControlsDirty();
}

void CornerResizer::OnMouseDblClick(float, float, const IMouseMod&) {
    if (viewKind_() == 0) ResetScale();
}

void CornerResizer::OnMouseOver(float x, float y, const IMouseMod& mod) {
    if (viewKind_() == 2) {
        OnMouseOut();
        return;
    }
    ICornerResizerControl::OnMouseOver(x, y, mod);
}

void CornerResizer::OnMouseOut() { ICornerResizerControl::OnMouseOut(); }

}  // namespace levrin
