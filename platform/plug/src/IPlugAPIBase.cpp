/*
 * Holds the part of a plug-in that does not depend on the plug-in format: channel layouts,
 * parameters, editor size and track information. The constructor parses the layout text and
 * creates the parameters, and after that the parameter list keeps its length in this code. Saving
 * and loading walk that list in index order, so the position of a value in the chunk is its
 * identity. The editor is built on demand by a factory; while it exists its own size counts,
 * otherwise the stored size does.
 */
#include "iplug/IPlugAPIBase.h"

#include <charconv>
#include <cmath>

namespace iplug {

// Reads layouts such as "1-1 2-2" into pairs of input and output counts. For "1-2" the dash is at
// 1, which gives nIn 1 and nOut 2. A token without a dash, with a missing number ("2-") or with a
// negative count ("1--2") is skipped, and the rest is still read.
std::vector<IOConfig> ParseChannelIOStr(const std::string& text) {
    std::vector<IOConfig> out;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        const std::string token = text.substr(pos, end - pos);
        pos = end;
        const size_t dash = token.find('-');
        if (dash == std::string::npos) continue;
        IOConfig c;
        auto a = std::from_chars(token.data(), token.data() + dash, c.nIn);
        auto b = std::from_chars(token.data() + dash + 1, token.data() + token.size(), c.nOut);
        if (a.ec == std::errc() && b.ec == std::errc() && c.nIn >= 0 && c.nOut >= 0) out.push_back(c);
    }
    return out;
}

IPlugAPIBase::IPlugAPIBase(const InstanceInfo&, const Config& config)
    : mConfig(config), mIOConfigs(ParseChannelIOStr(config.channelIOStr)) {
    mParams.reserve(size_t(std::max(config.nParams, 0)));
    for (int i = 0; i < config.nParams; ++i) mParams.push_back(std::make_unique<IParam>());
    mLatency.store(config.latency);
    mEditorWidth = config.plugWidth;
    mEditorHeight = config.plugHeight;
    mMinWidth = config.plugMinWidth;
    mMaxWidth = config.plugMaxWidth;
    mMinHeight = config.plugMinHeight;
    mMaxHeight = config.plugMaxHeight;
}

IPlugAPIBase::~IPlugAPIBase() = default;

int IPlugAPIBase::MaxNChannels(bool output) const {
    int n = 0;
    for (const auto& c : mIOConfigs) n = std::max(n, output ? c.nOut : c.nIn);
    return n;
}

// The default is a pass-through: channel c of the input goes to channel c of the output, and
// outputs without a matching input get silence.
void IPlugAPIBase::ProcessBlock(sample** inputs, sample** outputs, int nFrames) {
    const int nOut = std::max(mOutConnected, 0);
    for (int c = 0; c < nOut; ++c) {
        const sample* in = c < mInConnected ? inputs[c] : nullptr;
        for (int i = 0; i < nFrames; ++i) outputs[c][i] = in ? in[i] : 0.0;
    }
}

void IPlugAPIBase::OnParamChange(int paramIdx, EParamSource, int) { OnParamChange(paramIdx); }

void IPlugAPIBase::OnParamReset(EParamSource source) {
    for (int i = 0; i < NParams(); ++i) OnParamChange(i, source);
}

bool IPlugAPIBase::SerializeParams(IByteChunk& chunk) const {
    for (const auto& p : mParams) {
        const double v = p->Value();
        chunk.Put(&v);
    }
    return true;
}

int IPlugAPIBase::UnserializeParams(const IByteChunk& chunk, int startPos) {
    // The whole length is checked before the first value is set, so a chunk that is too short
    // changes no parameter. Each value takes 8 bytes; the sum is done in 64 bits so that it cannot
    // overflow.
    if (startPos < 0 || int64_t(startPos) + int64_t(NParams()) * 8 > chunk.Size()) return -1;
    int pos = startPos;
    for (auto& p : mParams) {
        double v = 0;
        pos = chunk.Get(&v, pos);
        p->Set(v);
    }
    return pos;
}

void IPlugAPIBase::SerializeEditorSize(IByteChunk& chunk) const {
    const int w = mEditor ? mEditor->Width() : mEditorWidth;
    const int h = mEditor ? mEditor->Height() : mEditorHeight;
    const float s = mEditor ? mEditor->Scale() : mEditorScale;
    chunk.Put(&w);
    chunk.Put(&h);
    chunk.Put(&s);
}

int IPlugAPIBase::UnserializeEditorSize(const IByteChunk& chunk, int startPos) {
    int w = 0, h = 0;
    float s = 1.f;
    int pos = chunk.Get(&w, startPos);
    pos = pos < 0 ? -1 : chunk.Get(&h, pos);
    pos = pos < 0 ? -1 : chunk.Get(&s, pos);
    if (pos < 0) return -1;
    // An unusable size is ignored, but the position still moves past it, so whatever follows in
    // the chunk can be read.
    if (w > 0 && h > 0 && std::isfinite(s) && s > 0) SetEditorSize(w, h, s);
    return pos;
}

void IPlugAPIBase::DefaultParamValues() {
    for (auto& p : mParams) p->SetToDefault();
    OnParamReset(kReset);
}

void IPlugAPIBase::SetParameterValue(int paramIdx, double normalizedValue) {
    BeginInformHostOfParamChangeFromUI(paramIdx);
    SendParameterValueFromUI(paramIdx, normalizedValue);
    EndInformHostOfParamChangeFromUI(paramIdx);
}

std::string IPlugAPIBase::GetHostTrackName() const {
    std::lock_guard lock(mTrackMutex);
    return mTrackName;
}

bool IPlugAPIBase::GetHostTrackColor(int& r, int& g, int& b) const {
    std::lock_guard lock(mTrackMutex);
    if (mTrackColor < 0) {
        r = g = b = 0;
        return false;
    }
    // The colour is packed as 0xRRGGBB: 0xFF8000 gives 255, 128, 0.
    r = (mTrackColor >> 16) & 0xFF;
    g = (mTrackColor >> 8) & 0xFF;
    b = mTrackColor & 0xFF;
    return true;
}

void IPlugAPIBase::SetEditorSize(int width, int height, float scale) {
    mEditorWidth = width;
    mEditorHeight = height;
    mEditorScale = scale;
}

void IPlugAPIBase::SetSizeConstraints(int minW, int maxW, int minH, int maxH) {
    mMinWidth = minW;
    mMaxWidth = maxW;
    mMinHeight = minH;
    mMaxHeight = maxH;
}

void IPlugAPIBase::GetSizeConstraints(int& minW, int& maxW, int& minH, int& maxH) const {
    minW = mMinWidth;
    maxW = mMaxWidth;
    minH = mMinHeight;
    maxH = mMaxHeight;
}

IEditor* IPlugAPIBase::EnsureEditor() {
    if (!mEditor && mEditorFactory) mEditor = mEditorFactory(*this);
    return mEditor.get();
}

void IPlugAPIBase::DestroyEditor() {
    if (!mEditor) return;
    // The size is kept before the editor goes, since SerializeEditorSize falls back to these
    // fields.
    SetEditorSize(mEditor->Width(), mEditor->Height(), mEditor->Scale());
    mEditor.reset();
}

}  // namespace iplug
