// The tracer of the image's routines (image_trace_model.h), and the traces kept while a hold of the
// image's facts lives. The questions other code asks of one routine's trace (image_trace.h) are
// answered in image_trace_calls.cpp and image_dispatch.cpp.
#include <unordered_map>
#include "game/toolkit/image_facts.h"
#include <initializer_list>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "game/toolkit/format_text.h"
#include "game/toolkit/image_trace_model.h"
#include "game/toolkit/image_routines.h"
#include "game/toolkit/image_routines_model.h"
#include "game/toolkit/image_texts.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/guest_memory_generation.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "game/toolkit/image_small_data_model.h"

namespace image_analysis {
const char* const TRACER_BUDGET = "the tracer's budget";
namespace {
// The routine's own stack frame: words stored at the entry sp plus an offset (saved registers,
// spilled values).
constexpr u32 FRAME_SLOTS = 32;
struct Slot {
    i32 off;
    Val v;
};
struct State {
    Val g[32];
    Val f[32];
    Slot frame[FRAME_SLOTS];
    u32 slots = 0;
    // Every way here handed a callee an address in the frame: a word of the frame the routine
    // never stored is then what a callee left there, no literal of the image.
    bool escaped = false;
    // A word was forgotten for want of room, or a callee handed the frame may have copied
    // literals into it: a word of the frame the routine never stored proves nothing then.
    bool unsure = false;
    const Val* slot(i32 off) const {
        for (u32 k = 0; k < slots; ++k)
            if (frame[k].off == off) return &frame[k].v;
        return nullptr;
    }
    void put(i32 off, const Val& v, u32 pc) {
        for (u32 k = 0; k < slots; ++k)
            if (frame[k].off == off) {
                frame[k].v = v;
                return;
            }
        if (slots < FRAME_SLOTS) frame[slots++] = Slot{off, v};
        else frame[0] = Slot{off, unknown(Why::op, pc)}, unsure = true;  // a frame this large: forget rather than guess
    }
};

// Merges a second path's frame into `a`: a slot that only one path stored is unknown after.
bool merge_frame(State& a, const State& b, u32 at) {
    bool changed = false;
    for (u32 k = 0; k < a.slots; ++k) {
        const Val* o = b.slot(a.frame[k].off);
        if (o) changed |= merge_into(a.frame[k].v, *o, at);
        else if (!a.frame[k].v.same(unknown(Why::merge, at))) a.frame[k].v = unknown(Why::merge, at), changed = true;
    }
    for (u32 k = 0; k < b.slots; ++k)
        if (!a.slot(b.frame[k].off)) a.put(b.frame[k].off, unknown(Why::merge, at), at), changed = true;
    if (a.escaped && !b.escaped) a.escaped = false, changed = true;
    if (b.unsure && !a.unsure) a.unsure = true, changed = true;
    return changed;
}

// What a trace keeps per instruction of its code (where its state is, its flags) and the states
// its ways reach. The analysis traces thousands of routines, each over up to 64 KB of code: the
// memory is taken from a pool and given back as it was found (every slot -1, every flag 0), so
// that one trace after another costs what it reaches, not what its code could hold, and no
// allocation per instruction. A trace may start another (a load's literal question scans the
// small data): each holds its own.
constexpr u32 STATE_BLOCK = 64;  // states per allocation
struct TraceScratch {
    std::vector<i32> slot;     // per instruction: the index of its state, or -1
    std::vector<u8> flags;     // per instruction
    std::vector<Insn> insns;   // per instruction: its decoding, where its flags say so
    std::vector<u32> touched;  // the instructions whose slot or flags were set
    std::vector<std::unique_ptr<State[]>> blocks;
    u32 states = 0;
    std::vector<u32> work;
    State& state(u32 k) { return blocks[k / STATE_BLOCK][k % STATE_BLOCK]; }
    u32 push(const State& st) {
        if (states == blocks.size() * STATE_BLOCK) blocks.push_back(std::make_unique<State[]>(STATE_BLOCK));
        state(states) = st;
        return states++;
    }
    // Room for `n` instructions, every one unreached.
    void size_for(u32 n) {
        if (slot.size() < n) slot.resize(n, -1), flags.resize(n, 0), insns.resize(n);
    }
    // Unreached again, with no state (the flags of a delay slot kept but for `keep`).
    void forget_states(u8 keep) {
        for (const u32 k : touched) slot[k] = -1, flags[k] &= keep;
        states = 0;
        work.clear();
    }
};
// The pool, and the lease of one of its scratches for the life of a tracer.
std::vector<std::unique_ptr<TraceScratch>> g_scratch_free;
class ScratchLease {
public:
    ScratchLease() {
        if (g_scratch_free.empty()) {
            p_ = std::make_unique<TraceScratch>();
        } else {
            p_ = std::move(g_scratch_free.back());
            g_scratch_free.pop_back();
        }
    }
    ~ScratchLease() {
        p_->forget_states(0);
        p_->touched.clear();
        // What one routine needs (64 KB of code) is kept for the next trace; a scan over the
        // whole code gives its larger room back.
        if (p_->slot.size() > TRACE_MAX_INSNS) {
            p_->slot = std::vector<i32>(TRACE_MAX_INSNS, -1);
            p_->flags = std::vector<u8>(TRACE_MAX_INSNS, 0);
            p_->insns = std::vector<Insn>(TRACE_MAX_INSNS);
        }
        if (p_->blocks.size() > TRACE_MAX_INSNS / STATE_BLOCK) p_->blocks.resize(TRACE_MAX_INSNS / STATE_BLOCK);
        g_scratch_free.push_back(std::move(p_));
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    TraceScratch& operator*() const { return *p_; }

private:
    std::unique_ptr<TraceScratch> p_;
};

// One trace of the routine at `entry`; or, in scan mode, a scan of the code [start, end) that
// calls its RegionScan where values leave the registers it follows (image_trace_model.h).
class Tracer {
public:
    explicit Tracer(u32 entry) { t_.entry = entry; }
    Tracer(u32 start, u32 end, RegionScan* scan) : scan_(scan) {
        t_.entry = start;
        code_end_ = end;
    }

    // Sizes the records kept per instruction for `n` words of code, and gives the state a way
    // starts from: nothing known but the zero register.
    State begin(u32 n) {
        sc_.size_for(n);
        State s0;
        for (Val& v : s0.g) v = unknown(Why::start, t_.entry);
        for (Val& v : s0.f) v = unknown(Why::start, t_.entry);
        s0.g[0] = konst(0);
        return s0;
    }

    // The scan: from the start, then from each instruction still unreached that is no delay
    // slot, with the registers the scan enters every way with (what a routine, or code reached
    // through a jump table, is entered with as far as the scan is concerned).
    void scan() {
        const u32 n = (code_end_ - t_.entry) / 4u;
        State s0 = begin(n);
        scan_->enter(s0.g);
        for (u32 k = 0; k < n && !scan_->done(); ++k) {
            if (sc_.slot[k] >= 0 || (sc_.flags[k] & (DELAY | ROUNDS_RUN))) continue;
            flow_in(t_.entry + 4u * k, s0);
            while (!sc_.work.empty()) {
                if (!scan_->spend()) break;
                const u32 pc = sc_.work.back();
                sc_.work.pop_back();
                sc_.flags[at(pc)] &= (u8)~QUEUED;
                step(pc, *in_state(pc), false);
            }
        }
    }
    // One case of the routine's in-function jump table at `table`: its code ends before `end`, and
    // its one jump through a register (the table's dispatch, which must jump through a word it
    // loaded from that table, on every way there) goes on at `label` alone.
    Tracer(u32 entry, u32 end, u32 table, u32 label) : end_(end), case_label_(label), case_table_(table) { t_.entry = entry; }
    // The same case, traced on from the label alone, with the state the routine has at its
    // dispatch: the ways from the label, each no further than its first call to `stop` (the
    // call recorded, nothing after it).
    Tracer(u32 entry, u32 end, u32 table, u32 label, u32 stop)
        : end_(end), case_label_(label), case_table_(table), stop_(stop), from_label_(true) {
        t_.entry = entry;
    }
    // The routine traced to find its jump table: its one jump through a register must go through
    // a word loaded from a table at a constant address, and ends its way there.
    struct FindJump {};
    Tracer(u32 entry, u32 end, FindJump) : end_(end), find_jump_(true) { t_.entry = entry; }
    // The routine traced with its conditional branch at `branch` going one way only: taken (its
    // target, a likely branch's slot run first) or not (the word after its slot).
    struct OneWay {
        u32 branch;
        bool taken;
    };
    Tracer(u32 entry, OneWay w) : one_way_(w) { t_.entry = entry; }
    // A tracer set up as `o` was before it ran (`code_end` what it held then), with room of its own.
    Tracer(const Tracer& o, u32 code_end)
        : code_end_(code_end), end_(o.end_), case_label_(o.case_label_), case_table_(o.case_table_), stop_(o.stop_),
          from_label_(o.from_label_), find_jump_(o.find_jump_), one_way_(o.one_way_), scan_(o.scan_) {
        t_.entry = o.t_.entry;
    }

    Trace run() {
        const u32 entered_end = code_end_;  // to trace again where the routine stores over its literals
        const char* sec = loaded_image_section_of(t_.entry, 4);
        if (!sec || std::strncmp(sec, ".text", 5) != 0 || !loaded_image_file_bytes(t_.entry, 4) || (t_.entry & 3u)) {
            char b[160];
            std::snprintf(b, sizeof b, "0x%08X is not in the image's code", t_.entry);
            t_.problem = b;
            return std::move(t_);
        }
        // The routine may run to the end of the section that holds its entry.
        code_end_ = std::min(loaded_image_section_file_end(t_.entry), t_.entry + 4u * TRACE_MAX_INSNS);
        if (end_ != 0) code_end_ = std::min(code_end_, end_);
        if (case_label_ != 0 && (!in_code(case_label_) || (case_label_ & 3u))) {
            char b[160];
            std::snprintf(b, sizeof b, "the case label 0x%08X is not in the routine's code", case_label_);
            t_.problem = b;
            return std::move(t_);
        }
        const u32 n = (code_end_ - t_.entry) / 4u;
        State s0 = begin(n);
        for (u8 r : {mips::R_A0, (u8)5, (u8)6, (u8)7, mips::R_SP, mips::R_FP, mips::R_RA}) s0.g[r] = entry_val(r, 0);
        for (u8 r = mips::R_S0; r <= mips::R_S7; ++r) s0.g[r] = entry_val(r, 0);
        s0.g[mips::R_GP] = konst(loaded_image_gp());
        for (u8 r = 12; r <= 15; ++r) s0.f[r] = entry_val((u8)(IMAGE_RULE_FPR + r), 0);
        flow_in(t_.entry, s0);
        settle();
        if (case_label_ != 0 && t_.problem.empty() && dispatch_at_ == 0) {
            // No dispatch on any way: the label is code the routine may reach, but no case of a
            // table (a routine without a switch reaches its own code without one).
            char b[160];
            std::snprintf(b, sizeof b, "it never reaches its case at 0x%08X through a jump table", case_label_);
            t_.problem = b;
            return std::move(t_);
        }
        if (from_label_ && t_.problem.empty()) {
            // Again from the label alone, with what the dispatch holds: the ways that reach the
            // code after the switch from elsewhere no longer meet the case's own.
            if (!have_dispatch_) {
                char b[160];
                std::snprintf(b, sizeof b, "it never reaches its case at 0x%08X through a jump table", case_label_);
                t_.problem = b;
                return std::move(t_);
            }
            sc_.forget_states((u8)~QUEUED);
            second_ = true;
            flow_in(case_label_, dispatch_state_);
            settle();
            if (t_.problem.empty() && sc_.slot[at(dispatch_at_)] >= 0) {
                // The dispatch again before the way's first call: from there the switch may go to
                // any case, not only to this one.
                char b[200];
                std::snprintf(b, sizeof b, "a way from 0x%08X runs through the dispatch at 0x%08X before it calls 0x%08X",
                              case_label_, dispatch_at_, stop_);
                t_.problem = b;
            }
        }
        t_.dispatch = dispatch_at_;
        if (!t_.problem.empty()) return std::move(t_);
        // The graph, which only the record pass writes: for a trace of one case over the whole
        // code (its readers look at the label, reached or not), else as far as a way reaches and
        // one unit more (a likely branch's delay slot, a unit of its own on the taken edge, after
        // the last unit reached).
        const u32 graph = case_label_ != 0 ? n : std::min<u32>(n, reached_ + 1u);
        t_.succ.assign(graph, {0u, 0u});
        t_.exit.assign(graph, 0);
        // The record pass, over the settled states, in address order: room first for a site of
        // each store, call and branch of the units reached (with their delay slots).
        u32 stores = 0, calls = 0, branches = 0;
        for (u32 k = 0; k < reached_; ++k) {
            if (sc_.slot[k] < 0 && !(sc_.flags[k] & DELAY)) continue;
            const Insn& i = decoded(t_.entry + 4u * k);
            stores += mips::is_store(i.op) ? 1u : 0u;
            calls += mips::is_call(i.op) || i.op == Op::j || i.op == Op::jr ? 1u : 0u;
            branches += mips::is_branch(i.op) ? 1u : 0u;
        }
        t_.stores.reserve(stores);
        t_.calls.reserve(calls);
        t_.branches.reserve(branches);
        for (u32 k = 0; k < reached_; ++k)
            if (sc_.slot[k] >= 0) step(t_.entry + 4u * k, sc_.state((u32)sc_.slot[k]), true);
        t_.reached_end = graph;
        if (stores_over_literals()) {
            Tracer again(*this, entered_end);
            again.stored_over_ = std::move(stored_over_);
            return again.run();
        }
        return std::move(t_);
    }

private:
    // The places of the image's literals the routine may write, [from, to): where it stores at a
    // fixed place in them, or hands such a place's address to a callee. A load there reads what
    // the routine put, no literal of the file.
    std::vector<std::pair<u32, u32>> stored_over_;
    // The tables of literals a load read one of a few words of (a bounded index), [from, to).
    std::vector<std::pair<u32, u32>> table_reads_;
    // Whether every word at `at` plus an index whose bits lie within `bound` (word-aligned) is a
    // literal of the image the routine does not store over.
    // (Kept out of the step that meets it, which runs for every instruction: these forms are rare.)
    [[gnu::noinline]] bool table_of_literals(u32 at, u32 bound) const {
        if (bound == NO_BOUND || ((at | bound) & 3u) != 0) return false;
        u32 sub = 0;
        do {
            if (!loaded_image_file_bytes(at + sub, 4) || !literal_word(at + sub, 4) || stored_over(at + sub, 4)) return false;
            sub = (sub - bound) & bound;
        } while (sub != 0);
        return true;
    }
    bool stored_over(u32 at, u32 size) const {
        for (const auto& [from, to] : stored_over_)
            if (at < to && from < at + size) return true;
        return false;
    }
    // After a trace: adds the literal places its stores and calls may write; true where a load of
    // the trace read one of those new places as a literal (it must be traced again).
    bool stores_over_literals() {
        const size_t known = stored_over_.size();
        const auto add = [this](u32 at, u32 size) {
            if (!stored_over(at, size) && literal_word(at, size)) stored_over_.emplace_back(at, at + size);
        };
        for (const StoreSite& st : t_.stores)
            if (st.base.k == VK::konst) add(st.base.v + (u32)st.imm, st.size);
        for (const CallSite& c : t_.calls)
            for (const Val& v : c.a)
                if (v.k == VK::konst && (v.v & 3u) == 0 && loaded_image_file_bytes(v.v, 4)) add(v.v, 4);
        if (stored_over_.size() == known) return false;
        for (const LoadSite& l : t_.loads)
            for (size_t k = known; k < stored_over_.size(); ++k)
                if (l.at < stored_over_[k].second && stored_over_[k].first < l.at + l.size) return true;
        for (const auto& [from, to] : table_reads_)
            for (size_t k = known; k < stored_over_.size(); ++k)
                if (from < stored_over_[k].second && stored_over_[k].first < to) return true;
        return false;
    }
    void settle() {
        while (!sc_.work.empty() && t_.problem.empty()) {
            const u32 pc = sc_.work.back();
            sc_.work.pop_back();
            sc_.flags[at(pc)] &= (u8)~QUEUED;
            if (++steps_ > TRACE_MAX_STEPS) {
                // The budget's name is in the problem, so that every rule it made refuse says so.
                char b[200];
                std::snprintf(b, sizeof b, "%s ran out: its trace took %u steps and did not settle", TRACER_BUDGET, TRACE_MAX_STEPS);
                t_.problem = b;
                std::snprintf(b, sizeof b, "the trace of the routine at 0x%08X took %u steps and stopped", t_.entry, TRACE_MAX_STEPS);
                image_budget_spent(TRACER_BUDGET, b);
                break;
            }
            step(pc, *in_state(pc), false);
        }
    }
    Trace t_;
    u32 code_end_ = 0;
    u32 end_ = 0, case_label_ = 0;
    u32 case_table_ = 0;       // the table of case labels the dispatch must jump through
    u32 stop_ = 0;             // from_label_: the callee whose first call ends each way
    bool from_label_ = false;  // trace the case from its label alone (a second pass)
    bool second_ = false;      // that pass runs
    bool find_jump_ = false;   // the trace is for the routine's jump table
    OneWay one_way_{0, false};  // a branch that goes one way only (none where its address is 0)
    bool have_dispatch_ = false;
    State dispatch_state_;     // what the dispatch holds (the first pass)
    u32 dispatch_at_ = 0;  // the jump through a register that goes on at the case label
    // Per instruction of the code: the index of its state (-1: not reached), and flags; the states.
    ScratchLease lease_;
    TraceScratch& sc_ = *lease_;
    u32 reached_ = 0;  // 1 + the index of the last unit a way reaches
    RegionScan* scan_ = nullptr;  // scan mode
    // On the work list; a delay slot met; insns holds it; no head of a loop rounds() runs; a word
    // of a loop's body run round by round (by a way through its head).
    static constexpr u8 QUEUED = 1, DELAY = 2, DECODED = 4, NO_ROUNDS = 8, ROUNDS_RUN = 16;
    u32 steps_ = 0;   // the settling passes' steps, each instruction of a loop run round by round among them
    u32 round_ = 0;   // the record pass: the round of such a loop that runs (0: none)
    u32 rounds_ = 0;  // the record pass: rounds run so far
    u32 at(u32 pc) const { return (pc - t_.entry) / 4u; }
    State* in_state(u32 pc) { return sc_.slot[at(pc)] < 0 ? nullptr : &sc_.state((u32)sc_.slot[at(pc)]); }

    void fail_at(const char* what, u32 pc, u32 word, const State* s = nullptr) {
        if (scan_) {
            // The scan follows this way no further: what its registers held is lost there.
            if (s) scan_->lost(s->g);
            return;
        }
        if (!t_.problem.empty()) return;
        char b[200];
        std::snprintf(b, sizeof b, "%s at 0x%08X (word 0x%08X)", what, pc, word);
        t_.problem = b;
    }
    bool in_code(u32 pc) const { return pc >= t_.entry && pc < code_end_; }
    // The instruction at `pc` of the code, decoded once a trace (the code does not change meanwhile).
    const Insn& decoded(u32 pc) {
        const u32 k = at(pc);
        if (!(sc_.flags[k] & DECODED)) {
            if (sc_.flags[k] == 0 && sc_.slot[k] < 0) sc_.touched.push_back(k);
            sc_.flags[k] |= DECODED;
            sc_.insns[k] = mips::decode(rd32(pc), pc);
        }
        return sc_.insns[k];
    }

    void flow_in(u32 pc, const State& s) {
        // The scan runs a delay slot reached by a branch as an instruction of its own too.
        if (!scan_ && (sc_.flags[at(pc)] & DELAY)) return fail_at("a branch into a delay slot", pc, rd32(pc));
        State* in = in_state(pc);
        bool changed = false;
        if (!in) {
            reached_ = std::max(reached_, at(pc) + 1u);
            if (sc_.flags[at(pc)] == 0) sc_.touched.push_back(at(pc));
            sc_.slot[at(pc)] = (i32)sc_.push(s);
            changed = true;
        } else {
            // The scan merges the general registers its own way, and keeps no known word in an
            // FPU register (see mtc1): it merges none.
            if (scan_) {
                changed |= scan_->merge(in->g, s.g, pc);
            } else {
                for (int r = 0; r < 32; ++r) {
                    changed |= merge_into(in->g[r], s.g[r], pc);
                    changed |= merge_into(in->f[r], s.f[r], pc);
                }
            }
            changed |= merge_frame(*in, s, pc);
        }
        if (changed && !(sc_.flags[at(pc)] & QUEUED)) {
            sc_.flags[at(pc)] |= QUEUED;
            sc_.work.push_back(pc);
        }
    }
    void edge(bool record, u32 from, u32 to) {
        if (!record) return;
        std::array<u32, 2>& e = t_.succ[at(from)];
        if (e[0] == to || e[1] == to) return;
        if (e[0] != 0u && e[1] != 0u) {
            if (t_.wide_jump == 0) t_.wide_jump = from;
            return;
        }
        (e[0] == 0u ? e[0] : e[1]) = to;
    }

    void set_g(State& s, u8 r, const Val& v) {
        if (r == 0 || r >= 32) return;
        if (scan_ && r == mips::R_GP) return;  // gp keeps its value throughout
        s.g[r] = v;
    }

    // The effect of one instruction that is no jump or branch (in scan mode, any word).
    void exec(const Insn& i, u32 pc, u32 node, State& s, bool record) {
        if (!scan_ && i.op == Op::other) return exec_vfpu(i.word, pc, node, s, record);
        if (!scan_) return exec_insn(i, pc, node, s, record);
        if (i.op == Op::other) return scan_->other(i.word, pc, s.g);
        const Val a = i.rs < 32 ? s.g[i.rs] : Val{}, b = i.rt < 32 ? s.g[i.rt] : Val{};
        const Val old_rd = i.rd < 32 ? s.g[i.rd] : Val{};
        exec_insn(i, pc, node, s, record);
        scan_->formed(i, a, b, old_rd, s.g);
    }
    // The vector unit's words the trace follows: those whose effect outside the unit's own
    // registers (which it does not follow) the decoder names. Its branches and the quadword
    // halves, whose bytes depend on the address, stay words it does not follow.
    static bool vfpu_followed(u32 w) {
        const mips::VfpuAccess a = mips::vfpu_word(w).access;
        return a != mips::VfpuAccess::not_vfpu && a != mips::VfpuAccess::other;
    }
    // A word of the vector unit: its arithmetic and its moves in change no register the trace
    // follows; a move out writes a general register with what no trace knows; a load reads the
    // place it names (kept as loads are, for the rules that count them); a store writes a word
    // of a vector register there, a value no trace knows, over what the frame held.
    void exec_vfpu(u32 w, u32 pc, u32 node, State& s, bool record) {
        const mips::VfpuWord v = mips::vfpu_word(w);
        if (v.access == mips::VfpuAccess::to_gpr) return set_g(s, v.reg, unknown(Why::op, pc));
        if (v.access != mips::VfpuAccess::load && v.access != mips::VfpuAccess::store) return;
        const Val a = s.g[v.reg];
        if (v.access == mips::VfpuAccess::load) {
            if (record && a.k == VK::konst) t_.loads.push_back(LoadSite{pc, v.size, a.v + (u32)v.off, node});
            if (record && unfixed_address(a)) t_.unfixed_loads.push_back(StoreSite{pc, node, v.size, a, v.off, Val{}, round_});
            return;
        }
        const Val value = unknown(Why::op, pc);
        if (a.k == VK::entry && a.reg == mips::R_SP)
            for (u32 k = 0; k < v.size; k += 4) s.put((i32)((a.v + (u32)v.off + k) & ~3u), value, pc);
        if (record) t_.stores.push_back(StoreSite{pc, node, v.size, a, v.off, value, round_});
    }
    // A bitwise operation of two registers, one of which holds a constant word and the other not.
    void bit_op(bool record, u32 pc, u32 node, char op, const Val& a, const Val& b) {
        if (!record || (a.k == VK::konst) == (b.k == VK::konst)) return;
        t_.bit_ops.push_back(BitOpSite{pc, node, op, a.k == VK::konst ? a.v : b.v, a.k == VK::konst ? b : a});
    }
    void exec_insn(const Insn& i, u32 pc, u32 node, State& s, bool record) {
        const Val a = i.rs < 32 ? s.g[i.rs] : Val{}, b = i.rt < 32 ? s.g[i.rt] : Val{};
        const bool kk = a.k == VK::konst && b.k == VK::konst;
        const Val no = unknown(Why::op, pc, i.op);
        // What an operation makes from its inputs: computed when one of them is.
        const auto of = [&no](std::initializer_list<Val> in) {
            bool c = false;
            for (const Val& x : in) c |= computed(x);
            return marked(no, c ? COMPUTED : 0);
        };
        // An address moved on from a pointer into an object, by an offset or a computed index (not
        // by a constant, which may be a table's address), still points into that object.
        const auto moved = [&of](const Val& p, const Val& by) {
            Val v = of({p, by});
            if (object_pointer(p) && by.k != VK::konst) v.reg |= POINTER;
            return v;
        };
        // An address made from a constant word and an index the trace does not know (a table's
        // element), with what `made` (the value the sum would be otherwise) says of it. The scan
        // keeps its own view of such sums.
        // `bound`: what bounds the index's bits (NO_BOUND where nothing does).
        const auto at_index = [this](u32 base, const Val& made, u32 bound) {
            if (scan_) return made;
            Val v = bounded(made, bound);
            v.k = VK::indexed;
            v.v = base;
            return v;
        };
        // The sum of two registers: a constant word moved on by something else is such an address
        // (and one moved on again by a constant word stays one).
        const auto indexed_sum = [&at_index](const Val& x, const Val& y, const Val& made) {
            const auto base_and_index = [&](const Val& k, const Val& other) {
                if (k.k != VK::konst || other.k == VK::konst || other.k == VK::undef) return made;
                if (other.k == VK::indexed) return at_index(k.v + other.v, made, index_bound(other));
                return at_index(k.v, made, value_bound(other));
            };
            return x.k == VK::konst ? base_and_index(x, y) : base_and_index(y, x);
        };
        switch (i.op) {
        case Op::lui: set_g(s, i.rd, konst((u32)i.imm)); break;
        case Op::addiu:
            set_g(s, i.rd, a.k == VK::konst ? konst(a.v + (u32)i.imm) : a.k == VK::entry ? entry_val(a.reg, a.v + (u32)i.imm)
                           : a.k == VK::indexed ? at_index(a.v + (u32)i.imm, moved(a, Val{}), index_bound(a))
                                                : moved(a, Val{}));
            break;
        case Op::ori: case Op::andi: case Op::xori: {
            const char bit = i.op == Op::ori ? '|' : i.op == Op::andi ? '&' : '^';
            if (a.k == VK::konst) {
                const u32 k = (u32)i.imm;
                set_g(s, i.rd, konst(bit == '|' ? a.v | k : bit == '&' ? a.v & k : a.v ^ k));
                break;
            }
            if (record) t_.bit_ops.push_back(BitOpSite{pc, node, bit, (u32)i.imm, a});
            // An `andi` leaves no bit set outside its mask (nor outside a bound its operand had).
            const u32 kept = bit == '&' ? (u32)i.imm & value_bound(a) : NO_BOUND;
            set_g(s, i.rd, bounded(of({a}), kept));
            break;
        }
        case Op::addu:
            if (i.rt == 0) set_g(s, i.rd, a);  // a move
            else if (i.rs == 0) set_g(s, i.rd, b);
            else if (kk) set_g(s, i.rd, konst(a.v + b.v));
            else if (a.k == VK::entry && b.k == VK::konst) set_g(s, i.rd, entry_val(a.reg, a.v + b.v));
            else if (b.k == VK::entry && a.k == VK::konst) set_g(s, i.rd, entry_val(b.reg, b.v + a.v));
            else set_g(s, i.rd, indexed_sum(a, b, object_pointer(b) && !object_pointer(a) ? moved(b, a) : moved(a, b)));
            break;
        case Op::subu:
            if (kk) set_g(s, i.rd, konst(a.v - b.v));
            else if (a.k == VK::entry && b.k == VK::konst) set_g(s, i.rd, entry_val(a.reg, a.v - b.v));
            else set_g(s, i.rd, moved(a, b));
            break;
        case Op::or_:
            if (i.rt == 0) set_g(s, i.rd, a);
            else if (i.rs == 0) set_g(s, i.rd, b);
            else set_g(s, i.rd, kk ? konst(a.v | b.v) : of({a, b}));
            if (i.rt != 0 && i.rs != 0) bit_op(record, pc, node, '|', a, b);
            break;
        case Op::and_:
            set_g(s, i.rd, kk ? konst(a.v & b.v) : of({a, b}));
            bit_op(record, pc, node, '&', a, b);
            break;
        case Op::xor_:
            set_g(s, i.rd, kk ? konst(a.v ^ b.v) : of({a, b}));
            bit_op(record, pc, node, '^', a, b);
            break;
        case Op::nor: set_g(s, i.rd, kk ? konst(~(a.v | b.v)) : of({a, b})); break;
        case Op::sll: {
            const u32 bound = value_bound(b);
            set_g(s, i.rd, b.k == VK::konst ? konst(b.v << i.imm) : bounded(of({b}), bound == NO_BOUND ? NO_BOUND : bound << i.imm));
            break;
        }
        case Op::srl: set_g(s, i.rd, b.k == VK::konst ? konst(b.v >> i.imm) : of({b})); break;
        case Op::sra: set_g(s, i.rd, b.k == VK::konst ? konst((u32)((i32)b.v >> i.imm)) : of({b})); break;
        case Op::slti: case Op::sltiu:
            if (record && find_jump_ && i.op == Op::sltiu) t_.bound_checks.push_back(BoundCheckSite{pc, a});
            set_g(s, i.rd, of({a}));
            break;
        case Op::slt: case Op::sltu: case Op::sllv: case Op::srlv: case Op::srav: set_g(s, i.rd, of({a, b})); break;
        case Op::mfhi: case Op::mflo: case Op::int_other: case Op::cfc1:
            set_g(s, i.rd, no);  // inputs the trace does not follow
            break;
        case Op::movz: case Op::movn:
            if (!s.g[i.rd].same(a)) set_g(s, i.rd, of({a, s.g[i.rd]}));
            break;
        case Op::mult: case Op::multu: case Op::div: case Op::divu: case Op::ctc1: case Op::sync: break;
        case Op::lb: case Op::lbu: case Op::lh: case Op::lhu: case Op::lw: case Op::lwl: case Op::lwr: case Op::lwc1: {
            Val v = unknown(Why::load, pc, i.op);
            if (scan_) {
                // The scan takes no word of memory as known (a word of .sdata is what it decides),
                // but a word at a bounded index of a table in .sdata is one of the table's words
                // as the file holds them, until some store changes one: the scan finds the first.
                const u32 bound = a.k == VK::reach && a.reg == 1 ? bound_of_bits(a.op) : NO_BOUND;
                if (i.op == Op::lw && bound != NO_BOUND && (((a.v + (u32)i.imm) | bound) & 3u) == 0)
                    v = bounded(Val{VK::loaded, 0, Why::none, 0, a.v + (u32)i.imm}, bound);
                if (i.op == Op::lwc1) s.f[i.rd] = v;
                else set_g(s, i.rd, v);
                break;
            }
            const u32 size = mips::access_size(i.op);
            if (record && a.k == VK::konst) t_.loads.push_back(LoadSite{pc, size, a.v + (u32)i.imm, node});
            if (record && a.k == VK::indexed) t_.table_loads.push_back(LoadSite{pc, size, a.v + (u32)i.imm, node});
            if (record && a.k == VK::entry && a.reg < 32 && a.reg != mips::R_SP && (i.op == Op::lbu || i.op == Op::lhu || i.op == Op::lw))
                t_.object_loads.push_back(ObjectLoadSite{pc, a.reg, (i32)(a.v + (u32)i.imm), size});
            if (record && unfixed_address(a)) t_.unfixed_loads.push_back(StoreSite{pc, node, size, a, i.imm, Val{}, round_});
            if (a.k == VK::konst && i.op != Op::lwl && i.op != Op::lwr) {
                // A load from the image's literals (the constant pool, the small-data area) gives
                // the word the image holds there.
                const u32 at = a.v + (u32)i.imm;
                bool small = false;
                const bool literal_place = (at & (size - 1u)) == 0 && loaded_image_file_bytes(at, size) && literal_word(at, size, &small);
                // A literal the routine itself stores over is a variable of its own.
                const bool literal = literal_place && !stored_over(at, size);
                if (literal) {
                    u32 w = size == 4 ? rd32(at) : size == 2 ? rd16(at) : rd8(at);
                    if (i.op == Op::lh) w = (u32)(i32)(i16)w;
                    if (i.op == Op::lb) w = (u32)(i32)(i8)w;
                    v = konst(w);
                    if (small) v.op = FROM_SMALL_DATA;
                } else if (i.op == Op::lwc1 && (at & 3u) == 0) {
                    // A float variable of the image: known by its address, its value by no one.
                    v = global_val(at);
                } else if ((at & (size - 1u)) == 0 && (literal_place || !literal_word(at, size))) {
                    v = marked(v, COMPUTED | POINTER);  // a variable's word
                }
            } else if (a.k == VK::entry && a.reg == mips::R_SP && size == 4) {
                const Val* saved = s.slot((i32)(a.v + (u32)i.imm));
                if (saved && i.op != Op::lwl && i.op != Op::lwr) v = *saved;
                else if (!saved && s.escaped && !s.unsure) v = marked(v, COMPUTED | POINTER);  // what a callee left there
            } else if (a.k == VK::entry && size == 4 && i.op != Op::lwl && i.op != Op::lwr) {
                v = field_val(a.reg, a.v + (u32)i.imm);
            } else if (i.op == Op::lw && object_word(a)) {
                // Through a word loaded from an object (its class table pointer, say): a word of
                // the table it points at, known by its offset there.
                v = slot_val((u32)i.imm, table_object(a));
            } else if (i.op == Op::lw && a.k == VK::indexed && !object_pointer(a) && table_of_literals(a.v + (u32)i.imm, index_bound(a))) {
                // One of the few words of a table of the image's literals, at an index its bound
                // keeps inside the table.
                v = bounded(Val{VK::loaded, 0, Why::none, 0, a.v + (u32)i.imm}, index_bound(a));
                if (record) table_reads_.emplace_back(v.v, v.v + index_bound(a) + 4u);
            } else if (i.op == Op::lw && a.k != VK::konst && a.k != VK::undef &&
                       !(a.k == VK::unknown && a.why == Why::start)) {
                // Through a pointer the code made or was handed back (a call's result, a word
                // of a global, an address it computed): a word of some object.
                v = marked(loaded_val(), object_pointer(a) ? COMPUTED : 0);
            } else if (object_pointer(a) && i.op != Op::lwl && i.op != Op::lwr) {
                v = marked(v, COMPUTED | POINTER);  // a float or a narrower word of some object
            }
            // A word of the table of case labels a trace of one case is for, at an index: what the
            // switch's dispatch may jump through.
            // A word of another table at a constant address, at an index, is another switch's.
            if (case_table_ != 0 && i.op == Op::lw && a.k == VK::indexed) v = Val{VK::case_word, 0, Why::none, 0, a.v + (u32)i.imm};
            // Looking for the table: any table at a constant address may be the one.
            if (find_jump_ && i.op == Op::lw && a.k == VK::indexed) v = Val{VK::case_word, 0, Why::none, 0, a.v + (u32)i.imm};
            if (i.op == Op::lwc1) s.f[i.rd] = v;
            else set_g(s, i.rd, v);
            break;
        }
        case Op::sb: case Op::sh: case Op::sw: case Op::swl: case Op::swr: case Op::swc1: {
            Val value = i.op == Op::swc1 ? s.f[i.rt] : b;
            if (i.op == Op::swl || i.op == Op::swr) value = unknown(Why::op, pc, i.op);
            const u32 size = mips::access_size(i.op);
            if (scan_) {
                scan_->store(i, a, b);
                break;
            }
            if (a.k == VK::entry && a.reg == mips::R_SP) {
                // The frame keeps whole words only; a narrower store leaves its word unknown.
                const i32 off = (i32)(a.v + (u32)i.imm);
                s.put(off & ~3, size == 4 && (off & 3) == 0 ? value : unknown(Why::op, pc, i.op), pc);
            }
            if (record) t_.stores.push_back(StoreSite{pc, node, size, a, i.imm, value, round_});
            break;
        }
        case Op::mtc1:
            if (scan_) {
                scan_->kept(b);  // kept in an FPU register: the scan follows it no further
                s.f[i.rd] = unknown(Why::op, pc, i.op);
            } else {
                s.f[i.rd] = b;
            }
            break;
        case Op::mfc1: set_g(s, i.rd, s.f[i.rs]); break;
        case Op::mov_s: s.f[i.rd] = s.f[i.rs]; break;
        case Op::neg_s: case Op::abs_s: {
            const Val x = s.f[i.rs];
            if (x.k == VK::konst) {
                s.f[i.rd] = x;  // keeps where the word came from
                s.f[i.rd].v = i.op == Op::neg_s ? x.v ^ 0x80000000u : x.v & 0x7FFFFFFFu;
            } else {
                s.f[i.rd] = of({x});
            }
            break;
        }
        case Op::cvt_s_w: {
            // An integer made a float: exact for the small whole numbers compilers make this way.
            const Val x = s.f[i.rs];
            const i32 n = (i32)x.v;
            if (x.k == VK::konst && n > -16777216 && n < 16777216) {
                const float fv = (float)n;
                u32 w;
                std::memcpy(&w, &fv, 4);
                s.f[i.rd] = konst(w);
            } else {
                s.f[i.rd] = of({x});
            }
            break;
        }
        case Op::add_s: case Op::sub_s: case Op::mul_s: case Op::div_s: case Op::c_cond_s:
            if (record) t_.fops.push_back(FloatOp{pc, i.op, s.f[i.rs], s.f[i.rt], round_});
            if (i.op != Op::c_cond_s) s.f[i.rd] = of({s.f[i.rs], s.f[i.rt]});
            break;
        case Op::sqrt_s: case Op::cvt_w_s: case Op::round_w_s: case Op::trunc_w_s: case Op::ceil_w_s: case Op::floor_w_s:
            s.f[i.rd] = of({s.f[i.rs]});
            break;
        default: break;  // jumps and branches are handled by step; other ends the trace there
        }
    }

    static void clobber(State& s, u32 pc) {
        clobber_by_call(s.g, pc);
        const Val c = unknown(Why::call, pc);
        for (u8 r = 0; r < 20; ++r) s.f[r] = c;
    }

    // A word rounds() runs in a loop's body or its branch's delay slot: one that neither jumps nor
    // ends the way, and that the tracer follows.
    static bool plain(const Insn& i) {
        return i.op != Op::other && i.op != Op::syscall && i.op != Op::break_ && !mips::has_delay_slot(i.op);
    }
    // The branch back of the loop whose head is `head`, where the loop has the shape rounds()
    // runs: plain words from the head to a beq or bne (or its likely form) back to the head, with
    // a plain delay slot, the whole at most ROUNDS_MAX_BODY words, and the head no delay slot.
    // 0 where it has not (remembered for the trace).
    u32 round_loop(u32 head) {
        const u32 k = at(head);
        if (sc_.flags[k] & NO_ROUNDS) return 0;
        u32 back = 0;
        if (head == t_.entry || !mips::has_delay_slot(decoded(head - 4u).op))
            for (u32 q = head, n = 0; n < ROUNDS_MAX_BODY && in_code(q + 4u); ++n, q += 4u) {
                const Insn& i = decoded(q);
                if (plain(i)) continue;
                const bool two = i.op == Op::beq || i.op == Op::bne || i.op == Op::beql || i.op == Op::bnel;
                if (two && i.target == head && plain(decoded(q + 4u))) back = q;
                break;
            }
        if (back == 0) {
            if (sc_.flags[k] == 0 && sc_.slot[k] < 0) sc_.touched.push_back(k);
            sc_.flags[k] |= NO_ROUNDS;
        }
        return back;
    }
    // Whether two values are the same word on every run, or different on every run (*equal
    // tells which): two known words, or one register as the routine was entered plus two
    // offsets. Anything else is not sure.
    static bool sure_compare(const Val& x, const Val& y, bool* equal) {
        const bool words = x.k == VK::konst && y.k == VK::konst;
        const bool entered = x.k == VK::entry && y.k == VK::entry && x.reg == y.reg;
        if (!words && !entered) return false;
        *equal = x.v == y.v;
        return true;
    }
    // The loop of round_loop's shape at `head` run round by round from `s`, what the ways into
    // its head bring: its body's words in order, then its branch back and its delay slot (a
    // likely one only when taken), each round's sites recorded with a round of their own.
    // False, `s` no longer what it was, where some round's branch compares values that are not
    // sure (sure_compare) or the rounds pass ROUNDS_MAX.
    bool run_rounds(u32 head, u32 back, State& s, bool record) {
        const Insn& b = decoded(back);
        const u32 dpc = back + 4u;
        const bool likely = mips::is_likely(b.op), beq = b.op == Op::beq || b.op == Op::beql;
        for (u32 n = 1;; ++n) {
            if (n > ROUNDS_MAX || (scan_ && !scan_->spend())) return false;
            if (record) round_ = ++rounds_;
            for (u32 q = head; q < back; q += 4u) exec(decoded(q), q, q, s, record);
            const Val x = s.g[b.rs], y = s.g[b.rt];
            bool equal = false;
            if (!sure_compare(x, y, &equal)) return round_ = 0, false;
            if (record) t_.branches.push_back(BranchSite{back, b.op, x, y, likely ? dpc : head, back + 8u});
            const bool taken = equal == beq;
            if (taken || !likely) exec(decoded(dpc), dpc, likely ? dpc : back, s, record);
            steps_ += (back - head) / 4u + 2u;
            if (!taken) return round_ = 0, true;
        }
    }
    // A loop whose rounds are sure, run round by round (run_rounds) rather than merged: its
    // head's step, with the state the ways into the head bring. Every run that reaches the head
    // with what that state knows runs the body's words in order, the branch back and its slot:
    // the branch compares the same words in each round on every such run, so the rounds and
    // what each word sees in each are those of every run, and the loop is left by the branch's
    // not-taken way alone. The way goes on after the delay slot with what the last round left.
    // False, with nothing done, where the loop has no such shape or its rounds are not sure:
    // then the head is stepped as any other unit.
    // In scan mode the scan's own steps run in each round as the words run (a round the scan
    // took part of before a branch it is not sure of gives it only what a run did), and the words
    // of the body are reached: no way starts there afresh.
    bool rounds(u32 head, const State& in, bool record) {
        const u32 back = round_loop(head);
        if (back == 0) return false;
        const u32 dpc = back + 4u;
        if (sc_.slot[at(dpc)] >= 0) return false;  // a way into the delay slot: the step refuses it
        State s = in;
        if (!run_rounds(head, back, s, false)) return false;
        const bool likely = mips::is_likely(decoded(back).op);
        if (record) {
            s = in;
            run_rounds(head, back, s, true);
            for (u32 q = head; q < back; q += 4u) edge(true, q, q + 4u);
            if (likely) edge(true, back, dpc);
            edge(true, likely ? dpc : back, head);
        } else {
            if (sc_.flags[at(dpc)] == 0) sc_.touched.push_back(at(dpc));
            sc_.flags[at(dpc)] |= DELAY;
            for (u32 q = head + 4u; q <= back; q += 4u) sc_.flags[at(q)] |= ROUNDS_RUN;  // decoded, so touched
            reached_ = std::max(reached_, at(likely ? dpc : back) + 1u);
            loop_edge(false, likely ? dpc : back, head, s);
        }
        next(record, back, back + 8u, s);
        return true;
    }

    // One unit: an instruction, or a jump or branch with its delay slot.
    void step(u32 pc, State s, bool record) {
        if (rounds(pc, s, record)) return;
        Insn i = decoded(pc);
        const u32 w = i.word;
        if (scan_ && i.op == Op::other && (w >> 26) == 0x12u && ((w >> 21) & 31u) == 8u) {
            // A VFPU branch (bvf, bvt and their likely forms): to the scan, a branch on a
            // condition it does not know.
            i.op = (w & 0x20000u) ? Op::beql : Op::beq;
            i.rs = 1, i.rt = 0, i.rd = mips::NONE;
            i.target = pc + 4u + ((u32)(i32)(i16)(w & 0xFFFFu) << 2);
        }
        if (i.op == Op::other && !scan_ && !vfpu_followed(w))
            return fail_at("an instruction the trace does not follow (VFPU or system)", pc, w);
        if (scan_ && i.op == Op::syscall) {
            // The system call returns: what it may change is what a call may, with what it is handed.
            scan_->handed(s.g);
            clobber(s, pc);
            return next(record, pc, pc + 4, s);
        }
        if (i.op == Op::syscall || i.op == Op::break_) return;  // the path ends here
        if (!mips::has_delay_slot(i.op)) {
            exec(i, pc, pc, s, record);
            return next(record, pc, pc + 4, s);
        }
        const u32 dpc = pc + 4;
        if (!in_code(dpc)) return fail_at("a delay slot outside the routine's code", dpc, 0, &s);
        if (sc_.flags[at(dpc)] == 0 && sc_.slot[at(dpc)] < 0) sc_.touched.push_back(at(dpc));
        sc_.flags[at(dpc)] |= DELAY;
        if (!scan_ && sc_.slot[at(dpc)] >= 0) return fail_at("a branch into a delay slot", dpc, rd32(dpc));
        const Insn d = decoded(dpc);
        if (d.op == Op::other && !scan_ && !vfpu_followed(d.word))
            return fail_at("an instruction the trace does not follow (VFPU or system)", dpc, d.word);
        if (mips::has_delay_slot(d.op) || d.op == Op::syscall || d.op == Op::break_ ||
            (scan_ && (d.word >> 26) == 0x12u && ((d.word >> 21) & 31u) == 8u))
            return fail_at("a jump in a delay slot", dpc, d.word, &s);
        const Val target = i.rs < 32 ? s.g[i.rs] : Val{};
        if (i.rd < 32 && (mips::is_call(i.op))) set_g(s, i.rd, konst(pc + 8));
        if (mips::is_branch(i.op)) {
            const bool always = always_branch(i);
            // What the branch compares is read before its delay slot runs.
            if (record && !always && !mips::is_call(i.op))
                t_.branches.push_back(BranchSite{pc, i.op, i.rs < 32 ? s.g[i.rs] : Val{}, i.rt < 32 ? s.g[i.rt] : Val{},
                                                 mips::is_likely(i.op) ? dpc : i.target, pc + 8});
            const bool forced = one_way_.branch != 0 && pc == one_way_.branch && !always && !mips::is_call(i.op);
            const bool go_taken = !forced || one_way_.taken, go_on = !always && (!forced || !one_way_.taken);
            if (mips::is_likely(i.op)) {
                // The slot runs only when the branch is taken: it is a unit of its own on that edge.
                if (mips::is_call(i.op)) return fail_at("a likely call", pc, w);
                if (go_taken) {
                    State taken = s;
                    exec(d, dpc, dpc, taken, record);
                    edge(record, pc, dpc);
                    branch_to(record, dpc, i.target, taken);
                }
                if (go_on) next(record, pc, pc + 8, s);
                return;
            }
            exec(d, dpc, pc, s, record);
            if (mips::is_call(i.op)) return call(record, pc, konst(i.target), s);
            if (go_taken) branch_to(record, pc, i.target, s);
            if (go_on) next(record, pc, pc + 8, s);
            return;
        }
        exec(d, dpc, pc, s, record);
        switch (i.op) {
        case Op::jal: return call(record, pc, konst(i.target), s);
        case Op::jalr: return call(record, pc, target, s, true);
        case Op::j:
            if (i.target >= t_.entry && i.target < code_end_) return branch_to(record, pc, i.target, s);
            if (scan_) return scan_->jumped(i.target, s.g);
            // A jump out of the routine: a tail call, which answers what the callee answers.
            // The call is the routine's last, made with the arguments set here.
            if (record) tail_call(pc, konst(i.target), false, s);
            return;
        case Op::jr:
            if (scan_) {
                // Through a word of a table as the file holds it (see the loads): a jump to a
                // routine start where every word but 0 (no code; the jump faults) is one.
                const u32 first = i.rs != mips::R_RA ? routine_words(target) : 0;
                return first != 0 ? scan_->jumped(first, s.g) : scan_->jumped_through(i.rs, s.g);
            }
            if (target.k == VK::entry && target.reg == mips::R_RA && target.v == 0) {
                if (record) {
                    t_.exit[at(pc)] = 1;
                    t_.rets.push_back(ReturnSite{pc, s.g[mips::R_V0], s.f[0]});
                }
                return;
            }
            if (target.k == VK::slot) {
                // A jump to a word of a class table: a tail call through the table, the routine's
                // last, which answers what the callee answers.
                if (record) tail_call(pc, target, true, s);
                return;
            }
            if (left_as_entered(s) && computed(target) &&
                (target.k == VK::unknown || target.k == VK::loaded || target.k == VK::field || target.k == VK::result)) {
                // The frame is gone and ra is the caller's: where the register holds a routine's
                // address read from a variable, an object or a call, the jump leaves the routine
                // as a call that answers for it would. A word of the image's own constants (a jump
                // table's label picked by an index) is no such address: that jump stays refused.
                if (record) tail_call(pc, target, true, s);
                return;
            }
            if (left_as_entered(s) && index_bound(target) != NO_BOUND) return table_tail_call(record, pc, target, s);
            if (find_jump_) {
                if (dispatch_at_ != 0 && dispatch_at_ != pc) return fail_at("a second jump through a register", pc, w);
                if (target.k != VK::case_word)
                    return fail_at("a jump through a register that holds no word of a table at a constant address", pc, w);
                dispatch_at_ = pc;
                t_.dispatch = pc;
                t_.jump_table = target.v;
                return;  // where it goes, the table says
            }
            if (case_label_ != 0 && target.k == VK::case_word && target.v != case_table_) return other_switch(record, pc, target.v, s);
            if (case_label_ != 0) {
                // The table's dispatch, followed to the one case this trace is for. A routine
                // with a second such jump has a second table, or a computed call this cannot tell.
                if (dispatch_at_ != 0 && dispatch_at_ != pc) return fail_at("a second jump through a register", pc, w);
                // Only a jump through a word of the table is the dispatch; any other jump through a
                // register (a tail call through a routine's address) may go anywhere, no case.
                if (target.k != VK::case_word) {
                    char b[120];
                    std::snprintf(b, sizeof b, "a jump through a register that holds no word of the table at 0x%08X", case_table_);
                    return fail_at(b, pc, w);
                }
                dispatch_at_ = pc;
                // The first pass settles with the last state it steps here.
                if (from_label_ && !second_ && !record) dispatch_state_ = s, have_dispatch_ = true;
                return branch_to(record, pc, case_label_, s);
            }
            return fail_at("a jump through a register (a jump table or a computed tail call)", pc, w);
        default: return fail_at("a jump the trace does not follow", pc, w, &s);
        }
    }
    // A jump, with the frame gone and ra the caller's, through one of the few words of a table of
    // literals (index_bound): a tail call through a register where every word is a code address
    // outside the routine (from its entry to the next routine's start), which no case of a switch
    // of its own is. A word 0 leads nowhere (no code lies at address 0; the jump faults), but at
    // least one word must be such an address. Any other word may be a label of the routine: refused.
    [[gnu::noinline]] void table_tail_call(bool record, u32 pc, const Val& target, const State& s) {
        const u32 bound = index_bound(target), end = image_routine_end(t_.entry);
        const std::vector<std::pair<u32, u32>> code = code_file_ranges();
        bool some = false;
        u32 sub = 0;
        do {
            const u32 w = rd32(target.v + sub);
            sub = (sub - bound) & bound;
            if (w == 0) continue;
            const bool inside = w >= t_.entry && w < (end != 0 ? end : code_end_);
            if (inside || (w & 3u) != 0 || !in_ranges(code, w)) {
                char b[160];
                std::snprintf(b, sizeof b, "a jump through a register that may lead to 0x%08X (a word of the table at 0x%08X), no routine outside its own",
                              w, target.v);
                return fail_at(b, pc, rd32(pc), &s);
            }
            some = true;
        } while (sub != 0);
        if (!some) return fail_at("a jump through a register that holds 0 on every way", pc, rd32(pc), &s);
        if (record) tail_call(pc, target, true, s);
    }
    // The scan: the first word but 0 of the table a bounded table word (index_bound) is one of,
    // where every such word is a routine start and one is there; else 0.
    [[gnu::noinline]] u32 routine_words(const Val& target) const {
        const u32 bound = index_bound(target);
        if (bound == NO_BOUND) return 0;
        u32 first = 0, sub = 0;
        do {
            if (!loaded_image_file_bytes(target.v + sub, 4)) return 0;
            const u32 w = rd32(target.v + sub);
            sub = (sub - bound) & bound;
            if (w == 0) continue;
            if (!scan_->routine_start(w)) return 0;
            if (first == 0) first = w;
        } while (sub != 0);
        return first != 0 && scan_->table_held(target.v, target.v + bound + 4u) ? first : 0;
    }
    // Whether sp and ra hold what they held as the routine was entered (its frame, if any, given back).
    static bool left_as_entered(const State& s) {
        const Val& sp = s.g[mips::R_SP];
        const Val& ra = s.g[mips::R_RA];
        return sp.k == VK::entry && sp.reg == mips::R_SP && sp.v == 0 && ra.k == VK::entry && ra.reg == mips::R_RA && ra.v == 0;
    }
    // A call the trace keeps, with the argument registers as they stand at it.
    void record_call(u32 pc, const Val& target, bool indirect, const State& s) {
        CallSite c{pc, target, indirect, {}, {}, {}, {}};
        for (int k = 0; k < 8; ++k) c.a[k] = s.g[4 + k];
        for (int k = 0; k < 4; ++k) c.f[k] = s.f[12 + k];
        const Val& sp = s.g[mips::R_SP];
        for (u32 k = 0; k < CALL_STACK_WORDS && sp.k == VK::entry && sp.reg == mips::R_SP; ++k)
            if (const Val* w = s.slot((i32)(sp.v + 4u * k))) c.stack[k] = *w;
        t_.calls.push_back(c);
    }
    // A jump out of the routine that ends it as a call would: the callee's answer is its own.
    void tail_call(u32 pc, const Val& target, bool indirect, const State& s) {
        t_.exit[at(pc)] = 1;
        t_.rets.push_back(ReturnSite{pc, unknown(Why::call, pc), unknown(Why::call, pc)});
        record_call(pc, target, indirect, s);
    }
    void call(bool record, u32 pc, const Val& target, State& s, bool indirect = false) {
        // A callee handed an address in this frame may write there: what the frame holds then
        // is unknown, but for the registers saved on entry (a callee writing over those would be
        // a fault of the program).
        bool frame_escapes = false;
        Val stored16{};
        if (s.g[mips::R_SP].k == VK::entry && s.g[mips::R_SP].reg == mips::R_SP)
            if (const Val* w = s.slot((i32)(s.g[mips::R_SP].v + 16u))) stored16 = *w;
        for (u8 r : {(u8)4, (u8)5, (u8)6, (u8)7, (u8)8, (u8)9, (u8)10, (u8)11})
            frame_escapes |= s.g[r].k == VK::entry && s.g[r].reg == mips::R_SP;
        if (frame_escapes) {
            for (u32 k = 0; k < s.slots; ++k)
                if (s.frame[k].v.k != VK::entry) s.frame[k].v = unknown(Why::call, pc);
            s.escaped = true;
            // Handed beside the frame an address that may point at the image's literals (a copy
            // of a constant table, say), the callee may fill the frame with literals. Registers a
            // call left behind or the routine never set hand nothing.
            for (u8 r : {(u8)4, (u8)5, (u8)6, (u8)7, (u8)8, (u8)9, (u8)10, (u8)11}) {
                const Val& v = s.g[r];
                if (v.k == VK::entry && v.reg == mips::R_SP) continue;
                if (v.k == VK::konst) s.unsure |= literal_section(loaded_image_section_of(v.v, 1));
                else if (!object_pointer(v) && !(v.k == VK::unknown && (v.why == Why::call || v.why == Why::start))) s.unsure = true;
            }
        }
        if (record) record_call(pc, target, indirect, s), t_.calls.back().stored16 = stored16;
        if (second_ && target.k == VK::konst && target.v == stop_) return;  // the way ends at its first such call
        if (scan_) scan_->handed(s.g);
        clobber(s, pc);
        // What the callee returns is known by the call that made it, until something changes it.
        s.g[mips::R_V0] = result_val(mips::R_V0, pc);
        s.f[0] = result_val(IMAGE_RULE_FPR, pc);
        // A call that does not return (the routine's last) may stand before the next routine.
        if (scan_ && !in_code(pc + 8) && scan_->routine_start(pc + 8)) return;
        next(record, pc, pc + 8, s);
    }
    // The dispatch of another switch of the routine, through its table at `table`, while one case
    // of the table this trace is for is followed: the way goes on at every label that table may
    // hold. Its bound is not read; every word from its start that is a label inside the routine is
    // taken, up to the table this trace is for (two tables never share words) or a word that is no
    // such label. That may take more ways than the switch has, never fewer: where its first word
    // is no label, the table does not start there and the trace cannot tell where it goes.
    void other_switch(bool record, u32 pc, u32 table, const State& s) {
        const u32 n = read_switch_labels(table, t_.entry + 1u, code_end_, case_table_, [&](u32 label) {
            branch_to(record, pc, label, s);
            return t_.problem.empty();
        });
        if (!t_.problem.empty()) return;
        if (n == 0) return fail_at("a jump through a word of another table whose first word is no label inside the routine", pc, rd32(pc), &s);
        if (n == SWITCH_LABELS_MOST)
            return fail_at("a jump through a word of another table of more words than the trace follows", pc, rd32(pc), &s);
    }
    void branch_to(bool record, u32 from, u32 to, const State& s) {
        if (!in_code(to)) return fail_at("a branch out of the routine's code", from, rd32(from), &s);
        edge(record, from, to);
        loop_edge(record, from, to, s);
        if (!record) flow_in(to, s);
    }
    void next(bool record, u32 from, u32 to, const State& s) {
        if (!in_code(to)) return fail_at("code running past the end of its section", from, rd32(from), &s);
        edge(record, from, to);
        loop_edge(record, from, to, s);
        if (!record) flow_in(to, s);
    }
    // Loops: the settling passes note each unit a way comes back to; the record pass keeps, for
    // each, what the ways into it from before it bring.
    std::vector<u32> heads_;  // ascending
    void loop_edge(bool record, u32 from, u32 to, const State& s) {
        if (scan_) return;
        const auto h = std::lower_bound(heads_.begin(), heads_.end(), to);
        if (!record) {
            if (to <= from && (h == heads_.end() || *h != to)) heads_.emplace(h, to);
            return;
        }
        if (to <= from || h == heads_.end() || *h != to) return;
        auto e = std::lower_bound(t_.loop_entries.begin(), t_.loop_entries.end(), to,
                                  [](const LoopEntry& x, u32 pc) { return x.head < pc; });
        if (e == t_.loop_entries.end() || e->head != to) {
            e = t_.loop_entries.emplace(e, LoopEntry{to, {}});
            std::copy(std::begin(s.g), std::end(s.g), e->g);
        } else {
            for (int r = 0; r < 32; ++r) merge_into(e->g[r], s.g[r], to);
        }
    }
};
}  // namespace

Trace trace_routine(u32 entry) { return Tracer(entry).run(); }
Trace trace_case(u32 entry, u32 end, u32 table, u32 label) { return Tracer(entry, end, table, label).run(); }
Trace trace_case_to(u32 entry, u32 end, u32 table, u32 label, u32 stop) { return Tracer(entry, end, table, label, stop).run(); }
void scan_region(u32 start, u32 end, RegionScan& scan) { Tracer(start, end, &scan).scan(); }
Trace trace_jump_table(u32 entry, u32 end) { return Tracer(entry, end, Tracer::FindJump{}).run(); }
Trace trace_one_way(u32 entry, u32 branch, bool taken) { return Tracer(entry, Tracer::OneWay{branch, taken}).run(); }

namespace {
// The kept traces: under one stamp of the keeper, by entry, with the units their graphs hold.
struct KeptTraces {
    FactStamp stamp;
    std::unordered_map<u32, std::shared_ptr<const Trace>> by_entry;
    u64 units = 0;
};
KeptTraces g_kept;
// How many units the kept traces' graphs may hold in all (a few MB): overlapping routines of a
// damaged image each reach to the end of their code, and are traced afresh past this.
constexpr u64 KEPT_UNITS_MAX = 1u << 20;
}  // namespace

std::shared_ptr<const Trace> routine_trace(u32 entry) {
    KeptTraces& k = g_kept;
    if (!fact_serves(k.stamp)) {
        k.by_entry.clear();
        k.units = 0;
        k.stamp = fact_stamp_now();
    }
    if (const auto it = k.by_entry.find(entry); it != k.by_entry.end()) return it->second;
    auto t = std::make_shared<Trace>(trace_routine(entry));
    if (analysis_held() && k.units + t->reached_end <= KEPT_UNITS_MAX) {
        k.units += t->reached_end;
        k.by_entry.emplace(entry, t);
    }
    return t;
}

void kept_traces_drop() {
    g_kept = KeptTraces{};
    g_scratch_free.clear();  // the tracers' memory too, until the next analysis
}

const Trace& TraceCache::of(u32 fn) {
    auto it = held_.find(fn);
    if (it == held_.end()) it = held_.emplace(fn, routine_trace(fn)).first;
    return *it->second;
}

bool image_accepted(std::string* why) {
    if (loaded_image_accepted()) return true;
    *why = "no image was accepted";
    return false;
}

std::shared_ptr<const Trace> trace_accepted(u32 fn, std::string* why) {
    if (!image_accepted(why)) return nullptr;
    std::shared_ptr<const Trace> t = routine_trace(fn);
    if (!t->problem.empty()) {
        *why = hex(fn) + " cannot be traced: " + t->problem;
        return nullptr;
    }
    return t;
}

bool way_avoiding(const Trace& t, const std::vector<u32>& units, u32 from, bool stops_end, u32* exit_at) {
    const auto index = [&](u32 pc) { return (pc - t.entry) / 4u; };
    if (from == 0) from = t.entry;
    std::vector<u8> seen(t.succ.size(), 0);
    for (u32 u : units) seen[index(u)] = 1;  // blocked
    if (seen[index(from)]) return false;
    std::vector<u32> todo{from};
    seen[index(from)] = 1;
    while (!todo.empty()) {
        const u32 u = todo.back();
        todo.pop_back();
        const std::array<u32, 2>& next = t.succ[index(u)];
        if (t.exit[index(u)]) {
            if (exit_at) *exit_at = u;
            return true;
        }
        if (stops_end && next[0] == 0u && mips::decode(rd32(u), u).op != Op::break_) return true;
        for (u32 n : next) {
            if (n == 0u || seen[index(n)]) continue;
            seen[index(n)] = 1;
            todo.push_back(n);
        }
    }
    return false;
}
}  // namespace image_analysis
