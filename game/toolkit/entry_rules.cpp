// The entry rules' engine: routine bodies and their calls read from the image's code, the rules
// run to a fixed point, and each address found bound to its function.
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/format_text.h"
#include "game/toolkit/image_rules.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>
#include "runtime/core/dispatch_bind.h"
#include "runtime/core/guest_memory_generation.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "runtime/core/mips_decoder.h"

namespace {
// The few instruction forms the rules look at, on the runtime's decoder.
namespace op {
using mips::Op;
mips::Insn at(u32 pc) { return mips::decode(rd32(pc), pc); }
bool jr_ra(const mips::Insn& i) { return i.op == Op::jr && i.rs == mips::R_RA; }
bool linking_branch(const mips::Insn& i) { return i.op == Op::bltzal || i.op == Op::bgezal; }
// `addiu sp, sp, -N`: the N bytes of a frame a routine opens; 0 for any other word.
u32 frame_opened(const mips::Insn& i) {
    if (i.op != Op::addiu || i.rs != mips::R_SP || i.rd != mips::R_SP || i.imm >= 0) return 0;
    return (u32)-i.imm;
}
}  // namespace op

// A routine's body is read at most this far; no routine of the game comes near it.
constexpr u32 MAX_ROUTINE_WORDS = 0x4000;

struct Call {
    u32 at;
    u32 target;  // 0 for a call through a register
};

// The end of the routine that starts at `start`: the `jr ra` (with its delay slot) that no
// branch before it jumps past, or an unconditional jump out of the body with the same property.
u32 routine_end(const ImageText& text, u32 start) {
    const u32 limit = std::min<u32>(text.end, start + 4 * MAX_ROUTINE_WORDS);
    u32 far = start;
    for (u32 pc = start; pc < limit; pc += 4) {
        const mips::Insn i = op::at(pc);
        if (mips::is_branch(i.op) && !op::linking_branch(i)) {
            if (i.target > far && i.target < limit) far = i.target;
        } else if (i.op == op::Op::j) {
            if (i.target > pc && i.target < limit && i.target > far && i.target <= pc + 4 * 256) {
                far = i.target;  // a jump forward inside the body
            } else if (far <= pc + 4) {
                return std::min(pc + 8, limit);  // a tail call or a last jump back
            }
        } else if (op::jr_ra(i) && far <= pc + 4) {
            return std::min(pc + 8, limit);
        }
    }
    return limit;
}

std::vector<Call> calls_of(const ImageText& text, u32 start) {
    std::vector<Call> out;
    const u32 end = routine_end(text, start);
    for (u32 pc = start; pc < end; pc += 4) {
        const mips::Insn i = op::at(pc);
        if (mips::is_call(i.op)) out.push_back({pc, i.op == op::Op::jalr ? 0u : i.target});
        // A jump out of the body is a call the compiler made the routine's last act.
        else if (i.op == op::Op::j && (i.target < start || i.target >= end)) out.push_back({pc, i.target});
    }
    return out;
}

// True when `at` follows the end of another routine: the words before it, past any zero
// (padding) words, end in a return or an unconditional jump and its delay slot, or a long run of
// padding lies before it.
bool follows_routine_end(const ImageText& text, u32 at) {
    if (at == text.start) return true;
    // A long run of zero words is padding between routines, never a body's code.
    constexpr u32 PADDING_WORDS = 16;
    u32 q = at - 4, zeros = 0;
    for (; q >= text.start && rd32(q) == 0 && zeros < PADDING_WORDS; q -= 4) ++zeros;
    if (q < text.start || zeros == PADDING_WORDS) return true;
    const auto ends = [](u32 pc) {
        const mips::Insn i = op::at(pc);
        return op::jr_ra(i) || i.op == op::Op::j;
    };
    return ends(q) || (q >= text.start + 4 && ends(q - 4));
}

// Why `t` is not the start of a routine the rule may take, or empty when it is.
std::string not_a_start(const ImageText& text, u32 t, u32 frame) {
    if (!text.contains(t)) return format_text("0x%08X lies outside the image's text", t);
    const u32 opened = op::frame_opened(op::at(t));
    if (frame != 0) return opened == frame ? "" : format_text("0x%08X opens no frame of 0x%X bytes", t, frame);
    if (opened != 0) return "";
    if (follows_routine_end(text, t) && calls_of(text, t).empty()) return "";  // a leaf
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
    bool listed = false;
    std::vector<u32> starts;                // the image's routines, from their first words
    std::map<u32, std::vector<u32>> direct;  // the direct call targets of each, in order
    std::vector<u32> ends;                   // where each of them ends, once a one-call list asks
    // What a register holds at each call of a routine to a callee, read once: many rules ask the
    // same registration calls of the same callers.
    struct CallArgs {
        bool ok = false;
        std::vector<ImageCallArgument> args;
        std::string why;
    };
    std::map<std::tuple<u32, u32, u8>, CallArgs> call_args;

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

    void list_routines() {
        if (listed) return;
        listed = true;
        std::vector<u32> all;
        for (u32 pc = text.start; pc < text.end; pc += 4) {
            const mips::Insn i = op::at(pc);
            if (i.op == op::Op::jal) {
                if (text.contains(i.target)) all.push_back(i.target);
            } else if (op::frame_opened(i) && follows_routine_end(text, pc)) {
                all.push_back(pc);
            }
        }
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        starts = all;
        for (const u32 s : starts) {
            std::vector<u32>& d = direct[s];
            for (const Call& c : calls_of(text, s))
                if (c.target) d.push_back(c.target);
        }
    }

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
            const std::vector<Call> calls = calls_of(text, caller);
            const i64 k = s.k > 0 ? (i64)s.k - 1 : (i64)calls.size() + s.k;
            if (k < 0 || k >= (i64)calls.size()) {
                *why = format_text("%s makes %u calls: it has no call %d", s.name, (unsigned)calls.size(), s.k);
                return Eval::unknown;
            }
            const Call& c = calls[(size_t)k];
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
    static bool matches(const std::vector<std::vector<u32>>& want, const std::vector<u32>& calls) {
        if (calls.size() != want.size()) return false;
        for (size_t i = 0; i < calls.size(); ++i)
            if (!want[i].empty() && std::find(want[i].begin(), want[i].end(), calls[i]) == want[i].end()) return false;
        return true;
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
        if (ends.size() != starts.size()) {
            ends.resize(starts.size());
            for (size_t i = 0; i < starts.size(); ++i) ends[i] = routine_end(text, starts[i]);
        }
        for (u32 pc = text.start; pc < text.end; pc += 4) {
            const mips::Insn i = op::at(pc);
            if ((i.op != op::Op::jal && i.op != op::Op::j) || std::find(callee.begin(), callee.end(), i.target) == callee.end())
                continue;
            const auto after = std::upper_bound(starts.begin(), starts.end(), pc);
            const size_t at = (size_t)(after - starts.begin());
            if (at == 0 || ends[at - 1] <= pc) {
                *why = format_text("the call to %s at 0x%08X lies in no routine the search sees", name, pc);
                return false;
            }
        }
        return true;
    }

    Eval calls_rule(const GuestEntryRule& r, u32* found, std::string* why) {
        std::vector<std::vector<u32>> want;  // empty: any routine (a `*` of the rule)
        if (wanted(r.sites, r.site_count, &want, why) != Eval::found) return Eval::waiting;
        list_routines();
        if (want.size() == 1 && !every_call_placed(want[0], r.sites[0].name, why)) return Eval::unknown;
        std::vector<u32> hits;
        for (const u32 s : starts)
            if (matches(want, direct[s])) hits.push_back(s);
        if (hits.size() == 1) {
            *found = hits[0];
            return Eval::found;
        }
        const std::string list = names(r.sites, r.site_count);
        *why = hits.empty() ? format_text("no routine of the image makes exactly the calls %s", list.c_str())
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

    // The one routine of the image that hands the word to the callee in the register.
    // Each routine of the image that calls the callee, with the value each of `regs` holds at each
    // of its calls to it (one list per register, in call order). A caller whose arguments cannot
    // be read, or where the trace sees no call, might pass anything: nothing is sure then.
    template <typename Visit>
    Eval each_call_to(const GuestEntryRule& r, u32 callee, std::initializer_list<u8> regs, Visit visit, std::string* why) {
        for (const u32 s : starts) {
            const std::vector<u32>& d = direct[s];
            if (std::find(d.begin(), d.end(), callee) == d.end()) continue;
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
                    *why = format_text("the routine at 0x%08X calls %s, and its arguments cannot be read: %s", s, r.callee->name,
                                  at->second.why.c_str());
                    return Eval::unknown;
                }
                args.push_back(at->second.args);
                if (args.back().empty() || args.back().size() != args.front().size()) {
                    *why = format_text("the routine at 0x%08X calls %s where its trace sees no call", s, r.callee->name);
                    return Eval::unknown;
                }
            }
            visit(s, args);
        }
        return Eval::found;
    }

    Eval passes_rule(const GuestEntryRule& r, u32* found, std::string* why) {
        u32 callee = 0;
        if (address(*r.callee, &callee, why) != Eval::found) return Eval::waiting;
        list_routines();
        std::vector<u32> hits;
        const auto visit = [&](u32 s, const std::vector<std::vector<ImageCallArgument>>& args) {
            if (std::any_of(args[0].begin(), args[0].end(), [&](const ImageCallArgument& a) { return a.known && a.value == r.word; }))
                hits.push_back(s);
        };
        if (each_call_to(r, callee, {r.reg}, visit, why) != Eval::found) return Eval::unknown;
        static const char* const regs[] = {"a0", "a1", "a2", "a3"};
        const char* reg = regs[(r.reg - 4u) & 3u];
        if (hits.size() == 1) {
            *found = hits[0];
            return Eval::found;
        }
        *why = hits.empty() ? format_text("no routine of the image calls %s with 0x%08X in %s", r.callee->name, r.word, reg)
                            : format_text("%u routines of the image call %s with 0x%08X in %s (0x%08X, 0x%08X, ...)", (unsigned)hits.size(),
                                     r.callee->name, r.word, reg, hits[0], hits[1]);
        return Eval::unknown;
    }

    // The address handed in one register at the one direct call to the callee, in the whole
    // image, that passes the word in another: a routine registered under an id.
    Eval handed_rule(const GuestEntryRule& r, u32* found, std::string* why) {
        u32 callee = 0;
        if (address(*r.callee, &callee, why) != Eval::found) return Eval::waiting;
        list_routines();
        static const char* const regs[] = {"a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3"};
        const char* wreg = regs[(r.word_reg - 4u) & 7u];
        const char* areg = regs[(r.reg - 4u) & 7u];
        std::vector<ImageCallArgument> hits;  // the address argument at each call that passes the word
        const auto visit = [&](u32, const std::vector<std::vector<ImageCallArgument>>& args) {
            for (size_t i = 0; i < args[0].size(); ++i)
                if (args[0][i].known && args[0][i].value == r.word) hits.push_back(args[1][i]);
        };
        if (each_call_to(r, callee, {r.word_reg, r.reg}, visit, why) != Eval::found) return Eval::unknown;
        if (hits.size() != 1) {
            *why = hits.empty() ? format_text("no call of the image to %s passes 0x%08X in %s", r.callee->name, r.word, wreg)
                                : format_text("%u calls of the image to %s pass 0x%08X in %s (at 0x%08X, 0x%08X, ...)", (unsigned)hits.size(),
                                         r.callee->name, r.word, wreg, hits[0].pc, hits[1].pc);
            return Eval::unknown;
        }
        if (!hits[0].known) {
            *why = format_text("at the call at 0x%08X, %s holds no one address: %s", hits[0].pc, areg, hits[0].unknown_why.c_str());
            return Eval::unknown;
        }
        *found = hits[0].value;
        return Eval::found;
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

    // Where the image's code has a store that may write a word at OFF of its base (`sw`, or a
    // narrower or unaligned store that covers a part of it), in one pass over the text per offset.
    std::map<u32, std::vector<u32>> stores_at_offset;
    const std::vector<u32>& store_sites(u32 offset) {
        const auto it = stores_at_offset.find(offset);
        if (it != stores_at_offset.end()) return it->second;
        std::vector<u32>& at = stores_at_offset[offset];
        for (u32 pc = text.start; pc < text.end; pc += 4) {
            const mips::Insn i = op::at(pc);
            if (!mips::is_store(i.op)) continue;
            const i64 lo = i.imm, hi = lo + mips::access_size(i.op);
            if (hi > (i64)offset && lo < (i64)offset + 4) at.push_back(pc);
        }
        return at;
    }
    // What each routine traced stores at REG+OFF, kept for every rule of the run.
    struct StoresSummary {
        bool ok = false;
        ImageStoresAt at;
        std::string why;
    };
    std::map<std::tuple<u32, u8, u32>, StoresSummary> stores_traced;

    // The one routine of the image that stores the word at REG+OFF on every way through it. Every
    // routine with a store at that offset is traced (whatever register it stores through and
    // however it makes the word: from a constant, from a neighbour's id, loaded from the image's
    // literals): the trace tells which of them store the word at REG+OFF as entered. A routine
    // the trace cannot follow, or one that stores there what the trace cannot tell (two constants
    // that meet), refuses the rule where it builds the word itself.
    Eval stores_rule(const GuestEntryRule& r, u32* found, std::string* why) {
        list_routines();
        if (ends.size() != starts.size()) {
            ends.resize(starts.size());
            for (size_t i = 0; i < starts.size(); ++i) ends[i] = routine_end(text, starts[i]);
        }
        static const char* const regs[] = {"a0", "a1", "a2", "a3"};
        const std::string place = format_text("%s+%u", regs[(r.reg - 4u) & 3u], r.offset);
        const std::vector<u32>& builds = builds_of(r.word);
        std::vector<u32> traced, hits;
        // Traces one routine with a store at the offset; false (with the reason) when it might
        // store the word without the trace being sure of it.
        const auto consider = [&](u32 s, u32 end, bool listed) {
            if (std::find(traced.begin(), traced.end(), s) != traced.end()) return true;
            traced.push_back(s);
            const auto key = std::make_tuple(s, r.reg, r.offset);
            auto it = stores_traced.find(key);
            if (it == stores_traced.end()) {
                StoresSummary m;
                m.ok = image_routine_stores_at(s, r.reg, (i32)r.offset, &m.at, &m.why);
                it = stores_traced.emplace(key, std::move(m)).first;
            }
            const StoresSummary& m = it->second;
            const bool builds_here = std::any_of(builds.begin(), builds.end(), [&](u32 pc) { return pc >= s && pc < end; });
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
        for (const u32 pc : store_sites(r.offset)) {
            bool held = false;
            const auto after = std::upper_bound(starts.begin(), starts.end(), pc);
            for (size_t k = (size_t)(after - starts.begin()); k-- > 0;) {
                if (ends[k] <= pc) continue;
                held = true;
                if (!consider(starts[k], ends[k], true)) return Eval::unknown;
            }
            if (held) continue;
            // Code no listed routine holds (a leaf reached only through a table, say): traced from
            // where it follows another routine's end, it may only keep the rule from a choice.
            // A store in a delay slot belongs with its jump.
            u32 from = pc > text.start && mips::has_delay_slot(op::at(pc - 4).op) ? pc - 4 : pc;
            while (from > text.start && pc - from < 4 * MAX_ROUTINE_WORDS && !follows_routine_end(text, from)) from -= 4;
            if (!consider(from, routine_end(text, from), false)) return Eval::unknown;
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

    // The clauses beside the one that placed the routine at `at`: a slot that must hold the same
    // address, and a calls list the routine there must make exactly.
    Eval check_rule(const GuestEntryRule& r, u32 at, std::string* why) const {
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
        std::vector<u32> made;
        for (const Call& c : calls_of(text, at))
            if (c.target) made.push_back(c.target);
        if (!matches(want, made)) {
            *why = format_text("the routine at 0x%08X makes %u direct calls, not exactly the calls %s", at,
                          (unsigned)made.size(), names(r.checks, r.check_count).c_str());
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

ImageText image_text_of_loaded_image() {
    ImageText t;
    u32 addr = 0, size = 0;
    if (!loaded_image_accepted() || !image_find_section(".text", &addr, &size)) return t;
    t.start = (addr + 3u) & ~3u;
    t.end = (addr + size) & ~3u;
    if (t.end <= t.start) t = ImageText{};
    return t;
}

u32 entry_rules_run(const GuestEntryRule* rules, u32 count, const ImageText& text, std::vector<EntryRuleOutcome>& outcomes) {
    outcomes.assign(count, EntryRuleOutcome{});
    if (text.end <= text.start) return 0;
    Run run(text, rules, count, outcomes);
    std::vector<bool> done(count, false);
    for (bool progress = true; progress;) {
        progress = false;
        for (u32 i = 0; i < count; ++i) {
            if (done[i]) continue;
            const GuestEntryRule& r = rules[i];
            EntryRuleOutcome& o = outcomes[i];
            o.ran = true;
            u32 at = 0;
            const Eval e = run.evaluate(r, &at, &o.reason);
            if (e == Eval::waiting) continue;
            done[i] = true;
            if (e == Eval::found) {
                if (dispatch_bind(at, r.fn)) {
                    o.addr = at;
                    o.bound = true;
                    progress = true;  // later rules may start from it
                } else {
                    o.reason = format_text("0x%08X cannot be bound", at);
                }
            }
        }
    }
    u32 found = 0;
    for (const EntryRuleOutcome& o : outcomes) found += o.bound ? 1u : 0u;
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
