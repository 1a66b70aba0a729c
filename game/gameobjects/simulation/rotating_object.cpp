// The rotating object: the base of the physics-driven objects whose turn is three angles that
// change at fixed rates. Each frame the angles move on, the body takes the rotation they make,
// a countdown runs out into a hook of the derived class, and a second hook runs while the body
// carries flag 26 and the object has health. The angles can be taken afresh from the body, and
// the state travels as a 48-byte block at a byte cursor.
#include <numbers>

#include "game/engine/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/rotating_object.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libc/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"

namespace {

// The state block at a byte cursor.
namespace rblock {
constexpr Field<u32, 0> zero;
constexpr Field<u32, 4> linked;
constexpr u32 VELOCITY = 8, RATES = 20, ANGLES = 32;
constexpr Field<float, 44> countdown;
constexpr u32 size = 48;
static_assert(fields_fit(size, zero, linked, countdown));
}  // namespace rblock

constexpr u32 SIGN_BIT = 0x80000000u;

u32 sim_of(u32 o) { return vbase_adjust(o, rot::SIM_BACK); }
u32 body_of(u32 o) { return get(sim_of(o), simo::handle); }
float rate(u32 o, u32 i) { return rdf(o + rot::RATES + 4 * i); }

float sinf_(CpuContext& ctx, float x) { return gcall_f<entry::libc_sinf>(ctx, x); }
float cosf_(CpuContext& ctx, float x) { return gcall_f<entry::libc_cosf>(ctx, x); }
float atan2f_(CpuContext& ctx, float y, float x) { return gcall_f<entry::libc_atan2f>(ctx, y, x); }

void construct(CpuContext& ctx, u32 o, u32 vtt) {
    set(o, rot::vtable, vtt_table(vtt, 0));
    set(sim_of(o), simo::vtable, vtt_table(vtt, 1));
    set(object_root_of(o, rot::OBJECT), oroot::vtable, vtt_table(vtt, 2));
    set(o, rot::linked, OBJECT_ID_NONE);
    for (u32 off = rot::RATES; off < rot::size; off += 4) wrf(o + off, 0.0f);
    const u32 sim = sim_of(o);
    set(sim, simo::handle, gcall<entry::sim_handle_create>(ctx, rot::BODY_MOTION));
}

// R = Ry(b) . Rx(a) . Rz(c), row by row into nine floats at `m`.
void put_rotation(CpuContext& ctx, u32 m, float a, float b, float c) {
    const float sa = sinf_(ctx, a), ca = cosf_(ctx, a), sb = sinf_(ctx, b), cb = cosf_(ctx, b), sc = sinf_(ctx, c), cc = cosf_(ctx, c);
    const float r[9] = {cb * cc + sa * sb * sc, sa * sb * cc - cb * sc, sb * ca,
                        ca * sc,                ca * cc,                -sa,
                        sa * cb * sc - sb * cc, sb * sc + sa * cb * cc, ca * cb};
    for (u32 i = 0; i < 9; ++i) wrf(m + 4 * i, r[i]);
}

void update(CpuContext& ctx, u32 o) {
    const float dt = entry::game_delta.get();
    if (rate(o, 0) != 0.0f || rate(o, 1) != 0.0f || rate(o, 2) != 0.0f) {
        const float a = get(o, rot::angle_a) + rate(o, 0) * dt;
        const float b = get(o, rot::angle_b) + rate(o, 1) * dt;
        const float c = get(o, rot::angle_c) + rate(o, 2) * dt;
        set(o, rot::angle_a, a);
        set(o, rot::angle_b, b);
        set(o, rot::angle_c, c);
        GuestFrame m(ctx, 36);
        put_rotation(ctx, m.base(), a, b, c);
        if (const u32 body = body_of(o)) gcall<entry::simbody_set_rotation>(ctx, body, m.base());
    }
    // -0.0 counts as not running.
    if ((rd32(rot::countdown.at(o)) & ~SIGN_BIT) != 0) {
        const float left = get(o, rot::countdown) - dt;
        if (left <= 0.0f) {
            set(o, rot::countdown, 0.0f);
            gcall_virtual(ctx, o, rot::VT_COUNTDOWN_DONE);
        } else {
            set(o, rot::countdown, left);
        }
    }
    const u32 body = body_of(o);
    if (body != 0 && gcall<entry::simbody_test_flag26>(ctx, body) != 0 && !root_removing(o, rot::OBJECT) &&
        get(sim_of(o), simo::health) > 0.0f)
        gcall_virtual(ctx, o, rot::VT_FRAME_HOOK);
}

void angles_from_body(CpuContext& ctx, u32 o) {
    const u32 body = body_of(o);
    if (body == 0) return;
    const u32 r = gcall<entry::simbody_get_rotation>(ctx, body);
    auto m = [&](u32 i) { return rdf(r + 4 * i); };
    constexpr float HALF_PI = std::numbers::pi_v<float> / 2.0f;
    float a = 0.0f, b = 0.0f, c = 0.0f;
    const float m5 = m(5);
    if (m5 > -1.0f && m5 < 1.0f) {
        a = gcall_f<entry::libc_asinf>(ctx, -m5);
        b = atan2f_(ctx, m(2), m(8));
        c = atan2f_(ctx, m(3), m(4));
    } else if (m5 <= -1.0f) {
        a = HALF_PI;
        c = atan2f_(ctx, m(1), m(7));
    } else {
        a = -HALF_PI;
        c = atan2f_(ctx, m(6), m(0));
    }
    set(o, rot::angle_a, a);
    set(o, rot::angle_b, b);
    set(o, rot::angle_c, c);
}

void write_raw(CpuContext& ctx, u32 o, u32 cursor) {
    const u32 at = rd32(cursor);
    const u32 body = body_of(o);
    const u32 velocity = body != 0 ? gcall<entry::simbody_get_velocity>(ctx, body) : u32{entry::vec3_zero};
    set(at, rblock::zero, 0u);
    set(at, rblock::linked, get(o, rot::linked));
    for (u32 i = 0; i < 3; ++i) wr32(at + rblock::VELOCITY + 4 * i, rd32(velocity + 4 * i));
    for (u32 i = 0; i < 3; ++i) wr32(at + rblock::RATES + 4 * i, rd32(o + rot::RATES + 4 * i));
    for (u32 i = 0; i < 3; ++i) wr32(at + rblock::ANGLES + 4 * i, rd32(rot::angle_a.at(o) + 4 * i));
    wr32(rblock::countdown.at(at), rd32(rot::countdown.at(o)));
    wr32(cursor, at + rblock::size);
}

void read_raw(CpuContext& ctx, u32 o, u32 cursor) {
    GuestFrame frame(ctx, rblock::size);
    const u32 b = frame.base(), from = rd32(cursor);
    for (u32 off = 0; off < rblock::size; off += 4) wr32(b + off, rd32(from + off));
    wr32(cursor, from + rblock::size);
    set(o, rot::linked, get(b, rblock::linked));
    for (u32 i = 0; i < 3; ++i) wr32(o + rot::RATES + 4 * i, rd32(b + rblock::RATES + 4 * i));
    for (u32 i = 0; i < 3; ++i) wr32(rot::angle_a.at(o) + 4 * i, rd32(b + rblock::ANGLES + 4 * i));
    wr32(rot::countdown.at(o), rd32(rblock::countdown.at(b)));
    // The sender's velocity adds to what the body has, unscaled by the step.
    if (const u32 body = body_of(o)) gcall<entry::simbody_add_velocity>(ctx, body, b + rblock::VELOCITY, 1u);
}

// The adjustment words of the entries in the game object part's table.
constexpr u32 N_DTOR = 12, N_UPDATE = 24, N_WRITE_RAW = 92, N_READ_RAW = 96, N_SIZE = 88, N_MESSAGE = 20;
}  // namespace

// a0 = rotating part, a1 = its three words of the caller's table of tables.
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_ctor) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 = rotating part.
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_update) { update(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_angles_from_body) { angles_from_body(ctx, ctx.a0()); }
// a0 = rotating part, a1 = address of the cursor word, which moves on by the block's 48 bytes.
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_write_raw) { write_raw(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_read_raw) { read_raw(ctx, ctx.a0(), ctx.a1()); }
// The block's size, and the message handler that takes nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_saved_size) { method_constant(ctx, rblock::size); }
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_handle_message) { method_constant(ctx, 0u); }

// The entries the game object part's table holds: the complete object's two destructors (their
// code is with the other destructor entries), then the class's own operations.
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_dtor_vb) { vbase_forward<entry::rotating_object_dtor>(ctx, N_DTOR); }
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_delete_vb) { vbase_forward<entry::rotating_object_delete>(ctx, N_DTOR); }
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_handle_message_vb) { vbase_constant(ctx, N_MESSAGE, 0u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_update_vb) { vbase_forward<entry::rotating_object_update>(ctx, N_UPDATE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_saved_size_vb) { vbase_constant(ctx, N_SIZE, rblock::size); }
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_write_raw_vb) { vbase_forward<entry::rotating_object_write_raw>(ctx, N_WRITE_RAW); }
GUEST_FUNCTION_ENTRY_UNKNOWN(rotating_object_read_raw_vb) { vbase_forward<entry::rotating_object_read_raw>(ctx, N_READ_RAW); }

GUEST_IMAGE_SLOT(rotating_object_object_vtable, 0x00, rotating_object_dtor_vb)
GUEST_IMAGE_SLOT(rotating_object_object_vtable, 0x04, rotating_object_delete_vb)
GUEST_IMAGE_SLOT(rotating_object_object_vtable, 0x0C, rotating_object_handle_message_vb)
GUEST_IMAGE_SLOT(rotating_object_object_vtable, 0x10, rotating_object_update_vb)
GUEST_IMAGE_SLOT(rotating_object_object_vtable, 0x50, rotating_object_saved_size_vb)
GUEST_IMAGE_SLOT(rotating_object_object_vtable, 0x54, rotating_object_write_raw_vb)
GUEST_IMAGE_SLOT(rotating_object_object_vtable, 0x58, rotating_object_read_raw_vb)
