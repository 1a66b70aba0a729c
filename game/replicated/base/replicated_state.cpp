// The logic-side root's state in its three forms: the versioned stream every saved or bulk-sent
// object carries, the shorter raw record over a byte cursor, and the 96-byte pose record sent as
// messages 108 and 109 with the schema that describes it to the network layer. Also the point at
// which such an object is seen.
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 VERSION = REPLICATED_STATE_VERSION;
// The simulation part's position and rotation queries; the game object's active query.
constexpr VOff VT_SIM_POSITION = 0x14_vb, VT_SIM_ROTATION = 0x18_vb, VT_OBJECT_ACTIVE = 0x3C_vb;
// The world object's view position operation sits at a slot the image's table gives
// (`replicated_sim_world_view_slot`).
constexpr u16 MSG_POSE = 108, MSG_POSE_TO = 109;
// The old records' flag word: which bit of it feeds which flag.
constexpr u32 L_BODY_WAS_ENABLED = 0, L_STATE = 1, L_OPEN_TO_B = 2, L_OPEN_TO_A = 3, L_TYPED = 5, L_GATE = 6, L_OPEN_TO_C = 7,
              L_PROPERTY = 8;
LogLimit newer_version_log("replicated state version");

// The raw record as this writer lays it down: the version word, the simulation part's own raw
// record, then the tail below, each word copied byte by byte. The reader takes the same tail for
// the versions that carry all of it and no more; the size answer counts exactly these bytes.
namespace raw {
constexpr u32 HEAD_BYTES = 4;  // the version word
namespace tail {
constexpr Field<u32, 0> legacy_flags;
constexpr Field<u32, 4> link_a;
constexpr Field<u32, 8> item;
constexpr Field<u32, 12> group;
constexpr Field<u32, 16> team;
constexpr u32 size = 20;
static_assert(fields_fit(size, legacy_flags, link_a, item, group, team));
}  // namespace tail
}  // namespace raw

bool bit(u32 word, u32 n) { return ((word >> n) & 1u) != 0; }
void set_flag(u32 obj, u8 flag, bool on) {
    const u8 f = get(obj, rsim::flags);
    set(obj, rsim::flags, static_cast<u8>(on ? f | flag : f & ~flag));
}
bool has_flag(u32 obj, u8 flag) { return (get(obj, rsim::flags) & flag) != 0; }

// The game object's state bit as the old records carry it; the bit that says it was applied
// goes clear, so the next change is announced.
void set_old_state_bit(u32 obj, bool on) {
    const u32 root = rsim_object_part(obj);
    set(root, oroot::flags, (get(root, oroot::flags) & ~(oroot::STATE_ON | oroot::STATE_INIT)) | (on ? oroot::STATE_ON : 0u));
}

u32 stream_pad(u32 s) { return (0u - get(s, stream_base::transferred)) & 3u; }

void write_state(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::sim_object_write_state>(ctx, rsim_sim_part(obj), s);
    gcall<entry::stream_write_u8>(ctx, s, static_cast<u32>(get(obj, rsim::flags)));
    gcall<entry::stream_write_bytes>(ctx, s, stream_pad(s), static_cast<u32>(entry::stream_pad_byte.get()));
    for (const u32 w : {get(obj, rsim::link_a), get(obj, rsim::item), get(obj, rsim::group), get(obj, rsim::team), get(obj, rsim::category),
                        get(obj, rsim::link_b)})
        gcall<entry::stream_write_u32>(ctx, s, w);
}

void read_state(CpuContext& ctx, u32 obj, u32 s) {
    const u32 sim = rsim_sim_part(obj);
    GuestFrame frame(ctx, 8);
    const u32 word = frame.at(0), byte = frame.at(4);
    const u32 v = stream_word_in(ctx, s, word, 0);
    if (v > VERSION) newer_version_log.printf("replicated state: version %u is newer than %u; read as %u\n", v, VERSION, VERSION);
    gcall<entry::sim_object_read_state>(ctx, sim, s);
    bool old_state = false;
    if (v < 17) {
        const u32 l = stream_word_in(ctx, s, word, 0);
        set_flag(obj, rsim::BODY_WAS_ENABLED, bit(l, L_BODY_WAS_ENABLED));
        set_flag(obj, rsim::OPEN_TO_B, bit(l, L_OPEN_TO_B));
        set_flag(obj, rsim::OPEN_TO_A, bit(l, L_OPEN_TO_A));
        set_flag(obj, rsim::TYPED_DAMAGE_ONLY, v >= 8 && bit(l, L_TYPED));
        set_flag(obj, rsim::GATE_FLAG, v >= 13 ? bit(l, L_GATE) : true);
        set_flag(obj, rsim::OPEN_TO_C, v >= 14 && bit(l, L_OPEN_TO_C));
        set_flag(obj, rsim::PROPERTY_DAMAGE_ONLY, v >= 16 && bit(l, L_PROPERTY));
        old_state = bit(l, L_STATE);
    } else if (v == 17) {
        wr8(byte, 0);
        stream_byte_in(ctx, s, byte);
        gcall<entry::stream_slot3_if_nonzero>(ctx, s, stream_pad(s));
    } else {
        gcall<entry::stream_read_u8>(ctx, s, rsim::flags.at(obj));
        gcall<entry::stream_slot3_if_nonzero>(ctx, s, stream_pad(s));
        if (v == 18) set_flag(obj, rsim::ATTACKER_CHECK, false);
    }
    if (v >= 2) gcall<entry::stream_read_u32>(ctx, s, rsim::link_a.at(obj));
    if (v >= 3) gcall<entry::stream_read_u32>(ctx, s, rsim::item.at(obj));
    if (v >= 4) gcall<entry::stream_read_u32>(ctx, s, rsim::group.at(obj));
    if (v >= 5 && v <= 11) gcall<entry::stream_read_u32>(ctx, s, simo::health_max.at(sim));
    if (v >= 5 && v <= 10) gcall<entry::legacy_gate_block_read>(ctx, rsim_object_part(obj) + GAME_OBJECT_GATE_AT, s);
    if (v >= 6) gcall<entry::stream_read_u32>(ctx, s, rsim::team.at(obj));
    if (v >= 1 && v <= 8) set_old_state_bit(obj, old_state);
    if (v >= 10) gcall<entry::stream_read_u32>(ctx, s, rsim::category.at(obj));
    if (v >= 15) gcall<entry::stream_read_u32>(ctx, s, rsim::link_b.at(obj));
}

void record_write(CpuContext& ctx, u32 obj, u32 cursor) {
    cursor_put_u32(cursor, VERSION);
    gcall<entry::sim_object_write_state_buffer>(ctx, rsim_sim_part(obj), cursor);
    const u32 l = (has_flag(obj, rsim::BODY_WAS_ENABLED) ? 1u << L_BODY_WAS_ENABLED : 0u) | (has_flag(obj, rsim::OPEN_TO_B) ? 1u << L_OPEN_TO_B : 0u) |
                  (has_flag(obj, rsim::OPEN_TO_A) ? 1u << L_OPEN_TO_A : 0u);
    GuestFrame frame(ctx, raw::tail::size);
    const u32 t = frame.base();
    set(t, raw::tail::legacy_flags, l);
    set(t, raw::tail::link_a, get(obj, rsim::link_a));
    set(t, raw::tail::item, get(obj, rsim::item));
    set(t, raw::tail::group, get(obj, rsim::group));
    set(t, raw::tail::team, get(obj, rsim::team));
    for (u32 off = 0; off < raw::tail::size; off += 4) cursor_put_u32(cursor, rd32(t + off));
}

void record_read(CpuContext& ctx, u32 obj, u32 cursor) {
    const u32 sim = rsim_sim_part(obj);
    const u32 v = cursor_take_u32(cursor);
    gcall<entry::sim_object_read_state_buffer>(ctx, sim, cursor);
    const u32 l = cursor_take_u32(cursor);
    set_flag(obj, rsim::BODY_WAS_ENABLED, bit(l, L_BODY_WAS_ENABLED));
    set_flag(obj, rsim::OPEN_TO_B, v >= 5 && bit(l, L_OPEN_TO_B));
    set_flag(obj, rsim::OPEN_TO_A, v >= 5 && bit(l, L_OPEN_TO_A));
    set_flag(obj, rsim::TYPED_DAMAGE_ONLY, v >= 8 && bit(l, L_TYPED));
    set_flag(obj, rsim::PROPERTY_DAMAGE_ONLY, v >= 16 && bit(l, L_PROPERTY));
    if (v >= 1 && v <= 8) set_old_state_bit(obj, bit(l, L_STATE));
    if (v >= 2) set(obj, rsim::link_a, cursor_take_u32(cursor));
    if (v >= 3) set(obj, rsim::item, cursor_take_u32(cursor));
    if (v >= 4) set(obj, rsim::group, cursor_take_u32(cursor));
    if (v >= 5 && v <= 11) set(sim, simo::health_max, u2f(cursor_take_u32(cursor)));
    if (v >= 5 && v <= 10) gcall<entry::legacy_gate_block_read_at>(ctx, rsim_object_part(obj) + GAME_OBJECT_GATE_AT, cursor);
    if (v >= 6) set(obj, rsim::team, cursor_take_u32(cursor));
}

void pose_capture(CpuContext& ctx, u32 record, u32 obj) {
    if (obj == 0) return;
    set(obj, rsim::pose_sent, u8{1});
    const u32 sim = rsim_sim_part(obj), root = rsim_object_part(obj);
    gcall<entry::quat_from_matrix>(ctx, record + pose::rotation, gcall_virtual(ctx, sim, VT_SIM_ROTATION));
    const u32 pos = gcall_virtual(ctx, sim, VT_SIM_POSITION);
    for (u32 i = 0; i < 12; i += 4) wr32(record + pose::position + i, rd32(pos + i));
    const float health = get(sim, simo::health), max = get(sim, simo::health_max);
    float sent = health;
    if (entry::net_session_networked.get() != 0) sent = max > 0.0f ? health / max : max;
    set(record, pose::health, sent);
    const u32 override_key = get(sim, simo::def_override);
    set(record, pose::model_key, override_key != 0 ? override_key : get(sim, simo::def_key));
    const u32 anim = get(sim, simo::timer_on);
    set(record, pose::anim_id, anim);
    set(record, pose::anim_param, anim != 0 ? static_cast<i32>(get(sim, simo::timer_mode)) : 0);
    set(record, pose::anim_time, get(sim, simo::timer_elapsed));
    set(record, pose::anim_value, get(sim, simo::timer_length));
    set(record, pose::sim_flags, get(sim, simo::flags));
    set(record, pose::sim_link, get(sim, simo::partner));
    set(record, pose::sim_link_word, get(sim, simo::partner_word));
    set(record, pose::sim_level, static_cast<i16>(get(sim, simo::level)));
    set(record, pose::sim_level_byte, get(sim, simo::level_byte));
    set(record, pose::link_a, get(obj, rsim::link_a));
    set(record, pose::item, get(obj, rsim::item));
    set(record, pose::group, get(obj, rsim::group));
    set(record, pose::health_max, max);
    set(record, pose::team, get(obj, rsim::team));
    set(record, pose::category, get(obj, rsim::category));
    u32 flags = get(record, pose::flags) & ~pose::OWN_BITS;
    if ((gcall_virtual(ctx, root, VT_OBJECT_ACTIVE) & 1u) != 0) flags |= pose::ACTIVE;
    if (has_flag(obj, rsim::OPEN_TO_B)) flags |= pose::OPEN_TO_B;
    if (has_flag(obj, rsim::OPEN_TO_A)) flags |= pose::OPEN_TO_A;
    if (has_flag(obj, rsim::OPEN_TO_C)) flags |= pose::OPEN_TO_C;
    if (has_flag(obj, rsim::GATE_FLAG)) flags |= pose::GATE_FLAG;
    set(record, pose::flags, flags);
}

// Schema field kinds and send modes of the rows added after the simulation part's block.
constexpr u32 K_SMALL = 13, K_U32 = 5, K_LEVEL = 12, K_BITS = 15, K_OBJECT_ID = 17;
constexpr u32 ONE = 1, SEND_ALWAYS = 1, SEND_RANGED = 2;
constexpr u32 HEALTH_MAX_BITS = 10, TEAM_BITS = 3, FLAG_BITS = 5;
constexpr u32 SCHEMA_FIELDS = 20;

void add(CpuContext& ctx, u32 s, u32 kind, u32 offset) {
    gcall<entry::netschema_add>(ctx, s, 0u, kind, offset, 32u, ONE, SEND_ALWAYS, 0.0f);
}

void fields_register(CpuContext& ctx, u32 s) {
    gcall<entry::netschema_add_common_fields>(ctx, s);
    add(ctx, s, K_OBJECT_ID, pose::link_a.offset);
    add(ctx, s, K_U32, pose::item.offset);
    add(ctx, s, K_U32, pose::group.offset);
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, K_LEVEL, pose::health_max.offset, 32u, HEALTH_MAX_BITS, ONE, SEND_RANGED, 0.0f,
                                                entry::pose_health_max_limit.get(), entry::pose_health_max_threshold.get());
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, K_SMALL, pose::team.offset, 32u, TEAM_BITS, ONE, SEND_ALWAYS);
    add(ctx, s, K_U32, pose::category.offset);
    gcall<entry::netschema_add_bitfield>(ctx, s, 0u, K_BITS, pose::flags.offset, 32u, FLAG_BITS, 0u, SEND_ALWAYS);
}

// A pose message of `kind` for the object, its payload filled when it has one; 0 when the pool
// has none free.
u32 pose_message(CpuContext& ctx, u32 obj, u16 kind) {
    const u32 type = get(rsim_object_part(obj), oroot::type_id);
    const u32 m = gcall<entry::netmsg_acquire>(ctx, static_cast<u32>(kind), pose::size, type, 0u);
    if (m == 0) return 0;
    if (const u32 p = get(m, netmsg::payload)) pose_capture(ctx, p, obj);
    return m;
}
}  // namespace

// a0 object, a1 stream.
GUEST_FUNCTION(object_write_state, 0x08AC1898) { write_state(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 stream. Every version is taken; one newer than this writer's is read by the
// newest rules and noted in the log.
GUEST_FUNCTION(object_read_state, 0x08AC1954) { read_state(ctx, ctx.a0(), ctx.a1()); }

// a0 object, a1 address of the word holding where the bytes go (left behind them).
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_record_write) { record_write(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 address of the word holding where the bytes lie (left behind what was read).
// The bytes are read as they come: a caller that knows where they end checks the length first.
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_record_read) { record_read(ctx, ctx.a0(), ctx.a1()); }
// a0 object; v0 the bytes the raw record writer puts down for it now: the simulation part's
// size answer with the version word and the tail around it. (An answer of that size and 5 would
// leave a caller that reserves by it 19 bytes short of what the writer writes.)
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_record_size) {
    ctx.v0() = raw::HEAD_BYTES + gcall<entry::sim_object_state_size>(ctx, rsim_sim_part(ctx.a0())) + raw::tail::size;
}

// a0 record, a1 object or 0 (the record stays as it is).
GUEST_FUNCTION(object_pose_capture, 0x08AC2504) { pose_capture(ctx, ctx.a0(), ctx.a1()); }

// a0 schema.
GUEST_FUNCTION(replicated_fields_register, 0x08AC29FC) { fields_register(ctx, ctx.a0()); }

// a0 first id, a1 second id: a schema of the bare pose record; v0 its encoded size.
GUEST_ENTRY_RULE(replicated_sim_schema_create, handed type_id_register3 a1 0x8019 t0, calls cxx_operator_new netschema_create replicated_fields_register netschema_size)
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_schema_create) {
    const u32 a = ctx.a0() & 0xFFFFu, b = ctx.a1() & 0xFFFFu;
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, a, b, SCHEMA_FIELDS, pose::size);
    fields_register(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
    ctx.v0() = get(s, netschema::encoded_size);
}

// a0 object: its pose to every machine (message 108 through the objects' route).
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_pose_broadcast) {
    const u32 obj = ctx.a0();
    const u32 m = pose_message(ctx, obj, MSG_POSE);
    if (m != 0) gcall<entry::object_send_message>(ctx, rsim_object_part(obj), m, netmsg::ROUTE_OBJECTS);
}

// a0 object, a1 target id, a2 byte: marked reliable. Message 109 to one target.
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_pose_send) {
    const u32 obj = ctx.a0(), target = ctx.a1(), reliable = ctx.a2() & 0xFFu;
    const u32 m = pose_message(ctx, obj, MSG_POSE_TO);
    if (m == 0) return;
    if (reliable != 0) set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::id, get(rsim_object_part(obj), oroot::id));
    gcall<entry::netmsg_send_to>(ctx, m, target);
}

// a0 object, a1 output (three floats), a2 interpolate byte, a3 lead byte, t0 shooter, f12 to
// f16 the heights, the lead time and a spare: the world object of the same id answers with all
// of them; without one, the simulation part's position.
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_view_position) {
    const u32 obj = ctx.a0(), out = ctx.a1(), a2 = ctx.a2(), a3 = ctx.a3(), t0 = ctx.t0();
    const float f12 = ctx.getf(12), f13 = ctx.getf(13), f14 = ctx.getf(14), f15 = ctx.getf(15), f16 = ctx.getf(16);
    const u32 id = get(rsim_object_part(obj), oroot::id);
    if (const u32 world = id_table_find(entry::object_id_table, id, true, Flavour::id_vbase)) {
        gcall_virtual_at(ctx, world, entry::replicated_sim_world_view_slot.get(), out, a2, a3, t0, f12, f13, f14, f15, f16);
        return;
    }
    const u32 pos = gcall_virtual(ctx, rsim_sim_part(obj), VT_SIM_POSITION);
    for (u32 i = 0; i < 12; i += 4) wr32(out + i, rd32(pos + i));
}
