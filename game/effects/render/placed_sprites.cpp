// Sprites a level places at fixed points: the level's chunk fills slots of one table, and each
// used slot that names a texture keeps a sprite-pool record in step with its fields. The table
// is emptied when the level is left and at shutdown.
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/fx_pool.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace pslots {
constexpr Field<i32, 0> count;
constexpr Field<i32, 4> used;
constexpr Field<u32, 8> array;
constexpr u32 size = 12;
static_assert(fields_fit(size, count, used, array));
// The largest table a level may ask for; far above what any level places.
constexpr i64 MAX_SLOTS = 0x10000;
}  // namespace pslots

namespace pslot {
constexpr u32 COLOUR = 0;  // three floats
constexpr Field<float, 12> half_size;
constexpr Field<i32, 16> texture;
constexpr Field<float, 20> extra;
constexpr u32 POSITION = 24;  // three floats
constexpr u32 NORMAL = 36;    // three floats
constexpr Field<u32, 48> flags;
constexpr Field<i32, 52> handle;
constexpr u32 size = 56;
static_assert(fields_fit(size, half_size, texture, extra, flags, handle));
constexpr u32 FREE = 1u << 31;
constexpr u32 FACING_FADE = 1u << 0, NO_DISTANCE_LIMIT = 1u << 1, BIT2 = 1u << 2, TEST_CELLS = 1u << 3;
}  // namespace pslot

namespace {
constexpr u32 CONTEXT_ID = 17;

u32 slot_at(u32 table, i32 i) { return get(table, pslots::array) + pslot::size * (u32)i; }
bool slot_used(u32 slot) { return (i32)get(slot, pslot::flags) >= 0; }

void zero_table(u32 table) {
    set(table, pslots::count, 0);
    set(table, pslots::used, 0);
    set(table, pslots::array, 0u);
}

void release_all(CpuContext& ctx, u32 table) {
    if (get(table, pslots::array) != 0)
        for (i32 i = 0; i < get(table, pslots::count); ++i)
            if (const u32 s = slot_at(table, i); slot_used(s)) gcall<entry::placed_sprite_release_handle>(ctx, s);
    gcall<entry::context_id_push>(ctx, CONTEXT_ID);
    gcall<entry::array_delete_and_clear_slots>(ctx, pslots::array.at(table));
    gcall<entry::context_id_pop>(ctx);
}

// Sets record bit `to` from slot bit `from`.
u32 carry_bit(u32 rflags, u32 sflags, u32 from, u32 to) { return (sflags & from) != 0 ? rflags | to : rflags & ~to; }
}  // namespace

GUEST_FUNCTION(placed_sprites_table_zero, 0x0892D588) { zero_table(ctx.a0()); }
GUEST_FUNCTION(placed_sprites_init, 0x0892D528) { gcall<entry::placed_sprites_table_zero>(ctx, entry::placed_sprite_table); }
GUEST_FUNCTION(placed_sprites_shutdown, 0x0892D548) { gcall<entry::placed_sprites_release_all>(ctx, entry::placed_sprite_table); }
GUEST_FUNCTION(placed_sprites_clear, 0x0892D568) { gcall<entry::placed_sprites_clear_table>(ctx, entry::placed_sprite_table); }
GUEST_FUNCTION(placed_sprites_clear_table, 0x0892D624) {
    const u32 table = ctx.a0();
    gcall<entry::placed_sprites_release_all>(ctx, table);
    gcall<entry::placed_sprites_table_zero>(ctx, table);
}

// The second label lies after the slot loop; nothing outside enters it.
GUEST_REGION(placed_sprites_release_all, 0x0892D598, 0x0892D5D8) {
    switch (GUEST_LABEL(placed_sprites_release_all)) {
    case placed_sprites_release_all_label::at_0892D598: release_all(ctx, ctx.a0()); break;
    // A point inside the release walk: which registers carry the routine's working values there is not known,
    // so entering it is fatal.
    case placed_sprites_release_all_label::at_0892D5D8:
        region_label_fatal(ctx, entry::placed_sprites_release_all, entry);
    }
}

GUEST_FUNCTION(placed_sprite_release_handle, 0x0892DCD4) {
    const u32 slot = ctx.a0();
    if (get(slot, pslot::handle) != fxpool::NO_HANDLE) gcall<entry::fx_handle_release>(ctx, entry::fx_pool_global, pslot::handle.at(slot));
    set(slot, pslot::handle, fxpool::NO_HANDLE);
}

// a0 = table, a1 = n from the level's chunk. v0 = the index of the first new slot. A negative n
// or a table that cannot grow adds nothing: the used count stays, and the loader's look-ups of
// the indices it expected give 0.
GUEST_FUNCTION(placed_sprites_alloc, 0x0892D650) {
    const u32 table = ctx.a0();
    const i32 n = (i32)ctx.a1();
    const i32 old = get(table, pslots::count);
    if (n >= 0 && gcall<entry::placed_sprites_grow>(ctx, table, (u32)n) != 0) {
        set(table, pslots::used, guest_add_i32(get(table, pslots::used), n));
        for (i32 i = old; i < get(table, pslots::count); ++i) {
            const u32 s = slot_at(table, i);
            set(s, pslot::flags, get(s, pslot::flags) & ~pslot::FREE);
        }
    }
    ctx.v0() = (u32)old;
}

// a0 = table, a1 = n. v0 = 1 when the array now holds count + n slots (the old ones with their
// handles, the new ones at their defaults and free); 0 leaves the table as it was, also when the
// new size would pass the limit.
GUEST_FUNCTION(placed_sprites_grow, 0x0892D6E0) {
    const u32 table = ctx.a0();
    const i32 n = (i32)ctx.a1();
    const i32 old = get(table, pslots::count);
    const i64 want = (i64)old + (i64)n;
    if (n < 0 || old < 0 || want > pslots::MAX_SLOTS || (want * pslot::size) > (i64)GUEST_MEM_SIZE) {
        ctx.v0() = 0;
        return;
    }
    const i32 total = (i32)want;
    GuestFrame frame(ctx, 4);
    const u32 result = frame.base();
    gcall<entry::context_id_push>(ctx, CONTEXT_ID);
    gcall<entry::placed_sprite_array_new>(ctx, result, (u32)total);
    gcall<entry::context_id_pop>(ctx);
    const u32 fresh = rd32(result);
    if (fresh == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 prev = get(table, pslots::array);
    for (i32 i = 0; i < total; ++i) {
        const u32 d = fresh + pslot::size * (u32)i;
        if (i < old && prev != 0) {
            const u32 s = prev + pslot::size * (u32)i;
            gcall<entry::placed_sprite_copy>(ctx, d, s);
            set(d, pslot::handle, get(s, pslot::handle));
        } else {
            gcall<entry::placed_sprite_init>(ctx, d);
            set(d, pslot::flags, get(d, pslot::flags) | pslot::FREE);
        }
    }
    gcall<entry::context_id_push>(ctx, CONTEXT_ID);
    gcall<entry::array_delete_and_clear_slots>(ctx, pslots::array.at(table));
    gcall<entry::context_id_pop>(ctx);
    set(table, pslots::count, total);
    set(table, pslots::array, fresh);
    ctx.v0() = 1;
}

// Every field but the pool handle, which the caller carries over itself.
GUEST_FUNCTION(placed_sprite_copy, 0x0892D8F4) {
    const u32 d = ctx.a0(), s = ctx.a1();
    for (u32 off = 0; off < pslot::handle.offset; off += 4) wr32(d + off, rd32(s + off));
}

GUEST_FUNCTION(placed_sprite_init, 0x0892D860) {
    const u32 s = ctx.a0();
    const float one = entry::placed_sprite_default_one.get();
    for (u32 i = 0; i < 3; ++i) wrf(s + pslot::COLOUR + 4 * i, one);
    set(s, pslot::half_size, entry::placed_sprite_default_size.get());
    set(s, pslot::texture, -1);
    set(s, pslot::extra, 0.0f);
    for (u32 i = 0; i < 3; ++i) wrf(s + pslot::POSITION + 4 * i, 0.0f);
    wrf(s + pslot::NORMAL, 0.0f);
    wrf(s + pslot::NORMAL + 4, 0.0f);
    wrf(s + pslot::NORMAL + 8, one);
    set(s, pslot::flags, 1u);
    set(s, pslot::handle, fxpool::NO_HANDLE);
}

GUEST_FUNCTION(placed_sprites_get, 0x0892D818) {
    const u32 table = ctx.a0();
    const i32 i = (i32)ctx.a1();
    ctx.v0() = 0;
    if (get(table, pslots::array) == 0 || i < 0 || i >= get(table, pslots::count)) return;
    const u32 s = slot_at(table, i);
    if (slot_used(s)) ctx.v0() = s;
}

// a0 = slot: its pool record is made, refreshed from the slot or given back.
GUEST_REGION(placed_sprite_sync, 0x0892D974, 0x0892D9B8, 0x0892DA54, 0x0892DC30, 0x0892DC58) {
    switch (GUEST_LABEL(placed_sprite_sync)) {
    case placed_sprite_sync_label::at_0892D974: break;
    // Inner labels that nothing outside enters: which registers hold the slot, the pool and the
    // record there is not known, so entering one is fatal.
    case placed_sprite_sync_label::at_0892D9B8:
    case placed_sprite_sync_label::at_0892DA54:
    case placed_sprite_sync_label::at_0892DC30:
    case placed_sprite_sync_label::at_0892DC58:
        region_label_fatal(ctx, entry::placed_sprite_sync, entry);
    }
    const u32 slot = ctx.a0();
    if (get(slot, pslot::texture) == -1) {
        if (get(slot, pslot::handle) != fxpool::NO_HANDLE) gcall<entry::placed_sprite_release_handle>(ctx, slot);
        return;
    }
    if (get(slot, pslot::handle) == fxpool::NO_HANDLE) {
        set(slot, pslot::handle, (i32)gcall<entry::fx_pool_handle_alloc>(ctx, entry::fx_pool_global));
        if (get(slot, pslot::handle) == fxpool::NO_HANDLE) return;
    }
    const u32 pool = rd32(entry::fx_pool_global);
    const i32 h = get(slot, pslot::handle);
    if (const u32 e = fx_pool_lookup_caching(pool, h)) {
        set(e, sprec::flags, get(e, sprec::flags) | sprec::REFRESHED);
        bool moved = false;
        for (u32 i = 0; i < 3; ++i) {
            const float v = rdf(slot + pslot::POSITION + 4 * i);
            moved |= v != rdf(e + sprec::POSITION + 4 * i);
            wrf(e + sprec::POSITION + 4 * i, v);
        }
        if (moved && (get(e, sprec::flags) & sprec::TEST_CELLS) != 0) gcall<entry::geom_query_at_point>(ctx, e);
    }
    auto record = [&]() { return (u32)gcall<entry::idpool_find64>(ctx, pool, h); };
    if (const u32 e = record())
        for (u32 i = 0; i < 3; ++i) wrf(e + sprec::NORMAL + 4 * i, rdf(slot + pslot::NORMAL + 4 * i));
    if (const u32 e = record()) set(e, sprec::half_size, get(slot, pslot::half_size));
    if (const u32 e = record()) set(e, sprec::texture, get(slot, pslot::texture));
    if (const u32 e = record())
        for (u32 i = 0; i < 3; ++i) wrf(e + sprec::COLOUR + 4 * i, rdf(slot + pslot::COLOUR + 4 * i));
    const u32 sf = get(slot, pslot::flags);
    if (const u32 e = record()) {
        u32 f = get(e, sprec::flags);
        f = carry_bit(f, sf, pslot::FACING_FADE, sprec::FACING_FADE);
        f = carry_bit(f, sf, pslot::NO_DISTANCE_LIMIT, sprec::NO_DISTANCE_LIMIT);
        f = carry_bit(f, sf, pslot::BIT2, sprec::OWNER_BIT6);
        set(e, sprec::flags, f);
    }
    if (const u32 e = record()) {
        if ((sf & pslot::TEST_CELLS) != 0 && (get(e, sprec::flags) & sprec::TEST_CELLS) == 0) gcall<entry::geom_query_at_point>(ctx, e);
        set(e, sprec::flags, carry_bit(get(e, sprec::flags), sf, pslot::TEST_CELLS, sprec::TEST_CELLS));
    }
    if (const u32 e = record()) set(e, sprec::extra, get(slot, pslot::extra));
}

// a0 = address of an array pointer.
GUEST_REGION(array_delete_and_clear_slots, 0x08BC7568, 0x08BC7584) {
    switch (GUEST_LABEL(array_delete_and_clear_slots)) {
    case array_delete_and_clear_slots_label::at_08BC7568: {
        const u32 p = ctx.a0();
        if (const u32 arr = rd32(p)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
        wr32(p, 0);
        break;
    }
    // A point inside the array delete: which registers carry the routine's working values there is not known,
    // so entering it is fatal.
    case array_delete_and_clear_slots_label::at_08BC7584:
        region_label_fatal(ctx, entry::array_delete_and_clear_slots, entry);
    }
}

// a0 = result word, a1 = n. The slots' constructor does nothing, so the block is left as it
// comes; placed_sprites_grow writes every slot.
GUEST_REGION(placed_sprite_array_new, 0x08BC75A8, 0x08BC75C8) {
    switch (GUEST_LABEL(placed_sprite_array_new)) {
    case placed_sprite_array_new_label::at_08BC75A8: {
        const u32 out = ctx.a0(), n = ctx.a1();
        wr32(out, n == 0 || n > (u32)pslots::MAX_SLOTS ? 0u : gcall<entry::cxx_operator_new_array>(ctx, pslot::size * n));
        break;
    }
    // A point inside the array allocation: which registers carry the routine's working values there is not
    // known, so entering it is fatal.
    case placed_sprite_array_new_label::at_08BC75C8:
        region_label_fatal(ctx, entry::placed_sprite_array_new, entry);
    }
}

GUEST_FUNCTION(placed_sprites_static_init, 0x0892DD20) {}
GUEST_FUNCTION(placed_sprites_static_init_entry, 0x0892DD28) { gcall<entry::placed_sprites_static_init>(ctx, 1u, 0xFFFFu); }
GUEST_FUNCTION(placed_sprites_static_exit_entry, 0x0892DD48) { gcall<entry::placed_sprites_static_init>(ctx, 0u, 0xFFFFu); }
