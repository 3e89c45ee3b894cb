// The engine parameter block: a version byte and one float per parameter.
#include "SynthEngine.h"
#include "engine_fixture.h"
#include "signal_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

// Sizes the buffer with a first call that passes a null buffer and returns the byte count needed,
// then writes the block in a second call.
std::vector<char> writeBlock(const SynthEngine& e) {
    std::vector<char> block(static_cast<size_t>(e.serializeParams(nullptr, 0)));
    e.serializeParams(block.data(), static_cast<int>(block.size()));
    return block;
}

// Overwrites the float for parameter index in place, at byte 1 + 4 × index, because byte 0 holds
// the version. The index must stay below (block size − 1) / 4, since nothing here checks it.
void putFloat(std::vector<char>& block, int index, float value) {
    std::memcpy(block.data() + 1 + 4 * index, &value, 4);
}

} // namespace

// Expects 353 bytes: one version byte plus four bytes for each of the 88 parameters, with version
// 1 and each default in order. Cutoff, parameter 13, sits at 1 + 4 × 13 = 53.
TEST(StateBlock, DefaultBlockLayout) {
    SynthEngine e;
    EXPECT_EQ(e.serializeParams(nullptr, 0), 353);
    std::vector<char> block = writeBlock(e);
    ASSERT_EQ(block.size(), 353u);
    EXPECT_EQ(block[0], 1);
    const unsigned char cutoff[4] = {0x00, 0x60, 0xEA, 0x46}; // 30000.0f at offset 53
    EXPECT_EQ(std::memcmp(block.data() + 53, cutoff, 4), 0);
    for (int i = 0; i < e.numParams(); ++i) {
        float v;
        std::memcpy(&v, block.data() + 1 + 4 * i, 4);
        EXPECT_EQ(v, e.param(i)->getDefault()) << i;
    }
}

TEST(StateBlock, ShortBufferWritesNothingButMeasures) {
    SynthEngine e;
    std::vector<char> block(100, 0x55);
    // The return value is the full 353 even when the buffer is too short, so a caller learns the
    // needed size from a failed write.
    EXPECT_EQ(e.serializeParams(block.data(), 100), 353);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[99], 0x55); // value 24 (offset 97..100) does not fit
}

TEST(StateBlock, RoundTripsARandomPatch) {
    SynthEngine a, b;
    a.randomizeParams(1234, true);
    // A nonzero Glide makes the round trip cover the one value that blocks older than version 1
    // discard in poly mode.
    a.param(ParamIndex::Glide)->setValue(333.0f);
    std::vector<char> block = writeBlock(a);
    EXPECT_EQ(b.unserializeParams(block.data(), static_cast<int>(block.size())), 353);
    for (int i = 0; i < a.numParams(); ++i) EXPECT_EQ(a.param(i)->getValue(), b.param(i)->getValue()) << i;
}

// Blocks with a version byte below 1 lose their Glide when they select poly mode. Mono blocks and
// version 1 blocks keep it.
TEST(StateBlock, OldVersionsDropGlideInPolyMode) {
    struct Case {
        signed char version;
        float poly;
        float glideAfter;
    };
    // -128 is the byte 0x80 read as signed, so the version must be compared as a signed value for
    // that block to count as old.
    const Case cases[] = {{0, 1.0f, 0.0f}, {-128, 1.0f, 0.0f}, {1, 1.0f, 120.0f}, {0, 0.0f, 120.0f}};
    for (const Case& c : cases) {
        SynthEngine source, e;
        source.param(ParamIndex::PolyphonicMode)->setValue(c.poly);
        source.param(ParamIndex::Glide)->setValue(120.0f);
        std::vector<char> block = writeBlock(source);
        block[0] = static_cast<char>(c.version);
        e.unserializeParams(block.data(), static_cast<int>(block.size()));
        EXPECT_FLOAT_EQ(e.param(ParamIndex::Glide)->getValue(), c.glideAfter)
            << int(c.version) << " " << c.poly;
    }
}

TEST(StateBlock, ShortBlockUpdatesOnlyWhatItHolds) {
    SynthEngine source, e;
    source.randomizeParams(99, true);
    std::vector<char> block = writeBlock(source);
    // 101 bytes hold the version and 25 floats (1 + 4 × 25 = 101), so parameters 0 to 24 take the
    // block's values and the rest keep their defaults. The return value is still the full size.
    EXPECT_EQ(e.unserializeParams(block.data(), 101), 353);
    for (int i = 0; i < e.numParams(); ++i) {
        const float expected = i <= 24 ? source.param(i)->getValue() : e.param(i)->getDefault();
        EXPECT_EQ(e.param(i)->getValue(), expected) << i;
    }
}

// A null buffer reads as version 0 with no values, so only the old-version rule acts.
// PolyphonicMode defaults to 1, which clears Glide, while Cutoff keeps its default.
TEST(StateBlock, EmptyBlockCountsAsVersionZero) {
    SynthEngine e;
    e.param(ParamIndex::Glide)->setValue(50.0f);
    EXPECT_EQ(e.unserializeParams(nullptr, 353), 353);
    EXPECT_EQ(e.param(ParamIndex::Glide)->getValue(), 0.0f); // poly mode by default
    EXPECT_EQ(e.param(ParamIndex::Cutoff)->getValue(), 30000.0f);
}

// Out-of-range finite values are clamped to the nearest end, 50000 to Cutoff's 30000 and -5 to
// Bend Range's 0. NaN and infinity are skipped and leave the value held before the read: 40 for
// Stereo and the default 0 for Emphasis.
TEST(StateBlock, ValuesAreClampedAndNonFiniteOnesRejected) {
    SynthEngine source, e;
    std::vector<char> block = writeBlock(source);
    putFloat(block, ParamIndex::Cutoff, 50000.0f);
    putFloat(block, ParamIndex::Stereo, NAN);
    putFloat(block, ParamIndex::Emphasis, INFINITY);
    putFloat(block, ParamIndex::BendRange, -5.0f);
    e.param(ParamIndex::Stereo)->setValue(40.0f);
    e.unserializeParams(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(e.param(ParamIndex::Cutoff)->getValue(), 30000.0f);
    EXPECT_EQ(e.param(ParamIndex::Stereo)->getValue(), 40.0f);
    EXPECT_EQ(e.param(ParamIndex::Emphasis)->getValue(), 0.0f);
    EXPECT_EQ(e.param(ParamIndex::BendRange)->getValue(), 0.0f);
}

// Outside bytes read as a block: random, cut valid blocks, valid blocks with bytes changed, and
// valid blocks carrying non-finite or huge floats. Every value stays finite and inside its range,
// nothing past the given size is read (the buffer is exactly that long for the sanitizer build, and
// bytes after it change nothing), and the engine renders finite sound afterwards.
TEST(StateBlock, FuzzedBlocksLeaveEveryValueFiniteAndInRange) {
    SynthEngine source;
    source.randomizeParams(77, true);
    const std::vector<char> good = writeBlock(source);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         3e38f,
                         -3e38f,
                         std::numeric_limits<float>::denorm_min(),
                         -0.0f};
    // A fixed seed makes every failing round repeatable.
    std::mt19937 rng(20261214);
    // Returns a value below n; n must be nonzero.
    auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    SynthEngine e, f;
    for (int round = 0; round < 1200; ++round) {
        std::vector<char> bytes;
        // Rounds cycle through the four kinds of input described in the comment above.
        switch (round % 4) {
        case 0:
            bytes.resize(below(2 * good.size()));
            for (char& b : bytes) b = static_cast<char>(rng());
            break;
        case 1:
            bytes.assign(good.begin(), good.begin() + static_cast<long>(below(good.size() + 1)));
            break;
        case 2:
            bytes = good;
            // Overwrites 1 to 8 random bytes, which may include the version byte.
            for (size_t k = 1 + below(8); k > 0; --k) bytes[below(bytes.size())] = static_cast<char>(rng());
            break;
        default:
            bytes = good;
            // Writes 1 to 6 odd floats at parameter indices below (353 − 1) / 4 = 88. Every eighth
            // round, those at 3 modulo 8, also gets a random version byte.
            for (size_t k = 1 + below(6); k > 0; --k)
                putFloat(bytes, static_cast<int>(below((good.size() - 1) / 4)), odd[below(std::size(odd))]);
            if (round % 8 == 3) bytes[0] = static_cast<char>(rng());
            break;
        }
        const int size = static_cast<int>(bytes.size());
        // The heap copy is exactly size bytes long, so any read past it shows under the sanitizer.
        std::unique_ptr<char[]> exact(new char[bytes.size()]);
        if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
        std::vector<char> padded = bytes;
        // The padded copy is passed with the same size, and f must end with the same values as e,
        // which shows the 64 trailing bytes are never read.
        padded.insert(padded.end(), 64, '\x7f');

        // Resetting before each read keeps rounds independent, since rejected values leave the
        // previous value in place.
        e.resetParamsToDefault();
        f.resetParamsToDefault();
        e.unserializeParams(exact.get(), size);
        f.unserializeParams(padded.data(), size);
        for (int i = 0; i < e.numParams(); ++i) {
            const float v = e.param(i)->getValue();
            // The bounds come from the shape's two ends, ordered with min and max so the check
            // holds whichever end normalized 0 maps to.
            const float lo = std::min(e.param(i)->fromNormalized(0.0f), e.param(i)->fromNormalized(1.0f));
            const float hi = std::max(e.param(i)->fromNormalized(0.0f), e.param(i)->fromNormalized(1.0f));
            ASSERT_TRUE(std::isfinite(v)) << "round " << round << " param " << i;
            ASSERT_TRUE(v >= lo && v <= hi) << "round " << round << " param " << i << " = " << v;
            ASSERT_EQ(v, f.param(i)->getValue()) << "round " << round << " param " << i;
        }
        // Every 100th round renders 4800 samples, a tenth of a second at 48 kHz, with two notes
        // held, to check that the sanitized values produce finite output.
        if (round % 100 == 0) {
            e.setSampleRate(48000.0f);
            const StereoAudio out = engine_test::render(
                e, 4800, {RenderEvent::noteOn(0, 60, 1.0f), RenderEvent::noteOn(0, 67, 0.5f)});
            ASSERT_TRUE(signal_measure::allFinite(out.left) && signal_measure::allFinite(out.right)) << round;
        }
    }
}
