// The plug-in base of the standalone apps.
#include "iplug/IPlugAPP.h"

#include "kv/app/editor_host.h"
#include "kv/sys.h"

#include <cmath>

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
    if (mEditorHost) mEditorHost->detachEditor(mWindow);
    mEditorHost = nullptr;
    mWindow = nullptr;
    mGraphics.reset();
}

void IPlugAPP::OnParentWindowResize(int width, int height) {
    if (!mGraphics || width <= 0 || height <= 0) return;
    const float scale = mGraphics->GetDrawScale();
    const int w = int(std::lround(width / scale)), h = int(std::lround(height / scale));
    if (w == mGraphics->Width() && h == mGraphics->Height()) return;
    // The window already has the size; the driver's drawing area follows it.
    mGraphics->Resize(w, h, scale, true);
    SetEditorSize(mGraphics->WindowWidth(), mGraphics->WindowHeight(), scale);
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
