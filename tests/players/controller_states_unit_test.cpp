// The local player controller's life cycle: requests and their pending change, the leave and enter
// actions (the enter table is the image's, filled here in an order of the test's choosing), the
// per-state update through the image's other table, the frozen session, the hint refresh, the
// presence countdown and the entity's view value.
#include <gtest/gtest.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include "game/hud/entries.h"
#include "game/events/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/session/entries.h"
#include "game/session/online/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "runtime/core/dispatch.h"
#include "tests/hud/hud_player.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/ui_entry_pages.h"
#include "tests/support/image_table.h"
#include "tests/support/k6_held_objectives.h"
#include "tests/ui/objects/ui_probe.h"
#include "game/gameplay/entries.h"

namespace players_controller_states_unit_test {
namespace {
constexpr u32 C = 0x09000000u, C_VT = 0x09000400u, HUD_TEXTS = 0x09007000u, PLAYER_ID = 88;
constexpr u32 OBJECTIVES = 0x09480000u, HELD_SLOT = 0x09488000u;  // the level's held objectives
constexpr u32 ENTITY = 0x09001000u, ENTITY_VT = 0x09002020u, VIEW_FN = 0x09003000u, CONTROL_FN = 0x09003010u, INPUT_FN = 0x09003020u;
std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }
std::string flt(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}
std::vector<ui_entry_pages::Page> g_pages;
std::map<u32, std::string> g_page_names;  // a page's id, and its name here
// The pages closed and opened since the last drain, into the log.
void drain(CpuContext& ctx) {
    for (const std::string& e : ui_entry_pages::events(ctx, g_page_names)) g_log.push_back(e);
}
constexpr i32 STREAM_ARMED = 0;  // a handle of the stream pool, none of whose streams plays here
using UL = controller_update_label;
using EL = controller_apply_cases_label;

class ControllerStates : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The image's view presets, which these cases do not look at, stood in for (zeros).
        image_data_stand_in(entry::view_preset_far); image_data_stand_in(entry::view_preset_near);
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::objmgr_init>(ctx);
        id_table_init(ctx, entry::render_object_table, 2);
        id_table_init(ctx, entry::lod_entity_table, 2);
        id_table_init(ctx, entry::flyer_table, 2);
        // Two UI entries (the controller's slot 1 has the second), each showing a page; the first
        // also shows the set-up panel and holds the class choice, closed. What the real closing
        // and opening do is read from the real event queue, each page by its name here.
        ui_entry_pages::start(ctx, 2, [this](u32 a, GuestFn fn) { register_double(a, fn); });
        g_pages.clear();
        g_page_names.clear();
        const struct {
            u32 in, key;
            bool open;
            const char* name;
        } pages[] = {{0, 0xC58123D1u, true, "set-up panel"}, {0, 0x0BE50001u, true, "shown 0"},
                     {1, 0x0BE50001u, true, "shown 1"},      {0, 0xBF679E15u, false, "class choice"}};
        for (const auto& p : pages) {
            g_pages.push_back(ui_entry_pages::page(ctx, p.in, p.key, p.open));
            g_page_names[g_pages.back().id] = p.name;
        }
        // Every team holds an objective in this level, so the set-up's team-choice question
        // answers no and the class choice opens.
        register_double(HELD_SLOT, [](CpuContext& c, u32) { c.v0() = 1; });
        k6_held_objectives_put(OBJECTIVES, HELD_SLOT, {0, 1, 2, 3});
        // The announcer's frame step runs for real while it is on; it hands back a stream that no
        // longer plays (no stream plays here), so a stream word armed before shows that it ran.
        entry::announcer_enabled.set(1);
        entry::announce_stream.set(STREAM_ARMED);
        // The image's words: the two tables (an order of the test's choosing) and the floats.
        image_table_put(entry::controller_update_table, {(u32)UL::at_089F989C, (u32)UL::at_089F984C, (u32)UL::at_089F98AC, (u32)UL::at_089F985C,
                                                   (u32)UL::at_089F987C, (u32)UL::at_089F989C, (u32)UL::at_089F988C, (u32)UL::at_089F986C,
                                                   (u32)UL::at_089F98AC});
        image_table_put(entry::controller_enter_table, {(u32)EL::at_089FBF50, (u32)EL::at_089FBEC8, (u32)EL::at_089FBF50, (u32)EL::at_089FBF50,
                                                  (u32)EL::at_089FBEA8, (u32)EL::at_089FBF50, (u32)EL::at_089FBF50, (u32)EL::at_089FBED8,
                                                  (u32)EL::at_089FBEB8});
        entry::controller_hint_interval.set(0.5f);
        entry::controller_leave_value.set(2.5f);
        entry::game_delta.set(0.25f);
        entry::frame_time.set(0.125f);
        for (u32 off = 0; off < lpc::size; off += 4) put_word(C + off, 0);
        set(C, lpc::entity, 999u);
        set(C, lpc::id, 999u);  // no player replica
        set(C, lpc::slot, 1u);
        set(C, lpc::hint_countdown, 5.0f);
        // The entity a controller plays: in table O only (no hint table holds it), alive, its
        // control and input steps noted, its view value 42.
        put_words(ENTITY_VT - 16, {0x100, 0x100});
        put_word(ENTITY, ENTITY_VT);
        put_word(ENTITY + 0x104, 77);
        put_float(ENTITY + 0x100 + 84, 1.0f);
        register_double(VIEW_FN, [](CpuContext& c, u32) { c.v0() = 42; });
        register_double(CONTROL_FN, [](CpuContext&, u32) { g_log.push_back("control"); });
        register_double(INPUT_FN, [](CpuContext&, u32) { g_log.push_back("input"); });
        put_word(ENTITY_VT + 0x1E0, VIEW_FN);
        put_word(ENTITY_VT + 0xD8, CONTROL_FN);
        put_word(ENTITY_VT + 0xD4, INPUT_FN);
        id_table_insert(ctx, entry::render_object_table, ENTITY, Flavour::id_vbase);
        entry::session_state.set(2);
        entry::flow_state.set(1);
        entry::local_player_count.set(1);  // the music reads the local scores
    }
    std::string log() {
        if (entry::announce_stream.get() != STREAM_ARMED) g_log.push_back("stream");
        entry::announce_stream.set(STREAM_ARMED);
        if (hud_ != 0) note_hud();
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
        g_log.clear();
        return s;
    }
    // The display started for real, the controller filed as the player of slot 0 (its record),
    // and the marks its askers leave on the record's panel set up.
    void start_hud() {
        hud_ = hud_test::hud_start_panel(ctx, HUD_TEXTS);
        ASSERT_NE(hud_, 0u);
        put_word(C_VT - 12, lpc::ROOT);
        set(C, lpc::vtable, C_VT);
        set(C, lpc::id, PLAYER_ID);
        set(C, lpc::slot, 0u);
        hud_test::hud_player_file(ctx, C);
        arm_hud();
    }

private:
    static constexpr u32 HINT_GROUP = 0x8F1639D0u, TAKE_VEHICLE_HINT = 0x2E7D2943u, REMEMBERED_HINT = 0x1234u;
    // What each asker of the record leaves on it: the control step takes the question byte down
    // (no question is asked), the soldier hint keeper forgets a remembered hint that is not
    // showing, the vehicle hint keeper takes its notice down, the idle hint keeper moves its
    // timer on. Each is noted, then set up again.
    void arm_hud() {
        set(hud_, npanel::centre_active, u8{1});
        set(C, lpc::soldier_hint, REMEMBERED_HINT);
        gcall<entry::notify_post_keyed_ch4>(ctx, hud_, TAKE_VEHICLE_HINT, HINT_GROUP);
        set(C, lpc::idle_hint_timer, 0.0f);
    }
    void note_hud() {
        if (get(hud_, npanel::centre_active) == 0) g_log.push_back("question down");
        if (get(C, lpc::soldier_hint) == 0) g_log.push_back("soldier hint");
        if (gcall<entry::notify_ch4_contains>(ctx, hud_, TAKE_VEHICLE_HINT, HINT_GROUP) == 0) g_log.push_back("vehicle hint");
        if (get(C, lpc::idle_hint_timer) != 0.0f) g_log.push_back("idle hint");
        arm_hud();
    }
    u32 hud_ = 0;
};

TEST_F(ControllerStates, EachStateRunsTheUpdateItsTableWordNames) {
    start_hud();
    // What each update leaves: the team choice (the team is known) asks for the set-up state 7;
    // the control step runs the entity's control and input and finds the slot's HUD record; the
    // front end, its panels closed, asks for the team choice; the respawn wait counts down on
    // frame time A (0.125), the plain countdown on frame time B (0.25).
    const char* want[] = {"",       "request 7", "", "control, input, question down", "request 1", "", "countdown 0.125", "countdown 0.25",
                          ""};
    set(C, lpc::entity, 77u);
    for (u32 s = 0; s < 9; ++s) {
        SCOPED_TRACE(s);
        set(C, lpc::state, s);
        set(C, lpc::requested, s);
        set(C, lpc::countdown, 0.375f);
        gcall<entry::controller_update>(ctx, C);
        std::string seen = log();
        if (get(C, lpc::requested) != s) seen += "request " + str(get(C, lpc::requested));
        if (get(C, lpc::countdown) != 0.375f) seen += "countdown " + flt(get(C, lpc::countdown));
        EXPECT_EQ(get(C, lpc::state), s);
        EXPECT_EQ(seen, want[s]);
    }
    set(C, lpc::entity, 999u);
    // The countdown stops at 0; a state above 8 has no update; a table word that is no label stops.
    set(C, lpc::state, 6);
    set(C, lpc::requested, 6);
    set(C, lpc::countdown, 0.125f);
    gcall<entry::controller_update>(ctx, C);
    EXPECT_EQ(get(C, lpc::countdown), 0.0f);
    set(C, lpc::state, 12);
    set(C, lpc::requested, 12);
    gcall<entry::controller_update>(ctx, C);
    EXPECT_EQ(log(), "");
    image_table_put(entry::controller_update_table + 4, {0x09000000u});
    set(C, lpc::state, 1);
    set(C, lpc::requested, 1);
    EXPECT_ANY_THROW(gcall<entry::controller_update>(ctx, C));
}

TEST_F(ControllerStates, RequestsApplyAPendingChangeFirstWithItsLeaveAndEnterActions) {
    struct Case {
        const char* what;
        u32 state, pending, request;
        std::string calls;
        u32 state_after, requested_after;
    };
    const Case cases[] = {
        {"no change pending: only stored", 0, 0, 1, "", 0, 1},
        {"the same request again", 2, 4, 4, "", 2, 4},
        {"pending applied first (enter via its word: the menu, in the slot's entry)", 0, 1, 7, "closed shown 1", 1, 7},
        {"back to the current state (the reset)", 2, 4, 2, "reset", 4, 2},
        {"leaving 5 for 6 keeps the panel hidden", 5, 6, 1, "", 6, 1},
        {"leaving 5 for 7 closes it; the setup byte is cleared", 5, 7, 1,
         "closed set-up panel, closed shown 0, opened class choice, overlay off", 7, 1},
        {"leaving 6 closes the entry's pages (then the respawn wait, in the slot's entry)", 6, 8, 0,
         "closed set-up panel, closed shown 0, closed shown 1, respawn wait", 8, 0},
        {"a state of 9 or more has no enter action", 1, 9, 3, "", 9, 3},
        {"leaving a state above 8 runs nothing", 11, 3, 1, "", 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(C, lpc::state, c.state);
        set(C, lpc::requested, c.pending);
        entry::controller_overlay_flag.set(1);
        entry::session_match_flag.set(1);
        set(C, lpc::view_id_a, 0u);
        gcall<entry::controller_request_state>(ctx, C, c.request);
        // The pages closed and opened (then every page is put back and the first entry made
        // current again); the reset clears the served-match byte; the respawn wait drops the
        // view's entity.
        drain(ctx);
        for (const ui_entry_pages::Page& p : g_pages) ui_entry_pages::restore(p);
        entry::ui_entry_index.set(0);
        if (entry::session_match_flag.get() == 0) g_log.push_back("reset");
        if (get(C, lpc::view_id_a) == 999u) g_log.push_back("respawn wait");
        if (entry::controller_overlay_flag.get() == 0) g_log.push_back("overlay off");
        EXPECT_EQ(log(), c.calls);
        EXPECT_EQ(get(C, lpc::state), c.state_after);
        EXPECT_EQ(get(C, lpc::requested), c.requested_after);
    }
    // Leaving state 3 clears the message text, flag 0x20 and sets +76 from the image.
    set(C, lpc::state, 3);
    set(C, lpc::requested, 4);
    set(C, lpc::flags, 0x21u);
    entry::message_text_present.set(1);
    wr16(entry::message_text, 0x55);
    gcall<entry::controller_apply_state>(ctx, C);
    EXPECT_EQ(get(C, lpc::flags), 0x01u);
    EXPECT_EQ(get(C, lpc::protection), 2.5f);
    EXPECT_EQ(entry::message_text_present.get(), 0u);
    EXPECT_EQ(rd16(entry::message_text), 0u);
    EXPECT_EQ(get(C, lpc::state), 4u);
}

TEST_F(ControllerStates, FrozenSessionOnlyPlaysTheMusicAndHintsRunInPlay) {
    start_hud();
    // Frozen: the music alone runs (its end-of-round request marks the byte), no transition.
    set(C, lpc::requested, 1);
    entry::session_state.set(4);
    entry::round_end_music_sent.set(0);
    gcall<entry::controller_update>(ctx, C);
    EXPECT_EQ(entry::round_end_music_sent.get(), 1);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(get(C, lpc::state), 0u) << "no transition while frozen";
    entry::session_state.set(2);
    entry::flow_state.set(3);
    entry::global_mode_word.set(2);  // no track set: the image's mood tables are not asked for
    // In control of an entity no hint table holds: the hint keepers run and find the HUD record
    // (the soldier's and the vehicle's show it), the idle one only under mode flag 4 in game
    // type 0; the music and the enemy check run every frame.
    set(C, lpc::entity, 77u);
    struct Case {
        float countdown;
        u32 mode_flags;
        i32 game_type;
        float after;
        std::string hints;
    };
    const Case cases[] = {
        {0.0f, 0, 0, -0.25f, ""},  // exactly 0 still counts down once
        {-0.01f, 0, 0, 0.5f, ", soldier hint, vehicle hint"},
        {-0.01f, 4, 0, 0.5f, ", soldier hint, vehicle hint, idle hint"},
        {-0.01f, 4, 2, 0.5f, ", soldier hint, vehicle hint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.countdown);
        set(C, lpc::state, 3u);
        set(C, lpc::requested, 3u);
        set(C, lpc::hint_countdown, c.countdown);
        set(C, lpc::enemy_check, 9.0f);
        entry::round_end_music_sent.set(1);
        entry::mode_flags.set(c.mode_flags);
        entry::session_game_type.set(c.game_type);
        gcall<entry::controller_update>(ctx, C);
        EXPECT_EQ(log(), "control, input, stream, question down" + c.hints);
        EXPECT_EQ(get(C, lpc::hint_countdown), c.after);
        EXPECT_EQ(entry::round_end_music_sent.get(), 0) << "the music ran";
        EXPECT_EQ(get(C, lpc::enemy_check), 8.75f) << "the enemy check ran";
    }
}

TEST_F(ControllerStates, PresenceCountsDownWithFrameTimeAAndViewValueNeedsALiveEntity) {
    struct Case {
        float before, after;
    };
    for (const Case& c : {Case{0.0f, 0.0f}, Case{-1.0f, -1.0f}, Case{0.5f, 0.375f}, Case{0.125f, 0.0f}, Case{0.1f, 0.0f}}) {
        set(C, lpc::presence_countdown, c.before);
        gcall<entry::object_timer_step>(ctx, C);
        EXPECT_EQ(get(C, lpc::presence_countdown), c.after) << c.before;
    }
    struct View {
        u32 id;
        u8 override;
        u32 want;
    };
    for (const View& v : {View{77, 0, 42}, View{77, 1, 0}, View{78, 0, 0}, View{999, 0, 0}}) {
        set(C, lpc::entity, v.id);
        entry::draw_override.set(v.override);
        EXPECT_EQ(gcall<entry::controller_entity_view_value>(ctx, C), v.want) << v.id << " " << (int)v.override;
    }
}
// The file's empty routines, entered at each of their addresses (as the image's tables of actions
// reach them): each returns at once and leaves the controller as it was.
TEST_F(ControllerStates, EveryEmptyRoutineOfTheFileReturnsAtOnce) {
    guest_fill(C, 0x5A, 0x100);
    for (const u32 at : {0x089FBF60u, 0x089FBF68u, 0x089FBF70u, 0x089FBF78u, 0x089FC568u, 0x089FC570u, 0x089FCF98u, 0x089FCFD4u, 0x089FECBCu}) {
        EXPECT_EQ(dispatch_lookup(at), &::controller_no_action) << std::hex << at;
        EXPECT_EQ(fatal_message_of([&] { gcall_addr(ctx, at, C); }), "") << std::hex << at;
    }
    for (u32 off = 0; off < 0x100; off += 4) EXPECT_EQ(rd32(C + off), 0x5A5A5A5Au) << off;
}

}  // namespace
}  // namespace players_controller_states_unit_test
