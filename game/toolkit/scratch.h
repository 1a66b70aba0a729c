// Host work lists for routines that run on every call of a hot path (tree walks, pending-node
// stacks): a finished list gives its storage back, and the next list takes it, so such a routine
// stops allocating once its lists have grown to their working size.
//
// Every live ScratchList owns a buffer of its own, taken from a free list of the running host
// thread. A routine entered again through a guest callback while its list is still live gets a
// second buffer: the outer call's contents stay as they were. A list comes back empty.
//
//     ScratchList<u32> pending;
//     pending->push_back(root);
//     tree_in_order(node, left, *pending);
#pragma once
#include <cstddef>
#include <utility>
#include <vector>

template <class T>
class ScratchList {
public:
    ScratchList() {
        std::vector<std::vector<T>>& s = spare();
        if (s.empty()) return;
        list_.swap(s.back());
        s.pop_back();
    }
    ~ScratchList() {
        list_.clear();
        if (list_.capacity() == 0 || list_.capacity() > KEEP_LIMIT) return;
        spare().push_back(std::move(list_));
    }
    ScratchList(const ScratchList&) = delete;
    ScratchList& operator=(const ScratchList&) = delete;

    std::vector<T>& operator*() { return list_; }
    std::vector<T>* operator->() { return &list_; }

private:
    // A buffer that grew beyond this many elements is not kept: one huge walk does not pin its
    // memory for the rest of the run.
    static constexpr std::size_t KEEP_LIMIT = std::size_t{1} << 16;

    // Storage given back on this thread, the latest last.
    static std::vector<std::vector<T>>& spare() {
        static thread_local std::vector<std::vector<T>> s;
        return s;
    }

    std::vector<T> list_;  // on the user's stack, like a local vector
};
