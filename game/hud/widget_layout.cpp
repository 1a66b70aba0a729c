// Widget layout snapshots and their restores, widget groups that turn their children about an
// anchor, and the 2D angle and rotation operations.
#include <cmath>
#include "game/hud/entries.h"
#include "game/hud/widget_layout.h"
#include "game/libcxx/cxx_new.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/ui/widgets/widget_classes.h"

namespace {
constexpr u32 HIDDEN = 0x100;
constexpr VOff BOUNDS = 0x24_vb;        // v0: address of left, top, right, bottom
constexpr VOff SET_BOUNDS = 0x30_vb;    // a1: address of such a rectangle
constexpr VOff SET_POSITION = 0x34_vb;  // a1: address of a pair
constexpr VOff CHILD_COUNT = 0x78_vb;
constexpr VOff CHILD_AT = 0x7C_vb;      // a1 index
constexpr float HALF_PI = 1.5707964f;
constexpr u32 CHILD_LIMIT = 0x10000;

bool is_image(u32 w) { return get(w, widget::type_id) == image_widget::TYPE; }

struct Extent {
    float w, h;
};
Extent extent_of(CpuContext& ctx, u32 w) {
    const u32 b = gcall_virtual(ctx, w, BOUNDS);
    return {corners::width(b), corners::height(b)};
}

void set_bounds(CpuContext& ctx, u32 w, float x, float y, float width, float height) {
    GuestFrame frame(ctx, 16);
    wrf(frame.at(0), x);
    wrf(frame.at(4), y);
    wrf(frame.at(8), x + width);
    wrf(frame.at(12), y + height);
    gcall_virtual(ctx, w, SET_BOUNDS, frame.at(0));
}

// The part both records share: position and absolute extents.
void capture_box(CpuContext& ctx, u32 rec, u32 w) {
    set(rec, wsnap::x, get(w, widget::bounds_left));
    set(rec, wsnap::y, get(w, widget::bounds_top));
    const Extent e = extent_of(ctx, w);
    set(rec, wsnap::width, e.w);
    set(rec, wsnap::height, e.h);
}

void snapshot_init(u32 s) {
    set(s, wsnap::widget, 0u);
    for (const u32 off : {4u, 8u, 12u, 16u, 20u}) wrf(s + off, 0.0f);
}

void snapshot_capture(CpuContext& ctx, u32 s) {
    const u32 w = get(s, wsnap::widget);
    if (w == 0) return;
    capture_box(ctx, s, w);
    if (is_image(w)) set(s, wsnap::rotation, get(w, image_widget::rotation));
}

void snapshot_restore(CpuContext& ctx, u32 s) {
    const u32 w = get(s, wsnap::widget);
    if (w == 0) return;
    set_bounds(ctx, w, get(s, wsnap::x), get(s, wsnap::y), get(s, wsnap::width), get(s, wsnap::height));
    if (is_image(w)) set(w, image_widget::rotation, get(s, wsnap::rotation));
}

void image_init(u32 s) {
    set(s, isnap::widget, 0u);
    for (u32 off = 4; off < isnap::size; off += 4) wrf(s + off, 0.0f);
}

void image_capture(CpuContext& ctx, u32 s) {
    const u32 w = get(s, isnap::widget);
    if (w == 0) return;
    capture_box(ctx, s, w);
    for (u32 i = 0; i < 16; i += 4) wr32(s + isnap::points + i, rd32(w + image_widget::uv0 + i));
    set(s, isnap::rotation_word, get(w, image_widget::rotation_word));
}

void image_restore(CpuContext& ctx, u32 s) {
    const u32 w = get(s, isnap::widget);
    if (w == 0) return;
    set_bounds(ctx, w, get(s, isnap::x), get(s, isnap::y), get(s, isnap::width), get(s, isnap::height));
    for (u32 i = 0; i < 16; i += 4) wr32(w + image_widget::uv0 + i, rd32(s + isnap::points + i));
    set(w, image_widget::rotation_word, get(s, isnap::rotation_word));
}

// The anchor of a widget's box: its position plus its extents times k.
void anchor_of(CpuContext& ctx, u32 w, float k, float out[2]) {
    const Extent e = extent_of(ctx, w);
    out[0] = get(w, widget::bounds_left) + k * e.w;
    out[1] = get(w, widget::bounds_top) + k * e.h;
}

void group_construct(CpuContext& ctx, u32 g, u32 parent) {
    set(g, wgroup::anchor_x, 0.0f);
    set(g, wgroup::anchor_y, 0.0f);
    set(g, wgroup::capacity, 0u);
    set(g, wgroup::count, 0u);
    set(g, wgroup::data, 0u);
    const u32 ps = g + wgroup::parent;
    set(ps, wsnap::widget, parent);
    snapshot_capture(ctx, ps);
    if (parent == 0) return;
    float anchor[2];
    anchor_of(ctx, parent, entry::group_anchor_factor.get(), anchor);
    set(g, wgroup::anchor_x, anchor[0]);
    set(g, wgroup::anchor_y, anchor[1]);
    gcall<entry::snapshot_vector_reserve>(ctx, g + wgroup::children, gcall_virtual(ctx, parent, CHILD_COUNT));
    GuestFrame frame(ctx, wsnap::size);
    const u32 scratch = frame.at(0);
    snapshot_init(scratch);
    LoopBound bound("group_layout_construct children", CHILD_LIMIT);
    for (u32 i = 0; i < gcall_virtual(ctx, parent, CHILD_COUNT); ++i) {
        bound.step();
        set(scratch, wsnap::widget, gcall_virtual(ctx, parent, CHILD_AT, i));
        snapshot_capture(ctx, scratch);
        set(scratch, wsnap::x, get(scratch, wsnap::x) - anchor[0]);
        set(scratch, wsnap::y, get(scratch, wsnap::y) - anchor[1]);
        const u32 n = get(g, wgroup::count);
        if (n < get(g, wgroup::capacity)) {
            const u32 to = get(g, wgroup::data) + n * wsnap::size;
            for (u32 o = 0; o < wsnap::size; o += 4) wr32(to + o, rd32(scratch + o));
            set(g, wgroup::count, n + 1);
        }
    }
}

void group_restore(CpuContext& ctx, u32 g) {
    snapshot_restore(ctx, g + wgroup::parent);
    const float ax = get(g, wgroup::anchor_x), ay = get(g, wgroup::anchor_y);
    const u32 data = get(g, wgroup::data);
    for (u32 i = 0; i < get(g, wgroup::count); ++i) {
        const u32 s = data + i * wsnap::size;
        const u32 w = get(s, wsnap::widget);
        if (w == 0) continue;
        widget_position_set(ctx, w, ax + get(s, wsnap::x), ay + get(s, wsnap::y));
        if (is_image(w)) set(w, image_widget::rotation, get(s, wsnap::rotation));
    }
}

void group_destroy(CpuContext& ctx, u32 g) {
    group_restore(ctx, g);
    if (const u32 data = get(g, wgroup::data)) gcall<entry::cxx_operator_delete_array>(ctx, data);
}

void rotate_children(CpuContext& ctx, u32 first, u32 end, const float anchor[2], float a) {
    if (first == 0 || end == 0 || first >= end) return;
    const float s = std::sin(a), c = std::cos(a), k = entry::group_half_extent_factor.get();
    for (u32 r = first; r < end; r += wsnap::size) {
        const u32 w = get(r, wsnap::widget);
        if (w == 0) continue;
        const Extent e = extent_of(ctx, w);
        const float hx = k * e.w, hy = k * e.h;
        const float dx = get(w, widget::bounds_left) + hx - anchor[0], dy = get(w, widget::bounds_top) + hy - anchor[1];
        widget_position_set(ctx, w, anchor[0] + (c * dx + s * dy) - hx, anchor[1] + (c * dy - s * dx) - hy);
        if (is_image(w)) set(w, image_widget::rotation, -a);
    }
}

void group_rotate(CpuContext& ctx, u32 g, float a) {
    const u32 parent = get(g + wgroup::parent, wsnap::widget);
    if (parent == 0) return;
    if (is_image(parent)) set(parent, image_widget::rotation, -a);
    float anchor[2];
    anchor_of(ctx, parent, entry::group_turn_anchor_factor.get(), anchor);
    const u32 data = get(g, wgroup::data);
    rotate_children(ctx, data, data + get(g, wgroup::count) * wsnap::size, anchor, a);
}

void rotate_point(u32 p, float s, float c) {
    const float x = rdf(p), y = rdf(p + 4);
    wrf(p, c * x + s * y);
    wrf(p + 4, c * y - s * x);
}
}  // namespace

float vec2_angle(const float p[2], const float q[2]) {
    const float l = (p[0] * p[0] + p[1] * p[1]) * (q[0] * q[0] + q[1] * q[1]);
    if (!(l > 0.0f)) return 0.0f;
    float c = (p[0] * q[0] + p[1] * q[1]) / std::sqrt(l);
    const float lower = entry::hud_cos_lower.get(), upper = entry::hud_cos_upper.get();
    if (!(c >= lower)) c = lower;
    if (!(c <= upper)) c = upper;
    c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
    const float a = HALF_PI - std::asin(c);
    return p[0] * q[1] > q[0] * p[1] ? entry::hud_full_turn.get() - a : a;
}

// a0 snapshot: no widget, every value 0.
GUEST_FUNCTION(widget_snapshot_init, 0x08B21830) { snapshot_init(ctx.a0()); }
// a0 snapshot, a1 widget: takes the widget's layout.
GUEST_FUNCTION(widget_snapshot_attach, 0x08B21850) {
    set(ctx.a0(), wsnap::widget, ctx.a1());
    snapshot_capture(ctx, ctx.a0());
}
// a0 snapshot. The label resumes part-way with the widget in a register nothing describes.
GUEST_REGION(widget_snapshot_capture, 0x08B218F8, 0x08B2192C) {
    using L = widget_snapshot_capture_label;
    switch (const L at = GUEST_LABEL(widget_snapshot_capture)) {
    case L::at_08B218F8: snapshot_capture(ctx, ctx.a0()); break;
    case L::at_08B2192C: label_fatal(ctx, at);
    }
}
// a0 snapshot: puts the widget's layout back. The label resumes after the bounds' store.
GUEST_REGION(widget_snapshot_restore, 0x08B21870, 0x08B21894) {
    using L = widget_snapshot_restore_label;
    switch (const L at = GUEST_LABEL(widget_snapshot_restore)) {
    case L::at_08B21870: snapshot_restore(ctx, ctx.a0()); break;
    case L::at_08B21894: label_fatal(ctx, at);
    }
}
// a0 image snapshot: no widget, every value 0.
GUEST_FUNCTION(image_snapshot_init, 0x08B219D4) { image_init(ctx.a0()); }
// a0 image snapshot, a1 widget.
GUEST_FUNCTION(image_snapshot_attach, 0x08B21A04) {
    set(ctx.a0(), isnap::widget, ctx.a1());
    image_capture(ctx, ctx.a0());
}
GUEST_REGION(image_snapshot_capture, 0x08B21AB8, 0x08B21AF8) {
    using L = image_snapshot_capture_label;
    switch (const L at = GUEST_LABEL(image_snapshot_capture)) {
    case L::at_08B21AB8: image_capture(ctx, ctx.a0()); break;
    case L::at_08B21AF8: label_fatal(ctx, at);
    }
}
GUEST_REGION(image_snapshot_restore, 0x08B21A24, 0x08B21A44) {
    using L = image_snapshot_restore_label;
    switch (const L at = GUEST_LABEL(image_snapshot_restore)) {
    case L::at_08B21A24: image_restore(ctx, ctx.a0()); break;
    case L::at_08B21A44: label_fatal(ctx, at);
    }
}
// a0 group, a1 parent widget (or 0). The label resumes inside the children's loop.
GUEST_REGION(group_layout_construct, 0x08B21BD0, 0x08B21CF4) {
    using L = group_layout_construct_label;
    switch (const L at = GUEST_LABEL(group_layout_construct)) {
    case L::at_08B21BD0: group_construct(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B21CF4: label_fatal(ctx, at);
    }
}
// a0 group: the layout goes back, then the child array is freed (the owner frees the group).
GUEST_REGION(group_layout_destroy, 0x08B21DBC, 0x08B21DE0) {
    using L = group_layout_destroy_label;
    switch (const L at = GUEST_LABEL(group_layout_destroy)) {
    case L::at_08B21DBC: group_destroy(ctx, ctx.a0()); break;
    case L::at_08B21DE0: label_fatal(ctx, at);
    }
}
// a0 group. The label resumes inside the children's loop.
GUEST_REGION(group_layout_restore, 0x08B21DFC, 0x08B21E58) {
    using L = group_layout_restore_label;
    switch (const L at = GUEST_LABEL(group_layout_restore)) {
    case L::at_08B21DFC: group_restore(ctx, ctx.a0()); break;
    case L::at_08B21E58: label_fatal(ctx, at);
    }
}
// a0 output pair, a1 group: the anchor of the parent's box as it stands now.
GUEST_FUNCTION(group_layout_anchor, 0x08B21ED4) {
    const u32 out = ctx.a0(), parent = get(ctx.a1() + wgroup::parent, wsnap::widget);
    float anchor[2];
    anchor_of(ctx, parent, entry::group_turn_anchor_factor.get(), anchor);
    wrf(out, anchor[0]);
    wrf(out + 4, anchor[1]);
}
// a0 group, f12 angle. The label resumes after the parent's rotation.
GUEST_REGION(group_layout_rotate, 0x08B21F7C, 0x08B21FB8) {
    using L = group_layout_rotate_label;
    switch (const L at = GUEST_LABEL(group_layout_rotate)) {
    case L::at_08B21F7C: group_rotate(ctx, ctx.a0(), ctx.getf(12)); break;
    case L::at_08B21FB8: label_fatal(ctx, at);
    }
}
// a0 first record, a1 end, a2 anchor pair, f12 angle.
GUEST_FUNCTION(group_layout_rotate_children, 0x08B242F0) {
    const float anchor[2] = {rdf(ctx.a2()), rdf(ctx.a2() + 4)};
    rotate_children(ctx, ctx.a0(), ctx.a1(), anchor, ctx.getf(12));
}
// a0 group, a1 u8 visible: only the parent's hidden flag changes.
GUEST_FUNCTION(group_layout_set_visible, 0x08B22018) {
    const u32 parent = get(ctx.a0() + wgroup::parent, wsnap::widget);
    if (parent == 0) return;
    const u32 flags = get(parent, widget::flags);
    set(parent, widget::flags, (ctx.a1() & 0xFFu) != 0 ? flags & ~HIDDEN : flags | HIDDEN);
}
// a0 p, a1 q (two floats each); f0 the angle from p to q.
GUEST_FUNCTION(vec2_angle_between, 0x08B30E38) {
    const float p[2] = {rdf(ctx.a0()), rdf(ctx.a0() + 4)}, q[2] = {rdf(ctx.a1()), rdf(ctx.a1() + 4)};
    ctx.setf(0, vec2_angle(p, q));
}
// a0 point (turned in place), f12 sine, f13 cosine.
GUEST_FUNCTION(vec2_rotate_sincos, 0x08B24550) { rotate_point(ctx.a0(), ctx.getf(12), ctx.getf(13)); }
// a0 point, f12 angle.
GUEST_FUNCTION(vec2_rotate_angle, 0x08B2450C) { rotate_point(ctx.a0(), std::sin(ctx.getf(12)), std::cos(ctx.getf(12))); }

void widget_position_set(CpuContext& ctx, u32 w, float x, float y) {
    GuestFrame frame(ctx, 8);
    wrf(frame.at(0), x);
    wrf(frame.at(4), y);
    gcall_virtual(ctx, w, SET_POSITION, frame.at(0));
}
