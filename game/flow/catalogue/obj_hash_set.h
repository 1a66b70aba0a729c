// The object hash sets of the flow: a power-of-two array of bucket chains whose nodes point at
// records keyed by their identity word, with a walk counter that defers removals while a walk
// is open and optional hooks that hand out and take back nodes.
#pragma once
#include "game/toolkit/toolkit.h"

namespace hset {
constexpr Field<u32, 0> buckets;
constexpr Field<u32, 4> size;  // a power of two
constexpr Field<u32, 8> walks;
constexpr Field<u32, 12> count;
constexpr Field<u32, 16> allocate;
constexpr Field<u32, 20> release;
constexpr u32 record_size = 24;
static_assert(fields_fit(record_size, buckets, size, walks, count, allocate, release));
}  // namespace hset
namespace hnode {
constexpr Field<u32, 0> item;
constexpr Field<u32, 4> next;
constexpr Field<u8, 8> deleted;
constexpr u32 size = 12;
static_assert(fields_fit(size, item, next, deleted));
}  // namespace hnode
namespace hiter {
constexpr Field<u32, 0> table;
constexpr Field<u32, 4> bucket;
constexpr Field<u32, 8> node;
constexpr u32 size = 12;
static_assert(fields_fit(size, table, bucket, node));
}  // namespace hiter
