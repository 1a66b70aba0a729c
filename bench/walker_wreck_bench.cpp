// A variant-1 walker's wreck crushing what lies under it: one crush pass of `walker_wreck_update`
// over 64 live soldiers against the wreck's 40 bone bodies (real simulation bodies, the real
// soldier table, the real message pool). With the soldiers clear of every bone each soldier is
// tested against all 40 boxes; with every soldier under the first bone each takes one message.
// The wreck is made ready again (crush flag cleared) before each pass; items are soldiers. The
// second benchmark is the same pass written natively: a bucket table walked node by node, the
// two queries through function pointers and the boxes read from body records.
//   ondrel_bench --benchmark_filter=WalkerCrush
#include <benchmark/benchmark.h>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/replicated/base/world_object.h"
#include "game/simulation/entries.h"
#include "runtime/core/dispatch.h"
#include "tests/simulation/sim_start_up.h"

namespace {
using namespace walker;
constexpr u32 DATA = 0x09200000u;
constexpr u32 W = DATA, WVT = DATA + 0x1000, SVT = DATA + 0x1400, SOLS = DATA + 0x4000, STRIDE = 0x500;
constexpr u32 FN = 0x08A32000u;  // code addresses of the class methods the bench answers
constexpr u32 F_ZERO = FN, F_ONE = FN + 4;
constexpr u32 SOLDIERS = 64, BONES = 40;

void zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void one(CpuContext& c, u32) { c.v0() = 1; }
void nothing(CpuContext&, u32) {}

// A body of the simulation whose box spans [lo, hi] along x and 0..1 on the other axes.
u32 body(CpuContext& ctx, float lo, float hi) {
    const u32 h = gcall<entry::sim_handle_create>(ctx, 3u);
    const u32 b = gcall<entry::simbody_get_sub328>(ctx, h);
    const float box[6] = {lo, hi, 0.0f, 1.0f, 0.0f, 1.0f};
    for (u32 k = 0; k < 6; ++k) wrf(b + 4 * k, box[k]);
    return h;
}

bool ready(CpuContext& ctx, bool touching) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{F_ZERO, zero}, {F_ONE, one}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    sim_start_up(ctx);  // real bodies
    gcall<entry::soldier_file_static_init_ctor>(ctx);  // the soldier table
    gcall<entry::net_transport_file_init_ctor>(ctx);   // the message pool
    entry::net_msg_pool.set(entry::net_msg_pool_record);
    // The deciding machine: each message goes to the receivers here (none listens) and back to
    // the pool.
    entry::net_is_host.set(1);
    entry::net_host_handler.set(1);
    entry::walker_crush_delay.set(0.0f);
    entry::walker_crush_value.set(50.0f);
    entry::game_delta.set(1.0f / 60.0f);
    // Every object answers the replicated id query with a non-zero word; the common wreck step
    // after the pass is not built.
    bench::stand_in("replicated_id_query", one);
    bench::stand_in("vehicle_wreck_update", nothing);
    // The walker: dead, variant 1, its bone bodies in a row from x = 100 on.
    guest_fill(W, 0, size);
    for (u32 s = 0; s < 0x300; s += 4) wr32(WVT + s, F_ZERO);
    wr32(WVT - 12, MODEL_AT);
    wr32(WVT - 16, REPLICATED_AT);
    wr32(WVT + 520, guest_entry_address(entry::walker_variant_get));
    set(W, world_obj::vtable, WVT);
    set(W + REPLICATED_AT, oroot::id, 500u);
    set(W, variant, 1);
    const u32 array = gcall<entry::cxx_operator_new_array>(ctx, 4 * BONES);
    for (u32 i = 0; i < BONES; ++i) wr32(array + 4 * i, body(ctx, 100.0f + 2.0f * (float)i, 101.0f + 2.0f * (float)i));
    set(W, bodies, array);
    set(W, body_count, BONES);
    // The soldiers: alive, each with a body that owns its box.
    for (u32 s = 0; s < 0x300; s += 4) wr32(SVT + s, F_ZERO);
    wr32(SVT - 12, soldier::MODEL_AT);
    wr32(SVT - 16, soldier::REPLICATED_AT);
    wr32(SVT + wobj::vslot::body_description.bytes, F_ONE);
    for (u32 i = 0; i < SOLDIERS; ++i) {
        const u32 s = SOLS + STRIDE * i;
        guest_fill(s, 0, soldier::size);
        wr32(s, SVT);
        set(s, soldier::replicated_vtable, SVT);
        set(s, soldier::object_id, 2000 + i);
        set(s, soldier::health, 1.0f);
        const float x = touching ? 100.25f : 10.0f + 2.0f * (float)i;
        set(s, world_obj::sim_handle, body(ctx, x, x + 0.5f));
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, s);
    }
    dispatch_route_built_calls(false);
    return true;
}

void BM_WalkerCrushPass(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    const bool touching = state.range(0) != 0;
    if (!ready(ctx, touching)) return state.SkipWithError("guest memory");
    const u32 out_before = get(entry::net_msg_pool_record, netpool::in_use);
    for (auto _ : state) {
        set(W, walker_flags, 0u);
        gcall<entry::walker_wreck_update>(ctx, W);
        benchmark::ClobberMemory();
    }
    if ((get(W, walker_flags) & WRECK_CRUSH_DONE) == 0) state.SkipWithError("the pass did not run");
    // Every message a pass takes goes back to the pool once it is delivered.
    if (get(entry::net_msg_pool_record, netpool::in_use) != out_before) state.SkipWithError("messages kept");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * SOLDIERS));
}
BENCHMARK(BM_WalkerCrushPass)->ArgName("touching")->Arg(0)->Arg(1);

// The yardstick: soldiers as host records filed in a bucket table of linked nodes, the id query
// and the body lookup each a call through a pointer, the boxes read from body records.
struct NBody {
    float box[6];
};
struct NSoldier {
    u32 id;
    float health;
    NBody* body;
};
struct NNode {
    NSoldier* item;
    NNode* next;
    bool deleted;
};
struct NMethods {
    u32 (*id_query)(const NSoldier&);
    NBody* (*body_of)(const NSoldier&);
};
u32 n_id_query(const NSoldier& s) { return s.id != 0 ? 1u : 0u; }
NBody* n_body_of(const NSoldier& s) { return s.body; }
bool n_overlap(const NBody& w, const NBody& s) {
    return w.box[1] >= s.box[0] && w.box[0] <= s.box[1] && w.box[3] >= s.box[2] && w.box[2] <= s.box[3] &&
           w.box[5] >= s.box[4] && w.box[4] <= s.box[5];
}

void BM_WalkerCrushPassNative(benchmark::State& state) {
    const bool touching = state.range(0) != 0;
    std::vector<NBody> bones(BONES), bodies(SOLDIERS);
    std::vector<NBody*> bone_ptrs(BONES);
    for (u32 i = 0; i < BONES; ++i) {
        bones[i] = NBody{{100.0f + 2.0f * (float)i, 101.0f + 2.0f * (float)i, 0.0f, 1.0f, 0.0f, 1.0f}};
        bone_ptrs[i] = &bones[i];
    }
    std::vector<NSoldier> soldiers(SOLDIERS);
    std::vector<NNode> nodes(SOLDIERS);
    std::vector<NNode*> buckets(16, nullptr);
    for (u32 i = 0; i < SOLDIERS; ++i) {
        const float x = touching ? 100.25f : 10.0f + 2.0f * (float)i;
        bodies[i] = NBody{{x, x + 0.5f, 0.0f, 1.0f, 0.0f, 1.0f}};
        soldiers[i] = NSoldier{2000 + i, 1.0f, &bodies[i]};
        NNode*& head = buckets[(2000 + i) & 15u];
        nodes[i] = NNode{&soldiers[i], head, false};
        head = &nodes[i];
    }
    const NMethods methods{n_id_query, n_body_of};
    const NMethods* volatile mp = &methods;
    u64 messages = 0;
    for (auto _ : state) {
        for (NNode* head : buckets)
            for (NNode* n = head; n != nullptr; n = n->next) {
                if (n->deleted) continue;
                const NSoldier& s = *n->item;
                if (mp->id_query(s) == 0 || !(s.health > 0.0f)) continue;
                const NBody* b = mp->body_of(s);
                if (b == nullptr) continue;
                for (const NBody* w : bone_ptrs)
                    if (w != nullptr && n_overlap(*w, *b)) {
                        ++messages;
                        break;
                    }
            }
        bench::consume(messages);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * SOLDIERS));
}
BENCHMARK(BM_WalkerCrushPassNative)->ArgName("touching")->Arg(0)->Arg(1);
}  // namespace
