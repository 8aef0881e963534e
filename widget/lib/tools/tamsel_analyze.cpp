// tamsel-analyze FILE: runs the widget's analysis exactly as its analyze command does and
// prints the page's reply JSON (exit 0), or the error text on standard error (exit 1).
#include <cstdio>
#include <string>

#include "tamsel/analysis.h"
#include "tamsel/report_json.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tamsel-analyze FILE\n");
        return 2;
    }
    // The same analysis and reply writer as the analyze command; the path is taken as
    // given, bytes and all, rather than through a JSON argument.
    const tamsel::core::AnalysisResult result = tamsel::core::analyze_file(argv[1]);
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    const std::string reply = tamsel::report_json(*result.report);
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
