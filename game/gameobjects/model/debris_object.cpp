// DebrisObject (type 50) and PresetDebrisObject (type 49): a thrown model fragment that falls,
// bounces off the world as a small sphere, tumbles with its speed, slows by drag, fades at the
// end of its life and ends itself.
#include <algorithm>
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/gameobjects/model/entries.h"
#include "game/render/render_context.h"
#include "game/simulation/entries.h"
#include "runtime/core/float_math.h"

namespace {
namespace debris {
constexpr Field<u32, 0> vtable;
// The constructor sets bit 0 when the virtual test refuses updates; the destructor clears it once
// the object has left the update set.
constexpr Field<u32, 4> flags;  // bit 0: not in the update set
constexpr u32 spin = 84;        // 3 floats: turn rate per unit of speed
constexpr u32 angles = 96;      // a, b, c
constexpr u32 model = 108;
constexpr u32 velocity = 260;
constexpr u32 accel = 272;
constexpr Field<float, 284> lifetime;
constexpr Field<float, 288> drag;
constexpr Field<u8, 292> moving;
constexpr Field<u16, 294> query_mask;
// Offset of the virtual base in a complete object, used when the whole object is destroyed. Other
// code here finds the base through base_of(). Its 36 bytes end the record: 296 + 36 = 332.
constexpr u32 base = 296;
constexpr Field<u32, 296> base_vtable;
constexpr Field<u32, 316> base_sub_vtable;
constexpr u32 size = 332;
static_assert(fields_fit(size, vtable, flags, lifetime, drag, moving, query_mask, base_vtable, base_sub_vtable));
constexpr u16 TYPE_ID = 50, PRESET_TYPE_ID = 49;
constexpr u16 QUERY_MASK = 4;
// Construction-table words: the object's table, the placed part's tables from +4, the base's.
constexpr u32 CT_OWN = 0, CT_PLACED = 4, CT_BASE = 20, CT_PRESET_BASE = 28;
}  // namespace debris
constexpr VOff VT_END = 0x08_vb;
constexpr VOff VT_IMPACT_BASE_STEP = 0x48_vb;
constexpr VOff VT_IMPACT = 0x4C_vb;
constexpr VOff VT_TAKES_UPDATES = 0x38_vb;  // of the ReplicatedObject part

// The base is located through the object's own table, so the table word must be set before this is
// called.
u32 base_of(u32 obj) { return object_root_of(obj, Flavour::shared); }
bool takes_updates(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, base_of(obj), VT_TAKES_UPDATES) != 0; }
Vec3 v3(u32 a) { return vec3_at(a); }

// The angles a, b, c of a rotation built as Ry(b) Rx(a) Rz(c).
void angles_of(u32 m, float out[3]) {
    const auto at = [m](u32 r, u32 c) { return rdf(m + 4 * (3 * r + c)); };
    const float m12 = at(1, 2);
    // The strict bounds keep this branch away from cos a = 0, where the four elements read for b
    // and c would all vanish.
    if (m12 > -1.0f && m12 < 1.0f) {
        out[0] = float_asin(-m12);
        out[1] = qatan2(at(0, 2), at(2, 2));
        out[2] = qatan2(at(1, 0), at(1, 1));
    } else if (m12 <= -1.0f) {
        out[0] = vq::QUARTER_TURN;
        out[1] = 0.0f;
        out[2] = qatan2(at(0, 1), at(2, 1));
    } else {
        out[0] = -vq::QUARTER_TURN;
        out[1] = 0.0f;
        out[2] = qatan2(at(2, 0), at(0, 0));
    }
}

// Writes the nine floats by rows, in the layout angles_of() reads. With a = b = 0 and c a quarter
// turn the rows are (0, -1, 0), (1, 0, 0), (0, 0, 1).
void rotation_put(u32 m, float a, float b, float c) {
    const float sa = float_sin(a), ca = float_cos(a), sb = float_sin(b), cb = float_cos(b), sc = float_sin(c), cc = float_cos(c);
    const float r[9] = {cb * cc + sb * sa * sc, sb * sa * cc - cb * sc, sb * ca,
                        ca * sc,                ca * cc,                -sa,
                        cb * sa * sc - sb * cc, sb * sc + cb * sa * cc, cb * ca};
    for (u32 i = 0; i < 9; ++i) wrf(m + 4 * i, r[i]);
}

// Builds every part except the virtual base's own construction, which is left to the caller. The
// table words come from ct, so a derived class can pass its own inner part of a larger
// construction table.
void construct(CpuContext& ctx, u32 obj, u32 ct, u32 key, u32 position, u32 rotation, u32 velocity, float spin_scale,
               float lifetime) {
    gcall<entry::placed_object_ctor>(ctx, obj, ct + debris::CT_PLACED);
    set(obj, debris::vtable, rd32(ct + debris::CT_OWN));
    // Must follow the store of the object's table, through which base_of() finds the address.
    wr32(base_of(obj), rd32(ct + debris::CT_BASE));
    const float s = 2.0f * spin_scale;
    const u32 c = obj + debris::model;
    gcall<entry::modelcomp_construct>(ctx, c);
    wr16(base_of(obj) + 8, debris::TYPE_ID);
    for (u32 off = 0; off < 12; off += 4) wr32(obj + placed::position + off, rd32(position + off));
    for (u32 off = 0; off < 36; off += 4) wr32(obj + placed::rotation + off, rd32(rotation + off));
    const float g = entry::debris_rng_scale.get(), l = entry::debris_rng_offset.get();
    // Three draws for each object, in x, y, z order. Changing their number or order shifts later
    // draws from the same generator.
    for (u32 i = 0; i < 3; ++i) wrf(obj + debris::spin + 4 * i, s * (u32_to_f32(game_rng_draw(entry::rng_main)) * g - l));
    float ang[3];
    // move() rebuilds the matrix from the stored angles, so they are first read off the starting
    // rotation.
    angles_of(rotation, ang);
    for (u32 i = 0; i < 3; ++i) wrf(obj + debris::angles + 4 * i, ang[i]);
    for (u32 off = 0; off < 12; off += 4) wr32(obj + debris::velocity + off, rd32(velocity + off));
    vec3_put(obj + debris::accel, Vec3{0.0f, gcall_f<entry::sim_get_const_float>(ctx), 0.0f});
    set(obj, debris::lifetime, lifetime);
    gcall<entry::modelcomp_set_key>(ctx, c, key);
    set(obj, debris::moving, u8{1});
    set(obj, debris::query_mask, debris::QUERY_MASK);
    set(obj, debris::drag, entry::debris_drag.get());
    // A virtual call, so it needs both tables in place. It decides between joining the update set
    // and marking the object as outside it.
    if (takes_updates(ctx, obj)) gcall<entry::objmgr_update_set_add>(ctx, obj);
    else set(obj, debris::flags, get(obj, debris::flags) | 1u);
}

// Undoes construct() in reverse and leaves the virtual base alive. The tables are put back first,
// so that the virtual test below answers for this class and not for a derived one.
void destruct_base(CpuContext& ctx, u32 obj, u32 ct) {
    set(obj, debris::vtable, rd32(ct + debris::CT_OWN));
    wr32(base_of(obj), rd32(ct + debris::CT_BASE));
    gcall<entry::objmgr_update_set_remove>(ctx, obj, takes_updates(ctx, obj) ? 1u : 0u);
    set(obj, debris::flags, get(obj, debris::flags) & ~1u);
    gcall<entry::modelcomp_destroy>(ctx, obj + debris::model);
    gcall<entry::placed_object_dtor>(ctx, obj, ct + debris::CT_PLACED);
}

// For a complete object: the shared base goes last, after the parts that reach it through
// base_of().
void destruct(CpuContext& ctx, u32 obj) {
    destruct_base(ctx, obj, entry::debris_ctable);
    set(obj, debris::base_vtable, entry::replicated_object_vtable);
    set(obj, debris::base_sub_vtable, entry::replicated_sub_base_vtable);
    gcall<entry::object_base_dtor>(ctx, obj + debris::base);
}

void move(CpuContext& ctx, u32 obj, float dt) {
    const u32 vel = obj + debris::velocity;
    const Vec3 before = v3(vel) + v3(obj + debris::accel) * dt;
    vec3_put(vel, before);
    // The velocity goes in by address and is read back below; a difference from the value before
    // the call shows that the move altered it, as a bounce does.
    gcall<entry::sim_world_point_move>(ctx, obj + placed::position, vel, (u32)get(obj, debris::query_mask),
                                       entry::debris_radius.get());
    Vec3 v = v3(vel);
    // Taken after the bounce but before the impact handler and drag, and used for the tumbling
    // further down.
    const float speed = std::sqrt(dot3(v, v));
    const Vec3 change = v - before;
    // Compares squared lengths: a vertical speed going from -3 to 2 changes by 5 and gives 25. The
    // negated test makes a NaN count as an impact.
    if (!(dot3(change, change) < entry::debris_impact_threshold.get())) {
        gcall_virtual(ctx, obj, VT_IMPACT);
        // The impact handler may have zeroed the stored velocity; keeping the old copy would write
        // the motion back.
        v = v3(vel);
    }
    // The share of velocity lost this step: drag 0.5 and dt 0.1 give 0.05, leaving 95 per cent if
    // the cap is higher. The cap is the same constant that starts the fade in update().
    const float d = std::min(get(obj, debris::drag) * dt, entry::debris_fade_below.get());
    vec3_put(vel, v * (1.0f - d));
    const u32 an = obj + debris::angles, sp = obj + debris::spin;
    // Spin 0.5 at speed 4 over 0.1 adds 0.2 to the angle. The matrix is then rebuilt from the
    // angles, so rounding does not build up in it.
    for (u32 i = 0; i < 3; ++i) wrf(an + 4 * i, rdf(an + 4 * i) + rdf(sp + 4 * i) * speed * dt);
    const Vec3 a = vec3_at(an);
    rotation_put(obj + placed::rotation, a.x, a.y, a.z);

}

void update(CpuContext& ctx, u32 obj) {
    const float dt = entry::game_delta.get();
    // An object at rest skips the motion, but its lifetime still runs down.
    if (get(obj, debris::moving) != 0) move(ctx, obj, dt);
    const float left = get(obj, debris::lifetime) - dt;
    set(obj, debris::lifetime, left);
    // The end call is the last step on its path, so the object is not touched afterwards.
    // Otherwise, below the threshold, the time left is itself the alpha: 0.25 left gives 0.25.
    if (left <= 0.0f) gcall_virtual(ctx, obj, VT_END);
    else if (left < entry::debris_fade_below.get()) set(obj + debris::model, mcomp::alpha, left);
}

void impact(CpuContext& ctx, u32 obj) {
    // Runs first because it may change the velocity that is tested next.
    gcall_virtual(ctx, obj, VT_IMPACT_BASE_STEP);
    if (!(rdf(obj + debris::velocity + 4) > entry::debris_rest_speed.get())) return;
    // move() goes on after this handler with a speed it has already computed, so only a zero spin
    // stops it from turning the object once more.
    vec3_put(obj + debris::spin, Vec3{});
    set(obj, debris::moving, u8{0});
    vec3_put(obj + debris::velocity, Vec3{});
}
}  // namespace

// a0 object, a1 construction table, a2 model key, a3 position, t0 rotation (9 floats), t1
// velocity, f12 spin scale, f13 lifetime.
GUEST_REGION(debris_object_ctor, 0x0886B4A8, 0x0886BA58) {
    using L = debris_object_ctor_label;
    switch (const L at = GUEST_LABEL(debris_object_ctor)) {
    case L::at_0886B4A8:
        construct(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), ctx.getf(12), ctx.getf(13));
        break;
    case L::at_0886BA58:
        label_fatal(ctx, at);
    }
}

// a0 object, a1 construction table, a2 model key, a3 position, t0 rotation, t1 velocity.
GUEST_FUNCTION(preset_debris_object_ctor, 0x0886C0F0) {
    const u32 obj = ctx.a0(), ct = ctx.a1();
    // The inner construction table starts one word in: debris takes its own table from +4, the
    // placed tables from +8 and the base's from +24. The preset's base word is at +28. Virtual
    // calls made during this step use the debris tables.
    construct(ctx, obj, ct + debris::CT_PLACED, ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), entry::preset_debris_spin.get(),
              entry::preset_debris_lifetime.get());
    set(obj, debris::vtable, rd32(ct + debris::CT_OWN));
    // Replaces what construct() stored, as does the type id below, so these writes must come after
    // it.
    wr32(base_of(obj), rd32(ct + debris::CT_PRESET_BASE));
    wr16(base_of(obj) + 8, debris::PRESET_TYPE_ID);
}

// a0 object, a1 construction table.
GUEST_FUNCTION(debris_object_dtor_base, 0x0886BA98) { destruct_base(ctx, ctx.a0(), ctx.a1()); }
// a0 object.
GUEST_FUNCTION(debris_object_dtor, 0x0886BB28) { destruct(ctx, ctx.a0()); }
GUEST_FUNCTION(debris_object_delete, 0x0886BBCC) {
    // Kept in a local because the calls made while destroying may change a0.
    const u32 obj = ctx.a0();
    destruct(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object: the per-frame step.
GUEST_REGION(debris_object_update, 0x0886BC78, 0x0886BCA4, 0x0886BCD8, 0x0886BE14) {
    using L = debris_object_update_label;
    switch (const L at = GUEST_LABEL(debris_object_update)) {
    case L::at_0886BC78:
        update(ctx, ctx.a0());
        break;
    case L::at_0886BCA4:
    case L::at_0886BCD8:
    case L::at_0886BE14:
        label_fatal(ctx, at);
    }
}

// a0 object.
GUEST_FUNCTION(debris_object_impact, 0x0886BF58) { impact(ctx, ctx.a0()); }

// a0 object.
GUEST_REGION(debris_object_show, 0x0886BFC0, 0x0886BFE8) {
    using L = debris_object_show_label;
    switch (const L at = GUEST_LABEL(debris_object_show)) {
    case L::at_0886BFC0: {
        const u32 obj = ctx.a0(), c = obj + debris::model;
        // This tests the placed part's flag, not the debris moving byte. Without it the model
        // keeps its last transform, but is still updated.
        if ((get(obj, placed::flags) & placed::MOVING) != 0)
            gcall<entry::modelcomp_set_transform>(ctx, c, obj + placed::position, obj + placed::rotation);
        gcall<entry::modelcomp_update>(ctx, c, 0u);
        break;
    }
    case L::at_0886BFE8:
        label_fatal(ctx, at);
    }
}

// The two files' colour copies (nothing to undo at exit).
GUEST_STATIC_INIT(debris_file_statics, 0x0886C010, 0x0886C0D0, -) {
    // The same routine also serves the exit run, where construct is false and nothing is stored.
    if (construct) store_scaled_colours(entry::debris_colours, entry::debris_colour_scale);
}
GUEST_STATIC_INIT(preset_debris_file_statics, 0x0886C160, 0x0886C220, -) {
    if (construct) store_scaled_colours(entry::preset_debris_colours, entry::preset_debris_colour_scale);
}
