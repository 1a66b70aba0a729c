// Announcements (message 0x8D) as this machine delivers them in a real run: the announcer is on,
// the network layer's pool gives out messages, and two small objects of the test take what
// arrives. One is listed among the replicated objects, which the network sender's broadcast
// route walks; the other is the first local player object, which the team sender hands its
// message to. Each of them notes the body and the subject of every 0x8D message it is handed
// (while the message is still held) and takes it.
#pragma once
#include <functional>
#include <tuple>
#include <ostream>
#include <vector>
#include "game/events/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "tests/support/guest_fixture.h"

namespace announcement_capture {
// What a receiver finds in an announcement: the sound for each side, the definition flag byte,
// the side filter and the subject's id.
struct Heard {
    u32 sound0, sound1, from_definition, filter, subject;
    bool operator==(const Heard&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Heard& h) {
    return o << "{0x" << std::hex << h.sound0 << ", 0x" << h.sound1 << std::dec << ", def " << h.from_definition << ", filter "
             << h.filter << ", subject " << h.subject << "}";
}
inline std::vector<Heard> g_heard;
// Called with each announcement after it is noted (a test's own log, in call order).
inline std::function<void(const Heard&)> g_also;

constexpr u16 KIND_ANNOUNCE = 0x8D;
// Code addresses of the test: the two receivers' message handlers.
constexpr u32 CODE = 0x0E480000u;
constexpr u32 REPLICATED_HANDLER = CODE, PLAYER_HANDLER = CODE + 0x10;
// One class table for both receivers (their root lies at the object itself), and the receivers.
constexpr u32 TABLE = CODE + 0x100;
constexpr u32 REPLICATED = CODE + 0x200, PLAYER = CODE + 0x280, RECEIVER_SIZE = 0x40;
constexpr u32 REPLICATED_ID = 0x7E01, PLAYER_ID = 0x7E02;
// The slot at which the team sender asks a local player object to take a message.
constexpr u32 PLAYER_MESSAGE_SLOT = 0x18;

inline void note(CpuContext& c, u32 m) {
    if (get(m, netmsg::kind) == KIND_ANNOUNCE) {
        const u32 b = get(m, netmsg::payload);
        const Heard h = b == 0 ? Heard{0, 0, 0, 0, get(m, netmsg::id)}
                               : Heard{rd32(b), rd32(b + 4), rd8(b + 8), rd32(b + 12), get(m, netmsg::id)};
        g_heard.push_back(h);
        if (g_also) g_also(h);
    }
    c.v0() = 1;
}

using PlaceDouble = std::function<void(u32, GuestFn)>;

// The announcer on, `free_records` free messages in the pool, both receivers listed. Once per test
// (its SetUp or the case that wants announcements), after the start-up steps of the tables of
// objects the test itself fills. Returns the record the pool gives out next.
inline u32 open(CpuContext& ctx, const PlaceDouble& place, u32 free_records = 4) {
    g_heard.clear();
    g_also = nullptr;
    const u32 first = net_message_pool_open(ctx, free_records);
    entry::announcer_enabled.set(1);
    place(REPLICATED_HANDLER, [](CpuContext& c, u32) { note(c, c.a1()); });
    place(PLAYER_HANDLER, [](CpuContext& c, u32) { note(c, c.a1()); });
    guest_fill(TABLE - 16, 0, 0x40);
    wr32(TABLE + VT_HANDLE_MESSAGE.bytes, REPLICATED_HANDLER);
    wr32(TABLE + PLAYER_MESSAGE_SLOT, PLAYER_HANDLER);
    if (get(u32{entry::net_replicated_objects}, idtab::buckets) == 0) id_table_init(ctx, entry::net_replicated_objects, 2);
    if (get(u32{entry::global_id_table}, idtab::buckets) == 0) gcall<entry::controller_file_statics_ctor>(ctx);
    for (const auto& [o, id, table] : {std::tuple{REPLICATED, REPLICATED_ID, u32{entry::net_replicated_objects}},
                                       std::tuple{PLAYER, PLAYER_ID, u32{entry::global_id_table}}}) {
        guest_fill(o, 0, RECEIVER_SIZE);
        set(o, oroot::vtable, TABLE);
        set(o, oroot::id, id);
        id_table_insert(ctx, table, o, Flavour::shared);
    }
    return first;
}

// The side code the team sender was given, read back from the sounds it filled in (0, 1, or 2
// for both).
inline u32 side_code_of(const Heard& h) { return h.sound0 != 0 && h.sound1 != 0 ? 2u : (h.sound1 != 0 ? 1u : 0u); }
}  // namespace announcement_capture
