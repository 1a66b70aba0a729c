// The order a routine makes its counted accesses in (its calls of one kind, its loads of a place),
// read from the graph of its code, whatever the order its blocks are laid out in: the counted
// forms of the rules (`vcall`, `load K`, `store K`, an entry rule's `call FUNC K`) ask which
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
    std::vector<std::vector<u32>> succ;
    std::vector<u8> exit;
    u32 entry = 0;
};

// The order of the accesses at `sites` (their nodes, one each) as the routine's source puts them.
class SiteOrder {
public:
    SiteOrder(const RunGraph& g, std::vector<u32> sites);
    // Which site (an index into the sites) stands K-th (from 1; from the end where `from_end`),
    // or -1 with the reason where the graph fixes no one site there. `same` says of two sites
    // whether they give the rule the same answer (two that may each stand there leave it sure
    // then; null: none do); `name` names a site in a reason ("the call at 0x...").
    i32 nth(u32 k, bool from_end, const std::function<bool(size_t, size_t)>& same, const std::function<std::string(size_t)>& name,
            std::string* why);
    // The site K-th (from the end where `from_end`) of the one order that keeps every order the
    // graph fixes and puts, of two sites it leaves unordered (arms that exclude each other), the
    // one at the lower address first: the sites are given in address order. An answer that holds
    // only where the compiler kept the source's order of such arms.
    i32 nth_laid_out(u32 k, bool from_end) const;
    std::vector<u32> laid_out() const;  // that order: each site's index, first to last
    // Whether the code at `node` (site `site` of the sites, or -1 for another node) may stand
    // before the site K-th from the start (from the end: after the site K-th from the end). After
    // a refusal of nth for the budget or a cycle, true.
    bool may_stand_before(u32 node, i32 site, u32 k, bool from_end);
    // The most words of the bitsets of sites the strict order keeps per node in all; a routine
    // whose nodes times sites need more is refused with that reason.
    static constexpr u64 BITSET_WORDS_MAX = 1u << 20;

private:
    bool closure(std::string* why);  // the sites before and after each node, made once
    std::vector<std::vector<u32>> fwd_;  // the edges that go on forward (no loop's edge back to its head)
    std::vector<u32> sites_;
    std::vector<u32> walk_;   // the nodes reached, in a topological order of the forward edges, lowest address first
    bool cyclic_ = false;     // a cycle no loop's head makes: the walk broke it by address
    u32 words_ = 0;           // words of a bitset of the sites
    std::vector<u64> before_, after_;  // per node: the sites surely before it, surely after it
    int closed_ = 0;          // 0 not made, 1 made, -1 refused
    std::string refused_;
};
// The graph of the body [start, end) of a routine as its words say it, with no trace: a way leaves
// at a return, at a jump or branch out of the body, and past its last word; a jump through any
// other register goes where the words do not say, and the graph follows it nowhere. Empty, with
// the reason, where the body holds a call made on a condition (a linking branch that compares a
// register).
RunGraph body_graph(u32 start, u32 end, std::string* why);
// The graph of the trace's units (image_trace_model.h).
struct Trace;
RunGraph run_graph(const Trace& t);
// The node of the trace's unit at `pc`.
u32 run_node(const Trace& t, u32 pc);
}  // namespace image_analysis
