// The console's registries: commands and variables registered by name, indexed by name hash,
// typed access to variable values, removal and the reset that drops transient entries.
#include <bit>
#include <cstring>

#include "game/console/console.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/platform/platform.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 NO_MINIMUM = 0x80000000u;
constexpr u32 NO_MAXIMUM = 0x7FFFFFFFu;
constexpr u32 SORTED_LIST_LIMIT = 1u << 20;  // far above any real registry

u32 node_entry(u32 node) { return node != 0 ? get(node, cnode::entry) : 0; }

i32 icmp(CpuContext& ctx, u32 a, u32 b) { return (i32)gcall<entry::wstr_icmp>(ctx, a, b); }

// Hangs `record` (its next field at `next_off`) into the list at `head` before the first entry
// whose name sorts at or after its own.
template <typename NameField, typename NextField>
void insert_sorted(CpuContext& ctx, u32 head, u32 record, NameField name_of, NextField next_of) {
    const u32 name = get(record, name_of);
    u32 link = head;
    LoopBound bound("console list", SORTED_LIST_LIMIT);
    for (u32 at = rd32(link); at != 0; at = rd32(link)) {
        bound.step();
        if (icmp(ctx, get(at, name_of), name) >= 0) break;
        link = next_of.at(at);
    }
    set(record, next_of, rd32(link));
    wr32(link, record);
}

// Takes `record` out of the list at `head`; false when it is not there.
template <typename NextField>
bool unlink_from(u32 head, u32 record, NextField next_of) {
    u32 link = head;
    LoopBound bound("console list", SORTED_LIST_LIMIT);
    for (u32 at = rd32(link); at != 0; at = rd32(link)) {
        bound.step();
        if (at == record) {
            wr32(link, get(at, next_of));
            return true;
        }
        link = next_of.at(at);
    }
    return false;
}

// The first entry whose name equals `name` ignoring case, or 0.
template <typename NameField, typename NextField>
u32 find_by_name(CpuContext& ctx, u32 head, u32 name, NameField name_of, NextField next_of) {
    LoopBound bound("console list", SORTED_LIST_LIMIT);
    for (u32 at = rd32(head); at != 0; at = get(at, next_of)) {
        bound.step();
        if (icmp(ctx, get(at, name_of), name) == 0) return at;
    }
    return 0;
}

bool empty_name(u32 name) { return name == 0 || rd16(name) == 0; }

u32 new_tree_entry(CpuContext& ctx, u32 tree, u32 hash, u32 record) {
    const u32 node = tree_add(ctx, tree, hash, 16, LINKS_V4);
    if (node != 0) set(node, cnode::entry, record);
    return node;
}

// Removes the tree node of `hash` now, or records it for later while the tree is busy.
// 1 when removed or recorded.
u32 tree_remove_hash(CpuContext& ctx, u32 tree, u32 hash) {
    if (tree_busy(tree)) {
        tree_defer(ctx, tree, hash, LINKS_V4);
        return 1;
    }
    const u32 node = tree_unlink(tree, hash, LINKS_V4);
    if (node == 0) return 0;
    tree_release(ctx, tree, node);
    return 1;
}

void variable_destroy(CpuContext& ctx, u32 v) {
    if (const u32 n = get(v, cvar::name)) gcall<entry::cxx_operator_delete_array>(ctx, n);
    if (const u32 h = get(v, cvar::help)) gcall<entry::cxx_operator_delete_array>(ctx, h);
    unlink_from(entry::console_variables.addr, v, cvar::next);
}

void variable_drop(CpuContext& ctx, u32 v) {
    tree_remove_hash(ctx, entry::console_variable_tree, console::name_hash(ctx, get(v, cvar::name)));
    variable_destroy(ctx, v);
    gcall<entry::cxx_operator_delete>(ctx, v);
}

u32 command_remove(CpuContext& ctx, u32 c) {
    if (c == 0) return 0;
    const u32 tree = entry::console_command_tree;
    const u32 hash = console::name_hash(ctx, get(c, ccmd::name));
    if (tree_busy(tree)) {
        tree_defer(ctx, tree, hash, LINKS_V4);
    } else {
        const u32 node = tree_unlink(tree, hash, LINKS_V4);
        if (node == 0) return 0;
        tree_release(ctx, tree, node);
    }
    if (!unlink_from(entry::console_commands.addr(), c, ccmd::next)) return 0;
    if (const u32 n = get(c, ccmd::name)) gcall<entry::mem_free>(ctx, n);
    gcall<entry::cxx_operator_delete>(ctx, c);
    return 1;
}

// The registration shared by every command entry point. `handler_word` holds the handler.
u32 add_command(CpuContext& ctx, u32 name, u32 kind, u32 handler_word, u32 transient, u32 permissions) {
    if (empty_name(name) || handler_word == 0 || rd32(handler_word) == 0) return 0;
    if (console::find_command(ctx, name) != 0 || console::find_variable(ctx, name) != 0) return 0;

    const u32 c = gcall<entry::cxx_operator_new>(ctx, ccmd::size);
    set(c, ccmd::kind, kind);
    set(c, ccmd::handler, rd32(handler_word));
    set(c, ccmd::next, 0);
    const u32 units = wstr::length(name) + 1;
    const u32 copy = gcall<entry::mem_alloc_checked>(ctx, units * 2);
    if (copy == 0) {
        // No room for the name (the allocator has logged it): the record goes back and the
        // command is not registered, as for a name that is refused.
        gcall<entry::cxx_operator_delete>(ctx, c);
        return 0;
    }
    gcall<entry::wstr_copy>(ctx, copy, name);
    set(c, ccmd::name, copy);
    set(c, ccmd::transient, transient);
    set(c, ccmd::permissions, permissions);

    insert_sorted(ctx, entry::console_commands.addr(), c, ccmd::name, ccmd::next);
    // A refused tree insertion leaves the command listed but not found by name.
    new_tree_entry(ctx, entry::console_command_tree, console::name_hash(ctx, name), c);
    return 1;
}

u32 add_variable(CpuContext& ctx, u32 name, i32 kind, u32 block, u32 transient, u32 no_rebind) {
    if (empty_name(name) || get(block, cvalue::value) == 0) return 0;
    const u32 units = wstr::length(name) + 1;
    const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, units * 2);
    gcall<entry::wstr_copy>(ctx, copy, name);

    const auto refuse = [&](u32 result) {
        gcall<entry::cxx_operator_delete_array>(ctx, copy);
        return result;
    };
    if (console::find_variable(ctx, copy) != 0) {
        const bool taken_over =
            (no_rebind & 0xFFu) == 0 && gcall<entry::object_variable_rebind>(ctx, name, kind, block, transient) != 0;
        return refuse(taken_over ? 1u : 0u);
    }
    if (console::find_command(ctx, copy) != 0) return refuse(0);

    const u32 v = gcall<entry::cxx_operator_new>(ctx, cvar::size);
    set(v, cvar::name, copy);
    set(v, cvar::help, 0);
    set(v, cvar::locked, 0);
    set(v, cvar::modified_flag, 0);
    set(v, cvar::kind, kind);
    set(v, cvar::transient, transient);
    set(v, cvar::value, get(block, cvalue::value));
    set(v, cvar::minimum, get(block, cvalue::minimum));
    set(v, cvar::maximum, get(block, cvalue::maximum));
    set(v, cvar::permissions, get(block, cvalue::permissions));
    set(v, cvar::next, 0);
    insert_sorted(ctx, entry::console_variables.addr, v, cvar::name, cvar::next);
    new_tree_entry(ctx, entry::console_variable_tree, console::name_hash(ctx, copy), v);
    return 1;
}

// Builds the value block on the stack and registers the variable.
u32 add_typed(CpuContext& ctx, u32 name, i32 kind, u32 value, u32 minimum, u32 maximum, u32 transient,
              u32 permissions) {
    GuestFrame frame(ctx, cvalue::size);
    const u32 block = frame.at(0);
    set(block, cvalue::value, value);
    set(block, cvalue::minimum, minimum);
    set(block, cvalue::maximum, maximum);
    set(block, cvalue::permissions, permissions);
    return gcall<entry::console_add_variable>(ctx, name, kind, block, transient, 0u);
}

// A command entry point of one argument kind: the handler goes by the address of a local copy.
void add_command_of_kind(CpuContext& ctx, u32 kind) {
    const u32 name = ctx.a0(), handler = ctx.a1(), transient = ctx.a2(), permissions = ctx.a3();
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), handler);
    gcall<entry::console_add_command>(ctx, name, kind, frame.at(0), transient, permissions);
}

u32 variable_by_hash_of_kind(CpuContext& ctx, u32 hash, i32 kind) {
    const u32 v = console::find_variable_hash(ctx, hash);
    return v != 0 && get(v, cvar::kind) == kind ? v : 0;
}

// The typed setters' common step: an 8-bit name and a UTF-16 value text. The result byte is
// written only when the variable was found and not locked; otherwise it keeps what the caller
// put there.
// The setters' texts: the name widened into 128 units, and a number into 16, each through the
// engine's UTF-16 formatter with the image's format (flag 1, as the console's calls pass it).
constexpr u32 WIDE_NAME_UNITS = 128, NUMBER_UNITS = 16, FORMAT_FLAG = 1;

u32 set_from_text(CpuContext& ctx, u32 name8, u32 text, u32 result) {
    GuestFrame frame(ctx, 2 * WIDE_NAME_UNITS);
    const u32 wname = frame.at(0);
    gcall<entry::text_printf_alt>(ctx, wname, u32{entry::console_name_widen_format}, WIDE_NAME_UNITS, FORMAT_FLAG, name8);
    bool ok = false;
    if (console::set_variable_text(ctx, wname, text, &ok) != 0 && result != 0) wr8(result, ok ? 1 : 0);
    return ok ? 1u : 0u;
}

// Formats a number into a 16-unit stack buffer with `print` and sets the variable from it through
// the common text setter, which answers in the byte after the buffer.
template <typename Print>
u32 set_from_number(CpuContext& ctx, u32 name8, Print print) {
    GuestFrame frame(ctx, 2 * NUMBER_UNITS + 4);
    print(frame.at(0));
    const u32 result = frame.at(2 * NUMBER_UNITS);
    wr8(result, 0);
    gcall<entry::console_set_text>(ctx, name8, frame.at(0), result);
    return rd8(result);
}
u32 set_from_int(CpuContext& ctx, u32 name8, u32 value) {
    return set_from_number(ctx, name8, [&](u32 out) {
        gcall<entry::text_printf_alt>(ctx, out, u32{entry::console_int_format}, NUMBER_UNITS, FORMAT_FLAG, value);
    });
}
}  // namespace

void console::destroy_variable(CpuContext& ctx, u32 v) { variable_destroy(ctx, v); }

// ---- Names and lookups -----------------------------------------------------------------------
std::string console::narrow(u32 text, u32 max) {
    std::string s;
    for (u32 i = 0; i < max; ++i) {
        const u16 c = rd16(text + 2 * i);
        if (c == 0) break;
        s.push_back(c < 0x100 ? (char)c : '?');
    }
    return s;
}

void console::print_with_name(CpuContext& ctx, u32 format, u32 name) {
    const std::string n = narrow(name, CONSOLE_NAME_MAX);
    GuestFrame frame(ctx, CONSOLE_NAME_MAX + 1);
    guest_write_bytes(frame.at(0), n.c_str(), (u32)n.size() + 1);
    gcall<entry::console_printf>(ctx, format, frame.at(0));
}

std::u16string console::wide(u32 text, u32 max) {
    std::u16string s;
    for (u32 i = 0; i < max; ++i) {
        const u16 c = rd16(text + 2 * i);
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

u32 console::name_hash(CpuContext& ctx, u32 name) {
    if (name == 0) return 0;
    const std::string s = narrow(name, CONSOLE_NAME_MAX);
    GuestFrame frame(ctx, CONSOLE_NAME_MAX + 1);
    guest_write_bytes(frame.at(0), s.c_str(), (u32)s.size() + 1);
    return gcall<entry::hash_path>(ctx, frame.at(0));
}

u32 console::find_command(CpuContext& ctx, u32 name) {
    if (empty_name(name)) return 0;
    return node_entry(tree_find(entry::console_command_tree, name_hash(ctx, name), LINKS_V4, true));
}

u32 console::find_variable_hash(CpuContext&, u32 hash) {
    if (hash == 0) return 0;
    return node_entry(tree_find(entry::console_variable_tree, hash, LINKS_V4, true));
}

u32 console::find_variable(CpuContext& ctx, u32 name) {
    if (empty_name(name)) return 0;
    return find_variable_hash(ctx, name_hash(ctx, name));
}

void console::value_check(u32 v) {
    const u32 at = get(v, cvar::value);
    if (at == 0) return;
    bool marked = false;
    switch (get(v, cvar::kind)) {
    case VAR_BOOL: marked = rd8(at) == guest_unknown_mark<u8>(); break;
    case VAR_INT:
    case VAR_FLOAT: marked = rd32(at) == GUEST_UNKNOWN_WORD; break;
    default: return;
    }
    if (!marked) return;
    // The mark counts only at the place of a constant still unknown: a variable of the game may
    // hold the same bits as a value of its own.
    const char* row = guest_data_row_at(at);
    if (row == nullptr) return;
    for (u32 i = 0; i < guest_unknown_constant_count; ++i)
        if (std::strcmp(guest_unknown_constants[i], row) == 0) guest_constant_unknown(row);
}

// a0 UTF-16 name; v0 the command or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_find_command) { ctx.v0() = console::find_command(ctx, ctx.a0()); }
// a0 UTF-16 name; v0 the variable or 0 (commands are not looked at).
GUEST_FUNCTION(console_find, 0x088CA85C) { ctx.v0() = console::find_variable(ctx, ctx.a0()); }
// a0 name hash; v0 the variable or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_find_hash) { ctx.v0() = console::find_variable_hash(ctx, ctx.a0()); }
// a0 8-bit name; v0 the variable or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_find_narrow) {
    ctx.v0() = console::find_variable_hash(ctx, gcall<entry::hash_path>(ctx, ctx.a0()));
}

// ---- Commands ----------------------------------------------------------------------------------
// a0 name, a1 kind, a2 address of the handler word, a3 transient, t0 permissions; v0 1 when added.
GUEST_ENTRY_RULE(console_add_command, call sound_init -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_add_command) {
    ctx.v0() = add_command(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0());
}
// a0 name, a1 handler, a2 transient, a3 permissions.
GUEST_FUNCTION(console_add_command_kind0, 0x088C8638) { add_command_of_kind(ctx, ARG_NONE); }
GUEST_FUNCTION(console_add_command_kind1, 0x088C8668) { add_command_of_kind(ctx, ARG_BOOL); }
GUEST_FUNCTION(console_add_command_kind2, 0x088C8698) { add_command_of_kind(ctx, ARG_INT); }
GUEST_ENTRY_RULE(console_add_command_kind3, call services_register_console 2, call services_register_console -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_add_command_kind3) { add_command_of_kind(ctx, ARG_UINT); }
GUEST_FUNCTION(console_add_command_kind4, 0x088C86F8) { add_command_of_kind(ctx, ARG_FLOAT); }
// Each kind's entry hands its own kind number to the common registration, and no other routine
// passes the text kinds there as a constant: the number finds the entry.
GUEST_ENTRY_RULE(console_add_command_kind5, passes console_add_command a1 5, calls console_add_command)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_add_command_kind5) { add_command_of_kind(ctx, ARG_TEXT8); }
GUEST_ENTRY_RULE(console_add_command_kind6, passes console_add_command a1 6, calls console_add_command)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_add_command_kind6) { add_command_of_kind(ctx, ARG_TEXT16); }

// a0 name; v0 1 when a command of that name (ignoring case) was removed.
GUEST_FUNCTION(console_remove_command, 0x088C8788) {
    const u32 name = ctx.a0();
    ctx.v0() = empty_name(name) ? 0u
                                : gcall<entry::console_command_remove>(
                                      ctx, find_by_name(ctx, entry::console_commands.addr(), name, ccmd::name, ccmd::next));
}

// a0 command record; v0 1 when it was taken out of the tree and the list and freed.
GUEST_ENTRY_RULE(console_command_remove, call console_remove_command -1, call console_reset -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_command_remove) { ctx.v0() = command_remove(ctx, ctx.a0()); }

// a0 name; v0 whether a command of that name is registered.
GUEST_FUNCTION(console_has_command, 0x088C87A4) { ctx.v0() = console::find_command(ctx, ctx.a0()) != 0 ? 1u : 0u; }

// ---- Variables ---------------------------------------------------------------------------------
// a0 name, a1 kind, a2 value block, a3 transient, t0 no_rebind; v0 1 when registered. Each typed
// entry below builds its block and makes this one call.
GUEST_ENTRY_RULE(console_add_variable, call console_add_bool 1, call console_add_bool -1, call console_add_float 1, call console_add_string 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_add_variable) {
    ctx.v0() = add_variable(ctx, ctx.a0(), (i32)ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0());
}

// a0 name, a1 byte address, a2 transient, a3 permissions.
GUEST_FUNCTION(console_add_bool, 0x088C87C4) {
    ctx.v0() = add_typed(ctx, ctx.a0(), VAR_BOOL, ctx.a1(), NO_MINIMUM, NO_MAXIMUM, ctx.a2(), ctx.a3());
}

// a0 name, a1 address, a2 minimum, a3 maximum, t0 transient, t1 permissions.
GUEST_COPIES(console_add_int, 0x088C87FC, 0x088C8840) {
    ctx.v0() = add_typed(ctx, ctx.a0(), VAR_INT, ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1());
}

// a0 name, a1 address, a2 transient, a3 permissions, f12 minimum, f13 maximum.
GUEST_FUNCTION(console_add_float, 0x088C8884) {
    ctx.v0() = add_typed(ctx, ctx.a0(), VAR_FLOAT, ctx.a1(), f2u(ctx.getf(12)), f2u(ctx.getf(13)), ctx.a2(), ctx.a3());
}

// a0 name, a1 buffer, a2 capacity in units (terminator included), a3 transient, t0 permissions.
GUEST_FUNCTION(console_add_string, 0x088C88C4) {
    ctx.v0() = add_typed(ctx, ctx.a0(), VAR_STRING, ctx.a1(), NO_MINIMUM, ctx.a2(), ctx.a3(), ctx.t0());
}

// a0 name, a1 = 0; v0 1 when a variable of that name (ignoring case) was removed.
GUEST_FUNCTION(console_remove_variables, 0x088C8900) {
    const u32 name = ctx.a0();
    const u32 v =
        empty_name(name) ? 0u : find_by_name(ctx, entry::console_variables.addr, name, cvar::name, cvar::next);
    if (v != 0) variable_drop(ctx, v);
    ctx.v0() = v != 0 ? 1u : 0u;
}

// a0 name hash, a1 = 0; v0 1 when removed.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_remove_variable_by_hash) {
    const u32 v = console::find_variable_hash(ctx, ctx.a0());
    ctx.v0() = v != 0 ? gcall<entry::console_remove_variables>(ctx, get(v, cvar::name), 0u) : 0u;
}

// a0 name; v0 whether a variable of that name is registered (commands are not looked at).
GUEST_FUNCTION(console_has, 0x088C8938) { ctx.v0() = console::find_variable(ctx, ctx.a0()) != 0 ? 1u : 0u; }

// a0 name, a1 8-bit help text; v0 1 when stored (only the first text is kept).
GUEST_FUNCTION(console_set_help, 0x088C8958) {
    const u32 v = console::find_variable(ctx, ctx.a0()), text = ctx.a1();
    if (v == 0 || get(v, cvar::help) != 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 n = guest_strnlen(text, GUEST_MEM_SIZE);
    const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, n + 1);
    for (u32 i = 0; i < n; ++i) wr8(copy + i, rd8(text + i));
    wr8(copy + n, 0);
    set(v, cvar::help, copy);
    ctx.v0() = 1;
}

// a0 name; v0 1 when the variable exists (it is locked against console lines from now on).
GUEST_FUNCTION(console_set_flag, 0x088C8974) {
    const u32 v = console::find_variable(ctx, ctx.a0());
    if (v != 0) set(v, cvar::locked, 1);
    ctx.v0() = v != 0 ? 1u : 0u;
}

// a0 name, a1 byte address; v0 1 when the variable exists.
GUEST_FUNCTION(console_set_modified_flag, 0x088C8990) {
    const u32 v = console::find_variable(ctx, ctx.a0());
    if (v != 0) set(v, cvar::modified_flag, ctx.a1());
    ctx.v0() = v != 0 ? 1u : 0u;
}

// a0 name; v0 the locked byte, 0 without such a variable.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_is_locked) {
    const u32 v = console::find_variable(ctx, ctx.a0());
    ctx.v0() = v != 0 ? get(v, cvar::locked) : 0u;
}

// ---- Typed access by name hash -----------------------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(console_get_bool_by_hash) {
    const u32 v = variable_by_hash_of_kind(ctx, ctx.a0(), VAR_BOOL);
    if (v != 0) console::value_check(v);
    ctx.v0() = v != 0 ? rd8(get(v, cvar::value)) : 0u;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(console_get_int_by_hash) {
    const u32 v = variable_by_hash_of_kind(ctx, ctx.a0(), VAR_INT);
    if (v != 0) console::value_check(v);
    ctx.v0() = v != 0 ? rd32(get(v, cvar::value)) : 0u;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(console_get_float_by_hash) {
    const u32 v = variable_by_hash_of_kind(ctx, ctx.a0(), VAR_FLOAT);
    if (v != 0) console::value_check(v);
    ctx.setf(0, v != 0 ? rdf(get(v, cvar::value)) : 0.0f);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(console_get_string_by_hash) {
    const u32 v = variable_by_hash_of_kind(ctx, ctx.a0(), VAR_STRING);
    ctx.v0() = v != 0 ? get(v, cvar::value) : 0u;
}

// ---- Typed setters by 8-bit name: v0 1 when the variable took the value ---------------------
// a0 8-bit name, a1 UTF-16 value text, a2 address of the result byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_set_text) {
    ctx.v0() = set_from_text(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}
// a0 8-bit name, a1 the value (a byte for the flag); both are written with the integer format.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_set_bool) { ctx.v0() = set_from_int(ctx, ctx.a0(), ctx.a1() & 0xFFu); }
GUEST_FUNCTION_ENTRY_UNKNOWN(console_set_int) { ctx.v0() = set_from_int(ctx, ctx.a0(), ctx.a1()); }
// a0 8-bit name, f12 value, written widened to double with the float format.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_set_float) {
    const u64 value = std::bit_cast<u64>(f32_to_f64(ctx.getf(12)));
    ctx.v0() = set_from_number(ctx, ctx.a0(), [&](u32 out) {
        gcall<entry::text_printf_alt>(ctx, out, u32{entry::console_float_format}, NUMBER_UNITS, FORMAT_FLAG, value);
    });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(console_set_string) {
    GuestFrame frame(ctx, 4);
    wr8(frame.at(0), 0);
    gcall<entry::console_set_text>(ctx, ctx.a0(), ctx.a1(), frame.at(0));
    ctx.v0() = rd8(frame.at(0));
}

// ---- Reset -------------------------------------------------------------------------------------
// Drops every transient variable and command, resets the view and lets the console open again.
GUEST_FUNCTION(console_reset, 0x088C8F54) {
    LoopBound vars("console reset", SORTED_LIST_LIMIT);
    for (u32 v = entry::console_variables.get(); v != 0;) {
        vars.step();
        const u32 next = get(v, cvar::next);
        if (get(v, cvar::transient) == 1) variable_drop(ctx, v);
        v = next;
    }
    LoopBound cmds("console reset", SORTED_LIST_LIMIT);
    for (u32 c = entry::console_commands.get(); c != 0;) {
        cmds.step();
        const u32 next = get(c, ccmd::next);
        if (get(c, ccmd::transient) == 1) gcall<entry::console_command_remove>(ctx, c);
        c = next;
    }
    if (const u32 view = entry::console_view.get()) {
        gcall_virtual(ctx, view, cview::reset);
        entry::console_open_flag.set(gcall_virtual(ctx, view, cview::state_query) == 0 ? 1 : 0);
    }
    entry::console_open_allowed.set(1);
    entry::console_output_hook.set(0);
}
