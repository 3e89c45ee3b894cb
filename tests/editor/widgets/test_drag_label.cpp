/*
 * Tests a label that scales a group of two-part knobs together: a vertical drag on its left half
 * scales every knob's main value about a centre, on its right half every amount, and a double
 * click resets the group. The first fixture builds a themed editor with one label and three knobs
 * linked by addKnob, then checks values, the host-call log, hover state and pixels. Label edits
 * are not reported one by one; the log shows a single reread instead. The second fixture runs the
 * same controls on the real plug-in with a counting component handler and checks, after every
 * gesture, that each host parameter matches its engine parameter.
 */
#include "../../plug/VstDoubles.h"
#include "DataFolderScope.h"
#include "DoubleKnob.h"
#include "DragLabel.h"
#include "IPlugModule.h"
#include "KnobTestSupport.h"
#include "PluginFM.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

const IColor kBg{255, 0, 0, 0};
const IColor kFmText{255, 0x55, 0xaa, 0xbb};
const IColor kFmInverse{255, 0x11, 0x11, 0x11};

// A label over three knobs (main values 0..1 on host 30..32, amounts on 40..42), at y 0..16; the
// knobs below it.
class DragLabelTest : public ControlTest {
protected:
    // Centre 0.5 unless a test rebuilds with another; -1 is used below for a missing centre.
    void SetUp() override { build(0.5f); }
    void build(float centre, float scale = 1.f) {
        makeThemedEditor(200, 80, scale);
        // The label's halves meet at x 100: the left half drives main values, the right half the
        // amounts.
        label = attach(new DragLabel(IRECT(10, 0, 190, 16), "Multiple", "fmLabel", "FmFont", 11.f, centre));
        // Clearing first lets build run again for another centre or scale.
        mains.clear();
        mods.clear();
        knobs.clear();
        for (int i = 0; i < 3; ++i) {
            // Main values use host indices 30..32 and amounts 40..42.
            mains.push_back(makeParam(Param::Linear, 0.f, 1.f, 0.5f, "Multiple", 30 + i, "%.2f"));
            mods.push_back(makeParam(Param::Linear, -99.f, 99.f, 0.f, "Multiple Mod", 40 + i, "%.0f"));
            knobs.push_back(attach(new DoubleKnob(
                mains[i].get(), mods[i].get(), IRECT(10.f + 60.f * i, 20, 70.f + 60.f * i, 80), "fmKnob")));
            label->addKnob(knobs.back());
        }
        // The first frame is drawn, then the log is cleared so building is not counted.
        g->Tick();
        plugin.log.clear();
    }
    // The comma operator sets all three in one statement.
    void setMains(float a, float b, float c) {
        mains[0]->setNormalized(a), mains[1]->setNormalized(b), mains[2]->setNormalized(c);
    }
    std::vector<float> mainValues() const {
        return {mains[0]->getNormalized(), mains[1]->getNormalized(), mains[2]->getNormalized()};
    }

    DragLabel* label = nullptr;
    std::vector<std::unique_ptr<Param>> mains, mods;
    std::vector<DoubleKnob*> knobs;
};

// Compares value by value with a small tolerance and names the knob that differs.
void expectValues(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << ", knob " << i;
}

TEST_F(DragLabelTest, DraggingScalesTheGroupAboutTheCentre) {
    setMains(0.2f, 0.5f, 0.8f);
    g->MouseDown(50, 8);
    // From y 8 to -92 is 100 px up, which gives scale 2; about centre 0.5, 0.2 maps to -0.1 and
    // 0.8 to 1.1, clamped to 0 and 1.
    g->MouseDrag(50, -92); // up 100: scale 2
    EXPECT_FLOAT_EQ(label->getScale(), 2.f);
    expectValues(mainValues(), {0.f, 0.5f, 1.f}, "scale 2, ends clamped");
    // Values are scaled from those at the press, not from the clamped ones, so at scale 0 all
    // three land on 0.5.
    g->MouseDrag(50, 108); // 100 below the press: scale 0
    expectValues(mainValues(), {0.5f, 0.5f, 0.5f}, "scale 0");
    g->MouseDrag(50, 208); // scale -1 mirrors
    // Still from the press values, scale -1 swaps 0.2 and 0.8 around the centre.
    expectValues(mainValues(), {0.8f, 0.5f, 0.2f}, "scale -1");
    g->MouseUp(50, 208);
    // The scale reads 1 again after release.
    EXPECT_EQ(label->getScale(), 1.f);
    expectValues({mods[0]->getValue(), mods[1]->getValue(), mods[2]->getValue()}, {0.f, 0.f, 0.f}, "amounts");
}

TEST_F(DragLabelTest, ValuesAtTheCentreArePushedApart) {
    // Each mode starts from a fresh build with all three values on the centre; spread moves them
    // apart to 0.4 and 0.6, one-way moves them all to 0.6.
    for (bool spread : {true, false}) {
        SetUp();
        label->setSpreadMode(spread);
        g->MouseDown(50, 8);
        g->MouseDrag(50, -92);
        g->MouseUp(50, -92);
        expectValues(mainValues(),
                     spread ? std::vector<float>{0.4f, 0.5f, 0.6f} : std::vector<float>{0.6f, 0.6f, 0.6f},
                     spread ? "spread" : "one way");
    }
}

TEST_F(DragLabelTest, RightHalfScalesTheAmountsOnly) {
    setMains(0.2f, 0.5f, 0.8f);
    mods[0]->setValue(-49.5f), mods[1]->setValue(0.f), mods[2]->setValue(49.5f); // 0.25, 0.5, 0.75
    g->MouseDown(150, 8);
    // Pressing at x 150 selects the right half, side 1.
    EXPECT_EQ(label->getSide(), 1);
    g->MouseDrag(150, -42); // up 50: scale 1.5
    g->MouseUp(150, -42);
    expectValues(mainValues(), {0.2f, 0.5f, 0.8f}, "main values stay");
    // About normalized 0.5 at scale 1.5, 0.25 becomes 0.125, which is -99 + 198 x 0.125 = -74.25.
    EXPECT_NEAR(mods[0]->getValue(), -74.25f, 1e-3f);
    EXPECT_NEAR(mods[2]->getValue(), 74.25f, 1e-3f);
}

TEST_F(DragLabelTest, FirstPressFixesAMissingCentreForGood) {
    build(-1.f);
    // After re-init the first main parameter defaults to 0.25; the host index is set again below.
    mains[0]->init(Param::Linear, 0.f, 1.f, 0.f, "%.2f", "Multiple", 0.25f, true);
    mains[0]->setHostIndex(30);
    setMains(0.5f, 0.5f, 0.5f);
    g->MouseDown(50, 8);
    // Built with centre -1, the label takes its centre from that default at the first press.
    EXPECT_FLOAT_EQ(label->getCentre(), 0.25f);
    g->MouseUp(50, 8);
    // The amounts' default (0.5) is not taken: the centre stays.
    g->MouseDown(150, 8);
    EXPECT_FLOAT_EQ(label->getCentre(), 0.25f);
    g->MouseUp(150, 8);
}

TEST_F(DragLabelTest, DoubleClickResetsTheGroup) {
    setMains(0.1f, 0.2f, 0.3f);
    for (auto& m : mods) m->setValue(60.f);
    // Main values return to their default 0.5 and amounts to 0; the log holds only a reread, with
    // no begin or end.
    g->DoubleClick(50, 8);
    expectValues(mainValues(), {0.5f, 0.5f, 0.5f}, "main values");
    for (auto& m : mods) EXPECT_EQ(m->getValue(), 0.f);
    EXPECT_EQ(plugin.log, Log{"reread"});
}

// Label gestures and the host's part: the edits are not reported one by one, so the host is
// asked once to re-read every value.
TEST_F(DragLabelTest, HostReReadsAfterEveryEdit) {
    struct Case {
        const char* name;
        std::function<void()> gesture;
        Log calls;
    };
    const Case cases[] = {
        {"drag",
         [this] {
             g->MouseDown(50, 8);
             g->MouseDrag(50, -20);
             g->MouseDrag(50, -40);
             g->MouseUp(50, -40);
         },
         {"reread"}},
        {"click without movement", [this] { g->Click(50, 8); }, {}},
        {"horizontal movement only",
         [this] {
             g->MouseDown(50, 8);
             g->MouseDrag(80, 8);
             g->MouseUp(80, 8);
         },
         {}},
        {"double click then drag",
         [this] {
             // This click and the next press make a double click; together with the drag the log
             // still holds one reread.
             g->Click(50, 8);
             g->MouseDown(50, 8);
             g->MouseDrag(50, -40);
             g->MouseUp(50, -40);
         },
         {"reread"}},
    };
    for (const Case& c : cases) {
        SetUp();
        setMains(0.2f, 0.5f, 0.8f);
        c.gesture();
        // Each case is rebuilt first, so the log holds only that gesture's calls.
        EXPECT_EQ(plugin.log, c.calls) << c.name;
        EXPECT_FALSE(g->IsCursorHidden()) << c.name;
    }
}

TEST_F(DragLabelTest, HoverShowsTheActiveHalfOnLabelAndKnobs) {
    // The title is built from the parameter names: main names on the left half and at rest, amount
    // names on the right.
    EXPECT_EQ(label->displayTitle(), "Scale Multiples");
    g->MouseMove(50, 8);
    EXPECT_EQ(label->getSide(), 0);
    EXPECT_EQ(label->displayTitle(), "Scale Multiples");
    for (DoubleKnob* k : knobs) {
        // Hovering the label's left half sets every knob's hover target and makes the main value
        // their active part.
        EXPECT_EQ(k->getHoverTarget(), 1.f);
        EXPECT_EQ(k->getActivePart(), 0);
    }
    g->MouseMove(150, 8);
    EXPECT_EQ(label->displayTitle(), "Scale Multiple Mods");
    for (DoubleKnob* k : knobs) EXPECT_EQ(k->getActivePart(), 1);
    g->MouseMove(100, 70);
    // Below the label no half is active, and only the knob under the pointer, the middle one at x
    // 70..130, is hovered.
    EXPECT_EQ(label->getSide(), -1);
    EXPECT_EQ(knobs[0]->getHoverTarget(), 0.f);
    EXPECT_EQ(knobs[1]->getHoverTarget(), 1.f) << "the knob under the pointer";
}

TEST_F(DragLabelTest, ActiveHalfIsDrawnInInverseVideo) {
    for (float scale : {1.f, 2.f}) {
        build(0.5f, scale);
        EXPECT_TRUE(looksLike(at(12, 2), kBg, 2)) << "a plain title at rest";
        png("drag_label_rest");
        g->MouseMove(50, 8);
        g->Tick();
        // The active half is filled with the text colour and the other half with the inverse
        // colour; on the right half they swap.
        EXPECT_TRUE(looksLike(at(12, 2), kFmText, 2));
        EXPECT_TRUE(looksLike(at(188, 2), kFmInverse, 2));
        png("drag_label_left");
        g->MouseMove(150, 8);
        g->Tick();
        EXPECT_TRUE(looksLike(at(12, 2), kFmInverse, 2));
        EXPECT_TRUE(looksLike(at(188, 2), kFmText, 2));
        png("drag_label_right");
    }
}

// The same controls on the real plug-in: its host parameters follow every edit the controls make.
class PluginControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The module's factory creates the plug-in, which is initialized before the handler is set
        // and the graphics are built on it.
        plug = static_cast<PluginFM*>(iplug::GetModuleInfo().create(nullptr));
        ASSERT_EQ(plug->initialize(nullptr), Steinberg::kResultOk);
        plug->setComponentHandler(&handler);
        g = std::make_unique<IGraphicsOffscreen>(*plug, 200, 80);
        g->SetTime(10.0);
        SynthEngine& engine = plug->engine;
        // The centre is -1, so it is taken at the first press.
        label = new DragLabel(IRECT(10, 0, 190, 16), "Multiple", "fmLabel", "FmFont", 11.f, -1.f);
        g->AttachControl(label);
        for (int i = 0; i < 3; ++i) {
            // Each knob pairs the main and amount parameters of one of the first three modulatable
            // parameters.
            const int index = engine.schema.modulatable[i];
            knobs[i] = new DoubleKnob(engine.param(index), engine.modParam(index),
                                      IRECT(10.f + 60.f * i, 20, 70.f + 60.f * i, 80), "fmKnob");
            g->AttachControl(knobs[i]);
            label->addKnob(knobs[i]);
        }
        g->Tick();
    }
    void TearDown() override {
        // The graphics were built on the plug-in, so they are destroyed before it is terminated
        // and released.
        g.reset();
        plug->terminate();
        plug->release();
    }
    // Every host parameter holds its engine parameter's value.
    void expectHostInStep() const {
        for (int i = 0; i < plug->engine.numParams(); ++i) {
            const Param* p = plug->engine.param(i);
            EXPECT_NEAR(plug->GetParam(p->getHostIndex())->GetNormalized(), p->getNormalized(), 1e-6)
                << p->getFullName();
        }
    }

    DataFolderScope data;
    PluginFM* plug = nullptr;
    CountingHandler handler;
    std::unique_ptr<IGraphicsOffscreen> g;
    DragLabel* label = nullptr;
    DoubleKnob* knobs[3] = {};
};

TEST_F(PluginControlTest, LabelDragAndResetReachTheHost) {
    g->MouseDown(50, 8);
    g->MouseDrag(50, -92);
    g->MouseUp(50, -92);
    // The label drag asks the host once to restart with changed values and opens no edit gesture.
    EXPECT_EQ(handler.restarts, 1);
    EXPECT_EQ(handler.lastRestartFlags, Steinberg::Vst::kParamValuesChanged);
    EXPECT_EQ(handler.begins, 0);
    expectHostInStep();
    // A second passes so the next press is not joined to the earlier release as a double click.
    g->AdvanceTime(1.0);
    g->DoubleClick(50, 8);
    EXPECT_EQ(handler.restarts, 2);
    // param(0) is each knob's main value, now back at its default.
    for (DoubleKnob* k : knobs) EXPECT_EQ(k->param(0)->getValue(), k->param(0)->getDefault());
    expectHostInStep();
}

TEST_F(PluginControlTest, KnobDragAndResetReachTheHost) {
    // The press is at the centre of the first knob, so the drag edits its main value with one
    // begin, one perform and one end.
    g->MouseDown(40, 50);
    g->AdvanceTime(0.1);
    g->MouseDrag(40, 30);
    g->MouseUp(40, 30);
    EXPECT_EQ(handler.begins, 1);
    EXPECT_EQ(handler.ends, 1);
    EXPECT_EQ(handler.performs, 1);
    expectHostInStep();
    g->AdvanceTime(1.0);
    g->DoubleClick(40, 50);
    // The double click's reset keeps begins and ends paired and adds one restart.
    EXPECT_EQ(handler.begins, handler.ends) << "balanced after a double click";
    EXPECT_EQ(handler.restarts, 1);
    expectHostInStep();
}

} // namespace
