// The controllable entity's side of the companion's state record: the full apply for an entity
// steered elsewhere (pose, controller hand-over, the held device or the low-reserve action, the
// bounds) and the lighter one for an entity steered here, which keeps its own pose and controller.
#include "game/entities/companion/companion_state_record.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/weapons/entries.h"

namespace {
using namespace controllable;
namespace cs = ctl_state;

constexpr u32 NONE = 999;
// Slots of the entity's primary table the applies call.
constexpr VOff VT_TAKES_STATE = 12_vb;         // 0: the entity takes nothing from a record
constexpr VOff VT_KEEPS_TINT = 272_vb;         // non-zero: the record's two tint words are not applied
constexpr VOff VT_SET_CONTROLLER = 484_vb;
constexpr VOff VT_COUNTER_RAISED = 488_vb;
constexpr VOff VT_WORD144 = 492_vb;
constexpr VOff VT_MODEL_KEY = 504_vb;          // a1 the pose part's model key
constexpr Field<u32, 32> pose_model_key;
// The controller object's word naming the entity it drives.
constexpr Field<u32, 8> controller_entity;

// Bits of the entity's control flags the record sets.
constexpr u32 E_NODE_KIND_5 = 1u << 8, E_NO_HANDOVER = 1u << 11, E_IN_ZONE = 1u << 13;

bool bit(u32 r, u32 mask) { return (get(r, cs::state_flags) & mask) != 0; }
u32 bit01(u32 r, u32 mask) { return bit(r, mask) ? 1u : 0u; }

void set_control_bit(u32 e, u32 mask, bool on) {
    const u32 f = get(e, control_flags);
    set(e, control_flags, on ? f | mask : f & ~mask);
}

void tint(CpuContext& ctx, u32 r, u32 e) {
    if (gcall_virtual(ctx, e, VT_KEEPS_TINT) == 0)
        gcall<entry::controllable_set_tint>(ctx, e, get(r, cs::word136), get(r, cs::word140));
}

void model_and_capacity(CpuContext& ctx, u32 r, u32 e) {
    gcall_virtual(ctx, e, VT_MODEL_KEY, get(r, pose_model_key));
    gcall<entry::reserve_capacity_set>(ctx, e, get(r, cs::hit_points));
}

// The absorber's view lives in the entity's word +56.
void absorber_view(CpuContext& ctx, u32 r, u32 e) {
    gcall<entry::absorb_meter_view_sync>(ctx, looping_sound.at(e), r, id_of(e));
}

void zone_and_flags(CpuContext& ctx, u32 r, u32 e) {
    set_control_bit(e, E_IN_ZONE, bit(r, cs::IN_ZONE));
    // The last two bits wait for a record after the first one the entity took.
    if ((get(e, control_flags) & NET_STATE_READY) != 0)
        gcall<entry::controllable_flag40_apply>(ctx, e, bit01(r, cs::FLAG7), bit01(r, cs::ALWAYS));
}

u32 find_controller(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, id, 1u);
}

// The old controller lets go only of an entity it still names as its own.
void hand_over(CpuContext& ctx, u32 e, u32 now, u32 to, float time) {
    gcall_virtual(ctx, e, VT_SET_CONTROLLER, to);
    const u32 self = id_of(e);
    if (now != NONE) {
        if (const u32 old = find_controller(ctx, now); old != 0 && get(old, controller_entity) == self)
            gcall<entry::player_replica_set_entity>(ctx, old, NONE, 0u, time);
    }
    if (const u32 next = find_controller(ctx, to))
        gcall<entry::player_replica_set_entity>(ctx, next, self, 0u, time);
}

void apply(CpuContext& ctx, u32 r, u32 e, float time) {
    if (gcall_virtual(ctx, e, VT_TAKES_STATE) == 0) return;
    const bool pose = bit(r, cs::TRANSFORM_RECEIVED);
    gcall<entry::world_object_apply_state>(ctx, r, e, pose ? 0u : 1u, time);
    if (pose)
        gcall<entry::object_set_transform>(ctx, model_base_of(e), r + cs::received_position, r + cs::received_orientation,
                                           get(r, cs::received_time));
    set(id_base_of(e), oroot::ref_name, get(r, cs::definition_key));
    set_control_bit(e, PLAYER_CONTROLLER, bit(r, cs::PLAYER_CONTROLLER));
    tint(ctx, r, e);
    model_and_capacity(ctx, r, e);
    const u32 now = gcall_virtual(ctx, e, vslot::controller_id);
    const u32 to = get(r, cs::controller_id);
    if (to != now && (get(e, control_flags) & E_NO_HANDOVER) == 0) hand_over(ctx, e, now, to, time);
    gcall<entry::controllable_fade_start_apply>(ctx, e, bit01(r, cs::REMOVAL_ANSWERED));
    set_control_bit(e, E_NODE_KIND_5, bit(r, cs::NODE_KIND_5));
    gcall_virtual(ctx, e, VT_COUNTER_RAISED, bit01(r, cs::COUNTER_RAISED));
    if (const u32 held = get(e, part60); held != 0) {
        gcall<entry::device_apply_remote_state>(ctx, held, r);
    } else if (get(r, cs::taken_value) < entry::ctl_state_low_reserve.get()) {  // false for a NaN
        gcall<entry::part60_ensure>(ctx, e);
    }
    set_control_bit(e, E_NO_HANDOVER, bit(r, cs::VEHICLE_SPAWNED));
    gcall<entry::sequence_request_receive>(ctx, e, r + cs::bounds);
    absorber_view(ctx, r, e);
    set(e, id216, get(r, cs::object_id168));
    zone_and_flags(ctx, r, e);
}

void apply_light(CpuContext& ctx, u32 r, u32 e, float time) {
    if (gcall_virtual(ctx, e, VT_TAKES_STATE) == 0) return;
    gcall<entry::world_object_apply_values>(ctx, r, e, 1u, time);
    set(id_base_of(e), oroot::ref_name, get(r, cs::definition_key));
    tint(ctx, r, e);
    model_and_capacity(ctx, r, e);
    gcall_virtual(ctx, e, VT_WORD144, get(r, cs::word144));
    gcall_virtual(ctx, e, VT_COUNTER_RAISED, bit01(r, cs::COUNTER_RAISED));
    set_control_bit(e, E_NO_HANDOVER, bit(r, cs::VEHICLE_SPAWNED));
    gcall<entry::controllable_fade_start_apply>(ctx, e, bit01(r, cs::REMOVAL_ANSWERED));
    set_control_bit(e, E_NODE_KIND_5, bit(r, cs::NODE_KIND_5));
    set(e, id216, get(r, cs::object_id168));
    absorber_view(ctx, r, e);
    zone_and_flags(ctx, r, e);
}
}  // namespace

// a0 record, a1 controllable entity, f12 the message's time value.
GUEST_REGION(controllable_net_apply, 0x08A90984, 0x08A909CC, 0x08A90A10, 0x08A90A50, 0x08A90A9C, 0x08A90AEC, 0x08A90C0C, 0x08A90C34) {
    using L = controllable_net_apply_label;
    switch (const L at = GUEST_LABEL(controllable_net_apply)) {
    case L::at_08A90984:
        break;
    case L::at_08A909CC:  // the epilogue
        return;
    case L::at_08A90A10:  // later steps: which registers hold the record and the entity is not described
    case L::at_08A90A50:
    case L::at_08A90A9C:
    case L::at_08A90AEC:
    case L::at_08A90C0C:
    case L::at_08A90C34:
        label_fatal(ctx, at);
    }
    apply(ctx, ctx.a0(), ctx.a1(), ctx.getf(12));
}

// a0 record, a1 controllable entity steered on this machine, f12 the message's time value.
GUEST_REGION(controllable_net_apply_local, 0x08A90CCC, 0x08A90D14, 0x08A90D60) {
    using L = controllable_net_apply_local_label;
    switch (const L at = GUEST_LABEL(controllable_net_apply_local)) {
    case L::at_08A90CCC:
        break;
    case L::at_08A90D14:  // the epilogue
        return;
    case L::at_08A90D60:
        label_fatal(ctx, at);
    }
    apply_light(ctx, ctx.a0(), ctx.a1(), ctx.getf(12));
}
