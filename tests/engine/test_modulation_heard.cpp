// Modulation heard in the output, each case measured as pitch, brightness, level, stereo width or
// difference from a control render (the same patch with the modulation taken away):
// - each matrix column (Multiple, Detune, FM, Filter) driven by each source (Key, Velocity, Wheel,
//   LFO);
// - each " Mod" companion, including the reverb's, moving its parameter with the modulation
//   envelope and with the LFO;
// - Flux Amount and each Flux row drifting what they name.
// No formula of the engine is recomputed: only directions, time courses and clear margins.
// Every case sets the modulation on a fresh engine and compares with the same render without it.
#include "engine_fixture.h"
#include "signal_measure.h"

#include "ParamSchema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

using namespace engine_test;

namespace {

constexpr int kRate = 48000;

// Zero crossings per second, and how much sharper than a sine of that pitch the wave is (the rms of
// its slope over the rms a sine of that frequency would have).
double pitchOf(const std::vector<float>& x) {
    return signal_measure::zeroCrossingFrequency(x) * kRate;
}
double brightnessOf(const std::vector<float>& x) {
    double slope = 0.0, level = 0.0;
    for (size_t i = 1; i < x.size(); ++i) {
        slope += double(x[i] - x[i - 1]) * (x[i] - x[i - 1]);
        level += double(x[i]) * x[i];
    }
    return std::sqrt(slope / std::max(level, 1e-30));
}

// Width: the rms of the side signal over that of the middle. Change: the rms of the difference
// from a control render.
enum class Measure { Pitch, Brightness, Level, Width, Change };

std::vector<float> slice(const std::vector<float>& x, size_t from, size_t length) {
    return {x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(from + length)};
}

double measureWindow(const StereoAudio& out, size_t from, size_t length, Measure measure,
                     const StereoAudio* control = nullptr) {
    const std::vector<float> left = slice(out.left, from, length);
    switch (measure) {
    case Measure::Pitch:
        return pitchOf(left);
    case Measure::Brightness:
        return brightnessOf(left);
    case Measure::Level:
        return signal_measure::rms(left);
    case Measure::Width: {
        const std::vector<float> right = slice(out.right, from, length);
        std::vector<float> side(length), middle(length);
        for (size_t i = 0; i < length; ++i) {
            side[i] = left[i] - right[i];
            middle[i] = left[i] + right[i];
        }
        return signal_measure::rms(side) / std::max(signal_measure::rms(middle), 1e-30);
    }
    case Measure::Change: {
        const std::vector<float> reference = slice(control->left, from, length);
        std::vector<float> difference(length);
        for (size_t i = 0; i < length; ++i) difference[i] = left[i] - reference[i];
        return signal_measure::rms(difference);
    }
    }
    return 0.0;
}

// The measure over `count` consecutive windows of `length` frames from frame `from`.
std::vector<double> measureWindows(const StereoAudio& out, size_t from, size_t length, int count,
                                   Measure measure, const StereoAudio* control = nullptr) {
    std::vector<double> values;
    for (int w = 0; w < count; ++w)
        values.push_back(measureWindow(out, from + size_t(w) * length, length, measure, control));
    return values;
}

// One held note; the measure over consecutive windows of the held part.
std::vector<double> windows(int column, int source, float cell, Measure measure) {
    auto e = makeEngine(kRate);
    // A plain sound: three sines in tune with a little detune to scale; the filter open, or far
    // below the note when the filter's opening is what is heard.
    for (int op = 0; op < 3; ++op) set(*e, ParamIndex::Op1Detune + 3 * op, 50.0f);
    set(*e, ParamIndex::Cutoff, measure == Measure::Level ? 60.0f : 30000.0f);
    set(*e, ParamIndex::LfoRate, 2.0f);
    set(*e, ParamIndex::MatrixFirst + 4 * source + column, cell);
    if (source == ModSource::Wheel) e->setController(ControllerId::ControlChange + 1, 1.0f, 0);
    const int key = source == ModSource::Key ? 69 : 57; // the key source is 0 at 57, above it at 69
    const float velocity = source == ModSource::Velo ? 1.0f : 80.0f / 127.0f;
    const StereoAudio out = render(*e, kRate, {RenderEvent::noteOn(0, key, velocity)});
    return measureWindows(out, kRate / 2, kRate / 16, 8, measure);
}

double mean(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x;
    return s / double(v.size());
}
double spread(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
}
double largest(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

// --- Patches for the companion and flux tables ----------------------------------------------

using Patch = std::function<void(SynthEngine&)>;

// Operator `op` alone is heard; the others still run (and modulate it), at volume 0.
void solo(SynthEngine& e, int op) {
    for (int i = 0; i < 3; ++i) set(e, ParamIndex::Op1Volume + i, i == op ? 50.0f : 0.0f);
}
void setEnvelope(SynthEngine& e, int first, float attackMs, float decayS, float sustain, float releaseS) {
    set(e, first, attackMs);
    set(e, first + 1, decayS);
    set(e, first + 2, sustain);
    set(e, first + 3, releaseS);
}
void setCompanion(SynthEngine& e, int param, float plain) {
    e.modParam(param)->setValue(plain);
}
// Makes the modulation signal heard as level, through the held loudness (which follows it in
// proportion, where the operators' volumes run into the filter's soft limit).
void hearModulationAsLevel(SynthEngine& e) {
    setEnvelope(e, ParamIndex::LoudEnvAttack, 10.0f, 0.05f, 0.5f, 3.0f);
    setCompanion(e, ParamIndex::LoudEnvAttack + 2, 25.0f);
}

} // namespace

TEST(ModulationHeard, EachMatrixColumnRespondsToEachSource) {
    struct Column {
        int column;
        Measure measure;
        const char* name;
    };
    const Column columns[] = {{ModDestination::Multiple, Measure::Pitch, "Multiple"},
                              {ModDestination::Detune, Measure::Pitch, "Detune"},
                              {ModDestination::Fm, Measure::Brightness, "FM"},
                              {ModDestination::Filter, Measure::Level, "Filter"}};
    for (const Column& c : columns)
        for (int source : {ModSource::Key, ModSource::Velo, ModSource::Wheel, ModSource::Lfo}) {
            const std::string what = std::string(kModSourceWords[source]) + " > " + c.name;
            const std::vector<double> off = windows(c.column, source, 0.0f, c.measure);
            const std::vector<double> on = windows(c.column, source, 100.0f, c.measure);
            if (source == ModSource::Lfo) {
                // A 2 Hz wobble: the measure swings across the windows, as it does not without the cell.
                EXPECT_GT(spread(on), 5.0 * spread(off) + 0.002 * mean(off)) << what;
            } else {
                // A positive source through a positive cell raises what the column names.
                EXPECT_GT(mean(on), 1.01 * mean(off)) << what;
            }
        }
}

// --- " Mod" companions --------------------------------------------------------------------------

namespace {

constexpr int kNoteFrames = kRate * 3 / 4;
constexpr int kReleaseFrame = kRate * 3 / 10;
constexpr size_t kWindowFrom = kRate / 50, kWindowLength = kRate / 32;
constexpr int kWindowCount = 22;

enum class Driver { Envelope, Lfo, LfoShareOff };

// The modulation signal from one source: the modulation envelope rising over 250 ms to a held 1
// with the LFO's share off, or the 2 Hz LFO at its full share with the envelope gone after 10 ms
// (or the same with the LFO's share at 0, where only that short start is left). A patch may shape
// the envelope further where the envelope is what it modulates.
void driveFrom(SynthEngine& e, Driver driver) {
    if (driver == Driver::Envelope) {
        setEnvelope(e, ParamIndex::ModEnvAttack, 250.0f, 1.0f, 1.0f, 2.0f);
        set(e, ParamIndex::LfoModAmount, 0.0f);
    } else {
        setEnvelope(e, ParamIndex::ModEnvAttack, 0.0f, 0.01f, 0.0f, 0.01f);
        set(e, ParamIndex::LfoModAmount, driver == Driver::Lfo ? 100.0f : 0.0f);
    }
}

struct CompanionRow {
    std::string name;
    int param;       // the base parameter; its companion is set to `companion`
    float companion; // plain, -99..99
    Measure measure;
    int direction;         // how the measure moves while the modulation signal is positive; 0 for Change
    bool followsSign;      // the effect is immediate: the LFO's negative half moves it the other way
    Patch patch;           // makes the parameter heard
    bool released = false; // the key is let go at 0.3 s
};

void PrintTo(const CompanionRow& row, std::ostream* os) {
    *os << row.name;
}

// Operator 1 alone, the loudness held at full level with a slow release, the LFO at 2 Hz.
StereoAudio playCompanion(const CompanionRow& row, Driver driver, bool withCompanion) {
    auto e = makeEngine(kRate);
    solo(*e, 0);
    setEnvelope(*e, ParamIndex::LoudEnvAttack, 10.0f, 0.5f, 1.0f, 3.0f);
    set(*e, ParamIndex::LfoRate, 2.0f);
    driveFrom(*e, driver);
    row.patch(*e);
    if (withCompanion) setCompanion(*e, row.param, row.companion);
    std::vector<RenderEvent> events = {RenderEvent::noteOn(0, 57, 80.0f / 127.0f)};
    if (row.released) events.push_back(RenderEvent::noteOff(kReleaseFrame, 57));
    return render(*e, kNoteFrames, events);
}

// Per window, how far the render with the modulation moved from the control: the logarithm of
// their ratio (for Change, the difference in units of the control's mean level).
std::vector<double> deviation(const StereoAudio& on, const StereoAudio& off, Measure measure) {
    const auto over = [](const StereoAudio& x, Measure m, const StereoAudio* control = nullptr) {
        return measureWindows(x, kWindowFrom, kWindowLength, kWindowCount, m, control);
    };
    const bool change = measure == Measure::Change;
    const std::vector<double> a = change ? over(on, measure, &off) : over(on, measure);
    const std::vector<double> b = over(off, change ? Measure::Level : measure);
    std::vector<double> d(a.size());
    for (size_t w = 0; w < a.size(); ++w)
        d[w] = change ? a[w] / std::max(mean(b), 1e-30)
                      : std::log(std::max(a[w], 1e-30) / std::max(b[w], 1e-30));
    return d;
}

std::vector<double> scaled(const std::vector<double>& v, double k) {
    std::vector<double> r(v.size());
    for (size_t i = 0; i < v.size(); ++i) r[i] = k * v[i];
    return r;
}

std::vector<CompanionRow> companionRows() {
    using namespace ParamIndex;
    const Measure pitch = Measure::Pitch, bright = Measure::Brightness, level = Measure::Level,
                  change = Measure::Change;
    std::vector<CompanionRow> rows;
    for (int op = 0; op < 3; ++op) {
        const std::string n = "Op" + std::to_string(op + 1);
        const Patch alone = [op](SynthEngine& e) { solo(e, op); };
        rows.push_back({n + "Multiple", Op1Multiple + 3 * op, 20.0f, pitch, +1, true, alone});
        rows.push_back({n + "Detune", Op1Detune + 3 * op, 30.0f, pitch, +1, true, alone});
        rows.push_back({n + "Fm", Op1Fm + 3 * op, 30.0f, bright, +1, true, [op](SynthEngine& e) {
                            solo(e, op);
                            set(e, Op1Fm + 3 * op, 0.5f);
                        }});
        rows.push_back({n + "Volume", Op1Volume + op, 30.0f, level, +1, true, alone});
    }
    rows.push_back(
        {"Stereo", Stereo, 40.0f, Measure::Width, +1, true, [](SynthEngine& e) { set(e, Stereo, 50.0f); }});
    rows.push_back(
        {"FilterCutoff", Cutoff, 30.0f, level, +1, true, [](SynthEngine& e) { set(e, Cutoff, 100.0f); }});
    rows.push_back({"FilterEmphasis", Emphasis, 30.0f, level, +1, true, [](SynthEngine& e) {
                        set(e, Cutoff, 220.0f);
                        set(e, Emphasis, 40.0f);
                    }});
    // Fewer bits: a coarser, brighter staircase.
    rows.push_back(
        {"BitDepth", BitDepth, -40.0f, bright, +1, true, [](SynthEngine& e) { set(e, BitDepth, 4.0f); }});
    rows.push_back({"Samplerate", Samplerate, 30.0f, bright, +1, true, [](SynthEngine& e) {
                        set(e, Samplerate, 8.0f);
                        set(e, Op1Fm, 2.0f);
                    }});
    // The eighth harmonic near the top of a low internal rate, quieter the more it is suppressed.
    rows.push_back({"AntiAlias", AntiAlias, 40.0f, level, -1, true, [](SynthEngine& e) {
                        set(e, Op1Multiple, 8.0f);
                        set(e, Samplerate, 4.0f);
                        set(e, AntiAlias, 50.0f);
                    }});
    // The LFO heard through the filter; its speed changes the wobble.
    rows.push_back({"LfoRate", LfoRate, 10.0f, change, 0, false, [](SynthEngine& e) {
                        set(e, Cutoff, 200.0f);
                        set(e, MatrixFirst + 4 * ModSource::Lfo + ModDestination::Filter, 100.0f);
                    }});
    rows.push_back({"LfoModAmount", LfoModAmount, 40.0f, change, 0, false, hearModulationAsLevel});
    // The modulation envelope shaped by itself (and by the LFO), heard as level.
    const auto modEnvelope = [](float a, float d, float s, float r) {
        return [=](SynthEngine& e) {
            hearModulationAsLevel(e);
            setEnvelope(e, ModEnvAttack, a, d, s, r);
        };
    };
    rows.push_back({"ModulationAttack", ModEnvAttack, 40.0f, level, -1, false, modEnvelope(400, 1, 1, 2)});
    rows.push_back(
        {"ModulationDecay", ModEnvAttack + 1, 40.0f, level, +1, false, modEnvelope(0, 0.6f, 0, 2)});
    rows.push_back(
        {"ModulationSustain", ModEnvAttack + 2, 60.0f, level, +1, true, modEnvelope(300, 0.1f, 0.2f, 2)});
    // Once the key is up the held loudness no longer applies: the release is heard through the
    // operator's volume.
    rows.push_back({"ModulationRelease", ModEnvAttack + 3, 40.0f, level, +1, false,
                    [](SynthEngine& e) {
                        setEnvelope(e, ModEnvAttack, 0, 0.01f, 1, 0.5f);
                        setCompanion(e, Op1Volume, 25.0f);
                    },
                    true});
    const auto loudEnvelope = [](float a, float d, float s, float r) {
        return [=](SynthEngine& e) { setEnvelope(e, LoudEnvAttack, a, d, s, r); };
    };
    rows.push_back({"LoudnessAttack", LoudEnvAttack, 20.0f, level, -1, false, loudEnvelope(500, 0.5f, 1, 3)});
    rows.push_back({"LoudnessDecay", LoudEnvAttack + 1, 40.0f, level, +1, false, loudEnvelope(0, 1, 0, 3)});
    rows.push_back(
        {"LoudnessSustain", LoudEnvAttack + 2, 40.0f, level, +1, true, loudEnvelope(0, 0.05f, 0.5f, 3)});
    rows.push_back(
        {"LoudnessRelease", LoudEnvAttack + 3, 40.0f, level, +1, false, loudEnvelope(10, 0.5f, 1, 1), true});
    // The reverb alone (Mix 100 %). Its Decay, Size and Density follow the sounding voices'
    // loudness-weighted modulation signal, heard as the difference they make.
    const auto wet = [](float decay, float size, float density) {
        return [=](SynthEngine& e) {
            set(e, ReverbMix, 100.0f);
            set(e, ReverbDecay, decay);
            set(e, ReverbSize, size);
            set(e, ReverbDensity, density);
        };
    };
    rows.push_back({"ReverbDecay", ReverbDecay, 30.0f, change, 0, false, wet(0.3f, 20, 50)});
    rows.push_back({"ReverbSize", ReverbSize, 30.0f, change, 0, false, wet(0.5f, 20, 50)});
    rows.push_back({"ReverbDensity", ReverbDensity, 40.0f, change, 0, false, wet(0.5f, 20, 50)});
    // A reverb too short and far to be heard: a larger mix takes the dry part away.
    rows.push_back({"ReverbMix", ReverbMix, 30.0f, level, -1, true, [](SynthEngine& e) {
                        set(e, ReverbMix, 50.0f);
                        set(e, ReverbDecay, 0.1f);
                        set(e, ReverbSize, 99.0f);
                    }});
    return rows;
}

class CompanionHeard : public ::testing::TestWithParam<std::tuple<CompanionRow, Driver>> {};

} // namespace

TEST_P(CompanionHeard, MovesItsParameterWithTheModulationSignal) {
    const auto& [row, driver] = GetParam();
    const auto play = [&](Driver d, bool withCompanion) { return playCompanion(row, d, withCompanion); };
    std::vector<double> d;
    if (driver == Driver::Envelope) {
        d = deviation(play(driver, true), play(driver, false), row.measure);
    } else {
        // What the LFO adds: the companion's effect with the LFO's share at full, less its effect
        // with the share at 0 (the envelope's short start, and the envelope a patch shapes).
        const StereoAudio on = play(Driver::Lfo, true), off = play(Driver::Lfo, false);
        const StereoAudio onRef = play(Driver::LfoShareOff, true), offRef = play(Driver::LfoShareOff, false);
        if (row.measure == Measure::Change) {
            StereoAudio net = on;
            for (size_t i = 0; i < net.left.size(); ++i) net.left[i] -= onRef.left[i] - offRef.left[i];
            d = deviation(net, off, row.measure);
        } else {
            d = deviation(on, off, row.measure);
            const std::vector<double> ref = deviation(onRef, offRef, row.measure);
            for (size_t w = 0; w < d.size(); ++w) d[w] -= ref[w];
        }
    }
    // A log ratio of 0.05 (5 %), or a difference of 5 % of the control's level.
    const double margin = 0.05;
    const int direction = row.direction == 0 ? 1 : row.direction;
    const double moved = largest(scaled(d, direction));
    const double back = largest(scaled(d, -direction));
    std::string dump;
    for (double x : d) dump += std::to_string(x).substr(0, 6) + " ";
    if (driver == Driver::Envelope) {
        // The envelope rises from 0: the parameter moves its way, and had hardly moved at first.
        EXPECT_GT(moved, margin) << dump;
        EXPECT_LT(std::abs(d.front()), 0.35 * moved) << dump;
    } else if (row.followsSign) {
        // The LFO pushes the parameter one way, then the other.
        EXPECT_GT(moved, margin) << dump;
        EXPECT_GT(back, margin) << dump;
    } else {
        // A time or a state: where it ends up depends on the LFO's phase when it mattered.
        EXPECT_GT(std::max(moved, back), margin) << dump;
    }
}

INSTANTIATE_TEST_SUITE_P(EachCompanion, CompanionHeard,
                         ::testing::Combine(::testing::ValuesIn(companionRows()),
                                            ::testing::Values(Driver::Envelope, Driver::Lfo)),
                         [](const ::testing::TestParamInfo<CompanionHeard::ParamType>& info) {
                             return std::get<0>(info.param).name +
                                    (std::get<1>(info.param) == Driver::Envelope ? "_Envelope" : "_Lfo");
                         });

// --- Flux -----------------------------------------------------------------------------------------

namespace {

struct FluxRow {
    std::string name;
    int column; // the Flux row's cell that is set (the others at 0), or -1: Flux Amount alone
    float amount;
    float cell;
    Measure measure;
    Patch patch;
};

void PrintTo(const FluxRow& row, std::ostream* os) {
    *os << row.name;
}

// How far the measure wanders over four seconds of a held note (steady loudness), as the spread
// of its logarithm over windows of an eighth of a second. The drift is random: over a shorter
// note it now and then stays within a narrow band.
double drift(const FluxRow& row, float amount, float cell) {
    auto e = makeEngine(kRate);
    setEnvelope(*e, ParamIndex::LoudEnvAttack, 10.0f, 0.1f, 1.0f, 0.2f);
    row.patch(*e);
    for (int d = 0; d < 4; ++d)
        set(*e, ParamIndex::MatrixFirst + 4 * ModSource::Flux + d, d == row.column ? cell : 0.0f);
    set(*e, ParamIndex::FluxAmount, amount);
    const StereoAudio out = render(*e, kRate * 4, {RenderEvent::noteOn(0, 57, 80.0f / 127.0f)});
    std::vector<double> values = measureWindows(out, kRate * 3 / 20, kRate / 8, 30, row.measure);
    for (double& v : values) v = std::log(std::max(v, 1e-30));
    return spread(values);
}

std::vector<FluxRow> fluxRows() {
    using namespace ParamIndex;
    // Operator 2 alone, modulated by operator 1: its brightness hardly depends on the drifting
    // internal rate, bit depth or anti-aliasing, as operator 1's feedback would.
    const auto op2 = [](float fm, float cutoff) {
        return [=](SynthEngine& e) {
            solo(e, 1);
            set(e, Op1Fm + 3, fm);
            set(e, Cutoff, cutoff);
        };
    };
    return {
        // Parameters outside the matrix columns (here the operators' volumes and the loudness).
        {"Amount", -1, 99.0f, 0.0f, Measure::Level, op2(0.0f, 30000.0f)},
        // Each column at eight times the depth of the parameters outside the columns (Detune, which
        // drifts by 75 cents at most, at a larger amount). The multiple glides between harmonics: heard in
        // the mix of harmonics more surely than
        // in the count of zero crossings.
        {"Multiple", ModDestination::Multiple, 35.0f, 8.0f, Measure::Brightness, op2(0.0f, 30000.0f)},
        {"Detune", ModDestination::Detune, 60.0f, 8.0f, Measure::Pitch, op2(0.0f, 30000.0f)},
        {"Fm", ModDestination::Fm, 35.0f, 8.0f, Measure::Brightness, op2(0.5f, 30000.0f)},
        {"Filter", ModDestination::Filter, 35.0f, 8.0f, Measure::Brightness, op2(1.0f, 800.0f)},
    };
}

class FluxHeard : public ::testing::TestWithParam<FluxRow> {};

} // namespace

TEST_P(FluxHeard, DriftsWhatItNames) {
    const FluxRow& row = GetParam();
    const double wandering = drift(row, row.amount, row.cell);
    const double noAmount = drift(row, 0.0f, row.cell);
    EXPECT_GT(wandering, 0.02);
    // Without Flux Amount nothing drifts, whatever the row says; with it, a Flux row at 0 keeps
    // its column (nearly) still.
    EXPECT_LT(noAmount, 0.2 * wandering);
    if (row.column >= 0) {
        EXPECT_LT(drift(row, row.amount, 0.0f), 0.2 * wandering);
    }
}

INSTANTIATE_TEST_SUITE_P(EachFluxKnob, FluxHeard, ::testing::ValuesIn(fluxRows()),
                         [](const ::testing::TestParamInfo<FluxRow>& info) { return info.param.name; });
