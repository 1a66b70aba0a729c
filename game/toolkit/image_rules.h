// Finding the image's constants in the image's own code.
//
// A constant row of an entries.list whose value is not known (`= ?`) may carry a rule after `@`
// that says where the value stands in the code of the routine that reads it (CONTRIBUTING.md,
// "Rules that find a constant in the image's code", gives the forms). tools/gen_dispatch.py parses
// the rules into image_constant_rules.
// At start-up, once the image is loaded and relocated and before the first static initialiser,
// the locator traces each rule's routine in guest memory and, where the rule finds exactly one
// value that passes its type check, writes it into the constant's place (the mark goes). Where it
// finds nothing, none that is sure, or more than one, the mark stays and the reason is kept: the
// fatal on reading the constant names it. Nothing is ever guessed.
//
// The locator runs in phases, in order; each phase may bind addresses by name (an entry found in
// the image) for the phases after it, and adds its lines to the report. The constant phase runs
// last. Another phase kind (entry rules that find routine addresses) registers in
// image_locator_phases (image_rules.cpp), before the constant phase.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "runtime/core/types.h"

enum class ImageRuleKind : u8 {
    store,    // store FUNC REG+OFF: the value FUNC stores at REG+OFF (REG as FUNC was entered), every site agreeing;
              // store FUNC GLOBAL: the same for a global at an image address (reg IMAGE_RULE_GLOBAL, offset = its address)
              // store FUNC CALLEE K v0+OFF: the same at OFF of what the K-th call to CALLEE returns (callee and nth set)
    arg,      // arg FUNC CALLEE K REG: argument REG (a0..a3, f12..f15) of the K-th call (from 1, in address order;
              // -1 the last) to CALLEE
    operand,  // operand FUNC OP REG+OFF: the constant other operand of the only OP that reads the float loaded from REG+OFF;
              // operand FUNC OP FREG: the same for the float argument FREG (f12..f15) as FUNC was entered
              // operand FUNC OP GLOBAL: the same for the float FUNC loads from a variable at an image address
              // (reg IMAGE_RULE_GLOBAL, offset = its address)
              // operand FUNC OP CALLEE K: the same for the f0 the K-th call to CALLEE returns (callee and nth set)
              // operand FUNC OP any: the one constant operand of every OP that has one (reg IMAGE_RULE_ANY)
    ret,      // return FUNC: the f0 (f32 rows) or v0 (integer rows) FUNC returns, every return agreeing
    vcall,    // vcall FUNC K: the offset in its class table of the word the K-th call through a register (jalr, or a
              // tail jump through a table word; counted over those calls only) takes its target from (nth set)
    beside,   // beside FUNC CALLEE REGW WHAT REG: argument REG of the one direct call to CALLEE whose register REGW
              // holds WHAT (an entry register plus an offset, or a constant word), every call's REGW told apart
};
enum class ImageValueType : u8 { u8_, u16_, u32_, i8_, i16_, i32_, f32_ };

// Register numbers in a rule: 0..31 name a general register, 32..63 an FPU register (32 + n).
constexpr u8 IMAGE_RULE_FPR = 32;
// The `reg` of a store or operand rule whose place is a global: `offset` holds the global's address.
constexpr u8 IMAGE_RULE_GLOBAL = 255;
// The `reg` of an operand rule that names no other operand (`operand FUNC OP any`): the value is the
// constant operand of every OP in the routine that has one.
constexpr u8 IMAGE_RULE_ANY = 254;

// One rule, as the generator emits it.
struct ImageConstantRule {
    const char* name;      // the constant
    u32 place;             // its place in guest memory (entry::name.addr)
    ImageValueType type;
    bool address;          // the value is an address that must lie inside the image (`addr` at the rule's end)
    const char* text;      // the rule as written after `@`
    ImageRuleKind kind;
    const char* function;  // the routine the rule reads
    u32 function_addr;     // its entry; 0 when not known (an earlier phase may bind it by name)
    u8 reg;                // store/operand: the base register; arg: the argument register
    i32 offset;            // store/operand: the offset from the base
    const char* callee;    // arg, operand CALLEE K, store CALLEE K: the routine called
    u32 callee_addr;       // its entry, 0 when not known
    i16 nth;               // arg, operand CALLEE K, store CALLEE K, vcall: which call, from 1 at the start or -1 at the end
    u8 op;                 // operand: the mips::Op of the operation
    // `word` at the rule's end: what the rule finds is an address in the bytes the image's file
    // loaded, and the constant is the value of the row's type stored there.
    bool word = false;
    // `some` after a store form: a path that stores nothing may pass through FUNC, as long as
    // every store there agrees on the one value.
    bool some_paths = false;
    // beside: the register that tells the calls apart, and what it must hold at the one call: the
    // entry register `beside_base` plus `beside_what`, or (beside_base IMAGE_RULE_GLOBAL) the word
    // `beside_what` itself.
    u8 beside_reg = 0;
    u8 beside_base = 0;
    u32 beside_what = 0;
    // `set` after an arg form: the rule is one of the set of every `set` rule of FUNC, which holds
    // only as a whole (the constant phase's check): every rule of it finds its value, no two the
    // same; together they name each call FUNC makes to their callees once (K from 1 to the number
    // of calls FUNC makes to that callee), and no call through a register may reach one of them.
    // Otherwise none of the set's values is taken. A rule asked alone (image_rule_find) is not
    // checked so.
    bool set = false;
};
extern const ImageConstantRule image_constant_rules[];  // sorted by name
extern const u32 image_constant_rule_count;
// A constant no strict rule can find (`# no rule: WHY` in its row), sorted by name.
struct ImageConstantNoRule {
    const char* name;
    const char* why;
};
extern const ImageConstantNoRule image_constant_no_rules[];
extern const u32 image_constant_no_rule_count;

// ---- Globals whose image address the image's code gives ---------------------------------
// A global of the state area (`name - data:T` in an entries.list) may carry a rule after `@` that
// says where the image's own code reads or writes it at a fixed place (an address made by
// lui/addiu, a lui-based or gp-based load or store). The global's accessors read its address from
// guest_global_addresses (game/toolkit/entry.h), which starts at its state-area place; where the
// rule finds one place, every clause agreeing and the place lying in the image's writable data
// with the global's alignment, the start-up puts the image's address there, so our code and the
// image's code share the one variable. Clauses (comma-separated in the row, all must agree):
//   arg FUNC CALLEE K REG   the address FUNC hands in REG to its K-th call to CALLEE, on every way
//   load FUNC K / store FUNC K   the place of FUNC's K-th load / store (from 1 in address order,
//                           -1 the last) of the global's width at a fixed place
//
// The rows marked `image` (the image's own texts, tables, records and words, whose place in the
// image is not known) share these tables after the globals (from image_data_first on). Their
// places start at 0, unknown, and stay so unless a rule finds them; using one then is fatal.
// Their clauses may also name a place by an offset into the data (`load FUNC K OFF`, the access
// lies OFF bytes in), take an access of any width (a record is read in words, halves and bytes),
// and `store FUNC REG+OFF`: the address FUNC stores at REG+OFF on every way (a constructor's
// class table), and `handed CALLEE REGW WORD REG`: the address in REG at the one direct call of
// the whole image to CALLEE with WORD in REGW (a class descriptor handed to a type registry beside
// its type id; the search the entry rules' clause of that name makes). The place must lie in the
// image's loaded data, not in its code.
//
// One check refuses either kind of place where it touches something else the image holds at a
// place we know: a row whose image address is known (the bytes guest_known_data_rows gives it),
// or the image's word a constant's `word` rule reads its value from (where that rule finds it).
enum class ImageGlobalForm : u8 { arg, load, store, stored, handed };
struct ImageGlobalClause {
    ImageGlobalForm form;
    const char* function;  // handed: none (the clause reads every caller of the callee)
    u32 function_addr;   // 0 when not known (an earlier phase may bind it by name)
    const char* callee;  // arg, handed: the routine called
    u32 callee_addr;
    i16 nth;
    u8 reg;              // arg: the argument register (4..7); stored: the register of the place; handed: 4..11 (a0..t3)
    i32 offset = 0;      // load/store: how far into the data the access lies; stored: the place's offset
    u8 word_reg = 0;     // handed: the register that holds the word (4..11)
    u32 word = 0;        // handed: the word
};
struct ImageGlobalRule {
    const char* name;
    u32 index;  // its word in guest_global_addresses
    u32 size;   // its width in bytes (the row's size for the image's data)
    const char* text;
    const ImageGlobalClause* clauses;
    u32 clause_count;
    bool image = false;      // a row of the image's data
    bool typed = true;       // a typed word (a record, text or table otherwise)
    const char* no_rule = nullptr;  // the image's data: why no rule can find it, where the row says
    u32 place = 0;           // the image's data: the row's room in the state area (a stand-in's place)
    bool nul_ended = false;  // the image's data: a text ended by a NUL, `size` the most room it takes
};
extern const ImageGlobalRule image_global_rules[];
extern const u32 image_global_rule_count;
extern const u32 image_data_first;  // the first row of the image's data in image_global_rules
// Why the last start-up found no place for the image data row `index` (null when it found one or
// no image was accepted).
const char* image_data_reason(u32 index);
// The data rows whose image address is known, ascending by address, with the bytes each is known
// to cover (its type's width, its case words, the words of it that GUEST_IMAGE_SLOT lines and
// entry rules read; its first byte where nothing says more). A found place may not touch one.
struct ImageKnownRow {
    u32 addr;
    u32 size;
    const char* name;
};
extern const ImageKnownRow guest_known_data_rows[];
extern const u32 guest_known_data_row_count;
// One global rule over the accepted image: true with the place, else false with the reason.
bool image_global_find(const ImageGlobalRule& rule, u32* addr, std::string* why);
// The global phase (after the entries, before the constants): each rule gives one report line,
// `global NAME = 0xADDR (RULE)` or `global NAME unknown: REASON`; two globals found at
// overlapping places are both refused. `write` puts each place found in guest_global_addresses.
struct ImageReport;
void image_globals_phase(ImageReport& report, bool write);
// Whether the last run of the locator found global `index` (its word in guest_global_addresses).
bool image_global_found(u32 index);

// Runs one rule over the accepted image: true with the value (as its word) when it is found and
// passes its type check, else false with the reason. The constant phase runs every rule this way.
// `small_data`, when given: whether the value rests on a word of .sdata (a word of the small-data
// area counts as a literal only where no code of the image stores to it or takes its address).
bool image_rule_find(const ImageConstantRule& rule, u32* value, std::string* why, bool* small_data = nullptr);
// The value as the report prints it (a float so that it reads back exactly).
std::string image_rule_value_text(const ImageConstantRule& rule, u32 value);

// One call to CALLEE in a routine of the accepted image, with what an argument register holds
// there (`known` when the trace finds one constant word in it).
struct ImageCallArgument {
    u32 pc;
    bool known;
    u32 value;
    std::string unknown_why;  // what the register holds instead when it holds no one constant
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

// One case of an in-function jump table in a routine of the accepted image: the routine at `fn`,
// whose code ends before `fn_end`, traced from its entry with its one jump through a register
// (the table's dispatch) going on at `label` alone, so that what the routine did before the
// dispatch is known at the case. `table` is the table of case labels the caller read `label`
// from: the dispatch must jump, on every way there, through a word it loads from that table at an
// index; a jump through any other register value (a tail call through a routine's address, a
// word of another table) proves no case, and the answer is false. Gives the calls on the ways from the label to the routine's
// returns (a tail jump included), in address order, each with what its first four argument
// registers hold there (on every way that reaches the call, the ways around the table included)
// and, for a call through a register, the word of a class table its target was loaded from; the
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
// routine was entered plus an offset (its object, say); or anything else.
struct ImageCaseArg {
    enum class Is : u8 { other, word, entry };
    Is is = Is::other;
    u8 reg = 0;    // entry: the register as the routine was entered (4 = a0, ...)
    u32 word = 0;  // word: the word; entry: the offset
    bool holds(u32 w) const { return is == Is::word && word == w; }
    bool entered(u8 r) const { return is == Is::entry && reg == r && word == 0; }
};
struct ImageCaseCall {
    u32 pc;
    u32 target;  // 0 for a call through a register
    bool a0_known;
    u32 a0;
    bool slot_known = false;  // a call through a register whose target is a word of a class table
    u32 slot = 0;             // the word's offset in that table
    ImageCaseArg args[4];     // a0..a3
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
// The end of the image's routine that starts at `fn`, as far as the image's code tells: the next
// routine start after it (the target of a `jal` anywhere in the image's text, or a frame opened
// right after another routine's end), else the end of the text. 0 when `fn` lies outside the
// accepted image's text.
u32 image_routine_end(u32 fn);
// The image's code address of `e`: its entry when known, else the one an entry rule found on this
// image, else 0.
struct GuestEntry;
u32 image_entry_of(const GuestEntry& e);

// An address as the log lines print it: 0x and eight hex digits.
std::string image_hex(u32 v);
// A register as the rules and their reasons name it: 0..31 the general registers by their
// conventional names (zero, at, v0, ..., ra), IMAGE_RULE_FPR + n the FPU's fn.
std::string image_reg_name(u8 r);

// ---- What every question about the image shares -------------------------------------------
// While one lives, what the questions about the image share is made at most once and kept: the
// scan of the stores into small data (literal_word's answer for a word of .sdata) and the places
// that hold the addresses of the image's routines. The start-up step and the report each hold one
// over the locator and the give-way step after it, so the image's code is scanned once for both;
// image_locate holds one of its own. Holds nest (the outermost keeps). Nothing may change the
// image's code while one lives. After the start-up, the run keeps them too
// (image_analysis_keep_for_run).
class ImageAnalysisHold {
public:
    ImageAnalysisHold();
    ~ImageAnalysisHold();
    ImageAnalysisHold(const ImageAnalysisHold&) = delete;
    ImageAnalysisHold& operator=(const ImageAnalysisHold&) = delete;
};

// From now on, until another image is loaded or guest memory is made fresh, what the questions
// share is kept as a hold keeps it (made afresh first): the start-up step calls it, so a question a
// routine asks later in the run (a handler's case reading at its first message) scans the image's
// code at most once, and no later question scans it again. The image's code does not change after
// its start-up.
void image_analysis_keep_for_run();
// Whether a hold lives or the run keeps what the questions share (what a reader of the image's code
// outside this file may keep beside it, made once for as long).
bool image_analysis_kept();
// How many times, in this process, a whole-image fact the questions share was made (the scan of the
// stores into small data, the places that hold routines' addresses, the routine starts), for the
// benchmarks and tests that hold a question to its cost; image_analysis_scan_counted adds one.
u32 image_analysis_scans();
void image_analysis_scan_counted();

// The words of the accepted image's .sdata (their addresses, ascending) that the scan of the stores
// into small data counts as written, none of which is a literal: the scan the questions use, which
// reads only the code that may reach .sdata, or with `every_region` the same scan over all the
// image's code, which gives the same words (for tests that hold the two to that).
std::vector<u32> image_small_data_written(bool every_region);

// Where the accepted image holds the address of the code at `addr` as a value its code may call
// through a register: a word of its loaded data (outside its code), or a place in its code that
// builds the address (a `lui` of the upper half, then `addiu` or `ori` of the lower half through
// that register, or the upper half alone). The first such place, or 0 where nothing does: then no
// call through a register reaches `addr`.
u32 image_address_taken_at(u32 addr);

// ---- The address book: entries known by name ------------------------------------------------
// Binds `name` to a code address found in the image (by an entry phase). Cleared by each run.
void image_address_bind(const char* name, u32 addr);
// The address `name` has: `known` when nonzero, else the one bound this run, else 0.
u32 image_address_of(const char* name, u32 known);

// ---- The report --------------------------------------------------------------------------
struct ImageReportLine {
    const char* kind;   // "constant", "entry", ...
    std::string name;
    bool found;
    std::string value;  // as printed (floats print so they read back exactly)
    std::string how;    // the rule when found, the reason when not
    bool small_data = false;  // found: the value rests on a word of .sdata (one no code of the image stores to)
};
struct ImageReport {
    std::vector<ImageReportLine> lines;
    // "constant NAME = VALUE (RULE)" / "constant NAME unknown: REASON", then one summary line
    // per kind ("image: F of T constants found").
    std::string text() const;
};

// A phase of the locator: reads the accepted image, binds what it finds, adds its lines.
// `write`: store what it finds in guest memory (the start-up); the report alone leaves memory as
// the image has it where it can.
using ImageLocatorPhase = void (*)(ImageReport& report, bool write);
// The constant phase.
void image_constants_phase(ImageReport& report, bool write);

// Runs every phase over the image the loader accepted (nothing when none is: no line, no
// change). `write` stores the values found and keeps the reasons for the fatal.
ImageReport image_locate(bool write);
// The start-up step: image_locate(true), one log line per row and one summary line.
void image_locate_at_start_up();

// Why the rule of constant `name` found nothing in this run's image (null when the constant was
// found, has no rule reason, or no image ran the rules).
const char* image_constant_reason(const char* name);
