// Giving an owner record (a session or automatic player record) a fresh on-foot soldier: the
// soldier takes the owner's team, the soldier definition of the owner's side and its loadout, the
// entity the owner drove until now is retired or re-linked to it, and the soldier appears where
// that entity (or whatever carries it) stands. The answer is the soldier's id, or 999.
#include "game/entities/companion/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/ref_slot.h"
#include "game/players/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/objects/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"

namespace {
using namespace prb;
constexpr u32 NO_ID = pstate::NO_ID;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 CAT_SOLDIER = 0x203E217Du;
constexpr u32 TYPE_FLYER = 0x8004;
constexpr u32 REPORT_SPAWNED = 5;

// The owner's class table.
constexpr VOff VT_SET_CONTROLLED = 0x84_vb;
constexpr VOff VT_LINK_MEMBER = 0xA8_vb;
// The new soldier's table.
constexpr VOff VS_PLACE = 0x10_vb;
constexpr VOff VS_ACTIVATE = 0x7C_vb;
constexpr VOff VS_FLAG = 0x8C_vb;
// The previous entity's table.
constexpr VOff VP_HIT = 0x08_vb;
constexpr VOff VP_RETIRE_HIT = 0x0C_vb;
constexpr VOff VP_SET_LINK = 0xF0_vb;
// The carrier's second base: where it stands and how it is turned.
constexpr VOff VB_POSITION = 0x14_vb;
constexpr VOff VB_ORIENTATION = 0x18_vb;

// The soldier's own words.
constexpr Field<i32, 104> s_word104;
constexpr Field<i32, 108> s_word108;
constexpr Field<u32, 252> s_flags;
constexpr Field<u32, 404> s_variant;
constexpr Field<u32, 408> s_carried;  // read by the session record after a spawn
constexpr u32 S_FLAG_BIT13 = 1u << 13;
// The previous entity's words (a member of the vehicle table).
constexpr Field<u32, 192> p_flags;
constexpr Field<u32, 288> p_state;
constexpr Field<u32, 312> p_carrier;
constexpr u32 P_KEPT_AT = 616, P_KEPT_WORDS = 12;  // a vector and nine words the re-link must not change
constexpr u32 P_FLAG_PILOTED = 1u << 0;
constexpr u32 P_STATE_CARRIED = 1u << 12;
constexpr Field<float, 40> life;  // in the second base

u32 main_base(u32 o) { return object_root_of(o, Flavour::id_vbase); }
u32 id_of(u32 o) { return get(main_base(o), oroot::id); }
u32 type_of(u32 o) { return get(main_base(o), oroot::flags) & oroot::TYPE_MASK; }
u32 find_member(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, SKIP_REMOVED); }
u32 find_vehicle(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, id, SKIP_REMOVED); }

// A hit that takes the whole of the entity's value at once, handed to one of its take-hit slots.
void full_hit(CpuContext& ctx, u32 p, VOff slot) {
    GuestFrame frame(ctx, ref_slot::size);
    const u32 hit = frame.at(0);
    gcall<entry::ref_slot_reset>(ctx, hit);
    set(hit, ref_slot::flags, get(hit, ref_slot::flags) | ref_slot::APPLY_AT_ONCE);
    set(hit, ref_slot::amount, get(object_root_of(p, Flavour::shared), life));
    gcall_virtual(ctx, p, slot, hit);
}

// The new soldier K takes the place of the previous entity P; the kept words survive the re-link.
void relink(CpuContext& ctx, u32 p, u32 k, bool f) {
    u32 kept[P_KEPT_WORDS];
    for (u32 i = 0; i < P_KEPT_WORDS; ++i) kept[i] = rd32(p + P_KEPT_AT + 4 * i);
    gcall_virtual(ctx, p, VP_SET_LINK, NO_ID);
    gcall<entry::objects_link_by_id>(ctx, p, k, f ? 0u : 1u);
    for (u32 i = 0; i < P_KEPT_WORDS; ++i) wr32(p + P_KEPT_AT + 4 * i, kept[i]);
    gcall<entry::net_event_send_80af>(ctx, p);
    if (gcall<entry::class_flag_query_b>(ctx, p) != 0) set(k, s_flags, get(k, s_flags) & ~S_FLAG_BIT13);
}

u32 spawn_for(CpuContext& ctx, u32 owner) {
    if (get(owner, controlled) == NO_ID) return NO_ID;
    const u32 made = gcall<entry::soldier_companion_create>(ctx, NO_ID);
    if (made == 0) return NO_ID;
    const u32 k = find_member(ctx, get(made, oroot::id));
    if (k == 0) return NO_ID;

    // The shared object is made (or found) first, then the owner's side.
    const u32 shared = gcall<entry::type8009_create>(ctx);
    const u32 side = gcall<entry::team_to_side>(ctx, get(owner, team));
    const u32 key = gcall<entry::session_side_key>(ctx, shared, side);
    set(owner, oroot::ref_category, CAT_SOLDIER);
    set(owner, link_value, 0u);
    set(owner, oroot::ref_name, key);
    const u32 kb = main_base(k);
    set(kb, oroot::ref_name, key);
    set(kb, oroot::ref_category, CAT_SOLDIER);
    set(k, s_variant, 0u);
    gcall<entry::object_team_set>(ctx, kb, gcall<entry::object_team_get>(ctx, owner, 1u));
    gcall<entry::ref_resolve_call>(ctx, kb);
    set(k, s_word104, get(owner, entity_word104));
    set(k, s_word108, get(owner, entity_word108));
    gcall<entry::player_loadout_refresh>(ctx, owner, k);
    gcall<entry::slot_words6_copy>(ctx, k, owner + loadout.offset);
    gcall_virtual(ctx, owner, VT_LINK_MEMBER, k, 1u);
    // From here on the owner counts as served, whatever follows.
    set(owner, flag_bits, get(owner, flag_bits) | FLAG_LABEL);
    if (const u32 old = find_vehicle(ctx, get(owner, controlled)); old != 0 && gcall<entry::class_flag_query>(ctx, old) != 0)
        full_hit(ctx, old, VP_RETIRE_HIT);

    const u32 p = find_vehicle(ctx, get(owner, controlled));
    u32 s = 0;
    bool f = false;
    if (p == 0) {
        s = find_member(ctx, get(owner, controlled));
        if (s == 0) return NO_ID;
        f = gcall<entry::has_object_id>(ctx, s) != 0 && gcall<entry::id_in_high_range>(ctx, s) == 0;
    } else {
        s = find_member(ctx, get(p, p_carrier));
        f = gcall<entry::id_in_high_range>(ctx, p) == 0;
        if (type_of(p) == TYPE_FLYER && (get(p, p_flags) & P_FLAG_PILOTED) != 0)
            return gcall<entry::flyer_companion_spawn>(ctx, p, k) != 0 ? id_of(k) : NO_ID;
        if ((get(p, p_state) & P_STATE_CARRIED) != 0 && s != 0)
            gcall<entry::companion_state_flag8_update>(ctx, p, id_of(s));
        else
            relink(ctx, p, k, f);
    }
    if (s == 0) return NO_ID;

    const u32 body = object_root_of(s, Flavour::shared);
    const u32 pos = gcall_virtual(ctx, body, VB_POSITION);
    const u32 rot = gcall_virtual(ctx, body, VB_ORIENTATION);
    gcall_virtual(ctx, k, VS_PLACE, pos, rot, 0u);
    gcall_virtual(ctx, k, VS_ACTIVATE);
    const bool retired = p != 0 && gcall<entry::class_flag_query>(ctx, p) != 0;
    if (p == 0 || retired || (get(p, p_state) & P_STATE_CARRIED) != 0) {
        if (f) gcall_virtual(ctx, k, VS_FLAG, 1u);
        gcall_virtual(ctx, owner, VT_SET_CONTROLLED, id_of(k));
        if (retired) full_hit(ctx, p, VP_HIT);
    }
    gcall<entry::object_msg2_apply_and_post>(ctx, main_base(s));
    return id_of(k);
}
}  // namespace

// a0 owner record; v0 the new soldier's id, 999 when none could be given.
GUEST_REGION(companion_spawn_for_owner, 0x08A0A0B0, 0x08A0A218, 0x08A0A29C, 0x08A0A33C, 0x08A0A374, 0x08A0A38C, 0x08A0A390) {
    using L = companion_spawn_for_owner_label;
    switch (const L at = GUEST_LABEL(companion_spawn_for_owner)) {
    case L::at_08A0A0B0:
        break;
    case L::at_08A0A218:  // the soldier is held only in saved registers here
    case L::at_08A0A29C:
    case L::at_08A0A33C:
    case L::at_08A0A374:
    case L::at_08A0A38C:
    case L::at_08A0A390:
        label_fatal(ctx, at);
    }
    ctx.v0() = spawn_for(ctx, ctx.a0());
}

// a0 session player record: its soldier is spawned and the outcome reported.
GUEST_FUNCTION(special_unit_grant, 0x08A02B58) {
    const u32 r = ctx.a0();
    const u32 id = gcall<entry::companion_spawn_for_owner>(ctx, r);
    set(r, splayer::report_state, REPORT_SPAWNED);
    gcall<entry::session_player_post_804a>(ctx, r, 0u);
    const u32 k = find_member(ctx, id);
    set(r, splayer::has_carrier, u8{k != 0 && get(k, s_carried) != 0 ? u8{1} : u8{0}});
}
