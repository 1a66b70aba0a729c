// The chunks that build a cutscene: a run of "CUTS", "CTAC", "CTTR" and "CTAT" chunks walked
// in file order against doubles for the factories that are not built (the derived node class,
// actors, attachments), into a real sequence scope made current through the scope hook, with the
// real spline path as the track class, then the cutscene walked; chunks that have nowhere to go
// are refused before anything is made.
#include <algorithm>
#include <map>
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/gameobjects/model/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/handler_context.h"
#include "game/sequence_objects/entries.h"
#include "tests/resources/cutscene_fixture.h"

namespace resources_cutscene_chunks_unit_test {

namespace {
constexpr u32 OBJECTS = 0x09200000u;  // actors, tracks and attachments the doubles make
constexpr u32 ACTOR_TABLE = 0x09101400u, ATTACH_TABLE = 0x09101600u;
constexpr u32 CS_READ_FN = 0x08920100u, ACTOR_READ_FN = 0x08920110u, ACTOR_FLAGS_FN = 0x08920120u;
constexpr u32 ATTACH_READ_FN = 0x08920140u;
constexpr u32 CS2 = 0x09100900u + cutscene::size;
constexpr u32 SCOPE_KEY = 0x5C0E;  // the engine scope the cutscenes load into
constexpr u32 DEFAULT_TRACK_FLAGS = 0x100;

u32 g_next_object = OBJECTS;
u32 g_next_cutscene = CS;
bool g_cutscene_fails = false;
std::vector<std::string> g_calls;

u32 object(u32 bytes) {
    const u32 at = g_next_object;
    g_next_object += (bytes + 15u) & ~15u;
    guest_fill(at, 0, bytes);
    return at;
}
std::string text_at(u32 p) {
    std::string s;
    for (; p != 0 && rd8(p) != 0; ++p) s += (char)rd8(p);
    return s;
}

// The derived node class's factory (a0 = name record): makes the node unless told to fail.
void derived_node_double(CpuContext& c, u32) {
    g_calls.push_back("create " + text_at(get(c.a0(), heap_string::data)));
    if (g_cutscene_fails) return void(c.v0() = 0);
    const u32 cs = g_next_cutscene;
    g_next_cutscene = CS2;
    guest_fill(cs, 0, cutscene::size);
    set(cs, cutscene::vtable, CS_TABLE);
    heap_string_set(c, cs + cutscene::name, get(c.a0(), heap_string::data));
    c.v0() = cs;
}
// Stands for the cutscene's own reader: arrays as large as the header asks.
void cutscene_read_double(CpuContext& c, u32) {
    const u32 cs = c.a0(), header = c.a1();
    for (u32 at : {cutscene::actor_capacity.at(cs), cutscene::event_capacity.at(cs)}) {
        const u32 n = rd32(header + (at == cutscene::actor_capacity.at(cs) ? 16u : 20u));
        wr32(at, n);
        wr32(at + 4, object(4 * n));
    }
}

// The small game classes' actor hook, which the real actor factory asks first: it makes the
// kinds this test uses with the test's own class table, and nothing for kind 9, which the
// factory then refuses too. Kind 2 gets two attachment slots from its reader.
void actor_create_double(CpuContext& c, u32) {
    g_calls.push_back("actor " + std::to_string(c.a0()));
    if (c.a0() == 9) return void(c.v0() = 0);
    const u32 a = object(attach_actor::size);
    set(a, cut_actor::vtable, ACTOR_TABLE);
    set(a, cut_actor::kind, c.a0());
    set(a, cut_actor::owner, c.a2());
    c.v0() = a;
}
void actor_read_double(CpuContext& c, u32) {
    const u32 a = c.a0();
    if (get(a, cut_actor::kind) != cut_actor::KIND_WITH_ATTACHMENTS) return;
    set(a, attach_actor::attachment_count, 2u);
    set(a, attach_actor::attachments, object(8));
}
void actor_flags_double(CpuContext& c, u32) { c.v0() = DEFAULT_TRACK_FLAGS; }

void attachment_create_double(CpuContext& c, u32) {
    g_calls.push_back("attachment " + std::to_string(c.a1()));
    if (c.a1() == 9) return void(c.v0() = 0);
    const u32 a = object(cut_attach::size);
    set(a, cut_attach::vtable, ATTACH_TABLE);
    set(a, cut_attach::owner, c.a0());
    c.v0() = a;
}
void attachment_read_double(CpuContext& c, u32) { g_calls.push_back("attachment read v" + std::to_string(rd32(c.a1() + 8))); }

class CutsceneChunks : public CutsceneRecords {
protected:
    void SetUp() override {
        CutsceneRecords::SetUp();
        g_next_object = OBJECTS;
        g_next_cutscene = CS;
        g_cutscene_fails = false;
        g_calls.clear();
        // A real run: sequence_node_create_derived, scene_actor_create_hook and attachment_create_hook
        // log once and go on with 0 here; a 0 from either hook lets the built factory make the
        // object itself.
        stand_in_placeholder("sequence_node_create_derived", derived_node_double);
        stand_in_placeholder("scene_actor_create_hook", actor_create_double);
        // The small game classes' attachment factory, which the real factory asks first, makes them.
        stand_in_placeholder("attachment_create_hook", attachment_create_double);
        // The engine's scope-create hook: the new scope is the current one.
        entry::handler_registry.set(gcall<entry::handler_tables_scope_open>(ctx, SCOPE_KEY, 0u));
        for (auto [fn, f] : {std::pair<u32, GuestFn>{CS_READ_FN, cutscene_read_double}, {ACTOR_READ_FN, actor_read_double},
                             {ACTOR_FLAGS_FN, actor_flags_double},
                             {ATTACH_READ_FN, attachment_read_double}})
            register_double(fn, f);
        for (u32 t : {ACTOR_TABLE, ATTACH_TABLE})
            for (u32 i = 0; i < 32; ++i) wr32(t + 4 * i, 0);
        wr32(CS_TABLE + 0x50, CS_READ_FN);
        wr32(ACTOR_TABLE + 0x5C, ACTOR_READ_FN);
        wr32(ACTOR_TABLE + 0x40, ACTOR_FLAGS_FN);
        // The image's spline path table: its point setter at +8.
        put_word(entry::spline_path_vtable + spline_path_slot::set_points.bytes, guest_entry_address(entry::spline_path_set_points));
        wr32(ATTACH_TABLE + 0x2C, ATTACH_READ_FN);
        entry::current_cutscene.set(0);
    }
    // One chunk: its fixed part (tag, length, version, flags, then `more` words) and payload.
    u32 chunk(GuestFn handler, const char (&tag)[5], u32 version, u32 flags, std::initializer_list<u32> more, const Bytes& payload = {}) {
        guest_fill(HEADER, 0, 64);
        put_words(HEADER, {chunk_tag(tag), 0x100, version, flags});
        u32 at = HEADER + 16;
        for (u32 w : more) wr32(at, w), at += 4;
        serve(payload.b);
        return call(handler, 0, {HEADER, handle_});
    }
    u32 cuts(const char* name, u32 actors, u32 events, u32 version = 6) {
        return chunk(cutscene_chunk_handler, "CUTS", version, 0, {actors, events, 0, 0, 0}, Bytes().s(name).w(7).w(0));
    }
    u32 ctac(u32 kind, u32 tracks) { return chunk(cutscene_actor_chunk_handler, "CTAC", 12, 0, {kind, tracks}); }
    u32 ctat(u32 kind) { return chunk(cutscene_attachment_chunk_handler, "CTAT", 1, 0, {kind}); }
};

Bytes track_payload(const std::string& name, u32 n, u32 base) {
    Bytes b;
    b.s(name);
    for (u32 i = 0; i < n; ++i) b.f((float)(base + i)).f(0.0f).f(0.0f);
    for (u32 i = 0; i < n; ++i) b.w(base + 10 + i);
    for (u32 i = 0; i < n; ++i) b.w(base + 20 + i);
    return b;
}
std::vector<u32> words(u32 at, u32 n) {
    std::vector<u32> v;
    for (u32 i = 0; i < n; ++i) v.push_back(at != 0 ? rd32(at + 4 * i) : 0xDEADu);
    return v;
}

TEST_F(CutsceneChunks, AWholeCutsceneIsBuiltInFileOrder) {
    ASSERT_EQ(cuts("intro", 2, 1), 1u);
    EXPECT_EQ(entry::current_cutscene.get(), CS);
    EXPECT_EQ(file_pos(), 16u);  // name, class word and the unused word

    ASSERT_EQ(ctac(1, 3), 1u);
    const u32 a1 = entry::current_cutscene_actor.get();
    EXPECT_EQ(rd32(get(CS, cutscene::actors)), a1);
    EXPECT_EQ(get(a1, cut_actor::owner), CS);

    // Header version 6 with flag bit 0: the optional words follow the key words.
    Bytes t1 = track_payload("path", 2, 100);
    t1.w(31).w(32).w(0x10);
    for (int i = 0; i < 32; ++i) t1.b.push_back((u8)i);
    EXPECT_EQ(chunk(cutscene_track_chunk_handler, "CTTR", 6, 1, {2}, t1), 1u);
    EXPECT_EQ(file_pos(), (u32)t1.b.size());
    // Header version 7: the version and count in effect come first; the optional words are counted.
    Bytes t2 = Bytes().w(7).w(1);
    const Bytes keys2 = track_payload("", 1, 200);
    t2.b.insert(t2.b.end(), keys2.b.begin(), keys2.b.end());
    t2.w(1).w(41).w(0x20);
    t2.b.insert(t2.b.end(), 16, 0xEE);
    EXPECT_EQ(chunk(cutscene_track_chunk_handler, "CTTR", 7, 0, {99}, t2), 1u);
    EXPECT_EQ(file_pos(), (u32)t2.b.size());
    // Version 5: the actor's default flags join the track's.
    Bytes t3 = track_payload("old", 1, 300);
    t3.w(0x1);
    t3.b.insert(t3.b.end(), 16, 0);
    EXPECT_EQ(chunk(cutscene_track_chunk_handler, "CTTR", 5, 0, {1}, t3), 1u);
    EXPECT_EQ(chunk(cutscene_track_chunk_handler, "CTTR", 5, 0, {1}, t3), 0u);  // a fourth track has no place

    ASSERT_EQ(ctac(2, 0), 1u);
    const u32 a2 = entry::current_cutscene_actor.get();
    EXPECT_EQ(ctat(4), 1u);
    EXPECT_EQ(ctat(5), 1u);
    EXPECT_EQ(ctat(6), 1u);  // every slot taken: the first one is reused
    EXPECT_EQ(ctat(9), 0u);  // a kind the factory does not make
    EXPECT_EQ(ctac(9, 0), 0u);
    EXPECT_EQ(entry::current_cutscene_actor.get(), a2);
    EXPECT_EQ(ctac(1, 0), 0u);  // the cutscene declared two actors

    // Walk what was built.
    EXPECT_EQ(words(get(CS, cutscene::actors), 2), (std::vector<u32>{a1, a2}));
    EXPECT_EQ(get(a1, cut_actor::track_capacity), 3u);
    const std::vector<u32> tracks = words(get(a1, cut_actor::tracks), 3);
    EXPECT_EQ(name_of(tracks[0] + spline_path::name), "path");
    EXPECT_EQ(words(get(tracks[0], spline_path::times), 2), (std::vector<u32>{110, 111}));
    EXPECT_EQ(words(get(tracks[0], spline_path::point_flags), 2), (std::vector<u32>{120, 121}));
    EXPECT_EQ(words(get(tracks[0], spline_path::pauses), 2), (std::vector<u32>{31, 32}));
    EXPECT_EQ(get(tracks[0], spline_path::flags), 0x10u);
    EXPECT_EQ(rd8(get(tracks[0], spline_path::rotations) + 31), 31u);
    EXPECT_EQ(name_of(tracks[1] + spline_path::name), "");
    EXPECT_EQ(words(get(tracks[1], spline_path::times), 1), (std::vector<u32>{210}));
    EXPECT_EQ(words(get(tracks[1], spline_path::pauses), 1), (std::vector<u32>{41}));
    EXPECT_EQ(get(tracks[1], spline_path::flags), 0x20u);
    EXPECT_EQ(get(tracks[2], spline_path::pauses), 0u);
    EXPECT_EQ(get(tracks[2], spline_path::flags), 0x1u | DEFAULT_TRACK_FLAGS);
    const std::vector<u32> slots = words(get(a2, attach_actor::attachments), 2);
    EXPECT_EQ(get(slots[0], cut_attach::owner), a2);
    EXPECT_NE(slots[0], slots[1]);
    EXPECT_EQ(entry::cutscene_actor_count.get(), 2);
    EXPECT_EQ(entry::cutscene_track_count.get(), 0);
    EXPECT_EQ(g_calls.front(), "create intro");
    // Filed in the current scope's named tree under its name's hash.
    const u32 scope = entry::handler_registry.get();
    put_string(TEXT, "intro");
    EXPECT_EQ(gcall<entry::keyed_tree_find_d>(ctx, scope + hctx::named, gcall<entry::hash_path>(ctx, TEXT)), CS);
    // The points went to the track's own set-up, and its tables were built: two points, one
    // curved segment from x = 100 to 101.
    EXPECT_EQ(get(tracks[0], spline_path::entry_count), 4);
    EXPECT_EQ(rdf(get(tracks[0], spline_path::points) + 12), 100.0f);
    ASSERT_NE(get(tracks[0], spline_path::lengths), 0u);
    EXPECT_EQ(get(tracks[1], spline_path::entry_count), 1);
    EXPECT_EQ(get(tracks[1], spline_path::lengths), 0u);  // a single point has no tables
}

TEST_F(CutsceneChunks, ARefusedCutsceneRefusesItsChunks) {
    ASSERT_EQ(cuts("intro", 1, 1), 1u);
    ASSERT_EQ(ctac(2, 1), 1u);
    // The same name again: refused, nothing current, and the chunks that follow go nowhere.
    EXPECT_EQ(cuts("intro", 1, 1), 0u);
    EXPECT_EQ(entry::current_cutscene.get(), 0u);
    EXPECT_EQ(entry::current_cutscene_actor.get(), 0u);
    g_calls.clear();
    EXPECT_EQ(ctac(1, 1), 0u);
    EXPECT_EQ(chunk(cutscene_track_chunk_handler, "CTTR", 6, 0, {1}, track_payload("x", 1, 0)), 0u);
    EXPECT_EQ(ctat(4), 0u);
    EXPECT_TRUE(g_calls.empty());

    // A new cutscene starts without an actor: its tracks and attachments are refused until its
    // own "CTAC".
    ASSERT_EQ(cuts("outro", 1, 1, 4), 1u);
    EXPECT_EQ(entry::current_cutscene.get(), CS2);
    EXPECT_EQ(g_calls.front(), "create outro");
    EXPECT_EQ(file_pos(), 8u) << "version 4 has no class word";
    EXPECT_EQ(chunk(cutscene_track_chunk_handler, "CTTR", 6, 0, {1}, track_payload("x", 1, 0)), 0u);
    EXPECT_EQ(ctat(4), 0u);

    // A cutscene no factory makes (the derived class makes none, and class word 7 is not the
    // base class's 0): refused, its temporary name given back.
    g_cutscene_fails = true;
    const size_t blocks = heap_live_blocks().size();
    EXPECT_EQ(cuts("third", 1, 1), 0u);
    EXPECT_EQ(entry::current_cutscene.get(), 0u);
    EXPECT_EQ(heap_live_blocks().size(), blocks) << "nothing of the refused cutscene is kept";
}

// With no sequence scope current there is nowhere to file a node: none is made or read.
TEST_F(CutsceneChunks, NoCurrentScopeMakesNoCutscene) {
    entry::handler_registry.set(0);
    EXPECT_EQ(cuts("intro", 1, 1), 0u);
    EXPECT_EQ(entry::current_cutscene.get(), 0u);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(ctac(1, 1), 0u);
}

TEST_F(CutsceneChunks, ObjectsWithoutAPlaceAreRefused) {
    ASSERT_EQ(cuts("intro", 3, 1), 1u);
    // An actor kind without attachment slots, and one whose slot count is 0.
    ASSERT_EQ(ctac(1, 1), 1u);
    g_calls.clear();
    EXPECT_EQ(ctat(4), 0u);
    ASSERT_EQ(ctac(2, 1), 1u);
    set(entry::current_cutscene_actor.get(), attach_actor::attachment_count, 0u);
    EXPECT_EQ(ctat(4), 0u);
    EXPECT_TRUE(std::none_of(g_calls.begin(), g_calls.end(), [](const std::string& s) { return s.rfind("attachment", 0) == 0; }));

    // A track count no chunk run could fill gets no array; its tracks are refused.
    ASSERT_EQ(ctac(1, 0x40000000u), 1u);
    EXPECT_EQ(get(entry::current_cutscene_actor.get(), cut_actor::tracks), 0u);
    EXPECT_EQ(get(entry::current_cutscene_actor.get(), cut_actor::track_capacity), 0u);
    EXPECT_EQ(chunk(cutscene_track_chunk_handler, "CTTR", 6, 0, {1}, track_payload("x", 1, 0)), 0u);
}

TEST_F(CutsceneChunks, KeyCountsBeyondTheChunkReadNoKeys) {
    ASSERT_EQ(cuts("intro", 2, 1), 1u);
    ASSERT_EQ(ctac(1, 2), 1u);
    const u32 actor = entry::current_cutscene_actor.get();
    struct Case {
        const char* what;
        u32 version, count;
        Bytes payload;
    };
    const Case cases[] = {
        {"header count", 6, 0x10000000u, Bytes().s("big").w(1).w(2).w(3)},
        {"count in effect", 7, 1, Bytes().w(7).w(0x0FFFFFFFu).s("big").w(0).w(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        const i32 before = entry::cutscene_track_count.get();
        EXPECT_EQ(chunk(cutscene_track_chunk_handler, "CTTR", c.version, 1, {c.count}, c.payload), 1u);
        const u32 track = rd32(get(actor, cut_actor::tracks) + 4 * (u32)before);
        EXPECT_EQ(name_of(track + spline_path::name), "big");
        EXPECT_EQ(get(track, spline_path::entry_count), 2);  // set with no points
        EXPECT_EQ(get(track, spline_path::lengths), 0u);
        EXPECT_EQ(get(track, spline_path::pauses), 0u);
    }
    // Version 7's own count of optional words is held to the chunk as well.
    ASSERT_EQ(ctac(1, 1), 1u);
    EXPECT_EQ(chunk(cutscene_track_chunk_handler, "CTTR", 7, 0, {0}, Bytes().w(7).w(0).s("m").w(0x20000000u).w(5)), 1u);
    EXPECT_EQ(get(rd32(get(entry::current_cutscene_actor.get(), cut_actor::tracks)), spline_path::pauses), 0u);
}

// Version 7 counts its pauses apart from its keys: the track keeps one pause per key whatever
// the count says, zero past a short list, and reads a long one only as far as there are keys.
TEST_F(CutsceneChunks, PauseListsFitTheKeyCount) {
    ASSERT_EQ(cuts("intro", 1, 1), 1u);
    ASSERT_EQ(ctac(1, 3), 1u);
    const u32 actor = entry::current_cutscene_actor.get();
    constexpr u32 KEYS = 6;
    struct Case {
        const char* what;
        std::vector<float> pauses;
        std::vector<float> kept;
    };
    const Case cases[] = {
        {"fewer pauses than keys", {0.5f}, {0.5f, 0, 0, 0, 0, 0}},
        {"as many", {0.5f, 1, 1.5f, 2, 2.5f, 3}, {0.5f, 1, 1.5f, 2, 2.5f, 3}},
        {"more pauses than keys", {0.5f, 1, 1.5f, 2, 2.5f, 3, 9, 9}, {0.5f, 1, 1.5f, 2, 2.5f, 3}},
    };
    i32 index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = Bytes().w(7).w(KEYS);
        const Bytes keys = track_payload("p", KEYS, 0);
        b.b.insert(b.b.end(), keys.b.begin(), keys.b.end());
        b.w((u32)c.pauses.size());
        for (float f : c.pauses) b.f(f);
        b.w(0);  // path flags
        b.b.insert(b.b.end(), 16 * KEYS, 0);
        ASSERT_EQ(chunk(cutscene_track_chunk_handler, "CTTR", 7, 0, {0}, b), 1u);
        EXPECT_EQ(file_pos(), (u32)b.b.size()) << "the whole chunk is consumed";
        const u32 track = rd32(get(actor, cut_actor::tracks) + 4 * (u32)index++);
        const u32 w = get(track, spline_path::pauses);
        ASSERT_NE(w, 0u);
        // The array holds a pause for every key: the track's next array (its lengths) lies past it.
        EXPECT_GE(get(track, spline_path::lengths), w + 4 * KEYS);
        for (u32 i = 0; i < KEYS; ++i) EXPECT_EQ(rdf(w + 4 * i), c.kept[i]) << i;
        EXPECT_EQ(get(track, spline_path::flags), 0u);
    }
}

TEST_F(CutsceneChunks, SlotProvidersStopAtTheEndOfTheirLists) {
    ASSERT_EQ(cuts("intro", 1, 2), 1u);
    const u32 actors = get(CS, cutscene::actors), events = get(CS, cutscene::events);
    EXPECT_EQ(call(cutscene_next_actor_slot, 0), actors);
    EXPECT_EQ(call(cutscene_next_actor_slot, 0), 0u);
    EXPECT_EQ(entry::cutscene_actor_count.get(), 1);
    EXPECT_EQ(call(cutscene_next_event_slot, 0), events);
    EXPECT_EQ(call(cutscene_next_event_slot, 0), events + 4);
    EXPECT_EQ(call(cutscene_next_event_slot, 0), 0u);
    EXPECT_EQ(call(cutscene_next_track_slot, 0), 0u);  // no actor yet
    EXPECT_EQ(call(cutscene_free_attachment_slot, 0), 0u);
}
}  // namespace

}  // namespace resources_cutscene_chunks_unit_test
