// The console's start and stop: its file's static set-up and clean-up, the pre-init step (view,
// line ring, built-in commands), the init step (network variables, other modules' commands),
// the shutdown step, and the close routine.
#include <vector>
#include "game/console/console.h"
#include "game/console/input/input.h"
#include "game/engine/engine.h"
#include "game/libcxx/cxx_new.h"
#include "game/gameobjects/saved/entries.h"
#include "game/platform/platform.h"
#include "game/render/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// Ceiling on the records one shutdown loop may visit.
constexpr u32 LIST_LIMIT = 1u << 20;

// One row of the built-in table. The name is plain 8-bit text and is widened only when
// console_preinit registers it.
struct Builtin {
    const char* name;  // the image's names are not known except for these three: ours
    u32 kind;
    const GuestEntry& handler;
};
// The kind must agree with the registers its handler reads: the ARG_FLOAT handlers take their
// value from f12 and their flags from a0 and a1, while the ARG_TEXT16 ones expect the text in a0
// and the flags after it. "Help" and "?" share one handler.
const Builtin kBuiltins[] = {
    {"Clear", ARG_NONE, entry::console_cmd_clear},
    {"Help", ARG_TEXT16, entry::console_cmd_help},
    {"?", ARG_TEXT16, entry::console_cmd_help},
    {"ListCmds", ARG_TEXT16, entry::console_cmd_list_commands},
    {"ListVars", ARG_TEXT16, entry::console_cmd_list_variables},
    {"ConMargin", ARG_FLOAT, entry::console_cmd_view_float_a},
    {"ConTextScale", ARG_FLOAT, entry::console_cmd_view_float_b},
    {"ConScroll", ARG_INT, entry::console_cmd_view_setting},
    {"SetTimeScale", ARG_FLOAT, entry::console_cmd_time_scale},
};

// A UTF-16 copy of an 8-bit name in a stack frame (the registry keeps its own copy).
u32 wide_name(const GuestFrame& frame, const char* s) {
    // At most 127 characters are copied and then a terminator, so the frame must offer 128 units,
    // or 256 bytes. The address returned is good only while the caller's frame lives.
    u32 i = 0;
    for (; s[i] != 0 && i < CONSOLE_NAME_MAX; ++i) wr16(frame.at(2 * i), (u8)s[i]);
    wr16(frame.at(2 * i), 0);
    return frame.at(0);
}

// Frees every node of a name-hash tree and its pending array and leaves the tree empty.
void empty_tree(CpuContext& ctx, u32 tree) {
    // All nodes are gathered before the first is released, children ahead of their parent, so no
    // link is read from a node already freed.
    if (const u32 root = get(tree, ktree::root)) {
        std::vector<u32> nodes;
        tree_post_order(root, LINKS_V4, nodes);
        for (u32 node : nodes) tree_release(ctx, tree, node);
    }
    if (const u32 pending = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, pending);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::count, 0);
    set(tree, ktree::root, 0);
    set(tree, ktree::deferred, 0);
}

// The static clean-up's form: only the pending removals and the nodes under a root.
void release_tree(CpuContext& ctx, u32 tree) {
    // Unlike empty_tree, this leaves the root and count as they were, so the tree must not be
    // searched afterwards. Once console_shutdown has run, the root and pending array are already 0
    // and nothing is freed twice.
    if (const u32 root = get(tree, ktree::root)) {
        std::vector<u32> nodes;
        tree_post_order(root, LINKS_V4, nodes);
        for (u32 node : nodes) tree_release(ctx, tree, node);
    }
    if (const u32 pending = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, pending);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::deferred, 0);
}

// Zeroes the record word by word and frees nothing, so it suits only a tree that owns no nodes
// yet.
void clear_tree_record(u32 tree) {
    for (u32 off = 0; off < ktree::size; off += 4) wr32(tree + off, 0);
}

// The tree goes first because its nodes point at the records deleted below, and destroy_variable
// takes a record out of the list only.
void delete_all_variables(CpuContext& ctx) {
    empty_tree(ctx, entry::console_variable_tree);
    LoopBound bound("console shutdown", LIST_LIMIT);
    // The head is read afresh on each turn, since destroying a variable unlinks it and brings the
    // next one to the front.
    while (const u32 v = entry::console_variables.get()) {
        bound.step();
        console::destroy_variable(ctx, v);
        // A record that did not leave the list would be met again for ever.
        if (entry::console_variables.get() == v) entry::console_variables.set(get(v, cvar::next));
        gcall<entry::cxx_operator_delete>(ctx, v);
    }
}

// Commands are freed in place without being unlinked, so the link to the next record is read
// before the current one is deleted, and the list head is cleared once at the end.
void delete_all_commands(CpuContext& ctx) {
    empty_tree(ctx, entry::console_command_tree);
    LoopBound bound("console shutdown", LIST_LIMIT);
    for (u32 c = entry::console_commands.get(); c != 0;) {
        bound.step();
        const u32 next = get(c, ccmd::next);
        if (const u32 name = get(c, ccmd::name)) gcall<entry::mem_free>(ctx, name);
        gcall<entry::cxx_operator_delete>(ctx, c);
        c = next;
    }
    entry::console_commands.set(0);
}
}  // namespace

// Answers false, with nothing changed, when there is no view, when the view's state answer is 0,
// or when the query refuses and force is not set. Force overrides the query alone, never the view.
bool console::close(CpuContext& ctx, bool force, u32 show_argument) {
    const u32 view = entry::console_view.get();
    if (view == 0 || gcall_virtual(ctx, view, cview::state_query) == 0) return false;
    if (gcall<entry::console_query_true>(ctx) == 0 && !force) return false;
    entry::console_open_flag.set(0);
    gcall_virtual(ctx, view, cview::show, 0u, show_argument);
    clear_edit_line();
    clear_completion();
    // -1 means that no history line is being browsed; console_preinit starts from the same value.
    entry::console_history_browse.set(-1);
    // Reached only by a close that went through, so a refused one leaves the binding stack alone.
    gcall<entry::binding_stack_pop>(ctx);
    return true;
}

// a0 force, a1 show argument (bytes); v0 1 when the console closed.
GUEST_FUNCTION(console_close, 0x088C89AC) { ctx.v0() = console::close(ctx, (ctx.a0() & 0xFFu) != 0, ctx.a1() & 0xFFu) ? 1u : 0u; }

// v0 the view's state answer.
GUEST_ENTRY_RULE(console_view_state, call ui_frame_update 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_view_state) {
    const u32 view = entry::console_view.get();
    ctx.v0() = view != 0 ? gcall_virtual(ctx, view, cview::state_query) : 0u;
}

// Must run before anything registers with the console: it sets both list heads to 0, which would
// lose entries added earlier. The built-in commands are therefore added after that reset.
GUEST_FUNCTION(console_preinit, 0x088C8A9C) {
    const u32 view = gcall<entry::console_view_create>(ctx);
    entry::console_view.set(view);
    entry::console_open_flag.set(gcall_virtual(ctx, view, cview::state_query) == 0 ? 1 : 0);
    entry::console_open_allowed.set(1);
    entry::console_output_hook.set(0);

    // The ring is needed only when the view keeps no text of its own.
    if (gcall_virtual(ctx, view, cview::has_own_text) == 0) {
        const u32 table = gcall<entry::cxx_operator_new_array>(ctx, 4 * CONSOLE_RING_LINES);
        const u32 block = gcall<entry::cxx_operator_new_array>(ctx, 2 * CONSOLE_RING_UNITS * CONSOLE_RING_LINES);
        for (u32 i = 0; i < CONSOLE_RING_LINES; ++i) wr32(table + 4 * i, block + 2 * CONSOLE_RING_UNITS * i);
        entry::console_line_table.set(table);
        entry::console_line_count.set(0);
    }

    console::clear_edit_line();
    console::clear_completion();
    entry::console_history_count.set(0);
    entry::console_history_browse.set(-1);
    entry::console_commands.set(0);
    entry::console_variables.set(0);

    for (const Builtin& b : kBuiltins) {
        // The frame holds the widened name in its first 256 bytes and, right behind it at offset
        // 256, the word with the handler's address, which is passed by address.
        GuestFrame frame(ctx, 2 * (CONSOLE_NAME_MAX + 1) + 8);
        const u32 handler_word = frame.at(2 * (CONSOLE_NAME_MAX + 1));
        wr32(handler_word, guest_entry_address(b.handler));
        gcall<entry::console_add_command>(ctx, wide_name(frame, b.name), b.kind, handler_word, 0u, 0u);
    }
    gcall<entry::console_style_defaults>(ctx);
}

// Comes after console_preinit, which would otherwise empty the lists again. The two network
// variables are registered by the address of their storage, so that storage remains the network
// module's; the widened names need to last only for each call.
GUEST_FUNCTION(console_init, 0x088CC298) {
    {
        GuestFrame frame(ctx, 2 * (CONSOLE_NAME_MAX + 1));
        gcall<entry::console_add_bool>(ctx, wide_name(frame, "NetFlag"), entry::net_console_flag.addr(), 0u, 0u);
    }
    {
        GuestFrame frame(ctx, 2 * (CONSOLE_NAME_MAX + 1));
        gcall<entry::console_add_int>(ctx, wide_name(frame, "NetMillis"), entry::net_console_millis.addr(), 0u,
                                      0x7FFFFFFFu, 0u, 0u);
    }
    gcall<entry::render_console_register>(ctx);
    gcall<entry::objects_b_console_register>(ctx);
    gcall<entry::text_zone_register_console>(ctx);
    gcall<entry::objects_c_console_register_b>(ctx);
}

GUEST_ENTRY_RULE(console_delete_all_variables, call console_shutdown 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_delete_all_variables) { delete_all_variables(ctx); }
GUEST_ENTRY_RULE(console_delete_all_commands, call console_shutdown 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_delete_all_commands) { delete_all_commands(ctx); }

// The entries go first, then the ring, then the view. The stored table and view addresses are
// zeroed after release, so a second run skips both.
GUEST_FUNCTION(console_shutdown, 0x088C8FC8) {
    delete_all_variables(ctx);
    delete_all_commands(ctx);
    if (const u32 table = entry::console_line_table.get()) {
        // console_preinit put the block's start in entry 0 of the table, so the block has to be
        // freed before the table that leads to it.
        if (const u32 block = rd32(table)) gcall<entry::cxx_operator_delete_array>(ctx, block);
        gcall<entry::cxx_operator_delete_array>(ctx, table);
        entry::console_line_table.set(0);
    }
    if (const u32 view = entry::console_view.get()) {
        gcall_virtual(ctx, view, cview::destroy_delete);
        entry::console_view.set(0);
    }
}

// Serves both ends of the program's life: with construct set it prepares the colours, the binding
// set, the lock and the empty registries; otherwise it releases what they hold, in the reverse
// order.
GUEST_STATIC_INIT(console_statics) {
    const u32 bs = entry::console_binding_set;
    const u32 lock = entry::console_lock;
    if (construct) {
        store_scaled_colours(entry::console_colours, entry::console_colour_scale);
        for (u32 off = 0; off < bset::size; off += 4) wr32(bs + off, 0);
        set(bs, bset::active, 1);
        gcall<entry::binding_set_init>(ctx, bs, 0u);
        set(lock, rmutex::sema, gsyscall<sys::sceKernelCreateSema>(ctx, u32{entry::console_lock_name}, 0u, 1u, 1u, 0u));
        set(lock, rmutex::count, 0);
        set(lock, rmutex::owner, (i32)gcall<entry::thread_id_none>(ctx));
        set(lock, clock_::depth, 0);
        set(lock, clock_::enable, 0);
        // The trees are zeroed here and not in console_preinit, so this must have run before the
        // first command is added.
        clear_tree_record(entry::console_command_tree);
        clear_tree_record(entry::console_variable_tree);
        entry::console_commands.set(0);
        entry::console_variables.set(0);
    } else {
        release_tree(ctx, entry::console_variable_tree);
        release_tree(ctx, entry::console_command_tree);
        // The semaphore was created with an initial and a maximum count of 1, so one holder at a
        // time can have it.
        gsyscall<sys::sceKernelDeleteSema>(ctx, get(lock, rmutex::sema));
        gcall<entry::binding_set_destroy>(ctx, bs);
    }
}
