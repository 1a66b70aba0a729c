// One control frame of a soldier steered on this machine, in the free view and in the aim view:
// the tunables, the input poll of its real mapping (a binding set whose channels hold stick
// deflections), the move request, the look with its clamp and wrap, the action inputs and the
// movement's request and transform. The soldier's methods and the callees that are not built yet
// are small host doubles; the soldier's body rests on nothing and it carries one idle primary item
// in a real carried-items record, whose movement factor the move asks each frame. The mapping is
// made on the first frame, before the timed loop; the loop reports the host allocations it makes.
//   ondrel_bench --benchmark_filter=SoldierControl
#include <benchmark/benchmark.h>
#include <utility>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "game/console/input/control_options.h"
#include "game/console/input/entries.h"
#include "game/console/input/input.h"
#include "game/console/input/input_mapping.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/save/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libcxx/cxx_new.h"
#include "game/flow/level/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/sim_records.h"
#include "game/math/rotation.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/weapons/weapon_image.h"
#include "game/ui/entries.h"
#include "game/ui/core/entries.h"
#include "tests/console/input/mapping_image_tables.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
using namespace soldier;

constexpr u32 DATA = 0x08F00000u;
constexpr u32 SELF = DATA, VT = DATA + 0x800, CAM = DATA + 0xC00, NODE = DATA + 0xE00, POS = DATA + 0xF00;
constexpr u32 MAT = DATA + 0xF40, NORMAL = DATA + 0xF80, BODY = DATA + 0x1000;  // BODY: its body handle, then the body
constexpr u32 ITEMS = DATA + 0x2000, ITEM = DATA + 0x2100;  // the carried-items record and its item
// The soldier's methods, 16 bytes apart in the code range as a real class's methods are: most
// slots answer 0, a few answer what a soldier standing on level ground answers.
constexpr u32 METHODS = 0x08A32800u;
constexpr u32 M_ZERO = METHODS, M_NONE = METHODS + 16, M_POSITION = METHODS + 32, M_MATRIX = METHODS + 48;
constexpr u32 M_ONE = METHODS + 64, M_NORMAL = METHODS + 80, M_ONE_F = METHODS + 96, M_NAME = METHODS + 112;
constexpr u32 M_END = METHODS + 128;
constexpr u32 EMPTY_NAME = DATA + 0xFF0;  // an empty text inside the zeroed block
constexpr u32 MAPPING_BASE_TABLE = DATA + 0x3000;  // the input mappings' base class table
constexpr u32 SLOT_SPAN = 0x300;
constexpr u32 NO_ID = 999;

void zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void none(CpuContext& c, u32) { c.v0() = NO_ID; }
void position(CpuContext& c, u32) { c.v0() = POS; }
void matrix(CpuContext& c, u32) { c.v0() = MAT; }
void one(CpuContext& c, u32) { c.v0() = 1; }
void normal(CpuContext& c, u32) { c.v0() = NORMAL; }
void one_f(CpuContext& c, u32) { c.setf(0, 1.0f); }
// The mapping class's name operation, which is not built: the name is empty.
void name(CpuContext& c, u32) { c.v0() = EMPTY_NAME; }

u32 g_values = 0;  // the mapping's channel values

bool ready(CpuContext& ctx, bool aim) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    for (u32 a = METHODS; a < M_END; a += 4)
        if (dispatch_lookup(a) != nullptr) return false;
    bench::install_game_table({{M_ZERO, zero},
                               {M_NONE, none},
                               {M_POSITION, position},
                               {M_MATRIX, matrix},
                               {M_ONE, one},
                               {M_NORMAL, normal},
                               {M_ONE_F, one_f},
                               {M_NAME, name},
                               {entry::soldier_random_tick.addr, zero}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);

    // The image's constants (stand-in values).
    const std::pair<const GuestVar<float>*, float> numbers[] = {
        {&entry::soldier_move_deadband, 1.0f},      {&entry::soldier_pitch_min_default, -1.0f},
        {&entry::soldier_pitch_max_default, 1.0f},  {&entry::soldier_free_pitch_scale, 1.0f},
        {&entry::soldier_free_yaw_scale, 1.0f},     {&entry::soldier_aim_yaw_scale, 1.0f},
        {&entry::soldier_look_ease_held, 0.0f},     {&entry::soldier_look_ease, 0.0f},
        {&entry::soldier_yaw_wrap_lo, -3.14159274f}, {&entry::soldier_yaw_wrap_hi, 3.14159274f},
        {&entry::soldier_look_hold_default, 0.75f}, {&entry::soldier_toggle_pitch_rate, 0.0f},
        {&entry::soldier_run_speed_default, 4.0f},  {&entry::soldier_sprint_speed_default, 9.0f},
        {&entry::soldier_pitch_unit, 1.0f},         {&entry::soldier_pitch_probe_length, 10.0f},
        {&entry::soldier_pitch_sink, 0.5f},
        {&entry::soldier_pitch_dead_zone, 0.1f},    {&entry::soldier_pitch_follow_rate, 1.0f},
        {&entry::soldier_pitch_wrap_lo, -3.14159274f}, {&entry::soldier_pitch_wrap_hi, 3.14159274f},
        {&entry::soldier_pitch_min, -1.0f},         {&entry::soldier_pitch_max, 1.0f},
        {&entry::soldier_ahead_facing_z, 2.0f},     {&entry::soldier_ahead_range2, 4.0f},
        {&entry::soldier_ahead_cone, 0.8f},         {&entry::soldier_interaction_recheck, 0.5f},
    };
    for (const auto& [d, v] : numbers) d->set(v);
    entry::game_delta.set(1.0f / 60.0f);
    entry::session_state.set(2);
    set(control_opts::of_player(entry::save_record, 0), control_opts::sensitivity, 1.0f);  // slot 0's sensitivity
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);  // the world objects' tables, as the start-up makes them
    gcall<entry::controllable_static_init_ctor>(ctx);
    gcall<entry::soldier_file_static_init_ctor>(ctx);  // the soldier table and the pitch probe's headroom

    // The soldier: its table, the model base's transform node, the camera record of its view.
    guest_fill(DATA, 0, 0x1000);
    wr32(VT - 12, MODEL_AT);
    wr32(VT - 16, REPLICATED_AT);
    for (u32 n = 0; n < SLOT_SPAN; n += 4) wr32(VT + n, M_ZERO);
    const std::pair<VOff, u32> slots[] = {
        {controllable::vslot::controller_id, M_NONE}, {controllable::vslot::target_id, M_NONE},
        {controllable::vslot::position, M_POSITION},  {controllable::vslot::rotation, M_MATRIX},
        {controllable::vslot::look_matrix, M_MATRIX}, {644_vb, M_ONE},  // on the ground
        {668_vb, M_NORMAL},                           {428_vb, M_ONE_F},  // the reserve left
    };
    for (const auto& [slot, fn] : slots) wr32(VT + slot.bytes, fn);
    set(SELF, world_obj::vtable, VT);
    // Its own body, which rests on no surface: the stand test answers no.
    guest_fill(BODY, 0, 0x80 + simbody::size);
    set(BODY, simhandle::motion_type, u32{simbody::MOTION_DYNAMIC});
    set(BODY, simhandle::body, BODY + 0x80);
    set(SELF, world_obj::sim_handle, BODY);
    set(SELF, controllable::control_flags, controllable::LOCAL_CONTROL);
    set(SELF, controllable::components, 0u);  // no component holder: no action component runs
    set(SELF, controllable::active_sequence_key, -1);
    set(SELF, controllable::id216, NO_ID);
    set(SELF, id640, NO_ID), set(SELF, id644, NO_ID), set(SELF, interaction_id, NO_ID);
    set(SELF, look_rate_scale, 1.0f);
    wrf(SELF + scales, 1.0f);
    mat3_put(SELF + aim_matrix, matrix_from_euler(0.0f, 0.0f, 0.0f));
    mat3_put(MAT, matrix_from_euler(0.0f, 0.0f, 0.0f));
    vec3_put(NORMAL, Vec3{0.0f, 1.0f, 0.0f});
    const u32 model = controllable::model_base_of(SELF);
    set(model, mobj::level, 100.0f);
    set(model, Field<u32, 8>{}, NODE);
    set(NODE, tnode::state, tnode::EMPTY);
    set(SELF, controllable::view_object, CAM);
    set(CAM, camera::mode, aim ? 1u : 0u);
    // Its carried items: one idle primary item that neither slows nor speeds the soldier.
    weapon_test::constants_put();
    guest_fill(ITEMS, 0, ITEM + weapon::size - ITEMS);
    gcall<entry::carried_items_init>(ctx, ITEMS, SELF);
    weapon_test::ready_weapon(ITEM, SELF, 0x12345678u);
    set(ITEM, weapon::speed_idle, 1.0f);
    set(ITEM, weapon::speed_in_use, 1.0f);
    set(ITEM, weapon::pending_state, -1);
    set(ITEM, weapon::loop_voice, -1);
    set(ITEM, weapon::carried_voice, -1);
    set(ITEM, weapon::model_child, -1);
    wr32(ITEMS + citems::primary_slots, ITEM);
    set(ITEMS, citems::primary_count, u8{1});
    set(SELF, carried_items, ITEMS);

    // The first frame makes the mapping; then it gets one binding set whose channels keep their
    // values (no sources): the sticks of both views, the move axes. The free view's pitch stick
    // stays at rest: a free-view pitch asks the mapping for its hold time, a slot of the
    // mapping's table whose routine is not known yet, so the automatic pitch runs instead.
    // The mappings' class tables are the image's: their words put in place as the image holds them
    // (the base class's at a place of ours, standing in for the constant its constructor's code
    // names), with a stand-in for the name operation.
    mapping_image_tables::put(MAPPING_BASE_TABLE, M_NAME);
    gcall<entry::soldier_control>(ctx, SELF);
    const u32 m = get(SELF, controllable::input_mapping);
    if (m == 0) return false;
    const u32 block = gcall<entry::cxx_operator_new>(ctx, 4 + bset::size);
    wr32(block, 1);
    const u32 bs = block + 4;
    guest_fill(bs, 0, bset::size);
    g_values = gcall<entry::cxx_operator_new>(ctx, 4 * 32);
    guest_fill(g_values, 0, 4 * 32);
    set(bs, bset::channel_count, 32u);
    set(bs, bset::values, g_values);
    set(m, imap::layouts, bs);
    set(m, imap::layout_count, 1);
    set(m, imap::current_layout, 0);
    const std::pair<u32, float> sticks[] = {{0, 0.2f}, {2, 0.3f}, {3, 0.05f}, {4, 0.7f}, {5, 0.2f}, {30, 0.6f}, {31, -0.3f}};
    for (const auto& [c, v] : sticks) wrf(g_values + 4 * c, v);
    gcall<entry::soldier_control>(ctx, SELF);  // the first bound frame
    // Built callees are called directly from here on, as in a real run.
    dispatch_route_built_calls(false);
    return true;
}

void run(benchmark::State& st, bool aim) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx, aim)) return st.SkipWithError("guest memory, or a method address is taken");
    const u32 mapping = get(SELF, controllable::input_mapping);
    const float yaw = euler_from_matrix(mat3_at(SELF + aim_matrix)).y;
    const u64 allocs = bench::host_allocations();
    for (auto _ : st) {
        gcall<entry::soldier_control>(ctx, SELF);
        benchmark::DoNotOptimize(rd32(SELF + aim_matrix));
    }
    st.counters["host_allocs_per_frame"] =
        benchmark::Counter((double)(bench::host_allocations() - allocs) / (double)st.iterations());
    if (get(SELF, controllable::input_mapping) != mapping) st.SkipWithError("the mapping was made again");
    if ((get(SELF, state_flags) & 0x200000u) == 0 || euler_from_matrix(mat3_at(SELF + aim_matrix)).y == yaw)
        st.SkipWithError("the look did not turn");
    if ((get(CAM, camera::mode) == 1u) != aim) st.SkipWithError("the view changed");
    st.SetItemsProcessed(st.iterations());
}
void BM_SoldierControlFreeView(benchmark::State& st) { run(st, false); }
void BM_SoldierControlAimView(benchmark::State& st) { run(st, true); }
BENCHMARK(BM_SoldierControlFreeView);
BENCHMARK(BM_SoldierControlAimView);
}  // namespace
