// Test support for the vehicles' logic receivers: owner objects with both virtual bases (the
// record base named 16 bytes before the table, the body named 12 bytes before it) and the slots
// the receivers call, the receiver classes' tables as the image holds them, doubles at the
// entries of the unbuilt neighbours (node constructors of the kind-C and kind-D families, the
// obstacle fields' repulsion, the terrain grid, the ground vehicle's aim), real team regions made
// on request, and the id tables the receivers look their objects up in. The starfighters' threat scan is the built one; its
// first countdown is made long enough that no test reaches a scan.
#pragma once
#include <map>
#include <tuple>
#include "game/gameplay/entries.h"
#include "game/sides/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/math/game_rng.h"
#include "game/flow/level/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/replicated/level/entries.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/logic/kind_c_supervisor_tables.h"
#include "tests/logic/sensor_fixture.h"
#include "tests/replicated/level/region_maker.h"
#include "tests/support/image_table.h"
#include "tests/support/height_grid_put.h"

namespace logic_test {
constexpr u32 V_OBJECTS = 0x09C00000u;  // owner and entity objects, 0x800 bytes each
constexpr u32 V_TABLES = 0x09C80000u;   // their tables, 0x800 apart (address point at +0x20)
constexpr u32 V_BODY_VT = 0x09CF0000u;  // the body base's table, shared by every object
constexpr u32 V_FN = 0x09CF1000u;       // the owners' and sensor set's methods, 16 bytes apart
constexpr u32 V_SCRATCH = 0x09CF2000u;  // vectors, messages and payloads handed to the code
constexpr u32 V_PAYLOAD = 0x09CF2100u;
constexpr u32 V_MSG = 0x09CF2200u;
constexpr u32 V_RECV = 0x09CF3000u;     // receivers made by the tests, 0x100 apart

// Where an object keeps its parts.
constexpr u32 O_RECORD = 0x400;  // the record base: id +4, state +10, team word +20
constexpr u32 O_BODY = 0x500;    // the body base: its table, word +68, sub-object +104
constexpr u32 O_POS = 0x600;     // position the body answers
constexpr u32 O_ROT = 0x610;     // rotation the body answers (nine floats)
constexpr u32 O_ITEM = 0x700;    // what the entity's slot +472 answers
constexpr u32 O_TARGET = 0x704;  // what a companion's slot +188 answers
constexpr u32 O_POSE = 0x710;    // what the slot +316 answers: where the items the object carries are (three floats)

inline u32 v_object(u32 i) { return V_OBJECTS + 0x800 * i; }
inline u32 v_recv(u32 i) { return V_RECV + 0x100 * i; }

enum : u32 { VF_POS, VF_ROT, VF_SET_ROT, VF_MOVE, VF_ITEM, VF_TARGET, VF_CONTAINS, VF_SET_FORWARD, VF_SET_FILTER,
             VF_SET_TARGET, VF_CARRY_POINT, VF_COUNT };
constexpr u32 vfn(u32 i) { return V_FN + 16 * i; }

// What the doubles saw and what they answer.
struct VehicleWorld {
    std::vector<std::string> log;
    std::vector<Vec3> moves;   // owner slot +136, in order
    u32 rotations_set = 0;     // owner slot +44 calls
    Vec3 field_away{};          // a field's sphere's away vector and distance
    float field_distance = 0.0f;
    u32 inside = 0;
    u32 target_set = 0;              // the last id handed to an owner's slot +192
};
inline VehicleWorld g_world;

inline std::string vlog() {
    std::string s;
    for (const std::string& l : g_world.log) s += (s.empty() ? "" : ",") + l;
    g_world.log.clear();
    return s;
}

// The kinds of kind_c_create that have a class, in ascending order.
inline const std::vector<i32>& kind_c_kinds() {
    static const std::vector<i32> k = {1050, 1051, 1052, 1053, 1054, 1057, 1100, 1102, 1103, 1106, 1107, 1108,
                                       1109, 1110, 1111, 1153, 1154, 1155, 1156, 1157, 1158, 1159, 1160};
    return k;
}

class VehicleFixture : public SensorFixture {
protected:
    void SetUp() override {
        SensorFixture::SetUp();
        g_world = VehicleWorld{};
        start_timer_queues();
        // The receivers' timers (their callbacks are never due in these tests).
        put_words(entry::receiver_timer_method, {vfn(VF_SET_FILTER), 0});
        put_words(entry::receiver_timer_b_method, {vfn(VF_SET_FILTER), 0});
        // The member callback class's table: its own methods, and destructors that leave the base's table.
        put_vtable(entry::receiver_timer_b_vtable, {fa(entry::method_callback_dtor), fa(entry::method_callback_delete),
                                                    fa(entry::member_callback_clone), fa(entry::member_callback_clone_into),
                                                    fa(entry::member_callback_invoke), fa(entry::member_callback_is_empty),
                                                    fa(entry::member_callback_size)});
        entry::receiver_timer_first_delay.set(100.0f);
        entry::receiver_timer_period.set(100.0f);
        entry::receiver_timer_b_period.set(100.0f);
        const GuestFn fns[VF_COUNT] = {
            [](CpuContext& c, u32) { c.v0() = c.a0() - O_BODY + O_POS; },
            [](CpuContext& c, u32) { c.v0() = c.a0() - O_BODY + O_ROT; },
            [](CpuContext& c, u32) {
                for (u32 i = 0; i < 9; ++i) wr32(c.a0() + O_ROT + 4 * i, rd32(c.a1() + 4 * i));
                ++g_world.rotations_set;
            },
            [](CpuContext& c, u32) { g_world.moves.push_back(vec3_at(c.a1())); },
            [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + O_ITEM); },
            [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + O_TARGET); },
            [](CpuContext& c, u32) { c.v0() = g_world.inside; },
            [](CpuContext& c, u32) { g_world.log.push_back("set load " + std::to_string(c.a1())); },
            [](CpuContext&, u32) { g_world.log.push_back("filter"); },
            [](CpuContext& c, u32) { g_world.target_set = c.a1(); },
            [](CpuContext& c, u32) { c.v0() = c.a0() + O_POSE; },
        };
        for (u32 i = 0; i < VF_COUNT; ++i) register_double(vfn(i), fns[i]);
        put_vtable(V_BODY_VT, {0, 0, 0, 0, 0, vfn(VF_POS), vfn(VF_ROT)});
        // The larger sensor set's class: its destructors, its set-up step (which makes its three
        // sensors through the factory slots) and shutdown, the image's built routines; at +0x08 and
        // +0x20, slots the receivers call whose words are not known, test methods.
        image_table_put(entry::receiver_c_sensor_set_vtable,
                   {fa(entry::targeting_set_dtor), fa(entry::targeting_set_delete), vfn(VF_SET_FORWARD), 0, 0, fa(entry::targeting_set_init), 0,
                    fa(entry::targeting_set_shutdown), vfn(VF_SET_FILTER), fa(entry::targeting_set_make_sight), 0,
                    fa(entry::sensor_set_make_second), 0, fa(entry::targeting_set_make_attackers)});
        receiver_tables();
        image_case_table();
        // The kind-1159 class's table (the image's): its built methods, the test node class's
        // for the rest.
        put_vtable(entry::kind1159_vtable,
                   {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save), fn(F_MSG), fn(F_ACT),
                    fa(entry::kind1159_stop), fn(F_SUSP), fn(F_RESUME), fn(F_VISIT), fa(entry::kind1159_update), fn(F_LATE),
                    fa(entry::kind1159_set_state)});
        // Its two state tables: which case and which entry action each state takes.
        {
            using U = kind1159_update_label;
            using S = kind1159_set_state_label;
            const U update[6] = {U::at_089A5CFC, U::at_089A5D9C, U::at_089A649C, U::at_089A6840, U::at_089A5D00, U::at_089A6DD8};
            const S enter[6] = {S::at_089A6E9C, S::at_089A6E38, S::at_089A6E60, S::at_089A6EC8, S::at_089A6F04, S::at_089A6F18};
            for (u32 i = 0; i < 6; ++i) {
                image_table_put(entry::kind1159_update_table + 4 * i, {(u32)update[i]});
                image_table_put(entry::kind1159_entry_table + 4 * i, {(u32)enter[i]});
            }
        }
        // The kind-1152 class's table (the image's): its destructors, stop and update, the test
        // node class's methods for the rest.
        put_vtable(entry::kind1152_vtable,
                   {fa(entry::kind1152_dtor), fa(entry::kind1152_deleting_dtor), fa(entry::node_base_load), fa(entry::node_base_save),
                    fn(F_MSG), fn(F_ACT), fa(entry::kind1152_stop), fn(F_SUSP), fn(F_RESUME), fn(F_VISIT), fa(entry::kind1152_update),
                    fn(F_LATE), fa(entry::kind1152_set_state)});
        // The kind-1150 and kind-1151 classes' tables (the image's): their built methods (the
        // kind-1151 destructors among them), the test node class's destructor (it logs: the
        // kind-1150 one is not built) and methods for the rest.
        put_vtable(entry::kind1150_vtable,
                   {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save), fn(F_MSG),
                    fa(entry::kind1150_start), fa(entry::kind1150_stop), fn(F_SUSP), fn(F_RESUME), fn(F_VISIT),
                    fa(entry::kind1150_update), fa(entry::kind1150_step_action), fa(entry::kind1150_set_state)});
        put_vtable(entry::kind1151_vtable,
                   {fa(entry::kind1151_dtor), fa(entry::kind1151_deleting_dtor), fa(entry::node_base_load), fa(entry::node_base_save), fn(F_MSG),
                    fn(F_ACT), fa(entry::kind1151_release), fn(F_SUSP), fn(F_RESUME), fn(F_VISIT), fa(entry::kind1151_update),
                    fa(entry::kind1151_steer), fa(entry::kind1151_set_state)});
        // The kind-1154 class's table (the image's): its update and set state, the test node
        // class's methods for the rest.
        for (u32 i = 0; i < 13; ++i) put_word(entry::kind1154_vtable + 4 * i, rd32(NODE_VT + 4 * i));
        put_word(entry::kind1154_vtable + 0x28, fa(entry::kind1154_update));
        put_word(entry::kind1154_vtable + 0x30, fa(entry::kind1154_set_state));
        // The kind-1157 class's table and its three state tables (the image's): wait, roam, walk to
        // an offer, gesture (nothing to do), shadow, and a state that goes back to the roam.
        for (u32 i = 0; i < 13; ++i) put_word(entry::kind1157_vtable + 4 * i, rd32(NODE_VT + 4 * i));
        put_word(entry::kind1157_vtable + 0x10, fa(entry::kind1157_on_message));
        put_word(entry::kind1157_vtable + 0x18, fa(entry::kind1157_stop));
        put_word(entry::kind1157_vtable + 0x28, fa(entry::kind1157_update));
        {
            using U = kind1157_update_label;
            using S = kind1157_set_state_label;
            const U update[6] = {U::at_089A2F3C, U::at_089A2BF4, U::at_089A2D5C, U::at_089A2CD0, U::at_089A3014, U::at_089A2FE8};
            const S leave[6] = {S::at_089A31D4, S::at_089A31D8, S::at_089A3354, S::at_089A31C4, S::at_089A339C, S::at_089A31D8};
            const S enter[6] = {S::at_089A3220, S::at_089A3224, S::at_089A3200, S::at_089A327C, S::at_089A334C, S::at_089A3220};
            for (u32 i = 0; i < 6; ++i) {
                image_table_put(entry::kind1157_update_table + 4 * i, {(u32)update[i]});
                image_table_put(entry::kind1157_exit_table + 4 * i, {(u32)leave[i]});
                image_table_put(entry::kind1157_enter_table + 4 * i, {(u32)enter[i]});
            }
        }
        kind1156_tables();
        kind1102_tables();
        // The kind-1108 class's table and its two state tables (the image's).
        put_vtable(entry::kind1108_vtable,
                   {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save),
                    fa(entry::kind1108_on_message), fa(entry::kind1108_start), fa(entry::kind1108_stop), fn(F_SUSP), fn(F_RESUME),
                    fn(F_VISIT), fa(entry::kind1108_update), fn(F_LATE), fa(entry::kind1108_set_state)});
        {
            using U = kind1108_update_label;
            using S = kind1108_set_state_label;
            const U update[6] = {U::at_089A2094, U::at_089A20C4, U::at_089A237C, U::at_089A23A4, U::at_089A20B0, U::at_089A246C};
            const S enter[6] = {S::at_089A2520, S::at_089A24D4, S::at_089A2538, S::at_089A25E0, S::at_089A25FC, S::at_089A2524};
            for (u32 i = 0; i < 6; ++i) {
                image_table_put(entry::kind1108_update_table + 4 * i, {(u32)update[i]});
                image_table_put(entry::kind1108_entry_table + 4 * i, {(u32)enter[i]});
            }
        }
        kind_c_supervisor_tables();
        // The state-child kinds' tables (the image's): their built methods, the test node class's
        // destructor and the rest.
        const struct {
            u32 table, start, next_kind, set_state;
        } classes[] = {{entry::kind1051_vtable, fa(entry::kind1051_start), fa(entry::kind1051_next_kind), fa(entry::state_child_set_state)},
                       {entry::kind1052_vtable, fa(entry::kind1052_evaluate), fa(entry::kind1052_next_kind), fa(entry::state_child_set_state)},
                       {entry::kind1053_vtable, fa(entry::kind1053_evaluate), fa(entry::kind1052_next_kind), fa(entry::state_child_set_state)},
                       {entry::kind1057_vtable, fa(entry::kind1057_evaluate), fa(entry::kind1057_next_kind), fa(entry::kind1057_set_state)}};
        for (const auto& c : classes)
            put_vtable(c.table, {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save),
                                 fa(entry::state_child_handle_msg), c.start, fa(entry::mid_base_stop), fn(F_SUSP), fn(F_RESUME), fn(F_VISIT),
                                 fa(entry::state_child_update), fn(F_LATE), c.set_state, c.next_kind});
        // The class tables of kinds 1055, 1056 and 1112 (the image's): their built methods, the
        // test node class's for the rest.
        for (const auto& [table, start, update, set_state] :
             {std::tuple{entry::kind1055_vtable, entry::kind1055_start, entry::kind1055_update, entry::kind1055_set_state},
              std::tuple{entry::kind1056_vtable, entry::kind1056_start, entry::kind1056_update, entry::kind1056_set_state}})
            put_vtable(table, {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save),
                               fa(entry::mid_base_handle_event), fa(start), fa(entry::mid_base_stop), fn(F_SUSP), fn(F_RESUME),
                               fn(F_VISIT), fa(update), fn(F_LATE), fa(set_state)});
        put_vtable(entry::kind1112_vtable,
                   {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save),
                    fa(entry::kind1112_handle_msg), fn(F_ACT), fa(entry::kind1112_release_children), fn(F_SUSP), fn(F_RESUME),
                    fn(F_VISIT), fa(entry::kind1112_update), fn(F_LATE), fa(entry::kind1112_set_state)});
        // Kinds 1107 and 1100 (the image's tables): the action update in slot +40, the state
        // update in +44; kind 1100 has its own stop.
        for (const auto& [table, stop] : {std::pair{entry::kind1107_vtable, entry::kind1107_stop}, std::pair{entry::kind1100_vtable, entry::kind1100_stop}})
            put_vtable(table, {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save), fn(F_MSG),
                               fa(entry::kind1107_start), fa(stop), fn(F_SUSP), fn(F_RESUME), fn(F_VISIT), fa(entry::kind1107_update),
                               fa(entry::kind1107_state_update), fa(entry::kind1107_set_state)});
        // Kind 1106 (the image's table): its update in slot +40, its tear-down in +24.
        put_vtable(entry::kind1106_vtable, {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save),
                                            fn(F_MSG), fn(F_ACT), fa(entry::kind1106_release_children), fn(F_SUSP), fn(F_RESUME),
                                            fn(F_VISIT), fa(entry::kind1106_update), fn(F_LATE), fa(entry::kind1106_set_state)});
        // Kind 1111 (the image's table): its aim step in slot +40, its update in +44, its set_state in +48.
        put_vtable(entry::kind1111_vtable, {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save),
                                            fa(entry::kind1111_on_message), fa(entry::kind1111_start), fa(entry::kind1111_stop), fn(F_SUSP),
                                            fn(F_RESUME), fn(F_VISIT), fa(entry::kind1111_aim_step), fa(entry::kind1111_update),
                                            fa(entry::kind1111_set_state)});
        // Kind 1110 (the image's table): its update in slot +40, its action step in +44, its set_state in +48.
        put_vtable(entry::kind1110_vtable, {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save),
                                            fn(F_MSG), fa(entry::kind1110_start), fa(entry::kind1110_stop), fn(F_SUSP), fn(F_RESUME),
                                            fn(F_VISIT), fa(entry::kind1110_update), fa(entry::kind1110_step_action),
                                            fa(entry::kind1110_set_state)});
        path_walker_tables();
        kind1058_tables();
        // The angle unit of their timed action objects (a constant of the image).
        entry::timed_state_angle_unit.set(1.0f);
        doubles();
        for (const u32 t : {entry::vehicle_table, entry::flyer_companions_by_id}) id_table_init(ctx, t, 2);
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_vehicle_type_descriptor);
        gcall<entry::vehicle_entity_register_ctor>(ctx);  // the table of every ground vehicle
        gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the table of every vehicle
        entry::objmgr_clearing.set(0);
        // The image's zero vector and identity rotation.
        for (u32 i = 0; i < 3; ++i) put_float(entry::vec3_zero + 4 * i, 0.0f);
        const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, id[i]);
    }

    // The kind-1156 class's table (the image's): its main methods (the track as the second
    // update), the test node class's for the rest; and its three state tables: 0 goes to 1, chase,
    // break away, gesture wait, region return, threat, and two states without an action (lost,
    // and one more). Leaving the gesture draws the brain's countdown again; entering a state
    // clears the threat wait (1), turns sideways (2), plays a gesture (3), clears the threat
    // time (5), finishes (6) or waits to re-engage (7).
    void kind1156_tables() {
        using M = kind1156_set_target_label;
        using S = kind1156_set_state_label;
        for (u32 i = 0; i < 13; ++i) put_word(entry::kind1156_vtable + 4 * i, rd32(NODE_VT + 4 * i));
        put_word(entry::kind1156_vtable + 0x10, (u32)M::at_0899DD38);
        put_word(entry::kind1156_vtable + 0x14, (u32)M::at_0899DDBC);
        put_word(entry::kind1156_vtable + 0x18, (u32)M::at_0899DF4C);
        put_word(entry::kind1156_vtable + 0x28, (u32)M::at_0899E130);
        put_word(entry::kind1156_vtable + 0x2C, (u32)M::at_0899E028);
        put_word(entry::kind1156_vtable + 0x30, fa(entry::kind1156_set_state));
        const M update[8] = {M::at_0899E5AC, M::at_0899E5C4, M::at_0899EB18, M::at_0899EBF0,
                             M::at_0899ECB8, M::at_0899E3A8, M::at_0899E560, M::at_0899E564};
        const S leave[8] = {S::at_0899EDCC, S::at_0899EDCC, S::at_0899EDCC, S::at_0899EDBC,
                            S::at_0899EDCC, S::at_0899EDCC, S::at_0899EDCC, S::at_0899EDCC};
        const S enter[8] = {S::at_0899EDCC, S::at_0899EF0C, S::at_0899EDF8, S::at_0899EF24,
                            S::at_0899EF10, S::at_0899EFFC, S::at_0899F004, S::at_0899F014};
        for (u32 i = 0; i < 8; ++i) {
            image_table_put(entry::kind1156_update_table + 4 * i, {(u32)update[i]});
            image_table_put(entry::kind1156_exit_table + 4 * i, {(u32)leave[i]});
            image_table_put(entry::kind1156_enter_table + 4 * i, {(u32)enter[i]});
        }
    }
    // The kind-1102 class's table (the image's): its update and set state, the release of its
    // children as the stop, the test node class's for the rest; its state tables: 0 goes to 1,
    // wait for a target (with a roam child), pursue (with a pursuer child), finished, and a state
    // without an action.
    void kind1102_tables() {
        using U = kind1102_update_label;
        using S = kind1102_set_state_label;
        for (u32 i = 0; i < 13; ++i) put_word(entry::kind1102_vtable + 4 * i, rd32(NODE_VT + 4 * i));
        put_word(entry::kind1102_vtable + 0x18, fa(entry::kind1102_release_children));
        put_word(entry::kind1102_vtable + 0x28, fa(entry::kind1102_update));
        put_word(entry::kind1102_vtable + 0x30, fa(entry::kind1102_set_state));
        const U update[5] = {U::at_0899B1C4, U::at_0899B120, U::at_0899B1D4, U::at_0899B184, U::at_0899B188};
        const S leave[5] = {S::at_0899B2D8, S::at_0899B2BC, S::at_0899B3DC, S::at_0899B2DC, S::at_0899B320};
        const S enter[5] = {S::at_0899B324, S::at_0899B304, S::at_0899B358, S::at_0899B390, S::at_0899B320};
        for (u32 i = 0; i < 5; ++i) {
            image_table_put(entry::kind1102_update_table + 4 * i, {(u32)update[i]});
            image_table_put(entry::kind1102_exit_table + 4 * i, {(u32)leave[i]});
            image_table_put(entry::kind1102_enter_table + 4 * i, {(u32)enter[i]});
        }
    }
    // The class tables of the path walkers (kinds 1050, 1155, 1158, 1160) as the image holds
    // them: their built methods, the test node class's for the rest; and their state tables.
    void path_walker_tables();
    // The kind-1058 class's table (the image's): its stop, update and action step, the node
    // base's start and the test node class's destructor and message handler; its state tables as the tests take them: 0 goes to the lost
    // state, 1 watches the range, 2 (lost) and 4 go back to 1, 3 engages; leaving 3 clears the
    // tracker and the owner's target, entering 1 lets the hold go, 2 holds, 3 looks, 4 stops looking.
    void kind1058_tables() {
        put_vtable(entry::kind1058_vtable,
                   {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save),
                    fn(F_MSG), fa(entry::node_base_on_activate), fa(entry::kind1058_stop),
                    fa(entry::node_base_on_suspend), fa(entry::node_base_on_resume), fa(entry::node_base_on_visit),
                    fa(entry::kind1058_update), fa(entry::kind1058_step_action), fn(F_LATE)});
        using U = kind1058_update_label;
        using S = kind1058_set_state_label;
        const U update[5] = {U::at_089AAFE8, U::at_089AB030, U::at_089AB318, U::at_089AB324, U::at_089AB318};
        const S leave[5] = {S::at_089AB768, S::at_089AB768, S::at_089AB7E4, S::at_089AB790, S::at_089AB7E4};
        const S enter[5] = {S::at_089AB768, S::at_089AB754, S::at_089AB7F8, S::at_089AB814, S::at_089AB820};
        for (u32 i = 0; i < 5; ++i) {
            image_table_put(entry::kind1058_update_table + 4 * i, {(u32)update[i]});
            image_table_put(entry::kind1058_exit_table + 4 * i, {(u32)leave[i]});
            image_table_put(entry::kind1058_enter_table + 4 * i, {(u32)enter[i]});
        }
    }

    // The image's jump table: each kind with a class has a case label of its own (in the order
    // of the labels), every other index the default.
    static void image_case_table() {
        using L = kind_c_create_label;
        const L cases[] = {L::at_089B7948, L::at_089B797C, L::at_089B7994, L::at_089B79AC, L::at_089B79C4, L::at_089B79DC,
                           L::at_089B79F4, L::at_089B7A0C, L::at_089B7A24, L::at_089B7A3C, L::at_089B7A54, L::at_089B7A6C,
                           L::at_089B7A84, L::at_089B7A9C, L::at_089B7AB4, L::at_089B7ACC, L::at_089B7AE4, L::at_089B7AFC,
                           L::at_089B7B14, L::at_089B7B2C, L::at_089B7B44, L::at_089B7B5C, L::at_089B7B74};
        for (u32 i = 0; i < 111; ++i) image_table_put(entry::kind_c_case_table + 4 * i, {(u32)L::at_089B7920});
        u32 k = 0;
        for (const i32 kind : kind_c_kinds()) image_table_put(entry::kind_c_case_table + 4 * (u32)(kind - 1050), {(u32)cases[k++]});
    }
    // The receiver classes' tables as the image holds them: the built methods in their slots.
    void receiver_tables() {
        const struct {
            u32 table, step, create, start, stop, message;
        } classes[] = {
            {entry::receiver_c_vtable, fa(entry::logic_receiver_frame_step), fa(entry::kind_base_create), fa(entry::logic_receiver_activate),
             fa(entry::logic_receiver_deactivate), fa(entry::receiver_c_on_message)},
            {entry::flyer_receiver_vtable, fa(entry::flyer_receiver_update), fa(entry::kind_c_create), fa(entry::logic_receiver_activate),
             fa(entry::logic_receiver_deactivate), fa(entry::flyer_receiver_on_message)},
            {entry::vehicle_receiver_vtable, fa(entry::vehicle_receiver_update), fa(entry::vehicle_receiver_create_node),
             fa(entry::logic_receiver_activate), fa(entry::logic_receiver_deactivate), fa(entry::receiver_c_on_message)},
            {entry::ground_receiver_vtable, fa(entry::logic_receiver_frame_step), fa(entry::ground_receiver_create_node),
             fa(entry::logic_receiver_activate), fa(entry::logic_receiver_deactivate), fa(entry::receiver_c_on_message)},
            {entry::vehicle_b_receiver_vtable, fa(entry::vehicle_b_receiver_update), fa(entry::vehicle_b_receiver_create_node),
             fa(entry::logic_receiver_activate), fa(entry::logic_receiver_deactivate), fa(entry::receiver_c_on_message)},
            {entry::walker_receiver_vtable, fa(entry::walker_receiver_update), fa(entry::kind_d_create),
             fa(entry::logic_receiver_activate), fa(entry::logic_receiver_deactivate), fa(entry::walker_receiver_on_message)},
        };
        for (const auto& c : classes) {
            for (u32 i = 0; i < 22; ++i) put_word(c.table + 4 * i, 0);
            put_word(c.table + 20, c.step);
            put_word(c.table + 36, fa(entry::msg_receiver_rate_kind));
            put_word(c.table + 40, c.create);
            put_word(c.table + 44, fa(entry::node_release));
            put_word(c.table + 48, c.start);
            put_word(c.table + 52, c.stop);
            put_word(c.table + 56, c.message);
        }
        put_word(entry::vehicle_b_receiver_vtable + 84, fa(entry::vehicle_b_turn_toward));
        put_word(entry::walker_receiver_vtable + 84, fa(entry::walker_receiver_turn_towards));
    }

    void doubles() {
        set(entry::rng_second, game_rng::a, 0x40000000u);
        entry::threat_first_countdown_scale.set(1.0f);
        entry::threat_first_countdown_range.set(1.0f);
        // The image's team mask, here letting all four team bits through; a team change asks the
        // network layer to send the object again.
        image_table_put(entry::team_mask.addr, {0xFu});
        // Obstacle fields run their real push; the sphere's query is not built: its stand-in
        // answers the world's away vector and distance for every sphere a field lists.
        entry::shape_push_weight.set(1.0f);
        image_table_put(entry::shape_sphere_vtable, {0u, 0u, vfn(VF_COUNT)});
        register_double(vfn(VF_COUNT), [](CpuContext& c, u32) {
            vec3_put(c.a2(), g_world.field_away);
            wrf(c.a3(), g_world.field_distance);
        });
        // The level's height grid, empty (the ground samples 0) until a case puts one.
        height_grid_put::open(ctx);
    }

    // A region the vehicles' side search finds (kind 1 in the searched category) for team word
    // `team`, whose one shape is a box of size `size` around `centre`. The first one runs the
    // regions' start-up and loads their class record.
    u32 region(Vec3 centre, Vec3 size, u32 team) {
        if (!regions_started_) {
            region_maker::open(ctx, [this](u32 at, GuestFn f) { register_double(at, f); }, vfn(VF_COUNT + 1), {{{region_maker::QUERY_CATEGORY}, true}});
            regions_started_ = true;
        }
        const u32 r = region_maker::make(ctx, 0, team);
        region_maker::add_box_around(ctx, r, centre, size);
        region_maker::file(ctx, r);
        return r;
    }
    bool regions_started_ = false;

    // An object with both virtual bases: id and team in its record, identity rotation at `at`.
    // Its own table holds the slots the receivers call on owners and entities.
    u32 owner(u32 i, u32 id, Vec3 at = {0, 0, 0}, u32 team = 0) {
        const u32 o = v_object(i), vt = V_TABLES + 0x800 * i + 0x20;
        for (u32 off = 0; off < 0x800; off += 4) wr32(o + off, 0);
        for (u32 off = 0; off < 0x800; off += 4) wr32(vt - 0x20 + off, 0);
        wr32(o, vt);
        wr32(vt - 16, O_RECORD);
        wr32(vt - 12, O_BODY);
        wr32(vt + 44, vfn(VF_SET_ROT));
        wr32(vt + 136, vfn(VF_MOVE));
        wr32(vt + 188, vfn(VF_TARGET));
        wr32(vt + 192, vfn(VF_SET_TARGET));
        wr32(vt + 472, vfn(VF_ITEM));
        wr32(vt + 316, vfn(VF_CARRY_POINT));
        wr32(vt + 152, vfn(VF_CONTAINS));
        wr32(o + O_RECORD, vt);
        wr32(o + O_RECORD + 4, id);
        gcall<entry::object_team_set>(ctx, o + O_RECORD, team);
        wr32(o + O_BODY, V_BODY_VT);
        vec3_put(o + O_POS, at);
        set_rotation(o, {1, 0, 0, 0, 1, 0, 0, 0, 1});
        return o;
    }
    // An item object carried by `carrier` (its slot +472 answers it) whose pose is `pose`: the
    // carrier has no model, so the pose is what the carrier's slot +316 answers.
    u32 carried_item(u32 carrier, u32 i, u32 id, Vec3 pose) {
        const u32 item = owner(i, id);
        set(item, weapon::carrier, carrier);
        vec3_put(carrier + O_POSE, pose);
        wr32(carrier + O_ITEM, item);
        return item;
    }
    static void set_rotation(u32 o, std::initializer_list<float> m) {
        u32 i = 0;
        for (float v : m) wrf(o + O_ROT + 4 * i++, v);
    }
    static Mat3 rotation_of(u32 o) { return mat3_at(o + O_ROT); }
    static void removed(u32 o, bool yes) { wr16(o + O_RECORD + 10, yes ? 1 : 0); }
    void register_in(u32 table, u32 obj) { id_table_push(ctx, table, obj, root_id(obj, Flavour::id_vbase)); }

    // A message of `kind` at V_MSG.
    u32 msg(u16 kind, u32 payload = 0, u32 size = 0) {
        message(V_MSG, kind, payload, size);
        return V_MSG;
    }
};
}  // namespace logic_test
#include "tests/logic/path_walker_tables.h"
