// What the editor shows after gestures, menus, host automation and notes is what a repaint of
// everything shows: the picture built up frame by frame against one drawn from scratch.
#include "RepaintCheck.h"
#include "WiredPlugin.h"

#include <gtest/gtest.h>

TEST(RepaintTruth, AFreshEditorIsItsOwnFullRepaint) {
    WiredPlugin w;
    w.g->Tick();
    const RepaintDifference d = compareWithFullRepaint(*w.g, 24, {}, "fresh");
    EXPECT_FALSE(d) << d.pixels << " px differ, worst " << d.worst;
}
