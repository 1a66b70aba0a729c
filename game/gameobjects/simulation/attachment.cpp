// A simulation object attached to a partner: inside (body off, following the partner) or visibly
// (its body switched to motion type 3 and tied to the partner's), and detached again at the model's
// current world transform. Every change goes out as a message of kinds 142 to 146.
#include "game/animation/skeletal/skeletal.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/math/transform.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_body.h"
#include "game/simulation/sim_records.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 KIND_INSIDE = 142, KIND_VISIBLE = 143, KIND_POSE = 144, KIND_POINT = 145, KIND_DETACHED = 146;
using simmsg_link::SIZE_LINK, simmsg_link::SIZE_POSE, simmsg_link::SIZE_POINT;
constexpr u32 MOTION_LINKED = 3;
constexpr u32 NO_PARENT_BODY = 0xFFFFFFFFu;
constexpr VOff VT_SET_POSITION = 0x2C_vb, VT_SET_ROTATION = 0x30_vb;
// The model side's instance word (its model component's instance).
constexpr Field<u32, 104> model_instance;

u32 acquire(CpuContext& ctx, u32 kind, u32 size) { return object_message_take(ctx, kind, size, 0u, 0u); }
void send(CpuContext& ctx, u32 obj, u32 m) {
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::object_send_message>(ctx, sim_object_root(obj), m, netmsg::ROUTE_OBJECTS);
}
void copy_words(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}

// The two attach-inside operations that announce more than the partner: a0 object, a1 partner
// id, and the payload after the id.
template <typename Fill>
u32 attach_inside_with(CpuContext& ctx, u32 obj, u32 partner, u32 kind, u32 size, Fill&& fill) {
    if (get(obj, simo::partner) != OBJECT_ID_NONE) return 0;
    const u32 m = acquire(ctx, kind, size);
    if (m == 0 || get(m, netmsg::payload) == 0) return 0;
    set(obj, simo::partner, partner);
    if (const u32 h = get(obj, simo::handle)) gcall<entry::simbody_set_disabled>(ctx, h, 1u);
    const u32 p = get(m, netmsg::payload);
    set(p, simmsg_link::partner, partner);
    fill(p);
    send(ctx, obj, m);
    return 1;
}
}  // namespace

// a0 object, a1 partner id, a2 partner word, a3 byte visible; v0 1 when attached.
GUEST_FUNCTION(sim_object_link_update_a, 0x088805E0) {
    const u32 obj = ctx.a0(), partner = ctx.a1(), word = ctx.a2();
    const bool visible = (ctx.a3() & 0xFFu) != 0;
    ctx.v0() = 0;
    if (get(obj, simo::partner) != OBJECT_ID_NONE) return;
    const u32 m = acquire(ctx, visible ? KIND_VISIBLE : KIND_INSIDE, SIZE_LINK);
    if (m == 0 || get(m, netmsg::payload) == 0) return void(ctx.v0() = 0);
    set(obj, simo::partner, partner);
    set(obj, simo::partner_word, word);
    const u32 f = get(obj, simo::flags);
    gcall<entry::sim_object_set_flags>(ctx, obj, visible ? f | simo::ATTACHED_VISIBLY : f & ~simo::ATTACHED_VISIBLY);
    if (const u32 h = get(obj, simo::handle)) {
        if (visible) {
            set(obj, simo::saved_motion, get(h, simhandle::motion_type));
            gcall<entry::simbody_set_motion_type>(ctx, h, MOTION_LINKED);
            if (const u32 other = gcall<entry::id_table_find_b>(ctx, entry::object_list, partner, 1u)) {
                const u32 oh = get(other, simo::handle);
                gcall<entry::simbody_set_word360>(ctx, h, oh != 0 ? static_cast<u32>(get(oh, simhandle::body_id)) : NO_PARENT_BODY);
            }
        } else {
            gcall<entry::simbody_set_disabled>(ctx, h, 1u);
        }
    }
    const u32 p = get(m, netmsg::payload);
    set(p, simmsg_link::partner, partner);
    set(p, simmsg_link::word, word);
    send(ctx, obj, m);
    ctx.v0() = 1;
}

// a0 object, a1 partner id, a2 position (three floats), a3 rotation quaternion, t0 word; v0 1
// when attached (inside).
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_link_attach_pose) {
    const u32 pos = ctx.a2(), rot = ctx.a3(), word = ctx.t0();
    ctx.v0() = attach_inside_with(ctx, ctx.a0(), ctx.a1(), KIND_POSE, SIZE_POSE, [&](u32 p) {
        set(p, simmsg_link::word, word);
        copy_words(p + simmsg_link::POSE_POSITION, pos, 3);
        copy_words(p + simmsg_link::POSE_ROTATION, rot, 4);
    });
}
// a0 object, a1 partner id, a2 first word, a3 second word, t0 point (three floats); v0 1 when
// attached (inside).
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_link_attach_point) {
    const u32 first = ctx.a2(), second = ctx.a3(), point = ctx.t0();
    ctx.v0() = attach_inside_with(ctx, ctx.a0(), ctx.a1(), KIND_POINT, SIZE_POINT, [&](u32 p) {
        set(p, simmsg_link::word, first);
        set(p, simmsg_link::second, second);
        copy_words(p + simmsg_link::POINT_AT, point, 3);
    });
}

// a0 object; v0 1 when detached. The object first takes its model's world position and turn.
GUEST_FUNCTION(sim_object_link_update_b, 0x08880978) {
    const u32 obj = ctx.a0();
    ctx.v0() = 0;
    if (get(obj, simo::partner) == OBJECT_ID_NONE) return;
    const u32 m = acquire(ctx, KIND_DETACHED, 0);
    if (m == 0) return;
    const u32 id = get(sim_object_root(obj), oroot::id);
    const u32 model = id_table_find(entry::fx_model_objects, id, true, Flavour::shared);
    if (const u32 inst = model != 0 ? get(model, model_instance) : 0u) {
        gcall_virtual(ctx, obj, VT_SET_POSITION, inst + minst::position);
        const u32 q = inst + minst::rotation;
        const auto [x, y, z, w] = quat_at(q);
        const float r[9] = {1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y - 2.0f * z * w, 2.0f * x * z + 2.0f * y * w,
                            2.0f * x * y + 2.0f * z * w, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z - 2.0f * x * w,
                            2.0f * x * z - 2.0f * y * w, 2.0f * y * z + 2.0f * x * w, 1.0f - 2.0f * x * x - 2.0f * y * y};
        simbody_ops::StackLocal local(ctx, 48);
        for (u32 i = 0; i < 9; ++i) wrf(local.addr() + 4 * i, r[i]);
        gcall_virtual(ctx, obj, VT_SET_ROTATION, local.addr());
    }
    set(obj, simo::partner, OBJECT_ID_NONE);
    set(obj, simo::partner_word, 0u);
    const u32 f = get(obj, simo::flags);
    if (const u32 h = get(obj, simo::handle)) {
        if ((f & simo::ATTACHED_VISIBLY) != 0) {
            gcall<entry::simbody_set_motion_type>(ctx, h, get(obj, simo::saved_motion));
            gcall<entry::simbody_set_word360>(ctx, h, NO_PARENT_BODY);
        } else {
            gcall<entry::simbody_set_disabled>(ctx, h, 0u);
        }
    }
    gcall<entry::sim_object_set_flags>(ctx, obj, f & ~simo::ATTACHED_VISIBLY);
    send(ctx, obj, m);
    ctx.v0() = 1;
}
