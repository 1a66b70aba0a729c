// The switchable object, the event trigger and the box trigger, built as a derived class builds
// them (its VTT, its virtual base): message kinds through the image's action table, the record
// and stream forms, the update-set registration, event firing through the level's dispatch, the
// frame update's enter and exit dispatch, the box checks in every mode, and the destructors.
#include <cstdio>
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "tests/support/image_table.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace gameobjects_saved_triggers_unit_test {
namespace {
using namespace saved_test;

constexpr u32 ROOT_AT = btrig::size;  // the test class places its virtual base after the box trigger part
constexpr u32 VTT_WORDS = 12;

class SwitchableTriggersTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        put_words(entry::quat_identity, {0, 0, 0, bits(1.0f)});  // the image's constant
        put_word(TVT - 12, ROOT_AT);
        for (u32 i = 0; i < VTT_WORDS; ++i) put_word(VTT + 4 * i, i == 3 || i == 5 || i == 6 || i == 7 ? TVB : TVT);
        slot(TVT, 0x08, "slot 8");
        slot(TVT, 0x24, "enable hook");
        slot(TVT, 0x28, "disable hook");
        slot(TVT, 0x2C, "action a");
        slot(TVT, 0x30, "action b");
        slot(TVT, 0x34, "reset");
        slot(TVT, 0x3C, "enter check");
        slot(TVT, 0x40, "exit check");
        slot(TVT, 0x44, "after 0");
        slot(TVT, 0x48, "may fire");
        slot(TVT, 0x4C, "inside", true);
        slot(TVB, 0x38, "wants updates");
        g_answer[0x38 / 4] = 1;
        g_answer[0x48 / 4] = 1;
    }
    static u32 bits(float f) {
        u32 b;
        std::memcpy(&b, &f, 4);
        return b;
    }
    // The virtual base the test class constructs first.
    void root_put(u32 obj, u32 id) {
        guest_fill(obj, 0, ROOT_AT + 0x40);
        gcall<entry::object_root_ctor>(ctx, obj + ROOT_AT);
        set(obj + ROOT_AT, oroot::id, id);
    }
    u32 make_box(u32 obj, u32 id) {
        root_put(obj, id);
        gcall<entry::box_trigger_ctor>(ctx, obj, VTT, id);
        return obj;
    }
    u32 make_event(u32 obj, u32 id) {
        root_put(obj, id);
        gcall<entry::event_trigger_ctor>(ctx, obj, VTT + 4, id);
        return obj;
    }
    static bool on(u32 obj) { return (get(obj, switchable::flags) & switchable::ENABLED) != 0; }
    static void on_set(u32 obj, bool v) {
        set(obj, switchable::flags, v ? get(obj, switchable::flags) | switchable::ENABLED : get(obj, switchable::flags) & ~switchable::ENABLED);
    }
    bool updated(u32 obj) { return keyed_lists_find(ctx, entry::update_objects, root_id(obj, Flavour::shared), true, Flavour::shared) == obj; }
    static std::vector<u32> ids(u32 obj) {
        std::vector<u32> v;
        for (u32 i = 0; i < 5; ++i) v.push_back(rd16(obj + etrig::id_at(i)));
        return v;
    }
};

TEST_F(SwitchableTriggersTest, SwitchableKindsStopWhereTheImageTableHasNoRoutineOfOursAndTheActionsRunAsRoutines) {
    // The image's table of the message actions: labels inside its handler, none a routine of ours.
    image_case_table_put(entry::switchable_object_message_actions, 11);
    struct Case {
        const GuestEntry* action;
        bool start_on;
        u32 answer;
        std::vector<std::string> log;
        bool end_on;
    };
    const Case cases[] = {
        {&entry::switchable_object_msg_not_taken, true, 0, {}, true},
        {&entry::switchable_object_msg_taken, false, 1, {}, false},
        {&entry::switchable_object_msg_enable, false, 1, {"enable hook"}, true},
        {&entry::switchable_object_msg_enable, true, 1, {}, true},
        {&entry::switchable_object_msg_disable, true, 1, {"disable hook"}, false},
        {&entry::switchable_object_msg_disable, false, 1, {}, false},
        {&entry::switchable_object_msg_action_a, true, 1, {"action a"}, true},
        {&entry::switchable_object_msg_action_a, false, 1, {}, false},
        {&entry::switchable_object_msg_action_b, true, 1, {"action b"}, true},
        {&entry::switchable_object_msg_reset, false, 1, {"reset"}, false},
        {&entry::switchable_object_msg_reset, true, 1, {"reset"}, false},
    };
    root_put(OBJ, 150000);
    gcall<entry::switchable_object_ctor>(ctx, OBJ, VTT + 8, 150000u);
    EXPECT_FALSE(on(OBJ));
    EXPECT_EQ(get(OBJ, switchable::vtable), TVT);
    EXPECT_EQ(get(OBJ + ROOT_AT, oroot::vtable), TVB);
    for (const Case& c : cases) {
        on_set(OBJ, c.start_on);
        log_take();
        const u32 at = guest_entry_address(*c.action);
        EXPECT_EQ(gcall_addr(ctx, at, OBJ, message(0)), c.answer) << at;
        EXPECT_EQ(log_take(), c.log) << at;
        EXPECT_EQ(on(OBJ), c.end_on) << at;
    }
    for (u32 kind = 0; kind <= 10; ++kind) {
        char word[9];
        std::snprintf(word, sizeof word, "%08X", entry::switchable_object_message_actions + 4 * kind);
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::switchable_object_handle_message>(ctx, OBJ, message(kind)); }),
                  "switchable_object_message_actions: case " + std::to_string(kind) +
                      " of switchable_object_handle_message has no routine of ours (the word holds " + word +
                      ", a label inside the image's own handler)")
            << kind;
    }
    EXPECT_TRUE(log_take().empty());
    EXPECT_EQ(gcall<entry::switchable_object_handle_message>(ctx, OBJ, message(11)), 0u);  // past the table: not taken
    EXPECT_EQ(gcall<entry::switchable_object_handle_message>(ctx, OBJ, 0u), 0u);
    set(OBJ + ROOT_AT, oroot::flags, get(OBJ + ROOT_AT, oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(gcall<entry::switchable_object_handle_message>(ctx, OBJ, message(3)), 1u);
    EXPECT_FALSE(on(OBJ));
    EXPECT_TRUE(log_take().empty());
    gcall<entry::switchable_object_call_slot8>(ctx, OBJ);
    EXPECT_EQ(log_take(), (std::vector<std::string>{"slot 8"}));
}

TEST_F(SwitchableTriggersTest, SwitchableRecordsAndStreamsOfEachVersion) {
    // From version 3 on an object handle (here a base record of layout 3 without links) comes
    // before the flag.
    const std::vector<u32> handle = {3, 0x11, 0x22, 0, 0};
    struct Case {
        i32 version;
        bool with_handle;
        u32 flag;
    };
    for (const Case& c : {Case{2, false, 5}, Case{2, false, 0}, Case{3, true, 1}, Case{9, true, 0}, Case{-1, false, 1}, Case{1, false, 2}}) {
        std::vector<u32> words = {static_cast<u32>(c.version)};
        if (c.with_handle) words.insert(words.end(), handle.begin(), handle.end());
        words.push_back(c.flag);
        raw_words({});
        for (u32 i = 0; i < words.size(); ++i) wr32(RAW + 4 * i, words[i]);
        root_put(OBJ, 150000);
        gcall<entry::switchable_object_ctor_record>(ctx, OBJ, VTT + 8, 150000u, CURSOR);
        EXPECT_EQ(consumed(), 4 * words.size()) << c.version;
        EXPECT_EQ(on(OBJ), c.flag != 0) << c.version;
        on_set(OBJ, c.flag == 0);
        for (u32 i = 0; i < words.size(); ++i) wr32(path_test::BUF + 4 * i, words[i]);
        stream_over(4 * static_cast<u32>(words.size()));
        gcall<entry::switchable_object_load>(ctx, OBJ, path_test::STREAM);
        EXPECT_EQ(stream_position(), 4 * words.size()) << c.version;
        EXPECT_EQ(on(OBJ), c.flag != 0) << c.version;
        EXPECT_TRUE(log_take().empty()) << "loading calls no hook";
    }
}

TEST_F(SwitchableTriggersTest, VirtualBaseEntriesFindTheObject) {
    // The test class's virtual-base table carries the adjustment words back to the object.
    put_word(TVB - 20, 0u - ROOT_AT);
    put_word(TVB - 52, 0u - ROOT_AT);
    put_word(TVB - 12, 0u - ROOT_AT);
    make_box(OBJ, 150000);
    const u32 vb = OBJ + ROOT_AT;
    // A load through the base: the switchable part's flag lands in the object.
    const u32 words[] = {2, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 4, 0, 0x4, 999, 0};
    for (u32 i = 0; i < 11; ++i) wr32(path_test::BUF + 4 * i, words[i]);
    stream_over(44);
    gcall<entry::box_trigger_load_vbase>(ctx, vb, path_test::STREAM);
    EXPECT_EQ(stream_position(), 44u);
    EXPECT_TRUE(on(OBJ));
    EXPECT_EQ(get(OBJ, btrig::flags), 0x4u);
    EXPECT_EQ(get(OBJ, btrig::count), 0);
    on_set(OBJ, false);
    stream_over(44);
    gcall<entry::switchable_object_load_vbase>(ctx, vb, path_test::STREAM);
    EXPECT_EQ(stream_position(), 8u);
    EXPECT_TRUE(on(OBJ));
    set(vb, oroot::flags, get(vb, oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(gcall<entry::switchable_object_handle_message_vbase>(ctx, vb, 0u), 1u);
    gcall<entry::box_trigger_dtor>(ctx, OBJ, VTT);
}

// Each trigger class's virtual-base table in the image reaches the class's load at slot +44,
// through the adjustment word 52 bytes before the table. The image holds its own code address
// there; this test image holds the word's own address, where no function sits, so the call
// reaches what the start-up binds to that word.
TEST_F(SwitchableTriggersTest, LoadThroughTheImagesVirtualBaseTableReachesTheClasssLoad) {
    // The switchable part (version 2, on), the trigger's version and five ids, two bytes to the
    // word boundary; the box trigger's fields follow.
    const u32 words[] = {2, 1, 0, 0x00020001u, 0x00040003u, 0x00000005u, 4, 0, 0x4, 999, 0};
    for (const bool box : {false, true}) {
        SCOPED_TRACE(box ? "box trigger" : "event trigger");
        const u32 table = box ? u32{entry::box_trigger_vbase_vtable} : u32{entry::event_trigger_vbase_vtable};
        image_table_put(table - 52, {0u - ROOT_AT});
        image_table_put(table + 0x2C, {table + 0x2C});
        if (box) make_box(OBJ, 150000);
        else make_event(OBJ, 150000);
        const u32 vb = OBJ + ROOT_AT;
        set(vb, oroot::vtable, table);  // as the class's complete constructor leaves it
        for (u32 i = 0; i < 11; ++i) wr32(path_test::BUF + 4 * i, words[i]);
        stream_over(44);
        EXPECT_EQ(fatal_message_of([&] { gcall_virtual(ctx, vb, 0x2C_vb, path_test::STREAM); }), "");
        EXPECT_EQ(stream_position(), box ? 44u : 24u);
        EXPECT_TRUE(on(OBJ));
        EXPECT_EQ(ids(OBJ), (std::vector<u32>{1, 2, 3, 4, 5}));
        if (box) {
            EXPECT_EQ(get(OBJ, btrig::flags), 0x4u);
        }
        set(vb, oroot::vtable, TVB);
        if (box) gcall<entry::box_trigger_dtor>(ctx, OBJ, VTT);
        else gcall<entry::event_trigger_dtor>(ctx, OBJ, VTT + 4);
    }
}

// The event trigger's virtual-base table in the image reaches its frame update at slot +16,
// through the adjustment word 24 bytes before the table (the image's word at the slot is a code
// address of the image; this test image holds the word's own address, bound by the start-up).
TEST_F(SwitchableTriggersTest, UpdateThroughTheImagesVirtualBaseTableRunsTheFrameUpdate) {
    const u32 table = entry::event_trigger_vbase_vtable;
    image_table_put(table - 24, {0u - ROOT_AT});
    image_table_put(table + 0x10, {table + 0x10});
    make_event(OBJ, 150000);
    const u32 vb = OBJ + ROOT_AT;
    set(vb, oroot::vtable, table);  // as the class's complete constructor leaves it
    on_set(OBJ, true);
    g_answer[0x3C / 4] = 0;
    g_answer[0x40 / 4] = 1;
    log_take();
    EXPECT_EQ(fatal_message_of([&] { gcall_virtual(ctx, vb, 0x10_vb); }), "");
    EXPECT_EQ(log_take(), (std::vector<std::string>{"enter check", "exit check", "action b"}));
    set(vb, oroot::vtable, TVB);
    gcall<entry::event_trigger_dtor>(ctx, OBJ, VTT + 4);
}

TEST_F(SwitchableTriggersTest, EventTriggerJoinsTheUpdateSetUnlessItsBaseDeclines) {
    make_event(OBJ, 150000);
    EXPECT_TRUE(updated(OBJ));
    EXPECT_EQ(get(OBJ, switchable::flags) & etrig::NOT_UPDATED, 0u);
    EXPECT_EQ(ids(OBJ), (std::vector<u32>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
    g_answer[0x38 / 4] = 0;
    make_event(OBJ2, 150001);
    EXPECT_FALSE(updated(OBJ2));
    EXPECT_NE(get(OBJ2, switchable::flags) & etrig::NOT_UPDATED, 0u);
    // The destructor always leaves the set and clears the bit.
    gcall<entry::event_trigger_dtor>(ctx, OBJ, VTT + 4);
    EXPECT_FALSE(updated(OBJ));
    EXPECT_EQ(get(OBJ, switchable::flags) & etrig::NOT_UPDATED, 0u);
    gcall<entry::event_trigger_dtor>(ctx, OBJ2, VTT + 4);
    EXPECT_EQ(get(OBJ2, switchable::flags) & etrig::NOT_UPDATED, 0u);
}

TEST_F(SwitchableTriggersTest, EventTriggerRecordAndStreamForms) {
    // After the switchable part (version 2, flag): a word not used, five ids, two fill bytes.
    raw_words({2, 1, 0xDEAD, 0x00020001u, 0x00040003u, 0xEEEE0005u, 0x12345678u});
    root_put(OBJ, 150000);
    gcall<entry::event_trigger_ctor_record>(ctx, OBJ, VTT + 4, 150000u, CURSOR);
    EXPECT_EQ(consumed(), 8u + 4 + 10 + 2);
    EXPECT_EQ(ids(OBJ), (std::vector<u32>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(on(OBJ));
    EXPECT_TRUE(updated(OBJ));
    // The stream form: the same, then aligned to the next word (here 2 bytes skipped).
    const u32 words[] = {2, 0, 9, 0x00080007u, 0x000A0009u, 0x1111000Bu, 0x22222222u, 0xCAFEu};
    for (u32 i = 0; i < 8; ++i) wr32(path_test::BUF + 4 * i, words[i]);
    stream_over(32);
    gcall<entry::event_trigger_load>(ctx, OBJ, path_test::STREAM);
    EXPECT_EQ(stream_position(), 24u);
    EXPECT_EQ(ids(OBJ), (std::vector<u32>{7, 8, 9, 10, 11}));
    EXPECT_FALSE(on(OBJ));
}

TEST_F(SwitchableTriggersTest, EventTriggerFiresThroughTheLevelDispatch) {
    events_put(40);
    make_event(OBJ, 150000);
    log_take();
    wr16(OBJ + etrig::id_at(0), 40);
    wr16(OBJ + etrig::id_at(3), 41);
    wr16(OBJ + etrig::id_at(4), 40);
    gcall<entry::event_trigger_fire_0>(ctx, OBJ);
    gcall<entry::event_trigger_fire_1>(ctx, OBJ);  // no event
    gcall<entry::event_trigger_fire_3>(ctx, OBJ);
    gcall<entry::event_trigger_on_trigger>(ctx, OBJ);
    EXPECT_EQ(queued_events(), (std::vector<u32>{40, 150000, 41, 150000, 40, 150000}));
    EXPECT_EQ(log_take(), (std::vector<std::string>{"may fire", "after 0", "may fire", "may fire", "slot 8", "may fire"}));
    g_answer[0x48 / 4] = 0;  // the object's predicate says no
    gcall<entry::event_trigger_fire>(ctx, OBJ, 0u);
    EXPECT_EQ(queued_events().size(), 6u);
}

TEST_F(SwitchableTriggersTest, FrameUpdateRunsAtMostOneOfEnterAndExit) {
    make_event(OBJ, 150000);
    struct Case {
        bool removing, enabled;
        u32 enter, exit;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {false, true, 1, 1, {"enter check", "action a"}},
        {false, true, 0, 1, {"enter check", "exit check", "action b"}},
        {false, true, 0, 0, {"enter check", "exit check"}},
        {false, false, 1, 1, {}},
        {true, true, 1, 1, {}},
    };
    for (const Case& c : cases) {
        const u32 w = get(OBJ + ROOT_AT, oroot::flags);
        set(OBJ + ROOT_AT, oroot::flags, c.removing ? w | oroot::REMOVING : w & ~oroot::REMOVING);
        on_set(OBJ, c.enabled);
        g_answer[0x3C / 4] = c.enter;
        g_answer[0x40 / 4] = c.exit;
        log_take();
        gcall<entry::event_trigger_update>(ctx, OBJ);
        EXPECT_EQ(log_take(), c.log) << c.enter << c.exit << c.enabled << c.removing;
    }
}

TEST_F(SwitchableTriggersTest, BoxTriggerRecordsStreamsAndPointTest) {
    make_box(OBJ, 150000);
    EXPECT_EQ(get(OBJ, btrig::count), 1);
    EXPECT_EQ(get(OBJ, btrig::other_id), 999u);
    EXPECT_EQ(rdf(get(OBJ, btrig::boxes) + 36), 1.0f);
    EXPECT_EQ(get(OBJ, switchable::vtable), TVT);
    EXPECT_EQ(get(OBJ + ROOT_AT, oroot::vtable), TVB);
    gcall<entry::box_trigger_dtor>(ctx, OBJ, VTT);
    const std::vector<u32> box = {bits(-1.0f), bits(1.0f), bits(-1.0f), bits(1.0f), bits(-1.0f), bits(1.0f), 0, 0, 0, bits(1.0f)};
    struct Case {
        u32 version, count, flags;
        u32 flags_after;
        i32 count_after;
    };
    const Case cases[] = {{3, 1, 0x7, 0x3, 1}, {4, 2, 0x7, 0x7, 2}, {4, 0, 0x6, 0x6, 0}, {4, 0x80000000u, 0x4, 0x4, 1}, {2, 0x0FFFFFFFu, 0x4, 0x0, 1}};
    for (const Case& c : cases) {
        // The event trigger part (switchable version 2, flag, a word, ids, fill), then the box part.
        std::vector<u32> words = {2, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, c.version, 0x55, c.flags, 4242, c.count};
        const bool taken = c.count <= 2;  // the other counts are refused: the rest is not read
        for (u32 i = 0; taken && i < c.count; ++i) words.insert(words.end(), box.begin(), box.end());
        raw_words({});
        for (u32 i = 0; i < words.size(); ++i) wr32(RAW + 4 * i, words[i]);
        root_put(OBJ, 150000);
        gcall<entry::box_trigger_ctor_record>(ctx, OBJ, VTT, 150000u, CURSOR);
        EXPECT_EQ(consumed(), 4 * words.size()) << c.version << " " << c.count;
        EXPECT_EQ(get(OBJ, btrig::count), c.count_after) << c.version << " " << c.count;
        EXPECT_EQ(get(OBJ, btrig::flags), c.flags_after) << c.version << " " << c.count;
        EXPECT_EQ(get(OBJ, btrig::other_id), 4242u);
        put_words(POINT, {bits(0.5f), 0, 0});
        EXPECT_EQ(gcall<entry::box_trigger_point_inside>(ctx, OBJ, POINT), taken && c.count != 0 ? 1u : 0u) << c.version << " " << c.count;
        put_words(POINT, {bits(5.0f), 0, 0});
        EXPECT_EQ(gcall<entry::box_trigger_point_inside>(ctx, OBJ, POINT), 0u);
        // The stream form of the same fields replaces the boxes.
        const auto before = heap_live_blocks();
        for (u32 i = 0; i < words.size(); ++i) wr32(path_test::BUF + 4 * i, words[i]);
        stream_over(4 * static_cast<u32>(words.size()));
        gcall<entry::box_trigger_load>(ctx, OBJ, path_test::STREAM);
        EXPECT_EQ(get(OBJ, btrig::count), c.count_after) << c.version << " " << c.count;
        EXPECT_EQ(get(OBJ, btrig::flags), c.flags_after) << c.version << " " << c.count;
        EXPECT_EQ(heap_live_blocks().size(), before.size()) << c.version << " " << c.count;
        gcall<entry::box_trigger_dtor>(ctx, OBJ, VTT);
    }
}

TEST_F(SwitchableTriggersTest, BoxTriggerChecksAndOneShotAction) {
    make_box(OBJ, 150000);
    struct Case {
        u32 flags, inside, enter, exit, flags_after;
    };
    // Normal, inverted and one-shot, from outside and from inside.
    const Case cases[] = {{0x0, 1, 1, 0, 0x1}, {0x0, 0, 0, 0, 0x0}, {0x1, 0, 0, 1, 0x0}, {0x1, 1, 0, 0, 0x1},
                          {0x4, 0, 1, 0, 0x5}, {0x4, 1, 0, 0, 0x4}, {0x5, 1, 0, 1, 0x4}, {0x5, 0, 0, 0, 0x5},
                          {0x2, 1, 1, 0, 0x3}, {0x3, 0, 0, 1, 0x2}};
    for (const Case& c : cases) {
        set(OBJ, btrig::flags, c.flags);
        g_answer[0x4C / 4] = c.inside;
        log_take();
        const bool inside = (c.flags & boxflag::INSIDE) != 0;
        const u32 r = inside ? gcall<entry::box_trigger_exit_check>(ctx, OBJ) : gcall<entry::box_trigger_enter_check>(ctx, OBJ);
        EXPECT_EQ(r, inside ? c.exit : c.enter) << c.flags << " " << c.inside;
        EXPECT_EQ(get(OBJ, btrig::flags), c.flags_after) << c.flags << " " << c.inside;
        EXPECT_EQ(log_take(), (std::vector<std::string>{"inside 0"}));
        set(OBJ, btrig::flags, c.flags);
        EXPECT_EQ(inside ? gcall<entry::box_trigger_enter_check>(ctx, OBJ) : gcall<entry::box_trigger_exit_check>(ctx, OBJ), 0u);
        EXPECT_TRUE(log_take().empty());
    }
    struct Fire {
        u32 flags;
        bool enabled;
        std::vector<std::string> log;
        bool enabled_after;
    };
    const Fire fires[] = {{0x0, true, {"may fire"}, true},
                          {0x2, true, {"may fire", "disable hook"}, false},
                          {0x2, false, {"may fire"}, false}};  // already disabled: no second disable
    for (const Fire& f : fires) {
        set(OBJ, btrig::flags, f.flags);
        on_set(OBJ, f.enabled);
        log_take();
        gcall<entry::box_trigger_on_trigger>(ctx, OBJ);
        EXPECT_EQ(log_take(), f.log) << f.flags << f.enabled;
        EXPECT_EQ(on(OBJ), f.enabled_after) << f.flags << f.enabled;
    }
}

TEST_F(SwitchableTriggersTest, CompleteDestructorsPutTheBaseTablesBackAndFreeEverything) {
    for (const bool box : {false, true}) {
        const auto before = heap_live_blocks();
        // A complete object of the class itself: its virtual base right after its own part.
        const u32 size = box ? btrig::COMPLETE_SIZE : etrig::COMPLETE_SIZE;
        const u32 root_at = box ? btrig::size : etrig::size;
        const u32 vt = box ? u32{entry::box_trigger_vtable} : u32{entry::event_trigger_vtable};
        const u32 vtt = box ? u32{entry::box_trigger_event_vtt} : u32{entry::event_trigger_switchable_vtt};
        put_word(vt - 12, root_at);  // the image's tables: where the virtual base lies
        // and the virtual base's predicate the destructor asks (a method not built here)
        image_table_put((box ? u32{entry::box_trigger_vbase_vtable} : u32{entry::event_trigger_vbase_vtable}) + 0x38, {FN + 0x838});
        put_word(TVB - 12, 0);
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, size);
        guest_fill(obj, 0, size);
        gcall<entry::object_root_ctor>(ctx, obj + root_at);
        set(obj + root_at, oroot::id, 150000u);
        // Its VTT: the class's own words, then the bases' (the test's tables for the bases).
        const u32 own[VTT_WORDS] = {vt, TVT, TVT, TVB, TVB, TVB, TVB, box ? TVB : TVT, TVT, TVT, TVT, TVT};
        const u32 my_vtt = S + 0x1C00;
        for (u32 i = 0; i < VTT_WORDS; ++i) put_word(my_vtt + 4 * i, own[i]);
        put_word(TVT - 12, root_at);
        if (box) gcall<entry::box_trigger_ctor>(ctx, obj, my_vtt, 150000u);
        else gcall<entry::event_trigger_ctor>(ctx, obj, my_vtt, 150000u);
        EXPECT_TRUE(updated(obj));
        // The image's sub-VTT of the base: the base tables the destructor puts back.
        for (u32 i = 0; i < 6; ++i) put_word(vtt + 4 * i, i == 3 || i == 4 || i == 5 ? TVB : TVT);
        if (box) gcall<entry::box_trigger_dtor_delete>(ctx, obj);
        else gcall<entry::event_trigger_dtor_delete>(ctx, obj);
        EXPECT_EQ(heap_live_blocks(), before) << box;
        EXPECT_FALSE(keyed_lists_find(ctx, entry::update_objects, 150000u, true, Flavour::shared) != 0) << box;
        put_word(TVT - 12, ROOT_AT);
    }
}

}  // namespace
}  // namespace gameobjects_saved_triggers_unit_test
