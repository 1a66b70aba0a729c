// The automatic player record's messages and names: gameplay requests go on to the entity it
// controls, the respawn check and the loadout question are answered here, the rest is the base's;
// a team change keeps the per-team lists right, and the name and label are formatted from a
// text, the record's definition or the name itself.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sides/objects/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/auto_player.h"
#include "game/weapons/entries.h"

namespace {
using namespace aplayer;
constexpr u32 NO_ID = 999, NO_TEAM = 4;
constexpr u16 MSG_RESPAWN_CHECK = 0x8007, MSG_LOADOUT_ASK = 0x8031, MSG_LOADOUT = 0x804E;
constexpr u32 LOADOUT_BYTES = 24;
constexpr u32 LOADOUT_FILL_ROOM = 28;  // the fill may write a seventh word: it lands past the payload
constexpr u32 SOLDIER_CATEGORY = 0x203E217Du;
constexpr u32 LABEL_PROPERTY = 0x00337A8Bu;
constexpr u32 LABEL_GROUP = 0x8F1639D0u;
constexpr u32 NAME_UNITS = 21;
constexpr u32 SEPARATOR = 0xEA41, SEPARATOR_SIDES = 0x20;
constexpr i32 GAME_TYPE_CAPPED = 4, GAME_TYPE_SIDES = 5;
constexpr u32 NAME = prb::AT + pstate::name.offset;
constexpr VOff VT_SET_NAME = 0xA4_vb, VT_QUERY_A = 0x90_vb;

bool forwarded(u16 kind) {
    switch (kind) {
    case 27: case 28: case 38: case 57: case 58: case 60: case 62: case 63: case 64: case 76: case 78: case 79: case 0x51:
    case 0x802C: case 0x802D:
        return true;
    default:
        return (kind >= 0x8033 && kind <= 0x8037) || (kind >= 0x803A && kind <= 0x803D);
    }
}

// The loadout the entity's kit names, to the entity. The payload comes from the message: its
// word +4 is read only when the message's size says it is there.
void answer_loadout(CpuContext& ctx, u32 r, u32 m) {
    if (!netmsg::payload_holds(m, 8)) return;
    const u32 o = get(m, netmsg::payload);
    const u32 out = gcall<entry::netmsg_acquire>(ctx, u32{MSG_LOADOUT}, LOADOUT_BYTES, 0u, 0u);
    if (out == 0) return;
    if (const u32 p = get(out, netmsg::payload); p != 0) {
        GuestFrame frame(ctx, LOADOUT_FILL_ROOM);
        guest_fill(frame.at(0), 0, LOADOUT_FILL_ROOM);
        gcall<entry::kit_read_item_keys>(ctx, rd32(o + 4), frame.at(0));
        for (u32 k = 0; k < LOADOUT_BYTES; k += 4) wr32(p + k, rd32(frame.at(k)));
    }
    set(out, netmsg::route, get(r, prb::controlled));
    set(out, netmsg::bits, get(out, netmsg::bits) | netmsg::BIT_RELIABLE);
    set(out, netmsg::id, get(r, oroot::id));
    gcall<entry::netmsg_dispatch>(ctx, out, 1u, 1u);
}

u32 handle(CpuContext& ctx, u32 r, u32 m) {
    if (m == 0) return gcall<entry::player_record_base_handle_message>(ctx, r, m);
    const u16 kind = get(m, netmsg::kind);
    if (forwarded(kind)) {
        if (const u32 e = get(r, prb::controlled); e != NO_ID)
            gcall<entry::netmsg_clone_send>(ctx, m, e, get(m, netmsg::id), get(m, netmsg::bits) & netmsg::BIT_RELIABLE);
        return 1;
    }
    if (kind == MSG_RESPAWN_CHECK) {
        gcall<entry::auto_player_check_respawn>(ctx, r);
        return 1;
    }
    if (kind == MSG_LOADOUT_ASK) {
        answer_loadout(ctx, r, m);
        return 1;
    }
    return gcall<entry::player_record_base_handle_message>(ctx, r, m);
}

void set_team(CpuContext& ctx, u32 r, u32 team) {
    const bool changed = get(r, prb::team) != team;
    if (changed && get(r, prb::team_listed) != 0) gcall<entry::slot_claims_release_id>(ctx, get(r, prb::team), get(r, oroot::id));
    gcall<entry::player_record_base_set_team_fields>(ctx, r, team);
    if (get(r, name_key) == 0 && changed) {
        const u32 text = gcall<entry::slot_claim_random>(ctx, get(r, prb::team), get(r, oroot::id));
        gcall_virtual(ctx, r, VT_SET_NAME, text, 1u);
    }
}

u32 definition(CpuContext& ctx, u32 r) {
    if (entry::session_game_type.get() == GAME_TYPE_CAPPED) return gcall<entry::ref_resolve>(ctx, r);
    if (get(r, prb::team) == NO_TEAM) return 0;
    const u32 shared = gcall<entry::type8009_create>(ctx);
    const u32 w = gcall<entry::session_side_key>(ctx, shared, (u32)get(r, prb::side));
    if (w == 0) return 0;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    return gcall<entry::registry_find>(ctx, SOLDIER_CATEGORY, w, frame.at(0)) != 0 ? rd32(frame.at(0)) : 0u;
}

void set_name(CpuContext& ctx, u32 r, u32 name, u8 listed) {
    const u32 sep = entry::session_game_type.get() == GAME_TYPE_SIDES ? SEPARATOR_SIDES : SEPARATOR;
    if (name != 0) gcall<entry::text_printf_alt>(ctx, r + NAME, entry::auto_player_name_format, NAME_UNITS, 1u, sep, name);
    const u32 d = definition(ctx, r);
    const u32 p = d != 0 ? gcall<entry::param_get_ref>(ctx, d, LABEL_PROPERTY, 0u) : 0u;
    if (p != 0) {
        const u32 text = gcall<entry::named_table_lookup>(ctx, LABEL_GROUP, p);
        gcall<entry::text_printf_alt>(ctx, r + label, entry::auto_player_name_format, NAME_UNITS, 1u, sep, text);
        set(r, prb::label_key, p);
    } else {
        gcall<entry::text_printf_alt>(ctx, r + label, entry::auto_player_label_format, NAME_UNITS, 1u, r + NAME);
        set(r, prb::label_key, 0u);
    }
    set(r, prb::team_listed, listed);
}

void flow_refresh(CpuContext& ctx, u32 r) {
    gcall<entry::player_record_base_apply_flow_value>(ctx, r);
    if (entry::session_game_type.get() == GAME_TYPE_CAPPED && gcall_virtual(ctx, r, VT_QUERY_A) == 0) {
        gcall<entry::player_record_base_ensure_definition>(ctx, r);
        gcall_virtual(ctx, r, VT_SET_NAME, 0u, (u32)get(r, prb::team_listed));
    }
}
}  // namespace

// a0 this, a1 message; v0 1, or the base handler's answer. Nothing says what the registers hold
// at the labels inside the kind switch.
GUEST_REGION(auto_player_handle_message, 0x08A00168, 0x08A001D0, 0x08A001E0, 0x08A001F8, 0x08A0027C) {
    using L = auto_player_handle_message_label;
    switch (const L at = GUEST_LABEL(auto_player_handle_message)) {
    case L::at_08A00168:
        ctx.v0() = handle(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A001D0:
    case L::at_08A001E0:
    case L::at_08A001F8:
    case L::at_08A0027C:
        label_fatal(ctx, at);
    }
}

// a0 this, a1 team code.
GUEST_REGION(auto_player_set_team, 0x08A0032C, 0x08A00368, 0x08A00384) {
    using L = auto_player_set_team_label;
    switch (const L at = GUEST_LABEL(auto_player_set_team)) {
    case L::at_08A0032C:
        set_team(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A00368:
    case L::at_08A00384:
        label_fatal(ctx, at);
    }
}

// a0 this, a1 name text or 0, a2 listed byte.
GUEST_REGION(auto_player_set_name, 0x08A003D0, 0x08A00484, 0x08A004C4) {
    using L = auto_player_set_name_label;
    switch (const L at = GUEST_LABEL(auto_player_set_name)) {
    case L::at_08A003D0:
        set_name(ctx, ctx.a0(), ctx.a1(), (u8)ctx.a2());
        break;
    case L::at_08A00484:
    case L::at_08A004C4:
        label_fatal(ctx, at);
    }
}

// a0 this; v0 the label when the record shows it, else the name.
GUEST_FUNCTION(auto_player_display_text, 0x08A00524) {
    const u32 r = ctx.a0();
    ctx.v0() = (get(r, prb::flag_bits) & prb::FLAG_LABEL) != 0 ? r + label : r + NAME;
}

// a0 this.
GUEST_REGION(auto_player_flow_refresh, 0x08A012C8, 0x08A012F4) {
    using L = auto_player_flow_refresh_label;
    switch (const L at = GUEST_LABEL(auto_player_flow_refresh)) {
    case L::at_08A012C8:
        flow_refresh(ctx, ctx.a0());
        break;
    case L::at_08A012F4:
        label_fatal(ctx, at);
    }
}
