// The starfighter's service steps on a craft record: the toggle that a running component holds
// on, the level delay (an axis of exactly the limit counts as idle, the bank bit only on the
// frame the delay runs out, a local player slot outside the local players reads as option off),
// the mode word with both mode bits, the height factor's ends, the two scale queries and the
// mode request's gates and argument.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/console/input/control_options.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "tests/animation/anim_layer_table.h"
#include "tests/animation/skeletal_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"

namespace entities_flyer_services_unit_test {
namespace {
constexpr u32 CRAFT = 0x09200000u, VT = 0x09210000u, OCC = 0x09220000u, OVT = 0x09230000u;
constexpr u32 D_OCCUPANT = 0x09400000u, D_BUSY = 0x09400010u, D_MODE = 0x09400020u, D_REQUEST = 0x09400030u;
constexpr u32 PART = 0x09240000u;
constexpr u32 ID_AT = 0x700;
constexpr u32 CLASS_KIND = 0x5A5A0042u, CLASS = 0x42;
std::vector<std::string> g_log;
u32 g_busy = 0;

class FlyerServices : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        g_busy = 0;
        guest_fill(CRAFT, 0, 0x800);
        put_word(CRAFT, VT);
        put_word(VT - 16, ID_AT);
        put_word(VT + 56, D_OCCUPANT);
        put_word(VT + 660, D_BUSY);
        put_word(VT + 172, D_MODE);
        register_double(D_OCCUPANT, [](CpuContext& c, u32) { c.v0() = 40; });
        register_double(D_BUSY, [](CpuContext& c, u32) { c.v0() = g_busy; });
        register_double(D_MODE, [](CpuContext&, u32) { g_log.push_back("mode changed"); });
        put_word(VT + 684, D_REQUEST);
        register_double(D_REQUEST, [](CpuContext& c, u32) {
            g_log.push_back("request " + std::to_string(c.a0() == CRAFT) + " " + std::to_string(c.a1()));
        });
        // The craft's definition names the toggle's two clips: 0xA to turn on, 0xB to turn off.
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KIND, 1).entry(CLASS, 2).ref_prop(0xD0A077DBu, 0xA, 0).ref_prop(0x42C3BE87u, 0xB, 0);
        flow_registry::load(ctx, f);
        set(CRAFT + ID_AT, oroot::ref_name, CLASS);
        set(CRAFT + ID_AT, oroot::ref_category, CLASS_KIND);
        // The occupant, player slot 1 of two local players, whose levelling option is on.
        guest_fill(OCC, 0, 0x100);
        put_word(OCC, OVT);
        put_word(OVT - 12, 0x80);
        set(OCC + 0x80, oroot::id, 40u);
        put_word(OCC + 92, 1);
        gcall<entry::controller_file_statics_ctor>(ctx);  // table D, as the start-up makes it
        id_table_insert(ctx, entry::global_id_table, OCC, Flavour::shared);
        entry::local_player_count.set(2);
        for (u32 k = 0; k < 4; ++k) levelling(k, 1);
        entry::flyer_idle_axis.set(0.5f);
        entry::game_delta.set(0.25f);
        set(CRAFT, controllable::control_flags, controllable::LOCAL_CONTROL);
    }
    // Local player k's levelling option, where the save record keeps it.
    static void levelling(u32 k, u8 on) { set(control_opts::of_player(entry::save_record, k), control_opts::flyer_levelling, on); }
    void delay_frame() { gcall<entry::flyer_level_delay_update>(ctx, u32{CRAFT}); }
    static float delay() { return rdf(CRAFT + 1212); }
    static bool bank() { return (rd32(CRAFT + 1164) & 0x80u) != 0; }
};

// The toggle's clips play in the craft's request layer: the clip registry holds the two keys
// the definition names, and the craft's model instance (a fresh one) takes each as a track of
// that layer, which the first play makes.
TEST_F(FlyerServices, TheToggleStaysOnWhileAComponentRuns) {
    constexpr u32 REQUEST_LAYER = 0xC052BFB6u, MODEL_AT = 0x400, REG = 0x09250000u;
    // The image's words of the layer's and the track's tables, as the skeletal tests put them:
    // slot 4 of a track answers its priority word and slot 9 says it is not additive.
    anim_layer_table_put();
    register_double(skel_test::ITEM_WORD, skel_test::item_word);
    register_double(skel_test::TRACK_ADDITIVE, skel_test::track_not_additive);
    image_table_put(entry::anim_track_vtable,
                    {guest_entry_address(entry::anim_track_destroy), guest_entry_address(entry::anim_track_delete), 0, 0,
                     skel_test::ITEM_WORD, guest_entry_address(entry::anim_track_evaluate_bones),
                     guest_entry_address(entry::anim_track_evaluate_root), guest_entry_address(entry::anim_track_signal),
                     guest_entry_address(entry::anim_track_advance), skel_test::TRACK_ADDITIVE, 0, 0, 0,
                     guest_entry_address(entry::anim_track_clone)});
    guest_fill(REG, 0, 0x40);
    entry::current_model_registry.set(REG);
    for (const u32 key : {0xAu, 0xBu}) ASSERT_NE(ktree_insert_value(ctx, REG + mreg::clips, key, 112), 0u);
    const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
    gcall<entry::model_instance_construct>(ctx, inst, 0u);
    put_word(VT - 12, MODEL_AT);
    wr32(CRAFT + MODEL_AT + mobj::model + mcomp::instance.offset, inst);
    const auto layer = [&] {
        const u32 n = tree_find(inst + minst::layers, REQUEST_LAYER, WORD_NODE_LEFT, false);
        return n != 0 ? rd32(n + 4) : 0u;
    };
    const auto track = [&](u32 key) {
        const u32 n = tree_find(inst + minst::tracks, key, WORD_NODE_LEFT, false);
        return n != 0 ? rd32(n + 4) : 0u;
    };
    put_word(CRAFT + 1164, 1u << 13);
    gcall<entry::flyer_toggle_update>(ctx, u32{CRAFT});
    ASSERT_NE(layer(), 0u) << "the on clip made the request layer";
    const u32 on = track(0xA);
    EXPECT_NE(on, 0u);
    EXPECT_EQ(track(0xB), 0u);
    EXPECT_EQ(rd32(CRAFT + 1176) & 2u, 2u);
    put_word(CRAFT + 1172, 2u);
    put_word(CRAFT + 992, 1u);
    for (int i = 0; i < 2; ++i) gcall<entry::flyer_toggle_update>(ctx, u32{CRAFT});
    EXPECT_EQ(track(0xA), on) << "nothing plays while the component runs";
    EXPECT_EQ(track(0xB), 0u);
    EXPECT_EQ(rd32(CRAFT + 1176) & 2u, 2u) << "asked again each frame, still on";
    put_word(CRAFT + 992, 0u);
    gcall<entry::flyer_toggle_update>(ctx, u32{CRAFT});
    EXPECT_NE(track(0xB), 0u) << "the off clip plays";
    EXPECT_EQ(rd32(CRAFT + 1176) & 2u, 0u);
}

TEST_F(FlyerServices, TheLevelDelayRearmsOnInputAndSetsTheBankBitOnce) {
    put_float(CRAFT + 1212, 0.4f);
    put_float(CRAFT + 740, 0.5f);  // exactly the limit: idle
    put_float(CRAFT + 736, -0.5f);
    delay_frame();
    EXPECT_FLOAT_EQ(delay(), 0.15f);
    EXPECT_FALSE(bank());
    delay_frame();
    EXPECT_EQ(delay(), 0.0f) << "stops at 0";
    EXPECT_TRUE(bank()) << "the frame it runs out";
    put_word(CRAFT + 1164, 0);
    delay_frame();
    EXPECT_FALSE(bank()) << "not while it stays at 0";
    // Input beyond the limit on any axis, a busy craft or the re-arm byte start it again.
    for (const u32 what : {0u, 1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(what);
        put_float(CRAFT + 1212, 0.0f);
        if (what < 3) put_float(CRAFT + 736 + 4 * what, 0.51f);
        g_busy = what == 3;
        wr8(CRAFT + 732, what == 4);
        delay_frame();
        EXPECT_EQ(delay(), 0.5f);
        if (what < 3) put_float(CRAFT + 736 + 4 * what, 0.0f);
    }
}

TEST_F(FlyerServices, TheLevellingOptionIsReadOnlyForALocalPlayersSlot) {
    struct Case {
        u32 slot;
        u8 option;
        bool runs;
    };
    for (const Case& k : {Case{1, 1, true}, Case{1, 0, false}, Case{2, 1, false}, Case{0xFFFFFFFFu, 1, false}}) {
        SCOPED_TRACE(k.slot);
        put_word(OCC + 92, k.slot);
        levelling(k.slot & 3, k.option);
        put_float(CRAFT + 1212, 1.0f);
        delay_frame();
        EXPECT_EQ(delay(), k.runs ? 0.75f : 1.0f);
        levelling(k.slot & 3, 1);
    }
    // A remote craft has no delay.
    set(CRAFT, controllable::control_flags, 0u);
    put_word(OCC + 92, 1);
    delay_frame();
    EXPECT_EQ(delay(), 1.0f);
}

TEST_F(FlyerServices, TheModeWordAndTheScales) {
    put_word(CRAFT + 1164, (1u << 27) | (1u << 28) | (1u << 29));
    gcall<entry::flyer_body_mode_set>(ctx, u32{CRAFT}, 1u);
    EXPECT_EQ(rd32(CRAFT + 16), 4u) << "bit 29 wins";
    gcall<entry::flyer_body_mode_set>(ctx, u32{CRAFT}, 0x100u);
    EXPECT_EQ(rd32(CRAFT + 16), 0xFFFFFFFFu) << "only the low byte counts";
    EXPECT_EQ(g_log, (std::vector<std::string>{"mode changed", "mode changed"}));
    put_word(CRAFT + 1164, (1u << 27) | (1u << 28));
    gcall<entry::flyer_body_mode_set>(ctx, u32{CRAFT}, 1u);
    EXPECT_EQ(rd32(CRAFT + 16), 3u);
    put_word(CRAFT + 1164, 0);
    gcall<entry::flyer_body_mode_set>(ctx, u32{CRAFT}, 0u);
    EXPECT_EQ(rd32(CRAFT + 16), 3u) << "no mode switch: nothing";
    // The height factor: Q at or below A·B, Q less at most Q at A.
    entry::flyer_height_a.set(100.0f);
    entry::flyer_height_b.set(0.5f);
    entry::flyer_height_c.set(0.8f);
    for (const auto& [y, want] : {std::pair{50.0f, 0.8f}, {-50.0f, 0.8f}, {0.0f, 0.8f}, {100.0f, 0.0f}, {200.0f, 0.0f}}) {
        put_float(CRAFT + 792, y);
        gcall<entry::flyer_height_factor>(ctx, u32{CRAFT});
        EXPECT_EQ(ctx.getf(0), want) << y;
        EXPECT_EQ(rdf(CRAFT + 996), want);
    }
    entry::flyer_request_scale.set(2.0f);
    entry::flyer_request_scale_factor.set(3.0f);
    for (const auto& [req, want] : {std::pair{0u, 6.0f}, {1u, 2.0f}, {3u, 6.0f}}) {
        put_word(CRAFT + 1172, req);
        gcall<entry::flyer_request_scale_get>(ctx, u32{CRAFT});
        EXPECT_EQ(ctx.getf(0), want) << req;
    }
}
// The mode request asks the craft's own slot for the mode to go on (a1 = 1), and only when the
// class has the switch, the craft is not held, its part is not running and nothing blocks it.
TEST_F(FlyerServices, TheModeRequestAsksForTheModeOn) {
    struct Case {
        const char* what;
        u32 flags1164, flags1168, part_word80, flags1176;
        bool asks;
    };
    constexpr u32 SWITCH = 1u << 27;
    const Case cases[] = {
        {"free", SWITCH, 0, 0, 0, true},
        {"no mode switch", 0, 0, 0, 0, false},
        {"held", SWITCH, 0x8, 0, 0, false},
        {"part running", SWITCH, 0, 1, 0, false},
        {"blocked", SWITCH, 0, 0, 0x40, false},
    };
    guest_fill(PART, 0, 0x100);
    put_word(CRAFT + 64, PART);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_log.clear();
        put_word(CRAFT + 1164, k.flags1164);
        put_word(CRAFT + 1168, k.flags1168);
        put_word(PART + 80, k.part_word80);
        put_word(CRAFT + 1176, k.flags1176);
        gcall<entry::flyer_mode_request>(ctx, u32{CRAFT});
        EXPECT_EQ(g_log, k.asks ? std::vector<std::string>{"request 1 1"} : std::vector<std::string>{});
    }
}
}  // namespace
}  // namespace entities_flyer_services_unit_test
