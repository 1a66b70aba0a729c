// The ground vehicle's side of the companion's state record: the full apply (a vehicle steered
// elsewhere, and every vehicle's first record) and the light one (the vehicle steered here once
// its first record is in), the notice to one side's players when the sway profile changes, and
// the class's message handler, which passes every message on to the vehicles' shared one.
#include "game/events/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_companion.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_messages.h"
#include "game/flow/session/entries.h"
#include "game/hud/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/replicated/base/world_object.h"

using namespace gveh;

namespace {
constexpr u16 KIND_HOST_RELEASE = 0x80a9;
constexpr u32 INSTANCE_KEY_UNLISTED = 0xf033bf30u;
constexpr u32 NOTICE_PROFILE_1 = 0x0cea16a5u, NOTICE_PROFILE_2 = 0xb8d64bdcu;
constexpr u32 MODE_NOTICES = 0x2;  // of the session's mode flags
constexpr u32 WRECK = 0x8;         // of the replicated flags
constexpr u32 POSED = controllable::NET_STATE_READY, LOCAL = controllable::LOCAL_CONTROL;
constexpr VOff replication_gate = 12_vb;

namespace rec = gcomp::rec;

void set_turret_flag(u32 self, u32 bit, bool on) {
    const u32 f = get(self, turret_flags);
    set(self, turret_flags, on ? f | bit : f & ~bit);
}

// The fields both forms take.
void take_links(CpuContext& ctx, u32 r, u32 self) {
    set(self, host_id, get(r, rec::host_id));
    gcall<entry::vehicle_entity_set_occupant>(ctx, self, get(r, rec::member_id));
    set(self, vehicle::ring_next, get(r, rec::peer_id));
}

void net_apply(CpuContext& ctx, u32 r, u32 self, bool apply_aim, float time) {
    if (gcall_virtual(ctx, self, replication_gate) == 0) return;
    gcall<entry::controllable_net_apply>(ctx, r, self, time);
    take_links(ctx, r, self);
    gcall_virtual(ctx, self, controllable::vslot::set_target, get(r, rec::net_word));
    set(self, vehicle::flags_c, get(r, rec::status_flags));
    set(self, control_bits, get(r, rec::setup_flags));
    set(self, host_point, get(r, rec::mount_index));
    gcall<entry::turret_sweep_set>(ctx, self, get(r, rec::sweep) != 0 ? 1u : 0u);
    set(self, avail_state, u32{get(r, rec::avail_state)});
    set(self, hold_progress, get(r, rec::hold_progress));
    if (apply_aim) {
        const float p = get(r, rec::aim_pitch), y = get(r, rec::aim_yaw);
        gcall<entry::turret_set_angles>(ctx, self, p, y);
        gcall<entry::turret_node_orient>(ctx, self, p, y, time);
    }
    set_turret_flag(self, REDUCED_STATE, false);
}

void net_apply_own(CpuContext& ctx, u32 r, u32 self, float time) {
    if (gcall_virtual(ctx, self, replication_gate) == 0) return;
    // The common part: the applier the controllable's own handler uses for an entity steered
    // on this machine, taking (record, entity, time). This step is also found under the name of
    // `controllable_net_build`, but that routine is the companion's record writer: it takes
    // (record, companion), fills the buffer from the companion and reads no time, so here it
    // would overwrite the record just received. The applier is the routine meant.
    gcall<entry::controllable_net_apply_local>(ctx, r, self, time);
    take_links(ctx, r, self);
    set(self, vehicle::flags_c, get(r, rec::status_flags));
    set(self, host_point, get(r, rec::mount_index));
    gcall<entry::turret_sweep_set>(ctx, self, u32{get(r, rec::sweep)});
    set(self, avail_state, u32{get(r, rec::avail_state)});
    set_turret_flag(self, REDUCED_STATE, true);
    set(self, hold_progress, get(r, rec::hold_progress));
}

void take_state(CpuContext& ctx, u32 self, u32 m, u32 p) {
    const float time = rdf(netmsg::time.at(m));
    const u32 cf = get(self, controllable::control_flags);
    if ((cf & LOCAL) != 0 && (cf & POSED) != 0) return net_apply_own(ctx, p, self, time);
    net_apply(ctx, p, self, (get(self, turret_flags) & SWEEP_ON) == 0, time);
    if ((get(self, controllable::control_flags) & POSED) != 0) return;
    vehicle::vehicle_pose_copy(ctx, self);
    set_turret_flag(self, WRECK_MIRROR, (get(self, vehicle::flags_c) & WRECK) != 0);
    set(self, controllable::control_flags, get(self, controllable::control_flags) | POSED);
    if (get(self + REPLICATED_AT, oroot::ref_name) == INSTANCE_KEY_UNLISTED) gcall<entry::object_list_remove_b>(ctx, self);
}

void announce(CpuContext& ctx, u32 self, u32 profile) {
    const u32 hash = profile == 1 ? NOTICE_PROFILE_1 : profile == 2 ? NOTICE_PROFILE_2 : 0u;
    if (hash == 0) return;
    const u32 side = gcall<entry::team_to_side>(ctx, gcall_virtual(ctx, self, wobj::vslot::team_code));
    gcall<entry::net_msg_8d_send_team>(ctx, hash, side, 1u, 1u);
}

u32 handle(CpuContext& ctx, u32 self, u32 m) {
    const u16 kind = get(m, netmsg::kind);
    if (kind == KIND_HOST_RELEASE && gcall<entry::host_link_active>(ctx, self) != 0) {
        gcall<entry::host_link_release>(ctx, self);
        return 1;
    }
    if (kind == vehicle::KIND_STATE || kind == vehicle::KIND_STATE_TO_ONE) {
        // A record shorter than the ground vehicle's layout is left to the shared handler, which
        // drops it too.
        if (netmsg::payload_holds(m, rec::size)) {
            const u32 before = gcall<entry::sway_profile>(ctx, self);
            take_state(ctx, self, m, get(m, netmsg::payload));
            const u32 after = gcall<entry::sway_profile>(ctx, self);
            if (after != before && (entry::mode_flags.get() & MODE_NOTICES) != 0) announce(ctx, self, after);
        }
    }
    return gcall<entry::vehicle_handle_message>(ctx, self, m);
}
}  // namespace

// a0 ground vehicle, a1 message; v0 1 when handled.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_handle_message) { ctx.v0() = handle(ctx, ctx.a0(), ctx.a1()); }
// a0 record, a1 ground vehicle, a2 byte: the turret angles too, f12 the message's stamp.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_net_apply) {
    net_apply(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, ctx.getf(12));
}
// a0 record, a1 ground vehicle, f12 the message's stamp: the light form.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_net_apply_own) { net_apply_own(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }
