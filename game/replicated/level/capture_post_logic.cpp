// The logic side of a capturable post (type 0x8008): construction into the posts' table, the
// start side the level gives it, its state message to the world-side posts, its saved form and
// the messages that switch it on and off or hand it to a team.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/sectors/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/log.h"

namespace {
using namespace cpost;
constexpr u32 VERSION = 8;
constexpr u32 TEAM_NONE = rsim::TEAM_NONE;
constexpr u32 VARIANT_CURRENT = 2;
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr VOff VT_SIM_REFRESH_LINKS = 0x10_vb;  // the simulation part's link refresh (byte force off)
constexpr u16 MSG_ACTIVATE = 0x800A, MSG_DEACTIVATE = 0x800B, MSG_OWNER = 0x800C, MSG_ANY_UNIT = 0x8013, MSG_PLAYERS_ONLY = 0x8014;
constexpr u16 MSG_STATE = 108;
// Message 0x800C names the team's side in its second word.
constexpr u32 OWNER_PAYLOAD_SIZE = 8;
LogLimit newer_version_log("capture post version");

u32 sim_part(u32 post) { return rsim_sim_part(post); }
u32 object_part(u32 post) { return rsim_object_part(post); }

void install_tables(u32 post) {
    const u32 ctab = entry::capture_post_logic_ctable;
    set(post, rsim::vtable, rd32(ctab + 4 * rsim::CTAB_OWN));
    set(sim_part(post), simo::vtable, rd32(ctab + 4 * rsim::CTAB_SIM));
    set(object_part(post), oroot::vtable, rd32(ctab + 4 * rsim::CTAB_OBJECT));
}

// The start side and everything that follows from it: the team that owns the post, no team
// draining it, a full hold.
void set_side(CpuContext& ctx, u32 post, u32 side) {
    set(post, start_side, side);
    set(post, rsim::team, gcall<entry::team_code_for_side>(ctx, side, VARIANT_CURRENT));
    set(post, capturing_team, TEAM_NONE);
    set(post, hold, get(post, hold_max));
    set(post, spare_word, 0u);
}

void build_post(CpuContext& ctx, u32 post, u32 id) {
    const u32 sim = post + SIM_AT, root = post + OBJECT_AT;
    gcall<entry::object_base_ctor>(ctx, root, id);
    gcall<entry::sim_object_ctor>(ctx, sim, u32{entry::capture_post_sim_ctable}, 0xFFFFFFFFu);
    gcall<entry::replicated_sim_ctor>(ctx, post, u32{entry::capture_post_logic_ctable}, OBJECT_ID_NONE);
    install_tables(post);
    set(post, start_side, SIDE_NONE);
    set(post, tick_timer, 0.0f);
    set(post, hold_max, entry::capture_post_default_hold.get());
    gcall<entry::spawn_slots_reset>(ctx, post + slots);
    for (u32 i = 0; i < RESERVED_COUNT; ++i) wr32(post + reserved + 4 * i, OBJECT_ID_NONE);
    set(post, status, STATUS_START);
    set(post, capturing_team, TEAM_NONE);
    set(post, contested_timer, 0.0f);
    set(post, hold, get(post, hold_max));
    set(post, last_unit_id, OBJECT_ID_NONE);
    set(post, spare_word, 0u);
    set(post, spare_float, entry::capture_post_spare_float.get());
    set(post, kind, KIND_ORDINARY);
    set(post, flags, CONSTRUCTED);
    gcall<entry::object_float40_set>(ctx, sim, entry::capture_post_health.get());
    gcall<entry::sim_object_set_bit13>(ctx, sim, 1u);
    set(root, oroot::type_id, static_cast<u16>(TYPE_ID));
    id_table_insert(ctx, entry::objective_table, post, Flavour::id_vbase);
}

void destroy(CpuContext& ctx, u32 post) {
    install_tables(post);
    id_table_remove(ctx, entry::objective_table, post, Flavour::id_vbase);
    const u32 sim = sim_part(post), root = object_part(post);
    gcall<entry::replicated_sim_dtor_base>(ctx, post, u32{entry::capture_post_logic_ctable});
    sim_object_teardown(ctx, sim);
    gcall<entry::object_dtor>(ctx, root);
}

void fill_state(CpuContext& ctx, u32 p, u32 post) {
    gcall<entry::object_pose_capture>(ctx, p, post);
    set(p, payload::owner, get(post, rsim::team));
    set(p, payload::hold_max, get(post, hold_max));
    set(p, payload::hold, get(post, hold));
    set(p, payload::last_unit_id, get(post, last_unit_id));
    set(p, payload::capturing_team, get(post, capturing_team));
    set(p, payload::kind, get(post, kind));
    set(p, payload::status, get(post, status));
    set(p, payload::start_side, get(post, start_side));
    set(p, payload::reported_team, gcall<entry::object_team_get>(ctx, object_part(post), 0u));
    const u32 f = get(post, flags);
    const i32 game_type = entry::session_game_type.get();
    u32 bits = 0;
    if (get(post, contested_timer) > 0.0f) bits |= payload::CONTESTED;
    if ((f & INACTIVE) != 0 || (game_type >= 1 && game_type <= 4)) bits |= payload::INACTIVE;
    if ((f & SHOWN) != 0) bits |= payload::SHOWN;
    if ((f & HIDDEN) != 0) bits |= payload::HIDDEN;
    set(p, payload::flags, bits);
}

// The map marker takes what it shows straight from a received payload: the post's own record
// is on another machine.
void marker_from_state(CpuContext& ctx, u32 p, u32 m) {
    set(m, map_marker::name_group, get(p, pose::group));
    set(m, map_marker::name_item, get(p, pose::item));
    set(m, map_marker::screen_mask, get(p, payload::reported_team));
    set(m, map_marker::state, get(p, payload::kind));
    set(m, map_marker::kind, get(p, payload::status));
    set(m, map_marker::shown, static_cast<u8>((get(p, pose::flags) & pose::ACTIVE) != 0 ? 1 : 0));
    set(m, map_marker::icon_override, static_cast<u8>((get(p, payload::flags) & payload::HIDDEN) != 0 ? 1 : 0));
    set(m, map_marker::side, gcall<entry::team_to_side>(ctx, get(p, payload::owner)));
    set(m, map_marker::start_side, get(p, payload::start_side));
    for (u32 i = 0; i < 12; i += 4) wr32(m + map_marker::x.offset + i, rd32(p + pose::position + i));
}

void save(CpuContext& ctx, u32 post, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::object_write_state>(ctx, post, s);
    gcall<entry::stream_write_u32>(ctx, s, get(post, start_side));
    gcall<entry::stream_write_f32>(ctx, s, get(post, hold_max));
    gcall<entry::stream_write_u32>(ctx, s, get(post, flags));
    gcall<entry::spawn_slots_save>(ctx, post + slots, s);
    for (u32 i = 0; i < RESERVED_COUNT; ++i) gcall<entry::stream_write_u32>(ctx, s, rd32(post + reserved + 4 * i));
    gcall<entry::stream_write_u32>(ctx, s, get(post, status));
}

void load(CpuContext& ctx, u32 post, u32 s) {
    const u32 sim = sim_part(post);
    GuestFrame frame(ctx, 4);
    const u32 word = frame.at(0);
    u32 v = stream_word_in(ctx, s, word, 0);
    if (v > VERSION) {
        newer_version_log.printf("capture post: version %u is newer than %u; read as %u\n", v, VERSION, VERSION);
        v = VERSION;
    }
    gcall<entry::object_read_state>(ctx, post, s);
    if (v == 0) gcall<entry::object_float40_set>(ctx, sim, entry::capture_post_old_health.get());
    if (v >= 2) {
        const u32 side = stream_word_in(ctx, s, word, get(post, start_side));
        set(post, hold_max, u2f(stream_word_in(ctx, s, word, f2u(get(post, hold_max)))));
        set_side(ctx, post, side);
    }
    if (v >= 3) {
        const u32 f = stream_word_in(ctx, s, word, get(post, flags));
        set(post, flags, v >= 5 ? f : (f != 0 ? 1u : 0u));
    }
    // A slot table the post cannot hold ends the load: what follows is not in step any more.
    if (v >= 4 && gcall<entry::spawn_slots_load>(ctx, post + slots, s) == 0) return;
    if (v < 6) {
        // An old post blocked no links: the flag goes, the part's link refresh lets them go, and
        // the reference array is dropped.
        gcall<entry::sim_object_set_bit9>(ctx, sim, 0u);
        gcall_virtual(ctx, sim, VT_SIM_REFRESH_LINKS, 0u);
        gcall<entry::sim_object_clear_links>(ctx, sim);
    }
    gcall<entry::sim_object_set_bit13>(ctx, sim, 1u);
    if (v >= 7)
        for (u32 i = 0; i < RESERVED_COUNT; ++i) wr32(post + reserved + 4 * i, stream_word_in(ctx, s, word, rd32(post + reserved + 4 * i)));
    if (v >= 8) set(post, status, stream_word_in(ctx, s, word, get(post, status)));
}

void set_flag(u32 post, u32 bit, bool on) { set(post, flags, on ? get(post, flags) | bit : get(post, flags) & ~bit); }

// The class fields of the state payload as the network layer packs them, after the pose record's.
constexpr u32 K_SMALL = 13, K_U32 = 5, K_LEVEL = 12, K_BITS = 15, K_OBJECT_ID = 17;
constexpr u32 ONE = 1, MODE_0 = 0, MODE_1 = 1;
constexpr u32 SCHEMA_FIELDS = 29;
void schema_fields(CpuContext& ctx, u32 s) {
    const float limit = entry::capture_post_hold_limit.get();
    constexpr u32 HOLD_BITS = 16;
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, K_LEVEL, payload::hold_max.offset, 32u, HOLD_BITS, ONE, MODE_0, 0.0f, limit, 0.0f);
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, K_LEVEL, payload::hold.offset, 32u, HOLD_BITS, ONE, MODE_1, 0.0f, limit, 0.0f);
    gcall<entry::netschema_add>(ctx, s, 0u, K_OBJECT_ID, payload::last_unit_id.offset, 32u, ONE, MODE_1, 0.0f);
    gcall<entry::netschema_add>(ctx, s, 0u, K_U32, payload::capturing_team.offset, 32u, ONE, MODE_1, 0.0f);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, K_SMALL, payload::kind.offset, 32u, 3u, ONE, MODE_1);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, K_SMALL, payload::status.offset, 32u, 4u, ONE, MODE_0);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, K_SMALL, payload::start_side.offset, 32u, 2u, ONE, MODE_0);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, K_SMALL, payload::reported_team.offset, 32u, 4u, ONE, MODE_0);
    gcall<entry::netschema_add_bitfield>(ctx, s, 0u, K_BITS, payload::flags.offset, 32u, 4u, 0u, MODE_1);
}

u32 handle_message(CpuContext& ctx, u32 post, u32 m) {
    if (m == 0) return gcall<entry::object_handle_message>(ctx, post, m);
    switch (get(m, netmsg::kind)) {
    case 3:
    case 4: {
        const u32 r = gcall<entry::object_handle_message>(ctx, post, m);
        gcall<entry::team_counts_update>(ctx);
        gcall<entry::late_object_handle_message>(ctx, m);  // the sectors' mirror of the post
        return r;
    }
    case MSG_ACTIVATE: set_flag(post, INACTIVE, false); return 1;
    case MSG_DEACTIVATE: set_flag(post, INACTIVE, true); return 1;
    case MSG_OWNER:
        // The payload comes from another machine: it is read only when it holds the word.
        if (netmsg::payload_holds(m, OWNER_PAYLOAD_SIZE)) {
            const u32 side = rd32(get(m, netmsg::payload) + 4);
            set(post, rsim::team, gcall<entry::team_code_for_side>(ctx, side, VARIANT_CURRENT));
            gcall<entry::team_counts_update>(ctx);
        }
        return 1;
    case MSG_ANY_UNIT: set_flag(post, PLAYERS_ONLY, false); return 1;
    case MSG_PLAYERS_ONLY: set_flag(post, PLAYERS_ONLY, true); return 1;
    default: return gcall<entry::object_handle_message>(ctx, post, m);
    }
}
}  // namespace

// a0 post storage (320 bytes), a1 id (999: a new one).
GUEST_FUNCTION(team_object_ctor, 0x08A9AB14) { build_post(ctx, ctx.a0(), ctx.a1()); }

// a0 post, a1 side: no event goes out and no count changes.
GUEST_FUNCTION(side_object_init, 0x08A9C630) { set_side(ctx, ctx.a0(), ctx.a1()); }

// a0 post: the complete destructor, and the deleting form that gives the storage back.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_delete) {
    const u32 post = ctx.a0();
    gcall<entry::capture_post_logic_dtor>(ctx, post);
    gcall<entry::cxx_operator_delete>(ctx, post);
}

// a0 payload (132 bytes), a1 post.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_fill_state) { fill_state(ctx, ctx.a0(), ctx.a1()); }

// a0 payload (132 bytes), a1 map marker (f12, the message's time, is not read).
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_marker_from_state) { marker_from_state(ctx, ctx.a0(), ctx.a1()); }

// a0 post: its state to every machine (message 108 through the objects' route); nothing when
// the pool has no message free.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_send_state) {
    const u32 post = ctx.a0();
    const u32 type = get(object_part(post), oroot::type_id);
    object_message_send(ctx, u32{MSG_STATE}, payload::size, type, object_part(post), netmsg::ROUTE_OBJECTS, [&](u32, u32 p) {
        gcall<entry::capture_post_logic_fill_state>(ctx, p, post);
    });
}

// a0 post, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_save) { save(ctx, ctx.a0(), ctx.a1()); }
// a0 post, a1 stream: versions 0 to 8; a newer one is read as 8 (one log line). A stored slot
// count above ten stops the load there.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_load) { load(ctx, ctx.a0(), ctx.a1()); }

// a0 post: leaving and rejoining the world's sets changes which posts count.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_sets_leave) {
    gcall<entry::sim_object_sets_save_and_leave>(ctx, sim_part(ctx.a0()));
    gcall<entry::team_counts_update>(ctx);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_sets_rejoin) {
    gcall<entry::sim_object_sets_restore>(ctx, sim_part(ctx.a0()));
    gcall<entry::team_counts_update>(ctx);
}

// a0 post, a1 message or 0; v0 1 when taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }

// a0 schema: the schema's fourth call, between the pose fields and the size.
GUEST_ENTRY_RULE(capture_post_logic_schema_fields, call capture_post_logic_schema_create 4, call capture_post_logic_schema_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_schema_fields) { schema_fields(ctx, ctx.a0()); }

// a0 first id, a1 second id: the payload's schema, the pose record's fields then the class's;
// v0 its encoded size. Its schema alone has room for 29 descriptors.
GUEST_ENTRY_RULE(capture_post_logic_schema_create, passes netschema_create a3 29, calls * netschema_create replicated_fields_register * netschema_size)
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_schema_create) {
    const u32 a = ctx.a0() & 0xFFFFu, b = ctx.a1() & 0xFFFFu;
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, a, b, SCHEMA_FIELDS, payload::size);
    gcall<entry::replicated_fields_register>(ctx, s);
    gcall<entry::capture_post_logic_schema_fields>(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
    ctx.v0() = get(s, netschema::encoded_size);
}

// a0 post id (999: a new one): the registry's create function.
GUEST_ENTRY_RULE(capture_post_logic_create, handed type_id_register3 a1 0x8008 a3, calls * team_object_ctor)
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_create) {
    const u32 id = ctx.a0();
    const u32 post = gcall<entry::cxx_operator_new>(ctx, SIZE);
    if (post != 0) build_post(ctx, post, id);
    ctx.v0() = post;
}

// The file's statics: the colours, the registry-A record of type 0x8008 and the posts' table of
// 8 buckets, whose nodes and bucket array go back at exit.
GUEST_STATIC_INIT(capture_post_logic_statics) {
    const u32 table = entry::objective_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    store_scaled_colours(entry::capture_post_colours, entry::capture_post_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::capture_post_type_record}, TYPE_ID, u32{entry::capture_post_descriptor},
                                    guest_entry_address(entry::capture_post_logic_create),
                                    guest_entry_address(entry::capture_post_logic_schema_create));
    id_table_init(ctx, table, TABLE_EXPONENT);
}
