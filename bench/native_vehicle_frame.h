// The shared vehicle frame step written natively on host records: the yardstick the frame
// benchmarks compare the game's step with. It makes the same tests, lookups and walks the built
// step and its services make: the occupant lookup, the blend and component tests, the steerable
// base's update (hold mirror, the pending-model flush, the sequence schedule and the registry walk
// of the sequence step, the model sync's permission, the hooks, the reserve and the countdowns),
// death, the chain's manning walk, the hint's tests, the damage effects' test, the view effect's
// key, binding and instance lookups, the stored angles, the caller's weapon passes, the zoom, the
// body's gravity flag, the drift damping and the target angles' tests. The class methods are host
// pointers answering as the benchmarks' method doubles do; what neither side reaches on the
// benchmarks' data goes through one host pointer.
#pragma once
#include <benchmark/benchmark.h>
#include <map>
#include <unordered_map>
#include <vector>
#include "game/math/rotation.h"
#include "game/toolkit/toolkit.h"

namespace native_frame {
struct Vehicle;
using Method = u32 (*)(const Vehicle&);
using FMethod = float (*)(const Vehicle&);
using Hook = void (*)(Vehicle&);

// What the game keeps for every vehicle: the id tables, the animation registry, the effect
// bindings (a tree) and the effect table (keyed), and the frame's data words.
struct World {
    std::unordered_map<u32, Vehicle*> lod_entities, vehicle_states, active_objects;
    std::vector<i32> anim_registry;
    std::map<u32, u32> effect_bindings;
    std::unordered_map<u32, u32> effects;  // key -> flags of the instance
    float dt = 1.0f / 30.0f, time_scale = 1.0f, game_time = 0.0f, sync_time = 0.0f, sequence_empty = 0.0f,
          sequence_done = 0.0f, zoom_rate = 1.0f, store_lo = -3.14159274f, store_hi = 3.14159274f, gravity_scale = 1.0f;
    u8 draw_override = 0, session_sync = 0, paused = 0, net_variant = 0;
    u32 mode_flags = 0, cfg_record = 0;
    void (*noop)() = [] {};
};
inline World* g_world = nullptr;

struct Holder {
    const void* current = nullptr;
};
struct Body {
    bool disabled = false, flag29 = false;
    float f252 = 0.0f;
};
struct Vehicle {
    Method ask = nullptr;    // a class method (the benchmarks' doubles answer 0)
    FMethod askf = nullptr;  // a float class method
    Hook deeper = nullptr;   // a step past what the benchmarks' data reaches
    void (*weapons)(Vehicle&) = nullptr;  // the two weapon passes, the caller's
    u32 id = 0, ring_next = 0, type = 0, occupant_id = 999, always_active = 0;
    u32 flags = 0, flags_b = 0, flags_c = 0, world_flags = 0, control = 0;
    Holder* holder = nullptr;
    Body* body = nullptr;
    u32 blend_tracks[3] = {}, model = 0;
    float level = 0.0f, max_health = 0.0f, reserve = 0.0f, ready_countdown = 0.0f, countdown = 0.0f;
    u32 part60 = 0, sound_holder = 0, looping_sound = 0;
    float pending_due = 0.0f, sequence_start = 0.0f;
    u32 idle_list = 0;
    i32 sequence_key = 0;
    u32 view_effect = 0, definition_ref = 0;
    float zoom_chosen = 0.0f, zoom_current = 0.0f;
    u8 bank = 0, byte1057 = 0;
    Mat3 rotation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    const Mat3* (*rotation_of)(const Vehicle&) = [](const Vehicle& v) { return &v.rotation; };  // the class method
    float stored[3] = {};
    u32 touched = 0;
};

constexpr u32 LOCAL = 0x20, PLAYER = 0x10, HOLD_MIRROR = 0x1000, RESERVE_DRAWN = 0x8;
constexpr u32 NO_OCCUPANT_STEP = 0x1, DRIFT_COPY = 0x8, DRIFT_COPY_B = 0x800, DAMAGE_EFFECTS = 0x4000, RING_MANNED = 0x10000,
              HINT_DECIDED = 0x40000, STEER_BLEND = 0x40000000;
constexpr u32 BLEND_PAUSED = 0x8, REFRESH_B = 0x2, GRAVITY = 0x4, B_REFRESHED = 0x40, BOOSTING = 0x10;
constexpr u32 BOOST_SOURCE = 0x1, DRIFT_DAMPING = 0x4, SHOW_PENDING = 0x80, KEEP_BODY = 0x200, GROUND = 0x801E;
constexpr u32 FEW_MODES = 0x4, VIEW_KEY_DEFAULT = 0x71E70542u, CONSTRUCTED = 0x1;

inline bool component_runs(const Vehicle& v) { return v.holder != nullptr && v.holder->current != nullptr; }
inline bool local(const Vehicle& v) { return (v.control & LOCAL) != 0; }
inline float now(const World& w) { return w.net_variant != 0 ? w.sync_time : w.game_time; }

inline void occupant_update(Vehicle& v) {
    if ((v.flags & NO_OCCUPANT_STEP) != 0 || v.always_active != 0 || v.occupant_id == 999u) return;
    const auto it = g_world->lod_entities.find(v.occupant_id);
    if (it != g_world->lod_entities.end() && it->second->level > 0.0f) v.deeper(v);
}
inline void steer_blend_update(Vehicle& v) {
    if ((v.flags & STEER_BLEND) == 0 || component_runs(v) || (v.flags_b & BLEND_PAUSED) != 0) return;
    if (v.blend_tracks[0] == 0 || v.blend_tracks[1] == 0 || v.blend_tracks[2] == 0 || v.model == 0) return;
    v.deeper(v);
}
// The steerable base's update.
inline void base_update(Vehicle& v) {
    World& w = *g_world;
    const bool mirror = w.draw_override != 0 && v.ask(v) != 0;
    if (mirror != ((v.control & HOLD_MIRROR) != 0)) {
        v.control ^= HOLD_MIRROR;
        v.deeper(v);
    }
    if ((v.world_flags & SHOW_PENDING) != 0 && w.session_sync == 0) {
        v.world_flags &= ~SHOW_PENDING;
        v.deeper(v);
    }
    w.noop();
    v.ask(v);  // after the flush
    if (v.holder != nullptr) v.deeper(v);
    if (v.pending_due != w.sequence_empty) {
        if (now(w) >= v.pending_due) v.deeper(v);
    }
    if (v.idle_list != 0) v.deeper(v);
    if (v.sequence_key != -1) {
        u32 index = 0xFFFFFFFFu;
        for (u32 i = 0; i < w.anim_registry.size(); ++i)
            if (w.anim_registry[i] == v.sequence_key) {
                index = i;
                break;
            }
        const bool found = index < w.anim_registry.size();
        const float elapsed = now(w) - v.sequence_start;
        benchmark::DoNotOptimize(elapsed);
        if (!found) v.sequence_start = w.sequence_done;
        else v.deeper(v);
    }
    if (v.ask(v) != 0) v.deeper(v);  // the model sync, when the class lets it
    if (local(v)) {
        v.ask(v);
        v.ask(v);
        v.ask(v);
    }
    const float most = v.askf(v);
    if (v.reserve < most && (v.control & RESERVE_DRAWN) == 0) v.reserve = w.dt * v.askf(v) + v.reserve;
    else v.control &= ~RESERVE_DRAWN;
    if (v.ready_countdown > 0.0f && w.paused == 0) v.ready_countdown -= w.time_scale;
    if (v.countdown > 0.0f) v.countdown -= w.dt;
    if (v.part60 != 0) v.deeper(v);
    if (v.sound_holder != 0) v.deeper(v);
    if (v.looping_sound != 0) v.deeper(v);
    v.ask(v);
}
inline Vehicle* find_state(u32 id) {
    const auto it = g_world->vehicle_states.find(id);
    return it != g_world->vehicle_states.end() ? it->second : nullptr;
}
inline bool manned(const Vehicle& v) {
    if (v.occupant_id != 999u) return true;
    const u32 most = static_cast<u32>(g_world->vehicle_states.size());
    u32 id = v.ring_next;
    for (u32 steps = 0; steps < most && id != v.id; ++steps) {
        const Vehicle* o = find_state(id);
        if (o == nullptr) return false;
        if (o->occupant_id != 999u) return true;
        id = o->ring_next;
    }
    return false;
}
inline void chain_occupancy(Vehicle& v) {
    if (v.ask(v) != 0) return;
    const bool was = (v.flags & RING_MANNED) != 0;
    if (!was && manned(v)) return v.deeper(v);
    if (was && !manned(v)) v.deeper(v);
}
inline void linked_hint(Vehicle& v) {
    if (!local(v) || v.ring_next == v.id || (v.flags & HINT_DECIDED) != 0) return;
    v.flags |= HINT_DECIDED;
    v.deeper(v);
}
inline void damage_effects(Vehicle& v) {
    if ((v.flags & DAMAGE_EFFECTS) != 0) v.deeper(v);
}
inline void camera_effect(Vehicle& v) {
    World& w = *g_world;
    if (v.view_effect == 0) {
        const u32 key = (w.mode_flags & FEW_MODES) != 0 || w.cfg_record == 0 ? VIEW_KEY_DEFAULT : w.cfg_record;
        if (w.effect_bindings.find(key) != w.effect_bindings.end()) v.deeper(v);
    }
    const auto it = w.effects.find(v.view_effect);
    if (it == w.effects.end() || (it->second & CONSTRUCTED) == 0) return;
    v.deeper(v);
}
// The stored angles: the turn read back from the rotation (the game's own arcsine and
// arctangent, as a port must use) and wrapped; the partner hands the turn since then on.
inline void angles_store(Vehicle& v) {
    if (v.ring_next == v.id) return;
    const Vec3 a = euler_from_matrix(*v.rotation_of(v));
    v.stored[0] = angle_wrap(a.x, g_world->store_lo, g_world->store_hi);
    v.stored[1] = angle_wrap(a.y, g_world->store_lo, g_world->store_hi);
    v.stored[2] = angle_wrap(a.z, g_world->store_lo, g_world->store_hi);
}
inline void angles_propagate(Vehicle& v) {
    if (v.ring_next == v.id) return;
    if (v.stored[0] == 0.0f && v.stored[1] == 0.0f && v.stored[2] == 0.0f) return;
    v.deeper(v);
}
inline void zoom(Vehicle& v) {
    const float want = v.zoom_chosen, at = v.zoom_current;
    if (at == want) return;
    const float s = g_world->zoom_rate * g_world->dt;
    v.zoom_current = at > want ? std::max(at - s, want) : std::min(at + s, want);
}
inline void gravity(Vehicle& v) {
    if (v.body == nullptr) return;
    const bool wanted = (v.flags_b & GRAVITY) != 0;
    if (wanted && !v.body->flag29) {
        v.body->flag29 = true;
        v.body->f252 = g_world->gravity_scale;
    } else if (!wanted && v.body->flag29) {
        v.body->flag29 = false;
    }
}
inline void drift_damp(Vehicle& v) {
    const bool on = (v.flags_c & DRIFT_DAMPING) != 0;
    if (((v.flags & DRIFT_COPY_B) != 0) != on) {
        if (local(v)) v.flags = on ? v.flags | DRIFT_COPY : v.flags & ~DRIFT_COPY;
        v.flags = on ? v.flags | DRIFT_COPY_B : v.flags & ~DRIFT_COPY_B;
    }
    if (!on || !local(v)) return;
    v.deeper(v);
}
inline void target_angles(Vehicle& v) {
    if (!local(v) || v.ask(v) == 0) return;
    v.deeper(v);
}

// The whole step, in the game's order.
inline void vehicle_frame(Vehicle& v) {
    occupant_update(v);
    steer_blend_update(v);
    if (component_runs(v) && v.body != nullptr) v.deeper(v);  // the rotation handed to the body
    v.bank = 1;
    base_update(v);
    v.bank = 0;
    if (v.level <= 0.0f) {
        if (v.body != nullptr && !v.body->disabled && v.type != GROUND && (v.world_flags & KEEP_BODY) == 0) v.body->disabled = true;
        if (v.level <= 0.0f) {
            v.ask(v);  // the dead step
            return;
        }
    }
    chain_occupancy(v);
    linked_hint(v);
    occupant_update(v);
    v.ask(v);
    v.ask(v);
    damage_effects(v);
    camera_effect(v);
    if (!local(v)) v.byte1057 = 0;
    if (v.type != GROUND) {
        angles_propagate(v);
        angles_store(v);
    }
    v.weapons(v);
    if ((v.flags_b & REFRESH_B) != 0) v.flags |= B_REFRESHED;
    zoom(v);
    gravity(v);
    if ((v.flags_c & BOOST_SOURCE) != 0) v.flags |= BOOSTING;
    drift_damp(v);
    target_angles(v);
    if (v.definition_ref != 0) v.deeper(v);
}
}  // namespace native_frame
