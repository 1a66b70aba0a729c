// What the trace of one of the image's routines shows to the rules outside the toolkit's analysis:
// the calls it makes with their arguments, and the words it stores at a place of its object. The
// tracer itself, and what a trace records, are in image_trace_model.h (the analysis's own files).
#pragma once
#include <string>
#include <utility>
#include <vector>
#include "runtime/core/types.h"

// One call to CALLEE in a routine of the accepted image, with what an argument register holds
// there (`known` when the trace finds one constant word in it).
struct ImageCallArgument {
    u32 pc;
    bool known;
    u32 value;
    std::string unknown_why;  // what the register holds instead when it holds no one constant
    // A call that runs in a counted loop, not `known` as one word: the word of each round, in
    // order, where the loop's rounds and each round's word are sure (image_trace_model.h).
    std::vector<u32> rounds;
};
// Every call the routine at `fn` makes to `callee` (a tail jump to it included), in address
// order, with argument register `reg` (a0..a3, or t0..t3 for the fifth to eighth) at each. False with the reason when the routine
// cannot be traced.
bool image_call_arguments(u32 fn, u32 callee, u8 reg, std::vector<ImageCallArgument>* out, std::string* why);

// The calls a routine of the accepted image makes, as its trace sees them: the address each call
// with a target the trace knows goes to (a tail jump out of the routine included), ascending and
// each once, and the first call (or tail jump) through a register whose target it does not know
// (0 when there is none). False with the reason when the routine cannot be traced.
struct ImageRoutineCalls {
    std::vector<u32> targets;
    u32 computed_at = 0;
    std::vector<u32> sites;  // the target of each call the trace knows it of, one per call (ascending by target)
    // The target of each call that lies on every way from the entry to the routine's end by itself,
    // one per such call (ascending by target): no way that passes by it returns, jumps out, or stops
    // where the trace does not follow it on (a system call). A way that stops at a trap ends the
    // program and counts for neither; a routine no way of which ends has none.
    std::vector<u32> every_way_sites;
};
bool image_routine_calls(u32 fn, ImageRoutineCalls* out, std::string* why);

// How a routine stores words at REG+OFF (REG as the routine was entered), for the entry rule that
// finds a routine by the word it writes into its object (a constructor's type id): each constant
// word a store there writes, `every_way` where each way through the routine passes such a store
// and nothing else is stored there, else `some_ways`; `unclear` (with the first such store) where
// a store there writes a part of a word or what the trace cannot tell, which may be any word. A
// store of what the routine was handed, loaded or called for is no word of its own. False with
// the reason when it cannot be traced.
enum class ImageWordStore : u8 { every_way, some_ways };
struct ImageStoresAt {
    bool unclear = false;
    u32 unclear_pc = 0;
    std::vector<std::pair<u32, ImageWordStore>> words;
};
bool image_routine_stores_at(u32 fn, u8 reg, i32 offset, ImageStoresAt* out, std::string* why);

// The target (in *found) of the direct call the routine at `fn` makes where a word it loaded
// equals `word`: the one compare (beq, bne and their likely forms) of a register with the constant
// `word`, whose equal way runs, with no other branch and without meeting another way, into its
// first direct call (a `jal`, or a jump out of the routine); with `after` not 0 that first call
// must go to `after` and the call wanted is the one after it. The way makes no further call (nor
// branches) after the call wanted before it meets another way or leaves the routine; with `before`
// not empty, its next call after the call wanted goes to one of those addresses instead (with no
// branch between), and the way neither meets another nor leaves before it. `words` are every word the caller
// is asked about (`word` among them): on each of their compares the register must hold, on every
// way there, the word one and the same load instruction read (moved between registers on the way or not). False with
// the reason when the routine cannot be traced, the word is compared at no place or at two, the
// compared values differ, or the way branches, meets another, returns or calls through a register
// first. A routine whose one jump through a register is a table of case labels (image_jump_table)
// indexed by a loaded word plus a constant is read case by case: a word no compare tests whose
// index the table holds has its way from the label at that index, where that label is at no other
// index (and is no word's way at all where a compare tests the word too); the table's load counts
// as the compares' for every word it holds.
bool image_call_where_equal(u32 fn, u32 word, const std::vector<u32>& words, u32 after, const std::vector<u32>& before, u32* found,
                            std::string* why);

// The table of case labels of the routine at `fn`, as its code shows a dense switch: its one jump
// through a register (the dispatch) goes through a word loaded from a table at a constant address
// plus an index; the index is a word times four (`sll` by 2) that an `sltiu` compares with a
// bound K, and the way to the dispatch is the one where that compare held, every way there
// running through the check and then straight on, reached from one way only. The table has K
// words, each a label inside the routine (before its end as image_routine_end puts it). Where the
// checked word is one the routine loaded from what a register held as it was entered, plus an
// offset, `index_field` says so. False with the reason where the shape differs: no jump through a
// register or a second one, a jump through any other value, no bounds check on its way or one
// another way passes by, a call between check and jump, an index that is not the checked word,
// or a table word that is no label inside the routine.
struct ImageJumpTable {
    u32 dispatch = 0;  // the jump through a register
    u32 check = 0;     // the sltiu
    u32 table = 0;
    u32 count = 0;  // the bound, the table's words
    bool index_field = false;
    u8 index_reg = 0;
    i32 index_offset = 0;
};
bool image_jump_table(u32 fn, ImageJumpTable* out, std::string* why);
