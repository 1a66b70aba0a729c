// The starfighter's region scan: once a frame the regions that hold the craft are folded into
// bits 0-6 of its region flags (three that every such region must grant, four that one region
// is enough for) and four speed limits, each the least of the craft's own value and the regions'.
#include "game/replicated/level/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/table_walk.h"
#include "game/entities/vehicle/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"

using namespace flyer;

namespace {
// A region record as the scan reads it.
constexpr Field<u32, 4> region_state;
constexpr u32 REGION_COUNTS = 1u << 1;
constexpr Field<u32, 36> region_bits;
constexpr Field<float, 40> region_cruise;
constexpr Field<float, 44> region_least;
constexpr Field<float, 48> region_factor;
constexpr Field<float, 52> region_value_limit;
constexpr Field<u8, 692> scan_off;
constexpr VOff VT_SCANS = 116_vb;
constexpr VOff VT_NOTICE_REGION = 256_vb;
constexpr u32 ALL_BITS = 0x7u, NOTICE = 1u << 6, SCAN_BITS = 0x7Fu, BOOST = 1u << 1;
// Far beyond any region table the game builds.
constexpr u32 WALK_LIMIT = 0x400000;

float least(float have, float region) { return region < have ? region : have; }

void scan(CpuContext& ctx, u32 self) {
    if (gcall_virtual(ctx, self, VT_SCANS) == 0 || get(self, scan_off) != 0) return;
    u32 all = ALL_BITS, any = 0;
    float l40 = get(self, cruise_speed), l44 = get(self, least_speed);
    float l48 = entry::flyer_region_limit.get(), l52 = l48;
    {
        vehicle::TableWalk walk(ctx, entry::region_objects, Flavour::shared);
        LoopBound bound("starfighter region scan", WALK_LIMIT);
        for (u32 r = walk.next(); r != 0; r = walk.next()) {
            bound.step();
            if ((get(r, region_state) & REGION_COUNTS) == 0 || gcall<entry::net_region_test_entity>(ctx, r, self) == 0) continue;
            const u32 bits = get(r, region_bits);
            all &= bits | ~ALL_BITS;
            for (u32 b = 3; b <= 5; ++b)
                if ((any & (1u << b)) == 0) any |= bits & (1u << b);
            if ((any & NOTICE) == 0 && (bits & NOTICE) != 0 && gcall_virtual(ctx, self, VT_NOTICE_REGION, r) != 0) {
                any |= NOTICE;
                all &= ~BOOST;
            }
            l48 = least(l48, get(r, region_factor));
            l44 = least(l44, get(r, region_least));
            l40 = least(l40, get(r, region_cruise));
            l52 = least(l52, get(r, region_value_limit));
        }
    }
    if (gcall<entry::object_scan_found>(ctx, self) != 0) all &= ~BOOST;
    set(self, region_flags, (get(self, region_flags) & ~SCAN_BITS) | all | any);
    set(self, cruise_override, l40);
    set(self, min_speed_override, l44);
    set(self, speed_factor, l48);
    set(self, region_value, l52);
}
}  // namespace

// a0 starfighter. The later labels sit inside the walk and its purge, where nothing says which
// registers hold the iterator, the node or the running values: they are fatal.
GUEST_REGION(flyer_region_scan, 0x08A4C060, 0x08A4C1B0, 0x08A4C218, 0x08A4C238, 0x08A4C240, 0x08A4C3C4) {
    using L = flyer_region_scan_label;
    switch (const L at = GUEST_LABEL(flyer_region_scan)) {
    case L::at_08A4C060:
        scan(ctx, ctx.a0());
        break;
    case L::at_08A4C1B0:
    case L::at_08A4C218:
    case L::at_08A4C238:
    case L::at_08A4C240:
    case L::at_08A4C3C4:
        label_fatal(ctx, at);
    }
}

// a0 starfighter; v0 1 when its class integer 0xCCEC5018 is non-zero.
GUEST_FUNCTION(flyer_class_flag_a, 0x08A4C440) {
    ctx.v0() = gcall<entry::vehicle_tunable_int_get_CCEC5018>(ctx, ctx.a0()) != 0 ? 1u : 0u;
}
