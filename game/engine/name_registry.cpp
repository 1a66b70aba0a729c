// The two-level name registry: definitions grouped by type (key1) and named within their type
// (key2), each a property table that may inherit from a base definition of the same type. It is
// filled from registry files and answers lookups and derivation questions.
#include "game/engine/property_tables.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace {
using registry_detail::entries_of;
using registry_detail::find_type;
using registry_detail::root;
using registry_detail::ROOT_BUCKETS;
constexpr u32 FORMAT_V4 = 4, FORMAT_V5 = 5;
// The fewest bytes a value takes on file: its type word and a one-byte flag.
constexpr u32 VALUE_MIN_BYTES = 5;
// The fewest bytes a property takes on file, in the smaller of its two formats: key, one name
// (a string takes at least one 4-byte unit), op, the further word and the value count. A count
// of properties is held against this whatever the entry's format, as one of another format reads
// nothing and would otherwise cost a table insertion per count with no bytes behind it.
constexpr u32 PROPERTY_MIN_BYTES = 4 + 4 + 4 + 4 + 4;
// The fewest bytes an entry takes: format, key2, base key2, its name and its property count.
constexpr u32 ENTRY_MIN_BYTES = 4 + 4 + 4 + 4 + 4;

u32 find_entry(u32 key1, u32 key2) { return registry_entry_find(key1, key2); }

// Follows base names through the type; a chain longer than the limit (a loop in the data)
// counts as not derived.
bool derived_from(u32 e, u32 key1, u32 base, bool direct_only) {
    for (u32 depth = 0; depth < REGISTRY_MAX_DEPTH; ++depth) {
        const u32 b = get(e, registry_entry::base_key2);
        if (b == 0) return false;
        if (b == base) return true;
        if (direct_only) return false;
        e = find_entry(key1, b);
        if (e == 0) return false;
    }
    return false;
}

// Calls `fn` on each entry of the type in array order that derives from `base`; stops when fn
// returns false.
template <typename F>
void each_derived(u32 key1, u32 base, bool direct_only, F fn) {
    const u32 type = find_type(key1);
    if (type == 0) return;
    const HashedTable t = entries_of(type);
    const u32 array = t.array(), n = t.count();
    for (u32 i = 0; i < n; ++i) {
        const u32 e = rd32(array + 4 * i);
        if (derived_from(e, key1, base, direct_only) && !fn(e)) return;
    }
}

u32 count_derived(u32 key1, u32 base, bool direct_only) {
    u32 n = 0;
    each_derived(key1, base, direct_only, [&](u32) {
        ++n;
        return true;
    });
    return n;
}

// Reads from a registry stream and remembers whether every read was served in full; once one
// falls short, nothing more is read.
class FileReader {
public:
    FileReader(CpuContext& ctx, u32 s) : ctx_(ctx), s_(s) {}
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    bool word(u32 dst) { return bytes(dst, 4); }
    bool byte_flag(u32 dst) {
        GuestFrame frame(ctx_, 4);
        guest_fill(frame.at(0), 0, 4);
        if (!bytes(frame.at(0), 1)) return false;
        wr8(dst, rd8(frame.at(0)) != 0 ? 1 : 0);
        return true;
    }
    u32 value() {
        GuestFrame frame(ctx_, 4);
        guest_fill(frame.at(0), 0, 4);
        word(frame.at(0));
        return rd32(frame.at(0));
    }
    void skip_string() {
        if (ok_) gcall<entry::stream_read_string_copy>(ctx_, s_, 0u);
    }
    // Whether `bytes` can still come from the stream; when not, nothing more is read.
    bool holds(u64 bytes, const char* what) {
        if (ok_ && !stream_record_fits(ctx_, s_, bytes, what)) ok_ = false;
        return ok_;
    }

private:
    bool bytes(u32 dst, u32 n) {
        if (ok_ && gcall_virtual(ctx_, s_, stream_slot::read, n, dst) != n) ok_ = false;
        return ok_;
    }
    CpuContext& ctx_;
    u32 s_;
    bool ok_ = true;
};

void read_property(CpuContext& ctx, FileReader& in, u32 version, u32 rec) {
    if (version != FORMAT_V4 && version != FORMAT_V5) return;
    in.word(property_record::key.at(rec));
    in.skip_string();
    if (version == FORMAT_V5) in.skip_string();
    in.word(property_record::op.at(rec));
    if (version == FORMAT_V5) {
        in.word(property_record::extra.at(rec));
    } else {
        in.value();
    }
    const u32 n = in.value();
    if (!in.ok()) return;
    if (n > REGISTRY_MAX_COUNT) {
        in.fail();
        return;
    }
    // The count takes a pool node per value before any value is read: the values must fit in
    // what the stream still holds.
    if (!in.holds((u64)n * VALUE_MIN_BYTES, "name registry values")) return;
    gcall<entry::property_values_resize>(ctx, rec, n);
    u32 node = get(rec, property_record::first);
    for (u32 i = 0; i < n && node != 0 && in.ok(); ++i, node = get(node, value_node::next)) {
        u32 type = in.value();
        switch (type) {
        case typed_value::FLOAT:
            in.word(typed_value::real.at(node));
            break;
        case typed_value::BOOL:
            in.byte_flag(typed_value::flag.at(node));
            break;
        case typed_value::REF:
            in.word(typed_value::word.at(node));
            if (in.value() != 0) in.skip_string();
            break;
        default:
            type = typed_value::INT;
            in.word(typed_value::word.at(node));
            break;
        }
        set(node, typed_value::type, type);
    }
}

void read_entry(CpuContext& ctx, FileReader& in, u32 e) {
    const u32 version = in.value();
    in.word(registry_entry::key2.at(e));
    in.word(registry_entry::base_key2.at(e));
    in.skip_string();
    const u32 p = in.value();
    if (!in.ok()) return;
    if (p > REGISTRY_MAX_COUNT) {
        in.fail();
        return;
    }
    // The properties must fit in what the stream still holds before the table is rebuilt for them.
    if (!in.holds((u64)p * PROPERTY_MIN_BYTES, "name registry properties")) return;
    const u32 table = e + registry_entry::table;
    gcall<entry::property_table_destroy>(ctx, table);
    if (p != 0) {
        // A counted array of p records, each constructed.
        const u32 block = gcall<entry::cxx_operator_new_array>(ctx, 4 + p * property_record::size);
        wr32(block, p);
        for (u32 i = 0; i < p; ++i) property_record_construct(ctx, block + 4 + i * property_record::size);
        eight_bucket_table(table).set_array(block + 4);
    }
    GuestFrame frame(ctx, property_record::size);
    const u32 rec = frame.at(0);
    for (u32 i = 0; i < p && in.ok(); ++i) {
        property_record_construct(ctx, rec);
        read_property(ctx, in, version, rec);
        if (in.ok()) property_table_insert(ctx, e, rec);
        gcall<entry::property_values_clear>(ctx, rec);
    }
}

void free_type(CpuContext& ctx, u32 type) {
    gcall<entry::registry_type_destroy>(ctx, type);
    gcall<entry::cxx_operator_delete>(ctx, type);
}

void free_entry(CpuContext& ctx, u32 e) {
    gcall<entry::property_table_destroy>(ctx, e + registry_entry::table);
    gcall<entry::cxx_operator_delete>(ctx, e);
}

// Files the pointer `e` after the pointers of its bucket.
void insert_entry(u32 type, u32 e) {
    const HashedTable t = entries_of(type);
    const u32 k = get(e, registry_entry::key2) & 7u, at = t.start(k + 1), count = t.count(), array = t.array();
    for (u32 j = k + 1; j <= 8; ++j) t.set_start(j, t.start(j) + 1);
    for (u32 i = count; i > at; --i) wr32(array + 4 * i, rd32(array + 4 * (i - 1)));
    wr32(array + 4 * at, e);
    t.set_count(count + 1);
}

// Adds the type to the root in a new pointer array one slot longer.
void insert_type(CpuContext& ctx, u32 type) {
    const HashedTable r = root();
    const u32 key1 = get(type, registry_type::key1), b = key1 & (ROOT_BUCKETS - 1);
    const u32 at = r.start(b + 1), count = r.count(), old = r.array();
    for (u32 j = b + 1; j <= ROOT_BUCKETS; ++j) r.set_start(j, r.start(j) + 1);
    const u32 array = gcall<entry::cxx_operator_new_array>(ctx, 4 * (count + 1));
    for (u32 i = 0; i < at; ++i) wr32(array + 4 * i, rd32(old + 4 * i));
    wr32(array + 4 * at, type);
    for (u32 i = at; i < count; ++i) wr32(array + 4 * (i + 1), rd32(old + 4 * i));
    if (old != 0) gcall<entry::cxx_operator_delete_array>(ctx, old);
    r.set_array(array);
    r.set_count(count + 1);
}

// Reads one type with its entries; returns it, or 0 when the file fell short or announced more
// entries than a type may hold or the stream could carry (whatever was built of it is freed).
u32 read_type(CpuContext& ctx, FileReader& in) {
    const u32 type = gcall<entry::cxx_operator_new>(ctx, registry_type::size);
    gcall<entry::registry_type_init>(ctx, type);
    in.word(registry_type::key1.at(type));
    const u32 n = in.value();
    // The entries must fit in what the stream still holds before their array is made.
    if (!in.ok() || n > REGISTRY_MAX_COUNT || !in.holds((u64)n * ENTRY_MIN_BYTES, "name registry entries")) {
        free_type(ctx, type);
        return 0;
    }
    entries_of(type).set_array(gcall<entry::cxx_operator_new_array>(ctx, 4 * n));
    in.skip_string();
    for (u32 i = 0; i < n; ++i) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, registry_entry::size);
        gcall<entry::registry_entry_init>(ctx, e);
        read_entry(ctx, in, e);
        if (!in.ok()) {
            free_entry(ctx, e);
            free_type(ctx, type);
            return 0;
        }
        insert_entry(type, e);
    }
    return type;
}
}  // namespace

// ---- Lookups -----------------------------------------------------------------------------------
// a0 key1, a1 key2, a2 result word; v0 = 1 and the entry stored when found, else 0 and 0.
GUEST_FUNCTION(registry_find, 0x0882E4A8) {
    const u32 e = find_entry(ctx.a0(), ctx.a1());
    wr32(ctx.a2(), e);
    ctx.v0() = e != 0 ? 1u : 0u;
}
// The same lookup; the game passes the entry through a stack word on its way to the result.
GUEST_FUNCTION(registry_find_typed, 0x0882E5A8) {
    const u32 e = find_entry(ctx.a0(), ctx.a1());
    wr32(ctx.a2(), e);
    ctx.v0() = e != 0 ? 1u : 0u;
}

// a0 entry, a1 key1, a2 base key2, a3 direct-only flag (low byte).
GUEST_FUNCTION(registry_is_derived_from, 0x0882D7C8) {
    ctx.v0() = derived_from(ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0) ? 1u : 0u;
}

// a0 key1, a1 base key2, a2 direct-only flag.
GUEST_FUNCTION(registry_count_derived, 0x0882E6D4) { ctx.v0() = count_derived(ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0); }

// a0 entry, a1 key1: resolves the base entry and counts the entries derived from this one.
GUEST_FUNCTION(registry_entry_link, 0x0882D74C) {
    const u32 e = ctx.a0(), key1 = ctx.a1();
    const u32 base = get(e, registry_entry::base_key2);
    if (base != 0) {
        gcall<entry::registry_find>(ctx, key1, base, registry_entry::parent.at(e));
    } else {
        set(e, registry_entry::parent, 0u);
    }
    const u32 key2 = get(e, registry_entry::key2);
    set(e, registry_entry::direct_derived, (i16)count_derived(key1, key2, true));
    set(e, registry_entry::all_derived, (i16)count_derived(key1, key2, false));
}

// a0 key1: links every entry of the type.
GUEST_FUNCTION(registry_link_type, 0x0882E95C) {
    const u32 key1 = ctx.a0(), type = find_type(key1);
    if (type == 0) return;
    const HashedTable t = entries_of(type);
    for (u32 i = 0; i < t.count(); ++i) gcall<entry::registry_entry_link>(ctx, rd32(t.array() + 4 * i), key1);
}

GUEST_FUNCTION(registry_type_entry_count, 0x0882E5D8) {
    const u32 type = find_type(ctx.a0());
    ctx.v0() = type != 0 ? entries_of(type).count() : 0u;
}

// a0 key1, a1 index: the index-th entry in array order, or 0.
GUEST_FUNCTION(registry_entry_at, 0x0882E614) {
    const u32 type = find_type(ctx.a0()), index = ctx.a1();
    ctx.v0() = type != 0 && index < entries_of(type).count() ? rd32(entries_of(type).array() + 4 * index) : 0u;
}

// a0 key1, a1 key2, a2 flag: the direct (flag set) or total count of derived entries.
GUEST_FUNCTION(registry_get_entry_short, 0x0882E688) {
    const u32 e = find_entry(ctx.a0(), ctx.a1());
    const bool direct = (ctx.a2() & 0xFFu) != 0;
    ctx.v0() = e == 0 ? 0u : (u32)(i32)(direct ? get(e, registry_entry::direct_derived) : get(e, registry_entry::all_derived));
}

// a0 key1, a1 base key2, a2 direct-only flag, a3 n: the n-th derived entry (from 0), or 0.
GUEST_FUNCTION(registry_nth_derived, 0x0882E790) {
    const u32 n = ctx.a3();
    u32 seen = 0, found = 0;
    each_derived(ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, [&](u32 e) {
        if (seen++ == n) {
            found = e;
            return false;
        }
        return true;
    });
    ctx.v0() = found;
}

// a0 key1, a1 base key2, a2 direct-only flag, a3 output array (room for the type's entries).
GUEST_FUNCTION(registry_collect_derived, 0x0882E87C) {
    const u32 out = ctx.a3();
    u32 n = 0;
    each_derived(ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, [&](u32 e) {
        wr32(out + 4 * n++, e);
        return true;
    });
    ctx.v0() = n;
}

// ---- Loading -----------------------------------------------------------------------------------
// a0 stream. The first load of a type wins; later copies of it are freed. A file that falls
// short, announces more types, entries, properties or values than the registry's 16-bit
// counts can hold, or more entries, properties or values than the bytes left in its stream
// could carry, stops the load; the types completed before stay registered.
GUEST_FUNCTION(registry_load, 0x0882E9DC) {
    FileReader in(ctx, ctx.a0());
    if (in.value() != 0 || !in.ok()) return;
    const i32 types = (i32)in.value();
    if (!in.ok() || types <= 0 || (u32)types > REGISTRY_MAX_COUNT) return;
    for (i32 i = 0; i < types; ++i) {
        const u32 type = read_type(ctx, in);
        if (type == 0) return;
        const u32 key1 = get(type, registry_type::key1);
        if (gcall<entry::root_table_find>(ctx, u32{entry::registry_root}, key1) != 0 || root().count() >= REGISTRY_MAX_COUNT) {
            free_type(ctx, type);
            continue;
        }
        insert_type(ctx, type);
        gcall<entry::registry_link_type>(ctx, key1);
    }
}

// a0 entry, a1 stream.
GUEST_FUNCTION(registry_entry_read, 0x0882D8F8) {
    FileReader in(ctx, ctx.a1());
    read_entry(ctx, in, ctx.a0());
}

// a0 entry (unused), a1 format version, a2 stream, a3 property record.
GUEST_FUNCTION(registry_property_read, 0x0882DCA0) {
    FileReader in(ctx, ctx.a2());
    read_property(ctx, in, ctx.a1(), ctx.a3());
}

// ---- Records -----------------------------------------------------------------------------------
GUEST_FUNCTION(registry_type_init, 0x0882E2FC) {
    set(ctx.a0(), registry_type::key1, 0u);
    gcall<entry::ptr_table_init>(ctx, ctx.a0() + registry_type::table);
}

// a0 type: frees every entry with its properties, then the pointer array.
GUEST_FUNCTION(registry_type_destroy, 0x0882E31C) {
    const u32 type = ctx.a0();
    const HashedTable t = entries_of(type);
    for (u32 i = 0; i < t.count(); ++i) {
        if (const u32 e = rd32(t.array() + 4 * i)) free_entry(ctx, e);
    }
    gcall<entry::ptr_table_destroy>(ctx, type + registry_type::table);
}

GUEST_FUNCTION(registry_entry_init, 0x0882D4F4) {
    const u32 e = ctx.a0();
    set(e, registry_entry::key2, 0u);
    set(e, registry_entry::base_key2, 0u);
    set(e, registry_entry::parent, 0u);
    set(e, registry_entry::direct_derived, i16{0});
    set(e, registry_entry::all_derived, i16{0});
    gcall<entry::property_table_init>(ctx, e + registry_entry::table);
}

GUEST_FUNCTION(registry_entry_destroy, 0x0882D528) { gcall<entry::property_table_destroy>(ctx, ctx.a0() + registry_entry::table); }

GUEST_FUNCTION(registry_preinit, 0x0882E3B8) {}

// Frees every type and leaves an empty root.
GUEST_FUNCTION(registry_shutdown, 0x0882E3C0) {
    const HashedTable r = root();
    for (u32 i = 0; i < r.count(); ++i) {
        if (const u32 type = rd32(r.array() + 4 * i)) free_type(ctx, type);
    }
    if (r.array() != 0) gcall<entry::cxx_operator_delete_array>(ctx, r.array());
    r.set_array(0);
    r.set_count(0);
    for (u32 k = 0; k <= ROOT_BUCKETS; ++k) r.set_start(k, 0);
}

GUEST_STATIC_INIT(registry_root_static, 0x0882ED70, 0x0882EDEC, 0x0882EE0C) {
    if (construct) {
        gcall<entry::root_table_init>(ctx, u32{entry::registry_root});
    } else {
        gcall<entry::root_table_destroy>(ctx, u32{entry::registry_root});
    }
}

// ---- The hashed tables of pointers -------------------------------------------------------------
// a0 root, a1 key1: the address of the array slot that holds the type, or 0.
GUEST_FUNCTION(root_table_find, 0x08BA0280) {
    const HashedTable r = root_table(ctx.a0());
    const u32 key1 = ctx.a1(), b = key1 & (ROOT_BUCKETS - 1), array = r.array();
    ctx.v0() = 0;
    for (u32 i = r.start(b); i < r.start(b + 1); ++i) {
        if (get(rd32(array + 4 * i), registry_type::key1) == key1) {
            ctx.v0() = array + 4 * i;
            return;
        }
    }
}

GUEST_FUNCTION(root_table_init, 0x08BA02DC) {
    const HashedTable r = root_table(ctx.a0());
    r.set_count(0);
    r.set_array(0);
    for (u32 k = 0; k <= ROOT_BUCKETS; ++k) r.set_start(k, 0);
}

GUEST_FUNCTION(root_table_destroy, 0x08BA0308) {
    const HashedTable r = root_table(ctx.a0());
    if (r.array() != 0) gcall<entry::cxx_operator_delete_array>(ctx, r.array());
    r.set_count(0);
    r.set_array(0);
    for (u32 k = 0; k <= ROOT_BUCKETS; ++k) r.set_start(k, 0);
}

GUEST_FUNCTION(ptr_table_init, 0x08BA01F4) {
    const HashedTable t = eight_bucket_table(ctx.a0());
    t.set_count(0);
    t.set_array(0);
    for (u32 k = 0; k <= 8; ++k) t.set_start(k, 0);
}

GUEST_FUNCTION(ptr_table_destroy, 0x08BA0220) {
    const HashedTable t = eight_bucket_table(ctx.a0());
    if (t.array() != 0) gcall<entry::cxx_operator_delete_array>(ctx, t.array());
    t.set_count(0);
    t.set_array(0);
    for (u32 k = 0; k <= 8; ++k) t.set_start(k, 0);
}
