// The shot system's records: one pooled shot, the hit description it carries, the level's pool
// header, and the routines its two files share (release, finish, the walk of the live set).
#pragma once
#include "game/projectiles/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// What a collision query reported at the end of a shot's line.
namespace phit {
constexpr Field<float, 0> distance;
constexpr Field<u32, 4> object_id;
constexpr Field<u32, 8> part_a;
constexpr Field<u32, 12> part_b;
constexpr Field<u16, 16> surface_flags;
constexpr Field<i16, 18> surface_id;
constexpr u32 NORMAL = 20;
constexpr Field<u8, 32> any_hit;
constexpr Field<u8, 33> flag_b;
constexpr Field<u32, 36> word_c;
constexpr u32 size = 40;
static_assert(fields_fit(size, distance, object_id, part_a, part_b, surface_flags, surface_id, any_hit, flag_b, word_c));
}  // namespace phit

// One shot. While the record is free its first word links the pool's free list.
namespace proj {
constexpr Field<u32, 0> tag;
constexpr Field<u32, 4> shooter_id;
constexpr Field<u32, 8> owner_id;
constexpr Field<float, 12> damage_soldier;
constexpr Field<float, 16> damage_other;
constexpr Field<u32, 20> definition;
constexpr Field<i32, 24> trail_serial;
constexpr Field<i32, 28> glow_serial;
constexpr Field<i32, 32> flyby_voice;
constexpr Field<float, 36> flyby_radius;
constexpr u32 POSITION = 40, PREVIOUS = 52, END_POINT = 64, HIT = 76;
constexpr Field<u32, 116> light;
constexpr Field<float, 120> detonation_damage;
constexpr Field<float, 124> detonation_radius;
constexpr Field<u32, 128> detonation_effect;
constexpr Field<u32, 132> last_hit_id;
constexpr Field<float, 136> width_distance;
constexpr Field<float, 140> width_scale;
constexpr Field<u32, 144> flags;
constexpr u32 size = 148;
static_assert(fields_fit(size, tag, shooter_id, owner_id, damage_soldier, damage_other, definition, trail_serial,
                         glow_serial, flyby_voice, flyby_radius, light, detonation_damage, detonation_radius,
                         detonation_effect, last_hit_id, width_distance, width_scale, flags));
static_assert(HIT + phit::size == light.offset);
// The live set files shots as keyless elements: their state word is this record's flag word.
static_assert(flags.offset == KEYLESS_STATE.offset);

constexpr u32 AUTHORITATIVE = 0x01;
constexpr u32 FINISHED = 0x08;
constexpr u32 DETONATES = 0x10;
constexpr u32 IGNORE_GIVEN = 0x20;
constexpr u32 HAS_LIGHT = 0x40;
static_assert(FINISHED == KEYLESS_REMOVING);
constexpr i32 NO_SERIAL = -1;
}  // namespace proj

// The level's pool: one block of records and a free list through their first words.
namespace ppool {
constexpr Field<u32, 0> block;
constexpr Field<u32, 4> free_head;
constexpr Field<u32, 8> record_size;
constexpr Field<u32, 12> capacity;
constexpr Field<u32, 16> in_use;
constexpr u32 size = 20;
static_assert(fields_fit(size, block, free_head, record_size, capacity, in_use));
constexpr u32 CAPACITY = 256;
}  // namespace ppool

// Property table category of every shot definition, and the size of a trail-style tree node.
constexpr u32 PROJECTILE_DEF_CATEGORY = 0x8B251982u;
constexpr u32 STYLE_NODE_SIZE = 104;
constexpr u32 STYLE_LINKS = 96;
// A fresh style node under `key`: its 92-byte style (left for the caller to fill), or 0 when the
// tree is busy or holds the key already.
u32 style_tree_insert(CpuContext& ctx, u32 tree, u32 key);

// Raises the live set's walk counter for its lifetime; the outermost one purges marked nodes
// when it ends, on every way out.
class ProjectileWalk {
public:
    explicit ProjectileWalk(CpuContext& ctx);
    ~ProjectileWalk();
    ProjectileWalk(const ProjectileWalk&) = delete;
    ProjectileWalk& operator=(const ProjectileWalk&) = delete;

private:
    CpuContext& ctx_;
};

// Every shot in the live set (skipping finished ones when asked), the iterator advanced before
// `act` runs, so `act` may finish or release the shot it is given. The caller holds a walk.
template <typename Act>
void projectile_each(bool skip_finished, Act&& act) {
    IdIter it{entry::projectile_live, 0, 0};
    id_table_iter_step(it, skip_finished, Flavour::keyless);
    LoopBound bound("projectile live set", 0x10000);
    while (it.node != 0) {
        bound.step();
        const u32 shot = get(it.node, idnode::item);
        id_table_iter_step(it, skip_finished, Flavour::keyless);
        act(shot);
    }
}

// The shot with a trail whose remaining life is smallest and below `bound` (the first met wins a
// tie), or 0. The caller holds a walk.
u32 projectile_least_trail_life(CpuContext& ctx, float bound);

// The property table of a shot definition, or 0 (every property then reads its default).
u32 projectile_definition_table(CpuContext& ctx, u32 definition);

// The flight (flight.cpp): the object query over the stretch flown since the last frame (true when
// an object before the end point was met; the end point moves to it), and the impact on the object
// a hit record names.
bool projectile_sweep(CpuContext& ctx, u32 shot, u32 hit_out);
void projectile_hit_object(CpuContext& ctx, u32 shot, u32 hit);

void projectile_tracers_remove(CpuContext& ctx, u32 shot);
void projectile_finish(CpuContext& ctx, u32 shot);
void projectile_release(CpuContext& ctx, u32 shot);

// Tracer styles, trails, glow and light (tracer_styles.cpp).
u32 tracer_style_find_trail(CpuContext& ctx, u32 definition);
u32 tracer_style_find_glow(CpuContext& ctx, u32 definition);
bool tracer_styles_ensure(CpuContext& ctx, u32 definition, u32& glow_style, u32& trail_style);
void tracer_styles_fill(CpuContext& ctx, u32 shot, u32 glow_style, u32 trail_style);
u32 projectile_tracer_acquire(CpuContext& ctx, u32 start, u32 end, u32 style);
void projectile_glow_update(CpuContext& ctx, u32 shot);
void projectile_light_update(CpuContext& ctx, u32 shot);
u32 projectile_light_acquire(CpuContext& ctx);
void projectile_light_release(CpuContext& ctx, u32 light_word);
// Unpacks a 0xAARRGGBB word into red, green, blue, alpha floats at `out`, each byte times `scale`.
void projectile_tint_put(u32 out, u32 colour, float scale);
