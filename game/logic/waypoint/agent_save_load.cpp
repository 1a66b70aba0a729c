// The waypoint agent's saved form (version 4: every field, the sequence by its id with its start
// relative to the time of saving, then the children by kind), its load, and its message hook:
// take over or use an object, route somewhere, favour a waypoint, leave, exit.
#include <cstring>
#include <iterator>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/logic/core/anim_sequence.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 VERSION = 4;
constexpr u32 CHILD_LIMIT = msg_receiver::LOAD_LIMIT;  // more children than the node pool holds
constexpr u32 MESSAGE_FIRST_KIND = 57;
constexpr u32 MESSAGE_KINDS = 43;
constexpr VOff ON_GO_TO_OBJECT = 0xA4_vb;  // (object)
constexpr u32 TYPE_POST = 55;

// The words of items 3..17 in their saved order: kind and address offset.
enum class W : u8 { u32w, f32w, vec3 };
struct Item {
    W how;
    u32 off;
};
constexpr Item FIELDS_A[] = {
    {W::u32w, 36}, {W::u32w, 44}, {W::u32w, 56}, {W::f32w, 60}, {W::f32w, 64}, {W::f32w, 68}, {W::u32w, 72},
    {W::f32w, 76}, {W::f32w, 84}, {W::f32w, 88}, {W::f32w, 80}, {W::vec3, 92}, {W::vec3, 104}, {W::vec3, 116},
    {W::vec3, 128}, {W::vec3, 140}, {W::u32w, 152}, {W::u32w, 156}, {W::u32w, 160}, {W::u32w, 164},
    {W::u32w, 168}, {W::u32w, 172},
};
constexpr Item FIELDS_B[] = {{W::u32w, 184}, {W::u32w, 188}, {W::u32w, 192}, {W::u32w, 208}, {W::vec3, 212}};

void write_items(CpuContext& ctx, u32 a, u32 s, const Item* items, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const u32 at = a + items[i].off;
        if (items[i].how == W::u32w) gcall<entry::stream_write_u32>(ctx, s, rd32(at));
        else if (items[i].how == W::f32w) gcall<entry::stream_write_f32>(ctx, s, rdf(at));
        else gcall<entry::stream_write_vec3>(ctx, s, at);
    }
}
void read_items(CpuContext& ctx, u32 a, u32 s, const Item* items, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const u32 at = a + items[i].off;
        if (items[i].how == W::vec3) gcall<entry::stream_read_vec3>(ctx, s, at);
        else gcall<entry::stream_read_u32>(ctx, s, at);
    }
}

float now(CpuContext& ctx) { return gcall_f<entry::game_time_now>(ctx); }

void load(CpuContext& ctx, u32 a, u32 s) {
    u32 version = 0;
    stream_slot_word(ctx, s, version);
    if ((i32)version >= 2) {
        gcall<entry::node_base_load>(ctx, a, s);
        if (version == 3 || version == 4) {
            read_items(ctx, a, s, FIELDS_A, std::size(FIELDS_A));
            const i32 id = (i32)stream_word(ctx, s);
            if (id != -1) {
                const u32 index = gcall<entry::anim_registry_find>(ctx, (u32)id);
                if (index != 0xFFFFFFFFu) set(a, wagent::sequence, gcall<entry::anim_registry_get>(ctx, index));
            }
            const float start = stream_float(ctx, s);
            set(a, wagent::sequence_start, now(ctx) + start);
            read_items(ctx, a, s, FIELDS_B, std::size(FIELDS_B));
        }
        if (version == 4) {
            // Saved children until the closing kind 0. The kinds come from the file: a short read,
            // a kind the receiver cannot make (its data would be read as the next kind) and more
            // children than the pool holds end the list.
            for (u32 n = 0;; ++n) {
                u32 kind = 0;
                if (!stream_slot_word(ctx, s, kind) || kind == 0) break;
                if (n == CHILD_LIMIT) {
                    log_printf("agent_load: more than %u children; the rest is skipped", CHILD_LIMIT);
                    break;
                }
                const u32 child = gcall<entry::node_spawn_child>(ctx, a, kind, 0u, 0u);
                if (child == 0) {
                    log_printf("agent_load: no child of kind %d; the rest is skipped", (i32)kind);
                    break;
                }
                gcall_virtual(ctx, child, logic_node::LOAD, s);
            }
        }
    }
    set(a, wagent::flags, get(a, wagent::flags) & ~wagent::F_ACTIVE);
    gcall_virtual(ctx, a, wagent::ON_REACH_OBJECT);
}

void save(CpuContext& ctx, u32 a, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::node_base_save>(ctx, a, s);
    write_items(ctx, a, s, FIELDS_A, std::size(FIELDS_A));
    const u32 seq = get(a, wagent::sequence);
    gcall<entry::stream_write_u32>(ctx, s, seq != 0 ? (u32)get(seq, anim_sequence::id) : 0xFFFFFFFFu);
    // The start time, then the clock: the start is stored relative to the time of saving.
    const float start = get(a, wagent::sequence_start);
    gcall<entry::stream_write_f32>(ctx, s, start - now(ctx));
    write_items(ctx, a, s, FIELDS_B, std::size(FIELDS_B));
    LoopBound bound("agent_save children", logic_node::WALK_LIMIT);
    for (u32 c = get(a, logic_node::first_child); c != 0; c = get(c, logic_node::next_sibling)) {
        bound.step();
        gcall<entry::stream_write_u32>(ctx, s, (u32)get(c, logic_node::kind));
        gcall_virtual(ctx, c, logic_node::SAVE, s);
    }
    gcall<entry::stream_write_u32>(ctx, s, 0u);
}

// The payload's word at `off`, when the message carries one that long.
bool payload_word(u32 m, u32 off, u32& out) {
    const u32 p = get(m, netmsg::payload);
    if (p == 0 || get(m, netmsg::size) < off + 4) return false;
    out = rd32(p + off);
    return true;
}
float as_float(u32 w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

bool at_post(CpuContext& ctx, u32 a) {
    const u32 w = get(a, wagent::current_waypoint);
    return w != 0 && (gcall_virtual(ctx, w, wobject::IS_TYPE, TYPE_POST) != 0 ||
                      gcall_virtual(ctx, w, wobject::IS_TYPE, wobject::OCCUPIED_TYPE) != 0);
}
void flags_or(u32 a, u32 bits) { set(a, wagent::flags, get(a, wagent::flags) | bits); }
void interrupt(CpuContext& ctx, u32 a) { gcall<entry::agent_state_interrupt>(ctx, a); }
u32 owner_id(u32 a) { return get(get(a, logic_node::receiver), msg_receiver::owner_id); }
}  // namespace

// a0 agent, a1 stream.
GUEST_FUNCTION(agent_load, 0x0895AB70) { load(ctx, ctx.a0(), ctx.a1()); }

// a0 agent, a1 stream.
GUEST_FUNCTION(agent_save, 0x0895AFD8) { save(ctx, ctx.a0(), ctx.a1()); }

// a0 agent; v0 = 1.
GUEST_FUNCTION(agent_reach_unless_state_1, 0x0895B544) {
    const u32 a = ctx.a0();
    if (get(a, wagent::state) != wagent::STATE_MOVING) gcall_virtual(ctx, a, wagent::ON_REACH_OBJECT);
    ctx.v0() = 1;
}

// a0 agent, a1 message; v0 = handled. Kinds 57..99 go through the image's table to the cases
// below. Payloads come from the network too: one too short for the words a case reads (or none)
// is answered as handled and changes nothing, like an object that is not found. Entering at a
// case label from outside is fatal: nothing says where the agent and the message are there.
GUEST_REGION(agent_on_message, 0x0895B1D4, 0x0895B21C, 0x0895B264, 0x0895B284, 0x0895B2A0, 0x0895B2CC, 0x0895B2D8, 0x0895B32C, 0x0895B38C, 0x0895B48C, 0x0895B4D8, 0x0895B4EC, 0x0895B528, 0x0895B530) {
    using L = agent_on_message_label;
    const L start = GUEST_LABEL(agent_on_message);
    if (start != L::at_0895B1D4) {
        label_fatal(ctx, start);
        return;
    }
    const u32 a = ctx.a0(), m = ctx.a1();
    const u32 k = (u32)get(m, netmsg::kind) - MESSAGE_FIRST_KIND;
    if (k >= MESSAGE_KINDS) {
        ctx.v0() = 0;
        return;
    }
    u32 result = 1;
    u32 id = 0;
    switch (const L at = GUEST_LABEL_AT(agent_on_message, entry::agent_message_table, k)) {
    case L::at_0895B21C:  // go to an object and take it over
        if (!payload_word(m, 4, id)) break;
        if (const u32 o = gcall<entry::id_table_find_a>(ctx, entry::object_table_a, id, 1u)) {
            interrupt(ctx, a);
            gcall_virtual(ctx, a, ON_GO_TO_OBJECT, o);
            gcall<entry::agent_take_object>(ctx, a, o);
        }
        break;
    case L::at_0895B4EC: {  // use an object for a time
        u32 time = 0;
        if (!payload_word(m, 4, id) || !payload_word(m, 8, time)) break;
        if (const u32 o = gcall<entry::id_table_find_a>(ctx, entry::object_table_a, id, 1u)) {
            interrupt(ctx, a);
            gcall<entry::agent_use_object>(ctx, a, o, 0u, as_float(time));
        }
        break;
    }
    case L::at_0895B38C: {  // occupy an object of the occupant table
        // The bits at +28 matter only outside the start state, and the time only when the work
        // starts: each is asked of the payload where it is needed.
        u32 time = 0, bits = 0;
        if (!payload_word(m, 4, id)) break;
        const u32 o = gcall<entry::id_table_find_y>(ctx, entry::beacon_table, id, 1u);
        const i32 s = get(a, wagent::state);
        if (s != wagent::STATE_START && (!payload_word(m, 28, bits) || (bits & 1u) == 0)) break;
        if (o == 0) break;
        if (s == wagent::STATE_MOVING && (u32)get(o, occupant::owner_id) == owner_id(a)) break;
        if (!payload_word(m, 24, time)) break;
        interrupt(ctx, a);
        gcall<entry::agent_use_object>(ctx, a, object_root_of(o, Flavour::shared), 0u, as_float(time));
        break;
    }
    case L::at_0895B2A0: {  // route to a destination
        if (!payload_word(m, 4, id)) break;
        GuestFrame frame(ctx, 8);
        wr32(frame.base(), (u32)wagent::ID_NONE);
        if (gcall<entry::route_search>(ctx, get(a, wagent::current_waypoint), id, frame.base(), 0u) != 0)
            set(a, wagent::forced_destination_id, (i32)id);
        break;
    }
    case L::at_0895B530:  // prefer a waypoint (whether it exists or not)
        if (payload_word(m, 4, id)) set(a, wagent::preferred_waypoint_id, (i32)id);
        break;
    case L::at_0895B32C:  // leave this waypoint, when it is the one named
        if (!payload_word(m, 4, id)) break;
        if (at_post(ctx, a) && (u32)get(a, wagent::current_waypoint_id) == id) flags_or(a, wagent::F_LEAVE_REQUESTED);
        break;
    case L::at_0895B2CC:
        set(a, wagent::flags, get(a, wagent::flags) & ~wagent::F_BIT11);
        if (at_post(ctx, a)) flags_or(a, wagent::F_LEAVE_REQUESTED);
        break;
    case L::at_0895B2D8:
        if (at_post(ctx, a)) flags_or(a, wagent::F_LEAVE_REQUESTED);
        break;
    case L::at_0895B4D8:
        set(a, wagent::flags, (get(a, wagent::flags) & ~(wagent::F_BIT11 | wagent::F_LEAVE_REQUESTED)) | wagent::F_BIT11);
        break;
    case L::at_0895B284:
        interrupt(ctx, a);
        flags_or(a, wagent::F_EXIT_REQUESTED);
        break;
    case L::at_0895B48C: {
        const i32 s = get(a, wagent::state);
        const u32 w = get(a, wagent::current_waypoint);
        if (s == wagent::STATE_MOVING ||
            (s == wagent::STATE_AT_OBJECT && w != 0 && gcall_virtual(ctx, w, wobject::IS_TYPE, wobject::OCCUPIED_TYPE) != 0)) {
            interrupt(ctx, a);
            flags_or(a, wagent::F_EXIT_REQUESTED);
        }
        break;
    }
    case L::at_0895B264: break;
    case L::at_0895B528: result = 0; break;
    case L::at_0895B1D4:
        // Not a case of the switch.
        label_fatal(ctx, at);
        return;
    }
    ctx.v0() = result;
}
