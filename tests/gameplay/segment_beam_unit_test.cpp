// The segment beam node: construction from the weapon definition's defaults, the settings and
// scale, the two registry entries across updates, losses and release, and the trace's miss, object
// hit and output rules.
#include <gtest/gtest.h>
#include <utility>
#include <vector>
#include "game/objects/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/render/beam_registry.h"
#include "game/gameplay/entries.h"
#include "game/logic/core/entries.h"
#include "game/gameplay/segment_beam.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/render/render_context.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_a_image_data.h"
#include "tests/support/image_table.h"

namespace gameplay_segment_beam_unit_test {
namespace {
namespace fb = fx_beam;
constexpr u32 S = 0x09B80000u;
constexpr u32 NODE = S, INST = S + 0x200, OUT = S + 0x300, OUT_ID = S + 0x310, OUT_A = S + 0x314, OUT_B = S + 0x318,
              OUT_FLAG = S + 0x31C, OUT_PART = S + 0x31E;
// A simulation object the ray meets, of a class not built here, with methods at these addresses.
constexpr u32 OBJ = S + 0x1000, OVT = S + 0x0F00, RVT = S + 0x0E00, ROOT_AT = 0x40;
constexpr u32 FN_TAKES = 0x09F30100u, FN_RAY = 0x09F30200u;
constexpr u32 HOLDER = 1234, TARGET = 5678;

float g_hit_distance = 0.0f;  // 0: the object is not in the ray's way
}  // namespace

class SegmentBeam : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        use_real_heap();
        for (u32 off = 0; off < 0x1200; off += 4) put_word(S + off, 0);
        put_words(entry::quat_identity, {0, 0, 0, f2u(1.0f)});
        templates_put();
        entry::fx_beam_scale_default.set(3.0f);
        entry::fx_beam_scale_factor.set(0.5f);
        entry::fx_beam_refresh_value.set(0.75f);
        entry::fxreg_min_length_sq.set(0.0f);
        entry::fxreg_initial_factor.set(1.0f);
        entry::view_current.set(render_ctx_record(0));
        gcall<entry::fxreg_reset>(ctx);
        g_hit_distance = 0.0f;
        // The simulation objects the ray tests: one object ahead of the beam.
        id_table_init(ctx, entry::object_list, 3);
        put_word(OBJ, OVT);
        put_word(OVT - 12, ROOT_AT);
        put_word(OBJ + ROOT_AT, RVT);
        put_word(RVT + VT_TAKES_RAY_QUERIES.bytes, FN_TAKES);
        put_word(OVT + VT_SIM_RAY_TEST.bytes, FN_RAY);
        set(OBJ + ROOT_AT, oroot::id, TARGET);
        register_double(FN_TAKES, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(FN_RAY, [](CpuContext& c, u32) {
            if (g_hit_distance == 0.0f) return;
            const u32 r = c.a2();  // a1 is the query
            set(r, qresult::distance, g_hit_distance);
            set(r, qresult::object_id, TARGET);
            set(r, qresult::object_word_a, 7);
            set(r, qresult::object_word_b, 8);
            set(r, qresult::surface_attr, u16{3});
        });
        id_table_insert(ctx, entry::object_list, OBJ, Flavour::shared);
        gcall<entry::fx_beam_ctor>(ctx, NODE, 0xDEF1u, HOLDER, 4.0f);
        set(NODE + fb::RECORD_A, fxdef::bank_index, 1);
        set(NODE + fb::RECORD_B, fxdef::bank_index, 1);
    }
    // The image's two segment templates, each at its stand-in place: widths 2 (live) and 3 (dead),
    // and the first word of each of template B's colours 0.125.
    static void templates_put() {
        for (const ImageData* tpl : {&entry::fx_beam_template_a, &entry::fx_beam_template_b}) {
            std::vector<u32> words(fxdef::size / 4, 0u);
            words[fxdef::width_live.offset / 4] = f2u(2.0f);
            words[fxdef::width_dead.offset / 4] = f2u(3.0f);
            if (tpl == &entry::fx_beam_template_b)
                for (u32 k = 0; k < 4; ++k) words[(fxdef::COLOUR_A_LIVE + 16 * k) / 4] = f2u(0.125f);
            image_table_put(image_data_stand_in(*tpl), words.data(), (u32)words.size());
        }
    }
    // The node on a model whose pose is current, at (x, 0, 0) looking along z.
    void attach(float x) {
        set(NODE, anode::owner, INST);
        set(NODE, anode::stamp, 3);
        set(INST, minst::pose_evaluated, 3);
        put_float(NODE + anode::rotation + 12, 1.0f);
        put_float(INST + minst::rotation + 12, 1.0f);
        put_float(INST + minst::position, x);
    }
    u32 entry_of(const Field<u32, 104>& f) { return gcall<entry::fxreg_find_index>(ctx, get(NODE, f)); }
    u32 entry_b() { return gcall<entry::fxreg_find_index>(ctx, get(NODE, fb::serial_b)); }
    u32 trace() {
        put_word(OUT_ID, 999);
        put_word(OUT_A, 0xFFFFFFFFu);
        put_word(OUT_B, 0xFFFFFFFFu);
        wr8(OUT_FLAG, 0);
        wr16(OUT_PART, 0);
        return gcall_virtual(ctx, NODE, fb::TRACE, OUT, OUT_ID, OUT_A, OUT_B, OUT_FLAG, OUT_PART);
    }
};

// To its model the beam is a plain node: a weapon attaches it through the plain node class's
// attach right after building it, and each frame the model advances it and asks it whether it can
// go through the slots the class takes from the plain node class's table in the image, as the
// other attached node classes do. (This image's plain node class answers through the logic node's
// hooks that do nothing, answer 0 and answer 1.)
TEST_F(SegmentBeam, AttachesAndLivesItsFramesAsThePlainNodeClassSays) {
    constexpr u32 DEF = S + 0x400, POINTS = S + 0x480, KEY = 0x504F494Eu;
    const u32 no = guest_entry_address(entry::node_base_on_message), yes = guest_entry_address(entry::node_base_on_activate);
    set(INST, minst::def, DEF);
    set(DEF, mdef::point_count, i32{2});
    set(DEF, mdef::points, POINTS);
    put_word(POINTS + mdef::point_stride + mdef::point_key, KEY);
    ASSERT_EQ(gcall_virtual(ctx, NODE, anode::vslot::attach, INST, KEY, 1u), 1u);
    EXPECT_EQ(get(INST, minst::nodes), NODE);
    EXPECT_EQ(static_cast<i32>(get(NODE, anode::point)), 1);
    image_table_put(entry::animnode_vtable + 0x2C, {guest_entry_address(entry::node_base_update_late)});
    image_table_put(entry::animnode_vtable + 0x18, {no});
    EXPECT_EQ(gcall<entry::model_instance_advance>(ctx, INST, 1u, 0.1f), 1u);
    EXPECT_EQ(get(INST, minst::nodes), NODE);  // it stays on
    // The other attached node classes ask their bases the same question.
    const std::pair<u32, u32> classes[] = {{entry::tinted_node_vtable, entry::model_attach_node_vtable},
                                           {entry::state_anim_node_vtable, entry::model_attach_node_vtable},
                                           {entry::trail_beam_vtable, entry::animnode_vtable},
                                           {entry::fx_beam_vtable, entry::animnode_vtable}};
    for (const auto& [table, base] : classes) {
        set(NODE, anode::vtable, table);
        for (const u32 answer : {no, yes}) {
            image_table_put(base + 0x18, {answer});
            EXPECT_EQ(gcall_virtual(ctx, NODE, anode::vslot::done), answer == yes ? 1u : 0u) << std::hex << table;
        }
    }
    // No word in the plain node class's table: the frame stops there, naming the slot and the base.
    image_table_put(entry::animnode_vtable + 0x18, {0u});
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::model_instance_advance>(ctx, INST, 1u, 0.1f); }),
              "fx_beam_vtable, slot 0x18: it is the base's, and the base's table animnode_vtable holds no code address of the image there");
}

TEST_F(SegmentBeam, ConstructsWithTheDefinitionDefaultsAndAppliesThemOnRequest) {
    EXPECT_EQ(get(NODE, anode::vtable), u32{entry::fx_beam_vtable});
    EXPECT_EQ(get(NODE, owner_bound::owner_id), HOLDER);
    EXPECT_EQ(get(NODE, fb::definition), 0xDEF1u);
    EXPECT_FLOAT_EQ(get(NODE, fb::length), 4.0f);
    EXPECT_FLOAT_EQ(get(NODE, fb::scale), 1.5f);  // no definition: default x factor
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    for (u32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rdf(NODE + fb::COLOUR + 4 * i), red[i]) << i;
    // Nothing reaches the records before the settings are applied.
    EXPECT_FLOAT_EQ(get(NODE + fb::RECORD_B, fxdef::width_live), 2.0f);
    EXPECT_FLOAT_EQ(rdf(NODE + fb::RECORD_B + fxdef::COLOUR_A_LIVE), 0.125f);
    gcall<entry::fx_beam_set_scale>(ctx, NODE, 10.0f);
    EXPECT_FLOAT_EQ(get(NODE + fb::RECORD_A, fxdef::width_dead), 30.0f);
    gcall<entry::fx_beam_apply_settings>(ctx, NODE);
    EXPECT_FLOAT_EQ(get(NODE + fb::RECORD_A, fxdef::width_live), 3.0f);
    EXPECT_FLOAT_EQ(get(NODE + fb::RECORD_B, fxdef::width_dead), 4.5f);
    for (u32 k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(rdf(NODE + fb::RECORD_B + fxdef::COLOUR_A_LIVE + 16 * k), 1.0f);
    EXPECT_FLOAT_EQ(rdf(NODE + fb::RECORD_B + fxdef::COLOUR_A_LIVE + 4), 0.0f);
    EXPECT_FLOAT_EQ(rdf(NODE + fb::RECORD_A + fxdef::COLOUR_A_LIVE), 0.0f);  // record A keeps its own
}

// The two templates are the image's records. Where no rule finds one, a construction stops
// naming it, and the file's static initialiser sets no texture key in either (nor stops); with
// both found, it stores the name's hash in each in place and leaves their other words as the image
// holds them.
TEST_F(SegmentBeam, TheTemplatesAreTheImagesRecordsWithTheirKeySetInPlace) {
    constexpr u32 NODE2 = S + 0x2000;
    image_text_put(image_data_stand_in(entry::fx_beam_texture_name), "effects\\beam");
    image_data_unplace(entry::fx_beam_template_a);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::fx_beam_ctor>(ctx, NODE2, 0xDEF1u, HOLDER, 4.0f); }),
              "image data: fx_beam_template_a is used, but where the game image keeps it is not known");
    gcall<entry::fx_beam_statics_ctor>(ctx);
    EXPECT_EQ(get(entry::fx_beam_template_b, fxdef::texture_key), 0u) << "only one template is known";
    templates_put();
    gcall<entry::fx_beam_statics_ctor>(ctx);
    const u32 key = gcall<entry::hash_path>(ctx, u32{entry::fx_beam_texture_name});
    EXPECT_NE(key, 0u);
    for (const ImageData* tpl : {&entry::fx_beam_template_a, &entry::fx_beam_template_b}) {
        EXPECT_EQ(get(*tpl, fxdef::texture_key), key);
        EXPECT_FLOAT_EQ(get(*tpl, fxdef::width_dead), 3.0f);
    }
}

TEST_F(SegmentBeam, KeepsExactlyTwoEntriesThroughUpdatesLossesAndSwitching) {
    gcall_virtual(ctx, NODE, fb::UPDATE);  // no transform: nothing is made
    EXPECT_EQ(entry::fxreg_count.get(), 0u);
    attach(5.0f);
    gcall_virtual(ctx, NODE, fb::UPDATE);
    ASSERT_EQ(entry::fxreg_count.get(), 2u);
    const u32 a = entry_of(fb::serial_a);
    ASSERT_NE(a, 0u);
    EXPECT_FLOAT_EQ(rdf(a + fxent::ORIGIN), 5.0f);
    EXPECT_FLOAT_EQ(rdf(a + fxent::DIRECTION + 8), 1.0f);
    EXPECT_FLOAT_EQ(get(a, fxent::length), 4.0f);
    // Later updates move the pair and hold it alive; switching on sets the range and no length.
    gcall_virtual(ctx, NODE, fb::SET_RANGE, 20.0f);
    EXPECT_FLOAT_EQ(get(NODE, fb::range), 20.0f);
    put_float(INST + minst::position, 6.0f);
    set(INST, minst::pose_evaluated, 4), set(NODE, anode::stamp, 4);
    gcall_virtual(ctx, NODE, fb::UPDATE);
    EXPECT_EQ(entry::fxreg_count.get(), 2u);
    EXPECT_FLOAT_EQ(rdf(a + fxent::ORIGIN), 6.0f);
    EXPECT_FLOAT_EQ(get(a, fxent::length), 0.0f);
    EXPECT_FLOAT_EQ(get(entry_b(), fxent::life), 0.75f);
    // A lost entry has both made anew: still two.
    gcall<entry::fxreg_remove>(ctx, get(NODE, fb::serial_b));
    gcall_virtual(ctx, NODE, fb::UPDATE);
    EXPECT_EQ(entry::fxreg_count.get(), 2u);
    EXPECT_NE(entry_b(), 0u);
    gcall_virtual(ctx, NODE, fb::RESET_LENGTH);
    gcall_virtual(ctx, NODE, fb::UPDATE);
    EXPECT_EQ(entry::fxreg_count.get(), 2u);
    gcall<entry::fx_beam_release_segments>(ctx, NODE);
    EXPECT_EQ(entry::fxreg_count.get(), 0u);
    EXPECT_EQ(get(NODE, fb::serial_a), 0u);
    gcall_virtual(ctx, NODE, fb::UPDATE);
    EXPECT_EQ(entry::fxreg_count.get(), 2u);
    gcall_virtual(ctx, NODE, anode::vslot::destroy);
    EXPECT_EQ(entry::fxreg_count.get(), 0u);
    EXPECT_EQ(get(NODE, anode::vtable), u32{entry::animnode_vtable});
}

TEST_F(SegmentBeam, TraceReportsMissesAndObjectHitsWithItsOutputRules) {
    EXPECT_EQ(trace(), 0u);  // no transform: nothing written
    EXPECT_EQ(rd32(OUT_ID), 999u);
    attach(0.0f);
    gcall_virtual(ctx, NODE, fb::SET_RANGE, 20.0f);
    // A miss: the id and both words are written all the same, and the beam takes the range.
    EXPECT_EQ(trace(), 0u);
    EXPECT_EQ(rd32(OUT_ID), 0u);
    EXPECT_FLOAT_EQ(get(NODE, fb::length), 20.0f);
    // An object ahead: the beam ends at the hit, and no world flag or part is reported.
    g_hit_distance = 7.0f;
    EXPECT_EQ(trace(), 1u);
    EXPECT_EQ(rd32(OUT_ID), TARGET);
    EXPECT_EQ(rd32(OUT_A), 7u);
    EXPECT_EQ(rd32(OUT_B), 8u);
    EXPECT_EQ(rd8(OUT_FLAG), 0u);
    EXPECT_EQ(rd16(OUT_PART), 0u);
    EXPECT_FLOAT_EQ(rdf(OUT + 8), 7.0f);
    EXPECT_FLOAT_EQ(get(NODE, fb::length), 7.0f);
    // The holder is never hit by its own beam.
    set(OBJ + ROOT_AT, oroot::id, HOLDER);
    EXPECT_EQ(trace(), 0u);
}
}  // namespace gameplay_segment_beam_unit_test
