// The image's tables of case labels: the jump tables of switches in the image's own routines
// (entries.list rows `name 0xADDR data cases WORDS`). Each word holds a label inside the image's
// routine that owns the switch, not the entry of a routine, so the image's code there expects
// that routine's registers and frame. A word is called from our code only where a routine of ours
// runs at the address it holds (a GUEST_IMAGE_SLOT the start-up bound there, or a region label
// of ours); any other word stops with a fatal that names the case, the table and the handler.
#pragma once
#include "game/toolkit/call.h"

struct GuestCaseTable {
    const char* name;
    u32 addr;
    u32 words;
};
extern const GuestCaseTable guest_case_tables[];  // generated; ends with a null name
extern const u32 guest_case_table_count;

// The table whose words lie at `addr` (its first word's address), or null.
const GuestCaseTable* guest_case_table_at(u32 addr);
// Whether `addr` lies in one of the tables of case labels (a word of one).
bool guest_case_table_holds(u32 addr);
// The routine of ours that word `index` of the table at `table` reaches, or null: the word holds
// a code address of the image where a function of ours runs (not the image's own code).
GuestFn guest_case_routine(u32 table, u32 index);
// "HANDLER: case INDEX of TABLE holds 0xWORD, where no routine of ours starts (...)": the fatal of
// a case without a routine of ours.
[[noreturn]] void guest_case_fatal(u32 table, u32 index, const char* handler);
// The start-up step (after the image's table words are bound and the routines that give way are
// chosen): every word of each table that holds an address of the image where no routine of ours
// runs is marked in the runtime, so no call from host code starts the image's code there.
// Returns the number of words marked.
u32 game_case_tables_mark();

// Calls the routine word `index` of the image's case table `table` reaches, with `args`, from the
// handler named `handler` (its name, for the fatal); v0 its answer. `index` must lie in the
// table (the handler checks its range first, as the image's code does).
template <typename... A>
inline u32 gcall_case(CpuContext& ctx, u32 table, u32 index, const char* handler, A... args) {
    if (guest_case_routine(table, index) == nullptr) guest_case_fatal(table, index, handler);
    return gcall_addr(ctx, rd32(table + 4u * index), args...);
}
