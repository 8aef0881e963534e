/*
 * Describes one parameter: its range, its step, the curve between the plain value and the host's 0
 * to 1 range, and its text form. The Init variants all end in the general Init, which sets range,
 * step and flags before it constrains the default. Conversions pass through Constrain and the
 * shape object, so values stay in range and stepped values land on a step. Text goes both ways:
 * GetDisplay turns a value into text, and StringToValue reads typed text back.
 */
#include "iplug/IPlugParameter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace iplug {

double IParam::ShapeLinear::NormalizedToValue(double n, const IParam& p) const { return p.mMin + n * (p.mMax - p.mMin); }
double IParam::ShapeLinear::ValueToNormalized(double v, const IParam& p) const {
    // An empty range has no slope to divide by, so its values map to 0.
    return p.mMax > p.mMin ? (v - p.mMin) / (p.mMax - p.mMin) : 0.0;
}
double IParam::ShapePowCurve::NormalizedToValue(double n, const IParam& p) const {
    // With shape 2 and a range of 0 to 100, 0.5 becomes 0.25 * 100 = 25, and the inverse takes the
    // square root of 0.25 to get back to 0.5. The clamp at 0 matters because pow of a negative
    // base with a fractional exponent is NaN.
    return p.mMin + std::pow(std::max(n, 0.0), mShape) * (p.mMax - p.mMin);
}
double IParam::ShapePowCurve::ValueToNormalized(double v, const IParam& p) const {
    if (p.mMax <= p.mMin) return 0.0;
    return std::pow(std::max((v - p.mMin) / (p.mMax - p.mMin), 0.0), 1.0 / mShape);
}
double IParam::ShapeExp::NormalizedToValue(double n, const IParam& p) const {
    // Equal steps of n multiply the value by equal factors: from 20 to 20000, the middle is 20 *
    // sqrt(1000), about 632. This needs a minimum above 0; the inverse answers 0 where the
    // logarithm has no use.
    return p.mMin * std::pow(p.mMax / p.mMin, n);
}
double IParam::ShapeExp::ValueToNormalized(double v, const IParam& p) const {
    if (p.mMin <= 0 || p.mMax <= p.mMin || v <= 0) return 0.0;
    return std::log(v / p.mMin) / std::log(p.mMax / p.mMin);
}

IParam::IParam() : mShape(new ShapeLinear) {}

void IParam::Init(EParamType type, const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label, int flags, const char* group, const Shape& shape, EParamUnit unit,
                  DisplayFunc displayFunc) {
    mType = type;
    mName = name ? name : "";
    mLabel = label ? label : "";
    mGroup = group ? group : "";
    // The bounds may come in either order. Constrain relies on mMin <= mMax, which std::clamp
    // requires.
    mMin = std::min(minVal, maxVal);
    mMax = std::max(minVal, maxVal);
    mStep = step > 0 ? step : 1.0;
    mFlags = flags;
    mUnit = unit;
    mShape.reset(shape.Clone());
    mShape->Init(*this);
    mDisplayFunction = std::move(displayFunc);
    mDisplayTexts.clear();
    // Decimal places follow the step: 0.1 shows one, 0.01 two, 1 none.
    mDisplayPrecision = 0;
    // Multiplies the step by ten until it is whole: 0.25, 2.5, 25 gives two places. The limit of
    // six ends the loop for steps such as 1/3; the tolerance absorbs binary rounding.
    for (double s = mStep; mDisplayPrecision < 6 && std::fabs(s - std::round(s)) > 1e-9; s *= 10) ++mDisplayPrecision;
    // This comes after range, step and flags are set, because Constrain reads them all.
    mDefault = Constrain(defaultVal);
    mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::InitBool(const char* name, bool defaultValue, const char* label, int flags, const char* group,
                      const char* offText, const char* onText) {
    Init(kTypeBool, name, defaultValue ? 1.0 : 0.0, 0.0, 1.0, 1.0, label, flags | kFlagStepped, group, ShapeLinear(),
         kUnitCustom, nullptr);
    // The texts are set after Init, which clears the list.
    SetDisplayText(0, offText ? offText : "off");
    SetDisplayText(1, onText ? onText : "on");
}

void IParam::InitEnum(const char* name, int defaultValue, int nEnums, const char* label, int flags, const char* group) {
    // Four items give the range 0 to 3. A count of zero gives 0 to 0 instead of a maximum below
    // the minimum.
    Init(kTypeEnum, name, defaultValue, 0, std::max(nEnums - 1, 0), 1.0, label, flags | kFlagStepped, group,
         ShapeLinear(), kUnitCustom, nullptr);
}

void IParam::InitEnum(const char* name, int defaultValue, std::initializer_list<const char*> items, int flags,
                      const char* group) {
    InitEnum(name, defaultValue, int(items.size()), "", flags, group);
    int i = 0;
    for (const char* t : items) SetDisplayText(i++, t);
}

void IParam::InitEnum(const char* name, int defaultValue, const std::vector<std::string>& items, int flags,
                      const char* group) {
    InitEnum(name, defaultValue, int(items.size()), "", flags, group);
    for (size_t i = 0; i < items.size(); ++i) SetDisplayText(double(i), items[i].c_str());
}

void IParam::InitInt(const char* name, int defaultValue, int minVal, int maxVal, const char* label, int flags,
                     const char* group) {
    Init(kTypeInt, name, defaultValue, minVal, maxVal, 1.0, label, flags | kFlagStepped, group, ShapeLinear(),
         kUnitCustom, nullptr);
}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                        const char* label, int flags, const char* group, const Shape& shape, EParamUnit unit,
                        DisplayFunc displayFunc) {
    Init(kTypeDouble, name, defaultVal, minVal, maxVal, step, label, flags, group, shape, unit, std::move(displayFunc));
}

void IParam::InitPercentage(const char* name, double defaultVal, double minVal, double maxVal, int flags,
                            const char* group) {
    InitDouble(name, defaultVal, minVal, maxVal, 1, "%", flags, group, ShapeLinear(), kUnitPercentage);
}

void IParam::InitGain(const char* name, double defaultValue, double minVal, double maxVal, double step, int flags,
                      const char* group) {
    InitDouble(name, defaultValue, minVal, maxVal, step, "dB", flags, group, ShapeLinear(), kUnitDB);
}

// Takes the value as decibels: -20 gives 0.1 and 0 gives 1.
double IParam::DBToAmp() const { return std::pow(10.0, Value() / 20.0); }

void IParam::SetDefault(double value) {
    mDefault = Constrain(value);
    SetToDefault();
}

double IParam::Constrain(double value) const {
    // NaN passes through std::clamp unchanged, so it is replaced by the default first.
    if (std::isnan(value)) value = mDefault;
    double v = std::clamp(value, mMin, mMax);
    // Steps are counted from the minimum, not from zero. With 0 to 11 in steps of 3, 5 becomes 6;
    // 11 rounds to 12, and the second clamp brings it back to 11.
    if (mFlags & kFlagStepped) v = std::clamp(mMin + std::round((v - mMin) / mStep) * mStep, mMin, mMax);
    return v;
}

double IParam::ConstrainNormalized(double normalized) const {
    return std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
}

double IParam::ToNormalized(double value) const {
    return std::clamp(mShape->ValueToNormalized(Constrain(value), *this), 0.0, 1.0);
}

double IParam::FromNormalized(double normalized) const {
    return Constrain(mShape->NormalizedToValue(ConstrainNormalized(normalized), *this));
}

int IParam::GetStepCount() const {
    if (!(mFlags & kFlagStepped)) return 0;
    // This counts the steps between values, not the values: an enum of four items answers 3. Zero
    // stands for a continuous parameter.
    return int(std::lround((mMax - mMin) / mStep));
}

void IParam::SetDisplayText(double value, const char* text) {
    for (auto& d : mDisplayTexts) {
        if (d.value == value) {
            d.text = text ? text : "";
            return;
        }
    }
    mDisplayTexts.push_back({value, text ? text : ""});
}

// The match is exact, which suits whole-number values. The returned pointer refers to the stored
// text, so a later change to the list can invalidate it.
const char* IParam::GetDisplayText(double value) const {
    for (const auto& d : mDisplayTexts)
        if (d.value == value) return d.text.c_str();
    return nullptr;
}

const char* IParam::GetDisplayTextAtIdx(int idx, double* pValue) const {
    if (idx < 0 || idx >= NDisplayTexts()) return nullptr;
    if (pValue) *pValue = mDisplayTexts[size_t(idx)].value;
    return mDisplayTexts[size_t(idx)].text.c_str();
}

void IParam::GetDisplay(double value, bool normalized, std::string& display, bool withDisplayText) const {
    if (normalized) value = FromNormalized(value);
    // A display function takes precedence over everything else, then a text stored for this exact
    // value, then the number itself.
    if (mDisplayFunction) {
        mDisplayFunction(value, display);
        return;
    }
    if (withDisplayText) {
        if (const char* t = GetDisplayText(value)) {
            display = t;
            return;
        }
    }
    double shown = (mFlags & kFlagNegateDisplay) ? -value : value;
    char buf[64];
    std::to_chars_result r;
    if (mType == kTypeInt || mType == kTypeEnum || mType == kTypeBool || mDisplayPrecision == 0) {
        r = std::to_chars(buf, buf + sizeof buf, std::lround(shown));
    } else {
        r = std::to_chars(buf, buf + sizeof buf, shown, std::chars_format::fixed, mDisplayPrecision);
    }
    std::string s(buf, r.ptr);
    if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);  // no "-0.0"
    if ((mFlags & kFlagSignDisplay) && shown > 0) s.insert(s.begin(), '+');
    display = s;
}

void IParam::GetDisplayWithLabel(std::string& display, bool withDisplayText) const {
    GetDisplay(display, withDisplayText);
    // A stored text such as "off" stands alone; the label is added where no such text matches.
    if (!mLabel.empty() && !(withDisplayText && GetDisplayText(Value()))) display += " " + mLabel;
}

double IParam::StringToValue(const std::string& text) const {
    for (const auto& d : mDisplayTexts)
        if (d.text == text) return d.value;
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && (*b == ' ' || *b == '+')) ++b;
    double v = mDefault;
    // The plus sign is skipped above because from_chars does not accept it. Parsing stops at the
    // first character that is not part of the number, so "+3.5 dB" gives 3.5. Text without a
    // number leaves the parameter at its current value.
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc()) return Value();
    // Undoes the sign change made by GetDisplay, so that displayed text can be typed back in.
    if (mFlags & kFlagNegateDisplay) v = -v;
    return Constrain(v);
}

}  // namespace iplug
