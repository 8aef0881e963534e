// The "pa 1" state text: numbers written and read without the C library's locale, so a
// host running with a decimal comma reads the same text.
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>

#include "phase/instance.h"

namespace phase {

namespace {

// Nine significant digits bring a float back bit for bit: 0.7f is written as 0.699999988. With
// sign, point and exponent the text stays far below 64 characters, so the error code of the result
// is not looked at.
template <class T>
std::string Number(T v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    return std::string(buf, r.ptr);
}

// Reads the fields of one line in order. After the first failure every later read leaves
// its target alone, so a short line keeps start values for what it lacks.
class Fields {
public:
    explicit Fields(const std::string& line) {
        size_t i = 0;
        // A carriage return separates like a blank, so text with CRLF line ends splits the same
        // way. Trailing blanks end with j == i and add no word, which keeps stored words non-empty
        // for the *b in Read.
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
            size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
            if (j > i) words_.emplace_back(line, i, j - i);
            i = j;
        }
        next_ = 1;  // after the key
    }
    // The first read that fails sets its target to zero, later ones touch nothing: "info 2 x 5"
    // gives state 2, cluster 0 and leaves groupSize at its start value.
    template <class T>
    bool Read(T& v) {
        justFailed_ = false;
        if (failed_) return false;
        if (next_ >= words_.size()) return Fail(v);
        const std::string& w = words_[next_++];
        const char* b = w.data();
        // from_chars accepts a minus sign but no plus.
        if (*b == '+') ++b;
        T x{};
        const auto r = std::from_chars(b, w.data() + w.size(), x);
        // Trailing characters are tolerated, so 12abc reads as 12; a value out of range fails like
        // a missing one.
        if (r.ec != std::errc() || r.ptr == b) return Fail(v);
        v = x;
        return true;
    }
    // Fail zeroes the local x, not v. justFailed_ tells the first failure, which must clear v,
    // from later ones, which must leave it.
    bool ReadBool(bool& v) {
        int x = 0;
        if (!Read(x)) {
            if (failed_ && justFailed_) v = false;
            justFailed_ = false;
            return false;
        }
        v = x != 0;
        return true;
    }
    const std::string& Key() const {
        static const std::string empty;
        return words_.empty() ? empty : words_[0];
    }

private:
    template <class T>
    bool Fail(T& v) {
        v = T{};
        failed_ = true;
        justFailed_ = true;
        return false;
    }
    std::vector<std::string> words_;
    size_t next_ = 1;
    bool failed_ = false;
    bool justFailed_ = false;
};

}  // namespace

std::string Instance::SaveState() const {
    // Fields are known by position alone, so their order must match the reads in LoadState. One
    // section gives, for example, "learned 1 0 1 12.5 1 800 0.5"; its kind is not written.
    std::string s = "pa 1\nlearned ";
    s += std::to_string(int(learned.enabled)) + " " + std::to_string(int(learned.spectral)) + " " +
         std::to_string(int(learned.flip)) + " " + Number(learned.delay) + " " + std::to_string(learned.count);
    for (int k = 0; k < learned.count && k < 4; ++k)
        s += " " + Number(learned.sections[k].freq) + " " + Number(learned.sections[k].q);
    s += "\ninfo ";
    const TrackInfo& i = info;
    s += std::to_string(i.state) + " " + std::to_string(i.cluster) + " " + std::to_string(i.groupSize) + " " +
         std::to_string(int(i.reference)) + " " + Number(i.offset) + " " + Number(i.delay) + " " +
         std::to_string(int(i.flip)) + " " + std::to_string(i.grade) + " " + std::to_string(i.sections) + " " +
         std::to_string(int(i.spectral)) + " " + std::to_string(i.outcomeId);
    s += "\nrate " + Number(learnRate) + "\n";
    return s;
}

bool Instance::LoadState(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line.compare(0, 3, "pa ") != 0) return false;
    Settings s;
    s.count = 0;
    TrackInfo ti;
    double r = 0;
    while (std::getline(in, line)) {
        Fields f(line);
        if (f.Key() == "learned") {
            f.ReadBool(s.enabled);
            f.ReadBool(s.spectral);
            f.ReadBool(s.flip);
            float d = s.delay;
            f.Read(d);
            // Without this an infinite delay would be clamped to 8184 instead of dropped. The
            // clamp itself turns 9000 into 8184 and -3 into 0.
            if (!std::isfinite(d)) d = 0;
            s.delay = std::fmin(std::fmax(d, 0.0f), 8184.0f);
            int32_t count = 0;
            f.Read(count);
            // A negative count gives no pass, a huge one no more than four.
            for (int k = 0; k < std::min(count, 4); ++k) {
                float freq = 0, q = 0;
                const bool a = f.Read(freq);
                const bool b = a && f.Read(q);
                // A non-finite frequency or Q would poison the filter states for good.
                if (a && b && std::isfinite(freq) && std::isfinite(q) && s.count < 4) {
                    // Counting accepted pairs leaves no gap after a skipped one: "inf 1 800 0.7"
                    // puts 800 in slot 0. The limit of 4 also holds when the text repeats the
                    // learned line.
                    s.sections[s.count] = {freq, q, 0};
                    ++s.count;
                }
            }
        } else if (f.Key() == "info") {
            f.Read(ti.state);
            f.Read(ti.cluster);
            f.Read(ti.groupSize);
            f.ReadBool(ti.reference);
            f.Read(ti.offset);
            f.Read(ti.delay);
            f.ReadBool(ti.flip);
            f.Read(ti.grade);
            f.Read(ti.sections);
            f.ReadBool(ti.spectral);
            f.Read(ti.outcomeId);
        } else if (f.Key() == "rate") {
            f.Read(r);
        }
    }
    // The instance is untouched until the whole text is read. A missing line therefore applies the
    // start values of the locals, not what the instance held before.
    SetLearned(s, std::isfinite(r) && r > 0 ? r : 0);
    info = ti;
    Publish();
    Push();
    return true;
}

}  // namespace phase
