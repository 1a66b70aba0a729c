// The game's start, frame and shutdown routines and the top-level modes: call-order traces of
// what the real steps write (watched words, heap blocks), with recording doubles left only at the
// services that cannot run in this program, and the mode words the routines read and write.
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/sectors/entries.h"
#include "game/sound/entries.h"
#include "game/events/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/entry/game_entry.h"
#include "game/flow/flow/entries.h"
#include "game/flow/flow/gameflow.h"
#include "game/flow/level/entries.h"
#include "game/flow/zones/entries.h"
#include "game/replicated/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/gameplay/height_grid.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/hud/hud_containers.h"
#include "game/hud/hud_record.h"
#include "game/match_events/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/session/entries.h"
#include "game/session/store/entries.h"
#include "game/session/host/entries.h"
#include "game/players/records/entries.h"
#include "game/campaign/entries.h"
#include "game/teams/phases/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/text/entries.h"
#include "game/ui/entries.h"
#include "game/ui/module/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/music/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/session/snapshot/snapshot.h"
#include "tests/frontend/stage_cases.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/kernel_harness.h"
#include "tests/engine/stream_fixture.h"
#include "game/netlib/entries.h"
#include "game/resources/resources.h"
#include "runtime/kernel/kernel.h"
#include "game/netlayer/channels/entries.h"  // for session_image_words.h
#include "tests/netlayer/session_image_words.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/started_device.h"
#include "tests/platform/platform_fixture.h"
#include "tests/platform/memory_file.h"
#include "tests/engine/format_tables.h"
#include "tests/flow/game_start_words.h"
#include "tests/flow/registry_file.h"
#include "tests/support/j1_rules_record.h"
#include "tests/hud/notify_image.h"
#include "tests/support/image_table.h"
#include "tests/support/screen_slot_probe.h"
#include "tests/support/session_var_names.h"
#include "tests/teams/hub_console_texts.h"
#include "tests/teams/turn_console_texts.h"
#include "tests/teams/hub_count_rate.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/save/save_record.h"
#include "game/flow/catalogue/obj_hash_set.h"
#include "game/math/locked_pool.h"
#include "game/platform/platform.h"
#include "game/session/host/player_slots.h"
#include "game/teams/hub/entries.h"
#include "game/players/entries.h"
#include "tests/flow/round_world.h"

namespace flow_game_entry_test {

namespace {
using Trace = std::vector<std::string>;

Trace g_trace;
std::map<u32, std::string> g_names;
// Words the trace watches: a change shows up as its line at the next recorded step.
struct Watch {
    std::function<u32()> read;
    std::function<std::string(u32)> line;
    u32 last;
};
std::vector<Watch> g_watch;
std::function<void(CpuContext&)> g_body;
void watch(std::function<u32()> read, std::function<std::string(u32)> line) {
    const u32 now = read();
    g_watch.push_back(Watch{std::move(read), std::move(line), now});
}
void note_watched() {
    for (Watch& w : g_watch)
        if (const u32 now = w.read(); now != w.last) {
            w.last = now;
            g_trace.push_back(w.line(now));
        }
}
bool live(u32 block) {
    const std::vector<u32> blocks = heap_live_blocks();
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

// The one text group of the first side's list, and where its file name's text lies.
constexpr u32 MODE_GROUP = 0x4001u, MODE_GROUP_FILE = 0x09190100u;
// The hub's time scale, an image word no source gives: this stands in for it (another value than
// the clock's default).
constexpr float HUB_TIME_SCALE = 0.625f;

void recorder(CpuContext&, u32 addr) {
    note_watched();
    auto it = g_names.find(addr);
    g_trace.push_back(it == g_names.end() ? "?" : it->second);
}

std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

struct Named {
    const char* name;
    u32 addr;
};
#define N(x) Named{#x, entry::x.addr}

u32 g_offered = 0;                                 // the record that offers a slot
std::vector<std::string> g_opened;                 // the files the game opened, by device path

// The disc's base files the game's services load at its start (stand-in names, signed resource
// files): two id maps with no chunks, the base resources with the game's title in the dialogs'
// text group, and the save dialogs' two icons.
constexpr u32 TITLE_GROUP = 0x8F1639D0u, TITLE_ITEM = 0xDA15B1B6u;
const std::u16string TITLE_TEXT = u"Brassfall";
const std::vector<u8> ICON_NEW = {1, 2, 3, 4, 5}, ICON_SAVE = {9, 8, 7};
std::vector<std::vector<u8>> g_icons;  // the icons' bytes as the dialogs' file records hold them

// The state of the network library's connect watchdog thread (0xFF: none).
u32 watchdog_state() {
    for (u32 i = 0; i < thread_count(); ++i)
        if (std::string(thread_at(i)->name) == "NetWatchdog") return thread_at(i)->state;
    return 0xFFu;
}
std::vector<std::pair<std::string, std::vector<u8>>> base_files() {
    auto word = [](std::vector<u8>& b, u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
    };
    const std::string magic = "BRASSDAT";
    std::vector<u8> idmap(magic.begin(), magic.end());
    word(idmap, 0);  // the end word
    // "HTXT" of version 1: its header, one entry, the group and its text block, the entry, no tail.
    std::vector<u8> body;
    word(body, 1);  // entries
    word(body, TITLE_GROUP);
    word(body, 2 * (u32)TITLE_TEXT.size());
    word(body, TITLE_ITEM);
    word(body, (u32)TITLE_TEXT.size());
    for (char16_t u : TITLE_TEXT) body.push_back((u8)u), body.push_back((u8)(u >> 8));
    word(body, 0);  // no tail bytes
    std::vector<u8> resources(magic.begin(), magic.end());
    word(resources, chunk_tag("HTXT"));
    word(resources, 16 + (u32)body.size());
    word(resources, 1);  // version
    word(resources, 0);  // flags
    resources.insert(resources.end(), body.begin(), body.end());
    word(resources, 0);
    return {{"BASE_A.IDS", idmap}, {"BASE_B.IDS", idmap}, {"BASE.RES", resources}, {"NEWSAVE.PNG", ICON_NEW},
            {"SAVE.PNG", ICON_SAVE}};
}
std::vector<std::string> g_folders;                // the folders the content walk opened
constexpr u32 TEXTS = 0x09F10000u;                 // stand-in texts of the image
constexpr u32 VISITOR_BEGIN_END = 0x09F00010u;     // the sequence visitor's begin and end slots
constexpr u32 HANDLE_FN = 0x09F00020u;             // the stream classes' handle accessor (slot 7)
constexpr u32 SEQUENCE_TYPE = 0x06219B84u, SEQUENCE_KEY = 0xF7A90110u;
// The rules record's limits (stand-in texts name them) and the limits as its load leaves them.
constexpr u32 J1_TEXTS = 0x09F20000u;
constexpr u16 RULES_LIMITS[6] = {5, 6, 7, 8, 9, 10}, RULES_SHARED = 11;
const std::vector<u32> RULES_LOADED = {5, 6, 7, 8, 9, 10, 11};

// A UTF-16 name in guest memory, as 8-bit text.
std::string wide_at(u32 p) {
    std::string out;
    for (u32 k = 0; p != 0 && k < 64 && rd16(p + 2 * k) != 0; ++k) out += (char)rd16(p + 2 * k);
    return out;
}

class GameEntryTest : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        // Routines not built yet that these paths reach: stood in at their entries, answering 0.
        for (const char* name : {"fx_manager_clear_held", "gameplay_helpers_register_console",
                                       "handler_tree_walk_release", "net_close_connections",
                                       "properties_register_console", "sound_defs_reset_handles"})
            stand_in_placeholder(name, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        g_trace.clear();
        g_names.clear();
        g_watch.clear();
        g_folders.clear();
        g_opened.clear();
        use_real_heap();
        // The image's data the game's start reads and these tests do not look at: the hub's view
        // names (the turn mode makes its hub) and the session variables' names (the server's
        // commands are registered), stood in for as zeros.
        image_data_stand_in(entry::hub_view_record_names);
        hub_count_rate_test::hub_count_rate_stand_in();  // and the rate its overviews count at
        session_var_names_stand_in();
        hub_console_test::hub_console_texts_put();  // the hub's console items' texts (the same registration)
        image_word_put(entry::load_abort_flag, 0);  // the loader's abort byte: no load is asked to stop
        turn_console_test::turn_console_texts_put();  // and the turn mode's
        // The image's class table of memory write streams (the store's streams go through it).
        stream_test::put_table(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                                         {9, entry::memwriter_reset}, {12, entry::memwriter_reserve}});
    }
    // The configuration tables the start-up builds run for real over what a disc gives them: the
    // content folder walked through the real file layer, the sides' and mode bits' names, a record
    // that offers a slot and the record sequence's definition in the registry. What they leave
    // shows at the next recorded step: the slot name hashes, the folder walked, the record listed
    // as available, and the sequence's last entry.
    void config_tables_ready() {
        format_tables::put();
        // The mode bits' name cases as the image's jump table holds them, and stand-ins for the
        // texts the tables read.
        game_start_words::config_tables_put(TEXTS);
        // The sequence's visitor: its begin and end words name routines not known here.
        register_double(VISITOR_BEGIN_END, [](CpuContext&, u32) {});
        image_table_put(entry::seq_pick_visitor_vtable + 8, {VISITOR_BEGIN_END, entry::seq_pick_visitor_visit, VISITOR_BEGIN_END});
        // The file layer's handle pool class table, as the image holds it.
        image_table_put(entry::index_pool_vtable, {entry::index_pool_dtor, entry::index_pool_delete, entry::index_pool_give_back});
        // The record sequence's definition: three numbered entries, the last naming 33.
        std::vector<u32> names;
        for (u32 i = 0; i < 3; ++i) {
            image_text_put(TEXTS + 0x60, "level2_" + std::to_string(i + 1));
            names.push_back(gcall<entry::hash_path>(ctx, TEXTS + 0x60));
        }
        flow_registry::RegistryFile f;
        f.start(1);
        f.type(SEQUENCE_TYPE, 1);
        f.entry(SEQUENCE_KEY, 3).int_prop(names[0], 11).int_prop(names[1], 22).int_prop(names[2], 33);
        flow_registry::load(ctx, f);
        entry::cfg_sequence_last.set(0);
        watch([] { return rd32(entry::cfg_slot_name_hashes); }, [](u32) { return std::string("slot names"); });
        watch([] { return (u32)g_folders.size(); }, [](u32 n) { return "content folder " + (n != 0 ? g_folders.back() : std::string()); });
        watch([] { return rd32(entry::cfg_available_list + 16); }, [](u32 v) { return "available " + std::to_string(v); });
        watch([] { return entry::cfg_sequence_last.get(); }, [](u32 v) { return "sequence end " + std::to_string(v); });
    }
    // The image's words the game's services start from: the base files' and icons' names (stand-in
    // texts), the resource signature, the stream classes, the named tables' start-up, and the
    // network library's watchdog (its names, and its run flag's start value).
    void app_data_ready() {
        game_start_words::base_files_put();
        stream_test::install_stream_tables();
        image_table_put(entry::filestream_vtable + 28, {HANDLE_FN});
        register_double(HANDLE_FN, stream_handle_get);
        gcall_fn(ctx, named_table_statics, 0, 1u, 0xFFFFu);
        game_start_words::net_watchdog_put();
        // The system functions the services call that the fixture does not import: the image
        // imports them, and the kernel serves them.
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        for (const char* name : {"sceUtilityGetSystemParamInt", "sceUtilityGetSystemParamString", "sceRtcGetCurrentTick",
                                 "sceNetThreadAbort"})
            if (hle_stub_index_by_nid(psp_nid(name)) < 0) add_stub(rows, "GameEntryTestImports", name);
        install_stubs(rows);
        hle_resolve_stubs();
    }
    // On the main thread, before the start-up: the real file layer over the system's file calls.
    static void files_ready(CpuContext& c) {
        memory_file::install(c, [](u32, GuestFn) {}, true);
        // The disc's base files: the two id maps and the base resources (signed resource files;
        // the resources hold the game's title text), and the save dialogs' two icons. The files
        // the game opens are noted.
        for (const auto& [name, bytes] : base_files()) memory_file::g_files[memory_file::PREFIX + name] = bytes;
        import_double("sceIoOpen", [](CpuContext& x) {
            g_opened.push_back(memory_file::guest_text(x.a0()));
            memory_file::io_open(x);
        });
        // The disc has no index here, so the list file is never found and the content folder is
        // walked instead: the system serves it as an empty folder (the walk's path is noted).
        import_double("sceIoDopen", [](CpuContext& x) {
            g_folders.push_back(memory_file::guest_text(x.a0()));
            x.v0() = 9;
        });
        import_double("sceIoDread", [](CpuContext& x) { x.v0() = 0; });
        import_double("sceIoDclose", [](CpuContext& x) { x.v0() = 0; });
    }
    // One record in the tree that offers a slot of game type 0 (its definition is the sequence's;
    // any definition will do).
    static void offered_record_ready(CpuContext& c) {
        const u32 record = g_offered = gcall<entry::cfg_tree_find_or_insert>(c, u32{entry::cfg_record_tree}, 7u, 0u, 0u);
        wr32(record + 8, flow_registry::find(c, SEQUENCE_TYPE, SEQUENCE_KEY));
        wr32(record + 40, 1u);
    }
    // Runs `body` on the game's main thread (the locks and semaphores need one).
    void on_main(std::function<void(CpuContext&)> body) {
        g_body = std::move(body);
        run_main([](CpuContext& c, u32) { g_body(c); });
        EXPECT_EQ(fatal_message, "");
    }
    // The words the start-up's real steps leave, in the order it writes them.
    static void watch_start_words() {
        watch([] { return entry::loading_block.get(); }, [](u32 v) {
            return std::string(v != 0 ? "loading worker started" : "loading worker stopped");
        });
        watch([] { return entry::unknown_chunk_hook.get(); }, [](u32 v) { return "loader callback " + hex(v); });
        watch([] { return entry::event_record_filter_fn.get(); },
              [](u32 v) { return "type callback " + hex(v) + " word " + hex(entry::type_id_callback_word.get()); });
        watch([] { return entry::online_pool.get(); },
              [](u32 v) { return std::string(v != 0 ? "net pool" : "net pool stopped"); });
        watch([] { return get(entry::late_objects_tree, ktree::alloc_fn); }, [](u32 v) {
            return "late objects tree hooks " + hex(v) + " " + hex(get(entry::late_objects_tree, ktree::release_fn));
        });
        // The game's services: the network library's watchdog, the render code's scratch words,
        // the base files opened, the dialogs' title and their record.
        watch([] { return (u32)entry::net_watchdog_flag.get(); }, [](u32) { return std::string("watchdog flag"); });
        watch([] { return entry::render_scratch_acquire_word.get(); }, [](u32 v) {
            return "scratch words " + hex(v) + " " + hex(entry::render_scratch_trim_word.get());
        });
        watch([] { return (u32)g_opened.size(); }, [](u32) {
            std::string files = "opened";
            for (const std::string& f : g_opened) files += " " + f.substr(std::string(memory_file::PREFIX).size());
            return files;
        });
        watch([] { return entry::sysdlg_title.get(); }, [](u32) { return std::string("dialog title"); });
        watch([] { return entry::sysdlg_title_record.get(); }, [](u32 v) { return "dialog record " + hex(v); });
        watch([] { return entry::session_msg_manager.get(); }, [](u32) { return std::string("manager"); });
        watch([] { return entry::flow_pool.get(); }, [](u32) { return std::string("pool"); });
        watch([] { return entry::flow_pool.get() != 0 ? u32{get(entry::flow_pool.get(), locked_pool::locking)} : 0u; },
              [](u32 v) { return std::string(v != 0 ? "pool locking on" : "pool locking off"); });
        // The session settings' reset fills the preset entries of the save record's mode tables.
        watch([] { return u32{rd8(entry::save_record + save_rec::mode_block + mode_block::table(0) + 5 * mode_entry::size)}; },
              [](u32) { return std::string("mode presets filled"); });
    }
    // The display's record table (with its record count and the UI reset hook word), then its
    // caption hook word.
    static void watch_display() {
        watch([] { return entry::hud_record_table.get(); }, [](u32 v) {
            const std::string hook = ", reset hook " + hex(entry::hud_ui_reset_hook_word.get());
            return (v != 0 ? "display records " + std::to_string(get(v, hudtab::count)) : std::string("display stopped")) + hook;
        });
        watch([] { return entry::subtitle_draw_hook.get(); }, [](u32 v) { return "caption hook " + hex(v); });
    }
    // The image's cell edge an empty height grid starts with, and a grid as a level's loader
    // left it (six cells of a 3 by 2 grid, far from the origin), which the game start empties.
    static void height_grid_cell_put() {
        const float edge = 2.5f;
        image_bytes_put(entry::height_grid_default_cell.addr, reinterpret_cast<const u8*>(&edge), 4);
        set(u32{entry::height_grid}, height_grid::origin_x, 40.0f);
        set(u32{entry::height_grid}, height_grid::columns, 3u);
        set(u32{entry::height_grid}, height_grid::rows, 2u);
        set(u32{entry::height_grid}, height_grid::count, 6u);
    }
    // The grid's shape words: a change shows its edge when the grid is empty, and the release of
    // its cells.
    static void watch_height_grid() {
        constexpr u32 g = entry::height_grid;
        watch([] { u32 h = 0; for (u32 off = 24; off < 48; off += 4) h = h * 31 + rd32(g + off); return h; },
              [](u32) {
                  const bool empty = get(g, height_grid::columns) == 0 && get(g, height_grid::rows) == 0 &&
                                     get(g, height_grid::count) == 0 && get(g, height_grid::origin_x) == 0.0f;
                  char b[64];
                  std::snprintf(b, sizeof b, "height grid %s, cell %g", empty ? "empty" : "kept",
                                (double)get(g, height_grid::cell_size));
                  return std::string(b);
              });
        watch([] { return get(g, height_grid::cells); }, [](u32 v) {
            return std::string(v == 0 ? "height grid cells released" : "height grid cells");
        });
    }
    // The game events' start: their console command (a stand-in for the image's name) in the
    // console's registry and the events numbered afresh from 2 (the words start as a session
    // left them).
    static void game_events_watch() {
        image_text_put(entry::events_command_name, std::u16string(u"GameEvents"));
        entry::event_seq_next.set(7);
        watch([] {
                  u32 named = 0;
                  LoopBound bound("test console command list", 4096);
                  for (u32 c = entry::console_commands.get(); c != 0; c = get(c, ccmd::next))
                      bound.step(), named += wide_at(get(c, ccmd::name)) == "GameEvents";
                  return named == 1 && entry::event_seq_next.get() == 2 ? 1u : 0u;
              },
              [](u32 v) { return std::string(v != 0 ? "game events started" : "game events gone"); });
    }
    // The hook the sound code asks before a start.
    static void watch_sound_start_hook() {
        watch([] { return entry::cue_start_hook.get(); }, [](u32 v) {
            return v != 0 ? "sound start hook " + hex(v) : std::string("sound start hook removed");
        });
    }
    // What the display's records read: the notification data (stand-ins, see notify_image.h).
    void display_ready() { notify_test::notify_image_data_put(ctx); }
    // A double with its own behaviour that is still named in the trace.
    void named_double(Named n, GuestFn fn) {
        g_names[n.addr] = n.name;
        register_double(n.addr, fn);
    }
};

// The network session's console items the console's registry holds (commands and variables
// whose own name copy reads as one of the stand-in names).
constexpr u32 NET_NAMES = 0x09400000u;
u32 net_console_items() {
    u32 n = 0;
    LoopBound bound("test console item lists", 4096);
    for (u32 c = entry::console_commands.get(); c != 0; c = get(c, ccmd::next)) {
        bound.step();
        n += wide_at(get(c, ccmd::name)).rfind("NetLink.", 0) == 0;
    }
    for (u32 v = entry::console_variables.get(); v != 0; v = get(v, cvar::next)) {
        bound.step();
        n += wide_at(get(v, cvar::name)).rfind("NetLink.", 0) == 0;
    }
    return n;
}

// The network session's console items register for real into the console's registry. Their
// names and help texts are the image's; these stand in for them.
void net_console_names_put() {
    const char* names[] = {"NetLink.Connect", "NetLink.Disconnect", "NetLink.Ack", "NetLink.Mode",
                           "NetLink.AdHoc", "NetLink.WlanOff", "NetLink.Percent"};
    for (u32 i = 0; i < 7; ++i) {
        const std::string n = names[i];
        for (u32 k = 0; k <= n.size(); ++k) wr16(NET_NAMES + 0x40 * i + 2 * k, k < n.size() ? (u16)n[k] : 0);
        image_table_put(entry::netsession_console_names + 4 * i, {NET_NAMES + 0x40 * i});
    }
    image_text_put(entry::netsession_help_mode, "mode help");
    image_text_put(entry::netsession_help_adhoc, "adhoc help");
    image_text_put(entry::netsession_help_percent, "percent help");
}
// Whether `block` is one the console's registry holds: a command's or variable's record, a block
// such a record names (its name and help copies), or one that names a record (the by-name trees'
// nodes).
bool console_holds(u32 block) {
    std::set<u32> items;
    LoopBound bound("test console item lists", 4096);
    for (u32 c = entry::console_commands.get(); c != 0; c = get(c, ccmd::next)) bound.step(), items.insert(c);
    for (u32 v = entry::console_variables.get(); v != 0; v = get(v, cvar::next)) bound.step(), items.insert(v);
    if (items.count(block)) return true;
    for (u32 item : items)
        for (u32 off = 0; off + 4 <= heap_block_size(item); off += 4)
            if (rd32(item + off) == block) return true;
    for (u32 off = 0; off + 4 <= heap_block_size(block); off += 4)
        if (items.count(rd32(block + off))) return true;
    return false;
}

// The blocks of `among` linked with the block holding `at`: that block, then every block of
// `among` that names one already found or is named by one.
std::set<u32> blocks_linked_to(const std::vector<u32>& among, u32 at) {
    std::set<u32> found;
    for (u32 b : among)
        if (at >= b && at < b + heap_block_size(b)) found.insert(b);
    for (bool grew = !found.empty(); grew;) {
        grew = false;
        for (u32 b : among) {
            if (found.count(b)) continue;
            bool linked = false;
            for (u32 off = 0; off + 4 <= heap_block_size(b) && !linked; off += 4) linked = found.count(rd32(b + off)) != 0;
            for (u32 f : found)
                for (u32 off = 0; off + 4 <= heap_block_size(f) && !linked; off += 4) linked = rd32(f + off) == b;
            if (linked) found.insert(b), grew = true;
        }
    }
    return found;
}

// ---- Start ----------------------------------------------------------------------------------------
TEST_F(GameEntryTest, StartRunsItsStepsInOrderAndHandsOutThePoolAndCallbacks) {
    net_console_names_put();
    // The award file's start-up runs before the game's (it makes the empty award sets).
    gcall<entry::award_file_static_init>(ctx, 1u, 0xFFFFu);
    // The loading worker, the hook setters, the network pool, the store's and pool's construction
    // and the unlock groups run for real; what they leave shows in the trace at the next recorded
    // step (the words below are listed in the order the start-up writes them).
    watch_start_words();
    // The turn mode's create step runs for real: its hub shows when it is made.
    watch([] { return entry::turn_hub_ref.get(); }, [](u32 v) { return std::string(v != 0 ? "turn hub made" : "no turn hub"); });
    // The configuration records' file start-up, then what the configuration tables read.
    gcall<entry::cfg_static_init_fini_ctor>(ctx);
    config_tables_ready();
    // The display's start runs for real (its records' notification panels over the stand-in
    // notification data), then the network session's console items are registered.
    display_ready();
    watch_display();
    watch([] { return net_console_items(); }, [](u32 v) { return "net console items " + std::to_string(v); });
    // The game events start: their console command, and the events numbered afresh.
    game_events_watch();
    // The height grid starts empty with the image's cell edge; the sound start hook goes in last.
    height_grid_cell_put();
    watch_height_grid();
    watch([] { return rd32(entry::unlock_progress_tree + 28); }, [](u32 v) { return "unlock groups build " + hex(v); });
    watch([] { return get(entry::award_set, hset::allocate); }, [](u32 v) { return "award sets on " + hex(v); });
    watch_sound_start_hook();
    const u32 blocks_before = (u32)heap_live_blocks().size();
    put_float(entry::gameplay_default_f13.addr, 2.5f);
    put_float(entry::gameplay_default_f14.addr, -4.0f);

    app_data_ready();
    static u32 watchdog_before = 0, watchdog_after = 0;
    on_main([](CpuContext& c) {
        files_ready(c);
        offered_record_ready(c);
        gcall<entry::game_init>(c);
        note_watched();
        settle(c);
        watchdog_before = watchdog_state();
        g_icons.clear();
        for (u32 rec : {u32{entry::sysdlg_file_new}, u32{entry::sysdlg_file_icon}}) {
            std::vector<u8> bytes(rd32(rec + 8));  // the record's buffer and its data size
            if (!bytes.empty()) guest_read_bytes(rd32(rec), bytes.data(), (u32)bytes.size());
            g_icons.push_back(bytes);
        }
        // The services' end, as the game's shutdown runs it, stops the watchdog: woken, it finds
        // no connect done, passes the (stopped) guard's abort and ends.
        gcall<entry::app_end>(c);
        sys_call(c, "sceKernelSetEventFlag", {(u32)entry::net_watchdog_flag.get(), 1u});
        settle(c);
        watchdog_after = watchdog_state();
    });
    // The watchdog waited on its flag for the main thread's connects until the services' end.
    EXPECT_EQ(watchdog_before, THREAD_WAITING);
    EXPECT_EQ(watchdog_after, THREAD_DORMANT) << "ended";
    // The dialogs' title is the base resources' text; the icons were read whole.
    ASSERT_NE(entry::sysdlg_title.get(), 0u);
    std::u16string title;
    for (u32 i = 0; i < TITLE_TEXT.size(); ++i) title += (char16_t)rd16(entry::sysdlg_title.get() + 2 * i);
    EXPECT_EQ(title, TITLE_TEXT);
    EXPECT_EQ(entry::sysdlg_title.get(), gcall<entry::named_table_lookup>(ctx, TITLE_GROUP, TITLE_ITEM));
    EXPECT_EQ(g_icons, (std::vector<std::vector<u8>>{ICON_NEW, ICON_SAVE}));
    // The second generator's two words are each other's complement.
    EXPECT_EQ(rd32(entry::rng_second), ~rd32(entry::rng_second + 4));
    // The online glue handed the network layer its contact hook.
    EXPECT_EQ(entry::presence_notify.get(), guest_entry_address(entry::contact_event_callback));
    // The join-time map takes its nodes from the game flow's pool from now on.
    EXPECT_EQ(rd32(entry::join_time_map + 28), guest_entry_address(entry::flow_pool_alloc));
    EXPECT_EQ(rd32(entry::join_time_map + 32), guest_entry_address(entry::flow_pool_free));

    const Trace expected = {
        "loading worker started",
        "loader callback " + hex(entry::resource_load_callback.addr),
        "type callback " + hex(entry::event_record_filter.addr) + " word " +
            hex(entry::type_id_registry_callback.addr),
        "net pool",
        "late objects tree hooks " + hex(guest_entry_address(entry::flow_pool_alloc)) + " " +
            hex(guest_entry_address(entry::flow_pool_free)),
        "watchdog flag",
        "scratch words " + hex(entry::scratch_buffer_acquire.addr) + " " + hex(entry::scratch_buffer_trim.addr),
        "opened BASE_A.IDS BASE_B.IDS BASE.RES NEWSAVE.PNG SAVE.PNG",
        "dialog title",
        "dialog record 30C30867",
        "manager",
        "pool",
        "pool locking on",
        "mode presets filled",
        "turn hub made",
        "slot names",
        "content folder DISC0:/PSP_GAME/USRDIR/CONTENT",
        "available 1",
        "sequence end 33",
        "display records 1, reset hook " + hex(guest_entry_address(entry::hud_ui_reset_hook)),
        "caption hook " + hex(entry::hud_caption_line.addr),
        "net console items 7",
        "game events started",
        "height grid empty, cell 2.5",
        "unlock groups build " + hex(guest_entry_address(entry::flow_pool_alloc)),
        "award sets on " + hex(guest_entry_address(entry::flow_pool_alloc12)),
        "sound start hook " + hex(guest_entry_address(entry::sound_start_hook)),
    };
    EXPECT_EQ(g_trace, expected);
    // The slot names are the sides' names with the mode bits' (the first is side 0 with bit 2);
    // the record that offers a slot is the available one; the
    // sequence has three entries.
    image_text_put(TEXTS + 0x60, "red_two");
    EXPECT_EQ(rd32(entry::cfg_slot_name_hashes), gcall<entry::hash_path>(ctx, TEXTS + 0x60));
    EXPECT_EQ(rd32(rd32(entry::cfg_available_list) + 0), g_offered) << "the list's node holds the record";
    EXPECT_EQ(entry::cfg_sequence_length.get(), 3u);
    // The loading worker waits on its own event flag; the network layer's pool is a heap block.
    const u32 loading = entry::loading_block.get();
    ASSERT_TRUE(live(loading));
    EXPECT_GE(heap_block_size(loading), loading_worker_rec::size);
    EXPECT_GT((i32)get(loading, loading_worker_rec::flag_id), 0) << "an event flag id";
    EXPECT_EQ(get(loading, loading_worker_rec::signalled), 0);
    EXPECT_EQ(entry::loading_running.get(), 1u);
    EXPECT_TRUE(live(entry::online_pool.get()));
    // The presets fill entries 5 to 10 of all four mode tables and leave the first five alone.
    for (u32 t = 0; t < 4; ++t)
        for (u32 i = 0; i < mode_block::entries; ++i)
            EXPECT_EQ(rd8(entry::save_record + save_rec::mode_block + mode_block::table(t) + i * mode_entry::size),
                      i >= 5 ? 1 : 0) << t << " " << i;
    // Every award set takes its nodes from the flow pool and gives them back there.
    for (u32 set_at : {u32{entry::award_set}, u32{entry::mode_lock_set}, u32{entry::lock_set},
                       u32{entry::granted_award_set}, u32{entry::new_award_set_a}, u32{entry::new_award_set_b},
                       u32{entry::new_unlock_table}}) {
        EXPECT_EQ(get(set_at, hset::allocate), guest_entry_address(entry::flow_pool_alloc12)) << hex(set_at);
        EXPECT_EQ(get(set_at, hset::release), guest_entry_address(entry::flow_pool_free)) << hex(set_at);
    }
    // The common body fields' range parameters.
    EXPECT_EQ(entry::schema_level_bits.get(), 8u);
    EXPECT_EQ(entry::schema_level_min.get(), 0.0f);
    EXPECT_EQ(entry::schema_level_max.get(), 2.5f);
    EXPECT_EQ(entry::schema_level_threshold.get(), -4.0f);
    EXPECT_EQ(entry::net_object_type_id.get(), 0x8005u);
    // The shape lookup's hook is the replicated layer's callback.
    EXPECT_EQ(entry::shape_lookup_hook.get(), guest_entry_address(entry::replicated_callback));
    EXPECT_EQ(entry::contact_notice_kind.get(), -1) << "no contact notice yet";
    // The store, the pool's buffer and the pool are heap blocks of their sizes, and the store
    // was built (its log stream is a block of its own).
    const u32 manager = entry::session_msg_manager.get(), buffer = entry::flow_pool_buffer.get(),
              pool = entry::flow_pool.get();
    ASSERT_TRUE(live(manager) && live(buffer) && live(pool));
    EXPECT_GE(heap_block_size(manager), 124u);
    EXPECT_GE(heap_block_size(buffer), 131072u);
    EXPECT_GE(heap_block_size(pool), 972u);
    EXPECT_TRUE(live(rd32(manager))) << "the store's log stream";
    EXPECT_GT(heap_live_blocks().size(), blocks_before + 3);
    EXPECT_EQ(rd32(entry::unlock_progress_tree + 32), guest_entry_address(entry::flow_pool_free));
    EXPECT_EQ(entry::file_begin_hook.get(), entry::resource_file_begin_callback.addr);
    EXPECT_EQ(entry::chunk_end_hook.get(), entry::resource_chunk_end_callback.addr);
    // The three hook pairs of the network layer all name the flow pool's routines.
    for (u32 a : {entry::net_alloc_hook.addr, entry::net_alloc_hook_b.addr, entry::net_alloc_hook_c.addr})
        EXPECT_EQ(rd32(a), entry::flow_pool_alloc.addr);
    for (u32 a : {entry::net_free_hook.addr, entry::net_free_hook_b.addr, entry::net_free_hook_c.addr})
        EXPECT_EQ(rd32(a), entry::flow_pool_free.addr);
}

// Doubles of the exit and enter actions that may write a new request while they run.
i32 g_write_on_exit = -100;
i32 g_write_on_enter = -100;
void exit_double(CpuContext& ctx, u32 addr) {
    recorder(ctx, addr);
    if (g_write_on_exit != -100) entry::top_mode_request.set(g_write_on_exit);
}
void enter_double(CpuContext& ctx, u32 addr) {
    recorder(ctx, addr);
    if (g_write_on_enter != -100) entry::top_mode_request.set(g_write_on_enter);
}

TEST_F(GameEntryTest, ModeChangeRunsExitThenEnterAndRereadsTheRequest) {
    // The game's exit and enter and the title's enter stay doubles (they may write a new request
    // while they run). The hub's and the menu's actions run for real: they show by the UI entry
    // they make current, by the front end's active byte its real exit clears, by the session
    // they end or start, a real local one, and by the mode's text groups the hub's end drops.
    named_double(N(game_mode_exit), exit_double);
    for (Named n : {N(game_mode_enter), N(title_mode_enter)}) named_double(n, enter_double);
    // The front end's entry runs for real: the game-type limits it loads from the rules record
    // in the registry (each case starts with other limits) mark the moment in the trace.
    j1_rules::load(ctx, J1_TEXTS, RULES_LIMITS, RULES_SHARED);
    stage_cases::put();
    // The turn mode's begin and session end run for real (no hub made here), with the game
    // flow's round reset below the session end over the round's services as their start-ups make
    // them (tests/flow/round_world.h), and the mode's text groups: the image's list of the first
    // side's groups names one group, which the text tree holds (so the begin's load finds it and
    // opens no file) until a session end drops it.
    image_data_stand_in(entry::sound_definition_table);  // the image's data the reset reads, as zeros
    put_bytes(MODE_GROUP_FILE, reinterpret_cast<const u8*>("SIDE_A"), 7);
    image_table_put(entry::text_groups_side_a, {MODE_GROUP, MODE_GROUP_FILE, 0u, 0u});
    gcall<entry::net_transport_file_init_ctor>(ctx);
    image_table_put(entry::peer_slots_word, {entry::peer_slot_records});
    image_table_put(entry::peer_slot_list_word, {entry::peer_slot_list_record});
    image_table_put(entry::net_id_layout_record, {9, 10, 11, 4});  // stand-in widths of the image's record
    entry::music_decks.set(0x09180000u);  // the two music decks, without streams
    entry::music_current_deck.set(0);
    put_float(entry::hub_time_scale.addr, HUB_TIME_SCALE);
    // The title's exit runs for real: it takes the first-title mark away (set before each case).
    // Boot and exit enter through the empty action, which leaves nothing to see.
    watch([] { return u32{entry::first_title_flag.get()}; }, [](u32 v) {
        return std::string(v == 0 ? "first title mark cleared" : "first title mark set");
    });
    watch([] { return entry::net_msg_pool.get(); }, [](u32 v) { return std::string(v == 0 ? "session ended" : "session open"); });
    // Two UI entries, as the UI core (not built yet) makes them; each case starts in the second.
    entry::ui_entry_count.set(2);
    watch([] { return entry::ui_entry_index.get(); }, [](u32 v) { return "UI entry " + std::to_string(v) + " current"; });
    // Changes noticed at the same moment come in the order the watches are set up here.
    watch([] { return u32{entry::default_table_forced.get()}; }, [](u32 v) { return std::string(v == 0 ? "front end left" : "front end shown"); });
    watch([] { return u32{j1_rules::limits() == RULES_LOADED}; }, [](u32 v) { return std::string(v ? "limits loaded" : "limits cleared"); });
    struct Case {
        i32 mode, request, write_on_exit, write_on_enter;
        bool session;  // a local session is open before the change
        Trace trace;
        i32 mode_after;
    };
    const Case cases[] = {
        {TOP_MODE_MENU, TOP_MODE_MENU, -100, -100, true, {}, TOP_MODE_MENU},  // no change: no action at all
        {TOP_MODE_BOOT, TOP_MODE_TITLE, -100, -100, false, {"title_mode_enter"}, TOP_MODE_TITLE},
        // The menu keeps the title's session, or starts its own.
        {TOP_MODE_TITLE, TOP_MODE_MENU, -100, -100, true, {"first title mark cleared", "UI entry 0 current", "front end shown", "limits loaded"}, TOP_MODE_MENU},
        {TOP_MODE_TITLE, TOP_MODE_MENU, -100, -100, false, {"first title mark cleared", "session open", "UI entry 0 current", "front end shown", "limits loaded"},
         TOP_MODE_MENU},
        {TOP_MODE_TITLE, TOP_MODE_EXIT, -100, -100, false, {"first title mark cleared"}, TOP_MODE_EXIT},
        {TOP_MODE_MENU, TOP_MODE_EXIT, -100, -100, true, {"session ended", "UI entry 0 current", "front end left"},
         TOP_MODE_EXIT},
        {TOP_MODE_MENU, TOP_MODE_HUB, -100, -100, true,
         {"UI entry 0 current", "front end left"}, TOP_MODE_HUB},  // the session ends, the hub's starts
        {TOP_MODE_HUB, TOP_MODE_GAME, -100, -100, true,
         {"session ended", "UI entry 0 current", "game_mode_enter"}, TOP_MODE_GAME},
        {TOP_MODE_HUB, TOP_MODE_GAME, -100, -100, false, {"UI entry 0 current", "game_mode_enter"},
         TOP_MODE_GAME},
        {TOP_MODE_EXIT, TOP_MODE_BOOT, -100, -100, false, {}, TOP_MODE_BOOT},
        // The leaving mode may redirect the change: its new request is the mode that gets entered.
        {TOP_MODE_GAME, TOP_MODE_HUB, TOP_MODE_TITLE, -100, false, {"game_mode_exit", "title_mode_enter"}, TOP_MODE_TITLE},
        // One written by the enter action becomes current without being entered.
        {TOP_MODE_MENU, TOP_MODE_GAME, -100, TOP_MODE_HUB, false, {"UI entry 0 current", "front end left", "game_mode_enter"},
         TOP_MODE_HUB},
        // Out-of-range values skip their action and are still stored.
        {7, TOP_MODE_GAME, -100, -100, false, {"game_mode_enter"}, TOP_MODE_GAME},
        {TOP_MODE_GAME, 9, -100, -100, false, {"game_mode_exit"}, 9},
    };
    // The session's locks need the game's main thread: every case runs on it.
    static std::span<const Case> all;
    all = cases;
    on_main([this](CpuContext& m) {
        gcall<entry::console_preinit>(m);
        round_world::start(m, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        for (const Case& c : all) {
            entry::flow_mode.set((u32)c.mode);
            entry::top_mode_request.set(c.request);
            g_write_on_exit = c.write_on_exit;
            g_write_on_enter = c.write_on_enter;
            entry::first_title_flag.set(1);
            entry::net_msg_pool.set(c.session ? u32{entry::net_msg_pool_record} : 0u);
            entry::time_scale.set(1.0f);
            entry::net_local_players.set(99);  // a session started by the change sets its own count
            entry::ui_entry_index.set(1);
            // The menu mode has the front end shown, as its entry left it; the others have it hidden.
            entry::default_table_forced.set(c.mode == TOP_MODE_MENU ? 1 : 0);
            j1_rules::limits_fill(0xFFFFu);
            if (gcall<entry::named_table_find_group>(m, MODE_GROUP) == 0) gcall<entry::named_table_add_group>(m, MODE_GROUP, 8u, 8u);
            note_watched();
            g_trace.clear();
            call_addr(m, entry::top_mode_apply.addr);
            note_watched();
            EXPECT_EQ(gcall<entry::named_table_find_group>(m, MODE_GROUP) == 0, c.mode == TOP_MODE_HUB)
                << "only the hub's session end drops the mode's groups: " << c.mode << " -> " << c.request;
            const bool starts = c.mode_after == TOP_MODE_HUB ? c.write_on_enter == -100 : c.mode_after == TOP_MODE_MENU && !c.session;
            EXPECT_EQ(entry::net_local_players.get() != 99, starts) << "a session started: " << c.mode << " -> " << c.request;
            EXPECT_EQ(entry::net_msg_pool.get() != 0, starts || (c.session && c.mode_after == c.mode) ||
                                                          (c.session && c.mode == TOP_MODE_TITLE))
                << "a session open after: " << c.mode << " -> " << c.request;
            EXPECT_EQ(g_trace, c.trace) << c.mode << " -> " << c.request << " " << c.session;
            EXPECT_EQ((i32)entry::flow_mode.get(), c.mode_after) << c.mode << " -> " << c.request;
            // The hub's entry sets its own time scale; its session end's round reset resets the
            // clock, which takes its default scale.
            const float scale = c.mode_after == TOP_MODE_HUB && c.write_on_enter == -100 ? HUB_TIME_SCALE
                                : c.mode == TOP_MODE_HUB                                 ? round_world::DEFAULT_TIME_SCALE
                                                                                         : 1.0f;
            EXPECT_FLOAT_EQ(entry::time_scale.get(), scale) << "the time scale: " << c.mode << " -> " << c.request;
        }
    });
}

// The menu and title frames draw for real on a started render device: a frame they open and
// present goes out to the GE as one list. The front end's own steps are not built yet.
class ModeFrameTest : public render_test::StartedDeviceFixture {
protected:
    void SetUp() override {
        render_test::StartedDeviceFixture::SetUp();
        g_trace.clear();
        g_names.clear();
        g_watch.clear();
        start_device();
        render_test::mode_case_tables_put();
        // Giving the processor away is a system call: noted with what the frame has sent so far.
        install_more_stubs("ModeFrameTest", {"sceKernelRotateThreadReadyQueue", "sceKernelGetSystemTimeLow"});
        // The frame clock as its start leaves it, over a system time that stands still.
        hle_register_name("sceKernelGetSystemTimeLow", [](CpuContext& c) { c.v0() = 123456u; });
        hle_register_name("sceKernelRotateThreadReadyQueue", [](CpuContext& c) {
            g_trace.push_back("yield, " + std::to_string(render_test::started_device_sent_lists().size()) + " sent");
            c.v0() = 0;
        });
        hle_resolve_stubs();
        frame_clock_image_words_put();
        gcall<entry::clock_reset>(ctx);
    }
    // The screen slots run for real over one slot whose widget is open: its condition is asked at
    // each step of the slots and the widget's draw runs at each of their draws; both are noted.
    void slot_probe() {
        use_real_heap();
        gcall<entry::ui_entries_create>(ctx);
        entry::ui_entry_count.set(1);  // one entry, as the UI core (not built yet) makes it
        ui_probe::start_queue(ctx);
        screen_slot_probe::put(
            ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, true,
            [] { note_watched(), g_trace.push_back("screen_slots_update"); }, [] { note_watched(), g_trace.push_back("screen_slots_draw"); });
        gcall<entry::screen_slots_rebuild>(ctx);
        screen_slot_probe::g_answer = 1;
        gcall<entry::screen_slots_update>(ctx);
        ASSERT_TRUE(screen_slot_probe::open());
        while (gcall<entry::ui_event_next>(ctx) != 0) {
        }
        g_trace.clear();
    }
    // The trace line of a recorded step that draws: whether a frame is open (the GE library
    // writes into one of the two list buffers) and how many lists have gone out.
    static std::string frame_note() {
        const u32 at = entry::gelib_list_ptr.get();
        bool open = false;
        for (u32 b : {entry::list_buffers + 0u, entry::list_buffers + LIST_BUFFER_BYTES})
            open = open || (at > b && at < b + LIST_BUFFER_BYTES);
        return std::string(open ? "frame open, " : "no frame, ") +
               std::to_string(render_test::started_device_sent_lists().size()) + " sent";
    }
};

// ---- Game, menu and title mode frames ------------------------------------------------------------------
// The game's frame steps the real game flow: in a state past its states' tables (as after the
// flow's end) the step runs no state routine, only its frame around the screen slots (a callee
// not built yet), which goes out as one list.
TEST_F(ModeFrameTest, GameModeReactsToTheEndOfTheSession) {
    // The turn mode's steps run for real: its cancel shows as the mode switched off and its
    // cancel byte cleared, its return from a battle (no hub made here) as the mode left on.
    // The team screens' step and reset run for real: the step copies the era (1 here) for the
    // screens, the reset after an ended session puts 2 there.
    slot_probe();
    entry::flow_state.set(FLOW_ENDED);
    entry::flow_state_request.set(FLOW_ENDED);
    entry::global_mode_word.set(1);
    const Trace poll = {"screen_slots_update", "screen_slots_draw"};
    struct Case {
        u8 ended, hub_active, hub_done, menu_entered;
        Trace tail;
        i32 request;
        u8 active_after, done_after;
    };
    const Case cases[] = {
        {0, 1, 0, 1, {}, -7, 1, 0},  // session still running: nothing else happens
        {1, 1, 0, 1, {}, TOP_MODE_HUB, 1, 0},  // back to the hub, which wins over the menu
        {1, 1, 1, 1, {}, TOP_MODE_TITLE, 0, 0},  // cancelled
        {1, 1, 1, 0, {}, -7, 0, 0},
        {1, 0, 0, 1, {}, TOP_MODE_TITLE, 0, 0},
        {1, 0, 0, 0, {}, -7, 0, 0},  // neither: the game mode stays
        {1, 2, 0, 0, {}, -7, 2, 0},  // the hub bytes must be exactly 1
    };
    for (const Case& c : cases) {
        g_trace.clear();
        render_test::g_sys.clear();
        entry::top_mode_request.set(-7);
        entry::session_ended_flag.set(c.ended);
        entry::hub_active.set(c.hub_active);
        entry::hub_done.set(c.hub_done);
        entry::menu_entered.set(c.menu_entered);
        entry::team_screen_era.set(9);
        call_at(entry::game_mode_frame.addr);
        EXPECT_EQ(entry::team_screen_era.get(), c.ended != 0 ? 2 : 1) << "the team screens' step, then their reset";
        Trace expected = poll;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(g_trace, expected) << int(c.hub_active) << int(c.hub_done) << int(c.menu_entered);
        EXPECT_EQ(render_test::started_device_sent_lists().size(), 1u) << "the flow's frame";
        EXPECT_EQ(entry::top_mode_request.get(), c.request);
        EXPECT_EQ(entry::hub_active.get(), c.active_after) << int(c.hub_active) << int(c.hub_done);
        EXPECT_EQ(entry::hub_done.get(), c.done_after) << int(c.hub_active) << int(c.hub_done);
        EXPECT_EQ(entry::session_ended_flag.get(), 0u);
        EXPECT_EQ(entry::flow_state.get(), FLOW_ENDED);
    }
}

TEST_F(ModeFrameTest, MenuDecidesFromQuitChoiceAndSessionMode) {
    // The front end's frame runs for real: its last step, the screen slots' step, marks it in
    // the trace; its answer is the leave byte the case sets. The image's constants the UI's
    // frame reads (stand-ins for values not known).
    slot_probe();
    // The front end is shown: its draw runs for real, and its screen slots' draw (the open slot
    // widget's) shows whether a frame is open.
    entry::default_table_forced.set(1);
    screen_slot_probe::g_on_draw = [] { g_trace.push_back("front end slots drawn, " + frame_note()); };
    struct Case {
        u8 quit_chosen;
        u32 result;
        i32 session_mode;
        i32 request;
    };
    const Case cases[] = {
        {1, 1, 1, TOP_MODE_EXIT}, {1, 0, 6, TOP_MODE_EXIT}, {0, 1, 6, TOP_MODE_HUB},
        {0, 1, 0, TOP_MODE_GAME}, {0, 1, 3, TOP_MODE_GAME}, {0, 1, 7, TOP_MODE_GAME},
        {0, 0, 6, -7},  // no choice: no request
    };
    for (const Case& c : cases) {
        g_trace.clear();
        render_test::g_sys.clear();
        entry::menu_entered.set(0);
        entry::top_mode_request.set(-7);
        entry::quit_chosen.set(c.quit_chosen);
        entry::session_mode.set(c.session_mode);
        entry::frontend_leave.set(c.result);
        call_at(entry::menu_mode_frame.addr);
        EXPECT_EQ(entry::top_mode_request.get(), c.request) << int(c.quit_chosen) << " " << c.result << " " << c.session_mode;
        EXPECT_EQ(entry::menu_entered.get(), 1u);
        // The front end steps before any frame is open, then draws into the open frame, which is
        // presented after it.
        EXPECT_EQ(g_trace, (Trace{"screen_slots_update", "front end slots drawn, frame open, 0 sent"}));
        EXPECT_EQ(render_test::started_device_sent_lists().size(), 1u);
    }
}

TEST_F(ModeFrameTest, TitleDrawsWhileItsSequenceRunsThenAsksForTheMenu) {
    // The title step, the loading screen's draw and the loading's end all run for real. The
    // level kind table as the image holds it (kind 0: "no level data").
    image_table_put(entry::level_kind_table_a, {(u32)level_kind_test_a_label::at_089E6F0C,
                                          (u32)level_kind_test_a_label::at_089E6F10, entry::same_record_test, 0, 0});
    entry::flow_scratch_state.set(0);
    entry::flow_display_gate.set(0);
    entry::overlay_screen.set(0);
    entry::load_time.set(7.5f);  // measured already
    entry::session_desc_pending.set(0);
    // The zone loader still loading: the sequence runs on, and its frame draws the overlay's
    // darkening quad and gives the processor away once, inside the open frame.
    entry::zone_load_state.set(1);
    entry::load_hold_flag.set(1);
    entry::top_mode_request.set(-7);
    render_test::g_sys.clear();
    call_at(entry::title_mode_frame.addr);
    EXPECT_EQ(g_trace, (Trace{"yield, 0 sent"}));
    ASSERT_EQ(render_test::started_device_sent_lists().size(), 1u);
    const std::vector<GeWord> sent = render_test::started_device_last_sent_words();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), gw(0x04, 6u << 16 | 2u)), 1);
    EXPECT_EQ(entry::top_mode_request.get(), -7);
    EXPECT_EQ(entry::zone_load_state.get(), 1);

    // Loaded and released: the loading ends (its three blank frames go out, the loader's state is
    // cleared), the title draws no frame of its own and the menu is asked for.
    g_trace.clear();
    render_test::g_sys.clear();
    entry::zone_load_state.set(2);
    entry::load_hold_flag.set(0);
    wr32(entry::environment_fog_zones, 5u);  // a zone chosen for view 0 while the level ran
    call_at(entry::title_mode_frame.addr);
    EXPECT_TRUE(g_trace.empty());
    EXPECT_EQ(rd32(entry::environment_fog_zones), OBJECT_ID_NONE);  // the environment blending forgot it
    EXPECT_EQ(render_test::started_device_sent_lists().size(), 3u);
    EXPECT_EQ(entry::zone_load_state.get(), 0);
    EXPECT_FLOAT_EQ(entry::load_time.get(), 7.5f);
    EXPECT_EQ(entry::top_mode_request.get(), TOP_MODE_MENU);
}

// ---- One frame --------------------------------------------------------------------------------------
// The game's, the menu's and the title's frames run for real here (they draw on the started
// device); the hub's frame is the turn mode's tick, which on an idle machine serves the screen
// slots only.
TEST_F(ModeFrameTest, FrameRunsTheModeActionBetweenTheFixedStepsAndReturnsQuitXorOne) {
    slot_probe();
    // The front end's frame runs for real (its last step, the screen slots' step, marks it); the
    // image's constants the UI's frame reads (stand-ins for values not known).
    entry::frontend_leave.set(0);  // no choice made
    // The front end is shown in the menu's cases: its draw runs for real there, and its screen
    // slots' draw (the open slot widget's) shows whether a frame is open.
    screen_slot_probe::g_on_draw = [] {
        if (entry::default_table_forced.get() != 0) return g_trace.push_back("front end slots drawn, " + frame_note());
        note_watched(), g_trace.push_back("screen_slots_draw");
    };
    // A yield shows after the words written before it.
    hle_register_name("sceKernelRotateThreadReadyQueue", [](CpuContext& c) {
        note_watched();
        g_trace.push_back("yield, " + std::to_string(render_test::started_device_sent_lists().size()) + " sent");
        c.v0() = 0;
    });
    hle_resolve_stubs();
    // The title frame over a zone still loading: it draws the overlay's quad and yields once
    // inside its frame (the level kind table as the image holds it; kind 0: "no level data").
    image_table_put(entry::level_kind_table_a, {(u32)level_kind_test_a_label::at_089E6F0C,
                                          (u32)level_kind_test_a_label::at_089E6F10, entry::same_record_test, 0, 0});
    entry::flow_scratch_state.set(0);
    entry::flow_display_gate.set(0);
    entry::overlay_screen.set(0);
    entry::session_desc_pending.set(0);
    entry::zone_load_state.set(1);
    entry::load_hold_flag.set(1);
    entry::quit_chosen.set(0);
    // The game's frame steps the flow in a state past its tables (its frame around the screen
    // slots goes out as one list); the session goes on.
    entry::flow_state.set(FLOW_ENDED);
    entry::flow_state_request.set(FLOW_ENDED);
    entry::session_ended_flag.set(0);
    // The fixed steps run for real and show by what they write: the frame cap (off, so 0), the
    // applied mode, the input's copy of last frame's keys, and the clock's frame count. The
    // mode actions of boot and exit show as the request and the quit flag.
    // The controller: one sample, no button held, the sticks centred.
    import_double("sceCtrlReadBufferPositive", [](CpuContext& c) {
        wr32(c.a0() + 4, 0);
        wr8(c.a0() + 8, 128);
        wr8(c.a0() + 9, 128);
        c.v0() = 1;
    });
    import_double("sceKernelPowerTick", [](CpuContext& c) { c.v0() = 0; });
    constexpr u32 KEY = 5;
    watch([] { return std::bit_cast<u32>(entry::frame_rate_cap.get()); },
          [](u32 v) { return "frame cap " + std::to_string(std::bit_cast<float>(v)); });
    watch([] { return entry::flow_mode.get(); }, [](u32 v) { return "mode " + std::to_string((i32)v); });
    watch([] { return u32{rd8(entry::key_states_prev + KEY)}; }, [](u32) { return std::string("input frame"); });
    watch([] { return (u32)entry::top_mode_request.get(); }, [](u32 v) { return "request " + std::to_string((i32)v); });
    watch([] { return u32{entry::quit_flag.get()}; }, [](u32) { return std::string("quit"); });
    watch([] { return u32{entry::menu_entered.get()}; }, [](u32) { return std::string("menu entered"); });
    watch([] { return entry::frame_count.get(); }, [](u32) { return std::string("clock frame"); });
    // The team screens' step runs for real: it copies the era (0) over the mark each case leaves.
    constexpr i32 ERA_MARK = 9;
    watch([] { return (u32)entry::team_screen_era.get(); }, [](u32) { return std::string("team screens step"); });
    // The menu's and the title's actions, as their real frames show them.
    const Trace menu = {"menu entered", "screen_slots_update", "front end slots drawn, frame open, 0 sent"};
    const Trace title = {"yield, 0 sent"};
    const Trace game = {"screen_slots_update", "screen_slots_draw", "team screens step"};
    struct Case {
        i32 mode, request;
        u8 quit_before;
        Trace trace;  // after the frame cap, the mode change and the input copy
        u32 result;
        i32 mode_after, request_after;
        u32 lists;  // display lists the mode's action sent
    };
    const Case cases[] = {
        {TOP_MODE_BOOT, TOP_MODE_BOOT, 0, {"request 4"}, 1, TOP_MODE_BOOT, TOP_MODE_TITLE, 0},  // boot asks for the title
        {TOP_MODE_GAME, TOP_MODE_GAME, 0, game, 1, TOP_MODE_GAME, TOP_MODE_GAME, 1},
        {TOP_MODE_HUB, TOP_MODE_HUB, 0, {"screen_slots_update"}, 1, TOP_MODE_HUB, TOP_MODE_HUB, 0},  // the idle turn mode
        // exit sets the quit flag: this frame already returns 0
        {TOP_MODE_EXIT, TOP_MODE_EXIT, 0, {"quit"}, 0, TOP_MODE_EXIT, TOP_MODE_EXIT, 0},
        {TOP_MODE_TITLE, TOP_MODE_TITLE, 0, title, 1, TOP_MODE_TITLE, TOP_MODE_TITLE, 1},
        {TOP_MODE_MENU, TOP_MODE_MENU, 0, menu, 1, TOP_MODE_MENU, TOP_MODE_MENU, 1},
        {6, 6, 0, {}, 1, 6, 6, 0},  // out of range: no action
        {-1, -1, 0, {}, 1, -1, -1, 0},
        {TOP_MODE_GAME, TOP_MODE_GAME, 1, game, 0, TOP_MODE_GAME, TOP_MODE_GAME, 1},  // quit set earlier
        // A pending change is applied before the action: the new mode's action runs this frame.
        {TOP_MODE_EXIT, TOP_MODE_BOOT, 0, {"request 4"}, 1, TOP_MODE_BOOT, TOP_MODE_TITLE, 0},
        {TOP_MODE_BOOT, TOP_MODE_EXIT, 0, {"quit"}, 0, TOP_MODE_EXIT, TOP_MODE_EXIT, 0},
    };
    for (const Case& c : cases) {
        entry::flow_mode.set((u32)c.mode);
        entry::top_mode_request.set(c.request);
        entry::quit_flag.set(c.quit_before);
        entry::menu_entered.set(0);
        entry::default_table_forced.set(c.mode == TOP_MODE_MENU ? 1 : 0);
        entry::frame_rate_cap.set(99.0f);
        wr8(entry::key_states + KEY, 1);
        wr8(entry::key_states_prev + KEY, 0);
        entry::global_mode_word.set(0);
        entry::team_screen_era.set(ERA_MARK);
        note_watched();
        g_trace.clear();
        render_test::g_sys.clear();
        const u32 r = gcall<entry::game_frame>(ctx);
        note_watched();
        // The clock's step gives the processor away last, after the mode's action.
        Trace expected = {"frame cap 0.000000"};
        if (c.mode_after != c.mode) expected.push_back("mode " + std::to_string(c.mode_after));
        expected.push_back("input frame");
        expected.insert(expected.end(), c.trace.begin(), c.trace.end());
        expected.push_back("yield, " + std::to_string(c.lists) + " sent");
        expected.push_back("clock frame");
        EXPECT_EQ(g_trace, expected) << c.mode << " -> " << c.request;
        EXPECT_EQ(r, c.result) << c.mode;
        EXPECT_EQ((i32)entry::flow_mode.get(), c.mode_after) << c.mode;
        EXPECT_EQ(entry::top_mode_request.get(), c.request_after) << c.mode;
        EXPECT_EQ(rd8(entry::key_states + KEY), 0) << "this frame's keys start empty";
        EXPECT_EQ(render_test::started_device_sent_lists().size(), c.lists) << c.mode;
    }
}

// ---- Shutdown --------------------------------------------------------------------------------------------
TEST_F(GameEntryTest, ShutdownStopsServicesInOrderAndReleasesOnlyOnce) {
    // The start-up first, so that the store, the pool and its buffer are the real ones (the turn
    // mode's hub too: its create and destroy steps run for real).
    net_console_names_put();
    display_ready();
    image_text_put(entry::events_command_name, std::u16string(u"GameEvents"));  // a stand-in for the image's name
    // The network layer's message pool and the slot status table as their files' start-ups make
    // them, and the peer slot words
    // as the image holds them: the session below is a real local one.
    gcall<entry::net_transport_file_init_ctor>(ctx);
    gcall<entry::controller_file_statics_ctor>(ctx);  // the slot status table's buckets
    image_table_put(entry::peer_slots_word, {entry::peer_slot_records});
    image_table_put(entry::peer_slot_list_word, {entry::peer_slot_list_record});
    // The network is up on the access point: its stop takes the system's network down (the
    // system's calls are served and noted).
    import_double("sceNetApctlDelHandler", [](CpuContext& x) {
        note_watched();
        g_trace.push_back("system: access point handler " + std::to_string(x.a0()) + " removed");
        x.v0() = 0;
    });
    import_double("sceNetApctlTerm", [](CpuContext& x) { note_watched(), g_trace.push_back("system: access point done"); x.v0() = 0; });
    import_double("sceNetResolverTerm", [](CpuContext& x) { note_watched(), g_trace.push_back("system: resolver done"); x.v0() = 0; });
    import_double("sceNetInetTerm", [](CpuContext& x) { note_watched(), g_trace.push_back("system: inet done"); x.v0() = 0; });
    import_double("sceNetTerm", [](CpuContext& x) { note_watched(), g_trace.push_back("system: net done"); x.v0() = 0; });
    // The start-up of the configuration records' and the award records' files, as before the game's.
    gcall<entry::cfg_static_init_fini_ctor>(ctx);
    gcall<entry::award_file_static_init>(ctx, 1u, 0xFFFFu);
    config_tables_ready();
    app_data_ready();
    static u32 blocks_before, manager, pool, buffer, cells;
    static std::vector<u32> live_before;
    static Trace first, second;
    on_main([](CpuContext& c) {
        files_ready(c);
        blocks_before = (u32)heap_live_blocks().size();
        live_before = heap_live_blocks();
        // The record and the available list's node are given back by the configuration tree's clear.
        offered_record_ready(c);
        gcall<entry::game_init>(c);
        g_watch.clear();
        manager = entry::session_msg_manager.get();
        pool = entry::flow_pool.get();
        buffer = entry::flow_pool_buffer.get();
        // The real stops show by what they clear, at the next recorded step: the player slots
        // (one is taken), the network library's watchdog (running), the loading worker and the
        // network layer's pool. The store's release (its destructor, then the block) and the
        // pool's show as the blocks leaving the heap.
        // A configuration record in the tree, and an open award from the flow pool.
        gcall<entry::cfg_tree_find_or_insert>(c, u32{entry::cfg_record_tree}, 7u, 0u, 0u);
        const u32 award = gcall<entry::flow_pool_alloc>(c, 36u);
        for (u32 o = 0; o < 36; o += 4) wr32(award + o, 0);
        gcall<entry::obj_hash_set_insert>(c, u32{entry::award_set}, award);
        watch_display();
        watch([] { return entry::turn_hub_ref.get(); }, [](u32) { return std::string("turn hub freed"); });
        watch([] { return get(entry::cfg_record_tree, ktree::root); }, [](u32) { return std::string("config tree cleared"); });
        watch([] { return entry::net_msg_pool.get(); }, [](u32) { return std::string("session ended"); });
        watch([] { return u32(get(pslot::at(0), pslot::id)); }, [](u32) { return std::string("player slots freed"); });
        watch([] { return entry::net_connection_state.get(); }, [](u32 v) { return "network mode " + std::to_string(v); });
        watch([] { return live(manager) ? 1u : 0u; }, [](u32) { return std::string("manager released"); });
        watch([] { return get(entry::scene_object_table, idtab::count); }, [](u32 v) { return "slot status records " + std::to_string(v); });
        // The sector module's reset forgets that the level's sector data was read.
        watch([] { return u32{entry::sector_data_loaded.get()}; },
              [](u32 v) { return std::string(v == 0 ? "sector data forgotten" : "sector data read"); });
        watch([] { return u32{entry::net_watchdog_run.get()}; }, [](u32) { return std::string("watchdog stopped"); });
        watch([] { return entry::loading_block.get(); }, [](u32) { return std::string("loading worker stopped"); });
        // The game events' stop clears the sides' scores (as a round left them).
        wr16(entry::side_score, 4);
        watch([] { return u32{rd16(entry::side_score)}; }, [](u32 v) { return std::string(v == 0 ? "side scores cleared" : "side scores"); });
        // The level's height grid holds cells, as its loader leaves them.
        cells = gcall<entry::cxx_operator_new_array>(c, 24u);
        set(u32{entry::height_grid}, height_grid::columns, 3u);
        set(u32{entry::height_grid}, height_grid::rows, 2u);
        set(u32{entry::height_grid}, height_grid::count, 6u);
        set(u32{entry::height_grid}, height_grid::cells, cells);
        watch_height_grid();
        watch([] { return get(entry::award_set, hset::count); }, [](u32) { return std::string("award records given back"); });
        watch_sound_start_hook();
        watch([] { return entry::online_pool.get(); }, [](u32) { return std::string("net pool stopped"); });
        watch([] { return live(pool) ? 1u : 0u; }, [](u32) { return std::string("pool released"); });
        watch([] { return live(buffer) ? 1u : 0u; }, [](u32) { return std::string("pool buffer released"); });
        // A local hosted session is open (one local player), with a player in a slot; the
        // network is up on the access point; one slot status record is filed.
        gcall<entry::net_session_create>(c, 0u, 1u, 0u, 0u, 1u, 1u, 1u, 0u);
        set(pslot::at(0), pslot::id, 2);
        entry::net_connection_state.set(2);
        entry::net_conn_word.set(0);
        entry::apctl_handler_id.set(3);
        gcall<entry::status_record_init>(c, gcall<entry::cxx_operator_new>(c, u32{slot_status::size}), 5u);
        ASSERT_EQ(get(entry::scene_object_table, idtab::count), 1u);
        entry::sector_data_loaded.set(1);  // the level's sector data was read
        note_watched();
        g_trace.clear();
        set(snapglob::at(), snapglob::active, u8{1});
        gcall<entry::game_shutdown>(c);
        note_watched();
        first = g_trace;
        EXPECT_FALSE(live(cells)) << "the grid's cells went back to the heap";
        EXPECT_EQ(get(u32{entry::height_grid}, height_grid::columns), 3u) << "the grid's shape is kept";
        EXPECT_EQ(get(snapglob::at(), snapglob::active), 0) << "the session keeps no snapshot any more";
        EXPECT_EQ(entry::session_msg_manager.get(), 0u);
        EXPECT_EQ(entry::flow_pool.get(), 0u);
        EXPECT_EQ(entry::flow_pool_buffer.get(), 0u);
        // Everything the start-up took is back but the network session's console items, which
        // the console keeps for the rest of the run, and the base resources' texts, which the
        // engine's named tables keep until the program ends.
        EXPECT_EQ(net_console_items(), 7u);
        std::vector<u32> kept = heap_live_blocks();
        std::erase_if(kept, [](u32 b) { return std::find(live_before.begin(), live_before.end(), b) != live_before.end(); });
        EXPECT_FALSE(kept.empty());
        EXPECT_EQ(heap_live_blocks().size(), blocks_before + kept.size());
        EXPECT_NE(gcall<entry::named_table_lookup>(c, TITLE_GROUP, TITLE_ITEM), 0u) << "the title is kept";
        // The services' stop left the watchdog to end when it next wakes.
        sys_call(c, "sceKernelSetEventFlag", {(u32)entry::net_watchdog_flag.get(), 1u});
        settle(c);
        EXPECT_EQ(watchdog_state(), THREAD_DORMANT) << "the watchdog ended";

        // A second shutdown, with no session open and the network taken down, releases nothing
        // again (a level's sector data read in between is forgotten again).
        entry::sector_data_loaded.set(1);
        wr16(entry::side_score, 4);
        note_watched();
        g_trace.clear();
        gcall<entry::game_shutdown>(c);
        note_watched();
        second = g_trace;
        EXPECT_EQ(heap_live_blocks().size(), blocks_before + kept.size());
        // The kept blocks are the console's items, the base resources' text group (the group
        // record, its tables and its text block, which name one another) and the turn mode's
        // battle snapshot's stream (its writer and buffer), which the game keeps to the end; and
        // the two kind groups the display's first notification panel builds for all panels.
        const std::set<u32> group = blocks_linked_to(kept, gcall<entry::named_table_lookup>(c, TITLE_GROUP, TITLE_ITEM));
        EXPECT_TRUE(group.size() >= 2) << "the title's text and its group record";
        const std::set<u32> snapshot = blocks_linked_to(kept, get(entry::turn_battle_snapshot, queue_rec::blob));
        EXPECT_EQ(snapshot.size(), 2u) << "the snapshot's stream and its buffer";
        const std::set<u32> kinds = {get(u32{entry::notify_group_a}, hvec::data), get(u32{entry::notify_group_b}, hvec::data)};
        for (u32 b : kinds) EXPECT_TRUE(std::count(kept.begin(), kept.end(), b) == 1) << "a kind group's block: " << hex(b);
        for (u32 b : kept)
            EXPECT_TRUE(console_holds(b) || group.count(b) || snapshot.count(b) || kinds.count(b))
                << "a block the start-up kept outside the console: " << hex(b);
        EXPECT_TRUE(heap_fast_lists_distinct()) << "no block given back twice";
    });
    // The session's end and the slots' reset, then the network's stop (the system's network is
    // taken down, the mode is left), the store's release and the slot status records' clear.
    Trace expected = {"display stopped, reset hook 0", "caption hook 0", "turn hub freed", "config tree cleared", "session ended",
                      "player slots freed", "system: access point handler 3 removed", "system: access point done",
                      "system: resolver done", "system: inet done", "system: net done", "network mode 4",
                      "manager released", "slot status records 0", "sector data forgotten",
                      "watchdog stopped", "loading worker stopped", "side scores cleared", "height grid cells released",
                      "award records given back", "sound start hook removed", "net pool stopped", "pool released",
                      "pool buffer released"};
    EXPECT_EQ(first, expected);
    // The second finds no display, no session, the network already down, no record, no grid
    // cells and no hook: those steps leave nothing (the cells are not given back twice).
    expected = {"sector data forgotten", "side scores cleared"};
    EXPECT_EQ(second, expected);
}

constexpr u32 FREE_HOOK = 0x08A00000u;  // test address for the node release hooks

TEST_F(GameEntryTest, ConfigTreeClearReleasesTreeAndListNodesThroughTheirHooks) {
    register_double(FREE_HOOK, [](CpuContext& c, u32) { g_trace.push_back("hook " + hex(c.a0())); });

    // The configuration file's start-up first; the records below stand for what the game adds:
    // tree records made by the tree's own insert, each with a tag and a stem text block, pending
    // keys, and list nodes, all on the heap.
    gcall<entry::cfg_static_init_fini_ctor>(ctx);
    const u32 tree = entry::cfg_record_tree, list = entry::cfg_available_list;
    for (bool hooks : {true, false}) {
        g_trace.clear();
        const u32 blocks_before = (u32)heap_live_blocks().size();
        std::vector<u32> tree_nodes, texts;
        for (u32 key : {20u, 10u, 30u, 40u}) {
            const u32 record = gcall<entry::cfg_tree_find_or_insert>(ctx, tree, key, 0u, 0u);
            tree_nodes.push_back(record - 4);
            for (u32 off : {0u, 4u}) {  // tag, stem
                texts.push_back(gcall<entry::cxx_operator_new_array>(ctx, 8u));
                put_word(record + off, texts.back());
            }
        }
        const u32 keys = gcall<entry::cxx_operator_new_array>(ctx, 16u);
        put_words(tree + 16, {keys, 2});
        put_word(tree + 32, hooks ? FREE_HOOK : 0u);
        u32 nodes[3];
        for (u32& n : nodes) n = gcall<entry::cxx_operator_new>(ctx, 12u);
        put_words(list, {nodes[0], nodes[2], 0, hooks ? FREE_HOOK : 0u, 3});
        for (u32 i = 0; i < 3; ++i) put_words(nodes[i], {0x09500000u + i, i ? nodes[i - 1] : 0u, i < 2 ? nodes[i + 1] : 0u});

        const u32 root = rd32(tree);
        ASSERT_NE(root, 0u);
        call_at(entry::cfg_tree_clear.addr);
        // The texts and the pending keys always go back to the heap.
        for (u32 t : texts) EXPECT_FALSE(live(t));
        EXPECT_FALSE(live(keys));
        if (hooks) {
            // The hooks are handed every tree node (the root last), then the list nodes in order.
            ASSERT_EQ(g_trace.size(), 7u);
            Trace tree_part(g_trace.begin(), g_trace.begin() + 4), want_tree;
            for (u32 n : tree_nodes) want_tree.push_back("hook " + hex(n));
            EXPECT_EQ(tree_part.back(), "hook " + hex(root)) << "the root goes last";
            std::sort(tree_part.begin(), tree_part.end());
            std::sort(want_tree.begin(), want_tree.end());
            EXPECT_EQ(tree_part, want_tree);
            for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g_trace[4 + i], "hook " + hex(nodes[i]));
            EXPECT_EQ(heap_live_blocks().size(), blocks_before + 7u);
            for (u32 n : tree_nodes) gcall<entry::cxx_operator_delete>(ctx, n);
            for (u32 n : nodes) gcall<entry::cxx_operator_delete>(ctx, n);
        } else {
            EXPECT_EQ(g_trace, Trace{});
        }
        // Without hooks every block goes back to the heap.
        EXPECT_EQ(heap_live_blocks().size(), blocks_before) << hooks;
        EXPECT_TRUE(heap_fast_lists_distinct());
        for (u32 off : {0u, 4u, 16u, 20u}) EXPECT_EQ(rd32(tree + off), 0u) << off;
        for (u32 off : {0u, 4u, 16u}) EXPECT_EQ(rd32(list + off), 0u) << off;
    }

    // An empty tree with no pending keys and an empty list calls nothing.
    g_trace.clear();
    const u32 blocks_before = (u32)heap_live_blocks().size();
    put_words(tree, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    put_words(list, {0, 0, 0, 0, 0});
    call_at(entry::cfg_tree_clear.addr);
    EXPECT_EQ(g_trace, Trace{});
    EXPECT_EQ(heap_live_blocks().size(), blocks_before);
}

}  // namespace

#undef N

}  // namespace flow_game_entry_test
