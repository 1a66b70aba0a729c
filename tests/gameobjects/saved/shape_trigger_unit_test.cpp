// The shape trigger, built as a derived class builds it (its VTT, its virtual base): construction
// with its own holder, the stream form (the version word first), the enter and exit checks in
// normal and inverted modes, the update's active bit and its exit for a disabled occupied trigger,
// the one-shot action, the point test on a real render-data box, and the deleting destructor.
#include <cstring>
#include <vector>

#include "game/models/entries.h"
#include "game/models/render_data.h"
#include "game/objects/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace gameobjects_saved_shape_trigger_unit_test {
namespace {
using namespace saved_test;

// The virtual base starts 28 bytes into a complete object of 64 bytes, so fields of the root are
// reached through obj + ROOT_AT.
constexpr u32 ROOT_AT = 28, COMPLETE = 64, VTT_WORDS = 12;
constexpr u32 HOLDER = 16, OTHER = 20, FLAGS = 24;
// The enter and exit checks maintain INSIDE, while ACTIVE decides whether the update does anything
// at all.
constexpr u32 INSIDE = 1, ONE_SHOT = 2, INVERTED = 4, ACTIVE = 8;

class ShapeTriggerTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        // In this 32-bit class layout the offset to the virtual base is stored 12 bytes before the
        // address the table pointer holds. Code that converts the object to its root reads it
        // there.
        put_word(TVT - 12, ROOT_AT);
        // While a base is being constructed it takes its table pointers from this list. Entries 3,
        // 5, 6 and 7 stand for the virtual base's table and the rest for the main one.
        for (u32 i = 0; i < VTT_WORDS; ++i) put_word(VTT + 4 * i, i == 3 || i == 5 || i == 6 || i == 7 ? TVB : TVT);
        for (const u32 off : {0x08u, 0x24u, 0x34u, 0x44u}) slot(TVT, off, "base slot");
        slot(TVT, 0x28, "disable hook");
        slot(TVT, 0x2C, "enter");
        slot(TVT, 0x30, "exit");
        slot(TVT, 0x48, "may fire");
        slot(TVT, 0x54, "inside", true);
        // The test class's table takes the shape trigger's own checks.
        put_word(TVT + 0x3C, guest_entry_address(entry::shape_trigger_enter_check));
        put_word(TVT + 0x40, guest_entry_address(entry::shape_trigger_exit_check));
        slot(TVB, 0x38, "wants updates");
        g_answer[0x38 / 4] = 1;
        // The image's holder table word the trigger deletes its holder through, and a box's.
        put_word(entry::renderdata_holder_vtable + 4, guest_entry_address(entry::renderdata_holder_delete));
        stream_test::put_table(entry::renderdata_box_vtable,
                               {{1, entry::renderdata_box_delete}, {2, entry::renderdata_box_contains_point}});
        entry::renderdata_box_extent.set(1.0f);
        entry::renderdata_box_unit.set(1.0f);
        entry::renderdata_box_unturned_w.set(1.0f);
        entry::renderdata_box_centre_scale.set(0.5f);
        entry::renderdata_box_bounds_scale.set(0.5f);
        entry::renderdata_box_turn_scale.set(0.5f);
        entry::obb_rotated_identity_w.set(1.0f);
        entry::math_half.set(0.5f);
        guest_fill(entry::render_query, 0, rd_query::size);
    }
    // The complete class must construct a virtual base before its other bases, so the root is
    // built first and the base constructor then receives the VTT. The object comes from the guest
    // heap because destroy() ends in a deleting destructor. Log entries from construction are
    // dropped so that each test starts with an empty log.
    u32 make(u32 id) {
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, COMPLETE);
        guest_fill(obj, 0, COMPLETE);
        gcall<entry::object_root_ctor>(ctx, obj + ROOT_AT);
        set(obj + ROOT_AT, oroot::id, id);
        gcall<entry::shape_trigger_ctor_base>(ctx, obj, VTT, id);
        log_take();
        return obj;
    }
    static bool on(u32 obj) { return (get(obj, switchable::flags) & switchable::ENABLED) != 0; }
    // This changes the bit directly, so no enable or disable hook is run or logged.
    static void on_set(u32 obj, bool v) {
        set(obj, switchable::flags, v ? get(obj, switchable::flags) | switchable::ENABLED : get(obj, switchable::flags) & ~switchable::ENABLED);
    }
    // The complete class's destructor, with the image's words it reads.
    void destroy(u32 obj) {
        // The destructor moves the object back to the class's own tables, so the offset to the
        // virtual base must be readable there as well as in the test table.
        put_word(entry::shape_trigger_vtable - 12, ROOT_AT);
        image_table_put(entry::shape_trigger_vbase_vtable + 0x38, {FN + 0x838});
        for (u32 i = 0; i < 6; ++i) put_word(entry::shape_trigger_event_vtt + 4 * i, i == 3 || i == 4 || i == 5 ? TVB : TVT);
        gcall<entry::shape_trigger_dtor_delete>(ctx, obj);
    }
};

TEST_F(ShapeTriggerTest, ConstructionOwnsAHolderThatTheDestructorGivesBack) {
    const auto before = heap_live_blocks();
    const u32 obj = make(170000u);
    EXPECT_EQ(rd16(obj + ROOT_AT + 8), 78u);
    EXPECT_EQ(rd32(obj + OTHER), 999u);
    EXPECT_EQ(rd32(obj + FLAGS), 0u);
    const u32 holder = rd32(obj + HOLDER);
    ASSERT_NE(holder, 0u);
    EXPECT_EQ(get(holder, rd_holder::table), u32{entry::renderdata_holder_vtable});
    // Dormant is the opposite of the ACTIVE bit: a new trigger with flags 0 is dormant, and
    // setting ACTIVE ends that.
    EXPECT_EQ(gcall<entry::shape_trigger_is_dormant>(ctx, obj), 1u);
    wr32(obj + FLAGS, ACTIVE);
    EXPECT_EQ(gcall<entry::shape_trigger_is_dormant>(ctx, obj), 0u);
    // A box in the holder: the point test asks it.
    const u32 box = gcall<entry::cxx_operator_new>(ctx, rd_box::size);
    gcall<entry::renderdata_box_ctor>(ctx, box);
    // The box spans -1 to 1 on each axis and is not turned, so the point (0.5, 0.5, 0.5) is inside
    // and (3, 3, 3) is outside.
    const float bounds[] = {-1, 1, -1, 1, -1, 1}, quat[] = {0, 0, 0, 1};
    for (u32 i = 0; i < 6; ++i) wrf(box + rd_box::bounds + 4 * i, bounds[i]);
    for (u32 i = 0; i < 4; ++i) wrf(box + rd_item::rotation + 4 * i, quat[i]);
    // From here the holder owns the box. The test never frees it, and the heap comparison at the
    // end requires the trigger's destructor to do so through the holder.
    gcall<entry::renderdata_holder_add>(ctx, holder, box);
    for (const auto& [p, hit] : {std::pair{0.5f, 1u}, std::pair{3.0f, 0u}}) {
        for (u32 k = 0; k < 3; ++k) wrf(POINT + 4 * k, p);
        EXPECT_EQ(gcall<entry::shape_trigger_point_inside>(ctx, obj, POINT), hit) << p;
    }
    destroy(obj);
    EXPECT_EQ(heap_live_blocks(), before);
}

TEST_F(ShapeTriggerTest, StreamFormReadsTheVersionWordFirst) {
    struct Case {
        u32 saved_flag;
        u8 enabled_byte;
        bool enabled;
    };
    // The two enabled values in the stream contradict each other on purpose: the later byte
    // decides over the flag in the switchable part, and any non-zero value such as 7 counts as
    // enabled.
    for (const Case& c : {Case{1, 0, false}, Case{0, 7, true}}) {
        const u32 obj = make(170001u);
        // version; switchable part (version 0, flag); event part (version, five ids, fill);
        // flag word, id, enabled byte; an empty holder (version 0, count 0).
        std::vector<u8> bytes;
        // Words are appended byte by byte, lowest byte first, because the single enabled byte
        // leaves the words after it unaligned.
        const auto word = [&](u32 w) {
            for (u32 k = 0; k < 4; ++k) bytes.push_back(static_cast<u8>(w >> (8 * k)));
        };
        word(0x77);
        word(0);
        word(c.saved_flag);
        word(4);
        for (u16 id = 1; id <= 5; ++id) bytes.push_back(static_cast<u8>(id)), bytes.push_back(0);
        // The parts so far take 4 + 8 + 4 + 10 = 26 bytes, so two fill bytes bring the stream to
        // 28, the next word boundary.
        bytes.push_back(0xAB), bytes.push_back(0xAB);
        word(ACTIVE | INVERTED);
        word(4242);
        bytes.push_back(c.enabled_byte);
        word(0);
        word(0);
        for (u32 i = 0; i < bytes.size(); ++i) wr8(path_test::BUF + i, bytes[i]);
        stream_test::make_memstream(path_test::STREAM, path_test::BUF, static_cast<u32>(bytes.size()), true);
        gcall<entry::shape_trigger_load>(ctx, obj, path_test::STREAM);
        // The flag word, id, enabled byte and empty holder add 17 bytes to the 28, so the load
        // must stop at 45 with no fill after the enabled byte.
        EXPECT_EQ(get(path_test::STREAM, memstream::position), bytes.size());
        EXPECT_EQ(rd32(obj + FLAGS), ACTIVE | INVERTED);
        EXPECT_EQ(rd32(obj + OTHER), 4242u);
        EXPECT_EQ(rd16(obj + etrig::id_at(4)), 5u);
        EXPECT_EQ(on(obj), c.enabled) << c.saved_flag;
        destroy(obj);
    }
}

TEST_F(ShapeTriggerTest, ChecksInNormalAndInvertedModes) {
    const u32 obj = make(170002u);
    struct Case {
        u32 flags;
        u32 inside;
        u32 enter, exit;  // answers
        u32 flags_after_enter, flags_after_exit;
    };
    // An inverted trigger counts as occupied while the test says no. With INVERTED and an answer
    // of 0, the enter check returns 1 and adds INSIDE, while the exit check returns 0 and leaves
    // the flags as they were.
    const Case cases[] = {
        {0, 1, 1, 0, INSIDE, 0},                  // outside, now inside: enters
        {0, 0, 0, 0, 0, 0},                       // stays outside
        {INSIDE, 0, 0, 1, INSIDE, 0},             // inside, now outside: leaves
        {INVERTED, 0, 1, 0, INVERTED | INSIDE, INVERTED},
        {INVERTED | INSIDE, 1, 0, 1, INVERTED | INSIDE, INVERTED},
        {INVERTED, 1, 0, 0, INVERTED, INVERTED},
    };
    for (const Case& c : cases) {
        g_answer[0x54 / 4] = c.inside;
        wr32(obj + FLAGS, c.flags);
        EXPECT_EQ(gcall<entry::shape_trigger_enter_check>(ctx, obj), c.enter) << c.flags << " " << c.inside;
        EXPECT_EQ(rd32(obj + FLAGS), c.flags_after_enter) << c.flags << " " << c.inside;
        // The enter check may have set INSIDE, so the flags are put back and both checks start
        // from the same state.
        wr32(obj + FLAGS, c.flags);
        EXPECT_EQ(gcall<entry::shape_trigger_exit_check>(ctx, obj), c.exit) << c.flags << " " << c.inside;
        EXPECT_EQ(rd32(obj + FLAGS), c.flags_after_exit) << c.flags << " " << c.inside;
    }
    log_take();
    destroy(obj);
}

TEST_F(ShapeTriggerTest, UpdateRunsWhileActiveAndLeavesWhenDisabledInside) {
    const u32 obj = make(170003u);
    on_set(obj, true);
    g_answer[0x54 / 4] = 1;
    gcall<entry::shape_trigger_update>(ctx, obj);
    EXPECT_TRUE(log_take().empty()) << "flag word 0: not even the checks run";
    wr32(obj + FLAGS, ACTIVE);
    // Active and enabled, the update asks the inside test, sets INSIDE and then runs the enter
    // action.
    gcall<entry::shape_trigger_update>(ctx, obj);
    EXPECT_EQ(log_take(), (std::vector<std::string>{"inside 0", "enter"}));
    on_set(obj, false);
    // A disabled trigger that is still occupied leaves without asking the inside test, although
    // that test would still answer 1. INSIDE is cleared, so the next update has nothing left to
    // do.
    gcall<entry::shape_trigger_update>(ctx, obj);
    EXPECT_EQ(log_take(), std::vector<std::string>{"exit"});
    EXPECT_EQ(rd32(obj + FLAGS), ACTIVE);
    gcall<entry::shape_trigger_update>(ctx, obj);
    EXPECT_TRUE(log_take().empty());
    destroy(obj);
}

TEST_F(ShapeTriggerTest, OneShotRunsTheDisableHookWhateverTheEnabledBit) {
    const u32 obj = make(170004u);
    struct Case {
        u32 flags;
        bool enabled;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {ONE_SHOT, true, {"may fire", "disable hook"}},
        {ONE_SHOT, false, {"may fire", "disable hook"}},
        {0, true, {"may fire"}},
    };
    for (const Case& c : cases) {
        wr32(obj + FLAGS, c.flags);
        on_set(obj, c.enabled);
        // The disable hook is only a logging slot here, so a change in the enabled bit could come
        // only from the action itself.
        gcall<entry::shape_trigger_on_trigger>(ctx, obj);
        EXPECT_EQ(log_take(), c.log) << c.flags << c.enabled;
        EXPECT_EQ(on(obj), c.enabled) << "the bit is left alone";
    }
    destroy(obj);
}

}  // namespace
}  // namespace gameobjects_saved_shape_trigger_unit_test
