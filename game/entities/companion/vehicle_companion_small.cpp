// Small methods of the vehicle companion: its velocity setter (which keeps the speed for the
// state record), a yes/no read of its own definition, the console switch that holds hits back,
// and the making of a vehicle companion from the name of its definition.
#include <cmath>
#include "game/entities/starfighter/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/session/messages/entries.h"

namespace {
constexpr u32 NONE = 999;
constexpr u32 P_FLAG = 0x6339A58Au;
constexpr u8 SWITCH_FLAGS = 1, SWITCH_PERMISSIONS = 0;

// The three vehicle kinds a definition's name is looked up under, in the order they are tried,
// and the class each one builds.
struct Kind {
    u32 key;
    u32 size;
    GuestEntry init;
};

u32 make_by_kind(CpuContext& ctx, u32 name) {
    const Kind kinds[] = {
        {0x05D04860u, 836, entry::flyer_companion_init},
        {0x003634EAu, 812, entry::vehicle_b_companion_init},
        {0xCC9870F0u, 868, entry::vehicle_companion_init},
    };
    GuestFrame frame(ctx, 4);
    const u32 found = frame.at(0);
    for (const Kind& k : kinds) {
        wr32(found, 0);
        if (gcall<entry::registry_find>(ctx, k.key, name, found) == 0) continue;
        const u32 o = gcall<entry::cxx_operator_new>(ctx, k.size);  // never 0: a failure is fatal
        gcall_addr(ctx, guest_entry_address(k.init), o, NONE);
        const u32 root = companion::object_part(o);
        set(root, oroot::ref_name, name);
        gcall<entry::ref_resolve_call>(ctx, root);
        return o;
    }
    return 0;
}
}  // namespace

// a0 vehicle companion, a1 three floats: the speed is kept beside the velocity.
GUEST_FUNCTION(companion_vehicle_set_velocity, 0x08A7FF7C) {
    const u32 v = ctx.a0(), vel = ctx.a1();
    float dot = 0.0f;
    for (u32 i = 0; i < 3; ++i) dot += rdf(vel + 4 * i) * rdf(vel + 4 * i);
    set(v, vehicle_companion::length_word, std::sqrt(std::fabs(dot)));
    gcall<entry::companion_base_velocity_set>(ctx, v, vel);
}

// a0 companion; v0 1 unless its own definition sets the flag.
GUEST_FUNCTION(companion_definition_flag_off, 0x08A80210) {
    const u32 def = gcall<entry::ref_resolve>(ctx, companion::object_part(ctx.a0()));
    ctx.v0() = gcall<entry::param_get_bool>(ctx, def, P_FLAG, 0u) == 0 ? 1u : 0u;
}

// No arguments: the switch goes on the console once. The label is the epilogue.
GUEST_REGION(companion_register_hit_switch, 0x08A9150C, 0x08A91544) {
    switch (GUEST_LABEL(companion_register_hit_switch)) {
    case companion_register_hit_switch_label::at_08A9150C:
        break;
    case companion_register_hit_switch_label::at_08A91544:
        return;
    }
    const u32 name = entry::companion_hit_switch_name;
    if (gcall<entry::console_find>(ctx, name) != 0) return;
    gcall<entry::console_add_bool>(ctx, name, entry::spawn_blocked_flag.addr, (u32)SWITCH_FLAGS, (u32)SWITCH_PERMISSIONS);
}

// a0 the definition's name hash; v0 the new vehicle companion, 0 when no vehicle kind knows the
// name. The label is the exit sequence: v0 is set by then.
GUEST_REGION(companion_create_by_kind, 0x08A7FC14, 0x08A7FCD8) {
    switch (GUEST_LABEL(companion_create_by_kind)) {
    case companion_create_by_kind_label::at_08A7FC14:
        ctx.v0() = make_by_kind(ctx, ctx.a0());
        break;
    case companion_create_by_kind_label::at_08A7FCD8:
        break;
    }
}

// a0 vehicle companion, a1 also clear the other bit.
GUEST_FUNCTION(companion_vehicle_clear_flags_292, 0x08A7FD38) {
    namespace vc = vehicle_companion;
    const u32 v = ctx.a0();
    set(v, vc::flags_b, get(v, vc::flags_b) & ~(1u << 3));
    if (ctx.a1() != 0) set(v, vc::flags_c, get(v, vc::flags_c) & ~(1u << 4));
}
