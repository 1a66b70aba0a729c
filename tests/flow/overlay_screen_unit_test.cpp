// The overlay screen and the routines around a level load: layout loading only when the key
// changes, the console items' lifetime, the layout name and key chosen per mode, the random hint
// and its guards, the loading end's measured time and the session description copy.
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <map>
#include <utility>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/zones/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/replicated/level/entries.h"
#include "game/resources/entries.h"
#include "game/resources/resources.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "game/ui/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/netlayer/channels/entries.h"  // for session_image_words.h
#include "tests/engine/format_tables.h"
#include "tests/netlayer/session_image_words.h"
#include "tests/engine/stream_fixture.h"
#include "tests/platform/memory_file.h"
#include "tests/platform/served_disc_index.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/started_device.h"
#include "tests/support/console_ring.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/screen_slot_probe.h"
#include "tests/support/ui_entries.h"
#include "tests/support/stub_table.h"
#include "tests/resources/idle_loader.h"
#include "tests/support/image_table.h"
#include "tests/ui/objects/ui_probe.h"

namespace flow_overlay_screen_unit_test {

namespace {
constexpr u32 WIDGET = 0x09000000u;
constexpr u32 WIDGET_VT = 0x09000400u;
constexpr u32 GROUP = 0x09000800u;
constexpr u32 RECORD = 0x09000900u;
constexpr u32 TAG = 0x09000A00u;
constexpr u32 SLOT_DRAW = 0x09F80000u, SLOT_UPDATE = 0x09F80010u, SLOT_SIZE = 0x09F80020u;
// The test widget's freeing destructor (its class is not built), and the two layouts the overlay
// loads besides its own, each held by a page its loader registered.
constexpr u32 SLOT_DESTROY = 0x09F80030u;
constexpr u32 PAGE_TABLE = 0x09FC0000u;
constexpr u32 LAYOUT_KEYS[2] = {0xFE24F2FAu, 0x5D30E453u};
constexpr u32 BAR_REFRESH = 0x09F80030u;
constexpr u32 HANDLE_FN = 0x09F80040u;  // the file stream class's handle slot (+28): hands over to the game's accessor
constexpr u32 NAMES = 0x09000D00u;
constexpr u32 SCRATCH = 0x09000F00u;
constexpr const char* HINT_COMMAND = "Overlay.Hint";
constexpr const char* TIME_VARIABLE = "Overlay.Time";
constexpr const char* MODE_VARIABLE = "Overlay.Mode";

using Trace = std::vector<std::string>;
Trace g_trace;
std::pair<float, float> g_size;
Trace g_loads;
std::map<std::string, std::string> g_sector_names;

class OverlayTest : public render_test::StartedDeviceFixture {
protected:
    void SetUp() override {
        render_test::StartedDeviceFixture::SetUp();
        g_trace.clear();
        g_size = {0.0f, 0.0f};
        entry::screen_width.set(480);
        entry::screen_height.set(272);
        // The screen slots' refills run for real over one slot definition of the image, whose
        // key a refill copies into its slot.
        screen_slot_probe::put(
            ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, false, {});
        register_double(SLOT_DRAW, [](CpuContext&, u32) { g_trace.push_back("draw"); });
        register_double(SLOT_UPDATE, [](CpuContext&, u32) { g_trace.push_back("update"); });
        register_double(SLOT_DESTROY, [](CpuContext&, u32) { g_trace.push_back("destroy"); });
        register_double(SLOT_SIZE, [](CpuContext& c, u32) {
            g_trace.push_back("size");
            g_size = {c.getf(12), c.getf(13)};
        });
        put_word(WIDGET, WIDGET_VT);
        put_words(WIDGET_VT, {0, SLOT_DESTROY, SLOT_DRAW, 0, SLOT_UPDATE});
        put_word(WIDGET_VT + 168, SLOT_SIZE);
        // The widget class's child count and child, through which the anchor search walks.
        put_words(WIDGET_VT + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
        put_word(RECORD, TAG);
        put_string(TAG, "canyon");
    }
    u32 count(const std::string& name) const { return (u32)std::count(g_trace.begin(), g_trace.end(), name); }
    auto register_fn() {
        return [this](u32 addr, GuestFn fn) { register_double(addr, fn); };
    }

    // Layout files served from memory under the real file layer and found through the real
    // disc index: each is a resource file with its signature and no chunk. The shared layout's
    // name is the image's text; "layout" stands in. Each open notes the file and the id map's
    // bank at that moment.
    void layouts_serve(const std::vector<std::string>& names) {
        memory_file::install(ctx, register_fn());
        std::vector<std::pair<std::string, u32>> files;
        const std::vector<u8> bytes = {'B', 'r', 'a', 's', 's', 'D', 'a', 't', 0, 0, 0, 0};
        for (const std::string& n : names) files.push_back({n, (u32)bytes.size()});
        served_disc_index::build(ctx, register_fn(), files);
        g_sector_names.clear();
        for (const std::string& n : names) {
            const std::string sector = served_disc_index::sector_path(ctx, n);
            ASSERT_NE(sector, "");
            memory_file::g_files[sector] = bytes;
            g_sector_names[sector] = served_disc_index::upper(n);
        }
        hle_register_name("sceIoOpen", [](CpuContext& c) {
            const std::string path = memory_file::guest_text(c.a0());
            if (g_sector_names.count(path))
                g_loads.push_back(g_sector_names[path] + " bank " + std::to_string(entry::idmap_current_bank.get()));
            memory_file::io_open(c);
        });
        hle_resolve_stubs();
        put_string(entry::overlay_layout_name, "layout");
        loader_test::idle_loader_put([this](u32 at, GuestFn fn) { register_double(at, fn); }, HANDLE_FN);
        entry::idmap_current_bank.set(1);
        g_loads.clear();
    }

    // The real console, as its start-up makes it on the game heap (the locks' kernel calls served
    // for one guest thread). The overlay's item names are the image's texts; these stand in.
    void real_console() {
        use_real_heap();
        install_more_stubs("OverlayTest", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema",
                                           "sceKernelSignalSema", "sceKernelGetThreadId"});
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_resolve_stubs();
        gcall<entry::console_preinit>(ctx);
        const std::pair<GuestVar<u32>, const char*> names[] = {
            {entry::overlay_command_name, HINT_COMMAND}, {entry::overlay_time_name, TIME_VARIABLE},
            {entry::overlay_mode_name, MODE_VARIABLE}};
        for (u32 i = 0; i < 3; ++i) {
            const std::string n = names[i].second;
            for (u32 k = 0; k <= n.size(); ++k) wr16(NAMES + 0x40 * i + 2 * k, k < n.size() ? (u16)n[k] : 0);
            names[i].first.set(NAMES + 0x40 * i);
        }
    }
    // The console's command and variables of the overlay, as its registry holds them.
    struct ConsoleItems {
        u32 command = 0, time = 0, mode = 0;
        u32 total() const { return (command != 0) + (time != 0) + (mode != 0); }
    };
    static ConsoleItems console_items() {
        ConsoleItems items;
        LoopBound bound("test console item lists", 4096);
        for (u32 c = entry::console_commands.get(); c != 0; c = get(c, ccmd::next)) {
            bound.step();
            if (wide_at(get(c, ccmd::name)) == HINT_COMMAND) items.command = c;
        }
        for (u32 v = entry::console_variables.get(); v != 0; v = get(v, cvar::next)) {
            bound.step();
            if (wide_at(get(v, cvar::name)) == TIME_VARIABLE) items.time = v;
            if (wide_at(get(v, cvar::name)) == MODE_VARIABLE) items.mode = v;
        }
        return items;
    }
    static std::string wide_at(u32 p) {
        std::string out;
        for (u32 k = 0; p != 0 && k < 64 && rd16(p + 2 * k) != 0; ++k) out += (char)rd16(p + 2 * k);
        return out;
    }

    // The hint groups in the real named table, as the text table chunks leave them (on the real
    // heap): each group's texts are told apart by their group's mark (the high half) and their
    // slot. The game types' jump table as the image holds it.
    struct Group {
        u32 hash, capacity, mark;
    };
    static constexpr Group GROUPS[] = {{0x91DFE06Bu, 5, 1}, {0xAA1C2066u, 3, 2}, {0x3D110F36u, 3, 3},
                                       {0x93D39BF8u, 4, 4}, {0xB5B9AD5Fu, 3, 5}};
    static u32 text_of(u32 mark, u32 slot) { return (mark << 16) + 0x100u + slot; }
    void hint_groups_put() {
        using L = overlay_texts_bind_label;
        using C = overlay_text_group_cases_label;
        const u32 table[6] = {(u32)L::at_089E84B8, (u32)L::at_089E84C0, (u32)C::at_089E8528,
                              (u32)C::at_089E8534, (u32)C::at_089E8540, (u32)L::at_089E84C0};
        for (u32 i = 0; i < 6; ++i) put_word(entry::overlay_hint_group_table + 4 * i, table[i]);
        use_real_heap();
        for (const Group& g : GROUPS) {
            const u32 group = gcall<entry::named_table_add_group>(ctx, g.hash, g.capacity, 16u);
            ASSERT_NE(group, 0u);
            for (u32 i = 0; i < g.capacity; ++i) gcall<entry::named_group_set_value>(ctx, group, i + 1, text_of(g.mark, i));
        }
    }

    // The load progress bar as the level file's start-up makes it, over the image's class table:
    // its slot +20 is the bar's origin setter; nothing names the image's word at +16, which a
    // test address stands for (it notes "bar refresh").
    void progress_bar_start() {
        entry::load_colour_scale.set(1.0f);
        entry::load_bar_origin_x.set(-1.0f);
        entry::load_bar_origin_y.set(-2.0f);
        entry::load_bar_full_value.set(100.0f);
        gcall_fn(ctx, level_file_static, 0, 1u, 0xFFFFu);
        register_double(BAR_REFRESH, [](CpuContext&, u32) { g_trace.push_back("bar refresh"); });
        put_word(entry::load_progress_bar_vtable + 16, BAR_REFRESH);
        put_word(entry::load_progress_bar_vtable + 20, guest_entry_address(entry::progress_bar_set_origin));
        // The bar's default place: stand-ins for the image's share of the frame and offset.
        entry::overlay_bar_x_scale.set(0.5f);
        entry::overlay_bar_x_offset.set(10.0f);
        entry::overlay_bar_y_scale.set(0.75f);
    }
    static std::pair<float, float> bar_origin() {
        return {rdf(entry::load_progress_bar + 36), rdf(entry::load_progress_bar + 40)};
    }

    // Resources of the overlay's bank (5) and of another bank (3), each made by the real owners
    // with its bank current: a bank entry and a texture id record.
    struct BankItems {
        u32 bank_key, record;
    };
    BankItems bank_items_make(u32 bank) {
        const i32 previous = entry::idmap_current_bank.get();
        entry::idmap_current_bank.set((i32)bank);
        BankItems items{0x5000u + bank, 0};
        for (u32 i = 0; i < 56; i += 4) wr32(SCRATCH + i, 0);
        put_word(SCRATCH + 12, 40u + bank);  // the entry's id-map slot
        put_word(SCRATCH + 40, items.bank_key);
        EXPECT_NE(gcall<entry::bank_register>(ctx, SCRATCH), 0xFFFFFFFFu);
        items.record = gcall<entry::idrec_alloc>(ctx);
        EXPECT_NE(items.record, 0xFFFFFFFFu);
        entry::idmap_current_bank.set(previous);
        return items;
    }
    // Whether both of a bank's items are still held (true) or both gone (false); a mix fails.
    bool bank_items_held(const BankItems& items) {
        const bool entry_held = gcall<entry::bank_find>(ctx, items.bank_key) != 0;
        const bool record = gcall<entry::idrec_lookup>(ctx, items.record) != 0;
        EXPECT_EQ(entry_held, record);
        return entry_held && record;
    }
    void banks_start() {
        use_real_heap();
        gcall_fn(ctx, idmap_statics, 0, 1u, 0xFFFFu);
        gcall<entry::idmap_init>(ctx);
        gcall<entry::banks_init>(ctx);
        gcall<entry::idrec_table_create>(ctx);
        // The index pools give their indices back through the image's class table.
        image_table_put(entry::index_pool_vtable,
                        {guest_entry_address(entry::index_pool_dtor), guest_entry_address(entry::index_pool_delete),
                         guest_entry_address(entry::index_pool_give_back)});
    }
};

TEST_F(OverlayTest, OpenLoadsTheLayoutOnlyWhenTheKeyChanges) {
    // The key comes from the real key build: the title layout first, then the first-title one,
    // then a game layout whose level tag is empty (its key is 0). The console, the hint groups
    // and the progress bar are the real ones.
    real_console();
    hint_groups_put();
    progress_bar_start();
    format_tables::put();
    put_string(entry::overlay_format_title_first, "first");
    put_string(entry::overlay_format_title, "title");
    put_string(entry::overlay_format_game, "game_%s");
    entry::cfg_record_current.set(RECORD);
    entry::top_mode_request.set(4);
    entry::first_title_flag.set(0);
    entry::flow_mode.set(1);
    entry::session_game_type.set(1);
    entry::overlay_time_min.set(0.0f);
    entry::overlay_time_max.set(60.0f);
    put_words(entry::rng_main, {7, 9});
    // The layouts are resource files on the disc (a signature and no chunk), found through the
    // real disc index and loaded by the real loader.
    layouts_serve({"layout", "title", "first", "game_"});
    // The title layout's screen as its loading registers it in the real UI object table (the
    // served layouts hold no chunk, so the loader makes none itself).
    put_word(WIDGET + 52, 0xDC887009u);
    ASSERT_EQ(gcall<entry::ui_object_register>(ctx, WIDGET), 1u);

    call(overlay_screen_open, entry::overlay_screen_open);
    EXPECT_EQ(entry::overlay_screen_key.get(), 0xDC887009u);
    EXPECT_EQ(get_string(entry::overlay_name), "title");
    EXPECT_EQ(entry::overlay_screen.get(), WIDGET);
    // The shared layout, then the named one, each loaded into the overlay's bank.
    EXPECT_EQ(g_loads, (Trace{"LAYOUT bank 5", "TITLE bank 5"}));
    EXPECT_EQ(entry::idmap_current_bank.get(), 1);
    // The hint: one draw from the generator, from game type 1's group (7 << 16 + 9 halved).
    EXPECT_EQ(entry::overlay_screen_aux.get(), text_of(GROUPS[1].mark, (((7u << 16) + 9u) >> 1) % GROUPS[1].capacity));
    // The progress bar's first segment at its default share of the frame, then refreshed.
    EXPECT_EQ(bar_origin(), (std::pair<float, float>{480.0f * 0.5f - 10.0f, 272.0f * 0.75f}));
    EXPECT_EQ(count("bar refresh"), 1u);
    // The console items: the hint command runs the overlay's handler; the two variables are
    // locked against console lines and hold the overlay's time and the mode flags.
    const ConsoleItems items = console_items();
    ASSERT_EQ(items.total(), 3u);
    EXPECT_EQ(get(items.command, ccmd::handler), guest_entry_address(entry::overlay_hint_command));
    EXPECT_EQ(get(items.time, cvar::value), (u32)entry::overlay_time_var.addr);
    EXPECT_EQ(get(items.time, cvar::kind), (i32)VAR_FLOAT);
    EXPECT_EQ(get(items.time, cvar::maximum), std::bit_cast<u32>(60.0f));
    EXPECT_EQ(get(items.time, cvar::locked), 1);
    EXPECT_EQ(get(items.mode, cvar::value), (u32)entry::mode_flags.addr);
    EXPECT_EQ(get(items.mode, cvar::kind), (i32)VAR_INT);
    EXPECT_EQ(get(items.mode, cvar::locked), 1);
    EXPECT_EQ(count("size"), 1u);
    EXPECT_EQ(g_size, (std::pair<float, float>{480.0f, 272.0f}));
    EXPECT_EQ(count("update"), 1u);

    // The same screen again: found and refreshed, nothing reloaded, console items not added twice.
    g_trace.clear();
    g_loads.clear();
    gcall<entry::screen_slots_statics_ctor>(ctx);  // every slot empty, as at start-up
    call(overlay_screen_open, entry::overlay_screen_open);
    EXPECT_TRUE(g_loads.empty());
    const ConsoleItems again = console_items();
    EXPECT_EQ(again.command, items.command);
    EXPECT_EQ(again.time, items.time);
    EXPECT_EQ(again.mode, items.mode);
    EXPECT_EQ(screen_slot_probe::key(), screen_slot_probe::KEY) << "the screen slots refilled";

    // A layout that loads but holds no such screen leaves no overlay and no key, and binds no
    // hint (the generator is not drawn from).
    entry::first_title_flag.set(1);
    put_words(entry::rng_main, {7, 9});
    g_trace.clear();
    g_loads.clear();
    call(overlay_screen_open, entry::overlay_screen_open);
    EXPECT_EQ(g_loads, (Trace{"LAYOUT bank 5", "FIRST bank 5"}));
    EXPECT_EQ(entry::overlay_screen.get(), 0u);
    EXPECT_EQ(entry::overlay_screen_key.get(), 0u);
    EXPECT_EQ(rd32(entry::rng_main), 7u);
    EXPECT_EQ(count("bar refresh"), 0u);

    // Key 0: nothing at all after the key build's own file test (the disc holds "game_", so the
    // name stays): no layout is loaded, nothing is drawn, the screen slots are left alone.
    entry::top_mode_request.set(0);
    entry::flow_mode.set(1);
    entry::session_game_type.set(2);
    entry::flow_scratch_state.set(0);
    put_string(TAG, "");
    g_trace.clear();
    g_loads.clear();
    gcall<entry::screen_slots_statics_ctor>(ctx);
    call(overlay_screen_open, entry::overlay_screen_open);
    EXPECT_EQ(get_string(entry::overlay_name), "game_");
    EXPECT_TRUE(g_trace.empty());
    EXPECT_TRUE(g_loads.empty());
    EXPECT_EQ(screen_slot_probe::key(), 0u) << "the screen slots left alone";
}

TEST_F(OverlayTest, CloseReleasesUnlessTheSharedScreen) {
    // The overlay's bank holds resources in the real id map, bank list and texture records; the
    // console items are registered in the real console when the case says so.
    real_console();
    banks_start();
    struct Case {
        u32 key;
        bool registered;
        bool releases;
    };
    const Case cases[] = {{0x1234u, true, true}, {0xD924B718u, true, false}, {0x1234u, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const BankItems overlay = bank_items_make(5);
        const BankItems other = bank_items_make(3);
        ASSERT_TRUE(bank_items_held(overlay));
        // The id map's local table of the level file that is loaded.
        gcall<entry::idmap_local_table_alloc>(ctx, 4u);
        const u32 local = entry::idmap_local_table.get();
        ASSERT_NE(local, 0u);
        if (c.registered) {
            gcall<entry::console_add_command_kind0>(ctx, entry::overlay_command_name.get(),
                                                    guest_entry_address(entry::overlay_hint_command), 1u, 0u);
            gcall<entry::console_add_float>(ctx, entry::overlay_time_name.get(), entry::overlay_time_var.addr, 1u, 0u,
                                            0.0f, 1.0f);
            gcall<entry::console_add_int>(ctx, entry::overlay_mode_name.get(), entry::mode_flags.addr, 0u, 9u, 1u, 0u);
            ASSERT_EQ(console_items().total(), 3u);
        }
        ui_probe::page_table_put(PAGE_TABLE);
        for (const u32 key : LAYOUT_KEYS)
            if (gcall<entry::ui_object_exists>(ctx, key) == 0) ui_probe::loaded_object(ctx, PAGE_TABLE, key, key & 0xFFFFu);
        g_trace.clear();
        entry::overlay_screen_key.set(c.key);
        entry::overlay_screen.set(WIDGET);
        entry::overlay_screen_aux.set(77);
        call(overlay_screen_close, entry::overlay_screen_close);
        EXPECT_EQ(bank_items_held(overlay), !c.releases);
        EXPECT_TRUE(bank_items_held(other));
        EXPECT_EQ(entry::idmap_local_table.get(), c.releases ? 0u : local);
        const std::vector<u32> live = heap_live_blocks();
        EXPECT_EQ(std::find(live.begin(), live.end(), local) != live.end(), !c.releases);
        // The overlay's screen and both layouts' pages released and deleted.
        EXPECT_EQ(count("destroy"), c.releases ? 1u : 0u);
        for (const u32 key : LAYOUT_KEYS) EXPECT_EQ(gcall<entry::ui_object_exists>(ctx, key), c.releases ? 0u : 1u) << key;
        EXPECT_EQ(console_items().total(), 0u);
        EXPECT_EQ(entry::overlay_screen_key.get(), 0u);
        EXPECT_EQ(entry::overlay_screen.get(), 0u);
        EXPECT_EQ(entry::overlay_screen_aux.get(), 0u);
        // What the case left goes, for the next case.
        gcall<entry::idmap_release_bank>(ctx, 5u);
        gcall<entry::bank_unload_level>(ctx, 5u);
        gcall<entry::idrec_scope_clear>(ctx, 5u);
    }
    // Nothing open: nothing runs, and the overlay's bank keeps what it holds.
    const BankItems overlay = bank_items_make(5);
    g_trace.clear();
    call(overlay_screen_close, entry::overlay_screen_close);
    EXPECT_TRUE(g_trace.empty());
    EXPECT_TRUE(bank_items_held(overlay));
}

TEST_F(OverlayTest, DrawDarkensExceptForTheSharedLevelKind) {
    // The darkening quad is really drawn into an open display list (the mode setters reach the
    // image's cases); the test reads the list's words and the vertices its draw points at.
    render_test::mode_case_tables_put();
    entry::list_index.set(0);
    constexpr u32 LIST = 0x09100000u;
    entry::overlay_screen.set(WIDGET);
    for (u32 kind : {0u, 2u}) {
        g_trace.clear();
        for (u32 i = 0; i < 8; ++i) wrf(entry::backdrop_quad + spr::X + 4 * i, 99.0f);
        entry::flow_scratch_state.set(kind);
        entry::sprite_pool_count.set(0);
        open_list(LIST);
        call(overlay_screen_draw, entry::overlay_screen_draw);
        const std::vector<GeWord> words = written(LIST);
        u32 base = 0, vaddr = 0, vertices = 0, prims = 0;
        GeWord prim{}, ambient{}, alpha{};
        for (const GeWord& w : words) {
            if (w.op == 0x10) base = w.arg;
            if (w.op == 0x01) vaddr = w.arg;
            if (w.op == 0x55) ambient = w;
            if (w.op == 0x58) alpha = w;
            if (w.op == 0x04) ++prims, prim = w, vertices = (base >> 16 & 0xFu) << 24 | vaddr;
        }
        if (kind == 2) {
            EXPECT_EQ(prims, 0u);
            EXPECT_EQ(entry::sprite_pool_count.get(), 0u);
        } else {
            // One sprite primitive of two vertices, untextured, in opaque black; the rectangle
            // spans the frame, from the origin to the width and height words.
            ASSERT_EQ(prims, 1u);
            EXPECT_EQ(prim, gw(0x04, 6u << 16 | 2u));
            EXPECT_EQ(vertices, (u32)entry::sprite_pool);
            EXPECT_EQ(ambient, gw(0x55, 0));
            EXPECT_EQ(alpha, gw(0x58, 0xFF));
            EXPECT_EQ(std::vector<i16>({(i16)rd16(vertices + 4), (i16)rd16(vertices + 6), (i16)rd16(vertices + 14),
                                        (i16)rd16(vertices + 16)}),
                      (std::vector<i16>{0, 0, 480, 272}));
            EXPECT_EQ(entry::sprite_pool_count.get(), 2u);
            EXPECT_EQ(rdf(entry::backdrop_quad + spr::X), 0.0f);
            EXPECT_EQ(rdf(entry::backdrop_quad + spr::Y), 0.0f);
            // The draw's clear flag: the quad's flags are cleared once drawn.
            EXPECT_EQ(get(entry::backdrop_quad, spr::axis_aligned), 0);
        }
        EXPECT_EQ(count("draw"), 1u);
    }
    // Update opens a screen that shows neither bit as a popup (the real opening: the screen is
    // registered in the UI's table under its id, its class prepares it, which notes "dismiss",
    // and lays it out), then steps it.
    constexpr u32 SCREEN_ID = 0x0D15u, SLOT_PREPARE = 0x09F80050u, SLOT_BOUNDS_SET = 0x09F80060u,
                  SLOT_ENTRY = 0x09F80070u, ENTRY_SLOT = 0xA0;
    use_real_heap();
    ui_entries_test::make(ctx, 2);  // two UI entries, as the UI core (not built) makes them
    ui_probe::start_queue(ctx);
    set(WIDGET, widget::key, SCREEN_ID);
    set(WIDGET, widget::id, SCREEN_ID);
    set(WIDGET, ui_object::ui_flags, ui_object::UOB_POPUP);
    ASSERT_EQ(gcall<entry::ui_object_register>(ctx, WIDGET), 1u);
    image_table_put(WIDGET_VT + 0x0C, {SLOT_PREPARE});
    image_table_put(WIDGET_VT + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
    image_table_put(WIDGET_VT + 0x30, {SLOT_BOUNDS_SET});
    image_table_put(WIDGET_VT + ENTRY_SLOT, {SLOT_ENTRY});
    entry::ui_object_entry_index_slot.set(ENTRY_SLOT);
    register_double(SLOT_PREPARE, [](CpuContext&, u32) { g_trace.push_back("dismiss"); });
    register_double(SLOT_BOUNDS_SET, [](CpuContext&, u32) {});
    register_double(SLOT_ENTRY, [](CpuContext& c, u32) { c.v0() = 1; });  // the screen belongs to the second entry
    g_trace.clear();
    call(overlay_screen_update, entry::overlay_screen_update);
    EXPECT_EQ(g_trace, (Trace{"dismiss", "update"}));
    EXPECT_EQ(ui_probe::events(ctx), (std::vector<std::string>{"opened " + std::to_string(SCREEN_ID)}));
    EXPECT_EQ(get(WIDGET, ui_object::ui_state), ui_object::OPENING);
    // Opening, it shows a bit: the next update only steps it, in the first entry although the
    // second is current.
    gcall<entry::ui_current_entry_set>(ctx, 1u);
    g_trace.clear();
    call(overlay_screen_update, entry::overlay_screen_update);
    EXPECT_EQ(g_trace, (Trace{"update"}));
    EXPECT_EQ(entry::ui_entry_index.get(), 0u) << "the screen steps in the first entry";
}

TEST_F(OverlayTest, KeyBuildPicksTheLayoutPerMode) {
    put_string(entry::overlay_format_title_first, "first");
    put_string(entry::overlay_format_title, "title");
    put_string(entry::overlay_format_hub, "hub_%s");
    put_string(entry::overlay_format_story, "story_%s");
    put_string(entry::overlay_format_game, "game_%s");
    put_string(entry::overlay_story_suffix, "_s");
    const u32 canyon = call(hash_path, entry::hash_path, {TAG});
    format_tables::put();  // the name is made by the real formatter
    // The layouts are files on the disc, found through the real disc index; in the fallback
    // case the disc lacks the game layout, and so it does for the shared kind, whose kept name
    // shows that its key build asks the disc nothing.
    use_real_heap();
    const std::vector<std::pair<std::string, u32>> layouts = {
        {"first", 64}, {"title", 64}, {"hub_canyon", 64}, {"game_canyon", 64}, {"story_canyon", 64}};
    std::vector<std::pair<std::string, u32>> without_game = layouts;
    without_game.erase(without_game.begin() + 3);
    struct Case {
        const char* what;
        i32 top_request, top_mode, game_type;
        u32 kind, first, file_ok;
        std::string name;
        u32 key;
    };
    const Case cases[] = {
        {"first title", 4, 1, 0, 0, 1, 1, "first", 0x8EEB427Du},
        {"title", 4, 1, 0, 0, 0, 1, "title", 0xDC887009u},
        {"hub", 0, 2, 0, 0, 0, 1, "hub_canyon", canyon},
        {"game", 0, 1, 2, 0, 0, 1, "game_canyon", canyon},
        {"missing file falls back", 0, 1, 2, 0, 0, 0, "title", 0xDC887009u},
        {"shared kind keeps the name, no file test", 0, 1, 2, 2, 0, 0, "game_canyon", 0xD924B718u},
    };
    entry::cfg_record_current.set(RECORD);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::top_mode_request.set(c.top_request);
        entry::flow_mode.set((u32)c.top_mode);
        entry::session_game_type.set(c.game_type);
        entry::flow_scratch_state.set(c.kind);
        entry::first_title_flag.set((u8)c.first);
        served_disc_index::build(ctx, register_fn(), c.file_ok ? layouts : without_game);
        EXPECT_EQ(call(overlay_key_build, entry::overlay_key_build, {entry::overlay_name}), c.key);
        EXPECT_EQ(get_string(entry::overlay_name), c.name);
        EXPECT_EQ(entry::overlay_name_byte.get(), c.first ? 0 : 1);
    }
    // The story type seeds the second hash with the tag's own.
    entry::top_mode_request.set(0);
    entry::flow_mode.set(1);
    entry::session_game_type.set(5);
    entry::flow_scratch_state.set(0);
    served_disc_index::build(ctx, register_fn(), layouts);
    const u32 seeded = call(hash_path_seeded, entry::hash_path_seeded, {canyon, entry::overlay_story_suffix});
    EXPECT_EQ(call(overlay_key_build, entry::overlay_key_build, {entry::overlay_name}), seeded);
    EXPECT_EQ(get_string(entry::overlay_name), "story_canyon");
    // The name is cut at the buffer's 256 bytes, its terminator included (the shared kind keeps
    // the name without a file test).
    entry::session_game_type.set(2);
    entry::flow_scratch_state.set(2);
    put_string(TAG, std::string(300, 'x'));
    call(overlay_key_build, entry::overlay_key_build, {entry::overlay_name});
    EXPECT_EQ(get_string(entry::overlay_name), "game_" + std::string(250, 'x'));
}

TEST_F(OverlayTest, HintTextGroupsAndGuards) {
    hint_groups_put();
    const auto& groups = GROUPS;
    struct Case {
        const char* what;
        i32 top_mode, type;
        u32 group;  // index into groups; ~0u: no hint is drawn
        bool advances;
    };
    const Case cases[] = {
        {"hub ignores the game type", 2, 9, 0, true},
        {"type 0", 1, 0, 0, true},
        {"type 1", 1, 1, 1, true},
        {"type 2", 1, 2, 2, true},
        {"type 3", 1, 3, 3, true},
        {"type 4", 1, 4, 4, true},
        {"type 5", 1, 5, 1, true},
        {"type 6 is out of range", 1, 6, ~0u, false},
        {"negative type is out of range", 1, -1, ~0u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::flow_mode.set((u32)c.top_mode);
        entry::session_game_type.set(c.type);
        entry::overlay_screen_aux.set(55);
        put_words(entry::rng_main, {7, 9});
        call(overlay_texts_bind, entry::overlay_texts_bind);
        EXPECT_EQ(rd32(entry::rng_main) != 7, c.advances);
        if (c.group != ~0u) {
            // One step of the generator from (7, 9): (7 << 16) + 0 + 9.
            const u32 a = (7u << 16) + 9u;
            const Group& g = groups[c.group];
            EXPECT_EQ(entry::overlay_screen_aux.get(), text_of(g.mark, (a >> 1) % g.capacity));
        } else {
            EXPECT_EQ(entry::overlay_screen_aux.get(), 0u);
        }
    }
    // A group the loaded tables do not hold: no draw from the generator, no hint.
    gcall<entry::named_table_remove_group>(ctx, 0xAA1C2066u);
    ASSERT_EQ(gcall<entry::named_table_find_group>(ctx, 0xAA1C2066u), 0u);
    entry::flow_mode.set(1);
    entry::session_game_type.set(1);
    entry::overlay_screen_aux.set(55);
    put_words(entry::rng_main, {7, 9});
    call(overlay_texts_bind, entry::overlay_texts_bind);
    EXPECT_EQ(rd32(entry::rng_main), 7u);
    EXPECT_EQ(entry::overlay_screen_aux.get(), 0u);
}

TEST_F(OverlayTest, HintCommandPrintsTheTextAsItStands) {
    // The real console prints into its ring of lines; the formatter's tables as the image holds them.
    format_tables::put();
    constexpr u32 RING = 0x09200000u;
    for (u32 i = 0; i < CONSOLE_RING_LINES; ++i) wr32(RING + 4 * i, RING + 0x100 + 2 * CONSOLE_RING_UNITS * i);
    entry::console_line_table.set(RING);
    put_string(0x09000B00u, "100% loaded");
    entry::overlay_screen_aux.set(0x09000B00u);
    EXPECT_EQ(call(overlay_hint_command, entry::overlay_hint_command, {0}), 1u);
    // Read as a format, the '%' would have begun a conversion.
    EXPECT_EQ(console_ring_take(), std::vector<std::string>{"100% loaded"});
    // No hint: nothing printed.
    entry::overlay_screen_aux.set(0);
    EXPECT_EQ(call(overlay_hint_command, entry::overlay_hint_command, {0}), 1u);
    EXPECT_TRUE(console_ring_take().empty());
}

// The loading's end, all on the real path: the frame clock's counter, the loading scene's stop
// or the overlay's blank frames, the level kind's table test and the loader's display release.
TEST_F(OverlayTest, LoadingFinishMeasuresOnlyAnUnsetTime) {
    // The render device started as the game's start-up starts it: each blank frame is opened and
    // presented for real, and goes out to the GE as one list.
    start_device();
    // The frame clock as its start leaves it, over a system time that stands still: the counter
    // reads the unit count (3000).
    install_more_stubs("OverlayTest", {"sceKernelGetSystemTimeLow"});
    hle_register_name("sceKernelGetSystemTimeLow", [](CpuContext& c) { c.v0() = 123456u; });
    hle_resolve_stubs();
    frame_clock_image_words_put();
    gcall<entry::clock_reset>(ctx);
    entry::unit_count.set(3000);
    // The level kind table as the image holds it: kind 0 answers "no level data", so the
    // environment views are reset.
    image_table_put(entry::level_kind_table_a, {(u32)level_kind_test_a_label::at_089E6F0C,
                                          (u32)level_kind_test_a_label::at_089E6F10, entry::same_record_test, 0, 0});
    entry::load_tick_seconds.set(0.001f);
    entry::load_start_tick.set(1000);
    struct Case {
        float before, after;
        u32 scene;  // a loading scene runs: it is stopped instead of the overlay's blank frames
    };
    const Case cases[] = {{0.0f, 2.0f, 0}, {-0.0f, 2.0f, 5}, {7.5f, 7.5f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        g_trace.clear();
        render_test::g_sys.clear();
        const u32 first_list = entry::list_index.get();
        entry::load_time.set(c.before);
        entry::flow_display_gate.set(c.scene);
        entry::load_hold_flag.set(1);
        entry::movie_screen_flag.set(0);
        entry::flow_scratch_state.set(0);
        entry::zone_load_state.set(2);
        entry::loading_display_taken.set(1);
        entry::render_display_touch.set(0);
        for (u32 i = 0; i < 16; i += 4) wr32(entry::fog_colour + i, 0x3F000000u + i);
        wr32(entry::environment_fog_zones, 5u);  // a zone chosen for view 0 while the level ran
        call(loading_finish, entry::loading_finish);
        EXPECT_FLOAT_EQ(entry::load_time.get(), c.after);
        if (c.scene != 0) {
            // The scene's stop: no scene of that id is registered, the gate and the hold are cleared.
            EXPECT_EQ(entry::flow_display_gate.get(), 0u);
            EXPECT_EQ(entry::load_hold_flag.get(), 0);
            EXPECT_EQ(entry::movie_screen_flag.get(), 0);
            EXPECT_TRUE(render_test::started_device_sent_lists().empty());
        } else {
            // The overlay's end: three black frames, the fog colour put back (its alpha slot is
            // cleared by every colour set).
            EXPECT_EQ(entry::movie_screen_flag.get(), 1);
            EXPECT_EQ(entry::load_hold_flag.get(), 1);
            // Three frames opened and presented: three lists sent, the two buffers in turn.
            const u32 b0 = entry::list_buffers, b1 = entry::list_buffers + LIST_BUFFER_BYTES;
            const std::vector<u32> firsts = first_list == 0 ? std::vector<u32>{b0, b1, b0} : std::vector<u32>{b1, b0, b1};
            EXPECT_EQ(render_test::started_device_sent_lists(), firsts);
            EXPECT_NE(entry::list_index.get(), first_list);
            for (u32 i = 0; i < 12; i += 4) EXPECT_EQ(rd32(entry::fog_colour + i), 0x3F000000u + i) << i;
            EXPECT_EQ(rd32(entry::fog_colour + 12), 0u);
        }
        // The environment blending forgot view 0's zone.
        EXPECT_EQ(rd32(entry::environment_fog_zones), OBJECT_ID_NONE);
        // The loader gave the display back.
        EXPECT_EQ(entry::loading_display_taken.get(), 0);
        EXPECT_EQ(entry::render_display_touch.get(), 1);
        EXPECT_EQ(entry::zone_load_state.get(), 0);
        EXPECT_EQ(entry::flow_scratch_state.get(), 0u);
    }
}

TEST_F(OverlayTest, SessionDescriptionKeepsOneCopy) {
    // The copies come from the real game heap.
    use_real_heap();
    entry::session_desc_pending.set(0);
    const size_t live = heap_live_blocks().size();
    put_words(0x09000C00u, {1, 2, 3});
    put_words(0x09000C10u, {4, 5, 6});
    call(session_desc_store, entry::session_desc_store, {0x09000C00u});
    const u32 first = entry::session_desc_pending.get();
    ASSERT_NE(first, 0u);
    EXPECT_GE(heap_block_size(first), 12u);
    EXPECT_EQ(heap_live_blocks().size(), live + 1);
    EXPECT_EQ(rd32(first + 4), 2u);
    call(session_desc_store, entry::session_desc_store, {0x09000C10u});
    const u32 kept = entry::session_desc_pending.get();
    // The first copy went back before the second was taken: one copy stays live.
    const std::vector<u32> now = heap_live_blocks();
    EXPECT_EQ(now.size(), live + 1);
    EXPECT_NE(std::find(now.begin(), now.end(), kept), now.end());
    EXPECT_TRUE(heap_fast_lists_distinct());
    EXPECT_EQ(rd32(kept), 4u);
    EXPECT_EQ(rd32(kept + 4), 5u);
    EXPECT_EQ(rd32(kept + 8), 6u);
}
}  // namespace

}  // namespace flow_overlay_screen_unit_test
