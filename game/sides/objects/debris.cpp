// Tumbling debris thrown by the effect runner, and the runner's two creators. Each frame a piece
// gains its acceleration, is swept as a small sphere through the simulation world, turns faster
// the quicker it goes, loses speed to drag and keeps one effect riding on its pose; once its life
// is used up it asks for its own end. The preset debris of game/gameobjects/model is its base and
// turns the creator's four values into the starting motion.
//
// Labels: the joins inside the update and the constructor's tail hold values in registers
// nothing describes, so entering there is fatal, except the tail, an epilogue.
#include <algorithm>
#include <cmath>
#include "game/replicated/base/entries.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/render/render_context.h"
#include "game/simulation/entries.h"
#include "game/sides/objects/entries.h"

namespace {
namespace tumble {
constexpr Field<u32, 8> node;  // the transform node the placed part made; the debris gives it back
constexpr u32 spin = 84;       // 3 floats: turn per unit of speed for each angle
constexpr u32 angles = 96;     // 3 floats, radians
constexpr Field<float, 216> end_value;
constexpr u32 velocity = 260;
constexpr u32 accel = 272;
constexpr Field<float, 284> life;
constexpr Field<float, 288> drag;
constexpr Field<u8, 292> moving;
constexpr Field<u16, 294> query_mask;
constexpr Field<u32, 296> effect_key;
constexpr Field<u32, 300> word;
constexpr u32 base = 304;
constexpr Field<u32, 304> base_vtable;
constexpr Field<u32, 324> base_sub_vtable;
constexpr u32 size = 340;
static_assert(fields_fit(size, node, end_value, life, drag, moving, query_mask, effect_key, word, base_vtable, base_sub_vtable));
}  // namespace tumble
constexpr u32 EFFECT_OBJECT_SIZE = 276;
constexpr u16 QUERY_MASK = 0x9004;
constexpr u32 BASE_TABLES = 4;  // the base's words in the class's VTT
constexpr VOff VT_END = 0x08_vb, VT_POSITION = 0x1C_vb, VT_ROTATION = 0x20_vb, VT_CONTACT = 0x4C_vb;
constexpr VOff SINK_TAKE = 0x29C_vb;  // slot 167 of the object that takes new debris

// The row-by-row rotation for angles (a0, a1, a2), with sine and cosine as the vector unit
// gives them (angles in quarter turns).
void rotation_from_angles(u32 m, Vec3 a) {
    const auto sc = [](float r, float& s, float& c) {
        const float q = r * vq::TURNS_PER_RADIAN;
        s = vq::sin_q(q);
        c = vq::cos_q(q);
    };
    float s0, c0, s1, c1, s2, c2;
    sc(a.x, s0, c0);
    sc(a.y, s1, c1);
    sc(a.z, s2, c2);
    const float r[9] = {s0 * s1 * s2 + c1 * c2, s0 * s1 * c2 - c1 * s2, c0 * s1,
                        c0 * s2,                c0 * c2,                -s0,
                        s0 * c1 * s2 - s1 * c2, s1 * s2 + s0 * c1 * c2, c0 * c1};
    for (u32 i = 0; i < 9; ++i) wrf(m + 4 * i, r[i]);
}

void ctor(CpuContext& ctx, u32 o, u32 a, u32 b, u32 c, u32 d) {
    gcall<entry::replicated_base_ctor>(ctx, o + tumble::base, OBJECT_ID_NONE);
    gcall<entry::preset_debris_object_ctor>(ctx, o, u32{entry::tumble_debris_vtt}, a, b, c, d);
    set(o, oroot::vtable, u32{entry::tumble_debris_vtable});
    set(o, tumble::base_vtable, u32{entry::tumble_debris_base_vtable});
    set(o, tumble::word, OBJECT_ID_NONE);
    set(o, tumble::query_mask, QUERY_MASK);
    set(o, tumble::effect_key, 0u);
    if (const u32 n = get(o, tumble::node)) {
        gcall<entry::transform_node_free_path>(ctx, n);
        gcall<entry::cxx_operator_delete>(ctx, n);
    }
    set(o, tumble::node, 0u);
}

void dtor(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::tumble_debris_vtable});
    set(o, tumble::base_vtable, u32{entry::tumble_debris_base_vtable});
    gcall<entry::debris_object_dtor_base>(ctx, o, entry::tumble_debris_vtt + BASE_TABLES);
    set(o, tumble::base_vtable, u32{entry::replicated_object_vtable});
    set(o, tumble::base_sub_vtable, u32{entry::replicated_sub_base_vtable});
    gcall<entry::object_base_dtor>(ctx, o + tumble::base);
}

void move(CpuContext& ctx, u32 o, float dt) {
    const u32 vel = o + tumble::velocity;
    const Vec3 u = vec3_at(vel) + vec3_at(o + tumble::accel) * dt;
    vec3_put(vel, u);
    gcall<entry::sim_world_point_move>(ctx, o + placed::position, vel, (u32)get(o, tumble::query_mask), entry::tumble_debris_radius.get());
    Vec3 v = vec3_at(vel);
    const float speed = std::min(std::sqrt(dot3(v, v)), entry::tumble_debris_speed_cap.get());
    const Vec3 change = v - u;
    if (!(dot3(change, change) < entry::tumble_debris_contact_min.get())) {
        gcall_virtual(ctx, o, VT_CONTACT);
        v = vec3_at(vel);
    }
    const float k = std::min(get(o, tumble::drag) * dt, entry::tumble_debris_last_stretch.get());
    vec3_put(vel, v * (1.0f - k));
    const u32 an = o + tumble::angles, sp = o + tumble::spin;
    for (u32 i = 0; i < 3; ++i) wrf(an + 4 * i, rdf(an + 4 * i) + dt * speed * rdf(sp + 4 * i));
    rotation_from_angles(o + placed::rotation, vec3_at(an));
}

void update(CpuContext& ctx, u32 o) {
    const float dt = entry::game_delta.get();
    if (get(o, tumble::moving) != 0) move(ctx, o, dt);
    const float left = get(o, tumble::life) - dt;
    set(o, tumble::life, left);
    if (left <= 0.0f) gcall_virtual(ctx, o, VT_END);
    else if (left < entry::tumble_debris_last_stretch.get()) set(o, tumble::end_value, left);
    const u32 key = get(o, tumble::effect_key);
    if (key == 0) return;
    const u32 e = gcall<entry::keyed_table_get_constructed>(ctx, u32{entry::effect_table}, key);
    if (e == 0) {
        set(o, tumble::effect_key, 0u);  // not looked for again
        return;
    }
    gcall<entry::effect_bounds_update>(ctx, e, gcall_virtual(ctx, o, VT_POSITION), 0u);
    // Group 0: the effect's own basis and the elements of its first group turn with the piece.
    gcall<entry::effect_set_group_basis>(ctx, e, gcall_virtual(ctx, o, VT_ROTATION), 0u);
}
}  // namespace

// a0..a3 the effect runner's four values (model key, position, rotation, velocity): v0 = the new
// debris, handed to the object that takes new debris when there is one.
GUEST_FUNCTION(debris_create, 0x08A0D41C) {
    const u32 a = ctx.a0(), b = ctx.a1(), c = ctx.a2(), d = ctx.a3();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, tumble::size);
    ctor(ctx, o, a, b, c, d);
    if (const u32 sink = entry::motion_effect_vehicle.get()) gcall_virtual(ctx, sink, SINK_TAKE, o);
    ctx.v0() = o;
}
// a0..a3 as above: v0 = a new fading model object of the object classes.
GUEST_FUNCTION(effect_object_create, 0x08A0D4B4) {
    const u32 a = ctx.a0(), b = ctx.a1(), c = ctx.a2(), d = ctx.a3();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, EFFECT_OBJECT_SIZE);
    gcall<entry::fading_model_object_ctor>(ctx, o, a, b, c, d);
    ctx.v0() = o;
}
// a0 debris, a1..a3 and t0 the four values.
GUEST_REGION(debris_ctor, 0x08A0DB14, 0x08A0DBA8) {
    using L = debris_ctor_label;
    switch (GUEST_LABEL(debris_ctor)) {
    case L::at_08A0DB14: ctor(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()); break;
    case L::at_08A0DBA8: break;  // the shared tail: the work is done
    }
}
GUEST_FUNCTION(debris_dtor, 0x08A0DBE0) { dtor(ctx, ctx.a0()); }
GUEST_FUNCTION(debris_delete, 0x08A0DC5C) {
    const u32 o = ctx.a0();
    dtor(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
GUEST_REGION(debris_update, 0x08A0DCE0, 0x08A0DD0C, 0x08A0DD40, 0x08A0DD48, 0x08A0DD4C, 0x08A0DF00) {
    using L = debris_update_label;
    switch (const L at = GUEST_LABEL(debris_update)) {
    case L::at_08A0DCE0: update(ctx, ctx.a0()); break;
    case L::at_08A0DD0C:
    case L::at_08A0DD40:
    case L::at_08A0DD48:
    case L::at_08A0DD4C:
    case L::at_08A0DF00:
        label_fatal(ctx, at);
    }
}
