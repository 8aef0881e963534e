// "reference": a page of a chain of built-in fixtures; "compare": two report files.
#include "cli.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "kelvane/compare.h"
#include "kelvane/fixture.h"
#include "kelvane/measure.h"
#include "kelvane/processor.h"
#include "kelvane/translate.h"

namespace kelvane::cli {

// The page is checked first, then the number of stages, then each name, and the settings last. The
// first three refuse with exit code 2; a bad number throws out of config() and main() makes it
// exit code 1.
int reference(const Args& args) {
    Page page{};
    if (!parsePage(first(args, "--page"), page)) {
        usage();
        return 2;
    }
    std::vector<std::string> names = all(args, "--fixture");
    if (names.empty()) names.push_back("saturator");
    // Counted before anything is created, so a list that is too long is refused even when it holds
    // an unknown name.
    if (names.size() > Chain::kMaxStages) {
        std::fprintf(stderr, "A chain holds at most %zu stages\n", Chain::kMaxStages);
        return 2;
    }
    // Declared before the chain and so destroyed after it. The pointers keep each fixture at its
    // address while the vector grows.
    std::vector<std::unique_ptr<Fixture>> fixtures;
    Chain chain;
    std::string chainText;
    for (const std::string& name : names) {
        auto fixture = Fixture::create(name);
        if (!fixture) {
            usage();
            return 2;
        }
        chain.add(*fixture, name, false);
        fixtures.push_back(std::move(fixture));
        chainText += (chainText.empty() ? "" : " -> ") + name;
    }
    const Config settings = config(args);
    Metadata meta = configMeta(settings);
    meta.insert(meta.begin(), {"DUT", "built-in fixture chain: " + chainText + " (not an external plugin)"});
    const Report report = measure(page, chain, settings, {});
    return writeReport(args, report, std::move(meta));
}

namespace {

// When the file cannot be opened, readCsv() is not called and error stays empty, so the message
// ends after the colon.
bool readReport(const std::string& file, Report& report, Metadata& meta) {
    std::string error;
    std::ifstream in(file, std::ios::binary);
    if (in && readCsv(in, report, &meta, error)) return true;
    std::fprintf(stderr, "Could not read %s: %s\n", file.c_str(), error.c_str());
    return false;
}

}  // namespace

int compareCsv(const Args& args) {
    if (args.positional.size() != 2) {
        usage();
        return 2;
    }
    Report a, b;
    Metadata metaA, metaB;
    if (!readReport(args.positional[0], a, metaA)) return 1;
    if (!readReport(args.positional[1], b, metaB)) return 1;

    CompareOptions options;
    options.nameA = has(args, "--name-a") ? first(args, "--name-a") : "A";
    options.nameB = has(args, "--name-b") ? first(args, "--name-b") : "B";
    options.difference = !has(args, "--no-difference");
    options.levelMatch = !has(args, "--no-match");
    options.matchLow = 200;
    options.matchHigh = 5000;
    const Report result = compare(a, b, options);

    Metadata meta;
    // Each side's settings get that side's name in front: "DUT" of the first report becomes "A:
    // DUT". "Tool" is left out because writeReport() puts its own at the front.
    for (const auto& [metaOf, name] : {std::pair{&metaA, &options.nameA}, std::pair{&metaB, &options.nameB}})
        for (const auto& [key, value] : *metaOf)
            if (key != "Tool") meta.emplace_back(*name + ": " + key, value);
    return writeReport(args, result, std::move(meta));
}

}  // namespace kelvane::cli
