// The box lists of the box triggers of both families: allocation, the default box, the point
// test over a list, and the checked box counts of level records and saved streams.
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"

u32 box_array_new(CpuContext& ctx, u32 count) {
    // The count is bounded by the callers, so the byte size fits the guest's 32-bit argument.
    const u64 bytes = static_cast<u64>(count) * obox::size;
    return gcall<entry::cxx_operator_new_array>(ctx, static_cast<u32>(bytes));
}
void box_default(u32 box) {
    for (u32 off = 0; off < obox::BOUNDS_BYTES; off += 4) wrf(box + obox::bounds + off, 0.0f);
    for (u32 off = 0; off < obox::QUAT_BYTES; off += 4) wr32(box + obox::quat + off, rd32(entry::quat_identity + off));
}
u32 boxes_contain_point(CpuContext& ctx, u32 boxes, i32 count, u32 point) {
    for (i32 i = 0; i < count; ++i)
        if (gcall<entry::box_contains_point>(ctx, boxes + obox::size * static_cast<u32>(i), point) != 0) return 1;
    return 0;
}
bool box_count_from_record(u32 cursor, u32 count) {
    const u64 left = cursor_bytes_left(cursor);
    return static_cast<i32>(count) >= 0 && static_cast<u64>(count) <= left / obox::size;
}
bool box_count_from_stream(u32 s, u32 count) {
    return static_cast<i32>(count) >= 0 && count <= obox::STREAM_COUNT_MAX && static_cast<u64>(count) <= stream_bytes_left(s) / obox::size;
}
u32 boxes_read_record(CpuContext& ctx, u32 cursor, u32 n) {
    const u32 boxes = box_array_new(ctx, n);
    for (u32 i = 0; i < n; ++i) cursor_copy_out(cursor, boxes + obox::size * i, obox::size);
    return boxes;
}
void boxes_read_stream(CpuContext& ctx, u32 s, u32 boxes, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const u32 box = boxes + obox::size * i;
        gcall<entry::stream_read_word_loop>(ctx, s, box + obox::bounds);
        gcall<entry::stream_read_vec4>(ctx, s, box + obox::quat);
    }
}
void boxes_write_stream(CpuContext& ctx, u32 s, u32 boxes, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const u32 box = boxes + obox::size * i;
        gcall<entry::stream_write_f32_array_b>(ctx, s, box + obox::bounds);
        gcall<entry::stream_write_vec4_f32>(ctx, s, box + obox::quat);
    }
}
