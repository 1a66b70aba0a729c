// The order a routine makes its counted accesses in (its calls of one kind, its loads of a place),
// read from the graph of its code, whatever the order its blocks are laid out in: the counted
// forms of the rules (`vcall`, `load K`, `store K`, `arg`, an entry rule's `call FUNC K`) ask which
// access is the K-th the routine makes, from its start or from its end.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "runtime/core/types.h"

namespace image_analysis {
// A routine's code as a graph: each node (an instruction, or a jump or branch with its delay
// slot) with the nodes a way goes on to, and whether a way leaves the routine there. Every way
// starts at `entry`.
struct RunGraph {
    // Node u's successors are to[first[u]] .. to[first[u + 1] - 1].
    std::vector<u32> first;
    std::vector<u32> to;
    std::vector<u8> exit;
    u32 entry = 0;
    u32 size() const { return first.empty() ? 0u : (u32)first.size() - 1u; }
    // Whether every edge goes on to a higher node: then the graph has no cycle, and the order
    // of nodes a way reaches is their address order.
    bool rising() const;
};

// The order of the accesses at `sites` (their nodes, one each) as the routine's source puts them.
// Made in time linear in the routine's graph; each question about the K-th site costs the graph
// times K more at most (the sites on the counted side of it, each node keeping at most K), plus a
// walk from each site that may stand K-th, under the call order's budget.
class SiteOrder {
public:
    SiteOrder(const RunGraph& g, std::vector<u32> sites);
    // Which site (an index into the sites) stands K-th (from 1; from the end where `from_end`),
    // or -1 with the reason where the graph fixes no one site there. `same` says of two sites
    // whether they give the rule the same answer (two that may each stand there leave it sure
    // then; null: none do); `name` names a site in a reason ("the call at 0x...").
    i32 nth(u32 k, bool from_end, const std::function<bool(size_t, size_t)>& same, const std::function<std::string(size_t)>& name,
            std::string* why);
    // Whether the code at `node` (site `site` of the sites, or -1 for another node) may stand
    // before the site K-th from the start (from the end: after the site K-th from the end). Where
    // the order cannot say (a cycle, the budget), true.
    bool may_stand_before(u32 node, i32 site, u32 k, bool from_end);
    // The most steps one question may take (nodes times K for the sites on the counted side, and
    // the walks from the sites that may stand K-th): past it, the question is refused with a
    // reason that names the call order's budget.
    static constexpr u64 STEPS_MAX = 1u << 23;
    // The graph's edges that go on forward (node u's: forward_to()[forward_first()[u]] ..), the
    // nodes reached in a topological order of them, and whether a cycle no loop's head makes
    // broke that order (then the order is not the code's).
    const std::vector<u32>& forward_first() const { return fwd_first_; }
    const std::vector<u32>& forward_to() const { return fwd_to_; }
    const std::vector<u32>& walk() const { return walk_; }
    bool cyclic() const { return cyclic_; }

private:
    bool near_side(u32 k, bool from_end, std::string* why);  // near_ for (k, from_end), made once
    u32 near_count(u32 node) const { return node < near_n_.size() ? near_n_[node] : 0u; }
    u32 far_count(u32 node, u32 limit, u64* steps, bool from_end);  // sites past node, up to limit + 1
    std::vector<u32> fwd_first_, fwd_to_;  // the edges that go on forward (no loop's edge back to its head)
    std::vector<u32> back_first_, back_to_;  // the same edges reversed (made when needed)
    std::vector<u32> here_first_, here_;  // the sites at each node
    std::vector<u32> sites_;
    std::vector<u32> walk_;   // the nodes reached, in a topological order of the forward edges, lowest address first
    bool cyclic_ = false;     // a cycle no loop's head makes: the walk broke it by address
    // Per node, up to K sites that surely stand before it (from the end: after it), sorted, and
    // how many (K: K or more); made for one (K, side) at a time.
    u32 near_k_ = 0;
    int near_side_ = -1;  // 0 from the start, 1 from the end, -1 not made
    bool near_refused_ = false;
    std::string near_why_;
    std::vector<u32> near_, near_n_;
    std::vector<u32> stamp_;  // the far walks' marks
    u32 stamp_now_ = 0;
};
// The graph of the body [start, end) of a routine as its words say it, with no trace: a way leaves
// at a return, at a jump or branch out of the body, and past its last word. A jump through another
// register goes on to each label of its table where the words before it are a switch's bounded
// dispatch whose table's labels all lie in the body; any other goes where the words do not say,
// and the graph follows it nowhere. Empty, with
// the reason, where the body holds a call made on a condition (a linking branch that compares a
// register).
RunGraph body_graph(u32 start, u32 end, std::string* why);
// The graph of the trace's units (image_trace_model.h).
struct Trace;
RunGraph run_graph(const Trace& t);
// The node of the trace's unit at `pc`.
u32 run_node(const Trace& t, u32 pc);
}  // namespace image_analysis
