// One decision step of the action component base per entity and frame, for 64 entities whose
// current component has 8 linked components: the frame step (its done and follow questions, the
// entity's motion, both timers) and the search for a ready link (none is ready, so all eight are
// asked). The methods are small host doubles at code addresses. The second benchmark is the same
// loop written natively over host records of the same shape, the yardstick for the first.
//   ondrel_bench --benchmark_filter=ActionComponent
#include <benchmark/benchmark.h>
#include <map>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/engine/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/libcxx/cxx_new.h"

namespace {
using namespace controllable;

constexpr u32 DATA = 0x09200000u;
constexpr u32 ENT_T = DATA, COMP_T = DATA + 0x400, FN = 0x08A32000u;
constexpr u32 ENTITIES = DATA + 0x1000;
constexpr u32 COUNT = 64, LINKED = 8, ENT_SIZE = 768;
constexpr u32 MODEL_AT = 464, ID_AT = 732;
constexpr float LONG_TIME = 1.0e30f;

void answer_zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}

u32 entity(u32 i) { return ENTITIES + ENT_SIZE * i; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{FN, answer_zero}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    return true;
}

// Every entity: a holder, the component that runs, and its eight links.
std::vector<u32> build(CpuContext& ctx) {
    guest_fill(ENT_T - 0x20, 0, 0x800);
    wr32(ENT_T - 12, MODEL_AT);
    wr32(ENT_T - 16, ID_AT);
    for (u32 slot = 0; slot < 0x180; slot += 4) wr32(ENT_T + slot, FN);
    for (u32 slot = 0; slot < 0x100; slot += 4) wr32(COMP_T + slot, FN);
    entry::game_delta.set(1.0f / 60.0f);
    std::vector<u32> running;
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 e = entity(i);
        guest_fill(e, 0, ENT_SIZE);
        wr32(e, ENT_T);
        const u32 holder = gcall<entry::cxx_operator_new>(ctx, compholder::size);
        gcall<entry::component_holder_init>(ctx, holder, e);
        set(e, components, holder);
        auto make = [&](u32 id) {
            const u32 c = gcall<entry::cxx_operator_new>(ctx, acomp::size);
            gcall<entry::component_base_init>(ctx, c, holder, id);
            set(c, acomp::vtable, COMP_T);
            return c;
        };
        const u32 current = make(1000);
        set(current, acomp::duration_timer, LONG_TIME);
        for (u32 k = 0; k < LINKED; ++k) gcall<entry::component_register>(ctx, current, make(100 + (k * 5) % LINKED));
        set(holder, compholder::current, current);
        running.push_back(current);
    }
    return running;
}

void BM_ActionComponentStep(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    const std::vector<u32> running = build(ctx);
    // Built callees are called directly from here on, as in a real run.
    dispatch_route_built_calls(false);
    for (auto _ : st)
        for (const u32 c : running) {
            benchmark::DoNotOptimize(gcall<entry::component_next>(ctx, c));
            benchmark::DoNotOptimize(gcall<entry::component_find_ready>(ctx, c));
        }
    if (gcall<entry::component_next>(ctx, running[0]) != running[0]) st.SkipWithError("the component stopped running");
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_ActionComponentStep);

// The same step natively: the component's questions and the entity's motion through function
// pointers, the squared motion against the threshold, both timers, then the links (a red-black
// tree here) asked in turn whether they are ready, and the pass over the waiting removals.
struct NativeEntity {
    void (*motion)(const NativeEntity&, float (&out)[3]);
    bool removing = false;
};
struct NativeComponent {
    bool (*is_done)(const NativeComponent&);
    bool (*follows)(const NativeComponent&, int mode);
    bool (*is_ready)(const NativeComponent&);
    void (*exit)(NativeComponent&, int arg);
    NativeEntity* entity = nullptr;
    std::map<u32, NativeComponent*> links;
    std::vector<u32> deferred;
    float idle = 0, duration = 0;
    u32 flags = 0, clip_flags = 0, id = 0;
    bool busy = false;
};

NativeComponent* native_next(NativeComponent& c, float dt, float still, float reload) {
    if ((c.clip_flags & 0x10000) == 0 && (c.flags & 0x4) == 0 && !c.is_done(c)) {
        if (c.follows(c, 1)) {
            c.flags |= 0x1000;
            return &c;
        }
        float v[3] = {0, 0, 0};
        if (c.entity != nullptr && !c.entity->removing) c.entity->motion(*c.entity, v);
        const float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        c.duration -= dt;
        c.idle = s < still ? c.idle - dt : reload;
        if (c.idle < 0 || c.duration < 0) {
            c.exit(c, 0);
            return nullptr;
        }
        return &c;
    }
    return nullptr;
}

NativeComponent* native_find_ready(NativeComponent& c) {
    c.busy = true;
    NativeComponent* found = nullptr;
    for (const auto& [id, link] : c.links)
        if (link != nullptr && link->is_ready(*link)) {
            found = link;
            break;
        }
    for (const u32 id : c.deferred) c.links.erase(id);
    c.deferred.clear();
    c.busy = false;
    return found;
}

void BM_ActionComponentStepNativeLoop(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    std::vector<NativeEntity> entities(COUNT);
    std::vector<NativeComponent> comps(COUNT * (LINKED + 1));
    auto no = [](const NativeComponent& c) { return benchmark::DoNotOptimize(c.id), false; };
    for (u32 i = 0; i < COUNT; ++i) {
        entities[i].motion = [](const NativeEntity& e, float (&out)[3]) { benchmark::DoNotOptimize(e.removing), out[0] = 0; };
        NativeComponent* group = &comps[i * (LINKED + 1)];
        for (u32 k = 0; k <= LINKED; ++k) {
            NativeComponent& c = group[k];
            c.is_done = no;
            c.follows = [](const NativeComponent& n, int) { return benchmark::DoNotOptimize(n.id), false; };
            c.is_ready = no;
            c.exit = [](NativeComponent& n, int) { bench::consume(n.id); };
            c.entity = &entities[i];
            c.id = k == 0 ? 1000 : 100 + ((k - 1) * 5) % LINKED;
        }
        group[0].duration = LONG_TIME;
        for (u32 k = 1; k <= LINKED; ++k) group[0].links.emplace(group[k].id, &group[k]);
    }
    float dt = 1.0f / 60.0f, still = 0.0f, reload = 0.0f;
    dt = bench::opaque(dt), still = bench::opaque(still), reload = bench::opaque(reload);
    for (auto _ : st) {
        for (u32 i = 0; i < COUNT; ++i) {
            NativeComponent& c = comps[i * (LINKED + 1)];
            benchmark::DoNotOptimize(native_next(c, dt, still, reload));
            benchmark::DoNotOptimize(native_find_ready(c));
        }
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * COUNT);
}
BENCHMARK(BM_ActionComponentStepNativeLoop);
}  // namespace
