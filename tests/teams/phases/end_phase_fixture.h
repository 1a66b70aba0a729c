// The end phases on the real board classes and a hub at a test address: each phase is built in
// its place in the hub by its own constructor (its class table comes from the start-up), the
// hub's globals come from their file's initialiser, and a machine-played team has a controller
// of the computer's class (not built) whose planner query answers yes.
#pragma once
#include <string>
#include <vector>

#include "game/teams/control/team_controller.h"
#include "game/teams/phases/end_phases.h"
#include "game/teams/phases/entries.h"
#include "game/ui/entries.h"
#include "tests/teams/board/board_fixture.h"
#include "tests/ui/objects/ui_open_probe.h"
#include "tests/support/assumed_c_image_data.h"

namespace end_phase_test {
using namespace board_test;
constexpr u32 MACHINE = S + 0x7000, MACHINE_VT = S + 0x7100;
constexpr u32 TEAM_A = 6000, TEAM_B = 6001;
// The board's voice lines a phase may queue: each table's lines carry their table's base.
constexpr u32 VOICE_TABLES = S + 0xA000;
constexpr u32 ATTACK_LINE = 0x1000, REINFORCE_LINE = 0x2000, OCCUPY_LINE = 0x3000, CAPTURE_LINE = 0x4000,
              MACHINE_LINE = 0x5000;

inline std::vector<u32> g_opened;  // the UI pages whose opening was queued, by key

class EndPhaseFixture : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        g_opened.clear();
        assumed_c_image_data_stand_in();
        gcall<entry::hub_overlay_statics_ctor>(ctx);
        guest_fill(HUB, 0, hub::size);
        entry::manager_singleton.set(HUB);
        for (const u32 w : {hub::current_team.offset, hub::source_location.offset, hub::target_location.offset})
            wr32(HUB + w, hub::NO_ID);
        put_word(MACHINE, MACHINE_VT);
        put_word(MACHINE_VT + tctrl::PLANNER_QUERY.bytes, M_ONE);
        // The image's voice line tables and waits, stood in for: no rule can find them (each cue's one
        // caller is reached at a slot of the phase tables no description gives), so a real run stops at the
        // first read. Tables of line numbers of the test's own and a one-second wait.
        struct Table {
            GuestVar<u32> var;
            u32 base;
        };
        u32 at = VOICE_TABLES;
        for (const Table t : {Table{entry::voice_attack_lines, ATTACK_LINE}, Table{entry::voice_reinforce_lines, REINFORCE_LINE},
                              Table{entry::voice_occupy_lines, OCCUPY_LINE}, Table{entry::voice_capture_lines, CAPTURE_LINE},
                              Table{entry::voice_machine_team_lines, MACHINE_LINE}}) {
            for (u32 i = 0; i < 0x100; ++i) put_word(at + 4 * i, t.base + i);
            t.var.set(at);
            at += 0x400;
        }
        for (const GuestVar<float> w : {entry::voice_attack_wait, entry::voice_reinforce_wait, entry::voice_occupy_wait,
                                        entry::voice_capture_wait, entry::voice_machine_team_wait})
            w.set(1.0f);
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        for (const u32 a : accounts_) set(a, account::controller, 0u);  // their class would free them
        gcall<entry::hub_overlay_statics_dtor>(ctx);
        BoardFixture::TearDown();
    }
    void machine(u32 acc) { set(acc, account::controller, u32{MACHINE}); }
    // A closed page of `key` in the real table, of a class the real opening can open; the queue
    // is made with the first.
    void openable_page(u32 key) {
        ui_open_probe::install([this](u32 a, GuestFn fn) { register_double(a, fn); });
        if (get(u32{entry::ui_event_queue}, ui_event_queue::events) == 0) ui_probe::start_queue(ctx);
        ui_open_probe::page(ctx, key);
    }
    // The openings queued since the last read go to g_opened; the page of `key` is shut again (its
    // closing event dropped) so that the next opening is queued too.
    void read_opened(u32 key) {
        for (const u32 k : ui_open_probe::opened(ctx)) g_opened.push_back(k);
        gcall<entry::ui_object_show>(ctx, key, 1u);
        ui_open_probe::opened(ctx);
    }
    void raise(u32 latch) { wr8(entry::hub_input + hub_in::latch(latch), 1); }
    void clear_latches() { gcall<entry::hub_input_clear>(ctx, u32{entry::hub_input}); }
    i32 requested() { return get(u32{entry::hub_input}, hub_in::requested_phase); }
    void request_nothing() { set(u32{entry::hub_input}, hub_in::requested_phase, -1); }
    void hub_word(u32 offset, u32 v) { wr32(HUB + offset, v); }
    // The bases of the voice lines queued so far, oldest first.
    std::vector<u32> voice_kinds() {
        std::vector<u32> v;
        const u32 q = entry::voice_queue;
        for (u32 k = 0, i = get(q, vqueue::head); k < get(q, vqueue::count); ++k, i = (i + 1) % vqueue::CAPACITY)
            v.push_back(get(vqueue::entry_at(q, i), vline::id) & 0xF000u);
        return v;
    }
    u32 units(u32 loc) { return static_cast<u32>(get(loc, lnlogic::value)); }
    void set_units(u32 loc, u32 n) { set(loc, lnlogic::value, static_cast<i32>(n)); }
};
}  // namespace end_phase_test
