// Banks: up to 256 named image regions, each held by one id-map slot and stamped with the bank
// that was current when it was registered.
#include "game/engine/keyed_tree.h"
#include "game/libc/libc.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace bentry {
constexpr Field<u32, 0> name;
constexpr Field<u32, 4> name_len;
constexpr Field<u32, 8> name_size;
constexpr Field<i32, 12> slot;
constexpr Field<float, 16> x0;  // x0, y0, x1, y1, horizontal and vertical scale: six floats
constexpr Field<u32, 40> key;
constexpr Field<u32, 44> user_word;
constexpr Field<i32, 48> bank;
constexpr Field<u8, 52> active;
constexpr u32 size = 56;
static_assert(fields_fit(size, name, name_len, name_size, slot, x0, key, user_word, bank, active));
}  // namespace bentry

constexpr i32 BANK_ENTRIES = 256;

u32 entry_at(u32 index) { return entry::banks_array.get() + index * bentry::size; }
// Entries that a search looks at: the high-water count, never past the array's capacity.
u32 searched() {
    const i32 hw = entry::banks_high_water.get(), cap = entry::banks_capacity.get();
    const i32 n = hw < cap ? hw : cap;
    return n > 0 && entry::banks_array.get() != 0 ? (u32)n : 0u;
}

i32 find_index(u32 key) {
    if (key == 0) return -1;
    const u32 n = searched();
    for (u32 i = 0; i < n; ++i) {
        const u32 e = entry_at(i);
        if (get(e, bentry::active) != 0 && get(e, bentry::key) == key) return (i32)i;
    }
    return -1;
}

void free_name(CpuContext& ctx, u32 e) {
    if (const u32 name = get(e, bentry::name)) gcall<entry::cxx_operator_delete_array>(ctx, name);
    set(e, bentry::name, 0u);
    set(e, bentry::name_len, 0u);
    set(e, bentry::name_size, 0u);
}

bool slot_in_use(u32 slot) {
    const u32 n = searched();
    for (u32 i = 0; i < n; ++i) {
        const u32 e = entry_at(i);
        if (get(e, bentry::active) != 0 && (u32)get(e, bentry::slot) == slot) return true;
    }
    return false;
}
}  // namespace

// a0 entry: the entry's constructor.
GUEST_FUNCTION(bank_entry_clear, 0x08855884) {
    const u32 e = ctx.a0();
    set(e, bentry::active, 0);
    set(e, bentry::name, 0u);
    set(e, bentry::name_len, 0u);
    set(e, bentry::name_size, 0u);
}

GUEST_FUNCTION(banks_init, 0x08855898) {
    // new[] of records with destructors: a count word (256) precedes the records.
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, 4u + (u32)BANK_ENTRIES * bentry::size);
    wr32(block, (u32)BANK_ENTRIES);
    const u32 first = block + 4;
    for (u32 i = 0; i < (u32)BANK_ENTRIES; ++i) gcall<entry::bank_entry_clear>(ctx, first + i * bentry::size);
    entry::banks_capacity.set(BANK_ENTRIES);
    entry::banks_array.set(first);
    entry::banks_active.set(0);
    gcall<entry::platform_empty_b>(ctx);
}

// a0 key -> v0 index of a live entry holding it, or -1.
GUEST_FUNCTION(bank_find_index, 0x08855C10) { ctx.v0() = (u32)find_index(ctx.a0()); }

// a0 key -> v0 the entry's address, or 0.
GUEST_FUNCTION(bank_find, 0x08855C60) {
    const i32 i = find_index(ctx.a0());
    ctx.v0() = i < 0 ? 0u : entry_at((u32)i);
}

// a0 descriptor (an entry's layout; +0 a name to copy) -> v0 index, or -1 when full.
GUEST_FUNCTION(bank_register, 0x08855A34) {
    const u32 d = ctx.a0();
    const u32 key = get(d, bentry::key);
    if (key != 0) {
        const i32 have = find_index(key);
        if (have >= 0) {
            ctx.v0() = (u32)have;
            return;
        }
    }
    const i32 cap = entry::banks_array.get() == 0 ? 0 : entry::banks_capacity.get();
    i32 index = -1;
    for (i32 i = 0; i < cap; ++i)
        if (get(entry_at((u32)i), bentry::active) == 0) {
            index = i;
            break;
        }
    ctx.v0() = (u32)-1;
    if (index < 0) return;
    const u32 e = entry_at((u32)index);
    const u32 name = get(d, bentry::name);
    const u32 held = get(e, bentry::name);
    if (held == 0 || held != name) {
        free_name(ctx, e);
        if (name != 0) {
            const u32 len = gcall<entry::libc_strlen>(ctx, name);
            const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
            gcall<entry::libc_strcpy>(ctx, copy, name);
            set(e, bentry::name, copy);
            set(e, bentry::name_len, len);
            set(e, bentry::name_size, len + 1);
        }
    }
    for (u32 off = bentry::slot.offset; off < bentry::bank.offset; off += 4) wr32(e + off, rd32(d + off));
    set(e, bentry::bank, entry::idmap_current_bank.get());
    set(e, bentry::active, 1);
    entry::banks_active.set(entry::banks_active.get() + 1);
    if (index >= entry::banks_high_water.get()) entry::banks_high_water.set(index + 1);
    ctx.v0() = (u32)index;
}

// a0 entry index: the entry goes; its slot is released when no other active entry uses it.
GUEST_FUNCTION(bank_unload, 0x08855CA4) {
    const u32 index = ctx.a0();
    // Only indices inside the array are touched.
    if (entry::banks_array.get() == 0 || index >= (u32)entry::banks_capacity.get()) return;
    const u32 e = entry_at(index);
    set(e, bentry::active, 0);
    free_name(ctx, e);
    const i32 slot = get(e, bentry::slot);
    if (!slot_in_use((u32)slot)) gcall<entry::idmap_release>(ctx, (u32)slot);
    entry::banks_active.set(entry::banks_active.get() - 1);
}

// a0 lowest bank, a1 highest bank (unsigned).
GUEST_FUNCTION(bank_unload_range, 0x0885597C) {
    const u32 lo = ctx.a0(), hi = ctx.a1();
    const u32 n = searched();
    for (u32 i = 0; i < n; ++i) {
        const u32 e = entry_at(i);
        const u32 bank = (u32)get(e, bentry::bank);
        if (get(e, bentry::active) != 0 && lo <= bank && bank <= hi) gcall<entry::bank_unload>(ctx, i);
    }
}

GUEST_FUNCTION(bank_unload_level, 0x08855960) { gcall<entry::bank_unload_range>(ctx, ctx.a0(), ctx.a0()); }

GUEST_FUNCTION(banks_shutdown, 0x08855940) { gcall<entry::bank_unload_range>(ctx, 0u, 0xFFFFFFFFu); }

// a0 id-map slot -> v0 1 while some live entry refers to it.
GUEST_FUNCTION(bank_slot_in_use, 0x08855D30) { ctx.v0() = slot_in_use(ctx.a0()) ? 1u : 0u; }

GUEST_STATIC_INIT(banks_statics, 0x08855D7C, 0x08855E44, 0x08855E64) {
    if (construct) {
        entry::banks_capacity.set(0);
        entry::banks_array.set(0);
        return;
    }
    if (const u32 first = entry::banks_array.get()) {
        const i32 cap = entry::banks_capacity.get();
        for (i32 i = cap - 1; i >= 0; --i) free_name(ctx, entry_at((u32)i));
        gcall<entry::cxx_operator_delete_array>(ctx, first - 4);
    }
    entry::banks_capacity.set(0);
    entry::banks_array.set(0);
}
