// The HUD record: construction and release, finding a player object's record by its id, the
// binding to a newly controlled entity and the four slot setters with their change bits.
#include "game/flow/catalogue/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_containers.h"
#include "game/hud/hud_record.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"

namespace {
// The record's slot indices that the binding resets.
constexpr u32 INT_ENTITY_KIND = 0, INT_NETWORKED = 26, INT_WORD22 = 22, INT_ROUNDED = 21;
constexpr u32 INT_CLEARED[] = {28, 29, 52};
constexpr u32 FLOAT_CLEARED = 10;
constexpr u32 ENTITY_ROUNDED_FLOAT = 12;   // the entity's float that int slot 21 shows
constexpr u32 PLAYER_RECORD_INDEX = 92;    // a player object's index into the record array

void raise(u32 rec, u32 bit) {
    const u32 w = rec + hudrec::changes + 4 * (bit / 32);
    wr32(w, rd32(w) | 1u << (bit % 32));
}

// The indices come from the element tables of the code; one past the vector would write beyond
// the slot block, so it stops the game instead.
u32 slot_at(u32 count, u32 data, u32 i, const char* what) {
    if (i >= count) runtime_fatal("%s: slot %u is past the record's %u slots", what, i, count);  // guard: bound
    return data + 4 * i;
}
u32 int_slot(u32 rec, u32 i, const char* what) { return slot_at(get(rec, hudrec::int_count), get(rec, hudrec::int_data), i, what); }
u32 float_slot(u32 rec, u32 i, const char* what) {
    return slot_at(get(rec, hudrec::float_count), get(rec, hudrec::float_data), i, what);
}

u32 next_id() {
    const u32 table = entry::hud_record_table.get();
    if (table == 0) return 0;
    const u32 id = get(table, hudtab::next_id);
    set(table, hudtab::next_id, id + 1);
    return id;
}

void vector_make(CpuContext& ctx, u32 vec, u32 n) {
    wr32(vec, n);
    wr32(vec + 4, 0u);
    wr32(vec + 8, gcall<entry::cxx_operator_new_array>(ctx, 4 * n));
}

void vector_fill(u32 vec) {
    while (hud_word_vector_append(vec, 0u)) {}
}

void construct(CpuContext& ctx, u32 rec) {
    set(rec, hudrec::id, next_id());
    for (u32 w = 0; w < hudrec::CHANGE_WORDS; ++w) wr32(rec + hudrec::changes + 4 * w, 0u);
    vector_make(ctx, rec + hudrec::floats, hudrec::FLOAT_SLOTS);
    vector_make(ctx, rec + hudrec::ints, hudrec::INT_SLOTS);
    vector_make(ctx, rec + hudrec::handlers, hudrec::HANDLERS);
    for (const u32 w : {hudrec::weapon_a, hudrec::weapon_b}) {
        set(rec + w, hudrec::weapon_changes, 0u);
        gcall<entry::hud_weapon_panel_reset>(ctx, rec + w);
    }
    gcall<entry::notify_panel_construct>(ctx, rec + hudrec::panel);
    set(rec, hudrec::countdown, 0.0f);
    set(rec, hudrec::target_id, OBJECT_ID_NONE);
    vector_fill(rec + hudrec::floats);
    vector_fill(rec + hudrec::ints);
    vector_fill(rec + hudrec::handlers);
    // The record's console commands, in the order their names are registered.
    const u32 handler_words[hudrec::HANDLERS] = {
        entry::hud_cmd_print_kind1.addr,     entry::hud_cmd_print_selection_a.addr, entry::hud_cmd_print_kind9.addr,
        entry::hud_cmd_print_kind3.addr,     entry::hud_cmd_print_centre.addr,      entry::hud_cmd_print_kind2.addr,
        entry::hud_cmd_print_ch4.addr,       entry::hud_cmd_print_kind4.addr,       entry::hud_cmd_print_kind5.addr,
        entry::hud_cmd_print_kind8.addr,     entry::hud_cmd_print_kind7.addr,       entry::hud_cmd_print_selection_b.addr,
        entry::hud_cmd_print_target_name.addr};
    const u32 data = get(rec, hudrec::handler_data);
    for (u32 i = 0; i < hudrec::HANDLERS; ++i) wr32(data + 4 * i, handler_words[i]);
    const u32 text = gcall<entry::cxx_operator_new_array>(ctx, hudrec::TARGET_TEXT_BYTES);
    set(rec, hudrec::target_text, text);
    wr16(text, 0);
}

void release(CpuContext& ctx, u32 rec) {
    if (const u32 text = get(rec, hudrec::target_text)) gcall<entry::cxx_operator_delete_array>(ctx, text);
    gcall<entry::notify_panel_destruct>(ctx, rec + hudrec::panel);
    for (const u32 data : {get(rec, hudrec::handler_data), get(rec, hudrec::int_data), get(rec, hudrec::float_data)})
        if (data != 0) gcall<entry::cxx_operator_delete_array>(ctx, data);
}

// The record a found object names by its index, when the index lies inside the array.
u32 record_of(u32 obj) {
    const u32 table = entry::hud_record_table.get();
    const u32 records = table != 0 ? get(table, hudtab::records) : 0u;
    const u32 index = rd32(obj + PLAYER_RECORD_INDEX);
    return records != 0 && index < get(table, hudtab::count) ? records + index * hudrec::size : 0u;
}

u32 find(u32 id) {
    const u32 table = entry::hud_record_table.get();
    if (table == 0 || get(table, hudtab::records) == 0 || id == OBJECT_ID_NONE) return 0;
    // Objects being removed are passed over, as the id table's search does.
    const u32 obj = id_table_find(entry::global_id_table, id, true, Flavour::shared);
    return obj != 0 ? record_of(obj) : 0u;
}


void bind(CpuContext& ctx, u32 rec, u32 entity) {
    set(rec, hudrec::target_id, OBJECT_ID_NONE);
    set(rec, hudrec::countdown, 0.0f);
    const u32 kind = gcall<entry::hud_entity_kind>(ctx, entity);
    hud_record_set_int(rec, INT_ENTITY_KIND, kind);
    hud_record_set_int(rec, INT_NETWORKED, entry::net_session_networked.get() != 0 ? 1u : 0u);
    hud_record_set_int(rec, INT_WORD22, 0u);
    hud_record_set_int(rec, INT_ROUNDED, (u32)hud_round_display(rdf(entity + ENTITY_ROUNDED_FLOAT)));
    for (const u32 i : INT_CLEARED) hud_record_set_int(rec, i, 0u);
    hud_record_set_float(rec, FLOAT_CLEARED, 0.0f);
}
}  // namespace

i32 hud_round_display(float x) { return hud_round_with(x, entry::hud_round_bias.get()); }

i32 hud_round_with(float x, float bias) { return f32_to_i32(x > 0.0f ? x + bias : x - bias); }

void hud_record_set_float_clamped(u32 rec, u32 i, float value, float lo, float hi) {
    if (hud_value_set_float_clamped(float_slot(rec, i, "hud_set_float_clamped"), value, lo, hi))
        raise(rec, hudrec::FLOAT_BIT0 + i);
}

void hud_record_set_int_clamped(u32 rec, u32 i, i32 value, i32 lo, i32 hi) {
    if (hud_value_set_int_clamped(int_slot(rec, i, "hud_set_int_clamped"), value, lo, hi)) raise(rec, hudrec::INT_BIT0 + i);
}

void hud_record_int_store(u32 rec, u32 i, u32 value) { wr32(int_slot(rec, i, "hud record int"), value); }
u32 hud_record_int(u32 rec, u32 i) { return rd32(int_slot(rec, i, "hud record int")); }
float hud_record_float(u32 rec, u32 i) { return rdf(float_slot(rec, i, "hud record float")); }

bool hud_record_changed(u32 rec, u32 bit) {
    return (rd32(rec + hudrec::changes + 4 * (bit / 32)) >> (bit % 32) & 1u) != 0;
}
void hud_record_raise(u32 rec, u32 bit) { raise(rec, bit); }

void hud_record_raise_mask(u32 rec, u32 first, u32 bits, u32 n) {
    for (u32 b = 0; b < n; ++b)
        if ((bits >> b & 1u) != 0) raise(rec, first + b);
}

void hud_record_set_int(u32 rec, u32 i, u32 value) {
    if (hud_value_set_int(int_slot(rec, i, "hud_set_int"), value)) raise(rec, hudrec::INT_BIT0 + i);
}

void hud_record_set_float(u32 rec, u32 i, float value) {
    if (hud_value_set_float(float_slot(rec, i, "hud_set_float"), value)) raise(rec, hudrec::FLOAT_BIT0 + i);
}

// Builds the record in place.
GUEST_FUNCTION(hud_record_construct, 0x08B2CAB4) { construct(ctx, ctx.a0()); }

// Gives back what the record holds. The further labels resume the release part-way with a
// block in v0; those states are not described closely enough to resume, so they stop the game.
GUEST_REGION(hud_record_destruct, 0x08B2CD40, 0x08B2CD5C, 0x08B2CD74, 0x08B2CD80, 0x08B2CD8C) {
    using L = hud_record_destruct_label;
    switch (const L at = GUEST_LABEL(hud_record_destruct)) {
    case L::at_08B2CD40: release(ctx, ctx.a0()); break;
    case L::at_08B2CD8C: break;  // the epilogue: the release is done
    case L::at_08B2CD5C:
    case L::at_08B2CD74:
    case L::at_08B2CD80: label_fatal(ctx, at);
    }
}

// Answers the table's next record id and counts it, or 0 while there is no table.
GUEST_FUNCTION(hud_record_next_id, 0x08B2FDEC) { ctx.v0() = next_id(); }

// Object id in, its record (or 0) out. The label resumes with the found object in a2.
GUEST_REGION(hud_record_find, 0x08B2FBD0, 0x08B2FC68) {
    using L = hud_record_find_label;
    switch (GUEST_LABEL(hud_record_find)) {
    case L::at_08B2FBD0: ctx.v0() = find(ctx.a0()); break;
    case L::at_08B2FC68: ctx.v0() = record_of(ctx.a2()); break;
    }
}

// Takes (record, entity): the reset for a newly controlled entity. The label resumes at the
// rounding with the value in f0, amid slot stores whose registers nothing describes.
GUEST_REGION(hud_record_bind, 0x08B2CDD8, 0x08B2CE5C) {
    using L = hud_record_bind_label;
    switch (const L at = GUEST_LABEL(hud_record_bind)) {
    case L::at_08B2CDD8: bind(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B2CE5C: label_fatal(ctx, at);
    }
}

// Empties the record's panel without force, the wide channel included.
GUEST_FUNCTION(hud_record_clear_notices, 0x08B2CF7C) { notify_panel_wipe_all(ctx.a0() + hudrec::panel, false); }

// Takes (record, slot, value).
GUEST_FUNCTION(hud_set_int, 0x08B2D008) { hud_record_set_int(ctx.a0(), ctx.a1(), ctx.a2()); }
// Takes (record, slot), the value in f12.
GUEST_FUNCTION(hud_set_float, 0x08B2CF9C) { hud_record_set_float(ctx.a0(), ctx.a1(), ctx.getf(12)); }
// Takes (record, slot), the value and its bounds in f12 to f14.
GUEST_FUNCTION(hud_set_float_clamped, 0x08B2D078) {
    hud_record_set_float_clamped(ctx.a0(), ctx.a1(), ctx.getf(12), ctx.getf(13), ctx.getf(14));
}
// Takes (record, slot, value, low, high).
GUEST_FUNCTION(hud_set_int_clamped, 0x08B2D0E4) {
    hud_record_set_int_clamped(ctx.a0(), ctx.a1(), (i32)ctx.a2(), (i32)ctx.a3(), (i32)ctx.t0());
}
