// The display's life cycle: the record table and its records, the two hook words it installs,
// the record accessors other code reaches it by, and the game flow's level steps around the
// records' console variables.
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_record.h"
#include "game/hud/hud_view.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"

namespace {
constexpr u32 RECORDS_AT_START = 1;
constexpr u32 COUNTDOWN_SLOT = 22;
constexpr u32 RESET_UI_OBJECT = 0x0AA41338;  // the UI object closed when a level's items go
constexpr u32 MAX_RECORDS = 0x0FFFFFFFu / hudrec::size;  // more could not fit in guest memory
constexpr Field<u32, 32> object_team;
constexpr Field<u32, 92> object_record_index;

u32 table() { return entry::hud_record_table.get(); }

// Takes the records down in reverse order (last one first), reading the array again before each, then
// frees the block with its count word. The table's pointer is left as it was.
void destroy_records(CpuContext& ctx, u32 tab) {
    const u32 first = get(tab, hudtab::records);
    if (first == 0) return;
    const u32 n = rd32(first - 4);
    LoopBound bound("hud_record_table", MAX_RECORDS + 1);
    for (u32 i = n; i-- > 0;) {
        bound.step();
        gcall<entry::hud_record_destruct>(ctx, get(tab, hudtab::records) + i * hudrec::size);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, first - 4);
}

bool build(CpuContext& ctx) {
    const u32 tab = table();
    if (tab == 0) return false;
    destroy_records(ctx, tab);
    const u32 n = get(tab, hudtab::count);
    if (n > MAX_RECORDS) runtime_fatal("out of game memory: %u display records", n);  // guard: memory
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, n * hudrec::size + 4);
    wr32(block, n);
    for (u32 i = 0; i < n; ++i) gcall<entry::hud_record_construct>(ctx, block + 4 + i * hudrec::size);
    set(tab, hudtab::records, block + 4);
    return true;
}

void table_construct(u32 tab) {
    set(tab, hudtab::records, 0u);
    set(tab, hudtab::count, RECORDS_AT_START);
    set(tab, hudtab::next_id, 0u);
}

bool clear(CpuContext& ctx) {
    const u32 tab = table();
    if (tab == 0) return false;
    destroy_records(ctx, tab);
    set(tab, hudtab::records, 0u);
    return true;
}

void install_hooks() {
    entry::hud_ui_reset_hook_word.set(guest_entry_address(entry::hud_ui_reset_hook));
    entry::subtitle_draw_hook.set(entry::hud_caption_line.addr);
}

void start_after_table(CpuContext& ctx) {
    install_hooks();
    build(ctx);
}

// Every live view is taken off its screen; the list itself stays.
void deactivate_views(CpuContext& ctx) {
    LoopBound bound("hud_view_list", DLIST_WALK_LIMIT);
    for (u32 node = get(entry::hud_view_list, dlist::head); node != 0; node = get(node, dlist_node::next)) {
        bound.step();
        gcall<entry::hud_view_deactivate>(ctx, get(node, dlist_node::value));
    }
}

void reset_after_views(CpuContext& ctx) {
    gcall<entry::notify_all_clear>(ctx, 1u);
    entry::subtitle_draw_hook.set(entry::hud_caption_line.addr);
}

void stop(CpuContext& ctx) {
    entry::subtitle_draw_hook.set(0u);
    entry::hud_ui_reset_hook_word.set(0u);
    deactivate_views(ctx);
    gcall<entry::notify_all_clear>(ctx, 1u);
    if (table() == 0) return;
    clear(ctx);
    const u32 tab = table();
    destroy_records(ctx, tab);  // finds no array: the clear took it
    gcall<entry::cxx_operator_delete>(ctx, tab);
    entry::hud_record_table.set(0u);
}

u32 by_index(u32 i) {
    const u32 tab = table();
    if (tab == 0 || get(tab, hudtab::records) == 0 || i >= get(tab, hudtab::count)) return 0;
    return get(tab, hudtab::records) + i * hudrec::size;
}

void flags_update() {
    entry::hud_game_type_copy.set((u32)entry::game_type.get());
    entry::hud_split_flag.set(entry::local_player_count.get() > 1 || entry::net_session_networked.get() != 0 ? 1u : 0u);
}

// One console step over every record; false without records.
template <const GuestEntry& Step>
bool each_record(CpuContext& ctx) {
    const u32 tab = table();
    if (tab == 0 || get(tab, hudtab::records) == 0) return false;
    const u32 n = get(tab, hudtab::count);
    LoopBound bound("hud_record_table", MAX_RECORDS + 1);
    for (u32 i = 0; i < n; ++i) {
        bound.step();
        gcall<Step>(ctx, get(tab, hudtab::records) + i * hudrec::size);
    }
    return true;
}
}  // namespace

// The label follows the table's creation: what is left reads only globals.
GUEST_REGION(hud_start, 0x08B2FA14, 0x08B2FA34) {
    using L = hud_start_label;
    switch (GUEST_LABEL(hud_start)) {
    case L::at_08B2FA14:
        if (table() == 0) {
            const u32 tab = gcall<entry::cxx_operator_new>(ctx, hudtab::size);
            table_construct(tab);
            entry::hud_record_table.set(tab);
        }
        start_after_table(ctx);
        break;
    case L::at_08B2FA34: start_after_table(ctx); break;
    }
}

// The label is the epilogue.
GUEST_REGION(hud_stop, 0x08B2FAF4, 0x08B2FB28) {
    using L = hud_stop_label;
    switch (GUEST_LABEL(hud_stop)) {
    case L::at_08B2FAF4: stop(ctx); break;
    case L::at_08B2FB28: break;
    }
}

// Takes the table; answers 1.
GUEST_FUNCTION(hud_record_table_construct, 0x08B2F998) {
    table_construct(ctx.a0());
    ctx.v0() = 1;
}

// Rebuilds the records of the running table. The label is inside the destruction loop, with its
// cursor in registers nothing describes.
GUEST_REGION(hud_record_table_build, 0x08B305C4, 0x08B30614) {
    using L = hud_record_table_build_label;
    switch (const L at = GUEST_LABEL(hud_record_table_build)) {
    case L::at_08B305C4: ctx.v0() = build(ctx) ? 1u : 0u; break;
    case L::at_08B30614: label_fatal(ctx, at);
    }
}

// Takes the table: its records go, its pointer stays.
GUEST_REGION(hud_record_table_free, 0x08B2F9AC, 0x08B2F9E0) {
    using L = hud_record_table_free_label;
    switch (const L at = GUEST_LABEL(hud_record_table_free)) {
    case L::at_08B2F9AC: destroy_records(ctx, ctx.a0()); break;
    case L::at_08B2F9E0: label_fatal(ctx, at);
    }
}

GUEST_REGION(hud_record_table_clear, 0x08B3083C, 0x08B30880) {
    using L = hud_record_table_clear_label;
    switch (const L at = GUEST_LABEL(hud_record_table_clear)) {
    case L::at_08B3083C: ctx.v0() = clear(ctx) ? 1u : 0u; break;
    case L::at_08B30880: label_fatal(ctx, at);
    }
}

// Run by the UI's reset through the hook word, and by the stop. The label follows the walk over
// the views: the rest reads only globals.
GUEST_REGION(hud_ui_reset_hook, 0x08B2FA8C, 0x08B2FAAC) {
    using L = hud_ui_reset_hook_label;
    switch (GUEST_LABEL(hud_ui_reset_hook)) {
    case L::at_08B2FA8C:
        deactivate_views(ctx);
        reset_after_views(ctx);
        break;
    case L::at_08B2FAAC: reset_after_views(ctx); break;
    }
}

// Takes an index; answers its record or 0.
GUEST_FUNCTION(hud_record_by_index, 0x08B2FCA0) { ctx.v0() = by_index(ctx.a0()); }

// Takes an object id; answers the notification panel of its record, or 0.
GUEST_FUNCTION(hud_record_for_object, 0x08B2FCE4) {
    const u32 rec = gcall<entry::hud_record_find>(ctx, ctx.a0());
    ctx.v0() = rec != 0 ? rec + hudrec::panel : 0u;
}

GUEST_FUNCTION(hud_record_count, 0x08B2FDD0) { ctx.v0() = table() != 0 ? get(table(), hudtab::count) : 0u; }

// Takes an object (or 0): the side values of the record it names by index.
GUEST_FUNCTION(hud_record_refresh_sides, 0x08B2FB70) {
    const u32 obj = ctx.a0();
    if (obj == 0) return;
    const u32 rec = by_index(get(obj, object_record_index));
    if (rec == 0) return;
    const u32 side = gcall<entry::team_to_side>(ctx, get(obj, object_team));
    gcall<entry::hud_side_scores>(ctx, rec, side);
    gcall<entry::hud_count_sides>(ctx, rec, side);
}

// Takes a record: the countdown starts again from the image's value.
GUEST_FUNCTION(hud_record_reset_countdown, 0x08B2F970) {
    const u32 rec = ctx.a0();
    const float start = entry::hud_countdown_start.get();
    set(rec, hudrec::countdown, start);
    hud_record_set_float(rec, COUNTDOWN_SLOT, start);
}

GUEST_FUNCTION(hud_vars_flags_update, 0x08B308CC) {
    flags_update();
    ctx.v0() = 1;
}

GUEST_FUNCTION(hud_vars_register_all, 0x08B306C0) {
    flags_update();
    each_record<entry::hud_record_register_vars>(ctx);
    ctx.v0() = 1;
}

// The labels are the epilogues, v0 already set.
GUEST_REGION(hud_vars_register_records, 0x08B30734, 0x08B30784) {
    using L = hud_vars_register_records_label;
    switch (GUEST_LABEL(hud_vars_register_records)) {
    case L::at_08B30734: ctx.v0() = each_record<entry::hud_record_register_vars>(ctx) ? 1u : 0u; break;
    case L::at_08B30784: break;
    }
}

GUEST_REGION(hud_vars_unregister_records, 0x08B307B8, 0x08B30808) {
    using L = hud_vars_unregister_records_label;
    switch (GUEST_LABEL(hud_vars_unregister_records)) {
    case L::at_08B307B8: ctx.v0() = each_record<entry::hud_record_unregister_vars>(ctx) ? 1u : 0u; break;
    case L::at_08B30808: break;
    }
}

GUEST_FUNCTION(hud_vars_unregister_all, 0x08B306F4) {
    const bool had = each_record<entry::hud_record_unregister_vars>(ctx);
    gcall<entry::ui_object_show>(ctx, RESET_UI_OBJECT, 1u);
    gcall<entry::notify_all_clear>(ctx, 1u);
    ctx.v0() = had ? 1u : 0u;
}
