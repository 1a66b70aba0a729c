// Per-slot send buffers. Each peer slot has an unreliable and a reliable buffer into which routing
// packs the messages for that machine; at the network tick (or when a message no longer fits) a
// buffer leaves as one message: the message itself when it holds one, else a kind-110 bundle of
// the packed messages that the receiver splits again.
#include <initializer_list>

#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/peers/entries.h"
#include "game/platform/entries.h"

using namespace netmsg;

namespace {
constexpr u32 BUFFER_BYTES = 1240;
constexpr u32 PAYLOAD_MAX = BUFFER_BYTES - 20;  // larger payloads go straight out
constexpr u32 SLOTS_MAX = peerslot::SLOTS;      // every slot number has a record

bool is_host() { return entry::net_host_handler.get() != 0; }

u32 hooked_alloc(CpuContext& ctx, u32 hook, u32 size, bool array) {
    if (hook != 0) return gcall_addr(ctx, hook, size);
    return array ? gcall<entry::cxx_operator_new_array>(ctx, size) : gcall<entry::cxx_operator_new>(ctx, size);
}
void hooked_free(CpuContext& ctx, u32 hook, u32 block, bool array) {
    if (hook != 0) gcall_addr(ctx, hook, block);
    else if (array) gcall<entry::cxx_operator_delete_array>(ctx, block);
    else gcall<entry::cxx_operator_delete>(ctx, block);
}

// Sends at once on the buffer's slot: slot 0 is the link to the server, any other its own link.
void send_now(CpuContext& ctx, u32 buffer, u32 m) {
    const u32 slot = get(buffer, peerbuf::slot);
    if (slot != 0) gcall<entry::netplat_send_to_link>(ctx, m, slot);
    else gcall<entry::netplat_send_to_server>(ctx, m);
}

// Whether some player of the slot may be sent the message.
bool slot_may_receive(CpuContext& ctx, u32 slot, u32 m) {
    if (slot >= SLOTS_MAX) return false;
    const u32 rec = rd32(entry::peer_slots_word) + peerslot::record_size * slot;
    u32 n = get(rec, peerslot::count);
    if (n > peerslot::IDS) n = peerslot::IDS;
    for (u32 i = 0; i < n; ++i)
        if (gcall<entry::net_player_may_receive>(ctx, m, peerslot::id_at(rec, i)) != 0) return true;
    return false;
}

void table_build(CpuContext& ctx, u32 table, u32 count, u32 alloc, u32 release) {
    if (count > SLOTS_MAX) count = SLOTS_MAX;  // a slot count past the records is never used
    set(table, peerbuffers::alloc_hook, alloc);
    set(table, peerbuffers::free_hook, release);
    const u32 unreliable = hooked_alloc(ctx, alloc, 4 * count, true);
    const u32 reliable = hooked_alloc(ctx, alloc, 4 * count, true);
    set(table, peerbuffers::unreliable, unreliable);
    set(table, peerbuffers::reliable, reliable);
    for (u32 i = 0; i < count; ++i) {
        for (const u32 is_reliable : {0u, 1u}) {
            const u32 array = is_reliable != 0 ? reliable : unreliable;
            const u32 b = hooked_alloc(ctx, alloc, peerbuf::record_size, false);
            if (b != 0) {
                if (alloc != 0) gcall<entry::peer_buffer_construct_hooks>(ctx, b, i, is_reliable, alloc, release);
                else gcall<entry::peer_buffer_construct>(ctx, b, i, is_reliable);
            }
            if (array != 0) wr32(array + 4 * i, b);
        }
    }
    set(table, peerbuffers::count, count);
}

void buffer_build(CpuContext& ctx, u32 b, u32 slot, u32 reliable, u32 alloc, u32 release) {
    set(b, peerbuf::data, hooked_alloc(ctx, alloc, BUFFER_BYTES, true));
    set(b, peerbuf::used, 0u);
    set(b, peerbuf::messages, 0u);
    set(b, peerbuf::slot, slot);
    set(b, peerbuf::reliable, (u8)(reliable & 0xFFu));
    set(b, peerbuf::alloc_hook, alloc);
    set(b, peerbuf::free_hook, release);
}
}  // namespace

// a0 table, a1 slot count: buffers from operator new.
GUEST_FUNCTION_DIRECT(peer_buffers_construct) { table_build(ctx, ctx.a0(), ctx.a1(), 0u, 0u); }
// a0 table, a1 slot count, a2 allocation hook, a3 free hook: every block from the hook.
GUEST_FUNCTION_DIRECT(peer_buffers_construct_hooks) { table_build(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }

// a0 buffer, a1 slot, a2 low byte: reliable.
GUEST_FUNCTION_DIRECT(peer_buffer_construct) { buffer_build(ctx, ctx.a0(), ctx.a1(), ctx.a2(), 0u, 0u); }
// The same, with a3 allocation hook and t0 free hook.
GUEST_FUNCTION_DIRECT(peer_buffer_construct_hooks) { buffer_build(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()); }

// a0 buffer: its data goes back.
GUEST_FUNCTION_DIRECT(peer_buffer_destroy) {
    const u32 b = ctx.a0();
    const u32 data = get(b, peerbuf::data);
    if (const u32 hook = get(b, peerbuf::free_hook)) gcall_addr(ctx, hook, data);
    else if (data != 0) gcall<entry::cxx_operator_delete_array>(ctx, data);
}

// a0 table: every buffer, its record and both arrays go back (the table record is the caller's).
GUEST_FUNCTION_DIRECT(peer_buffers_destroy) {
    const u32 table = ctx.a0();
    const u32 release = get(table, peerbuffers::free_hook);
    const u32 unreliable = get(table, peerbuffers::unreliable), reliable = get(table, peerbuffers::reliable);
    u32 count = get(table, peerbuffers::count);
    if (count > SLOTS_MAX) count = SLOTS_MAX;
    for (u32 i = 0; i < count; ++i) {
        for (const u32 array : {reliable, unreliable}) {
            const u32 b = array != 0 ? rd32(array + 4 * i) : 0u;
            if (b == 0) continue;
            gcall<entry::peer_buffer_destroy>(ctx, b);
            hooked_free(ctx, release, b, false);
        }
    }
    if (reliable != 0) hooked_free(ctx, release, reliable, true);
    if (unreliable != 0) hooked_free(ctx, release, unreliable, true);
}

// a0 buffer, a1 message (a2, the buffer's array entry, is not read). The message is copied in
// packed form, or sent at once when it comes from another thread or its payload is too large for
// a buffer; the caller keeps it.
GUEST_FUNCTION_DIRECT(peer_buffer_queue) {
    const u32 b = ctx.a0(), m = ctx.a1();
    const u32 slot = get(b, peerbuf::slot);
    if (slot >= 1 && !slot_may_receive(ctx, slot, m)) return;
    const u32 data = get(b, peerbuf::data);
    if (data == 0 || gcall<entry::is_main_thread>(ctx) == 0 || get(m, size) > PAYLOAD_MAX) {
        send_now(ctx, b, m);
        return;
    }
    u32 used = get(b, peerbuf::used);
    if (used > BUFFER_BYTES) used = BUFFER_BYTES;
    u32 n = gcall<entry::netmsg_pack>(ctx, data + used, BUFFER_BYTES - used, m);
    if (n == 0) {
        gcall<entry::peer_buffer_flush>(ctx, b);
        n = gcall<entry::netmsg_pack>(ctx, data, BUFFER_BYTES, m);
        if (n == 0) return;  // not even an empty buffer holds it
        used = 0;
    }
    set(b, peerbuf::messages, get(b, peerbuf::messages) + 1);
    set(b, peerbuf::used, used + n);
}

// a0 buffer, a1 message: sent at once on the buffer's slot.
GUEST_FUNCTION_DIRECT(peer_buffer_send_direct) { send_now(ctx, ctx.a0(), ctx.a1()); }

// a0 buffer: what it holds leaves as one message (alone, or as a bundle), then it is empty.
GUEST_FUNCTION_DIRECT(peer_buffer_flush) {
    const u32 b = ctx.a0();
    u32 used = get(b, peerbuf::used);
    if (used == 0) return;
    if (used > BUFFER_BYTES) used = BUFFER_BYTES;
    const u32 data = get(b, peerbuf::data);
    const u32 reliable = get(b, peerbuf::reliable);
    u32 m = 0;
    if (get(b, peerbuf::messages) < 2) {
        GuestFrame frame(ctx, netheader::record_size);
        const u32 h = frame.base();
        const u32 body = gcall<entry::netmsg_unpack_header>(ctx, data, reliable, h, used);
        u32 n = get(h, netheader::size) & netheader::SIZE_MASK;
        if (body > data + used) n = 0;                  // never past what was packed
        else if (n > data + used - body) n = data + used - body;
        m = gcall<entry::netmsg_acquire>(ctx, get(h, netheader::kind), n, get(h, netheader::flags), body);
        if (m != 0) {
            set(m, route, get(h, netheader::route));
            set(m, time, get(h, netheader::time));
            set(m, id, get(h, netheader::id));
        }
    } else {
        m = gcall<entry::netmsg_acquire>(ctx, KIND_BUNDLE, used, 0u, data);
        if (m != 0) set(m, id, is_host() ? entry::net_bundle_id_host.get() : entry::net_bundle_id_client.get());
    }
    if (m != 0) {
        if (reliable != 0) set(m, bits, get(m, bits) | BIT_RELIABLE);
        send_now(ctx, b, m);
        gcall<entry::netmsg_release>(ctx, m);
    }
    set(b, peerbuf::messages, 0u);
    set(b, peerbuf::used, 0u);
}

// a0 table: slot by slot from 0, each slot's unreliable buffer before its reliable one.
GUEST_FUNCTION_DIRECT(peer_buffers_flush) {
    const u32 table = ctx.a0();
    u32 count = get(table, peerbuffers::count);
    if (count > SLOTS_MAX) count = SLOTS_MAX;
    for (u32 i = 0; i < count; ++i)
        for (const u32 array : {get(table, peerbuffers::unreliable), get(table, peerbuffers::reliable)}) {
            const u32 b = array != 0 ? rd32(array + 4 * i) : 0u;
            if (b != 0) gcall<entry::peer_buffer_flush>(ctx, b);
        }
}

// net_flush_all_peers: every send buffer of a networked session goes out.
GUEST_FUNCTION(net_server_step, 0x088E20C4) {
    if (entry::net_session_networked.get() == 0) return;
    if (const u32 table = entry::net_peer_buffers.get()) gcall<entry::peer_buffers_flush>(ctx, table);
}

// a0 message the host passes on: unless reliable the replicated-state intake may take it; what it
// does not take goes to every peer.
GUEST_FUNCTION_DIRECT(net_forward_to_peers) {
    const u32 m = ctx.a0();
    if ((get(m, bits) & BIT_RELIABLE) == 0 && gcall<entry::net_state_intake>(ctx, m) != 0) return;
    gcall<entry::net_send_to_peers>(ctx, m);
}
