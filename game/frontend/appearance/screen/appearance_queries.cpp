// The appearance screen's reporting commands: whether a model, variant, colour or extra choice is
// locked, unlocked or marked as new, the names of the choices and of the page, the option texts,
// the page's pictures, and one command that only answers.
#include "game/frontend/entries.h"
#include "game/ui/controls/list/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/frontend/appearance/entries.h"
#include "game/frontend/appearance/screen/appearance_screen.h"
#include "game/frontend/setup/setup.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/frontend/class_picker/entries.h"
#include "game/gameplay/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"

namespace {
using namespace appear;
using fe_setup::no_value;
using fe_setup::usage;

constexpr u32 NAME_GROUP = 0x8F1639D0u;    // names from the model definitions
constexpr u32 SCREEN_GROUP = 0x0033155Fu;  // the screen's own texts
constexpr u32 MODEL_NAME = 0x6588132Du;
constexpr u32 MODEL_PAGE_TITLE = 0x65839733u;
constexpr i32 NO_TITLE = -1;
constexpr VOff SCREEN_KEY = 0xC0_vb;  // a screen's key getter
constexpr u32 PICTURES = 5;

// The 40-byte picture record the UI layer takes, and the bank record it is made from.
namespace pic {
constexpr Field<u8, 0> mode;
constexpr Field<u32, 4> picture;
constexpr u32 floats = 8;
constexpr u32 size = 40;
}  // namespace pic
constexpr Field<u32, 12> bank_picture;
constexpr u32 bank_floats = 16;

using Check = u32 (*)(CpuContext&, u32);
u32 locked(CpuContext& ctx, u32 id) { return gcall<entry::item_is_locked>(ctx, id); }
u32 unlocked(CpuContext& ctx, u32 id) { return gcall<entry::award_is_granted>(ctx, id); }
u32 marked(CpuContext& ctx, u32 id) { return gcall<entry::item_is_new>(ctx, id); }

void print(CpuContext& ctx, u32 text) { gcall<entry::console_output>(ctx, text); }
void print_state(CpuContext& ctx, bool yes) { print(ctx, yes ? u32{entry::customize_yes_text} : u32{entry::customize_no_text}); }
// A text of a group, or the default text when the group has none.
void print_text(CpuContext& ctx, u32 group, u32 key) {
    const u32 t = gcall<entry::named_table_lookup>(ctx, group, key);
    print(ctx, t != 0 ? t : u32{entry::customize_default_text});
}

u32 current_profile(CpuContext& ctx) { return gcall<entry::local_profile_current>(ctx); }
u32 page_of(CpuContext& ctx, u32 p) { return gcall<entry::local_profile_page_get>(ctx, p); }

u32 model_def(CpuContext& ctx, u32 key) { return definition_find(ctx, MODEL_TYPE, key); }
u32 def_ref(CpuContext& ctx, u32 def, u32 property) {
    return def != 0 ? gcall<entry::param_get_ref>(ctx, def, property, 0u) : 0u;
}
// The model key of a selector's choice; a selector without a row (4: none) has none.
u32 model_key(i32 selector, u32 n) { return selector >= 0 && selector < NO_SELECTOR ? model_key_at(selector, n) : 0u; }
u32 current_model(CpuContext& ctx, i32 selector) {
    return gcall<entry::choice_slot_key>(ctx, u32{entry::save_record}, (u32)selector, gcall<entry::ui_current_entry_get>(ctx));
}

// The item a choice of the page stands for: a model key on page 0, a variant reference on page 1.
u32 choice_key(CpuContext& ctx, u32 page, i32 selector, u32 n) {
    if (page == 0) return model_key(selector, n);
    const u32 def = model_def(ctx, current_model(ctx, selector));
    return def_ref(ctx, def, rd32(entry::variant_property_keys + 4 * n));
}

void choice_state(CpuContext& ctx, Check check) {
    const u32 n = ctx.a0();
    const u32 p = current_profile(ctx);
    const u32 page = page_of(ctx, p);
    if (page >= 2 || n >= CHOICES) return void(ctx.v0() = 0);
    print_state(ctx, check(ctx, choice_key(ctx, page, get(p, profile::selector), n)) != 0);
    ctx.v0() = 1;
}

// A position past the id table has no item: it reads as "no".
void table_state(CpuContext& ctx, u32 ids, u32 count, Check check) {
    const u32 n = ctx.a0();
    print_state(ctx, n < count && check(ctx, rd32(ids + 4 * n)) != 0);
    ctx.v0() = 1;
}
}  // namespace

// a0 value; these have no usage line and answer whatever the flags say.
GUEST_FUNCTION(fe_choice_locked, 0x08B04AE4) { choice_state(ctx, locked); }
GUEST_FUNCTION(fe_choice_unlocked, 0x08B04C2C) { choice_state(ctx, unlocked); }
GUEST_FUNCTION(fe_choice_marked, 0x08B0499C) { choice_state(ctx, marked); }
GUEST_FUNCTION(fe_colour_a_locked, 0x08B04E54) { table_state(ctx, entry::colour_a_ids, COLOURS, locked); }
GUEST_FUNCTION(fe_colour_b_locked, 0x08B04EF4) { table_state(ctx, entry::colour_b_ids, COLOURS, locked); }
GUEST_FUNCTION(fe_colour_a_marked, 0x08B04EA4) { table_state(ctx, entry::colour_a_ids, COLOURS, marked); }
GUEST_FUNCTION(fe_colour_b_marked, 0x08B04F44) { table_state(ctx, entry::colour_b_ids, COLOURS, marked); }
GUEST_FUNCTION(fe_extra_locked, 0x08B04D74) { table_state(ctx, entry::extra_ids, EXTRAS, locked); }
GUEST_FUNCTION(fe_extra_marked, 0x08B04DE4) { table_state(ctx, entry::extra_ids, EXTRAS, marked); }

// a0 choice, a1 no-argument flag (the only one that asks for the usage line).
GUEST_FUNCTION(fe_choice_name, 0x08B0475C) {
    if (fe_setup::flag(ctx.a1())) return usage(ctx, entry::customize_usage_choice_name);
    const u32 n = ctx.a0();
    const u32 p = current_profile(ctx);
    const u32 page = page_of(ctx, p);
    if (page >= 2 || n >= CHOICES) return void(ctx.v0() = 0);
    // The first name asked for on a page moves the choice list to the stored choice.
    if (get(p, profile::shown_page) != (i32)page) {
        const u32 list = gcall<entry::ui_widget_find_in_page>(ctx, CHOICE_OBJECT, CHOICE_LIST);
        const u32 c = gcall<entry::appearance_choice_current>(ctx, p);
        if (list != 0 && c != 0) gcall<entry::ui_list_select>(ctx, list, page == 0 ? get(c, choice::model) : get(c, choice::variant));
        set(p, profile::shown_page, (i32)page);
    }
    const i32 s = get(p, profile::selector);
    u32 r = 0;
    if (page == 0) {
        r = def_ref(ctx, model_def(ctx, model_key(s, n)), MODEL_NAME);
    } else {
        const u32 def = model_def(ctx, current_model(ctx, s));
        r = def_ref(ctx, def, rd32(entry::variant_name_keys + 4 * n));
    }
    print_text(ctx, NAME_GROUP, r);
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_page_title, 0x08B050D8) {
    if (no_value(ctx)) return usage(ctx, entry::customize_usage_page_title);
    if (ctx.a0() != 0) return void(ctx.v0() = 0);
    const u32 p = current_profile(ctx);
    const u32 page = page_of(ctx, p);
    const i32 s = get(p, profile::selector);
    u32 key = 0, property = 0;
    if (page == 0) {
        key = s >= 0 && s < NO_SELECTOR ? gcall<entry::choice_key_get>(ctx, (u32)s, 0u) : 0u;
        property = MODEL_PAGE_TITLE;
    } else if (page == 1) {
        key = current_model(ctx, s);
        property = entry::variant_title_key.get();
    }
    const u32 def = model_def(ctx, key);
    const i32 r = def != 0 ? (i32)gcall<entry::param_get_word>(ctx, def, property, (u32)NO_TITLE) : NO_TITLE;
    if (r != NO_TITLE) {
        print_text(ctx, NAME_GROUP, (u32)r);
    } else if (page < TITLED_PAGES) {
        print_text(ctx, SCREEN_GROUP, rd32(entry::page_title_keys + 4 * page));
    } else {
        print(ctx, entry::customize_default_text);
    }
    set(p, profile::title_flag, u8(gcall<entry::screen_current_word144>(ctx) == SCREEN || page < 2 ? 1 : 0));
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_option_text, 0x08B04258) {
    if (no_value(ctx)) return usage(ctx, entry::customize_usage_option);
    const u32 n = ctx.a0();
    if (n >= OPTIONS) return void(ctx.v0() = 0);
    const u32 p = current_profile(ctx);
    set(p, profile::option_flag, u8(page_of(ctx, p) < 2 ? 1 : 0));
    const u32 screen = gcall<entry::screen_current_get>(ctx);
    if (screen != 0 && gcall_virtual(ctx, screen, SCREEN_KEY) == SCREEN) gcall<entry::ui_focus_take>(ctx, CHOICE_OBJECT);
    print_text(ctx, SCREEN_GROUP, rd32(entry::option_text_keys + 4 * n));
    ctx.v0() = 1;
}

// n 0..4 shows the page's n-th picture on the UI layer.
GUEST_FUNCTION(fe_picture_show, 0x08B04350) {
    if (no_value(ctx)) return usage(ctx, entry::customize_usage_option);
    const u32 n = ctx.a0();
    if (n >= PICTURES) return void(ctx.v0() = 0);
    const u32 names[PICTURES] = {entry::customize_picture_0, entry::customize_picture_1, entry::customize_picture_2,
                                 entry::customize_picture_3, entry::customize_picture_4};
    const u32 bank = gcall<entry::bank_find>(ctx, gcall<entry::hash_path>(ctx, names[n]));
    if (bank == 0) return void(ctx.v0() = 1);
    GuestFrame frame(ctx, pic::size);
    const u32 block = frame.at(0);
    guest_fill(block, 0, pic::size);
    set(block, pic::mode, u8{0});
    set(block, pic::picture, get(bank, bank_picture));
    for (u32 k = 0; k < 4; ++k) wrf(block + pic::floats + 4 * k, rdf(bank + bank_floats + 4 * k));
    gcall<entry::screen_picture_add>(ctx, entry::ui_layer_object.get(), block);
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_page_nop, 0x08B04964) {
    if (fe_setup::flag(ctx.a1())) return usage(ctx, entry::customize_usage_choice_name);
    ctx.v0() = 1;
}
