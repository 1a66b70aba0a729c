// Test support for the behaviour nodes that turn their owner with the real soldier-companion turn:
// the owner's current orientation (what its simulation part answers) set to face a direction at a
// chosen cosine, and the orientation the turn hands the owner kept for the test to read.
//
// The attack fixture's owner is its own carrier, so the word at +464 is both the carried items'
// record and, for the turn, the companion's simulation part. That part's table is therefore the
// record itself: the record's seventh primary slot (unused, the owners carry two primaries) is the
// part's orientation method.
#pragma once
#include <cmath>
#include <functional>
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "tests/support/guest_fixture.h"

namespace companion_turn {
constexpr u32 SET_ORIENTATION = 44;  // on the companion's table: a1 the new 3x3
constexpr u32 SIM_ORIENTATION = 24;  // on its simulation part's table: () -> the 3x3 it faces by

inline u32 g_current = 0;      // where the current orientation lies
inline float g_new[9] = {};    // the orientation the turn handed on last, by rows
inline std::function<void()> g_on_turn;  // the test's note of a turn

using PlaceDouble = std::function<void(u32, GuestFn)>;

// The owner's class `table` takes the turn's result at `fn_set`; the simulation part (the record
// at owner + SIM_AT) answers `current` through `fn_orientation`. The turn snaps to the wanted
// basis only past a cosine of 2 (never), blends along the arc below a cosine of 0.9999, and a
// frame of `delta` seconds scales the rate; these and the quaternion conversion's two constants
// are image constants whose values are not known.
inline void install(const PlaceDouble& place, u32 owner, u32 table, u32 fn_set, u32 fn_orientation, u32 current, float delta) {
    g_current = current;
    for (float& f : g_new) f = 0.0f;
    place(fn_set, [](CpuContext& c, u32) {
        for (u32 i = 0; i < 9; ++i) g_new[i] = rdf(c.a1() + 4 * i);
        if (g_on_turn) g_on_turn();
    });
    place(fn_orientation, [](CpuContext& c, u32) { c.v0() = g_current; });
    wr32(table + SET_ORIENTATION, fn_set);
    wr32(rd32(owner + soldier_companion::SIM_AT) + SIM_ORIENTATION, fn_orientation);
    entry::companion_turn_snap_cos.set(2.0f);
    entry::companion_turn_slerp_limit.set(0.9999f);
    entry::game_delta.set(delta);
    entry::quat_unit.set(1.0f);  // the image's constants of the matrix-to-quaternion conversion
    entry::quat_half.set(0.5f);
}

inline Vec3 unit(Vec3 v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Vec3{v.x / l, v.y / l, v.z / l};
}
inline Vec3 cross(Vec3 a, Vec3 b) { return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The current orientation: a rotation whose third column makes the cosine `align` with `dir`.
inline void facing(Vec3 dir, float align) {
    const Vec3 d = unit(dir);
    const Vec3 across = unit(std::fabs(d.x) < 0.9f ? cross(d, Vec3{1, 0, 0}) : cross(d, Vec3{0, 1, 0}));
    const float s = std::sqrt(1.0f - align * align);
    const Vec3 v{d.x * align + across.x * s, d.y * align + across.y * s, d.z * align + across.z * s};
    const Vec3 c1 = unit(cross(v, std::fabs(v.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0}));
    const Vec3 c0 = cross(c1, v);
    const float rows[9] = {c0.x, c1.x, v.x, c0.y, c1.y, v.y, c0.z, c1.z, v.z};
    for (u32 i = 0; i < 9; ++i) wrf(g_current + 4 * i, rows[i]);
}

// The third column of the orientation the turn handed on: where the owner now faces.
inline Vec3 faced() { return Vec3{g_new[2], g_new[5], g_new[8]}; }
}  // namespace companion_turn
