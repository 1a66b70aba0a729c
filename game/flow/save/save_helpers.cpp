// Small helpers over the save record for the front-end screens and the player controls: option
// set fix-ups and comparison, two tables of the image looked up by a choice slot's bytes, a
// short table of the image, and the session value table read by value.
#include <algorithm>
#include "game/toolkit/toolkit.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/frontend/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/libc/entries.h"

namespace {
constexpr u32 ABSENT_CHOICE = 0x05C2854Du;  // the name hash presets give to "no choice"
constexpr u32 OPTION_WORDS = 10;
constexpr u32 CHOICE_KINDS = 4;
constexpr u32 NO_VALUE = 0xFFFFFFFFu;
constexpr u32 SMALL_TABLE_WORDS = 11;
constexpr i32 VALUE_TABLE_LAST = 2;
// The first of the two choice tables ends where the second begins; the second is taken to have
// the same length. A slot byte past that reads no table word.
constexpr u32 CHOICE_TABLE_WORDS = 15;

// Offset inside the player record of the slot of each kind (kinds 0..3).
constexpr u32 SLOT_OF_KIND[CHOICE_KINDS] = {160, 172, 136, 148};
constexpr u32 SLOT_BYTE_A = 8;
constexpr u32 SLOT_BYTE_B = 9;

u32 choice_value(u32 player_record, u32 kind, u32 byte_in_slot, u32 table) {
    if (kind >= CHOICE_KINDS) return NO_VALUE;
    const u32 index = rd8(player_record + SLOT_OF_KIND[kind] + byte_in_slot);
    if (index >= CHOICE_TABLE_WORDS) return NO_VALUE;
    return rd32(table + 4 * index);
}
}  // namespace

// a0 = ten option words; the "no choice" hash becomes 0.
GUEST_REGION(mode_options_clear_none, 0x089EB690, 0x089EB6A8) {
    switch (const mode_options_clear_none_label at = GUEST_LABEL(mode_options_clear_none)) {
    case mode_options_clear_none_label::at_089EB690:
        break;
    case mode_options_clear_none_label::at_089EB6A8:
        label_fatal(ctx, at);
    }
    const u32 words = ctx.a0();
    for (u32 i = 0; i < OPTION_WORDS; ++i)
        if (rd32(words + 4 * i) == ABSENT_CHOICE) wr32(words + 4 * i, 0);
}

GUEST_FUNCTION(mode_set_update_total, 0x089EB79C) {
    const u32 set_addr = ctx.a0();
    set(set_addr, mode_set::total, (i32)gcall<entry::mode_option_set_total>(ctx, set_addr));
}

// a0, a1 = two table entries; v0 = 1 when their flags and all 48 option-set bytes match.
GUEST_REGION(mode_entry_equal, 0x089EB7FC, 0x089EB828) {
    switch (const mode_entry_equal_label at = GUEST_LABEL(mode_entry_equal)) {
    case mode_entry_equal_label::at_089EB7FC:
        break;
    case mode_entry_equal_label::at_089EB828:
        label_fatal(ctx, at);
    }
    const u32 a = ctx.a0(), b = ctx.a1();
    u32 equal = 0;
    if (get(a, mode_entry::set_flag) == get(b, mode_entry::set_flag))
        equal = gcall<entry::libc_memcmp>(ctx, a + mode_entry::options, b + mode_entry::options, mode_set::size) == 0 ? 1u : 0u;
    ctx.v0() = equal;
}

GUEST_FUNCTION(choice_slot_value_a, 0x089EB848) {
    ctx.v0() = choice_value(ctx.a0(), ctx.a1(), SLOT_BYTE_A, entry::choice_table_a);
}

GUEST_FUNCTION(choice_slot_value_b, 0x089EB898) {
    ctx.v0() = choice_value(ctx.a0(), ctx.a1(), SLOT_BYTE_B, entry::choice_table_b);
}

GUEST_FUNCTION(small_table_get, 0x089EC378) {
    const u32 index = ctx.a0();
    ctx.v0() = index < SMALL_TABLE_WORDS ? rd32(entry::small_table + 4 * index) : 0u;
}

// a0 = save record, a1 = index, clamped to the table's three words.
GUEST_FUNCTION(session_value_table_get, 0x089EF4E4) {
    const i32 index = std::clamp((i32)ctx.a1(), 0, VALUE_TABLE_LAST);
    ctx.v0() = rd32(ctx.a0() + save_rec::value_table + 4 * (u32)index);
}
