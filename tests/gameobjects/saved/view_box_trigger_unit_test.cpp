// The view box trigger: built by the loader's routine from a record, its inside test over the
// render views (which view it leaves current, inactive views), the frame update's exit action for
// a trigger disabled while a camera is inside, and the deleting destructor.
#include <cstring>

#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace gameobjects_saved_view_box_trigger_unit_test {
namespace {
using namespace saved_test;

constexpr u32 ROOT_AT = 36, SIZE = 72;
constexpr u32 VIEW_BYTES = 284, VIEW_ACTIVE = 280;

u32 bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

class ViewBoxTriggerTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        put_words(entry::quat_identity, {0, 0, 0, bits(1.0f)});  // the image's constant
        // The image's tables: where the virtual base lies, the box trigger's sub-VTT (the test's
        // tables for the bases), the checks and the inside test of the class's own table.
        put_word(entry::view_box_trigger_vtable - 12, ROOT_AT);
        put_word(TVT - 12, ROOT_AT);
        for (u32 i = 0; i < 12; ++i) put_word(entry::view_box_trigger_box_vtt + 4 * i, i == 3 || i == 5 || i == 6 || i == 7 ? TVB : TVT);
        image_table_put(entry::view_box_trigger_vtable + 0x3C,
                        {guest_entry_address(entry::box_trigger_enter_check), guest_entry_address(entry::box_trigger_exit_check)});
        image_table_put(entry::view_box_trigger_vtable + 0x4C, {guest_entry_address(entry::view_box_trigger_views_inside)});
        // The actions and the virtual base's update predicate are not built: doubles. The
        // actions' entries are not known, so the image's two words name test addresses.
        image_slot(entry::view_box_trigger_vtable, 0x2C, "enter");
        image_slot(entry::view_box_trigger_vtable, 0x30, "exit");
        for (const u32 off : {0x08u, 0x24u, 0x28u, 0x34u, 0x44u, 0x48u}) slot(TVT, off, "base slot");
        slot(TVB, 0x38, "wants updates");
        g_answer[0x38 / 4] = 1;
        image_table_put(entry::view_box_trigger_vbase_vtable + 0x38, {rd32(TVB + 0x38)});
        entry::view_count.set(0);
        entry::view_index.set(0);
        entry::view_current.set(entry::view_records);  // the render device keeps these two in step
    }
    // A record: the event trigger part, the box part with one box around the origin, the unused word.
    u32 create(u32 id, u32 flags = 0) {
        const std::vector<u32> words = {2, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 4, 0x55, flags, 4242, 1,
                                        bits(-1.0f), bits(1.0f), bits(-1.0f), bits(1.0f), bits(-1.0f), bits(1.0f), 0, 0, 0, bits(1.0f),
                                        0xDEADBEEFu};
        raw_words({});
        for (u32 i = 0; i < words.size(); ++i) wr32(RAW + 4 * i, words[i]);
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
        guest_fill(obj, 0, SIZE);
        gcall<entry::placed_object_create_42>(ctx, obj, id, CURSOR);
        EXPECT_EQ(consumed(), 4 * words.size());
        return obj;
    }
    // View i: its camera at (p, p, p), active or not.
    static void view(u32 i, float p, bool active) {
        const u32 v = entry::view_records + VIEW_BYTES * i;
        for (u32 k = 0; k < 3; ++k) wrf(v + 4 * k, p);
        wr8(v + VIEW_ACTIVE, active ? 1 : 0);
    }
    u32 inside(u32 obj) { return gcall<entry::view_box_trigger_views_inside>(ctx, obj); }
};

TEST_F(ViewBoxTriggerTest, RecordBuildsTheTriggerAndTheDestructorGivesEverythingBack) {
    const auto before = heap_live_blocks();
    const u32 obj = create(160000u, 0x2);
    EXPECT_EQ(rd16(obj + ROOT_AT + 8), 40u);
    EXPECT_EQ(get(obj, switchable::vtable), u32{entry::view_box_trigger_vtable});
    EXPECT_EQ(get(obj + ROOT_AT, oroot::vtable), u32{entry::view_box_trigger_vbase_vtable});
    EXPECT_EQ(get(obj, btrig::count), 1);
    EXPECT_EQ(get(obj, btrig::flags), 0x2u);
    EXPECT_EQ(get(obj, btrig::other_id), 4242u);
    gcall<entry::view_box_trigger_dtor_delete>(ctx, obj);
    EXPECT_EQ(heap_live_blocks(), before);
}

TEST_F(ViewBoxTriggerTest, InsideTestWalksTheActiveViews) {
    const u32 obj = create(160001u);
    struct View {
        float p;
        bool active;
    };
    struct Case {
        const char* what;
        u32 count, index_before;
        std::vector<View> views;
        u32 answer, index_after;
        u8 dirty;
    };
    const Case cases[] = {
        {"second active and inside", 2, 0, {{0.0f, false}, {0.5f, true}}, 1, 1, 1},
        {"inactive view inside", 1, 0, {{0.0f, false}}, 0, 0, 0},
        {"none inside: the last stays current", 3, 0, {{9.0f, true}, {9.0f, true}, {0.0f, false}}, 0, 2, 1},
        {"current view inside: no switch", 2, 0, {{0.0f, true}, {0.0f, true}}, 1, 0, 0},
        {"back to the first", 2, 1, {{0.0f, true}, {9.0f, true}}, 1, 0, 1},
        {"no views", 0, 1, {}, 0, 1, 0},
        {"negative count", 0xFFFFFFFFu, 1, {}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        for (u32 i = 0; i < c.views.size(); ++i) view(i, c.views[i].p, c.views[i].active);
        entry::view_count.set(c.count);
        entry::view_index.set(c.index_before);
        entry::view_current.set(entry::view_records + VIEW_BYTES * c.index_before);
        entry::view_dirty.set(0);
        entry::view_select_bit.set(0);
        EXPECT_EQ(inside(obj), c.answer) << c.what;
        EXPECT_EQ(entry::view_index.get(), c.index_after) << c.what;
        EXPECT_EQ(entry::view_current.get(), entry::view_records + VIEW_BYTES * c.index_after) << c.what;
        EXPECT_EQ(entry::view_dirty.get(), c.dirty) << c.what;
        if (c.dirty != 0) { EXPECT_EQ(entry::view_select_bit.get(), 1u << c.index_after) << c.what; }
    }
    gcall<entry::view_box_trigger_dtor_delete>(ctx, obj);
}

TEST_F(ViewBoxTriggerTest, DisablingWhileInsideRunsTheExitActionOnce) {
    const u32 obj = create(160002u);
    set(obj, switchable::flags, get(obj, switchable::flags) | switchable::ENABLED);
    entry::view_count.set(1);
    view(0, 0.0f, true);
    log_take();  // the construction's question to the virtual base
    gcall<entry::view_box_trigger_update>(ctx, obj);
    EXPECT_EQ(log_take(), std::vector<std::string>{"enter"});
    EXPECT_NE(get(obj, btrig::flags) & boxflag::INSIDE, 0u);
    gcall<entry::view_box_trigger_update>(ctx, obj);
    EXPECT_TRUE(log_take().empty()) << "still inside: nothing new";
    set(obj, switchable::flags, get(obj, switchable::flags) & ~switchable::ENABLED);
    gcall<entry::view_box_trigger_update>(ctx, obj);
    EXPECT_EQ(log_take(), std::vector<std::string>{"exit"});
    EXPECT_EQ(get(obj, btrig::flags) & boxflag::INSIDE, 0u);
    gcall<entry::view_box_trigger_update>(ctx, obj);
    EXPECT_TRUE(log_take().empty());
    // Enabled again with the camera gone: the ordinary exit does not come twice either.
    set(obj, switchable::flags, get(obj, switchable::flags) | switchable::ENABLED);
    gcall<entry::view_box_trigger_update>(ctx, obj);
    EXPECT_EQ(log_take(), std::vector<std::string>{"enter"});
    view(0, 9.0f, true);
    gcall<entry::view_box_trigger_update>(ctx, obj);
    EXPECT_EQ(log_take(), std::vector<std::string>{"exit"});
    gcall<entry::view_box_trigger_dtor_delete>(ctx, obj);
}

}  // namespace
}  // namespace gameobjects_saved_view_box_trigger_unit_test
