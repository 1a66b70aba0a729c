// The lighting module's start and stop: the dynamic light pool, the static light records and
// the elements and box tree built from them.
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"
#include "game/render/lighting/entries.h"

namespace {
constexpr u32 LIGHT_RECORD_SIZE = 108;
constexpr i32 LIGHT_RECORD_LIMIT = 2048;
}  // namespace

// a0 record (0 allowed): the last record moves into its place. With no record held there is
// nothing to move, and the count is not taken below 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(light_record_remove) {
    const u32 rec = ctx.a0();
    const i32 count = entry::light_record_count.get();
    if (rec == 0 || count <= 0) return;
    entry::light_record_count.set(count - 1);
    const u32 last = entry::light_records.get() + (u32)(count - 1) * LIGHT_RECORD_SIZE;
    if (last == rec) return;
    for (u32 off = 0; off < LIGHT_RECORD_SIZE; off += 4) wr32(rec + off, rd32(last + off));
}

GUEST_FUNCTION(container_module_init, 0x088CD91C) {
    entry::light_pool.set(handle_pool_create(ctx));
    entry::light_tree.set(0);
    entry::light_elements.set(0);
    entry::light_element_count.set(0);
}

GUEST_FUNCTION(container_module_shutdown, 0x088CD938) {
    // The record count comes from level data: at most the array's capacity is walked.
    const i32 count = entry::light_record_count.get();
    const i32 n = count < 0 ? 0 : (count > LIGHT_RECORD_LIMIT ? LIGHT_RECORD_LIMIT : count);
    if (entry::light_records.get() != 0)
        for (i32 i = 0; i < n; ++i) gcall<entry::light_record_remove>(ctx, entry::light_records.get());
    entry::light_record_count.set(0);
    if (const u32 pool = entry::light_pool.get()) {
        handle_pool_free_ranges(ctx, pool);
        gcall<entry::cxx_operator_delete>(ctx, pool);
    }
    entry::light_pool.set(0);
    if (const u32 elements = entry::light_elements.get()) gcall<entry::cxx_operator_delete_array>(ctx, elements);
    entry::light_elements.set(0);
    if (const u32 tree = entry::light_tree.get()) {
        gcall<entry::free_with_context1>(ctx, tree);
        gcall<entry::cxx_operator_delete>(ctx, tree);
    }
    entry::light_tree.set(0);
    entry::light_element_count.set(0);
    if (const u32 records = entry::light_records.get()) gcall<entry::cxx_operator_delete_array>(ctx, records);
    entry::light_records.set(0);
}
