// The soldier's powered flight: an action that a fresh press of channel 10 starts (the channel
// has to be seen at rest first) while the carried items allow it and the reserve pays the start
// cost. While it runs, the frame step keeps a velocity in the soldier's look frame, ramps three
// thrusts toward the stick and the up/down pair, turns the soldier toward the look heading, bobs
// it, drains the reserve and keeps a looping sound and two effects at the thrust level.
#include <cmath>
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/transform.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/service/entries.h"

namespace sa = soldier_action;

namespace {
constexpr u32 COMPONENT_ID = 0x9A450832u;
constexpr u32 CLASS_KEY = 0xD0CDC21Cu;  // the registry's first key of the class entry
constexpr u32 JUMP_ID = 0x0031F42Eu;
constexpr i32 ACTION_CODE = 40;
constexpr u32 FLY_CHANNEL = 10, SIDE_CHANNEL = 5, FORWARD_CHANNEL = 4, UP_CHANNEL = 26, DOWN_CHANNEL = 25;
constexpr u32 TRAIL = 0x6373D978u, EXHAUST = 0x4BEE94F4u;  // the two effect records of a flight
constexpr u32 FLYING_BIT = 0x10000u;                       // in the component word +84
constexpr u32 FLAG_IDLE = 0x20u;
constexpr u32 SOLDIER_FLYING = 0x400u, SOLDIER_HOLD_SCAN = 0x40u;
constexpr u32 CAN_FLY = 0x1u;                              // carried-items byte +124

// The action's record (236 bytes).
constexpr Field<u32, 84> word84;
constexpr Field<u32, 168> soldier_of;
constexpr Field<float, 172> thrust_level;
constexpr Field<i32, 176> loop_voice;
constexpr Field<i32, 180> effect_a;
constexpr Field<i32, 184> effect_b;
constexpr Field<float, 188> finished_at;
constexpr Field<u8, 192> armed;
constexpr Field<float, 196> start_height;
constexpr u32 velocity = 200;  // three floats, in the look frame
constexpr u32 thrust = 212;    // three floats: sideways, vertical, forward
constexpr Field<float, 224> bob_phase;
constexpr Field<u8, 228> from_jump;
constexpr Field<float, 232> refused_at;
constexpr u32 SIZE = 236;
static_assert(fields_fit(SIZE, word84, soldier_of, thrust_level, loop_voice, effect_a, effect_b, finished_at, armed,
                         start_height, bob_phase, from_jump, refused_at));

// The class tunables (a block of globals the loader fills).
namespace tun {
constexpr u32 START_SOUND = 0x00, STOP_SOUND = 0x04, LOOP_SOUND = 0x08, REFUSAL_SOUND = 0x0C, EFFECT = 0x10;
constexpr u32 RAMP = 0x14, H_DAMP = 0x18, H_LIMIT = 0x1C, BOB_AMP = 0x20, BOB_RATE = 0x24, TURN_RATE = 0x28,
              DRAIN = 0x2C, START_COST = 0x30, LOOP_VOLUME = 0x34, EFFECT_VALUE = 0x38, DOWN_DAMP = 0x3C,
              UP_DAMP = 0x40, V_LIMIT = 0x44, V_RAMP = 0x48, LOADED = 0x4C;
}  // namespace tun
// The image's constants of the class (one block).
namespace cst {
constexpr u32 D24 = 0x00, D28 = 0x04, D2C = 0x08, D30 = 0x0C, D34 = 0x10, D38 = 0x14, D3C = 0x18, D40 = 0x1C, D44 = 0x20,
              D48 = 0x24, D4C = 0x28, D50 = 0x2C, D54 = 0x30;
constexpr u32 REFUSAL_COOLDOWN = 0x34, REFUSAL_LEVEL = 0x38, PHASE_RISING = 0x3C, PHASE_OTHER = 0x40, START_LEVEL = 0x44,
              POSITIVE = 0x48, NEGATIVE = 0x4C, SIDE_SHARE = 0x50, UP_RAMP = 0x54, WRAP_LO = 0x58, WRAP_HI = 0x5C,
              WRAP_PERIOD = 0x60, TURN_SHAPE = 0x64, DEAD_HI = 0x68, DEAD_LO = 0x6C, DESCENT = 0x70, UP_LEVEL_CUT = 0x74,
              STOP_LEVEL = 0x78, STOP_PUSH = 0x7C;
}  // namespace cst

float tf(u32 off) { return rdf(entry::flight_tunables + off); }
u32 tw(u32 off) { return rd32(entry::flight_tunables + off); }
float cf(u32 off) { return rdf(entry::flight_constants + off); }
bool loaded() { return rd8(entry::flight_tunables + tun::LOADED) != 0; }

struct FloatTunable {
    u32 at, hash, fallback, scale;  // scale: a constant offset, or NONE
};
constexpr u32 NO_SCALE = ~0u;
constexpr FloatTunable FLOATS[] = {
    {tun::RAMP, 0xE7EF89A5u, cst::D24, cst::D4C},        {tun::H_DAMP, 0x51CF80D7u, cst::D28, cst::D34},
    {tun::H_LIMIT, 0xE8F32104u, cst::D2C, cst::D50},     {tun::BOB_AMP, 0x863FC255u, cst::D30, NO_SCALE},
    {tun::BOB_RATE, 0xAB721566u, cst::D34, NO_SCALE},    {tun::TURN_RATE, 0x080D46DDu, cst::D38, NO_SCALE},
    {tun::DRAIN, 0x4B4975E2u, cst::D38, NO_SCALE},       {tun::START_COST, 0x49C3BAE4u, cst::D38, NO_SCALE},
    {tun::LOOP_VOLUME, 0x55E28870u, cst::D34, NO_SCALE}, {tun::EFFECT_VALUE, 0x65C40ECCu, cst::D34, NO_SCALE},
    {tun::DOWN_DAMP, 0xC024D34Au, cst::D3C, cst::D34},   {tun::UP_DAMP, 0x0F6C7523u, cst::D2C, cst::D48},
    {tun::V_LIMIT, 0xFC1827B9u, cst::D40, cst::D54},     {tun::V_RAMP, 0xFB14905Au, cst::D44, NO_SCALE},
};
struct RefTunable {
    u32 at, hash, fallback;
};
constexpr RefTunable REFS[] = {
    {tun::START_SOUND, 0xD38E50C3u, 0}, {tun::STOP_SOUND, 0x45A6C0D0u, 0}, {tun::LOOP_SOUND, 0x9015CE1Eu, 0},
    {tun::REFUSAL_SOUND, 0x734EB3FBu, 0}, {tun::EFFECT, 0xBFBAF153u, 0x626161A8u},
};

constexpr VOff READ_CHANNEL = 16_vb;   // on the input mapping: (channel) -> f0
constexpr Field<u32, 20> updown_off;   // on the input mapping: non-zero disables the up/down pair
constexpr VOff VELOCITY = 368_vb;      // on the soldier: (out)
constexpr VOff FRAME_HOOK = 500_vb;    // on the soldier: (1)
constexpr Field<u8, 124> items_flags;  // of the carried items

bool local(u32 e) { return (get(e, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }
u32 position_of(CpuContext& ctx, u32 e) { return gcall_virtual(ctx, e, controllable::vslot::position); }
u32 object_id_of(u32 e) { return get(e, soldier::object_id); }
float channel(CpuContext& ctx, u32 mapping, u32 ch) { return gcall_virtual_f(ctx, mapping, READ_CHANNEL, ch); }
float sign_of(float x) { return x > 0.0f ? cf(cst::POSITIVE) : cf(cst::NEGATIVE); }

void play(CpuContext& ctx, u32 e, u32 sound_word, float level) {
    if (const u32 s = gcall<entry::sound_play_id>(ctx, tw(sound_word), 0u))
        gcall<entry::sound_play_def>(ctx, s, 0u, position_of(ctx, e), level, level);
}

// The local components of a world vector in the frame m (its columns), and back.
Vec3 to_local(const Mat3& m, Vec3 v) {
    return Vec3{v.x * m.m[0] + v.y * m.m[3] + v.z * m.m[6], v.x * m.m[1] + v.y * m.m[4] + v.z * m.m[7],
                v.x * m.m[2] + v.y * m.m[5] + v.z * m.m[8]};
}
Vec3 to_world(const Mat3& m, Vec3 l) {
    return Vec3{l.x * m.m[0] + l.y * m.m[1] + l.z * m.m[2], l.x * m.m[3] + l.y * m.m[4] + l.z * m.m[5],
                l.x * m.m[6] + l.y * m.m[7] + l.z * m.m[8]};
}
float heading_of(const Mat3& m) { return std::atan2(m.m[2], m.m[8]); }
float clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// A value past which the damping leaves nothing drops to 0; otherwise it loses the step.
float damp(float x, float h) { return std::fabs(x) <= h ? 0.0f : x - sign_of(x) * h; }
float damp_vertical(float y, float up, float down) {
    if (y > 0.0f) return y > up ? y - up : 0.0f;
    if (y < 0.0f) return y < -down ? y + down : 0.0f;
    return y;
}
// A thrust grows toward a larger target at its rate and stops there; a target no larger than
// the thrust (but different) drops it at once. Then the range holds.
float ramp(float t_now, float target, float step, float lo, float hi) {
    if (std::fabs(target) > std::fabs(t_now)) {
        t_now += step * sign_of(target);
        if (std::fabs(t_now) > std::fabs(target)) t_now = target;
    } else if (target != t_now) {
        t_now = 0.0f;
    }
    return clamp(t_now, lo, hi);
}

// The local flight model of one frame, for a soldier steered here that has a body.
void fly(CpuContext& ctx, u32 c, u32 e, u32 body) {
    const float dt = entry::game_delta.get();
    // Damping of last frame's velocity.
    Vec3 l = vec3_at(c + velocity);
    const float h = tf(tun::H_DAMP) * dt;
    l = Vec3{damp(l.x, h), damp_vertical(l.y, tf(tun::UP_DAMP) * dt, tf(tun::DOWN_DAMP) * dt), damp(l.z, h)};
    // The input, of unit length when there is any.
    Vec3 n{0.0f, 0.0f, 0.0f};
    const u32 mapping = get(e, controllable::input_mapping);
    if (entry::game_time.get() >= get(c, finished_at) && mapping != 0) {
        n.x = channel(ctx, mapping, SIDE_CHANNEL);
        n.z = channel(ctx, mapping, FORWARD_CHANNEL);
        if (get(mapping, updown_off) == 0) {
            const float up = channel(ctx, mapping, UP_CHANNEL);
            const float down = channel(ctx, mapping, DOWN_CHANNEL);
            n.y = up - down;
        }
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (len != 0.0f) n = Vec3{n.x / len, n.y / len, n.z / len};
    }
    const float hl = tf(tun::H_LIMIT), vl = tf(tun::V_LIMIT), share = cf(cst::SIDE_SHARE);
    const float tx = share * hl * n.x, tz = hl * n.z;
    const float ty = n.y > 0.0f ? 2.0f * n.y * vl : n.y * vl;
    // Each thrust's rate per second, then the frame's share of it.
    const float fz = ramp(rdf(c + thrust + 8), tz, tf(tun::RAMP) * dt, -hl, hl);
    const float fx = ramp(rdf(c + thrust), tx, tf(tun::RAMP) * share * dt, -hl * share, hl * share);
    const float vr = tf(tun::V_RAMP) * (ty > 0.0f ? cf(cst::UP_RAMP) : 1.0f) * dt;
    const float fy = ramp(rdf(c + thrust + 4), ty, vr, -vl, 2.0f * vl);
    vec3_put(c + thrust, Vec3{fx, fy, fz});
    l = Vec3{l.x + fx, l.y + fy, l.z + fz};
    // The turn toward the look heading, outside the dead zone, while flying forward.
    const Mat3 look = mat3_at(gcall_virtual(ctx, e, controllable::vslot::look_matrix));
    const Mat3 body_m = mat3_at(gcall_virtual(ctx, e, controllable::vslot::rotation));
    const float h1 = heading_of(look), h2 = heading_of(body_m);
    const float lo = cf(cst::WRAP_LO), hi = cf(cst::WRAP_HI), period = cf(cst::WRAP_PERIOD);
    float d = h1 - h2;
    if (h1 < lo && h2 > hi) d = h1 + period - h2;
    else if (h2 < lo && h1 > hi) d = h1 - (h2 + period);
    float yaw = body_m.m[5] > -1.0f && body_m.m[5] < 1.0f ? h2 : 0.0f;
    if (d > cf(cst::DEAD_HI) || d < cf(cst::DEAD_LO))
        yaw += dt * tf(tun::TURN_RATE) * sign_of(d) * std::sin(cf(cst::TURN_SHAPE) * std::fabs(d));
    if (tz > cf(cst::DEAD_HI)) {
        GuestFrame frame(ctx, 36);
        const float cy = std::cos(yaw), sy = std::sin(yaw);
        const float r[9] = {cy, 0.0f, sy, 0.0f, 1.0f, 0.0f, -sy, 0.0f, cy};
        for (u32 i = 0; i < 9; ++i) wrf(frame.at(4 * i), r[i]);
        gcall<entry::soldier_set_heading_from>(ctx, e, frame.base());
    }
    vec3_put(c + velocity, l);
    Vec3 w = to_world(look, l);
    // The hover bob.
    const float phase = get(c, bob_phase) + dt * tf(tun::BOB_RATE);
    set(c, bob_phase, phase);
    w.y += tf(tun::BOB_AMP) * std::sin(phase);
    {
        GuestFrame frame(ctx, 16);
        vec3_put(frame.base(), w);
        gcall<entry::simbody_set_velocity>(ctx, body, frame.base());
    }
    vec3_put(c + velocity, Vec3{clamp(l.x, -hl, hl), clamp(l.y, -vl, vl), clamp(l.z, -hl, hl)});
    // The thrust level the sound, the effects and the soldier's control read.
    const float k_scale = ty < 0.0f ? cf(cst::DESCENT) : 1.0f;
    const Vec3 k{tx * k_scale, ty * k_scale, tz * k_scale};
    const float len = std::sqrt(k.x * k.x + k.y * k.y + k.z * k.z);
    float level = cf(cst::DEAD_HI) * len;
    if (len != 0.0f && k.y / len > 0.0f) level -= (k.y / len) * cf(cst::UP_LEVEL_CUT);
    set(c, thrust_level, level);
}

void loop_sound(CpuContext& ctx, u32 c, u32 e) {
    const float one = cf(cst::POSITIVE);
    if (get(c, loop_voice) == -1) {
        const u32 s = gcall<entry::sound_play_id>(ctx, tw(tun::LOOP_SOUND), 0u);
        if (s == 0) return;
        // The position first, then the sound's radius.
        const u32 at = position_of(ctx, e);
        if (gcall<entry::sound_in_listener_range>(ctx, at, rdf(s + 96)) != 0)
            gcall<entry::sound_play_def>(ctx, s, loop_voice.at(c), position_of(ctx, e), one, one);
        return;
    }
    const u32 voice = (u32)get(c, loop_voice);
    gcall<entry::sound_voice_set_position>(ctx, voice, position_of(ctx, e));
    gcall<entry::sound_voice_set_volume>(ctx, (u32)get(c, loop_voice), one + get(c, thrust_level) * tf(tun::LOOP_VOLUME));
}

void effects(CpuContext& ctx, u32 c, u32 e) {
    const float one = cf(cst::POSITIVE), level = get(c, thrust_level);
    const u32 a = gcall<entry::keyed_table_get>(ctx, u32{entry::effect_table}, (u32)get(c, effect_a));
    const u32 b = gcall<entry::keyed_table_get>(ctx, u32{entry::effect_table}, (u32)get(c, effect_b));
    if (a != 0 && b != 0) {
        wrf(a + 60, one + tf(tun::EFFECT_VALUE) * level);
        wrf(b + 60, one + tf(tun::EFFECT_VALUE) * level);
    }
    gcall<entry::record116_set_value>(ctx, object_id_of(e), EXHAUST, 2.0f * (one + level));
}

void destroy(CpuContext& ctx, u32 c) {
    set(c, sa::vtable, u32{entry::flight_action_vtable});
    if (get(c, loop_voice) != -1) gcall<entry::sound_stop>(ctx, loop_voice.at(c), 0.0f);
    set(c, sa::vtable, u32{entry::soldier_action_vtable});
    gcall<entry::component_base_destroy>(ctx, c);
}
}  // namespace

// a0 236-byte block, a1 the owning component set.
GUEST_FUNCTION(flight_action_init, 0x08A31B04) {
    const u32 c = ctx.a0();
    gcall<entry::soldier_action_init>(ctx, c, ctx.a1(), COMPONENT_ID);
    set(c, finished_at, 0.0f);
    vec3_put(c + velocity, Vec3{0.0f, 0.0f, 0.0f});
    vec3_put(c + thrust, Vec3{0.0f, 0.0f, 0.0f});
    set(c, sa::vtable, u32{entry::flight_action_vtable});
    set(c, sa::flags, (get(c, sa::flags) & 0xFFFC7FE3u) | 0x8004u);
    set(c, from_jump, u8{1});
    set(c, sa::code, ACTION_CODE);
    set(c, loop_voice, -1);
    set(c, effect_a, -1);
    set(c, effect_b, -1);
    set(c, armed, u8{0});
    set(c, bob_phase, 0.0f);
    set(c, refused_at, 0.0f);
    set(c, soldier_of, sa::live_entity(c));
    if (!loaded()) wr8(entry::flight_tunables + tun::LOADED, (u8)gcall<entry::flight_load_tunables>(ctx));
    set(c, sa::flags, get(c, sa::flags) | FLAG_IDLE);
}

// a0 component.
GUEST_FUNCTION(flight_action_destroy, 0x08A31C0C) { destroy(ctx, ctx.a0()); }

// a0 component: destroyed, then its record freed.
GUEST_FUNCTION(flight_action_delete, 0x08A31C68) {
    const u32 c = ctx.a0();
    destroy(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// v0 1 when the class entry is in the registry (the tunables then read from it), else 0 with
// nothing changed. Six of them are scaled once all are read.
GUEST_FUNCTION(flight_load_tunables, 0x08A31CCC) {
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0);
    if (gcall<entry::registry_find>(ctx, CLASS_KEY, COMPONENT_ID, frame.base()) == 0) return void(ctx.v0() = 0);
    const u32 found = rd32(frame.base());
    for (const FloatTunable& t : FLOATS)
        wrf(entry::flight_tunables + t.at, gcall_f<entry::param_get_float>(ctx, found, t.hash, cf(t.fallback)));
    for (const RefTunable& t : REFS) wr32(entry::flight_tunables + t.at, gcall<entry::param_get_ref>(ctx, found, t.hash, t.fallback));
    for (const FloatTunable& t : FLOATS)
        if (t.scale != NO_SCALE) wrf(entry::flight_tunables + t.at, tf(t.at) * cf(t.scale));
    ctx.v0() = 1;
}

// a0 component: the refusal sound at the soldier, at most once per cool-down.
GUEST_FUNCTION(flight_refused, 0x08A32004) {
    const u32 c = ctx.a0();
    const float now = entry::game_time.get();
    if (get(c, refused_at) + cf(cst::REFUSAL_COOLDOWN) > now) return;
    set(c, refused_at, now);
    const u32 s = gcall<entry::sound_play_id>(ctx, tw(tun::REFUSAL_SOUND), 0u);
    if (const u32 e = get(c, soldier_of); s != 0 && e != 0) {
        const float level = cf(cst::REFUSAL_LEVEL);
        gcall<entry::sound_play_def>(ctx, s, 0u, position_of(ctx, e), level, level);
    }
}

// a0 component; v0 1 to start. A soldier steered elsewhere flies while its replicated state
// says so; one steered here needs items that allow flight, the start cost in its reserve, and a
// press of channel 10 after the channel was seen at rest.
GUEST_FUNCTION(flight_can_start, 0x08A320E4) {
    const u32 c = ctx.a0(), e = get(c, soldier_of);
    if (e == 0) return void(ctx.v0() = 0);
    if (!local(e)) {
        const bool flying = (get(e, soldier::state_flags) & SOLDIER_FLYING) != 0;
        return void(ctx.v0() = gcall<entry::component_target_check>(ctx, c) != 0 && flying ? 1u : 0u);
    }
    const u32 items = get(e, soldier::carried_items);
    if (items == 0 || (get(items, items_flags) & CAN_FLY) == 0) return void(ctx.v0() = 0);
    const u32 mapping = get(e, controllable::input_mapping);
    const bool pressed = mapping != 0 && channel(ctx, mapping, FLY_CHANNEL) != 0.0f;
    if (get(e, soldier::regen_value) < tf(tun::START_COST)) {
        if (pressed) gcall<entry::flight_refused>(ctx, c);
        return void(ctx.v0() = 0);
    }
    if (!pressed) set(c, armed, u8{1});
    if (get(c, armed) == 0 || !pressed) return void(ctx.v0() = 0);
    if (gcall<entry::object_scan_found>(ctx, e) != 0) {
        gcall<entry::flight_refused>(ctx, c);
        return void(ctx.v0() = 0);
    }
    const u32 current = get(get(c, sa::owner), compholder::current);
    set(c, from_jump, (u8)(current != 0 && get(current, sa::id) == JUMP_ID ? 1 : 0));
    ctx.v0() = loaded() ? gcall<entry::component_target_check>(ctx, c) : 0u;
}

// a0 component, a1 the start request (0 when started on this machine); v0 what the action
// base enter answers, or 0 when there is no soldier.
GUEST_FUNCTION(flight_enter, 0x08A32254) {
    const u32 c = ctx.a0(), request = ctx.a1(), e = get(c, soldier_of);
    if (e == 0) return void(ctx.v0() = 0);
    if ((get(c, sa::flags) & FLAG_IDLE) == 0) gcall_virtual(ctx, c, sa::vslot::on_finished);
    set(c, word84, get(c, word84) | FLYING_BIT);
    if (local(e)) {
        // The soldier's velocity, seen in its look frame; a fall starts twice as fast.
        gcall_virtual(ctx, e, VELOCITY, c + velocity);
        const Mat3 look = mat3_at(gcall_virtual(ctx, e, controllable::vslot::look_matrix));
        Vec3 l = to_local(look, vec3_at(c + velocity));
        if (l.y < 0.0f) l.y *= 2.0f;
        vec3_put(c + velocity, l);
        if (get(c, from_jump) != 0) set(c, start_height, rdf(position_of(ctx, e) + 4));
        set(c, bob_phase, l.y > 0.0f ? cf(cst::PHASE_RISING) : cf(cst::PHASE_OTHER));
    }
    if (const u32 body = gcall<entry::world_object_body_handle>(ctx, e)) gcall<entry::simbody_set_flag29>(ctx, body, 0u);
    set(e, soldier::state_flags, get(e, soldier::state_flags) | SOLDIER_FLYING);
    gcall<entry::soldier_toggle_attached_effects>(ctx, e, tw(tun::EFFECT), 1u);
    set(e, soldier::state_flags, get(e, soldier::state_flags) & ~soldier::FLAG_13);
    play(ctx, e, tun::START_SOUND, cf(cst::START_LEVEL));
    gcall<entry::def_read_common_params>(ctx, TRAIL, object_id_of(e));
    gcall<entry::def_read_common_params>(ctx, EXHAUST, object_id_of(e));
    gcall<entry::soldier_countdown_step>(ctx, e, tf(tun::START_COST));
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, c, request);
}

// a0 component; v0 the component that runs next. Every soldier pays the reserve and keeps the
// sound and the effects; only one steered here with a body flies by the model.
GUEST_FUNCTION(flight_update, 0x08A32628) {
    const u32 c = ctx.a0();
    if (const u32 e = get(c, soldier_of)) {
        gcall_virtual(ctx, e, FRAME_HOOK, 1u);
        if (const u32 body = gcall<entry::world_object_body_handle>(ctx, e); body != 0 && local(e)) fly(ctx, c, e, body);
        gcall<entry::soldier_countdown_step>(ctx, e, entry::game_delta.get() * tf(tun::DRAIN));
        loop_sound(ctx, c, e);
        effects(ctx, c, e);
    }
    ctx.v0() = gcall<entry::component_next>(ctx, c);
}

// a0 component: the flight ends. The soldier leaves the flying state with the stop sound, its
// effects off, no upward speed and a small push, and the action is disarmed.
GUEST_FUNCTION(flight_on_finished, 0x08A33734) {
    const u32 c = ctx.a0(), e = get(c, soldier_of);
    if (e != 0 && !root_removing(e, Flavour::id_vbase)) {
        set(e, soldier::state_flags, get(e, soldier::state_flags) & ~SOLDIER_FLYING);
        play(ctx, e, tun::STOP_SOUND, cf(cst::STOP_LEVEL));
        gcall<entry::soldier_toggle_attached_effects>(ctx, e, tw(tun::EFFECT), 0u);
        if (const u32 body = gcall<entry::world_object_body_handle>(ctx, e)) {
            GuestFrame frame(ctx, 32);
            const Vec3 v = vec3_at(gcall<entry::simbody_get_velocity>(ctx, body));
            vec3_put(frame.at(0), Vec3{v.x, v.y <= 0.0f ? v.y : 0.0f, v.z});
            gcall<entry::simbody_set_velocity>(ctx, body, frame.at(0));
            vec3_put(frame.at(16), Vec3{0.0f, cf(cst::STOP_PUSH), 0.0f});
            gcall<entry::simbody_add_velocity>(ctx, body, frame.at(16), 1u);
            gcall<entry::simbody_set_flag29>(ctx, body, 1u);
        }
        gcall<entry::slot8_release_by_id>(ctx, object_id_of(e), EXHAUST);
    }
    if (gcall<entry::sound_voice_status>(ctx, (u32)get(c, loop_voice)) != 0) gcall<entry::sound_stop>(ctx, loop_voice.at(c), 0.0f);
    set(c, word84, get(c, word84) & ~FLYING_BIT);
    set(c, finished_at, entry::game_time.get());
    set(c, armed, u8{0});
    gcall<entry::component_finish>(ctx, c);
}

// a0 component; v0 1 when the flight ends: a new press after a release, an empty reserve, a
// scan hit the soldier does not hold through, or the body's own end flags.
GUEST_FUNCTION(flight_is_done, 0x08A338E0) {
    const u32 c = ctx.a0(), e = get(c, soldier_of);
    if (e == 0) return void(ctx.v0() = gcall<entry::component_base_is_done>(ctx, c));
    if (!local(e)) return void(ctx.v0() = (get(e, soldier::state_flags) & SOLDIER_FLYING) == 0 ? 1u : 0u);
    if (const u32 mapping = get(e, controllable::input_mapping)) {
        const float v = channel(ctx, mapping, FLY_CHANNEL);
        if (v <= 0.0f) set(c, armed, u8{1});
        else if (get(c, armed) != 0) return void(ctx.v0() = 1);
    }
    if (get(e, soldier::regen_value) == 0.0f) return void(ctx.v0() = 1);
    if (gcall<entry::object_scan_found>(ctx, e) != 0 && (get(e, controllable::control_flags) & SOLDIER_HOLD_SCAN) == 0)
        return void(ctx.v0() = 1);
    const u32 body = gcall<entry::world_object_body_handle>(ctx, e);
    if (body != 0 && (gcall<entry::simbody_test_flag25>(ctx, body) != 0 || gcall<entry::simbody_test_flag29>(ctx, body) != 0))
        return void(ctx.v0() = 1);
    ctx.v0() = gcall<entry::component_base_is_done>(ctx, c);
}

// a0 component; v0 the address of its thrust level.
GUEST_FUNCTION(flight_thrust_level_ptr, 0x08A339FC) { ctx.v0() = thrust_level.at(ctx.a0()); }

// a0 component, a1 address of a float: the new thrust level.
GUEST_FUNCTION(flight_set_thrust_level, 0x08A33A04) { set(ctx.a0(), thrust_level, rdf(ctx.a1())); }
