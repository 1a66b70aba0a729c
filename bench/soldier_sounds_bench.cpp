// The soldier's two per-frame sound steps for 32 soldiers: the animation-event sounds (the
// model's raised bits gathered, the image-shaped code list walked through its jump table; no
// clip raises a bit here) and the movement loop's step for soldiers whose class names no loop
// sound (each frame tries a start, finds none and stops). Against a native loop of the same
// shape: a per-soldier call through a function pointer, a code list walked through a table of
// handlers, and the class look-up a start makes.
//   ondrel_bench --benchmark_filter=SoldierSounds
#include <benchmark/benchmark.h>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameobjects/model/model_object.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/image_table.h"

namespace {
using namespace soldier;
constexpr u32 COUNT = 32;
constexpr u32 DATA = 0x0A000000u, STRIDE = 0x500;
constexpr u32 VT = DATA + COUNT * STRIDE + 0x100;
constexpr u32 INST = VT + 0x100, ROOT = INST + 0x200;
// The image's code list and handler table as this file assumes them: codes 1, 2, 4, 8 and 16,
// each aimed at the handler of no sound.
constexpr u32 CODES[] = {1, 2, 4, 8, 16, 0xFFFFFFFFu};
constexpr u32 NO_SOUND_HANDLER_AT = 0x108;  // the handler of no sound, from the routine's entry

u32 soldier_at(u32 i) { return DATA + i * STRIDE; }

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    bench::use_real_heap();
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    for (u32 i = 0; i < std::size(CODES); ++i) wr32(entry::soldier_event_codes + 4 * i, CODES[i]);
    for (u32 i = 0; i < 17; ++i) image_table_put(entry::soldier_event_handlers + 4 * i, {entry::soldier_late_visual_step.addr + NO_SOUND_HANDLER_AT});
    wr32(VT - 16, REPLICATED_AT);
    wr32(VT - 12, MODEL_AT);
    guest_fill(INST, 0, 0x200);
    guest_fill(ROOT, 0, 0x40);
    set(INST, minst::root_layer, ROOT);
    set(ROOT, aitem::flags, aitem::FLAG_ACTIVE);
    for (u32 i = 0; i < COUNT; ++i) {
        const u32 s = soldier_at(i);
        guest_fill(s, 0, STRIDE);
        wr32(s, VT);
        set(s + MODEL_AT + mobj::model, mcomp::instance, INST);
        set(s, loop_wanted, u8{1});
        set(s, loop_voice, -1);
    }
    dispatch_route_built_calls(false);
    return true;
}

void BM_SoldierSoundsEvents(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    for (auto _ : state)
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::soldier_late_visual_step>(ctx, soldier_at(i));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_SoldierSoundsEvents);

void BM_SoldierSoundsLoop(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return state.SkipWithError("guest memory");
    for (auto _ : state)
        for (u32 i = 0; i < COUNT; ++i) gcall<entry::soldier_loop_sound_step>(ctx, soldier_at(i));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_SoldierSoundsLoop);

// The yardstick: the same walk and look-up in native structures.
struct NativeSoldier {
    unsigned (*events)(const NativeSoldier&);
    const unsigned* codes;
    void (*const* handlers)(unsigned&);
    unsigned wanted, voice, class_ref;
};
unsigned no_events(const NativeSoldier&) { return 0; }
void no_sound(unsigned& n) { ++n; }

void BM_SoldierSoundsNative(benchmark::State& state) {
    static void (*const handlers[17])(unsigned&) = {no_sound, no_sound, no_sound, no_sound, no_sound, no_sound,
                                                     no_sound, no_sound, no_sound, no_sound, no_sound, no_sound,
                                                     no_sound, no_sound, no_sound, no_sound, no_sound};
    NativeSoldier soldiers[COUNT];
    for (auto& s : soldiers) s = {no_events, CODES, handlers, 1, ~0u, 0};
    unsigned n = 0;
    for (auto _ : state) {
        for (auto& s : soldiers) {
            const unsigned ev = s.events(s);
            for (u32 i = 0; i < 64 && s.codes[i] != 0xFFFFFFFFu; ++i)
                if ((ev & s.codes[i]) != 0 && s.codes[i] <= 16) s.handlers[s.codes[i]](n);
            if (s.wanted != 0 && s.class_ref == 0) s.voice = ~0u;
            bench::consume(s.voice);
        }
        bench::consume(n);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * COUNT));
}
BENCHMARK(BM_SoldierSoundsNative);
}  // namespace
