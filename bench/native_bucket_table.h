// A table in the registry's shape written natively, for the yardsticks of the property lookups:
// bucket starts over one record array, a key's bucket its low bits, the bucket walked in order.
#pragma once
#include <utility>
#include <vector>
#include "runtime/core/types.h"

struct NativeTable {
    std::vector<u16> starts;  // buckets + 1
    std::vector<std::pair<u32, const void*>> records;
    const void* find(u32 key) const {
        const u32 k = key & (u32)(starts.size() - 2);
        for (u32 i = starts[k]; i < starts[k + 1]; ++i)
            if (records[i].first == key) return records[i].second;
        return nullptr;
    }
};
// The table of `buckets` buckets (a power of two) over records already sorted by bucket.
inline NativeTable native_table(u32 buckets, const std::vector<std::pair<u32, const void*>>& sorted) {
    NativeTable t;
    t.records = sorted;
    for (u32 j = 0; j <= buckets; ++j) {
        u16 n = 0;
        for (const auto& r : sorted) n += (r.first & (buckets - 1)) < j ? 1 : 0;
        t.starts.push_back(n);
    }
    return t;
}
