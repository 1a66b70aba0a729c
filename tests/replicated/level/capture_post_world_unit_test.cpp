// The capturable post's world side on a real model object and world object: the state message
// with its owner changes, side counts and announcements, the marker record, the destructor on
// the per-view arrays; and the beam and view steps of its visuals on the real beam registry.
#include <bit>
#include "tests/support/image_table.h"
#include <cmath>
#include <string>
#include <vector>

#include "game/animation/skeletal/skeletal.h"
#include "game/effects/effects.h"
#include "game/events/entries.h"
#include "game/hud/entries.h"
#include "game/math/dlist.h"
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/members/entries.h"
#include "game/sectors/containers.h"
#include "game/sectors/entries.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_level_capture_post_world_unit_test {
namespace {
using model_object_test::VttClass;

constexpr u32 S = 0x09B80000u;
// The post class's three tables (as the image would hold them) and the methods the tests hand out.
constexpr u32 WT = S + 0x1000, MT = S + 0x1400, RT = S + 0x1800;
constexpr u32 FN = S + 0x2000;
constexpr u32 M_ZERO = FN, M_VALUE = FN + 0x10, M_POSITION = FN + 0x20, M_ROTATION = FN + 0x30, M_NONE = FN + 0x40,
              M_HANDLER = FN + 0x50;
constexpr u32 POS = S + 0x2800, ROT = S + 0x2840, MSG = S + 0x2900, PAY = S + 0x2A00;
// A local player object in table D: its own words, then its root.
constexpr u32 PLAYER = S + 0x3000, PVT = S + 0x3400, PLAYER_ROOT_AT = 0x100;
constexpr u32 LOCAL_ID = 42, MSG_ID = 71;
constexpr VttClass CLASS{MT, RT, entry::capture_post_model_vtt.place, cpw::MODEL_AT, cpw::ROOT_AT, cpw::SIZE};

std::vector<std::string> g_log;
std::string str(u32 v) { return std::to_string(v); }

class CapturePostWorldTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        // The image's default place and facing: zeros at their stand-in places.
        image_data_stand_in(entry::sim_default_vector);
        image_data_stand_in(entry::sim_default_rotation);
        // The image's three beam styles, each at its stand-in place.
        for (const ImageData* d : {&entry::capture_beam_style_friendly, &entry::capture_beam_style_enemy, &entry::capture_beam_style_neutral})
            image_data_stand_in(*d);
        g_log.clear();
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::world_object_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_world_descriptor);
        gcall<entry::capture_post_statics_ctor>(ctx);
        // The display's object lists, as the start-up makes them.
        gcall<entry::marker_file_init_ctor>(ctx);
        gcall<entry::radar_file_init_ctor>(ctx);
        gcall<entry::post_file_init_ctor>(ctx);  // the display's post list
        // The map markers' mirror of the posts' states, as the start-up makes it.
        gcall<entry::sector_state_statics_ctor>(ctx);
        // The announcements go out for real over the message pool to the local player object,
        // whose handler notes each 0x8D body: "8d", its two sounds, the from-definition byte and
        // the side it is for.
        net_message_pool_open(8);
        entry::announcer_enabled.set(1);
        put_word(PVT + 0x18, M_HANDLER);
        register_double(M_HANDLER, [](CpuContext& c, u32) {
            const u32 m = c.a1();
            if (get(m, netmsg::kind) != 0x8D) return void(c.v0() = 0);
            const u32 b = get(m, netmsg::payload);
            g_log.push_back("8d " + str(rd32(b)) + " " + str(rd32(b + 4)) + " " + str(rd8(b + 8)) + " " + str(rd32(b + 12)));
            c.v0() = 1;
        });
        // The class's tables: where the parts lie and the queries the code reaches through them.
        model_object_test::vtt_put(CLASS);  // the image's table of tables, at its stand-in place
        image_data_stand_in(entry::capture_post_model_vtt);
        put_word(WT - 12, cpw::MODEL_AT);
        put_word(WT - 16, cpw::ROOT_AT);
        put_words(image_data_stand_in(entry::capture_post_ctable), {WT, MT, RT});
        put_word(WT + wobj::vslot::accepts_state.bytes, M_ZERO);
        put_word(WT + wobj::vslot::team_code.bytes, M_VALUE);
        put_word(WT + wobj::vslot::after_flush.bytes, M_NONE);
        put_word(MT + mobj::vslot::position.bytes, M_POSITION);
        put_word(MT + mobj::vslot::rotation.bytes, M_ROTATION);
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_VALUE, [](CpuContext& c, u32) { c.v0() = 77; });
        register_double(M_NONE, [](CpuContext&, u32) {});
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        entry::capture_post_default_hold.set(10.0f);
        entry::capture_beam_unmeasured.set(-1000.0f);
        entry::capture_post_announce_level.set(1.0f);
        entry::local_player_count.set(2);
        // The local player of slot 0, on team 0, controlling nothing.
        gcall<entry::controller_file_statics_ctor>(ctx);
        put_word(PVT - 12, PLAYER_ROOT_AT);
        guest_fill(PLAYER, 0, PLAYER_ROOT_AT + oroot::size);
        set(PLAYER, lpc::vtable, PVT);
        set(PLAYER, lpc::entity, OBJECT_ID_NONE);
        set(PLAYER, lpc::team, 0u);
        set(PLAYER, lpc::slot, 0u);
        set(PLAYER + PLAYER_ROOT_AT, oroot::id, LOCAL_ID);
        id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::shared);
        entry::net_local_player_id.set(LOCAL_ID);
    }
    void TearDown() override {
        gcall<entry::capture_post_statics_dtor>(ctx);
        gcall<entry::controller_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    u32 make() {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, cpw::SIZE);
        guest_fill(p, 0, cpw::SIZE);
        gcall<entry::capture_post_ctor>(ctx, p);
        return p;
    }
    // Message 108 with a payload of `bytes` naming the owner, the hold and the flag bits.
    u32 state(u32 post, u32 owner, u32 kind = 3, u32 bits = 0, u32 bytes = cpost::payload::size) {
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(PAY, 0, 0x100);
        set(MSG, netmsg::kind, u16{108});
        set(MSG, netmsg::id, MSG_ID);
        set(MSG, netmsg::time, std::bit_cast<u32>(2.0f));
        set(MSG, netmsg::payload, PAY);
        set(MSG, netmsg::size, bytes);
        set(PAY, cpost::payload::owner, owner);
        set(PAY, cpost::payload::hold_max, 8.0f);
        set(PAY, cpost::payload::hold, 3.0f);
        set(PAY, cpost::payload::last_unit_id, 5000u);
        set(PAY, cpost::payload::capturing_team, 1u);
        set(PAY, cpost::payload::kind, kind);
        set(PAY, cpost::payload::status, 6u);
        set(PAY, cpost::payload::flags, bits);
        return gcall<entry::capture_post_handle_message>(ctx, post, MSG);
    }
    static i32 count(u32 side) { return static_cast<i32>(rd32(entry::capture_post_side_counts + 4 * side)); }
    std::vector<std::string> sent() const {
        std::vector<std::string> v;
        for (const std::string& s : g_log)
            if (s.rfind("8d ", 0) == 0) v.push_back(s);
        return v;
    }
};

TEST_F(CapturePostWorldTest, ConstructionAndDestruction) {
    const u32 p = make();
    EXPECT_EQ(get(p, cpw::owner), 5u);
    EXPECT_EQ(gcall<entry::type8008b_state>(ctx, p), 5u) << "the state word the members' accessor reads";
    EXPECT_EQ(get(p, cpw::sound), -1);
    EXPECT_EQ(get(p, cpw::view_count), 2u);
    EXPECT_EQ(get(p, cpw::ground_distance), -1000.0f);
    EXPECT_NE(get(p, cpw::beams), 0u);
    EXPECT_EQ(get(wobj::root_of(p), oroot::type_id), 0x8008u);
    EXPECT_EQ(entry::capture_post_count.get(), 1);
    EXPECT_EQ(get(entry::capture_post_table, idtab::count), 1u);
    EXPECT_EQ(gcall<entry::post_list_contains_id>(ctx, get(wobj::root_of(p), oroot::id)), 1u) << "the display lists the post";
    gcall<entry::capture_post_delete>(ctx, p);
    EXPECT_EQ(entry::capture_post_count.get(), 0);
    EXPECT_EQ(get(entry::capture_post_table, idtab::count), 0u);
    EXPECT_EQ(get(u32{entry::post_list}, dlist::count), 0u);
}

TEST_F(CapturePostWorldTest, ViewCountIsBoundedByTheFourViewMasks) {
    for (const auto& [locals, views] : {std::pair{0, 0u}, {3, 3u}, {4, 4u}, {6, 4u}}) {
        entry::local_player_count.set(locals);
        const u32 p = make();
        EXPECT_EQ(get(p, cpw::view_count), views) << locals;
        gcall<entry::capture_post_delete>(ctx, p);
    }
}

TEST_F(CapturePostWorldTest, StateMessagesMoveTheOwnerCountsAndAnnounce) {
    const u32 p = make();
    EXPECT_EQ(state(p, 0), 1u);
    EXPECT_EQ(get(p, cpw::owner), 0u);
    EXPECT_EQ(count(0), 1);
    EXPECT_TRUE(sent().empty()) << "the first owner is not announced";
    EXPECT_EQ(get(p, cpw::hold_max), 8.0f);
    EXPECT_EQ(get(p, cpw::hold), 3.0f);
    EXPECT_EQ(get(p, cpw::capturing_team), 1u);
    EXPECT_EQ(get(p, cpw::last_unit_id), 5000u);
    EXPECT_EQ(get(p, cpw::status), 6u);
    // The map markers' mirror keeps the post's state under the message's id.
    const u32 mirrored = key0_table_find(entry::sector_state_table, MSG_ID);
    ASSERT_NE(mirrored, 0u);
    EXPECT_EQ(rd32(mirrored + 16), 3u) << "kind";
    EXPECT_EQ(rd32(mirrored + 20), 6u) << "status";

    struct Step {
        u32 owner, kind;
        const char* sent;  // "" for nothing
        i32 side0, side1;
    };
    const Step steps[] = {
        {0, 3, "", 1, 0},                                  // the same owner: nothing changes
        {4, 3, "8d 428876352 0 1 1", 0, 0},                // lost (0x19902240)
        {0, 2, "8d 2626307952 0 1 0", 1, 0},               // taken, a small post (0x9C8A4770)
        {4, 5, "8d 509005553 0 1 1", 0, 0},                // lost, another kind (0x1E56CEF1)
        {1, 3, "8d 403757036 0 1 1", 0, 1},                // the enemy took it (0x1810D7EC)
        {4, 3, "", 0, 0},                                  // the enemy lost it: nothing for us
        {1, 4, "8d 36672597 0 1 1", 0, 1},                 // the enemy took another kind (0x022F9455)
        {0, 3, "8d 3971905658 0 1 0", 1, 0},               // taken from the enemy (0xECBE787A)
    };
    for (const Step& s : steps) {
        g_log.clear();
        set(p, cpw::kind, s.kind);
        state(p, s.owner, s.kind);
        const std::vector<std::string> got = sent();
        EXPECT_EQ(got.empty() ? std::string() : got[0], std::string(s.sent)) << s.owner << " kind " << s.kind;
        EXPECT_EQ(count(0), s.side0) << s.owner;
        EXPECT_EQ(count(1), s.side1) << s.owner;
    }
    gcall<entry::capture_post_delete>(ctx, p);
}

TEST_F(CapturePostWorldTest, ShortStatePayloadIsDroppedAndFlagsAreMapped) {
    const u32 p = make();
    EXPECT_EQ(state(p, 0, 3, 0, cpost::payload::size - 4), 1u);
    EXPECT_EQ(get(p, cpw::owner), 5u) << "a short payload changes nothing";
    EXPECT_EQ(count(0), 0);
    struct Case {
        u32 bits, flags;
    };
    for (const Case& c : {Case{1, 2}, Case{2, 1}, Case{4, 8}, Case{8, 4}, Case{0xA, 5}, Case{0, 0}}) {
        state(p, 0, 3, c.bits);
        EXPECT_EQ(get(p, cpw::flags), c.flags) << c.bits;
    }
    gcall<entry::capture_post_delete>(ctx, p);
}

TEST_F(CapturePostWorldTest, MarkerRecordAndSpecialPosts) {
    const u32 p = make();
    constexpr u32 REC = S + 0x2C00, SECOND = REC + 0x40;
    // The marker's value comes from an inherited query whose slot only the image gives: until it
    // is known the marker stops there, naming it. The test's table keeps it apart from the team
    // query.
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::capture_post_marker_info>(ctx, p, SECOND, REC); }),
              "constant: capture_post_marker_value_slot is read, but its value in the game image is not known yet");
    constexpr u32 VALUE_SLOT = 0x1F0, M_MARK = FN + 0x60;
    entry::capture_post_marker_value_slot.set(VALUE_SLOT);
    put_word(WT + VALUE_SLOT, M_MARK);
    register_double(M_MARK, [](CpuContext& c, u32) { c.v0() = 55; });
    struct Case {
        u32 kind, status, flags;
        u32 marker, bits;
        u32 special;
    };
    const Case cases[] = {
        {3, 0, 0, 6, 0xF3, 0},     // plain
        {3, 1, 0, 3, 0xF3, 0},     // a status
        {3, 1, 4, 9, 0xF3, 0},     // hidden wins
        {2, 0, 0, 8, 0xF3, 1},     // bit 4 and bit 5
        {1, 0, 0, 8, 0xE3, 1},     // bit 5 only
    };
    for (const Case& c : cases) {
        set(p, cpw::kind, c.kind);
        set(p, cpw::status, c.status);
        set(p, cpw::flags, c.flags);
        put_words(REC, {0, 0, 0xC4});
        // The operation's second argument is not read: the record is the third, as for every
        // class that answers the marker query.
        put_words(SECOND, {0x5A5A5A5Au, 0x5A5A5A5Au, 0x5A5A5A5Au});
        gcall<entry::capture_post_marker_info>(ctx, p, SECOND, REC);
        EXPECT_EQ(rd32(SECOND), 0x5A5A5A5Au) << c.kind;
        EXPECT_EQ(rd32(SECOND + 4), 0x5A5A5A5Au) << c.kind;
        EXPECT_EQ(rd32(SECOND + 8), 0x5A5A5A5Au) << c.kind;
        EXPECT_EQ(rd32(REC), c.marker) << c.kind;
        EXPECT_EQ(rd32(REC + 4), 55u);
        EXPECT_EQ(rd32(REC + 8), c.kind == 3 ? 0xC3u : c.bits) << c.kind;
        EXPECT_EQ(gcall<entry::capture_post_is_special>(ctx, p), c.special) << c.kind;
    }
    gcall<entry::capture_post_delete>(ctx, p);
}

TEST_F(CapturePostWorldTest, SideCountsTakeSidesZeroAndOneOnly) {
    for (const u32 side : {0u, 1u, 2u, 5u}) gcall<entry::capture_post_side_count_inc>(ctx, side);
    EXPECT_EQ(count(0), 1);
    EXPECT_EQ(count(1), 1);
    gcall<entry::capture_post_side_count_dec>(ctx, 1u);
    gcall<entry::capture_post_side_count_dec>(ctx, 7u);
    EXPECT_EQ(count(1), 0);
}
TEST_F(CapturePostWorldTest, PausedLateStepStopsTheSoundAndDoesNothingElse) {
    const u32 p = make();
    entry::game_delta.set(0.0f);
    entry::frame_time.set(0.5f);  // the real frame time runs on while the game is paused
    set(p, cpw::sound, 3);
    set(p, cpw::pulse_timer, 1.5f);
    gcall<entry::capture_post_late_step>(ctx, p);
    EXPECT_EQ(get(p, cpw::sound), -1) << "stopped at once";
    EXPECT_EQ(get(p, cpw::pulse_timer), 1.5f);
    gcall<entry::capture_post_delete>(ctx, p);
}

// While the game runs (its step is not 0) the late step shows the post in every local view: the
// effects at both model points, the hold animation's track on the post's model and the beam; a
// post whose visuals are hidden gets none of them.
TEST_F(CapturePostWorldTest, RunningLateStepShowsThePostInEveryView) {
    // The image's constants and model point keys of the post's late step, stood in for: a test has no
    // image for a rule to search (two of the sound's have one; the others none, so a real run stops at
    // their first read). Unit fractions, scales and ranges the expectations below are computed from.
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::capture_beams_full, 1.0f},          {&entry::capture_beam_width_scale, 2.0f},
        {&entry::capture_beam_base_width, 0.5f},     {&entry::capture_beam_reset_length, 0.25f},
        {&entry::capture_beam_pulse_duration, 1.0f}, {&entry::capture_beam_pulse_cap, 1.0f},
        {&entry::capture_beam_pulse_frequency, 1.0f}, {&entry::capture_beam_growth, 4.0f},
        {&entry::capture_beam_ray_range, 100.0f},    {&entry::fxreg_initial_factor, 1.0f},
        {&entry::capture_sound_full, 1.0f},          {&entry::capture_sound_pitch_scale, 0.5f},
        {&entry::capture_sound_fade_rate, 1.0f},     {&entry::capture_models_full, 1.0f},
    };
    for (const auto& [var, v] : consts) var->set(v);
    entry::capture_post_point_a.set(0x00A1u);
    entry::capture_post_point_b.set(0x00B2u);
    // The image's effect key tables and team models (none), at their stand-in places.
    for (const ImageData* d : {&entry::capture_post_keys_a, &entry::capture_post_keys_b, &entry::capture_post_keys_b_neutral,
                               &entry::capture_post_team_models})
        image_data_stand_in(*d);
    entry::anim_phase_max.set(1.0f);  // the image's bound of a track's phase
    entry::game_delta.set(0.5f);
    entry::frame_time.set(0.0f);  // the real frame time plays no part
    gcall<entry::fxreg_reset>(ctx);
    constexpr u32 HOLD_CLIP = 0xCB236B5Fu;
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        const u32 p = make();
        const u32 inst = give_model(wobj::model_of(p));
        state(p, 0);
        set(p, cpw::ground_distance, 3.0f);
        if (hidden) set(p, cpw::flags, get(p, cpw::flags) | cpw::F_HIDDEN);
        const u32 effects_before = get(entry::effect_table, ktab::element_count);
        gcall<entry::capture_post_late_step>(ctx, p);
        ASSERT_EQ(get(p, cpw::view_count), 2u);
        // No definition is filed under the posts' keys, so each effect asked for stays listed
        // without starting: two points in each of the two views.
        EXPECT_EQ(get(entry::effect_table, ktab::element_count) - effects_before, hidden ? 0u : 4u) << "effects asked for";
        const u32 found = gcall<entry::keyed_tree_find>(ctx, inst + minst::tracks, HOLD_CLIP, 1u);
        EXPECT_EQ(found != 0, !hidden) << "the hold animation's track";
        if (found != 0) {
            EXPECT_EQ(get(rd32(found), atrack::clip_key), HOLD_CLIP);
            EXPECT_FLOAT_EQ(get(rd32(found), atrack::phase), 3.0f / 8.0f) << "the hold shown";
        }
        EXPECT_EQ(entry::fxreg_count.get(), hidden ? 0u : 2u) << "one beam per view";
        if (found != 0) {
            // The next step finds the track it started in the instance's track tree and starts
            // no second one under the same key.
            const u32 track = rd32(found);
            const i32 tracks = get(inst + minst::tracks, ktree::count);
            gcall<entry::capture_post_late_step>(ctx, p);
            EXPECT_EQ(get(inst + minst::tracks, ktree::count), tracks);
            EXPECT_EQ(rd32(gcall<entry::keyed_tree_find>(ctx, inst + minst::tracks, HOLD_CLIP, 1u)), track);
        }
        gcall<entry::capture_post_delete>(ctx, p);
    }
}

TEST_F(CapturePostWorldTest, BeamsPerViewKeepTheirEntryAndRestartOnANewRelation) {
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::capture_beams_full, 1.0f},         {&entry::capture_beam_width_scale, 2.0f},
        {&entry::capture_beam_base_width, 0.5f},    {&entry::capture_beam_reset_length, 0.25f},
        {&entry::capture_beam_pulse_duration, 1.0f}, {&entry::capture_beam_pulse_cap, 1.0f},
        {&entry::capture_beam_pulse_frequency, 1.0f}, {&entry::capture_beam_growth, 4.0f},
        {&entry::capture_beam_ray_range, 100.0f},   {&entry::fxreg_initial_factor, 1.0f},
    };
    for (const auto& [var, v] : consts) var->set(v);
    entry::game_delta.set(0.5f);
    gcall<entry::fxreg_reset>(ctx);
    const u32 p = make();
    give_model(wobj::model_of(p));
    state(p, 0);
    set(p, cpw::ground_distance, 3.0f);  // measured before
    gcall<entry::capture_post_beams_update>(ctx, p);
    ASSERT_EQ(entry::fxreg_count.get(), 2u);
    const u32 serials = get(p, cpw::beams);
    const u32 first[2] = {rd32(serials), rd32(serials + 4)};
    const u32 e0 = gcall<entry::fxreg_find_index>(ctx, first[0]), e1 = gcall<entry::fxreg_find_index>(ctx, first[1]);
    EXPECT_EQ(get(e0, fxent::flags) & 0x3Cu, 4u) << "view 0's bit";
    EXPECT_EQ(get(e1, fxent::flags) & 0x3Cu, 8u) << "view 1's bit";
    EXPECT_EQ(get(e0, fxent::def), u32{image_data_stand_in(entry::capture_beam_style_friendly)}) << "the player of view 0 owns it";
    EXPECT_EQ(get(e1, fxent::def), u32{image_data_stand_in(entry::capture_beam_style_neutral)}) << "view 1 has no player";
    EXPECT_FLOAT_EQ(get(e0, fxent::length), 3.0f);
    EXPECT_EQ(get(e0, fxent::flags) & fxent::HIDDEN, 0u);

    gcall<entry::capture_post_beams_update>(ctx, p);
    EXPECT_EQ(entry::fxreg_count.get(), 2u) << "each view keeps its beam";
    EXPECT_EQ(rd32(serials), first[0]);

    state(p, 1);  // the enemy takes it: view 0 restarts short, with a pulse
    gcall<entry::capture_post_beams_update>(ctx, p);
    EXPECT_EQ(get(e0, fxent::def), u32{image_data_stand_in(entry::capture_beam_style_enemy)});
    EXPECT_FLOAT_EQ(get(e0, fxent::length), 0.25f);
    EXPECT_FLOAT_EQ(get(p, cpw::pulse_timer), 0.5f) << "set for the pulse, then run down once by view 1";
    entry::game_delta.set(0.25f);
    gcall<entry::capture_post_beams_update>(ctx, p);
    EXPECT_FLOAT_EQ(get(e0, fxent::length), 1.25f) << "grows by the rate times the frame";
    const float g = 3.0f / 8.0f;
    EXPECT_NEAR(get(e0, fxent::width_factor_a), (g * 2.0f + 0.5f) * (std::sin(0.25f) * 0.5f + 1.0f), 1e-5f);
    EXPECT_FLOAT_EQ(get(p, cpw::pulse_timer), 0.0f);

    // A game mode with the zone test: the beam point lies in no zone of the level's zone set (none
    // is loaded), so every view's beam is hidden.
    entry::mode_flags.set(entry::mode_flags.get() | 8u);
    gcall<entry::capture_post_beams_update>(ctx, p);
    EXPECT_NE(get(e0, fxent::flags) & fxent::HIDDEN, 0u);
    EXPECT_NE(get(e1, fxent::flags) & fxent::HIDDEN, 0u);

    gcall<entry::capture_post_delete>(ctx, p);
    EXPECT_EQ(entry::fxreg_count.get(), 0u) << "the destructor takes the beams out";
}

// The unmeasured mark is read for each view (its compare and the beam's direction): a post with
// no views steps its beams with the mark still unknown, one with views cannot.
TEST_F(CapturePostWorldTest, BeamsReadTheUnmeasuredMarkOnlyForAView) {
    entry::capture_beams_full.set(1.0f);
    entry::game_delta.set(0.5f);
    gcall<entry::fxreg_reset>(ctx);
    for (const auto& [locals, reads] : {std::pair{0, false}, {2, true}}) {
        SCOPED_TRACE(locals);
        entry::local_player_count.set(locals);
        const u32 p = make();
        give_model(wobj::model_of(p));
        guest_constant_mark_unknown(entry::capture_beam_unmeasured);
        const std::string m = fatal_message_of([&] { gcall<entry::capture_post_beams_update>(ctx, p); });
        EXPECT_EQ(m.find("capture_beam_unmeasured is read") != std::string::npos, reads) << m;
        entry::capture_beam_unmeasured.set(-1000.0f);
        gcall<entry::capture_post_delete>(ctx, p);
    }
    EXPECT_EQ(entry::fxreg_count.get(), 0u);
}

TEST_F(CapturePostWorldTest, TintedCloneNeedsANewKeyAndABase) {
    constexpr u32 COLOUR = S + 0x2C00;
    EXPECT_EQ(gcall<entry::effect_clone_tinted>(ctx, 0x1111u, 0u, COLOUR), 0u) << "no new key";
    EXPECT_EQ(gcall<entry::effect_clone_tinted>(ctx, 0x1111u, 0x2222u, COLOUR), 0u) << "no base definition";
}
}  // namespace
}  // namespace replicated_level_capture_post_world_unit_test
