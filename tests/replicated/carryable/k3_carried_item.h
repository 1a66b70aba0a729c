// Test support for the real carried items (type 0x8018) that the factory of carried objects
// makes: the start-up statics their construction meets (run through the files' own constructor
// wrappers), the item's three class tables at test addresses (the image's tables are not known
// here, so every slot holds a test method that does nothing, but for the body maker, which gives
// each item a test body and notes the item), and a one-line account of an item.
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
#include "game/simulation/sim_records.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace k3_carried_item {
// The item's tables (own, simulation part, game object) and the one method every slot holds.
constexpr u32 AREA = 0x0E500000u;
constexpr u32 OWN_VT = AREA + 0x100, SIM_VT = AREA + 0x300, OBJECT_VT = AREA + 0x500, NOOP = AREA;
constexpr u32 TABLE_BYTES = 0x100, BODY_MAKER_SLOT = 0x68;
// The test's body maker, and a body handle with its body (of no shape: a placing moves its origin
// alone) for each item, one block each.
constexpr u32 BODY_MAKER = AREA + 0x10, BODIES = AREA + 0x1000, BODY_BLOCK = 0x200, BODY_AT = 0x80;

// Each item the body maker was asked for a body, in order: the placing of a new item asks first.
struct Placed {
    u32 item, body;
};
inline std::vector<Placed> g_placed;

using PlaceDouble = std::function<void(u32, GuestFn)>;

// Once per test, after the object model's own statics.
inline void open(CpuContext& ctx, const PlaceDouble& place_double) {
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
    wr32(OWN_VT + BODY_MAKER_SLOT, BODY_MAKER);
    place_double(BODY_MAKER, [](CpuContext& c, u32) {
        const u32 item = c.a0(), h = BODIES + BODY_BLOCK * (u32)g_placed.size(), b = h + BODY_AT;
        for (u32 i = 0; i < BODY_BLOCK; i += 4) wr32(h + i, 0);
        set(h, simhandle::body, b);
        set(carry_sim::sim_part(item), simo::handle, h);
        g_placed.push_back({item, b});
    });
}

// Every item still listed goes, then the files' statics.
inline void close(CpuContext& ctx) {
    // The test's bodies are no simulation's: each item lets go of its own before it goes.
    for (const Placed& p : g_placed)
        if (id_table_find(entry::type8018_objects_by_id, carry_sim::item_id(p.item), false, rsim::TABLE_FLAVOUR) == p.item) {
            set(carry_sim::sim_part(p.item), simo::handle, 0u);
            gcall<entry::carryable_sim_delete>(ctx, p.item);
        }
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
                  listed ? "listed" : "unlisted", get(item, team_code), get(item, owner_id), num(rdf(p.body + simbody::origin)).c_str(),
                  num(rdf(p.body + simbody::origin + 4)).c_str(), num(rdf(p.body + simbody::origin + 8)).c_str(), get(sim, simo::def_override), get(sim, simo::def_key), marked ? " marked" : "",
                  u32{get(item, any_controller_may_carry)});
    return text;
}
}  // namespace k3_carried_item
