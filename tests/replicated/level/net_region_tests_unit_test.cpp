// The networked region's three subject tests: an entity and a replicated object give their
// positions through their own classes, an object without a body is outside, and a linked object
// is tested through the entity its word +8 names. Then the owner counts (side filter, marked
// vehicles, missing entities, a removal during the walk) and the condition mask's steps.
#include <gtest/gtest.h>
#include <vector>
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/net_region.h"
#include "game/replicated_physics/items/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_level_net_region_tests_unit_test {
namespace {
constexpr u32 REGION = 0x09200000u, RVT = 0x09200100u;
// The tables stand 0x800 past their objects because SetUp zeroes 0x400 bytes at each object and
// also writes words just below a table's address, at -16 or -12.
constexpr u32 ENTITY = 0x09210000u, EVT = 0x09210800u, OBJECT = 0x09220000u, OVT = 0x09220800u, BVT = 0x09220900u;
constexpr u32 LINK = 0x09230000u;
constexpr u32 FN = 0x09240000u;
// Offsets inside the built objects: the entity's root part, the replicated object's base part, and
// the place the position double answers, counted from whichever part it is called on.
constexpr u32 ROOT_AT = 0x100, BASE_AT = 0x200, POS_AT = 0x300, ENTITY_ID = 321;

// Holds a guest address rather than coordinates, so a test passes only if the region was handed
// the position of exactly the expected object and part.
u32 g_inside_at = 0;  // the one position the region holds

// Builds one region, one entity and one replicated object from bare words, with only the table
// slots and offsets the subject tests need. The link object is nothing but its word +8, which each
// case writes.
class NetRegionTests : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_inside_at = 0;
        // The region's point test and the subjects' position operations: which routines the
        // image binds there is not known here.
        register_double(FN, [](CpuContext& c, u32) { c.v0() = c.a1() == g_inside_at ? 1u : 0u; });
        // Answers an address derived from the object pointer it receives: called on the entity it
        // gives 0x09210300, called on the object's base part 0x09220500. A call on the wrong part
        // therefore gives an address that the point test rejects.
        register_double(FN + 4, [](CpuContext& c, u32) { c.v0() = c.a0() + POS_AT; });
        put_word(REGION, RVT);
        put_word(RVT + 76, FN);
        guest_fill(ENTITY, 0, 0x400);
        put_word(ENTITY, EVT);
        put_word(EVT + 316, FN + 4);
        // The word 16 bytes below the table says where the root part with the id lies. It and the
        // id must be in place before the insert below, which is handed the object alone and no id.
        put_word(EVT - 16, ROOT_AT);
        set(ENTITY + ROOT_AT, oroot::id, ENTITY_ID);
        guest_fill(OBJECT, 0, 0x400);
        put_word(OBJECT, OVT);
        // The replicated object's position is asked of its base part, found through this offset,
        // so the slot at +28 belongs to the base part's own table and not to OVT.
        put_word(OVT - 12, BASE_AT);
        put_word(OBJECT + BASE_AT, BVT);
        put_word(BVT + 28, FN + 4);
        id_table_init(ctx, entry::render_object_table, 2);  // table O: its statics are not built
        id_table_insert(ctx, entry::render_object_table, ENTITY, Flavour::id_vbase);
    }
};

TEST_F(NetRegionTests, SubjectsAreInsideByTheirOwnPositionAndOnlyWithABody) {
    struct Case {
        const char* what;
        // An inside_at of 0 stands for the entity's position, which the loop fills in; the body
        // words only need to be zero or not.
        u32 entity_body, object_body, inside_at, link_id;
        u32 want_entity, want_object, want_linked;
    };
    const Case cases[] = {
        {"the entity inside, directly and through the link", 1, 1, 0, ENTITY_ID, 1, 0, 1},
        {"the object's base part's position inside", 1, 1, OBJECT + BASE_AT + POS_AT, ENTITY_ID, 0, 1, 0},
        {"no body: outside wherever it stands", 0, 0, ENTITY + POS_AT, ENTITY_ID, 0, 0, 0},
        {"the link names no entity", 1, 1, ENTITY + POS_AT, 999, 1, 0, 0},
        {"the link names an entity that is gone", 1, 1, ENTITY + POS_AT, 4444, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both bodies are rewritten for each case, since the objects are built once in SetUp and
        // would otherwise keep the previous case's state.
        put_word(ENTITY + 40, c.entity_body);
        put_word(OBJECT + 40, c.object_body);
        g_inside_at = c.inside_at != 0 ? c.inside_at : ENTITY + POS_AT;
        put_word(LINK + 8, c.link_id);
        EXPECT_EQ(gcall<entry::net_region_test_entity>(ctx, REGION, ENTITY), c.want_entity);
        EXPECT_EQ(gcall<entry::net_region_test_object>(ctx, REGION, OBJECT), c.want_object);
        EXPECT_EQ(gcall<entry::net_region_test_linked_entity>(ctx, REGION, LINK), c.want_linked);
    }
}

// ---- Owner counts and the condition ----------------------------------------------------------
constexpr u32 AREA = 0x09500000u;
constexpr u32 R2 = AREA, R2VT = AREA + 0x100, FN2 = AREA + 0x200;
constexpr u32 FN_CONTAINS = FN2, FN_POSITION = FN2 + 0x10;
// The gaps leave room for the words below each table as well as its slots: the entity table's slot
// at +316 ends at AREA + 0x540, while the marker table's lowest word is at AREA + 0x5F0.
constexpr u32 EVT2 = AREA + 0x400, MVT = AREA + 0x600, MBVT = AREA + 0x700, OWNVT = AREA + 0x800, LVT = AREA + 0x900;
constexpr u32 ENTITIES = AREA + 0x10000, ENTITY_SPAN = 0x400;
constexpr u32 OWNERS = AREA + 0x20000, OWNER_SPAN = 0x100;
constexpr u32 MARKERS = AREA + 0x30000, LINKS = AREA + 0x38000;
constexpr u32 E_ROOT = 0x100, O_ROOT = 0x80, M_BASE = 0x200, POS = 0x300;
constexpr u32 ENTITY_FIRST = 100, OWNER_FIRST = 1000, LINK_ID = 5000;
constexpr u32 VKIND = 0x7A13, VCLASS = 0x300, MARKER = 0x3E2C2AC5u;
// The two x values lie on either side of the limit of 10 that the region's point test double uses.
constexpr float INSIDE = 5.0f, OUTSIDE = 50.0f;
// Zero means no removal is pending.
inline u32 g_remove_on_test = 0;  // an owner taken out of its table while the walk tests it

// Fixture for the owner walks and the condition. Tests add entities, owners, markers and a link
// with the helpers; each helper writes the object's memory first and files it in its table last,
// because the insert reads the id from the object.
class NetRegionOwners : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_remove_on_test = 0;
        // The owners', vehicles', marker objects' and linked objects' tables come from their
        // files' statics; the entities' table has no built start-up.
        gcall<entry::controller_file_statics_ctor>(ctx);
        gcall<entry::vehicle_base_static_init_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::item_visual_statics_ctor>(ctx);
        gcall<entry::player_replica_statics_ctor>(ctx);
        id_table_init(ctx, entry::render_object_table, 3);
        // The vehicles' class record: its flag says the vehicle never counts as a place to be.
        flow_registry::RegistryFile f;
        // The numbers announce what follows: one type, holding one entry, with one property. They
        // have to agree with the calls that come after them.
        f.start(1).type(VKIND, 1).entry(VCLASS, 1).bool_prop(0xDD7C3C54u, true);
        // The buffer is sized from the finished record, so this has to come after the last
        // property is added.
        const u32 stream = gcall<entry::cxx_operator_new>(ctx, 0x100u), buf = gcall<entry::cxx_operator_new>(ctx, (u32)f.b.size());
        flow_registry::load(ctx, f, stream, buf);
        // The region's point test and the subjects' position operations are the image's; which
        // routines sit there is not known here: the region holds x below 10.
        register_double(FN_CONTAINS, [](CpuContext& c, u32) {
            // Takes the owner out from within the point test, that is, while the owner walk is
            // still open. Clearing the word afterwards limits this to the first point test; later
            // ones only answer.
            if (g_remove_on_test != 0) {
                id_table_remove(c, entry::global_id_table, g_remove_on_test, Flavour::shared);
                g_remove_on_test = 0;
            }
            // Only x is looked at: the argument is the address of the position, and its first
            // float is compared.
            c.v0() = rdf(c.a1()) < 10.0f ? 1u : 0u;
        });
        register_double(FN_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() + POS; });
        guest_fill(R2, 0, netregion::size);
        put_word(R2, R2VT);
        put_word(R2VT + 76, FN_CONTAINS);
        set(R2, netregion::side_filter, netregion::ANY_SIDE);
        set(R2, netregion::linked_id, OBJECT_ID_NONE);
        // Entities and markers are filed with the id_vbase flavour and have their root's offset at
        // -16; owners and linked objects use the shared flavour and have it at -12. In the
        // marker's table, -12 holds the base part's offset instead.
        put_word(EVT2 - 16, E_ROOT);
        put_word(EVT2 + 316, FN_POSITION);
        put_word(OWNVT - 12, O_ROOT);
        put_word(MVT - 16, E_ROOT);
        put_word(MVT - 12, M_BASE);
        put_word(MBVT + 28, FN_POSITION);
        put_word(LVT - 12, O_ROOT);
    }
    // Entity i (id 100 + i) at x, with a body; a vehicle of the flagged class when asked.
    u32 entity(u32 i, float x, bool flagged_vehicle = false) {
        const u32 e = ENTITIES + ENTITY_SPAN * i;
        guest_fill(e, 0, ENTITY_SPAN);
        put_word(e, EVT2);
        put_word(e + 40, 1);
        set(e + E_ROOT, oroot::id, ENTITY_FIRST + i);
        put_float(e + POS, x);
        id_table_insert(ctx, entry::render_object_table, e, Flavour::id_vbase);
        if (flagged_vehicle) {
            set(e + E_ROOT, oroot::ref_name, VCLASS);
            set(e + E_ROOT, oroot::ref_category, VKIND);
            id_table_insert(ctx, entry::vehicle_state_table, e, Flavour::id_vbase);
        }
        return e;
    }
    // Owner j with a team code, naming entity `entity_id`.
    u32 owner(u32 j, u32 code, u32 entity_id) {
        const u32 o = OWNERS + OWNER_SPAN * j;
        guest_fill(o, 0, OWNER_SPAN);
        put_word(o, OWNVT);
        set(o + O_ROOT, oroot::id, OWNER_FIRST + j);
        // The owner refers to its entity by id and not by address, so it can name one that is in
        // no table.
        put_word(o + 28, entity_id);
        put_word(o + 32, code);
        id_table_insert(ctx, entry::global_id_table, o, Flavour::shared);
        return o;
    }
    void marker(u32 i, u32 cls, float x) {
        const u32 m = MARKERS + ENTITY_SPAN * i;
        guest_fill(m, 0, ENTITY_SPAN);
        put_word(m, MVT);
        put_word(m + 40, 1);
        set(m + E_ROOT, oroot::id, 3000 + i);
        set(m + E_ROOT, oroot::ref_name, cls);
        put_word(m + M_BASE, MBVT);
        put_float(m + M_BASE + POS, x);
        id_table_insert(ctx, entry::item_visual_table, m, Flavour::id_vbase);
    }
    // There is a single linked object, rebuilt in place, so its table has to be cleared before
    // this is called again.
    void link(u32 entity_id) {
        guest_fill(LINKS, 0, OWNER_SPAN);
        put_word(LINKS, LVT);
        set(LINKS + O_ROOT, oroot::id, LINK_ID);
        put_word(LINKS + 8, entity_id);
        id_table_insert(ctx, entry::player_replica_table, LINKS, Flavour::shared);
    }
    u32 any() { return gcall<entry::net_region_any_owner_inside>(ctx, R2); }
    u32 all() { return gcall<entry::net_region_all_owners_inside>(ctx, R2); }
};

TEST_F(NetRegionOwners, AnyAndAllOwnersBySideVehicleAndEntity) {
    struct Owner {
        u32 code;
        float x;
        bool flagged_vehicle, entity_missing;
    };
    struct Case {
        const char* what;
        u32 side;
        std::vector<Owner> owners;
        u32 want_any, want_all;
    };
    // An owner the side filter drops is ignored altogether, so with nobody left "all" is 1. An
    // owner in a flagged vehicle or without an entity still counts, but as not inside, so it turns
    // "all" to 0. Codes 2 and 3 belong to sides 0 and 1; with the side word 2, codes 0 and 1 both
    // count.
    const Case cases[] = {
        {"no owners: every one of none is inside, no one is", 2, {}, 0, 1},
        {"none of the filtered side", 1, {{0, INSIDE, false, false}}, 0, 1},
        {"one inside", 2, {{0, INSIDE, false, false}}, 1, 1},
        {"one inside, one outside", 2, {{0, INSIDE, false, false}, {1, OUTSIDE, false, false}}, 1, 0},
        {"inside, but in a flagged vehicle", 2, {{0, INSIDE, true, false}}, 0, 0},
        {"an owner without an entity", 2, {{0, INSIDE, false, true}}, 0, 0},
        {"side 0: the side-1 owner outside does not count", 0, {{2, INSIDE, false, false}, {3, OUTSIDE, false, false}}, 1, 1},
        {"side 1: only the owner outside counts", 1, {{2, INSIDE, false, false}, {3, OUTSIDE, false, false}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse the same ids and the same guest memory, so the tables are emptied before
        // the objects are written again.
        for (const u32 t : {entry::global_id_table, entry::render_object_table, entry::vehicle_state_table}) id_table_clear(ctx, t);
        set(R2, netregion::side_filter, c.side);
        for (u32 j = 0; j < c.owners.size(); ++j) {
            const Owner& o = c.owners[j];
            if (!o.entity_missing) entity(j, o.x, o.flagged_vehicle);
            // The owner is filed even when its entity was left out; it then names an id the entity
            // table does not hold.
            owner(j, o.code, ENTITY_FIRST + j);
        }
        EXPECT_EQ(any(), c.want_any);
        EXPECT_EQ(all(), c.want_all);
        // The walks word must be back at zero however the answer was reached, since a removal
        // while it is nonzero only marks the node.
        EXPECT_EQ(get(entry::global_id_table, idtab::walks), 0u);
    }
}

TEST_F(NetRegionOwners, AnOwnerRemovedDuringTheWalkIsPurgedAtItsEnd) {
    entity(0, OUTSIDE);
    entity(1, INSIDE);
    const u32 first = owner(0, 0, ENTITY_FIRST);
    owner(1, 0, ENTITY_FIRST + 1);
    // The owner to be removed is the one whose entity is at 50, so the expected answer of 1 can
    // only come from the other owner, whose entity is at 5.
    g_remove_on_test = first;
    EXPECT_EQ(any(), 1u);
    // Zero here shows that the removal did run inside the walk; otherwise the checks below would
    // say nothing about purging.
    EXPECT_EQ(g_remove_on_test, 0u);
    EXPECT_EQ(get(entry::global_id_table, idtab::walks), 0u);
    // One owner is left of two: the node was dropped from the count, not just marked, once the
    // walk had ended.
    EXPECT_EQ(get(entry::global_id_table, idtab::count), 1u);
    EXPECT_EQ(id_table_find(entry::global_id_table, OWNER_FIRST, false, Flavour::shared), 0u);
}

// The side filter stays at ANY_SIDE from SetUp, so only the mask and the linked id steer the
// result.
TEST_F(NetRegionOwners, ConditionSteps) {
    entity(0, INSIDE);
    entity(1, OUTSIDE);
    struct Case {
        const char* what;
        u32 mask, linked;
        bool owner_outside, marker_inside, link_to_inside;
        u32 want;
    };
    // Mask bit 1 asks for a marker, 2 for any owner, 4 for all owners. With mask 3 the only owner
    // is at 50, so the marker alone gives 1: one satisfied bit is enough. The linked id matters in
    // the cases with mask 0, where it may name a linked object (5000, leading on to entity 100 or
    // 101) or an entity directly (100).
    const Case cases[] = {
        {"all owners with none at all", 4, OBJECT_ID_NONE, false, false, false, 1},
        {"any owner with the only one outside", 2, OBJECT_ID_NONE, true, false, false, 0},
        {"marker bit: an object of the marker class inside", 3, OBJECT_ID_NONE, true, true, false, 1},
        {"marker bit alone: the linked entity inside is not asked", 1, ENTITY_FIRST, true, false, false, 0},
        {"linked object: the entity it names, inside", 0, LINK_ID, false, false, true, 1},
        {"linked object: the entity it names, outside", 0, LINK_ID, false, false, false, 0},
        {"linked id naming an entity inside", 0, ENTITY_FIRST, false, false, false, 1},
        {"nothing linked", 0, OBJECT_ID_NONE, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The entity table is left out on purpose of the loop's clearing: entities 100 and 101 are
        // made once above and serve every case.
        for (const u32 t : {entry::global_id_table, entry::item_visual_table, entry::player_replica_table}) id_table_clear(ctx, t);
        // Without this the owner table is empty, which is what makes the "all owners" case true.
        if (c.owner_outside) owner(0, 0, ENTITY_FIRST + 1);
        marker(0, MARKER + 1, INSIDE);  // another class inside never counts
        marker(1, MARKER, c.marker_inside ? INSIDE : OUTSIDE);
        link(c.link_to_inside ? ENTITY_FIRST : ENTITY_FIRST + 1);
        set(R2, netregion::conditions, c.mask);
        set(R2, netregion::linked_id, c.linked);
        EXPECT_EQ(gcall<entry::net_region_condition_met>(ctx, R2), c.want);
        EXPECT_EQ(get(entry::item_visual_table, idtab::walks), 0u);
    }
}
}  // namespace
}  // namespace replicated_level_net_region_tests_unit_test
