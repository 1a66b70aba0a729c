// The session state store: the record the game keeps from its init to its shutdown, its two
// ordered id trees (saved blobs by object id, ids of destroyed level objects) with their cursors,
// and the streams the store writes and reads back (the deferred message log, the timed-event
// stream, one stream per game mode and the player stream).
#pragma once
#include "game/engine/keyed_tree.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "game/session/store/entries.h"
#include "game/toolkit/toolkit.h"

// ---- SessionStateStore (124 bytes) ---------------------------------------------------------------
namespace sstore {
constexpr Field<u32, 0> log;             // MemWriteStream of the deferred messages
constexpr Field<u32, 4> events;          // MemWriteStream of the timed events
constexpr Field<u32, 8> mode_count;      // streams in the array below
constexpr Field<u32, 12> mode_streams;   // array of MemWriteStream pointers
constexpr u32 scratch = 16;              // IdHashTable of the objects already written this pass
constexpr Field<u32, 40> player_streams; // array of one MemWriteStream pointer
constexpr u32 blobs = 44;                // KeyTree: object id -> blob (u32 n, n record bytes)
constexpr u32 removed = 80;              // KeyTree: ids of destroyed level objects
constexpr Field<u32, 116> pool;          // LockedPool that serves the blobs
constexpr Field<u32, 120> pool_area;
constexpr u32 size = 124;
static_assert(fields_fit(size, log, events, mode_count, mode_streams, player_streams, pool, pool_area));
static_assert(scratch + idtab::record_size <= player_streams.offset && blobs + ktree::size <= removed &&
              removed + ktree::size <= pool.offset);

constexpr u32 LOG_BYTES = 16384;
constexpr u32 EVENT_BYTES = 2048;
constexpr u32 MODE_STREAMS = 3;
constexpr u32 MODE_BYTES[MODE_STREAMS] = {46080, 25625, 30720};
constexpr u32 PLAYER_BYTES = 2048;
constexpr u32 POOL_BYTES = 8192;
constexpr u32 SCRATCH_BITS = 2;
}  // namespace sstore

// The size of every stream's end mark (16 zero bytes) and the most bytes one object record may
// take (the record buffer's size).
constexpr u32 STREAM_TRAILER = 16;
constexpr u32 STORE_RECORD_MAX = 512;
// Level-placed objects carry ids in this range.
constexpr u32 LEVEL_ID_FIRST = 100000;
constexpr u32 LEVEL_ID_LAST = 999999;
inline bool level_placed_id(u32 id) { return id - LEVEL_ID_FIRST <= LEVEL_ID_LAST - LEVEL_ID_FIRST; }

// Virtual slots of a MemWriteStream used by the store (byte offsets in its table).
namespace mw_slot {
inline constexpr VOff deleting_dtor = 0x04_vb;
inline constexpr VOff write = 0x08_vb;      // (source, n) -> 1 when it fitted
inline constexpr VOff read = 0x10_vb;       // (destination, n)
inline constexpr VOff skip = 0x14_vb;       // (n)
inline constexpr VOff rewind = 0x20_vb;     // () reading starts again at the base
inline constexpr VOff reset = 0x24_vb;      // (with magic)
inline constexpr VOff saved_bytes = 0x28_vb;  // () -> bytes of its contents to save, from its base
inline constexpr VOff finish = 0x2C_vb;     // () 16 zero bytes
inline constexpr VOff reserve = 0x30_vb;    // (n) -> address of n bytes, or 0
}  // namespace mw_slot

// ---- KeyTreeCursor (20 bytes): an in-order copy of a tree's node addresses ------------------------
namespace kcursor {
constexpr Field<u32, 0> tree;
constexpr Field<u32, 4> nodes;
constexpr Field<u32, 8> count;
constexpr Field<u32, 12> index;
constexpr Field<u8, 16> active;
constexpr u32 size = 20;
static_assert(fields_fit(size, tree, nodes, count, index, active));
}  // namespace kcursor

// The value word of a 16-byte node (the blob address in the blob map).
constexpr u32 KNODE_VALUE = 4;

// A saved blob: the record's length, then the record (header and payload).
namespace sblob {
constexpr Field<u32, 0> size;
constexpr u32 bytes = 4;
}  // namespace sblob

// The team word of a listed object.
namespace oteam {
constexpr Field<u32, 20> team;
}  // namespace oteam

// The address of the key's value word, or 0 (with `follow`, the fallback tree is asked too).
u32 key_tree_value(CpuContext& ctx, u32 tree, u32 key, bool follow);
// Links a node {key, value} at its place: 0 when the tree refuses inserts (busy or locked), the
// key is there already or no node could be had.
u32 key_tree_insert(CpuContext& ctx, u32 tree, u32 key, u32 value);
// Starts a cursor over `tree` (locks it while nodes are listed).
void key_cursor_begin(CpuContext& ctx, u32 cursor, u32 tree);
// The next node in ascending key order, or 0 once the cursor has ended (which unlocks the tree).
u32 key_cursor_next(CpuContext& ctx, u32 cursor);
// Ends a cursor before its last node (the same release as reading it to its end).
void key_cursor_end(CpuContext& ctx, u32 cursor);
// Keeps `key` for insertion once the last cursor over `tree` has ended.
void key_tree_insert_later(CpuContext& ctx, u32 tree, u32 key);
// Frees every node of the tree and leaves it empty, its waiting removals and insertions dropped.
void key_tree_clear(CpuContext& ctx, u32 tree);

// The mode stream that a value of the game-mode flag word selects.
inline u32 store_mode_index(u32 mode_flags) { return mode_flags == 4 ? 1u : mode_flags == 8 ? 2u : 0u; }

// The mode stream at `i`, or 0 past the store's streams.
inline u32 store_mode_stream(u32 store, u32 i) {
    const u32 modes = get(store, sstore::mode_streams);
    return modes == 0 || i >= get(store, sstore::mode_count) ? 0u : rd32(modes + 4 * i);
}

// ---- Stream helpers --------------------------------------------------------------------------------
// A new MemWriteStream of `capacity` bytes (operator new: never 0).
u32 store_stream_new(CpuContext& ctx, u32 capacity);
// A MemStream in guest memory over [buffer, buffer + capacity).
void store_memstream_open(u32 s, u32 buffer, u32 capacity, bool read_only);
// A read-only MemStream over what a MemWriteStream holds.
inline void store_reader_open(u32 s, u32 mw) {
    store_memstream_open(s, get(mw, memwriter::base), get(mw, memwriter::bytes_written), true);
}
// True when the reader's first eight bytes are the image's stream magic (letters in any case).
bool store_magic_matches(CpuContext& ctx, u32 reader);
// Appends four bytes to a MemWriteStream; false when they do not fit.
bool store_append_u32(CpuContext& ctx, u32 mw, u32 value);
// Writes the record of `obj` into the record buffer and appends it whole to `mw` while the
// record and a trailer still fit. A record longer than the buffer is left out with a log line.
// Returns the bytes appended (0 for none).
u32 store_append_record(CpuContext& ctx, u32 store, u32 mw, u32 obj);
// The record of `obj` in the zeroed record buffer: its length, 0 when there is none or it would
// not fit the buffer (logged).
u32 store_record_to_buffer(CpuContext& ctx, u32 store, u32 obj);

// Walks the live nodes of an id table under its iteration counter (removals while walking only
// mark). With `skip_removed` the objects being removed are passed over too; a table of plain
// records (no object roots) is walked without it.
template <typename Act>
void store_nodes_walk(CpuContext& ctx, u32 table, bool skip_removed, Flavour f, Act&& act) {
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    id_table_iter_step(it, skip_removed, f);
    LoopBound bound("session store table walk", 0x400000);
    while (it.node != 0) {
        bound.step();
        const u32 item = get(it.node, idnode::item);
        id_table_iter_step(it, skip_removed, f);
        act(item);
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
}
// The same over a table of live objects, skipping those being removed.
template <typename Act>
void store_table_walk(CpuContext& ctx, u32 table, Flavour f, Act&& act) {
    store_nodes_walk(ctx, table, true, f, act);
}
