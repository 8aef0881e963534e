#pragma once
// The X server's own view of an editor window, and synthetic clicks through XTest. Its own
// display connection, so nothing here goes through JUCE.
#include <string>

namespace interop::x11 {

struct WindowFacts {
    int width = 0, height = 0;  // the window's size on the server
    int rootX = 0, rootY = 0;   // its top-left on the screen
    int children = 0;           // child windows (the plug-in's embedded window among them)
    bool viewable = false;
};

// Makes Xlib safe for a host whose plug-ins talk to the server from their own threads, and keeps
// an X error (a window manager's atom missing under a bare Xvfb, say) from ending the process:
// JUCE does both only for its own applications. Call before any X connection is opened.
void prepareForHosting();

bool windowFacts(unsigned long window, WindowFacts& out, std::string& error);

// Moves the pointer to (x, y) inside the window and presses (press) or releases button 1.
bool clickAt(unsigned long window, int x, int y, bool press, std::string& error);

}  // namespace interop::x11
