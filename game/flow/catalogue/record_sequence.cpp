// The record sequence (the level order of game type 5, one definition of numbered entries whose
// values are record keys): its length and last entry, the visitors that pick an entry by index,
// find the index of a key or queue the entries into the map rotation, and the display texts of
// a record and of a mode bit.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/cfg_record.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"

namespace {
namespace seqv {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> a;  // pick: the value picked; find: the value wanted
constexpr Field<u32, 8> b;  // pick: the index wanted; find: the index found
constexpr u32 size = 12;
static_assert(fields_fit(size, vtable, a, b));
}  // namespace seqv

constexpr u32 DEFINITION_TYPE = 0x06219B84u;
constexpr u32 SEQUENCE_KEY = 0xF7A90110u;
constexpr u32 ENTRY_COUNT = 34;  // u16 in the definition
constexpr u32 NAME_ARGUMENT = 2;
constexpr u32 TITLE_GROUP = 0x8F1639D0u;
constexpr u32 VALUE_WORD = 4;    // of a found entry
constexpr u32 RECORD_DEFINITION = 8;
constexpr u32 GAME_TYPE_SEQUENCE = 5;
constexpr u32 PROP_MODE_BIT = 0xA5A617FEu;
constexpr u32 MODE_TEXT_GROUP = 0x0033155Fu;
constexpr u32 MODE_TEXT_OTHER = 0x5C13D641u;
constexpr u32 MODE_BIT_CASES = 16;  // entries of the image's jump table

u32 sequence_definition(CpuContext& ctx) {
    GuestFrame frame(ctx, 16);
    const u32 out = frame.at(0);
    wr32(out, 0);
    gcall<entry::registry_find>(ctx, DEFINITION_TYPE, SEQUENCE_KEY, out);
    return rd32(out);
}
}  // namespace

GUEST_FUNCTION(seq_pick_visitor_init, 0x089EA0A8) {
    const u32 v = ctx.a0();
    set(v, seqv::vtable, entry::seq_pick_visitor_vtable);
    set(v, seqv::a, 0u);
    set(v, seqv::b, ctx.a1());
}

// a0 visitor, a1 index, a2 name, a3 found entry: keeps the value at the wanted index.
GUEST_REGION(seq_pick_visitor_visit, 0x089EA0C0, 0x089EA0CC) {
    switch (const seq_pick_visitor_visit_label at = GUEST_LABEL(seq_pick_visitor_visit)) {
    case seq_pick_visitor_visit_label::at_089EA0C0:
        break;
    case seq_pick_visitor_visit_label::at_089EA0CC:
        label_fatal(ctx, at);
    }
    const u32 v = ctx.a0();
    if (ctx.a1() == get(v, seqv::b)) set(v, seqv::a, rd32(ctx.a3() + VALUE_WORD));
    ctx.v0() = 1;
}

GUEST_FUNCTION(seq_find_visitor_init, 0x089EA06C) {
    const u32 v = ctx.a0();
    set(v, seqv::vtable, entry::seq_find_visitor_vtable);
    set(v, seqv::a, ctx.a1());
    set(v, seqv::b, 0u);
}

GUEST_FUNCTION(seq_find_visitor_visit, 0x089EA084) {
    const u32 v = ctx.a0();
    if (rd32(ctx.a3() + VALUE_WORD) == get(v, seqv::a)) set(v, seqv::b, ctx.a1());
    ctx.v0() = 1;
}

// Keeps the last entry's key and the entry count; both stay as they were when the numbered
// entries end before the count says.
GUEST_REGION(cfg_sequence_end_load, 0x089E91FC, 0x089E9240) {
    switch (const cfg_sequence_end_load_label at = GUEST_LABEL(cfg_sequence_end_load)) {
    case cfg_sequence_end_load_label::at_089E91FC:
        break;
    case cfg_sequence_end_load_label::at_089E9240:
        label_fatal(ctx, at);
    }
    const u32 definition = sequence_definition(ctx);
    const u32 n = definition != 0 ? rd16(definition + ENTRY_COUNT) : 0u;
    if (n == 0) return;
    GuestFrame frame(ctx, 16);
    const u32 v = frame.at(0);
    gcall<entry::seq_pick_visitor_init>(ctx, v, n - 1);
    gcall<entry::table_visit_numbered_names>(ctx, definition, entry::sequence_name_text, NAME_ARGUMENT, v);
    const u32 picked = get(v, seqv::a);
    set(v, seqv::vtable, entry::name_visitor_base_vtable);
    if (picked == 0) return;
    entry::cfg_sequence_last.set(picked);
    entry::cfg_sequence_length.set(n);
}

GUEST_REGION(cfg_record_title_text, 0x089E8D90, 0x089E8DB8) {
    switch (const cfg_record_title_text_label at = GUEST_LABEL(cfg_record_title_text)) {
    case cfg_record_title_text_label::at_089E8D90:
        break;
    case cfg_record_title_text_label::at_089E8DB8:
        label_fatal(ctx, at);
    }
    const u32 ref = get(ctx.a0(), cfg::title_ref);
    ctx.v0() = ref == 0 ? entry::cfg_untitled_text : gcall<entry::named_table_lookup>(ctx, TITLE_GROUP, ref);
}

// Empties the rotation and queues the sequence's records from entry `start` on (the visitor
// reads the start back from the global).
GUEST_REGION(cfg_sequence_queue_from, 0x089E9EA0, 0x089E9EF0) {
    switch (const cfg_sequence_queue_from_label at = GUEST_LABEL(cfg_sequence_queue_from)) {
    case cfg_sequence_queue_from_label::at_089E9EA0:
        break;
    case cfg_sequence_queue_from_label::at_089E9EF0:
        label_fatal(ctx, at);
    }
    const u32 start = ctx.a0();
    entry::cfg_sequence_start.set(start);
    gcall<entry::rotation_clear>(ctx);
    const u32 definition = sequence_definition(ctx);
    if (definition == 0) return;
    GuestFrame frame(ctx, 16);
    const u32 v = frame.at(0);
    set(v, seqv::vtable, entry::seq_queue_visitor_vtable);
    gcall<entry::table_visit_numbered_names>(ctx, definition, entry::sequence_name_text, NAME_ARGUMENT, v);
    set(v, seqv::vtable, entry::name_visitor_base_vtable);
}

// a0 visitor, a1 index, a2 name, a3 found entry. A start of 2 or more is held back to the saved
// progress of the current session value, so a later level is never queued before it is reached;
// starts 0 and 1 are taken as given.
GUEST_REGION(seq_queue_visitor_visit, 0x089E9FA4, 0x089E9FD4, 0x089E9FE4) {
    switch (const seq_queue_visitor_visit_label at = GUEST_LABEL(seq_queue_visitor_visit)) {
    case seq_queue_visitor_visit_label::at_089E9FA4:
        break;
    case seq_queue_visitor_visit_label::at_089E9FD4:
    case seq_queue_visitor_visit_label::at_089E9FE4:
        label_fatal(ctx, at);
    }
    const u32 index = ctx.a1(), found = ctx.a3();
    ctx.v0() = 1;
    u32 start = entry::cfg_sequence_start.get();
    if (start >= 2) {
        const u32 value = gcall<entry::session_value_select>(ctx);
        const u32 progress = rd32(gcall<entry::session_value_table_word>(ctx, entry::save_record, value));
        if (progress < start) start = progress;
    }
    if (index < start) return void(ctx.v0() = 1);  // the session value queries answered in v0
    const u32 record = gcall<entry::cfg_record_find>(ctx, rd32(found + VALUE_WORD), 0u);
    if (record != 0) {
        const u32 word = gcall<entry::cfg_record_default_mode_word>(ctx, record);
        const u32 bit = gcall<entry::param_get_word>(ctx, rd32(record + RECORD_DEFINITION), PROP_MODE_BIT, 0u);
        gcall<entry::rotation_add>(ctx, record, GAME_TYPE_SEQUENCE, word, bit, 0u);
    }
    ctx.v0() = 1;
}

// a0 mode bit, a1 flag, a2 form (non-zero: the second wording). The image's jump table sends
// each bit below 16 to one of four cases; larger bits take the last one. The four cases read
// only the flag and the form, still in a1 and a2 when one is entered; what the registers hold
// at 0x089E9C20 is not known.
GUEST_REGION(mode_bit_text, 0x089E9BD0, 0x089E9C0C, 0x089E9C20, 0x089E9C4C, 0x089E9C74, 0x089E9C9C) {
    const u32 bit = ctx.a0(), flag = ctx.a1(), form = ctx.a2();
    mode_bit_text_label at = GUEST_LABEL(mode_bit_text);
    if (at == mode_bit_text_label::at_089E9C20) label_fatal(ctx, at);
    if (at == mode_bit_text_label::at_089E9BD0) {
        at = bit < MODE_BIT_CASES ? GUEST_LABEL_AT(mode_bit_text, entry::mode_bit_text_table, bit)
                                  : mode_bit_text_label::at_089E9C9C;
    }
    u32 item = 0;
    switch (at) {
    case mode_bit_text_label::at_089E9BD0:  // a table word naming the start would jump back forever
    case mode_bit_text_label::at_089E9C20:  // nor is this label one of the four cases
        label_fatal(ctx, at);
    case mode_bit_text_label::at_089E9C0C:
        item = form != 0 ? 0x4D58C867u : 0xE9C1797Au;
        break;
    case mode_bit_text_label::at_089E9C4C:
        item = form != 0 ? 0xFAE4A626u : 0xDEE806B3u;
        break;
    case mode_bit_text_label::at_089E9C74:
        item = form != 0 ? 0x5E1A6C90u : 0x831B24E3u;
        break;
    case mode_bit_text_label::at_089E9C9C:
        if (flag != 0) {
            ctx.v0() = entry::mode_bit_text_fixed;
            return;
        }
        item = MODE_TEXT_OTHER;
        break;
    }
    ctx.v0() = gcall<entry::named_table_lookup>(ctx, MODE_TEXT_GROUP, item);
}
