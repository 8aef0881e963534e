// KV Strakel's outside bytes: the session file, and a stored reference's info.txt and page CSV.
// The first byte picks which. A session gives settings inside their ranges and at most eight
// stages a chain, and its written lines read back to the same settings; the chain lines it keeps
// are lines of its own chains. A reference folder loads with a name and only pages it could read.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "kelvane/csv.h"
#include "sk_app/references.h"
#include "sk_app/session_file.h"

using kv::fuzz::require;

namespace {

kelvane::Report examplePage() {
    kelvane::Report r;
    r.title = "Frequency response";
    kelvane::Plot p;
    p.title = "Magnitude";
    p.xLabel = "Frequency / Hz";
    p.yLabel = "Gain / dB";
    p.logX = true;
    kelvane::Series s;
    s.name = "Magnitude";
    s.points = {{20, -0.01}, {1000, 0}, {20000, -0.2}};
    p.series.push_back(s);
    r.plots.push_back(p);
    return r;
}

kv::fuzz::Seeds seeds() {
    kv::fuzz::Seeds out;
    sk_app::SessionValues v;
    v.level = -12.5;
    v.theme = 3;
    v.mode = 2;
    v.page = kelvane::Page::Dynamics;
    v.reference = 1700000000;
    v.driver = "JACK";
    v.rate = 48000;
    sk_app::StageRecord hw;
    hw.hardware = true;
    hw.name = "Outboard EQ";
    hw.sendFirst = 2;
    hw.returnCount = 2;
    hw.roundTripSamples = 187;
    hw.roundTripRate = 48000;
    hw.roundTripMeasured = true;
    hw.roundTripLevelDb = -0.4;
    sk_app::StageRecord plug;
    plug.module = "/usr/lib/vst3/Gain.vst3";
    plug.classId = "0123456789ABCDEF0123456789ABCDEF";
    plug.state = {0, 1, 0x7f, 0x80, 0xff};
    out.push_back({"session.txt", "s" + sk_app::scalarLines(v) + sk_app::chainLines('A', {hw, plug}) +
                                      sk_app::chainLines('B', {plug})});
    out.push_back({"first_format.txt", "smodule\t/usr/lib/vst3/Gain.vst3\nclass\tABCD\nstate\t00ff\nlevel\t-6\n"});

    sk_app::Reference ref;
    ref.name = "Gain → EQ – 12:30";
    ref.when = "2026-12-17 12:30";
    std::ostringstream csv;
    kelvane::Metadata meta;
    meta.push_back({"Sample rate", "48000"});
    kelvane::writeCsv(csv, examplePage(), meta, kelvane::Lang::English);
    out.push_back({"reference.txt", "r" + sk_app::infoText(ref) + std::string(1, '\0') + csv.str()});
    return out;
}

void Session(const std::string& text) {
    sk_app::SessionMap map = sk_app::parseSession(text);
    sk_app::migrateFirstFormat(map);
    sk_app::SessionValues v;
    sk_app::applyScalars(map, v);
    require(v.level >= -60 && v.level <= 0 && v.tone >= 20 && v.tone <= 20000, "level or tone");
    require(v.lines >= 0.5 && v.lines <= 2, "lines");
    require(v.mode >= 0 && v.mode <= 2 && v.decayView >= 0 && v.decayView <= 2, "mode or decay view");
    require(v.theme >= 0 && v.theme < 6 && v.page != kelvane::Page::PreTest, "theme or page");
    require(v.reference >= 0 && (v.rate == 0 || (v.rate >= 8000 && v.rate <= 384000)), "reference or rate");
    require(v.buffer >= 16 && v.buffer <= 8192, "buffer");
    std::vector<sk_app::StageRecord> chains[2] = {sk_app::readChain(map, 'A'), sk_app::readChain(map, 'B')};
    for (const auto& stages : chains) {
        require(stages.size() <= sk_app::kMaxStages, "too many stages");
        for (const auto& st : stages) require(st.sendCount == 1 || st.sendCount == 2, "send count");
    }

    // What the app writes back loads to the same settings and stages (up to a plug-in stage
    // without a module, which is written as muted only and so ends the chain). A text ending in a
    // carriage return loses it on the way back, as a CRLF line would.
    const auto dropCr = [](std::string& t) {
        while (!t.empty() && t.back() == '\r') t.pop_back();
    };
    for (std::string* t : {&v.lang, &v.driver, &v.output, &v.input}) dropCr(*t);
    for (auto& stages : chains) {
        for (auto& st : stages)
            for (std::string* t : {&st.name, &st.module, &st.classId}) dropCr(*t);
        for (size_t i = 0; i < stages.size(); ++i)
            if (!stages[i].hardware && stages[i].module.empty()) {
                stages.resize(i);
                break;
            }
    }
    const std::string again = sk_app::scalarLines(v) + sk_app::chainLines('A', chains[0]) +
                              sk_app::chainLines('B', chains[1]);
    sk_app::SessionMap map2 = sk_app::parseSession(again);
    sk_app::SessionValues w;
    sk_app::applyScalars(map2, w);
    require(sk_app::scalarLines(w) == sk_app::scalarLines(v), "written settings read back differently");
    require(sk_app::chainLines('A', sk_app::readChain(map2, 'A')) == sk_app::chainLines('A', chains[0]) &&
                sk_app::chainLines('B', sk_app::readChain(map2, 'B')) == sk_app::chainLines('B', chains[1]),
            "written stages read back differently");

    const std::string kept = sk_app::keptChainLines(text);
    size_t at = 0;
    while (at < kept.size()) {
        const size_t nl = kept.find('\n', at);
        require(nl != std::string::npos, "kept lines end with a newline");
        require(kept.compare(at, 7, "chainA.") == 0 || kept.compare(at, 7, "chainB.") == 0, "kept a foreign line");
        at = nl + 1;
    }
}

void Reference(const std::string& bytes) {
    const size_t cut = bytes.find('\0');
    const std::string info = bytes.substr(0, cut);
    const std::string page = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);

    sk_app::Reference r;
    sk_app::readInfo(info, r);
    sk_app::Reference back;
    sk_app::readInfo(sk_app::infoText(r), back);
    // A value ending in a carriage return loses it on the way back, as a CRLF line would.
    const auto endsInCr = [](const std::string& t) { return !t.empty() && t.back() == '\r'; };
    if (!endsInCr(r.name) && !endsInCr(r.when))
        require(back.name == r.name && back.when == r.when, "info.txt does not read back");

    namespace fs = std::filesystem;
    static const fs::path root = fs::temp_directory_path() / ("kv_fuzz_strakel_refs." + std::to_string(getpid()));
    const fs::path folder = root / "References" / "1700000000000";
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::ofstream(folder / "info.txt", std::ios::binary | std::ios::trunc) << info;
    std::ofstream(folder / "Frequency.csv", std::ios::binary | std::ios::trunc) << page;
    const std::vector<sk_app::Reference> list = sk_app::loadReferences(root.string());
    require(list.size() <= 1, "one folder gives at most one reference");
    for (const auto& ref : list) {
        require(!ref.name.empty() && ref.id == "1700000000000", "reference name or id");
        require(ref.pages.size() == 1 && ref.meta.size() == 1, "one page file gives one page");
        for (const auto& [p, report] : ref.pages) require(report.page == p, "page stored under another page");
    }
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] == 'r') Reference(rest);
    else Session(rest);
    return 0;
}
