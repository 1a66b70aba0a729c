// Two per-frame weapon kinds on a carrier steered here. The stream: one frame on a hit, the
// emitter's trace striking a soldier (so a damage message goes through the real pool each frame)
// with the hit effect on while the effect table holds about a thousand instances. The close-range
// kind: one use that finds nothing, so its ray and then the level cone walk all 100 listed
// objects. The carriers', objects' and emitter's methods are small host doubles at code-range
// addresses; ns per call is the time per iteration.
//   ondrel_bench --benchmark_filter=WeaponStream\|WeaponCloseTarget
#include <benchmark/benchmark.h>
#include "bench/bench_guest.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/effects.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/image_table.h"
#include "tests/weapons/weapon_image.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
using namespace weapon;

constexpr u32 DATA = 0x09400000u;
constexpr u32 W = DATA, CARRIER = DATA + 0x1000, TARGET = DATA + 0x2000, VT = DATA + 0x3000;
constexpr u32 MODEL = DATA + 0x4000, EMITTER = DATA + 0x4800, EMITTER_VT = DATA + 0x4C00;
constexpr u32 OBJECTS = DATA + 0x10000, OBJECT_STRIDE = 0x800, LISTED = 100;
constexpr u32 ID_AT = 0x600, POSITION_AT = 0x140, TEAM_AT = 0x180;
constexpr u32 METHODS = 0x08A32900u;  // 16 bytes apart, in the code range as a real class's methods are
constexpr u32 M_ZERO = METHODS, M_PLAYER = METHODS + 16, M_POSITION = METHODS + 32, M_TEAM = METHODS + 48,
              M_TRACE = METHODS + 64, M_BASE_POSITION = METHODS + 80;
constexpr u32 CARRIER_ID = 42, TARGET_ID = 77, EMITTER_KEY = 9;
constexpr u32 EFFECTS = 1000;

void m_zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void m_player(CpuContext& c, u32) { c.v0() = 5; }
void m_position(CpuContext& c, u32) { c.v0() = c.a0() + POSITION_AT; }
void m_base_position(CpuContext& c, u32) { c.v0() = c.a0() - ID_AT + POSITION_AT; }
void m_team(CpuContext& c, u32) { c.v0() = rd32(c.a0() + TEAM_AT); }
// The emitter's trace: it ends on the target, a soldier.
void m_trace(CpuContext& c, u32) {
    vec3_put(c.a1(), Vec3{0.0f, 1.0f, 8.0f});
    wr32(c.a2(), TARGET_ID);
    wr32(c.a3(), 3u);
    wr32(c.t0(), 4u);
    wr8(c.t1(), 1);
    wr16(c.t2(), 0);
    c.v0() = 1;
}

void image_f(const GuestVar<float>& v, float value) {
    const u32 w = f2u(value);
    image_table_put(v.addr, &w, 1);
}

void object_put(u32 o, u32 id, u32 team, Vec3 at) {
    guest_fill(o, 0, 0x800);
    set(o, world_obj::vtable, VT);
    set(o + ID_AT, oroot::vtable, VT);
    set(o + ID_AT, oroot::id, id);
    set(o + ID_AT, oroot::type_id, u16{0x8005});
    wr32(o + TEAM_AT, team);
    wrf(o + ID_AT + mobj::level.offset, 1.0f);
    vec3_put(o + POSITION_AT, at);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{M_ZERO, m_zero},
                               {M_PLAYER, m_player},
                               {M_POSITION, m_position},
                               {M_TEAM, m_team},
                               {M_TRACE, m_trace},
                               {M_BASE_POSITION, m_base_position}});
    bench::use_real_heap();
    dispatch_route_built_calls(false);
    bench::fresh_context(ctx);
    gcall<entry::engine_pools_init>(ctx);
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);
    gcall<entry::net_transport_file_init_ctor>(ctx);  // the message pool
    entry::net_msg_pool.set(entry::net_msg_pool_record);
    for (const u32 t : {u32{entry::object_list}, u32{entry::render_object_table}}) id_table_init(ctx, t, 5);
    wr32(VT - 16, ID_AT);
    wr32(VT - 12, ID_AT);
    for (u32 s = 0; s < 0x300; s += 4) wr32(VT + s, M_ZERO);
    wr32(VT + 28, M_BASE_POSITION);
    wr32(VT + 56, M_PLAYER);
    wr32(VT + 88, M_TEAM);
    wr32(VT + 104, M_POSITION);  // the identity frame sits where the position's block starts: unused here
    wr32(VT + 316, M_POSITION);
    object_put(CARRIER, CARRIER_ID, 1, Vec3{0.0f, 1.0f, 0.0f});
    object_put(TARGET, TARGET_ID, 2, Vec3{0.0f, 1.0f, 8.0f});
    id_table_insert(ctx, entry::render_object_table, TARGET, Flavour::id_vbase);
    entry::game_delta.set(1.0f / 60.0f);
    entry::time_scale.set(1.0f);
    return true;
}

void BM_WeaponStreamStepOnAHit(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("set-up failed");
    // The effect table with its start-up and about a thousand live instances.
    gcall<entry::effect_statics_ctor>(ctx);
    for (u32 h = 1; h <= EFFECTS; ++h) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, fxobj::size);
        guest_fill(e, 0, fxobj::size);
        set(e, fxobj::flags, fxobj::CONSTRUCTED);
        set(e, fxobj::handle, h);
        gcall<entry::keyed_table_insert>(ctx, entry::effect_table, e, h);
    }
    // The emitter on the carrier's model (a model without a definition: the attachment point is
    // the carrier's position).
    guest_fill(MODEL, 0, 0x800);
    for (u32 s = 0; s < 0x100; s += 4) wr32(EMITTER_VT + s, M_ZERO);
    wr32(EMITTER_VT + 92, M_TRACE);
    set(EMITTER, anode::vtable, EMITTER_VT);
    set(EMITTER, anode::key, EMITTER_KEY);
    set(MODEL, minst::nodes, EMITTER);
    set(controllable::model_base_of(CARRIER) + mobj::model, mcomp::instance, MODEL);
    weapon_test::ready_weapon(W, CARRIER, 0x11u);
    set(W, model_child, (i32)EMITTER_KEY);
    set(W, damage_soldier, 30.0f);
    set(W, heat_per_use, 1.0f);
    // The sound manager's voices as its start-up makes them (the index pools' class words where
    // the image holds them), and one taken for the stream's loop: each frame moves it along.
    image_table_put(entry::index_stack_vtable + 4, {0x08BB0EF0u, 0x08BB0F00u});
    gcall<entry::sound_voices_init>(ctx);
    const i32 loop = index_pool_take(entry::sound_voice_pool.get());
    const u32 voice = sound_voice_of(loop);
    set(voice, svoice::active, u8{1});
    vec3_put(svoice::pos_x.at(voice), Vec3{-9.0f, -9.0f, -9.0f});
    set(W, loop_voice, loop);
    set(W, flags, get(W, flags) | STREAM_HIT_FX);
    const u32 in_use = get(entry::net_msg_pool.get(), netpool::in_use);
    for (auto _ : st) gcall<entry::weapon_stream_step>(ctx, W);
    if (get(entry::net_msg_pool.get(), netpool::in_use) != in_use) st.SkipWithError("messages were kept");
    if (vec3_at(svoice::pos_x.at(voice)).y != 1.0f) st.SkipWithError("the loop voice was not moved");
}
BENCHMARK(BM_WeaponStreamStepOnAHit);

void BM_WeaponCloseTargetWalkOf100(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("set-up failed");
    // The listed objects all stand behind the carrier, which looks along z: none is taken.
    for (u32 i = 0; i < LISTED; ++i) {
        const u32 o = OBJECTS + i * OBJECT_STRIDE;
        object_put(o, 200 + i, 2, Vec3{(float)(i % 10), 1.0f, -1.0f - (float)(i / 10)});
        keyed_lists_insert(ctx, entry::object_keyed_lists, o, Flavour::id_vbase);
    }
    // The carrier's frame: the identity, where its frame slot points.
    for (u32 i = 0; i < 9; ++i) wrf(CARRIER + POSITION_AT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    image_f(entry::close_aim_scale, 1.0f);
    image_f(entry::close_cone_cos, 0.5f);
    weapon_test::ready_weapon(W, CARRIER, 0xDA0CAE3Bu);
    set(W, weapon::range, 50.0f);
    set(W, loop_voice, -1);
    for (auto _ : st) gcall<entry::weapon_close_target_update>(ctx, W);
    if (get(W, target_id) != 0) st.SkipWithError("a target was found");
    st.SetItemsProcessed((i64)st.iterations() * LISTED);
}
BENCHMARK(BM_WeaponCloseTargetWalkOf100);
}  // namespace
