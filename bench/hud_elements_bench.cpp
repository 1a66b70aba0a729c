// The element pass of HUD records over a test entity: the twelve elements recompute every
// value of each record from the entity and the match. Run for one and for four records; the
// rate is records per second.
//
// The entity's class answers every slot with 0 (team 0, no marker, no weapons) and the ids of
// its target, player object and linked object with "none"; the side flag counts and the team byte, not built yet, stand in at their
// entries. The post list, the side objects and the vehicles' table are empty, as at the start
// of a level without them.
//   ondrel_bench --benchmark_filter=HudElements
#include <benchmark/benchmark.h>
#include <vector>
#include "bench/bench_guest.h"
#include "game/campaign/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_elements.h"
#include "game/hud/hud_record.h"
#include "game/libcxx/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/objectives/entries.h"
#include "tests/hud/notify_image.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace {
constexpr u32 B = 0x09C80000u;
constexpr u32 ENTITY = B, ENTITY_VT = B + 0x1000, ROOT_AT = 0x400, FN_ZERO = B + 0x2000, FN_NONE = B + 0x2004;
constexpr u32 TEXTS = B + 0x10000;
constexpr u32 RECORDS_MAX = 4;

void zero(CpuContext& c, u32) {
    c.v0() = 0;
    c.setf(0, 0.0f);
}
void none(CpuContext& c, u32) { c.v0() = OBJECT_ID_NONE; }

void BM_HudElements(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!bench::guest_memory_ready()) return st.SkipWithError("no guest memory");
    bench::install_game_table({{FN_ZERO, zero}, {FN_NONE, none}});
    bench::use_real_heap();
    bench::fresh_context(ctx);
    u32 texts = TEXTS;
    if (!notify_test::notify_image_put(ctx, texts)) return st.SkipWithError("no room in the named table");
    const std::vector<u32> kinds(27, 0x08B2F84Cu);
    image_table_put(entry::hud_kind_table, kinds.data(), (u32)kinds.size());
    gcall<entry::post_file_init_ctor>(ctx);
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::side_object_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::side_object_statics_ctor>(ctx);
    gcall<entry::vehicle_base_static_init_ctor>(ctx);
    wr32(ENTITY_VT - 16, ROOT_AT);
    wr32(ENTITY, ENTITY_VT);
    wr32(ENTITY + ROOT_AT + 8, 0x8010);
    for (u32 off = 0; off < 0x240; off += 4) wr32(ENTITY_VT + off, FN_ZERO);
    for (const VOff id : {hudent::TARGET_ID, hudent::PLAYER_ID, hudent::LINKED_ID}) wr32(ENTITY_VT + id.bytes, FN_NONE);
    const u32 count = (u32)st.range(0);
    u32 recs[RECORDS_MAX];
    for (u32 i = 0; i < count; ++i) {
        recs[i] = gcall<entry::cxx_operator_new>(ctx, hudrec::size);
        gcall<entry::hud_record_construct>(ctx, recs[i]);
    }
    for (auto _ : st)
        for (u32 i = 0; i < count; ++i) gcall<entry::hud_update_elements>(ctx, recs[i], ENTITY);
    st.SetItemsProcessed(st.iterations() * count);
    st.counters["ns_per_record"] =
        benchmark::Counter(static_cast<double>(st.iterations() * count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HudElements)->Arg(1)->Arg(4);
}  // namespace
