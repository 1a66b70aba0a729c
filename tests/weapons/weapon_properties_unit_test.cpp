// The weapon record's loader against definitions in a real registry: the starting values and
// defaults of an empty definition, the magazine and HUD rows, the kind resolution through the
// image's kind list, the game-mode variants; the carrier binding with its three ways of deciding
// whether the carrier is steered here; and the carrier components of the component kinds.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "game/entities/companion/companion.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/session/messages/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/angles.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/weapons/weapon_image.h"
#include "tests/support/running_component.h"

namespace weapons_weapon_properties_unit_test {
namespace {
using namespace weapon;

// All test objects live in one block of guest memory from S: the weapon record first, the carrier
// 0x400 bytes after it, then the class tables and the other objects. SetUp clears 0x4000 bytes
// from S, so an object placed further out would keep old bytes between tests.
constexpr u32 S = 0x09600000u;
constexpr u32 W = S, CARRIER = S + 0x400, VT = S + 0x1000, ID_AT = 0x300, FN_PLAYER = S + 0x2000;
constexpr u32 OTHER = S + 0x3000, OTHER_VT = S + 0x3800;  // the companion and controller objects
constexpr u32 DEF_TYPE = 0xD0CDC21Cu, KIND_TYPE = 0x8B251982u;
constexpr u32 DEF = 0x51, DEF2 = 0x52, DERIVED_BASE = 0xDF19A556u;
// KIND_NONE is left out of every registry built here, so it serves both as a listed kind that
// cannot be found and as an own kind without an entry.
constexpr u32 KIND_A = 0x1111, KIND_B = 0x2222, KIND_C = 0x3333, KIND_D = 0x4444, KIND_NONE = 0x5555;
constexpr u32 CARRIER_ID = 321;

u32 g_player = 0;  // the answer of slot +116 of every test object

using weapon_test::image_value;

// Both sets of tests run on this fixture: each starts with a real heap, zeroed objects, an empty
// kind list and a carrier that nobody steers. A test then builds a registry, changes the carrier
// or the list if it needs to, and loads last.
class WeaponLoad : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(S, 0, 0x4000);
        g_player = 0;
        weapon_test::constants_put();
        kind_list({});
        for (const u32 vt : {VT, OTHER_VT}) {
            // The words 16 and 12 bytes before the table hold the distance from an object to its
            // id base. They must agree with ID_AT, where entity() places that base.
            put_word(vt - 16, ID_AT);
            put_word(vt - 12, ID_AT);
            // All slots in these 0x300 bytes lead to the same function, so setting g_player to 1
            // makes every virtual question put to a test object answer 1, not just the one about
            // the player.
            for (u32 s = 0; s < 0x300; s += 4) put_word(vt + s, FN_PLAYER);
        }
        // The value is read at the time of the call, so a test may change g_player after SetUp.
        register_double(FN_PLAYER, [](CpuContext& c, u32) { c.v0() = g_player; });
        entity(CARRIER, VT, CARRIER_ID);
    }
    // The class table goes in twice, at the object and at its id base, because code may hold
    // either address. The id itself lives only in the id base, so it must be set there before the
    // object is filed in an id table.
    void entity(u32 at, u32 vt, u32 id) {
        set(at, world_obj::vtable, vt);
        set(at + ID_AT, oroot::vtable, vt);
        set(at + ID_AT, oroot::id, id);
    }
    // The list ends at a 0 word, so an empty vector still writes one word. It is taken by value,
    // which leaves the caller's list without the terminator.
    void kind_list(std::vector<u32> kinds) {
        kinds.push_back(0);
        image_table_put(entry::weapon_kind_list, kinds.data(), (u32)kinds.size());
    }
    // Definitions DEF (with `props` written by `fill`) and DEF2 (derived from the base 0xDF19A556),
    // and the kinds: A, B from A, C from B, D alone.
    template <typename Fill>
    void registry(u32 props, Fill fill, u32 kind_c_props = 0) {
        // The counts are announced ahead of what they count: two types, three definition entries,
        // four kind entries. `props` must likewise equal the number of properties `fill` writes.
        flow_registry::RegistryFile f;
        f.start(2).type(DEF_TYPE, 3).entry(DEF, props);
        fill(f);
        f.entry(DERIVED_BASE, 0).entry(DEF2, 0, DERIVED_BASE);
        f.type(KIND_TYPE, 4).entry(KIND_A, 0).entry(KIND_B, 0, KIND_A).entry(KIND_C, kind_c_props, KIND_B);
        // Properties belong to the entry opened last, so these two must be written before KIND_D
        // is added. That is also why kind_c_props is either 0 or exactly 2.
        if (kind_c_props != 0) f.float_prop(0x8422FFFE, 3.0f).float_prop(0xC8AB3688, 2.0f);
        f.entry(KIND_D, 0);
        flow_registry::load(ctx, f);
    }
    void empty_registry() {
        registry(0, [](flow_registry::RegistryFile&) {});
    }
    u32 def(u32 key = DEF) { return flow_registry::find(ctx, DEF_TYPE, key); }
    // The default list and slot numbers differ from each other and from 0, so swapped or unwritten
    // bytes would show.
    void load(u32 d, u32 carrier = CARRIER, u32 list = 1, u32 slot = 2) {
        gcall<entry::weapon_load_properties>(ctx, W, d, carrier, list, slot);
    }
};

TEST_F(WeaponLoad, AnEmptyDefinitionGivesTheDefaultsAndLoadingTwiceGivesTheSameRecord) {
    empty_registry();
    // With 0xAB in every byte, a field the loader sets to 0 can be told from one it leaves alone.
    guest_fill(W, 0xAB, size);  // the storage's old bytes
    set(CARRIER, controllable::control_flags, controllable::LOCAL_CONTROL);
    load(def());
    // The reserve is magazines times magazine size, 4 * 20 = 80. The 20 rounds already loaded are
    // not taken off it.
    EXPECT_EQ(get(W, magazines), 4);
    EXPECT_EQ(get(W, magazine_size), 20);
    EXPECT_EQ(get(W, loaded), 20);
    EXPECT_EQ(get(W, reserve), 80);
    EXPECT_EQ(get(W, per_use), 1);
    EXPECT_EQ(get(W, flags), 0x426u | LOCAL) << "bit 6 from the carrier steered here";
    EXPECT_EQ(get(W, flags_b), 0x38u);
    EXPECT_EQ(get(W, attach_point), 0x0001A7D2u);
    EXPECT_EQ(get(W, definition_key), DEF);
    EXPECT_EQ(get(W, carrier), CARRIER);
    EXPECT_EQ(get(W, list_byte), 1u);
    EXPECT_EQ(get(W, slot_byte), 2u);
    EXPECT_EQ(get(W, kind), 0u);
    EXPECT_EQ(get(W, state), 0);
    EXPECT_EQ(get(W, model_child), -1);
    EXPECT_EQ(get(W, target_id), NO_OBJECT);
    // The image's defaults by position in its run of constants.
    EXPECT_EQ(get(W, launch_speed), image_value(0));
    EXPECT_EQ(get(W, interval), image_value(2));
    // Angles are stored multiplied by the constant at position 4; spread, arc and jitter share
    // that factor.
    EXPECT_EQ(get(W, spread), image_value(3) * image_value(4));
    EXPECT_EQ(get(W, arc_angle), image_value(11) * image_value(4));
    EXPECT_EQ(get(W, jitter_mode0), image_value(10) * image_value(4));
    // The range is kept squared and the cone as a cosine, so a test of either must compare against
    // a squared distance and a cosine, not a distance and an angle.
    EXPECT_EQ(get(W, zap_range_sq), image_value(6) * image_value(6));
    EXPECT_EQ(get(W, zap_cone_cos), vq::cos_q(image_value(17) * image_value(18) * image_value(4) * image_value(14) *
                                                vq::TURNS_PER_RADIAN));
    // What the loader never writes keeps the storage's bytes; the rest is 0.
    EXPECT_EQ(rd32(W + word96.offset), 0xABABABABu);
    EXPECT_EQ(rd32(W + word528.offset), 0xABABABABu);
    EXPECT_EQ(get(W, tracer_colour), 0xABABABABu) << "no registered kind";
    EXPECT_EQ(get(W, word192), 0u);
    EXPECT_EQ(get(W, heat), 0.0f);

    // The second load runs over an already filled record. Equal words show that nothing is
    // accumulated, neither in the flag bits nor in the counts, and that the unwritten words still
    // hold 0xAB.
    std::vector<u32> first;
    for (u32 off = 0; off < size; off += 4) first.push_back(rd32(W + off));
    load(def());
    for (u32 off = 0; off < size; off += 4) EXPECT_EQ(rd32(W + off), first[off / 4]) << off;

    // No definition at all: the same defaults, no key and no derivation bit.
    load(0, 0);
    EXPECT_EQ(get(W, definition_key), 0u);
    // LOCAL is gone although the previous load had set it: the loader rebuilds the flags from
    // their starting value, and a carrier of 0 adds nothing.
    EXPECT_EQ(get(W, flags), 0x426u);
    EXPECT_EQ(get(W, reserve), 80);
    // A definition derived from the base entry sets bit 28.
    load(def(DEF2), 0);
    EXPECT_EQ(get(W, flags) & DERIVED_DEFINITION, DERIVED_DEFINITION);
}

TEST_F(WeaponLoad, MagazineAndHudRows) {
    struct Case {
        const char* what;
        bool mags_given;
        u32 mags;
        u32 size_each;
        int used;  // -1: property missing
        // The reserve is the 32-bit product read as signed: 0xFFFFFFFF * 20 gives -20, and
        // 0x40000000 * 8 = 0x200000000 keeps only its low word, 0. Without a magazine count the
        // default 4 applies, so 4 * 5 = 20.
        i32 want_reserve;
        u32 want_used;
    } cases[] = {
        {"unlimited magazines: a negative reserve", true, 0xFFFFFFFFu, 20, -1, -20, 7},
        {"the product wraps in 32 bits", true, 0x40000000u, 8, 0, 0, 7},
        {"the used value given", false, 0, 5, 9, 20, 9},
        {"the used value 0 falls back", false, 0, 5, 0, 20, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two properties are always present and the others are counted only when written. A used
        // value of 0 is written and counted, unlike -1, yet both end at the idle value 7.
        registry(2 + (c.mags_given ? 1 : 0) + (c.used >= 0 ? 1 : 0), [&](flow_registry::RegistryFile& f) {
            f.int_prop(0x713B1B5F, c.size_each).ref_prop(0x4AE17DF0, 7, 0);
            if (c.mags_given) f.int_prop(0x1887E03F, c.mags);
            if (c.used >= 0) f.ref_prop(0x94F2A763, (u32)c.used, 0);
        });
        load(def());
        EXPECT_EQ(get(W, reserve), c.want_reserve);
        EXPECT_EQ(get(W, loaded), (i32)c.size_each);
        EXPECT_EQ(get(W, hud_value_idle), 7u);
        EXPECT_EQ(get(W, hud_value_used), c.want_used);
    }
}

// KIND_C derives from B and B from A, so from C the listed B is nearer than A whichever comes
// first in the list. When no listed kind is on the chain, as for D, the own kind stands.
TEST_F(WeaponLoad, TheKindIsTheMostDerivedListedKindTheOwnKindIsOrDerivesFrom) {
    struct Case {
        const char* what;
        u32 own;
        std::vector<u32> list;
        u32 want;
    } cases[] = {
        {"the more derived of two, listed first", KIND_C, {KIND_B, KIND_A}, KIND_B},
        {"the more derived of two, listed last", KIND_C, {KIND_A, KIND_B}, KIND_B},
        {"an unlisted kind in the list is passed over", KIND_C, {KIND_NONE, KIND_A}, KIND_A},
        {"the own kind listed", KIND_A, {KIND_B, KIND_A}, KIND_A},
        {"registered but derived from none listed", KIND_D, {KIND_A, KIND_B}, KIND_D},
        {"an empty list", KIND_C, {}, KIND_C},
        {"not registered", KIND_NONE, {KIND_A}, KIND_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        registry(1, [&](flow_registry::RegistryFile& f) { f.ref_prop(0xD8B5FF5D, c.own, 0); }, 2);
        kind_list(c.list);
        // Without this the tracer colour of an earlier case would survive into the unregistered
        // one, where the loader does not write it.
        guest_fill(W, 0, size);
        load(def());
        EXPECT_EQ(get(W, own_kind), c.own);
        EXPECT_EQ(get(W, kind), c.want);
        // The kind's own properties are read only from a registered kind's entry.
        const bool registered = c.own != KIND_NONE;
        // A registered kind that gives no colour yields 0xFFFFFFFF, so 0 here can only be the
        // cleared storage.
        EXPECT_EQ(get(W, tracer_colour), registered ? 0xFFFFFFFFu : 0u);
        if (c.own == KIND_C) {
            // KIND_C's own 3.0 ends as 6.0 in place of the definition's default speed, and its 2.0
            // becomes the aiming cone, stored as a cosine.
            EXPECT_EQ(get(W, launch_speed), 6.0f);
            EXPECT_EQ(get(W, aim_cone_cos), vq::cos_q(2.0f * image_value(4) * vq::TURNS_PER_RADIAN));
        } else if (!registered) {
            EXPECT_EQ(get(W, launch_speed), image_value(0));
        }
    }
}

TEST_F(WeaponLoad, AHoldKindUsesTheImagesIntervalAndMarksTheSecondFlagWord) {
    // This kind has no registry entry and the kind list is empty, so it is recognised by its key
    // alone. The definition's interval of 0.5 is given in both halves and loses only to the hold
    // kind.
    registry(2, [](flow_registry::RegistryFile& f) { f.ref_prop(0xD8B5FF5D, 0x72AB24AC, 0).float_prop(0xAAB7656D, 0.5f); });
    load(def());
    EXPECT_EQ(get(W, kind), 0x72AB24ACu);
    EXPECT_EQ(get(W, flags_b) & HOLD_KIND, HOLD_KIND);
    EXPECT_EQ(get(W, interval), image_value(13));
    registry(1, [](flow_registry::RegistryFile& f) { f.float_prop(0xAAB7656D, 0.5f); });
    load(def());
    // The same record is loaded again, so the bit must be cleared as well as set.
    EXPECT_EQ(get(W, flags_b) & HOLD_KIND, 0u);
    EXPECT_EQ(get(W, interval), 0.5f);
}

TEST_F(WeaponLoad, HoldLevelsTakeTheVariantsOfTheSessionValue) {
    registry(5, [](flow_registry::RegistryFile& f) {
        f.bool_prop(0x0B1D692D, true).float_prop(0x5494FB81, 1.0f).float_prop(0x9FD8FB65, 2.0f);
        f.float_prop(0x99DC86E9, 3.0f).float_prop(0x1DB31B91, 4.0f);
    });
    // Value 1 picks 2.0 and is the only one with a first level, 4.0; value 2 picks 3.0; 0 and the
    // unknown 3 fall back to 1.0. Running 2 right after 1 also shows that the level returns to 0.
    struct Case {
        u32 mode;
        float full, level1;
    } cases[] = {{0, 1.0f, 0.0f}, {1, 2.0f, 4.0f}, {2, 3.0f, 0.0f}, {3, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The session value is consulted during the load, so it must be in place first. The 99.0
        // put into the record beforehand would expose a full hold left unwritten.
        put_word(entry::save_record + 52, c.mode);  // the local session value
        set(W, full_hold, 99.0f);
        load(def());
        EXPECT_EQ(get(W, flags) & HOLD_LEVELS, HOLD_LEVELS);
        EXPECT_EQ(get(W, full_hold), c.full);
        EXPECT_EQ(get(W, hold_level1), c.level1);
    }
}

// ---- The carrier binding -------------------------------------------------------------------
class WeaponAttach : public WeaponLoad {
protected:
    void SetUp() override {
        WeaponLoad::SetUp();
        // The image's class descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::ground_companion_type_descriptor);
        gcall<entry::vehicle_companion_register_ctor>(ctx);
        gcall<entry::vehicle_base_static_init_ctor>(ctx);
    }
    // The flags are reset before each binding, so a LOCAL bit seen here was set by this call and
    // not by the case before.
    u32 attach(u32 c = CARRIER) {
        set(W, flags, FLAGS_START);
        gcall<entry::weapon_attach_carrier>(ctx, W, c);
        return get(W, flags) & LOCAL;
    }
};

TEST_F(WeaponAttach, TheCarriersOwnFlagsDecideFirst) {
    struct Case {
        const char* what;
        // Steering here is enough alone. Player control counts only together with a host handler,
        // and PLAYER_CONTROLLER turns the answer to 0 even when both are present.
        u32 flags, player, host, want;
    } cases[] = {
        {"steered here", controllable::LOCAL_CONTROL, 0, 0, LOCAL},
        {"under player control on the host", 0, 1, 1, LOCAL},
        {"under player control, no host handler", 0, 1, 0, 0},
        {"a player controller elsewhere", controllable::PLAYER_CONTROLLER, 1, 1, 0},
        {"nobody", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(CARRIER, controllable::control_flags, c.flags);
        g_player = c.player;
        // Any value other than 0 makes this machine the host for the binding; the handler itself
        // is not used as an object here.
        entry::net_host_handler.set(c.host);
        EXPECT_EQ(attach(), c.want);
        EXPECT_EQ(get(W, carrier), CARRIER);
    }
    set(W, flags, FLAGS_START | LOCAL);
    gcall<entry::weapon_attach_carrier>(ctx, W, 0u);
    EXPECT_EQ(get(W, carrier), 0u);
    EXPECT_EQ(get(W, flags) & LOCAL, LOCAL) << "a carrier of 0 only clears the carrier word";
}

TEST_F(WeaponAttach, OnTheHostTheCompanionFiledUnderTheCarriersIdDecides) {
    entry::net_host_handler.set(1);
    entity(OTHER, OTHER_VT, CARRIER_ID);
    // The companion carries the carrier's own id, which is how the binding finds it. The id must
    // be set before the insertion, since it chooses the bucket. The carrier's own flags stay 0, so
    // they cannot settle the answer first.
    id_table_insert(ctx, entry::ground_vehicle_companions_by_id, OTHER, Flavour::id_vbase);
    struct Case {
        const char* what;
        // Both conditions are needed: no controller and bit 2 set. With controller 1500 the bit
        // alone gives 0.
        u32 controller, flags, want;
    } cases[] = {
        {"no controller, bit 2 set", NO_OBJECT, 0x4, LOCAL},
        {"no controller, bit 2 clear", NO_OBJECT, 0x0, 0},
        {"a controller", 1500, 0x4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(OTHER, companion::controller_id, c.controller);
        set(OTHER, companion::flags, c.flags);
        EXPECT_EQ(attach(), c.want);
    }
    // A companion being removed is passed over.
    set(OTHER, companion::controller_id, NO_OBJECT);
    set(OTHER, companion::flags, 0x4u);
    set(OTHER + ID_AT, oroot::flags, oroot::REMOVING);
    EXPECT_EQ(attach(), 0u);
    // A table without its bucket array holds nothing.
    set(OTHER + ID_AT, oroot::flags, 0u);
    // Only the REMOVING flag was changed, so the answer comes back at once; the companion had
    // stayed in the table throughout.
    EXPECT_EQ(attach(), LOCAL);
    // The bucket array is kept aside so the table is whole again when the test ends.
    const u32 table = entry::ground_vehicle_companions_by_id, buckets = get(table, idtab::buckets);
    set(table, idtab::buckets, 0u);
    EXPECT_EQ(attach(), 0u);
    set(table, idtab::buckets, buckets);
}

TEST_F(WeaponAttach, EveryControllerNamingTheCarrierWritesTheBitAndTheLastOneDecides) {
    // Two controllers name the carrier: in table order the steered one comes first, then one that
    // is not; a third names another carrier.
    const u32 a = OTHER, b = OTHER + 0x400, other = OTHER + 0x800;
    entity(a, OTHER_VT, 1);  // ids in buckets 1, 2, 3: table order is a, b, other
    entity(b, OTHER_VT, 2);
    entity(other, OTHER_VT, 3);
    for (const u32 o : {a, b, other}) id_table_insert(ctx, entry::vehicle_state_table, o, Flavour::id_vbase);
    // The word at +784 holds the id of the carrier a controller names, and the binding matches on
    // it.
    wr32(a + 784, CARRIER_ID);
    wr32(b + 784, CARRIER_ID);
    wr32(other + 784, 77);
    set(a, controllable::control_flags, controllable::LOCAL_CONTROL);
    set(other, controllable::control_flags, controllable::LOCAL_CONTROL);
    // The third controller is steered here and comes last in the table, so it would give LOCAL if
    // its id 77 were not compared. Of the two that match, b comes later and overrides a.
    EXPECT_EQ(attach(), 0u) << "the last match is not steered here";
    set(b, controllable::control_flags, controllable::LOCAL_CONTROL);
    set(a, controllable::control_flags, 0u);
    EXPECT_EQ(attach(), LOCAL);
    // A walk raises this count while it runs, so it must be back at 0 even though the walk went on
    // past its first match.
    EXPECT_EQ(get(u32{entry::vehicle_state_table}, idtab::walks), 0u) << "the walk gave its count back";
}

// ---- Carrier components ---------------------------------------------------------------------
TEST_F(WeaponLoad, TheComponentKindsGiveTheCarrierItsComponentsOnce) {
    // The result tells whether the kind is one that brings components, not whether any were made:
    // an unrelated kind gives 0, a component kind gives 1 even with no owner.
    EXPECT_EQ(gcall<entry::weapon_add_carrier_components>(ctx, W, 0x12345678u, 0u), 0u);
    set(W, carrier, CARRIER);
    EXPECT_EQ(gcall<entry::weapon_add_carrier_components>(ctx, W, 0xF4A2AC2Bu, 0u), 1u) << "no owner: nothing made";
    // The owner is made only now, after the call that needs it missing, and before the blocks are
    // counted so that its own memory is not mistaken for components.
    const u32 owner = running_component::holder_of(ctx, CARRIER);
    const auto before = heap_live_blocks().size();
    EXPECT_EQ(gcall<entry::weapon_add_carrier_components>(ctx, W, 0x56A85C24u, 0u), 1u);
    const auto made = heap_live_blocks().size();
    EXPECT_GE(made, before + 7) << "seven components (and the nodes of the trees that file them)";
    for (const u32 id : {0x8550ED43u, 0x85CC2439u, 0x950A0E13u})
        EXPECT_NE(gcall<entry::component_lookup>(ctx, owner, id), 0u) << std::hex << id;
    // The second request comes through the other entry point. It stops when it finds the first
    // component on the owner, so the block count must match exactly this time.
    gcall<entry::weapon_build_carrier_components>(ctx, W, 0u);
    EXPECT_EQ(heap_live_blocks().size(), made) << "the owner already holds the first one";
}

}  // namespace
}  // namespace weapons_weapon_properties_unit_test
