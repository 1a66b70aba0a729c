// Static models and model components: the scope registry (opening with parents, lookups that
// fall back to a parent, removal now or put off), definitions read from chunk bytes, the
// component's bindings and placement, its per-frame visibility and drawing, and the
// instance-bound update.
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/console/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/engine/streams.h"
#include "game/match_events/entries.h"
#include "game/models/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/zones.h"
#include "tests/engine/stream_fixture.h"
#include "tests/math/geometry_fixture.h"

namespace model_component_unit_test {
namespace {
using namespace geo_test;
// The fixed addresses below divide one scratch area. stream() overwrites the 0x800 bytes from DATA
// up to STREAM, so chunk bytes have to fit there; the longest used here is 268.
constexpr u32 DATA = SCRATCH;              // chunk bytes
constexpr u32 STREAM = SCRATCH + 0x800;    // the memory stream over them
constexpr u32 COMP = SCRATCH + 0x900;
constexpr u32 PARENT = SCRATCH + 0xC00;
constexpr u32 LAYER = SCRATCH + 0xE00;
constexpr u32 VEC = SCRATCH + 0xF00;
constexpr u32 MESH = SCRATCH + 0x1000;     // a mesh object placed by hand
const u32 REG = entry::model_component_scope_map;
// Marks a component that has not been placed yet: SetUp stores it as the value that position x is
// compared with. The number is exact as a float, so equality checks on it hold.
constexpr float UNPLACED = -12345.0f;

// Draws in the order they happened. It is a global and outlives a test, so SetUp clears it, and
// tests with several steps clear it again before the next one.
std::vector<std::string> g_log;
// Uppercase hex without leading zeros: 0x01123456 becomes "1123456", which is how an alpha byte of
// 1 shows up in the expected draw lines.
std::string hexs(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// The render device's draw of one view, not built yet: it notes the colour the component hands
// on through the platform's view pass and the view that pass made current for it.
void draw(CpuContext& c, u32) { g_log.push_back("draw " + hexs(c.a2()) + " at " + std::to_string(entry::view_index.get())); }

// Fixture for the scope registry and for one component at COMP. The usual path is def_with_mesh(),
// which puts a definition in the current scope, then placed_component() or a constructor that
// binds COMP to the definition's key, then an update whose draws land in g_log. COMP, MESH, VEC
// and STREAM are single objects at fixed addresses, so a helper called again overwrites what its
// last call left there.
class ModelComponentTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        g_log.clear();
        // A real run: where views_draw_selected gives way to the image's code at start-up, view_draw is not reached;
        // else it logs once and goes on with 0 here: the view draws nothing.
        stand_in_placeholder("view_draw", draw);
        // Has to run before the first open(), because the tests expect a registry that starts
        // empty: the first one counts exactly two scopes after opening two.
        gcall<entry::static_model_file_static_init>(ctx, 1u, 0xFFFFu);
        // With 0 here no scope is current, which is what makes def_with_mesh() open its own scope
        // on first use.
        entry::model_component_scope_entry.set(0u);
        // Image values with the roles the code gives them.
        const std::pair<const GuestVar<float>*, float> consts[] = {
            {&entry::modelcomp_low, 0.0f},          {&entry::modelcomp_high, 0.0f},
            {&entry::modelcomp_keyed_low, UNPLACED}, {&entry::modelcomp_keyed_high, -UNPLACED},
            {&entry::modelcomp_alpha_default, 1.0f}, {&entry::modelcomp_keyed_alpha_default, 1.0f},
            {&entry::modelcomp_transform_default, 0.0f}, {&entry::modelcomp_keyed_transform_default, 0.5f},
            {&entry::modelcomp_unplaced_x, UNPLACED}, {&entry::modelcomp_alpha_scale, 255.0f},
            {&entry::modelcomp_round_half, 0.5f},   {&entry::modelcomp_tint_scale, 1.0f / 255.0f},
            {&entry::modelcomp_centre_half, 0.5f},  {&entry::math_half, 0.5f},
            {&entry::static_model_colour_scale, 1.0f},
        };
        // These values live in guest memory, where the code under test reads them, so they must be
        // in place before a component is constructed. The keyed low and high differ from the plain
        // ones, so a test can recognise a box that still holds its constructed values.
        for (const auto& [var, v] : consts) var->set(v);
        entry::models_enabled.set(1);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        stream_test::install_stream_tables();
    }
    // Doubles as a lookup: for a key that is already registered it returns the existing scope and
    // ignores parent_key.
    u32 open(u32 key, u32 parent_key = 0) { return gcall<entry::model_component_scope_open>(ctx, key, parent_key); }
    // A memory stream of `cap` readable bytes over `bytes` (more may follow in memory).
    u32 stream(const std::vector<u8>& bytes, u32 cap) {
        // The filler keeps bytes of an earlier chunk from lingering behind a shorter one, and a
        // read beyond the given bytes gives 0xEE instead of a plausible zero.
        guest_fill(DATA, 0xEE, 0x800);
        for (u32 i = 0; i < bytes.size(); ++i) wr8(DATA + i, bytes[i]);
        // Zeroing comes before the base set-up and puts the position back to 0, so a call always
        // hands out a rewound stream. There is only one: a new call replaces the stream of the
        // previous one.
        guest_fill(STREAM, 0, memstream::size);
        stream_base_init(STREAM, entry::memstream_vtable);
        set(STREAM, memstream::buffer, DATA);
        set(STREAM, memstream::capacity, cap);
        return STREAM;
    }
    // Returns the definition's address, or 0 when no scope is given or the key is already known in
    // the scope or through its parent.
    u32 create(u32 scope, u32 key, const std::vector<u8>& bytes, u32 cap) {
        return gcall<entry::static_model_def_create>(ctx, scope, key, stream(bytes, cap));
    }
    // A definition in the current scope whose mesh has the local box given.
    u32 def_with_mesh(u32 key, std::initializer_list<float> box, float radius = 1.0f) {
        // The keyed constructor is given a key but no scope, so the definition has to sit in the
        // scope that is current when the component is built.
        if (entry::model_component_scope_entry.get() == 0) entry::model_component_scope_entry.set(open(0x5C));
        // The chunk is just a zero flag word, so the definition starts without a mesh and the one
        // placed by hand goes in at +16. The key must be new to the scope: a repeated key makes
        // create() return 0, and there would be no definition to write to.
        const u32 d = create(entry::model_component_scope_entry.get(), key, {0, 0, 0, 0}, 4);
        // The mesh uses 68 bytes here: six box floats at +4, as a low and high pair for x, y and
        // z, then the radius at +28.
        guest_fill(MESH, 0, 68);
        floats(MESH + 4, box);
        wrf(MESH + 28, radius);
        wr32(d + 16, MESH);
        return d;
    }
    // Builds COMP afresh and puts it at the origin: three position floats, then an identity matrix
    // of nine floats at VEC + 12. The move to x = 0 replaces the unplaced marker, without which an
    // update draws nothing.
    u32 placed_component(u32 key) {
        gcall<entry::modelcomp_construct_keyed>(ctx, COMP, key);
        floats(VEC, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
        gcall<entry::modelcomp_set_transform>(ctx, COMP, VEC, VEC + 12);
        return COMP;
    }
    // View i: its viewer id and whether it is active.
    void view(u32 i, i32 viewer, bool active) {
        // View records are 284 bytes apart, with the viewer id at +276 and the active byte at
        // +280. view_count is separate and has to be set by the test.
        const u32 r = entry::view_records + 284 * i;
        wr32(r + 276, (u32)viewer);
        wr8(r + 280, active ? 1 : 0);
    }
    // A zeroed instance on the game heap whose class table deletes it through the instance's
    // own routine.
    u32 instance() {
        // Taken from the heap, not from the scratch area, because a component releases its
        // instance when it is rebound and freed() then asks the heap about it.
        const u32 inst = heap_take(minst::size);
        guest_fill(inst, 0, minst::size);
        set(inst, minst::vtable, entry::model_instance_vtable);
        wr32(entry::model_instance_vtable + 4, guest_entry_address(entry::model_instance_destruct_delete));
        return inst;
    }
    bool freed(u32 p) const { return heap_released(p); }
};

// ---- scopes and definitions -------------------------------------------------------------------

TEST_F(ModelComponentTest, ScopesOpenOnceKeepTheirParentAndLookUpThroughIt) {
    const u32 a = open(0xA), b = open(0xB, 0xA);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(get(b, ktree::parent), a);
    EXPECT_EQ(open(0xB, 0x99), b) << "an existing scope is returned";
    EXPECT_EQ(get(b, ktree::parent), a) << "and keeps its parent";
    // Still 2 after three calls to open(): the repeated key added no second node.
    EXPECT_EQ(get(REG, ktree::count), 2);
    EXPECT_EQ(get(open(0xC, 0x77), ktree::parent), 0u) << "an unknown parent key links nothing";
    // Links a scope that is already open to a parent, which open() does not do for an existing
    // key. The open(0xC) on the next line only fetches the scope.
    gcall<entry::model_component_scope_slot2>(ctx, 0xCu, 0xBu);
    EXPECT_EQ(get(open(0xC), ktree::parent), b);

    // Layout of a definition as these tests read it: class table at +0, state word at +4, key at
    // +8, raw word at +12, mesh at +16, second mesh at +20, bounds object at +24, extra object at
    // +28.
    const u32 d = create(a, 5, {0, 0, 0, 0}, 4);
    ASSERT_NE(d, 0u);
    EXPECT_EQ(rd32(d), u32{entry::static_model_def_vtable});
    EXPECT_EQ(rd32(d + 8), 5u);
    for (u32 off = 12; off < 32; off += 4) EXPECT_EQ(rd32(d + off), 0u) << "flag word 0: no object at +" << off;
    EXPECT_EQ(create(b, 5, {0, 0, 0, 0}, 4), 0u) << "the key is known in the parent scope";
    // The refused create left no empty node behind in the child scope.
    EXPECT_EQ(get(b, ktree::count), 0);
    EXPECT_EQ(create(a, 5, {0, 0, 0, 0}, 4), 0u);
    EXPECT_EQ(create(0, 6, {0, 0, 0, 0}, 4), 0u) << "no scope selected";

    // Setting the state word and box of a definition found through the parent. The box's
    // midpoint factor is the image's.
    entry::bounds_box_mid.set(0.5f);
    // The box is stored as pairs: x 1 to 2, y 3 to 4, z 5 to 6. Every half-extent is 0.5, so the
    // radius is the root of 3 * 0.25 = 0.75.
    floats(VEC, {1, 2, 3, 4, 5, 6});
    gcall<entry::static_model_def_update>(ctx, b, 5u, 9u, VEC);
    const u32 box = rd32(d + 24);  // the definition's bounds object, made by the first update
    ASSERT_NE(box, 0u);
    EXPECT_EQ(rd32(box), u32{entry::bounds_box_vtable});
    EXPECT_EQ(rdf(box + 28), std::sqrt(0.75f)) << "the radius of a box of half-extents 0.5";
    floats(VEC, {-1, 1, -2, 2, -3, 3});
    gcall<entry::static_model_def_update>(ctx, b, 5u, 8u, VEC);
    // Key 77 exists in neither scope, so this call changes nothing: the state word checked next is
    // 8 from the call before, not 7.
    gcall<entry::static_model_def_update>(ctx, b, 77u, 7u, VEC);
    EXPECT_EQ(rd32(d + 4), 8u);
    // The second update replaced the values of the box the first one made.
    EXPECT_EQ(rd32(d + 24), box);
    const float want[] = {-1, 1, -2, 2, -3, 3};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(box + 4 + 4 * i), want[i]) << i;
    // Half-extents 1, 2 and 3 give 1 + 4 + 9 = 14 under the root, so the radius was worked out
    // again along with the box.
    EXPECT_EQ(rdf(box + 28), std::sqrt(14.0f));
}

TEST_F(ModelComponentTest, RemovingAScopeNowOrWhenTheRegistryIsFree) {
    const u32 a = open(1), b = open(2, 1);
    create(a, 5, {0, 0, 0, 0}, 4);
    entry::model_component_scope_entry.set(b);
    set(REG, ktree::busy_word, 1u);
    // The busy word makes the registry put the removal off, yet the answer is 1, the same as for a
    // removal done at once. A caller can't tell the two apart by the result.
    EXPECT_EQ(gcall<entry::model_component_scope_close>(ctx, 2u), 1u);
    EXPECT_EQ(entry::model_component_scope_entry.get(), 0u) << "no longer current, though still registered";
    EXPECT_EQ(open(2), b);
    gcall<entry::model_component_scope_close>(ctx, 2u);
    gcall<entry::model_component_scope_close>(ctx, 0x77u);
    ASSERT_EQ(get(REG, ktree::deferred_count), 1) << "a repeated or unknown key waits only once or not at all";
    EXPECT_EQ(rd32(get(REG, ktree::deferred)), 2u);
    set(REG, ktree::busy_word, 0u);

    // A scope is the value inside its registry node and follows the 4-byte key, so the heap block
    // to check starts 4 bytes before it.
    const u32 node = a - 4;
    EXPECT_EQ(gcall<entry::model_component_scope_close>(ctx, 1u), 1u);
    EXPECT_TRUE(freed(node));
    EXPECT_EQ(gcall<entry::model_component_scope_close>(ctx, 1u), 0u) << "already gone";
    // Makes a scope current again, so the check after the shutdown shows that it was cleared there
    // and not by the earlier close.
    entry::model_component_scope_entry.set(b);
    gcall<entry::model_component_shutdown>(ctx);
    EXPECT_EQ(entry::model_component_scope_entry.get(), 0u);
    EXPECT_EQ(get(REG, ktree::root), 0u);
    // The pending array, allocated when the removal of scope 2 was put off, has to go along with
    // the nodes.
    EXPECT_EQ(get(REG, ktree::deferred), 0u);
}

// The flag word picks the objects; every read stays inside the stream's bytes, and the stream's
// own position does not move.
TEST_F(ModelComponentTest, DefinitionChunksAreReadOnlyUpToTheirEnd) {
    // `cap` is how many bytes the stream admits to; `bytes` may hold more, so a read past the end
    // would find real data and show up as an object or raw word that should be absent.
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        u32 cap;
        bool mesh, extra, mesh2;
        u32 raw;
    };
    // Flag 2 stands for a block of 260 bytes and flag 4 for the four raw bytes after it, so the
    // whole chunk is 4 + 260 + 4 = 268 bytes. A cap of 263 is one short of the block's end at 264:
    // the extra object is not made, and the raw word stays 0 too.
    std::vector<u8> skipped = {2 | 4, 0, 0, 0};
    skipped.resize(4 + 260, 0x11);
    for (u8 b : {0x21, 0x22, 0x23, 0x24}) skipped.push_back(b);
    // In the flag word, 1 asks for a mesh and 8 for a second one, so 9 asks for both. Capped at
    // 10, the second has only 2 of its 4 bytes and is left out while the first stays. Raw bytes
    // are read low byte first: 1, 2, 3, 4 give 0x04030201. In the last case the raw bytes are
    // within the cap, but nothing is read after the mesh that fails.
    const Case cases[] = {
        {"flag word cut", {4, 0, 0, 0}, 3, false, false, false, 0},
        {"raw bytes", {4, 0, 0, 0, 1, 2, 3, 4}, 8, false, false, false, 0x04030201},
        {"raw bytes cut", {4, 0, 0, 0, 1, 2, 3, 4}, 7, false, false, false, 0},
        {"skipped block", skipped, 268, false, true, false, 0x24232221},
        {"skipped block cut", skipped, 263, false, false, false, 0},
        {"two meshes", {9, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}, 12, true, false, true, 0},
        {"second mesh cut", {9, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}, 10, true, false, false, 0},
        {"mesh cut", {1, 0, 0, 0, 2, 0, 0, 0}, 6, false, false, false, 0},
        {"mesh longer than the chunk", {1 | 4, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3, 4}, 12, false, false, false, 0},
    };
    const u32 scope = open(3);
    u32 key = 100;
    for (const Case& c : cases) {
        // A new key for every case, as a repeated one would be refused with 0. Even a chunk cut
        // inside its flag word yields a definition, just one with no objects.
        const u32 d = create(scope, ++key, c.bytes, c.cap);
        ASSERT_NE(d, 0u) << c.name;
        EXPECT_EQ(rd32(d + 16) != 0, c.mesh) << c.name;
        EXPECT_EQ(rd32(d + 28) != 0, c.extra) << c.name;
        EXPECT_EQ(rd32(d + 20) != 0, c.mesh2) << c.name;
        EXPECT_EQ(rd32(d + 12), c.raw) << c.name;
        if (c.extra) {
            EXPECT_EQ(rd32(rd32(d + 28)), u32{entry::object_vtable_word}) << c.name;
        }
        EXPECT_EQ(get(STREAM, memstream::position), 0u) << c.name;
    }
}

// ---- the component -------------------------------------------------------------------------

TEST_F(ModelComponentTest, ComponentBindingEdgeCases) {
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // The cases run in order within one fixture, without a new SetUp. Each builds COMP again
    // itself, but the scope and the definition for key 7 made by the first case are still there
    // for the second.
    const Case cases[] = {
        {"rebinding the bound key drops the instance and keeps the old definition",
         [this] {
             const u32 d = def_with_mesh(7, {0, 1, 0, 1, 0, 1});
             gcall<entry::modelcomp_construct_keyed>(ctx, COMP, 7u);
             EXPECT_EQ(get(COMP, mcomp::def), d);
             const u32 inst = instance();
             set(COMP, mcomp::instance, inst);
             set(COMP, mcomp::def, 0x1234u);
             // The stored definition was swapped for 0x1234 beforehand. A fresh lookup of key 7
             // would bring back d, so finding 0x1234 afterwards proves that none took place,
             // although the instance was dropped.
             gcall<entry::modelcomp_set_key>(ctx, COMP, 7u);
             EXPECT_EQ(get(COMP, mcomp::instance), 0u);
             EXPECT_TRUE(freed(inst));
             EXPECT_EQ(get(COMP, mcomp::def), 0x1234u);
             gcall<entry::modelcomp_set_key>(ctx, COMP, 0u);
             EXPECT_EQ(get(COMP, mcomp::def), 0u);
         }},
        {"an instance already showing the resource and animation only loses the key",
         [this] {
             gcall<entry::modelcomp_construct_keyed>(ctx, COMP, 7u);
             const u32 inst = instance();
             // A stand-alone resource record of 64 bytes; the word at +60 is the key compared with
             // the 0x77 passed below. Since they match, the instance keeps this record and is not
             // replaced.
             guest_fill(VEC + 0x40, 0, 64);
             wr32(VEC + 0x40 + 60, 0x77u);
             set(inst, minst::def, VEC + 0x40);
             set(COMP, mcomp::instance, inst);
             gcall<entry::modelcomp_create_instance>(ctx, COMP, 0x77u, 0u, 0u, 2.0f);
             EXPECT_EQ(get(COMP, mcomp::key), 0u);
             EXPECT_EQ(get(COMP, mcomp::instance), inst);
             EXPECT_EQ(get(inst, minst::def), VEC + 0x40);
             EXPECT_EQ(gcall<entry::modelcomp_get_key>(ctx, COMP), 0x77u) << "the instance's resource key";
         }},
        {"no zones: not visible unless the zone test is off",
         [this] {
             gcall<entry::modelcomp_construct>(ctx, COMP);
             EXPECT_EQ(gcall<entry::modelcomp_zone_visible>(ctx, COMP), 0u);
             set(COMP, mcomp::flags, get(COMP, mcomp::flags) | mcomp::FLAG_NO_ZONE_TEST);
             EXPECT_EQ(gcall<entry::modelcomp_zone_visible>(ctx, COMP), 1u);
         }},
        {"the bone query answers 1 with any instance, 0 without",
         [this] {
             gcall<entry::modelcomp_construct>(ctx, COMP);
             wr32(VEC, 0xABCDu);
             // Without an instance the output must not be written, which the 0xABCD put there
             // beforehand shows. The second query passes 0 for the output and still answers 1, so
             // the answer does not depend on a bone being found.
             EXPECT_EQ(gcall<entry::modelcomp_query_bone>(ctx, COMP, 0x99u, VEC, 0u, 1u, 0xFFFFFFFFu), 0u);
             EXPECT_EQ(rd32(VEC), 0xABCDu);
             set(COMP, mcomp::instance, instance());
             EXPECT_EQ(gcall<entry::modelcomp_query_bone>(ctx, COMP, 0x99u, 0u, 0u, 1u, 0xFFFFFFFFu), 1u);
         }},
        {"placing an unbound component keeps its constructed box",
         [this] {
             // Nothing defines key 0x42, so there is no mesh box to turn. The position is stored
             // all the same, while the box keeps the low and high values from construction.
             placed_component(0x42);
             EXPECT_EQ(rdf(COMP + mcomp::box), UNPLACED);
             EXPECT_EQ(rdf(COMP + mcomp::box + 4), -UNPLACED);
             EXPECT_EQ(rdf(COMP + mcomp::position + 4), 0.0f);
             EXPECT_EQ(gcall<entry::modelcomp_get_key>(ctx, COMP), 0u) << "no definition, no instance";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST_F(ModelComponentTest, PlacementTurnsTheMeshBoxAndMovesIt) {
    def_with_mesh(7, {1, 2, -1, 1, 0, 4});
    gcall<entry::modelcomp_construct_keyed>(ctx, COMP, 7u);
    EXPECT_EQ(gcall<entry::modelcomp_get_key>(ctx, COMP), 7u);
    // A quarter turn about z (x goes to y) and a move by (10, 20, 30).
    floats(VEC, {10, 20, 30, 0, -1, 0, 1, 0, 0, 0, 0, 1});
    gcall<entry::modelcomp_set_transform>(ctx, COMP, VEC, VEC + 12);
    // The matrix rows map x' = -y, y' = x, z' = z. The local y range -1 to 1 becomes x 9 to 11
    // after adding 10, the local x range 1 to 2 becomes y 21 to 22, and z 0 to 4 becomes 30 to 34.
    // Low and high must be sorted again after turning, since -y swaps them.
    const float want[6] = {9, 11, 21, 22, 30, 34};
    for (u32 i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(rdf(COMP + mcomp::box + 4 * i), want[i]) << i;
}

// Tinted and grey components light with a flat matrix of their colour; the zone test looks each
// zone up in the zone set's visibility bytes for the current view's bit.
TEST_F(ModelComponentTest, FlatLightingAndTheZoneTest) {
    gcall<entry::modelcomp_construct>(ctx, COMP);
    entry::modelcomp_light_scale.set(2.0f);
    set(COMP, mcomp::colour, 0x336699u);
    // With the scale at 2, the tint 0x336699 doubles per channel: 0x33 to 0x66, 0x66 to 0xCC, 0x99
    // to 0x132, with no clamp at 255. Grey ignores the colour and uses 128 for all channels,
    // giving 256.
    const struct {
        u32 flags;
        float diag[3];
    } lights[] = {{mcomp::FLAG_TINT, {0x66, 0xCC, 0x132}}, {mcomp::FLAG_GREY, {256, 256, 256}}};
    for (const auto& l : lights) {
        // Filled with non-zero bytes so that the zeros expected off the diagonal and in the fourth
        // column must have been written by the call.
        guest_fill(entry::light_block, 0x7F, 48);
        set(COMP, mcomp::flags, l.flags);
        gcall<entry::modelcomp_apply_lights>(ctx, COMP);
        for (u32 row = 0; row < 3; ++row)
            for (u32 col = 0; col < 4; ++col)
                EXPECT_EQ(rdf(entry::light_block + 16 * row + 4 * col), col == row ? l.diag[row] : 0.0f) << l.flags << " " << row << col;
    }

    set(COMP, mcomp::flags, 0u);
    // 0xFFFF ends the list. Zone 7 comes after it and has every visibility bit set below, so
    // reading on past the end would make the component visible in the cases that expect 0.
    const u16 ids[4] = {2, 5, 0xFFFF, 7};
    for (u32 i = 0; i < 4; ++i) wr16(COMP + mcomp::zones + 2 * i, ids[i]);
    // This is the same address as MESH, so a test that uses this table can't also use
    // def_with_mesh().
    const u32 table = VEC + 0x100;
    guest_fill(table, 0, 16);
    wr8(table + 7, 0xFF);  // past the end of the list
    entry::view_select_bit.set(2);
    // The view's bit is 2. Zone 5 holding 2 passes, holding 1 fails because only another view's
    // bit is set, and with no table at all the answer is 0 whatever the byte says.
    const struct {
        u32 table;
        u8 zone5;
        u32 want;
    } zones[] = {{table, 2, 1}, {table, 1, 0}, {0, 2, 0}};
    for (const auto& z : zones) {
        set(entry::zone_set, zset::visible, z.table);
        wr8(table + 5, z.zone5);
        EXPECT_EQ(gcall<entry::modelcomp_zone_visible>(ctx, COMP), z.want) << z.table << " " << int(z.zone5);
    }
}

// ---- the per-frame update of a key-bound component ----------------------------------------

TEST_F(ModelComponentTest, KeyBoundUpdateDrawsInTheViewsThatPass) {
    def_with_mesh(7, {-1, 1, -1, 1, -1, 1});
    struct Case {
        const char* name;
        u32 views;
        i32 viewers[3];
        bool active[3];
        i32 only;
        u32 flags;
        float alpha;
        u32 colour;
        std::vector<std::string> want;
    };
    // Turns the zone and sphere tests off, which leaves the view's active byte, its viewer id and
    // the component's colour settings to decide the draws.
    const u32 off = mcomp::FLAG_NO_ZONE_TEST | mcomp::FLAG_NO_SPHERE_TEST;
    // Views are drawn from the highest index down. An `only` of 999 restricts nothing, while 7
    // lets through just the views of viewer 7. Alpha 1.0 scales to 255 and replaces the colour's
    // top byte, so 0xAA123456 is drawn as FF123456. Alpha -1.0 scales to -255, whose low byte is
    // 0x01. The global colour keeps its own top byte AB, even with alpha 0.
    const Case cases[] = {
        {"no views", 0, {1, 2, 3}, {true, true, true}, 999, off, 1.0f, 0x123456, {}},
        {"every active view", 3, {1, 2, 3}, {true, false, true}, 999, off, 1.0f, 0x123456, {"draw FF123456 at 2", "draw FF123456 at 0"}},
        {"viewer 7 only", 3, {7, 3, 7}, {true, true, true}, 7, off, 1.0f, 0xAA123456, {"draw FF123456 at 2", "draw FF123456 at 0"}},
        {"negative alpha keeps the low byte", 1, {1, 2, 3}, {true, true, true}, 999, off, -1.0f, 0x123456,
         {"draw 1123456 at 0"}},
        {"grey", 1, {1, 2, 3}, {true, true, true}, 999, off | mcomp::FLAG_GREY, 1.0f, 0x123456, {"draw FF808080 at 0"}},
        {"the global colour is taken whole", 1, {1, 2, 3}, {true, true, true}, 999, off | mcomp::FLAG_GLOBAL_COLOUR, 0.0f,
         0x123456, {"draw AB654321 at 0"}},
    };
    entry::model_global_colour.set(0xAB654321u);
    for (const Case& c : cases) {
        g_log.clear();
        // Rebuilding comes before the settings below, as construction would overwrite them, and it
        // keeps one case's flags and colour out of the next.
        placed_component(7);
        set(COMP, mcomp::flags, c.flags);
        set(COMP, mcomp::only_viewer, c.only);
        set(COMP, mcomp::alpha, c.alpha);
        set(COMP, mcomp::colour, c.colour);
        entry::view_count.set(c.views);
        for (u32 i = 0; i < 3; ++i) view(i, c.viewers[i], c.active[i]);
        gcall<entry::modelcomp_update>(ctx, COMP, 0u);
        EXPECT_EQ(g_log, c.want) << c.name;
        if (c.views != 0) {
            EXPECT_EQ(entry::view_index.get(), 0u) << c.name << ": the last view tested stays current";
        }
    }
}

TEST_F(ModelComponentTest, KeyBoundUpdateSkipsTheParentsOwnerAndQueuesWhileTheListIsOpen) {
    def_with_mesh(7, {-1, 1, -1, 1, -1, 1});
    placed_component(7);
    set(COMP, mcomp::flags, mcomp::FLAG_NO_ZONE_TEST | mcomp::FLAG_NO_SPHERE_TEST);
    entry::view_count.set(3);
    // Viewer ids are one above the view index: viewer 1 is view 0, viewer 2 view 1 and viewer 3
    // view 2. With the parent's owner 2 and the hidden viewer 3 left out, only view 0 draws.
    for (u32 i = 0; i < 3; ++i) view(i, (i32)i + 1, true);
    guest_fill(PARENT, 0, minst::size);
    set(PARENT, minst::owner_id, 2);
    gcall<entry::modelcomp_set_parent>(ctx, COMP, PARENT);
    set(COMP, mcomp::hidden_viewer, 3);
    gcall<entry::modelcomp_update>(ctx, COMP, 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"draw FF000000 at 0"})) << "views of the owner (2) and the hidden viewer (3) are out";

    // With the list open, a saved mask is queued again as it is, without a visibility pass.
    g_log.clear();
    gcall<entry::render_list_begin>(ctx);
    // With no views a new visibility pass would come up empty, so the 6 found at +12 of the queued
    // entry can only be the mask passed in.
    entry::view_count.set(0);
    gcall<entry::modelcomp_update>(ctx, COMP, 6u);
    EXPECT_TRUE(g_log.empty());
    ASSERT_EQ(entry::render_list_count.get(), 1);
    EXPECT_EQ(rd32(rd32(entry::render_list_entries) + 12), 6u);
    // Closed by hand, so that the next update does not go to the queue.
    entry::render_list_open.set(0);

    // Hidden definitions and unplaced components draw nothing.
    set(COMP, mcomp::flags, 0u);
    wrf(COMP + mcomp::position, UNPLACED);
    gcall<entry::modelcomp_update>(ctx, COMP, 1u);
    EXPECT_TRUE(g_log.empty());
}

// ---- the per-frame update of an instance-bound component -----------------------------------

TEST_F(ModelComponentTest, InstanceUpdatePassesTintAlphaAndTheRootOffsetPlacement) {
    // Built without a key, so the update works through the instance set below and hands its
    // results to that instance's fields instead of drawing a definition's mesh.
    gcall<entry::modelcomp_construct>(ctx, COMP);
    const u32 inst = instance();
    gcall<entry::modelcomp_set_instance>(ctx, COMP, inst);
    set(COMP, mcomp::colour, 0x336699u);
    set(COMP, mcomp::alpha, 0.25f);
    set(COMP, mcomp::flags, mcomp::FLAG_TINT | mcomp::FLAG_ROOT_OFFSET);
    // A quarter turn about z at (1, 2, 3); the root layer is offset by (1, 0, 0) and turned a
    // quarter about z as well.
    floats(VEC, {1, 2, 3, 0, -1, 0, 1, 0, 0, 0, 0, 1});
    gcall<entry::modelcomp_set_transform>(ctx, COMP, VEC, VEC + 12);
    guest_fill(LAYER, 0, alayer::size);
    set(LAYER, alayer::pose_word, 0x400000u);
    floats(LAYER + alayer::offset, {1, 0, 0});
    const float s = std::sqrt(0.5f);
    // A quarter turn as a quaternion in x, y, z, w order: the sine and cosine of half the angle,
    // 45 degrees, are both the root of 0.5.
    floats(LAYER + alayer::rotation, {0, 0, s, s});
    set(inst, minst::root_layer, LAYER);
    gcall<entry::modelcomp_update>(ctx, COMP, 0u);
    const Vec3 tint = vec3_at(inst + minst::push_vector);
    EXPECT_FLOAT_EQ(tint.x, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(tint.y, 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(tint.z, 0x99 / 255.0f);
    // Alpha goes to the instance as it is, not scaled to 255 as for a key-bound draw; 0.25 is
    // exact in a float, hence the plain equality.
    EXPECT_EQ(get(inst, minst::opacity), 0.25f);
    // position + M t = (1, 2, 3) + (0, 1, 0); M Q is a half turn about z.
    const Vec3 p = vec3_at(inst + minst::position);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 3.0f);
    EXPECT_FLOAT_EQ(p.z, 3.0f);
    const float qz = rdf(inst + minst::rotation + 8), qw = rdf(inst + minst::rotation + 12);
    // Two quarter turns make a half turn, (0, 0, 1, 0) as a quaternion. Its negative is the same
    // rotation, so the sign of z is left open.
    EXPECT_NEAR(std::fabs(qz), 1.0f, 1e-5f);
    EXPECT_NEAR(qw, 0.0f, 1e-5f);
}
}  // namespace
}  // namespace model_component_unit_test
