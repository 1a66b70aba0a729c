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
// stands K-th, and the rule has none (the reason names two of them).
// From the end, K-th from the end is (n + 1 - K)-th from the start.
//
// What it costs. The graph's forward edges and a topological order of them are read once, in
// time linear in the routine. A question about the K-th site from the start needs, of each site,
// whether K or more sites surely stand before it (a node keeps at most K of the sites before it,
// merged along the order: the nodes times K) and, of the few left, whether more than n - K
// surely stand after it (a walk from the site, which stops once it has met that many). A site
// that gives the answer an earlier one gave needs no walk: it cannot change the answer. From the
// end, the same with the sides swapped. A question past the call order's budget is refused with
// a reason that names it.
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
#include "game/toolkit/image_routines.h"
#include "game/toolkit/image_routines_model.h"
#include "game/toolkit/image_trace_model.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/mips_decoder.h"

namespace image_analysis {
namespace {
const char* const ORDER_BUDGET = "the call order's budget";

// Lists, for each of n keys, the values of the pairs with that key, in the order given: the
// values of key u are out[first[u]] .. out[first[u + 1] - 1].
void group(u32 n, const std::vector<std::pair<u32, u32>>& pairs, std::vector<u32>* first, std::vector<u32>* out) {
    first->assign(n + 1u, 0);
    for (const auto& p : pairs) ++(*first)[p.first + 1u];
    for (u32 u = 0; u < n; ++u) (*first)[u + 1u] += (*first)[u];
    out->assign(pairs.size(), 0);
    std::vector<u32> at(first->begin(), first->end() - 1);
    for (const auto& p : pairs) (*out)[at[p.first]++] = p.second;
}

// Merges the sorted lists a (na) and b (nb) into out, each value once, keeping at most cap of the
// lowest: how many it kept.
u32 merge_capped(const u32* a, u32 na, const u32* b, u32 nb, u32 cap, u32* out) {
    u32 i = 0, j = 0, n = 0;
    while (n < cap && (i < na || j < nb)) {
        u32 v;
        if (j >= nb || (i < na && a[i] < b[j])) v = a[i++];
        else if (i >= na || b[j] < a[i]) v = b[j++];
        else v = a[i++], ++j;
        out[n++] = v;
    }
    return n;
}
}  // namespace

bool RunGraph::rising() const {
    for (u32 u = 0; u < size(); ++u)
        for (u32 e = first[u]; e < first[u + 1u]; ++e)
            if (to[e] <= u) return false;
    return true;
}

SiteOrder::SiteOrder(const RunGraph& g, std::vector<u32> sites) : sites_(std::move(sites)) {
    const u32 n = g.size();
    std::vector<std::pair<u32, u32>> pairs;
    const auto place_sites = [&] {
        pairs.clear();
        for (u32 j = 0; j < sites_.size(); ++j)
            if (sites_[j] < n) pairs.emplace_back(sites_[j], j);
        group(n, pairs, &here_first_, &here_);
    };
    // Where every edge goes on to a higher node, the graph has no cycle and so no loop: every
    // edge goes forward, and the nodes a way reaches, lowest first, are the walk (the one order
    // Kahn's walk below would take).
    if (g.rising()) {
        std::vector<u8> reached(n, 0);
        if (g.entry < n) reached[g.entry] = 1;
        for (u32 u = 0; u < n; ++u) {
            if (!reached[u]) continue;
            walk_.push_back(u);
            for (u32 e = g.first[u]; e < g.first[u + 1u]; ++e)
                if (g.to[e] < n) reached[g.to[e]] = 1, pairs.emplace_back(u, g.to[e]);
        }
        group(n, pairs, &fwd_first_, &fwd_to_);
        place_sites();
        return;
    }
    // A depth-first walk from the entry: the post-order of the nodes it reaches.
    std::vector<u32> post;
    post.reserve(n);
    {
        std::vector<u8> seen(n, 0);
        std::vector<std::pair<u32, u32>> stack;  // a node and its next edge
        if (g.entry < n) stack.emplace_back(g.entry, g.first[g.entry]), seen[g.entry] = 1;
        while (!stack.empty()) {
            const u32 u = stack.back().first;
            if (stack.back().second < g.first[u + 1u]) {
                const u32 v = g.to[stack.back().second++];
                if (v < n && !seen[v]) seen[v] = 1, stack.emplace_back(v, g.first[v]);
                continue;
            }
            post.push_back(u);
            stack.pop_back();
        }
    }
    const u32 m = (u32)post.size();
    std::vector<u32> rpo(n, ~0u);  // each reached node's place in the reverse post-order
    for (u32 k = 0; k < m; ++k) rpo[post[k]] = m - 1u - k;
    for (u32 u = 0; u < n; ++u)
        if (rpo[u] != ~0u)
            for (u32 e = g.first[u]; e < g.first[u + 1u]; ++e)
                if (g.to[e] < n) pairs.emplace_back(g.to[e], u);
    std::vector<u32> pred_first, pred;
    group(n, pairs, &pred_first, &pred);
    // The immediate dominator of each reached node (the entry its own), by the iterative method
    // over the reverse post-order.
    std::vector<u32> idom(n, ~0u);
    if (m > 0) idom[g.entry] = g.entry;
    const auto meet = [&](u32 a, u32 b) {
        while (a != b) {
            while (rpo[a] > rpo[b]) a = idom[a];
            while (rpo[b] > rpo[a]) b = idom[b];
        }
        return a;
    };
    for (bool changed = m > 1; changed;) {
        changed = false;
        for (u32 k = m - 1u; k-- > 0;) {
            const u32 u = post[k];
            u32 d = ~0u;
            for (u32 e = pred_first[u]; e < pred_first[u + 1u]; ++e)
                if (idom[pred[e]] != ~0u) d = d == ~0u ? pred[e] : meet(pred[e], d);
            if (d != idom[u]) idom[u] = d, changed = true;
        }
    }
    // The dominator tree's numbering: h dominates u where u's interval lies in h's.
    pairs.clear();
    for (u32 u = 0; u < n; ++u)
        if (idom[u] != ~0u && idom[u] != u) pairs.emplace_back(idom[u], u);
    std::vector<u32> kid_first, kid;
    group(n, pairs, &kid_first, &kid);
    std::vector<u32> in(n, 0), out(n, 0);
    {
        u32 clock = 0;
        std::vector<std::pair<u32, u32>> stack;
        if (m > 0) stack.emplace_back(g.entry, kid_first[g.entry]), in[g.entry] = ++clock;
        while (!stack.empty()) {
            const u32 u = stack.back().first;
            if (stack.back().second < kid_first[u + 1u]) {
                const u32 v = kid[stack.back().second++];
                in[v] = ++clock;
                stack.emplace_back(v, kid_first[v]);
                continue;
            }
            out[u] = ++clock;
            stack.pop_back();
        }
    }
    const auto dominates = [&](u32 h, u32 u) { return in[h] != 0 && in[u] != 0 && in[h] <= in[u] && out[u] <= out[h]; };
    pairs.clear();
    std::vector<u32> ins(n, 0);
    for (u32 u = 0; u < n; ++u) {
        if (idom[u] == ~0u) continue;  // no way reaches it
        for (u32 e = g.first[u]; e < g.first[u + 1u]; ++e) {
            const u32 v = g.to[e];
            if (v < n && !dominates(v, u)) pairs.emplace_back(u, v), ++ins[v];
        }
    }
    group(n, pairs, &fwd_first_, &fwd_to_);
    place_sites();
    // Kahn's walk over the nodes reached, the lowest address first among those with nothing left
    // before them; where a cycle leaves none, the lowest node not yet walked goes on.
    std::priority_queue<u32, std::vector<u32>, std::greater<u32>> ready;
    std::vector<u8> walked(n, 0);
    for (u32 u = 0; u < n; ++u)
        if (idom[u] != ~0u && ins[u] == 0) ready.push(u);
    walk_.reserve(m);
    for (u32 low = 0, left = m; left > 0;) {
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
        for (u32 e = fwd_first_[u]; e < fwd_first_[u + 1u]; ++e) {
            const u32 v = fwd_to_[e];
            if (!walked[v] && ins[v] > 0 && --ins[v] == 0) ready.push(v);
        }
    }
}

bool SiteOrder::near_side(u32 k, bool from_end, std::string* why) {
    if (near_side_ != (int)from_end || near_k_ != k) {
        near_side_ = (int)from_end;
        near_k_ = k;
        near_refused_ = false;
        near_.clear();
        near_n_.clear();
        const u32 n = (u32)fwd_first_.size() - 1u;
        const u64 steps = ((u64)n + fwd_to_.size() + sites_.size()) * k;
        if (cyclic_) {
            near_refused_ = true;
            near_why_ = "its code's ways make a cycle no loop's head makes";
        } else if (steps > STEPS_MAX) {
            near_refused_ = true;
            near_why_ = format_text("its %u units and %u sites, counted to number %u, are past %s (%llu steps)", n, (unsigned)sites_.size(), k,
                                    ORDER_BUDGET, (unsigned long long)STEPS_MAX);
            image_budget_spent(ORDER_BUDGET, format_text("the order of a routine's %u units and %u sites, counted to number %u, was not read", n,
                                                         (unsigned)sites_.size(), k));
        } else if (k > 0) {
            near_.assign((size_t)n * k, 0);
            near_n_.assign(n, 0);
            std::vector<u32> side(k), merged(k);
            const auto row = [&](u32 u) { return &near_[(size_t)u * k]; };
            // What node u hands on: the sites on its near side and its own.
            const auto with_own = [&](u32 u) {
                const u32 c = merge_capped(row(u), near_n_[u], &here_[here_first_[u]], here_first_[u + 1u] - here_first_[u], k, side.data());
                return c;
            };
            const auto take = [&](u32 to, u32 c) {
                const u32 got = merge_capped(row(to), near_n_[to], side.data(), c, k, merged.data());
                std::copy(merged.begin(), merged.begin() + got, row(to));
                near_n_[to] = got;
            };
            if (!from_end) {
                for (const u32 u : walk_) {
                    const u32 c = with_own(u);
                    for (u32 e = fwd_first_[u]; e < fwd_first_[u + 1u]; ++e) take(fwd_to_[e], c);
                }
            } else {
                for (auto it = walk_.rbegin(); it != walk_.rend(); ++it)
                    for (u32 e = fwd_first_[*it]; e < fwd_first_[*it + 1u]; ++e) take(*it, with_own(fwd_to_[e]));
            }
        }
    }
    if (near_refused_ && why) *why = near_why_;
    return !near_refused_;
}

u32 SiteOrder::far_count(u32 node, u32 limit, u64* steps, bool from_end) {
    const u32 n = (u32)fwd_first_.size() - 1u;
    if (node >= n) return 0;
    if (from_end && back_first_.empty()) {
        std::vector<std::pair<u32, u32>> pairs;
        for (u32 u = 0; u < n; ++u)
            for (u32 e = fwd_first_[u]; e < fwd_first_[u + 1u]; ++e) pairs.emplace_back(fwd_to_[e], u);
        group(n, pairs, &back_first_, &back_to_);
    }
    const std::vector<u32>& first = from_end ? back_first_ : fwd_first_;
    const std::vector<u32>& to = from_end ? back_to_ : fwd_to_;
    if (stamp_.size() != n) stamp_.assign(n, 0);
    if (++stamp_now_ == 0) std::fill(stamp_.begin(), stamp_.end(), 0), stamp_now_ = 1;
    std::vector<u32> stack{node};
    stamp_[node] = stamp_now_;
    u32 count = 0;
    while (!stack.empty() && count <= limit && *steps <= STEPS_MAX) {
        const u32 u = stack.back();
        stack.pop_back();
        ++*steps;
        for (u32 e = first[u]; e < first[u + 1u]; ++e) {
            const u32 v = to[e];
            if (stamp_[v] == stamp_now_) continue;
            stamp_[v] = stamp_now_;
            count += here_first_[v + 1u] - here_first_[v];
            stack.push_back(v);
        }
    }
    return count;
}

bool SiteOrder::may_stand_before(u32 node, i32 site, u32 k, bool from_end) {
    if (!near_side(k, from_end, nullptr)) return true;
    // The sites that surely stand on the far side of it: fewer than K (K-1 for a site itself)
    // leave it a place on the counted side.
    return near_count(node) + (site >= 0 ? 1u : 0u) < k;
}

i32 SiteOrder::nth(u32 k, bool from_end, const std::function<bool(size_t, size_t)>& same,
                   const std::function<std::string(size_t)>& name, std::string* why) {
    const u32 n = (u32)sites_.size();
    if (k == 0 || k > n) {
        *why = "no site stands number " + std::to_string(k);
        return -1;
    }
    if (!near_side(k, from_end, why)) return -1;
    // A site may stand K-th where fewer than K sites surely stand on its near side and no more
    // than n - K on its far side. Of the sites that give the first one's answer, none is walked.
    u64 steps = 0;
    i32 first = -1;
    for (u32 i = 0; i < n; ++i) {
        if (near_count(sites_[i]) >= k || (first >= 0 && same && same((size_t)first, i))) continue;
        const u32 far = far_count(sites_[i], n - k, &steps, from_end);
        if (steps > STEPS_MAX) {
            *why = format_text("the walks from its %u sites that may stand number %u are past %s (%llu steps)", n, k, ORDER_BUDGET,
                               (unsigned long long)STEPS_MAX);
            image_budget_spent(ORDER_BUDGET, format_text("the walks from a routine's %u sites that may stand number %u stopped", n, k));
            return -1;
        }
        if (far > n - k) continue;
        if (first < 0) {
            first = (i32)i;
            continue;
        }
        std::string text = name((size_t)first);
        text += " and ";
        text += name(i);
        text += " may each be number " + std::to_string(k) + (from_end ? " from the end" : "") + ": the code's ways leave their order open";
        *why = std::move(text);
        return -1;
    }
    if (first < 0) *why = "no site stands number " + std::to_string(k);  // no partial order leaves a place empty
    return first;
}

// The labels of the jump table a `jr` at `jr` dispatches through, where the words just before it
// are a switch's dispatch: an index tested against a bound N (`sltiu t, i, N` and a `beq t, zero`
// to the default way, whose delay slot runs on both ways), the index scaled by four and added to
// a constant address, the target loaded from there. The table's N words must each be an aligned
// address in [start, end). `guard` is where the bound's branch stands. False where the words are
// no such dispatch or a word of the table is no such label.
bool table_labels(u32 start, u32 end, u32 jr, u32* guard, std::vector<u32>* labels) {
    constexpr u32 BACK = 12;
    enum class K : u8 { none, konst, test, scaled, address, target };
    struct Reg {
        K k = K::none;
        u32 v = 0;      // the constant, the table's address, the loaded word's address
        u32 bound = 0;  // how many words the index may reach (test, scaled, address, target)
        u8 of = 0;      // the register the bound's test reads (test)
    } r[32];
    u32 bounded[32] = {};  // per register, the bound a taken test leaves it under (0: none)
    u32 guard_at = 0;
    const u8 through = op::at(jr).rs;
    for (u32 pc = jr >= start + 4 * BACK ? jr - 4 * BACK : start; pc < jr; pc += 4) {
        const mips::Insn i = op::at(pc);
        const auto is = [&](u8 k, K kind) { return k < 32 && r[k].k == kind; };
        if (mips::has_delay_slot(i.op)) {
            if (i.op == mips::Op::beq && i.rt == 0 && is(i.rs, K::test)) {
                // The way on past it holds the index under the bound.
                bounded[r[i.rs].of] = r[i.rs].bound;
                guard_at = pc;
            } else {
                for (Reg& x : r) x = Reg{};
                std::fill(std::begin(bounded), std::end(bounded), 0u);
                guard_at = 0;
            }
            continue;
        }
        Reg now;
        if (i.op == mips::Op::lui) {
            now = {K::konst, (u32)i.imm, 0, 0};
        } else if ((i.op == mips::Op::addiu || i.op == mips::Op::ori) && is(i.rs, K::konst)) {
            now = {K::konst, i.op == mips::Op::addiu ? r[i.rs].v + (u32)i.imm : r[i.rs].v | (u32)i.imm, 0, 0};
        } else if (i.op == mips::Op::sltiu && i.rs != 0 && i.rs < 32 && i.imm > 0) {
            now = {K::test, 0, (u32)i.imm, i.rs};
        } else if (i.op == mips::Op::sll && i.imm == 2 && i.rt < 32 && i.rt != 0 && bounded[i.rt] != 0) {
            now = {K::scaled, 0, bounded[i.rt], 0};
        } else if (i.op == mips::Op::addu && ((is(i.rs, K::konst) && is(i.rt, K::scaled)) || (is(i.rs, K::scaled) && is(i.rt, K::konst)))) {
            const Reg& c = is(i.rs, K::konst) ? r[i.rs] : r[i.rt];
            const Reg& x = is(i.rs, K::scaled) ? r[i.rs] : r[i.rt];
            now = {K::address, c.v, x.bound, 0};
        } else if (i.op == mips::Op::lw && is(i.rs, K::address)) {
            now = {K::target, r[i.rs].v + (u32)i.imm, r[i.rs].bound, 0};
        }
        if (i.rd < 32 && i.rd != 0 && !mips::writes_fpr(i.op)) {
            r[i.rd] = now;
            bounded[i.rd] = 0;
            for (Reg& x : r)
                if (x.k == K::test && x.of == i.rd) x = Reg{};
        }
    }
    if (through >= 32 || r[through].k != K::target || guard_at == 0 || r[through].bound > SWITCH_LABELS_MOST) return false;
    const u32 n = r[through].bound;
    labels->clear();
    const u32 taken = read_switch_labels(r[through].v, start, end, 0, [&](u32 label) {
        labels->push_back(label);
        return labels->size() < n;
    });
    if (taken != n || labels->size() != n) return false;
    std::sort(labels->begin(), labels->end());
    labels->erase(std::unique(labels->begin(), labels->end()), labels->end());
    *guard = guard_at;
    return true;
}

RunGraph body_graph(u32 start, u32 end, std::string* why) {
    RunGraph g;
    if (end <= start) return g;
    const u32 n = (end - start) / 4u;
    g.first.assign(n + 1u, 0);
    g.to.reserve(n);
    g.exit.assign(n, 0);
    const auto node = [&](u32 pc) { return (pc - start) / 4u; };
    const auto inside = [&](u32 pc) { return pc >= start && pc < end; };
    // A way on to `pc`: a node of the body, or out of it.
    const auto on = [&](u32 from, u32 pc) {
        if (inside(pc)) g.to.push_back(node(pc));
        else g.exit[node(from)] = 1;
    };
    std::vector<u8> landed(n, 0);                   // the nodes a branch or jump lands on
    std::vector<std::pair<u32, u32>> tables;        // each dispatch followed, with its bound's test
    std::vector<u32> labels;
    u32 guard = 0;
    for (u32 pc = start; pc < end; pc += 4) {
        g.first[node(pc)] = (u32)g.to.size();
        const mips::Insn i = op::at(pc);
        if (i.op == mips::Op::other && (i.word >> 26) == 0x12u && ((i.word >> 21) & 31u) == 8u) {
            // A branch on a condition of the vector unit (bvf, bvt and their likely forms).
            const u32 to = pc + 4u + ((u32)(i32)(i16)(i.word & 0xFFFFu) << 2);
            on(pc, to);
            on(pc, pc + 8);
            if (inside(to)) landed[node(to)] = 1;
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
        } else if (i.rs != mips::R_RA && table_labels(start, end, pc, &guard, &labels)) {
            // A switch's dispatch through its table: a way on to each of its labels.
            for (const u32 label : labels) on(pc, label), landed[node(label)] = 1;
            tables.emplace_back(pc, guard);
        } else {
            // A return; or a jump through another register (a computed tail call's, a table's
            // that its words do not give in full), where the words do not say where it goes: the
            // graph follows it nowhere, so it orders nothing it does not know (code reached only
            // through it stands unordered).
            g.exit[node(pc)] = 1;
        }
        if (mips::is_branch(i.op) || i.op == mips::Op::j)
            if (inside(i.target)) landed[node(i.target)] = 1;
    }
    g.first[n] = (u32)g.to.size();
    // A dispatch read from the words before it holds only where every way to it runs them from
    // the bound's test: where a branch lands between the two, its ways are taken back.
    std::vector<u32> dropped;  // the nodes whose table's ways are taken back, ascending
    for (const auto& [jr, test] : tables)
        for (u32 pc = test + 8u; pc <= jr; pc += 4)
            if (landed[node(pc)]) {
                dropped.push_back(node(jr));
                g.exit[node(jr)] = 1;
                break;
            }
    if (!dropped.empty()) {
        u32 kept = 0;
        size_t d = 0;
        for (u32 u = 0; u < n; ++u) {
            const u32 from = g.first[u], stop = g.first[u + 1u];
            g.first[u] = kept;
            const bool drop = d < dropped.size() && dropped[d] == u;
            d += drop ? 1u : 0u;
            for (u32 e = from; e < stop && !drop; ++e) g.to[kept++] = g.to[e];
        }
        g.to.resize(kept);
        g.first[n] = kept;
    }
    return g;
}

RunGraph run_graph(const Trace& t) {
    RunGraph g;
    const u32 n = (u32)t.succ.size();
    g.first.assign(n + 1u, 0);
    g.to.reserve(2u * n);
    g.exit.assign(n, 0);
    for (u32 k = 0; k < n; ++k) {
        g.first[k] = (u32)g.to.size();
        for (const u32 x : t.succ[k])
            if (x >= t.entry && (x - t.entry) / 4u < n) g.to.push_back((x - t.entry) / 4u);
        g.exit[k] = k < t.exit.size() ? t.exit[k] : 0;
    }
    g.first[n] = (u32)g.to.size();
    g.entry = 0;
    return g;
}

u32 run_node(const Trace& t, u32 pc) { return pc >= t.entry ? (pc - t.entry) / 4u : ~0u; }
}  // namespace image_analysis
