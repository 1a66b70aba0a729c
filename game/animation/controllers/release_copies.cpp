// The pointer-release routine as the model definitions' teardown keeps it, in six more copies, and
// two forms for arrays from new[]: such an array's heap block begins one word early, with the
// number of elements stored there.
//
// Nothing says what the registers hold after each routine's inner call: entering there is fatal.
#include "game/animation/controllers/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 GUEST_BLOCK = 0x10000000u;

void release(CpuContext& ctx, u32 slot) {
    if (const u32 block = rd32(slot)) gcall<entry::mem_free>(ctx, block);
    wr32(slot, 0);
    ctx.v0() = 1;
}

// Visits the elements of the array at `p` (its length sits one word before it), last one first.
// That length is a word of guest memory: a length reaching past the end of guest memory is corrupt.
template <class Each>
void each_element_backwards(u32 p, u32 stride, const char* what, Each each) {
    const u32 n = rd32(p - 4);
    const u32 room = (GUEST_BLOCK - (p & (GUEST_BLOCK - 1))) / stride;
    LoopBound bound(what, room);
    for (u32 i = n; i > 0; --i) {
        bound.step();
        each(p + stride * (i - 1));
    }
}

template <class Array>
void release_array(CpuContext& ctx, u32 slot, Array elements) {
    if (const u32 p = rd32(slot)) {
        elements(p);
        gcall<entry::mem_free>(ctx, p - 4);
    }
    wr32(slot, 0);
    ctx.v0() = 1;
}
}  // namespace

// Each: a0 = address of a pointer; a set pointer goes back to the heap and the pointer is
// cleared; v0 = 1.
GUEST_REGION(ptr_delete_and_null_m, 0x08B9EC04, 0x08B9EC20) {
    switch (const ptr_delete_and_null_m_label at = GUEST_LABEL(ptr_delete_and_null_m)) {
    case ptr_delete_and_null_m_label::at_08B9EC04:
        release(ctx, ctx.a0());
        break;
    case ptr_delete_and_null_m_label::at_08B9EC20:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(ptr_delete_and_null_n, 0x08B9EC44, 0x08B9EC60) {
    switch (const ptr_delete_and_null_n_label at = GUEST_LABEL(ptr_delete_and_null_n)) {
    case ptr_delete_and_null_n_label::at_08B9EC44:
        release(ctx, ctx.a0());
        break;
    case ptr_delete_and_null_n_label::at_08B9EC60:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(ptr_delete_and_null_d, 0x08B9ECEC, 0x08B9ED08) {
    switch (const ptr_delete_and_null_d_label at = GUEST_LABEL(ptr_delete_and_null_d)) {
    case ptr_delete_and_null_d_label::at_08B9ECEC:
        release(ctx, ctx.a0());
        break;
    case ptr_delete_and_null_d_label::at_08B9ED08:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(ptr_delete_and_null_o, 0x08B9ED2C, 0x08B9ED48) {
    switch (const ptr_delete_and_null_o_label at = GUEST_LABEL(ptr_delete_and_null_o)) {
    case ptr_delete_and_null_o_label::at_08B9ED2C:
        release(ctx, ctx.a0());
        break;
    case ptr_delete_and_null_o_label::at_08B9ED48:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(ptr_delete_and_null_p, 0x08B9ED6C, 0x08B9ED88) {
    switch (const ptr_delete_and_null_p_label at = GUEST_LABEL(ptr_delete_and_null_p)) {
    case ptr_delete_and_null_p_label::at_08B9ED6C:
        release(ctx, ctx.a0());
        break;
    case ptr_delete_and_null_p_label::at_08B9ED88:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(ptr_delete_and_null_q, 0x08B9EDAC, 0x08B9EDC8) {
    switch (const ptr_delete_and_null_q_label at = GUEST_LABEL(ptr_delete_and_null_q)) {
    case ptr_delete_and_null_q_label::at_08B9EDAC:
        release(ctx, ctx.a0());
        break;
    case ptr_delete_and_null_q_label::at_08B9EDC8:
        label_fatal(ctx, at);
    }
}

// a0 = address of an array of object slots: each slot released (from the last), then the array.
GUEST_REGION(object_ptr_array_delete, 0x08B9EC84, 0x08B9ECB0) {
    switch (const object_ptr_array_delete_label at = GUEST_LABEL(object_ptr_array_delete)) {
    case object_ptr_array_delete_label::at_08B9EC84:
        release_array(ctx, ctx.a0(), [&](u32 p) {
            each_element_backwards(p, 4, "object pointer array", [&](u32 e) { gcall<entry::modeldef_ref_release>(ctx, e); });
        });
        break;
    case object_ptr_array_delete_label::at_08B9ECB0:
        label_fatal(ctx, at);
    }
}

// The 68-byte record of those arrays, as far as its release touches it: its own buffer and the
// two words cleared with it.
namespace {
namespace rec68 {
constexpr Field<u32, 56> buffer;
constexpr Field<u32, 60> cleared_a;
constexpr Field<u32, 64> cleared_b;
constexpr u32 size = 68;
static_assert(fields_fit(size, buffer, cleared_a, cleared_b));
}  // namespace rec68
}  // namespace

// a0 = address of an array of 68-byte records: each record's own buffer (+56) freed and its
// fields +56..+64 cleared, from the last record, then the array.
GUEST_REGION(array68_delete_and_null, 0x08B9EDEC, 0x08B9EE20, 0x08B9EE38) {
    switch (const array68_delete_and_null_label at = GUEST_LABEL(array68_delete_and_null)) {
    case array68_delete_and_null_label::at_08B9EDEC:
        release_array(ctx, ctx.a0(), [&](u32 p) {
            each_element_backwards(p, rec68::size, "68-byte record array", [&](u32 e) {
                if (const u32 buffer = get(e, rec68::buffer)) {
                    gcall<entry::mem_free>(ctx, buffer);
                    set(e, rec68::buffer, 0u);
                }
                set(e, rec68::cleared_a, 0u);
                set(e, rec68::cleared_b, 0u);
            });
        });
        break;
    case array68_delete_and_null_label::at_08B9EE20:
    case array68_delete_and_null_label::at_08B9EE38:
        label_fatal(ctx, at);
    }
}
