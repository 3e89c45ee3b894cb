// Outside bytes offered as the host's state and as preset files: random, cut, changed and carrying
// non-finite floats. Each is taken as a whole or not at all; the sanitizer build turns any read past
// the bytes into a failure. Also the host's streams failing or falling short.
#include "PluginFixture.h"

#include "FileUtils.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace Steinberg;

namespace {

constexpr size_t kEngineBlockAt = 16; // after the tag, its terminator and the version word

// One way of spoiling a valid chunk per round, in turn.
std::vector<char> spoiled(const std::vector<char>& good, int round, std::mt19937& rng) {
    auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         3e38f,
                         -3e38f,
                         std::numeric_limits<float>::denorm_min()};
    std::vector<char> bytes;
    switch (round % 4) {
    case 0: // random, half of them behind a valid header
        bytes.resize(below(2 * good.size()));
        for (char& b : bytes) b = static_cast<char>(rng());
        if (round % 8 == 0 && bytes.size() > kEngineBlockAt)
            std::memcpy(bytes.data(), good.data(), kEngineBlockAt);
        break;
    case 1: // cut anywhere
        bytes.assign(good.begin(), good.begin() + static_cast<long>(below(good.size() + 1)));
        break;
    case 2: // a few bytes changed anywhere
        bytes = good;
        for (size_t k = 1 + below(8); k > 0; --k) bytes[below(bytes.size())] = static_cast<char>(rng());
        break;
    default: // parameter values that are no plain numbers
        bytes = good;
        for (size_t k = 1 + below(6); k > 0; --k) {
            const float v = odd[below(std::size(odd))];
            std::memcpy(bytes.data() + kEngineBlockAt + 1 + 4 * below(kParamCount), &v, 4);
        }
        break;
    }
    return bytes;
}

void expectEveryValueFiniteAndInRange(const SynthEngine& e, int round) {
    for (int i = 0; i < e.numParams(); ++i) {
        const Param* p = e.param(i);
        const float v = p->getValue();
        const float lo = std::min(p->fromNormalized(0.0f), p->fromNormalized(1.0f));
        const float hi = std::max(p->fromNormalized(0.0f), p->fromNormalized(1.0f));
        ASSERT_TRUE(std::isfinite(v) && v >= lo && v <= hi)
            << "round " << round << " param " << i << " = " << v;
    }
}

bool blockIsFinite(PluginFM* plug) {
    HostBlock block(256);
    block.events.noteOn(0, 0, 60, 1.0f);
    plug->process(block.data);
    for (int i = 0; i < 256; ++i)
        if (!std::isfinite(block.left[i]) || !std::isfinite(block.right[i])) return false;
    return true;
}

} // namespace

TEST_F(PluginTest, FuzzedStatesAreTakenWholeOrNotAtAll) {
    setUp();
    plug->engine.randomizeParams(5, true);
    plug->setCurrentPresetName("Factory/Bell.quillo");
    plug->setEditCount(4);
    const std::vector<char> good = state();
    std::mt19937 rng(1214);
    for (int round = 0; round < 2000; ++round) {
        const std::vector<char> before = state();
        MemoryStream in(spoiled(good, round, rng));
        const tresult result = plug->setState(&in);
        const std::vector<char> after = state();
        if (result != kResultOk) {
            ASSERT_EQ(after, before) << "refused round " << round << " changed the state";
        } else {
            expectEveryValueFiniteAndInRange(plug->engine, round);
            ASSERT_LE(plug->getEditCount(), PluginFM::kMaxEditCount);
            // What was taken saves and restores unchanged.
            MemoryStream again(after);
            ASSERT_EQ(plug->setState(&again), kResultOk) << round;
            ASSERT_EQ(state(), after) << round;
        }
        if (round % 100 == 0) {
            ASSERT_TRUE(blockIsFinite(plug)) << round;
        }
        // Back to a known sound now and then, so that later rounds start from it too.
        if (round % 50 == 0) {
            MemoryStream reset(good);
            ASSERT_EQ(plug->setState(&reset), kResultOk);
        }
    }
}

TEST_F(PluginTest, FuzzedPresetFilesAreTakenWholeOrNotAtAll) {
    setUp();
    plug->engine.randomizeParams(9, true);
    const std::string path = data.root() + "Presets/User/Fuzz.quillo";
    ASSERT_TRUE(plug->savePreset(path, true));
    const std::vector<char> good = readFile(path);
    ASSERT_FALSE(good.empty());
    std::mt19937 rng(4711);
    for (int round = 0; round < 200; ++round) {
        const std::vector<char> bytes = spoiled(good, round, rng);
        ASSERT_TRUE(writeFile(bytes.data(), bytes.size(), path, false));
        plug->setCurrentPresetName("Keep.quillo");
        const std::vector<char> before = state();
        SynthEngine scratch;
        const bool intoScratch = plug->openPreset(path, &scratch, false);
        const bool opened = plug->openPreset(path, nullptr, true);
        ASSERT_EQ(intoScratch, opened) << round;
        if (!opened) {
            ASSERT_EQ(state(), before) << "refused round " << round << " changed the state";
        } else {
            expectEveryValueFiniteAndInRange(plug->engine, round);
            expectEveryValueFiniteAndInRange(scratch, round);
            ASSERT_EQ(plug->getCurrentPresetName(), "User/Fuzz.quillo") << round;
        }
        if (round % 50 == 0) {
            ASSERT_TRUE(blockIsFinite(plug)) << round;
        }
    }
}

// A preset file is read whole: one larger than the bound is refused by its size, even when it
// starts with a valid preset (the bytes after a preset are otherwise ignored).
TEST_F(PluginTest, PresetFilesBeyondTheBoundAreRefusedUnread) {
    setUp();
    plug->engine.param(ParamIndex::Cutoff)->setValue(1234.0f);
    const std::string path = data.root() + "Presets/User/Big.quillo";
    ASSERT_TRUE(plug->savePreset(path, false));
    const std::vector<char> good = readFile(path);
    struct Case {
        size_t size;
        bool opened;
    };
    const Case cases[] = {{good.size(), true},
                          {PluginFM::kMaxPresetFileBytes, true},
                          {PluginFM::kMaxPresetFileBytes + 1, false},
                          {size_t(8) << 20, false}};
    for (const Case& c : cases) {
        std::vector<char> bytes = good;
        bytes.resize(c.size, 0);
        ASSERT_TRUE(writeFile(bytes.data(), bytes.size(), path, false));
        plug->engine.param(ParamIndex::Cutoff)->setValue(500.0f);
        EXPECT_EQ(plug->openPreset(path, nullptr, false), c.opened) << c.size;
        EXPECT_EQ(plug->engine.param(ParamIndex::Cutoff)->getValue(), c.opened ? 1234.0f : 500.0f) << c.size;
    }
}

// The host's stream may be missing, fail part way, or take fewer bytes than written: the state is
// then refused (nothing changes) or reported as not saved.
TEST_F(PluginTest, StateStreamsThatFailOrFallShort) {
    setUp();
    plug->engine.param(ParamIndex::Cutoff)->setValue(2000.0f);
    const std::vector<char> good = state();
    plug->engine.param(ParamIndex::Cutoff)->setValue(500.0f);
    const std::vector<char> before = state();

    EXPECT_EQ(plug->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(plug->getState(nullptr), kInvalidArgument);
    for (long failAt : {0L, 1L, 100L, long(good.size()) - 1}) {
        MemoryStream in(good);
        in.failReadsFrom = failAt;
        EXPECT_EQ(plug->setState(&in), kResultFalse) << "reads fail at " << failAt;
        EXPECT_EQ(state(), before) << "reads fail at " << failAt;
    }
    MemoryStream failing;
    failing.failWrites = true;
    EXPECT_EQ(plug->getState(&failing), kResultFalse);
    for (long room : {0L, 100L, long(before.size()) - 1}) {
        MemoryStream full;
        full.writeRoom = room;
        EXPECT_EQ(plug->getState(&full), kResultFalse) << "room for " << room;
    }
    MemoryStream exact;
    exact.writeRoom = long(before.size());
    EXPECT_EQ(plug->getState(&exact), kResultOk);
    EXPECT_EQ(exact.bytes, before);
}
