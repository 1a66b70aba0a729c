// A bare model instance for tests that need a carrier's model to place a named point: the
// instance, its root layer and a definition with that one point (on no bone), laid out from a
// given address. The pose is evaluated by the first point query, as a real instance's is.
#pragma once
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "tests/support/guest_fixture.h"

namespace bare_model {
constexpr u32 BYTES = 0x340;  // what put() lays out from its address

// The instance at `at`, standing at `position` unturned; the point `key` lies `offset` from it.
inline u32 put(u32 at, u32 key, Vec3 position, Vec3 offset) {
    const u32 inst = at, layer = at + 0x180, def = at + 0x240, points = at + 0x2D0;
    static_assert(minst::size <= 0x180 && alayer::size <= 0xC0 && mdef::size <= 0x90 && mpoint::size <= BYTES - 0x2D0);
    guest_fill(at, 0, BYTES);
    set(inst, minst::root_layer, layer);
    set(inst, minst::def, def);
    vec3_put(inst + minst::position, position);
    quat_put(inst + minst::rotation, Quat{0, 0, 0, 1});
    set(def, mdef::point_count, 1);
    set(def, mdef::points, points);
    set(def, mdef::bone_count, 3);
    vec3_put(points + mpoint::position, offset);
    mat3_put(points + mpoint::rotation, mat3_of_quat(Quat{0, 0, 0, 1}));
    set(points, mpoint::bone, -1);
    set(points, mpoint::key, key);
    return inst;
}
}  // namespace bare_model
