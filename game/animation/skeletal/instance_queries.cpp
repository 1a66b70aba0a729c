// Instance settings handed down to attached children, the search for a child by key, and the
// world questions a model answers for gameplay: root bone position, ground probe with its cache,
// zone visibility with its zone cache, and the spatial cache refresh. An instance attached to
// another one lets the topmost instance of its chain answer.
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/zones.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"

namespace {
// Attachment chains and carried-model nesting are a few levels deep; only a loop in the links
// gets near these.
constexpr u32 PARENT_CHAIN_LIMIT = 256;
constexpr u32 CHILD_DEPTH_LIMIT = 64;
constexpr u32 CHILD_LIST_LIMIT = 1u << 16;

constexpr u32 GROUND_CACHED = 0x1;
constexpr u32 SPATIAL_NO_MOVE = 0x8;
constexpr u32 REFRESH_PUSH_ONLY = 0x4000000;
constexpr u32 REFRESH_NO_REBUILD = 0x800000;
constexpr u32 NO_OBJECT = 999;
constexpr u32 ZONE_CACHE_SLOTS = 8;
constexpr u16 ZONE_LIST_END = 0xFFFF;
constexpr u32 ZONE_CACHE_FRAMES = 8;

namespace mdef_ext {
constexpr Field<u32, 36> reference;   // record whose +48..+56 is the spatial cache's origin
constexpr u32 reference_origin = 48;
constexpr u32 box = 100;              // six floats, interleaved
}  // namespace mdef_ext
constexpr Field<float, 216> ground_height;
constexpr Field<i16, 220> ground_code_signed;
constexpr u32 zone_cache_position = 268;

// The topmost instance of the attachment chain.
u32 chain_root(u32 inst) {
    LoopBound bound("model attachment chain", PARENT_CHAIN_LIMIT);
    for (u32 p = get(inst, minst::parent); p != 0; p = get(inst, minst::parent)) {
        bound.step();
        inst = p;
    }
    return inst;
}

// Fills the ground cache of `inst` (its own, not forwarded) when it is not valid.
void probe_ground(CpuContext& ctx, u32 inst, float probe) {
    if ((get(inst, minst::flags) & GROUND_CACHED) != 0) return;
    const float k = entry::ground_probe_height.get();
    GuestFrame f(ctx, query::size + 16);
    const u32 q = f.at(0), dir = f.at(query::size);
    vec3_put(dir, Vec3{0.0f, k, 0.0f});
    gcall<entry::query_init_f>(ctx, q, inst + minst::position, dir, NO_OBJECT, probe, 1u,
                               (u32)get(inst, minst::ground_word_b), (u32)get(inst, minst::ground_word_a));
    const float start_y = rdf(q + query::origin + 4) - k;
    wrf(q + query::origin + 4, start_y);
    set(q, query::max_distance, get(q, query::max_distance) + k);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    const float y = rdf(inst + minst::position + 4);
    set(inst, ground_height, get(r, qresult::world_hit) != 0 ? get(r, qresult::distance) + start_y - y
                                                              : entry::ground_probe_miss.get());
    set(inst, minst::ground_code, get(r, qresult::surface_id));
    vec3_put(inst + minst::ground_vector, vec3_at(r + qresult::normal));
    set(inst, minst::flags, get(inst, minst::flags) | GROUND_CACHED);
}

// The instance that answers a ground question, with the new position stored when it is its own.
u32 ground_owner(CpuContext& ctx, u32 inst, u32 new_pos) {
    const u32 root = chain_root(inst);
    if (root == inst && new_pos != 0) gcall<entry::model_instance_set_position>(ctx, inst, new_pos);
    return root;
}

u32 find_child(CpuContext& ctx, u32 inst, u32 key, u32 depth) {
    if (depth >= CHILD_DEPTH_LIMIT) return 0;
    LoopBound bound("model child list", CHILD_LIST_LIMIT);
    for (u32 c = get(inst, minst::nodes); c != 0; c = get(c, anode::next)) {
        bound.step();
        if (get(c, anode::key) == key) return c;
        if (gcall_virtual(ctx, c, anode::vslot::held_model) != 0) {
            const u32 held = gcall_virtual(ctx, c, anode::vslot::held_model);
            if (const u32 hit = find_child(ctx, held, key, depth + 1)) return hit;
        }
    }
    return 0;
}

float dist_sq(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return dot3(d, d);
}

// Answers from the zone cache: seen when a cached zone is visible in the current view.
u32 zone_cache_visible(u32 inst) {
    const u32 zs = entry::zone_set;
    const u32 vis = get(zs, zset::visible);
    const u32 n = (u32)get(zs, zset::count);
    const u8 m = entry::view_select_bit.get();
    for (u32 k = 0; k < ZONE_CACHE_SLOTS; ++k) {
        const u16 z = rd16(minst::zone_cache.at(inst) + 2 * k);
        if (z == ZONE_LIST_END) break;
        if (vis != 0 && z < n && (rd8(vis + z) & m) != 0) return 1;
    }
    return 0;
}

u32 zone_visible(CpuContext& ctx, u32 inst, Vec3 pos, const Mat3& rot) {
    if (get(inst, minst::def) == 0) return 0;
    const u32 cache = minst::zone_cache.at(inst);
    if (rd16(cache) != ZONE_LIST_END) {
        bool use = dist_sq(pos, vec3_at(inst + zone_cache_position)) < entry::zone_cache_move_sq.get();
        if (!use) {
            const bool expired = (i32)entry::frame_count.get() >= get(inst, minst::zone_deadline);
            const bool near = dist_sq(vec3_at(entry::view_current.get()), pos) < get(inst, minst::zone_radius_sq);
            use = !expired && !near;
        }
        if (use) return zone_cache_visible(inst);
    }
    GuestFrame f(ctx, 24 + 36);
    const u32 box = f.at(0), m = f.at(24);
    mat3_put(m, rot);
    gcall<entry::aabb_transform>(ctx, box, get(inst, minst::root_layer) + alayer::box, m, 0u);
    MinMaxBox b = box_at(box);
    for (u32 a = 0; a < 3; ++a) {
        b.lo[a] += pos[a];
        b.hi[a] += pos[a];
    }
    box_put(box, b);
    entry::zone_collect_visible.set(0);
    entry::zone_collect_count.set(0);
    entry::zone_collect_first_seen.set(0);
    entry::zone_collect_instance.set(inst);
    const u32 zs = entry::zone_set;
    if (get(zs, zset::count) <= 0) return 1;
    gcall<entry::geom_query_run>(ctx, zs, box, guest_entry_address(entry::zone_collect_callback));
    const i32 count = entry::zone_collect_count.get();
    if (count <= 0) {
        wr16(cache, ZONE_LIST_END);
    } else {
        if ((u32)count < ZONE_CACHE_SLOTS) wr16(cache + 2 * (u32)count, ZONE_LIST_END);
        vec3_put(inst + zone_cache_position, pos);
        set(inst, minst::zone_deadline, (i32)(entry::frame_count.get() + ZONE_CACHE_FRAMES));
    }
    return entry::zone_collect_visible.get();
}

// Passes a setting down the child list through the given slot.
template <typename Call>
void each_child(u32 inst, Call call) {
    LoopBound bound("model child list", CHILD_LIST_LIMIT);
    for (u32 c = get(inst, minst::nodes); c != 0; c = get(c, anode::next)) {
        bound.step();
        call(c);
    }
}
}  // namespace

// a0 = instance, a1 = out vector. v0 = 1 with the root bone's translation, 0 without a pose.
GUEST_FUNCTION(model_instance_root_position, 0x08818C78) {
    const u32 inst = ctx.a0(), out = ctx.a1();
    const u32 layer = get(inst, minst::root_layer);
    ctx.v0() = 0;
    if (layer == 0 || (get(layer, alayer::pose_word) & alayer::POSE_VALID) == 0) return;
    vec3_put(out, vec3_at(get(layer, alayer::pose)));
    ctx.v0() = 1;
}

// a0 = zone. Collects the zones a model's box touches into the instance being collected.
GUEST_FUNCTION(zone_collect_callback, 0x08818CB8) {
    const u32 z = ctx.a0();
    const u32 zs = entry::zone_set;
    if (z >= (u32)get(zs, zset::count)) return;
    const u32 data = entry::level_zone_data.get();
    if (data != 0 && (get(get(data, zdata::infos) + zinfo::size * z, zinfo::flags) & zinfo::DISABLED) != 0) return;
    const bool second = gcall<entry::zone_class_bit>(ctx, zs, z) != 0;
    if (!second && entry::zone_collect_first_seen.get() == 0) {
        entry::zone_collect_visible.set(0);
        entry::zone_collect_count.set(0);
        entry::zone_collect_first_seen.set(1);
    } else if (second && entry::zone_collect_first_seen.get() != 0) {
        return;
    }
    if (entry::zone_collect_visible.get() == 0) {
        const u32 vis = get(zs, zset::visible);
        if (vis != 0 && (rd8(vis + z) & entry::view_select_bit.get()) != 0) entry::zone_collect_visible.set(1);
    }
    const i32 count = entry::zone_collect_count.get();
    if (count >= 0 && count < (i32)ZONE_CACHE_SLOTS) {
        wr16(minst::zone_cache.at(entry::zone_collect_instance.get()) + 2 * (u32)count, (u16)z);
        entry::zone_collect_count.set(count + 1);
    } else {
        entry::zone_collect_count.set(-1);
    }
}

// a0 = instance, a1 = position, a2 = rotation (nine floats). v0 = 1 when a zone the model
// touches is visible in the current view.
GUEST_FUNCTION(model_instance_zone_visible, 0x08818DD0) {
    u32 inst = ctx.a0();
    Vec3 pos = vec3_at(ctx.a1());
    Mat3 rot = mat3_at(ctx.a2());
    ctx.v0() = 0;
    if (get(inst, minst::def) == 0) return;
    LoopBound bound("model attachment chain", PARENT_CHAIN_LIMIT);
    for (u32 p = get(inst, minst::parent); p != 0; p = get(inst, minst::parent)) {
        bound.step();
        inst = p;
        if (get(inst, minst::def) == 0) return;
        pos = vec3_at(inst + minst::position);
        rot = mat3_of_quat(quat_at(inst + minst::rotation));
    }
    ctx.v0() = zone_visible(ctx, inst, pos, rot);
}

// a0 = instance, a1 = pass-down byte, f12 = value.
GUEST_FUNCTION(model_instance_set_f152, 0x0881916C) {
    const u32 inst = ctx.a0();
    const u32 pass = (u8)ctx.a1();
    const float v = ctx.getf(12);
    set(inst, minst::opacity, v);
    if (pass != 0) each_child(inst, [&](u32 c) { gcall_virtual(ctx, c, anode::vslot::set_float, pass, v); });
}

// a0 = instance, a1 = pass-down byte, f12..f14 = x, y, z.
GUEST_FUNCTION(model_instance_set_vec140, 0x088191D8) {
    const u32 inst = ctx.a0();
    const u32 pass = (u8)ctx.a1();
    const float x = ctx.getf(12), y = ctx.getf(13), z = ctx.getf(14);
    vec3_put(inst + minst::push_vector, Vec3{x, y, z});
    if (pass != 0) each_child(inst, [&](u32 c) { gcall_virtual(ctx, c, anode::vslot::set_vector, pass, x, y, z); });
}

// a0 = instance, a1 = new position or 0, a2 = out float or 0, f12 = probe value. f0 = the world
// height of the ground under the instance.
GUEST_FUNCTION(model_instance_probe_ground, 0x08819588) {
    const u32 inst = ctx.a0(), new_pos = ctx.a1(), out = ctx.a2();
    const float probe = ctx.getf(12);
    const u32 owner = ground_owner(ctx, inst, new_pos);
    probe_ground(ctx, owner, probe);
    const float h = get(owner, ground_height);
    if (out != 0) wrf(out, h);
    ctx.setf(0, h + rdf(owner + minst::position + 4));
}

// a0 = instance, a1 = new position or 0. v0 = the ground surface code (sign-extended).
GUEST_FUNCTION(model_instance_ground_surface, 0x088196EC) {
    const u32 owner = ground_owner(ctx, ctx.a0(), ctx.a1());
    probe_ground(ctx, owner, entry::ground_surface_probe.get());
    ctx.v0() = (u32)(i32)get(owner, ground_code_signed);
}

// a0 = instance, a1 = new position or 0. v0 = the address of the cached ground vector.
GUEST_FUNCTION(model_instance_ground_vector, 0x08819738) {
    const u32 owner = ground_owner(ctx, ctx.a0(), ctx.a1());
    probe_ground(ctx, owner, entry::ground_vector_probe.get());
    ctx.v0() = owner + minst::ground_vector;
}

// a0 = instance, a1 = flags.
GUEST_FUNCTION(model_instance_refresh_spatial_cache, 0x08819784) {
    const u32 inst = chain_root(ctx.a0()), flags = ctx.a1();
    if ((flags & REFRESH_PUSH_ONLY) != 0) {
        const u32 s = entry::light_block;
        guest_fill(s, 0, 48);
        for (u32 r = 0; r < 3; ++r) wrf(s + 16 * r, rdf(inst + minst::push_vector + 4 * r));
        return;
    }
    const u32 def = get(inst, minst::def);
    const u32 layer = get(inst, minst::root_layer);
    if (def == 0 || layer == 0) return;
    const u32 word = get(layer, alayer::pose_word);
    if ((word & alayer::POSE_VALID) == 0) return;
    const MinMaxBox b = box_at(def + mdef_ext::box);
    const float half = entry::spatial_centre_half.get();
    Vec3 p{(b.lo[0] + b.hi[0]) * half, (b.lo[1] + b.hi[1]) * half, (b.lo[2] + b.hi[2]) * half};
    const Vec3 v = vec3_at(get(layer, alayer::pose));
    if ((word & alayer::POSE_WORLD) != 0)
        p = p + v;
    else
        p = p + quat_rotate(quat_at(inst + minst::rotation), v) + vec3_at(inst + minst::position);
    if (const u32 ref = get(def, mdef_ext::reference)) p = p - vec3_at(ref + mdef_ext::reference_origin);
    GuestFrame f(ctx, 16);
    vec3_put(f.at(0), p);
    gcall<entry::model_instance_update_spatial_cache>(ctx, inst, f.at(0), (flags & REFRESH_NO_REBUILD) == 0 ? 1u : 0u);
}

// a0 = instance, a1 = position, a2 = rebuild byte.
GUEST_FUNCTION(model_instance_update_spatial_cache, 0x08819A00) {
    const u32 inst = ctx.a0(), pos = ctx.a1();
    const u32 rebuild = (u8)ctx.a2();
    const u32 moves = (get(inst, minst::flags) & SPATIAL_NO_MOVE) == 0 ? 1u : 0u;
    u32 cache = get(inst, minst::spatial_cache);
    if (cache == 0) {
        cache = gcall<entry::cxx_operator_new>(ctx, 24u);
        gcall<entry::spatial_cache_init>(ctx, cache, 1u, moves);
        set(inst, minst::spatial_cache, cache);
        gcall<entry::spatial_cache_set_position>(ctx, cache, pos, 1u);
    } else if (moves != 0) {
        gcall<entry::spatial_cache_set_position>(ctx, cache, pos, 1u);
    }
    gcall<entry::spatial_cache_build>(ctx, cache, rebuild, moves);
}

// a0 = instance, a1 = key. v0 = the attached child with that key, searched depth first through
// carried models, or 0.
GUEST_FUNCTION(model_instance_find_child, 0x0881A144) {
    const u32 inst = ctx.a0(), key = ctx.a1();
    ctx.v0() = find_child(ctx, inst, key, 0);
}

// a0 = instance: the attached callback lets go of its word.
GUEST_FUNCTION(model_instance_drop_callback, 0x0881B01C) {
    const u32 inst = ctx.a0();
    if (get(inst, minst::callback_word) != 0) {
        if (const u32 release = get(inst, minst::callback_release))
            gcall_addr(ctx, release, minst::callback_word.at(inst));
        else
            set(inst, minst::callback_word, 0u);
    }
    set(inst, minst::callback_release, 0u);
}
