// The vehicles' halt and level components: construction on a live or a departing vehicle, the
// halt entry and its end, the level entry (refused while held, the heading-only reference), the
// level component's end on local and remote vehicles, and the start message it accepts.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/flow/registry_file.h"
#include "tests/hud/hud_player.h"
#include "tests/support/standing_body.h"
#include "tests/support/guest_fixture.h"

namespace entities_vehicle_components_unit_test {
namespace {

using namespace vehicle;

constexpr u32 S = 0x09500000u;
constexpr u32 COMP_FN = S + 0x1000;  // code addresses of the component classes' unbuilt methods
constexpr u32 ENT_T = S + 0x400;     // the vehicle's primary table
constexpr u32 FN_E = S + 0x2000;     // ... and its methods
constexpr u32 ENT = S + 0x4000;
// Offsets of the model part and the id part inside the vehicle. SetUp writes them below the
// vehicle's table, and the registry reference and the removal flag live in the id part.
constexpr u32 MODEL_AT = 1296, ID_AT = 1564;
constexpr u32 POS = S + 0x6000, ROT = S + 0x6010, MSG = S + 0x6100, PAYLOAD = S + 0x6140;
constexpr u32 VEHICLE_ID = 4321, HUD_ID = 55, HUD_TEXTS = S + 0x7000;
constexpr u32 PLAYER = S + 0x6200, PLAYER_VT = S + 0x6400;  // the player of HUD id 55
constexpr u32 NOTICE_KIND = 2, NOTICE_TEXT = 0xF188FDA7u;  // the level notice, in the HUD text group
constexpr u32 HALT_CLIP = 0x0C11Au;
constexpr u32 CLASS_KIND = 0x5A5A00B1u, CLASS_NAME = 0xB1;  // the vehicle's class entry
constexpr u32 HALT_ID = 0xE7A3A175u, LEVEL_ID = 0x409B8404u;
// DRIVEN and HELD have the same value but belong to different words: DRIVEN is tested in the
// vehicle's flags, HELD is set in flags_b. Mixing up the words would still compile.
constexpr u32 OUT_OF_LEVEL = 0x800000, DRIVEN = 0x8, HELD = 0x8;

std::vector<std::string> g_log;
// g_keeps_level is what the vehicle answers from slot 676 when the level component's end asks
// whether it is level enough. Nonzero means it is.
u32 g_keeps_level = 0, g_hud = 0;  // g_hud: the notification panel of the HUD record

// Stands in for the vehicle's methods and logs just slots 56 and 684. An empty log therefore means
// that neither the HUD id nor the entry hook was asked for, whatever else was called.
void vehicle_method(CpuContext& c, u32 entry) {
    const u32 slot = entry - FN_E;
    c.v0() = 0;
    if (slot == 56) {  // the vehicle's HUD id: the level end asks it before the record lookup
        g_log.push_back("hud id " + std::to_string(HUD_ID));
        c.v0() = HUD_ID;
    } else if (slot == 312) c.v0() = ROT;
    else if (slot == 316) c.v0() = POS;
    else if (slot == 676) c.v0() = g_keeps_level;
    else if (slot == 684) g_log.push_back("684");
}

class VehicleComponentTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_keeps_level = 0;
        guest_fill(S, 0, 0x8000);
        // The component classes' tables as the image has them: their other methods are not built.
        for (const u32 t : {u32{entry::vehicle_halt_component_vtable}, u32{entry::vehicle_level_component_vtable}})
            for (u32 slot = 0; slot < 0x80; slot += 4) put_word(t + slot, COMP_FN + slot);
        for (u32 slot = 0; slot < 0x80; slot += 4) register_double(COMP_FN + slot, [](CpuContext& c, u32) { c.v0() = 0; });
        for (u32 slot = 0; slot < 0x300; slot += 4) {
            put_word(ENT_T + slot, FN_E + slot);
            register_double(FN_E + slot, vehicle_method);
        }
        put_word(ENT_T - 12, MODEL_AT);
        put_word(ENT_T - 16, ID_AT);
        set(ENT, world_obj::vtable, ENT_T);
        set(ENT + ID_AT, oroot::id, VEHICLE_ID);
        // The vehicle's class entry in the registry names the halt clip (reference 0x11145057).
        {
            // The registry must be loaded before a component is built, because the halt
            // constructor takes its clip from the vehicle's class entry. The kind and name here
            // have to match the two reference fields written to the vehicle below.
            flow_registry::RegistryFile f;
            f.start(1).type(CLASS_KIND, 1).entry(CLASS_NAME, 1).ref_prop(0x11145057u, HALT_CLIP, 0);
            flow_registry::load(ctx, f);
            set(ENT + ID_AT, oroot::ref_category, CLASS_KIND);
            set(ENT + ID_AT, oroot::ref_name, CLASS_NAME);
        }
        set(ENT + MODEL_AT, mobj::level, 1.0f);
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        rotation({1, 0, 0, 0, 1, 0, 0, 0, 1});
        // Three different coordinates, so a reference position with swapped or repeated axes would
        // not pass.
        put_words(POS, {f2u(1.0f), f2u(2.0f), f2u(3.0f)});
        put_float(entry::quat_unit.addr, 1.0f);
        put_float(entry::quat_half.addr, 0.5f);
        put_float(entry::component_turn_full.addr, 1.0f);
        put_float(entry::component_turn_slack.addr, 0.001f);
        // The duration a posted notice should carry. It differs from the 9.0 of the notice that a
        // test posts itself, so the two can be told apart.
        entry::vehicle_level_notice_value.set(2.5f);

        // The display started for real; the player of the vehicle's HUD id, in slot 0, finds its
        // record.
        g_hud = hud_test::hud_start_panel(ctx, HUD_TEXTS);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null panel.
        ASSERT_NE(g_hud, 0u);
        // The level end gets from the vehicle's HUD id to this player, and from the player's slot
        // to the HUD record. Changing the slot is how a later case takes the record away.
        hud_test::hud_player_put(ctx, PLAYER, PLAYER_VT, HUD_ID);
        holder = gcall<entry::cxx_operator_new>(ctx, compholder::size);
        gcall<entry::component_holder_init>(ctx, holder, ENT);
        set(ENT, controllable::components, holder);
    }

    // Writes the matrix the vehicle's method hands out, nine floats in row order. This is separate
    // from the orientation stored in the vehicle itself, which is what the body receives.
    void rotation(std::initializer_list<float> m) {
        u32 i = 0;
        for (const float v : m) put_float(ROT + 4 * i++, v);
    }
    // Allocates a component on the game's heap and runs the given constructor with the shared
    // holder. The constructor files it there under its id.
    u32 make(const GuestEntry& ctor) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, acomp::size);
        gcall_addr(ctx, ctor.addr, c, holder);
        return c;
    }
    // Sets the removal bit and leaves the other flags as they are. Code that asks for a live
    // vehicle treats it as gone from here on.
    void depart() { set(ENT + ID_AT, oroot::flags, get(ENT + ID_AT, oroot::flags) | oroot::REMOVING); }
    // The level notice's slot on the panel.
    static u32 notice_slot() {
        // The notice kind is first mapped to a channel, and the panel keeps one 4-byte pool
        // pointer per channel. The address returned is the first slot of that pool.
        const u32 pool = rd32(get(g_hud, npanel::channel_data) + 4 * notify_test::CHANNEL_OF[NOTICE_KIND]);
        return get(pool, npool::slots);
    }
    // Joins the entries with "; " and empties the log, so a check covers what happened since the
    // previous call. Asking twice in a row gives an empty string the second time.
    std::string log() {
        std::string s;
        for (const auto& l : g_log) s += (s.empty() ? "" : "; ") + l;
        g_log.clear();
        return s;
    }

    u32 holder = 0;
};

TEST_F(VehicleComponentTest, ConstructionOnALiveVehicleTakesTheClipAndTheLayerBits) {
    const u32 h = make(entry::vehicle_halt_component_init);
    EXPECT_EQ(get(h, acomp::vtable), u32{entry::vehicle_halt_component_vtable});
    EXPECT_EQ(get(h, acomp::id), HALT_ID);
    EXPECT_EQ(get(h, acomp::layer_key), 0xC052BFB6u);
    // The clip is not passed to the constructor, so this value can have come only from the
    // registry entry loaded in SetUp.
    EXPECT_EQ(get(h, acomp::clip), HALT_CLIP);
    EXPECT_EQ(get(h, acomp::clip_flags) & 0x300000u, 0x300000u);
    EXPECT_EQ(get(h, acomp::flags) & acomp::LEAVE_WHEN_DONE, 0u);
    const u32 l = make(entry::vehicle_level_component_init);
    EXPECT_EQ(get(l, acomp::vtable), u32{entry::vehicle_level_component_vtable});
    EXPECT_EQ(get(l, acomp::id), LEVEL_ID);
    EXPECT_EQ(get(l, acomp::clip_flags) & 0x300000u, 0x300000u);
    // Both are filed in the holder under their ids.
    EXPECT_EQ(gcall<entry::component_lookup>(ctx, holder, HALT_ID), h);
    EXPECT_EQ(gcall<entry::component_lookup>(ctx, holder, LEVEL_ID), l);
}

TEST_F(VehicleComponentTest, ADepartingVehicleGivesClipZeroAndEveryMethodAnswersZero) {
    // The vehicle departs before either component is built, so the constructors themselves meet
    // it: the halt clip becomes 0 and the bits 0x300000 stay off.
    depart();
    const u32 h = make(entry::vehicle_halt_component_init);
    const u32 l = make(entry::vehicle_level_component_init);
    EXPECT_EQ(get(h, acomp::clip), 0u);
    EXPECT_EQ(get(h, acomp::clip_flags) & 0x300000u, 0u);
    set(ENT, flags, OUT_OF_LEVEL);
    set(ENT, word992, 7u);
    // The vehicle is out of level here, a state in which the query answers 1 for a live vehicle.
    // The 0 is therefore the departing vehicle's doing.
    EXPECT_EQ(gcall<entry::vehicle_halt_flag_query>(ctx, h), 0u);
    EXPECT_EQ(gcall<entry::vehicle_halt_enter>(ctx, h, 0u), 0u);
    EXPECT_EQ(gcall<entry::vehicle_level_enter>(ctx, l, 0u), 0u);
    gcall<entry::vehicle_halt_reset>(ctx, h);
    gcall<entry::level_component_reset>(ctx, l);
    // The 7 is a marker that none of the modes tested here uses. Finding it and the flags
    // unchanged shows that neither the entries nor the resets wrote to the vehicle.
    EXPECT_EQ(get(ENT, word992), 7u);
    EXPECT_EQ(get(ENT, flags), OUT_OF_LEVEL);
    EXPECT_EQ(log(), "");
}

TEST_F(VehicleComponentTest, HaltEntrySetsModeOneAndItsEndStandsTheVehicle) {
    const u32 h = make(entry::vehicle_halt_component_init);
    set(ENT, flags, OUT_OF_LEVEL | 0x1u);
    // Velocity and blend time start nonzero, so the zeros checked after the entry prove that it
    // cleared them.
    for (u32 i = 0; i < 3; ++i) wrf(ENT + local_velocity + 4 * i, 4.0f);
    set(h, acomp::blend_time, 0.5f);
    set(ENT, voice_912, -1);  // no loop voice yet; the class names no sound, so none starts
    EXPECT_EQ(gcall<entry::vehicle_halt_flag_query>(ctx, h), 1u);
    gcall<entry::vehicle_halt_enter>(ctx, h, 0u);
    // The flags go from 0x800001 to 0x9: the entry drops the out-of-level bit, adds DRIVEN and
    // leaves the unrelated 0x1 alone.
    EXPECT_EQ(get(ENT, flags), 0x1u | DRIVEN);
    EXPECT_EQ(get(ENT, word992), 1u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(ENT + local_velocity + 4 * i), 0.0f);
    EXPECT_EQ(get(h, acomp::blend_time), 0.0f);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(get(ENT, voice_912), -1);
    // The query follows the out-of-level bit: it answered 1 before the entry and answers 0 now
    // that the entry has cleared it.
    EXPECT_EQ(gcall<entry::vehicle_halt_flag_query>(ctx, h), 0u);

    // The end hands the vehicle's turn to its body: a body of its own and a turn of 0.5 about y.
    entry::sim_world_step_scale.set(1.0f);
    const u32 body_handle = S + 0x7000;
    // The vehicle gets its body after the entry has been checked, because the finish is the step
    // that needs one to hand the turn to.
    standing_body::give(ENT, body_handle);
    const float c = std::cos(0.5f), sn = std::sin(0.5f);
    const float turn[9] = {c, 0.0f, sn, 0.0f, 1.0f, 0.0f, -sn, 0.0f, c};
    for (u32 i = 0; i < 9; ++i) wrf(ENT + orientation + 4 * i, turn[i]);
    // The finish returns the mode to 0, drops DRIVEN, marks the view as captured and the component
    // as finished, and passes the stored orientation to the body.
    gcall<entry::vehicle_halt_finish>(ctx, h);
    EXPECT_EQ(get(ENT, word992), 0u);
    EXPECT_EQ(get(ENT, flags) & DRIVEN, 0u);
    EXPECT_EQ(get(ENT, view_captured), 1u);
    EXPECT_EQ(log(), "");
    // The rotation is read back through the body's own getter, so the check shows that the turn
    // arrived there and not just that the vehicle still holds it.
    const u32 got = gcall<entry::simbody_get_rotation>(ctx, body_handle);  // as the body answers it
    for (u32 i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(rdf(got + 4 * i), turn[i]) << "the body took the turn, " << i;
    EXPECT_NE(get(h, acomp::flags) & acomp::FINISHED, 0u);
}

TEST_F(VehicleComponentTest, AHeldVehicleRefusesTheLevelEntry) {
    const u32 l = make(entry::vehicle_level_component_init);
    set(ENT, flags_b, HELD);
    set(ENT, word992, 3u);
    // The refusal has to come before any side effect: mode 3 survives, DRIVEN stays off, the hook
    // is not called and no reference is taken.
    EXPECT_EQ(gcall<entry::vehicle_level_enter>(ctx, l, 0u), 0u);
    EXPECT_EQ(get(ENT, word992), 3u);
    EXPECT_EQ(get(ENT, flags), 0u);
    EXPECT_EQ(log(), "") << "neither the entry hook nor the body is asked";
    EXPECT_EQ(get(l, acomp::flags) & acomp::REFERENCE_TAKEN, 0u);
}

TEST_F(VehicleComponentTest, TheLevelReferenceKeepsOnlyTheHeading) {
    const float nan = std::nanf("");
    const float c = std::cos(0.5f), s = std::sin(0.5f), cp = std::cos(0.3f), sp = std::sin(0.3f);
    struct Case {
        const char* what;
        std::vector<float> m;
        // A turn about the vertical axis has the quaternion (0, sin, 0, cos) of half its angle.
        // The yaw of 0.5 gives 0.25 here, so y is about 0.247 and w about 0.969.
        float half_yaw;  // of the expected turn about the vertical axis
    };
    // In the first case the pitch of 0.3 must vanish and the yaw remain. Straight up and straight
    // down leave no heading, so the reference is the unit turn. The last matrix does hold a yaw of
    // 0.5, yet the NaN in its sixth element must also lead to the unit turn and not spread into
    // the quaternion.
    const Case cases[] = {
        // Yaw 0.5 after a pitch of 0.3: rows of Ry·Rx.
        {"yawed and pitched", {c, s * sp, s * cp, 0, cp, -sp, -s, c * sp, c * cp}, 0.25f},
        {"straight down", {1, 0, 0, 0, 0, 1, 0, -1, 0}, 0.0f},
        {"straight up", {1, 0, 0, 0, 0, -1, 0, 1, 0}, 0.0f},
        {"no number where the pitch is read", {c, 0, s, 0, 1, nan, -s, 0, c}, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const u32 l = make(entry::vehicle_level_component_init);
        u32 i = 0;
        for (const float v : k.m) put_float(ROT + 4 * i++, v);
        // The entry hands the vehicle's turn (a marker turn here) to its body.
        standing_body::give(ENT, S + 0x7000);
        for (u32 j = 0; j < 9; ++j) wrf(ENT + orientation + 4 * j, j % 4 == 0 ? 1.0f : 0.0f);
        // A single 0.25 off the diagonal marks the stored orientation. It is not in the matrices
        // of the cases, so finding it in the body shows that the vehicle's own orientation was
        // handed over and not the levelled reference.
        wrf(ENT + orientation + 4, 0.25f);
        EXPECT_EQ(gcall<entry::vehicle_level_enter>(ctx, l, 0u), 1u);
        EXPECT_EQ(get(ENT, word992), 2u);
        EXPECT_NE(get(ENT, flags) & DRIVEN, 0u);
        // The entry hook is called exactly once, and the HUD id is not asked for on entry.
        EXPECT_EQ(log(), "684");
        EXPECT_FLOAT_EQ(rdf(gcall<entry::simbody_get_rotation>(ctx, S + 0x7000u) + 4), 0.25f) << "the body took the turn";
        set(ENT, world_obj::sim_handle, 0u);
        for (u32 j = 0; j < 3; ++j) EXPECT_EQ(rdf(l + acomp::reference_position + 4 * j), rdf(POS + 4 * j));
        const u32 q = l + acomp::reference_rotation;
        EXPECT_NEAR(rdf(q + 0), 0.0f, 1e-5f);
        // A quaternion and its negative describe the same turn, so y and w are compared without
        // their signs. The near-zero x and z are what show that pitch and roll are gone.
        EXPECT_NEAR(std::fabs(rdf(q + 4)), std::sin(k.half_yaw), 1e-4f);
        EXPECT_NEAR(rdf(q + 8), 0.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(rdf(q + 12)), std::cos(k.half_yaw), 1e-4f);
        set(ENT, flags, 0u);
        // The component is destroyed so that the next case can build another with the same id in
        // the same holder.
        gcall<entry::component_base_destroy>(ctx, l);
    }
}

TEST_F(VehicleComponentTest, TheLevelEndTakesTheHudPathOnlyWhenOutOfLevel) {
    struct Case {
        const char* what;
        bool local, out_before;
        u32 keeps, player_slot;  // a slot past the display's one record has none
        bool showing;  // the notice shows already (and has been shown for a while)
        const char* log;
        bool posted, out_after;
    };
    // The out-of-level flag leads to the HUD path on a remote vehicle too, but the level test
    // counts on a local one alone: with slot 676 answering 0, the remote vehicle in the first case
    // stays in level and the local one in the third becomes out of level. An already showing
    // notice or a missing record stops the post, not the change of state.
    const Case cases[] = {
        {"remote, level", false, false, 0, 0, false, "", false, false},
        {"remote, out of level", false, true, 0, 0, false, "hud id 55", true, true},
        {"local, not level enough", true, false, 0, 0, false, "hud id 55", true, true},
        {"local, level enough", true, false, 1, 0, false, "", false, false},
        {"the notice shows already", false, true, 0, 0, true, "hud id 55", false, true},
        {"no HUD record", false, true, 0, 1, false, "hud id 55", false, true},
    };
    const u32 l = make(entry::vehicle_level_component_init);
    // The slot's address is fetched once and used for the whole table of cases; clearing the panel
    // empties the slot and does not move it.
    const u32 s = notice_slot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(ENT, controllable::control_flags, c.local ? controllable::LOCAL_CONTROL : 0u);
        set(ENT, flags, c.out_before ? OUT_OF_LEVEL : 0u);
        set(ENT, word992, 2u);
        set(ENT, assist_yaw, 1.0f);
        wrf(ENT + local_velocity, 3.0f);
        // This answer matters in the local cases. The remote ones get 0 as well, which must not
        // push them out of level.
        g_keeps_level = c.keeps;
        set(PLAYER, lpc::slot, c.player_slot);
        // The panel is emptied first, or a notice posted by the case before would count as already
        // showing and block the new one.
        gcall<entry::notify_panel_clear_all>(ctx, g_hud, 1u);
        if (c.showing) {
            // The notice is posted with the same kind and keys as the component's own, but lasts
            // 9.0, and one update ages it by 0.25. A second post would put 2.5 and 0 in their
            // place, so both numbers must survive the release.
            gcall<entry::hud_notify_keyed>(ctx, g_hud, NOTICE_KIND, NOTICE_TEXT, HUD_TEXT_GROUP, 1u, 9.0f);
            entry::game_delta.set(0.25f);
            gcall<entry::notify_panel_update>(ctx, g_hud);
        }
        gcall<entry::vehicle_level_release>(ctx, l);
        EXPECT_EQ(log(), c.log);
        if (c.posted) {
            EXPECT_EQ(get(s, nslot::active), 1);
            EXPECT_EQ(get(s, nslot::kind), NOTICE_KIND);
            EXPECT_EQ(get(s, nslot::key_a), NOTICE_TEXT);
            EXPECT_EQ(get(s, nslot::key_b), HUD_TEXT_GROUP);
            EXPECT_EQ(get(s, nslot::duration), 2.5f) << "the notice's duration from its tunable";
            EXPECT_EQ(get(s, nslot::elapsed), 0.0f);
        } else if (c.showing) {
            EXPECT_EQ(get(s, nslot::duration), 9.0f) << "the showing notice is not posted again";
            EXPECT_EQ(get(s, nslot::elapsed), 0.25f);
        } else {
            EXPECT_EQ(get(s, nslot::active), 0);
        }
        // The mode returns to 0 on both paths, from the 2 that the entry would have set.
        EXPECT_EQ(get(ENT, word992), 0u);
        EXPECT_EQ((get(ENT, flags) & OUT_OF_LEVEL) != 0, c.out_after);
        EXPECT_EQ(get(ENT, assist_yaw), 0.0f) << "both paths clear the steering assist";
        // The flags were rewritten at the start of the case, so SETTLED can only come from this
        // release. It is set when the vehicle ends in level and absent when it ends out of level.
        EXPECT_EQ((get(ENT, flags) & vehicle::SETTLED) != 0, !c.out_after) << "in level it settles where it stands";
        // The out-of-level path clears the 3.0 written above; the path that stays in level leaves
        // it.
        EXPECT_EQ(rdf(ENT + local_velocity) == 0.0f, c.out_after) << "no body: its local velocity stays";
    }
}

TEST_F(VehicleComponentTest, TheLevelComponentAcceptsOnlyItsOwnStartMessage) {
    const u32 l = make(entry::vehicle_level_component_init);
    struct Case {
        const char* what;
        u16 kind;
        u32 size, id, answer;
    };
    // Kind, size and id must all fit. In the one-word case the payload memory still holds the
    // right id in its second word, so the refusal has to come from the size of 4, which does not
    // cover that word.
    const Case cases[] = {
        {"its start", 0x8050, 8, LEVEL_ID, 1}, {"another component's start", 0x8050, 8, HALT_ID, 0},
        {"a release", 0x8051, 8, LEVEL_ID, 0}, {"a payload of one word", 0x8050, 4, LEVEL_ID, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The component id is the second word of the payload, so a start message needs at least 8
        // bytes to carry it.
        put_words(PAYLOAD, {0, c.id});
        set(MSG, netmsg::kind, c.kind);
        set(MSG, netmsg::size, c.size);
        set(MSG, netmsg::payload, PAYLOAD);
        EXPECT_EQ(gcall<entry::vehicle_level_accepts_message>(ctx, l, MSG), c.answer);
    }
}

}  // namespace
}  // namespace entities_vehicle_components_unit_test
