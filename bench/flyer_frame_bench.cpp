// The starfighter's frame dispatcher for 32 free crafts steered on this machine: the view
// choice, the ramp, the region scan, the pose pulled from the body, the service steps, the
// height factor, the flight steps, the body push, the model node's new sample (the craft's turn
// as a quaternion) and the vehicle's own update. The steps not built yet are small host doubles
// at their entries; the built ones (the terrain avoidance among them) run as in a real run, on
// inputs that keep them cheap (no stick input, no component, no target, no items, no engine sound
// wanted, no voice). The crafts' methods are doubles at code addresses. The second benchmark is
// the same frame natively: host records, the same branch tests, the same turns, body pull and
// push, quaternion and node-sample code, and the built steps' own work on host records: the region
// scan's and the levelling delay's first checks, the component query, the aim offsets and the
// toggle, both axis steps, the whole roll and speed model, the avoidance's checks and the voice
// factor's controller walk and voice loop, and the tests and lookups the view choice, the tone,
// the point effects, the cross-fade sound, the tracking, the engine sound and the notice make on
// this data; the vehicle's own update is the shared native step of native_vehicle_frame.h. Only
// the steps not built yet (the effects, aiming and contacts steps) and what neither side reaches
// on this data are trivial host pointers there.
//   ondrel_bench --benchmark_filter=FlyerFrame
#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "bench/native_node_sample.h"
#include "bench/native_vehicle_frame.h"
#include "game/engine/entries.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/animation/skeletal/entries.h"
#include "game/flow/flow/entries.h"
#include "game/math/rotation.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 DATA = 0x09200000u;
constexpr u32 ENT_T = DATA + 0x100, POS = DATA + 0x800, ROT = DATA + 0x840;
constexpr u32 FN = 0x08A32000u;  // code addresses of the crafts' methods: FN + slot
constexpr u32 FN_ZERO = FN + 0x400;
constexpr u32 CRAFTS = DATA + 0x1000, SPAN = 0x800, COUNT = 32;
constexpr u32 RECORDS = DATA + 0x20000, RECORD_SPAN = 0x200;  // per craft: node, handle, body
constexpr u32 MODEL_AT = 1296, ID_AT = 1564;
constexpr u32 SLOT_RAMP = 256, SLOT_ROTATION = 312, SLOT_POSITION = 316, SLOT_CRUISE = 652, SLOT_OUTSIDE = 660,
              SLOT_TURN = 688;

u32 craft(u32 i) { return CRAFTS + SPAN * i; }
u32 node_of(u32 i) { return RECORDS + RECORD_SPAN * i; }
u32 handle_of(u32 i) { return node_of(i) + 0x80; }
u32 body_of(u32 i) { return handle_of(i) + 0x80; }

void answer_zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
// The crafts' methods the frame reaches: the pose records, the ramp and outside-drive queries
// (both no), the turn hand-over and the cruise limit.
void craft_method(CpuContext& c, u32 at) {
    c.v0() = 0;
    c.setf(0, 0.0f);
    const u32 slot = at - FN;
    if (slot == SLOT_ROTATION) c.v0() = ROT;
    else if (slot == SLOT_POSITION) c.v0() = POS;
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_ZERO, answer_zero},
                               {FN + SLOT_RAMP, craft_method},
                               {FN + SLOT_ROTATION, craft_method},
                               {FN + SLOT_POSITION, craft_method},
                               {FN + SLOT_CRUISE, craft_method},
                               {FN + SLOT_OUTSIDE, craft_method},
                               {FN + SLOT_TURN, craft_method}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);  // the object tables, as the start-up makes them
    guest_fill(DATA, 0, RECORDS + COUNT * RECORD_SPAN - DATA);
    wr32(ENT_T - 12, MODEL_AT);
    wr32(ENT_T - 16, ID_AT);
    for (u32 slot = 0; slot < 0x300; slot += 4) wr32(ENT_T + slot, FN_ZERO);
    for (const u32 slot : {SLOT_RAMP, SLOT_ROTATION, SLOT_POSITION, SLOT_CRUISE, SLOT_OUTSIDE, SLOT_TURN}) wr32(ENT_T + slot, FN + slot);
    for (u32 k = 0; k < 9; ++k) wrf(ROT + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    // The image's values (those no file gives are set to plain ones).
    entry::game_delta.set(1.0f / 30.0f);
    entry::flyer_ramp_top.set(1.0f);
    entry::flyer_ramp_bottom.set(0.0f);
    entry::flyer_height_a.set(100.0f);
    entry::flyer_height_b.set(0.5f);
    entry::flyer_height_c.set(1.0f);
    entry::sim_world_step_scale.set(1.0f);
    entry::session_state.set(2);
    entry::quat_unit.set(1.0f);
    entry::quat_half.set(0.5f);
    assumed_b_objects_stand_in();  // the object model's constants, the node unit among them
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 v = craft(i), node = node_of(i), h = handle_of(i), b = body_of(i);
        set(v, world_obj::vtable, ENT_T);
        set(v, controllable::control_flags, controllable::LOCAL_CONTROL);
        set(v, world_obj::sim_handle, h);
        set(h, simhandle::body, b);
        wr32(v + MODEL_AT + 8, node);
        set(node, tnode::state, tnode::EMPTY);
        set(v, vehicle::occupant_id, 999u);
        for (u32 at = 884; at < 916; at += 4) wr32(v + at, 0xFFFFFFFFu);  // no voices, as construction leaves them
        for (u32 k = 0; k < 9; ++k) wrf(v + vehicle::orientation + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        wrf(v + vehicle::position_copy + 4, 10.0f * static_cast<float>(i));
        set(v + MODEL_AT, mobj::level, 10.0f);  // alive: the vehicle's own update runs to its end
        wr32(v + ID_AT, ENT_T);                  // the id part answers through the same methods
    }
}

void BM_FlyerFrame(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    // Built callees are called directly from here on, as in a real run.
    dispatch_route_built_calls(false);
    float t = 0.0f;
    const auto frame = [&] {
        t += 1.0f / 30.0f;
        entry::sync_time.set(t);
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::flyer_update_dispatch>(ctx, craft(i));
    };
    // The first frame only places each node's first sample: the measured frames take the later
    // ones, so even a single measured frame runs the whole sampling.
    frame();
    for (auto _ : st) frame();
    if (get(node_of(0), tnode::state) == tnode::EMPTY) st.SkipWithError("the model node took no sample");
    st.SetItemsProcessed(st.iterations() * COUNT);
    gcall<entry::world_object_statics_dtor>(ctx);
}
BENCHMARK(BM_FlyerFrame);

// ---- The same frame natively ---------------------------------------------------------------
using NQuat = native_node::Quat;
using NNode = native_node::Node;
// The craft's body as the simulation keeps it: origin, rows of four, the body-space inverse
// inertia and its world form.
struct NBody {
    float origin[4] = {}, rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, inv_inertia[3] = {1, 1, 1}, world_inv[12] = {};
    float step_velocity[3] = {}, velocity_increment[3] = {}, sleep_timer = 0.0f, rotation_copy[9] = {};
    u32 flags = 0;
    const void* shape = nullptr;
};
// The component holder: the component that runs now, or none.
struct NHolder {
    const void* current = nullptr;
};
// One stick axis as the axis steps keep it: the smoothed value, the stick, the centring rate, the
// stick gain and the limit.
struct NAxis {
    float value = 0.0f, stick = 0.0f, centre = 0.0f, gain = 0.0f, limit = 0.0f;
};
struct NCraft;
using Step = void (*)(NCraft&);
using Query = u32 (*)(const NCraft&);
using FQuery = float (*)(const NCraft&);
using Turn = void (*)(NCraft&, const Mat3&);
struct NCraft {
    std::array<Step, 25> steps;
    Query ramp_running, driven_outside, session_running, scans, tracked_id, occupant_id;
    FQuery cruise_limit, top_speed, least_speed;
    Turn apply_turn;
    NAxis yaw, pitch;
    float roll_rate = 0.0f, roll_angle = 0.0f, roll_decay = 0.0f, roll_accel = 0.0f, roll_max = 0.0f, roll_axis = 0.0f;
    // The speed model's tunables and state.
    float velocity[3] = {}, drift_rate = 0.0f, drag_rate = 0.0f, cruise_cap = 0.0f, thrust_gain = 0.0f, boost_gain = 0.0f,
          hold_speed = 0.0f, throttle = 0.0f, thrust_out = 0.0f;
    u8 hold_on = 0, scan_off = 0, avoid_off = 0;
    float avoid_time = 0.0f, aim_offset[2] = {}, aim_input[2] = {}, aim_scale[2] = {};
    u32 control = controllable::LOCAL_CONTROL, flags = 0, flags_b = 0, flags_c = 0, fflags = 0;
    float ramp = 0.0f, height_factor = 0.0f, pos[3] = {}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<i32, 8> voices;
    NHolder* holder = nullptr;
    const float* bounds = nullptr;  // the body's extents, none here
    NNode* node = nullptr;
    NBody* body = nullptr;
    u32 touched = 0;
    // The point effects, the tone, the sounds and the notice.
    i32 effect_count = 0;
    u8 engine_wanted = 0, engine_on = 0, slot0_fading = 0, slot1_fading = 0;
    float tone_pause = 0.0f, hold_timer = 0.0f, hold_time = 0.0f, axis_blend = 0.0f;
    u32 region_flags = 0, input_mapping = 0;
    Query related_id, takes_part, controller_id, target_id, hold_asked;
    FQuery cruise_query;
    // The vehicle part, for the vehicle's own update.
    native_frame::Vehicle part;
};

// The pose pulled from the body, and the craft's place and turn pushed back into it, the world
// inverse inertia following the new rows (the same sums as the simulation's).
void native_pull(NCraft& v) {
    if (v.body == nullptr) return;
    std::copy(v.body->origin, v.body->origin + 3, v.pos);
    for (u32 r = 0; r < 3; ++r) std::copy(v.body->rows + 4 * r, v.body->rows + 4 * r + 3, v.rot + 3 * r);
}
// The body's flag bits the push tests.
constexpr u32 B_ASLEEP = 1u << 0, B_STATIC = 1u << 4, B_KINEMATIC = 1u << 5, B_MOTION_1 = 1u << 6, B_TURNS = 1u << 7,
              B_DRIVE_2 = 1u << 19;
void native_wake(NBody& b) {
    if ((b.flags & B_STATIC) != 0) return;
    b.flags &= ~B_ASLEEP;
    b.sleep_timer = 0.0f;
}
// The push: the rotation goes to the body as rows (or to the handle's copy in drive mode 2), the
// origin follows the centre of mass when there is a shape, the world inverse inertia follows the
// new rows, and the craft's velocity turned into the world becomes the body's step velocity.
void native_push(NCraft& v, float step_scale) {
    NBody* b = v.body;
    if (b == nullptr) return;
    if ((b->flags & B_DRIVE_2) != 0) {
        std::copy(v.rot, v.rot + 9, b->rotation_copy);
    } else {
        float rows[12];
        for (u32 r = 0; r < 3; ++r) {
            for (u32 k = 0; k < 3; ++k) rows[4 * r + k] = v.rot[3 * k + r];
            rows[4 * r + 3] = 0.0f;
        }
        if ((b->flags & B_STATIC) == 0 && (b->flags & B_KINEMATIC) != 0) native_wake(*b);
        if (b->shape != nullptr) v.steps[24](v);  // the origin from the centre (no shape here)
        for (u32 r = 0; r < 3; ++r) std::copy(rows + 4 * r, rows + 4 * r + 3, b->rows + 4 * r);
        const bool still = ((b->flags & B_MOTION_1) != 0 && (b->flags & B_TURNS) == 0) || (b->flags & (B_KINEMATIC | B_STATIC)) != 0;
        if (still) {
            std::fill(b->world_inv, b->world_inv + 12, 0.0f);
        } else {
            const float* d = b->inv_inertia;
            const auto row = [b](u32 i, u32 j) { return b->rows[4 * i + j]; };
            for (u32 j = 0; j < 3; ++j) {
                for (u32 k = 0; k < 3; ++k) {
                    float sum = d[0] * row(0, j) * row(0, k);
                    sum += d[1] * row(1, j) * row(1, k);
                    sum += d[2] * row(2, j) * row(2, k);
                    b->world_inv[4 * j + k] = sum;
                }
                b->world_inv[4 * j + 3] = b->rows[3];
            }
        }
        if (b->shape != nullptr) v.steps[24](v);  // the centres and the box (no shape here)
    }
    const float* m = v.rot;
    const float* l = v.velocity;
    const float k = step_scale;
    float* out = (b->flags & B_MOTION_1) != 0 ? b->velocity_increment : b->step_velocity;
    for (u32 r = 0; r < 3; ++r) out[r] = (m[3 * r] * l[0] + m[3 * r + 1] * l[1] + m[3 * r + 2] * l[2]) * k;
    native_wake(*b);
}

// The frame's tunables, read through pointers as the guest reads its data words.
struct NTunables {
    float dt = 1.0f / 30.0f, ramp_top = 1.0f, ramp_bottom = 0.0f, a = 100.0f, b = 0.5f, c = 1.0f;
    float step_scale = 1.0f, quat_unit = 1.0f, quat_half = 0.5f, gap = 1.0f, still = 1.0e-4f, unit = 1.0f, blend = 0.1f, now = 0.0f, sync = 0.0f;
    u8 stopped = 0;
    float idle_axis = 0.0f, speed_cap = 0.0f, hold_limit = 0.0f, hold_gain = 0.0f, avoid_unit = 0.0f;
    float voice_factor_a = 0.0f, voice_factor_b = 0.0f, voice_scale = 0.0f;
    i32 local_players = 0;
    float effect_margin = 0.0f;
};
NTunables* g_tun = nullptr;
// The objects by id, the occupants' local player slots by id and the local players' controllers
// (slot, watched id), as the game keeps them (none of them hold anything here).
std::unordered_map<u32, NCraft*>* g_ids = nullptr;
std::unordered_map<u32, u32>* g_occupant_slots = nullptr;
struct NController {
    u32 slot, watched;
};
std::vector<NController>* g_controllers = nullptr;
void (*g_voice_set)(i32, float) = nullptr;

bool native_component_runs(const NCraft& v) { return v.holder != nullptr && v.holder->current != nullptr; }
NCraft* native_find(u32 id) {
    const auto it = g_ids->find(id);
    return it != g_ids->end() ? it->second : nullptr;
}
float native_abs(float v) { return v < 0.0f ? -v : v; }
float native_decay(float v, float step) {
    if (v > 0.0f) return v <= step ? 0.0f : v - step;
    return step >= -v ? 0.0f : v + step;
}

// The region scan: only a craft whose method says it scans walks the regions (none here).
void native_region_scan(NCraft& v) {
    if (v.scans(v) == 0 || v.scan_off != 0) return;
    v.steps[1](v);
}
// The aim offsets follow their inputs while a target is tracked, else 0.
void native_scale_pair(NCraft& v) {
    if ((v.control & controllable::LOCAL_CONTROL) == 0) return;
    const bool tracking = (v.control & 0x8000u) != 0;
    for (u32 k = 0; k < 2; ++k) v.aim_offset[k] = tracking ? v.aim_input[k] * v.aim_scale[k] : 0.0f;
}
void native_toggle(NCraft& v) {
    if ((v.flags & (1u << 13)) == 0) return;
    v.steps[9](v);
}
void native_axis(NCraft& v, NAxis& a) {
    const float t = g_tun->dt;
    if ((v.control & 0x8000u) != 0) return v.steps[18](v);
    float x = native_decay(a.value, a.centre * t);
    x = x + (a.stick * a.gain) * t;
    if (x < -a.limit) x = -a.limit;
    if (x > a.limit) x = a.limit;
    a.value = x;
}
// The levelling delay: only a local craft whose occupant's player has the option counts down.
void native_level_delay(NCraft& v) {
    if ((v.control & controllable::LOCAL_CONTROL) == 0) return;
    const auto occupant = g_occupant_slots->find(v.occupant_id(v));
    const u32 k = occupant != g_occupant_slots->end() ? occupant->second : 0u;
    if (g_tun->local_players <= 0 || k >= static_cast<u32>(g_tun->local_players)) return;
    v.steps[20](v);
}
void native_speed_model(NCraft& v) {
    const float t = g_tun->dt;
    float* vel = v.velocity;
    float d[3], e[3];
    for (u32 k = 0; k < 3; ++k) d[k] = (v.drift_rate * vel[k]) * t;
    const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], vv = vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2];
    if (dd > vv) std::copy(vel, vel + 3, d);
    if (d[2] > 0.0f) d[2] = 0.0f;
    for (u32 k = 0; k < 3; ++k) vel[k] -= d[k];
    float thr = v.throttle;
    if (v.hold_on != 0 && v.tracked_id(v) != 999u) {
        if (native_find(v.tracked_id(v)) != nullptr) {
            const float sp = std::sqrt(native_abs(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]));
            const float mag = std::min(g_tun->hold_limit, g_tun->hold_gain * native_abs(v.hold_speed - sp));
            thr = v.hold_speed > sp ? mag : -mag;
        }
    }
    const bool boosting = (v.flags & 0x4u) != 0;
    const float cruise = v.cruise_limit(v);
    bool above = false, below = false;
    if (!boosting) {
        if (cruise < vel[2]) {
            thr = std::min(thr, v.cruise_cap);
            above = true;
        } else if (cruise >= vel[2]) {
            below = true;
        }
    }
    for (u32 k = 0; k < 3; ++k) e[k] = (v.drag_rate * vel[k]) * t;
    const float thrust = ((boosting ? v.boost_gain : v.thrust_gain) * thr) * t;
    v.thrust_out = thrust;
    float n[3] = {vel[0] - e[0], vel[1] - e[1], vel[2] - e[2] + thrust};
    if (n[2] == 0.0f) n[2] = std::max(v.least_speed(v), 0.0f);
    n[2] = std::min(n[2], std::min(v.top_speed(v), g_tun->speed_cap));
    n[2] = std::max(n[2], v.least_speed(v));
    if (above) n[2] = std::max(n[2], cruise);
    if (below) n[2] = std::min(n[2], cruise);
    std::copy(n, n + 3, vel);
}
// The avoidance's checks: with the sticks free, nothing held or running, no turn under way and no
// body extents, it looks no further.
void native_terrain_avoid(NCraft& v) {
    if (v.avoid_off != 0) return;
    const float c0 = g_tun->avoid_unit;
    if ((v.flags_b & 8) != 0 || native_component_runs(v) || v.pitch.stick > c0 || v.yaw.stick > c0) {
        v.avoid_time = 0.0f;
        return;
    }
    if (v.avoid_time > 0.0f || v.bounds == nullptr) return;
    v.steps[22](v);
}
// The voices take the factor the first local player's watched craft asks for.
void native_voice_factor(NCraft& v) {
    bool flag = false;
    for (const NController& c : *g_controllers) {
        if (c.slot != 0) continue;
        if (c.watched != 999u) {
            const NCraft* f = native_find(c.watched);
            flag = f != nullptr && (f->control & (1u << 13)) != 0;
        }
        break;
    }
    const float factor = flag ? g_tun->voice_factor_a : g_tun->voice_factor_b;
    g_tun->voice_scale = factor;
    for (const i32 h : v.voices)
        if (h != -1) g_voice_set(h, factor);
}

// The view of the craft's player is made current only with more than one local player.
void native_view_select(NCraft& v) {
    if (g_tun->stopped != 0 || static_cast<u32>(g_tun->local_players) < 2u) return;
    if (native_find(v.controller_id(v)) != nullptr) v.steps[0](v);
}
// The proximity tone runs only for a craft in play with a related object.
void native_tone(NCraft& v) {
    if (!(v.part.level > 0.0f) || v.takes_part(v) == 0 || v.related_id(v) == 999u) return;
    v.tone_pause -= g_tun->dt;
    v.steps[3](v);
}
// The point effects: made once (no model here: given up for good), on above the cruise limit
// plus a margin, off otherwise.
constexpr u32 EFFECTS_ON = 0x80000000u;
void native_point_effects(NCraft& v) {
    if (v.effect_count == 0) {
        v.steps[10](v);  // the class's count and effect
        if (v.part.model == 0) v.effect_count = -1;
    }
    bool wanted = false;
    if (g_tun->stopped == 0 && v.part.level > 0.0f) {
        const float threshold = v.cruise_query(v) + g_tun->effect_margin;
        const float* vel = v.velocity;
        wanted = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]) > threshold;
    }
    if (wanted == ((v.flags & EFFECTS_ON) != 0)) return;
    v.steps[10](v);
    v.flags ^= EFFECTS_ON;
}
// The event sound's two fading slots, and the slot-0 voice following the craft.
void native_crossfade(NCraft& v) {
    if (v.slot0_fading == 1 && v.voices[4] != -1) v.steps[11](v);
    if (v.slot1_fading == 1 && v.voices[5] != -1) v.steps[11](v);
    if (v.voices[4] != -1) v.steps[11](v);
}
// Whether steering follows the tracked object this frame: the hold timer, then the lock's view
// window or the aim cone (which needs the target live in the active objects).
void native_tracking(NCraft& v) {
    v.control &= ~controllable::TARGET_IN_VIEW;
    if ((v.control & controllable::LOCAL_CONTROL) == 0) return;
    bool holding = false;
    if (v.input_mapping != 0) {
        if (v.hold_asked(v) != 0) {
            v.hold_timer = v.hold_time;
            holding = v.hold_time > 0.0f;
        } else if (v.hold_timer > 0.0f) {
            v.hold_timer -= g_tun->dt;
            holding = v.hold_timer > 0.0f;
        }
    }
    bool on = false;
    if ((v.control & controllable::TARGET_LOCK) != 0) {
        v.steps[12](v);
    } else if (!holding) {
        const u32 id = v.target_id(v);
        const NCraft* o = id == 999u ? nullptr : native_find(id);
        if (o != nullptr) v.steps[12](v);
    }
    if (on) v.control |= controllable::TARGET_IN_VIEW;
}
void native_engine_sound(NCraft& v) {
    if (v.engine_wanted == 0) return;
    v.steps[13](v);
}
// The notice shows inside its region; outside, the body's flag 29 is let go unless held.
void native_notice(NCraft& v) {
    if ((v.region_flags & 0x40u) == 0) {
        if ((v.flags_b & 0x8u) == 0) v.flags_b &= ~0x4u;
        return;
    }
    v.steps[16](v);
    v.flags_b |= 0x4u;
    if (v.axis_blend > 0.0f) v.axis_blend = 0.0f;
}

// The three turns: each builds its matrix with the game's own trigonometry (bit-exact on every
// host, as a port must) and hands it to the craft's method.
void native_yaw(NCraft& v) {
    native_axis(v, v.yaw);
    v.apply_turn(v, matrix_from_euler(0.0f, v.yaw.value * g_tun->dt, 0.0f));
}
void native_pitch(NCraft& v) {
    native_axis(v, v.pitch);
    v.apply_turn(v, matrix_from_euler(v.pitch.value * g_tun->dt, 0.0f, 0.0f));
}
void native_roll(NCraft& v) {
    const float t = g_tun->dt, step = v.roll_decay * t;
    float rate = native_decay(v.roll_rate, step);
    rate = (v.roll_axis * v.roll_accel) * t + rate;
    if (rate > v.roll_max) rate = v.roll_max;
    if (-v.roll_max > rate) rate = -v.roll_max;
    v.roll_rate = rate;
    v.roll_angle += rate * t;
    if ((v.flags_c & 1u) == 0 && v.ramp_running(v) == 0) v.roll_angle = 0.0f;
    v.apply_turn(v, matrix_from_euler(0.0f, 0.0f, v.roll_rate * t));
    if ((v.flags & 0x80u) == 0) return;
    v.steps[21](v);  // the levelling (its flag is off here)
}

void place_node(NCraft& v) {
    const NQuat q = native_node::quat_of_rows(v.rot, g_tun->quat_unit, g_tun->quat_half);
    native_node::sample(*v.node, v.pos, q, g_tun->sync, g_tun->gap, g_tun->still, g_tun->unit, g_tun->now, g_tun->blend);
}

void native_frame(NCraft& v) {
    native_view_select(v);
    if (v.ramp_running(v) != 0) {
        if ((v.fflags & 4) != 0) v.ramp = std::min(v.ramp + g_tun->dt, g_tun->ramp_top);
        else v.ramp = std::max(v.ramp - g_tun->dt, g_tun->ramp_bottom);
    }
    native_region_scan(v);
    if (v.driven_outside(v) != 0) v.steps[2](v);
    if ((v.control & (controllable::LOCAL_CONTROL | 0x10)) != 0) native_tone(v);
    if (!native_component_runs(v)) {
        if ((v.control & controllable::LOCAL_CONTROL) != 0 && v.driven_outside(v) == 0) {
            if ((v.fflags & 4) != 0) v.steps[4](v);
            v.steps[5](v);
            native_pull(v);  // the pose pulled
        } else {
            v.steps[6](v);
        }
    } else if ((v.control & controllable::LOCAL_CONTROL) != 0) {
        v.steps[7](v);
    }
    v.steps[8](v);  // the effects step (not built: a stand-in on both sides)
    native_point_effects(v);
    native_crossfade(v);
    native_scale_pair(v);
    native_tracking(v);
    native_engine_sound(v);
    native_toggle(v);
    const float a = g_tun->a, b = g_tun->b, c = g_tun->c, y = v.pos[1], ab2 = (a * b) * (a * b);
    float g = std::min(c, (y * y - ab2) / (a * a - ab2));
    if (!(g > 0.0f)) g = 0.0f;
    v.height_factor = c - g;
    const bool stopped = g_tun->stopped != 0;
    if (stopped || v.session_running(v) == 0) v.steps[15](v);
    if ((v.control & controllable::LOCAL_CONTROL) != 0) native_notice(v);
    if ((v.flags_b & 8) == 0 && (v.flags & vehicle::DRIFT_COPY) == 0 && !stopped && (v.control & controllable::LOCAL_CONTROL) != 0 &&
        v.driven_outside(v) == 0) {
        if ((v.flags & 0x20) != 0) {
            v.steps[17](v);
            v.steps[17](v);
        }
        native_yaw(v);
        native_pitch(v);
        native_level_delay(v);
        native_roll(v);
        native_speed_model(v);
        native_terrain_avoid(v);
        native_push(v, g_tun->step_scale);  // the body push
        place_node(v);
    }
    native_voice_factor(v);
    v.steps[23](v);  // the contacts (not built: a stand-in on both sides)
    v.part.ask(v.part);  // the frame's end
    if ((v.flags_c & 1) != 0 && v.ramp_running(v) != 0) v.steps[23](v);
    native_frame::vehicle_frame(v.part);
}

void BM_FlyerFrameNativeLoop(benchmark::State& st) {
    NTunables tun;
    g_tun = &tun;
    std::unordered_map<u32, NCraft*> ids;
    std::unordered_map<u32, u32> occupant_slots;
    std::vector<NController> controllers;
    g_ids = &ids;
    g_occupant_slots = &occupant_slots;
    g_controllers = &controllers;
    g_voice_set = [](i32 h, float f) { bench::consume(h), bench::consume(f); };
    std::vector<NNode> nodes(COUNT);
    std::vector<NCraft> crafts(COUNT);
    std::vector<NBody> bodies(COUNT);
    std::vector<native_frame::Body> part_bodies(COUNT);
    native_frame::World world;
    native_frame::g_world = &world;
    for (u32 i = 0; i < COUNT; ++i) {
        NCraft& v = crafts[i];
        for (Step& s : v.steps) s = [](NCraft& n) { bench::consume(++n.touched); };
        v.ramp_running = v.driven_outside = v.scans = [](const NCraft& n) { return benchmark::DoNotOptimize(n.flags), 0u; };
        v.session_running = [](const NCraft& n) { return benchmark::DoNotOptimize(n.flags), 1u; };
        v.tracked_id = v.occupant_id = [](const NCraft& n) { return benchmark::DoNotOptimize(n.flags), 999u; };
        v.cruise_limit = v.top_speed = v.least_speed = [](const NCraft& n) { return benchmark::DoNotOptimize(n.flags), 0.0f; };
        v.voices.fill(-1);
        v.related_id = v.target_id = [](const NCraft& n) { return benchmark::DoNotOptimize(n.flags), 0u; };
        v.takes_part = v.controller_id = v.hold_asked = [](const NCraft& n) { return benchmark::DoNotOptimize(n.flags), 0u; };
        v.cruise_query = [](const NCraft& n) { return benchmark::DoNotOptimize(n.flags), 0.0f; };
        native_frame::Vehicle& p = v.part;
        p.ask = [](const native_frame::Vehicle& n) { return benchmark::DoNotOptimize(n.flags), 0u; };
        p.askf = [](const native_frame::Vehicle& n) { return benchmark::DoNotOptimize(n.flags), 0.0f; };
        p.deeper = [](native_frame::Vehicle& n) { bench::consume(++n.touched); };
        p.weapons = [](native_frame::Vehicle& n) { bench::consume(n.touched); };
        p.control = controllable::LOCAL_CONTROL;
        p.level = 10.0f;
        p.body = &part_bodies[i];
        v.apply_turn = [](NCraft& n, const Mat3& m) { benchmark::DoNotOptimize(m), ++n.touched; };
        v.node = &nodes[i];
        v.body = &bodies[i];
        v.pos[1] = 10.0f * static_cast<float>(i);
    }
    const auto frame = [&] {
        tun.sync += 1.0f / 30.0f;
        for (NCraft& v : crafts) native_frame(v);
        benchmark::DoNotOptimize(nodes.data());
        benchmark::DoNotOptimize(bodies.data());
    };
    frame();  // the first samples, as on the guest side
    for (auto _ : st) frame();
    g_tun = nullptr;
    native_frame::g_world = nullptr;
    g_ids = nullptr;
    g_occupant_slots = nullptr;
    g_controllers = nullptr;
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_FlyerFrameNativeLoop);
}  // namespace
