// The host's event scripts: what the integration tests and the demo phrase are written in.
#include "EventScript.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Plain integers are frames and "s" marks seconds at the given rate: 0.5 s gives frame 24000, and
// "2s end" sets endFrame to 96000 without adding an event, so 6 event lines give 5 events, sorted
// by frame.
TEST(EventScript, TimesEventsAndOrder) {
    EventScript s;
    std::string error;
    ASSERT_TRUE(parseEventScript("# a comment\n"
                                 "0.5s off 60 2   # seconds, channel 2\n"
                                 "100 on 60 127\n"
                                 "100 cc 64 0\n"
                                 "0 param 13 nan\n"
                                 "0 reset 44100\n"
                                 "2s end\n",
                                 48000, s, error))
        << error;
    ASSERT_EQ(s.events.size(), 5u);
    EXPECT_EQ(s.endFrame, 96000);
    EXPECT_EQ(s.events[0].kind, ScriptEvent::Kind::Param);
    // A NaN value is accepted for 'param'.
    EXPECT_TRUE(std::isnan(s.events[0].value));
    EXPECT_EQ(s.events[1].kind, ScriptEvent::Kind::Reset);
    // The reset's argument is a sample rate, kept in value.
    EXPECT_EQ(s.events[1].value, 44100);
    // Equal times keep the script's order.
    EXPECT_EQ(s.events[2].kind, ScriptEvent::Kind::NoteOn);
    EXPECT_EQ(s.events[3].kind, ScriptEvent::Kind::Control);
    EXPECT_EQ(s.events[4].frame, 24000);
    EXPECT_EQ(s.events[4].channel, 2);
}

// Each error names the first bad line, counting from 1, even when earlier lines are valid.
TEST(EventScript, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Among the cases: a fractional frame count and negative seconds are both bad times; key 128
    // is past 0..127; channel 17 is refused; bend 16384 is one past 16383.
    const Case cases[] = {
        {"0 on 60 100\nx on 60 100\n", "line 2: bad time 'x'"},
        {"1.5 on 60 100\n", "line 1: bad time '1.5'"},
        {"-1s on 60 100\n", "line 1: bad time '-1s'"},
        {"0 hum 60\n", "line 1: unknown event 'hum'"},
        {"0 on 128 100\n", "line 1: bad arguments for 'on'"},
        {"0 on 60 100 17\n", "line 1: bad arguments for 'on'"},
        {"0 bend 16384\n", "line 1: bad arguments for 'bend'"},
        {"0 on 60\n", "line 1: bad arguments for 'on'"},
        {"0 reset -1\n", "line 1: bad arguments for 'reset'"},
        {"0\n", "line 1: expected a time and an event"},
    };
    for (const Case& c : cases) {
        EventScript s;
        std::string error;
        // The parse must fail and the message must match the expected text exactly.
        EXPECT_FALSE(parseEventScript(c.text, 48000, s, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

} // namespace
