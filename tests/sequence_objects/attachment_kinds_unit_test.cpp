// The six attachment kinds on a real model actor of a node, made by the attachment factory and
// run through their class tables: starting, switching and stopping each, the name tables the
// animated model gives back, the actor link's freeze handshake, the target's placement rule and
// a target that is not there. Doubles stand only at unbuilt entries (the model-object lookups and
// placement, the hanging of one instance on another).
#include <string>
#include <vector>
#include "game/animation/skeletal/model_component.h"
#include "game/effects/render/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/kernel_harness.h"

namespace sequence_objects_attachment_kinds_unit_test {
namespace {
constexpr u32 NODE = 0x09100000u, ACTORS = 0x09102000u, TEXT = 0x09103000u, OBJECT = 0x09104000u;
constexpr u32 A = attach::size;
std::vector<std::string> g_calls;

class AttachmentKinds : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // A routine not built yet that these paths reach: stood in at its entry, answering 0.
        stand_in_placeholder("attachment_create_hook", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        use_real_heap();
        g_calls.clear();
        guest_fill(NODE, 0, cutscene::size);
        set(NODE, cutscene::actors, ACTORS);
        put_string(image_data_stand_in(entry::sequence_event_default_name), "none");
        entry::scene_actor_start_coordinate.set(0.0f);
        entry::model_actor_colour_default.set(1.0f);
        entry::fx_node_attachment_vector_default.set(2.0f);
        entry::fx_node_attachment_value_default.set(3.0f);
        entry::anim_model_attachment_blend.set(0.5f);
        entry::target_attachment_move_threshold.set(1.0f);
        // A real run: scene_actor_create_hook logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("scene_actor_create_hook", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        owner = actor(2);
    }
    u32 actor(u32 kind, const char* name = nullptr) {
        const u32 a = gcall<entry::cutscene_actor_create>(ctx, kind, 0u, NODE);
        const u32 n = get(NODE, cutscene::actor_capacity);
        wr32(ACTORS + 4 * n, a);
        set(NODE, cutscene::actor_capacity, n + 1);
        if (name != nullptr) name_of(a + cut_actor::name, name);
        return a;
    }
    void name_of(u32 rec, const char* name) {
        put_string(TEXT, name);
        heap_string_set(ctx, rec, TEXT);
    }
    u32 make(u32 kind) { return gcall<entry::cutscene_attachment_create>(ctx, owner, kind); }
    void drop(u32 at) { gcall_virtual(ctx, at, attach::destroy_delete); }
    static void record(const std::string& s) { g_calls.push_back(s); }
    u32 owner = 0;
};

TEST_F(AttachmentKinds, EachKindStartsWithItsDefaults) {
    const u32 anim = make(0), link = make(2), target = make(3), fx = make(4), effect = make(5);
    EXPECT_EQ((i32)rd32(anim + A), -1);
    EXPECT_EQ((i32)rd32(anim + A + 4), -1);
    EXPECT_EQ(rd32(link + A), 0u);
    EXPECT_EQ(rd32(link + A + 12), 0u);
    EXPECT_EQ(rd32(target + A + 12), 999u);
    EXPECT_EQ(rd16(target + A + 16), 0u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(fx + A + 4 * i), 2.0f);
    EXPECT_EQ(rdf(fx + A + 12), 3.0f);
    EXPECT_EQ(rd32(fx + A + 16), 1u);
    EXPECT_EQ((i32)rd32(fx + A + 20), -1);
    EXPECT_EQ(rd32(fx + A + 28), 0u);
    EXPECT_EQ(rd32(effect + A), 0u);
    EXPECT_EQ(rd32(effect + A + 4), 0u);
    // Start switches each on (flags 1) and stop off, where nothing is there to hang: no names, no
    // owner instance, no element kind, no definition, no target.
    for (const u32 at : {anim, link, target, fx, effect}) {
        gcall_virtual(ctx, at, attach::start);
        EXPECT_EQ(get(at, attach::active), 1u);
        gcall_virtual(ctx, at, attach::update);
        gcall_virtual(ctx, at, attach::stop);
        EXPECT_EQ(get(at, attach::active), 0u);
    }
    EXPECT_EQ(get(anim, attach::instance), 0u);
    EXPECT_EQ(rd32(fx + A + 28), 0u) << "no carrier without an owner instance";
    EXPECT_EQ(rd32(effect + A + 4), 0u) << "no effect without a definition";
    for (const u32 at : {anim, link, target, fx, effect}) drop(at);
}

TEST_F(AttachmentKinds, ModelComponentFollowsThePointAndTheLayerFlag) {
    const u32 at = make(1), comp = at + A;
    gcall_virtual(ctx, at, attach::start);
    guest_fill(owner + sactor::position, 0, 48);
    wrf(owner + sactor::position + 8, 5.0f);
    for (const u32 word : {0x10u, 0u}) {
        set(NODE, cutscene::flags, word);
        gcall_virtual(ctx, at, attach::draw);
        EXPECT_EQ(get(comp, mcomp::flags) & 0x40u, word != 0 ? 0x40u : 0u);
        EXPECT_EQ(rdf(comp + mcomp::position + 8), 5.0f);
    }
    // Off: no draw.
    gcall_virtual(ctx, at, attach::stop);
    set(NODE, cutscene::flags, 0x10u);
    gcall_virtual(ctx, at, attach::draw);
    EXPECT_EQ(get(comp, mcomp::flags) & 0x40u, 0u);
    drop(at);
}

TEST_F(AttachmentKinds, AnimatedModelGivesBackItsNames) {
    // Two entries in each of the four tables; slot 1 of each holds text.
    std::vector<u32> tables;
    for (u32 p = 0; p < 4; ++p) {
        const u32 table = cutscene::pool(NODE, p);
        const u32 entries = gcall<entry::cxx_operator_new>(ctx, 2 * heap_string::record_size);
        guest_fill(entries, 0, 2 * heap_string::record_size);
        name_of(entries + heap_string::record_size, "walk");
        set(table, string_pool::entries, entries);
        set(table, string_pool::count, 1u);
        set(table, string_pool::capacity, 2u);
        tables.push_back(table);
    }
    const u32 at = make(0);
    struct Case {
        i32 model, anim;
        u32 left;  // live count left in each table
    };
    const Case cases[] = {{-1, -1, 1}, {1, 1, 0}, {1, 1, 0}};  // the second pass finds nothing left
    for (const Case& c : cases) {
        wr32(at + A, (u32)c.model);
        wr32(at + A + 4, (u32)c.anim);
        gcall_virtual(ctx, at, attach::release_names);
        EXPECT_EQ((i32)rd32(at + A), -1);
        EXPECT_EQ((i32)rd32(at + A + 4), -1);
        for (const u32 t : tables) EXPECT_EQ(get(t, string_pool::count), c.left);
    }
    drop(at);
}

TEST_F(AttachmentKinds, ActorLinkFreezesAndCarriesTheFirstMatch) {
    const u32 crate = actor(3, "Crate"), twin = actor(3, "crate");
    for (u32 i = 0; i < 3; ++i) wrf(owner + sactor::position + 4 * i, (float)(i + 4));
    const u32 first = make(2), second = make(2);
    name_of(first + A, "CRATE");
    name_of(second + A, "crate");
    gcall_virtual(ctx, first, attach::start);
    EXPECT_EQ(rd32(first + A + 12), crate) << "letter case aside, the lower index";
    EXPECT_EQ(get(crate, sactor::pose_frozen), 1u);
    gcall_virtual(ctx, first, attach::update);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(crate + sactor::position + 4 * i), (float)(i + 4));
    EXPECT_EQ(get(twin, sactor::pose_frozen), 0u);
    // A second link on the same actor cancels both.
    gcall_virtual(ctx, second, attach::start);
    EXPECT_EQ(get(second, attach::active), 0u);
    EXPECT_EQ(get(crate, sactor::pose_frozen), 0u);
    // A link that is already off does not touch the actor.
    set(crate, sactor::pose_frozen, u8{1});
    gcall_virtual(ctx, second, attach::stop);
    EXPECT_EQ(get(crate, sactor::pose_frozen), 1u);
    gcall_virtual(ctx, first, attach::stop);
    EXPECT_EQ(get(crate, sactor::pose_frozen), 0u);
    // No such actor: nothing linked.
    name_of(second + A, "barrel");
    gcall_virtual(ctx, second, attach::start);
    EXPECT_EQ(rd32(second + A + 12), 0u);
    drop(first);
    drop(second);
}

TEST_F(AttachmentKinds, TargetPlacesWhenThePointMovedFarEnough) {
    // Model object 12, its own root, in the model objects' table.
    put_word(OBJECT + 0x100 - SHARED_ROOT_VBASE_BACK, 0u);
    put_words(OBJECT, {OBJECT + 0x100, 12u, 0u});
    id_table_init(ctx, entry::fx_model_objects, 2);
    id_table_insert(ctx, entry::fx_model_objects, OBJECT, Flavour::shared);
    // A real run: where the start-up finds target_place and lets it give way to the image's code,
    // kind17_object_place is not reached; else it logs once and goes on with 0 here, and so does
    // kind17_object_set_driven.
    stand_in_placeholder("kind17_object_place", [](CpuContext& c, u32) { record("place " + std::to_string((int)rdf(c.a1()))); });
    stand_in_placeholder("kind17_object_set_driven", [](CpuContext& c, u32) { record("driven " + std::to_string(c.a1())); });
    auto hidden = [] { return (rd32(OBJECT + placed::flags.offset) >> 10) & 1u; };
    const u32 at = make(3);
    // Id 999: no type, and switching does nothing.
    gcall_virtual(ctx, at, attach::start);
    EXPECT_EQ(rd16(at + A + 16), 0u);
    gcall_virtual(ctx, at, attach::update);
    gcall_virtual(ctx, at, attach::stop);
    EXPECT_TRUE(g_calls.empty());
    // A model object (the type its start would find): placed at once with a snap, then only when
    // the point moved by at least the threshold.
    guest_fill(owner + sactor::position, 0, 48);
    wr32(at + A + 12, 12u);
    wr16(at + A + 16, 17u);
    gcall<entry::attachment_set_active>(ctx, at, 1u);
    EXPECT_EQ(hidden(), 1u) << "switched on: the model object's hide bit 10";
    for (const float x : {1.0f, 1.5f, 2.0f, 3.0f}) {
        wrf(owner + sactor::position, x);
        gcall_virtual(ctx, at, attach::update);
    }
    gcall_virtual(ctx, at, attach::stop);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"place 0", "place 1", "place 3", "driven 0"}))
        << "a point that creeps below the threshold per update never moves the target";
    EXPECT_EQ(hidden(), 0u) << "switched off at the stop";
    // Once the object is being removed the lookup passes over it; a target not found still counts.
    set(OBJECT, oroot::flags, oroot::REMOVING);
    g_calls.clear();
    EXPECT_EQ(gcall<entry::target_place>(ctx, 12u, 17u, 0u, 0u, 1u), 1u) << "a model object not found still counts";
    EXPECT_TRUE(g_calls.empty()) << "nothing placed";
    EXPECT_EQ(gcall<entry::target_place>(ctx, 12u, 5u, 0u, 0u, 1u), 0u) << "a class that cannot be driven";
    drop(at);
}
}  // namespace
}  // namespace sequence_objects_attachment_kinds_unit_test
