/*
 * Keeps a parameter's value in plain units and converts it to and from the host's 0..1 form
 * through a shape object the parameter owns. One of the Init calls gives the parameter its type,
 * range and texts; until then it has no type and the range 0..1. Normalised input goes through
 * FromNormalized, then Set, which constrains it before storing; reading back goes through
 * ToNormalized. Only the current value is atomic, so names, range, shape and texts must be settled
 * before another thread reads them.
 */
#pragma once
// One plug-in parameter: range, shape, step, flags, display texts and its current value.
// The value is an atomic double, so the audio thread may read it while the UI sets it.
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace iplug {

class IParam {
public:
    enum EParamType { kTypeNone, kTypeBool, kTypeInt, kTypeEnum, kTypeDouble };
    enum EParamUnit {
        kUnitPercentage, kUnitSeconds, kUnitMilliseconds, kUnitSamples, kUnitDB, kUnitLinearGain, kUnitPan,
        kUnitPhase, kUnitDegrees, kUnitMeters, kUnitRate, kUnitRatio, kUnitFrequency, kUnitOctaves, kUnitCents,
        kUnitAbsCents, kUnitSemitones, kUnitMIDINote, kUnitMIDICtrlNum, kUnitBPM, kUnitBeats, kUnitCustom
    };
    // Bits to be combined with |: kFlagCannotAutomate | kFlagStepped is 0x3, which makes
    // GetCanAutomate false and GetStepped true.
    enum EFlags {
        kFlagsNone = 0,
        kFlagCannotAutomate = 0x1,
        kFlagStepped = 0x2,
        kFlagNegateDisplay = 0x4,
        kFlagSignDisplay = 0x8,
        kFlagMeta = 0x10,
    };
    using DisplayFunc = std::function<void(double value, std::string& display)>;

    // Maps normalised 0..1 to the value range and back.
    struct Shape {
        // Virtual because the parameter holds its shape as a unique_ptr to this base and deletes
        // it through that.
        virtual ~Shape() = default;
        // Returns a new object that the caller owns. Shapes reach InitDouble as a const reference,
        // often to a temporary, so one that is to be kept has to be cloned; copying through the
        // base type would lose the derived part.
        virtual Shape* Clone() const = 0;
        // Optional hook with access to the parameter; none of the shapes below overrides it.
        virtual void Init(const IParam&) {}
        // The range is read from param at each call, so a shape object stores no copy of it that
        // could go stale.
        virtual double NormalizedToValue(double normalized, const IParam& param) const = 0;
        virtual double ValueToNormalized(double value, const IParam& param) const = 0;
    };
    struct ShapeLinear : Shape {
        Shape* Clone() const override { return new ShapeLinear(*this); }
        double NormalizedToValue(double n, const IParam& p) const override;
        double ValueToNormalized(double v, const IParam& p) const override;
    };
    // value = min + (max - min) * n^shape
    struct ShapePowCurve : Shape {
        // With range 0..100 and shape 2, n = 0.5 gives 100 * 0.25 = 25, and the inverse takes the
        // root: 0.25^(1/2) = 0.5. A shape of 0 would have no inverse.
        explicit ShapePowCurve(double shape) : mShape(shape) {}
        Shape* Clone() const override { return new ShapePowCurve(*this); }
        double NormalizedToValue(double n, const IParam& p) const override;
        double ValueToNormalized(double v, const IParam& p) const override;
        double mShape;
    };
    // value = min * (max / min)^n; min must be above 0.
    struct ShapeExp : Shape {
        // With range 20..20000 the ratio is 1000, so n = 1/3 gives 20 * 10 = 200: equal steps of n
        // multiply the value by equal factors.
        Shape* Clone() const override { return new ShapeExp(*this); }
        double NormalizedToValue(double n, const IParam& p) const override;
        double ValueToNormalized(double v, const IParam& p) const override;
    };

    IParam();
    // The atomic value and the unique_ptr shape cannot be copied, so parameters are held by
    // pointer, as in IPlugAPIBase::mParams.
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    void InitBool(const char* name, bool defaultValue, const char* label = "", int flags = 0, const char* group = "",
                  const char* offText = "off", const char* onText = "on");
    // An enumeration of nEnums items; give the texts here or with SetDisplayText.
    void InitEnum(const char* name, int defaultValue, int nEnums, const char* label = "", int flags = 0,
                  const char* group = "");
    // The item texts listed after the group: InitEnum("Mode", 0, 2, "", 0, "", "Send", "Receive").
    template <class... Texts>
    void InitEnum(const char* name, int defaultValue, int nEnums, const char* label, int flags, const char* group,
                  const char* firstText, Texts... moreTexts) {
        // Six arguments select the plain overload, since this template needs at least one text;
        // there is no recursion.
        InitEnum(name, defaultValue, nEnums, label, flags, group);
        const char* texts[] = {firstText, moreTexts...};
        // sizeof...(Texts) leaves out firstText, hence the + 1. Surplus texts are dropped: three
        // texts with nEnums 2 set items 0 and 1 only. With too few, the remaining items get none
        // here.
        for (int i = 0; i < int(sizeof...(Texts)) + 1 && i < nEnums; ++i) SetDisplayText(i, texts[i]);
    }
    void InitEnum(const char* name, int defaultValue, std::initializer_list<const char*> items, int flags = 0,
                  const char* group = "");
    void InitEnum(const char* name, int defaultValue, const std::vector<std::string>& items, int flags = 0,
                  const char* group = "");
    void InitInt(const char* name, int defaultValue, int minVal, int maxVal, const char* label = "", int flags = 0,
                 const char* group = "");
    void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                    const char* label = "", int flags = 0, const char* group = "", const Shape& shape = ShapeLinear(),
                    EParamUnit unit = kUnitCustom, DisplayFunc displayFunc = nullptr);
    void InitPercentage(const char* name, double defaultVal = 0, double minVal = 0, double maxVal = 100, int flags = 0,
                        const char* group = "");
    void InitGain(const char* name, double defaultValue = 0, double minVal = -70, double maxVal = 24, double step = 0.5,
                  int flags = 0, const char* group = "");

    // Current value.
    double Value() const { return mValue.load(std::memory_order_relaxed); }
    bool Bool() const { return Value() >= 0.5; }
    // Truncates toward zero, it does not round: 2.9 gives 2 and -1.5 gives -1.
    int Int() const { return int(Value()); }
    double DBToAmp() const;
    // Sets the value, constrained to the range (and the step when stepped).
    void Set(double value) { mValue.store(Constrain(value), std::memory_order_relaxed); }
    // Constraining happens in plain units after the mapping, so GetNormalized may afterwards
    // return a slightly different number from the one passed in.
    void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
    // Stores the default without Constrain, so mDefault itself has to lie within the range.
    void SetToDefault() { mValue.store(mDefault, std::memory_order_relaxed); }
    void SetDefault(double value);
    double GetNormalized() const { return ToNormalized(Value()); }
    double ToNormalized(double value) const;
    double FromNormalized(double normalized) const;
    double Constrain(double value) const;
    double ConstrainNormalized(double normalized) const;

    // Display: the text for a value (a display text when one is set, else the number).
    void GetDisplay(std::string& display, bool withDisplayText = true) const { GetDisplay(Value(), false, display, withDisplayText); }
    // `normalized` tells which form `value` is in; the overload above passes the current plain
    // value with false.
    void GetDisplay(double value, bool normalized, std::string& display, bool withDisplayText = true) const;
    std::string GetDisplayString() const {
        std::string s;
        GetDisplay(s);
        return s;
    }
    void GetDisplayWithLabel(std::string& display, bool withDisplayText = true) const;
    // Parses a display text or a number into a value.
    double StringToValue(const std::string& text) const;
    void SetDisplayText(double value, const char* text);
    void SetDisplayPrecision(int precision) { mDisplayPrecision = precision; }
    int NDisplayTexts() const { return int(mDisplayTexts.size()); }
    const char* GetDisplayText(double value) const;  // null when none
    const char* GetDisplayTextAtIdx(int idx, double* pValue = nullptr) const;
    // A null label becomes empty, since a std::string must not be assigned from a null pointer.
    void SetLabel(const char* label) { mLabel = label ? label : ""; }

    const char* GetName() const { return mName.c_str(); }
    // Points into mLabel, so a later SetLabel can invalidate it; copy the text to keep it.
    const char* GetLabel() const { return mLabel.c_str(); }
    const char* GetGroup() const { return mGroup.c_str(); }
    EParamType Type() const { return mType; }
    EParamUnit Unit() const { return mUnit; }
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetRange() const { return mMax - mMin; }
    double GetStep() const { return mStep; }
    double GetDefault(bool normalized = false) const { return normalized ? ToNormalized(mDefault) : mDefault; }
    int GetFlags() const { return mFlags; }
    bool GetCanAutomate() const { return !(mFlags & kFlagCannotAutomate); }
    bool GetStepped() const { return mFlags & kFlagStepped; }
    bool GetMeta() const { return mFlags & kFlagMeta; }
    // Number of discrete steps of a stepped parameter (states - 1); 0 when continuous.
    int GetStepCount() const;

private:
    void Init(EParamType type, const char* name, double defaultVal, double minVal, double maxVal, double step,
              const char* label, int flags, const char* group, const Shape& shape, EParamUnit unit,
              DisplayFunc displayFunc);
    // Ties a text to a plain value, not to a list position; the text is an own copy, so the
    // caller's string need not outlive the call.
    struct DisplayText {
        double value;
        std::string text;
    };
    EParamType mType = kTypeNone;
    EParamUnit mUnit = kUnitCustom;
    // Accessed with relaxed order: a reader gets a whole old or new double, but seeing a new value
    // says nothing about writes to other members.
    std::atomic<double> mValue{0.0};
    double mMin = 0, mMax = 1, mStep = 1, mDefault = 0;
    int mFlags = 0;
    int mDisplayPrecision = 0;
    std::string mName, mLabel, mGroup;
    std::unique_ptr<Shape> mShape;
    // Empty when no displayFunc was given; calling an empty std::function throws, so test it
    // first.
    DisplayFunc mDisplayFunction;
    std::vector<DisplayText> mDisplayTexts;
};

}  // namespace iplug
