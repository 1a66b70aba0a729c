// What a ground vehicle hands on to the vehicle it rides on: while it follows a host, several
// questions and actions of the steerable and vehicle bases are the host's to answer. Also the
// test whether any vehicle of its chain is steered here, the health pair, the foe test and four
// small questions about the current item.
#include "game/effects/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/logic/pool/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/simulation/entries.h"

using namespace gveh;

namespace {
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 EFFECT_FLAGS = 15;
constexpr u32 TEAM_NONE = 4;
constexpr u32 FRIENDLY_ITEM = 0xda0cae3bu;
constexpr u32 ITEM_STATE_6 = 6;
constexpr u32 ENGAGED = 0x400;          // of control_flags
constexpr u32 REPLICATED_BIT0 = 0x1;    // of the vehicle's replicated flags
inline constexpr auto linked_vehicle_id = vehicle::ring_next;
inline constexpr auto replicated_flags = vehicle::flags_c;
// The effect the base shows at the entity; this class shows it at its body's centre.
inline constexpr auto center_effect_def = controllable::spawn_effect_ref;
// The entity's current item (a weapon record), 0 when it holds none: the same slot on every steerable
// entity, so it is asked of the vehicle and of the other entity alike.
constexpr VOff CURRENT_ITEM = 472_vb;
u32 current_item(CpuContext& ctx, u32 e) { return gcall_virtual(ctx, e, CURRENT_ITEM); }

// The item record, as these questions read it.
namespace item {
constexpr Field<u32, 0> state;
constexpr Field<float, 76> state_time;
constexpr Field<float, 144> fill_level;
constexpr Field<float, 148> fill_capacity;
constexpr Field<float, 172> state6_duration;
constexpr Field<u32, 40> kind;
}  // namespace item

u32 own_id(u32 self) { return controllable::id_of(self); }
bool linked(CpuContext& ctx, u32 self) { return gcall<entry::host_link_active>(ctx, self) != 0; }
u32 live_ground_vehicle(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_l>(ctx, u32{entry::ground_vehicle_table}, id, SKIP_REMOVED);
}
bool local(u32 v) { return (get(v, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }

// The links come from the network, so the chain may loop without ever reaching a member that
// links to itself: the walk visits at most as many members as the table holds.
bool chain_local(CpuContext& ctx, u32 self) {
    u32 n = get(self, linked_vehicle_id);
    if (n == own_id(self) || n == OBJECT_ID_NONE) return false;
    const u32 most = get(u32{entry::ground_vehicle_table}, idtab::count);
    for (u32 steps = 0; steps < most; ++steps) {
        const u32 v = live_ground_vehicle(ctx, n);
        if (v == 0) return false;
        if (local(v)) return true;
        n = get(v, linked_vehicle_id);
        if (n == own_id(v)) return false;
    }
    return false;
}

bool query_a(CpuContext& ctx, u32 self) {
    if ((get(self, replicated_flags) & REPLICATED_BIT0) != 0) return true;
    if (gcall<entry::entity_state_query>(ctx, self) != 0) return true;
    if (get(self, host_id) == own_id(self)) return false;
    const u32 h = turret_host(ctx, self);
    return h != 0 && gcall<entry::host_query_a>(ctx, h) != 0;
}

u32 query_b(CpuContext& ctx, u32 self) {
    if (linked(ctx, self)) {
        const u32 h = turret_host(ctx, self);
        return h != 0 ? gcall<entry::host_query_b>(ctx, h) : 1u;
    }
    if (gcall<entry::entity_state_query>(ctx, self) != 0) return 0;
    return gcall<entry::far_from_all_views>(ctx, self);
}

void center_effect(CpuContext& ctx, u32 self) {
    if (linked(ctx, self)) {
        if (const u32 h = turret_host(ctx, self)) gcall<entry::host_center_effect>(ctx, h);
        return;
    }
    const u32 body = gcall<entry::world_object_body_handle>(ctx, self);
    if (body == 0) return;
    const u32 box = gcall<entry::simbody_get_sub328>(ctx, body);
    const float k = entry::center_effect_scale.get();
    GuestFrame frame(ctx, 12);
    for (u32 a = 0; a < 3; ++a) wrf(frame.at(4 * a), k * (rdf(box + 8 * a) + rdf(box + 8 * a + 4)));
    gcall<entry::effect_create_along_direction>(ctx, frame.at(0), u32{entry::vec3_zero}, get(self, center_effect_def),
                                                0u, EFFECT_FLAGS);
}

void engage(CpuContext& ctx, u32 self, u32 other) {
    const u32 cf = get(self, controllable::control_flags);
    if ((cf & ENGAGED) != 0 || gcall<entry::engage_allowed>(ctx, other) == 0) return;
    if (linked(ctx, self)) {
        if (const u32 h = turret_host(ctx, self)) gcall<entry::host_engage>(ctx, h, self);
    } else {
        gcall<entry::definition_record_take_once>(ctx, self, self);
    }
    set(self, controllable::control_flags, get(self, controllable::control_flags) | ENGAGED);
}

void disengage(CpuContext& ctx, u32 self, u32 other) {
    if ((get(self, controllable::control_flags) & ENGAGED) == 0) return;
    if (linked(ctx, self)) {
        if (const u32 h = turret_host(ctx, self)) gcall<entry::host_disengage>(ctx, h, other, self);
    } else {
        gcall<entry::controllable_slot_release>(ctx, self, other, self);
    }
    set(self, controllable::control_flags, get(self, controllable::control_flags) & ~ENGAGED);
}

// The health pair of the vehicle itself or of its host: current from the model part, full from
// the entity.
void health_pair(CpuContext& ctx, u32 self, u32 current_out, u32 full_out) {
    u32 from = self;
    if (get(self, host_id) != own_id(self))
        if (const u32 h = turret_host(ctx, self)) from = h;
    wrf(current_out, get(controllable::model_base_of(from), mobj::level));
    wrf(full_out, get(from, world_obj::max_health));
}

u32 team(CpuContext& ctx, u32 e) { return gcall_virtual(ctx, e, wobj::vslot::team_code); }

bool is_foe(CpuContext& ctx, u32 self, u32 other) {
    if (gcall<entry::vehicle_active_for>(ctx, self, other) != 0) return gcall<entry::host_link_inactive>(ctx, self) != 0;
    if (const u32 it = current_item(ctx, other); it != 0 && get(it, item::kind) == FRIENDLY_ITEM)
        return false;
    const u32 t = team(ctx, self);
    if (t == TEAM_NONE) return false;
    return team(ctx, other) != t;
}

float state6_progress(CpuContext& ctx, u32 self) {
    const u32 it = current_item(ctx, self);
    if (it == 0 || get(it, item::state) != ITEM_STATE_6) return 0.0f;
    const float d = get(it, item::state6_duration);
    if (d == 0.0f) return 0.0f;  // a NaN duration counts as set
    return get(it, item::state_time) / d;
}

float fill_fraction(CpuContext& ctx, u32 self) {
    const u32 it = current_item(ctx, self);
    if (it == 0) return 0.0f;
    const float full = entry::item_fill_full.get(), cap = get(it, item::fill_capacity);
    if (!(cap > 0.0f)) return full;
    float f = get(it, item::fill_level) / cap;
    if (f < 0.0f) f = 0.0f;
    if (f > full) f = full;
    return f;
}
}  // namespace

// a0 ground vehicle; v0 1 when a vehicle of its chain is steered on this machine, else the
// steerable base's answer for the vehicle.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_chain_local) {
    const u32 self = ctx.a0();
    ctx.v0() = chain_local(ctx, self) ? 1u : gcall<entry::view_lod_countdown>(ctx, self);
}
// a0 ground vehicle; v0 1 or 0 (the host answers the first while the vehicle rides on one).
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_query_a) { ctx.v0() = query_a(ctx, ctx.a0()) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_query_b) { ctx.v0() = query_b(ctx, ctx.a0()); }
// a0 ground vehicle: the effect at the centre of its body's box, or the host's.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_center_effect) { center_effect(ctx, ctx.a0()); }
// a0 ground vehicle, a1 the other entity: engaged once (through the host while it rides on one).
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_engage) { engage(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_disengage) { disengage(ctx, ctx.a0(), ctx.a1()); }
// a0 ground vehicle, a1 current health out, a2 full health out.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_health_pair) { health_pair(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 ground vehicle; v0 1 while it follows no host.
GUEST_FUNCTION_ENTRY_UNKNOWN(host_link_inactive) { ctx.v0() = linked(ctx, ctx.a0()) ? 0u : 1u; }
// a0 ground vehicle, a1 another entity; v0 1 for an enemy.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_is_foe) { ctx.v0() = is_foe(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
// a0 ground vehicle; v0 1 while its current item is in state 6.
GUEST_FUNCTION_ENTRY_UNKNOWN(item_state6_active) {
    const u32 it = current_item(ctx, ctx.a0());
    ctx.v0() = it != 0 && get(it, item::state) == ITEM_STATE_6 ? 1u : 0u;
}
// a0 ground vehicle; f0 how far its current item is through state 6 (0 outside it).
GUEST_FUNCTION_ENTRY_UNKNOWN(item_state6_progress) { ctx.setf(0, state6_progress(ctx, ctx.a0())); }
// a0 ground vehicle; f0 its current item's fill, bounded by the full fraction (full without a
// capacity).
GUEST_FUNCTION_ENTRY_UNKNOWN(item_fill_fraction) { ctx.setf(0, fill_fraction(ctx, ctx.a0())); }
// a0 ground vehicle; f0 the hold progress the companion last sent.
GUEST_FUNCTION_ENTRY_UNKNOWN(hold_progress_get) { ctx.setf(0, get(ctx.a0(), hold_progress)); }
