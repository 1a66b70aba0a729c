// Entry rules: how the start-up finds, in the user's own image, the guest address of a function
// declared GUEST_FUNCTION_ENTRY_UNKNOWN, and binds the function there, so the image's words and
// the image's own calls that hold the address reach it.
//
// One line beside the function, starting in column 0 (read by tools/gen_dispatch.py; the form
// itself is in entry_rule_form.h):
//
//   GUEST_ENTRY_RULE(fn, call CALLER K)                 the target of the K-th call of CALLER
//   GUEST_ENTRY_RULE(fn, call A 2, call B -1)           the same from several callers, which agree
//   GUEST_ENTRY_RULE(fn, slot TABLE 0xOFF)              the word at TABLE + OFF (an image table)
//   GUEST_ENTRY_RULE(fn, calls A * C)                   the one routine whose direct calls are A, any
//                                                       one routine, then C (and no others)
//   GUEST_ENTRY_RULE(fn, calls A)                       the one routine whose only direct call is A,
//                                                       where every call to A lies in a routine found
//   GUEST_ENTRY_RULE(fn, arg CALLER CALLEE K REG)      the address CALLER hands in REG (a0..a3) to its
//                                                       K-th call to CALLEE (-1 the last)
//   GUEST_ENTRY_RULE(fn, table CONSTANT 0xOFF)          the word at OFF of the class table whose address
//                                                       CONSTANT's own rule finds (a `store ... addr` row)
//   GUEST_ENTRY_RULE(fn, passes CALLEE REG WORD)        the one routine of the image that calls CALLEE
//                                                       with WORD in REG (a hash, an id); every call to
//                                                       CALLEE must show its word (as for handed)
//   GUEST_ENTRY_RULE(fn, handed CALLEE REGW WORD REG)  the address in REG (a0..a3, t0..t3) at the one
//                                                       direct call of the image to CALLEE with WORD in
//                                                       REGW (a routine registered under an id)
//   GUEST_ENTRY_RULE(fn, stores a0+4 0x7D1)            the one routine of the image that stores the word
//                                                       at REG+OFF (REG as entered) on every way through it
//   GUEST_ENTRY_RULE(fn, when CALLER 0xWORD)            the routine CALLER calls first on the way where a
//                                                       word it loaded equals WORD (a tag its dispatch
//                                                       compares), the way's last call before it joins
//                                                       the others; `... after CALLEE`: the call after
//                                                       its first, which goes to CALLEE, so; `... before
//                                                       CALLEE2`: the call right before the way's next,
//                                                       which goes to CALLEE2 (what follows is not read)
//   GUEST_ENTRY_RULE(fn, ctors A B)                     the routine of the one static initialiser of the
//                                                       image's lists of constructors that calls A and B:
//                                                       each word of the lists enters its initialiser with
//                                                       (1, 0xFFFF), as its one call
//   GUEST_ENTRY_RULE(fn, ctors A a0 WORD)               the same for the one that calls A with WORD (a hex
//                                                       word or a data row's image address) in a0
//   ... , frame 0xN                                     and the routine opens a frame of N bytes
//
// Clauses combine, and then every one must hold of the same routine: call clauses and a slot
// clause must reach one address, and a calls list beside them is a check on the routine they
// reach (it must make exactly those direct calls), where alone it searches the whole image.
// A function with identical copies (GUEST_COPIES) matches a call to any copy in a calls list;
// `NAME:N` names copy N alone (in the order its declaration lists them), as a caller or callee.
//
// Calls are counted over the caller's body (`jal`, `jalr`, the linking branches, and a `j` out
// of the body, which is a call made last) in the order its graph fixes, K from 1 at the start, -1
// the last; where two calls that may each be call K reach different routines (the arms of an
// `if`, however the compiler laid them out), the rule finds nothing. A caller or a listed callee is a function with a known entry or one that an earlier rule
// found, so rules chain; the start-up runs them until none finds more. Every rule is strict: the
// target lies in the image's text, starts a routine (the frame the rule names, any
// `addiu sp, sp, -N`, or a leaf right after the end of another routine), is not an address
// another function runs at, and every caller agrees. Otherwise the function keeps its reserved
// address and the reason is logged.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "game/toolkit/entry.h"
#include "game/toolkit/entry_rule_form.h"

enum class EntryRuleKind : u8 { call, slot, calls, arg, table, passes, handed, stores, when, ctors };
struct ImageConstantRule;

// One caller of a `call` rule (k: which call, from 1; negative from the end), or one callee of
// a `calls` rule (k unused; entry null for a `*`, which any routine matches).
// A callee of a calls list named by a function with identical copies matches a call to any of
// them: `copies` holds the copies' further addresses (a `NAME:N` names copy N alone: none).
struct GuestEntryRuleSite {
    const char* name;
    const GuestEntry* entry;
    i32 k;
    const u32* copies = nullptr;
    u32 copy_count = 0;
};

// `kind` is the clause that places the routine: call clauses (sites), else the slot, else the
// calls list (sites). A rule with call clauses may have a slot too (table not 0), and a rule that
// places its routine by call or slot may have a calls list to check it by (checks).
struct GuestEntryRule {
    const char* function;
    GuestFn fn;
    EntryRuleKind kind;
    const char* text;  // the rule as written, for the log and the report
    const GuestEntryRuleSite* sites;  // call: the callers; calls: the list; ctors: the routines it calls
    u32 site_count;
    u32 table, offset;  // a slot's image table and word (table 0: no slot)
    u32 frame;          // the frame the routine must open, or 0 for any start of a routine
    const GuestEntryRuleSite* checks;  // the direct calls the placed routine must make, in order
    u32 check_count;                   // 0: no calls list to check
    // arg: the caller is sites[0] (k: which call); arg, passes and handed: the routine called and
    // the argument register (4..7, handed also 8..11 for t0..t3) that holds the address or the word.
    // when: the caller is sites[0], `callee` the routine its way calls first (null: none named).
    const GuestEntryRuleSite* callee = nullptr;
    u8 reg = 0;
    u32 word = 0;                                // passes, handed and ctors: the word handed over (ctors: where `reg`
                                                 // is set); stores: the word stored at `offset` from `reg` (4..7)
                                                 // as the routine was entered; when: the word the caller compares
    const ImageConstantRule* table_rule = nullptr;  // table: the rule that finds the table's address
    u8 word_reg = 0;                             // handed: the register that holds the word (4..11)
    const GuestEntryRuleSite* before = nullptr;  // when: the routine the way calls next after the one wanted
};
extern const GuestEntryRule guest_entry_rules[];  // ends with a null function
extern const u32 guest_entry_rule_count;

// The image's code as the rules read it: the loaded image's .text section (where its routines
// start and end: image_routines.h).
struct ImageText {
    u32 start = 0, end = 0;  // end exclusive; both 0 when no image with a text section is loaded
    bool contains(u32 a) const { return a >= start && a < end && (a & 3u) == 0; }
};
ImageText image_text_of_loaded_image();

// The search of the `handed` clause, which the entry rules and the rules of the image's own data
// share (a class descriptor is handed beside its type id as a create routine is): over `text`,
// the address in `reg` (4..11, a0..t3) at the one direct call of the image to `callee` whose
// `word_reg` holds `word`. Every routine that calls the callee is traced; one that cannot be, two
// calls with the word, none, or an address that is no one constant on every way to the call find
// nothing, with the reason. So does any call the search cannot tell from the one: a call whose
// `word_reg` holds no one constant, a direct call to the callee in code no traced caller holds,
// and (where the image holds the callee's address, image_address_taken_at) any call through a
// register. The image's routines are listed once, at the first search.
class ImageHandedSearch {
public:
    explicit ImageHandedSearch(const ImageText& text);
    ~ImageHandedSearch();
    ImageHandedSearch(const ImageHandedSearch&) = delete;
    ImageHandedSearch& operator=(const ImageHandedSearch&) = delete;
    bool find(u32 callee, const char* callee_name, u8 word_reg, u32 word, u8 reg, u32* found, std::string* why);

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct EntryRuleOutcome {
    bool ran = false;    // the start-up step evaluated the rule
    u32 addr = 0;        // the address found, 0 when none
    bool bound = false;  // the function was bound there
    std::string reason;  // why nothing was found
};

// The engine, over any table of rules: runs them over `text` to a fixed point and binds each
// address found (dispatch_bind); an address that already runs another function is refused. The
// outcome of rule i goes to outcomes[i]. With no text nothing runs. Returns how many were found.
u32 entry_rules_run(const GuestEntryRule* rules, u32 count, const ImageText& text, std::vector<EntryRuleOutcome>& outcomes);
// The generated rules over `text`, and over the loaded image.
u32 game_entry_rules_run(const ImageText& text);
u32 game_entry_rules_run();
// What the last run over the guest memory as it is now made of rule `index` (a rule that never
// ran there: not run, nothing found).
const EntryRuleOutcome& guest_entry_rule_outcome(u32 index);
// The address a rule found for `fn` at that run, or 0.
u32 guest_found_entry(GuestFn fn);

// The image locator's first phase (image_rules.h): the generated rules over the accepted image;
// each address found is bound by name for the constant rules after it, and each rule gives one
// report line, `entry NAME = 0xADDRESS (RULE)` or `entry NAME unknown: REASON`, which the
// start-up logs and `ondrel --image-report` prints with `image: F of T entries found`.
struct ImageReport;
void entry_rules_phase(ImageReport& report, bool write);
