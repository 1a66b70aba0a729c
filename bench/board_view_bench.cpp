// One board frame of the board view: 30 location twins (ten per side list), an overlay of 40
// child widgets (the three side marker sets, the focus pointer, the focus marker and 35 plain
// widgets), the camera's glide step, the three side-list walks over the twin table, and per shown
// marker one projection and one count format.
//
// The twins are the replicated graph's real receiving sides, made by their first state message;
// their class tables and the widgets' are laid out by hand with small host doubles as methods.
//   ondrel_bench --benchmark_filter=BoardView

#include <utility>
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/board_overlay_popup.h"
#include "tests/support/image_table.h"
#include "tests/teams/overlay/overlay_board.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/overlay/entries.h"
#include "game/teams/overlay/overlay.h"
#include "game/text/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
// All hand-laid data sits at fixed offsets from S, so the blocks must not grow into each other.
// Widget slots are 0x100 bytes from S + 0x4000 and the child pointer array starts at S + 0x8000,
// which leaves room for indexes 0 to 63; the 40 children use 1 to 40.
constexpr u32 S = 0x09B80000u;
// The class tables need free space below their addresses as well as above, because build() writes
// offset words at -12 and -16 from some of them.
constexpr u32 WT = S + 0x1000, MT = S + 0x1400, RT = S + 0x1800, WVT = S + 0x2000, OT = S + 0x2200, ORT = S + 0x2400;
constexpr u32 MSG = S + 0x2900, PAY = S + 0x2A00, NAME = S + 0x2E00, HUB = S + 0x3000, VIEW = S + 0x3800;
constexpr u32 WIDGETS = S + 0x4000, KIDS = S + 0x8000;
constexpr u32 FN = 0x08A34000u;  // code addresses of the hand-laid classes' methods
// These addresses are only keys: build() writes them into class tables and ready() maps each one
// to a host function. A new one needs both steps.
constexpr u32 M_ZERO = FN, M_NONE = FN + 0x10, M_POSITION = FN + 0x20, M_TEAM = FN + 0x30, W_RECT = FN + 0x40,
              W_SET_POS = FN + 0x50, W_COUNT = FN + 0x60, W_AT = FN + 0x70, W_SET_RECT = FN + 0x80;
// Keep LOCATIONS a multiple of three for equal side lists, and CHILDREN at five or more, since the
// first five children carry the special keys.
constexpr u32 LOCATIONS = 30, CHILDREN = 40;
constexpr u32 SIDE_KEYS[3] = {bkeys::SIDE_OPPOSING, bkeys::SIDE_OWN, bkeys::SIDE_NONE};
// Runs parallel to SIDE_KEYS: index 1 pairs the own side with code 0, the current team's code, and
// index 0 pairs the opposing side with code 1.
constexpr u32 SIDE_CODES[3] = {1, 0, 4};

u32 widget_n(u32 i) { return WIDGETS + 0x100 * i; }

// The doubles follow the guest calling convention: the object arrives in a0, the next argument in
// a1, and a result goes back in v0.
void zero(CpuContext& c, u32) { c.v0() = 0; }
void none(CpuContext&, u32) {}
// Answers an address inside the object, not a copy. It sits in the model part's table, so a0 has
// to be the model part, the same base location() writes the position through.
void position(CpuContext& c, u32) { c.v0() = c.a0() + placed::position; }
void team_code(CpuContext& c, u32) { c.v0() = get(c.a0(), wobj::team); }
void rect(CpuContext& c, u32) { c.v0() = c.a0() + widget::bounds; }
// Copies the four floats as raw words, so no value is converted on the way.
void set_rect(CpuContext& c, u32) {
    for (u32 i = 0; i < 4; ++i) wr32(c.a0() + widget::bounds + 4 * i, rd32(c.a1() + 4 * i));
}
// Moves only the first two floats; the third and fourth keep the 10.0 that widget() gave them.
void set_position(CpuContext& c, u32) {
    wr32(c.a0() + widget::bounds, rd32(c.a1()));
    wr32(c.a0() + widget::bounds + 4, rd32(c.a1() + 4));
}
void child_count(CpuContext& c, u32) { c.v0() = get(c.a0(), widget::child_count); }
// Does no range check, so the index must be below child_count. Index 3 reads the word at KIDS +
// 12, the focus pointer.
void child_at(CpuContext& c, u32) { c.v0() = rd32(get(c.a0(), widget::children) + 4 * c.a1()); }

// Prepares the machine before build() makes any object. It answers false before touching anything
// if guest memory is missing, and the caller then skips the run.
bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    // Each method address that build() stores in a table has to appear here, along with the two
    // popup routines that the overlay's opening goes through.
    bench::install_game_table({{M_ZERO, zero},
                               {M_NONE, none},
                               {M_POSITION, position},
                               {M_TEAM, team_code},
                               {W_RECT, rect},
                               {W_SET_POS, set_position},
                               {W_SET_RECT, set_rect},
                               {W_COUNT, child_count},
                               {W_AT, child_at},
                               {FN + 0xA0, none},
                               {board_overlay_popup::PREPARE, board_overlay_popup::prepare},
                               {board_overlay_popup::ENTRY_INDEX, board_overlay_popup::first_entry}});
    bench::stand_in("view_target_find", zero);
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// Makes one twin through the real create routine and returns the start of the whole object. The
// payload value is id % 50, so ids 5000 to 5029 carry counts 0 to 29.
u32 location(CpuContext& ctx, u32 id, float px, u32 code) {
    // Both records are shared by every create message, so they are cleared first to keep fields of
    // the previous message out of this one.
    guest_fill(MSG, 0, netmsg::record_size);
    guest_fill(PAY, 0, lnrec::size);
    set(MSG, netmsg::kind, u16{108});
    set(MSG, netmsg::flags, u16{graph::TYPE_NODE});
    set(MSG, netmsg::size, lnrec::size);
    set(MSG, netmsg::payload, PAY);
    // The other three rotation floats stay zero, so this 1 makes the rotation unit length instead
    // of all zero.
    wrf(PAY + pose::rotation + 12, 1.0f);
    set(PAY, lnrec::owner_id, 999u);
    set(PAY, lnrec::value, static_cast<i32>(id % 50));
    // The create routine is handed only the message, so the new object's id has to be in this
    // global before the call.
    entry::creating_object_id.set(id);
    // The routine answers the address of the root part; taking ROOT_AT off gives the start of the
    // object, which the team field and model_of() are based on.
    const u32 n = gcall_addr(ctx, guest_entry_address(entry::link_node_replica_create), u32{MSG}) - lnrep::ROOT_AT;
    set(n, wobj::team, code);
    // Maps a pixel column on the 480-wide screen to the range -1 to 1: px 10 gives about -0.958,
    // and px 445, the last location's, gives about 0.854.
    vec3_put(wobj::model_of(n) + placed::position, Vec3{2.0f * px / 480.0f - 1.0f, 0.0f, 1.0f});
    return n;
}

// Fills one slot as a child of the overlay; the key is what tells a marker set or focus widget
// from a plain one.
u32 widget(u32 i, u32 key) {
    const u32 w = widget_n(i);
    guest_fill(w, 0, 0x100);
    set(w, widget::vtable, WVT);
    set(w, widget::key, key);
    wrf(w + widget::bounds + 8, 10.0f);
    wrf(w + widget::bounds + 12, 10.0f);
    return w;
}

// Order matters here: constants and statics come first, then the class tables, then the twins
// whose create routines use them, and last the overlay and the view that reads it all.
void build(CpuContext& ctx) {
    // The image's constants as the tests stand in for them.
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::model_object_colour_scale, 0.5f}, {&entry::model_object_file_c_colour_scale, 2.0f},
        {&entry::model_object_detach_time, 1.0e9f}, {&entry::model_object_detach_time_complete, 2.0e9f},
        {&entry::model_object_detach_time_deleting, 3.0e9f}, {&entry::model_object_record_transform, 0.0f},
        {&entry::modelcomp_low, 0.0f},
        {&entry::modelcomp_high, 0.0f}, {&entry::modelcomp_alpha_default, 1.0f}, {&entry::modelcomp_transform_default, 0.0f},
        {&entry::model_attach_node_f76, -1.0f}, {&entry::board_marker_round, 0.5f}, {&entry::map_camera_arrive_sq, 0.01f},
        {&entry::map_camera_turn_arrive_sq, 1e-6f}, {&entry::map_camera_near, 1.0f}, {&entry::map_camera_near_speed, 2.0f},
        {&entry::map_camera_accel, 10.0f}, {&entry::map_camera_brake, 20.0f}, {&entry::map_camera_top_speed, 50.0f},
        {&entry::map_camera_unit, 1.0f}, {&entry::map_camera_decay_floor, 0.5f}, {&entry::map_camera_decay_rate, 1.0f},
        {&entry::map_camera_brake_factor, 0.5f}, {&entry::map_camera_turn_rate, 1.0f},
        {&entry::focus_pointer_swing_angle, 1.0f}, {&entry::focus_pointer_duration, 1.0f}, {&entry::focus_pointer_full, 1.0f},
        {&entry::focus_pointer_right_fraction, 0.5f}, {&entry::game_delta, 1.0f / 30.0f}, {&entry::frame_time, 1.0f / 30.0f}};
    for (const auto& [var, v] : consts) var->set(v);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::placed_unit_static_init_fini_ctor>(ctx);
    gcall<entry::engine_pools_init>(ctx);
    gcall<entry::model_object_static_init_ctor>(ctx);
    assumed_c_image_data_stand_in();
    gcall<entry::replicated_sim_file_statics_ctor>(ctx);
    gcall<entry::world_object_statics_ctor>(ctx);
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::owner_replica_descriptor);
    gcall<entry::owner_replica_statics_ctor>(ctx);
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::link_node_replica_descriptor);
    gcall<entry::link_node_replica_statics_ctor>(ctx);
    gcall<entry::board_view_statics_ctor>(ctx);
    // The node class's tables (image words not known here).
    wr32(MT - 12, lnrep::ROOT_AT - lnrep::MODEL_AT);
    // Six words for the construction steps of the object: the first three name the model part's
    // table, the last three the root part's.
    for (u32 i = 0; i < 6; ++i) wr32(image_data_stand_in(entry::link_node_replica_model_vtt) + 4 * i, i < 3 ? MT : RT);
    // These offsets lead from the whole object to its parts and must agree with the word at MT -
    // 12: MODEL_AT plus (ROOT_AT - MODEL_AT) comes to ROOT_AT, the same place WT - 16 gives.
    wr32(WT - 12, lnrep::MODEL_AT);
    wr32(WT - 16, lnrep::ROOT_AT);
    const u32 tables[3] = {WT, MT, RT};
    for (u32 i = 0; i < 3; ++i) wr32(image_data_stand_in(entry::link_node_replica_ctable) + 4 * i, tables[i]);
    wr32(WT + wobj::vslot::accepts_state.bytes, M_ZERO);
    wr32(WT + wobj::vslot::after_flush.bytes, M_NONE);
    // Reads back the code that location() stores in the twin, which is how a location lands in its
    // side list.
    wr32(WT + wobj::vslot::team_code.bytes, M_TEAM);
    wr32(MT + mobj::vslot::position.bytes, M_POSITION);
    // Draw and update both go to a double that does nothing, so the widgets' own drawing is not
    // part of the measured time.
    for (const auto& [slot, fn] : {std::pair{overlay::W_DRAW, FN + 0xA0}, {overlay::W_UPDATE, FN + 0xA0}, {overlay::W_RECT, W_RECT},
                                   {overlay::W_SET_RECT, W_SET_RECT}, {overlay::W_SET_POSITION, W_SET_POS},
                                   {overlay::W_CHILD_COUNT, W_COUNT}, {overlay::W_CHILD_AT, W_AT}})
        wr32(WVT + slot.bytes, fn);
    overlay_board::view_put();
    // The same 480 by 272 area as the overlay's root below, and the width that location() scales
    // by.
    const float rc[4] = {0.0f, 0.0f, 480.0f, 272.0f};
    for (u32 i = 0; i < 4; ++i) wrf(entry::board_screen_rect + 4 * i, rc[i]);
    overlay_board::hub_put(HUB, 5000u, 5001u);
    // The current team's twin (team code 0), so the first two lists take a side each.
    wr32(OT - 12, ownrep::ROOT_AT);
    wr32(image_data_stand_in(entry::owner_replica_vtt), OT);
    wr32(image_data_stand_in(entry::owner_replica_vtt) + 4, ORT);
    guest_fill(MSG, 0, netmsg::record_size);
    guest_fill(PAY, 0, ownmsg::size);
    set(MSG, netmsg::kind, u16{108});
    set(MSG, netmsg::flags, u16{graph::TYPE_OWNER});
    set(MSG, netmsg::size, ownmsg::size);
    set(MSG, netmsg::payload, PAY);
    // Lies clear of the location ids 5000 to 5029, and must equal the current_team id stored in
    // the hub below.
    entry::creating_object_id.set(7000);
    gcall_addr(ctx, guest_entry_address(entry::owner_replica_create), u32{MSG});
    set(HUB, hub::current_team, 7000u);
    // i % 3 deals the side codes out in turn, ten twins each, and the columns run from 10 to 445
    // in steps of 15, all within the screen.
    for (u32 i = 0; i < LOCATIONS; ++i) location(ctx, 5000 + i, 10.0f + 15.0f * static_cast<float>(i), SIDE_CODES[i % 3]);
    // The overlay: a popup of the widgets' class in the UI object table, and its 40 children.
    entry::location_count_format.set(NAME);
    // Two 16-bit characters in one little-endian word: 0x0025 is the percent sign and 0x0064 the
    // d. The next word ends the string.
    wr32(NAME, 0x00640025u);  // "%d"
    wr32(NAME + 4, 0);
    // The same string doubles as the overlay's name, and root_put() gets the same address, so the
    // name looked for and the popup's name agree.
    entry::board_overlay_name.set(NAME);
    board_overlay_popup::table_put(WVT);
    const u32 root = board_overlay_popup::root_put(ctx, WVT, NAME, 0.0f, 0.0f, 480.0f, 272.0f);
    for (u32 i = 0; i < CHILDREN; ++i) {
        // Children 0 to 2 are the side marker sets, 3 the focus pointer and 4 the focus marker; 5
        // to 39 get the plain keys 0x1005 to 0x1027.
        const u32 key = i < 3 ? SIDE_KEYS[i] : i == 3 ? bkeys::FOCUS_POINTER : i == 4 ? bkeys::FOCUS_MARKER : 0x1000u + i;
        wr32(KIDS + 4 * i, widget(1 + i, key));
    }
    set(root, widget::children, KIDS);
    set(root, widget::child_count, static_cast<u16>(CHILDREN));
    // The view is built once the root has its children; the rebuild then has 40 widgets to make
    // elements from, the number checked after the timed loop.
    gcall<entry::board_view_ctor>(ctx, VIEW);
    gcall<entry::map_camera_create>(ctx);
    gcall<entry::board_view_rebuild>(ctx, VIEW);
}

void BM_BoardViewFrame(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    gcall<entry::board_view_frame>(ctx, VIEW);  // the side lists take their size
    // Routing was on for setup and the first frame; it goes off here so that the timed frames run
    // without it.
    dispatch_route_built_calls(false);
    for (auto _ : st) gcall<entry::board_view_frame>(ctx, VIEW);
    // The checks come after the loop to stay out of the timing. They do not return, so the
    // teardown below still runs when one fails.
    if (get(VIEW + bview::elements, pvec::count) != CHILDREN) st.SkipWithError("the overlay did not build its elements");
    // Expects a single preparation over all frames, the untimed one included: the popup is opened
    // once and not again each frame.
    if (board_overlay_popup::g_prepared != 1 || board_overlay_popup::state() != ui_object::OPENING)
        st.SkipWithError("the overlay was not opened");
    // One item is one whole frame, not one marker.
    st.SetItemsProcessed(st.iterations());
    st.counters["locations"] = LOCATIONS;
    st.counters["elements"] = CHILDREN;
    // Stops the view before destroying it, then takes the statics down in the reverse of the order
    // build() made them.
    gcall<entry::board_view_stop>(ctx, VIEW);
    gcall<entry::board_view_dtor>(ctx, VIEW);
    gcall<entry::link_node_replica_statics_dtor>(ctx);
    gcall<entry::owner_replica_statics_dtor>(ctx);
}
BENCHMARK(BM_BoardViewFrame);
}  // namespace
