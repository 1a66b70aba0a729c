// Globals and the image's own data rows whose place the image's code gives: the rules (`@` after a
// `data` or `image` row of an entries.list), the check of a found place, and the phase of the
// locator that runs them (after the entries, before the constants).
#pragma once
#include <string>
#include <vector>
#include "runtime/core/types.h"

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
//   operand FUNC OP into CALLEE K FREG   the fixed place of the float that the OP whose result
//                           FUNC hands in FREG to its K-th call to CALLEE reads beside its constant
//
// The rows marked `image` (the image's own texts, tables, records and words, whose place in the
// image is not known) share these tables after the globals (from image_data_first on). Their
// places start at 0, unknown, and stay so unless a rule finds them; using one then is fatal.
// Their clauses may also name a place by an offset into the data (`load FUNC K OFF`, the access
// lies OFF bytes in), take an access of any width (a record is read in words, halves and bytes),
// and `store FUNC REG+OFF`: the address FUNC stores at REG+OFF on every way (a constructor's
// class table), and `handed CALLEE REGW WORD REG`: the address in REG at the one direct call of
// the whole image to CALLEE with WORD in REGW (a class descriptor handed to a type registry beside
// its type id; the search the entry rules' clause of that name makes), and `beside FUNC CALLEE REGW
// WHAT REG`: the address in REG at the one call FUNC makes to CALLEE with WHAT (a word, or the image
// address of a data row) in REGW, as the constants' form of that name tells the calls apart. The
// place must lie in the image's loaded data, not in its code.
//
// One check refuses either kind of place where it touches something else the image holds at a
// place we know: a row whose image address is known (the bytes guest_known_data_rows gives it),
// or the image's word a constant's `word` rule reads its value from (where that rule finds it).
// `made` (operand FUNC OP into CALLEE K FREG): the fixed place of the float that the OP whose result
// FUNC hands in FREG to its K-th call to CALLEE reads beside its constant operand.
// `jumps FUNC REG+OFF` (the image's data only): the table of case labels of FUNC's switch on the
// word at REG+OFF (REG as FUNC was entered), as image_jump_table reads a dense switch, the table's
// bound the row's words (its size over 4).
enum class ImageGlobalForm : u8 { arg, load, store, stored, handed, made, beside, jumps };
struct ImageGlobalClause {
    ImageGlobalForm form;
    const char* function;  // handed: none (the clause reads every caller of the callee)
    u32 function_addr;   // 0 when not known (an earlier phase may bind it by name)
    const char* callee;  // arg, handed, beside: the routine called
    u32 callee_addr;
    i16 nth;
    u8 reg;              // arg, beside: the argument register (4..7); stored, jumps: the register of the place; handed: 4..11 (a0..t3)
    i32 offset = 0;      // load/store: how far into the data the access lies; stored, jumps: the place's offset
    u8 word_reg = 0;     // handed, beside: the register that holds the word (4..11; beside 4..7)
    u32 word = 0;        // handed, beside: the word
    u8 op = 0;           // made: the mips::Op of the operation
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
// Rules over the accepted image as the start-up settles them, overlaps between their found places
// included: (*found)[i] rule i's place, 0 where it has none and (*whys)[i] says why; false when no
// image was accepted.
bool image_global_places(const ImageGlobalRule* rules, u32 count, std::vector<u32>* found, std::vector<std::string>* whys);
// The global phase (after the entries, before the constants): each rule gives one report line,
// `global NAME = 0xADDR (RULE)` or `global NAME unknown: REASON`; two globals found at
// overlapping places are both refused. `write` puts each place found in guest_global_addresses.
struct ImageReport;
void image_globals_phase(ImageReport& report, bool write);
// Whether the last run of the locator found global `index` (its word in guest_global_addresses).
bool image_global_found(u32 index);
