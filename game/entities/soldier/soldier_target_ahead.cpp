// Whether the soldier's current target stands close in front of it, measured flat on the ground:
// the control frame uses the answer to stop a soldier walking into what it is using.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/math/geometry.h"
#include "game/resources/entries.h"

using namespace soldier;

namespace {
constexpr VOff READ_CHANNEL = 16_vb;  // on the input mapping: (channel) -> f0
constexpr u32 USE_CHANNEL = 15;
constexpr u32 NO_TARGET = 999;

// The flat part of v, divided by its length unless it is zero; `len2` gets its squared length.
Vec3 flat_unit(Vec3 v, float* len2 = nullptr) {
    v.y = 0.0f;
    const float l2 = dot3(v, v);
    if (len2 != nullptr) *len2 = l2;
    if (l2 == 0.0f) return Vec3{0.0f, 0.0f, 0.0f};
    const float l = std::sqrt(l2);
    return Vec3{v.x / l, v.y / l, v.z / l};  // divided, not scaled by a reciprocal
}
}  // namespace

// a0 soldier driven by a local player; v0 1 when its target is close ahead.
GUEST_REGION(soldier_target_ahead, 0x08A2CC1C, 0x08A2CC9C) {
    using L = soldier_target_ahead_label;
    switch (GUEST_LABEL(soldier_target_ahead)) {
    case L::at_08A2CC1C: break;
    case L::at_08A2CC9C:  // the common return: v0 is set
        return;
    }
    const u32 self = ctx.a0();
    const bool use = gcall_virtual_f(ctx, get(self, controllable::input_mapping), READ_CHANNEL, USE_CHANNEL) != 0.0f;
    if ((get(self, state_flags) & IGNORE_805F) == 0 && !use) return void(ctx.v0() = 0);
    const u32 id = gcall_virtual(ctx, self, controllable::vslot::target_id);
    if (id == NO_TARGET) return void(ctx.v0() = 0);
    const u32 target = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, id, 1u);
    if (target == 0) return void(ctx.v0() = 0);
    const Vec3 t = vec3_at(gcall_virtual(ctx, target, controllable::vslot::position));
    const Vec3 p = vec3_at(gcall_virtual(ctx, self, controllable::vslot::position));
    const u32 m = gcall_virtual(ctx, self, controllable::vslot::look_matrix);
    const float kz = entry::soldier_ahead_facing_z.get();
    const Vec3 facing = flat_unit(Vec3{kz * rdf(m + 8), kz * rdf(m + 20), kz * rdf(m + 32)});
    float d2 = 0.0f;
    const Vec3 to = flat_unit(Vec3{t.x - p.x, 0.0f, t.z - p.z}, &d2);
    if (d2 > entry::soldier_ahead_range2.get()) return void(ctx.v0() = 0);
    ctx.v0() = dot3(facing, to) >= entry::soldier_ahead_cone.get() ? 1u : 0u;
}
