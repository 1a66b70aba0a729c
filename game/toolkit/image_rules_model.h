// The constant rules' own steps that the rules of the globals and of the image's data share (the
// arg and store forms of a global's clause are a constant rule's), and what the locator asks of the
// globals' phase. The analysis's own header.
#pragma once
#include <string>
#include <utility>
#include <vector>
#include "game/toolkit/image_trace_model.h"

namespace image_analysis {
// What the rule finds, with no type check; and with it (image_rule_find is the latter over fresh traces).
bool rule_evaluate(const ImageConstantRule& r, TraceCache& traces, u32* out, std::string* why);
bool rule_find(const ImageConstantRule& r, TraceCache& traces, u32* out, std::string* why);
// The address `name` has (image_address_of: `known`, else the one an entry phase bound), or 0
// with the reason.
u32 entry_of_name(const char* name, u32 known, std::string* why);
// The width in bytes of a row's type.
u32 type_size(ImageValueType t);
// A run of the locator forgets the globals an earlier run found, and the `handed` search the
// globals' rules share is dropped at its start and end.
void globals_found_forget();
void handed_search_drop();
// The rule's routine's float operation that a `made` rule names (the OP whose result it hands in
// FREG to its K-th call to CALLEE): the place of its operand beside the constant, a float variable
// of the image loaded from a fixed address (a row of the image's data found by that operand).
bool made_operand_place(const ImageConstantRule& r, TraceCache& traces, u32* out, std::string* why);
// Set where a value a rule found came from a word of .sdata no code stores to; a rule's find clears it.
extern bool g_small_data_read;
// The one value of a list of sites (`noun` names a site, `place` what follows it), or false with
// the reason where a site holds no constant or two differ.
bool one_value(const std::vector<std::pair<u32, Val>>& sites, const std::string& noun, const std::string& place, u32* out,
               std::string* why);
// The colour-fill forms (image_rules_fills.cpp).
bool fill_scale(const ImageConstantRule& r, const Trace& t, u32* out, std::string* why);
bool fill_factors(const ImageConstantRule& r, const Trace& t, u32* out, std::string* why);
}  // namespace image_analysis
