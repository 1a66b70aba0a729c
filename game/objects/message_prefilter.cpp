// The first look at a message about an object that does not exist yet: some kinds are never the
// object manager's business and stop here, a few let the hosting machine note their sender, and
// the rest go to the type registry's message routing. Beside it, the two answers the replication
// asks of a class it has no schema for (build one through registry A; the class's full-update
// interval), and the test whether a message's payload names the first player's slot object.
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"

namespace {
constexpr u16 KIND_CREATE = 108;
constexpr u16 KIND_ABOUT_PLAYER = 0x80A9;
constexpr u32 FIRST_PLAYER = 0;

// What becomes of a message before the registry sees it.
enum class Pre { stop, note_sender, about_player, registry };

Pre decide(u16 kind) {
    switch (kind) {
    case 3: case 4: case 8: case 61: case 142: case 148:
    case 0x8050: case 0x8051: case 0x8052:
    case 0x807B:
    case 0x8097: case 0x8098:  // the gates: the objects' own handlers act on them
    case 0x809D:
    case 0x80B5:
        return Pre::stop;
    case 0x808C: case 0x808F: case 0x8090:
        return Pre::note_sender;
    case KIND_ABOUT_PLAYER:
        return Pre::about_player;
    default:
        return Pre::registry;
    }
}

// The host remembers the sender and the message stops; elsewhere the registry routes it.
u32 note_sender_or_route(CpuContext& ctx, u32 m) {
    if (entry::net_session_networked.get() != 0) {
        gcall<entry::removed_id_record>(ctx, get(m, netmsg::id));
        return 1;
    }
    return gcall<entry::type_id_dispatch_message>(ctx, m);
}
}  // namespace

// a0 message: v0 = 1 when it is dealt with here, else what the registry's routing answers.
GUEST_REGION(net_message_prefilter, 0x08AD7668, 0x08AD76BC, 0x08AD76D0, 0x08AD76D4, 0x08AD7768) {
    using L = net_message_prefilter_label;
    switch (const L at = GUEST_LABEL(net_message_prefilter)) {
    case L::at_08AD7668: {
        const u32 m = ctx.a0();
        u32 result = 1;
        switch (decide(get(m, netmsg::kind))) {
        case Pre::stop: break;
        case Pre::about_player:
            if (gcall<entry::msg_about_player0>(ctx, m) != 0) break;
            result = note_sender_or_route(ctx, m);
            break;
        case Pre::note_sender: result = note_sender_or_route(ctx, m); break;
        case Pre::registry: result = gcall<entry::type_id_dispatch_message>(ctx, m); break;
        }
        ctx.v0() = result;
        break;
    }
    case L::at_08AD76D0:  // the return paths: v0 already holds the answer
    case L::at_08AD76D4:
        break;
    case L::at_08AD76BC:  // the player test's comparison and the host test: which register
    case L::at_08AD7768:  // holds the message there is not known
        label_fatal(ctx, at);
    }
}

// a0 message kind, a1 type id: v0 = 1 when registry A knows the type (its schema builder, if it
// has one, has run); only creation records are asked about.
GUEST_REGION(type_schema_dispatch, 0x08AD77B4, 0x08AD77D4) {
    using L = type_schema_dispatch_label;
    switch (GUEST_LABEL(type_schema_dispatch)) {
    case L::at_08AD77B4: {
        const u32 kind = ctx.a0() & 0xFFFFu, type = ctx.a1() & 0xFFFFu;
        ctx.v0() = kind == KIND_CREATE ? gcall<entry::type_id_dispatch>(ctx, (u32)KIND_CREATE, type) : 0u;
        break;
    }
    case L::at_08AD77D4:  // the return path: v0 already holds the answer
        break;
    }
}

// a0 kind, a1 type id: f0 = the class's own full-update interval; no class gives one, so 0 (the
// caller then takes the image's default).
GUEST_FUNCTION(type_float_lookup, 0x08AD77F4) { ctx.setf(0, 0.0f); }

// a0 message: v0 = 1 when its first payload word is the id of the first player's slot object. A
// message whose payload holds no whole word names nobody.
GUEST_REGION(msg_about_player0, 0x08AD7CA0, 0x08AD7CC8) {
    using L = msg_about_player0_label;
    switch (GUEST_LABEL(msg_about_player0)) {
    case L::at_08AD7CA0: {
        const u32 m = ctx.a0();
        u32 result = 0;
        if (netmsg::payload_holds(m, 4) && gcall<entry::registry_walk_find>(ctx, FIRST_PLAYER) != 0) {
            const u32 slot = gcall<entry::registry_walk_find>(ctx, FIRST_PLAYER);
            result = slot != 0 && rd32(get(m, netmsg::payload)) == root_id(slot, Flavour::shared) ? 1u : 0u;
        }
        ctx.v0() = result;
        break;
    }
    case L::at_08AD7CC8:  // the shared exit: v0 already holds the answer
        break;
    }
}

// Only the construct step acts: it scales the file's three colours from bytes.
GUEST_STATIC_INIT(prefilter_file_init, 0x08AD7800, 0x08AD78C0, -) {
    if (!construct) return;
    const float s = entry::prefilter_colour_scale.get();
    auto colour = [s](u32 at, float r, float g, float b) {
        const float v[4] = {r, g, b, 255.0f};
        for (u32 i = 0; i < 4; ++i) wrf(at + 4 * i, v[i] * s);
    };
    colour(entry::prefilter_colour_a, 80.0f, 108.0f, 179.0f);
    colour(entry::prefilter_colour_b, 179.0f, 47.0f, 47.0f);
    colour(entry::prefilter_colour_c, 255.0f, 255.0f, 255.0f);
}
