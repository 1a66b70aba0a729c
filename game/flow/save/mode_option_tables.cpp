// The game-mode option tables kept in the save record for the local player: four tables of
// eleven option sets, which one is in force, the selected entry copied into a current entry,
// and the single-option edits the front end makes. Every edit that changes stored bytes marks
// the record dirty.
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/campaign/entries.h"

namespace {
enum Table : u32 { TABLE_A = 0, TABLE_B = 1, TABLE_C = 2, TABLE_D = 3 };
constexpr i32 GAME_TYPE_B = 5;
constexpr u32 PRESET_FIRST = 5;
constexpr u32 OPTION_COUNT = 10;

u32 block_of(u32 rec) { return rec + save_rec::mode_block; }

void mark_dirty_if(u32 rec, bool changed) {
    if (changed) set(rec, save_rec::dirty, u8{1});
}

// The table the session's kind picks, ignoring the forced-default switch.
Table table_by_session() {
    if (entry::hub_active.get() != 0) return entry::hub_table_select.get() != 0 ? TABLE_D : TABLE_C;
    return entry::session_game_type.get() == GAME_TYPE_B ? TABLE_B : TABLE_A;
}

// Address of the table in force for `player`, or 0.
u32 table_in_force(u32 rec, u32 player) {
    if (player != 0) return 0;
    const Table t = entry::default_table_forced.get() != 0 ? TABLE_A : table_by_session();
    return block_of(rec) + mode_block::table(t);
}

u32 table_entry(u32 rec, u32 player, u32 index) {
    if (index >= mode_block::entries) return 0;
    const u32 t = table_in_force(rec, player);
    return t == 0 ? 0u : t + mode_entry::size * index;
}

u32 index_word(u32 rec) { return block_of(rec) + mode_block::index_words + 4 * table_by_session(); }

void copy_words(u32 dst, u32 src, u32 n) {
    for (u32 off = 0; off < n; off += 4) wr32(dst + off, rd32(src + off));
}

bool same_bytes(u32 a, u32 b, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (rd8(a + i) != rd8(b + i)) return false;
    return true;
}

// Copies a 48-byte set into an entry and marks it valid.
void fill_entry(u32 e, u32 set_src) {
    copy_words(e + mode_entry::options, set_src, mode_set::size);
    set(e, mode_entry::set_flag, u8{1});
}

void clear_flags(u32 table) {
    for (u32 i = 0; i < mode_block::entries; ++i) set(table + mode_entry::size * i, mode_entry::set_flag, u8{0});
}

void select_entry(u32 rec, u32 player, u32 index) {
    const u32 e = table_entry(rec, player, index);
    if (e != 0) copy_words(block_of(rec) + mode_block::current, e, mode_entry::size);
}
}  // namespace

GUEST_REGION(mode_table_get, 0x089EF390, 0x089EF3CC) {
    switch (const mode_table_get_label at = GUEST_LABEL(mode_table_get)) {
    case mode_table_get_label::at_089EF390:
        break;
    case mode_table_get_label::at_089EF3CC:
        label_fatal(ctx, at);
    }
    ctx.v0() = table_in_force(ctx.a0(), ctx.a1());
}

GUEST_FUNCTION(mode_table_entry_get, 0x089EE00C) {
    const u32 e = table_entry(ctx.a0(), ctx.a1(), ctx.a2());
    ctx.v0() = e == 0 ? 0u : e + mode_entry::options;
}

GUEST_FUNCTION(mode_table_entry_base_get, 0x089EE058) { ctx.v0() = table_entry(ctx.a0(), ctx.a1(), ctx.a2()); }

// a3 = a 48-byte option set to store in the entry.
GUEST_REGION(mode_table_entry_set, 0x089EE178, 0x089EE1A8) {
    switch (GUEST_LABEL(mode_table_entry_set)) {
    case mode_table_entry_set_label::at_089EE178: {
        const u32 rec = ctx.a0(), src = ctx.a3();
        const u32 e = table_entry(rec, ctx.a1(), ctx.a2());
        if (e == 0) break;
        mark_dirty_if(rec, !same_bytes(e + mode_entry::options, src, mode_set::size));
        fill_entry(e, src);
        break;
    }
    case mode_table_entry_set_label::at_089EE1A8:  // the epilogue: nothing is left to do
        break;
    }
}

GUEST_REGION(mode_table_entry_select, 0x089EE28C, 0x089EE2B4) {
    switch (GUEST_LABEL(mode_table_entry_select)) {
    case mode_table_entry_select_label::at_089EE28C:
        select_entry(ctx.a0(), ctx.a1(), ctx.a2());
        break;
    case mode_table_entry_select_label::at_089EE2B4:  // the epilogue: nothing is left to do
        break;
    }
}

GUEST_FUNCTION(mode_table_clear_flags, 0x089EE68C) {
    if (const u32 t = table_in_force(ctx.a0(), ctx.a1())) clear_flags(t);
}

GUEST_FUNCTION(mode_block_clear_flags, 0x08BD1AF8) {
    const u32 b = ctx.a0();
    set(b + mode_block::current, mode_entry::set_flag, u8{0});
    for (u32 t = 0; t < 4; ++t) clear_flags(b + mode_block::table(t));
}

// a0 = a 48-byte buffer for the built-in default set.
GUEST_FUNCTION(mode_option_default, 0x089EDC38) {
    const u32 d = ctx.a0();
    set(d, mode_set::word0, 0u);
    const u32 sources[OPTION_COUNT] = {entry::mode_default_option0, entry::mode_default_option1, entry::mode_default_option2,
                                       entry::mode_default_option3, entry::mode_default_option4, 0,
                                       entry::mode_default_option6, entry::mode_default_option7, entry::mode_default_option8,
                                       entry::mode_default_option9};
    for (u32 n = 0; n < OPTION_COUNT; ++n) wr32(d + mode_set::option(n), sources[n] == 0 ? 0u : rd32(sources[n]));
    set(d, mode_set::total, (i32)gcall<entry::mode_option_set_total>(ctx, d));
}

GUEST_FUNCTION(mode_tables_fill_default, 0x089EDCD4) {
    const u32 rec = ctx.a0();
    GuestFrame frame(ctx, mode_set::size);
    const u32 d = frame.at(0);
    guest_fill(d, 0, mode_set::size);
    gcall<entry::mode_option_default>(ctx, d);
    const u32 b = block_of(rec);
    gcall<entry::mode_table_clear_flags>(ctx, rec, 0u);
    fill_entry(b + mode_block::current, d);
    for (u32 i = 0; i < mode_block::entries; ++i)
        for (u32 t = 0; t < 4; ++t) fill_entry(b + mode_block::table(t) + mode_entry::size * i, d);
}

// Entries 5..10 of every table from the game data's presets; then the current entry is taken
// from table A's selected index, in whichever table is in force.
GUEST_FUNCTION(mode_tables_fill_presets, 0x089EF638) {
    const u32 rec = ctx.a0();
    const u32 b = block_of(rec);
    GuestFrame frame(ctx, mode_set::size);
    const u32 p = frame.at(0);
    for (u32 i = PRESET_FIRST; i < mode_block::entries; ++i) {
        // The preset fill leaves the first and last words alone: they start at 0.
        guest_fill(p, 0, mode_set::size);
        gcall<entry::mode_preset_build>(ctx, rd32(entry::mode_preset_keys + 4 * (i - PRESET_FIRST)), p);
        for (u32 t = 0; t < 4; ++t) fill_entry(b + mode_block::table(t) + mode_entry::size * i, p);
    }
    select_entry(rec, 0, rd32(b + mode_block::index_words));
}

GUEST_FUNCTION(mode_table_index_ptr, 0x089EF43C) { ctx.v0() = index_word(ctx.a0()); }

GUEST_FUNCTION(mode_table_index_set, 0x089EF504) {
    const u32 rec = ctx.a0(), index = ctx.a2();
    if (ctx.a1() != 0) return;
    const u32 w = index_word(rec);
    mark_dirty_if(rec, rd32(w) != index);
    wr32(w, index);
}

// a1 entry, a2 option number, a3 value. Options 0..9 go through the image's jump table; any
// number marks the entry as set. The per-word stores lie in the order of the words they write,
// with a short one (no option written) after the first.
GUEST_REGION(mode_option_store, 0x089EE35C, 0x089EE394, 0x089EE3C0, 0x089EE3D0, 0x089EE400, 0x089EE430, 0x089EE460, 0x089EE490, 0x089EE4C0, 0x089EE4F0, 0x089EE520, 0x089EE550) {
    if (GUEST_LABEL(mode_option_store) != mode_option_store_label::at_089EE35C)
        region_label_fatal(ctx, entry::mode_option_store, entry);
    const u32 rec = ctx.a0(), e = ctx.a1(), n = ctx.a2(), v = ctx.a3();
    if (e == 0) return;
    if (n < OPTION_COUNT) {
        u32 word = 0;
        switch (GUEST_LABEL_AT(mode_option_store, entry::mode_option_jump_table, n)) {
        case mode_option_store_label::at_089EE394: word = 0; break;
        case mode_option_store_label::at_089EE3D0: word = 1; break;
        case mode_option_store_label::at_089EE400: word = 2; break;
        case mode_option_store_label::at_089EE430: word = 3; break;
        case mode_option_store_label::at_089EE460: word = 4; break;
        case mode_option_store_label::at_089EE490: word = 5; break;
        case mode_option_store_label::at_089EE4C0: word = 6; break;
        case mode_option_store_label::at_089EE4F0: word = 7; break;
        case mode_option_store_label::at_089EE520: word = 8; break;
        case mode_option_store_label::at_089EE550: word = 9; break;
        case mode_option_store_label::at_089EE3C0:  // the short store that writes no option
            word = OPTION_COUNT;
            break;
        case mode_option_store_label::at_089EE35C:  // a word naming the start would jump back forever
            region_label_fatal(ctx, entry::mode_option_store, entry::mode_option_store);
        }
        if (word < OPTION_COUNT) {
            const u32 a = e + mode_entry::options + mode_set::option(word);
            mark_dirty_if(rec, rd32(a) != v);
            wr32(a, v);
        }
    }
    set(e, mode_entry::set_flag, u8{1});
}

GUEST_REGION(mode_option_set, 0x089EE32C, 0x089EE344) {
    switch (GUEST_LABEL(mode_option_set)) {
    case mode_option_set_label::at_089EE32C: {
        const u32 rec = ctx.a0(), n = ctx.a2(), v = ctx.a3();
        if (ctx.a1() != 0) break;
        gcall<entry::mode_option_store>(ctx, rec, block_of(rec) + mode_block::current, n, v);
        break;
    }
    case mode_option_set_label::at_089EE344:  // the epilogue: nothing is left to do
        break;
    }
}

namespace {
u32 current_option(u32 rec, u32 player, u32 n) {
    return player != 0 ? 0u : rd32(block_of(rec) + mode_block::current + mode_entry::options + mode_set::option(n));
}
}  // namespace

GUEST_FUNCTION(mode_current_option_get_6, 0x089EF310) { ctx.v0() = current_option(ctx.a0(), ctx.a1(), 6); }
GUEST_FUNCTION(mode_current_option_get_7, 0x089EF330) { ctx.v0() = current_option(ctx.a0(), ctx.a1(), 7); }
GUEST_FUNCTION(mode_current_option_get_8, 0x089EF350) { ctx.v0() = current_option(ctx.a0(), ctx.a1(), 8); }
GUEST_FUNCTION(mode_current_option_get_9, 0x089EF370) { ctx.v0() = current_option(ctx.a0(), ctx.a1(), 9); }

// a2 = six words for options 0..5 of the current entry, when that entry is set.
GUEST_FUNCTION(mode_current_options_copy, 0x089EF3EC) {
    const u32 rec = ctx.a0(), dst = ctx.a2();
    const u32 cur = block_of(rec) + mode_block::current;
    if (ctx.a1() != 0 || get(cur, mode_entry::set_flag) != 1) return;
    for (u32 k = 0; k < 6; ++k) wr32(dst + 4 * k, rd32(cur + mode_entry::options + mode_set::option(k)));
}

// Option getters: a1 is a set (first family) or an entry (second family); a0 is not read.
GUEST_FUNCTION(mode_option_get_0, 0x089EF8AC) { ctx.v0() = rd32(ctx.a1() + mode_set::option(0)); }
GUEST_FUNCTION(mode_option_get_1, 0x089EF8B4) { ctx.v0() = rd32(ctx.a1() + mode_set::option(1)); }
GUEST_FUNCTION(mode_option_get_2, 0x089EF8BC) { ctx.v0() = rd32(ctx.a1() + mode_set::option(2)); }
GUEST_FUNCTION(mode_option_get_3, 0x089EF8C4) { ctx.v0() = rd32(ctx.a1() + mode_set::option(3)); }
GUEST_FUNCTION(mode_option_get_4, 0x089EF8CC) { ctx.v0() = rd32(ctx.a1() + mode_set::option(4)); }
GUEST_FUNCTION(mode_option_get_6, 0x089EF8D4) { ctx.v0() = rd32(ctx.a1() + mode_set::option(6)); }
GUEST_FUNCTION(mode_option_get_7, 0x089EF8DC) { ctx.v0() = rd32(ctx.a1() + mode_set::option(7)); }
GUEST_FUNCTION(mode_option_get_8, 0x089EF8E4) { ctx.v0() = rd32(ctx.a1() + mode_set::option(8)); }
GUEST_FUNCTION(mode_option_get_9, 0x089EF8EC) { ctx.v0() = rd32(ctx.a1() + mode_set::option(9)); }
GUEST_FUNCTION(mode_option_get_5, 0x089EF8F4) { ctx.v0() = rd32(ctx.a1() + mode_set::option(5)); }
GUEST_FUNCTION(mode_entry_option_get_0, 0x089EF8FC) { ctx.v0() = rd32(ctx.a1() + 4 + mode_set::option(0)); }
GUEST_FUNCTION(mode_entry_option_get_1, 0x089EF918) { ctx.v0() = rd32(ctx.a1() + 4 + mode_set::option(1)); }
GUEST_FUNCTION(mode_entry_option_get_2, 0x089EF934) { ctx.v0() = rd32(ctx.a1() + 4 + mode_set::option(2)); }
GUEST_FUNCTION(mode_entry_option_get_3, 0x089EF950) { ctx.v0() = rd32(ctx.a1() + 4 + mode_set::option(3)); }
GUEST_FUNCTION(mode_entry_option_get_4, 0x089EF96C) { ctx.v0() = rd32(ctx.a1() + 4 + mode_set::option(4)); }
GUEST_FUNCTION(mode_entry_option_get_6, 0x089EF988) { ctx.v0() = rd32(ctx.a1() + 4 + mode_set::option(6)); }
GUEST_FUNCTION(mode_entry_option_get_7, 0x089EF9A4) { ctx.v0() = rd32(ctx.a1() + 4 + mode_set::option(7)); }
GUEST_FUNCTION(mode_entry_option_get_8, 0x089EF9C0) { ctx.v0() = rd32(ctx.a1() + 4 + mode_set::option(8)); }
GUEST_FUNCTION(mode_entry_option_get_9, 0x089EF9DC) { ctx.v0() = rd32(ctx.a1() + 4 + mode_set::option(9)); }
GUEST_FUNCTION(mode_entry_option_get_5, 0x089EF9F8) { ctx.v0() = rd32(ctx.a1() + 4 + mode_set::option(5)); }
