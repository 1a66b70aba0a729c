// The flow's drawing routines and event categories: the world frame's order and its walks over
// the live listed objects, the statistics lines only on a client with the switch on, the colour
// constants only for the construct call, and the categories' codes, order and look-up.
#include <gtest/gtest.h>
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
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/resources/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/players/entries.h"
#include "game/session/entries.h"
#include "game/session/snapshot/snapshot.h"
#include "game/simulation/entries.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "game/flow/catalogue/obj_hash_set.h"
#include "game/render/device.h"
#include "tests/engine/format_tables.h"
#include "tests/engine/stream_fixture.h"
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

void recorder(CpuContext& c, u32 addr) {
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
    // run as they are; the front-end layers are not built here. The debug lines' draw stays a
    // double: a queued line reads the lines' scale, whose image value is not known, and with no
    // line queued the draw leaves nothing that shows the font it was given. The placed objects' pass stays a double: it reads the object manager's draw-all
    // switch, whose address and image value are not known, so the real pass stops there.
    use_real_heap();
    open_list(LIST, 0x10000);
    render_test::mode_case_tables_put();
    record({N(frontend_layers_draw), N(placed_objects_draw), N(debug_text_draw)});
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
        call(scene_draw, entry::scene_draw);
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
        // No debug font: the current slot is used. The real font table and snapshot overlay run:
        // with no font registered and every overlay switch off, the overlay selects no font and
        // the font slot stays as it was.
        std::vector<u32> fonts;
        for (size_t i = 0; i < g_trace.size(); ++i)
            if (g_trace[i] == "debug_text_draw") fonts.push_back(g_args[i][0]);
        EXPECT_EQ(fonts, (std::vector<u32>{42}));
        EXPECT_EQ(entry::text_font_slot.get(), 42);
        // The front-end layers come last of the recorded steps; the frame overlay after them is off.
        EXPECT_EQ(g_trace.back(), "frontend_layers_draw");
        first = false;
    }

    // The overlay's one-shot switch in a session that keeps snapshots: the overlay selects its
    // font (none is registered, so slot 0), has no line to draw and clears the switch.
    set(snapglob::at(), snapglob::active, u8{1});
    set(snapglob::at(), snapglob::overlay_c, u8{1});
    g_trace.clear();
    open_list(LIST, 0x10000);
    call(scene_draw, entry::scene_draw);
    EXPECT_EQ(get(snapglob::at(), snapglob::overlay_c), 0);
    EXPECT_EQ(entry::text_font_slot.get(), 0);
    EXPECT_EQ(g_trace.back(), "frontend_layers_draw");
}

std::vector<std::string> g_lines;  // the text of each drawn statistics line

std::string text_at(u32 a) {
    std::string t;
    for (u32 n = 0; n < 200 && rd8(a + n) != 0; ++n) t += (char)rd8(a + n);
    return t;
}

TEST_F(FlowDrawTest, StatisticsOnlyOnAClientWithTheSwitchOn) {
    // The formatter and the font table run as they are. The line draw stays a double: drawing a
    // line needs a font with glyph pages and textures; it notes the text it was handed.
    g_lines.clear();
    // Each line notes its text and the font slot it is drawn with.
    static i32 slot_at_draw = -1;
    register_double(entry::text_draw_printf, [](CpuContext& c, u32) {
        slot_at_draw = entry::text_font_slot.get();
        g_lines.push_back(text_at(c.a2()));
    });
    format_tables::put();
    // Stand-ins for the image's formats (their texts are not known).
    put_string(entry::stats_format_ratio, "ratio");
    put_string(entry::stats_format_peer, "peer %d");
    put_string(entry::stats_format_b, "b %d");
    put_string(entry::stats_format_a, "a %d");
    // Two fonts in the font table, none of them the statistics font; slot 1 is current.
    for (u32 f : {FONT_0, FONT_1}) {
        guest_fill(f, 0, font::size);
        gcall<entry::font_record_init>(ctx, f);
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
        g_lines.clear();
        entry::flow_stats_visible.set(c.visible);
        entry::net_host_handler.set(c.host);
        entry::text_font_slot.set(1);
        call(flow_stats_draw, entry::flow_stats_draw);
        EXPECT_EQ(g_lines.size(), c.draws ? 4u : 0u);
        EXPECT_EQ(entry::text_font_slot.get(), 1);
    }
    // The last run drew nothing; run the drawing case again and check the lines.
    entry::flow_stats_visible.set(1);
    entry::net_host_handler.set(0);
    g_lines.clear();
    // Inside the draw the statistics font is asked for; not found, slot 0 is the one drawn with.
    slot_at_draw = -1;
    call(flow_stats_draw, entry::flow_stats_draw);
    EXPECT_EQ(g_lines, (std::vector<std::string>{"ratio", "peer 999", "b 22", "a 11"}));
    EXPECT_EQ(slot_at_draw, 0);
    EXPECT_EQ(entry::text_font_slot.get(), 1);  // the kept font slot comes back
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
    put_words(entry::engine_layer_open_table, {0x08845C4Cu, 0x08845C78u, 0x08845C9Cu, 0x08845CACu, 0x08845CBCu, 0x08845CDCu,
                                               0x08845CFCu, 0x08845D08u, 0x08845D08u});
    put_words(entry::engine_layer_close_table, {0x08845D68u, 0x08845D98u, 0x08845DA8u, 0x08845DCCu, 0x08845DDCu, 0x08845DE8u,
                                                0x08845DF8u, 0x08845E08u, 0x08845E18u, 0x08845E18u});
    put_words(entry::engine_layer_open_ext_table, {0x088460B0u, 0x088460DCu, 0x088460E8u});
    put_words(entry::engine_layer_close_ext_table, {0x08846138u, 0x08846164u, 0x08846174u, 0x08846184u, 0x08846194u, 0x088461A4u,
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
    put_string(entry::plain_magic, "BRASSDAT");
    put_string(entry::packed_magic, "PACKDATA");
    // The image's stream tables; the file stream's handle accessor slot holds a word no
    // description gives, so the loader's own accessor is placed there at a test address.
    stream_test::install_stream_tables();
    register_double(STREAM_HANDLE_FN, stream_handle_get);
    wr32(entry::filestream_vtable + 28, STREAM_HANDLE_FN);
    entry::load_depth.set(0);
    entry::chunk_loop_count.set(0);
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
