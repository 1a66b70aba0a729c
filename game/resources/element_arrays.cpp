// The typed arrays of the skeleton, clip and cue loaders: plain runs of records, arrays of a
// class type with their element count in front, and the releaser of a plain array.
#include "game/platform/entries.h"
#include "game/resources/resources.h"

namespace {
namespace bone_box {
constexpr Field<float, 0> x_min;
constexpr Field<float, 4> x_max;
constexpr Field<float, 8> y_min;
constexpr Field<float, 12> y_max;
constexpr Field<float, 16> z_min;
constexpr Field<float, 20> z_max;
constexpr Field<u32, 24> flags;
constexpr u32 size = 28;
static_assert(fields_fit(size, x_min, x_max, y_min, y_max, z_min, z_max, flags));
}  // namespace bone_box
constexpr u32 CLIP_TRACK_SIZE = 16;
constexpr u32 NAMED_POINT_SIZE = 68;
// The string record {text, length, capacity} near the end of a named point.
constexpr Field<u32, 56> POINT_NAME_TEXT;
constexpr Field<u32, 60> POINT_NAME_LENGTH;
constexpr Field<u32, 64> POINT_NAME_CAPACITY;
static_assert(fields_fit(NAMED_POINT_SIZE, POINT_NAME_TEXT, POINT_NAME_LENGTH, POINT_NAME_CAPACITY));

void plain(CpuContext& ctx, u32 element_size) {
    typed_array_alloc(ctx, ctx.a0(), ctx.a1(), element_size);
    ctx.v0() = 1;
}
}  // namespace

// Every routine: a0 = address of the caller's pointer word, a1 = element count; v0 = 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(array_alloc_rotation_key) { plain(ctx, 20); }
GUEST_FUNCTION(array_alloc_u32_c, 0x08BA26C8) { plain(ctx, 4); }
GUEST_FUNCTION_ENTRY_UNKNOWN(array_alloc_u32_d) { plain(ctx, 4); }
GUEST_FUNCTION_ENTRY_UNKNOWN(array_alloc_packed_track) { plain(ctx, 8); }
// The two 12-byte allocators behave alike; the clip loader's first one (clip records) is taken
// to be the routine at the lower address and its second one (clip events) the other. Both keep
// the names their other callers know them by.
GUEST_FUNCTION(pair_array_alloc, 0x08BA2488) { plain(ctx, 12); }
GUEST_FUNCTION(array_alloc_into_12, 0x08BA2F00) { plain(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(array_alloc_rec16) { plain(ctx, 16); }
GUEST_FUNCTION_ENTRY_UNKNOWN(array_alloc_bone_record) { plain(ctx, 28); }
GUEST_FUNCTION_ENTRY_UNKNOWN(array_alloc_sound_cue) { plain(ctx, 32); }
GUEST_FUNCTION_ENTRY_UNKNOWN(array_alloc_mat4) { plain(ctx, 64); }

// Bone boxes start out empty: the image's two bounds constants and no box flag.
GUEST_FUNCTION_ENTRY_UNKNOWN(array_alloc_bone_box) {
    const u32 count = ctx.a1();
    const u32 first = typed_array_alloc(ctx, ctx.a0(), count, bone_box::size);
    for (u32 i = 0; first != 0 && i < count; ++i) {
        const u32 b = first + i * bone_box::size;
        const float lo = entry::bone_box_empty_min.get(), hi = entry::bone_box_empty_max.get();
        set(b, bone_box::x_min, lo);
        set(b, bone_box::y_min, lo);
        set(b, bone_box::z_min, lo);
        set(b, bone_box::x_max, hi);
        set(b, bone_box::y_max, hi);
        set(b, bone_box::z_max, hi);
        set(b, bone_box::flags, 0u);
    }
    ctx.v0() = 1;
}

// Clip tracks: no keys, no single position, no key or position arrays.
GUEST_FUNCTION_ENTRY_UNKNOWN(array_new_clip_tracks) {
    const u32 count = ctx.a1();
    if (const u32 first = counted_array_alloc(ctx, ctx.a0(), count, CLIP_TRACK_SIZE)) guest_fill(first, 0, count * CLIP_TRACK_SIZE);
    ctx.v0() = 1;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(array_new_bounds_shape_ptrs) {
    const u32 count = ctx.a1();
    if (const u32 first = counted_array_alloc(ctx, ctx.a0(), count, 4)) guest_fill(first, 0, count * 4);
    ctx.v0() = 1;
}

// Named points: only the name record of each is made empty.
GUEST_FUNCTION_ENTRY_UNKNOWN(array_new_named_points) {
    const u32 count = ctx.a1();
    const u32 first = counted_array_alloc(ctx, ctx.a0(), count, NAMED_POINT_SIZE);
    for (u32 i = 0; first != 0 && i < count; ++i) {
        const u32 p = first + i * NAMED_POINT_SIZE;
        set(p, POINT_NAME_TEXT, 0u);
        set(p, POINT_NAME_LENGTH, 0u);
        set(p, POINT_NAME_CAPACITY, 0u);
    }
    ctx.v0() = 1;
}

// a0 = address of a pointer word: gives a plain array back to the heap and clears the word.
GUEST_FUNCTION_ENTRY_UNKNOWN(array_free) {
    const u32 slot = ctx.a0();
    if (const u32 block = rd32(slot)) {
        gcall<entry::mem_free>(ctx, block);
        wr32(slot, 0);
    }
    ctx.v0() = 1;
}
