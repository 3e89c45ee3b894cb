#pragma once
// The voice filter: a resonant four-pole low-pass (four one-pole stages inside negative feedback from
// the output) with an anti-aliased soft-saturating output stage. Coefficients come from tuned tables
// indexed by the cutoff as a fraction of the sample rate, and glide toward their targets per sample.
#include <cstddef>

class LowpassFilter {
public:
    struct Coefficients {
        float a; // first three stages
        float b; // fourth stage
        float k; // feedback gain
    };

    struct ChannelState {
        float s0, s1, s2, s3; // stage outputs
        float feedback;       // previous output
        double previousInput; // saturator input and its antiderivative there
        double previousIntegral;
    };

    static constexpr size_t channelCount = 2;

    // Sets new targets from the host rate, Cutoff in Hz and Emphasis in percent; the current
    // coefficients glide there at `smoothing`. A sample rate that is not a positive finite number is
    // ignored. Remembers the normalised cutoff and emphasis for response().
    void set(float sampleRate, float cutoffHz, float emphasisPercent);

    // Filters up to two channels in place. Set `smoothing` before each block.
    void process(float* const* channels, size_t numChannels, size_t frames);

    // process(io[f], 2, frames) for each of count filters, with the same results; the filters run
    // side by side, which is faster than one after another.
    static void processStereoGroup(LowpassFilter* const* filters, float* const* const* io, size_t count,
                                   size_t frames);

    // Clears both channels' states (a note starting on a free voice); coefficients stay.
    void reset();

    // Soft retrigger: scales the states by (1 - amount), amount 0..1.
    void damp(float amount);

    // Power response of the analog four-pole prototype at the last set() cutoff and emphasis, for
    // frequencies given as fractions of the sample rate; 1 at DC with no emphasis. Returns count.
    // Tables and saturation play no part; meant for the editor's plot on a scratch filter.
    size_t response(const float* normalisedFrequencies, float* powers, size_t count) const;

    // Table lookup behind set(): f = cutoff / rate (clamped), e = emphasis as a fraction (>= 0).
    static Coefficients coefficientsFor(float f, float e);

    // The saturation curve's antiderivative; its slope is 1 at 0 and tends to +-1.
    static double saturatorIntegral(double x);

    // The saturator of a filter with no emphasis (nothing fed back): the average slope of
    // saturatorIntegral from `previous` to `input`, in floats; the curve itself where they meet.
    static float saturatorStep(float input, float previous);

    // Per-sample coefficient glide; the render loop sets it before every block.
    float smoothing = 0.02f;
    Coefficients target = {0.0f, 0.0f, 0.0f};
    Coefficients current = {0.0f, 0.0f, 0.0f};
    float lastCutoff = 0.0f;
    float lastEmphasis = 0.0f;
    ChannelState channels[channelCount] = {};

    // No emphasis now or ahead: the output is not fed back, and the saturator runs in floats
    // without its integral (saturatorStep).
    bool openLoop() const { return current.k == 0.0f && target.k == 0.0f; }

private:
    // The saturator integrals were left behind while the loop was open; worked out again from the
    // inputs before the loop closes.
    bool integralsStale = false;
    void refreshIntegrals();
    // The arguments of the last set() that took effect: the same ones again change nothing.
    float setArguments[3] = {};
    template <size_t FixedChannels> void run(float* const* io, size_t numChannels, size_t frames);
};
