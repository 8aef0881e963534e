// The plug-in base of the standalone apps.
#include "iplug/IPlugAPP.h"

#include "kv/app/editor_host.h"
#include "kv/sys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace iplug {

IPlugAPP::IPlugAPP(const InstanceInfo& info, const Config& config) : IPlugAPIBase(info, config) {}

IPlugAPP::~IPlugAPP() { CloseWindow(); }

void IPlugAPP::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
    IParam* p = GetParam(paramIdx);
    if (!p) return;
    p->SetNormalized(normalizedValue);
    OnParamChange(paramIdx, kUI, -1);
    OnParamChangeUI(paramIdx, kUI);
}

double IPlugAPP::GetParamNormalized(int paramIdx) const {
    const IParam* p = GetParam(paramIdx);
    return p ? p->GetNormalized() : 0.0;
}

bool IPlugAPP::EditorResizeFromUI(int width, int height) {
    // A resize that came from the window is not asked back of it: the window may be on its
    // way to another size already (a restored frame, a drag).
    if (mFollowingWindow) return false;
    return mResizeRequest ? mResizeRequest(width, height) : false;
}

void IPlugAPP::ResetStream(double sampleRate, int blockSize, int inputs, int outputs) {
    mSampleRate = sampleRate;
    mBlockSize = blockSize;
    mInConnected = inputs;
    mOutConnected = outputs;
    OnReset();
}

bool IPlugAPP::OpenWindow(swell::HWND window, kv::app::EditorHost* host) {
    if (mGraphics || !mMakeGraphicsFunc) return false;
    mGraphics = mMakeGraphicsFunc();
    if (!mGraphics) return false;
    // The window opens at the size a loaded state or the last window left, not at the
    // design size the graphics are made with; the limits still hold.
    if (GetEditorWidth() > 0 && GetEditorHeight() > 0)
        mGraphics->Resize(GetEditorWidth(), GetEditorHeight(), GetEditorScale(), false);
    mGraphics->SetLayoutFunc(mLayoutFunc);
    mGraphics->SetWindowResizeListener([this](int w, int h) { EditorResizeFromUI(w, h); });
    mGraphics->LayoutUI();
    mWindow = window;
    mEditorHost = host;
    if (host) host->attachEditor(window, *mGraphics);
    OnUIOpen();
    return true;
}

void IPlugAPP::CloseWindow() {
    if (!mGraphics) return;
    OnUIClose();
    SetEditorSize(mGraphics->Width(), mGraphics->Height(), mGraphics->GetDrawScale());
    if (mEditorHost) mEditorHost->detachEditor(mWindow);
    mEditorHost = nullptr;
    mWindow = nullptr;
    mGraphics.reset();
}

void IPlugAPP::OnParentWindowResize(int width, int height) {
    if (!mGraphics || width <= 0 || height <= 0) return;
    mFollowingWindow = true;
    if (GetConfig().plugHostResize) {
        const float scale = mGraphics->GetDrawScale();
        const int w = int(std::lround(width / scale)), h = int(std::lround(height / scale));
        // The window already has the size; the driver's drawing area follows it.
        if (w != mGraphics->Width() || h != mGraphics->Height()) mGraphics->Resize(w, h, scale, true);
    } else {
        // The interface keeps its layout and scales to fit the window, as its corner does;
        // a size the graphics already fill (their own resize, rounded) changes nothing.
        const bool fills = (std::abs(mGraphics->WindowWidth() - width) <= 1 && mGraphics->WindowHeight() <= height + 1) ||
                           (std::abs(mGraphics->WindowHeight() - height) <= 1 && mGraphics->WindowWidth() <= width + 1);
        const float fit = std::min(float(width) / float(mGraphics->Width()), float(height) / float(mGraphics->Height()));
        if (!fills) mGraphics->Resize(mGraphics->Width(), mGraphics->Height(), fit, true);
    }
    mFollowingWindow = false;
    SetEditorSize(mGraphics->Width(), mGraphics->Height(), mGraphics->GetDrawScale());
}

namespace igraphics {

std::unique_ptr<IGraphics> MakeGraphics(IPlugAPP& plug, int width, int height, int fps, float scale) {
    auto g = std::make_unique<IGraphics>(plug, width, height, fps, scale);
    g->SetResourceDirectory(kv::sys::resourcesDirectory());
    int minW = 0, maxW = 0, minH = 0, maxH = 0;
    plug.GetSizeConstraints(minW, maxW, minH, maxH);
    if (minW > 0 && maxW >= minW && minH > 0 && maxH >= minH) g->SetSizeConstraints(minW, maxW, minH, maxH);
    return g;
}

}  // namespace igraphics
}  // namespace iplug
