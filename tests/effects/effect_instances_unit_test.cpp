// Effect instances: creation by key, with the definitions and the emitters' definitions found in
// the real effect registries and the emitters built and destroyed for real, started, bounded and
// lit for real (lights from the real dynamic light pool); voices from the sound manager's real voice
// table and pool. The two class tables hold the image's words (the built destructors, deletes, draw
// and update), so the effect list's passes run the real routines: draws show on the started render
// device's display list and in the layer's quads, deletions on the heap. A held sound channel is
// given back through the real channel release and reset over the real sound device.
#include <cstdio>
#include <map>
#include "game/effects/effect_control.h"
#include "game/effects/effect_instance.h"
#include "game/effects/emitter_records.h"
#include "game/models/entries.h"
#include "game/render/lighting/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "tests/effects/effects_fixture.h"
#include "tests/sound/sound_channel_table.h"

namespace effects_effect_instances_unit_test {

namespace {
using Calls = std::vector<std::string>;
constexpr u32 DEFS = 0x09300000u, EMITTER_DEFS = 0x09310000u, PARTICLE_DEFS = 0x09311000u;
constexpr u32 POS = 0x09320000u, BASIS = 0x09320010u, SHAPE = 0x09320040u, DIR = 0x09320080u;
constexpr u32 CHANNELS = 0x09330000u;
constexpr u32 PDEF_TABLES = 0x09318000u;  // the drawn particle definition's tables and frame
constexpr i32 HELD_CHANNEL = 5, HELD_DEVICE = 3;
constexpr u32 CONTEXT = 0xC0u;  // the level context the definitions belong to
constexpr u32 K_MAIN = 0x1111u, K_EMPTY = 0x2222u, K_HOLLOW = 0x3333u, K_LAYERED = 0x4444u, K_UNKNOWN = 0x9999u;

std::map<u32, u32> g_defs;                          // definition key -> EffectDef
std::map<u32, u32> g_emitter_defs;  // emitter key -> EmitterDef
// What an emitter was built with, read back from it: owner, definition, place and shape words.
struct InitCall {
    u32 emitter, owner, edef;
    std::vector<float> pos, basis;
    std::vector<u32> shape;
};

std::vector<float> floats(u32 at, u32 n) {
    std::vector<float> v;
    for (u32 i = 0; i < n; ++i) v.push_back(rdf(at + 4 * i));
    return v;
}

// The first n emitters of an instance as their construction left them.
std::vector<InitCall> inits(u32 obj, u32 n) {
    std::vector<InitCall> out;
    for (u32 i = 0; i < n; ++i) {
        const u32 e = rd32(get(obj, fxinst::emitters) + 4 * i);
        std::vector<u32> shape;
        for (u32 k = 0; k < emitter::SHAPE_WORDS; ++k) shape.push_back(rd32(e + emitter::shape + 4 * k));
        out.push_back({e, get(e, emitter::owner), get(e, emitter::def), floats(e + emitter::position, 3), floats(e + emitter::basis, 9), shape});
    }
    return out;
}
std::vector<u32> words(u32 at, u32 n) {
    std::vector<u32> v;
    for (u32 i = 0; i < n; ++i) v.push_back(rd32(at + 4 * i));
    return v;
}

class EffectInstanceTest : public EffectsFixture {
protected:
    void SetUp() override {
        EffectsFixture::SetUp();
        g_defs.clear();
        g_emitter_defs.clear();
        entry::effect_scale_unit.set(1.0f);
        entry::effect_channel_delay_default.set(0.25f);
        entry::effect_layers_enabled.set(1);
        // The two class tables as the image holds them: the base's destructor and delete, and
        // the instance's destructor, delete, draw and update.
        image_table_put(entry::effect_base_vtable, {entry::effect_base_destruct_complete.addr, entry::effect_base_delete.addr});
        image_table_put(entry::effect_instance_vtable, {entry::effect_destruct.addr, entry::effect_delete.addr,
                                                        entry::effect_draw.addr, entry::effect_update.addr});
        // The effects file's statics (the effect table and the three resource registries, whose image
        // words are put in place first) and one level context in the bank registry, which the
        // definitions below are registered under.
        effect_registry_words_put();
        gcall<entry::effect_statics_ctor>(ctx);
        sound_image::lock_calls_install();
        gcall<entry::keyed_registry_statics_ctor>(ctx);
        ASSERT_EQ(gcall<entry::keyed_registry_insert>(ctx, CONTEXT, 0u, (u32)entry::idmap_current_bank.get()), 1u);
        // The dynamic light pool as the lighting module's start makes it: the definitions below
        // light their instances, so a started instance holds a light.
        gcall<entry::container_module_init>(ctx);
        entry::dynamic_lights_enabled.set(1);  // as the render module's start-up hook leaves its switches
        // Channel 5 is taken and plays on device channel 3.
        sound_channels::put(ctx, CHANNELS, HELD_CHANNEL);
        ASSERT_EQ(index_pool_take(entry::sound_channel_pool.get()), HELD_CHANNEL);
        sound_channels::hold(HELD_CHANNEL, 0x41u, HELD_DEVICE);
        // The sound manager's voices as its voice start-up leaves them: a voice an instance holds
        // is taken from their pool, and the real stop gives it back.
        gcall<entry::sound_voices_init>(ctx);

        // Emitter keys, in the effect registries: 100 (particle definition 1000, life 2) and 101
        // (particle definition 1001, life 1.5 + range 1) are whole; 102's particle definition 1002 is
        // not known, and 103 is not known at all.
        // Particle definition 1000 is one the layer draws (queued, with the second texture).
        const u32 pdef_a = PARTICLE_DEFS, pdef_b = PARTICLE_DEFS + 0x100;
        fx_device::particle_def_put(pdef_a, fx_test::g_batch_texture, 0, 0.5f, PDEF_TABLES);
        set(pdef_a, fxemit::life, 2.0f);
        set(pdef_b, fxemit::life, 1.5f);
        set(pdef_b, fxemit::life_range, 1.0f);
        set(pdef_b, fxemit::particle_flags, fxemit::LIFE_VARIES);
        const u32 pkeys[3] = {1000, 1001, 1002};
        for (u32 i = 0; i < 3; ++i) {
            const u32 edef = EMITTER_DEFS + 0x100 * i;
            set(edef, emitdef::particle_key, pkeys[i]);
            g_emitter_defs[100 + i] = edef;
            ASSERT_EQ(gcall<entry::fxst_registry_add>(ctx, 100 + i, edef), 1u);
        }
        ASSERT_EQ(gcall<entry::fxpt_registry_add>(ctx, 1000u, pdef_a), 1u);
        ASSERT_EQ(gcall<entry::fxpt_registry_add>(ctx, 1001u, pdef_b), 1u);
        make_def(K_MAIN, DEFS, {100, 101}, fxrun::LIGHTS);
        make_def(K_EMPTY, DEFS + 0x400, {}, fxrun::LIGHTS);
        make_def(K_HOLLOW, DEFS + 0x800, {102, 103}, fxrun::LIGHTS);
        make_def(K_LAYERED, DEFS + 0xC00, {100}, fxdef::DEF_LAYER | fxrun::LIGHTS);

        put_place({10.0f, 20.0f, 30.0f}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
        services_test::g_calls.clear();
    }
    // A definition at `def` whose elements name the emitter keys; element i sits at the origin
    // with the identity basis.
    void make_def(u32 key, u32 def, std::initializer_list<u32> emitter_keys, u32 flags) {
        const u32 elements = def + 0x80;
        set(def, fxdef::element_count, (u32)emitter_keys.size());
        set(def, fxdef::elements, elements);
        set(def, fxdef::flags, flags);
        set(def, fxdef::refs, 0);
        u32 i = 0;
        for (u32 k : emitter_keys) {
            const u32 el = elements + fxelem::size * i++;
            set(el, fxelem::emitter_key, k);
            for (u32 j = 0; j < 9; ++j) wrf(el + fxelem::basis + 4 * j, j % 4 == 0 ? 1.0f : 0.0f);
        }
        g_defs[key] = def;
        ASSERT_EQ(gcall<entry::fxet_registry_add>(ctx, key, def), 1u);
    }
    void put_place(std::vector<float> pos, std::vector<float> basis) {
        for (u32 i = 0; i < 3; ++i) wrf(POS + 4 * i, pos[i]);
        for (u32 i = 0; i < 9; ++i) wrf(BASIS + 4 * i, basis[i]);
    }
    u32 create(u32 key, u32 flags = 0xF, u32 shape = 0) {
        return gcall<entry::effect_create>(ctx, POS, BASIS, key, shape, flags);
    }
    // What the start and the bounds left on an instance: a started one holds a light of the
    // pool; a bounded one has its box set.
    static bool started(u32 obj) { return get(obj, fxinst::lights) != 0 && get(obj, fxinst::light_count) == 1u; }
    static bool bounded(u32 obj) { return (get(obj, fxbase::vis_flags) & 0x1u) != 0; }
    // The light handles the pool has out.
    static i32 lights_out() {
        const u32 range = get(entry::light_pool.get(), lpool::first_range);
        return range == 0 ? 0 : get(get(range, lrange::dispenser), idisp::used);
    }
    // Gives the first emitter of `obj` one live particle at (x, 0, -5), in a store of its own on
    // the heap (the emitter's destruction gives it back), and lets view 0 see the instance this
    // frame: the instance's draw then queues it.
    void particle_put(u32 obj, float x) {
        const u32 e = rd32(get(obj, fxinst::emitters));
        const u32 store = gcall<entry::cxx_operator_new_array>(ctx, particle::size);
        guest_fill(store, 0, particle::size);
        fxlayer::store3(store, {x, 0.0f, -5.0f});
        set(e, emitter::particles, store);
        set(e, emitter::count, 1u);
        set(obj, fxbase::mask_frame, entry::frame_count.get());
        set(obj, fxbase::frustum_mask, u8{1});
    }
    // The x of the quads the layer wrote this frame, in the buffer's order.
    static std::vector<float> drawn_x() {
        std::vector<float> x;
        for (const fx_device::Quad& q : fx_device::quads_written()) x.push_back(q.centre.x);
        return x;
    }
    u32 find(u32 id) { return gcall<entry::keyed_table_get_constructed>(ctx, entry::effect_table, id); }
    u32 any(u32 id) { return gcall<entry::keyed_table_get>(ctx, entry::effect_table, id); }
    Calls draw_layer0() {
        ready_pass();
        gcall<entry::effects_draw_layer>(ctx, 0u);
        return drawn_calls();
    }
};

// Ids come from one counter for every construction, failed ones included; the failed ones stay
// listed as dead until the next pass over their layer deletes them.
TEST_F(EffectInstanceTest, IdsAreConsecutiveAndFailedInstancesDieInTheNextPass) {
    const u32 id1 = create(K_MAIN);
    EXPECT_EQ(id1, 1u);
    const u32 obj = find(id1);
    ASSERT_NE(obj, 0u);
    EXPECT_TRUE(started(obj));
    EXPECT_TRUE(bounded(obj));
    EXPECT_EQ(lights_out(), 1);
    EXPECT_EQ(get(obj, fxbase::vtable), entry::effect_instance_vtable);
    EXPECT_EQ(get(obj, fxbase::state), fxbase::RUNNING);
    EXPECT_EQ(get(obj, fxbase::flags), 0x100Fu);
    EXPECT_EQ(get(obj, fxinst::inst_flags), fxinst::FRESH);
    EXPECT_EQ(get(obj, fxinst::def), g_defs[K_MAIN]);
    EXPECT_EQ(get(g_defs[K_MAIN], fxdef::refs), 1);
    EXPECT_EQ(get(obj, fxinst::sweep_interval), 2.5f) << "the longest life, range included";
    const std::vector<InitCall> built = inits(obj, 2);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(built[i].owner, obj) << i;
        EXPECT_EQ(built[i].edef, g_emitter_defs[100 + i]) << i;
    }
    EXPECT_EQ(get(obj, fxinst::channel), -1);
    EXPECT_EQ(get(obj, fxinst::voice), -1);
    EXPECT_EQ(get(obj, fxinst::channel_delay), 0.25f);
    EXPECT_EQ(get(obj, fxbase::speed_scale), 1.0f);
    EXPECT_EQ(get(obj, fxbase::frustum_mask), 0xFFu);
    EXPECT_EQ(floats(obj + fxinst::sweep, 6), (std::vector<float>{10, 10, 20, 20, 30, 30}));
    EXPECT_EQ(floats(obj + fxinst::last_sweep, 6), (std::vector<float>{10, 10, 20, 20, 30, 30}));

    // Instance 1 holds a particle; the blocks before the failed creations are the ones that stay.
    particle_put(obj, 1.0f);
    const size_t before_failed = live_blocks();
    services_test::g_calls.clear();
    for (u32 key : {K_UNKNOWN, K_EMPTY, K_HOLLOW}) EXPECT_EQ(create(key), 0u) << key;
    for (u32 id : {2u, 3u, 4u}) {
        const u32 dead = find(id);
        ASSERT_NE(dead, 0u) << "listed and constructed: " << id;
        EXPECT_EQ(get(dead, fxbase::state), fxbase::DEAD);
        EXPECT_FALSE(started(dead)) << "a dead instance is neither started nor bounded: " << id;
        EXPECT_FALSE(bounded(dead)) << id;
    }
    EXPECT_EQ(lights_out(), 1);
    const size_t before_fifth = live_blocks();
    EXPECT_EQ(create(K_MAIN), 5u);
    particle_put(find(5), 5.0f);
    const size_t fifth = live_blocks() - before_fifth;
    EXPECT_EQ(entry::effect_next_handle.get(), 6u);
    EXPECT_EQ(count(), 5u);

    // The pass draws the two live instances, 1 first (their particles wait in one bucket of the
    // sorted list, whose flush draws the latest batch first) and deletes the three dead ones.
    EXPECT_EQ(lights_out(), 2);
    const Calls want = pass_calls({}, 2);
    EXPECT_EQ(draw_layer0(), want);
    EXPECT_EQ(drawn_x(), (std::vector<float>{5.0f, 1.0f}));
    EXPECT_EQ(live_blocks(), before_failed + fifth) << "the dead instances' objects and arrays freed";
    EXPECT_EQ(lights_out(), 2);  // the dead held none
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(find(1), obj);
    EXPECT_NE(find(5), 0u);
    for (u32 id : {2u, 3u, 4u}) EXPECT_EQ(any(id), 0u);
    EXPECT_EQ(get(g_defs[K_HOLLOW], fxdef::refs), 0);
}

// A full list turns creation away before anything is built; other effect-object classes that
// construct their base part anyway are refused by the insertion itself, which leaves the list
// and its array as they were.
TEST_F(EffectInstanceTest, FullListRefusesWithoutSpendingAnId) {
    for (u32 i = 0; i < ktab::SLOTS; ++i) make_effect();
    const u32 next = entry::effect_next_handle.get();
    const size_t blocks = live_blocks();
    EXPECT_EQ(gcall<entry::effect_list_has_room>(ctx), 0u);
    EXPECT_EQ(create(K_MAIN), 0u);
    EXPECT_EQ(entry::effect_next_handle.get(), next);
    EXPECT_EQ(live_blocks(), blocks);

    const u32 other = gcall<entry::cxx_operator_new>(ctx, fxbase::size);
    gcall<entry::effect_base_construct>(ctx, other, 0x10u);
    EXPECT_EQ(entry::effect_next_handle.get(), next + 1);
    EXPECT_EQ(count(), ktab::SLOTS);
    EXPECT_EQ(get(entry::effect_table, ktab::node_count), (i32)ktab::SLOTS);
    EXPECT_EQ(any(next), 0u);

    set(slot(0), fxbase::state, fxbase::DEAD);
    draw_layer0();
    EXPECT_EQ(gcall<entry::effect_list_has_room>(ctx), 1u);
    EXPECT_EQ(create(K_MAIN), next + 1);
}

// Where the emitters are placed: without an override each element's offset and basis are
// turned by the instance basis; with one every emitter takes the instance's own place and the
// override's shape. A ballistic emitter's start velocity is turned by the instance basis either way.
TEST_F(EffectInstanceTest, EmittersArePlacedByTheInstanceBasis) {
    const u32 def = g_defs[K_MAIN];
    const u32 el = get(def, fxdef::elements);
    wrf(el + fxelem::offset, 1.0f);
    const float e[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    for (u32 i = 0; i < 9; ++i) wrf(el + fxelem::basis + 4 * i, e[i]);
    wrf(el + fxelem::velocity, 1.0f);
    set(EMITTER_DEFS, fxemit::def_flags, fxemit::BALLISTIC);
    put_place({10.0f, 20.0f, 30.0f}, {0, 1, 0, -1, 0, 0, 0, 0, 1});

    struct Case {
        u32 shape;
        std::vector<float> pos, basis;
        u32 inst_flags;
    };
    const Case cases[] = {
        {0, {10, 19, 30}, {0, 1, 0, 0, 0, -1, -1, 0, 0}, fxinst::FRESH},
        {SHAPE, {10, 20, 30}, {0, 1, 0, -1, 0, 0, 0, 0, 1}, fxinst::FRESH | fxinst::SHAPE_OVERRIDE},
    };
    // The second element (key 101, not ballistic) has a velocity of its own, which is never turned in.
    wrf(el + fxelem::size + fxelem::velocity, 2.0f);
    for (u32 k = 0; k < emitter::SHAPE_WORDS; ++k) wr32(SHAPE + 4 * k, 0x5000u + k);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const u32 obj = find(create(K_MAIN, 0xF, c.shape));
        ASSERT_NE(obj, 0u);
        const std::vector<InitCall> built = inits(obj, 2);
        const InitCall& first = built[0];
        EXPECT_EQ(first.owner, obj);
        EXPECT_EQ(first.edef, g_emitter_defs[100]);
        EXPECT_EQ(first.pos, c.pos);
        EXPECT_EQ(first.basis, c.basis);
        EXPECT_EQ(first.shape, words(c.shape != 0 ? SHAPE : el + fxelem::shape, emitter::SHAPE_WORDS));
        EXPECT_EQ(floats(first.emitter + fxemit::velocity, 3), (std::vector<float>{0, -1, 0}));
        EXPECT_NE(floats(built[1].emitter + fxemit::velocity, 3), (std::vector<float>{0, -2, 0}))
            << "only a ballistic emitter takes the velocity";
        EXPECT_EQ(floats(obj + fxinst::position, 3), (std::vector<float>{10, 20, 30}));
        EXPECT_EQ(floats(obj + fxinst::basis, 9), (std::vector<float>{0, 1, 0, -1, 0, 0, 0, 0, 1}));
        EXPECT_EQ(get(obj, fxinst::inst_flags), c.inst_flags);
    }
}

TEST_F(EffectInstanceTest, CreatorAndDefinitionFlags) {
    struct Case {
        u32 key, flags;
        i32 state;
        bool started;
        u16 creator_after;
        u32 inst_flags;
    };
    const Case cases[] = {
        {K_MAIN, 0x000F, fxbase::RUNNING, true, 0x100F, fxinst::FRESH},
        {K_MAIN, 0x0200, fxbase::IDLE, false, 0x1200, fxinst::FRESH},
        {K_MAIN, 0x10100, fxbase::RUNNING, true, 0x1100, fxinst::FRESH | fxinst::KEEP},
        {K_LAYERED, 0x0001, fxbase::RUNNING, true, 0x1811, fxinst::FRESH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        services_test::g_calls.clear();
        const u32 id = create(c.key, c.flags);
        ASSERT_NE(id, 0u) << "idle instances return their id too";
        const u32 obj = find(id);
        EXPECT_EQ(get(obj, fxbase::state), c.state);
        EXPECT_EQ(get(obj, fxbase::flags), c.creator_after);
        EXPECT_EQ(get(obj, fxinst::inst_flags), c.inst_flags);
        EXPECT_EQ(started(obj), c.started);
        EXPECT_TRUE(bounded(obj));
    }
}

// The update pass runs the instance's own update on the running instances only: one frame of
// 0.5 s ages a running instance of a 2 s definition by a quarter; an idle one keeps its age.
TEST_F(EffectInstanceTest, UpdatePassAgesTheRunningInstances) {
    entry::game_delta.set(0.5f);
    entry::effect_age_limit.set(1.0f);
    set(g_defs[K_MAIN], fxdef::duration, 2.0f);
    const u32 running = find(create(K_MAIN)), idle = find(create(K_MAIN, 0x0200));
    ASSERT_EQ(get(idle, fxbase::state), fxbase::IDLE);
    gcall<entry::effects_update>(ctx);
    EXPECT_EQ(get(running, fxinst::age), 0.25f);
    EXPECT_EQ(get(idle, fxinst::age), 0.0f);
    gcall<entry::effects_update>(ctx);
    EXPECT_EQ(get(running, fxinst::age), 0.5f);
    EXPECT_EQ(get(running, fxbase::state), fxbase::RUNNING);
}

// Deleting every instance of a definition gives its reference count back, and each instance
// releases its emitters, lights, channel and voice.
TEST_F(EffectInstanceTest, DeletionReleasesEverything) {
    // The light pool has its first range already (a light was taken and given back before), so
    // the heap blocks the instances make are all theirs.
    gcall<entry::handle_pool_release>(ctx, gcall<entry::handle_pool_acquire>(ctx));
    const size_t blocks = live_blocks();
    std::vector<u32> objs;
    for (int i = 0; i < 3; ++i) objs.push_back(find(create(K_MAIN)));
    EXPECT_EQ(get(g_defs[K_MAIN], fxdef::refs), 3);
    const u32 voices = entry::sound_voice_pool.get();
    const i32 voice = index_pool_take(voices);
    set(objs[1], fxinst::channel, HELD_CHANNEL);
    set(objs[1], fxinst::voice, voice);
    EXPECT_EQ(lights_out(), 3);
    for (u32 o : objs) set(o, fxbase::state, fxbase::DEAD);
    const Calls released = draw_layer0();
    EXPECT_EQ(get(g_defs[K_MAIN], fxdef::refs), 0);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(live_blocks(), blocks) << "objects, emitters, emitter and light arrays all freed";
    EXPECT_EQ(lights_out(), 0) << "every light went back to the pool";
    EXPECT_EQ(released, pass_calls({}, 0)) << "the dead drew nothing";
    for (u32 id : {1u, 2u, 3u}) EXPECT_EQ(any(id), 0u) << id;
    // The voice was stopped at once and went back to its pool.
    EXPECT_EQ(get(voices, ipool::taken), 0);
    EXPECT_EQ(get(entry::sound_voice_table.get() + svoice::size * (u32)voice, svoice::released), 1);
    // The channel went back to its pool, idle, and its device channel was stopped.
    EXPECT_TRUE(sound_channels::idle(HELD_CHANNEL));
    EXPECT_EQ(get(entry::sound_channel_pool.get(), ipool::taken), 0);
    EXPECT_TRUE(sound_channels::device_stopped(HELD_DEVICE));
}

// The element count of a definition comes from a level file: only the elements that lie inside
// guest memory are built, and the emitter array is sized for those.
TEST_F(EffectInstanceTest, ElementCountIsClippedToGuestMemory) {
    const u32 def = DEFS + 0x1000, elements = 0x0FFFFF00u;  // room for two 104-byte elements
    make_def(0x5555u, def, {}, 0);
    set(def, fxdef::element_count, 0x7FFFFFFFu);
    set(def, fxdef::elements, elements);
    for (u32 i = 0; i < 2; ++i) set(elements + fxelem::size * i, fxelem::emitter_key, 100u);
    const size_t blocks = live_blocks();
    const u32 id = create(0x5555u);
    ASSERT_NE(id, 0u);
    const u32 obj = find(id);
    EXPECT_TRUE(services_test::heap_block_made_for(get(obj, fxinst::emitters), 8u)) << "an array of two emitters";
    for (const InitCall& e : inits(obj, 2)) EXPECT_EQ(e.owner, obj);
    set(obj, fxbase::state, fxbase::DEAD);
    draw_layer0();
    EXPECT_EQ(live_blocks(), blocks) << "the object, its two emitters and their array freed";
}

TEST_F(EffectInstanceTest, AlongDirectionBuildsTheBasisFromTheDirection) {
    // The direction (0, 2, 0) made unit length is the basis's third column; the other two are
    // (-1, 0, 0) and (0, 0, 1).
    for (u32 i = 0; i < 3; ++i) wrf(DIR + 4 * i, i == 1 ? 2.0f : 0.0f);
    const u32 id = gcall<entry::effect_create_along_direction>(ctx, POS, DIR, K_MAIN, 0u, 0xFu);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(floats(find(id) + fxinst::basis, 9), (std::vector<float>{-1, 0, 0, 0, 0, 1, 0, 1, 0}));
    // The emitters were placed by that basis too.
    EXPECT_EQ(inits(find(id), 1)[0].basis, (std::vector<float>{-1, 0, 0, 0, 0, 1, 0, 1, 0}));
}

TEST_F(EffectInstanceTest, FlagSettersAndLayer) {
    const u32 obj = 0x09330000u;
    struct Case {
        GuestEntry fn;
        u32 label;
        u16 bit;
    };
    const Case cases[] = {
        {entry::effect_base_set_always_visible, (u32)effect_base_set_always_visible_label::at_0891D558, 0x20},
        {entry::effect_base_set_layer2, (u32)effect_base_set_layer2_label::at_0891D5B0, 0x400},
        {entry::effect_base_set_layer4, (u32)effect_base_set_layer4_label::at_0891D5D0, 0x4000},
    };
    for (const Case& c : cases) {
        set(obj, fxbase::flags, (u16)0x8001);
        gcall_addr(ctx, c.fn.addr, obj, 0x101u);
        EXPECT_EQ(get(obj, fxbase::flags), (u16)(0x8001 | c.bit));
        gcall_addr(ctx, c.fn.addr, obj, 0x100u);
        EXPECT_EQ(get(obj, fxbase::flags), 0x8001u) << "only the low byte counts";
        ctx.v0() = 0x12345u;
        call_at(c.label, {obj});
        EXPECT_EQ(get(obj, fxbase::flags), 0x2345u);
    }
    const std::pair<u16, u32> layers[] = {{0x0000, 0}, {0x0410, 1}, {0x2400, 2}, {0x6000, 3}, {0x4000, 4}, {0x8000, 0}};
    for (auto [flags, layer] : layers) {
        set(obj, fxbase::flags, flags);
        EXPECT_EQ(gcall<entry::effect_base_layer>(ctx, obj), layer) << flags;
    }
}

// The labels inside construction and destruction: which registers carry the routine's values
// there is not known, so entering one stops with the region's own fatal and builds or frees
// nothing.
TEST_F(EffectInstanceTest, InnerLabelsOfConstructionAndDestructionAreFatal) {
    using C = effect_construct_label;
    using D = effect_destruct_label;
    using X = effect_delete_label;
    const std::pair<u32, u32> labels[] = {
        {entry::effect_construct, (u32)C::at_0891E52C}, {entry::effect_construct, (u32)C::at_0891E60C},
        {entry::effect_construct, (u32)C::at_0891E7A0}, {entry::effect_construct, (u32)C::at_0891E7AC},
        {entry::effect_destruct, (u32)D::at_0891E9FC},  {entry::effect_destruct, (u32)D::at_0891EA14},
        {entry::effect_delete, (u32)X::at_0891EAFC},    {entry::effect_delete, (u32)X::at_0891EB14},
    };
    const u32 count = get(entry::effect_table, ktab::element_count);
    for (const auto& pair : labels) {
        const u32 region = pair.first, label = pair.second;
        char want[64];
        std::snprintf(want, sizeof want, "region %08X entered at unknown label %08X", region, label);
        EXPECT_EQ(fatal_message_of([&] { call_at(label, {0u}); }), want);
    }
    EXPECT_EQ(get(entry::effect_table, ktab::element_count), count);
}
}  // namespace

}  // namespace effects_effect_instances_unit_test
