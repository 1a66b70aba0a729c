// Stored forms of cutscene actors, attachments and the derived cutscene: size, pack and write
// agree for every kind, reading the written bytes gives the fields back, and the readers honour
// their version gates and the rules of their kinds.
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "tests/resources/cutscene_fixture.h"
#include "tests/support/image_table.h"

namespace resources_cutscene_actor_records_unit_test {

namespace {
constexpr u32 OBJ = 0x09102000u, OBJ2 = 0x09102400u;
constexpr u32 ACTOR_TABLE = 0x09101800u, ACTOR_WRITE_FN = 0x08920300u, NAME_IDS = 0x09101900u;

struct Record {
    const char* what;
    GuestFn size, pack, write, read;
    std::vector<u32> own;  // stored words from `own_at`
    u32 own_at;
};

class ActorRecords : public CutsceneRecords {
protected:
    void SetUp() override {
        CutsceneRecords::SetUp();
        // The id map's local table as the level file's text chunk leaves it: four names, their
        // ids 0x5000 on.
        for (u32 i = 0; i < 4; ++i) wr32(NAME_IDS + 4 * i, 0x5000u + i);
        entry::idmap_local_table.set(NAME_IDS);
        entry::idmap_local_count.set(4);
        for (u32 i = 0; i < 32; ++i) wr32(ACTOR_TABLE + 4 * i, 0);
        wr32(ACTOR_TABLE + 0x60, ACTOR_WRITE_FN);
        register_double(ACTOR_WRITE_FN, param_block_actor_write);
    }
    void fresh(u32 at, u32 vtable = 0) {
        guest_fill(at, 0, 0x200);
        wr32(at, vtable);
    }
    void head(u32 version) { put_words(HEADER, {chunk_tag("CTAC"), 0, version, 0, 0, 0}); }
};

TEST_F(ActorRecords, EveryActorAndAttachmentKindRoundTrips) {
    const Record records[] = {
        {"index pair", index_pair_attachment_size, index_pair_attachment_pack, index_pair_attachment_write,
         index_pair_attachment_read_file, {0xFFFFFFFFu, 17}, 48},
        {"object", object_attachment_size, object_attachment_pack, object_attachment_write, object_attachment_read_file, {0}, 60},
        {"word", word_attachment_size, word_attachment_pack, word_attachment_write, word_attachment_read_file, {0xCAFEu}, 48},
        {"resource", resource_attachment_size, resource_attachment_pack, resource_attachment_write, resource_attachment_read_file,
         {f2u(1.0f), f2u(2.0f), f2u(3.0f), f2u(4.0f), 1u}, 48},
        {"two-word actor", two_word_actor_size, two_word_actor_pack, two_word_actor_write, two_word_actor_read_file, {5, 6}, 112},
    };
    for (const Record& r : records) {
        SCOPED_TRACE(r.what);
        fresh(OBJ);
        name(OBJ + 8, "hand");
        if (r.own_at >= 112) {  // actors: name at 8, three values
            put_words(OBJ + 20, {1, 2, 3});
        } else {
            name(OBJ + 24, "spare");
            put_words(OBJ + 20, {0x1u});
            wr32(OBJ + 36, 0x99u);
        }
        for (size_t i = 0; i < r.own.size(); ++i) wr32(OBJ + r.own_at + 4 * (u32)i, r.own[i]);
        const u32 size = call(r.size, 0, {OBJ});
        const u32 packed = pack(r.pack, OBJ), written = write(r.write, OBJ);
        EXPECT_EQ(packed, size);
        EXPECT_EQ(written, size);
        EXPECT_EQ(bytes(PACKED, packed), bytes(WRITTEN, written));
        fresh(OBJ2);
        serve(bytes(WRITTEN, written));
        head(20);
        call(r.read, 0, {OBJ2, HEADER, handle_});
        EXPECT_EQ(file_pos(), written);
        EXPECT_EQ(name_of(OBJ2 + 8), "hand");
        EXPECT_EQ(bytes(OBJ2 + 20, 4), bytes(OBJ + 20, 4));
        EXPECT_EQ(bytes(OBJ2 + r.own_at, 4 * (u32)r.own.size()), bytes(OBJ + r.own_at, 4 * (u32)r.own.size()));
    }

    // The attachment actor: twelve stored words after the base, in their own order.
    fresh(OBJ);
    name(OBJ + 8, "actor");
    for (u32 off : {116u, 120u, 124u}) wr32(OBJ + off, off);
    const u32 size = call(attachment_actor_size, 0, {OBJ});
    EXPECT_EQ(size, 8u + 12u + 48u);
    EXPECT_EQ(pack(attachment_actor_pack, OBJ), size);
    EXPECT_EQ(write(attachment_actor_write, OBJ), size);
    EXPECT_EQ(bytes(PACKED, size), bytes(WRITTEN, size));
}

TEST_F(ActorRecords, AttachmentRules) {
    // Both names null: size turns them into copies of our default literal, the empty text, so
    // pack then stores an empty text and no marker.
    fresh(OBJ);
    EXPECT_EQ(write(attachment_write, OBJ), 16u);
    EXPECT_EQ(bytes(WRITTEN, 4), (std::vector<u8>{0x00, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(call(attachment_size, 0, {OBJ}), 8u + 4u + 4u);
    for (u32 name : {OBJ + 8, OBJ + 24}) {
        EXPECT_EQ(name_of(name), "");
        EXPECT_EQ(get(name, heap_string::size), 1u) << "a stored empty text, not the null marker";
    }
    // Version 0 has no second name: the value follows the first name.
    fresh(OBJ);
    serve(Bytes().s("pt").w(7).w(3).b);
    put_words(HEADER, {chunk_tag("CTAT"), 0, 0, 0, 0});
    call(attachment_read_file, 0, {OBJ, HEADER, handle_});
    EXPECT_EQ(name_of(OBJ + 24), "<null>");
    EXPECT_EQ(rd32(OBJ + 36), 7u);
    EXPECT_EQ(rd32(OBJ + 20), 3u);
    // The named kind adds its third name, five letters taking 8 bytes.
    fresh(OBJ);
    name(OBJ + 48, "extra");
    EXPECT_EQ(call(named_attachment_size, 0, {OBJ}), 16u + 8u);
    EXPECT_EQ(write(named_attachment_write, OBJ), 24u);
    fresh(OBJ2);
    serve(bytes(WRITTEN, 24));
    put_words(HEADER, {chunk_tag("CTAT"), 0, 1, 0, 0});
    call(named_attachment_read_file, 0, {OBJ2, HEADER, handle_});
    EXPECT_EQ(name_of(OBJ2 + 48), "extra");
    // The resource kind maps a stored index to an id (an index of -1 stays), and the model kind
    // binds its key through the component.
    for (auto [index, want] : {std::pair{1u, 0x5001u}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {77u, 0u}}) {
        fresh(OBJ2);
        wr32(OBJ2 + 72, 0x1234u);
        serve(Bytes().s("a").s("b").w(0).w(1).f(1).f(2).f(3).f(4).w(1).w(index).b);
        call(resource_attachment_read_file, 0, {OBJ2, HEADER, handle_});
        EXPECT_EQ(rd32(OBJ2 + 68), want) << index;
        EXPECT_EQ(rd32(OBJ2 + 72), 0x1234u);
    }
    // The model component's own key setter runs: it takes the key and looks its definition up
    // (none, with no model scope current), replacing the stale one.
    fresh(OBJ2);
    const u32 component = OBJ2 + cut_attach::size;
    set(component, mcomp::def, 0xBAD0u);
    serve(Bytes().s("a").s("b").w(0).w(1).w(0xD00Du).b);
    call(model_attachment_read_file, 0, {OBJ2, HEADER, handle_});
    EXPECT_EQ(get(component, mcomp::key), 0xD00Du);
    EXPECT_EQ(get(component, mcomp::def), 0u);
    EXPECT_EQ(call(model_attachment_size, 0, {OBJ2}), 8u + 8u + 4u);
    EXPECT_EQ(write(model_attachment_write, OBJ2), 20u);
    EXPECT_EQ(rd32(WRITTEN + 16), 0xD00Du);
}

TEST_F(ActorRecords, ActorVersionGates) {
    struct Case {
        u32 version;
        Bytes stored;
        u32 a, b, c;
    };
    const Case cases[] = {
        {4, Bytes().s("x"), 0, 999, 999},
        {12, Bytes().s("x").w(5).w(6), 6, 5, 999},
        {14, Bytes().s("x").w(5).w(7).w(6), 6, 5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        fresh(OBJ);
        put_words(OBJ + 20, {0, 999, 999});
        serve(c.stored.b);
        head(c.version);
        call(actor_read_file, 0, {OBJ, HEADER, handle_});
        EXPECT_EQ(file_pos(), (u32)c.stored.b.size());
        EXPECT_EQ(name_of(OBJ + 8), "x");
        EXPECT_EQ(bytes(OBJ + 20, 12), Bytes().w(c.a).w(c.b).w(c.c).b);
    }
    for (auto [name_text, want] : {std::pair{"abc", 16u}, {"abcd", 20u}, {(const char*)nullptr, 16u}}) {
        fresh(OBJ);
        name(OBJ + 8, name_text);
        EXPECT_EQ(call(actor_size, 0, {OBJ}), want);
    }
    // The two-word actor keeps its second word before version 10.
    fresh(OBJ);
    put_words(OBJ + 112, {0, 1});
    serve(Bytes().s("x").w(5).w(3).w(4).b);
    head(9);
    call(two_word_actor_read_file, 0, {OBJ, HEADER, handle_});
    EXPECT_EQ(rd32(OBJ + 112), 3u);
    EXPECT_EQ(rd32(OBJ + 116), 1u);
    // The attachment actor's slot count: 0 makes no array, a hostile count makes none either.
    for (u32 count : {0u, 2u, 0x40000000u}) {
        fresh(OBJ);
        serve(Bytes().s("x").w(5).w(1).w(2).w(3).f(4.0f).w(count).w(6).w(7).b);
        head(11);
        call(attachment_actor_read_file, 0, {OBJ, HEADER, handle_});
        EXPECT_EQ(get(OBJ, attach_actor::attachment_count), count == 2 ? 2u : 0u);
        EXPECT_EQ(get(OBJ, attach_actor::attachments) != 0, count == 2);
        EXPECT_EQ(get(OBJ, attach_actor::banked_id), 7u);
    }
}

// An old actor whose owner has a plain actor takes that one's name; one without takes our default
// actor text, the empty text, stored (no rule finds the image's, and the start-up writes ours).
TEST_F(ActorRecords, AnOldActorWithoutAPlainActorTakesTheEmptyText) {
    const u32 actors = 0x09103000u, plain = 0x09103100u;
    guest_fill(CS, 0, cutscene::size);
    set(CS, cutscene::actor_capacity, 1u);
    set(CS, cutscene::actors, actors);
    fresh(plain);
    set(plain, cut_actor::kind, 1u);
    name(plain + 8, "Hero");
    for (bool with_plain : {true, false}) {
        SCOPED_TRACE(with_plain);
        put_words(actors, {with_plain ? plain : 0u});
        fresh(OBJ, ACTOR_TABLE);
        set(OBJ, cut_actor::owner, CS);
        serve(Bytes().s("me").w(1).f(2.5f).b);
        head(11);
        call(param_block_actor_read_file, 0, {OBJ, HEADER, handle_});
        EXPECT_EQ(name_of(OBJ + 112), with_plain ? "Hero" : "");
        EXPECT_EQ(get(OBJ + 112, heap_string::size), with_plain ? 5u : 1u);
    }
}

TEST_F(ActorRecords, ParamBlockActor) {
    // Before version 12 the second name comes from the first plain actor of the owner.
    const u32 actors = 0x09103000u, plain = 0x09103100u, other = 0x09103200u;
    guest_fill(CS, 0, cutscene::size);
    set(CS, cutscene::actor_capacity, 3u);
    set(CS, cutscene::actors, actors);
    fresh(plain);
    fresh(other);
    set(plain, cut_actor::kind, 1u);
    set(other, cut_actor::kind, 3u);
    name(plain + 8, "Hero");
    name(other + 8, "Cart");
    for (bool with_plain : {true, false}) {
        put_words(actors, {other, 0, with_plain ? plain : 0u});
        fresh(OBJ, ACTOR_TABLE);
        set(OBJ, cut_actor::owner, CS);
        serve(Bytes().s("me").w(1).f(2.5f).b);
        head(11);
        call(param_block_actor_read_file, 0, {OBJ, HEADER, handle_});
        EXPECT_EQ(name_of(OBJ + 112), with_plain ? "Hero" : "");
    }
    // Version 17: everything stored; size counts what the writer produces.
    fresh(OBJ, ACTOR_TABLE);
    // The camera-shake record: version 2, the flags, six floats.
    Bytes b = Bytes().s("me").w(1).w(2).w(3).s("second").f(0.5f).w(2);
    for (u32 i = 0; i < 7; ++i) b.w(10 + i);
    b.w(0x77).f(1.5f).f(2.5f);
    serve(b.b);
    head(17);
    call(param_block_actor_read_file, 0, {OBJ, HEADER, handle_});
    EXPECT_EQ(file_pos(), (u32)b.b.size());
    const u32 size = call(param_block_actor_size, 0, {OBJ});
    EXPECT_EQ(size, (u32)b.b.size());
    EXPECT_EQ(pack(param_block_actor_pack, OBJ), size);
    EXPECT_EQ(write(param_block_actor_write, OBJ), size);
    EXPECT_EQ(bytes(PACKED, size), b.b);
    EXPECT_EQ(bytes(WRITTEN, size), b.b);
}

// The loader's two destructors: the resource attachment leaves the shared members to the
// attachment base, which gives back the second name, then the point name, and ends on the base's
// table; the type-16 string event gives back its text and then the base names, trigger before
// actor, and ends on the event base's table. The deleting forms hand the object itself back too.
// (The names are small blocks of one size, so the heap's fast list shows the plain forms' order
// of release; a deleting form's large object, given back after them, may gather the small free
// blocks, so there every block is seen leaving the heap.)
// This test reads the order of the heap's free lists or the place of its blocks, which the
// guard mode changes.
HEAP_LAYOUT_TEST(ActorRecords, LoaderDestructors);

TEST_F(ActorRecords, LoaderDestructors) {
    const auto live = [](u32 b) {
        const std::vector<u32> v = heap_live_blocks();
        return std::find(v.begin(), v.end(), b) != v.end();
    };
    for (bool deleting : {false, true}) {
        SCOPED_TRACE(deleting);
        const u32 obj = deleting ? gcall<entry::mem_alloc>(ctx, 0x200u) : OBJ;
        fresh(obj, 0x1234u);
        name(obj + cut_attach::point_name, "point");
        name(obj + cut_attach::second_name, "second");
        const std::vector<u32> want_attachment = {get(obj + cut_attach::second_name, heap_string::data),
                                                  get(obj + cut_attach::point_name, heap_string::data)};
        const size_t blocks = heap_live_blocks().size();
        const heap_order::Watch released;
        call(deleting ? resource_attachment_delete : resource_attachment_destroy, 0, {obj});
        if (!deleting) {
            EXPECT_EQ(released.released(), want_attachment);
        }
        for (u32 b : want_attachment) EXPECT_FALSE(live(b));
        EXPECT_EQ(heap_live_blocks().size(), blocks - 2 - (deleting ? 1 : 0));
        if (deleting) {
            EXPECT_FALSE(live(obj));
        } else {
            EXPECT_EQ(get(obj, cut_attach::vtable), u32{entry::attachment_base_vtable});
        }
    }

    for (bool deleting : {false, true})
        for (bool with_text : {true, false}) {
            SCOPED_TRACE(with_text);
            SCOPED_TRACE(deleting);
            const u32 ev = deleting ? gcall<entry::mem_alloc>(ctx, 0x100u) : EV;
            fresh_event(ev);
            name(ev + cut_event::actor_name, "actor");
            name(ev + cut_event::trigger_name, "trigger");
            name(ev + cut_event::size, with_text ? "shown text" : nullptr);
            std::vector<u32> want;
            for (u32 rec : {cut_event::size, cut_event::trigger_name, cut_event::actor_name})
                if (get(ev + rec, heap_string::data) != 0) want.push_back(get(ev + rec, heap_string::data));
            const size_t blocks = heap_live_blocks().size();
            const heap_order::Watch released;
            call(deleting ? string_event_16_delete : string_event_16_destroy, 0, {ev});
            if (!deleting) {
                EXPECT_EQ(released.released(), want);
            }
            for (u32 b : want) EXPECT_FALSE(live(b));
            EXPECT_EQ(heap_live_blocks().size(), blocks - want.size() - (deleting ? 1 : 0));
            if (deleting) {
                EXPECT_FALSE(live(ev));
                continue;
            }
            EXPECT_EQ(get(ev, cut_event::vtable), entry::cutscene_event_vtable);
            for (u32 rec : {cut_event::size, cut_event::trigger_name, cut_event::actor_name})
                EXPECT_EQ(bytes(ev + rec, 12), std::vector<u8>(12, 0));
        }
}

TEST_F(ActorRecords, DerivedCutsceneAddsThreeWords) {
    guest_fill(CS, 0, cutscene::size + 16);
    set(CS, cutscene::vtable, CS_TABLE);
    name(CS + cutscene::name, "cs");
    put_words(CS + cutscene::size, {0xA, 0xB, 0xC});
    const u32 size = call(cutscene_ext_size, 0, {CS});
    EXPECT_EQ(size, call(cutscene_size, 0, {CS}) + 16);
    const u32 written = write(cutscene_ext_write, CS);
    EXPECT_EQ(pack(cutscene_ext_pack, CS), written);
    EXPECT_EQ(bytes(PACKED, written), bytes(WRITTEN, written));
    EXPECT_EQ(bytes(WRITTEN + written - 16, 16), Bytes().w(3).w(0xA).w(0xB).w(0xC).b);
    // The reader takes the words after the base fields by the count it finds.
    struct Case {
        u32 version, count;
        std::vector<u32> want;
    };
    for (const Case& c : {Case{17, 3, {0, 0, 0}}, Case{18, 0, {1, 0, 0}}, Case{21, 2, {1, 2, 0}}, Case{21, 3, {1, 2, 3}}}) {
        SCOPED_TRACE(c.version * 10 + c.count);
        guest_fill(CS, 0, cutscene::size + 16);
        Bytes file;
        file.s("").s("").f(1.0f);
        for (int p = 0; p < 4; ++p) file.w(0).w(0xFFFFFFFFu);
        file.w(0).w(0).w(0).f(0.0f).f(0.0f);  // through the second value (version 15 on)
        for (u32 v = 19; v <= 21; ++v)
            if (c.version >= v) file.w(0);
        file.w(c.count).w(1).w(2).w(3);
        serve(file.b);
        put_words(HEADER, {chunk_tag("CUTS"), 0, c.version, 0, 0, 0, 0, 0, 0});
        call(cutscene_ext_read_file, 0, {CS, HEADER, handle_});
        EXPECT_EQ(bytes(CS + cutscene::size, 12), Bytes().w(c.want[0]).w(c.want[1]).w(c.want[2]).b);
    }
}
}  // namespace

}  // namespace resources_cutscene_actor_records_unit_test
