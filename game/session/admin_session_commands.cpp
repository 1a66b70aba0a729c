// The administration commands that prepare a session and run the map rotation: host or join,
// show or change the map, add, remove, clear and list rotation entries, end the level for the
// rotation's next entry, and read or change the session's game type. They only set what the game flow reads at its next session start
// or level change; none of them sends anything over the network.
#include "game/session/admin.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"

namespace {
using admin::print;

constexpr u32 NO_GAME_TYPE = 6;
constexpr u32 GAME_TYPES = 6;
constexpr u32 NO_ERA = 2;
constexpr i32 FLOW_PLAYING = 3;
constexpr i32 START_FROM_CONSOLE = 1;
constexpr i32 SESSION_MODE_JOIN = 3;
constexpr u32 ADDRESS_BYTES = 32;   // the session address text, terminator included
constexpr u32 MAP_CODE_BYTES = 32;  // AddMap keeps at most 31 characters of the map code
constexpr u32 MAP_NAME_BYTES = 256;
constexpr u32 ZONE_UNITS = 3;       // two characters of a zone's name and the terminator
constexpr u32 ZONE_VALUES[] = {0, 2, 4, 8};
constexpr u32 TEXT_LIMIT = 0x10000;  // a console line is far shorter

// The parts of a configuration record and of the record walk that the listings read.
namespace cfgrec {
constexpr Field<u32, 0> name;  // the text the listings print
constexpr Field<u8, 28> hidden;
constexpr u32 node_key = 4;    // a walk lists tree nodes: the record follows the node's key word
}  // namespace cfgrec
namespace cfgwalk {
constexpr Field<u32, 4> nodes;
constexpr Field<u32, 8> count;
}  // namespace cfgwalk

// A map rotation entry.
namespace rotentry {
constexpr Field<u32, 0> record;
constexpr Field<u32, 4> game_type;
constexpr Field<u32, 8> era;
constexpr Field<u32, 12> zone;
constexpr u32 size = 16;
static_assert(fields_fit(size, record, game_type, era, zone));
}  // namespace rotentry

bool flag(u32 v) { return (v & 0xFFu) != 0; }

u32 unit(u32 text) { return rd16(text); }
u32 skip_spaces(u32 t) {
    LoopBound bound("console argument", TEXT_LIMIT);
    while (unit(t) == ' ') {
        bound.step();
        t += 2;
    }
    return t;
}
u32 skip_word(u32 t) {
    LoopBound bound("console argument", TEXT_LIMIT);
    while (unit(t) != 0 && unit(t) != ' ') {
        bound.step();
        t += 2;
    }
    return t;
}

bool begins_with(CpuContext& ctx, u32 text, u32 word, u32 units) {
    return gcall<entry::wstr_nicmp>(ctx, text, word, units) == 0;
}

u32 zone_text(CpuContext& ctx, u32 zone) { return gcall<entry::mode_bit_name>(ctx, zone); }
u32 record_name(u32 record) { return get(record, cfgrec::name); }

// The maps a host may switch to: every record the walk lists that is not hidden. Nothing is
// printed while another walk runs.
void list_maps(CpuContext& ctx) {
    const u32 walk = gcall<entry::cfg_iter_begin>(ctx);
    if (walk == 0) return;
    print(ctx, entry::admin_map_list_header);
    const u32 nodes = get(walk, cfgwalk::nodes), count = get(walk, cfgwalk::count);
    for (u32 i = 0; i < count; ++i) {
        const u32 record = rd32(nodes + 4 * i) + cfgrec::node_key;
        if (get(record, cfgrec::hidden) == 0) print(ctx, entry::admin_map_list_row, record_name(record));
    }
    gcall<entry::cfg_iter_end>(ctx);
}

bool hosting_a_level() { return entry::net_host_handler.get() != 0 && entry::flow_state.get() == FLOW_PLAYING; }
}  // namespace

// a0 address of a word holding a UTF-16 text: v0 the game type 0..5 whose first or second
// name begins the text (letter case ignored), the word moved past it; 6 and the word unchanged
// when none does.
GUEST_FUNCTION_DIRECT(game_type_parse) {
    const u32 cursor = ctx.a0();
    const u32 text = rd32(cursor);
    for (u32 type = 0; type < GAME_TYPES; ++type) {
        for (const u32 name : {gcall<entry::game_type_text_a>(ctx, type), gcall<entry::game_type_text_b>(ctx, type)}) {
            if (name == 0) continue;  // a type without that text matches nothing
            const u32 units = gcall<entry::wstr_len>(ctx, name);
            if (!begins_with(ctx, text, name, units)) continue;
            wr32(cursor, text + 2 * units);
            ctx.v0() = type;
            return;
        }
    }
    ctx.v0() = NO_GAME_TYPE;
}

// a0 help flag. The next session start hosts a networked session.
GUEST_FUNCTION(cmd_host_server, 0x08B34D90) {
    ctx.v0() = 1;
    if (flag(ctx.a0())) return admin::print_done(ctx, entry::admin_host_usage);
    entry::top_mode_request.set(START_FROM_CONSOLE);
    entry::local_player_count.set(1);
    entry::session_server_flag.set(1);
    entry::networked_switch.set(1);
    entry::networked_variant_b.set(1);
}

// a0 the host's address (UTF-16), a1 no argument, a2 help flag. The next session start joins it.
GUEST_FUNCTION(cmd_join_server, 0x08B34DF8) {
    const u32 text = ctx.a0();
    ctx.v0() = 1;
    if (flag(ctx.a2()) || flag(ctx.a1())) return admin::print_done(ctx, entry::admin_join_usage);
    entry::local_player_count.set(1);
    entry::session_server_flag.set(0);
    entry::networked_variant_b.set(1);
    entry::networked_switch.set(1);
    GuestFrame frame(ctx, ADDRESS_BYTES);
    gcall<entry::text_printf>(ctx, frame.at(0), entry::admin_text_format, ADDRESS_BYTES, 1u, text);
    gcall<entry::session_text_a_set>(ctx, frame.at(0));
    gcall<entry::session_mode_set>(ctx, SESSION_MODE_JOIN);
    entry::top_mode_request.set(START_FROM_CONSOLE);
    ctx.v0() = 1;
}

// a0 map code (UTF-16) or empty, a1 no argument, a2 help flag. Without a code: the current map
// and the list; with a known one, a host in a running level changes to it.
GUEST_FUNCTION(cmd_map, 0x08B34E94) {
    const u32 text = ctx.a0();
    ctx.v0() = 1;
    if (flag(ctx.a2())) return admin::print_done(ctx, entry::admin_map_usage);
    if (flag(ctx.a1())) {
        if (const u32 current = entry::cfg_record_current.get()) {
            const u32 name = record_name(current);
            const u32 zone = zone_text(ctx, entry::mode_flags.get());
            print(ctx, entry::admin_map_current, name, zone);
        } else {
            print(ctx, entry::admin_map_none);
        }
        list_maps(ctx);
        ctx.v0() = 1;
        return;
    }
    GuestFrame frame(ctx, MAP_NAME_BYTES);
    gcall<entry::text_printf>(ctx, frame.at(0), entry::admin_text_format, MAP_NAME_BYTES, 1u, text);
    const u32 record = gcall<entry::cfg_record_find>(ctx, gcall<entry::hash_path>(ctx, frame.at(0)), 0u);
    if (record == 0) {
        print(ctx, entry::admin_map_unknown);
        list_maps(ctx);
    } else if (hosting_a_level()) {
        gcall<entry::cfg_record_select>(ctx, record);
        gcall<entry::flow_abort_to_results>(ctx);
    }
    ctx.v0() = 1;
}

// a0 help flag. A host in a running level ends it and goes on with the rotation; v0 0 otherwise.
GUEST_FUNCTION(cmd_next_map, 0x08B35170) {
    if (flag(ctx.a0())) {
        print(ctx, entry::admin_next_map_usage);
        ctx.v0() = 1;
        return;
    }
    if (!hosting_a_level()) {
        ctx.v0() = 0;
        return;
    }
    gcall<entry::flow_round_end_request>(ctx);
    ctx.v0() = 1;
}

// a0 "map [game type] [era] [zone]" (UTF-16), a1 no argument, a2 help flag: appends a rotation
// entry. What the line leaves out comes from the last entry, or from the session when the
// rotation is empty. v0 0 for an unknown map or a refused entry.
GUEST_FUNCTION(cmd_add_map, 0x08B351E0) {
    u32 text = ctx.a0();
    if (flag(ctx.a2()) || flag(ctx.a1())) {
        print(ctx, entry::admin_add_map_usage);
        gcall<entry::console_output>(ctx, entry::admin_add_map_usage_2);
        ctx.v0() = 1;
        return;
    }
    GuestFrame frame(ctx, MAP_CODE_BYTES + 8);
    const u32 code = frame.at(0), cursor = frame.at(MAP_CODE_BYTES);
    // The map code: the first word, one byte per character. A longer word than the buffer
    // holds is cut; the rest of the word is passed over all the same.
    u32 n = 0;
    LoopBound bound("console argument", TEXT_LIMIT);
    for (; unit(text) != 0 && unit(text) != ' '; text += 2) {
        bound.step();
        if (n + 1 < MAP_CODE_BYTES) wr8(code + n++, (u8)unit(text));
    }
    wr8(code + n, 0);

    u32 type = NO_GAME_TYPE, era = NO_ERA;
    u32 zone = gcall<entry::session_state_is_2_or_3>(ctx) != 0 ? entry::mode_flags.get() : 0u;
    text = skip_spaces(text);
    if (unit(text) != 0) {
        wr32(cursor, text);
        type = gcall<entry::game_type_parse>(ctx, cursor);
        text = skip_spaces(rd32(cursor));
    }
    if (unit(text) != 0) {
        const struct {
            u32 word, units, era;
        } eras[] = {{entry::admin_era_0_long, 7, 0},
                    {entry::admin_era_0_short, 5, 0},
                    {entry::admin_era_1_long, 7, 1},
                    {entry::admin_era_1_short, 3, 1}};
        for (const auto& e : eras) {
            if (!begins_with(ctx, text, e.word, e.units)) continue;
            era = e.era;
            break;
        }
        text = skip_spaces(skip_word(text));
    }
    if (unit(text) != 0) {
        const u32 scratch = entry::admin_zone_scratch;
        for (const u32 value : ZONE_VALUES) {
            gcall<entry::text_printf_alt>(ctx, scratch, entry::admin_zone_format, ZONE_UNITS, 1u, zone_text(ctx, value));
            if (!begins_with(ctx, scratch, text, 2)) continue;
            zone = value;
            break;
        }
    }
    const u32 count = entry::rotation_count.get();
    if (const u32 last = count != 0 ? gcall<entry::rotation_entry_get>(ctx, count - 1) : 0u) {
        if (era == NO_ERA) era = get(last, rotentry::era);
        if (type == NO_GAME_TYPE) type = get(last, rotentry::game_type);
    } else if (count == 0) {
        if (era == NO_ERA) era = (u32)entry::global_mode_word.get();
        if (type == NO_GAME_TYPE) type = (u32)entry::session_game_type.get();
    }

    const u32 record = gcall<entry::cfg_record_find>(ctx, gcall<entry::hash_path>(ctx, code), 0u);
    if (record == 0) {
        print(ctx, entry::admin_add_map_unknown, code);
        ctx.v0() = 0;
        return;
    }
    if (gcall<entry::rotation_add>(ctx, record, type, era, zone, 0u) == 0) {
        print(ctx, entry::admin_add_map_refused, code);
        ctx.v0() = 0;
        return;
    }
    const u32 type_name = gcall<entry::game_type_name>(ctx, type);
    const u32 era_name = gcall<entry::team_table_entry>(ctx, era);
    const u32 zone_name = zone_text(ctx, zone);
    print(ctx, entry::admin_add_map_added, code, type_name, era_name, zone_name);
    ctx.v0() = 1;
}

// a0 game type text (UTF-16) or empty, a1 no argument, a2 help flag: shows the session's game
// type, or sets it; an unknown text lists the accepted ones.
GUEST_FUNCTION(cmd_game_mode, 0x08B35BC8) {
    const u32 text = ctx.a0();
    ctx.v0() = 1;
    if (flag(ctx.a2()) || flag(ctx.a1())) {
        print(ctx, entry::admin_game_mode_current, gcall<entry::session_game_type_name>(ctx));
        ctx.v0() = 1;
        return;
    }
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), text);
    const u32 type = gcall<entry::game_type_parse>(ctx, frame.at(0));
    if (type == NO_GAME_TYPE) {
        print(ctx, entry::admin_game_mode_unknown);
        print(ctx, entry::admin_game_mode_header);
        for (u32 i = 0; i < GAME_TYPES; ++i) gcall<entry::console_output>(ctx, gcall<entry::game_type_text_a>(ctx, i));
    } else {
        gcall<entry::session_game_type_set>(ctx, type);
        print(ctx, entry::admin_game_mode_set, gcall<entry::session_game_type_name>(ctx));
    }
    ctx.v0() = 1;
}

// a0 rotation index (never negative: the console refuses those), a1 no argument, a2 help flag.
GUEST_FUNCTION(cmd_remove_map, 0x08B35594) {
    const u32 index = ctx.a0();
    if (flag(ctx.a2()) || flag(ctx.a1())) {
        print(ctx, entry::admin_remove_map_usage);
        ctx.v0() = 1;
        return;
    }
    if (index < entry::rotation_count.get()) {
        gcall<entry::rotation_remove>(ctx, index);
        ctx.v0() = 1;
        return;
    }
    print(ctx, entry::admin_remove_map_bad_index);
    ctx.v0() = 0;
}

// a0 help flag.
GUEST_FUNCTION(cmd_clear_map_rotation, 0x08B355FC) {
    if (flag(ctx.a0())) {
        print(ctx, entry::admin_clear_usage);
    } else {
        gcall<entry::rotation_clear>(ctx);
        print(ctx, entry::admin_cleared);
    }
    ctx.v0() = 1;
}

// a0 help flag. Lists the entries by the index RemoveMap takes, then the current index.
GUEST_FUNCTION(cmd_list_map_rotation, 0x08B35640) {
    if (flag(ctx.a0())) {
        print(ctx, entry::admin_rotation_usage);
        ctx.v0() = 1;
        return;
    }
    const u32 count = entry::rotation_count.get();
    if (count == 0) {
        print(ctx, entry::admin_rotation_empty);
        ctx.v0() = 1;
        return;
    }
    print(ctx, entry::admin_rotation_header, count);
    for (u32 i = 0; i < count; ++i) {
        const u32 e = gcall<entry::rotation_entry_get>(ctx, i);
        if (e == 0) break;  // a count past the table's sixteen entries
        const u32 name = record_name(get(e, rotentry::record));
        const u32 type_name = gcall<entry::game_type_name>(ctx, get(e, rotentry::game_type));
        const u32 era_name = gcall<entry::team_table_entry>(ctx, get(e, rotentry::era));
        const u32 zone_name = zone_text(ctx, get(e, rotentry::zone));
        print(ctx, entry::admin_rotation_row, i, name, type_name, era_name, zone_name);
    }
    print(ctx, entry::admin_rotation_current, entry::rotation_index.get());
    ctx.v0() = 1;
}
