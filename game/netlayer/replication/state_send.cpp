// Replicated state on the host: every object hands its state record in as a message; the intake
// keeps a sending replica per object and schema and writes, into one stream per destination,
// only the fields that changed (or all of them when the object's full update is due). At the
// network tick each stream leaves as one batch message of kind 111.
#include <bit>
#include <initializer_list>

#include "game/engine/bit_buffer.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/render/entries.h"

namespace {
constexpr u32 KIND_DEFAULT = 108;   // the kind a record names with a single 0 bit
constexpr u32 SHORT_ID_BASE = 1000;
constexpr u32 SHORT_ID_MAX = 31;
constexpr u32 SHORT_ID_BITS = 5;
constexpr u32 TIME_BITS = 10;
constexpr u32 TIME_MAX = 1023;
constexpr u32 TIME_RECORD_BITS = 1 + 10 + TIME_BITS;
constexpr u32 RECORD_SLACK = 9;     // header bytes a record may need beyond its fields
constexpr u32 STAGGER_BYTES = 200;
constexpr u32 STAGGER_STEP_MS = 100;
constexpr u32 STAGGER_MAX_MS = 2000;
constexpr u32 STAGGER_EXTRA = 11;
constexpr u32 BANDS = 4;
constexpr u32 FAR_BAND = 3;
constexpr u32 SIM_ACTIVE_OFFSET = 40;      // SimObject: positive while it counts as an observer
constexpr VOff SIM_POSITION = 0x14_vb;     // SimObject: the address of its three position floats
constexpr u32 QUANT_WIDTH_MAX = 32;

bool host() { return entry::net_host_handler.get() != 0; }
u32 now_ms() { return entry::unit_count.get(); }
float game_time() { return entry::sync_time.get(); }
u32 writer_of(u32 stream) { return get(stream, statestream::writer); }

u32 streams_in_use() {
    const u32 n = entry::net_streams_in_use.get();
    return n < statestream::MAX ? n : statestream::MAX;
}

// Rounds half away from zero and keeps the result inside the u32 range.
u32 round_u32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967040.0f) return 0xFFFFFFFFu;
    const float r = float_floor(v + 0.5f);
    return r >= 2147483648.0f ? 0x80000000u + f32_to_word(r - 2147483648.0f) : f32_to_word(r);
}

// A zeroed block from operator new[] (bytes may be 0).
u32 zeroed_array(CpuContext& ctx, u32 bytes) {
    const u32 p = gcall<entry::cxx_operator_new_array>(ctx, bytes);
    for (u32 i = 0; i < bytes; ++i) wr8(p + i, 0);
    return p;
}
void copy_bytes(u32 dst, u32 src, u32 n) {
    for (u32 i = 0; i < n; ++i) wr8(dst + i, rd8(src + i));
}

// The SimObject of an id and the address of its position, or 0.
u32 sim_object(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_b>(ctx, entry::object_list, id, 1u); }
u32 sim_position(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj, SIM_POSITION); }
i32 cell_of(CpuContext& ctx, u32 point, i32 hint) {
    return (i32)gcall<entry::zoneset_locate_point_hinted>(ctx, entry::zone_set, point, (u32)hint, 0u);
}

// Puts the streams into the selection (the fixed six-word list while they fit, else the wide
// one) and stores its count in both count words.
void select_streams(const u32* streams, u32 n) {
    const u32 list = n <= statestream::COUNT ? u32{entry::net_stream_selection} : u32{entry::net_stream_selection_wide};
    for (u32 i = 0; i < n; ++i) wr32(list + 4 * i, streams[i]);
    entry::net_writer_list.set(list);
    entry::net_writer_count.set(n);
    entry::net_selection_count.set(n);
}

u32 selection_at(u32 i) { return rd32(entry::net_writer_list.get() + 4 * i); }
u32 selection_size() {
    const u32 n = entry::net_writer_count.get();
    return n < statestream::MAX ? n : statestream::MAX;
}

bool room_for(u32 schema) {
    for (u32 i = 0, n = selection_size(); i < n; ++i) {
        const u32 w = writer_of(selection_at(i));
        const u64 need = ((u64)get(w, bitbuf::bits) + 7) / 8 + get(schema, netschema::count) + RECORD_SLACK +
                         get(schema, netschema::encoded_size);
        if (need > get(w, bitbuf::capacity)) return false;
    }
    return true;
}

void time_record(CpuContext& ctx, u32 stream) {
    const float dt = game_time() - get(stream, statestream::base_time);
    const u32 w = writer_of(stream);
    if (dt > 0.0f && (u64)get(w, bitbuf::bits) + TIME_RECORD_BITS <= (u64)get(w, bitbuf::capacity) * 8) {
        u32 t = round_u32(dt * entry::net_time_record_factor.get());
        if (t > TIME_MAX) t = TIME_MAX;
        gcall<entry::bitbuf_write_bits>(ctx, w, 1u, 1u);
        gcall<entry::netmsg_put_kind>(ctx, 0u, w);
        gcall<entry::bitbuf_write_bits>(ctx, w, t, TIME_BITS);
        set(stream, statestream::time_records, get(stream, statestream::time_records) + 1);
    }
    set(stream, statestream::time_pending, u8{0});
}

// How many sends this stream leaves out for the replica: the distance band of the object seen
// from the stream's player, pushed further out when the object's cell is not visible.
u32 band_of(CpuContext& ctx, u32 stream, u32 id) {
    const u32 obj = sim_object(ctx, id);
    if (obj == 0) return 0;
    const u32 pos = sim_position(ctx, obj);
    float d2 = 0.0f;
    for (u32 k = 0; k < 3; ++k) {
        const float dk = rdf(pos + 4 * k) - rdf(statestream::observer_x.at(stream) + 4 * k);
        d2 += dk * dk;
    }
    u32 band = 0;
    while (band < BANDS && d2 >= rdf(entry::net_band_thresholds + 4 * band)) ++band;
    if (band < FAR_BAND) {
        const i32 cell = cell_of(ctx, pos, -1);
        const i32 seen = get(stream, statestream::observer_cell);
        if (cell != -1 && seen != -1 && gcall<entry::zone_is_neighbour>(ctx, entry::zone_set, (u32)seen, (u32)cell) == 0)
            band = band == 0 ? 1u : FAR_BAND;
    }
    return band;
}

// The destinations of this send (see net_state_send).
void choose_streams(CpuContext& ctx, u32 rep, bool full) {
    u32 chosen[statestream::MAX];
    u32 n = 0;
    if (entry::net_per_player_mode.get() == 0) {
        chosen[n++] = net_state_stream(0);
        select_streams(chosen, n);
        return;
    }
    const u32 skips = get(rep, sendrep::skips);
    for (u32 i = 0, c = streams_in_use(); i < c; ++i) {
        const u32 st = net_state_stream(i);
        const i32 slot = (i32)gcall<entry::peer_slot_of_player>(ctx, get(st, statestream::player), 1u);
        if (slot == -1 || slot == 0) continue;
        if (!full && get(st, statestream::observer_known) != 0 && skips != 0) {
            const u32 band = band_of(ctx, st, get(rep, sendrep::id));
            const u32 counter = rd8(skips + i);
            if (counter < band) {
                wr8(skips + i, (u8)(counter + 1));
                continue;
            }
            wr8(skips + i, 0);
        }
        chosen[n++] = st;
    }
    select_streams(chosen, n);
}

void streams_reset(CpuContext& ctx) {
    const u32 n = entry::net_per_player_mode.get() != 0 ? (u32)entry::net_local_players.get() : 1u;
    entry::net_streams_in_use.set(n < statestream::MAX ? n : statestream::MAX);
    for (u32 i = 0, c = streams_in_use(); i < c; ++i) {
        const u32 st = net_state_stream(i);
        const u32 player = gcall<entry::net_player_id_at>(ctx, i);
        const u32 w = writer_of(st);
        gcall<entry::bitbuf_clear>(ctx, w);
        gcall<entry::bitbuf_set_length>(ctx, w, 1u);  // byte 0 takes the record count at the flush
        set(st, statestream::records, 0u);
        set(st, statestream::time_records, 0u);
        set(st, statestream::time_pending, u8{0});
        set(st, statestream::base_time, game_time());
        set(st, statestream::observer_known, u8{0});
        const u32 obj = player != netmsg::ID_NONE ? sim_object(ctx, player) : 0u;
        if (obj != 0 && rdf(obj + SIM_ACTIVE_OFFSET) > 0.0f) {
            set(st, statestream::observer_known, u8{1});
            const u32 pos = sim_position(ctx, obj);
            for (u32 k = 0; k < 3; ++k) wrf(statestream::observer_x.at(st) + 4 * k, rdf(pos + 4 * k));
            set(st, statestream::observer_cell, cell_of(ctx, statestream::observer_x.at(st), get(st, statestream::observer_cell)));
        } else {
            set(st, statestream::observer_cell, -1);
        }
        set(st, statestream::player, player);
    }
}

bool quant_valid(u32 q) {
    const u64 sign = entry::net_sign_width.get();
    for (u32 i = 0; i < 3; ++i)
        if ((u64)rd32(q + quant::axis(i)) + get(q, quant::frac_bits) + sign > QUANT_WIDTH_MAX) return false;
    return true;
}

u32 schema_find(CpuContext& ctx, u32 kind, u32 flags) {
    const u32 s = gcall<entry::schema_registry_find>(ctx, kind << 16 | flags);
    return s != 0 ? s : gcall<entry::schema_registry_find>(ctx, kind << 16);
}

void destroy_schema(CpuContext& ctx, u32 schema, u32) {
    gcall<entry::netschema_destroy>(ctx, schema);
    gcall<entry::cxx_operator_delete>(ctx, schema);
}
}  // namespace

u32 net_state_stream(u32 i) {
    return i < statestream::COUNT ? entry::net_state_streams + statestream::record_size * i
                                  : entry::net_state_streams_more + statestream::record_size * (i - statestream::COUNT);
}

// ---- Start, stop and options ---------------------------------------------------------------------

GUEST_FUNCTION_DIRECT(net_replication_start) {
    if (host()) entry::net_per_player_mode.set(entry::net_per_player_option_byte.get());
    select_streams(nullptr, 0);
    gcall<entry::net_id_layout_set>(ctx, entry::net_quant_default);
    entry::net_collecting.set(0);
    entry::net_stagger_offset.set(0);
    entry::net_stagger_bytes.set(0);
    entry::net_replication_on.set(1);
}

// Every schema goes with its replicas.
GUEST_FUNCTION_DIRECT(net_schemas_destroy_all) { net_schemas_each(ctx, destroy_schema, 0u); }

GUEST_FUNCTION_DIRECT(net_replication_stop) {
    gcall<entry::net_schemas_destroy_all>(ctx);
    entry::net_collecting.set(0);
    entry::net_replication_on.set(0);
}

// net_replication_clear: as the stop, the started byte kept.
GUEST_FUNCTION(net_messages_reset, 0x088D90E4) {
    gcall<entry::net_schemas_destroy_all>(ctx);
    entry::net_collecting.set(0);
}

// net_state_set_per_player. a0 low byte: taken only before replication starts.
GUEST_FUNCTION(net_flag_a_set, 0x088D979C) {
    if (entry::net_replication_on.get() == 0) entry::net_per_player_option_byte.set((u8)ctx.a0());
}

// net_state_set_multi. a0 low byte: the per-player mode; streams collecting meanwhile are
// flushed first and collect again afterwards.
GUEST_FUNCTION(net_flag_b_set, 0x088D97D8) {
    const u8 flag = (u8)ctx.a0();
    if (entry::net_per_player_option_byte.get() == 0 || entry::net_per_player_mode.get() == flag) return;
    const bool was = entry::net_collecting.get() != 0;
    if (was) gcall<entry::net_state_flush>(ctx);
    entry::net_per_player_mode.set(flag);
    if (was) gcall<entry::net_state_frame_begin>(ctx);
}

GUEST_FUNCTION_DIRECT(net_per_player_option) { ctx.v0() = entry::net_per_player_option_byte.get(); }
GUEST_FUNCTION_DIRECT(net_state_multi_active) { ctx.v0() = entry::net_per_player_mode.get(); }
GUEST_FUNCTION_DIRECT(net_replication_started) { ctx.v0() = entry::net_replication_on.get(); }

// net_quant_config_set. a0 {q0, q1, q2, q3}: v0 = 1 when the widths fit a position code and
// were taken (with their scales), else 0 and nothing changes.
GUEST_FUNCTION(net_id_layout_set, 0x088D8AD0) {
    const u32 q = ctx.a0();
    if (!quant_valid(q)) {
        ctx.v0() = 0;
        return;
    }
    for (u32 i = 0; i < 4; ++i) {
        const u32 bits = rd32(q + 4 * i);
        wr32(entry::net_quant_bits + 4 * i, bits);
        wrf(entry::net_quant_scales + 4 * i, float_ldexp(1.0f, (i32)bits));
    }
    ctx.v0() = 1;
}

// f0 = 2^q0, 2^q1, 2^q2: the limits of a position's axes.
GUEST_FUNCTION(net_quant_scale0, 0x088D8BA4) { ctx.setf(0, get(entry::net_quant_scales, quant_scale::x)); }
GUEST_FUNCTION(net_quant_scale1, 0x088D8BB0) { ctx.setf(0, get(entry::net_quant_scales, quant_scale::y)); }
GUEST_FUNCTION(net_quant_scale2, 0x088D8BBC) { ctx.setf(0, get(entry::net_quant_scales, quant_scale::z)); }

// ---- The tick period ------------------------------------------------------------------------------

GUEST_FUNCTION_DIRECT(net_state_frame_begin) {
    if (entry::net_collecting.get() != 0) {
        for (u32 i = 0, c = streams_in_use(); i < c; ++i) {
            const u32 st = net_state_stream(i);
            if (get(st, statestream::records) == 0) set(st, statestream::base_time, game_time());
            else set(st, statestream::time_pending, u8{1});
        }
        return;
    }
    streams_reset(ctx);
    entry::net_collecting.set(1);
}

GUEST_FUNCTION_DIRECT(net_state_flush) {
    entry::net_collecting.set(0);
    const bool each = entry::net_per_player_mode.get() != 0;
    for (u32 i = 0, c = each ? streams_in_use() : 1u; i < c; ++i) {
        const u32 st = net_state_stream(i);
        const u32 player = get(st, statestream::player);
        if (each) {
            const i32 slot = (i32)gcall<entry::peer_slot_of_player>(ctx, player, 1u);
            if (slot == -1 || slot == 0) continue;
        }
        const u32 records = get(st, statestream::records);
        if (records == 0) continue;
        const u32 w = writer_of(st);
        gcall<entry::bitbuf_set_byte>(ctx, w, 0u, (records + get(st, statestream::time_records)) & 0xFFu);
        const u32 bytes = (u32)(((u64)get(w, bitbuf::bits) + 7) / 8);
        const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)netmsg::KIND_STATE_BATCH, bytes, 0u, get(w, bitbuf::buffer));
        if (m == 0) continue;
        set(m, netmsg::route, each ? netmsg::ROUTE_OWNER_MACHINE : netmsg::ROUTE_PEERS);
        set(m, netmsg::id, each ? player : netmsg::ID_NONE);
        set(m, netmsg::time, std::bit_cast<u32>(get(st, statestream::base_time)));
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 0u);
    }
}

// ---- Writing records ------------------------------------------------------------------------------

// a0 value, a1 bit count: appended to every selected stream.
GUEST_FUNCTION_DIRECT(net_state_put_bits) {
    const u32 v = ctx.a0(), n = ctx.a1();
    for (u32 i = 0, c = selection_size(); i < c; ++i) gcall<entry::bitbuf_write_bits>(ctx, writer_of(selection_at(i)), v, n);
}

// a0 stream: the pending time record, then the header of the current message's record.
GUEST_FUNCTION_DIRECT(net_state_put_record_header) {
    const u32 st = ctx.a0(), m = entry::net_state_message.get(), w = writer_of(st);
    if (get(st, statestream::time_pending) != 0) time_record(ctx, st);
    const u32 kind = get(m, netmsg::kind), flags = get(m, netmsg::flags), id = get(m, netmsg::id);
    gcall<entry::bitbuf_write_bits>(ctx, w, kind != KIND_DEFAULT ? 1u : 0u, 1u);
    if (kind != KIND_DEFAULT) gcall<entry::netmsg_put_kind>(ctx, kind, w);
    const bool own_flags = flags != entry::net_object_type_id.get();
    gcall<entry::bitbuf_write_bits>(ctx, w, own_flags ? 1u : 0u, 1u);
    if (own_flags) gcall<entry::netmsg_put_flags>(ctx, flags, w);
    const u32 short_id = id - SHORT_ID_BASE;
    gcall<entry::bitbuf_write_bits>(ctx, w, short_id > SHORT_ID_MAX ? 1u : 0u, 1u);
    if (short_id > SHORT_ID_MAX) gcall<entry::netmsg_put_id>(ctx, id, w);
    else gcall<entry::bitbuf_write_bits>(ctx, w, short_id, SHORT_ID_BITS);
    set(st, statestream::records, get(st, statestream::records) + 1);
}

// a0 field code: the record's header goes first while it is still pending.
GUEST_FUNCTION_DIRECT(net_state_put_code) {
    const u32 code = ctx.a0();
    if (entry::net_state_message.get() != 0) {
        for (u32 i = 0, c = selection_size(); i < c; ++i) gcall<entry::net_state_put_record_header>(ctx, selection_at(i));
        entry::net_state_message.set(0);
    }
    gcall<entry::net_state_put_bits>(ctx, code, statecode::BITS);
}

// a0 schema, a1 object id: v0 = its sending replica, or 0.
GUEST_FUNCTION_DIRECT(net_sending_replica_find) {
    const u32 table = get(ctx.a0(), netschema::senders), id = ctx.a1();
    ctx.v0() = 0;
    if (table == 0 || id == netmsg::ID_NONE || get(table, idtab::size) == 0) return;
    LoopBound bound("sending replica bucket", 1u << 20);
    for (u32 n = rd32(get(table, idtab::buckets) + 4 * (id & (get(table, idtab::size) - 1))); n != 0; n = get(n, idnode::next)) {
        bound.step();
        if (get(n, idnode::deleted) == 0 && get(get(n, idnode::item), sendrep::id) == id) {
            ctx.v0() = get(n, idnode::item);
            return;
        }
    }
}

// a0 kind, a1 flags: v0 = the schema of (kind, flags), else that of (kind, 0), else 0.
GUEST_FUNCTION_DIRECT(net_state_schema_find) { ctx.v0() = schema_find(ctx, ctx.a0() & 0xFFFFu, ctx.a1() & 0xFFFFu); }

// a0 replica, a1 message: v0 = 1 when the state went into the streams (or nothing needed to).
GUEST_FUNCTION_DIRECT(net_state_send) {
    const u32 rep = ctx.a0();
    const u32 schema = get(rep, sendrep::schema);
    const u32 now = now_ms();
    const bool full = now >= get(rep, sendrep::next_full);
    choose_streams(ctx, rep, full);
    if (!room_for(schema)) {
        gcall<entry::net_state_flush>(ctx);
        gcall<entry::net_state_frame_begin>(ctx);
        if (!room_for(schema)) {
            entry::net_state_message.set(0);
            ctx.v0() = 0;
            return;
        }
    }
    const u32 fields = get(schema, netschema::count);
    if (full) {
        gcall<entry::net_state_put_code>(ctx, statecode::ALL);
        for (u32 i = 0; i < fields; ++i) gcall<entry::replica_field_update>(ctx, rep, i, 1u);
        const u32 period = get(rep, sendrep::period), due = get(rep, sendrep::next_full);
        const u32 steps = period != 0 ? (now - due) / period + 1 : 0u;
        set(rep, sendrep::next_full, due + steps * period);
    } else {
        for (u32 i = 0; i < fields; ++i) gcall<entry::replica_field_update>(ctx, rep, i, 0u);
    }
    if (entry::net_state_message.get() != 0) {  // nothing changed: no record at all
        entry::net_state_message.set(0);
        set(rep, sendrep::wrote_last, u8{0});
        ctx.v0() = 1;
        return;
    }
    if (!full) gcall<entry::net_state_put_bits>(ctx, statecode::END, statecode::BITS);
    gcall<entry::net_state_put_bits>(ctx, get(rep, sendrep::wrote_last) != 0 ? 0u : 1u, 1u);
    set(rep, sendrep::wrote_last, u8{1});
    ctx.v0() = 1;
}

// a0 message about to go to the peers: v0 = 1 when its state went into the streams (the
// message must then not be sent), 0 when it travels as usual.
GUEST_FUNCTION_DIRECT(net_state_intake) {
    const u32 m = ctx.a0();
    ctx.v0() = 0;
    if (entry::net_collecting.get() == 0) return;
    const u32 kind = get(m, netmsg::kind), flags = get(m, netmsg::flags);
    u32 schema = schema_find(ctx, kind, flags);
    if (schema == 0) {
        if (gcall<entry::net_schema_request>(ctx, kind, flags) == 0) return;
        schema = schema_find(ctx, kind, flags);
        if (schema == 0) return;
    }
    const u32 size = get(schema, netschema::state_size);
    if (get(m, netmsg::size) != size) {
        ctx.v0() = 1;  // a state of the wrong size is dropped
        return;
    }
    const u32 id = get(m, netmsg::id);
    const u32 payload = get(m, netmsg::payload);
    u32 rep = gcall<entry::net_sending_replica_find>(ctx, schema, id);
    if (rep == 0) {
        const float interval = gcall_f<entry::net_type_float_get>(ctx, kind, flags);
        rep = gcall<entry::cxx_operator_new>(ctx, sendrep::record_size);
        set(rep, sendrep::id, id);
        set(rep, sendrep::schema, schema);
        set(rep, sendrep::period, round_u32(interval * entry::net_ms_factor.get()));
        set(rep, sendrep::wrote_last, u8{1});
        u32 bytes = entry::net_stagger_bytes.get() + get(schema, netschema::encoded_size) + STAGGER_EXTRA;
        if (bytes >= STAGGER_BYTES) {
            bytes = 0;
            u32 offset = entry::net_stagger_offset.get() + STAGGER_STEP_MS;
            if (offset > STAGGER_MAX_MS) offset = 0;
            entry::net_stagger_offset.set(offset);
        }
        entry::net_stagger_bytes.set(bytes);
        const u32 now = now_ms(), offset = entry::net_stagger_offset.get();
        set(rep, sendrep::next_full, offset > now ? now : now - offset);
        set(rep, sendrep::state, zeroed_array(ctx, size));
        set(rep, sendrep::sent, zeroed_array(ctx, size));
        copy_bytes(get(rep, sendrep::state), payload, size);
        copy_bytes(get(rep, sendrep::sent), payload, size);
        set(rep, sendrep::field_bytes, zeroed_array(ctx, get(schema, netschema::count)));
        // One skip counter per stream that per-player mode can use.
        set(rep, sendrep::skips, entry::net_per_player_option_byte.get() != 0 ? zeroed_array(ctx, statestream::MAX) : 0u);
        gcall<entry::netschema_instance_add_a>(ctx, schema, rep);
    }
    entry::net_state_message.set(m);
    copy_bytes(get(rep, sendrep::state), payload, size);
    ctx.v0() = gcall<entry::net_state_send>(ctx, rep, m);
}

// a0 kind, a1 flags, a2 object id: on the host, makes the object's coming send carry every field.
GUEST_FUNCTION_DIRECT(net_state_force_full) {
    if (!host()) return;
    const u32 schema = schema_find(ctx, ctx.a0() & 0xFFFFu, ctx.a1() & 0xFFFFu);
    if (schema == 0) return;
    if (const u32 rep = gcall<entry::net_sending_replica_find>(ctx, schema, ctx.a2())) set(rep, sendrep::next_full, now_ms());
}

// a0 sending replica: its buffers go and it leaves its schema's table (the record is the caller's).
GUEST_FUNCTION_DIRECT(sending_replica_destroy) {
    const u32 rep = ctx.a0();
    for (const u32 p : {get(rep, sendrep::state), get(rep, sendrep::sent), get(rep, sendrep::field_bytes), get(rep, sendrep::skips)})
        if (p != 0) gcall<entry::cxx_operator_delete_array>(ctx, p);
    gcall<entry::netschema_instance_remove_a>(ctx, get(rep, sendrep::schema), rep);
}
