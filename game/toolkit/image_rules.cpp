// The locator of the image's constants: a trace of each rule's routine (a forward data-flow pass
// over its instructions, with delay slots and calls followed as the CPU runs them) and the
// strict checks that turn what the trace saw into a value or a reason.
#include "game/toolkit/image_rules.h"
#include "runtime/core/interpreter.h"
#include <algorithm>
#include <array>
#include <initializer_list>
#include <deque>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include "game/toolkit/case_table.h"
#include "game/toolkit/entry.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/guest_global.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/guest_memory_generation.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"
#include "runtime/core/mips_decoder.h"

namespace {
using mips::Insn;
using mips::Op;

// ---- Values the trace follows --------------------------------------------------------------
enum class VK : u8 {
    undef,    // no path has reached here yet
    konst,    // a known word
    entry,    // register `reg` as the routine was entered, plus v
    field,    // the word loaded from (register `reg` at entry) + v
    result,   // what the call at v returns in register `reg` (v0, or f0 as IMAGE_RULE_FPR)
    loaded,   // some word loaded through a register that held no constant address (an object's word)
    slot,     // the word loaded at offset v from a word of kind field, loaded or slot: a table's word
    global,   // the float loaded from the constant address v outside the image's literals (a variable)
    reach,    // the scan of the stores into small data only: an address made from the word v (a high half, gp, or an
              // address in .sdata) whose offset the scan lost, by a computed index or where paths meet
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
    bool same(const Val& o) const { return k == o.k && reg == o.reg && (k == VK::unknown || v == o.v); }
};
static_assert(sizeof(Val) == 8, "a value stays small");
Val konst(u32 v) { return Val{VK::konst, 0, Why::none, 0, v}; }
Val entry_val(u8 r, u32 off) { return Val{VK::entry, r, Why::none, 0, off}; }
Val field_val(u8 r, u32 off) { return Val{VK::field, r, Why::none, 0, off}; }
Val result_val(u8 r, u32 call_pc) { return Val{VK::result, r, Why::none, 0, call_pc}; }
Val loaded_val() { return Val{VK::loaded, 0, Why::none, 0, 0}; }
Val slot_val(u32 off) { return Val{VK::slot, 0, Why::none, 0, off}; }
Val global_val(u32 at) { return Val{VK::global, 0, Why::none, 0, at}; }
// A word the code loaded through a pointer it holds (not a constant address, not its frame).
bool object_word(const Val& v) { return v.k == VK::field || v.k == VK::loaded || v.k == VK::slot; }
Val unknown(Why why, u32 at, Op op = Op::other) { return Val{VK::unknown, 0, why, (u8)op, at}; }
// What the trace knows of an unknown or loaded value: COMPUTED, no way through the routine makes
// it a literal of the image (it comes from an argument, an object's word, a call's result or a
// variable, or is computed from one of those); POINTER, as an address it points into an object or
// a variable, so what is loaded through it is no literal either.
constexpr u8 COMPUTED = 1, POINTER = 2;
u8 known_bits(const Val& v) {
    switch (v.k) {
    case VK::entry: return v.reg == mips::R_SP ? COMPUTED : (u8)(COMPUTED | POINTER);
    case VK::field: case VK::result: case VK::slot: return COMPUTED | POINTER;
    case VK::global: return COMPUTED;
    case VK::loaded: return (v.reg & COMPUTED) ? (u8)(COMPUTED | POINTER) : (u8)0;
    case VK::unknown: case VK::indexed: return v.reg;
    default: return 0;
    }
}
bool computed(const Val& v) { return (known_bits(v) & COMPUTED) != 0; }
bool object_pointer(const Val& p) { return (known_bits(p) & POINTER) != 0; }
// An address made from constant words alone that the trace cannot fix to one place: a constant
// moved on by an index it does not know, or constants that meet from two ways (a place a branch
// picks). An access through it may reach any of the places it was made from, a global's among
// them, where another compiler would have made one access at each fixed place.
bool unfixed_address(const Val& a) {
    if (a.k == VK::indexed) return true;
    return a.k == VK::unknown && (a.why == Why::merge || a.why == Why::op) && !computed(a);
}
Val marked(Val v, u8 bits) {
    v.reg = bits;
    return v;
}

// Merges the value a second path brings.
bool merge_into(Val& a, const Val& b, u32 at) {
    if (b.k == VK::undef || a.same(b)) return false;
    if (a.k == VK::undef) {
        a = b;
        return true;
    }
    // What both ways know stays known.
    const u8 both = known_bits(a) & known_bits(b);
    if (a.k == VK::unknown) {
        if (a.reg == both) return false;
        a.reg = both;
        return true;
    }
    if (a.k == VK::indexed && b.k == VK::indexed && a.v == b.v) {
        // The same table at two indexes.
        if (a.reg == both) return false;
        a.reg = both;
        return true;
    }
    if (object_word(a) && object_word(b)) {
        // Two different words loaded through pointers are still a word loaded through a pointer.
        const u8 c = both & COMPUTED;
        if (a.k == VK::loaded && a.reg == c) return false;
        a = marked(loaded_val(), c);
        return true;
    }
    a = marked(unknown(Why::merge, at), both);
    return true;
}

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

// ---- What a trace records --------------------------------------------------------------------
struct StoreSite {
    u32 pc, node;  // node: the unit of the graph the store executes in
    u32 size;
    Val base;
    i32 imm;
    Val value;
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
};
struct FloatOp {
    u32 pc;
    Op op;
    Val in1, in2;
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

constexpr u32 TRACE_MAX_INSNS = 16384;  // 64 KB of code from the entry
constexpr u32 TRACE_MAX_STEPS = 400000;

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
    // The graph of units, by instruction index from the entry: at most two units follow each
    // (0: none; a unit's address otherwise), and whether it leaves the routine.
    std::vector<std::array<u32, 2>> succ;
    std::vector<u8> exit;
    u32 entry = 0;
    u32 dispatch = 0;  // a trace of one case: its table's dispatch (the jump through a word of the table)
};

// The image's sections whose words a compiler fills with the literals its code loads: the
// constant pool (.rodata) and the small-data area reached through gp (.sdata, .lit4, .lit8).
bool literal_section(const char* name) {
    return name && (std::strncmp(name, ".rodata", 7) == 0 || std::strncmp(name, ".lit", 4) == 0 ||
                    std::strcmp(name, ".sdata") == 0);
}

// ---- Small data the image's code may change ---------------------------------------------
// .sdata holds the literals a compiler puts beside gp and the small variables a program writes.
// A word of it is a literal only where no code of the image writes it. The scan that finds the
// words written is the rules' own trace (Tracer below) in its scan mode: it follows every code
// section the interpreter runs along its control flow, from the start of each routine (each
// section start and each `jal` target) and from every instruction no way reached, with nothing
// known but gp. It marks:
//  - the bytes of every store whose address the code forms at a fixed place (through gp or a
//    high half that `lui` made, moved on by offsets, copied), every form counted: the integer
//    and FPU stores, `sc`, and the VFPU's sv.s, sv.q, svl.q and svr.q;
//  - the object at every address in .sdata the code takes: one the scan follows no further
//    (handed to a callee, stored to memory, left where two ways meet or at a jump it does not
//    follow), one moved on by a computed index (the object at its base, or at a high half plus
//    the access's offset), and one a word of the image's data holds (a pointer the code may load
//    and store through at any offset). The image names no object's size, and a limit on the
//    size of small data other than the usual 8 bytes keeps larger objects there: an object
//    reaches from its address up to the next address in .sdata the code or data takes, or to
//    the end of .sdata (settled once the whole code is scanned). A word the code only loads or
//    stores at a fixed place bounds no object: it may be a field of the one before it;
//  - the whole reach of a 16-bit offset around such a base (gp, a high half, an address in
//    .sdata) wherever the scan loses it: where two ways meet with different values, where it
//    is stored to memory or left in a register at a jump the scan does not follow (an addiu's
//    reach either side of it, and an ori's across its 64 KB);
//  - every word of .sdata where gp itself is moved on by a value the scan does not know.
// An address in .sdata the code forms and uses only as the base of accesses at fixed offsets
// takes nothing: those accesses are counted where they are made.
// A scan that does not settle within its budget (linear in the code) leaves every word of
// .sdata counted as written.
constexpr u8 FROM_SMALL_DATA = 1;  // the `op` of a konst read from a word of .sdata (no code stores to it)
constexpr u32 OFFSET_REACH = 0x8000u;  // how far a signed 16-bit offset moves a base

struct SmallDataScan {
    u32 sd = 0, sd_size = 0, gp = 0;
    bool all = false;          // every word of .sdata counts as written
    std::vector<u8> written;   // per word of .sdata
    u32 marked = 0;            // how many of them are
    std::vector<u32> reached;  // the bases whose whole reach is marked
    u64 steps_left = 0;        // the budget
    bool inside(u32 a) const { return a >= sd && a - sd < sd_size; }
    void mark_range(u64 lo, u64 hi) {
        lo = std::max<u64>(lo & ~3ull, sd);
        hi = std::min<u64>(hi, (u64)sd + sd_size);
        for (u64 w = lo; w < hi; w += 4) {
            u8& m = written[(u32)(w - sd) / 4u];
            marked += m ? 0u : 1u;
            m = 1;
        }
        if (marked == written.size()) all = true;  // nothing is left to tell apart
    }
    void mark(u32 a, u32 n) { mark_range(a, (u64)a + n); }
    // The objects whose address the code takes: per byte of .sdata, whether one starts there; per
    // word, 1 + the offset in .sdata of the last byte an object from that word reaches at least
    // (0: none). Marked by settle_objects, once every start is known.
    std::vector<u8> starts;
    std::vector<u32> objects;
    void taken(u32 at) {
        if (inside(at)) starts[at - sd] = 1;
    }
    // An object whose words from `from` to `last` an access may reach: it reaches on to the next
    // object start after `last`.
    void object(u32 from, u32 last) {
        if (from > last || last < sd || (u64)from >= (u64)sd + sd_size) return;
        from = std::max(from, sd);
        last = std::min(last, sd + sd_size - 1u);
        u32& e = objects[(from - sd) / 4u];
        e = std::max(e, last - sd + 1u);
    }
    void object_at(u32 at) {
        taken(at);
        object(at, at);
    }
    // The object an access through `base` moved on by an index reaches, at `off` from it: from
    // its base, where that lies in .sdata, else from the high half plus the offset (clang's
    // `lui; addu; sw %lo`), on to the next start.
    void indexed_object(u32 base, i32 off) {
        const u32 at = base + (u32)off, start = inside(base) ? base : at;
        taken(start);
        object(std::min(start, at), std::max(start, at));
    }
    void settle_objects() {
        std::vector<u32> at;
        for (u32 b = 0; b < sd_size; ++b)
            if (starts[b]) at.push_back(sd + b);
        for (u32 w = 0; w < objects.size() && !all; ++w) {
            if (objects[w] == 0) continue;
            const u32 last = sd + objects[w] - 1u;
            const auto next = std::upper_bound(at.begin(), at.end(), last);
            mark_range(sd + 4u * w, next == at.end() ? (u64)sd + sd_size : (u64)*next);
        }
    }
    // What a 16-bit offset from `k` reaches: a signed one (addiu, a load's or store's) either side
    // of it, an unsigned one (ori, xori) across the 64 KB that hold it. [reach_low, reach_high).
    static u64 reach_low(u32 k) { return std::min<u64>(k >= OFFSET_REACH ? k - OFFSET_REACH : 0u, k & ~0xFFFFu); }
    static u64 reach_high(u32 k) { return std::max<u64>((u64)k + OFFSET_REACH, (u64)(k & ~0xFFFFu) + 0x10000u); }
    // A word an address in .sdata is made from (gp, a high half, an address in .sdata itself)
    // whose offsets reach into .sdata.
    bool base_like(u32 k) const {
        if (k != gp && (k & 0xFFFFu) != 0u && !inside(k)) return false;
        return reach_high(k) > sd && reach_low(k) < (u64)sd + sd_size;
    }
    // Every word an offset from `k` reaches counts as written.
    void reach(u32 k) {
        if (all || std::find(reached.begin(), reached.end(), k) != reached.end()) return;
        reached.push_back(k);
        mark_range(reach_low(k), reach_high(k));
    }
    // Every word of .sdata counts as written.
    void reach_all() { mark_range(sd, (u64)sd + sd_size); }
};

// What every question about one image shares, made at the first question that needs it: kept
// while an ImageAnalysisHold lives (the report, a run of the locator) and, once the start-up step
// has run, for the rest of the run on that image; else made again for each question (a rule asked
// alone). Each set of facts names the guest memory and the load it was made from, so it never
// serves another image.
struct HeldAnalysis {
    u32 generation = 0, serial = 0;  // guest_mem_generation(), loaded_image_serial()
    bool small_valid = false;
    SmallDataScan small;  // the scan of the stores into small data
    bool taken_valid = false;
    std::vector<std::pair<u32, u32>> taken;  // (a code address the image holds, where), sorted
};
u32 g_hold_depth = 0;
HeldAnalysis g_held;
u32 g_run_generation = 0, g_run_serial = 0;  // the image whose start-up keeps the facts for the run (0: none)
u32 g_scans = 0;                             // whole-image scans made (image_analysis_scans)
bool run_keeps() {
    return g_run_serial != 0 && g_run_generation == guest_mem_generation() && g_run_serial == loaded_image_serial();
}
// The shared facts, emptied first where they were made for another image; true when a question
// may keep what it makes there.
bool held_facts() {
    if (g_held.generation != guest_mem_generation() || g_held.serial != loaded_image_serial()) {
        g_held = HeldAnalysis{};
        g_held.generation = guest_mem_generation();
        g_held.serial = loaded_image_serial();
    }
    return g_hold_depth > 0 || run_keeps();
}
const SmallDataScan& small_data_written();
// True when the `size` bytes at `at` (aligned, in the file's bytes) hold a literal of the image:
// its constant pool, or small data no code of the image stores to.
bool literal_word(u32 at, u32 size, bool* small_data = nullptr) {
    const char* sec = loaded_image_section_of(at, size);
    if (!literal_section(sec)) return false;
    if (std::strcmp(sec, ".sdata") != 0) return true;
    const SmallDataScan& w = small_data_written();
    if (w.all || !w.inside(at) || w.written[(at - w.sd) / 4u]) return false;
    if (small_data) *small_data = true;
    return true;
}

// One trace of the routine at `entry`; or, in scan mode, the scan of the code [start, end) for
// the stores into small data (`starts`: the routine starts of the image's code, ascending).
class Tracer {
public:
    explicit Tracer(u32 entry) { t_.entry = entry; }
    Tracer(u32 start, u32 end, SmallDataScan* scan, const std::vector<u32>* starts) : scan_(scan), starts_(starts) {
        t_.entry = start;
        code_end_ = end;
    }

    // The scan: from the start, then from each instruction still unreached that is no delay
    // slot, with nothing known but gp (what a routine, or code reached through a jump table, is
    // entered with as far as the scan is concerned).
    void scan() {
        const u32 n = (code_end_ - t_.entry) / 4u;
        slot_.assign(n, -1);
        flags_.assign(n, 0);
        State s0;
        for (Val& v : s0.g) v = unknown(Why::start, t_.entry);
        for (Val& v : s0.f) v = unknown(Why::start, t_.entry);
        s0.g[0] = konst(0);
        s0.g[mips::R_GP] = konst(scan_->gp);
        for (u32 k = 0; k < n && !scan_->all; ++k) {
            if (slot_[k] >= 0 || (flags_[k] & DELAY)) continue;
            flow_in(t_.entry + 4u * k, s0);
            while (!work_.empty() && !scan_->all) {
                if (scan_->steps_left == 0) {
                    scan_->all = true;  // no settled answer within the budget: nothing is proved
                    break;
                }
                --scan_->steps_left;
                const u32 pc = work_.back();
                work_.pop_back();
                flags_[at(pc)] &= (u8)~QUEUED;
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

    Trace run() {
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
        slot_.assign(n, -1);
        flags_.assign(n, 0);
        t_.succ.assign(n, {0u, 0u});
        t_.exit.assign(n, 0);
        State s0;
        for (Val& v : s0.g) v = unknown(Why::start, t_.entry);
        for (Val& v : s0.f) v = unknown(Why::start, t_.entry);
        s0.g[0] = konst(0);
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
            slot_.assign(slot_.size(), -1);
            states_.clear();
            work_.clear();
            for (u8& f : flags_) f &= (u8)~QUEUED;
            second_ = true;
            flow_in(case_label_, dispatch_state_);
            settle();
            if (t_.problem.empty() && slot_[at(dispatch_at_)] >= 0) {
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
        // The record pass, over the settled states, in address order.
        for (u32 k = 0; k < slot_.size(); ++k)
            if (slot_[k] >= 0) step(t_.entry + 4u * k, states_[(u32)slot_[k]], true);
        return std::move(t_);
    }

private:
    void settle() {
        u32 steps = 0;
        while (!work_.empty() && t_.problem.empty()) {
            const u32 pc = work_.back();
            work_.pop_back();
            flags_[at(pc)] &= (u8)~QUEUED;
            if (++steps > TRACE_MAX_STEPS) {
                t_.problem = "its trace does not settle";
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
    bool have_dispatch_ = false;
    State dispatch_state_;     // what the dispatch holds (the first pass)
    u32 dispatch_at_ = 0;  // the jump through a register that goes on at the case label
    // Per instruction of the code: the index of its state in states_ (-1: not reached), and flags.
    std::vector<i32> slot_;
    std::vector<u8> flags_;
    std::deque<State> states_;  // grows without moving what it holds
    std::vector<u32> work_;
    SmallDataScan* scan_ = nullptr;           // scan mode
    const std::vector<u32>* starts_ = nullptr;
    static constexpr u8 QUEUED = 1, DELAY = 2;  // on the work list; a delay slot met
    u32 at(u32 pc) const { return (pc - t_.entry) / 4u; }
    State* in_state(u32 pc) { return slot_[at(pc)] < 0 ? nullptr : &states_[(u32)slot_[at(pc)]]; }

    void fail_at(const char* what, u32 pc, u32 word, const State* s = nullptr) {
        if (scan_) {
            // The scan follows this way no further: what its registers held is lost there.
            if (s) lose_all(*s);
            return;
        }
        if (!t_.problem.empty()) return;
        char b[200];
        std::snprintf(b, sizeof b, "%s at 0x%08X (word 0x%08X)", what, pc, word);
        t_.problem = b;
    }
    bool in_code(u32 pc) const { return pc >= t_.entry && pc < code_end_; }

    void flow_in(u32 pc, const State& s) {
        // The scan runs a delay slot reached by a branch as an instruction of its own too.
        if (!scan_ && (flags_[at(pc)] & DELAY)) return fail_at("a branch into a delay slot", pc, rd32(pc));
        State* in = in_state(pc);
        bool changed = false;
        if (!in) {
            slot_[at(pc)] = (i32)states_.size();
            states_.push_back(s);
            changed = true;
        } else {
            for (int r = 0; r < 32; ++r) {
                // The scan keeps no known word in an FPU register (see mtc1): it merges none.
                if (scan_) {
                    changed |= merge_scan(in->g[r], s.g[r], pc);
                    continue;
                }
                changed |= merge_into(in->g[r], s.g[r], pc);
                changed |= merge_into(in->f[r], s.f[r], pc);
            }
            changed |= merge_frame(*in, s, pc);
        }
        if (changed && !(flags_[at(pc)] & QUEUED)) {
            flags_[at(pc)] |= QUEUED;
            work_.push_back(pc);
        }
    }
    void edge(bool record, u32 from, u32 to) {
        if (!record) return;
        std::array<u32, 2>& e = t_.succ[at(from)];
        (e[0] == 0u ? e[0] : e[1]) = to;
    }

    void set_g(State& s, u8 r, const Val& v) {
        if (r == 0 || r >= 32) return;
        if (scan_ && r == mips::R_GP) return;  // gp keeps its value throughout
        s.g[r] = v;
    }

    // ---- The scan's own steps ----
    static Val reach_val(u32 k, bool indexed) { return Val{VK::reach, (u8)(indexed ? 1 : 0), Why::none, 0, k}; }
    // Whether `v` is, or may be, an address made from a base that reaches into .sdata; the base.
    bool relevant(const Val& v, u32* k) const {
        if (v.k == VK::reach || (v.k == VK::konst && scan_->base_like(v.v))) {
            *k = v.v;
            return true;
        }
        return false;
    }
    // A value the scan follows no further (stored to memory, handed on, or where ways meet):
    // where it may be an address into .sdata, all it may reach counts as written. `high`: a high
    // half or gp counts too (not at a call: no compiler hands one over as an argument).
    void lose(const Val& v, bool high = true) {
        u32 k = 0;
        if (!relevant(v, &k)) return;
        if ((v.k == VK::konst || (v.k == VK::reach && v.reg == 1)) && scan_->inside(k)) return scan_->object_at(k);  // an address taken
        if (v.k == VK::konst && !high) return;
        scan_->reach(k);
    }
    void lose_all(const State& s) {
        for (u8 r = 1; r < 32; ++r)
            if (r != mips::R_GP) lose(s.g[r]);
    }
    // What a callee may use: the argument registers.
    void lose_arguments(const State& s) {
        for (u8 r : {(u8)4, (u8)5, (u8)6, (u8)7, (u8)8, (u8)9, (u8)10, (u8)11}) lose(s.g[r], false);
    }
    // Whether a merge that forgets `v` loses an address into .sdata: a high half or gp, or an
    // address at an offset the scan no longer knows. (An address in .sdata itself that a merge
    // forgets is an address taken: merge_scan marks its object.)
    bool lossy(const Val& v, u32* k) const {
        if (v.k == VK::reach || (v.k == VK::konst && scan_->base_like(v.v) && !scan_->inside(v.v))) {
            *k = v.v;
            return true;
        }
        return false;
    }
    // Merges as merge_into does, but a base that reaches into .sdata, met by another value, is
    // kept as one at an offset the scan does not know rather than forgotten (a base and the
    // same base moved on by an index stay the base moved on by an index); two such bases that
    // meet lose the second.
    bool merge_scan(Val& a, const Val& b, u32 at) {
        if (b.k == VK::undef || a.same(b)) return false;
        if (a.k == VK::undef) {
            a = b;
            return true;
        }
        const auto indexed_or_base = [](const Val& v) { return v.k == VK::konst || (v.k == VK::reach && v.reg == 1); };
        if (indexed_or_base(a) && indexed_or_base(b) && a.v == b.v) {
            if (a.k == VK::reach) return false;
            a = reach_val(a.v, true);
            return true;
        }
        for (const Val* v : {(const Val*)&a, &b})
            if (v->k == VK::konst && scan_->inside(v->v)) scan_->object_at(v->v);  // forgotten here
        u32 ka = 0, kb = 0;
        const bool la = lossy(a, &ka), lb = lossy(b, &kb);
        if (!la && !lb) return merge_into(a, b, at);
        if (la && lb && ka != kb) scan_->reach(kb);
        const Val m = reach_val(la ? ka : kb, false);
        if (a.same(m)) return false;
        a = m;
        return true;
    }
    // A store of `size` bytes at base + off: the bytes where the base is known, the object where
    // only its index is not, the whole reach where the offset is lost.
    void store_at(const Val& base, i32 off, u32 size) {
        if (base.k == VK::konst) {
            scan_->mark(base.v + (u32)off, size);
        } else if (base.k == VK::reach && base.reg == 1) {
            scan_->mark(base.v + (u32)off, size);
            scan_->indexed_object(base.v, off);
        } else if (base.k == VK::reach) {
            scan_->reach(base.v);
        }
    }
    // What the scan makes of a word the rules' trace does not follow: the stores among them
    // (`sc`, the VFPU's), and the general registers the others write (none for the VFPU's
    // operations and loads, `cache` and the traps).
    void scan_other(u32 w, u32 pc, State& s) {
        const u8 rs = (u8)((w >> 21) & 31u), rt = (u8)((w >> 16) & 31u), rd = (u8)((w >> 11) & 31u);
        const Val& base = s.g[rs];
        const i32 off = (i32)(i16)(w & 0xFFFFu);
        switch (w >> 26) {
        case 0x38:  // sc: a word, then rt says whether it was stored
            store_at(base, off, 4);
            lose(s.g[rt]);
            set_g(s, rt, unknown(Why::op, pc));
            return;
        case 0x3A:  // sv.s
            store_at(base, off & ~3, 4);
            return;
        case 0x3D: case 0x3E:  // svl.q, svr.q (each a part of the quadword that holds the address), sv.q
            if (base.k == VK::konst || (base.k == VK::reach && base.reg == 1)) scan_->mark((base.v + (u32)(off & ~3)) & ~15u, 16u);
            if (base.k == VK::reach && base.reg == 1) scan_->indexed_object(base.v, off & ~3);
            else if (base.k == VK::reach) scan_->reach(base.v);
            return;
        case 0x00:  // the rest of SPECIAL (mthi, mtlo, the rotates, the traps): rd, where one is written
            set_g(s, rd, unknown(Why::op, pc));
            return;
        case 0x01:  // the rest of REGIMM: the traps, and the likely branches that link, which the scan does not follow
            if (rt == 0x12 || rt == 0x13) {
                lose_all(s);
                s.g[mips::R_RA] = unknown(Why::op, pc);
            }
            return;
        case 0x10: case 0x12:  // mfc0; the VFPU's moves to a general register (mfv, mfvc) and the like
            if (rs < 4) set_g(s, rt, unknown(Why::op, pc));
            return;
        case 0x30:  // ll
            set_g(s, rt, unknown(Why::op, pc));
            return;
        default: return;
        }
    }
    // After an operation that may form an address: a result the rules' trace does not know that
    // is made from a base reaching into .sdata stays such an address (moved on by an index, or
    // at an offset lost).
    void scan_formed(const Insn& i, const Val& a, const Val& b, const Val& old_rd, State& s) {
        if (i.rd == 0 || i.rd >= 32 || i.rd == mips::R_GP || mips::writes_fpr(i.op)) return;
        switch (i.op) {
        case Op::addiu: case Op::ori: case Op::xori: case Op::addu: case Op::subu: case Op::or_: case Op::xor_:
        case Op::movz: case Op::movn: case Op::int_other: break;
        default:
            // An address in .sdata used as a value the scan does not follow as an address (masked,
            // shifted, compared) is an address taken; as a load's base it takes nothing.
            if (!mips::is_load(i.op) && !mips::reads_fpr_sources(i.op) && s.g[i.rd].k != VK::konst)
                for (const Val* v : {&a, &b})
                    if (v->k == VK::konst && scan_->inside(v->v)) scan_->object_at(v->v);
            return;
        }
        const Val out = s.g[i.rd];
        if (out.k == VK::konst || out.k == VK::reach) return;  // known, or a copy
        u32 ka = 0, kb = 0, kc = 0;
        const bool ra = relevant(a, &ka), rb = i.op != Op::addiu && relevant(b, &kb);
        const bool rc = (i.op == Op::movz || i.op == Op::movn) && relevant(old_rd, &kc);
        if (!ra && !rb && !rc) return;
        // gp moved on by a value the scan does not know may be any word of .sdata: no object
        // stands at gp itself whose index this would be.
        const auto gp_itself = [this](const Val& v) { return v.k == VK::konst && v.v == scan_->gp; };
        if ((i.op == Op::addu || i.op == Op::subu || i.op == Op::or_ || i.op == Op::xor_) && (gp_itself(a) || gp_itself(b))) {
            scan_->reach_all();
            return set_g(s, i.rd, reach_val(scan_->gp, false));
        }
        const bool lost = (a.k == VK::reach && a.reg == 0) || (b.k == VK::reach && b.reg == 0) || rc;
        if (i.op == Op::addiu && !lost) return set_g(s, i.rd, reach_val(ka + (u32)i.imm, true));
        if (i.op == Op::addu && !lost && ra != rb) {
            const Val& other = ra ? b : a;
            const u32 k = ra ? ka : kb;
            return set_g(s, i.rd, reach_val(other.k == VK::konst ? k + other.v : k, true));
        }
        if (rc && ra && ka != kc) scan_->reach(ka);
        if (rb && (ra || rc) && kb != (ra ? ka : kc)) scan_->reach(kb);
        set_g(s, i.rd, reach_val(rc ? kc : ra ? ka : kb, false));
    }

    // The effect of one instruction that is no jump or branch (in scan mode, any word).
    void exec(const Insn& i, u32 pc, u32 node, State& s, bool record) {
        if (!scan_) return exec_insn(i, pc, node, s, record);
        if (i.op == Op::other) return scan_other(i.word, pc, s);
        const Val a = i.rs < 32 ? s.g[i.rs] : Val{}, b = i.rt < 32 ? s.g[i.rt] : Val{};
        const Val old_rd = i.rd < 32 ? s.g[i.rd] : Val{};
        exec_insn(i, pc, node, s, record);
        scan_formed(i, a, b, old_rd, s);
    }
    // A bitwise operation of two registers, one of which holds a constant word and the other not.
    void bit_op(bool record, u32 pc, u32 node, char op, const Val& a, const Val& b) {
        if (!record || scan_ || (a.k == VK::konst) == (b.k == VK::konst)) return;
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
        const auto at_index = [this](u32 base, const Val& made) {
            if (scan_) return made;
            Val v = made;
            v.k = VK::indexed;
            v.v = base;
            return v;
        };
        // The sum of two registers: a constant word moved on by something else is such an address
        // (and one moved on again by a constant word stays one).
        const auto indexed_sum = [&at_index](const Val& x, const Val& y, const Val& made) {
            const auto base_and_index = [&](const Val& k, const Val& other) {
                if (k.k != VK::konst || other.k == VK::konst || other.k == VK::undef) return made;
                return at_index(other.k == VK::indexed ? k.v + other.v : k.v, made);
            };
            return x.k == VK::konst ? base_and_index(x, y) : base_and_index(y, x);
        };
        switch (i.op) {
        case Op::lui: set_g(s, i.rd, konst((u32)i.imm)); break;
        case Op::addiu:
            set_g(s, i.rd, a.k == VK::konst ? konst(a.v + (u32)i.imm) : a.k == VK::entry ? entry_val(a.reg, a.v + (u32)i.imm)
                           : a.k == VK::indexed ? at_index(a.v + (u32)i.imm, moved(a, Val{}))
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
            set_g(s, i.rd, of({a}));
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
        case Op::sll: set_g(s, i.rd, b.k == VK::konst ? konst(b.v << i.imm) : of({b})); break;
        case Op::srl: set_g(s, i.rd, b.k == VK::konst ? konst(b.v >> i.imm) : of({b})); break;
        case Op::sra: set_g(s, i.rd, b.k == VK::konst ? konst((u32)((i32)b.v >> i.imm)) : of({b})); break;
        case Op::slti: case Op::sltiu: set_g(s, i.rd, of({a})); break;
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
                // The scan takes no word of memory as known (a word of .sdata is what it decides).
                if (i.op == Op::lwc1) s.f[i.rd] = v;
                else set_g(s, i.rd, v);
                break;
            }
            const u32 size = mips::access_size(i.op);
            if (record && a.k == VK::konst) t_.loads.push_back(LoadSite{pc, size, a.v + (u32)i.imm, node});
            if (record && a.k == VK::indexed) t_.table_loads.push_back(LoadSite{pc, size, a.v + (u32)i.imm, node});
            if (record && a.k == VK::entry && a.reg < 32 && a.reg != mips::R_SP && (i.op == Op::lbu || i.op == Op::lhu || i.op == Op::lw))
                t_.object_loads.push_back(ObjectLoadSite{pc, a.reg, (i32)(a.v + (u32)i.imm), size});
            if (record && unfixed_address(a)) t_.unfixed_loads.push_back(StoreSite{pc, node, size, a, i.imm, Val{}});
            if (a.k == VK::konst && i.op != Op::lwl && i.op != Op::lwr) {
                // A load from the image's literals (the constant pool, the small-data area) gives
                // the word the image holds there.
                const u32 at = a.v + (u32)i.imm;
                bool small = false;
                const bool literal = (at & (size - 1u)) == 0 && loaded_image_file_bytes(at, size) && literal_word(at, size, &small);
                if (literal) {
                    u32 w = size == 4 ? rd32(at) : size == 2 ? rd16(at) : rd8(at);
                    if (i.op == Op::lh) w = (u32)(i32)(i16)w;
                    if (i.op == Op::lb) w = (u32)(i32)(i8)w;
                    v = konst(w);
                    if (small) v.op = FROM_SMALL_DATA;
                } else if (i.op == Op::lwc1 && (at & 3u) == 0) {
                    // A float variable of the image: known by its address, its value by no one.
                    v = global_val(at);
                } else if ((at & (size - 1u)) == 0 && !literal_word(at, size)) {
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
                v = slot_val((u32)i.imm);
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
            if (case_table_ != 0 && i.op == Op::lw && a.k == VK::indexed && a.v + (u32)i.imm == case_table_)
                v = Val{VK::case_word, 0, Why::none, 0, case_table_};
            if (i.op == Op::lwc1) s.f[i.rd] = v;
            else set_g(s, i.rd, v);
            break;
        }
        case Op::sb: case Op::sh: case Op::sw: case Op::swl: case Op::swr: case Op::swc1: {
            Val value = i.op == Op::swc1 ? s.f[i.rt] : b;
            if (i.op == Op::swl || i.op == Op::swr) value = unknown(Why::op, pc, i.op);
            const u32 size = mips::access_size(i.op);
            if (scan_) {
                store_at(a, i.imm, size);
                if (i.op != Op::swc1 && i.rt != mips::R_GP) lose(b);  // kept in memory: the scan follows it no further
                break;
            }
            if (a.k == VK::entry && a.reg == mips::R_SP) {
                // The frame keeps whole words only; a narrower store leaves its word unknown.
                const i32 off = (i32)(a.v + (u32)i.imm);
                s.put(off & ~3, size == 4 && (off & 3) == 0 ? value : unknown(Why::op, pc, i.op), pc);
            }
            if (record) t_.stores.push_back(StoreSite{pc, node, size, a, i.imm, value});
            break;
        }
        case Op::mtc1:
            if (scan_) {
                lose(b);  // kept in an FPU register: the scan follows it no further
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
            if (record) t_.fops.push_back(FloatOp{pc, i.op, s.f[i.rs], s.f[i.rt]});
            if (i.op != Op::c_cond_s) s.f[i.rd] = of({s.f[i.rs], s.f[i.rt]});
            break;
        case Op::sqrt_s: case Op::cvt_w_s: case Op::round_w_s: case Op::trunc_w_s: case Op::ceil_w_s: case Op::floor_w_s:
            s.f[i.rd] = of({s.f[i.rs]});
            break;
        default: break;  // jumps and branches are handled by step; other ends the trace there
        }
    }

    static void clobber(State& s, u32 pc) {
        const Val c = unknown(Why::call, pc);
        for (u8 r = 1; r <= 15; ++r) s.g[r] = c;
        s.g[24] = s.g[25] = s.g[31] = c;
        for (u8 r = 0; r < 20; ++r) s.f[r] = c;
    }

    // One unit: an instruction, or a jump or branch with its delay slot.
    void step(u32 pc, State s, bool record) {
        const u32 w = rd32(pc);
        Insn i = mips::decode(w, pc);
        if (scan_ && i.op == Op::other && (w >> 26) == 0x12u && ((w >> 21) & 31u) == 8u) {
            // A VFPU branch (bvf, bvt and their likely forms): to the scan, a branch on a
            // condition it does not know.
            i.op = (w & 0x20000u) ? Op::beql : Op::beq;
            i.rs = 1, i.rt = 0, i.rd = mips::NONE;
            i.target = pc + 4u + ((u32)(i32)(i16)(w & 0xFFFFu) << 2);
        }
        if (i.op == Op::other && !scan_) return fail_at("an instruction the trace does not follow (VFPU or system)", pc, w);
        if (scan_ && i.op == Op::syscall) {
            // The system call returns: what it may change is what a call may, with what it is handed.
            lose_arguments(s);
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
        flags_[at(dpc)] |= DELAY;
        if (!scan_ && slot_[at(dpc)] >= 0) return fail_at("a branch into a delay slot", dpc, rd32(dpc));
        const Insn d = mips::decode(rd32(dpc), dpc);
        if (d.op == Op::other && !scan_) return fail_at("an instruction the trace does not follow (VFPU or system)", dpc, d.word);
        if (mips::has_delay_slot(d.op) || d.op == Op::syscall || d.op == Op::break_ ||
            (scan_ && (d.word >> 26) == 0x12u && ((d.word >> 21) & 31u) == 8u))
            return fail_at("a jump in a delay slot", dpc, d.word, &s);
        const Val target = i.rs < 32 ? s.g[i.rs] : Val{};
        if (i.rd < 32 && (mips::is_call(i.op))) set_g(s, i.rd, konst(pc + 8));
        if (mips::is_branch(i.op)) {
            const bool always = (i.op == Op::beq && i.rs == 0 && i.rt == 0) || (i.op == Op::bgez && i.rs == 0) ||
                                (i.op == Op::bgezal && i.rs == 0);
            // What the branch compares is read before its delay slot runs.
            if (record && !scan_ && !always && !mips::is_call(i.op))
                t_.branches.push_back(BranchSite{pc, i.op, i.rs < 32 ? s.g[i.rs] : Val{}, i.rt < 32 ? s.g[i.rt] : Val{},
                                                 mips::is_likely(i.op) ? dpc : i.target, pc + 8});
            if (mips::is_likely(i.op)) {
                // The slot runs only when the branch is taken: it is a unit of its own on that edge.
                State taken = s;
                exec(d, dpc, dpc, taken, record);
                edge(record, pc, dpc);
                if (mips::is_call(i.op)) return fail_at("a likely call", pc, w);
                branch_to(record, dpc, i.target, taken);
                if (!always) next(record, pc, pc + 8, s);
                return;
            }
            exec(d, dpc, pc, s, record);
            if (mips::is_call(i.op)) return call(record, pc, konst(i.target), s);
            branch_to(record, pc, i.target, s);
            if (!always) next(record, pc, pc + 8, s);
            return;
        }
        exec(d, dpc, pc, s, record);
        switch (i.op) {
        case Op::jal: return call(record, pc, konst(i.target), s);
        case Op::jalr: return call(record, pc, target, s, true);
        case Op::j:
            if (i.target >= t_.entry && i.target < code_end_) return branch_to(record, pc, i.target, s);
            if (scan_) {
                // A tail call hands on its arguments; a jump elsewhere, anything.
                if (routine_start(i.target)) lose_arguments(s);
                else lose_all(s);
                return;
            }
            // A jump out of the routine: a tail call, which answers what the callee answers.
            // The call is the routine's last, made with the arguments set here.
            if (record) tail_call(pc, konst(i.target), false, s);
            return;
        case Op::jr:
            if (scan_) {
                // A return hands back v0 and v1; a jump through a table or a computed tail call
                // goes on where the scan does not follow with every register.
                if (i.rs == mips::R_RA) lose(s.g[mips::R_V0], false), lose(s.g[mips::R_V1], false);
                else lose_all(s);
                return;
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
    bool routine_start(u32 a) const { return starts_ && std::binary_search(starts_->begin(), starts_->end(), a); }
    // A call the trace keeps, with the argument registers as they stand at it.
    void record_call(u32 pc, const Val& target, bool indirect, const State& s) {
        CallSite c{pc, target, indirect, {}, {}, {}};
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
        if (record) record_call(pc, target, indirect, s);
        if (second_ && target.k == VK::konst && target.v == stop_) return;  // the way ends at its first such call
        if (scan_) lose_arguments(s);
        clobber(s, pc);
        // What the callee returns is known by the call that made it, until something changes it.
        s.g[mips::R_V0] = result_val(mips::R_V0, pc);
        s.f[0] = result_val(IMAGE_RULE_FPR, pc);
        // A call that does not return (the routine's last) may stand before the next routine.
        if (scan_ && !in_code(pc + 8) && routine_start(pc + 8)) return;
        next(record, pc, pc + 8, s);
    }
    void branch_to(bool record, u32 from, u32 to, const State& s) {
        if (!in_code(to)) return fail_at("a branch out of the routine's code", from, rd32(from), &s);
        edge(record, from, to);
        if (!record) flow_in(to, s);
    }
    void next(bool record, u32 from, u32 to, const State& s) {
        if (!in_code(to)) return fail_at("code running past the end of its section", from, rd32(from), &s);
        edge(record, from, to);
        if (!record) flow_in(to, s);
    }
};

// Whether the scan of the region [from, to) may mark a word of .sdata. The scan marks a word only
// through a value it takes for an address that reaches .sdata: gp (the region names it as an
// operand), or a constant word it formed that lies within the window below (a base whose
// offsets reach .sdata, an address in it, a base a store's offset moves into it). It starts
// knowing nothing but gp, so every constant it forms comes from the region's own words: a leaf
// (`lui`, a small number put together from zero, an `andi`, a call's return address) moved on by
// the region's additions (`addiu`, `ori`, `xori`, moves). Where two ways bring two constants
// that are no such address, the scan keeps neither, so along any way it follows each of those
// additions moves a constant once at most: every constant it can form lies within the sum of
// all their offsets of a leaf. A region where none comes within that distance of the window makes
// no such address and is not scanned. An operation that makes a constant of two constants, or
// shifts or negates one (where the region may hold a constant in the registers it reads), has no
// such bound: its region is scanned.
// `ops` and `leaves`: room the caller lends, for one region after another.
bool region_reaches_small_data(const SmallDataScan& sc, u32 from, u32 to, std::vector<Insn>& ops,
                               std::vector<std::pair<i64, i64>>& leaves) {
    const i64 lo = (i64)sc.sd - 0x10000, hi = (i64)sc.sd + sc.sd_size + OFFSET_REACH;  // the window
    ops.clear();  // the words that may write a constant into a register
    leaves.clear();
    for (u32 pc = from; pc < to; pc += 4) {
        const u32 w = rd32(pc), rs = (w >> 21) & 31u, rt = (w >> 16) & 31u;
        if (rs == mips::R_GP || rt == mips::R_GP) return true;
        Insn i = mips::decode(w, pc);
        if (mips::is_call(i.op)) i.imm = (i32)(pc + 8u);  // the return address it leaves in rd
        switch (i.op) {
        case Op::lui: case Op::addiu: case Op::ori: case Op::andi: case Op::xori: case Op::addu: case Op::subu:
        case Op::or_: case Op::and_: case Op::xor_: case Op::nor: case Op::sll: case Op::srl: case Op::sra: break;
        default:
            if (!mips::is_call(i.op)) continue;
        }
        if (i.rd != 0 && i.rd < 32) ops.push_back(i);
    }
    // Which registers may hold a constant anywhere in the region (zero always does).
    u32 konst = 1u;
    const auto k = [&konst](u8 r) { return r < 32 && (konst >> r & 1u) != 0; };
    const auto makes = [&k](const Insn& i) {
        switch (i.op) {
        case Op::addiu: case Op::ori: case Op::andi: case Op::xori: return k(i.rs);
        case Op::sll: case Op::srl: case Op::sra: return k(i.rt);
        case Op::addu: case Op::subu: case Op::or_: case Op::and_: case Op::xor_: case Op::nor: return k(i.rs) && k(i.rt);
        default: return true;  // lui, a call's link
        }
    };
    for (bool grew = true; grew;) {
        grew = false;
        for (const Insn& i : ops)
            if (!k(i.rd) && makes(i)) konst |= 1u << i.rd, grew = true;
    }
    // The leaves, and how far the additions may move them up and down.
    i64 up = 0, down = 0;
    for (const Insn& i : ops) {
        if (!makes(i)) continue;
        const i64 imm = i.imm;
        const bool from_zero = i.rs == 0;
        switch (i.op) {
        case Op::lui: leaves.emplace_back((u32)i.imm, (u32)i.imm); break;
        case Op::addiu:
            if (from_zero) leaves.emplace_back((u32)i.imm, (u32)i.imm);
            else up += std::max<i64>(imm, 0), down += std::max<i64>(-imm, 0);
            break;
        case Op::ori: case Op::xori:
            if (from_zero) leaves.emplace_back(imm, imm);
            else up += imm, down += i.op == Op::xori ? imm : 0;
            break;
        case Op::andi: leaves.emplace_back(0, imm); break;
        case Op::sll: case Op::srl: case Op::sra:
            if (i.rt != 0) return true;  // a constant shifted
            leaves.emplace_back(0, 0);
            break;
        case Op::addu: case Op::or_: case Op::xor_:
            if (i.rs != 0 && i.rt != 0) return true;  // two constants put together
            break;                                     // a move
        case Op::subu:
            if (i.rs == 0) {
                if (i.rt != 0) return true;  // a constant negated
                leaves.emplace_back(0, 0);
            } else if (i.rt != 0) {
                return true;
            }
            break;
        case Op::and_:
            if (i.rs != 0 && i.rt != 0) return true;
            leaves.emplace_back(0, 0);
            break;
        case Op::nor:
            if (i.rs != 0 || i.rt != 0) return true;  // a constant inverted
            leaves.emplace_back(0xFFFFFFFF, 0xFFFFFFFF);
            break;
        default: leaves.emplace_back((u32)i.imm, (u32)i.imm); break;  // a call's link
        }
    }
    for (const auto& [a, b] : leaves) {
        const i64 first = a - down, last = b + up;
        if (last - first >= ((i64)1 << 32)) return true;
        for (const i64 wrap : {(i64)0, (i64)1 << 32, -((i64)1 << 32)})  // the words wrap round at 2^32
            if (first + wrap < hi && last + wrap >= lo) return true;
    }
    return false;
}

// The words of .sdata the image's code may write (see SmallDataScan). Each code section's file
// bytes (what the interpreter runs) are cut at each routine start, and a region longer than a
// routine's trace may be at that length; each region is scanned by itself, so the states held at
// once stay those of one region and the cost stays in proportion to the code. Only the regions
// that may reach .sdata are scanned (region_reaches_small_data); `every_region` scans the others
// too, which must change nothing.
SmallDataScan small_data_writes_scan(bool every_region = false) {
    SmallDataScan sc;
    if (!image_find_section(".sdata", &sc.sd, &sc.sd_size) || sc.sd_size == 0) return sc;
    sc.gp = loaded_image_gp();
    sc.written.assign((sc.sd_size + 3u) / 4u, 0);
    sc.starts.assign(sc.sd_size, 0);
    sc.objects.assign(sc.written.size(), 0);
    std::vector<std::pair<u32, u32>> code;
    u64 words = 0;
    u32 at = 0, size = 0;
    for (u32 i = 0; loaded_image_code_section(i, &at, &size); ++i) {
        const u32 file_end = loaded_image_section_file_end(at);
        const u32 start = (at + 3u) & ~3u, end = std::min(file_end, at + size) & ~3u;
        if (file_end == 0 || end <= start) continue;
        code.emplace_back(start, end);
        words += (end - start) / 4u;
    }
    // Routine starts: each section's start and each target of a `jal`.
    std::vector<u32> starts;
    const auto in_code = [&](u32 a) {
        for (const auto& [s, e] : code)
            if (a >= s && a < e) return true;
        return false;
    };
    for (const auto& [s, e] : code) {
        starts.push_back(s);
        for (u32 pc = s; pc < e; pc += 4) {
            const u32 w = rd32(pc);
            if ((w >> 26) != 0x03u) continue;
            const u32 target = ((pc + 4u) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
            if (in_code(target)) starts.push_back(target);
        }
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // A word of the image's data (a pointer variable, a table of pointers among the constants, a
    // word of .sdata itself) that holds an address in .sdata: code that loads it may store
    // through it at any offset, and the scan takes no loaded word for an address. The object there
    // counts as written, as for an address the code hands on.
    for (u32 a = IMAGE_BASE; a + 4 <= IMAGE_END && !sc.all; a += 4) {
        const u32 v = rd32(a);
        if (sc.inside(v) && !in_code(a) && loaded_image_file_bytes(a, 4)) sc.object_at(v);
    }
    sc.steps_left = 64u * words + 4096u;
    std::vector<Insn> ops;
    std::vector<std::pair<i64, i64>> leaves;
    for (const auto& [s, e] : code) {
        auto next = std::upper_bound(starts.begin(), starts.end(), s);
        for (u32 from = s; from < e && !sc.all;) {
            while (next != starts.end() && *next <= from) ++next;
            u32 to = next != starts.end() && *next < e ? *next : e;
            to = (u32)std::min<u64>(to, (u64)from + 4u * TRACE_MAX_INSNS);
            if (every_region || region_reaches_small_data(sc, from, to, ops, leaves)) Tracer(from, to, &sc, &starts).scan();
            from = to;
        }
    }
    if (!sc.all) sc.settle_objects();
    return sc;
}
const SmallDataScan& small_data_written() {
    if (!held_facts() || !g_held.small_valid) {
        g_held.small = small_data_writes_scan();
        g_held.small_valid = true;
        ++g_scans;
    }
    return g_held.small;
}

// ---- Addresses of routines the image holds -----------------------------------------------
// A call through a register reaches only a routine whose address some code or data of the image
// holds: a word of its loaded data (a table of routines, a class table, a pointer kept), or an
// address its code builds from an upper half: `lui`, then `addiu` or `ori` of the lower half
// through that register, or the upper half used as a value itself (moved, added, stored, handed
// to a call). Each code address found so, with the first place that holds it. The code's own
// words are no data here (a `j` word looks like an address).
constexpr u32 BUILD_WINDOW = 64;  // how far after a `lui` its register is followed
std::vector<std::pair<u32, u32>> addresses_taken_scan() {
    std::vector<std::pair<u32, u32>> out;
    std::vector<std::pair<u32, u32>> code;
    u32 at = 0, size = 0;
    for (u32 i = 0; loaded_image_code_section(i, &at, &size); ++i) code.emplace_back(at, at + size);
    const auto in_code = [&](u32 a) {
        for (const auto& [s, e] : code)
            if (a >= s && a < e) return true;
        return false;
    };
    const auto code_word = [&](u32 w) {
        const u32 a = w & GUEST_ADDR_MASK;
        return (a & 3u) == 0 && in_code(a);
    };
    for (u32 a = IMAGE_BASE; a + 4 <= IMAGE_END; a += 4) {
        if (in_code(a)) continue;
        const u32 w = rd32(a);
        if (code_word(w) && loaded_image_file_bytes(a, 4)) out.emplace_back(w & GUEST_ADDR_MASK, a);
    }
    // The upper half in register r from the `lui` on, along the code that runs on after it, until
    // r is written again, a call may change it, or the code stops running on.
    const auto follow = [&](u32 pc, u32 end, u8 r, u32 hi) {
        const u32 upper = hi & GUEST_ADDR_MASK;
        bool ends = false, called = false;  // the word before was a jump, or a call that may change r
        for (u32 q = pc + 4; q < end && q <= pc + 4 * BUILD_WINDOW; q += 4) {
            const Insn i = mips::decode(rd32(q), q);
            if (i.op == Op::other) return;  // what it does with r is not known here
            const bool fpr_sources = mips::reads_fpr_sources(i.op);
            if ((i.op == Op::addiu || i.op == Op::ori) && i.rs == r) {
                const u32 v = i.op == Op::ori ? hi | ((u32)i.imm & 0xFFFFu) : hi + (u32)i.imm;
                if (code_word(v)) out.emplace_back(v & GUEST_ADDR_MASK, q);
            } else if (mips::is_load(i.op) || mips::is_store(i.op)) {
                // A base with its offset is an access, no address kept; the upper half stored is.
                if (mips::is_store(i.op) && i.op != Op::swc1 && i.rt == r && code_word(hi)) out.emplace_back(upper, q);
            } else if (!fpr_sources && (i.rs == r || i.rt == r) && code_word(hi)) {
                out.emplace_back(upper, q);
            }
            if (mips::is_call(i.op) && r >= 4 && r <= 11 && code_word(hi)) out.emplace_back(upper, q);  // handed on as it is
            if (ends || called) return;
            if (!mips::writes_fpr(i.op) && i.rd == r) return;
            if (mips::is_call(i.op)) called = !(r >= 16 && r <= 23) && r != 28 && r != 29 && r != 30;  // kept across calls
            ends = i.op == Op::j || i.op == Op::jr;
        }
    };
    for (const auto& [s, e] : code) {
        const u32 file_end = std::min(loaded_image_section_file_end(s), e);
        for (u32 pc = (s + 3u) & ~3u; pc + 4 <= file_end; pc += 4) {
            const Insn l = mips::decode(rd32(pc), pc);
            if (l.op == Op::lui && l.rd != 0) follow(pc, file_end, l.rd, (u32)l.imm);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

std::vector<u32> image_small_data_written(bool every_region) {
    std::vector<u32> out;
    if (!loaded_image_accepted()) return out;
    const SmallDataScan sc = small_data_writes_scan(every_region);
    for (u32 k = 0; k < sc.written.size(); ++k)
        if (sc.all || sc.written[k]) out.push_back(sc.sd + 4u * k);
    return out;
}

u32 image_address_taken_at(u32 addr) {
    if (!loaded_image_accepted()) return 0;
    if (!held_facts() || !g_held.taken_valid) {
        g_held.taken = addresses_taken_scan();
        g_held.taken_valid = true;
        ++g_scans;
    }
    addr &= GUEST_ADDR_MASK;
    const auto it = std::lower_bound(g_held.taken.begin(), g_held.taken.end(), std::make_pair(addr, 0u));
    return it != g_held.taken.end() && it->first == addr ? it->second : 0u;
}

ImageAnalysisHold::ImageAnalysisHold() {
    if (g_hold_depth++ == 0 && !run_keeps()) g_held = HeldAnalysis{};
}
ImageAnalysisHold::~ImageAnalysisHold() {
    if (--g_hold_depth == 0 && !run_keeps()) g_held = HeldAnalysis{};
}

void image_analysis_keep_for_run() {
    g_held = HeldAnalysis{};
    g_run_generation = guest_mem_generation();
    g_run_serial = loaded_image_serial();
    // Made now, from the image as it was loaded (the scan also reads its data words), whatever
    // question comes first.
    if (loaded_image_accepted()) small_data_written();
}
bool image_analysis_kept() { return g_hold_depth > 0 || run_keeps(); }
u32 image_analysis_scans() { return g_scans; }
void image_analysis_scan_counted() { ++g_scans; }

namespace {

// Whether some path from `from` (the entry when 0) to an exit passes none of `units`.
bool path_avoiding(const Trace& t, const std::vector<u32>& units, u32* exit_at, u32 from = 0) {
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
        if (t.exit[index(u)]) {
            *exit_at = u;
            return true;
        }
        for (u32 n : t.succ[index(u)]) {
            if (n == 0u || seen[index(n)]) continue;
            seen[index(n)] = 1;
            todo.push_back(n);
        }
    }
    return false;
}

// ---- Texts ---------------------------------------------------------------------------------
std::string reg_name(u8 r) {
    if (r < 32) return mips_gpr_name(r);
    // Built by appending: GCC 12 at -O3 warns (-Wrestrict) on "f" + std::to_string(...), and the
    // warnings-as-errors build stops there.
    std::string name = "f";
    name += std::to_string(r - IMAGE_RULE_FPR);
    return name;
}
std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}
std::string place_text(u8 reg, i32 off) { return reg_name(reg) + (off < 0 ? "" : "+") + std::to_string(off); }

std::string describe(const Val& v) {
    switch (v.k) {
    case VK::konst: return "the word " + hex(v.v);
    case VK::entry: return "register " + reg_name(v.reg) + " as the routine was entered";
    case VK::field: return "a word loaded from " + place_text(v.reg, (i32)v.v);
    case VK::result: return reg_name(v.reg) + " as the call at " + hex(v.v) + " returns it";
    case VK::loaded: return "a word loaded through a pointer";
    case VK::slot: return "the word at offset " + std::to_string((i32)v.v) + " of a table whose address the code loaded";
    case VK::global: return "the float loaded from the variable at " + hex(v.v);
    case VK::undef: return "nothing";
    case VK::reach: return "an address within reach of " + hex(v.v) + " at an offset the trace does not know";
    case VK::indexed: return "the address " + hex(v.v) + " moved on by an index the trace does not know";
    case VK::case_word: return "a word of the table of cases at " + hex(v.v);
    case VK::unknown: break;
    }
    switch (v.why) {
    case Why::merge: return "paths that meet at " + hex(v.v) + " bring different values";
    case Why::call: return "a register the call at " + hex(v.v) + " may change";
    case Why::load: return std::string("a load (") + mips::op_name((Op)v.op) + " at " + hex(v.v) + ") from memory that holds no literal of the image";
    case Why::op: return std::string("computed by ") + mips::op_name((Op)v.op) + " at " + hex(v.v);
    default: return "a register with no value at the entry";
    }
}

u32 type_size(ImageValueType t) {
    switch (t) {
    case ImageValueType::u8_: case ImageValueType::i8_: return 1;
    case ImageValueType::u16_: case ImageValueType::i16_: return 2;
    default: return 4;
    }
}

std::string value_text(const ImageConstantRule& r, u32 w) {
    char b[48];
    if (r.type == ImageValueType::f32_) {
        float f;
        std::memcpy(&f, &w, 4);
        std::snprintf(b, sizeof b, "%.9g", (double)f);
    } else if (r.address) {
        std::snprintf(b, sizeof b, "0x%08X", w);
    } else if (r.type == ImageValueType::i32_ || r.type == ImageValueType::i16_ || r.type == ImageValueType::i8_) {
        std::snprintf(b, sizeof b, "%d", (int)(i32)w);
    } else {
        std::snprintf(b, sizeof b, "%u", (unsigned)w);
    }
    return b;
}

// The type check; empty when the value fits the row.
std::string type_problem(const ImageConstantRule& r, u32 w) {
    switch (r.type) {
    case ImageValueType::f32_:
        if ((w & 0x7F800000u) == 0x7F800000u) return "the value found, " + hex(w) + ", is not a finite float";
        return "";
    case ImageValueType::u8_: return w > 0xFFu ? "the value found, " + hex(w) + ", does not fit a u8" : "";
    case ImageValueType::u16_: return w > 0xFFFFu ? "the value found, " + hex(w) + ", does not fit a u16" : "";
    case ImageValueType::i8_: return (i32)w < -128 || (i32)w > 127 ? "the value found, " + hex(w) + ", does not fit an i8" : "";
    case ImageValueType::i16_:
        return (i32)w < -32768 || (i32)w > 32767 ? "the value found, " + hex(w) + ", does not fit an i16" : "";
    default:
        if (r.address && (w < IMAGE_BASE || w >= IMAGE_END)) return "the value found, " + hex(w) + ", is no address inside the image";
        return "";
    }
}

// Set by one_value when a site's constant is a word of .sdata (no code stores to it); find() clears it.
bool g_small_data_read = false;

// The one value of a list of sites: `noun` names a site ("store"), `place` what follows it
// (" at a0+104"). False with the reason when a site holds no constant or two sites differ.
bool one_value(const std::vector<std::pair<u32, Val>>& sites, const std::string& noun, const std::string& place, u32* out,
               std::string* why) {
    for (const auto& s : sites) {
        if (s.second.k != VK::konst) {
            *why = "the " + noun + place + " (at " + hex(s.first) + ") is not a constant: " + describe(s.second);
            return false;
        }
    }
    for (const auto& s : sites) {
        if (s.second.v != sites.front().second.v) {
            *why = "two different " + noun + "s" + place + " (" + hex(sites.front().second.v) + " at " + hex(sites.front().first) +
                   ", " + hex(s.second.v) + " at " + hex(s.first) + ")";
            return false;
        }
    }
    for (const auto& s : sites) g_small_data_read |= s.second.op == FROM_SMALL_DATA;
    *out = sites.front().second.v;
    return true;
}

// ---- The run's state -------------------------------------------------------------------
std::map<std::string, u32> g_bound;           // the address book
std::vector<u8> g_globals_found;              // per global rule index: the last run found it
u32 g_globals_gen = 0;                        // the guest memory those findings speak of
std::vector<std::string> g_data_reasons;      // per global rule index: why no place was found
u32 g_data_reasons_gen = ~0u;                 // the guest memory those reasons speak of
std::vector<std::string> g_reasons;           // per guest_unknown_constants index; empty: none
bool g_reasons_valid = false;
u32 g_reasons_gen = 0;

// Call `r.nth` to `callee` in the trace (from 1 at the start, -1 the last), or null with the
// reason when the routine makes fewer calls to it.
// A call through a register that may reach the callee (where the image holds its address) counts
// as one of its calls: one on the counted side of the call chosen (before it, or after it counting
// from the end) leaves the count unsure.
const CallSite* nth_call(const Trace& t, u32 callee, const ImageConstantRule& r, std::string* why) {
    std::vector<const CallSite*> calls;
    for (const CallSite& c : t.calls)
        if (c.target.k == VK::konst && c.target.v == callee) calls.push_back(&c);
    const i64 k = r.nth > 0 ? (i64)r.nth - 1 : (i64)calls.size() + r.nth;
    if (r.nth != 0 && k >= 0 && k < (i64)calls.size()) {
        const CallSite* chosen = calls[(size_t)k];
        for (const CallSite& c : t.calls) {
            if (c.target.k == VK::konst || (r.nth > 0 ? c.pc > chosen->pc : c.pc < chosen->pc)) continue;
            const u32 taken = image_address_taken_at(callee);
            if (taken == 0) break;
            *why = "the call through a register at " + hex(c.pc) + " may reach " + r.callee + " (the image holds its address at " + hex(taken) +
                   "): call " + std::to_string(r.nth) + " to it in " + r.function + " is not sure";
            return nullptr;
        }
        return chosen;
    }
    const u32 n = (u32)calls.size();
    *why = n == 0 ? std::string("no call to ") + r.callee
                  : "only " + std::to_string(n) + " call" + (n == 1 ? "" : "s") + " to " + r.callee;
    *why += std::string(" in ") + r.function;
    return nullptr;
}

// A call of the trace through a register that may reach `callee` (the image holds its address,
// and the trace does not know where the call goes), with the reason; null where none may: then
// the calls to it the trace counts are all there are.
const CallSite* call_that_may_reach(const Trace& t, u32 callee, const char* name, std::string* why) {
    for (const CallSite& c : t.calls) {
        if (c.target.k == VK::konst) continue;
        const u32 taken = image_address_taken_at(callee);
        if (taken == 0) return nullptr;
        *why = "the call through a register at " + hex(c.pc) + " may reach " + name + ", whose address the image holds (at " + hex(taken) + ")";
        return &c;
    }
    return nullptr;
}

// `operand FUNC OP any`: the constant operand of every OP in the routine that has one. Each OP's
// operands must be told apart: a constant, or a value no way makes a literal (an argument, an
// object's word, a call's result, a variable, or something computed from those). An OP with an
// operand that may be a literal on some way there, or with two constants, leaves the value
// unknown. For sub.s and div.s the constant may stand on either side, but on the same side at
// every OP.
bool any_operand(const ImageConstantRule& r, const Trace& t, u32* out, std::string* why) {
    const std::string opn = mips::op_name((Op)r.op), in_fn = std::string(" in ") + r.function;
    const bool ordered = r.op == (u8)Op::sub_s || r.op == (u8)Op::div_s;
    std::vector<std::pair<u32, Val>> sites;
    u32 first_side = 0, first_pc = 0;
    for (const FloatOp& o : t.fops) {
        if ((u8)o.op != r.op) continue;
        const bool k1 = o.in1.k == VK::konst, k2 = o.in2.k == VK::konst;
        if (k1 && k2) {
            *why = "both operands of the " + opn + " at " + hex(o.pc) + " are constants" + in_fn;
            return false;
        }
        for (const Val* v : {&o.in1, &o.in2}) {
            if (v->k == VK::konst || computed(*v)) continue;
            *why = "an operand of the " + opn + " at " + hex(o.pc) + " may be a constant on some way there: " + describe(*v) + in_fn;
            return false;
        }
        if (!k1 && !k2) continue;
        const u32 side = k1 ? 1u : 2u;
        if (ordered && first_side && side != first_side) {
            const auto name = [](u32 n) { return std::string(n == 1 ? "first" : "second"); };
            *why = "the constant of " + opn + " is its " + name(first_side) + " operand at " + hex(first_pc) + " and its " +
                   name(side) + " at " + hex(o.pc) + in_fn;
            return false;
        }
        if (!first_side) first_side = side, first_pc = o.pc;
        sites.emplace_back(o.pc, k1 ? o.in1 : o.in2);
    }
    if (sites.empty()) {
        *why = "no " + opn + " with a constant operand" + in_fn;
        return false;
    }
    if (ordered) {
        // A compiler may write x - K as x + (-K), and x / K as x * (1/K) where that is exact: the
        // constant wanted may stand in such an add.s or mul.s while another constant stands in a
        // sub.s or div.s. Only a routine with one operation of either kind that has a constant
        // tells which constant the row means.
        const Op twin = r.op == (u8)Op::sub_s ? Op::add_s : Op::mul_s;
        std::vector<u32> at;
        for (const FloatOp& o : t.fops)
            if ((o.op == twin || (u8)o.op == r.op) && (o.in1.k == VK::konst || o.in2.k == VK::konst)) at.push_back(o.pc);
        if (at.size() > 1) {
            *why = std::to_string(at.size()) + " operations of " + opn + " or " + mips::op_name(twin) + " with a constant (at " + hex(at[0]) +
                   ", " + hex(at[1]) + (at.size() > 2 ? ", ..." : "") + ")" + in_fn + ": `any` holds only where one stands";
            return false;
        }
    }
    if (!one_value(sites, "constant", " of " + opn, out, why)) {
        *why += in_fn;
        return false;
    }
    return true;
}

// Evaluates one rule against the (cached) trace of its routine.
bool evaluate(const ImageConstantRule& r, std::map<u32, Trace>& traces, u32* out, std::string* why) {
    const u32 fn = image_address_of(r.function, r.function_addr);
    if (fn == 0) {
        *why = std::string("the entry of ") + r.function + " is not known";
        return false;
    }
    auto it = traces.find(fn);
    if (it == traces.end()) it = traces.emplace(fn, Tracer(fn).run()).first;
    const Trace& t = it->second;
    if (!t.problem.empty()) {
        *why = std::string(r.function) + " cannot be traced: " + t.problem;
        return false;
    }
    const std::string in_fn = std::string(" in ") + r.function;
    std::vector<std::pair<u32, Val>> sites;
    switch (r.kind) {
    case ImageRuleKind::store: {
        const bool global = r.reg == IMAGE_RULE_GLOBAL;
        std::string at = global ? hex((u32)r.offset) : place_text(r.reg, r.offset);
        // CALLEE K v0+OFF: the place is in the object the K-th call to CALLEE returned (an
        // allocator's fresh block), reached through that call's v0 however it was kept.
        const CallSite* fresh = nullptr;
        if (r.callee) {
            const u32 callee = image_address_of(r.callee, r.callee_addr);
            if (callee == 0) {
                *why = std::string("the entry of ") + r.callee + " is not known";
                return false;
            }
            fresh = nth_call(t, callee, r, why);
            if (!fresh) return false;
            at = place_text(r.reg, r.offset) + " of what call " + std::to_string(r.nth) + " to " + r.callee + " returns";
        }
        std::vector<u32> units;
        for (const StoreSite& s : t.stores) {
            if (fresh) {
                if (s.base.k != VK::result || s.base.reg != mips::R_V0 || s.base.v != fresh->pc) continue;
            } else if (global ? s.base.k != VK::konst : (s.base.k != VK::entry || s.base.reg != r.reg)) {
                continue;
            }
            const i32 off = fresh ? s.imm : (i32)(s.base.v + (u32)s.imm);
            if (off + (i32)s.size <= r.offset || off >= r.offset + (i32)type_size(r.type)) continue;
            if (off != r.offset || s.size != type_size(r.type)) {
                *why = "a store of " + std::to_string(s.size) + " bytes at " + (global && !fresh ? hex((u32)off) : place_text(r.reg, off)) + " at " + hex(s.pc) +
                       " overlaps " + at + in_fn;
                return false;
            }
            sites.emplace_back(s.pc, s.value);
            units.push_back(s.node);
        }
        if (sites.empty()) {
            *why = "no store at " + at + in_fn;
            return false;
        }
        for (const StoreSite& s : t.stores) {
            // A store through a place the trace cannot fix may write the global on some way.
            if (!global || fresh || !unfixed_address(s.base)) continue;
            *why = "the store at " + hex(s.pc) + " goes through " + describe(s.base) + ", which may be " + at + in_fn;
            return false;
        }
        if (!one_value(sites, "store", " at " + at, out, why)) {
            *why += in_fn;
            return false;
        }
        u32 exit_at = 0;
        if (!r.some_paths && path_avoiding(t, units, &exit_at)) {
            *why = "the store at " + at + in_fn + " is in one arm only (the way out at " + hex(exit_at) + " passes none)";
            return false;
        }
        return true;
    }
    case ImageRuleKind::arg: {
        const u32 callee = image_address_of(r.callee, r.callee_addr);
        if (callee == 0) {
            *why = std::string("the entry of ") + r.callee + " is not known";
            return false;
        }
        const CallSite* c = nth_call(t, callee, r, why);
        if (!c) return false;
        const Val v = r.reg >= IMAGE_RULE_FPR ? c->f[r.reg - IMAGE_RULE_FPR - 12] : c->a[r.reg - 4];
        sites.emplace_back(c->pc, v);
        return one_value(sites, "argument", " " + reg_name(r.reg) + " of call " + std::to_string(r.nth) + " to " + r.callee + in_fn, out,
                         why);
    }
    case ImageRuleKind::beside: {
        // The calls to CALLEE are told apart by what REGW holds at each: an address relative to a
        // register as FUNC was entered, or a constant word. A call where the trace sees anything
        // else might be the one wanted too, so it leaves the rule without a value.
        const u32 callee = image_address_of(r.callee, r.callee_addr);
        if (callee == 0) {
            *why = std::string("the entry of ") + r.callee + " is not known";
            return false;
        }
        const bool word = r.beside_base == IMAGE_RULE_GLOBAL;
        const Val want = word ? konst(r.beside_what) : entry_val(r.beside_base, r.beside_what);
        const std::string wreg = reg_name(r.beside_reg);
        const std::string holds = wreg + " = " + (word ? hex(r.beside_what) : place_text(r.beside_base, (i32)r.beside_what));
        const std::string to = std::string(" to ") + r.callee + in_fn;
        // A call through a register whose target the trace does not know may be one of them too,
        // where the image holds the callee's address: it is told apart the same way.
        std::vector<const CallSite*> hits;
        u32 made = 0, taken = ~0u;
        for (const CallSite& c : t.calls) {
            const bool direct = c.target.k == VK::konst && c.target.v == callee;
            if (!direct && c.target.k == VK::konst) continue;
            if (!direct && taken == ~0u) taken = image_address_taken_at(callee);
            if (!direct && taken == 0) continue;
            made += direct ? 1u : 0u;
            const std::string call = direct ? "the call" + to + " at " + hex(c.pc)
                                            : "the call through a register at " + hex(c.pc) + in_fn + ", which may reach " + r.callee +
                                                  " (the image holds its address at " + hex(taken) + "),";
            const Val& w = c.a[r.beside_reg - 4u];
            if (w.k != VK::konst && w.k != VK::entry) {
                *why = call + " hands " + wreg + " that the trace cannot tell apart: " + describe(w);
                return false;
            }
            if (w.same(want)) hits.push_back(&c);
        }
        if (made == 0) {
            *why = std::string(r.function) + " makes no call to " + r.callee;
            return false;
        }
        if (hits.size() != 1) {
            *why = hits.empty() ? "no call" + to + " hands " + holds
                                : (hits.size() == 2 ? std::string("two") : std::to_string(hits.size())) + " calls" + to + " hand " + holds +
                                      " (at " + hex(hits[0]->pc) + ", " + hex(hits[1]->pc) + ")";
            return false;
        }
        const CallSite& c = *hits[0];
        const Val v = r.reg >= IMAGE_RULE_FPR ? c.f[r.reg - IMAGE_RULE_FPR - 12] : c.a[r.reg - 4];
        sites.emplace_back(c.pc, v);
        return one_value(sites, "argument", " " + reg_name(r.reg) + " of the call" + to + " that hands " + holds, out, why);
    }
    case ImageRuleKind::operand: {
        if (r.reg == IMAGE_RULE_ANY) return any_operand(r, t, out, why);
        // The other input: a float argument as the routine was entered, a field it loads, a
        // float variable of the image it loads (GLOBAL), or what the K-th call to CALLEE returns
        // (CALLEE K).
        const bool global = r.reg == IMAGE_RULE_GLOBAL;
        const bool arg = !global && r.reg >= IMAGE_RULE_FPR;
        std::string at = global ? "the variable at " + hex((u32)r.offset) : arg ? reg_name(r.reg) : place_text(r.reg, r.offset);
        Val want = global ? global_val((u32)r.offset) : arg ? entry_val(r.reg, 0) : field_val(r.reg, (u32)r.offset);
        if (r.callee) {
            const u32 callee = image_address_of(r.callee, r.callee_addr);
            if (callee == 0) {
                *why = std::string("the entry of ") + r.callee + " is not known";
                return false;
            }
            const CallSite* c = nth_call(t, callee, r, why);
            if (!c) return false;
            want = result_val(IMAGE_RULE_FPR, c->pc);
            at = std::string("what call ") + std::to_string(r.nth) + " to " + r.callee + " returns";
        }
        for (const FloatOp& o : t.fops) {
            if ((u8)o.op != r.op) continue;
            if (o.in1.same(want)) sites.emplace_back(o.pc, o.in2);
            else if (o.in2.same(want)) sites.emplace_back(o.pc, o.in1);
        }
        const std::string opn = mips::op_name((Op)r.op);
        if (sites.empty()) {
            *why = "no " + opn + in_fn + " reads " + at;
            return false;
        }
        if (!one_value(sites, "operand", " of " + opn + " with " + at, out, why)) {
            *why += in_fn;
            return false;
        }
        return true;
    }
    case ImageRuleKind::vcall: {
        // The K-th call through a register, counted over those calls only.
        std::vector<const CallSite*> calls;
        for (const CallSite& c : t.calls)
            if (c.indirect) calls.push_back(&c);
        const i64 k = r.nth > 0 ? (i64)r.nth - 1 : (i64)calls.size() + r.nth;
        if (r.nth == 0 || k < 0 || k >= (i64)calls.size()) {
            const u32 n = (u32)calls.size();
            *why = (n == 0 ? std::string("no call through a register") : "only " + std::to_string(n) + " call" + (n == 1 ? "" : "s") +
                                                                     " through a register") + in_fn;
            return false;
        }
        const CallSite& c = *calls[(size_t)k];
        const std::string which = "the target of call " + std::to_string(r.nth) + " through a register (at " + hex(c.pc) + ")" + in_fn;
        if (c.target.k != VK::slot) {
            *why = which + " is not loaded from one slot of a table: it is " + describe(c.target);
            return false;
        }
        if ((i32)c.target.v < 0 || (c.target.v & 3u) != 0) {
            *why = which + " is loaded at offset " + std::to_string((i32)c.target.v) + ", no word of a table";
            return false;
        }
        *out = c.target.v;
        return true;
    }
    case ImageRuleKind::ret: {
        for (const ReturnSite& s : t.rets) sites.emplace_back(s.pc, r.type == ImageValueType::f32_ ? s.f0 : s.v0);
        if (sites.empty()) {
            *why = std::string(r.function) + " never returns";
            return false;
        }
        if (!one_value(sites, "return value", "", out, why)) {
            *why += in_fn;
            return false;
        }
        return true;
    }
    }
    return false;
}

// A rule's value with its type check.
bool find(const ImageConstantRule& r, std::map<u32, Trace>& traces, u32* out, std::string* why) {
    g_small_data_read = false;
    if (!evaluate(r, traces, out, why)) return false;
    if (r.word) {
        // The code names a place; the constant is what the image's file put there. Bytes the
        // loader only zero-filled are no start value, and nothing is read across an edge.
        const u32 at = *out, n = type_size(r.type);
        if (at % n != 0 || !loaded_image_file_bytes(at, n)) {
            *why = "the address found, " + hex(at) + ", is no " + std::to_string(n) + "-byte place the image's file fills";
            return false;
        }
        *out = n == 1 ? rd8(at) : n == 2 ? rd16(at) : rd32(at);
        if (r.type == ImageValueType::i8_) *out = (u32)(i32)(i8)*out;
        if (r.type == ImageValueType::i16_) *out = (u32)(i32)(i16)*out;
    }
    *why = type_problem(r, *out);
    return why->empty();
}

void write_value(const ImageConstantRule& r, u32 w) {
    switch (type_size(r.type)) {
    case 1: wr8(r.place, (u8)w); break;
    case 2: wr16(r.place, (u16)w); break;
    default: wr32(r.place, w); break;
    }
}

int by_name(const char* a, const char* b) { return std::strcmp(a, b); }

// The phases, in the order they run. A phase that finds routine entries for the rules (by the
// calls that reach them) goes before the constant phase, so the constants see its bindings.
const ImageLocatorPhase image_locator_phases[] = {
    entry_rules_phase,
    image_globals_phase,
    image_constants_phase,
};

// ---- Globals found in the image's code ---------------------------------------------------
// The `handed` clauses' search, made at the first such clause of a run of the locator (or of one
// image_global_find) and dropped at its end: the image's routines are listed once for every row.
std::unique_ptr<ImageHandedSearch> g_handed;
ImageHandedSearch& handed_search() {
    if (!g_handed) g_handed = std::make_unique<ImageHandedSearch>(image_text_of_loaded_image());
    return *g_handed;
}

// Where one clause of a global's rule puts the global, or false with the reason.
bool global_clause_find(const ImageGlobalRule& g, const ImageGlobalClause& c, std::map<u32, Trace>& traces, u32* out,
                        std::string* why) {
    if (c.form == ImageGlobalForm::handed) {
        // The address at the one call to the callee, of all the image's calls, that passes the word.
        const u32 callee = image_address_of(c.callee, c.callee_addr);
        if (callee == 0) {
            *why = std::string("the entry of ") + c.callee + " is not known";
            return false;
        }
        return handed_search().find(callee, c.callee, c.word_reg, c.word, c.reg, out, why);
    }
    const u32 fn = image_address_of(c.function, c.function_addr);
    if (fn == 0) {
        *why = std::string("the entry of ") + c.function + " is not known";
        return false;
    }
    if (c.form == ImageGlobalForm::arg) {
        // The address handed over: the arg form of the constants, which every way must agree on.
        ImageConstantRule q{g.name, 0u, ImageValueType::u32_, true, g.text, ImageRuleKind::arg, c.function, fn, c.reg, 0,
                            c.callee, c.callee_addr, c.nth, 0};
        return find(q, traces, out, why);
    }
    if (c.form == ImageGlobalForm::stored) {
        // The address the routine stores at REG+OFF on every way: the store form of the constants.
        ImageConstantRule q{g.name, 0u, ImageValueType::u32_, true, g.text, ImageRuleKind::store, c.function, fn, c.reg,
                            c.offset, nullptr, 0u, 0, 0};
        return find(q, traces, out, why);
    }
    auto it = traces.find(fn);
    if (it == traces.end()) it = traces.emplace(fn, Tracer(fn).run()).first;
    const Trace& t = it->second;
    if (!t.problem.empty()) {
        *why = std::string(c.function) + " cannot be traced: " + t.problem;
        return false;
    }
    // The accesses of the global's width at a place the code fixes (through gp, or a register a
    // lui set), in address order; for a record, text or table of the image, accesses of any width.
    const bool load = c.form == ImageGlobalForm::load;
    const bool any_width = g.image && !g.typed;
    std::vector<std::pair<u32, u32>> at;  // pc, address
    if (load) {
        for (const LoadSite& l : t.loads)
            if (any_width || l.size == g.size) at.emplace_back(l.pc, l.at);
    } else {
        for (const StoreSite& st : t.stores)
            if ((any_width || st.size == g.size) && st.base.k == VK::konst) at.emplace_back(st.pc, st.base.v + (u32)st.imm);
    }
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    const i64 k = c.nth > 0 ? (i64)c.nth - 1 : (i64)at.size() + c.nth;
    if (c.nth == 0 || k < 0 || k >= (i64)at.size()) {
        *why = std::string(c.function) + " makes " + std::to_string(at.size()) + " " +
               (any_width ? std::string() : std::to_string(g.size) + "-byte ") + (load ? "loads" : "stores") +
               " at a fixed place: it has no " + (load ? "load " : "store ") + std::to_string(c.nth);
        return false;
    }
    // An access of that width through an address the trace cannot fix (a place a branch or an index
    // picks) may be one at a fixed place in another compiler's code: one on the counted side of the
    // chosen access leaves the count unsure.
    const u32 chosen = at[(size_t)k].first;
    for (const StoreSite& u : load ? t.unfixed_loads : t.stores) {
        if (!(any_width || u.size == g.size) || !unfixed_address(u.base) || (c.nth > 0 ? u.pc > chosen : u.pc < chosen)) continue;
        *why = std::string("the ") + (load ? "load" : "store") + " at " + hex(u.pc) + " goes through " + describe(u.base) +
               ", which may be a fixed place: " + (load ? "load " : "store ") + std::to_string(c.nth) + " of " + c.function + " is not sure";
        return false;
    }
    *out = at[(size_t)k].second - (u32)c.offset;
    return true;
}

// Whether [addr, addr + len) touches a section of the image that holds machine code.
bool in_code_section(u32 addr, u32 len) {
    u32 at = 0, size = 0;
    for (u32 i = 0; loaded_image_code_section(i, &at, &size); ++i)
        if (addr < at + size && at < addr + len) return true;
    return false;
}

// The image's words that constants' `word` rules read their values from, where those rules find
// them: a global or a row of the image's data placed over one would be another thing than the
// constant. (A rule that finds nothing, or a value that fails its check, leaves no word.)
struct ConstantWord {
    u32 at, size;
    const char* name;
};
std::vector<ConstantWord> constant_words(std::map<u32, Trace>& traces) {
    std::vector<ConstantWord> out;
    for (u32 i = 0; i < image_constant_rule_count; ++i) {
        const ImageConstantRule& r = image_constant_rules[i];
        if (!r.word) continue;
        u32 at = 0, value = 0;
        std::string why;
        if (evaluate(r, traces, &at, &why) && find(r, traces, &value, &why)) out.push_back(ConstantWord{at, type_size(r.type), r.name});
    }
    return out;
}

// Whether a found place is one the rule's row may take: for a global, a place of its width and
// alignment in a section of the image's writable data (by the sections' exact names:
// `.data.rel.ro` is read-only data); for a row of the image's data, a place in the image's data (a
// text, table or record whose first byte the file loaded, a word anywhere in its data), not in
// its code. Neither may touch a row whose image address is known or a constant's word: those are
// other things than this row. Each found place spans its row's size from where it starts (all the
// bytes our code may read there).
// The bytes a found place covers: a text its characters and the NUL that ends it, no more than
// its row's room (the whole room where no NUL lies within it); anything else its row's size.
u32 found_extent(const ImageGlobalRule& g, u32 at) {
    if (!g.nul_ended) return g.size;
    for (u32 k = 0; k < g.size; ++k)
        if (rd8(at + k) == 0) return k + 1u;
    return g.size;
}

bool place_ok(const ImageGlobalRule& g, u32 at, const std::vector<ConstantWord>& words, std::string* why) {
    const u32 width = found_extent(g, at);
    const char* sec = loaded_image_section_of(at, g.image && !g.typed ? 1u : width);
    const std::string lies_in = sec ? std::string(" (it lies in ") + sec + ")" : std::string();
    if (g.image) {
        const bool loaded = g.typed ? sec != nullptr : loaded_image_file_bytes(at, 1u);
        if ((g.typed && at % g.size != 0) || !loaded || in_code_section(at, width)) {
            *why = "the place found, " + hex(at) + ", is no place of the image's " + (g.typed ? "data" : "loaded data") + lies_in;
            return false;
        }
    } else {
        const bool writable = sec && (std::strcmp(sec, ".data") == 0 || std::strcmp(sec, ".sdata") == 0 ||
                                      std::strcmp(sec, ".bss") == 0 || std::strcmp(sec, ".sbss") == 0);
        if (at % g.size != 0 || !writable) {
            *why = "the place found, " + hex(at) + ", is no " + std::to_string(g.size) + "-byte place of the image's writable data" + lies_in;
            return false;
        }
    }
    const u64 lo = at, hi = (u64)at + width;
    // The known rows are sorted by address: those that start before the place's end, walked back
    // as far as the widest row reaches.
    static const u32 widest = [] {
        u32 w = 1;
        for (u32 k = 0; k < guest_known_data_row_count; ++k) w = std::max(w, guest_known_data_rows[k].size);
        return w;
    }();
    const ImageKnownRow* rows_end = guest_known_data_rows + guest_known_data_row_count;
    const ImageKnownRow* k = std::lower_bound(guest_known_data_rows, rows_end, hi, [](const ImageKnownRow& r, u64 a) { return r.addr < a; });
    while (k != guest_known_data_rows && (u64)(k - 1)->addr + widest > lo) {
        --k;
        if ((u64)k->addr + k->size > lo) {
            *why = "the place found, " + hex(at) + ", lies over " + k->name + ", a row whose image address is known (" + hex(k->addr) + ")";
            return false;
        }
    }
    for (const ConstantWord& c : words)
        if ((u64)c.at < hi && (u64)c.at + c.size > lo) {
            *why = "the place found, " + hex(at) + ", lies over the image's word of the constant " + c.name + " (" + hex(c.at) + ")";
            return false;
        }
    return true;
}

// A rule's place: every clause finds the same place, and place_ok lets the row take it.
bool global_find(const ImageGlobalRule& g, std::map<u32, Trace>& traces, const std::vector<ConstantWord>& words, u32* out,
                 std::string* why) {
    if (g.image && g.clause_count == 0) {
        *why = g.no_rule ? std::string("no rule can find it: ") + g.no_rule : std::string("no rule finds it in the image yet");
        return false;
    }
    u32 agreed = 0;
    for (u32 k = 0; k < g.clause_count; ++k) {
        u32 a = 0;
        if (!global_clause_find(g, g.clauses[k], traces, &a, why)) return false;
        if (k > 0 && a != agreed) {
            *why = "the clauses disagree: " + hex(agreed) + " by the first, " + hex(a) + " by clause " + std::to_string(k + 1);
            return false;
        }
        agreed = a;
    }
    if (!place_ok(g, agreed, words, why)) return false;
    *out = agreed;
    return true;
}
}  // namespace

bool image_rule_find(const ImageConstantRule& rule, u32* value, std::string* why, bool* small_data) {
    std::map<u32, Trace> traces;
    if (!loaded_image_accepted()) {
        *why = "no image was accepted";
        return false;
    }
    const bool found = find(rule, traces, value, why);
    if (small_data) *small_data = found && g_small_data_read;
    return found;
}

std::string image_rule_value_text(const ImageConstantRule& rule, u32 value) { return value_text(rule, value); }

namespace {
// The trace of the loaded image's routine at fn; false, with why, where no image was accepted or
// the routine cannot be traced.
bool trace_accepted(u32 fn, Trace* t, std::string* why) {
    if (!loaded_image_accepted()) {
        *why = "no image was accepted";
        return false;
    }
    *t = Tracer(fn).run();
    if (!t->problem.empty()) {
        *why = hex(fn) + " cannot be traced: " + t->problem;
        return false;
    }
    return true;
}
}  // namespace

bool image_call_arguments(u32 fn, u32 callee, u8 reg, std::vector<ImageCallArgument>* out, std::string* why) {
    out->clear();
    Trace t;
    if (!trace_accepted(fn, &t, why)) return false;
    for (const CallSite& c : t.calls) {
        if (c.target.k != VK::konst || c.target.v != callee) continue;
        const Val& v = c.a[(reg - 4u) & 7u];
        out->push_back(ImageCallArgument{c.pc, v.k == VK::konst, v.k == VK::konst ? v.v : 0u, v.k == VK::konst ? "" : describe(v)});
    }
    return true;
}

namespace {
// Whether a way from the entry that passes none of `units` ends the routine: returns, jumps out,
// or stops where the trace follows it no further (a system call). A trap ends the program there.
bool way_out_avoiding(const Trace& t, const std::vector<u32>& units) {
    const auto index = [&](u32 pc) { return (pc - t.entry) / 4u; };
    std::vector<u8> seen(t.succ.size(), 0);
    for (u32 u : units) seen[index(u)] = 1;  // blocked
    if (seen[index(t.entry)]) return false;
    std::vector<u32> todo{t.entry};
    seen[index(t.entry)] = 1;
    while (!todo.empty()) {
        const u32 u = todo.back();
        todo.pop_back();
        const std::array<u32, 2>& next = t.succ[index(u)];
        if (t.exit[index(u)]) return true;
        if (next[0] == 0u && mips::decode(rd32(u), u).op != Op::break_) return true;
        for (u32 n : next) {
            if (n == 0u || seen[index(n)]) continue;
            seen[index(n)] = 1;
            todo.push_back(n);
        }
    }
    return false;
}
}  // namespace

bool image_routine_calls(u32 fn, ImageRoutineCalls* out, std::string* why) {
    *out = ImageRoutineCalls{};
    Trace t;
    if (!trace_accepted(fn, &t, why)) return false;
    std::map<u32, std::vector<u32>> units;  // each direct target, with the units that call it
    for (const CallSite& c : t.calls) {
        if (c.target.k == VK::konst) {
            out->targets.push_back(c.target.v);
            units[c.target.v].push_back(c.pc);
        } else if (out->computed_at == 0) {
            out->computed_at = c.pc;
        }
    }
    out->sites = out->targets;
    std::sort(out->sites.begin(), out->sites.end());
    std::sort(out->targets.begin(), out->targets.end());
    out->targets.erase(std::unique(out->targets.begin(), out->targets.end()), out->targets.end());
    if (way_out_avoiding(t, {}))
        for (const auto& [target, at] : units)
            for (const u32 pc : at)
                if (!way_out_avoiding(t, {pc})) out->every_way_sites.push_back(target);
    return true;
}

bool image_routine_stores_at(u32 fn, u8 reg, i32 offset, ImageStoresAt* out, std::string* why) {
    *out = ImageStoresAt{};
    Trace t;
    if (!trace_accepted(fn, &t, why)) return false;
    // Each constant word stored there, with the units that store it; whether anything else is.
    std::map<u32, std::vector<u32>> words;
    bool other = false;
    for (const StoreSite& s : t.stores) {
        if (s.base.k != VK::entry || s.base.reg != reg) continue;
        const i32 off = (i32)(s.base.v + (u32)s.imm);
        if (off + (i32)s.size <= offset || off >= offset + 4) continue;
        if (computed(s.value)) {
            // An argument, an object's word, a call's answer: the caller's word, not one of the
            // routine's own; another word on this way all the same.
            other = true;
        } else if (s.value.k != VK::konst) {
            // What the trace cannot tell (two constants that meet, a computed one): it may be any word.
            if (!out->unclear) out->unclear = true, out->unclear_pc = s.pc;
        } else if (off == offset && s.size == 4) {
            words[s.value.v].push_back(s.node);
        } else {
            // A part of the word: the routine may put a word together in pieces.
            if (!out->unclear) out->unclear = true, out->unclear_pc = s.pc;
        }
    }
    u32 exit_at = 0;
    for (const auto& [word, units] : words)
        out->words.emplace_back(word, words.size() > 1 || other || path_avoiding(t, units, &exit_at) ? ImageWordStore::some_ways
                                                                                                       : ImageWordStore::every_way);
    return true;
}

namespace {
constexpr u32 CASE_WAYS_MAX = 4096;  // more ways than a case of a message table has
// What a branch of a case's trace tests against zero, where the trace can tell: a call's answer,
// or bits of a word loaded through what a register held as the routine was entered. A value made
// by an instruction is taken for that instruction's only where every way from it to the branch is
// the one straight run of code (no other way joins it), so that it is what reaches the branch.
struct CaseTests {
    const Trace& t;
    std::vector<u32> preds;  // per unit: how many ways lead into it
    explicit CaseTests(const Trace& tr) : t(tr), preds(tr.succ.size(), 0) {
        for (const auto& e : t.succ)
            for (u32 k = 0; k < 2; ++k)
                if (e[k] != 0u && !(k == 1 && e[1] == e[0])) ++preds[(e[k] - t.entry) / 4u];
    }
    bool straight(u32 from, u32 to) const {
        if (from >= to || from < t.entry) return false;
        for (u32 u = from + 4; u <= to; u += 4) {
            const auto& e = t.succ[(u - 4 - t.entry) / 4u];
            if (preds[(u - t.entry) / 4u] != 1 || (e[0] != u && e[1] != u)) return false;
        }
        return true;
    }
    bool tested(const Val& v, u32 at, ImageCaseTest* out) const {
        if (v.k == VK::result && v.reg == mips::R_V0) {
            out->is = ImageCaseTest::Is::result, out->call = v.v;
            return true;
        }
        if (v.k == VK::field) {
            out->is = ImageCaseTest::Is::field, out->reg = v.reg, out->offset = (i32)v.v;
            return true;
        }
        if (v.k != VK::unknown || !straight(v.v, at)) return false;
        if (v.why == Why::load && (v.op == (u8)Op::lbu || v.op == (u8)Op::lhu)) {
            const auto l = std::find_if(t.object_loads.begin(), t.object_loads.end(), [&](const ObjectLoadSite& k) { return k.pc == v.v; });
            if (l == t.object_loads.end()) return false;
            const i32 within = l->offset & 3;
            if (within + (i32)l->size > 4) return false;
            out->is = ImageCaseTest::Is::field, out->reg = l->reg, out->offset = l->offset - within;
            out->mask = (l->size == 1 ? 0xFFu : 0xFFFFu) << (8 * within);
            return true;
        }
        if (v.why == Why::op && v.op == (u8)Op::andi) {
            const auto b = std::find_if(t.bit_ops.begin(), t.bit_ops.end(), [&](const BitOpSite& k) { return k.pc == v.v && k.op == '&'; });
            if (b == t.bit_ops.end() || !tested(b->in, v.v, out)) return false;
            // The bits the word shows where it was loaded narrower stay in their place in it.
            const u32 shift = out->is == ImageCaseTest::Is::field ? (u32)__builtin_ctz(out->mask) : 0u;
            out->mask &= b->operand << shift;
            return true;
        }
        return false;
    }
};

// The tests and the ways of a case (see ImageCaseCalls).
void case_ways(const Trace& t, u32 label, const std::vector<u8>& from_label, ImageCaseCalls* out) {
    const auto index = [&](u32 pc) { return (pc - t.entry) / 4u; };
    const CaseTests reader(t);
    // Per unit: its call, its stores into the object, its test.
    std::map<u32, u32> call_at, test_at;
    std::multimap<u32, u32> stores_at;
    for (u32 k = 0; k < out->calls.size(); ++k) call_at[out->calls[k].pc] = k;
    for (const StoreSite& st : t.stores) {
        if (!from_label[index(st.node)]) continue;
        for (u32 k = 0; k < out->object_stores.size(); ++k)
            if (out->object_stores[k].pc == st.pc) stores_at.emplace(st.node, k);
    }
    std::vector<const BranchSite*> branches;
    for (const BranchSite& b : t.branches)
        if (from_label[index(b.pc)]) branches.push_back(&b);
    std::sort(branches.begin(), branches.end(), [](const BranchSite* x, const BranchSite* y) { return x->pc < y->pc; });
    // A branch on zero: taken when the value is zero (beq) or when it is not (bne).
    std::vector<bool> taken_nonzero;
    for (const BranchSite* b : branches) {
        ImageCaseTest k{b->pc};
        const bool eq = b->op == Op::beq || b->op == Op::beql, ne = b->op == Op::bne || b->op == Op::bnel;
        const bool a_zero = b->a.k == VK::konst && b->a.v == 0, b_zero = b->b.k == VK::konst && b->b.v == 0;
        if ((eq || ne) && a_zero != b_zero && !reader.tested(a_zero ? b->b : b->a, b->pc, &k)) k = ImageCaseTest{b->pc};
        else if (!(eq || ne) || a_zero == b_zero) k = ImageCaseTest{b->pc};
        if (k.mask == 0) k = ImageCaseTest{b->pc};  // no bits looked at: no test of the value
        test_at[b->pc] = (u32)out->tests.size();
        out->tests.push_back(k);
        taken_nonzero.push_back(ne);
    }
    // Each way, walked from the label; a unit met again on a way is a loop.
    std::vector<u8> on_way(t.succ.size(), 0);
    ImageCaseWay way;
    const auto same_answer = [&](const ImageCaseTest& k, bool nonzero) {
        // Whether the way already went the other way on this call's answer.
        if (k.is != ImageCaseTest::Is::result) return true;
        for (const ImageCaseStep& st : way.steps)
            if (st.is == ImageCaseStep::Is::test && out->tests[st.index].is == k.is && out->tests[st.index].call == k.call &&
                out->tests[st.index].mask == k.mask && st.nonzero != nonzero)
                return false;
        return true;
    };
    // Walks on from `u` along its run of units with one way on, then either way of its test.
    std::function<bool(u32)> walk = [&](u32 u) -> bool {
        const std::size_t mark = way.steps.size();
        std::vector<u32> run;
        bool ok = true;
        for (;;) {
            if (on_way[index(u)]) {
                out->ways_problem = "the ways from " + hex(label) + " loop at " + hex(u);
                ok = false;
                break;
            }
            on_way[index(u)] = 1;
            run.push_back(u);
            for (auto [it, end] = stores_at.equal_range(u); it != end; ++it) way.steps.push_back(ImageCaseStep{ImageCaseStep::Is::store, it->second});
            if (auto c = call_at.find(u); c != call_at.end()) way.steps.push_back(ImageCaseStep{ImageCaseStep::Is::call, c->second});
            const std::array<u32, 2>& next = t.succ[index(u)];
            const bool two = next[0] != 0u && next[1] != 0u && next[1] != next[0];
            if (t.exit[index(u)] || next[0] == 0u) {
                way.returns = t.exit[index(u)] != 0;
                if (out->ways.size() >= CASE_WAYS_MAX) ok = false, out->ways_problem = "more than " + std::to_string(CASE_WAYS_MAX) + " ways from " + hex(label);
                else out->ways.push_back(way);
                way.returns = false;
                break;
            }
            if (!two) {
                u = next[0];
                continue;
            }
            const auto k = test_at.find(u);
            if (k == test_at.end()) {
                // Two ways on without a branch the trace records: each way on, untested.
                for (u32 to : next)
                    if (ok) ok = walk(to);
                break;
            }
            const u32 n = k->second;
            const BranchSite& b = *branches[n];
            for (const u32 to : {b.taken, b.not_taken}) {
                const bool nonzero = (to == b.taken) == taken_nonzero[n];
                if (!same_answer(out->tests[n], nonzero)) continue;
                way.steps.push_back(ImageCaseStep{ImageCaseStep::Is::test, n, nonzero});
                ok = walk(to);
                way.steps.pop_back();
                if (!ok) break;
            }
            break;
        }
        for (u32 r : run) on_way[index(r)] = 0;
        way.steps.resize(mark);
        return ok;
    };
    if (!walk(label)) out->ways.clear();
}
}  // namespace

bool image_case_calls(u32 fn, u32 fn_end, u32 table, u32 label, ImageCaseCalls* out, std::string* why) {
    *out = ImageCaseCalls{};
    if (!loaded_image_accepted()) {
        *why = "no image was accepted";
        return false;
    }
    const Trace t = Tracer(fn, fn_end, table, label).run();
    if (!t.problem.empty()) {
        *why = hex(fn) + " cannot be traced to its case at " + hex(label) + ": " + t.problem;
        return false;
    }
    // The units the ways from the label pass, and whether one of them returns.
    const auto index = [&](u32 pc) { return (pc - t.entry) / 4u; };
    std::vector<u8> from_label(t.succ.size(), 0);
    std::vector<u32> todo{label};
    from_label[index(label)] = 1;
    bool returns = false;
    while (!todo.empty()) {
        const u32 u = todo.back();
        todo.pop_back();
        returns |= t.exit[index(u)] != 0;
        for (u32 n : t.succ[index(u)])
            if (n != 0u && !from_label[index(n)]) from_label[index(n)] = 1, todo.push_back(n);
    }
    if (t.succ[index(label)][0] == 0u && !t.exit[index(label)]) {
        *why = hex(fn) + " never reaches its case at " + hex(label) + " through a jump table";
        return false;
    }
    if (!returns) {
        *why = "no way from " + hex(label) + " returns";
        return false;
    }
    if (from_label[index(t.dispatch)]) {
        // A switch inside a loop, or a word before the dispatch: past the dispatch the ways go to
        // any case, which the trace, sending the dispatch to this label alone, would take for its.
        *why = "a way from " + hex(label) + " runs through the dispatch at " + hex(t.dispatch) + ", past which it may go to any case";
        return false;
    }
    std::map<u32, std::vector<u32>> sites;  // direct callee -> the units calling it
    const auto arg = [](const Val& v) {
        ImageCaseArg a;
        if (v.k == VK::konst) a.is = ImageCaseArg::Is::word, a.word = v.v;
        else if (v.k == VK::entry && v.reg < 32 && v.reg != mips::R_SP) a.is = ImageCaseArg::Is::entry, a.reg = v.reg, a.word = v.v;
        return a;
    };
    for (const CallSite& c : t.calls) {
        if (!from_label[index(c.pc)]) continue;
        const bool direct = c.target.k == VK::konst;
        const Val& a0 = c.a[0];
        ImageCaseCall k{c.pc, direct ? c.target.v : 0u, a0.k == VK::konst, a0.k == VK::konst ? a0.v : 0u, false, 0u, {}};
        if (c.indirect && c.target.k == VK::slot) k.slot_known = true, k.slot = c.target.v;
        for (int r = 0; r < 4; ++r) k.args[r] = arg(c.a[r]);
        out->calls.push_back(k);
        if (direct) sites[c.target.v].push_back(c.pc);
    }
    std::sort(out->calls.begin(), out->calls.end(), [](const ImageCaseCall& a, const ImageCaseCall& b) { return a.pc < b.pc; });
    for (const StoreSite& s : t.stores) {
        if (!from_label[index(s.node)] || s.base.k != VK::konst) continue;
        out->stores.push_back(ImageCaseStore{s.pc, s.base.v + (u32)s.imm, s.size, s.value.k == VK::konst, s.value.k == VK::konst ? s.value.v : 0u});
    }
    std::sort(out->stores.begin(), out->stores.end(), [](const ImageCaseStore& a, const ImageCaseStore& b) { return a.pc < b.pc; });
    for (const StoreSite& s : t.stores) {
        if (!from_label[index(s.node)] || s.base.k == VK::konst) continue;
        if (s.base.k != VK::entry || s.base.reg >= 32) {
            out->unplaced_stores.push_back(ImageCaseUnplacedStore{s.pc, s.size});
            continue;
        }
        if (s.base.reg == mips::R_SP) continue;  // the routine's own frame
        ImageCaseObjectStore st{s.pc, s.base.reg, (i32)(s.base.v + (u32)s.imm), s.size};
        if (s.value.k == VK::konst) st.value = ImageCaseObjectStore::Value::word, st.word = s.value.v;
        else if (s.value.k == VK::field && s.value.reg < 32) st.value = ImageCaseObjectStore::Value::field, st.from = s.value.reg, st.from_offset = (i32)s.value.v;
        out->object_stores.push_back(st);
    }
    std::sort(out->object_stores.begin(), out->object_stores.end(),
              [](const ImageCaseObjectStore& a, const ImageCaseObjectStore& b) { return a.pc < b.pc; });
    std::sort(out->unplaced_stores.begin(), out->unplaced_stores.end(),
              [](const ImageCaseUnplacedStore& a, const ImageCaseUnplacedStore& b) { return a.pc < b.pc; });
    for (const BitOpSite& b : t.bit_ops)
        if (from_label[index(b.node)]) out->bit_ops.push_back(ImageCaseBitOp{b.pc, b.op, b.operand});
    std::sort(out->bit_ops.begin(), out->bit_ops.end(), [](const ImageCaseBitOp& a, const ImageCaseBitOp& b) { return a.pc < b.pc; });
    for (const LoadSite& l : t.table_loads)
        if (from_label[index(l.node)]) out->table_loads.push_back(ImageCaseTableLoad{l.pc, l.at, l.size});
    std::sort(out->table_loads.begin(), out->table_loads.end(), [](const ImageCaseTableLoad& a, const ImageCaseTableLoad& b) { return a.pc < b.pc; });
    // What each return hands back on the ways from the label alone: an exit the case shares with
    // the ways around the table (or with other cases) answers there what the case set.
    const Trace own = Tracer(fn, fn_end, table, label, 0u).run();
    for (const ReturnSite& r : t.rets) {
        if (!from_label[index(r.pc)]) continue;
        const auto o = std::find_if(own.rets.begin(), own.rets.end(), [&](const ReturnSite& k) { return k.pc == r.pc; });
        const Val& v0 = own.problem.empty() && o != own.rets.end() ? o->v0 : r.v0;
        out->returns.push_back(ImageCaseReturn{r.pc, v0.k == VK::konst, v0.k == VK::konst ? v0.v : 0u});
    }
    std::sort(out->returns.begin(), out->returns.end(), [](const ImageCaseReturn& a, const ImageCaseReturn& b) { return a.pc < b.pc; });
    u32 exit_at = 0;
    for (const auto& [callee, units] : sites)
        if (!path_avoiding(t, units, &exit_at, label)) out->every_way.push_back(callee);
    case_ways(t, label, from_label, out);
    return true;
}

bool image_case_first_calls(u32 fn, u32 fn_end, u32 table, u32 label, u32 callee, std::vector<ImageCaseHanded>* out,
                            std::string* why) {
    out->clear();
    if (!loaded_image_accepted()) {
        *why = "no image was accepted";
        return false;
    }
    const Trace t = Tracer(fn, fn_end, table, label, callee).run();
    if (!t.problem.empty()) {
        *why = hex(fn) + " cannot be traced to its case at " + hex(label) + ": " + t.problem;
        return false;
    }
    // The ways end at their first call to the callee; any other way out returns without it.
    for (const ReturnSite& r : t.rets) {
        const auto c = std::find_if(t.calls.begin(), t.calls.end(), [&](const CallSite& k) { return k.pc == r.pc; });
        if (c == t.calls.end() || c->target.k != VK::konst || c->target.v != callee) {
            *why = "a way from " + hex(label) + " leaves the routine at " + hex(r.pc) + " before it calls " + hex(callee);
            return false;
        }
    }
    for (const CallSite& c : t.calls) {
        if (c.target.k != VK::konst || c.target.v != callee) continue;
        ImageCaseHanded h{c.pc, c.a[0].k == VK::konst, c.a[0].k == VK::konst ? c.a[0].v : 0u, {}};
        for (int k = 1; k < 8; ++k)
            if (c.a[k].k == VK::konst) h.words.push_back(c.a[k].v);
        for (const Val& w : c.stack)
            if (w.k == VK::konst) h.words.push_back(w.v);
        std::sort(h.words.begin(), h.words.end());
        h.words.erase(std::unique(h.words.begin(), h.words.end()), h.words.end());
        out->push_back(std::move(h));
    }
    std::sort(out->begin(), out->end(), [](const ImageCaseHanded& a, const ImageCaseHanded& b) { return a.pc < b.pc; });
    if (out->empty()) {
        *why = "no way from " + hex(label) + " calls " + hex(callee);
        return false;
    }
    return true;
}

void image_address_bind(const char* name, u32 addr) { g_bound[name] = addr; }

u32 image_address_of(const char* name, u32 known) {
    if (known) return known;
    auto it = g_bound.find(name);
    return it == g_bound.end() ? 0u : it->second;
}

std::string ImageReport::text() const {
    std::string out;
    std::vector<std::pair<std::string, std::pair<u32, u32>>> counts;  // kind -> found, total
    u32 small_data = 0;
    for (const ImageReportLine& l : lines) {
        out += std::string(l.kind) + " " + l.name;
        out += l.found ? " = " + l.value + " (" + l.how + (l.small_data ? "; read from .sdata, which no code of the image stores to" : "") + ")\n"
                       : " unknown: " + l.how + "\n";
        small_data += l.small_data ? 1u : 0u;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == l.kind; });
        if (it == counts.end()) it = counts.insert(counts.end(), {l.kind, {0u, 0u}});
        it->second.first += l.found ? 1u : 0u;
        it->second.second += 1u;
    }
    for (const auto& c : counts)
        out += "image: " + std::to_string(c.second.first) + " of " + std::to_string(c.second.second) + " " +
               (c.first == "data" ? std::string("rows of the image's data")
                : c.first.back() == 'y' ? c.first.substr(0, c.first.size() - 1) + "ies" : c.first + "s") + " found\n";
    if (small_data)
        out += "image: " + std::to_string(small_data) + " of the values found rest on words of .sdata that no code of the image stores to\n";
    return out;
}

bool image_global_find(const ImageGlobalRule& rule, u32* addr, std::string* why) {
    std::map<u32, Trace> traces;
    if (!loaded_image_accepted()) {
        *why = "no image was accepted";
        return false;
    }
    g_handed.reset();
    const bool found = global_find(rule, traces, constant_words(traces), addr, why);
    g_handed.reset();
    return found;
}

// Fresh guest memory puts every global back at its state-area place: what an earlier run found
// no longer holds there.
bool image_global_found(u32 index) {
    return g_globals_gen == guest_mem_generation() && index < g_globals_found.size() && g_globals_found[index];
}

void image_globals_phase(ImageReport& report, bool write) {
    std::map<u32, Trace> traces;
    g_globals_found.assign(image_global_rule_count, 0);
    g_globals_gen = guest_mem_generation();
    std::vector<u32> found(image_global_rule_count, 0);
    std::vector<std::string> whys(image_global_rule_count);
    const std::vector<ConstantWord> words = constant_words(traces);
    for (u32 i = 0; i < image_global_rule_count; ++i)
        if (!global_find(image_global_rules[i], traces, words, &found[i], &whys[i])) found[i] = 0;
    // Two places found that overlap, each spanning what it covers from where it starts (a table or
    // record of the image its row's size as a variable does, a text up to its NUL): one of the
    // rules is wrong, and nothing says which. Sorted by place, each compared with those that start
    // before its end.
    const auto width = [&](u32 i) { return found_extent(image_global_rules[i], found[i]); };
    std::vector<u32> by_place;
    for (u32 i = 0; i < image_global_rule_count; ++i)
        if (found[i]) by_place.push_back(i);
    std::sort(by_place.begin(), by_place.end(), [&](u32 a, u32 b) { return found[a] < found[b]; });
    for (size_t x = 0; x < by_place.size(); ++x)
        for (size_t y = x + 1; y < by_place.size() && found[by_place[y]] < found[by_place[x]] + width(by_place[x]); ++y) {
            const u32 i = by_place[x], j = by_place[y];
            whys[i] = "its place, " + hex(found[i]) + ", overlaps the place found for " + image_global_rules[j].name;
            whys[j] = "its place, " + hex(found[j]) + ", overlaps the place found for " + image_global_rules[i].name;
        }
    if (write) {
        g_data_reasons.assign(image_global_rule_count, std::string());
        g_data_reasons_gen = guest_mem_generation();
    }
    for (u32 i = 0; i < image_global_rule_count; ++i) {
        const ImageGlobalRule& g = image_global_rules[i];
        const bool ok = found[i] != 0 && whys[i].empty();
        if (ok && write) guest_global_addresses[g.index] = found[i];
        if (ok && g.index < g_globals_found.size()) g_globals_found[g.index] = 1;
        if (!ok && write && g.index < g_data_reasons.size()) g_data_reasons[g.index] = whys[i];
        // A place that rests on one clause is said to: nothing else confirms it.
        report.lines.push_back(ImageReportLine{g.image ? "data" : "global", g.name, ok, ok ? hex(found[i]) : "",
                                               ok ? std::string(g.text) + (g.clause_count == 1 ? "; rests on one clause" : "") : whys[i]});
    }
}

const char* image_data_reason(u32 index) {
    if (g_data_reasons_gen != guest_mem_generation() || index >= g_data_reasons.size() || g_data_reasons[index].empty())
        return nullptr;
    return g_data_reasons[index].c_str();
}

namespace {
// The `set` rules of one run, settled together per routine (ImageConstantRule::set): where a set
// does not hold as a whole, each of its rules gets the reason and none of its values is taken.
struct SetMember {
    const ImageConstantRule* rule;
    ImageReportLine* line;
    u32 value;
};
void settle_sets(std::vector<SetMember>& members, std::map<u32, Trace>& traces) {
    std::map<std::string, std::vector<SetMember*>> sets;  // by routine
    for (SetMember& m : members) sets[m.rule->function].push_back(&m);
    for (auto& [function, set] : sets) {
        std::string why;
        // Every rule of the set found its value.
        for (const SetMember* m : set)
            if (why.empty() && !m->line->found) why = std::string("the rule of ") + m->rule->name + " finds nothing: " + m->line->how;
        // No two values the same.
        std::map<u32, const char*> seen;
        for (const SetMember* m : set) {
            if (!why.empty()) break;
            const auto [it, fresh] = seen.emplace(m->value, m->rule->name);
            if (!fresh) why = std::string(it->second) + " and " + m->rule->name + " find the same value, " + hex(m->value);
        }
        // The rules name each call the routine makes to their callees once.
        if (why.empty()) {
            const u32 fn = image_address_of(function.c_str(), set.front()->rule->function_addr);
            auto t = traces.find(fn);
            if (t == traces.end()) t = traces.emplace(fn, Tracer(fn).run()).first;  // traced by the rules already
            std::map<u32, std::pair<const char*, std::vector<i32>>> named;  // callee -> its name, the calls named
            for (const SetMember* m : set) {
                auto& how = named[image_address_of(m->rule->callee, m->rule->callee_addr)];
                how.first = m->rule->callee;
                how.second.push_back(m->rule->nth);
            }
            for (auto& [callee, how] : named) {
                u32 made = 0;
                for (const CallSite& c : t->second.calls) made += c.target.k == VK::konst && c.target.v == callee ? 1u : 0u;
                std::vector<i32> ks;
                for (const i32 k : how.second) ks.push_back(k > 0 ? k : (i32)made + k + 1);
                std::sort(ks.begin(), ks.end());
                bool each_once = ks.size() == made;
                for (u32 k = 0; each_once && k < made; ++k) each_once = ks[k] == (i32)k + 1;
                if (!each_once) {
                    why = function + " makes " + std::to_string(made) + " call" + (made == 1 ? "" : "s") + " to " + how.first + ", and the set names " +
                          std::to_string(how.second.size()) + (ks.size() == made ? " of them, not each once" : "");
                    break;
                }
                if (call_that_may_reach(t->second, callee, how.first, &why)) {
                    why += " in " + function;
                    break;
                }
            }
        }
        if (why.empty()) continue;
        const std::string reason = "the set of " + std::to_string(set.size()) + " rules of " + function + " does not hold: " + why;
        for (SetMember* m : set) {
            m->line->found = false;
            m->line->value.clear();
            m->line->small_data = false;
            m->line->how = reason;
        }
    }
}
}  // namespace

void image_constants_phase(ImageReport& report, bool write) {
    std::map<u32, Trace> traces;
    if (write) {
        g_reasons.assign(guest_unknown_constant_count, std::string());
        g_reasons_valid = true;
        g_reasons_gen = guest_mem_generation();
    }
    // Each row's line, then the sets settled, then what was found written.
    const size_t first = report.lines.size();
    std::vector<std::pair<const ImageConstantRule*, u32>> found(guest_unknown_constant_count, {nullptr, 0u});
    // The three lists are sorted by name.
    u32 k = 0, n = 0;
    for (u32 i = 0; i < guest_unknown_constant_count; ++i) {
        const char* name = guest_unknown_constants[i];
        while (k < image_constant_rule_count && by_name(image_constant_rules[k].name, name) < 0) ++k;
        ImageReportLine line{"constant", name, false, "", ""};
        if (k < image_constant_rule_count && by_name(image_constant_rules[k].name, name) == 0) {
            const ImageConstantRule& r = image_constant_rules[k];
            u32 w = 0;
            std::string why;
            found[i].first = &r;
            if (find(r, traces, &w, &why)) {
                line.found = true;
                line.value = value_text(r, w);
                line.how = r.text;
                line.small_data = g_small_data_read;
                found[i].second = w;
            } else {
                line.how = why;
            }
        } else {
            while (n < image_constant_no_rule_count && by_name(image_constant_no_rules[n].name, name) < 0) ++n;
            const bool none = n < image_constant_no_rule_count && by_name(image_constant_no_rules[n].name, name) == 0;
            line.how = none ? std::string("no rule can find it: ") + image_constant_no_rules[n].why
                            : "no rule reads it from the image yet";
        }
        report.lines.push_back(std::move(line));
    }
    std::vector<SetMember> members;
    for (u32 i = 0; i < guest_unknown_constant_count; ++i)
        if (found[i].first && found[i].first->set) members.push_back(SetMember{found[i].first, &report.lines[first + i], found[i].second});
    settle_sets(members, traces);
    for (u32 i = 0; i < guest_unknown_constant_count; ++i) {
        const ImageReportLine& line = report.lines[first + i];
        if (write && line.found) write_value(*found[i].first, found[i].second);
        if (write && !line.found) g_reasons[i] = line.how;
    }
}

ImageReport image_locate(bool write) {
    ImageReport report;
    g_globals_found.clear();
    if (!loaded_image_accepted()) return report;
    g_bound.clear();
    // One scan of the text for the stores into small data serves every rule of the run (and,
    // where the caller holds it longer, what runs after).
    const ImageAnalysisHold hold;
    g_handed.reset();
    for (const ImageLocatorPhase phase : image_locator_phases) phase(report, write);
    g_handed.reset();
    return report;
}

void image_locate_at_start_up() {
    if (!loaded_image_accepted()) return;
    const std::string text = image_locate(true).text();
    // Each row as its own log line; the summary lines already begin with "image: ".
    for (std::size_t from = 0, nl; from < text.size(); from = nl + 1) {
        nl = text.find('\n', from);
        const std::string line = text.substr(from, nl - from);
        log_printf("%s%s", line.compare(0, 7, "image: ") == 0 ? "" : "image: ", line.c_str());
    }
}

const char* image_constant_reason(const char* name) {
    if (!g_reasons_valid || g_reasons_gen != guest_mem_generation()) return nullptr;
    const char* const* end = guest_unknown_constants + guest_unknown_constant_count;
    const char* const* it =
        std::lower_bound(guest_unknown_constants, end, name, [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    if (it == end || std::strcmp(*it, name) != 0) return nullptr;
    const std::string& r = g_reasons[(u32)(it - guest_unknown_constants)];
    return r.empty() ? nullptr : r.c_str();
}

bool ImageCaseTableWords::changed(u32 table, u32 count) {
    const bool now_accepted = loaded_image_accepted();
    const bool now_readable = loaded_image_file_bytes(table, 4 * count);
    std::vector<u32> now;
    for (u32 n = 0; now_readable && n < count; ++n) now.push_back(rd32(table + 4 * n));
    if (generation == guest_mem_generation() && accepted == now_accepted && readable == now_readable && words == now) return false;
    generation = guest_mem_generation();
    accepted = now_accepted;
    readable = now_readable;
    words = std::move(now);
    return true;
}

bool ImageCaseReading::update(u32 entry, u32 table, u32 count, ImageCaseDecide decide, bool bound) {
    const bool afresh = update_labels(entry, table, count, [&](u32 fn, u32 end, u32 label, u32* value, std::string* why) {
        ImageCaseCalls calls;
        if (!image_case_calls(fn, end, table, label, &calls, why)) return false;
        const u8 c = decide(calls, why);
        *value = c;
        return c != IMAGE_CASE_UNSETTLED;
    }, bound);
    if (afresh)
        for (u32 n = 0; n < count; ++n)
            if (settled(n)) cases[n] = (u8)values[n];
    return afresh;
}

bool ImageCaseReading::update_labels(u32 entry, u32 table, u32 count, const ImageCaseLabelRead& read, bool bound) {
    if (!words.changed(table, count) && fn == entry && cases.size() == count) return false;
    fn = entry;
    cases.assign(count, IMAGE_CASE_UNSETTLED);
    values.assign(count, 0u);
    reasons.assign(count, std::string());
    unsettled = 0;
    why.clear();
    std::string all;  // why no word can be read
    if (!words.accepted) all = "no image was accepted";
    else if (!words.readable) all = "the image holds no table at " + hex(table);
    else if (entry == 0) all = "the routine's entry is not known on this image";
    const u32 end = all.empty() ? image_routine_end(entry) : 0u;
    if (all.empty() && end == 0) all = "its entry " + hex(entry) + " lies outside the image's text";
    struct Read {
        bool settled;
        u32 value;
        std::string why;
    };
    std::map<u32, Read> seen;  // label -> its case, or the reason
    for (u32 n = 0; n < count; ++n) {
        if (bound && guest_case_routine(table, n) != nullptr) {
            cases[n] = IMAGE_CASE_OURS;
            continue;
        }
        std::string how = all;
        if (all.empty()) {
            const u32 label = words.words[n];
            auto it = seen.find(label);
            if (it == seen.end()) {
                Read r{false, 0u, std::string()};
                if (label <= entry || label >= end) r.why = "it is no label inside the routine";
                else r.settled = read(entry, end, label, &r.value, &r.why);
                if (r.settled) r.why.clear();
                it = seen.emplace(label, std::move(r)).first;
            }
            if (it->second.settled) {
                cases[n] = 0;
                values[n] = it->second.value;
                continue;
            }
            how = it->second.why;
        }
        reasons[n] = "word " + std::to_string(n) + (all.empty() ? " (" + hex(words.words[n]) + ")" : std::string()) + " of the table at " +
                     hex(table) + ": " + how;
        if (unsettled++ == 0) why = reasons[n];
    }
    return true;
}

u32 image_entry_of(const GuestEntry& e) {
    if (e.addr >= IMAGE_BASE && e.addr < IMAGE_END) return e.addr;
    return e.fn != nullptr ? guest_found_entry(e.fn) : 0u;
}

std::string image_hex(u32 v) { return hex(v); }
std::string image_reg_name(u8 r) { return reg_name(r); }
