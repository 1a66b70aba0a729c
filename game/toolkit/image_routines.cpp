// Where the image's routines are (image_routines.h): the routine starts and the places that hold
// routines' addresses, each made by one function over the whole image and kept by the keeper.
#include "game/toolkit/image_routines_model.h"
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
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
    // Bytes a segment only zero-fills hold no code: the text begins at its first byte the file
    // gave (in a module linked from 0, relative 0 itself).
    u32 first = 0, s = 0, e = 0;
    for (u32 i = 0; loaded_image_file_range(i, &s, &e); ++i)
        if (s < addr + size && e > addr && (first == 0 || std::max(s, addr) < first)) first = std::max(s, addr);
    if (first == 0) return t;
    t.start = (first + 3u) & ~3u;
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

}  // namespace

// The most words a routine's prologue holds before its frame opens.
constexpr u32 PROLOGUE_WORDS = 16;

// The frame the routine that starts at `t` opens: at its first word, or a few words in where the
// compiler moved plain words of its body above the `addiu sp, sp, -N` (GCC schedules the first
// loads of the arguments so), or where it tests its arguments first and returns early on the ways
// that need no frame (shrink-wrapping). Only a word that nothing runs on into counts so (it follows
// another routine's end), and only where the words up to the opening are this routine's prologue:
// each one is reached from `t` by running on or by a forward branch of the words before it (the
// word after a return's delay slot only by a branch), none jumps, calls or touches sp, and the
// opening is no delay slot (`opening`, where given, is where it opens). The opening is then
// reached from `t` on a way of this one routine (a routine branches only inside itself), the ways
// that skip it leave by their returns or go on past it, and a routine lowers sp by a constant only
// where it opens its frame. Else 0.
u32 frame_opened_at_start(const ImageText& text, u32 t, u32* opening) {
    if (const u32 opened = op::frame_opened(op::at(t))) {
        if (opening) *opening = t;
        return opened;
    }
    if (!follows_routine_end(text, t)) return 0;
    u32 lands[PROLOGUE_WORDS], landings = 0;  // where the branches before the opening land
    bool slot = false, returns = false, runs_on = true;
    for (u32 pc = t; pc < t + 4 * PROLOGUE_WORDS && text.contains(pc); pc += 4) {
        const bool landed = std::find(lands, lands + landings, pc) != lands + landings;
        if (slot ? landed : !runs_on && !landed) return 0;
        const mips::Insn i = op::at(pc);
        if (const u32 opened = op::frame_opened(i)) {
            if (slot) return 0;
            if (opening) *opening = pc;
            return opened;
        }
        // A branch taken always (the zero register against itself) leaves the words after it to
        // no way from `t`: no test of the arguments.
        const bool always = ((i.op == op::Op::beq || i.op == op::Op::beql) && i.rs == 0 && i.rt == 0) ||
                            ((i.op == op::Op::bgez || i.op == op::Op::bgezl) && i.rs == 0);
        const bool test = mips::is_branch(i.op) && !op::linking_branch(i) && !always && i.target > pc + 4;
        const bool ret = op::jr_ra(i);
        if (i.op == op::Op::other || (mips::has_delay_slot(i.op) && (slot || !(test || ret))) || i.rs == mips::R_SP ||
            i.rt == mips::R_SP || (i.rd == mips::R_SP && !mips::writes_fpr(i.op)))
            return 0;
        if (test) lands[landings++] = i.target;
        runs_on = !(slot && returns);  // the word after a return's delay slot runs on from nothing
        returns = ret;
        slot = mips::has_delay_slot(i.op);
    }
    return 0;
}

namespace {
// The labels a switch's dispatch at `jr` may jump to: the words of its table, read from the
// table's start (the constant address the words before the jump load the target from, moved on
// by the index) while each is an aligned word of the code. More words than the switch has may be
// taken (the bound is not read), never fewer: a label of the routine is never taken for the start
// of another. Nothing where the table's address is not made in the words just before the jump.
void dispatch_labels(const ImageText& text, u32 jr, std::vector<u32>* out) {
    constexpr u32 BACK = 12;
    struct Reg {
        bool known = false;
        u32 v = 0;
    } r[32];
    u32 base = 0;
    const u8 target = op::at(jr).rs;
    for (u32 pc = jr >= text.start + 4 * BACK ? jr - 4 * BACK : text.start; pc < jr; pc += 4) {
        const mips::Insn i = op::at(pc);
        const auto from = [&](u8 k) { return k < 32 && r[k].known; };
        Reg now;
        if (i.op == op::Op::lui) now = {true, (u32)i.imm};
        else if ((i.op == op::Op::addiu || i.op == op::Op::ori) && from(i.rs))
            now = {true, i.op == op::Op::addiu ? r[i.rs].v + (u32)i.imm : r[i.rs].v | (u32)i.imm};
        else if (i.op == op::Op::addu && (from(i.rs) != from(i.rt)))
            now = {true, from(i.rs) ? r[i.rs].v : r[i.rt].v};  // the table's address moved on by the index
        if (i.op == op::Op::lw && i.rd == target) base = from(i.rs) ? r[i.rs].v + (u32)i.imm : 0u;
        if (i.rd < 32 && i.rd != 0 && !mips::writes_fpr(i.op)) r[i.rd] = now;
    }
    if (base != 0) read_switch_labels(base, text.start, text.end, 0, [&](u32 label) { return out->push_back(label), true; });
}

// The starts of the routines that open a frame: a frame opened right after another routine's
// end, or a few words past such a word where the prologue from there opens it
// (frame_opened_at_start). The prologue holds no call, jump or word that touches sp, so the
// start is looked for back from the opening only up to the first such word, and a zero word
// (padding between routines) starts none; where two words before one opening would both start
// its routine, neither is taken (one of them is the other's arm).
std::vector<u32> frame_starts_scan() {
    std::vector<u32> out;
    const ImageText text = image_text_of_loaded_image();
    // The labels of every switch's dispatch: code a table reaches inside its routine, whose frame
    // may be opened on that case's way alone, as if a routine started there.
    std::vector<u32> labels;
    for (u32 pc = text.start; pc < text.end; pc += 4) {
        const mips::Insn w = op::at(pc);
        if (w.op == op::Op::jr && w.rs != mips::R_RA) dispatch_labels(text, pc, &labels);
    }
    sort_once(labels);
    const auto label = [&](u32 at) { return std::binary_search(labels.begin(), labels.end(), at); };
    for (u32 pc = text.start; pc < text.end; pc += 4) {
        if (!op::frame_opened(op::at(pc))) continue;
        if (image_routine_may_start(pc, text.start)) {
            out.push_back(pc);
            continue;
        }
        u32 start = 0, starts = 0;
        for (u32 t = pc; t > text.start && t + 4 * PROLOGUE_WORDS > pc + 4;) {
            t -= 4;
            const mips::Insn i = op::at(t);
            if (i.op == op::Op::other || mips::is_call(i.op) || i.op == op::Op::j || i.rs == mips::R_SP || i.rt == mips::R_SP ||
                (i.rd == mips::R_SP && !mips::writes_fpr(i.op)) || (i.op == op::Op::jr && i.rs != mips::R_RA))
                break;
            u32 opening = 0;
            if (rd32(t) != 0 && !label(t) && image_routine_may_start(t, text.start) && frame_opened_at_start(text, t, &opening) != 0 &&
                opening == pc)
                start = t, ++starts;
        }
        if (starts == 1) out.push_back(start);
    }
    sort_once(out);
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
// jump's target, on past a call with the registers a call keeps, past a word whose effect on the
// registers the instruction set gives), however far, until no register holds a value made from
// it. What the follow meets on the way that is not made from its constant (another upper half, a
// small constant made from $zero) it holds too, as what may be added to its own values; each
// such value has a follow of its own, which counts what it becomes. Where the scan cannot follow
// a value of its own on (a jump through a register that is no return, a jump out of the code, ways
// that meet with two values in one register, a word whose effect is not known, a value moved
// where no register holds it), the value counts as taken as it is, and an upper half not yet moved
// on (its low half zero) counts for every code address one offset takes it to: the compiler
// completes a routine's address from its upper half by one addition.
//
// Every word of the code is read by at most SCAN_VISITS ways in all (of every follow): the scan
// is linear in the code. A way that comes to a word past that loses what it holds there, as above,
// and the place counts as one where the budget stopped the scan (AddressesTaken::budget_at).
constexpr u32 SCAN_VISITS = 64;
const char* const ADDRESS_SCAN_BUDGET = "the address scan's budget";

// What a word that the analysis's decoder gives no effect (Op::other) does to the general
// registers, as the instruction set defines it: nothing (VFPU arithmetic, VFPU loads and stores,
// whose base is read as an access is, cache, traps), writes `reg` (a move from the VFPU or from
// coprocessor 2, ll), moves `reg` where no register holds it (into the VFPU or coprocessor 2, into
// hi or lo), stores `reg` and writes it (sc); or its effect is not known.
struct OtherWord {
    enum Kind : u8 { none, writes, moves_out, stores_writes, unknown } kind = unknown;
    u8 reg = 0;
};
OtherWord other_word(u32 w) {
    using mips::XOp;
    const u8 rs = (u8)((w >> 21) & 31u), rt = (u8)((w >> 16) & 31u);
    switch (mips::exec_op(w)) {
    case XOp::vfpu:
        if ((w >> 26) != 0x12u) return {OtherWord::none, 0};
        // Coprocessor 2, by its format field: moves to a general register (mfc2, cfc2, mfv and
        // mfvc among them), moves from one (mtc2, ctc2, mtv, mtvc), and coprocessor operations.
        if (rs < 4) return {OtherWord::writes, rt};
        if (rs < 8) return {OtherWord::moves_out, rt};
        if (rs >= 16) return {OtherWord::none, 0};
        return {};
    case XOp::ll: return {OtherWord::writes, rt};
    case XOp::sc: return {OtherWord::stores_writes, rt};
    case XOp::mthi: case XOp::mtlo: return {OtherWord::moves_out, rs};
    case XOp::cache:
    case XOp::tge: case XOp::tgeu: case XOp::tlt: case XOp::tltu: case XOp::teq: case XOp::tne:
    case XOp::tgei: case XOp::tgeiu: case XOp::tlti: case XOp::tltiu: case XOp::teqi: case XOp::tnei:
        return {OtherWord::none, 0};
    default: return {};
    }
}
// The word at `pc` as the scan reads it: a VFPU branch is a branch on a condition no general
// register holds, as an FPU branch is (its likely forms too).
Insn scan_decode(u32 w, u32 pc) {
    Insn i = mips::decode(w, pc);
    if (i.op != Op::other) return i;
    const mips::XOp x = mips::exec_op(w);
    if (x == mips::XOp::bvf || x == mips::XOp::bvt) i.op = Op::bc1f;
    else if (x == mips::XOp::bvfl || x == mips::XOp::bvtl) i.op = Op::bc1fl;
    else return i;
    i.target = pc + 4u + ((u32)(i32)(i16)(w & 0xFFFFu) << 2);
    return i;
}

class AddressScan {
public:
    AddressesTaken run();

private:
    // What a way holds: the registers that hold a value the follow knows, those values, and which
    // of them are made from the follow's own constant.
    struct State {
        u32 held = 0, own = 0;
        std::array<u32, 32> val{};
    };
    struct Way {
        u32 pc;
        State st;
    };
    // Where the ways of one follow meet, with what was followed from there: an open-addressed
    // table by address, emptied for each follow by a new stamp (no clearing, no allocation once
    // grown).
    class Joins {
    public:
        void clear() {
            seen_.clear();
            if (++stamp_ == 0) std::fill(stamps_.begin(), stamps_.end(), 0u), stamp_ = 1;
        }
        // The state seen at `pc`, or null where no way of this follow was sent there.
        State* find(u32 pc) {
            if (seen_.empty()) return nullptr;
            for (u32 h = hash(pc);; h = (h + 1) & mask_) {
                if (stamps_[h] != stamp_) return nullptr;
                if (pcs_[h] == pc) return &seen_[slots_[h]];
            }
        }
        // Marks `pc` as a place where ways meet (nothing seen there yet where it is new).
        void add(u32 pc) {
            if (2 * (seen_.size() + 1) > pcs_.size()) grow();
            u32 h = hash(pc);
            for (; stamps_[h] == stamp_; h = (h + 1) & mask_)
                if (pcs_[h] == pc) return;
            stamps_[h] = stamp_, pcs_[h] = pc, slots_[h] = (u32)seen_.size();
            seen_.emplace_back();
        }

    private:
        u32 hash(u32 pc) const { return ((pc >> 2) * 0x9E3779B1u >> 7) & mask_; }
        void grow() {
            const u32 n = std::max<u32>(64u, 2u * (u32)pcs_.size());
            std::vector<u32> pcs(n), stamps(n, 0u), slots(n);
            std::swap(pcs, pcs_), std::swap(stamps, stamps_), std::swap(slots, slots_);
            mask_ = n - 1;
            for (u32 k = 0; k < pcs.size(); ++k) {
                if (stamps[k] != stamp_) continue;
                u32 h = hash(pcs[k]);
                while (stamps_[h] == stamp_) h = (h + 1) & mask_;
                stamps_[h] = stamp_, pcs_[h] = pcs[k], slots_[h] = slots[k];
            }
        }
        std::vector<u32> pcs_, stamps_, slots_;
        std::vector<State> seen_;
        u32 mask_ = 0, stamp_ = 1;
    };

    // The index of the word at `a` among the code's file words (its visits), or -1 outside them.
    i64 word_index(u32 a) const {
        for (u32 k = 0; k < runs_.size(); ++k)
            if (a >= runs_[k].first && a < runs_[k].second) return (i64)run_base_[k] + (a - runs_[k].first) / 4u;
        return -1;
    }
    bool code_word(u32 w) const {
        const u32 a = w & GUEST_ADDR_MASK;
        return (a & 3u) == 0 && in_ranges(code_, a);
    }
    void take(u32 v, u32 q) {
        if (code_word(v)) out_.at.emplace_back(v & GUEST_ADDR_MASK, q);
    }
    // Every code address an offset takes the upper half `v` to counts as taken at `q`.
    void reach(u32 v, u32 q) {
        const u64 lo = (v >= OFFSET_REACH ? v - OFFSET_REACH : 0u) & GUEST_ADDR_MASK, hi = lo + 0x10000u + OFFSET_REACH;
        for (const auto& [s, e] : code_)
            if (s < hi && e > lo) out_.reach.push_back({(u32)std::max<u64>(s, lo), (u32)std::min<u64>(e, hi), q});
    }
    // The word of the image's data (its file's bytes, outside its code) at `a`.
    bool data_word(u32 a, u32* v) const {
        a &= GUEST_ADDR_MASK;
        if ((a & 3u) != 0 || in_ranges(code_, a) || !loaded_image_file_bytes(a, 4)) return false;
        *v = rd32(a);
        return true;
    }
    // The follow's own values among `mask` that `st` holds, lost at `q`.
    void lose(const State& st, u32 mask, u32 q) {
        for (u8 x = 1; x < 32; ++x)
            if ((st.own & mask) >> x & 1u) {
                if ((st.val[x] & 0xFFFFu) == 0) reach(st.val[x], q);
                else take(st.val[x], q);
            }
    }
    static void drop(State& st, u32 mask) { st.held &= ~mask, st.own &= ~mask; }
    bool effect(const Insn& i, u32 q, State& st);
    bool other_effect(u32 w, u32 q, State& st);
    void follow(u32 pc, u8 r, u32 v);

    std::vector<std::pair<u32, u32>> code_;  // the code sections, [start, end)
    std::vector<std::pair<u32, u32>> runs_;  // the words of code the scan may read (their file bytes)
    std::vector<u32> run_base_;              // per run, the index of its first word in visits_
    std::vector<u8> visits_;                 // per word of the runs, how many ways read it
    u32 gp_ = 0;
    std::vector<Way> ways_;
    Joins joins_;
    AddressesTaken out_;
};

// What the word `i` at `q` does with the values held: each code address it makes from the follow's
// constant counts, and each such value it uses as it is; `st` then holds what it holds after the
// word. False where the word's effect is not known (the follow's values count as lost there, and
// the way stops).
bool AddressScan::effect(const Insn& i, u32 q, State& st) {
    if (i.op == Op::other) return other_effect(i.word, q, st);
    const auto get = [&](u8 x, u32* out_v) {
        if (x >= 32) return false;
        if (x == 0 || (st.held >> x & 1u)) {
            *out_v = x == 0 ? 0u : st.val[x];
            return true;
        }
        if (x == mips::R_GP && gp_ != 0) {
            *out_v = gp_;
            return true;
        }
        return false;
    };
    const bool fpr = mips::reads_fpr_sources(i.op);
    u32 a = 0, b = 0;
    const bool ka = !fpr && get(i.rs, &a), kb = !fpr && get(i.rt, &b);
    bool made = false;  // the word writes a value the follow knows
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
    // Made from a register that holds one or from $zero (a small constant to add later), or by a
    // lui of its own (a second upper half); not from gp alone. The follow's own where a source is.
    const auto from = [&](bool k, u8 x) { return k && (x == 0 || (st.held >> x & 1u)); };
    const auto own = [&](bool k, u8 x) { return k && x != 0 && x < 32 && (st.own >> x & 1u); };
    made = made && (from(ka, i.rs) || from(kb, i.rt) || i.op == Op::lui);
    const bool made_own = made && i.op != Op::lui && (own(ka, i.rs) || own(kb, i.rt));
    if (made_own && i.op != Op::lw) take(m, q);
    if (mips::is_load(i.op)) {
        // A base with its offset is an access, no address kept.
    } else if (mips::is_store(i.op)) {
        // The value stored, which the scan follows no further in memory.
        if (i.op != Op::swc1 && i.rt < 32) lose(st, 1u << i.rt, q);
    } else if (!made && !fpr) {
        for (const u8 x : {i.rs, i.rt})
            if (x < 32 && x != 0 && (st.own >> x & 1u)) take(st.val[x], q);  // used as it is
    }
    if (!mips::writes_fpr(i.op) && i.rd != 0 && i.rd < 32) {
        drop(st, 1u << i.rd);
        if (made) {
            st.val[i.rd] = m;
            st.held |= 1u << i.rd;
            if (made_own) st.own |= 1u << i.rd;
        }
    }
    return true;
}

bool AddressScan::other_effect(u32 w, u32 q, State& st) {
    const OtherWord o = other_word(w);
    switch (o.kind) {
    case OtherWord::none: return true;
    case OtherWord::writes: drop(st, 1u << o.reg); return true;
    case OtherWord::moves_out: lose(st, 1u << o.reg, q); return true;
    case OtherWord::stores_writes:
        lose(st, 1u << o.reg, q);
        drop(st, 1u << o.reg);
        return true;
    case OtherWord::unknown: break;
    }
    lose(st, ~0u, q);
    return false;
}

// Follows the constant `v` that the word at `pc` puts in register r.
void AddressScan::follow(u32 pc, u8 r, u32 v) {
    constexpr u32 KEPT_ACROSS_CALLS = (0xFFu << 16) | (1u << mips::R_GP) | (1u << mips::R_SP) | (1u << mips::R_FP);
    constexpr u32 HANDED = 0x00000FF0u;  // a0..a3, t0..t3: what a callee is handed
    ways_.clear();
    joins_.clear();
    Way first{pc + 4, {}};
    first.st.held = first.st.own = 1u << r;
    first.st.val[r] = v;
    ways_.push_back(first);
    const auto join = [&](u32 t, const State& st) {
        joins_.add(t);
        ways_.push_back({t, st});
    };
    // A constant made in the delay slot of a branch or jump goes on at its target too.
    if (word_index(pc - 4) >= 0) {
        const Insn before = scan_decode(rd32(pc - 4), pc - 4);
        if ((mips::is_branch(before.op) && !mips::is_call(before.op)) || before.op == Op::j) join(before.target, first.st);
    }
    while (!ways_.empty()) {
        Way w = ways_.back();
        ways_.pop_back();
        State& st = w.st;
        for (u32 q = w.pc; st.own != 0;) {
            const i64 k = word_index(q);
            if (k < 0) {
                lose(st, ~0u, q);  // the code stops running on
                break;
            }
            // Where ways meet: what the ways before followed from here need not be followed again; a
            // value of the follow's own that another way brought here in its register is lost (a
            // value met on the way is dropped: its own follow counts it).
            if (State* seen = joins_.find(q)) {
                u32 fresh = 0;
                for (u8 x = 1; x < 32; ++x) {
                    if (!(st.held >> x & 1u)) continue;
                    if (!(seen->held >> x & 1u)) fresh |= 1u << x;
                    else if (seen->val[x] != st.val[x]) lose(st, 1u << x, q), drop(st, 1u << x);
                    else if ((st.own & ~seen->own) >> x & 1u) fresh |= 1u << x;
                }
                if (fresh == 0 || st.own == 0) break;
                for (u8 x = 1; x < 32; ++x)
                    if (fresh >> x & 1u) seen->val[x] = st.val[x];
                seen->held |= fresh;
                seen->own |= fresh & st.own;
            }
            if (visits_[(u64)k] == SCAN_VISITS) {
                lose(st, ~0u, q);  // read by as many ways as any word may be
                out_.budget_at.push_back(q);
                break;
            }
            ++visits_[(u64)k];
            const Insn i = scan_decode(rd32(q), q);
            if (!effect(i, q, st)) break;
            if (!mips::has_delay_slot(i.op)) {
                q += 4;
                continue;
            }
            const State before_slot = st;
            if (word_index(q + 4) >= 0 && !effect(scan_decode(rd32(q + 4), q + 4), q + 4, st)) break;
            if (mips::is_call(i.op)) {
                // Handed on as they are (no compiler hands a callee an upper half to finish).
                for (u8 x = 1; x < 32; ++x)
                    if ((st.own & HANDED) >> x & 1u) take(st.val[x], q);
                if (!mips::is_branch(i.op)) st.held &= KEPT_ACROSS_CALLS, st.own &= KEPT_ACROSS_CALLS;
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
}

AddressesTaken AddressScan::run() {
    u32 at = 0, size = 0;
    for (u32 i = 0; loaded_image_code_section(i, &at, &size); ++i) code_.emplace_back(at, at + size);
    runs_ = code_file_ranges();
    u64 words = 0;
    for (const auto& [s, e] : runs_) run_base_.push_back((u32)words), words += (e - s) / 4u;
    visits_.assign(words, 0);
    for (const auto& [from, to] : file_word_ranges())
        for (u32 a = from; a < to; a += 4) {
            u32 w = 0;
            if (data_word(a, &w) && code_word(w)) out_.at.emplace_back(w & GUEST_ADDR_MASK, a);
        }
    gp_ = loaded_image_gp();
    for (const auto& [s, e] : code_) {
        const u32 file_end = std::min(loaded_image_section_file_end(s), e);
        for (u32 pc = (s + 3u) & ~3u; pc + 4 <= file_end; pc += 4) {
            const Insn l = mips::decode(rd32(pc), pc);
            u32 w = 0;
            if (l.op == Op::lui && l.rd != 0) follow(pc, l.rd, (u32)l.imm);
            // A data word loaded through gp, followed as an upper half is.
            else if (l.op == Op::lw && l.rs == mips::R_GP && gp_ != 0 && l.rd != 0 && l.rd < 32 && data_word(gp_ + (u32)l.imm, &w))
                follow(pc, l.rd, w);
        }
    }
    std::sort(out_.at.begin(), out_.at.end());
    if (!out_.budget_at.empty())
        image_budget_spent(ADDRESS_SCAN_BUDGET, format_text("%u ways read a word of code; at %u words, from 0x%08X on, what a way held counts as "
                                                            "taken where it came",
                                                            SCAN_VISITS, (unsigned)out_.budget_at.size(), out_.budget_at.front()));
    sort_once(out_.budget_at);
    // The ranges reached, apart: ranges that overlap become one, with the first place of theirs.
    std::sort(out_.reach.begin(), out_.reach.end());
    std::vector<std::array<u32, 3>> apart;
    for (const auto& r : out_.reach) {
        if (!apart.empty() && r[0] <= apart.back()[1]) {
            apart.back()[1] = std::max(apart.back()[1], r[1]);
            apart.back()[2] = std::min(apart.back()[2], r[2]);
        } else {
            apart.push_back(r);
        }
    }
    out_.reach = std::move(apart);
    return std::move(out_);
}

AddressesTaken addresses_taken_scan() { return AddressScan().run(); }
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
const char* const ROUTINE_READERS_BUDGET = "the routine readers' budget";
const char* const OVER_BUDGET = "the routine readers' budget ran out: the image's code has more overlapping routines than the analysis reads";
const char* const STORES_OVER_BUDGET =
    "the routine readers' budget ran out: the `stores` rules' traces of the routines that hold their stores cover more code than the "
    "analysis reads";
void stores_budget_spent(u64 budget) {
    image_budget_spent(ROUTINE_READERS_BUDGET, format_text("the `stores` rules' traces covered %llu words of code and stopped", (unsigned long long)budget));
}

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

// Whether a forward `j` at `pc` to `target` leaves the body for another routine (a tail call), or
// jumps over words of its own body. It leaves where its target opens a frame (a routine lowers sp
// by a constant only at its start) or is the target of a `jal` of the image (a routine's entry),
// and where a routine starts in the words it skips or at its target (a frame opened right after
// another routine's end or in a prologue that starts there, or a `jal`'s target). Else the words
// it skips are this body's only if some branch or jump of the body lands in them: one before it
// (`far`, the farthest landing so far, lies past it), or one at or after its target, as far as a
// body may reach (a loop whose test the jump enters at the bottom). A word after an unconditional
// jump that no branch reaches runs on no way through this body, so where none lands there the
// words and the target are another routine's.
bool forward_jump_leaves(u32 pc, u32 target, u32 far, u32 limit, const std::vector<u32>* jal_targets) {
    if (op::frame_opened(op::at(target))) return true;
    const auto any_in = [&](const std::vector<u32>& v, u32 from, u32 to) {
        const auto it = std::lower_bound(v.begin(), v.end(), from);
        return it != v.end() && *it < to;
    };
    if (jal_targets && any_in(*jal_targets, pc + 8, target + 4)) return true;
    if (any_in(frame_starts(), pc + 8, target + 4)) return true;
    if (far > pc + 4) return false;
    for (u32 a = target; a + 4 <= limit; a += 4) {
        const mips::Insn i = op::at(a);
        if ((mips::is_branch(i.op) || i.op == op::Op::j) && !op::linking_branch(i) && i.target >= pc + 8 && i.target < target)
            return false;
    }
    return true;
}

// Whether a `jr` through a register other than ra, met by the body walk, is a tail call through
// one of the few words of a table the image's file holds: the target was loaded from a constant
// address plus an index whose bits an `andi` bounds (moved up by `sll`), sp is back where it stood
// as the routine was entered and ra holds the caller's return address once the delay slot has run,
// and every word the index may pick is 0 or aligned code outside the routine (at least one such
// word). A switch's table holds labels of the routine itself, which follow its jump: such a jump
// is no end, and the walk reads on to its cases.
//
// The walk feeds every word to `step` in order. The values a jump reads are followed from a word
// every way to the jump passes and runs on from: the later of the farthest landing of a branch or
// jump seen so far (none may land past the jump) and the word after the last unconditional jump's
// or backward branch's delay slot (the way round a loop may bring other values), or the body's
// start. The word after a jump's delay slot is one such word, so no two proofs read the same
// words: together they read each word of the body at most once more.
class TableJump {
public:
    TableJump(u32 start, u32 limit) : start_(start), limit_(limit), from_(start), far_(start) {}
    void step(u32 pc, const mips::Insn& i) {
        if (pc == after_) from_ = pc;
        if (i.op == op::Op::other && other_word(i.word).kind == OtherWord::unknown) unknown_ = true;
        if (const u32 n = op::frame_opened(i); n != 0 && opened_ == 0) opened_ = n, opened_at_ = pc;
        if (i.op == op::Op::sw && i.rt == mips::R_RA && i.rs == mips::R_SP && ra_slot_ == NO_SLOT && opened_ != 0)
            ra_slot_ = (u32)i.imm - opened_;
        if ((mips::is_call(i.op) || writes_gpr(i, mips::R_RA)) && ra_written_at_ == 0) ra_written_at_ = pc;
        const bool jumps = (mips::is_branch(i.op) && !op::linking_branch(i)) || i.op == op::Op::j;
        if (jumps && i.target > far_ && i.target < limit_) far_ = i.target;
        if ((jumps && (i.target <= pc || always_branch(i) || i.op == op::Op::j)) || i.op == op::Op::jr) after_ = pc + 8;
    }
    bool tail_call(const ImageText& text, u32 pc) const;

private:
    static constexpr u32 NO_SLOT = 0xFFFFFFFFu;
    static constexpr int MAX_TABLE_BITS = 6;  // at most 64 words of a table are read
    static bool writes_gpr(const mips::Insn& i, u8 r) { return i.rd == r && !mips::writes_fpr(i.op); }
    // A value of a register: `base` plus an index whose bits lie in `bits` (0: the word `base`
    // itself); `table`: a word loaded from such a place.
    struct Value {
        bool known = false, table = false;
        u32 base = 0, bits = 0;
    };
    u32 start_, limit_, from_, after_ = 0;
    u32 far_;  // the farthest a branch or jump seen so far lands ahead (the start where none does)
    u32 opened_ = 0, opened_at_ = 0, ra_slot_ = NO_SLOT, ra_written_at_ = 0;
    bool unknown_ = false;  // a word whose effect on the registers is not known
};

bool TableJump::tail_call(const ImageText& text, u32 pc) const {
    // Every branch and jump seen so far lands at or before the word the values are followed from.
    if (unknown_ || far_ > pc) return false;
    const u32 from = std::max(from_, far_);
    Value r[32];
    r[0] = {true, false, 0, 0};
    if (const u32 gp = loaded_image_gp()) r[mips::R_GP] = {true, false, gp, 0};
    // sp as an offset from its value at the routine's entry; whether ra holds the caller's word.
    u32 sp = opened_ != 0 && opened_at_ < from ? 0u - opened_ : 0u;
    bool ra = ra_written_at_ == 0 || ra_written_at_ >= from;
    u32 forget = 0;  // the word after a call's delay slot, where the registers a call may change are lost
    bool skip = false;
    Value target;
    for (u32 q = from; q <= pc + 4; q += 4) {
        const mips::Insn i = op::at(q);
        if (q == forget)
            for (u32 k = 1; k < 32; ++k)
                if (k < 16 || k == 24 || k == 25 || k == mips::R_RA) r[k] = Value{};
        if (q == pc) target = i.rs < 32 ? r[i.rs] : Value{};
        // The delay slot of a likely branch runs only where it is taken: not on the way on.
        const bool annulled = skip;
        skip = mips::is_likely(i.op);
        if (annulled) continue;
        if (mips::is_call(i.op)) forget = q + 8, ra = false;
        if (i.op == op::Op::addiu && i.rd == mips::R_SP && i.rs == mips::R_SP) {
            sp += (u32)i.imm;
            continue;
        }
        if (writes_gpr(i, mips::R_SP)) return false;
        if (writes_gpr(i, mips::R_RA))
            ra = i.op == op::Op::lw && i.rs == mips::R_SP && ra_slot_ != NO_SLOT && (u32)i.imm + sp == ra_slot_;
        if (i.op == op::Op::other) {
            const OtherWord o = other_word(i.word);
            if (o.reg == mips::R_SP || o.reg == mips::R_RA) return false;
            if (o.kind == OtherWord::writes || o.kind == OtherWord::stores_writes) r[o.reg] = Value{};
            continue;
        }
        if (i.rd >= 32 || i.rd == 0 || mips::writes_fpr(i.op)) continue;
        const auto word = [&](u8 k) { return k < 32 && r[k].known && !r[k].table ? r[k] : Value{}; };
        const Value a = word(i.rs), b = word(i.rt);
        Value v;
        switch (i.op) {
        case op::Op::lui: v = {true, false, (u32)i.imm, 0}; break;
        case op::Op::addiu:
            if (a.known) v = {true, false, a.base + (u32)i.imm, a.bits};
            break;
        case op::Op::ori: case op::Op::xori:
            if (a.known && a.bits == 0) v = {true, false, i.op == op::Op::ori ? a.base | (u32)i.imm : a.base ^ (u32)i.imm, 0};
            break;
        // No bit outside the mask stays set, whatever the operand holds.
        case op::Op::andi: v = a.known && a.bits == 0 ? Value{true, false, a.base & (u32)i.imm, 0} : Value{true, false, 0, (u32)i.imm}; break;
        case op::Op::sll:
            if (b.known && (b.bits == 0 || b.base == 0)) v = {true, false, b.base << i.imm, b.bits << i.imm};
            break;
        case op::Op::addu:
            if (a.known && b.known && (a.bits == 0 || b.bits == 0)) v = {true, false, a.base + b.base, a.bits | b.bits};
            break;
        case op::Op::or_:
            if (!a.known || !b.known) break;
            if (a.bits == 0 && b.bits == 0) v = {true, false, a.base | b.base, 0};
            else if (a.bits == 0 && a.base == 0) v = b;  // a move
            else if (b.bits == 0 && b.base == 0) v = a;
            break;
        case op::Op::lw:
            if (a.known && a.bits != 0) v = {true, true, a.base + (u32)i.imm, a.bits};
            break;
        default: break;
        }
        r[i.rd] = v;
    }
    if (!target.table || sp != 0 || !ra || ((target.base | target.bits) & 3u) != 0 || std::popcount(target.bits) > MAX_TABLE_BITS)
        return false;
    // The routine reaches from its start up to the next routine that starts after it (or past the
    // words read so far): a word inside that range may be a label of its own.
    const u32 next = image_routine_end(start_);
    const u32 inside_end = std::max(next != 0 ? next : text.end, pc + 8);
    const std::vector<std::pair<u32, u32>> code = code_file_ranges();
    bool some = false;
    u32 sub = 0;
    do {
        const u32 at = target.base + sub;
        sub = (sub - target.bits) & target.bits;
        if (!loaded_image_file_bytes(at, 4)) return false;
        const u32 w = rd32(at);
        if (w == 0) continue;  // no code lies at 0: that way faults
        if ((w & 3u) != 0 || !in_ranges(code, w) || (w >= start_ && w < inside_end)) return false;
        some = true;
    } while (sub != 0);
    return some;
}

// The farthest label of the switch whose dispatch at `jr` (in the body from `start`) jumps through
// a bounded table: a landing of the body as a forward branch's is, so the body reads on to the
// cases a compiler lays out past a return. Only where every label lies past the jump's delay slot
// and short of the next routine known to start (and of `limit`); else 0.
u32 switch_landing(const ImageText& text, u32 start, u32 limit, u32 jr) {
    const u32 next = image_routine_end(start);
    const u32 hi = std::min(next != 0 ? next : text.end, limit);
    std::vector<u32> labels;
    u32 guard = 0;
    if (!table_labels(start, hi, jr, &guard, &labels) || labels.empty() || labels.front() < jr + 8) return 0;
    return labels.back();
}

// One walk over the body that starts at `start`: its end (the `jr ra`, with its delay slot, that no
// branch before it jumps past and no label of a switch before it lies past (switch_landing), or an
// unconditional jump out of the body with the same property, or a tail call through a table of
// routines, TableJump);
// with `jal_targets` (the text's `jal` targets, sorted), where it may run on into another routine
// (runs_into; 0 where nowhere); with `met`, every call and `j` it holds, in order, appended there.
// The run-on test reads the `far` the end's test does: a branch or jump that moves it before the
// end lands before the end, so the one walk sees what a walk up to the end would.
std::pair<u32, u32> read_body(const ImageText& text, u32 start, const std::vector<u32>* jal_targets, std::vector<Met>* met) {
    const u32 limit = std::min<u32>(text.end, start + 4 * MAX_ROUTINE_WORDS);
    u32 far = start, call_at = 0, next = 0, end = limit;
    bool slot = false;  // the word is a delay slot
    TableJump table_jump(start, limit);
    for (u32 pc = start; pc < end; pc += 4) {
        const mips::Insn i = op::at(pc);
        table_jump.step(pc, i);
        const bool in_slot = slot;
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
            const bool always = always_branch(i);
            if (always && i.target <= pc) {
                if (far <= pc + 4) end = std::min(pc + 8, limit);
            } else if (i.target > far && i.target < limit) {
                far = i.target;
            }
        } else if (i.op == op::Op::j) {
            if (i.target > pc && i.target < limit && i.target > far && i.target <= pc + 4 * 256 &&
                !forward_jump_leaves(pc, i.target, far, limit, jal_targets)) {
                far = i.target;  // a jump forward inside the body
            } else if (far <= pc + 4) {
                end = std::min(pc + 8, limit);  // a tail call or a last jump back
            }
        } else if (op::jr_ra(i) && far <= pc + 4) {
            end = std::min(pc + 8, limit);
        } else if (i.op == op::Op::jr && far <= pc + 4 && !in_slot && table_jump.tail_call(text, pc)) {
            end = std::min(pc + 8, limit);  // a tail call through a table of routines, no switch of its own
        } else if (i.op == op::Op::jr && i.rs != mips::R_RA && !in_slot) {
            if (const u32 land = switch_landing(text, start, limit, pc); land > far) far = land;
        }
    }
    return {end, next};
}
}  // namespace

namespace {
// The ends and run-on points of the bodies asked about, each body read once while the facts are
// kept: the rules ask about the same callers again and again, and a body that never ends is
// read to the most a routine holds every time.
struct BodiesRead {
    FactStamp stamp;
    ImageText text;
    std::unordered_map<u32, std::pair<u32, u32>> by_start;
};
BodiesRead g_bodies;
std::pair<u32, u32> body_of(const ImageText& text, u32 start) {
    if (!image_analysis_kept()) return read_body(text, start, &text_call_targets().targets, nullptr);
    if (!fact_serves(g_bodies.stamp) || g_bodies.text.start != text.start || g_bodies.text.end != text.end) {
        g_bodies.by_start.clear();
        g_bodies.stamp = fact_stamp_now();
        g_bodies.text = text;
    }
    const auto it = g_bodies.by_start.find(start);
    if (it != g_bodies.by_start.end()) return it->second;
    const std::pair<u32, u32> body = read_body(text, start, &text_call_targets().targets, nullptr);
    g_bodies.by_start.emplace(start, body);
    return body;
}
}  // namespace

u32 routine_end(const ImageText& text, u32 start) { return body_of(text, start).first; }
u32 runs_into(const ImageText& text, u32 start) { return body_of(text, start).second; }

namespace {
// The words of the text where a routine with no frame may start: not zero, right after another
// routine's end, and neither a `jal` target nor a frame's opening (those are listed already).
// (Each is still only a candidate: see routine_listing_of.)
std::vector<u32> frameless_candidates(const ImageText& text, const std::vector<u32>& known) {
    std::vector<u32> out;
    for (u32 pc = text.start; pc < text.end; pc += 4)
        if (rd32(pc) != 0 && !std::binary_search(known.begin(), known.end(), pc) && follows_routine_end(text, pc)) out.push_back(pc);
    return out;
}
}  // namespace

RoutineListing routine_listing_of(const ImageText& text) {
    RoutineListing out;
    std::vector<u32>& starts = out.starts;
    // The targets of the text's `jal`s and the frames opened right after another routine's end.
    const std::vector<u32>& jal_targets = text_call_targets().targets;
    std::vector<u32> known;
    for (const u32 t : jal_targets)
        if (text.contains(t)) known.push_back(t);
    const std::vector<u32>& frames = frame_starts();
    known.insert(known.end(), frames.begin(), frames.end());
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    // A routine with no frame that no `jal` reaches (a leaf or a tail jump reached through its
    // address, or by nothing the image shows) starts at a candidate W that passes every test below;
    // each test rules out one way a word after an end lies inside another routine after all:
    //  - W lies at or past the end of the body listed before it (else that body's branches reach
    //    past W: W is an arm of it, e.g. the code a `b` jumps over);
    //  - no jump through a register other than ra lies between the start listed before W and W (a
    //    jump table's labels lie after its jump, each right after the end of the case before);
    //  - the body read from W ends (a `jr ra` or a jump out, with its slot), and no branch or `j`
    //    from outside that body lands anywhere inside it (code some other code jumps into is that
    //    code's arm or a landing, and a routine's own loop back to W is inside it); but a `j` to W
    //    itself from past its body: a routine before W that held W would hold W in its body (the
    //    first test), so the `j` is a later routine's tail call.
    // What passes is entered only from its first word by nothing but a call (the words before it
    // end a routine and never run on into it; nothing branches into it) and leaves by a return or
    // a jump out: a routine of its own on every image.
    const std::vector<u32> cands = frameless_candidates(text, known);
    std::vector<std::pair<u32, u32>> into;  // (target, where) of every branch and `j` of the text, sorted
    std::vector<u32> computed;              // every `jr` through a register other than ra, ascending
    {
        for (u32 pc = text.start; pc < text.end; pc += 4) {
            const mips::Insn i = op::at(pc);
            if ((mips::is_branch(i.op) && !op::linking_branch(i)) || i.op == op::Op::j) into.emplace_back(i.target, pc);
            else if (i.op == op::Op::jr && i.rs != mips::R_RA) computed.push_back(pc);
        }
        std::sort(into.begin(), into.end());
    }
    const auto entered_only_at_start = [&](u32 w, u32 end) {
        for (auto it = std::lower_bound(into.begin(), into.end(), std::make_pair(w, 0u)); it != into.end() && it->first < end; ++it) {
            if (it->second >= w && it->second < end) continue;
            // A `j` back to W from code past its body: a tail call of a later routine.
            if (it->first == w && it->second >= end && op::at(it->second).op == op::Op::j) continue;
            return false;
        }
        return true;
    };
    // Whether a branch or `j` at [from, s) lands in [s, end): code before s reaches past it.
    const auto reached_past = [&](u32 from, u32 s, u32 end) {
        for (auto it = std::lower_bound(into.begin(), into.end(), std::make_pair(s, 0u)); it != into.end() && it->first < end; ++it)
            if (it->second >= from && it->second < s) return true;
        return false;
    };
    u64 left = analysis_budget(text);
    const size_t most = known.size() + cands.size();
    out.ends.reserve(most);
    out.nexts.reserve(most);
    out.direct_from.reserve(most + 1);
    out.run_on_from.reserve(most + 1);
    std::vector<Met> met;
    std::vector<std::pair<u32, u32>> jumps_out;  // (routine, index in direct_targets) of each `j` out of a body
    std::vector<u32> met_holders;
    const auto refuse = [&] {
        const u32 routines = (u32)starts.size();
        out = RoutineListing{};
        out.unlisted = format_text("%s (%u routines start in %u KB of code)", OVER_BUDGET, (unsigned)routines,
                                   (unsigned)((text.end - text.start) / 1024u));
        image_budget_spent(ROUTINE_READERS_BUDGET, format_text("the listing of the image's routines read %llu words of code and stopped "
                                                               "(%u routines start in %u KB of code)",
                                                               (unsigned long long)analysis_budget(text), (unsigned)routines,
                                                               (unsigned)((text.end - text.start) / 1024u)));
        return out;
    };
    const u32 limit_of_body = 4 * MAX_ROUTINE_WORDS;
    for (size_t a = 0, b = 0; a < known.size() || b < cands.size();) {
        const bool cand = a == known.size() || (b < cands.size() && cands[b] < known[a]);
        const u32 s = cand ? cands[b++] : known[a++];
        // Each body is read once: the words it reads count against the budget as they are read.
        met.clear();
        const auto [end, next] = read_body(text, s, &jal_targets, &met);
        const u32 words = (end - s) / 4u;
        if (words > left) return refuse();
        left -= words;
        // A frame opened after an end that a branch or jump of the body listed before reaches past
        // is an arm of that body (GCC opens a frame on the one way that needs it), no routine.
        if (!cand && !starts.empty() && out.ends.back() > s && !std::binary_search(jal_targets.begin(), jal_targets.end(), s) &&
            reached_past(starts.back(), s, out.ends.back()))
            continue;
        if (cand) {
            const u32 before = starts.empty() ? text.start : starts.back();
            const bool ends = end != std::min<u32>(text.end, s + limit_of_body);
            // A jump through a register that ended the body before (a tail call through a table of
            // routines, the only such jump a body ends at) has no labels after it.
            auto jumps = std::lower_bound(computed.begin(), computed.end(), before);
            if (jumps != computed.end() && !starts.empty() && *jumps + 8 == out.ends.back()) ++jumps;
            if ((!starts.empty() && out.ends.back() > s) || !ends || jumps != std::lower_bound(computed.begin(), computed.end(), s) ||
                !entered_only_at_start(s, end))
                continue;
        }
        const u32 k = (u32)out.ends.size();
        starts.push_back(s);
        if (cand) out.frameless.push_back(s);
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

std::string image_address_place(u32 at) {
    const std::vector<u32>& budget = addresses_taken().budget_at;
    if (!std::binary_search(budget.begin(), budget.end(), at)) return format_text("at 0x%08X", at);
    return format_text("at 0x%08X, where %s ran out: what the scan held there counts as taken", at, ADDRESS_SCAN_BUDGET);
}

namespace {
struct BudgetsSpent {
    u32 generation = 0, serial = 0;
    std::vector<std::pair<std::string, std::string>> spent;  // (name, what), in the order they ran out
};
BudgetsSpent g_budgets;
std::vector<std::pair<std::string, std::string>>& budgets_of_loaded_image() {
    if (g_budgets.generation != guest_mem_generation() || g_budgets.serial != loaded_image_serial())
        g_budgets = BudgetsSpent{guest_mem_generation(), loaded_image_serial(), {}};
    return g_budgets.spent;
}
}  // namespace

void image_budget_spent(const char* name, const std::string& what) {
    auto& spent = budgets_of_loaded_image();
    for (const auto& b : spent)
        if (b.first == name) return;
    spent.emplace_back(name, what);
}

std::string image_budgets_line(const std::vector<const std::string*>& reasons) {
    std::vector<std::pair<std::string, std::string>> budgets = budgets_of_loaded_image();
    for (const char* name : {ADDRESS_SCAN_BUDGET, ROUTINE_READERS_BUDGET, SMALL_DATA_BUDGET, TRACER_BUDGET})
        if (std::none_of(budgets.begin(), budgets.end(), [&](const auto& b) { return b.first == name; }) &&
            std::any_of(reasons.begin(), reasons.end(), [&](const std::string* r) { return r->find(name) != std::string::npos; }))
            budgets.emplace_back(name, "");
    if (budgets.empty()) return "";
    std::string line = "image: a budget of the analysis ran out, and what it stopped is not known:";
    for (std::size_t k = 0; k < budgets.size(); ++k) {
        const std::string& name = budgets[k].first;
        const std::string& what = budgets[k].second;
        const u32 refused = (u32)std::count_if(reasons.begin(), reasons.end(), [&](const std::string* r) { return r->find(name) != std::string::npos; });
        line += (k ? "; " : " ") + name + (what.empty() ? "" : " (" + what + ")") + ", which " + std::to_string(refused) +
                (refused == 1 ? " rule names as why it found nothing" : " rules name as why they found nothing");
    }
    return line;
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
