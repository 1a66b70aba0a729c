// The analysis's own declarations of which words of the image's data are literals
// (image_small_data.h): the sections of literals, the scan of the stores into small data and what
// it counts as written.
#pragma once
#include <algorithm>
#include <string>
#include <vector>
#include "runtime/core/types.h"
#include "game/toolkit/image_small_data.h"

namespace image_analysis {
// The image's sections whose words a compiler fills with the literals its code loads: the
// constant pool (.rodata) and the small-data area reached through gp (.sdata, .lit4, .lit8).
bool literal_section(const char* name);

// ---- Small data the image's code may change ---------------------------------------------
// .sdata holds the literals a compiler puts beside gp and the small variables a program writes.
// A word of it is a literal only where no code of the image writes it. The scan that finds the
// words written is the rules' own tracer in its scan mode (image_trace_model.h), whose steps
// here are image_small_data.cpp's: it follows every code section the interpreter runs along its
// control flow, from the start of each routine (each section start and each `jal` target) and
// from every instruction no way reached, with nothing known but gp. It marks:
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
// takes nothing: those accesses are counted where they are made. A word whose low half is zero
// counts as a high half only where `lui` made it (or gp): the same word made by an addiu or ori
// of a constant (a `%hi`/`%lo` pair whose low half is 0) is a whole address, as any other one.
// A scan that does not settle within its budget (linear in the code) leaves every word of
// .sdata counted as written.
constexpr u8 FROM_SMALL_DATA = 1;  // the `op` of a konst read from a word of .sdata (no code stores to it)
// The `op` the scan gives a konst that an addition of an immediate (addiu, ori) made from a
// constant: a whole address, where a word whose low half is zero that `lui` made may be a high
// half still to be moved on by its low half. An address of that kind outside .sdata reaches no
// word of it: like any address outside it, it is no base the scan follows. A way that brings
// the same word without it (a high half) makes the word a high half again where the ways meet.
constexpr u8 ADDRESS_MADE = 2;
constexpr u32 OFFSET_REACH = 0x8000u;  // how far a signed 16-bit offset moves a base

// Why the scan counts a word of .sdata as written (the first cause it met), with `cause_at`.
enum class Written : u8 {
    no,
    store,      // a store of the code at a place it fixes
    object,     // the word lies in the object from `cause_at`, whose address the code or data takes
    reach,      // the word lies within reach of the base `cause_at`, which the scan loses
    gp_moved,   // gp moved on by a value the scan does not know
};
struct SmallDataScan {
    u32 sd = 0, sd_size = 0, gp = 0;
    bool all = false;          // every word of .sdata counts as written
    bool over_budget = false;  // `all` because the budget ran out
    std::vector<u8> written;   // per word of .sdata: a Written
    std::vector<u32> cause_at; // per word, what its Written names
    u32 marked = 0;            // how many of them are
    std::vector<u32> reached;  // the bases whose whole reach is marked
    u64 steps_left = 0;        // the budget
    bool inside(u32 a) const { return a >= sd && a - sd < sd_size; }
    void mark_range(u64 lo, u64 hi, Written why = Written::store, u32 at = 0) {
        lo = std::max<u64>(lo & ~3ull, sd);
        hi = std::min<u64>(hi, (u64)sd + sd_size);
        for (u64 w = lo; w < hi; w += 4) {
            const u32 k = (u32)(w - sd) / 4u;
            if (written[k]) continue;
            ++marked;
            written[k] = (u8)why;
            cause_at[k] = at;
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
            mark_range(sd + 4u * w, next == at.end() ? (u64)sd + sd_size : (u64)*next, Written::object, sd + 4u * w);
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
        mark_range(reach_low(k), reach_high(k), Written::reach, k);
    }
    // Every word of .sdata counts as written.
    void reach_all() { mark_range(sd, (u64)sd + sd_size, Written::gp_moved); }
};

// The scan the questions share (kept by the keeper, image_facts.h).
const SmallDataScan& small_data_written();
// The name of the scan's budget, as the reasons and the budgets' line give it.
extern const char* const SMALL_DATA_BUDGET;
// Why the word at `at` of .sdata counts as written (no literal), for a reason: empty where it
// does not, or where `at` lies outside .sdata.
std::string small_data_written_why(u32 at);
// True when the `size` bytes at `at` (aligned, in the file's bytes) hold a literal of the image:
// its constant pool, or small data no code of the image stores to (`small_data` set then).
bool literal_word(u32 at, u32 size, bool* small_data = nullptr);
}  // namespace image_analysis
