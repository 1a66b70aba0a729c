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
//
// This header also brings in the headers of the other questions the analysis answers (see
// game/README.md, "The toolkit"), so a caller that asks several of them includes one header.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "runtime/core/types.h"
#include "game/toolkit/image_cases.h"
#include "game/toolkit/image_facts.h"
#include "game/toolkit/image_globals.h"
#include "game/toolkit/image_routines.h"
#include "game/toolkit/image_small_data.h"
#include "game/toolkit/image_texts.h"
#include "game/toolkit/image_trace.h"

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
    made,     // operand FUNC OP into CALLEE K FREG: the constant operand of the OP whose result FUNC hands in FREG
              // (f12..f15) to its K-th call to CALLEE, in code that runs straight from the OP to the call
    answer,   // arg FUNC CALLEE K REG from REG2: argument REG2 of the call whose answer (v0) FUNC hands in REG
              // to its K-th call to CALLEE (a name hashed, and its hash handed on): `source_reg` is REG2
    scale,    // scale FUNC K...: the one constant float by which every mul.s of FUNC multiplies one of the whole
              // numbers K (the factors of a colour fill; `factors`, `factor_count`), each K met
    factors,  // factors FUNC GLOBAL+OFF SCALE: the four whole factors 0..255 of the products FUNC stores at the
              // image address OFF (and +4, +8, +12), each a mul.s of its factor and the float at SCALE (`scale_at`),
              // packed the first in the low byte
    below,    // store FUNC REG+OFF below CALLEE K: what FUNC stores at REG+OFF on the way where the f0 of its K-th call
              // to CALLEE came out below the constant its one compare of that f0 holds it against (callee and nth
              // set), where the other way stores that f0 there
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
    // `else VALUE` after the rule: where the rule finds nothing the constant keeps our value
    // (`ours`, as its word), which the start-up wrote in its place, instead of the mark.
    bool has_ours = false;
    u32 ours = 0;
    // answer: the argument register (a0..a3) of the call that made the argument the rule follows.
    u8 source_reg = 0;
    // scale: the fill's factors as the floats' words; factors: the image address of the scale.
    const u32* factors = nullptr;
    u8 factor_count = 0;
    u32 scale_at = 0;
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

// Runs one rule over the accepted image: true with the value (as its word) when it is found and
// passes its type check, else false with the reason. The constant phase runs every rule this way.
// `small_data`, when given: whether the value rests on a word of .sdata (a word of the small-data
// area counts as a literal only where no code of the image stores to it or takes its address).
bool image_rule_find(const ImageConstantRule& rule, u32* value, std::string* why, bool* small_data = nullptr);
// The value as the report prints it (a float so that it reads back exactly).
std::string image_rule_value_text(const ImageConstantRule& rule, u32 value);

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
    bool ours = false;        // not found, and the row's value of ours stands (`value`; `how` the reason)
};
struct ImageReport {
    std::vector<ImageReportLine> lines;
    // "constant NAME = VALUE (RULE)" / "constant NAME = VALUE (ours; REASON)" / "constant NAME
    // unknown: REASON", then one summary line per kind ("image: F of T constants found").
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

