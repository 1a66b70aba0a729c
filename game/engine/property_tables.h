// Property tables and the two-level name registry built on them: the record layouts that the
// registry, its loader and the gameplay layer's typed getters share.
#pragma once
#include "game/engine/entries.h"
#include "game/toolkit/record.h"

// A value with its kind: 0 integer, 1 float, 2 boolean (a byte at +4), 3 reference word.
namespace typed_value {
constexpr Field<u32, 0> type;
constexpr Field<u32, 4> word;
constexpr Field<float, 4> real;
constexpr Field<u8, 4> flag;
constexpr u32 size = 8;
static_assert(fields_fit(size, type, word, real, flag));
constexpr u32 INT = 0, FLOAT = 1, BOOL = 2, REF = 3;
}  // namespace typed_value

// One element of a property's value list (also the shape of a lookup result, with next = 0).
namespace value_node {
constexpr Field<u32, 8> next;
constexpr u32 size = 12;
static_assert(fields_fit(size, next));
}  // namespace value_node

namespace property_record {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> op;      // 0 plain, 1 multiply, 2 add, 3 set
constexpr Field<u32, 8> extra;   // a word kept from the file
constexpr Field<u32, 12> count;  // values in the list
constexpr Field<u32, 16> first;  // first value node
constexpr u32 size = 20;
static_assert(fields_fit(size, key, op, extra, count, first));
constexpr u32 OP_PLAIN = 0, OP_MUL = 1, OP_ADD = 2, OP_SET = 3;
}  // namespace property_record

// A hashed table of pointers or records: bucket starts for (key & (buckets - 1)) and the end,
// the element count and the element array. The property table (8 buckets, records), a type's
// entry table (8 buckets, pointers) and the registry root (4 buckets, pointers) share it.
struct HashedTable {
    u32 base;            // address of the first bucket start
    u32 buckets;         // 4 or 8
    u32 count_offset;    // u16 element count
    u32 array_offset;    // u32 array address
    u32 start(u32 k) const { return rd16(base + 2 * k); }
    void set_start(u32 k, u32 v) const { wr16(base + 2 * k, (u16)v); }
    u32 count() const { return rd16(base + count_offset); }
    void set_count(u32 v) const { wr16(base + count_offset, (u16)v); }
    u32 array() const { return rd32(base + array_offset); }
    void set_array(u32 v) const { wr32(base + array_offset, v); }
};
// The table part given as entry + 16 (property tables) or type + 4 (entry tables).
inline HashedTable eight_bucket_table(u32 table) { return HashedTable{table, 8, 18, 20}; }
inline HashedTable root_table(u32 root) { return HashedTable{root, 4, 10, 12}; }

// A registry entry; its own address is the property table the table operations take.
namespace registry_entry {
constexpr Field<u32, 0> key2;
constexpr Field<u32, 4> base_key2;
constexpr Field<u32, 8> parent;            // the base entry once linked
constexpr Field<i16, 12> direct_derived;
constexpr Field<i16, 14> all_derived;
constexpr u32 table = 16;                  // the hashed property table (20 bytes)
constexpr u32 size = 40;
static_assert(fields_fit(size, key2, base_key2, parent, direct_derived, all_derived));
}  // namespace registry_entry

namespace registry_type {
constexpr Field<u32, 0> key1;
constexpr u32 table = 4;  // the hashed table of entry pointers (24 bytes)
constexpr u32 size = 28;
static_assert(fields_fit(size, key1));
}  // namespace registry_type

// Deepest base chain that lookups and derivation tests follow. Real definitions derive a few
// levels at most; a chain that loops (possible in a damaged file) ends here as "not found".
constexpr u32 REGISTRY_MAX_DEPTH = 64;
// Largest type, entry, property and value count a registry file may announce.
constexpr u32 REGISTRY_MAX_COUNT = 0xFFFF;

// A property value held on the host: its kind and its word (a float's bits, a boolean's byte in
// the low eight bits).
struct PropertyValue {
    u32 type = 0;
    u32 word = 0;
};
// A lookup's answer, returned in registers: whether the key was found and its value, kept as
// one word pair (kind low, value high) so that no part of it goes through memory on the way.
struct PropertyFound {
    u64 bits = 0;
    bool found = false;
    u32 type() const { return (u32)bits; }
    u32 word() const { return (u32)(bits >> 32); }
    PropertyValue value() const { return {type(), word()}; }
};
// The lookup of table_find without a guest result record: the key in the registry entry `table`,
// through its base entries, with the modifiers on the way applied. No guest memory is written.
// Inline up to the common plain value, since a frame makes many of these lookups (a vehicle's
// drift step three); a record with a modifier goes on out of line.
namespace property_detail {
inline u32 record_at(u32 array, u32 i) { return array + i * property_record::size; }
// The record whose key matches in this table's bucket, or 0. The bucket's start and end are
// neighbouring halfwords, read as one word.
inline u32 find_raw(u32 entry_table, u32 key) {
    const HashedTable t = eight_bucket_table(entry_table);
    const u32 bounds = rd32(t.base + 2 * (key & 7u)), array = t.array();
    for (u32 i = bounds & 0xFFFFu, end = bounds >> 16; i < end; ++i) {
        const u32 rec = record_at(array, i);
        if (get(rec, property_record::key) == key) return rec;
    }
    return 0;
}
// A value node's kind and value as the lookup's answer.
inline PropertyFound found_at(u32 node) {
    return {(u64)get(node, typed_value::type) | (u64)get(node, typed_value::word) << 32, true};
}
// The record `rec` of `table` at this depth of the walk: a plain value is copied out, a modifier
// is applied to the value its key has in the parent.
PropertyFound resolve(u32 table, u32 rec, u32 depth);
inline PropertyFound find_from(u32 table, u32 key, u32 depth) {
    for (;; ++depth) {
        if (depth >= REGISTRY_MAX_DEPTH) return {};
        if (const u32 rec = find_raw(table + registry_entry::table, key)) {
            // The common plain value is read here; modifiers go through resolve.
            if (get(rec, property_record::op) != property_record::OP_PLAIN) return resolve(table, rec, depth);
            return found_at(get(rec, property_record::first));
        }
        table = get(table, registry_entry::parent);
        if (table == 0) return {};
    }
}
}  // namespace property_detail
inline PropertyFound property_find(u32 table, u32 key) { return property_detail::find_from(table, key, 0); }
// The word of the property `hash` when it exists with the kind `kind`, else `fallback` (a value
// of another kind is never converted). A zero hash names nothing, not even an entry stored under
// hash 0, and a null table holds nothing: both answer the fallback before the table is read.
inline u32 property_typed_word(u32 table, u32 hash, u32 kind, u32 fallback) {
    if (hash == 0 || table == 0) return fallback;
    const PropertyFound r = property_find(table, hash);
    return r.found && r.type() == kind ? r.word() : fallback;
}
// The registry's search, inline: a frame looks definitions up by their two keys often (every
// vehicle's drift step once). The loader and the guest routines of name_registry.cpp share it.
namespace registry_detail {
constexpr u32 ROOT_BUCKETS = 4;
inline HashedTable root() { return root_table(entry::registry_root); }
inline HashedTable entries_of(u32 type) { return eight_bucket_table(type + registry_type::table); }
// A bucket's start and end: neighbouring halfwords, read as one word.
struct Bucket {
    u32 begin, end;
};
inline Bucket bucket_of(const HashedTable& t, u32 k) {
    const u32 w = rd32(t.base + 2 * k);
    return {w & 0xFFFFu, w >> 16};
}
// The slot of the root's array that holds the type with this key1, or 0.
inline u32 root_slot(u32 key1) {
    const HashedTable r = root();
    const Bucket b = bucket_of(r, key1 & (ROOT_BUCKETS - 1));
    const u32 array = r.array();
    for (u32 i = b.begin; i < b.end; ++i) {
        const u32 slot = array + 4 * i;
        if (get(rd32(slot), registry_type::key1) == key1) return slot;
    }
    return 0;
}
inline u32 find_type(u32 key1) {
    const u32 slot = root_slot(key1);
    return slot != 0 ? rd32(slot) : 0u;
}
}  // namespace registry_detail
// The registry entry (key1, key2), or 0: the search of registry_find without its result word.
inline u32 registry_entry_find(u32 key1, u32 key2) {
    using namespace registry_detail;
    if (key1 == 0) return 0;
    const u32 type = find_type(key1);
    if (type == 0) return 0;
    const HashedTable t = entries_of(type);
    const Bucket b = bucket_of(t, key2 & 7u);
    const u32 array = t.array();
    for (u32 i = b.begin; i < b.end; ++i) {
        const u32 e = rd32(array + 4 * i);
        if (get(e, registry_entry::key2) == key2) return e;
    }
    return 0;
}

// Helpers of the property tables that the registry loader shares (game/engine/property_tables.cpp).
void property_record_construct(CpuContext& ctx, u32 rec);
void property_record_copy(CpuContext& ctx, u32 dst, u32 src);
void property_table_insert(CpuContext& ctx, u32 entry_addr, u32 rec);
