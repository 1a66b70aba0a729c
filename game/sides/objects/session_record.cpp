// The session state record (the 92-byte body of message 108): how the session settings fill it
// and send it, how a receiving machine applies it, its replicated-field schema, and the replica
// object (type 0x8009 on the network side) that takes the message and keeps only newer records.
//
// The record comes from another machine. Its stamp must be finite to count as newer (an infinite
// one would shut out every later record), and only a body of the full 92 bytes is applied; the
// setters it feeds refuse unknown states and non-finite times themselves.
#include "game/events/entries.h"
#include "game/sides/entries.h"
#include "game/sides/objects/session_settings.h"
#include <cmath>
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/sides/objects/entries.h"
#include "game/replicated/base/entries.h"

namespace {
constexpr u16 KIND_STATE = 108;
constexpr i32 STATE_NO_COUNTDOWN = 2;  // the state whose record carries no countdown end
constexpr u32 SCHEMA_SIZE = 24, SCHEMA_FIELDS = 24;
constexpr VOff REPLICA_BIND_ID = 0x1C_vb;  // on a new replica: (id)

// Rounds half away from zero by the image's constant, then truncates as the guest does.
i32 nearest(float x) {
    const float h = entry::session_record_half.get();
    return f32_to_i32(x > 0.0f ? x + h : x - h);
}

void fill(CpuContext& ctx, u32 r, u32 settings) {
    const i32 state = entry::session_state.get();
    set(r, staterec::state, state);
    set(r, staterec::end_time, state == STATE_NO_COUNTDOWN ? 0.0f : entry::session_countdown.get() + entry::sync_time.get());
    const float start = entry::round_start_time.get();
    set(r, staterec::start_time, start);
    set(r, staterec::wave_period, nearest(entry::session_wave_period.get()));
    set(r, staterec::end_offset, nearest((entry::round_end_time.get() - start) * entry::session_record_scale.get()));
    set(r, staterec::winner, entry::round_winner.get());
    gcall<entry::side_states_fill>(ctx, r);
    u32 flags = gcall<entry::session_flag_query>(ctx) != 0 ? 2u : 0u;
    flags |= (gcall<entry::session_value_select>(ctx) & 3u) << 2;
    set(r, staterec::flags, flags);
    set(r, staterec::session_word_b, get(settings, settings8009::session_word_b));
    set(r, staterec::session_word_c, get(settings, settings8009::session_word_c));
    gcall<entry::session_extra_fill>(ctx, r);
}

// The time and state part only while this machine is no host; the rest always.
void apply_common(CpuContext& ctx, u32 r) {
    const u32 flags = get(r, staterec::flags);
    gcall<entry::session_switches_set>(ctx, flags & 1u, (flags >> 1) & 1u);
    gcall<entry::session_word_a_set>(ctx, (flags >> 2) & 3u);
    gcall<entry::session_word_b_set>(ctx, get(r, staterec::session_word_b));
    gcall<entry::session_word_c_set>(ctx, get(r, staterec::session_word_c));
    gcall<entry::session_extra_apply>(ctx, r);
}
void apply(CpuContext& ctx, u32 r) {
    if (entry::net_host_handler.get() == 0) {
        gcall<entry::session_countdown_from_end>(ctx, get(r, staterec::end_time));
        gcall<entry::round_winner_set>(ctx, get(r, staterec::winner));
        const i32 state = get(r, staterec::state);
        if (state != entry::session_state.get()) gcall<entry::session_state_receive>(ctx, (u32)state);
        const float start = get(r, staterec::start_time);
        gcall<entry::round_start_time_set>(ctx, start);
        gcall<entry::round_end_time_set>(ctx, start + entry::session_record_unscale.get() * i32_to_f32(get(r, staterec::end_offset)));
        gcall<entry::wave_period_set>(ctx, i32_to_f32(get(r, staterec::wave_period)));
    }
    apply_common(ctx, r);
}

void schema_fields(CpuContext& ctx, u32 s) {
    const auto repeated = [&](u32 kind, u32 offset, u32 bits, u32 count) {
        gcall<entry::netschema_add_repeated>(ctx, s, 0u, kind, offset, 32u, bits, count, 1u);
    };
    const auto plain = [&](u32 kind, u32 offset, u32 width) {
        gcall<entry::netschema_add>(ctx, s, 0u, kind, offset, width, 1u, 1u, 0.0f);
    };
    repeated(13, 0, 3, 1);
    plain(6, 4, 32);
    plain(6, 8, 32);
    repeated(13, 12, 5, 1);
    repeated(13, 16, 6, 1);
    repeated(13, 20, 3, 1);
    repeated(13, 24, entry::side_state_bits.get(), 1);
    repeated(13, 28, 8, 2);
    repeated(13, 36, 8, 2);
    repeated(13, 44, 2, 2);
    repeated(13, 52, 2, 1);
    repeated(13, 56, 3, 1);
    plain(5, 60, 32);
    plain(17, 64, 32);
    plain(17, 68, 32);
    plain(1, 72, 8);
    plain(3, 74, 16);
    plain(5, 76, 32);
    plain(5, 80, 32);
    plain(6, 84, 32);
    gcall<entry::netschema_add_bitfield>(ctx, s, 0u, 15u, staterec::flags.offset, 32u, 4u, 0u, 1u);
}

void replica_ctor(CpuContext& ctx, u32 o) {
    gcall<entry::replicated_base_ctor>(ctx, o + replica8009::BASE, OBJECT_ID_NONE);
    gcall<entry::object_virtual_ctor>(ctx, o, u32{entry::session_replica_vtt} + 4);
    wr32(o, entry::session_replica_vtable);
    wr32(o + replica8009::BASE, entry::session_replica_base_vtable);
    set(o, replica8009::newest, 0.0f);
    set(o, replica8009::type_id, settings8009::TYPE_ID);
    entry::session_replica_instance.set(o);
}

void replica_dtor(CpuContext& ctx, u32 o) {
    wr32(o, entry::session_replica_vtable);
    wr32(o + replica8009::BASE, entry::session_replica_base_vtable);
    entry::session_replica_instance.set(0);
    gcall<entry::object_virtual_dtor>(ctx, o, u32{entry::session_replica_vtt} + 4);
    wr32(o + replica8009::BASE, entry::replicated_object_vtable);
    wr32(o + replica8009::BASE + 20, entry::replicated_sub_base_vtable);
    gcall<entry::object_base_dtor>(ctx, o + replica8009::BASE);
}

// Kind 108: a record stamped later than the last one applied (and finite) is applied whole.
void replica_message(CpuContext& ctx, u32 o, u32 m) {
    if (get(m, netmsg::kind) != KIND_STATE) {
        ctx.v0() = gcall<entry::replicated_dispatch_message>(ctx, o + replica8009::BASE, m);
        return;
    }
    const float stamp = u2f(get(m, netmsg::time));
    const u32 body = get(m, netmsg::payload);
    // A message without a body still moves the stamp on (there is just nothing to apply); one
    // whose body is shorter than the record is taken as malformed and changes nothing.
    if (std::isfinite(stamp) && stamp > get(o, replica8009::newest) && (body == 0 || netmsg::payload_holds(m, staterec::size))) {
        set(o, replica8009::newest, stamp);
        if (body != 0) {
            apply(ctx, body);
            if (entry::net_host_handler.get() == 0) gcall<entry::side_states_apply>(ctx, body);
        }
    }
    ctx.v0() = 1;
}
}  // namespace

// a0 record, a1 settings.
GUEST_REGION(session_record_fill, 0x08A0ED50, 0x08A0ED94, 0x08A0EDC0, 0x08A0EDFC) {
    using L = session_record_fill_label;
    switch (const L at = GUEST_LABEL(session_record_fill)) {
    case L::at_08A0ED50: fill(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A0ED94:  // the joins of the rounding: their registers are not described
    case L::at_08A0EDC0:
    case L::at_08A0EDFC:
        label_fatal(ctx, at);
    }
}

// a0 record.
GUEST_REGION(session_record_apply, 0x08A0EE88, 0x08A0EEAC) {
    using L = session_record_apply_label;
    switch (const L at = GUEST_LABEL(session_record_apply)) {
    case L::at_08A0EE88: apply(ctx, ctx.a0()); break;
    case L::at_08A0EEAC: label_fatal(ctx, at);  // the common part: which register holds the record is not described
    }
}

// a0 settings: the state record to every machine.
GUEST_FUNCTION(session_settings_broadcast, 0x08A0E96C) {
    const u32 o = ctx.a0();
    object_message_send(ctx, (u32)KIND_STATE, staterec::size, (u32)get(o, oroot::type_id), o, netmsg::ROUTE_OBJECTS, [&](u32, u32 body) {
        fill(ctx, body, o);
    });
}

// a0 schema.
GUEST_FUNCTION(session_record_schema_fields, 0x08A0EFC4) { schema_fields(ctx, ctx.a0()); }

// a0, a1 the schema's two identifiers: the loader's schema builder of type 0x8009. The network
// layer's schema list keeps the schema.
GUEST_FUNCTION(session_record_schema_build, 0x08A0EF5C) {
    const u32 id0 = ctx.a0() & 0xFFFFu, id1 = ctx.a1() & 0xFFFFu;
    const u32 s = gcall<entry::cxx_operator_new>(ctx, SCHEMA_SIZE);
    gcall<entry::netschema_create>(ctx, s, id0, id1, SCHEMA_FIELDS, staterec::size);
    schema_fields(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
}

// a0 object.
GUEST_FUNCTION(session_replica_ctor, 0x08A0E124) { replica_ctor(ctx, ctx.a0()); }

// a0 object: the complete and the deleting destructor.
GUEST_REGION(session_replica_dtor, 0x08A0E198, 0x08A0E204) {
    using L = session_replica_dtor_label;
    const u32 o = ctx.a0();
    switch (GUEST_LABEL(session_replica_dtor)) {
    case L::at_08A0E198: replica_dtor(ctx, o); break;
    case L::at_08A0E204:
        replica_dtor(ctx, o);
        gcall<entry::cxx_operator_delete>(ctx, o);
        break;
    }
}

// a0 replica, a1 message: v0 non-zero when taken.
GUEST_REGION(session_replica_handle_message, 0x08A0E278, 0x08A0E2A8) {
    using L = session_replica_handle_message_label;
    switch (const L at = GUEST_LABEL(session_replica_handle_message)) {
    case L::at_08A0E278: replica_message(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A0E2A8: label_fatal(ctx, at);  // the shared tail: its registers are not described
    }
}

// a0 id: the network side's creator; v0 = the new replica's replicated part.
GUEST_REGION(session_replica_create, 0x08A0E314, 0x08A0E34C) {
    using L = session_replica_create_label;
    switch (const L at = GUEST_LABEL(session_replica_create)) {
    case L::at_08A0E314: {
        const u32 id = ctx.a0();
        const u32 o = gcall<entry::cxx_operator_new>(ctx, replica8009::size);
        replica_ctor(ctx, o);
        gcall_virtual(ctx, o, REPLICA_BIND_ID, id);
        ctx.v0() = o + rd32(rd32(o) - 12);
        break;
    }
    case L::at_08A0E34C: label_fatal(ctx, at);  // the shared tail: its registers are not described
    }
}

GUEST_STATIC_INIT(session_replica_register, 0x08A0E380, 0x08A0E474, -) {
    if (!construct) return;
    gcall<entry::type_id_register4>(ctx, u32{entry::session_replica_type_record}, (u32)settings8009::TYPE_ID,
                                    u32{entry::session_replica_descriptor}, guest_entry_address(entry::session_replica_create), 0u, 0u);
}
