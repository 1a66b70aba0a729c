// The starfighter's chase camera and the vehicles' engine voices.
//
// FlyerCameraPose: one chase frame of one craft per iteration, with its one pull-in ray over a
// small level of quads (a floor and a wall behind the craft that the ray hits every frame), the
// world cast being the game's own. FlyerCameraPoseNative is the same frame written natively on
// host records (the craft's methods through function pointers, the same lags, turns, blend and
// pull-in factor, the same cast).
//
// VehicleEngineSound: one frame of `vehicle_engine_sound_step` for 32 vehicles, each with a
// running engine voice on the sound manager's real voice table, voice pool and player pool (the
// players are taken but not started: that needs the device's channels) and a listener in reach:
// every vehicle keeps its voice and eases its level and pitch. VehicleEngineSoundNative is the
// same loop natively over host voices, players and an id table of the players, doing the same
// lookups (the voice by handle, its root players for the reach, the controller twice for the
// player-aboard test). Goal for both pairs: within 2x of the native loop.
//   ondrel_bench --benchmark_filter='FlyerCameraPose|VehicleEngineSound'
#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/rotation.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/simulation/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/manager/players.h"
#include "tests/entities/starfighter/quad_world.h"

namespace {
constexpr u32 CRAFT = 0x09A00000u, VT = 0x09A80000u, POS = 0x09A90000u, EYE = 0x09A90100u, TURN = 0x09A90140u;
// Code addresses for the vehicles' methods, in the image's code range as the real methods are.
constexpr u32 FN = 0x08A33000u, FN_POS = FN, FN_ZERO = FN + 0x10, FN_HI = FN + 0x20;
constexpr u32 ID_AT = 0x700, HEAP = 0x09C00000u;
constexpr u32 VEHICLES = 0x09B00000u, DEF = 0x09B90000u, LOW = 0x09B90200u, COUNT = 32, SPAN = 0x800;
constexpr u32 INDEX_STACK_DELETE = 0x08BB0EF0u, INDEX_STACK_GIVE_BACK = 0x08BB0F00u;  // the pools' methods in the image

void position(CpuContext& c, u32) { c.v0() = POS; }
void zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void band_hi(CpuContext& c, u32) { c.setf(0, 10.0f); }

// The craft's tables and the image's constants the camera and the cast read.
bool common(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_POS, position}, {FN_ZERO, zero}, {FN_HI, band_hi}});
    bench::use_real_heap(HEAP);
    bench::fresh_context(ctx);
    guest_fill(VT - 16, 0, 0x400);
    wr32(VT - 16, ID_AT);
    for (u32 slot = 0; slot < 0x300; slot += 4) wr32(VT + slot, FN_ZERO);
    wr32(VT + controllable::vslot::position.bytes, FN_POS);
    guest_fill(POS, 0, 12);
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::ray_margin, 0.0f},        {&entry::tri_centroid_scale, 1.0f / 3.0f}, {&entry::tri_parallel_hi, 1e-6f},
        {&entry::tri_parallel_lo, -1e-6f}, {&entry::tri_miss_value, -1.0f},           {&entry::tri_bound, 1.0f},
        {&entry::boxtree_up_y, 1.0f},      {&entry::boxtree_ray_scale, 1.0f / 127.0f}, {&entry::boxtree_up_scale, 1.0f / 127.0f},
        {&entry::boxtest_start, -1.0f},    {&entry::boxtest_dir_low, 0.0f},          {&entry::boxtest_numerator, 1.0f},
        {&entry::boxtest_dir_high, 0.0f},  {&entry::game_delta, 1.0f / 30.0f},       {&entry::flyer_cam_one, 1.0f},
        {&entry::flyer_cam_lag_gain, 1.0f}, {&entry::flyer_cam_bank_low, -1.0f},      {&entry::flyer_cam_bank_high, 1.0f},
        {&entry::flyer_cam_pull_in, 1.0f}, {&entry::vehicle_engine_ramp_rate, 1.0f},
    };
    for (const auto& [var, v] : consts) var->set(v);
    return true;
}

// ---- The camera ------------------------------------------------------------------------------
bool camera_scene(CpuContext& ctx) {
    if (!common(ctx)) return false;
    std::vector<quad_world::Quad> quads;
    for (u32 i = 0; i < 16; ++i)
        quads.push_back(quad_world::floor_tile(-8.0f + 4.0f * (float)(i % 4), -8.0f + 4.0f * (float)(i / 4), -3.0f, 2.0f));
    quads.push_back({Vec3{-5, -5, -6}, Vec3{5, -5, -6}, Vec3{5, 5, -6}, Vec3{-5, 5, -6}});  // the wall behind
    quad_world::build(entry::sim_world_mesh, quads, [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    guest_fill(CRAFT, 0, 0x800);
    wr32(CRAFT, VT);
    set(CRAFT + ID_AT, oroot::id, 77u);
    for (u32 i = 0; i < 9; ++i) wrf(CRAFT + vehicle::orientation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    wrf(CRAFT + 608, 10.0f);  // the eye 10 behind the pivot
    wrf(CRAFT + 624, 1.0f);   // the clearance before a hit
    wrf(CRAFT + 628, 1.0f);   // the pull-out rate
    wrf(CRAFT + 576, 2.0f);   // the lags' decay
    wrf(CRAFT + 580, 2.0f);
    wrf(CRAFT + 596, 0.5f), wrf(CRAFT + 592, 0.5f), wrf(CRAFT + 600, 0.5f);
    set(CRAFT, flyer::ramp, 1.0f);
    dispatch_route_built_calls(false);
    return true;
}

void BM_FlyerCameraPose(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!camera_scene(ctx)) return st.SkipWithError("guest memory");
    const u32 serial = entry::query_serial.get();
    for (auto _ : st) {
        gcall<entry::flyer_camera_pose>(ctx, CRAFT, EYE, TURN);
        benchmark::ClobberMemory();
    }
    st.counters["rays"] = benchmark::Counter((double)(entry::query_serial.get() - serial), benchmark::Counter::kAvgIterations);
    st.counters["pull_in"] = entry::flyer_cam_pull_in.get();
    if (!(entry::flyer_cam_pull_in.get() < 1.0f)) st.SkipWithError("the ray never hit the wall");
}
BENCHMARK(BM_FlyerCameraPose);

// The craft natively: its camera tunables and state, its methods through pointers.
struct NCraft {
    const float* (*position)(const NCraft&);
    u32 (*target)(const NCraft&);
    float (*class_float)(const NCraft&);
    u32 id = 77;
    Mat3 m = mat3_identity_value();
    float ahead = 0, lock_blend = 0, lock_rate = 0, pitch_lag = 0, yaw_lag = 0, pitch_decay = 2, yaw_decay = 2;
    float pitch_gain = 0, yaw_gain = 0, pitch_low = 0.5f, pitch_high = 0.5f, yaw_limit = 0.5f;
    float steer_pitch = 0, steer_yaw = 0, assist_pitch = 0, assist_yaw = 0, speed = 0, speed_distance = 0;
    float eye_distance = 10, ramp = 1, eye_height = 0, ray_drop = 0, ray_set_back = 0, clearance = 1, pull_out = 1;
    u8 lock = 0, saved = 0;
    Vec3 saved_eye{}, saved_angles{}, saved_velocity{}, local_velocity{};
    float blend_t = 0;
    static Mat3 mat3_identity_value() {
        Mat3 r{};
        r.m[0] = r.m[4] = r.m[8] = 1.0f;
        return r;
    }
};
struct NCamConst {
    float one = 1, dt = 1.0f / 30.0f, gain = 1, bank_gain = 0, bank_low = -1, bank_high = 1, pull_in = 1;
};

float n_decay(float lag, float rate, float dt) {
    const float next = lag - rate * (dt * lag);
    return (next == 0.0f || (next > 0.0f) != (lag > 0.0f)) ? 0.0f : next;
}
float n_min(float a, float b) { return a > b ? b : a; }
float n_max(float a, float b) { return a < b ? b : a; }

void native_camera(CpuContext& ctx, NCraft& v, NCamConst& k, u32 q, Vec3& eye, Mat3& turn) {
    const float one = k.one, dt = k.dt;
    const float* pp = v.position(v);
    const Vec3 p{pp[0], pp[1], pp[2]};
    const Vec3 pivot = p + mat3_apply(v.m, Vec3{0.0f, 0.0f, v.ahead});
    float b = v.lock_blend;
    const bool locking = v.lock != 0 && v.target(v) != OBJECT_ID_NONE;
    b = locking ? n_min(b + v.lock_rate * dt, one) : n_max(b - v.lock_rate * dt, 0.0f);
    v.lock_blend = b;
    if (v.steer_pitch == 0.0f) v.pitch_lag = n_decay(v.pitch_lag, v.pitch_decay, dt);
    if (v.steer_yaw == 0.0f) v.yaw_lag = n_decay(v.yaw_lag, v.yaw_decay, dt);
    float lp = v.pitch_lag - v.assist_pitch * v.pitch_gain * k.gain;
    float ly = v.yaw_lag - v.yaw_gain * v.assist_yaw * k.gain;
    lp = n_max(n_min(lp, v.pitch_high), -v.pitch_low);
    ly = n_max(n_min(ly, v.yaw_limit), -v.yaw_limit);
    v.pitch_lag = lp, v.yaw_lag = ly;
    const float bank = n_min(n_max(v.assist_yaw * v.class_float(v) * k.bank_gain, k.bank_low), k.bank_high);
    const Mat3 r = matrix_from_euler((one - b) * lp, (one - b) * ly, bank);
    const float s = (one - b) * (v.speed_distance * v.speed) + v.eye_distance * v.ramp;
    const Vec3 w = pivot + mat3_apply(v.m, mat3_apply(r, Vec3{0.0f, v.eye_height, -v.ahead - s}));
    const Vec3 o = pivot + mat3_apply(v.m, mat3_apply(r, Vec3{0.0f, -v.ray_drop, -v.ahead - v.ray_set_back}));
    const Vec3 d = w - o;
    const float d2 = dot3(d, d);
    if (d2 > 0.0f) {
        const float n = std::sqrt(std::fabs(d2)), inv = one / n;
        float f = one;
        vec3_put(q + query::origin, o);
        vec3_put(q + query::direction, d * inv);
        set(q, query::excluded_id, v.id);
        set(q, query::max_distance, n);
        set(q, query::flags, 0u), set(q, query::exclude_mask, 0x4C04u), set(q, query::include_mask, 0xFFFFFFFFu);
        const u32 res = gcall<entry::raycast_world>(ctx, q);
        if (get(res, qresult::world_hit) != 0)
            f = n_min(n_max(get(res, qresult::distance) * inv - inv * v.clearance, 0.0f), one);
        float g = k.pull_in;
        if (g > f) g = f;
        else if (f > g) g = n_min(n_min(g + v.pull_out * dt, f), one);
        k.pull_in = g;
    }
    const float g = k.pull_in;
    eye = w * g + o * (one - g);
    turn = mat3_mul(v.m, r);
    v.saved_eye = eye;
    v.saved_angles = euler_from_matrix(turn);
    v.saved_velocity = mat3_apply(v.m, v.local_velocity);
    v.saved = 1;
    v.blend_t = 0.0f;
}

void BM_FlyerCameraPoseNative(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!camera_scene(ctx)) return st.SkipWithError("guest memory");
    static const float origin[3] = {0, 0, 0};
    NCraft v;
    v.position = [](const NCraft&) { return &origin[0]; };
    v.target = [](const NCraft& c) { return benchmark::DoNotOptimize(c.id), 999u; };
    v.class_float = [](const NCraft& c) { return benchmark::DoNotOptimize(c.id), 0.0f; };
    NCamConst k;
    const u32 q = gcall<entry::cxx_operator_new>(ctx, 128u);
    Vec3 eye{};
    Mat3 turn{};
    const u32 serial = entry::query_serial.get();
    for (auto _ : st) {
        native_camera(ctx, v, k, q, eye, turn);
        benchmark::DoNotOptimize(eye);
        benchmark::DoNotOptimize(turn);
    }
    st.counters["rays"] = benchmark::Counter((double)(entry::query_serial.get() - serial), benchmark::Counter::kAvgIterations);
    st.counters["pull_in"] = k.pull_in;
}
BENCHMARK(BM_FlyerCameraPoseNative);

// ---- The engine voices -----------------------------------------------------------------------
u32 vehicle_at(u32 i) { return VEHICLES + SPAN * i; }

bool sound_scene(CpuContext& ctx) {
    if (!common(ctx)) return false;
    wr32(VT + 644, FN_HI);  // the speed band the levels are read against: 0 .. 10
    wr32(entry::index_stack_vtable + 4, INDEX_STACK_DELETE);
    wr32(entry::index_stack_vtable + 8, INDEX_STACK_GIVE_BACK);
    game_image_slots_bind();
    gcall<entry::sound_voices_init>(ctx);
    gcall<entry::sound_player_pool_static>(ctx, 1u, 0xFFFFu);
    entry::sound_listener_count.set(1);
    vec3_put(entry::sound_listener_positions, Vec3{0.0f, 0.0f, 10.0f});
    guest_fill(LOW, 0, 0x40);
    entry::sound_device_pool_low.set(LOW);
    entry::sound_device_pool_high.set(0u);
    entry::sound_device_channel_count.set(64);
    entry::level_a_top.set(1.0f);
    entry::level_a_band_min.set(0.0f);
    entry::level_b_top_value.set(1.0f);
    entry::level_b_band_min.set(0.0f);
    guest_fill(DEF, 0, sdef::size);
    set(DEF, sdef::far_distance, 50.0f);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 v = vehicle_at(i);
        guest_fill(v, 0, SPAN);
        wr32(v, VT);
        set(v + ID_AT, oroot::id, 300 + i);
        set(v, vehicle::speed, 0.25f * (float)i);
        wrf(v + 640, 1.0f);  // the first level's scale
        wrf(v + 648, 1.0f);
        wrf(v + 652, 1.0f);
        const i32 h = index_pool_take(entry::sound_voice_pool.get());
        const u32 voice = entry::sound_voice_table.get() + svoice::size * (u32)h;
        set(voice, svoice::active, u8{1});
        set(voice, svoice::released, u8{0});
        set(voice, svoice::distance_scale, 1.0f);
        gcall<entry::sound_player_alloc>(ctx, voice + svoice::roots.offset);
        set(rd32(voice + svoice::roots.offset), splayer::owner, DEF);
        set(v, vehicle::voice_a, h);
        set(v, vehicle::byte880, u8{1});
        set(v, vehicle::byte881, u8{1});
    }
    dispatch_route_built_calls(false);
    return true;
}

void BM_VehicleEngineSound(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!sound_scene(ctx)) return st.SkipWithError("guest memory");
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::vehicle_engine_sound_step>(ctx, vehicle_at(i));
        benchmark::ClobberMemory();
    }
    u32 running = 0;
    for (u32 i = 0; i < COUNT; ++i) running += get(vehicle_at(i), vehicle::voice_a) >= 0 ? 1u : 0u;
    st.counters["running"] = (double)running;
    if (running != COUNT) st.SkipWithError("a voice stopped");
    gcall<entry::sound_player_pool_static>(ctx, 0u, 0xFFFFu);
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_VehicleEngineSound);

// Natively: host voices, players and vehicles of the game's shapes, the vehicle's methods through
// pointers, the same tests, targets and ramps. As in the game, each voice is found by its handle
// (bounds-checked), its reach is the largest of its root players' definitions, its level, pitch
// and position go to its channel players, the two targets each read the speed band through the
// vehicle's methods, and the player-aboard test (in the keep test and in the first target) asks
// the vehicle for its controller and looks that id up in the players' id table.
struct NDef {
    float far = 50;
};
struct NPlayer {
    const NDef* owner = nullptr;
    float volume = 1, pitch = 1, pos[3] = {};
};
constexpr u32 N_PLAYERS = 4;
struct NVoice {
    u8 active = 1;
    float pos[3] = {}, volume = 1, pitch = 1, distance_scale = 1;
    std::array<const NPlayer*, N_PLAYERS> roots{};
    u32 channel_count = 0;
    std::array<NPlayer*, N_PLAYERS> channels{};
};
// A player record in an id table: buckets of linked nodes, the id kept in the object.
struct NRider {
    u32 id = 0, aboard = 999;
};
struct NIdNode {
    const NRider* item;
    const NIdNode* next;
    u8 deleted;
};
struct NIdTable {
    std::vector<const NIdNode*> buckets;
    const NRider* find(u32 id) const {
        if (id == 999 || buckets.empty()) return nullptr;
        for (const NIdNode* n = buckets[id & (u32)(buckets.size() - 1)]; n != nullptr; n = n->next)
            if (n->deleted == 0 && n->item->id == id) return n->item;
        return nullptr;
    }
};
struct NVehicle {
    float (*hi)(const NVehicle&);
    float (*lo)(const NVehicle&);
    const float* (*position)(const NVehicle&);
    u32 (*controller)(const NVehicle&);
    u8 on = 1, wanted = 1;
    int voice = 0;
    u32 id = 0, ring_next = 0, flags_c = 0, control = 0;
    u16 type = 0;
    float speed = 0, scale_a = 1, fighter_a = 1, top_a = 1, away_a = 1, scale_b = 0, top_b = 0;
    float local_v[3] = {};
};
struct NPool {
    u32 taken = 0;
};
struct NSound {
    std::vector<NVoice> voices;
    u32 voice_count = 0;
    float listeners[4][3] = {{0, 0, 10}};
    i32 listener_count = 1;
    i32 total = 64;
    const NPool* low = nullptr;
    const NPool* high = nullptr;
    NIdTable players;
    float dt = 1.0f / 30.0f, rate = 1;
    float a_top = 1, a_band_min = 0, b_top = 1, b_band_min = 0;
};
float ramp_to(float c, float t, float s) {
    if (t > c) return c + s > t ? t : c + s;
    if (t < c) return c - s < t ? t : c - s;
    return c;
}
NVoice* native_voice(NSound& s, int h) {
    return h >= 0 && (u32)h < s.voice_count && !s.voices.empty() ? &s.voices[(size_t)h] : nullptr;
}
bool in_range(const NSound& s, const float* p, float r) {
    const i32 n = std::min(std::max(s.listener_count, 0), 4);
    for (i32 i = 0; i < n; ++i) {
        const float* l = s.listeners[i];
        const float d[3] = {p[0] - l[0], p[1] - l[1], p[2] - l[2]};
        if (r * r > d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) return true;
    }
    return false;
}
i32 native_free(const NSound& s) {
    i32 used = 0;
    if (s.low != nullptr) used = (i32)s.low->taken + (s.high != nullptr ? (i32)s.high->taken : 0);
    return s.total - used;
}
bool native_aboard(const NSound& s, const NVehicle& v) {
    const NRider* p = s.players.find(v.controller(v));
    if (p == nullptr || p->aboard == 999) return false;
    return p->aboard == v.id;  // (the chain walk past the vehicle itself is not reached here)
}
float native_reach(const NVoice& vc) {
    float best = 0;
    for (const NPlayer* p : vc.roots) {
        if (p == nullptr) break;
        const float d = (p->owner != nullptr ? p->owner->far : 0.0f) * vc.distance_scale;
        if (!(best >= d)) best = d;
    }
    return best;
}
struct NBand {
    float hi, lo;
    float clamp(float x) const { return !(x <= hi) ? hi : !(x >= lo) ? lo : x; }
};
NBand native_band(const NVehicle& v) {
    const float hi = v.hi(v), lo = v.lo(v);
    return {hi, lo < 0.0f ? 0.0f : lo};
}
float native_level_a(const NSound& s, const NVehicle& v) {
    const NBand b = native_band(v);
    const float sp = b.clamp(v.speed), k = s.a_top;
    const float l = b.hi - b.lo > s.a_band_min ? (sp - b.lo) / (b.hi - b.lo) : k;
    float level = (k - l) * v.scale_a + (v.top_a * v.scale_a) * l;
    if (v.type == 0x8004 && (v.flags_c & vehicle::NO_STARFIGHTER_FACTOR) == 0) level *= v.fighter_a;
    if (!native_aboard(s, v)) level *= v.away_a;
    return level;
}
float native_level_b(const NSound& s, const NVehicle& v) {
    const NBand b = native_band(v);
    float sp = v.speed;
    if ((v.control & controllable::LOCAL_CONTROL) != 0)
        sp = std::sqrt(std::fabs(v.local_v[0] * v.local_v[0] + v.local_v[1] * v.local_v[1] + v.local_v[2] * v.local_v[2]));
    sp = b.clamp(std::fabs(sp));
    const float k = s.b_top, l = b.hi - b.lo > s.b_band_min ? (sp - b.lo) / (b.hi - b.lo) : k;
    return (k - l) * v.scale_b + (v.top_b * v.scale_b) * l;
}
void native_engine(NSound& s, NVehicle& v) {
    if (v.wanted == 0 || v.voice < 0) return;
    NVoice* vc = native_voice(s, v.voice);
    const float reach = vc != nullptr ? native_reach(*vc) : 0.0f;
    if (!(in_range(s, v.position(v), reach) && (native_aboard(s, v) || native_free(s) >= 6))) {
        v.on = 0;
        v.voice = -1;
        return;
    }
    if (vc == nullptr || vc->active == 0) return void(v.on = 0);
    const float volume = native_level_a(s, v), param = native_level_b(s, v);
    const float* p = v.position(v);
    for (u32 i = 0; i < 3; ++i) vc->pos[i] = p[i];
    for (u32 i = 0; i < vc->channel_count && i < N_PLAYERS; ++i)
        for (u32 j = 0; j < 3; ++j) vc->channels[i]->pos[j] = p[j];
    const float step = s.rate * s.dt;
    vc->volume = ramp_to(vc->volume, volume, step);
    for (u32 i = 0; i < vc->channel_count && i < N_PLAYERS; ++i) vc->channels[i]->volume = vc->volume;
    vc->pitch = ramp_to(vc->pitch, param, step);
    for (u32 i = 0; i < vc->channel_count && i < N_PLAYERS; ++i) vc->channels[i]->pitch = vc->pitch;
}

void BM_VehicleEngineSoundNative(benchmark::State& st) {
    static const float origin[3] = {0, 0, 0};
    static const NDef def;
    NSound s;
    s.voices.resize(COUNT);
    s.voice_count = COUNT;
    std::vector<NPlayer> players(COUNT);
    const NPool low;
    s.low = &low;
    std::vector<NVehicle> vs(COUNT);
    for (u32 i = 0; i < COUNT; ++i) {
        players[i].owner = &def;
        s.voices[i].roots[0] = &players[i];
        NVehicle& v = vs[i];
        v.hi = [](const NVehicle& n) { return benchmark::DoNotOptimize(n.on), 10.0f; };
        v.lo = [](const NVehicle& n) { return benchmark::DoNotOptimize(n.on), 0.0f; };
        v.position = [](const NVehicle&) { return &origin[0]; };
        v.controller = [](const NVehicle& n) { return benchmark::DoNotOptimize(n.on), 0u; };
        v.voice = (int)i;
        v.id = 300 + i;
        v.type = 0x801D;
        v.speed = 0.25f * (float)i;
    }
    for (auto _ : st) {
        for (NVehicle& v : vs) native_engine(s, v);
        benchmark::DoNotOptimize(s.voices.data());
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_VehicleEngineSoundNative);
}  // namespace
