// The two moves a soldier makes in the air with channel 10: the air jump (stick at rest) changes
// its fall, the directional one (stick pushed) pushes it along the stick's main direction. Both
// need the soldier steered here, airborne, able to pay the class's cost and out of the cool-down
// of an earlier airborne move; both sound and mark the soldier's state word while they run.
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/landing_watch.h"
#include "game/entities/soldier/actions/peripheral.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameplay/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"

namespace sa = soldier_action;
using namespace peripheral;

namespace {
constexpr u32 AIR_JUMP_ID = 0x08043D02u, AIR_DIRECTIONAL_ID = 0x08024941u;
constexpr u32 CLASS_KEY = 0xD0CDC21Cu;
constexpr u32 COST = 0x8EE8D26Fu, SOUND = 0x7C883E56u, IMPULSE = 0x52B94107u, FLOOR = 0x79131523u;
constexpr VOff RESERVE_NOW = 0x1AC_vb;          // on the soldier: () -> f0, compared with the cost
constexpr VOff ANNOUNCE = 0x1C_vb;              // on the component
constexpr Field<u32, 124> holder_flags;         // of the weapon holder
constexpr u32 HOLDER_AIR_MOVES = 1u << 3;
constexpr u32 AIRBORNE_MOVE = 0x1000;           // of the soldier's state word
constexpr u32 AIR_CHANNEL = 10, STICK_X = 4, STICK_Y = 5;
constexpr u32 IMPULSE_SCALE = soldier::scales + 12;  // the soldier's fourth scale float (+592)
constexpr u32 ADD_UNSCALED = 1;
constexpr i32 NO_VOICE = -1;

// Each class's constants and its tunables (a guard byte, the cost, the sound reference).
struct AirClass {
    const GuestVar<u8>& loaded;
    const GuestVar<float>& cost;
    const GuestVar<u32>& sound;
    const GuestVar<float>& cost_default;
    const GuestVar<float>& airborne_below;
    const GuestVar<float>& cool_down;
    const GuestVar<float>& impulse_default;
    const GuestVar<float>& volume;
    u32 voice;  // of the component: its sound handle
    u32 since;  // of the component: seconds since its enter
};
i32 voice_of(u32 c, const AirClass& k) { return (i32)rd32(c + k.voice); }
float since_of(u32 c, const AirClass& k) { return rdf(c + k.since); }
void set_since(u32 c, const AirClass& k, float t) { wrf(c + k.since, t); }
const AirClass JUMP{entry::air_jump_loaded, entry::air_jump_cost, entry::air_jump_sound, entry::air_jump_cost_default,
                    entry::air_jump_airborne_below, entry::air_jump_cool_down, entry::air_jump_impulse_default,
                    entry::air_jump_volume, 180, 184};
const AirClass DIRECTIONAL{entry::air_directional_loaded, entry::air_directional_cost, entry::air_directional_sound,
                           entry::air_directional_cost_default, entry::air_directional_airborne_below,
                           entry::air_directional_cool_down, entry::air_directional_impulse_default,
                           entry::air_directional_volume, 168, 172};

// The class's property record (0 when the registry has none).
u32 class_record(CpuContext& ctx) {
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0);
    gcall<entry::registry_find>(ctx, CLASS_KEY, AIR_JUMP_ID, frame.base());
    return rd32(frame.base());
}

// Once per run, at the first construction; a missing record keeps the start values and is not
// looked for again.
void load_tunables(CpuContext& ctx, const AirClass& k) {
    if (k.loaded.get() != 0) return;
    if (const u32 r = class_record(ctx)) {
        k.cost.set(gcall_f<entry::param_get_float>(ctx, r, COST, k.cost_default.get()));
        k.sound.set(gcall<entry::param_get_ref>(ctx, r, SOUND, 0u));
    }
    k.loaded.set(1);
}

// The conditions both classes start on; the live soldier, else 0.
u32 may_start(CpuContext& ctx, u32 c, const AirClass& k) {
    const u32 e = sa::live_entity(c);
    if (e == 0) return 0;
    const u32 holder = get(e, soldier::carried_items);
    if (holder == 0 || (get(holder, holder_flags) & HOLDER_AIR_MOVES) == 0) return 0;
    if ((get(e, controllable::control_flags) & controllable::LOCAL_CONTROL) == 0) return 0;
    const u32 body = gcall<entry::world_object_body_handle>(ctx, e);
    if (body == 0) return 0;
    const float vy = rdf(gcall<entry::simbody_get_velocity>(ctx, body) + 4);
    if (!(vy < k.airborne_below.get())) return 0;
    const u32 mapping = get(e, controllable::input_mapping);
    if (mapping == 0 || channel(ctx, mapping, AIR_CHANNEL) == 0.0f) return 0;
    // The class cost is read before the soldier's reserve is asked for.
    const float cost = k.cost.get();
    if (cost > gcall_virtual_f(ctx, e, RESERVE_NOW)) return 0;
    if ((get(e, soldier::state_flags) & AIRBORNE_MOVE) != 0 && since_of(c, k) < k.cool_down.get()) return 0;
    return e;
}

// The class's sound at the soldier, its cost, and a fresh start time.
void sound_and_pay(CpuContext& ctx, u32 c, u32 e, const AirClass& k) {
    if (const u32 snd = gcall<entry::sound_play_id>(ctx, k.sound.get(), 1u)) {
        const float v = k.volume.get();
        gcall<entry::sound_play_def>(ctx, snd, c + k.voice, position_of(ctx, e), v, v);
    }
    gcall<entry::try_consume_reserve>(ctx, e, k.cost.get());
    set_since(c, k, 0.0f);
}

void finish(CpuContext& ctx, u32 c, const AirClass& k) {
    if (const u32 e = sa::live_entity(c)) set(e, soldier::state_flags, get(e, soldier::state_flags) & ~AIRBORNE_MOVE);
    set_since(c, k, 0.0f);
    if (voice_of(c, k) != NO_VOICE) gcall<entry::sound_stop>(ctx, c + k.voice, since_of(c, k));
    gcall<entry::component_finish>(ctx, c);
}

bool steered_here(u32 e) { return (get(e, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }
void set_flags(u32 c, u32 clear, u32 bits) { set(c, sa::flags, (get(c, sa::flags) & ~clear) | bits); }
}  // namespace

// ---- The air jump ------------------------------------------------------------------------------

// a0 188-byte block, a1 the component set.
GUEST_FUNCTION(air_jump_action_init, 0x08A36010) {
    const u32 c = ctx.a0();
    gcall<entry::landing_watch_action_init>(ctx, c, ctx.a1(), AIR_JUMP_ID);
    set_flags(c, 0x3801Cu, 0x28014u);
    set(c, sa::vtable, u32{entry::air_jump_action_vtable});
    set(c, sa::code, 10);
    wr32(c + JUMP.voice, (u32)NO_VOICE);
    set_since(c, JUMP, 0.0f);
    load_tunables(ctx, JUMP);
}

// a0 component; v0 1 to start with the stick inside its dead zone.
GUEST_FUNCTION(air_jump_can_start, 0x08A36100) {
    const u32 c = ctx.a0();
    const u32 e = may_start(ctx, c, JUMP);
    if (e == 0) return void(ctx.v0() = 0);
    const u32 mapping = get(e, controllable::input_mapping);
    const float dead = entry::air_jump_dead_zone.get();
    if (std::fabs(channel(ctx, mapping, STICK_Y)) > dead || std::fabs(channel(ctx, mapping, STICK_X)) > dead) return void(ctx.v0() = 0);
    ctx.v0() = gcall<entry::component_target_check>(ctx, c);
}

// a0 component, a1 request record or 0. Started here, the fall is sped up by the class's
// impulse but never beyond its floor; a start from elsewhere only sounds and pays.
GUEST_FUNCTION(air_jump_enter, 0x08A3630C) {
    const u32 c = ctx.a0(), request = ctx.a1();
    const u32 e = sa::live_entity(c);
    if (e == 0) return void(ctx.v0() = 0);
    if (request == 0 && steered_here(e)) {
        gcall_virtual(ctx, c, ANNOUNCE);
        const u32 r = class_record(ctx);
        const float scale = rdf(e + IMPULSE_SCALE);
        const float a = gcall_f<entry::param_get_float>(ctx, r, IMPULSE, entry::air_jump_impulse_default.get()) * scale;
        const float b = gcall_f<entry::param_get_float>(ctx, r, FLOOR, entry::air_jump_floor_default.get()) * scale;
        if (const u32 body = gcall<entry::world_object_body_handle>(ctx, e)) {
            GuestFrame frame(ctx, 24);
            gcall<entry::simbody_get_vec176>(ctx, body, frame.at(0));
            const float vy = rdf(frame.at(4));
            const float wanted = vy - a > -b ? vy - a : -b;
            vec3_put(frame.at(12), Vec3{0.0f, wanted - vy, 0.0f});
            gcall<entry::simbody_add_velocity>(ctx, body, frame.at(12), ADD_UNSCALED);
        }
        set(e, soldier::state_flags, get(e, soldier::state_flags) | AIRBORNE_MOVE);
    }
    sound_and_pay(ctx, c, e, JUMP);
    ctx.v0() = gcall<entry::landing_watch_enter>(ctx, c, request);
}

GUEST_FUNCTION(air_jump_update, 0x08A364F4) {
    const u32 c = ctx.a0();
    set_since(c, JUMP, since_of(c, JUMP) + entry::game_delta.get());
    ctx.v0() = gcall<entry::landing_watch_update>(ctx, c);
}

GUEST_FUNCTION(air_jump_on_finished, 0x08A36564) { finish(ctx, ctx.a0(), JUMP); }

// ---- The directional air move ------------------------------------------------------------------
namespace {
constexpr Field<u8, 176> x_high;
constexpr Field<u8, 177> x_low;
constexpr Field<u8, 178> y_high;
constexpr Field<u8, 179> y_low;
}  // namespace

// a0 180-byte block, a1 the component set.
GUEST_FUNCTION(air_directional_action_init, 0x08A365E8) {
    const u32 c = ctx.a0();
    gcall<entry::soldier_action_init>(ctx, c, ctx.a1(), AIR_DIRECTIONAL_ID);
    set(c, x_high, u8{0});
    set(c, x_low, u8{0});
    set(c, y_high, u8{0});
    set(c, y_low, u8{0});
    set_flags(c, 0x10018u, 0x228004u);
    set(c, sa::keep_tracks, u8{0});
    set(c, sa::vtable, u32{entry::air_directional_action_vtable});
    wr32(c + DIRECTIONAL.voice, (u32)NO_VOICE);
    set_since(c, DIRECTIONAL, 0.0f);
    load_tunables(ctx, DIRECTIONAL);
}

// a0 component; v0 1 to start with the stick pushed past a threshold along its main axis
// (channel 5 when both are pushed as far).
GUEST_FUNCTION(air_directional_can_start, 0x08A366F0) {
    const u32 c = ctx.a0();
    const u32 e = may_start(ctx, c, DIRECTIONAL);
    if (e == 0) return void(ctx.v0() = 0);
    set(c, x_high, u8{0});
    set(c, x_low, u8{0});
    set(c, y_high, u8{0});
    set(c, y_low, u8{0});
    const u32 mapping = get(e, controllable::input_mapping);
    const float y = channel(ctx, mapping, STICK_Y), x = channel(ctx, mapping, STICK_X);
    const float high = entry::air_directional_high.get(), low = entry::air_directional_low.get();
    bool pushed;
    if (std::fabs(y) >= std::fabs(x)) {
        set(c, y_high, (u8)(y > high));
        set(c, y_low, (u8)(y < low));
        pushed = y > high || y < low;
    } else {
        set(c, x_high, (u8)(x > high));
        set(c, x_low, (u8)(x < low));
        pushed = x > high || x < low;
    }
    ctx.v0() = pushed ? gcall<entry::component_target_check>(ctx, c) : 0u;
}

// a0 component, a1 the start request or 0; v0 0 when a local start finds no animation table.
GUEST_FUNCTION(air_directional_enter, 0x08A36B40) {
    const u32 c = ctx.a0(), request = ctx.a1();
    const u32 e = sa::live_entity(c);
    if (e == 0) return void(ctx.v0() = 0);
    if (request != 0) {
        set(c, sa::anim_key, get(request, Field<u32, 12>{}));
    } else if (steered_here(e)) {
        if (gcall_virtual(ctx, e, ANIM_TABLE) == 0) return void(ctx.v0() = 0);
        const u32 code = get(c, x_low) ? 13u : get(c, y_high) ? 15u : get(c, y_low) ? 14u : get(c, x_high) ? 12u : 0u;
        set(c, sa::anim_key, table_key(ctx, e, code));
        gcall_virtual(ctx, c, ANNOUNCE);
        const float impulse = gcall_f<entry::param_get_float>(ctx, class_record(ctx), IMPULSE, entry::air_directional_impulse_default.get());
        const float a = impulse * rdf(e + IMPULSE_SCALE);
        if (const u32 body = gcall<entry::world_object_body_handle>(ctx, e)) {
            const float ak = a * entry::air_directional_impulse_scale.get();
            Vec3 v{0.0f, 0.0f, 0.0f};
            if (get(c, x_high)) v.z = ak;
            if (get(c, x_low)) v.z = -ak;
            if (get(c, y_low)) v.x = -ak;
            if (get(c, y_high)) v.x = ak;
            v.y = -ak;
            const u32 m = orientation_of(ctx, e);
            const auto row = [&](u32 i) { return rdf(m + 12 * i) * v.x + rdf(m + 12 * i + 4) * v.y + rdf(m + 12 * i + 8) * v.z; };
            GuestFrame frame(ctx, 12);
            vec3_put(frame.base(), Vec3{row(0), row(1), row(2)});
            gcall<entry::simbody_add_velocity>(ctx, body, frame.base(), ADD_UNSCALED);
        }
        set(e, soldier::state_flags, get(e, soldier::state_flags) | AIRBORNE_MOVE);
    }
    sound_and_pay(ctx, c, e, DIRECTIONAL);
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, c, request);
}

GUEST_FUNCTION(air_directional_update, 0x08A36F54) {
    const u32 c = ctx.a0();
    set_since(c, DIRECTIONAL, since_of(c, DIRECTIONAL) + entry::game_delta.get());
    ctx.v0() = gcall<entry::component_next>(ctx, c);
}

GUEST_FUNCTION(air_directional_on_finished, 0x08A36FC4) { finish(ctx, ctx.a0(), DIRECTIONAL); }
