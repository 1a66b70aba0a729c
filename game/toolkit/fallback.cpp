// The start-up step that lets routines of ours give way to the image's own code (fallback.h).
#include "game/toolkit/fallback.h"
#include "game/toolkit/case_table.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include "game/toolkit/entry.h"
#include "game/toolkit/format_text.h"
#include "game/toolkit/guest_global.h"
#include "game/toolkit/image_rules.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"

// The mid-body labels of the GUEST_REGION functions (each region's addresses after its first) and
// of the static initialisers' routines (their addresses after the three entries), ascending;
// generated with the dispatch table.
extern const u32 guest_region_labels[];
extern const u32 guest_region_label_count;

namespace {
constexpr u32 NONE = 0xFFFFFFFFu;

// A run of the image's code that needs more than the address it is called at: a routine found
// by a rule is also called at its reserved address (our callers by name), and a routine whose
// run reaches a host index's notice gives that notice after each run.
struct Run {
    u32 at, image, notices;
};
std::vector<Run> g_runs;  // sorted by `at`

void give_notices(u32 notices) {
    for (u32 k = 0; notices >> k; ++k)
        if (notices >> k & 1u) fallback_notices[k]();
}

// The notices the activations of the image's code open on this thread owe (nested runs add
// theirs); restored as each run ends, also when a fatal or a kernel shutdown unwinds through it.
thread_local u32 t_open_notices = 0;
struct OpenNotices {
    u32 saved;
    explicit OpenNotices(u32 n) : saved(t_open_notices) { t_open_notices |= n; }
    ~OpenNotices() { t_open_notices = saved; }
    OpenNotices(const OpenNotices&) = delete;
    OpenNotices& operator=(const OpenNotices&) = delete;
};

void fallback_run(CpuContext& ctx, u32 entry) {
    const u32 a = entry & GUEST_ADDR_MASK;
    auto it = std::lower_bound(g_runs.begin(), g_runs.end(), a, [](const Run& r, u32 v) { return r.at < v; });
    if (it == g_runs.end() || it->at != a) {
        image_code_run(ctx, a);
        return;
    }
    const Run r = *it;
    {
        const OpenNotices open(r.notices);
        image_code_run(ctx, r.image);
    }
    give_notices(r.notices);
}

// Before each call out of the image's code while an activation that owes notices is open on this
// thread: the image's code may have changed what a host index follows, and the code of ours it
// calls (or that runs once it returns) must not read the index made before.
void give_open_notices() { give_notices(t_open_notices); }

bool code_address(u32 at) {
    return at >= IMAGE_BASE && at < IMAGE_END && (at & 3u) == 0 && !(at >= STUB_AREA_START && at < STUB_AREA_END);
}

// What one start-up (or one report) decided.
struct Plan {
    bool ran = false;
    std::vector<u32> entry;     // per node: its entry on this image, 0 when it has none
    std::vector<u32> reached;   // per node: the source whose walk reached it first, NONE if none
    std::vector<u32> refused;   // per node: why a node with an entry stays ours (index into `why`), NONE
    std::vector<std::string> why;  // each refused node's reasons, all of them, sorted and joined by "; "
    std::vector<bool> active;   // per source: still unknown (a constant) or not stood in for (a placeholder)
    std::vector<u32> notices;   // per node that gives way: its own notices and those of callees its image code inlined
    std::vector<FallbackLine> lines;
    std::map<std::string, std::string> reasons;  // per source, made when first asked
};
Plan g_plan;

const char* node_name(u32 n) { return fallback_nodes[n].name; }

// The entry each node has on this image: its known entry, the address a rule found, or the one
// a word of the image's tables gave it. A placeholder has the entry its row gives, or the one its
// rule found.
void entries_of(Plan& p, const std::unordered_map<std::string, u32>& slot_bound) {
    p.entry.assign(fallback_node_count, 0u);
    for (u32 n = 0; n < fallback_node_count; ++n) {
        const FallbackNode& f = fallback_nodes[n];
        switch (f.kind) {
        case FallbackKind::known:
            if (f.addrs_count) p.entry[n] = fallback_addrs[f.addrs_at];
            break;
        case FallbackKind::placeholder:
            p.entry[n] = f.addrs_count ? fallback_addrs[f.addrs_at] : image_address_of(f.name, 0u);
            break;
        case FallbackKind::rule:
        case FallbackKind::unknown: {
            u32 a = image_address_of(f.name, 0u);
            if (a == 0) {
                auto it = slot_bound.find(f.name);
                if (it != slot_bound.end()) a = it->second;
            }
            p.entry[n] = a;
            break;
        }
        case FallbackKind::direct:
        case FallbackKind::host:
        case FallbackKind::static_init:
            break;
        }
    }
}

bool placeholder_stood_in(const char* name) {
    for (u32 i = 0; i < guest_placeholder_count; ++i)
        if (std::strcmp(guest_placeholders[i].name, name) == 0) return guest_placeholders[i].stand_in != nullptr;
    return false;
}

bool constant_unknown_in_memory(const FallbackSource& s) {
    // A row of the image's data: unknown while the start-up found no place for it.
    if (s.size == 0) return guest_global_addresses[s.place] == 0;
    if (s.size == 4) return rd32(s.place) == GUEST_UNKNOWN_WORD;
    if (s.size == 2) return rd16(s.place) == guest_unknown_mark<u16>();
    return rd8(s.place) == guest_unknown_mark<u8>();
}

// The generated graph of the game, as the walk reads it.
const FallbackGraph& game_graph() {
    static const FallbackGraph g{fallback_nodes,        fallback_node_count,  fallback_addrs,
                                 fallback_callers,      fallback_sources,     fallback_source_count,
                                 fallback_direct,       fallback_keep_reasons, fallback_keeps,
                                 fallback_ruled_keeps,  fallback_ruled_keep_count, fallback_ruled_globals,
                                 fallback_inlines,      fallback_inline_count, fallback_inline_callees,
                                 fallback_inline_sites, fallback_inline_own_sites};
    return g;
}

// True when node `n` of `g` is kept ours only for globals a rule finds and this run found every one.
bool kept_only_for_found_globals(const FallbackGraph& g, u32 n) {
    const FallbackRuledKeep* end = g.ruled_keeps + g.ruled_keep_count;
    const FallbackRuledKeep* k = std::lower_bound(g.ruled_keeps, end, n, [](const FallbackRuledKeep& a, u32 b) { return a.node < b; });
    if (k == end || k->node != n) return false;
    for (u32 j = 0; j < k->globals_count; ++j)
        if (!image_global_found(g.ruled_globals[k->globals_at + j])) return false;
    return true;
}

// What the image's code calls, read from the accepted image once per start-up: from a candidate's
// entry, through every routine it calls where no code of ours runs (the image's code runs there
// as the candidate's own), up to the calls of the routines where ours does.
class ImageCalls {
public:
    ImageCalls(const FallbackGraph& g, const std::vector<u32>& entry) {
        for (u32 n = 0; n < g.node_count; ++n) {
            const FallbackNode& f = g.nodes[n];
            for (u32 k = 0; k < f.addrs_count; ++k) ours_.insert(g.addrs[f.addrs_at + k]);
            if (entry[n]) ours_.insert(entry[n]);
        }
    }
    struct Seen {
        std::vector<u32> targets;  // sorted
        std::vector<u32> sites;    // the target of each call site of each routine followed; sorted
        // The target of each call of the entry's own code that lies on every way from the entry to
        // its end by itself (sorted); and, per target, the calls on every way through a routine
        // followed that the entry's code calls on every way, as often as that routine is so
        // called (and so on down).
        std::vector<u32> own_every_way;
        std::map<u32, u64> below_every_way;
        u32 computed_at = 0;       // the first call through a register with a target the trace does not know
        std::string problem;       // why some of the code cannot be followed (empty: all of it was)
    };
    Seen follow(u32 entry) {
        Seen out;
        std::unordered_set<u32> done{entry};
        std::vector<u32> work{entry};
        while (!work.empty()) {
            const u32 at = work.back();
            work.pop_back();
            const Traced& t = traced(at);
            if (!t.ok) {
                if (out.problem.empty()) out.problem = t.why;
                continue;
            }
            if (t.calls.computed_at && !out.computed_at) out.computed_at = t.calls.computed_at;
            out.sites.insert(out.sites.end(), t.calls.sites.begin(), t.calls.sites.end());
            for (const u32 c : t.calls.targets) {
                out.targets.push_back(c);
                if (ours(c) || !done.insert(c).second) continue;
                if (done.size() > MAX_ROUTINES) {
                    if (out.problem.empty()) out.problem = format_text("it calls more than %u routines that have no entry of ours", MAX_ROUTINES);
                    continue;
                }
                work.push_back(c);
            }
        }
        std::sort(out.targets.begin(), out.targets.end());
        std::sort(out.sites.begin(), out.sites.end());
        const Traced& t = traced(entry);
        if (t.ok) {
            out.own_every_way = t.calls.every_way_sites;
            std::unordered_set<u32> open{entry};
            for (const u32 c : t.calls.every_way_sites)
                for (const auto& [d, n] : below(c, open)) {
                    u64& k = out.below_every_way[d];
                    k = std::min(k + n, MAX_COUNT);
                }
        }
        return out;
    }

private:
    static constexpr u32 MAX_ROUTINES = 256;
    static constexpr u64 MAX_COUNT = 1u << 24;
    // What a call on every way to `c` stands for where no code of ours runs there: per target,
    // the calls on every way through c, and what those to routines followed stand for in turn.
    // `open`: the routines on the way down (a call back into one proves nothing more); a
    // routine's answer found while one of its callers is open may count less, never more.
    const std::map<u32, u64>& below(u32 c, std::unordered_set<u32>& open) {
        static const std::map<u32, u64> none;
        if (auto it = below_.find(c); it != below_.end()) return it->second;
        if (ours(c) || open.size() > MAX_ROUTINES || !open.insert(c).second) return none;
        std::map<u32, u64> out;
        const auto add = [&out](u32 d, u64 n) {
            u64& k = out[d];
            k = std::min(k + n, MAX_COUNT);
        };
        const Traced& t = traced(c);
        if (t.ok)
            for (const u32 d : t.calls.every_way_sites) {
                add(d, 1u);
                for (const auto& [e, n] : below(d, open)) add(e, n);
            }
        open.erase(c);
        return below_.emplace(c, std::move(out)).first->second;
    }
    std::unordered_map<u32, std::map<u32, u64>> below_;
    struct Traced {
        bool ok = false;
        ImageRoutineCalls calls;
        std::string why;
    };
    std::unordered_set<u32> ours_;
    std::unordered_map<u32, Traced> traced_;
    const Traced& traced(u32 at) {
        auto it = traced_.find(at);
        if (it != traced_.end()) return it->second;
        Traced t;
        if (!code_address(at)) t.why = format_text("0x%08X is no code address of the image", at);
        else t.ok = image_routine_calls(at, &t.calls, &t.why);
        return traced_.emplace(at, std::move(t)).first->second;
    }
    // Whether a call there runs a routine of ours: an entry of the graph, or a function of ours the
    // dispatch table holds there (the image's code and the import stubs are none).
    bool ours(u32 at) const {
        if (ours_.count(at) || !code_address(at)) return true;
        const GuestFn fn = dispatch_lookup(at);
        return fn != nullptr && fn != &image_code_run && fn != &image_code_label;
    }
};

const FallbackInline* inline_row(const FallbackGraph& g, u32 n) {
    const FallbackInline* end = g.inlines + g.inline_count;
    const FallbackInline* row = std::lower_bound(g.inlines, end, n, [](const FallbackInline& a, u32 b) { return a.node < b; });
    return row == end || row->node != n ? nullptr : row;
}

// The reasons and notices candidate `n` takes from the callees its graph run calls at their
// entries where its image code does not prove each place our run names them by a call of its own
// on every way (the original compiler inlined them there, or the code cannot be followed far
// enough to tell). Each inlined
// copy of such a callee does the callee's own work too: the callees of its row are then wanted at
// as many more places in the candidate's image code, and so on down (the places missing, times
// the places the callee's run names each).
void inlined_callees(const FallbackGraph& g, const Plan& p, u32 n, ImageCalls& calls, std::vector<std::string>& whys,
                     u32& notices) {
    const FallbackInline* top = inline_row(g, n);
    if (!top) return;
    const ImageCalls::Seen seen = calls.follow(p.entry[n]);
    // The entries of callee c.
    const auto entries = [&](u32 c) {
        const FallbackNode& f = g.nodes[c];
        std::vector<u32> at(g.addrs + f.addrs_at, g.addrs + f.addrs_at + f.addrs_count);
        if (p.entry[c] && std::find(at.begin(), at.end(), p.entry[c]) == at.end()) at.push_back(p.entry[c]);
        return at;
    };
    const auto count_in = [&](const std::vector<u32>& sorted, u32 c) {
        u64 k = 0;
        for (const u32 a : entries(c))
            k += (u64)(std::upper_bound(sorted.begin(), sorted.end(), a) - std::lower_bound(sorted.begin(), sorted.end(), a));
        return k;
    };
    // Every call of the image's code to callee c (at one of its entries), wherever it lies.
    const auto have = [&](u32 c) { return count_in(seen.sites, c); };
    // The calls that prove a place: in the candidate's own code, on every way from its entry to
    // its end; and those on every way through the routines it calls on every way where nothing of
    // ours runs. A call on some ways only may be the cold copy beside an inlined one, so it proves
    // none.
    const auto own = [&](u32 c) { return count_in(seen.own_every_way, c); };
    const auto below = [&](u32 c) {
        u64 k = 0;
        for (const u32 a : entries(c))
            if (auto it = seen.below_every_way.find(a); it != seen.below_every_way.end()) k += it->second;
        return k;
    };
    const auto places = [&](const FallbackInline& row, u32 k) { return g.inline_sites ? (u64)g.inline_sites[row.callees_at + k] : 1u; };
    const auto own_places = [&](const FallbackInline& row, u32 k) {
        return g.inline_own_sites ? std::min((u64)g.inline_own_sites[row.callees_at + k], places(row, k)) : places(row, k);
    };
    struct Want {
        u64 want = 0, missing = 0;  // the places wanted; how many of them were found missing and passed down
        u64 own = 0;                // how many of the places the candidate's run names lie in its own body
        u32 via = NONE;             // the first inlined callee whose copies want it, NONE: the candidate's own run
    };
    // The places of c proved: one of the candidate's own body only by a call of its own code; one
    // in a callee of ours without an entry, or in an inlined copy of a helper, by any call that
    // proves (the original compiler may have inlined that callee into the candidate). A call in a
    // routine the candidate calls stands for no place of the candidate's own body.
    const auto proved = [&](u32 c, const Want& w) {
        const u64 mine = own(c), in_own = std::min(mine, w.own);
        return in_own + std::min(w.want - w.own, below(c) + (mine - in_own));
    };
    std::map<u32, Want> wants;
    for (u32 k = 0; k < top->callees_count; ++k) {
        Want& w = wants[g.inline_callees[top->callees_at + k]];
        w.want += places(*top, k);
        w.own += own_places(*top, k);
    }
    // Each round passes down the places newly missing; a cycle of helpers that keeps wanting more
    // cannot be settled, and keeps the candidate ours.
    constexpr u32 MAX_ROUNDS = 64;
    constexpr u64 MAX_WANT = 1u << 24;
    bool settled = false;
    std::string unsettled;
    for (u32 round = 0; round < MAX_ROUNDS && !settled; ++round) {
        settled = true;
        const std::map<u32, Want> now = wants;
        for (const auto& [c, w] : now) {
            const u64 h = proved(c, w), miss = w.want > h ? w.want - h : 0;
            if (miss <= w.missing) continue;
            const u64 more = miss - w.missing;
            wants[c].missing = miss;
            const FallbackInline* row = inline_row(g, c);
            for (u32 k = 0; row && k < row->callees_count; ++k) {
                Want& d = wants[g.inline_callees[row->callees_at + k]];
                d.want += more * places(*row, k);
                if (d.via == NONE && now.find(g.inline_callees[row->callees_at + k]) == now.end()) d.via = c;
                if (d.want > MAX_WANT) unsettled = g.nodes[c].name;
                settled = false;
            }
        }
        if (!unsettled.empty()) break;
    }
    if (!settled || !unsettled.empty())
        whys.push_back(format_text("the image's code does the work of helpers that call each other (%s) itself, and how often "
                                   "cannot be settled",
                                   unsettled.empty() ? g.nodes[top->node].name : unsettled.c_str()));
    for (const auto& [c, w] : wants) {
        if (w.missing == 0) continue;
        const FallbackNode& f = g.nodes[c];
        const std::vector<u32> at = entries(c);
        const u64 h = have(c), sure = proved(c, w);
        notices |= f.notices;
        if (kept_only_for_found_globals(g, c)) continue;
        for (u32 r = 0; r < f.keeps_count; ++r) {
            const char* why = g.keep_reasons[g.keeps[f.keeps_at + r]];
            if (at.empty())
                whys.push_back(format_text("the image's code cannot be seen to call %s (it has no entry on this image), which stays ours: %s",
                                           f.name, why));
            else if (!seen.problem.empty())
                whys.push_back(format_text("the image's code cannot be followed to a call of %s (%s), which stays ours: %s", f.name,
                                           seen.problem.c_str(), why));
            else if (seen.computed_at)
                whys.push_back(format_text("the image's code does not call %s directly (its call through a register at 0x%08X is "
                                           "not followed), which stays ours: %s",
                                           f.name, seen.computed_at, why));
            else if (w.via != NONE)
                whys.push_back(format_text("the image's code calls %s at %u of the %u places its own work and that of %s (inlined?) "
                                           "name it, which stays ours: %s",
                                           f.name, (u32)sure, (u32)w.want, g.nodes[w.via].name, why));
            else if (h == 0)
                whys.push_back(format_text("the image's code does not call %s (inlined?), which stays ours: %s", f.name, why));
            else if (h < w.want)
                whys.push_back(format_text("the image's code calls %s at %u of the %u places our run names it (inlined at the "
                                           "others?), which stays ours: %s",
                                           f.name, (u32)h, (u32)w.want, why));
            else if (std::min(own(c), w.own) < w.own && below(c) > 0)
                whys.push_back(format_text("the image's code calls %s at %u of the %u places its own body names it (a call in a "
                                           "routine it calls stands for none of them; inlined?), which stays ours: %s",
                                           f.name, (u32)std::min(own(c), w.own), (u32)w.own, why));
            else
                whys.push_back(format_text("the image's code calls %s on some ways from its entry only (inlined on the others?), "
                                           "which stays ours: %s",
                                           f.name, why));
        }
    }
}

// Walks up from every active source at once: each node is visited once, and a node with an
// entry stops the walk on its path (it is the nearest routine there that the image can run).
// `refuse` gives a further reason a candidate stays ours (the image's code not run, no code at
// its entry), or an empty text.
template <typename Refuse>
void choose_in(const FallbackGraph& g, Plan& p, Refuse&& refuse) {
    p.reached.assign(g.node_count, NONE);
    p.refused.assign(g.node_count, NONE);
    p.notices.assign(g.node_count, 0u);
    p.why.clear();
    p.lines.clear();
    p.reasons.clear();
    std::vector<u32> work, candidates;
    for (u32 s = 0; s < g.source_count; ++s) {
        if (!p.active[s]) continue;
        const FallbackSource& src = g.sources[s];
        for (u32 k = 0; k < src.direct_count; ++k) {
            const u32 d = g.direct[src.direct_at + k];
            if (p.reached[d] != NONE) continue;
            p.reached[d] = s;
            work.push_back(d);
        }
        while (!work.empty()) {
            const u32 n = work.back();
            work.pop_back();
            if (p.entry[n]) {
                candidates.push_back(n);
                continue;
            }
            const FallbackNode& f = g.nodes[n];
            for (u32 k = 0; k < f.callers_count; ++k) {
                const u32 c = g.callers[f.callers_at + k];
                if (p.reached[c] != NONE) continue;
                p.reached[c] = s;
                work.push_back(c);
            }
        }
    }
    std::sort(candidates.begin(), candidates.end());
    ImageCalls calls(g, p.entry);
    for (const u32 n : candidates) {
        const FallbackNode& f = g.nodes[n];
        std::vector<std::string> whys;
        if (!kept_only_for_found_globals(g, n))
            for (u32 k = 0; k < f.keeps_count; ++k) whys.emplace_back(g.keep_reasons[g.keeps[f.keeps_at + k]]);
        std::string more = refuse(p.entry[n]);
        if (!more.empty()) whys.push_back(std::move(more));
        u32 notices = f.notices;
        if (whys.empty()) inlined_callees(g, p, n, calls, whys, notices);
        if (!whys.empty()) {
            std::sort(whys.begin(), whys.end());
            whys.erase(std::unique(whys.begin(), whys.end()), whys.end());
            std::string why;
            for (const std::string& w : whys) why += (why.empty() ? "" : "; ") + w;
            p.refused[n] = (u32)p.why.size();
            p.why.push_back(std::move(why));
            continue;
        }
        const FallbackSource& s = g.sources[p.reached[n]];
        std::string reason = !s.placeholder ? std::string("reads ") + s.name
                             : f.kind == FallbackKind::placeholder && std::strcmp(f.name, s.name) == 0
                                 ? std::string("placeholder: not built here")
                                 : std::string("calls ") + s.name;
        p.notices[n] = notices;
        p.lines.push_back(FallbackLine{f.name, p.entry[n], std::move(reason), notices});
    }
}

void choose(Plan& p) {
    choose_in(game_graph(), p, [](u32 entry) {
        if (!settings_run_image_code()) return std::string("the image's code does not run (run_image_code = 0)");
        if (!image_code_runnable(entry)) return format_text("no code of the image at 0x%08X", entry);
        // An address the image's own code shows to lie inside a routine is no entry to run it from.
        if (const char* what = image_code_inside(entry)) return format_text("0x%08X is %s, where no routine starts", entry, what);
        return std::string();
    });
}

std::string summary(const Plan& p) { return format_text("image: %u routines run from the image's own code", (u32)p.lines.size()); }

std::string names_of(const std::vector<u32>& nodes) {
    std::vector<std::string> names;
    for (const u32 n : nodes) names.emplace_back(node_name(n));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < 6; ++i) out += (i ? ", " : "") + names[i];
    if (names.size() > 6) out += ", …";
    return out;
}

// The reason for one source, from a walk of its own (made once, when a fatal or a log line asks).
std::string reason_of(const Plan& p, u32 s) {
    const FallbackSource& src = fallback_sources[s];
    std::vector<bool> seen(fallback_node_count, false);
    std::vector<u32> work, direct, found, refused, tops;
    for (u32 k = 0; k < src.direct_count; ++k) {
        const u32 d = fallback_direct[src.direct_at + k];
        direct.push_back(d);
        if (!seen[d]) {
            seen[d] = true;
            work.push_back(d);
        }
    }
    while (!work.empty()) {
        const u32 n = work.back();
        work.pop_back();
        if (p.entry[n]) {
            (p.refused[n] != NONE ? refused : found).push_back(n);
            continue;
        }
        const FallbackNode& f = fallback_nodes[n];
        if (f.callers_count == 0) tops.push_back(n);
        for (u32 k = 0; k < f.callers_count; ++k) {
            const u32 c = fallback_callers[f.callers_at + k];
            if (!seen[c]) {
                seen[c] = true;
                work.push_back(c);
            }
        }
    }
    std::string out;
    if (direct.empty()) return out;
    if (found.empty() && refused.empty())
        return std::string(src.placeholder ? "called by " : "read by ") + names_of(direct) +
               ", reached only from routines without a known entry: " + names_of(tops);
    // Every refused routine's reasons: those with the same reasons together, in their text's order.
    std::map<std::string, std::vector<u32>> by_why;
    for (const u32 n : refused) by_why[p.why[p.refused[n]]].push_back(n);
    for (const auto& [why, nodes] : by_why) out += (out.empty() ? "" : "; ") + names_of(nodes) + " stays ours: " + why;
    if (!tops.empty()) out += (out.empty() ? "" : "; ") + std::string("also reached from routines without a known entry: ") + names_of(tops);
    return out;
}

std::unordered_map<std::string, u32> slots_bound_at_start_up() {
    std::unordered_map<std::string, u32> out;
    for (u32 i = 0; i < guest_image_slot_count; ++i)
        // A word of a table of case labels is a label inside the image's handler, no entry the
        // image's code could run from.
        if (guest_image_slot_state(i) == ImageSlotState::bound && !guest_case_table_holds(guest_image_slots[i].table_addr + guest_image_slots[i].offset))
            out.emplace(guest_image_slots[i].function, rd32(guest_image_slots[i].table_addr + guest_image_slots[i].offset));
    return out;
}

void put_overrides(const Plan& p) {
    g_runs.clear();
    std::vector<std::pair<u32, GuestFn>> puts;
    for (u32 n = 0; n < fallback_node_count; ++n) {
        if (!p.entry[n] || p.refused[n] != NONE || p.reached[n] == NONE) continue;
        const FallbackNode& f = fallback_nodes[n];
        const u32 notices = p.notices[n];
        const GuestFn run = notices ? &fallback_run : &image_code_run;
        if (f.addrs_count) {
            for (u32 k = 0; k < f.addrs_count; ++k) {
                const u32 a = fallback_addrs[f.addrs_at + k];
                // A label of a region or of a static initialiser's routine is the middle of the
                // image's routine: its slot lets the image's own jumps there go on, and stops a call
                // from our code.
                if (std::binary_search(guest_region_labels, guest_region_labels + guest_region_label_count, a)) {
                    puts.emplace_back(a, &image_code_label);
                    continue;
                }
                if (notices) g_runs.push_back(Run{a, a, notices});
                puts.emplace_back(a, run);
            }
        } else {
            if (notices) g_runs.push_back(Run{p.entry[n], p.entry[n], notices});
            puts.emplace_back(p.entry[n], run);
        }
        // Our callers by name reach a found routine at its reserved address.
        if (f.reserved && f.reserved != p.entry[n]) {
            g_runs.push_back(Run{f.reserved, p.entry[n], notices});
            puts.emplace_back(f.reserved, &fallback_run);
        }
    }
    std::sort(g_runs.begin(), g_runs.end(), [](const Run& a, const Run& b) { return a.at < b.at; });
    for (const auto& [a, fn] : puts) dispatch_override(a, fn);
}
}  // namespace

u32 game_fallback_apply() {
    dispatch_overrides_clear();
    image_code_set_host_call_hook(nullptr);
    g_runs.clear();
    g_plan = Plan{};
    if (!loaded_image_accepted()) return 0;
    // The runtime has decoded the image's code once it loaded (image_code_prepare).
    Plan& p = g_plan;
    p.ran = true;
    entries_of(p, slots_bound_at_start_up());
    p.active.assign(fallback_source_count, false);
    for (u32 s = 0; s < fallback_source_count; ++s) {
        const FallbackSource& src = fallback_sources[s];
        p.active[s] = src.placeholder ? !placeholder_stood_in(src.name) : constant_unknown_in_memory(src);
    }
    choose(p);
    put_overrides(p);
    if (std::any_of(g_runs.begin(), g_runs.end(), [](const Run& r) { return r.notices != 0; }))
        image_code_set_host_call_hook(&give_open_notices);
    for (const FallbackLine& l : p.lines)
        log_printf("image: from-image %s = 0x%08X (%s)", l.name.c_str(), l.addr, l.reason.c_str());
    log_printf("%s", summary(p).c_str());
    return (u32)p.lines.size();
}

std::string game_fallback_report_text(const ImageReport& report) {
    if (!loaded_image_accepted()) return std::string();
    image_code_prepare();  // the report loads the image without a run's start-up
    Plan p;
    std::unordered_map<std::string, u32> slots;
    for (u32 i = 0; i < guest_image_slot_count; ++i) {
        const u32 at = rd32(guest_image_slots[i].table_addr + guest_image_slots[i].offset);
        if (at != 0 && code_address(at) && !guest_case_table_holds(guest_image_slots[i].table_addr + guest_image_slots[i].offset))
            slots.emplace(guest_image_slots[i].function, at);
    }
    entries_of(p, slots);
    std::unordered_map<std::string, bool> found;
    for (const ImageReportLine& l : report.lines)
        if (std::strcmp(l.kind, "constant") == 0 || std::strcmp(l.kind, "data") == 0) found[l.name] = l.found;
    p.active.assign(fallback_source_count, false);
    for (u32 s = 0; s < fallback_source_count; ++s) {
        const FallbackSource& src = fallback_sources[s];
        auto it = found.find(src.name);
        p.active[s] = src.placeholder ? true : it == found.end() || !it->second;
    }
    choose(p);
    std::string out;
    for (const FallbackLine& l : p.lines) out += format_text("from-image %s = 0x%08X (%s)\n", l.name.c_str(), l.addr, l.reason.c_str());
    return out + summary(p) + "\n";
}

const char* game_fallback_reason(const char* name, bool placeholder) {
    Plan& p = g_plan;
    // The plan speaks of the image it was made for: after a fresh guest memory (or a failed
    // load) no image stands, and nothing of it applies.
    if (!p.ran || !loaded_image_accepted()) return nullptr;
    auto cached = p.reasons.find(name);
    if (cached == p.reasons.end()) {
        std::string r;
        for (u32 s = 0; s < fallback_source_count; ++s)
            if (fallback_sources[s].placeholder == placeholder && std::strcmp(fallback_sources[s].name, name) == 0) {
                r = reason_of(p, s);
                break;
            }
        cached = p.reasons.emplace(name, std::move(r)).first;
    }
    return cached->second.empty() ? nullptr : cached->second.c_str();
}

const std::vector<FallbackLine>& game_fallback_lines() { return g_plan.lines; }

FallbackWalk fallback_walk(const FallbackGraph& g, const std::vector<u32>& entry, const std::vector<bool>& active) {
    Plan p;
    p.entry = entry;
    p.active = active;
    choose_in(g, p, [](u32) { return std::string(); });
    FallbackWalk out;
    out.gives = std::move(p.lines);
    for (u32 n = 0; n < g.node_count; ++n)
        if (p.refused[n] != NONE) out.kept.emplace_back(g.nodes[n].name, p.why[p.refused[n]]);
    return out;
}
