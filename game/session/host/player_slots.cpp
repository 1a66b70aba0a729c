// The hosting machine's player slots: one per joined peer (its id, two words of its join body and
// its display name), kept unique by name; the reader of the game-type limit table; and the post
// of the 12-byte session settings to one peer or to every peer.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/platform/entries.h"
#include "game/session/host/entries.h"
#include "game/session/host/player_slots.h"
#include "game/campaign/entries.h"

namespace {
constexpr u32 RECORD_KEY_OFFSET = 32;  // the level key word of a configuration record
constexpr u32 UNIQUE_SUFFIXES = 6;     // numbers tried after a clashing name
constexpr u32 BASE_CAPACITY = 18;      // units kept of a clashing name: room for a suffix
constexpr u32 NAME_BUFFER_BYTES = 48;

void free_slot(u32 slot) {
    set(slot, pslot::id, pslot::FREE);
    wr16(slot + pslot::name, 0);
    set(slot, pslot::number, 0u);
    set(slot, pslot::key, 0u);
}

u32 find_name(CpuContext& ctx, u32 name, i32 exclude) {
    for (u32 i = 0; i < pslot::COUNT; ++i) {
        const u32 slot = pslot::at(i);
        if (get(slot, pslot::id) == exclude) continue;
        if (gcall<entry::wstr_icmp>(ctx, name, slot + pslot::name) == 0) return slot;
    }
    return 0;
}

i32 limit_now() {
    if (entry::hub_active.get() != 0) return entry::game_type_limit_shared.get();
    // Tested as a signed index on both ends: a negative type must not read before the table.
    const i32 type = entry::session_game_type.get();
    return gtlimit::valid_type(type) ? (i32)(i16)rd16(gtlimit::entry_of(type)) : 0;
}

void post_settings(CpuContext& ctx, u16 kind, i32 target) {
    const u32 record = entry::cfg_record_current.get();
    if (record == 0) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)kind, ssettings::size, 0u, 0u);
    // No session or an exhausted pool: there is nothing to fill or send.
    if (m == 0) return;
    const u32 body = get(m, netmsg::payload);
    set(body, ssettings::level_key, rd32(record + RECORD_KEY_OFFSET));
    set(body, ssettings::mode_flags, (u8)gcall<entry::mode_flags_get>(ctx));
    set(body, ssettings::game_type, (u8)entry::session_game_type.get());
    set(body, ssettings::variant, (u8)entry::global_mode_word.get());
    set(body, ssettings::limit, (i16)limit_now());
    if (target == pslot::FREE) {
        set(m, netmsg::route, netmsg::ROUTE_PEERS);
        set(m, netmsg::id, 0u);
    } else {
        set(m, netmsg::route, netmsg::ROUTE_OWNER_MACHINE);
        set(m, netmsg::id, (u32)target);
    }
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
}  // namespace

// Frees all six slots.
GUEST_FUNCTION(player_slots_reset, 0x08B45C58) {
    for (u32 i = 0; i < pslot::COUNT; ++i) free_slot(pslot::at(i));
}

// a0 UTF-16 name, a1 id to pass over; v0 the first other slot with that name (letter case
// ignored), or 0. Free slots take part like any other.
GUEST_FUNCTION_DIRECT(player_slot_find_name) { ctx.v0() = find_name(ctx, ctx.a0(), (i32)ctx.a1()); }

// a0 slot. A name another slot already has gets the first free number appended (at most six
// are tried); the base is cut so that name and number fit the slot.
GUEST_FUNCTION_DIRECT(player_slot_name_make_unique) {
    const u32 slot = ctx.a0();
    const i32 id = get(slot, pslot::id);
    const u32 name = slot + pslot::name;
    if (gcall<entry::player_slot_find_name>(ctx, name, (u32)id) == 0) return;
    GuestFrame frame(ctx, 2 * NAME_BUFFER_BYTES);
    const u32 base = frame.at(0), candidate = frame.at(NAME_BUFFER_BYTES);
    gcall<entry::text_printf_alt>(ctx, base, entry::slot_name_format, BASE_CAPACITY, 1u, name);
    for (u32 n = 1; n <= UNIQUE_SUFFIXES; ++n) {
        gcall<entry::text_printf_alt>(ctx, candidate, entry::slot_name_number_format, pslot::NAME_CAPACITY, 1u, base, n);
        if (gcall<entry::player_slot_find_name>(ctx, candidate, (u32)id) == 0) {
            gcall<entry::text_printf_alt>(ctx, name, entry::slot_name_format, pslot::NAME_CAPACITY, 1u, candidate);
            return;
        }
    }
}

// a0 id; v0 the second join word of the first slot holding it, or 0. A free slot holds the id
// 999, so 999 finds the first free slot and its words (which a departure leaves in place).
GUEST_FUNCTION_DIRECT(player_slot_word8_for_id) {
    const i32 id = (i32)ctx.a0();
    ctx.v0() = 0;
    for (u32 i = 0; i < pslot::COUNT; ++i) {
        if (get(pslot::at(i), pslot::id) != id) continue;
        ctx.v0() = get(pslot::at(i), pslot::key);
        return;
    }
}

// The game-type limit now in force (sign-extended): the shared value while the hub byte is set,
// else the entry of the session's game type, 0 for a type outside 0..5. Takes no argument.
GUEST_FUNCTION(player_slot_get, 0x08B49E1C) { ctx.v0() = (u32)limit_now(); }

// a0 message kind, a1 target id (999: every peer). Nothing is sent without a current level.
GUEST_FUNCTION_DIRECT(session_settings_post) { post_settings(ctx, (u16)ctx.a0(), (i32)ctx.a1()); }

// a0 target: the settings to adopt.
GUEST_FUNCTION(match_end_notice_send, 0x08B45C90) { post_settings(ctx, ssettings::KIND_ADOPT, (i32)ctx.a0()); }

// a0 target: the settings to check against the running session.
GUEST_FUNCTION_ENTRY_UNKNOWN(session_settings_reply) { post_settings(ctx, ssettings::KIND_CHECK, (i32)ctx.a0()); }

GUEST_STATIC_INIT(player_slots_statics_init) {
    if (!construct) return;
    const float scale = entry::slot_file_colour_scale.get();
    const float c[3][4] = {{80.0f, 108.0f, 179.0f, 255.0f}, {179.0f, 47.0f, 47.0f, 255.0f}, {255.0f, 255.0f, 255.0f, 255.0f}};
    const u32 colours[3] = {entry::slot_file_colour_a, entry::slot_file_colour_b, entry::slot_file_colour_c};
    for (u32 k = 0; k < 3; ++k)
        for (u32 i = 0; i < 4; ++i) wrf(colours[k] + 4 * i, c[k][i] * scale);
    for (u32 i = 0; i < pslot::COUNT; ++i) free_slot(pslot::at(i));
}
