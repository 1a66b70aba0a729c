// Records of objects that own a simulation body: the SimObject part's state (position, packed
// orientation, velocity, shape words, body flags), the body layer of objects that hold that part
// as a virtual base, and the two classes built on it (one leading word; the type-0x8015 objects,
// which the reader makes from their kind word when it has none).
#include <cmath>
#include "game/objects/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/model/entries.h"
#include "game/resources/anim/entries.h"
#include "game/session/messages/body_messages.h"
#include "game/simulation/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/replicated_physics/pickups/entries.h"
#include "runtime/core/log.h"

namespace {
// Lines a remote machine's messages can cause, limited per kind (runtime/core/log.h).
LogLimit g_bad_position_log("session messages: position not finite");
LogLimit g_bad_orientation_log("session messages: orientation not finite");
LogLimit g_bad_velocity_log("session messages: velocity not finite");
LogLimit g_bad_motion_log("session messages: motion type out of range");
}  // namespace

namespace {
const MsgObjects SIM184_OBJECTS{entry::sim184_objects_by_id, Flavour::id_vbase};
const MsgObjects TYPE8015_OBJECTS{entry::type8015_objects_by_id, Flavour::id_vbase};

// Presence bits of the optional shape words, and the state bit that travels with them.
constexpr u32 HAS_SHAPE1 = 1u << 0;
constexpr u32 HAS_SHAPE2 = 1u << 1;
constexpr u32 HAS_STATE_BIT2 = 1u << 2;

// The orientation word: the slot of the first stored component, then three 10-bit codes.
constexpr u32 CODE_MASK = 0x3FFu;
constexpr u32 SLOT_MASK = 3u;

bool finite(const float* v, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

float decode_component(u32 code) { return u32_to_f32(code & CODE_MASK) * entry::quat_code_scale.get() - entry::quat_code_offset.get(); }

// The rotation (nine floats by rows) of the quaternion an orientation word packs. The component
// that was left out is rebuilt as a root; three codes already at or above unit length leave it 0.
void decode_orientation(u32 word, float m[9]) {
    float q[4];
    const u32 s = word & SLOT_MASK;
    const float a = decode_component(word >> 22), b = decode_component(word >> 12), c = decode_component(word >> 2);
    q[s] = a;
    q[(s + 1) & SLOT_MASK] = b;
    q[(s + 2) & SLOT_MASK] = c;
    const float rest = entry::quat_code_unit.get() - a * a - b * b - c * c;
    q[(s + 3) & SLOT_MASK] = rest > 0.0f ? std::sqrt(rest) : 0.0f;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    m[0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    m[1] = 2.0f * x * y - 2.0f * z * w;
    m[2] = 2.0f * x * z + 2.0f * y * w;
    m[3] = 2.0f * x * y + 2.0f * z * w;
    m[4] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    m[5] = 2.0f * y * z - 2.0f * x * w;
    m[6] = 2.0f * x * z - 2.0f * y * w;
    m[7] = 2.0f * y * z + 2.0f * x * w;
    m[8] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

// The part's orientation as one packed word.
u32 pack_orientation(CpuContext& ctx, u32 part) {
    const u32 m = gcall_virtual(ctx, part, simobj_slot::orientation);
    GuestFrame frame(ctx, 20);
    const u32 quat = frame.at(0), word = frame.at(16);
    gcall<entry::quat_from_matrix>(ctx, quat, m);
    wr32(word, 0);
    gcall<entry::quat_pack_10bit>(ctx, word, quat);
    return rd32(word);
}

// Hands `n` floats to one of the part's setters from a scratch copy.
void call_setter(CpuContext& ctx, u32 part, VOff slot, const float* v, u32 n) {
    GuestFrame frame(ctx, 4 * n);
    const u32 at = frame.base();
    for (u32 i = 0; i < n; ++i) wrf(at + 4 * i, v[i]);
    gcall_virtual(ctx, part, slot, at);
}

void read_floats(FieldReader& in, float* v, u32 n) {
    for (u32 i = 0; i < n; ++i) v[i] = in.f32();
}

u32 with_bit(u32 word, u32 bit, bool on) { return on ? word | bit : word & ~bit; }
}  // namespace

// ---- SimObjectMessage ------------------------------------------------------------------------------

// a0 stream, a1 SimObject part, a2 low byte: with the header (of the part's root).
GUEST_FUNCTION(sim_object_msg_write, 0x08B3FA70) {
    const u32 stream = ctx.a0(), part = ctx.a1();
    const u32 root = sim_root_of(part);
    out_head(ctx, stream, root, ctx.a2());
    gcall<entry::object_msg_write>(ctx, stream, root, 0u);
    const u32 state = get(part, simo::state);
    const u32 presence = (get(part, simo::def_override) != 0 ? HAS_SHAPE1 : 0u) | (get(part, simo::timer_on) != 0 ? HAS_SHAPE2 : 0u) |
                         ((state & simo::LEFT_SETS) != 0 ? HAS_STATE_BIT2 : 0u);
    out_half(ctx, stream, presence);
    out_word(ctx, stream, get(part, simo::flags));
    gcall<entry::stream_write_vec3>(ctx, stream, gcall_virtual(ctx, part, simobj_slot::position));
    out_word(ctx, stream, pack_orientation(ctx, part));
    gcall<entry::stream_write_vec3>(ctx, stream, gcall_virtual(ctx, part, simobj_slot::velocity));
    out_word(ctx, stream, get(part, simo::def_key));
    if (presence & HAS_SHAPE1) out_word(ctx, stream, get(part, simo::def_override));
    if (presence & HAS_SHAPE2) {
        out_word(ctx, stream, get(part, simo::timer_on));
        out_word(ctx, stream, get(part, simo::aux));
        out_word(ctx, stream, get(part, simo::timer_mode));
    }
    out_float(ctx, stream, get(part, simo::health));
    out_float(ctx, stream, get(part, simo::health_max));
    out_byte(ctx, stream, state & simo::STATE_MESSAGE);
    const u32 body = get(part, simo::handle);
    if (body == 0) {
        out_byte(ctx, stream, 0u);
        return;
    }
    out_byte(ctx, stream, 1u);
    out_byte(ctx, stream, gcall<entry::simbody_is_disabled>(ctx, body));
    out_byte(ctx, stream, gcall<entry::simbody_test_flag29>(ctx, body));
    out_byte(ctx, stream, rd8(body));
}

// a0 stream, a1 SimObject part or 0, a2 header. The whole payload is read first; a part then
// takes it in the order its setters expect. Values that would put the body in a state no step
// can handle (a position or velocity that is not finite, a motion type outside 0..3) are not
// handed to it.
GUEST_FUNCTION(sim_object_msg_read, 0x08B3FCD0) {
    const u32 stream = ctx.a0(), part = ctx.a1(), header = ctx.a2();
    gcall<entry::object_msg_read>(ctx, stream, part != 0 ? sim_root_of(part) : 0u, header);
    FieldReader in(ctx, stream);
    const u32 presence = in.half();
    const u32 flags = in.word();
    float position[3], velocity[3], rotation[9];
    read_floats(in, position, 3);
    const u32 orientation = in.word();
    read_floats(in, velocity, 3);
    const u32 shape0 = in.word();
    const u32 shape1 = (presence & HAS_SHAPE1) != 0 ? in.word() : 0u;
    u32 shape2 = 0, shape3 = 0, shape4 = 0;
    if (presence & HAS_SHAPE2) {
        shape2 = in.word();
        shape3 = in.word();
        shape4 = in.word();
    }
    const float first = in.f32(), second = in.f32();
    const u32 bit0 = in.flag();
    const bool has_body_state = in.flag() != 0;
    u32 disabled = 0, flag29 = 0, motion = 0;
    if (has_body_state) {
        disabled = in.flag();
        flag29 = in.flag();
        motion = in.byte();
    }
    decode_orientation(orientation, rotation);
    if (part == 0) return;

    const u32 root_id = get(sim_root_of(part), oroot::id);
    set(part, simo::state, with_bit(get(part, simo::state), simo::LEFT_SETS, (presence & HAS_STATE_BIT2) != 0));
    gcall<entry::sim_object_set_flags>(ctx, part, flags);
    if (finite(position, 3)) call_setter(ctx, part, simobj_slot::set_position, position, 3);
    else g_bad_position_log.printf("session messages: object %u: received position is not finite, not applied", root_id);
    if (finite(rotation, 9)) call_setter(ctx, part, simobj_slot::set_orientation, rotation, 9);
    else g_bad_orientation_log.printf("session messages: object %u: received orientation is not finite, not applied", root_id);
    if (finite(velocity, 3)) call_setter(ctx, part, simobj_slot::set_velocity, velocity, 3);
    else g_bad_velocity_log.printf("session messages: object %u: received velocity is not finite, not applied", root_id);
    set(part, simo::def_key, shape0);
    set(part, simo::aux, shape3);
    gcall<entry::sim_object_shape_update>(ctx, part);
    set(part, simo::def_override, shape1);
    set(part, simo::timer_on, shape2);
    set(part, simo::flags, with_bit(get(part, simo::flags), simo::OVERRIDE_MIRROR, shape1 != 0));
    gcall<entry::sim_object_shape_update>(ctx, part);
    if (presence & HAS_SHAPE2) set(part, simo::timer_mode, shape4);
    set(part, simo::health_max, second);
    gcall<entry::object_float40_set>(ctx, part, first);
    set(part, simo::state, with_bit(get(part, simo::state), simo::STATE_MESSAGE, bit0 != 0));

    const u32 body = get(part, simo::handle);
    if (body != 0 && has_body_state) {
        gcall<entry::simbody_set_disabled>(ctx, body, disabled);
        gcall<entry::simbody_set_flag29>(ctx, body, flag29);
        if (motion < BODY_MOTION_TYPES) gcall<entry::simbody_set_motion_type>(ctx, body, motion);
        else g_bad_motion_log.printf("session messages: object %u: received motion type %u is out of range, not applied", root_id, motion);
    }
    gcall_virtual(ctx, part, simobj_slot::notify, 0u);
}

// ---- BodyObjectMessage -------------------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header (of the object's root).
GUEST_FUNCTION(body_object_msg_write, 0x08B40168) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, object_root_of(obj, Flavour::id_vbase), ctx.a2());
    gcall<entry::sim_object_msg_write>(ctx, stream, sim_part_of(obj), 0u);
    out_word(ctx, stream, get(obj, bodyobj::word4));
    out_byte(ctx, stream, get(obj, bodyobj::byte29));
}

// a0 stream, a1 object or 0, a2 header.
GUEST_FUNCTION(body_object_msg_read, 0x08B40204) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::sim_object_msg_read>(ctx, stream, obj != 0 ? sim_part_of(obj) : 0u, header);
    FieldReader in(ctx, stream);
    const u32 word = in.word();
    const u8 byte = in.byte();
    if (obj == 0) return;
    set(obj, bodyobj::word4, word);
    set(obj, bodyobj::byte29, byte);
}

// ---- BodyWordMessage (type 0x07) ---------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header. The word leads the body layer.
GUEST_FUNCTION(body_word_msg_write, 0x08B40278) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, object_root_of(obj, Flavour::id_vbase), ctx.a2());
    out_word(ctx, stream, get(obj, bodyobj::word32));
    gcall<entry::body_object_msg_write>(ctx, stream, obj, 0u);
}

// a0 stream, a1 object or 0, a2 header.
GUEST_FUNCTION(body_word_msg_read, 0x08B402F4) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    const u32 word = stream_word(ctx, stream, 0u);
    if (obj != 0) set(obj, bodyobj::word32, word);
    gcall<entry::body_object_msg_read>(ctx, stream, obj, header);
}

GUEST_FUNCTION(body_word_msg_write_by_id, 0x08BF918C) { msg_write_by_id_with<entry::body_word_msg_write>(ctx, SIM184_OBJECTS); }
GUEST_FUNCTION(body_word_msg_read_by_header, 0x08BF91D8) { msg_read_by_header_with<entry::body_word_msg_read>(ctx, SIM184_OBJECTS); }

// ---- Type8015Message ---------------------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header; the kind word leads the body layer.
GUEST_FUNCTION(type8015_msg_write, 0x08B4128C) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, object_root_of(obj, Flavour::id_vbase), ctx.a2());
    out_word(ctx, stream, get(obj, bodyobj::kind));
    gcall<entry::body_object_msg_write>(ctx, stream, obj, 0u);
}

// a0 stream, a1 object or 0, a2 header: the body layer (its caller has taken the kind word).
GUEST_FUNCTION(type8015_msg_read, 0x08B41308) { gcall<entry::body_object_msg_read>(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

GUEST_FUNCTION(type8015_msg_write_by_id, 0x08BF87CC) { msg_write_by_id_with<entry::type8015_msg_write>(ctx, TYPE8015_OBJECTS); }

// a0 this, a1 stream, a2 header. A record for an object this side lacks makes one from the
// record's kind word; an existing object keeps its kind, though the word is still taken off.
// The id 999 names no object, so it always makes a new one.
GUEST_FUNCTION(type8015_msg_read_or_create, 0x08B4132C) {
    const u32 stream = ctx.a1(), header = ctx.a2();
    const u32 id = get(header, msghdr::id);
    u32 obj = id_table_find(TYPE8015_OBJECTS.table, id, true, TYPE8015_OBJECTS.flavour);
    {
        GuestFrame frame(ctx, 4);
        const u32 kind = frame.base();
        wr32(kind, stream_word(ctx, stream, 0u));
        if (obj == 0) {
            if (id >= MSG_CREATE_ID_LIMIT) {
                msg_create_refused(id);
            } else {
                obj = gcall<entry::type8015_create>(ctx, kind, id);
                if (obj != 0 && id > OBJECT_ID_LAST_PLACED) gcall<entry::object_id_reserve>(ctx, id);
            }
        }
    }
    if (obj != 0) msg_apply_state_bit(object_root_of(obj, TYPE8015_OBJECTS.flavour), header);
    gcall<entry::type8015_msg_read>(ctx, stream, obj, header);
}
