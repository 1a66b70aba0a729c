// The rest of the session-settings file: the two short session texts (filled from a text or from
// a network address and port), the per-player control switch kept in the save record, a count of
// the listed objects on one team, and the file's static set-up and tear-down.
#include "game/toolkit/toolkit.h"
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/netlayer/platform/adhoc.h"

namespace {
constexpr u32 SESSION_TEXT_BYTES = 32;
constexpr u32 NET_ADDRESS_BYTES = 8;
constexpr u32 TEAM_OF_MODE_WORD = 2;    // team_code_for_side: take the global mode word
constexpr u32 OBJECT_SIDE_WORD = 32;
constexpr u32 ROTATION_ENTRIES = 16;
constexpr u32 ROTATION_ENTRY_BYTES = 16;
constexpr u32 COUNT_WALK_LIMIT = 1u << 22;

namespace countiter {
constexpr Field<u32, 0> table;
constexpr Field<u32, 4> bucket;
constexpr Field<u32, 8> node;
constexpr u32 size = 12;
static_assert(fields_fit(size, table, bucket, node));
}  // namespace countiter

void format_into(CpuContext& ctx, u32 dest, u32 text) {
    gcall<entry::text_printf>(ctx, dest, entry::session_info_format, SESSION_TEXT_BYTES, 1u, text);
}

// The network layer formats from its own copy of the address, which lives on our stack.
void format_address_into(CpuContext& ctx, u32 dest, u32 address, u32 port) {
    GuestFrame frame(ctx, NET_ADDRESS_BYTES);
    const u32 copy = frame.at(0);
    netaddr::copy(copy, address);

    const u32 text = gcall<entry::net_address_format>(ctx, copy, port & 0xFFFFu);
    format_into(ctx, dest, text);
}
}  // namespace

GUEST_FUNCTION(session_text_a_set, 0x089F099C) { format_into(ctx, entry::session_text_a, ctx.a0()); }

GUEST_FUNCTION(session_text_a_from_address, 0x089F09D0) {
    format_address_into(ctx, entry::session_text_a, ctx.a0(), ctx.a1());
}

GUEST_FUNCTION(session_text_b_from_address, 0x089F0A20) {
    format_address_into(ctx, entry::session_text_b, ctx.a0(), ctx.a1());
}

// a0 = local player index; flips that player's layout choice between the first two layouts, has
// the player's input mappings select it and marks the record.
GUEST_REGION(control_option_toggle, 0x089F10D8, 0x089F1124) {
    switch (const control_option_toggle_label at = GUEST_LABEL(control_option_toggle)) {
    case control_option_toggle_label::at_089F10D8:
        break;
    case control_option_toggle_label::at_089F1124:
        label_fatal(ctx, at);
    }
    const u32 player = ctx.a0();
    const u32 row = control_opts::of_player(entry::save_record, player);
    const u32 on = get(row, control_opts::layout_index) != 0 ? 0u : 1u;
    gcall<entry::input_mappings_select_layout>(ctx, on, player);
    set(row, control_opts::layout_index, (i32)on);
    set(u32{entry::save_record}, save_rec::dirty, u8{1});
    ctx.v0() = 1;
}

// a0 = side; v0 = how many live listed objects carry that side's team code.
GUEST_REGION(object_count_for_side, 0x089F1150, 0x089F12A4, 0x089F12C4, 0x089F12CC) {
    switch (const object_count_for_side_label at = GUEST_LABEL(object_count_for_side)) {
    case object_count_for_side_label::at_089F1150:
        break;
    case object_count_for_side_label::at_089F12A4:
    case object_count_for_side_label::at_089F12C4:
    case object_count_for_side_label::at_089F12CC:
        label_fatal(ctx, at);
    }
    const u32 side = ctx.a0();
    const u32 team = gcall<entry::team_code_for_side>(ctx, side, TEAM_OF_MODE_WORD);
    const u32 table = entry::global_id_table;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    u32 count = 0;
    {
        GuestFrame frame(ctx, countiter::size);
        const u32 it = frame.at(0);
        set(it, countiter::table, table);
        set(it, countiter::bucket, 0u);
        set(it, countiter::node, 0u);
        LoopBound bound("object count for side", COUNT_WALK_LIMIT);
        for (;;) {
            bound.step();
            // The step answers nothing: the node it reached is in the iterator.
            gcall<entry::id_table_iter_next_d>(ctx, it, 1u);
            const u32 node = get(it, countiter::node);
            if (node == 0) break;
            if (rd32(get(node, idnode::item) + OBJECT_SIDE_WORD) == team) ++count;
        }
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
    ctx.v0() = count;
}

GUEST_STATIC_INIT(session_file_static_init, 0x089F1638, 0x089F177C, 0x089F179C, 0x089F173C, 0x089F174C) {
    const u32 record = entry::save_record;
    if (construct) {
        const float scale = entry::session_colour_scale.get();
        const float c[3][4] = {{80.0f, 108.0f, 179.0f, 255.0f}, {179.0f, 47.0f, 47.0f, 255.0f},
                               {255.0f, 255.0f, 255.0f, 255.0f}};
        const u32 colours[3] = {entry::session_colour_a, entry::session_colour_b, entry::session_colour_c};
        for (u32 k = 0; k < 3; ++k)
            for (u32 i = 0; i < 4; ++i) wrf(colours[k] + 4 * i, c[k][i] * scale);
        for (u32 i = 0; i < ROTATION_ENTRIES; ++i) wr32(entry::map_rotation + ROTATION_ENTRY_BYTES * i, 0);
        gcall<entry::save_record_construct>(ctx, record);
    } else {
        set(record, save_rec::vtable, u32{entry::save_record_vtable});
        gcall<entry::save_buffer_release>(ctx, record + save_rec::buffer);
        gcall<entry::queue_record_destruct>(ctx, record + save_rec::queue2);
        gcall<entry::queue_record_destruct>(ctx, record + save_rec::queue1);
    }
}
