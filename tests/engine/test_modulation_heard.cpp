// Modulation heard in the output: each matrix column (Multiple, Detune, FM, Filter) driven by each
// source (Key, Velocity, Wheel, LFO), measured as pitch, brightness or level against the same render
// with the cell at 0. No formula of the engine is recomputed: only directions and clear margins.
#include "engine_fixture.h"
#include "signal_measure.h"

#include "ParamSchema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

enum class Measure { Pitch, Brightness, Level };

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
    std::vector<double> values;
    for (int w = 0; w < 8; ++w) {
        const size_t from = static_cast<size_t>(kRate / 2 + w * kRate / 16);
        std::vector<float> x(out.left.begin() + static_cast<long>(from),
                             out.left.begin() + static_cast<long>(from + kRate / 16));
        values.push_back(measure == Measure::Pitch        ? pitchOf(x)
                         : measure == Measure::Brightness ? brightnessOf(x)
                                                          : signal_measure::rms(x));
    }
    return values;
}

double mean(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x;
    return s / double(v.size());
}
double spread(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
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
