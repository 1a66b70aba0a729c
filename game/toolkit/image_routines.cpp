// Where the image's routines are (image_routines.h): the routine starts and the places that hold
// routines' addresses, each made by one function over the whole image and kept by the keeper.
#include "game/toolkit/image_routines_model.h"
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "game/toolkit/image_trace_model.h"
#include "game/toolkit/image_texts.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/guest_memory_generation.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/format_text.h"
#include "game/toolkit/image_facts.h"
#include "game/toolkit/image_small_data_model.h"

ImageText image_text_of_loaded_image() {
    ImageText t;
    u32 addr = 0, size = 0;
    if (!loaded_image_accepted() || !image_find_section(".text", &addr, &size)) return t;
    t.start = (addr + 3u) & ~3u;
    t.end = (addr + size) & ~3u;
    if (t.end <= t.start) t = ImageText{};
    return t;
}

namespace image_analysis {
mips::Insn op::at(u32 pc) { return mips::decode(rd32(pc), pc); }

std::vector<std::pair<u32, u32>> code_file_ranges() {
    std::vector<std::pair<u32, u32>> code;
    u32 at = 0, size = 0;
    for (u32 i = 0; loaded_image_code_section(i, &at, &size); ++i) {
        const u32 file_end = loaded_image_section_file_end(at);
        const u32 start = (at + 3u) & ~3u, end = std::min(file_end, at + size) & ~3u;
        if (file_end == 0 || end <= start) continue;
        code.emplace_back(start, end);
    }
    return code;
}
std::vector<std::pair<u32, u32>> file_word_ranges() {
    std::vector<std::pair<u32, u32>> runs;
    u32 s = 0, e = 0;
    for (u32 i = 0; loaded_image_file_range(i, &s, &e); ++i) {
        // The aligned addresses a + 4 <= IMAGE_END from which a word may lie inside [s, e).
        const u64 lo = std::max<u64>(s & ~3u, IMAGE_BASE), hi = std::min<u64>(e, IMAGE_END);
        if (lo + 4u <= hi) runs.emplace_back((u32)lo, (u32)(hi - 4u + 1u));
    }
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<u32, u32>> out;
    for (const auto& r : runs) {
        if (!out.empty() && r.first <= out.back().second) out.back().second = std::max(out.back().second, r.second);
        else out.push_back(r);
    }
    return out;
}
bool in_ranges(const std::vector<std::pair<u32, u32>>& ranges, u32 a) {
    for (const auto& [s, e] : ranges)
        if (a >= s && a < e) return true;
    return false;
}

namespace {
// The target of the `jal` word `w` at `pc`.
u32 jal_target(u32 pc, u32 w) { return ((pc + 4u) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2); }
void sort_once(std::vector<u32>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The routine starts `jal`s give: the text's `jal` targets, in one pass over the text ...
TextCalls text_calls_scan() {
    TextCalls out;
    const ImageText text = image_text_of_loaded_image();
    out.text_start = text.start, out.text_end = text.end;
    for (u32 pc = text.start; pc < text.end; pc += 4) {
        const u32 w = rd32(pc);
        if ((w >> 26) == 0x03u) out.targets.push_back(jal_target(pc, w));
    }
    sort_once(out.targets);
    return out;
}
ImageFact<TextCalls> g_text_calls{text_calls_scan};

// ... and for the scan of the whole code, in one pass over the code sections' file bytes (what
// the interpreter runs), each section's start and every `jal` target in the code.
std::vector<u32> code_starts_scan() {
    std::vector<u32> out;
    const std::vector<std::pair<u32, u32>> code = code_file_ranges();
    for (const auto& [s, e] : code) {
        out.push_back(s);
        for (u32 pc = s; pc < e; pc += 4) {
            const u32 w = rd32(pc);
            if ((w >> 26) != 0x03u) continue;
            const u32 target = jal_target(pc, w);
            if (in_ranges(code, target)) out.push_back(target);
        }
    }
    sort_once(out);
    return out;
}
ImageFact<std::vector<u32>> g_code_starts{code_starts_scan};

std::vector<u32> frame_starts_scan() {
    std::vector<u32> out;
    const ImageText text = image_text_of_loaded_image();
    for (u32 pc = text.start; pc < text.end; pc += 4)
        if (op::frame_opened(op::at(pc)) && image_routine_may_start(pc, text.start)) out.push_back(pc);
    return out;
}
ImageFact<std::vector<u32>> g_frames{frame_starts_scan};

// ---- Addresses of routines the image holds -----------------------------------------------
// A call through a register reaches only a routine whose address some code or data of the image
// holds: a word of its loaded data (a table of routines, a class table, a pointer kept), or an
// address its code makes from a constant: from a `lui`'s upper half, or from a word of its data
// loaded from a place the code names (through gp or an upper half), moved on by any number of
// additions (`addiu`, `ori`, `addu` of two such values...) in any registers, or such a value used
// as it is (moved, added to something else, stored, handed to a call). Each code address found
// so, with the first place that holds it. The code's own words are no data here (a `j` word
// looks like an address).
//
// The constant is followed along every way the code goes on from it (both sides of a branch, a
// jump's target, on past a call with the registers a call keeps), however far, until no register
// holds a value made from it. Where the scan cannot follow a value on (a jump through a register
// that is no return, a jump out of the code, ways that meet with two values in one register, a
// follow longer than FOLLOW_STEPS), the value counts as taken as it is, and an upper half not yet
// moved on (its low half zero) counts for every code address one offset takes it to: the
// compiler completes a routine's address from its upper half by one addition.
constexpr u32 FOLLOW_STEPS = 2 * MAX_ROUTINE_WORDS;  // how far one constant is followed, in words read
AddressesTaken addresses_taken_scan() {
    AddressesTaken out;
    std::vector<std::pair<u32, u32>> code;
    u32 at = 0, size = 0;
    for (u32 i = 0; loaded_image_code_section(i, &at, &size); ++i) code.emplace_back(at, at + size);
    const std::vector<std::pair<u32, u32>> runs = code_file_ranges();  // the words of code the scan may read
    const auto code_word = [&](u32 w) {
        const u32 a = w & GUEST_ADDR_MASK;
        return (a & 3u) == 0 && in_ranges(code, a);
    };
    const auto take = [&](u32 v, u32 q) {
        if (code_word(v)) out.at.emplace_back(v & GUEST_ADDR_MASK, q);
    };
    // Every code address an offset takes the upper half `v` to counts as taken at `q`.
    const auto reach = [&](u32 v, u32 q) {
        const u64 lo = (v >= OFFSET_REACH ? v - OFFSET_REACH : 0u) & GUEST_ADDR_MASK, hi = lo + 0x10000u + OFFSET_REACH;
        for (const auto& [s, e] : code)
            if (s < hi && e > lo) out.reach.push_back({(u32)std::max<u64>(s, lo), (u32)std::min<u64>(e, hi), q});
    };
    // The word of the image's data (its file's bytes, outside its code) at `a`.
    const auto data_word = [&](u32 a, u32* v) {
        a &= GUEST_ADDR_MASK;
        if ((a & 3u) != 0 || in_ranges(code, a) || !loaded_image_file_bytes(a, 4)) return false;
        *v = rd32(a);
        return true;
    };
    for (const auto& [from, to] : file_word_ranges())
        for (u32 a = from; a < to; a += 4) {
            u32 w = 0;
            if (data_word(a, &w) && code_word(w)) out.at.emplace_back(w & GUEST_ADDR_MASK, a);
        }
    const u32 gp = loaded_image_gp();
    u64 words = 0;
    for (const auto& [s, e] : runs) words += (e - s) / 4u;
    u64 steps_left = 64u * words + 4096u;  // what every follow together may read; past it, nothing is sure
    bool spent = false;
    u32 spent_at = 0;
    // What a way holds: the registers that hold a value made from the constant, and those values.
    struct State {
        u32 held = 0;
        std::array<u32, 32> val{};
    };
    struct Way {
        u32 pc;
        State st;
    };
    std::vector<Way> ways;
    std::vector<std::pair<u32, State>> joins;  // where ways of the follow meet, sorted, with what was followed from there
    // The values `st` holds, lost at `q`.
    const auto lose = [&](const State& st, u32 mask, u32 q) {
        for (u8 x = 1; x < 32; ++x)
            if ((st.held & mask) >> x & 1u) {
                if ((st.val[x] & 0xFFFFu) == 0) reach(st.val[x], q);
                else take(st.val[x], q);
            }
    };
    // What the word `i` at `q` does with the values held: each code address it makes counts, and
    // each value it uses as it is; `st` then holds what it holds after the word. False where the
    // word's effect is not known (every value held counts as taken then, and the way stops).
    const auto effect = [&](const Insn& i, u32 q, State& st) {
        const auto get = [&](u8 x, u32* out_v) {
            if (x >= 32) return false;
            if (x == 0 || (st.held >> x & 1u)) {
                *out_v = x == 0 ? 0u : st.val[x];
                return true;
            }
            if (x == mips::R_GP && gp != 0) {
                *out_v = gp;
                return true;
            }
            return false;
        };
        if (i.op == Op::other) {
            for (u8 x = 1; x < 32; ++x)
                if (st.held >> x & 1u) take(st.val[x], q);
            return false;
        }
        const bool fpr = mips::reads_fpr_sources(i.op);
        u32 a = 0, b = 0;
        const bool ka = !fpr && get(i.rs, &a), kb = !fpr && get(i.rt, &b);
        bool made = false;  // the word writes a value made from the constant
        u32 m = 0;
        switch (i.op) {
        case Op::lui: made = true, m = (u32)i.imm; break;
        case Op::addiu: made = ka, m = a + (u32)i.imm; break;
        case Op::ori: made = ka, m = a | ((u32)i.imm & 0xFFFFu); break;
        case Op::xori: made = ka, m = a ^ ((u32)i.imm & 0xFFFFu); break;
        case Op::addu: made = ka && kb, m = a + b; break;
        case Op::subu: made = ka && kb, m = a - b; break;
        case Op::or_: made = ka && kb, m = a | b; break;
        case Op::xor_: made = ka && kb, m = a ^ b; break;
        case Op::lw: made = ka && data_word(a + (u32)i.imm, &m); break;  // a data word at a place named
        default: break;
        }
        // Made from a register that holds one or from $zero (a small constant to add later),
        // or by a lui of its own (a second upper half); not from gp alone.
        const auto from = [&](bool k, u8 x) { return k && (x == 0 || (st.held >> x & 1u)); };
        const bool from_held = from(ka, i.rs) || from(kb, i.rt);
        made = made && (from_held || i.op == Op::lui);
        if (made && i.op != Op::lui && i.op != Op::lw) take(m, q);
        if (mips::is_load(i.op)) {
            // A base with its offset is an access, no address kept.
        } else if (mips::is_store(i.op)) {
            // The value stored, which the scan follows no further in memory.
            if (i.op != Op::swc1 && i.rt < 32 && (st.held >> i.rt & 1u)) lose(st, 1u << i.rt, q);
        } else if (!made && !fpr) {
            for (const u8 x : {i.rs, i.rt})
                if (x < 32 && x != 0 && (st.held >> x & 1u)) take(st.val[x], q);  // used as it is
        }
        if (!mips::writes_fpr(i.op) && i.rd != 0 && i.rd < 32) {
            if (made) {
                st.val[i.rd] = m;
                st.held |= 1u << i.rd;
            } else {
                st.held &= ~(1u << i.rd);
            }
        }
        return true;
    };
    constexpr u32 KEPT_ACROSS_CALLS = (0xFFu << 16) | (1u << mips::R_GP) | (1u << mips::R_SP) | (1u << mips::R_FP);
    constexpr u32 HANDED = 0x00000FF0u;  // a0..a3, t0..t3: what a callee is handed
    // Follows the constant `v` that the word at `pc` puts in register r.
    const auto follow = [&](u32 pc, u8 r, u32 v) {
        ways.clear();
        joins.clear();
        Way first{pc + 4, {}};
        first.st.held = 1u << r;
        first.st.val[r] = v;
        ways.push_back(first);
        u32 budget = FOLLOW_STEPS;
        const auto join = [&](u32 t, const State& st) {
            const auto it = std::lower_bound(joins.begin(), joins.end(), t, [](const auto& j, u32 x) { return j.first < x; });
            if (it == joins.end() || it->first != t) joins.insert(it, {t, State{}});
            ways.push_back({t, st});
        };
        // A constant made in the delay slot of a branch or jump goes on at its target too.
        if (in_ranges(runs, pc - 4)) {
            const Insn before = mips::decode(rd32(pc - 4), pc - 4);
            if ((mips::is_branch(before.op) && !mips::is_call(before.op)) || before.op == Op::j) join(before.target, first.st);
        }
        while (!ways.empty() && !spent) {
            Way w = ways.back();
            ways.pop_back();
            State& st = w.st;
            for (u32 q = w.pc; st.held != 0;) {
                if (!in_ranges(runs, q)) {
                    lose(st, ~0u, q);  // the code stops running on
                    break;
                }
                if (budget == 0 || steps_left == 0) {
                    // Followed no further: what every way still holds is lost here.
                    if (steps_left == 0) spent = true, spent_at = q;
                    lose(st, ~0u, q);
                    for (const Way& o : ways) lose(o.st, ~0u, q);
                    return;
                }
                --budget, --steps_left;
                // Where ways meet: what the ways before followed from here need not be followed again; a
                // register that holds another value here is lost.
                const auto jt = std::lower_bound(joins.begin(), joins.end(), q, [](const auto& j, u32 x) { return j.first < x; });
                if (jt != joins.end() && jt->first == q) {
                    State& seen = jt->second;
                    u32 fresh = 0;
                    for (u8 x = 1; x < 32; ++x) {
                        if (!(st.held >> x & 1u)) continue;
                        if (!(seen.held >> x & 1u)) fresh |= 1u << x;
                        else if (seen.val[x] != st.val[x]) lose(st, 1u << x, q), st.held &= ~(1u << x);
                    }
                    if (fresh == 0) break;
                    for (u8 x = 1; x < 32; ++x)
                        if (fresh >> x & 1u) seen.val[x] = st.val[x];
                    seen.held |= fresh;
                }
                const Insn i = mips::decode(rd32(q), q);
                if (!effect(i, q, st)) break;
                if (!mips::has_delay_slot(i.op)) {
                    q += 4;
                    continue;
                }
                const State before_slot = st;
                if (in_ranges(runs, q + 4) && !effect(mips::decode(rd32(q + 4), q + 4), q + 4, st)) break;
                if (mips::is_call(i.op)) {
                    // Handed on as they are (no compiler hands a callee an upper half to finish).
                    for (u8 x = 1; x < 32; ++x)
                        if ((st.held & HANDED) >> x & 1u) take(st.val[x], q);
                    if (!mips::is_branch(i.op)) st.held &= KEPT_ACROSS_CALLS;
                    q += 8;
                } else if (i.op == Op::jr) {
                    if (i.rs != mips::R_RA) lose(st, ~0u, q);  // a jump through a table or a computed tail call
                    break;
                } else if (i.op == Op::j) {
                    join(i.target, st);
                    break;
                } else if (mips::is_branch(i.op)) {
                    const bool always = i.op == Op::beq && i.rs == i.rt;
                    join(i.target, st);
                    if (always) break;
                    if (mips::is_likely(i.op)) st = before_slot;  // the slot runs only where the branch is taken
                    q += 8;
                } else {
                    q += 8;
                }
            }
        }
    };
    for (const auto& [s, e] : code) {
        const u32 file_end = std::min(loaded_image_section_file_end(s), e);
        for (u32 pc = (s + 3u) & ~3u; pc + 4 <= file_end && !spent; pc += 4) {
            const Insn l = mips::decode(rd32(pc), pc);
            u32 w = 0;
            if (l.op == Op::lui && l.rd != 0) follow(pc, l.rd, (u32)l.imm);
            // A data word loaded through gp, followed as an upper half is.
            else if (l.op == Op::lw && l.rs == mips::R_GP && gp != 0 && l.rd != 0 && l.rd < 32 &&
                     data_word(gp + (u32)l.imm, &w))
                follow(pc, l.rd, w);
        }
    }
    // Past the budget every code address counts as taken, where the scan stopped.
    if (spent)
        for (const auto& [s, e] : code) out.reach.push_back({s, e, spent_at});
    std::sort(out.at.begin(), out.at.end());
    // The ranges reached, apart: ranges that overlap become one, with the first place of theirs.
    std::sort(out.reach.begin(), out.reach.end());
    std::vector<std::array<u32, 3>> apart;
    for (const auto& r : out.reach) {
        if (!apart.empty() && r[0] <= apart.back()[1]) {
            apart.back()[1] = std::max(apart.back()[1], r[1]);
            apart.back()[2] = std::min(apart.back()[2], r[2]);
        } else {
            apart.push_back(r);
        }
    }
    out.reach = std::move(apart);
    return out;
}
ImageFact<AddressesTaken> g_addresses_taken{addresses_taken_scan};
}  // namespace

const TextCalls& text_call_targets() { return g_text_calls.get(); }
const AddressesTaken& addresses_taken() { return g_addresses_taken.get(); }
const std::vector<u32>& code_routine_starts() { return g_code_starts.get(); }
const std::vector<u32>& frame_starts() { return g_frames.get(); }


// What the listing of the image's routines may read in all, and what the `stores` rules' traces
// of the routines holding their stores may cover: each routine's body is read from its own start,
// so routines that overlap (starts inside one run of code that never returns) are read again for
// each start. A program's routines follow one another and are read about once; the room here is
// several times the text. An image whose code needs more is refused, not read for minutes.
u64 analysis_budget(const ImageText& text) { return 4ull * ((text.end - text.start) / 4u) + 2ull * MAX_ROUTINE_WORDS; }
const char* const OVER_BUDGET = "the image's code has more overlapping routines than the analysis reads";

std::vector<Call> calls_of(const ImageText& text, u32 start, u32 end) {
    std::vector<Call> out;
    for (u32 pc = start; pc < end; pc += 4) {
        const mips::Insn i = op::at(pc);
        if (mips::is_call(i.op)) out.push_back({pc, i.op == op::Op::jalr ? 0u : i.target});
        // A jump out of the body is a call the compiler made the routine's last act.
        else if (i.op == op::Op::j && (i.target < start || i.target >= end)) out.push_back({pc, i.target});
    }
    return out;
}
std::vector<Call> calls_of(const ImageText& text, u32 start) { return calls_of(text, start, routine_end(text, start)); }

// True when `at` follows the end of another routine: the runtime's one definition of where a
// routine of the image may start (nothing before it runs on into it).
bool follows_routine_end(const ImageText& text, u32 at) { return image_routine_may_start(at, text.start); }


namespace {
// A call of a body as one walk over it meets it: a `jal`, `jalr` or linking branch (target 0 when
// through a register), or a `j` (a call only where it leaves the stretch of the body asked about).
struct Met {
    u32 at, target;
    bool jump;
};
bool leaves(const Met& m, u32 start, u32 end) { return !m.jump || m.target < start || m.target >= end; }

// One walk over the body that starts at `start`: its end (the `jr ra`, with its delay slot, that no
// branch before it jumps past, or an unconditional jump out of the body with the same property);
// with `jal_targets` (the text's `jal` targets, sorted), where it may run on into another routine
// (runs_into; 0 where nowhere); with `met`, every call and `j` it holds, in order, appended there.
// The run-on test reads the `far` the end's test does: a branch or jump that moves it before the
// end lands before the end, so the one walk sees what a walk up to the end would.
// A forward `j` at `pc` leaves the body for another routine (a tail call) where its target opens a
// frame (a routine lowers sp by a constant only at its start) or where padding between routines
// (a run of zero words as long as the runtime's, image_routine_may_start) lies between the jump
// and its target: no body's code holds such a run.
bool jumps_to_routine(u32 pc, u32 target) {
    if (op::frame_opened(op::at(target))) return true;
    constexpr u32 PADDING_WORDS = 16;
    u32 zeros = 0;
    for (u32 a = pc + 8; a < target; a += 4)
        if ((zeros = rd32(a) == 0 ? zeros + 1 : 0) == PADDING_WORDS) return true;
    return false;
}

std::pair<u32, u32> read_body(const ImageText& text, u32 start, const std::vector<u32>* jal_targets, std::vector<Met>* met) {
    const u32 limit = std::min<u32>(text.end, start + 4 * MAX_ROUTINE_WORDS);
    u32 far = start, call_at = 0, next = 0, end = limit;
    bool slot = false;  // the word is a delay slot
    for (u32 pc = start; pc < end; pc += 4) {
        const mips::Insn i = op::at(pc);
        // Only a call that may not return, or an end, lets the code before run on into another
        // routine: code that reaches a word by running on is that word's routine otherwise.
        const bool after_call = call_at != 0 && call_at + 8 == pc;
        if (jal_targets && next == 0 && pc > start && far < pc && !slot &&
            ((after_call && (op::frame_opened(i) || std::binary_search(jal_targets->begin(), jal_targets->end(), pc))) ||
             follows_routine_end(text, pc)))
            next = pc;
        if (mips::is_call(i.op)) {
            if (met) met->push_back({pc, i.op == op::Op::jalr ? 0u : i.target, false});
            call_at = pc;
        } else if (i.op == op::Op::j && met) {
            met->push_back({pc, i.target, true});
        }
        slot = mips::has_delay_slot(i.op);
        if (end != limit) continue;  // the delay slot of the word that ends the body
        if (mips::is_branch(i.op) && !op::linking_branch(i)) {
            // A branch that compares the zero register with itself is taken always: back, with
            // nothing of the body beyond it, it ends the body as a last `j` back does.
            const bool always = (i.op == op::Op::beq && i.rs == 0 && i.rt == 0) || (i.op == op::Op::bgez && i.rs == 0);
            if (always && i.target <= pc) {
                if (far <= pc + 4) end = std::min(pc + 8, limit);
            } else if (i.target > far && i.target < limit) {
                far = i.target;
            }
        } else if (i.op == op::Op::j) {
            if (i.target > pc && i.target < limit && i.target > far && i.target <= pc + 4 * 256 && !jumps_to_routine(pc, i.target))
                far = i.target;  // a jump forward inside the body
            else if (far <= pc + 4) end = std::min(pc + 8, limit);  // a tail call or a last jump back
        } else if (op::jr_ra(i) && far <= pc + 4) {
            end = std::min(pc + 8, limit);
        }
    }
    return {end, next};
}
}  // namespace

u32 routine_end(const ImageText& text, u32 start) { return read_body(text, start, nullptr, nullptr).first; }
u32 runs_into(const ImageText& text, u32 start) { return read_body(text, start, &text_call_targets().targets, nullptr).second; }

RoutineListing routine_listing_of(const ImageText& text) {
    RoutineListing out;
    std::vector<u32>& starts = out.starts;
    // The targets of the text's `jal`s and the frames opened right after another routine's end.
    const std::vector<u32>& jal_targets = text_call_targets().targets;
    for (const u32 t : jal_targets)
        if (text.contains(t)) starts.push_back(t);
    const std::vector<u32>& frames = frame_starts();
    starts.insert(starts.end(), frames.begin(), frames.end());
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    u64 left = analysis_budget(text);
    out.ends.reserve(starts.size());
    out.nexts.reserve(starts.size());
    out.direct_from.reserve(starts.size() + 1);
    out.run_on_from.reserve(starts.size() + 1);
    std::vector<Met> met;
    std::vector<std::pair<u32, u32>> jumps_out;  // (routine, index in direct_targets) of each `j` out of a body
    std::vector<u32> met_holders;
    const auto refuse = [&] {
        out = RoutineListing{};
        out.unlisted = format_text("%s (%u routines start in %u KB of code)", OVER_BUDGET, (unsigned)starts.size(),
                                   (unsigned)((text.end - text.start) / 1024u));
        return out;
    };
    for (const u32 s : starts) {
        // Each body is read once: the words it reads count against the budget as they are read.
        met.clear();
        const auto [end, next] = read_body(text, s, &jal_targets, &met);
        const u32 words = (end - s) / 4u;
        if (words > left) return refuse();
        left -= words;
        const u32 k = (u32)out.ends.size();
        out.ends.push_back(end);
        out.nexts.push_back(next);
        out.direct_from.push_back((u32)out.direct_targets.size());
        out.run_on_from.push_back((u32)out.run_on_targets.size());
        for (const Met& m : met) {
            if (m.target == 0) continue;
            if (leaves(m, s, end)) {
                if (m.jump) jumps_out.emplace_back(k, (u32)out.direct_targets.size());
                out.direct_targets.push_back(m.target);
                out.direct_sites.push_back(m.at);
            }
            // The calls before the point where it may run on: there a jump far ahead inside its
            // own body is one too.
            if (next != 0 && m.at < next && leaves(m, s, next)) {
                out.run_on_targets.push_back(m.target);
                out.run_on_callers.emplace_back(m.target, k);
            }
        }
    }
    out.direct_from.push_back((u32)out.direct_targets.size());
    out.run_on_from.push_back((u32)out.run_on_targets.size());
    // A jump out of a body that lands inside another routine's body, past its start: the routine
    // makes the calls that body makes from there (RoutineListing::Landing).
    for (const auto& [k, c] : jumps_out) {
        const u32 t = out.direct_targets[c];
        if (std::binary_search(starts.begin(), starts.end(), t)) continue;  // a tail call
        std::vector<u32>& holders = met_holders;
        holders.clear();
        // A body holds at most MAX_ROUTINE_WORDS words: only the starts that near can hold `t`.
        for (auto it = std::lower_bound(starts.begin(), starts.end(), t); it != starts.begin();) {
            --it;
            if (t - *it >= 4 * MAX_ROUTINE_WORDS) break;
            if (left == 0) return refuse();
            --left;
            const u32 m = (u32)(it - starts.begin());
            if (out.ends[m] > t) holders.push_back(m);
        }
        if (holders.empty()) continue;  // in no routine's body: a jump to `t` itself
        // Sure only where the jump is the body's last act, one body holds `t`, and no way of that
        // body from `t` on goes back before `t` (then calls before it would be made too).
        RoutineListing::Landing l{k, c, t, holders[0], holders.size() == 1};
        l.sure = l.sure && out.direct_sites[c] + 8 == out.ends[k] && c + 1 == out.direct_from[k + 1];
        const u32 from = starts[l.into], end = out.ends[l.into];
        for (u32 pc = t; l.sure && pc < end; pc += 4) {
            if (left == 0) return refuse();
            --left;
            const mips::Insn i = op::at(pc);
            if ((mips::is_branch(i.op) || i.op == op::Op::j) && i.target >= from && i.target < t) l.sure = false;
        }
        if (!out.landings.empty() && out.landings.back().routine == k) l.sure = out.landings.back().sure = false;  // two ways out
        out.landings.push_back(l);
        // Indexed under every call it may make: its own, and those of the bodies that hold `t`.
        holders.push_back(k);
        for (const u32 m : holders) {
            const auto [calls, n] = out.direct(m);
            for (u32 q = 0; q < n; ++q) out.landed_callers.emplace_back(calls[q], k);
        }
    }
    out.callers.reserve(out.direct_targets.size());
    for (u32 k = 0; k < starts.size(); ++k)
        for (u32 c = out.direct_from[k]; c < out.direct_from[k + 1]; ++c) out.callers.emplace_back(out.direct_targets[c], k);
    for (auto* v : {&out.callers, &out.run_on_callers, &out.landed_callers}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    return out;
}

namespace {
std::shared_ptr<const RoutineListing> loaded_listing() {
    return std::make_shared<const RoutineListing>(routine_listing_of(image_text_of_loaded_image()));
}
ImageFact<std::shared_ptr<const RoutineListing>> g_listing{loaded_listing};
}  // namespace

namespace {
// Over every section of code the image's file holds: a call from code outside the text counts as
// much as one inside it.
std::vector<std::pair<u32, u32>> direct_call_sites_scan() {
    std::vector<std::pair<u32, u32>> out;
    u32 at = 0, size = 0;
    for (u32 k = 0; loaded_image_code_section(k, &at, &size); ++k) {
        const u32 end = std::min(loaded_image_section_file_end(at), at + size) & ~3u;
        for (u32 pc = (at + 3u) & ~3u; pc < end; pc += 4) {
            const mips::Insn i = op::at(pc);
            if ((mips::is_call(i.op) && i.op != op::Op::jalr) || i.op == op::Op::j) out.emplace_back(i.target, pc);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}
ImageFact<std::vector<std::pair<u32, u32>>> g_direct_sites{direct_call_sites_scan};
}  // namespace

const std::vector<std::pair<u32, u32>>& direct_call_sites() { return g_direct_sites.get(); }

std::shared_ptr<const RoutineListing> routine_listing(const ImageText& text) {
    const ImageText loaded = image_text_of_loaded_image();
    if (text.start != loaded.start || text.end != loaded.end) return std::make_shared<const RoutineListing>(routine_listing_of(text));
    return g_listing.get();
}
}  // namespace image_analysis

using namespace image_analysis;

u32 image_address_taken_at(u32 addr) {
    if (!loaded_image_accepted()) return 0;
    const AddressesTaken& taken = addresses_taken();
    addr &= GUEST_ADDR_MASK;
    const auto it = std::lower_bound(taken.at.begin(), taken.at.end(), std::make_pair(addr, 0u));
    if (it != taken.at.end() && it->first == addr) return it->second;
    // The ranges an upper half the scan lost may reach (apart, ascending): the one that holds `addr`.
    const auto r = std::upper_bound(taken.reach.begin(), taken.reach.end(), addr, [](u32 a, const std::array<u32, 3>& x) { return a < x[0]; });
    return r != taken.reach.begin() && addr < (r - 1)->at(1) ? (r - 1)->at(2) : 0u;
}

u32 image_routine_end(u32 fn) {
    const TextCalls& calls = text_call_targets();
    const ImageText text{calls.text_start, calls.text_end};
    if (!text.contains(fn)) return 0;
    u32 end = text.end;
    // A frame opened right after another routine's end starts a routine, as the listing has it.
    const std::vector<u32>& frames = frame_starts();
    const auto frame = std::upper_bound(frames.begin(), frames.end(), fn);
    if (frame != frames.end()) end = *frame;
    // So does every target of a `jal`, wherever the call stands.
    const auto next = std::upper_bound(calls.targets.begin(), calls.targets.end(), fn);
    if (next != calls.targets.end() && *next < end) end = *next;
    return end;
}

u32 image_entry_of(const GuestEntry& e) {
    if (e.addr >= IMAGE_BASE && e.addr < IMAGE_END) return e.addr;
    return e.fn != nullptr ? guest_found_entry(e.fn) : 0u;
}
