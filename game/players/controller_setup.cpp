// The set-up request of a local player controller: once the slot has chosen, the controller
// gathers what it will play (class, variant, colours, side, the slot-0 local choices and, in a
// served match, the ids the session handed out) into an 88-byte block and sends it to itself as
// one message, then waits in state 5 for the session's answer.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/rules/entries.h"
#include "game/match_events/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/session/entries.h"
#include "game/session/online/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"

namespace {
using namespace lpc;
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 STATE_CHOSEN = 7, STATE_SETUP_SENT = 5;
constexpr u16 MSG_SETUP = 0x8045;
constexpr u16 SOLDIER_TYPE = 0x8005;
constexpr u32 SOLDIER_CATEGORY = 0x203E217Du, FLYER_CATEGORY = 0x05D04860u;
constexpr u32 SOLDIER_TEAM_PROPERTY = 0xBEEB1A1Cu;
constexpr u32 TEAM_NONE = 4, SIDE_NEUTRAL = 2;
constexpr u32 F_SETUP_SENT = 0x10;
constexpr i32 GAME_TYPE_CAPPED = 4, GAME_TYPE_SIDES = 5;
constexpr u32 MODE_SIDES = 2, MODE_TEAMS = 4;
constexpr u32 FLYER_COUNTED = 17;  // the statistic counted for a served flyer

// A slot's player record inside the session settings, 188 bytes per slot, and its last word.
constexpr u32 SLOT_RECORDS = 0xB60, SLOT_RECORD_BYTES = 188, SLOT_LAST_WORD = 184;
// The slot-0 local choices: a flag byte, then ten words from +8.
constexpr u32 LOCAL_CHOICES = 0x22C, LOCAL_CHOICE_WORDS = 8;

namespace block {
constexpr Field<u32, 0> mode_word;
constexpr Field<u32, 4> global_word;
constexpr Field<u32, 8> target;
constexpr Field<u32, 12> extra_id;
constexpr Field<u32, 16> class_key;
constexpr Field<u32, 20> choice_value;
constexpr Field<u32, 24> variant_key;
constexpr Field<u32, 28> colour_a;
constexpr Field<u32, 32> colour_b;
constexpr Field<u32, 36> slot_word;
constexpr Field<u32, 40> local7;
constexpr Field<u32, 44> local6;
constexpr Field<u32, 48> local8;
constexpr Field<u32, 52> local9;
constexpr Field<u8, 56> extra_flag;
constexpr Field<u8, 57> extra_byte;
constexpr Field<u32, 60> side;
constexpr u32 LOCAL_FIRST = 64;  // local choices 0..5
constexpr u32 LOCAL_FIRST_COUNT = 6;
constexpr u32 size = 88;
static_assert(fields_fit(size, mode_word, global_word, target, extra_id, class_key, choice_value, variant_key, colour_a,
                         colour_b, slot_word, local7, local6, local8, local9, extra_flag, extra_byte, side));
static_assert(LOCAL_FIRST + 4 * LOCAL_FIRST_COUNT == size);
}  // namespace block

u32 settings() { return entry::save_record; }
u32 local_choice(u32 k) { return rd32(settings() + LOCAL_CHOICES + LOCAL_CHOICE_WORDS + 4 * k); }
bool served_match() { return entry::session_match_flag.get() != 0; }
bool ids_handed_out() { return entry::reset_byte_a.get() == 0; }

// In game type 5 the variant follows the entity the target controller plays: a flyer keeps its
// variant only where the mode lets it, anything else loses it when the session's saved entry for
// it is a soldier.
void follow_target(CpuContext& ctx, u32 b, u32 target) {
    if (gcall<entry::local_players_all_down>(ctx, 0u) != 0) return;
    const u32 e = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, target, SKIP_REMOVED);
    if (e == 0 || get(e, entity) == NO_ID) return;
    const u32 o = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(e, entity), SKIP_REMOVED);
    if (o == 0) return;
    const u32 vb = object_root_of(o, Flavour::id_vbase);
    GuestFrame frame(ctx, 16 + 12 + 36);
    const u32 query = frame.at(0);
    for (u32 i = 0; i < 16; i += 4) wr32(query + i, 0);
    wr16(query, SOLDIER_TYPE);
    gcall<entry::snapshot_find_entity>(ctx, get(vb, oroot::id), query, frame.at(16), frame.at(28));
    const bool saved_soldier = rd16(query) == SOLDIER_TYPE;
    const u32 variant = get(vb, oroot::ref_name);
    if (get(vb, oroot::ref_category) == FLYER_CATEGORY) {
        const u32 mode = entry::mode_flags.get();
        u32 v = 0;
        if ((mode & 4u) != 0 || ((mode & 2u) != 0 && !saved_soldier)) v = variant;
        set(b, block::variant_key, v);
    } else if (saved_soldier) {
        set(b, block::variant_key, 0u);
    }
}

// Fills the block; the team may change in game type 5 (the soldier definition's own team).
u32 fill(CpuContext& ctx, u32 c, u32 b, u32 mode_record, u32 target, u32 status) {
    u32 team_code = get(c, team);
    const u32 slot_index = get(c, slot);
    const u32 slot_record = settings() + SLOT_RECORDS + SLOT_RECORD_BYTES * slot_index;
    const i32 game_type = entry::session_game_type.get();
    set(b, block::mode_word, rd32(mode_record + 32));
    set(b, block::global_word, (u32)entry::global_mode_word.get());
    set(b, block::target, target);
    set(b, block::class_key, game_type == GAME_TYPE_CAPPED ? get(c, choice_word)
                                                          : gcall<entry::choice_slot_key>(ctx, settings(), team_code, slot_index));
    set(b, block::choice_value, gcall<entry::choice_slot_property>(ctx, settings(), team_code, slot_index));
    // Both colour lookups answer -1 for a team without a block and for a byte past the table.
    set(b, block::colour_a, gcall<entry::choice_slot_value_a>(ctx, slot_record, team_code));
    set(b, block::colour_b, gcall<entry::choice_slot_value_b>(ctx, slot_record, team_code));
    set(b, block::slot_word, rd32(slot_record + SLOT_LAST_WORD));
    const bool first_slot = slot_index == 0;
    set(b, block::local7, first_slot ? local_choice(7) : 0u);
    set(b, block::local6, first_slot ? local_choice(6) : 0u);
    set(b, block::local8, first_slot ? local_choice(8) : 0u);
    set(b, block::local9, first_slot ? local_choice(9) : 0u);
    if (first_slot) wr8(settings() + LOCAL_CHOICES, 1);
    for (u32 k = 0; k < block::LOCAL_FIRST_COUNT; ++k) wr32(b + block::LOCAL_FIRST + 4 * k, first_slot ? local_choice(k) : 0u);
    set(c, flags, get(c, flags) | F_SETUP_SENT);
    set(b, block::variant_key, gcall<entry::mode_flags_query>(ctx, team_code) != 0 ? get(c, choice_word) : 0u);

    if (served_match() && ids_handed_out() && status != 0 && get(status, slot_status::entity) != NO_ID) {
        // The session chose for this slot: a soldier's class, else the variant.
        if (get(status, slot_status::value1) == SOLDIER_CATEGORY) set(b, block::class_key, get(status, slot_status::value2));
        else set(b, block::variant_key, get(status, slot_status::value2));
    } else if (game_type == GAME_TYPE_SIDES) {
        if (const u32 v = gcall<entry::cfg_record_ref_b>(ctx, mode_record); v != 0) {
            set(b, block::class_key, v);
            GuestFrame frame(ctx, 4);
            wr32(frame.at(0), 0);
            if (gcall<entry::registry_find>(ctx, SOLDIER_CATEGORY, v, frame.at(0)) != 0)
                team_code = gcall<entry::param_get_int>(ctx, rd32(frame.at(0)), SOLDIER_TEAM_PROPERTY, TEAM_NONE);
        }
        const u32 w = gcall<entry::cfg_record_ref_a>(ctx, mode_record);
        set(b, block::choice_value, 0u);
        if (w != 0) set(b, block::variant_key, w);
        follow_target(ctx, b, target);
    } else if (entry::mode_flags.get() == MODE_TEAMS && get(b, block::variant_key) == 0) {
        set(b, block::variant_key, gcall<entry::controller_team_default_hash>(ctx, get(c, team)));
    }

    const u32 side_word = entry::reset_word_a.get();
    u32 side;
    if (served_match() && side_word != SIDE_NEUTRAL) side = side_word;
    else if (gcall<entry::mode_flags_query>(ctx, team_code) != 0 && entry::mode_flags.get() == MODE_SIDES) side = SIDE_NEUTRAL;
    else side = gcall<entry::team_to_side>(ctx, team_code);
    set(b, block::side, side);

    const bool extra = served_match() && status != 0 && ids_handed_out();
    set(b, block::extra_flag, u8{extra ? u8{1} : u8{0}});
    set(b, block::extra_byte, extra ? entry::reset_byte_b.get() : u8{0});
    set(b, block::extra_id, extra ? entry::side_extra_id.get() : NO_ID);

    if (served_match() && game_type != GAME_TYPE_SIDES && status != 0 && get(status, slot_status::value1) == FLYER_CATEGORY &&
        entry::mode_flags.get() == MODE_SIDES && get(status, slot_status::entity) != 0 && entry::reset_byte_b.get() != 0) {
        const u32 n = rd32(entry::side_status + 4 * side_word);
        if (n == 1 || n == 2) gcall<entry::stat_counter_add>(ctx, settings() + save_rec::stat_block, FLYER_COUNTED);
    }
    return team_code;
}

u32 setup_from(CpuContext& ctx, u32 c, u32 target) {
    if (get(c, state) != STATE_CHOSEN) return 0;
    const u32 mode_record = entry::cfg_record_current.get();
    if (mode_record == 0) return 0;
    const u32 status = gcall<entry::status_table_find>(ctx, u32{entry::scene_object_table}, get(c, id), 1u);
    GuestFrame frame(ctx, block::size);
    const u32 b = frame.at(0);
    // The two bytes after +57 are never filled: zeroed so no stack contents travel with the block.
    for (u32 i = 0; i < block::size; i += 4) wr32(b + i, 0);
    fill(ctx, c, b, mode_record, target, status);
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_SETUP}, block::size, 0u, b);
    if (m == 0) return 0;
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    set(m, netmsg::route, get(c, id));
    set(m, netmsg::id, get(c, id));
    const float wait = entry::controller_setup_wait.get();
    set(c, setup_time, wait);
    set(c, countdown, wait);
    gcall<entry::controller_request_state>(ctx, c, STATE_SETUP_SENT);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    return 1;
}
}  // namespace

// a0 controller, a1 the id the request names; v0 1 when the request went out.
GUEST_REGION(controller_setup_from, 0x089F8B10, 0x089F8B54, 0x089F8BF8, 0x089F8D70, 0x089F8D74, 0x089F8D94, 0x089F8DD4, 0x089F8E08, 0x089F8FAC, 0x089F9060) {
    using L = controller_setup_from_label;
    switch (const L at = GUEST_LABEL(controller_setup_from)) {
    case L::at_089F8B10:
        ctx.v0() = setup_from(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_089F8B54:  // inside the block's filling: nothing says what the registers hold
    case L::at_089F8BF8:
    case L::at_089F8D70:
    case L::at_089F8D74:
    case L::at_089F8D94:
    case L::at_089F8DD4:
    case L::at_089F8E08:
    case L::at_089F8FAC:
    case L::at_089F9060:
        label_fatal(ctx, at);
    }
}
