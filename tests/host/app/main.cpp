// quillo_host: loads a VST 3 bundle by path, as a DAW does, and reports on it or plays it.
#include "Conformance.h"
#include "EditorSession.h"
#include "EventScript.h"
#include "ModuleInfo.h"
#include "PluginSession.h"
#include "WavFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

namespace {

// Printed to stderr with exit code 2 when the arguments do not parse, when no bundle is given, or
// when the command is unknown.
const char* kUsage =
    "usage: quillo_host <command> <bundle> ... [options]\n"
    "  info <bundle>                          factory, class, buses, parameters, units, MIDI mapping\n"
    "  render <bundle> <script> <out.wav>     play an event script into a 32-bit float WAV file\n"
    "  conformance <bundle>                   probe a fresh component through its VST 3 interfaces\n"
    "  state <bundle> <out>                   write the component state (IComponent::getState)\n"
    "  setstate <bundle> <in>                 offer a state to IComponent::setState and report the result\n"
    "  roundtrip <bundle> <setup> <phrase> <dir>\n"
    "                                         set up instance A by a script, restore its project state into\n"
    "                                         instance B, then play the phrase through both: writes\n"
    "                                         a.state, b.state, a.wav and b.wav into dir\n"
    "  race <bundle> <state> <phrase>         restore the state over and over from a second thread\n"
    "                                         while the phrase plays\n"
    "  editor <bundle>                        open the plug-in's editor in a window while audio renders,\n"
    "                                         then report its size, the loudest sample of the last\n"
    "                                         quarter second before each close, the parameters it\n"
    "                                         changed and the loudest sample rendered\n"
    "options: --rate HZ (48000)  --block FRAMES (512)  --tail SECONDS (2, after a script without 'end')\n"
    "         --state FILE (component state restored before processing starts)\n"
    "         --script FILE (played before the command's own work)  --out FILE (setstate: state afterwards)\n"
    "         --seconds N (editor: open for N seconds each time, 1)  --screenshot FILE (editor: PNG)\n"
    "         --cycles N (editor: open and close it N times)\n"
    "         --until FILE (editor: each time stay open, past --seconds, until FILE is there; it is\n"
    "         removed)\n"
    "Scripts: one event per line, '<frames | seconds>s <event> <args>', events: on KEY VEL [CH],\n"
    "off KEY [CH], cc NUM VAL [CH], pressure VAL [CH], polypressure KEY VAL [CH], bend 0..16383 [CH],\n"
    "program N [CH], param ID NORMALISED, reset [RATE], end. '#' starts a comment.\n";

// command is argv[1]; args keeps the remaining positional words in order; named maps each "--key
// value" pair with the dashes stripped, and a repeated option keeps its last value.
struct Options {
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> named;

    // std::stod throws on text that is not a number, and main turns that into a failure with exit
    // code 1; it parses only a leading number, so "--rate 48k" reads as 48.
    double number(const std::string& key, double fallback) const {
        auto it = named.find(key);
        return it == named.end() ? fallback : std::stod(it->second);
    }
    // An empty result stands for "not given", so an option given an empty value counts as absent
    // too.
    std::string text(const std::string& key) const {
        auto it = named.find(key);
        return it == named.end() ? std::string() : it->second;
    }
};

// Options may come between positional words: "render b s o --rate 44100" gives args {b, s, o} and
// rate 44100. Every word starting with "--" takes the next word as its value, even one that itself
// starts with "--", and a trailing option with no value fails the parse.
bool parseOptions(int argc, char** argv, Options& opts) {
    if (argc < 2) return false;
    opts.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) == 0) {
            if (i + 1 >= argc) return false;
            opts.named[a.substr(2)] = argv[++i];
        } else {
            opts.args.push_back(a);
        }
    }
    return true;
}

// Reads the whole file as raw bytes; an empty file succeeds with empty bytes.
bool readFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// A file that cannot be opened makes the write fail, so out.good() reports it; an existing file is
// truncated.
bool writeFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)data, (std::streamsize)size);
    return out.good();
}

// Returns exit code 1 so a command can end with "return fail(...)".
int fail(const std::string& message) {
    std::fprintf(stderr, "quillo_host: %s\n", message.c_str());
    return 1;
}

bool loadScript(const std::string& path, double rate, EventScript& script, std::string& error) {
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else if (!readFile(path, text)) {
        error = "cannot read script " + path;
        return false;
    }
    if (parseEventScript(text, rate, script, error)) return true;
    error = path + ": " + error;
    return false;
}

// An explicit 'end' wins; otherwise the render runs tailSeconds past the last event, e.g. a last
// event at frame 24000 with a 2 s tail at 48000 Hz gives 120000 frames. A tail of 0 stops at the
// last event, and the cast drops any fractional frame.
int64_t scriptLength(const EventScript& script, double rate, double tailSeconds) {
    if (script.endFrame >= 0) return script.endFrame;
    return script.lastFrame() + (int64_t)(tailSeconds * rate);
}

// Plays a script file to its end, or tailSeconds past its last event when it has no end.
bool playScript(PluginSession& session, const std::string& path, double tailSeconds, Audio& audio,
                std::string& error) {
    // The script's seconds convert at the session's own rate, the one it was loaded with.
    EventScript script;
    return loadScript(path, session.sampleRate(), script, error) &&
           session.render(script, scriptLength(script, session.sampleRate(), tailSeconds), audio, error);
}

// Loads the instance, restores --state, starts processing and plays --script.
bool startSession(PluginSession& session, const Options& opts, std::string& error) {
    // The negated test also rejects a NaN rate; a fractional block such as 512.9 truncates to 512.
    const double rate = opts.number("rate", 48000);
    const int block = (int)opts.number("block", 512);
    if (!(rate > 0) || block <= 0) {
        error = "bad --rate or --block";
        return false;
    }
    // main has already checked that args[0] exists and is a directory.
    if (!session.load(opts.args[0], rate, block, error)) return false;
    // The state is restored before start(), so processing begins from it; a refused state is
    // printed as accepted=0 but does not fail the command.
    if (!opts.text("state").empty()) {
        std::string bytes;
        if (!readFile(opts.text("state"), bytes)) {
            error = "cannot read state " + opts.text("state");
            return false;
        }
        std::printf("restore\taccepted=%d\tsize=%zu\n", session.setComponentState(bytes) ? 1 : 0,
                    bytes.size());
    }
    // Processing must be started before the --script render below.
    session.start();
    // The --script audio is thrown away, and with no tail it stops at the script's last event
    // unless the script has an 'end'.
    Audio ignored;
    return opts.text("script").empty() || playScript(session, opts.text("script"), 0, ignored, error);
}

// The module's own description is printed first, then a session started with --state and --script
// applied prints what the loaded instance reports.
int commandInfo(const Options& opts) {
    std::string error;
    if (!printModuleInfo(opts.args[0], stdout, error)) return fail(error);
    PluginSession session;
    if (!startSession(session, opts, error)) return fail(error);
    session.printInfo(stdout);
    return 0;
}

// Works from the bundle path alone: no session is started, and --rate, --state and --script play
// no part.
int commandConformance(const Options& opts) {
    std::string error;
    return printConformance(opts.args[0], stdout, error) ? 0 : fail(error);
}

int commandRender(const Options& opts) {
    if (opts.args.size() != 3) return fail("render needs <bundle> <script> <out.wav>");
    PluginSession session;
    std::string error;
    Audio audio;
    if (!startSession(session, opts, error) ||
        !playScript(session, opts.args[1], opts.number("tail", 2), audio, error))
        return fail(error);
    if (!writeWavFile(opts.args[2], audio)) return fail("cannot write " + opts.args[2]);
    // One tab-separated line of key=value fields, the form the tests read back.
    std::printf("render\tfile=%s\tframes=%zu\tchannels=%zu\trate=%d\n", opts.args[2].c_str(), audio.frames(),
                audio.channels.size(), audio.sampleRate);
    return 0;
}

int commandState(const Options& opts) {
    if (opts.args.size() != 2) return fail("state needs <bundle> <out>");
    PluginSession session;
    std::string error, bytes;
    if (!startSession(session, opts, error)) return fail(error);
    if (!session.componentState(bytes)) return fail("getState failed");
    if (!writeFile(opts.args[1], bytes.data(), bytes.size())) return fail("cannot write " + opts.args[1]);
    std::printf("state\tfile=%s\tsize=%zu\n", opts.args[1].c_str(), bytes.size());
    return 0;
}

// The offered file is read before the plug-in loads, so a missing file fails early. unchanged=1
// means the state read back afterwards is byte-for-byte the one before, whether the offer was
// refused or matched the current state.
int commandSetState(const Options& opts) {
    if (opts.args.size() != 2) return fail("setstate needs <bundle> <in>");
    PluginSession session;
    std::string error, offered, before, after;
    if (!readFile(opts.args[1], offered)) return fail("cannot read " + opts.args[1]);
    if (!startSession(session, opts, error)) return fail(error);
    if (!session.componentState(before)) return fail("getState failed");
    const bool accepted = session.setComponentState(offered);
    if (!session.componentState(after)) return fail("getState failed");
    // Written only when --out is given; it holds the state after the offer.
    if (!opts.text("out").empty() && !writeFile(opts.text("out"), after.data(), after.size()))
        return fail("cannot write " + opts.text("out"));
    std::printf("setstate\taccepted=%d\tsize=%zu\tunchanged=%d\n", accepted ? 1 : 0, offered.size(),
                before == after ? 1 : 0);
    return 0;
}

int commandRoundTrip(const Options& opts) {
    if (opts.args.size() != 4) return fail("roundtrip needs <bundle> <setup> <phrase> <dir>");
    // The directory is not created here; if it is missing, the writes fail with "cannot write
    // into".
    const std::string dir = opts.args[3] + "/";
    PluginSession a, b;
    std::string error;
    EventScript setup, phrase;
    Audio setupAudio, audioA, audioB;
    if (!startSession(a, opts, error) || !loadScript(opts.args[1], a.sampleRate(), setup, error) ||
        !loadScript(opts.args[2], a.sampleRate(), phrase, error))
        return fail(error);
    // The setup script gets no tail, so A stops at its last event unless the script has an 'end'.
    const int64_t setupFrames = scriptLength(setup, a.sampleRate(), 0);
    if (!a.render(setup, setupFrames, setupAudio, error)) return fail(error);
    // A's project state is captured after the setup has played, so it carries whatever the setup
    // changed.
    const juce::MemoryBlock project = a.projectState();

    // B gets A's rate and the same --block, but neither --state nor --script: all it starts from
    // is A's project state.
    if (!b.load(opts.args[0], a.sampleRate(), (int)opts.number("block", 512), error)) return fail(error);
    b.restoreProjectState(project);
    b.start();
    // B plays as long as A did before the phrase, so both engines have the same history.
    if (!b.render(EventScript{}, setupFrames, setupAudio, error)) return fail(error);

    std::string stateA, stateB;
    // Both component states are read after the matched history and before the reset and the
    // phrase.
    if (!a.componentState(stateA) || !b.componentState(stateB)) return fail("getState failed");
    a.reset();
    b.reset();
    const int64_t frames = scriptLength(phrase, a.sampleRate(), opts.number("tail", 2));
    // Both play the same phrase for the same number of frames. sameAudio compares every channel
    // sample by sample with exact float equality.
    if (!a.render(phrase, frames, audioA, error) || !b.render(phrase, frames, audioB, error))
        return fail(error);
    if (!writeFile(dir + "a.state", stateA.data(), stateA.size()) ||
        !writeFile(dir + "b.state", stateB.data(), stateB.size()) || !writeWavFile(dir + "a.wav", audioA) ||
        !writeWavFile(dir + "b.wav", audioB))
        return fail("cannot write into " + dir);
    std::printf("roundtrip\tprojectSize=%zu\tstateSize=%zu\tsameState=%d\tsameAudio=%d\n", project.getSize(),
                stateA.size(), stateA == stateB ? 1 : 0, audioA.channels == audioB.channels ? 1 : 0);
    return 0;
}

// A host's state thread restores (twice in a row, as JUCE does for a single-component plug-in) and
// saves while its audio thread keeps playing.
int commandRace(const Options& opts) {
    if (opts.args.size() != 3) return fail("race needs <bundle> <state> <phrase>");
    PluginSession session;
    std::string error, offered;
    EventScript phrase;
    if (!readFile(opts.args[1], offered)) return fail("cannot read " + opts.args[1]);
    if (!startSession(session, opts, error) || !loadScript(opts.args[2], session.sampleRate(), phrase, error))
        return fail(error);
    // playing stops the second thread; restores counts its finished rounds (two setState calls and
    // one getState), and refused counts setState calls that returned false.
    std::atomic<bool> playing{true};
    std::atomic<int> restores{0}, refused{0};
    // The lambda captures by reference: both threads use the same session at the same time.
    std::thread stateThread([&] {
        std::string saved;
        while (playing.load()) {
            for (int twice = 0; twice < 2; ++twice)
                if (!session.setComponentState(offered)) refused.fetch_add(1);
            // The result is not checked; this is the save half of the host's cycle.
            session.componentState(saved);
            restores.fetch_add(1);
        }
    });
    Audio audio;
    bool played = session.render(phrase, scriptLength(phrase, session.sampleRate(), 0), audio, error);
    // However the threads were scheduled, keep playing until restores have run while audio played:
    // a restore that started during the phrase has finished and one more has begun.
    const int seen = restores.load();
    // Renders one empty block at a time until restores reaches max(seen, 1) + 2, e.g. 3 when none
    // had finished during the phrase and 7 when 5 had. Those blocks go into more, so frames
    // reports the phrase alone, and a failed render stops the loop.
    for (Audio more; played && restores.load() < std::max(seen, 1) + 2;)
        played = session.render(EventScript{}, session.blockSize(), more, error);
    // The thread is stopped and joined before any return, because destroying a joinable
    // std::thread calls std::terminate.
    playing.store(false);
    stateThread.join();
    if (!played) return fail(error);
    std::printf("race\trestores=%d\trefused=%d\tframes=%zu\n", restores.load(), refused.load(),
                audio.frames());
    return 0;
}

int commandEditor(const Options& opts) {
    PluginSession session;
    std::string error;
    if (!startSession(session, opts, error)) return fail(error);
    EditorOptions options;
    options.seconds = opts.number("seconds", 1);
    options.screenshot = opts.text("screenshot");
    options.cycles = (int)opts.number("cycles", 1);
    options.until = opts.text("until");
    // The negated test rejects a NaN or negative --seconds as well.
    if (!(options.seconds >= 0) || options.cycles < 1) return fail("bad --seconds or --cycles");
    if (runEditor(session, options, error) != 0) return fail(error);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options opts;
    // Every command needs a bundle, so an empty args is treated as a usage error.
    if (!parseOptions(argc, argv, opts) || opts.args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // A VST 3 bundle is a folder, so a plain file fails here; this check runs before the command
    // name is checked.
    if (!std::filesystem::is_directory(opts.args[0])) return fail("no bundle at " + opts.args[0]);
    // Called only for the editor command, and before the JUCE GUI runtime below is initialised.
    if (opts.command == "editor") prepareX11ForEditors();
    // Lives until main returns, so the JUCE runtime spans the whole command.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    // Exceptions such as those from std::stod end the run with exit code 1 and the message.
    try {
        if (opts.command == "info") return commandInfo(opts);
        if (opts.command == "conformance") return commandConformance(opts);
        if (opts.command == "render") return commandRender(opts);
        if (opts.command == "state") return commandState(opts);
        if (opts.command == "setstate") return commandSetState(opts);
        if (opts.command == "roundtrip") return commandRoundTrip(opts);
        if (opts.command == "race") return commandRace(opts);
        if (opts.command == "editor") return commandEditor(opts);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // An unknown command gets the usage text and exit code 2.
    std::fputs(kUsage, stderr);
    return 2;
}
