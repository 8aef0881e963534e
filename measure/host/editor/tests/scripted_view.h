/*
 * A test fills in the controller's script, and createView hands each new view its own copy of that
 * script along with the controller's shared log. The view answers the editor window from its copy
 * and writes what happened into the log. Script changes must therefore come before createView,
 * since an existing view does not see them. The log outlives the view, so a test can still read it
 * after the view is destroyed, but views from one controller all add to the same log.
 */
#pragma once
// An edit controller whose editor view does what a test scripts and records every call
// the editor window makes on it.
#include "kv/vst/support.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sk_editor_test {

using namespace kv::vst;
using namespace Steinberg;
using namespace Steinberg::Vst;

struct ViewScript {
    bool hasView = true;
    bool platformSupported = true;
    bool attachOk = true;
    bool resizable = true;
    bool getSizeFails = false;
    ViewRect sizeBefore{0, 0, 300, 200};  // getSize before attached
    ViewRect sizeAfter{0, 0, 300, 200};   // getSize once attached
    std::function<void(ViewRect&)> constrain = [](ViewRect&) {};
};

// calls holds attached, removed, onSize and setFrame only; constraint checks are just counted, and
// size or platform queries leave no trace. frame is a plain pointer that holds no reference.
struct ViewLog {
    std::vector<std::string> calls;  // in order
    std::vector<std::pair<int, int>> onSizes;
    int constraintChecks = 0;
    int removedCalls = 0;
    bool destroyed = false;
    IPlugFrame* frame = nullptr;
    std::string attachedType;
};

class ScriptedView final : public IPlugView, public RefCount {
public:
    ScriptedView(const ViewScript& script, std::shared_ptr<ViewLog> log) : s_(script), log_(std::move(log)) {}
    tresult queryInterface(const TUID iid, void** obj) override {
        return queryInterfaces<ScriptedView, IPlugView>(this, iid, obj);
    }
    KV_VST_REFCOUNT_METHODS(ScriptedView)
    tresult isPlatformTypeSupported(FIDString) override { return s_.platformSupported ? kResultTrue : kResultFalse; }
    // The call and its type are logged before attachOk is looked at, so a refused attach shows up
    // too. attached_ then stays false and getSize keeps answering with sizeBefore.
    tresult attached(void*, FIDString type) override {
        log_->calls.push_back("attached");
        log_->attachedType = type;
        if (!s_.attachOk) return kResultFalse;
        attached_ = true;
        return kResultOk;
    }
    tresult removed() override {
        log_->calls.push_back("removed");
        ++log_->removedCalls;
        attached_ = false;
        return kResultOk;
    }
    tresult onWheel(float) override { return kResultFalse; }
    tresult onKeyDown(char16_t, int16, int16) override { return kResultFalse; }
    tresult onKeyUp(char16_t, int16, int16) override { return kResultFalse; }
    // On failure *size is left untouched.
    tresult getSize(ViewRect* size) override {
        if (s_.getSizeFails) return kResultFalse;
        *size = attached_ ? s_.sizeAfter : s_.sizeBefore;
        return kResultOk;
    }
    // Overwrites sizeAfter in the view's own copy, so an attached view reports its latest size:
    // after onSize with 500 x 300, getSize gives 500 x 300 instead of the default 300 x 200.
    // Before attaching, getSize still gives sizeBefore.
    tresult onSize(ViewRect* r) override {
        log_->calls.push_back("onSize");
        log_->onSizes.emplace_back(r->getWidth(), r->getHeight());
        s_.sizeAfter = *r;
        return kResultOk;
    }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame* frame) override {
        log_->calls.push_back(frame ? "setFrame" : "setFrame(none)");
        log_->frame = frame;
        return kResultOk;
    }
    tresult canResize() override { return s_.resizable ? kResultTrue : kResultFalse; }
    // Accepts every size; a script refuses one by changing the rectangle in place, for example
    // raising a width of 100 to 200. constrain must not be set empty, as calling an empty
    // std::function throws.
    tresult checkSizeConstraint(ViewRect* r) override {
        ++log_->constraintChecks;
        s_.constrain(*r);
        return kResultTrue;
    }

private:
    // The destructor is private, so a view cannot live on the stack; RefCount needs this
    // friendship to reach it.
    friend class kv::vst::RefCount;
    ~ScriptedView() { log_->destroyed = true; }
    ViewScript s_;
    std::shared_ptr<ViewLog> log_;
    bool attached_ = false;
};

class ScriptedController final : public IEditController, public RefCount {
public:
    ViewScript script;
    std::shared_ptr<ViewLog> log = std::make_shared<ViewLog>();

    tresult queryInterface(const TUID iid, void** obj) override {
        return queryInterfaces<ScriptedController, IEditController, IPluginBase>(this, iid, obj);
    }
    KV_VST_REFCOUNT_METHODS(ScriptedController)
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    tresult setComponentState(IBStream*) override { return kResultOk; }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }
    int32 getParameterCount() override { return 0; }
    tresult getParameterInfo(int32, ParameterInfo&) override { return kResultFalse; }
    tresult getParamStringByValue(ParamID, ParamValue, String128) override { return kResultFalse; }
    tresult getParamValueByString(ParamID, TChar*, ParamValue&) override { return kResultFalse; }
    ParamValue normalizedParamToPlain(ParamID, ParamValue v) override { return v; }
    ParamValue plainParamToNormalized(ParamID, ParamValue v) override { return v; }
    ParamValue getParamNormalized(ParamID) override { return 0; }
    tresult setParamNormalized(ParamID, ParamValue) override { return kResultOk; }
    tresult setComponentHandler(IComponentHandler*) override { return kResultOk; }
    // name must not be null once hasView is true, because it is turned into a std::string.
    IPlugView* createView(FIDString name) override {
        if (!script.hasView || std::string(name) != Steinberg::Vst::ViewType::kEditor) return nullptr;
        return new ScriptedView(script, log);
    }

    ~ScriptedController() = default;  // lives on the test's stack; never released to zero
};

}  // namespace sk_editor_test
