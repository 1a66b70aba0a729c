// The declaration forms of translated functions and the types of the generated names.
//
// Every game source includes the generated header of its own directory ("game/<dir>/entries.h",
// made by tools/gen_dispatch.py in the build tree), which declares the prototypes of the
// directory's functions and an `entry::` constant for each function and each row of the
// directory's entries.list. See game/README.md for the forms and examples.
#pragma once
#include <initializer_list>
#include "runtime/core/cpu_context.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/log.h"
#include "runtime/core/types.h"
#include "game/toolkit/read_record.h"

// A guest code entry: its address and the translated function built for it (null while the
// callee is not built). Converts to its address. The address is the image's entry when it is
// known; a function the image reaches at an address we do not know yet has one of the reserved
// code addresses instead (RESERVED_CODE_START..END, given by the generator, with a dispatch row
// there); only a function our own code alone calls (GUEST_FUNCTION_DIRECT) has 0.
struct GuestEntry {
    u32 addr;
    GuestFn fn;
    bool built;
    constexpr operator u32() const { return addr; }
};

// A typed global of the game image at a fixed guest address. `unknown` names a constant of the
// image whose value is not known yet (a `= ?` row of an entries.list): the start-up step marks
// its place (`guest_constant_mark_unknown`), and reading it while the mark stands is fatal with
// its name. A test that stores a value there stands in for the image. For every other global
// `unknown` is null, a compile-time constant, so the check costs nothing.
template <typename T>
struct GuestVar {
    u32 addr;
    const char* unknown = nullptr;
    T get() const;
    void set(T v) const;
};

// The marks: a signalling NaN for a float (no arithmetic produces one), and the low bytes of
// the same word for the integer types.
constexpr u32 GUEST_UNKNOWN_WORD = 0x7FA5C0DEu;
template <typename T>
constexpr T guest_unknown_mark() {
    return static_cast<T>(sizeof(T) == 4 ? GUEST_UNKNOWN_WORD : sizeof(T) == 2 ? 0xC0DEu : 0xDEu);
}
[[noreturn]] void guest_constant_unknown(const char* name);
template <typename T>
inline T guest_checked(const GuestVar<T>& v, T raw) {
#ifdef ONDREL_RECORD_READS
    if (v.unknown != nullptr) guest_read_note(v.unknown);
#endif
    if (v.unknown != nullptr && raw == guest_unknown_mark<T>()) guest_constant_unknown(v.unknown);
    return raw;
}

template <> inline u8 GuestVar<u8>::get() const { return guest_checked(*this, rd8(addr)); }
template <> inline i8 GuestVar<i8>::get() const { return guest_checked(*this, (i8)rd8(addr)); }
template <> inline u16 GuestVar<u16>::get() const { return guest_checked(*this, rd16(addr)); }
template <> inline i16 GuestVar<i16>::get() const { return guest_checked(*this, (i16)rd16(addr)); }
template <> inline u32 GuestVar<u32>::get() const { return guest_checked(*this, rd32(addr)); }
template <> inline i32 GuestVar<i32>::get() const { return guest_checked(*this, (i32)rd32(addr)); }
template <> inline float GuestVar<float>::get() const {
#ifdef ONDREL_RECORD_READS
    if (unknown != nullptr) guest_read_note(unknown);
#endif
    if (unknown != nullptr && rd32(addr) == GUEST_UNKNOWN_WORD) guest_constant_unknown(unknown);
    return rdf(addr);
}
template <> inline void GuestVar<u8>::set(u8 v) const { wr8(addr, v); }
template <> inline void GuestVar<i8>::set(i8 v) const { wr8(addr, (u8)v); }
template <> inline void GuestVar<u16>::set(u16 v) const { wr16(addr, v); }
template <> inline void GuestVar<i16>::set(i16 v) const { wr16(addr, (u16)v); }
template <> inline void GuestVar<u32>::set(u32 v) const { wr32(addr, v); }
template <> inline void GuestVar<i32>::set(i32 v) const { wr32(addr, (u32)v); }
template <> inline void GuestVar<float>::set(float v) const { wrf(addr, v); }

// True once the image has given the constant: its place no longer holds the unknown mark. Start-up
// code asks this before it reads a constant it can do without, so that a run goes on (and says
// what it left out) instead of stopping at the first word the image has not given yet.
template <typename T>
inline bool guest_constant_given(const GuestVar<T>& v) {
    if constexpr (sizeof(T) == 4)
        return rd32(v.addr) != GUEST_UNKNOWN_WORD;
    else if constexpr (sizeof(T) == 2)
        return rd16(v.addr) != guest_unknown_mark<u16>();
    else
        return rd8(v.addr) != guest_unknown_mark<u8>();
}

// Writes the mark of an unknown constant into its place.
template <typename T>
inline void guest_constant_mark_unknown(const GuestVar<T>& v) {
    if constexpr (sizeof(T) == 4)
        wr32(v.addr, GUEST_UNKNOWN_WORD);
    else if constexpr (sizeof(T) == 2)
        wr16(v.addr, 0xC0DEu);
    else
        wr8(v.addr, 0xDEu);
}

// ---- The state area's start values (generated from the entries.list rows) -------------------
// Writes every start value of the state area: the image's constants whose values are known, and
// the mark in those whose values are not. The program runs it once the image is loaded; tests
// run it on fresh memory (GuestFixture::SetUp), so both start from the same state.
void guest_state_start_values_install();
// The constants of the image whose value is not known yet (ends with a null name); listed by a
// test so the gap stays visible.
extern const char* const guest_unknown_constants[];
extern const u32 guest_unknown_constant_count;

// Every data row of the entries.lists by address (its image address where known, else its
// state-area place), ascending; ends with a null name.
struct GuestDataRow {
    u32 addr;
    const char* name;
};
extern const GuestDataRow guest_data_rows[];
extern const u32 guest_data_row_count;
// The name of the data row that starts at `addr` (a row of the image's data at the place the
// start-up found for it included), or null.
const char* guest_data_row_at(u32 addr);
// The class tables our start-up fills, by address: each row's address point, the bytes it keeps
// before that point and the bytes from it on (the slots its class has). Ends with a null name.
struct GuestClassTableRow {
    u32 addr, before, size;
    const char* name;
};
extern const GuestClassTableRow guest_class_table_rows[];
extern const u32 guest_class_table_row_count;

// ---- Declaration forms (parsed line by line by the generator; keep each on one line) --------
// One entry address.
#define GUEST_FUNCTION(name, addr) GUEST_ROUTINE_DEFINITION(name)
// Identical copies of one routine at several addresses: one function, `entry` ignored.
#define GUEST_COPIES(name, ...) GUEST_ROUTINE_DEFINITION(name)
// One function entered at several labels: GUEST_LABEL(name) gives the `name_label` enum (fatal for any other
// entry); a label whose register state is not known calls the generated label_fatal(ctx, at) (game/README.md).
#define GUEST_REGION(name, ...) GUEST_ROUTINE_DEFINITION(name)
#define GUEST_LABEL(name) name##_label_of(ctx, entry)
// The label of an in-function jump table: word `index` of the table at `table` in the image.
#define GUEST_LABEL_AT(name, table, index) name##_label_of(ctx, rd32((table) + 4u * (index)))
// Reached by the image through an address that is not known yet (listed by a test).
#define GUEST_FUNCTION_ENTRY_UNKNOWN(name) GUEST_ROUTINE_DEFINITION(name)
// Called only by our own code; has no guest entry (entry:: constant with address 0).
#define GUEST_FUNCTION_DIRECT(name) GUEST_ROUTINE_DEFINITION(name)

// A source file's static initialiser: the routine `name` (a0 = 1 constructs, a0 = 0 destroys,
// a1 must be 0xFFFF; any other pair does nothing) and the two wrappers `name_ctor` and
// `name_dtor` that the image's constructor and destructor lists reach. Give the three entries
// in that order, or none while they are not known. The body that follows sees `construct`.
#define GUEST_STATIC_INIT(name, ...)                                                         \
    static void name##_body(CpuContext& ctx, bool construct);                                \
    void name(CpuContext& ctx, u32) {                                                        \
        GUEST_ROUTINE_MARK(name)                                                             \
        if (ctx.a1() != GUEST_STATICS_PRIORITY || ctx.a0() > 1u) return;                      \
        guest_static_init_ran(&name, ctx.a0() == 1u);                                         \
        name##_body(ctx, ctx.a0() == 1u);                                                     \
    }                                                                                        \
    void name##_ctor(CpuContext& ctx, u32) { guest_static_wrapper(ctx, &name, 1u); }        \
    void name##_dtor(CpuContext& ctx, u32) { guest_static_wrapper(ctx, &name, 0u); }        \
    static void name##_body([[maybe_unused]] CpuContext& ctx, [[maybe_unused]] bool construct)

constexpr u32 GUEST_STATICS_PRIORITY = 0xFFFF;
// The wrappers' body: enter the routine with (construct, 0xFFFF). Where the routine gives way to the
// image's own code (the start-up put an override at its entry), the image's routine runs there, and
// the wrapper notes the construct or destroy that our body would have noted.
void guest_static_wrapper(CpuContext& ctx, GuestFn routine, u32 construct);

// Every static initialiser (generated from the declarations, ordered by source path and line;
// ends with a null name): its routine and wrappers, and whether the image's constructor and
// destructor lists can reach each wrapper (its address is known).
struct GuestStaticInit {
    const char* name;
    GuestFn routine, ctor, dtor;
    u32 ctor_addr, dtor_addr;  // the wrappers' entries (reserved addresses where not known)
    u32 routine_addr;          // the routine's entry (its reserved address where not known)
    bool ctor_known, dtor_known;
};
extern const GuestStaticInit guest_static_inits[];
extern const u32 guest_static_init_count;
// Notes that `routine` has just been entered to construct or destroy (the routine calls it).
void guest_static_init_ran(GuestFn routine, bool construct);
// How often initialiser `index` (into guest_static_inits) has constructed and destroyed since
// the process started or the last reset; the order in which they constructed.
u32 guest_static_init_constructs(u32 index);
u32 guest_static_init_destroys(u32 index);
u32 guest_static_init_constructed_count();   // constructs noted so far
u32 guest_static_init_constructed_at(u32 k);  // the initialiser of the k-th one
u32 guest_static_init_destroyed_count();
u32 guest_static_init_destroyed_at(u32 k);
void guest_static_init_counts_reset();  // tests: a fresh process's counts
// The start-up's own part of the static initialisers, on the main thread around the image's
// lists: before the constructor list, every initialiser whose constructor wrapper the image's
// list cannot reach (no known address) constructs, in the order of guest_static_inits; after the
// destructor list, every constructed initialiser whose destructor wrapper the list cannot reach
// destroys, last constructed first.
void game_statics_construct(CpuContext& ctx);
void game_statics_destroy(CpuContext& ctx);

// ---- Placeholders (rows of kind `placeholder` in an entries.list) --------------------------
// The generated function of each row stops the run, naming the placeholder and why the image's
// code does not run in place of its callers. A row marked harmless (`# harmless: WHY`) instead
// logs "placeholder: <name> is not built yet" the first time it is reached and returns v0 = 0.
// A test may give a placeholder a stand-in (`stand_in`), which then runs in its place wherever
// the placeholder is reached (by name or by address).
struct GuestPlaceholder {
    const char* name;
    u32 addr;  // its entry, or its reserved code address when the entry is not known
    const char* harmless;  // why its 0 loses nothing; null: a run cannot go past it
    LogOnce said;  // its one line given in this run
    GuestFn stand_in;  // null outside tests
};
extern GuestPlaceholder guest_placeholders[];  // ends with a null name
extern const u32 guest_placeholder_count;
void guest_placeholder_reached(CpuContext& ctx, u32 index);
// Test support: makes `fn` run in place of the placeholder `name` (null: the placeholder's own
// behaviour again). False when no placeholder has that name.
bool guest_placeholder_stand_in(const char* name, GuestFn fn);
// Test support for built functions without any guest address (GUEST_FUNCTION_DIRECT): no address
// exists to register a double at, so a test names the function itself. While built calls are
// routed (a test has doubles), gcall to such a function runs its stand-in when one is set. Null
// `fn` removes it.
void guest_unknown_entry_stand_in(GuestFn original, GuestFn fn);
void guest_unknown_entry_stand_ins_clear();
void guest_reach_unknown_entry(CpuContext& ctx, GuestFn original);

// ---- Handing a translated function to someone who calls it back by address -----------------
// The address to give the system or another guest routine for `e`: its entry when known, else
// its reserved code address; call_addr reaches the function at either.
constexpr u32 guest_entry_address(const GuestEntry& e) { return e.addr; }

// The functions declared entry-unknown (generated with the dispatch table): name, reserved code
// address, function. The list ends with a row whose name is null.
struct GuestUnknownEntry {
    const char* name;
    u32 addr;
    GuestFn fn;
};
extern const GuestUnknownEntry guest_unknown_entries[];
extern const u32 guest_unknown_entry_count;
// Built functions that nothing reaches: no known entry, no caller in our code, no table slot
// (generated; ends with a null name). Listed by a test so each gets wired or its caller built.
extern const char* const guest_unreached_functions[];
extern const u32 guest_unreached_function_count;

// ---- Class tables and handler words our code fills (read by the generator; one line each) ----
// The word at `offset` bytes into `table` holds the guest address of `fn`, a translated function
// or a placeholder. `table` is a global of an entries.list that has no image address yet (a class
// table `name - data BYTES`, or a handler word `name - data:u32`); the image fills its own tables.
// Every word of such a table has one line, next to the class it belongs to.
#define GUEST_TABLE_SLOT(table, offset, fn) static_assert((offset) % 4u == 0u && sizeof(&::fn) != 0u, #table);
// Which function sits in that word is not known: it holds a generated stub that stops with a
// fatal naming the table and the slot.
#define GUEST_TABLE_SLOT_UNKNOWN(table, offset) static_assert((offset) % 4u == 0u, #table);
// A run of such words: every slot from `first` up to (not including) `end`, each with its own stub.
#define GUEST_TABLE_SLOTS_UNKNOWN(table, first, end) static_assert((first) % 4u == 0u && (end) > (first), #table);

// The class takes that word from its base, whose table the image holds at a known address
// (`base`, a data row of an entries.list with an image address): the start-up copies the word the
// base's table holds at the same offset into it once the image is in place, so a call through the
// slot reaches what the image's base class has there. Until then (or where that word is no code
// address of the image) it holds a generated stub that stops naming the table, the slot and the base.
#define GUEST_TABLE_SLOT_FROM_BASE(table, offset, base) static_assert((offset) % 4u == 0u, #table);
// The same for a slot the class's own table in the image decides, where only a rule finds that
// table: `own` is the u32 constant that holds its address (its rule reads the constructor's store
// of it, ending in `addr`). The start-up copies the word at the same offset of that table; while
// the constant is not found, or the word is no code address of the image, the slot is a stub that
// stops naming the table, the slot and the constant.
#define GUEST_TABLE_SLOT_FROM_IMAGE(table, offset, own) static_assert((offset) % 4u == 0u, #table);

// One slot of the list the generator makes from those lines.
struct GuestTableSlot {
    const char* table;
    u32 table_addr;
    u32 offset;
    const char* function;     // empty for a slot whose function is not known
    const GuestEntry* entry;  // the function, or the stub of an unknown slot
};
extern const GuestTableSlot guest_table_slots[];  // ends with a null table name
extern const u32 guest_table_slot_count;
// The slots taken from a base's table in the image (GUEST_TABLE_SLOT_FROM_BASE lines) or from the
// class's own table there (GUEST_TABLE_SLOT_FROM_IMAGE lines).
struct GuestBaseSlot {
    const char* table;
    u32 table_addr;
    u32 offset;
    const char* base;
    u32 base_addr;
    const GuestEntry* stub;  // what the slot holds while the image gives no word there
    bool own;                // base_addr is a constant that holds the address of the class's own image table
};
extern const GuestBaseSlot guest_base_slots[];  // ends with a null table name
extern const u32 guest_base_slot_count;
// The start-up step that fills every slot with guest_entry_address of its entry. The program runs
// it once guest memory and the image are in place, before the game's first thread; tests run it
// in their fixture.
void game_tables_install();

// ---- Words of the image's own tables that hold code addresses of built routines ------------
// GUEST_IMAGE_SLOT(table, 0xOFF, fn): the word at `offset` bytes into `table`, a table the image
// holds (a data row of an entries.list with an image address: a class table, a handler word, an
// action table), holds the image's own code address of `fn`, a routine built here. One line each,
// next to the class it belongs to; the generator lists them all.
#define GUEST_IMAGE_SLOT(table, offset, fn) static_assert((offset) % 4u == 0u && sizeof(&::fn) != 0u, #table);

struct GuestImageSlot {
    const char* table;
    u32 table_addr;
    u32 offset;
    const char* function;
    GuestFn fn;
};
extern const GuestImageSlot guest_image_slots[];  // ends with a null table name
extern const u32 guest_image_slot_count;

// What the start-up step made of each such word.
enum class ImageSlotState : u8 {
    empty,     // the word is 0: nothing to bind (fresh memory without an image)
    bound,     // the address the word holds runs the described routine
    not_code,  // the word is no code address of the image: logged, left unbound
    taken,     // another function already runs at that address: logged, left alone
    disputed,  // another word names the same address for another routine: logged, neither is bound
};
// The start-up step for those words: from now on the address each word holds runs its routine.
// Then it copies into each slot of ours taken from a base, or from the class's own image table, the
// word that table holds there (a word that is no code address of the image leaves its stub; not 0: logged).
// A word that is no code address of the image, or whose address already runs another function,
// or that another word names for another routine, is logged and left alone, so reaching it ends
// in the unknown-address fatal (or runs what runs there). Returns the number of words bound.
u32 game_image_slots_bind();
ImageSlotState guest_image_slot_state(u32 index);

// The whole start-up step of the game side, in the order the program runs it: the state area's
// start values, the image's constants its code gives (game/toolkit/image_rules.h), the class tables and handler words our code fills, then the image's own tables'
// words bound to their routines.
void game_start_up();
