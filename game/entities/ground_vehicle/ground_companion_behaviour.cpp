// What the ground vehicle's companion does each frame: it follows its class's turret parts,
// attaches itself once to its host at its mount point, takes its team (from the host, the anchor
// or its side flags), runs the hold timer that makes it available once its anchor has been held
// long enough, keeps its active state in step and comes back whole once repaired. And the
// destruction that wrecks it, and the small queries the companion base asks of it.
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_companion.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/gameplay/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace gcomp;

namespace {
constexpr u32 PROP_REF_A = 0x065bcc42u, PROP_REF_B = 0xacc75fa6u, PROP_WRECK = 0x97f75049u;
constexpr u32 PROP_INTACT = 0x0035e57du;
// The host's named mount points are references of its class from this hash on.
constexpr u32 PROP_MOUNT_POINT = 0x71299446u;
constexpr i32 GAME_TYPE_FREE = 5;
constexpr u32 LINK_RESTORED = 0x271e;
constexpr u32 LINK_STATE_0 = 0x2722;  // then 0x2723 and 0x2724 for states 1 and 2
constexpr u32 MSG_TEAM_MISMATCH = 0x8065, TEAM_MISMATCH_BYTES = 8;
constexpr u32 CURRENT_MODE = 2;      // team_code_for_side: the session's own variant
constexpr u32 NET_ID_LOW = 1000, NET_ID_HIGH = 99999;
// The anchor's team code and the word that takes the companion's availability.
constexpr Field<u32, 4> anchor_team;
constexpr Field<u32, 144> anchor_state;
// The occupant's team code.
constexpr Field<u32, 4> member_team;
// The destruction record's flag word.
constexpr u32 DESTRUCTION_WORDS = 8;

template <class F>
void set_bits(u32 c, F f, u32 bits, bool on) {
    set(c, f, on ? get(c, f) | bits : get(c, f) & ~bits);
}

u32 class_ref(CpuContext& ctx, u32 c, u32 hash) { return gcall<entry::param_get_ref>(ctx, get(c, class_record), hash, 0u); }
u32 find_host(u32 c) { return get(c, host_id) == NONE ? 0u : vehicle_companion::find_member(get(c, host_id)); }
u32 find_anchor(u32 c) { return id_table_find(entry::objective_table, get(c, anchor_id), true, Flavour::id_vbase); }
bool free_game() { return entry::game_type.get() == GAME_TYPE_FREE; }

void turret_mode_update(CpuContext& ctx, u32 c) {
    const bool a = class_ref(ctx, c, PROP_REF_A) != 0, b = class_ref(ctx, c, PROP_REF_B) != 0;
    set(c, turret_mode, (a ? 2u : 0u) | (b ? 1u : 0u));
}

void mount_update(CpuContext& ctx, u32 c) {
    if ((get(c, vc_flags) & VC_MOUNTED) != 0 || !is_mounted(c)) return;
    const u32 host = find_host(c);
    if (host == 0 || companion::body_of(host) == 0 || companion::body_of(c) == 0) return;
    const u32 index = get(c, mount_index);
    if (index >= MOUNT_POINTS) return;  // only eight named points exist: a higher index never attaches
    const u32 point = class_ref(ctx, host, PROP_MOUNT_POINT + index);
    if (gcall<entry::sim_object_link_update_a>(ctx, sim_of(c), own_id(host), point, 0u) != 0)
        set_bits(c, vc_flags, VC_MOUNTED, true);
}

u32 side_team_code(CpuContext& ctx, u32 c) {
    if (get(c, side0) != 0) return gcall<entry::team_code_for_side>(ctx, 0u, CURRENT_MODE);
    if (get(c, side1) != 0) return gcall<entry::team_code_for_side>(ctx, 1u, CURRENT_MODE);
    return NO_TEAM;
}

void team_update(CpuContext& ctx, u32 c) {
    const u32 old = get(c, team);
    u32 wanted = old;
    if (is_mounted(c)) {
        if (const u32 host = find_host(c)) wanted = get(host, team);
        set_bits(c, status_flags, SF_BIT4, false);
    } else {
        if (get(c, anchor_id) != NONE) {
            if (const u32 a = find_anchor(c)) {
                const u32 t = get(a, anchor_team);
                if (t != NO_TEAM) wanted = t;
                else if (anchor_bound(c)) wanted = NO_TEAM;
            }
            set_bits(c, status_flags, SF_BIT4, false);
        }
        const u32 code = gcall<entry::vehicle_companion_team_code>(ctx, c);
        if (code != NO_TEAM) wanted = code;
    }
    if (wanted == old) return;
    if (get(c, member_id) != NONE) {
        const u32 occupant = id_table_find(entry::member_table, get(c, member_id), true, Flavour::id_vbase);
        if (occupant != 0 && get(occupant, member_team) != wanted && !(free_game() && wanted == NO_TEAM)) {
            object_message_send(ctx, MSG_TEAM_MISMATCH, TEAM_MISMATCH_BYTES, 0u, object_of(c), own_id(c),
                                [&](u32, u32 p) { wr32(p + 4, get(c, member_id)); });
        }
    }
    set(c, team, wanted);
}

void set_state(CpuContext& ctx, u32 c, u32 s) {
    if (s == get(c, avail_state)) return;
    set(c, avail_state, s);
    if (s <= AVAIL_READY) gcall<entry::object_fire_links>(ctx, object_of(c), LINK_STATE_0 + s);
}

void hold_update(CpuContext& ctx, u32 c) {
    const u32 previous = get(c, last_team);
    set(c, last_team, get(c, team));
    if (get(c, hold_enabled) == 0) return;
    u32 wanted = get(c, avail_state);
    bool advance = true;
    if (is_wrecked(c)) {
        wanted = AVAIL_WRECKED;
        advance = false;
    }
    if (free_game()) {
        wanted = AVAIL_READY;
        advance = false;
    }
    if (get(c, anchor_id) == NONE) {
        gcall<entry::vehicle_companion_set_state>(ctx, c, AVAIL_READY);
        return;
    }
    gcall<entry::vehicle_companion_set_state>(ctx, c, wanted);
    if (const u32 a = find_anchor(c)) set(a, anchor_state, get(c, avail_state));
    if (!advance) return;
    if (get(c, last_team) == NO_TEAM || get(c, last_team) != previous) {
        set(c, hold_timer, 0.0f);
        gcall<entry::vehicle_companion_set_state>(ctx, c, AVAIL_WAITING);
        return;
    }
    set(c, hold_timer, get(c, hold_timer) + entry::game_delta.get());
    if (entry::sway_tuning_on.get() != 0) set(c, hold_timer, entry::ground_companion_tuning_hold_time.get());
    if (get(c, hold_timer) >= get(c, hold_time_2)) gcall<entry::vehicle_companion_set_state>(ctx, c, AVAIL_READY);
    else if (get(c, hold_timer) >= get(c, hold_time_1)) gcall<entry::vehicle_companion_set_state>(ctx, c, AVAIL_FIRST_HOLD);
}

bool has_entity(CpuContext& ctx, u32 c) { return gcall<entry::has_object_id>(ctx, c) != 0; }

void active_sync(CpuContext& ctx, u32 c) {
    bool wanted;
    if (is_wrecked(c) || has_entity(ctx, c)) wanted = false;
    else if ((get(c, companion_flags) & CF_MAY_ACTIVATE) == 0 || get(c, team) == NO_TEAM) wanted = false;
    else if (anchor_bound(c)) wanted = get(c, avail_state) == AVAIL_READY;
    else wanted = (get(c, vc_flags) & VC_STAND_ALONE) != 0;
    if (wanted != ((get(c, companion_flags) & CF_ACTIVE) != 0))
        gcall<entry::companion_vehicle_set_enabled>(ctx, c, wanted ? 1u : 0u);
}

void restore(CpuContext& ctx, u32 c) {
    set_bits(c, vc_flags, VC_WRECKED, false);
    set_bits(c, status_flags, SF_WRECKED, false);
    shape_set(ctx, c, class_ref(ctx, c, PROP_INTACT));
    if (companion::body_of(c) != 0) gcall<entry::sim_object_shape_update>(ctx, sim_of(c));
    gcall<entry::object_fire_links>(ctx, object_of(c), LINK_RESTORED);
}

void wreck_flags(u32 c) {
    set_bits(c, vc_flags, VC_WRECKED, true);
    set_bits(c, status_flags, SF_WRECKED, true);
}

void destroyed(CpuContext& ctx, u32 c, u32 r) {
    if (!is_mounted(c) && is_wrecked(c)) return;  // a wreck standing alone is not destroyed again
    set(c, wreck_by_net, u8{gcall<entry::id_in_high_range>(ctx, c) != 0 ? u8{1} : u8{0}});
    {
        GuestFrame frame(ctx, 4 * DESTRUCTION_WORDS);
        const u32 copy = frame.at(0);
        for (u32 i = 0; i < DESTRUCTION_WORDS; ++i) wr32(copy + 4 * i, rd32(r + 4 * i));
        gcall<entry::companion_vehicle_destroyed>(ctx, c, copy);
    }
    if (get(c, turret_mode) < 2) {
        gcall<entry::companion_on_killed>(ctx, c, r);
        wreck_flags(c);
        return;
    }
    if (gcall<entry::class_flag_query>(ctx, c) != 0) {
        gcall<entry::companion_on_killed>(ctx, c, r);
        return;
    }
    wreck_flags(c);
    if (const u32 wreck = class_ref(ctx, c, PROP_WRECK)) shape_set(ctx, c, wreck);
    if (companion::body_of(c) != 0) gcall<entry::sim_object_shape_update>(ctx, sim_of(c));
    if (get(c, link_word) != NONE) gcall<entry::companion_state_flag8_update>(ctx, c, NONE);
    gcall<entry::companion_on_killed>(ctx, c, r);
}
}  // namespace

// ---- The frame ----------------------------------------------------------------------------------
// a0 companion.
GUEST_ENTRY_RULE(vehicle_companion_update, calls * companion_vehicle_update * * companion_vehicle_team_flag_update * * *)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_update) {
    const u32 c = ctx.a0();
    gcall<entry::vehicle_companion_turret_mode_update>(ctx, c);
    gcall<entry::companion_vehicle_update>(ctx, c);
    const u32 sim = sim_of(c);
    if (get(sim, simo::health) >= get(sim, simo::health_max) && is_wrecked(c)) gcall<entry::vehicle_companion_restore>(ctx, c);
    gcall<entry::vehicle_companion_mount_update>(ctx, c);
    gcall<entry::companion_vehicle_team_flag_update>(ctx, c);
    gcall<entry::vehicle_companion_team_update>(ctx, c);
    gcall<entry::vehicle_companion_hold_update>(ctx, c);
    gcall<entry::vehicle_companion_active_sync>(ctx, c);
    if (get(c, entity_id) != NONE) set(c, last_entity_id, get(c, entity_id));
}

// Each step: a0 companion.
GUEST_ENTRY_RULE(vehicle_companion_turret_mode_update, call vehicle_companion_update 1, call vehicle_companion_update -8)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_turret_mode_update) { turret_mode_update(ctx, ctx.a0()); }
// v0 whether the turret mode is below 2 (part B not fitted).
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_turret_mode_small) { ctx.v0() = get(ctx.a0(), turret_mode) < 2 ? 1u : 0u; }
GUEST_ENTRY_RULE(vehicle_companion_mount_update, call vehicle_companion_update 4, call vehicle_companion_update -5)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_mount_update) { mount_update(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(vehicle_companion_team_update, call vehicle_companion_update 6, call vehicle_companion_update -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_team_update) { team_update(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(vehicle_companion_hold_update, call vehicle_companion_update 7, call vehicle_companion_update -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_hold_update) { hold_update(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(vehicle_companion_active_sync, call vehicle_companion_update 8, call vehicle_companion_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_active_sync) { active_sync(ctx, ctx.a0()); }
// a1 the new availability state.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_set_state) { set_state(ctx, ctx.a0(), ctx.a1()); }
GUEST_ENTRY_RULE(vehicle_companion_restore, call vehicle_companion_update 3, call vehicle_companion_update -6)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_restore) { restore(ctx, ctx.a0()); }
// a1 the destruction record (eight words).
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_destroyed) { destroyed(ctx, ctx.a0(), ctx.a1()); }

// ---- Queries ------------------------------------------------------------------------------------
// f0 how far the hold has come towards the first hold time, 0 while that time is not positive.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_hold_progress) { ctx.setf(0, hold_progress(ctx.a0())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_is_mounted) { ctx.v0() = is_mounted(ctx.a0()) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_not_mounted) { ctx.v0() = is_mounted(ctx.a0()) ? 0u : 1u; }
// v0 0 standing alone; else 1 for an entity of this machine (or none of the network), 3 for
// one of another machine.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_mount_relation) {
    const u32 c = ctx.a0();
    const u32 e = get(c, entity_id);
    if (!is_mounted(c)) ctx.v0() = 0;
    else if (e >= NET_ID_LOW && e <= NET_ID_HIGH) ctx.v0() = gcall<entry::object_is_local>(ctx, c) != 0 ? 1u : 3u;
    else ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_wreck_query) {
    const u32 c = ctx.a0();
    ctx.v0() = get(c, wreck_by_net) != 0 || get(c, turret_mode) < 2 ? 1u : 0u;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_team_code) { ctx.v0() = side_team_code(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_float_query) {
    const u32 c = ctx.a0();
    const bool ask = is_mounted(c) || gcall<entry::class_flag_query>(ctx, c) != 0;
    ctx.setf(0, ask ? gcall_f<entry::companion_host_float>(ctx, c) : 0.0f);
}
// The base's two flag queries: wrecked, and availability bound to the anchor's hold.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_is_wrecked) { ctx.v0() = is_wrecked(ctx.a0()) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_anchor_bound) { ctx.v0() = anchor_bound(ctx.a0()) ? 1u : 0u; }

// a1 a request record: the companion's own when it stands alone, else its host's.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_forward) {
    const u32 c = ctx.a0(), request = ctx.a1();
    if (!is_mounted(c)) {
        gcall<entry::companion_forward_base>(ctx, c, request);
        return;
    }
    if (const u32 host = vehicle_companion::find_member(get(c, host_id))) gcall<entry::companion_request>(ctx, host, request);
}

// a1 byte: on starts and activates the logic node (telling it of target_id when there is one),
// off stops it.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_set_node_active) { vehicle_companion::companion_node_switch(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

namespace gcomp {
float hold_progress(u32 c) {
    const float first = get(c, hold_time_1);
    if (!(first > 0.0f)) return 0.0f;
    const float p = get(c, hold_timer) / first;
    const float bound = entry::ground_companion_progress_bound.get();
    return p > bound ? bound : p;
}
}  // namespace gcomp
