// The walker's logic receiver: a ground receiver that keeps a kind-1059 root, yaws the walker
// toward the nodes' steering vector, spins it as the walker's model definition says and hands it
// the definition's movement vector turned by its orientation. One message kind goes on to the
// object its base names.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/engine.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"

namespace {
using namespace walker_receiver;

constexpr u32 NO_ID = 999;
constexpr i32 KIND_ROOT = 1059;
constexpr u16 MSG_FORWARDED = 0x801F;

bool turn_towards(CpuContext& ctx, u32 r, u32 d_at, float dt) {
    const u32 o = get(r, receiver_c::owner);
    const Mat3 now = owner_rotation(ctx, o);
    const Vec3 f = vec3_unit_or_zero(Vec3{now.m[2], 0.0f, now.m[8]});
    const Vec3 t = vec3_unit_or_zero(vec3_at(d_at));
    const Vec3 side = cross3(f, Vec3{0.0f, -1.0f, 0.0f});
    const float k = entry::walker_turn_aim.get();
    const float e = dot3(t, side) > 0.0f ? k - dot3(t, f) : dot3(t, f) - k;
    if (std::fabs(e) < entry::walker_turn_band.get()) return true;
    const float m = get(r, turn_rate) * dt;
    float a = e * entry::walker_turn_gain.get();
    a = a < -m ? -m : a > m ? m : a;
    if (entry::walker_turn_made.get() == 0) {
        mat3_put(entry::walker_turn_rotation, mat3_at(entry::mat3_identity));
        entry::walker_turn_made.set(1);
    }
    const Mat3 y = rotation_of_angles(Angles{0.0f, a, 0.0f});
    mat3_put(entry::walker_turn_rotation, y);
    GuestFrame frame(ctx, 36);
    mat3_put(frame.base(), mat3_mul(now, y));
    gcall_virtual(ctx, o, receiver_c::OWNER_SET_ROTATION, frame.base());
    return false;
}

void update(CpuContext& ctx, u32 r, float dt) {
    gcall<entry::msg_receiver_update>(ctx, r, dt);
    if ((get(r, msg_receiver::flags) & (msg_receiver::FLAG_RUNNING | msg_receiver::FLAG_SUSPENDED)) != msg_receiver::FLAG_RUNNING) return;
    const u32 o = get(r, receiver_c::owner);
    const u32 steer = r + ground_receiver::heading;
    if (length_sq(vec3_at(steer)) > 0.0f) {
        gcall_virtual(ctx, r, ground_receiver::TURN_TOWARD, steer, dt);
        set(o, walker_owner::turning, u8{1});
    }
    if (get(r, msg_receiver::owner_id) == NO_ID) return;
    const u32 walker = receiver_c_state_object(r);
    if (walker == 0 || get(r, spin_enabled) == 0) return;
    // A walker without its animated body neither spins nor moves by its definition: it gets the
    // image's zero vector, as for a definition that names no movement.
    const u32 body = rd32(owner_body(walker) + ENTITY_SUB_OBJECT);
    if (body != 0) {
        gcall<entry::slot_apply_value>(ctx, body);
        owner_spin_by_definition(ctx, o, rd32(body + SUB_OBJECT_DEFINITION), dt);
        gcall<entry::slot_apply_value>(ctx, body);
        GuestFrame frame(ctx, 12);
        if (gcall<entry::anim_layer_get_motion>(ctx, rd32(body + SUB_OBJECT_DEFINITION), frame.base()) != 0) {
            const Mat3 rotation = owner_rotation(ctx, o);
            owner_move(ctx, o, mat3_apply(rotation, vec3_at(frame.base())));
            return;
        }
    }
    gcall_virtual(ctx, o, receiver_c::OWNER_MOVE, u32{entry::vec3_zero});
}
}  // namespace

// a0 receiver, a1 owner (the walker companion).
GUEST_FUNCTION(walker_receiver_ctor, 0x089B9FF8) {
    const u32 r = ctx.a0();
    gcall<entry::ground_receiver_ctor>(ctx, r, ctx.a1());
    set(r, turn_rate, entry::walker_turn_rate_default.get());
    set(r, msg_receiver::vtable, u32{entry::walker_receiver_vtable});
    set(r, spin_enabled, u8{1});
}

// a0 receiver: kind 1059 on an empty stack.
GUEST_FUNCTION(walker_receiver_ensure_1059, 0x089BA03C) {
    const u32 r = ctx.a0();
    if (get(r, msg_receiver::stack_top) == 0) gcall<entry::msg_receiver_push>(ctx, r, (u32)KIND_ROOT, 0u);
}

// a0 receiver, f12 dt.
GUEST_FUNCTION(walker_receiver_update, 0x089BA070) { update(ctx, ctx.a0(), ctx.getf(12)); }

// a0 receiver, a1 direction, f12 dt; v0 = 1 when the walker already faces it.
GUEST_FUNCTION(walker_receiver_turn_towards, 0x089BA560) { ctx.v0() = turn_towards(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)) ? 1u : 0u; }

// a0 receiver, a1 message; v0 = handled. Kind 0x801F goes on to the object the base names.
GUEST_FUNCTION(walker_receiver_on_message, 0x089BAD3C) {
    const u32 r = ctx.a0(), m = ctx.a1();
    if (get(m, netmsg::kind) == MSG_FORWARDED) {
        gcall<entry::netmsg_clone_send>(ctx, m, get(r, receiver_c::side_object_id), get(r, msg_receiver::owner_id), 0u);
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = gcall<entry::receiver_c_on_message>(ctx, r, m);
}

// a0 receiver; v0 = its owner.
GUEST_FUNCTION(walker_receiver_owner, 0x089BAED8) { ctx.v0() = get(ctx.a0(), receiver_c::owner); }

GUEST_STATIC_INIT(walker_file_statics, 0x089BAEE0, 0x089BAFA0, -) {
    if (!construct) return;
    store_scaled_colours(entry::walker_colours, entry::walker_colour_scale);
}
