// The player's save record and the records inside it: the save buffer, the queue records and the
// game-mode option tables. Offsets are bytes from the start of each record.
#pragma once
#include <initializer_list>
#include "game/toolkit/toolkit.h"
#include "game/console/input/control_options.h"

// SaveRecord (3612 bytes): one global instance holds everything saved for the local player.
namespace save_rec {
constexpr Field<u32, 0> vtable;
constexpr Field<u16, 4> version;
constexpr Field<u8, 6> dirty;
constexpr u32 name = 8;            // 21 UTF-16 units
constexpr u32 name_units = 21;
constexpr u32 control_options = control_opts::in_save_record;  // ControlOptions, 28 bytes per player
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
// The scalar settings between the name and the control options, and the session values after
// the session floats (named by offset where their meaning is not known).
constexpr Field<i32, 52> session_value_local;  // 0..2
constexpr Field<u8, 56> flag56;
constexpr Field<u8, 60> value60;
constexpr Field<u8, 61> switch61;
constexpr Field<u8, 62> switch62;
constexpr Field<u8, 63> switch63;
constexpr Field<u32, 64> word64;
constexpr Field<u32, 68> word68;
constexpr Field<i32, 524> session_count_single;
constexpr Field<i32, 528> session_count_b;
constexpr Field<i32, 532> session_count_a;
constexpr Field<i32, 536> session_value_net;  // 0..2
constexpr Field<i32, 540> setting540;
constexpr Field<i32, 544> setting544;
constexpr Field<i32, 548> setting548;
constexpr Field<i32, 552> setting552;
constexpr u32 text1 = 3118, text2 = 3180, text3 = 3282;
constexpr u32 queue1 = 3344, queue2 = 3472;
constexpr u32 buffer = 3600;
constexpr u32 size = 3612;
constexpr u16 layout_version = 12;
static_assert(fields_fit(size, vtable, version, dirty, word3112, save_enable, content_flags, session_value_local, flag56,
                         value60, switch61, switch62, switch63, word64, word68, session_count_single, session_count_b,
                         session_count_a, session_value_net, setting540, setting544, setting548, setting552));
}  // namespace save_rec

// The two small sections at +52 and +60 of the save record, as their writers and readers see them
// (a0 the section's first byte).
namespace value52 {
constexpr Field<u32, 0> value;
constexpr Field<u8, 4> flag;
}  // namespace value52
namespace bytes60 {
constexpr u32 bytes = 0;  // four bytes: a value, then three switches
constexpr Field<u8, 0> value;
constexpr Field<u8, 1> switch_1;
constexpr Field<u8, 2> switch_2;
constexpr Field<u8, 3> switch_3;
constexpr Field<u32, 4> word_a;
constexpr Field<u32, 8> word_b;
}  // namespace bytes60

// StatEntry (12 bytes), 27 of them after the 18 counters of the statistics block.
namespace stat_entry_rec {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> wins;
constexpr Field<i32, 8> best;  // -1 = none
constexpr u32 size = 12;
static_assert(fields_fit(size, key, wins, best));
}  // namespace stat_entry_rec

// PlayerRecord (188 bytes) as the save sees it: the flag arrays, four choice slots and a last word.
namespace player_rec {
constexpr u32 choice_slots = 136;  // four ChoiceSlot records, 12 bytes apart
constexpr Field<u32, 184> last_word;
constexpr u32 size = 188;
}  // namespace player_rec
namespace choice_slot {
constexpr Field<u32, 0> word_a;  // saved as four raw bytes
constexpr Field<u32, 4> word_b;  // saved as four raw bytes
constexpr Field<u8, 8> byte_a;
constexpr Field<u8, 9> byte_b;
constexpr u32 size = 12;
}  // namespace choice_slot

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
// The hub snapshot: a turn of the board kept by a save or across a battle.
constexpr Field<u8, 0> valid;  // non-zero: the record holds a saved turn (and its blob goes into the save data)
constexpr Field<u32, 4> map_key;
constexpr Field<u32, 8> variant_word;  // the two words the team codes come from
constexpr Field<u32, 12> side_word;
constexpr Field<u32, 16> record_select;
constexpr Field<u8, 20> new_campaign;
constexpr Field<u32, 24> phase_code;
constexpr Field<u32, 28> resume_view;  // the view mode the turn resumes in
constexpr Field<u32, 32> current_team;  // object ids (999 = none)
constexpr Field<u32, 36> source_location;
constexpr Field<u32, 40> target_location;
constexpr Field<u8, 44> first_snapshot;  // the hub's flag bytes
constexpr Field<u8, 45> keep_turn;
constexpr Field<u8, 46> side0_byte;
constexpr Field<u8, 47> side1_byte;
constexpr u32 plan = 48;    // the computer team's plan record
constexpr u32 list_a = 48;  // manager objects, owned
constexpr u32 list_b = 68;  // 4-byte id blocks, owned
constexpr u32 team_words = 48;
constexpr Field<u32, 88> word_88;
constexpr Field<u32, 92> word_92;
constexpr Field<u32, 96> id_96;
constexpr Field<u32, 100> id_100;
constexpr Field<u32, 104> word_104;
constexpr Field<u32, 108> id_108;
constexpr Field<u32, 112> word_112;
constexpr Field<u8, 116> byte_116;
constexpr Field<u32, 120> blob;  // the stream buffer of the board's object stream
constexpr Field<i32, 124> blob_capacity;
constexpr u32 size = 128;
constexpr u32 blob_default_capacity = 0x2000;
static_assert(fields_fit(size, valid, map_key, variant_word, side_word, record_select, new_campaign, phase_code, resume_view,
                         current_team, source_location, target_location, first_snapshot, keep_turn, side0_byte, side1_byte,
                         word_88, word_92, id_96, id_100, word_104, id_108, word_112, byte_116, blob, blob_capacity));
}  // namespace queue_rec

// ModeOptionSet (48 bytes), ModeTableEntry (52: set flag, then the set) and the block of tables.
namespace mode_set {
constexpr Field<u32, 0> word0;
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

// Gives the unlock progress tree's nodes back and leaves it empty.
void clear_unlock_tree(CpuContext& ctx);
