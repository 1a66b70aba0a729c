// The common base of the vehicles' logic receivers: an owner with virtual bases, a sensor set
// with three words of its own, class flags from the owner's definition, the id of the owner's
// side object and a link to a vehicle-table object; the queries its subclasses' nodes
// ask (forward axis, eye point). The file also holds the start-up step that takes one tuning
// word from the name registry.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/sensors.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/render/render_context.h"
#include "game/sides/entries.h"
#include "game/weapons/entries.h"

namespace {
using namespace receiver_c;

constexpr u32 NO_ID = 999;
constexpr u16 MSG_SUSPEND = 42;
constexpr u32 SUSPEND_PAYLOAD_MIN = 5;  // the payload's byte +4 must be there
constexpr u32 CLASS_PROPERTY = 0x8703A534u;
constexpr u32 TUNING_KEY1 = 0x8B251982u, TUNING_KEY2 = 0xB98DAF8Eu, TUNING_ITEM = 0x06890047u;
constexpr u32 VALUE_NODE_WORD = 4;  // a value node's word
constexpr Field<u32, 4> side_record_object_id;  // of the side's record
// The forward axis (third column) of a 3x3 rotation as words, and the three-word copy it goes to.
namespace rotation_words {
constexpr Field<u32, 8> forward_x;
constexpr Field<u32, 20> forward_y;
constexpr Field<u32, 32> forward_z;
}  // namespace rotation_words
namespace word3 {
constexpr Field<u32, 0> x;
constexpr Field<u32, 4> y;
constexpr Field<u32, 8> z;
}  // namespace word3

struct ClassBit {
    u32 hash, bit;
};
constexpr ClassBit CLASS_BITS[] = {{0x042E0AF2u, 0x10000u}, {0x061FBB3Bu, 0x20000u},  {0xE9CC81F1u, 0x40000u},
                                   {0xBFBE8F75u, 0x80000u}, {0x06879507u, 0x100000u}, {0x0495E4BEu, 0x200000u}};

void stop_owner(CpuContext& ctx, u32 r) { gcall_virtual(ctx, get(r, owner), OWNER_MOVE, u32{entry::vec3_zero}); }

void unlink(CpuContext& ctx, u32 r) {
    const u32 id = get(r, linked_object_id);
    if (id == NO_ID) return;
    const u32 o = get(r, owner);
    set(o, link_flags::word, get(o, link_flags::word) & ~link_flags::HOLDS_LINK);
    if (const u32 v = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, id, 1u))
        set(v, link_flags::word, get(v, link_flags::word) & ~link_flags::IS_LINKED);
    set(r, linked_object_id, NO_ID);
}
}  // namespace

// ---- Shared helpers of the vehicle receivers ----------------------------------------------------

u32 owner_body(u32 obj) { return object_root_of(obj, Flavour::shared); }
u32 owner_record(u32 obj) { return object_root_of(obj, Flavour::id_vbase); }
Vec3 owner_position(CpuContext& ctx, u32 obj) { return vec3_at(gcall_virtual(ctx, owner_body(obj), BODY_POSITION)); }
Mat3 owner_rotation(CpuContext& ctx, u32 obj) { return mat3_at(gcall_virtual(ctx, owner_body(obj), BODY_ROTATION)); }

void owner_move(CpuContext& ctx, u32 obj, Vec3 v) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), v);
    gcall_virtual(ctx, obj, OWNER_MOVE, frame.base());
}

float angle_atan2(float y, float x) {
    // The view code's quarter-turn arctangent lands a full turn off the principal value for
    // x < 0; bring it back.
    float r = qatan2(y, x);
    if (x < 0.0f && y > 0.0f) r += 4.0f * vq::QUARTER_TURN;
    if (x < 0.0f && y < 0.0f) r -= 4.0f * vq::QUARTER_TURN;
    return r;
}

Angles angles_of_rotation(const Mat3& r) {
    const float* m = r.m;
    if (m[5] >= 1.0f) return Angles{-vq::QUARTER_TURN, 0.0f, angle_atan2(m[6], m[0])};
    if (m[5] <= -1.0f) return Angles{vq::QUARTER_TURN, 0.0f, angle_atan2(m[1], m[7])};
    return Angles{-vq::asin_q(m[5]) * vq::QUARTER_TURN, angle_atan2(m[2], m[8]), angle_atan2(m[3], m[4])};
}

Mat3 rotation_of_angles(Angles a) {
    const float k = vq::TURNS_PER_RADIAN;
    const float cx = vq::cos_q(a.pitch * k), sx = vq::sin_q(a.pitch * k);
    const float cy = vq::cos_q(a.yaw * k), sy = vq::sin_q(a.yaw * k);
    const float cz = vq::cos_q(a.bank * k), sz = vq::sin_q(a.bank * k);
    return Mat3{{cy * cz + sy * sx * sz, -cy * sz + sy * sx * cz, sy * cx, cx * sz, cx * cz, -sx, -sy * cz + cy * sx * sz,
                 sy * sz + cy * sx * cz, cy * cx}};
}

bool owner_spin_by_definition(CpuContext& ctx, u32 owner, u32 def, float dt) {
    GuestFrame frame(ctx, 52);
    const u32 axis_at = frame.at(0), rate_at = frame.at(12), rot_at = frame.at(16);
    if (gcall<entry::anim_layer_get_axis_angle>(ctx, def, axis_at, rate_at) == 0) return false;
    const Vec3 axis = vec3_at(axis_at);
    const float theta = rdf(rate_at) * dt;
    const float s = vq::sin_q(theta * vq::INV_PI), c = vq::cos_q(theta * vq::INV_PI);
    const Mat3 n = mat3_mul(owner_rotation(ctx, owner), mat3_of_quat(Quat{axis.x * s, axis.y * s, axis.z * s, c}));
    mat3_put(rot_at, n);
    gcall_virtual(ctx, owner, OWNER_SET_ROTATION, rot_at);
    return true;
}

u32 receiver_c_state_object(u32 receiver) {
    return id_table_find(entry::vehicle_state_table, get(receiver, msg_receiver::owner_id), true, Flavour::id_vbase);
}

// ---- LogicReceiverC ------------------------------------------------------------------------------

// a0 receiver, a1 owner: the base receiver under the owner's id, no link, no side object yet, and
// the larger sensor set, told once that it is attached.
GUEST_FUNCTION(receiver_c_ctor, 0x089B3E98) {
    const u32 r = ctx.a0(), o = ctx.a1();
    const u32 id = root_id(o, Flavour::id_vbase);
    gcall<entry::logic_receiver_ctor>(ctx, r, id);
    set(r, owner, o);
    set(r, linked_object_id, NO_ID);
    set(r, side_object_id, NO_ID);
    set(r, msg_receiver::vtable, u32{entry::receiver_c_vtable});
    set(r, class_flags, 0u);
    // operator new does not come back without storage (a failure is fatal).
    const u32 s = gcall<entry::cxx_operator_new>(ctx, receiver_c_set::size);
    gcall<entry::receiver_c_sensor_set_ctor>(ctx, s, id, r);
    set(r, logic_receiver::sensor_set, s);
    if (s != 0) gcall_virtual(ctx, s, receiver_sensor_set::ATTACHED);
}

// a0 set, a1 owner id, a2 receiver.
GUEST_FUNCTION(receiver_c_sensor_set_ctor, 0x089BE074) {
    const u32 s = ctx.a0(), id = ctx.a1(), r = ctx.a2();
    gcall<entry::receiver_sensor_set_ctor>(ctx, s, r, id);
    set(s, sensor_set::vtable, u32{entry::receiver_c_sensor_set_vtable});
    set(s, receiver_c_set::enabled, u8{1});
    set(s, receiver_c_set::alert_record, 0u);
    set(s, receiver_c_set::spare, 0u);
}

// a0 receiver: started; the side object's id taken afresh.
GUEST_FUNCTION(receiver_c_start, 0x089B3FB0) {
    const u32 r = ctx.a0();
    gcall<entry::msg_receiver_start>(ctx, r);
    const u32 side = gcall<entry::team_to_side>(ctx, rd32(get(r, owner) + 4));
    if (const u32 rec = gcall<entry::side_record_get>(ctx, side)) set(r, side_object_id, get(rec, side_record_object_id));
}

// a0 receiver: a live owner is stopped (unless the object manager is clearing), then the receiver.
GUEST_FUNCTION(receiver_c_stop, 0x089B3FF4) {
    const u32 r = ctx.a0();
    const u32 o = get(r, owner);
    if (!root_removing(o, Flavour::id_vbase) && gcall<entry::objmgr_flag_get>(ctx) == 0) stop_owner(ctx, r);
    gcall<entry::msg_receiver_stop>(ctx, r);
}

// a0 receiver, a1 property table: the sensor set loads first; then the class flag the table names.
GUEST_FUNCTION(receiver_c_load, 0x089B406C) {
    const u32 r = ctx.a0(), table = ctx.a1();
    if (const u32 s = get(r, logic_receiver::sensor_set)) gcall_virtual(ctx, s, receiver_sensor_set::FORWARD_A, table);
    GuestFrame frame(ctx, value_node::size);
    if (gcall<entry::table_find>(ctx, table, CLASS_PROPERTY, frame.base()) == 0) return;
    const u32 value = get(frame.base(), typed_value::word);
    for (const ClassBit& c : CLASS_BITS)
        if (c.hash == value) set(r, class_flags, get(r, class_flags) | c.bit);
}

// a0 sensor set, a1 value: handed to the notify sensor, when there is one.
GUEST_FUNCTION(receiver_c_set_notify, 0x089BE204) {
    if (const u32 n = get(ctx.a0(), sensor_set::notify)) gcall<entry::notify_sensor_input>(ctx, n, ctx.a1());
}

// a0 receiver, a1 value.
GUEST_FUNCTION(receiver_c_notify, 0x089B4178) {
    if (const u32 s = get(ctx.a0(), logic_receiver::sensor_set)) gcall<entry::receiver_c_set_notify>(ctx, s, ctx.a1());
}

// a0 receiver, a1 id of a vehicle-table object: the link moves to it (999 or the same id: nothing).
GUEST_FUNCTION(receiver_c_link_object, 0x089B4290) {
    const u32 r = ctx.a0(), id = ctx.a1();
    if (id == NO_ID || id == get(r, linked_object_id)) return;
    if (get(r, linked_object_id) != NO_ID) unlink(ctx, r);
    const u32 o = get(r, owner);
    set(o, link_flags::word, get(o, link_flags::word) | link_flags::HOLDS_LINK);
    if (const u32 v = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, id, 1u))
        set(v, link_flags::word, get(v, link_flags::word) | link_flags::IS_LINKED);
    set(r, linked_object_id, id);
}

// a0 receiver.
GUEST_FUNCTION(receiver_c_unlink_object, 0x089B4384) { unlink(ctx, ctx.a0()); }

// a0 receiver, a1 out (three words): the owner's forward axis, copied as words.
GUEST_FUNCTION(receiver_c_forward_axis, 0x089B43FC) {
    const u32 m = gcall_virtual(ctx, owner_body(get(ctx.a0(), owner)), BODY_ROTATION);
    const u32 out = ctx.a1();
    set(out, word3::x, get(m, rotation_words::forward_x));
    set(out, word3::y, get(m, rotation_words::forward_y));
    set(out, word3::z, get(m, rotation_words::forward_z));

}

// a0 receiver, a1 out (three floats): the pose point of what the owner's entity carries, or the
// owner's position raised by the image's eye height.
GUEST_FUNCTION(receiver_c_eye_point, 0x089B4454) {
    const u32 r = ctx.a0(), out = ctx.a1();
    const u32 b = receiver_c_state_object(r);
    if (b != 0 && gcall_virtual(ctx, b, ENTITY_ITEM) != 0) {
        const u32 item = gcall_virtual(ctx, b, ENTITY_ITEM);
        GuestFrame frame(ctx, 64);
        gcall<entry::item_carrier_pose_query>(ctx, frame.base(), item, 1u);
        vec3_put(out, vec3_at(frame.base()));
        return;
    }
    const Vec3 p = owner_position(ctx, get(r, owner));
    vec3_put(out, Vec3{p.x, p.y + entry::receiver_c_eye_height.get(), p.z});
}

// a0 receiver, a1 message; v0 = handled. A suspend that changes the state of a running receiver
// stops the owner first; a payload too short to hold its byte stops nothing.
GUEST_FUNCTION(receiver_c_on_message, 0x089B45C4) {
    const u32 r = ctx.a0(), message = ctx.a1();
    if (get(message, netmsg::kind) == MSG_SUSPEND) {
        const u32 f = get(r, msg_receiver::flags);
        const u32 payload = get(message, netmsg::payload);
        if ((f & msg_receiver::FLAG_RUNNING) != 0 && payload != 0 && get(message, netmsg::size) >= SUSPEND_PAYLOAD_MIN) {
            const u32 b = get(payload, suspend_body::want);
            if (b != 0 && b != ((f >> 1) & 1u)) stop_owner(ctx, r);
        }
    }
    ctx.v0() = gcall<entry::logic_receiver_on_message>(ctx, r, message);
}

// The tuning value the image supplies is replaced by the name registry's value, when it has
// one. It is a float: every reader passes it on as one (the aim's fourth float argument), and the
// registry's value word holds its bits.
GUEST_FUNCTION(logic_tuning_load, 0x089B3F48) {
    GuestFrame frame(ctx, 4);
    if (gcall<entry::registry_find>(ctx, TUNING_KEY1, TUNING_KEY2, frame.base()) == 0) return;
    const u32 rec = gcall<entry::table_find_entry>(ctx, rd32(frame.base()), TUNING_ITEM, 0u);
    if (rec == 0) return;
    if (const u32 node = gcall<entry::list_nth_node>(ctx, rec, 0u)) entry::logic_tuning_word.set(rdf(node + VALUE_NODE_WORD));
}

GUEST_STATIC_INIT(receiver_c_statics, 0x089B4658, 0x089B4718, -) {
    if (!construct) return;
    store_scaled_colours(entry::receiver_c_colours, entry::receiver_c_colour_scale);
}
