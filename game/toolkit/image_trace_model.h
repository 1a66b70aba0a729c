// The tracer of the image's routines and what a trace records: a forward data-flow pass over a
// routine's instructions, with delay slots and calls followed as the CPU runs them, that knows of
// each register what it holds (a constant word, what a register held at the entry, a word loaded
// from an object, a call's answer, ...) and records the routine's stores, calls, loads, float
// operations, branches and returns, and the graph of its units. Every rule of the analysis reads
// its routine through one of these traces. The analysis's own header: no code outside the
// toolkit's image_* files includes it.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "runtime/core/types.h"
#include "runtime/core/mips_decoder.h"
#include "game/toolkit/image_rules.h"

namespace image_analysis {
using mips::Insn;
using mips::Op;

// A branch that is always taken: a compare of the zero register with itself.
inline bool always_branch(const Insn& i) {
    return (i.op == Op::beq && i.rs == 0 && i.rt == 0) || (i.op == Op::bgez && i.rs == 0) || (i.op == Op::bgezal && i.rs == 0);
}

// ---- Values the trace follows --------------------------------------------------------------
enum class VK : u8 {
    undef,    // no path has reached here yet
    konst,    // a known word
    entry,    // register `reg` as the routine was entered, plus v
    field,    // the word loaded from (register `reg` at entry) + v
    result,   // what the call at v returns in register `reg` (v0, or f0 as IMAGE_RULE_FPR)
    loaded,   // some word loaded through a register that held no constant address (an object's word); or, with
              // v set and an index bound (index_bound), one of the literal words of the table at v at such an index
    slot,     // the word loaded at offset v from a word of kind field, loaded or slot: a table's word
    global,   // the float loaded from the constant address v outside the image's literals (a variable)
    reach,    // the scan of the stores into small data only: an address made from the word v (a high half, gp, or an
              // address in .sdata) whose offset the scan lost, by a computed index or where paths meet (`op`: what
              // bounds that index, as bound_bits gives it)
    indexed,  // the word v plus an index the trace does not know (an element of a table at a known address);
              // `reg` holds what the trace knows of it, as for an unknown value
    case_word,  // a word of the table of case labels at v, loaded at an index the trace does not know (only a
                // trace of one case makes it: what the dispatch of a switch jumps through)
    unknown,  // anything else
};
// Why a value is unknown (for the reasons).
enum class Why : u8 { none, merge, call, op, load, start };

// Eight bytes: a state holds 64 of them and is copied at every step.
struct Val {
    VK k = VK::undef;
    u8 reg = 0;
    Why why = Why::none;
    u8 op = 0;  // the mips::Op that made an unknown value
    u32 v = 0;  // the word, the offset, or (unknown) where the value was made
    // For an unknown or loaded value, `reg` holds what the trace knows of it (COMPUTED, POINTER
    // below; 0 when it cannot tell).
    bool same(const Val& o) const { return k == o.k && reg == o.reg && (k == VK::unknown || v == o.v) && ((k != VK::slot && k != VK::reach) || op == o.op); }
};
static_assert(sizeof(Val) == 8, "a value stays small");
inline Val konst(u32 v) { return Val{VK::konst, 0, Why::none, 0, v}; }
inline Val entry_val(u8 r, u32 off) { return Val{VK::entry, r, Why::none, 0, off}; }
inline Val field_val(u8 r, u32 off) { return Val{VK::field, r, Why::none, 0, off}; }
inline Val result_val(u8 r, u32 call_pc) { return Val{VK::result, r, Why::none, 0, call_pc}; }
inline Val loaded_val() { return Val{VK::loaded, 0, Why::none, 0, 0}; }
// The object whose table a slot's word was read through, as far as the trace names it (a slot's
// `reg` and `op`): 1 + REG | (OFF / 4) << 8 where the table's address was the word at REG+OFF as
// the routine was entered (the object at REG+OFF, its table at its start), with SLOT_HELD where it
// was the first word of the object whose pointer is held there. 0: an object the trace does not
// name (one a call answered, one reached through a computed pointer or a global, or ways that
// read two objects' tables meet).
constexpr u16 SLOT_HELD = 0x40;
inline Val slot_val(u32 off, u16 object = 0) { return Val{VK::slot, (u8)object, Why::none, (u8)(object >> 8), off}; }
inline u16 slot_object(const Val& v) { return v.k == VK::slot ? (u16)(v.reg | (u16)v.op << 8) : (u16)0; }
// The object named for a word loaded through `table` (a word of an object), as slot_object tells it.
inline u16 table_object(const Val& table) {
    if (table.k == VK::field && table.reg < 32 && (table.v & 3u) == 0 && table.v < 1024u)
        return (u16)((table.reg + 1u) | (table.v / 4u) << 8);
    const u16 through = slot_object(table);
    if (table.k == VK::slot && table.v == 0 && through != 0 && !(through & SLOT_HELD)) return through | SLOT_HELD;
    return 0;
}
inline Val global_val(u32 at) { return Val{VK::global, 0, Why::none, 0, at}; }
// A word the code loaded through a pointer it holds (not a constant address, not its frame).
inline bool object_word(const Val& v) { return v.k == VK::field || v.k == VK::loaded || v.k == VK::slot; }
inline Val unknown(Why why, u32 at, Op op = Op::other) { return Val{VK::unknown, 0, why, (u8)op, at}; }
// What the call at `at` may leave changed in the general registers: every one a call does not
// keep (at, v0, v1, a0..a3, t0..t9 and ra) holds what the callee left there.
inline void clobber_by_call(Val* g, u32 at) {
    const Val c = unknown(Why::call, at);
    for (u8 r = 1; r <= 15; ++r) g[r] = c;
    g[24] = g[25] = g[31] = c;
}
// What the trace knows of an unknown or loaded value: COMPUTED, no way through the routine makes
// it a literal of the image (it comes from an argument, an object's word, a call's result or a
// variable, or is computed from one of those); POINTER, as an address it points into an object or
// a variable, so what is loaded through it is no literal either.
constexpr u8 COMPUTED = 1, POINTER = 2;
inline u8 known_bits(const Val& v) {
    switch (v.k) {
    case VK::entry: return v.reg == mips::R_SP ? COMPUTED : (u8)(COMPUTED | POINTER);
    case VK::field: case VK::result: case VK::slot: return COMPUTED | POINTER;
    case VK::global: return COMPUTED;
    case VK::loaded: return (v.reg & COMPUTED) ? (u8)(COMPUTED | POINTER) : (u8)0;
    case VK::unknown: case VK::indexed: return v.reg & (COMPUTED | POINTER);
    default: return 0;
    }
}
inline bool computed(const Val& v) { return (known_bits(v) & COMPUTED) != 0; }
inline bool object_pointer(const Val& p) { return (known_bits(p) & POINTER) != 0; }
// An address made from constant words alone that the trace cannot fix to one place: a constant
// moved on by an index it does not know, or constants that meet from two ways (a place a branch
// picks). An access through it may reach any of the places it was made from, a global's among
// them, where another compiler would have made one access at each fixed place.
inline bool unfixed_address(const Val& a) {
    if (a.k == VK::indexed) return true;
    return a.k == VK::unknown && (a.why == Why::merge || a.why == Why::op) && !computed(a);
}
inline Val marked(Val v, u8 bits) {
    v.reg = bits;
    return v;
}
// Beside COMPUTED and POINTER, the `reg` of an unknown value may bound the bits it may have set,
// and that of an indexed address or a loaded table word the bits of its index (a byte offset from
// `v`): at most those of M << S, with M (1 to 7) in bits 2-4 and S (0 to 7) in bits 5-7; 0 there
// where nothing bounds them. An `andi` makes such a bound and a shift moves it, so that a word
// loaded at a masked index of a small table is known to be one of the table's few words.
constexpr u32 NO_BOUND = 0xFFFFFFFFu;
constexpr u8 BOUND_BITS = 0xFC;
inline u32 reg_bound(const Val& v) {
    const u32 m = (v.reg >> 2) & 7u, s = (u32)v.reg >> 5;
    return m != 0 ? m << s : NO_BOUND;
}
inline u32 value_bound(const Val& v) { return v.k == VK::unknown ? reg_bound(v) : NO_BOUND; }
inline u32 index_bound(const Val& v) { return v.k == VK::indexed || (v.k == VK::loaded && v.v != 0) ? reg_bound(v) : NO_BOUND; }
// `v` with the bound `mask` in its `reg` (none where the mask has no such form), its known bits kept.
inline Val bounded(Val v, u32 mask) {
    v.reg &= COMPUTED | POINTER;
    if (mask == 0 || mask == NO_BOUND) return v;
    const u32 s = (u32)__builtin_ctz(mask);
    if ((mask >> s) <= 7u && s <= 7u) v.reg |= (u8)((mask >> s) << 2 | s << 5);
    return v;
}
// The bound of values from either of two ways: none where one way has none.
inline u32 either_bound(u32 x, u32 y) { return x == NO_BOUND || y == NO_BOUND ? NO_BOUND : x | y; }
// The same bound as a byte of its own (the scan of the stores into small data keeps one in the
// `op` of an address it follows at an index), and back: 0 for none.
inline u8 bound_bits(u32 mask) { return bounded(Val{}, mask).reg; }
inline u32 bound_of_bits(u8 bits) { return reg_bound(Val{VK::undef, bits, Why::none, 0, 0}); }
// Merges the value a second path brings into `a`; true when `a` changed.
inline bool merge_into(Val& a, const Val& b, u32 at) {
    if (b.k == VK::undef || a.same(b)) return false;
    if (a.k == VK::undef) {
        a = b;
        return true;
    }
    // What both ways know stays known.
    const u8 both = known_bits(a) & known_bits(b);
    // A bound stays only where both ways have one (either_bound).
    const bool bounds = (a.reg & BOUND_BITS) && (b.reg & BOUND_BITS) && b.k == a.k;
    if (a.k == VK::unknown) {
        const u8 r = bounds ? bounded(marked(a, both), either_bound(value_bound(a), value_bound(b))).reg : both;
        if (a.reg == r) return false;
        a.reg = r;
        return true;
    }
    if (a.k == VK::indexed && b.k == VK::indexed && a.v == b.v) {
        // The same table at two indexes.
        const u8 r = bounds ? bounded(marked(a, both), either_bound(index_bound(a), index_bound(b))).reg : both;
        if (a.reg == r) return false;
        a.reg = r;
        return true;
    }
    if (a.k == VK::slot && b.k == VK::slot && a.v == b.v) {
        // The same word of two objects' tables: still that word, of an object no longer named.
        if (slot_object(a) == 0) return false;
        a = slot_val(a.v);
        return true;
    }
    if (object_word(a) && object_word(b)) {
        // Two different words loaded through pointers are still a word loaded through a pointer.
        const u8 c = both & COMPUTED;
        if (a.k == VK::loaded && a.reg == c && a.v == 0) return false;
        a = marked(loaded_val(), c);
        return true;
    }
    a = marked(unknown(Why::merge, at), both);
    return true;
}

// ---- What a trace records --------------------------------------------------------------------
struct StoreSite {
    u32 pc, node;  // node: the unit of the graph the store executes in
    u32 size;
    Val base;
    i32 imm;
    Val value;
    u32 round;  // the round of a loop the trace ran round by round (0: none; else unique in the trace)
};
// How many words at the bottom of a caller's frame a call site keeps: where a caller puts the
// arguments past those in registers (from sp+16 under o32, beside a home area for a0..a3).
constexpr u32 CALL_STACK_WORDS = 12;
struct CallSite {
    u32 pc;
    Val target;
    bool indirect;  // through a register (jalr, or a tail jump through a table word)
    Val a[8];       // a0..a3, then t0..t3 (the fifth to eighth argument)
    Val f[4];
    Val stack[CALL_STACK_WORDS];  // the words at sp, sp+4, ... as the call is made (undef: not stored by the routine)
    Val stored16;  // the word the routine stored at sp+16 for the call, before a frame address it hands makes it unknown
};
struct FloatOp {
    u32 pc;
    Op op;
    Val in1, in2;
    u32 round;  // as a store's
};
struct ReturnSite {
    u32 pc;
    Val v0, f0;
};
// A load whose address the trace knows (a base register holding a constant word); or, among a
// trace's table loads, the address of the table a load reads at an index.
struct LoadSite {
    u32 pc, size, at;
    u32 node;  // the unit of the graph the load executes in
};
// A bitwise operation of a value the trace does not know with one constant word.
struct BitOpSite {
    u32 pc, node;
    char op;  // '|', '&', '^'
    u32 operand;
    Val in{};  // the operand the trace does not know
};
// A load through what a register held as the routine was entered (not the stack pointer), at an
// offset from it.
struct ObjectLoadSite {
    u32 pc;
    u8 reg;
    i32 offset;
    u32 size;
};
// A conditional branch, with what its two registers held as it was reached and where it goes
// when taken and when not.
struct BranchSite {
    u32 pc;
    Op op;
    Val a, b;
    u32 taken, not_taken;
};

// An `sltiu` of a trace made to find a routine's jump table, with what its register operand held
// there (its bound is the instruction's own immediate).
struct BoundCheckSite {
    u32 pc;
    Val value;
};

// A unit a way reaches again from a unit at or after it (the head of a loop), with what the
// general registers hold on the ways into it from before it (merged as the trace merges them).
struct LoopEntry {
    u32 head;
    Val g[32];
};

constexpr u32 TRACE_MAX_INSNS = 16384;  // 64 KB of code from the entry
constexpr u32 TRACE_MAX_STEPS = 400000;
// The name of that budget, which the problem of a trace it stopped holds (image_budget_spent).
extern const char* const TRACER_BUDGET;
// A loop the trace runs round by round (see Tracer::rounds): its body at most this many words,
// and at most this many rounds; a longer one is traced as any other code is, its rounds merged.
constexpr u32 ROUNDS_MAX_BODY = 32;
constexpr u32 ROUNDS_MAX = 256;

struct Trace {
    std::string problem;  // why the routine cannot be traced (empty: traced whole)
    std::vector<StoreSite> stores;
    std::vector<CallSite> calls;
    std::vector<FloatOp> fops;
    std::vector<ReturnSite> rets;
    std::vector<LoadSite> loads;
    std::vector<LoadSite> table_loads;  // loads through a table's address plus an index (VK::indexed)
    std::vector<StoreSite> unfixed_loads;  // loads through an address unfixed_address() names (as stores are kept)
    std::vector<BitOpSite> bit_ops;
    std::vector<ObjectLoadSite> object_loads;
    std::vector<BranchSite> branches;
    std::vector<LoopEntry> loop_entries;  // by head, ascending
    // The graph of units, by instruction index from the entry: at most two units follow each
    // (0: none; a unit's address otherwise), and whether it leaves the routine.
    std::vector<std::array<u32, 2>> succ;
    std::vector<u8> exit;
    u32 entry = 0;
    u32 reached_end = 0;  // how many units the graph (succ, exit) holds
    u32 wide_jump = 0;    // a jump to more units than the graph keeps (another switch's dispatch), or 0
    u32 dispatch = 0;  // a trace of one case: its table's dispatch (the jump through a word of the table)
    // A trace made to find the routine's jump table (trace_jump_table): the table at a constant
    // address whose word its one jump through a register (`dispatch`) loaded, and its sltiu's.
    u32 jump_table = 0;
    std::vector<BoundCheckSite> bound_checks;
};

// The trace of the routine at `entry` (its problem set where it cannot be traced), made afresh.
Trace trace_routine(u32 entry);
// The same trace, made once for every question that reads the routine while a hold of the image's
// facts lives (image_facts.h; the run's own keeping keeps no trace), under the keeper's check of
// its validity, and shared: its graph reaches no further than the last unit a way or an edge
// reaches. Kept up to a bound on the units all kept traces hold; past it, or when no hold lives,
// made afresh for the one caller.
std::shared_ptr<const Trace> routine_trace(u32 entry);
// The traces one run of the rules reads, by routine entry (each taken from routine_trace and held
// while the run lasts).
class TraceCache {
public:
    const Trace& of(u32 fn);

private:
    std::map<u32, std::shared_ptr<const Trace>> held_;
};
// One case of the routine's in-function jump table at `table`: its code ends before `end`, and its
// one jump through a register (the table's dispatch, which must jump through a word it loaded from
// that table, on every way there) goes on at `label` alone.
Trace trace_case(u32 entry, u32 end, u32 table, u32 label);
// The same case, traced on from the label alone, with the state the routine has at its dispatch:
// the ways from the label, each no further than its first call to `stop` (the call recorded,
// nothing after it).
Trace trace_case_to(u32 entry, u32 end, u32 table, u32 label, u32 stop);
// The routine at `entry`, whose code ends before `end`, traced to find its jump table: a word
// it loads from a constant address plus an index it does not know is what the jump through a
// register may jump through; that jump ends its way (where it goes, the table says). A second
// jump through a register, or one through any other value, is the trace's problem.
Trace trace_jump_table(u32 entry, u32 end);
// The routine at `entry` traced afresh with its conditional branch at `branch` going one way only
// (`taken`: to its target, a likely branch's slot run on the way; else on past its slot): what the
// routine does on the ways through that side of the branch, and on those that never reach it.
Trace trace_one_way(u32 entry, u32 branch, bool taken);
// ---- A scan over a stretch of code -----------------------------------------------------------
// The tracer's scan mode: over code that is no one routine, from its start and then from every
// instruction no way reached, it runs every word the interpreter runs (a VFPU branch as a branch
// on a condition it does not know, a system call as a call that returns), knows no word of
// memory and no constant in an FPU register, and never writes gp. Its own questions the scan asks
// at the places below, where a value leaves the general registers the tracer follows or two ways
// meet; `g` is the general register file at that point.
class RegionScan {
public:
    using Regs = Val[32];
    virtual ~RegionScan() = default;
    virtual void enter(Regs& g) = 0;  // what every way starts with (beside the zero register)
    virtual bool done() const = 0;    // nothing is left to find: the scan stops
    virtual bool spend() = 0;         // one step taken; false where done, or (done then) where the budget is spent
    // Two ways meet: `from` merged into `into`; true where `into` changed.
    virtual bool merge(Regs& into, const Regs& from, u32 at) = 0;
    virtual void lost(const Regs& g) = 0;    // the way goes on where the scan does not follow it
    virtual void handed(const Regs& g) = 0;  // a callee or the system is handed the arguments
    virtual void jumped(u32 target, const Regs& g) = 0;  // a jump out of the stretch
    virtual void jumped_through(u8 rs, const Regs& g) = 0;  // a jump through a register (a return among them)
    virtual void kept(const Val& v) = 0;  // a value put where the tracer follows it no further (an FPU register)
    virtual void store(const Insn& i, const Val& base, const Val& value) = 0;  // an integer or FPU store
    virtual void other(u32 word, u32 pc, Regs& g) = 0;  // a word the tracer itself does not follow
    // After an operation the tracer ran: `a`, `b` and `old_rd` as its operands and rd held before it.
    virtual void formed(const Insn& i, const Val& a, const Val& b, const Val& old_rd, Regs& g) = 0;
    virtual bool routine_start(u32 at) const = 0;  // a call that does not return may stand before it
    // Whether the scan takes the words [from, to) of a table as the file holds them, at a jump
    // through one of them (its own answer must then show that no store reaches them).
    virtual bool table_held(u32 from, u32 to) { return false; }
};
// The scan of the code [start, end) (the tracer in its scan mode).
void scan_region(u32 start, u32 end, RegionScan& scan);
// True where the loader accepted an image; else false with the reason every question gives then.
bool image_accepted(std::string* why);
// The trace of the accepted image's routine at fn (routine_trace); null, with why, where no image
// was accepted or the routine cannot be traced.
std::shared_ptr<const Trace> trace_accepted(u32 fn, std::string* why);

// Whether some way from `from` (the entry when 0) that passes none of `units` leaves the routine:
// at a return or a jump out (`exit_at` set to it, where given), or, with `stops_end`, also where
// the trace follows it no further (a system call; a trap ends the program and counts for none).
bool way_avoiding(const Trace& t, const std::vector<u32>& units, u32 from, bool stops_end, u32* exit_at = nullptr);

// What register `reg` holds each time the instruction at `pc` of the traced routine runs in the
// counted loop around it (for a call, as its callee is handed it; the loop's rounds in order),
// where the trace merged its rounds into one value: `none` where pc lies in no loop, `refused`
// (with the reason) where the loop has no shape image_loops.cpp can run round by round.
enum class LoopRounds : u8 { none, rounds, refused };
LoopRounds loop_rounds_at(const Trace& t, u32 pc, u8 reg, std::vector<Val>* each, std::string* why);
}  // namespace image_analysis
