// The ground vehicle companion's traffic: a wreck order and the controlling side's snapshot
// coming in, the 240-byte state record going out to every machine or to one, the field schema
// the network layer packs that record with, and the saved state (version 7 written, every older
// version still read).
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/companion_state_record.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_companion.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

using namespace gcomp;

namespace {
constexpr u32 KIND_OBJECT = 2, KIND_SNAPSHOT = 0x8043, KIND_STATE = 108, KIND_TO_ONE = 109;
constexpr u32 SEND_ROUTE = 2;
constexpr u32 SCHEMA_CAPACITY = 50;
constexpr u32 DESTRUCTION_WORDS = 8;
constexpr u32 DESTRUCTION_FLAGS = 7;  // the record's eighth word
constexpr u32 AUX_KEY2_START = 0xb7e59d80u;
// The snapshot the controlling side sends: seventeen words, the last four of them this class's.
namespace snapshot {
constexpr Field<u32, 52> net_word;
constexpr Field<u32, 56> setup_flags;
constexpr Field<float, 60> aim_pitch;
constexpr Field<float, 64> aim_yaw;
constexpr u32 size = 68;
static_assert(fields_fit(size, net_word, setup_flags, aim_pitch, aim_yaw));
}  // namespace snapshot
// The base's selected-target word: its getter and setter.
constexpr VOff VT_NET_WORD = 188_vb, VT_APPLY_NET_WORD = 192_vb;
// Saved-state versions: the oldest with anything after the base state, and the newest.
constexpr u32 OLDEST = 2;

void fill(CpuContext& ctx, u32 r, u32 c) {
    gcall<entry::controllable_net_build>(ctx, r, c);
    set(r, rec::host_id, get(c, host_id));
    set(r, rec::member_id, get(c, member_id));
    set(r, rec::peer_id, get(c, peer_id));
    set(r, rec::net_word, gcall_virtual(ctx, c, VT_NET_WORD));
    set(r, rec::status_flags, get(c, status_flags));
    set(r, rec::setup_flags, get(c, setup_flags));
    set(r, rec::aim_pitch, get(c, aim_pitch));
    set(r, rec::aim_yaw, get(c, aim_yaw));
    set(r, rec::mount_index, get(c, mount_index));
    set(r, rec::sweep, u8{(get(c, vc_flags) & VC_SWEEP) != 0 ? u8{1} : u8{0}});
    set(r, rec::avail_state, u8(get(c, avail_state) & 0xFFu));
    set(r, rec::hold_progress, hold_progress(c));
}

u32 record_message(CpuContext& ctx, u32 c, u32 kind) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, rec::size, TYPE_ID, 0u);
    if (m != 0)
        if (const u32 p = get(m, netmsg::payload)) fill(ctx, p, c);
    return m;
}

// The snapshot's four words, taken only from a payload long enough to hold them.
bool take_snapshot(CpuContext& ctx, u32 c, u32 m) {
    if (!netmsg::payload_holds(m, snapshot::size)) return false;
    const u32 p = get(m, netmsg::payload);
    set(c, setup_flags, get(p, snapshot::setup_flags));
    gcall_virtual(ctx, c, VT_APPLY_NET_WORD, get(p, snapshot::net_word));
    set(c, aim_pitch, get(p, snapshot::aim_pitch));
    set(c, aim_yaw, get(p, snapshot::aim_yaw));
    return true;
}

// Version 5 named the class by the body's shape; the registry turns that back into the class.
void class_from_shape(CpuContext& ctx, u32 c) {
    GuestFrame frame(ctx, 4);
    const u32 found = frame.at(0);
    wr32(found, 0);
    const u32 shape = get(sim_of(c), sim_shape_ref);
    if (gcall<entry::registry_find>(ctx, CLASS_KEY, shape, found) == 0) return;
    set(object_of(c), oroot::ref_name, shape);
    set(object_of(c), oroot::ref_category, CLASS_KEY);
}

bool g_newer_version_logged = false;

void read_state(CpuContext& ctx, u32 c, u32 s) {
    const u32 version = stream_word(ctx, s);
    gcall<entry::companion_read_a>(ctx, c, s);
    const auto wreck = [&] { set(c, reset_wreck, u8{stream_word(ctx, s) != 0 ? u8{1} : u8{0}}); };
    const auto anchor = [&] { set(c, anchor_id, stream_word(ctx, s)); };
    const auto value = [&] { wr32(persist_value.at(c), stream_word(ctx, s)); };
    const auto class_name = [&] {
        const u32 name = stream_word(ctx, s);
        set(object_of(c), oroot::ref_name, name);
    };
    switch (version) {
    case 7:
        wreck();
        anchor();
        value();
        set(c, side0, stream_flag(ctx, s));
        set(c, side1, stream_flag(ctx, s));
        break;
    case 6:
        wreck();
        anchor();
        value();
        break;
    case 5:
        wreck();
        stream_word(ctx, s);
        class_from_shape(ctx, c);
        anchor();
        value();
        break;
    case 4:
        wreck();
        class_name();
        anchor();
        break;
    case 3:
        stream_word(ctx, s);
        wreck();
        class_name();
        anchor();
        break;
    case OLDEST:
        stream_word(ctx, s);
        wreck();
        class_name();
        break;
    default:
        // Nothing says how long a newer record is, so none of it is taken.
        if (version > VERSION && !g_newer_version_logged) {
            g_newer_version_logged = true;
            log_printf("ground vehicle companion: saved state version %u is newer than %u; only the base state is read",
                       version, VERSION);
        }
        break;
    }
    const bool may = get(c, anchor_id) != NONE || get(c, side0) != 0 || get(c, side1) != 0;
    set(c, companion_flags, may ? get(c, companion_flags) | CF_MAY_ACTIVATE : get(c, companion_flags) & ~CF_MAY_ACTIVATE);
    if (may && get(c, aux_ref_key2) == 0) set(c, aux_ref_key2, AUX_KEY2_START);
    gcall<entry::sim_object_set_bit13>(ctx, sim_of(c), is_mounted(c) ? 0u : 1u);
}
}  // namespace

// a0 companion, a1 message (0: v0 0). v0 1 for a wreck order or a snapshot; any other kind goes
// to the vehicle companion base, whose answer is returned.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_handle_message) {
    const u32 c = ctx.a0(), m = ctx.a1();
    if (m == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 kind = get(m, netmsg::kind);
    if (kind == KIND_OBJECT && anchor_bound(c)) {
        set(c, base_state_byte0, u8{0});
        GuestFrame frame(ctx, 4 * DESTRUCTION_WORDS);
        const u32 r = frame.at(0);
        gcall<entry::ref_slot_reset>(ctx, r);
        wr32(r + 4 * DESTRUCTION_FLAGS, rd32(r + 4 * DESTRUCTION_FLAGS) | 1u);
        gcall<entry::vehicle_companion_destroyed>(ctx, c, r);
        ctx.v0() = 1;
        return;
    }
    if (kind == KIND_OBJECT || kind == KIND_SNAPSHOT) {
        take_snapshot(ctx, c, m);
        gcall<entry::companion_base_handle_message>(ctx, c, m);
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = gcall<entry::companion_handle_message>(ctx, c, m);
}

// a0 companion: the record to every machine, except on the first call (the base's hand-over).
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_send_state) {
    const u32 c = ctx.a0();
    if (gcall<entry::companion_first_replication>(ctx, c) != 0) return;
    if (const u32 m = record_message(ctx, c, KIND_STATE)) gcall<entry::object_send_message>(ctx, object_of(c), m, SEND_ROUTE);
}

// a0 companion, a1 the target's id, a2 byte: reliable.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_send_state_to) {
    const u32 c = ctx.a0(), to = ctx.a1();
    const bool reliable = (ctx.a2() & 0xFFu) != 0;
    const u32 m = record_message(ctx, c, KIND_TO_ONE);
    if (m == 0) return;
    companion_record_send_to(ctx, m, own_id(c), to, reliable);
}

// a0 payload, a1 companion.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_fill_state) { fill(ctx, ctx.a0(), ctx.a1()); }

// a0, a1 the schema's two ids (16 bits each): the record's schema for registry A.
GUEST_ENTRY_RULE(vehicle_companion_schema_create, calls cxx_operator_new netschema_create * netschema_size)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_schema_create) {
    const u32 a = ctx.a0() & 0xFFFFu, b = ctx.a1() & 0xFFFFu;
    companion_schema_build<entry::vehicle_companion_schema_fields>(ctx, a, b, SCHEMA_CAPACITY, rec::size);
}

// a0 schema: the common part's fields, then the twelve of this class.
GUEST_ENTRY_RULE(vehicle_companion_schema_fields, calls controllable_state_schema_fields netschema_add netschema_add netschema_add netschema_add netschema_add_bitfield netschema_add_bitfield netschema_add_repeated_ranged netschema_add_repeated_ranged netschema_add netschema_add_repeated netschema_add_repeated netschema_add_repeated_ranged)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_schema_fields) {
    const u32 s = ctx.a0();
    gcall<entry::controllable_state_schema_fields>(ctx, s);
    const auto word = [&](u32 kind, u32 off) { gcall<entry::netschema_add>(ctx, s, 0u, kind, off, 32u, 1u, 1u, 0.0f); };
    const auto aim = [&](u32 off) {
        gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, 12u, off, 32u, 10u, 1u, 2u, entry::ground_companion_aim_low.get(),
                                                    entry::ground_companion_aim_high.get(),
                                                    entry::ground_companion_aim_precision.get());
    };
    word(17, rec::host_id.offset);
    word(17, rec::member_id.offset);
    word(17, rec::peer_id.offset);
    word(17, rec::net_word.offset);
    gcall<entry::netschema_add_bitfield>(ctx, s, 0u, 15u, rec::status_flags.offset, 32u, 12u, 0u, 1u);
    gcall<entry::netschema_add_bitfield>(ctx, s, 0u, 15u, rec::setup_flags.offset, 32u, 4u, 0u, 1u);
    aim(rec::aim_pitch.offset);
    aim(rec::aim_yaw.offset);
    word(5, rec::mount_index.offset);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, 13u, rec::sweep.offset, 8u, 1u, 1u, 1u);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, 13u, rec::avail_state.offset, 8u, 3u, 1u, 1u);
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, 12u, rec::hold_progress.offset, 32u, 10u, 1u, 2u, 0.0f,
                                                entry::ground_companion_progress_high.get(),
                                                entry::ground_companion_progress_precision.get());
}

// a0 companion, a1 stream: version 7.
GUEST_ENTRY_RULE(vehicle_companion_write_state, calls stream_write_u32 companion_write_a stream_write_u32 stream_write_u32 stream_write_f32 stream_write_u8 stream_write_u8)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_write_state) {
    const u32 c = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::companion_write_a>(ctx, c, s);
    gcall<entry::stream_write_u32>(ctx, s, get(c, reset_wreck) != 0 ? 1u : 0u);
    gcall<entry::stream_write_u32>(ctx, s, get(c, anchor_id));
    gcall<entry::stream_write_f32>(ctx, s, get(c, persist_value));
    gcall<entry::stream_write_u8>(ctx, s, u32{get(c, side0)});
    gcall<entry::stream_write_u8>(ctx, s, u32{get(c, side1)});
}

// a0 companion, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_read_state) { read_state(ctx, ctx.a0(), ctx.a1()); }
