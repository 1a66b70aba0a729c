// The scroll strip: a panel that runs the image children of its widget down through the
// widget's height by a value of its source, wrapping at the bottom. A child that runs over the
// bottom edge is split: what fits stays at the bottom, the remainder is drawn at the top, and
// each part takes its share of the texture.
#include <algorithm>
#include <cmath>
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/hud/widget_layout.h"
#include "game/libcxx/cxx_new.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
namespace strip {
constexpr Field<u32, 40> value_source;
constexpr Field<float, 44> width;
constexpr Field<float, 48> height;
constexpr Field<float, 52> offset;  // nothing sets these two yet: they stay 0
constexpr Field<float, 56> scale;
constexpr Field<u32, 60> items;   // vector of image snapshots, one per image child
constexpr Field<u32, 64> pieces;  // vector of image snapshots, rebuilt every frame
constexpr u32 size = 68;
static_assert(fields_fit(size, value_source, width, height, offset, scale, items, pieces));
}  // namespace strip

// A snapshot vector: {capacity, count, data}.
namespace svec {
constexpr Field<u32, 0> capacity;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> data;
constexpr u32 size = 12;
}  // namespace svec

// Texture top and bottom of an image snapshot (its second and fourth point words).
constexpr Field<float, isnap::points + 4> tex_top;
constexpr Field<float, isnap::points + 12> tex_bottom;

constexpr u32 IMAGE_WIDGET = 1001;
constexpr u32 HIDDEN = 0x100, PIECE_DRAW_FLAGS = 0x2000;
// A widget's child count is a 16-bit field: no real widget has more.
constexpr u32 CHILD_LIMIT = 0xFFFF;
constexpr VOff SRC_VALUE = 20_vb, WIDGET_DRAW = 8_vb, BOUNDS = 36_vb, CHILD_COUNT = 120_vb, CHILD_AT = 124_vb;

u32 at(u32 vec, u32 i) { return get(vec, svec::data) + i * isnap::size; }

u32 new_vector(CpuContext& ctx, u32 capacity) {
    const u32 v = gcall<entry::cxx_operator_new>(ctx, svec::size);
    const u32 bytes = capacity * isnap::size;
    const u32 data = gcall<entry::cxx_operator_new_array>(ctx, bytes);
    for (u32 o = 0; o < bytes; o += 4) wr32(data + o, 0u);
    set(v, svec::capacity, capacity);
    set(v, svec::count, 0u);
    set(v, svec::data, data);
    return v;
}

// The next free record of the vector, or 0 when it is full.
u32 append(u32 vec) {
    const u32 n = get(vec, svec::count);
    if (n >= get(vec, svec::capacity)) return 0;
    set(vec, svec::count, n + 1);
    return at(vec, n);
}

void copy_record(u32 to, u32 from) {
    for (u32 o = 0; o < isnap::size; o += 4) wr32(to + o, rd32(from + o));
}

float box_extent(CpuContext& ctx, u32 w, u32 lo, u32 hi) {
    const u32 b = gcall_virtual(ctx, w, BOUNDS);
    return std::fabs(rdf(b + hi) - rdf(b + lo));
}

void construct(CpuContext& ctx, u32 s, u32 w, u32 src) {
    hud_panel_init(s, w, src);
    set(s, hudpanel::vtable, u32{entry::hud_scroll_strip_vtable});
    set(s, strip::value_source, src);
    for (u32 off = 44; off < strip::size; off += 4) wr32(s + off, 0u);
    if (w == 0) return;
    set(s, strip::width, box_extent(ctx, w, 0, 8));
    set(s, strip::height, box_extent(ctx, w, 4, 12));
    const u32 items = new_vector(ctx, std::min(gcall_virtual(ctx, w, CHILD_COUNT), CHILD_LIMIT));
    set(s, strip::items, items);
    LoopBound bound("scroll_strip_construct children", CHILD_LIMIT + 1);
    for (u32 i = 0; i < gcall_virtual(ctx, w, CHILD_COUNT); ++i) {
        bound.step();
        const u32 child = gcall_virtual(ctx, w, CHILD_AT, i);
        if (child == 0 || get(child, widget::type_id) != IMAGE_WIDGET) continue;
        if (const u32 rec = append(items)) gcall<entry::image_snapshot_attach>(ctx, rec, child);
    }
    set(s, strip::pieces, new_vector(ctx, 2 * get(items, svec::count)));
}

void update(CpuContext& ctx, u32 s) {
    const u32 items = get(s, strip::items), pieces = get(s, strip::pieces);
    if (items == 0 || pieces == 0) return;
    set(pieces, svec::count, 0u);
    const u32 src = get(s, strip::value_source);
    const float v = src == 0 ? 0.0f : rdf(gcall_virtual(ctx, src, SRC_VALUE));
    const float u = entry::strip_unit.get(), H = get(s, strip::height);
    float p = entry::strip_value_scale.get() * v - get(s, strip::offset);
    if (p < 0.0f) p += u;
    const float shift = get(s, strip::scale) * p;
    for (u32 i = 0; i < get(items, svec::count); ++i) {
        const u32 item = at(items, i);
        if (get(item, isnap::widget) == 0) continue;
        const u32 piece = append(pieces);
        if (piece == 0) break;
        copy_record(piece, item);
        const float t = u / H * get(piece, isnap::y) + shift;
        const float y = H * (t - std::trunc(t));
        set(piece, isnap::y, y);
        if (y + get(piece, isnap::height) <= H) continue;
        // Over the bottom edge: this slice keeps what fits, a second one starts at the top.
        const float h = get(item, isnap::height), t0 = get(piece, tex_top), t1 = get(piece, tex_bottom);
        const float cut = u / h * (H - y) * (t1 - t0) + t0;
        set(piece, isnap::height, H - y);
        set(piece, tex_bottom, cut);
        const u32 rest = append(pieces);
        if (rest == 0) break;
        copy_record(rest, item);
        set(rest, isnap::y, 0.0f);
        set(rest, isnap::height, h - (H - y));
        set(rest, tex_top, cut);
    }
}

void draw(CpuContext& ctx, u32 s) {
    const u32 w = get(s, hudpanel::widget), pieces = get(s, strip::pieces);
    if (w == 0 || pieces == 0 || gcall_virtual(ctx, s, hudpanel::SHOWN) == 0) return;
    gcall<entry::widget_flags_set>(ctx, w, HIDDEN, 0u);
    for (u32 i = 0; i < get(pieces, svec::count); ++i) {
        const u32 piece = at(pieces, i);
        const u32 pw = get(piece, isnap::widget);
        if (pw == 0) continue;
        gcall<entry::image_snapshot_restore>(ctx, piece);
        gcall_virtual(ctx, pw, WIDGET_DRAW, PIECE_DRAW_FLAGS);
    }
    gcall<entry::widget_flags_set>(ctx, w, HIDDEN, 1u);
}

void release(CpuContext& ctx, u32 vec, bool restore) {
    if (vec == 0) return;
    if (restore)
        for (u32 i = 0; i < get(vec, svec::count); ++i) gcall<entry::image_snapshot_restore>(ctx, at(vec, i));
    if (const u32 data = get(vec, svec::data)) gcall<entry::cxx_operator_delete_array>(ctx, data);
    gcall<entry::cxx_operator_delete>(ctx, vec);
}

void destruct(CpuContext& ctx, u32 s) {
    set(s, hudpanel::vtable, u32{entry::hud_scroll_strip_vtable});
    // The items put every child back as it was bound.
    release(ctx, get(s, strip::items), true);
    release(ctx, get(s, strip::pieces), false);
    set(s, hudpanel::vtable, u32{entry::hud_panel_vtable});
}
}  // namespace

// a0 strip, a1 widget (0 for none), a2 value source.
GUEST_REGION(scroll_strip_construct, 0x08B23A08, 0x08B23A64, 0x08B23B5C, 0x08B23BA0) {
    using L = scroll_strip_construct_label;
    switch (const L at = GUEST_LABEL(scroll_strip_construct)) {
    case L::at_08B23A08: construct(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    case L::at_08B23A64:
    case L::at_08B23B5C:
    case L::at_08B23BA0: label_fatal(ctx, at);
    }
}

// The derived strip: the base built (the two floats it is handed go unused), then its own table.
GUEST_FUNCTION(scroll_strip_alt_construct, 0x08B21714) {
    const u32 s = ctx.a0();
    gcall<entry::scroll_strip_construct>(ctx, s, ctx.a1(), ctx.a2(), 0.0f, entry::strip_alt_arg.get());
    set(s, hudpanel::vtable, u32{entry::hud_scroll_strip_alt_vtable});
}

// a0 strip. Two identical copies of the body, each with two inner labels.
GUEST_REGION(scroll_strip_destruct, 0x08B23CA8, 0x08B23D1C, 0x08B23D3C) {
    using L = scroll_strip_destruct_label;
    switch (const L at = GUEST_LABEL(scroll_strip_destruct)) {
    case L::at_08B23CA8: destruct(ctx, ctx.a0()); break;
    case L::at_08B23D1C:
    case L::at_08B23D3C: label_fatal(ctx, at);
    }
}

GUEST_REGION(scroll_strip_destruct_b, 0x08B23D88, 0x08B23DFC, 0x08B23E1C) {
    using L = scroll_strip_destruct_b_label;
    switch (const L at = GUEST_LABEL(scroll_strip_destruct_b)) {
    case L::at_08B23D88: destruct(ctx, ctx.a0()); break;
    case L::at_08B23DFC:
    case L::at_08B23E1C: label_fatal(ctx, at);
    }
}

GUEST_REGION(scroll_strip_delete, 0x08B23E68, 0x08B23EDC, 0x08B23EFC) {
    using L = scroll_strip_delete_label;
    switch (const L at = GUEST_LABEL(scroll_strip_delete)) {
    case L::at_08B23E68: {
        const u32 s = ctx.a0();
        destruct(ctx, s);
        gcall<entry::cxx_operator_delete>(ctx, s);
        break;
    }
    case L::at_08B23EDC:
    case L::at_08B23EFC: label_fatal(ctx, at);
    }
}

// a0 strip: lays the slices out for the next draw (the panel base's update does not run here).
GUEST_REGION(scroll_strip_update, 0x08B23F50, 0x08B23F78, 0x08B24208) {
    using L = scroll_strip_update_label;
    switch (const L at = GUEST_LABEL(scroll_strip_update)) {
    case L::at_08B23F50: update(ctx, ctx.a0()); break;
    case L::at_08B23F78:
    case L::at_08B24208: label_fatal(ctx, at);
    }
}

GUEST_REGION(scroll_strip_draw, 0x08B24210, 0x08B24240, 0x08B242AC) {
    using L = scroll_strip_draw_label;
    switch (const L at = GUEST_LABEL(scroll_strip_draw)) {
    case L::at_08B24210: draw(ctx, ctx.a0()); break;
    case L::at_08B24240:
    case L::at_08B242AC: label_fatal(ctx, at);
    }
}
