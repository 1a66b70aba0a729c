// The linked weapon a starfighter carries: a firing locks onto the nearest part of the nearest
// walker in range and posts the launch of the linked object, a second firing lets go; each
// frame the link finds its object, follows the walker part round, draws itself and, after two
// laps, hurts the walker; it is let go when anything it needs is gone or it waits too long.
#include <cmath>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/walker/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/projectiles/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/part_lock.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 LINK_KIND = 0x29893637u;
constexpr u32 KIND_LINK_LAUNCH = 0x80BE, KIND_LINK_END = 2;
constexpr u32 LOCK_REQUESTED = 1u << 2;  // in the starfighter's flyer::flags
constexpr u32 NO_LOCK = 1u << 3;         // in its vehicle::flags_b
constexpr u32 LAPS_FOR_DAMAGE = 2;
constexpr u32 POSE_BYTES = 16;
constexpr VOff PLAYER_ID = 56_vb;        // on the carrier
constexpr VOff WALKER_ALIVE = 56_vb;     // on a walker's id base
constexpr VOff WALKER_STATE = 520_vb;    // 1: it may be locked onto
constexpr VOff POSITION = 316_vb;        // a pointer to three floats
constexpr VOff LINKED_POSITION = 28_vb;  // on a linked object's second base
constexpr u32 WALKER_ACTIVE = 1;

// What this code reads of a linked object: its kind and id on the id base, its owner and state
// on itself, the walker it is bound to on its second base.
namespace linked {
constexpr Field<u32, 12> kind;           // on the id base
constexpr Field<u32, 72> owner_id;
constexpr Field<u32, 112> state;
constexpr Field<u32, 256> walker_id;     // on the second base, 999 none
constexpr u32 STATE_DRAWN = 2;
}  // namespace linked
constexpr Field<float, 84> health;       // on a walker's second base

// The payload of the linked launch: the projectile launch's fields, then the part chosen.
namespace link_launch {
constexpr Field<u32, 64> part_index;
constexpr u32 part_point = 68;           // three floats
constexpr u32 size = 80;
static_assert(launch_msg::size <= part_index.offset && part_point + 12 == size);
}  // namespace link_launch

u32 carrier_id(u32 c) { return c != 0 ? controllable::id_of(c) : OBJECT_ID_NONE; }
u32 flyer_of(u32 c) {
    const u32 id = carrier_id(c);
    return id == OBJECT_ID_NONE ? 0u : id_table_find(entry::flyer_table, id, true, Flavour::id_vbase);
}
Vec3 weapon_point(CpuContext& ctx, u32 w) {
    GuestFrame pose(ctx, POSE_BYTES);
    guest_fill(pose.base(), 0, POSE_BYTES);
    gcall<entry::item_carrier_pose_query>(ctx, pose.base(), w, 1u);
    return vec3_at(pose.base());
}
float distance(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return std::sqrt(dot3(d, d));
}
u32 lock_part(u32 corner) { return rd32(entry::link_part_table + 4 * (corner & 3u)); }

// The part's point, or nothing when the walker has no body for it (its query leaves the point
// untouched, which a frame of all-ones words shows).
bool part_point(CpuContext& ctx, u32 walker, u32 part, Vec3& out) {
    GuestFrame p(ctx, 12);
    for (u32 i = 0; i < 3; ++i) wr32(p.base() + 4 * i, 0xFFFFFFFFu);
    gcall<entry::walker_body_position>(ctx, walker, part, p.base());
    bool written = false;
    for (u32 i = 0; i < 3; ++i) written = written || rd32(p.base() + 4 * i) != 0xFFFFFFFFu;
    if (written) out = vec3_at(p.base());
    return written;
}

void flyer_flags_clear(u32 s, u32 bits) {
    if (s != 0) set(s, flyer::flags, get(s, flyer::flags) & ~bits);
}

void link_release(CpuContext& ctx, u32 w, u32 s) {
    flyer_flags_clear(s, LOCK_REQUESTED);
    if (const u32 lock = get(w, part_lock)) {
        gcall<entry::cxx_operator_delete>(ctx, lock);
        set(w, part_lock, 0u);
    }
    const u32 l = gcall<entry::net8011_table_find>(ctx, u32{entry::item_visual_table}, get(w, progress_owner), 1u);
    if (l != 0)
        if (const u32 m = weapon_msg::take(ctx, KIND_LINK_END, 0u))
            weapon_msg::post(ctx, m, root_id(l, Flavour::id_vbase), carrier_id(get(w, weapon::carrier)), false);
    set(w, progress_owner, NO_OBJECT);
}

void link_segment(CpuContext& ctx, u32 w, u32 point) {
    const u32 lock = get(w, part_lock);
    if (lock == 0) return;
    GuestFrame pose(ctx, POSE_BYTES);
    guest_fill(pose.base(), 0, POSE_BYTES);
    gcall<entry::item_carrier_pose_query>(ctx, pose.base(), w, 1u);
    gcall<entry::part_lock_add_segment>(ctx, lock, point, pose.base());
}

void part_lock_replace(CpuContext& ctx, u32 w, u32 s, u32 walker, u32 index) {
    if (s != 0) set(s, flyer::flags, get(s, flyer::flags) | LOCK_REQUESTED);
    if (const u32 old = get(w, part_lock)) gcall<entry::cxx_operator_delete>(ctx, old);
    const u32 lock = gcall<entry::cxx_operator_new>(ctx, plock::size);
    gcall<entry::part_lock_init>(ctx, lock, controllable::id_of(walker), lock_part(index));
    set(w, part_lock, lock);
}

// True when the carrier stands tilted up: its body's probe upward has a positive height.
bool tilted(CpuContext& ctx, u32 c) {
    const u32 body = gcall<entry::world_object_body_handle>(ctx, c);
    if (body == 0) return false;
    const u32 rot = gcall<entry::simbody_get_rotation>(ctx, body);
    return entry::link_tilt_probe_length.get() * rdf(rot + 16) > 0.0f;
}

void send_launch(CpuContext& ctx, u32 w, u32 c, u32 walker, u32 index, Vec3 q) {
    const u32 m = weapon_msg::take(ctx, KIND_LINK_LAUNCH, link_launch::size);
    if (m == 0) return;
    const u32 p = weapon_msg::payload_of(m);
    set(p, launch_msg::own_kind, get(w, own_kind));
    set(p, launch_msg::kind, get(w, kind));
    const Vec3 s = weapon_point(ctx, w);
    vec3_put(p + launch_msg::start, s);
    Vec3 u = q - weapon_point(ctx, w);
    if (const float sq = dot3(u, u); sq != 0.0f) u = u * (1.0f / std::sqrt(sq));
    vec3_put(p + launch_msg::velocity, u * (entry::tracer_style_speed_scale.get() * get(w, launch_speed)));
    const u32 c_id = carrier_id(c);
    set(p, launch_msg::player_id, gcall_virtual(ctx, c, PLAYER_ID));
    set(p, launch_msg::carrier_id, c_id);
    set(p, launch_msg::target_id, controllable::id_of(walker));
    const float top = entry::link_hold_fraction_max.get();
    float hold = top;
    if (const float full = get(w, full_hold); full > 0.0f) {
        hold = get(w, hold_time) / full;
        hold = hold < 0.0f ? 0.0f : hold;
        hold = hold > top ? top : hold;
    }
    set(p, launch_msg::hold, hold);
    set(p, launch_msg::item_set, get(w, list_byte));
    set(p, launch_msg::time_slot, get(w, slot_byte));
    set(p, link_launch::part_index, index);
    vec3_put(p + link_launch::part_point, q);
    weapon_msg::post(ctx, m, c_id, c_id, false);
}

void launch(CpuContext& ctx, u32 w) {
    const u32 c = get(w, weapon::carrier);
    if (get(w, progress_owner) != NO_OBJECT) {
        // The release clears the lock bit in the carrier's starfighter record; a carrier with no
        // entry in the starfighter table has no such word, so nothing of it is written then.
        if (c != 0) link_release(ctx, w, flyer_of(c));
        return;
    }
    // The search asks where the weapon is on its carrier: nothing to do without one.
    if (c == 0 || tilted(ctx, c)) return;
    IdLiveWalk walk(ctx, entry::walker_table, true, controllable::ID_BASE);
    float best = entry::link_search_start.get();
    u32 chosen = 0;
    while (const u32 x = walk.next()) {
        if (gcall_virtual(ctx, x, WALKER_STATE) != WALKER_ACTIVE) continue;
        // The object's position, then the weapon's point.
        const Vec3 x_at = vec3_at(gcall_virtual(ctx, x, POSITION));
        const float d = distance(x_at, weapon_point(ctx, w));
        if (d < get(w, range) && d < best) {
            best = d;
            chosen = x;
        }
    }
    if (chosen == 0) return;
    // The part nearest the weapon; the point starts at the walker itself, so it is always set,
    // and a part without a body is passed over.
    best = entry::link_search_start.get();
    u32 index = 0;
    Vec3 q = vec3_at(gcall_virtual(ctx, chosen, POSITION));
    for (u32 i = 0; i < plock::CORNERS; ++i) {
        Vec3 t;
        if (!part_point(ctx, chosen, lock_part(i), t)) continue;
        const float d = distance(t, weapon_point(ctx, w));
        if (d < best) {
            best = d;
            index = i;
            q = t;
        }
    }
    const u32 s = gcall<entry::id_table_find_vbase>(ctx, u32{entry::flyer_table}, carrier_id(c), 1u);
    part_lock_replace(ctx, w, s, chosen, index);
    if ((get(w, flags) & LOCAL) != 0) send_launch(ctx, w, c, chosen, index, q);
    if (get(w, counter) != 0) set(w, counter, get(w, counter) - 1);
}

// The first linked object of this kind whose owner is the carrier, or 0.
u32 own_linked_object(CpuContext& ctx, u32 c_id) {
    IdLiveWalk walk(ctx, entry::item_visual_table, true, Flavour::id_vbase);
    while (const u32 l = walk.next())
        if (get(object_root_of(l, Flavour::id_vbase), linked::kind) == LINK_KIND && get(l, linked::owner_id) == c_id)
            return l;
    return 0;
}

void send_damage(CpuContext& ctx, u32 c, u32 walker) {
    const u32 m = weapon_msg::take(ctx, weapon_msg::KIND_DAMAGE, damage_payload::size);
    if (m == 0) return;
    const u32 p = weapon_msg::payload_of(m);
    gcall<entry::ref_slot_reset>(ctx, p);
    set(p, damage_payload::cause, 0u);
    set(p, damage_payload::instigator, carrier_id(c));
    set(p, damage_payload::source, gcall_virtual(ctx, c, PLAYER_ID));
    set(p, damage_payload::amount, entry::link_damage_amount.get());
    set(p, damage_payload::ray_word_a, -1);
    set(p, damage_payload::ray_word_b, -1);
    set(p, damage_payload::detail, 0u);
    set(p, damage_payload::flags, 0u);
    weapon_msg::post(ctx, m, controllable::id_of(walker), carrier_id(c), false);
}

// The walker's part of a frame; false when the frame ends there (the wait is not timed then).
bool follow(CpuContext& ctx, u32 w, u32 s, u32 walker) {
    const bool alive = walker != 0 && gcall_virtual(ctx, controllable::id_base_of(walker), WALKER_ALIVE) != 0 &&
                       !root_removing(walker, controllable::ID_BASE);
    if (!alive) {
        link_release(ctx, w, s);
        return false;
    }
    const u32 lock = get(w, part_lock);
    if (lock == 0) return true;
    if (get(controllable::model_base_of(walker), health) <= 0.0f) {
        gcall<entry::part_lock_draw>(ctx, lock);
        return false;
    }
    if (get(lock, plock::active) == 0 || (get(s, vehicle::flags_b) & NO_LOCK) != 0) {
        link_release(ctx, w, s);
        return false;
    }
    if (get(lock, plock::laps) < LAPS_FOR_DAMAGE) {
        GuestFrame pt(ctx, 12);
        guest_fill(pt.base(), 0, 12);
        gcall<entry::walker_body_position>(ctx, walker, lock_part(get(lock, plock::current)), pt.base());
        const Vec3 p = vec3_at(pt.base());
        set(s, flyer::level_height, p.y);
        GuestFrame pose(ctx, POSE_BYTES);
        guest_fill(pose.base(), 0, POSE_BYTES);
        gcall<entry::item_carrier_pose_query>(ctx, pose.base(), w, 1u);
        gcall<entry::part_lock_update>(ctx, lock, pose.base());
        const float d = distance(p, weapon_point(ctx, w));
        if (d > get(w, range)) {
            link_release(ctx, w, s);
            return false;
        }
        link_segment(ctx, w, pt.base());
    } else {
        if ((get(w, flags) & LOCAL) != 0) send_damage(ctx, get(w, weapon::carrier), walker);
        flyer_flags_clear(s, LOCK_REQUESTED);
    }
    gcall<entry::part_lock_draw>(ctx, lock);
    return true;
}

void link_update(CpuContext& ctx, u32 w) {
    const u32 c = get(w, weapon::carrier);
    const u32 s = flyer_of(c);
    if (get(w, progress_owner) == NO_OBJECT) {
        if (const u32 l = own_linked_object(ctx, carrier_id(c))) set(w, progress_owner, root_id(l, Flavour::id_vbase));
    } else {
        const u32 l = gcall<entry::net8011_table_find>(ctx, u32{entry::item_visual_table}, get(w, progress_owner), 1u);
        if (s == 0 || l == 0 || c == 0) {
            link_release(ctx, w, s);
        } else if (const u32 t = get(object_root_of(l, Flavour::shared), linked::walker_id); t == NO_OBJECT) {
            if ((get(w, flags) & LOCAL) != 0) link_release(ctx, w, s);
            else if (get(l, linked::state) == linked::STATE_DRAWN)
                link_segment(ctx, w, gcall_virtual(ctx, object_root_of(l, Flavour::shared), LINKED_POSITION));
        } else if (!follow(ctx, w, s, gcall<entry::id_table_find_walker>(ctx, u32{entry::walker_table}, t, 1u))) {
            return;
        }
    }
    if (s == 0) return;
    if ((get(s, flyer::flags) & LOCK_REQUESTED) == 0) {
        set(w, link_wait, 0.0f);
    } else if (get(w, progress_owner) == NO_OBJECT) {
        set(w, link_wait, get(w, link_wait) + entry::game_delta.get());
        if (get(w, link_wait) > entry::link_wait_limit.get()) link_release(ctx, w, s);
    } else {
        set(w, link_wait, 0.0f);
    }
}
}  // namespace

// a0 weapon: the linked kind's use.
GUEST_FUNCTION(weapon_link_launch, 0x08AE280C) { launch(ctx, ctx.a0()); }
// a0 weapon, a1 the carrier's starfighter record or 0, a2 walker, a3 index of the chosen part.
GUEST_FUNCTION(weapon_part_lock_replace, 0x08AE30A4) { part_lock_replace(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }
// a0 weapon: one frame of the link.
GUEST_FUNCTION(weapon_link_update, 0x08ADD98C) { link_update(ctx, ctx.a0()); }
// a0 weapon, a1 the carrier's starfighter record or 0.
GUEST_FUNCTION(weapon_link_release, 0x08AE3150) { link_release(ctx, ctx.a0(), ctx.a1()); }
// a0 weapon, a1 point: a segment from the point to the weapon.
GUEST_FUNCTION(weapon_link_segment, 0x08AE3044) { link_segment(ctx, ctx.a0(), ctx.a1()); }
