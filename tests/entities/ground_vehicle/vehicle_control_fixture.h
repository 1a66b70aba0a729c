// Test support for the ground vehicle's and the walker's player controls: a vehicle record with
// a class table of doubles (the controlling player, the target, the step run while the
// mapping's flag is clear), a bound mapping whose channels a test scripts and whose reads it
// records, the network layer with a listener at the vehicle's id, and the runtime's real mouse
// steering on a test clock.
#pragma once
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include "game/console/input/entries.h"
#include "game/console/input/input_mapping.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/vehicle_player_control.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/render/entries.h"
#include "runtime/shell/aim_hooks.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"
#include "tests/console/input/mapping_image_tables.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "game/ui/entries.h"
#include "game/ui/core/entries.h"

namespace vehicle_control_test {

constexpr u32 S = 0x09500000u;
constexpr u32 VT = S + 0x1000;                 // the vehicle's class table
constexpr u32 MAP = S + 0x2000, MAP_T = S + 0x2100, MAP_SETS = S + 0x2200, NAMES = S + 0x2300;
constexpr u32 REC = S + 0x3000, REC_T = S + 0x3100;  // the listener at the vehicle's id
constexpr u32 FN = S + 0x4000;
constexpr u32 FN_OTHER = FN, FN_CONTROLLER = FN + 0x10, FN_TARGET = FN + 0x20, FN_SET_TARGET = FN + 0x30;
constexpr u32 FN_OFF = FN + 0x40, FN_CHANNEL = FN + 0x50, FN_REC = FN + 0x60, FN_MAPPING_NAME = FN + 0x70;
constexpr u32 MAPPING_TABLE = S + 0x2400;  // where the test's image keeps the base mapping class's table
constexpr u32 OBJ = S + 0x8000;
constexpr u32 ID = 812;

inline std::vector<std::string> g_log;
inline float g_pad[20];
inline std::set<u32> g_read;
inline u32 g_controller = 999, g_target = 999;
inline u64 g_now_us = 0;
inline u64 test_clock() { return g_now_us; }
struct Sent {
    u32 kind;
    std::vector<u32> words;
};
inline std::vector<Sent> g_sent;

class VehicleControlFixture : public GuestFixture {
protected:
    // `size` bytes of vehicle with its replicated part at `replicated_at`.
    void control_setup(u32 size, u32 replicated_at) {
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_sent.clear();
        g_read.clear();
        for (float& v : g_pad) v = 0.0f;
        g_controller = 999;
        g_target = 999;
        guest_fill(S, 0, 0x8000);
        guest_fill(OBJ, 0, size);
        for (u32 slot = 0; slot < 0x300; slot += 4) put_word(VT + slot, FN_OTHER);
        put_word(VT - 16, replicated_at);
        put_word(VT - 12, replicated_at);
        put_word(OBJ, VT);
        set(OBJ + replicated_at, oroot::id, ID);
        register_double(FN_OTHER, [](CpuContext& c, u32) {
            c.v0() = 0;
            c.setf(0, 0.0f);
        });
        put_word(VT + controllable::vslot::controller_id.bytes, FN_CONTROLLER);
        register_double(FN_CONTROLLER, [](CpuContext& c, u32) { c.v0() = g_controller; });
        put_word(VT + controllable::vslot::target_id.bytes, FN_TARGET);
        register_double(FN_TARGET, [](CpuContext& c, u32) { c.v0() = g_target; });
        put_word(VT + controllable::vslot::set_target.bytes, FN_SET_TARGET);
        register_double(FN_SET_TARGET, [](CpuContext& c, u32) {
            g_target = c.a1();
            g_log.push_back("target " + std::to_string(c.a1()));
        });
        put_word(VT + 624, FN_OFF);
        register_double(FN_OFF, [](CpuContext&, u32) { g_log.push_back("mapping off"); });
        // A bound mapping with one layout named 0x51; its channels read g_pad.
        for (u32 slot = 0; slot < imap::table_size; slot += 4) put_word(MAP_T + slot, FN_OTHER);
        put_word(MAP_T + imap::channel_value.bytes, FN_CHANNEL);
        register_double(FN_CHANNEL, [](CpuContext& c, u32) {
            g_read.insert(c.a1());
            c.setf(0, g_pad[c.a1() % 20]);
        });
        put_word(MAP, MAP_T);
        set(MAP, imap::layouts, MAP_SETS);
        set(MAP, imap::layout_names, NAMES);
        set(MAP, imap::layout_count, 1);
        put_word(NAMES, LAYOUT);
        set(OBJ, controllable::input_mapping, MAP);
        set(OBJ, vctl::profile_record, static_cast<i32>(LAYOUT));
        // The input gate's screen query is not built: no screen holds the input.
        entry::stick_response_scale.set(1.0f);
        entry::stick_response_min.set(-1.0f);
        entry::stick_response_max.set(1.0f);
        entry::stick_square_threshold.set(2.0f);  // every pair stays as it is, scale 1
        entry::stick_square_constant.set(1.0f);
        entry::stick_length_limit.set(2.0f);
        // The runtime's steering on a clock of the test's own.
        RuntimeSettings s = settings_defaults();
        settings_ = settings_set_for_test(s, KeyBindingTable{});
        window_input.mouse_captured = 1;
        window_input.focused = 1;
        window_input.mouse_dx = 0;
        window_input.mouse_dy = 0;
        g_now_us += 100000000;
        aim_set_clock_for_test(test_clock);
    }
    void TearDown() override {
        aim_set_clock_for_test(nullptr);
        window_input.mouse_captured = 0;
        window_input.focused = 0;
        GuestFixture::TearDown();
    }
    SettingsRestore settings_;  // put back after the test
    // The input mapping classes' tables as the image holds them, for the mapping a control makes;
    // the classes' name operation (not built) is not reached here.
    void mapping_tables_put() {
        register_double(FN_MAPPING_NAME, [](CpuContext& c, u32) { c.v0() = 0; });
        mapping_image_tables::put(MAPPING_TABLE, FN_MAPPING_NAME);
    }
    // The host's network layer with a listener at the vehicle's id.
    void hear_messages(u32 free_records) {
        net_message_pool_open(free_records);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        put_word(REC_T + 0x0C, FN_REC);
        register_double(FN_REC, [](CpuContext& c, u32) {
            const u32 m = c.a1();
            Sent s{get(m, netmsg::kind), {}};
            for (u32 off = 0; off < get(m, netmsg::size); off += 4) s.words.push_back(rd32(get(m, netmsg::payload) + off));
            g_sent.push_back(s);
        });
        set(REC, oroot::vtable, REC_T);
        set(REC, oroot::id, ID);
        id_table_insert(ctx, entry::game_objects_by_id, REC, Flavour::game);
        id_table_init(ctx, entry::net_replicated_objects, 3);
        id_table_init(ctx, entry::entity_id_table, 3);
    }
    // The mouse moved by (dx, dy) counts `ms` milliseconds after the previous frame.
    static void mouse(u32 ms, i32 dx, i32 dy) {
        g_now_us += ms * 1000u;
        window_input.mouse_dx = dx;
        window_input.mouse_dy = dy;
    }
    // The steering values the runtime gives for that movement 100 ms after the start.
    static float steer_value(i32 counts) {
        const RuntimeSettings& s = settings();
        const float angle = static_cast<float>(counts) * s.aim_speed * 0.017453292f / 100.0f;
        return angle * s.vehicle_sensitivity / (0.1f * 1.5708f);
    }
    static constexpr u32 LAYOUT = 0x51;
};

}  // namespace vehicle_control_test
