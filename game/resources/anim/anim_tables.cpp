// Animation lookup tables: "ATBL" adds one slot to a table of the current table set and may take
// marked cells from a base table; "ATEX" brings a whole new table with every slot at once.
//
// A table has up to 12 slots, each a rows x columns matrix of words (an array of row pointers)
// and, optionally, a byte matrix of the same shape. Cell 48 in an "ATBL" slot stands for "take the
// base table's value"; a base without a value gives 3507, the value readers also use for a
// missing cell.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/platform/entries.h"
#include "game/resources/anim/anim_chunks.h"
#include "game/toolkit/entry_rule_form.h"

namespace anim_table {
constexpr Field<u32, 0> key;
constexpr u32 slots = 4;  // 12 matrix pointers
constexpr Field<u32, 52> bytes;  // 12 byte-matrix pointers, or 0
constexpr Field<u32, 56> slot_count;
constexpr Field<u32, 60> rows;
constexpr Field<u32, 64> columns;
constexpr u32 size = 68;
static_assert(fields_fit(size, key, bytes, slot_count, rows, columns) && slots + 48 == bytes.offset);
constexpr u32 SLOTS = 12;
constexpr u32 INHERIT = 48;
constexpr u32 MISSING = 3507;
constexpr u32 BASE_MARKER = 0x068721D7u;
constexpr u32 ANIM_CONTEXT = 2;
// A table larger than this in either dimension is refused before it is made.
constexpr u32 MAX_DIMENSION = 0x1000;
}  // namespace anim_table

namespace {
// The slot chunk's fixed part: the chunk header, then the byte matrix's shape.
namespace slot_head {
constexpr Field<u32, 16> rows;
constexpr Field<u32, 20> columns;
constexpr u32 size = 24;
static_assert(fields_fit(size, rows, columns));
}  // namespace slot_head
namespace at = anim_table;

u32 slot_matrix(u32 table, u32 slot) { return rd32(table + at::slots + 4 * slot); }

// The table's cell when the slot, row and column all exist; `found` says whether it did.
u32 cell_of(u32 table, u32 slot, u32 row, u32 column, bool& found) {
    found = false;
    if (slot >= at::SLOTS || slot >= get(table, at::slot_count)) return 0;
    const u32 m = slot_matrix(table, slot);
    if (m == 0 || row >= get(table, at::rows) || column >= get(table, at::columns)) return 0;
    const u32 r = rd32(m + 4 * row);
    if (r == 0) return 0;
    found = true;
    return rd32(r + 4 * column);
}

// The table's byte matrix for `slot`, or 0.
u32 byte_matrix(u32 table, u32 slot) {
    const u32 b = get(table, at::bytes);
    return b != 0 && slot < at::SLOTS ? rd32(b + 4 * slot) : 0u;
}

bool cells_fit(CpuContext& ctx, u32 handle, u64 cells, u32 bytes_each) {
    return cells * bytes_each <= chunk_bytes_left(ctx, handle);
}

u32 file_word(CpuContext& ctx, u32 handle, bool& ok) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    ok = gcall<entry::file_read>(ctx, handle, frame.at(0), 4u) != 0;
    return rd32(frame.at(0));
}

// The table under `key` in the current set or the sets it falls back on, or 0.
u32 find_table(CpuContext& ctx, u32 key) { return gcall<entry::keyed_tree_find_v68>(ctx, entry::anim_set_current.get(), key, 1u); }
}  // namespace

// a0 table, a1 value, a2 slot, a3 row, t0 column. Slots from 12 up and cells outside the table
// are ignored; a slot's matrix is made (all zero) on its first cell.
// The slot handler's tenth call (its reads, look-ups, creation and slot lookup come first) and
// its last (the inheritance loop's), both found only where they reach one routine.
GUEST_ENTRY_RULE(anim_table_set_cell, call anim_table_slot_chunk_handler 10, call anim_table_slot_chunk_handler -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_table_set_cell) {
    const u32 table = ctx.a0(), value = ctx.a1(), slot = ctx.a2(), row = ctx.a3(), column = ctx.t0();
    if (slot >= at::SLOTS) return;
    const u32 rows = get(table, at::rows), columns = get(table, at::columns);
    if (slot_matrix(table, slot) == 0) {
        if (get(table, at::slot_count) < slot + 1) set(table, at::slot_count, slot + 1);
        gcall<entry::context_id_push>(ctx, at::ANIM_CONTEXT);
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), 0);
        gcall<entry::array_alloc_u32>(ctx, frame.at(0), rows);
        const u32 m = rd32(frame.at(0));
        for (u32 r = 0; r < rows; ++r) {
            gcall<entry::array_alloc_u32>(ctx, m + 4 * r, columns);
            const u32 line = rd32(m + 4 * r);
            if (line != 0) guest_fill(line, 0, 4 * columns);
        }
        wr32(table + at::slots + 4 * slot, m);
        gcall<entry::context_id_pop>(ctx);
    }
    const u32 m = slot_matrix(table, slot);
    if (m == 0 || row >= rows || column >= columns) return;
    wr32(rd32(m + 4 * row) + 4 * column, value);
}

// a0 table, a1 slot: v0 = the slot's byte matrix (rows x columns bytes), made on first use
// together with the table's array of 12 byte-matrix pointers. A slot from 12 up has none (0).
GUEST_ENTRY_RULE(anim_table_bytes_get, calls context_id_push array_alloc_u32 array_alloc_u8 context_id_pop)
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_table_bytes_get) {
    const u32 table = ctx.a0(), slot = ctx.a1();
    ctx.v0() = 0;
    if (slot >= at::SLOTS) return;
    gcall<entry::context_id_push>(ctx, at::ANIM_CONTEXT);
    if (get(table, at::bytes) == 0) {
        gcall<entry::array_alloc_u32>(ctx, at::bytes.at(table), at::SLOTS);
        guest_fill(get(table, at::bytes), 0, 4 * at::SLOTS);
    }
    const u32 place = get(table, at::bytes) + 4 * slot;
    if (rd32(place) == 0) gcall<entry::array_alloc_u8>(ctx, place, get(table, at::rows) * get(table, at::columns));
    gcall<entry::context_id_pop>(ctx);
    ctx.v0() = rd32(place);
}

// a0 the 24-byte fixed part (rows at +16, columns at +20), a1 file handle: v0 = 1 when the slot
// was taken. The cells must all lie inside the chunk and a new table stays within
// MAX_DIMENSION in each direction; a chunk that breaks either is refused. The byte matrix is
// moved only when the header's shape fits inside the table's.
GUEST_ENTRY_RULE(anim_table_slot_chunk_handler, when chunk_dispatch 0x4C425441 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_table_slot_chunk_handler) {
    const u32 header = ctx.a0(), handle = ctx.a1();
    ctx.v0() = [&]() -> u32 {
        const u32 version = get(header, chunk_head::version), flags = get(header, chunk_head::flags);
        const u32 head_rows = get(header, slot_head::rows), head_columns = get(header, slot_head::columns);

        if (get(header, chunk_head::length) == 24) return 1u;
        bool ok = false;
        const u32 key = file_word(ctx, handle, ok);
        if (!ok) return 0u;
        u32 table = find_table(ctx, key);
        if (table == 0) {
            if (head_rows > at::MAX_DIMENSION || head_columns > at::MAX_DIMENSION) return 0u;
            table = gcall<entry::anim_set_add_entry>(ctx, entry::anim_set_current.get(), key, head_rows, head_columns);
            if (table == 0) return 0u;
        }
        const u32 marker = file_word(ctx, handle, ok);
        if (!ok) return 0u;
        u32 base = 0;
        if (marker == at::BASE_MARKER) {
            const u32 base_key = file_word(ctx, handle, ok);
            if (!ok) return 0u;
            base = find_table(ctx, base_key);
        }
        const u32 hash = file_word(ctx, handle, ok);
        if (!ok) return 0u;
        const u32 slot = gcall<entry::anim_slot_of_name>(ctx, hash);
        if (slot >= at::SLOTS) return 0u;
        if (slot < get(table, at::slot_count) && slot_matrix(table, slot) != 0) return 0u;  // each slot loads once

        const u32 rows = get(table, at::rows), columns = get(table, at::columns);
        if (!cells_fit(ctx, handle, (u64)rows * columns, 4)) return 0u;
        for (u32 r = 0; r < rows; ++r) {
            for (u32 c = 0; c < columns; ++c) {
                const u32 value = file_word(ctx, handle, ok);
                if (ok) gcall<entry::anim_table_set_cell>(ctx, table, value, slot, r, c);
            }
        }

        const bool shape_fits = head_rows <= rows && head_columns <= columns;
        const u32 byte_count = head_rows * head_columns;  // both at most the table's, so no overflow
        bool own_bytes = false;
        if ((i32)version >= 5 && (flags & 1u) != 0 && shape_fits) {
            const u32 bytes = gcall<entry::anim_table_bytes_get>(ctx, table, slot);
            if (byte_count != 0) gcall<entry::file_read>(ctx, handle, bytes, byte_count);
            if (byte_count % 4 != 0) gcall<entry::file_skip>(ctx, handle, 4 - byte_count % 4);
            own_bytes = true;
        }
        if (base == 0) return 1u;

        const u32 base_rows = get(base, at::rows), base_columns = get(base, at::columns);
        if (rows < base_rows || columns < base_columns) return 0u;
        if (slot >= get(base, at::slot_count)) return 1u;
        if (!own_bytes && get(base, at::bytes) != 0 && shape_fits) {
            const u32 bytes = gcall<entry::anim_table_bytes_get>(ctx, table, slot);
            if (byte_count != 0) gcall<entry::vfpu_block_fill>(ctx, bytes, 0u, byte_count);
        }
        for (u32 r = 0; r < base_rows; ++r) {
            for (u32 c = 0; c < base_columns; ++c) {
                bool own = false, inherited = false;
                if (cell_of(table, slot, r, c, own) != at::INHERIT || !own) continue;
                const u32 from_base = cell_of(base, slot, r, c, inherited);
                gcall<entry::anim_table_set_cell>(ctx, table, inherited && from_base != 0 ? from_base : at::MISSING, slot, r, c);
                const u32 mine = shape_fits ? byte_matrix(table, slot) : 0u;
                if (mine == 0) continue;
                const u32 theirs = byte_matrix(base, slot);
                wr8(mine + r * head_columns + c, theirs != 0 ? rd8(theirs + r * base_columns + c) : entry::anim_table_default_byte.get());
            }
        }
        return 1u;
    }();
}

// a0 the 16-byte fixed part, a1 stream over the chunk: v0 = 1 when a new table was loaded. No
// dimension may pass MAX_DIMENSION, and over a file stream the cell and byte sections must lie
// inside the chunk, or the table is not made. Slots from 12 up are read and dropped; their bytes
// are passed over.
// The whole-table handler's one call where its stream is built and dropped in place; a call that
// builds or drops it makes the two clauses disagree.
GUEST_ENTRY_RULE(anim_table_read, call anim_table_chunk_handler 1, call anim_table_chunk_handler -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_table_read) {
    const u32 header = ctx.a0(), s = ctx.a1();
    ctx.v0() = [&]() -> u32 {
        const u32 version = get(header, chunk_head::version), flags = get(header, chunk_head::flags);
        u32 key = 0, slots = 0, rows = 0, columns = 0;
        for (u32* w : {&key, &slots, &rows, &columns}) stream_slot_word(ctx, s, *w);
        if (find_table(ctx, key) != 0) return 0u;
        const bool with_bytes = (i32)version > 0 && (flags & 1u) != 0;
        const u64 cells = (u64)slots * rows * columns;
        if (slots > at::MAX_DIMENSION || rows > at::MAX_DIMENSION || columns > at::MAX_DIMENSION) return 0u;
        if (get(s, stream_base::vtable) == entry::filestream_vtable &&
            !cells_fit(ctx, get(s, filestream::handle), cells, with_bytes ? 5u : 4u))
            return 0u;
        const u32 table = gcall<entry::anim_set_add_entry>(ctx, entry::anim_set_current.get(), key, rows, columns);
        if (table == 0 || slots == 0 || rows == 0 || columns == 0) return 0u;
        gcall<entry::anim_table_set_cell>(ctx, table, 0u, slots - 1, rows - 1, columns - 1);
        GuestFrame frame(ctx, 4);
        for (u32 sl = 0; sl < slots; ++sl) {
            for (u32 r = 0; r < rows; ++r) {
                for (u32 c = 0; c < columns; ++c) {
                    wr32(frame.at(0), 0);
                    gcall_virtual(ctx, s, stream_slot::read, 4u, frame.at(0));
                    gcall<entry::anim_table_set_cell>(ctx, table, rd32(frame.at(0)), sl, r, c);
                }
            }
        }
        if (!with_bytes) return 1u;
        // Readers index the byte-matrix array by any slot below 12, so it always has 12 entries.
        const u32 kept = slots < at::SLOTS ? slots : at::SLOTS;
        const u32 matrix_bytes = rows * columns;
        gcall<entry::context_id_push>(ctx, at::ANIM_CONTEXT);
        gcall<entry::array_alloc_u32>(ctx, at::bytes.at(table), at::SLOTS);
        guest_fill(get(table, at::bytes), 0, 4 * at::SLOTS);
        for (u32 sl = 0; sl < kept; ++sl) gcall<entry::array_alloc_u8>(ctx, get(table, at::bytes) + 4 * sl, matrix_bytes);
        gcall<entry::context_id_pop>(ctx);
        for (u32 sl = 0; sl < kept; ++sl)
            gcall_virtual(ctx, s, stream_slot::read, matrix_bytes, gcall<entry::anim_table_bytes_get>(ctx, table, sl));
        if (slots > kept) gcall_virtual(ctx, s, stream_slot::skip, (slots - kept) * matrix_bytes);
        const u32 position = get(s, stream_base::transferred);  // bytes passed since the stream was made
        if (position % 4 != 0) gcall_virtual(ctx, s, stream_slot::skip, 4 - position % 4);
        return 1u;
    }();
}

// a0 the 16-byte fixed part, a1 file handle: the table is read through a file stream of its own.
GUEST_ENTRY_RULE(anim_table_chunk_handler, when chunk_dispatch 0x58455441 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_table_chunk_handler) {
    const u32 header = ctx.a0(), handle = ctx.a1();
    LoaderFileStream reader(ctx, handle);
    ctx.v0() = gcall<entry::anim_table_read>(ctx, header, reader.stream());
}
