// Where the image's routines are: the image's text, where its routines start and end as its code
// tells, and where the image holds the address of a routine (a call through a register can reach
// only such a routine). Each of these is made once per image for every reader (image_facts.h); the
// analysis's own declarations of them are in image_routines_model.h.
#pragma once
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

