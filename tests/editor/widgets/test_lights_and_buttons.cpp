#include "FluxKnob.h"
#include "KnobTestSupport.h"
#include "LedKnob.h"
#include "ToggleParamButton.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const IColor kBg{255, 0, 0, 0};
const IColor kLedOn{255, 0xff, 0x66, 0x33};
const IColor kTrackOn{255, 0xaa, 0x77, 0x55};
const IColor kTrackOff{255, 0x3c, 0x2c, 0x2b};
const IColor kText{255, 0xdd, 0xdd, 0xdd};
const IColor kLogo{255, 0xd9, 0x86, 0x78};

// Controls on a black panel with the default theme, at 100 or 200 per cent.
class LightsTest : public ControlTest {
protected:
    void SetUp() override { build(1.f); }
    void build(float scale) {
        makeThemedEditor(240, 60, scale);
        bipolar = makeParam(Param::Linear, -100.f, 100.f, 0.f, "Key > Multiple", 68, "%.0f");
        flux = makeParam(Param::Linear, 0.f, 8.f, 1.f, "Flux > Multiple", 84, "%.2f");
        amount = makeParam(Param::Linear, 0.f, 1.f, 0.5f, "Flux Amount", 40, "%.2f");
        glide = makeParam(Param::Linear, 0.f, 1.f, 0.f, "Glide", 41, "%.2f");
        poly = makeParam(Param::Stepped, 0.f, 1.f, 1.f, "Polyphonic Mode", 11, "mono|poly");
        cell =
            attach(new LedKnob(IRECT(0, 0, 26, 26), bipolar.get(), KnobWidget::kRotary, "matrix", nullptr));
        fluxCell =
            attach(new LedKnob(IRECT(26, 0, 52, 26), flux.get(), KnobWidget::kRotary, "matrix", nullptr));
        amountKnob = attach(
            new FluxKnob(IRECT(60, 0, 120, 30), amount.get(), KnobWidget::kRotary, "fluxKnob", nullptr));
        amountKnob->labelSize = 0;
        amountKnob->radius = 12.f;
        glideKnob = attach(
            new FluxKnob(IRECT(60, 30, 130, 58), glide.get(), KnobWidget::kRotary, "fluxKnob", nullptr));
        glideKnob->labelSize = 14;
        glideKnob->radius = 12.f;
        glideKnob->labelText = "GLIDE";
        glideKnob->lineAlpha = 0.f;
        button = attach(new ToggleParamButton(IRECT(140, 4, 200, 28), poly.get(), KnobWidget::kToggleButton,
                                              "toggleButton", nullptr));
        button->labelText = "POLY";
        lamp = attach(new LedWidget(IRECT(210, 4, 230, 24), "matrix", 3.5f));
        lamp->setColorKey("main_bg");
        g->Tick();
    }

    std::unique_ptr<Param> bipolar, flux, amount, glide, poly;
    LedKnob *cell = nullptr, *fluxCell = nullptr;
    FluxKnob *amountKnob = nullptr, *glideKnob = nullptr;
    ToggleParamButton* button = nullptr;
    LedWidget* lamp = nullptr;
};

TEST_F(LightsTest, BipolarCellIsDarkAtZeroAndEquallyBrightBothWays) {
    for (float scale : {1.f, 2.f}) {
        build(scale);
        EXPECT_TRUE(looksLike(at(13, 13), kBg, 2)) << "dark at 0";
        // A quarter of the range reaches the "on" colour exactly (scale 4 in the default theme).
        for (float v : {25.f, -25.f}) {
            bipolar->setValue(v);
            cell->markExternalChange();
            g->Tick();
            EXPECT_TRUE(looksLike(at(13, 13), kLedOn, 2)) << v;
        }
        // Full level: four times as far from black, drawn saturated.
        bipolar->setValue(100.f);
        cell->markExternalChange();
        g->Tick();
        EXPECT_TRUE(looksLike(at(13, 13), (IColor{255, 255, 255, 204}), 2));
    }
}

TEST_F(LightsTest, ValueArcRunsFromTheTopTowardTheValue) {
    // Track radius 7.5 around (13, 13); 330 degrees open at the bottom.
    auto onRing = [&](float degrees) {
        const float a = degrees * 3.14159265f / 180.f;
        return at(13.f + 7.5f * std::sin(a), 13.f - 7.5f * std::cos(a));
    };
    // A mark of 6.6 degrees (less than a pixel here) at 12 o'clock at 0: warmer than the track.
    EXPECT_GT(onRing(0.f).R, kTrackOff.R + 30);
    EXPECT_TRUE(looksLike(onRing(90.f), kTrackOff, 2));
    EXPECT_TRUE(looksLike(onRing(-90.f), kTrackOff, 2));
    EXPECT_TRUE(looksLike(onRing(180.f), kBg, 2)) << "the track is open at the bottom";
    bipolar->setValue(60.f); // normalised 0.8: up to -165 + 330 x 0.8 = 99 degrees
    cell->markExternalChange();
    g->Tick();
    EXPECT_TRUE(looksLike(onRing(90.f), kTrackOn, 2));
    EXPECT_TRUE(looksLike(onRing(-90.f), kTrackOff, 2));
    bipolar->setValue(-60.f);
    cell->markExternalChange();
    g->Tick();
    EXPECT_TRUE(looksLike(onRing(-90.f), kTrackOn, 2));
    EXPECT_TRUE(looksLike(onRing(90.f), kTrackOff, 2));
}

TEST_F(LightsTest, FluxCellFollowsItsValueTimesTheLevel) {
    // 1 of 0..8 is 0.125 of the range: half of the "on" colour with the default level.
    EXPECT_TRUE(looksLike(at(39, 13), (IColor{255, 128, 51, 26}), 2));
    fluxCell->setLedLevel(2.f);
    fluxCell->SetDirty(false);
    g->Tick();
    EXPECT_TRUE(looksLike(at(39, 13), kLedOn, 2));
    fluxCell->setLedLevel(0.f);
    fluxCell->SetDirty(false);
    g->Tick();
    EXPECT_TRUE(looksLike(at(39, 13), kBg, 2));
}

TEST_F(LightsTest, RingOpensInATenthOfASecondUnderThePointer) {
    const IRECT cellRect = cell->GetRECT();
    // Inside the ring's widest extent but outside its resting width.
    EXPECT_TRUE(looksLike(at(1.5f, 13), kBg, 2));
    g->MouseMove(13, 13);
    g->Tick(0.05);
    EXPECT_FLOAT_EQ(cell->getHover(), 0.5f);
    g->Tick(0.05);
    EXPECT_FLOAT_EQ(cell->getHover(), 1.f);
    EXPECT_TRUE(looksLike(at(1.5f, 13), kTrackOff, 2));
    png("lights_hovered");
    g->MouseMove(100, 58);
    g->Tick(0.04);
    EXPECT_NEAR(cell->getHover(), 0.6f, 1e-5);
    g->Tick(0.1);
    EXPECT_EQ(cell->getHover(), 0.f);
    EXPECT_TRUE(looksLike(at(1.5f, 13), kBg, 2));
    EXPECT_EQ(cell->GetRECT(), cellRect);
}

TEST_F(LightsTest, LedCellNeverOpensAnEntryBox) {
    g->Click(13, 13);
    for (int i = 0; i < 60; ++i) g->Tick();
    EXPECT_FALSE(g->IsTextEntryOpen());
    // It still drags, resets and reports like every knob.
    g->DoubleClick(13, 13);
    EXPECT_EQ(bipolar->getValue(), 0.f);
    EXPECT_EQ(plugin.log.back(), "end 68");
}

// A value the engine took from an audio block may come after the editor root's notice: the cell
// follows its value all the same.
TEST_F(LightsTest, LedCellFollowsItsValueWithoutTheRootsNotice) {
    g->Tick();
    bipolar->setValue(50.f);
    g->Tick();
    EXPECT_TRUE(looksLike(at(13, 13), (IColor{255, 255, 204, 102}), 2));
}

TEST_F(LightsTest, FluxKnobsPlaceLeaderLineOrLabel) {
    for (float scale : {1.f, 2.f}) {
        build(scale);
        // Flux Amount: r 12, centre (106, 15); a line along the top from the left edge.
        // (A 1-pixel line on a whole coordinate covers two device rows half at 100 per cent.)
        EXPECT_GT(brightness(at(62, 1)), scale > 1.f ? 3 * 0xdd - 6 : 300);
        // Glide: no line, knob in the top right corner at (117, 43), label at the left.
        EXPECT_TRUE(looksLike(at(62, 31), kBg, 2));
        // Notches: Amount at 0.5 points straight up, Glide at 0 down-left.
        const IColor up = at(106, 15 - 8);
        if (scale > 1.f)
            EXPECT_TRUE(looksLike(up, kLogo, 2));
        else
            EXPECT_GT(up.R, up.B + 30);
        const IColor downLeft = at(117.f - 6.f, 43.f + 6.f);
        EXPECT_GT(downLeft.R, downLeft.B + 20);
        // The body is the theme's #222 shaded by 0.2: lighter on top than below.
        const IColor top = at(106 - 5, 15 - 6), bottom = at(106 - 5, 15 + 6);
        EXPECT_GT(brightness(top), brightness(bottom));
        png("flux_knobs");
    }
}

TEST_F(LightsTest, FluxKnobAndButtonRedrawWhenTheirValueMoves) {
    g->Tick();
    amount->setValue(0.5009f);
    glideKnob->tick();
    amountKnob->tick();
    EXPECT_FALSE(amountKnob->IsDirty());
    amount->setValue(0.502f);
    amountKnob->tick();
    EXPECT_TRUE(amountKnob->IsDirty());
    poly->setValue(0.f);
    button->tick();
    EXPECT_TRUE(button->IsDirty());
}

TEST_F(LightsTest, ToggleButtonLightsWhileOn) {
    for (float scale : {1.f, 2.f}) {
        build(scale);
        EXPECT_TRUE(looksLike(at(192, 16), kLogo, 2)) << "poly by default";
        png("toggle_on");
        g->Click(160, 16);
        EXPECT_EQ(poly->getValue(), 0.f);
        g->Tick();
        EXPECT_TRUE(looksLike(at(192, 16), kBg, 2));
        png("toggle_off");
        // Exactly half way counts as off.
        poly->setValue(0.5f);
        g->Tick();
        EXPECT_TRUE(looksLike(at(192, 16), kBg, 2));
    }
}

TEST_F(LightsTest, LampRedrawsOnlyForChangesAboveOneHundredth) {
    g->Tick();
    lamp->setValue(0.01f);
    EXPECT_FALSE(lamp->IsDirty());
    lamp->setValue(0.02f);
    EXPECT_TRUE(lamp->IsDirty());
    g->Tick();
    lamp->setValue(0.03f);
    EXPECT_FALSE(lamp->IsDirty()) << "measured from the level last drawn";
}

TEST_F(LightsTest, LampGlowsWithItsLevel) {
    for (float scale : {1.f, 2.f}) {
        build(scale);
        const IColor off = at(220, 14);
        lamp->setValue(1.f);
        g->Tick();
        const IColor on = at(220, 14);
        EXPECT_TRUE(looksLike(on, kLedOn, 2)) << "the glow covers the lamp's centre";
        EXPECT_GT(brightness(on), brightness(off));
        // The halo fades toward the panel colour at the edge of the rectangle.
        EXPECT_LT(brightness(at(211, 5)), 20);
        lamp->setValue(2.f);
        g->Tick();
        EXPECT_TRUE(looksLike(at(220, 14), (IColor{255, 255, 204, 102}), 2)) << "overdriven";
        png("lamp_overdriven");
    }
}

} // namespace
