// Particles spread over an entity's body. The effect keeps one box per bone that has bounds,
// births particles at random points inside those boxes, carries each along with its bone as the
// entity moves and animates, ages them out, and hands them to the effect system's particle draw.
// An entity has at most one such effect, filed under its object id; a second attach starts the
// running one afresh. A timed effect fades its rate out along a power curve once its life is
// spent; one started with no life runs until it is stopped.
#include <algorithm>
#include "game/animation/skeletal/entries.h"
#include "game/entities/effects/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/effect_instance.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/entities/effects/body_particles.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
using namespace body_fx;

constexpr u16 KIND = 15;
constexpr u16 KEEP_LOW_FLAGS = 0x00FFu;
constexpr u32 VALUE = 4;  // the map's value: the effect
// A skeleton with more bones than this is taken as broken: its count comes from a model file
// and would size the box array and drive the loops over it.
constexpr i32 MOST_BONES = 1024;

u32 map() { return entry::body_effect_map; }

// The effect filed under `owner_id` (the map's own nodes, then its parent), or 0.
u32 effect_of(u32 owner_id) {
    const u32 v = ktree_find_value(map(), owner_id, VALUE, true);
    return v != 0 ? rd32(v) : 0u;
}

u32 model_instance(u32 owner) { return mobj::instance_of(controllable::model_base_of(owner)); }
// The instance when it has a skeleton, else 0.
u32 skinned_instance(u32 owner) {
    const u32 inst = model_instance(owner);
    return inst != 0 && get(inst, minst::def) != 0 ? inst : 0u;
}

// A random fraction from the game's main generator.
float fraction() {
    const u32 draw = game_rng_draw(entry::rng_main);
    return u32_to_f32(draw) * entry::body_fx_random_scale.get();
}

void box_refresh(CpuContext& ctx, u32 box) {
    const u32 object = get(box, bone_box::object);
    if (object == 0) return;
    const u32 inst = model_instance(object);
    if (inst == 0) return;
    gcall<entry::bone_chain_transform>(ctx, inst, (u32)get(box, bone_box::bone), bone_box::position.at(box),
                                       bone_box::rotation.at(box), 1u);
}

// point = rotation × point + position, in place.
void box_to_world(u32 box, u32 point) {
    float p[3], out[3];
    for (u32 i = 0; i < 3; ++i) p[i] = rdf(point + 4 * i);
    for (u32 r = 0; r < 3; ++r) {
        const u32 row = bone_box::rotation.at(box) + 12 * r;
        out[r] = rdf(row) * p[0] + rdf(row + 4) * p[1] + rdf(row + 8) * p[2] + rdf(bone_box::position.at(box) + 4 * r);
    }
    for (u32 i = 0; i < 3; ++i) wrf(point + 4 * i, out[i]);
}

void box_random_point(u32 box, u32 out) {
    for (u32 i = 0; i < 3; ++i) {
        const float f = fraction();
        wrf(out + 4 * i, f * rdf(bone_box::size.at(box) + 4 * i));
    }
}

void copy_words(u32 to, u32 from, u32 bytes) {
    for (u32 i = 0; i < bytes; i += 4) wr32(to + i, rd32(from + i));
}

void emit(CpuContext& ctx, u32 self) {
    const u32 bones = get(self, fx::bone_count);
    if (get(self, fx::owner) == 0 || get(self, fxbase::state) != 0 || bones == 0) {
        set(self, fxbase::state, fxbase::DEAD);
        return;
    }
    const float now = entry::game_time.get(), dt = entry::game_delta.get();
    if (get(self, fx::fade_start) > 0.0f) {
        const float curve = gcall_f<entry::libc_powf>(ctx, entry::body_fx_fade_scale.get() * (now - get(self, fx::fade_start)),
                                                      entry::body_fx_fade_exponent.get());
        set(self, fx::rate, entry::body_fx_fade_rate.get() * (entry::body_fx_fade_base.get() - curve));
    } else if (get(self, fx::endless) == 0) {
        set(self, fx::life, get(self, fx::life) - dt);
        if (get(self, fx::life) <= 0.0f) set(self, fx::fade_start, now);
    }
    const u32 boxes = get(self, fx::bones);
    for (u32 b = 0; b < bones; ++b) box_refresh(ctx, boxes + bone_box::size_of * b);

    u32 count = get(self, fx::count);
    const float span = count != 0 ? now - get(self, fx::last_emit) : dt;
    const i32 n = f32_to_i32(get(self, fx::rate) * span);
    if (n >= 1) {
        // A huge rate saturates n; only the free slots are ever filled.
        const u32 births = std::min((u32)n, PARTICLES - count);
        for (u32 i = 0; i < births; ++i, ++count) {
            const u32 box = boxes + bone_box::size_of * game_rng_below(entry::rng_main, bones);
            const u32 l = local_of(self, count), w = world_of(self, count);
            box_random_point(box, l + local::point);
            set(l, local::bone, box);
            set(w, world::size, fraction() * entry::body_fx_size_scale.get());
            set(w, world::age, 0.0f);
            copy_words(w + world::start, entry::vec3_zero, 12);
        }
        set(self, fx::count, count);
        set(self, fx::last_emit, now);
    }
    if (count == 0) set(self, fxbase::state, fxbase::DEAD);
}

void update(CpuContext& ctx, u32 self) {
    const u32 owner = get(self, fx::owner);
    if (owner == 0) return;
    const float limit = entry::body_fx_age_limit.get();
    const float step = entry::body_fx_age_rate.get() * entry::game_delta.get();
    u32 count = get(self, fx::count);
    for (u32 k = 0; k < count; ++k) {
        const u32 w = world_of(self, k);
        set(w, world::age, get(w, world::age) + step);
        if (get(w, world::age) < limit) continue;
        --count;
        // The last particle fills the gap; it is aged again only next frame.
        copy_words(local_of(self, k), local_of(self, count), local::size);
        copy_words(w, world_of(self, count), world::size_of);
    }
    set(self, fx::count, count);

    GuestFrame frame(ctx, 40);
    const u32 box = frame.base(), params = frame.base() + 24;
    const u32 at = gcall_virtual(ctx, owner, controllable::vslot::position);
    for (u32 i = 0; i < 3; ++i) {
        wrf(box + 8 * i, rdf(at + 4 * i));
        wrf(box + 8 * i + 4, rdf(at + 4 * i));
    }
    for (u32 k = 0; k < count; ++k) {
        const u32 w = world_of(self, k), l = local_of(self, k);
        copy_words(w + world::position, l + local::point, 12);
        box_to_world(get(l, local::bone), w + world::position);
        gcall<entry::aabb_add_point>(ctx, box, w + world::position);
    }
    if (count != 0) gcall<entry::effect_base_set_bounds>(ctx, self, box);

    for (u32 i = 0; i < 3; ++i) wrf(params + 4 * i, limit);
    wrf(params + 12, get(controllable::model_base_of(owner), mobj::level));
    gcall<entry::fxdraw_list_add>(ctx, u32{entry::sorted_draw_list}, get(self, fx::def), world_of(self, 0), count,
                                  params, self, 0u);
}

// One box per bone that has bounds, in bone order. False without a skeleton of at least one bone.
bool build_bones(CpuContext& ctx, u32 self) {
    const u32 owner = get(self, fx::owner);
    const u32 inst = owner != 0 ? skinned_instance(owner) : 0u;
    if (inst == 0) return false;
    const i32 total = get(get(inst, minst::def), mdef::bone_count);
    if (total <= 0) return false;
    if (total > MOST_BONES) {
        log_printf("body particles: a skeleton of %d bones is more than %d; no boxes are made", total, MOST_BONES);
        return false;
    }
    u32 with_bounds = 0;
    for (i32 i = 0; i < total; ++i)
        if (gcall<entry::model_bone_box>(ctx, inst, (u32)i) != 0) ++with_bounds;
    // operator new[] keeps the element count in the word in front of the array.
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, 4 + bone_box::size_of * with_bounds);
    wr32(block, with_bounds);
    const u32 boxes = block + 4;
    for (u32 b = 0; b < with_bounds; ++b) {
        set(boxes + bone_box::size_of * b, bone_box::object, 0u);
        set(boxes + bone_box::size_of * b, bone_box::bone, -1);
    }
    set(self, fx::bones, boxes);
    set(self, fx::bone_count, with_bounds);
    u32 b = 0;
    for (i32 i = 0; i < total && b < with_bounds; ++i) {
        const u32 bounds = gcall<entry::model_bone_box>(ctx, inst, (u32)i);
        if (bounds == 0) continue;
        const u32 box = boxes + bone_box::size_of * b++;
        set(box, bone_box::object, owner);
        set(box, bone_box::bone, i);
        for (u32 axis = 0; axis < 3; ++axis)
            wrf(bone_box::size.at(box) + 4 * axis, rdf(bounds + 8 * axis + 4) - rdf(bounds + 8 * axis));
    }
    return true;
}

void restart(u32 self, float life) {
    set(self, fx::last_emit, 0.0f);
    set(self, fx::count, 0u);
    set(self, fx::life, life);
    set(self, fx::fade_start, entry::body_fx_fade_start_restart.get());
    set(self, fx::rate, entry::body_fx_rate_restart.get());
    set(self, fx::endless, (u8)(life == 0.0f ? 1 : 0));
}

void construct_effect(CpuContext& ctx, u32 self, u32 owner, u32 name_hash, float life) {
    gcall<entry::effect_base_construct>(ctx, self, u32{KIND});
    set(self, fxbase::flags, (u16)(get(self, fxbase::flags) & KEEP_LOW_FLAGS));
    set(self, fxbase::vtable, u32{entry::body_effect_vtable});
    for (u32 k = 0; k < PARTICLES; ++k) set(local_of(self, k), local::bone, 0u);
    set(self, fx::name_hash, name_hash);
    set(self, fx::fade_start, entry::body_fx_fade_start_initial.get());
    set(self, fx::rate, entry::body_fx_rate_initial.get());
    set(self, fx::life, life);
    set(self, fx::count, 0u);
    set(self, fx::last_emit, 0.0f);
    set(self, fx::bone_count, 0u);
    set(self, fx::bones, 0u);
    set(self, fx::spare_a, 0u);
    set(self, fx::spare_b, 0u);
    set(self, fx::owner, owner);
    set(self, fx::owner_id, owner != 0 ? controllable::id_of(owner) : OBJECT_ID_NONE);
    set(self, fx::endless, (u8)(life == 0.0f ? 1 : 0));
    if (gcall<entry::body_effect_build_bones>(ctx, self) != 0) {
        const u32 hash = gcall<entry::hash_path_seeded>(ctx, name_hash, entry::body_fx_name_suffix.get());
        set(self, fx::name_hash, hash);
        const u32 def = gcall<entry::particledef_find>(ctx, hash);
        set(self, fx::def, def);
        if (def == 0) set(self, fxbase::state, fxbase::DEAD);
    } else {
        set(self, fxbase::state, fxbase::DEAD);
    }
    if (owner != 0 && get(self, fxbase::state) != fxbase::DEAD) {
        if (const u32 v = ktree_insert_value(ctx, map(), get(self, fx::owner_id), VALUE)) wr32(v, self);
    }
}

void destruct(CpuContext& ctx, u32 self) {
    set(self, fxbase::vtable, u32{entry::body_effect_vtable});
    if (const u32 boxes = get(self, fx::bones)) gcall<entry::cxx_operator_delete_array>(ctx, boxes - 4);
    ktree_remove_key(ctx, map(), get(self, fx::owner_id), VALUE);
    // The emitter base between this class and the effect base adds nothing but its own table,
    // which the effect base's destructor replaces at once.
    gcall<entry::effect_base_destruct>(ctx, self);
}

void clear_map(CpuContext& ctx) {
    const u32 t = map();
    if (const u32 root = get(t, ktree::root)) ktree_clear_subtree(ctx, t, root, VALUE, nullptr);
    if (const u32 pending = get(t, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, pending);
    guest_fill(t, 0, ktree::size);
}
}  // namespace

// a0 owner entity, a1 effect name hash, f12 life in seconds (0: until stopped): v0 the owner's
// effect, restarted when it had one, or 0 when the owner has no skinned model or the effect
// could not start.
GUEST_FUNCTION(object_model_effect_attach, 0x08B50254) {
    const u32 owner = ctx.a0(), name_hash = ctx.a1();
    const float life = ctx.getf(12);
    ctx.v0() = 0;
    if (owner == 0 || skinned_instance(owner) == 0) return;
    u32 effect = effect_of(controllable::id_of(owner));
    if (effect != 0) {
        gcall<entry::body_effect_restart>(ctx, effect, life);
    } else {
        effect = gcall<entry::cxx_operator_new>(ctx, fx::size);
        gcall<entry::body_effect_ctor>(ctx, effect, owner, name_hash, life);
    }
    if (get(effect, fxbase::state) != fxbase::DEAD) ctx.v0() = effect;
}

// a0 owner entity, a1 effect name hash (0: any): the owner's effect finishes.
GUEST_FUNCTION(effect_owner_release, 0x08B503B4) {
    const u32 owner = ctx.a0(), name_hash = ctx.a1();
    if (owner == 0) return;
    const u32 effect = effect_of(controllable::id_of(owner));
    if (effect == 0) return;
    if (name_hash == 0 || name_hash == get(effect, fx::name_hash)) set(effect, fxbase::state, fxbase::DEAD);
}

// a0 effect, f12 life: no particles, a fresh life and the starting rate.
GUEST_FUNCTION_ENTRY_UNKNOWN(body_effect_restart) { restart(ctx.a0(), ctx.getf(12)); }
// a0 effect, a1 owner, a2 name hash, f12 life.
GUEST_ENTRY_RULE(body_effect_ctor, calls effect_base_construct * hash_path_seeded particledef_find *)
GUEST_FUNCTION_ENTRY_UNKNOWN(body_effect_ctor) { construct_effect(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12)); }
GUEST_ENTRY_RULE(body_effect_dtor, table body_effect_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(body_effect_dtor) { destruct(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(body_effect_delete, table body_effect_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(body_effect_delete) {
    destruct(ctx, ctx.a0());
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}
// a0 effect: ages, places and draws the particles (the effect list's draw pass).
GUEST_ENTRY_RULE(body_effect_update, table body_effect_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(body_effect_update) { update(ctx, ctx.a0()); }
// a0 effect: the life, the rate and the births of the frame (the effect list's update pass).
GUEST_ENTRY_RULE(body_effect_emit, table body_effect_image_table 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(body_effect_emit) { emit(ctx, ctx.a0()); }
// a0 effect: v0 1 when the owner's skeleton has a bone.
GUEST_ENTRY_RULE(body_effect_build_bones, call body_effect_ctor 2, call body_effect_ctor -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(body_effect_build_bones) { ctx.v0() = build_bones(ctx, ctx.a0()) ? 1u : 0u; }

// Slot order of the effect list's passes: the destructors, the draw pass, the update pass.
GUEST_TABLE_SLOT(body_effect_vtable, 0x00, body_effect_dtor)
GUEST_TABLE_SLOT(body_effect_vtable, 0x04, body_effect_delete)
GUEST_TABLE_SLOT(body_effect_vtable, 0x08, body_effect_update)
GUEST_TABLE_SLOT(body_effect_vtable, 0x0C, body_effect_emit)

// The map starts empty; at the program's end its nodes and its pending keys go.
GUEST_STATIC_INIT(body_particles_statics) {
    if (construct) {
        guest_fill(map(), 0, ktree::size);
    } else {
        clear_map(ctx);
    }
}
