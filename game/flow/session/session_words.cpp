// The session words: the game-mode bit, the session's game type and mode, the current
// configuration record, the three-way session settings and the authority query.
//
// These are tiny accessors called from all over the game, so each keeps the exact range rule
// its callers depend on. Settings that exist in a single-player and two networked variants pick
// their variant the same way everywhere (session_variant below).
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/platform/entries.h"
#include "game/gameplay/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/entries.h"
#include "runtime/shell/server_hooks.h"

namespace {
constexpr i32 GAME_TYPE_MAX = 5;
constexpr i32 GAME_TYPE_RECORD_PARAMS = 5;  // the game type that takes its mode values from the record
constexpr i32 GAME_TYPE_CAPPED = 4;         // the game type whose session count is capped
constexpr u32 CAPPED_COUNT = 10;
constexpr u32 RECORD_KEY_OFFSET = 32;
constexpr u32 NAMED_LEVELS = 8;             // list positions above this raise the name flag

// Offsets in the save record of the three variants of each setting (single, networked B, A).
constexpr u32 COUNT_OFFSETS[3] = {524, 528, 532};
constexpr u32 FLOAT_OFFSETS[3] = {512, 516, 520};
constexpr u32 VALUE_LOCAL_OFFSET = 52;
constexpr u32 VALUE_NET_OFFSET = 536;
constexpr u32 SERVER_SWITCH_OFFSET = 3624;

bool valid_mode_bit(u32 v) { return v == 0 || v == 1 || v == 2 || v == 4 || v == 8; }

// 0: single-player, 1: networked B, 2: networked A.
u32 session_variant() {
    if (entry::networked_switch.get() == 0 && entry::local_player_count.get() == 1) return 0;
    return entry::networked_variant_b.get() != 0 ? 1u : 2u;
}

u32 session_count_addr() { return entry::save_record + COUNT_OFFSETS[session_variant()]; }
}  // namespace

GUEST_FUNCTION(mode_flags_set, 0x089EFCCC) {
    const u32 value = ctx.a0();
    if (valid_mode_bit(value)) entry::mode_flags.set(value);
}

GUEST_COPIES(mode_flags_get, 0x089EFD54, 0x089EFD08) { ctx.v0() = entry::mode_flags.get(); }

GUEST_FUNCTION(mode_flags_address, 0x089EFD14) { ctx.v0() = entry::mode_flags.addr; }

// Game types above 5 are ignored, and so are negative ones: the option packer places the type in
// bits 16..23 without masking, so a negative type would spill into the authority bit.
GUEST_FUNCTION(session_game_type_set, 0x089EFD60) {
    const i32 type = (i32)ctx.a0();
    if (type >= 0 && type <= GAME_TYPE_MAX) entry::session_game_type.set(type);
    ctx.v0() = (u32)type;
}

GUEST_FUNCTION(session_game_type_name, 0x089EFD78) {
    ctx.v0() = gcall<entry::game_type_name>(ctx, (u32)entry::session_game_type.get());
}

GUEST_REGION(cfg_record_select, 0x089EFC20, 0x089EFC64) {
    switch (GUEST_LABEL(cfg_record_select)) {
    case cfg_record_select_label::at_089EFC20:
        break;
    case cfg_record_select_label::at_089EFC64:  // the epilogue: v0 already holds the answer
        return;
    }
    const u32 record = ctx.a0();
    entry::mode_flags.set(0);
    if (record == 0) {
        entry::cfg_record_current.set(0);
        ctx.v0() = 0;
        return;
    }
    entry::cfg_record_current.set(record);
    if (entry::session_game_type.get() == GAME_TYPE_RECORD_PARAMS) {
        entry::mode_flags.set(gcall<entry::cfg_record_next_mode>(ctx, record));
        entry::global_mode_word.set((i32)gcall<entry::cfg_record_default_mode_word>(ctx, record));
        const u32 index = gcall<entry::level_index_of_key>(ctx, rd32(record + RECORD_KEY_OFFSET));
        entry::cfg_name_flag.set(index > NAMED_LEVELS ? 1 : 0);
    }
    ctx.v0() = 1;
}

// Looks a record up by key and makes it current. It never creates one: keys arrive from other
// machines, and a record exists only for content found on this disc.
GUEST_FUNCTION(cfg_record_select_by_key, 0x089EFBFC) {
    const u32 key = ctx.a0();
    const u32 record = gcall<entry::cfg_record_find>(ctx, key, 1u);
    ctx.v0() = gcall<entry::cfg_record_select>(ctx, record);
}

// The object the mode code is read from: its record (+24) holds the code's two letters.
namespace mode_code_source {
constexpr Field<u32, 24> record;
constexpr Field<u8, 12> letter0;  // of the record
constexpr Field<u8, 13> letter1;
}  // namespace mode_code_source

GUEST_FUNCTION(cfg_record_mode_code, 0x089EFD20) {

    const u32 object = ctx.a0();
    const u32 record = get(object, mode_code_source::record);
    // The two letters and a terminator go in a small scratch area on the guest stack.
    const u32 text = ctx.sp() - 16;
    wr8(text, get(record, mode_code_source::letter0));
    wr8(text + 1, get(record, mode_code_source::letter1));
    wr8(text + 2, 0);
    const u32 saved_sp = ctx.sp();
    ctx.sp() = text;
    const u32 code = gcall<entry::mode_bit_parse>(ctx, text);
    ctx.sp() = saved_sp;
    ctx.v0() = code;
}

GUEST_FUNCTION(session_value_select, 0x089F14B0) {
    if (entry::net_session_networked.get() == 0) {
        ctx.v0() = rd32(entry::save_record + VALUE_LOCAL_OFFSET);
    } else if (entry::net_host_handler.get() != 0) {
        ctx.v0() = rd32(entry::save_record + VALUE_NET_OFFSET);
    } else {
        ctx.v0() = entry::session_value_remote.get();
    }
}

GUEST_FUNCTION(session_count_limit_set, 0x089F1338) {
    const u32 value = ctx.a0();
    wr32(session_count_addr(), value);
    ctx.v0() = value;
}

// 0x089F13C4 is the read of the chosen word, but which register holds its address there is not
// known: entering there is fatal.
GUEST_REGION(session_count_limit_get, 0x089F1388, 0x089F13C4, 0x089F13DC) {
    u32 count = 0;
    switch (const session_count_limit_get_label at = GUEST_LABEL(session_count_limit_get)) {
    case session_count_limit_get_label::at_089F1388:
        count = rd32(session_count_addr());
        break;
    case session_count_limit_get_label::at_089F13C4:
        label_fatal(ctx, at);
    case session_count_limit_get_label::at_089F13DC:  // the final return: a0 holds the answer
        ctx.v0() = ctx.a0();
        return;
    }
    if (entry::session_game_type.get() == GAME_TYPE_CAPPED && count > CAPPED_COUNT) count = CAPPED_COUNT;
    ctx.v0() = count;
}

GUEST_FUNCTION(session_counts_save, 0x089F1400) {
    for (u32 i = 0; i < 3; ++i) wr32(entry::session_counts_saved + 4 * i, rd32(entry::save_record + COUNT_OFFSETS[i]));
}

GUEST_FUNCTION(session_counts_restore, 0x089F1430) {
    for (u32 i = 0; i < 3; ++i) wr32(entry::save_record + COUNT_OFFSETS[i], rd32(entry::session_counts_saved + 4 * i));
}

GUEST_FUNCTION(session_float_get, 0x089F1460) {
    ctx.f[0] = rd32(entry::save_record + FLOAT_OFFSETS[session_variant()]);
}

GUEST_FUNCTION(server_option_enabled, 0x089F14EC) {
    ctx.v0() = entry::net_session_networked.get() != 0 && rd8(entry::save_record + SERVER_SWITCH_OFFSET) != 0 ? 1u : 0u;
}

GUEST_FUNCTION(session_mode_set, 0x089F1510) {
    const i32 mode = (i32)ctx.a0();
    if (mode >= 1 && mode <= 6) entry::session_mode.set(mode);
    ctx.v0() = (u32)mode;
}

GUEST_REGION(mode_flags_query, 0x089F152C, 0x089F1570) {
    switch (const mode_flags_query_label at = GUEST_LABEL(mode_flags_query)) {
    case mode_flags_query_label::at_089F152C:
        break;
    case mode_flags_query_label::at_089F1570:
        label_fatal(ctx, at);
    }
    const u32 team = ctx.a0();
    const u32 flags = entry::mode_flags.get();
    if (team == 4) {
        ctx.v0() = flags == 4 ? 1u : 0u;
    } else if (flags == 4) {
        ctx.v0() = 1;
    } else if (entry::session_game_type.get() != 0) {
        ctx.v0() = 0;
    } else {
        ctx.v0() = gcall<entry::team_objective_count_get>(ctx, team, 1u) == 0 ? 1u : 0u;
    }
}

// The runtime's dedicated-server hook reads the local answer from s1 and may force it to 1.
GUEST_REGION(has_local_authority, 0x089F15B4, 0x089F15E8) {
    switch (const has_local_authority_label at = GUEST_LABEL(has_local_authority)) {
    case has_local_authority_label::at_089F15B4:
        break;
    case has_local_authority_label::at_089F15E8:
        label_fatal(ctx, at);
    }
    const u32 type = ctx.a0();
    u32 local = 0;
    if (entry::session_authority_flag.get() != 0) {
        local = 1;
    } else if (entry::net_session_networked.get() != 0) {
        local = 0;
    } else {
        local = gcall<entry::net_mode_in_2_or_7_to_10>(ctx) == 0 ? 1u : 0u;
    }
    if (type == 5) {
        ctx.v0() = 1;
        return;
    }
    {
        SavedRegs<R_S1> keep(ctx);
        ctx.r[R_S1] = local;
        dedicated_force_flag_hook(ctx);
        local = ctx.r[R_S1];
    }
    ctx.v0() = type == 0 ? local : 0u;
}

GUEST_FUNCTION(session_settings_reset, 0x089EFBD4) { gcall<entry::mode_tables_fill_presets>(ctx, entry::save_record); }

GUEST_FUNCTION(session_noop, 0x089EFBF4) {}
