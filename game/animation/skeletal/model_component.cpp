// The model component's operations: construction and destruction, binding a static model's key
// or an animated instance, playing animations on the instance, placement with the world box,
// zone and view-sphere tests, drawing at a given transform, lighting set-up, and the per-frame
// update that tests a key-bound model in every view and queues or draws it, or hands colour,
// alpha and transform to an instance.
//
// Later labels of these routines lie inside their bodies, where nothing says which registers
// hold the routine's values, so entering there is fatal.
#include "game/animation/skeletal/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/console/entries.h"
#include "game/match_events/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/zones.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"

namespace {
constexpr u32 INSTANCE_SIZE = 320;
constexpr u32 RESOURCE_KEY = 60;        // a definition's key word, as the instance's resource
constexpr u32 INSTANCE_WORD_RECORD = 172;
constexpr u32 INSTANCE_F184 = 184;
constexpr u32 MESH_BOX = 4;             // a mesh object's local box
constexpr u32 MESH_RADIUS = 28;
constexpr VOff MESH_DRAW = 0x4_vb;
constexpr VOff INSTANCE_DELETE = 0x4_vb;
// What the component reads of a static-model definition: its state word and its mesh.
namespace smdef {
constexpr Field<u32, 4> state;
constexpr Field<u32, 16> mesh;
constexpr u32 STATE_HIDDEN = 0x4;
}  // namespace smdef
constexpr u32 GREY = 0x808080;
constexpr u32 RGB_MASK = 0x00FFFFFF;
constexpr u32 VIEW_SIZE = 284;
constexpr u32 VIEW_VIEWER = 276;
constexpr u32 VIEW_ACTIVE = 280;
constexpr u32 MAX_VIEWS = 32;           // one bit of the view mask each
constexpr u32 MODE_FLAT = 0x04000000, MODE_FORCED = 0x40000000, MODE_NO_ZONE = 0x20000000;
constexpr u32 MODE_400 = 0x08000000, MODE_NO_SPHERE = 0x10000000;

u32 current_scope() { return entry::model_component_scope_entry.get(); }

// The definition of `key` in the current scope or its parents; 0 without a scope.
u32 find_def(CpuContext& ctx, u32 key) {
    const u32 scope = current_scope();
    return scope != 0 ? gcall<entry::keyed_tree_find_v32>(ctx, scope, key, 1u) : 0u;
}

// The owned instance goes: its parent link is cleared first, then its deleting destructor runs.
void drop_instance(CpuContext& ctx, u32 c) {
    const u32 inst = get(c, mcomp::instance);
    if (inst == 0) return;
    set(inst, minst::parent, 0u);
    gcall_virtual(ctx, inst, INSTANCE_DELETE);
}

struct Defaults {
    float low, high, transform_value, alpha;
};

void construct(CpuContext& ctx, u32 c, const Defaults& d) {
    set(c, mcomp::vtable, entry::modelcomp_vtable);
    set(c, mcomp::hidden_viewer, mcomp::NO_VIEWER);
    set(c, mcomp::only_viewer, mcomp::NO_VIEWER);
    set(c, mcomp::cell_hint, -1);
    gcall<entry::spatial_cache_init>(ctx, c + mcomp::cache, 1u, 0u);
    set(c, mcomp::flags, 0u);
    gcall<entry::object_flag20_set>(ctx, c);
    set(c, mcomp::first_zone, (u16)mcomp::NO_ZONE);
    set(c, mcomp::key, 0u);
    set(c, mcomp::def, 0u);
    set(c, mcomp::instance, 0u);
    set(c, mcomp::parent, 0u);
    for (u32 axis = 0; axis < 3; ++axis) {
        wrf(c + mcomp::box + 8 * axis, d.low);
        wrf(c + mcomp::box + 8 * axis + 4, d.high);
        wrf(c + mcomp::position + 4 * axis, d.low);
    }
    for (u32 i = 0; i < 9; ++i) wrf(c + mcomp::rotation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    set(c, mcomp::transform_value, d.transform_value);
    set(c, mcomp::alpha, d.alpha);
}

void destroy(CpuContext& ctx, u32 c) {
    set(c, mcomp::vtable, entry::modelcomp_vtable);
    drop_instance(ctx, c);
    gcall<entry::spatial_cache_release>(ctx, c + mcomp::cache);
}

// 3x3 matrices by rows.
struct M3 {
    float m[9];
};
M3 m3_at(u32 a) {
    M3 r;
    for (u32 i = 0; i < 9; ++i) r.m[i] = rdf(a + 4 * i);
    return r;
}
Vec3 m3_apply(const M3& a, Vec3 v) {
    return Vec3{a.m[0] * v.x + a.m[1] * v.y + a.m[2] * v.z, a.m[3] * v.x + a.m[4] * v.y + a.m[5] * v.z,
                a.m[6] * v.x + a.m[7] * v.y + a.m[8] * v.z};
}
M3 m3_mul(const M3& a, const M3& b) {
    M3 r;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            r.m[3 * i + j] = a.m[3 * i] * b.m[j] + a.m[3 * i + 1] * b.m[3 + j] + a.m[3 * i + 2] * b.m[6 + j];
    return r;
}
// The rotation of a unit quaternion (x, y, z, w) as a matrix by rows.
M3 m3_from_quat(float x, float y, float z, float w) {
    return M3{{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w), 2.0f * (x * z + y * w),
               2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w),
               2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y)}};
}

// Guest room for a placement with the root layer's offset: the offset and quaternion the layer
// reports, then the placed position and rotation.
namespace rooted {
constexpr u32 offset = 0, quat = 12, position = 28, rotation = 40, size = 76;
}

// Brings the instance's slot value up to date and, when its root layer carries an offset,
// writes position + M t and M Q into the frame at `at` (see `rooted`): true then.
bool place_with_root_offset(CpuContext& ctx, u32 inst, u32 position, u32 rotation, u32 at) {
    gcall<entry::slot_apply_value>(ctx, inst);
    if (gcall<entry::anim_layer_get_root_offset>(ctx, get(inst, minst::root_layer), at + rooted::offset, at + rooted::quat) == 0)
        return false;
    const M3 m = m3_at(rotation);
    const u32 q = at + rooted::quat;
    vec3_put(at + rooted::position, vec3_at(position) + m3_apply(m, vec3_at(at + rooted::offset)));
    const Quat qv = quat_at(q);
    const M3 r = m3_mul(m, m3_from_quat(qv.x, qv.y, qv.z, qv.w));
    for (u32 i = 0; i < 9; ++i) wrf(at + rooted::rotation + 4 * i, r.m[i]);
    return true;
}

u32 colour_of(u32 c) {
    return (get(c, mcomp::flags) & mcomp::FLAG_GLOBAL_COLOUR) != 0 ? entry::model_global_colour.get() : get(c, mcomp::colour);
}

void select_view(u32 i) {
    entry::view_select_bit.set((u8)(1u << i));
    entry::view_index.set(i);
    entry::view_dirty.set(1);
    entry::view_current.set(entry::view_records + VIEW_SIZE * i);
}

// Whether the key-bound component shows in the current view (record `r`).
bool visible_in_view(CpuContext& ctx, u32 c, u32 r) {
    const i32 viewer = (i32)rd32(r + VIEW_VIEWER);
    if (rd8(r + VIEW_ACTIVE) == 0) return false;
    const i32 only = get(c, mcomp::only_viewer);
    if (only != mcomp::NO_VIEWER && only != viewer) return false;
    if (const u32 parent = get(c, mcomp::parent)) {
        const i32 owner = get(parent, minst::parent) != 0 ? (i32)gcall<entry::chain_root_word136>(ctx, parent)
                                                          : get(parent, minst::owner_id);
        if (viewer == owner) return false;
    }
    if (viewer == get(c, mcomp::hidden_viewer)) return false;
    const u32 flags = get(c, mcomp::flags);
    const bool zone_test = (flags & mcomp::FLAG_NO_ZONE_TEST) == 0, sphere_test = (flags & mcomp::FLAG_NO_SPHERE_TEST) == 0;
    if (get(c, mcomp::first_zone) != mcomp::NO_ZONE) {
        if (zone_test && gcall<entry::modelcomp_zone_visible>(ctx, c) == 0) return false;
        if (sphere_test && gcall<entry::modelcomp_sphere_in_view>(ctx, c) == 0) return false;
    } else {
        if (sphere_test && gcall<entry::modelcomp_sphere_in_view>(ctx, c) == 0) return false;
        if (zone_test && (gcall<entry::zoneset_locate_box>(ctx, entry::zone_set, c + mcomp::box, mcomp::cell_hint.at(c)) & 0xFFu) == 0)
            return false;
    }
    return true;
}

// The views (bit i for view i) in which the component shows, from the last view to the first.
// The last view switched to stays current for whatever runs next.
u32 visible_views(CpuContext& ctx, u32 c) {
    const i32 n = (i32)entry::view_count.get();
    const u32 count = n <= 0 ? 0u : (u32)n > MAX_VIEWS ? MAX_VIEWS : (u32)n;
    u32 mask = 0;
    for (u32 i = count; i-- > 0;) {
        mask <<= 1;
        const bool other = entry::view_index.get() != i;
        if (get(c, mcomp::parent) != 0 && entry::draw_current_view_only.get() != 0 && other) continue;
        if (other) select_view(i);
        if (visible_in_view(ctx, c, entry::view_current.get())) mask |= 1;
    }
    return mask;
}

void update_keyed(CpuContext& ctx, u32 c, u32 d, u32 mask) {
    if ((get(d, smdef::state) & smdef::STATE_HIDDEN) != 0) return;
    if (mask == 0) mask = visible_views(ctx, c);
    if (mask == 0) return;
    if (entry::render_list_open.get() != 0) {
        gcall<entry::render_list_add_model>(ctx, c, mask);
        return;
    }
    float a = entry::modelcomp_alpha_scale.get() * get(c, mcomp::alpha);
    a = a > 0.0f ? a + entry::modelcomp_round_half.get() : a - entry::modelcomp_round_half.get();
    const u32 flags = get(c, mcomp::flags);
    const u32 rgb = (flags & mcomp::FLAG_GREY) != 0          ? GREY
                    : (flags & mcomp::FLAG_GLOBAL_COLOUR) != 0 ? entry::model_global_colour.get()
                                                               : get(c, mcomp::colour) & RGB_MASK;
    const u32 colour = (u32)f32_to_i32(a) << 24 | rgb;
    gcall<entry::view_pass_forward>(ctx, d, c, colour, mask);
}

void update_instance(CpuContext& ctx, u32 c, u32 n) {
    const u32 flags = get(c, mcomp::flags);
    u32 mode = (flags & (mcomp::FLAG_TINT | mcomp::FLAG_GREY)) != 0 ? MODE_FLAT : 0u;
    if ((flags & mcomp::FLAG_GREY) != 0) {
        const float k = entry::modelcomp_round_half.get();
        gcall<entry::model_instance_set_vec140>(ctx, n, 1u, k, k, k);
    } else if ((flags & mcomp::FLAG_TINT) != 0) {
        const u32 w = colour_of(c);
        const float k = entry::modelcomp_tint_scale.get();
        gcall<entry::model_instance_set_vec140>(ctx, n, 1u, u32_to_f32(w >> 16 & 0xFF) * k, u32_to_f32(w >> 8 & 0xFF) * k,
                                                u32_to_f32(w & 0xFF) * k);
    }
    if (flags & mcomp::FLAG_FORCED) mode |= MODE_FORCED;
    if (flags & mcomp::FLAG_NO_ZONE_TEST) mode |= MODE_NO_ZONE;
    if (flags & mcomp::FLAG_MODE_400) mode |= MODE_400;
    if (flags & mcomp::FLAG_NO_SPHERE_TEST) mode |= MODE_NO_SPHERE;
    gcall<entry::model_instance_set_f152>(ctx, n, 1u, get(c, mcomp::alpha));
    GuestFrame frame(ctx, rooted::size);
    u32 position = c + mcomp::position, rotation = c + mcomp::rotation;
    if ((flags & mcomp::FLAG_ROOT_OFFSET) != 0 && place_with_root_offset(ctx, n, position, rotation, frame.at(0))) {
        position = frame.at(rooted::position);
        rotation = frame.at(rooted::rotation);
    }
    gcall<entry::model_instance_set_transform>(ctx, n, position, rotation, mode, get(c, mcomp::transform_value));
}
}  // namespace

// a0 = component: unbound, unplaced, drawn in every view, with the global colour flag set.
GUEST_FUNCTION(modelcomp_construct, 0x08905340) {
    const u32 c = ctx.a0();
    construct(ctx, c, {entry::modelcomp_low.get(), entry::modelcomp_high.get(), entry::modelcomp_transform_default.get(),
                       entry::modelcomp_alpha_default.get()});
    ctx.v0() = c;
}

// a0 = component, a1 = model key: as above, bound to the key's definition in the current scope.
GUEST_FUNCTION(modelcomp_construct_keyed, 0x08905488) {
    const u32 c = ctx.a0(), key = ctx.a1();
    construct(ctx, c, {entry::modelcomp_keyed_low.get(), entry::modelcomp_keyed_high.get(),
                       entry::modelcomp_keyed_transform_default.get(), entry::modelcomp_keyed_alpha_default.get()});
    set(c, mcomp::key, key);
    set(c, mcomp::def, find_def(ctx, key));
    ctx.v0() = c;
}

// a0 = component: the owned instance and the lighting cache's blocks go.
GUEST_REGION(modelcomp_destroy, 0x089055F0, 0x08905624) {
    using L = modelcomp_destroy_label;
    switch (const L at = GUEST_LABEL(modelcomp_destroy)) {
    case L::at_089055F0: {
        const u32 c = ctx.a0();
        destroy(ctx, c);
        ctx.v0() = c;
        break;
    }
    case L::at_08905624:
        label_fatal(ctx, at);
    }
}

// a0 = component: destroyed, then its memory goes back through operator delete.
GUEST_REGION(modelcomp_destroy_delete, 0x08905654, 0x08905688) {
    using L = modelcomp_destroy_delete_label;
    switch (const L at = GUEST_LABEL(modelcomp_destroy_delete)) {
    case L::at_08905654: {
        const u32 c = ctx.a0();
        destroy(ctx, c);
        gcall<entry::cxx_operator_delete>(ctx, c);
        ctx.v0() = c;
        break;
    }
    case L::at_08905688:
        label_fatal(ctx, at);
    }
}

// a0 = component, a1 = key: an owned instance goes. A new key is looked up in the current scope
// (0 binds nothing); the key already bound keeps the definition found before.
GUEST_FUNCTION(modelcomp_set_key, 0x089056C0) {
    const u32 c = ctx.a0(), key = ctx.a1();
    if (get(c, mcomp::instance) != 0) {
        drop_instance(ctx, c);
        set(c, mcomp::instance, 0u);
    }
    if (key == get(c, mcomp::key)) return;
    set(c, mcomp::key, key);
    set(c, mcomp::def, key != 0 ? find_def(ctx, key) : 0u);
}

// a0 = component, a1 = instance (or 0): replaces the owned instance; the parent is not passed on.
GUEST_FUNCTION(modelcomp_set_instance, 0x08905754) {
    const u32 c = ctx.a0(), inst = ctx.a1();
    drop_instance(ctx, c);
    set(c, mcomp::instance, inst);
}

// a0 = component, a1 = resource key, a2 = animation key, a3 = option flags, f12 = start offset:
// the key binding goes; the owned instance (made when there is none) shows the resource and
// plays the animation, advanced by the start offset. An instance already showing the resource
// and playing the animation is left as it is.
GUEST_FUNCTION(modelcomp_create_instance, 0x089057B4) {
    const u32 c = ctx.a0(), res_key = ctx.a1(), anim_key = ctx.a2(), options = ctx.a3();
    const float start = ctx.getf(12);
    if (get(c, mcomp::key) != 0) {
        set(c, mcomp::key, 0u);
        set(c, mcomp::def, 0u);
    }
    u32 inst = get(c, mcomp::instance);
    if (inst != 0) {
        const u32 res = get(inst, minst::def);
        if (res != 0 && rd32(res + RESOURCE_KEY) == res_key) {
            if (gcall<entry::anim_lookup_word36>(ctx, inst + 4) != anim_key)
                gcall<entry::anim_play_flags>(ctx, inst + 4, anim_key, options, entry::modelcomp_replay_link.get(), -start);
            return;
        }
        gcall<entry::model_instance_set_resource>(ctx, inst, res_key, 0u, 0u);
        if (get(inst, minst::def) != 0) gcall<entry::anim_play_flags>(ctx, inst + 4, anim_key, options, 0.0f, -start);
        return;
    }
    inst = gcall<entry::cxx_operator_new>(ctx, INSTANCE_SIZE);
    gcall<entry::model_instance_construct>(ctx, inst, res_key);
    set(c, mcomp::instance, inst);
    gcall<entry::anim_play_flags>(ctx, inst + 4, anim_key, options, 0.0f, -start);
    if (const u32 parent = get(c, mcomp::parent)) set(inst, minst::parent, parent);
}

// a0 = component, a1 = animation key, a2 = option flags, f12 = link time.
GUEST_FUNCTION(modelcomp_play_anim, 0x089058DC) {
    if (const u32 inst = get(ctx.a0(), mcomp::instance))
        gcall<entry::anim_play_flags>(ctx, inst + 4, ctx.a1(), ctx.a2(), ctx.getf(12), 0.0f);
}

// a0 = component, a1 = animation key, a2 = option flags, f12..f14 = link time, start and end
// phase: the phase range plays with the link time passed last.
GUEST_FUNCTION(modelcomp_play_anim3, 0x08905910) {
    if (const u32 inst = get(ctx.a0(), mcomp::instance))
        gcall<entry::anim_play_range>(ctx, inst + 4, ctx.a1(), ctx.a2(), ctx.getf(13), ctx.getf(14), ctx.getf(12));
}

// a0 = component; v0 = 1 when a definition is bound.
GUEST_FUNCTION(modelcomp_has_definition, 0x08905950) { ctx.v0() = get(ctx.a0(), mcomp::def) != 0 ? 1u : 0u; }

// a0 = component, a1 = position, a2 = rotation (3x3 by rows): stored; with a definition that
// has a mesh, the world box becomes the mesh's box turned by the rotation and moved to the
// position. Otherwise the box stays as it was.
GUEST_FUNCTION(modelcomp_set_transform, 0x0890595C) {
    const u32 c = ctx.a0(), p = ctx.a1(), m = ctx.a2();
    for (u32 i = 0; i < 3; ++i) wrf(c + mcomp::position + 4 * i, rdf(p + 4 * i));
    for (u32 i = 0; i < 9; ++i) wrf(c + mcomp::rotation + 4 * i, rdf(m + 4 * i));
    const u32 d = get(c, mcomp::def);
    const u32 mesh = d != 0 ? get(d, smdef::mesh) : 0u;
    if (mesh == 0) return;
    gcall<entry::aabb_transform>(ctx, c + mcomp::box, mesh + MESH_BOX, c + mcomp::rotation, 0u);
    for (u32 axis = 0; axis < 3; ++axis) {
        const float v = rdf(c + mcomp::position + 4 * axis);
        for (u32 side = 0; side < 2; ++side) {
            const u32 at = c + mcomp::box + 8 * axis + 4 * side;
            wrf(at, rdf(at) + v);
        }
    }
}

// a0 = component: the (at most four) zones its world box touches.
GUEST_FUNCTION(modelcomp_find_zones, 0x08905A78) {
    const u32 c = ctx.a0();
    gcall<entry::geom_query_run>(ctx, entry::zone_set, c + mcomp::box, guest_entry_address(entry::zone_collect4_callback));
    gcall<entry::zone_list4_take>(ctx, entry::zone_set, c + mcomp::zones);
}

// a0 = component: no zones; v0 = -1.
GUEST_FUNCTION(modelcomp_clear_zones, 0x08905ACC) {
    set(ctx.a0(), mcomp::first_zone, (u16)mcomp::NO_ZONE);
    ctx.v0() = 0xFFFFFFFFu;
}

// a0 = component; v0 = 1 when one of its zones is seen in the current view (always with the
// no-zone-test flag), 0 with no zones.
GUEST_FUNCTION(modelcomp_zone_visible, 0x08905AD8) {
    const u32 c = ctx.a0();
    ctx.v0() = 0;
    if ((get(c, mcomp::flags) & mcomp::FLAG_NO_ZONE_TEST) != 0) return void(ctx.v0() = 1);
    const u8 bit = entry::view_select_bit.get();
    const u32 table = get(entry::zone_set, zset::visible);
    for (u32 i = 0; i < mcomp::MAX_ZONES; ++i) {
        const u16 id = rd16(c + mcomp::zones + 2 * i);
        if (id == mcomp::NO_ZONE) return;
        if (table != 0 && (rd8(table + id) & bit) != 0) return void(ctx.v0() = 1);
    }
}

// a0 = component; v0 = 1 when the bound mesh's bounding sphere, placed by the component's
// transform, may be seen in the current view. Without a definition or mesh there is nothing
// to see: 0.
GUEST_FUNCTION(modelcomp_sphere_in_view, 0x08905B58) {
    const u32 c = ctx.a0();
    const u32 d = get(c, mcomp::def);
    const u32 b = d != 0 ? get(d, smdef::mesh) : 0u;
    if (b == 0) return void(ctx.v0() = 0);
    const float h = entry::modelcomp_centre_half.get();
    const MinMaxBox box = box_at(b + MESH_BOX);
    const Vec3 local{(box.lo[0] + box.hi[0]) * h, (box.lo[1] + box.hi[1]) * h, (box.lo[2] + box.hi[2]) * h};
    const Vec3 world = m3_apply(m3_at(c + mcomp::rotation), local) + vec3_at(c + mcomp::position);
    GuestFrame frame(ctx, 12);
    vec3_put(frame.at(0), world);
    ctx.v0() = gcall<entry::camera_sphere_visible>(ctx, frame.at(0), rdf(b + MESH_RADIUS));
}

// Called by model code and game objects; does nothing.
GUEST_FUNCTION(debug_noop, 0x08906480) {}

// a0 = component, a1 = position, a2 = rotation, a3 and t0 = two words passed on: the bound mesh's
// slot 1, else the owned instance's ray test (with the root layer's offset applied under its
// flag). Both are ray tests: a3 and t0 are the ray and the hit record, and v0 is the callee's
// answer (0 with neither).
GUEST_FUNCTION(modelcomp_draw_at, 0x08906488) {
    const u32 c = ctx.a0(), w1 = ctx.a3(), w2 = ctx.t0();
    u32 p = ctx.a1(), m = ctx.a2();
    const u32 d = get(c, mcomp::def);
    if (const u32 mesh = d != 0 ? get(d, smdef::mesh) : 0u) {
        ctx.v0() = gcall_virtual(ctx, mesh, MESH_DRAW, p, m, w1, w2);
        return;
    }
    const u32 inst = get(c, mcomp::instance);
    if (inst == 0) return void(ctx.v0() = 0);
    GuestFrame frame(ctx, rooted::size);
    if ((get(c, mcomp::flags) & mcomp::FLAG_ROOT_OFFSET) != 0 && place_with_root_offset(ctx, inst, p, m, frame.at(0))) {
        p = frame.at(rooted::position);
        m = frame.at(rooted::rotation);
    }
    ctx.v0() = gcall<entry::model_instance_ray_test>(ctx, inst, p, m, w1, w2);
}

// a0 = component; v0 = the bound key, else the owned instance's resource key, else 0.
GUEST_FUNCTION(modelcomp_get_key, 0x089067EC) {
    const u32 c = ctx.a0();
    ctx.v0() = 0;
    if (get(c, mcomp::def) != 0) return void(ctx.v0() = get(c, mcomp::key));
    const u32 inst = get(c, mcomp::instance);
    if (const u32 res = inst != 0 ? get(inst, minst::def) : 0u) ctx.v0() = rd32(res + RESOURCE_KEY);
}

// a0 = component, then the bone query's arguments after its instance (a1 point key, a2 and a3
// outputs, t0 world flag, t1 node filter). v0 = 1 whenever there is an instance, whatever the
// query found; 0 (outputs untouched) without one.
GUEST_FUNCTION(modelcomp_query_bone, 0x0890681C) {
    const u32 inst = get(ctx.a0(), mcomp::instance);
    if (inst == 0) return void(ctx.v0() = 0);
    gcall<entry::model_query_bone_transform>(ctx, inst, ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0() & 0xFFu, ctx.t1());
    ctx.v0() = 1;
}

// a0 = component: sets up the lighting the render device draws it with. Tinted and grey
// components get a flat light matrix of their colour; others take their parent's lighting, or
// their own cache at their position.
GUEST_FUNCTION(modelcomp_apply_lights, 0x08906858) {
    const u32 c = ctx.a0();
    const u32 flags = get(c, mcomp::flags);
    if ((flags & (mcomp::FLAG_TINT | mcomp::FLAG_GREY)) == 0) {
        if (const u32 parent = get(c, mcomp::parent)) {
            gcall<entry::model_instance_refresh_spatial_cache>(ctx, parent, 0u);
            return;
        }
        const bool keep = (flags & mcomp::FLAG_KEEP_CACHE) != 0;
        const u32 cache = c + mcomp::cache;
        if (keep && (get(c, mcomp::cache_flags) & 0x4u) != 0) {
            gcall<entry::spatial_cache_build>(ctx, cache, 1u, 0u);
            return;
        }
        gcall<entry::spatial_cache_set_position>(ctx, cache, c + mcomp::position);
        gcall<entry::spatial_cache_build>(ctx, cache, 1u, keep ? 0u : 1u);
        return;
    }
    const float k = entry::modelcomp_light_scale.get();
    float diag[3];
    if ((flags & mcomp::FLAG_GREY) != 0) {
        diag[0] = diag[1] = diag[2] = 128.0f * k;
    } else {
        const u32 w = get(c, mcomp::colour);
        diag[0] = u32_to_f32(w >> 16 & 0xFF) * k;
        diag[1] = u32_to_f32(w >> 8 & 0xFF) * k;
        diag[2] = u32_to_f32(w & 0xFF) * k;
    }
    const u32 light = entry::light_block;
    for (u32 row = 0; row < 3; ++row)
        for (u32 col = 0; col < 4; ++col) wrf(light + 16 * row + 4 * col, col == row ? diag[row] : 0.0f);
}

// a0 = component, a1 = parent instance: recorded, and passed to the owned instance.
GUEST_FUNCTION(modelcomp_set_parent, 0x089069B8) {
    const u32 c = ctx.a0(), parent = ctx.a1();
    if (const u32 inst = get(c, mcomp::instance)) set(inst, minst::parent, parent);
    set(c, mcomp::parent, parent);
}

// a0 = component, a1 = word: handed to the owned instance's texture-animation selector.
GUEST_FUNCTION(modelcomp_set_inst_word, 0x089069CC) {
    if (const u32 inst = get(ctx.a0(), mcomp::instance)) gcall<entry::inst_word_select>(ctx, inst + INSTANCE_WORD_RECORD, ctx.a1());
}

// a0 = component, f12 = value: stored in the owned instance.
GUEST_FUNCTION(modelcomp_set_inst_f184, 0x089069FC) {
    if (const u32 inst = get(ctx.a0(), mcomp::instance)) wrf(inst + INSTANCE_F184, ctx.getf(12));
}

// a0 = component, a1 = view mask (0 on the frame's own call). A key-bound component is tested
// in every view (or takes the mask given) and then queued while the render list is open, else
// drawn; an instance-bound one passes its tint, alpha, draw mode and transform to the instance.
// Nothing happens while models are off, without a binding, or before the first placement.
GUEST_REGION(modelcomp_update, 0x08905CA8, 0x08905DA0, 0x08905DF0, 0x08905E14, 0x08905E18, 0x08905E2C, 0x08905F14, 0x08905F40, 0x08905F5C, 0x08905F90, 0x08906008, 0x0890601C, 0x0890603C, 0x08906054, 0x0890608C, 0x089063BC) {
    using L = modelcomp_update_label;
    switch (const L at = GUEST_LABEL(modelcomp_update)) {
    case L::at_08905CA8: {
        const u32 c = ctx.a0(), mask = ctx.a1();
        if (entry::models_enabled.get() == 0) break;
        const u32 d = get(c, mcomp::def), inst = get(c, mcomp::instance);
        if (d == 0 && inst == 0) break;
        if (rdf(c + mcomp::position) == entry::modelcomp_unplaced_x.get()) break;
        if (d != 0) update_keyed(ctx, c, d, mask);
        else update_instance(ctx, c, inst);
        break;
    }
    case L::at_08905DA0:
    case L::at_08905DF0:
    case L::at_08905E14:
    case L::at_08905E18:
    case L::at_08905E2C:
    case L::at_08905F14:
    case L::at_08905F40:
    case L::at_08905F5C:
    case L::at_08905F90:
    case L::at_08906008:
    case L::at_0890601C:
    case L::at_0890603C:
    case L::at_08906054:
    case L::at_0890608C:
    case L::at_089063BC:
        label_fatal(ctx, at);
    }
}
