// The free-flight entity (type 0x8006): its construction over the steerable base, a model part
// and the replicated virtual base, its destructors, the display toggle the platform's debug text
// reads from the entity's input mapping, the body rebuild that leaves a free flyer's body
// untouchable and disabled unless the owner asked to keep its state, the state query, the
// creation by type id and the file's statics. Also its control: the player flies the body
// directly from the mapping's channels and can pick an object to take over.
#include <cmath>
#include "game/entities/companion/companion.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/entries.h"
#include "game/math/rotation.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/console/input/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/engine/entries.h"
#include "game/sides/entries.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/float_math.h"
#include "game/players/records/entries.h"
#include "game/simulation/entries.h"

namespace {
constexpr Field<u32, 40> body;
constexpr Field<u32, 52> owner_flags;
constexpr u32 KEEP_BODY_STATE = 0x200;
constexpr Field<u32, 68> input_mapping;
constexpr Field<u8, 109> overlay_toggle;  // on the input mapping
constexpr Field<u32, 8> mapping_table;    // on the input mapping: its binding table, 0 until built
constexpr u32 EXCLUDE_FREE_FLIGHT = 0x400;
constexpr VOff ORIENTATION = 0x138_vb;  // () -> address of a row-major 3 x 3
constexpr VOff POSITION = 0x13C_vb;     // () -> address of 3 x f32
constexpr VOff VECTOR_OUT = 0x170_vb;   // (address of 3 x f32) fills it
constexpr Field<u32, 24> message_payload;
constexpr float HALF_PI = 1.5707963705062866f, PI = 3.1415927410125732f;
constexpr Field<float, 468> pitch_angle;  // radians, like the two after it
constexpr Field<float, 472> yaw_angle;
constexpr Field<float, 476> roll_angle;
constexpr u16 TYPE_ID = 0x8006;
constexpr u32 SIZE = 784;
constexpr u32 TABLE_EXPONENT = 2;   // 4 buckets
constexpr VOff TAKE_ARGUMENT = 8_vb;  // (word) the creation argument
constexpr u32 VBASE_BACK = 16;        // the primary table's word naming the virtual base

// Where the parts sit, and the words of the table of tables the two base parts take.
constexpr u32 MODEL_AT = 480, REPLICATED_AT = 748;
constexpr u32 VTT_BASE = 4, VTT_MODEL = 36;
constexpr Field<float, 464> speed;
constexpr u32 NEW_ID = 999;

void store_tables(u32 e) {
    wr32(e + MODEL_AT, entry::free_flight_model_vtable);
    wr32(e, entry::free_flight_vtable);
    wr32(e + REPLICATED_AT, entry::free_flight_replicated_vtable);
}

void destroy(CpuContext& ctx, u32 e) {
    store_tables(e);
    gcall<entry::type8006_table_remove>(ctx, u32{entry::spawn_entity_table}, e);
    gcall<entry::controllable_base_dtor>(ctx, e, entry::free_flight_vtt + VTT_BASE);
    gcall<entry::model_object_dtor>(ctx, e + MODEL_AT, entry::free_flight_vtt + VTT_MODEL);
    replicated_base_teardown(ctx, e + REPLICATED_AT);
}

// The control: the mapping's channels, the controlling object's slot, the size of a new mapping
// and the word of the controlling player it is made for, and the take-over request.
enum Channel : u32 { YAW_RATE, PITCH_RATE, MOVE_Z, MOVE_Y, MOVE_X, SPEED_CHANGE, TOGGLE_OVERLAY, TOGGLE_DEBUG, PICK };
constexpr VOff CHANNEL_VALUE = 0x10_vb;  // on the mapping: (channel) f0 its value
constexpr VOff CONTROLLER = 0x38_vb;     // () the controlling object's id
constexpr u32 MAPPING_SIZE = 112;
constexpr Field<u32, 92> player_mapping_owner;
constexpr u16 MSG_TAKE_OVER = 0x8000;
constexpr u32 TAKE_OVER_SIZE = 8;
constexpr u32 NODE_BASE_BACK = 12;
constexpr Field<u32, 8> node;  // in the base the word 12 bytes before the class table names

float channel(CpuContext& ctx, u32 mapping, Channel c) { return gcall_virtual_f(ctx, mapping, CHANNEL_VALUE, (u32)c); }

float clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The yaw back inside [lower, upper): one period off at most, as the game keeps it.
float wrap_yaw(float yaw) {
    const float lo = entry::free_flight_yaw_low.get(), hi = entry::free_flight_yaw_rate.get();
    const float w = hi - lo;
    float t = std::fmod(yaw, w);
    if (t < lo) t += w;
    else if (t >= hi) t -= w;
    return t;
}

u32 make_mapping(CpuContext& ctx, u32 e) {
    const u32 id = gcall_virtual(ctx, e, CONTROLLER);
    u32 owner = 0;
    if (id != NEW_ID)
        if (const u32 o = id_table_find(entry::global_id_table, id, true, Flavour::shared)) owner = get(o, player_mapping_owner);
    const u32 m = gcall<entry::cxx_operator_new>(ctx, MAPPING_SIZE);
    gcall<entry::input_mapping_construct>(ctx, m, owner);
    set(e, input_mapping, m);
    return m;
}

// A ray from the current view; whatever it hits first is asked for as the player's new entity.
void pick(CpuContext& ctx, u32 e) {
    const u32 view = entry::view_current.get();
    GuestFrame frame(ctx, query::size + 16);
    const u32 q = frame.at(0), dir = frame.at(query::size);
    for (u32 i = 0; i < 3; ++i) wr32(dir + 4 * i, rd32(view + 20 + 12 * i));
    const u32 vbase = e + rd32(rd32(e) - VBASE_BACK);
    gcall<entry::query_init_b>(ctx, q, view, dir, get(vbase, oroot::id), 0u, entry::free_flight_pick_range.get());
    const u32 hit = gcall<entry::raycast_world_and_objects>(ctx, q);
    const u32 m = object_message_take(ctx, u32{MSG_TAKE_OVER}, TAKE_OVER_SIZE, 0u, 0u);
    if (m == 0) return;
    const u32 id = get(hit, qresult::object_id);
    wr32(get(m, netmsg::payload) + 4, id != 0 ? id : entry::free_flight_pick_default.get());
    // The controller is asked only once the message is in hand.
    gcall<entry::object_send_message>(ctx, vbase, m, gcall_virtual(ctx, e, CONTROLLER));
}

float sign_of(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }
// atan(t) through the arcsine, as the vector unit works it out.
float atan_small(float t) { return float_asin(t / std::sqrt(t * t + 1.0f)); }
// The two-argument arctangent of the entity's angles. For x < 0 it keeps the game's value, one
// full turn away from the usual one (atan(y / x) - pi * sgn(y)).
float angle_of(float y, float x) {
    if (x == 0.0f) return sign_of(y) * HALF_PI;
    const float a = std::fabs(x) >= std::fabs(y) ? atan_small(y / x) : sign_of(y / x) * HALF_PI - atan_small(x / y);
    if (x > 0.0f) return a;
    return y == 0.0f ? PI : a - PI * sign_of(y);
}
}  // namespace

// a0 a 784-byte block. The virtual base first, then the model part, then the steerable base; the
// entity starts at the image's speed with all three angles 0, is listed among the free-flight
// entities and leaves the active world's table the steerable base put it in.
GUEST_FUNCTION(free_flight_ctor, 0x08A1E5C4) {
    const u32 e = ctx.a0();
    gcall<entry::replicated_base_ctor>(ctx, e + REPLICATED_AT, NEW_ID);
    gcall<entry::model_object_ctor>(ctx, e + MODEL_AT, entry::free_flight_vtt + VTT_MODEL);
    gcall<entry::controllable_base_init>(ctx, e, entry::free_flight_vtt + VTT_BASE);
    store_tables(e);
    set(e, speed, entry::free_flight_speed_start.get());
    set(e, pitch_angle, 0.0f);
    set(e, yaw_angle, 0.0f);
    set(e, roll_angle, 0.0f);
    set(e + REPLICATED_AT, oroot::type_id, TYPE_ID);
    gcall<entry::type8006_table_insert>(ctx, u32{entry::spawn_entity_table}, e);
    gcall<entry::id_table_remove>(ctx, u32{entry::active_object_table}, e);
}

// a0 entity: torn down in place, its parts in the reverse order of construction.
GUEST_FUNCTION(free_flight_dtor, 0x08A1E68C) { destroy(ctx, ctx.a0()); }

// a0 entity: torn down, then its block goes back.
GUEST_FUNCTION(free_flight_delete, 0x08A1E73C) {
    const u32 e = ctx.a0();
    destroy(ctx, e);
    gcall<entry::cxx_operator_delete>(ctx, e);
}

// a0 entity; v0 = its mapping's overlay toggle, 0 before its control made a mapping.
GUEST_FUNCTION(entity_state_test, 0x08A1F43C) {
    const u32 mapping = get(ctx.a0(), input_mapping);
    ctx.v0() = mapping != 0 ? get(mapping, overlay_toggle) : 0u;
}

// a0 entity.
GUEST_REGION(free_flight_body_rebuild, 0x08A1F3AC, 0x08A1F3E8) {
    using L = free_flight_body_rebuild_label;
    if (const L at = GUEST_LABEL(free_flight_body_rebuild); at != L::at_08A1F3AC) label_fatal(ctx, at);
    const u32 e = ctx.a0();
    gcall<entry::world_object_body_rebuild>(ctx, e);
    const u32 b = get(e, body);
    if (b == 0 || (get(e, owner_flags) & KEEP_BODY_STATE) != 0) return;
    gcall<entry::simbody_set_flag23>(ctx, b, 1u);
    gcall<entry::simbody_set_flag22>(ctx, b, 1u);
    gcall<entry::simbody_set_id16>(ctx, b, gcall<entry::simbody_get_u16_324>(ctx, b) | EXCLUDE_FREE_FLIGHT);
    gcall<entry::simbody_set_disabled>(ctx, b, 1u);
}

// a0 entity, a1 message; v0 = 1. Its payload takes the three angles of the entity's orientation,
// the vector its +368 slot gives and its position.
GUEST_FUNCTION(free_flight_state_query, 0x08A1EF78) {
    const u32 e = ctx.a0();
    const u32 out = get(ctx.a1(), message_payload);
    ctx.v0() = 1;
    if (out == 0) return;
    const u32 m = gcall_virtual(ctx, e, ORIENTATION);
    float r[9];
    for (u32 i = 0; i < 9; ++i) r[i] = rdf(m + 4 * i);
    float pitch, yaw, roll;
    if (r[5] <= -1.0f) {
        pitch = HALF_PI;
        yaw = 0.0f;
        roll = angle_of(r[1], r[7]);
    } else if (r[5] >= 1.0f) {
        pitch = -HALF_PI;
        yaw = 0.0f;
        roll = angle_of(r[6], r[0]);
    } else {
        pitch = float_asin(-r[5]);
        yaw = angle_of(r[2], r[8]);
        roll = angle_of(r[3], r[4]);
    }
    wrf(out, pitch);
    wrf(out + 4, yaw);
    wrf(out + 8, roll);
    const u32 p = gcall_virtual(ctx, e, POSITION);
    for (u32 i = 0; i < 3; ++i) wrf(out + 24 + 4 * i, rdf(p + 4 * i));
    gcall_virtual(ctx, e, VECTOR_OUT, out + 12);
    ctx.v0() = 1;
}

// a0 entity, under a player's control: one frame of flight, the two toggles and the pick.
GUEST_REGION(free_flight_control, 0x08A1E7F4, 0x08A1E820, 0x08A1EA7C, 0x08A1EB68, 0x08A1EE44) {
    using L = free_flight_control_label;
    if (const L at = GUEST_LABEL(free_flight_control); at != L::at_08A1E7F4) label_fatal(ctx, at);
    const u32 e = ctx.a0();
    u32 mapping = get(e, input_mapping);
    if (mapping == 0) mapping = make_mapping(ctx, e);
    // A held control (console, stalled link, front end, hold byte) reads every channel as 0;
    // a mapping still without its binding table stops the frame's control here.
    gcall<entry::control_input_poll>(ctx, e);
    if (get(mapping, mapping_table) == 0) return;
    const float x = channel(ctx, mapping, MOVE_X), y = -channel(ctx, mapping, MOVE_Y), z = channel(ctx, mapping, MOVE_Z);
    const float d = channel(ctx, mapping, SPEED_CHANGE);
    set(e, speed, clamp(get(e, speed) + d, 0.0f, entry::free_flight_speed_max.get()));
    const float a = channel(ctx, mapping, PITCH_RATE), b = channel(ctx, mapping, YAW_RATE);
    const float dt = entry::frame_time.get();
    const float pitch = clamp(get(e, pitch_angle) + dt * a * entry::free_flight_pitch_rate.get(), entry::free_flight_pitch_low.get(),
                              entry::free_flight_pitch_high.get());
    set(e, pitch_angle, pitch);
    set(e, yaw_angle, wrap_yaw(get(e, yaw_angle) + dt * b * entry::free_flight_yaw_rate.get()));
    const Mat3 r = matrix_from_euler(pitch, get(e, yaw_angle), get(e, roll_angle));
    GuestFrame frame(ctx, 64);
    const u32 rot = frame.at(0), pos = frame.at(36), quat = frame.at(48);
    mat3_put(rot, r);
    if (const u32 b_handle = get(e, body)) {
        const float s = get(e, speed);
        const Vec3 v{s * x, s * y, s * z};
        auto row = [&](u32 i) { return Vec3{r.m[3 * i], r.m[3 * i + 1], r.m[3 * i + 2]}; };
        const Vec3 u{dot3(row(0), v), dot3(row(1), v), dot3(row(2), v)};
        const u32 at = gcall<entry::simbody_get_position>(ctx, b_handle);
        vec3_put(pos, vec3_at(at) + u * dt);
        gcall<entry::simbody_set_position>(ctx, b_handle, pos);
        gcall<entry::simbody_set_rotation>(ctx, b_handle, rot);
    }
    const u32 p = gcall_virtual(ctx, e, POSITION);
    gcall<entry::quat_from_matrix>(ctx, quat, gcall_virtual(ctx, e, ORIENTATION));
    const u32 node_base = e + rd32(rd32(e) - NODE_BASE_BACK);
    gcall<entry::object_node_set_transform>(ctx, get(node_base, node), p, quat, 0u, entry::sync_time.get());
    if (channel(ctx, mapping, TOGGLE_OVERLAY) != 0.0f) set(mapping, overlay_toggle, u8{get(mapping, overlay_toggle) == 0 ? u8{1} : u8{0}});
    if (channel(ctx, mapping, TOGGLE_DEBUG) != 0.0f) entry::debug_overlay_on.set(entry::debug_overlay_on.get() == 0 ? 1 : 0);
    if (channel(ctx, mapping, PICK) != 0.0f) pick(ctx, e);
}

// a0 entity, a1 the eye position (3 floats), a2 the eye orientation (9 floats, by rows): the
// entity's position with the eye a little lower, and the rotation of its three angles.
GUEST_FUNCTION(free_flight_view_transform, 0x08A1EE80) {
    const u32 e = ctx.a0(), pos = ctx.a1(), rot = ctx.a2();
    const u32 p = gcall_virtual(ctx, e, POSITION);
    wrf(pos, rdf(p));
    wrf(pos + 4, rdf(p + 4) - entry::free_flight_eye_drop.get());
    wrf(pos + 8, rdf(p + 8));
    mat3_put(rot, matrix_from_euler(get(e, pitch_angle), get(e, yaw_angle), get(e, roll_angle)));
}

// a0 the creation argument; v0 the new entity's replicated base (0 without memory).
GUEST_FUNCTION(free_flight_create, 0x08A1F34C) {
    const u32 arg = ctx.a0();
    const u32 e = gcall<entry::cxx_operator_new>(ctx, SIZE);
    if (e == 0) {
        ctx.v0() = 0;
        return;
    }
    gcall<entry::free_flight_ctor>(ctx, e);
    gcall_virtual(ctx, e, TAKE_ARGUMENT, arg);
    ctx.v0() = e + rd32(rd32(e) - VBASE_BACK);
}

// Built on (1, 0xFFFF): three colours nothing reads, the record in registry B (made by type id,
// no message handlers) and the table of every free-flight entity. Torn down on (0, 0xFFFF): the
// table's nodes and buckets go back.
GUEST_STATIC_INIT(free_flight_statics, 0x08A1F454, 0x08A1F634, 0x08A1F654, 0x08A1F5C0, 0x08A1F5F8) {
    const u32 table = entry::spawn_entity_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    companion::store_colours(entry::free_flight_colours, entry::free_flight_colour_scale.get());
    gcall<entry::type_id_register4>(ctx, u32{entry::free_flight_type_record}, u32{TYPE_ID},
                                    u32{entry::free_flight_type_descriptor}, entry::free_flight_create.addr, 0u, 0u);
    gcall<entry::type8006_table_init>(ctx, table, TABLE_EXPONENT);
}
