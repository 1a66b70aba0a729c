// The free-flight entity's small operations (type 0x8006): the display toggle the platform's
// debug text reads from the entity's input mapping, the body rebuild that leaves a free flyer's
// body untouchable and disabled unless the owner asked to keep its state, the state query, the
// creation by type id and the file's statics.
#include <cmath>
#include "game/entities/companion/companion.h"
#include "game/libcxx/entries.h"
#include "game/math/rotation.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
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
