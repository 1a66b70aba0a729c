// The loadout editor's console registration and its records: the thirty editor commands, the
// per-player variables bound to each edit record, the construction and destruction of a record
// (its point pair and working copy live on the heap) and the file's static initialiser.
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/frontend/loadout/loadout_commands.h"
#include "game/frontend/loadout/loadout_record.h"
#include "game/libcxx/entries.h"

namespace {
// Counted in two-byte units: the frames below reserve 2 * NAME_UNITS bytes for a name.
constexpr u32 NAME_UNITS = loadout::NAME_UNITS;
// Size of the narrow buffer and also the limit given to text_printf, so the two stay equal and the
// print keeps inside the frame.
constexpr u32 NARROW_BYTES = 128;     // the narrow copy a name is hashed through
constexpr u32 SAVE_CHANGED = 6;       // the save record's changed byte
constexpr u32 PICTURE_WORDS = 8;
// In either of these states one record is set up under number 0, whatever the local player count
// is.
constexpr i32 SINGLE_RECORD_STATE_A = 4, SINGLE_RECORD_STATE_B = 5;

// Selects which console call registers a command, and so which argument form its handler must
// expect.
enum Kind : u32 { NO_ARGUMENT = 0, SIGNED = 2, UNSIGNED = 3 };
struct Command {
    u32 name;
    Kind kind;
    GuestEntry handler;
};

// The console receives the handler as a guest address, so the GuestEntry is converted first. The
// switch has no default: a new Kind needs its own case here, or its commands are silently not
// registered.
void add_command(CpuContext& ctx, const Command& c) {
    const u32 handler = guest_entry_address(c.handler);
    switch (c.kind) {
    case NO_ARGUMENT: gcall<entry::console_add_command_kind0>(ctx, c.name, handler, 1u, 0u); break;
    case SIGNED: gcall<entry::console_add_command_kind2>(ctx, c.name, handler, 1u, 0u); break;
    case UNSIGNED: gcall<entry::console_add_command_kind3>(ctx, c.name, handler, 1u, 0u); break;
    }
}

void add_commands(CpuContext& ctx) {
    // Each kind has to agree with what its handler reads. The UNSIGNED value commands, for
    // instance, take a number in a0 and test the low byte of a1 for a missing argument.
    const Command commands[] = {
        {entry::loadout_cmd_name_01, NO_ARGUMENT, entry::cmd_loadout_editor_open},
        {entry::loadout_cmd_name_02, NO_ARGUMENT, entry::cmd_loadout_editor_close},
        {entry::loadout_cmd_name_03, SIGNED, entry::cmd_loadout_select},
        {entry::loadout_cmd_name_04, UNSIGNED, entry::cmd_loadout_choice_set},
        {entry::loadout_cmd_name_05, NO_ARGUMENT, entry::cmd_loadout_commit},
        {entry::loadout_cmd_name_06, NO_ARGUMENT, entry::cmd_loadout_revert},
        {entry::loadout_cmd_name_07, NO_ARGUMENT, entry::cmd_loadout_back},
        {entry::loadout_cmd_name_08, UNSIGNED, entry::cmd_loadout_value_name},
        {entry::loadout_cmd_name_09, UNSIGNED, entry::cmd_loadout_points_show},
        {entry::loadout_cmd_name_10, UNSIGNED, entry::cmd_loadout_points_total_show},
        {entry::loadout_cmd_name_11, UNSIGNED, entry::cmd_loadout_slot_title},
        {entry::loadout_cmd_name_12, UNSIGNED, entry::cmd_loadout_slot_marker_draw},
        {entry::loadout_cmd_name_13, UNSIGNED, entry::cmd_loadout_slot_cost_show},
        {entry::loadout_cmd_name_14, UNSIGNED, entry::cmd_loadout_slot_focus},
        {entry::loadout_cmd_name_15, UNSIGNED, entry::cmd_loadout_value_browse},
        {entry::loadout_cmd_name_16, UNSIGNED, entry::cmd_loadout_value_info},
        {entry::loadout_cmd_name_17, UNSIGNED, entry::cmd_loadout_value_cost_show},
        {entry::loadout_cmd_name_18, UNSIGNED, entry::cmd_loadout_value_icon_draw},
        {entry::loadout_cmd_name_19, UNSIGNED, entry::cmd_loadout_value_locked_show},
        {entry::loadout_cmd_name_20, UNSIGNED, entry::cmd_loadout_value_available_show},
        {entry::loadout_cmd_name_21, UNSIGNED, entry::cmd_loadout_value_unlocked_show},
        {entry::loadout_cmd_name_22, UNSIGNED, entry::cmd_loadout_value_marked_show},
        {entry::loadout_cmd_name_23, UNSIGNED, entry::cmd_loadout_value_set},
        {entry::loadout_cmd_name_24, NO_ARGUMENT, entry::cmd_loadout_value_reset},
        {entry::loadout_cmd_name_25, NO_ARGUMENT, entry::cmd_loadout_identify},
        {entry::loadout_cmd_name_26, NO_ARGUMENT, entry::cmd_loadout_apply},
        {entry::loadout_cmd_name_27, UNSIGNED, entry::cmd_loadout_item_a_name},
        {entry::loadout_cmd_name_28, UNSIGNED, entry::cmd_loadout_item_b_name},
        {entry::loadout_cmd_name_29, UNSIGNED, entry::cmd_loadout_item_a_icon},
        {entry::loadout_cmd_name_30, NO_ARGUMENT, entry::cmd_loadout_choice_show},
    };
    for (const Command& c : commands) add_command(ctx, c);
}

// Hashes the player's variable name made from `format` and `n`. The wide name is first printed
// into a narrow buffer, because hash_path is given the narrow text.
u32 name_hash(CpuContext& ctx, u32 format, i32 n) {
    // One frame holds both buffers: the wide name from offset 0 and the narrow copy directly after
    // it, at 2 * NAME_UNITS. Only the hash outlives the frame.
    GuestFrame frame(ctx, 2 * NAME_UNITS + NARROW_BYTES);
    const u32 name = loadout::player_name(ctx, format, n, frame.at(0));
    const u32 narrow = frame.at(2 * NAME_UNITS);
    gcall<entry::text_printf>(ctx, narrow, entry::loadout_name_narrow_format, NARROW_BYTES, 1u, name);
    return gcall<entry::hash_path>(ctx, narrow);
}

// INT_ANY takes the whole signed 32-bit range, while INT_POSITIVE starts at 0, so zero is accepted
// too.
enum VarKind { INT_ANY, BOOL, INT_POSITIVE };
// `bound` is the guest address of the storage behind the variable, not a value; that storage has
// to stay in place for as long as the variable is in use.
struct Variable {
    u32 format;
    VarKind kind;
    u32 bound;
};

// Adds the variable when no variable of its name exists, and lets a change mark the save data.
void add_variable(CpuContext& ctx, i32 n, const Variable& v) {
    GuestFrame frame(ctx, 2 * NAME_UNITS);
    const u32 name = loadout::player_name(ctx, v.format, n, frame.at(0));
    // A second setup under the same player number stops here: the existing variable keeps its
    // first binding, and its changed flag is not set again.
    if (gcall<entry::console_find>(ctx, name) != 0) return;
    switch (v.kind) {
    case INT_ANY: gcall<entry::console_add_int>(ctx, name, v.bound, 0x80000000u, 0x7FFFFFFFu, 1u, 0u); break;
    case BOOL: gcall<entry::console_add_bool>(ctx, name, v.bound, 1u, 0u); break;
    case INT_POSITIVE: gcall<entry::console_add_int>(ctx, name, v.bound, 0u, 0x7FFFFFFFu, 1u, 0u); break;
    }
    // Passes the address of the save record's changed byte, not its content. This must follow the
    // add, since the variable is looked up by name.
    gcall<entry::console_set_modified_flag>(ctx, name, entry::save_record + SAVE_CHANGED);
}

// Needs a constructed record, because the points variable is bound inside the heap pair that the
// constructor allocates. The list and menu names are only hashed here; the flag name is both
// hashed and added as a variable.
void record_setup(CpuContext& ctx, u32 r, i32 n) {
    set(r, loadout_edit::player_number, n);
    set(r, loadout_edit::list_var_hash, name_hash(ctx, entry::loadout_var_list_format, n));
    set(r, loadout_edit::menu_var_hash, name_hash(ctx, entry::loadout_var_menu_format, n));
    set(r, loadout_edit::flag_var_hash, name_hash(ctx, entry::loadout_var_flag_format, n));
    // The slot positions are bound to the same record words that loadout_value_indices_sync
    // writes, so a sync shows up in these variables without a console call. Replacing the point
    // pair after this would leave the points variable on the old allocation.
    const Variable variables[] = {
        {entry::loadout_var_points_format, INT_ANY, loadout_points::remaining.at(get(r, loadout_edit::points))},
        {entry::loadout_var_flag_format, BOOL, loadout_edit::browsed_flag.at(r)},
        {entry::loadout_var_slot7_format, INT_POSITIVE, loadout_edit::slot7_position.at(r)},
        {entry::loadout_var_slot8_format, INT_POSITIVE, loadout_edit::slot8_position.at(r)},
        {entry::loadout_var_slot6_format, INT_POSITIVE, loadout_edit::slot6_position.at(r)},
        {entry::loadout_var_slot4_format, INT_POSITIVE, loadout_edit::slot4_position.at(r)},
        {entry::loadout_var_choice_format, INT_POSITIVE, loadout_edit::choice.at(r)},
    };
    for (const Variable& v : variables) add_variable(ctx, n, v);
}
}  // namespace

// Enters the editor's commands, then sets up the current players' records. Several local players
// would number their records from 1, but the image holds one record: only record 0 is set up,
// with the first number.
GUEST_FUNCTION(loadout_console_register, 0x08AF4774) {
    add_commands(ctx);
    // The defaults serve a single player: one record, numbered 0. With two players outside the
    // single-record states, count becomes 2 and first 1; the clamp then cuts count to RECORDS but
    // leaves first alone, so record 0 gets number 1.
    u32 count = 1;
    i32 first = 0;
    const i32 state = entry::top_mode_request.get();
    if (state != SINGLE_RECORD_STATE_A && state != SINGLE_RECORD_STATE_B) {
        const i32 players = entry::local_player_count.get();
        if (players >= 2) {
            count = (u32)players;
            first = 1;
        }
    }
    // Keeps loadout_edit::at inside the record array when there are more players than records.
    if (count > loadout_edit::RECORDS) count = loadout_edit::RECORDS;
    for (u32 i = 0; i < count; ++i) gcall<entry::loadout_record_setup>(ctx, loadout_edit::at(i), (u32)(first + (i32)i));
}

// a0 record, a1 player number: the names' hashes and the record's console variables.
GUEST_FUNCTION(loadout_record_setup, 0x08AF4D0C) { record_setup(ctx, ctx.a0(), (i32)ctx.a1()); }

// a0 record: no side, nothing browsed or chosen, a fresh point pair and an unset working copy.
GUEST_FUNCTION(loadout_record_construct, 0x08AF4C10) {
    const u32 r = ctx.a0();
    set(r, loadout_edit::browsed_flag, u8{0});
    set(r, loadout_edit::reverted, u8{0});
    set(r, loadout_edit::side, loadout_edit::NO_SIDE);
    set(r, loadout_edit::browsed_slot, 0);
    set(r, loadout_edit::word12, 0);
    // Clears word by word with an inclusive end, so flag_var_hash itself is zeroed. The range
    // follows the field order of the record: a field moved between these two offsets is cleared as
    // well.
    for (u32 off = loadout_edit::slot6_position.offset; off <= loadout_edit::flag_var_hash.offset; off += 4) wr32(r + off, 0);
    // Both counters start at START, so nothing counts as spent yet. The pair must exist before
    // loadout_record_setup takes the address of `remaining`.
    const u32 pair = gcall<entry::cxx_operator_new>(ctx, loadout_points::size);
    set(pair, loadout_points::total, loadout_points::START);
    set(pair, loadout_points::remaining, loadout_points::START);
    set(r, loadout_edit::points, pair);
    // Only set_flag is initialised; the other bytes stay as allocated until something such as
    // loadout_working_load copies a whole entry over them.
    const u32 working = gcall<entry::cxx_operator_new>(ctx, loadout_entry::size);
    set(working, loadout_entry::set_flag, u8{0});
    set(r, loadout_edit::working, working);
    set(r, loadout_edit::list_widget, 0u);
    set(r, loadout_edit::word68, 0u);
}

// a0 record: its point pair and working copy given back.
GUEST_FUNCTION(loadout_record_destroy, 0x08AF4CA4) {
    const u32 r = ctx.a0();
    // The record owns both allocations, and each was made with the matching operator new in the
    // constructor. The record itself is static storage and is not freed.
    gcall<entry::cxx_operator_delete>(ctx, get(r, loadout_edit::points));
    gcall<entry::cxx_operator_delete>(ctx, get(r, loadout_edit::working));
}

GUEST_STATIC_INIT(loadout_static_init, 0x08AF5294, 0x08AF5498, 0x08AF54B8) {
    // One body serves both directions: `construct` set builds the file's static data, clear tears
    // the records down.
    if (construct) {
        store_scaled_colours(entry::loadout_colours, entry::loadout_colour_scale);
        // Only record 0 is constructed, while the teardown walks all RECORDS; raising RECORDS
        // means constructing the added ones here too.
        gcall<entry::loadout_record_construct>(ctx, loadout_edit::at(0));
        const u32 blocks[] = {entry::loadout_picture_block_0, entry::loadout_picture_block_1,
                              entry::loadout_picture_block_2, entry::loadout_picture_block_3};
        // Each of the four blocks gets its own copy of the default's 8 words, 32 bytes at offsets
        // 0 to 28.
        for (u32 b : blocks)
            for (u32 i = 0; i < PICTURE_WORDS; ++i) wr32(b + 4 * i, rd32(entry::loadout_picture_default + 4 * i));
    } else {
        // Runs from the last record to the first. The test comes before the decrement, so the
        // unsigned index ends after 0 without wrapping into the body; with one record the body
        // runs once, for i = 0.
        for (u32 i = loadout_edit::RECORDS; i-- > 0;) gcall<entry::loadout_record_destroy>(ctx, loadout_edit::at(i));
    }
}
