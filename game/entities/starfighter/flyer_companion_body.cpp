// The starfighter companion's body set-up and its answers to the objects around it: whether a
// requester may use the craft, the search for the object its class value belongs to, its
// reaction to a notification, the member list it joins on attaching, and the callback its logic
// node runs once an activation has finished.
#include "game/entities/companion/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/players/entries.h"
#include "game/sides/entries.h"
#include "game/entities/starfighter/flyer_companion.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/entities/vehicle/table_walk.h"
#include "game/flow/level/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/store/entries.h"
#include "game/simulation/entries.h"

using namespace flyer_companion;

namespace {
// On the table-G and member-list objects.
constexpr Field<u32, 132> g_state;
constexpr Field<u32, 136> g_owner;
constexpr u32 G_TAKEN = 2;
// The request record the owner search hands to slot +12.
constexpr Field<u32, 4> req_object;
constexpr Field<u32, 8> req_id;
constexpr Field<float, 12> req_value;
constexpr u32 REQUEST_SIZE = 16;

constexpr u32 TEAM_NO_BODY_MARK = 1u << 3;  // with the class flag: the body keeps its id word
constexpr u32 TEAM_SIDE_B = 1u << 1, TEAM_SIDE_C = 1u << 2;
constexpr u16 BODY_MARK = 0x4000;
constexpr u32 PLACE_RESET = 0xCu;           // +292 bits 2 and 3
constexpr u16 PLAYER_TYPE = 0x800D;
constexpr u32 OWN_ID_LO = 100000, OWN_ID_HI = 999999;
constexpr u32 NOTE_OWN_A = 0xF968C3BBu, NOTE_OWN_B = 0x2EA5D87Du;
constexpr Field<u32, 4> note_object;
constexpr Field<u32, 24> note_word;

constexpr VOff VT_REQUEST = 12_vb;
constexpr VOff VT_USABLE = 60_vb;
constexpr VOff VT_RESET_POSE = 136_vb;
constexpr VOff VT_SLOT140 = 140_vb;
constexpr VOff N_USE = 260_vb;
constexpr VOff VT_AFTER_RESET = 276_vb;
constexpr VOff VT_SET_MEMBER = 300_vb;
// Far beyond any companion table the game builds.
constexpr u32 WALK_LIMIT = 0x400000;
// The use codes: may use, may not, and the requester is the craft's own.
constexpr u32 USE_OK = 0, USE_NO = 3, USE_OWN = 5;

u32 own_id(u32 c) { return get(object_of(c), oroot::id); }
u32 team_of(CpuContext& ctx, u32 c, u32 mode) { return gcall<entry::object_team_get>(ctx, object_of(c), mode); }
bool dead(u32 c) { return get(sim_of(c), sim_health) <= 0.0f; }  // a health that is no number is not
bool high_id(CpuContext& ctx, u32 c) { return gcall<entry::id_in_high_range>(ctx, c) != 0; }
u32 find_j(u32 id) { return id_table_find(entry::member_table, id, true, Flavour::id_vbase); }
u32 find_g(u32 id) { return id_table_find(entry::type803c_objects_by_id, id, true, Flavour::game); }
u32 find_n(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, id, 1u); }
// The table-G object that names this companion as its owner, 0 when there is none.
u32 owned_g(u32 c) {
    if (get(c, backlink_id) == NONE) return 0;
    const u32 g = find_g(get(c, backlink_id));
    return g != 0 && get(g, g_owner) == own_id(c) ? g : 0u;
}

void body_setup(CpuContext& ctx, u32 c) {
    const u32 body = companion::body_of(c);
    gcall<entry::companion_vehicle_body_setup>(ctx, c);
    gcall<entry::simbody_set_flag29>(ctx, body, 0u);
    gcall<entry::simbody_set_float256_clamped>(ctx, body, entry::flyer_companion_body_value.get());
    gcall<entry::simbody_set_flag15>(ctx, body, 1u);
    gcall<entry::simbody_set_flag14>(ctx, body, 1u);
    gcall<entry::simbody_set_word364>(ctx, body, own_id(c));
    if (gcall<entry::class_flag_query>(ctx, c) != 0 && (team_of(ctx, c, 0) & TEAM_NO_BODY_MARK) != 0) return;
    gcall<entry::simbody_set_id16>(ctx, body, (u32)(u16)(gcall<entry::simbody_get_u16_324>(ctx, body) | BODY_MARK));
}

// The answer of the vehicle the ring names, or "no" without one.
u32 ask_ring(CpuContext& ctx, u32 c, u32 r, u32 f) {
    const u32 n = find_n(ctx, gcall<entry::word304_get>(ctx, c));
    return n != 0 ? gcall_virtual(ctx, n, N_USE, r, f) : USE_NO;
}

u32 use_check(CpuContext& ctx, u32 c, u32 r, u32 f) {
    if (get(c, kind) == KIND_A || (get(c, run_flags) & USABLE) == 0) return USE_NO;
    if (get(c, backlink_id) != NONE && (team_of(ctx, c, 0) & TEAM_NO_BODY_MARK) != 0) {
        const u32 g = find_g(get(c, backlink_id));
        if (g != 0 && get(g, g_state) == G_TAKEN && get(g, g_owner) == own_id(c)) return USE_NO;
    }
    if ((get(c, run_flags) & SAVED_BIT) != 0 && r != NONE) {
        const u32 j = find_j(r);
        if (j != 0 && gcall<entry::has_object_id>(ctx, j) != 0 && !high_id(ctx, j)) return USE_NO;
    }
    const u32 word304 = gcall<entry::word304_get>(ctx, c);
    const u32 word308 = gcall<entry::word308_get>(ctx, c);
    const bool ring_differs = word304 != word308;
    if (dead(c) || gcall<entry::part200_node_has_kind_5>(ctx, c) != 0)
        return f != 0 && ring_differs ? ask_ring(ctx, c, r, f) : USE_NO;
    if (gcall<entry::class_flag_query>(ctx, c) != 0) return USE_OK;
    if ((get(object_of(c), oroot::flags) & oroot::REMOVING) != 0) return USE_OK;
    if (gcall_virtual(ctx, c, VT_USABLE) == 0) return USE_OK;
    if (get(c, owner_class) == 0) return gcall<entry::companion_vehicle_entry_check>(ctx, c, r, f);
    const u32 m = r != NONE ? gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, r, 1u) : 0u;
    if (m == 0) return USE_NO;
    const u32 mo = object_root_of(m, Flavour::id_vbase);
    if (get(mo, oroot::ref_name) == get(c, owner_class)) return USE_OWN;
    if (!ring_differs) return USE_NO;
    if (f == 0 && get(mo, oroot::type_id) == PLAYER_TYPE) return USE_NO;
    return ask_ring(ctx, c, r, f);
}

void owner_scan(CpuContext& ctx, u32 c) {
    if (get(c, owner_class) == 0) return void(gcall<entry::companion_vehicle_scan_fallback>(ctx, c));
    const u32 self = own_id(c);
    if (get(c, companion::controller_id) != NONE || (self >= OWN_ID_LO && self <= OWN_ID_HI) || dead(c)) return;
    {
        vehicle::TableWalk walk(ctx, entry::member_table, Flavour::id_vbase);
        LoopBound bound("starfighter companion owner search", WALK_LIMIT);
        for (u32 o = walk.next(); o != 0; o = walk.next()) {
            bound.step();
            if (get(object_root_of(o, Flavour::id_vbase), oroot::ref_name) == get(c, owner_class)) return;
        }
    }
    gcall<entry::companion_links_refresh>(ctx, c, 1u);
    GuestFrame frame(ctx, REQUEST_SIZE);
    const u32 req = frame.at(0);
    gcall<entry::ref_slot_reset>(ctx, req);
    set(req, req_object, self);
    set(req, req_id, get(c, companion::controller_id));
    set(req, req_value, entry::flyer_companion_request_value.get());
    gcall_virtual(ctx, c, VT_REQUEST, req);
}

void on_notify(CpuContext& ctx, u32 c, u32 rec) {
    const u32 word = get(rec, note_word);
    if (get(rec, note_object) == own_id(c) && (word == NOTE_OWN_A || word == NOTE_OWN_B)) return;
    gcall<entry::companion_vehicle_on_notify>(ctx, c, rec);
    if (word == 0 || get(c, member_id) == NONE) return;
    const u32 list = id_table_find(entry::anchor_id_table, get(c, member_id), true, Flavour::game);
    if (list != 0 && get(list, g_owner) == own_id(c) && !high_id(ctx, c))
        gcall<entry::formation_group_order_attack>(ctx, list, get(rec, note_object));
}

void attach(CpuContext& ctx, u32 c, u32 obj, u32 b1, u32 b2) {
    gcall<entry::companion_vehicle_attach_occupant>(ctx, c, obj, b1, b2);
    if (get(c, kind) == KIND_B || get(c, kind) == KIND_A || obj == 0 || get(c, member_id) != NONE) return;
    const u32 side = gcall<entry::team_to_side>(ctx, rd32(obj + 4));
    const u32 t = gcall<entry::formation_group_create>(ctx, side, own_id(c));
    if (t != 0) gcall_virtual(ctx, c, VT_SET_MEMBER, rd32(t + 4), b1);
}

void reset_cb(CpuContext& ctx, u32 c) {
    if (c == 0 || (get(c, state) & ACTIVATED) == 0 || (get(c, run_flags) & NODE_ACTIVE) == 0) return;
    const u32 team = team_of(ctx, c, 0);
    if (const u32 g = owned_g(c)) set(g, g_state, G_TAKEN);
    if ((team & TEAM_SIDE_C) != 0 || ((team & TEAM_SIDE_B) != 0 && get(c, kind) != KIND_A)) {
        if (high_id(ctx, c) && (team & TEAM_SIDE_C) != 0) gcall_virtual(ctx, c, VT_SLOT140, 0u);
        else gcall_virtual(ctx, c, VT_AFTER_RESET);
        return;
    }
    gcall_virtual(ctx, c, VT_AFTER_RESET);
    gcall_virtual(ctx, c, VT_RESET_POSE, u32{entry::vec3_zero});
    set(c, place_flags, get(c, place_flags) | PLACE_RESET);
    if (const u32 e = gcall<entry::id_table_find_e>(ctx, u32{entry::player_table_e}, get(c, companion::controller_id), 1u))
        gcall<entry::owner_record_refresh>(ctx, e);
    gcall<entry::companion_state_flag8_update>(ctx, c, NONE);
}
}  // namespace

// a0 companion.
GUEST_FUNCTION(flyer_companion_body_setup, 0x08A4F7CC) { body_setup(ctx, ctx.a0()); }

// a0 companion, a1 requester id, a2 byte; v0 the use code. The inner labels sit between the
// rules with the requester and the found objects in registers nothing names: they are fatal.
GUEST_REGION(flyer_companion_use_check, 0x08A4EB44, 0x08A4EC20, 0x08A4ECB4, 0x08A4ED28, 0x08A4ED2C, 0x08A4EDCC, 0x08A4EDD8, 0x08A4EEE0) {
    using L = flyer_companion_use_check_label;
    switch (const L at = GUEST_LABEL(flyer_companion_use_check)) {
    case L::at_08A4EB44:
        ctx.v0() = use_check(ctx, ctx.a0(), ctx.a1(), ctx.a2() & 0xFFu);
        break;
    default:
        label_fatal(ctx, at);
    }
}

// a0 companion. The inner labels lie inside the table walk: fatal.
GUEST_REGION(flyer_companion_owner_scan, 0x08A4EFFC, 0x08A4F030, 0x08A4F234, 0x08A4F254, 0x08A4F25C, 0x08A4F2FC, 0x08A4F31C, 0x08A4F324) {
    using L = flyer_companion_owner_scan_label;
    switch (const L at = GUEST_LABEL(flyer_companion_owner_scan)) {
    case L::at_08A4EFFC:
        owner_scan(ctx, ctx.a0());
        break;
    default:
        label_fatal(ctx, at);
    }
}

// a0 companion, a1 notification record. Inner labels: fatal.
// The base's reaction is the first call: only compares of the record's words come before it.
GUEST_ENTRY_RULE(companion_vehicle_on_notify, call flyer_companion_on_notify 1)
GUEST_REGION(flyer_companion_on_notify, 0x08A4E8A4, 0x08A4E8D8, 0x08A4E950, 0x08A4E974) {
    using L = flyer_companion_on_notify_label;
    switch (const L at = GUEST_LABEL(flyer_companion_on_notify)) {
    case L::at_08A4E8A4:
        on_notify(ctx, ctx.a0(), ctx.a1());
        break;
    default:
        label_fatal(ctx, at);
    }
}

// a0 companion, a1 object, a2 and a3 bytes. The label is the return.
GUEST_REGION(flyer_companion_attach, 0x08A4FAAC, 0x08A4FB20) {
    using L = flyer_companion_attach_label;
    switch (GUEST_LABEL(flyer_companion_attach)) {
    case L::at_08A4FAAC:
        attach(ctx, ctx.a0(), ctx.a1(), ctx.a2() & 0xFFu, ctx.a3() & 0xFFu);
        break;
    case L::at_08A4FB20:
        return;
    }
}

// a0 companion or 0. Inner labels: fatal.
GUEST_REGION(flyer_companion_reset_cb, 0x08A4FDC4, 0x08A4FE58, 0x08A4FE98, 0x08A4FEC8, 0x08A4FF20, 0x08A4FFB4) {
    using L = flyer_companion_reset_cb_label;
    switch (const L at = GUEST_LABEL(flyer_companion_reset_cb)) {
    case L::at_08A4FDC4:
        reset_cb(ctx, ctx.a0());
        break;
    default:
        label_fatal(ctx, at);
    }
}
