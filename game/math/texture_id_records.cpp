// Texture id records: 600 records of 36 bytes for ids 1000..1599, handed out by an IndexPool
// and tagged with the id map's bank at creation.
#include "game/animation/controllers/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/texture_id_records.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 FIRST_ID = 1000;
constexpr u32 RECORDS = 600;
constexpr u32 NO_ID = 0xFFFFFFFFu;
// The word table maps a file's local texture indices to ids; a "TEXT" chunk gives its size.
// No level names anywhere near this many textures.
constexpr u32 WORD_TABLE_MAX = 0x10000;

u32 records() { return entry::idrec_records.get(); }
u32 presence_at(u32 idx) { return entry::idrec_presence.get() + 4 * idx; }

u32 lookup(u32 id) {
    const u32 idx = id - FIRST_ID;
    if (id == NO_ID || idx >= RECORDS || records() == 0 || entry::idrec_presence.get() == 0) return 0;
    return rd32(presence_at(idx)) != 0 ? records() + idx * idrec::size : 0u;
}
}  // namespace

// a0 record: the values a new record starts with.
GUEST_FUNCTION(idrec_record_init, 0x0884D964) {
    const u32 r = ctx.a0();
    for (u32 i = 0; i < idrec::WORDS_BEFORE_FLAGS; ++i) wr32(r + 4 * i, NO_ID);
    set(r, idrec::flags, 0u);
    set(r, idrec::surface, 0u);
    set(r, idrec::anim_item, 0u);
}

GUEST_FUNCTION(idrec_table_create, 0x0884D998) {
    entry::idrec_records.set(gcall<entry::cxx_operator_new_array>(ctx, RECORDS * idrec::size));
    entry::idrec_pool.set(index_pool_create(ctx, (i32)RECORDS));
    const u32 presence = gcall<entry::cxx_operator_new_array>(ctx, RECORDS * 4);
    for (u32 i = 0; i < RECORDS; ++i) wr32(presence + 4 * i, 0);
    entry::idrec_presence.set(presence);
}

GUEST_FUNCTION(idrec_table_free, 0x0884DA44) {
    if (const u32 r = records()) gcall<entry::cxx_operator_delete_array>(ctx, r);
    entry::idrec_records.set(0);
    if (const u32 pool = entry::idrec_pool.get()) gcall_virtual(ctx, pool, 0x4_vb);
    entry::idrec_pool.set(0);
    if (const u32 p = entry::idrec_presence.get()) gcall<entry::cxx_operator_delete_array>(ctx, p);
    entry::idrec_presence.set(0);
    if (const u32 t = entry::idrec_word_table.get()) gcall<entry::cxx_operator_delete_array>(ctx, t);
    entry::idrec_word_table.set(0);
    entry::idrec_word_count.set(0);
}

// -> v0 a new id, or 0xFFFFFFFF when every record is taken.
GUEST_FUNCTION(idrec_alloc, 0x0884DC38) {
    ctx.v0() = NO_ID;
    const u32 pool = entry::idrec_pool.get();
    if (pool == 0) return;
    const i32 idx = index_pool_take(pool);
    // An index outside the table (a corrupt pool array) is not used.
    if (idx < 0 || (u32)idx >= RECORDS) return;
    wr32(presence_at((u32)idx), (u32)entry::idmap_current_bank.get());
    gcall<entry::idrec_record_init>(ctx, records() + (u32)idx * idrec::size);
    ctx.v0() = (u32)idx + FIRST_ID;
}

// a0 id: the record goes back; ids outside 1000..1599 are ignored.
GUEST_FUNCTION(idrec_free, 0x0884DD14) {
    const u32 id = ctx.a0();
    if (id < FIRST_ID || id >= FIRST_ID + RECORDS) return;
    const u32 idx = id - FIRST_ID;
    gcall_virtual(ctx, entry::idrec_pool.get(), 0x8_vb, idx);
    wr32(presence_at(idx), 0);
}

GUEST_FUNCTION(idrec_lookup, 0x0884DB8C) { ctx.v0() = lookup(ctx.a0()); }

// a0 id, a1 word index -> v0 the word, or 0xFFFFFFFF for an unknown id.
GUEST_FUNCTION(idrec_get_word, 0x0884DBE4) {
    const u32 r = lookup(ctx.a0());
    ctx.v0() = r == 0 ? NO_ID : rd32(r + 4 * ctx.a1());
}

// a0 file-local index -> v0 its id, or 0xFFFFFFFF outside the table.
GUEST_FUNCTION(idrec_word_at, 0x0884DDDC) {
    const i32 i = (i32)ctx.a0();
    const u32 t = entry::idrec_word_table.get();
    ctx.v0() = i >= 0 && i < entry::idrec_word_count.get() && t != 0 ? rd32(t + 4u * (u32)i) : NO_ID;
}

// a0 n: a fresh word table of n entries (none for 0). The count comes from a level file: one
// that is negative or absurdly large leaves no table.
GUEST_FUNCTION(idrec_table_resize, 0x0884DD70) {
    const u32 n = ctx.a0();
    if (const u32 t = entry::idrec_word_table.get()) gcall<entry::cxx_operator_delete_array>(ctx, t);
    entry::idrec_word_table.set(0);
    entry::idrec_word_count.set(0);
    if (n == 0 || n > WORD_TABLE_MAX) return;
    entry::idrec_word_table.set(gcall<entry::cxx_operator_new_array>(ctx, n * 4));
    entry::idrec_word_count.set((i32)n);
}

// a0 file-local index -> v0 a new id, which the word table keeps at that index.
GUEST_FUNCTION(idrec_alloc_for_index, 0x0884DCCC) {
    const i32 i = (i32)ctx.a0();
    const u32 id = gcall<entry::idrec_alloc>(ctx);
    const u32 t = entry::idrec_word_table.get();
    if (i >= 0 && i < entry::idrec_word_count.get() && t != 0) wr32(t + 4u * (u32)i, id);
    ctx.v0() = id;
}

// a0 bank: frees every record the bank owns; bank 0 frees nothing.
GUEST_FUNCTION(idrec_scope_clear, 0x0884DB18) {
    const u32 bank = ctx.a0();
    if (bank == 0 || entry::idrec_presence.get() == 0) return;
    for (u32 idx = 0; idx < RECORDS; ++idx)
        if (rd32(presence_at(idx)) == bank) gcall<entry::idrec_free>(ctx, idx + FIRST_ID);
}

// a0 id, a1, a2 -> v0 the animation controllers' byte answer about the record's item.
GUEST_FUNCTION(idrec_anim_query, 0x0884DE24) {
    const u32 r = lookup(ctx.a0());
    const u32 item = r == 0 ? 0u : get(r, idrec::anim_item);
    ctx.v0() = 0;
    if (item == 0) return;
    const u32 answer = gcall<entry::anim_item_query>(ctx, entry::anim_scope_entry.get(), item, ctx.a1(), ctx.a2());
    ctx.v0() = answer & 0xFF;
}

// a0 record -> v0 the current value of its animation item with its flags.
GUEST_FUNCTION(idrec_current_value, 0x0884DE88) {
    const u32 r = ctx.a0();
    ctx.v0() = gcall<entry::anim_item_current_value>(ctx, entry::anim_scope_entry.get(), get(r, idrec::anim_item), 0u,
                                                     get(r, idrec::flags));
}
