// The console commands through which a front-end screen shows the content list of the game flow:
// an entry's two texts, a sub-entry's picture (its own once the entry's progress reaches it),
// number and marked state, and the two commands the screen runs when it opens and closes.
#include "game/toolkit/toolkit.h"
#include "game/frontend/class_picker/entries.h"
#include "game/frontend/content_list/entries.h"
#include "game/frontend/class_picker/entries.h"
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/dlist.h"
#include "game/ui/core/entries.h"

namespace {
constexpr u32 ADD_TRANSIENT = 1, ADD_PERMISSIONS = 0;
constexpr u32 TEXT_GROUP = 0x0033155Fu;
constexpr u32 LOCKED_PICTURE = 0xB32BC917u, MISSING_PICTURE = 0x2245E79Du;
constexpr u32 SCREEN_OBJECT = 0xA29E5E0Du;
constexpr u32 SCREEN_WORD = 512;
constexpr u32 VALUE_MAX = 0x7FFFFFFFu;

// The content list's entries and sub-entries, each a list of records.
constexpr u32 LIST = 4;            // the entries' list in the content list
namespace entry_rec {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> second_key;
constexpr u32 SUBS = 16;           // the sub-entries' list
}  // namespace entry_rec
namespace sub_rec {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> picture;
constexpr Field<i32, 8> number;
}  // namespace sub_rec
// The picture record a picture is added with.
namespace picture_add {
constexpr Field<u8, 0> mode;
constexpr Field<u32, 4> image;
constexpr u32 RECT = 8, RECT_WORDS = 4, size = 40;
}  // namespace picture_add
constexpr u32 BANK_IMAGE = 12, BANK_RECT = 16;
constexpr u32 PROGRESS = 4;  // in a progress value

// Record `i` of a list, or 0 past its end or at an empty node. The index is compared unsigned,
// so a negative one is past the end.
u32 list_record(u32 list, u32 i) {
    const u32 count = get(list, dlist::count);
    if (i >= count) return 0;
    u32 node = get(list, dlist::head);
    LoopBound bound("content list", count);
    for (u32 k = 0; k < i && node != 0; ++k) {
        bound.step();
        node = get(node, dlist_node::next);
    }
    return node == 0 ? 0u : get(node, dlist_node::value);
}

u32 content_entry(CpuContext& ctx, u32 i) { return list_record(gcall<entry::unlock_groups_get>(ctx) + LIST, i); }
u32 sub_entry(u32 e, u32 j) { return list_record(e + entry_rec::SUBS, j); }

bool flagged(CpuContext& ctx) { return (ctx.a1() & 0xFFu) != 0 || (ctx.a2() & 0xFFu) != 0; }
void usage(CpuContext& ctx) { gcall<entry::console_printf>(ctx, u32{entry::content_usage}); }

// The entry's text is written as a format of its own: it is the image's text, not outside input.
u32 entry_text(CpuContext& ctx, bool second) {
    if (flagged(ctx)) {
        usage(ctx);
        return 1;
    }
    const u32 e = content_entry(ctx, ctx.a0());
    if (e == 0) return 0;
    u32 text = gcall<entry::named_table_lookup>(ctx, TEXT_GROUP, second ? get(e, entry_rec::second_key) : get(e, entry_rec::key));
    if (text == 0) text = entry::content_text_fallback;
    gcall<entry::console_output>(ctx, text);
    return 1;
}

// The progress of an entry's key in the progress map (or its parent chain); false when absent.
bool progress_of(CpuContext& ctx, u32 key, u32& progress) {
    const u32 value = gcall<entry::keyed_tree_find_v8>(ctx, u32{entry::unlock_progress_tree}, key, 1u, 0u);
    if (value == 0) return false;
    progress = rd32(value + PROGRESS);
    return true;
}

void picture_show(CpuContext& ctx, u32 i, u32 j) {
    const u32 e = content_entry(ctx, i);
    if (e == 0) return;
    u32 key = MISSING_PICTURE;
    if (const u32 s = sub_entry(e, j); s != 0) {
        key = LOCKED_PICTURE;
        u32 progress = 0;
        if (progress_of(ctx, get(e, entry_rec::key), progress) && progress >= j) key = get(s, sub_rec::picture);
    }
    const u32 bank = gcall<entry::bank_find>(ctx, key);
    if (bank == 0) return;
    GuestFrame frame(ctx, picture_add::size);
    const u32 p = frame.at(0);
    guest_fill(p, 0, picture_add::size);
    set(p, picture_add::mode, u8{0});
    set(p, picture_add::image, rd32(bank + BANK_IMAGE));
    for (u32 w = 0; w < picture_add::RECT_WORDS; ++w) wr32(p + picture_add::RECT + 4 * w, rd32(bank + BANK_RECT + 4 * w));
    gcall<entry::screen_picture_add>(ctx, entry::ui_layer_object.get(), p);
}

u32 number_print(CpuContext& ctx, u32 i, u32 j) {
    const u32 e = content_entry(ctx, i);
    if (e == 0) return 0;
    if (const u32 s = sub_entry(e, j); s != 0)
        gcall<entry::console_printf>(ctx, u32{entry::content_number_format}, (u32)get(s, sub_rec::number));
    else
        gcall<entry::console_output>(ctx, u32{entry::content_missing_text});
    return 1;
}

void picture_cmd(CpuContext& ctx, u32 j) {
    if (flagged(ctx)) usage(ctx);
    else gcall<entry::content_sub_picture_show>(ctx, ctx.a0(), j);
    ctx.v0() = 1;
}

void number_cmd(CpuContext& ctx, u32 j) {
    if (flagged(ctx)) {
        usage(ctx);
        return void(ctx.v0() = 1);
    }
    ctx.v0() = gcall<entry::content_sub_number_print>(ctx, ctx.a0(), j);
}

void marked_cmd(CpuContext& ctx, u32 j) {
    if (!flagged(ctx)) {
        const u32 e = content_entry(ctx, ctx.a0());
        const u32 s = e == 0 ? 0u : sub_entry(e, j);
        const bool marked = s != 0 && gcall<entry::item_is_new>(ctx, get(s, sub_rec::id)) != 0;
        gcall<entry::console_output>(ctx, marked ? u32{entry::content_marked_text} : u32{entry::content_unmarked_text});
    }
    ctx.v0() = 1;
}

void add3(CpuContext& ctx, u32 name, const GuestEntry& handler) {
    gcall<entry::console_add_command_kind3>(ctx, name, guest_entry_address(handler), ADD_TRANSIENT, ADD_PERMISSIONS);
}
}  // namespace

GUEST_FUNCTION(content_console_register, 0x08AF14B0) {
    add3(ctx, entry::content_name_text_a, entry::cmd_content_entry_text_a);
    add3(ctx, entry::content_name_text_b, entry::cmd_content_entry_text_b);
    add3(ctx, entry::content_name_picture2, entry::cmd_content_sub_picture2);
    add3(ctx, entry::content_name_picture1, entry::cmd_content_sub_picture1);
    add3(ctx, entry::content_name_picture0, entry::cmd_content_sub_picture0);
    add3(ctx, entry::content_name_number2, entry::cmd_content_sub_number2);
    add3(ctx, entry::content_name_number1, entry::cmd_content_sub_number1);
    add3(ctx, entry::content_name_number0, entry::cmd_content_sub_number0);
    add3(ctx, entry::content_name_marked0, entry::cmd_content_sub_marked0);
    add3(ctx, entry::content_name_marked1, entry::cmd_content_sub_marked1);
    add3(ctx, entry::content_name_marked2, entry::cmd_content_sub_marked2);
    gcall<entry::console_add_command_kind0>(ctx, u32{entry::content_name_bind}, guest_entry_address(entry::cmd_content_var_bind),
                                            ADD_TRANSIENT, ADD_PERMISSIONS);
    gcall<entry::console_add_command_kind0>(ctx, u32{entry::content_name_unbind}, guest_entry_address(entry::cmd_content_var_unbind),
                                            ADD_TRANSIENT, ADD_PERMISSIONS);
}

// The handlers with an argument: a0 the entry index, a1 the no-argument flag, a2 the usage flag.
GUEST_FUNCTION(cmd_content_entry_text_a, 0x08AF0C5C) { ctx.v0() = entry_text(ctx, false); }
GUEST_FUNCTION(cmd_content_entry_text_b, 0x08AF0D28) { ctx.v0() = entry_text(ctx, true); }
GUEST_FUNCTION(cmd_content_sub_picture0, 0x08AF0F98) { picture_cmd(ctx, 0); }
GUEST_FUNCTION(cmd_content_sub_picture1, 0x08AF0FE0) { picture_cmd(ctx, 1); }
GUEST_FUNCTION(cmd_content_sub_picture2, 0x08AF1028) { picture_cmd(ctx, 2); }
GUEST_FUNCTION(cmd_content_sub_number0, 0x08AF11E4) { number_cmd(ctx, 0); }
GUEST_FUNCTION(cmd_content_sub_number1, 0x08AF119C) { number_cmd(ctx, 1); }
GUEST_FUNCTION(cmd_content_sub_number2, 0x08AF1154) { number_cmd(ctx, 2); }
GUEST_FUNCTION(cmd_content_sub_marked0, 0x08AF122C) { marked_cmd(ctx, 0); }
GUEST_FUNCTION(cmd_content_sub_marked1, 0x08AF12FC) { marked_cmd(ctx, 1); }
GUEST_FUNCTION(cmd_content_sub_marked2, 0x08AF13D4) { marked_cmd(ctx, 2); }

// a0 entry index, a1 sub-entry index. The labels lie inside the routine and the handlers after
// it; what the registers hold at them is not known.
GUEST_REGION(content_sub_picture_show, 0x08AF0DF4, 0x08AF0E74, 0x08AF0ECC, 0x08AF0EE4, 0x08AF0FC8, 0x08AF1010, 0x08AF1058) {
    using L = content_sub_picture_show_label;
    const L at = GUEST_LABEL(content_sub_picture_show);
    if (at != L::at_08AF0DF4) label_fatal(ctx, at);
    picture_show(ctx, ctx.a0(), ctx.a1());
}

// a0 entry index, a1 sub-entry index; v0 0 without the entry.
GUEST_REGION(content_sub_number_print, 0x08AF1070, 0x08AF1124) {
    switch (const auto at = GUEST_LABEL(content_sub_number_print)) {
    case content_sub_number_print_label::at_08AF1124:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case content_sub_number_print_label::at_08AF1070:
        break;
    }
    ctx.v0() = number_print(ctx, ctx.a0(), ctx.a1());
}

// a0 usage flag. Shows the screen object's word as a read-only variable and brings the content's
// progress up to date. A variable left bound to an object that has since gone (or been made anew)
// is dropped first, so the console never reads a freed object through it.
GUEST_FUNCTION(cmd_content_var_bind, 0x08AF0B14) {
    ctx.v0() = 1;
    if ((ctx.a0() & 0xFFu) != 0) return;
    const u32 name = entry::content_var_name;
    const u32 object = gcall<entry::ui_control_find_by_id>(ctx, SCREEN_OBJECT);
    const u32 word = object == 0 ? 0u : object + SCREEN_WORD;
    if (const u32 v = console::find_variable(ctx, name); v != 0 && get(v, cvar::value) != word)
        gcall<entry::console_remove_variables>(ctx, name, 0u);
    if (gcall<entry::console_has>(ctx, name) == 0 && object != 0) {
        gcall<entry::console_add_int>(ctx, name, word, 0u, VALUE_MAX, ADD_TRANSIENT, ADD_PERMISSIONS);
        gcall<entry::console_set_flag>(ctx, name);
    }
    gcall<entry::unlock_check_all>(ctx, u32{entry::save_record}, 1u);
    ctx.v0() = 1;
}

GUEST_FUNCTION(cmd_content_var_unbind, 0x08AF0BF0) {
    ctx.v0() = 1;
    if ((ctx.a0() & 0xFFu) != 0) return;
    const u32 name = entry::content_var_name;
    if (gcall<entry::console_has>(ctx, name) != 0) gcall<entry::console_remove_variables>(ctx, name, 0u);
    gcall<entry::new_unlocks_clear>(ctx);
    ctx.v0() = 1;
}

// The file's three colours.
GUEST_STATIC_INIT(content_commands_statics) {
    if (construct) store_scaled_colours(entry::content_colours, entry::fe_float_at_23674);
}
