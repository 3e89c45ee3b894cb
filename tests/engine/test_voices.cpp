// Voice allocation, note and controller handling.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine_test;

namespace {

// One second of samples at the 48 kHz rate the glide check assumes, so 480 samples are 10 ms.
constexpr int kSecond = 48000;

// Holds `count` notes from key 40 up and renders until they sit in sustain.
void holdNotes(SynthEngine& e, int count) {
    // Keys run from 40 upward on channel 0, so with count 16 key 45 sits in slot 5.
    for (int i = 0; i < count; ++i) e.noteOnOff(40 + i, 0.8f, 0);
    // One second outlasts that sum, so every envelope 1 has settled at position 2 before the
    // caller acts.
    render(e, kSecond); // attack 10 ms + decay 0.5 s
}

} // namespace

// Without makeEngine there is no sample rate yet; lastVoice -1 and a high-water mark of 0 mean no
// slot was ever started.
TEST(Voices, FreshEngineHasNothingPlaying) {
    SynthEngine e;
    EXPECT_EQ(e.lastVoice.load(), -1);
    EXPECT_EQ(e.voiceHighWater.load(), 0);
    EXPECT_EQ(e.sampleRate(), 0.0f);
    for (const Voice& v : e.voices) {
        EXPECT_FALSE(v.isActive());
        EXPECT_EQ(v.activityLevel(), 0.0f);
        EXPECT_EQ(v.gate, Idle);
    }
}

// Free slots fill from 0 upward; the high-water mark counts the slots in use and lastVoice names
// the newest one.
TEST(Voices, NotesTakeFreeSlotsInOrder) {
    auto e = makeEngine();
    e->noteOnOff(60, 1.0f, 0);
    e->noteOnOff(64, 0.5f, 3);
    EXPECT_EQ(e->voiceHighWater.load(), 2);
    EXPECT_EQ(e->lastVoice.load(), 1);
    EXPECT_EQ(e->voices[0].key.load(), 60);
    EXPECT_EQ(e->voices[1].key.load(), 64);
    EXPECT_EQ(e->voices[1].channel, 3);
    EXPECT_FLOAT_EQ(e->voices[1].velocity, 0.5f);
    EXPECT_EQ(e->voices[1].age.load(), 0.0f);
    EXPECT_EQ(e->voices[1].gate, Held);
    EXPECT_FLOAT_EQ(e->voices[1].pitch, 64.0f); // nothing rendered yet: no glide start
}

// A full engine steals the slot with the largest envelope 1 position, and the lowest slot on a
// tie.
TEST(Voices, SeventeenthNoteStealsTheSlotFurthestAlong) {
    auto e = makeEngine();
    holdNotes(*e, 16);
    for (const Voice& v : e->voices) ASSERT_EQ(v.envelopes[1].position, 2.0f);
    // All in sustain at exactly 2: the lowest slot wins the tie.
    e->noteOnOff(90, 1.0f, 0);
    EXPECT_EQ(e->lastVoice.load(), 0);
    EXPECT_EQ(e->voices[0].key.load(), 90);

    // A releasing voice is further along than every sustaining one.
    e->noteOnOff(45, 0.0f, 0); // slot 5
    // 10 ms lets the render loop carry out the release, pushing slot 5 past 3 and so ahead of
    // every sustaining slot at 2.
    render(*e, 480);
    ASSERT_GE(e->voices[5].envelopes[1].position, 3.0f);
    e->noteOnOff(91, 1.0f, 0);
    EXPECT_EQ(e->lastVoice.load(), 5);
    EXPECT_EQ(e->voices[5].key.load(), 91);
    // Stealing reuses slots, so the mark stays at 16.
    EXPECT_EQ(e->voiceHighWater.load(), 16);
}

// A stolen voice that is still sustaining keeps its age and envelope, and it gets no damping.
TEST(Voices, StealingASustainingVoiceIsLegato) {
    auto e = makeEngine();
    holdNotes(*e, 16);
    const float age = e->voices[0].age.load();
    const Envelope before = e->voices[0].envelopes[1];
    e->noteOnOff(90, 1.0f, 0);
    EXPECT_EQ(e->voices[0].age.load(), age);
    EXPECT_EQ(e->voices[0].envelopes[1].position, before.position);
    EXPECT_EQ(e->voices[0].retriggerDamp, 0.0f);
}

// In mono mode the note stays in slot 0. The voice has ended after its release, and the test then
// writes a quiet block average, a release position and an age by hand, so the next note on meets
// the full-damping case.
TEST(Voices, SoftRetriggerOfAQuietShortAttackVoiceDampsFully) {
    auto e = makeEngine();
    set(*e, ParamIndex::LoudEnvAttack, 1.0f);
    set(*e, ParamIndex::PolyphonicMode, 0.0f);
    e->noteOnOff(60, 1.0f, 0);
    render(*e, kSecond / 2);
    e->noteOnOff(60, 0.0f, 0);
    render(*e, kSecond / 2); // release 0.2 s: the voice is done but its gain may linger
    Voice& v = e->voices[0];
    v.envelopes[1].blockAverage = 0.01f; // damp = clamp(1.7)^2 x clamp(1.5 - 0.5) = 1
    v.envelopes[1].position = 3.5f;
    v.age.store(1.0f);
    // The retrigger restarts the envelope from its present level and zeroes every operator phase.
    e->noteOnOff(62, 1.0f, 0);
    EXPECT_FLOAT_EQ(v.retriggerDamp, 1.0f);
    EXPECT_EQ(v.envelopes[1].position, v.envelopes[1].level);
    for (const OperatorState& op : v.bank.ops) EXPECT_EQ(op.phase, 0.0f);
    // The next step treats the voice like a fresh start.
    render(*e, 16);
    EXPECT_EQ(v.retriggerDamp, 0.0f);
}

// Before any render, a note off frees the slot at once instead of requesting a release.
TEST(Voices, NoteOffBeforeTheFirstRenderFreesTheVoiceSilently) {
    auto e = makeEngine();
    e->noteOnOff(60, 1.0f, 0);
    e->noteOnOff(60, 0.0f, 0);
    EXPECT_FALSE(e->voices[0].isActive());
    StereoAudio out = render(*e, 4800);
    EXPECT_EQ(peakOf(out.left), 0.0f);
    EXPECT_EQ(e->voiceHighWater.load(), 1); // only the render loop lowers it, and only for an ending voice
}

TEST(Voices, NoteOffReleasesAndTheSlotIsFreed) {
    auto e = makeEngine();
    // Event offsets are in samples, with the note off at 2400 (50 ms), so by sample 4800 the gate
    // is Released and the envelope is in its release stage.
    render(*e, 4800, {RenderEvent::noteOn(0, 60, 1.0f), RenderEvent::noteOff(2400, 60)});
    EXPECT_EQ(e->voices[0].gate, Released);
    EXPECT_GE(e->voices[0].envelopes[1].position, 3.0f);
    // Half a second outlasts the 0.2 s release, so the slot is freed and both the mark and
    // lastVoice fall back.
    StereoAudio tail = render(*e, kSecond / 2);
    EXPECT_FALSE(e->voices[0].isActive());
    EXPECT_EQ(e->voiceHighWater.load(), 0);
    EXPECT_EQ(e->lastVoice.load(), -1);
    // Only the last 10 ms of the tail is measured.
    EXPECT_LT(peakOf(tail.left, tail.left.size() - 480), 1e-4f);
}

// A note off must match both the key and the channel.
TEST(Voices, NoteOffMatchesKeyAndChannel) {
    auto e = makeEngine();
    e->noteOnOff(60, 1.0f, 2);
    render(*e, 160);
    e->noteOnOff(60, 0.0f, 1); // other channel
    e->noteOnOff(61, 0.0f, 2); // other key
    render(*e, 160);
    EXPECT_EQ(e->voices[0].gate, Held);
    e->noteOnOff(60, std::nanf(""), 2); // not a number is a note off
    // This is only a request; the render loop turns it into Released, as the pedal test shows.
    EXPECT_EQ(e->voices[0].gate, ReleaseRequested);
}

TEST(Voices, SustainPedalHoldsReleasedNotesUntilLifted) {
    auto e = makeEngine();
    // Control change 64 is the sustain pedal; a value of 1 presses it on channel 0 before the note
    // arrives.
    render(*e, 4800,
           {RenderEvent::controller(0, ControllerId::ControlChange + 64, 1.0f),
            RenderEvent::noteOn(0, 60, 1.0f), RenderEvent::noteOff(480, 60)});
    // A full second after the note off, the pedal still holds the voice at full activity.
    render(*e, kSecond);
    EXPECT_TRUE(e->voices[0].isActive());
    EXPECT_EQ(e->voices[0].gate, ReleaseRequested);
    EXPECT_EQ(e->voices[0].activityLevel(), 1.0f);

    e->setController(ControllerId::ControlChange + 64, 0.5f, 0); // 0.5 or below is up
    // The next block carries out the pending release.
    render(*e, 16);
    EXPECT_EQ(e->voices[0].gate, Released);
    render(*e, kSecond / 2);
    EXPECT_FALSE(e->voices[0].isActive());
}

// Pedal state is kept per channel, so channel 1's pedal does not hold channel 0's note.
TEST(Voices, PedalOnAnotherChannelDoesNotHold) {
    auto e = makeEngine();
    e->setController(ControllerId::ControlChange + 64, 1.0f, 1);
    render(*e, 480, {RenderEvent::noteOn(0, 60, 1.0f, 0), RenderEvent::noteOff(160, 60, 0)});
    EXPECT_EQ(e->voices[0].gate, Released);
}

TEST(Voices, AllNotesOffReleasesAndResetKills) {
    auto e = makeEngine();
    holdNotes(*e, 3);
    // Control change 123 releases every voice at once, without waiting for a render.
    e->setController(ControllerId::ControlChange + 123, 1.0f, 0);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(e->voices[s].envelopes[1].position, 3.0f);
    EXPECT_EQ(activeVoices(*e), 3);
    render(*e, kSecond / 2);
    EXPECT_EQ(activeVoices(*e), 0);
    EXPECT_EQ(e->voiceHighWater.load(), 2); // lowered by one, when the top voice ended

    holdNotes(*e, 3);
    // Reset ends every voice immediately, and the next render is silent.
    e->reset();
    EXPECT_EQ(activeVoices(*e), 0);
    EXPECT_EQ(e->voiceHighWater.load(), 3); // free slots below the mark are skipped
    EXPECT_TRUE(e->jumpSmoothing);
    StereoAudio out = render(*e, 480);
    EXPECT_EQ(peakOf(out.left), 0.0f);
}

// Bend, wheel (control change 1) and pressure are kept per channel; bend and wheel are also
// published engine-wide.
TEST(Voices, ControllersUpdateChannelStateAndPublishedValues) {
    SynthEngine e;
    e.setController(ControllerId::PitchBend, -0.5f, 4);
    e.setController(ControllerId::ControlChange + 1, 0.75f, 4);
    e.setController(ControllerId::ChannelPressure, 0.25f, 4);
    e.setController(ControllerId::ControlChange + 7, 0.9f, 4); // ignored
    EXPECT_EQ(e.channelStates[4].bend, -0.5f);
    EXPECT_EQ(e.channelStates[4].wheel, 0.75f);
    EXPECT_EQ(e.channelStates[4].pressure, 0.25f);
    EXPECT_EQ(e.bend.load(), -0.5f);
    EXPECT_EQ(e.wheel.load(), 0.75f);
    EXPECT_EQ(e.channelStates[0].bend, 0.0f);

    // Values that are not finite, and channels outside 0..15, never get in.
    e.setController(ControllerId::PitchBend, std::nanf(""), 4);
    e.setController(ControllerId::ControlChange + 1, INFINITY, 4);
    e.setController(ControllerId::PitchBend, 1.0f, 16);
    e.setController(ControllerId::PitchBend, 1.0f, -1);
    // Channel 99 and keys 128 and -1 start no voice.
    e.noteOnOff(60, 1.0f, 99);
    e.noteOnOff(128, 1.0f, 0);
    e.noteOnOff(-1, 1.0f, 0);
    EXPECT_EQ(e.channelStates[4].bend, -0.5f);
    EXPECT_EQ(e.wheel.load(), 0.75f);
    EXPECT_EQ(e.bend.load(), -0.5f);
    EXPECT_EQ(e.voiceHighWater.load(), 0);
}

// Poly pressure is stored unscaled on the voices that match key and channel; channel -1 matches
// every channel.
TEST(Voices, PolyAftertouchReachesMatchingVoices) {
    auto e = makeEngine();
    e->noteOnOff(60, 1.0f, 0);
    e->noteOnOff(60, 1.0f, 1);
    e->noteOnOff(62, 1.0f, 0);
    e->setPolyAftertouch(64.0f, 60, 1);
    EXPECT_EQ(e->voices[0].polyPressure, 0.0f);
    EXPECT_EQ(e->voices[1].polyPressure, 64.0f);
    e->setPolyAftertouch(100.0f, 60, -1); // any channel
    EXPECT_EQ(e->voices[0].polyPressure, 100.0f);
    EXPECT_EQ(e->voices[1].polyPressure, 100.0f);
    EXPECT_EQ(e->voices[2].polyPressure, 0.0f);
}

// With glide 100 the expected curve uses a 0.1 s time constant; a second key pressed while the
// first is held reuses slot 0 legato.
TEST(Voices, MonoModeGlidesLegatoOnOneSlot) {
    auto e = makeEngine();
    set(*e, ParamIndex::PolyphonicMode, 0.0f);
    set(*e, ParamIndex::Glide, 100.0f);
    e->noteOnOff(48, 1.0f, 0);
    render(*e, 4800);
    const float age = e->voices[0].age.load();
    const float position = e->voices[0].envelopes[1].position;
    ASSERT_GT(position, 1.0f);

    e->noteOnOff(60, 1.0f, 0); // while 48 is held: legato
    EXPECT_EQ(e->lastVoice.load(), 0);
    EXPECT_EQ(e->voiceHighWater.load(), 1);
    EXPECT_EQ(e->voices[0].age.load(), age);
    EXPECT_FLOAT_EQ(e->voices[0].pitch, 48.0f); // glide starts from the last pitch
    render(*e, 16);
    EXPECT_GT(e->voices[0].envelopes[1].position, position); // the envelopes continue
    const float dt = 16.0f / 48000.0f;
    // Trace: dt = 1/3000 s, so the exponent is about -0.0067 and the pitch about 48 + 12 × 0.0066
    // ≈ 48.08.
    EXPECT_NEAR(e->voices[0].pitch, 48.0f + 12.0f * (1.0f - std::exp(-2.0f * dt / 0.1f)), 1e-4f);
    render(*e, 4800);
    // After 4816 samples, 12 × e^-2.007 ≈ 1.61 semitones remain, so the pitch is about 58.39.
    EXPECT_NEAR(e->voices[0].pitch, 60.0f - 12.0f * std::exp(-2.0f * (4816.0f / 48000.0f) / 0.1f), 1e-3f);

    // Releasing the old key does nothing; releasing the sounding one ends the voice.
    e->noteOnOff(48, 0.0f, 0);
    EXPECT_EQ(e->voices[0].gate, Held);
    e->noteOnOff(60, 0.0f, 0);
    EXPECT_EQ(e->voices[0].gate, ReleaseRequested);
}

// After a release, mono mode starts a new attack on slot 0 from the present level.
TEST(Voices, MonoNoteAfterReleaseRetriggersSoftly) {
    auto e = makeEngine();
    set(*e, ParamIndex::PolyphonicMode, 0.0f);
    e->noteOnOff(60, 1.0f, 0);
    render(*e, 4800);
    e->noteOnOff(60, 0.0f, 0);
    render(*e, 480);
    Voice& v = e->voices[0];
    ASSERT_GE(v.envelopes[1].position, 3.0f);
    const float level = v.envelopes[1].level;
    e->noteOnOff(64, 1.0f, 0);
    EXPECT_EQ(v.envelopes[1].position, level); // a new attack from the level it has
    EXPECT_EQ(v.retriggerDamp, 0.0f);          // loud voice, 10 ms attack: no damping
    EXPECT_EQ(v.gate, Held);
}

// While held the activity is 1; it falls with the release and is near 0.5 at the release's
// midpoint.
TEST(Voices, ActivityLevelFollowsTheRelease) {
    auto e = makeEngine();
    e->noteOnOff(60, 1.0f, 0);
    render(*e, 480);
    EXPECT_EQ(e->voices[0].activityLevel(), 1.0f);
    e->noteOnOff(60, 0.0f, 0);
    render(*e, 4800); // half of the 0.2 s release
    EXPECT_NEAR(e->voices[0].activityLevel(), 0.5f, 0.01f);
}

// The glide starts from the engine's lastPitch, which rendering note 50 sets, even when the new
// note takes a new poly slot.
TEST(Voices, GlideStartsFromTheLastStartedVoiceEvenInPolyMode) {
    auto e = makeEngine();
    set(*e, ParamIndex::Glide, 200.0f);
    e->noteOnOff(50, 1.0f, 0);
    render(*e, 4800);
    EXPECT_FLOAT_EQ(e->lastPitch, 50.0f);
    e->noteOnOff(62, 1.0f, 0);
    EXPECT_EQ(e->lastVoice.load(), 1);
    EXPECT_FLOAT_EQ(e->voices[1].pitch, 50.0f);
}
