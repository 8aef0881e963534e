#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "io_support.h"
#include "kelvane/compare.h"
#include "kelvane/csv.h"
#include "kelvane/measure.h"
#include "kelvane/stereo.h"
#include "kelvane/translate.h"
#include "test_processors.h"

using namespace kelvane;

namespace {

constexpr Lang kLangs[] = {Lang::English, Lang::German, Lang::French, Lang::Italian, Lang::Spanish};

std::string write(const Report& r, const Metadata& meta, Lang lang) {
    std::ostringstream out;
    writeCsv(out, r, meta, lang);
    return out.str();
}

struct ReadResult {
    bool ok = false;
    Report report;
    Metadata meta;
    std::string error;
};

ReadResult read(const std::string& text) {
    std::istringstream in(text);
    ReadResult r;
    r.ok = readCsv(in, r.report, &r.meta, r.error);
    return r;
}

// The report of the format's own example.
Report exampleReport() {
    Report r;
    r.title = "Frequency response";
    Note n;
    n.text = "Impulse excitation at {0} dBFS peak; FFT {1} at {2} Hz. Reported latency {3} samples is removed from "
             "the phase.";
    n.args = {"-18", "32768", "48000", "0"};
    r.notes.push_back(n);
    Plot p;
    p.title = "Magnitude";
    p.xLabel = "Frequency / Hz";
    p.yLabel = "Gain / dB";
    p.logX = true;
    p.levelMatch = true;
    Series s;
    s.name = "Magnitude";
    s.points = {{20, -0.01}, {1000, 0}};
    p.series.push_back(s);
    r.plots.push_back(p);
    return r;
}

const Metadata kExampleMeta = {{"Sample rate", "48000 Hz"}};

}  // namespace

TEST(ReportCsv, WritesTheExampleByteForByte) {
    EXPECT_EQ(write(exampleReport(), kExampleMeta, Lang::English),
              "# Page: Frequency | Frequency response\n"
              "# Sample rate: 48000 Hz\n"
              "# Impulse excitation at -18 dBFS peak; FFT 32768 at 48000 Hz. Reported latency 0 samples is removed "
              "from the phase.\n"
              "# Plot: Magnitude | x: Frequency / Hz | y: Gain / dB | log-x | level-match\n"
              "plot,series,x,y\n"
              "Magnitude,Magnitude,20,-0.01\n"
              "Magnitude,Magnitude,1000,0\n");
    EXPECT_EQ(write(exampleReport(), kExampleMeta, Lang::German),
              "# Page: Frequency | Frequenzgang\n"
              "# Samplerate: 48000 Hz\n"
              "# Impulsanregung mit -18 dBFS Spitze; FFT 32768 bei 48000 Hz. Die gemeldete Latenz von 0 Samples ist "
              "aus der Phase entfernt.\n"
              "# Plot: Amplitudengang | x: Frequenz / Hz | y: Verst\xC3\xA4rkung / dB | log-x | level-match\n"
              "plot,series,x,y\n"
              "Amplitudengang,Magnitude,20,-0.01\n"
              "Amplitudengang,Magnitude,1000,0\n");
}

TEST(ReportCsv, CommentLinesSeparatorsAndTableFields) {
    Report r;
    r.page = Page::PreTest;
    r.title = "A | B";
    r.titleSuffix = " | x";
    r.provisional = true;
    Note multi;
    multi.text = "one\r\n\ntwo\n";  // CR removed, empty line kept, final line feed starts nothing
    r.notes.push_back(multi);
    r.notes.push_back(Note{});  // empty as a whole
    Plot p;
    p.title = "T, with comma";
    p.titleDetail = "d | e";
    p.xLabel = "x | | y";
    p.yLabel = "Level / dB";
    p.difference = false;
    p.waterfall = true;
    Series s;
    s.name = "n,1\nz";
    s.prefix = "P";
    s.channel = 2;
    s.points = {{1.0 / 3.0, -1e-20}, {1e21, 123456789012.0}, {NAN, INFINITY}, {-INFINITY, 0}};
    p.series.push_back(s);
    Plot d;
    d.title = "Magnitude";
    d.xLabel = "Frequency / Hz";
    d.yLabel = "Gain / dB";
    d.difference = true;
    d.differenceLabel = "A - B";
    d.logX = d.levelMatch = true;
    r.plots = {p, d};
    Report unknownPage;
    unknownPage.page = Page(7);
    EXPECT_EQ(write(r, {{"Key", "v1\nv2"}}, Lang::English),
              "# Page: Pre-Test | A / B / x | PROVISIONAL\n"
              "# Key: v1\n"
              "# v2\n"
              "# one\n"
              "# \n"
              "# two\n"
              "#\n"
              "# Plot: T, with comma: d / e | x: x / / y | y: Level / dB | waterfall\n"
              "# Plot: Difference A - B: Magnitude | x: Frequency / Hz | y: \xCE\x94 Gain / dB | log-x | level-match | "
              "difference\n"
              "plot,series,x,y\n"
              "T  with comma: d / e,P n 1 z R,0.333333333,-1e-20\n"
              "T  with comma: d / e,P n 1 z R,1e+21,1.23456789e+11\n"
              "T  with comma: d / e,P n 1 z R,nan,inf\n"
              "T  with comma: d / e,P n 1 z R,-inf,0\n");
    EXPECT_EQ(write(unknownPage, {}, Lang::English), "# Page: ?\nplot,series,x,y\n");
}

TEST(ReportCsv, EmptyTitleStillReadsBack) {
    Report r = exampleReport();
    r.title.clear();
    const std::string text = write(r, {}, Lang::French);
    EXPECT_EQ(text.substr(0, text.find('\n')), "# Page: Frequency");
    const ReadResult back = read(text);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.report.title, "");
    EXPECT_EQ(write(back.report, {}, Lang::French), write(read(write(back.report, {}, Lang::French)).report, {}, Lang::French));

    // The separator form with nothing after it is accepted too, as is an empty provisional title.
    for (const char* page : {"# Page: Frequency | \n", "# Page: Frequency |\n", "# Page: Frequency |  | PROVISIONAL\n"}) {
        const ReadResult e = read(std::string(page) + "plot,series,x,y\n");
        ASSERT_TRUE(e.ok) << page << e.error;
        EXPECT_EQ(e.report.title, "") << page;
    }
    Report provisional = r;
    provisional.provisional = true;
    const ReadResult p = read(write(provisional, {}, Lang::English));
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.report.provisional);
    EXPECT_EQ(p.report.title, "");
}

namespace {

// A key that can stand in a comment field and a table column in every language: no field
// separator, comma or line break in any of its texts. (Note templates often have one.)
bool usableAsTitle(const Translation& t) {
    for (const char* text : {t.en, t.de, t.fr, t.it, t.es}) {
        const std::string s = text;
        if (s.find(" | ") != std::string::npos || s.find_first_of(",\n\r") != std::string::npos) return false;
    }
    return true;
}

// The plots a report file keeps, in order: difference plots and plots without points are left
// out, plots of one display title share one plot, and curves of one written name one curve.
std::vector<Plot> survivingPlots(const Report& report) {
    std::vector<Plot> plots;
    std::vector<std::string> titles;
    for (const Plot& p : report.plots) {
        if (p.difference) continue;
        const std::string title = displayTitle(p, Lang::English);
        auto at = std::find(titles.begin(), titles.end(), title);
        if (at == titles.end()) {
            titles.push_back(title);
            plots.push_back(p);
            plots.back().series.clear();
            at = titles.end() - 1;
        }
        Plot& into = plots[std::size_t(at - titles.begin())];
        for (const Series& s : p.series) {
            if (s.points.empty()) continue;
            std::string name = s.fullName();
            std::replace(name.begin(), name.end(), ',', ' ');
            auto same = std::find_if(into.series.begin(), into.series.end(), [&](const Series& t) { return t.name == name; });
            if (same == into.series.end()) {
                into.series.emplace_back();
                same = into.series.end() - 1;
                same->name = name;
            }
            same->points.insert(same->points.end(), s.points.begin(), s.points.end());
        }
    }
    std::erase_if(plots, [](const Plot& p) { return p.series.empty(); });
    return plots;
}

// Every report kind the engine makes today, each with notes, metadata and channel tags where they apply.
std::vector<std::pair<std::string, Report>> engineReports() {
    std::vector<std::pair<std::string, Report>> out;
    Config c = kvtest::shortConfig();
    c.fftSize = 256;  // 127 points a curve are plenty for the file format
    kvtest::OnePole lowPass(1000);
    const Report frequency = measure(Page::Frequency, lowPass, c, {});
    out.emplace_back("frequency", frequency);
    // The other pages, as far as this build has them (pages still being built say so and are left out).
    c.reverbSeconds = 1;
    for (int page = 1; page <= 6; ++page) {
        try {
            out.emplace_back(pageName(Page(page)), measure(Page(page), lowPass, c, {}));
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()).rfind("Measurement page not available yet", 0) != 0) throw;
        }
    }

    kvtest::StereoDevice linked;
    linked.gainR = 0.5;
    linked.crossLR = 0.1;
    const Report stereo = measureStereo(Page::Frequency, linked, c, {}, "Stereo: left and right measured separately.");
    out.emplace_back("stereo", stereo);
    out.emplace_back("mono", measureStereo(Page::Frequency, lowPass, c, {}, "Mono plugin: one channel measured."));

    kvtest::Gain gain(0.7);
    const Report other = measure(Page::Frequency, gain, c, {});
    out.emplace_back("compare", compare(frequency, other, CompareOptions{}));
    CompareOptions named;
    named.nameA = "Chain, A";
    named.nameB = "Ref: stored";
    out.emplace_back("compare-named", compare(stereo, other, named));

    // Every key of the engine table as plot title, axis labels and series name.
    Report keys;
    keys.page = Page::Aliasing;
    keys.title = "Reverb";
    keys.provisional = true;
    std::vector<std::string> rows;
    for (const Translation& t : engineTranslations())
        if (usableAsTitle(t)) rows.push_back(t.en);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Plot p;
        p.title = rows[i];
        p.xLabel = rows[(i + 1) % rows.size()];
        p.yLabel = rows[(i + 2) % rows.size()];
        // Every mix of flags, whatever the axes: a linear frequency axis or an unmatched gain
        // must not come back with the flags that files without flags are read with.
        p.logX = i % 2 == 0;
        p.levelMatch = i % 3 == 0;
        p.waterfall = i % 5 == 0;
        Series s;
        s.name = rows[(i + 3) % rows.size()];
        s.points = {{double(i + 1), -double(i)}, {double(i + 2), 0.5}};
        p.series.push_back(s);
        keys.plots.push_back(p);
    }
    out.emplace_back("keys", keys);
    return out;
}

}  // namespace

TEST(ReportCsv, EveryEngineReportRoundTripsInEveryLanguage) {
    const Metadata meta = {{"Tool", "strakel-cli 1.0"}, {"Sample rate", "8000 Hz"}, {"DUT", "Low-pass: test"}};
    for (const auto& [name, report] : engineReports()) {
        for (Lang lang : kLangs) {
            SCOPED_TRACE(name + " in language " + std::to_string(int(lang)));
            const std::string first = write(report, meta, lang);
            const ReadResult one = read(first);
            ASSERT_TRUE(one.ok) << one.error;
            const Report& r = one.report;

            // What the format keeps.
            EXPECT_EQ(r.page, report.page);
            EXPECT_EQ(r.provisional, report.provisional);
            if (report.titleSuffix.empty()) {
                EXPECT_EQ(r.title, report.title);
            }
            EXPECT_EQ(std::vector(one.meta.begin(), one.meta.begin() + 3), meta);
            const std::vector<Plot> expected = survivingPlots(report);
            ASSERT_EQ(r.plots.size(), expected.size());
            for (std::size_t k = 0; k < expected.size(); ++k) {
                const Plot& p = expected[k];
                const Plot& q = r.plots[k];
                if (p.titleDetail.empty()) {
                    EXPECT_EQ(q.title, p.title);
                }
                EXPECT_EQ(q.xLabel, p.xLabel);
                EXPECT_EQ(q.yLabel, p.yLabel);
                EXPECT_EQ(q.logX, p.logX);
                EXPECT_EQ(q.levelMatch, p.levelMatch);
                EXPECT_EQ(q.waterfall, p.waterfall);
                ASSERT_EQ(q.series.size(), p.series.size()) << p.title;
                for (std::size_t j = 0; j < p.series.size(); ++j) {
                    EXPECT_EQ(q.series[j].name, p.series[j].name);
                    ASSERT_EQ(q.series[j].points.size(), p.series[j].points.size());
                    // Nine significant digits survive.
                    std::size_t off = 0;
                    for (std::size_t i = 0; i < p.series[j].points.size(); ++i) {
                        const Point a = p.series[j].points[i], b = q.series[j].points[i];
                        const bool same = (std::isnan(a.x) ? std::isnan(b.x) : std::abs(b.x - a.x) <= std::abs(a.x) * 1e-8) &&
                                          (std::isnan(a.y) ? std::isnan(b.y) : std::abs(b.y - a.y) <= std::abs(a.y) * 1e-8);
                        if (!same) ++off;
                    }
                    EXPECT_EQ(off, 0u) << q.title << " / " << q.series[j].name;
                }
            }

            // Writing what was read gives a file that reads back to itself, byte for byte.
            const std::string second = write(r, one.meta, lang);
            const ReadResult two = read(second);
            ASSERT_TRUE(two.ok) << two.error;
            EXPECT_EQ(write(two.report, two.meta, lang), second);
            // Without notes and title suffix nothing is lost on the way: the second file is the first.
            if (report.notes.empty() && report.titleSuffix.empty()) {
                EXPECT_EQ(second, first);
            }
        }
    }
}

TEST(ReportCsv, TitlesAndLabelsOfThePagesSurviveTheTable) {
    // Plot titles, axis labels and curve names of the page reports must never need the
    // separators of the file, in any language.
    const std::vector<std::string> used = {
        "Magnitude", "Phase", "Spectrum", "Waveform", "Envelope", "Gain change after level step", "Fundamental gain",
        "Energy decay (Schroeder)", "Reverb time per octave", "Frequency / Hz", "Gain / dB", "Phase / degrees",
        "Level / dBFS peak", "Level over time", "Level / dBFS", "Input", "Waterfall", "Time / ms", "Time / s",
        "Amplitude (normalized to input)", "Level / dB re peak", "Attack", "Release", "Gain change / dB",
        "Static curve", "Input / dBFS", "Output / dBFS", "Output", "Relative gain / dB", "Level / dB",
        "Unwrapped phase", "Aliasing", "Sweep spectrogram", "Input frequency / Hz", "Output frequency / Hz",
        "Spectrum at test frequency", "Level / dB re fundamental", "Fundamental and harmonics",
        "Mirror frequencies (aliasing)", "Output spectrum", "Impulse", "Frequency response", "Harmonics",
        "Impulse response", "Reverb", "Difference"};
    for (const std::string& key : used) {
        const auto& rows = engineTranslations();
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const Translation& t) { return key == t.en; });
        ASSERT_NE(it, rows.end()) << key;
        EXPECT_TRUE(usableAsTitle(*it)) << key;
    }
}

TEST(ReportCsv, EnglishTextsReadBackAsThemselves) {
    // The reader maps every known translation to its key; an English key that were also some
    // other key's translation would come back as that other key.
    const auto index = englishIndex();
    for (const Translation& t : engineTranslations()) {
        const auto it = index.find(t.en);
        if (it != index.end()) {
            EXPECT_EQ(it->second, t.en) << t.en;
        }
    }
}

TEST(ReportCsv, ReaderErrors) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"# Page: Loudness | X\nplot,series,x,y\n", "Unknown page \"Loudness\""},
        {"# Page:  Frequency  | X\n", "No data table"},
        {"# Sample rate: 1\nplot,series,x,y\n", "Not a KV Strakel CSV (no page line)"},
        {"", "Not a KV Strakel CSV (no page line)"},
        {"# Page: Frequency\n\n# x\nplot;series;x;y\n", "Line 4: expected header plot,series,x,y"},
        {"\xEF\xBB\xBF# Page: Frequency\nplot,series,x,y\n", "Line 1: expected header plot,series,x,y"},
        {"# Page: Frequency\nplot,series,x,y\nA,B,1\n", "Line 3: expected 4 fields"},
        {"# Page: Frequency\nplot,series,x,y\nA,B,1,2,,\n", "Line 3: expected 4 fields"},
        {"# Page: Frequency\nplot,series,x,y\nA,B,1,2\nA,B,x,2\n", "Line 4: not a number"},
        {"# Page: Frequency\nplot,series,x,y\nA,B,1,1e999\n", "Line 3: not a number"},
        {"# Page: Frequency\nplot,series,x,y\nplot,series,x,y\n", "Line 3: not a number"},
    };
    for (const Case& c : cases) {
        const ReadResult r = read(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
    // Success leaves the error text alone.
    std::istringstream ok("# Page: Frequency\nplot,series,x,y\n");
    Report report;
    std::string error = "untouched";
    EXPECT_TRUE(readCsv(ok, report, nullptr, error));
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(report.plots.empty());
}

TEST(ReportCsv, ReaderIsTolerant) {
    // Translated texts come back as keys; page names in any case; flags of older files inferred;
    // CR LF endings; loose spacing after "#"; trailing comma; number followed by text.
    const ReadResult r = read(
        "#Page: PRETEST | Frequenzgang | PROVISIONAL\r\n"
        "#    Abtastrate: 1\r\n"
        "# Samplerate: 48000 Hz\r\n"
        "# Ein Hinweis ohne Doppelpunkt\r\n"
        "# " + std::string(60, 'k') + ": lost\r\n"
        "# Plot: Amplitudengang | x: Frequenz / Hz | y: Verst\xC3\xA4rkung / dB\r\n"
        "# Plot: Phasengang | x: Frequenz / Hz | y: Phase / Grad\r\n"
        "# Plot: Leer | x: Zeit / ms | y: Pegel / dB\r\n"
        "# Plot: Differenz A - B: Amplitudengang | x: Frequenz / Hz | y: \xCE\x94 Verst\xC3\xA4rkung / dB | difference\r\n"
        "\r\n"
        "plot,series,x,y\r\n"
        "# Page: Bogus\r\n"
        "Amplitudengang,Magnitude, 20abc,-1,\r\n"
        "Amplitudengang,Magnitude,+1e3,0x10\r\n"
        "Amplitudengang,Other,100,nan\r\n"
        "Phasengang,Unwrapped phase,100,-INF\r\n"
        "Neu,S,1,2\r\n"
        "Differenz A - B: Amplitudengang,A - B,20,0\r\n"
        "Amplitudengang,Magnitude,2000,1");  // no final line feed
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.page, Page::PreTest);
    EXPECT_EQ(r.report.title, "Frequency response");
    EXPECT_TRUE(r.report.provisional);
    EXPECT_EQ(r.meta, (Metadata{{"Abtastrate", "1"}, {"Sample rate", "48000 Hz"}}));

    ASSERT_EQ(r.report.plots.size(), 3u);  // the empty and the difference plot are gone
    const Plot& mag = r.report.plots[0];
    EXPECT_EQ(mag.title, "Magnitude");
    EXPECT_EQ(mag.xLabel, "Frequency / Hz");
    EXPECT_EQ(mag.yLabel, "Gain / dB");
    EXPECT_TRUE(mag.logX && mag.levelMatch);
    ASSERT_EQ(mag.series.size(), 2u);
    const auto& pts = mag.series[0].points;
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0].x, 20);
    EXPECT_EQ(pts[1].x, 1000);
    EXPECT_EQ(pts[1].y, 16);
    EXPECT_TRUE(std::isnan(mag.series[1].points[0].y));
    EXPECT_EQ(mag.xMin, 20);
    EXPECT_EQ(mag.xMax, 2000);
    EXPECT_NEAR(mag.yMin, -1 - 17 * 0.08, 1e-12);  // range recomputed from the data
    const Plot& phase = r.report.plots[1];
    EXPECT_EQ(phase.title, "Phase");
    EXPECT_TRUE(phase.logX);
    EXPECT_FALSE(phase.levelMatch);
    EXPECT_EQ(phase.yLabel, "Phase / degrees");
    EXPECT_EQ(r.report.plots[2].title, "Neu");  // rows of an undescribed plot make one

    // A metadata value over two lines: the second line is an entry of its own when it has ": ".
    Report plain = exampleReport();
    const ReadResult twoLines = read(write(plain, {{"DUT", "EQ\nVendor: Kelvane"}, {"Tool", "cli\nno colon"}, {"Chain", ""}},
                                           Lang::Spanish));
    ASSERT_TRUE(twoLines.ok) << twoLines.error;
    EXPECT_EQ(twoLines.meta, (Metadata{{"DUT", "EQ"}, {"Vendor", "Kelvane"}, {"Tool", "cli"}}));

    // Page lines with any number of spaces after the "#".
    for (const char* page : {"#Page: Impulse\n", "#      Page: Impulse | X\n"}) {
        const ReadResult spaced = read(std::string(page) + "plot,series,x,y\n");
        ASSERT_TRUE(spaced.ok) << page << spaced.error;
        EXPECT_EQ(spaced.report.page, Page::Impulse) << page;
    }

    // A null metadata pointer ignores metadata lines.
    std::istringstream in("# Page: Reverb\n# Tool: x\nplot,series,x,y\n");
    Report report;
    std::string error;
    EXPECT_TRUE(readCsv(in, report, nullptr, error));
    EXPECT_EQ(report.page, Page::Reverb);
}

TEST(ReportCsv, PlotsAndSeriesJoinByWrittenName) {
    // Two plots with one display title read back as one; a title with a comma keeps its settings
    // although the table column carries it with a space.
    Report r = exampleReport();
    Plot twin = r.plots[0];
    twin.series[0].points = {{5000, 1}};
    Series other;
    other.name = "Input";
    other.points = {{20, 3}};
    twin.series.push_back(other);
    Plot comma = r.plots[0];
    comma.title = "a,b";
    r.plots = {r.plots[0], twin, comma};
    const ReadResult back = read(write(r, {}, Lang::Italian));
    ASSERT_TRUE(back.ok) << back.error;
    ASSERT_EQ(back.report.plots.size(), 2u);
    EXPECT_EQ(back.report.plots[0].series.size(), 2u);
    EXPECT_EQ(back.report.plots[0].series[0].points.size(), 3u);
    EXPECT_EQ(back.report.plots[1].title, "a,b");
    EXPECT_EQ(back.report.plots[1].xLabel, "Frequency / Hz");
    EXPECT_TRUE(back.report.plots[1].logX && back.report.plots[1].levelMatch);
}

namespace {

// A plot as read back: English title and labels, flags, curve names in order.
struct PlotSeen {
    std::string title, xLabel, yLabel;
    bool logX = false, levelMatch = false, waterfall = false;
    std::vector<std::string> series;
};

std::vector<PlotSeen> seen(const Report& r) {
    std::vector<PlotSeen> out;
    for (const Plot& p : r.plots) {
        PlotSeen s{p.title, p.xLabel, p.yLabel, p.logX, p.levelMatch, p.waterfall, {}};
        for (const Series& c : p.series) s.series.push_back(c.name);
        out.push_back(s);
    }
    return out;
}

bool operator==(const PlotSeen& a, const PlotSeen& b) {
    return a.title == b.title && a.xLabel == b.xLabel && a.yLabel == b.yLabel && a.logX == b.logX &&
           a.levelMatch == b.levelMatch && a.waterfall == b.waterfall && a.series == b.series;
}

std::ostream& operator<<(std::ostream& o, const PlotSeen& p) {
    o << '{' << testing::PrintToString(p.title) << " x " << testing::PrintToString(p.xLabel) << " y "
      << testing::PrintToString(p.yLabel) << (p.logX ? " log-x" : "") << (p.levelMatch ? " level-match" : "")
      << (p.waterfall ? " waterfall" : "") << " series";
    for (const std::string& n : p.series) o << ' ' << testing::PrintToString(n);
    return o << '}';
}

// The description lines and the rows of a written file, without page, metadata and notes.
std::string plotsAndTable(const std::string& file) {
    std::string out;
    std::istringstream in(file);
    bool table = false;
    for (std::string line; std::getline(in, line);) {
        table = table || line == "plot,series,x,y";
        if (table || line.rfind("# Plot: ", 0) == 0) out += line + "\n";
    }
    return out;
}

}  // namespace

TEST(ReportCsv, SeparatorsAndEdgesOfTitlesAndLabelsAreWrittenAsTheyReadBack) {
    // The written title and x label of a one-point plot; the title is also the table column.
    struct Case {
        const char* title;
        const char* xLabel;
        const char* line;  // the description line written in English
        const char* row;
    } cases[] = {
        {"a | b", "c | d", "# Plot: a / b | x: c / d | y: ", "a / b,S,1,2"},
        // Replacing " | " again and again until none is left.
        {"a | | b", "| | |", "# Plot: a / / b | x: / / / | y: ", "a / / b,S,1,2"},
        {" | | ", "x ||| y", "# Plot: / / | x: x ||| y | y: ", "/ /,S,1,2"},
        {"a |  | b", "|a| |b|", "# Plot: a /  / b | x: |a| |b| | y: ", "a /  / b,S,1,2"},
        // A field that ends in " |" would give its bar to the separator after it.
        {"a |", " b |", "# Plot: a / | x:  b / | y: ", "a /,S,1,2"},
        {"|", "|", "# Plot: | | x: / | y: ", "|,S,1,2"},
        // After "x: " a bar at the start of a label is one too.
        {"| a", "| b", "# Plot: | a | x: / b | y: ", "| a,S,1,2"},
        {"# |", "|| b", "# Plot: | | x: || b | y: ", "|,S,1,2"},
        // The reader trims pieces; a row starting with "#" would be a comment.
        {"  a  ", "  b  ", "# Plot: a | x:   b | y: ", "a,S,1,2"},
        {" # a\r", "b\r", "# Plot: a | x: b | y: ", "a,S,1,2"},
        // A line feed would end the comment line; a comma stays in the line only.
        {"a\nb, c", "d\ne", "# Plot: a b, c | x: d e | y: ", "a b  c,S,1,2"},
    };
    for (const Case& c : cases) {
        Report r;
        Plot p;
        p.title = c.title;
        p.xLabel = c.xLabel;
        Series s;
        s.name = "S";
        s.points = {{1, 2}};
        p.series.push_back(s);
        r.plots.push_back(p);
        const std::string text = write(r, {}, Lang::English);
        EXPECT_EQ(plotsAndTable(text), std::string(c.line) + "\nplot,series,x,y\n" + c.row + "\n") << c.title;
        const ReadResult back = read(text);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(write(back.report, {}, Lang::English), text) << c.title;
    }
}

TEST(ReportCsv, LongTitlesAndManyCurveNamesWithSeparatorsAreWrittenWhole) {
    // 1 MB of " | " in a title and 100,000 curve names holding it: the separators are replaced
    // in the description line only, the names go into the table as they are.
    std::string title, expectedTitle;
    for (int i = 0; i < (1 << 18); ++i) {
        title += "a | ";
        expectedTitle += "a / ";
    }
    expectedTitle.pop_back();  // the reader would trim the last space
    Report r;
    Plot big;
    big.title = title;
    big.xLabel = "Frequency / Hz";
    big.yLabel = "Gain / dB";
    big.logX = true;
    Series one;
    one.name = "S";
    one.points = {{20, 1}};
    big.series.push_back(one);
    Plot names;
    names.title = "Names";
    std::string expected = "# Page: Frequency\n# Plot: " + expectedTitle + " | x: Frequency / Hz | y: Gain / dB | log-x\n" +
                           "# Plot: Names | x:  | y: \nplot,series,x,y\n" + expectedTitle + ",S,20,1\n";
    for (int i = 0; i < 100000; ++i) {
        Series s;
        s.name = "n | " + std::to_string(i) + " | | x";
        s.points = {{double(i), 0.5}};
        names.series.push_back(s);
        expected += "Names," + s.name + "," + std::to_string(i) + ",0.5\n";
    }
    r.plots = {big, names};
    const std::string text = write(r, {}, Lang::English);
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected);  // not printed: megabytes

    const ReadResult back = read(text);
    ASSERT_TRUE(back.ok) << back.error;
    ASSERT_EQ(back.report.plots.size(), 2u);
    EXPECT_EQ(back.report.plots[0].title, expectedTitle);
    EXPECT_EQ(back.report.plots[1].series.size(), 100000u);
    EXPECT_EQ(back.report.plots[1].series[99999].name, "n | 99999 | | x");
}

TEST(ReportCsv, EveryReportReadWritesBackToTheSameFileInEveryLanguage) {
    // What a file reads as is written so that it reads back as the same report, and a second
    // write gives the same bytes; texts the format cannot carry are changed the same way each time.
    struct Case {
        const char* what;
        std::string file;
        const char* line;  // a line of the English file written from what was read
        std::vector<PlotSeen> plots;
    } cases[] = {
        {"an unknown piece holding log-x keeps log-x and level match off on a frequency axis",
         "# Plot: Magnitude | x: Frequency / Hz | y: Gain / dB | log-xx\nplot,series,x,y\nMagnitude,Magnitude,20,1\n",
         "# Plot: Magnitude | x: Frequency / Hz | y: Gain / dB | no-log-x",
         {{"Magnitude", "Frequency / Hz", "Gain / dB", false, false, false, {"Magnitude"}}}},
        {"level match without log-x on a frequency axis",
         "# Plot: Magnitude | x: Frequency / Hz | y: Gain / dB | level-match | not log-x\nplot,series,x,y\n"
         "Magnitude,Magnitude,20,1\n",
         "# Plot: Magnitude | x: Frequency / Hz | y: Gain / dB | no-log-x | level-match",
         {{"Magnitude", "Frequency / Hz", "Gain / dB", false, true, false, {"Magnitude"}}}},
        {"a file without flags keeps the flags it is read with",
         "# Plot: Amplitudengang | x: Frequenz / Hz | y: Verst\xC3\xA4rkung / dB\nplot,series,x,y\n"
         "Amplitudengang,Magnitude,20,1\n",
         "# Plot: Magnitude | x: Frequency / Hz | y: Gain / dB | log-x | level-match",
         {{"Magnitude", "Frequency / Hz", "Gain / dB", true, true, false, {"Magnitude"}}}},
        {"a comma in a title: the line keeps it, the column has a space",
         "# Plot: Magnitude: Chain, A | x: Frequency / Hz | y: Gain / dB | log-x\nplot,series,x,y\n"
         "Magnitude: Chain  A,A Magnitude,20,1\n",
         "Magnitude: Chain  A,A Magnitude,20,1",
         {{"Magnitude: Chain, A", "Frequency / Hz", "Gain / dB", true, false, false, {"A Magnitude"}}}},
        {"a carriage return inside a title and a curve name",
         "# Plot: A\rB | x: Time / ms | y: Level / dB | waterfall\nplot,series,x,y\nA B,S\rT,1,2\nA\rB,U,3,4\n",
         "# Plot: A\rB | x: Time / ms | y: Level / dB | waterfall",
         {{"A\rB", "Time / ms", "Level / dB", false, false, true, {"S T", "U"}}}},
        {"titles and labels ending in a bar",
         "# Plot: T | y: Gain / dB | x: Frequency |\n# Plot: U | y: Level / dB | waterfall | x: |\n"
         "plot,series,x,y\nT,S,1,2\nU,S,1,2\nV |,S,1,2\n",
         "# Plot: V / | x:  | y: ",
         {{"T", "Frequency /", "Gain / dB", true, true, false, {"S"}},
          {"U", "/", "Level / dB", false, false, true, {"S"}},
          {"V /", "", "", false, false, false, {"S"}}}},
        {"a title starting with a bar",
         "# Plot: | A | x: X | y: Y | waterfall\nplot,series,x,y\n| A,S,1,2\n",
         "# Plot: | A | x: X | y: Y | waterfall",
         {{"| A", "X", "Y", false, false, true, {"S"}}}},
        {"spaces around a table title join the plot of the trimmed title",
         "# Plot: A | x: Time / s | y: Level / dB | waterfall\nplot,series,x,y\n A ,S,1,2\nA,T,3,4\n #B,S,5,6\n",
         "# Plot: B | x:  | y: ",
         {{"A", "Time / s", "Level / dB", false, false, true, {"T", "S"}}, {"B", "", "", false, false, false, {"S"}}}},
        {"a separator inside a table title joins the plot it is written as",
         "# Page: Reverb | Hall | PROVISIONAL\nplot,series,x,y\nA | B,S,1,2\nA / B,S,3,4\nA / B,T,5,6\n",
         "A / B,S,3,4",
         {{"A / B", "", "", false, false, false, {"S", "T"}}}},
        {"a translated title with a carriage return after it is the key it reads as",
         "plot,series,x,y\nAmplitudengang\r,Phasengang\r,1,2\nMagnitude,Phasengang\r,3,4\n",
         "Magnitude,Phasengang ,1,2",
         {{"Magnitude", "", "", false, false, false, {"Phasengang "}}}},
        {"two titles with one table form",
         "# Plot: a,b | x: X | y: Y | waterfall\n# Plot: a\rb | x: X2 | y: Y2\nplot,series,x,y\na b,S,1,2\na\rb,T,3,4\n",
         "# Plot: a b | x: X | y: Y | waterfall",
         {{"a b", "X", "Y", false, false, true, {"S", "T"}}}},
        {"two titles whose table forms meet after trimming",
         "# Plot: ,A | x: X | y: Y | waterfall\nplot,series,x,y\n A,S,1,2\n\rA,T,3,4\n",
         "# Plot: A | x:  | y: ",
         {{",A", "X", "Y", false, false, true, {"S"}}, {"A", "", "", false, false, false, {"T"}}}},
        {"a table title that is an English key once trimmed is written translated",
         "plot,series,x,y\n  Frequency / Hz,S,1,2\n",
         "Frequency / Hz,S,1,2",
         {{"Frequency / Hz", "", "", false, false, false, {"S"}}}},
        {"a page title ending in a bar on a provisional report",
         "# Page: Harmonics | PROVISIONAL\n# Page: Harmonics | T |\nplot,series,x,y\nA,S,1,2\n",
         "# Page: Harmonics | T / | PROVISIONAL",
         {{"A", "", "", false, false, false, {"S"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = c.file.rfind("# Page:", 0) == 0 ? c.file : "# Page: Frequency | T\n" + c.file;
        const ReadResult first = read(file);
        ASSERT_TRUE(first.ok) << first.error;
        for (Lang lang : kLangs) {
            SCOPED_TRACE("language " + std::to_string(int(lang)));
            const std::string once = write(first.report, first.meta, lang);
            const ReadResult back = read(once);
            ASSERT_TRUE(back.ok) << back.error;
            EXPECT_EQ(seen(back.report), c.plots);
            EXPECT_EQ(back.report.page, first.report.page);
            EXPECT_EQ(back.report.provisional, first.report.provisional);
            EXPECT_EQ(write(back.report, back.meta, lang), once);
            if (lang == Lang::English) {
                EXPECT_NE(("\n" + once).find("\n" + std::string(c.line) + "\n"), std::string::npos) << once;
            }
        }
    }
}

TEST(ReportCsv, MetadataAndNotesNeverTurnIntoPageOrPlotLines) {
    // Keys such as the comparison's "<name>: <key>" and notes labelled with a name, where the
    // name is "Page" or "Plot", and a value over two lines.
    const Metadata meta = {{"Page", "Reverb"}, {"Plot: Sample rate", "1 | x: Frequency / Hz"}, {"Page: DUT", "EQ"},
                           {"Sample rate", "48000 Hz\n  Page: Impulse"}};
    Report r = exampleReport();
    Note labelled("Magnitude");
    labelled.label = "Plot";
    r.notes = {labelled, Note("Page: {0}\nPlot: {1}", {"Harmonics", "x | level-match"})};
    for (Lang lang : kLangs) {
        const std::string text = write(r, meta, lang);
        const ReadResult back = read(text);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.report.page, Page::Frequency);
        EXPECT_EQ(back.report.plots.size(), 1u);
        EXPECT_EQ(std::vector(back.meta.begin(), back.meta.begin() + 5),
                  (Metadata{{"Page ", "Reverb"}, {"Plot ", "Sample rate: 1 | x: Frequency / Hz"}, {"Page ", "DUT: EQ"},
                            {"Sample rate", "48000 Hz"}, {"Page ", "Impulse"}}));
        EXPECT_EQ(back.meta.size(), 8u);
        EXPECT_EQ(write(back.report, back.meta, lang), write(read(write(back.report, back.meta, lang)).report, back.meta, lang));
    }
    EXPECT_NE(write(r, meta, Lang::English)
                  .find("\n# Page : Reverb\n# Plot : Sample rate: 1 | x: Frequency / Hz\n# Page : DUT: EQ\n"
                        "# Sample rate: 48000 Hz\n#   Page : Impulse\n"),
              std::string::npos);
}
