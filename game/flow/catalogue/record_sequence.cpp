// The record sequence (the level order of game type 5, one definition of numbered entries whose
// values are record keys): its length and last entry, the two visitors that pick an entry by
// index or find the index of a key, and the display title of a record.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"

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
    switch (GUEST_LABEL(seq_pick_visitor_visit)) {
    case seq_pick_visitor_visit_label::at_089EA0C0:
    case seq_pick_visitor_visit_label::at_089EA0CC:
        break;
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
    switch (GUEST_LABEL(cfg_sequence_end_load)) {
    case cfg_sequence_end_load_label::at_089E91FC:
    case cfg_sequence_end_load_label::at_089E9240:
        break;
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
    switch (GUEST_LABEL(cfg_record_title_text)) {
    case cfg_record_title_text_label::at_089E8D90:
    case cfg_record_title_text_label::at_089E8DB8:
        break;
    }
    const u32 ref = rd32(ctx.a0() + 36);
    ctx.v0() = ref == 0 ? entry::cfg_untitled_text : gcall<entry::named_table_lookup>(ctx, TITLE_GROUP, ref);
}
