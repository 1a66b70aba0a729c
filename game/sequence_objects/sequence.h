// Shared pieces of the sequence system: the walk hold of its keyed trees and the registry of
// scopes. A scope is the four-tree record of game/objects_a/handler_context.h (every node filed
// by name, the running ones, those waiting to start and those waiting to stop); the registry
// keeps one whole scope in each of its nodes.
#pragma once
#include <functional>
#include "game/engine/keyed_tree.h"
#include "game/gameobjects/model/handler_context.h"
#include "game/toolkit/toolkit.h"

// Holds a tree busy for one walk over it. A callback may walk the same tree again, and the inner
// walk must not free what the outer one still visits, so the hold counts walks in the tree's
// second guard word and restores both guards as it found them. Only a hold on a tree nobody held
// before carries out the removals that waited (`outermost`).
class TreeWalkHold {
public:
    explicit TreeWalkHold(u32 tree);
    ~TreeWalkHold();
    TreeWalkHold(const TreeWalkHold&) = delete;
    TreeWalkHold& operator=(const TreeWalkHold&) = delete;
    bool outermost() const { return depth_ == 0 && flag_ == 0; }

private:
    u32 tree_, depth_;
    u8 flag_;
};

// The scope filed under `key` in the registry (its parent chain too), or 0.
u32 sequence_scope_find(u32 key);

// Runs `step` on every registered scope, in post-order, while the registry is held (releases made
// meanwhile wait for the end of the walk); `step` answers false to end the walk early. With
// `with_current` each scope is the current one during its step and the current scope is put
// back afterwards. A current scope that one of the waiting releases destroyed is current no more.
void sequence_registry_walk(CpuContext& ctx, bool with_current, const std::function<bool(u32 scope)>& step);

// The statistics record a node keeps while they are switched on.
namespace stats {
constexpr Field<u8, 0> active;
constexpr Field<u32, 4> load_total;
constexpr Field<u32, 8> load_largest;
constexpr Field<float, 12> frame_least;
constexpr Field<float, 16> frame_sum;
constexpr Field<u32, 20> updates;
constexpr u32 size = 24;
static_assert(fields_fit(size, active, load_total, load_largest, frame_least, frame_sum, updates));
}  // namespace stats
