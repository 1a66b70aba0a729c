// The display classes' inline methods at their own addresses: every accessor, forwarder and
// fixed answer on one object, and the destructor pairs, which free their arrays (the side object
// source's markers before its ids), go down to the element base (or the panel base) and, in the
// deleting form, free the object.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_release_order.h"

namespace small_methods_unit_test {
namespace {
// The object, its vtable, the slot function and the setters' source words sit 0x100 bytes apart in
// one scratch region, all inside the 0x1000 bytes that SetUp clears, so none overlaps another.
constexpr u32 S = 0x09600000u;
constexpr u32 OBJ = S, VT = S + 0x100, FN_SLOT24 = S + 0x200, FROM = S + 0x300;
// Loaded into v0 before a call: a method that sets no result leaves it there, which tells an empty
// method apart from one that answers 0.
constexpr u32 UNCHANGED = 0xDEADBEEFu;

class SmallMethods : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(S, 0, 0x1000);
    }
    // True while a block starting exactly at this address is among the heap's live blocks; an
    // address inside a block does not count.
    static bool live(u32 block) {
        const std::vector<u32> blocks = heap_live_blocks();
        return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
    }
};

TEST_F(SmallMethods, AccessorsForwardersAndFixedAnswers) {
    // The two words differ so that a getter reading +4 cannot pass for one reading +8.
    put_words(OBJ, {VT, 0x1111, 0x2222});
    // The upper bytes are set on purpose: the getters of this field must answer 0x5A, and one that
    // loaded the whole word would answer 0xFFFFFF5A.
    put_word(OBJ + 36, 0xFFFFFF5Au);
    put_word(VT + 24, FN_SLOT24);
    // The answer depends on the object passed in a0: 0x1111 + 1 = 0x1112. A forwarder therefore
    // has to reach the slot at vtable offset 24 with the object itself; handed OBJ + 4 it would
    // give 0x2223.
    register_double(FN_SLOT24, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 4) + 1; });
    const struct {
        u32 at, want;
    } cases[] = {
        {0x08BF3C80, 0x1111},   {0x08BF3C88, 0x1111},   {0x08BF3CB0, 0x2222},   {0x08BF3CB8, 0x2222},
        {0x08BF3CC0, OBJ + 12}, {0x08BF3CC8, OBJ + 12}, {0x08BF3D30, OBJ + 8},  {0x08BF4038, OBJ + 8},
        {0x08BF40A0, OBJ + 8},  {0x08BF4108, OBJ + 8},  {0x08BF4170, OBJ + 8},  {0x08BF43A8, OBJ + 8},
        {0x08BF4238, OBJ + 8},  {0x08BF4470, OBJ + 8},  {0x08BF4884, OBJ + 8},  {0x08BF499C, OBJ + 8},
        {0x08BF49A4, OBJ + 8},  {0x08BF3C98, 0x5A},     {0x08BF4340, 0x5A},     {0x08BF4338, OBJ + 20},
        {0x08BF3D98, 0x1112},   {0x08BF4510, 0x1112},   {0x08BF454C, 0x1112},   {0x08BF4580, 0x1112},
        {0x08BF45BC, 0x1112},   {0x08BF48EC, 0x1112},   {0x08BF3CA0, 0},        {0x08BF3CA8, 0},
        {0x08BF3C90, 1},        {0x08BF3DBC, 1},        {0x08BF3DC4, 1},        {0x08BF3EFC, 1},
        {0x08BF3F04, 1},        {0x08BF4534, 1},        {0x08BF453C, 1},        {0x08BF4570, 1},
        {0x08BF45A4, 1},        {0x08BF45AC, 1},        {0x08BF45E0, 1},        {0x08BF45E8, 1},
        {0x08BF4780, 1},        {0x08BF49AC, 1},        {0x08BF49B4, 1},        {0x08BF4A2C, 1},
        {0x08BF3DCC, UNCHANGED}, {0x08BF3E34, UNCHANGED}, {0x08BF4544, UNCHANGED}, {0x08BF4578, UNCHANGED},
        {0x08BF45B4, UNCHANGED}, {0x08BF45F0, UNCHANGED}, {0x08BF4778, UNCHANGED}, {0x08BF4788, UNCHANGED},
        {0x08BF4790, UNCHANGED}, {0x08BF4798, UNCHANGED}, {0x08BF49BC, UNCHANGED}, {0x08BF4A24, UNCHANGED},
    };
    for (const auto& c : cases) {
        // Set again on every pass, since the previous call's result would otherwise still be in
        // v0.
        ctx.v0() = UNCHANGED;
        EXPECT_EQ(gcall_addr(ctx, c.at, OBJ), c.want) << std::hex << c.at;
        // None of these methods may write to the object, and later rows rely on both words being
        // intact.
        EXPECT_EQ(rd32(OBJ + 4), 0x1111u) << std::hex << c.at;
        EXPECT_EQ(rd32(OBJ + 8), 0x2222u) << std::hex << c.at;
    }
    // The two setters: three words from a1 (answering where they went), and one.
    put_words(FROM, {7, 8, 9});
    EXPECT_EQ(gcall_addr(ctx, 0x08BF4910u, OBJ, FROM), OBJ + 8);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rd32(OBJ + 8 + 4 * i), 7 + i);
    put_word(FROM, 5);
    gcall_addr(ctx, 0x08BF4990u, OBJ, FROM);
    EXPECT_EQ(rd32(OBJ + 8), 5u);
    // The 8 was stored by the three-word setter above, so the two setter calls depend on their
    // order.
    EXPECT_EQ(rd32(OBJ + 12), 8u);
}

// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(SmallMethods, DestructorPairsFreeTheirArraysAndReachTheBase);

TEST_F(SmallMethods, DestructorPairsFreeTheirArraysAndReachTheBase) {
    // The vtable expected in the object's first word after the complete destructor is base_end;
    // arrays holds the offsets of the owned pointers, so {28, 16} means the one at +28 goes first.
    const struct {
        u32 complete, deleting, own_vtable, base_end;
        std::vector<u32> arrays;  // in the order they are freed
    } pairs[] = {
        {0x08BF4240, 0x08BF42B8, entry::hud_side_marker_vtable, entry::hud_element_vtable, {28, 16}},
        {0x08BF4178, 0x08BF41D4, entry::hud_objective_marker_vtable, entry::hud_element_vtable, {16}},
        {0x08BF43B0, 0x08BF440C, entry::hud_unit_marker_vtable, entry::hud_element_vtable, {16}},
        {0x08BF47C4, 0x08BF4820, entry::side_marker_collector_vtable, entry::hud_element_vtable, {16}},
        {0x08BF4630, 0x08BF45F8, entry::hud_value_source_vtable, entry::hud_element_vtable, {}},
        {0x08BF48C4, 0x08BF488C, entry::hud_point_source_vtable, entry::hud_element_vtable, {}},
        {0x08BF3E0C, 0x08BF3DD4, entry::hud_first_element_vtable, entry::hud_element_vtable, {}},
        {0x08BF3E9C, 0x08BF3EC4, entry::hud_panel_alt_vtable, entry::hud_panel_vtable, {}},
        {0x08BF3E3C, 0x08BF3E64, entry::hud_panel_plain_vtable, entry::hud_panel_vtable, {}},
    };
    for (const auto& p : pairs) {
        // Each form gets a fresh object, because either call ends the object's life.
        for (const bool deleting : {false, true}) {
            const u32 obj = gcall<entry::cxx_operator_new>(ctx, 48u);
            // Words not filled in below stay null, so the destructor meets no leftover heap
            // contents as pointers.
            guest_fill(obj, 0, 48);
            put_word(obj, p.own_vtable);
            std::vector<u32> blocks;
            for (const u32 off : p.arrays) {
                blocks.push_back(gcall<entry::cxx_operator_new_array>(ctx, 24u));
                put_word(obj + off, blocks.back());
            }
            gcall_addr(ctx, deleting ? p.deleting : p.complete, obj);
            for (const u32 b : blocks) EXPECT_FALSE(live(b)) << std::hex << p.complete;
            if (blocks.size() == 2) {
                // Only the last two releases are compared, and the size check before that keeps
                // end() - 2 within the vector.
                const std::vector<u32> order = heap_order::released_with(blocks[0]);
                ASSERT_GE(order.size(), 2u);
                EXPECT_EQ(std::vector<u32>(order.end() - 2, order.end()), blocks) << "markers first, then ids";
            }
            // The complete form leaves the object's memory allocated, while the deleting form must
            // have released it.
            EXPECT_EQ(live(obj), !deleting) << std::hex << p.complete;
            // A deleted object may be neither read nor freed again, so the remaining steps are for
            // the complete form.
            if (deleting) continue;
            EXPECT_EQ(rd32(obj), p.base_end) << std::hex << p.complete;
            gcall<entry::cxx_operator_delete>(ctx, obj);
        }
    }
}
}  // namespace
}  // namespace small_methods_unit_test
