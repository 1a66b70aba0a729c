// The 0x801d vehicle's frame for 32 vehicles steered on this machine: `vehicle_b_update` (the
// pose from the body, the shared services, the part-model or clip step, strafe, yaw, aim pitch,
// speed, idle timers, the push into the body and the model node's new sample, the vehicle's base
// update) and then its chase camera `vehicle_b_camera_frame` (one world ray each over a small
// level whose wall stands behind every vehicle). Half the vehicles carry three part models, the
// other half an animated body with a driver, holding its clip state (state 1, the playback step
// from the speed). Real simulation bodies, the real object tables; the vehicles' class methods
// are doubles at code addresses, the frame turn is the built one the class tables name, the two
// placeholders (effects, contacts) do nothing. The part models are plain 320-byte records in the
// slots the spawn's set-up fills (only their rate word is read or written here).
//
// VehicleBFrameNative is the same loop written natively on host records: the same own steps
// (strafe, yaw with its axis smoothing and frame turn, pitch, speed, idle timers, part rates or
// the clip's playback step, the body push, the node sample, the camera with the same cast), the
// class's methods and the services of other subsystems (view choice, effects, sounds, tracking,
// contacts, base update) as calls through pointers that do nothing.
//   ondrel_bench --benchmark_filter=VehicleBFrame
#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "bench/native_node_sample.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/rotation.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "runtime/core/dispatch.h"
#include "tests/entities/starfighter/quad_world.h"
#include "tests/simulation/sim_start_up.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
using namespace vehicle_b;
// One block holds the class table, vehicles, nodes and camera results. The vehicles take 32 *
// 0x800 = 0x10000 bytes and end at DATA + 0x11000, well below the nodes at DATA + 0x20000; a
// larger COUNT or SPAN must keep these areas apart.
constexpr u32 DATA = 0x09200000u;
constexpr u32 VT = DATA + 0x100;  // the class table (its two offset words before it)
constexpr u32 VEHICLES = DATA + 0x1000, SPAN = 0x800, COUNT = 32;
constexpr u32 NODES = DATA + 0x20000, NODE_SPAN = 0x80;
constexpr u32 EYES = DATA + 0x22000;  // per vehicle: eye (16) and camera rotation (36)
constexpr u32 POS_AT = 0x640, ROT_AT = 0x650;  // per vehicle: what its pose methods answer
constexpr u32 FN = 0x08A32000u;  // code addresses of the class's methods: FN + slot
// Lies past the last slot address, since the table is filled up to slot 0x300, so it cannot
// collide with any FN + slot address.
constexpr u32 FN_ZERO = FN + 0x400;
// These are byte offsets into the class table, not indexes; slot 312 is the 78th word counted from
// zero.
constexpr u32 SLOT_ROTATION = 312, SLOT_POSITION = 316, SLOT_TARGET = 348, SLOT_TOP = 644, SLOT_LEAST = 648,
              SLOT_CRUISE = 652, SLOT_TURN = 688;
constexpr u32 FRAME_TURN = 0x08A6CDF0u;  // the built frame turn (a label of `vehicle_body_pull_pose`)
constexpr u32 HEAP = 0x09C00000u;
constexpr float DT = 1.0f / 30.0f;
constexpr u32 ANIMATED = 0x20000;  // +1164 bit 17
constexpr u32 RATE_A_CASE = 0x08A531D4u;  // the per-frame case: playback from the speed

u32 vehicle_at(u32 i) { return VEHICLES + SPAN * i; }
u32 node_of(u32 i) { return NODES + NODE_SPAN * i; }
bool with_parts(u32 i) { return i % 2 == 0; }

void answer_zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
// One function serves six table slots: it recovers the slot from the address it was called at, so
// the addresses registered in ready must be exactly FN + slot. Both result registers are cleared
// first, so an integer answer does not leave a stale float behind, or the reverse.
void method(CpuContext& c, u32 at) {
    const u32 slot = at - FN, self = c.a0();
    c.v0() = 0;
    c.setf(0, 0.0f);
    // The two pose methods answer with an address inside the calling vehicle's own record, not
    // with a copy, so the data at ROT_AT and POS_AT must stay in place for the run.
    if (slot == SLOT_ROTATION) c.v0() = self + ROT_AT;
    else if (slot == SLOT_POSITION) c.v0() = self + POS_AT;
    else if (slot == SLOT_TARGET) c.v0() = OBJECT_ID_NONE;
    else if (slot == SLOT_TOP) c.setf(0, 100.0f);
    else if (slot == SLOT_LEAST) c.setf(0, -20.0f);
    else if (slot == SLOT_CRUISE) c.setf(0, 40.0f);
}

// The image's values the frame and the camera read (those no file gives set to plain ones).
struct Tunables {
    // Both benchmarks take their numbers from these defaults, the guest side through
    // guest_constants and the native side through NWorld, so a change here keeps the two loops
    // comparable.
    float dt = DT, idle_axis = 0.1f, idle_period = 10.0f, ceiling = 1000.0f;
    float part_forward = 1.0f, part_dot_low = -1.0f, part_rate = 0.5f, part_dead_zone = 0.01f;
    float anim_dot_high = 1.0f, anim_dot_low = -1.0f, state_fast = 80.0f, state_moving = 5.0f, state_reverse_fast = -10.0f,
          state_reverse = -2.0f, state_turn_neg = -0.5f, state_turn_pos = 0.5f, rate_a = 0.1f;
    float boom_full = 1.0f, aim_least_ahead = 0.5f, bank_scale = 0.5f, bank_low = -0.3f, bank_high = 0.3f;
    float quat_unit = 1.0f, quat_half = 0.5f, gap = 1.0f, still = 1.0e-4f, blend = 0.2f, step_scale = 1.0f;
};

// Per vehicle, the class's numbers (tunable cache and the own block), as a spawn leaves them.
struct Setup {
    // Shared in the same way: put_setup writes these into a guest vehicle, and NVehicle holds a
    // copy as its member s.
    float thrust = 10.0f, strafe = 2.0f, drag_a = 0.2f, drag_b = 0.1f, over_cruise = 0.5f;
    float pitch_top = 0.5f, pitch_bottom = -0.5f, yaw_centre = 1.0f, yaw_gain = 2.0f, yaw_limit = 1.0f;
    float pitch_centre = 1.0f, pitch_gain = 1.0f, pitch_limit = 1.0f;
    float track_toward = 1.0f, track_back = 2.0f, track_limit = 1.0f, track_gain = 2.0f;
    float aim_ahead = 20.0f, offset_decay = 1.0f, offset_growth = 0.5f, offset_top = 0.3f;
    float near_behind = 1.0f, eye_behind = 10.0f, boom_height = 2.0f, clearance = 0.1f, boom_recovery = 1.0f, eye_per_speed = 0.02f;
    float throttle = 1.0f, steer = 0.05f, pitch_stick = 0.3f, strafe_axis = 0.02f;
};

void guest_constants(const Tunables& k) {
    entry::game_delta.set(k.dt);
    entry::vehicle_b_idle_axis.set(k.idle_axis);
    entry::vehicle_b_idle_period.set(k.idle_period);
    entry::vehicle_b_speed_ceiling.set(k.ceiling);
    entry::vehicle_b_part_forward.set(k.part_forward);
    entry::vehicle_b_part_dot_low.set(k.part_dot_low);
    entry::vehicle_b_part_rate.set(k.part_rate);
    entry::vehicle_b_part_dead_zone.set(k.part_dead_zone);
    entry::vehicle_b_anim_dot_high.set(k.anim_dot_high);
    entry::vehicle_b_anim_dot_low.set(k.anim_dot_low);
    entry::vehicle_b_state_fast.set(k.state_fast);
    entry::vehicle_b_state_moving.set(k.state_moving);
    entry::vehicle_b_state_reverse_fast.set(k.state_reverse_fast);
    entry::vehicle_b_state_reverse.set(k.state_reverse);
    entry::vehicle_b_state_turn_neg.set(k.state_turn_neg);
    entry::vehicle_b_state_turn_pos.set(k.state_turn_pos);
    entry::vehicle_b_rate_a.set(k.rate_a);
    entry::vehicle_b_boom_full.set(k.boom_full);
    // The boom weight is running state rather than a constant. It starts at full length, so a
    // value below 1 after the run shows that a camera ray was cut short.
    entry::vehicle_b_boom_weight.set(k.boom_full);
    entry::vehicle_b_aim_least_ahead.set(k.aim_least_ahead);
    entry::vehicle_b_bank_scale.set(k.bank_scale);
    entry::vehicle_b_bank_low.set(k.bank_low);
    entry::vehicle_b_bank_high.set(k.bank_high);
    entry::quat_unit.set(k.quat_unit);
    entry::quat_half.set(k.quat_half);
    assumed_b_objects_stand_in();  // the object model's constants, the node unit (1) among them
    entry::sim_world_step_scale.set(k.step_scale);
    // What the world cast reads.
    const std::pair<const GuestVar<float>*, float> cast[] = {
        {&entry::ray_margin, 0.0f},        {&entry::tri_centroid_scale, 1.0f / 3.0f}, {&entry::tri_parallel_hi, 1e-6f},
        {&entry::tri_parallel_lo, -1e-6f}, {&entry::tri_miss_value, -1.0f},           {&entry::tri_bound, 1.0f},
        {&entry::boxtree_up_y, 1.0f},      {&entry::boxtree_ray_scale, 1.0f / 127.0f}, {&entry::boxtree_up_scale, 1.0f / 127.0f},
        {&entry::boxtest_start, -1.0f},    {&entry::boxtest_dir_low, 0.0f},          {&entry::boxtest_numerator, 1.0f},
        {&entry::boxtest_dir_high, 0.0f},
    };
    for (const auto& [var, v] : cast) var->set(v);
}

// A floor under the row of vehicles and a wall 6 behind them: every camera ray meets the wall.
std::vector<quad_world::Quad> level() {
    std::vector<quad_world::Quad> quads;
    for (u32 i = 0; i < 8; ++i) quads.push_back(quad_world::floor_tile(-70.0f + 20.0f * (float)i, 0.0f, -5.0f, 10.0f));
    // The wall stands at z = -6. A camera ray starts 1 behind its vehicle and, at speed 30, aims
    // for 10 + 0.02 * 30 = 10.6 behind, so it crosses the wall on the way.
    quads.push_back({Vec3{-80, -5, -6}, Vec3{80, -5, -6}, Vec3{80, 5, -6}, Vec3{-80, 5, -6}});
    return quads;
}
// Runs from -62 for vehicle 0 to 62 for vehicle 31, inside the wall's span of -80 to 80.
float x_of(u32 i) { return -62.0f + 4.0f * (float)i; }

// The raw offsets are the vehicle record's own layout; the name on the right of each write is the
// field the native loop uses for the same number.
void put_setup(u32 v, const Setup& s) {
    wrf(v + 504, s.drag_a), wrf(v + 512, s.drag_b), wrf(v + 516, s.over_cruise), wrf(v + 520, s.thrust), wrf(v + 524, s.strafe);
    wrf(v + 476, s.yaw_centre), wrf(v + 480, s.yaw_gain), wrf(v + 484, s.yaw_limit);
    wrf(v + 464, s.pitch_centre), wrf(v + 468, s.pitch_gain), wrf(v + 472, s.pitch_limit);
    wrf(v + 556, s.track_toward), wrf(v + 560, s.track_back), wrf(v + 564, s.track_limit), wrf(v + 568, s.track_gain);
    wrf(v + 572, s.aim_ahead), wrf(v + 580, s.offset_decay), wrf(v + 588, s.offset_growth), wrf(v + 600, s.offset_top);
    wrf(v + 592, s.pitch_top), wrf(v + 596, s.pitch_bottom);
    wrf(v + 604, s.near_behind), wrf(v + 608, s.eye_behind), wrf(v + 616, s.boom_height), wrf(v + 624, s.clearance);
    wrf(v + 628, s.boom_recovery), wrf(v + 632, s.eye_per_speed);
    set(v, vehicle::axis_blend, s.throttle);
    set(v, vehicle::steer_yaw, s.steer);
    set(v, vehicle::steer_pitch, s.pitch_stick);
    set(v, vehicle::axis752, s.strafe_axis);
}

// Shared set-up of both benchmarks. Heap and context come first because the later steps call guest
// code and allocate; the simulation start-up and the static constructors come before any vehicle
// asks for a body.
bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN_ZERO, answer_zero},
                               {FN + SLOT_ROTATION, method},
                               {FN + SLOT_POSITION, method},
                               {FN + SLOT_TARGET, method},
                               {FN + SLOT_TOP, method},
                               {FN + SLOT_LEAST, method},
                               {FN + SLOT_CRUISE, method}});
    bench::use_real_heap(HEAP);
    bench::fresh_context(ctx);
    sim_start_up(ctx);
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);
    const Tunables k;
    guest_constants(k);
    quad_world::build(entry::sim_world_mesh, level(), [&](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); });
    // The image's two state tables: the state-1 entries used here.
    wr32(entry::vehicle_b_frame_cases + 4 * 1, RATE_A_CASE);
    // Clears the whole block from the table to the last camera result. It has to run before the
    // table writes below, which it would otherwise wipe.
    guest_fill(DATA, 0, EYES + 64 * COUNT - DATA);
    wr32(VT - 16, REPLICATED_AT);
    wr32(VT - 12, MODEL_AT);
    // Every slot first points at the function that answers zero, so a method not named below can
    // be called and returns 0. The named slots and the frame turn overwrite their entries
    // afterwards, so this order matters.
    for (u32 slot = 0; slot < 0x300; slot += 4) wr32(VT + slot, FN_ZERO);
    // This list must match the FN + slot addresses registered above; a slot in one list and not
    // the other would leave a call without its double.
    for (const u32 slot : {SLOT_ROTATION, SLOT_POSITION, SLOT_TARGET, SLOT_TOP, SLOT_LEAST, SLOT_CRUISE}) wr32(VT + slot, FN + slot);
    wr32(VT + SLOT_TURN, FRAME_TURN);
    const Setup s;
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 v = vehicle_at(i);
        set(v, world_obj::vtable, VT);
        set(v + REPLICATED_AT, oroot::id, 300 + i);
        set(v, controllable::control_flags, controllable::LOCAL_CONTROL);
        const u32 h = gcall<entry::sim_handle_create>(ctx, 3u);
        set(v, world_obj::sim_handle, h);
        wr32(v + MODEL_AT + 8, node_of(i));
        set(node_of(i), tnode::state, tnode::EMPTY);
        set(v + MODEL_AT, mobj::level, 1.0f);  // alive
        for (const i32 voice : {vehicle::voice_a.offset, vehicle::voice_900.offset, vehicle::voice_904.offset}) wr32(v + (u32)voice, ~0u);
        // Indexes 0, 4 and 8 are the diagonal of a 3x3 matrix, so both the answered rotation and
        // the stored orientation start as identity.
        for (u32 k9 = 0; k9 < 9; ++k9) {
            wrf(v + ROT_AT + 4 * k9, k9 % 4 == 0 ? 1.0f : 0.0f);
            wrf(v + vehicle::orientation + 4 * k9, k9 % 4 == 0 ? 1.0f : 0.0f);
        }
        vec3_put(v + POS_AT, Vec3{x_of(i), 0.0f, 0.0f});
        put_setup(v, s);
        set(v, idle_timer_a, 1.0e7f);  // the probes stay quiet for the run
        set(v, idle_timer_b, 1.0e7f);
        set(v, last_forward_z, 1.0f);
        // Forward speed 30 lies between the moving limit 5 and the fast limit 80, which keeps the
        // animated vehicles in state 1, the one state whose case is put in the table above.
        wrf(v + vehicle::local_velocity + 8, 30.0f);
        if (with_parts(i)) {
            for (const u32 at : {part_model_a.offset, part_model_b.offset, part_model_c.offset}) {
                // The part records are separate allocations, so the rate check after the run has
                // to follow the pointer stored in the vehicle.
                const u32 part = gcall<entry::cxx_operator_new>(ctx, 320u);
                guest_fill(part, 0, 320);
                wr32(v + at, part);
            }
        } else {
            set(v, vehicle::flags, ANIMATED);
            set(v, vehicle::occupant_id, 1000u + i);  // a driver
            set(v, anim_state, 1u);
        }
    }
    dispatch_route_built_calls(false);
    return true;
}

void BM_VehicleBFrame(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    float t = 0.0f;
    const auto frame = [&] {
        t += DT;
        // The clock moves before any vehicle updates, so the 32 vehicles of a frame share one
        // time.
        entry::sync_time.set(t);
        for (u32 i = 0; i < COUNT; ++i) {
            const u32 v = vehicle_at(i);
            gcall<entry::vehicle_b_update>(ctx, v);
            // Each result slot is 64 bytes: the eye at 0 and the 36-byte rotation at 16, ending at
            // 52.
            gcall<entry::vehicle_b_camera_frame>(ctx, v, EYES + 64 * i, EYES + 64 * i + 16);
        }
        benchmark::ClobberMemory();
    };
    // The first frame only places each node's first sample: the measured frames take the later
    // ones, so even a single measured frame runs the whole sampling.
    frame();
    // Read after the warm-up frame, so the ray counter covers just the measured frames; the
    // counter then divides the difference by the iterations.
    const u32 serial = entry::query_serial.get();
    for (auto _ : st) frame();
    st.counters["rays"] = benchmark::Counter((double)(entry::query_serial.get() - serial), benchmark::Counter::kAvgIterations);
    st.counters["boom"] = entry::vehicle_b_boom_weight.get();
    // The checks after the loop prove that the main branches did real work. They do not return, so
    // the static destructor at the end still runs when one of them reports an error.
    if (get(node_of(0), tnode::state) == tnode::EMPTY) st.SkipWithError("the model node took no sample");
    // Vehicle 0 is even and has part models, while vehicle 1 in the next check is odd and
    // animated; changing with_parts would break both checks.
    if (rdf(rd32(vehicle_at(0) + part_model_b.offset) + 184) == 0.0f) st.SkipWithError("no part rate");
    if (rdf(vehicle_at(1) + MODEL_AT + 204) == 0.0f) st.SkipWithError("no playback step");
    // Written as a negated comparison, so a boom weight that is not a number is reported as well.
    if (!(entry::vehicle_b_boom_weight.get() < 1.0f)) st.SkipWithError("the camera ray never hit the wall");
    st.SetItemsProcessed(st.iterations() * COUNT);
    gcall<entry::world_object_statics_dtor>(ctx);
}
BENCHMARK(BM_VehicleBFrame);
// ---- The same loop natively ------------------------------------------------------------------
using NQuat = native_node::Quat;
using NNode = native_node::Node;
// The body as the simulation keeps it: origin, rows of four, the inverse inertia and its world
// form, the step velocity and the awake flag.
struct NBody {
    // The rows and the world inertia are stored four floats to a row, so element (i, j) sits at 4
    // * i + j, while NVehicle packs its rotation three to a row.
    float origin[4] = {}, rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, inv_inertia[3] = {1, 1, 1}, world_inv[12] = {};
    float velocity[3] = {};
    u32 flags = 0, awake = 0;
};
struct NPart {
    float rate = 0.0f;
};
struct NVehicle;
using Step = void (*)(NVehicle&);
using Query = u32 (*)(const NVehicle&);
using FloatQuery = float (*)(const NVehicle&);
using PoseQuery = const float* (*)(const NVehicle&);
struct NVehicle {
    // The index is the call order in n_frame: 0 before the pose is read, 1 to 4 after it, 5 and 6
    // at the end. Entry 7 is called from n_idle alone.
    std::array<Step, 8> services;  // view choice, effects, crossfade, tracking, engine, contacts, base update, probes
    Query part64, mapping_flag, target;
    FloatQuery top, least, cruise, class_float;
    PoseQuery position, rotation;
    u32 id = 0, control = controllable::LOCAL_CONTROL, flags = 0, driver = OBJECT_ID_NONE, anim_state = 0;
    Setup s;
    // The src arrays are what the pose methods answer, and pos and rot are the working copies.
    // n_frame refreshes the copies from the sources at each frame, so the turn made by a yaw step
    // does not build up from frame to frame.
    float pos_src[3] = {}, rot_src[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float pos[3] = {}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, v[3] = {0, 0, 30.0f};
    // Unlike the pose, these rates, angles and the local velocity carry over from one frame to the
    // next.
    float yaw_rate = 0, pitch_rate = 0, aim_pitch = 0, aim_rate = 0, yaw_offset = 0, speed_gain = 0;
    u32 aim_flags = 0;
    u8 escort = 0;
    float escort_pace = 0;
    float idle_turn = 0, timer_a = 1.0e7f, timer_b = 1.0e7f, last[3] = {0, 0, 1};
    float level = 1.0f, countdown = 0, playback = 0;
    NPart* parts[3] = {};
    NNode* node = nullptr;
    NBody* body = nullptr;
    u32 touched = 0;
};
struct NWorld {
    Tunables k;
    // One boom weight for the whole world, shared by the 32 vehicles as the single guest variable
    // is, so each camera starts from what the one before it left.
    float boom = 1.0f, sync = 0.0f;
    u8 stopped = 0;
    u32 query = 0;  // the cast's record in guest memory
    CpuContext* ctx = nullptr;
};
// The n_ functions reach the tunables and shared state through this pointer, so it must be set
// before the first n_frame and stay valid until the last n_camera.
NWorld* g_w = nullptr;

Mat3 n_mat(const float* m) {
    Mat3 r;
    std::copy(m, m + 9, r.m);
    return r;
}
// A value that is not a number fails both comparisons and passes through unchanged.
float n_clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }


// Hands the vehicle's pose and velocity to the body. It must run after the yaw and speed steps,
// because it takes their results for the body's rows and velocity.
void n_push(NVehicle& v) {
    NBody* b = v.body;
    // Three floats go to the start of each four-float row; the fourth keeps its value.
    for (u32 r = 0; r < 3; ++r) std::copy(v.rot + 3 * r, v.rot + 3 * r + 3, b->rows + 4 * r);
    const float* d = b->inv_inertia;
    const auto row = [b](u32 i, u32 j) { return b->rows[4 * i + j]; };
    for (u32 j = 0; j < 3; ++j) {
        // Sums d[r] * row(r, j) * row(r, k) over the three rows, which is the diagonal inverse
        // inertia carried through the rotation. With the default inertia of 1 and a pure rotation
        // the result is the identity, up to rounding.
        for (u32 k = 0; k < 3; ++k) b->world_inv[4 * j + k] = d[0] * row(0, j) * row(0, k) + d[1] * row(1, j) * row(1, k) + d[2] * row(2, j) * row(2, k);
        b->world_inv[4 * j + 3] = b->rows[3];
    }
    // The vehicle keeps its velocity in its own frame, while the body takes it in world axes, so
    // it is turned by the current rotation before scaling.
    const Vec3 w = mat3_apply(n_mat(v.rot), Vec3{v.v[0], v.v[1], v.v[2]}) * g_w->k.step_scale;
    b->velocity[0] = w.x, b->velocity[1] = w.y, b->velocity[2] = w.z;
    b->awake = 1;
}

float n_turn_angle(NVehicle& v, Vec3 g, float lo, float hi) {
    // The second clamp keeps the argument inside acos's domain whatever lo and hi are; a dot
    // product rounded to just above 1 would otherwise give a result that is not a number.
    const float c = n_clamp(n_clamp(g.x * v.last[0] + g.y * v.last[1] + g.z * v.last[2], lo, hi), -1.0f, 1.0f);
    return (float)std::acos((double)c);
}
// The comparison is strict, so a rate exactly at the dead zone is kept.
float n_dead(float r, float z) { return std::fabs(r) < z ? 0.0f : r; }

// Works from the previous frame's yaw rate and speed, since n_frame calls it before the steering
// steps. Vehicles without a first part, the animated ones here, leave at once.
void n_nodes(NVehicle& v) {
    if (v.parts[0] == nullptr) return;
    const Tunables& k = g_w->k;
    // The yaw rate may be replaced below by one measured from the turn, for use in the part rates
    // alone; the kept value goes back before the function returns.
    const float kept = v.yaw_rate, len = k.part_forward;
    Vec3 g = mat3_apply(n_mat(v.rotation(v)), Vec3{0.0f, 0.0f, len});
    const float g2 = dot3(g, g);
    // A zero vector is left as it is, which avoids dividing by a zero length.
    if (g2 != 0.0f) g = g * (1.0f / std::sqrt(g2));
    const float a = n_turn_angle(v, g, k.part_dot_low, len);
    // A vehicle not controlled here has no stick-driven yaw rate, so the rate comes from the angle
    // turned since the last frame, or is 0 when the time step is 0. The vehicles in this benchmark
    // have local control and skip this.
    if ((v.control & controllable::LOCAL_CONTROL) == 0) v.yaw_rate = k.dt != 0.0f ? a * len / k.dt : 0.0f;
    // The old forward direction is needed for the angle above, so it is replaced only after that
    // is worked out.
    v.last[0] = g.x, v.last[1] = g.y, v.last[2] = g.z;
    // The two sides differ by the turn: at speed 30 and yaw rate 0.1, m0 is 15 and w is 0.2,
    // giving 15 for the middle, 15.2 for plus and 14.8 for minus. The dead zone is applied to each
    // result separately.
    const float m0 = v.v[2] * k.part_rate, w = 2.0f * v.yaw_rate;
    const float m = n_dead(m0, k.part_dead_zone), plus = n_dead(m0 + w, k.part_dead_zone), minus = n_dead(m0 - w, k.part_dead_zone);
    v.yaw_rate = kept;
    // With three parts the first takes the plain rate and the other two the sides; with two, the
    // first and second are the sides. A lone first part gets no rate.
    if (v.parts[1] != nullptr && v.parts[2] != nullptr) {
        v.parts[0]->rate = m, v.parts[1]->rate = plus, v.parts[2]->rate = minus;
    } else if (v.parts[1] != nullptr) {
        v.parts[0]->rate = plus, v.parts[1]->rate = minus;
    }
}

// The order of the tests matters: the stricter speed limit comes first in each direction, and
// turning counts only when the speed is between -2 and 5. Speed 30 gives state 1, exactly 80 also
// gives 1, and standing still with yaw rate 0.6 gives 7.
u32 n_state(const NVehicle& v, const Tunables& k, float s) {
    if (s > k.state_fast) return 2;
    if (s > k.state_moving) return 1;
    if (s < k.state_reverse_fast) return 4;
    if (s < k.state_reverse) return 3;
    if (v.yaw_rate < k.state_turn_neg) return 6;
    if (v.yaw_rate > k.state_turn_pos) return 7;
    return 0;
}
// The per-frame cases by state, as the image's table picks them.
using FrameCase = void (*)(NVehicle&, float);
// Playback follows speed: at 30 the step is (1/30) * (0.1 * 30) = 0.1, three times the plain time
// step used by the other cases.
void n_case_rate_a(NVehicle& v, float speed) { v.playback = g_w->k.dt * (g_w->k.rate_a * speed); }
void n_case_frame(NVehicle& v, float) { v.playback = g_w->k.dt; }
// Indexed by the state from n_state, which returns 0 to 7 but no 5; the eight entries match the
// bound tested in n_anim.
const FrameCase FRAME_CASES[8] = {n_case_frame, n_case_rate_a, n_case_frame, n_case_frame,
                                  n_case_frame, n_case_frame,  n_case_frame, n_case_frame};

void n_anim(NVehicle& v) {
    if ((v.flags & ANIMATED) == 0) return;
    const Tunables& k = g_w->k;
    // Taken when the level is zero, negative or not a number. The countdown stops at 0 and
    // playback runs at the plain time step, with no state choice.
    if (!(v.level > 0.0f)) {
        v.countdown = std::fmax(v.countdown - k.dt, 0.0f);
        v.playback = k.dt;
        return;
    }
    const float kept = v.yaw_rate;
    // Uses the vehicle's own rotation copy and takes its third column directly, where n_nodes asks
    // the rotation method and normalises the result.
    const Vec3 g{v.rot[2], v.rot[5], v.rot[8]};
    const float a = n_turn_angle(v, g, k.anim_dot_low, k.anim_dot_high);
    if ((v.control & controllable::LOCAL_CONTROL) == 0 && k.dt != 0.0f) v.yaw_rate = a * k.anim_dot_high / k.dt;
    v.last[0] = g.x, v.last[1] = g.y, v.last[2] = g.z;
    // Without a driver the state and the playback step keep their last values.
    if (v.driver != OBJECT_ID_NONE) {
        const float speed = v.v[2];
        const u32 t = n_state(v, k, speed);
        if (t != v.anim_state) v.anim_state = t;  // (a clip would start here: not reached in the loop)
        if (v.anim_state < 8) FRAME_CASES[v.anim_state](v, speed);
    }
    v.yaw_rate = kept;
}

// Moves an axis back towards zero by centre * t, then adds the stick's push, then applies the
// limit. With yaw's numbers (stick 0.05, gain 2, centre 1, t = 1/30) the pull is 0.033 and the
// push 0.0033, so the value drops to 0 and settles at 0.0033 instead of growing.
void n_axis(float& value, float stick, float centre, float gain, float limit, float t) {
    float v = value;
    const float d = centre * t;
    // The pull stops at zero rather than crossing it, so centring alone cannot swing the axis to
    // the other side.
    if (v > 0.0f) v = v <= d ? 0.0f : v - d;
    else v = d >= -v ? 0.0f : v + d;
    v = v + (stick * gain) * t;
    if (v < -limit) v = -limit;
    if (v > limit) v = limit;
    value = v;
}

// The frame turned by m: the velocity re-expressed, the rotation R m.
void n_rotate(NVehicle& v, const Mat3& m) {
    // The velocity is turned by the inverse of m and the rotation by m, so the world velocity
    // stays the same and only the vehicle's own axes move. Doing one without the other would swing
    // the direction of travel.
    const Vec3 lv = mat3_apply_transposed(m, Vec3{v.v[0], v.v[1], v.v[2]});
    v.v[0] = lv.x, v.v[1] = lv.y, v.v[2] = lv.z;
    const Mat3 n = mat3_mul(n_mat(v.rot), m);
    std::copy(n.m, n.m + 9, v.rot);
}

void n_speed(NVehicle& v) {
    const Tunables& k = g_w->k;
    const float dt = k.dt;
    Vec3 x{v.v[0], v.v[1], v.v[2]};
    Vec3 d = x * (v.s.drag_a * dt);
    // Drag cannot remove more than the whole velocity, so a large drag or time step stops the
    // vehicle rather than reversing it.
    if (dot3(d, d) > dot3(x, x)) d = x;
    // Forward motion is spared this drag; it acts on sideways, vertical and reverse motion.
    if (d.z > 0.0f) d.z = 0.0f;
    x = x - d;
    float t = v.s.throttle;
    // An escorting vehicle with a target ignores its throttle and takes full thrust while slower
    // than the set pace, half otherwise. Here escort stays 0, so the stick value is used.
    if (v.escort != 0 && v.target(v) != OBJECT_ID_NONE) t = v.escort_pace > std::sqrt(dot3(x, x)) ? 1.0f : 0.5f;
    const bool boosting = (v.flags & 0x4) != 0;
    const float c = v.cruise(v);
    // Remembers which side of cruise speed the step began on: 1 for above, 2 for at or below, 0
    // while boosting, when cruise plays no part.
    int mark = 0;
    if (!boosting) {
        if (x.z > c) t = std::min(t, v.s.over_cruise), mark = 1;
        else mark = 2;
    }
    const float a = v.s.thrust * t * dt;
    v.speed_gain = a;
    const float kb = v.s.drag_b * dt;
    x.x = x.x - x.x * kb;
    x.y = x.y - x.y * kb;
    // At speed 30 with full throttle the first step gives 30 - 0.1 + 0.333 = 30.233; over the run
    // the speed climbs until the cruise bound below holds it at 40.
    x.z = x.z - x.z * kb + a;
    // The class's top speed and the general ceiling both bind, so the smaller of 1000 and 100
    // counts here.
    x.z = std::min(x.z, std::min(k.ceiling, v.top(v)));
    x.z = std::max(x.z, v.least(v));
    // The cruise bounds come last. A vehicle that started above cruise may sink to it but not
    // below within a step, and one that started at or below it may reach it but not pass it.
    if (mark == 1) x.z = std::max(x.z, c);
    if (mark == 2) x.z = std::min(x.z, c);
    v.v[0] = x.x, v.v[1] = x.y, v.v[2] = x.z;
}

void n_idle(NVehicle& v) {
    const Tunables& k = g_w->k;
    if (v.part64(v) != 0) return void(v.idle_turn = 0.0f);
    // The set-up's strafe 0.02 and steer 0.05 stay under the 0.1 limit, so the measured frames go
    // on to the timers.
    if (v.s.strafe_axis > k.idle_axis || v.s.steer > k.idle_axis) return void(v.idle_turn = 0.0f);
    if (v.idle_turn > 0.0f) return v.services[7](v);
    // The start value of 1e7 lies where neighbouring floats are 1 apart, so taking off 1/30 rounds
    // back to the same number and the timers do not run out, however long the run.
    v.timer_a -= k.dt;
    v.timer_b -= k.dt;
    for (float* timer : {&v.timer_a, &v.timer_b}) {
        // A timer far below zero is raised by whole periods but probes once: -25 goes through -15
        // and -5 to 5, followed by a single call.
        if (!(*timer < 0.0f)) continue;
        while (*timer < 0.0f) *timer += k.idle_period;
        v.services[7](v);
    }
}

// Runs one vehicle's frame in a fixed order: pose in, services, model rates, steering, then pose
// and velocity out to the body and node. The camera expects this to have run, as it reads the
// rotation, speed and yaw rate left here.
void n_frame(NVehicle& v) {
    const Tunables& k = g_w->k;
    const float dt = k.dt;
    v.services[0](v);
    if (v.part64(v) == 0) {  // the pose pulled
        std::copy(v.position(v), v.position(v) + 3, v.pos);
        const float* r = v.rotation(v);
        std::copy(r, r + 9, v.rot);
    }
    for (u32 i = 1; i < 5; ++i) v.services[i](v);
    n_nodes(v);
    n_anim(v);
    const bool still = g_w->stopped != 0;
    // A stopped world zeroes the body's velocity and skips the steering below, so nothing in this
    // frame writes a new velocity over it.
    if (still) std::fill(v.body->velocity, v.body->velocity + 3, 0.0f);
    bool halted = (v.flags & 0x8) != 0;
    if (!halted && !still && (v.control & controllable::LOCAL_CONTROL) != 0) {
        // Strafe.
        if (!(v.mapping_flag(v) != 0 && (v.control & controllable::TARGET_LOCK) == 0) && v.s.strafe != 0.0f)
            v.v[0] = v.v[0] + v.s.strafe * v.s.strafe_axis * dt;
        // Yaw.
        n_axis(v.yaw_rate, v.s.steer, v.s.yaw_centre, v.s.yaw_gain, v.s.yaw_limit, dt);
        // The yaw rate times the time step is the angle for this frame. The turn comes before the
        // speed step, which then works on a velocity already expressed in the new frame.
        n_rotate(v, matrix_from_euler(0.0f, v.yaw_rate * dt, 0.0f));
        // Pitch.
        if (v.mapping_flag(v) == 0) {
            n_axis(v.pitch_rate, v.s.pitch_stick, v.s.pitch_centre, v.s.pitch_gain, v.s.pitch_limit, dt);
            const float p = v.aim_pitch + v.pitch_rate * dt;
            v.aim_pitch = p;
            if (p > v.s.pitch_top) {
                // At a stop only a rate pushing further out is cleared, so a rate leading back
                // into the range survives.
                if (v.pitch_rate > 0.0f) v.pitch_rate = 0.0f;
                v.aim_pitch = v.s.pitch_top;
            } else if (p < v.s.pitch_bottom) {
                if (v.pitch_rate < 0.0f) v.pitch_rate = 0.0f;
                v.aim_pitch = v.s.pitch_bottom;
            }
        }
        // Speed comes before the push, so the body receives this frame's velocity and not the last
        // one.
        n_speed(v);
        n_idle(v);
        n_push(v);
        native_node::sample(*v.node, v.pos, native_node::quat_of_rows(v.rot, k.quat_unit, k.quat_half), g_w->sync, k.gap, k.still,
                            k.quat_unit, g_w->sync, k.blend);
        halted = (v.flags & 0x8) != 0;
    }
    // Contacts and the base update run for a halted or remote vehicle too, as they sit outside the
    // steering block.
    v.services[5](v);
    v.services[6](v);
}

// The camera: the same boom, cast, aim pitch, yaw offset and bank.
void n_pitch_track(NVehicle& v, float target) {
    const float dt = g_w->k.dt, p = v.aim_pitch, r = v.aim_rate, w = v.s.track_gain * (target - p);
    float n;
    // The fmin and fmax stop the rate at w, so it does not overshoot the wanted value within a
    // step.
    if (w > 0.0f) n = w > r ? std::fmin(w, r + v.s.track_toward * dt) : std::fmax(w, r - v.s.track_back * dt);
    else n = w < r ? std::fmax(w, r - v.s.track_toward * dt) : std::fmin(w, r + v.s.track_back * dt);
    n = n_clamp(n, -v.s.track_limit, v.s.track_limit);
    v.aim_rate = n;
    const float q = p + n * dt;
    v.aim_pitch = q;
    // At either end of the pitch range the rate is cleared as well, so it does not have to be
    // unwound before the aim can turn back.
    if (q > v.s.pitch_top) v.aim_pitch = v.s.pitch_top, v.aim_rate = 0.0f;
    else if (v.s.pitch_bottom > q) v.aim_pitch = v.s.pitch_bottom, v.aim_rate = 0.0f;
}

void n_yaw_offset(NVehicle& v) {
    const float dt = g_w->k.dt;
    if (v.mapping_flag(v) != 0 && (v.control & controllable::TARGET_LOCK) != 0) return void(v.yaw_offset = 0.0f);
    const float o = v.yaw_offset, s = v.s.steer;
    float n;
    if (s == 0.0f) {
        n = o - v.s.offset_decay * dt * o;
        // Decay that reaches or crosses zero is set to exactly 0, so a large time step cannot make
        // the offset flip sides.
        if (n == 0.0f || (o > 0.0f && n < 0.0f) || (!(o > 0.0f) && n > 0.0f)) n = 0.0f;
    } else {
        n = o > 0.0f ? 0.0f : o;
    }
    // The offset grows against the stick: with steer 0.05 and growth 0.5 it moves by about
    // -0.00083 a frame and is held at -0.3 after some 360 frames.
    v.yaw_offset = n_clamp(n - dt * v.s.offset_growth * s, -v.s.offset_top, v.s.offset_top);
}

void n_camera(NVehicle& v, Vec3& eye_out, Mat3& rot_out) {
    const Tunables& k = g_w->k;
    const Mat3 r = n_mat(v.rot);
    const Vec3 e0 = euler_from_matrix(r);
    // The boom uses the heading alone, so pitch and roll of the vehicle do not swing the camera
    // up, down or sideways.
    const Mat3 h = matrix_from_euler(0.0f, e0.y, 0.0f);
    const float* pp = v.position(v);
    const Vec3 p{pp[0], pp[1], pp[2]};
    const float up = -v.s.boom_height;
    const Vec3 p1 = p + mat3_apply(h, Vec3{0.0f, up, -v.s.near_behind});
    // The far end moves back with speed: 10.6 behind at speed 30 and 10.8 at 40, while the near
    // end stays at 1.
    const Vec3 p2 = p + mat3_apply(h, Vec3{0.0f, up, -(v.s.eye_behind + v.s.eye_per_speed * v.v[2])});
    const Vec3 d = p2 - p1;
    const float d2 = dot3(d, d);
    // When both ends coincide there is no direction to cast in, and the boom keeps its last
    // weight.
    if (d2 > 0.0f) {
        const float len = std::sqrt(d2), full = k.boom_full;
        const Vec3 u = d * (1.0f / len);
        // One record serves every cast, so each field used is written again before the call. The
        // vehicle's own id is excluded.
        const u32 q = g_w->query;
        vec3_put(q + query::origin, p1);
        vec3_put(q + query::direction, u);
        set(q, query::excluded_id, v.id);
        set(q, query::max_distance, len);
        set(q, query::flags, 0u), set(q, query::exclude_mask, 0x2C04u), set(q, query::include_mask, 0xFFFFFFFFu);
        // This calls the same world cast as the guest frame, so the cost of the ray is in both
        // measurements.
        const u32 res = gcall<entry::raycast_world>(*g_w->ctx, q);
        float l = full;
        if (get(res, qresult::world_hit) != 0) {
            const float r0 = get(res, qresult::distance);
            // A hit at distance 5 gives 1/5 - 0.1 = 0.1 of the boom. A distance of zero or less
            // skips the division and leaves the full length.
            if (r0 > 0.0f) l = n_clamp(std::sqrt(dot3(u, u)) * full / r0 - v.s.clearance, 0.0f, full);
        }
        float w = g_w->boom;
        // The boom shortens at once, so the eye does not linger behind a wall, but lengthens by at
        // most boom_recovery * dt, 1/30 a frame, without passing full.
        if (l < w) w = l;
        else if (l > w) w = std::fmin(w + v.s.boom_recovery * k.dt, full);
        g_w->boom = w;
    }
    const float full = k.boom_full, w = g_w->boom;
    // Weight 0 puts the eye at the near end and full at the far end: with 0.1 between -1 and -10.6
    // the eye is at -1.96.
    const Vec3 eye = p1 * (full - w) + p2 * w;
    eye_out = eye;
    // The eye is taken back into the heading frame because the aim point is given there too,
    // straight ahead of the vehicle.
    const Vec3 e = mat3_apply_transposed(h, eye - p);
    Vec3 aim{0.0f, 0.0f, v.s.aim_ahead};
    if ((v.control & controllable::TARGET_IN_VIEW) != 0 && (v.aim_flags & 1) != 0 && v.target(v) != OBJECT_ID_NONE)
        aim = Vec3{0.0f, 0.0f, v.s.aim_ahead};  // (a target's point: not reached in the loop)
    const Vec3 delta = aim - e;
    float phi = v.aim_pitch;
    // The angle is taken only when the aim point lies far enough ahead of the eye; otherwise phi
    // stays at the current pitch and the tracker has no angle left to close. With the eye at (0,
    // -2, -1.96) and the aim 20 ahead, phi is atan2(-2, 21.96), about -0.091.
    if (delta.z > k.aim_least_ahead) {
        phi = (float)std::atan2((double)-delta.y, (double)delta.z);
        // The first valid angle is taken over directly with a zero rate, so the camera does not
        // sweep in from its starting pitch; later frames find the bit set and ease towards phi.
        if ((v.aim_flags & 1) == 0) v.aim_flags |= 1, v.aim_pitch = phi, v.aim_rate = 0.0f;
    }
    n_pitch_track(v, phi);
    n_yaw_offset(v);
    const Vec3 a = euler_from_matrix(h);
    const Mat3 m1 = matrix_from_euler(a.x + v.aim_pitch, a.y + v.yaw_offset, a.z);
    const float bank = n_clamp(k.bank_scale * v.class_float(v) * v.yaw_rate, k.bank_low, k.bank_high);
    // The bank is multiplied on the right, so it rolls about the view's own forward axis after
    // pitch and yaw. In this benchmark class_float answers 0, so the bank angle is 0.
    rot_out = mat3_mul(m1, matrix_from_euler(0.0f, 0.0f, bank));
}

void BM_VehicleBFrameNative(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");  // the same level for the cast
    NWorld world;
    world.ctx = &ctx;
    // The cast reads its record from guest memory, so the record is allocated there even though
    // the rest of this loop's state is on the host.
    world.query = gcall<entry::cxx_operator_new>(ctx, 128u);
    g_w = &world;
    // These vectors get their full size here and must not grow later, since the vehicles keep raw
    // pointers to their elements.
    std::vector<NNode> nodes(COUNT);
    std::vector<NBody> bodies(COUNT);
    std::vector<NPart> parts(3 * COUNT);
    std::vector<NVehicle> vs(COUNT);
    std::vector<Vec3> eyes(COUNT);
    std::vector<Mat3> turns(COUNT);
    for (u32 i = 0; i < COUNT; ++i) {
        NVehicle& v = vs[i];
        for (Step& s : v.services) s = [](NVehicle& n) { bench::consume(++n.touched); };
        // Answering 0 to both queries sends the loop down the full path: the pose is pulled, and
        // the strafe and pitch steps run. Touching the flags keeps the calls from being reduced to
        // plain constants.
        v.part64 = v.mapping_flag = [](const NVehicle& n) { return benchmark::DoNotOptimize(n.flags), 0u; };
        v.target = [](const NVehicle& n) { return benchmark::DoNotOptimize(n.flags), u32{OBJECT_ID_NONE}; };
        v.top = [](const NVehicle& n) { return benchmark::DoNotOptimize(n.flags), 100.0f; };
        v.least = [](const NVehicle& n) { return benchmark::DoNotOptimize(n.flags), -20.0f; };
        v.cruise = [](const NVehicle& n) { return benchmark::DoNotOptimize(n.flags), 40.0f; };
        v.class_float = [](const NVehicle& n) { return benchmark::DoNotOptimize(n.flags), 0.0f; };
        v.position = [](const NVehicle& n) -> const float* { return n.pos_src; };
        v.rotation = [](const NVehicle& n) -> const float* { return n.rot_src; };
        v.id = 300 + i;
        v.pos_src[0] = x_of(i);
        v.node = &nodes[i];
        v.body = &bodies[i];
        if (with_parts(i)) {
            // Parts are laid out three per vehicle by index, so the entries of odd vehicles stay
            // unused and parts[1] is vehicle 0's second part, the one checked after the run.
            for (u32 p = 0; p < 3; ++p) v.parts[p] = &parts[3 * i + p];
        } else {
            v.flags = ANIMATED;
            v.driver = 1000 + i;
            v.anim_state = 1;
        }
    }
    const auto frame = [&] {
        world.sync += DT;
        for (u32 i = 0; i < COUNT; ++i) {
            n_frame(vs[i]);
            n_camera(vs[i], eyes[i], turns[i]);
        }
        // Marks the results as used, so the compiler cannot drop the work that produces them.
        benchmark::DoNotOptimize(eyes.data());
        benchmark::DoNotOptimize(turns.data());
        benchmark::DoNotOptimize(bodies.data());
        benchmark::DoNotOptimize(parts.data());
    };
    frame();  // the first samples, as on the guest side
    for (auto _ : st) frame();
    st.counters["boom"] = world.boom;
    if (nodes[0].state == -2) st.SkipWithError("the model node took no sample");
    if (parts[1].rate == 0.0f || vs[1].playback == 0.0f) st.SkipWithError("no part rate or playback step");
    // The world is a local of this function, so the global pointer is cleared before it goes out
    // of scope.
    g_w = nullptr;
    st.SetItemsProcessed(st.iterations() * COUNT);
    // Pairs with the static constructor call in ready, which this benchmark runs as well.
    gcall<entry::world_object_statics_dtor>(ctx);
}
BENCHMARK(BM_VehicleBFrameNative);
}  // namespace
