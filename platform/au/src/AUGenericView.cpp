// The generic view: every parameter's name, value and a bar to drag, following notifications.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "au/AUCanvasView.h"

namespace au {

namespace {

// Shows the global parameters of one Audio Unit as rows with a draggable bar. The factory at the
// end gathers the parameter ids and their infos and hands them to the view, whose constructor
// reads the current values and subscribes to changes. A drag goes out through AUParameterSet,
// which sets the unit and tells the other listeners, while changes made elsewhere arrive in the
// listener callback. Both paths write the cached values that drawing reads and then ask for a
// redraw.
constexpr int kWidth = 360, kMargin = 12, kRow = 44, kBarTop = 24, kBarHeight = 10;

class GenericView final : public CanvasView {
public:
    // The height is two margins plus 44 per row: three parameters give 24 + 132 = 156. An empty
    // list still counts as one row, which leaves room for the "No parameters" text.
    GenericView(AudioUnit unit, std::vector<AudioUnitParameterID> ids, std::vector<AudioUnitParameterInfo> infos)
        : CanvasView(kWidth, kMargin * 2 + std::max<int>(int(ids.size()), 1) * kRow),
          unit_(unit), ids_(std::move(ids)), infos_(std::move(infos)), values_(ids_.size(), 0.f) {
        // Read here because adding a parameter to a listener reports nothing by itself; only later
        // notifications do.
        for (std::size_t i = 0; i < ids_.size(); ++i)
            AudioUnitGetParameter(unit_, ids_[i], kAudioUnitScope_Global, 0, &values_[i]);
        // If this fails, listener_ stays null: the bars still work, but changes made elsewhere are
        // not followed.
        if (AUListenerCreate(Heard, this, &listener_) == noErr)
            for (AudioUnitParameterID id : ids_) {
                const AudioUnitParameter p = Param(id);
                // The object given here is the one MouseDrag passes as sender, so the view is not
                // called back for its own changes.
                AUListenerAddParameter(listener_, this, &p);
            }
    }
    ~GenericView() override {
        // The listener holds a raw pointer to this view, so it must leave the registry before the
        // view is gone.
        if (listener_) AUListenerDispose(listener_);
    }

private:
    AudioUnitParameter Param(AudioUnitParameterID id) const {
        AudioUnitParameter p;
        p.mAudioUnit = unit_;
        p.mParameterID = id;
        p.mScope = kAudioUnitScope_Global;
        p.mElement = 0;
        return p;
    }
    static void Heard(void* self, void*, const AudioUnitParameter* p, AudioUnitParameterValue value) {
        auto* v = static_cast<GenericView*>(self);
        for (std::size_t i = 0; i < v->ids_.size(); ++i)
            if (v->ids_[i] == p->mParameterID) v->values_[i] = value;
        v->Redraw();
    }
    // Maps a value to 0..1 along its range: 0 dB in -60..12 gives 60 / 72, about 0.83. An empty or
    // reversed range gives 0 and so avoids dividing by zero.
    float Fraction(std::size_t i) const {
        const float span = infos_[i].maxValue - infos_[i].minValue;
        return span > 0 ? std::clamp((values_[i] - infos_[i].minValue) / span, 0.f, 1.f) : 0.f;
    }
    void Draw(NVGcontext* vg, int width, int height) override {
        kv::canvas::clear(vg, nvgRGB(38, 40, 44));
        nvgFontFace(vg, Face());
        nvgFontSize(vg, 13);
        if (ids_.empty()) {
            nvgFillColor(vg, nvgRGB(170, 172, 178));
            nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
            nvgText(vg, width / 2.f, height / 2.f, "No parameters", nullptr);
            return;
        }
        const float barWidth = float(width - 2 * kMargin);
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            const float y = float(kMargin + int(i) * kRow);
            char value[64];
            std::snprintf(value, sizeof value, "%.2f %s", double(values_[i]), infos_[i].unitName);
            nvgFillColor(vg, nvgRGB(226, 228, 232));
            nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
            nvgText(vg, kMargin, y + 14, infos_[i].name, nullptr);
            nvgTextAlign(vg, NVG_ALIGN_RIGHT | NVG_ALIGN_BASELINE);
            nvgText(vg, float(width - kMargin), y + 14, value, nullptr);
            nvgBeginPath(vg);
            nvgRect(vg, kMargin, y + kBarTop, barWidth, kBarHeight);
            nvgFillColor(vg, nvgRGB(62, 65, 72));
            nvgFill(vg);
            nvgBeginPath(vg);
            nvgRect(vg, kMargin, y + kBarTop, barWidth * Fraction(i), kBarHeight);
            nvgFillColor(vg, nvgRGB(92, 170, 226));
            nvgFill(vg);
        }
    }
    // A bar can be grabbed 4 pixels above and below itself: row 0 takes y from 32 to 49, row 1
    // from 76 to 93, so the bands cannot overlap. A hit sets the value at once through MouseDrag;
    // a miss leaves -1, which MouseDrag ignores.
    void MouseDown(int x, int y) override {
        dragging_ = -1;
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            const int top = kMargin + int(i) * kRow + kBarTop;
            if (y >= top - 4 && y < top + kBarHeight + 4) dragging_ = int(i);
        }
        MouseDrag(x, y);
    }
    void MouseDrag(int x, int) override {
        if (dragging_ < 0) return;
        const auto i = std::size_t(dragging_);
        int w = 0, h = 0;
        Frame(w, h);
        // With a width of 360 the track is 336 long, so x = 180 gives 168 / 336 = 0.5, or -24 in a
        // range of -60..12. Positions past either end hold the minimum or maximum.
        const float f = std::clamp(float(x - kMargin) / float(w - 2 * kMargin), 0.f, 1.f);
        const float value = infos_[i].minValue + f * (infos_[i].maxValue - infos_[i].minValue);
        const AudioUnitParameter p = Param(ids_[i]);
        if (AUParameterSet(listener_, this, &p, value, 0) != noErr) return;
        // Reads back what the unit holds, since the notification skips this view and the unit may
        // have stored another value.
        AudioUnitGetParameter(unit_, ids_[i], kAudioUnitScope_Global, 0, &values_[i]);
        Redraw();
    }

    AudioUnit unit_;
    std::vector<AudioUnitParameterID> ids_;
    std::vector<AudioUnitParameterInfo> infos_;
    std::vector<float> values_;
    AUParameterListenerRef listener_ = nullptr;
    int dragging_ = -1;
};

}  // namespace

std::unique_ptr<CanvasView> AUGenericViewCreate(AudioUnit unit) {
    if (!unit) return nullptr;
    std::vector<AudioUnitParameterID> ids;
    std::vector<AudioUnitParameterInfo> infos;
    UInt32 size = 0;
    if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr) ==
            noErr &&
        size >= sizeof(AudioUnitParameterID)) {
        std::vector<AudioUnitParameterID> all(size / sizeof(AudioUnitParameterID));
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, all.data(),
                                 &size) == noErr)
            for (AudioUnitParameterID id : all) {
                AudioUnitParameterInfo info;
                UInt32 infoSize = sizeof info;
                if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info,
                                         &infoSize) != noErr)
                    continue;
                // Both vectors grow together, after the info was read, so one index serves an id
                // and its info; a parameter without info gets no row.
                ids.push_back(id);
                infos.push_back(info);
            }
    }
    return std::make_unique<GenericView>(unit, std::move(ids), std::move(infos));
}

}  // namespace au
