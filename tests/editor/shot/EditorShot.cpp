// Writes the editor as a person first sees it: a fresh instance on an empty data folder, with a few
// notes held so that the keyboard lights and the knobs' voice marks show.
//   quillo_editor_shot <out.png> [percent]
#include "../root/EditorSession.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.png> [percent]\n", argv[0]);
        return 2;
    }
    const std::string percent = argc > 2 ? argv[2] : "100";
    // No settings yet: the instance's first run lays out the data folder, as a new user's does.
    EditorSession session;
    PluginFM& plug = *session.plug;
    plug.setSetting("ui_size_percent", percent);

    // A chord held for a moment, rendered through the plug-in's own engine.
    plug.engine.setSampleRate(48000.f);
    for (int key : {48, 55, 60, 64, 67}) plug.engine.noteOnOff(key, 0.8f, 0);
    std::vector<float> left(256), right(256);
    float* outputs[2] = {left.data(), right.data()};
    for (int block = 0; block < 40; ++block) plug.engine.process(nullptr, outputs, 2, 256);

    IGraphicsOffscreen& g = session.open();
    for (int frame = 0; frame < 30; ++frame) g.Tick();
    if (!g.WritePNG(argv[1])) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", argv[1]);
    return 0;
}
