// The server-list side of the browser: the Sapphire II stream cipher the list answer comes in
// (key set-up and deciphering, as the cipher's author published them), and the ordered list of
// known servers with deferred freeing and sorting by any key's value.
#include <cstring>
#include "game/netproto/srvlist.h"
#include "game/netproto/servers.h"
#include "game/netlib/containers.h"
#include "game/netproto/entries.h"
#include "game/netlib/entries.h"
#include "game/libc/entries.h"
#include "game/libc/libc.h"

namespace {
namespace sp = sapphire_state;
namespace lc = server_list_client;
namespace sk = server_sort_key;

u8 card(u32 st, u32 i) { return rd8(st + sp::cards + (i & 0xFFu)); }
void set_card(u32 st, u32 i, u8 v) { wr8(st + sp::cards + (i & 0xFFu), v); }

void notify(CpuContext& ctx, u32 client, u32 event, u32 server) {
    const u32 cb = get(client, lc::callback);
    if (cb != 0) gcall_addr(ctx, cb, client, event, server, get(client, lc::user));
}
u32 servers(u32 client) { return get(client, lc::servers); }
u32 count_of(u32 client) { return servers(client) == 0 ? 0u : (u32)get(servers(client), net_array::count); }
}  // namespace

// ---- Sapphire II -----------------------------------------------------------------------------------
// a0 = state: the keyless starting state.
GUEST_FUNCTION_DIRECT(sapphire_hash_init) {
    const u32 st = ctx.a0();
    set(st, sp::rotor, (u8)1);
    set(st, sp::ratchet, (u8)3);
    set(st, sp::avalanche, (u8)5);
    set(st, sp::last_plain, (u8)7);
    set(st, sp::last_cipher, (u8)11);
    for (u32 i = 0; i < 256; ++i) set_card(st, i, (u8)(255 - i));
}

// a0 = state, a1 = limit, a2 = key, a3 = key length, t0 = running sum byte, t1 = key position
// word; v0 = an index of at most `limit` drawn from the key (after 11 tries, taken modulo).
GUEST_FUNCTION_DIRECT(sapphire_keyrand) {
    const u32 st = ctx.a0(), limit = ctx.a1(), key = ctx.a2(), key_len = ctx.a3() & 0xFFu, rsum = ctx.t0(), pos = ctx.t1();
    if (limit == 0) return void(ctx.v0() = 0);
    u32 mask = 1;
    while (mask < limit) mask = (mask << 1) + 1;
    u32 tries = 0, u;
    do {
        wr8(rsum, (u8)(card(st, rd8(rsum)) + rd8(key + rd32(pos))));
        wr32(pos, rd32(pos) + 1);
        if (rd32(pos) >= key_len) {
            wr32(pos, 0);
            wr8(rsum, (u8)(rd8(rsum) + key_len));
        }
        u = mask & rd8(rsum);
        if (++tries > 11) u %= limit;
    } while (u > limit);
    ctx.v0() = u;
}

// a0 = state, a1 = key, a2 = key length (one byte; 0 gives the keyless state).
GUEST_FUNCTION_DIRECT(sapphire_init) {
    const u32 st = ctx.a0(), key = ctx.a1(), key_len = ctx.a2() & 0xFFu;
    if (key_len < 1) return void(gcall<entry::sapphire_hash_init>(ctx, st));
    for (u32 i = 0; i < 256; ++i) set_card(st, i, (u8)i);
    GuestFrame frame(ctx, 8);
    const u32 rsum = frame.at(0), pos = frame.at(4);
    wr8(rsum, 0);
    wr32(pos, 0);
    for (i32 i = 255; i >= 0; --i) {
        const u32 swap = gcall<entry::sapphire_keyrand>(ctx, st, (u32)i, key, key_len, rsum, pos);
        const u8 t = card(st, (u32)i);
        set_card(st, (u32)i, card(st, swap));
        set_card(st, swap, t);
    }
    set(st, sp::rotor, card(st, 1));
    set(st, sp::ratchet, card(st, 3));
    set(st, sp::avalanche, card(st, 5));
    set(st, sp::last_plain, card(st, 7));
    set(st, sp::last_cipher, card(st, rd8(rsum)));
}

// a0 = state, a1 = enciphered byte; v0 = the plain byte.
GUEST_FUNCTION_DIRECT(sapphire_decrypt_byte) {
    const u32 st = ctx.a0();
    const u8 b = (u8)ctx.a1();
    u8 rotor = get(st, sp::rotor), ratchet = get(st, sp::ratchet);
    ratchet = (u8)(ratchet + card(st, rotor++));
    const u8 last_cipher = get(st, sp::last_cipher), last_plain = get(st, sp::last_plain);
    const u8 t = card(st, last_cipher);
    set_card(st, last_cipher, card(st, ratchet));
    set_card(st, ratchet, card(st, last_plain));
    set_card(st, last_plain, card(st, rotor));
    set_card(st, rotor, t);
    const u8 avalanche = (u8)(get(st, sp::avalanche) + card(st, t));
    const u8 plain = (u8)(b ^ card(st, (u32)(card(st, ratchet) + card(st, rotor))) ^
                          card(st, card(st, (u32)(card(st, last_plain) + card(st, last_cipher) + card(st, avalanche)))));
    set(st, sp::rotor, rotor);
    set(st, sp::ratchet, ratchet);
    set(st, sp::avalanche, avalanche);
    set(st, sp::last_plain, plain);
    set(st, sp::last_cipher, b);
    ctx.v0() = plain;
}

// a0 = state, a1 = buffer, a2 = length: deciphered in place.
GUEST_FUNCTION_DIRECT(sapphire_decrypt) {
    const u32 st = ctx.a0(), buf = ctx.a1(), n = ctx.a2();
    for (u32 i = 0; i < n; ++i) wr8(buf + i, (u8)gcall<entry::sapphire_decrypt_byte>(ctx, st, rd8(buf + i)));
}

// ---- The list --------------------------------------------------------------------------------------
// a0 = client, a1 = server. The owner hears of it only once it is listed; a record the full list
// cannot take is freed.
GUEST_FUNCTION_DIRECT(srvlist_add_server) {
    const u32 client = ctx.a0(), server = ctx.a1();
    const u32 before = count_of(client);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), server);
    gcall<entry::net_array_append>(ctx, servers(client), frame.at(0));
    if (count_of(client) == before) return void(gcall<entry::server_record_free>(ctx, frame.at(0)));
    notify(ctx, client, lc::added, server);
}

// a0 = client, a1 = address, a2 = port (both network order); v0 = the first index holding that
// server, or -1.
GUEST_FUNCTION_DIRECT(srvlist_find_server) {
    const u32 client = ctx.a0(), addr = ctx.a1();
    const u16 port = (u16)ctx.a2();
    const u32 n = count_of(client);
    for (u32 i = 0; i < n; ++i) {
        const u32 s = rd32(gcall<entry::net_array_get>(ctx, servers(client), i));
        if (get(s, server_record::public_addr) == addr && get(s, server_record::public_port) == port) return void(ctx.v0() = i);
    }
    ctx.v0() = 0xFFFFFFFFu;
}

// a0 = client, a1 = server: onto the chain of records freed at the next think.
GUEST_FUNCTION_DIRECT(srvlist_defer_free) {
    const u32 client = ctx.a0(), server = ctx.a1();
    set(server, server_record::link, get(client, lc::deferred_free));
    set(client, lc::deferred_free, server);
}

GUEST_FUNCTION_DIRECT(srvlist_free_deferred) {
    const u32 client = ctx.a0();
    GuestFrame frame(ctx, 4);
    for (u32 s = get(client, lc::deferred_free); s != 0;) {
        const u32 next = get(s, server_record::link);
        wr32(frame.at(0), s);
        gcall<entry::server_record_free>(ctx, frame.at(0));
        s = next;
    }
    set(client, lc::deferred_free, 0u);
}

// a0 = client, a1 = index: the owner hears of it, then it leaves the list (freed at the next think).
GUEST_FUNCTION_DIRECT(srvlist_remove_server) {
    const u32 client = ctx.a0(), index = ctx.a1();
    const u32 slot = gcall<entry::net_array_get>(ctx, servers(client), index);
    if (slot == 0) return;
    const u32 s = rd32(slot);
    notify(ctx, client, lc::removing, s);
    gcall<entry::net_array_remove_at>(ctx, servers(client), index);
    gcall<entry::srvlist_defer_free>(ctx, client, s);
}

GUEST_FUNCTION_DIRECT(srvlist_count) { ctx.v0() = count_of(ctx.a0()); }

// a0 = client, a1 = index; v0 = the record, or 0 outside the list.
GUEST_FUNCTION_DIRECT(srvlist_get_server) {
    const u32 client = ctx.a0(), index = ctx.a1();
    const u32 slot = servers(client) == 0 ? 0u : gcall<entry::net_array_get>(ctx, servers(client), index);
    ctx.v0() = slot == 0 ? 0u : rd32(slot);
}

// a0 = client: every record freed at once, no events.
GUEST_FUNCTION_DIRECT(srvlist_clear) {
    const u32 client = ctx.a0();
    const u32 n = count_of(client);
    for (u32 i = 0; i < n; ++i) gcall<entry::srvlist_defer_free>(ctx, client, rd32(gcall<entry::net_array_get>(ctx, servers(client), i)));
    if (servers(client) != 0) gcall<entry::net_array_clear>(ctx, servers(client));
    gcall<entry::srvlist_free_deferred>(ctx, client);
}

// ---- Sorting ---------------------------------------------------------------------------------------
namespace {
u32 sorting() { return entry::srvlist_sort_client.get(); }
bool ascending() { return get(sorting(), lc::sort_ascending) != 0; }
u32 key_name(bool primary) { return sorting() + (primary ? lc::primary_sort : lc::secondary_sort) + sk::name; }
i32 key_mode(bool primary) { return get(sorting() + (primary ? lc::primary_sort : lc::secondary_sort), sk::mode); }

i32 int_of(CpuContext& ctx, u32 slot, u32 key) { return (i32)gcall<entry::server_record_get_int>(ctx, rd32(slot), key, 0u); }
double real_of(CpuContext& ctx, u32 slot, u32 key) {
    gcall<entry::server_record_get_float>(ctx, rd32(slot), key, 0u, 0u);
    const u64 bits = (u64)ctx.v0() | (u64)ctx.v1() << 32;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
u32 text_of(CpuContext& ctx, u32 slot, u32 key) {
    return gcall<entry::server_record_get_value>(ctx, rd32(slot), key, u32{entry::srvlist_empty_text});
}
// The comparisons wrap as the game's own 32-bit subtraction and negation do (no overflow trap).
i32 directed(i32 r) { return ascending() ? r : (i32)(0u - (u32)r); }
i32 sign_of(float f) { return f > 0.0f ? 1 : f < 0.0f ? -1 : 0; }

// How the servers in slots a and b compare by the key; 0 when they are equal by it.
i32 compare_by(CpuContext& ctx, u32 a, u32 b, bool primary, i32 mode) {
    const u32 key = key_name(primary);
    switch (mode) {
    // Each value of a is fetched before the same value of b.
    case 0: {
        const i32 va = int_of(ctx, a, key);
        const i32 vb = int_of(ctx, b, key);
        return directed((i32)((u32)va - (u32)vb));
    }
    case 1: {
        const double va = real_of(ctx, a, key);
        const double vb = real_of(ctx, b, key);
        const float d = (float)(va - vb);
        return sign_of(ascending() ? d : -d);
    }
    case 2: {
        const u32 ta = text_of(ctx, a, key);
        const u32 tb = text_of(ctx, b, key);
        return directed(libc::strcmp(ta, tb));
    }
    default: {
        const u32 ta = text_of(ctx, a, key);
        const u32 tb = text_of(ctx, b, key);
        return directed(libc::strcasecmp(ta, tb));
    }
    }
}
i32 primary_or_tie(CpuContext& ctx, i32 mode) {
    const u32 a = ctx.a0(), b = ctx.a1();
    const i32 r = compare_by(ctx, a, b, true, mode);
    return r != 0 ? r : (i32)gcall<entry::srvlist_compare_secondary>(ctx, a, b);
}
}  // namespace

// The compares handed to the sort: a0, a1 = slots holding record pointers.
GUEST_FUNCTION_ENTRY_UNKNOWN(srvlist_compare_int) { ctx.v0() = (u32)primary_or_tie(ctx, 0); }
GUEST_FUNCTION_ENTRY_UNKNOWN(srvlist_compare_float) { ctx.v0() = (u32)primary_or_tie(ctx, 1); }
GUEST_FUNCTION_ENTRY_UNKNOWN(srvlist_compare_text) { ctx.v0() = (u32)primary_or_tie(ctx, 2); }
GUEST_FUNCTION_ENTRY_UNKNOWN(srvlist_compare_text_nocase) { ctx.v0() = (u32)primary_or_tie(ctx, 3); }

// The tie-break by the key sorted by before; modes other than 0 to 3 call every pair equal.
GUEST_FUNCTION_DIRECT(srvlist_compare_secondary) {
    const i32 mode = key_mode(false);
    ctx.v0() = mode < 0 || mode > 3 ? 0u : (u32)compare_by(ctx, ctx.a0(), ctx.a1(), false, mode);
}

// a0 = client, a1 = ascending flag, a2 = key name, a3 = compare mode.
GUEST_FUNCTION_DIRECT(srvlist_sort) {
    const u32 client = ctx.a0(), up = ctx.a1(), name = ctx.a2();
    const i32 mode = (i32)ctx.a3();
    const u32 primary = client + lc::primary_sort, secondary = client + lc::secondary_sort;
    if (rd8(secondary + sk::name) != 0) {
        if (libc::strcmp(name, primary + sk::name) != 0) {
            libc::memcpy(secondary, primary, sk::size);
        }
    } else {
        gcall<entry::libc_strncpy>(ctx, secondary + sk::name, name, sk::name_room - 1);
        wr8(secondary + sk::name + sk::name_room - 1, 0);
        set(secondary, sk::mode, mode);
    }
    gcall<entry::libc_strncpy>(ctx, primary + sk::name, name, sk::name_room - 1);
    wr8(primary + sk::name + sk::name_room - 1, 0);
    set(primary, sk::mode, mode);
    set(client, lc::sort_ascending, (i32)up);
    entry::srvlist_sort_client.set(client);
    const u32 list = servers(client);
    if (list == 0) return;
    const u32 compare = mode == 0   ? guest_entry_address(entry::srvlist_compare_int)
                        : mode == 1 ? guest_entry_address(entry::srvlist_compare_float)
                        : mode == 2 ? guest_entry_address(entry::srvlist_compare_text)
                                    : guest_entry_address(entry::srvlist_compare_text_nocase);
    gcall<entry::libc_qsort>(ctx, get(list, net_array::data), (u32)get(list, net_array::count), 4u, compare);
}
