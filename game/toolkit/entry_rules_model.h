// The entry rules' own declarations: how a routine's direct calls stand to a `calls` list
// (entry_rules_calls.cpp), which the rules of `calls` lists and the lists checked beside another
// clause both ask.
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include "game/toolkit/entry_rules.h"
#include "runtime/core/types.h"

namespace image_analysis {
enum class CallsFit {
    fits,
    foreign,  // a call the list does not name, a listed call made nowhere, or too few calls
    misfit,   // the calls are the list's, but no placing of them keeps the list's order
    unread,   // the body's graph could not be made (a call on a condition)
    unsure,   // a shape the order is not read on, or past the budget: the answer is not known
};
// How the direct calls at `sites` (to `targets`) of the body [start, end) stand to the list `want`,
// whose places `list` names.
CallsFit calls_fit(const std::vector<std::vector<u32>>& want, const GuestEntryRuleSite* list, u32 start, u32 end, const u32* sites,
                   const u32* targets, size_t n, std::string* why);
}  // namespace image_analysis
