// The analysis's own declarations of where the image's routines are (image_routines.h): the
// instruction forms the routine readers look at, the routine starts, the routines' bodies and
// calls, the listing of the image's routines and its direct call sites.
#pragma once
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "runtime/core/types.h"
#include "runtime/core/mips_decoder.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/loader.h"
#include "game/toolkit/image_routines.h"

struct ImageText;

namespace image_analysis {
// The few instruction forms the routine readers look at, on the runtime's decoder.
namespace op {
using mips::Op;
mips::Insn at(u32 pc);
inline bool jr_ra(const mips::Insn& i) { return i.op == Op::jr && i.rs == mips::R_RA; }
inline bool linking_branch(const mips::Insn& i) { return i.op == Op::bltzal || i.op == Op::bgezal; }
// `addiu sp, sp, -N`: the N bytes of a frame a routine opens; 0 for any other word.
inline u32 frame_opened(const mips::Insn& i) {
    if (i.op != Op::addiu || i.rs != mips::R_SP || i.rd != mips::R_SP || i.imm >= 0) return 0;
    return (u32)-i.imm;
}
}  // namespace op

// Where the loaded image's routines start as its code says it, each made in one pass for every
// reader: the targets of the `jal`s in the text (each reader keeps those it asks about), ...
struct TextCalls {
    u32 text_start = 0, text_end = 0;  // the loaded image's .text (both 0 when none)
    std::vector<u32> targets;          // the target of each `jal` in the text, ascending, each once
};
const TextCalls& text_call_targets();
// ... for the scan of the whole code, each code section's start and each target in code of a
// `jal` in the code sections' file bytes, ascending, each once, ...
const std::vector<u32>& code_routine_starts();
// ... and the starts of the loaded image's routines that open a frame right after another
// routine's end (the runtime's one definition of where a routine of the image may start: nothing
// before it runs on into it), or in a prologue that starts there (frame_opened_at_start),
// ascending: made once for the listing and image_routine_end.
const std::vector<u32>& frame_starts();
// Where the image holds the address of each code address it holds (image_address_taken_at):
// (address, first place), sorted; and the ranges of code [lo, hi) where an upper half the scan
// could not follow to its end may have made one, with the place where it was lost, ascending and
// apart; and the places where the scan's budget (of ways that may read a word) stopped a way,
// ascending, each once. Made from the image's data words too, so the start-up makes it
// (image_analysis_keep_for_run) before the image's code can change any of them.
struct AddressesTaken {
    std::vector<std::pair<u32, u32>> at;
    std::vector<std::array<u32, 3>> reach;
    std::vector<u32> budget_at;
};
const AddressesTaken& addresses_taken();
// The file bytes of each code section the image holds (what the interpreter runs), word-aligned:
// [start, end) each; and whether `a` lies in one of such ranges.
std::vector<std::pair<u32, u32>> code_file_ranges();
bool in_ranges(const std::vector<std::pair<u32, u32>>& ranges, u32 a);
// Every word-aligned address of the image range that may start a word of the image's file bytes,
// as [start, end) runs, ascending and apart (each such address once): where a scan of the image's
// data words need look, instead of the whole image range. Whether the word there is one of the
// file's bytes is still loaded_image_file_bytes' to say.
std::vector<std::pair<u32, u32>> file_word_ranges();

// The readers of routines' bodies (the entry rules, the listing below).
// A routine's body is read at most this far; no routine of the game comes near it.
constexpr u32 MAX_ROUTINE_WORDS = 0x4000;
// What the listing of the image's routines may read in all, and what the `stores` rules' traces
// of the routines holding their stores may cover (see analysis_budget in image_routines.cpp).
u64 analysis_budget(const ImageText& text);
extern const char* const OVER_BUDGET;         // why the listing is empty
extern const char* const STORES_OVER_BUDGET;  // why a `stores` rule found nothing, past the budget
// Notes that the `stores` rules' traces spent `budget` (the report's first line names it).
void stores_budget_spent(u64 budget);
struct Call {
    u32 at;
    u32 target;  // 0 for a call through a register
};
// The end of the routine that starts at `start`, as its body says it.
u32 routine_end(const ImageText& text, u32 start);
// The calls (and jumps out) of the body [start, end), or of the body from `start` to its end.
std::vector<Call> calls_of(const ImageText& text, u32 start, u32 end);
std::vector<Call> calls_of(const ImageText& text, u32 start);
// True when `at` follows the end of another routine.
bool follows_routine_end(const ImageText& text, u32 at);
// The bytes of the frame the routine that starts at `t` opens in its prologue (at `t`, or past
// plain words and early returns), with `opening` (where given) set to where it opens; 0 where the
// words from `t` are no such prologue or `t` follows no other routine's end.
u32 frame_opened_at_start(const ImageText& text, u32 t, u32* opening = nullptr);
// Where the body from `start` up to its end (routine_end) may run on into another routine of the
// image: the first word past its first that no branch of the body before it reaches or passes and
// where another routine may start: right after a call (one that does not return), a `jal` target
// or a frame opened; or a word after another routine's end. Code after a call that does not return
// runs on into the routine laid out next, and the words read up to the end are then two routines'
// calls. 0 where none.
u32 runs_into(const ImageText& text, u32 start);

// The labels a switch's table of case labels may hold, read from its first word at `table` (its
// bound is not read): each word in turn while it lies in the image's file, is word-aligned and
// lies in [lo, hi), up to SWITCH_LABELS_MOST words and short of `stop` (where another table
// starts; 0: nowhere). `each(label)` takes each; where it gives false the reading ends there.
// How many words were taken (the one `each` refused among them).
constexpr u32 SWITCH_LABELS_MOST = 1024;
template <class Each>
u32 read_switch_labels(u32 table, u32 lo, u32 hi, u32 stop, Each&& each) {
    u32 n = 0;
    for (; n < SWITCH_LABELS_MOST && (stop == 0 || table + 4 * n != stop) && loaded_image_file_bytes(table + 4 * n, 4); ++n) {
        const u32 w = rd32(table + 4 * n);
        if ((w & 3u) != 0 || w < lo || w >= hi) break;
        if (!each(w)) return n + 1;
    }
    return n;
}

// The labels of the table a switch's dispatch at `jr` jumps through, where the words just before
// it bound the index (`sltiu` and a `beq` to the default way), scale it by four, add it to a
// constant address and load the target from there: each of the bound's words an aligned address
// in [start, end), sorted, each once, with `guard` set to the bound's branch. False where the
// words are no such dispatch or a word of the table is no such address.
bool table_labels(u32 start, u32 end, u32 jr, u32* guard, std::vector<u32>* labels);

// The image's routines, from their first words, each with its end and its direct calls: the
// listing the entry rules and the `handed` search read, each body read in one walk. Empty, with
// the reason, where the bodies to read go past the budget.
struct RoutineListing {
    std::string unlisted;                      // why the listing stopped (empty: every routine is listed)
    std::vector<u32> starts;                   // the image's routines, from their first words
    std::vector<u32> frameless;                // those of them no `jal` reaches that open no frame, ascending
    std::vector<u32> ends;                     // where each of them ends
    std::vector<u32> nexts;                    // where each may run on into another routine (runs_into), or 0
    std::vector<u32> direct_from;              // per routine, and one more: where its calls begin in direct_targets
    std::vector<u32> direct_targets;           // the direct call targets of each routine, in order
    std::vector<u32> direct_sites;             // where each of direct_targets is made
    std::vector<std::pair<u32, u32>> callers;  // (target, routine index) of every direct call, sorted, each once
    // Per routine, and one more: where the direct calls it makes before the point where it may run
    // on (nexts) begin in run_on_targets (a jump far ahead inside its own body is one there).
    std::vector<u32> run_on_from;
    std::vector<u32> run_on_targets;
    // (target, routine index) of those calls, sorted, each once.
    std::vector<std::pair<u32, u32>> run_on_callers;
    // A routine whose `j` out of its body lands inside another routine's body, past its start:
    // from there it makes the calls that body makes. `call`: the jump's place in direct_targets;
    // `into`: the innermost routine whose body holds `at`. Sure where the jump is the routine's
    // last act, only that body holds `at`, and no way of that body from `at` goes back before it.
    struct Landing {
        u32 routine, call, at, into;
        bool sure;
    };
    std::vector<Landing> landings;  // by routine, ascending
    // (target, routine index) of every call a landing routine may make (its own, and those of
    // every body that holds where it lands), sorted, each once.
    std::vector<std::pair<u32, u32>> landed_callers;
    // The direct calls of routine k, in order.
    std::pair<const u32*, u32> direct(u32 k) const { return {direct_targets.data() + direct_from[k], direct_from[k + 1] - direct_from[k]}; }
    // The direct calls routine k makes before the point where it may run on, in order.
    std::pair<const u32*, u32> run_on(u32 k) const { return {run_on_targets.data() + run_on_from[k], run_on_from[k + 1] - run_on_from[k]}; }
    // The landing of routine k, or null.
    const Landing* landing(u32 k) const {
        const auto it = std::lower_bound(landings.begin(), landings.end(), k, [](const Landing& l, u32 r) { return l.routine < r; });
        return it != landings.end() && it->routine == k ? &*it : nullptr;
    }
};
RoutineListing routine_listing_of(const ImageText& text);
// Every direct call and jump of the image's code sections, (target, where), sorted: for the
// searches that must see every call to a callee.
const std::vector<std::pair<u32, u32>>& direct_call_sites();
// The listing of `text`: for the loaded image's text the one the keeper keeps.
std::shared_ptr<const RoutineListing> routine_listing(const ImageText& text);
}  // namespace image_analysis
