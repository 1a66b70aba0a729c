// The game flow's state machine, level start and end and the round set-up, on the real path:
// the image's jump tables placed in guest memory, recording doubles only at the callees not built
// yet (and at the few built ones a unit test cannot run; each says why).
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/entities/voice/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/sides/entries.h"
#include "game/sound/entries.h"
#include "game/events/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/console/input/entries.h"
#include "game/console/services/entries.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/flow/gameflow.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameplay/view_shakes.h"
#include "game/match_events/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlib/entries.h"
#include "game/netlib/tally.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/level/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/players/entries.h"
#include "game/session/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/online/entries.h"
#include "game/session/store/entries.h"
#include "game/simulation/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/service/entries.h"
#include "game/players/records/entries.h"
#include "game/campaign/entries.h"
#include "game/ui/entries.h"
#include "game/text/entries.h"
#include "game/render/entries.h"
#include "game/flow/zones/entries.h"
#include "game/session/host/entries.h"
#include "game/sides/commander.h"
#include "game/sides/group_planner.h"
#include "game/objects/objects.h"
#include "runtime/core/hle.h"
#include "runtime/shell/server_hooks.h"
#include "runtime/shell/settings.h"
#include "game/netlayer/channels/entries.h"  // for session_image_words.h
#include "game/ui/core/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/objects/entries.h"
#include "tests/support/case_tables_image.h"
#include "tests/netlayer/session_image_words.h"
#include "runtime/core/modules.h"
#include "runtime/system/sysmodules.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/started_device.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/free_port.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/inet_transport_image.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"
#include "tests/support/ui_entries.h"
#include "tests/engine/format_tables.h"
#include "tests/support/screen_slot_probe.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/support/assumed_a_image_data.h"

namespace flow_gameflow_test {

namespace {
using Trace = std::vector<std::string>;
Trace g_trace;
std::map<u32, std::string> g_names;

// The match statistics table's "level running" flag as last seen. The level start runs the
// table's real reset; where it ran shows in the trace as the flag's rise.
u8 g_match_level = 0;
void note_match_level() {
    const u8 now = get(entry::match_stats, match_stats_table::keep_departed);
    if (now != 0 && g_match_level == 0) g_trace.push_back("match level reset");
    g_match_level = now;
}

// At the screen slots' draw: the list buffer the GE library writes into (0 when it writes into
// neither), and how many lists had gone out by then.
std::vector<u32> g_slots_drawn_into;
u32 g_sent_at_slots_draw = 0, g_open_list = 0;
void note_slots_draw() {
    const u32 at = entry::gelib_list_ptr.get();
    u32 in = 0;
    for (u32 b : {entry::list_buffers + 0u, entry::list_buffers + LIST_BUFFER_BYTES})
        if (at > b && at < b + LIST_BUFFER_BYTES) in = b;
    g_slots_drawn_into.push_back(in);
    g_sent_at_slots_draw = (u32)render_test::started_device_sent_lists().size();
}

// The screen slot's key as last seen: a refill of the slots (over the slot definition a test
// puts in place) shows in the trace at the next recorded step.
u32 g_slot_key_seen = 0;
void note_slot_refill() {
    const u32 now = screen_slot_probe::key();
    if (now != g_slot_key_seen && (g_slot_key_seen = now) != 0) g_trace.push_back("screen slots refilled");
}

// The first UI entry's view as last seen: the UI's reset of its views shows in the trace at the
// next recorded step.
i32 g_entry_view_seen = 0;
void note_ui_reset() {
    const u32 e = entry::ui_entries.get();
    const i32 now = e == 0 ? 0 : get(e, ui_entry::view_index);
    if (now != g_entry_view_seen && (g_entry_view_seen = now) == -1) g_trace.push_back("UI views reset");
}

// The announcer's switch as last seen: its level start and end show in the trace at the next
// recorded step.
u8 g_announcer_seen = 0;
void note_announcer() {
    const u8 now = entry::announcer_enabled.get();
    if (now != g_announcer_seen) g_trace.push_back((g_announcer_seen = now) != 0 ? "announcer on" : "announcer off");
}

// A screen object whose closing the trace waits for (0 once seen): shows as "ID closing".
u32 g_closing_watch = 0;
void note_closing() {
    if (g_closing_watch == 0 || get(g_closing_watch, ui_object::ui_state) != ui_object::CLOSING) return;
    g_trace.push_back(std::to_string(get(g_closing_watch, widget::id)) + " closing");
    g_closing_watch = 0;
}

// What the real steps left since the last recorded step, in the order the flow takes them.
void note_effects() {
    note_closing();
    note_match_level();
    note_announcer();
    note_ui_reset();
    note_slot_refill();
}

void recorder(CpuContext& c, u32 addr) {
    note_effects();
    auto it = g_names.find(addr);
    g_trace.push_back(it == g_names.end() ? "?" : it->second);
    c.v0() = 0;
}

void power_syscall(CpuContext& c) {
    note_effects();
    g_trace.push_back("clock " + std::to_string(c.a0()) + "/" + std::to_string(c.a1()) + "/" + std::to_string(c.a2()));
    c.v0() = 0;
}

struct Named {
    const char* name;
    u32 addr;
};
#define N(x) Named{#x, entry::x.addr}

template <typename E>
u32 lab(E e) { return (u32)e; }

using TL = gameflow_transition_label;
using SL = gameflow_step_label;
using DL = gameflow_draw_label;
using ML = message_text_hash_label;

class FlowTest : public render_test::StartedDeviceFixture {
protected:
    void SetUp() override {
        render_test::StartedDeviceFixture::SetUp();
        g_trace.clear();
        g_names.clear();
        server_hooks_reset_for_test();
        install_more_stubs("scePower", {"scePowerSetClockFrequency"});
        hle_register_name("scePowerSetClockFrequency", power_syscall);
        hle_resolve_stubs();
        place_tables();
        entry::net_msg_pool.set(0x09100000u);
        // The network layer's words of the image these routines read (its unbuilt session code
        // writes them): no internet game, none set up.
        image_word_put(entry::net_internet_mode, 0);
        image_word_put(entry::net_game_setup, 0);
        // Everything these routines reach runs for real; the tests check what it leaves behind.
        g_slot_key_seen = 0;
        g_announcer_seen = 0;
        g_closing_watch = 0;
        // The render device as the start-up leaves it: a frame the flow opens and presents goes out
        // to the GE as a display list. The mode setters' case tables as the image holds them.
        start_device();
        render_test::mode_case_tables_put();
        // The game heap, the locks' kernel calls (one guest thread, id 1) and the console as its
        // start-up makes it: its view, its ring and its built-in commands.
        use_real_heap();
        install_more_stubs("FlowTest", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema",
                                        "sceKernelSignalSema", "sceKernelGetThreadId"});
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_resolve_stubs();
        gcall<entry::console_preinit>(ctx);
    }
    // Opens the console as its key does: its bindings pushed, then the view shown.
    void open_console() {
        gcall<entry::binding_stack_push>(ctx, entry::console_binding_set);
        gcall<entry::console_open>(ctx);
        ASSERT_EQ(entry::console_open_flag.get(), 1);
    }
    // The screen slots run for real over one slot whose widget is open: its condition is asked
    // at each step of the slots and the widget's draw runs at each of their draws; both are noted
    // in the trace, the draw with the list it draws into.
    void slot_probe() {
        gcall<entry::ui_entries_create>(ctx);
        entry::ui_entry_count.set(1);  // one entry, as the UI core (not built yet) makes it
        ui_probe::start_queue(ctx);
        screen_slot_probe::put(
            ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, true,
            [] { note_match_level(), g_trace.push_back("screen_slots_update"); },
            [] { note_match_level(), g_trace.push_back("screen_slots_draw"), note_slots_draw(); });
        gcall<entry::screen_slots_rebuild>(ctx);
        ASSERT_EQ(screen_slot_probe::key(), screen_slot_probe::KEY);
        g_slot_key_seen = screen_slot_probe::KEY;
        screen_slot_probe::g_answer = 1;
        gcall<entry::screen_slots_update>(ctx);
        ASSERT_TRUE(screen_slot_probe::open());
        while (gcall<entry::ui_event_next>(ctx) != 0) {
        }
        g_trace.clear();
    }
    SettingsRestore settings_;  // the settings a test sets, put back after it
    void record(std::initializer_list<Named> list) {
        for (const Named& n : list) {
            g_names[n.addr] = n.name;
            register_double(n.addr, recorder);
            // Some of these are built now; the trace still stops at them, in their place.
            dispatch_route_built_calls(true);
        }
    }
    // The jump tables of the image, in the state order the code relies on.
    void place_tables() {
        const SL upd[] = {SL::at_089DC5E8, SL::at_089DC660, SL::at_089DC670, SL::at_089DC680, SL::at_089DC690,
                          SL::at_089DC6A0, SL::at_089DC6B0, SL::at_089DC6C0, SL::at_089DC6D0};
        for (u32 i = 0; i < 9; ++i) image_table_put(entry::flow_update_table + 4 * i, {lab(upd[i])});
        const TL ex[] = {TL::at_089DD7B4, TL::at_089DD7AC, TL::at_089DD8D8, TL::at_089DD8E8, TL::at_089DD8F8,
                         TL::at_089DD908, TL::at_089DD918, TL::at_089DD928, TL::at_089DD938, TL::at_089DD948};
        const TL en[] = {TL::at_089DD800, TL::at_089DD7F8, TL::at_089DD848, TL::at_089DD858, TL::at_089DD868,
                         TL::at_089DD878, TL::at_089DD888, TL::at_089DD898, TL::at_089DD8A8, TL::at_089DD8B8};
        for (u32 i = 0; i < 10; ++i) {
            image_table_put(entry::flow_exit_table + 4 * i, {lab(ex[i])});
            image_table_put(entry::flow_enter_table + 4 * i, {lab(en[i])});
        }
        const DL dr[] = {DL::at_089DDC5C, DL::at_089DDC38, DL::at_089DDC38, DL::at_089DDC8C,
                         DL::at_089DDC38, DL::at_089DDC64, DL::at_089DDC64, DL::at_089DDC9C};
        for (u32 i = 0; i < 8; ++i) image_table_put(entry::flow_draw_table + 4 * i, {lab(dr[i])});
        for (u32 i = 0; i < 102; ++i) image_table_put(entry::message_text_table + 4 * i, {lab(ML::at_089DC35C)});
        image_table_put(entry::message_text_table + 4 * 11, {lab(ML::at_089DC368)});
        image_table_put(entry::message_text_table + 4 * 17, {lab(ML::at_089DC458)});
        entry::leave_timeout.set(30.0f);
        entry::join_timeout.set(20.0f);
        entry::message_min_time.set(2.0f);
    }
    void states(i32 current, i32 request) {
        entry::flow_state.set(current);
        entry::flow_state_request.set(request);
    }
};

// ---- Transitions ------------------------------------------------------------------------------------
// Each case opens the console first: a real change of state closes it, staying put does not. The
// exit and enter routines are seen by what they write (and the unbuilt callees they reach).
TEST_F(FlowTest, TransitionRunsOneExitAndOneEnter) {
    // The display's reset object is open in the real UI object table: the level's end closes it,
    // which first asks whether it is the current screen, and the results' start hands the queued
    // close to it (its class's event operation, in a test table, notes what reaches it).
    // The object is on the game heap, as its loader leaves it, so that the UI's reset in the
    // results' start releases it for real (its class's destructors).
    ui_probe::start_queue(ctx);
    constexpr u32 OBJECT_TABLE = 0x093F0000u, HANDLE_SLOT = 0x98, HANDLE = 0x08900F80u;
    ui_probe::page_table_put(OBJECT_TABLE);
    const u32 index = entry::ui_object_count.get();
    const u32 reset_object = ui_probe::loaded_object(ctx, OBJECT_TABLE, 0x0AA41338u, 41);
    set(reset_object, ui_object::ui_state, ui_object::OPEN);
    wr8(entry::ui_object_flags + index, ui_objects::UOF_VISIBLE);  // shown in its entry
    static std::vector<std::string> delivered;
    delivered.clear();
    image_table_put(OBJECT_TABLE + HANDLE_SLOT, {HANDLE});
    entry::widget_handle_event_slot.set(HANDLE_SLOT);
    register_double(HANDLE, [](CpuContext& c, u32) {
        delivered.push_back(std::to_string(get(c.a1(), ui_event::kind)) + " to " + std::to_string(get(c.a1(), ui_event::target_id)));
        c.v0() = 1;
    });
    const Trace level_end_calls = {"41 closing", "clock 222/222/111", "announcer off"};
    g_closing_watch = reset_object;
    struct Case {
        const char* what;
        i32 from, to;
        Trace trace;
        i32 state_after;
        float timer_after;  // the state timer as the enter routine leaves it (-1: untouched)
    };
    // The results' enter routine: the round's screens reset, then the overlay screen opens
    // afresh, which refills the screen slots (one slot definition of the image).
    screen_slot_probe::put(
        ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, false, {});
    const Trace results_enter_calls = {"UI views reset", "screen slots refilled"};
    gcall<entry::ui_entries_create>(ctx);  // the UI's one entry, as the platform layer makes it
    Trace play_to_results = level_end_calls;
    play_to_results.insert(play_to_results.end(), results_enter_calls.begin(), results_enter_calls.end());
    const Case cases[] = {
        {"same state: nothing runs", 3, 3, {}, 3, -1.0f},
        {"from the ended state: no exit, the leave timer starts", FLOW_ENDED, FLOW_LEAVE, {}, 1, 30.0f},
        {"play to results: the level ends, the results start", 3, 4, play_to_results, 4, 7.5f},
        {"join to restart", 2, 6, {}, 6, -1.0f},
        {"results to the end", 4, FLOW_ENDED, {}, FLOW_ENDED, -1.0f},
        {"message to request: empty enter", 5, 8, {}, 8, -1.0f},
    };
    entry::results_display_time.set(7.5f);
    entry::restart_mode_flags.set(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_console();
        g_trace.clear();
        entry::net_host_handler.set(1);
        entry::join_overlay.set(1);
        entry::net_leave_flag.set(1);
        entry::mode_flags.set(0);
        entry::option_switch_b.set(0);
        entry::flow_timer.set(-1.0f);
        entry::side_status_enabled.set(1);
        entry::voice_enabled.set(1);
        gcall<entry::screen_slots_statics_ctor>(ctx);  // every slot empty, as at start-up
        g_slot_key_seen = 0;
        set(entry::ui_entries.get(), ui_entry::view_index, 2);  // the entry shows view 2
        g_entry_view_seen = 2;
        entry::announcer_enabled.set(1);  // the announcer speaks while the level runs
        g_announcer_seen = 1;
        // The sides' scores as the game events keep them; the round's result words before.
        wr16(entry::side_score, 12);
        wr16(entry::side_score + 2, (u16)-3);
        wr32(entry::round_result + 12, 0x5A5A5A5Au);
        wr32(entry::round_result + 16, 0x5A5A5A5Au);
        states(c.from, c.to);
        call(gameflow_transition, entry::gameflow_transition);
        note_effects();
        EXPECT_EQ(g_trace, c.trace);
        // Only a level end stores the sides' scores in the round's result, from the game events.
        const bool level_end = c.trace == play_to_results;
        EXPECT_EQ(rd32(entry::round_result + 12), level_end ? 12u : 0x5A5A5A5Au);
        EXPECT_EQ(rd32(entry::round_result + 16), level_end ? (u32)-3 : 0x5A5A5A5Au);
        EXPECT_EQ(entry::side_status_enabled.get(), c.trace == play_to_results ? 0u : 1u) << "only a level end ends the side status";
        EXPECT_EQ(entry::voice_enabled.get(), c.trace == play_to_results ? 0u : 1u) << "and the voice lines";
        EXPECT_TRUE(ui_probe::events(ctx).empty());
        EXPECT_EQ(delivered, c.trace == play_to_results ? std::vector<std::string>{"8 to 41"} : std::vector<std::string>{});
        if (c.trace == play_to_results) {
            EXPECT_EQ(gcall<entry::ui_object_exists>(ctx, 0x0AA41338u), 0u) << "the UI's reset released it";
        }
        delivered.clear();
        EXPECT_EQ(entry::flow_state.get(), c.state_after);
        EXPECT_EQ(entry::flow_state_request.get(), c.to);
        EXPECT_EQ(entry::console_open_flag.get(), c.from == c.to ? 1 : 0) << "the console closes on a change";
        EXPECT_FLOAT_EQ(entry::flow_timer.get(), c.timer_after);
        // Only the results' enter routine turns the results switch on, only the restart's sets the
        // restart's mode bits.
        EXPECT_EQ(entry::option_switch_b.get(), c.to == FLOW_RESULTS && c.from != c.to ? 1 : 0);
        EXPECT_EQ(entry::mode_flags.get(), c.to == FLOW_RESTART ? 4u : 0u);
        gcall<entry::console_close>(ctx, 1u, 1u);
    }
    // The exits of join and results cleared their words.
    states(2, 4);
    call(gameflow_transition, entry::gameflow_transition);
    EXPECT_EQ(entry::join_overlay.get(), 0);
    states(4, 1);
    call(gameflow_transition, entry::gameflow_transition);
    EXPECT_EQ(entry::net_leave_flag.get(), 0);
    EXPECT_FLOAT_EQ(entry::flow_timer.get(), 30.0f);
    ui_probe::stop_queue(ctx);
}

TEST_F(FlowTest, RequestsMadeByEnterRoutines) {
    record({N(screen_current_get)});
    // The load's enter routine finds no round record to load and asks for the message state:
    // the message's enter routine still runs in the same transition (its timer starts), after
    // the mode select's exit.
    entry::cfg_record_current.set(0);
    entry::flow_timer.set(-1.0f);
    states(7, 0);
    call(gameflow_transition, entry::gameflow_transition);
    EXPECT_EQ(entry::flow_state.get(), FLOW_MESSAGE);
    EXPECT_EQ(entry::flow_state_request.get(), FLOW_MESSAGE);
    EXPECT_EQ(entry::flow_message_id.get(), 100u) << "no zone files";
    EXPECT_FLOAT_EQ(entry::flow_timer.get(), 2.0f) << "the message's enter routine ran";
    ASSERT_FALSE(g_trace.empty());
    EXPECT_EQ(g_trace.front(), "screen_current_get") << "the mode select's exit ran first";

    // Any other request becomes current without its enter routine: a client's play enter makes
    // one for real (LevelTest.AClientsPlayEnterAsksForTheRestartWhichBecomesCurrentWithoutItsEnter).
}

TEST_F(FlowTest, StepKeepsConsoleSetStatesInsideTheTables) {
    // Every frame runs the idle watch (outside play it notes the player as active) and counts the
    // deferred objects down; out-of-range states (the console can write any value) run no update
    // and no draw routine: the frame opens (its counters cleared) and presents around the slots.
    slot_probe();
    const u32 deferred = gcall<entry::cxx_operator_new>(ctx, 12u);
    gcall<entry::deferred_object_construct>(ctx, deferred, 0u);
    set(deferred, Field<i32, 8>{}, 100);  // its countdown
    entry::inactivity_state.set(1);  // watching
    i32 countdown = 100;
    for (i32 bad : {FLOW_ENDED, 9, 0x7FFFFFFF}) {
        g_trace.clear();
        render_test::g_sys.clear();
        g_slots_drawn_into.clear();
        g_open_list = render_test::started_device_open_list();
        for (u32 i = 0; i < 11; ++i) wr32(entry::frame_draw_counters + 4 * i, 7);
        entry::real_time.set(float(countdown));
        entry::inactivity_last_activity.set(0.0f);
        states(bad, bad);
        call(gameflow_step, entry::gameflow_step);
        // The slots draw into the frame's open list, and the frame is presented after them.
        EXPECT_EQ(g_trace, (Trace{"screen_slots_update", "screen_slots_draw"})) << bad;
        EXPECT_EQ(g_slots_drawn_into, (std::vector<u32>{g_open_list}))  << bad;
        EXPECT_EQ(g_sent_at_slots_draw, 0u) << bad;
        EXPECT_EQ(render_test::started_device_sent_lists(), std::vector<u32>{g_open_list}) << bad;
        EXPECT_EQ(rd32(entry::frame_draw_counters), 0u) << bad;
        EXPECT_EQ(rd32(entry::frame_draw_counters + 40), 0u) << bad;
        EXPECT_EQ(entry::flow_state.get(), bad);
        EXPECT_EQ(get(deferred, Field<i32, 8>{}), --countdown) << bad;
        EXPECT_FLOAT_EQ(entry::inactivity_last_activity.get(), float(countdown + 1)) << bad;
    }
    // A pending change draws nothing of the flow. The join state's update comes from the table:
    // with no message pool it asks for message 12.
    g_trace.clear();
    render_test::g_sys.clear();
    entry::net_msg_pool.set(0);
    states(2, 2);
    call(gameflow_step, entry::gameflow_step);
    EXPECT_EQ(entry::flow_message_id.get(), 12u);
    EXPECT_EQ(entry::flow_state_request.get(), FLOW_MESSAGE);
    EXPECT_EQ(entry::flow_state.get(), 2);
    EXPECT_EQ(g_trace, (Trace{"screen_slots_update"}));
    EXPECT_TRUE(render_test::started_device_sent_lists().empty());
    EXPECT_EQ(get(deferred, Field<i32, 8>{}), --countdown);
}

TEST_F(FlowTest, ConnectionLostRequestsTheMessageState) {
    entry::net_connection_state.set(2);  // the session's network is up (the mode query answers 1)
    static u32 status;
    for (u32 s : {6u, 3u}) {
        status = s;
        entry::presence_error.set(status);  // what the status read gives while signed out
        entry::net_conn_word.set(0);
        entry::net_conn_byte.set(1);
        entry::net_handle_word.set(0xFFFFFFFFu);
        entry::flow_timer.set(-1.0f);
        states(3, 3);
        render_test::g_sys.clear();
        call(gameflow_step, entry::gameflow_step);
        const u32 id = status == 6 ? 17u : 102u;
        EXPECT_EQ(entry::net_step_word.get(), id);
        EXPECT_EQ(entry::flow_message_id.get(), id);
        EXPECT_EQ(entry::flow_state.get(), FLOW_MESSAGE);
        // The message's enter routine ran in the step's transition (its timer), then the
        // message state's update took one frame off it.
        EXPECT_FLOAT_EQ(entry::flow_timer.get(), 2.0f - entry::frame_time.get());
        // The message state is drawn in the same frame, over the overlay's darkening quad: one
        // sprite primitive of two vertices in the one list presented.
        ASSERT_EQ(render_test::started_device_sent_lists().size(), 1u);
        const std::vector<GeWord> sent = render_test::started_device_last_sent_words();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), gw(0x04, 6u << 16 | 2u)), 1);
    }
}

// ---- Small routines ---------------------------------------------------------------------------------------
TEST_F(FlowTest, MessageTextHash) {
    const struct {
        u32 id, hash;
    } cases[] = {{11, 0x79AD1EB5u}, {17, 0xB2C7380Cu}, {0, 0xE903C087u}, {101, 0xE903C087u},
                 {102, 0xE903C087u}, {0xFFFFFFFFu, 0xE903C087u}, {0x80000000u, 0xE903C087u}};
    for (const auto& c : cases) EXPECT_EQ(call(message_text_hash, entry::message_text_hash, {c.id}), c.hash) << c.id;
    // The label inside the default body only adds the lower half.
    ctx.v0() = 0x12340000u;
    message_text_hash(ctx, lab(ML::at_089DC444));
    EXPECT_EQ(ctx.v0(), 0x1234C087u);
}

TEST_F(FlowTest, ConfigRecordModeMask) {
    const u32 r = 0x09200000u;
    put_words(r + 12, {0x11, 0x22});
    put_word(r + 24, 0x55);
    // Words around the masks: an index outside 0..1 reads them as the guest does.
    put_word(r + 8, 0x0B);   // index -1
    put_word(r - 8, 0x0D);   // index -5
    const struct {
        i32 type, index;
        u8 byte0, byte1, byte_below, byte_above;  // enable bytes at +20, +21, +19, +22
        u32 mask;
    } cases[] = {
        {5, 7, 0, 0, 0, 0, 0x55},
        {4, 0, 1, 0, 0, 0, 0x11},
        {4, 1, 0, 0, 0, 0, 0},
        {4, 1, 0, 1, 0, 0, 0x22},
        // Game type 4 takes any index: the enable byte and mask word it names.
        {4, 2, 1, 1, 0, 0, 0},
        {4, 2, 1, 1, 0, 1, 0x00010101u},  // the word at +20 holds the four enable bytes
        {4, -1, 1, 1, 0, 0, 0},
        {4, -1, 1, 1, 1, 0, 0x0B},
        {0, 1, 0, 0, 0, 0, 0x22},
        {2, 2, 1, 1, 1, 1, 0},
        // The other types refuse only an index above 1.
        {3, -5, 1, 1, 0, 0, 0x0D},
        {1, -1, 0, 0, 0, 0, 0x0B},
    };
    for (const auto& c : cases) {
        entry::session_game_type.set(c.type);
        entry::global_mode_word.set(c.index);
        wr8(r + 20, c.byte0);
        wr8(r + 21, c.byte1);
        wr8(r + 19, c.byte_below);
        wr8(r + 22, c.byte_above);
        EXPECT_EQ(call(cfg_mode_mask_get, entry::cfg_mode_mask_get, {r}), c.mask) << c.type << " " << c.index;
    }
    for (u32 v : {0u, 1u, 2u, 3u, 4u, 8u, 9u, 0xFFFFFFFFu}) {
        call(mode_flag_is_valid, entry::mode_flag_is_valid, {v});
        EXPECT_EQ(ctx.v0(), (v == 1 || v == 2 || v == 4 || v == 8) ? 1u : 0u) << v;
        EXPECT_EQ(ctx.v1(), (v >= 1 && v <= 8) ? 1u : 0u) << v;
    }
}

TEST_F(FlowTest, DedicatedServerForcesTheLoadWithoutAMode) {
    RuntimeSettings s = settings_defaults();
    s.dedicated = true;
    settings_ = settings_set_for_test(s, KeyBindingTable{});
    wr8(SESSION_SERVER_BYTE, 1);
    entry::mode_flags.set(0);
    entry::remote_start_flag.set(0);
    states(7, 7);
    call(gameflow_state_frontend, entry::gameflow_state_frontend);
    EXPECT_EQ(entry::flow_state_request.get(), FLOW_LOAD);
    EXPECT_EQ(entry::mode_flags.get(), 0u);

    // Without the server mode the front end runs, with the sound service (here it takes the
    // options' master volume), and the remote start goes to state 8.
    settings_ = settings_set_for_test(settings_defaults(), KeyBindingTable{});
    states(7, 7);
    put_float(entry::save_record + 100, 0.5f);  // master volume
    put_float(entry::save_record + 108, 0.5f);  // level 0
    call(gameflow_state_frontend, entry::gameflow_state_frontend);
    EXPECT_EQ(entry::flow_state_request.get(), 7);
    EXPECT_EQ(rdf(entry::sound_master_levels), 0.25f) << "the sound service ran";
    entry::remote_start_flag.set(1);
    call(gameflow_state_frontend, entry::gameflow_state_frontend);
    EXPECT_EQ(entry::flow_state_request.get(), FLOW_REQUEST);
}

TEST_F(FlowTest, JoinTimeoutHeldUntilTheStartTime) {
    entry::net_host_handler.set(0);
    entry::net_step_word.set(0);
    gcall<entry::input_suppress_code>(ctx, 27u);  // the quit key (27) is claimed: no quit this frame
    entry::frame_time.set(1.0f);
    entry::flow_timer.set(0.5f);
    entry::join_ready.set(1);
    entry::join_ready_time.set(100.0f);
    entry::real_time.set(50.0f);
    states(2, 2);
    call(flow_join_update, entry::flow_join_update);
    EXPECT_FLOAT_EQ(entry::flow_timer.get(), 0.5f);
    EXPECT_EQ(entry::flow_state_request.get(), 2);
    EXPECT_EQ(entry::join_overlay.get(), 1);
    // Past the start time with no ready object the timer runs out: message 11.
    entry::real_time.set(150.0f);
    call(flow_join_update, entry::flow_join_update);
    EXPECT_EQ(entry::flow_state_request.get(), FLOW_MESSAGE);
    EXPECT_EQ(entry::flow_message_id.get(), 11u);
}

// ---- Level start and end ------------------------------------------------------------------------------------
class LevelTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        case_tables_image_load();  // the image's own case code: a level's start and end go through the game events' dispatcher and price the loadouts
        // The side objects a host makes are the real ones, on the game heap (FlowTest's), with
        // the start-up steps their tables come from.
        gcall<entry::player_record_base_statics_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::member_group_statics_ctor>(ctx);
        gcall<entry::group_planner_static_init_ctor>(ctx);
        call_at(entry::commander_static_init_ctor.addr);
        // The fallback draws are callees not built yet, recorded by name.
        record({N(fallback_draw_a), N(fallback_draw_b)});
        // The level start's notices to the game and the shared objects run for real (the host's
        // side objects are the one case that needs a double, see below).
        entry::level_variant_a.set(1);
        entry::sway_tuning_max.set(10.0f);  // the image's bound of the turret tuning's variables
        g_match_level = 0;
    }
    // An online game's statistics table with room for one player (its slots in test memory),
    // both gates of the network layer open.
    static void online_match_table() {
        namespace ms = match_stats_table;
        image_word_put(entry::net_internet_mode, 1);
        image_word_put(entry::net_game_setup, 1);
        set(entry::match_stats, ms::records, MATCH_RECORDS);
        set(entry::match_stats, ms::capacity, 4);
        set(entry::match_stats, ms::max_present, 1);
        set(entry::match_stats, ms::present_list, MATCH_RECORDS + 4 * match_stats_rec::size);
    }
    static constexpr u32 MATCH_RECORDS = 0x09320000u;
    // The objects listed in an id table, in walk order.
    static std::vector<u32> objects_in(u32 table) {
        std::vector<u32> out;
        IdIter it{table, 0, 0};
        for (id_table_iter_step(it, false, Flavour::game); it.node != 0; id_table_iter_step(it, false, Flavour::game))
            out.push_back(get(it.node, idnode::item));
        return out;
    }
    Trace clock_calls() const {
        Trace t;
        for (const auto& s : g_trace)
            if (s.rfind("clock", 0) == 0) t.push_back(s);
        return t;
    }
};

TEST_F(LevelTest, ClockChangesOnlyOutsideNetworkedSessions) {
    for (u8 net : {0, 1}) {
        g_trace.clear();
        entry::net_session_networked.set(net);
        if (net) online_match_table();
        set(MATCH_RECORDS + match_stats_rec::stats, player_stat_block::side, 5);
        entry::unit_count.set(123456u);
        call(level_start, entry::level_start);
        note_effects();
        // Online, the level start resets the statistics table before anything else it calls.
        EXPECT_EQ(g_trace.front(), net ? "match level reset" : "clock 333/333/166");
        EXPECT_EQ(get(entry::match_stats, match_stats_table::level_start_ms), net ? 123456u : 0u);
        EXPECT_EQ(get(MATCH_RECORDS + match_stats_rec::stats, player_stat_block::side), net ? 0 : 5)
            << "a free slot is cleared for the new level";
        // The report at the level end is left out here (the gates close first): the tally tests
        // run it over a link.
        image_word_put(entry::net_internet_mode, 0);
        call(level_end, entry::level_end);
        EXPECT_EQ(clock_calls(), net ? Trace{} : (Trace{"clock 333/333/166", "clock 222/222/111"})) << int(net);
    }
    EXPECT_EQ(entry::slot_claims_enabled.get(), 0);
}

TEST_F(LevelTest, StartFillsTheClaimsAndHostsCreateTheSideObjects) {
    entry::net_host_handler.set(1);
    entry::net_session_networked.set(1);
    entry::pause_slots.set(1);
    entry::game_paused.set(1);
    set(entry::view_shake_table + vshake::slot::size, vshake::slot::in_use, u8{7});  // the second shake slot
    online_match_table();
    entry::spawn_reserved_id.set(2000000);
    entry::next_object_id.set(1000000);
    // The objects' level-start notice calls a slot of each object's class table; the side
    // objects' table words there are the image's data, which no test here holds (the real notice
    // jumps to address 0). Its double notes how many side objects exist when it comes: all four
    // are made before it.
    register_double(entry::objmgr_level_start_game_objects.addr, [](CpuContext&, u32) {
        note_match_level();
        g_trace.push_back("game objects notice: " + std::to_string(objects_in(entry::type800c_objects_by_id).size()) +
                          " planners, " + std::to_string(objects_in(entry::commander_registry).size()) + " commanders");
    });
    call(level_start, entry::level_start);
    note_effects();
    EXPECT_GT(entry::next_object_id.get(), 2000000u) << "ids go on past the one a restored snapshot keeps";
    EXPECT_EQ(rd32(entry::slot_claim_table), 999u);
    EXPECT_EQ(rd32(entry::slot_claim_table + 4 * 191), 999u);
    EXPECT_EQ(entry::slot_claims_enabled.get(), 1);
    EXPECT_EQ(entry::pause_slots.get(), 0);
    EXPECT_EQ(entry::game_paused.get(), 0);
    EXPECT_EQ(get(entry::view_shake_table + vshake::slot::size, vshake::slot::in_use), 0);
    EXPECT_EQ(entry::fx_level_hook_word.get(), entry::fx_level_hook.addr);
    // The side status starts afresh: every component of both sides stands.
    EXPECT_EQ(entry::side_component_mask.get(), 0xFFFFu);
    EXPECT_EQ(rd32(entry::side_kind1_left + 4), 2u);
    EXPECT_EQ(entry::voice_enabled.get(), 1u) << "the voice lines are on";
    // The statistics table's reset comes first; the notice follows the side objects. The shared
    // objects' notice after it has no object to tell (none is listed at this level start); the
    // announcer is switched on last.
    Trace want = {"match level reset", "game objects notice: 2 planners, 2 commanders", "announcer on"};
    EXPECT_EQ(Trace(g_trace.begin(), g_trace.begin() + (long)want.size()), want);
    u32 shared = 0;
    keyed_lists_walk(ctx, entry::shared_objects, Flavour::shared, [&](u32) { ++shared; });
    EXPECT_EQ(shared, 0u);
    // Two group planners and two commanders (one per side, the team code being the side), each a
    // new object of its own type with a fresh id.
    const std::vector<u32> planners = objects_in(entry::type800c_objects_by_id), commanders = objects_in(entry::commander_registry);
    ASSERT_EQ(planners.size(), 2u);
    ASSERT_EQ(commanders.size(), 2u);
    std::vector<u32> teams;
    for (const u32 p : planners) {
        EXPECT_EQ(rd16(p + 8), group_planner::TYPE_ID);
        EXPECT_GT(rd32(p + 4), 2000000u);
    }
    for (const u32 c : commanders) {
        EXPECT_EQ(rd16(c + 8), commander::TYPE_ID);
        EXPECT_GT(rd32(c + 4), 2000000u);
        teams.push_back(get(c, commander::team));
    }
    std::sort(teams.begin(), teams.end());
    EXPECT_EQ(teams, (std::vector<u32>{0, 1}));
    EXPECT_NE(rd32(planners[0] + 4), rd32(planners[1] + 4));
}

// A client's play enter asks for another state itself: its level start waits in the clock
// resync for the host's player id, and the frames it runs there deliver what the host sent
// meanwhile. A session end asks for the restart state (the flow is still in the join state);
// the transition makes it current without the restart's enter routine. The session is a real
// networked client over the inet transport, with no host answering on its link.
TEST_F(LevelTest, AClientsPlayEnterAsksForTheRestartWhichBecomesCurrentWithoutItsEnter) {
    std::vector<StubEntry> rows;
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    inet_stubs_add(rows);
    for (const char* n : {"sceNetInetInetAddr", "sceNetInetInetNtop"}) add_stub(rows, "sceNet", n);
    add_stub(rows, "sceRtc", "sceRtcGetCurrentTick");
    add_stub(rows, "sceNetApctl", "sceNetApctlGetInfo");
    add_stub(rows, "ThreadManForUser", "sceKernelGetSystemTimeLow");
    add_stub(rows, "ThreadManForUser", "sceKernelRotateThreadReadyQueue");
    install_stubs(rows);
    net_register();
    hle_register_name("sceRtcGetCurrentTick", sceRtcGetCurrentTick);
    // The test is the game's one guest thread: yielding to others has nothing to run.
    hle_register_name("sceKernelRotateThreadReadyQueue", [](CpuContext& c) { c.v0() = 0; });
    hle_resolve_stubs();
    session_layer_image_words_put(ctx);
    main_start_up_steps(ctx);
    gsyscall<sys::sceNetInetInit>(ctx);
    inet_transport_table_put();
    entry::ap_connected.set(1);
    entry::net_bound_port.set(free_udp_port());
    entry::net_keep_port.set(1);
    gcall<entry::net_transport_file_init_ctor>(ctx);  // the message pool's records, as the start-up makes them
    gcall<entry::net_session_create>(ctx, 1u, 0u, 0u, guest_entry_address(entry::session_message_handle), 1u, 4u, 4u, 0u);
    ASSERT_EQ(entry::net_connecting.get(), 1u) << "a client waits for its host";
    ASSERT_EQ(entry::net_client_has_id.get(), 0u);
    // What the host sent, queued as the link hands it over (its source the link to the server):
    // the session's end (its code the restart's mode flags), then the client's player id, which
    // ends the wait.
    constexpr u32 FROM_SERVER_LINK = 1;
    constexpr u32 END_CODE = 4, PLAYER_ID = 1005;  // END_CODE: a mode bit the restart would take
    const u32 end = gcall<entry::netmsg_acquire>(ctx, 0x80B2u, 21u, 0u, 0u);
    ASSERT_NE(end, 0u);
    set(end, netmsg::route, netmsg::ROUTE_LOCAL);
    set(end, netmsg::spare, FROM_SERVER_LINK);
    wrf(netmsg::time.at(end), 1.0f);
    guest_fill(get(end, netmsg::payload), 0, 21);
    wr32(get(end, netmsg::payload), END_CODE);
    gcall<entry::net_incoming_enqueue>(ctx, end);
    const u32 id = gcall<entry::netmsg_acquire>(ctx, 113u, 4u, 0u, 0u);
    ASSERT_NE(id, 0u);
    set(id, netmsg::route, netmsg::ROUTE_LOCAL);
    set(id, netmsg::spare, FROM_SERVER_LINK);
    wrf(netmsg::time.at(id), 2.0f);
    wr32(get(id, netmsg::payload), PLAYER_ID);
    gcall<entry::net_incoming_enqueue>(ctx, id);
    // The play enter's steps after the level start run for real: the in-game UI's level start,
    // and the sector module's push, which off the host leaves the sectors alone.
    const u32 flags_before = gcall<entry::mode_flags_get>(ctx);
    ASSERT_NE(flags_before, END_CODE);
    states(FLOW_JOIN, FLOW_PLAY);
    call(gameflow_transition, entry::gameflow_transition);
    EXPECT_EQ(entry::net_client_has_id.get(), 1u);
    EXPECT_EQ(entry::net_local_player_id.get(), PLAYER_ID);
    EXPECT_EQ(entry::restart_mode_flags.get(), END_CODE) << "the session end was taken";
    EXPECT_EQ(entry::flow_state.get(), FLOW_RESTART);
    EXPECT_EQ(entry::flow_state_request.get(), FLOW_RESTART);
    EXPECT_EQ(gcall<entry::mode_flags_get>(ctx), flags_before) << "the restart's enter routine did not run";
    gcall<entry::net_session_destroy>(ctx);
}

// The play state's update runs the real level frame: the session's state step, the walk over
// the listed objects (each one's frame slot once per frame), and the rest of the frame's modules.
TEST_F(LevelTest, PlayUpdateEndsTheRound) {
    // Two UI entries: the first has no page focused, the second (current when the level frame
    // has drawn: its draw makes every entry current in turn) focuses the case's screen, a page
    // registered in that entry (its key folded with the entry's number through a stand-in for
    // the image's format), or none.
    format_tables::put();
    constexpr u32 SCREEN_KEY = 0x5C4EE4A1u;
    ui_entries_test::make(ctx, 2);
    gcall<entry::ui_entries_layout>(ctx);  // laid out over the whole screen, as the frames keep them
    gcall<entry::ui_current_entry_set>(ctx, 1u);
    const u32 page = ui_probe::object(ctx, gcall<entry::ui_entry_key>(ctx, SCREEN_KEY), 0, ui_object::CLOSED);
    // One object listed in the global id table, whose test class table notes its frame and its
    // draw calls.
    static u32 frames, draws;
    frames = draws = 0;
    const u32 table = entry::global_id_table, buckets = 0x09400000u, vt = 0x09410010u, obj = 0x09430000u;
    register_double(0x09420100u, [](CpuContext&, u32) { ++frames; });
    register_double(0x09420200u, [](CpuContext&, u32) { ++draws; });
    put_word(vt + 20, 0x09420100u);  // the frame slot
    put_word(vt + 12, 0x09420200u);  // the draw slot
    put_word(obj, vt);
    const u32 node = gcall<entry::cxx_operator_new>(ctx, 12u);
    put_words(node, {obj, 0, 0});
    put_words(buckets, {0, node});
    put_words(table, {buckets, 2, 0, 1});
    u32 frames_want = 0;
    struct Case {
        i32 session;
        u8 hub, host;
        u32 screen;
        i32 mode;
        i32 flow_request, top_request;
    };
    const Case cases[] = {
        {7, 1, 1, 0, 1, 3, 2},  // the hub takes the round's end
        {7, 0, 1, 0, 1, 4, 0},  // the host shows the results
        {7, 0, 0, 0, 1, 3, 0},  // a client waits for the host
        {8, 0, 0, 0x8E76136Bu, 1, 3, 0},
        {8, 0, 0, 0x12345678u, 1, 4, 0},
        {8, 0, 0, 0x12345678u, 2, 3, 0},
    };
    for (const Case& c : cases) {
        // The session's state as the level frame's state step keeps it: nothing pending, its
        // countdown far from its end.
        entry::session_state.set(c.session);
        entry::session_state_pending.set(c.session);
        entry::session_countdown.set(100.0f);
        entry::hub_active.set(c.hub);
        entry::net_host_handler.set(c.host);
        entry::session_mode.set(c.mode);
        entry::top_mode_request.set(0);
        entry::start_notice_shown.set(1);
        entry::net_step_word.set(0);
        // The second entry's screen: none, or the page with the case's id.
        set(page, widget::id, c.screen);
        gcall<entry::ui_current_entry_set>(ctx, 1u);
        gcall<entry::ui_entry_screen_set>(ctx, c.screen == 0 ? 0u : SCREEN_KEY);
        states(3, 3);
        entry::wave_timer.set(50.0f);
        entry::game_delta.set(0.25f);
        call(flow_play_update, entry::flow_play_update);
        EXPECT_EQ(entry::flow_state_request.get(), c.flow_request) << c.session << " " << c.screen;
        EXPECT_EQ(entry::top_mode_request.get(), c.top_request);
        // The level frame ran once: the wave timer stepped, the listed object had its frame and
        // its draw, the walk's hold on the table is off and the session state stayed.
        EXPECT_FLOAT_EQ(entry::wave_timer.get(), 49.75f);
        EXPECT_EQ(frames, ++frames_want);
        EXPECT_EQ(draws, frames_want) << "the level was drawn after the frame";
        EXPECT_EQ(rd32(table + 8), 0u);
        EXPECT_EQ(entry::session_state.get(), c.session);
    }
}

// ---- Round set-up -------------------------------------------------------------------------------------------
TEST_F(FlowTest, RoundInfoAndLocalPlayers) {
    // The session's time limit as the save record holds it for a single local player.
    entry::networked_switch.set(0);
    entry::local_player_count.set(1);
    wrf(entry::save_record + 512, 90.0f);
    const struct {
        i32 type;
        u8 hub;
        float limit;
    } cases[] = {{5, 0, 0.0f}, {0, 1, 0.0f}, {0, 0, 90.0f}, {3, 1, 90.0f}};
    entry::cfg_record_current.set(0);
    for (const auto& c : cases) {
        entry::session_game_type.set(c.type);
        entry::hub_active.set(c.hub);
        call(round_info_init, entry::round_info_init);
        EXPECT_FLOAT_EQ(entry::round_time_limit.get(), c.limit) << c.type;
        EXPECT_EQ(rd32(entry::round_result + 4), (u32)c.type);
        EXPECT_EQ(rd32(entry::round_result + 8), 4u);
    }

    // The local players' controllers the round set-up builds from their status records are made
    // on the real path in tests/players/local_controller_unit_test.cpp.
}

TEST_F(FlowTest, TitleStepWaitsForTheHoldAndMeasuresOnce) {
    // The frame clock reads the counter as the frame updates left it: no time has passed since
    // the frame's mark (the system time stands still), so the count is the unit count itself.
    install_more_stubs("FlowTest", {"sceKernelGetSystemTimeLow"});
    hle_register_name("sceKernelGetSystemTimeLow", [](CpuContext& c) { c.v0() = 123456u; });
    hle_resolve_stubs();
    frame_clock_image_words_put();
    gcall<entry::clock_reset>(ctx);  // the clock's start: its mark and rates
    entry::unit_count.set(5000);
    entry::load_time_scale.set(0.001f);
    entry::zone_load_state.set(2);
    entry::load_start_tick.set(3000);
    entry::load_time.set(0.0f);
    entry::load_hold_flag.set(1);
    entry::session_desc_pending.set(0);
    entry::flow_display_gate.set(0);
    // The level kind table as the image holds it (kind 1 answers "level data loaded", so no
    // environment view reset is due when the loading ends).
    image_table_put(entry::level_kind_table_a, {(u32)level_kind_test_a_label::at_089E6F0C,
                                          (u32)level_kind_test_a_label::at_089E6F10, entry::same_record_test, 0, 0});
    entry::flow_scratch_state.set(1);
    EXPECT_EQ(call(title_step, entry::title_step), 1u);
    EXPECT_FLOAT_EQ(entry::load_time.get(), 2.0f);
    entry::unit_count.set(9000);
    EXPECT_EQ(call(title_step, entry::title_step), 1u);
    EXPECT_FLOAT_EQ(entry::load_time.get(), 2.0f);
    EXPECT_EQ(entry::zone_load_state.get(), 2) << "held: the loading has not ended";
    // Released: the loading ends for real (the zone loader's state and the level kind cleared,
    // the measured time kept).
    entry::load_hold_flag.set(0);
    EXPECT_EQ(call(title_step, entry::title_step), 0u);
    EXPECT_EQ(entry::zone_load_state.get(), 0);
    EXPECT_EQ(entry::flow_scratch_state.get(), 0u);
    EXPECT_FLOAT_EQ(entry::load_time.get(), 2.0f);
}

// Objects marked to stay survive; the others are destroyed, and after the walk the real purge
// takes the deleted node out of its bucket and gives it back to the heap.
TEST_F(FlowTest, RoundObjectsReleaseSkipsKeptObjects) {
    static std::vector<u32> destroyed;
    destroyed.clear();
    const u32 table = entry::global_id_table, buckets = 0x09400000u, vt = 0x09410010u;
    register_double(0x09420000u, [](CpuContext& c, u32) { destroyed.push_back(c.a0()); });  // the test objects' destroy slot
    put_words(vt - 16, {0, 0, 0, 0, 0, 0x09420000u});
    const u32 objs[] = {0x09430000u, 0x09430100u, 0x09430200u};
    for (u32 o : objs) put_word(o, vt);
    wr16(objs[1] + 10, 1);  // marked to stay
    // Two buckets: {node a -> node b}, {node c (deleted)}; the nodes are heap blocks.
    const u32 na = gcall<entry::cxx_operator_new>(ctx, 12u), nb = gcall<entry::cxx_operator_new>(ctx, 12u),
              nc = gcall<entry::cxx_operator_new>(ctx, 12u);
    put_words(na, {objs[0], nb, 0});
    put_words(nb, {objs[1], 0, 0});
    put_words(nc, {objs[2], 0, 1});
    put_words(buckets, {na, nc});
    put_words(table, {buckets, 2, 0, 3});
    const std::vector<u32> live_before = heap_live_blocks();
    call(round_objects_release, entry::round_objects_release);
    EXPECT_EQ(destroyed, std::vector<u32>{objs[0]});
    EXPECT_EQ(rd32(table + 8), 0u) << "the walk is over";
    // The purge: the deleted node is out of its bucket and back on the heap, the count one less;
    // the other bucket's chain is untouched (its objects' own destroy routines unlist them).
    EXPECT_EQ(rd32(buckets + 4), 0u);
    EXPECT_EQ(rd32(table + 12), 2u);
    EXPECT_EQ(rd32(buckets), na);
    EXPECT_EQ(rd32(na + 4), nb);
    std::vector<u32> live_after = heap_live_blocks();
    EXPECT_EQ(live_after.size() + 1, live_before.size());
    EXPECT_EQ(std::count(live_after.begin(), live_after.end(), nc), 0);
    EXPECT_TRUE(heap_fast_lists_distinct());
}
}  // namespace

#undef N

}  // namespace flow_gameflow_test
