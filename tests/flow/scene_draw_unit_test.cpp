// The flow's drawing routines and event categories: the world frame's order and its walks over
// the live listed objects, the statistics lines only on a client with the switch on, the colour
// constants only for the construct call, and the categories' codes, order and look-up.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/effects/render/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/resources/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/players/entries.h"
#include "game/session/entries.h"
#include "game/session/snapshot/snapshot.h"
#include "game/simulation/entries.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "game/ui/objects/ui_objects.h"
#include "game/flow/catalogue/obj_hash_set.h"
#include "game/render/device.h"
#include "game/render/textures.h"
#include "tests/engine/format_tables.h"
#include "tests/support/image_table.h"
#include "tests/engine/stream_fixture.h"
#include "tests/resources/idle_loader.h"
#include "tests/platform/memory_file.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/render_fixture.h"

namespace flow_scene_draw_unit_test {

namespace {
constexpr u32 BUCKETS = 0x09000000u;
constexpr u32 NODES = 0x09000100u;
constexpr u32 OBJ_A = 0x09000200u, OBJ_B = 0x09000300u, OBJ_DEAD = 0x09000400u;
constexpr u32 OBJ_VT = 0x09000500u;
constexpr u32 SLOT_DRAW = 0x09F80000u;
constexpr u32 LIST = 0x09100000u, FONT_0 = 0x09200000u, FONT_1 = 0x09200100u;
constexpr u32 STREAM_HANDLE_FN = 0x08920000u;  // the file stream's handle accessor, placed by the test

using Trace = std::vector<std::string>;
Trace g_trace;
std::map<u32, std::string> g_names;
std::vector<std::vector<u32>> g_args;

// The in-game UI's layers draw every UI entry, and each entry's draw starts by emptying the list
// of closing objects: a list left with entries (armed) shows the layers' draw in the trace at the
// next recorded step.
bool g_layers_armed = false;
void arm_layers() {
    wr32(entry::ui_closing_list + ui_closing::count.offset, 3u);
    g_layers_armed = true;
}
void note_layers() {
    if (!g_layers_armed || rd32(entry::ui_closing_list + ui_closing::count.offset) != 0) return;
    g_layers_armed = false;
    g_trace.push_back("UI layers drawn");
}

void recorder(CpuContext& c, u32 addr) {
    note_layers();
    g_trace.push_back(g_names[addr]);
    g_args.push_back({c.a0(), c.a1(), c.a2(), c.a3(), c.t0(), c.t1()});
    c.v0() = 0;
}

struct Named {
    const char* name;
    u32 addr;
};
#define N(x) Named{#x, entry::x.addr}

class FlowDrawTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        g_trace.clear();
        g_names.clear();
        g_args.clear();
    }
    void record(std::initializer_list<Named> list) {
        for (const Named& n : list) {
            g_names[n.addr] = n.name;
            register_double(n.addr, recorder);
        }
    }
    Trace only(std::initializer_list<const char*> names) const {
        Trace t;
        for (const std::string& s : g_trace)
            for (const char* n : names)
                if (s == n) t.push_back(s);
        return t;
    }
};

// What each listed object's draw saw: the object, whether the marked node was still in its
// bucket (the walk holds the table), and the render state it drew with.
struct DrawSeen {
    u32 obj;
    bool dead_linked;
    u32 depth_test, alpha_test;
    i32 cull_mode, alpha_tag;
    bool operator==(const DrawSeen&) const = default;
};
std::vector<DrawSeen> g_draws;
u32 g_dead_node = 0;

bool node_linked(u32 bucket_head, u32 node) {
    for (u32 n = rd32(bucket_head); n != 0; n = get(n, hnode::next))
        if (n == node) return true;
    return false;
}

TEST_F(FlowDrawTest, SceneDrawWalksLiveObjectsTwice) {
    // The controllers' view drawing is built: objects of the table that are no controllers with an
    // entity draw nothing through it. The render-state defaults and the purge of marked nodes
    // run as they are, and so do the in-game UI's layers. The debug lines' draw runs for
    // real: with no line queued it leaves everything alone; with one queued it selects the font
    // it was given and then stops at the lines' scale, whose image value is not known (the last
    // case). The placed objects' pass stays a double: it reads the object manager's draw-all
    // switch, whose address and image value are not known, so the real pass stops there.
    use_real_heap();
    open_list(LIST, 0x10000);
    render_test::mode_case_tables_put();
    record({N(placed_objects_draw)});
    // The in-game UI is started, with its one UI entry.
    gcall<entry::ui_entries_create>(ctx);
    entry::frontend_level_active.set(1);
    g_draws.clear();
    register_double(SLOT_DRAW, [](CpuContext& c, u32) {
        const u32 b = entry::render_state_block;
        g_trace.push_back("draw");
        g_args.push_back({c.a0()});
        g_draws.push_back({c.a0(), node_linked(BUCKETS, g_dead_node), get(b, rsb::depth_test), get(b, rsb::alpha_test),
                           get(b, rsb::cull_mode), get(b, rsb::alpha_tag)});
    });
    // Two buckets: A -> dead (marked), and B; the nodes are the game heap's, as the table's own
    // insert makes them.
    auto new_node = [&](u32 obj, u32 next, u8 dead) {
        const u32 n = gcall<entry::cxx_operator_new>(ctx, hnode::size);
        set(n, hnode::item, obj);
        set(n, hnode::next, next);
        set(n, hnode::deleted, dead);
        return n;
    };
    g_dead_node = new_node(OBJ_DEAD, 0, 1);
    const u32 node_a = new_node(OBJ_A, g_dead_node, 0), node_b = new_node(OBJ_B, 0, 0);
    put_words(entry::global_id_table, {BUCKETS, 2, 0, 3});
    put_words(BUCKETS, {node_a, node_b});
    for (u32 o : {OBJ_A, OBJ_B, OBJ_DEAD}) put_word(o, OBJ_VT);
    put_words(OBJ_VT, {0, 0, SLOT_DRAW});
    struct Case {
        u32 count, index;
        bool reset;
    };
    bool first = true;
    for (const Case& c : {Case{1, 1, true}, Case{0, 1, false}, Case{1, 0, false}}) {
        g_trace.clear();
        g_draws.clear();
        entry::view_count.set(c.count);
        entry::view_index.set(c.index);
        entry::view_current.set(0x1234);
        entry::draw_flag.set(1);
        g_args.clear();
        entry::text_font_slot.set(42);
        // A render state away from its defaults.
        const u32 b = entry::render_state_block;
        set(b, rsb::depth_test, u8{0});
        set(b, rsb::alpha_test, u8{0});
        set(b, rsb::cull_mode, 1);
        set(b, rsb::alpha_tag, 3);
        const size_t live = heap_live_blocks().size();
        open_list(LIST, 0x10000);
        arm_layers();
        call(scene_draw, entry::scene_draw);
        note_layers();
        EXPECT_EQ(entry::draw_flag.get(), 0) << "the frame starts with the draw flag off";
        EXPECT_EQ(entry::view_current.get(), c.reset ? (u32)entry::view_records : 0x1234u);
        // The frame starts from the render-state defaults: texturing off is the first GE word, and
        // the objects draw with the defaults in force.
        const std::vector<GeWord> words = written(LIST);
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words[0], ge_decode(render_test::disable_word(ge_state::TEXTURE_2D)));
        // The live objects drew once each, in bucket order; the marked one never, and it stayed in
        // its bucket while the walk held the table.
        const DrawSeen a{OBJ_A, first, 1, 1, 0, rsb::ALPHA_TAG_DEFAULT}, bb{OBJ_B, first, 1, 1, 0, rsb::ALPHA_TAG_DEFAULT};
        EXPECT_EQ(g_draws, (std::vector<DrawSeen>{a, bb}));
        // After the walk the marked node is out of its bucket and back on the heap, once.
        EXPECT_FALSE(node_linked(BUCKETS, g_dead_node));
        EXPECT_EQ(rd32(BUCKETS), node_a);
        EXPECT_EQ(get(node_a, hnode::next), 0u);
        EXPECT_EQ(get(entry::global_id_table, hset::count), 2u);
        EXPECT_EQ(heap_live_blocks().size(), first ? live - 1 : live);
        EXPECT_EQ(get(entry::global_id_table, hset::walks), 0u);
        // The real font table, snapshot overlay and debug lines run: with no font registered,
        // every overlay switch off and no debug line queued, nothing selects a font and the
        // font slot stays as it was.
        EXPECT_EQ(entry::text_font_slot.get(), 42);
        // The in-game UI's layers come last of the recorded steps; the frame overlay after them is off.
        EXPECT_EQ(g_trace.back(), "UI layers drawn");
        first = false;
    }

    // The overlay's one-shot switch in a session that keeps snapshots: the overlay selects its
    // font (none is registered, so slot 0), has no line to draw and clears the switch.
    set(snapglob::at(), snapglob::active, u8{1});
    set(snapglob::at(), snapglob::overlay_c, u8{1});
    g_trace.clear();
    open_list(LIST, 0x10000);
    arm_layers();
    call(scene_draw, entry::scene_draw);
    note_layers();
    EXPECT_EQ(get(snapglob::at(), snapglob::overlay_c), 0);
    EXPECT_EQ(entry::text_font_slot.get(), 0);
    EXPECT_EQ(g_trace.back(), "UI layers drawn");

    // With no debug font the debug lines get the current font slot. Two fonts registered (the
    // second is current, slot 1) and one line queued: the real draw selects the slot it is
    // handed (any other number would leave slot 0 selected), then stops at the lines' scale.
    set(snapglob::at(), snapglob::active, u8{0});
    for (u32 i = 0; i < 2; ++i) {
        const u32 f = gcall<entry::cxx_operator_new>(ctx, font::size);
        guest_fill(f, 0, font::size);
        gcall<entry::font_record_init>(ctx, f);
        put_string(f + font::name, i == 0 ? "first" : "second");
        ASSERT_EQ(gcall<entry::font_register>(ctx, f), 1u);
    }
    ASSERT_EQ(entry::text_font_slot.get(), 1);
    entry::screen_label_count.set(1u);
    g_trace.clear();
    open_list(LIST, 0x10000);
    arm_layers();
    const std::string stop = fatal_message_of([&] { call(scene_draw, entry::scene_draw); });
    note_layers();
    EXPECT_NE(stop.find("debug_lines_scale"), std::string::npos) << stop;
    EXPECT_EQ(entry::text_font_slot.get(), 1) << "the current slot was handed to the debug lines";
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "placed_objects_draw"), g_trace.end());
    EXPECT_EQ(std::find(g_trace.begin(), g_trace.end(), "UI layers drawn"), g_trace.end())
        << "the front-end layers come after the debug lines";
}

// The statistics lines are drawn for real: glyph sprites of two fonts into an open display list.
// Each font has one page of the codes 32..122 whose glyph k sits at u = k / 32 of a 256-pixel
// texture, font f at v = f / 8; so a drawn sprite's first vertex tells its character and font.
constexpr u32 GLYPH_PAGES = 0x09210000u, GLYPH_RECORDS = 0x09211000u, GLYPH_TEXTURES = 0x09218000u;
constexpr u32 FIRST_CODE = 32, LAST_CODE = 122;
struct DrawnLine {
    std::string text;
    u32 font;
    bool operator==(const DrawnLine&) const = default;
};
// The lines in the list since `from`: consecutive glyph sprites of one y make a line.
std::vector<DrawnLine> drawn_lines(u32 from, u32 to) {
    std::vector<DrawnLine> out;
    u32 vaddr = 0, base = 0;
    i32 line_y = -1;
    for (const GeWord& w : ge_decode_range(from, to)) {
        if (w.op == 0x10) base = (w.arg & 0x0F0000u) << 8;
        if (w.op == 0x01) vaddr = base | w.arg;
        if (w.op != 0x04 || (w.arg >> 16 & 7u) != 6u) continue;
        for (u32 k = 0; k < (w.arg & 0xFFFFu); k += 2) {
            const u32 v = vaddr + 10 * k;
            const u32 u = rd16(v), tv = rd16(v + 2);
            const i32 y = (i16)rd16(v + 6);
            if (y != line_y || out.empty()) out.push_back({"", tv / 32});
            line_y = y;
            out.back().text += (char)(FIRST_CODE + u / 8);
        }
    }
    return out;
}

TEST_F(FlowDrawTest, StatisticsOnlyOnAClientWithTheSwitchOn) {
    // The formatter, the font table and the text module's drawing run as they are, with the text
    // module's image constants at plain values.
    use_real_heap();
    render_test::mode_case_tables_put();
    entry::screen_width.set(480);
    entry::screen_height.set(272);
    entry::gfx_2d_scale_value.set(1.0f);
    entry::language_index.set(0);
    entry::text_device_vscale.set(0);
    for (auto* v : {&entry::font_scale_default, &entry::font_vscale_default, &entry::glyph_vscale_default,
                    &entry::measure_vscale_default, &entry::text_one, &entry::text_scale_default,
                    &entry::shadow_alpha_mul, &entry::shadow_alpha_factor_a, &entry::printf_spacing,
                    &entry::printf_wide_spacing, &entry::nbsp_factor})
        v->set(1.0f);
    entry::text_half.set(0.5f);
    entry::shadow_round_bias.set(0.5f);
    entry::shadow_alpha_factor_b.set(0.5f);
    entry::shadow_offset_tl.set(1.0f);
    entry::shadow_offset_br.set(2.0f);
    entry::text_nowrap_width.set(10000.0f);
    entry::icon_missing_advance.set(0.0f);
    entry::markup_advance.set(0.0f);
    entry::glyph_draw_mode.set(3);
    entry::markup_flags.set(0);
    entry::input_glyph_table.set(0);
    gcall<entry::font_code_map_static_ctor>(ctx);
    // Both format engines run; the image's wide format that widens a byte text is not known
    // here: "%S" (the directive for a byte text) stands in.
    format_tables::put();
    format_tables::put_wide();
    image_text_put(entry::text_wide_format, std::u16string(u"%S"));
    // Stand-ins for the image's formats (their texts are not known).
    put_string(entry::stats_format_ratio, "ratio");
    put_string(entry::stats_format_peer, "peer %d");
    put_string(entry::stats_format_b, "b %d");
    put_string(entry::stats_format_a, "a %d");
    // Stand-ins for the image's line places and scale (not known either).
    entry::stats_text_x.set(10.0f);
    entry::stats_y_ratio.set(20.0f);
    entry::stats_y_peer.set(40.0f);
    entry::stats_y_b.set(60.0f);
    entry::stats_y_a.set(80.0f);
    entry::stats_text_scale.set(1.0f);
    // Two fonts in the font table, none of them the statistics font; slot 1 is current.
    const u32 fonts[2] = {FONT_0, FONT_1};
    for (u32 i = 0; i < 2; ++i) {
        const u32 f = fonts[i], page = GLYPH_PAGES + 0x100 * i, glyphs = GLYPH_RECORDS + 0x800 * i;
        const u32 texture = 120 + i, rec = GLYPH_TEXTURES + 0x40 * i;
        guest_fill(f, 0, font::size);
        gcall<entry::font_record_init>(ctx, f);
        set(f, font::height, 16.0f);
        set(f, font::scale, 1.0f);
        set(f, font::pages, page);
        set(f, font::page_count, 1u);
        guest_fill(page, 0, fpage::size);
        set(page, fpage::texture, (i32)texture);
        set(page, fpage::glyphs, glyphs);
        set(page, fpage::first, (u16)FIRST_CODE);
        set(page, fpage::last, (u16)LAST_CODE);
        set(page, fpage::tex_width, 256u);
        set(page, fpage::tex_height, 256u);
        set(page, fpage::count, LAST_CODE - FIRST_CODE + 1);
        for (u32 k = 0; k <= LAST_CODE - FIRST_CODE; ++k) {
            const u32 g = glyphs + glyph::size * k;
            set(g, glyph::u, (float)k / 32.0f);
            set(g, glyph::v, (float)i / 8.0f);
            set(g, glyph::advance, 8.0f);
            set(g, glyph::code, (u16)(FIRST_CODE + k));
            set(g, glyph::kern_index, (u16)0xFFFF);
        }
        guest_fill(rec, 0, 0x40);
        set(rec, texrec::width, (u16)256);
        set(rec, texrec::height, (u16)256);
        put_word(entry::texture_table + 4 * texture, rec);
        ASSERT_EQ(gcall<entry::font_register>(ctx, f), 1u);
    }
    // The network layer's current send and receive rates.
    entry::net_send_rate.set(11);
    entry::net_receive_rate.set(22);
    struct Case {
        u8 visible;
        u32 host;
        bool draws;
    };
    for (const Case& c : {Case{1, 0, true}, Case{0, 0, false}, Case{1, 1, false}}) {
        g_trace.clear();
        entry::flow_stats_visible.set(c.visible);
        entry::net_host_handler.set(c.host);
        entry::text_font_slot.set(1);
        open_list(LIST, 0x10000);
        call(flow_stats_draw, entry::flow_stats_draw);
        EXPECT_EQ(drawn_lines(LIST, entry::gelib_list_ptr.get()).size(), c.draws ? 4u : 0u);
        EXPECT_EQ(entry::text_font_slot.get(), 1);
    }
    // Inside the draw the statistics font is asked for; not found, slot 0 (font 0) draws the
    // lines, and the kept font slot comes back.
    entry::flow_stats_visible.set(1);
    entry::net_host_handler.set(0);
    open_list(LIST, 0x10000);
    call(flow_stats_draw, entry::flow_stats_draw);
    EXPECT_EQ(drawn_lines(LIST, entry::gelib_list_ptr.get()),
              (std::vector<DrawnLine>{{"ratio", 0}, {"peer 999", 0}, {"b 22", 0}, {"a 11", 0}}));
    EXPECT_EQ(entry::text_font_slot.get(), 1);
}

TEST_F(FlowDrawTest, ColoursOnlyForTheConstructCall) {
    entry::flow_colour_unit.set(0.5f);
    call(flow_colours_init, entry::flow_colours_init, {0, 0xFFFF});
    call(flow_colours_init, entry::flow_colours_init, {1, 0xFFFE});
    EXPECT_EQ(rdf(entry::flow_colour_a), 0.0f);
    call(flow_colours_init_entry, entry::flow_colours_init_entry);
    EXPECT_FLOAT_EQ(rdf(entry::flow_colour_a), 40.0f);
    EXPECT_FLOAT_EQ(rdf(entry::flow_colour_b + 4), 23.5f);
    EXPECT_FLOAT_EQ(rdf(entry::flow_colour_c + 12), 127.5f);
}

// An installed scope layer (layer 1) notes every request it hears, with its arguments.
constexpr u32 LAYER = 0x09300000u, LAYER_TABLE = 0x09300010u, LAYER_FN = 0x09300100u;
std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}
template <int N>
void layer_note(CpuContext& c, const char* what) {
    // a0 the layer; a1 the event for the passes (not for select and announce); then the arguments.
    const u32 regs[8] = {c.a0(), c.a1(), c.a2(), c.a3(), c.t0(), c.t1(), c.t2(), c.t3()};
    const bool has_event = std::string(what) != "select" && std::string(what) != "announce";
    std::string line = what;
    for (int k = 0; k < N; ++k) line += " " + hex(regs[(has_event ? 2 : 1) + k]);
    g_trace.push_back(line);
    c.v0() = 0;  // nothing to do: the event moves on
}

TEST_F(FlowDrawTest, EventCategories) {
    use_real_heap();
    // The engine layer's step tables, the image's words (each in step order).
    image_table_put(entry::engine_layer_open_table, {0x08845C4Cu, 0x08845C78u, 0x08845C9Cu, 0x08845CACu, 0x08845CBCu, 0x08845CDCu,
                                               0x08845CFCu, 0x08845D08u, 0x08845D08u});
    image_table_put(entry::engine_layer_close_table, {0x08845D68u, 0x08845D98u, 0x08845DA8u, 0x08845DCCu, 0x08845DDCu, 0x08845DE8u,
                                                0x08845DF8u, 0x08845E08u, 0x08845E18u, 0x08845E18u});
    image_table_put(entry::engine_layer_open_ext_table, {0x088460B0u, 0x088460DCu, 0x088460E8u});
    image_table_put(entry::engine_layer_close_ext_table, {0x08846138u, 0x08846164u, 0x08846174u, 0x08846184u, 0x08846194u, 0x088461A4u,
                                                    0x088461D0u, 0x088461E8u, 0x088461F8u, 0x08846200u});
    for (u32 i = 0; i < 8; ++i) put_word(LAYER_TABLE + 4 * i, 0);
    const std::pair<u32, GuestFn> ops[] = {{0, [](CpuContext& c, u32) { layer_note<4>(c, "open"); }},
                                           {1, [](CpuContext& c, u32) { layer_note<2>(c, "close"); }},
                                           {3, [](CpuContext& c, u32) { layer_note<2>(c, "select"); }},
                                           {4, [](CpuContext& c, u32) { layer_note<6>(c, "open_ext"); }},
                                           {5, [](CpuContext& c, u32) { layer_note<3>(c, "close_ext"); }},
                                           {7, [](CpuContext& c, u32) { layer_note<3>(c, "announce"); }}};
    for (auto [slot, fn] : ops) {
        register_double(LAYER_FN + 0x10 * slot, fn);
        put_word(LAYER_TABLE + 4 * slot, LAYER_FN + 0x10 * slot);
    }
    put_word(LAYER, LAYER_TABLE);
    put_words(entry::scope_layer_slots, {LAYER, 0, 0});
    // The flow's resource file is loaded for real: the game's file layer over a file served from
    // memory (the image's path text stands in as "flow.bin"), read by the real loader as a
    // resource file without chunks. The system's open call marks the load's place.
    memory_file::install(ctx, [&](u32 at, GuestFn fn) { register_double(at, fn); });
    hle_register_name("sceIoOpen", [](CpuContext& c) {
        g_trace.push_back("file " + memory_file::guest_text(c.a0()));
        memory_file::io_open(c);
    });
    hle_resolve_stubs();
    memory_file::g_files[std::string(memory_file::PREFIX) + "FLOW.BIN"] = {'B', 'r', 'a', 's', 's', 'D', 'a', 't', 0, 0, 0, 0};
    put_string(entry::flow_resource_path, "flow.bin");
    // The image's stream tables and signatures and an idle loader; the file stream's handle
    // accessor slot holds a word not known here, so the loader's own accessor is placed
    // there at a test address.
    loader_test::idle_loader_put([&](u32 at, GuestFn fn) { register_double(at, fn); }, STREAM_HANDLE_FN);
    const u32 root = 0x5C13D641u, child = 0xAF3F29EBu, grandchild = 0x003923ACu;
    call(flow_hooks_init, entry::flow_hooks_init);
    // (hash, code, name, parent), and the grandchild's longer form after its base pass.
    EXPECT_EQ(g_trace, (Trace{"open " + hex(root) + " 3 " + hex(entry::category_name_root) + " 0",
                              "select " + hex(root) + " 3", std::string("file ") + memory_file::PREFIX + "FLOW.BIN",
                              "open " + hex(child) + " 2 " + hex(entry::category_name_child) + " " + hex(root),
                              "open " + hex(grandchild) + " A " + hex(entry::category_name_grandchild) + " " + hex(child),
                              "open_ext " + hex(grandchild) + " A " + hex(entry::category_name_grandchild) + " " + hex(child) +
                                  " " + hex(grandchild) + " 1",
                              "select " + hex(root) + " 3"}));
    EXPECT_EQ(entry::scope_current_hash.get(), root);
    EXPECT_TRUE(memory_file::g_open.empty()) << "the loader closed the file";
    EXPECT_EQ(memory_file::g_reads, 1u) << "the file was read";

    g_trace.clear();
    call(flow_hooks_shutdown, entry::flow_hooks_shutdown);
    EXPECT_EQ(g_trace, (Trace{"close_ext " + hex(grandchild) + " A 1", "close " + hex(grandchild) + " A",
                              "close " + hex(child) + " 2", "close " + hex(root) + " 3"}));

    // An unlisted hash links with code 0; the code look-up leaves its word alone but answers 1.
    g_trace.clear();
    call(category_link, entry::category_link, {0x1234u, 0x5C13D641u, 0x09000000u});
    EXPECT_EQ(g_trace, (Trace{"open 1234 0 9000000 " + hex(root)}));
    put_word(0x09000010u, 77);
    EXPECT_EQ(call(category_code_get, entry::category_code_get, {0x1234u, 0x09000010u}), 1u);
    EXPECT_EQ(rd32(0x09000010u), 77u);
    EXPECT_EQ(call(category_code_get, entry::category_code_get, {0xAF3F29EBu, 0x09000010u}), 1u);
    EXPECT_EQ(rd32(0x09000010u), 2u);
}
}  // namespace

#undef N

}  // namespace flow_scene_draw_unit_test
