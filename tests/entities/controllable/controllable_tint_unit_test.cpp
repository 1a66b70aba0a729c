// The entity's model and team tint: the palette colour conversion (its rounding and its
// saturation), storing colours and re-applying only on a change, the tint switched off by the
// definition, the colours of a team from the session's appearance record, and the model switch.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/save/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/held_model_nodes.h"
#include "game/render/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"

namespace entities_controllable_tint_unit_test {
namespace {

using namespace controllable;

// Base of the block that SetUp zeroes for 0x4000 bytes. The addresses derived below have to stay
// inside it, or a test would start with leftovers from the one before; the highest, FN + 0x70, is
// at S + 0x3070.
constexpr u32 S = 0x09300000u;
// MODEL_AT and ID_AT are byte distances from the entity, not addresses. SetUp also writes them
// below the class table, so both places have to agree.
constexpr u32 SELF = S, MODEL_AT = 480, ID_AT = 760;
constexpr u32 PRIMARY = S + 0x1000, INST = S + 0x2000, RESOURCE = S + 0x2400, NEW_INST = S + 0x2800;
// No code is stored here. An address gets its behaviour when SetUp registers a double for it, so
// the values need only be distinct.
constexpr u32 FN = S + 0x3000;  // code addresses of the test class's methods
constexpr u32 FN_TEAM = FN, FN_TINT_LOCAL = FN + 0x10, FN_SIM_PLACED = FN + 0x20, FN_START_ANIM = FN + 0x30,
              FN_INSTANCE_FLOAT = FN + 0x40, FN_CREATE = FN + 0x50, FN_MODEL_CHANGED = FN + 0x60,
              FN_OLD_RELEASE = FN + 0x70;
constexpr u32 DEF_TYPE = 0x5A5A0077u, DEF_TEAM2 = 0x21, DEF_NO_TINT = 0x22;
constexpr u32 TEAM_PROPERTY = 0xBEEB1A1Cu, TINT_ENABLED = 0x6286EA98u;
// A marker that differs from the 0 a fresh apply installs, so reading it back shows that the
// palette pair was left alone.
constexpr u32 OLD_PALETTE = 0x0BADC0DEu;

// The doubles append here in call order, so comparing the whole vector checks which calls were
// made, how often and in what sequence.
std::vector<std::string> g_log;
// Read by the doubles at the moment of the call, which lets a test change them between two calls
// without registering anything again. Team 4 stands for no team.
u32 g_team = 4, g_local = 1;

u32 model_base() { return SELF + MODEL_AT; }
u32 id_base() { return SELF + ID_AT; }

class ControllableTint : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // These globals outlive a single test, so they go back to their defaults before each one.
        g_log.clear();
        g_team = 4;
        g_local = 1;
        // The fill has to come before the writes below, which it would otherwise erase.
        guest_fill(S, 0, 0x4000);
        set(SELF, world_obj::vtable, PRIMARY);
        // The offsets of the entity's two sub-objects sit in the words just below its class table,
        // at -12 and -16.
        put_word(PRIMARY - 12, MODEL_AT);
        put_word(PRIMARY - 16, ID_AT);
        set(id_base(), oroot::id, 4321u);
        set(SELF, tint_a, 0xFFFFFFFFu);
        set(SELF, tint_b, 0xFFFFFFFFu);
        // The slot numbers are byte offsets into the class table, so slot 88 is the word at
        // PRIMARY + 88.
        const struct {
            u32 slot, fn;
        } slots[] = {{88, FN_TEAM},         {272, FN_TINT_LOCAL},     {172, FN_SIM_PLACED}, {332, FN_START_ANIM},
                     {460, FN_INSTANCE_FLOAT}, {620, FN_CREATE}, {640, FN_MODEL_CHANGED}};
        for (const auto& s : slots) put_word(PRIMARY + s.slot, s.fn);
        register_double(FN_TEAM, [](CpuContext& c, u32) { c.v0() = g_team; });
        register_double(FN_TINT_LOCAL, [](CpuContext& c, u32) { c.v0() = g_local; });
        register_double(FN_SIM_PLACED, [](CpuContext&, u32) { g_log.push_back("sim placed"); });
        register_double(FN_START_ANIM, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_INSTANCE_FLOAT, [](CpuContext& c, u32) { c.setf(0, 6.5f); });
        // Logs the key in decimal and hands back a zeroed instance, so a nonzero field found there
        // later was written by the code under test.
        register_double(FN_CREATE, [](CpuContext& c, u32) {
            g_log.push_back("create " + std::to_string(c.a1()));
            guest_fill(NEW_INST, 0, minst::size);
            c.v0() = NEW_INST;
        });
        register_double(FN_MODEL_CHANGED, [](CpuContext&, u32) { g_log.push_back("model changed"); });
        // Clears the word its first argument points to, as well as logging, so a release leaves a
        // trace in memory too.
        register_double(FN_OLD_RELEASE, [](CpuContext& c, u32) {
            g_log.push_back("old palette released");
            wr32(c.a0(), 0);
        });
        // The image's conversion factors: bytes to unit floats and back, rounding by one half.
        entry::ctrl_tint_scale.set(1.0f / 255.0f);
        entry::ctrl_tint_unscale.set(255.0f);
        entry::ctrl_tint_half.set(0.5f);
    }

    // The entity holds INST, whose resource has no texture: every apply installs (0, release).
    void give_instance() {
        guest_fill(INST, 0, minst::size);
        set(model_base() + mobj::model, mcomp::instance, INST);
        set(INST, minst::callback_word, OLD_PALETTE);
        set(INST, minst::callback_release, FN_OLD_RELEASE);
    }

    // Two definitions of one type: the first names team 2, the second turns the tint off. They
    // take effect once use_definition points the entity at one of them.
    void load_definitions() {
        flow_registry::RegistryFile f;
        f.start(1).type(DEF_TYPE, 2);
        f.entry(DEF_TEAM2, 1).int_prop(TEAM_PROPERTY, 2);
        f.entry(DEF_NO_TINT, 1).bool_prop(TINT_ENABLED, false);
        flow_registry::load(ctx, f);
    }
    // Type and name together select a definition, so both are written. SetUp leaves both 0, which
    // means no definition.
    void use_definition(u32 name) {
        set(id_base(), oroot::ref_category, DEF_TYPE);
        set(id_base(), oroot::ref_name, name);
    }
};

// Each byte becomes byte * scale * unscale + half, cut to an integer. With scale 0.5, 0x01030503
// gives 0.5, 1.5, 2.5 and 1.5, which become 1, 2, 3 and 2; rounding to even would turn 2.5 into 2.
// The first and third colour bytes also trade places, while alpha stays on top. The NaN row
// expects 0xFF even for its zero bytes, since 0 times NaN is still NaN.
TEST(ControllableTintColour, BytesAreScaledRoundedAndSaturated) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        u32 word;
        float scale, unscale, half;
        u32 expect;
    } cases[] = {
        {"the three colour bytes move behind alpha", 0x11223344u, 1.0f, 1.0f, 0.5f, 0x11443322u},
        {"a byte 0 stays 0", 0x00000000u, 1.0f, 1.0f, 0.5f, 0x00000000u},
        {"all ones stay all ones", 0xFFFFFFFFu, 1.0f / 255.0f, 255.0f, 0.5f, 0xFFFFFFFFu},
        {"halves round away from zero", 0x01030503u, 0.5f, 1.0f, 0.5f, 0x01020302u},
        {"below one half rounds down", 0x00000001u, 0.25f, 1.0f, 0.5f, 0x00000000u},
        {"a NaN product saturates the byte", 0x00000010u, nan, 1.0f, 0.5f, 0xFFFFFFFFu},
        {"a huge product saturates the byte", 0x01010101u, 1e30f, 1.0f, 0.5f, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(tint_palette_colour(c.word, c.scale, c.unscale, c.half), c.expect) << c.what;
}

TEST_F(ControllableTint, ColoursAreReappliedOnlyWhenTheyChange) {
    give_instance();
    set(SELF, tint_a, 0x10203040u);
    set(SELF, tint_b, 0x50607080u);
    // The same pair as stored: the old marker must survive and its release must not run.
    gcall<entry::controllable_set_tint>(ctx, SELF, 0x10203040u, 0x50607080u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(get(INST, minst::callback_word), OLD_PALETTE);
    // One colour differs: the old palette goes once and the empty pair is installed.
    gcall<entry::controllable_set_tint>(ctx, SELF, 0x10203040u, 0x50607081u);
    EXPECT_EQ(g_log, std::vector<std::string>{"old palette released"});
    EXPECT_EQ(get(SELF, tint_b), 0x50607081u);
    EXPECT_EQ(get(INST, minst::callback_word), 0u);
    // The release function is installed even though the palette word is 0, so it is what tells a
    // fresh apply from a merely cleared pair.
    EXPECT_EQ(get(INST, minst::callback_release), guest_entry_address(entry::palette_variant_release));
    // Without a model the colours are stored and nothing else happens.
    set(model_base() + mobj::model, mcomp::instance, 0u);
    // Drops the release logged above; otherwise the empty check below could not pass.
    g_log.clear();
    gcall<entry::controllable_set_tint>(ctx, SELF, 1u, 2u);
    EXPECT_EQ(get(SELF, tint_a), 1u);
    EXPECT_EQ(get(SELF, tint_b), 2u);
    EXPECT_TRUE(g_log.empty());
}

// Calls the apply step directly, without the comparison of colours, so the definition's flag is
// what keeps the old pair in place.
TEST_F(ControllableTint, ADefinitionWithoutTintKeepsThePalettePair) {
    load_definitions();
    give_instance();
    use_definition(DEF_NO_TINT);
    gcall<entry::controllable_apply_tint>(ctx, SELF);
    EXPECT_EQ(get(INST, minst::callback_word), OLD_PALETTE);
    EXPECT_EQ(get(INST, minst::callback_release), FN_OLD_RELEASE);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(ControllableTint, TeamColoursComeFromTheAppearanceRecord) {
    load_definitions();
    give_instance();
    // The appearance record's two bytes per team index the image's two colour tables.
    const u32 bytes_at[4] = {168, 180, 144, 156};
    // The two bytes differ for every team, so a wrong team or swapped tables would show. Team 3
    // stores 4 and 8 and must end with 0xA0000004 and 0xB0000008.
    for (u32 t = 0; t < 4; ++t) {
        wr8(entry::team_appearance + bytes_at[t], (u8)(t + 1));
        wr8(entry::team_appearance + bytes_at[t] + 1, (u8)(t + 5));
    }
    // Ten entries cover the indices used, which run from 1 to 8, and the top digit tells which
    // table a colour came from.
    for (u32 i = 0; i < 10; ++i) {
        put_word(entry::choice_table_a + 4 * i, 0xA0000000u + i);
        put_word(entry::choice_table_b + 4 * i, 0xB0000000u + i);
    }
    // In the fourth row team 4 defers to the definition's team 2, whose bytes 3 and 7 pick the
    // colours. Rows that expect 0x12 and 0x34 keep the values written before the call. Code 9
    // yields all ones in both colours rather than reading past the four teams.
    const struct {
        const char* what;
        u32 team, local, definition;
        u32 a, b;
    } cases[] = {
        {"team 0", 0, 1, 0, 0xA0000001u, 0xB0000005u},
        {"team 1", 1, 1, 0, 0xA0000002u, 0xB0000006u},
        {"team 3", 3, 1, 0, 0xA0000004u, 0xB0000008u},
        {"no team: the definition's team", 4, 1, DEF_TEAM2, 0xA0000003u, 0xB0000007u},
        {"no team and no definition: unchanged", 4, 1, 0, 0x12u, 0x34u},
        {"colours that come replicated: unchanged", 1, 0, 0, 0x12u, 0x34u},
        {"a team code past the four", 9, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set(SELF, tint_a, 0x12u);
        set(SELF, tint_b, 0x34u);
        g_team = c.team;
        g_local = c.local;
        set(id_base(), oroot::ref_category, c.definition != 0 ? DEF_TYPE : 0u);
        set(id_base(), oroot::ref_name, c.definition);
        gcall<entry::controllable_team_tint_update>(ctx, SELF);
        EXPECT_EQ(get(SELF, tint_a), c.a);
        EXPECT_EQ(get(SELF, tint_b), c.b);
    }
}

// The three steps share one entity, and each builds on the state the last one left, so their order
// matters.
TEST_F(ControllableTint, ModelSwitch) {
    // The key the component already shows: nothing at all, not even the tint.
    give_instance();
    guest_fill(RESOURCE, 0, 64);
    // The word at offset 60 of the resource is the key compared with the requested one. It matches
    // 0x77, so the call returns early, although the nonzero sim handle would otherwise produce a
    // log entry.
    put_word(RESOURCE + 60, 0x77u);
    set(INST, minst::def, RESOURCE);
    set(SELF, world_obj::sim_handle, 1u);
    gcall<entry::controllable_set_model>(ctx, SELF, 0x77u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(get(INST, minst::callback_word), OLD_PALETTE);

    // No model (the component shows a static model by key) and key 0: the tint step finds no
    // model, the body is told all the same.
    set(model_base() + mobj::model, mcomp::instance, 0u);
    set(model_base() + mobj::model, mcomp::key, 0x55u);
    set(model_base() + mobj::model, mcomp::def, RESOURCE);
    gcall<entry::controllable_set_model>(ctx, SELF, 0u);
    // The sim handle is still 1 from the first step, hence the entry. Key 0 asks for no model, so
    // no "create" appears.
    EXPECT_EQ(g_log, std::vector<std::string>{"sim placed"});

    // No model and a key: the entity makes one, owns it, and it gets the tint pair.
    g_log.clear();
    set(SELF, world_obj::sim_handle, 0u);
    set(model_base() + mobj::model, mcomp::key, 0u);
    set(model_base() + mobj::model, mcomp::def, 0u);
    gcall<entry::controllable_set_model>(ctx, SELF, 0x99u);
    // 153 is 0x99 in decimal. The sim handle is now 0, so "sim placed" is absent.
    EXPECT_EQ(g_log, (std::vector<std::string>{"create 153", "model changed"}));
    EXPECT_EQ(get(model_base() + mobj::model, mcomp::instance), NEW_INST);
    // 4321 is the id SetUp gave the entity, which shows that the new instance was tied to its
    // owner.
    EXPECT_EQ(get(NEW_INST, minst::owner_id), 4321);
    EXPECT_EQ(get(NEW_INST, minst::zone_radius_sq), 6.5f);
    // The instance was created zeroed, so this word would be 0 without any tint step; the release
    // address checked next is the real evidence.
    EXPECT_EQ(get(NEW_INST, minst::callback_word), 0u);
    EXPECT_EQ(get(NEW_INST, minst::callback_release), guest_entry_address(entry::palette_variant_release));
}

}  // namespace
}  // namespace entities_controllable_tint_unit_test
