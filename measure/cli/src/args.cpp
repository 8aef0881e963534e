/*
 * Splits a command line into positional words and named options for the commands, and prints the
 * help text. Parsing checks neither names nor values: an unknown option is stored like any other,
 * and judging it is left to the code that reads the Args.
 */
#include "cli.h"

#include <cstdio>

namespace kelvane::cli {

namespace {
// An option that takes no value must be listed here, or it swallows the next word: without its
// entry, "--offline A.vst3" would lose the module.
bool isFlag(const std::string& word) {
    return word == "--in-process" || word == "--offline" || word == "--no-difference" || word == "--no-match";
}
}  // namespace

Args parseArgs(int argc, char** argv) {
    Args args;
    // Starts at 2 because argv[0] is the program and argv[1] the command.
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        if (word.rfind("--", 0) != 0) {
            args.positional.push_back(std::move(word));
        } else if (isFlag(word) || i + 1 >= argc) {
            // A value option that comes last has nothing to take and is stored with an empty
            // value.
            args.options.emplace(std::move(word), std::string());
        } else {
            // Whatever follows a value option is its value, even when it looks like an option.
            args.options.emplace(std::move(word), argv[++i]);
        }
    }
    return args;
}

// Goes to stderr, so it cannot mix with a CSV on stdout.
void usage() {
    std::fprintf(stderr, "%s %s\n", kProduct, kVersion);
    std::fputs(
        "Usage:\n"
        "  strakel-cli reference --page PAGE [--fixture unity|lowpass|saturator|compressor|reverb]... [options]\n"
        "  strakel-cli compare A.csv B.csv [--name-a NAME] [--name-b NAME] [--no-difference] [--no-match] [options]\n"
        "  strakel-cli measure MODULE.vst3[@CLASS]... --page PAGE [--class ID] [--set PARAM_ID=NORMALIZED]... "
        "[--offline] [options]\n"
        "      several modules form a chain, processed in the given order (at most 8); --set applies to the first\n"
        "  strakel-cli scan [--folder DIR]... [--catalog FILE] [--timeout SECONDS] [--in-process]\n"
        "  strakel-cli list [QUERY] [--catalog FILE]\n"
        "  strakel-cli params MODULE.vst3 [--class ID]\n"
        "  strakel-cli scan-module MODULE.vst3   (internal helper for isolated scanning)\n"
        "Pages: frequency, harmonics, impulse, dynamics, reverb, pretest\n"
        "Options: --level DBFS (default -18), --frequency HZ (default 997), --reverb-seconds S (default 6),\n"
        "         --out FILE.csv (default stdout), --lang en|de|fr|it|es (texts in the CSV and the notes)\n",
        stderr);
}

}  // namespace kelvane::cli
