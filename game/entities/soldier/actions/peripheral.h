// What the soldier's smaller actions share: the soldier's slots they ask, the look-up of the
// listed soldier, the animation table's key for the current row, an input channel, and the
// target that turns the soldier to face a direction.
#pragma once
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/entities/soldier/soldier_anim_table.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"

namespace peripheral {
constexpr VOff ANIM_TABLE = 0x148_vb;   // on the soldier: () -> its animation table, 0: none
constexpr VOff ANIM_ROW = 0x178_vb;     // () -> the table's current row
constexpr VOff ORIENTATION = 0x138_vb;  // () -> nine floats by rows
constexpr VOff POSITION = 0x13C_vb;     // () -> three floats
constexpr VOff READ_CHANNEL = 0x10_vb;  // on the input mapping: (channel) -> f0
constexpr u32 ID_NONE = 999;

inline u32 position_of(CpuContext& ctx, u32 s) { return gcall_virtual(ctx, s, POSITION); }
inline u32 orientation_of(CpuContext& ctx, u32 s) { return gcall_virtual(ctx, s, ORIENTATION); }

inline float channel(CpuContext& ctx, u32 mapping, u32 ch) { return gcall_virtual_f(ctx, mapping, READ_CHANNEL, ch); }

// The listed soldier under the component's entity's id (removed ones skipped), else 0.
inline u32 listed_soldier(u32 c) {
    const u32 e = soldier_action::live_entity(c);
    if (e == 0) return 0;
    const u32 id = root_id(e, Flavour::id_vbase);
    return id != ID_NONE ? lod_entity_find(id) : 0u;
}

// The key of (the soldier's current row, column) in its animation table, soldier::ANIM_NONE when
// any part is missing.
inline u32 table_key(CpuContext& ctx, u32 s, u32 column) {
    const u32 table = gcall_virtual(ctx, s, ANIM_TABLE);
    if (table == 0) return soldier::ANIM_NONE;
    return soldier::anim_table_key(table, gcall_virtual(ctx, s, ANIM_ROW), column);
}

// Sets the component's target: the soldier's own place, turned to face along the flat part of
// `d` (made unit length unless it is zero).
inline void face_along(CpuContext& ctx, u32 c, u32 s, Vec3 d) {
    d.y = 0.0f;
    const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (l2 != 0.0f) {
        const float l = std::sqrt(l2);
        d = Vec3{d.x / l, d.y / l, d.z / l};
    }
    GuestFrame frame(ctx, 48);
    const u32 dir = frame.at(0), basis = frame.at(12);
    vec3_put(dir, d);
    gcall<entry::basis_from_direction>(ctx, basis, dir);
    gcall<entry::component_set_reference>(ctx, c, position_of(ctx, s), basis);
}
}  // namespace peripheral
