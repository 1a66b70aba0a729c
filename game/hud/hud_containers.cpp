// Small routines shared by the display's records, kept side by side at the close of the program:
// list, vector and store-if-changed helpers. Several exist twice in the image; each copy is
// registered at its own address, and so are the labels inside them, which the image may reach.
#include <cmath>
#include "game/hud/entries.h"
#include "game/hud/hud_containers.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"

void hud_vector_reserve(CpuContext& ctx, u32 vec, u32 n, u32 width, u32 init) {
    if (get(vec, hvec::capacity) >= n) return;
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, n * width);
    // operator new[] never answers 0 here (a failed allocation stops the game).
    for (u32 i = 0; init != 0 && i < n; ++i) gcall_addr(ctx, init, block + i * width);
    set(vec, hvec::count, 0u);
    if (const u32 old = get(vec, hvec::data)) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(vec, hvec::capacity, n);
    set(vec, hvec::data, block);
}

bool hud_word_vector_append(u32 vec, u32 value) {
    const u32 n = get(vec, hvec::count);
    if (n >= get(vec, hvec::capacity)) return false;
    wr32(get(vec, hvec::data) + 4 * n, value);
    set(vec, hvec::count, n + 1);
    return true;
}

bool hud_value_set_int(u32 at, u32 value) {
    if (rd32(at) == value) return false;
    wr32(at, value);
    return true;
}

// The snap is decided from the new value: at or below the lower bound it becomes the bound, at
// or above the upper bound likewise. The answer is about the unclamped value, so a value above
// the bound keeps reporting a change while the slot holds the bound.
bool hud_value_set_int_clamped(u32 at, i32 value, i32 lo, i32 hi) {
    if ((i32)rd32(at) == value) return false;
    i32 v = value;
    if (value <= lo) v = lo;
    else if (value >= hi) v = hi;
    wr32(at, (u32)v);
    return true;
}

bool hud_value_set_float(u32 at, float value) {
    if (!(std::fabs(rdf(at) - value) >= entry::hud_value_epsilon.get())) return false;
    wrf(at, value);
    return true;
}

bool hud_value_set_float_clamped(u32 at, float value, float lo, float hi) {
    if (!(std::fabs(rdf(at) - value) >= entry::hud_value_epsilon.get())) return false;
    const float t = entry::hud_value_snap_margin.get();
    float v = value;
    if (value < lo + t) v = lo;
    else if (value > hi - t) v = hi;
    wrf(at, v);
    return true;
}

// ---- The linked pointer list ------------------------------------------------------------------
// Takes (list, value, front byte); its allocation callback is handed the list. The labels inside
// the insertion are branch targets whose registers nothing here describes.
GUEST_REGION(ptr_list_insert, 0x08BF3A64, 0x08BF3A94, 0x08BF3AB0, 0x08BF3AB4, 0x08BF3AF4) {
    using L = ptr_list_insert_label;
    switch (const L at = GUEST_LABEL(ptr_list_insert)) {
    case L::at_08BF3A64: dlist_insert_value(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, DListHookArg::list); break;
    case L::at_08BF3A94:
    case L::at_08BF3AB0:
    case L::at_08BF3AB4:
    case L::at_08BF3AF4: label_fatal(ctx, at);
    }
}
GUEST_REGION(ptr_list_insert_b, 0x08BF4A34, 0x08BF4A64, 0x08BF4A80, 0x08BF4A84, 0x08BF4AC4) {
    using L = ptr_list_insert_b_label;
    switch (const L at = GUEST_LABEL(ptr_list_insert_b)) {
    case L::at_08BF4A34: dlist_insert_value(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, DListHookArg::list); break;
    case L::at_08BF4A64:
    case L::at_08BF4A80:
    case L::at_08BF4A84:
    case L::at_08BF4AC4: label_fatal(ctx, at);
    }
}

// Takes (list, value); answers 1 once the value's node nearest the head is unlinked.
GUEST_REGION(ptr_list_remove_value, 0x08BF3B14, 0x08BF3B40) {
    using L = ptr_list_remove_value_label;
    switch (const L at = GUEST_LABEL(ptr_list_remove_value)) {
    case L::at_08BF3B14: ctx.v0() = dlist_remove_first(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; break;
    case L::at_08BF3B40: label_fatal(ctx, at);
    }
}
GUEST_REGION(ptr_list_remove_value_b, 0x08BF4AE4, 0x08BF4B10) {
    using L = ptr_list_remove_value_b_label;
    switch (const L at = GUEST_LABEL(ptr_list_remove_value_b)) {
    case L::at_08BF4AE4: ctx.v0() = dlist_remove_first(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; break;
    case L::at_08BF4B10: label_fatal(ctx, at);
    }
}

// Takes (list, node); a null node is left alone.
GUEST_REGION(ptr_list_unlink, 0x08BF3B5C, 0x08BF3B80, 0x08BF3BA8) {
    using L = ptr_list_unlink_label;
    switch (const L at = GUEST_LABEL(ptr_list_unlink)) {
    case L::at_08BF3B5C: dlist_unlink_node(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08BF3B80:
    case L::at_08BF3BA8: label_fatal(ctx, at);
    }
}
GUEST_REGION(ptr_list_unlink_b, 0x08BF4B2C, 0x08BF4B50, 0x08BF4B78) {
    using L = ptr_list_unlink_b_label;
    switch (const L at = GUEST_LABEL(ptr_list_unlink_b)) {
    case L::at_08BF4B2C: dlist_unlink_node(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08BF4B50:
    case L::at_08BF4B78: label_fatal(ctx, at);
    }
}

// Takes an iterator {list, node} and moves it on by one; before the list means onto its head.
GUEST_COPIES(ptr_list_iter_next, 0x08BF3C5C, 0x08BF47A0, 0x08BF4D24) { ctx.v0() = dlist_iter_step(ctx.a0()); }

// ---- Vector reserves --------------------------------------------------------------------------
// Takes (vector, elements wanted).
GUEST_REGION(word_vector_reserve, 0x08BF3BDC, 0x08BF3C08, 0x08BF3C44) {
    using L = word_vector_reserve_label;
    switch (const L at = GUEST_LABEL(word_vector_reserve)) {
    case L::at_08BF3BDC: hud_vector_reserve(ctx, ctx.a0(), ctx.a1(), 4); break;
    case L::at_08BF3C08:
    case L::at_08BF3C44: label_fatal(ctx, at);
    }
}
// 24-byte layout snapshots, each made ready by the snapshot constructor.
GUEST_REGION(snapshot_vector_reserve, 0x08BF3F0C, 0x08BF3F40, 0x08BF3FB8, 0x08BF3FD0) {
    using L = snapshot_vector_reserve_label;
    switch (const L at = GUEST_LABEL(snapshot_vector_reserve)) {
    case L::at_08BF3F0C: hud_vector_reserve(ctx, ctx.a0(), ctx.a1(), 24, entry::widget_snapshot_init); break;
    case L::at_08BF3F40:
    case L::at_08BF3FB8:
    case L::at_08BF3FD0: label_fatal(ctx, at);
    }
}
// 16-byte unit markers.
GUEST_REGION(unit_marker_vector_reserve, 0x08BF4478, 0x08BF44A0, 0x08BF44F8) {
    using L = unit_marker_vector_reserve_label;
    switch (const L at = GUEST_LABEL(unit_marker_vector_reserve)) {
    case L::at_08BF4478: hud_vector_reserve(ctx, ctx.a0(), ctx.a1(), 16); break;
    case L::at_08BF44A0:
    case L::at_08BF44F8: label_fatal(ctx, at);
    }
}

// ---- Store-if-changed setters: v0 1 when they stored ------------------------------------------
// Takes the address of a float, the new value in f12.
GUEST_FUNCTION(value_set_float, 0x08BF4C68) { ctx.v0() = hud_value_set_float(ctx.a0(), ctx.getf(12)) ? 1u : 0u; }
// The same, with the bounds in f13 and f14.
GUEST_REGION(value_set_float_clamped, 0x08BF4BAC, 0x08BF4C0C) {
    using L = value_set_float_clamped_label;
    switch (const L at = GUEST_LABEL(value_set_float_clamped)) {
    case L::at_08BF4BAC: ctx.v0() = hud_value_set_float_clamped(ctx.a0(), ctx.getf(12), ctx.getf(13), ctx.getf(14)) ? 1u : 0u; break;
    case L::at_08BF4C0C: label_fatal(ctx, at);
    }
}
// Takes (address of a word, new value).
GUEST_FUNCTION(value_set_int, 0x08BF4C40) { ctx.v0() = hud_value_set_int(ctx.a0(), ctx.a1()) ? 1u : 0u; }
// The same, then the signed bounds (low, high).
GUEST_REGION(value_set_int_clamped, 0x08BF4CA4, 0x08BF4CF8) {
    using L = value_set_int_clamped_label;
    switch (const L at = GUEST_LABEL(value_set_int_clamped)) {
    case L::at_08BF4CA4:
        ctx.v0() = hud_value_set_int_clamped(ctx.a0(), (i32)ctx.a1(), (i32)ctx.a2(), (i32)ctx.a3()) ? 1u : 0u;
        break;
    case L::at_08BF4CF8: label_fatal(ctx, at);
    }
}
