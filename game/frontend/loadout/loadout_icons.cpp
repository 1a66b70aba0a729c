// The loadout editor's pictures: the marker beside each slot row, the icon of a working-copy item
// and the icon of the value under the list cursor, each fitted into its frame widget when the
// page has one.
#include <algorithm>
#include <cmath>
#include "game/frontend/class_picker/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/frontend/loadout/loadout_commands.h"
#include "game/frontend/loadout/loadout_record.h"
#include "game/gameplay/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"

namespace {
constexpr u32 EDITOR_PAGE = 0xC317F67Bu, LIST_PAGE = 0xB4CDF1EDu;
constexpr u32 ICON_WIDGET = 0x2094ABBDu, ICON_FRAME = 0xF5EBAE24u;
constexpr u32 ICON_PROPERTY = 0x4AE17DF0u;
constexpr u32 ICON_WIDGET_TYPE = 2010, LIST_WIDGET_TYPE = 2012;
constexpr u32 CHILDREN = 248;  // the word of a widget that holds its children's container
constexpr u32 ITEMS_PER_ROW = 4;

// One picture of the UI layer: mode, image id, then ten floats.
namespace picture {
constexpr Field<u8, 0> mode;
constexpr Field<i32, 4> image;
constexpr u32 floats = 8;
constexpr u32 size = 40;
}  // namespace picture

// ImageRecord32 as the image keeps it.
struct Image {
    float tex_left, tex_right, tex_top, tex_bottom, x, y, width, height;
};
Image default_image() {
    const u32 d = entry::loadout_picture_default;
    return {rdf(d), rdf(d + 4), rdf(d + 8), rdf(d + 12), rdf(d + 16), rdf(d + 20), rdf(d + 24), rdf(d + 28)};
}

// A bank record's picture: its image id, texture rectangle and drawn size at scale 1.
struct Icon {
    u32 image;
    float left, top, right, bottom, width, height;
};
bool icon_of(CpuContext& ctx, u32 key, Icon& icon) {
    if (key == 0) return false;
    const u32 def = loadout::item_definition(ctx, key, get(loadout::record(ctx), loadout_edit::side));
    if (def == 0) return false;
    const u32 icon_key = gcall<entry::param_get_ref>(ctx, def, ICON_PROPERTY, 0u);
    const u32 b = icon_key != 0 ? gcall<entry::bank_find>(ctx, icon_key) : 0u;
    if (b == 0) return false;
    icon.image = rd32(b + 12);
    icon.left = rdf(b + 16);
    icon.top = rdf(b + 20);
    icon.right = rdf(b + 24);
    icon.bottom = rdf(b + 28);
    icon.width = (icon.right - icon.left) * rdf(b + 32);
    icon.height = (icon.bottom - icon.top) * rdf(b + 36);
    return true;
}

// Where a widget lies: its rectangle getter gives the address of left, top, right, bottom.
struct Rect {
    float left, top, right, bottom;
};
Rect rect_of(CpuContext& ctx, u32 w) {
    const u32 r = gcall_virtual(ctx, w, ui_object::get_bounds);
    return {rdf(r), rdf(r + 4), rdf(r + 8), rdf(r + 12)};
}

u32 frame_of(CpuContext& ctx, u32 w, u32 type, u32 frame_key) {
    if (w == 0 || gcall<entry::widget_type_id_get>(ctx, w) != type) return 0;
    return gcall<entry::widget_find_by_key>(ctx, rd32(w + CHILDREN), frame_key);
}

void add_picture(CpuContext& ctx, u8 mode, i32 image, const float (&f)[8]) {
    GuestFrame frame(ctx, picture::size);
    const u32 p = frame.at(0);
    set(p, picture::mode, mode);
    set(p, picture::image, image);
    for (u32 i = 0; i < 8; ++i) wrf(p + picture::floats + 4 * i, f[i]);
    gcall<entry::screen_picture_add>(ctx, entry::ui_layer_object.get(), p);
}

// The picture named `name` (re)acquired into `id`, the id map flushed when that changed it.
void acquire(CpuContext& ctx, u32 name, const GuestVar<i32>& id) {
    GuestFrame frame(ctx, 4);
    wr8(frame.at(0), 0);
    id.set((i32)gcall<entry::idmap_acquire_by_name>(ctx, name, (u32)entry::idmap_current_bank.get(), frame.at(0)));
    if (rd8(frame.at(0)) != 0) gcall<entry::idmap_flush_dirty>(ctx);
}

u32 marker_draw(CpuContext& ctx) {
    const u32 v = ctx.a0();
    if (loadout::usage_shown(ctx, ((ctx.a1() | ctx.a2()) & 0xFFu) != 0, entry::loadout_usage_slot)) return 1;
    if (!loadout_slot::editable(v)) return 0;
    if (v == 0) acquire(ctx, entry::loadout_marker_name, entry::loadout_marker_image);
    const float a = entry::loadout_marker_step.get(), b = entry::loadout_marker_start.get();
    const float x = b + a * u32_to_f32(v);
    add_picture(ctx, 0, entry::loadout_marker_image.get(), {0.0f, x, b, x + a, 0.0f, 0.0f, 0.0f, 0.0f});
    return 1;
}

u32 item_icon(CpuContext& ctx) {
    const u32 v = ctx.a0();
    if (loadout::usage_shown(ctx, ((ctx.a1() | ctx.a2()) & 0xFFu) != 0, entry::loadout_usage_item)) return 1;
    const u32 w = get(loadout::record(ctx), loadout_edit::working);
    const u32 key = w != 0 && v < ITEMS_PER_ROW ? rd32(w + loadout_entry::item(v)) : 0u;
    const Image d = default_image();
    i32 image = -1;
    float f[8] = {d.tex_left, d.tex_top, d.tex_right, d.tex_bottom, d.x, d.y, d.width, d.height};
    Icon icon{};
    if (icon_of(ctx, key, icon)) {
        image = (i32)icon.image;
        float scale = entry::loadout_item_icon_scale.get(), ox = 0.0f, oy = 0.0f, fw = 0.0f, fh = 0.0f;
        const float q = scale, k = entry::loadout_item_icon_align.get();
        u32 holder = 0;
        if (const u32 screen = gcall<entry::screen_current_get>(ctx)) holder = gcall<entry::widget_find_by_key>(ctx, screen, ICON_WIDGET);
        if (holder == 0) holder = gcall<entry::ui_widget_find_in_page>(ctx, EDITOR_PAGE, ICON_WIDGET);
        if (const u32 fr = frame_of(ctx, holder, ICON_WIDGET_TYPE, ICON_FRAME)) {
            const Rect h = rect_of(ctx, holder), r = rect_of(ctx, fr);
            fw = std::fabs(r.right - r.left);
            fh = std::fabs(r.bottom - r.top);
            ox = r.left - h.left;
            oy = r.top - h.top;
            scale = std::min(q * fh / icon.height, q * fw / icon.width);
        }
        const float dw = scale * icon.width, dh = scale * icon.height;
        f[0] = icon.left;
        f[1] = icon.top;
        f[2] = icon.right;
        f[3] = icon.bottom;
        f[4] = ox + (fw - dw) * k;
        f[5] = oy + (fh - dh) * k;
        f[6] = dw;
        f[7] = dh;
    }
    add_picture(ctx, 1, image, f);
    return 1;
}

u32 value_icon(CpuContext& ctx) {
    const u32 v = ctx.a0();
    if (loadout::usage_shown(ctx, (ctx.a1() & 0xFFu) != 0, entry::loadout_usage_value_icon)) return 1;
    u32 slot = 0;
    if (!loadout::value_slot(ctx, v, slot)) return 0;
    if (v == 0) acquire(ctx, entry::loadout_list_picture_name, entry::loadout_list_image);
    Image l = default_image();
    Icon icon{};
    if (icon_of(ctx, loadout_slot::value_at(slot, v), icon)) {
        const float q = entry::loadout_list_icon_scale.get(), k = entry::loadout_list_icon_align.get();
        float s = q, fw = 0.0f, fh = 0.0f, ox = 0.0f, oy = 0.0f;
        const u32 list = gcall<entry::ui_widget_find_in_page>(ctx, LIST_PAGE, gcall<entry::hash_path>(ctx, u32{entry::loadout_list_widget_name}));
        const u32 frame_key = gcall<entry::hash_path>(ctx, u32{entry::loadout_list_frame_name});
        if (const u32 fr = frame_of(ctx, list, LIST_WIDGET_TYPE, frame_key)) {
            const Rect lw = rect_of(ctx, list), r = rect_of(ctx, fr);
            ox = r.left - lw.left;
            oy = r.top - lw.top;
            fh = std::fabs(r.bottom - r.top);
            fw = std::fabs(r.right - r.left);
            const float by_height = fh * (q / icon.height), by_width = fw * (q / icon.width);
            s = by_width > by_height ? by_height : by_width;
        }
        const float dw = s * icon.width, dh = s * icon.height;
        l = {icon.left, icon.right, icon.top, icon.bottom, k * (fw - dw) + ox, k * (fh - dh) + oy, dw, dh};
        entry::loadout_list_image.set((i32)icon.image);
    }
    add_picture(ctx, 1, entry::loadout_list_image.get(),
                {l.tex_left, l.tex_top, l.tex_right, l.tex_bottom, l.x, l.y, l.width, l.height});
    return 1;
}
}  // namespace

// a0 slot row 0 to 8: the marker picture beside it (row 0 acquires the picture first).
GUEST_FUNCTION(cmd_loadout_slot_marker_draw, 0x08AF2ADC) { ctx.v0() = marker_draw(ctx); }

// a0 0 to 3: the icon of the working copy's item A_n (the default picture for none).
GUEST_FUNCTION(cmd_loadout_item_a_icon, 0x08AF26BC) { ctx.v0() = item_icon(ctx); }

// a0 value position: the icon of that value of the selected slot, fitted into the list's frame.
GUEST_FUNCTION(cmd_loadout_value_icon_draw, 0x08AF423C) { ctx.v0() = value_icon(ctx); }
