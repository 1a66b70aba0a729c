// The shot pool: the level's block of 256 records with its free list, the live set every flying
// shot is filed in, spawning (with reuse of the shot whose trail is nearly spent when the block
// is exhausted), the set-up of a fresh shot from its definition, and the per-frame reap.
#include "game/effects/entries.h"
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/projectiles/projectiles.h"
#include "game/replicated/level/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/scratch.h"

namespace {
// Insert, remove and the iterator step all take this same flavour for the live set, so a change
// here has to suit every one of them at once.
constexpr Flavour LIVE = Flavour::keyless;
constexpr u32 LIVE_EXPONENT = 5;  // 32 buckets

// Definition properties read at spawn.
namespace pkey {
// RANGE is the same property projectile_redirect reads when a shot is turned back, though each
// caller supplies its own fallback value.
constexpr u32 SPEED = 0xBE0E3AE6u, RANGE = 0x0674393Du, FLYBY_RADIUS = 0x22303F45u;
constexpr u32 DAMAGE_SOLDIER = 0x8FBB8757u, DAMAGE_OTHER = 0xBDDE31C2u;
constexpr u32 WIDTH_DISTANCE = 0x1CAEAAD8u, WIDTH_SCALE = 0x79F71258u;
constexpr u32 DETONATES = 0x87BA7997u, DETONATION_DAMAGE = 0x7DC35AC4u, DETONATION_RADIUS = 0x95A33BE7u;
constexpr u32 DETONATION_EFFECT = 0xC8D62A0Du, TINT = 0xAF3EBDCCu;
}  // namespace pkey

// Number of ProjectileWalk guards open right now; marked nodes are purged from the live set only
// when it falls back to 0.
u32 live_walks() { return get(entry::projectile_live, idtab::walks); }

// Back on the free list; the count of records in use goes down by one.
void push_free(u32 shot) {
    // A free record has no tag of its own, so its tag field holds the address of the next free
    // record. Pushing B onto a list headed by A leaves B.tag = A and the head at B. Without a pool
    // there is no list to join and the call does nothing.
    const u32 pool = entry::projectile_pool.get();
    if (pool == 0) return;
    set(shot, proj::tag, get(pool, ppool::free_head));
    set(pool, ppool::free_head, shot);
    set(pool, ppool::in_use, get(pool, ppool::in_use) - 1);
}

// Out of the live set, its holdings given back, its record free again.
void release_to_pool(CpuContext& ctx, u32 shot) {
    // push_free comes last because it overwrites the tag and makes the record available to the
    // next spawn; by then the set entry, voice, light and tracers must already be given up.
    id_table_remove(ctx, entry::projectile_live, shot, LIVE);
    projectile_release(ctx, shot);
    push_free(shot);
}

// Every node of the style tree goes back (its own free routine, else operator delete), then the
// array of keys waiting for removal; the header is left empty.
void styles_empty(CpuContext& ctx) {
    const u32 tree = entry::projectile_styles;
    // The nodes are gathered into a list before any is released, so the traversal never follows a
    // link out of a node that has already gone back.
    ScratchList<u32> nodes;
    tree_post_order(get(tree, ktree::root), STYLE_LINKS, *nodes);
    for (const u32 n : *nodes) tree_release(ctx, tree, n);
    if (const u32 waiting = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, waiting);
    set(tree, ktree::root, 0u);
    set(tree, ktree::count, 0);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
}

// What one spawn needs, gathered from the registers. position and direction are guest addresses
// read through vec3_at, not vectors, so they must stay readable until projectile_init is done. An
// id of OBJECT_ID_NONE means none.
struct SpawnArgs {
    u32 position, direction, shooter_id, owner_id;
    bool authoritative;
    u32 definition, tag, ignore_id;
    bool has_light;
};

// Every record may be a reused one, so the fields get plain defaults first and the definition's
// values after that. The tag is written at the very end; spawn_shot must have read the free-list
// link out of it before calling here.
void projectile_init(CpuContext& ctx, u32 shot, const SpawnArgs& a) {
    // Serves twice: as the first value of both damage fields and as the fallback when the
    // definition lacks one of the two damage properties.
    const float damage = entry::projectile_damage_default.get();
    set(shot, proj::damage_soldier, damage);
    set(shot, proj::damage_other, damage);
    set(shot, proj::flyby_radius, entry::projectile_flyby_radius_default.get());
    const Vec3 start = vec3_at(a.position), dir = vec3_at(a.direction);
    vec3_put(shot + proj::POSITION, start);
    vec3_put(shot + proj::PREVIOUS, start);
    vec3_put(shot + proj::END_POINT, vec3_at(entry::vec3_zero));
    set(shot, proj::shooter_id, a.shooter_id);
    set(shot, proj::owner_id, a.owner_id);
    set(shot, proj::definition, a.definition);
    set(shot, proj::trail_serial, proj::NO_SERIAL);
    set(shot, proj::glow_serial, proj::NO_SERIAL);
    set(shot, proj::flyby_voice, proj::NO_SERIAL);
    set(shot, proj::last_hit_id, OBJECT_ID_NONE);
    set(shot, proj::light, 0u);
    set(shot, proj::detonation_damage, 0.0f);
    set(shot, proj::detonation_radius, 0.0f);
    set(shot, proj::detonation_effect, 0u);
    set(shot + proj::HIT, phit::object_id, 0u);
    set(shot + proj::HIT, phit::any_hit, u8{0});
    set(shot, proj::width_distance, 0.0f);
    set(shot, proj::width_scale, entry::projectile_width_scale_default.get());
    u32 flags = (a.authoritative ? proj::AUTHORITATIVE : 0u) | (a.has_light ? proj::HAS_LIGHT : 0u);
    // In a networked session no shot keeps its light, whatever the caller asked for.
    if (entry::net_session_networked.get() != 0) flags &= ~proj::HAS_LIGHT;
    // projectile_sweep turns this bit into the flag argument of its object query; the ignore id
    // itself is not kept in the shot.
    if (a.ignore_id != OBJECT_ID_NONE) flags |= proj::IGNORE_GIVEN;
    set(shot, proj::flags, flags);

    const u32 table = projectile_definition_table(ctx, a.definition);
    // Despite the name, this value is used here as a distance: it places the trail's second point
    // and is the trail's starting length. With start (0,0,0), direction (1,0,0) and 50, the point
    // is (50,0,0) and the length 50.
    const float speed = gcall_f<entry::param_get_float>(ctx, table, pkey::SPEED, entry::projectile_speed_default.get());
    const float range = gcall_f<entry::param_get_float>(ctx, table, pkey::RANGE, entry::projectile_range_default.get());
    set(shot, proj::flyby_radius,
        gcall_f<entry::param_get_float>(ctx, table, pkey::FLYBY_RADIUS, get(shot, proj::flyby_radius)));
    set(shot, proj::damage_soldier, gcall_f<entry::param_get_float>(ctx, table, pkey::DAMAGE_SOLDIER, damage));
    set(shot, proj::damage_other, gcall_f<entry::param_get_float>(ctx, table, pkey::DAMAGE_OTHER, damage));
    set(shot, proj::width_distance, gcall_f<entry::param_get_float>(ctx, table, pkey::WIDTH_DISTANCE, 0.0f));
    set(shot, proj::width_scale, gcall_f<entry::param_get_float>(ctx, table, pkey::WIDTH_SCALE,
                                                                 entry::projectile_width_scale_default.get()));

    u32 trail_style = tracer_style_find_trail(ctx, a.definition);
    u32 glow_style = tracer_style_find_glow(ctx, a.definition);
    // One missing style is enough to ask for both, and the fill step runs only when the ensure
    // call reports true.
    if (trail_style == 0 || glow_style == 0) {
        if (tracer_styles_ensure(ctx, a.definition, glow_style, trail_style))
            tracer_styles_fill(ctx, shot, glow_style, trail_style);
    }
    // Aiming works on the trail, so a shot without a trail style keeps NO_SERIAL and is not aimed
    // here.
    if (trail_style != 0) {
        GuestFrame frame(ctx, 16);
        vec3_put(frame.base(), start + dir * speed);
        if (const u32 trail = projectile_tracer_acquire(ctx, a.position, frame.base(), trail_style)) {
            set(trail, fxent::length, speed);
            set(trail, fxent::flags, get(trail, fxent::flags) | fxent::HELD);
            set(shot, proj::trail_serial, (i32)get(trail, fxent::serial));
            // Must follow the three writes above: projectile_aim finds the trail through the
            // shot's stored serial and gives up with 0 if there is none. It also reads the length
            // just set and shortens it when the distance ahead is smaller, then derives the fade
            // rate from what remains.
            gcall<entry::projectile_aim>(ctx, shot, a.position, a.direction, a.ignore_id, range);
            projectile_glow_update(ctx, shot);
            projectile_light_update(ctx, shot);
        }
    }

    // Only the low bit of the answer counts. A detonating shot gets both direct damages set to 0,
    // so its harm travels in the area message of projectile_detonate; an authoritative direct hit
    // still sends its own message, with amount 0.
    if ((gcall<entry::param_get_bool>(ctx, table, pkey::DETONATES, 0u) & 1u) != 0) {
        set(shot, proj::flags, get(shot, proj::flags) | proj::DETONATES);
        set(shot, proj::detonation_damage, gcall_f<entry::param_get_float>(ctx, table, pkey::DETONATION_DAMAGE, 0.0f));
        set(shot, proj::detonation_radius, gcall_f<entry::param_get_float>(ctx, table, pkey::DETONATION_RADIUS, 0.0f));
        set(shot, proj::detonation_effect, gcall<entry::param_get_ref>(ctx, table, pkey::DETONATION_EFFECT, 0u));
        set(shot, proj::damage_soldier, 0.0f);
        set(shot, proj::damage_other, 0.0f);
        // An effect already known under the definition's own id wins over the property. Otherwise
        // the property's effect is cloned with the tint under that id, and if the clone fails the
        // untinted effect stays in place.
        if (gcall<entry::effect_table_find>(ctx, a.definition) != 0) {
            set(shot, proj::detonation_effect, a.definition);
        } else if (const u32 effect = get(shot, proj::detonation_effect)) {
            // Without a tint property all four channels read 255.
            const u32 tint = gcall<entry::param_get_word>(ctx, table, pkey::TINT, 0xFFFFFFFFu);
            GuestFrame frame(ctx, 16);
            projectile_tint_put(frame.base(), tint, entry::projectile_tint_scale.get());
            if (gcall<entry::effect_clone_tinted>(ctx, effect, a.definition, frame.base()) != 0)
                set(shot, proj::detonation_effect, a.definition);
        }
    }
    set(shot, proj::tag, a.tag);
}

u32 spawn_shot(CpuContext& ctx, const SpawnArgs& a) {
    // No pool means no level is set up, and the spawn is refused with 0.
    const u32 pool = entry::projectile_pool.get();
    if (pool == 0) return 0;
    // Taking the head moves the list on to the address in its tag, which has to happen before
    // projectile_init stores the real tag there.
    u32 shot = get(pool, ppool::free_head);
    if (shot != 0) {
        set(pool, ppool::free_head, get(shot, proj::tag));
        set(pool, ppool::in_use, get(pool, ppool::in_use) + 1);
    } else {
        // The guard covers only this branch, so it closes before the record is inserted again
        // below; if no outer walk is open, the old entry is purged at that point. in_use stays as
        // it is, because the record passes straight from one shot to the next without touching the
        // free list.
        ProjectileWalk walk(ctx);
        // Only a trail with less life than this bound may be sacrificed. If none qualifies the
        // result is 0 and the new shot is not made.
        shot = projectile_least_trail_life(ctx, entry::projectile_spawn_evict_bound.get());
        if (shot != 0) {
            projectile_tracers_remove(ctx, shot);
            // An evicted shot ends like any other, so one that detonates still does so, at its
            // current end point, before its record is reused.
            projectile_finish(ctx, shot);
            id_table_remove(ctx, entry::projectile_live, shot, LIVE);
            projectile_release(ctx, shot);
        }
    }
    if (shot == 0) return 0;
    projectile_init(ctx, shot, a);
    // A finished shot is refused here (its state word is the set's being-removed mark).
    id_table_insert(ctx, entry::projectile_live, shot, LIVE);
    return shot;
}

void clear_all(CpuContext& ctx) {
    ProjectileWalk walk(ctx);
    // Passing false includes finished shots that have not been reaped yet, so no record is left
    // behind in the set.
    projectile_each(false, [&](u32 shot) { release_to_pool(ctx, shot); });
    styles_empty(ctx);
}
}  // namespace

// ---- Shared with the tracer file --------------------------------------------------------------

u32 projectile_definition_table(CpuContext& ctx, u32 definition) {
    GuestFrame frame(ctx, 8);
    // The lookup's return value is not used. The word is cleared first so that a lookup which
    // writes nothing yields 0 rather than stale stack contents.
    wr32(frame.base(), 0);
    gcall<entry::registry_find>(ctx, PROJECTILE_DEF_CATEGORY, definition, frame.base());
    return rd32(frame.base());
}

// Walks nest. When a spawn evicts a shot during the frame step the count goes 1, 2, 1 and nothing
// is purged; the purge waits for the frame's own guard to bring it to 0.
ProjectileWalk::ProjectileWalk(CpuContext& ctx) : ctx_(ctx) {
    set(entry::projectile_live, idtab::walks, live_walks() + 1);
}
ProjectileWalk::~ProjectileWalk() {
    const u32 walks = live_walks() - 1;
    set(entry::projectile_live, idtab::walks, walks);
    // Purging earlier would free nodes that an outer iteration may still be standing on.
    if (walks == 0) id_table_purge_deleted(ctx_, entry::projectile_live);
}

u32 projectile_least_trail_life(CpuContext& ctx, float bound) {
    u32 victim = 0;
    float least = bound;
    projectile_each(false, [&](u32 shot) {
        const i32 serial = get(shot, proj::trail_serial);
        if (serial == proj::NO_SERIAL) return;
        const u32 trail = gcall<entry::fxreg_find_index>(ctx, (u32)serial);
        if (trail == 0) return;
        const float life = get(trail, fxent::life);
        if (life < least) {
            least = life;
            victim = shot;
        }
    });
    return victim;
}

void projectile_tracers_remove(CpuContext& ctx, u32 shot) {
    // The loop takes the addresses of the two serial fields, not their values, so that each can be
    // reset after its removal.
    for (const u32 word : {proj::trail_serial.at(shot), proj::glow_serial.at(shot)}) {
        const i32 serial = (i32)rd32(word);
        if (serial == proj::NO_SERIAL) continue;
        gcall<entry::fxreg_remove>(ctx, (u32)serial);
        // Makes a repeated call harmless: spawn_shot calls this directly and then again through
        // projectile_release.
        wr32(word, (u32)proj::NO_SERIAL);
    }
}

// Ends the flight without freeing anything. The record stays in the live set, marked, until the
// reap in sim_objects_frame or the eviction in spawn_shot takes it out.
void projectile_finish(CpuContext& ctx, u32 shot) {
    if (get(shot, proj::flags) & proj::DETONATES) gcall<entry::projectile_detonate>(ctx, shot);
    set(shot, proj::flags, get(shot, proj::flags) | proj::FINISHED);
}

// Gives back what the shot holds elsewhere, but touches neither the live set nor the free list;
// the callers do that around it.
void projectile_release(CpuContext& ctx, u32 shot) {
    if (get(shot, proj::flyby_voice) != proj::NO_SERIAL)
        gcall<entry::sound_release_handle>(ctx, proj::flyby_voice.at(shot));
    projectile_light_release(ctx, proj::light.at(shot));
    projectile_tracers_remove(ctx, shot);
}

// Writes four floats, 16 bytes, with the word's top byte last. For 0x80FF4000 and a scale of 1/255
// they are 1.0, about 0.25, 0.0 and about 0.5.
void projectile_tint_put(u32 out, u32 colour, float scale) {
    wrf(out + 0, u32_to_f32((colour >> 16) & 0xFFu) * scale);
    wrf(out + 4, u32_to_f32((colour >> 8) & 0xFFu) * scale);
    wrf(out + 8, u32_to_f32(colour & 0xFFu) * scale);
    wrf(out + 12, u32_to_f32(colour >> 24) * scale);
}

// ---- The level's pool (the game flow's calls) ---------------------------------------------------

GUEST_FUNCTION(sim_pool_destroy, 0x08AAB63C) {
    // Has to come before the block is deleted, since it reads and writes the shot records inside
    // it.
    clear_all(ctx);
    if (const u32 pool = entry::projectile_pool.get()) {
        if (const u32 block = get(pool, ppool::block)) gcall<entry::cxx_operator_delete_array>(ctx, block);
        gcall<entry::cxx_operator_delete>(ctx, pool);
    }
    // A zero pool pointer is what makes spawn_shot refuse and push_free do nothing between levels.
    entry::projectile_pool.set(0);
}

GUEST_FUNCTION(sim_pool_create, 0x08AAB56C) {
    // Creating twice in a row therefore frees the first pool instead of leaking it.
    gcall<entry::sim_pool_destroy>(ctx);
    const u32 pool = gcall<entry::cxx_operator_new>(ctx, ppool::size);
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, ppool::CAPACITY * proj::size);
    set(pool, ppool::block, block);
    set(pool, ppool::free_head, block);
    set(pool, ppool::record_size, proj::size);
    set(pool, ppool::capacity, ppool::CAPACITY);
    set(pool, ppool::in_use, 0u);
    // Threads the records in address order through their tags: record 0 points to record 1, and so
    // on, while record 255 holds 0 to end the list.
    for (u32 i = 0; i < ppool::CAPACITY; ++i) {
        const u32 rec = block + i * proj::size;
        set(rec, proj::tag, i + 1 < ppool::CAPACITY ? rec + proj::size : 0u);
    }
    // Published only once the header and the list are complete.
    entry::projectile_pool.set(pool);
}

// Every shot back to the pool, nothing detonated or sent; the style cache emptied.
GUEST_FUNCTION(sim_objects_reset, 0x08AAB69C) { clear_all(ctx); }

GUEST_FUNCTION(sim_objects_frame, 0x08AAB90C) {
    const float cooldown = entry::projectile_flyby_cooldown.get();
    // The value may drop below zero and then stays there; flyby_sound accepts anything at or below
    // 0 as ready.
    if (cooldown > 0.0f) entry::projectile_flyby_cooldown.set(cooldown - entry::game_delta.get());
    // One guard spans both passes, so entries removed during either are purged only after the last
    // iteration is over.
    ProjectileWalk walk(ctx);
    projectile_each(true, [&](u32 shot) { gcall<entry::projectile_update>(ctx, shot); });
    // Reaping is a separate pass, so a shot that finishes during its update is still in the set
    // for the rest of the updates and goes back to the pool in the same frame.
    projectile_each(false, [&](u32 shot) {
        if (get(shot, proj::flags) & proj::FINISHED) release_to_pool(ctx, shot);
    });
}

// ---- Spawning --------------------------------------------------------------------------------

// a0 position, a1 unit direction, a2 shooter id, a3 owner id, t0 authoritative byte, t1 definition
// hash, t2 tag, t3 ignore id (999 = none), stack word 0 light byte; v0 the shot or 0.
GUEST_FUNCTION(projectile_spawn, 0x08AABDFC) {
    // Only the low bit of the authoritative and light words is looked at; higher bits are ignored.
    const SpawnArgs a{ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), (ctx.t0() & 1u) != 0, ctx.t1(),
                      ctx.t2(), ctx.t3(), (rd32(ctx.sp()) & 1u) != 0};
    ctx.v0() = spawn_shot(ctx, a);
}

// a0 position, a1 direction, a2 definition: a shot nobody owns, shown only, with no light.
GUEST_FUNCTION_DIRECT(projectile_spawn_simple) {
    // With no shooter id, projectile_aim runs no object query and takes the definition's full
    // range as the distance.
    const SpawnArgs a{ctx.a0(), ctx.a1(), OBJECT_ID_NONE, OBJECT_ID_NONE, false, ctx.a2(), 0u, OBJECT_ID_NONE, false};
    ctx.v0() = spawn_shot(ctx, a);
}

// ---- The live set's walk step and purge, as the image holds them --------------------------------

// a0 iterator {table, bucket, node}, a1 byte: pass over finished shots. The bucket loop's label
// continues with registers only the body has set.
GUEST_REGION(segment_owner_iter_next, 0x08BE7AFC, 0x08BE7B1C) {
    switch (const auto at = GUEST_LABEL(segment_owner_iter_next)) {
    case segment_owner_iter_next_label::at_08BE7AFC:
        id_instance::iter_next<LIVE>(ctx);
        break;
    case segment_owner_iter_next_label::at_08BE7B1C:
        label_fatal(ctx, at);
    }
}

// a0 table: its marked nodes unlinked and freed. The later labels resume inside the chain walk.
GUEST_REGION(segment_owner_purge, 0x08BE7B98, 0x08BE7BF8, 0x08BE7C18, 0x08BE7C20) {
    switch (const auto at = GUEST_LABEL(segment_owner_purge)) {
    case segment_owner_purge_label::at_08BE7B98:
        id_instance::purge(ctx);
        break;
    case segment_owner_purge_label::at_08BE7BF8:
    case segment_owner_purge_label::at_08BE7C18:
    case segment_owner_purge_label::at_08BE7C20:
        label_fatal(ctx, at);
    }
}

// ---- The file's statics ------------------------------------------------------------------------

GUEST_STATIC_INIT(projectile_statics) {
    if (construct) {
        // The header is cleared word by word, which gives the same empty state that styles_empty
        // leaves.
        for (u32 off = 0; off < ktree::size; off += 4) wr32(entry::projectile_styles + off, 0);
        id_table_init(ctx, entry::projectile_live, LIVE_EXPONENT);
        return;
    }
    // The exit half takes down the table itself and then the cached styles; it does not go through
    // the shots, whose release belongs to sim_pool_destroy and sim_objects_reset.
    id_table_destroy(ctx, entry::projectile_live);
    set(entry::projectile_live, idtab::buckets, 0u);
    styles_empty(ctx);
}
