// The state watch's consequences that the supervision relies on.
#include "myProg/device/supervision.h"

#include <gtest/gtest.h>

namespace {
struct Counts {
    int init = 0, down = 0, accept = 0, whileDown = 0, whileUp = 0;
};
}

TEST(StateWatch, EdgesGuardsAndPerTickProcedures)
{
    TSTATE_WATCH w;
    Counts c;
    bool allow = false;
    WATCH_Init(w, [&] { ++c.init; }, [&] { ++c.down; },
               [&] { ++c.accept; return allow; }, [&] { ++c.whileDown; }, [&] { ++c.whileUp; });
    EXPECT_EQ(c.init, 1);
    EXPECT_EQ(c.down, 1);   // every watch starts with its down procedure run once

    WATCH_Tick(w, false);   // staying down: only whileDown
    EXPECT_EQ(c.down, 1);
    EXPECT_EQ(c.whileDown, 1);

    // A refused rise runs the guard and the down procedure again on every tick.
    WATCH_Tick(w, true);
    WATCH_Tick(w, true);
    EXPECT_EQ(c.accept, 2);
    EXPECT_EQ(c.down, 3);
    EXPECT_EQ(c.whileDown, 3);
    EXPECT_EQ(w.cur, 0);

    // An accepted rise runs whileUp on the same tick; staying up asks the guard no more.
    allow = true;
    WATCH_Tick(w, true);
    EXPECT_EQ(w.cur, 1);
    EXPECT_EQ(c.whileUp, 1);
    WATCH_Tick(w, true);
    EXPECT_EQ(c.accept, 3);
    EXPECT_EQ(c.whileUp, 2);

    // A fall runs onDown once, then only whileDown.
    WATCH_Tick(w, false);
    WATCH_Tick(w, false);
    EXPECT_EQ(c.down, 4);
    EXPECT_EQ(c.whileDown, 5);
}

TEST(StateWatch, EmptyProceduresAreSkipped)
{
    TSTATE_WATCH w;
    WATCH_Init(w, {}, {}, {}, {}, {});
    WATCH_Tick(w, true);
    EXPECT_EQ(w.cur, 1);   // no guard: every rise is accepted
    WATCH_Tick(w, false);
    EXPECT_EQ(w.cur, 0);
    EXPECT_EQ(w.prev, 0);
}
