// The library-wide pool of shared texts (one counted copy per text, letter case ignored) and the
// server records the browser keeps, whose key/value texts come from that pool.
#include <cstring>
#include "game/netlib/containers.h"
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/netproto/servers.h"
#include "game/netlib/entries.h"
#include "game/libc/entries.h"
#include "game/libc/libc.h"

namespace {
// One pooled text and the number of holders.
namespace strpool_entry {
constexpr Field<u32, 0> text;
constexpr Field<i32, 4> refs;
constexpr u32 size = 8;
static_assert(fields_fit(size, text, refs));
}  // namespace strpool_entry

// One key/value pair of a record (both pooled texts).
namespace server_pair {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> value;
constexpr u32 size = 8;
}  // namespace server_pair

constexpr i32 POOL_BUCKETS = 500, RECORD_BUCKETS = 8;
// Where a pooled or keyed text is cut when it is hashed or compared: far beyond any key or value
// the list service or a query sends.
constexpr u32 TEXT_LIMIT = 0x10000;

// The case-blind hash both tables use: bytes taken signed, A-Z lowered, h * 0x9CCF9319 + c.
u32 text_hash(u32 text) {
    u32 h = 0;
    if (text == 0) return 0;
    for (u32 i = 0; i < TEXT_LIMIT; ++i) {
        const i32 c = (i8)rd8(text + i);
        if (c == 0) break;
        h = h * 0x9CCF9319u + (u32)(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return h;
}
u16 swap16(u16 v) { return (u16)(v >> 8 | v << 8); }
u32 pool() { return entry::strpool_table_word.get(); }
}  // namespace

// ---- Text pool -----------------------------------------------------------------------------------
// a0 = entry (or a key shaped like one), a1 = bucket count.
GUEST_FUNCTION_ENTRY_UNKNOWN(strpool_hash) {
    const u32 n = ctx.a1();
    ctx.v0() = n == 0 ? 0u : text_hash(get(ctx.a0(), strpool_entry::text)) % n;
}
// a0, a1 = entries; v0 = 0 when their texts are equal but for letter case.
GUEST_FUNCTION_ENTRY_UNKNOWN(strpool_compare) {
    ctx.v0() = (u32)libc::strcasecmp(get(ctx.a0(), strpool_entry::text), get(ctx.a1(), strpool_entry::text));
}
// a0 = entry leaving the pool: its text goes.
GUEST_FUNCTION_ENTRY_UNKNOWN(strpool_free_entry) {
    gcall<entry::net_free_through_hook>(ctx, get(ctx.a0(), strpool_entry::text));
}

// v0 = the pool's table, made on first use (0 when it cannot be made).
GUEST_FUNCTION_DIRECT(strpool_table) {
    if (pool() == 0)
        entry::strpool_table_word.set(gcall<entry::net_hash_new_ex>(
            ctx, strpool_entry::size, (u32)POOL_BUCKETS, (u32)net_hash::bucket_grow_by, guest_entry_address(entry::strpool_hash),
            guest_entry_address(entry::strpool_compare), guest_entry_address(entry::strpool_free_entry)));
    ctx.v0() = pool();
}

// a0 = owner (unused), a1 = text; v0 = the pooled copy (the first spelling interned), or 0.
GUEST_FUNCTION_DIRECT(strpool_intern) {
    const u32 text = ctx.a1();
    if (text == 0) return void(ctx.v0() = 0);
    const u32 table = gcall<entry::strpool_table>(ctx);
    if (table == 0) return void(ctx.v0() = 0);
    GuestFrame frame(ctx, strpool_entry::size);
    const u32 probe = frame.at(0);
    set(probe, strpool_entry::text, text);
    set(probe, strpool_entry::refs, 0);
    if (const u32 hit = gcall<entry::net_hash_find>(ctx, table, probe)) {
        set(hit, strpool_entry::refs, get(hit, strpool_entry::refs) + 1);
        return void(ctx.v0() = get(hit, strpool_entry::text));
    }
    const u32 copy = gcall<entry::net_strdup>(ctx, text);
    if (copy == 0) return void(ctx.v0() = 0);
    set(probe, strpool_entry::text, copy);
    set(probe, strpool_entry::refs, 1);
    gcall<entry::net_hash_put>(ctx, table, probe);
    ctx.v0() = copy;
}

// a0 = owner (unused), a1 = text: one holder fewer; the last one takes the entry away.
GUEST_FUNCTION_DIRECT(strpool_release) {
    const u32 text = ctx.a1();
    const u32 table = gcall<entry::strpool_table>(ctx);
    if (table == 0 || text == 0) return;
    GuestFrame frame(ctx, strpool_entry::size);
    const u32 probe = frame.at(0);
    set(probe, strpool_entry::text, text);
    set(probe, strpool_entry::refs, 0);
    const u32 hit = gcall<entry::net_hash_find>(ctx, table, probe);
    if (hit == 0) return;
    if (get(hit, strpool_entry::refs) > 1)
        set(hit, strpool_entry::refs, get(hit, strpool_entry::refs) - 1);
    else
        gcall<entry::net_hash_remove>(ctx, table, probe);
}

// Frees the pool when nobody holds a text in it.
GUEST_FUNCTION_DIRECT(strpool_cleanup) {
    const u32 table = pool();
    if (table == 0 || gcall<entry::net_hash_count>(ctx, table) != 0) return;
    gcall<entry::net_hash_free>(ctx, table);
    entry::strpool_table_word.set(0);
}

// ---- A record's key table ------------------------------------------------------------------------
// a0 = pair, a1 = bucket count.
GUEST_FUNCTION_ENTRY_UNKNOWN(server_key_hash) {
    const u32 n = ctx.a1();
    ctx.v0() = n == 0 ? 0u : text_hash(get(ctx.a0(), server_pair::key)) % n;
}
// a0, a1 = pairs; v0 = 0 when both keys exist and match but for letter case.
GUEST_FUNCTION_ENTRY_UNKNOWN(server_key_compare) {
    const u32 a = get(ctx.a0(), server_pair::key), b = get(ctx.a1(), server_pair::key);
    ctx.v0() = a == 0 || b == 0 ? 1u : (u32)libc::strcasecmp(a, b);
}
// a0 = pair leaving the table: both texts go back to the pool.
GUEST_FUNCTION_ENTRY_UNKNOWN(server_key_free) {
    const u32 pair = ctx.a0();
    gcall<entry::strpool_release>(ctx, 0u, get(pair, server_pair::key));
    gcall<entry::strpool_release>(ctx, 0u, get(pair, server_pair::value));
}

// ---- Records -------------------------------------------------------------------------------------
// a0 = public address, a1 = public port (both network order); v0 = the record, or 0.
GUEST_FUNCTION_DIRECT(server_record_new) {
    using namespace server_record;
    const u32 addr = ctx.a0(), port = ctx.a1();
    const u32 r = gcall<entry::net_alloc_through_hook>(ctx, size);
    if (r == 0) return void(ctx.v0() = 0);
    const u32 table = gcall<entry::net_hash_new_ex>(ctx, server_pair::size, (u32)RECORD_BUCKETS, (u32)net_hash::bucket_grow_by,
                                                    guest_entry_address(entry::server_key_hash),
                                                    guest_entry_address(entry::server_key_compare),
                                                    guest_entry_address(entry::server_key_free));
    if (table == 0) {
        gcall<entry::net_free_through_hook>(ctx, r);
        return void(ctx.v0() = 0);
    }
    set(r, public_addr, addr);
    set(r, public_port, (u16)port);
    set(r, keys, table);
    set(r, flags_a, (u8)0);
    set(r, flags_b, (u8)0);
    set(r, link, 0u);
    set(r, time, 0);
    set(r, echo_addr, 0u);
    set(r, private_addr, 0u);
    set(r, private_port, (u16)0);
    ctx.v0() = r;
}

// a0 = address of a record pointer.
GUEST_FUNCTION_DIRECT(server_record_free) {
    const u32 r = rd32(ctx.a0());
    if (r == 0) return;
    gcall<entry::net_hash_free>(ctx, get(r, server_record::keys));
    gcall<entry::net_free_through_hook>(ctx, r);
}

// a0 = record, a1 = key, a2 = value: both pooled; an entry of the same key is replaced.
GUEST_FUNCTION_DIRECT(server_record_set_value) {
    const u32 r = ctx.a0(), key = ctx.a1(), value = ctx.a2();
    GuestFrame frame(ctx, server_pair::size);
    const u32 pair = frame.at(0);
    set(pair, server_pair::key, gcall<entry::strpool_intern>(ctx, 0u, key));
    set(pair, server_pair::value, gcall<entry::strpool_intern>(ctx, 0u, value));
    gcall<entry::net_hash_put>(ctx, get(r, server_record::keys), pair);
}

// a0 = record, a1 = key, a2 = number.
GUEST_FUNCTION_DIRECT(server_record_set_int) {
    const u32 r = ctx.a0(), key = ctx.a1(), value = ctx.a2();
    GuestFrame frame(ctx, 16);
    gcall<entry::libc_snprintf>(ctx, frame.at(0), 16u, entry::net_int_format, value);
    gcall<entry::server_record_set_value>(ctx, r, key, frame.at(0));
}

// a0 = record (0: 0), a1 = key, a2 = default; v0 = the stored value or the default.
GUEST_FUNCTION_DIRECT(server_record_get_value) {
    const u32 r = ctx.a0(), key = ctx.a1(), fallback = ctx.a2();
    if (r == 0) return void(ctx.v0() = 0);
    GuestFrame frame(ctx, server_pair::size);
    set(frame.at(0), server_pair::key, key);
    set(frame.at(0), server_pair::value, 0u);
    const u32 hit = gcall<entry::net_hash_find>(ctx, get(r, server_record::keys), frame.at(0));
    ctx.v0() = hit != 0 ? get(hit, server_pair::value) : fallback;
}

// a0 = record, a1 = key, a2 = default; v0 = the ping for the ping key, else the stored number
// when it starts (after an optional '-') with a digit, else the default.
GUEST_FUNCTION_DIRECT(server_record_get_int) {
    const u32 r = ctx.a0(), key = ctx.a1(), fallback = ctx.a2();
    if (r == 0) return void(ctx.v0() = fallback);
    if (key != 0 && libc::strcmp(key, entry::server_ping_key) == 0) return void(ctx.v0() = (u32)get(r, server_record::time));
    const u32 text = gcall<entry::server_record_get_value>(ctx, r, key, 0u);
    if (text == 0) return void(ctx.v0() = fallback);
    const u8 first = rd8(text) == '-' ? rd8(text + 1) : rd8(text);
    if (first < '0' || first > '9') return void(ctx.v0() = fallback);
    ctx.v0() = (u32)libc::strtol(text, 0, 10);
}

// a0 = record, a1 = key, a2/a3 = default (a double); v0/v1 = the stored number or the default.
GUEST_FUNCTION_DIRECT(server_record_get_float) {
    const u32 r = ctx.a0(), key = ctx.a1(), low = ctx.a2(), high = ctx.a3();
    const u32 text = r == 0 ? 0u : gcall<entry::server_record_get_value>(ctx, r, key, 0u);
    if (text == 0) {
        ctx.v0() = low, ctx.v1() = high;
        return;
    }
    const double d = libc::strtod(text, 0);
    u64 bits;
    std::memcpy(&bits, &d, 8);
    ctx.v0() = (u32)bits, ctx.v1() = (u32)(bits >> 32);
}

// ---- Accessors (a0 = record) -----------------------------------------------------------------------
GUEST_FUNCTION_DIRECT(server_record_get_ping) { ctx.v0() = (u32)get(ctx.a0(), server_record::time); }
GUEST_FUNCTION_DIRECT(server_record_has_basic_data) { ctx.v0() = (get(ctx.a0(), server_record::flags_a) & 0x01) ? 1u : 0u; }
GUEST_FUNCTION_DIRECT(server_record_has_ping) { ctx.v0() = (get(ctx.a0(), server_record::flags_a) & 0x40) ? 1u : 0u; }
GUEST_FUNCTION_DIRECT(server_record_get_address) { ctx.v0() = get(ctx.a0(), server_record::public_addr); }
GUEST_FUNCTION_DIRECT(server_record_get_address_text) {
    ctx.v0() = gcall<entry::inet_addr_to_text>(ctx, get(ctx.a0(), server_record::public_addr));
}
GUEST_FUNCTION_DIRECT(server_record_get_port) { ctx.v0() = swap16(get(ctx.a0(), server_record::public_port)); }
GUEST_FUNCTION_DIRECT(server_record_get_port_raw) { ctx.v0() = get(ctx.a0(), server_record::public_port); }
GUEST_FUNCTION_DIRECT(server_record_get_private_address) { ctx.v0() = get(ctx.a0(), server_record::private_addr); }
GUEST_FUNCTION_DIRECT(server_record_get_private_address_text) {
    ctx.v0() = gcall<entry::inet_addr_to_text>(ctx, get(ctx.a0(), server_record::private_addr));
}
GUEST_FUNCTION_DIRECT(server_record_get_private_port) { ctx.v0() = swap16(get(ctx.a0(), server_record::private_port)); }
GUEST_FUNCTION_DIRECT(server_record_has_private_address) {
    ctx.v0() = (get(ctx.a0(), server_record::flags_b) & 0x02) ? 1u : 0u;
}
GUEST_FUNCTION_DIRECT(server_record_flag_b0) { ctx.v0() = (get(ctx.a0(), server_record::flags_b) & 0x01) ? 1u : 0u; }
// a1 = address, a2 = port (both network order).
GUEST_FUNCTION_DIRECT(server_record_set_private_address) {
    set(ctx.a0(), server_record::private_addr, ctx.a1());
    set(ctx.a0(), server_record::private_port, (u16)ctx.a2());
}
GUEST_FUNCTION_DIRECT(server_record_set_echo_address) { set(ctx.a0(), server_record::echo_addr, ctx.a1()); }
GUEST_FUNCTION_DIRECT(server_record_get_flags_a) { ctx.v0() = get(ctx.a0(), server_record::flags_a); }
GUEST_FUNCTION_DIRECT(server_record_set_flags_a) { set(ctx.a0(), server_record::flags_a, (u8)ctx.a1()); }
GUEST_FUNCTION_DIRECT(server_record_get_flags_b) { ctx.v0() = get(ctx.a0(), server_record::flags_b); }
GUEST_FUNCTION_DIRECT(server_record_set_flags_b) { set(ctx.a0(), server_record::flags_b, (u8)ctx.a1()); }
GUEST_FUNCTION_DIRECT(server_record_get_link) { ctx.v0() = get(ctx.a0(), server_record::link); }
GUEST_FUNCTION_DIRECT(server_record_set_link) { set(ctx.a0(), server_record::link, ctx.a1()); }
GUEST_FUNCTION_DIRECT(server_record_is_null) { ctx.v0() = ctx.a0() == 0 ? 1u : 0u; }
