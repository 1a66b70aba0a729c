// The path widget. Its path (a Vec2Curve) is a polyline sampled at equal steps between two
// parameters, or keyed nodes joined by a spline; its points are given in layout-rectangle units,
// and the geometry here maps them onto the screen rectangle. The widget draws nothing
// itself: its update and draw go to its children.
#include <cmath>
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/path_widget.h"
#include "runtime/core/log.h"

namespace {
namespace pw = path_widget;
namespace vc = vec2_curve;
inline constexpr VOff GET_BOUNDS = 0x24_vb;
inline constexpr VOff SET_BOUNDS = 0x30_vb;
constexpr u32 PAIR_BYTES = 8;
constexpr u32 SAMPLES = 100;  // the nearest-parameter search looks at samples 0 to 100

struct Pair {
    float x, y;
};

void copy_words(u32 to, u32 from, u32 bytes) {
    for (u32 i = 0; i < bytes; i += 4) wr32(to + i, rd32(from + i));
}

// The path's keyed nodes, when it has any: a path with an empty node list is its polyline.
bool has_nodes(u32 path) {
    const u32 list = get(path, vc::keys);
    return list != 0 && get(list, vec2_keys::first) != 0;
}

// The point of the path at t in path units.
Pair path_eval(CpuContext& ctx, u32 path, float t) {
    GuestFrame frame(ctx, PAIR_BYTES);
    const u32 out = frame.at(0);
    gcall<entry::vec2_curve_eval>(ctx, out, path, t);
    return {rdf(out), rdf(out + 4)};
}

// The path's node list and points freed, then the path itself; the widget keeps none.
void path_release(CpuContext& ctx, u32 w) {
    const u32 path = get(w, pw::path);
    if (path == 0) return;
    gcall<entry::vec2_curve_clear>(ctx, path);
    gcall<entry::cxx_operator_delete>(ctx, path);
    set(w, pw::path, 0u);
}

// A zeroed path record with the image's range end, as a record's path starts.
u32 path_new(CpuContext& ctx) {
    const u32 path = gcall<entry::cxx_operator_new>(ctx, vc::size);
    guest_fill(path, 0, vc::size);
    set(path, vc::t0, 0.0f);
    set(path, vc::t1, entry::path_widget_param_max.get());
    return path;
}

// A version-0 record holds its path in the older form, which only the image's own reader of that
// form takes (`path_read_v0`, with `path_v0_release`): neither that form nor where the image keeps
// the reader is known, and reading it as the current form would misplace every byte after it.
[[noreturn]] void old_path_form_unread() {
    runtime_fatal("ui path widget: a version-0 layout record holds its path in the older form, which only the image's own "
                  "reader of that form (path_read_v0) takes, and where the image keeps that reader is not known");
}

struct Rect {
    float x0, y0, x1, y1;
};
Rect rect_at(u32 r) { return {rdf(r), rdf(r + 4), rdf(r + 8), rdf(r + 12)}; }
Rect bounds_of(CpuContext& ctx, u32 w) { return rect_at(gcall_virtual(ctx, w, GET_BOUNDS)); }

Pair point_at(CpuContext& ctx, u32 w, float t) {
    const u32 path = get(w, pw::path);
    Pair p = path != 0 ? path_eval(ctx, path, t) : Pair{0.0f, 0.0f};
    const Rect r = rect_at(w + widget::rect);
    const float rw = r.x1 - r.x0, rh = r.y1 - r.y0;
    if (rw == 0.0f || rh == 0.0f) return {0.0f, 0.0f};
    const Rect b = bounds_of(ctx, w);
    const float bw = std::fabs(b.x1 - b.x0), bh = std::fabs(b.y1 - b.y0);
    if (bw == 0.0f && bh == 0.0f) return p;
    p.x = p.x * (bw / std::fabs(rw));
    p.y = bh * (entry::path_widget_one.get() / std::fabs(rh)) * p.y;
    return p;
}

// A copy of the source path: its range, its points and, when it has a node list, the list's
// clamp settings and a copy of each node in the source's order.
u32 path_copy(CpuContext& ctx, u32 src) {
    const u32 path = gcall<entry::cxx_operator_new>(ctx, vc::size);
    guest_fill(path, 0, vc::size);
    set(path, vc::t0, get(src, vc::t0));
    set(path, vc::t1, get(src, vc::t1));
    const u32 n = get(src, vc::count), from = get(src, vc::values);
    if (n != 0 && from != 0 && (u64)n * PAIR_BYTES <= GUEST_MEM_SIZE) {
        const u32 to = gcall<entry::cxx_operator_new_array>(ctx, n * PAIR_BYTES);
        if (to != 0) {
            copy_words(to, from, n * PAIR_BYTES);
            set(path, vc::values, to);
            set(path, vc::count, n);
        }
    }
    const u32 list = get(src, vc::keys);
    if (list == 0) return path;
    const u32 copy = gcall<entry::cxx_operator_new>(ctx, vec2_keys::size);
    set(copy, vec2_keys::first, 0u);
    set(copy, vec2_keys::lower, get(list, vec2_keys::lower));
    set(copy, vec2_keys::upper, get(list, vec2_keys::upper));
    set(copy, vec2_keys::clamp, get(list, vec2_keys::clamp) & (vec2_keys::CLAMP_LOW | vec2_keys::CLAMP_HIGH));
    set(path, vc::keys, copy);
    LoopBound bound("ui path nodes", 1u << 20);
    u32 last = 0;
    for (u32 k = get(list, vec2_keys::first); k != 0; k = get(k, vec2_key::next)) {
        bound.step();
        const u32 node = gcall<entry::cxx_operator_new>(ctx, vec2_key::size);
        set(node, vec2_key::x, get(k, vec2_key::x));
        set(node, vec2_key::y, get(k, vec2_key::y));
        set(node, vec2_key::t, get(k, vec2_key::t));
        set(node, vec2_key::next, 0u);
        set(node, vec2_key::prev, last);
        if (last != 0) set(last, vec2_key::next, node);
        else set(copy, vec2_keys::first, node);
        last = node;
    }
    return path;
}

// The parameter of a straight path (one or two points) nearest to q, within 0 and the end.
float nearest_on_line(CpuContext& ctx, u32 path, Pair q) {
    const float end = entry::path_widget_param_end.get();
    const Pair a = path_eval(ctx, path, 0.0f), b = path_eval(ctx, path, end);
    const float ex = b.x - a.x, ey = b.y - a.y;
    const float len = ex * ex + ey * ey;
    if (!(len > 0.0f)) return 0.0f;
    float r = ((q.x - a.x) * ex + (q.y - a.y) * ey) * (end / len);
    if (r < 0.0f) r = 0.0f;
    if (r > end) r = end;
    return r;
}

// The sampled parameter nearest to q: the first of equally near samples, 0 when none is nearer
// than the image's far distance.
float nearest_sampled(CpuContext& ctx, u32 path, Pair q) {
    const float step = entry::path_widget_param_step.get();
    float best = entry::path_widget_far.get(), r = 0.0f;
    for (u32 i = 0; i <= SAMPLES; ++i) {
        const float t = (float)i * step;
        const Pair p = path_eval(ctx, path, t);
        const float d = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
        if (d < best) {
            best = d;
            r = t;
        }
    }
    return r;
}
}  // namespace

// a0 widget: a container with no path, at parameter 0.
// Found by the type id 1003 it writes at +4 on every way, checked by its one call.
GUEST_ENTRY_RULE(path_widget_init, stores a0+4 0x3EB, calls content_widget_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(path_widget_init) {
    const u32 w = ctx.a0();
    gcall<entry::content_widget_init>(ctx, w);
    set(w, widget::vtable, entry::path_widget_vtable.get());
    set(w, widget::type_id, pw::TYPE);
    set(w, pw::path, 0u);
    set(w, pw::position, 0.0f);
}

// The path widget's class table, whose address its constructor stores, holds its destructors,
// draw and update where every widget table keeps them.
GUEST_ENTRY_RULE(path_widget_destroy, table path_widget_vtable 0x00)
// a0 widget: its path freed, then the content destructor.
GUEST_FUNCTION_ENTRY_UNKNOWN(path_widget_destroy) {
    const u32 w = ctx.a0();
    path_release(ctx, w);
    gcall<entry::content_widget_destroy>(ctx, w);
}
// a0 widget: destroyed as above, then its storage freed.
GUEST_ENTRY_RULE(path_widget_destroy_and_free, table path_widget_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(path_widget_destroy_and_free) {
    const u32 w = ctx.a0();
    gcall<entry::path_widget_destroy>(ctx, w);
    gcall<entry::cxx_operator_delete>(ctx, w);
}

// a0 widget, f12 frame time: each child's update, in order; the count is asked once. The widget's
// own visibility is not looked at.
GUEST_ENTRY_RULE(path_widget_update, table path_widget_vtable 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(path_widget_update) {
    const u32 w = ctx.a0();
    const float dt = ctx.getf(12);
    const u32 n = gcall_virtual(ctx, w, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) gcall_virtual(ctx, gcall_virtual(ctx, w, widget::child_at, i), widget::update, dt);
}

// a0 widget, a1 state mask: each child's draw, in order; the count is asked once.
GUEST_ENTRY_RULE(path_widget_draw, table path_widget_vtable 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(path_widget_draw) {
    const u32 w = ctx.a0(), mask = ctx.a1();
    const u32 n = gcall_virtual(ctx, w, widget::child_count_get);
    for (u32 i = 0; i < n; ++i) gcall_virtual(ctx, gcall_virtual(ctx, w, widget::child_at, i), widget::draw, mask);
}

// a0 widget, a1 source path widget: the Widget part, then a copy of the source's path and its
// position.
GUEST_FUNCTION_ENTRY_UNKNOWN(path_widget_copy_from) {
    const u32 w = ctx.a0(), src = ctx.a1();
    gcall<entry::widget_copy_from>(ctx, w, src);
    path_release(ctx, w);
    const u32 from = get(src, pw::path);
    set(w, pw::path, from != 0 ? path_copy(ctx, from) : 0u);
    set(w, pw::position, get(src, pw::position));
}

// a0 widget, a1 stream, a2 parent, a3 version: the content record, the path, then the children.
// A path without points would have nothing to evaluate: the widget is then left without a path.
// The path of a version-0 record is in the older form, which stops here (old_path_form_unread).
GUEST_FUNCTION_ENTRY_UNKNOWN(path_widget_load) {
    const u32 w = ctx.a0(), s = ctx.a1(), parent = ctx.a2(), version = ctx.a3();
    gcall<entry::content_widget_read>(ctx, w, s, parent, (u32)-1);
    path_release(ctx, w);
    if (version < 1) old_path_form_unread();
    const u32 path = path_new(ctx);
    gcall<entry::vec2_curve_load>(ctx, path, s);
    set(w, pw::path, path);
    if (get(path, vc::count) == 0 && !has_nodes(path)) {
        static LogOnce said;
        if (!said) log_printf("ui path widget: a layout record gives a path without points; the widget has no path");
        said = true;
        path_release(ctx, w);
    }
    gcall<entry::widget_read_children>(ctx, w, s, w);
}

// a0 out pair, a1 widget, f12 parameter: the point of the path there, in screen units. v0 = a0.
GUEST_FUNCTION_ENTRY_UNKNOWN(path_widget_point_at) {
    const u32 out = ctx.a0();
    const Pair p = point_at(ctx, ctx.a1(), ctx.getf(12));
    wrf(out, p.x);
    wrf(out + 4, p.y);
    ctx.v0() = out;
}

// a0 out pair, a1 widget: how far the current position lies from the start of the path, in
// screen units. v0 = a0.
GUEST_FUNCTION_ENTRY_UNKNOWN(path_widget_offset_get) {
    const u32 out = ctx.a0(), w = ctx.a1();
    const Pair at = point_at(ctx, w, get(w, pw::position)), start = point_at(ctx, w, 0.0f);
    wrf(out, at.x - start.x);
    wrf(out + 4, at.y - start.y);
    ctx.v0() = out;
}

// a0 widget, f12 parameter: the new position, then the widget's bounds set again to what they
// are, so that the class lays itself out for it.
GUEST_FUNCTION_ENTRY_UNKNOWN(path_widget_set_position) {
    const u32 w = ctx.a0();
    set(w, pw::position, ctx.getf(12));
    GuestFrame frame(ctx, 16);
    copy_words(frame.at(0), gcall_virtual(ctx, w, GET_BOUNDS), 16);
    gcall_virtual(ctx, w, SET_BOUNDS, frame.at(0));
}

// a0 widget, a1 screen point (x, y): f0 the parameter whose point lies nearest to it. Without a
// path, or with an empty screen rectangle, 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(path_widget_nearest_param) {
    const u32 w = ctx.a0(), pt = ctx.a1();
    const u32 path = get(w, pw::path);
    float r = 0.0f;
    const Rect b = path != 0 ? bounds_of(ctx, w) : Rect{0, 0, 0, 0};
    const float bw = b.x1 - b.x0, bh = b.y1 - b.y0;
    if (path != 0 && bw > 0.0f && bh > 0.0f) {
        const Rect lr = rect_at(w + widget::rect);
        const Pair q{(rdf(pt) - b.x0) * (std::fabs(lr.x1 - lr.x0) / std::fabs(bw)),
                     (rdf(pt + 4) - b.y0) * (entry::path_widget_param_end.get() / std::fabs(bh)) * std::fabs(lr.y1 - lr.y0)};
        const u32 n = get(path, vc::count);
        r = !has_nodes(path) && (n == 1 || n == 2) ? nearest_on_line(ctx, path, q) : nearest_sampled(ctx, path, q);
    }
    ctx.setf(0, r);
}
