// A handler node that, while switched on, has the game draw one view only: it takes the console
// flag if it is free, lets every local slot run on, broadcasts the new state to the logic
// receivers, settles a few world and sound services, frees every view-shake slot, can put in a
// hook that always answers yes, and sets every render view to its render-slot value. Switching
// it off gives back what it took. The handler tables reach these methods through the image's
// class table; no code calls them directly.
#include "game/entities/voice/entries.h"
#include "game/gameplay/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/logic/pool/entries.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/session/entries.h"
#include "game/session/online/entries.h"

namespace {
namespace sview {
constexpr Field<u32, 220> value_a;
constexpr Field<u8, 224> holds_flag;  // this node took the console flag
constexpr Field<u8, 226> holds_hook;  // this node's hook is in the hook word
constexpr Field<u32, 232> value_b;
constexpr Field<u32, 236> render_slot;
constexpr Field<u32, 240> saved_hook;
constexpr u32 size = 244;
static_assert(fields_fit(size, value_a, holds_flag, holds_hook, value_b, render_slot, saved_hook));
}  // namespace sview

constexpr u32 FIRST_VERSION_WITH_FIELDS = 18;
constexpr u32 HEADER_VERSION = 8;
constexpr u32 WORDS_WRITTEN = 3;
constexpr u32 OWN_BYTES = 16;  // the count and three words
}  // namespace

GUEST_FUNCTION(hook_answer_one, 0x089F2B7C) { ctx.v0() = 1; }

// The enable ends with the base's enable on both its ways (alone on the early one): its last call
// is that routine whichever of the two ways is laid out last.
GUEST_ENTRY_RULE(handler_node_base_enable, call single_view_node_enable -1)
GUEST_REGION(single_view_node_enable, 0x089F2768, 0x089F27C0, 0x089F27C8) {
    using L = single_view_node_enable_label;
    switch (const L at = GUEST_LABEL(single_view_node_enable)) {
    case L::at_089F2768: {
        const u32 node = ctx.a0();
        if (gcall<entry::node_query_cached_state>(ctx, node) == 0) {
            gcall<entry::handler_node_base_enable>(ctx, node);
            break;
        }
        if (entry::slot_console_flag.get() == 0) {
            set(node, sview::holds_flag, u8{1});
            entry::slot_console_flag.set(1);
        }
        const i32 slots = entry::local_player_count.get();
        if (entry::default_table_forced.get() == 0) gcall<entry::ui_entries_open_matching>(ctx);
        for (i32 i = 0; i < slots; ++i) gcall<entry::game_pause_set>(ctx, 0u, (u32)i, 0u);
        gcall<entry::physics_objects_notify_all>(ctx);
        gcall<entry::physics_objects_walk>(ctx);
        gcall<entry::logic_state_broadcast>(ctx, 1u);
        gcall<entry::late_counters_reset>(ctx);
        gcall<entry::views_setup_for_players>(ctx, 1u);
        gcall<entry::view_shake_clear_all>(ctx);
        if (entry::session_match_flag.get() != 0) {
            set(node, sview::saved_hook, entry::answer_hook.get());
            entry::answer_hook.set(guest_entry_address(entry::hook_answer_one));
            set(node, sview::holds_hook, u8{1});
        }
        const u32 views = entry::view_count.get();
        for (u32 v = 0; v < views; ++v) gcall<entry::render_slot_state_set>(ctx, get(node, sview::render_slot), v);
        gcall<entry::handler_node_base_enable>(ctx, node);
        break;
    }
    case L::at_089F27C0:  // mid-body points whose register contents are not described
    case L::at_089F27C8:
        label_fatal(ctx, at);
    }
}

// The base part is switched off first: its disable is the first call.
GUEST_ENTRY_RULE(handler_node_base_disable, call single_view_node_disable 1)
GUEST_FUNCTION(single_view_node_disable, 0x089F28B0) {
    const u32 node = ctx.a0();
    gcall<entry::handler_node_base_disable>(ctx, node);
    if (gcall<entry::node_query_cached_state>(ctx, node) == 0) return;
    if (get(node, sview::holds_flag) != 0) {
        entry::slot_console_flag.set(0);
        set(node, sview::holds_flag, u8{0});
    }
    gcall<entry::logic_state_broadcast>(ctx, 0u);
    gcall<entry::views_setup_for_players>(ctx, 0u);
    if (get(node, sview::holds_hook) != 0) {
        entry::answer_hook.set(get(node, sview::saved_hook));
        set(node, sview::holds_hook, u8{0});
        set(node, sview::saved_hook, 0u);
    }
}

// a0 node, a1 record header, a2 open file. Records before version 18 end with the base's part.
// The count only says which of the two later words the record holds.
// The base record is read before anything of the node: its load is the first call.
GUEST_ENTRY_RULE(record_base_load, call single_view_node_load 1)
GUEST_REGION(single_view_node_load, 0x089F2928, 0x089F296C, 0x089F29B4) {
    using L = single_view_node_load_label;
    switch (const L at = GUEST_LABEL(single_view_node_load)) {
    case L::at_089F2928: {
        const u32 node = ctx.a0(), header = ctx.a1(), file = ctx.a2();
        gcall<entry::record_base_load>(ctx, node, header, file);
        if (rd32(header + HEADER_VERSION) < FIRST_VERSION_WITH_FIELDS) break;
        GuestFrame frame(ctx, 8);
        const u32 count = frame.at(0);
        wr32(count, 0);
        gcall<entry::file_read>(ctx, file, count, 4u);
        gcall<entry::file_read>(ctx, file, node + sview::value_a.offset, 4u);
        const u32 n = rd32(count);
        if (n >= 1) gcall<entry::file_read>(ctx, file, node + sview::value_b.offset, 4u);
        if (n >= 3) gcall<entry::file_read>(ctx, file, node + sview::render_slot.offset, 4u);
        break;
    }
    case L::at_089F296C:  // mid-body points whose register contents are not described
    case L::at_089F29B4:
        label_fatal(ctx, at);
    }
}

// The node's size is the base record's size and its own bytes: the base size is its one call.
GUEST_ENTRY_RULE(record_base_size, call single_view_node_size 1, call single_view_node_size -1)
GUEST_FUNCTION(single_view_node_size, 0x089F29EC) { ctx.v0() = gcall<entry::record_base_size>(ctx, ctx.a0()) + OWN_BYTES; }

// a0 node, a1 open file.
// The base record is saved first, then each word goes through the file writer, up to the last call.
GUEST_ENTRY_RULE(record_base_save_file, call single_view_node_save 1)
GUEST_ENTRY_RULE(file_write, call single_view_node_save 2, call single_view_node_save -1)
GUEST_FUNCTION(single_view_node_save, 0x089F2A0C) {
    const u32 node = ctx.a0(), file = ctx.a1();
    gcall<entry::record_base_save_file>(ctx, node, file);
    GuestFrame frame(ctx, 8);
    const u32 word = frame.at(0);
    for (u32 v : {WORDS_WRITTEN, get(node, sview::value_a), get(node, sview::value_b), get(node, sview::render_slot)}) {
        wr32(word, v);
        gcall<entry::file_write>(ctx, file, word, 4u);
    }
}

// a0 node, a1 stream.
// The stream form also writes the base record first.
GUEST_ENTRY_RULE(record_base_write_stream, call single_view_node_write 1)
GUEST_FUNCTION(single_view_node_write, 0x089F2B1C) {
    const u32 node = ctx.a0(), stream = ctx.a1();
    gcall<entry::record_base_write_stream>(ctx, node, stream);
    for (u32 v : {WORDS_WRITTEN, get(node, sview::value_a), get(node, sview::value_b), get(node, sview::render_slot)})
        gcall<entry::stream_write_u32>(ctx, stream, v);
}

GUEST_STATIC_INIT(single_view_file_statics, 0x089F2B84, 0x089F2C44, -) {
    if (construct) store_scaled_colours(entry::single_view_colours, entry::single_view_colour_scale);
}
