// A shot between its spawn and its reap: the aim that fixes where the flight ends and how fast the
// trail's life runs out; the frame step (follow the trail, widen it far from the camera, sound
// near a listener, test the new stretch against objects); what a hit on an object or a surface
// does; the detonation; the turn-back by a held item; and the replay of an announced shot.
#include <cmath>
#include "game/effects/impacts/entries.h"
#include "game/gameplay/entries.h"
#include "game/sound/entries.h"
#include "game/effects/entries.h"
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/controllable.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/projectiles/entries.h"
#include "game/projectiles/projectiles.h"
#include "game/render/render_context.h"
#include "game/replicated/objectives/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/service/entries.h"

namespace {
constexpr u32 NONE = OBJECT_ID_NONE;
constexpr u16 MSG_HIT = 0x8001, MSG_SIDE_HIT = 0x8032, MSG_DETONATION = 0x8085, MSG_SHOT_REPLAY = 0x80AD;
constexpr u32 SOLDIER_TYPE = 0x8005;
constexpr u32 OBJECT_MATERIAL = 10;  // the material kind of every object and side-object impact
constexpr u32 SIDE_SURFACE_BITS = 0x300;
constexpr u32 TEAM_MATE_EVENT = 0x4B696B0Cu;
constexpr u32 TEAM_MATE_NOTICE_BITS = 0x30;  // of a controllable's control-flag word
constexpr u32 DETONATION_EFFECT_FLAGS = 15;
constexpr u32 FORWARD_ROUTE = 9;
constexpr u32 FLYBY_SOUND = 0x2244CF17u, FLYBY_SOUND_DEFAULT = 0xE5349B3Eu;
constexpr u32 RANGE_PROPERTY = 0x0674393Du;

// The team a controllable entity answers (the accessor reads the object's team word).
constexpr VOff CTRL_TEAM = 88_vb;
// A controllable's owner: the player object it counts for, 999 = none.
constexpr VOff CTRL_OWNER = controllable::vslot::controller_id;
// A world object's answer whether a shot shows the object-impact effects on it, and a side
// object's hit factor (f0), sit at slots the image's tables give (`world_object_hit_effect_slot`,
// `side_object_hit_factor_slot`).

// The detonation payload.
namespace detpay {
constexpr u32 END_POINT = 0;
constexpr Field<float, 12> damage;
constexpr Field<float, 16> radius;
constexpr Field<u32, 20> last_hit_id;
constexpr Field<u32, 24> shooter_id;
constexpr Field<u32, 28> owner_id;
constexpr Field<u32, 32> definition;
constexpr u32 size = 36;
static_assert(fields_fit(size, damage, radius, last_hit_id, shooter_id, owner_id, definition));
}  // namespace detpay

// The payload of an announced shot.
namespace replay {
constexpr u32 START = 0, TOWARD = 12;
constexpr Field<u32, 24> definition;
constexpr Field<u32, 28> shooter_id;
constexpr u32 size = 32;
static_assert(fields_fit(size, definition, shooter_id));
}  // namespace replay

u32 trail_of(CpuContext& ctx, u32 shot) {
    const i32 serial = get(shot, proj::trail_serial);
    return gcall<entry::fxreg_find_index>(ctx, (u32)serial);
}
u32 glow_of(CpuContext& ctx, u32 shot) {
    const i32 serial = get(shot, proj::glow_serial);
    return gcall<entry::fxreg_find_index>(ctx, (u32)serial);
}
bool has(u32 shot, u32 bit) { return (get(shot, proj::flags) & bit) != 0; }

u32 controllable_by_id(u32 id) { return id == NONE ? 0u : id_table_find(entry::render_object_table, id, true, CONTROLLABLE_ROOT); }

// The id a shot's queries pass over: its shooter's, or the model object the shooter rides.
u32 ignored_id(u32 shooter_id) {
    if (shooter_id == NONE) return NONE;
    if (const u32 shooter = controllable_by_id(shooter_id)) {
        const u32 model = root_id(shooter, Flavour::shared);
        if (model != NONE) return model;
    }
    return shooter_id;
}

void copy_hit(u32 from_result, u32 to_hit) {
    for (u32 off = 0; off < phit::size; off += 4) wr32(to_hit + off, rd32(from_result + off));
}

// Takes a message with a payload of `size` bytes; 0 when the pool has none left.
u32 take_message(CpuContext& ctx, u16 kind, u32 size) { return gcall<entry::netmsg_acquire>(ctx, kind, size, 0u, 0u); }
void send_message(CpuContext& ctx, u32 m, u32 route, u32 id) {
    set(m, netmsg::route, route);
    set(m, netmsg::id, id);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
void fill_hit_payload(CpuContext& ctx, u32 m, u32 shot, float damage) {
    const u32 p = get(m, netmsg::payload);
    if (p == 0 || get(m, netmsg::size) < ref_slot::size) return;
    gcall<entry::ref_slot_reset>(ctx, p);
    set(p, ref_slot::cause, get(shot, proj::tag));
    set(p, ref_slot::instigator, get(shot, proj::shooter_id));
    set(p, ref_slot::source, get(shot, proj::owner_id));
    set(p, ref_slot::amount, damage);
}

void impact_at_object(CpuContext& ctx, u32 shot, u32 normal) {
    gcall<entry::impact_fx>(ctx, shot + proj::END_POINT, normal, OBJECT_MATERIAL, get(shot, proj::definition));
}
void impact_at_surface(CpuContext& ctx, u32 shot, u32 hit) {
    gcall<entry::impact_fx_by_surface>(ctx, shot + proj::END_POINT, hit + phit::NORMAL,
                                       (u32)(i32)get(hit, phit::surface_id), get(shot, proj::definition));
}

// The trail's width by the distance to the view: wider far away, between the two image bounds.
void widen_trail(u32 shot, u32 trail) {
    const float reach = get(shot, proj::width_distance);
    if (!(reach > 0.0f)) return;
    const float k_track = entry::projectile_track_fraction.get(), k_unit = entry::projectile_unit.get();
    const u32 view = render_ctx_current();
    const Vec3 eye{get(view, rctx::pos_x), get(view, rctx::pos_y), get(view, rctx::pos_z)};
    const Vec3 d = vec3_at(shot + proj::POSITION) - eye;
    float ratio = std::sqrt(dot3(d, d)) / reach;
    if (ratio < 0.0f) ratio = 0.0f;
    if (ratio > k_unit) ratio = k_unit;
    const float widest = get(shot, proj::width_scale) * k_track;
    float w = ratio * widest;
    if (w < k_unit) w = k_unit;
    if (w > widest) w = widest;
    set(trail, fxent::width_factor_a, w);
    set(trail, fxent::width_factor_b, w);
}

// Starts the fly-by sound of someone else's shot near a listener, moves it with the shot, and
// stops it once the shot is out of earshot.
void flyby_sound(CpuContext& ctx, u32 shot) {
    const u32 owner = get(shot, proj::owner_id);
    if (owner == gcall<entry::net_local_id>(ctx)) return;
    const u32 at = shot + proj::POSITION, voice = proj::flyby_voice.at(shot);
    if (gcall<entry::sound_in_listener_range>(ctx, at, get(shot, proj::flyby_radius)) == 0) {
        if (get(shot, proj::flyby_voice) != proj::NO_SERIAL) gcall<entry::sound_release_handle>(ctx, voice);
        return;
    }
    if (get(shot, proj::flyby_voice) == proj::NO_SERIAL && entry::projectile_flyby_cooldown.get() <= 0.0f) {
        const u32 table = projectile_definition_table(ctx, get(shot, proj::definition));
        const u32 ref = gcall<entry::param_get_ref>(ctx, table, FLYBY_SOUND, FLYBY_SOUND_DEFAULT);
        const u32 def = gcall<entry::sound_play_id>(ctx, ref, 1u);
        const float k_unit = entry::projectile_unit.get();
        gcall<entry::sound_play_def>(ctx, def, voice, at, k_unit, k_unit);
        entry::projectile_flyby_cooldown.set(entry::projectile_track_fraction.get());
    }
    if (get(shot, proj::flyby_voice) != proj::NO_SERIAL)
        gcall<entry::sound_voice_set_position>(ctx, (u32)get(shot, proj::flyby_voice), at);
}

// Team mates: no damage message from this shot any more, and a notice handed straight to the
// victim (not sent over the network) when either side asks for one.
void team_check(CpuContext& ctx, u32 shot, u32 victim_id) {
    const u32 victim = controllable_by_id(victim_id), shooter = controllable_by_id(get(shot, proj::shooter_id));
    if (victim == 0 || shooter == 0) return;
    const u32 victim_team = gcall_virtual(ctx, victim, CTRL_TEAM);
    const u32 shooter_team = gcall_virtual(ctx, shooter, CTRL_TEAM);
    if (victim_team != shooter_team) return;
    if (entry::option_switch_a.get() != 0) return;
    set(shot, proj::flags, get(shot, proj::flags) & ~proj::AUTHORITATIVE);
    const u32 notice = (get(victim, controllable::control_flags) | get(shooter, controllable::control_flags));
    if ((notice & TEAM_MATE_NOTICE_BITS) != 0)
        gcall<entry::event_809d_deliver>(ctx, victim, TEAM_MATE_EVENT, controllable::id_of(shooter), 1u);
}

void glow_and_light(CpuContext& ctx, u32 shot) {
    projectile_glow_update(ctx, shot);
    projectile_light_update(ctx, shot);
}

float side_hit_factor(CpuContext& ctx, u32 side) {
    gcall_virtual_at(ctx, side, entry::side_object_hit_factor_slot.get());
    return ctx.getf(0);
}

// The end of a shot that reached its end point without meeting an object on the way.
void arrive(CpuContext& ctx, u32 shot) {
    const u32 hit = shot + proj::HIT;
    if (get(hit, phit::any_hit) == 0) return projectile_finish(ctx, shot);
    const u32 surface = get(hit, phit::surface_flags);
    if (has(shot, proj::AUTHORITATIVE) && (surface & SIDE_SURFACE_BITS) != 0) {
        const u32 side = gcall<entry::side_object_for_flags>(ctx, surface);
        if (side != 0 && get(object_root_of(side, Flavour::shared), mobj::level) > 0.0f &&
            side_hit_factor(ctx, side) > 0.0f) {
            if (const u32 m = take_message(ctx, MSG_SIDE_HIT, ref_slot::size)) {
                fill_hit_payload(ctx, m, shot, get(shot, proj::damage_other));
                send_message(ctx, m, root_id(side, Flavour::id_vbase), get(shot, proj::shooter_id));
            }
            impact_at_object(ctx, shot, hit + phit::NORMAL);
            return projectile_finish(ctx, shot);
        }
    }
    impact_at_surface(ctx, shot, hit);
    projectile_finish(ctx, shot);
}

float aim(CpuContext& ctx, u32 shot, u32 position, u32 direction, u32 ignore_id, float range) {
    const u32 trail = trail_of(ctx, shot);
    if (trail == 0 || get(trail, fxent::def) == 0) return 0.0f;
    float distance = range;
    const u32 shooter_id = get(shot, proj::shooter_id);
    if (shooter_id != NONE) {
        GuestFrame frame(ctx, query::size);
        const u32 q = frame.base();
        gcall<entry::query_init_b>(ctx, q, position, direction, ignored_id(shooter_id), 0u, range);
        const u32 r = gcall<entry::object_query_run>(ctx, q);
        distance = get(r, qresult::distance);
        vec3_put(shot + proj::END_POINT, vec3_at(position) + vec3_at(direction) * distance);
        const u32 hit = shot + proj::HIT;
        copy_hit(r, hit);
        const bool open_surface = get(r, qresult::world_hit) != 0 && get(r, qresult::object_id) == 0;
        set(hit, phit::any_hit, u8{open_surface ? u8{1} : u8{0}});
    }
    float length = get(trail, fxent::length);
    if (distance < length) length = distance;
    // A style that does not move (speed 0 or below) would never arrive: it takes the shortest time.
    const float shortest = entry::projectile_shortest_flight.get();
    const float speed = get(get(trail, fxent::def), fxdef::back_speed);
    float time = shortest;
    if (speed > 0.0f) {
        const float by_speed = (distance - length) / speed;
        if (by_speed > time) time = by_speed;
    }
    const float budget = entry::projectile_life_budget.get();
    const float rate = time == 0.0f ? budget : budget / time;
    set(trail, fxent::length, length);
    set(trail, fxent::fade_rate, rate);
    if (const u32 glow = glow_of(ctx, shot)) {
        set(glow, fxent::length, length);
        set(glow, fxent::fade_rate, rate);
    }
    if (ignore_id != NONE) set(shot, proj::flags, get(shot, proj::flags) | proj::IGNORE_GIVEN);
    return length;
}
}  // namespace

// ---- Sweep and impact ------------------------------------------------------------------------

bool projectile_sweep(CpuContext& ctx, u32 shot, u32 hit_out) {
    const Vec3 from = vec3_at(shot + proj::PREVIOUS);
    const Vec3 d = vec3_at(shot + proj::POSITION) - from;
    const float len = std::sqrt(dot3(d, d));
    GuestFrame frame(ctx, query::size + 24);
    const u32 q = frame.base(), at = frame.at(query::size), dir = frame.at(query::size + 12);
    vec3_put(at, from);
    vec3_put(dir, len != 0.0f ? d * (1.0f / len) : Vec3{0.0f, 0.0f, 0.0f});
    const u32 caller_flag = has(shot, proj::IGNORE_GIVEN) ? 1u : 0u;
    gcall<entry::query_init_b>(ctx, q, at, dir, ignored_id(get(shot, proj::shooter_id)), caller_flag,
                               len != 0.0f ? len : 0.0f);
    const u32 r = gcall<entry::raycast_objects>(ctx, q);
    copy_hit(r, hit_out);
    const u32 victim = get(r, qresult::object_id);
    if (victim == 0) return false;
    const float reach = get(r, qresult::distance);
    const Vec3 to_end = from - vec3_at(shot + proj::END_POINT);
    if (!(dot3(to_end, to_end) > reach * reach)) return false;
    team_check(ctx, shot, victim);
    vec3_put(shot + proj::END_POINT, vec3_at(q + query::origin) + vec3_at(q + query::direction) * reach);
    return true;
}

void projectile_hit_object(CpuContext& ctx, u32 shot, u32 hit) {
    const u32 id = get(hit, phit::object_id);
    if (id == get(shot, proj::shooter_id)) return;
    const u32 obj = id == NONE ? 0u : id_table_find(entry::object_id_table, id, true, Flavour::id_vbase);
    if (obj != 0 && gcall_virtual_at(ctx, obj, entry::world_object_hit_effect_slot.get()) != 0) impact_at_object(ctx, shot, hit + phit::NORMAL);
    else impact_at_surface(ctx, shot, hit);
    set(shot, proj::last_hit_id, id);
    if (const u32 trail = trail_of(ctx, shot)) {
        const Vec3 d = vec3_at(shot + proj::END_POINT) - vec3_at(trail + fxent::ORIGIN);
        const float to_impact = std::sqrt(dot3(d, d));
        if (to_impact < get(trail, fxent::length)) set(trail, fxent::length, to_impact);
    }
    projectile_finish(ctx, shot);
    if (!has(shot, proj::AUTHORITATIVE)) return;
    const u32 m = take_message(ctx, MSG_HIT, ref_slot::size);
    if (m == 0) return;
    const bool soldier = obj != 0 && (get(object_root_of(obj, Flavour::id_vbase), oroot::flags) & oroot::TYPE_MASK) == SOLDIER_TYPE;
    fill_hit_payload(ctx, m, shot, soldier ? get(shot, proj::damage_soldier) : get(shot, proj::damage_other));
    if (const u32 p = get(m, netmsg::payload); p != 0 && get(m, netmsg::size) >= ref_slot::size) {
        set(p, ref_slot::ray_word_a, (i32)get(hit, phit::part_b));
        set(p, ref_slot::ray_word_b, (i32)get(hit, phit::part_a));
        set(p, ref_slot::detail, get(shot, proj::definition));
    }
    send_message(ctx, m, id, get(shot, proj::shooter_id));
}

// ---- The pool's calls ----------------------------------------------------------------------------

// a0 shot, a1 position, a2 unit direction, a3 ignore id, f12 range; f0 the trail's length.
GUEST_FUNCTION_DIRECT(projectile_aim) { ctx.setf(0, aim(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12))); }

// a0 shot.
GUEST_FUNCTION_DIRECT(projectile_update) {
    const u32 shot = ctx.a0();
    GuestFrame frame(ctx, phit::size);
    const u32 local_hit = frame.base();
    if (const u32 trail = trail_of(ctx, shot)) {
        vec3_put(shot + proj::PREVIOUS, vec3_at(shot + proj::POSITION));
        const float along = get(trail, fxent::length) * entry::projectile_track_fraction.get();
        vec3_put(shot + proj::POSITION, vec3_at(trail + fxent::ORIGIN) + vec3_at(trail + fxent::DIRECTION) * along);
        widen_trail(shot, trail);
        flyby_sound(ctx, shot);
        if (projectile_sweep(ctx, shot, local_hit)) projectile_hit_object(ctx, shot, local_hit);
        return glow_and_light(ctx, shot);
    }
    const u32 hit = shot + proj::HIT;
    if (get(hit, phit::object_id) != 0) {
        projectile_hit_object(ctx, shot, hit);
        return glow_and_light(ctx, shot);
    }
    vec3_put(shot + proj::PREVIOUS, vec3_at(shot + proj::POSITION));
    vec3_put(shot + proj::POSITION, vec3_at(shot + proj::END_POINT));
    if (projectile_sweep(ctx, shot, local_hit)) return projectile_hit_object(ctx, shot, local_hit);
    arrive(ctx, shot);
}

// a0 shot: the area-damage message of an authoritative shot, and the blast effect in any case.
GUEST_FUNCTION_DIRECT(projectile_detonate) {
    const u32 shot = ctx.a0();
    if (has(shot, proj::AUTHORITATIVE)) {
        if (const u32 m = take_message(ctx, MSG_DETONATION, detpay::size)) {
            const u32 p = get(m, netmsg::payload);
            if (p != 0 && get(m, netmsg::size) >= detpay::size) {
                vec3_put(p + detpay::END_POINT, vec3_at(shot + proj::END_POINT));
                set(p, detpay::damage, get(shot, proj::detonation_damage));
                set(p, detpay::radius, get(shot, proj::detonation_radius));
                set(p, detpay::last_hit_id, get(shot, proj::last_hit_id));
                set(p, detpay::shooter_id, get(shot, proj::shooter_id));
                set(p, detpay::owner_id, get(shot, proj::owner_id));
                set(p, detpay::definition, get(shot, proj::definition));
            }
            send_message(ctx, m, 0u, get(shot, proj::shooter_id));
        }
    }
    gcall<entry::effect_create>(ctx, shot + proj::END_POINT, u32{entry::mat3_identity},
                                get(shot, proj::detonation_effect), 0u, DETONATION_EFFECT_FLAGS);
}

// a0 shot, a1 origin, a2 new shooter id, f12 cone angle, f13 chance of aiming back at the shooter.
GUEST_FUNCTION(projectile_redirect, 0x08AAA9FC) {
    const u32 shot = ctx.a0(), origin = ctx.a1(), new_shooter = ctx.a2();
    const float cone = ctx.getf(12), aim_back = ctx.getf(13);
    const u32 trail = trail_of(ctx, shot);
    if (trail == 0) return;
    const u32 table = projectile_definition_table(ctx, get(shot, proj::definition));
    const float range = gcall_f<entry::param_get_float>(ctx, table, RANGE_PROPERTY, entry::projectile_redirect_range.get());
    GuestFrame frame(ctx, 36);
    const u32 base = frame.at(0), dir = frame.at(12), point = frame.at(24);
    vec3_put(base, vec3_at(trail + fxent::DIRECTION) * -1.0f);
    // Anywhere from the reversed direction itself out to the cone angle.
    gcall<entry::random_unit_vector_in_cone>(ctx, dir, base, cone, 0.0f);
    const float fraction = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::projectile_random_scale.get();
    if (aim_back >= fraction) {
        if (const u32 shooter = controllable_by_id(get(shot, proj::shooter_id))) {
            gcall_virtual(ctx, shooter, controllable::vslot::aim_point, point, 0u, 0u, u32{entry::vec3_zero},
                          0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            const Vec3 back = vec3_at(point) - vec3_at(origin);
            const float n = std::sqrt(dot3(back, back));
            vec3_put(dir, n != 0.0f ? back * (1.0f / n) : back);
        }
    }
    set(shot, proj::shooter_id, new_shooter);
    const u32 taker = controllable_by_id(new_shooter);
    set(shot, proj::owner_id, taker != 0 ? gcall_virtual(ctx, taker, CTRL_OWNER) : NONE);
    const float length = aim(ctx, shot, origin, dir, NONE, range);
    gcall<entry::fxreg_entry_set_points>(ctx, trail, origin, dir, length);
    if (const u32 glow = glow_of(ctx, shot))
        gcall<entry::fxreg_entry_set_points>(ctx, glow, origin, dir, get(glow, fxent::length));
}

// a0 message; v0 1 for an announced shot (replayed here, and passed on by the host), else 0.
GUEST_FUNCTION_DIRECT(physics_message_handle) {
    const u32 m = ctx.a0();
    ctx.v0() = 0;
    if (m == 0 || get(m, netmsg::kind) != MSG_SHOT_REPLAY) return;
    // A payload shorter than the record is dropped whole: no shot, nothing passed on.
    if (!netmsg::payload_holds(m, replay::size)) return void(ctx.v0() = 1);
    const u32 p = get(m, netmsg::payload);
    const bool forwarded = (get(m, netmsg::bits) & netmsg::BIT_CLONE_SENT) != 0;
    GuestFrame frame(ctx, 16);
    const u32 dir = frame.base();
    const Vec3 d = vec3_at(p + replay::TOWARD) - vec3_at(p + replay::START);
    const float n = std::sqrt(dot3(d, d));
    vec3_put(dir, n != 0.0f ? d * (1.0f / n) : d);
    gcall<entry::projectile_spawn>(ctx, p + replay::START, dir, get(p, replay::shooter_id), NONE, forwarded ? 0u : 1u,
                                   get(p, replay::definition), 0u, NONE, 0u);
    if (!forwarded && entry::net_host_handler.get() != 0 && entry::net_session_networked.get() != 0)
        gcall<entry::netmsg_clone_send>(ctx, m, FORWARD_ROUTE, NONE, 0u);
    ctx.v0() = 1;
}
