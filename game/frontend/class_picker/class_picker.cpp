// The class picker's record and its list: building the list of classes a local player may take,
// stepping through it, printing and drawing what the preview filled in, and handing the chosen
// class to the player.
#include "game/frontend/class_picker/class_picker.h"
#include "game/toolkit/entry_rule_form.h"
#include <algorithm>
#include <bit>
#include "game/animation/skeletal/entries.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/model_view.h"

namespace {
namespace el = entry_list;
using namespace picker;

// Class entries: the key, and the properties the list reads.
constexpr Field<u32, 0> class_key;
constexpr u32 SIDE_PROPERTY = 0xBEEB1A1Cu;
constexpr u32 SHARED_FLAG = 0xE4A7CDD9u;
constexpr u32 TEAM_FLAG = 0xB7C78ABBu;
constexpr u32 MODEL_PROPERTY = 0x0035E57Du;
constexpr u32 RANK_PROPERTY = 0xA25F3BB9u;
// Where the two kinds of list come from.
constexpr u32 SHARED_TYPE = 0x05D04860u, SHARED_KEY = 0x002E06D1u;
constexpr u32 TEAM_TYPE = 0x203E217Du;
constexpr u32 GAME_TYPE_TEAMS = 4;
constexpr u32 VIEW_KEY = 0x9D5EF32Cu;
constexpr u32 NO_SPAWN_POINT = 999;
// The screens the hand-over closes and opens outside the shared mode.
constexpr u32 TEAM_SCREEN = 0x4142834Cu, SPAWN_SCREEN = 0xBF679E15u;
// The icon draw: its fallback bank entry, the icon widget and its frame.
constexpr u32 NO_ICON_BANK = 0x4C1CAD8Cu;
constexpr u32 ICON_WIDGET = 0x71CED6DFu, ICON_FRAME = 0xC8FB5640u;
constexpr u32 FRAMED_TYPE = 2010;
constexpr VOff RECT_GET = 0x24_vb;  // v0: the address of the widget's rectangle (four floats)
constexpr Field<u32, 248> frame_root;  // where the search for the icon's frame starts
constexpr u32 LIST_LIMIT = 0x10000;

// The bank record of an icon: its picture and texture rectangle.
namespace icon {
constexpr Field<u32, 12> picture;
constexpr Field<float, 16> left;
constexpr Field<float, 20> top;
constexpr Field<float, 24> right;
constexpr Field<float, 28> bottom;
constexpr Field<float, 32> tex_width;
constexpr Field<float, 36> tex_height;
}  // namespace icon
// The 40-byte picture record handed to the UI layer.
namespace pic {
constexpr Field<u8, 0> mode;
constexpr Field<i32, 4> picture;
constexpr u32 floats = 8;  // left, top, right, bottom, x, y, width, height
constexpr u32 size = 40;
}  // namespace pic

u32 node_new(CpuContext& ctx, u32 list) {
    const u32 fn = get(list, el::alloc_fn);
    return fn != 0 ? gcall_addr(ctx, fn) : gcall<entry::cxx_operator_new>(ctx, el::node::size);
}
void node_free(CpuContext& ctx, u32 list, u32 node) {
    const u32 fn = get(list, el::release_fn);
    if (fn != 0) {
        gcall_addr(ctx, fn, node);
    } else {
        gcall<entry::cxx_operator_delete>(ctx, node);
    }
}

void list_push_front(CpuContext& ctx, u32 list, u32 value) {
    const u32 n = node_new(ctx, list);
    set(n, el::node::value, value);
    set(n, el::node::prev, 0u);
    const u32 head = get(list, el::head);
    set(n, el::node::next, head);
    if (head != 0) {
        set(head, el::node::prev, n);
    } else {
        set(list, el::tail, n);
    }
    set(list, el::head, n);
    set(list, el::count, get(list, el::count) + 1);
}

// The value of the node at `index` counting from the head, 0 outside the list.
u32 list_value_at(u32 list, i32 index) {
    if (index < 0 || index >= get(list, el::count)) return 0;
    LoopBound bound("class picker list", LIST_LIMIT);
    u32 n = get(list, el::head);
    for (i32 i = 0; i < index && n != 0; ++i) {
        bound.step();
        n = get(n, el::node::next);
    }
    return n != 0 ? get(n, el::node::value) : 0u;
}

i32 side_rank(u32 hash) {
    switch (hash) {
    case 0x716F0625u: return 1;
    case 0xCCC4F0BDu: return 2;
    case 0xAD8A26CFu: return 3;
    case 0x3EC2F729u: return 4;
    default: return 999;
    }
}

void refresh(CpuContext& ctx, u32 r) { gcall<entry::class_picker_refresh>(ctx, r); }

void move_to(CpuContext& ctx, u32 r, i32 position) {
    set(r, picker::position, position);
    set(r, current, list_value_at(r + list, position));
    refresh(ctx, r);
}

void step(CpuContext& ctx, u32 r, bool forward) {
    if (get(r, active) == 0) return;
    const i32 count = get(r + list, el::count);
    i32 p = get(r, position) + (forward ? 1 : -1);
    if (forward && p >= count) p = 0;
    if (!forward && p < 0) p = std::max(count - 1, 0);
    move_to(ctx, r, p);
}

void reset(CpuContext& ctx, u32 r) {
    gcall<entry::entry_list_clear>(ctx, r + list);
    set(r, mode, MODE_NONE);
    set(r, player, 0u);
    set(r, title, 0u);
    set(r, subtitle, 0u);
    set(r, spare, 0u);
    set(r, active, u8{0});
    set(r, current, 0u);
    set(r, position, 0);
    gcall<entry::eased_value_reset>(ctx, r + ease_a);
    gcall<entry::eased_value_reset>(ctx, r + ease_b);
    const u32 w = get(r, view);
    if (w != 0 && get(w, model_view::model) != 0) gcall<entry::model_view_release_model>(ctx, w);
    set(r, view, 0u);
}

// Whether a class entry of the source belongs in the list of this mode.
bool offered(CpuContext& ctx, u32 r, u32 e) {
    if (get(r, mode) == MODE_SHARED) {
        const PropertyFound side = property_find(e, SIDE_PROPERTY);
        if (!side.found) return false;
        const u32 side_team = side.word();
        if (side_team != get(get(r, player), lpc::team)) return false;
        if ((picker_property_word(e, SHARED_FLAG, 0) & 0xFFu) == 0) return false;
    } else if ((picker_property_word(e, TEAM_FLAG, 0) & 0xFFu) == 0) {
        return false;
    }
    const PropertyFound model = property_find(e, MODEL_PROPERTY);
    if (!model.found) return false;
    const u32 model_key = model.word();
    return gcall<entry::keyed_lookup_word>(ctx, entry::current_model_registry.get(), model_key) != 0;
}

void fill_list(CpuContext& ctx, u32 r, u32 type, u32 key) {
    const u32 n = gcall<entry::registry_get_entry_short>(ctx, type, key, 0u);
    for (u32 i = 0; i < n; ++i) {
        const u32 e = gcall<entry::registry_nth_derived>(ctx, type, key, 0u, i);
        if (e == 0 || !offered(ctx, r, e)) continue;
        if (get(r, mode) == MODE_SHARED) {
            gcall<entry::entry_list_insert_sorted>(ctx, r + list, e, guest_entry_address(entry::class_picker_compare));
        } else {
            list_push_front(ctx, r + list, e);
        }
    }
}

// Selects the player's present class in the list, or the entry after the first.
void select_present(CpuContext& ctx, u32 r) {
    const u32 present = get(get(r, player), lpc::choice_word);
    const i32 count = get(r + list, el::count);
    if (present == 0) {
        set(r, position, count);
        return step(ctx, r, true);
    }
    LoopBound bound("class picker list", LIST_LIMIT);
    i32 i = 0;
    for (u32 n = get(r + list, el::head); n != 0 && i < count; n = get(n, el::node::next), ++i) {
        bound.step();
        const u32 e = get(n, el::node::value);
        if (get(e, class_key) == present) {
            set(r, position, i);
            set(r, current, e);
            return refresh(ctx, r);
        }
    }
    set(r, position, 0);
    step(ctx, r, true);
}

void open(CpuContext& ctx, u32 r) {
    reset(ctx, r);
    set(r, active, u8{1});
    const u32 entry_index = gcall<entry::ui_current_entry_get>(ctx);
    const u32 p = gcall<entry::registry_walk_find>(ctx, entry_index);
    set(r, player, p);
    if (p != 0 && gcall<entry::mode_flags_query>(ctx, get(p, lpc::team)) != 0) {
        set(r, mode, MODE_SHARED);
    } else if (entry::session_game_type.get() == GAME_TYPE_TEAMS) {
        set(r, mode, MODE_TEAM);
    }
    if (get(r, mode) == MODE_NONE || p == 0) return;
    gcall<entry::class_picker_ease_limits_set>(ctx, r);
    const bool shared = get(r, mode) == MODE_SHARED;
    const u32 type = shared ? SHARED_TYPE : TEAM_TYPE;
    const u32 key = shared ? SHARED_KEY : gcall<entry::name_hash_for_index4>(ctx, get(p, lpc::team));
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    if (gcall<entry::registry_find>(ctx, type, key, frame.at(0)) == 0) return;
    const u32 screen = gcall<entry::screen_current_get>(ctx);
    if (screen == 0) return;
    const u32 w = gcall<entry::widget_find_by_key>(ctx, screen, VIEW_KEY);
    set(r, view, w);
    if (w == 0) return;
    set(w, model_view::scene_flag, shared ? u8{0} : u8{1});
    fill_list(ctx, r, type, key);
    if (get(r + list, el::count) == 0) return;
    set(r, active, u8{1});
    select_present(ctx, r);
    if (get(r, active) == 0) gcall<entry::class_picker_apply>(ctx, r);
}

void apply(CpuContext& ctx, u32 r) {
    const u32 p = get(r, player);
    if (p != 0) {
        set(p, lpc::choice_word, 0u);
        const u32 e = get(r, current);
        if (get(r, active) != 0 && e != 0) set(p, lpc::choice_word, get(e, class_key));
    }
    if (get(r, mode) == MODE_SHARED) {
        gcall<entry::controller_setup_from>(ctx, p, NO_SPAWN_POINT);
    } else {
        gcall<entry::ui_object_show>(ctx, TEAM_SCREEN, 1u);
        gcall<entry::ui_object_open_by_key>(ctx, SPAWN_SCREEN, 1u, 1u);
    }
}

u32 print_text(CpuContext& ctx, u32 r, u32 text) {
    if (get(r, active) == 0 || text == 0) return 0;
    gcall<entry::console_output>(ctx, text);
    return 1;
}

bool slot_shown(u32 r, u32 i) { return i < SLOTS && get(r, active) != 0 && get(picker::slot_at(r, i), slot::valid) != 0; }

struct Rect {
    float l, t, r, b;
};
Rect rect_of(CpuContext& ctx, u32 widget) {
    const u32 at = gcall_virtual(ctx, widget, RECT_GET);
    return {rdf(at), rdf(at + 4), rdf(at + 8), rdf(at + 12)};
}

void picture_add(CpuContext& ctx, u32 block) { gcall<entry::screen_picture_add>(ctx, entry::ui_layer_object.get(), block); }

u32 draw_icon(CpuContext& ctx, u32 r, u32 i) {
    if (get(r, active) == 0 || get(r, player) == 0 || !slot_shown(r, i)) return 0;
    u32 bank = get(picker::slot_at(r, i), slot::icon);
    if (bank == 0) bank = gcall<entry::bank_find>(ctx, NO_ICON_BANK);
    GuestFrame frame(ctx, pic::size);
    const u32 block = frame.at(0);
    guest_fill(block, 0, pic::size);
    if (bank == 0) {
        set(block, pic::picture, -1);
        picture_add(ctx, block);
        return 1;
    }
    const float width = (get(bank, icon::right) - get(bank, icon::left)) * get(bank, icon::tex_width);
    const float height = (get(bank, icon::bottom) - get(bank, icon::top)) * get(bank, icon::tex_height);
    const float q = entry::class_icon_scale.get();
    float scale = q, off_x = 0.0f, off_y = 0.0f, frame_w = 0.0f, frame_h = 0.0f;
    const u32 w = gcall<entry::ui_widget_find_in_page>(ctx, TEAM_SCREEN, ICON_WIDGET);
    if (w != 0 && get(w, widget::type_id) == FRAMED_TYPE) {
        const Rect outer = rect_of(ctx, w);
        if (const u32 f = gcall<entry::widget_find_by_key>(ctx, get(w, frame_root), ICON_FRAME)) {
            const Rect inner = rect_of(ctx, f);
            frame_w = inner.r - inner.l;
            frame_h = inner.b - inner.t;
            scale = std::min(q * frame_h / height, q * frame_w / width);
            off_x = inner.l - outer.l;
            off_y = inner.t - outer.t;
        }
    }
    const float k = entry::fe_float_at_23670.get();
    const float dw = scale * width, dh = scale * height;
    set(block, pic::mode, u8{1});
    set(block, pic::picture, (i32)get(bank, icon::picture));
    const float values[8] = {get(bank, icon::left), get(bank, icon::top), get(bank, icon::right), get(bank, icon::bottom),
                             off_x + (frame_w - dw) * k, off_y + (frame_h - dh) * k, dw, dh};
    for (u32 n = 0; n < 8; ++n) wrf(block + pic::floats + 4 * n, values[n]);
    picture_add(ctx, block);
    return 1;
}

void register_variables(CpuContext& ctx, u32 r, u32 number) {
    constexpr u32 NAME_CHARS = 256;
    GuestFrame frame(ctx, 2 * NAME_CHARS);
    const u32 name = frame.at(0);
    const float lo = entry::fe_float_at_23674.get(), hi = entry::class_ease_var_max.get();
    gcall<entry::ui_format_pair>(ctx, entry::class_picker_mode_var_format, number, name, NAME_CHARS);
    gcall<entry::console_add_int>(ctx, name, r + 4, 0x80000000u, 0x7FFFFFFFu, 1u, 0u);
    gcall<entry::ui_format_pair>(ctx, entry::class_picker_ease_b_var_format, number, name, NAME_CHARS);
    gcall<entry::console_add_float>(ctx, name, r + ease_b, 1u, 0u, lo, hi);
    gcall<entry::ui_format_pair>(ctx, entry::class_picker_ease_a_var_format, number, name, NAME_CHARS);
    gcall<entry::console_add_float>(ctx, name, r + ease_a, 1u, 0u, lo, hi);
}
}  // namespace

u32 picker_property_word(u32 table, u32 key, u32 fallback) {
    if (table == 0) return fallback;
    const PropertyFound r = property_find(table, key);
    return r.found ? r.word() : fallback;
}
bool picker_property_float(u32 table, u32 key, float& out) {
    if (table == 0) return false;
    const PropertyFound r = property_find(table, key);
    if (r.found) out = std::bit_cast<float>(r.word());
    return r.found;
}

// a0 record: the empty record of the start-up, with its four slot descriptors.
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_construct) {
    const u32 r = ctx.a0();
    guest_fill(r, 0, size);
    set(r, mode, MODE_NONE);
    const u32 s = gcall<entry::cxx_operator_new_array>(ctx, SLOTS * slot::size);
    guest_fill(s, 0, SLOTS * slot::size);
    set(r, slots, s);
}
// a0 record.
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_destroy) {
    const u32 r = ctx.a0();
    if (const u32 s = get(r, slots)) gcall<entry::cxx_operator_delete_array>(ctx, s);
    set(r, slots, 0u);
    gcall<entry::entry_list_clear>(ctx, r + list);
}
// a0 record: empty again, the view's model given back.
GUEST_ENTRY_RULE(class_picker_reset, call class_picker_level_end 1, call class_picker_level_end -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_reset) { reset(ctx, ctx.a0()); }
// a0 record: a picking session for the player of the current UI entry.
GUEST_ENTRY_RULE(class_picker_open, call cmd_class_picker_open -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_open) { open(ctx, ctx.a0()); }
// The plain commands each ask for the current entry and then run their action on its record,
// so the action is the second and last call of its command.
// a0 record: the class at the position handed to the player.
GUEST_ENTRY_RULE(class_picker_apply, call cmd_class_picker_apply 2, call cmd_class_picker_apply -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_apply) { apply(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(class_picker_next, call cmd_class_picker_next 2, call cmd_class_picker_next -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_next) { step(ctx, ctx.a0(), true); }
GUEST_ENTRY_RULE(class_picker_previous, call cmd_class_picker_previous 2, call cmd_class_picker_previous -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_previous) { step(ctx, ctx.a0(), false); }
// a0 record: the preview brought in line with the class at the position.
GUEST_FUNCTION(class_picker_refresh, 0x08B02500) {
    const u32 r = ctx.a0();
    gcall<entry::class_picker_slots_build>(ctx, r);
    gcall<entry::class_picker_texts_set>(ctx, r);
    gcall<entry::class_picker_view_set>(ctx, r);
    gcall<entry::class_picker_attachments_build>(ctx, r);
}
GUEST_FUNCTION(class_picker_mode_get, 0x08B026EC) { ctx.v0() = (u32)get(ctx.a0(), mode); }
// a0 record: v0 1 when the text was printed.
GUEST_ENTRY_RULE(class_picker_title_print, call cmd_class_picker_title -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_title_print) { ctx.v0() = print_text(ctx, ctx.a0(), get(ctx.a0(), title)); }
GUEST_ENTRY_RULE(class_picker_subtitle_print, call cmd_class_picker_subtitle -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_subtitle_print) { ctx.v0() = print_text(ctx, ctx.a0(), get(ctx.a0(), subtitle)); }
// a0 record, a1 slot 0..3: v0 1 when the slot's name (or the image's text for none) was printed.
GUEST_ENTRY_RULE(class_picker_slot_name_print, call cmd_class_picker_slot_name -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_slot_name_print) {
    const u32 r = ctx.a0(), i = ctx.a1();
    ctx.v0() = 0;
    if (!slot_shown(r, i)) return;
    const u32 name = get(picker::slot_at(r, i), slot::name);
    gcall<entry::console_output>(ctx, name != 0 ? name : u32{entry::class_slot_no_name});
    ctx.v0() = 1;
}
// a0 record, a1 slot 0..3: v0 1 when the slot's icon went to the UI layer.
GUEST_ENTRY_RULE(class_picker_slot_icon_draw, call cmd_class_picker_slot_icon -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_slot_icon_draw) { ctx.v0() = draw_icon(ctx, ctx.a0(), ctx.a1()); }
// a0 record, a1 player number: the record's three console variables under that player's names.
GUEST_ENTRY_RULE(class_picker_variables_register, call class_picker_console_register -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(class_picker_variables_register) { register_variables(ctx, ctx.a0(), ctx.a1()); }

// a0, a1 class entries: v0 the difference of their side ranks.
GUEST_FUNCTION(class_picker_compare, 0x08B01F30) {
    const i32 a = side_rank(picker_property_word(ctx.a0(), RANK_PROPERTY, 0));
    const i32 b = side_rank(picker_property_word(ctx.a1(), RANK_PROPERTY, 0));
    ctx.v0() = (u32)(a - b);
}
GUEST_FUNCTION(class_picker_side_rank, 0x08B01EE0) { ctx.v0() = (u32)side_rank(ctx.a0()); }
// a0 key: v0 0 for the two keys that never make an item slot, else 1.
GUEST_FUNCTION(class_picker_key_allowed, 0x08B02BDC) {
    ctx.v0() = ctx.a0() == 0x060C91C3u || ctx.a0() == 0x08043D02u ? 0u : 1u;
}
// The routine just after it answers its second argument.
GUEST_FUNCTION(class_picker_second_argument, 0x08B02BFC) { ctx.v0() = ctx.a1(); }

// a0 list, a1 value, a2 guest comparator (a, b) -> signed: the value goes before the first
// element it does not follow, so among equals the newest comes first.
GUEST_FUNCTION_ENTRY_UNKNOWN(entry_list_insert_sorted) {
    const u32 l = ctx.a0(), value = ctx.a1(), compare = ctx.a2();
    const u32 n = node_new(ctx, l);
    set(n, el::node::value, value);
    set(n, el::node::prev, 0u);
    set(n, el::node::next, 0u);
    const i32 count = get(l, el::count);
    set(l, el::count, count + 1);
    if (get(l, el::head) == 0) {
        set(l, el::head, n);
        set(l, el::tail, n);
        return;
    }
    LoopBound bound("class picker list", LIST_LIMIT);
    u32 at = get(l, el::head);
    for (i32 i = 0; at != 0 && i < count; ++i, at = get(at, el::node::next)) {
        bound.step();
        if ((i32)gcall_addr(ctx, compare, value, get(at, el::node::value)) > 0) continue;
        const u32 before = get(at, el::node::prev);
        set(n, el::node::prev, before);
        set(n, el::node::next, at);
        set(at, el::node::prev, n);
        if (before != 0) {
            set(before, el::node::next, n);
        } else {
            set(l, el::head, n);
        }
        return;
    }
    const u32 last = get(l, el::tail);
    set(n, el::node::prev, last);
    set(last, el::node::next, n);
    set(l, el::tail, n);
}
// a0 list: every node given back, the list empty. The record's reset empties its list first.
GUEST_ENTRY_RULE(entry_list_clear, call class_picker_reset 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(entry_list_clear) {
    const u32 l = ctx.a0();
    LoopBound bound("class picker list", LIST_LIMIT);
    for (u32 n = get(l, el::head); n != 0;) {
        bound.step();
        const u32 next = get(n, el::node::next);
        node_free(ctx, l, n);
        n = next;
    }
    set(l, el::count, 0);
    set(l, el::head, 0u);
    set(l, el::tail, 0u);
}
