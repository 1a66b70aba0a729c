// The switch between a vehicle's two loop-sound sets, which the vehicle classes that play them
// (the ground vehicle, the walker) share: one bit of the flag word says the first set runs, so
// each set starts at most once before the other takes over.
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"

using namespace vehicle;

void vehicle::loop_set_first(CpuContext& ctx, u32 self) {
    if ((get(self, flags) & FIRST_LOOP_SET) == 0) {
        gcall<entry::vehicle_loop_sound_a>(ctx, self);
        set(self, flags, get(self, flags) | FIRST_LOOP_SET);
    }
    gcall<entry::vehicle_noop>(ctx, self);
}

void vehicle::loop_set_second(CpuContext& ctx, u32 self) {
    if ((get(self, flags) & FIRST_LOOP_SET) != 0) {
        gcall<entry::vehicle_loop_sound_b>(ctx, self);
        set(self, flags, get(self, flags) & ~FIRST_LOOP_SET);
    }
    gcall<entry::vehicle_noop>(ctx, self);
}
