// The UI module's life: its start and stop in the engine's module lists, the reset to no pages at a
// level change, the map from widget ids to the control and page that carry them (the focus
// cache), the UI's two resource files and the console items it offers.
#include <vector>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/hud/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/module/ui_module.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"

namespace {
using namespace ui_module;
constexpr u32 TEXT_GROUP_KEY = 0x0033155Fu;  // the name hash of the UI text group
constexpr u32 CURRENT_LANGUAGE = 0xFFFFFFFFu;
constexpr u32 TEXT_PATH_CHARS = 50, EXTRA_PATH_CHARS = 256;
constexpr u32 MAP_LINKS = 12;  // a node: id, page, control, then its two links
constexpr u32 TRANSIENT = 1, PERMISSIONS = 0;
constexpr u32 INT_LOW = 0x80000000u, INT_HIGH = 0x7FFFFFFFu;
constexpr u32 LANGUAGE_LOW = 0, LANGUAGE_HIGH = 12;
constexpr u32 PER_ENTRY = 1;

u32 id_map() { return entry::ui_focus_cache; }

// Every node of the id map given back, the ids waiting for removal dropped, and the map empty.
void id_map_clear(CpuContext& ctx) {
    const u32 m = id_map();
    if (const u32 root = get(m, focus_cache::root)) gcall<entry::id_tree_destroy_pair>(ctx, m, root);
    if (const u32 waiting = get(m, focus_cache::waiting)) gcall<entry::cxx_operator_delete_array>(ctx, waiting);
    set(m, focus_cache::root, 0u);
    set(m, focus_cache::count, 0u);
    set(m, focus_cache::waiting, 0u);
    set(m, focus_cache::waiting_count, 0);
}

void call_hook(CpuContext& ctx, u32 hook) {
    if (hook != 0) gcall_addr(ctx, hook);
}

// The kind-5 command's two flag bytes: either one set asks only for its usage line.
bool usage_asked(CpuContext& ctx, u32 usage) {
    if ((ctx.a1() & 0xFFu) == 0 && (ctx.a2() & 0xFFu) == 0) return false;
    gcall<entry::console_printf>(ctx, usage);
    return true;
}

// The page named by the text opened and focused in the current entry.
void open_named(CpuContext& ctx, u32 name) {
    const u32 key = gcall<entry::hash_path>(ctx, name);
    gcall<entry::ui_object_open_by_key>(ctx, key, 1u, 0u);
}

LogLimit start_log("ui start");

// Each console item is added only once the image has given its name; the others are left out
// and said so, and the module starts without them.
bool named(const GuestVar<u32>& name) {
    if (guest_constant_given(name)) return true;
    start_log.printf("ui: a console item is left out: its name is not known yet\n");
    return false;
}

void console_items_add(CpuContext& ctx) {
    if (named(entry::ui_focus_control_name))
        gcall<entry::console_add_int>(ctx, entry::ui_focus_control_name.get(), entry::ui_focus_control_readout.addr(), INT_LOW,
                                      INT_HIGH, TRANSIENT, PERMISSIONS);
    if (named(entry::ui_focus_name))
        gcall<entry::console_add_int>(ctx, entry::ui_focus_name.get(), entry::ui_focus_readout.addr(), INT_LOW, INT_HIGH,
                                      TRANSIENT, PERMISSIONS);
    if (named(entry::ui_cmd_open_name))
        gcall<entry::console_add_command_kind5>(ctx, entry::ui_cmd_open_name.get(),
                                                guest_entry_address(entry::ui_cmd_open_page), TRANSIENT, PERMISSIONS);
    if (named(entry::ui_cmd_replace_name))
        gcall<entry::console_add_command_kind5>(ctx, entry::ui_cmd_replace_name.get(),
                                                guest_entry_address(entry::ui_cmd_replace_page), TRANSIENT, PERMISSIONS);
    if (named(entry::ui_language_name)) {
        const u32 language = entry::ui_language_name.get();
        gcall<entry::console_add_int>(ctx, language, entry::ui_language.addr(), LANGUAGE_LOW, LANGUAGE_HIGH, TRANSIENT,
                                      PERMISSIONS);
        gcall<entry::console_set_flag>(ctx, language);
    }
    if (named(entry::ui_focus_flag_name)) {
        const u32 flag = entry::ui_focus_flag_name.get();
        gcall<entry::console_add_bool>(ctx, flag, entry::ui_focus_flag_readout.addr(), TRANSIENT, PERMISSIONS);
        gcall<entry::console_set_flag>(ctx, flag);
    }
}
}  // namespace

// ---- The id map ---------------------------------------------------------------------------------
// a0 id: its node taken out of the map and given back. While the map is locked or a walk is in it,
// the id waits instead; the waiting list grows as it fills rather than running past its end.
// The control destructor's first call, right after it puts the control table back.
GUEST_ENTRY_RULE(ui_id_map_unregister, call ui_control_destroy 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_id_map_unregister) {
    const u32 m = id_map(), id = ctx.a0();
    if (get(m, focus_cache::locked) != 0 || get(m, focus_cache::busy) != 0) return tree_defer(ctx, m, id, MAP_LINKS);
    if (const u32 n = gcall<entry::id_tree_erase_pair>(ctx, m, id)) tree_release(ctx, m, n, focus_cache::release_hook.offset);
}
// The map emptied (the game flow does it when a level starts).
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_id_map_clear) { id_map_clear(ctx); }
// a0 widget: entered under its id with the page the loader is reading.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_id_map_register_loading) {
    gcall<entry::ui_focus_cache_insert>(ctx, ctx.a0(), entry::ui_loading_object.get());
}

// ---- Resource files -----------------------------------------------------------------------------
// a0 base name, a1 group key, a2 language (0 or below: the current one): the UI text file of that
// language loaded unless its group is loaded already; the language is kept for the console.
// The module start loads it before anything else it does.
GUEST_ENTRY_RULE(ui_text_pack_load, call ui_init 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_text_pack_load) {
    const u32 base = ctx.a0(), group = ctx.a1();
    u32 language = ctx.a2();
    if ((i32)language <= 0) language = gcall<entry::language_index_get>(ctx);
    const u32 suffix = gcall<entry::language_suffix_for>(ctx, language);
    GuestFrame frame(ctx, TEXT_PATH_CHARS);
    const u32 path = frame.at(0);
    // The path's format is the image's: the disc's file is found by the path it makes.
    gcall<entry::text_printf>(ctx, path, entry::ui_text_path_format.get(), TEXT_PATH_CHARS, 1u, base, suffix);
    if (gcall<entry::named_table_find_group>(ctx, group) == 0) gcall<entry::resource_file_load>(ctx, path, 0u);
    entry::ui_language.set(language);
}
// The second UI file loaded, from the path its format gives.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_extra_file_load) {
    GuestFrame frame(ctx, EXTRA_PATH_CHARS);
    const u32 path = frame.at(0);
    gcall<entry::text_printf>(ctx, path, entry::ui_extra_path_format.get(), EXTRA_PATH_CHARS, 1u);
    gcall<entry::resource_file_load>(ctx, path, 0u);
}

// ---- Console commands ---------------------------------------------------------------------------
// The module start registers the two text commands one after the other, open first.
// a0 page name: that page opened and focused. v0 1.
GUEST_ENTRY_RULE(ui_cmd_open_page, arg ui_init console_add_command_kind5 1 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_cmd_open_page) {
    const u32 name = ctx.a0();
    if (!usage_asked(ctx, u32{entry::ui_cmd_open_usage})) open_named(ctx, name);
    ctx.v0() = 1;
}
// a0 page name: the current entry's focused page closed, then the named one opened and focused.
GUEST_ENTRY_RULE(ui_cmd_replace_page, arg ui_init console_add_command_kind5 2 a1)
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_cmd_replace_page) {
    const u32 name = ctx.a0();
    if (!usage_asked(ctx, u32{entry::ui_cmd_replace_usage})) {
        gcall<entry::ui_object_show>(ctx, gcall<entry::screen_current_word144>(ctx), PER_ENTRY);
        open_named(ctx, name);
    }
    ctx.v0() = 1;
}

// ---- Reset, start and stop ----------------------------------------------------------------------
// The widget half's own module state back to empty: the id map's nodes and its waiting removals.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_module_state_reset) { id_map_clear(ctx); }

// Every page closed and deleted, last first, with the id map emptied and the focus dropped.
GUEST_FUNCTION(ui_screens_release, 0x088B731C) {
    id_map_clear(ctx);
    gcall<entry::ui_entry_screen_set>(ctx, 0u);
    for (u32 i = 0; i < entry::ui_object_count.get() && i < ui_objects::CAPACITY; ++i)
        if (page_open(i) && page_at(i) != 0) gcall<entry::ui_object_show>(ctx, get(page_at(i), widget::id), PER_ENTRY);
    while (const u32 n = entry::ui_object_count.get()) {
        const u32 last = (n < ui_objects::CAPACITY ? n : ui_objects::CAPACITY) - 1;
        const u32 p = page_at(last);
        entry::ui_object_count.set(last);
        if (p != 0) gcall_virtual(ctx, p, widget::destroy_and_free);
        wr32(entry::ui_object_table + 4 * last, 0u);
        wr8(entry::ui_object_flags + last, 0);
    }
}

// The UI back to no pages: every entry without a rectangle, focus or view (its armed byte, last
// buttons and keyboard request kept), the event queue empty, and the id map empty.
GUEST_FUNCTION(ui_views_reset, 0x088B44E4) {
    call_hook(ctx, entry::hud_ui_reset_hook_word.get());
    if (const u32 first = entry::ui_entries.get()) {
        const u32 capacity = rd32(first - 4u);  // the array's count word in front of it
        for (u32 i = 0; i < capacity; ++i) {
            const u32 e = first + ui_entry::size * i;
            for (u32 k = 0; k < 4; ++k) wrf(e + ui_entry::rect + 4 * k, 0.0f);
            set(e, ui_entry::rect_changed, u8{0});
            set(e, ui_entry::screen_index, -1);
            set(e, ui_entry::input_index, 0);
            set(e, ui_entry::view_index, -1);
        }
    }
    gcall<entry::ui_event_queue_reset>(ctx);
    gcall<entry::ui_screens_release>(ctx);
    gcall<entry::ui_module_state_reset>(ctx);
    id_map_clear(ctx);
}

// The module's start, from the engine's list of module starts.
GUEST_FUNCTION(ui_init, 0x088B428C) {
    // The text file's name and path format are the image's; without them the module starts with
    // no UI texts rather than stopping the start-up.
    if (guest_constant_given(entry::ui_text_base_name) && guest_constant_given(entry::ui_text_path_format))
        gcall<entry::ui_text_pack_load>(ctx, entry::ui_text_base_name.get(), TEXT_GROUP_KEY, CURRENT_LANGUAGE);
    else
        start_log.printf("ui: the UI text file is not loaded: its name or path format is not known yet\n");
    gcall<entry::ui_sounds_reset>(ctx);
    if (entry::ui_extra_file_flag.get() != 0) gcall<entry::ui_extra_file_load>(ctx);
    gcall<entry::ui_views_reset>(ctx);
    gcall<entry::ui_tables_init>(ctx);
    gcall<entry::ui_event_queue_init>(ctx);
    gcall<entry::ui_input_mapping_create>(ctx);
    gcall<entry::ui_entries_create>(ctx);
    console_items_add(ctx);
    id_map_clear(ctx);
    call_hook(ctx, entry::ui_init_hook.get());
    gcall<entry::ui_pair_set_default>(ctx, entry::ui_widget_scale_x.addr);
    entry::ui_initialised.set(1);
}

// The module's stop, from the engine's list of module stops.
GUEST_FUNCTION(ui_shutdown, 0x088B45D0) {
    call_hook(ctx, entry::ui_shutdown_hook.get());
    id_map_clear(ctx);
    gcall<entry::ui_entries_destroy>(ctx);
    gcall<entry::ui_input_mapping_destroy>(ctx);
    gcall<entry::ui_screens_release>(ctx);
    gcall<entry::ui_module_state_reset>(ctx);
    gcall<entry::ui_event_queue_shutdown>(ctx);
    entry::ui_initialised.set(0);
}
