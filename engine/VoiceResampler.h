#pragma once
// Per-voice conversion of the operators' stereo signal from the voice's internal rate to the host rate:
// an anti-aliasing filter as samples enter a ring, a four-tap kernel read at a fractional position, and
// a reconstruction filter on the way out. Both filters are reshaped (never switched) by Anti-Alias.
#include <cstddef>
#include <cstdint>
#include <vector>

// What a ShapedSvf is asked to become. The analog prototype's power response is
// (u0 + u1 t + u2 t^2) / ((1 - t)^2 + damping^2 t) with t = (frequency / cutoff)^2.
struct SvfShape {
    float cutoff;  // corner as a fraction of the rate the filter runs at
    float damping; // 1 / Q
    float u0;
    float u1;
    float u2;
    float spare; // only compared, so a caller can force a redesign
};

struct SvfCoefficients {
    float g;    // integrator gain
    float r;    // damping k stored as k / (1 + k), which stays finite while it glides
    float cLow; // output weights of the low, band and high outputs
    float cBand;
    float cHigh;
};

// Two-pole state-variable core whose low, band and high outputs are mixed to match an SvfShape.
// The current coefficients glide toward the designed ones by `smoothing` per sample.
class ShapedSvf {
public:
    static constexpr size_t maxChannels = 4;

    ShapedSvf();

    // Designs the target coefficients for `shape`; does nothing when the shape has not moved.
    // jump = true also makes them current at once.
    void design(const SvfShape& shape, bool jump);

    // design(*shapes[f], false) for each of count filters, with the same results: the moving ones are
    // designed side by side, one per SIMD lane (up to maxLanes).
    static void designGroup(ShapedSvf* const* filters, const SvfShape* const* shapes, size_t count,
                            int maxLanes = 8);

    // Whether `shape` is far enough from the last designed one for design to work it out again.
    bool moves(const SvfShape& shape) const;

    // Filters in place; each channel (up to maxChannels) through its own state.
    void process(float* const* channels, size_t numChannels, size_t frames);

    // process(io[f], 2, frames[f]) for each of count filters, with the same results: the filters
    // run side by side, one per SIMD lane (up to maxLanes: 8 with AVX, 4 with SSE4.1). When every
    // buffer holds capacity frames, the samples past a filter's own count may be overwritten.
    static void processStereoGroup(ShapedSvf* const* filters, float* const* const* io, const int* frames,
                                   size_t count, int maxLanes = 8, int capacity = 0);

    void clearStates();
    void scaleStates(float factor);

    struct ChannelState {
        float low;
        float band;
    };

    float smoothing = 0.03f;
    ChannelState states[maxChannels] = {};
    SvfCoefficients current;
    SvfCoefficients target;
    SvfShape lastShape;

private:
    template <size_t FixedChannels> void run(float* const* channels, size_t numChannels, size_t frames);
};

class VoiceResampler {
public:
    static constexpr uint64_t ringLength = 1024;
    static constexpr size_t channelCount = 2;

    // Allocates both rings; the only allocation the resampler ever makes.
    VoiceResampler();

    // Empties the pipeline and the filter states for a note that starts on a free voice.
    // Coefficients are kept, so a fresh note does not re-glide its filters.
    void reset();

    // Per-sample coefficient glide of the anti-aliasing filter (internal rate) and of the
    // reconstruction filter (host rate). Call before write() in every sub-block.
    void setSmoothing(float antiAliasSmoothing, float reconstructionSmoothing);

    // First call of a sub-block. ratio = internal rate / host rate (> 0; a ratio that is not a positive
    // finite number below the ring length is ignored and the last one kept), antiAlias = Anti-Alias / 100.
    // Returns how many internal-rate samples the caller must render and write() so that
    // read() can then produce outputFrames host-rate frames. outputFrames x ratio must stay well
    // below the ring length (the engine's 16 frames x 7.6 do).
    // design = false leaves the filters' designs to designGroup, which must then run before they do.
    int setRatio(float ratio, float antiAlias, int outputFrames, bool design = true);

    // What setRatio's designs do, for several resamplers at once (their last ratios, with these
    // Anti-Alias amounts): the same results, worked out side by side.
    static void designGroup(VoiceResampler* const* resamplers, const float* antiAlias, size_t count);

    // Appends count internal-rate samples per channel (the count setRatio returned).
    void write(float* const* channels, size_t count, size_t numChannels);

    // Produces frames host-rate samples per channel into channels (may be the buffers given to write).
    void read(float* const* channels, size_t frames, size_t numChannels);

    // write() and read() split around their filters, for a caller that runs the filters of several
    // voices together: antiAlias before writeFiltered, reconstruction after readUnfiltered.
    void writeFiltered(const float* const* channels, size_t count, size_t numChannels);
    void readUnfiltered(float* const* channels, size_t frames, size_t numChannels);

    // Soft retrigger: scales the pending samples and the filter states by (1 - amount), amount 0..1.
    void damp(float amount);

    ShapedSvf antiAlias;
    ShapedSvf reconstruction;
    std::vector<float> rings[channelCount]; // ringLength samples plus 4 guards mirroring 0..3
    uint64_t writePos = 0;
    float readPos = 0.0f;
    float ratio = 1.0f;

private:
    // The anti-aliasing and reconstruction filters' shapes for the ratio and this Anti-Alias amount,
    // kept while both hold bit for bit.
    const SvfShape* shapesFor(float antiAlias);

    bool shapesKept = false;
    float keptFor[2] = {};
    SvfShape keptShapes[2] = {};
    void store(const float* const* channels, size_t count, size_t numChannels, bool filter);
};
