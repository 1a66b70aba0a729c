// The soldier's air dash: while falling, a press of channel 10 (with the carried items' leave and
// the reserve to pay for it) bends the fall within a floor and pushes the body forward along its
// heading, pays the cost, plays its sound and shows its effect pair for a while. As a landing
// watch it ends once the soldier stops moving vertically. A press without the means gives a
// refusal sound, at most once per cool-down.
#include <algorithm>
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/landing_watch.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameplay/entries.h"
#include "game/math/transform.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"

namespace sa = soldier_action;

namespace {
constexpr u32 COMPONENT_ID = 0xF0D48F47u;
constexpr u32 CLASS_KEY = 0xD0CDC21Cu;    // the registry's first key of the class entry
constexpr u32 PROFILE_KEY = 0xDE3546B6u;  // ... of the player's profile entry
constexpr u32 ANY_LAYOUT = 0xFFFFFFFFu;
constexpr i32 ACTION_CODE = 39;
constexpr u32 DASH_CHANNEL = 10;
constexpr u32 TRAIL = 0x6373D978u;        // the effect record a dash starts at the soldier
constexpr u32 SOLDIER_DASHING = 0x200u;
constexpr u8 CAN_DASH = 0x2u;             // carried-items byte +124

constexpr Field<float, 180> refused_at;
constexpr Field<float, 184> effect_timer;  // seconds since enter; negative: stopped
constexpr Field<u8, 165> byte165;
constexpr Field<u8, 124> items_flags;

// The class tunables: a block of globals, its loaded byte first.
namespace tun {
constexpr u32 LOADED = 0x00, COST = 0x04, START_SOUND = 0x08, REFUSAL_SOUND = 0x0C, EFFECT = 0x10;
}
// The image's constants of the class (one block).
namespace cst {
constexpr u32 COST = 0x00, FALLING = 0x04, CHANGE = 0x08, FLOOR = 0x0C, FORWARD = 0x10, FORWARD_CAP = 0x14,
              START_LEVEL = 0x18, EFFECT_TIME = 0x1C, EFFECT_EXPIRED = 0x20, REFUSAL_COOLDOWN = 0x24, REFUSAL_LEVEL = 0x28;
}
float tf(u32 off) { return rdf(entry::air_dash_tunables + off); }
u32 tw(u32 off) { return rd32(entry::air_dash_tunables + off); }
float cf(u32 off) { return rdf(entry::air_dash_constants + off); }

constexpr VOff READ_CHANNEL = 16_vb;  // on the input mapping: (channel) -> f0

bool local(u32 e) { return (get(e, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }
u32 position_of(CpuContext& ctx, u32 e) { return gcall_virtual(ctx, e, controllable::vslot::position); }

void play(CpuContext& ctx, u32 e, u32 sound_word, float level) {
    if (const u32 s = gcall<entry::sound_play_id>(ctx, tw(sound_word), 0u))
        gcall<entry::sound_play_def>(ctx, s, 0u, position_of(ctx, e), level, level);
}

// The player's four dash values, from its profile entry (the image's defaults without one).
struct Profile {
    float change, floor, forward, cap;
};
Profile profile(CpuContext& ctx, u32 mapping) {
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0);
    gcall<entry::registry_find>(ctx, PROFILE_KEY, gcall<entry::input_mapping_layout_name>(ctx, mapping, ANY_LAYOUT), frame.base());
    const u32 found = rd32(frame.base());
    auto read = [&](u32 hash, u32 fallback) {
        return found != 0 ? gcall_f<entry::param_get_float>(ctx, found, hash, cf(fallback)) : cf(fallback);
    };
    return Profile{read(0xA4C5991Cu, cst::CHANGE), read(0x79131523u, cst::FLOOR), read(0xEC6FA42Bu, cst::FORWARD),
                   read(0x44DC4985u, cst::FORWARD_CAP)};
}

// The dash's push on a body: the fall bent by the change within the floor, and the forward part
// of the horizontal velocity (in the soldier's own frame) scaled up to its cap.
void push(CpuContext& ctx, u32 e, u32 body, const Profile& p) {
    GuestFrame frame(ctx, 32);
    gcall<entry::simbody_get_vec176>(ctx, body, frame.at(0));
    const float wy = rdf(frame.at(4));
    const float dy = std::max(wy - p.change, -p.floor) - wy;
    const Vec3 v = vec3_at(gcall<entry::simbody_get_velocity>(ctx, body));
    const Vec3 h{v.x, 0.0f, v.z};
    const Mat3 m = mat3_at(gcall_virtual(ctx, e, controllable::vslot::rotation));
    Vec3 l{h.x * m.m[0] + h.y * m.m[3] + h.z * m.m[6], h.x * m.m[1] + h.y * m.m[4] + h.z * m.m[7],
           h.x * m.m[2] + h.y * m.m[5] + h.z * m.m[8]};
    Vec3 change{0.0f, dy, 0.0f};
    if (l.z > 0.0f) {
        l.z = std::min(l.z * p.forward, p.cap);
        change.x = l.x * m.m[0] + l.y * m.m[1] + l.z * m.m[2];
        change.z = l.x * m.m[6] + l.y * m.m[7] + l.z * m.m[8];
    }
    vec3_put(frame.at(16), change);
    gcall<entry::simbody_add_velocity>(ctx, body, frame.at(16), 1u);
}
}  // namespace

// a0 188-byte block, a1 the owning component set. The first one built reads the class
// tunables; without a class entry they keep the values they had.
GUEST_FUNCTION(air_dash_action_init, 0x08A310F4) {
    const u32 c = ctx.a0();
    gcall<entry::landing_watch_action_init>(ctx, c, ctx.a1(), COMPONENT_ID);
    set(c, sa::flags, (get(c, sa::flags) & 0xFFFC7FE3u) | 0x28014u);
    set(c, sa::vtable, u32{entry::air_dash_action_vtable});
    set(c, sa::code, ACTION_CODE);
    set(c, refused_at, 0.0f);
    if (rd8(entry::air_dash_tunables + tun::LOADED) != 0) return;
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0);
    if (gcall<entry::registry_find>(ctx, CLASS_KEY, COMPONENT_ID, frame.base()) != 0 && rd32(frame.base()) != 0) {
        const u32 found = rd32(frame.base());
        const u32 base = entry::air_dash_tunables;
        wr32(base + tun::REFUSAL_SOUND, gcall<entry::param_get_ref>(ctx, found, 0x734EB3FBu, 0u));
        wr32(base + tun::START_SOUND, gcall<entry::param_get_ref>(ctx, found, 0xD38E50C3u, 0u));
        wrf(base + tun::COST, gcall_f<entry::param_get_float>(ctx, found, 0x9B9193CCu, cf(cst::COST)));
        wr32(base + tun::EFFECT, gcall<entry::param_get_ref>(ctx, found, 0xBFBAF153u, 0xE36EC5D9u));
    }
    wr8(entry::air_dash_tunables + tun::LOADED, 1);
}

// a0 component, a1 soldier: the refusal sound at the soldier, at most once per cool-down.
GUEST_FUNCTION(air_dash_refused, 0x08A31A54) {
    const u32 c = ctx.a0(), e = ctx.a1();
    const float now = entry::game_time.get();
    if (e == 0 || get(c, refused_at) + cf(cst::REFUSAL_COOLDOWN) > now) return;
    set(c, refused_at, now);
    play(ctx, e, tun::REFUSAL_SOUND, cf(cst::REFUSAL_LEVEL));
}

// a0 component; v0 1 to start. A soldier steered elsewhere dashes while its replicated state
// says so; one steered here must be falling with channel 10 pressed, the cost in its reserve
// and nothing in the way.
GUEST_FUNCTION(air_dash_can_start, 0x08A3121C) {
    const u32 c = ctx.a0(), e = sa::live_entity(c);
    if (e == 0) return void(ctx.v0() = 0);
    const u32 items = get(e, soldier::carried_items);
    if (items == 0 || (get(items, items_flags) & CAN_DASH) == 0) return void(ctx.v0() = 0);
    if (!local(e)) return void(ctx.v0() = (get(e, soldier::state_flags) & SOLDIER_DASHING) != 0 ? 1u : 0u);
    const u32 body = gcall<entry::world_object_body_handle>(ctx, e);
    const auto falls = [&] {
        const float vy = rdf(gcall<entry::simbody_get_velocity>(ctx, body) + 4);
        return vy < cf(cst::FALLING);
    };
    const bool falling = body != 0 && falls();
    const u32 mapping = get(e, controllable::input_mapping);
    const bool pressed = mapping != 0 && gcall_virtual_f(ctx, mapping, READ_CHANNEL, DASH_CHANNEL) != 0.0f;
    const bool enough = tf(tun::COST) <= get(e, soldier::regen_value);
    const bool blocked = gcall<entry::object_scan_found>(ctx, e) != 0;
    if (!pressed) return void(ctx.v0() = 0);
    if (!enough || blocked) {
        gcall<entry::air_dash_refused>(ctx, c, e);
        return void(ctx.v0() = 0);
    }
    ctx.v0() = falling ? gcall<entry::component_target_check>(ctx, c) : 0u;
}

// a0 component, a1 the start request (0 when started on this machine); v0 what the action base
// enter answers, or 0 without a soldier or its input mapping.
GUEST_FUNCTION(air_dash_enter, 0x08A313B0) {
    const u32 c = ctx.a0(), request = ctx.a1(), e = sa::live_entity(c);
    if (e == 0 || get(e, controllable::input_mapping) == 0) return void(ctx.v0() = 0);
    set(c, effect_timer, 0.0f);
    if (request == 0 && local(e)) {
        const Profile p = profile(ctx, get(e, controllable::input_mapping));
        if (const u32 body = gcall<entry::world_object_body_handle>(ctx, e)) push(ctx, e, body, p);
        set(e, soldier::state_flags, get(e, soldier::state_flags) | SOLDIER_DASHING);
    }
    gcall<entry::soldier_toggle_attached_effects>(ctx, e, tw(tun::EFFECT), 1u);
    set(e, soldier::state_flags, get(e, soldier::state_flags) & ~soldier::FLAG_13);
    play(ctx, e, tun::START_SOUND, cf(cst::START_LEVEL));
    gcall<entry::def_read_common_params>(ctx, TRAIL, get(e, soldier::object_id));
    gcall<entry::soldier_countdown_step>(ctx, e, tf(tun::COST));
    set(c, byte165, u8{0});
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, c, request);
}

// a0 component: the effect pair off, when the soldier is still there.
GUEST_FUNCTION(air_dash_effects_off, 0x08A3194C) {
    if (const u32 e = sa::live_entity(ctx.a0())) gcall<entry::soldier_toggle_attached_effects>(ctx, e, tw(tun::EFFECT), 0u);
}

// a0 component; v0 the landing watch's answer. The effect timer runs until the effects' time is
// up, then they go off and the timer stops.
GUEST_FUNCTION(air_dash_update, 0x08A318D4) {
    const u32 c = ctx.a0();
    const float t = get(c, effect_timer);
    if (t > cf(cst::EFFECT_TIME)) {
        set(c, effect_timer, cf(cst::EFFECT_EXPIRED));
        gcall<entry::air_dash_effects_off>(ctx, c);
    } else if (t >= 0.0f) {
        set(c, effect_timer, t + entry::game_delta.get());
    }
    ctx.v0() = gcall<entry::landing_watch_update>(ctx, c);
}

// a0 component: the dash is over (the replicated bit goes, the effects too).
GUEST_FUNCTION(air_dash_on_finished, 0x08A319E4) {
    const u32 c = ctx.a0();
    if (const u32 e = sa::live_entity(c)) set(e, soldier::state_flags, get(e, soldier::state_flags) & ~SOLDIER_DASHING);
    gcall<entry::air_dash_effects_off>(ctx, c);
    gcall<entry::component_finish>(ctx, c);
}
