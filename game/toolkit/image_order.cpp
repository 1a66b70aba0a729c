// The order a routine's counted accesses stand in (image_order.h).
//
// What a counted form counts: the sites of one kind (a call to a routine, a call through a class
// table, a load of a place) in the order the routine's source has them, each site once, whether
// or not a way runs it (a rule reads a call made under a condition as a number too). A compiler
// may lay the blocks out in another order than the source's: it sinks a rare arm to the end, or
// puts a loop's test below its body. What it keeps is the graph: a node for each instruction (a
// jump or branch with its delay slot) and an edge for each way control may go on from it.
//
// The order taken from the graph. A loop's edge back to its head runs from a node the head
// dominates (every way from the entry to the node passes the head); every other edge of a
// routine's graph goes on to code the source has later: on from a statement to the next, into an
// arm of an `if` or a case of a `switch`, past an arm to the code after it, out of a loop to the
// code after it. So a way from site X to site D that takes no edge back to a loop's head says X
// stands before D in the source: X < D where D is reached from X so and X is not reached from D
// so (a pair each reached from the other stands in a cycle no loop's head makes, and is left
// unordered). That relation is a partial order (a chain of such ways is one such way), and the
// source's order of the sites is one of its linear extensions.
//
// Which site stands K-th. In the linear extensions of a finite partial order over n sites, a site
// takes exactly the places from (the sites below it) + 1 to n - (the sites above it). The site
// the source has K-th is therefore one of those whose range holds K; where every such site gives
// the rule the same answer, that answer is the source's K-th site's. The relation is read from
// the edges alone and compares no addresses, so the answer is the same on every layout of the
// same code. Where two such sites give different answers, the code does not fix which of them
// stands K-th, and the rule has none (the reason names two sites the graph leaves unordered).
// From the end, K-th from the end is (n + 1 - K)-th from the start.
//
// The `call` and `arg` forms take one linear extension instead (nth_laid_out): of the sites with
// nothing left below them, the one at the lowest address first. It keeps every order the graph
// fixes, so a rare arm moved below the code after it still comes first; between sites the graph
// leaves unordered (the arms of an `if`) it keeps the layout's order, which holds only where the
// compiler kept the arms in the source's order.
//
// A graph with edges missing (a way the trace did not follow) orders fewer pairs: the source's
// order is still one of its extensions, so the answer stays sure, or becomes a refusal; it never
// becomes another site. An edge the code does not have could order two sites wrongly: no graph
// here adds one.
#include "game/toolkit/image_order.h"
#include <algorithm>
#include <functional>
#include <queue>
#include "game/toolkit/format_text.h"
#include "game/toolkit/image_routines_model.h"
#include "game/toolkit/image_trace_model.h"
#include "runtime/core/mips_decoder.h"

namespace image_analysis {
namespace {
// The immediate dominator of each node reached from `entry` (its own for the entry; ~0u for a
// node no way reaches), by the iterative method over a reverse post-order.
std::vector<u32> dominators(const std::vector<std::vector<u32>>& succ, u32 entry, std::vector<u32>* rpo_index) {
    const u32 n = (u32)succ.size();
    std::vector<u32> post;
    std::vector<u8> state(n, 0);
    std::vector<std::pair<u32, u32>> stack;
    if (entry < n) stack.emplace_back(entry, 0), state[entry] = 1;
    while (!stack.empty()) {
        auto& [u, at] = stack.back();
        if (at < succ[u].size()) {
            const u32 v = succ[u][at++];
            if (!state[v]) state[v] = 1, stack.emplace_back(v, 0);
            continue;
        }
        post.push_back(u);
        stack.pop_back();
    }
    std::vector<u32>& order = *rpo_index;
    order.assign(n, ~0u);
    for (u32 k = 0; k < post.size(); ++k) order[post[k]] = (u32)post.size() - 1 - k;
    std::vector<std::vector<u32>> pred(n);
    for (u32 u = 0; u < n; ++u)
        if (order[u] != ~0u)
            for (const u32 v : succ[u]) pred[v].push_back(u);
    std::vector<u32> idom(n, ~0u);
    if (entry >= n) return idom;
    idom[entry] = entry;
    const auto meet = [&](u32 a, u32 b) {
        while (a != b) {
            while (order[a] > order[b]) a = idom[a];
            while (order[b] > order[a]) b = idom[b];
        }
        return a;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = post.rbegin(); it != post.rend(); ++it) {
            const u32 u = *it;
            if (u == entry) continue;
            u32 d = ~0u;
            for (const u32 p : pred[u])
                if (idom[p] != ~0u) d = d == ~0u ? p : meet(p, d);
            if (d != idom[u]) idom[u] = d, changed = true;
        }
    }
    return idom;
}
}  // namespace

SiteOrder::SiteOrder(const RunGraph& g, std::vector<u32> sites) : sites_(std::move(sites)) {
    const u32 n = (u32)g.succ.size();
    std::vector<std::vector<u32>> succ(n);
    for (u32 k = 0; k < n; ++k)
        for (const u32 x : g.succ[k])
            if (x < n) succ[k].push_back(x);
    std::vector<u32> rpo;
    const std::vector<u32> idom = dominators(succ, g.entry, &rpo);
    // The dominator tree's numbering: h dominates u where u's interval lies in h's.
    std::vector<std::vector<u32>> kids(n);
    for (u32 u = 0; u < n; ++u)
        if (idom[u] != ~0u && idom[u] != u) kids[idom[u]].push_back(u);
    std::vector<u32> in(n, 0), out(n, 0);
    u32 clock = 0;
    std::vector<std::pair<u32, u32>> stack;
    if (g.entry < n) stack.emplace_back(g.entry, 0), in[g.entry] = ++clock;
    while (!stack.empty()) {
        auto& [u, at] = stack.back();
        if (at < kids[u].size()) {
            const u32 v = kids[u][at++];
            in[v] = ++clock;
            stack.emplace_back(v, 0);
            continue;
        }
        out[u] = ++clock;
        stack.pop_back();
    }
    const auto dominates = [&](u32 h, u32 u) { return in[h] != 0 && in[u] != 0 && in[h] <= in[u] && out[u] <= out[h]; };
    fwd_.resize(n);
    std::vector<u32> ins(n, 0);
    for (u32 u = 0; u < n; ++u) {
        if (idom[u] == ~0u) continue;  // no way reaches it
        for (const u32 v : succ[u])
            if (!dominates(v, u)) fwd_[u].push_back(v), ++ins[v];
    }
    // Kahn's walk over the nodes reached, the lowest address first among those with nothing left
    // before them; where a cycle leaves none, the lowest node not yet walked goes on.
    std::priority_queue<u32, std::vector<u32>, std::greater<u32>> ready;
    std::vector<u8> walked(n, 0);
    u32 left = 0;
    for (u32 u = 0; u < n; ++u) {
        if (idom[u] == ~0u) continue;
        ++left;
        if (ins[u] == 0) ready.push(u);
    }
    walk_.reserve(left);
    for (u32 low = 0; left > 0;) {
        if (ready.empty()) {
            cyclic_ = true;
            while (low < n && (idom[low] == ~0u || walked[low])) ++low;
            ins[low] = 0;
            ready.push(low);
        }
        const u32 u = ready.top();
        ready.pop();
        if (walked[u]) continue;
        walked[u] = 1;
        --left;
        walk_.push_back(u);
        for (const u32 v : fwd_[u])
            if (!walked[v] && ins[v] > 0 && --ins[v] == 0) ready.push(v);
    }
}

bool SiteOrder::closure(std::string* why) {
    if (closed_ == 0) {
        const u32 n = (u32)fwd_.size();
        words_ = (u32)((sites_.size() + 63u) / 64u);
        if (cyclic_) {
            refused_ = "its code's ways make a cycle no loop's head makes";
            closed_ = -1;
        } else if ((u64)n * words_ > BITSET_WORDS_MAX) {
            refused_ = "its " + std::to_string(n) + " units and " + std::to_string(sites_.size()) + " sites are past the budget of the order (" +
                       std::to_string(BITSET_WORDS_MAX) + " words of bitsets)";
            closed_ = -1;
        } else {
            before_.assign((size_t)n * words_, 0);
            after_.assign((size_t)n * words_, 0);
            std::vector<u32> at(n, ~0u);  // the walk's place of each node
            for (u32 k = 0; k < walk_.size(); ++k) at[walk_[k]] = k;
            std::vector<std::vector<u32>> here(n);
            for (u32 j = 0; j < sites_.size(); ++j)
                if (sites_[j] < n) here[sites_[j]].push_back(j);
            const auto row = [&](std::vector<u64>& v, u32 u) { return &v[(size_t)u * words_]; };
            // Before: along the walk, each node's sites and what stands before them flow on.
            for (const u32 u : walk_)
                for (const u32 v : fwd_[u]) {
                    u64* to = row(before_, v);
                    const u64* from = row(before_, u);
                    for (u32 w = 0; w < words_; ++w) to[w] |= from[w];
                    for (const u32 j : here[u]) to[j / 64u] |= 1ull << (j % 64u);
                }
            for (auto it = walk_.rbegin(); it != walk_.rend(); ++it)
                for (const u32 v : fwd_[*it]) {
                    u64* to = row(after_, *it);
                    const u64* from = row(after_, v);
                    for (u32 w = 0; w < words_; ++w) to[w] |= from[w];
                    for (const u32 j : here[v]) to[j / 64u] |= 1ull << (j % 64u);
                }
            closed_ = 1;
        }
    }
    if (closed_ < 0 && why) *why = refused_;
    return closed_ > 0;
}

bool SiteOrder::may_stand_before(u32 node, i32 site, u32 k, bool from_end) {
    if (!closure(nullptr)) return true;
    if (node >= fwd_.size()) return true;
    // The sites that surely stand on the far side of it: fewer than K (K-1 for a site itself)
    // leave it a place on the counted side.
    const u64* bits = &(from_end ? after_ : before_)[(size_t)node * words_];
    u32 sure = 0;
    for (u32 w = 0; w < words_; ++w) sure += (u32)__builtin_popcountll(bits[w]);
    return sure + (site >= 0 ? 1u : 0u) < k;
}

i32 SiteOrder::nth(u32 k, bool from_end, const std::function<bool(size_t, size_t)>& same,
                   const std::function<std::string(size_t)>& name, std::string* why) {
    if (!closure(why)) return -1;
    const size_t n = sites_.size();
    const auto bit = [&](const std::vector<u64>& v, u32 node, size_t j) {
        return node < fwd_.size() && ((v[(size_t)node * words_ + j / 64u] >> (j % 64u)) & 1u) != 0;
    };
    const auto less = [&](size_t a, size_t b) { return sites_[a] != sites_[b] && bit(after_, sites_[a], b); };
    const auto count = [&](const std::vector<u64>& v, u32 node) {
        u32 c = 0;
        for (u32 w = 0; node < fwd_.size() && w < words_; ++w) c += (u32)__builtin_popcountll(v[(size_t)node * words_ + w]);
        return c;
    };
    const u32 place = from_end ? (u32)n + 1u - k : k;
    std::vector<size_t> can;  // the sites that may stand at that place
    for (size_t i = 0; i < n; ++i) {
        const u32 below = count(before_, sites_[i]), above = count(after_, sites_[i]);
        if (below + 1u <= place && place <= (u32)n - above) can.push_back(i);
    }
    if (can.empty()) {
        *why = "no site stands number " + std::to_string(k);  // no partial order leaves a place empty
        return -1;
    }
    const size_t first = can.front();
    for (const size_t c : can) {
        if (c == first || (same && same(first, c))) continue;
        // Two sites of different answers: name two the graph leaves unordered, the two themselves
        // or one of them and a third.
        size_t x = first, y = c;
        if (less(x, y) || less(y, x))
            for (size_t j = 0; j < n; ++j) {
                if (j != x && !less(j, x) && !less(x, j)) { y = j; break; }
                if (j != c && !less(j, c) && !less(c, j)) { x = c, y = j; break; }
            }
        std::string text = name(std::min(x, y));
        text += " and ";
        text += name(std::max(x, y));
        text += " stand in no order the code fixes: ";
        if (std::min(x, y) == first && std::max(x, y) == c) {
            text += "either";
        } else {
            text += name(first);
            text += " and ";
            text += name(c);
            text += " each";
        }
        text += " may be number " + std::to_string(k) + (from_end ? " from the end" : "");
        *why = std::move(text);
        return -1;
    }
    return (i32)first;
}

i32 SiteOrder::nth_laid_out(u32 k, bool from_end) const {
    const std::vector<u32> line = laid_out();
    if (k == 0 || k > line.size()) return -1;
    return (i32)line[from_end ? line.size() - k : k - 1];
}

std::vector<u32> SiteOrder::laid_out() const {
    const u32 n = (u32)fwd_.size();
    std::vector<std::vector<u32>> here(n);
    for (u32 j = 0; j < sites_.size(); ++j)
        if (sites_[j] < n) here[sites_[j]].push_back(j);
    std::vector<u32> line;
    std::vector<u8> placed(sites_.size(), 0);
    for (const u32 u : walk_)
        for (const u32 j : here[u]) line.push_back(j), placed[j] = 1;
    // A site no way of the graph reaches (code reached only through a jump through a register)
    // stands in no order with any other: before the first site of a higher address.
    for (u32 j = 0; j < sites_.size(); ++j) {
        if (placed[j]) continue;
        auto at = std::find_if(line.begin(), line.end(), [&](u32 x) { return x > j; });
        line.insert(at, j);
    }
    return line;
}

RunGraph body_graph(u32 start, u32 end, std::string* why) {
    RunGraph g;
    if (end <= start) return g;
    const u32 n = (end - start) / 4u;
    g.succ.resize(n);
    g.exit.assign(n, 0);
    const auto node = [&](u32 pc) { return (pc - start) / 4u; };
    const auto inside = [&](u32 pc) { return pc >= start && pc < end; };
    // A way on to `pc`: a node of the body, or out of it.
    const auto on = [&](u32 from, u32 pc) {
        if (inside(pc)) g.succ[node(from)].push_back(node(pc));
        else g.exit[node(from)] = 1;
    };
    for (u32 pc = start; pc < end; pc += 4) {
        const mips::Insn i = op::at(pc);
        if (i.op == mips::Op::other && (i.word >> 26) == 0x12u && ((i.word >> 21) & 31u) == 8u) {
            // A branch on a condition of the vector unit (bvf, bvt and their likely forms).
            on(pc, pc + 4u + ((u32)(i32)(i16)(i.word & 0xFFFFu) << 2));
            on(pc, pc + 8);
            continue;
        }
        if (!mips::has_delay_slot(i.op)) {
            if (i.op != mips::Op::break_) on(pc, pc + 4);  // a trap ends the program: no way goes on
            continue;
        }
        const bool linking = op::linking_branch(i);
        if (linking && !(i.op == mips::Op::bgezal && i.rs == 0)) {
            *why = format_text("the call at 0x%08X is made on a condition", pc);
            return RunGraph{};
        }
        if (mips::is_call(i.op)) {
            on(pc, pc + 8);  // the callee returns past the delay slot
        } else if (mips::is_branch(i.op)) {
            on(pc, i.target);
            const bool always = (i.op == mips::Op::beq || i.op == mips::Op::beql) ? i.rs == i.rt : (i.op == mips::Op::bgez && i.rs == 0);
            if (!always) on(pc, pc + 8);
        } else if (i.op == mips::Op::j) {
            on(pc, i.target);
        } else {
            // A return; or a jump through another register (a jump table's, a computed tail
            // call's), where the words do not say where it goes: the graph follows it nowhere, so
            // it orders nothing it does not know (code reached only through it stands unordered).
            g.exit[node(pc)] = 1;
        }
    }
    return g;
}

RunGraph run_graph(const Trace& t) {
    RunGraph g;
    const u32 n = (u32)t.succ.size();
    g.succ.resize(n);
    g.exit.assign(n, 0);
    for (u32 k = 0; k < n; ++k) {
        for (const u32 x : t.succ[k])
            if (x >= t.entry && (x - t.entry) / 4u < n) g.succ[k].push_back((x - t.entry) / 4u);
        g.exit[k] = k < t.exit.size() ? t.exit[k] : 0;
    }
    g.entry = 0;
    return g;
}

u32 run_node(const Trace& t, u32 pc) { return pc >= t.entry ? (pc - t.entry) / 4u : ~0u; }
}  // namespace image_analysis
