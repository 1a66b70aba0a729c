// The packed message header: messages that share a peer send buffer are stored as a bit-packed
// header (6 to 15 bytes) and their payload, back to back; a buffer of several travels as one
// bundle (kind 110) that the receiver splits again. Kinds, flags words and net ids have short
// codes that the replicated-field encoders reuse.
#include "game/engine/entries.h"
#include "game/engine/bit_buffer.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "runtime/core/log.h"

using namespace netmsg;

namespace {
// Lines a remote machine's messages can cause, limited per kind (runtime/core/log.h).
LogLimit g_bundle_cut_log("net: bundle cut short");
LogLimit g_bundle_nested_log("net: bundle inside a bundle");
}  // namespace

namespace {
constexpr u32 KIND_BITS = 10;
constexpr u32 FLAGS_BITS = 8;
constexpr u32 CLASS_BITS = 2;
constexpr u32 TIME_BITS = 32;
constexpr u32 SIZE_BITS = 11;
constexpr u32 FIXED_BITS = KIND_BITS + 1 + 1 + 1 + 1 + TIME_BITS + 1;  // 47: kind, four flag bits, time, payload bit
constexpr u32 HIGH_VALUES = 0x8000;
constexpr u32 KIND_OFFSET = 0x7F60;   // kind codes from 160 stand for 0x8000 and up
constexpr u32 KIND_CODE_LOW = 160;
constexpr u32 FLAGS_OFFSET = 0x7FAC;  // flags codes from 84 stand for 0x8000 and up
constexpr u32 FLAGS_CODE_LOW = 84;
constexpr u32 WIDTH_MAX = 32;
constexpr u32 BUNDLE_PARTS_LIMIT = 1u << 16;

u32 id_width(u32 cls) {
    const u32 w = rd32(entry::net_id_widths + 4 * cls);
    return w > WIDTH_MAX ? WIDTH_MAX : w;
}
u32 size_class(u32 v) { return v < 4 ? 0u : v < 2048 ? 1u : v < 262144 ? 2u : 3u; }
u32 id_bits(u32 v) { return v == ID_NONE ? 0u : CLASS_BITS + id_width(size_class(v)); }
u32 packed_header_bits(u32 flags, u32 route, u32 the_id, u32 size) {
    return FIXED_BITS + (flags != 0 ? FLAGS_BITS : 0u) + id_bits(route) + id_bits(the_id) + (size != 0 ? SIZE_BITS : 0u);
}
void put(CpuContext& ctx, u32 writer, u32 value, u32 n) { gcall<entry::bitbuf_write_bits>(ctx, writer, value, n); }
u32 take(CpuContext& ctx, u32 reader, u32 n) { return gcall<entry::bitbuf_read_bits>(ctx, reader, n); }
}  // namespace

// a0 id: v0 = its size class 0..3.
GUEST_FUNCTION_DIRECT(net_id_size_class) { ctx.v0() = size_class(ctx.a0()); }
// a0 id: v0 = the bits it takes in a header (0 for 999).
GUEST_FUNCTION_DIRECT(net_id_field_bits) { ctx.v0() = id_bits(ctx.a0()); }
GUEST_FUNCTION_DIRECT(netmsg_kind_bits) { ctx.v0() = KIND_BITS; }

// a0 flags, a1 route word, a2 id, a3 payload size: v0 = the packed length in bytes.
GUEST_FUNCTION_DIRECT(netmsg_packed_size) {
    ctx.v0() = (packed_header_bits(ctx.a0() & 0xFFFFu, ctx.a1(), ctx.a2(), ctx.a3()) + 7) / 8 + ctx.a3();
}

// a0 kind, a1 writer.
GUEST_FUNCTION_DIRECT(netmsg_put_kind) {
    const u32 k = ctx.a0() & 0xFFFFu;
    put(ctx, ctx.a1(), k < HIGH_VALUES ? k : k - KIND_OFFSET, KIND_BITS);
}
// a0 flags, a1 writer.
GUEST_FUNCTION_DIRECT(netmsg_put_flags) {
    const u32 f = ctx.a0() & 0xFFFFu;
    put(ctx, ctx.a1(), f < HIGH_VALUES ? f : f - FLAGS_OFFSET, FLAGS_BITS);
}
// a0 id, a1 writer: its class, then the id in that class's width.
GUEST_FUNCTION_DIRECT(netmsg_put_id) {
    const u32 v = ctx.a0(), w = ctx.a1(), cls = size_class(v);
    put(ctx, w, cls, CLASS_BITS);
    put(ctx, w, v, id_width(cls));
}
// a0 reader: v0 = the kind.
GUEST_FUNCTION_DIRECT(netmsg_get_kind) {
    const u32 c = take(ctx, ctx.a0(), KIND_BITS);
    ctx.v0() = c < KIND_CODE_LOW ? c : c + KIND_OFFSET;
}
GUEST_FUNCTION_DIRECT(netmsg_get_flags) {
    const u32 c = take(ctx, ctx.a0(), FLAGS_BITS);
    ctx.v0() = c < FLAGS_CODE_LOW ? c : c + FLAGS_OFFSET;
}
GUEST_FUNCTION_DIRECT(netmsg_get_id) {
    const u32 r = ctx.a0();
    ctx.v0() = take(ctx, r, id_width(take(ctx, r, CLASS_BITS)));
}

// a0 destination, a1 capacity, a2 message: v0 = bytes written, or 0 (nothing written) when the
// packed form does not fit.
GUEST_FUNCTION_DIRECT(netmsg_pack) {
    const u32 dst = ctx.a0(), cap = ctx.a1(), m = ctx.a2();
    const u32 flags = get(m, netmsg::flags), r = get(m, route), the_id = get(m, id), size = get(m, netmsg::size);
    const u32 header_bytes = (packed_header_bits(flags, r, the_id, size) + 7) / 8;
    const u64 total = (u64)header_bytes + size;
    ctx.v0() = 0;
    if (cap < total || header_bytes > netheader::PACKED_MAX || size >= (1u << SIZE_BITS)) return;
    // The writer and its 15-byte scratch live in this frame (16 bytes each).
    GuestFrame frame(ctx, bitbuf::size + 16);
    const u32 w = frame.base(), scratch = frame.at(bitbuf::size);
    for (u32 i = 0; i < 16; i += 4) wr32(scratch + i, 0u);
    set(w, bitbuf::bits, 0u);
    set(w, bitbuf::aux, 0u);
    set(w, bitbuf::capacity, netheader::PACKED_MAX);
    set(w, bitbuf::buffer, scratch);
    gcall<entry::netmsg_put_kind>(ctx, get(m, kind), w);
    put(ctx, w, flags != 0 ? 1u : 0u, 1);
    if (flags != 0) gcall<entry::netmsg_put_flags>(ctx, flags, w);
    put(ctx, w, r != ID_NONE ? 1u : 0u, 1);
    if (r != ID_NONE) gcall<entry::netmsg_put_id>(ctx, r, w);
    put(ctx, w, the_id != ID_NONE ? 1u : 0u, 1);
    if (the_id != ID_NONE) gcall<entry::netmsg_put_id>(ctx, the_id, w);
    put(ctx, w, 1u, 1);
    put(ctx, w, get(m, time), TIME_BITS);
    put(ctx, w, size != 0 ? 1u : 0u, 1);
    if (size != 0) put(ctx, w, size, SIZE_BITS);
    gcall<entry::vfpu_block_copy>(ctx, dst, scratch, header_bytes);
    if (size != 0) gcall<entry::vfpu_block_copy>(ctx, dst + header_bytes, get(m, payload), size);
    ctx.v0() = (u32)total;
}

// a0 source, a1 low byte: the channel flag (bit 31 of the size word), a2 header record,
// a3 bytes that remain at the source (the reader never reads past them).
// v0 = the first payload byte.
GUEST_FUNCTION_DIRECT(netmsg_unpack_header) {
    const u32 src = ctx.a0(), channel = ctx.a1() & 0xFFu, h = ctx.a2();
    const u32 limit = ctx.a3() < netheader::PACKED_MAX ? ctx.a3() : netheader::PACKED_MAX;
    GuestFrame frame(ctx, bitbuf::size);
    const u32 r = frame.base();
    gcall<entry::bitbuf_attach>(ctx, r, src, limit);
    set(h, netheader::kind, (u16)gcall<entry::netmsg_get_kind>(ctx, r));
    set(h, netheader::flags, (u16)(take(ctx, r, 1) != 0 ? gcall<entry::netmsg_get_flags>(ctx, r) : 0u));
    set(h, netheader::route, take(ctx, r, 1) != 0 ? gcall<entry::netmsg_get_id>(ctx, r) : ID_NONE);
    set(h, netheader::id, take(ctx, r, 1) != 0 ? gcall<entry::netmsg_get_id>(ctx, r) : ID_NONE);
    take(ctx, r, 1);
    set(h, netheader::time, take(ctx, r, TIME_BITS));
    const u32 size = take(ctx, r, 1) != 0 ? take(ctx, r, SIZE_BITS) : 0u;
    set(h, netheader::size, (size & netheader::SIZE_MASK) | (channel != 0 ? netheader::CHANNEL_BIT : 0u));
    ctx.v0() = src + (get(r, bitbuf::aux) + 7) / 8;
}

// Every sub-message is read only inside the bundle's payload: a header that needs more bytes
// than remain, or a payload past the end, ends the walk; a bundle inside a bundle is refused.
void net_bundle_split(CpuContext& ctx, u32 bundle) {
    const u32 start = get(bundle, payload);
    const u32 end = start + get(bundle, netmsg::size);
    const u32 channel = get(bundle, bits) & BIT_RELIABLE;
    GuestFrame frame(ctx, netheader::record_size);
    const u32 h = frame.base();
    LoopBound bound("network bundle", BUNDLE_PARTS_LIMIT);
    u32 at = start;
    while (start != 0 && at < end) {
        bound.step();
        const u32 remaining = end - at;
        const u32 body = gcall<entry::netmsg_unpack_header>(ctx, at, channel, h, remaining);
        const u32 size = get(h, netheader::size) & netheader::SIZE_MASK;
        // A header cut short stops reading at the end (fewer bytes read than its fields need);
        // a size may claim more payload than remains.
        const u32 need = (packed_header_bits(get(h, netheader::flags), get(h, netheader::route), get(h, netheader::id), size) + 7) / 8;
        if (body > end || body - at < need || size > end - body) {
            g_bundle_cut_log.printf("net: bundle of %u bytes cut short at byte %u; the rest is dropped", end - start, at - start);
            return;
        }
        const u16 k = get(h, netheader::kind);
        if (k == KIND_BUNDLE) {
            g_bundle_nested_log.printf("net: bundle inside a bundle refused at byte %u; the rest is dropped", at - start);
            return;
        }
        if (const u32 m = gcall<entry::netmsg_acquire>(ctx, k, size, get(h, netheader::flags), 0u)) {
            set(m, bits, (get(m, bits) & ~BIT_RELIABLE) | channel);
            set(m, id, get(h, netheader::id));
            set(m, time, get(h, netheader::time));
            set(m, route, get(h, netheader::route));
            set(m, spare, get(bundle, spare));
            if (size != 0) gcall<entry::vfpu_block_copy>(ctx, get(m, payload), body, size);
            gcall<entry::net_incoming_enqueue>(ctx, m);
        }
        at = body + size;
    }
}
