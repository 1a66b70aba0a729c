// The player record base: the common base of the session player record and the automatic player
// record. It names the entity it controls (+60, inside its player state block), its team and the
// definition its next entity is built from; it routes the messages sent to it, publishes its state
// block to the peers, builds its entity (the spawn core) and takes it down when it goes. Also where
// the entity a record (or any object keeping an entity id at +60) controls stands.
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/ref_slot.h"
#include "game/players/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/store/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/player_state.h"
#include "game/sides/entries.h"

namespace {
using namespace prb;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 NO_ID = pstate::NO_ID;
constexpr u32 TYPE_AUTO_RECORD = 0x800D, TYPE_STARFIGHTER = 0x8004;
constexpr u32 CAT_SOLDIER = 0x203E217Du, CAT_STARFIGHTER = 0x05D04860u;
constexpr u32 MSG_DESTROY = 2, MSG_TAKE_OVER = 0x8000, MSG_STATE12 = 0x8011, MSG_STATE13 = 0x8012, MSG_WALKER = 0x801F;
constexpr u32 MSG_STATE_BLOCK = 108;
// The body handed to each commander with messages 0x8011 and 0x8012: the state, then the entity.
namespace commander_body {
constexpr Field<u32, 0> state;
constexpr Field<u32, 4> entity;
constexpr u32 size = 8;
}  // namespace commander_body
constexpr u32 GAME_TYPE_TEAM_LISTS_B = 4, GAME_TYPE_MARKERS = 5;
constexpr u32 NO_TEAM = pstate::NO_TEAM;
// The entity chain a record takes down runs through the companions' +312 words; a chain that
// loops back would never miss, so the walk stops after this many links.
constexpr u32 CHAIN_LINKS = 32;

// Slots of the record's own class table.
constexpr VOff VT_SET_CONTROLLED = 0x84_vb;
constexpr VOff VT_QUERY_A = 0x90_vb;
constexpr VOff VT_QUERY_B = 0x94_vb;
constexpr VOff VT_APPLY_FLOW_VALUE = 0x9C_vb;
constexpr VOff VT_LINK_MEMBER = 0xA8_vb;
constexpr VOff VT_ACCEPT_ENTITY = 0xB4_vb;
// Slots of a companion's table.
constexpr VOff VC_TAKE_HIT = 0x0C_vb;
constexpr VOff VC_PLACE = 0x10_vb;
constexpr VOff VC_ACTIVATE = 0x7C_vb;
constexpr VOff VC_SET_VECTOR = 0x88_vb;
constexpr VOff VC_FLAG = 0x8C_vb;
constexpr VOff VC_ID_A = 0xB4_vb;
constexpr VOff VC_ID_B = 0xF0_vb;
// Slot of a walker companion's table that is handed message 0x801F.
constexpr VOff VW_MESSAGE = 0x04_vb;

// A companion: the chain link, its flag word, the word the list member gives a variant, and its
// id and type read in its main base.
constexpr Field<u32, 4> c_team;
constexpr Field<i32, 104> c_word104;
constexpr Field<i32, 108> c_word108;
constexpr Field<u32, 192> c_flags;
constexpr Field<u32, 312> c_next;
constexpr Field<u32, 404> member_variant;
constexpr Field<float, 40> life;  // in an entity's second base
constexpr Field<u32, 4> entity_team;
constexpr u32 C_FLAG_BIT0 = 1u, C_FLAG_BIT7 = 1u << 7;

u32 main_base(u32 o) { return object_root_of(o, Flavour::id_vbase); }
u32 id_of(u32 o) { return get(main_base(o), oroot::id); }
u32 type_of(u32 o) { return get(main_base(o), oroot::flags) & oroot::TYPE_MASK; }
bool has_entity(u32 r) { return get(r, controlled) != NO_ID; }
u32 find_entity(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, SKIP_REMOVED); }
u32 find_member(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, SKIP_REMOVED); }

// A copy of the message to the entity the record controls, when it controls one.
void forward(CpuContext& ctx, u32 r, u32 m) {
    if (has_entity(r)) gcall<entry::netmsg_clone_send>(ctx, m, get(r, controlled), NO_ID, 0u);
}

// Message 0x8000: the record takes over the entity the payload names, leaving whoever held it.
// Whatever the id names is taken as it stands; nothing checks it further. The payload's id word
// is read only when the message says it carries that many bytes.
void take_over(CpuContext& ctx, u32 r, u32 m) {
    constexpr u32 ID_AT = 4, NEED = ID_AT + 4;
    if (get(m, netmsg::payload) == 0) return;
    if (!netmsg::payload_holds(m, NEED)) return;
    u32 id = rd32(get(m, netmsg::payload) + ID_AT);
    if (const u32 holder = id_table_find(entry::all_objects_table, id, true, Flavour::game)) {
        const u32 held = get(holder, controlled);
        gcall_virtual(ctx, holder, VT_SET_CONTROLLED, NO_ID);
        id = held;
        if ((get(holder, oroot::flags) & oroot::TYPE_MASK) == TYPE_AUTO_RECORD) gcall<entry::object_msg2_apply_and_post>(ctx, holder);
    }
    gcall_virtual(ctx, r, VT_SET_CONTROLLED, id);
}

// Messages 0x8011 and 0x8012: every live commander is given the state with the record's entity.
void tell_commanders(CpuContext& ctx, u32 r, u32 state) {
    const u32 table = entry::commander_registry;
    GuestFrame frame(ctx, commander_body::size);
    const u32 args = frame.at(0);
    set(args, commander_body::state, state);
    set(args, commander_body::entity, get(r, controlled));
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    id_table_iter_step(it, true, Flavour::game);
    LoopBound bound("commander walk", 1u << 22);
    while (it.node != 0) {
        bound.step();
        const u32 o = get(it.node, idnode::item);
        id_table_iter_step(it, true, Flavour::game);
        gcall<entry::state17_dispatch>(ctx, o, args);
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
}

void link_refresh(CpuContext& ctx, u32 r) {
    if (get(r, link_value) == 0 && has_entity(r))
        if (const u32 m = find_member(ctx, get(r, controlled))) set(r, link_value, get(m, member_variant));
    set(r, flag_bits, get(r, flag_bits) & ~FLAG_LABEL);
}

// The companion chain from `id` on, each one told it is no longer controlled; v0 the id the
// chain ended at (the one no companion has).
u32 release_chain(CpuContext& ctx, u32 id, u32 amount_at) {
    for (u32 links = 0; links < CHAIN_LINKS; ++links) {
        const u32 c = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, id, SKIP_REMOVED);
        if (c == 0) return id;
        const u32 next = get(c, c_next);
        if (gcall<entry::has_object_id>(ctx, c) != 0 && gcall<entry::id_in_high_range>(ctx, c) == 0 && (get(c, c_flags) & C_FLAG_BIT0) != 0)
            gcall_virtual(ctx, c, VC_FLAG, 0u);
        gcall_virtual(ctx, c, VC_ID_B, NO_ID);
        gcall_virtual(ctx, c, VC_ID_A, NO_ID);
        if (gcall<entry::companion_ring_has_occupant>(ctx, c) == 0) {
            set(c, c_team, NO_TEAM);
            if (type_of(c) == TYPE_STARFIGHTER || gcall<entry::class_flag_query>(ctx, c) != 0) {
                GuestFrame frame(ctx, ref_slot::size);
                const u32 hit = frame.at(0);
                ref_slot_clear(hit);
                set(hit, ref_slot::instigator, NO_ID);
                set(hit, ref_slot::source, NO_ID);
                set(hit, ref_slot::amount, rdf(amount_at));
                set(hit, ref_slot::flags, get(hit, ref_slot::flags) | ref_slot::APPLY_AT_ONCE);
                gcall_virtual(ctx, c, VC_TAKE_HIT, hit);
            }
        }
        const u32 head = gcall<entry::word308_get>(ctx, c);
        if (head == id_of(c)) {
            GuestFrame frame(ctx, 16);
            const u32 v = frame.at(0);
            for (u32 k = 0; k < 12; k += 4) wr32(v + k, 0);
            gcall_virtual(ctx, c, VC_SET_VECTOR, v);
        }
        id = next;
    }
    return NO_ID;  // a chain longer than any real one: stopped, and nothing is looked up
}

void destroy(CpuContext& ctx, u32 r, u32 amount_at) {
    set(r, oroot::vtable, entry::player_record_base_vtable);
    if (gcall<entry::objmgr_flag_get>(ctx) == 0) {
        if (has_entity(r)) {
            const u32 last = release_chain(ctx, get(r, controlled), amount_at);
            if (const u32 e = last != NO_ID ? find_entity(ctx, last) : 0u) {
                gcall<entry::object_msg2_apply_and_post>(ctx, main_base(e));
                if (get(object_root_of(e, Flavour::shared), life) > 0.0f) link_refresh(ctx, r);
            }
        }
        if (const u32 manager = entry::session_msg_manager.get()) gcall<entry::removed_id_set_add>(ctx, manager, get(r, oroot::id));
    }
    id_table_remove(ctx, entry::all_objects_table, r, Flavour::game);
    if (get(r, team_listed) != 0) gcall<entry::slot_claims_release_id>(ctx, get(r, team), get(r, oroot::id));
    if (entry::session_game_type.get() == (i32)GAME_TYPE_TEAM_LISTS_B && get(r, team_listed_b) != 0)
        gcall<entry::side_class_release>(ctx, get(r, team), get(r, oroot::id));
    gcall<entry::object_dtor>(ctx, r);
}

void ensure_definition(CpuContext& ctx, u32 r) {
    if (gcall_virtual(ctx, r, VT_QUERY_A) == 0 && gcall_virtual(ctx, r, VT_QUERY_B) == 0) {
        set(r, oroot::ref_name, 0u);
        if (get(r, oroot::ref_category) == CAT_STARFIGHTER) {
            const u32 team_word = gcall<entry::object_team_get>(ctx, r, 0u);
            set(r, oroot::ref_name, gcall<entry::team_definition_pick>(ctx, team_word, get(r, team)));
            set(r, link_value, 0u);
        }
    }
    if (get(r, oroot::ref_name) == 0) {
        set(r, oroot::ref_name, gcall<entry::soldier_definition_pick>(ctx, r));
        set(r, oroot::ref_category, CAT_SOLDIER);
        set(r, link_value, 0u);
    }
}

void clear_spawn_bytes(u32 r) {
    set(r, spawn_byte_a, u8{0});
    set(r, spawn_byte_b, u8{0});
    set(r, spawn_byte_c, u8{0});
}

u32 spawn(CpuContext& ctx, u32 r) {
    gcall<entry::player_record_base_team_from_definition>(ctx, r);
    const u32 e = gcall<entry::player_record_base_create_companion>(ctx, r);
    if (e == 0) {
        clear_spawn_bytes(r);
        return 0;
    }
    ensure_definition(ctx, r);
    const u32 eb = main_base(e);
    gcall<entry::object_team_set>(ctx, eb, gcall<entry::object_team_get>(ctx, r, 1u));
    set(eb, oroot::ref_name, get(r, oroot::ref_name));
    set(eb, oroot::ref_category, get(r, oroot::ref_category));
    gcall<entry::ref_resolve_call>(ctx, eb);
    set(e, c_team, get(r, team));
    if (gcall_virtual(ctx, r, VT_ACCEPT_ENTITY, e) == 0) {
        gcall<entry::object_msg2_apply_and_post>(ctx, eb);
        return 0;
    }
    gcall_virtual(ctx, e, VC_ACTIVATE);
    set(e, c_word104, get(r, entity_word104));
    set(e, c_word108, get(r, entity_word108));
    const bool label = (get(e, c_flags) & C_FLAG_BIT7) != 0;
    set(r, flag_bits, (get(r, flag_bits) & ~FLAG_LABEL) | (label ? FLAG_LABEL : 0u));
    set(r, word136, get(r, spawn_word176));
    if (get(r, oroot::ref_category) == CAT_SOLDIER) {
        if (const u32 m = find_member(ctx, id_of(e))) {
            if (!label && (get(r, flag_bits) & FLAG_AUTO) == 0 && entry::game_type.get() != (i32)GAME_TYPE_MARKERS)
                gcall<entry::slot_words6_copy>(ctx, m, r + loadout.offset);
            else
                gcall<entry::player_loadout_refresh>(ctx, r, m);
            gcall_virtual(ctx, r, VT_LINK_MEMBER, m, 1u);
            if ((get(r, flag_bits) & FLAG_LABEL) == 0) {
                if (get(r, link_value) == 0)
                    set(r, link_value, gcall<entry::soldier_variant_pick>(ctx, r, get(r, oroot::ref_category), get(r, oroot::ref_name)));
                set(m, member_variant, get(r, link_value));
            }
        }
    }
    gcall_virtual(ctx, r, VT_SET_CONTROLLED, id_of(e));
    if (get(r, oroot::ref_category) != CAT_SOLDIER) gcall<entry::player_record_base_make_pilot>(ctx, r, e);
    set(r, flag_bits, get(r, flag_bits) | FLAG_SPAWNED);
    clear_spawn_bytes(r);
    return e;
}
}  // namespace

// a0 this, a1 id (999: a fresh one).
GUEST_REGION(player_record_base_ctor, 0x08A08C60, 0x08A08D6C, 0x08A08DB8) {
    using L = player_record_base_ctor_label;
    switch (const L at = GUEST_LABEL(player_record_base_ctor)) {
    case L::at_08A08C60:
        break;
    case L::at_08A08D6C:
    case L::at_08A08DB8:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0(), id = ctx.a1();
    gcall<entry::object_base_ctor>(ctx, r, id);
    set(r, oroot::vtable, entry::player_record_base_vtable);
    set(r, side, 2);
    set(r, entity_word104, -1);
    set(r, entity_word108, -1);
    set(r, crew_key, 0u);
    set(r, crew_id, NO_ID);
    set(r, second_id, NO_ID);
    set(r, link_value, 0u);
    set(r, spawn_word176, 0u);
    set(r, team_listed_b, u8{0});
    set(r, team_listed, u8{0});
    clear_spawn_bytes(r);
    for (u32 k = 0; k < ITEM_KEYS; ++k) wr32(r + item_keys.offset + 4 * k, 0);
    set(r, word228, 0u);
    gcall<entry::player_state_block_init>(ctx, r + pstate::RECORD_OFFSET);
    for (u32 k = 0; k < LOADOUT_WORDS; ++k) wr32(r + loadout.offset + 4 * k, 0);
    set(r, oroot::ref_category, CAT_SOLDIER);
    set(r, oroot::ref_name, 0u);
    // Filed under its id unless that id is there already or it is being removed; id 999 (none
    // given to the base either) is filed without a search.
    const u32 own = get(r, oroot::id);
    if ((get(r, oroot::flags) & oroot::REMOVING) != 0) return;
    if (own != NO_ID && id_table_find(entry::all_objects_table, own, false, Flavour::game) != 0) return;
    id_table_push(ctx, entry::all_objects_table, r, own);
}

// a0 this. The three copies differ only in the image constant the hit they hand over carries;
// the last one also gives the block back.
GUEST_REGION(player_record_base_dtor, 0x08A08DFC, 0x08A08E5C, 0x08A08EC0, 0x08A08EDC, 0x08A09068, 0x08A090A8, 0x08A090DC, 0x08A090EC) {
    using L = player_record_base_dtor_label;
    switch (const L at = GUEST_LABEL(player_record_base_dtor)) {
    case L::at_08A08DFC:
        break;
    case L::at_08A08E5C:
    case L::at_08A08EC0:
    case L::at_08A08EDC:
    case L::at_08A09068:
    case L::at_08A090A8:
    case L::at_08A090DC:
    case L::at_08A090EC:
        label_fatal(ctx, at);
    }
    destroy(ctx, ctx.a0(), entry::player_record_base_release_hit.addr);
}

GUEST_REGION(player_record_base_dtor_b, 0x08A09180, 0x08A091EC, 0x08A09218, 0x08A09388, 0x08A093BC, 0x08A093CC) {
    using L = player_record_base_dtor_b_label;
    switch (const L at = GUEST_LABEL(player_record_base_dtor_b)) {
    case L::at_08A09180:
        break;
    case L::at_08A091EC:
    case L::at_08A09218:
    case L::at_08A09388:
    case L::at_08A093BC:
    case L::at_08A093CC:
        label_fatal(ctx, at);
    }
    destroy(ctx, ctx.a0(), entry::player_record_base_release_hit_b.addr);
}

GUEST_REGION(player_record_base_delete, 0x08A0943C, 0x08A094A8, 0x08A094D4, 0x08A09644, 0x08A09678, 0x08A09688) {
    using L = player_record_base_delete_label;
    switch (const L at = GUEST_LABEL(player_record_base_delete)) {
    case L::at_08A0943C:
        break;
    case L::at_08A094A8:
    case L::at_08A094D4:
    case L::at_08A09644:
    case L::at_08A09678:
    case L::at_08A09688:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0();
    destroy(ctx, r, entry::player_record_base_release_hit_c.addr);
    gcall<entry::cxx_operator_delete>(ctx, r);
}

// a0 this, a1 message; v0 1 when handled here, else what the game object's handler answers.
GUEST_REGION(player_record_base_handle_message, 0x08A09744, 0x08A097C0, 0x08A097EC, 0x08A09874, 0x08A099D4, 0x08A099F4, 0x08A099FC, 0x08A09AEC) {
    using L = player_record_base_handle_message_label;
    switch (const L at = GUEST_LABEL(player_record_base_handle_message)) {
    case L::at_08A09744:
        break;
    case L::at_08A097C0:
    case L::at_08A097EC:
    case L::at_08A09874:
    case L::at_08A099D4:
    case L::at_08A099F4:
    case L::at_08A099FC:
    case L::at_08A09AEC:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0(), m = ctx.a1();
    if (m == 0) {
        ctx.v0() = 0;
        return;
    }
    switch (get(m, netmsg::kind)) {
    case MSG_DESTROY:
        gcall<entry::object_msg2_apply_and_post>(ctx, r);
        forward(ctx, r, m);
        break;
    case MSG_TAKE_OVER: take_over(ctx, r, m); break;
    case 0x8001:
    case 0x803E:
    case 0x803F: forward(ctx, r, m); break;
    case MSG_STATE12: tell_commanders(ctx, r, 12); break;
    case MSG_STATE13: tell_commanders(ctx, r, 13); break;
    case MSG_WALKER:
        if (has_entity(r))
            if (const u32 t = id_table_find(entry::walker_companions_by_id, get(r, controlled), true, Flavour::id_vbase))
                gcall_virtual(ctx, t, VW_MESSAGE, m);
        break;
    default: ctx.v0() = gcall<entry::object_handle_base_message>(ctx, r, m); return;
    }
    ctx.v0() = 1;
}

// a0 this: the team bits into the flag word, the state block sent to the peers, the block clean.
GUEST_FUNCTION(player_record_base_publish_state, 0x08A09B20) {
    const u32 r = ctx.a0();
    const u32 t = gcall<entry::object_team_get>(ctx, r, 0u) & 15u;
    set(r, flag_bits, (get(r, flag_bits) & ~FLAG_TEAM_BITS) | (t << FLAG_TEAM_SHIFT));
    const u32 m = object_message_take(ctx, MSG_STATE_BLOCK, pstate::size, get(r, oroot::flags) & oroot::TYPE_MASK,
                                               r + pstate::RECORD_OFFSET);
    if (m != 0) gcall<entry::object_send_message>(ctx, r, m, 2u);
    set(r, dirty, u8{0});
}

// a0 this: the shared tail of the derived classes' updates.
GUEST_REGION(player_record_base_post_update, 0x08A09700, 0x08A09728) {
    using L = player_record_base_post_update_label;
    switch (const L at = GUEST_LABEL(player_record_base_post_update)) {
    case L::at_08A09700:
        break;
    case L::at_08A09728:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0();
    gcall<entry::object_noop>(ctx, r);
    if ((get(r, flag_bits) & FLAG_LABEL) != 0) gcall<entry::player_record_base_drain_health>(ctx, r);
}

// a0 this: +164 from the entity's list member when still 0; the label bit cleared.
GUEST_REGION(player_record_base_link_refresh, 0x08A09D18, 0x08A09D98) {
    using L = player_record_base_link_refresh_label;
    switch (const L at = GUEST_LABEL(player_record_base_link_refresh)) {
    case L::at_08A09D18:
        break;
    case L::at_08A09D98:
        label_fatal(ctx, at);
    }
    link_refresh(ctx, ctx.a0());
}

// a0 this, a1 team code: the team, its side, and the entity's own team word.
GUEST_FUNCTION(player_record_base_set_team_fields, 0x08A0CF50) {
    const u32 r = ctx.a0(), t = ctx.a1();
    set(r, team, t);
    set(r, side, (i32)gcall<entry::team_to_side>(ctx, t));
    if (const u32 e = find_entity(ctx, get(r, controlled))) set(e, entity_team, t);
}

// The team's pick runs on the way where the category word is the starfighter's, right after the
// team word is read for it.
GUEST_ENTRY_RULE(team_definition_pick, when player_record_base_ensure_definition 0x05D04860 after object_team_get)

// a0 this: +12/+16 name a definition afterwards.
GUEST_REGION(player_record_base_ensure_definition, 0x08A0B6A0, 0x08A0B6C4, 0x08A0B6D0) {
    using L = player_record_base_ensure_definition_label;
    switch (const L at = GUEST_LABEL(player_record_base_ensure_definition)) {
    case L::at_08A0B6A0:
        break;
    case L::at_08A0B6C4:
    case L::at_08A0B6D0:
        label_fatal(ctx, at);
    }
    ensure_definition(ctx, ctx.a0());
}

// a0 this; v0 the new entity's companion, or 0.
GUEST_REGION(player_record_base_spawn, 0x08A0ADB0, 0x08A0AEAC, 0x08A0AF1C, 0x08A0AF98, 0x08A0AFC8) {
    using L = player_record_base_spawn_label;
    switch (const L at = GUEST_LABEL(player_record_base_spawn)) {
    case L::at_08A0ADB0:
        break;
    case L::at_08A0AEAC:
    case L::at_08A0AF1C:
    case L::at_08A0AF98:
    case L::at_08A0AFC8:
        label_fatal(ctx, at);
    }
    ctx.v0() = spawn(ctx, ctx.a0());
}

// a0 this, a1 companion; v0 1 when the spawn search found a transform and the companion was put there.
GUEST_REGION(player_record_base_place_by_search, 0x08A0B83C, 0x08A0B8E8) {
    using L = player_record_base_place_by_search_label;
    switch (const L at = GUEST_LABEL(player_record_base_place_by_search)) {
    case L::at_08A0B83C:
        break;
    case L::at_08A0B8E8:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0(), e = ctx.a1();
    GuestFrame frame(ctx, 16 + 48);
    const u32 pos = frame.at(0), rot = frame.at(16);
    for (u32 k = 0; k < 12; k += 4) wr32(pos + k, rd32(entry::vec3_zero + k));
    for (u32 k = 0; k < 36; k += 4) wr32(rot + k, rd32(entry::mat3_identity + k));
    if (gcall<entry::spawn_transform_find>(ctx, r, e, pos, rot) == 0) {
        ctx.v0() = 0;
        return;
    }
    gcall_virtual(ctx, e, VC_PLACE, pos, rot, 0u);
    ctx.v0() = 1;
}

// a0 this: the game flow's value handed to the record's slot +156.
GUEST_FUNCTION(player_record_base_apply_flow_value, 0x08A0AD78) {
    const u32 r = ctx.a0();
    const u32 team = gcall<entry::team_for_new_object>(ctx, r);
    gcall_virtual(ctx, r, VT_APPLY_FLOW_VALUE, team);
}

// a0 object; v0 the position of the entity its +60 names (three floats the entity owns), or the
// image's zero vector when no live entity has that id.
GUEST_FUNCTION(resolve_id60, 0x08A09B88) {
    const u32 e = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(ctx.a0(), prb::controlled), SKIP_REMOVED);
    if (e == 0) {
        ctx.v0() = entry::vec3_zero;
        return;
    }
    ctx.v0() = gcall_virtual(ctx, object_root_of(e, Flavour::shared), 0x14_vb);
}
