// The library's MD5 (RFC 1321) over guest memory, on the engine's core (game/engine/md5.h), and
// the 32-character text of a digest.
#include "game/engine/md5.h"
#include "game/netlib/containers.h"
#include "game/libc/libc.h"
#include "game/platform/state_tables.h"

namespace {
using namespace net_md5_context;

// A word stored little-endian (the guest's own byte order).
void put_le32(u32 at, u32 v) {
    for (u32 k = 0; k < 4; ++k) wr8(at + k, (u8)(v >> (8 * k)));
}
}  // namespace

// The padding that ends every message is one 0x80 byte and zeros; the digits are lower case.
void net_md5_tables_fill() {
    const u32 t = entry::net_md5_tables;
    guest_fill(t, 0, net_md5_tables::size);
    wr8(t + net_md5_tables::padding, 0x80);
    static const char digits[] = "0123456789abcdef";
    guest_write_bytes(t + net_md5_tables::digits, digits, 16);
}

// a0 = context: the starting chaining words, no bits counted.
GUEST_FUNCTION_DIRECT(net_md5_init) { md5_state_start(ctx.a0()); }

// a0 = context, a1 = data, a2 = length in bytes: whole blocks are hashed, the rest waits.
GUEST_FUNCTION_DIRECT(net_md5_update) { md5_absorb(ctx.a0(), ctx.a1(), guest_clip_len(ctx.a1(), ctx.a2())); }

// a0 = digest (16 bytes), a1 = context: pads, appends the bit count, writes the digest and
// clears the whole context.
GUEST_FUNCTION_DIRECT(net_md5_final) {
    const u32 digest = ctx.a0(), md5 = ctx.a1();
    GuestFrame frame(ctx, 8);
    put_le32(frame.at(0), get(md5, bits_low));
    put_le32(frame.at(4), get(md5, bits_high));
    const u32 index = (get(md5, bits_low) >> 3) & 0x3Fu;
    const u32 pad = index < 56u ? 56u - index : 120u - index;
    gcall<entry::net_md5_update>(ctx, md5, entry::net_md5_tables + net_md5_tables::padding, pad);
    gcall<entry::net_md5_update>(ctx, md5, frame.at(0), 8u);
    for (u32 i = 0; i < 4; ++i) put_le32(digest + 4 * i, rd32(md5 + state + 4 * i));
    libc::memset(md5, 0, size);
}

// a0 = digest (16 bytes), a1 = output (33 bytes): two digits per byte, high nibble first.
GUEST_FUNCTION_DIRECT(net_md5_hex) {
    const u32 digest = ctx.a0(), out = ctx.a1();
    const u32 digits = entry::net_md5_tables + net_md5_tables::digits;
    for (u32 i = 0; i < 16; ++i) {
        const u8 b = rd8(digest + i);
        wr8(out + 2 * i, rd8(digits + (b >> 4)));
        wr8(out + 2 * i + 1, rd8(digits + (b & 0x0F)));
    }
    wr8(out + 32, 0);
}

// a0 = data, a1 = length, a2 = output (33 bytes): the digest of the data as text.
GUEST_FUNCTION_DIRECT(net_md5_buffer_hex) {
    const u32 input = ctx.a0(), length = ctx.a1(), out = ctx.a2();
    GuestFrame frame(ctx, size + 16);
    const u32 md5 = frame.at(0), digest = frame.at(size);
    gcall<entry::net_md5_init>(ctx, md5);
    gcall<entry::net_md5_update>(ctx, md5, input, length);
    gcall<entry::net_md5_final>(ctx, digest, md5);
    gcall<entry::net_md5_hex>(ctx, digest, out);
}
