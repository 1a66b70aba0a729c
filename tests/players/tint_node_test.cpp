// The tint node over the real file layer and streams: what the factory makes, the record's three
// forms (memory, stream, file) with the colour word's packing and its missing or older parts,
// the beam's mode byte, and the apply step's early stops.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/catalogue/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/render/entries.h"
#include "game/render/mesh_tables.h"
#include "game/models/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/resources/resource_loader_fixture.h"
#include "tests/support/image_table.h"

namespace players_tint_node_test {
namespace {
using namespace loader_test;

constexpr u32 OWNER = 0x08A13000u, NODE = 0x08A13200u, HEADER = 0x08A13400u, STREAM = 0x08A13500u,
              STREAM_BUF = 0x08A13600u, CURSOR = 0x08A13700u, MEM_BUF = 0x08A13800u, REC = 0x08A13A00u;
constexpr u32 BASE_SIZE = 12;

std::vector<std::string> g_calls;

void set_image_floats() {
    entry::tint_colour_start_scale.set(1.0f);
    entry::tint_value1_start.set(0.25f);
    entry::tint_value2_start.set(8.0f);
    entry::tint_memory_scale.set(1.0f);
    entry::tint_memory_bias.set(0.5f);
    entry::tint_stream_scale.set(1.0f);
    entry::tint_stream_bias.set(0.5f);
    entry::tint_read_scale.set(2.0f);
    entry::tint_palette_scale.set(1.0f);
    entry::tint_palette_bias.set(0.5f);
}

void colour_put(u32 node, float r, float g, float b, float a) {
    wrf(node + 48, r), wrf(node + 52, g), wrf(node + 56, b), wrf(node + 60, a);
}

// ---- Factory -------------------------------------------------------------------------------------
struct Made {
    u32 kind0, tint, other;
    u32 tint_vtable, kind0_vtable, owner;
    float red, green, blue, alpha, v1, v2;
    u32 flags, effect;
};
Made g_made;

void factory_main(CpuContext& ctx, u32) {
    set_image_floats();
    g_made.kind0 = gcall<entry::tint_node_create>(ctx, OWNER, 0u);
    g_made.tint = gcall<entry::tint_node_create>(ctx, OWNER, 1000u);
    g_made.other = gcall<entry::tint_node_create>(ctx, OWNER, 1001u);
    const u32 n = g_made.tint;
    g_made.tint_vtable = rd32(n);
    g_made.kind0_vtable = rd32(g_made.kind0);
    g_made.owner = rd32(n + 4);
    g_made.red = rdf(n + 48), g_made.green = rdf(n + 52), g_made.blue = rdf(n + 56), g_made.alpha = rdf(n + 60);
    g_made.v1 = rdf(n + 64), g_made.v2 = rdf(n + 68);
    g_made.flags = rd32(n + 72), g_made.effect = rd32(n + 76);
}

// ---- Records -------------------------------------------------------------------------------------
std::vector<u8> words(std::initializer_list<u32> ws) {
    std::vector<u8> b;
    for (u32 w : ws)
        for (int i = 0; i < 4; ++i) b.push_back((u8)(w >> (8 * i)));
    return b;
}
struct LoadCase {
    const char* file;
    std::vector<u8> bytes;
    float red, green, blue, alpha;  // read scale 2
    u32 flags;                      // starts at 0xEEEEEEEE
};
constexpr u32 KEPT = 0xEEEEEEEEu;
const LoadCase kLoads[] = {
    {"V1.REC", words({1, 0x80102030u, f2u(1.5f), f2u(3.0f), 5}), 32.0f, 64.0f, 96.0f, 256.0f, 5},
    {"V0.REC", words({0, 0x01020304u, f2u(1.5f), f2u(3.0f), 5}), 4.0f, 6.0f, 8.0f, 2.0f, KEPT},
    // The file ends after the version: the file layer puts 0 in every word it could not read.
    {"SHORT.REC", words({1}), 0.0f, 0.0f, 0.0f, 0.0f, 0},
};
struct Loaded {
    float red, green, blue, alpha;
    u32 flags;
};
std::vector<Loaded> g_loaded;
u32 g_size = 0;
std::vector<u8> g_memory, g_stream;
u32 g_cursor_moved = 0;

void records_main(CpuContext& ctx, u32) {
    boot(ctx);
    set_image_floats();
    u32 slot = 0;
    for (const LoadCase& c : kLoads) {
        wr32(NODE + 72, KEPT);
        const u32 h = gcall<entry::file_open>(ctx, path_at(c.file, slot++), 0u);
        gcall<entry::tint_node_load>(ctx, NODE, HEADER, h);
        gcall<entry::file_close>(ctx, h, 0u);
        g_loaded.push_back({rdf(NODE + 48), rdf(NODE + 52), rdf(NODE + 56), rdf(NODE + 60), rd32(NODE + 72)});
    }
    g_size = gcall<entry::tint_node_size>(ctx, NODE);
    // Red 300 runs past its byte into alpha: nothing masks the parts.
    colour_put(NODE, 300.0f, 2.0f, 3.4f, 16.0f);
    wrf(NODE + 64, 1.5f), wrf(NODE + 68, -2.0f), wr32(NODE + 72, 1);
    wr32(CURSOR, MEM_BUF);
    gcall<entry::tint_node_write_memory>(ctx, NODE, CURSOR);
    g_cursor_moved = rd32(CURSOR) - MEM_BUF;
    for (u32 i = 0; i < g_cursor_moved; ++i) g_memory.push_back(rd8(MEM_BUF + i));
    stream_test::make_memstream(STREAM, STREAM_BUF, 64);
    gcall<entry::tint_node_write_stream>(ctx, NODE, STREAM);
    for (u32 i = 0; i < get(STREAM, memstream::position); ++i) g_stream.push_back(rd8(STREAM_BUF + i));
}

// ---- Beam byte and apply ---------------------------------------------------------------------------
struct Applied {
    u8 toggled_once, toggled_twice;
    u32 after_flag, after_team4, after_team;
    u32 release_after_team;
    i32 kept_before_team, old_countdown;
};
Applied g_ap;

// The owner's own model and the record show the same texture (7): a definition whose skinned mesh's
// first batch names it. The owner answers its model through its class slot.
constexpr u32 OWNER_VT = 0x08A14000u, OWNER_NAME = 0x08A14100u, MODEL = 0x08A14200u, DEF = 0x08A14400u,
              SKINNED_TABLE = 0x08A14600u, RIGID_TABLE = 0x08A14800u, BATCHES = 0x08A14900u,
              OWNER_MODEL_FN = 0x08A14A00u;
constexpr u32 OLD_PALETTE = 0x08A14B00u, OWNER_RECORD = 0x08A14C00u;
constexpr u32 MESH_KEY = 0x55u, DEF_KEYS = 0x51u, TEAM_PROP = 0xBEEB1A1Cu, MODEL_PALETTE = 0x5A5Au;

void owner_with_team_and_texture(CpuContext& ctx) {
    // The owner's name finds its definition, which names team 2.
    wr32(entry::item_definition_keys, DEF_KEYS);
    wr32(entry::item_definition_keys + 4, 0);
    guest_write_bytes(OWNER_NAME, reinterpret_cast<const u8*>("gun"), 4);
    const u32 gun = gcall<entry::hash_path>(ctx, OWNER_NAME);
    flow_registry::RegistryFile f;
    f.start(1);
    f.type(DEF_KEYS, 1).entry(gun, 1).int_prop(TEAM_PROP, 2);
    flow_registry::load(ctx, f);
    wr32(OWNER + 28, 999);  // follows no object
    wr32(OWNER + 8, OWNER_NAME);
    wr32(OWNER + 16, 1);  // and is searched by its name
    // The texture: id record naming texture 7 as the first batch's material.
    guest_fill(SKINNED_TABLE, 0, 0x200);
    entry::skinned_mesh_table.set(SKINNED_TABLE);
    entry::rigid_mesh_table.set(RIGID_TABLE);
    gcall<entry::idrec_table_create>(ctx);
    entry::idmap_current_bank.set(1);
    const u32 id = gcall<entry::idrec_alloc>(ctx);
    wr32(entry::idrec_records.get() + 36 * (id - 1000), 7);
    const u32 mesh = gcall<entry::skinned_mesh_register>(ctx, SKINNED_TABLE, MESH_KEY);
    set(mesh, skmesh::batches, BATCHES);
    set(BATCHES, skbatch::material, id);
    guest_fill(DEF, 0, 0x100);
    wr32(DEF + 8, 1);  // skinned
    wr32(DEF + 60, MESH_KEY);
    wr32(REC + 20, DEF);
    guest_fill(MODEL, 0, 0x100);
    wr32(MODEL + 20, DEF);
    wr32(MODEL + 160, MODEL_PALETTE);
    wr32(OWNER, OWNER_VT);
    wr32(OWNER_VT + 0x70, OWNER_MODEL_FN);
}

void apply_main(CpuContext& ctx, u32) {
    set_image_floats();
    wr32(NODE + 76, REC);
    wr8(REC + 96, 0);
    gcall<entry::tint_effect_toggle>(ctx, NODE);
    g_ap.toggled_once = rd8(REC + 96);
    gcall<entry::tint_effect_toggle>(ctx, NODE);
    g_ap.toggled_twice = rd8(REC + 96);
    wr32(NODE + 76, 0);
    gcall<entry::tint_effect_toggle>(ctx, NODE);  // no beam: nothing to flip

    wr32(NODE + 4, OWNER);
    wr32(OWNER + 4, 1);  // not a modelled owner: no early stop for a missing model
    wr32(NODE + 44, REC);
    owner_with_team_and_texture(ctx);
    // The record holds an adjusted palette from an earlier apply, kept (countdown below 0) until
    // its release routine lets it go.
    guest_fill(OLD_PALETTE, 0, 20);
    wr32(OLD_PALETTE + 8, 0xFFFFFFFFu);
    wr32(REC + 160, OLD_PALETTE);
    wr32(REC + 164, guest_entry_address(entry::palette_variant_release));
    // The owner's record (its word +40) carries the flag byte +76 that stops the apply.
    guest_fill(OWNER_RECORD, 0, 80);
    wr32(OWNER + 40, OWNER_RECORD);
    wr8(OWNER_RECORD + 76, 1);
    gcall<entry::tint_node_apply>(ctx, NODE);
    g_ap.after_flag = rd32(REC + 160);
    wr8(OWNER_RECORD + 76, 0);
    wr32(OWNER + 16, 0);  // the name is not searched: no definition, no team
    gcall<entry::tint_node_apply>(ctx, NODE);
    g_ap.after_team4 = rd32(REC + 160);
    wr32(OWNER + 16, 1);
    g_ap.kept_before_team = (i32)rd32(OLD_PALETTE + 8);
    gcall<entry::tint_node_apply>(ctx, NODE);
    g_ap.after_team = rd32(REC + 160);
    g_ap.release_after_team = rd32(REC + 164);
    g_ap.old_countdown = (i32)rd32(OLD_PALETTE + 8);
}

// ---- Switching the beam on ----------------------------------------------------------------------
// The node still holds the beam an earlier switch-on made (on the heap, not attached yet) when it
// is switched on again. The new beam's attach slot is one no description places, so the run
// stops there; by then the first beam must be gone.
struct Reenabled {
    u32 first;
    size_t live_before;  // the heap's live blocks just before the second switch-on
};
Reenabled g_re;

void trail_beam_image_values() {
    // The image's two segment templates, all zeros here.
    for (const ImageData* t : {&entry::trail_beam_template_a, &entry::trail_beam_template_b}) {
        const std::vector<u32> words(92 / 4, 0u);
        image_table_put(*t, words.data(), (u32)words.size());
    }
    entry::trail_beam_initial_rate.set(1.5f);
    entry::trail_beam_sample_z.set(1.0f);
    entry::trail_beam_scale_default.set(1.0f);
    entry::trail_beam_scale_factor.set(1.0f);
}

void reenable_main(CpuContext& ctx, u32) {
    set_image_floats();
    trail_beam_image_values();
    wr32(NODE + 4, OWNER);
    wr32(OWNER, OWNER_VT);
    wr32(OWNER_VT + 0x70, OWNER_MODEL_FN);
    const u32 first = gcall<entry::cxx_operator_new>(ctx, 988u);
    gcall<entry::trail_beam_ctor>(ctx, first, NODE + 48, 999u, 0xFFFFFFFFu, 1.0f, 1.0f);
    g_re.first = first;
    wr32(NODE + 76, first);
    wr8(NODE + 40, 1);
    g_re.live_before = heap_live_blocks().size();
    gcall<entry::tint_node_enable_changed>(ctx, NODE);
}

class TintNode : public ResourceLoaderFixture {
protected:
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        use_real_heap();
        g_calls.clear();
        g_loaded.clear();
        g_memory.clear();
        g_stream.clear();
        g_ap = {};
        g_re = {};
        // A real run: record_base_size2, record_base_load2, record_base_write_stream2,
        // and tint_node_base_apply run the image's code where their rules find it.
        // Where tint_node_create, tint_node_size, tint_node_load, tint_node_write_memory and
        // tint_node_write_stream give way to the image's code at start-up, tint_kind0_base_ctor,
        // record_base_write_memory and the others below are not reached from them; else each logs once
        // and goes on with 0. Here each notes its call or gives its answer.
        stand_in_placeholder("tint_kind0_base_ctor", [](CpuContext& c, u32) { g_calls.push_back("kind0 ctor"); });
        stand_in_placeholder("record_base_size2", [](CpuContext& c, u32) { c.v0() = BASE_SIZE; });
        stand_in_placeholder("record_base_load2", [](CpuContext& c, u32) { g_calls.push_back("base load"); });
        stand_in_placeholder("record_base_write_memory", [](CpuContext& c, u32) {
            const u32 at = rd32(c.a1());
            wr32(at, 0x42424242u);
            wr32(c.a1(), at + 4);
        });
        stand_in_placeholder("record_base_write_stream2", [](CpuContext& c, u32) { gcall<entry::stream_write_u32>(c, c.a1(), 0x42424242u); });
        stand_in_placeholder("tint_node_base_apply", [](CpuContext& c, u32) { g_calls.push_back("base apply"); });
        register_double(OWNER_MODEL_FN, [](CpuContext& c, u32) { c.v0() = MODEL; });
    }
};

TEST_F(TintNode, TheFactoryMakesKindZeroAndTheTintNodeWithItsStartValues) {
    run_main(factory_main);
    ASSERT_EQ(fatal_message, "");
    ASSERT_NE(g_made.kind0, 0u);
    ASSERT_NE(g_made.tint, 0u);
    EXPECT_EQ(g_made.other, 0u);
    EXPECT_EQ(g_made.kind0_vtable, u32{entry::flow_service_c_vtable});
    EXPECT_EQ(g_made.tint_vtable, u32{entry::flow_service_b_vtable});
    EXPECT_EQ(g_made.owner, OWNER);
    EXPECT_FLOAT_EQ(g_made.red, 255.0f);
    EXPECT_FLOAT_EQ(g_made.green, 0.0f);
    EXPECT_FLOAT_EQ(g_made.blue, 0.0f);
    EXPECT_FLOAT_EQ(g_made.alpha, 255.0f);
    EXPECT_FLOAT_EQ(g_made.v1, 0.25f);
    EXPECT_FLOAT_EQ(g_made.v2, 8.0f);
    EXPECT_EQ(g_made.flags, 0u);
    EXPECT_EQ(g_made.effect, 0u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"kind0 ctor"}));
}

// The base part overwrites whatever the allocation held: its class table, the owner, one at +20,
// and zero in every other base word and in the enabled byte; the bytes beside that byte and the
// node's own words past the base stay as they were.
TEST_F(TintNode, TheBaseConstructorSetsEveryBaseWord) {
    guest_fill(NODE, 0xAB, 80);
    gcall<entry::tint_node_base_ctor>(ctx, NODE, OWNER);
    const std::vector<u32> want{u32{entry::tint_node_base_vtable}, OWNER, 0, 0, 0, 1, 0, 0, 0, 0, 0xABABAB00u, 0, 0xABABABABu};
    for (u32 i = 0; i < want.size(); ++i) EXPECT_EQ(rd32(NODE + 4 * i), want[i]) << "word +" << 4 * i;
}

TEST_F(TintNode, RecordsLoadByVersionAndWriteThePackedColour) {
    std::vector<std::pair<std::string, std::vector<u8>>> files;
    for (const LoadCase& c : kLoads) files.push_back({c.file, c.bytes});
    serve(files);
    run_main(records_main);
    ASSERT_EQ(fatal_message, "");
    ASSERT_EQ(g_loaded.size(), std::size(kLoads));
    for (size_t i = 0; i < std::size(kLoads); ++i) {
        SCOPED_TRACE(kLoads[i].file);
        EXPECT_FLOAT_EQ(g_loaded[i].red, kLoads[i].red);
        EXPECT_FLOAT_EQ(g_loaded[i].green, kLoads[i].green);
        EXPECT_FLOAT_EQ(g_loaded[i].blue, kLoads[i].blue);
        EXPECT_FLOAT_EQ(g_loaded[i].alpha, kLoads[i].alpha);
        EXPECT_EQ(g_loaded[i].flags, kLoads[i].flags);
    }
    EXPECT_EQ(g_size, BASE_SIZE + 20);
    // Alpha 16, red 300 (0x12C, spilling one into alpha), green 2.5 -> 2, blue 3.9 -> 3.
    const u32 packed = (16u << 24) + (300u << 16) + (2u << 8) + 3u;
    const std::vector<u8> expected = words({1, 0x42424242u, packed, f2u(1.5f), f2u(-2.0f), 1});
    EXPECT_EQ(g_cursor_moved, 24u);
    EXPECT_EQ(g_memory, expected);
    EXPECT_EQ(g_stream, expected);
}

TEST_F(TintNode, TheBeamByteFlipsAndApplyStopsForAFlaggedOwnerOrNoTeam) {
    run_main(apply_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_ap.toggled_once, 1);
    EXPECT_EQ(g_ap.toggled_twice, 0);
    EXPECT_EQ(g_ap.after_flag, OLD_PALETTE) << "the flagged owner stopped before its team was asked";
    EXPECT_EQ(g_ap.after_team4, OLD_PALETTE) << "an owner without a team keeps the record's palette";
    EXPECT_EQ(g_ap.kept_before_team, -1) << "an apply that stops early lets nothing go";
    EXPECT_EQ(g_ap.after_team, MODEL_PALETTE) << "the owner's model shows the texture: its palette is borrowed";
    EXPECT_EQ(g_ap.release_after_team, 0u);
    EXPECT_EQ(g_ap.old_countdown, 1) << "the palette the record held is released, not dropped";
    EXPECT_EQ(g_calls, (std::vector<std::string>{"base apply", "base apply", "base apply"}));
}

TEST_F(TintNode, SwitchingOnAgainFreesTheBeamItHeld) {
    run_main(reenable_main);
    EXPECT_NE(fatal_message.str().find("trail_beam_vtable, slot 0x08"), std::string::npos) << fatal_message;
    // The new beam took a block; the first gave its own back (the heap may hand the same block
    // out again), so no more blocks are live than before.
    EXPECT_EQ(heap_live_blocks().size(), g_re.live_before) << "the first beam is freed";
    const u32 held = rd32(NODE + 76);
    ASSERT_NE(held, 0u);
    EXPECT_EQ(rd32(held), u32{entry::trail_beam_vtable}) << "the node holds the new beam";
}

}  // namespace
}  // namespace players_tint_node_test
