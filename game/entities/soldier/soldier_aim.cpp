// The soldier's heading (its rotation about the vertical axis, taken from any rotation) and the
// aim clearance test: whether the line from the body to the current item's muzzle is free,
// answered through a ray query along a posed copy of the soldier's model and kept in a flag bit
// between re-tests.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_anim_table.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"

using namespace soldier;

namespace {
constexpr u32 PROBE_SIZE = 344;
// The probe's named points: the muzzle, the shoulder height, the fallback origin.
constexpr u32 MUZZLE_POINT = 0x0001A7D2u, SHOULDER_POINT = 0x00019140u, FALLBACK_POINT = 0x05A3E701u;
constexpr u32 PROBE_PLACEMENT = 0x03000000u;
constexpr u32 ANY_NODE = 0xFFFFFFFFu;
constexpr u32 RAY_EXCLUDE = 8;
constexpr VOff PROBE_COPY_STATE = 12_vb;
constexpr VOff PROBE_DELETE = 4_vb;

// The clip the probe plays: the current row's entry of the soldier's animation table.
u32 probe_clip(CpuContext& ctx, u32 self) {
    const u32 t = gcall_virtual(ctx, self, vslot::anim_table);
    if (t == 0) return 0;
    const u32 i = gcall_virtual(ctx, self, vslot::anim_row);
    const u32 j = gcall_virtual(ctx, self, vslot::anim_column);
    return anim_table_key(t, i, j);
}

// One named point of the probe into `out`; false when the model has none of that name.
bool probe_point(CpuContext& ctx, u32 probe, u32 key, u32 out, u32 world) {
    return gcall<entry::model_query_bone_transform>(ctx, probe, key, out, 0u, world, ANY_NODE) != 0;
}

struct Ray {
    Vec3 start, dir;
    float length;
};

// The posed copy of the soldier's model gives the ray's ends (step 8); the probe goes on every
// path once it is built.
void probe_ray(CpuContext& ctx, u32 self, u32 clip, Ray& ray) {
    const u32 probe = gcall<entry::cxx_operator_new>(ctx, PROBE_SIZE);
    gcall<entry::hooked_model_instance_construct>(ctx, probe, gcall<entry::modelcomp_get_key>(ctx, self + model_component));
    set(probe, Field<u32, 0>{}, u32{entry::soldier_probe_vtable});
    gcall_virtual(ctx, probe, PROBE_COPY_STATE, mobj::instance_of(self + MODEL_AT));
    gcall<entry::anim_play>(ctx, probe + 4, clip, 1u, 0u, 0.0f, 0.0f);
    const u32 rot = gcall_virtual(ctx, self, controllable::vslot::rotation);
    const u32 look = gcall_virtual(ctx, self, controllable::vslot::look_matrix);
    gcall_virtual(ctx, self, vslot::pose_model, probe, rot, look);
    const u32 pos = gcall_virtual(ctx, self, controllable::vslot::position);
    gcall<entry::model_instance_set_transform>(ctx, probe, pos, rot, PROBE_PLACEMENT, entry::soldier_aim_probe_step.get());

    GuestFrame frame(ctx, 12);
    const u32 point = frame.at(0);
    const Vec3 at = vec3_at(pos);
    Vec3 end;
    if (probe_point(ctx, probe, MUZZLE_POINT, point, 1u)) {
        end = vec3_at(point);
        ray.start = at;
        if (probe_point(ctx, probe, SHOULDER_POINT, point, 0u)) {
            const Mat3 r = mat3_at(rot);
            const float y = vec3_at(point).y;
            ray.start = at + Vec3{r.m[1] * y, r.m[4] * y, r.m[7] * y};
        }
    } else {
        ray.start = probe_point(ctx, probe, FALLBACK_POINT, point, 1u) ? vec3_at(point) : at;
        const Mat3 l = mat3_at(look);
        end = ray.start + Vec3{l.m[2], l.m[5], l.m[8]};
    }
    Vec3 d = end - ray.start;
    ray.length = std::sqrt(dot3(d, d));
    if (ray.length != 0.0f) d = Vec3{d.x / ray.length, d.y / ray.length, d.z / ray.length};  // divided by its length
    ray.dir = d;
    gcall_virtual(ctx, probe, PROBE_DELETE);
}

// Whether the object a ray hit is one of the live soldiers.
bool is_soldier(u32 obj) {
    const u32 table = entry::lod_entity_table;
    const u32 buckets = get(table, idtab::buckets), n = get(table, idtab::size);
    if (buckets == 0) return false;
    LoopBound bound("soldier table scan", 0x100000);
    for (u32 b = 0; b < n; ++b)
        for (u32 node = rd32(buckets + 4 * b); node != 0; node = get(node, idnode::next)) {
            bound.step();
            if (get(node, idnode::item) == obj && get(node, idnode::deleted) == 0) return true;
        }
    return false;
}

u32 cached(u32 self) { return (get(self, state_flags) & AIM_CLEAR) != 0 ? 1u : 0u; }
}  // namespace

// a0 soldier, a1 a rotation (nine floats by rows): the heading keeps its yaw alone.
GUEST_FUNCTION(soldier_set_heading_from, 0x08A2A590) {
    const u32 self = ctx.a0(), m = ctx.a1();
    float yaw = 0.0f;
    if (std::fabs(rdf(m + 20)) < 1.0f) yaw = gcall_f<entry::libc_atan2f>(ctx, rdf(m + 8), rdf(m + 32));
    const float c = gcall_f<entry::libc_cosf>(ctx, yaw), s = gcall_f<entry::libc_sinf>(ctx, yaw);
    const float rows[9] = {c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c};
    for (u32 i = 0; i < 9; ++i) wrf(self + heading + 4 * i, rows[i]);
}

// a0 soldier; v0 1 when the current item's aim is clear, 0 when blocked.
GUEST_REGION(soldier_aim_clear_test, 0x08A2A97C, 0x08A2AA0C, 0x08A2AA9C, 0x08A2AAA8, 0x08A2AB0C, 0x08A2AD38) {
    using L = soldier_aim_clear_test_label;
    switch (const L at = GUEST_LABEL(soldier_aim_clear_test)) {
    case L::at_08A2A97C: break;
    case L::at_08A2AA0C:  // the return: v0 holds the answer already
        return;
    case L::at_08A2AA9C:
    case L::at_08A2AAA8:
    case L::at_08A2AB0C:
    case L::at_08A2AD38:  // inside the test: what its registers hold is not known
        label_fatal(ctx, at);
        return;
    }
    const u32 self = ctx.a0();
    const u32 record = get(self, carried_items);
    if (record == 0) {
        ctx.v0() = 1;
        return;
    }
    if (get(self, aim_retest) > 0.0f) {
        ctx.v0() = cached(self);
        return;
    }
    set(self, aim_retest, entry::soldier_aim_interval.get());
    set(self, state_flags, get(self, state_flags) | AIM_CLEAR);
    // The current index is replicated state: an index past the slots means no item.
    const u32 index = get(record, items::current_primary);
    const u32 item = index < items::primary_count ? rd32(record + items::primary + 4 * index) : 0u;
    const u8 casts = item != 0 ? rd8(item + items::ITEM_CAST_FLAGS) : u8{0};
    if ((casts & (items::CAST_WORLD | items::CAST_OBJECTS)) == 0) {
        ctx.v0() = cached(self);
        return;
    }
    const float len = entry::soldier_aim_length.get();
    Ray ray{vec3_at(gcall_virtual(ctx, self, controllable::vslot::position)), Vec3{0.0f, 0.0f, len}, len};
    const u32 stance_before = get(self, state_flags) & STANCE;
    set(self, state_flags, get(self, state_flags) | STANCE);
    if (const u32 clip = probe_clip(ctx, self)) probe_ray(ctx, self, clip, ray);
    set(self, state_flags, (get(self, state_flags) & ~STANCE) | stance_before);

    GuestFrame frame(ctx, query::size + 24);
    const u32 q = frame.at(0), from = frame.at(query::size), dir = from + 12;
    vec3_put(from, ray.start);
    vec3_put(dir, ray.dir);
    gcall<entry::query_init_c>(ctx, q, from, dir, get(self, object_id), 0u, RAY_EXCLUDE, ray.length);
    const bool world = (casts & items::CAST_WORLD) != 0, objects = (casts & items::CAST_OBJECTS) != 0;
    const u32 r = world && objects ? gcall<entry::raycast_world_and_objects>(ctx, q)
                  : world          ? gcall<entry::raycast_world>(ctx, q)
                                   : gcall<entry::raycast_objects>(ctx, q);
    bool clear = true;
    if (get(r, qresult::world_hit) != 0)
        clear = !(std::fabs(rdf(r + qresult::normal + 4)) < entry::soldier_aim_steep_limit.get());
    else if (const u32 hit = get(r, qresult::object_id))
        clear = is_soldier(hit);
    set(self, state_flags, clear ? get(self, state_flags) | AIM_CLEAR : get(self, state_flags) & ~AIM_CLEAR);
    ctx.v0() = cached(self);
}
