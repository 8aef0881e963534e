#pragma once
// The plug-in base of a standalone app: the app object derives from it as a plug-in
// derives from IPlugVST3, and the app host (IPlugAPPHost) plays the host: it runs the audio
// stream, the idle timer and the main window the editor lives in.
#include "igraphics/IGraphics.h"
#include "iplug/IPlugAPIBase.h"
#include "swell/swell.h"

#include <functional>
#include <memory>

namespace kv::app {
class EditorHost;
}

namespace iplug {

class IPlugAPP : public IPlugAPIBase, public IEditorDelegate {
public:
    IPlugAPP(const InstanceInfo& info, const Config& config);
    ~IPlugAPP() override;

    EAPI GetAPI() const override { return kAPIAPP; }

    // ---- editor, set by the app object's constructor
    // Makes the window's graphics context (see igraphics::MakeGraphics).
    std::function<std::unique_ptr<igraphics::IGraphics>()> mMakeGraphicsFunc;
    // Lays the controls out; again after every resize when the corner resizer asks for it.
    std::function<void(igraphics::IGraphics*)> mLayoutFunc;
    // The open window's graphics, or null. Main thread.
    igraphics::IGraphics* GetUI() const { return mGraphics.get(); }
    // The platform window resized its client area (window pixels). Where the host may resize
    // the editor (Config::plugHostResize) the graphics take the new size at their draw scale;
    // otherwise they keep their size and take the draw scale that fits the area.
    void OnParentWindowResize(int width, int height);
    // Hooks of the app's About and Read Manual commands; true when the app handled them.
    virtual bool OnHostRequestingAboutBox() { return false; }
    virtual bool OnHostRequestingProductHelp() { return false; }

    // ---- called by the app host
    // Makes the graphics, sizes them to the editor size (GetEditorWidth/Height/Scale: design
    // units and draw scale, as a loaded state or the last window left them) and shows them in
    // the window through the driver's editor host.
    bool OpenWindow(swell::HWND window, kv::app::EditorHost* host);
    void CloseWindow();
    swell::HWND GetWindow() const { return mWindow; }
    // Stream (re)configuration, main thread, never while a block runs: rate, block size
    // and connected channels, then OnReset.
    void ResetStream(double sampleRate, int blockSize, int inputs, int outputs);
    // Audio thread: one block through ProcessBlock.
    void AppProcess(sample** inputs, sample** outputs, int nFrames) { ProcessBlock(inputs, outputs, nFrames); }
    // Asks the main window to take a new client size (the editor's corner resizer).
    std::function<bool(int width, int height)> mResizeRequest;

    // ---- telling the host: an app is its own host, so edits only reach the app object
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;
    void EndInformHostOfParamChangeFromUI(int) override {}
    void DirtyParametersFromUI() override {}
    void SetLatency(int samples) override { mLatency.store(samples); }
    void InformHostOfParameterDetailsChange() override {}
    bool EditorResizeFromUI(int width, int height) override;

    // IEditorDelegate
    double GetParamNormalized(int paramIdx) const override;
    int NParams() const override { return IPlugAPIBase::NParams(); }

private:
    std::unique_ptr<igraphics::IGraphics> mGraphics;
    swell::HWND mWindow = nullptr;
    kv::app::EditorHost* mEditorHost = nullptr;
    bool mFollowingWindow = false;  // inside OnParentWindowResize
};

namespace igraphics {
// The app's graphics context at the given design size, frame rate and draw scale; faces and
// images come from the program's resources folder.
std::unique_ptr<IGraphics> MakeGraphics(IPlugAPP& plug, int width, int height, int fps, float scale);
}  // namespace igraphics

}  // namespace iplug
