/*
 * Turns a set of saved settings into line-based text and back, and packs that text behind a block
 * of doubles in a binary chunk. WriteStateText puts one key and its value on each line, and
 * ParseStateText scans the lines in whatever order they come, using Reader to pull numbers out of
 * a value and dropping what it can't use. WriteChunk and ReadChunk carry the text without
 * interpreting it, except that ReadChunk relies on the "gsm " prefix to recognise where the text
 * starts. No state is kept between calls: the functions work only on their arguments.
 */
#include "state_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "float_consts.h"

namespace levrin {

namespace {

// Cursor over a value: reads numbers one after another in the C locale.
struct Reader {
    std::string_view s;
    size_t at = 0;

    void SkipSpace() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r')) ++at;
    }
    // The longest numeric prefix; false when none.
    bool Number(double& v) {
        // from_chars skips no whitespace itself, so the blanks between two numbers have to go
        // first.
        SkipSpace();
        size_t p = at;
        // from_chars rejects a leading plus sign, so "+3" is read from the "3".
        if (p < s.size() && s[p] == '+') ++p;
        const auto r = std::from_chars(s.data() + p, s.data() + s.size(), v);
        if (r.ec == std::errc::result_out_of_range) {
            // Too large or too small for a double: still a number, and not a finite one when large.
            at = static_cast<size_t>(r.ptr - s.data());
            // from_chars leaves v untouched on a range error, so it is set here. Infinity makes
            // FiniteF reject the value later: "uiScale 1e999" leaves the scale as it was, and a
            // tiny 1e-400 is treated the same way.
            v = std::numeric_limits<double>::infinity();
            return true;
        }
        // The cursor stays in front of the unreadable text, so further Number calls on the same
        // Reader fail too and their targets keep their preset values.
        if (r.ec != std::errc()) return false;
        at = static_cast<size_t>(r.ptr - s.data());
        return true;
    }
    // substr throws when its start lies past the end, hence the min.
    std::string_view Rest() const { return s.substr(std::min(at, s.size())); }
};

// First number of a value; unreadable counts as 0.
double Value(std::string_view v) {
    Reader r{v};
    double d = 0;
    return r.Number(d) ? d : 0.0;
}

// A double read as an integer in [lo, hi]; NaN gives `fallback`. Checked as a double first,
// so huge values never reach an integer conversion.
int ClampInt(double d, int lo, int hi, int fallback) {
    // NaN fails both comparisons below and would reach the cast, so it is caught first. Infinity
    // ends at `hi`, and 2.9 within 0 to 4 is cut to 2.
    if (std::isnan(d)) return fallback;
    if (d <= lo) return lo;
    if (d >= hi) return hi;
    return static_cast<int>(d);
}

// Finite once stored as a float, so 1e300 counts as absent like inf.
bool FiniteF(double d) { return std::isfinite(d) && std::fabs(d) <= std::numeric_limits<float>::max(); }

// Cut to an integer before the test, so 0.5 is false while 1 and -1 are true; NaN and infinity are
// false. The clamp keeps large values inside the range the integer conversion can hold.
bool Flag(double d) { return std::isfinite(d) && static_cast<long long>(std::clamp(d, -1e9, 1e9)) != 0; }

// The parser splits a line at its first space, so a key must not contain one, while the value may
// hold several.
void Append(std::string& out, const char* key, const std::string& value) {
    out += key;
    out += ' ';
    out += value;
    out += '\n';
}

// Each band gets a leading space, so the result can follow its key directly. A band that isn't
// finite becomes a lone "-", which keeps later bands in their positions: -12.5, -inf, 3 gives "
// -12.50 - 3.00".
std::string Bands2f(const std::array<float, kBands>& b) {
    std::string s;
    for (float v : b) {
        s += ' ';
        if (!std::isfinite(v)) {
            s += '-';
            continue;
        }
        // The largest float needs 39 digits before the point, so 64 bytes hold sign, digits and
        // two decimals.
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 2);
        s.append(buf, r.ptr);
    }
    return s;
}

}  // namespace

// Nine significant digits are enough for a float to come back bit for bit, so 0.1f is written as
// 0.100000001. to_chars ignores the locale, so the decimal separator is a point on every system.
std::string FormatNumber(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    return std::string(buf, r.ptr);
}

// Minus infinity marks a band without a value; Bands2f writes it as "-".
SavedState::SavedState() { bandsDb.fill(kNegInfF); }

// `withSlot` adds the measurements, gains and instance name; the remaining lines are written
// either way. Several fields are left out at the value they are compared with here, which keeps
// the text short.
std::string WriteStateText(const SavedState& s, bool withSlot) {
    std::string out = "gsm 1\n";
    auto num = [](double v) { return FormatNumber(v); };
    if (withSlot) {
        // A measurement that isn't finite gets no line at all, so after parsing the field holds
        // the SavedState default.
        if (std::isfinite(s.measuredLufs)) Append(out, "measuredLufs", num(s.measuredLufs));
        Append(out, "appliedGainDb", num(s.appliedGainDb));
        Append(out, "hasAppliedGain", s.hasAppliedGain ? "1" : "0");
        Append(out, "pinkTrimDb", num(s.pinkTrimDb));
        if (std::isfinite(s.measuredPeakDb)) Append(out, "measuredPeakDb", num(s.measuredPeakDb));
        if (std::isfinite(s.measuredPpmDb)) Append(out, "measuredPpmDb", num(s.measuredPpmDb));
        out += "bandsDb" + Bands2f(s.bandsDb) + "\n";
        Append(out, "instanceName", s.instanceName);
    }
    Append(out, "masterW", std::to_string(s.masterW));
    Append(out, "masterH", std::to_string(s.masterH));
    if (s.uiScale != 1) Append(out, "uiScale", num(s.uiScale));
    Append(out, "scopeAll", s.scopeAll ? "1" : "0");
    if (s.autoRole >= 0) Append(out, "autoRole", std::to_string(s.autoRole));
    if (!s.followLead) out += "followLead 0\n";
    if (s.trackTab != 0) Append(out, "trackTab", std::to_string(s.trackTab));
    const PhaseSettings& p = s.phase;
    if (p.enabled || p.flip || p.delay > 0 || p.count > 0) {
        // Order: enabled, spectral, flip, delay, count, then a frequency and q for each section.
        // Enabled and flipped with a delay of 12.5 and one section at 100 with q 0.5 gives "1 0 1
        // 12.5 1 100 0.5".
        std::string v = std::string(p.enabled ? "1" : "0") + (p.spectral ? " 1" : " 0") + (p.flip ? " 1 " : " 0 ") +
                        num(p.delay) + " " + std::to_string(p.count);
        for (int k = 0; k < std::clamp(p.count, 0, 4); ++k) v += " " + num(p.sections[k].freq) + " " + num(p.sections[k].q);
        Append(out, "phase", v);
        Append(out, "phaseTrim", num(p.levelTrimDb) + " " + num(p.allPassTrimDb));
    }
    // Only state 3 is saved, which is why the parser can set state to 3 whenever it meets a
    // phaseInfo line.
    if (s.info.state == 3) {
        Append(out, "phaseInfo", std::to_string(s.info.members) + (s.info.isReference ? " 1 " : " 0 ") +
                                     std::to_string(s.info.grade) + " " + num(s.info.trim[0]) + " " + num(s.info.trim[1]));
        Append(out, "phaseSource", s.info.source);
        Append(out, "phaseRef", s.info.reference);
        if (!s.info.why.empty()) Append(out, "phaseWhy", s.info.why);
    }
    if (s.eq.mode != 0) Append(out, "eqMode", std::to_string(s.eq.mode));
    if (s.eq.amount != 1) Append(out, "eqAmount", num(s.eq.amount));
    for (int i = 0; i < 8; ++i) {
        const eq::Band& b = s.eq.bands[i];
        if (!b.used) continue;
        // Fifteen numbers starting with the band index, then the key name. The name comes last
        // because it may contain spaces; the parser takes the rest of the line as the name. Order
        // and count must match the f[] indices in ParseStateText.
        std::string v = std::to_string(i) + " " + std::to_string(b.type) + (b.on ? " 1 " : " 0 ") + num(b.freqHz) + " " +
                        num(b.gainDb) + " " + num(b.q) + (b.dynamic ? " 1 " : " 0 ") + num(b.rangeDb) +
                        (b.autoThreshold ? " 1 " : " 0 ") + num(b.thresholdDb) + (b.autoAttack ? " 1 " : " 0 ") +
                        num(b.attackMs) + (b.autoRelease ? " 1 " : " 0 ") + num(b.releaseMs) + (b.unmask ? " 1" : " 0") +
                        " " + s.keyNames[i];
        Append(out, "eqBand", v);
    }
    return out;
}

// Values start from a fresh SavedState, so a field that is neither copied from `current` below nor
// set by the text ends at its default. Unknown keys are ignored, including the "gsm 1" header,
// whose number isn't checked. When a key is repeated, the later usable line wins.
ParsedState ParseStateText(std::string_view text, const SavedState& current) {
    ParsedState ps;
    SavedState& s = ps.values;
    // Kept unless the text sets them.
    s.masterW = current.masterW;
    s.masterH = current.masterH;
    s.uiScale = current.uiScale;
    s.appliedGainDb = current.appliedGainDb;
    s.hasAppliedGain = current.hasAppliedGain;
    s.pinkTrimDb = current.pinkTrimDb;
    s.scopeAll = current.scopeAll;
    s.bandsDb = current.bandsDb;
    s.instanceName = current.instanceName;

    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string_view line = text.substr(pos, eol - pos);
        // Moved on before the line is examined, so each `continue` below goes to the next line
        // instead of repeating this one.
        pos = eol + 1;
        const size_t sp = line.find(' ');
        if (sp == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, sp), value = line.substr(sp + 1);
        // Read for each line, even where the value is a name or a list; those branches use `value`
        // and ignore this number.
        const double v = Value(value);
        const bool finite = FiniteF(v);
        if (key == "measuredLufs") {
            if (finite) s.measuredLufs = static_cast<float>(v);
        } else if (key == "appliedGainDb") {
            if (finite) s.appliedGainDb = static_cast<float>(std::clamp(v, -60.0, 40.0));
        } else if (key == "hasAppliedGain") {
            s.hasAppliedGain = v > 0.5;
        } else if (key == "pinkTrimDb") {
            if (finite) s.pinkTrimDb = static_cast<float>(std::clamp(v, -100.0, 100.0));
        } else if (key == "measuredPeakDb") {
            if (finite) s.measuredPeakDb = static_cast<float>(v);
        } else if (key == "measuredPpmDb") {
            if (finite) s.measuredPpmDb = static_cast<float>(v);
        } else if (key == "bandsDb") {
            // Cleared first, so bands missing from a short or broken line end at minus infinity
            // rather than keeping the current values.
            s.bandsDb.fill(kNegInfF);
            Reader r{value};
            for (int k = 0; k < kBands; ++k) {
                r.SkipSpace();
                // A "-" followed by a space or the end is the placeholder for an empty band; in
                // "-12.50" a digit follows, so it is read as a number.
                if (r.at < value.size() && value[r.at] == '-' &&
                    (r.at + 1 == value.size() || value[r.at + 1] == ' ')) {
                    ++r.at;
                    continue;
                }
                double d = 0;
                if (!r.Number(d)) break;
                // A number too large for a float still uses up its position, and the band stays at
                // minus infinity.
                if (FiniteF(d)) s.bandsDb[k] = static_cast<float>(d);
            }
        } else if (key == "instanceName") {
            // An empty value keeps the current name.
            if (!value.empty()) s.instanceName = std::string(value);
        } else if (key == "masterW") {
            // Only NaN keeps the current width. Unreadable text counts as 0 and is clamped like
            // any other number.
            s.masterW = ClampInt(v, kMasterMinW, kMasterMaxW, s.masterW);
        } else if (key == "masterH") {
            s.masterH = ClampInt(v, kMasterMinH, kMasterMaxH, s.masterH);
        } else if (key == "uiScale") {
            if (finite) s.uiScale = static_cast<float>(std::clamp(v, 1.0, 2.0));
        } else if (key == "scopeAll") {
            s.scopeAll = v > 0.5;
            // Tells the caller whether the text set the scope or the current one was carried over.
            ps.hasScopeAll = true;
        } else if (key == "autoRole") {
            // Outside the role table the detection cannot have chosen it.
            s.autoRole = (finite && v >= 0 && v <= 42) ? static_cast<int>(v) : -1;
        } else if (key == "followLead") {
            s.followLead = v > 0.5;
        } else if (key == "trackTab") {
            s.trackTab = ClampInt(v, 0, 2, 0);
        } else if (key == "phase") {
            Reader r{value};
            double on = 0, ap = 0, inv = 0, delay = 0, count = 0;
            PhaseSettings p;
            if (r.Number(on)) p.enabled = Flag(on);
            if (r.Number(ap)) p.spectral = Flag(ap);
            if (r.Number(inv)) p.flip = Flag(inv);
            if (r.Number(delay) && FiniteF(delay)) p.delay = static_cast<float>(std::clamp(delay, 0.0, 8184.0));
            int n = 0;
            if (r.Number(count)) n = ClampInt(count, 0, 4, 0);
            for (int k = 0; k < n; ++k) {
                double f = 0, q = 0;
                // A missing number ends the list, while a pair that isn't finite is skipped. Kept
                // sections are packed from index 0 and p.count counts only those, so it can be
                // lower than the count in the text.
                if (!r.Number(f) || !r.Number(q)) break;
                if (!FiniteF(f) || !FiniteF(q)) continue;
                p.sections[p.count].freq = static_cast<float>(f);
                p.sections[p.count].q = static_cast<float>(q);
                p.sections[p.count].kind = 0;
                ++p.count;
            }
            // The trims have their own line, which may come before this one, so they are carried
            // across the replacement of the whole struct.
            const float lt = s.phase.levelTrimDb, at = s.phase.allPassTrimDb;
            s.phase = p;
            s.phase.levelTrimDb = lt;
            s.phase.allPassTrimDb = at;
        } else if (key == "phaseTrim") {
            Reader r{value};
            double a = 0, b = 0;
            // A failed read leaves its 0, so "phaseTrim -3" gives -3 and 0.
            r.Number(a);
            r.Number(b);
            s.phase.levelTrimDb = FiniteF(a) ? static_cast<float>(a) : 0.0f;
            s.phase.allPassTrimDb = FiniteF(b) ? static_cast<float>(b) : 0.0f;
            ps.hasPhaseTrim = true;
        } else if (key == "phaseInfo") {
            Reader r{value};
            double m = 0, ref = 0, g = 0, t0 = 0, t1 = 0;
            r.Number(m);
            r.Number(ref);
            r.Number(g);
            r.Number(t0);
            r.Number(t1);
            s.info.members = ClampInt(m, 0, 128, 0);
            s.info.isReference = Flag(ref);
            s.info.grade = ClampInt(g, 0, 2, 0);
            s.info.trim[0] = FiniteF(t0) ? static_cast<float>(t0) : 0.0f;
            s.info.trim[1] = FiniteF(t1) ? static_cast<float>(t1) : 0.0f;
            s.info.state = 3;
            ps.hasPhaseInfo = true;
        } else if (key == "phaseSource") {
            s.info.source = std::string(value);
        } else if (key == "phaseRef") {
            s.info.reference = std::string(value);
        } else if (key == "phaseWhy") {
            s.info.why = std::string(value);
        } else if (key == "eqMode") {
            s.eq.mode = ClampInt(v, 0, 2, 0);
        } else if (key == "eqAmount") {
            if (finite) s.eq.amount = static_cast<float>(v);
        } else if (key == "eqBand") {
            Reader r{value};
            double f[15];
            bool ok = true;
            for (double& x : f) ok = ok && r.Number(x);
            // Fewer than 15 numbers or an index outside 0 to 7 drops the line. The negated form
            // also rejects a NaN index, and `ok` is tested first because f[] is only filled when
            // all reads succeed.
            if (!ok || !(f[0] >= 0 && f[0] <= 7)) continue;
            bool finiteAll = true;
            for (double x : f) finiteAll = finiteAll && FiniteF(x);
            // One value that doesn't fit a float drops the whole band, so none is restored in
            // part.
            if (!finiteAll) continue;
            const int index = static_cast<int>(f[0]);
            eq::Band b;
            b.used = true;
            b.type = ClampInt(f[1], 0, 4, 0);
            b.on = Flag(f[2]);
            b.freqHz = static_cast<float>(f[3]);
            b.gainDb = static_cast<float>(f[4]);
            b.q = static_cast<float>(f[5]);
            b.dynamic = Flag(f[6]);
            b.rangeDb = static_cast<float>(f[7]);
            b.autoThreshold = Flag(f[8]);
            b.thresholdDb = static_cast<float>(f[9]);
            b.autoAttack = Flag(f[10]);
            b.attackMs = static_cast<float>(f[11]);
            b.autoRelease = Flag(f[12]);
            b.releaseMs = static_cast<float>(f[13]);
            b.unmask = Flag(f[14]);
            // The text identifies the key by name, not by slot number, so the name goes to
            // keyNames and the slot is left at -1.
            b.keySlot = -1;
            std::string_view rest = r.Rest();
            // Removes just the one separator the writer puts before the name; further leading
            // spaces belong to the name.
            if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
            s.eq.bands[index] = b;
            s.keyNames[index] = std::string(rest);
        }
    }
    // Without a phaseTrim line the trims come from phaseInfo. This has to wait until the loop
    // ends, since the lines may come in either order.
    if (!ps.hasPhaseTrim && ps.hasPhaseInfo) {
        s.phase.levelTrimDb = s.info.trim[0];
        s.phase.allPassTrimDb = s.info.trim[1];
    }
    return ps;
}

// Layout: 20 doubles (160 bytes), a 4-byte text length, then the text without a terminator, all in
// the machine's byte order. A text of 10 bytes gives a chunk of 174.
std::vector<uint8_t> WriteChunk(const std::array<double, 20>& params, const std::string& text) {
    std::vector<uint8_t> out(20 * 8 + 4 + text.size());
    for (int i = 0; i < 20; ++i) std::memcpy(out.data() + 8 * i, &params[i], 8);
    const int32_t n = static_cast<int32_t>(text.size());
    std::memcpy(out.data() + 160, &n, 4);
    std::memcpy(out.data() + 164, text.data(), text.size());
    return out;
}

// Tries each parameter count in kParamCounts order and takes the first where a length that fits is
// followed by text starting with "gsm ". With start 0 and 20 parameters the length is read at byte
// 160, and 10 bytes of text put `end` at 174. `out` is written only on success.
bool ReadChunk(const uint8_t* data, size_t size, int64_t start, ChunkContents& out) {
    if (start < 0 || data == nullptr) return false;
    const int64_t total = static_cast<int64_t>(size);
    for (int count : kParamCounts) {
        const int64_t p = start + 8 * static_cast<int64_t>(count);
        if (p > total) continue;
        if (total - p < 4) continue;
        int32_t n = 0;
        // Copied because the position may not be aligned for an int32_t. Under a wrong parameter
        // count these bytes are not a length, so the checks below must cope with any value.
        std::memcpy(&n, data + p, 4);
        if (p + 4 + static_cast<int64_t>(n) > total) continue;
        std::string text;
        if (n > 0) {
            const char* t = reinterpret_cast<const char*>(data + p + 4);
            // Stops at the first zero byte, so padding after the text is dropped; `out.end` still
            // counts the full stored length.
            text.assign(t, strnlen(t, static_cast<size_t>(n)));
        }
        // A zero or negative length leaves the text empty, which fails here as well.
        if (text.compare(0, 4, "gsm ") != 0) continue;
        out.count = count;
        // Entries beyond the stored count read as 0 instead of keeping what the caller had there.
        out.values.fill(0);
        for (int i = 0; i < count; ++i) std::memcpy(&out.values[i], data + start + 8 * i, 8);
        out.text = std::move(text);
        out.end = p + 4 + n;
        return true;
    }
    return false;
}

}  // namespace levrin
