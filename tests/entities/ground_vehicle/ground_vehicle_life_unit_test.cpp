// The ground vehicle's sounds, destruction, host forwarding, state record, frame update and
// snapshot on the real path: vehicles in guest memory with the class's definition loaded into
// the registry, stand-ins only at the methods and routines that are not built.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <string>
#include <vector>
#include "game/events/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/turret.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_messages.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/rotation.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/projectiles/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/sequence_objects/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/animation/anim_layer_table.h"
#include "tests/flow/registry_file.h"
#include "tests/support/announcement_capture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/support/world_object_slots.h"

namespace entities_ground_vehicle_life_unit_test {
namespace {

using namespace gveh;

constexpr u32 OBJS = 0x09400000u, VT = 0x09480000u, FN = 0x09490000u, MODEL_VT = VT + 0x3000;
constexpr u32 END_OF_LIFE_SLOT = 0x2F8, ACTIVE_SLOT = 0x2FC;
constexpr u32 CURRENT_ITEM_SLOT = 0x1D8, FAR_RADIUS = 228;
constexpr u32 POS = 0x094A0000u, ROT = 0x094A0100u, MSG = 0x094B0000u, PAY = 0x094B0100u, OUT = 0x094B0400u;
constexpr u32 ITEMS = 0x094C0000u;
constexpr u32 STRIDE = 0x800;
constexpr u32 KIND = CLASS_KEY;
enum Def : u32 { DEF_SOUND = 0x100, DEF_FLAGGED, DEF_NO_WEAPON, DEF_LIGHT, DEF_FULL };
constexpr u32 WEAPON = 0x11, SOUND = 0x22, WRECK_MODEL_B = 0x33;
constexpr u32 NAMES = 0x094D0000u;  // the wreck clips' names
// The definition's two wreck clip references: the keys of two named clips.
u32 g_layer_a = 0, g_layer_b = 0;

std::vector<std::string> g_log;
// The weapons a destruction should put away: while set, each step the log notes says whether
// one of them is still drawn then.
std::vector<u32> g_watched;
bool any_watched_drawn() {
    for (const u32 w : g_watched)
        if ((get(w, weapon::flags) & weapon::DRAWN) != 0) return true;
    return false;
}
// A real drawn weapon record at `w`, idle, with no model child, node or voices.
void drawn_weapon_put(u32 w) {
    guest_fill(w, 0, weapon::size);
    set(w, weapon::flags, weapon::DRAWN);
    set(w, weapon::model_child, -1);
    set(w, weapon::loop_voice, -1);
    set(w, weapon::carried_voice, -1);
}
u32 g_team[8];
u32 g_active = 1;
u32 g_profile = 0;
u32 g_profile_step = 0;
u32 g_current_item = 0;

void note(const std::string& s) { g_log.push_back(any_watched_drawn() ? s + " (weapons drawn)" : s); }
std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}
u32 index_of(u32 o) { return (o - OBJS) / STRIDE; }
// The name of the placeholder a stand-in runs for (it is handed its address).
std::string placeholder_at(u32 addr) {
    for (u32 i = 0; i < guest_placeholder_count; ++i)
        if (guest_placeholders[i].addr == addr) return guest_placeholders[i].name;
    return "?";
}

class GroundVehicleLife : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // Routines not built yet that these paths reach: stood in at their entries, answering 0.
        for (const char* name : {"entry_check_occupied"})
            stand_in_placeholder(name, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        use_real_heap();
        g_log.clear();
        g_active = 1;
        g_profile = 0;
        g_profile_step = 0;
        g_current_item = 0;
        for (u32& t : g_team) t = 0;
        put_string(NAMES, "wreck a");
        put_string(NAMES + 16, "wreck b");
        g_layer_a = gcall<entry::hash_path>(ctx, NAMES);
        g_layer_b = gcall<entry::hash_path>(ctx, NAMES + 16);
        flow_registry::RegistryFile f;
        f.start(1).type(KIND, 5);
        f.entry(DEF_SOUND, 3).ref_prop(0x077B5978u, WEAPON, 0).ref_prop(0xdbb39db1u, SOUND, 0).bool_prop(0x8ea4bfadu, false);
        f.entry(DEF_FLAGGED, 3).ref_prop(0x077B5978u, WEAPON, 0).ref_prop(0xdbb39db1u, SOUND, 0).bool_prop(0x8ea4bfadu, true);
        f.entry(DEF_NO_WEAPON, 1).ref_prop(0xdbb39db1u, SOUND, 0);
        f.entry(DEF_LIGHT, 4).bool_prop(0xdd7c3c54u, false).ref_prop(0x97f75049u, WRECK_MODEL_B, 0);
        f.ref_prop(0x2b20dfdcu, g_layer_a, 0).ref_prop(0x4c1ce2a9u, g_layer_b, 0);
        f.entry(DEF_FULL, 3).bool_prop(0xdd7c3c54u, true).ref_prop(0x2b20dfdcu, g_layer_a, 0).ref_prop(0x4c1ce2a9u, g_layer_b, 0);
        flow_registry::load(ctx, f);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::vehicle_base_static_init_ctor>(ctx);
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_vehicle_type_descriptor);
        gcall<entry::vehicle_entity_register_ctor>(ctx);
        // The class's methods that no case here names answer 0.
        register_double(FN + 0xFF0, [](CpuContext& c, u32) {
            c.v0() = 0;
            c.setf(0, 0.0f);
        });
        for (u32 off = 0; off < 0x300; off += 4) put_word(VT + off, FN + 0xFF0);
        // The model part's table: the world-object part takes the records the gate lets in, and
        // its model part's hooks answer nothing.
        for (u32 off = 0; off < 0x100; off += 4) put_word(MODEL_VT + off, FN + 0xFF0);
        put_word(VT - 12, MODEL_AT);
        put_word(VT - 16, REPLICATED_AT);
        slot(controllable::vslot::position.bytes, [](CpuContext& c, u32) { c.v0() = POS + 0x10 * index_of(c.a0()); });
        slot(controllable::vslot::rotation.bytes, [](CpuContext& c, u32) { c.v0() = ROT + 0x40 * index_of(c.a0()); });
        slot(12, [](CpuContext& c, u32) { c.v0() = 1; });  // the replication gate lets records in
        slot(368, [](CpuContext& c, u32) {  // the world object's motion: (1, 2, 3)
            for (u32 k = 0; k < 3; ++k) wrf(c.a1() + 4 * k, 1.0f + (float)k);
        });
        slot(controllable::vslot::set_target.bytes, [](CpuContext& c, u32) { note("target " + hex(c.a1())); });
        slot(wobj::vslot::team_code.bytes, [](CpuContext& c, u32) { c.v0() = g_team[index_of(c.a0())]; });
        wobj_slots::give();
        slot(wobj_slots::override_update.bytes, [](CpuContext& c, u32) { c.v0() = 1; });
        for (u32 k = 0; k < 9; ++k) put_float(entry::mat3_identity + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        entry::game_delta.set(0.1f);
        entry::real_time.set(4.0f);
        entry::turret_angle_lo.set(-3.0f);
        entry::turret_angle_hi.set(3.0f);
        entry::turret_change_threshold.set(0.01f);
        entry::turret_pose_tolerance.set(0.001f);
        entry::turret_sound_level_max.set(1.0f);
        entry::item_fill_full.set(1.0f);
        entry::vehicle_wreck_value.set(9.0f);
        entry::vehicle_wreck_blend.set(0.5f);
        // The end-of-life step and the activity query, methods of the vehicle's table at slots the
        // image gives (the test's own offsets), which the test does not build.
        entry::vehicle_end_of_life_slot.set(END_OF_LIFE_SLOT);
        slot(END_OF_LIFE_SLOT, [](CpuContext&, u32) { note("vehicle_end_of_life"); });
        entry::entity_active_slot.set(ACTIVE_SLOT);
        slot(ACTIVE_SLOT, [](CpuContext& c, u32) { c.v0() = g_active; });
        // A real run: vehicle_model_replace, host_link_release, host_engage and host_disengage log
        // once and go on with 0 here.
        for (const char* name : {"vehicle_model_replace", "host_link_release", "host_engage", "host_disengage"})
            stand_in_placeholder(name, [](CpuContext& c, u32 at) {
                // The routines with a second argument note it.
                const std::string n = placeholder_at(at);
                static const std::vector<std::string> with_arg = {"vehicle_model_replace", "host_engage",
                                                                  "host_disengage"};
                note(std::find(with_arg.begin(), with_arg.end(), n) != with_arg.end() ? n + " " + hex(c.a1()) : n);
            });
        // Each question moves the profile on by the step (0: it stays). A real run: sway_profile logs
        // once and goes on with 0 here.
        stand_in_placeholder("sway_profile", [](CpuContext& c, u32) {
            c.v0() = g_profile;
            g_profile += g_profile_step;
        });
        // Every entity's current item (the vehicle's and the other's alike).
        slot(CURRENT_ITEM_SLOT, [](CpuContext& c, u32) { c.v0() = g_current_item; });
        // Asked by the base's engage step of its other entity (here the vehicle itself): usable.
        slot(controllable::vslot::usable.bytes, [](CpuContext& c, u32) {
            note("usable " + hex(c.a0()));
            c.v0() = 1;
        });
        // A real run: engage_allowed logs once and goes on with 0 here: no engagement is allowed.
        stand_in_placeholder("engage_allowed", [](CpuContext& c, u32) { c.v0() = 1; });
        // The team announcement arrives at the first local player object, one of the test's,
        // through the real sender (given the side as the filter to use as it stands).
        announcement_capture::open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        announcement_capture::g_also = [](const announcement_capture::Heard& h) {
            const u32 side = announcement_capture::side_code_of(h);
            EXPECT_EQ(h.filter, side) << "the side is the filter as given";
            note("notice " + hex(h.sound0 != 0 ? h.sound0 : h.sound1) + " side " + hex(side));
        };
        register_double(entry::object_list_remove_b.addr, [](CpuContext&, u32) { note("list b out"); });
        gcall<entry::radar_file_init_ctor>(ctx);  // the display's list A, as the start-up makes it
    }
    void slot(u32 off, GuestFn fn) {
        register_double(FN + off, fn);
        put_word(VT + off, FN + off);
    }
    // Vehicle i with id `id` and definition `def`, standing alone, in both vehicle tables.
    u32 vehicle(u32 i, u32 id, u32 def = DEF_SOUND) {
        const u32 o = OBJS + STRIDE * i;
        guest_fill(o, 0, STRIDE);
        wr32(o, VT);
        const u32 rep = o + REPLICATED_AT;
        set(rep, oroot::id, id);
        set(rep, oroot::ref_category, KIND);
        set(rep, oroot::ref_name, def);
        set(o, host_id, id);
        set(o, vehicle::ring_next, id);
        set(o, vehicle::occupant_id, OBJECT_ID_NONE);
        set(o + MODEL_AT, mobj::vtable, MODEL_VT);
        set(o + MODEL_AT, mobj::attach_id, OBJECT_ID_NONE);
        set(o + MODEL_AT, mobj::level, 1.0f);
        set(o, turret_sound, -1);
        set(o, turret_sound2, -1);
        for (const u32 v : {vehicle::voice_b.offset, vehicle::voice_c.offset, vehicle::voice_900.offset, vehicle::voice_904.offset})
            wr32(o + v, 0xFFFFFFFFu);
        for (u32 k = 0; k < 9; ++k) wrf(o + base_rotation_applied + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        mat3_put(o + vehicle::orientation, mat3_at(o + base_rotation_applied));
        mat3_put(ROT + 0x40 * i, matrix_from_euler(0.0f, 0.0f, 0.0f));
        const u32 node = gcall<entry::cxx_operator_new>(ctx, tnode::size);
        gcall<entry::transform_node_init>(ctx, node);
        set(o, turret_node, node);
        id_table_insert(ctx, entry::vehicle_state_table, o, Flavour::id_vbase);
        id_table_insert(ctx, entry::ground_vehicle_table, o, Flavour::id_vbase);
        return o;
    }
    void flags_on(u32 o, u32 bits) { set(o, controllable::control_flags, get(o, controllable::control_flags) | bits); }
    u32 message(u16 kind, std::initializer_list<u8> bytes, u32 size = 0) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        u32 i = 0;
        for (const u8 b : bytes) wr8(PAY + i++, b);
        set(MSG, netmsg::size, size != 0 ? size : i);
        set(MSG, netmsg::payload, PAY);
        put_float(MSG + netmsg::time.offset, 2.0f);
        return MSG;
    }
    static bool in_active(u32 id) { return id_table_find(entry::active_object_table, id, true, Flavour::id_vbase) != 0; }
};

// ---- Sounds -----------------------------------------------------------------------------------

TEST_F(GroundVehicleLife, TurretSoundLevelFollowsTheTurningWithinItsBounds) {
    const u32 v = vehicle(0, 100);
    struct Case {
        const char* what;
        bool local, moved;
        float yaw_rate, pitch_rate, level, want;
    };
    for (const Case& c : {Case{"remote and moved: up by 2 dt", false, true, 0, 0, 0.3f, 0.5f},
                          Case{"remote and still: down", false, false, 1.0f, 1.0f, 0.3f, 0.1f},
                          Case{"capped at the top", false, true, 0, 0, 0.9f, 1.0f},
                          Case{"never below 0", false, false, 0, 0, 0.1f, 0.0f},
                          Case{"local follows its rates, not the move bit", true, false, 0, -0.5f, 0.3f, 0.5f},
                          Case{"local with both rates at -0: still", true, true, -0.0f, -0.0f, 0.3f, 0.1f}}) {
        SCOPED_TRACE(c.what);
        set(v, controllable::control_flags, c.local ? controllable::LOCAL_CONTROL : 0u);
        set(v, turret_flags, c.moved ? ANGLE_CHANGED : 0u);
        set(v, vehicle::assist_yaw, c.yaw_rate);
        set(v, vehicle::assist_pitch, c.pitch_rate);
        set(v, turret_sound_level, c.level);
        gcall<entry::turret_sound_level_step>(ctx, v);
        EXPECT_NEAR(get(v, turret_sound_level), c.want, 1e-6f);
        EXPECT_EQ(gcall<entry::turret_turning>(ctx, v), c.want > c.level ? 1u : 0u);
    }
    // A falling level never asks for the ceiling: a run whose rules did not find it still fades.
    guest_constant_mark_unknown(entry::turret_sound_level_max);
    set(v, controllable::control_flags, 0u);
    set(v, turret_flags, 0u);
    set(v, turret_sound_level, 0.3f);
    gcall<entry::turret_sound_level_step>(ctx, v);
    EXPECT_NEAR(get(v, turret_sound_level), 0.1f, 1e-6f);
}

TEST_F(GroundVehicleLife, TurretSoundNeedsAWeaponAndNoFlagTheSecondOnlyOnce) {
    // The level is reset only once both tests pass; no bank knows the sound, so nothing plays.
    for (const auto& [def, reset] : {std::pair{DEF_SOUND, true}, {DEF_FLAGGED, false}, {DEF_NO_WEAPON, false}}) {
        SCOPED_TRACE(def);
        const u32 v = vehicle(0, 100, def);
        set(v, turret_sound_level, 0.5f);
        gcall<entry::turret_sound_start>(ctx, v);
        EXPECT_EQ(get(v, turret_sound_level), reset ? 0.0f : 0.5f);
        EXPECT_EQ(get(v, turret_sound_playing), 0u);
        EXPECT_EQ(get(v, turret_sound), -1);
    }
    const u32 v = vehicle(0, 100, DEF_FLAGGED);
    set(v, turret_sound2, 5);
    gcall<entry::turret_sound2_start>(ctx, v);
    EXPECT_NE(get(v, turret_flags) & SOUND2_PLAYING, 0u) << "marked before any test: never tried again";
    EXPECT_EQ(get(v, turret_sound2), -1) << "no second sound named";
    set(v, turret_sound2, 5);
    gcall<entry::turret_sound2_start>(ctx, v);
    EXPECT_EQ(get(v, turret_sound2), 5);
}

TEST_F(GroundVehicleLife, LoopSetsSwitchOnlyOnAChange) {
    const u32 v = vehicle(0, 100);
    gcall<entry::vehicle_entity_loop_sounds_b>(ctx, v);
    EXPECT_EQ(get(v, vehicle_flags) & 0x10000u, 0u);
    gcall<entry::vehicle_entity_loop_sounds_a>(ctx, v);
    EXPECT_NE(get(v, vehicle_flags) & 0x10000u, 0u);
    gcall<entry::vehicle_entity_loop_sounds_b>(ctx, v);
    EXPECT_EQ(get(v, vehicle_flags) & 0x10000u, 0u);
}

// ---- Destruction ------------------------------------------------------------------------------

TEST_F(GroundVehicleLife, DestructionByTurretModeDefinitionWreckKindAndPlay) {
    struct Case {
        const char* what;
        u32 def, mode, flags, flags_c, draw_bit1;
        bool stays;
        std::vector<std::string> want;
        bool holsters = true;  // the vehicle's own first weapon of each group is put away first
        u32 started = 0;       // the wreck clip that starts on the vehicle's model (1: a, 2: b)
    };
    const std::string end = "vehicle_end_of_life";
    // The wreck clips, filed in the current model registry; the layer's and the fade link's class
    // tables as the image holds them (the deleting destructors of the fade link a start replaces);
    // the fade time of a vehicle's clip start.
    gcall<entry::resource_context_begin>(ctx, 1u, 0u);
    for (const u32 name : {NAMES, NAMES + 16}) {
        GuestFrame f(ctx, 8);
        gcall<entry::model_registry_add_clip>(ctx, entry::current_model_registry.get(), name, f.at(0));
    }
    anim_layer_table_put();
    image_table_put(entry::anim_link_b_vtable, {0, guest_entry_address(entry::fade_link_delete)});
    // The track's table as the image holds it where its routines are built; its additive query
    // (slot 9, not built) answers no.
    register_double(FN + 0xFE0, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
    image_table_put(entry::anim_track_vtable,
                    {guest_entry_address(entry::anim_track_destroy), guest_entry_address(entry::anim_track_delete), 0, 0, 0,
                     guest_entry_address(entry::anim_track_evaluate_bones), guest_entry_address(entry::anim_track_evaluate_root),
                     guest_entry_address(entry::anim_track_signal), guest_entry_address(entry::anim_track_advance), FN + 0xFE0});
    entry::vehicle_start_blend_time.set(0.25f);
    for (const Case& c : {
             Case{"part B, boolean off: the light path", DEF_LIGHT, MODE_BOTH, 0, 0, 0, true,
                  {"vehicle_model_replace 33", end}, false},
             Case{"part B, boolean on: destroyed in full (no wreck model: withdrawn)", DEF_FULL, MODE_BOTH, 0, 0, 0,
                  false, {"list b out", "vehicle_end_of_life"}},
             Case{"random wreck, bit 1 set: the first layer", DEF_FULL, MODE_A, 0x20000, 0, 1, false, {end}, true, 1},
             Case{"random wreck, bit 1 clear: the second layer", DEF_FULL, MODE_A, 0x20000, 0, 0, false, {end}, true, 2},
             Case{"out of play (replicated): no end of life", DEF_FULL, MODE_A, 0x20000, 0x4, 0, false, {}, true, 2},
             Case{"out of play (own flag): no end of life", DEF_FULL, MODE_A, 0xA0000, 0, 0, false, {}, true, 2}}) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        const u32 v = vehicle(0, 100, c.def);
        // A model for the wreck clip to start on.
        const u32 inst = gcall<entry::cxx_operator_new>(ctx, minst::size);
        gcall<entry::model_instance_construct>(ctx, inst, 0u);
        set(v + MODEL_AT + mobj::model, mcomp::instance, inst);
        set(v, turret_mode, c.mode);
        set(v, vehicle_flags, c.flags);
        set(v, vehicle::flags_c, c.flags_c);
        set(v, vehicle::weapon_count_0, 1u);
        set(v, vehicle::weapon_count_1, 1u);
        put_word(v + vehicle::weapons_0, 0x09A00000u);
        put_word(v + vehicle::weapons_1, 0x09A00400u);
        drawn_weapon_put(0x09A00000u);
        drawn_weapon_put(0x09A00400u);
        if (c.holsters) g_watched = {0x09A00000u, 0x09A00400u};
        wrf(v + vehicle::local_velocity, 3.0f);
        id_table_insert(ctx, entry::active_object_table, v, Flavour::id_vbase);
        // The draw's bit 1 is the second bit of the new first word shifted down by one.
        set(entry::rng_main, game_rng::a, 0u);
        set(entry::rng_main, game_rng::b, c.draw_bit1 != 0 ? 4u : 0u);
        gcall<entry::vehicle_entity_destroyed>(ctx, v);
        g_watched.clear();
        EXPECT_EQ(g_log, c.want) << "no step runs before both weapons are put away";
        for (const u32 w : {0x09A00000u, 0x09A00400u})
            EXPECT_EQ((get(w, weapon::flags) & weapon::DRAWN) != 0, !c.holsters)
                << "the vehicle's own first weapon of each group is put away";
        EXPECT_NE(get(v, vehicle_flags) & 0x8u, 0u) << "destroyed either way";
        EXPECT_EQ(in_active(100), c.stays);
        EXPECT_EQ(rdf(v + vehicle::local_velocity), c.stays ? 3.0f : 0.0f);
        if ((c.flags & 0x20000) != 0) {
            EXPECT_EQ(get(v, vehicle::float1076), 9.0f);
        }
        auto track_of = [&](u32 key) {
            const u32 n = tree_find(inst + minst::tracks, key, WORD_NODE_LEFT, false);
            return n != 0 ? rd32(n + 4) : 0u;
        };
        EXPECT_EQ(track_of(g_layer_a) != 0, c.started == 1) << "the first wreck clip";
        EXPECT_EQ(track_of(g_layer_b) != 0, c.started == 2) << "the second wreck clip";
        if (c.started != 0) {
            EXPECT_EQ(get(v, vehicle::word1072) != 0, true) << "the start's fade link is kept";
        }
        id_table_clear(ctx, entry::active_object_table);
    }
}

TEST_F(GroundVehicleLife, OutOfPlayAcceptsNobody) {
    // A real run: entry_check_empty and vehicle_entity_check log once and go on with 0 here, so the
    // vehicle accepts nobody.
    stand_in_placeholder("entry_check_empty", [](CpuContext& c, u32) { c.v0() = 1; });
    stand_in_placeholder("vehicle_entity_check", [](CpuContext& c, u32) { c.v0() = 1; });
    const u32 v = vehicle(0, 100);
    EXPECT_EQ(gcall<entry::vehicle_accepts_entity>(ctx, v, 0x5000u), 1u);
    for (const auto& [f, fc] : {std::pair{0x80000u, 0u}, {0u, 0x4u}}) {
        set(v, vehicle_flags, f);
        set(v, vehicle::flags_c, fc);
        EXPECT_EQ(gcall<entry::vehicle_accepts_entity>(ctx, v, 0x5000u), 0u);
    }
    set(v, vehicle::flags_c, 0u);
    set(v, vehicle::occupant_id, 7u);  // occupied: the occupied test (not stood in: 0) decides
    EXPECT_EQ(gcall<entry::vehicle_accepts_entity>(ctx, v, 0x5000u), 0u);
}

// ---- Host link --------------------------------------------------------------------------------

TEST_F(GroundVehicleLife, ChainAnswersAndEndsOnARing) {
    const u32 a = vehicle(0, 100), b = vehicle(1, 200), c = vehicle(2, 300);
    set(a, vehicle::ring_next, 200u);
    set(b, vehicle::ring_next, 300u);
    // All remote: the base's countdown answers, which lets nothing through while the vehicle's
    // model was never drawn, and everything while the vehicle itself is steered here.
    EXPECT_EQ(gcall<entry::vehicle_chain_local>(ctx, a), 0u) << "all remote, never drawn";
    flags_on(a, controllable::LOCAL_CONTROL);
    EXPECT_EQ(gcall<entry::vehicle_chain_local>(ctx, a), 1u) << "the vehicle itself steered here";
    set(a, controllable::control_flags, 0u);
    flags_on(c, controllable::LOCAL_CONTROL);
    EXPECT_EQ(gcall<entry::vehicle_chain_local>(ctx, a), 1u) << "a member steered here";
    set(c, controllable::control_flags, 0u);
    set(c, vehicle::ring_next, 200u);  // b -> c -> b: never back to a, never to itself
    EXPECT_EQ(gcall<entry::vehicle_chain_local>(ctx, a), 0u) << "a ring ends";
    set(a + MODEL_AT, mobj::attach_id, 5u);
    EXPECT_EQ(gcall<entry::vehicle_owned_object_query>(ctx, a), 0u);
}

TEST_F(GroundVehicleLife, TheSecondQueryIsTheHostsOrTheBasesDistanceTest) {
    // A real run: entity_state_query logs once and goes on with 0 here.
    stand_in_placeholder("entity_state_query", [](CpuContext& c, u32) { c.v0() = 0; });
    const u32 v = vehicle(0, 100);
    EXPECT_EQ(gcall<entry::vehicle_entity_query_b>(ctx, v), 0u) << "no radius: the distance test is off";
    // No local view to be near: the base's start distance stands, beyond a radius of 2 and
    // within one of 20.
    entry::far_scan_start.set(100.0f);
    for (const auto& [radius, far] : {std::pair{2.0f, 1u}, {20.0f, 0u}}) {
        wrf(v + FAR_RADIUS, radius);
        EXPECT_EQ(gcall<entry::vehicle_entity_query_b>(ctx, v), far) << radius;
    }
}

TEST_F(GroundVehicleLife, EngageOnceAndLetGoOnlyWhenEngaged) {
    const u32 v = vehicle(0, 100), host = vehicle(1, 200);
    gcall<entry::vehicle_entity_disengage>(ctx, v, 0x5000u);
    gcall<entry::vehicle_entity_engage>(ctx, v, 0x5000u);
    gcall<entry::vehicle_entity_engage>(ctx, v, 0x5000u);
    set(v, host_id, 200u);  // now it follows a host
    gcall<entry::vehicle_entity_disengage>(ctx, v, 0x5000u);
    gcall<entry::vehicle_entity_disengage>(ctx, v, 0x5000u);
    // The base's engage takes the vehicle's definition record once: it asks the vehicle (both
    // its entities) whether it is usable, and marks the vehicle engaged.
    EXPECT_EQ(g_log, (std::vector<std::string>{"usable " + hex(v), "host_disengage 5000"}));
    (void)host;
    // Standing alone again: the base's slot release lets go, so the next engage takes the record
    // once more.
    set(v, host_id, 100u);
    g_log.clear();
    gcall<entry::vehicle_entity_engage>(ctx, v, 0x5000u);
    gcall<entry::vehicle_entity_disengage>(ctx, v, 0x5000u);
    EXPECT_EQ(get(v, controllable::control_flags) & 0x400u, 0u);
    gcall<entry::vehicle_entity_engage>(ctx, v, 0x5000u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"usable " + hex(v), "usable " + hex(v)}));
}

TEST_F(GroundVehicleLife, FoeHealthAndItemQuestions) {
    const u32 v = vehicle(0, 100), other = vehicle(1, 200), host = vehicle(2, 300);
    for (const auto& [mine, theirs, foe] : {std::tuple{4u, 1u, 0u}, {1u, 1u, 0u}, {1u, 2u, 1u}}) {
        g_team[0] = mine;
        g_team[1] = theirs;
        EXPECT_EQ(gcall<entry::vehicle_entity_is_foe>(ctx, v, other), foe) << mine << " " << theirs;
    }
    // The other holds an item of the kind the vehicle base singles out (its kind word): the base's
    // test counts the vehicle active toward a team-mate, so the answer is the vehicle's own (it
    // follows no host: 1), and an item of that kind never makes a foe of another team.
    guest_fill(ITEMS, 0, 0x200);
    put_word(ITEMS + 40, 0xda0cae3bu);
    g_current_item = ITEMS;
    for (const auto& [mine, theirs, foe] : {std::tuple{1u, 1u, 1u}, {1u, 2u, 0u}}) {
        g_team[0] = mine;
        g_team[1] = theirs;
        EXPECT_EQ(gcall<entry::vehicle_entity_is_foe>(ctx, v, other), foe) << "special item " << mine << " " << theirs;
    }
    put_word(ITEMS + 40, 0x12345678u);
    EXPECT_EQ(gcall<entry::vehicle_entity_is_foe>(ctx, v, other), 1u) << "another kind: the teams decide";
    g_current_item = 0;
    set(host + MODEL_AT, mobj::level, 40.0f);
    set(host, world_obj::max_health, 80.0f);
    set(v, world_obj::max_health, 10.0f);
    for (const auto& [h, cur, full] : {std::tuple{100u, 1.0f, 10.0f}, {300u, 40.0f, 80.0f}, {555u, 1.0f, 10.0f}}) {
        set(v, host_id, h);
        gcall<entry::vehicle_entity_health_pair>(ctx, v, OUT, OUT + 4);
        EXPECT_EQ(rdf(OUT), cur) << h;
        EXPECT_EQ(rdf(OUT + 4), full) << h;
    }
    EXPECT_EQ(gcall_f<entry::item_fill_fraction>(ctx, v), 0.0f) << "no item";
    g_current_item = ITEMS;
    guest_fill(ITEMS, 0, 0x200);
    EXPECT_EQ(gcall_f<entry::item_fill_fraction>(ctx, v), 1.0f) << "capacity 0: full";
    put_float(ITEMS + 144, 3.0f);
    put_float(ITEMS + 148, 2.0f);
    EXPECT_EQ(gcall_f<entry::item_fill_fraction>(ctx, v), 1.0f) << "bounded";
    put_word(ITEMS, 6);
    put_float(ITEMS + 76, 1.0f);
    put_float(ITEMS + 172, 4.0f);
    EXPECT_EQ(gcall<entry::item_state6_active>(ctx, v), 1u);
    EXPECT_EQ(gcall_f<entry::item_state6_progress>(ctx, v), 0.25f);
}

// ---- State record and messages --------------------------------------------------------------

TEST_F(GroundVehicleLife, TheRecordKeepsSweepingAnglesAndAnnouncesOnlyAChange) {
    const u32 v = vehicle(0, 100);
    set(v, turret_flags, SWEEP_ON);
    set(v, turret_pitch, 0.25f);
    set(v, turret_yaw, 0.5f);
    const u32 m = message(vehicle::KIND_STATE, {}, 240);
    guest_fill(PAY, 0, 240);
    put_words(PAY + 196, {200u, 7u, 300u, 0x44u, 0x8u, 0x3u});
    put_float(PAY + 220, 1.0f);
    put_float(PAY + 224, 2.0f);
    put_words(PAY + 228, {5u});
    wr8(PAY + 232, 1);
    wr8(PAY + 233, 2);
    put_float(PAY + 236, 0.75f);
    entry::mode_flags.set(0x2u);
    g_profile_step = 1;  // 0 before, 1 after
    EXPECT_EQ(gcall<entry::vehicle_entity_handle_message>(ctx, v, m), 1u);
    EXPECT_EQ(get(v, turret_pitch), 0.25f) << "a sweeping turret keeps its angles";
    EXPECT_EQ(get(v, turret_yaw), 0.5f);
    EXPECT_EQ(get(v, host_id), 200u);
    EXPECT_EQ(get(v, vehicle::ring_next), 300u);
    EXPECT_EQ(get(v, vehicle::flags_c), 0x8u);
    EXPECT_EQ(get(v, control_bits), 0x3u);
    EXPECT_EQ(get(v, host_point), 5u);
    EXPECT_EQ(get(v, avail_state), 2u);
    EXPECT_EQ(get(v, hold_progress), 0.75f);
    EXPECT_NE(get(v, turret_flags) & WRECK_MIRROR, 0u) << "the wreck bit mirrored with the pose copy";
    EXPECT_NE(get(v, controllable::control_flags) & controllable::NET_STATE_READY, 0u);
    EXPECT_EQ(get(v, vehicle::occupant_id), 7u);
    // The pose copy took the world object's motion (slot 368) into the motion vector.
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(rdf(v + vehicle::local_velocity + 4 * k), 1.0f + (float)k) << k;
    // The shared handler then applies the record's common fields once more (the target too).
    EXPECT_EQ(g_log, (std::vector<std::string>{"target 44", "notice cea16a5 side 0", "target 44"}));
    // No change, or the mode bit off: no notice.
    for (const auto& [mode, step] : {std::pair{0x2u, 0u}, {0x0u, 1u}}) {
        g_log.clear();
        g_profile_step = step;
        entry::mode_flags.set(mode);
        gcall<entry::vehicle_entity_handle_message>(ctx, v, m);
        for (const std::string& s : g_log) EXPECT_EQ(s.rfind("notice", 0), std::string::npos) << s;
    }
}

// Riding on a host, the vehicle's control kind is the vehicle base's: 1 steered here from its
// own body, else 3 (a pose kept elsewhere, slot 660, or a vehicle steered elsewhere); alone, 0.
TEST_F(GroundVehicleLife, AHostedVehiclesControlKindIsTheVehicleBasesOwn) {
    static u32 from_cache = 0;
    from_cache = 0;
    slot(660, [](CpuContext& c, u32) { c.v0() = from_cache; });
    const u32 v = vehicle(0, 100);
    set(v, controllable::control_flags, controllable::LOCAL_CONTROL);
    EXPECT_EQ(gcall<entry::vehicle_host_control_kind>(ctx, v), 0u) << "alone";
    set(v, host_id, 200u);
    EXPECT_EQ(gcall<entry::vehicle_host_control_kind>(ctx, v), 1u);
    from_cache = 1;
    EXPECT_EQ(gcall<entry::vehicle_host_control_kind>(ctx, v), 3u);
    from_cache = 0;
    set(v, controllable::control_flags, 0u);
    EXPECT_EQ(gcall<entry::vehicle_host_control_kind>(ctx, v), 3u);
}

TEST_F(GroundVehicleLife, TheFirstRecordOfAnUnlistedInstanceLeavesListB) {
    const u32 v = vehicle(0, 100);
    set(v + REPLICATED_AT, oroot::ref_name, 0xf033bf30u);
    guest_fill(PAY, 0, 240);
    put_word(PAY + 164, 0xf033bf30u);  // the record names the same instance key
    const u32 m = message(vehicle::KIND_STATE, {}, 240);
    gcall<entry::vehicle_entity_handle_message>(ctx, v, m);
    gcall<entry::vehicle_entity_handle_message>(ctx, v, m);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "list b out"), 1);
    // A short record is not applied here.
    const u32 w = vehicle(1, 200);
    set(w + REPLICATED_AT, oroot::ref_name, 0xf033bf30u);
    g_log.clear();
    gcall<entry::vehicle_entity_handle_message>(ctx, w, message(vehicle::KIND_STATE, {}, 200));
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(get(w, controllable::control_flags) & controllable::NET_STATE_READY, 0u);
}

TEST_F(GroundVehicleLife, ItemMessagesAndShortPayloads) {
    const u32 v = vehicle(0, 100);
    guest_fill(ITEMS, 0, 0x1000);
    for (u32 i = 0; i < 3; ++i) put_word(v + vehicle::weapons_0 + 4 * i, ITEMS + 0x200 * i);
    for (u32 i = 0; i < 2; ++i) put_word(v + vehicle::weapons_1 + 4 * i, ITEMS + 0x800 + 0x200 * i);
    set(v, vehicle::weapon_count_0, 3u);
    set(v, vehicle::weapon_count_1, 2u);
    auto counter = [](u32 item) { return (i32)rd32(item + 372); };
    // List 1 takes n once per item; list 2 hands n out one by one, wrapping.
    gcall<entry::vehicle_entity_handle_message>(ctx, v, message(0x807E, {0, 4}));
    gcall<entry::vehicle_entity_handle_message>(ctx, v, message(0x807E, {1, 3}));
    EXPECT_EQ(counter(ITEMS), 4);
    EXPECT_EQ(counter(ITEMS + 0x400), 4);
    EXPECT_EQ(counter(ITEMS + 0x800), 2);
    EXPECT_EQ(counter(ITEMS + 0xA00), 1);
    // 0x807f: list 1 sets A and adds to B, list 2 only adds to B.
    for (const u8 s : {u8{0}, u8{0}, u8{1}}) {
        message(0x807F, {s, 0, 0, 0, 0, 0, 0, 0});
        put_float(PAY + 4, 1.5f);
        gcall<entry::vehicle_handle_message>(ctx, v, MSG);
    }
    EXPECT_EQ(rdf(ITEMS + 376), 1.5f);
    EXPECT_EQ(rdf(ITEMS + 380), 3.0f);
    EXPECT_EQ(rdf(ITEMS + 0x800 + 376), 0.0f);
    EXPECT_EQ(rdf(ITEMS + 0x800 + 380), 1.5f);
    // Short payloads change nothing and are answered 1.
    for (const auto& [kind, size] : {std::pair{u16{0x807E}, 1u}, {u16{0x807F}, 7u}, {u16{0x8070}, 15u}, {u16{0x8080}, 0u}}) {
        message(kind, {1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
        set(MSG, netmsg::size, size);
        EXPECT_EQ(gcall<entry::vehicle_handle_message>(ctx, v, MSG), 1u) << kind;
    }
    EXPECT_EQ(counter(ITEMS + 0x800), 2);
    EXPECT_EQ(rdf(ITEMS + 0x800 + 380), 1.5f);
    EXPECT_EQ(get(v, vehicle_flags) & 0x400u, 0u);
    // 0x8080 on list 2: counters and B cleared, list 1 untouched.
    gcall<entry::vehicle_handle_message>(ctx, v, message(0x8080, {1}));
    EXPECT_EQ(counter(ITEMS + 0x800), 0);
    EXPECT_EQ(rdf(ITEMS + 0x800 + 380), 0.0f);
    EXPECT_EQ(counter(ITEMS), 4);
    // An empty second list takes nothing.
    set(v, vehicle::weapon_count_1, 0u);
    EXPECT_EQ(gcall<entry::vehicle_handle_message>(ctx, v, message(0x807E, {1, 200})), 1u);
}

TEST_F(GroundVehicleLife, TheEndRunsItsStepsOnce) {
    const u32 v = vehicle(0, 100);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(gcall<entry::vehicle_handle_message>(ctx, v, message(0x809F, {})), 1u);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "vehicle_end_of_life"), 1);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "list b out"), 2) << "the withdrawal and the list B step";
    EXPECT_NE(get(v, vehicle::flags_c) & 0x4u, 0u);
    EXPECT_NE(get(v, vehicle_flags) & 0x80000u, 0u);
    // The fixed aim point.
    message(0x8070, {1, 0, 0, 0});
    for (u32 k = 0; k < 3; ++k) put_float(PAY + 4 + 4 * k, 1.0f + (float)k);
    set(MSG, netmsg::size, 16u);
    gcall<entry::vehicle_handle_message>(ctx, v, MSG);
    EXPECT_NE(get(v, vehicle_flags) & 0x400u, 0u);
    EXPECT_EQ(rdf(v + vehicle::vector1004 + 8), 3.0f);
}

// ---- Frame update -----------------------------------------------------------------------------

TEST_F(GroundVehicleLife, ARemoteVehicleTakesTheNodeAnglesAndRatesStopWhenInactive) {
    const u32 v = vehicle(0, 100);
    set(v, turret_flags, YAW_MODE_CHOSEN);
    gcall<entry::turret_node_orient>(ctx, v, 0.3f, -0.6f, 4.0f);
    set(v, vehicle::assist_yaw, 2.0f);
    g_active = 0;
    gcall<entry::turret_frame_update>(ctx, v);
    EXPECT_NEAR(get(v, turret_pitch), 0.3f, 1e-4f);
    EXPECT_NEAR(get(v, turret_yaw), -0.6f, 1e-4f);
    EXPECT_EQ(get(v, vehicle::assist_yaw), 0.0f);
    EXPECT_EQ(get(v, turret_flags) & WAS_ACTIVE, 0u);
}

// The frame begins with the controlling player's view made current and runs the vehicles' shared
// tracking step after the pose: with two local players the view of the controller (player object
// 77, view 1) is selected, and a vehicle steered elsewhere leaves no tracking flag standing.
TEST_F(GroundVehicleLife, TheFrameSelectsTheControllersViewAndDropsTracking) {
    constexpr u32 PLAYER = OBJS + 0x8000, PLAYER_VT = VT + 0x4000;
    constexpr u32 TRACKING = 0x8000;  // of control_flags
    put_word(PLAYER_VT - 12, 0x40);
    put_word(PLAYER, PLAYER_VT);
    put_words(PLAYER + 0x40, {PLAYER_VT + 0x20, 77, 0});
    put_word(PLAYER + 92, 1);
    id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::shared);
    slot(controllable::vslot::controller_id.bytes, [](CpuContext& c, u32) { c.v0() = 77; });
    entry::local_player_count.set(2);
    entry::view_count.set(2);
    entry::view_index.set(0);
    entry::view_current.set(render_ctx_record(0));
    const u32 v = vehicle(0, 100);
    set(v, turret_flags, YAW_MODE_CHOSEN);
    flags_on(v, TRACKING);
    gcall<entry::turret_frame_update>(ctx, v);
    EXPECT_EQ(entry::view_index.get(), 1u) << "the controller's view is current";
    EXPECT_EQ(entry::view_current.get(), render_ctx_record(1));
    EXPECT_EQ(get(v, controllable::control_flags) & TRACKING, 0u) << "a remote vehicle follows no tracked object";
}

TEST_F(GroundVehicleLife, TheHoldSkipsTheLocalStepsButNotThePose) {
    const u32 v = vehicle(0, 100);
    flags_on(v, controllable::LOCAL_CONTROL);
    set(v, turret_flags, YAW_MODE_CHOSEN);
    set(v, turret_yaw, 5.0f);  // out of range: a normalised frame would wrap it
    entry::draw_override.set(1);
    gcall<entry::turret_frame_update>(ctx, v);
    EXPECT_EQ(get(v, turret_yaw), 5.0f);
    EXPECT_EQ(rdf(v + turret_angles_applied + 4), 5.0f) << "the pose pass ran and recorded the yaw";
    entry::draw_override.set(0);
    gcall<entry::turret_frame_update>(ctx, v);
    EXPECT_NEAR(get(v, turret_yaw), -1.0f, 1e-5f);
}

TEST_F(GroundVehicleLife, ARestoredWreckIsRestoredOnce) {
    const u32 v = vehicle(0, 100);
    set(v, turret_flags, YAW_MODE_CHOSEN | WRECK_MIRROR);
    set(v, vehicle_flags, 0x8u);
    for (int i = 0; i < 2; ++i) gcall<entry::turret_frame_update>(ctx, v);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "vehicle_model_replace 0"), 1);
    EXPECT_EQ(get(v, vehicle_flags) & 0x8u, 0u);
    EXPECT_EQ(get(v, turret_flags) & WRECK_MIRROR, 0u);
}

TEST_F(GroundVehicleLife, OnlyTheAlternatePitchClampStopsThePitchRate) {
    const u32 v = vehicle(0, 100);
    set(v, turret_pitch_min, -1.0f);
    set(v, turret_pitch_max, 1.0f);
    for (const auto& [mode, at] : {std::pair{MODE_NONE, turret_pitch.offset}, {MODE_A, turret_pitch_alt.offset}}) {
        set(v, turret_mode, mode);
        put_float(v + at, 2.0f);
        set(v, vehicle::assist_pitch, 0.5f);
        gcall<entry::turret_angles_normalise>(ctx, v);
        EXPECT_EQ(rdf(v + at), 1.0f) << mode;
        EXPECT_EQ(get(v, vehicle::assist_pitch), mode == MODE_NONE ? 0.5f : 0.0f) << mode;
    }
}

// ---- Aim and snapshot -------------------------------------------------------------------------

// The vehicle's own methods the launch and the snapshot ask, at their places in its table: the
// weapon it holds, the three launch floats and the two snapshot getters. Where those last five sit
// only the image's tables tell; the test's image keeps them at these offsets.
constexpr u32 WEAPON_SLOT = 0x1D8;
constexpr u32 FLOAT_A_SLOT = 0x200, FLOAT_B_SLOT = 0x204, FLOAT_C_SLOT = 0x208;
constexpr u32 VECTOR_SLOT = 0x260, WORD_SLOT = 0x264;
constexpr u32 OWN_FN = 0x094F0000u;
std::vector<u32> g_weapons;  // the weapon each question of the vehicle answers, in turn (then 0)
u32 g_weapon_asked = 0;

// The test's own code addresses for those methods: each at OWN_FN plus its slot.
float float_answer(u32 slot) { return slot == FLOAT_A_SLOT ? 0.5f : slot == FLOAT_B_SLOT ? 1.5f : 2.5f; }
void float_method(CpuContext& c, u32 at) {
    note("float " + hex(at - OWN_FN));
    c.setf(0, float_answer(at - OWN_FN));
}

class GroundVehicleOwnMethods : public GroundVehicleLife {
protected:
    void SetUp() override {
        GroundVehicleLife::SetUp();
        g_weapons.clear();
        g_weapon_asked = 0;
        register_double(OWN_FN + WEAPON_SLOT, [](CpuContext& c, u32) {
            c.v0() = g_weapon_asked < g_weapons.size() ? g_weapons[g_weapon_asked] : 0u;
            ++g_weapon_asked;
        });
        for (const u32 slot : {FLOAT_A_SLOT, FLOAT_B_SLOT, FLOAT_C_SLOT}) register_double(OWN_FN + slot, float_method);
        register_double(OWN_FN + VECTOR_SLOT, [](CpuContext& c, u32) {
            wrf(c.a1(), 3.0f), wrf(c.a1() + 4, 4.0f), wrf(c.a1() + 8, 5.0f);
        });
        register_double(OWN_FN + WORD_SLOT, [](CpuContext& c, u32) { c.v0() = 0x1234u; });
        for (const u32 slot : {WEAPON_SLOT, FLOAT_A_SLOT, FLOAT_B_SLOT, FLOAT_C_SLOT, VECTOR_SLOT, WORD_SLOT})
            image_table_put(VT + slot, {OWN_FN + slot});
    }
};
void own_slots_known() {
    entry::vehicle_float_a_slot.set(FLOAT_A_SLOT);
    entry::vehicle_float_b_slot.set(FLOAT_B_SLOT);
    entry::vehicle_float_c_slot.set(FLOAT_C_SLOT);
    entry::vehicle_state_vector_slot.set(VECTOR_SLOT);
    entry::vehicle_state_word_slot.set(WORD_SLOT);
}

TEST_F(GroundVehicleOwnMethods, SnapshotWordsAndTheSharedAimBuffer) {
    own_slots_known();
    const u32 v = vehicle(0, 100), w = vehicle(1, 200);
    set(MSG, netmsg::payload, 0u);
    EXPECT_EQ(gcall<entry::vehicle_state_snapshot_write>(ctx, v, MSG), 1u);
    struct Case {
        float r12;
        Vec3 want;
    };
    for (const Case& c : {Case{1.0f, {-1.5707964f, 0.0f, 0.0f}}, Case{-1.0f, {1.5707964f, 0.0f, 0.0f}}}) {
        Mat3 r = matrix_from_euler(0.0f, 0.0f, 0.0f);
        r.m[5] = c.r12;
        mat3_put(ROT, r);
        message(0x8043, {}, 68);
        guest_fill(PAY, 0xEE, 68);
        set(v, control_bits, 0x5u);
        set(v, turret_yaw, 0.25f);
        gcall<entry::vehicle_state_snapshot_write>(ctx, v, MSG);
        EXPECT_EQ(rdf(PAY), c.want.x);
        EXPECT_EQ(rdf(PAY + 4), 0.0f) << "the second angle at the poles";
        EXPECT_EQ((std::vector<float>{rdf(PAY + 12), rdf(PAY + 16), rdf(PAY + 20)}), (std::vector<float>{3.0f, 4.0f, 5.0f}))
            << "words 3 to 5 are the vehicle's own state vector";
        EXPECT_EQ(rd32(PAY + 36), 0xEEEEEEEEu) << "words 9 to 12 are not written";
        EXPECT_EQ(rd32(PAY + 52), 0x1234u) << "word 13 is the vehicle's own state word";
        EXPECT_EQ(rd32(PAY + 56), 0x5u);
        EXPECT_EQ(rdf(PAY + 64), 0.25f);
    }
    set(v, turret_yaw, 0.5f);
    const u32 first = gcall<entry::vehicle_entity_aim_rotation>(ctx, v);
    const Mat3 a = mat3_at(first);
    set(w, turret_yaw, -0.5f);
    EXPECT_EQ(gcall<entry::vehicle_entity_aim_rotation>(ctx, w), first);
    EXPECT_NE(mat3_at(first).m[2], a.m[2]) << "the second call rewrote the first answer";
    EXPECT_EQ(gcall<entry::vehicle_entity_is_mounted>(ctx, v), 0u);
    set(v, host_id, 200u);
    EXPECT_EQ(gcall<entry::vehicle_entity_is_mounted>(ctx, v), 1u);
}

TEST_F(GroundVehicleOwnMethods, TheAimedAtObjectGivesTheLeadPointFromTheItemsMount) {
    // An object of a class not built here, whose aim-point method notes what it is handed and
    // writes its answer into the out vector; a weapon the vehicle carries (no model, so its mount
    // is the vehicle's position).
    constexpr u32 AIMED = 0x094D0000u, AIMED_VT = 0x094D0100u, AIMED_FN = 0x094D0800u;
    constexpr u32 ITEM = 0x094E0000u, HELD = 0x094E1000u, OTHER = 0x094E2000u;
    static std::string seen;
    own_slots_known();
    const u32 v = vehicle(0, 100);
    wrf(POS, 1.0f), wrf(POS + 4, 2.0f), wrf(POS + 8, 3.0f);
    put_word(AIMED, AIMED_VT);
    image_table_put(AIMED_VT + controllable::vslot::aim_point.bytes, {AIMED_FN});
    register_double(AIMED_FN, [](CpuContext& c, u32) {
        char b[160];
        const u32 pose = c.r[R_T0];
        std::snprintf(b, sizeof b, "out %d flag %u %u pose (%g,%g,%g) %g %g %g speed %g tune %g", c.a1() == OUT, c.a2(),
                      c.a3(), rdf(pose), rdf(pose + 4), rdf(pose + 8), c.getf(12), c.getf(13), c.getf(14), c.getf(15),
                      c.getf(16));
        seen = b;
        wrf(c.a1(), 7.0f);
    });
    image_table_put(entry::tracer_style_speed_scale.addr, {f2u(1.0f)});  // the speed is the item's own
    entry::vehicle_launch_minimum.set(4.0f);
    entry::vehicle_launch_substitute.set(6.0f);
    entry::launch_tune_value.set(0.25f);
    guest_fill(ITEM, 0, weapon::size);
    set(ITEM, weapon::carrier, v);
    guest_fill(HELD, 0, weapon::size);
    guest_fill(OTHER, 0, weapon::size);
    set(HELD, weapon::flags, 0x8u);
    set(OTHER, weapon::flags, 0x7u);
    struct Case {
        const char* what;
        std::vector<u32> weapons;  // the vehicle's answers to its two questions
        float speed;
        const char* want;
    };
    const Case cases[] = {
        {"a held weapon with bit 3", {HELD, HELD}, 10.0f, "out 1 flag 1 1 pose (1,2,3) 0.5 1.5 2.5 speed 10 tune 0.25"},
        {"the held weapon's other bits do not count", {OTHER, OTHER}, 10.0f,
         "out 1 flag 0 1 pose (1,2,3) 0.5 1.5 2.5 speed 10 tune 0.25"},
        {"the flag is the second answer's", {OTHER, HELD}, 10.0f,
         "out 1 flag 1 1 pose (1,2,3) 0.5 1.5 2.5 speed 10 tune 0.25"},
        {"no weapon, asked once; a speed below the floor is replaced", {0, HELD}, 3.0f,
         "out 1 flag 0 1 pose (1,2,3) 0.5 1.5 2.5 speed 6 tune 0.25"},
    };
    for (const Case& k : cases) {
        seen.clear();
        g_log.clear();
        g_weapons = k.weapons;
        g_weapon_asked = 0;
        set(ITEM, weapon::launch_speed, k.speed);
        wrf(OUT, 0.0f);
        gcall<entry::vehicle_entity_launch>(ctx, v, OUT, AIMED, ITEM);
        EXPECT_EQ(seen, k.want) << k.what;
        EXPECT_EQ(g_weapon_asked, k.weapons[0] != 0 ? 2u : 1u) << k.what;
        EXPECT_EQ(g_log, (std::vector<std::string>{"float 200", "float 204", "float 208"})) << k.what << ": in this order";
        EXPECT_EQ(rdf(OUT), 7.0f) << k.what << ": the answer is the aimed-at object's";
    }
}

TEST_F(GroundVehicleOwnMethods, AnOwnMethodAtASlotNoTableToldStopsWithItsName) {
    // The methods are in the vehicle's table, but this image's tables told none of the five
    // slots: the launch stops at its first float, the snapshot before it writes a word.
    const u32 v = vehicle(0, 100);
    constexpr u32 ITEM = 0x094E0000u;
    guest_fill(ITEM, 0, weapon::size);
    set(ITEM, weapon::carrier, v);
    image_table_put(entry::tracer_style_speed_scale.addr, {f2u(1.0f)});
    entry::vehicle_launch_minimum.set(4.0f);
    entry::vehicle_launch_substitute.set(6.0f);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::vehicle_entity_launch>(ctx, v, OUT, 0u, ITEM); }),
              "constant: vehicle_float_a_slot is read, but its value in the game image is not known yet");
    message(0x8043, {}, 68);
    guest_fill(PAY, 0xEE, 68);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::vehicle_state_snapshot_write>(ctx, v, MSG); }),
              "constant: vehicle_state_vector_slot is read, but its value in the game image is not known yet");
    for (u32 k = 0; k < 68; k += 4) EXPECT_EQ(rd32(PAY + k), 0xEEEEEEEEu) << "word " << k / 4;
}

}  // namespace
}  // namespace entities_ground_vehicle_life_unit_test
