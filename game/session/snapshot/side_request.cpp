// The developer command that posts a side (team) request for the first local player's object:
// its id and side, the fixed side tag, whether its linked object exists, and the first record of
// its side that the territory table flags for it.
#include "game/flow/level/entries.h"
#include "game/flow/level/level.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/session/entries.h"
#include "game/session/host/side_message.h"
#include "game/session/snapshot/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
using namespace sidemsg;

namespace requester {
constexpr Field<u32, 28> linked_id;
constexpr Field<u32, 32> team;
}  // namespace requester
namespace territory {
constexpr Field<u32, 0> id;
constexpr Field<u32, 12> flags;
constexpr Field<u8, 24> live;
constexpr Field<u32, 28> side;
constexpr u32 FLAG_SIDE_START = 1u << 3;
}  // namespace territory
constexpr u32 FIRST_PLAYER = 0;

// The id of the first live territory record of the side that carries the start flag, 999 for none.
u32 side_record(CpuContext& ctx, u32 side) {
    u32 found = netmsg::ID_NONE;
    level::id_table_walk(ctx, entry::territory_table, false, 0, [&](u32 r) {
        if (get(r, territory::live) == 0 || get(r, territory::side) != side ||
            (get(r, territory::flags) & territory::FLAG_SIDE_START) == 0)
            return false;
        found = get(r, territory::id);
        return true;
    });
    return found;
}
}  // namespace

namespace {
void post_request(CpuContext& ctx) {
    const u32 obj = gcall<entry::registry_walk_find>(ctx, FIRST_PLAYER);
    if (obj == 0) return;
    const u32 link = get(obj, requester::linked_id);
    const bool linked = link != netmsg::ID_NONE && id_table_find(entry::vehicle_table, link, true, Flavour::id_vbase) != 0;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)KIND_REQUEST, body_size, 0u, 0u);
    if (m == 0) return;
    const u32 body = get(m, netmsg::payload);
    if (body == 0) {
        gcall<entry::netmsg_release>(ctx, m);
        return;
    }
    for (u32 i = 0; i < body_size; i += 4) wr32(body + i, 0);
    const u32 side = gcall<entry::team_to_side>(ctx, get(obj, requester::team));
    const u32 id = root_id(obj, Flavour::shared);
    set(body, version, VERSION);
    set(body, tag_0, TAG_0);
    set(body, tag_1, TAG_1);
    set(body, sidemsg::side, side);
    set(body, object_id, id);
    set(body, record_id, side_record(ctx, side));
    set(body, name_hash, NAME_HASH);
    set(body, sidemsg::linked, u8{linked ? u8{1} : u8{0}});
    set(body, linked_copy, u8{linked ? u8{1} : u8{0}});
    set(m, netmsg::route, netmsg::ROUTE_HOST);
    set(m, netmsg::id, id);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
}  // namespace

// Console command, a0 help byte. v0 = 1.
GUEST_FUNCTION(side_event_send, 0x08B39A60) {
    if ((ctx.a0() & 0xFFu) == 0) post_request(ctx);
    ctx.v0() = 1;
}
