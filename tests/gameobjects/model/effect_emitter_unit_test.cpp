// The replicated effect emitter: construction into the table of live emitters, the record
// versions (7, 8, 10, 11 and above) with the active state and the update-set enrolment they give,
// the kind-159 list (a payload whose count overstates its ids included), and the messages that
// stop it or that go on to the replicated base.
#include <limits>
#include <cstring>
#include <string>
#include <vector>
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/model/emitters.h"
#include "game/netlayer/messages/entries.h"
#include "game/resources/entries.h"
#include "game/resources/resources.h"
#include "game/resources/anim/entries.h"
#include "game/session/online/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/effects/effects.h"
#include "game/sequence_objects/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/object_base_words.h"
#include "tests/support/image_table.h"

namespace gameobjects_model_effect_emitter_unit_test {
namespace {
using namespace stream_test;

constexpr u32 S = 0x09400000u;
constexpr u32 RSTREAM = S + 0x100, RBUF = S + 0x1000, MSG = S + 0x200, PAYLOAD = S + 0x300;
constexpr u32 FN = S + 0x7000;  // the replicated base's methods (not built): test routines
// The definition registry's key tree (its header clashes with the model object's in one unit).
constexpr u32 REGISTRY_BINDINGS = 20;
constexpr u32 BASE_TAKES_UPDATES = FN, BASE_OTHER = FN + 0x10, AFTER_STOP = FN + 0x20;

bool g_takes_updates = true;
std::vector<std::string> g_seen;

u32 bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

class EffectEmitterTest : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_takes_updates = true;
        g_seen.clear();
        register_double(BASE_TAKES_UPDATES, [](CpuContext& c, u32) { c.v0() = g_takes_updates ? 1u : 0u; });
        register_double(BASE_OTHER, [](CpuContext& c, u32) {});
        register_double(AFTER_STOP, [](CpuContext& c, u32) { g_seen.push_back("after stop"); });
        // The replicated base's constructor (not built): its root part with no id yet.
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::effect_emitter_file_init_ctor>(ctx);
        // The image's tables of the class: where the base part lies, the construction table, the
        // base part's table with the replicated base's methods, the slots the emitter calls.
        for (u32 off = 0; off < 0x60; off += 4) wr32(entry::effect_emitter_vtable + off, 0);
        put_word(entry::effect_emitter_vtable - 12, remit::base);
        put_word(entry::effect_emitter_vtable + 0x08, AFTER_STOP);
        put_word(entry::effect_emitter_vtable + 0x30, guest_entry_address(entry::effect_emitter_spawn));
        put_words(entry::effect_emitter_vtt, {entry::effect_emitter_vtable, entry::effect_emitter_replicated_vtable});
        for (u32 off = 0; off < 0x48; off += 4) wr32(entry::effect_emitter_replicated_vtable + off, BASE_OTHER);
        put_word(entry::effect_emitter_replicated_vtable + 0x38, BASE_TAKES_UPDATES);
        entry::emitter_unpack_scale.set(1.0f / 682.0f);
        entry::emitter_unpack_offset.set(0.75f);
        entry::emitter_unpack_unit.set(1.0f);
        entry::emitter_old_unpack_scale.set(1.0f / 682.0f);
        entry::emitter_old_unpack_offset.set(0.75f);
        entry::emitter_old_unpack_unit.set(1.0f);
    }
    u32 make(u32 id) {
        const u32 em = gcall<entry::cxx_operator_new>(ctx, remit::size);
        gcall<entry::effect_emitter_ctor>(ctx, em, id);
        return em;
    }
    static u32 state(u32 em) { return get(em + remit::base, oroot::flags); }
    static bool active(u32 em) { return (state(em) & oroot::STATE_ON) != 0; }
    u32 enrolled(u32 em) {
        u32 n = 0;
        keyed_lists_walk(ctx, entry::update_objects, Flavour::shared, [&](u32 obj) { n += obj == em ? 1u : 0u; });
        return n;
    }
    void stream_of(const std::vector<u32>& w) {
        for (u32 i = 0; i < w.size(); ++i) wr32(RBUF + 4 * i, w[i]);
        make_memstream(RSTREAM, RBUF, (u32)(4 * w.size()), true);
    }
    void stream_bytes(const std::vector<u8>& b) {
        for (u32 i = 0; i < b.size(); ++i) wr8(RBUF + i, b[i]);
        make_memstream(RSTREAM, RBUF, (u32)b.size(), true);
    }
    // A parameter block's record (kind-0 volume), then the saved elapsed time.
    static std::vector<u32> params_record(float value_b, u32 flags) {
        return {1, 0x77, bits(1.0f), bits(2.0f), bits(3.0f), 3u, 0, 0, 0, 0, 0, 0, 0, 0, bits(0.5f), bits(value_b), flags, 0};
    }
    void message(u16 kind, std::initializer_list<u32> payload, u32 size) {
        for (u32 off = 0; off < netmsg::record_size; off += 4) wr32(MSG + off, 0);
        set(MSG, netmsg::kind, kind);
        u32 at = PAYLOAD;
        for (const u32 w : payload) wr32(at, w), at += 4;
        set(MSG, netmsg::payload, payload.size() != 0 ? PAYLOAD : 0u);
        set(MSG, netmsg::size, size);
    }
};

TEST_F(EffectEmitterTest, ConstructionListsTheEmitterAndDeletionTakesItOut) {
    const u32 em = make(1234);
    EXPECT_EQ(get(em, remit::vtable), entry::effect_emitter_vtable);
    EXPECT_EQ(rd32(em + remit::base), entry::effect_emitter_replicated_vtable);
    EXPECT_EQ(get(em + remit::base, oroot::id), 1234u);
    EXPECT_EQ(rd16(em + remit::base + 8), remit::TYPE_ID);
    EXPECT_EQ(get(em + remit::params, eparams::vtable), entry::emitter_params_vtable);
    EXPECT_EQ(id_table_find(entry::effect_emitter_table, 1234, true, Flavour::shared), em);
    gcall<entry::effect_emitter_delete>(ctx, em);
    EXPECT_EQ(id_table_find(entry::effect_emitter_table, 1234, true, Flavour::shared), 0u);
}

TEST_F(EffectEmitterTest, RecordVersionsGiveTheActiveStateAndEnrolOnce) {
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        bool active;
        u32 enrolled;
        bool takes_updates = true;
    };
    // version, the common object record (its state and gate bytes), the parameter block and
    // elapsed.
    auto rec = [](u32 version, u8 b8, u8 b9, float value_b, u32 flags) {
        std::vector<u8> out;
        object_base_words::append_bytes(out, {version});
        object_base_words::append_bytes(out, object_base_words::record(0x31, 0x32, b8, b9));
        object_base_words::append_bytes(out, params_record(value_b, flags));
        return out;
    };
    auto v10 = [&](float b, u32 flags) { return rec(10, 1, 1, b, flags); };
    auto v11 = [&](u32 version, u32 handle_bytes, u32 flags) {
        return rec(version, (u8)(handle_bytes >> 8), (u8)handle_bytes, 2.0f, flags);
    };
    const std::vector<u8> v7{7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const Case cases[] = {
        {"version 7 reads nothing", v7, false, 0},
        {"version 10: flag bit 0 on", v10(2.0f, 1), true, 1},
        {"version 10: flag bit 0 off", v10(2.0f, 0), false, 0},
        {"version 10: no longest delay, no enrolment", v10(0.0f, 1), true, 0},
        {"version 11: both handle bytes", v11(11, 0x0101, 0), true, 1},
        {"version 11: one handle byte, flag ignored", v11(11, 0x0001, 1), false, 0},
        {"version 12 reads as 11", v11(12, 0x0101, 0), true, 1},
        {"version 10, not taking updates: marked", v10(2.0f, 1), true, 0, false},
    };
    for (const Case& c : cases) {
        const u32 em = make(50);
        g_takes_updates = c.takes_updates;
        stream_bytes(c.bytes);
        gcall<entry::effect_emitter_load>(ctx, em, RSTREAM);
        EXPECT_EQ(active(em), c.active) << c.what;
        EXPECT_EQ(enrolled(em), c.enrolled) << c.what;
        EXPECT_EQ(get(em, remit::base_flags) & 1u, c.takes_updates || !c.active ? 0u : 1u) << c.what;
        EXPECT_EQ(get(RSTREAM, memstream::position), c.bytes[0] >= 10 ? (u32)c.bytes.size() : 4u) << c.what;
        // Loading the same record again does not enrol it twice.
        stream_bytes(c.bytes);
        gcall<entry::effect_emitter_load>(ctx, em, RSTREAM);
        EXPECT_EQ(enrolled(em), c.enrolled) << c.what;
        gcall<entry::effect_emitter_delete>(ctx, em);
    }
}

TEST_F(EffectEmitterTest, VersionEightBlockCarriesThePlacementAndState) {
    const u32 em = make(60);
    // position, packed rotation (identity: k = 0 with x, y, z at code 511.5 ~ 0), key, vectors,
    // elapsed, delays, flags (active, option bits), then the volume's kind and word +28.
    const u32 code = 512;
    const u32 rot = 0u | code << 22 | code << 12 | code << 2;
    stream_of({8, bits(1.0f), bits(2.0f), bits(3.0f), rot, 0x99, bits(4.0f), bits(5.0f), bits(6.0f), bits(7.0f), bits(8.0f),
               bits(9.0f), bits(0.25f), bits(1.0f), bits(3.0f), 0xF, 0, 0x44});
    gcall<entry::effect_emitter_load>(ctx, em, RSTREAM);
    EXPECT_EQ(get(RSTREAM, memstream::position), 18u * 4);
    EXPECT_TRUE(active(em));
    EXPECT_EQ(rdf(em + remit::position + 8), 3.0f);
    EXPECT_EQ(get(em + remit::params, eparams::effect_key), 0x99u);
    EXPECT_EQ(get(em, remit::elapsed), 0.25f);
    EXPECT_EQ(get(em + remit::params, eparams::value_b), 3.0f);
    EXPECT_EQ(get(em + remit::params, eparams::flags), 0xEu);
    EXPECT_EQ(get(em + remit::params, eparams::volume_word28), 0x44u);
    EXPECT_NEAR(rdf(em + remit::rotation), 1.0f, 0.01f);
    EXPECT_NEAR(rdf(em + remit::rotation + 16), 1.0f, 0.01f);
    EXPECT_EQ(enrolled(em), 1u);
    gcall<entry::effect_emitter_delete>(ctx, em);
}

TEST_F(EffectEmitterTest, KindOneFiftyNineSwitchesOffWhatItDoesNotList) {
    const u32 a = make(101), b = make(102), c = make(103);
    g_takes_updates = true;  // every emitter answers that it runs
    // The count says 3 but the payload holds one id: only that one counts as listed.
    message(159, {3, 102}, 8);
    gcall<entry::message159_handle>(ctx, MSG);
    EXPECT_FALSE(active(a));
    EXPECT_TRUE(active(b));
    EXPECT_FALSE(active(c));
    // A listed emitter that is off stays off when its effect is unknown (so cannot loop); a
    // message without a payload changes nothing.
    g_takes_updates = false;
    message(159, {2, 101, 103}, 12);
    gcall<entry::message159_handle>(ctx, MSG);
    EXPECT_FALSE(active(a));
    EXPECT_FALSE(active(c));
    g_takes_updates = true;
    message(159, {}, 0);
    gcall<entry::message159_handle>(ctx, MSG);
    EXPECT_TRUE(active(b));
    for (const u32 em : {a, b, c}) gcall<entry::effect_emitter_delete>(ctx, em);
}

TEST_F(EffectEmitterTest, MessagesStopOrGoToTheBase) {
    const u32 em = make(70);
    message(2, {}, 0);
    EXPECT_EQ(gcall<entry::effect_emitter_handle_message>(ctx, em, MSG), 1u);
    EXPECT_FALSE(active(em));
    message(4, {}, 0);
    EXPECT_EQ(gcall<entry::effect_emitter_handle_message>(ctx, em, MSG), 1u);
    // Another kind goes on to the root's gate: open, it lets it through; closed, it swallows it.
    message(50, {}, 0);
    EXPECT_EQ(gcall<entry::effect_emitter_handle_message>(ctx, em, MSG), 0u);
    EXPECT_EQ(gcall<entry::effect_emitter_handle_message>(ctx, em, 0u), 0u);  // nothing to take
    gcall<entry::object_gate_set_closed>(ctx, em + remit::base + robj::GATE_AT);
    EXPECT_EQ(gcall<entry::effect_emitter_handle_message>(ctx, em, MSG), 1u);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"after stop"}));
    gcall<entry::effect_emitter_delete>(ctx, em);
}
// Switching an emitter off stops only an effect that is still running: without a live effect
// (none at all, or a handle whose instance is gone) its handle and its re-trigger delay stay as
// they are for the next update, and only its active state goes.
TEST_F(EffectEmitterTest, SwitchingOffWithoutARunningEffectKeepsHandleAndDelay) {
    struct Case {
        const char* what;
        u32 handle;
        float delay;
    };
    const Case cases[] = {
        {"no effect, waiting to start again", 0u, 1.5f},
        {"a handle whose effect no longer lives", 0x1234u, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 em = make(95);
        set(em + remit::base, oroot::flags, get(em + remit::base, oroot::flags) | oroot::STATE_ON);
        set(em, remit::effect_handle, c.handle);
        set(em, remit::retrigger_delay, c.delay);
        gcall<entry::effect_emitter_set_active>(ctx, em, 0u);
        EXPECT_FALSE(active(em));
        EXPECT_EQ(get(em, remit::effect_handle), c.handle);
        EXPECT_EQ(get(em, remit::retrigger_delay), c.delay);
        gcall<entry::effect_emitter_delete>(ctx, em);
    }
}

TEST_F(EffectEmitterTest, ASavedTimePastAnEffectEndsOrWrapsIt) {
    constexpr u32 KEY_ONCE = 0x5001, KEY_LOOP = 0x5002, DEF_ONCE = S + 0x4000, DEF_LOOP = S + 0x4100;
    for (u32 off = 0; off < 0x80; off += 4) wr32(DEF_ONCE + off, 0), wr32(DEF_LOOP + off, 0);
    set(DEF_ONCE, emitted_def::duration, 2.0f);
    set(DEF_LOOP, emitted_def::duration, 2.0f);
    set(DEF_LOOP, emitted_def::flags, emitted_def::LOOPS);
    ASSERT_EQ(gcall<entry::resreg_bind>(ctx, entry::fxet_registry + REGISTRY_BINDINGS, KEY_ONCE, 1u, DEF_ONCE), 1u);
    ASSERT_EQ(gcall<entry::resreg_bind>(ctx, entry::fxet_registry + REGISTRY_BINDINGS, KEY_LOOP, 1u, DEF_LOOP), 1u);
    const u32 em = make(80);
    set(em + remit::params, eparams::effect_key, KEY_ONCE);
    set(em, remit::elapsed, 3.0f);
    gcall<entry::effect_emitter_start>(ctx, em);
    EXPECT_FALSE(active(em)) << "a one-shot effect whose time has passed does not start";
    EXPECT_EQ(get(em, remit::effect_handle), 0u);
    // A duration that is not a number is not above the saved time either.
    set(DEF_ONCE, emitted_def::duration, std::numeric_limits<float>::quiet_NaN());
    gcall<entry::effect_emitter_start>(ctx, em);
    EXPECT_FALSE(active(em)) << "a one-shot effect without a usable duration does not start";
    EXPECT_EQ(get(em, remit::effect_handle), 0u);
    set(em + remit::params, eparams::effect_key, KEY_LOOP);
    set(em, remit::elapsed, 5.0f);
    gcall<entry::effect_emitter_start>(ctx, em);
    EXPECT_TRUE(active(em));
    EXPECT_EQ(get(em, remit::elapsed), 1.0f) << "a looping one is wrapped into its duration";
    // A kind-159 list switches on a listed emitter that is off only when its effect loops.
    g_takes_updates = false;
    set(em + remit::base, oroot::flags, get(em + remit::base, oroot::flags) & ~oroot::STATE_ON);
    message(159, {1, 80}, 8);
    gcall<entry::message159_handle>(ctx, MSG);
    EXPECT_TRUE(active(em));
    gcall<entry::effect_emitter_delete>(ctx, em);
}

// The layer flag of an emitter a target attachment drives: its own flag word's layer bit, and
// the always-visible bit of its live effect (which only a live key reaches).
TEST_F(EffectEmitterTest, TheLayerFlagReachesTheEmitterAndItsLiveEffect) {
    constexpr u32 KEY = 0x77;
    const u32 fx = gcall<entry::cxx_operator_new>(ctx, fxobj::size);
    guest_fill(fx, 0, fxobj::size);
    set(fx, fxobj::flags, u16(fxobj::CONSTRUCTED | 0x400u));
    set(fx, fxobj::handle, KEY);
    gcall<entry::keyed_table_insert>(ctx, entry::effect_table, fx, KEY);
    const u32 em = make(70);
    const u32 flags = em + remit::params;
    set(flags, eparams::flags, 0x11u);
    struct Case {
        u32 key, flag, emitter_flags;
        u16 effect_flags;
    };
    const Case cases[] = {
        {KEY, 1, 0x13, fxobj::CONSTRUCTED | 0x420},
        {KEY, 0x100, 0x11, fxobj::CONSTRUCTED | 0x400},  // only the low byte counts
        {KEY, 3, 0x13, fxobj::CONSTRUCTED | 0x420},      // the word takes bit 0, the effect any non-zero byte
        {0, 0, 0x11, fxobj::CONSTRUCTED | 0x420},        // no live key: the effect keeps its bit
        {0x99, 1, 0x13, fxobj::CONSTRUCTED | 0x420},     // a key the table does not hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        set(em, remit::effect_handle, c.key);
        gcall<entry::emitter_set_layer_flag>(ctx, em, c.flag);
        EXPECT_EQ(get(flags, eparams::flags), c.emitter_flags);
        EXPECT_EQ(get(fx, fxobj::flags), c.effect_flags);
    }
    // Switching the emitter through its target: a set layer flag sets its bit, a clear one leaves it.
    set(em, remit::effect_handle, 0u);
    set(flags, eparams::flags, 0x11u);
    gcall<entry::target_set_enabled>(ctx, 70u, u32{remit::TYPE_ID}, 0u, 0u);
    EXPECT_EQ(get(flags, eparams::flags), 0x11u);
    gcall<entry::target_set_enabled>(ctx, 70u, u32{remit::TYPE_ID}, 0u, 1u);
    EXPECT_EQ(get(flags, eparams::flags), 0x13u);
    gcall<entry::target_set_enabled>(ctx, 70u, u32{remit::TYPE_ID}, 0u, 0u);
    EXPECT_EQ(get(flags, eparams::flags), 0x13u) << "a clear flag leaves the emitter's own";
    gcall<entry::effect_emitter_delete>(ctx, em);
}

TEST_F(EffectEmitterTest, AnEndedEffectWaitsARandomDelayThenStartsAgain) {
    entry::emitter_update_rng_scale.set(1.0f / 2147483648.0f);
    const u32 em = make(90);
    set(em + remit::params, eparams::value_a, 1.0f);
    set(em + remit::params, eparams::value_b, 3.0f);
    set(em, remit::effect_handle, 0x1234u);  // an instance that no longer lives
    gcall<entry::replicated_emitter_update>(ctx, em);
    EXPECT_EQ(get(em, remit::effect_handle), 0u);
    const float delay = get(em, remit::retrigger_delay);
    EXPECT_GE(delay, 1.0f);
    EXPECT_LE(delay, 3.0f);
    // Counting down: the start comes once the delay is used up.
    set(em + remit::base, oroot::flags, get(em + remit::base, oroot::flags) & ~oroot::STATE_ON);
    entry::game_delta.set(delay / 2.0f);
    gcall<entry::replicated_emitter_update>(ctx, em);
    EXPECT_FALSE(active(em));
    EXPECT_NEAR(get(em, remit::retrigger_delay), delay / 2.0f, 1e-6f);
    gcall<entry::replicated_emitter_update>(ctx, em);
    EXPECT_TRUE(active(em));
    EXPECT_EQ(get(em, remit::retrigger_delay), 0.0f);
    gcall<entry::effect_emitter_delete>(ctx, em);
}
// A placed record of the emitter's class that the replicated phase's creation table names
// routine 40 for becomes a live emitter with the record's id, loaded from the record.
TEST_F(EffectEmitterTest, TheLoadersRoutineFortyCreatesTheEmitterFromItsRecord) {
    constexpr u32 HEADER = S + 0x2000, DATA = S + 0x2100;
    put_word(entry::effect_emitter_vtable + 0x1C, guest_entry_address(entry::effect_emitter_load));
    // The creation tables are the image's data keyed by the class codes the disc's records carry,
    // and the two phase switches its variables: no rule can find their places, so the test stands them
    // in, the record's code sending it to the routine under test.
    wr8(image_data_stand_in(entry::entity_create_table_b) + (remit::TYPE_ID - 14), 40);
    image_word_put(entry::object_phase_enabled, 0);
    image_word_put(entry::replica_phase_enabled, 1);
    // Version 10, the common object record, the active parameter block.
    std::vector<u8> rec;
    object_base_words::append_bytes(rec, {10u});
    object_base_words::append_bytes(rec, object_base_words::record(0, 0));
    object_base_words::append_bytes(rec, params_record(2.0f, 1));
    for (u32 i = 0; i < rec.size(); ++i) wr8(DATA + i, rec[i]);
    put_words(HEADER, {chunk_tag("ENTI"), 24 + (u32)rec.size(), 0, 0, 4321, remit::TYPE_ID});
    EXPECT_EQ(gcall<entry::object_records_instantiate>(ctx, HEADER, DATA), 1u);
    const u32 em = id_table_find(entry::effect_emitter_table, 4321, true, Flavour::shared);
    ASSERT_NE(em, 0u);
    EXPECT_TRUE(active(em)) << "the record's flag word was read";
    gcall<entry::effect_emitter_delete>(ctx, em);
}

}  // namespace
}  // namespace gameobjects_model_effect_emitter_unit_test
