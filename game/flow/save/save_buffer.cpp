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

// The block plus `offset`, made first when it is missing.
u32 area(CpuContext& ctx, u32 b, u32 offset) {
    if (get(b, save_buffer::data) == 0) alloc(ctx, b);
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

// Which register holds the buffer at the later labels is not known: entering there is fatal.
GUEST_REGION(save_buffer_free, 0x089ECEC4, 0x089ECEE0) {
    switch (const save_buffer_free_label at = GUEST_LABEL(save_buffer_free)) {
    case save_buffer_free_label::at_089ECEC4:
        free_data(ctx, ctx.a0());
        break;
    case save_buffer_free_label::at_089ECEE0:
        label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(save_buffer_release, 0x089ECD7C) { free_data(ctx, ctx.a0()); }

GUEST_REGION(save_buffer_data, 0x089ECF00, 0x089ECF20) {
    if (const save_buffer_data_label at = GUEST_LABEL(save_buffer_data); at != save_buffer_data_label::at_089ECF00)
        label_fatal(ctx, at);
    ctx.v0() = area(ctx, ctx.a0(), 0);
}

GUEST_REGION(save_buffer_record_area, 0x089ECF48, 0x089ECF68) {
    if (const save_buffer_record_area_label at = GUEST_LABEL(save_buffer_record_area);
        at != save_buffer_record_area_label::at_089ECF48)
        label_fatal(ctx, at);
    ctx.v0() = area(ctx, ctx.a0(), record_offset);
}

GUEST_REGION(save_buffer_admin_area, 0x089ECF90, 0x089ECFB0) {
    if (const save_buffer_admin_area_label at = GUEST_LABEL(save_buffer_admin_area);
        at != save_buffer_admin_area_label::at_089ECF90)
        label_fatal(ctx, at);
    ctx.v0() = area(ctx, ctx.a0(), admin_offset);
}
