// Test support for the real carried items (type 0x8018) that the factory of carried objects
// makes: the start-up statics their construction meets (run through the files' own constructor
// wrappers), the item's three class tables at test addresses (the image's tables are not known
// here, so every slot holds a test method that does nothing), the set-position operation (not
// built yet) noting where each new item is put, and a one-line account of an item.
#pragma once
#include <cstdio>
#include "tests/support/image_table.h"
#include <functional>
#include <string>
#include <vector>
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/carryable/carryable_sim.h"
#include "game/replicated/carryable/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/session/messages/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace k3_carried_item {
// The item's tables (own, simulation part, game object) and the one method every slot holds.
constexpr u32 AREA = 0x0E500000u;
constexpr u32 OWN_VT = AREA + 0x100, SIM_VT = AREA + 0x300, OBJECT_VT = AREA + 0x500, NOOP = AREA;
constexpr u32 TABLE_BYTES = 0x100;

// Where the set-position operation was asked to put each item, in order.
struct Placed {
    u32 item;
    float x, y, z;
};
inline std::vector<Placed> g_placed;

using PlaceDouble = std::function<void(u32, GuestFn)>;
using StandIn = std::function<void(const char*, GuestFn)>;

// Once per test, after the object model's own statics.
inline void open(CpuContext& ctx, const PlaceDouble& place_double, const StandIn& stand_in) {
    g_placed.clear();
    entry::sim_object_colour_scale.set(1.0f);  // stands in for the image's value
    gcall<entry::sim_object_file_statics_ctor>(ctx);
    assumed_c_image_data_stand_in();
    gcall<entry::replicated_sim_file_statics_ctor>(ctx);
    gcall<entry::carryable_sim_static_init_ctor>(ctx);
    for (const u32 t : {OWN_VT, SIM_VT, OBJECT_VT})
        for (u32 slot = 0; slot < TABLE_BYTES; slot += 4) wr32(t + slot, NOOP);
    // The parts lie where the item's layout puts them, as the tables' words before their
    // address points say.
    wr32(OWN_VT - 12, carry_sim::SIM_AT);
    wr32(OWN_VT - 16, carry_sim::OBJECT_AT);
    wr32(SIM_VT - 12, carry_sim::OBJECT_AT - carry_sim::SIM_AT);
    const u32 own[] = {OWN_VT, SIM_VT, OBJECT_VT};
    for (u32 i = 0; i < 3; ++i) {
        wr32(image_data_stand_in(entry::carryable_sim_ctable) + 4 * i, own[i]);
        wr32(image_data_stand_in(entry::carryable_sim_vtt) + 4 * i, own[i]);
    }
    wr32(image_data_stand_in(entry::carryable_sim_sim_ctable), SIM_VT);
    wr32(image_data_stand_in(entry::carryable_sim_sim_ctable) + 4, OBJECT_VT);
    place_double(NOOP, [](CpuContext& c, u32) { c.v0() = 0; });
    // Each placing is noted. A real run: carried_object_place logs once and goes on with 0 here, and
    // the made item is not placed.
    stand_in("carried_object_place", [](CpuContext& c, u32) {
        g_placed.push_back({c.a0(), rdf(c.a1()), rdf(c.a1() + 4), rdf(c.a1() + 8)});
    });
}

// Every item still listed goes, then the files' statics.
inline void close(CpuContext& ctx) {
    for (const Placed& p : g_placed)
        if (id_table_find(entry::type8018_objects_by_id, carry_sim::item_id(p.item), false, rsim::TABLE_FLAVOUR) == p.item)
            gcall<entry::carryable_sim_delete>(ctx, p.item);
    g_placed.clear();
    gcall<entry::carryable_sim_static_init_dtor>(ctx);
    gcall<entry::replicated_sim_file_statics_dtor>(ctx);
    gcall<entry::sim_object_file_statics_dtor>(ctx);
}

inline std::string num(float f) { return std::to_string(static_cast<int>(f)); }

// The item as its class made it: the type of its game object, whether the items' table finds it
// by its id, its team code and owner, where it was put, its two resource keys, whether they are
// marked present and whether any controller may carry it.
inline std::string describe(const Placed& p) {
    using namespace carry_sim;
    const u32 item = p.item, sim = sim_part(item), root = object_part(item);
    const bool listed = id_table_find(entry::type8018_objects_by_id, item_id(item), true, rsim::TABLE_FLAVOUR) == item;
    const bool marked = (get(sim, simo::flags) & simo::OVERRIDE_MIRROR) != 0;
    char text[160];
    std::snprintf(text, sizeof text, "type %X %s team %u owner %u at (%s,%s,%s) keys %08X %08X%s carry %u", u32{get(root, oroot::type_id)},
                  listed ? "listed" : "unlisted", get(item, team_code), get(item, owner_id), num(p.x).c_str(), num(p.y).c_str(),
                  num(p.z).c_str(), get(sim, simo::def_override), get(sim, simo::def_key), marked ? " marked" : "",
                  u32{get(item, any_controller_may_carry)});
    return text;
}
}  // namespace k3_carried_item
