// The group spot planner: for a group of up to five members it alternates an assignment pass
// (each member is sent to a spot near its target, the rest to formation places around a random
// rally point near the group's anchor) with a wait of fixed length, on a three-state selector.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/planners/planners.h"
#include "game/replicated/level/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/entities/companion/entries.h"
#include "game/sides/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
using namespace spot_planner;
constexpr u32 CLAIM_EVENT = 0xDD1FB9CFu;

// The slot count as stored, never more than the five slots.
u32 slot_count(u32 p) { return std::min(get(p, count), SLOTS); }
u32 slot_word(u32 p, u32 i) { return rd32(p + slots + 4 * i); }

// The near and far range of the member's current profile record, or the defaults.
void member_ranges(u32 member, float& near, float& far) {
    near = entry::spot_near_default.get();
    far = entry::spot_far_default.get();
    const u32 table = get(member, member_profile::table);
    if (table == 0) return;
    const u32 record = rd32(table + member_profile::records + 4 * get(table, member_profile::selected));
    if (record == 0) return;
    near = get(record, member_profile::near_range);
    far = get(record, member_profile::far_range);
}

// A spot for the member at `index` near its current target: 1 with its id written to `out`.
u32 pick_spot(CpuContext& ctx, u32 p, u32 index, u32 out) {
    const u32 group = get(p, spot_planner::group);
    if (group == 0) return 0;
    const u32 member_id = gcall<entry::list_id_at>(ctx, group, index);
    const u32 member = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, member_id, 1u);
    if (member == 0) return 0;
    const u32 s = planner_member_sighting(ctx, member);
    if (s == 0) return 0;
    const u32 target = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(s, sighting::object_id), 1u);
    if (target == 0) return 0;
    float near = 0.0f, far = 0.0f;
    member_ranges(member, near, far);
    const u32 target_id = root_id(target, Flavour::id_vbase);
    const u32 position = member_position(ctx, member);
    return gcall<entry::sector_point_find_best>(ctx, member_id, target_id, out, position, entry::spot_pick_limit.get(), near, far);
}

// One rally draw: lo + (hi - lo) x the scaled draw.
float rally_offset(u32 w) {
    const float lo = entry::rally_offset_lo.get(), hi = entry::rally_offset_hi.get();
    return lo + (hi - lo) * (u32_to_f32(w >> 1) * entry::rally_draw_scale.get());
}

// The members without a spot go to the group's formation places around a random point near
// its anchor, in slot order; placed slots take no place.
void place_formation(CpuContext& ctx, u32 p) {
    const u32 anchor_id = get(p, spot_planner::anchor_id);
    const u32 anchor =
        anchor_id == planner_member::NONE ? 0u : id_table_find(entry::replicated_objects_by_id, anchor_id, true, Flavour::id_vbase);
    const u32 group = get(p, spot_planner::group);
    if (anchor == 0 || group == 0) return;
    const u32 a = member_position(ctx, anchor);
    const float r1 = rally_offset(game_rng_step(entry::rng_main));
    const float r2 = rally_offset(game_rng_step(entry::rng_main));
    const u32 rally = group + member_list::centre;
    const Vec3 at = vec3_at(a);
    vec3_put(rally, Vec3{at.x + r1, at.y, at.z + r2});

    if (get(group, member_list::formation_shape) != 0)
        gcall<entry::member_formation_init_kind0>(ctx, group + member_list::formation, entry::formation_layout_scale.get());
    GuestFrame frame(ctx, 16);
    const u32 order = frame.at(0), angle = frame.at(12);
    for (u32 i = 0; i < 3; ++i) wrf(order + 4 * i, 0.0f);
    u32 k = 0;
    for (u32 i = 0; i < slot_count(p); ++i) {
        if (rd8(p + placed + i) != 0) continue;
        wrf(angle, 0.0f);
        gcall<entry::member_formation_spot>(ctx, group + member_list::formation, k, order, rally, angle);
        gcall<entry::spot_planner_send_order>(ctx, p, slot_word(p, i), order, 0u, u32_to_f32(k) * entry::formation_order_step.get(),
                                              entry::formation_order_second.get());
        ++k;
    }
}

// The assignment pass: every slot's member gets a spot near its target, claimed and ordered, or
// is left for the formation fallback. A picked id that names no spot counts as unplaced.
void assign_pass(CpuContext& ctx, u32 p) {
    set(p, waiting, 0);
    bool fallback = false;
    const u32 group = get(p, spot_planner::group);
    GuestFrame frame(ctx, 4);
    const u32 spot_id = frame.at(0);
    for (u32 i = 0; i < slot_count(p); ++i) {
        const u32 index = slot_word(p, i);
        const u32 member_id = gcall<entry::list_id_at>(ctx, group, index);
        const u32 member = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, member_id, 1u);
        wr32(spot_id, planner_member::NONE);
        u32 spot = 0;
        if (gcall<entry::spot_planner_pick_spot>(ctx, p, index, spot_id) != 0 && rd32(spot_id) != planner_member::NONE)
            spot = gcall<entry::id_table_find_table_x>(ctx, u32{entry::spot_table}, rd32(spot_id), 1u);
        if (spot == 0 || index >= member_list::MAX_MEMBERS) {
            wr8(p + placed + i, 0);
            fallback = true;
            continue;
        }
        gcall_virtual(ctx, spot, spot_object::CLAIM, 1u);
        wr32(group + member_list::objects + 4 * index, spot);
        set(group, member_list::objects_changed, 0);
        gcall<entry::net_event_send_809d>(ctx, member, CLAIM_EVENT, member_id, 1u);
        gcall<entry::spot_planner_send_order>(ctx, p, index, spot + spot_object::position, 0u, 0.0f, entry::spot_order_second.get());
        gcall_virtual(ctx, member, planner_member::SET_HOLD, 0u);
        wr8(p + placed + i, 1);
    }
    if (fallback) gcall<entry::spot_planner_place_formation>(ctx, p);
}

// Each wait starts one hold of the selector.
void wait_state(CpuContext& ctx, u32 p) {
    if (get(p, waiting) != 0) return;
    gcall<entry::countdown_start>(ctx, get(p, spot_planner::table), entry::spot_planner_wait_time.get());
    set(p, waiting, 1);
}
}  // namespace

u32 planner_member_at(CpuContext& ctx, u32 group, u32 index) {
    const u32 id = gcall<entry::list_id_at>(ctx, group, index);
    return gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u);
}

u32 planner_member_sighting(CpuContext& ctx, u32 member) {
    const u32 receiver = get(member, member::receiver);
    if (receiver == 0) return 0;
    const u32 set_addr = get(receiver, planner_member::sensor_set);
    if (set_addr == 0) return 0;
    const u32 sensor = gcall<entry::node_word4_get>(ctx, set_addr);
    if (sensor == 0) return 0;
    return gcall<entry::nearest_sighting_prefer_high>(ctx, sensor);
}

void planner_send_order(CpuContext& ctx, u32 group, u32 index, u32 position, u8 hold, float first, float second) {
    const u32 member = planner_member_at(ctx, group, index);
    if (member == 0) return;
    const u32 msg = move_order_new(ctx, position, hold, 0, planner_member::NONE, first, second);
    if (msg == 0) return;  // an empty message pool gives no order
    // A member without a receiver takes no orders.
    if (const u32 receiver = get(member, member::receiver)) gcall<entry::msg_receiver_post>(ctx, receiver, msg);
    gcall<entry::netmsg_release>(ctx, msg);
}

// a0 planner.
GUEST_ENTRY_RULE(spot_planner_ctor, call kind_a_base_ctor 2, call kind_a_base_ctor -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(spot_planner_ctor) {
    const u32 p = ctx.a0();
    set(p, group, 0u);
    set(p, spare, 0);
    for (u32 i = 0; i < SLOTS; ++i) {
        wr32(p + slots + 4 * i, planner_member::NONE);
        wr8(p + placed + i, 0);
    }
    set(p, anchor_id, planner_member::NONE);
    set(p, count, 0u);
    set(p, waiting, 0);
    set(p, table, planner_table_new(ctx));
}

// a0 planner.
GUEST_FUNCTION_ENTRY_UNKNOWN(spot_planner_dtor) {
    if (const u32 t = get(ctx.a0(), table)) planner_table_delete(ctx, t);
}

// a0 planner, a1 group, a2 count, a3 slot array: the group of this frame. At most five slots
// are taken, whatever count the group gives.
GUEST_ENTRY_RULE(spot_planner_assign, call kind1016_start_step 8, call kind1016_start_step -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(spot_planner_assign) {
    const u32 p = ctx.a0(), g = ctx.a1(), from = ctx.a3();
    const u32 n = std::min(ctx.a2(), SLOTS);
    set(p, anchor_id, get(g, member_list::goal_id));
    set(p, group, g);
    set(p, count, n);
    for (u32 i = 0; i < n; ++i) wr32(p + slots + 4 * i, rd32(from + 4 * i));
}

// a0 planner: one frame.
GUEST_ENTRY_RULE(spot_planner_update, call kind1016_start_step -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(spot_planner_update) {
    const u32 p = ctx.a0(), t = get(p, table);
    gcall<entry::countdown_tick>(ctx, t, entry::frame_time.get());
    switch (get(t, mode_chain::mode)) {
    case ASSIGN:
        gcall<entry::spot_planner_assign_pass>(ctx, p);
        break;
    case WAIT:
        gcall<entry::spot_planner_wait_state>(ctx, p);
        break;
    default:
        break;
    }
    gcall<entry::square_table_clear>(ctx, t);
    const u32 row = get(t, mode_chain::mode) == ASSIGN ? (u32)WAIT : (u32)ASSIGN;
    square_table_fill_row(t, row, entry::spot_planner_row_weight.get());
    gcall<entry::square_table_step>(ctx, t);
}

// a0 planner: the next wait starts a fresh hold.
GUEST_FUNCTION_ENTRY_UNKNOWN(spot_planner_clear_wait) { set(ctx.a0(), waiting, 0); }

// a0 planner: the state-0 action.
GUEST_FUNCTION_ENTRY_UNKNOWN(spot_planner_assign_pass) { assign_pass(ctx, ctx.a0()); }

// a0 planner: the state-2 action.
GUEST_FUNCTION_ENTRY_UNKNOWN(spot_planner_wait_state) { wait_state(ctx, ctx.a0()); }

// a0 planner, a1 member index, a2 address of the spot id; v0 = 1 when one was written.
GUEST_FUNCTION_ENTRY_UNKNOWN(spot_planner_pick_spot) { ctx.v0() = pick_spot(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 planner: the formation fallback.
GUEST_FUNCTION_ENTRY_UNKNOWN(spot_planner_place_formation) { place_formation(ctx, ctx.a0()); }

// a0 planner, a1 member index, a2 position, a3 hold byte, f12 first value, f13 second value.
GUEST_FUNCTION_ENTRY_UNKNOWN(spot_planner_send_order) {
    planner_send_order(ctx, get(ctx.a0(), group), ctx.a1(), ctx.a2(), (u8)ctx.a3(), ctx.getf(12), ctx.getf(13));
}
