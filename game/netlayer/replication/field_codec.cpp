// One replicated field on the wire and its change test. The encoder appends the same bits to
// every writer of a writer list (one pass serves all destination streams); the decoder reads one
// field back into a state record. The change test decides, per send mode and kind, whether a
// field must travel, and keeps the copy of what was last sent up to date.
#include <bit>
#include <cmath>

#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/resources/anim/entries.h"
#include "runtime/core/float_math.h"

namespace {
constexpr u32 TEXT_COUNT_BITS = 7;
constexpr u32 TEXT_WIDTH_BITS = 2;
constexpr u32 WRAP_STEPS_MAX = 64;  // a heading needs at most one wrap step; a bad constant stops here

u32 writer_count(u32 list) {
    const u32 n = get(list, writerlist::count);
    return n < statestream::MAX ? n : statestream::MAX;
}

// The low n bits of v go onto each writer that the list names, first writer first.
void put_all(CpuContext& ctx, u32 list, u32 v, u32 n) {
    const u32 array = get(list, writerlist::array);
    for (u32 i = 0, c = writer_count(list); i < c; ++i)
        gcall<entry::bitbuf_write_bits>(ctx, get(rd32(array + 4 * i), statestream::writer), v, n);
}

u32 take(CpuContext& ctx, u32 reader, u32 n) { return gcall<entry::bitbuf_read_bits>(ctx, reader, n); }

// Bit field mask: `width` ones moved up by `shift` (a width of 0 or 32 gives all ones, as the
// guest's shifts take their amount modulo 32).
u32 bit_mask(u32 d) {
    const u32 w = get(d, netfield::wire_bits);
    return guest_sll(guest_srl(0xFFFFFFFFu, 32 - w), get(d, netfield::shift));
}

struct Axis {
    u32 int_bits, frac_bits;
    float limit, scale;
};
Axis axis(u32 i) {
    const u32 q = entry::net_quant_bits, s = entry::net_quant_scales;
    return {rd32(q + quant::axis(i)), get(q, quant::frac_bits), rdf(s + quant_scale::axis(i)), get(s, quant_scale::frac)};
}
u32 low_ones(u32 n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; }

// One axis of a world position: sign in bit 0, then the quantised fraction, then the clamped
// whole part.
u32 position_code(float v, const Axis& a) {
    const float m = float_abs(v);
    const float whole = float_floor(m);  // m is not negative: the whole part
    const float frac = m - whole;
    const u32 f = f32_to_word(a.scale * frac) & low_ones(a.frac_bits);
    const float top = a.limit - entry::net_position_margin.get();
    const float n = whole <= top ? whole : top;
    const u32 w = f32_to_word(n) & low_ones(a.int_bits);
    return guest_sll(w, a.frac_bits + 1) | guest_sll(f, 1) | (v < 0.0f ? 1u : 0u);
}
float position_value(u32 code, const Axis& a) {
    const float whole = u32_to_f32(guest_srl(code, a.frac_bits + 1) & low_ones(a.int_bits));
    const float frac = u32_to_f32(guest_srl(code, 1) & low_ones(a.frac_bits)) / a.scale;
    const float v = whole + frac;
    return (code & 1u) != 0 ? -v : v;
}

u32 text_units(u32 d) { return get(d, netfield::capacity) / 2u; }

// Kind 10: only the heading (rotation about y) of a quaternion travels, as 15 bits and y's sign.
void heading_write(CpuContext& ctx, u32 f, u32 list) {
    const float x = get(f, vec4::x), y = get(f, vec4::y), z = get(f, vec4::z), w = get(f, vec4::w);
    float h = gcall_f<entry::libc_atan2f>(ctx, 2.0f * (x * z + w * y), 1.0f - 2.0f * (x * x + y * y));
    const float wrap = entry::net_heading_wrap.get();
    for (u32 i = 0; i < WRAP_STEPS_MAX && h < 0.0f; ++i) h += wrap;
    for (u32 i = 0; i < WRAP_STEPS_MAX && h >= wrap; ++i) h -= wrap;
    const u32 q = f32_to_word(h * entry::net_heading_put_a.get() * entry::net_heading_put_b.get());
    const u32 code = (q & 0x7FFFu) << 1 | (y < 0.0f ? 1u : 0u);
    put_all(ctx, list, code & 0xFFu, 8);
    put_all(ctx, list, code >> 8, 8);
}
void heading_read(CpuContext& ctx, u32 f, u32 reader) {
    const u32 low = take(ctx, reader, 8);
    const u32 high = take(ctx, reader, 8);
    const u32 code = low | high << 8;
    const float h = u32_to_f32(code >> 1 & 0x7FFFu) * entry::net_heading_get_a.get() * entry::net_heading_get_b.get();
    float y = float_sin(h * 0.5f), w = float_cos(h * 0.5f);
    if (((code & 1u) != 0) != (y < 0.0f)) {
        y = -y;
        w = -w;
    }
    set(f, vec4::x, 0.0f);
    set(f, vec4::y, y);
    set(f, vec4::z, 0.0f);
    set(f, vec4::w, w);
}

// Kind 14: three 10-bit components and the slot of the one rebuilt from the unit length.
void rotation_read(CpuContext& ctx, u32 f, u32 reader) {
    const u32 word = take(ctx, reader, 32);
    // The codes are undone with the packing's own scale and offset, so a component comes back
    // within one step of what was packed.
    const float p = 1.0f / entry::quat_pack_scale.get(), r = entry::quat_pack_bias.get();
    const float a = u32_to_f32(word >> 22 & 0x3FFu) * p - r;
    const float b = u32_to_f32(word >> 12 & 0x3FFu) * p - r;
    const float c = u32_to_f32(word >> 2 & 0x3FFu) * p - r;
    const float rad = entry::net_rotation_unit.get() - a * a - b * b - c * c;
    const float d = rad > 0.0f ? std::sqrt(rad) : 0.0f;
    const u32 s = word & 3u;
    wrf(f + 4 * s, a);
    wrf(f + 4 * ((s + 1) & 3u), b);
    wrf(f + 4 * ((s + 2) & 3u), c);
    wrf(f + 4 * ((s + 3) & 3u), d);
}

void text_write(CpuContext& ctx, u32 d, u32 f, u32 list) {
    const u32 units = text_units(d);
    const u32 most = units > 0 ? units - 1 : 0u;
    u32 count = 0, widest = 0;
    for (; count < most; ++count) {
        const u32 u = rd16(f + 2 * count);
        if (u == 0) break;
        if (u > widest) widest = u;
    }
    const u32 code = widest >= 0x100 ? 2u : widest >= 0x80 ? 1u : 0u;
    const u32 width = code == 2 ? 16u : code == 1 ? 8u : 7u;
    put_all(ctx, list, count, TEXT_COUNT_BITS);
    put_all(ctx, list, code, TEXT_WIDTH_BITS);
    for (u32 i = 0; i < count; ++i) put_all(ctx, list, rd16(f + 2 * i), width);
}
void text_read(CpuContext& ctx, u32 d, u32 f, u32 reader) {
    const u32 units = text_units(d);
    u32 count = take(ctx, reader, TEXT_COUNT_BITS);
    const u32 code = take(ctx, reader, TEXT_WIDTH_BITS);
    const u32 width = code == 2 ? 16u : code == 1 ? 8u : 7u;
    const u32 most = units > 0 ? units - 1 : 0u;
    if (count > most) count = most;
    for (u32 i = 0; i < count; ++i) wr16(f + 2 * i, (u16)take(ctx, reader, width));
    if (units > 0) wr16(f + 2 * count, 0);
}

bool floats_differ(float a, float b) { return !(a == b); }
}  // namespace

// a0 descriptor, a1 the field's address, a2 writer list.
GUEST_FUNCTION_DIRECT(netfield_write) {
    const u32 d = ctx.a0(), f = ctx.a1(), list = ctx.a2();
    const u32 wire = get(d, netfield::wire_bits);
    switch (get(d, netfield::kind)) {
    case 10: heading_write(ctx, f, list); break;
    case netfield::KIND_POSITION: {
        const u32 codes = entry::net_position_codes;
        for (u32 i = 0; i < 3; ++i) wr32(codes + 4 * i, position_code(rdf(f + 4 * i), axis(i)));
        for (u32 i = 0; i < 3; ++i) {
            const Axis a = axis(i);
            put_all(ctx, list, rd32(codes + 4 * i), a.int_bits + 1 + a.frac_bits);
        }
        break;
    }
    case 12: {
        const u32 n = wire > 31 ? 31u : wire;
        const u32 m = low_ones(n);
        const float lo = get(d, netfield::range_min), hi = get(d, netfield::range_max), v = rdf(f);
        float c = v >= lo ? v : lo;
        c = hi >= c ? c : hi;
        u32 q = f32_to_word((c - lo) / (hi - lo) * u32_to_f32(m));
        if (q == 0 && !(v == lo)) q = 1;
        put_all(ctx, list, q, n);
        break;
    }
    case 13: put_all(ctx, list, get(d, netfield::memory_bits) == 8 ? rd8(f) : rd32(f), wire); break;
    case 14: {
        GuestFrame frame(ctx, 4);
        wr32(frame.base(), 0u);
        gcall<entry::quat_pack_10bit>(ctx, frame.base(), f);
        put_all(ctx, list, rd32(frame.base()), 32);
        break;
    }
    case netfield::KIND_BITFIELD:
        put_all(ctx, list, guest_srl(rd32(f) & bit_mask(d), get(d, netfield::shift)), wire);
        break;
    case netfield::KIND_TEXT: text_write(ctx, d, f, list); break;
    case 17: {
        const u32 array = get(list, writerlist::array);
        for (u32 i = 0, c = writer_count(list); i < c; ++i)
            gcall<entry::netmsg_put_id>(ctx, rd32(f), get(rd32(array + 4 * i), statestream::writer));
        break;
    }
    default:  // raw bytes in memory order
        for (u32 i = 0; i < wire / 8; ++i) put_all(ctx, list, rd8(f + i), 8);
        break;
    }
}

// a0 descriptor, a1 state record, a2 reader.
GUEST_FUNCTION_DIRECT(netfield_read) {
    const u32 d = ctx.a0(), r = ctx.a2();
    const u32 f = ctx.a1() + get(d, netfield::offset);
    const u32 wire = get(d, netfield::wire_bits);
    switch (get(d, netfield::kind)) {
    case 10: heading_read(ctx, f, r); break;
    case netfield::KIND_POSITION:
        for (u32 i = 0; i < 3; ++i) {
            const Axis a = axis(i);
            wrf(f + 4 * i, position_value(take(ctx, r, a.int_bits + 1 + a.frac_bits), a));
        }
        break;
    case 12: {
        const u32 n = wire > 31 ? 31u : wire;
        const float lo = get(d, netfield::range_min), hi = get(d, netfield::range_max);
        wrf(f, u32_to_f32(take(ctx, r, n)) / u32_to_f32(low_ones(n)) * (hi - lo) + lo);
        break;
    }
    case 13: {
        const u32 v = take(ctx, r, wire);
        if (get(d, netfield::memory_bits) == 8) wr8(f, (u8)v);
        else wr32(f, v);
        break;
    }
    case 14: rotation_read(ctx, f, r); break;
    case netfield::KIND_BITFIELD: {
        const u32 mask = bit_mask(d);
        const u32 value = take(ctx, r, wire);
        wr32(f, guest_sll(value, get(d, netfield::shift)) | (rd32(f) & ~mask));
        break;
    }
    case netfield::KIND_TEXT: text_read(ctx, d, f, r); break;
    case 17: wr32(f, gcall<entry::netmsg_get_id>(ctx, r)); break;
    default: {
        u32 left = wire, at = f;
        for (; left > 8; left -= 8) wr8(at++, (u8)take(ctx, r, 8));
        if (left > 0) wr8(at, (u8)take(ctx, r, left));
        break;
    }
    }
}

// a0 descriptor, a1 current field, a2 last-sent field, a3 low byte: copy the current value over
// the last-sent one when it is due. v0 = 1 when its send mode says it is due now.
GUEST_FUNCTION_DIRECT(netfield_changed) {
    const u32 d = ctx.a0(), cur = ctx.a1(), last = ctx.a2();
    const bool copy = (ctx.a3() & 0xFFu) != 0;
    const u32 mode = get(d, netfield::send_mode);
    const float thr = get(d, netfield::threshold);
    bool travel = false;
    u32 bytes = 0;
    switch (get(d, netfield::kind)) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 13: case 17: {
        const u32 size = get(d, netfield::memory_bits) / 8;
        if (size != 1 && size != 2 && size != 4) break;
        const auto value = [&](u32 a) { return size == 1 ? rd8(a) : size == 2 ? rd16(a) : rd32(a); };
        travel = mode == 1 ? value(cur) != value(last) : mode == 3 ? value(cur) != 0 : false;
        bytes = size;
        break;
    }
    case 6:
    case 12: {
        const float c = rdf(cur), l = rdf(last);
        travel = mode == 1 ? floats_differ(c, l) : mode == 2 ? thr < float_abs(c - l) : mode == 3 ? floats_differ(c, thr) : false;
        bytes = 4;
        break;
    }
    case 7:
    case netfield::KIND_POSITION: {
        const bool distance = get(d, netfield::kind) == netfield::KIND_POSITION;
        float sum = 0.0f;
        bool any = false, beyond = false;
        for (u32 i = 0; i < 3; ++i) {
            const float c = rdf(cur + 4 * i), l = rdf(last + 4 * i), diff = c - l;
            any = any || floats_differ(c, l);
            beyond = beyond || float_abs(diff) > thr;
            sum += diff * diff;
        }
        travel = mode == 1 ? any : mode == 2 ? (distance ? !(thr > sum) : beyond) : false;
        bytes = 12;
        break;
    }
    case 14: {
        float dot = 0.0f;
        bool any = false;
        for (u32 i = 0; i < 4; ++i) {
            const float c = rdf(cur + 4 * i), l = rdf(last + 4 * i);
            any = any || floats_differ(c, l);
            dot += c * l;
        }
        travel = mode == 1 ? any : mode == 2 ? float_abs(dot) < entry::net_rotation_same.get() - thr : false;
        bytes = 16;
        break;
    }
    case netfield::KIND_BITFIELD: {
        const u32 mask = bit_mask(d);
        travel = mode == 1 && (rd32(cur) & mask) != (rd32(last) & mask);
        if (travel && copy) wr32(last, (rd32(last) & ~mask) | (rd32(cur) & mask));
        ctx.v0() = travel ? 1u : 0u;
        return;
    }
    case netfield::KIND_TEXT: {
        const u32 units = text_units(d);
        if (mode == 1)
            for (u32 i = 0; i < units; ++i) {
                const u16 c = rd16(cur + 2 * i);
                if (c != rd16(last + 2 * i)) {
                    travel = true;
                    break;
                }
                if (c == 0) break;
            }
        bytes = 2 * units;
        break;
    }
    default: break;  // headings and the kinds no class declares never count as changed
    }
    if (travel && copy)
        for (u32 i = 0; i < bytes; ++i) wr8(last + i, rd8(cur + i));
    ctx.v0() = travel ? 1u : 0u;
}

// a0 sending replica, a1 field index, a2 low byte: a full update. Sends the field into the
// selected streams when it changed now or within the last three updates (always when full).
GUEST_FUNCTION_DIRECT(replica_field_update) {
    const u32 rep = ctx.a0(), i = ctx.a1();
    const bool full = (ctx.a2() & 0xFFu) != 0;
    const u32 schema = get(rep, sendrep::schema);
    if (i >= get(schema, netschema::count)) return;
    const u32 d = get(schema, netschema::descriptors) + netfield::record_size * i;
    if (!full && get(d, netfield::send_mode) == 0) return;
    const u32 off = get(d, netfield::offset);
    const u32 cur = get(rep, sendrep::state) + off, last = get(rep, sendrep::sent) + off;
    const u32 counter = get(rep, sendrep::field_bytes) + i;
    const i32 left = (i8)rd8(counter);
    if (gcall<entry::netfield_changed>(ctx, d, cur, last, 1u) != 0) {
        wr8(counter, 3);
    } else {
        wr8(counter, (u8)(left - 1 < 0 ? 0 : left - 1));
        if (left == 0 && !full) return;
    }
    if (!full) gcall<entry::net_state_put_code>(ctx, i);
    gcall<entry::netfield_write>(ctx, d, cur, entry::net_writer_list.addr);
}

// a0 receiving replica, a1 state record, f12 time: the state reaches the local object as a
// message of the schema's kind (the message does not own the record).
GUEST_FUNCTION_DIRECT(replica_deliver_local) {
    const u32 rep = ctx.a0(), state = ctx.a1();
    const float time = ctx.getf(12);
    const u32 schema = get(rep, recvrep::schema);
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)get(schema, netschema::kind), (u32)get(schema, netschema::state_size),
                                               (u32)get(schema, netschema::type_id), state);
    if (m == 0) return;
    set(m, netmsg::time, std::bit_cast<u32>(time));
    set(m, netmsg::id, get(rep, recvrep::id));
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    gcall<entry::object_message_receive>(ctx, m);
    gcall<entry::netmsg_release>(ctx, m);
}
