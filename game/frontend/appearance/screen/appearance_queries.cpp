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
#include "game/toolkit/case_table.h"
#include "game/toolkit/image_rules.h"
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include "runtime/core/log.h"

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

// ---- The cases the image's jump tables pick ---------------------------------------------
// The extra queries and the picture command choose what to do for a value through a jump table
// of the image: a word per value, each the label of a case inside the routine. We never run those
// labels; what each case does is read from the image's code there (image_case_calls traces the
// routine through its dispatch to that label). Where a value's word is not settled so (no image,
// no table, a word that is no label inside the routine, code of a shape read here as neither
// case), the value is served as the screen serves every value without the tables: an extra below
// 10 is checked, and value n shows the n-th of the five pictures. The log says why, once per table
// and run. The cases are read again only when the table's words (or whether the image holds
// them) change.
constexpr u8 UNSETTLED = 0xFF;
constexpr u8 CHECKED = 0, NOT_CHECKED = 1;  // the extra cases
constexpr u8 NO_PICTURE = PICTURES;         // the picture cases: a picture's place in the list, or none
// One of the image's tables of case labels (the toolkit's, game/toolkit/case_table.h: its words
// are marked at start-up, so no call from host code starts the image's code at one), with the
// cases read from it.
struct CaseTable {
    CaseTable(const char* c, const GuestEntry& r, u32 t) : command(c), routine(r), table(t) {}
    const char* command;
    const GuestEntry& routine;
    u32 table;
    ImageCaseReading reading;  // the cases as read from the image's code
    LogOnce said;              // whether the log has said why a value is served without the table
    // Its number of words, one per value: the table's row gives it.
    u32 count() const {
        const GuestCaseTable* t = guest_case_table_at(table);
        if (t == nullptr || t->words > EXTRAS) runtime_fatal("appearance: %s has no table of case labels at %08X", command, table);
        return t->words;
    }
};
CaseTable g_extra_locked_cases{"fe_extra_locked", entry::fe_extra_locked, entry::extra_locked_cases};
CaseTable g_extra_marked_cases{"fe_extra_marked", entry::fe_extra_marked, entry::extra_marked_cases};
CaseTable g_picture_cases{"fe_picture_show", entry::fe_picture_show, entry::picture_show_cases};

bool every_way(const ImageCaseCalls& c, u32 callee) { return std::binary_search(c.every_way.begin(), c.every_way.end(), callee); }

// An extra case either checks (every way calls the check) or prints the no text and nothing
// else on every way.
u8 extra_case(const ImageCaseCalls& c, u32 check, std::string* why) {
    bool checks = false;
    for (const ImageCaseCall& k : c.calls) {
        if (k.target == 0) return *why = "a call through a register at " + image_hex(k.pc), UNSETTLED;
        checks |= k.target == check;
    }
    if (!every_way(c, entry::console_output)) return *why = "a way that prints nothing", UNSETTLED;
    if (checks) return every_way(c, check) ? CHECKED : (*why = "a check on some ways only", UNSETTLED);
    for (const ImageCaseCall& k : c.calls) {
        if (k.target != entry::console_output) return *why = "a call to " + image_hex(k.target) + " at " + image_hex(k.pc), UNSETTLED;
        if (!k.a0_known || k.a0 != entry::customize_no_text) return *why = "a text other than the no text printed at " + image_hex(k.pc), UNSETTLED;
    }
    return NOT_CHECKED;
}

// A picture case either calls nothing, or looks one picture's name up on every way.
u8 picture_case(const ImageCaseCalls& c, std::string* why) {
    if (c.calls.empty()) return NO_PICTURE;
    const u32 names[PICTURES] = {entry::customize_picture_0, entry::customize_picture_1, entry::customize_picture_2,
                                 entry::customize_picture_3, entry::customize_picture_4};
    if (!every_way(c, entry::hash_path)) return *why = "a way that looks no name up", UNSETTLED;
    u8 picture = UNSETTLED;
    for (const ImageCaseCall& k : c.calls) {
        if (k.target == 0) return *why = "a call through a register at " + image_hex(k.pc), UNSETTLED;
        if (k.target != entry::hash_path) continue;
        const u32* name = k.a0_known ? std::find(names, names + PICTURES, k.a0) : names + PICTURES;
        if (name == names + PICTURES) return *why = "a name other than the five pictures' looked up at " + image_hex(k.pc), UNSETTLED;
        if (picture != UNSETTLED && picture != (u8)(name - names)) return *why = "two pictures' names looked up", UNSETTLED;
        picture = (u8)(name - names);
    }
    return picture;
}

// The case of value n (below t.count) as the image's table settles it (read again only when the
// table's words change); where it does not, `without_table`, the case the screen takes for n when
// it has no table, and the log names the command, the value and why.
template <typename Decide>
u8 case_of(CaseTable& t, u32 n, Decide decide, u8 without_table) {
    t.reading.update_labels(image_entry_of(t.routine), t.table, t.count(), [&](u32 fn, u32 end, u32 label, u32* value, std::string* why) {
        ImageCaseCalls calls;
        if (!image_case_calls(fn, end, t.table, label, &calls, why)) return false;
        *value = decide(calls, why);
        return *value != UNSETTLED;
    });
    if (t.reading.settled(n)) return (u8)t.reading.values[n];
    if (!t.said) {
        t.said = true;
        log_printf("appearance: %s serves value %u as without the image's table: %s", t.command, n, t.reading.reasons[n].c_str());
    }
    return without_table;
}

void extra_state(CpuContext& ctx, CaseTable& t, u32 check_entry, Check check) {
    const u32 n = ctx.a0();
    if (n >= EXTRAS) return table_state(ctx, entry::extra_ids, EXTRAS, check);  // past the table: "no"
    const auto decide = [check_entry](const ImageCaseCalls& c, std::string* why) { return extra_case(c, check_entry, why); };
    if (case_of(t, n, decide, CHECKED) == NOT_CHECKED) {
        print_state(ctx, false);
        ctx.v0() = 1;
        return;
    }
    table_state(ctx, entry::extra_ids, EXTRAS, check);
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
// For n below 10 the image's table says whether the extra is checked or simply "no".
GUEST_FUNCTION(fe_extra_locked, 0x08B04D74) { extra_state(ctx, g_extra_locked_cases, entry::item_is_locked, locked); }
GUEST_FUNCTION(fe_extra_marked, 0x08B04DE4) { extra_state(ctx, g_extra_marked_cases, entry::item_is_new, marked); }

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

// n 0..4 shows the picture the image's table picks for n on the UI layer, or nothing where the
// table picks none; where the table cannot say, the n-th picture.
GUEST_FUNCTION(fe_picture_show, 0x08B04350) {
    if (no_value(ctx)) return usage(ctx, entry::customize_usage_option);
    const u32 n = ctx.a0();
    if (n >= PICTURES) return void(ctx.v0() = 0);
    const u32 names[PICTURES] = {entry::customize_picture_0, entry::customize_picture_1, entry::customize_picture_2,
                                 entry::customize_picture_3, entry::customize_picture_4};
    const u32 picture = case_of(g_picture_cases, n, picture_case, (u8)n);
    if (picture == NO_PICTURE) return void(ctx.v0() = 1);
    const u32 bank = gcall<entry::bank_find>(ctx, gcall<entry::hash_path>(ctx, names[picture]));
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
