// The view's layout and its panels: the view rectangle, the fit of the screen's keyed children
// to it, the hashed names widgets use for the record's values and handlers, and the binding that
// gives each child of the screen a panel picked by that child's key and has
// each panel watch the record values its widget names.
#include <algorithm>
#include <array>
#include <cmath>
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/hud/hud_record.h"
#include "game/hud/hud_view.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/text/entries.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
using namespace hudview;

// ---- Rectangle and fit --------------------------------------------------------------------------
constexpr u32 FIT_KEYS = 5;

// The record's rectangle is held as fractions of the screen, and out receives four floats (16
// bytes): left, top, right, bottom. On a screen 480 wide, an x of 0.5 and a width of 0.5 give left
// 240 and right 480.
void rect_of(u32 render_view, u32 out) {
    // The absolute value makes a negative stored size count the same as a positive one, so the
    // edges keep their order.
    const float w = std::fabs(i32_to_f32(entry::screen_width.get()));
    const float h = std::fabs(i32_to_f32(entry::screen_height.get()));
    const float x0 = w * get(render_view, rctx::rect_x), y0 = h * get(render_view, rctx::rect_y);
    wrf(out, x0);
    wrf(out + 4, y0);
    wrf(out + 8, x0 + w * get(render_view, rctx::rect_w));
    wrf(out + 12, y0 + h * get(render_view, rctx::rect_h));
}

// The view needs its record in place before this runs, because the record's id picks which render
// view the children are fitted to. A view without a screen is left alone.
void fit_children(CpuContext& ctx, u32 view) {
    const u32 screen = get(view, hudview::widget);
    if (screen == 0) return;
    // Sixteen bytes for the rectangle, then eight for the horizontal and vertical scale factors.
    GuestFrame frame(ctx, 24);
    const u32 r = frame.at(0), scale = frame.at(16);
    const u32 index = get(get(view, record), hudrec::id);
    // Takes the render view numbered by the record, whereas hud_view_rect measures whichever one
    // is current.
    rect_of(entry::view_records + index * rctx::size, r);
    const u32 ref = screen + widget::bounds + 16;  // the screen's reference rectangle
    // Target size over reference size: a 240 wide rectangle against a 480 wide reference gives
    // 0.5. The two axes are scaled separately, so the fit can change the proportions.
    wrf(scale, corners::width(r) / corners::width(ref));
    wrf(scale + 4, corners::height(r) / corners::height(ref));
    for (u32 i = 0; i < FIT_KEYS; ++i) {
        // Only children with one of the five listed keys are fitted, and a screen may lack some of
        // them.
        const u32 child = gcall<entry::widget_find_by_key>(ctx, screen, rd32(entry::hud_fit_keys + 4 * i));
        if (child != 0) gcall<entry::widget_fit_rect>(ctx, child, scale, r);
    }
}

// ---- Name hashes --------------------------------------------------------------------------------
constexpr u32 NAME_BUFFER = 128, APPEND_BUFFER = 8;
constexpr u32 WEAPON_FIELDS = 18, FLOAT_SLOTS = 24, INT_SLOTS = 62, HANDLERS = 13;
// One index space over four name tables, laid out as 0..17 first weapon, 18..35 second weapon,
// 36..59 floats, 60..121 integers.
constexpr u32 VALUE_NAMES = 2 * WEAPON_FIELDS + FLOAT_SLOTS + INT_SLOTS;  // 122

// The prefix hashed, then continued over the name, as if both were one text.
u32 prefixed_hash(CpuContext& ctx, u32 name) {
    // One buffer serves both texts. The prefix must be hashed before the name is printed over it,
    // and that first hash is the seed that joins the two.
    GuestFrame frame(ctx, NAME_BUFFER);
    const u32 buf = frame.at(0);
    gcall<entry::text_printf>(ctx, buf, u32{entry::hud_name_format}, NAME_BUFFER, 1u, entry::hud_var_prefix_text.get());
    const u32 h = gcall<entry::hash_path>(ctx, buf);
    gcall<entry::text_printf>(ctx, buf, u32{entry::hud_name_format}, NAME_BUFFER, 1u, name);
    return gcall<entry::hash_path_seeded>(ctx, h, buf);
}

// The bound is tested before the table is read, so a bad index stops the run instead of hashing
// whatever word follows the table.
u32 handler_name_hash(CpuContext& ctx, u32 i) {
    // guard: bound
    if (i >= HANDLERS) runtime_fatal("hud_handler_name_hash: index %u past the %u handler names", i, HANDLERS);
    return prefixed_hash(ctx, rd32(entry::hud_handler_names + 4 * i));
}

// Each range takes off the entries before it: index 40 is float slot 4 (40 - 36), and 121 is
// integer slot 61 (121 - 60). The last return has no upper test of its own, so the caller must
// keep i below VALUE_NAMES, as slot_name_hash does.
u32 slot_name(u32 i) {
    if (i < WEAPON_FIELDS) return rd32(entry::hud_weapon1_field_names + 4 * i);
    if (i < 2 * WEAPON_FIELDS) return rd32(entry::hud_weapon2_field_names + 4 * (i - WEAPON_FIELDS));
    if (i < 2 * WEAPON_FIELDS + FLOAT_SLOTS) return rd32(entry::hud_float_slot_names + 4 * (i - 2 * WEAPON_FIELDS));
    return rd32(entry::hud_int_slot_names + 4 * (i - 2 * WEAPON_FIELDS - FLOAT_SLOTS));
}

u32 slot_name_hash(CpuContext& ctx, u32 i) {
    // guard: bound
    if (i >= VALUE_NAMES) runtime_fatal("hud_slot_name_hash: index %u past the %u value names", i, VALUE_NAMES);
    return prefixed_hash(ctx, slot_name(i));
}

// Zero adds nothing, so the names of record 0 hash without a suffix while those of record 1 and up
// carry their number.
u32 name_hash_append(CpuContext& ctx, u32 seed, u32 value) {
    if (value == 0) return seed;
    GuestFrame frame(ctx, APPEND_BUFFER);
    const u32 buf = frame.at(0);
    gcall<entry::text_printf>(ctx, buf, u32{entry::hud_name_append_format}, APPEND_BUFFER, 1u, value);
    return gcall<entry::hash_path_seeded>(ctx, seed, buf);
}

// ---- Binding ------------------------------------------------------------------------------------
constexpr VOff CHILD_COUNT = 120_vb, CHILD_AT = 124_vb;
// Exactly what watch_record writes: 122 value hashes and then 13 handler hashes.
constexpr u32 NAME_CAPACITY = VALUE_NAMES + HANDLERS;  // 135
// These two repeat the size and source of the edge_create row in BINDINGS. That row's own numbers
// are not read, because make_panel hands the case over before using them, so a change belongs
// here.
constexpr u32 EDGE_MARKER_SIZE = 120, SOURCE_OF_EDGE_CREATE = 6;

// Selects the constructor in make_panel. Several keys may share one kind and differ only in their
// source.
enum class Make : u8 { plain, plain_b, alt, radar, label_b, image, strip, edge_create, edge, sprite, label_a, icon };
struct Binding {
    u32 key;
    Make make;
    // Bytes to allocate for the panel object, and the index of the word in the view's source_data
    // that its constructor is given.
    u32 size, source;
};
// Sorted by key as unsigned numbers.
constexpr std::array<Binding, 25> BINDINGS = [] {
    // The length must equal the number of rows. A spare entry would be all zeros, and a child with
    // key 0 would then match it and get a size of 0 instead of falling back to PLAIN.
    std::array<Binding, 25> t{{
        {0x6E4DF97F, Make::plain_b, 40, 0},  {0x26FA487F, Make::plain_b, 40, 0}, {0x0790453A, Make::plain_b, 40, 0},
        {0x819A100F, Make::plain_b, 40, 0},  {0xFAF8B5A7, Make::plain_b, 40, 0}, {0x1F9280C4, Make::plain_b, 40, 0},
        {0x82DA1E35, Make::plain_b, 40, 0},  {0x4996168E, Make::plain_b, 40, 0}, {0xC432D743, Make::plain_b, 40, 0},
        {0xDAB6C763, Make::alt, 40, 0},      {0xDAB6C725, Make::alt, 40, 0},     {0x06741306, Make::radar, 172, 0},
        {0xB53D0962, Make::label_b, 56, 1},  {0x1D54C69E, Make::image, 100, 2},  {0xB58C4C90, Make::image, 100, 3},
        {0xFBFD45A2, Make::image, 100, 3},   {0xCC09B74C, Make::image, 100, 4},  {0x065BC340, Make::strip, 68, 5},
        {0x4173BC34, Make::edge_create, 120, 6}, {0xC9D2E9BA, Make::edge, 120, 7}, {0x30079DC2, Make::sprite, 140, 8},
        {0xE9CC3619, Make::label_a, 60, 9},  {0x29A7531C, Make::label_a, 60, 10}, {0x34657863, Make::icon, 152, 11},
        {0x38F05846, Make::icon, 152, 12},
    }};
    // Rows may be written in any order above, because this sort gives binding_of the order its
    // binary search depends on. Without it some keys would be missed and their children would get
    // plain panels.
    std::sort(t.begin(), t.end(), [](const Binding& a, const Binding& b) { return a.key < b.key; });
    return t;
}();
// The answer for every key the table lacks: an ordinary panel on source 0.
constexpr Binding PLAIN{0, Make::plain, hudpanel::size, 0};

const Binding& binding_of(u32 key) {
    const auto it = std::lower_bound(BINDINGS.begin(), BINDINGS.end(), key,
                                     [](const Binding& b, u32 k) { return b.key < k; });
    // The search stops at the first key not below the one asked for, so equality must still be
    // tested. Key 0x06600000, for instance, lands on 0x06741306 and is turned down in favour of
    // PLAIN.
    return it != BINDINGS.end() && it->key == key ? *it : PLAIN;
}

// The bindings use slots 0 to 12, so the view's source array must hold at least 13 words before
// any panel is made.
u32 source_at(u32 view, u32 slot) { return rd32(get(view, source_data) + 4 * slot); }

u32 edge_marker_create(CpuContext& ctx, u32 view, u32 w) {
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, EDGE_MARKER_SIZE);
    gcall<entry::edge_marker_construct>(ctx, obj, w, source_at(view, SOURCE_OF_EDGE_CREATE));
    return obj;
}

// Allocates by the binding's size and then runs the matching constructor on that memory, so the
// size in a row must cover the object its kind constructs. The caller stores the result in the
// view's panel array.
u32 make_panel(CpuContext& ctx, u32 view, u32 child) {
    const Binding& b = binding_of(get(child, widget::key));
    // This creator does its own allocation, so it has to return before the one below, or a second
    // block would be left without an owner.
    if (b.make == Make::edge_create) return gcall<entry::hud_edge_marker_create>(ctx, view, child);
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, b.size);
    const u32 src = source_at(view, b.source);
    switch (b.make) {
    case Make::plain: hud_panel_init(obj, child, src); break;
    case Make::plain_b:
        // The common setup runs first and the class table is written after it, so the plain
        // panel's table is the one that stays. The strip case below keeps the same order.
        hud_panel_init(obj, child, src);
        set(obj, hudpanel::vtable, u32{entry::hud_panel_plain_vtable});
        break;
    case Make::alt: gcall<entry::hud_panel_alt_construct>(ctx, obj, child, src); break;
    case Make::radar: gcall<entry::radar_construct>(ctx, obj, child, src); break;
    case Make::label_b: gcall<entry::label_panel_b_construct>(ctx, obj, child, src); break;
    case Make::image: gcall<entry::image_binding_construct>(ctx, obj, child, src, 1u); break;
    case Make::strip:
        gcall<entry::scroll_strip_construct>(ctx, obj, child, src);
        set(obj, hudpanel::vtable, u32{entry::hud_scroll_strip_alt_vtable});
        break;
    case Make::edge: gcall<entry::edge_marker_construct>(ctx, obj, child, src); break;
    case Make::sprite: gcall<entry::sprite_marker_panel_construct>(ctx, obj, child, src); break;
    case Make::label_a: gcall<entry::label_panel_a_construct>(ctx, obj, child, src); break;
    case Make::icon: gcall<entry::icon_marker_panel_construct>(ctx, obj, child, src); break;
    // Already returned above; listed so that the switch names every kind.
    case Make::edge_create: break;
    }
    return obj;
}

// Panels are appended at panel_count, which is not reset here, so the count must be 0 on entry for
// the new array to have room. bind_panels clears the old panels first for that reason.
void create_panels(CpuContext& ctx, u32 view) {
    const u32 screen = get(view, hudview::widget);
    if (screen == 0) return;
    // One word per child and one more: a count whose array size would wrap cannot be real.
    const u32 n = gcall_virtual(ctx, screen, CHILD_COUNT);
    // The largest count let through is 1073741822, which needs 4294967292 bytes. One more would
    // make 4 * n + 4 wrap to 0.
    if (n > (0xFFFFFFFFu - 4) / 4) runtime_fatal("hud_view_bind_panels: a screen counts %u children", n);  // guard: bound
    const u32 arr = gcall<entry::mem_alloc_checked>(ctx, 4 * n + 4);
    set(view, panels, arr);
    if (arr == 0) return;
    for (u32 i = 0; i < n; ++i) {
        const u32 child = gcall_virtual(ctx, screen, CHILD_AT, i);
        // A missing child leaves no gap: with children 0 and 2 present, their panels take slots 0
        // and 1. A panel's index is therefore not its child's index.
        if (child == 0) continue;
        const u32 panel = make_panel(ctx, view, child);
        wr32(get(view, panels) + 4 * get(view, panel_count), panel);
        set(view, panel_count, get(view, panel_count) + 1);
    }
}

// The record's elements are updated before any panel is refreshed. The list of hashes is built
// once and shared by all the panels.
void watch_record(CpuContext& ctx, u32 view, u32 rec) {
    gcall<entry::hud_update_elements>(ctx, rec, get(view, entity));
    const u32 names = gcall<entry::cxx_operator_new_array>(ctx, 4 * NAME_CAPACITY);
    u32 count = 0;
    for (u32 i = 0; i < VALUE_NAMES; ++i) {
        const u32 slot_hash = gcall<entry::hud_slot_name_hash>(ctx, i);
        // Value names carry the record's id, so each record's values hash apart. The handler names
        // below are hashed without it and come out the same for every record.
        const u32 h = gcall<entry::hud_name_hash_append>(ctx, slot_hash, get(rec, hudrec::id));
        // The two loops together fill the array exactly, so this test turns nothing away at the
        // present counts. It keeps the writes inside the array should the counts drift apart.
        if (count < NAME_CAPACITY) wr32(names + 4 * count++, h);
    }
    for (u32 i = 0; i < HANDLERS; ++i) {
        const u32 h = gcall<entry::hud_handler_name_hash>(ctx, i);
        if (count < NAME_CAPACITY) wr32(names + 4 * count++, h);
    }
    for (u32 j = 0; j < get(view, panel_count); ++j) {
        const u32 arr = get(view, panels);
        if (rd32(arr + 4 * j) == 0) continue;
        gcall_virtual(ctx, rd32(arr + 4 * j), hudpanel::REFRESH);
        // The panel is read from the view again after the refresh call. The names go as a start
        // and an end, the end being one past the last hash.
        gcall_virtual(ctx, rd32(get(view, panels) + 4 * j), hudpanel::WATCH, names, names + 4 * count);
    }
    // The hashes are released once every panel has been called, so the range given to WATCH cannot
    // be used after this point.
    if (names != 0) gcall<entry::cxx_operator_delete_array>(ctx, names);
}

// The order matters: old panels go, new ones are made, and only then can they be refreshed. A view
// with no record still gets its panels, but they are neither refreshed nor set to watch.
void bind_panels(CpuContext& ctx, u32 view) {
    gcall<entry::hud_view_clear_panels>(ctx, view);
    create_panels(ctx, view);
    if (const u32 rec = get(view, record)) watch_record(ctx, view, rec);
}
}  // namespace

// a0 view: one panel per child of the screen, then each refreshed and watching its names.
GUEST_REGION(hud_view_bind_panels, 0x08B2B184, 0x08B2B1C0, 0x08B2B1CC, 0x08B2B218, 0x08B2B224, 0x08B2B248, 0x08B2B458, 0x08B2B4EC, 0x08B2B53C, 0x08B2B5C0, 0x08B2B610, 0x08B2B6B4) {
    using L = hud_view_bind_panels_label;
    // The whole binding runs from the first label. The labels that stop the run are places inside
    // the routine whose register state this code does not keep, so it cannot resume there.
    switch (const L at = GUEST_LABEL(hud_view_bind_panels)) {
    case L::at_08B2B184: bind_panels(ctx, ctx.a0()); break;
    case L::at_08B2B1CC: break;  // the epilogue: the binding is done
    case L::at_08B2B1C0:
    case L::at_08B2B218:
    case L::at_08B2B224:
    case L::at_08B2B248:
    case L::at_08B2B458:
    case L::at_08B2B4EC:
    case L::at_08B2B53C:
    case L::at_08B2B5C0:
    case L::at_08B2B610:
    case L::at_08B2B6B4: label_fatal(ctx, at);
    }
}

// a0 view: its rectangle in the current render view.
GUEST_FUNCTION(hud_view_rect, 0x08B31608) { rect_of(entry::view_current.get(), ctx.a0() + rect); }

GUEST_REGION(hud_fit_view_children, 0x08B2B8B0, 0x08B2B9C0) {
    using L = hud_fit_view_children_label;
    switch (GUEST_LABEL(hud_fit_view_children)) {
    case L::at_08B2B8B0: fit_children(ctx, ctx.a0()); break;
    case L::at_08B2B9C0: break;  // the epilogue: the children are fitted
    }
}

// a0 handler index (0..12): v0 its name hash.
GUEST_REGION(hud_handler_name_hash, 0x08B30C38, 0x08B30CAC) {
    using L = hud_handler_name_hash_label;
    switch (const L at = GUEST_LABEL(hud_handler_name_hash)) {
    case L::at_08B30C38: ctx.v0() = handler_name_hash(ctx, ctx.a0()); break;
    case L::at_08B30CAC: label_fatal(ctx, at);
    }
}

// a0 change-set entry (0..121): v0 its value's name hash.
GUEST_REGION(hud_slot_name_hash, 0x08B30B08, 0x08B30BC8, 0x08B30BF8) {
    using L = hud_slot_name_hash_label;
    switch (const L at = GUEST_LABEL(hud_slot_name_hash)) {
    case L::at_08B30B08: ctx.v0() = slot_name_hash(ctx, ctx.a0()); break;
    case L::at_08B30BC8:
    case L::at_08B30BF8: label_fatal(ctx, at);
    }
}

// a0 seed, a1 value (0 none): v0 the seed continued over the value's text.
GUEST_REGION(hud_name_hash_append, 0x08B310E8, 0x08B3111C) {
    using L = hud_name_hash_append_label;
    switch (GUEST_LABEL(hud_name_hash_append)) {
    case L::at_08B310E8: ctx.v0() = name_hash_append(ctx, ctx.a0(), ctx.a1()); break;
    // Entered here, the hash has already been worked out, and it only has to be moved to the
    // return register.
    case L::at_08B3111C: ctx.v0() = ctx.r[R_S0]; break;  // the epilogue: the result is in s0
    }
}

// a0 view, a1 widget: v0 a new edge marker on the view's aim point.
GUEST_FUNCTION(hud_edge_marker_create, 0x08B315B0) { ctx.v0() = edge_marker_create(ctx, ctx.a0(), ctx.a1()); }

// The view file's statics: its colours, its constant words and the empty list of live views;
// at exit every node of that list is released.
GUEST_STATIC_INIT(hud_view_file_statics, 0x08B2BA10, 0x08B2BB9C, 0x08B2BBBC, 0x08B2BB64) {
    // The same entry serves start and exit. The return at the end of this branch keeps start-up
    // from going on to free the list it has just set up.
    if (construct) {
        store_scaled_colours(entry::hud_view_colours, entry::hud_view_colour_scale);
        const u32 c = entry::hud_view_const_word.get();
        const u32 words[8] = {c, c, 0, c, c, 0, 0, 0};
        for (u32 i = 0; i < 8; ++i) wr32(entry::hud_view_consts + 4 * i, words[i]);
        dlist_init(entry::hud_view_list, 0u, 0u);
        return;
    }
    dlist_free_all(ctx, entry::hud_view_list);
}

// The values file's statics: two pairs of words from the image. v0 = 1 when it acted.
GUEST_STATIC_INIT(hud_values_file_statics, 0x08B2BBDC, 0x08B2BC34, -) {
    // Nothing is done at exit, and v0 is then left as it was.
    if (!construct) return;
    const u32 pairs = entry::hud_values_pairs;
    wr32(pairs, entry::hud_values_word_a.get());
    wr32(pairs + 4, entry::hud_values_word_b.get());
    // The second pair is one word stored twice, while the first pair takes two separate words.
    wr32(pairs + 8, entry::hud_values_word_c.get());
    wr32(pairs + 12, entry::hud_values_word_c.get());
    ctx.v0() = 1;
}
