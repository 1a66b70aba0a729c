// Publishes the session settings as developer-console variables (plus the two session commands).
// Every variable is bound to the guest word the game itself reads, so the console and the game
// see one value. The registrations run in one fixed order from a table; the player limit goes
// through the runtime hook that widens its upper bound before it is registered.
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "runtime/shell/server_hooks.h"

namespace {
// Chooses the console registration call in add. Limit is an Int whose maximum first passes through
// the runtime hook.
enum class Kind : u8 { Int, Float, Bool, Text, Command, Limit };

// What follows a registration, in the listed order.
enum Extra : u8 {
    NONE = 0,
    NOTIFY_HELP,  // dirty-byte notification, then help
    HELP,
    HELP_FLAG,
    FLAG_HELP,
    FLAG,
    BUILT_HELP,  // help formatted at run time
};

// The largest signed 32-bit value, so in practice no upper limit. rotation_count is registered
// with it, which is why the rotation code must clamp the count before it reads its table.
constexpr u32 INT_TOP = 0x7FFFFFFFu;
constexpr u32 DIRTY = 6;
// The maximum the hook starts from; it stands if the hook leaves a3 alone.
constexpr u32 LIMIT_BEFORE_HOOK = 6;
constexpr u32 NAME_TEXT_CAPACITY = 16;
constexpr u32 HELP_BUFFER = 128;
constexpr u32 HELP_ARGUMENT = 15;

// One registration. The meaning of lo and hi depends on kind: plain numbers for Int and Limit,
// guest addresses of floats for Float, and unused for Bool, Text and Command. The help field is 0
// in rows whose extra never reads it: NONE, FLAG and BUILT_HELP.
struct Row {
    Kind kind;
    u32 value;  // value address, or the handler's guest entry for a command
    u32 lo;     // int minimum, or the address of the float minimum (0: 0.0)
    u32 hi;     // int maximum, or the address of the float maximum
    Extra extra;
    u32 help;
};

u32 sr(u32 off) { return entry::save_record + off; }

// Row order is registration order, and a row finds its name only by position in name_of, so a row
// and its name must move together. NOTIFY_HELP appears only on save-record rows, because the byte
// it hands over belongs to that record. The save-record rows at 3112, 3344, 3472 and 3624 do
// without it.
const Row* rows() {
    using namespace entry;
    static const Row table[] = {
        {Kind::Int, sr(524), 8, 16, NOTIFY_HELP, session_help_01},
        {Kind::Int, sr(528), 2, 6, NOTIFY_HELP, session_help_02},
        {Kind::Int, sr(532), 2, 6, NOTIFY_HELP, session_help_03},
        {Kind::Int, sr(536), 0, 2, NOTIFY_HELP, session_help_04},
        {Kind::Int, sr(3112), 0, INT_TOP, HELP_FLAG, session_help_05},
        {Kind::Limit, player_limit.addr, 2, LIMIT_BEFORE_HOOK, HELP, session_help_06},
        {Kind::Int, sr(548), 3, 20, NOTIFY_HELP, session_help_07},
        {Kind::Float, sr(512), 0, session_bound_a.addr, NOTIFY_HELP, session_help_float},
        {Kind::Float, sr(516), 0, session_bound_a.addr, NOTIFY_HELP, session_help_float},
        {Kind::Float, sr(520), 0, session_bound_a.addr, NOTIFY_HELP, session_help_float},
        {Kind::Int, sr(544), 500, 5000, NOTIFY_HELP, session_help_11},
        {Kind::Int, sr(552), 10, 500, NOTIFY_HELP, session_help_12},
        {Kind::Int, sr(52), 0, 2, NOTIFY_HELP, session_help_13},
        {Kind::Float, session_wave_period.addr, 0, session_bound_b.addr, HELP, session_help_14},
        {Kind::Bool, option_switch_a.addr, 0, 0, NONE, 0},
        {Kind::Float, session_start_countdown.addr, 0, session_bound_b.addr, HELP, session_help_16},
        {Kind::Float, round_over_wait.addr, 0, session_bound_b.addr, HELP, session_help_17},
        {Kind::Float, post_round_wait.addr, 0, session_bound_b.addr, HELP, session_help_18},
        {Kind::Float, session_final_countdown.addr, 0, session_bound_b.addr, HELP, session_help_19},
        {Kind::Bool, sr(3624), 0, 0, HELP, session_help_20},
        {Kind::Int, local_player_count.addr, 0, INT_TOP, FLAG_HELP, session_help_21},
        {Kind::Text, net_name_text, 0, 0, BUILT_HELP, 0},
        {Kind::Bool, sr(63), 0, 0, NOTIFY_HELP, session_help_23},
        {Kind::Float, sr(100), 0, session_bound_c.addr, NOTIFY_HELP, session_help_24},
        {Kind::Float, sr(104), 0, session_bound_c.addr, NOTIFY_HELP, session_help_25},
        {Kind::Float, sr(108), 0, session_bound_c.addr, NOTIFY_HELP, session_help_26},
        {Kind::Bool, cfg_name_flag.addr, 0, 0, HELP_FLAG, session_help_27},
        {Kind::Int, rotation_count.addr, 0, INT_TOP, HELP_FLAG, session_help_28},
        {Kind::Int, sr(540), 1, 10, NOTIFY_HELP, session_help_29},
        {Kind::Float, special_unit_offer_time.addr, session_bound_c.addr, session_bound_a.addr, HELP,
         session_help_30},
        {Kind::Command, guest_entry_address(entry::session_value_command), 0, 0, NONE, 0},
        {Kind::Bool, networked_switch.addr, 0, 0, FLAG_HELP, session_help_32},
        {Kind::Bool, sr(3344), 0, 0, FLAG, 0},
        {Kind::Bool, sr(3472), 0, 0, FLAG, 0},
        {Kind::Int, session_value_result.addr, 0, INT_TOP, FLAG, 0},
        {Kind::Command, guest_entry_address(entry::mode_flags_command), 0, 0, NONE, 0},
        {Kind::Bool, option_switch_b.addr, 0, 0, FLAG_HELP, session_help_37},
        {Kind::Float, session_tunable_f1.addr, 0, session_bound_d.addr, NONE, 0},
        {Kind::Float, session_tunable_f2.addr, 0, session_bound_d.addr, NONE, 0},
        {Kind::Float, session_tunable_f3.addr, 0, session_bound_d.addr, NONE, 0},
        {Kind::Int, session_tunable_i1.addr, 0, INT_TOP, NONE, 0},
        {Kind::Int, session_tunable_i2.addr, 0, INT_TOP, NONE, 0},
        {Kind::Float, session_tunable_f4.addr, 0, session_bound_d.addr, NONE, 0},
        {Kind::Int, session_tunable_i3.addr, 0, INT_TOP, NONE, 0},
        {Kind::Int, session_tunable_i4.addr, 0, INT_TOP, NONE, 0},
        {Kind::Float, session_tunable_f5.addr, 0, session_bound_d.addr, NONE, 0},
        {Kind::Float, session_tunable_f6.addr, 0, session_bound_d.addr, NONE, 0},
    };
    // ROW_COUNT is declared further down, so the number is written out here. Adding a row means
    // changing both numbers and adding a name.
    static_assert(sizeof(table) / sizeof(table[0]) == 47);
    return table;
}
constexpr u32 ROW_COUNT = 47;

// The name each registration hands over, in the rows' order: an address the image's code gives.
const GuestVar<u32>& name_of(u32 i) {
    using namespace entry;
    // Holds the guest variables rather than their contents, so each name's address is read from
    // guest memory only when its row is registered.
    static const GuestVar<u32>* const names[] = {
        &session_var_name_01, &session_var_name_02, &session_var_name_03, &session_var_name_04, &session_var_name_05,
        &session_var_name_06, &session_var_name_07, &session_var_name_08, &session_var_name_09, &session_var_name_10,
        &session_var_name_11, &session_var_name_12, &session_var_name_13, &session_var_name_14, &session_var_name_15,
        &session_var_name_16, &session_var_name_17, &session_var_name_18, &session_var_name_19, &session_var_name_20,
        &session_var_name_21, &session_var_name_22, &session_var_name_23, &session_var_name_24, &session_var_name_25,
        &session_var_name_26, &session_var_name_27, &session_var_name_28, &session_var_name_29, &session_var_name_30,
        &session_var_name_31, &session_var_name_32, &session_var_name_33, &session_var_name_34, &session_var_name_35,
        &session_var_name_36, &session_var_name_37, &session_var_name_38, &session_var_name_39, &session_var_name_40,
        &session_var_name_41, &session_var_name_42, &session_var_name_43, &session_var_name_44, &session_var_name_45,
        &session_var_name_46, &session_var_name_47,
    };
    // This checks the number of names, not their order: two swapped entries still compile, but
    // each name would then be bound to the other's variable.
    static_assert(sizeof(names) / sizeof(names[0]) == ROW_COUNT);
    return *names[i];
}

// Address 0 stands for the bound 0.0 and is never read. The row for special_unit_offer_time is the
// only one whose minimum comes from memory.
float bound(u32 addr) { return addr == 0 ? 0.0f : rdf(addr); }

// Binds the name to the guest word at r.value, or to a handler for a command. Both name and value
// are guest addresses.
void add(CpuContext& ctx, u32 name, const Row& r) {
    switch (r.kind) {
    case Kind::Int:
        gcall<entry::console_add_int>(ctx, name, r.value, r.lo, r.hi, 1u, 0u);
        break;
    case Kind::Limit: {
        // The hook may replace the upper bound held in a3 before the registration reads it.
        ctx.a3() = r.hi;
        // a3 is also the register that carries the maximum in the console_add_int call, as its
        // fourth argument. The result is copied out at once, before that call loads its own
        // arguments. An untouched a3 gives the range 2 to 6.
        player_limit_hook(ctx);
        const u32 hi = ctx.a3();
        gcall<entry::console_add_int>(ctx, name, r.value, r.lo, hi, 1u, 0u);
        break;
    }
    case Kind::Float:
        // Unlike the int call, the bounds come last here, and they are passed as float values read
        // now, so a later change to a bound word does not reach this call's arguments.
        gcall<entry::console_add_float>(ctx, name, r.value, 1u, 0u, bound(r.lo), bound(r.hi));
        break;
    case Kind::Bool:
        gcall<entry::console_add_bool>(ctx, name, r.value, 1u, 0u);
        break;
    case Kind::Text:
        // The capacity is a constant here because Text rows leave lo and hi at 0.
        gcall<entry::console_add_string>(ctx, name, r.value, NAME_TEXT_CAPACITY, 1u, 0u);
        break;
    case Kind::Command:
        // r.value is the handler's guest entry address, not the address of a variable.
        gcall<entry::console_add_command_kind2>(ctx, name, r.value, 1u, 0u);
        break;
    }
}

// Runs after add for the same row, since these calls refer to the variable by its name alone.
void extras(CpuContext& ctx, u32 name, const Row& r) {
    const auto help = [&] { gcall<entry::console_set_help>(ctx, name, r.help); };
    const auto flag = [&] { gcall<entry::console_set_flag>(ctx, name); };
    switch (r.extra) {
    case NONE:
        break;
    case NOTIFY_HELP:
        // Hands over the address of the record's dirty byte, the same byte that
        // session_value_command sets by hand when it stores a new value.
        gcall<entry::console_set_modified_flag>(ctx, name, entry::save_record + DIRTY);
        help();
        break;
    case HELP:
        help();
        break;
    case HELP_FLAG:
        help();
        flag();
        break;
    // Makes the same two calls as HELP_FLAG in the opposite order; the separate cases keep each
    // row's sequence.
    case FLAG_HELP:
        flag();
        help();
        break;
    case FLAG:
        flag();
        break;
    case BUILT_HELP: {
        // The text is formatted into guest memory, so its buffer is a frame on the guest stack.
        // The frame has to span both calls, as the second one is given the buffer's address.
        GuestFrame fr(ctx, HELP_BUFFER);
        const u32 text = fr.base();
        gcall<entry::text_printf>(ctx, text, entry::net_name_help_format, HELP_BUFFER, 1u, HELP_ARGUMENT);
        gcall<entry::console_set_help>(ctx, name, text);
        break;
    }
    }
}
}  // namespace

GUEST_FUNCTION(session_register_variables, 0x089EFD98) {
    const Row* table = rows();
    for (u32 i = 0; i < ROW_COUNT; ++i) {
        // The name is read once, so add and extras work on the same address.
        const u32 name = name_of(i).get();
        add(ctx, name, table[i]);
        extras(ctx, name, table[i]);
    }
    // Fills session_value_result, itself one of the words registered above, from the save record's
    // table. A selected value of 2 takes the third word, at offset 3100 + 4 * 2 = 3108; values
    // below 1 take the first.
    gcall<entry::session_value_table_apply>(ctx);
}
