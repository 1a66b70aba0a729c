// What a hosted session answers to machines that query it (server, player and team keys, plus
// one extra key of our own whose value is the option word), and the 108-byte description of a
// session: of this machine's own, or of a server found in a list.
// The network layer calls each of these by name and adds the answer to its report.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/transport/entries.h"
#include "game/netproto/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/session/online/entries.h"

namespace {
constexpr u32 RECORD_NAME_OFFSET = 4;   // a configuration record's name text
constexpr u32 RECORD_KEY_OFFSET = 32;   // ... and its level key word
constexpr u32 LEVEL_TEXT_BYTES = 256;
constexpr u32 MODE_TEXT_INDEX = 3;
constexpr u32 TEAM_COUNT = 2;
constexpr u32 VARIANT_CURRENT = 2;      // asks the team code lookup for the session's own variant
constexpr u32 EXTRA_KEY_ID = 60;
constexpr u32 EXTRA_KEY_COUNT = 1;

// The player's record, as the report reads it.
namespace prec {
constexpr Field<i16, 72> value_a;
constexpr Field<i16, 74> value_b;
constexpr Field<u32, 132> team;
}  // namespace prec

// The live record of a player id in the player table: marked nodes and records being removed
// are passed over; 999 finds nothing.
u32 player_record(u32 id) { return id_table_find(entry::all_objects_table, id, true, Flavour::game); }

u32 current_level_word() {
    const u32 record = entry::cfg_record_current.get();
    return record != 0 ? rd32(record + RECORD_KEY_OFFSET) : 0u;
}
}  // namespace

// ---- Server keys ----------------------------------------------------------------------------------

// The level text (as report_level_text): refilled from the current record's name and the variant's
// text; without a current record the last text stays.
GUEST_FUNCTION_DIRECT(report_session_text) {
    const u32 buffer = entry::report_level_text_buffer;
    if (const u32 record = entry::cfg_record_current.get(); record != 0) {
        const u32 variant_text = gcall<entry::team_table_entry>(ctx, (u32)entry::global_mode_word.get());
        gcall<entry::text_printf>(ctx, buffer, entry::report_level_text_format, LEVEL_TEXT_BYTES, 1u,
                                  rd32(record + RECORD_NAME_OFFSET), variant_text);
    }
    ctx.v0() = buffer;
}

// The game type's name (as report_game_type_text).
GUEST_FUNCTION_DIRECT(report_game_type_name) { ctx.v0() = gcall<entry::session_game_type_name>(ctx); }

// Which entry of the image's mode text table the layer reports (as report_mode_text_index).
GUEST_FUNCTION_DIRECT(report_text_index) { ctx.v0() = MODE_TEXT_INDEX; }

GUEST_FUNCTION_DIRECT(report_team_count) { ctx.v0() = TEAM_COUNT; }

// A fixed 1 (as report_constant_one).
GUEST_FUNCTION_DIRECT(report_value_one) { ctx.v0() = 1; }

// The game-type limit in force, a signed 16-bit value widened (as report_game_type_limit).
GUEST_FUNCTION_DIRECT(report_slot_value) {
    ctx.v0() = (u32)(i32)(i16)gcall<entry::player_slot_get_fwd>(ctx);
}

// The round's time float, pushed away from zero by the image's bias and cut toward zero, with the
// guest's saturation (as report_rounded_value).
GUEST_FUNCTION_DIRECT(report_time_value) {
    const float t = entry::round_time_limit.get();
    const float bias = entry::report_round_bias.get();
    ctx.v0() = f32_to_word(t > 0.0f ? t + bias : t - bias);
}

// The current record's level word, 0 without one (as report_level_word).
GUEST_FUNCTION_DIRECT(report_config_value) { ctx.v0() = current_level_word(); }

GUEST_FUNCTION_DIRECT(report_game_type) { ctx.v0() = (u32)entry::session_game_type.get(); }

// ---- Player and team keys -------------------------------------------------------------------------

// a0 player id; v0 the record's first 16-bit value widened, 0 without a record (as
// report_player_value_a).
GUEST_FUNCTION_DIRECT(report_player_counter_a) {
    const u32 record = player_record(ctx.a0());
    ctx.v0() = record != 0 ? (u32)(i32)get(record, prec::value_a) : 0u;
}

// a0 player id; the second 16-bit value (as report_player_value_b).
GUEST_FUNCTION_DIRECT(report_player_counter_b) {
    const u32 record = player_record(ctx.a0());
    ctx.v0() = record != 0 ? (u32)(i32)get(record, prec::value_b) : 0u;
}

// a0 player id; the side of the record's team, 0 without a record.
GUEST_FUNCTION_DIRECT(report_player_side) {
    const u32 record = player_record(ctx.a0());
    ctx.v0() = record != 0 ? gcall<entry::team_to_side>(ctx, get(record, prec::team)) : 0u;
}

// a0 team index; the UTF-16 name of team 0 or 1, the image's fallback text for any other index.
GUEST_FUNCTION_DIRECT(report_team_name) {
    const i32 index = (i32)ctx.a0();
    if (index < 0 || index >= (i32)TEAM_COUNT) {
        ctx.v0() = entry::report_team_fallback_text;
        return;
    }
    const u32 code = gcall<entry::team_code_for_side>(ctx, (u32)index, VARIANT_CURRENT);
    ctx.v0() = gcall<entry::team_name_text>(ctx, code);
}

// a0 team index; always 0 (as report_team_value_zero).
GUEST_FUNCTION_DIRECT(report_team_value) { ctx.v0() = 0; }

// ---- The extra key -----------------------------------------------------------------------------------

GUEST_FUNCTION_DIRECT(report_extra_key_count) { ctx.v0() = EXTRA_KEY_COUNT; }

// a0 index; the key's id for index 0, else 0.
GUEST_FUNCTION_DIRECT(report_extra_key_id) { ctx.v0() = ctx.a0() == 0 ? EXTRA_KEY_ID : 0u; }

// a0 index; the key's name text for index 0, else the image's other text.
GUEST_FUNCTION_DIRECT(report_extra_key_name) {
    ctx.v0() = ctx.a0() == 0 ? entry::report_extra_key_text : entry::report_extra_key_other_text;
}

// a0 key id, a1 report buffer. For the extra key: the packed options go in as a number, v0 = 1.
// Any other key: the buffer is left alone, v0 = 0.
GUEST_FUNCTION_DIRECT(report_extra_key_value) {
    const u32 key = ctx.a0(), buffer = ctx.a1();
    if (key != EXTRA_KEY_ID) {
        ctx.v0() = 0;
        return;
    }
    const u32 options = gcall<entry::session_options_pack>(ctx);
    gcall<entry::report_buffer_add_int>(ctx, buffer, options);
    ctx.v0() = 1;
}

// ---- Session descriptions ------------------------------------------------------------------------

// The local description (as local_session_desc_get): its buffer is made once and kept for the run,
// then refilled for the current session. Callers read it through the buffer and size words.
GUEST_FUNCTION_DIRECT(net_session_desc_ensure) {
    if (entry::net_session_desc_buffer.get() == 0) {
        const u32 size = gcall<entry::session_desc_size>(ctx);
        entry::net_session_desc_buffer.set(gcall<entry::cxx_operator_new_array>(ctx, size));
        entry::net_session_desc_length.set(size);
    }
    gcall<entry::session_info_build_current>(ctx, entry::net_session_desc_buffer.get());
}

// a0 a listed server, a1 a 108-byte buffer (as session_desc_from_server). The server's packed
// options and level key (0 when it reported none) and the local record of that key, if this
// machine has one, make the description.
GUEST_FUNCTION_DIRECT(session_description_build) {
    const u32 server = ctx.a0(), buffer = ctx.a1();
    const u32 options = gcall<entry::server_record_get_int>(ctx, server, entry::report_extra_key_text, 0u);
    const u32 key = gcall<entry::server_record_get_int>(ctx, server, entry::server_level_key_name, 0u);
    const u32 record = gcall<entry::cfg_record_find>(ctx, key, 1u);
    gcall<entry::session_info_build>(ctx, buffer, record, options);
}
