// The transport object shared by the inet and ad hoc socket classes: construction of its channel
// set, finding and handing out channels, the per-poll upkeep that takes closed channels out of
// service, the reaction to a fatal socket error, and the destructors.
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/adhoc.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"

using namespace nettransport;

// The base class's table: its two destructors, then the six socket operations, which belong to
// the derived classes: what the base keeps in those slots is the word its own table in the image
// holds there (the base destructor's store gives that table's place).
GUEST_TABLE_SLOT(nettransport_vtable, 0x00, container_object_base_dtor)
GUEST_TABLE_SLOT(nettransport_vtable, 0x04, nettransport_delete)
GUEST_TABLE_SLOT_FROM_IMAGE(nettransport_vtable, 0x08, nettransport_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(nettransport_vtable, 0x0C, nettransport_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(nettransport_vtable, 0x10, nettransport_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(nettransport_vtable, 0x14, nettransport_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(nettransport_vtable, 0x18, nettransport_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(nettransport_vtable, 0x1C, nettransport_image_table)

namespace {
// Everything but the table, the hooks and the channel set starts cleared.
void clear_state(u32 tr) {
    set(tr, vtable, entry::nettransport_vtable);
    set(tr, socket, -1);
    set(tr, address0, 0u);
    set(tr, address4, (u16)0);
    set(tr, port, (u16)0);
    set(tr, spare18, (u8)0);
    set(tr, failed, (u8)0);
    set(tr, open, (u8)0);
    set(tr, accepting, (u8)0);
    set(tr, spare22, (u8)0);
}

// Makes the channel set. With an allocation hook every block comes from it (a channel it cannot
// give leaves its slot empty); otherwise from operator new. An array that cannot be had leaves the
// transport without channels, as if built with capacity 0.
void build_channels(CpuContext& ctx, u32 tr, u32 count, u32 alloc, u32 release) {
    u32 array = 0;
    if (count != 0) {
        array = alloc != 0 ? gcall_addr(ctx, alloc, count * 4u) : gcall<entry::cxx_operator_new_array>(ctx, count * 4u);
        if (array == 0) count = 0;
    }
    for (u32 i = 0; i < count; ++i) {
        u32 ch = 0;
        if (alloc != 0) {
            ch = gcall_addr(ctx, alloc, netchan::record_size);
            if (ch != 0) gcall<entry::netchan_construct_hooks>(ctx, ch, alloc, release);
        } else {
            ch = gcall<entry::cxx_operator_new>(ctx, netchan::record_size);
            gcall<entry::netchan_construct>(ctx, ch);
        }
        wr32(array + 4u * i, ch);
    }
    set(tr, channels, array);
    set(tr, capacity, count);
    set(tr, in_use, 0u);
}
}  // namespace

// a0 transport, a1 channel capacity.
GUEST_FUNCTION_DIRECT(nettransport_construct) {
    const u32 tr = ctx.a0(), count = ctx.a1();
    clear_state(tr);
    set(tr, alloc_hook, 0u);
    set(tr, free_hook, 0u);
    build_channels(ctx, tr, count, 0u, 0u);
}

// a0 transport, a1 channel capacity, a2 allocation hook, a3 free hook (0 = operator new / delete).
GUEST_FUNCTION_DIRECT(nettransport_construct_hooks) {
    const u32 tr = ctx.a0(), count = ctx.a1(), alloc = ctx.a2(), release = ctx.a3();
    clear_state(tr);
    set(tr, alloc_hook, alloc);
    set(tr, free_hook, release);
    build_channels(ctx, tr, count, alloc, release);
}

// a0 transport: the base destructor. Frees every channel and the array; the object stays.
GUEST_FUNCTION(container_object_base_dtor, 0x088DCB78) {
    const u32 tr = ctx.a0();
    set(tr, vtable, entry::nettransport_vtable);
    const u32 array = get(tr, channels);
    if (array == 0) return;
    const u32 release = get(tr, free_hook);
    for (u32 i = 0; i < get(tr, capacity); ++i) {
        const u32 ch = rd32(array + 4u * i);
        if (ch == 0) continue;
        gcall<entry::netchan_destroy>(ctx, ch);
        if (release != 0) gcall_addr(ctx, release, ch);
        else gcall<entry::cxx_operator_delete>(ctx, ch);
    }
    if (release != 0) gcall_addr(ctx, release, array);
    else gcall<entry::cxx_operator_delete_array>(ctx, array);
}

// a0 transport: the base destructor, then the object goes back to operator delete.
GUEST_FUNCTION_ENTRY_UNKNOWN(nettransport_delete) {
    const u32 tr = ctx.a0();
    gcall<entry::container_object_base_dtor>(ctx, tr);
    gcall<entry::cxx_operator_delete>(ctx, tr);
}

// a0 transport: closes every channel and the socket, then deletes the object.
GUEST_FUNCTION_DIRECT(nettransport_destroy) {
    const u32 tr = ctx.a0();
    gcall<entry::nettransport_close_channels>(ctx, tr, 1u, 0u);
    gcall_virtual(ctx, tr, op_close);
    gcall_virtual(ctx, tr, op_delete);
}

// a0 transport, a1 free hook: as nettransport_destroy, but the object's memory goes to the hook
// when one is given.
GUEST_FUNCTION_DIRECT(nettransport_destroy_hooks) {
    const u32 tr = ctx.a0(), release = ctx.a1();
    gcall<entry::nettransport_close_channels>(ctx, tr, 1u, 0u);
    gcall_virtual(ctx, tr, op_close);
    if (release == 0) {
        gcall_virtual(ctx, tr, op_delete);
        return;
    }
    gcall_virtual(ctx, tr, op_dtor);
    gcall_addr(ctx, release, tr);
}

// a0 transport, a1 address (8 bytes), a2 port. v0 = the live channel of that remote end, or 0.
// Bytes 6 and 7 of the address take no part.
GUEST_FUNCTION_DIRECT(nettransport_find_channel) {
    const u32 tr = ctx.a0(), addr = ctx.a1();
    const u16 want_port = (u16)ctx.a2();
    const u32 w0 = get(addr, netaddr::word0);
    const u16 w4 = get(addr, netaddr::half4);
    const u32 live = get(tr, in_use) < get(tr, capacity) ? get(tr, in_use) : get(tr, capacity);
    ctx.v0() = 0;
    for (u32 i = 0; i < live; ++i) {
        const u32 ch = channel_at(tr, i);
        if (ch == 0) continue;
        if (get(ch, netchan::address0) == w0 && rd16(netchan::address0.at(ch) + 4) == w4 &&
            get(ch, netchan::port) == want_port) {
            ctx.v0() = ch;
            return;
        }
    }
}

// a0 transport, a1 address, a2 port, a3 and t0 passed on to the channel, t1 initiator byte.
// v0 = the channel of that remote end: the live one when there is one (left as it is), else the
// next spare one, set up; 0 when none is left.
GUEST_FUNCTION_DIRECT(nettransport_connect) {
    const u32 tr = ctx.a0(), addr = ctx.a1(), remote_port = ctx.a2() & 0xFFFFu;
    const u32 word = ctx.a3(), byte = ctx.r[R_T0] & 0xFFu, starts = ctx.r[R_T1] & 0xFFu;
    if (const u32 ch = gcall<entry::nettransport_find_channel>(ctx, tr, addr, remote_port)) {
        ctx.v0() = ch;
        return;
    }
    const u32 n = get(tr, in_use);
    const u32 ch = n < get(tr, capacity) ? channel_at(tr, n) : 0u;
    if (ch == 0) {
        ctx.v0() = 0;
        return;
    }
    // The channel takes the initiator byte as its seventh argument, after two it does not use.
    gcall<entry::netchan_init>(ctx, ch, tr, addr, remote_port, word, byte, starts);
    set(tr, in_use, n + 1);
    ctx.v0() = ch;
}

// a0 transport, a1 flag byte, a2 reason: closes every live channel, then takes them out.
GUEST_FUNCTION_DIRECT(nettransport_close_channels) {
    const u32 tr = ctx.a0(), flag = ctx.a1() & 0xFFu, reason = ctx.a2();
    for (u32 i = 0; i < get(tr, in_use) && i < get(tr, capacity); ++i) {
        if (const u32 ch = channel_at(tr, i)) gcall<entry::netchan_close>(ctx, ch, flag, reason);
    }
    gcall<entry::nettransport_reap_closed>(ctx, tr);
}

// a0 transport: services every live channel; a channel that ends up closed is released and
// becomes the first spare one. The live channel moved into its place is looked at next.
GUEST_FUNCTION_DIRECT(nettransport_reap_closed) {
    const u32 tr = ctx.a0();
    const u32 array = get(tr, channels);
    u32 i = 0;
    LoopBound bound("transport channel upkeep", 1u << 20);
    while (i < get(tr, in_use) && i < get(tr, capacity)) {
        bound.step();
        const u32 ch = rd32(array + 4u * i);
        gcall<entry::netchan_update>(ctx, ch);
        if (get(ch, netchan::state) != netchan::STATE_CLOSED) {
            ++i;
            continue;
        }
        if (get(ch, netchan::initiator) != 0) gcall<entry::net_client_link_lost>(ctx, ch);
        else gcall<entry::netchan_release_link>(ctx, ch);
        gcall<entry::netchan_reset>(ctx, ch);
        const u32 last = get(tr, in_use) - 1;
        set(tr, in_use, last);
        wr32(array + 4u * i, rd32(array + 4u * last));
        wr32(array + 4u * last, ch);
    }
}

// a0 transport: receives what is waiting, then the channel upkeep.
GUEST_FUNCTION_DIRECT(nettransport_service) {
    const u32 tr = ctx.a0();
    gcall_virtual(ctx, tr, op_poll);
    gcall<entry::nettransport_reap_closed>(ctx, tr);
}

// The session has no transport any more and is neither connecting nor connected.
GUEST_FUNCTION_DIRECT(net_transport_forget) {
    entry::net_current_transport.set(0u);
    entry::net_connecting.set(0);
    entry::net_connected.set(0);
}

// a0 transport: a socket error it cannot go on from. Once per transport: every channel closes
// with reason 3, the session lets go of the transport and the socket closes; the object is kept.
GUEST_FUNCTION_DIRECT(nettransport_fail) {
    const u32 tr = ctx.a0();
    if (get(tr, failed) != 0) return;
    set(tr, failed, (u8)1);
    gcall<entry::nettransport_close_channels>(ctx, tr, 1u, netchan::REASON_SEND_ERROR);
    gcall<entry::net_transport_forget>(ctx);
    gcall_virtual(ctx, tr, op_close);
}

// a0 transport, a1 byte.
GUEST_FUNCTION_DIRECT(nettransport_set_accepting) { set(ctx.a0(), accepting, (u8)(ctx.a1() & 0xFFu)); }

// a0 transport, a1 byte: switches broadcast sending on the socket.
GUEST_FUNCTION_DIRECT(nettransport_set_broadcast) {
    const u32 tr = ctx.a0();
    gcall_virtual(ctx, tr, op_broadcast, ctx.a1() & 0xFFu);
}
