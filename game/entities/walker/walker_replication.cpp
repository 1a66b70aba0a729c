// A walker on every machine: the controlling one sums up its gait machine in five bits and sends
// them with the vehicle's snapshot (message 0x8043, which its companion keeps); every machine's
// walker takes the companion's state record (108 and 109) through the shared vehicle code and
// replays the record's gait bits on its own machine. The first record also places the walker.
// The vehicle snapshot the walker shares with the other vehicles is here too.
//
// Records and snapshots come from other machines or go into pooled payloads: each is read or
// written only when its payload is long enough for its layout.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/entities/walker/walker_companion.h"
#include "game/math/rotation.h"
#include "game/math/transform.h"
#include "game/netlayer/messages/net_message.h"

using namespace walker;

namespace {
constexpr u32 KIND_STATE = 108;
constexpr u32 POSED = controllable::NET_STATE_READY;

// Bits of the gait word.
constexpr u32 GAIT_WALK = 1u << 0, GAIT_TURN_NEGATIVE = 1u << 1, GAIT_TURN_POSITIVE = 1u << 2;
constexpr u32 GAIT_RUN = 1u << 3, GAIT_BACKWARD = 1u << 4;
constexpr u32 GAIT_ALL = 0x1F;

// The snapshot payload: the vehicle's words, then the walker's gait word.
namespace snap {
constexpr u32 angles = 0, state_vector = 12, position = 24;
constexpr Field<u32, 52> related_id;
constexpr Field<u32, 56> control_bits;
constexpr Field<float, 60> pitch_rate;
constexpr Field<float, 64> yaw_rate;
constexpr Field<float, 68> rate_word;
constexpr u32 vehicle_size = 72;
constexpr Field<u32, 72> gait;
constexpr u32 walker_size = 76;
}  // namespace snap

u32 machine_of(u32 self) { return get(self, state_machine); }

u32 gait_word(u32 machine) {
    u32 bits = 0;
    switch (get(machine, gait::state)) {
    case 1:
    case 2:
    case 5:
    case 6: bits |= GAIT_WALK; break;
    case 8: bits |= GAIT_TURN_NEGATIVE; break;
    case 9: bits |= GAIT_TURN_POSITIVE; break;
    default: break;
    }
    if (get(machine, gait::running) != 0) bits |= GAIT_RUN;
    if (get(machine, gait::backward) != 0) bits |= GAIT_BACKWARD;
    return bits;
}

void vehicle_snapshot(CpuContext& ctx, u32 self, u32 m) {
    if (!netmsg::payload_holds(m, snap::vehicle_size)) return;
    const u32 p = get(m, netmsg::payload);
    vec3_put(p + snap::angles, euler_from_matrix(mat3_at(gcall_virtual(ctx, self, controllable::vslot::rotation))));
    vec3_put(p + snap::position, vec3_at(gcall_virtual(ctx, self, controllable::vslot::position)));
    // The state vector and the related id are the vehicle's own methods, asked through its table
    // at the slots the image's tables give (the same two the ground vehicle's snapshot asks).
    gcall_virtual_at(ctx, self, entry::vehicle_state_vector_slot.get(), p + snap::state_vector);
    set(p, snap::related_id, gcall_virtual_at(ctx, self, entry::vehicle_state_word_slot.get()));
    set(p, snap::control_bits, get(self, control_bits));
    set(p, snap::pitch_rate, get(self, vehicle::assist_pitch));
    set(p, snap::yaw_rate, get(self, vehicle::assist_yaw));
    set(p, snap::rate_word, get(self, vehicle::float764));
}

void walker_snapshot(CpuContext& ctx, u32 self, u32 m) {
    if (netmsg::payload_holds(m, snap::walker_size)) {
        const u32 p = get(m, netmsg::payload);
        // A walker without a machine has no gait to report: it reads as standing.
        const u32 m_at = machine_of(self);
        const u32 bits = m_at != 0 ? gait_word(m_at) : 0u;
        set(p, snap::gait, (get(p, snap::gait) & ~GAIT_ALL) | bits);
    }
    gcall<entry::vehicle_snapshot_write>(ctx, self, m);
}

void apply_gait(CpuContext& ctx, u32 self, u32 bits) {
    const u32 m = machine_of(self);
    if (m == 0) return;
    set(m, gait::backward, u8{0});
    set(m, gait::running, u8{0});
    if ((bits & GAIT_TURN_NEGATIVE) != 0) {
        gcall_virtual(ctx, m, gait::vslot::stand);
        gcall_virtual(ctx, m, gait::vslot::turn_negative);
    } else if ((bits & GAIT_TURN_POSITIVE) != 0) {
        gcall_virtual(ctx, m, gait::vslot::stand);
        gcall_virtual(ctx, m, gait::vslot::turn_positive);
    } else if ((bits & GAIT_WALK) != 0) {
        gcall_virtual(ctx, m, gait::vslot::walk, 0u);
        if ((bits & GAIT_BACKWARD) != 0) set(m, gait::backward, u8{1});
        else if ((bits & GAIT_RUN) != 0) set(m, gait::running, u8{1});
    } else {
        gcall_virtual(ctx, m, gait::vslot::stand);
    }
}

void record_apply(CpuContext& ctx, u32 r, u32 self, float stamp) {
    gcall<entry::vehicle_state_apply>(ctx, r, self, stamp);
    gcall<entry::walker_apply_gait_bits>(ctx, self, u32{get(r, wcomp::rec::gait_bits)});
}

u32 handle(CpuContext& ctx, u32 self, u32 m) {
    if ((get(m, netmsg::kind) & ~1u) != KIND_STATE) return gcall<entry::vehicle_handle_message>(ctx, self, m);
    if (!netmsg::payload_holds(m, wcomp::rec::size)) return 1;  // no record, or one cut short: nothing taken
    const u32 p = get(m, netmsg::payload);
    const float stamp = rdf(netmsg::time.at(m));
    const u32 cf = get(self, controllable::control_flags);
    if ((cf & controllable::LOCAL_CONTROL) != 0 && (cf & POSED) != 0) {
        gcall<entry::vehicle_state_apply_short>(ctx, p, self, stamp);
        return 1;
    }
    gcall<entry::walker_state_record_apply>(ctx, p, self, stamp);
    if ((get(self, controllable::control_flags) & POSED) == 0) {
        const Mat3 r = mat3_of_quat(quat_at(p + wcomp::rec::rotation));
        mat3_put(self + vehicle::orientation, r);
        mat3_put(self + display_rotation, r);
        const Vec3 at = vec3_at(p + wcomp::rec::position);
        vec3_put(self + vehicle::position_copy, at);
        vec3_put(self + ground_position, at);
        set(self, controllable::control_flags, get(self, controllable::control_flags) | POSED);
    }
    return 1;
}
}  // namespace

// a0 walker, a1 message; v0 1 for a state record, else what the vehicle handler answers.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_handle_message) { ctx.v0() = handle(ctx, ctx.a0(), ctx.a1()); }

// a0 walker, a1 message: the gait word, then the vehicle's snapshot; v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_snapshot_write) {
    walker_snapshot(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = 1;
}

// a0 vehicle, a1 message: its pose, state vector, related id, control word and rates; v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_snapshot_write) {
    vehicle_snapshot(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = 1;
}

// a0 record, a1 walker, f12 time stamp.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_state_record_apply) { record_apply(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }

// a0 walker, a1 gait bits.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_apply_gait_bits) { apply_gait(ctx, ctx.a0(), ctx.a1()); }
