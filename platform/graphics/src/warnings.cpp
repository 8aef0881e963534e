// Counting and reporting of the window drivers' drawing trouble.
#include "kv/gfx/warnings.h"

#include <atomic>
#include <cstdio>

namespace kv::gfx {

namespace {

// Counts drawing trouble separately for each of two kinds and passes a line to the installed sink
// at most once a minute per kind.
struct Count {
    int count = 0;
    bool noted = false;
    double lastNote = 0;
};

std::atomic<GraphicsWarningSink> gSink{nullptr};
Count gCounts[2];

const char* textOf(GraphicsTrouble kind) {
    return kind == GraphicsTrouble::Skipped ? "frame skipped, no drawable from the system"
                                            : "the graphics driver returned no buffer within 0.5 s, drawing anyway";
}

}  // namespace

void setGraphicsWarningSink(GraphicsWarningSink sink) { gSink.store(sink); }

bool noteGraphicsTrouble(GraphicsTrouble kind, double now) {
    Count& c = gCounts[kind == GraphicsTrouble::Skipped ? 0 : 1];
    ++c.count;
    // Trouble at 100, 130 and 161 seconds reports at 100, stays silent at 130, and reports "2
    // times" at 161. The noted flag lets the first one through whatever the clock reads.
    if (c.noted && now - c.lastNote < 60.0) return false;
    char line[160];
    std::snprintf(line, sizeof line, "graphics: %s (%d times)", textOf(kind), c.count);
    c.count = 0;
    c.noted = true;
    c.lastNote = now;
    if (GraphicsWarningSink sink = gSink.load()) sink(line);
    return true;
}

void resetGraphicsTrouble() {
    for (Count& c : gCounts) c = Count{};
}

}  // namespace kv::gfx
