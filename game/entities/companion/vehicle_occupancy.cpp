// What every vehicle companion does when an occupant gets in or out, before a class adds its own
// work: the occupant's pose, team and counters are taken over, the occupant is bound to the
// vehicle (or switched off while it rides hidden), activity changes hands, an emptied ring
// gives up its team, and a leaving occupant's whole state goes out to every machine.
#include "game/replicated/level/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/logic/core/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"

using namespace vehicle_companion;

namespace {
constexpr u32 KEY_ATTACHED = 10013, KEY_DETACHED = 10015;
constexpr u32 TEAM_NONE = 4;
constexpr u32 A_KEEPS_TEAM = 1u << 1;            // of flags_a
constexpr u32 C_CONTROLLER_PENDING = 1u << 4;    // of flags_c, cleared once the controller agrees
constexpr u32 C_HEAD_RESET_BY_MEMBER = 1u << 8;  // of the head's flags_c
constexpr u32 OCCUPANT_ACTIVE = 1u << 0;         // of the occupant's flag word
constexpr Field<i32, 104> counter_a;
constexpr Field<i32, 108> counter_b;
constexpr Field<u32, 272> occupant_word272;

constexpr VOff VT_SET_ACTIVE = 140_vb, VT_SET_VELOCITY = 136_vb, VT_AFTER_DETACH = 96_vb, VT_SWITCHES = 280_vb;
constexpr VOff VT_SIM_ORIENTATION = 24_vb;
constexpr VOff VT_CONTROLLER_AGREES = 144_vb;  // of a controller
constexpr VOff VT_SIM_REFRESH = 12_vb, VT_SIM_SETTLE = 16_vb;

constexpr u32 MSG_STATE = 108, MSG_STATE_SIZE = 244;
constexpr u32 SCRATCH_CAPACITY = 255;

bool flagged(CpuContext& ctx, u32 v) { return gcall<entry::class_flag_query>(ctx, v) != 0; }
bool hides(u32 v) { return (get(v, flags_a) & A_HIDES_OCCUPANT) != 0; }
u32 find_controller(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_f>(ctx, u32{entry::all_objects_table}, id, 1u); }

void bind(CpuContext& ctx, u32 v, u32 occ) {
    if (hides(v)) return void(gcall<entry::object_set_state_bit>(ctx, companion::object_part(occ), 0u));
    const u32 sim = companion::sim_part(occ);
    const u32 p = gcall_virtual(ctx, sim, companion::VT_SIM_POSITION);
    for (u32 i = 0; i < 3; ++i) wr32(v + occupant_position + 4 * i, rd32(p + 4 * i));
    const u32 turn = gcall_virtual(ctx, sim, VT_SIM_ORIENTATION);
    for (u32 i = 0; i < 9; ++i) wr32(v + occupant_orientation + 4 * i, rd32(turn + 4 * i));
    const u32 target = get(v, link_target) == NONE ? own_id(v) : get(v, link_target);
    gcall<entry::sim_object_link_update_a>(ctx, sim, target, gcall<entry::companion_vehicle_link_ref>(ctx, v), 0u);
}

// After the team code: activity, the copied counters, the switches and the controller's word.
void attach_rest(CpuContext& ctx, u32 v, u32 occ, bool a) {
    gcall_virtual(ctx, v, VT_SET_ACTIVE, a ? 0u : 1u);
    set(v, counter_b, get(occ, counter_b));
    set(v, counter_a, get(occ, counter_a));
    for (u32 i = 0; i < switch_count; ++i) wr8(v + switches + i, 0);
    const u32 k = find_controller(ctx, get(v, companion::controller_id));
    if (k != 0 && gcall_virtual(ctx, k, VT_CONTROLLER_AGREES) != 0) set(v, flags_c, get(v, flags_c) & ~C_CONTROLLER_PENDING);
    gcall_virtual(ctx, v, VT_SWITCHES, 0u);
}

void attach(CpuContext& ctx, u32 v, u32 occ, bool a, bool b) {
    gcall<entry::watcher_notify_attach>(ctx, v);
    if (b) gcall<entry::object_fire_links>(ctx, companion::object_part(v), KEY_ATTACHED);
    if (!flagged(ctx, v)) bind(ctx, v, occ);
    set(v, companion::team, get(occ, companion::team));
    if (!a && (get(occ, companion::flags) & OCCUPANT_ACTIVE) != 0) gcall_virtual(ctx, occ, VT_SET_ACTIVE, 0u);
    attach_rest(ctx, v, occ, a);
}

void settle_head(CpuContext& ctx, u32 v) {
    const u32 head = find_member(get(v, ring_head));
    if (head == 0) return;
    const bool empty = gcall<entry::companion_ring_has_occupant>(ctx, v) == 0;
    const bool keeps = (get(v, flags_a) & A_KEEPS_TEAM) != 0;
    const bool by_member = (get(head, flags_c) & C_HEAD_RESET_BY_MEMBER) != 0;
    if (empty && !keeps && !by_member) set(head, companion::team, TEAM_NONE);
    if (head == v) {
        gcall_virtual(ctx, head, VT_SET_VELOCITY, u32{entry::vec3_zero});
    } else if (empty && by_member && !keeps) {
        gcall_virtual(ctx, head, VT_SET_ACTIVE, 0u);
        gcall_virtual(ctx, head, VT_SET_VELOCITY, u32{entry::vec3_zero});
        set(head, companion::team, TEAM_NONE);
    }
}

void send_state(CpuContext& ctx, u32 occ) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_STATE, MSG_STATE_SIZE, u32{get(companion::object_part(occ), oroot::type_id)}, 0u);
    if (m == 0) return;
    if (const u32 payload = get(m, netmsg::payload)) {
        // A pooled payload keeps what its last user left; the writer does not fill every byte.
        guest_fill(payload, 0, MSG_STATE_SIZE);
        gcall<entry::soldier_state_fill>(ctx, payload, occ);
    }
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    set(m, netmsg::id, own_id(occ));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

void detach_tail(CpuContext& ctx, u32 v, u32 occ, bool a) {
    if (!a) {
        gcall_virtual(ctx, occ, VT_SET_ACTIVE, 1u);
        set(occ, occupant_word272, NONE);
    }
    gcall_virtual(ctx, v, VT_SET_ACTIVE, 0u);
    send_state(ctx, occ);
    gcall_virtual(ctx, v, VT_AFTER_DETACH);
    gcall_virtual(ctx, v, VT_SWITCHES, 1u);
}

void detach(CpuContext& ctx, u32 v, u32 occ, bool a) {
    gcall<entry::watcher_notify_detach>(ctx, v);
    gcall<entry::object_fire_links>(ctx, companion::object_part(v), KEY_DETACHED);
    if (!flagged(ctx, v)) {
        if (!hides(v)) gcall<entry::sim_object_link_update_b>(ctx, companion::sim_part(occ));
        else gcall<entry::object_set_state_bit>(ctx, companion::object_part(occ), 1u);
        gcall<entry::companion_put_occupant_out>(ctx, v, occ);
    }
    settle_head(ctx, v);
    detach_tail(ctx, v, occ, a);
}

void set_sim_bit9(CpuContext& ctx, u32 v, bool on) {
    const u32 sim = companion::sim_part(v);
    gcall<entry::sim_object_set_bit9>(ctx, sim, on ? 1u : 0u);
    if (on) {
        const bool made = entry::nav_block_results.get() == 0;
        if (made) gcall<entry::nav_block_workspace_alloc>(ctx, SCRATCH_CAPACITY);
        gcall_virtual(ctx, sim, VT_SIM_REFRESH, 1u);
        if (made) gcall<entry::nav_block_workspace_free>(ctx);
    }
    gcall_virtual(ctx, sim, VT_SIM_SETTLE, 0u);
}
}  // namespace

// a0 vehicle companion, a1 occupant, a2 byte: the occupant stays active, a3 byte: the vehicle's
// own links fire too. The labels sit inside the steps, with registers nothing describes.
GUEST_REGION(companion_vehicle_attach_occupant, 0x08A7A40C, 0x08A7A440, 0x08A7A474, 0x08A7A490, 0x08A7A61C) {
    using L = companion_vehicle_attach_occupant_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_attach_occupant)) {
    case L::at_08A7A40C:
        attach(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, (ctx.a3() & 0xFFu) != 0);
        return;
    case L::at_08A7A440:
    case L::at_08A7A474:
    case L::at_08A7A490:
    case L::at_08A7A61C:
        label_fatal(ctx, at);
    }
}

// a0 vehicle companion, a1 occupant, a2 byte: the occupant's activity is left alone. The labels
// sit inside the steps, with registers nothing describes.
GUEST_REGION(companion_vehicle_detach_occupant, 0x08A7A674, 0x08A7A6E0, 0x08A7A6F0, 0x08A7A754, 0x08A7A768, 0x08A7A770) {
    using L = companion_vehicle_detach_occupant_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_detach_occupant)) {
    case L::at_08A7A674:
        detach(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0);
        return;
    case L::at_08A7A6E0:
    case L::at_08A7A6F0:
    case L::at_08A7A754:
    case L::at_08A7A768:
    case L::at_08A7A770:
        label_fatal(ctx, at);
    }
}

// a0 vehicle companion, a1 flag byte: the simulation part's link-blocking bit, refreshed with
// the shared scratch arrays at hand when it goes on, then the part settled.
GUEST_REGION(companion_vehicle_set_sim_bit9, 0x08A7A908, 0x08A7A958, 0x08A7A97C, 0x08A7A980) {
    using L = companion_vehicle_set_sim_bit9_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_set_sim_bit9)) {
    case L::at_08A7A908:
        set_sim_bit9(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0);
        return;
    case L::at_08A7A958:
    case L::at_08A7A97C:
    case L::at_08A7A980:
        label_fatal(ctx, at);
    }
}
