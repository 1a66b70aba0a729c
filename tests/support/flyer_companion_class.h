// What a real starfighter companion needs around it before `flyer_companion_init` can build one,
// beyond the object model's start-up (entry pools, sets, manager) and table P, which the fixture
// runs: the image's words of its class (the primary table names its two parts, the simulation
// part's table the game-object part, the table of tables hands them out), its logic node's class
// and sensor set's, and the statics of the simulation part's, the replicated part's, the vehicle
// companions' and its own file. The node's class names routines that are not known: the ones a
// construction and a destruction reach are test methods that do nothing (so a destroyed
// companion's node, and the sensor set it holds, are not given back). The sensor set's class
// names the built targeting set routines, so the node a companion makes holds a real targeting
// set with its three sensors. The kind parameters' set-up under the companion is not built
// either: its entry does nothing.
// Slots of the class whose routines are not known stay the fixture's to fill. The
// fixture class stands on GuestFixture or on another world's fixture (FlyerCompanionClassOn).
#pragma once
#include <algorithm>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer_companion.h"
#include "game/gameobjects/common/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/simulation/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/logic/targeting_set_table.h"
#include "game/weapons/entries.h"
#include "tests/support/assumed_c_image_data.h"

template <class Base = GuestFixture>
class FlyerCompanionClassOn : public Base {
protected:
    // Test addresses of the node methods no built function stands behind.
    static constexpr u32 FLYER_NODE_FN = 0x09730000u;

    void flyer_companion_class() {
        namespace fc = flyer_companion;
        CpuContext& ctx = this->ctx;
        const u32 vt = entry::flyer_companion_vtable, sim = entry::flyer_companion_sim_vtable,
                  obj = entry::flyer_companion_object_vtable, vtt = entry::flyer_companion_vtt;
        this->put_words(vt - 16, {fc::OBJECT_AT, fc::SIM_AT});
        this->put_word(sim - 12, fc::OBJECT_AT - fc::SIM_AT);
        this->put_words(vtt + 4, {vt, vt, vt, sim, obj, sim, obj, sim, obj});
        this->put_words(vtt + 0x30, {sim, obj});
        this->register_double(FLYER_NODE_FN, [](CpuContext&, u32) {});
        image_table_put(entry::flyer_receiver_vtable, {0, FLYER_NODE_FN, 0, 0, FLYER_NODE_FN});
        targeting_set_table_put();
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::vehicle_companion_static_init_ctor>(ctx);
        gcall<entry::flyer_companion_type_init_ctor>(ctx);
        id_table_init(ctx, entry::flyer_table, 2);  // its statics are not built
    }
    // Whether `c` is a starfighter companion built by the real constructor and listed in table K.
    static bool is_flyer_companion(u32 c) {
        if (c == 0 || rd32(c) != entry::flyer_companion_vtable) return false;
        const u32 o = c + flyer_companion::OBJECT_AT;
        return get(o, oroot::type_id) == 0x8004u &&
               id_table_find(entry::flyer_companions_by_id, get(o, oroot::id), true, Flavour::id_vbase) == c;
    }
    // Whether starfighter companion `c`'s logic node holds the targeting set its construction
    // made for real: the set of the image's class with its sight, second and attacker sensors,
    // the node, the set and each sensor live blocks of the game heap.
    static bool has_targeting_set(u32 c) {
        const u32 n = get(c, flyer_companion::node);
        if (n == 0) return false;
        const u32 s = get(n, logic_receiver::sensor_set);
        if (s == 0 || get(s, sensor_set::vtable) != entry::receiver_c_sensor_set_vtable) return false;
        const u32 view = get(s, sensor_set::view), second = get(s, sensor_set::stimulus), notify = get(s, sensor_set::notify);
        if (view == 0 || second == 0 || notify == 0 || rd32(view) != entry::vehicle_sight_sensor_vtable ||
            rd32(second) != entry::second_sensor_vtable || rd32(notify) != entry::attacker_sensor_vtable)
            return false;
        const std::vector<u32> live = heap_live_blocks();
        for (u32 b : {n, s, view, second, notify})
            if (std::find(live.begin(), live.end(), b) == live.end()) return false;
        return true;
    }
};
using FlyerCompanionClass = FlyerCompanionClassOn<>;
