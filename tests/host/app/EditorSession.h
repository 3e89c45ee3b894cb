#pragma once
// The plug-in's editor in a window of the host, as a DAW shows it, while audio renders on a
// thread of its own.
#include "PluginSession.h"

#include <string>

struct EditorOptions {
    double seconds = 1.0;   // how long the editor stays open, each time it opens
    std::string screenshot; // PNG of the window taken just before it closes, when set
    int cycles = 1;         // opened and closed this many times
    // When set, each opening stays past `seconds` until this file is there (it is then removed), so
    // that a test working the window closes it when it is done, however slow the machine.
    std::string until;
};

// Must run before anything opens a connection to the X server.
void prepareX11ForEditors();

// Opens the editor, runs the host's event loop, reports (editor size, the loudest sample of the
// last quarter second of audio before each close, parameters the editor changed, the loudest
// rendered sample, file descriptors) and closes it again.
int runEditor(PluginSession& session, const EditorOptions& options, std::string& error);
