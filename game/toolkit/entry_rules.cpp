// The entry rules' engine: routine bodies and their calls read from the image's code, the rules
// run to a fixed point, and each address found bound to its function.
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/entry_rules_model.h"
#include "game/toolkit/format_text.h"
#include "game/toolkit/image_order.h"
#include "game/toolkit/image_rules.h"
#include "game/toolkit/image_trace.h"
#include "game/toolkit/image_routines_model.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>
#include <tuple>
#include <vector>
#include "runtime/core/dispatch_bind.h"
#include "runtime/core/guest_memory_generation.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "runtime/core/mips_decoder.h"

namespace {
namespace op = image_analysis::op;

using namespace image_analysis;

// Whether the body read from `t` is a leaf's: it makes no call that links (with no frame opened it
// would lose its own return address) and never moves sp; a jump out of it to another routine, its
// last act, it may make (a tail call).
bool is_leaf(const ImageText& text, u32 t) {
    const u32 end = routine_end(text, t);
    for (u32 pc = t; pc < end; pc += 4) {
        const mips::Insn i = op::at(pc);
        if (mips::is_call(i.op) || (i.rd == mips::R_SP && !mips::writes_fpr(i.op)) || i.op == mips::Op::other) return false;
    }
    return true;
}

// Why `t` is not the start of a routine the rule may take, or empty when it is.
std::string not_a_start(const ImageText& text, u32 t, u32 frame) {
    if (!text.contains(t)) return format_text("0x%08X lies outside the image's text", t);
    const u32 opened = frame_opened_at_start(text, t);
    if (frame != 0) return opened == frame ? "" : format_text("0x%08X opens no frame of 0x%X bytes", t, frame);
    if (opened != 0) return "";
    if (follows_routine_end(text, t) && calls_of(text, t).empty()) return "";  // a leaf
    // A frameless routine that ends in a tail jump: the rule's own evidence (a call, a class
    // table's slot, a routine handed on) says it is entered as a routine, and without a frame it
    // makes no call that returns to it.
    if (follows_routine_end(text, t) && is_leaf(text, t)) return "";
    // A routine with no frame that the listing found (one ending in a tail jump, say), or one
    // the image's code calls that opens its frame past its early ways out, as GCC may make it.
    const std::shared_ptr<const RoutineListing> listing = routine_listing(text);
    if (std::binary_search(listing->frameless.begin(), listing->frameless.end(), t)) return "";
    if (follows_routine_end(text, t) && std::binary_search(listing->starts.begin(), listing->starts.end(), t)) return "";
    return format_text("0x%08X is no start of a routine (no frame opens there and it does not follow another routine's end)",
                  t);
}

const char* name_of(GuestFn fn) {
    for (u32 i = 0; i < guest_unknown_entry_count; ++i)
        if (guest_unknown_entries[i].fn == fn) return guest_unknown_entries[i].name;
    return "a function with a known entry";
}

// The last run's outcomes, for the guest memory they were found in.
std::vector<EntryRuleOutcome> g_outcomes;
u32 g_outcomes_generation = 0;
bool outcomes_current() { return g_outcomes_generation == guest_mem_generation(); }

enum class Eval { found, unknown, waiting };

struct Run {
    Run(const ImageText& t, const GuestEntryRule* r, u32 n, std::vector<EntryRuleOutcome>& o) : text(t), rules(r), count(n), outcomes(o) {}
    const ImageText& text;
    const GuestEntryRule* rules;
    u32 count;
    std::vector<EntryRuleOutcome>& outcomes;
    // The listing of the image's routines (image_routines.h), taken at the first rule that reads it.
    std::shared_ptr<const RoutineListing> listing;
    u64 stores_budget = 0;             // what the `stores` rules' traces may still cover, in words
    // What a register holds at each call of a routine to a callee, read once: many rules ask the
    // same registration calls of the same callers.
    struct CallArgs {
        bool ok = false;
        std::vector<ImageCallArgument> args;
        std::string why;
    };
    std::map<std::tuple<u32, u32, u8>, CallArgs> call_args;
    // Which of each caller's calls (an index of calls_of's list) a `call` clause counted K-th
    // takes, or why there is none.
    struct CallLine {
        i32 index = -1;
        std::string why;
    };
    std::map<std::pair<u32, i32>, CallLine> call_lines;

    bool rule_exists(GuestFn fn) const {
        for (u32 i = 0; i < count; ++i)
            if (rules[i].fn == fn) return true;
        return false;
    }
    u32 found_by_rule(GuestFn fn) const {
        for (u32 i = 0; i < count; ++i)
            if (outcomes[i].bound && rules[i].fn == fn) return outcomes[i].addr;
        return 0;
    }
    // The address of a caller or a listed callee: its known entry, or what a rule found.
    Eval address(const GuestEntryRuleSite& s, u32* addr, std::string* why) const {
        const u32 a = s.entry->addr;
        if (a >= IMAGE_BASE && a < IMAGE_END) {
            *addr = a;
            return Eval::found;
        }
        if (s.entry->fn != nullptr) {
            if (const u32 f = found_by_rule(s.entry->fn)) {
                *addr = f;
                return Eval::found;
            }
        }
        *why = format_text("%s has no address: %s", s.name,
                      s.entry->fn && rule_exists(s.entry->fn) ? "its own rule found nothing" : "no rule finds it");
        return Eval::waiting;
    }

    // Lists the image's routines once, with each one's end and direct calls; false with the
    // reason where the bodies to read go past the budget (nothing is listed then).
    bool list_routines(std::string* why) {
        if (!listing) {
            stores_budget = analysis_budget(text);
            listing = routine_listing(text);
        }
        if (!listing->unlisted.empty()) *why = listing->unlisted;
        return listing->unlisted.empty();
    }
    std::pair<const u32*, u32> direct(u32 k) const { return listing->direct(k); }
    u32 runs_into(u32 start) const { return image_analysis::runs_into(text, start); }

    Eval call_rule(const GuestEntryRule& r, u32* found, std::string* why) {
        u32 agreed = 0;
        const GuestEntryRuleSite* first = nullptr;
        for (u32 i = 0; i < r.site_count; ++i) {
            const GuestEntryRuleSite& s = r.sites[i];
            u32 caller = 0;
            if (address(s, &caller, why) != Eval::found) return Eval::waiting;
            if (!text.contains(caller)) {
                *why = format_text("%s at 0x%08X lies outside the image's text", s.name, caller);
                return Eval::unknown;
            }
            const u32 end = routine_end(text, caller);
            const std::vector<Call> calls = calls_of(text, caller, end);
            const u32 want = s.k > 0 ? (u32)s.k : (u32)-(i64)s.k;
            if (s.k == 0 || want > calls.size()) {
                *why = format_text("%s makes %u calls: it has no call %d", s.name, (unsigned)calls.size(), s.k);
                return Eval::unknown;
            }
            // Counted from the end, or reached past where another routine may start, the call
            // may be another routine's.
            const u32 next = runs_into(caller);
            if (next != 0 && s.k < 0) {
                *why = format_text("%s runs on into code where another routine may start (0x%08X): its call %d is not sure", s.name,
                                   next, s.k);
                return Eval::unknown;
            }
            // Call K in the order the body's graph fixes, whatever order its blocks stand in. Two
            // calls on ways that exclude each other (the arms of an `if`) may each stand K-th: the
            // count holds only where they reach one routine (image_order.h). Read once a caller and K.
            auto line = call_lines.find({caller, s.k});
            if (line == call_lines.end()) {
                CallLine made;
                const RunGraph graph = body_graph(caller, end, &made.why);
                if (graph.size() != 0) {
                    std::vector<u32> nodes;
                    for (const Call& c : calls) nodes.push_back((c.at - caller) / 4u);
                    // Past where another routine may start a call gives no answer of its own.
                    const auto past = [&](size_t a) { return next != 0 && calls[a].at >= next; };
                    made.index = SiteOrder(graph, std::move(nodes))
                                     .nth(
                                         want, s.k < 0,
                                         [&](size_t a, size_t b) { return calls[a].target == calls[b].target && past(a) == past(b); },
                                         [&](size_t a) {
                                             return calls[a].target == 0 ? format_text("the call at 0x%08X through a register", calls[a].at)
                                                                         : format_text("the call at 0x%08X to 0x%08X", calls[a].at, calls[a].target);
                                         },
                                         &made.why);
                }
                line = call_lines.emplace(std::make_pair(caller, s.k), std::move(made)).first;
            }
            if (line->second.index < 0) {
                *why = format_text("%s: %s: its call %d is not sure", s.name, line->second.why.c_str(), s.k);
                return Eval::unknown;
            }
            const Call& c = calls[(size_t)line->second.index];
            if (next != 0 && c.at >= next) {
                *why = format_text("%s runs on into code where another routine may start (0x%08X): its call %d is not sure", s.name,
                                   next, s.k);
                return Eval::unknown;
            }
            if (c.target == 0) {
                *why = format_text("call %d of %s (at 0x%08X) goes through a register", s.k, s.name, c.at);
                return Eval::unknown;
            }
            if (first && c.target != agreed) {
                *why = format_text("call %d of %s reaches 0x%08X, call %d of %s 0x%08X: the callers disagree", first->k,
                              first->name, agreed, s.k, s.name, c.target);
                return Eval::unknown;
            }
            first = first ? first : &s;
            agreed = c.target;
        }
        *found = agreed;
        return Eval::found;
    }

    Eval slot_rule(const GuestEntryRule& r, u32* found, std::string* why) const {
        const u32 w = rd32(r.table + r.offset);
        if (w == 0) {
            *why = format_text("slot 0x%02X of the table at 0x%08X holds 0", r.offset, r.table);
            return Eval::unknown;
        }
        *found = w & GUEST_ADDR_MASK;
        return Eval::found;
    }

    // The addresses each entry of a calls list accepts (none for a `*`; every copy of a function
    // with copies), or waiting for a callee not found yet.
    Eval wanted(const GuestEntryRuleSite* sites, u32 n, std::vector<std::vector<u32>>* want, std::string* why) const {
        for (u32 i = 0; i < n; ++i) {
            std::vector<u32> ok;
            if (sites[i].entry != nullptr) {
                u32 a = 0;
                if (address(sites[i], &a, why) != Eval::found) return Eval::waiting;
                ok.push_back(a);
                ok.insert(ok.end(), sites[i].copies, sites[i].copies + sites[i].copy_count);
            }
            want->push_back(ok);
        }
        return Eval::found;
    }
    static bool matches(const std::vector<std::vector<u32>>& want, const u32* calls, size_t n) {
        if (n != want.size()) return false;
        for (size_t i = 0; i < n; ++i)
            if (!want[i].empty() && std::find(want[i].begin(), want[i].end(), calls[i]) == want[i].end()) return false;
        return true;
    }
    static bool matches(const std::vector<std::vector<u32>>& want, const std::vector<u32>& calls) {
        return matches(want, calls.data(), calls.size());
    }
    static std::string names(const GuestEntryRuleSite* sites, u32 n) {
        std::string list;
        for (u32 i = 0; i < n; ++i) list += (i ? ", " : "") + std::string(sites[i].name);
        return list;
    }

    // A list of one call: a routine whose only act is a tail jump to the callee may open no
    // frame and be called by no `jal`, so the search would not see it. The list is sure only
    // when every call and jump to the callee in the image lies inside a routine it lists.
    bool every_call_placed(const std::vector<u32>& callee, const char* name, std::string* why) {
        for (u32 pc = text.start; pc < text.end; pc += 4) {
            const mips::Insn i = op::at(pc);
            if ((i.op != op::Op::jal && i.op != op::Op::j) || std::find(callee.begin(), callee.end(), i.target) == callee.end())
                continue;
            const auto after = std::upper_bound(listing->starts.begin(), listing->starts.end(), pc);
            const size_t at = (size_t)(after - listing->starts.begin());
            if (at == 0 || listing->ends[at - 1] <= pc) {
                *why = format_text("the call to %s at 0x%08X lies in no routine the search sees", name, pc);
                return false;
            }
        }
        return true;
    }

    Eval calls_rule(const GuestEntryRule& r, u32* found, std::string* why) {
        std::vector<std::vector<u32>> want;  // empty: any routine (a `*` of the rule)
        if (wanted(r.sites, r.site_count, &want, why) != Eval::found) return Eval::waiting;
        if (!list_routines(why)) return Eval::unknown;
        if (want.size() == 1 && !every_call_placed(want[0], r.sites[0].name, why)) return Eval::unknown;
        // A routine can match, or run on into code whose calls match, only where it calls one of
        // the routines the first named site allows: in its whole body, before the point where it
        // may run on (where a jump ahead inside its own body counts as a call too), or in the body
        // its jump out lands in. Those are the routines to look at, in their order; with no site
        // named, all.
        std::vector<u32> looked;
        const auto named = std::find_if(want.begin(), want.end(), [](const std::vector<u32>& w) { return !w.empty(); });
        if (named != want.end()) {
            for (const u32 t : *named)
                for (const auto* index : {&listing->callers, &listing->run_on_callers, &listing->landed_callers})
                    for (auto it = std::lower_bound(index->begin(), index->end(), std::make_pair(t, 0u));
                         it != index->end() && it->first == t; ++it)
                        looked.push_back(it->second);
            std::sort(looked.begin(), looked.end());
            looked.erase(std::unique(looked.begin(), looked.end()), looked.end());
        } else {
            looked.resize(listing->starts.size());
            for (u32 k = 0; k < looked.size(); ++k) looked[k] = k;
        }
        std::vector<u32> hits;
        std::string near;  // why the first routine whose calls are the list's is not in its order
        std::vector<u32> joined;  // the calls of a routine whose jump lands inside another body
        for (const u32 k : looked) {
            auto [calls, n] = direct(k);
            // A jump out that lands past another routine's start makes that body's calls from
            // there: they take the jump's place among this routine's calls.
            if (const RoutineListing::Landing* l = listing->landing(k)) {
                // A body that itself jumps on into a third, or may run on into one past its end,
                // is not followed further: the calls there may be the jumping routine's too.
                if (!l->sure || listing->landing(l->into) || listing->nexts[l->into] != 0) {
                    *why = format_text("the routine at 0x%08X jumps into the body of the routine at 0x%08X (to 0x%08X): whether it makes "
                                       "exactly the calls %s is not sure",
                                       listing->starts[k], listing->starts[l->into], l->at, names(r.sites, r.site_count).c_str());
                    return Eval::unknown;
                }
                joined.assign(calls, calls + (l->call - listing->direct_from[k]));
                const auto [into, m] = direct(l->into);
                for (u32 q = 0; q < m; ++q)
                    if (listing->direct_sites[listing->direct_from[l->into] + q] >= l->at) joined.push_back(into[q]);
                calls = joined.data(), n = (u32)joined.size();
            }
            bool hit = matches(want, calls, n);
            if (!listing->landing(k) && listing->nexts[k] == 0) {
                // Where the body's graph is read, it decides; a body it cannot be made for keeps
                // its address order.
                std::string w;
                const CallsFit f = calls_fit(want, r.sites, listing->starts[k], listing->ends[k],
                                             listing->direct_sites.data() + listing->direct_from[k], calls, n, &w);
                if (f == CallsFit::unsure) {
                    *why = format_text("whether the routine at 0x%08X makes exactly the calls %s is not sure: %s", listing->starts[k],
                                       names(r.sites, r.site_count).c_str(), w.c_str());
                    return Eval::unknown;
                }
                if (f != CallsFit::unread) hit = f == CallsFit::fits;
                if (f == CallsFit::misfit && near.empty())
                    near = format_text("the routine at 0x%08X calls them, but %s", listing->starts[k], w.c_str());
            }
            // A body that may run on into another routine makes those calls, or the ones before
            // that routine's start: either way the search cannot tell that it is the one.
            if (const u32 next = listing->nexts[k]) {
                const auto [before, b] = listing->run_on(k);
                if (hit || matches(want, before, b)) {
                    *why = format_text("the routine at 0x%08X runs on into code where another routine may start (0x%08X): whether it "
                                       "makes exactly the calls %s is not sure",
                                       listing->starts[k], next, names(r.sites, r.site_count).c_str());
                    return Eval::unknown;
                }
                hit = false;
            }
            if (hit) hits.push_back(listing->starts[k]);
        }
        if (hits.size() == 1) {
            *found = hits[0];
            return Eval::found;
        }
        const std::string list = names(r.sites, r.site_count);
        *why = hits.empty() ? format_text("no routine of the image makes exactly the calls %s%s%s%s", list.c_str(), near.empty() ? "" : " (",
                                          near.c_str(), near.empty() ? "" : ")")
                            : format_text("%u routines of the image make exactly the calls %s (0x%08X, 0x%08X, ...)",
                                     (unsigned)hits.size(), list.c_str(), hits[0], hits[1]);
        return Eval::unknown;
    }

    // The address the caller hands to its call K to the callee, in an argument register.
    Eval arg_rule(const GuestEntryRule& r, u32* found, std::string* why) const {
        u32 caller = 0, callee = 0;
        if (address(r.sites[0], &caller, why) != Eval::found || address(*r.callee, &callee, why) != Eval::found)
            return Eval::waiting;
        ImageConstantRule q{r.function, 0u, ImageValueType::u32_, true, r.text, ImageRuleKind::arg, r.sites[0].name, caller, r.reg, 0,
                            r.callee->name, callee, (i16)r.sites[0].k, 0};
        return image_rule_find(q, found, why) ? Eval::found : Eval::unknown;
    }

    // The word at the offset of a class table whose address a constant's rule finds.
    Eval table_rule(const GuestEntryRule& r, u32* found, std::string* why) const {
        if (!r.table_rule) {
            *why = "the rule has no table to read";
            return Eval::unknown;
        }
        ImageConstantRule q = *r.table_rule;
        if (q.function_addr == 0) {
            // The routine that stores the table's address: a function another rule finds.
            for (u32 i = 0; i < count && q.function_addr == 0; ++i)
                if (std::strcmp(rules[i].function, q.function) == 0) {
                    if (!outcomes[i].bound) {
                        *why = format_text("%s has no address: its own rule found nothing", q.function);
                        return Eval::waiting;
                    }
                    q.function_addr = outcomes[i].addr;
                }
        }
        u32 table = 0;
        std::string w;
        if (!image_rule_find(q, &table, &w)) {
            *why = format_text("the table's address (%s) is not known: %s", q.name, w.c_str());
            return Eval::unknown;
        }
        const u32 at = table + r.offset;
        if (!loaded_image_file_bytes(at, 4) || (at & 3u)) {
            *why = format_text("slot 0x%02X of the table at 0x%08X is no word the image's file holds", r.offset, table);
            return Eval::unknown;
        }
        *found = rd32(at) & GUEST_ADDR_MASK;
        return Eval::found;
    }

    // Whether the calls in `seen` (where the callers' traces saw a call to the callee, sorted) are
    // every call the image may make to it: none through a register can reach it (the image holds
    // its address nowhere), and each direct call or jump to it in the text is one of them.
    bool every_call_seen(u32 callee, const char* name, const std::vector<u32>& seen, std::string* why) {
        if (const u32 at = image_address_taken_at(callee)) {
            *why = format_text("the image holds the address of %s (%s): a call through a register may reach it", name, image_address_place(at).c_str());
            return false;
        }
        // Every direct call and jump of the image's code (image_routines.h).
        const std::vector<std::pair<u32, u32>>& direct_sites = direct_call_sites();
        for (auto it = std::lower_bound(direct_sites.begin(), direct_sites.end(), std::make_pair(callee, 0u));
             it != direct_sites.end() && it->first == callee; ++it)
            if (!std::binary_search(seen.begin(), seen.end(), it->second)) {
                *why = format_text("the call to %s at 0x%08X is none the traces of its callers see", name, it->second);
                return false;
            }
        return true;
    }

    // Each routine of the image that calls the callee, with the value each of `regs` holds at each
    // of its calls to it (one list per register, in call order). A caller whose arguments cannot
    // be read, or where the trace sees no call, might pass anything, and so might a call the
    // traces do not see (every_call_seen): nothing is sure then.
    template <typename Visit>
    Eval each_call_to(const char* callee_name, u32 callee, std::initializer_list<u8> regs, Visit visit, std::string* why) {
        std::vector<u32> seen;
        const auto from = std::lower_bound(listing->callers.begin(), listing->callers.end(), std::make_pair(callee, 0u));
        for (auto c = from; c != listing->callers.end() && c->first == callee; ++c) {
            const u32 s = listing->starts[c->second];
            std::vector<std::vector<ImageCallArgument>> args;
            for (const u8 reg : regs) {
                const auto key = std::make_tuple(s, callee, reg);
                auto at = call_args.find(key);
                if (at == call_args.end()) {
                    CallArgs c;
                    c.ok = image_call_arguments(s, callee, reg, &c.args, &c.why);
                    at = call_args.emplace(key, std::move(c)).first;
                }
                if (!at->second.ok) {
                    *why = format_text("the routine at 0x%08X calls %s, and its arguments cannot be read: %s", s, callee_name,
                                  at->second.why.c_str());
                    return Eval::unknown;
                }
                args.push_back(at->second.args);
                if (args.back().empty() || args.back().size() != args.front().size()) {
                    *why = format_text("the routine at 0x%08X calls %s where its trace sees no call", s, callee_name);
                    return Eval::unknown;
                }
            }
            for (const ImageCallArgument& a : args.front()) seen.push_back(a.pc);
            visit(s, args);
        }
        std::sort(seen.begin(), seen.end());
        return every_call_seen(callee, callee_name, seen, why) ? Eval::found : Eval::unknown;
    }
    // Why the word a call hands in `reg` cannot tell the call apart: it is no one constant there.
    static std::string unsure_word(const char* callee_name, const ImageCallArgument& a, const char* reg) {
        return format_text("at the call to %s at 0x%08X, %s holds no one word: %s", callee_name, a.pc, reg, a.unknown_why.c_str());
    }

    Eval passes_rule(const GuestEntryRule& r, u32* found, std::string* why) {
        u32 callee = 0;
        if (address(*r.callee, &callee, why) != Eval::found) return Eval::waiting;
        if (!list_routines(why)) return Eval::unknown;
        std::vector<u32> hits;
        const std::string reg = image_reg_name(r.reg);
        std::string unsure;  // the first call whose word the trace cannot tell
        const auto visit = [&](u32 s, const std::vector<std::vector<ImageCallArgument>>& args) {
            for (const ImageCallArgument& a : args[0])
                if (!a.known && unsure.empty()) unsure = unsure_word(r.callee->name, a, reg.c_str());
            if (std::any_of(args[0].begin(), args[0].end(), [&](const ImageCallArgument& a) { return a.known && a.value == r.word; }))
                hits.push_back(s);
        };
        if (each_call_to(r.callee->name, callee, {r.reg}, visit, why) != Eval::found) return Eval::unknown;
        if (!unsure.empty()) {
            *why = unsure;
            return Eval::unknown;
        }
        if (hits.size() == 1) {
            *found = hits[0];
            return Eval::found;
        }
        *why = hits.empty() ? format_text("no routine of the image calls %s with 0x%08X in %s", r.callee->name, r.word, reg.c_str())
                            : format_text("%u routines of the image call %s with 0x%08X in %s (0x%08X, 0x%08X, ...)", (unsigned)hits.size(),
                                     r.callee->name, r.word, reg.c_str(), hits[0], hits[1]);
        return Eval::unknown;
    }

    // The address handed in one register at the one direct call to the callee, in the whole
    // image, that passes the word in another: a routine registered under an id.
    Eval handed_rule(const GuestEntryRule& r, u32* found, std::string* why) {
        u32 callee = 0;
        if (address(*r.callee, &callee, why) != Eval::found) return Eval::waiting;
        return handed_at(callee, r.callee->name, r.word_reg, r.word, r.reg, found, why) ? Eval::found : Eval::unknown;
    }
    // The search itself, which the image's data rules share (ImageHandedSearch): every caller of
    // the callee traced, the one call with the word in `word_reg`, and the address in `reg` there
    // one constant on every way to it.
    bool handed_at(u32 callee, const char* callee_name, u8 word_reg, u32 word, u8 reg, u32* found, std::string* why) {
        if (!list_routines(why)) return false;
        const std::string wreg = image_reg_name(word_reg), areg = image_reg_name(reg);
        std::vector<ImageCallArgument> hits;  // the address argument at each call that passes the word
        std::string unsure;                   // the first call whose word the trace cannot tell
        const auto visit = [&](u32, const std::vector<std::vector<ImageCallArgument>>& args) {
            for (size_t i = 0; i < args[0].size(); ++i) {
                if (!args[0][i].known && unsure.empty()) unsure = unsure_word(callee_name, args[0][i], wreg.c_str());
                if (args[0][i].known && args[0][i].value == word) hits.push_back(args[1][i]);
            }
        };
        if (each_call_to(callee_name, callee, {word_reg, reg}, visit, why) != Eval::found) return false;
        if (!unsure.empty()) {
            *why = unsure;
            return false;
        }
        if (hits.size() != 1) {
            *why = hits.empty() ? format_text("no call of the image to %s passes 0x%08X in %s", callee_name, word, wreg.c_str())
                                : format_text("%u calls of the image to %s pass 0x%08X in %s (at 0x%08X, 0x%08X, ...)", (unsigned)hits.size(),
                                         callee_name, word, wreg.c_str(), hits[0].pc, hits[1].pc);
            return false;
        }
        if (!hits[0].known) {
            *why = format_text("at the call at 0x%08X, %s holds no one address: %s", hits[0].pc, areg.c_str(), hits[0].unknown_why.c_str());
            return false;
        }
        *found = hits[0].value;
        return true;
    }

    // Where the image's code builds each word a `stores` rule looks for from nothing, found in
    // one pass over the text for all of them: one that fits 16 bits by `addiu` or `ori` from
    // $zero, a wider one by `lui` with its upper half (then `ori`, or `addiu` with the upper half
    // rounded, for the lower). Only a routine the trace cannot follow asks: it refuses the rule
    // where it builds the word this way (the trace, not this list, finds the routines that store
    // it: a word made from another register or loaded from the literals is no build here).
    std::map<u32, std::vector<u32>> builds;  // word -> where it is built
    bool builds_listed = false;
    const std::vector<u32>& builds_of(u32 word) {
        if (!builds_listed) {
            builds_listed = true;
            std::map<u32, std::vector<u32>> by_upper;  // a lui's immediate -> the wide words it may start
            for (u32 i = 0; i < count; ++i) {
                if (rules[i].kind != EntryRuleKind::stores) continue;
                const u32 w = rules[i].word;
                builds[w];
                if (w > 0xFFFFu) {
                    const u32 hi = w >> 16, hi_rounded = ((w + 0x8000u) >> 16) & 0xFFFFu;
                    by_upper[hi].push_back(w);
                    if ((w & 0xFFFFu) >= 0x8000u && hi_rounded != hi) by_upper[hi_rounded].push_back(w);
                }
            }
            for (u32 pc = text.start; pc < text.end; pc += 4) {
                const u32 w = rd32(pc), opcode = w >> 26, rs = (w >> 21) & 31u, imm = w & 0xFFFFu;
                if (rs != 0) continue;
                if (opcode == 0x09u || opcode == 0x08u || opcode == 0x0Du) {  // addiu, addi, ori from $zero
                    const u32 v = opcode == 0x0Du ? imm : (u32)(i32)(i16)imm;
                    if (const auto it = builds.find(v); it != builds.end()) it->second.push_back(pc);
                } else if (opcode == 0x0Fu) {  // lui
                    if (const auto it = by_upper.find(imm); it != by_upper.end())
                        for (const u32 wide : it->second) builds[wide].push_back(pc);
                }
            }
        }
        return builds[word];
    }

    // Every store of the image's code, in address order, with the listed routines whose bodies
    // hold each (nearest start first), found once for all the `stores` rules: each routine's body
    // is searched once for the stores in it.
    bool stores_indexed = false;
    std::vector<u32> store_pcs;
    std::vector<u32> holders_from;  // per store, and one more: where its holders begin in `holders`
    std::vector<u32> holders;       // routine indices
    void index_stores() {
        if (stores_indexed) return;
        stores_indexed = true;
        for (u32 pc = text.start; pc < text.end; pc += 4)
            if (mips::is_store(op::at(pc).op)) store_pcs.push_back(pc);
        holders_from.assign(store_pcs.size() + 1, 0);
        const auto body = [&](u32 k) {
            const auto lo = std::lower_bound(store_pcs.begin(), store_pcs.end(), listing->starts[k]);
            const auto hi = std::lower_bound(lo, store_pcs.end(), listing->ends[k]);
            return std::make_pair((u32)(lo - store_pcs.begin()), (u32)(hi - store_pcs.begin()));
        };
        for (u32 k = 0; k < listing->starts.size(); ++k) {
            const auto [lo, hi] = body(k);
            for (u32 i = lo; i < hi; ++i) ++holders_from[i + 1];
        }
        for (u32 i = 0; i < store_pcs.size(); ++i) holders_from[i + 1] += holders_from[i];
        holders.resize(holders_from.back());
        std::vector<u32> fill(holders_from.begin(), holders_from.end() - 1);
        for (u32 k = (u32)listing->starts.size(); k-- > 0;) {
            const auto [lo, hi] = body(k);
            for (u32 i = lo; i < hi; ++i) holders[fill[i]++] = k;
        }
    }

    // The registers that may hold REG as the routine was entered, moved on by a constant, where
    // the trace follows it: moved or added to in a register, kept in a word of the frame and read
    // back, passed through the FPU's registers. Read over the body whatever the order of its ways,
    // so it holds every register some way may give that value (bit n a general register, 32 + n
    // an FPU register); `moved`: REG itself is written in the body, so a store through it may
    // reach another offset than its own.
    struct Derived {
        u64 regs = 0;
        bool moved = false;
    };
    Derived derived_in(u32 start, u32 end, u8 reg) const {
        using mips::Op;
        // The words that move a value on, keep it in the frame or read it back, read once.
        struct Move {
            u8 from, from2, to;  // a move or an addition: to <- from (+ from2)
            u8 kind;             // 0: a move; 1: a word kept in the frame (from2 the base); 2: a word read back (from the base)
        };
        static std::vector<Move> moves;  // one buffer for every body read
        moves.clear();
        Derived d;
        d.regs = 1ull << reg;
        for (u32 pc = start; pc < end; pc += 4) {
            const mips::Insn i = op::at(pc);
            if (!mips::writes_fpr(i.op) && i.rd == reg) d.moved = true;
            switch (i.op) {
            case Op::addiu: case Op::subu: moves.push_back({i.rs, mips::NONE, i.rd, 0}); break;
            case Op::addu: case Op::or_: moves.push_back({i.rs, i.rt, i.rd, 0}); break;
            case Op::mtc1: moves.push_back({i.rt, mips::NONE, (u8)(32u + i.rd), 0}); break;
            case Op::mfc1: moves.push_back({(u8)(32u + i.rs), mips::NONE, i.rd, 0}); break;
            case Op::mov_s: moves.push_back({(u8)(32u + i.rs), mips::NONE, (u8)(32u + i.rd), 0}); break;
            case Op::sw: moves.push_back({i.rt, i.rs, mips::NONE, 1}); break;
            case Op::swc1: moves.push_back({(u8)(32u + i.rt), i.rs, mips::NONE, 1}); break;
            case Op::lw: moves.push_back({i.rs, mips::NONE, i.rd, 2}); break;
            case Op::lwc1: moves.push_back({i.rs, mips::NONE, (u8)(32u + i.rd), 2}); break;
            default: break;
            }
        }
        u64 frame_regs = 1ull << mips::R_SP;    // registers that may hold an address in the frame
        bool kept = false, frame_kept = false;  // such values kept in a word of the frame
        const auto in = [](u64 m, u8 r) { return r < 64 && (m >> r & 1u) != 0; };
        for (bool more = true; more;) {
            const u64 regs_before = d.regs, frame_before = frame_regs;
            const bool kept_before = kept, frame_kept_before = frame_kept;
            for (const Move& m : moves) {
                if (m.kind == 1) {
                    if (in(frame_regs, m.from2)) kept |= in(d.regs, m.from), frame_kept |= in(frame_regs, m.from);
                    continue;
                }
                if (m.to == 0 || m.to >= 64) continue;
                if (m.kind == 2) {
                    if (!in(frame_regs, m.from)) continue;
                    if (kept) d.regs |= 1ull << m.to;
                    if (frame_kept) frame_regs |= 1ull << m.to;
                    continue;
                }
                if (in(d.regs, m.from) || in(d.regs, m.from2)) d.regs |= 1ull << m.to;
                if (in(frame_regs, m.from) || in(frame_regs, m.from2)) frame_regs |= 1ull << m.to;
            }
            more = d.regs != regs_before || frame_regs != frame_before || kept != kept_before || frame_kept != frame_kept_before;
        }
        return d;
    }
    // Whether the store at `pc` may write a word at OFF of REG as the routine that runs it was
    // entered (`d`: what that routine's body derives from REG): the offset it names, or any store
    // through a register that may hold REG moved on.
    static bool store_at_offset(const mips::Insn& i, u32 offset) {
        const i64 lo = i.imm, hi = lo + mips::access_size(i.op);
        return hi > (i64)offset && lo < (i64)offset + 4;
    }
    static bool store_may_reach(const mips::Insn& i, u8 reg, u32 offset, const Derived& d) {
        if (store_at_offset(i, offset)) return true;
        if (i.rs >= 32 || !(d.regs >> i.rs & 1u)) return false;
        return i.rs != reg || d.moved;
    }
    // What each routine traced stores at REG+OFF, kept for every rule of the run.
    struct StoresSummary {
        bool ok = false;
        ImageStoresAt at;
        std::string why;
    };
    std::map<std::tuple<u32, u8, u32>, StoresSummary> stores_traced;
    // What each listed routine's body derives from each entry register, read when a rule asks.
    std::map<u8, std::vector<Derived>> derived_of;
    static constexpr u32 TRACE_WORDS_AT_LEAST = 64;  // what one trace costs the budget however short the body

    // The one routine of the image that stores the word at REG+OFF on every way through it. Every
    // routine with a store that may write there is traced (whatever register it stores through:
    // REG itself, or one that holds REG moved on; however it makes the word: from a constant, from
    // a neighbour's id, loaded from the image's literals): the trace tells which of them store the
    // word at REG+OFF as entered. A routine the trace cannot follow, or one that stores there what
    // the trace cannot tell (two constants that meet), refuses the rule where it builds the word
    // itself. Past the budget of words traced nothing is sure, and the rule finds nothing.
    Eval stores_rule(const GuestEntryRule& r, u32* found, std::string* why) {
        if (!list_routines(why)) return Eval::unknown;
        index_stores();
        const std::string place = format_text("%s+%u", image_reg_name(r.reg).c_str(), r.offset);
        const std::vector<u32>& builds = builds_of(r.word);
        std::vector<Derived>& derived = derived_of[r.reg];
        if (derived.size() != listing->starts.size()) derived.assign(listing->starts.size(), Derived{});
        const auto derived_at = [&](u32 k) -> const Derived& {
            if (derived[k].regs == 0) derived[k] = derived_in(listing->starts[k], listing->ends[k], r.reg);
            return derived[k];
        };
        std::unordered_set<u32> traced;
        std::vector<u32> hits;
        // Traces one routine with a store that may write at the offset; false (with the reason)
        // when it might store the word without the trace being sure of it.
        const auto consider = [&](u32 s, u32 end, bool listed) {
            if (!traced.insert(s).second) return true;
            const auto key = std::make_tuple(s, r.reg, r.offset);
            auto it = stores_traced.find(key);
            if (it == stores_traced.end()) {
                const u64 cost = std::max<u64>((end - s) / 4u, TRACE_WORDS_AT_LEAST);
                if (cost > stores_budget) {
                    stores_budget = 0;
                    stores_budget_spent(analysis_budget(text));
                    *why = STORES_OVER_BUDGET;
                    return false;
                }
                stores_budget -= cost;
                StoresSummary m;
                m.ok = image_routine_stores_at(s, r.reg, (i32)r.offset, &m.at, &m.why);
                it = stores_traced.emplace(key, std::move(m)).first;
            }
            const StoresSummary& m = it->second;
            const auto first_build = std::lower_bound(builds.begin(), builds.end(), s);
            const bool builds_here = first_build != builds.end() && *first_build < end;
            if (!m.ok) {
                if (!builds_here) return true;
                *why = format_text("the routine at 0x%08X builds 0x%08X and cannot be traced: %s", s, r.word, m.why.c_str());
                return false;
            }
            if (m.at.unclear && builds_here) {
                *why = format_text("the routine at 0x%08X builds 0x%08X and stores at %s what the trace cannot tell (at 0x%08X)", s, r.word,
                              place.c_str(), m.at.unclear_pc);
                return false;
            }
            for (const auto& [word, how] : m.at.words) {
                if (word != r.word) continue;
                if (how == ImageWordStore::every_way && listed) {
                    hits.push_back(s);
                    return true;
                }
                *why = how == ImageWordStore::some_ways
                           ? format_text("the routine at 0x%08X stores 0x%08X at %s on some ways only", s, r.word, place.c_str())
                           : format_text("code at 0x%08X that no listed routine holds stores 0x%08X at %s", s, r.word, place.c_str());
                return false;
            }
            return true;
        };
        // Where the last store no listed routine holds was traced from, and where the walk back
        // to it began: no word between them follows a routine's end.
        u32 last_from = 0, last_top = 0;
        for (u32 n = 0; n < store_pcs.size(); ++n) {
            const u32 pc = store_pcs[n];
            const mips::Insn i = op::at(pc);
            const bool at_offset = store_at_offset(i, r.offset);
            // A store through $zero, sp or gp writes no word of the object REG points at but by its offset.
            const bool through_other = i.rs != 0 && i.rs != mips::R_SP && i.rs != mips::R_GP;
            if (!at_offset && !through_other) continue;
            const bool held = holders_from[n + 1] > holders_from[n];
            for (u32 h = holders_from[n]; h < holders_from[n + 1]; ++h) {
                const u32 k = holders[h];
                if (!at_offset && !store_may_reach(i, r.reg, r.offset, derived_at(k))) continue;
                if (!consider(listing->starts[k], listing->ends[k], true)) return Eval::unknown;
            }
            if (held) continue;
            // Code no listed routine holds (a leaf reached only through a table, say): traced from
            // where it follows another routine's end, it may only keep the rule from a choice.
            // A store in a delay slot belongs with its jump.
            u32 from = pc > text.start && mips::has_delay_slot(op::at(pc - 4).op) ? pc - 4 : pc;
            const u32 top = from;
            while (from > text.start && pc - from < 4 * MAX_ROUTINE_WORDS && !follows_routine_end(text, from)) {
                if (last_top != 0 && from > last_from && from <= last_top) {
                    from = std::max(last_from, pc >= text.start + 4 * MAX_ROUTINE_WORDS ? pc - 4 * MAX_ROUTINE_WORDS : text.start);
                    break;
                }
                from -= 4;
            }
            last_from = from, last_top = top;
            if (traced.count(from)) continue;
            const u32 end = routine_end(text, from);
            const u64 cost = std::max<u64>((end - from) / 4u, TRACE_WORDS_AT_LEAST);  // the body read to find its end
            if (cost > stores_budget) {
                stores_budget = 0;
                stores_budget_spent(analysis_budget(text));
                *why = STORES_OVER_BUDGET;
                return Eval::unknown;
            }
            stores_budget -= cost;
            if (!at_offset && !store_may_reach(i, r.reg, r.offset, derived_in(from, end, r.reg))) continue;
            if (!consider(from, end, false)) return Eval::unknown;
        }
        if (hits.size() == 1) {
            *found = hits[0];
            return Eval::found;
        }
        *why = hits.empty() ? format_text("no routine of the image stores 0x%08X at %s on every way through it", r.word, place.c_str())
                            : format_text("%u routines of the image store 0x%08X at %s (0x%08X, 0x%08X, ...)", (unsigned)hits.size(), r.word,
                                     place.c_str(), hits[0], hits[1]);
        return Eval::unknown;
    }

    // The routine the caller calls on the way where the word it loaded equals the rule's word.
    // Every word the run's `when` rules ask of the same caller must be compared with the word of
    // one load: a compare of another value (the chunk's length, say) would answer for no tag.
    Eval when_rule(const GuestEntryRule& r, u32* found, std::string* why) const {
        u32 caller = 0, after = 0;
        if (address(r.sites[0], &caller, why) != Eval::found) return Eval::waiting;
        if (r.callee && address(*r.callee, &after, why) != Eval::found) return Eval::waiting;
        if (!text.contains(caller)) {
            *why = format_text("%s at 0x%08X lies outside the image's text", r.sites[0].name, caller);
            return Eval::unknown;
        }
        std::vector<u32> words;
        for (u32 i = 0; i < count; ++i)
            if (rules[i].kind == EntryRuleKind::when && std::strcmp(rules[i].sites[0].name, r.sites[0].name) == 0)
                words.push_back(rules[i].word);
        if (std::find(words.begin(), words.end(), r.word) == words.end()) words.push_back(r.word);
        // `before`: a call to any copy of the routine named is a call to it.
        std::vector<u32> before;
        if (r.before) {
            u32 at = 0;
            if (address(*r.before, &at, why) != Eval::found) return Eval::waiting;
            before.push_back(at);
            before.insert(before.end(), r.before->copies, r.before->copies + r.before->copy_count);
        }
        if (!image_call_where_equal(caller, r.word, words, after, before, found, why)) {
            *why = format_text("%s: %s", r.sites[0].name, why->c_str());
            return Eval::unknown;
        }
        return Eval::found;
    }

    // The routine of the one static initialiser of the image's lists of constructors (.ctors, then
    // .init_array) that calls each of the routines the rule names (or the one routine it names with
    // the word in the register the rule gives, at one of those calls). A word of the lists is a wrapper
    // whose one call enters its initialiser's routine with (1, 0xFFFF) in a0 and a1: that routine,
    // as its trace sees its calls, is a candidate. A word whose code is no such wrapper does its
    // work itself, and may be the file wanted: where it calls the named routines, or calls through a
    // register that may reach one of them, nothing is sure; so is a candidate whose calls through a
    // register may reach one (the image holds its address), and a word the trace cannot follow.
    Eval ctors_rule(const GuestEntryRule& r, u32* found, std::string* why) {
        std::vector<std::vector<u32>> want;
        if (wanted(r.sites, r.site_count, &want, why) != Eval::found) return Eval::waiting;
        const std::string list = names(r.sites, r.site_count);
        // Whether a routine's calls (as its trace sees them) take in every named routine: yes, no,
        // or (a call through a register that may reach a named one it does not call directly) unsure.
        enum class Takes { yes, no, unsure };
        const auto takes = [&](const ImageRoutineCalls& c) {
            bool all = true, open = false;
            for (const std::vector<u32>& w : want) {
                if (std::any_of(w.begin(), w.end(), [&](u32 a) { return std::binary_search(c.targets.begin(), c.targets.end(), a); }))
                    continue;
                all = false;
                if (c.computed_at != 0 && std::any_of(w.begin(), w.end(), [](u32 a) { return image_address_taken_at(a) != 0; }))
                    open = true;
            }
            return all ? Takes::yes : open ? Takes::unsure : Takes::no;
        };
        std::vector<u32> hits;
        u32 words = 0;
        for (const char* section : {".ctors", ".init_array"}) {
            u32 addr = 0, size = 0;
            if (!image_find_section(section, &addr, &size)) continue;
            for (u32 k = 0; k + 4 <= size; k += 4) {
                const u32 listed = rd32(addr + k);
                if (listed == 0 || listed == 0xFFFFFFFFu) continue;
                const u32 w = listed & GUEST_ADDR_MASK;
                ++words;
                if (!text.contains(w)) {
                    *why = format_text("the word at 0x%08X of %s holds 0x%08X, which lies outside the image's text", addr + k, section, w);
                    return Eval::unknown;
                }
                ImageRoutineCalls calls;
                std::string w_why;
                if (!image_routine_calls(w, &calls, &w_why)) {
                    *why = format_text("the code at 0x%08X, which %s names, cannot be traced: %s", w, section, w_why.c_str());
                    return Eval::unknown;
                }
                // A wrapper: one call, with 1 and 0xFFFF in a0 and a1.
                u32 routine = 0;
                if (calls.sites.size() == 1 && calls.computed_at == 0) {
                    std::vector<ImageCallArgument> a0, a1;
                    std::string a_why;
                    const u32 target = calls.sites[0];
                    if (image_call_arguments(w, target, 4, &a0, &a_why) && image_call_arguments(w, target, 5, &a1, &a_why) &&
                        a0.size() == 1 && a1.size() == 1 && a0[0].known && a1[0].known && a0[0].value == 1u &&
                        a1[0].value == GUEST_STATICS_PRIORITY)
                        routine = target;
                }
                if (routine == 0) {
                    if (takes(calls) != Takes::no) {
                        *why = format_text("the code at 0x%08X, which %s names, enters no routine with (1, 0xFFFF) and may itself "
                                           "make the calls %s",
                                           w, section, list.c_str());
                        return Eval::unknown;
                    }
                    continue;
                }
                ImageRoutineCalls made;
                if (!image_routine_calls(routine, &made, &w_why)) {
                    *why = format_text("the routine at 0x%08X, which the wrapper at 0x%08X enters, cannot be traced: %s", routine, w,
                                       w_why.c_str());
                    return Eval::unknown;
                }
                const Takes t = takes(made);
                if (t == Takes::unsure) {
                    *why = format_text("the routine at 0x%08X calls through a register at 0x%08X, which may reach one of %s", routine,
                                       made.computed_at, list.c_str());
                    return Eval::unknown;
                }
                if (t != Takes::yes || std::find(hits.begin(), hits.end(), routine) != hits.end()) continue;
                // With a word: one of its calls to the (one) named routine hands it in the register,
                // and every such call shows what it hands there (one whose word the trace cannot
                // tell might hand it too).
                if (r.reg != 0) {
                    bool with = false;
                    for (const u32 callee : want[0]) {
                        if (!std::binary_search(made.targets.begin(), made.targets.end(), callee)) continue;
                        std::vector<ImageCallArgument> args;
                        if (!image_call_arguments(routine, callee, r.reg, &args, &w_why)) {
                            *why = format_text("the routine at 0x%08X calls %s, and its arguments cannot be read: %s", routine,
                                               r.sites[0].name, w_why.c_str());
                            return Eval::unknown;
                        }
                        for (const ImageCallArgument& a : args) {
                            if (!a.known && a.rounds.empty()) {
                                *why = unsure_word(r.sites[0].name, a, image_reg_name(r.reg).c_str());
                                return Eval::unknown;
                            }
                            with |= a.known ? a.value == r.word : std::find(a.rounds.begin(), a.rounds.end(), r.word) != a.rounds.end();
                        }
                    }
                    if (!with) continue;
                }
                hits.push_back(routine);
            }
        }
        if (words == 0) {
            *why = "the image's lists of constructors (.ctors, .init_array) hold no word";
            return Eval::unknown;
        }
        if (hits.size() == 1) {
            *found = hits[0];
            return Eval::found;
        }
        const std::string with = r.reg != 0 ? format_text(" with 0x%08X in %s", r.word, image_reg_name(r.reg).c_str()) : "";
        *why = hits.empty() ? format_text("no static initialiser of the image's lists of constructors calls %s%s", list.c_str(), with.c_str())
                            : format_text("%u static initialisers of the image's lists of constructors call %s%s (0x%08X, 0x%08X, ...)",
                                          (unsigned)hits.size(), list.c_str(), with.c_str(), hits[0], hits[1]);
        return Eval::unknown;
    }

    // The clauses beside the one that placed the routine at `at`: a slot that must hold the same
    // address, and a calls list the routine there must make exactly.
    Eval check_rule(const GuestEntryRule& r, u32 at, std::string* why) {
        if (r.kind == EntryRuleKind::call && r.table != 0) {
            u32 w = 0;
            if (slot_rule(r, &w, why) != Eval::found) return Eval::unknown;
            if (w != at) {
                *why = format_text("the calls reach 0x%08X, slot 0x%02X of the table at 0x%08X holds 0x%08X: the clauses "
                              "disagree", at, r.offset, r.table, w);
                return Eval::unknown;
            }
        }
        if (r.kind == EntryRuleKind::calls || r.check_count == 0) return Eval::found;
        std::vector<std::vector<u32>> want;
        if (wanted(r.checks, r.check_count, &want, why) != Eval::found) return Eval::waiting;
        const u32 end = routine_end(text, at);
        if (const u32 next = runs_into(at)) {
            *why = format_text("the routine at 0x%08X runs on into code where another routine may start (0x%08X): its calls are not sure",
                               at, next);
            return Eval::unknown;
        }
        std::vector<u32> made, sites;
        for (const Call& c : calls_of(text, at, end))
            if (c.target) made.push_back(c.target), sites.push_back(c.at);
        std::string w;
        const CallsFit f = calls_fit(want, r.checks, at, end, sites.data(), made.data(), made.size(), &w);
        if (f != CallsFit::fits && !(f == CallsFit::unread && matches(want, made))) {
            *why = format_text("the routine at 0x%08X makes %u direct calls, not exactly the calls %s: %s", at, (unsigned)made.size(),
                               names(r.checks, r.check_count).c_str(), w.c_str());
            return Eval::unknown;
        }
        return Eval::found;
    }

    Eval evaluate(const GuestEntryRule& r, u32* found, std::string* why) {
        Eval e = Eval::unknown;
        switch (r.kind) {
        case EntryRuleKind::call: e = call_rule(r, found, why); break;
        case EntryRuleKind::slot: e = slot_rule(r, found, why); break;
        case EntryRuleKind::calls: e = calls_rule(r, found, why); break;
        case EntryRuleKind::arg: e = arg_rule(r, found, why); break;
        case EntryRuleKind::table: e = table_rule(r, found, why); break;
        case EntryRuleKind::passes: e = passes_rule(r, found, why); break;
        case EntryRuleKind::handed: e = handed_rule(r, found, why); break;
        case EntryRuleKind::stores: e = stores_rule(r, found, why); break;
        case EntryRuleKind::when: e = when_rule(r, found, why); break;
        case EntryRuleKind::ctors: e = ctors_rule(r, found, why); break;
        }
        if (e != Eval::found) return e;
        *why = not_a_start(text, *found, r.frame);
        if (why->empty()) {
            e = check_rule(r, *found, why);
            if (e == Eval::waiting) {
                *found = 0;
                return e;
            }
        }
        if (why->empty()) {
            const GuestFn there = dispatch_lookup(*found);
            if (there != nullptr && there != r.fn) *why = format_text("0x%08X already runs %s", *found, name_of(there));
        }
        if (!why->empty()) {
            *found = 0;
            return Eval::unknown;
        }
        return Eval::found;
    }
};
}  // namespace

struct ImageHandedSearch::State {
    explicit State(const ImageText& t) : text(t), run(text, nullptr, 0u, no_outcomes) {}
    const ImageAnalysisHold hold;               // the image's facts and traces made once for every search
    ImageText text;                             // the run reads it by reference
    std::vector<EntryRuleOutcome> no_outcomes;  // no rules of functions run here
    Run run;
};
ImageHandedSearch::ImageHandedSearch(const ImageText& text) : state_(std::make_unique<State>(text)) {}
ImageHandedSearch::~ImageHandedSearch() = default;
bool ImageHandedSearch::find(u32 callee, const char* callee_name, u8 word_reg, u32 word, u8 reg, u32* found, std::string* why) {
    *found = 0;
    if (state_->text.end <= state_->text.start) {
        *why = "the image has no .text section";
        return false;
    }
    return state_->run.handed_at(callee, callee_name, word_reg, word, reg, found, why);
}

u32 entry_rules_run(const GuestEntryRule* rules, u32 count, const ImageText& text, std::vector<EntryRuleOutcome>& outcomes) {
    outcomes.assign(count, EntryRuleOutcome{});
    if (text.end <= text.start) return 0;
    // The image's facts (its listing of routines, their traces) made once for every rule and round.
    const ImageAnalysisHold hold;
    Run run(text, rules, count, outcomes);
    // Two rules that find one address for two functions: one of them is wrong, and nothing says
    // which, so neither holds (whichever ran first would win otherwise). Their reasons stand, and
    // the rules run again without them, so no rule rests on an address either found.
    std::vector<std::string> refused(count);
    for (bool again = true; again;) {
        again = false;
        outcomes.assign(count, EntryRuleOutcome{});
        std::vector<bool> done(count, false);
        for (u32 i = 0; i < count; ++i)
            if (!refused[i].empty()) done[i] = true, outcomes[i].ran = true, outcomes[i].reason = refused[i];
        for (bool progress = true; progress;) {
            progress = false;
            for (u32 i = 0; i < count; ++i) {
                if (done[i]) continue;
                EntryRuleOutcome& o = outcomes[i];
                o.ran = true;
                u32 at = 0;
                const Eval e = run.evaluate(rules[i], &at, &o.reason);
                if (e == Eval::waiting) continue;
                done[i] = true;
                if (e != Eval::found) continue;
                for (u32 j = 0; j < count; ++j) {
                    if (!outcomes[j].bound || outcomes[j].addr != at || rules[j].fn == rules[i].fn) continue;
                    refused[i] = format_text("0x%08X is where the rule of %s finds its routine too", at, rules[j].function);
                    refused[j] = format_text("0x%08X is where the rule of %s finds its routine too", at, rules[i].function);
                    again = true;
                }
                // Bound once the run settles; later rules may start from it now.
                o.addr = at;
                o.bound = true;
                progress = true;
            }
        }
    }
    u32 found = 0;
    for (u32 i = 0; i < count; ++i) {
        EntryRuleOutcome& o = outcomes[i];
        if (!o.bound) continue;
        if (dispatch_bind(o.addr, rules[i].fn)) {
            ++found;
        } else {
            o.bound = false;
            o.reason = format_text("0x%08X cannot be bound", o.addr);
            o.addr = 0;
        }
    }
    return found;
}

u32 game_entry_rules_run(const ImageText& text) {
    g_outcomes_generation = guest_mem_generation();
    return entry_rules_run(guest_entry_rules, guest_entry_rule_count, text, g_outcomes);
}

u32 game_entry_rules_run() { return game_entry_rules_run(image_text_of_loaded_image()); }

const EntryRuleOutcome& guest_entry_rule_outcome(u32 index) {
    static const EntryRuleOutcome none;
    return outcomes_current() && index < g_outcomes.size() ? g_outcomes[index] : none;
}

u32 guest_found_entry(GuestFn fn) {
    for (u32 i = 0; outcomes_current() && i < g_outcomes.size() && i < guest_entry_rule_count; ++i)
        if (g_outcomes[i].bound && guest_entry_rules[i].fn == fn) return g_outcomes[i].addr;
    return 0;
}

void entry_rules_phase(ImageReport& report, bool) {
    game_entry_rules_run();
    for (u32 i = 0; i < guest_entry_rule_count; ++i) {
        const GuestEntryRule& r = guest_entry_rules[i];
        const EntryRuleOutcome& o = guest_entry_rule_outcome(i);
        if (o.bound) image_address_bind(r.function, o.addr);
        report.lines.push_back(ImageReportLine{"entry", r.function, o.bound, o.bound ? format_text("0x%08X", o.addr) : "",
                                               o.bound ? r.text : o.ran ? o.reason : "the image has no .text section"});
    }
}
