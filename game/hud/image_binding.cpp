// The image binding: a panel that shows on an image widget the picture its source names. The
// picture keeps its proportions, scaled to fit and centred in the widget's box as it stood at
// binding time; while no picture is named the widget is hidden.
#include "game/engine/entries.h"
#include "game/hud/bank_picture.h"
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/hud/widget_layout.h"
#include "game/libcxx/cxx_new.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/ui/widgets/widget_classes.h"

namespace {
namespace ibind {
constexpr u32 snap = 40;  // image snapshot of the widget as bound
constexpr Field<float, 80> home_x;  // position relative to the parent when bound
constexpr Field<float, 84> home_y;
constexpr Field<u32, 88> picture_source;
constexpr Field<u32, 92> key;  // the picture shown, 0 none
constexpr Field<u8, 96> may_draw;
constexpr u32 size = 100;
static_assert(fields_fit(size, home_x, home_y, picture_source, key, may_draw));
static_assert(snap + isnap::size == 80);
}  // namespace ibind

// What an image widget holds past the widget base: its image and its two texture points.
constexpr u32 IMAGE_WIDGET = image_widget::TYPE;
constexpr u32 WIDGET_POINTS = image_widget::uv0;

constexpr u32 HIDDEN = 0x100, KEEP_HIDDEN = 0x200;
constexpr VOff SRC_VALUE = 20_vb, WIDGET_PARENT_OFFSET = 40_vb, WIDGET_SET_BOUNDS = 48_vb;

bool is_image(u32 w) { return get(w, widget::type_id) == IMAGE_WIDGET; }

void set_hidden(CpuContext& ctx, u32 w, bool hidden) { gcall<entry::widget_flags_set>(ctx, w, HIDDEN, hidden ? 1u : 0u); }

u32 current_key(CpuContext& ctx, u32 b) {
    const u32 src = get(b, ibind::picture_source);
    return src == 0 ? 0 : rd32(gcall_virtual(ctx, src, SRC_VALUE));
}

void construct(CpuContext& ctx, u32 b, u32 w, u32 src, u8 may_draw) {
    hud_panel_init(b, w, src);
    set(b, hudpanel::vtable, u32{entry::hud_image_binding_vtable});
    gcall<entry::image_snapshot_init>(ctx, b + ibind::snap);
    set(b, ibind::home_x, 0.0f);
    set(b, ibind::home_y, 0.0f);
    set(b, ibind::picture_source, src);
    set(b, ibind::may_draw, may_draw);
    set(b, ibind::key, 0u);
    if (w == 0 || !is_image(w)) return;
    gcall<entry::image_snapshot_attach>(ctx, b + ibind::snap, w);
    GuestFrame frame(ctx, 8);
    gcall_addr(ctx, guest_table_word(w, rd32(w), WIDGET_PARENT_OFFSET.bytes), frame.at(0), w);
    set(b, ibind::home_x, rdf(frame.at(0)));
    set(b, ibind::home_y, rdf(frame.at(4)));
    set_hidden(ctx, w, true);
}

// Puts the picture of record r on the widget, fitted into the bound box. False (nothing
// touched) when the picture's texture rectangle has no area: there is nothing to scale then.
bool show_picture(CpuContext& ctx, u32 b, u32 w, u32 r) {
    const float iw = get(r, bankpic::texels_x) * (get(r, bankpic::right) - get(r, bankpic::left));
    const float ih = get(r, bankpic::texels_y) * (get(r, bankpic::bottom) - get(r, bankpic::top));
    if (iw == 0.0f || ih == 0.0f) return false;
    set(w, image_widget::texture_id, (i32)get(r, bankpic::texture));
    wrf(w + WIDGET_POINTS, get(r, bankpic::left));
    wrf(w + WIDGET_POINTS + 4, get(r, bankpic::top));
    wrf(w + WIDGET_POINTS + 8, get(r, bankpic::right));
    wrf(w + WIDGET_POINTS + 12, get(r, bankpic::bottom));
    const u32 s = b + ibind::snap;
    const float bw = get(s, isnap::width), bh = get(s, isnap::height);
    const float c = entry::image_fit_centre.get();
    float x0 = get(b, ibind::home_x), y0 = get(b, ibind::home_y), x1 = x0 + bw, y1 = y0 + bh;
    if (ih * bw > iw * bh) {
        const float fw = iw / ih * bh;
        x0 = c * (bw - fw) + x0;
        x1 = x0 + fw;
    } else {
        const float fh = ih / iw * bw;
        y0 = c * (bh - fh) + y0;
        y1 = y0 + fh;
    }
    if (const u32 parent = get(get(s, isnap::widget), widget::parent)) {
        GuestFrame at(ctx, 8);
        gcall<entry::widget_position_get>(ctx, at.at(0), parent);
        const float px = rdf(at.at(0)), py = rdf(at.at(4));
        x0 += px, x1 += px, y0 += py, y1 += py;
    }
    GuestFrame box(ctx, 16);
    wrf(box.at(0), x0);
    wrf(box.at(4), y0);
    wrf(box.at(8), x1);
    wrf(box.at(12), y1);
    gcall_virtual(ctx, w, WIDGET_SET_BOUNDS, box.at(0));
    return true;
}

void update(CpuContext& ctx, u32 b) {
    gcall<entry::hud_panel_update>(ctx, b);
    const u32 key = current_key(ctx, b);
    if (key == get(b, ibind::key)) return;
    set(b, ibind::key, current_key(ctx, b));
    const u32 r = gcall<entry::bank_find>(ctx, get(b, ibind::key));
    const u32 w = get(b, hudpanel::widget);
    if (w == 0) return;
    if (r == 0 || !is_image(w) || !show_picture(ctx, b, w, r)) set(b, ibind::key, 0u);
    set_hidden(ctx, w, (get(w, widget::flags) & KEEP_HIDDEN) != 0 || get(b, ibind::key) == 0);
}

void destruct(CpuContext& ctx, u32 b) {
    set(b, hudpanel::vtable, u32{entry::hud_image_binding_vtable});
    gcall<entry::image_snapshot_restore>(ctx, b + ibind::snap);
    set(b, hudpanel::vtable, u32{entry::hud_panel_vtable});
}
}  // namespace

// a0 binding, a1 widget, a2 picture source, a3 (low byte) whether the binding may draw.
GUEST_REGION(image_binding_construct, 0x08B23620, 0x08B23690) {
    using L = image_binding_construct_label;
    switch (const L at = GUEST_LABEL(image_binding_construct)) {
    case L::at_08B23620: construct(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (u8)(ctx.a3() & 0xFF)); break;
    case L::at_08B23690: label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(image_binding_destruct, 0x08B23738) { destruct(ctx, ctx.a0()); }

GUEST_FUNCTION(image_binding_delete, 0x08B23774) {
    const u32 b = ctx.a0();
    destruct(ctx, b);
    gcall<entry::cxx_operator_delete>(ctx, b);
}

GUEST_REGION(image_binding_update, 0x08B237B8, 0x08B23848, 0x08B23948) {
    using L = image_binding_update_label;
    switch (const L at = GUEST_LABEL(image_binding_update)) {
    case L::at_08B237B8: update(ctx, ctx.a0()); break;
    case L::at_08B23848:
    case L::at_08B23948: label_fatal(ctx, at);
    }
}

// v0 = 1 while a picture is named, the binding may draw and the panel is enabled.
GUEST_FUNCTION(image_binding_is_shown, 0x08B239E0) {
    const u32 b = ctx.a0();
    ctx.v0() = get(b, ibind::key) != 0 && get(b, ibind::may_draw) != 0 && get(b, hudpanel::enabled) != 0 ? 1u : 0u;
}
