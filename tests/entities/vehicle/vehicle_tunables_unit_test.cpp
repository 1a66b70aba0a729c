// The vehicle's tunables: the two lookups with their split-screen override, the getters of each
// family against a class definition (and without one), the reserve capacity change, and the
// refresh that fills the cache and makes the weapons.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/session/entries.h"
#include "game/objects/objects.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/players/entries.h"
#include "tests/flow/registry_file.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/guest_fixture.h"
#include "tests/weapons/weapon_image.h"

namespace entities_vehicle_tunables_unit_test {
namespace {

using namespace vehicle;

// The hand-built vehicle fits in the 0x1000 bytes from here: the object at +0, its identity part
// at +0x600, its method table at +0x800 and its method addresses from +0xC00. SetUp clears exactly
// this range, so a piece placed beyond it would not start from zero.
constexpr u32 S = 0x09300000u;
constexpr u32 VEH = S, ID_AT = 0x600, PRIMARY = S + 0x800;
constexpr u32 FN = S + 0xC00;  // code addresses of the test class's methods
// Method addresses lie 0x10 apart and serve as keys under which the doubles are registered.
// VehicleRefresh takes the next one, FN + 0x30, so a new method here needs a different address.
constexpr u32 FN_TINT_LOCAL = FN, FN_FIRST_DEFAULT = FN + 0x10, FN_RESERVE_MAX = FN + 0x20;
// Kind and name together select the vehicle's definition in the registry. PROPS names a second
// entry of the same kind, used where a test needs a property table separate from the class.
constexpr u32 CLASS_KIND = 0x5A5A0042u, CLASS = 0x42, PROPS = 0x43;
constexpr u32 WEAPON_KIND = 0xD0CDC21Cu, WEAPON_DEF_0 = 0x71, WEAPON_DEF_1 = 0x72;

// Hashes of the lookup table's own entries.
constexpr u32 H_PLAIN = 0x1001, H_SECOND = 0x1002, H_ABSENT = 0x1003, H_INT = 0x1004, H_INT2 = 0x1005;
constexpr u32 R_PLAIN = 0x2001, R_SECOND = 0x2002;

// A global because the doubles are lambdas without captures. The method reads it at call time, so
// a test can change the maximum between two calls without registering anything again.
float g_reserve_max = 100.0f;

// Base fixture: one zeroed vehicle whose identity names CLASS, with just the virtual methods these
// tests reach. It loads no registry, so a test that wants a definition must load one, and a test
// that loads none sees the defaults.
class VehicleTunables : public GuestFixture {
protected:
    // Order matters: the fill wipes the object, the identity part and the method table, so every
    // write into that range has to come after it.
    void SetUp() override {
        GuestFixture::SetUp();
        // The refresh tests create and release weapons and then inspect the live blocks, which
        // needs a working allocator.
        use_real_heap();
        guest_fill(S, 0, 0x1000);
        // Undoes what an earlier test may have left in the global, which outlives the fixture.
        g_reserve_max = 100.0f;
        set(VEH, world_obj::vtable, PRIMARY);
        // The word 16 bytes before the method table gives the distance from the object to its
        // identity part. The name and category written at VEH + ID_AT are reached through it.
        put_word(PRIMARY - 16, ID_AT);
        set(VEH + ID_AT, oroot::ref_name, CLASS);
        set(VEH + ID_AT, oroot::ref_category, CLASS_KIND);
        // Slots are byte offsets from PRIMARY. The table is otherwise zero, so code that starts
        // calling a further virtual method needs its slot filled here as well.
        put_word(PRIMARY + 272, FN_TINT_LOCAL);
        put_word(PRIMARY + 584, FN_FIRST_DEFAULT);
        put_word(PRIMARY + controllable::vslot::reserve_max.bytes, FN_RESERVE_MAX);
        register_double(FN_TINT_LOCAL, [](CpuContext& c, u32) { c.v0() = 0; });  // not tinted here
        // 6.25 is the fallback for the first property tunable; the last check of the property
        // loading test expects exactly this value.
        register_double(FN_FIRST_DEFAULT, [](CpuContext& c, u32) { c.setf(0, 6.25f); });
        register_double(FN_RESERVE_MAX, [](CpuContext& c, u32) { c.setf(0, g_reserve_max); });
        // One player keeps the split-screen override off by default; a test that wants the second
        // hash to win sets the count to 2 itself.
        entry::local_player_count.set(1);
        // Distinct image constants: every getter pool constant k_i = 1 + i/4 by address.
        for (u32 a = entry::vtun_2248C.addr; a <= entry::vtun_22620.addr; a += 4)
            put_float(a, 1.0f + (float)((a - entry::vtun_2248C.addr) / 4) * 0.25f);
    }
    // Reads back a constant written by SetUp. Expected values are built from these reads, so they
    // follow the constant's address and not a copied number. Quarter steps are exact in a float,
    // which lets the tests compare for equality.
    float pool(u32 addr) { return rdf(addr); }
    void load(flow_registry::RegistryFile& f) { flow_registry::load(ctx, f); }
    // Looks the class up in the registry loaded last, so it must follow load(). A result of 0
    // means the class was not found.
    u32 def() { return flow_registry::find(ctx, CLASS_KIND, CLASS); }
};

TEST_F(VehicleTunables, LookupsOverrideThePlainEntryOnlyForTwoOrMorePlayers) {
    flow_registry::RegistryFile f;
    // The numbers passed to start, type and entry count what follows: one type, one entry, six
    // properties. Adding a property means raising the entry's count too.
    f.start(1).type(CLASS_KIND, 1).entry(CLASS, 6);
    f.float_prop(H_PLAIN, 1.5f).float_prop(H_SECOND, 2.5f).int_prop(H_INT, 7).int_prop(H_INT2, 8);
    f.ref_prop(R_PLAIN, 0x301, 0).ref_prop(R_SECOND, 0x302, 0);
    load(f);
    const u32 t = def();
    ASSERT_NE(t, 0u);
    struct Case {
        const char* what;
        u32 hash, hash2;
        float one, two;  // with at most one player, with two
    };
    // The default is -1, a value no entry holds, so a hit and a miss cannot be confused. "Second
    // only" shows the gate: with one player the second entry is ignored and -1 comes back, with
    // two it gives 2.5. "Another type" finds integers under both hashes and must still give the
    // default.
    const Case cases[] = {
        {"plain only", H_PLAIN, H_ABSENT, 1.5f, 1.5f},   {"second only", H_ABSENT, H_SECOND, -1.0f, 2.5f},
        {"both", H_PLAIN, H_SECOND, 1.5f, 2.5f},         {"neither", H_ABSENT, H_ABSENT + 1, -1.0f, -1.0f},
        {"another type", H_INT, H_INT2, -1.0f, -1.0f},    {"second hash 0", H_PLAIN, 0, 1.5f, 1.5f},
    };
    // The threshold lies between 1 and 2; a count of 0 must behave like a single player.
    for (const i32 players : {0, 1, 2}) {
        entry::local_player_count.set(players);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", players " + std::to_string(players));
            EXPECT_EQ(gcall_f<entry::tunable_float>(ctx, t, c.hash, c.hash2, -1.0f), players >= 2 ? c.two : c.one);
        }
        // The reference lookup: the default is its third argument, the second hash its fourth.
        EXPECT_EQ(gcall<entry::tunable_int>(ctx, t, R_PLAIN, 5u, R_SECOND), players >= 2 ? 0x302u : 0x301u);
        // With the plain entry absent, the second one still wins for two players; below that the
        // caller's 5 is returned, although a reference exists under the second hash.
        EXPECT_EQ(gcall<entry::tunable_int>(ctx, t, H_ABSENT, 5u, R_SECOND), players >= 2 ? 0x302u : 5u);
        // A second hash of 0 means no override, so the plain reference stays even with two
        // players.
        EXPECT_EQ(gcall<entry::tunable_int>(ctx, t, R_PLAIN, 5u, 0u), 0x301u);
        EXPECT_EQ(gcall<entry::tunable_int>(ctx, t, H_INT, 5u, H_INT2), 5u) << "an integer is no reference";
    }
}

// Stored values differ from the getters' defaults where that matters: the boolean is stored as
// false against a default of 1, so reading 0 proves that the entry was found.
TEST_F(VehicleTunables, EachFamilyReadsItsRowAgainstTheDefinition) {
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_KIND, 1).entry(CLASS, 9);
    f.float_prop(0x20771220u, 3.0f)                 // scaled tunable
        .float_prop(0xDE6EE9A0u, 4.0f)              // tunable with a second hash ...
        .float_prop(0xDE455480u, 4.5f)              // ... and its second entry
        .ref_prop(0x42CE7303u, 0x411, 0)            // tunable reference
        .float_prop(0x47000986u, 5.0f)              // plain float
        .ref_prop(0x60049AC3u, 0x422, 0)            // reference
        .bool_prop(0x65DA0B55u, false)              // boolean with default 1
        .int_prop(0x659B700Du, 7)                   // integer
        .float_prop(0xAB0B1F5Du, 8.0f);             // read from the table argument
    load(f);
    // Two players, so the getter with a second hash must return 4.5 and not its plain entry's 4.0.
    entry::local_player_count.set(2);
    const u32 t = def();
    // A scaled getter multiplies the stored value by its pool constant; the unscaled ones below
    // return the entry as it is.
    EXPECT_EQ(gcall_f<entry::vehicle_tunable_get_20771220>(ctx, VEH), 3.0f * pool(entry::vtun_22494.addr));
    EXPECT_EQ(gcall_f<entry::vehicle_tunable_get_DE6EE9A0>(ctx, VEH), 4.5f);
    EXPECT_EQ(gcall<entry::vehicle_base_tunable_key>(ctx, VEH), 0x411u);
    EXPECT_EQ(gcall_f<entry::vehicle_property_float_get_47000986>(ctx, VEH), 5.0f);
    EXPECT_EQ(gcall<entry::linked_object_anim_ref>(ctx, VEH), 0x422u);
    EXPECT_EQ(gcall<entry::vehicle_property_bool_get_65DA0B55>(ctx, VEH), 0u);
    EXPECT_EQ(gcall<entry::vehicle_property_word_get_659B700D>(ctx, VEH), 7u);
    // The object argument is 0 here: this getter works from the table passed second and needs no
    // vehicle.
    EXPECT_EQ(gcall_f<entry::table_float_get_AB0B1F5D>(ctx, 0u, t), 8.0f);
    // A row without its entry: the product default (twice one constant here), then the scale.
    const float k4 = pool(entry::vtun_224D4.addr), k8 = pool(entry::vtun_224D8.addr);
    EXPECT_EQ(gcall_f<entry::vehicle_tunable_get_F085E8DD>(ctx, VEH), 2.0f * k4 * k8);
}

TEST_F(VehicleTunables, AVehicleWhoseDefinitionDoesNotResolveGetsEveryDefault) {
    set(VEH + ID_AT, oroot::ref_name, 0u);
    // The fallback is itself a product of two constants, and the scale is applied to it just as to
    // a stored value.
    const float k = pool(entry::vtun_2248C.addr) * pool(entry::vtun_22490.addr) * pool(entry::vtun_22494.addr);
    EXPECT_EQ(gcall_f<entry::vehicle_tunable_get_20771220>(ctx, VEH), k);
    EXPECT_EQ(gcall_f<entry::vehicle_tunable_get_14999FFD>(ctx, VEH), 0.0f);
    EXPECT_EQ(gcall_f<entry::vehicle_tunable_get_349D66E5>(ctx, VEH), 0.0f) << "0 scaled stays 0";
    EXPECT_EQ(gcall_f<entry::vehicle_property_float_get_47000986>(ctx, VEH), pool(entry::vtun_225C8.addr));
    EXPECT_EQ(gcall<entry::vehicle_seat_choice>(ctx, VEH), 0x381B5229u);
    EXPECT_EQ(gcall<entry::vehicle_base_has_tunables>(ctx, VEH), 0u);
    EXPECT_EQ(gcall<entry::vehicle_property_bool_get_65DA0B55>(ctx, VEH), 1u);
    EXPECT_EQ(gcall<entry::vehicle_property_bool_get_E6DC15D2>(ctx, VEH), 0u);
    EXPECT_EQ(gcall<entry::vehicle_property_word_get_659B700D>(ctx, VEH), 0u);
    // Here the vehicle is passed but the table is 0, which must give the default instead of a read
    // through a null table.
    EXPECT_EQ(gcall_f<entry::table_float_get_AB0B1F5D>(ctx, VEH, 0u), pool(entry::vtun_22618.addr));
}

// Both halves run with the same registry loaded. Clearing the name in between is the one change,
// so the second set of results comes from the failed lookup and not from an empty registry.
TEST_F(VehicleTunables, ClassQueriesReadTheirPropertyOrTheirDefault) {
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_KIND, 1).entry(CLASS, 5);
    f.ref_prop(0x11145057u, 0x501, 0).ref_prop(0x2474011Bu, 0x502, 0).ref_prop(0x1AA32906u, 0x503, 0);
    f.float_prop(0x13FC87CCu, 2.0f).bool_prop(0xDD7C3C54u, true);
    load(f);
    const float k = pool(entry::vtun_225F4.addr);
    EXPECT_EQ(gcall<entry::vehicle_class_int_a>(ctx, VEH), 0x501u);
    EXPECT_EQ(gcall<entry::vehicle_class_int_b>(ctx, VEH), 0x502u);
    EXPECT_EQ(gcall<entry::vehicle_class_ref>(ctx, VEH), 0x503u);
    // Stored 2.0 times the scale k. In the second half the default, a product of two constants,
    // takes the place of the 2.0 and is scaled by the same k.
    EXPECT_EQ(gcall_f<entry::vehicle_class_float_scaled>(ctx, VEH), 2.0f * k);
    EXPECT_EQ(gcall<entry::class_flag_query_ref>(ctx, VEH), 1u);
    // A class that does not resolve: every default.
    set(VEH + ID_AT, oroot::ref_name, 0u);
    EXPECT_EQ(gcall<entry::vehicle_class_int_a>(ctx, VEH), 0u);
    EXPECT_EQ(gcall<entry::vehicle_class_int_b>(ctx, VEH), 0u);
    EXPECT_EQ(gcall<entry::vehicle_class_ref>(ctx, VEH), 0u);
    EXPECT_EQ(gcall<entry::class_flag_query_ref>(ctx, VEH), 0u);
    EXPECT_EQ(gcall_f<entry::vehicle_class_float_scaled>(ctx, VEH),
              (pool(entry::vtun_225EC.addr) * pool(entry::vtun_225F0.addr)) * k);
}

TEST_F(VehicleTunables, AClassFlagStoredWithAnotherTypeGivesTheDefault) {
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_KIND, 1).entry(CLASS, 1);
    // A float of 1.0 sits under the flag's hash. Its bits are not zero, so a lookup that skipped
    // the type check would report the flag as set.
    f.float_prop(0xDD7C3C54u, 1.0f);
    load(f);
    EXPECT_EQ(gcall<entry::class_flag_query_ref>(ctx, VEH), 0u);
}

TEST_F(VehicleTunables, ReleasingTheHoldStartsTheHaltComponentOnlyForAClassWithAHaltClip) {
    for (const u32 clip : {0u, 0x501u}) {
        SCOPED_TRACE(clip);
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KIND, 1).entry(CLASS, 1);
        // Without a clip the reference is stored under a neighbouring hash. The class then still
        // resolves and still has one property, and only the queried entry is absent.
        f.ref_prop(clip != 0 ? 0x11145057u : 0x11145058u, clip, 0);
        load(f);
        set(VEH + ID_AT, oroot::id, 10u);
        set(VEH, controllable::control_flags, controllable::LOCAL_CONTROL);
        set(VEH, vehicle::flags, 0u);
        set(VEH, vehicle::flags_b, 0x8u);
        vec3_put(VEH + vehicle::local_velocity, {1, 2, 3});
        // The pool is opened before the call so that a message has a record to go into; rec is the
        // record the checks below inspect.
        const u32 rec = net_message_pool_open(4);
        gcall<entry::vehicle_release_hold>(ctx, VEH);
        // Clearing the hold bit and zeroing the velocity happen for both classes; the flag 0x8 and
        // the message depend on the clip.
        EXPECT_EQ(get(VEH, vehicle::flags_b), 0u);
        EXPECT_EQ(rdf(VEH + vehicle::local_velocity + 8), 0.0f);
        EXPECT_EQ(get(VEH, vehicle::flags), clip != 0 ? 0x8u : 0u);
        ASSERT_NE(rec, 0u);
        // Compares two truth values: the kind must be 0x8050 with a clip and must be something
        // else without one.
        EXPECT_EQ(get(rec, netmsg::kind) == 0x8050, clip != 0);
        if (clip != 0) {
            EXPECT_EQ(rd32(get(rec, netmsg::payload) + 4), 0xE7A3A175u);
            EXPECT_EQ(get(rec, netmsg::id), 10u);
        }
        // No record may still be out after the call, whether or not a message was made.
        EXPECT_EQ(net_messages_out(), 0u);
    }
}

TEST_F(VehicleTunables, PropertyLoadingPicksTheLastTunableByModeAndReadsTheClass) {
    using namespace controllable;
    // The entity's own table: the three references and the last tunable under each mode's hash;
    // the class: the two aim distances and the angle, and one of the two control switches off.
    flow_registry::RegistryFile f;
    f.start(1).type(CLASS_KIND, 2).entry(CLASS, 4);
    f.float_prop(0xBB08C663u, 40.0f).float_prop(0x92A7F951u, 4.0f).float_prop(0x863D0525u, 0.5f);
    f.bool_prop(0x2EA1F3C6u, false);
    f.entry(PROPS, 7);
    f.ref_prop(0xDB04801Cu, 0x701, 0).ref_prop(0x887AF7F7u, 0x702, 0).ref_prop(0x87339EE6u, 0x703, 0);
    f.float_prop(0x779F308Bu, 1.0f).float_prop(0x6FDEA982u, 2.0f).float_prop(0x10675BB4u, 3.0f);
    f.float_prop(0xB344BF67u, 9.0f);
    load(f);
    const u32 props = flow_registry::find(ctx, CLASS_KIND, PROPS);
    ASSERT_NE(props, 0u);
    put_float(entry::ctrl_aim_angle_scale.addr, 2.0f);
    // Mode bit 4 is tested ahead of bit 8: mode 12 has both set and gives 2.0, the value of mode
    // 4. Mode 0 falls to the first hash with 1.0.
    const std::pair<u32, float> modes[] = {{0u, 1.0f}, {4u, 2.0f}, {8u, 3.0f}, {12u, 2.0f}};
    for (const auto& [mode, last] : modes) {
        SCOPED_TRACE(mode);
        entry::mode_flags.set(mode);
        set(VEH, control_flags, PROPERTY_FLAG_A | PROPERTY_FLAG_B);
        gcall<entry::controllable_load_properties>(ctx, VEH, props);
        EXPECT_EQ(rdf(VEH + property_tunables + 20), last);
        EXPECT_EQ(rdf(VEH + property_tunables), 9.0f);
        EXPECT_EQ(get(VEH, spawn_effect_ref), 0x701u);
        EXPECT_EQ(get(VEH, message_effect_ref), 0x702u);
        EXPECT_EQ(get(VEH, definition_ref), 0x703u);
        EXPECT_EQ(get(VEH, aim_far), 40.0f);
        EXPECT_EQ(get(VEH, aim_near), 4.0f);
        // The class stores 0.5 and the scale was set to 2.0, so the field holds 0.5 x 2.0 = 1.0;
        // the two distances are copied unscaled.
        EXPECT_EQ(get(VEH, aim_angle), 1.0f);
        EXPECT_EQ(get(VEH, control_flags) & (PROPERTY_FLAG_A | PROPERTY_FLAG_B), PROPERTY_FLAG_A)
            << "the class turns one switch off; the other keeps its default of on";
    }
    // A table without the first tunable takes the class method's default.
    entry::mode_flags.set(0u);
    // The class's own entry is passed as the property table here. It has no entry for the first
    // tunable, so the value comes from the virtual method at slot 584.
    gcall<entry::controllable_load_properties>(ctx, VEH, def());
    EXPECT_EQ(rdf(VEH + property_tunables), 6.25f);
}

TEST_F(VehicleTunables, ReserveCapacityChangeFillsCapsOrKeepsTheReserve) {
    using namespace controllable;
    // Ratio 2.0 times the vehicle's factor 1.0 gives c, and with an old capacity of 100 the limits
    // are 200 and 50.
    entry::reserve_change_ratio.set(2.0f);
    set(VEH, reserve_capacity_factor, 1.0f);  // c = 2
    struct Case {
        const char* what;
        float reserve, capacity;
        u32 bit_before;
        float reserve_after;
        u32 bit_after;
    };
    // The rows at 200 and 50 sit exactly on the limits and show that both are inclusive. At 150
    // neither applies, so reserve and bit stay. At 40 the reserve of 20 is already below the new
    // capacity, so the cap changes nothing, yet the bit is still cleared.
    const Case cases[] = {
        {"rise of at least c: filled even from above", 500.0f, 200.0f, 0, 200.0f, RESERVE_STATE},
        {"between old/c and c x old: unchanged", 80.0f, 150.0f, RESERVE_STATE, 80.0f, RESERVE_STATE},
        {"drop to old/c: capped, bit cleared", 80.0f, 50.0f, RESERVE_STATE, 50.0f, 0},
        {"drop below the reserve's level stays", 20.0f, 40.0f, RESERVE_STATE, 20.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(VEH, reserve, c.reserve);
        set(VEH, reserve_capacity, 100.0f);
        set(VEH, control_flags, c.bit_before);
        // The old capacity is read from the object, which is why the loop puts 100 back before
        // each call.
        gcall<entry::reserve_capacity_set>(ctx, VEH, c.capacity);
        EXPECT_EQ(get(VEH, reserve), c.reserve_after);
        EXPECT_EQ(get(VEH, control_flags) & RESERVE_STATE, c.bit_after);
        EXPECT_EQ(get(VEH, reserve_capacity), c.capacity);
    }
}

// Adds what a full refresh needs beyond the single getters: the weapon constants, the steering
// query, the rate scale and a class with weapon definitions.
class VehicleRefresh : public VehicleTunables {
protected:
    // The base SetUp has to run first, since its fill would otherwise wipe the method slot written
    // below.
    void SetUp() override {
        VehicleTunables::SetUp();
        // The weapons are loaded from their definitions by the real loader, which reads the
        // image's weapon constants and asks the vehicle (slot +116) whether a player steers it.
        weapon_test::constants_put();
        put_word(PRIMARY + carrier_view::vslot::player_controlled.bytes, FN + 0x30);
        register_double(FN + 0x30, [](CpuContext& c, u32) { c.v0() = 0; });
        entry::reserve_change_ratio.set(2.0f);
        entry::vehicle_rate_scale.set(10.0f);
    }
    // A class whose group 0 names a weapon in slot 3 alone and whose group 1 names slots 1 and 2;
    // the weapons' definitions (use interval 2, heat per use, the first two selection factors);
    // and factors under which group 0's slots 2 and 3 come out equal.
    void load_class() {
        flow_registry::RegistryFile f;
        f.start(2).type(CLASS_KIND, 1).entry(CLASS, 10);
        // The first two references name the weapon definition of group 0 and of group 1. The three
        // after them belong to slots: one in group 0, two in group 1.
        f.ref_prop(0x04DE2CA7u, WEAPON_DEF_0, 0).ref_prop(0x04DEA106u, WEAPON_DEF_1, 0);
        f.ref_prop(0x077B597Au, 0x503, 0).ref_prop(0x6F5C8657u, 0x601, 0).ref_prop(0x6F5C8658u, 0x602, 0);
        f.float_prop(0x47000986u, 3.0f).float_prop(0x47000987u, 3.0f).float_prop(0x20771220u, 4.0f);
        f.float_prop(0x13FC87CCu, 9.5f).bool_prop(0xDD7C3C54u, true);  // the bank factor, the class flag
        f.type(WEAPON_KIND, 2);
        for (const u32 d : {WEAPON_DEF_0, WEAPON_DEF_1}) {
            f.entry(d, 4).float_prop(0xAAB7656Du, 2.0f).float_prop(0x8E939053u, HEAT_PER_USE);
            f.float_prop(0x578D33E1u, 0.25f).float_prop(0x578D33E2u, 0.5f);
        }
        load(f);
    }
    // Shared with the checks, which compare its bit pattern because the weapon's field is read
    // back as a word.
    static constexpr float HEAT_PER_USE = 1.5f;
    // The weapons the vehicle holds, group 0's first.
    std::vector<u32> made() const {
        std::vector<u32> ws;
        for (u32 i = 0; i < get(VEH, weapon_count_0); ++i) ws.push_back(rd32(VEH + weapons_0 + 4 * i));
        for (u32 i = 0; i < get(VEH, weapon_count_1); ++i) ws.push_back(rd32(VEH + weapons_1 + 4 * i));
        return ws;
    }
    u32 weapon_def(u32 name) { return flow_registry::find(ctx, WEAPON_KIND, name); }
};

TEST_F(VehicleRefresh, OnlySlotThreeOfGroupZeroMakesThreeWeaponsEachTunedBySlot) {
    load_class();
    gcall<entry::vehicle_tunables_refresh>(ctx, VEH, 0u);
    // A reference in slot 3 brings slots 1 and 2 along: the count follows the highest used slot,
    // and the two lower weapons carry a slot reference of 0.
    EXPECT_EQ(get(VEH, weapon_count_0), 3u);
    EXPECT_EQ(get(VEH, weapon_count_1), 2u);
    const std::vector<u32> ws = made();
    ASSERT_EQ(ws.size(), 5u);
    for (u32 i = 0; i < 5; ++i) {
        const u32 w = ws[i];
        SCOPED_TRACE(i);
        const bool g0 = i < 3;
        // Both groups use definitions with equal values, so the key in the definition's first word
        // is what tells them apart.
        EXPECT_EQ(get(w, weapon::definition_key), rd32(weapon_def(g0 ? WEAPON_DEF_0 : WEAPON_DEF_1)));
        EXPECT_EQ(get(w, weapon::carrier), VEH);
        EXPECT_EQ(get(w, weapon::list_byte), g0 ? 0u : 1u);
        // The slot number restarts in each group, so list index 3 is slot 0 of group 1.
        EXPECT_EQ(get(w, weapon::slot_byte), g0 ? i : i - 3);
        // The loader's default bits of the word (none of them the vehicle's) and the vehicle's.
        EXPECT_EQ(get(w, vweapon::owner_flags), weapon::FLAG_B3 | weapon::FLAG_B4 | weapon::FLAG_B5 | vweapon::VEHICLE_OWNED);
    }
    const u32 w0 = ws[0], w1 = ws[1], w2 = ws[2];
    EXPECT_EQ(get(w0, vweapon::slot_ref), 0u);
    EXPECT_EQ(get(w1, vweapon::slot_ref), 0u);
    EXPECT_EQ(get(w2, vweapon::slot_ref), 0x503u);
    EXPECT_EQ(get(ws[3], vweapon::slot_ref), 0x601u);
    EXPECT_EQ(get(w0, vweapon::rate), 0.0f) << "slot 1's factor defaults to 0";
    EXPECT_EQ(get(w1, vweapon::rate), 6.0f);
    EXPECT_EQ(get(w2, vweapon::rate), 6.0f);
    // Equal rates: the later weapon shares; group 0 clears +164 after the first and +332 in all.
    EXPECT_EQ(get(w1, vweapon::flags) & vweapon::SHARES_RATE, 0u);
    // Only the third weapon gets the bit: its rate of 6 equals that of the second, while the first
    // has rate 0 and matches neither.
    EXPECT_EQ(get(w2, vweapon::flags) & vweapon::SHARES_RATE, vweapon::SHARES_RATE);
    EXPECT_EQ(get(w0, vweapon::word164), f2u(HEAT_PER_USE));
    EXPECT_EQ(get(w1, vweapon::word164), 0u);
    EXPECT_EQ(get(w2, vweapon::word164), 0u);
    for (const u32 w : {w0, w1, w2}) EXPECT_EQ(get(w, vweapon::factor_index), 0u);
    // Group 1: slot 1 has factor 0 (rate 0), slot 2 its default; nothing cleared.
    const u32 v1 = ws[4];
    EXPECT_EQ(get(v1, vweapon::word164), f2u(HEAT_PER_USE));
    EXPECT_EQ(get(v1, vweapon::flags) & vweapon::SHARES_RATE, 0u);
    // The zoom comes from the first group-0 weapon's factor at its (now cleared) index.
    EXPECT_EQ(get(VEH, zoom_chosen), 0.25f);
    EXPECT_EQ(get(VEH, zoom_current), 0.25f);
    // The cache: one field from the definition, one of the tail, the reserve.
    EXPECT_EQ(rdf(VEH + tunable_cache), 4.0f * pool(entry::vtun_22494.addr));
    EXPECT_EQ(get(VEH, bank_factor), 9.5f * pool(entry::vtun_225F4.addr));
    EXPECT_EQ(get(VEH, always_active), 1u);
    EXPECT_EQ(get(VEH, flags) & NO_OCCUPANT_STEP, NO_OCCUPANT_STEP) << "its default is 1";
    EXPECT_EQ(get(VEH, flags_c) & CLASS_FLAG_C9, CLASS_FLAG_C9);
    EXPECT_EQ(get(VEH, release_ref), OBJECT_ID_NONE);
}

// The second vehicle type's refresh is the shared one, with its property table handed on.
TEST_F(VehicleRefresh, TheSecondVehicleTypesRefreshFillsTheSameCacheAndWeapons) {
    load_class();
    gcall<entry::vehicle_b_refresh_tunables>(ctx, VEH, 0u);
    EXPECT_EQ(made().size(), 5u);
    EXPECT_EQ(rdf(VEH + tunable_cache), 4.0f * pool(entry::vtun_22494.addr));
    EXPECT_EQ(get(VEH, bank_factor), 9.5f * pool(entry::vtun_225F4.addr));
    EXPECT_EQ(get(VEH, always_active), 1u);
}

TEST_F(VehicleRefresh, TheReserveStartsAtTheSmallerOfCapacityAndMaximum) {
    load_class();
    // The class has no entry for the capacity, so the refresh uses this default.
    const float capacity = pool(entry::vtun_22608.addr);
    // The first pass caps the reserve at capacity - 0.5. The second starts from that lower value
    // and must still end at the full capacity, so a refresh sets the reserve anew.
    for (const float most : {capacity - 0.5f, capacity + 10.0f}) {
        g_reserve_max = most;
        gcall<entry::vehicle_tunables_refresh>(ctx, VEH, 0u);
        EXPECT_EQ(get(VEH, controllable::reserve), std::min(most, capacity));
        EXPECT_EQ(get(VEH, controllable::reserve_capacity), capacity);
    }
}

TEST_F(VehicleRefresh, NoSlotReferencesMakeNoWeaponAndKeepTheZoom) {
    flow_registry::RegistryFile f;
    // The definition resolves but holds no properties, unlike the tests where the lookup itself
    // fails.
    f.start(1).type(CLASS_KIND, 1).entry(CLASS, 0);
    load(f);
    set(VEH, zoom_chosen, 1.25f);
    gcall<entry::vehicle_tunables_refresh>(ctx, VEH, 0u);
    EXPECT_EQ(get(VEH, weapon_count_0), 0u);
    EXPECT_EQ(get(VEH, weapon_count_1), 0u);
    // With no first weapon there is no factor to take a zoom from, so the value written above must
    // survive.
    EXPECT_EQ(get(VEH, zoom_chosen), 1.25f);
}

TEST_F(VehicleRefresh, ASecondRefreshGivesUpTheFirstWeaponsAndLeavesOneSet) {
    load_class();
    gcall<entry::vehicle_tunables_refresh>(ctx, VEH, 0u);
    const std::vector<u32> first = made();
    ASSERT_EQ(first.size(), 5u);
    // Each old weapon holds a part lock, which only the real release gives back.
    std::vector<u32> locks;
    for (const u32 w : first) {
        // The locks come from the guest allocator, so releasing a weapon can hand them back to the
        // same heap.
        locks.push_back(gcall<entry::cxx_operator_new>(ctx, 28u));
        set(w, weapon::part_lock, locks.back());
    }
    // Taken after the locks were attached, so they are part of this count.
    const auto live_after_first = heap_live_blocks();
    gcall<entry::vehicle_tunables_refresh>(ctx, VEH, 0u);
    EXPECT_EQ(made().size(), 5u);
    const auto live = heap_live_blocks();
    for (const u32 b : locks) EXPECT_EQ(std::find(live.begin(), live.end(), b), live.end()) << "each old weapon was released";
    // Five new weapons replace five old ones, so the total should fall by just the five locks. A
    // leaked old weapon would leave the count too high even if its lock had been freed.
    EXPECT_EQ(live.size(), live_after_first.size() - locks.size()) << "the old set went back to the heap";
}

}  // namespace
}  // namespace entities_vehicle_tunables_unit_test
