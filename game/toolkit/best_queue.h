// A host-side queue beside a best-first search whose open set lives in guest memory (a flag per
// record, a list of entries): the candidates (total, index) in the order the guest's own scan
// picks them, the lowest total first and, among equal totals, the lowest index. The guest
// structure stays the truth: a candidate is only a hint, and `best` drops the ones the caller
// finds gone (the record closed, its total changed, the entry moved). So a queue may hold
// several candidates of one index; the searches push one whenever a total is written.
//
// NaN totals are never pushed: the guest's scans compare with `<`, so such a record is never
// picked. Storage comes from a ScratchList, so a search does not allocate once it has grown.
#pragma once
#include <algorithm>
#include <cstring>
#include "game/toolkit/scratch.h"
#include "runtime/core/types.h"

struct BestCandidate {
    float total;
    u32 index;
};

// Bit-for-bit equality of two totals (so 0 and -0 are told apart, and a NaN never matches).
inline bool same_total(float a, float b) {
    u32 x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y && a == a;
}

class BestQueue {
public:
    void clear() { list_->clear(); }
    size_t size() { return list_->size(); }
    void push(float total, u32 index) {
        if (total != total) return;
        list_->push_back({total, index});
        std::push_heap(list_->begin(), list_->end(), later);
    }
    // The best candidate that `still` (const BestCandidate&) → bool) says is current, into `out`;
    // the ones before it that are not are dropped. False when none is left.
    template <class Still>
    bool best(Still&& still, BestCandidate& out) {
        while (!list_->empty()) {
            const BestCandidate& top = list_->front();
            if (still(top)) {
                out = top;
                return true;
            }
            pop();
        }
        return false;
    }
    // Drops the best candidate.
    void pop() {
        std::pop_heap(list_->begin(), list_->end(), later);
        list_->pop_back();
    }

private:
    // The heap keeps its largest element first: "later" makes that the one picked first.
    static bool later(const BestCandidate& a, const BestCandidate& b) {
        if (a.total < b.total) return false;
        if (b.total < a.total) return true;
        return a.index > b.index;
    }
    ScratchList<BestCandidate> list_;
};
