// The LAN session list behind the session browser's local search: opened with the transport, it
// repeats the discovery query at an interval, forgets hosts that stopped answering and copies the
// rest into the browser's rows every frame.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/platform/adhoc.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/lan_list.h"
#include "game/netlayer/transport/transport.h"

namespace {
u32 record_at(u32 i) { return rd32(entry::net_lan_array.get() + 4 * i); }

void record_destroy(CpuContext& ctx, u32 rec) {
    gcall<entry::lan_record_free_buffers>(ctx, rec);
    gcall<entry::cxx_operator_delete>(ctx, rec);
}

// A copy of `len` bytes at `from` in a fresh operator new[] block (also for 0 bytes).
u32 copy_block(CpuContext& ctx, u32 from, u32 len) {
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, len);
    gcall<entry::vfpu_block_copy>(ctx, block, from, len);
    return block;
}
}  // namespace

// a0 byte: 0 when the list comes with the session transport, whose socket is switched to
// broadcast first (without a transport nothing opens). A list that is open already is closed
// first, so its records are not lost.
GUEST_FUNCTION_DIRECT(net_lan_list_open) {
    if ((ctx.a0() & 0xFFu) == 0) {
        const u32 tr = entry::net_current_transport.get();
        if (tr == 0) return;
        gcall_virtual(ctx, tr, nettransport::op_broadcast, 1u);
    }
    if (entry::net_lan_array.get() != 0) gcall<entry::net_lan_list_close>(ctx);
    entry::net_lan_count.set(0);
    entry::net_lan_array.set(gcall<entry::cxx_operator_new_array>(ctx, 4 * LAN_LIST_MAX));
    gcall<entry::netplat_lan_query_send>(ctx);
}

// Once per frame while searching.
GUEST_FUNCTION_DIRECT(net_lan_list_refresh) {
    if (entry::net_link_records_word.get() == 0) return;
    const float now = entry::real_time.get();
    if (now - entry::net_lan_query_time.get() > entry::lan_query_interval.get()) gcall<entry::netplat_lan_query_send>(ctx);
    const u32 array = entry::net_lan_array.get();
    u32 count = array != 0 ? entry::net_lan_count.get() : 0u;
    if (count > LAN_LIST_MAX) count = LAN_LIST_MAX;
    for (u32 i = 0; i < count; ++i) {
        const u32 rec = record_at(i);
        if (now - get(rec, lanrec::seen) > entry::lan_record_max_age.get()) {
            // The last record moves into this place and is looked at in the next refresh.
            record_destroy(ctx, rec);
            count -= 1;
            wr32(array + 4 * i, record_at(count));
            wr32(array + 4 * count, 0u);
            entry::net_lan_count.set(count);
            continue;
        }
        GuestFrame frame(ctx, 8);
        set(frame.base(), netaddr::word0, get(rec, lanrec::address0));
        set(frame.base(), netaddr::word1, get(rec, lanrec::address1));
        gcall<entry::session_browser_set_entry>(ctx, i, frame.base(), (u32)get(rec, lanrec::port),
                                                (u32)get(rec, lanrec::players), (u32)get(rec, lanrec::max_players),
                                                rec + lanrec::name, get(rec, lanrec::round_trip), get(rec, lanrec::session),
                                                get(rec, lanrec::extra), get(rec, lanrec::extra_length),
                                                get(rec, lanrec::desc), get(rec, lanrec::desc_length));
    }
    for (u32 i = count; i < LAN_LIST_MAX; ++i) gcall<entry::session_browser_clear_entry>(ctx, i);
    entry::browser_listed_count.set(count);
}

// Frees every record and the array; the list is closed.
GUEST_FUNCTION_DIRECT(net_lan_list_close) {
    const u32 array = entry::net_lan_array.get();
    if (array != 0) {
        const u32 count = entry::net_lan_count.get() < LAN_LIST_MAX ? entry::net_lan_count.get() : LAN_LIST_MAX;
        for (u32 i = 0; i < count; ++i)
            if (const u32 rec = rd32(array + 4 * i); rec != 0) record_destroy(ctx, rec);
    }
    entry::net_lan_count.set(0);
    if (array != 0) gcall<entry::cxx_operator_delete_array>(ctx, array);
    entry::net_lan_array.set(0);
}

// a0 record, a1 address, a2 port, a3 round trip, t0 session number, t1 extra data, t2 its length,
// t3 description, stack: description length, name text, players, maximum players.
GUEST_FUNCTION_DIRECT(lan_record_fill) {
    const u32 rec = ctx.a0(), from = ctx.a1();
    const u32 desc_len = rd32(ctx.sp()), name = rd32(ctx.sp() + 4);
    set(rec, lanrec::address0, get(from, netaddr::word0));
    set(rec, lanrec::address1, get(from, netaddr::word1));
    set(rec, lanrec::port, (u16)ctx.a2());
    set(rec, lanrec::round_trip, ctx.a3());
    set(rec, lanrec::session, ctx.t0());
    set(rec, lanrec::extra_length, ctx.t2());
    set(rec, lanrec::desc_length, desc_len);
    set(rec, lanrec::players, (u8)rd32(ctx.sp() + 8));
    set(rec, lanrec::max_players, (u8)rd32(ctx.sp() + 12));
    set(rec, lanrec::seen, entry::real_time.get());
    const u32 extra = ctx.t1(), extra_len = ctx.t2(), desc = ctx.t3();
    set(rec, lanrec::extra, copy_block(ctx, extra, extra_len));
    set(rec, lanrec::desc, copy_block(ctx, desc, desc_len));
    gcall<entry::text_printf_alt>(ctx, rec + lanrec::name, entry::lan_name_format, LAN_NAME_UNITS, 1u, name);
}

// a0 record: frees its two buffers; the record itself is the caller's to free.
GUEST_FUNCTION_DIRECT(lan_record_free_buffers) {
    const u32 rec = ctx.a0();
    if (const u32 b = get(rec, lanrec::extra); b != 0) gcall<entry::cxx_operator_delete_array>(ctx, b);
    if (const u32 b = get(rec, lanrec::desc); b != 0) gcall<entry::cxx_operator_delete_array>(ctx, b);
}
