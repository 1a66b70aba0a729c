// Which configuration records can be played: the slot tests over a record's four slot masks
// (one bit per game type, for each mode word and each of the mode bits 2 and 4), and the list of
// available records that the front end reads, built once after the content scan.
//
// Nothing says what the registers hold at these routines' inner labels: entering at one is fatal.
#include "game/toolkit/toolkit.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"

namespace {
constexpr u32 DEFINITION = 8;
constexpr u32 HIDDEN = 28;
constexpr u32 SLOT_MASKS = 40;
constexpr u32 GAME_TYPES_LISTED = 5;  // types 0..4 make a record available

u32 slot_test(CpuContext& ctx, u32 record, u32 type, u32 word, u32 bit) {
    if (gcall<entry::has_local_authority>(ctx, type) != 0) bit = 2;
    if (rd32(record + DEFINITION) == 0) return 0;
    u32 index = 0;
    if (bit == 2) index = 0;
    else if (bit == 4) index = 1;
    else return 0;
    // The session's mode word can hold values other than 0 and 1; they have no slot masks.
    if (word > 1) return 0;
    const u32 mask = rd32(record + SLOT_MASKS + 8 * word + 4 * index);
    return (mask >> (type & 31u)) & 1u;
}

u32 any_mode_bit(CpuContext& ctx, u32 record, u32 type, u32 word) {
    if (rd32(record + DEFINITION) == 0) return 0;
    return slot_test(ctx, record, type, word, 2) == 1 || slot_test(ctx, record, type, word, 4) == 1 ? 1u : 0u;
}

u32 any_mode_word(CpuContext& ctx, u32 record, u32 type) {
    if (rd32(record + DEFINITION) == 0) return 0;
    for (u32 w = 0; w < 2; ++w)
        if (const u32 r = any_mode_bit(ctx, record, type, w)) return r;
    return 0;
}

u32 has_any_slot(CpuContext& ctx, u32 record) {
    if (rd32(record + DEFINITION) == 0) return 0;
    for (u32 t = 0; t < GAME_TYPES_LISTED; ++t)
        if (const u32 r = any_mode_word(ctx, record, t)) return r;
    return 0;
}
}  // namespace

GUEST_FUNCTION(cfg_record_has_any_slot, 0x089E8DD0) { ctx.v0() = has_any_slot(ctx, ctx.a0()); }

GUEST_FUNCTION(cfg_record_slot_any_mode_word, 0x089E8E30) { ctx.v0() = any_mode_word(ctx, ctx.a0(), ctx.a1()); }

GUEST_REGION(cfg_record_slot_any_mode_bit, 0x089E8EA0, 0x089E8F0C) {
    switch (const cfg_record_slot_any_mode_bit_label at = GUEST_LABEL(cfg_record_slot_any_mode_bit)) {
    case cfg_record_slot_any_mode_bit_label::at_089E8EA0:
        break;
    case cfg_record_slot_any_mode_bit_label::at_089E8F0C:
        label_fatal(ctx, at);
    }
    ctx.v0() = any_mode_bit(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}

// Arguments: record, type, word, bit (a0..a3). Answers 1 when that one slot is offered.
GUEST_REGION(cfg_record_slot_test, 0x089E8F3C, 0x089E8F84) {
    switch (const cfg_record_slot_test_label at = GUEST_LABEL(cfg_record_slot_test)) {
    case cfg_record_slot_test_label::at_089E8F3C:
        break;
    case cfg_record_slot_test_label::at_089E8F84:
        label_fatal(ctx, at);
    }
    ctx.v0() = slot_test(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
}

// Every record with a definition, not hidden and with some slot goes to the front of the list,
// so the list ends in descending key order. The list is not emptied first.
GUEST_REGION(cfg_available_list_build, 0x089E93D4, 0x089E9414, 0x089E9460, 0x089E9474, 0x089E9494, 0x089E94F8, 0x089E9538, 0x089E955C, 0x089E95F8, 0x089E9614) {
    switch (const cfg_available_list_build_label at = GUEST_LABEL(cfg_available_list_build)) {
    case cfg_available_list_build_label::at_089E93D4:
        break;
    case cfg_available_list_build_label::at_089E9414:
    case cfg_available_list_build_label::at_089E9460:
    case cfg_available_list_build_label::at_089E9474:
    case cfg_available_list_build_label::at_089E9494:
    case cfg_available_list_build_label::at_089E94F8:
    case cfg_available_list_build_label::at_089E9538:
    case cfg_available_list_build_label::at_089E955C:
    case cfg_available_list_build_label::at_089E95F8:
    case cfg_available_list_build_label::at_089E9614:
        label_fatal(ctx, at);
    }
    GuestFrame frame(ctx, tree_snapshot::size);
    const u32 it = frame.at(0);
    for (u32 off = 0; off < tree_snapshot::size; off += 4) wr32(it + off, 0);
    set(it, tree_snapshot::tree, entry::cfg_record_tree);
    gcall<entry::cfg_iter_snapshot>(ctx, it);
    const u32 array = get(it, tree_snapshot::array), count = get(it, tree_snapshot::count);
    for (u32 i = 0; i < count; ++i) {
        const u32 record = rd32(array + 4 * i) + 4;
        if (rd32(record + DEFINITION) == 0 || rd8(record + HIDDEN) != 0) continue;
        if (has_any_slot(ctx, record) == 0) continue;
        dlist_push_front(ctx, entry::cfg_available_list, record, DListHookArg::list);  // the game flow's lists hand the list
    }
    if (array != 0) {
        gcall<entry::cxx_operator_delete_array>(ctx, array);
        set(it, tree_snapshot::array, 0u);
        set(it, tree_snapshot::count, 0u);
        set(it, tree_snapshot::position, 0u);
        gcall<entry::cfg_tree_unlock>(ctx, entry::cfg_record_tree);
    }
}
