// The controllable entity's frame step for 64 locally steered entities with 8 components each
// and none current, so every frame walks each holder's tree of self-starting components (none
// wants to start). The entities' and components' methods are small host doubles. The second
// benchmark is the same loop written natively over host records of the same shape, the yardstick
// for the first.
//   ondrel_bench --benchmark_filter=ControllableUpdate
#include <benchmark/benchmark.h>
#include <map>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/replicated/base/entries.h"

namespace {
using namespace controllable;

constexpr u32 DATA = 0x09200000u;
constexpr u32 ENT_T = DATA, COMP_T = DATA + 0x400, FN = 0x08A32000u;
constexpr u32 ENTITIES = DATA + 0x1000, COMPONENTS = DATA + 0x40000;
constexpr u32 COUNT = 64, PER_ENTITY = 8, ENT_SIZE = 768, COMP_SIZE = 0x90;
constexpr u32 MODEL_AT = 464, ID_AT = 732;

void answer_zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void reserve_max(CpuContext& c, u32) { c.setf(0, 100.0f); }
void reserve_rate(CpuContext& c, u32) { c.setf(0, 1.0f); }

u32 entity(u32 i) { return ENTITIES + ENT_SIZE * i; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, answer_zero},
                               {FN + 16, reserve_max},
                               {FN + 32, reserve_rate}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

void build(CpuContext& ctx) {
    guest_fill(ENT_T - 0x20, 0, 0x800);
    wr32(ENT_T - 12, MODEL_AT);
    wr32(ENT_T - 16, ID_AT);
    for (u32 slot = 0; slot < 0x280; slot += 4) wr32(ENT_T + slot, FN);
    wr32(ENT_T + vslot::reserve_max.bytes, FN + 16);
    wr32(ENT_T + vslot::reserve_rate.bytes, FN + 32);
    for (u32 slot = 0; slot < 0x100; slot += 4) wr32(COMP_T + slot, FN);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 e = entity(i);
        guest_fill(e, 0, ENT_SIZE);
        wr32(e, ENT_T);
        set(e, active_sequence_key, -1);
        set(e, control_flags, LOCAL_CONTROL);
        const u32 holder = gcall<entry::cxx_operator_new>(ctx, compholder::size);
        guest_fill(holder, 0, compholder::size);
        gcall<entry::component_holder_init>(ctx, holder, e);
        set(e, components, holder);
        for (u32 k = 0; k < PER_ENTITY; ++k) {
            const u32 c = COMPONENTS + COMP_SIZE * (PER_ENTITY * i + k);
            guest_fill(c, 0, COMP_SIZE);
            set(c, action_comp::vtable, COMP_T);
            set(c, action_comp::id, 100 + (k * 5) % PER_ENTITY);
            gcall<entry::component_register_by_id>(ctx, holder, c);
            gcall<entry::component_register_alt>(ctx, holder, c);
        }
    }
}

void BM_ControllableUpdate(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    build(ctx);
    // The frame allocates nothing: built callees are called directly, as in a real run.
    dispatch_route_built_calls(false);
    for (auto _ : st)
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::controllable_update>(ctx, entity(i));
    if (get(entity(0), components) == 0 || get(get(entity(0), components), compholder::current) != 0)
        st.SkipWithError("a component became current");
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_ControllableUpdate);

// The same frame written natively over host records of the same shape: per entity the hooks and
// methods through function pointers, the holder's checks, a walk of its keyed tree of eight
// components (a red-black tree here, visited in order) asking each whether it wants to start,
// the pass over the tree's deferred removals, the sequence request and idle checks, the model
// step's gate, the reserve and the two countdowns.
struct NativeComponent {
    bool (*wants_start)(const NativeComponent&);
    u32 id;
};
struct NativeEntity {
    void (*hook)(NativeEntity&);
    bool (*allowed)(const NativeEntity&);
    float (*max)(const NativeEntity&);
    float (*rate)(const NativeEntity&);
    std::map<u32, NativeComponent> components;
    std::vector<u32> deferred;  // removals asked for while the tree is walked
    const NativeComponent* current = nullptr;
    float reserve = 0, ready = 0, countdown = 0, due = -1.0f, idle = 0;
    int key = -1;
    u32 flags = LOCAL_CONTROL, idle_list = 0;
    bool removing = false, busy = false, held = false;
};

void BM_ControllableUpdateNativeLoop(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    std::vector<NativeEntity> entities(COUNT);
    for (NativeEntity& e : entities) {
        e.hook = [](NativeEntity& n) { bench::consume(n.flags); };
        e.allowed = [](const NativeEntity& n) { return benchmark::DoNotOptimize(n.flags), false; };
        e.max = [](const NativeEntity&) { return 100.0f; };
        e.rate = [](const NativeEntity&) { return 1.0f; };
        for (u32 k = 0; k < PER_ENTITY; ++k)
            e.components.emplace(100 + (k * 5) % PER_ENTITY,
                                 NativeComponent{[](const NativeComponent& c) { return benchmark::DoNotOptimize(c.id), false; }, k});
    }
    const float dt = 1.0f / 60.0f, empty = -1.0f;
    const u32 hold_override = bench::opaque(0u);
    for (auto _ : st) {
        for (NativeEntity& e : entities) {
            if (hold_override != 0 && !e.held) e.held = true;  // the hold mirror
            e.hook(e);                                         // the flush hook
            if (!e.removing) {
                if (e.current == nullptr && (e.flags & LOCAL_CONTROL) != 0) {
                    e.busy = true;
                    const NativeComponent* found = nullptr;
                    for (const auto& [id, c] : e.components)
                        if (c.wants_start(c)) {
                            found = &c;
                            break;
                        }
                    for (const u32 id : e.deferred) e.components.erase(id);
                    e.deferred.clear();
                    e.busy = false;
                    if (found != nullptr) e.current = found;
                }
            }
            if (e.due != empty) e.key = 0;              // a request has come due
            if (e.idle_list != 0) e.idle -= dt;         // idle animations
            if (e.key != -1) e.countdown += dt;         // the active sequence's step
            if (e.allowed(e)) e.hook(e);                // the model's transform
            if ((e.flags & LOCAL_CONTROL) != 0)
                for (int h = 0; h < 3; ++h) e.hook(e);
            if (e.reserve < e.max(e) && (e.flags & 8) == 0) e.reserve += dt * e.rate(e);
            else e.flags &= ~8u;
            if (e.ready > 0) e.ready -= dt;
            if (e.countdown > 0) e.countdown -= dt;
            e.hook(e);
        }
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_ControllableUpdateNativeLoop);
}  // namespace
