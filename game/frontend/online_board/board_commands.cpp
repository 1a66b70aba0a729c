// The console commands the front-end screens use to run the online board: create and
// destroy it, print a field of a page record or of the own record, print a caption, change the
// mode and turn the pages; and the read-only variable that shows the board's state.
#include <bit>

#include "game/frontend/online_board/online_board.h"
#include "game/frontend/online_board/entries.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"

namespace {
constexpr u32 ADD_TRANSIENT = 1, ADD_PERMISSIONS = 0;
constexpr u32 STATE_MIN = 0, STATE_MAX = 7;
constexpr u32 TEXT_GROUP = 0x0033155Fu;
// The item hashes of the four fixed captions.
constexpr u32 CAPTION_ITEMS[4] = {0x60F11C2Bu, 0x63A1C2E7u, 0xBAC1A02Eu, 0x6E4495C3u};
// The handlers of one field family lie this far apart.
constexpr u32 FAMILY_STRIDE = 0x2C;

u32 the_board() { return entry::online_board_pointer.get(); }
bool flagged(u32 no_argument, u32 usage) { return (no_argument & 0xFFu) != 0 || (usage & 0xFFu) != 0; }
void usage_line(CpuContext& ctx, u32 text) { gcall<entry::console_printf>(ctx, text); }

void add(CpuContext& ctx, bool with_argument, u32 name, const GuestEntry& handler) {
    if (with_argument)
        gcall<entry::console_add_command_kind3>(ctx, name, guest_entry_address(handler), ADD_TRANSIENT, ADD_PERMISSIONS);
    else
        gcall<entry::console_add_command_kind0>(ctx, name, guest_entry_address(handler), ADD_TRANSIENT, ADD_PERMISSIONS);
}

void add_at(CpuContext& ctx, u32 name, u32 handler) {
    gcall<entry::console_add_command_kind3>(ctx, name, handler, ADD_TRANSIENT, ADD_PERMISSIONS);
}
}  // namespace

GUEST_FUNCTION(board_console_register, 0x08AEF2FC) {
    add(ctx, false, entry::board_name_create, entry::cmd_board_create);
    add(ctx, false, entry::board_name_destroy, entry::cmd_board_destroy);
    // Each family member is its own handler at its own address.
    const u32 entry_names[BOARD_FIELDS] = {entry::board_name_entry_field0, entry::board_name_entry_field1, entry::board_name_entry_field2,
                                           entry::board_name_entry_field3, entry::board_name_entry_field4};
    const u32 own_names[BOARD_FIELDS] = {entry::board_name_own_field0, entry::board_name_own_field1, entry::board_name_own_field2,
                                         entry::board_name_own_field3, entry::board_name_own_field4};
    const u32 caption_names[BOARD_FIELDS] = {entry::board_name_caption0, entry::board_name_caption1, entry::board_name_caption2,
                                             entry::board_name_caption3, entry::board_name_caption4};
    for (u32 k = 0; k < BOARD_FIELDS; ++k) add_at(ctx, entry_names[k], guest_entry_address(entry::cmd_board_entry_field) + FAMILY_STRIDE * k);
    for (u32 k = 0; k < BOARD_FIELDS; ++k) add_at(ctx, own_names[k], guest_entry_address(entry::cmd_board_own_field) + FAMILY_STRIDE * k);
    for (u32 k = 0; k < BOARD_FIELDS; ++k) add_at(ctx, caption_names[k], guest_entry_address(entry::cmd_board_caption) + FAMILY_STRIDE * k);
    add(ctx, true, entry::board_name_mode, entry::cmd_board_mode_set);
    add(ctx, false, entry::board_name_page_next, entry::cmd_board_page_next);
    add(ctx, false, entry::board_name_page_prev, entry::cmd_board_page_prev);
    const u32 var = entry::board_name_state_var;
    gcall<entry::console_add_int>(ctx, var, entry::online_board_state_mirror.addr, STATE_MIN, STATE_MAX, ADD_TRANSIENT, ADD_PERMISSIONS);
    gcall<entry::console_set_flag>(ctx, var);
}

// a0 usage flag; v0 1.
GUEST_FUNCTION(cmd_board_create, 0x08AEFEF8) {
    if ((ctx.a0() & 0xFFu) != 0) usage_line(ctx, entry::board_usage_create);
    else gcall<entry::online_board_create>(ctx);
    ctx.v0() = 1;
}

GUEST_FUNCTION(cmd_board_destroy, 0x08AEFF3C) {
    if ((ctx.a0() & 0xFFu) != 0) usage_line(ctx, entry::board_usage_destroy);
    else gcall<entry::online_board_destroy>(ctx);
    ctx.v0() = 1;
}

// The family members: a0 the argument, a1 the no-argument flag, a2 the usage flag; the member's
// field number comes from its address.
GUEST_COPIES(cmd_board_entry_field, 0x08AEFF80, 0x08AEFFAC, 0x08AEFFD8, 0x08AF0004, 0x08AF0030) {
    const u32 k = (entry - guest_entry_address(entry::cmd_board_entry_field)) / FAMILY_STRIDE;
    ctx.v0() = gcall<entry::board_entry_field_cmd>(ctx, k, ctx.a0(), ctx.a1(), ctx.a2());
}
GUEST_COPIES(cmd_board_own_field, 0x08AF005C, 0x08AF0088, 0x08AF00B4, 0x08AF00E0, 0x08AF010C) {
    const u32 k = (entry - guest_entry_address(entry::cmd_board_own_field)) / FAMILY_STRIDE;
    ctx.v0() = gcall<entry::board_own_field_cmd>(ctx, k, ctx.a0(), ctx.a1(), ctx.a2());
}
GUEST_COPIES(cmd_board_caption, 0x08AF0138, 0x08AF0164, 0x08AF0190, 0x08AF01BC, 0x08AF01E8) {
    const u32 k = (entry - guest_entry_address(entry::cmd_board_caption)) / FAMILY_STRIDE;
    ctx.v0() = gcall<entry::board_caption_cmd>(ctx, k, ctx.a0(), ctx.a1(), ctx.a2());
}

// a0 field number, a1 record index, a2 no-argument flag, a3 usage flag; v0 1 when printed.
GUEST_REGION(board_entry_field_cmd, 0x08AF0214, 0x08AF024C) {
    switch (const auto at = GUEST_LABEL(board_entry_field_cmd)) {
    case board_entry_field_cmd_label::at_08AF024C:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case board_entry_field_cmd_label::at_08AF0214:
        break;
    }
    const u32 k = ctx.a0(), i = ctx.a1();
    if (flagged(ctx.a2(), ctx.a3())) {
        usage_line(ctx, entry::board_usage_entry_field);
        return void(ctx.v0() = 1);
    }
    const u32 b = the_board();
    u32 result = 0;
    if (b != 0 && i < (u32)get(b, board::count)) {
        gcall<entry::online_board_entry_field_print>(ctx, board::page_record(b, i), k);
        result = 1;
    }
    ctx.v0() = result;
}

// a0 field number, a1 the argument (not used), a2 no-argument flag, a3 usage flag.
GUEST_REGION(board_own_field_cmd, 0x08AF0298, 0x08AF02D0) {
    switch (const auto at = GUEST_LABEL(board_own_field_cmd)) {
    case board_own_field_cmd_label::at_08AF02D0:  // what the registers hold here is not known
        label_fatal(ctx, at);
    case board_own_field_cmd_label::at_08AF0298:
        break;
    }
    const u32 k = ctx.a0();
    if (flagged(ctx.a2(), ctx.a3())) {
        usage_line(ctx, entry::board_usage_own_field);
        return void(ctx.v0() = 1);
    }
    const u32 b = the_board();
    u32 result = 0;
    if (b != 0 && get(b, board::own_valid) != 0) {
        gcall<entry::online_board_entry_field_print>(ctx, board::own_record(b), k);
        result = 1;
    }
    ctx.v0() = result;
}

// The caption body (a0 field number, a1 argument, a2 no-argument flag, a3 usage flag) shares its
// routine with the mode and page handlers, each an entry of its own. The image's table picks the
// caption's text body; entered from outside, a text body's registers are not known.
GUEST_REGION(board_caption_cmd, 0x08AF031C, 0x08AF0390, 0x08AF03C0, 0x08AF03D4, 0x08AF03EC, 0x08AF0400) {
    using L = board_caption_cmd_label;
    const L at = GUEST_LABEL(board_caption_cmd);
    if (at != L::at_08AF031C) label_fatal(ctx, at);
    const u32 k = ctx.a0();
    if (flagged(ctx.a2(), ctx.a3())) {
        usage_line(ctx, entry::board_usage_caption);
        return void(ctx.v0() = 1);
    }
    const u32 b = the_board();
    if (b == 0) return void(ctx.v0() = 0);
    u32 text = 0;
    if (k < BOARD_FIELDS) {
        u32 item = 0;
        switch (const L body = GUEST_LABEL_AT(board_caption_cmd, entry::board_caption_table, k)) {
        case L::at_08AF0390: item = CAPTION_ITEMS[0]; break;
        case L::at_08AF03C0: item = CAPTION_ITEMS[1]; break;
        case L::at_08AF03EC: item = CAPTION_ITEMS[2]; break;
        case L::at_08AF0400: item = CAPTION_ITEMS[3]; break;
        case L::at_08AF03D4: {
            const u32 id = gcall<entry::online_board_id_of_mode>(ctx, b);
            item = rd32(u32{entry::online_board_title_items} + 4 * id);
            break;
        }
        case L::at_08AF031C: label_fatal(ctx, body);
        }
        text = gcall<entry::named_table_lookup>(ctx, TEXT_GROUP, item);
    }
    if (text == 0) text = entry::online_board_title_fallback;
    gcall<entry::console_output>(ctx, u32{entry::board_caption_format}, text);
    ctx.v0() = 1;
}

// a0 mode, a1 no-argument flag, a2 usage flag; v0 1 when the mode was handed to the board.
GUEST_FUNCTION(cmd_board_mode_set, 0x08AF0414) {
    const u32 m = ctx.a0();
    if (flagged(ctx.a1(), ctx.a2())) {
        usage_line(ctx, entry::board_usage_mode);
        return void(ctx.v0() = 1);
    }
    const u32 b = the_board();
    if (b == 0 || m >= BOARD_MODES) return void(ctx.v0() = 0);
    gcall<entry::online_board_mode_set>(ctx, b, m);
    ctx.v0() = 1;
}

// a0 usage flag; v0 1 when a new page was asked for.
GUEST_FUNCTION(cmd_board_page_next, 0x08AF047C) {
    if ((ctx.a0() & 0xFFu) != 0) {
        usage_line(ctx, entry::board_usage_page_next);
        return void(ctx.v0() = 1);
    }
    const u32 b = the_board();
    ctx.v0() = b == 0 ? 0u : gcall<entry::online_board_page_next>(ctx, b);
}

GUEST_FUNCTION(cmd_board_page_prev, 0x08AF04D4) {
    if ((ctx.a0() & 0xFFu) != 0) {
        usage_line(ctx, entry::board_usage_page_prev);
        return void(ctx.v0() = 1);
    }
    const u32 b = the_board();
    ctx.v0() = b == 0 ? 0u : gcall<entry::online_board_page_prev>(ctx, b);
}

// a0 record, a1 field number: one field printed to the console through the image's table of
// bodies; field numbers from 5 on print nothing.
GUEST_REGION(online_board_entry_field_print, 0x08AEF218, 0x08AEF24C, 0x08AEF270, 0x08AEF280, 0x08AEF2CC, 0x08AEF2DC) {
    using L = online_board_entry_field_print_label;
    const L at = GUEST_LABEL(online_board_entry_field_print);
    if (at != L::at_08AEF218) label_fatal(ctx, at);
    const u32 r = ctx.a0(), k = ctx.a1();
    if (k >= BOARD_FIELDS) return;
    switch (const L body = GUEST_LABEL_AT(online_board_entry_field_print, entry::board_field_print_table, k)) {
    case L::at_08AEF24C: return (void)gcall<entry::console_printf>(ctx, u32{entry::board_text_format}, board_entry::short_text.at(r));
    case L::at_08AEF270: return (void)gcall<entry::console_printf>(ctx, u32{entry::board_text_format}, board_entry::long_text.at(r));
    case L::at_08AEF280: {
        const u32 b = the_board();
        const bool a = b != 0 && gcall<entry::online_board_mode_is_0_or_3>(ctx, b) != 0;
        const u64 wide = std::bit_cast<u64>(f32_to_f64(get(r, board_entry::score)));
        return (void)gcall<entry::console_printf>(ctx, a ? u32{entry::board_float_format_a} : u32{entry::board_float_format_b}, wide);
    }
    case L::at_08AEF2CC: return (void)gcall<entry::console_printf>(ctx, u32{entry::board_int_format}, (u32)get(r, board_entry::value));
    case L::at_08AEF2DC:
        return (void)gcall<entry::console_printf>(ctx, u32{entry::board_time_format}, (u32)get(r, board_entry::hours),
                                                  (u32)get(r, board_entry::minutes), (u32)get(r, board_entry::seconds));
    case L::at_08AEF218: label_fatal(ctx, body);
    }
}
