// The image's class table of the vehicles' sensor set: the built targeting-set routines at the
// slots the receivers call (destructors, set-up, shut-down and the three sensor factories); the
// other slots' words are not known and stay 0.
#pragma once
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "tests/support/image_table.h"

inline void targeting_set_table_put() {
    auto fa = [](GuestEntry e) { return guest_entry_address(e); };
    image_table_put(entry::receiver_c_sensor_set_vtable,
                    {fa(entry::targeting_set_dtor), fa(entry::targeting_set_delete), 0, 0, 0, fa(entry::targeting_set_init), 0,
                     fa(entry::targeting_set_shutdown), 0, fa(entry::targeting_set_make_sight), 0,
                     fa(entry::sensor_set_make_second), 0, fa(entry::targeting_set_make_attackers)});
}
