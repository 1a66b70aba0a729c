// The ranking comparators over a table of key chains (both key groups, the three-key and the
// pair forms), and the object-follow path: set-up, the followed object's place and turning as it
// moves, the fixed turning and results left alone when none is asked for.
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/spline_path.h"
#include "game/models/entries.h"
#include "game/players/entries.h"
#include "tests/support/guest_fixture.h"

namespace players_rank_follow_unit_test {
namespace {
// Checks two separate things on hand-written guest memory: how the ranking comparators order two
// records, and what a path bound to a moving object reports. One table of key sets drives all four
// comparators, each called only where its shorter key list can decide the row. The follow tests
// build paths on the heap, change the target's place and matrix between calls and compare what
// lands in OUT. The last test covers the start-up code that fills the colours.
constexpr u32 R1 = 0x09000000u, R2 = 0x09000100u, TARGET = 0x09000200u, OUT = 0x09000300u;
// The comparators answer -1, 0 or 1 in a register read as unsigned, so -1 appears as 0xFFFFFFFF.
constexpr u32 BEFORE = 0xFFFFFFFFu, AFTER = 1u;

// Four keys of one record: the unsigned main key and three signed halves.
struct Keys {
    u32 main;
    i16 second, third, fourth;
};
struct RankCase {
    const char* what;
    Keys a, b;
    u32 answer;
};
// Larger main, second and third keys rank first, but for the fourth key the smaller one does. In
// several rows the later keys point the other way, such as second key 3 against 2 with the rest 0
// against 9, so a comparator that weighs keys in the wrong order fails.
constexpr RankCase RANKS[] = {
    {"identical", {7, 1, 2, 3}, {7, 1, 2, 3}, 0},
    {"larger main key, compared unsigned", {0x80000000u, 0, 0, 0}, {1, 9, 9, 9}, BEFORE},
    {"smaller main key", {1, 9, 9, 9}, {0x80000000u, 0, 0, 0}, AFTER},
    {"second key is signed", {5, -1, 0, 0}, {5, 0, 0, 0}, AFTER},
    {"larger second key", {5, 3, 0, 0}, {5, 2, 9, 9}, BEFORE},
    {"larger third key", {5, 3, 4, 9}, {5, 3, -4, 0}, BEFORE},
    {"smaller fourth key", {5, 3, 4, 3}, {5, 3, 4, 5}, BEFORE},
    {"larger fourth key", {5, 3, 4, 5}, {5, 3, 4, 3}, AFTER},
};

class RankCompare : public GuestFixture {
protected:
    // Offsets are parameters because the groups keep the same keys in different places: group B's
    // lie 52 bytes below group A's, for example 80 against 132.
    void put(u32 r, const Keys& k, u32 main, u32 second, u32 third, u32 fourth) {
        put_word(r + main, k.main);
        wr16(r + second, (u16)k.second);
        wr16(r + third, (u16)k.third);
        wr16(r + fourth, (u16)k.fourth);
    }
};

TEST_F(RankCompare, KeyChainsOrderRecordsInBothGroupsAndTheLooseForms) {
    for (const RankCase& c : RANKS) {
        SCOPED_TRACE(c.what);
        guest_fill(R1, 0, 0x100);
        guest_fill(R2, 0, 0x100);
        put(R1, c.a, 132, 76, 72, 74);
        put(R2, c.b, 132, 76, 72, 74);
        EXPECT_EQ(gcall<entry::player_rank_compare>(ctx, R1, R2), c.answer) << "group A";
        // Cleared again so that group A's keys do not linger: a group B comparator reading the old
        // offsets would find zeros.
        guest_fill(R1, 0, 0x100);
        guest_fill(R2, 0, 0x100);
        put(R1, c.a, 80, 24, 20, 22);
        put(R2, c.b, 80, 24, 20, 22);
        EXPECT_EQ(gcall<entry::rank_compare_group_b>(ctx, R1, R2), c.answer) << "group B";
        // The loose forms never see the main key, so they can only agree with the table where it
        // ties; the pair form needs the second key tied too.
        if (c.a.main == c.b.main) {
            // Widens with the sign: -4 becomes 0xFFFFFFFC, where a plain widening would give 65532
            // and reverse the order.
            const auto s = [](i16 v) { return (u32)(i32)v; };
            // Both second keys come first, then the third and fourth of a, then those of b.
            EXPECT_EQ(gcall<entry::rank_compare_keys3>(ctx, s(c.a.second), s(c.b.second), s(c.a.third), s(c.a.fourth),
                                                       s(c.b.third), s(c.b.fourth)),
                      c.answer);
            if (c.a.second == c.b.second) {
                EXPECT_EQ(gcall<entry::pair_compare>(ctx, s(c.a.third), s(c.a.fourth), s(c.b.third), s(c.b.fourth)), c.answer);
            }
        }
    }
}

class FollowPath : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        entry::spline_rotation_w.set(1.0f);
        for (u32 i = 0; i < 3; ++i) put_float(entry::vec3_zero + 4 * i, 0.0f);
        // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix.
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    }
    // Both arguments are non-zero as whole words and differ only in the low byte, so testing the
    // full word would make every path a turning one. The caller must delete the path.
    u32 path(bool turning) {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, 72u);
        gcall<entry::follow_object_ctor>(ctx, p, TARGET, turning ? 0x101u : 0x100u);
        return p;
    }
    // The place fills bytes 56 to 67 and the matrix follows at 68. Its numbers form no real
    // rotation, which is fine as long as they are copied unchanged.
    void move_target(float step) {
        for (u32 i = 0; i < 3; ++i) put_float(TARGET + 56 + 4 * i, step * (float)(i + 1));
        for (u32 i = 0; i < 9; ++i) put_float(TARGET + 68 + 4 * i, step + (float)i);
    }
};

TEST_F(FollowPath, ReportsTheMovingObjectsPlaceAndTurningOnlyWhenAsked) {
    const u32 turning = path(true), fixed = path(false);
    EXPECT_EQ(rd32(turning), entry::flow_service_d_vtable);
    EXPECT_EQ(rd32(turning + 64), TARGET);
    EXPECT_EQ(rd8(turning + 68), 1u) << "only the flag's low byte is kept";
    EXPECT_EQ(rd8(fixed + 68), 0u);
    EXPECT_EQ(get(turning, spline_path::entry_count), 1) << "one resting point";
    // The target moves after both paths were built, so a place remembered from construction would
    // fail.
    for (float step : {1.0f, -2.5f}) {
        SCOPED_TRACE(step);
        move_target(step);
        gcall<entry::follow_path_position>(ctx, fixed, OUT);
        for (u32 i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(rdf(OUT + 4 * i), step * (float)(i + 1));
        gcall<entry::follow_path_orientation>(ctx, turning, OUT);
        for (u32 i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(rdf(OUT + 4 * i), step + (float)i);
        // OUT still holds the turning path's matrix here, so the identity has to be written and
        // not merely left over.
        gcall<entry::follow_path_orientation>(ctx, fixed, OUT);
        for (u32 i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(rdf(OUT + 4 * i), i % 4 == 0 ? 1.0f : 0.0f) << "the fixed turning";
    }
    // No result asked for: nothing is written (the call must not write at address 0 either).
    put_word(0, 0xA5A5A5A5u);
    gcall<entry::follow_path_position>(ctx, turning, 0u);
    gcall<entry::follow_path_orientation>(ctx, turning, 0u);
    EXPECT_EQ(rd32(0), 0xA5A5A5A5u);
    // Preloads float register 0 with 3, so a zero result must come from the call itself.
    ctx.setf(0, 3.0f);
    EXPECT_FLOAT_EQ(gcall_f<entry::follow_path_zero>(ctx, turning), 0.0f);
    gcall<entry::flow_service_d_delete>(ctx, turning);
    gcall<entry::flow_service_d_delete>(ctx, fixed);
}

TEST_F(FollowPath, StaticsFillTheFilesColoursOnlyWhenConstructing) {
    entry::follow_path_colour_scale.set(0.5f);
    guest_fill(entry::follow_path_colours, 0, 48);
    // Must run before the constructing call: the colours are still zero, so any write would show.
    gcall<entry::follow_path_file_statics>(ctx, 0u, 0xFFFFu);
    EXPECT_FLOAT_EQ(rdf(entry::follow_path_colours), 0.0f);
    gcall<entry::follow_path_file_statics_ctor>(ctx);
    EXPECT_FLOAT_EQ(rdf(entry::follow_path_colours), 40.0f);
    // Byte 44 is the last of the twelve floats. With the scale at 0.5, 127.5 is 255 halved, as the
    // first float's 40 is 80 halved.
    EXPECT_FLOAT_EQ(rdf(entry::follow_path_colours + 44), 127.5f);
}
}  // namespace
}  // namespace players_rank_follow_unit_test
