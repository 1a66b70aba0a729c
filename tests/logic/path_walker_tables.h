// The class and state tables of the path-walking kinds (1050, 1155, 1158, 1160) as a test image
// holds them: each class's built methods in its slots, the test node class's methods for the
// rest, and one plausible assignment of the labels to the states.
#pragma once
#include "tests/logic/vehicle_fixture.h"

namespace logic_test {
inline void VehicleFixture::path_walker_tables() {
    put_vtable(entry::kind1155_vtable,
               {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save),
                fa(entry::kind1155_on_message), fa(entry::kind1155_start), fa(entry::kind1155_release_path), fn(F_SUSP), fn(F_RESUME),
                fn(F_VISIT), fa(entry::kind1155_update), fn(F_LATE), fa(entry::kind1155_set_state)});
    put_vtable(entry::kind1160_vtable,
               {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save), fn(F_MSG), fn(F_ACT),
                fa(entry::kind1160_stop), fn(F_SUSP), fn(F_RESUME), fn(F_VISIT), fa(entry::kind1160_update), fn(F_LATE),
                fa(entry::kind1160_set_state)});
    put_vtable(entry::kind1050_vtable,
               {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save),
                fa(entry::kind1050_handle_msg), fa(entry::kind1050_start), fa(entry::kind1050_stop), fn(F_SUSP), fn(F_RESUME),
                fn(F_VISIT), fa(entry::kind1050_update), fn(F_LATE), fa(entry::kind1050_set_state)});
    put_vtable(entry::kind1158_vtable,
               {fn(F_DTOR), fa(entry::node_base_delete), fa(entry::node_base_load), fa(entry::node_base_save),
                fa(entry::kind1158_on_message), fa(entry::kind1158_start), fa(entry::kind1158_stop), fn(F_SUSP), fn(F_RESUME),
                fn(F_VISIT), fa(entry::kind1158_update), fn(F_LATE), fa(entry::kind1158_set_state)});
    auto words = [](u32 table, std::initializer_list<u32> labels) {
        u32 i = 0;
        for (const u32 l : labels) wr32(table + 4 * i++, l);
    };
    {
        // 0 idle, 1 first wait, 2 wait for the message, 3 held, 4 choose a path and walk straight,
        // 5 walk the path, 6 finished, 7 idle.
        using U = kind1155_update_label;
        using S = kind1155_set_state_label;
        words(entry::kind1155_update_table, {(u32)U::at_0899CC84, (u32)U::at_0899CC64, (u32)U::at_0899CC84, (u32)U::at_0899CCB8,
                                             (u32)U::at_0899CD94, (u32)U::at_0899CE10, (u32)U::at_0899CD88, (u32)U::at_0899CC84});
        words(entry::kind1155_exit_table, {(u32)S::at_0899D23C, (u32)S::at_0899D23C, (u32)S::at_0899D214, (u32)S::at_0899D23C,
                                           (u32)S::at_0899D23C, (u32)S::at_0899D214, (u32)S::at_0899D23C, (u32)S::at_0899D23C});
        words(entry::kind1155_entry_table, {(u32)S::at_0899D278, (u32)S::at_0899D2A4, (u32)S::at_0899D268, (u32)S::at_0899D27C,
                                            (u32)S::at_0899D2C8, (u32)S::at_0899D610, (u32)S::at_0899D890, (u32)S::at_0899D278});
    }
    {
        // 0 idle, 1 line approach, 2 reach the nearest point, 3 walk the record, 4 end, 5 failed.
        using U = kind1160_update_label;
        using S = kind1160_set_state_label;
        words(entry::kind1160_update_table, {(u32)U::at_089A76E4, (u32)U::at_089A776C, (u32)U::at_089A7E4C, (u32)U::at_089A808C,
                                             (u32)U::at_089A76E4, (u32)U::at_089A84B8});
        words(entry::kind1160_entry_table, {(u32)S::at_089A8520, (u32)S::at_089A850C, (u32)S::at_089A8524, (u32)S::at_089A8530,
                                            (u32)S::at_089A85A4, (u32)S::at_089A8524});
    }
    {
        // 0 decide, 1 run the child, 2 child done, 3 finished, 4 failed.
        using U = kind1050_update_label;
        using S = kind1050_set_state_label;
        words(entry::kind1050_update_table,
              {(u32)U::at_08996E84, (u32)U::at_08996EE8, (u32)U::at_08996EA0, (u32)U::at_08996EA0, (u32)U::at_089971A0});
        words(entry::kind1050_entry_table,
              {(u32)S::at_08997274, (u32)S::at_08997200, (u32)S::at_08997288, (u32)S::at_089972F4, (u32)S::at_08997274});
    }
    {
        // 0 idle, 1 first wait, 2 wait for the message (facing ahead), 3 held, 4 choose a path,
        // 5 take the target's path and walk in the zone, 6 walk the path, 7 timed walk, 8 done,
        // 9 sink.
        using U = kind1158_update_label;
        using S = kind1158_set_state_label;
        words(entry::kind1158_update_table, {(u32)U::at_089A3E40, (u32)U::at_089A3E24, (u32)U::at_089A3E40, (u32)U::at_089A3E74,
                                             (u32)U::at_089A4474, (u32)U::at_089A3FA4, (u32)U::at_089A40E0, (u32)U::at_089A4474,
                                             (u32)U::at_089A3F44, (u32)U::at_089A3F50});
        words(entry::kind1158_entry_table, {(u32)S::at_089A4534, (u32)S::at_089A4534, (u32)S::at_089A4560, (u32)S::at_089A4524,
                                            (u32)S::at_089A4678, (u32)S::at_089A4618, (u32)S::at_089A49C8, (u32)S::at_089A4CE4,
                                            (u32)S::at_089A4D3C, (u32)S::at_089A4534});
    }
}
}  // namespace logic_test
