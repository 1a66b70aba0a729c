// Eight clashing pairs, one frame each per iteration: every soldier's clash runs its update (the
// balance step and phase on the clash clip's track, the press tick with its timed presses and
// the report once per interval through the real message pool, the outcome check on the deciding
// machine, the effect follow) and the combat base's step. The soldiers' methods and the clash's
// image-table methods are small host doubles at code addresses. The report count is checked
// against the interval. The second benchmark is the same frame written natively.
//   ondrel_bench --benchmark_filter=StrikeClash
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/strike_clash.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/animation/controllers/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"

namespace {
namespace ca = combat_action;
namespace sc = strike_clash;
constexpr u32 DATA = 0x09200000u;
constexpr u32 STBL = DATA, RTBL = DATA + 0x400, MTBL = DATA + 0x800, CTBL = DATA + 0xC00, TTBL = DATA + 0xE00;
constexpr u32 SOLS = DATA + 0x4000, STRIDE = 0x800;
constexpr u32 FN = 0x08A32000u;  // code addresses of the doubles
constexpr u32 F_ZERO = FN, F_ONE = FN + 4, F_POS = FN + 8;
constexpr u32 PAIRS = 8, COUNT = 2 * PAIRS;
constexpr float DT = 1.0f / 60.0f, INTERVAL = 0.25f;
constexpr u32 HOLDER_AT = 0x460, CLASH_AT = 0x520, INST_AT = 0x660, NODE_AT = 0x700, TRACK_AT = 0x720;

u32 soldier_at(u32 i) { return SOLS + STRIDE * i; }
void zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void one(CpuContext& c, u32) { c.v0() = 1; }
void pos(CpuContext& c, u32) { c.v0() = c.a0() + controllable::vector316; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{F_ZERO, zero}, {F_ONE, one}, {F_POS, pos}});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    gcall<entry::soldier_file_static_init_ctor>(ctx);  // the soldier table
    gcall<entry::net_transport_file_init_ctor>(ctx);   // the message pool
    entry::net_msg_pool.set(entry::net_msg_pool_record);
    guest_fill(STBL - 0x20, 0, 0x1000);
    wr32(STBL - 16, soldier::REPLICATED_AT);
    wr32(STBL - 12, soldier::MODEL_AT);
    for (u32 s = 0; s < 0x300; s += 4) wr32(STBL + s, F_ZERO);
    for (u32 s = 0; s < 0x100; s += 4) wr32(RTBL + s, F_ONE), wr32(MTBL + s, F_ZERO), wr32(CTBL + s, F_ZERO);
    wr32(STBL + 316, F_POS);
    wr32(CTBL + acomp::vslot::follows_animation.bytes, F_ONE);
    for (u32 s = 0; s < 0x40; s += 4) wr32(TTBL + s, F_ZERO);
    entry::game_delta.set(DT);
    entry::clash_report_interval.set(INTERVAL);
    entry::clash_press_default.set(0.1f);
    entry::clash_outcome_balance.set(1.0e9f);
    entry::clash_balance_max.set(1.0f);
    entry::clash_phase_limit.set(1.0f);
    entry::clash_wobble_rate.set(3.0f);
    entry::clash_wobble_size.set(0.05f);
    entry::net_host_handler.set(1);  // the deciding machine: its soldiers for no player press by the timer
    wr32(entry::strike_attachment_keys, 0);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 s = soldier_at(i);
        guest_fill(s, 0, STRIDE);
        wr32(s, STBL);
        wr32(s + soldier::REPLICATED_AT, RTBL);
        wr32(s + soldier::MODEL_AT, MTBL);
        set(s + soldier::REPLICATED_AT, oroot::id, 100 + i);
        set(s, soldier::health, 100.0f);
        vec3_put(s + controllable::vector316, Vec3{(float)(i / 2) * 5.0f, 0.0f, (float)(i & 1u) * 1.5f});
        const u32 holder = s + HOLDER_AT, c = s + CLASH_AT;
        guest_fill(holder, 0, compholder::size);
        set(holder, compholder::owner, s);
        set(s, controllable::components, holder);
        gcall<entry::strike_clash_init>(ctx, c, holder);
        wr32(c, CTBL);  // the clash's table is the image's: its methods answer from the bench
        set(holder, compholder::current, c);
        set(c, ca::partner_id, 100 + (i ^ 1u));
        set(c, sc::flags, (i & 1u) == 0 ? sc::INITIATOR | sc::DECIDER : sc::DECIDER);
        set(c, sc::press_timer, 0.1f);
        set(c, soldier_action::anim_key, 0x3000u + i);
        // The clash clip's track, filed under its key in the model's track tree.
        const u32 inst = s + INST_AT;
        set(inst + minst::tracks, ktree::root, s + NODE_AT);
        wr32(s + NODE_AT, 0x3000u + i);
        wr32(s + NODE_AT + 4, s + TRACK_AT);
        set(s + TRACK_AT, aitem::vtable, TTBL);
        set(s + soldier::model_component, mcomp::instance, inst);
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, s);
    }
    dispatch_route_built_calls(false);
    return true;
}

void BM_StrikeClashFrames(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) {
        state.SkipWithError("guest memory");
        return;
    }
    u64 frames = 0, reports = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < COUNT; ++i) {
            const u32 c = soldier_at(i) + CLASH_AT;
            gcall<entry::strike_clash_update>(ctx, c);
            reports += get(c, sc::report_timer) == -INTERVAL ? 1u : 0u;  // just reported
        }
        ++frames;
    }
    entry::net_host_handler.set(0);
    // At most one report per interval per soldier (in fact one every second interval).
    const double most = (double)frames * DT / INTERVAL * COUNT + COUNT;
    if (frames * DT > 2 * INTERVAL && (reports == 0 || (double)reports > most)) state.SkipWithError("report rate off");
    state.counters["reports_per_soldier_second"] = (double)reports / COUNT / ((double)frames * DT);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_StrikeClashFrames);

// The yardstick: the same pairs as host records; the partner found through a bucket table, the
// track through a tree node, each soldier method and the report's send a call through a pointer.
struct NClash;
struct NMsg {
    u32 kind = 0, count = 0, bits = 0;
};
struct NMethods {
    const float* (*position)(const NClash&);
    u32 (*control)(const NClash&);
    void (*send)(NMsg&);
};
struct NTrack {
    u32 key;
    float phase;
};
struct NClash {
    const NMethods* m;
    float p[3];
    u32 id, partner, flags, presses = 0, own_n = 0, own_sum = 0, partner_n = 0, partner_sum = 0;
    float timer = 0.0f, target = 0.0f, balance = 0.0f, speed = 0.0f, wobble = 0.0f, press_timer = 0.1f, elapsed = 0.0f;
    u32 key;
    NTrack* track;
};
std::vector<NMsg> g_pool(4);
const float* n_pos(const NClash& c) { return c.p; }
u32 n_control(const NClash&) { return 0; }
void n_send(NMsg& m) { bench::consume(m.count); }

void BM_StrikeClashFramesNative(benchmark::State& state) {
    static const NMethods methods{n_pos, n_control, n_send};
    std::vector<NClash> clashes(COUNT);
    std::vector<NTrack> tracks(COUNT);
    std::vector<std::vector<NClash*>> buckets(32);
    for (u32 i = 0; i < COUNT; ++i) {
        NClash& c = clashes[i];
        c.m = &methods;
        c.p[0] = (float)(i / 2) * 5.0f, c.p[1] = 0.0f, c.p[2] = (float)(i & 1u) * 1.5f;
        c.id = 100 + i, c.partner = 100 + (i ^ 1u), c.flags = (i & 1u) == 0 ? 9u : 1u, c.key = 0x3000u + i;
        tracks[i] = NTrack{c.key, 0.0f};
        c.track = &tracks[i];
        buckets[c.id & 31].push_back(&c);
    }
    const auto find = [&](u32 id) -> NClash* {
        for (NClash* o : buckets[id & 31])
            if (o->id == id) return o;
        return nullptr;
    };
    for (auto _ : state) {
        for (NClash& c : clashes) {
            // Animation: the track by key, the balance step, the wobble, the phase.
            NTrack* t = c.track != nullptr && c.track->key == c.key ? c.track : nullptr;
            if (t != nullptr) {
                float x = c.balance + DT * c.speed;
                if (c.speed >= 0.0f && x > c.target) x = c.target;
                if (c.speed <= 0.0f && x < c.target) x = c.target;
                x = std::max(std::min(x, 1.0f), 0.0f);
                c.balance = x;
                c.wobble += 3.0f * DT;
                const float w = std::max(std::min(x + std::sin(c.wobble + ((c.flags & 8u) != 0 ? 1.0f : 0.0f)) * 0.05f, 1.0f), 0.0f);
                t->phase = w;
            }
            // Network tick: timed presses, the report once per interval.
            if ((c.m->control(c) & 0x30u) == 0) {
                c.timer += DT;
                c.press_timer -= DT;
                if (c.press_timer < 0.0f) c.press_timer += 0.1f, ++c.presses;
                if (c.timer >= INTERVAL) {
                    NMsg& m = g_pool[0];
                    m.kind = 0x80A6, m.count = c.presses, m.bits = 1;
                    c.m->send(m);
                    c.presses = 0, c.timer = 0.0f;
                    c.timer -= INTERVAL;
                }
            }
            // Outcome: the sums, the balance, the partner's current component.
            bool decided = c.own_n >= 20 && c.partner_n >= 20 && c.partner_sum < c.own_sum;
            decided = decided || c.balance > 1.0e9f;
            if (!decided) {
                const NClash* o = find(c.partner);
                decided = o == nullptr;
            }
            bench::consume(decided);
            benchmark::DoNotOptimize(c.m->position(c)[0]);
            c.elapsed += DT;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_StrikeClashFramesNative);
}  // namespace
