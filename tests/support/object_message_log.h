// What reaches the game objects over the network layer, recorded on a machine that hosts a
// session with a game handler. A host hands messages for one game object (by id) and for the host
// to the session's host handler and the object model's message hook; the objects route (2) goes
// to the object the table of shared objects lists under the message's id word, so a test that
// watches that route lists a listener under each id it expects: a small object whose message
// handler records what it gets. Every record keeps the message's kind, route and id words, its
// size and its first eight payload words; a test that logs its calls in order can have each
// record passed on to it as well. With a game handler in place the objects' ray queries go
// through the spatial index, as in a running session: a test whose hits come from the plain walk
// of the simulation objects cannot open this host.
#pragma once
#include <functional>
#include <ostream>
#include <vector>
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace object_message_log {
struct Sent {
    u32 kind, route, id, size;
    std::vector<u32> words;
    u32 flags = 0, bits = 0;  // the kind-specific half-word and the message's flag bits
};
inline std::vector<Sent> g_sent;
// Called with each record after it is kept (the test's own log, in call order); host_open clears it.
inline std::function<void(const Sent&)> g_also;

// Code addresses of the test: the hook takes the message in a0, a listener's handler in a1.
constexpr u32 HOOK = 0x0E400000u;
constexpr u32 HANDLER = HOOK + 0x10;
// The listeners' class table (its shared-root offset word before it is 0: a listener is its own
// root) and the listeners themselves, 16 bytes each.
constexpr u32 LISTENER_TABLE = HOOK + 0x100;
constexpr u32 LISTENERS = HOOK + 0x200, LISTENER_SIZE = 16, LISTENERS_MAX = 64;
inline u32 g_listeners = 0;

inline Sent capture(u32 m) {
    Sent s{get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id), get(m, netmsg::size), {}};
    s.flags = get(m, netmsg::flags);
    s.bits = get(m, netmsg::bits);
    const u32 p = get(m, netmsg::payload);
    for (u32 off = 0; p != 0 && off < s.size && off < 32; off += 4) s.words.push_back(rd32(p + off));
    return s;
}
inline void record(CpuContext& c, u32 m) {
    g_sent.push_back(capture(m));
    if (g_also) g_also(g_sent.back());
    c.v0() = 1;
}
inline void record_hooked(CpuContext& c, u32) { record(c, c.a0()); }
inline void record_listened(CpuContext& c, u32) { record(c, c.a1()); }

// How the caller's fixture places a double (its register_double).
using PlaceDouble = std::function<void(u32, GuestFn)>;

// The host with its game handler: the pool holds `free_records` free messages, the host handler,
// the object model's hook and the session's game handler are the recording hook. Nothing recorded
// yet, no listener. Once per test (its SetUp), before the first listener. Returns the record the
// pool gives out next (as net_message_pool_open does).
inline u32 host_open(CpuContext& ctx, const PlaceDouble& place, u32 free_records = 16) {
    g_sent.clear();
    g_also = nullptr;
    g_listeners = 0;
    const u32 first = net_message_pool_open(ctx, free_records);
    place(HOOK, record_hooked);
    place(HANDLER, record_listened);
    entry::net_is_host.set(1);
    entry::net_host_handler.set(HOOK);
    // The object model's hook word is the image's: the team module's handler that the start-up
    // stores there is not built and no rule finds the word, so a real run stops at its read. The test
    // stands in the word with a double of that handler.
    image_word_put(entry::game_object_message_hook, HOOK);
    entry::objspatial_in_use.set(HOOK);
    guest_fill(LISTENER_TABLE - 16, 0, 0x40);
    wr32(LISTENER_TABLE + VT_HANDLE_MESSAGE.bytes, HANDLER);
    return first;
}

// A listener under `id` in the shared objects (their table is made as the start-up makes it
// when no earlier step made it); one that listens already under `id` is kept. Returns the
// listener.
inline u32 listen(CpuContext& ctx, u32 id) {
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    if (get(u32{entry::shared_objects_by_id}, idtab::buckets) == 0) gcall<entry::objsets_static_init_fini_ctor>(ctx);
    if (const u32 o = id_table_find(entry::shared_objects_by_id, id, false, Flavour::shared)) {
        EXPECT_EQ(get(o, oroot::vtable), LISTENER_TABLE) << "id " << id << " names an object of the test already";
        return o;
    }
    EXPECT_LT(g_listeners, LISTENERS_MAX);
    const u32 l = LISTENERS + LISTENER_SIZE * g_listeners++;
    guest_fill(l, 0, LISTENER_SIZE);
    set(l, oroot::vtable, LISTENER_TABLE);
    set(l, oroot::id, id);
    id_table_insert(ctx, entry::shared_objects_by_id, l, Flavour::shared);
    return l;
}

inline void clear() { g_sent.clear(); }
// The records of one kind, in the order they came.
inline std::vector<Sent> of_kind(u16 kind) {
    std::vector<Sent> out;
    for (const Sent& s : g_sent)
        if (s.kind == kind) out.push_back(s);
    return out;
}

// The named events (kind 0x809D) as their sender put them: the sender's id, the name hash and
// the id and flag packed into the second word.
struct Event {
    u32 sender, hash, id, flag;
    bool operator==(const Event&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Event& e) {
    return o << "{sender " << e.sender << ", hash 0x" << std::hex << e.hash << std::dec << ", id " << e.id << ", flag " << e.flag << "}";
}
constexpr u16 KIND_EVENT = 0x809D;
inline Event event_of(const Sent& s) {
    EXPECT_EQ(s.kind, KIND_EVENT);
    EXPECT_EQ(s.route, netmsg::ROUTE_OBJECTS);
    EXPECT_EQ(s.size, 8u);
    EXPECT_EQ(s.words.size(), 2u);
    return s.words.size() < 2 ? Event{s.id, 0, 0, 0} : Event{s.id, s.words[0], s.words[1] >> 1, s.words[1] & 1u};
}
inline std::vector<Event> events() {
    std::vector<Event> out;
    for (const Sent& s : of_kind(KIND_EVENT)) out.push_back(event_of(s));
    return out;
}
// Each named event, as it arrives, passed on to the test (its log, in call order).
inline void on_event(std::function<void(const Event&)> f) {
    g_also = [f = std::move(f)](const Sent& s) {
        if (s.kind == KIND_EVENT) f(event_of(s));
    };
}

// The item events as their sender put them: 0x807E adds `amount` to the counter of the set's
// current item, 0x807F sets its float to `value`, 0x8080 empties every item of the set. Their
// route is the objects route, so the carrier's id must be listened for.
struct ItemEvent {
    u16 kind;
    u32 item_set, amount;
    float value;
    u32 carrier_id;
};
inline ItemEvent item_event_of(const Sent& s) {
    const u32 w0 = s.words.empty() ? 0u : s.words[0];
    const float v = s.kind == 0x807F && s.words.size() > 1 ? u2f(s.words[1]) : 0.0f;
    return ItemEvent{(u16)s.kind, w0 & 0xFFu, s.kind == 0x807E ? (w0 >> 8) & 0xFFu : 0u, v, s.id};
}
inline bool is_item_event(const Sent& s) { return s.kind == 0x807E || s.kind == 0x807F || s.kind == 0x8080; }
// Each item event, as it arrives, passed on to the test; whatever was passed on before still is.
inline void on_item_event(std::function<void(const ItemEvent&)> f) {
    g_also = [f = std::move(f), before = std::move(g_also)](const Sent& s) {
        if (before) before(s);
        if (is_item_event(s)) f(item_event_of(s));
    };
}
}  // namespace object_message_log
