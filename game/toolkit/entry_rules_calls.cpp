// An entry rule's `calls` list placed along a routine's body graph: whether the routine's direct
// calls can take the list's places in an order every way through the body keeps.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/entry_rules_model.h"
#include "game/toolkit/format_text.h"
#include "game/toolkit/image_order.h"
#include "runtime/core/types.h"

namespace image_analysis {
namespace {
// The most steps one body's placing may take.
constexpr u64 FIT_STEPS = 1u << 22;
}  // namespace

// How the direct calls at `sites` (to `targets`, in address order) of the body [start, end)
// stand to the list `want` (named by `list`), read from the body's graph whatever order its
// blocks are laid out in. They fit where each call can be given one place of the list (a
// place naming its callee, or a `*`) so that every place is given to some call and the calls
// of any one way have rising places: a way makes each listed call once at most, in the list's
// order. Calls on arms that exclude each other may so take places in either order, and a call
// a compiler copied into both arms past an `if` (the call after the join) takes one place on
// each. In a loop the places are read along one round (the edges back to a loop's head left
// out), and calls of one loop that no round orders (arms of an `if` inside it) are refused at
// different places: the rounds would run them in either order.
CallsFit calls_fit(const std::vector<std::vector<u32>>& want, const GuestEntryRuleSite* list, u32 start, u32 end,
                   const u32* sites, const u32* targets, size_t n, std::string* why) {
    const size_t m = want.size();
    const auto names_callee = [&](size_t p, size_t s) {
        return !want[p].empty() && std::find(want[p].begin(), want[p].end(), targets[s]) != want[p].end();
    };
    const auto call = [&](size_t s) {
        for (size_t p = 0; p < m; ++p)
            if (names_callee(p, s)) return format_text("the call at 0x%08X to %s", sites[s], list[p].name);
        return format_text("the call at 0x%08X to 0x%08X", sites[s], targets[s]);
    };
    if (n < m) {
        *why = format_text("it makes %u direct calls, fewer than the list's %u", (unsigned)n, (unsigned)m);
        return CallsFit::foreign;
    }
    // The places each call may take.
    std::vector<std::vector<u32>> allowed(n);
    std::vector<u8> named(m, 0);
    for (size_t s = 0; s < n; ++s) {
        for (size_t p = 0; p < m; ++p)
            if (want[p].empty() || names_callee(p, s)) allowed[s].push_back((u32)p), named[p] = 1;
        if (allowed[s].empty()) {
            *why = call(s) + " is none the list names";
            return CallsFit::foreign;
        }
    }
    for (size_t p = 0; p < m; ++p)
        if (!named[p]) {
            *why = format_text("it makes no call to %s", list[p].name);
            return CallsFit::foreign;
        }
    std::string w;
    const RunGraph g = body_graph(start, end, &w);
    if (g.size() == 0) {
        *why = w;
        return CallsFit::unread;
    }
    std::vector<u32> nodes(n);
    for (size_t s = 0; s < n; ++s) nodes[s] = (sites[s] - start) / 4u;
    const SiteOrder order(g, nodes);
    if (order.cyclic()) {
        *why = "its code's ways make a cycle no loop's head makes";
        return CallsFit::unsure;
    }
    const bool loops = !g.rising();
    const size_t words = (n + 63u) / 64u;
    const u64 graph = (u64)g.size() + g.to.size();
    const u64 cost = graph * words + (loops ? graph * n : 0u) + (u64)n * n;
    if (cost > FIT_STEPS) {
        *why = format_text("its %u units and %u calls are past the calls list's budget (%llu steps)", g.size(), (unsigned)n,
                           (unsigned long long)FIT_STEPS);
        return CallsFit::unsure;
    }
    const std::vector<u32>& walk = order.walk();
    std::vector<u32> rank(g.size(), ~0u);
    for (u32 k = 0; k < walk.size(); ++k) rank[walk[k]] = k;
    std::vector<i32> site_at(g.size(), -1);
    for (size_t s = 0; s < n; ++s) {
        if (rank[nodes[s]] == ~0u) {
            *why = call(s) + " stands where no way the body's words say reaches (past a jump through a register)";
            return CallsFit::unsure;
        }
        site_at[nodes[s]] = (i32)s;
    }
    // Which calls a way along forward edges reaches from each node (the node's own left out).
    const std::vector<u32>& first = order.forward_first();
    const std::vector<u32>& to = order.forward_to();
    std::vector<u64> ahead(walk.size() * words, 0);
    for (size_t k = walk.size(); k-- > 0;) {
        u64* row = &ahead[k * words];
        for (u32 e = first[walk[k]]; e < first[walk[k] + 1u]; ++e) {
            const u32 v = to[e];
            const u64* next = &ahead[(size_t)rank[v] * words];
            for (size_t i = 0; i < words; ++i) row[i] |= next[i];
            if (site_at[v] >= 0) row[(u32)site_at[v] / 64u] |= 1ull << ((u32)site_at[v] % 64u);
        }
    }
    const auto before = [&](size_t a, size_t b) { return (ahead[(size_t)rank[nodes[a]] * words + b / 64u] >> (b % 64u) & 1u) != 0; };
    // Calls that share a cycle of the whole graph (each reached from the other): one loop's.
    std::vector<u64> looped;
    if (loops) {
        looped.assign(n * words, 0);
        std::vector<u8> seen(g.size());
        std::vector<u32> stack;
        for (size_t a = 0; a < n; ++a) {
            std::fill(seen.begin(), seen.end(), 0);
            stack.assign(1, nodes[a]);
            while (!stack.empty()) {
                const u32 u = stack.back();
                stack.pop_back();
                for (u32 e = g.first[u]; e < g.first[u + 1u]; ++e)
                    if (!seen[g.to[e]]) seen[g.to[e]] = 1, stack.push_back(g.to[e]);
            }
            for (size_t b = 0; b < n; ++b)
                if (seen[nodes[b]]) looped[a * words + b / 64u] |= 1ull << (b % 64u);
        }
        for (size_t a = 0; a < n; ++a)
            for (size_t b = 0; b < a; ++b) {
                const bool both = (looped[a * words + b / 64u] >> (b % 64u) & 1u) && (looped[b * words + a / 64u] >> (a % 64u) & 1u);
                if (!both) looped[a * words + b / 64u] &= ~(1ull << (b % 64u)), looped[b * words + a / 64u] &= ~(1ull << (a % 64u));
            }
    }
    const auto one_loop = [&](size_t a, size_t b) { return loops && (looped[a * words + b / 64u] >> (b % 64u) & 1u) != 0; };
    // The calls in the order of the walk: every call a way runs before another comes first.
    std::vector<u32> seq(n);
    for (size_t s = 0; s < n; ++s) seq[s] = (u32)s;
    std::sort(seq.begin(), seq.end(), [&](u32 a, u32 b) { return rank[nodes[a]] < rank[nodes[b]]; });
    // The lowest place each call can take after the calls before it on its ways, and the
    // highest before those after it: every placing keeps each call between the two.
    std::vector<i32> low(n, -1), high(n, (i32)m);
    for (size_t i = 0; i < n; ++i) {
        const u32 b = seq[i];
        i32 after = -1;
        size_t by = n;
        for (size_t j = 0; j < i; ++j)
            if (before(seq[j], b) && low[seq[j]] > after) after = low[seq[j]], by = seq[j];
        for (const u32 p : allowed[b])
            if ((i32)p > after) {
                low[b] = (i32)p;
                break;
            }
        if (low[b] < 0) {
            *why = call(b) + " runs on a way after " + call(by) + ", and the list has no place for it after that one";
            return CallsFit::misfit;
        }
    }
    for (size_t i = n; i-- > 0;) {
        const u32 a = seq[i];
        i32 next = (i32)m;
        for (size_t j = i + 1; j < n; ++j)
            if (before(a, seq[j])) next = std::min(next, high[seq[j]]);
        for (auto p = allowed[a].rbegin(); p != allowed[a].rend(); ++p)
            if ((i32)*p < next) {
                high[a] = (i32)*p;
                break;
            }
    }
    // The last call (in seq) that can take each place: past it, a place left empty stays so.
    std::vector<std::vector<u32>> closes(n);
    {
        std::vector<i32> last(m, -1);
        for (size_t i = 0; i < n; ++i)
            for (const u32 p : allowed[seq[i]])
                if ((i32)p >= low[seq[i]] && (i32)p <= high[seq[i]]) last[p] = (i32)i;
        for (size_t p = 0; p < m; ++p) {
            if (last[p] < 0) {
                *why = format_text("no call can take the place of %s between the calls a way runs around it", list[p].name);
                return CallsFit::misfit;
            }
            closes[(size_t)last[p]].push_back((u32)p);
        }
    }
    // Calls of one loop at different places need a round that orders the two places.
    std::string loop_why;
    const auto rounds_agree = [&](const std::vector<i32>& at) {
        if (!loops) return true;
        std::vector<u8> ordered(m * m, 0);
        for (size_t a = 0; a < n; ++a)
            for (size_t b = 0; b < n; ++b)
                if (at[a] != at[b] && one_loop(a, b) && before(a, b)) ordered[(size_t)at[a] * m + (size_t)at[b]] = 1;
        for (size_t a = 0; a < n; ++a)
            for (size_t b = 0; b < a; ++b) {
                if (at[a] == at[b] || !one_loop(a, b) || before(a, b) || before(b, a)) continue;
                const size_t p = (size_t)at[a], q = (size_t)at[b];
                if (ordered[p * m + q] || ordered[q * m + p]) continue;
                loop_why = call(b) + " and " + call(a) + " stand in one loop on ways no round runs both on: the rounds may run "
                           "them in either order";
                return false;
            }
        return true;
    };
    // The calls each way runs before each call, as indices of seq.
    std::vector<std::vector<u32>> earlier(n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < i; ++j)
            if (before(seq[j], seq[i])) earlier[i].push_back((u32)j);
    std::vector<i32> at(n, -1);
    std::vector<u32> given(m, 0);
    u64 steps = 0;
    bool over = false;
    const std::function<bool(size_t)> place = [&](size_t i) {
        steps += i == n ? (loops ? (u64)n * n + (u64)m * m : 1u) : 1u + earlier[i].size();
        if (steps > FIT_STEPS) return over = true, false;
        if (i == n) return rounds_agree(at);
        const u32 b = seq[i];
        i32 after = -1;
        for (const u32 j : earlier[i]) after = std::max(after, at[seq[j]]);
        for (const u32 p : allowed[b]) {
            if ((i32)p <= after || (i32)p < low[b] || (i32)p > high[b]) continue;
            at[b] = (i32)p;
            ++given[p];
            bool open = false;
            for (const u32 q : closes[i]) open |= given[q] == 0;
            const bool done = !open && place(i + 1);
            --given[p];
            if (done || over) return done;
        }
        at[b] = -1;
        return false;
    };
    if (place(0)) return CallsFit::fits;
    if (over) {
        *why = format_text("placing its %u calls on the list is past the calls list's budget (%llu steps)", (unsigned)n,
                           (unsigned long long)FIT_STEPS);
        return CallsFit::unsure;
    }
    *why = !loop_why.empty() ? loop_why
                             : std::string("no placing of its calls gives each listed call one place with every way in the list's order");
    return CallsFit::misfit;
}
}  // namespace image_analysis
