// Where the image's routines are: the image's text, where its routines start and end as its code
// tells, and where the image holds the address of a routine (a call through a register can reach
// only such a routine). Each of these is made once per image for every reader (image_facts.h); the
// analysis's own declarations of them are in image_routines_model.h.
#pragma once
#include <string>
#include <vector>
#include "runtime/core/types.h"

// (The image's text itself, ImageText and image_text_of_loaded_image, is declared in
// entry_rules.h and made here.)

// The end of the image's routine that starts at `fn`, as far as the image's code tells: the next
// routine start after it (the target of a `jal` anywhere in the image's text, or a frame opened
// right after another routine's end), else the end of the text. 0 when `fn` lies outside the
// accepted image's text.
u32 image_routine_end(u32 fn);
// The image's code address of `e`: its entry when known, else the one an entry rule found on this
// image, else 0.
struct GuestEntry;
u32 image_entry_of(const GuestEntry& e);

// Where the accepted image holds the address of the code at `addr` as a value its code may call
// through a register: a word of its loaded data (outside its code), or a place in its code that
// builds the address from a constant (a `lui`'s upper half, or a data word loaded from a place
// the code names, moved on by additions in one register or several, or used as it is), followed
// along every way the code goes on. Where the code loses an upper half before it is moved on (a
// jump through a register, ways that meet with another value), every address one offset from it
// reaches counts, at the place it was lost. The first such place, or 0 where nothing does: then
// no call through a register reaches `addr`. Made from the image as it was loaded (at its start-up).
u32 image_address_taken_at(u32 addr);
// The place image_address_taken_at gave, for a reason: "at 0x%08X", and where the scan's budget
// stopped it there (what it held there counts as taken), the budget named too.
std::string image_address_place(u32 at);

// ---- Budgets of the analysis ----------------------------------------------------------------
// A budget of the image's analysis that ran out on the loaded image: `name` is a phrase that the
// reason of every rule it made refuse holds, `what` says what it stopped. Noted once per name and
// image.
void image_budget_spent(const char* name, const std::string& what);
// The line the report and the start-up log begin with where a budget of the analysis ran out:
// each budget that ran out on the loaded image or that one of `reasons` (the reasons of the rules
// that found nothing) names, with what it stopped and how many of the reasons name it. Empty
// where none did.
std::string image_budgets_line(const std::vector<const std::string*>& reasons);

