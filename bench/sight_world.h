// Benchmark set-up shared by the sight-sensor benchmarks: objects 0x200 apart that share one class
// table, the methods that table points to (answered on the host), the percept pool and the id
// tables the sensors scan.
#pragma once
#include <array>
#include <initializer_list>
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/math/entries.h"
#include "game/math/fixed_pool.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/team_word.h"

namespace bench::sight_world {
constexpr u32 OBJS = 0x08F00000u;     // the objects, 0x200 apart (the owner first)
constexpr u32 TABLES = 0x08F40000u;   // one class table for them all (address point +0x20)
constexpr u32 METHODS = 0x08F41000u;  // their methods, 16 bytes apart
constexpr u32 SET = 0x08F42000u;
constexpr u32 POOL = 0x08F42100u;
constexpr u32 ID_BASE = 0x140, PLACE_BASE = 0x160, POS = 0x1A0, ROT = 0x1B0;

// The methods, by their place in METHODS.
constexpr u32 M_POSITION = METHODS, M_ROTATION = METHODS + 16, M_ZERO = METHODS + 32, M_ONE = METHODS + 48,
              M_AIM = METHODS + 64, M_NONE = METHODS + 80, M_EYE = METHODS + 96, M_FORWARD = METHODS + 112;

inline u32 obj_of(u32 a) { return OBJS + ((a - OBJS) & ~0x1FFu); }
inline void m_position(CpuContext& ctx, u32) { ctx.v0() = obj_of(ctx.a0()) + POS; }
inline void m_rotation(CpuContext& ctx, u32) { ctx.v0() = obj_of(ctx.a0()) + ROT; }
inline void m_zero(CpuContext& ctx, u32) { ctx.v0() = 0; }
inline void m_one(CpuContext& ctx, u32) { ctx.v0() = 1; }
inline void m_none(CpuContext& ctx, u32) { ctx.v0() = OBJECT_ID_NONE; }
inline void m_aim(CpuContext& ctx, u32) { vec3_put(ctx.a1(), vec3_at(obj_of(ctx.a0()) + POS)); }
inline void m_eye(CpuContext& ctx, u32) { vec3_put(ctx.a1(), Vec3{0, 1, 0}); }
inline void m_forward(CpuContext& ctx, u32) { vec3_put(ctx.a1(), Vec3{0, 0, 1}); }

// The controller word (+32) every object made below gets: some controller's id, or none (999).
inline u32 g_object_controller = OBJECT_ID_NONE;

// Guest memory, the game's table and heap, the eight methods, whether the objects made have a
// controller, a fresh context, and the image's team mask letting every team bit through. False
// when guest memory can't be had.
inline bool ready(CpuContext& ctx, bool controlled) {
    g_object_controller = controlled ? 500u : OBJECT_ID_NONE;
    if (!guest_memory_ready()) return false;
    install_game_table({{M_POSITION, m_position},
                        {M_ROTATION, m_rotation},
                        {M_ZERO, m_zero},
                        {M_ONE, m_one},
                        {M_AIM, m_aim},
                        {M_NONE, m_none},
                        {M_EYE, m_eye},
                        {M_FORWARD, m_forward}});
    use_real_heap();
    dispatch_route_built_calls(true);
    fresh_context(ctx);
    team_word::mask_put(tbase::TEAM_BITS);
    return true;
}

// The shared class table: the id and placement bases' offsets, then each (slot, method) pair.
inline void class_table(std::initializer_list<std::array<u32, 2>> slots) {
    const u32 vt = TABLES + 0x20;
    guest_fill(TABLES, 0, 0x100);
    wr32(vt - 16, ID_BASE);
    wr32(vt - 12, PLACE_BASE);
    for (const auto& s : slots) wr32(vt + s[0], s[1]);
}

// The team word of object `o`'s teamed part (its root through the id base), as the gameplay code
// sets it.
inline void team_give(CpuContext& ctx, u32 o, u32 team) { team_word::give(ctx, o + ID_BASE, team); }

// Empty id tables, and the percept pool the sensors take their records from.
inline void tables_and_pool(CpuContext& ctx, std::initializer_list<u32> tables) {
    for (const u32 t : tables) id_table_init(ctx, t, 6);
    set(POOL, fpool::first_chunk, 0u);
    set(POOL, fpool::per_chunk, 32u);
    set(POOL, fpool::elem_size, percept::size);
    entry::percept_pool.set(POOL);
}

// Object i: id `id`, of `team` (the word the sensors compare; the teamed part's own team word at
// +20 of its root stays 0 until a benchmark gives one), at `at`, facing along z.
inline u32 object(u32 i, u32 id, u32 team, Vec3 at) {
    const u32 o = OBJS + 0x200 * i;
    guest_fill(o, 0, 0x200);
    wr32(o, TABLES + 0x20);
    wr32(o + ID_BASE, TABLES + 0x20);
    wr32(o + PLACE_BASE, TABLES + 0x20);
    wr32(o + 4, team);
    wr32(o + 28, 0x2000);
    wr32(o + 32, g_object_controller);
    wr32(o + 156, OBJECT_ID_NONE);
    wr32(o + 160, OBJECT_ID_NONE);
    wr32(o + 300, OBJECT_ID_NONE);
    wr32(o + ID_BASE + 4, id);
    wr16(o + ID_BASE + 8, 0x8001);
    wrf(o + PLACE_BASE + 40, 100.0f);
    vec3_put(o + POS, at);
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (u32 k = 0; k < 9; ++k) wrf(o + ROT + 4 * k, rot[k]);
    return o;
}
}  // namespace bench::sight_world
