// The library's growable array, its hash table of array buckets and its MD5 context: record
// views shared by every module that keeps a list, a keyed table or a digest.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/netlib/entries.h"

// A counted block of fixed-size elements kept by value.
namespace net_array {
constexpr Field<i32, 0> count;
constexpr Field<i32, 4> capacity;
constexpr Field<i32, 8> elem_size;
constexpr Field<i32, 12> grow_by;
constexpr Field<u32, 16> free_fn;  // code address called with a slot before it is dropped, or 0
constexpr Field<u32, 20> data;
constexpr u32 size = 24;
static_assert(fields_fit(size, count, capacity, elem_size, grow_by, free_fn, data));
constexpr i32 default_grow_by = 8;
}  // namespace net_array

// A fixed set of array buckets; the caller's hash picks the bucket, its compare finds the element.
namespace net_hash {
constexpr Field<u32, 0> buckets;  // bucket_count words, each a net_array record
constexpr Field<i32, 4> bucket_count;
constexpr Field<u32, 8> free_fn;
constexpr Field<u32, 12> hash_fn;     // (element or key, bucket count) -> bucket index
constexpr Field<u32, 16> compare_fn;  // (key, element) -> 0 when equal
constexpr u32 size = 20;
static_assert(fields_fit(size, buckets, bucket_count, free_fn, hash_fn, compare_fn));
constexpr i32 bucket_grow_by = 4;
}  // namespace net_hash

// A running MD5 computation.
namespace net_md5_context {
constexpr u32 state = 0;  // four chaining words
constexpr Field<u32, 16> bits_low;
constexpr Field<u32, 20> bits_high;
constexpr u32 buffer = 24;  // the pending part of the current 64-byte block
constexpr u32 size = 88;
static_assert(fields_fit(size, bits_low, bits_high));
}  // namespace net_md5_context

// The digest's two constant tables of the game's data (no address known: a record of the state
// area that the start-up step fills): the padding block that ends a message, and the sixteen hex
// digits.
namespace net_md5_tables {
constexpr u32 padding = 0;
constexpr u32 digits = 64;
constexpr u32 size = 80;
}  // namespace net_md5_tables
