// The sort behind the guest qsort, over any store of elements: median-of-three quicksort,
// heapsort beyond a depth limit, insertion sort for short runs. Every index stays inside the
// range whatever the order answers. The guest qsort runs it on guest bytes with a guest
// comparator; host code that sorts records it holds itself runs the very same steps through
// `libc::sort_like_qsort`, so equal keys end up in the order qsort would leave them in.
#pragma once
#include <utility>
#include "runtime/core/types.h"

namespace libc_detail {
// The depth limit qsort starts with for `count` elements.
inline int introsort_depth(u32 count) {
    int depth = 0;
    for (u32 n = count; n > 1; n >>= 1) depth += 2;
    return depth;
}

// `ops.less(i, j)`: does element i go before element j; `ops.swap(i, j)`: i and j trade places
// (i != j).
template <typename Ops>
class Introsort {
public:
    explicit Introsort(Ops& ops) : ops_(ops) {}

    void sort(u32 lo, u32 hi, int depth) {
        while (hi - lo > 12) {
            if (depth-- == 0) {
                heapsort(lo, hi);
                return;
            }
            const u32 mid = lo + (hi - lo) / 2;
            if (less(mid, lo)) swap(mid, lo);
            if (less(hi - 1, mid)) {
                swap(hi - 1, mid);
                if (less(mid, lo)) swap(mid, lo);
            }
            swap(lo, mid);  // the pivot waits at lo
            u32 i = lo, j = hi;
            for (;;) {
                do ++i;
                while (i < hi && less(i, lo));
                do --j;
                while (j > lo && less(lo, j));
                if (i >= j) break;
                swap(i, j);
            }
            swap(lo, j);
            // Recurse into the smaller side, loop on the larger.
            if (j - lo < hi - j - 1) {
                sort(lo, j, depth);
                lo = j + 1;
            } else {
                sort(j + 1, hi, depth);
                hi = j;
            }
        }
        for (u32 i = lo + 1; i < hi; ++i)
            for (u32 j = i; j > lo && less(j, j - 1); --j) swap(j, j - 1);
    }

private:
    bool less(u32 i, u32 j) { return ops_.less(i, j); }
    void swap(u32 i, u32 j) {
        if (i != j) ops_.swap(i, j);
    }
    // Heap of the elements lo..hi-1 with 1-based positions.
    void sift(u32 lo, u32 k, u32 n) {
        while (2 * k <= n) {
            u32 c = 2 * k;
            if (c < n && less(lo + c - 1, lo + c)) ++c;
            if (!less(lo + k - 1, lo + c - 1)) break;
            swap(lo + k - 1, lo + c - 1);
            k = c;
        }
    }
    void heapsort(u32 lo, u32 hi) {
        const u32 n = hi - lo;
        for (u32 k = n / 2; k >= 1; --k) sift(lo, k, n);
        for (u32 m = n; m > 1; --m) {
            swap(lo, lo + m - 1);
            sift(lo, 1, m - 1);
        }
    }

    Ops& ops_;
};
}  // namespace libc_detail

namespace libc {
// Sorts `count` host records as qsort sorts an array whose comparator answers below zero exactly
// when `less(a, b)`: the same comparisons and the same exchanges, so the same final order,
// equal keys included.
template <typename T, typename Less>
void sort_like_qsort(T* items, u32 count, Less less) {
    if (count < 2) return;
    struct Adapter {
        T* items;
        Less& lt;
        bool less(u32 i, u32 j) { return lt(items[i], items[j]); }
        void swap(u32 i, u32 j) { std::swap(items[i], items[j]); }
    } ops{items, less};
    libc_detail::Introsort<Adapter>(ops).sort(0, count, libc_detail::introsort_depth(count));
}
}  // namespace libc
