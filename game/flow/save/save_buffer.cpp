// The save buffer: one heap block that carries the saved data to and from the memory stick. The
// record's bytes sit 16 bytes in, the server administration keeps its own block after them.
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"

using namespace save_buffer;

namespace {
// Frees the block (when there is one) and forgets it.
void free_data(CpuContext& ctx, u32 b) {
    const u32 data = get(b, save_buffer::data);
    if (data == 0) return;
    gcall<entry::cxx_operator_delete_array>(ctx, data);
    set(b, save_buffer::data, 0u);
}

void clear(CpuContext& ctx, u32 b) {
    set(b, flag, u8{0});
    set(b, word, 0u);
    if (const u32 d = get(b, save_buffer::data)) gcall<entry::vfpu_block_fill>(ctx, d, 0u, total_size);
}

void alloc(CpuContext& ctx, u32 b) {
    free_data(ctx, b);
    // operator new[] ends the run when the heap is out of room, so the block is always there.
    set(b, save_buffer::data, gcall<entry::cxx_operator_new_array>(ctx, total_size));
    clear(ctx, b);
}

// The block plus `offset`, made first when it is missing; 0 when it still is.
u32 area(CpuContext& ctx, u32 b, u32 offset, bool make) {
    if (make && get(b, save_buffer::data) == 0) alloc(ctx, b);
    const u32 d = get(b, save_buffer::data);
    return d == 0 ? 0u : d + offset;
}
}  // namespace

GUEST_FUNCTION(save_buffer_init, 0x089ECD5C) {
    const u32 b = ctx.a0();
    set(b, flag, u8{0});
    alloc(ctx, b);
}

GUEST_FUNCTION(save_buffer_alloc, 0x089ECE88) { alloc(ctx, ctx.a0()); }

GUEST_FUNCTION(save_buffer_clear, 0x089EDC04) { clear(ctx, ctx.a0()); }

// The later label is the release of a block known to exist, with the buffer in s0.
GUEST_REGION(save_buffer_free, 0x089ECEC4, 0x089ECEE0) {
    switch (GUEST_LABEL(save_buffer_free)) {
    case save_buffer_free_label::at_089ECEC4:
        free_data(ctx, ctx.a0());
        break;
    case save_buffer_free_label::at_089ECEE0:
        free_data(ctx, ctx.r[R_S0]);
        break;
    }
}

GUEST_FUNCTION(save_buffer_release, 0x089ECD7C) { free_data(ctx, ctx.a0()); }

// Each accessor's later label comes back from the on-demand allocation with the buffer in s0.
GUEST_REGION(save_buffer_data, 0x089ECF00, 0x089ECF20) {
    const bool first = GUEST_LABEL(save_buffer_data) == save_buffer_data_label::at_089ECF00;
    ctx.v0() = area(ctx, first ? ctx.a0() : ctx.r[R_S0], 0, first);
}

GUEST_REGION(save_buffer_record_area, 0x089ECF48, 0x089ECF68) {
    const bool first = GUEST_LABEL(save_buffer_record_area) == save_buffer_record_area_label::at_089ECF48;
    ctx.v0() = area(ctx, first ? ctx.a0() : ctx.r[R_S0], record_offset, first);
}

GUEST_REGION(save_buffer_admin_area, 0x089ECF90, 0x089ECFB0) {
    const bool first = GUEST_LABEL(save_buffer_admin_area) == save_buffer_admin_area_label::at_089ECF90;
    ctx.v0() = area(ctx, first ? ctx.a0() : ctx.r[R_S0], admin_offset, first);
}
