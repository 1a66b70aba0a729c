// The edge marker: a panel whose widget follows a projected point while the point is in the
// view, and otherwise slides to the view's border toward it with its arrow group turned that way.
#include <algorithm>
#include <cmath>
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/hud/hud_view.h"
#include "game/hud/widget_layout.h"
#include "game/libcxx/cxx_new.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
namespace em {
constexpr Field<u32, 40> point_source;
constexpr Field<u32, 44> arrow;    // group layout, 0 none
constexpr Field<u32, 48> in_view;  // group layout, 0 none
// The centre, half sizes, corner angles and the widget's own size are worked out once, in
// construct, and update does not refresh them. A change of the view's rectangle afterwards reaches
// point_visible, which reads the rectangle anew, but not the border arithmetic.
constexpr Field<float, 52> centre_x;
constexpr Field<float, 56> centre_y;
// The widget's position from before the marker first moved it; destruct puts the widget back
// there.
constexpr u32 home = 60;  // snapshot-shaped: widget, x, y
constexpr Field<float, 84> height;
constexpr Field<float, 88> width;
constexpr Field<float, 92> half_h;
constexpr Field<float, 96> half_w;
// Angles of the view's four corners seen from its centre. border_point compares a direction with
// them to pick a side, so they have to be measured as update measures its angle.
constexpr Field<float, 100> angle_tr;
constexpr Field<float, 104> angle_tl;
constexpr Field<float, 108> angle_br;
constexpr Field<float, 112> angle_bl;
// Cleared at the start of each update and set again only when the point is in view or the arrow is
// placed at the border.
constexpr Field<u8, 116> shown;
constexpr u32 size = 120;
static_assert(fields_fit(size, point_source, arrow, in_view, centre_x, centre_y, height, width, half_h, half_w, angle_tr,
                         angle_tl, angle_br, angle_bl, shown));
}  // namespace em

constexpr u32 ARROW_KEY = 0x058C7409, IN_VIEW_KEY = 0x8F75AB0B;
constexpr u32 HELD = 0x200;  // a widget the marker leaves alone
constexpr VOff SRC_VIEW = 8_vb, SRC_POINT = 20_vb, SRC_HAS_POINT = 32_vb;
constexpr VOff BOUNDS = 36_vb, CHILD_COUNT = 120_vb, CHILD_AT = 124_vb;

// The sizes are absolute, so swapped corners still give a positive width, but point_visible needs
// x0 <= x1 and y0 <= y1 to accept a point.
struct Box {
    float x0, y0, x1, y1;
    float w() const { return std::fabs(x1 - x0); }
    float h() const { return std::fabs(y1 - y0); }
};
Box bounds_of(CpuContext& ctx, u32 w) {
    const u32 b = gcall_virtual(ctx, w, BOUNDS);
    return {rdf(b), rdf(b + 4), rdf(b + 8), rdf(b + 12)};
}
Box view_rect(u32 view) {
    const u32 r = view + hudview::rect;
    return {rdf(r), rdf(r + 4), rdf(r + 8), rdf(r + 12)};
}

// Rounds away from zero by shifting before the truncation: were k 0.5, 2.6 would become 3.1 and
// then 3, and -2.6 would become -3.
float rounded(float v) {
    const float k = entry::edge_half.get();
    return std::trunc(v > 0.0f ? v + k : v - k);
}

// Lays out two vectors in guest memory, the reference (0, ref_y) and then (dx, dy), because the
// angle routine takes their addresses.
float angle_from(CpuContext& ctx, float ref_y, float dx, float dy) {
    GuestFrame frame(ctx, 16);
    wrf(frame.at(0), 0.0f);
    wrf(frame.at(4), ref_y);
    wrf(frame.at(8), dx);
    wrf(frame.at(12), dy);
    return gcall_f<entry::vec2_angle_between>(ctx, frame.at(0), frame.at(8));
}

void position_of(CpuContext& ctx, u32 w, float out[2]) {
    GuestFrame frame(ctx, 8);
    gcall<entry::widget_position_get>(ctx, frame.at(0), w);
    out[0] = rdf(frame.at(0));
    out[1] = rdf(frame.at(4));
}


// The marker owns the group made here; drop_group destroys and frees it.
u32 new_group(CpuContext& ctx, u32 child) {
    const u32 g = gcall<entry::cxx_operator_new>(ctx, wgroup::size);
    gcall<entry::group_layout_construct>(ctx, g, child);
    return g;
}

u32 group_widget(u32 g) { return g == 0 ? 0 : get(g + wgroup::parent, wsnap::widget); }
// No widget counts as not held, so the result for a missing group can be passed straight in.
bool held(u32 w) { return w != 0 && (get(w, widget::flags) & HELD) != 0; }
void set_visible(CpuContext& ctx, u32 g, bool on) {
    if (g != 0) gcall<entry::group_layout_set_visible>(ctx, g, on ? 1u : 0u);
}

void construct(CpuContext& ctx, u32 m, u32 w, u32 src) {
    hud_panel_init(m, w, src);
    set(m, hudpanel::vtable, u32{entry::hud_edge_marker_vtable});
    set(m, em::point_source, src);
    // Clears every word after the point source, before the early return below. A marker built
    // without a widget or view therefore has no groups and no home widget, which update and
    // destruct read as nothing to do.
    for (u32 off = 44; off < em::size; off += 4) wr32(m + off, 0u);
    const u32 view = src != 0 ? gcall_virtual(ctx, src, SRC_VIEW) : 0;
    if (w == 0 || view == 0) return;
    set(m, em::height, rounded(bounds_of(ctx, w).h()));
    set(m, em::width, rounded(bounds_of(ctx, w).w()));
    const Box v = view_rect(view);
    // With k at 0.5, a view from (0, 0) to (480, 272) gives the centre (240, 136) and the half
    // sizes 240 and 136.
    const float k = entry::edge_half.get();
    set(m, em::centre_x, v.x0 + k * v.w());
    set(m, em::centre_y, v.y0 + k * v.h());
    const float hh = k * v.h(), hw = k * v.w();
    set(m, em::half_h, hh);
    set(m, em::half_w, hw);
    // Screen y grows downward here, so the top corners take -hh and the bottom ones +hh.
    const float c = entry::edge_ref_y_built.get();
    set(m, em::angle_tr, angle_from(ctx, c, hw, -hh));
    set(m, em::angle_tl, angle_from(ctx, c, -hw, -hh));
    set(m, em::angle_br, angle_from(ctx, c, hw, hh));
    set(m, em::angle_bl, angle_from(ctx, c, -hw, hh));
    set(m + em::home, wsnap::widget, w);
    float pos[2];
    position_of(ctx, w, pos);
    set(m + em::home, wsnap::x, pos[0]);
    set(m + em::home, wsnap::y, pos[1]);
    // The two groups are found by key among the direct children only; either may be missing, and
    // its field then stays 0.
    for (u32 i = 0; i < gcall_virtual(ctx, w, CHILD_COUNT); ++i) {
        const u32 child = gcall_virtual(ctx, w, CHILD_AT, i);
        if (child == 0) continue;
        if (get(child, widget::key) == ARROW_KEY) set(m, em::arrow, new_group(ctx, child));
        else if (get(child, widget::key) == IN_VIEW_KEY) set(m, em::in_view, new_group(ctx, child));
    }
}

template <typename F>
void drop_group(CpuContext& ctx, u32 m, F f) {
    if (const u32 g = get(m, f)) {
        gcall<entry::group_layout_destroy>(ctx, g);
        gcall<entry::cxx_operator_delete>(ctx, g);
    }
}

void destruct(CpuContext& ctx, u32 m) {
    set(m, hudpanel::vtable, u32{entry::hud_edge_marker_vtable});
    // The groups go before the widget is moved home, and the base vtable is put back last, as a
    // base class destructor would see it.
    drop_group(ctx, m, em::in_view);
    drop_group(ctx, m, em::arrow);
    if (const u32 w = get(m + em::home, wsnap::widget)) widget_position_set(ctx, w, get(m + em::home, wsnap::x), get(m + em::home, wsnap::y));
    set(m, hudpanel::vtable, u32{entry::hud_panel_vtable});
}

bool point_visible(CpuContext& ctx, u32 m, float x, float y, float depth) {
    const u32 view = gcall_virtual(ctx, m, hudpanel::CONTEXT);
    if (view == 0) return false;
    const Box v = view_rect(view);
    // The borders count as inside, while a depth of 0 or less fails wherever x and y lie. A NaN
    // fails too.
    return depth > 0.0f && x >= v.x0 && x <= v.x1 && y >= v.y0 && y <= v.y1;
}

// A zero divisor leaves the product undivided.
float over(float p, float d) { return d == 0.0f ? p : p / d; }

// Stretches or shrinks the direction d until it meets the side that the angle a falls on. The
// chain of tests relies on the order top left, bottom left, bottom right, top right, with the
// angle's wrap inside the top side. A NaN angle ends on the right side.
void border_point(u32 m, float d[2], float a) {
    const float hw = get(m, em::half_w), hh = get(m, em::half_h);
    if (a > get(m, em::angle_tr) || a < get(m, em::angle_tl)) {
        // The other component is scaled first, while d[1] still holds the old value. With half
        // sizes 240 and 136, (100, -272) becomes x = -136 * 100 / -272 = 50, then y = -136.
        d[0] = over(-hh * d[0], d[1]);
        d[1] = -hh;
    } else if (a < get(m, em::angle_bl)) {
        d[1] = over(-hw * d[1], d[0]);
        d[0] = -hw;
    } else if (a < get(m, em::angle_br)) {
        d[0] = over(hh * d[0], d[1]);
        d[1] = hh;
    } else {
        d[1] = over(hw * d[1], d[0]);
        d[0] = hw;
    }
}

void update(CpuContext& ctx, u32 m) {
    gcall<entry::hud_panel_update>(ctx, m);
    set(m, em::shown, (u8)0);
    const u32 w = get(m, hudpanel::widget), src = get(m, hudpanel::source);
    // These returns leave the widget's position and both groups as they were; only the shown mark
    // has been cleared.
    if (w == 0 || src == 0 || gcall_virtual(ctx, src, SRC_HAS_POINT) == 0 || held(w)) return;
    const u32 arrow = get(m, em::arrow), in_view = get(m, em::in_view);
    set_visible(ctx, arrow, false);
    set_visible(ctx, in_view, false);
    const u32 p = gcall_virtual(ctx, src, SRC_POINT);
    const float px = rdf(p), py = rdf(p + 4), depth = rdf(p + 8);
    float pos[2];
    if (point_visible(ctx, m, px, py, depth)) {
        set_visible(ctx, arrow, false);
        if (!held(group_widget(in_view))) set_visible(ctx, in_view, true);
        // The pivot is a fraction of the widget's size: a width of 40 and a pivot of 0.5 put a
        // point at x 200 on a widget placed at 180.
        pos[0] = px - get(m, em::width) * get(w, widget::pivot_x);
        pos[1] = py - get(m, em::height) * get(w, widget::pivot_y);
        set(m, em::shown, (u8)1);
    } else if (arrow == 0 || held(group_widget(arrow))) {
        // Without a usable arrow the widget simply follows the raw point, even outside the view
        // and without the pivot shift, and the marker does not count as shown.
        pos[0] = px, pos[1] = py;
    } else {
        // The angle below is a full turn from the reference direction, not a change since the last
        // frame, so the group is restored before it is rotated.
        gcall<entry::group_layout_restore>(ctx, arrow);
        float d[2] = {px - get(m, em::centre_x), py - get(m, em::centre_y)};
        const float a = angle_from(ctx, entry::edge_ref_y.get(), d[0], d[1]);
        border_point(m, d, a);
        gcall<entry::group_layout_rotate>(ctx, arrow, a);
        const u32 aw = group_widget(arrow);
        const Box ab = aw != 0 ? bounds_of(ctx, aw) : Box{0, 0, 0, 0};
        const float margin = entry::edge_margin.get(), inset = margin * ab.h();
        const float hw = get(m, em::half_w), hh = get(m, em::half_h);
        // Keeps the arrow off the border by the same inset on both axes, taken from its height.
        // For an inset of 10 and a half width of 240, x stays within -230 to 230. Should the inset
        // exceed the half size, the outer min decides.
        d[0] = std::min(std::max(d[0], inset - hw), hw - inset);
        d[1] = std::min(std::max(d[1], inset - hh), hh - inset);
        // Goes from centre-relative back to screen coordinates and steps back by a share of the
        // arrow's size, giving the position its widget should take.
        const float qx = get(m, em::centre_x) + d[0] - margin * ab.w(), qy = get(m, em::centre_y) + d[1] - margin * ab.h();
        float apos[2] = {0.0f, 0.0f}, wpos[2];
        position_of(ctx, w, wpos);
        if (aw != 0) position_of(ctx, aw, apos); else apos[0] = wpos[0], apos[1] = wpos[1];
        // The panel's widget is what moves, so the arrow's offset within it is taken off. For a
        // target x of 400, an arrow at 130 and a widget at 100, the widget goes to 370.
        pos[0] = qx - (apos[0] - wpos[0]);
        pos[1] = qy - (apos[1] - wpos[1]);
        set_visible(ctx, arrow, true);
        set_visible(ctx, in_view, false);
        set(m, em::shown, (u8)1);
    }
    widget_position_set(ctx, w, pos[0], pos[1]);
}
}  // namespace

// a0 marker, a1 widget, a2 point source.
GUEST_REGION(edge_marker_construct, 0x08B2260C, 0x08B22724, 0x08B22774, 0x08B22944, 0x08B22998) {
    using L = edge_marker_construct_label;
    switch (const L at = GUEST_LABEL(edge_marker_construct)) {
    // The whole construction runs from the entry label in one call; the inner labels have no state
    // to resume from and stop in label_fatal.
    case L::at_08B2260C: construct(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    case L::at_08B22724:
    case L::at_08B22774:
    case L::at_08B22944:
    case L::at_08B22998: label_fatal(ctx, at);
    }
}

GUEST_REGION(edge_marker_destruct, 0x08B229F4, 0x08B22A24, 0x08B22A30, 0x08B22A3C) {
    using L = edge_marker_destruct_label;
    switch (const L at = GUEST_LABEL(edge_marker_destruct)) {
    case L::at_08B229F4: destruct(ctx, ctx.a0()); break;
    case L::at_08B22A24:
    case L::at_08B22A30:
    case L::at_08B22A3C: label_fatal(ctx, at);
    }
}

GUEST_REGION(edge_marker_delete, 0x08B22AB0, 0x08B22AE0, 0x08B22AEC, 0x08B22AF8) {
    using L = edge_marker_delete_label;
    switch (const L at = GUEST_LABEL(edge_marker_delete)) {
    case L::at_08B22AB0: {
        const u32 m = ctx.a0();
        // Destruction still reads the marker's fields, so the memory is freed only afterwards. The
        // pointer is held in a local because the calls in between may change a0.
        destruct(ctx, m);
        gcall<entry::cxx_operator_delete>(ctx, m);
        break;
    }
    case L::at_08B22AE0:
    case L::at_08B22AEC:
    case L::at_08B22AF8: label_fatal(ctx, at);
    }
}

GUEST_REGION(edge_marker_update, 0x08B22B74, 0x08B22BB8, 0x08B22C10, 0x08B22C1C, 0x08B22C64, 0x08B22C84, 0x08B22CC0, 0x08B23064) {
    using L = edge_marker_update_label;
    switch (const L at = GUEST_LABEL(edge_marker_update)) {
    case L::at_08B22B74: update(ctx, ctx.a0()); break;
    case L::at_08B22BB8:
    case L::at_08B22C10:
    case L::at_08B22C1C:
    case L::at_08B22C64:
    case L::at_08B22C84:
    case L::at_08B22CC0:
    case L::at_08B23064: label_fatal(ctx, at);
    }
}

// Is a projected point (a1: screen x, screen y, then its depth) ahead of the camera and within
// the marker's (a0) view rectangle? Answers 1 or 0 in v0.
GUEST_FUNCTION(edge_marker_point_visible, 0x08B231BC) {
    const u32 p = ctx.a1();
    ctx.v0() = point_visible(ctx, ctx.a0(), rdf(p), rdf(p + 4), rdf(p + 8)) ? 1 : 0;
}

// a0 marker, a1 direction (replaced by its point on the border), f12 its angle.
GUEST_FUNCTION(edge_marker_border_point, 0x08B230A0) {
    float d[2] = {rdf(ctx.a1()), rdf(ctx.a1() + 4)};
    // The angle is taken as given and not checked against the direction, so f12 must come from the
    // same vector and the same reference as the corner angles.
    border_point(ctx.a0(), d, ctx.getf(12));
    wrf(ctx.a1(), d[0]);
    wrf(ctx.a1() + 4, d[1]);
}

GUEST_FUNCTION(edge_marker_is_shown, 0x08B23280) {
    const u32 m = ctx.a0();
    // Answers the panel's enabled value itself, not a plain 1, and reflects the last update.
    ctx.v0() = get(m, em::shown) != 0 ? get(m, hudpanel::enabled) : 0u;
}
