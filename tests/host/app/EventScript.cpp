/*
 * Turns the text of an event script into ScriptEvents. Each line is cut at '#' and split on
 * whitespace into a time, an event word looked up in kSyntax, and arguments checked against that
 * entry's count and ranges. The first bad line stops parsing with an error naming it. "end" lines
 * only raise endFrame, and the other events are stably sorted by frame, so events at the same
 * frame keep their written order.
 */
#include "EventScript.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

// "nan" is accepted by name so a param line can carry a NaN value. Anything else must parse
// completely: "0.5x" fails because ptr stops short of end.
bool parseNumber(const std::string& word, double& out) {
    if (word == "nan") {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, out);
    return ec == std::errc() && ptr == end;
}

bool parseInt(const std::string& word, int lo, int hi, int& out) {
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, out);
    return ec == std::errc() && ptr == end && out >= lo && out <= hi;
}

// A trailing 's' means seconds, rounded to the nearest frame, so "0.5s" at 48000 gives 24000.
// Without it the number must be a whole frame count: "24000" passes and "2.5" fails. Negative,
// infinite and NaN times are rejected.
bool parseTime(std::string word, double sampleRate, int64_t& frame) {
    bool seconds = !word.empty() && word.back() == 's';
    if (seconds) word.pop_back();
    double t = 0;
    if (!parseNumber(word, t) || !std::isfinite(t) || t < 0) return false;
    frame = seconds ? (int64_t)std::llround(t * sampleRate) : (int64_t)t;
    return seconds || t == std::floor(t);
}

struct Syntax {
    const char* name;
    ScriptEvent::Kind kind;
    int required; // arguments before the optional channel
    bool channel;
};

const Syntax kSyntax[] = {
    {"on", ScriptEvent::Kind::NoteOn, 2, true},
    {"off", ScriptEvent::Kind::NoteOff, 1, true},
    {"cc", ScriptEvent::Kind::Control, 2, true},
    {"pressure", ScriptEvent::Kind::Pressure, 1, true},
    {"polypressure", ScriptEvent::Kind::PolyPressure, 2, true},
    {"bend", ScriptEvent::Kind::Bend, 1, true},
    {"program", ScriptEvent::Kind::Program, 1, true},
    {"param", ScriptEvent::Kind::Param, 2, false},
    {"reset", ScriptEvent::Kind::Reset, 0, false},
    {"end", ScriptEvent::Kind::End, 0, false},
};

bool parseArguments(const Syntax& syntax, const std::vector<std::string>& args, ScriptEvent& ev) {
    using K = ScriptEvent::Kind;
    // Channel events may take one extra trailing argument, the channel, and reset may take one,
    // its new rate. "on 60 100 2" has three arguments, the most allowed, so the last is read as
    // channel 2.
    const size_t maxArgs = (size_t)syntax.required + (syntax.channel || syntax.kind == K::Reset ? 1 : 0);
    if (args.size() < (size_t)syntax.required || args.size() > maxArgs) return false;
    if (syntax.channel && args.size() == maxArgs && !parseInt(args.back(), 1, 16, ev.channel)) return false;
    switch (syntax.kind) {
    case K::NoteOn:
    case K::PolyPressure:
    case K::Control:
        return parseInt(args[0], 0, 127, ev.a) && parseInt(args[1], 0, 127, ev.b);
    case K::NoteOff:
    case K::Pressure:
    case K::Program:
        return parseInt(args[0], 0, 127, ev.a);
    case K::Bend:
        return parseInt(args[0], 0, 16383, ev.a);
    case K::Param:
        return parseInt(args[0], 0, std::numeric_limits<int>::max(), ev.a) && parseNumber(args[1], ev.value);
    case K::Reset:
        // A reset's optional rate must be positive. Without it, value stays 0, which
        // PluginSession::reset treats as keeping the current rate.
        return args.empty() || (parseNumber(args[0], ev.value) && ev.value > 0);
    case K::End:
        return true;
    }
    return false;
}

} // namespace

bool parseEventScript(std::string_view text, double sampleRate, EventScript& script, std::string& error) {
    script = {};
    std::istringstream lines{std::string(text)};
    std::string line;
    // Lines are numbered from 1 for error messages, with blank and comment-only lines counted.
    for (int lineNo = 1; std::getline(lines, line); ++lineNo) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<std::string> args;
        for (std::string w; words >> w;) args.push_back(w);
        if (args.empty()) continue;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        if (args.size() < 2) return fail("expected a time and an event");
        ScriptEvent ev;
        if (!parseTime(args[0], sampleRate, ev.frame)) return fail("bad time '" + args[0] + "'");
        const Syntax* syntax = nullptr;
        for (const Syntax& s : kSyntax)
            if (args[1] == s.name) syntax = &s;
        if (!syntax) return fail("unknown event '" + args[1] + "'");
        ev.kind = syntax->kind;
        if (!parseArguments(*syntax, std::vector<std::string>(args.begin() + 2, args.end()), ev))
            return fail("bad arguments for '" + args[1] + "'");
        if (ev.kind == ScriptEvent::Kind::End)
            script.endFrame = std::max(script.endFrame, ev.frame);
        else
            script.events.push_back(ev);
    }
    std::stable_sort(script.events.begin(), script.events.end(),
                     [](const ScriptEvent& x, const ScriptEvent& y) { return x.frame < y.frame; });
    return true;
}
