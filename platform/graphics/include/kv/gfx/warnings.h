#pragma once
// Trouble a window driver meets while it puts frames on the screen, counted per kind and
// reported as one line per kind and minute at most, through one process-wide sink that the
// app points at its log. Counting happens on the drawing (GTK main) thread only.
namespace kv::gfx {

enum class GraphicsTrouble {
    Skipped,  // the frame had no surface to draw into; only the background was shown
    Late,     // the window system drew nothing for 0.5 s after a redraw was asked; drawn anyway
};

// Receives "graphics: <what happened> (<n> times)"; null (the default) drops the lines.
// Any thread may set it; it is called on the drawing thread.
using GraphicsWarningSink = void (*)(const char* line);
void setGraphicsWarningSink(GraphicsWarningSink sink);

// One more occurrence at `now` (seconds of a steady clock). The first one is reported at
// once; later ones when at least 60 s passed since the kind's last line, which then gives
// the count since that line. Returns whether a line was written.
bool noteGraphicsTrouble(GraphicsTrouble kind, double now);

// Forgets the counts and the times of the last lines (tests).
void resetGraphicsTrouble();

}  // namespace kv::gfx
