// The receiving side of the host's session settings: adopt what the host plays (its level, type,
// variant, flags and limit) and start that level, or merely confirm settings equal to those
// already running. An unknown level ends the session here (code 100). A game type above 5 is
// handed to the type setters, which keep the type as it was; the rest of the settings still
// applies.
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/platform/entries.h"
#include "game/session/host/entries.h"
#include "game/session/host/player_slots.h"
#include "game/session/online/entries.h"
#include "game/campaign/entries.h"

namespace {
constexpr u32 RECORD_KEY_OFFSET = 32;
constexpr u32 UNUSABLE_SETTINGS = 100;  // the game flow's message for settings it cannot play
constexpr u32 MODE_FLAGS_OPEN = 1;

// A host keeps its own limits; elsewhere the value goes to the shared entry while the hub byte is
// set, else to the entry of the session's stored game type (always 0..5 once set).
void store_limit(i16 value) {
    if (entry::net_host_handler.get() != 0) return;
    if (entry::hub_active.get() != 0) {
        entry::game_type_limit_shared.set(value);
        return;
    }
    const i32 type = entry::session_game_type.get();
    if (gtlimit::valid_type(type)) wr16(gtlimit::entry_of(type), (u16)value);
}

bool authority(CpuContext& ctx, u32 type) { return gcall<entry::has_local_authority>(ctx, type) != 0; }

void fail(CpuContext& ctx) { gcall<entry::flow_message_request>(ctx, UNUSABLE_SETTINGS); }

}  // namespace

// a0 a 12-byte settings body to take over (kind 0x8061). Hidden levels are accepted.
GUEST_FUNCTION(session_desc_apply, 0x08B44A10) {
    const u32 s = ctx.a0();
    const u32 key = get(s, ssettings::level_key);
    const u8 type = get(s, ssettings::game_type);
    // Selecting a key this machine does not have leaves no current record (and clears the mode
    // flags) before the session fails.
    if (key == 0 || gcall<entry::cfg_record_select_by_key>(ctx, key) == 0) {
        fail(ctx);
        return;
    }
    gcall<entry::session_game_type_set>(ctx, (u32)type);
    entry::global_mode_word.set(get(s, ssettings::variant));
    if (!authority(ctx, type)) gcall<entry::mode_flags_set>(ctx, (u32)get(s, ssettings::mode_flags));
    store_limit(get(s, ssettings::limit));
    gcall<entry::flow_abort_to_results>(ctx);
}

// a0 a message whose payload is a settings body to check (kind 0x8063). Hidden levels count as
// unknown. Settings equal to the running ones only confirm; any difference restarts the level.
GUEST_FUNCTION_DIRECT(session_settings_sync) {
    const u32 s = get(ctx.a0(), netmsg::payload);
    const u32 key = get(s, ssettings::level_key);
    const u8 type = get(s, ssettings::game_type);
    const u8 variant = get(s, ssettings::variant);
    const u8 flags = get(s, ssettings::mode_flags);
    if (gcall<entry::cfg_record_find>(ctx, key, 0u) == 0) {
        fail(ctx);
        return;
    }
    const bool was_local = authority(ctx, (u32)entry::session_game_type.get());
    const bool local = authority(ctx, type);
    gcall<entry::session_game_type_set>(ctx, (u32)type);
    gcall<entry::game_type_set>(ctx, (u32)type);
    store_limit(get(s, ssettings::limit));
    const u32 mode = gcall<entry::mode_flags_get>(ctx);
    const bool flags_match = local ? mode != MODE_FLAGS_OPEN : mode == flags;
    const u32 current = entry::cfg_record_current.get();
    if (current != 0 && entry::global_mode_word.get() == (i32)variant && rd32(current + RECORD_KEY_OFFSET) == key &&
        flags_match && was_local == local) {
        gcall<entry::flow_join_ready_set>(ctx);
        return;
    }
    entry::global_mode_word.set(variant);
    gcall<entry::cfg_record_select_by_key>(ctx, key);
    gcall<entry::mode_flags_set>(ctx, local ? 0u : (u32)flags);
    gcall<entry::flow_abort_to_results>(ctx);
}

// a0 a 16-bit limit value, stored as the one in force (reached through a pointer of the image).
GUEST_FUNCTION_ENTRY_UNKNOWN(game_type_limit_set) { store_limit((i16)ctx.a0()); }
