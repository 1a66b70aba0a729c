// The trail beam node: both constructors against their fields, the copy's resets and 8-bit colour
// round trip, the clone of a chain, the colour word's clamping, alpha after colour, and release.
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/render/beam_registry.h"
#include "game/engine/entries.h"
#include "game/gameplay/trail_beam.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/sound/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/played_sounds.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_a_image_data.h"

namespace gameplay_trail_beam_unit_test {
namespace {
namespace tb = trail_beam;
constexpr u32 NODE = 0x09A00000u, COLOUR = 0x09A01000u, OWNER = 0x09A01100u;
constexpr u32 SOUND_BANK = 0x09A02000u, SOUND_DEFS = 0x09A02100u;

// One of the image's two segment templates, at its stand-in place: widths size0 (live) and size1
// (dead), bank index 3, the components of colour k 0.1 (k + 1) and its alpha alpha_base + 0.1 k.
void put_template(const ImageData& t, float size0, float size1, float alpha_base) {
    std::vector<u32> words(fxdef::size / 4, 0u);
    words[fxdef::width_live.offset / 4] = f2u(size0);
    words[fxdef::width_dead.offset / 4] = f2u(size1);
    words[fxdef::bank_index.offset / 4] = 3u;
    for (u32 k = 0; k < tb::COLOURS; ++k) {
        const u32 c = tb::record_colour(0, k) / 4;
        for (u32 i = 0; i < 3; ++i) words[c + i] = f2u(0.1f * (float)(k + 1));
        words[c + 3] = f2u(alpha_base + 0.1f * (float)k);
    }
    image_table_put(t, words.data(), (u32)words.size());
}
float colour(u32 node, u32 rec, u32 k, u32 i) { return rdf(tb::record_colour(node + rec, k) + 4 * i); }
}  // namespace

class TrailBeam : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        use_real_heap();
        put_template(entry::trail_beam_template_a, 2.0f, 3.0f, 0.5f);
        put_template(entry::trail_beam_template_b, 4.0f, 6.0f, 0.25f);
        entry::trail_beam_initial_rate.set(1.5f);
        entry::trail_beam_props_initial_rate.set(7.0f);
        entry::trail_beam_copy_axis_z.set(-2.0f);
        entry::trail_beam_sample_z.set(9.0f);
        entry::trail_beam_scale_default.set(3.0f);
        entry::trail_beam_scale_factor.set(0.5f);
        entry::fxreg_min_length_sq.set(0.25f);
        entry::view_current.set(render_ctx_record(0));
        set(render_ctx_record(0), rctx::view_tag, (u8)0xFF);
        gcall<entry::fxreg_reset>(ctx);
    }
    void make(u32 node, float r, float g, float b, float a, float scale = 2.0f, float len = 10.0f) {
        const float c[4] = {r, g, b, a};
        for (u32 i = 0; i < 4; ++i) wrf(COLOUR + 4 * i, c[i]);
        gcall<entry::trail_beam_ctor>(ctx, node, COLOUR, 1234u, (u32)5, scale, len);
    }
    float scale_of(u32 node) { return gcall_f<entry::trail_beam_get_scale>(ctx, node); }
    u32 add_segment() {
        const u32 p = 0x09A02000u;
        for (u32 i = 0; i < 6; ++i) wrf(p + 4 * i, i == 5 ? 2.0f : 0.0f);
        return gcall<entry::fxreg_add_segment>(ctx, p, p + 12, u32{entry::trail_beam_template_b});
    }
};

TEST_F(TrailBeam, ExplicitConstructorSetsEveryField) {
    make(NODE, 0.2f, 0.4f, 0.6f, 2.0f, 2.0f, 10.0f);
    EXPECT_EQ(get(NODE, anode::vtable), u32{entry::trail_beam_vtable});
    EXPECT_FLOAT_EQ(get(NODE, tb::length), 10.0f);
    EXPECT_FLOAT_EQ(get(NODE, tb::level), 0.0f);
    EXPECT_FLOAT_EQ(get(NODE, tb::rate), 1.5f);
    EXPECT_EQ(get(NODE, tb::head), 0);
    EXPECT_EQ(get(NODE, tb::child_key), 5);
    EXPECT_EQ(get(NODE, tb::attach_id), 1234u);
    EXPECT_EQ(get(NODE, tb::target_id), tb::NO_OBJECT);
    EXPECT_EQ(get(NODE, tb::view_byte), 255);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(NODE + tb::PREV_ORIENTATION + 4 * i), rd32(entry::quat_identity + 4 * i));
    EXPECT_FLOAT_EQ(rdf(NODE + tb::QUERY_AXIS + 8), 1.5f);
    // Scale 2 doubles both templates' sizes and reads back as 2.
    EXPECT_FLOAT_EQ(get(NODE + tb::RECORD_A, fxdef::width_live), 4.0f);
    EXPECT_FLOAT_EQ(get(NODE + tb::RECORD_A, fxdef::width_dead), 6.0f);
    EXPECT_FLOAT_EQ(get(NODE + tb::RECORD_B, fxdef::width_dead), 12.0f);
    EXPECT_FLOAT_EQ(scale_of(NODE), 2.0f);
    // Record B takes the colour with alpha relative to the template; record A keeps its colours.
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(colour(NODE, tb::RECORD_B, k, 1), 0.4f);
        EXPECT_FLOAT_EQ(colour(NODE, tb::RECORD_B, k, 3), (0.25f + 0.1f * (float)k) * 2.0f);
        EXPECT_FLOAT_EQ(colour(NODE, tb::RECORD_A, k, 0), 0.1f * (float)(k + 1));
    }
    for (u32 i = 0; i < tb::RING; ++i) {
        EXPECT_EQ(rd32(tb::serial_a(NODE, i)), 0u);
        EXPECT_EQ(rd32(tb::serial_b(NODE, i)), 0u);
        EXPECT_FLOAT_EQ(rdf(tb::sample_direction(NODE, i) + 8), 9.0f);
    }
}

TEST_F(TrailBeam, PropertyConstructorWithoutDefinitionTakesTheDefaults) {
    gcall<entry::trail_beam_ctor_from_props>(ctx, NODE, 0u, (u32)-1);
    EXPECT_EQ(get(NODE, tb::attach_id), tb::NO_OBJECT);
    EXPECT_EQ(get(NODE, tb::child_key), -1);
    EXPECT_FLOAT_EQ(get(NODE, tb::length), 7.0f);
    EXPECT_FLOAT_EQ(get(NODE, tb::rate), 7.0f);
    EXPECT_FLOAT_EQ(scale_of(NODE), 1.5f);
    // Opaque white: every component is 255 x the colour scale.
    for (u32 i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(colour(NODE, tb::RECORD_B, 0, i), 1.0f);
    EXPECT_FLOAT_EQ(colour(NODE, tb::RECORD_B, 0, 3), 0.25f);
}

TEST_F(TrailBeam, ColourWordClampsAndRounds) {
    struct Case { float r, g, b, a; u32 word; };
    // Alpha of record B is template alpha (0.25) x the argument.
    const Case cases[] = {
        {1.0f, 0.0f, 0.5f, 4.0f, 0xFFFF0080u},     // alpha 1 exactly
        {2.0f, -1.0f, 0.25f, 8.0f, 0xFFFF0040u},   // above the maximum and below 0 clamp
        {0.0f, 1.0f, 0.0f, 0.0f, 0x0000FF00u},
    };
    for (const Case& c : cases) {
        make(NODE, c.r, c.g, c.b, c.a);
        EXPECT_EQ(gcall<entry::trail_beam_colour_word>(ctx, NODE), c.word) << c.r << " " << c.a;
    }
    // NaN packs as 0.
    make(NODE, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 4.0f);
    EXPECT_EQ(gcall<entry::trail_beam_colour_word>(ctx, NODE), 0xFF000000u);
}

TEST_F(TrailBeam, AlphaAfterColourReplacesTheColoursShare) {
    make(NODE, 0.2f, 0.4f, 0.6f, 2.0f);
    gcall<entry::trail_beam_set_alpha>(ctx, NODE, 0.5f);
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(colour(NODE, tb::RECORD_B, k, 3), (0.25f + 0.1f * (float)k) * 0.5f);
        EXPECT_FLOAT_EQ(colour(NODE, tb::RECORD_A, k, 3), (0.5f + 0.1f * (float)k) * 0.5f);
        EXPECT_FLOAT_EQ(colour(NODE, tb::RECORD_B, k, 0), 0.2f);
    }
}

TEST_F(TrailBeam, CopyResetsItsStateAndRoundTripsTheColour) {
    make(NODE, 0.3f, 0.0f, 1.0f, 8.0f, 3.0f, 12.0f);  // alpha 0.25 x 8 = 2 is above the maximum
    set(NODE, tb::level, 0.75f);
    set(NODE, tb::rate, -2.0f);
    set(NODE, tb::flicker_timer, 1.0f);
    set(NODE, tb::hold_timer, 1.0f);
    set(NODE, tb::head, 7);
    set(NODE, tb::trail_mode, u8{1});
    set(NODE, tb::box_flag, u8{1});
    set(NODE, tb::target_id, 55u);
    wr32(tb::serial_a(NODE, 3), 17);
    const u32 copy = 0x09A04000u;
    gcall<entry::trail_beam_copy_ctor>(ctx, copy, NODE);
    EXPECT_FLOAT_EQ(get(copy, tb::length), 12.0f);
    EXPECT_FLOAT_EQ(get(copy, tb::level), 0.75f);
    EXPECT_FLOAT_EQ(get(copy, tb::rate), -2.0f);
    EXPECT_FLOAT_EQ(get(copy, tb::flicker_timer), 0.0f);
    EXPECT_FLOAT_EQ(get(copy, tb::hold_timer), 0.0f);
    EXPECT_EQ(get(copy, tb::head), 0);
    EXPECT_EQ(get(copy, tb::child_key), -1);
    EXPECT_EQ(get(copy, tb::trail_mode), 0);
    EXPECT_EQ(get(copy, tb::box_flag), 1);
    EXPECT_EQ(get(copy, tb::attach_id), 1234u);
    EXPECT_EQ(get(copy, tb::target_id), tb::NO_OBJECT);
    EXPECT_FLOAT_EQ(rdf(copy + tb::QUERY_AXIS + 8), -2.0f);
    EXPECT_EQ(rd32(tb::serial_a(copy, 3)), 0u);
    EXPECT_FLOAT_EQ(scale_of(copy), 3.0f);
    // The clamped alpha byte 255 comes back as 1 x the template's alpha.
    EXPECT_FLOAT_EQ(colour(copy, tb::RECORD_B, 0, 3), 0.25f);
    EXPECT_NEAR(colour(copy, tb::RECORD_B, 0, 0), 77.0f / 255.0f, 1e-6f);
}

TEST_F(TrailBeam, CloneCopiesAChainInOrderForTheNewOwner) {
    u32 nodes[3];
    for (u32 i = 0; i < 3; ++i) {
        nodes[i] = gcall<entry::cxx_operator_new>(ctx, tb::size);
        make(nodes[i], 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 10.0f + (float)i);
    }
    set(nodes[0], anode::next, nodes[1]);
    set(nodes[1], anode::next, nodes[2]);
    u32 c = gcall_virtual(ctx, nodes[0], anode::vslot::clone, OWNER);
    for (u32 i = 0; i < 3; ++i) {
        ASSERT_NE(c, 0u);
        EXPECT_NE(c, nodes[i]);
        EXPECT_EQ(get(c, anode::owner), OWNER);
        EXPECT_FLOAT_EQ(get(c, tb::length), 10.0f + (float)i);
        c = get(c, anode::next);
    }
    EXPECT_EQ(c, 0u);
}

TEST_F(TrailBeam, ReleaseRemovesBothLayersOnceAndKeepsTheSerials) {
    make(NODE, 1.0f, 1.0f, 1.0f, 1.0f);
    const u32 a = add_segment(), b = add_segment(), other = add_segment();
    ASSERT_NE(a, 0u);
    wr32(tb::serial_a(NODE, 2), get(a, fxent::serial));
    wr32(tb::serial_b(NODE, 2), get(b, fxent::serial));
    const u32 kept = get(other, fxent::serial);
    ASSERT_EQ(entry::fxreg_count.get(), 3u);
    gcall<entry::trail_beam_release_segments>(ctx, NODE);
    EXPECT_EQ(entry::fxreg_count.get(), 1u);
    EXPECT_NE(rd32(tb::serial_a(NODE, 2)), 0u);
    gcall<entry::trail_beam_release_segments>(ctx, NODE);
    EXPECT_EQ(entry::fxreg_count.get(), 1u);
    EXPECT_EQ(get(rd32(entry::fxreg_slots), fxent::serial), kept);
}

TEST_F(TrailBeam, DeleteReleasesTheSegmentsAndFreesTheNode) {
    const u32 node = gcall<entry::cxx_operator_new>(ctx, tb::size);
    make(node, 1.0f, 1.0f, 1.0f, 1.0f);
    wr32(tb::serial_b(node, 0), get(add_segment(), fxent::serial));
    gcall_virtual(ctx, node, anode::vslot::destroy_and_free);
    EXPECT_EQ(entry::fxreg_count.get(), 0u);
}

// Without the image's texture name (no rule finds it on this image): the name is asked for only
// where it is used, and the start-up's construct goes on with both templates unkeyed (logged)
// instead of keying them by the hash of an empty name.
TEST_F(TrailBeam, StaticInitialiserWithoutTheImagesTextureNameKeysNothing) {
    log_capture_clear();
    gcall<entry::trail_beam_static_init>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(get(entry::trail_beam_template_a, fxdef::texture_key), 0u);
    EXPECT_EQ(get(entry::trail_beam_template_b, fxdef::texture_key), 0u);
    EXPECT_TRUE(log_contains("image: trail_beam_texture_name is not known; the beam templates keep no texture key"));
    EXPECT_EQ(fatal_message_of([] { (void)u32{entry::trail_beam_texture_name}; }),
              "image data: trail_beam_texture_name is used, but where the game image keeps it is not known");
}

// The two templates are the image's records. Where no rule finds one, a construction stops naming
// it, and the static initialiser sets no texture key in either (nor stops).
TEST_F(TrailBeam, TheTemplatesAreTheImagesRecords) {
    image_text_put(entry::trail_beam_texture_name, "beam");
    image_data_unplace(entry::trail_beam_template_a);
    EXPECT_EQ(fatal_message_of([&] { make(NODE, 0.2f, 0.4f, 0.6f, 1.0f); }),
              "image data: trail_beam_template_a is used, but where the game image keeps it is not known");
    log_capture_clear();
    gcall<entry::trail_beam_static_init>(ctx, 1u, 0xFFFFu);
    EXPECT_TRUE(log_contains("image: the trail beam templates are not known; no texture key is set in them"));
    EXPECT_EQ(get(entry::trail_beam_template_b, fxdef::texture_key), 0u);
}

TEST_F(TrailBeam, StaticInitialiserKeysBothTemplatesOnlyOnConstruct) {
    put_string(image_data_stand_in(entry::trail_beam_texture_name), "beam");
    gcall<entry::trail_beam_static_init>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(get(entry::trail_beam_template_a, fxdef::texture_key), 0u);
    gcall<entry::trail_beam_static_init>(ctx, 1u, 0xFFFFu);
    const u32 key = gcall<entry::hash_path>(ctx, image_data_stand_in(entry::trail_beam_texture_name));
    EXPECT_NE(key, 0u);
    EXPECT_EQ(get(entry::trail_beam_template_a, fxdef::texture_key), key);
    EXPECT_EQ(get(entry::trail_beam_template_b, fxdef::texture_key), key);
    EXPECT_FLOAT_EQ(rdf(entry::trail_beam_colours + 4), 108.0f / 255.0f);
}

// Switching: the level and rate each call leaves, and the one sound a non-immediate switch plays
// (none while the quiet byte is set, and then the switch-off sound's factor is not read). The
// node is detached, so sounds play at the origin.
TEST_F(TrailBeam, SwitchingSetsLevelAndRateAndPlaysItsSoundOnce) {
    // The switches' constants and the sound system's quiet byte are the image's, stood in for: a
    // test has no image for their rules to search (the off rate has none, so a real run stops at
    // its read). The quiet byte is a variable of the image's, set as the game would.
    entry::trail_beam_switch_on_value.set(1.0f);
    entry::trail_beam_switch_off_rate.set(-1.0f);
    entry::trail_beam_switch_off_volume.set(0.5f);
    played_sounds::start(ctx, SOUND_BANK, SOUND_DEFS, {0x7F141B2Du, 0x636F49E1u});
    struct Case { bool on, immediate, quiet; float level; float level_after, rate_after; u32 sound; };
    const Case cases[] = {
        {true, true, false, 0.0f, 1.0f, 0.0f, 0},
        {true, false, false, 0.25f, 0.25f, 1.0f, 0x7F141B2Du},
        {true, false, false, 1.0f, 1.0f, 0.5f, 0x7F141B2Du},   // already at the value: no fade
        {true, false, true, 0.25f, 0.25f, 1.0f, 0},            // quiet: switches without sound
        {false, true, false, 0.5f, 0.0f, 0.0f, 0},
        {false, false, false, 0.5f, 0.5f, -1.0f, 0x636F49E1u},
        {false, false, false, 0.0f, 0.0f, 0.5f, 0x636F49E1u},  // level 0: the rate stays
        {false, false, true, 0.5f, 0.5f, -1.0f, 0},            // quiet: no sound, no factor read
    };
    for (const Case& c : cases) {
        make(NODE, 1.0f, 1.0f, 1.0f, 1.0f);
        set(NODE, tb::level, c.level);
        set(NODE, tb::rate, 0.5f);
        GuestVar<u8>{image_data_stand_in(entry::sound_quiet_flag)}.set(c.quiet ? 1 : 0);
        if (c.sound == 0 && !c.on) guest_constant_mark_unknown(entry::trail_beam_switch_off_volume);
        if (c.on) gcall<entry::trail_beam_switch_on>(ctx, NODE, c.immediate ? 1u : 0u);
        else gcall<entry::trail_beam_switch_off>(ctx, NODE, c.immediate ? 1u : 0u);
        entry::trail_beam_switch_off_volume.set(0.5f);
        const std::string what = std::string(c.on ? "on" : "off") + (c.immediate ? " now" : "") + (c.quiet ? " quiet" : "");
        EXPECT_FLOAT_EQ(get(NODE, tb::level), c.level_after) << what;
        EXPECT_FLOAT_EQ(get(NODE, tb::rate), c.rate_after) << what;
        std::vector<u32> played;
        for (const auto& s : played_sounds::take(ctx)) played.push_back(s.id);
        EXPECT_EQ(played, c.sound == 0 ? std::vector<u32>{} : std::vector<u32>{c.sound}) << what;
    }
    GuestVar<u8>{image_data_stand_in(entry::sound_quiet_flag)}.set(0);
}

// Switching on always asks for the node's world place, so an owner whose pose has moved on since
// the node last stored its transform gets its nodes resolved, whether or not a sound plays;
// switching off asks only on its way to a sound. A second node of the owner shows the resolve:
// it takes its named point and the owner's new stamp.
TEST_F(TrailBeam, SwitchOnAsksForTheNodesPlaceOnEveryCallSwitchOffOnlyForItsSound) {
    entry::trail_beam_switch_on_value.set(1.0f);
    entry::trail_beam_switch_off_rate.set(-1.0f);
    entry::trail_beam_switch_off_volume.set(0.5f);
    played_sounds::start(ctx, SOUND_BANK, SOUND_DEFS, {0x7F141B2Du, 0x636F49E1u});
    constexpr u32 INST = 0x09A04000u, LAYER = 0x09A04200u, RECORDS = 0x09A04300u, DEF = 0x09A04400u,
                  POINTS = 0x09A04500u, OTHER = 0x09A04600u;
    guest_fill(INST, 0, 0x700);
    set(DEF, mdef::bone_count, 1);
    set(DEF, mdef::point_count, 1);
    set(DEF, mdef::points, POINTS);
    wr32(POINTS + 48, (u32)-1);  // the point hangs on no bone
    vec3_put(POINTS, Vec3{3.0f, 4.0f, 5.0f});
    set(LAYER, alayer::pose_word, alayer::POSE_VALID | 1u);
    set(LAYER, alayer::pose, RECORDS);
    set(INST, minst::def, DEF);
    set(INST, minst::root_layer, LAYER);
    image_table_put(entry::animnode_vtable + 60, {guest_entry_address(entry::animnode_resolve_named_point)});
    gcall<entry::animnode_construct>(ctx, OTHER);
    set(OTHER, anode::owner, INST);
    set(OTHER, anode::point, 0);
    set(OTHER, anode::flags, get(OTHER, anode::flags) | anode::FIXED_ROTATION);
    set(INST, minst::nodes, OTHER);
    struct Case { bool on, immediate, quiet, resolved; };
    const Case cases[] = {
        {true, true, false, true},   {true, true, true, true},   {true, false, true, true},   {true, false, false, true},
        {false, true, false, false}, {false, false, true, false}, {false, false, false, true},
    };
    i32 stamp = 10;
    for (const Case& c : cases) {
        make(NODE, 1.0f, 1.0f, 1.0f, 1.0f);
        set(NODE, anode::owner, INST);
        set(NODE, anode::stamp, stamp);
        set(OTHER, anode::stamp, stamp);
        vec3_put(OTHER + anode::position, Vec3{0.0f, 0.0f, 0.0f});
        set(INST, minst::pose_evaluated, ++stamp);
        set(NODE, tb::level, 0.5f);
        GuestVar<u8>{image_data_stand_in(entry::sound_quiet_flag)}.set(c.quiet ? 1 : 0);
        if (c.on) gcall<entry::trail_beam_switch_on>(ctx, NODE, c.immediate ? 1u : 0u);
        else gcall<entry::trail_beam_switch_off>(ctx, NODE, c.immediate ? 1u : 0u);
        const std::string what = std::string(c.on ? "on" : "off") + (c.immediate ? " now" : "") + (c.quiet ? " quiet" : "");
        EXPECT_EQ(get(OTHER, anode::stamp) == stamp, c.resolved) << what;
        EXPECT_EQ(vec3_at(OTHER + anode::position).y, c.resolved ? 4.0f : 0.0f) << what;
        played_sounds::take(ctx);
        set(NODE, anode::owner, 0u);
        set(INST, minst::nodes, OTHER);
    }
    GuestVar<u8>{image_data_stand_in(entry::sound_quiet_flag)}.set(0);
}

TEST_F(TrailBeam, AimAndAxisPointsWithoutATransform) {
    make(NODE, 1.0f, 1.0f, 1.0f, 1.0f);
    set(NODE, tb::target_id, 77u);
    // The axis factors, the image's constants, stood in for (the first has a rule, which a test has
    // no image for; the second none).
    entry::trail_beam_axis_factor_a.set(0.5f);
    entry::trail_beam_axis_factor_b.set(1.0f);
    const u32 out = 0x09A03000u;
    for (u32 i = 0; i < 3; ++i) put_float(out + 4 * i, 5.0f);
    EXPECT_EQ(gcall<entry::trail_beam_axis_point_a>(ctx, NODE, out), 0u);
    EXPECT_EQ(gcall<entry::trail_beam_axis_point_b>(ctx, NODE, out), 0u);
    for (u32 i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(rdf(out + 4 * i), 5.0f);
    gcall<entry::trail_beam_aim_along_axis>(ctx, NODE);
    EXPECT_EQ(get(NODE, tb::target_id), tb::NO_OBJECT);
    // The rotation starts as the default one, so its forward column is the query axis.
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rd32(NODE + tb::QUERY_AXIS + 4 * i), rd32(entry::mat3_identity + 4 * (3 * i + 2)));
}
}  // namespace gameplay_trail_beam_unit_test
