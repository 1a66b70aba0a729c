// The keyed value table of the tally match records: integers, doubles and texts under keys that
// compare without regard to letter case, with arithmetic, running means and a text form. Entries
// live by value in a hash table of the library; texts and keys are private copies.
#include <cstring>
#include "game/libc/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/netlib/containers.h"
#include "game/netlib/netlib.h"
#include "game/netlib/tally.h"

namespace {
namespace ke = kv_entry_rec;
constexpr u32 HASH_MULTIPLIER = 0x9ccf9319u;
constexpr u32 BUCKETS = 32;
constexpr u32 FIRST_TEXT_CAPACITY = 128;
constexpr u32 NUMBER_ROOM = 19, TEXT_ROOM = 3;

u32 table_or_current(u32 t) { return t != 0 ? t : entry::kv_current_table.get(); }

u64 rd64(u32 a) { return net_u64_at(a); }
void wr64(u32 a, u64 v) { net_u64_put(a, v); }
double rd_double(u32 a) {
    const u64 b = rd64(a);
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}
void wr_double(u32 a, double d) {
    u64 b;
    std::memcpy(&b, &d, 8);
    wr64(a, b);
}
double constant(GuestVar<u32> high, GuestVar<u32> low) {
    const u64 b = (u64)high.get() << 32 | low.get();
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}

u32 entry_value(u32 e) {
    if (e == 0) return 0;
    return get(e, ke::kind) == KV_TEXT ? get(e, ke::text_value) : e + ke::value;
}

u32 find(CpuContext& ctx, u32 table, u32 key) { return gcall<entry::kv_find_entry>(ctx, table, key); }

// The arithmetic operations share this shape: the entry's kind picks the integer or the double
// step, whose result goes through the scratch value of that kind into the entry. A text entry
// is handed to `on_text` (which by default leaves it alone).
template <typename IntOp, typename DoubleOp>
u32 arithmetic(CpuContext& ctx, u32 table, u32 key, u32 operand, IntOp int_op, DoubleOp double_op) {
    const u32 e = find(ctx, table, key);
    if (e == 0) return 0;
    switch (get(e, ke::kind)) {
    case KV_INT: {
        i32 out;
        if (!int_op(get(e, ke::int_value), (i32)rd32(operand), get(e, ke::samples), out)) return entry_value(e);
        entry::kv_scratch_int.set(out);
        return gcall<entry::kv_entry_assign>(ctx, e, entry::kv_scratch_int.addr);
    }
    case KV_DOUBLE: {
        double out;
        if (!double_op(rd_double(e + ke::value), rd_double(operand), get(e, ke::samples), out)) return entry_value(e);
        wr_double(entry::kv_scratch_double, out);
        return gcall<entry::kv_entry_assign>(ctx, e, entry::kv_scratch_double);
    }
    default:
        return entry_value(e);
    }
}
}  // namespace

// a0 = entry (or probe), a1 = bucket count; v0 = the bucket of its key, letter case ignored.
GUEST_FUNCTION_ENTRY_UNKNOWN(kv_key_hash) {
    const u32 key = get(ctx.a0(), ke::key);
    u32 h = 0;
    for (u32 i = 0;; ++i) {
        u8 c = rd8(key + i);
        if (c == 0) break;
        if (c >= 'A' && c <= 'Z') c = (u8)(c + ('a' - 'A'));
        h = h * HASH_MULTIPLIER + c;
    }
    ctx.v0() = guest_remu(h, ctx.a1());
}

// a0, a1 = entries; v0 = 0 when their keys are the same, letter case ignored.
GUEST_FUNCTION_ENTRY_UNKNOWN(kv_key_compare) {
    ctx.v0() = gcall<entry::libc_strcasecmp>(ctx, get(ctx.a0(), ke::key), get(ctx.a1(), ke::key));
}

// a0 = entry: frees its key and, for a text entry, its text.
GUEST_FUNCTION_ENTRY_UNKNOWN(kv_entry_free) {
    const u32 e = ctx.a0();
    gcall<entry::net_free_through_hook>(ctx, get(e, ke::key));
    if (get(e, ke::kind) == KV_TEXT) gcall<entry::net_free_through_hook>(ctx, get(e, ke::text_value));
}

// v0 = a new table (also the current one), or 0 when no memory is left.
// A detailed match opens its table just before its two name lists, the last calls of its opening.
GUEST_ENTRY_RULE(kv_table_new, call tally_match_new -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(kv_table_new) {
    const u32 t = gcall<entry::net_alloc_through_hook>(ctx, kv_table_rec::size);
    if (t == 0) return void(ctx.v0() = 0);
    const u32 h = gcall<entry::net_hash_new>(ctx, ke::size, BUCKETS, guest_entry_address(entry::kv_key_hash),
                                             guest_entry_address(entry::kv_key_compare),
                                             guest_entry_address(entry::kv_entry_free));
    if (h == 0) {
        gcall<entry::net_free_through_hook>(ctx, t);
        return void(ctx.v0() = 0);
    }
    set(t, kv_table_rec::hash, h);
    entry::kv_current_table.set(t);
    ctx.v0() = t;
}

// a0 = table: every entry, then the holder. A freed table stops being the current one, so a
// later call with a null table finds no table instead of freed memory.
// A match's closing frees its table before its two name lists and then the match itself.
GUEST_ENTRY_RULE(kv_table_free, call tally_match_free -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(kv_table_free) {
    const u32 t = ctx.a0();
    if (t == 0) return;
    gcall<entry::net_hash_free>(ctx, get(t, kv_table_rec::hash));
    gcall<entry::net_free_through_hook>(ctx, t);
    if (entry::kv_current_table.get() == t) entry::kv_current_table.set(0);
}

// a0 = entry or 0; v0 = 0, the text of a text entry, or the address of the value field.
GUEST_FUNCTION_DIRECT(kv_entry_value) { ctx.v0() = entry_value(ctx.a0()); }

// a0 = text: every backslash becomes a slash, in place; v0 = the text.
GUEST_FUNCTION_DIRECT(kv_backslash_to_slash) {
    const u32 text = ctx.a0();
    for (u32 i = 0; text != 0; ++i) {
        const u8 c = rd8(text + i);
        if (c == 0) break;
        if (c == '\\') wr8(text + i, '/');
    }
    ctx.v0() = text;
}

// a0 = entry, a1 = operand (address of an int32 or a double, or the text itself).
GUEST_FUNCTION_DIRECT(kv_entry_assign) {
    const u32 e = ctx.a0(), operand = ctx.a1();
    switch (get(e, ke::kind)) {
    case KV_INT:
        set(e, ke::int_value, (i32)rd32(operand));
        break;
    case KV_DOUBLE:
        wr64(e + ke::value, rd64(operand));
        break;
    case KV_TEXT: {
        gcall<entry::net_free_through_hook>(ctx, get(e, ke::text_value));
        const u32 copy = operand != 0 ? gcall<entry::net_strdup>(ctx, operand) : 0u;
        if (copy != 0) gcall<entry::kv_backslash_to_slash>(ctx, copy);
        set(e, ke::text_value, copy);
        break;
    }
    default:
        break;
    }
    ctx.v0() = entry_value(e);
}

// a0 = table or 0 (current), a1 = key; v0 = the stored entry, or 0.
GUEST_FUNCTION_DIRECT(kv_find_entry) {
    const u32 t = table_or_current(ctx.a0());
    if (t == 0) return void(ctx.v0() = 0);
    GuestFrame frame(ctx, ke::size);
    const u32 probe = frame.at(0);
    guest_fill(probe, 0, ke::size);
    set(probe, ke::key, ctx.a1());
    ctx.v0() = gcall<entry::net_hash_find>(ctx, get(t, kv_table_rec::hash), probe);
}

// a0 = table or 0, a1 = key, a2 = kind, a3 = operand; v0 = the stored value (see kv_entry_value).
GUEST_FUNCTION_DIRECT(kv_set_value) {
    const u32 t = table_or_current(ctx.a0()), key = ctx.a1(), operand = ctx.a3();
    const i32 kind = (i32)ctx.a2();
    if (t == 0) return void(ctx.v0() = 0);
    GuestFrame frame(ctx, ke::size);
    const u32 e = frame.at(0);
    guest_fill(e, 0, ke::size);
    set(e, ke::key, gcall<entry::net_strdup>(ctx, key));
    set(e, ke::kind, kind);
    set(e, ke::samples, 1);
    gcall<entry::kv_entry_assign>(ctx, e, operand);
    gcall<entry::net_hash_put>(ctx, get(t, kv_table_rec::hash), e);
    ctx.v0() = entry_value(find(ctx, t, key));
}

// a0 = table or 0, a1 = key, a2 = operand; v0 = the value, or 0 for a missing key.
GUEST_FUNCTION_DIRECT(kv_update_value) {
    const u32 table = ctx.a0(), key = ctx.a1(), operand = ctx.a2();
    const u32 e = find(ctx, table, key);
    if (e == 0) return void(ctx.v0() = 0);
    set(e, ke::samples, 0);
    ctx.v0() = gcall<entry::kv_entry_assign>(ctx, e, operand);
}

// a0 = table or 0, a1 = key, a2 = text: the old text followed by the given one (a number entry
// and a missing key stay as they are).
GUEST_FUNCTION_DIRECT(kv_append_text) {
    const u32 table = ctx.a0(), key = ctx.a1(), text = ctx.a2();
    const u32 e = find(ctx, table, key);
    if (e == 0) return void(ctx.v0() = 0);
    if (get(e, ke::kind) != KV_TEXT) return void(ctx.v0() = entry_value(e));
    const u32 old = get(e, ke::text_value);
    const u32 lo = old != 0 ? gcall<entry::libc_strlen>(ctx, old) : 0u;
    const u32 lt = text != 0 ? gcall<entry::libc_strlen>(ctx, text) : 0u;
    const u32 joined = gcall<entry::net_alloc_through_hook>(ctx, lo + lt + 1u);
    if (joined == 0) return void(ctx.v0() = entry_value(e));
    if (lo != 0) gcall<entry::libc_memcpy>(ctx, joined, old, lo);
    if (lt != 0) gcall<entry::libc_memcpy>(ctx, joined + lo, text, lt);
    wr8(joined + lo + lt, 0);
    // The answer is held across the release: the free hook leaves v0 as it likes.
    const u32 value = gcall<entry::kv_entry_assign>(ctx, e, joined);
    gcall<entry::net_free_through_hook>(ctx, joined);
    ctx.v0() = value;
}

// a0 = table or 0, a1 = key, a2 = operand (for each of the four below).
GUEST_FUNCTION_DIRECT(kv_add) {
    const u32 table = ctx.a0(), key = ctx.a1(), operand = ctx.a2();
    const u32 e = find(ctx, table, key);
    if (e != 0 && get(e, ke::kind) == KV_TEXT) return void(ctx.v0() = gcall<entry::kv_append_text>(ctx, table, key, operand));
    ctx.v0() = arithmetic(
        ctx, table, key, operand,
        [](i32 v, i32 o, i32, i32& out) { return out = guest_add_i32(v, o), true; },
        [](double v, double o, i32, double& out) { return out = v + o, true; });
}

GUEST_FUNCTION_DIRECT(kv_subtract) {
    ctx.v0() = arithmetic(
        ctx, ctx.a0(), ctx.a1(), ctx.a2(),
        [](i32 v, i32 o, i32, i32& out) { return out = (i32)((u32)v - (u32)o), true; },
        [](double v, double o, i32, double& out) { return out = v - o, true; });
}

GUEST_FUNCTION_DIRECT(kv_multiply) {
    ctx.v0() = arithmetic(
        ctx, ctx.a0(), ctx.a1(), ctx.a2(),
        [](i32 v, i32 o, i32, i32& out) { return out = guest_mul_i32(v, o), true; },
        [](double v, double o, i32, double& out) { return out = v * o, true; });
}

// A zero divisor leaves the value as it is.
GUEST_FUNCTION_DIRECT(kv_divide) {
    const auto k = [] { return constant(entry::kv_division_constant_high, entry::kv_division_constant_low); };
    ctx.v0() = arithmetic(
        ctx, ctx.a0(), ctx.a1(), ctx.a2(),
        [](i32 v, i32 o, i32, i32& out) { return o != 0 && (out = guest_div_i32(v, o), true); },
        [&](double v, double o, i32, double& out) { return o != 0.0 && (out = v * (k() / o), true); });
}

// Running mean over the entry's samples; a sample count of -1 (no divisor) leaves the entry alone.
GUEST_FUNCTION_DIRECT(kv_average) {
    const u32 table = ctx.a0(), key = ctx.a1(), operand = ctx.a2();
    const u32 e = find(ctx, table, key);
    const i32 n = e != 0 ? get(e, ke::samples) : 0;
    const auto k = [] { return constant(entry::kv_average_constant_high, entry::kv_average_constant_low); };
    const u32 r = arithmetic(
        ctx, table, key, operand,
        [](i32 v, i32 o, i32 s, i32& out) {
            return s != -1 && (out = guest_div_i32(guest_add_i32(guest_mul_i32(v, s), o), s + 1), true);
        },
        [&](double v, double o, i32 s, double& out) {
            return s != -1 && (out = (v * (double)s + o) * (k() / (double)(s + 1)), true);
        });
    if (e != 0 && n != -1 && get(e, ke::kind) != KV_TEXT) set(e, ke::samples, n + 1);
    ctx.v0() = r;
}

// a0 = a number; v0 = the address of the scratch int32 now holding it.
GUEST_FUNCTION_DIRECT(kv_int_arg) {
    entry::kv_scratch_int.set((i32)ctx.a0());
    ctx.v0() = entry::kv_scratch_int.addr;
}

// a0/a1 = a double's bit pattern; v0 = the address of the scratch double now holding it.
GUEST_FUNCTION_DIRECT(kv_double_arg) {
    wr64(entry::kv_scratch_double, (u64)ctx.a0() | (u64)ctx.a1() << 32);
    ctx.v0() = entry::kv_scratch_double;
}

namespace {
namespace kt = kv_text_state;

// Makes the text at least `need` + 1 bytes; false when the block cannot grow (nothing changes).
bool reserve(CpuContext& ctx, u32 state, u32 need) {
    u32 capacity = get(state, kt::capacity);
    if (need < capacity) return true;
    if (capacity == 0) capacity = need;
    while (need >= capacity) capacity *= 2;
    const u32 fresh = gcall<entry::net_realloc_hook>(ctx, get(state, kt::text), capacity);
    if (fresh == 0) return false;
    set(state, kt::text, fresh);
    set(state, kt::capacity, capacity);
    return true;
}
}  // namespace

// a0 = entry, a1 = text state (text, capacity, length): appends the entry in its kind's format.
// The room reserved first may be too small for what the format prints: a cut is grown and
// written again, so no entry is ever left half written.
GUEST_FUNCTION_ENTRY_UNKNOWN(kv_entry_to_text) {
    const u32 e = ctx.a0(), state = ctx.a1();
    const i32 kind = get(e, ke::kind);
    const u32 key = get(e, ke::key);
    const u32 length = get(state, kt::length);
    const u32 key_length = gcall<entry::libc_strlen>(ctx, key);
    u32 need;
    if (kind == KV_INT || kind == KV_DOUBLE) {
        need = length + key_length + NUMBER_ROOM;
    } else if (kind == KV_TEXT) {
        const u32 text = get(e, ke::text_value);
        need = length + key_length + (text != 0 ? gcall<entry::libc_strlen>(ctx, text) : 0u) + TEXT_ROOM;
    } else {
        return;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!reserve(ctx, state, need)) return;
        const u32 at = get(state, kt::text) + length, room = get(state, kt::capacity) - length;
        i32 n = 0;
        if (kind == KV_INT)
            n = (i32)gcall<entry::libc_snprintf>(ctx, at, room, u32{entry::kv_int_format}, key, (u32)get(e, ke::int_value));
        else if (kind == KV_DOUBLE)
            n = (i32)gcall<entry::libc_snprintf>(ctx, at, room, u32{entry::kv_double_format}, key, rd64(e + ke::value));
        else
            n = (i32)gcall<entry::libc_snprintf>(ctx, at, room, u32{entry::kv_text_format}, key,
                                                 get(e, ke::text_value) != 0 ? get(e, ke::text_value) : entry::tally_empty_text);
        if (n < 0) {
            wr8(at, 0);
            return;
        }
        if ((u32)n < room) return void(set(state, kt::length, length + (u32)n));
        need = length + (u32)n;  // cut: grow to the printed size and write it again
    }
    wr8(get(state, kt::text) + length, 0);
}

// a0 = table or 0; v0 = a new text of every entry (the caller frees it), or 0 without memory.
GUEST_FUNCTION_DIRECT(kv_table_to_text) {
    const u32 t = table_or_current(ctx.a0());
    const u32 text = gcall<entry::net_alloc_through_hook>(ctx, FIRST_TEXT_CAPACITY);
    if (text == 0) return void(ctx.v0() = 0);
    wr8(text, 0);
    GuestFrame frame(ctx, kt::size);
    const u32 state = frame.at(0);
    set(state, kt::text, text);
    set(state, kt::capacity, FIRST_TEXT_CAPACITY);
    set(state, kt::length, 0u);
    if (t != 0)
        gcall<entry::net_hash_map>(ctx, get(t, kv_table_rec::hash), guest_entry_address(entry::kv_entry_to_text), state);
    ctx.v0() = get(state, kt::text);
}
