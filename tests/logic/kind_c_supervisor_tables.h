// The class tables and state tables of the supervising node kinds 1054, 1101, 1103, 1109 and 1153 as a
// test's image holds them: their built methods in the slots the node core and their parents call,
// the test node class's methods in the others. The state tables give each kind the layout the
// supervisor tests assume: state 0 leads on, state 1 holds the roaming or idle child, state 2 the
// chasing or engaging one, state 3 ends the node and state 4 does nothing.
#pragma once
#include "game/logic/kind_c/entries.h"
#include "tests/logic/logic_fixture.h"
#include "tests/support/image_table.h"

namespace logic_test {
inline void kind_c_supervisor_tables() {
    const auto fa = [](const GuestEntry& e) { return guest_entry_address(e); };
    const auto copy_node_class = [](u32 table) {
        for (u32 i = 0; i < 13; ++i) wr32(table + 4 * i, rd32(NODE_VT + 4 * i));
    };
    const auto words = [](u32 table, std::initializer_list<u32> ws) {
        u32 i = 0;
        for (const u32 w : ws) wr32(table + 4 * i++, w);
    };
    copy_node_class(entry::kind1101_vtable);
    wr32(entry::kind1101_vtable + 0x28, fa(entry::kind1101_update));
    {
        using U = kind1101_update_label;
        using S = kind1101_set_state_label;
        words(entry::kind1101_update_table, {(u32)U::at_08999020, (u32)U::at_08998FDC, (u32)U::at_0899902C, (u32)U::at_08999000,
                                             (u32)U::at_08999004});
        words(entry::kind1101_exit_table, {(u32)S::at_089990E8, (u32)S::at_089990CC, (u32)S::at_089991E0, (u32)S::at_089990EC,
                                           (u32)S::at_089990E8});
        words(entry::kind1101_enter_table, {(u32)S::at_08999130, (u32)S::at_08999114, (u32)S::at_08999164, (u32)S::at_08999194,
                                            (u32)S::at_08999134});
    }
    copy_node_class(entry::kind1109_vtable);
    wr32(entry::kind1109_vtable + 0x28, fa(entry::kind1109_update));
    {
        using U = kind1109_update_label;
        using S = kind1109_set_state_label;
        words(entry::kind1109_update_table, {(u32)U::at_089A0278, (u32)U::at_089A02B4, (u32)U::at_089A02E0, (u32)U::at_089A029C,
                                             (u32)U::at_089A02A0});
        words(entry::kind1109_exit_table, {(u32)S::at_089A0380, (u32)S::at_089A0364, (u32)S::at_089A047C, (u32)S::at_089A0384,
                                           (u32)S::at_089A0380});
        words(entry::kind1109_enter_table, {(u32)S::at_089A03C4, (u32)S::at_089A03A8, (u32)S::at_089A03FC, (u32)S::at_089A0430,
                                            (u32)S::at_089A03C8});
    }
    copy_node_class(entry::kind1103_vtable);
    wr32(entry::kind1103_vtable + 0x14, fa(entry::kind1103_start));
    wr32(entry::kind1103_vtable + 0x18, fa(entry::kind1103_stop));
    wr32(entry::kind1103_vtable + 0x28, fa(entry::kind1103_update));
    wr32(entry::kind1103_vtable + 0x30, fa(entry::kind1103_set_state));
    {
        using U = kind1103_update_label;
        using S = kind1103_set_state_label;
        words(entry::kind1103_update_table, {(u32)U::at_0899C198, (u32)U::at_0899C154, (u32)U::at_0899C1A4, (u32)U::at_0899C178,
                                             (u32)U::at_0899C17C});
        words(entry::kind1103_exit_table, {(u32)S::at_0899C2D4, (u32)S::at_0899C2B8, (u32)S::at_0899C3C4, (u32)S::at_0899C2D4,
                                           (u32)S::at_0899C2D4});
        words(entry::kind1103_enter_table, {(u32)S::at_0899C31C, (u32)S::at_0899C300, (u32)S::at_0899C350, (u32)S::at_0899C378,
                                            (u32)S::at_0899C320});
    }
    // Kind 1054 (on the state base): start, the base's stop, update and
    // set_state; state 1 follows a path, state 2 engages, state 4 leads to state 3.
    copy_node_class(entry::kind1054_vtable);
    wr32(entry::kind1054_vtable + 0x14, fa(entry::kind1054_start));
    wr32(entry::kind1054_vtable + 0x18, fa(entry::mid_base_stop));
    wr32(entry::kind1054_vtable + 0x28, fa(entry::kind1054_update));
    wr32(entry::kind1054_vtable + 0x30, fa(entry::kind1054_set_state));
    {
        using S = kind1054_set_state_label;
        for (u32 i = 0; i < 15; ++i) {
            image_table_put(entry::kind1054_exit_table + 4 * i, {(u32)(i == 1 ? S::at_0899B65C : i == 2 ? S::at_0899B748 : S::at_0899B678)});
            image_table_put(entry::kind1054_enter_table + 4 * i, {(u32)(i == 1 ? S::at_0899B6A0 : i == 2 ? S::at_0899B6F0 : i == 4 ? S::at_0899B6FC : i == 3 ? S::at_0899B6C0 : S::at_0899B6BC)});
        }
    }
    // Kind 1153: start, stop, the update and the action step, set_state.
    copy_node_class(entry::kind1153_vtable);
    wr32(entry::kind1153_vtable + 0x14, fa(entry::kind1153_start));
    wr32(entry::kind1153_vtable + 0x18, fa(entry::kind1153_stop));
    wr32(entry::kind1153_vtable + 0x28, fa(entry::kind1153_update));
    wr32(entry::kind1153_vtable + 0x2C, fa(entry::kind1153_step_action));
    wr32(entry::kind1153_vtable + 0x30, fa(entry::kind1153_set_state));
    {
        using U = kind1153_update_label;
        words(entry::kind1153_update_table, {(u32)U::at_0899BAEC, (u32)U::at_0899BC6C, (u32)U::at_0899BD5C, (u32)U::at_0899BAF0,
                                             (u32)U::at_0899BE10});
    }
}
}  // namespace logic_test
