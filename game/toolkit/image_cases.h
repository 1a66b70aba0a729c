// What one case of an in-function jump table of the image does, read from the image's code: the
// trace of a case from its label, and the readings of a table's cases that our routines keep.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "runtime/core/types.h"

// One case of an in-function jump table in a routine of the accepted image: the routine at `fn`,
// whose code ends before `fn_end`, traced from its entry with its one jump through a register
// (the table's dispatch) going on at `label` alone, so that what the routine did before the
// dispatch is known at the case. `table` is the table of case labels the caller read `label`
// from: the dispatch must jump, on every way there, through a word it loads from that table at an
// index; a jump through any other register value (a tail call through a routine's address, a
// word of another table) proves no case, and the answer is false. Gives the calls on the ways from the label to the routine's
// returns (a tail jump included), in address order, each with what its first four argument
// registers, t0 and the word at sp+16 hold there (on every way that reaches the call, the ways
// around the table included) and, for a call through a register, the word of a class table its target was loaded from; the
// direct callees every way from the label calls, the stores to constant addresses on those
// ways and those into what a register held as the routine was entered (its object, with what
// each stores where the trace can tell), every other store on those ways outside the frame (one
// the trace cannot place), the bitwise operations with a constant word made on those ways, the loads from a table at a
// constant address at an index the trace does not know (an element of a table the case picks),
// and the word each return hands back in v0 where it is one constant on the ways from the
// label that reach it; and the branches on those ways with what each tests, and each way from
// the label as the steps it takes (which calls, stores and tests, in order, and which way each
// test goes), so that a reader can tell what a case does on each way and not only which calls
// it makes somewhere. False with the reason when the routine cannot be
// traced so (a second jump through a register among them, or a jump through a register that is
// not the table's dispatch), the label is not a case its dispatch reaches in its code, or no way
// from the label returns.
// What an argument register holds at a call: one constant word; what a register held as the
// routine was entered plus an offset (its object, say); the word loaded from such a place (a
// field of its object); or anything else.
struct ImageCaseArg {
    enum class Is : u8 { other, word, entry, field };
    Is is = Is::other;
    u8 reg = 0;    // entry, field: the register as the routine was entered (4 = a0, ...)
    u32 word = 0;  // word: the word; entry, field: the offset
    bool holds(u32 w) const { return is == Is::word && word == w; }
    bool entered(u8 r) const { return is == Is::entry && reg == r && word == 0; }
    bool loaded_from(u8 r, u32 off) const { return is == Is::field && reg == r && word == off; }
};
struct ImageCaseCall {
    u32 pc;
    u32 target;  // 0 for a call through a register
    bool a0_known;
    u32 a0;
    bool slot_known = false;  // a call through a register whose target is a word of a class table
    u32 slot = 0;             // the word's offset in that table
    ImageCaseArg args[5];     // a0..a3, then t0 (the fifth argument)
    ImageCaseArg stacked;     // the word the routine stored at sp+16 for the call (where a caller
                              // that passes four arguments in registers puts the fifth), as it
                              // stands before a frame address handed to the callee hides it
};
// A store to a constant address on the ways from the label, with the stored word where it is
// one constant there.
struct ImageCaseStore {
    u32 pc;
    u32 at;
    u32 size;
    bool value_known;
    u32 value;
};
// A store into what register `reg` held as the routine was entered, at `offset` from it, with
// what it stores where the trace can tell: one constant word, or the word loaded from what
// register `from` held as the routine was entered plus `from_offset` (a field of the object
// copied), on every way that reaches the store.
struct ImageCaseObjectStore {
    u32 pc;
    u8 reg;
    i32 offset;
    u32 size;
    enum class Value : u8 { other, word, field };
    Value value = Value::other;
    u32 word = 0;
    u8 from = 0;
    i32 from_offset = 0;
    bool copies(u8 r, i32 off) const { return value == Value::field && from == r && from_offset == off; }
};
// A store on the ways from the label whose place the trace cannot tell: through a pointer the
// code loaded (a word of the object or of the message), a call's answer, an element of a table
// at an index it does not know, or anything else that is neither a constant address, the routine's
// frame, nor what a register held as the routine was entered. A reader that binds a case by what
// it stores takes none with such a store.
struct ImageCaseUnplacedStore {
    u32 pc;
    u32 size;
};
// A bitwise operation with one constant word (`ori`, `andi`, `xori`, or `and`, `or`, `xor` with a
// register that holds one): `op` is '|', '&' or '^'.
struct ImageCaseBitOp {
    u32 pc;
    char op;
    u32 operand;
};
// A load at an index from a table at a constant address: `table` is that address with the load's
// own offset added.
struct ImageCaseTableLoad {
    u32 pc;
    u32 table;
    u32 size;
};
// A return (or a tail jump out) on the ways from the label, with v0 where it is one constant word
// on every way from the label that reaches it (an exit shared with the ways around the table
// answers what the case set).
struct ImageCaseReturn {
    u32 pc;
    bool v0_known;
    u32 v0;
};
// A conditional branch on the ways from the label that asks whether a value is zero, with the
// value where the trace can tell what it is on every way that reaches the branch: the v0 a call
// of the case answered, or bits of a word of what a register held as the routine was entered
// (its object), read there (`mask` picks the bits of that word the branch looks at; a narrower
// load is taken as the bits of its word). Any other branch is a test of `other`.
struct ImageCaseTest {
    u32 pc;
    enum class Is : u8 { other, result, field };
    Is is = Is::other;
    u32 call = 0;  // result: the pc of the call whose v0 it is
    u8 reg = 0;    // field: the register as entered and the offset of the word from it
    i32 offset = 0;
    u32 mask = ~0u;  // result, field: the bits looked at
};
// One step of a way from the label: a call (an index into `calls`), a store into the object (an
// index into `object_stores`) or a test (an index into `tests`, with the way it goes here).
struct ImageCaseStep {
    enum class Is : u8 { call, store, test };
    Is is;
    u32 index;
    bool nonzero = false;  // test: this way goes where the tested value is not zero
};
// Each way from the label to where it leaves the routine, the steps in the order they run. Ways
// that go both ways on one call's answer are left out (no run takes them).
struct ImageCaseWay {
    std::vector<ImageCaseStep> steps;
    bool returns = false;  // it ends at a return or a tail jump (else at a trap, or where the trace stops)
};
struct ImageCaseCalls {
    std::vector<ImageCaseCall> calls;
    std::vector<ImageCaseTest> tests;   // in address order
    std::vector<ImageCaseWay> ways;     // none where ways_problem says why
    std::string ways_problem;           // why the ways are not given (a loop, too many of them)
    std::vector<u32> every_way;  // ascending
    std::vector<ImageCaseStore> stores;  // in address order
    std::vector<ImageCaseObjectStore> object_stores;  // in address order (none into the frame)
    std::vector<ImageCaseUnplacedStore> unplaced_stores;  // in address order
    std::vector<ImageCaseBitOp> bit_ops;              // in address order
    std::vector<ImageCaseTableLoad> table_loads;  // in address order
    std::vector<ImageCaseReturn> returns;         // in address order
};
bool image_case_calls(u32 fn, u32 fn_end, u32 table, u32 label, ImageCaseCalls* out, std::string* why);
// Why a case that makes a store the trace cannot place is refused: the text naming the first such
// store (the case has one).
std::string image_case_unplaced_store_why(const ImageCaseCalls& c);

// What one case of such a table hands on: the routine, its end, the table and the label as for
// image_case_calls, traced on from the label alone with what the routine holds at its dispatch,
// each way no further than its first call to `callee`. So a value the case chooses stays known
// there even where the code after the switch is shared with the other cases and with the way
// around the table. Gives each of those first calls, in address order, with a0 where it holds
// one constant word and every other constant word the call may take as an argument (a1..a3,
// t0..t3, and the words the routine stored in the bottom twelve words of its frame, where the
// arguments past the registers go). False with the reason when the routine cannot be traced so,
// or a way from the label leaves the routine (a return, a tail jump elsewhere) before it makes
// such a call.
struct ImageCaseHanded {
    u32 pc;
    bool a0_known;
    u32 a0;
    std::vector<u32> words;  // ascending, each once
};
bool image_case_first_calls(u32 fn, u32 fn_end, u32 table, u32 label, u32 callee, std::vector<ImageCaseHanded>* out,
                            std::string* why);

// The words of a table of case labels as a routine of ours last read them, so that what its cases
// do is read from the image's code again only when something the reading rests on has changed.
struct ImageCaseTableWords {
    u32 generation = 0;  // the guest memory they were read from (0: not read yet)
    bool accepted = false, readable = false;
    std::vector<u32> words;  // none where the image holds no table there
    // Reads the table's `count` words now; true, keeping this reading, where the guest memory,
    // whether an image is accepted, whether it holds the table or any word differs from the last.
    bool changed(u32 table, u32 count);
};
// The cases of a table of case labels as read from the image's code of the routine that owns
// it: one small number per word, given by `decide` from what image_case_calls answers for the
// word's label (words that hold one label share one reading), or IMAGE_CASE_UNSETTLED where the
// code does not settle it (no image, no table, the routine's entry not known on this image, a
// word that is no label inside it, code of no shape `decide` knows). A word the start-up bound
// to a routine of ours (guest_case_routine) is not read: it is IMAGE_CASE_OURS, and the caller
// calls that routine through the table. The reading is kept until the guest memory, the
// accepted image, the routine's entry or a word of the table changes.
constexpr u8 IMAGE_CASE_UNSETTLED = 0xFF, IMAGE_CASE_OURS = 0xFE;
using ImageCaseDecide = u8 (*)(const ImageCaseCalls& calls, std::string* why);
// What a table's reader makes of the case at one label inside the routine [fn, end): a value of
// its own, or false with the reason where the image's code does not settle it.
using ImageCaseLabelRead = std::function<bool(u32 fn, u32 end, u32 label, u32* value, std::string* why)>;
struct ImageCaseReading {
    ImageCaseTableWords words;
    u32 fn = 0;
    std::vector<u8> cases;             // per word of the table
    std::vector<u32> values;           // per word: what the label reader gave (update_labels), where settled
    std::vector<std::string> reasons;  // per word: why it is not settled (empty where it is)
    u32 unsettled = 0;                 // how many words are not settled
    std::string why;                   // the first of them: "word N (0xLABEL) of the table at 0xTABLE: REASON"
    // `fn` is the routine's entry on this image (0: not known); its code ends where
    // image_routine_end says. True when the table was read afresh by this call. `bound`: as for
    // update_labels.
    bool update(u32 fn, u32 table, u32 count, ImageCaseDecide decide, bool bound = true);
    // The same with a reader of its own for each label (the checks before any word is read, the
    // routine's end, the words that share a label and the reasons are the same): a settled word's
    // case is 0 there, its value in `values`. For a table of a routine of ours (its words are
    // labels inside it, never bound to routines of their own), `bound` is false: no word is
    // taken for IMAGE_CASE_OURS.
    bool update_labels(u32 fn, u32 table, u32 count, const ImageCaseLabelRead& read, bool bound = false);
    // Whether word n is settled by the image's code (not bound to a routine of ours).
    bool settled(u32 n) const { return cases[n] != IMAGE_CASE_UNSETTLED && cases[n] != IMAGE_CASE_OURS; }
};
