// The player's save record and the records inside it: the save buffer, the queue records and the
// game-mode option tables. Offsets are bytes from the start of each record.
#pragma once
#include <initializer_list>
#include "game/toolkit/toolkit.h"

// SaveRecord (3612 bytes): one global instance holds everything saved for the local player.
namespace save_rec {
constexpr Field<u32, 0> vtable;
constexpr Field<u16, 4> version;
constexpr Field<u8, 6> dirty;
constexpr u32 name = 8;            // 21 UTF-16 units
constexpr u32 name_units = 21;
constexpr u32 control_options = 72;
constexpr u32 floats100 = 100;
constexpr u32 stat_block = 116;
constexpr u32 session512 = 512;
constexpr u32 mode_block = 556;
constexpr u32 player_record = 2912;
constexpr u32 choice_slots = 3048;
constexpr u32 value_table = 3100;
constexpr Field<u32, 3112> word3112;
constexpr Field<u8, 3116> save_enable;
constexpr Field<u8, 3117> content_flags;
constexpr u32 text1 = 3118, text2 = 3180, text3 = 3282;
constexpr u32 queue1 = 3344, queue2 = 3472;
constexpr u32 buffer = 3600;
constexpr u32 size = 3612;
constexpr u16 layout_version = 12;
static_assert(fields_fit(size, vtable, version, dirty, word3112, save_enable, content_flags));
}  // namespace save_rec

// SaveBuffer (12 bytes) and the block it owns.
namespace save_buffer {
constexpr Field<u8, 0> flag;
constexpr Field<u32, 4> word;
constexpr Field<u32, 8> data;
constexpr u32 size = 12;
constexpr u32 total_size = 0x1E6B0;
constexpr u32 record_offset = 16;       // the record's bytes start here
constexpr u32 admin_offset = 0x6010;    // end of the record area, start of the administration block
static_assert(fields_fit(size, flag, word, data));
}  // namespace save_buffer

// QueueRecord (128 bytes).
namespace queue_rec {
constexpr Field<u8, 0> flag;
constexpr u32 list_a = 48;  // manager objects, owned
constexpr u32 list_b = 68;  // 4-byte id blocks, owned
constexpr u32 team_words = 48;
constexpr Field<u32, 120> blob;
constexpr Field<i32, 124> blob_capacity;
constexpr u32 size = 128;
constexpr u32 blob_default_capacity = 0x2000;
static_assert(fields_fit(size, flag, blob, blob_capacity));
}  // namespace queue_rec

// ModeOptionSet (48 bytes), ModeTableEntry (52: set flag, then the set) and the block of tables.
namespace mode_set {
constexpr u32 size = 48;
constexpr u32 option(u32 n) { return 4 + 4 * n; }
constexpr Field<i32, 44> total;
}  // namespace mode_set
namespace mode_entry {
constexpr Field<u8, 0> set_flag;
constexpr u32 options = 4;
constexpr u32 size = 52;
}  // namespace mode_entry
namespace mode_block {
constexpr u32 current = 0;
constexpr u32 tables = 52;        // four tables of 11 entries, 572 bytes each
constexpr u32 entries = 11;
constexpr u32 table_size = entries * mode_entry::size;
constexpr u32 table(u32 t) { return tables + t * table_size; }
constexpr u32 index_words = 2340;  // four selected indexes, tables A to D
constexpr u32 size = 2356;
}  // namespace mode_block
