// Sequence events on the game heap: the factory over every type id (each kind's size, class
// table and field defaults, its start, due test, update and stop through its own table, and its
// destruction giving every block back), the per-frame step's choice between firing and only
// activating, and the destructors of the kinds that own storage. The kinds' own actions are not
// built: where a test must tell a fire from a plain activation, the event points at a table the
// test hands out for that unbuilt action.
#include <string>
#include <vector>
#include "game/gameobjects/paths/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/players/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/resources/util/table_curves.h"
#include "game/sequence_objects/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "runtime/core/dispatch.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/kernel_harness.h"

namespace sequence_objects_sequence_events_unit_test {
namespace {
constexpr u32 NODE = 0x09100000u, TEST_VT = 0x09101000u, TEXT = 0x09102000u, CONDITION = 0x09103000u;
constexpr u32 FIRE = test_entry(80), UPDATE = test_entry(81);
constexpr u32 B = cut_event::size;
constexpr u32 UI_DEFAULT_TEXT = 0x09104000u;

std::vector<std::string> g_calls;
u32 g_state = 0;  // the condition actor's state word

class SequenceEvents : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_calls.clear();
        g_state = 0;
        guest_fill(NODE, 0, cutscene::size);
        set(NODE, cutscene::event_slot_mask, 0xFFFFFFFFu);
        // The image's default name and the kinds' default values.
        put_string(image_data_stand_in(entry::sequence_event_default_name), "none");
        entry::anim_event_blend_default.set(0.25f);
        entry::timed_anim_event_blend_default.set(0.5f);
        entry::time_scale_event_default.set(1.0f);
        entry::camera_fov_event_end_default.set(60.0f);
        entry::screen_fade_event_duration_default.set(2.0f);
        entry::model_control_event_value_default.set(3.0f);
        entry::curve_event_ramp_end.set(1.0f);
        entry::effect_segment_event_a.set(4.0f);
        entry::effect_segment_event_b.set(5.0f);
        entry::float_fraction_one.set(1.0f);
        entry::camera_fov_event_to_units.set(1.0f);
        entry::camera_fov_event_from_units.set(1.0f);
        entry::screen_fade_event_colour_scale.set(255.0f);
        entry::screen_fade_event_colour_round.set(0.5f);
        entry::effect_segment_event_rate.set(1.0f);
        // The UI object table is not built: no object has the event's key.
        // The shake record's default rate, in place of the image's; the other defaults too.
        entry::camera_params_default_rate.set(9.0f);
        for (const GuestVar<float>* v : {&entry::camera_params_default_amplitude, &entry::camera_params_default_amplitude_z,
                                         &entry::camera_params_default_scale, &entry::camera_params_default_floor})
            v->set(1.0f);
        // The widgets' default binding name, a text of the image.
        put_string(UI_DEFAULT_TEXT, "none");
        entry::ui_default_text.set(UI_DEFAULT_TEXT);
        // A real run: sequence_actor_condition_state logs once and goes on with 0 here: no trigger mask matches the
        // state.
        stand_in_placeholder("sequence_actor_condition_state", [](CpuContext& c, u32) { c.v0() = g_state; });
        register_double(FIRE, [](CpuContext& c, u32) {
            g_calls.push_back("fire");
            EXPECT_EQ(c.a1(), NODE);
        });
        register_double(UPDATE, [](CpuContext& c, u32) { g_calls.push_back("update"); });
    }
    u32 make(u32 type) { return gcall<entry::subclass_factory27>(ctx, type, NODE); }
    std::string text_of(u32 rec) { return get(rec, heap_string::data) ? get_string(get(rec, heap_string::data)) : "<null>"; }
    void tick(u32 ev, float now) {
        set(NODE, cutscene::elapsed, now);
        gcall<entry::sequence_event_tick>(ctx, ev, NODE);
    }
};

// Every type id: the event its class makes, used through its own table from start to destruction.
// Both names of a new event start as copies of the image's default name: where no rule finds
// it, making an event stops naming it.
TEST_F(SequenceEvents, ANewEventWithoutTheImagesDefaultName) {
    image_data_unplace(entry::sequence_event_default_name);
    EXPECT_EQ(fatal_message_of([&] { make(8); }),
              "image data: sequence_event_default_name is used, but where the game image keeps it is not known");
}

TEST_F(SequenceEvents, EveryTypeIsMadeRunsAndIsDestroyed) {
    struct Case {
        u32 type, size, vtable;
        std::vector<u32> words;  // own fields from +72 as the constructor leaves them (leading ones)
    };
    const u32 m1 = 0xFFFFFFFFu;
    const Case cases[] = {
        {0, 92, entry::anim_event_vtable, {m1, 1, f2u(0.25f), 0, 0}},
        {1, 80, entry::time_scale_event_vtable, {f2u(1.0f), f2u(1.0f)}},
        {2, 88, entry::camera_fov_event_vtable, {0, f2u(60.0f), 0}},
        {3, 104, entry::timed_anim_event_vtable, {m1, 1, f2u(0.25f), 0, 0, f2u(0.5f), 0, m1}},
        {4, 76, entry::game_event_id_event_vtable, {0xFFFF}},
        {5, 80, entry::rewind_event_vtable, {0, m1}},
        {6, 76, entry::attachment_event_vtable, {0}},
        {7, 76, entry::attachment_event_vtable, {0}},
        {8, 72, entry::marker_event_vtable, {}},
        {9, 200, entry::effect_segment_event_vtable, {0, 0, 0, 0, 0, 0, f2u(4.0f), f2u(5.0f), f2u(5.0f), 0, 0, f2u(4.0f), 0, m1, f2u(4.0f)}},
        {10, 92, entry::screen_fade_event_vtable, {0, 0, 0, f2u(2.0f), 1}},
        {11, 76, entry::attachment_event_vtable, {0}},
        {12, 100, entry::effect_range_event_vtable, {0, 0, 0, 0, 0, 0, 0}},
        {13, 72, entry::empty_event_vtable, {}},
        {14, 84, entry::model_control_event_vtable, {0, f2u(3.0f), 0}},
        {15, 80, entry::subtitle_event_vtable, {0, 0}},
        {16, 84, entry::string_event_16_vtable, {0, 0, 0}},
        {17, 72, entry::active_camera_event_vtable, {}},
        {18, 84, entry::camera_look_at_event_vtable, {0, 0, 0}},
        {19, 80, entry::attachment_list_event_vtable, {0, 0}},
        {20, 72, entry::model_lock_event_vtable, {}},
        {21, 72, entry::model_unlock_event_vtable, {}},
        {22, 104, entry::camera_shake_event_vtable, {f2u(9.0f)}},
        {23, 96, entry::curve_event_vtable, {}},
        {24, 92, entry::camera_offset_event_vtable, {0, 0, 0, 0, 0}},
        {25, 84, entry::ui_object_event_vtable, {0, 0, 0}},
        {26, 116, entry::console_variable_event_vtable, {0, 0, 0, m1}},
    };
    const std::vector<u32> before = heap_live_blocks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const u32 ev = make(c.type);
        ASSERT_NE(ev, 0u);
        EXPECT_GE(heap_block_size(ev), c.size);
        EXPECT_EQ(get(ev, cut_event::vtable), c.vtable);
        EXPECT_EQ(get(ev, cut_event::owner), NODE);
        EXPECT_EQ(get(ev, cut_event::kind), c.type);
        EXPECT_EQ(text_of(ev + cut_event::actor_name), "none");
        EXPECT_EQ(get(ev + cut_event::trigger_name, heap_string::size), 5u);
        EXPECT_NE(get(ev + cut_event::actor_name, heap_string::data), get(ev + cut_event::trigger_name, heap_string::data));
        EXPECT_EQ(get(ev, cut_event::param), 0xFFFFFFFFu);
        EXPECT_EQ(get(ev, cut_event::trigger_mask), 1u);
        for (u32 i = 0; i < c.words.size(); ++i) EXPECT_EQ(rd32(ev + B + 4 * i), c.words[i]) << "word " << i;
        if (c.type == 26) {
            EXPECT_EQ(text_of(ev + B + 16), "none") << "the binding starts with the default name";
        }

        // Start, then the clock passes the event's time: due once, then updated every tick.
        set(ev, cut_event::time, 2.0f);
        set(ev, cut_event::fired, u8{1});
        gcall_virtual(ctx, ev, 0x0C_vb, NODE);
        EXPECT_EQ(gcall<entry::sequence_event_is_active>(ctx, ev), 0u);
        tick(ev, 1.0f);
        EXPECT_EQ(get(ev, cut_event::fired), 0u) << "not due before its time";
        tick(ev, 2.0f);
        EXPECT_EQ(get(ev, cut_event::fired), 1u) << "due at its time";
        tick(ev, 3.0f);
        EXPECT_EQ(get(ev, cut_event::fired), 1u) << "a time event stays active";
        gcall_virtual(ctx, ev, 0x10_vb, NODE);
        gcall_virtual(ctx, ev, 0x04_vb);
    }
    EXPECT_EQ(heap_live_blocks(), before) << "every event, name, curve and binding went back";
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(SequenceEvents, UnknownTypesMakeNothing) {
    const std::vector<u32> before = heap_live_blocks();
    for (const u32 type : {27u, 999u, 1004u, 0xFFFFFFFFu}) EXPECT_EQ(make(type), 0u) << type;
    EXPECT_EQ(heap_live_blocks(), before);
    const u32 ext = make(1002);  // the small game classes' extension factory comes first
    ASSERT_NE(ext, 0u);
    EXPECT_EQ(get(ext, cut_event::vtable), entry::variant_kind1002_vtable);
    EXPECT_EQ(text_of(ext + cut_event::trigger_name), "none") << "built on the same base constructor";
}

// The step's choice: a due event fires through its table unless its flags or its slot keep it
// quiet, in which case it is only activated; an active one is updated.
TEST_F(SequenceEvents, DueEventsFireOrOnlyActivate) {
    struct Case {
        const char* what;
        float time;
        u32 flags, slot, mask;
        u8 seeking;
        bool condition;
        u32 state;
        std::vector<std::string> calls;  // over the ticks at 0, then at 1
    };
    const Case cases[] = {
        {"time 0 fires in the first tick", 0.0f, 0, 0, 0xFFFFFFFFu, 0, false, 0, {"fire", "update"}},
        {"not yet due", 5.0f, 0, 0, 0xFFFFFFFFu, 0, false, 0, {}},
        {"slot 3 with bit 2 clear", 0.0f, 0, 3, 0xFFFFFFFBu, 0, false, 0, {"update"}},
        {"slot 3 with bit 2 set", 0.0f, 0, 3, 0x4u, 0, false, 0, {"fire", "update"}},
        {"quiet while seeking, not seeking", 0.0f, 1, 0, 0xFFFFFFFFu, 0, false, 0, {"fire", "update"}},
        {"quiet while seeking, seeking", 0.0f, 1, 0, 0xFFFFFFFFu, 1, false, 0, {"update"}},
        {"never acts", 0.0f, 2, 0, 0xFFFFFFFFu, 0, false, 0, {"update"}},
        {"condition holds", 0.0f, 0, 0, 0xFFFFFFFFu, 0, true, 0x3, {"fire", "fire"}},
        {"condition other bits", 0.0f, 0, 0, 0xFFFFFFFFu, 0, true, 0x2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        const u32 ev = make(13);
        set(ev, cut_event::vtable, TEST_VT);  // the kind's action is not built: the test's table
        put_words(TEST_VT + 0x14, {FIRE, UPDATE});
        set(ev, cut_event::time, c.time);
        set(ev, cut_event::flags, c.flags);
        set(ev, cut_event::condition_bit, c.slot);
        set(ev, cut_event::trigger_actor, c.condition ? CONDITION : 0u);
        set(NODE, cutscene::event_slot_mask, c.mask);
        wr8(NODE + 181, c.seeking);
        g_state = c.state;
        gcall<entry::sequence_event_start_base>(ctx, ev);
        tick(ev, 0.0f);
        tick(ev, 1.0f);
        EXPECT_EQ(g_calls, c.calls);
        set(ev, cut_event::vtable, entry::empty_event_vtable);
        gcall_virtual(ctx, ev, 0x04_vb);
    }
}

// A condition event whose fire is the base activation: once per active period of its length.
TEST_F(SequenceEvents, ConditionEventsFireOncePerActivePeriod) {
    const u32 ev = make(8);
    set(ev, cut_event::time, 2.0f);
    set(ev, cut_event::trigger_actor, CONDITION);
    g_state = 1;
    gcall<entry::sequence_event_start_base>(ctx, ev);
    std::vector<u8> active;
    for (const float t : {0.0f, 1.0f, 2.0f, 2.5f, 3.0f}) {
        tick(ev, t);
        active.push_back(get(ev, cut_event::fired));
    }
    EXPECT_EQ(active, (std::vector<u8>{1, 1, 1, 0, 1})) << "the period ends past clock + time, then it is due again";
    EXPECT_EQ(get(ev, cut_event::fire_time), 5.0f);
    gcall_virtual(ctx, ev, 0x04_vb);
}

// What each kind with storage of its own gives back, and an event whose names are empty.
TEST_F(SequenceEvents, DestructorsReleaseWhatEachKindOwns) {
    const std::vector<u32> before = heap_live_blocks();
    put_string(TEXT, "part");
    const u32 look_at = make(18);
    heap_string_set(ctx, look_at + B, TEXT);
    const u32 console = make(26);
    heap_string_set(ctx, console + B, TEXT);
    const u32 list = make(19);
    wr32(list + B, 2u);
    wr32(list + B + 4, gcall<entry::cxx_operator_new_array>(ctx, 16u));
    const u32 text = make(16);
    heap_string_set(ctx, text + B, TEXT);
    const u32 curve = make(23);
    EXPECT_NE(get(curve + B, table_curve::keys), 0u) << "the constructor's ramp";
    for (const u32 ev : {look_at, console, list, text, curve}) gcall_virtual(ctx, ev, 0x04_vb);
    EXPECT_EQ(heap_live_blocks(), before);

    // Names never assigned (or whose copy failed): nothing to release, every field stays 0.
    const u32 plain = make(20);
    for (const u32 rec : {cut_event::actor_name, cut_event::trigger_name}) heap_string_release(ctx, plain + rec);
    const u32 never_built = make(23);
    gcall<entry::node_list_free>(ctx, never_built + B);
    guest_fill(never_built + B, 0, table_curve::size);
    const std::vector<u32> left = heap_live_blocks();
    gcall<entry::sequence_event_destroy>(ctx, plain);
    EXPECT_EQ(get(plain, cut_event::vtable), entry::cutscene_event_vtable);
    for (const u32 rec : {cut_event::actor_name, cut_event::trigger_name})
        for (u32 i = 0; i < 12; i += 4) EXPECT_EQ(rd32(plain + rec + i), 0u);
    EXPECT_EQ(heap_live_blocks(), left);
    gcall<entry::cxx_operator_delete>(ctx, plain);
    gcall_virtual(ctx, never_built, 0x04_vb);
    EXPECT_EQ(heap_live_blocks(), before);
}
}  // namespace
}  // namespace sequence_objects_sequence_events_unit_test
