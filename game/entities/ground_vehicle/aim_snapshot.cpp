// What a ground vehicle's weapons and its replication ask of it: where an item aims from, the
// rotation it aims with, the lead point an aimed-at object gives for an item's shot, whether it rides
// on another vehicle, and the compact snapshot of its state that goes out in message 0x8043.
#include <cmath>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/net_message.h"
#include "game/weapons/entries.h"

using namespace gveh;

namespace {
constexpr u32 FIXED_AIM = 0x400;      // of vehicle_flags
constexpr u32 ITEM_LAUNCH_FLAG = 0x8;  // of the item's flag word
constexpr u32 CARRIER_POSE = 1;
constexpr u32 POSE_BYTES = 64;
constexpr float AIM_REACH = 250.0f;
constexpr float HALF_PI = 1.57079637f;
constexpr u32 SNAPSHOT_WORDS = 17;
constexpr Field<u32, 520> item_flags;
inline constexpr auto fixed_aim_point = vehicle::vector1004;
// The vehicle's own methods this file asks. The weapon it holds (0: none) sits at a slot every
// ground vehicle answers; the three launch floats and the two snapshot getters sit at slots only
// the image's tables tell, so they are image constants.
constexpr VOff WEAPON = 472_vb;
u32 weapon_of(CpuContext& ctx, u32 self) { return gcall_virtual(ctx, self, WEAPON); }
float float_method(CpuContext& ctx, u32 self, u32 slot) {
    gcall_virtual_at(ctx, self, slot);
    return ctx.getf(0);
}

bool local(u32 self) { return (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }

Mat3 view_basis(CpuContext& ctx, u32 self, u32 at) {
    mat3_put(at, identity_rotation());
    gcall<entry::vehicle_view_basis>(ctx, self, at);
    return mat3_at(at);
}

void aim_origin(CpuContext& ctx, u32 self, u32 out, u32 item) {
    if ((get(self, vehicle_flags) & FIXED_AIM) != 0) return vec3_put(out, vec3_at(self + fixed_aim_point));
    if (local(self)) return void(gcall<entry::view_aim_point>(ctx, self, out, item));
    GuestFrame frame(ctx, 36 + POSE_BYTES);
    const Mat3 b = view_basis(ctx, self, frame.at(0));
    const u32 pose = frame.at(36);
    gcall<entry::item_carrier_pose_query>(ctx, pose, item, CARRIER_POSE);
    vec3_put(out, vec3_at(pose) + Vec3{b.m[2], b.m[5], b.m[8]} * AIM_REACH);
}

// The object aimed at works out the point to aim at (its slot +120), given the muzzle pose, the
// vehicle's three values, the item's shot speed and the console tuning.
void launch(CpuContext& ctx, u32 self, u32 out, u32 aimed_at, u32 item) {
    // The weapon is asked twice: once whether there is one, once for the one whose flag counts.
    u32 flag = 0;
    if (weapon_of(ctx, self) != 0) flag = (get(weapon_of(ctx, self), item_flags) & ITEM_LAUNCH_FLAG) != 0 ? 1u : 0u;
    float s = gcall_f<entry::param92_scaled>(ctx, item);
    if (s < entry::vehicle_launch_minimum.get()) s = entry::vehicle_launch_substitute.get();
    const float fa = float_method(ctx, self, entry::vehicle_float_a_slot.get());
    const float fb = float_method(ctx, self, entry::vehicle_float_b_slot.get());
    const float fc = float_method(ctx, self, entry::vehicle_float_c_slot.get());
    GuestFrame frame(ctx, POSE_BYTES);
    gcall<entry::item_carrier_pose_query>(ctx, frame.at(0), item, CARRIER_POSE);
    gcall_virtual(ctx, aimed_at, controllable::vslot::aim_point, out, flag, 1u, frame.at(0), fa, fb, fc, s,
                  entry::launch_tune_value.get());
}

// The three angles of the game's rotation rule taken back out of a rotation.
Vec3 euler_angles(const Mat3& r) {
    const float s = r.m[5];
    if (s <= -1.0f) return {HALF_PI, 0.0f, std::atan2(r.m[1], r.m[7])};
    if (s >= 1.0f) return {-HALF_PI, 0.0f, std::atan2(r.m[6], r.m[0])};
    return {std::asin(-s), std::atan2(r.m[2], r.m[8]), std::atan2(r.m[3], r.m[4])};
}

void snapshot(CpuContext& ctx, u32 self, u32 m) {
    // The payload is ours to fill; one too short for the seventeen words is left alone.
    if (get(m, netmsg::payload) == 0 || !netmsg::payload_holds(m, 4 * SNAPSHOT_WORDS)) return;
    const u32 p = get(m, netmsg::payload);
    // Both getters' slots are taken before anything is written: where the image's tables did not
    // tell one, the payload stays as it was.
    const u32 vector_slot = entry::vehicle_state_vector_slot.get(), word_slot = entry::vehicle_state_word_slot.get();
    vec3_put(p, euler_angles(mat3_at(gcall_virtual(ctx, self, controllable::vslot::rotation))));
    vec3_put(p + 24, vec3_at(gcall_virtual(ctx, self, controllable::vslot::position)));
    gcall_virtual_at(ctx, self, vector_slot, p + 12);
    wr32(p + 52, gcall_virtual_at(ctx, self, word_slot));
    wr32(p + 56, get(self, control_bits));
    wrf(p + 60, gcall_f<entry::vehicle_aim_pitch_get>(ctx, self));
    wrf(p + 64, get(self, turret_yaw));
}
}  // namespace

// a0 ground vehicle, a1 three floats out, a2 item: the point the item aims from.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_aim_origin) { aim_origin(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 ground vehicle; v0 its view basis, in the one buffer every ground vehicle's answer shares.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_aim_rotation) {
    view_basis(ctx, ctx.a0(), entry::aim_rotation_buffer);
    ctx.v0() = entry::aim_rotation_buffer;
}
// a0 ground vehicle, a1 three floats out, a2 the object aimed at, a3 item: the aimed-at object
// writes where the item's shot from its mount should go.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_launch) { launch(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }
// a0 ground vehicle; v0 1 while it rides on another vehicle.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_is_mounted) {
    const u32 self = ctx.a0();
    ctx.v0() = get(self, host_id) != controllable::id_of(self) ? 1u : 0u;
}
// a0 ground vehicle, a1 message: its snapshot in the payload; v0 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_state_snapshot_write) {
    snapshot(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = 1;
}
