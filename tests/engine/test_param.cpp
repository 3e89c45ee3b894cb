/*
 * These tests cover Param from a maintainer's side. They check how each shape maps normalised
 * positions to plain values and back, including exact ends and squares and cubes bit-identical to
 * pow. They check that setValue and setNormalized clamp, keep out non-finite input and call the
 * listener whenever a different value is asked for. They check value texts: stepped item lists,
 * truncation to the buffer, and a decimal point kept under a comma locale. They also check names
 * and flags, independence of copies, and four-byte state records that skip parameters newer than
 * the block's version.
 */
#include "CommaLocale.h"
#include "Param.h"
#include "StateBytes.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Counter records how many notifications arrived and which Param sent the last one.
struct Counter : Param::Listener {
    int calls = 0;
    Param* last = nullptr;
    void onValueChanged(Param* p) override {
        ++calls;
        last = p;
    }
};

// make passes false as the final init argument. Per FullNamesAndFlags, such params report host
// index -1.
Param make(int shape, float lo, float hi, float curve, const char* fmt, float def, const char* name = "P") {
    Param p;
    p.init(shape, lo, hi, curve, fmt, name, def, false);
    return p;
}

Param multiple() {
    return make(Param::Exponential, 0.25f, 32, 0, "%.2f", 1, "Multiple");
}
Param detune() {
    return make(Param::SignedPowCurve, 0, 700, 2, "%+.0f cent", 0, "Detune");
}
Param glide() {
    return make(Param::PowCurve, 0, 999, 2, "%.0f ms", 0, "Glide");
}
Param cutoff() {
    return make(Param::Exponential, 10, 30000, 0, "%.0f Hz", 30000, "Cutoff");
}
Param polyMode() {
    return make(Param::Stepped, 0, 1, 0, "mono|poly", 1, "Polyphonic Mode");
}

} // namespace

// Worked cases: multiple at 0.5 gives 0.25 · 128^0.5 = √8 ≈ 2.828427. Detune at 0.25 sits halfway
// below the centre, and 0.5² · 700 = 175 below zero. Glide at 0.5 gives 0.5² · 999 = 249.75.
// Linear −100..100 at 0.75 gives 50.
TEST(Param, ShapesMapNormalisedToPlain) {
    struct Case {
        Param p;
        float n, plain;
    } cases[] = {
        {multiple(), 0.5f, 2.828427f},
        {detune(), 0.25f, -175.0f},
        {detune(), 0.75f, 175.0f},
        {glide(), 0.5f, 249.75f},
        {polyMode(), 0.49f, 0.0f},
        {polyMode(), 0.5f, 1.0f},
        {make(Param::Linear, -100, 100, 0, "%+.0f", 0), 0.75f, 50.0f},
        {make(Param::PowValue, 1, 3, 2, "", 1), 0.5f, 4.0f},
        {make(Param::Logarithmic, 1, std::exp(2.0f), 1, "", 0), 0.0f, 0.0f},
        {make(Param::Exponential, 10, 30000, 0, "", 10), 1.0f, 30000.0f},
    };
    for (auto& c : cases) {
        EXPECT_NEAR(c.p.fromNormalized(c.n), c.plain, 1e-4f) << c.p.getName() << " n=" << c.n;
        if (c.p.shapeType != Param::Stepped) {
            EXPECT_NEAR(c.p.toNormalized(c.plain), c.n, 1e-5f) << c.p.getName() << " plain=" << c.plain;
        }
    }
    EXPECT_FLOAT_EQ(polyMode().toNormalized(1.0f), 1.0f);
    Param bad = make(9, 0, 1, 0, "", 0);
    EXPECT_EQ(bad.fromNormalized(0.3f), -1.0f);
    EXPECT_EQ(bad.toNormalized(0.3f), -1.0f);
}

// The shapes' squares and cubes skip the library's pow, yet must give its result bit for bit: a
// sweep across every binade of non-negative floats (with and without a sign for the signed shape)
// against pow called with an exponent the compiler cannot see.
TEST(Param, SquaresAndCubesAreWhatPowGivesBitForBit) {
    volatile float exponents[2] = {2.0f, 3.0f};
    for (int k = 0; k < 2; ++k) {
        const float e = exponents[k];
        int differing = 0;
        // Stepping 997 bit patterns at a time below 0x7F800000, the IEEE bit pattern of +infinity,
        // covers zero, subnormals and every finite exponent.
        for (std::uint32_t bits = 0; bits < 0x7F800000u; bits += 997u) {
            float m;
            std::memcpy(&m, &bits, sizeof m);
            const float expected = std::pow(m, e), got = shapePow(m, e);
            // All mismatches are counted, but only the first five are reported.
            if (std::memcmp(&expected, &got, sizeof got) != 0 && ++differing <= 5)
                ADD_FAILURE() << "exponent " << e << " m " << m << ": pow " << expected << ", shapePow "
                              << got;
            // A negative input must give exactly the negated result for its magnitude.
            const float negative = signedPow(-m, e);
            EXPECT_EQ(negative, -expected);
        }
        EXPECT_EQ(differing, 0) << "exponent " << e;
    }
    // Through a shape: FM's square and an attack's cube, over the renderer's whole modulated range.
    Param fm, attack;
    fm.init(Param::PowCurve, 0.0f, 4.0f, 2.0f, "%.2f", "FM", 0.0f, true);
    attack.init(Param::PowCurve, 0.0f, 5000.0f, 3.0f, "%.1f", "Attack", 10.0f, true);
    for (const Param* p : {&fm, &attack}) {
        const float c = exponents[p == &fm ? 0 : 1];
        // About 8200 points from −2 to 4 go beyond 0..1. For a negative n the expected value uses
        // the negated power of |n|.
        for (float n = -2.0f; n < 4.0f; n += 0.000731f) {
            const float m = std::pow(std::fabs(n), c);
            const float expected = p->min + (p->max - p->min) * (n < 0.0f ? -m : m);
            ASSERT_EQ(p->fromNormalized(n), expected) << p->getName() << " at " << n;
        }
    }
}

TEST(Param, EndsOfEveryShapeAreExact) {
    const Param params[] = {
        make(Param::Linear, 0.01f, 9.99f, 0, "", 1),    make(Param::PowCurve, 0.01f, 10, 3, "", 1),
        make(Param::Exponential, 10, 30000, 0, "", 10), make(Param::Exponential, 1, 99.9f, 0, "", 1),
        make(Param::Exponential, 0.01f, 100, 0, "", 1), make(Param::Exponential, 0.1f, 10, 0, "", 1),
        make(Param::SignedPowCurve, 0, 700, 2, "", 0),
    };
    for (const auto& p : params) {
        // The signed shape spans min − max to min + max, which is −700 to 700 for detune.
        float lo = p.shapeType == Param::SignedPowCurve ? p.min - p.max : p.min;
        float hi = p.shapeType == Param::SignedPowCurve ? p.min + p.max : p.max;
        EXPECT_EQ(p.fromNormalized(0.0f), lo);
        EXPECT_EQ(p.fromNormalized(1.0f), hi);
    }
}

// setValue clamps to the range. It notifies whenever the request differs from the current value,
// even when clamping leaves the value unchanged, as the two calls at 50000 show.
TEST(Param, SetValueClampsAndNotifiesOnlyOnChange) {
    Param p = cutoff();
    Counter counter;
    p.setListener(&counter);

    p.setValue(30000.0f); // already the value: nothing happens
    EXPECT_EQ(counter.calls, 0);

    p.setValue(50000.0f); // clamps to the old value, but is a request for a change
    EXPECT_EQ(p.getValue(), 30000.0f);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(counter.last, &p);
    p.setValue(50000.0f);
    EXPECT_EQ(counter.calls, 2);

    p.setValue(1.0f);
    EXPECT_EQ(p.getValue(), 10.0f);
    EXPECT_EQ(counter.calls, 3);

    Param m = multiple();
    // setNormalized clamps its input to 0..1 and returns the resulting plain value.
    EXPECT_EQ(m.setNormalized(1.7f), 32.0f);
    EXPECT_EQ(m.setNormalized(-3.0f), 0.25f);
    EXPECT_NEAR(m.setNormalized(0.5f), 2.828427f, 1e-5f);

    Param d = detune();
    d.setValue(-900.0f);
    EXPECT_EQ(d.getValue(), -700.0f);
    d.setValue(900.0f);
    EXPECT_EQ(d.getValue(), 700.0f);
}

// setValue, setNormalized and unserialize are each fed NaN and both infinities. The value stays at
// its default and the listener is never called.
TEST(Param, NonFiniteValuesNeverEnter) {
    Param p = cutoff();
    Counter counter;
    p.setListener(&counter);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float x : bad) {
        p.setValue(x);
        p.setNormalized(x);
        EXPECT_EQ(p.getValue(), 30000.0f);

        char block[4];
        int pos = 0;
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        // The float's bits are written as a four-byte int. Unserialize still moves pos past the
        // record even though it refuses the value.
        putInt(block, &pos, 4, static_cast<int>(bits), 4);
        pos = 0;
        p.unserialize(block, &pos, 4, 1);
        EXPECT_EQ(pos, 4);
        EXPECT_EQ(p.getValue(), 30000.0f);
    }
    EXPECT_EQ(counter.calls, 0);
}

// Stepped formats split on '|' and pick the truncated index; an index outside the list gives an
// empty text. An empty format prints three decimals.
TEST(Param, ValueTexts) {
    char buf[64];
    struct Case {
        Param p;
        float x;
        const char* text;
    } cases[] = {
        {polyMode(), 0, "mono"},
        {polyMode(), 1, "poly"},
        {polyMode(), 0.7f, "poly"}, // the engine plays poly above 0.5
        {polyMode(), 0.5f, "mono"},
        {polyMode(), -0.7f, "mono"}, // trunc(-0.7) is item 0
        {polyMode(), -1.0f, ""},
        {cutoff(), 30000, "30000 Hz"},
        {detune(), -12.4f, "-12 cent"},
        {make(Param::Linear, 0, 1, 0, "", 0), 0.5f, "0.500"},
        {make(Param::Exponential, 0.01f, 100, 0, "%#5.3g Hz", 1), 1, " 1.00 Hz"},
        {make(Param::Linear, 0, 99, 0, "%02.0f", 0), 5, "05"},
        {make(Param::Stepped, 0, 5, 0, "a|b", 0), 4, ""},
    };
    for (auto& c : cases) {
        c.p.formatValue(buf, sizeof buf, c.x);
        EXPECT_STREQ(buf, c.text);
    }

    // Truncated to the buffer, always terminated.
    char small[4];
    // A four-byte buffer holds three characters plus the terminator, so "30000 Hz" becomes "300".
    // A size of 3 cuts "poly" to "po".
    cutoff().formatValue(small, sizeof small, 30000);
    EXPECT_STREQ(small, "300");
    polyMode().formatValue(small, 3, 1);
    EXPECT_STREQ(small, "po");

    Param p = make(Param::Linear, 0, 1, 0, "%.2f", 0.25f);
    EXPECT_STREQ(p.displayText(), "0.25");
    p.getDisplayText(buf, sizeof buf);
    EXPECT_STREQ(buf, "0.25");
}

TEST(Param, ValueTextIgnoresTheProcessLocale) {
    // The assert stops the test with kMissing when no comma locale can be set.
    ScopedCommaLocale comma;
    ASSERT_TRUE(comma.isActive()) << ScopedCommaLocale::kMissing;
    char buf[32];
    make(Param::Linear, 0, 1, 0, "%.2f", 0).formatValue(buf, sizeof buf, 0.5f);
    EXPECT_STREQ(buf, "0.50");
}

TEST(Param, FullNamesAndFlags) {
    Param p;
    // The trailing "Op1" is the group label, and the full name puts it before the name with a
    // space.
    p.init(Param::Exponential, 0.25f, 32, 0, "%.2f", "Multiple", 1, true, "Op1");
    EXPECT_EQ(p.getFullName(), "Op1 Multiple");
    EXPECT_EQ(p.getHostIndex(), 0); // the modulatable marker
    EXPECT_EQ(polyMode().getFullName(), "Polyphonic Mode");
    EXPECT_EQ(polyMode().getHostIndex(), -1);
    EXPECT_TRUE(polyMode().isToggle());
    EXPECT_FALSE(cutoff().isToggle());
    EXPECT_TRUE(detune().isCentredZero());
    EXPECT_TRUE(make(Param::Linear, -99, 99, 0, "", 0).isCentredZero());
    EXPECT_FALSE(make(Param::Linear, 0, 100, 0, "", 0).isCentredZero());

    Param longName;
    // With a null format and group, the name is cut to 32 characters and the group label is empty.
    longName.init(Param::Linear, 0, 1, 0, nullptr, "0123456789012345678901234567890123456789", 0, false,
                  nullptr);
    EXPECT_EQ(std::strlen(longName.getName()), 32u);
    EXPECT_STREQ(longName.getGroupLabel(), "");

    Param fresh;
    EXPECT_EQ(fresh.shapeType, Param::Linear);
    EXPECT_EQ(fresh.getIndex(), -1);
    EXPECT_EQ(fresh.group, -1);
    EXPECT_EQ(fresh.getValue(), 0.0f);
}

TEST(Param, CopiesAreIndependent) {
    Counter counter;
    Param a = cutoff();
    a.setListener(&counter);
    // The vector copies a, and resize appends 39 more default Params. list[0] keeps a's listener,
    // which then reports list[0]'s own address.
    std::vector<Param> list(1, a);
    list.resize(40);
    list[0].setValue(100.0f);
    EXPECT_EQ(a.getValue(), 30000.0f);
    EXPECT_EQ(list[0].getValue(), 100.0f);
    EXPECT_EQ(counter.last, &list[0]); // the listener is copied with the record
}

TEST(Param, StateBytesAndVersions) {
    Param a = cutoff(), b = detune();
    b.versionAdded = 2;
    int measured = 0;
    // A null buffer only measures: pos grows by 4, the size of one value's record.
    a.serialize(nullptr, &measured, 0);
    EXPECT_EQ(measured, 4);

    char block[8];
    int pos = 0;
    a.setValue(1000.0f);
    a.serialize(block, &pos, 8);
    b.setValue(300.0f);
    b.serialize(block, &pos, 8);
    EXPECT_EQ(pos, 8);

    // A block older than b's version restores b's default and leaves the bytes to the next one.
    Param a2 = cutoff(), b2 = detune(), c2 = cutoff();
    b2.versionAdded = 2;
    b2.setValue(55.0f);
    pos = 0;
    // Read at version 1, b2 (added in version 2) returns to its default of 0 and consumes no
    // bytes, so c2 reads the 300 that b wrote.
    a2.unserialize(block, &pos, 8, 1);
    b2.unserialize(block, &pos, 8, 1);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(b2.getValue(), 0.0f);
    c2.unserialize(block, &pos, 8, 1);
    EXPECT_EQ(c2.getValue(), 300.0f);
    EXPECT_EQ(a2.getValue(), 1000.0f);

    // A short buffer leaves the value but advances the position.
    Param d = cutoff();
    // Starting at 6, a four-byte record would run past the 8-byte end. The value is kept, yet pos
    // still moves to 10.
    pos = 6;
    d.unserialize(block, &pos, 8, 2);
    EXPECT_EQ(pos, 10);
    EXPECT_EQ(d.getValue(), 30000.0f);
}
