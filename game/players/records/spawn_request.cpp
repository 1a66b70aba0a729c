// The session player's spawn requests: the request itself (what the player had, a starfighter
// companion on request, the hand-over of the player's chain of entities, then the placement at
// a spawn point or the respawn in place), the respawn where the entity stands, the notice that
// an entity now belongs to the player, and the player's id handed to its entity and to the
// replicated objects of its teams.
#include "game/toolkit/toolkit.h"
#include "game/engine/curves.h"
#include "game/engine/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/objects/registry/entries.h"
#include "game/session/host/entries.h"
#include "game/sides/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/level/level.h"
#include "game/logic/rules/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/players/records/spawn_links.h"

namespace {
using namespace spawn_links;
constexpr u16 MSG_OWNED = 0x80A9;
constexpr u32 ROUTE_ENTITY = 2;
constexpr VOff VE_TAKE_OWNER = 0x34_vb;  // (owner id, flag)
constexpr Field<u32, 20> team_bits;       // the record's team field
constexpr Field<u32, 8> announce_flags;   // in a replicated object's second base
constexpr u32 ANNOUNCE_BIT = 1u << 7;
}  // namespace

// a0 record, a1 entity id. Nothing is sent when the pool has no message free.
GUEST_REGION(session_player_post_80a9, 0x08A04FD8, 0x08A0502C) {
    using L = session_player_post_80a9_label;
    if (const L at = GUEST_LABEL(session_player_post_80a9); at != L::at_08A04FD8) label_fatal(ctx, at);
    const u32 r = ctx.a0(), id = ctx.a1();
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_OWNED}, 4u, 0u, 0u);
    if (m == 0 || get(m, netmsg::payload) == 0) return;
    wr32(get(m, netmsg::payload), get(r, oroot::id));
    set(m, netmsg::route, ROUTE_ENTITY);
    set(m, netmsg::id, id);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 record. Nothing says what the registers hold at the inner labels.
GUEST_REGION(session_player_announce, 0x08A05068, 0x08A05094, 0x08A05184, 0x08A051EC, 0x08A0520C, 0x08A05214) {
    using L = session_player_announce_label;
    if (const L at = GUEST_LABEL(session_player_announce); at != L::at_08A05068) label_fatal(ctx, at);
    const u32 r = ctx.a0(), id = get(r, oroot::id);
    if (get(r, splayer::spawn_requested) != 0)
        if (const u32 e = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(r, prb::controlled), SKIP_REMOVED))
            gcall_virtual(ctx, e, VE_TAKE_OWNER, id, 1u);
    level::id_table_walk(ctx, entry::replicated_objects_by_id, true, level::VBASE_BACK_ENTITY, [&](u32 o) {
        const u32 team_word = gcall<entry::object_team_get>(ctx, o, 0u);
        if ((team_word & get(r, team_bits)) != 0 && (get(object_root_of(o, Flavour::shared), announce_flags) & ANNOUNCE_BIT) != 0)
            gcall_virtual(ctx, o, VE_TAKE_OWNER, id, 0u);
        return false;
    });
}

namespace {
using namespace splayer;
constexpr u32 NO_ID = 999;
constexpr u32 REQUEST_SIZE = 48;  // the payload the request's fields need, also what is forwarded
constexpr Field<u32, 4> p_location;
constexpr Field<u8, 12> p_code_a;
constexpr Field<u8, 13> p_code_b;
constexpr Field<u32, 20> p_default_class;
constexpr u32 P_TEAM_CLASSES = 24;  // four words, one per team code; 999: the default
constexpr Field<u8, 41> p_keep;
constexpr Field<u32, 44> p_team;
constexpr u32 TEAM_CODES = 4;
constexpr u32 REPORT_SENT = 2, REPORT_DUE = 1;
constexpr u32 MODE_FIGHTER = 2, MODE_PLACED = 8;
constexpr u32 CAT_SOLDIER = 0x203E217Du, CAT_STARFIGHTER = 0x05D04860u, STARFIGHTER_BASE = 0xF7EAEECFu;
constexpr u32 RELATION_PROPERTY = 0xBEEB1A1Cu;
constexpr u32 RELATION_OTHER = 4, RELATION_AS_OTHER = 2;
constexpr u32 FIGHTER_COMPANION_SIZE = 836;
constexpr u16 TYPE_STARFIGHTER = 0x8004;
constexpr u32 NAME_DOWNWARD = 0xF7E33987u;
constexpr u32 HELD_BIT = 1u << 9;  // of an entity's +192
constexpr u32 SIDE_FLAG = 1u << 3;
constexpr VOff VE_SET_TRANSFORM = 0x10_vb;  // (position, orientation, flag)
constexpr VOff VE_FORWARDS = 0x1C_vb;       // () non-zero: lookups go on to its linked object
constexpr VOff VE_PLACED = 0x30_vb;
constexpr VOff VE_SETTLE = 0x7C_vb;
constexpr VOff VR_TAKE = 0x84_vb;           // on the record: (entity id)
constexpr VOff VE_MARK_PLACED = 0x88_vb;
constexpr VOff VE_AT_POINT = 0x110_vb;      // (flag, spawn point id)
constexpr VOff VE_RESET = 0x114_vb;
constexpr Field<u32, 4> c_team;             // a new companion's team code
constexpr Field<u32, 104> c_word104;
constexpr Field<u32, 108> c_word108;
constexpr Field<float, 276> c_value276;
constexpr Field<u32, 168> r_word168;
constexpr Field<u32, 172> r_word172;
constexpr Field<u32, 32> x_owner;           // the session player an entity belongs to
constexpr Field<u32, 192> x_flags;
constexpr Field<u32, 292> x_flags292;
constexpr u32 FLAGS292_PLACED = (1u << 2) | (1u << 3);
constexpr Field<u32, 692> x_spawn_point;
constexpr Field<u32, 312> x_carrier;
constexpr Field<u32, 256> k_name;
constexpr Field<float, 40> b_value;
constexpr Field<float, 44> b_scale;
constexpr Field<u32, 68> b_word68;
// A spawn point: its paths (only the first is read), fixed position, offset and occupancy.
constexpr Field<u32, 68> g_paths;
constexpr Field<u32, 72> g_first_path;
constexpr u32 G_FIXED = 76, G_OFFSET = 112;
constexpr Field<u32, 132> g_occupied;
constexpr Field<u32, 136> g_occupant;

u32 mode_bit(CpuContext& ctx, u32 p) {
    GuestFrame frame(ctx, 4);
    const u32 code = frame.at(0);
    wr8(code, get(p, p_code_a));
    wr8(code + 1, get(p, p_code_b));
    wr8(code + 2, 0);
    // An unknown code answers all bits: taken as no mode, since every bit would turn on every
    // mode (and a starfighter companion) for any request.
    const u32 m = gcall<entry::mode_bit_parse>(ctx, code);
    return m == 0xFFFFFFFFu ? 0u : m;
}

u32 linked_or_self(CpuContext& ctx, u32 e) {
    const u32 w = gcall<entry::word308_get>(ctx, e);
    return w == id_of(e) ? e : find_n(ctx, w);
}

float fraction_of(u32 e, float none) {
    const float scale = get(body(e), b_scale);
    return scale != 0.0f ? get(body(e), b_value) / scale : none;
}

void note_kept(u32 r, u32 e) {
    set(r, last_name_key, get(main_base(e), oroot::ref_name));
    set(r, last_category_key, get(main_base(e), oroot::ref_category));
    set(r, last_fraction, fraction_of(e, entry::spawn_fraction_default.get()));
}

void hand_over(CpuContext& ctx, u32 r, u32 e, u32 team_bits) {
    gcall<entry::session_player_post_80a9>(ctx, r, id_of(e));
    gcall<entry::object_team_set>(ctx, main_base(e), team_bits);
}

void fighter_companion(CpuContext& ctx, u32 r, u32 p) {
    const u32 h = find_j(ctx, get(r, prb::controlled));
    if (h == 0) return;
    const u32 c = gcall<entry::cxx_operator_new>(ctx, FIGHTER_COMPANION_SIZE);
    if (c == 0) return;
    gcall<entry::flyer_companion_init>(ctx, c, NO_ID);
    set(c, c_team, get(r, prb::team));
    const u32 record_team = gcall<entry::object_team_get>(ctx, r, 1u);
    gcall<entry::object_team_set>(ctx, main_base(c), record_team);
    u32 relation = gcall<entry::team_code_for_side>(ctx, get(p, p_team), (u32)entry::global_mode_word.get());
    if (relation == RELATION_OTHER) relation = RELATION_AS_OTHER;
    u32 key = 0;
    const u32 n = gcall<entry::registry_get_entry_short>(ctx, CAT_STARFIGHTER, STARFIGHTER_BASE, 0u);
    for (u32 i = 0; i < n; ++i) {
        const u32 e = gcall<entry::registry_nth_derived>(ctx, CAT_STARFIGHTER, STARFIGHTER_BASE, 0u, i);
        if (e != 0 && gcall<entry::param_get_int>(ctx, e, RELATION_PROPERTY, 0u) == relation) {
            key = rd32(e);
            break;
        }
    }
    const u32 cb = main_base(c);
    set(cb, oroot::ref_name, key);
    set(cb, oroot::ref_category, CAT_STARFIGHTER);
    gcall<entry::ref_resolve_call>(ctx, cb);
    gcall_virtual(ctx, c, VE_SETTLE);
    set(c, c_word104, get(r, r_word168));
    set(c, c_word108, get(r, r_word172));
    gcall<entry::objects_link_by_id>(ctx, c, h, 1u);
    gcall_virtual(ctx, r, VR_TAKE, get(cb, oroot::id));
    set(c, c_value276, entry::spawn_fighter_value.get());
    set(r, last_category_key, CAT_STARFIGHTER);
    set(r, last_name_key, key);
    set(r, last_fraction, entry::spawn_fraction_default.get());
}

// Every entity of the chain from `e` on is handed to the player; one that belongs to another
// player has that player's record note it, and the request goes on to that player.
void hand_over_chain(CpuContext& ctx, u32 r, u32 m, u32 e, u32 team_bits) {
    const float f = entry::spawn_fraction_default.get();
    const u32 own = get(r, oroot::id), stop = id_of(e);
    each_from(ctx, e, stop, [&](u32 x) {
        const u32 o = get(x, x_owner);
        if (o != own && o != NO_ID && entry::net_session_networked.get() != 0) {
            if (const u32 q = gcall<entry::id_table_find_e>(ctx, u32{entry::player_table_e}, o, SKIP_REMOVED)) {
                if (const u32 nx = find_n(ctx, gcall<entry::word308_get>(ctx, x))) {
                    set(q, last_name_key, get(main_base(nx), oroot::ref_name));
                    set(q, last_category_key, get(main_base(nx), oroot::ref_category));
                    const float scale = get(body(nx), b_scale);
                    set(q, last_fraction, scale != 0.0f ? f / scale * get(body(nx), b_value) : f);
                }
                set(q, spawn_requested, u8{1});
            }
            gcall<entry::side_reply_send>(ctx, m, o);
        }
        if (const u32 j = find_j(ctx, get(x, x_carrier))) hand_over(ctx, r, j, team_bits);
        hand_over(ctx, r, x, team_bits);
        set(x, x_flags, get(x, x_flags) & ~HELD_BIT);
    });
}

Vec3 point_of(u32 g, u32 path, u32 i) { return vec3_at(get(path, vcurve::points) + 12 * i) + vec3_at(g + G_OFFSET); }

void place_single(CpuContext& ctx, u32 k1, u32 g) {
    const u32 path = get(g, g_paths) != 0 ? get(g, g_first_path) : 0u;
    const u32 n = path != 0 ? get(path, vcurve::count) : 0u;
    const Vec3 fixed = vec3_at(g + G_FIXED);
    const Vec3 position = n >= 2 ? point_of(g, path, 1) : fixed;
    const Vec3 target = n >= 3 ? point_of(g, path, 2) : fixed;
    GuestFrame frame(ctx, 64);
    const u32 pos = frame.at(0), dir = frame.at(12), m = frame.at(24);
    vec3_put(pos, position);
    vec3_put(dir, target - position);
    gcall<entry::basis_from_direction>(ctx, m, dir);
    gcall_virtual(ctx, k1, VE_SET_TRANSFORM, pos, m, 1u);
    const u32 gid = get(g, oroot::id);
    set(g, g_occupied, 1u);
    set(g, g_occupant, id_of(k1));
    if (get(main_base(k1), oroot::type_id) == TYPE_STARFIGHTER) set(k1, x_spawn_point, gid);
    gcall_virtual(ctx, k1, VE_AT_POINT, 1u, gid);
}

// The chain from the kept entity is set down along the spawn point's first path: each carrier
// at the path's end (or, once the point is taken, a share of the way along it).
void place_along_path(CpuContext& ctx, u32 k1, u32 g) {
    const u32 path = get(g, g_paths) != 0 ? get(g, g_first_path) : 0u;
    const u32 n = path != 0 ? get(path, vcurve::count) : 0u;
    each_from(ctx, k1, id_of(k1), [&](u32 y) {
        if (const u32 j = find_j(ctx, get(y, x_carrier))) {
            GuestFrame frame(ctx, 48);
            const u32 pos = frame.at(0), m = frame.at(12);
            vec3_put(pos, n >= 2 ? point_of(g, path, n - 2) : vec3_at(g + G_FIXED));
            gcall<entry::path_end_basis>(ctx, g, 0u, m);
            if (get(g, g_occupied) == 1) {
                if (path == 0) {
                    vec3_put(pos, vec3_at(entry::mathconst_zero3_a));
                } else if (vec3_curve_evaluable(path)) {
                    // A path of fewer than four points has no whole segment: the end point stays.
                    const float last = rdf(get(path, vcurve::seg_floats) + 4 * (n - 3));
                    vec3_curve_point_at(ctx, path, vec3_curve_spot(path, entry::spawn_path_factor.get() * last), pos);
                    vec3_put(pos, vec3_at(pos) + vec3_at(g + G_OFFSET));
                }
            }
            gcall<entry::companion_place_search>(ctx, j, pos, pos, m, 1u);
            gcall_virtual(ctx, j, VE_SET_TRANSFORM, pos, m, 0u);
            gcall<entry::object_set_state_bit>(ctx, main_base(j), 0u);
            set(j, x_flags, get(j, x_flags) & ~HELD_BIT);
        }
        gcall_virtual(ctx, y, VE_PLACED);
    });
}

// The record's position and orientation buffers for a set-up in place, from its entity.
struct InPlace {
    GuestFrame frame;
    u32 pos, m;
    InPlace(CpuContext& ctx, u32 r) : frame(ctx, 48), pos(frame.at(0)), m(frame.at(12)) {
        const u32 from_p = gcall<entry::resolve_id60>(ctx, r);
        for (u32 k = 0; k < 3; ++k) wr32(pos + 4 * k, rd32(from_p + 4 * k));
        const u32 from_m = gcall<entry::resolve_id60_orientation>(ctx, r);
        for (u32 k = 0; k < 9; ++k) wr32(m + 4 * k, rd32(from_m + 4 * k));
    }
};

void respawn_in_place(CpuContext& ctx, u32 r, u32 p, u32 e, u32 team_bits, u32 mode) {
    InPlace at(ctx, r);
    const u32 team = get(r, prb::team);
    u32 cls = team < TEAM_CODES ? rd32(p + P_TEAM_CLASSES + 4 * team) : NO_ID;
    if (cls == NO_ID) cls = get(p, p_default_class);
    gcall<entry::session_player_setup_in_place>(ctx, r, at.pos, at.m, get(p, p_location), (team_bits & SIDE_FLAG) != 0 ? 1u : 0u, cls);
    if (get(main_base(e), oroot::ref_category) == CAT_SOLDIER) {
        gcall_virtual(ctx, e, VE_SET_TRANSFORM, at.pos, at.m, 1u);
        gcall<entry::object_set_state_bit>(ctx, main_base(e), 0u);
        return;
    }
    const u32 first = get(r, prb::controlled);
    each_in_chain(ctx, first, first, [&](u32 z) {
        gcall_virtual(ctx, z, VE_SET_TRANSFORM, at.pos, at.m, 1u);
        if (mode == MODE_PLACED) {
            set(z, x_flags292, get(z, x_flags292) | FLAGS292_PLACED);
            gcall_virtual(ctx, z, VE_MARK_PLACED);
            gcall<entry::companion_state_flag8_update>(ctx, z, NO_ID);
        }
        gcall<entry::object_set_state_bit>(ctx, main_base(z), 0u);
    });
}
}  // namespace

// a0 record, a1 the request message. A payload shorter than the request's fields is no request.
GUEST_REGION(session_player_spawn_request, 0x08A052C4, 0x08A05310, 0x08A0532C, 0x08A05360, 0x08A053B4, 0x08A053DC, 0x08A053E8, 0x08A054A0, 0x08A055F8, 0x08A0571C, 0x08A05740, 0x08A057F0, 0x08A058A0, 0x08A058AC, 0x08A05948, 0x08A05B08, 0x08A05B64, 0x08A05CAC, 0x08A05D10, 0x08A05DA4, 0x08A05E80, 0x08A05FD8) {
    using L = session_player_spawn_request_label;
    if (const L at = GUEST_LABEL(session_player_spawn_request); at != L::at_08A052C4) label_fatal(ctx, at);
    const u32 r = ctx.a0(), m = ctx.a1();
    if (!netmsg::payload_holds(m, REQUEST_SIZE)) return;
    const u32 p = get(m, netmsg::payload);
    set(r, spawn_requested, u8{1});
    if (get(r, report_state) == REPORT_SENT) set(r, report_state, REPORT_DUE);
    if (get(r, release_timer) > 0.0f) gcall<entry::session_player_release_links>(ctx, r);
    if (u32 e = find_p(ctx, get(r, prb::controlled))) {
        if (gcall_virtual(ctx, e, VE_FORWARDS) != 0) {
            const u32 head = gcall<entry::word308_get>(ctx, e);
            if (head != id_of(e))
                if (const u32 linked = find_n(ctx, gcall<entry::word308_get>(ctx, e))) e = linked;
        }
        note_kept(r, e);
    }
    const bool moves = (entry::mode_flags.get() & 1u) != 0;
    const u32 mode = mode_bit(ctx, p);
    const u32 team_bits = mode | 1u;
    if ((mode & MODE_FIGHTER) != 0) fighter_companion(ctx, r, p);
    if (!moves) return;
    const u32 e = find_p(ctx, get(r, prb::controlled));
    if (e == 0) return;
    set(e, x_flags, get(e, x_flags) & ~HELD_BIT);
    const bool keep = get(p, p_keep) != 0;
    if (get(main_base(e), oroot::ref_category) == CAT_SOLDIER) {
        hand_over(ctx, r, e, team_bits);
    } else {
        hand_over_chain(ctx, r, m, e, team_bits);
        const u32 k1 = linked_or_self(ctx, e);
        if (k1 != 0 && keep) {
            note_kept(r, k1);
            set(body(k1), b_word68, get(body(k1), b_word68) & ~1u);
            const u32 gid = gcall<entry::spawn_point_select>(ctx, r, NO_ID, mode, get(p, p_team), 1u);
            set(r, prb::second_id, gid);
            if (const u32 g = find_point(ctx, gid)) {
                if (get(r, path_placement) == 0) place_single(ctx, k1, g);
                else place_along_path(ctx, k1, g);
            }
        }
    }
    if (keep) return;
    respawn_in_place(ctx, r, p, e, team_bits, mode);
}

// a0 record: its entity set up again where it stands. Called by the starfighter companion.
GUEST_FUNCTION(session_player_respawn_here, 0x08A080BC) {
    const u32 r = ctx.a0();
    const u32 n = find_n(ctx, get(r, prb::controlled));
    if (n == 0) return;
    InPlace at(ctx, r);
    u32 flag = (gcall<entry::object_team_get>(ctx, r, 0u) & SIDE_FLAG) != 0 ? 1u : 0u;
    u32 value = get(r, prb::second_id);
    if (const u32 v = find_k(ctx, get(r, prb::controlled))) {
        value = get(v, x_spawn_point);
        if (get(v, k_name) == NAME_DOWNWARD) flag = 1;
    }
    gcall<entry::session_player_setup_in_place>(ctx, r, at.pos, at.m, value, flag, NO_ID);
    gcall_virtual(ctx, n, VE_RESET);
    gcall_virtual(ctx, n, VE_SET_TRANSFORM, at.pos, at.m, 1u);
}
