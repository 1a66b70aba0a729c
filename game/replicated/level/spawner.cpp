// The spawner (type 0x803A): construction (it joins its table at once), teardown with its owned
// arrays, the level reader of versions 0 to 4 and the writer of version 4, the messages that
// recall, suspend, resume, alert and reach its units, three constant operations, its table's own
// copies of the id table's operations and the file's statics.
#include <vector>
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawner.h"
#include "game/session/messages/entries.h"

using namespace spawner;

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u32 VERSION = 4;
constexpr u32 NO_VERSION = 5;  // what the version word holds when the stream gives none
constexpr u32 FIRST_WITH_HANDED = 3, FIRST_WITHOUT_GATE = 2;
constexpr u32 MESSAGE_CASES = 20;  // kinds 0x8027 .. 0x803A
constexpr u16 FIRST_CASE_KIND = 0x8027;
// The most slots a level's spawner may ask for; a block asking for more is refused whole.
constexpr u32 SLOTS_MAX = 4096;
constexpr u32 POINT_BYTES = 8, DEFINITION_BYTES = 16;  // on the stream, per entry

u32 table() { return entry::type803a_objects_by_id; }

template <u32 Off>
void free_array(CpuContext& ctx, u32 o, Field<u32, Off> f) {
    const u32 a = get(o, f);
    if (a != 0) gcall<entry::cxx_operator_delete_array>(ctx, a);
}

void construct(CpuContext& ctx, u32 o) {
    gcall<entry::object_base_ctor>(ctx, o, OBJECT_ID_NONE);
    set(o, oroot::vtable, u32{entry::spawner_vtable});
    set(o, oroot::type_id, TYPE_ID);
    set(o, handed_a, OBJECT_ID_NONE);
    set(o, handed_b, OBJECT_ID_NONE);
    for (u32 off = 0; off < 12; off += 4) wrf(o + position + off, 0.0f);
    for (u32 off = 0; off < 12; off += 4) wrf(o + orientation + off, 0.0f);
    set(o, orientation_w, entry::spawner_start_value.get());
    set(o, point_count, 0u);
    set(o, point_ids, 0u);
    set(o, point_weights, 0u);
    set(o, definition_count, 0u);
    set(o, definition_a, 0u);
    set(o, definition_b, 0u);
    set(o, definition_c, 0u);
    set(o, definition_weights, 0u);
    set(o, period, 0.0f);
    set(o, slot_count, 0u);
    set(o, limit, 0);
    set(o, handed_value, entry::spawner_start_value.get());
    set(o, choice, CHOICE_WEIGHTED);
    set(o, timer, 0.0f);
    set(o, spawned, 0u);
    set(o, cursor, 0u);
    set(o, suspended, u8{0});
    set(o, alert, u8{0});
    set(o, slots, 0u);
    gcall<entry::objmgr_idset_erase>(ctx, o);
    gcall<entry::spawner_table_add>(ctx, table(), o);
}

void destroy(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::spawner_vtable});
    gcall<entry::spawner_table_remove>(ctx, table(), o);
    free_array(ctx, o, point_ids);
    free_array(ctx, o, point_weights);
    free_array(ctx, o, definition_a);
    free_array(ctx, o, definition_b);
    free_array(ctx, o, definition_c);
    free_array(ctx, o, definition_weights);
    free_array(ctx, o, slots);
    gcall<entry::object_dtor>(ctx, o);
}

// A new array of `n` words from `words`.
u32 new_array(CpuContext& ctx, const std::vector<u32>& words) {
    const u32 a = gcall<entry::cxx_operator_new_array>(ctx, (u32)(4 * words.size()));  // never 0
    for (u32 i = 0; i < words.size(); ++i) wr32(a + 4 * i, words[i]);
    return a;
}

// The configuration rows of a block before version 5, read whole before any of it is kept: a slot
// count above the limit, or more points or definitions than the bytes left could hold, refuses
// the block and the spawner keeps what it had.
struct Config {
    u32 at[7];  // position, then orientation
    u32 period, slots, limit, choice, n, m;
    std::vector<u32> ids, weights, a, b, c, def_weights;
};

bool read_config(CpuContext& ctx, u32 o, u32 s, u32 slot, Config& k) {
    for (u32 i = 0; i < 7; ++i) k.at[i] = stream_word_in(ctx, s, slot, rd32(o + position + 4 * i));
    k.period = stream_word_in(ctx, s, slot, rd32(period.at(o)));
    k.slots = stream_word_in(ctx, s, slot, get(o, slot_count));
    k.limit = stream_word_in(ctx, s, slot, (u32)get(o, limit));
    (void)stream_word_in(ctx, s, slot, 0);  // the reserved word
    k.choice = stream_word_in(ctx, s, slot, get(o, choice));
    if (k.slots > SLOTS_MAX) {
        log_printf("spawner %u: a slot count of %u is above %u; the block is not read", get(o, oroot::id), k.slots, SLOTS_MAX);
        return false;
    }
    k.n = stream_word_in(ctx, s, slot, get(o, point_count));
    if (!stream_length_fits(s, (u64)k.n * POINT_BYTES, "spawner points")) return false;
    for (u32 i = 0; i < k.n; ++i) {
        k.ids.push_back(stream_word_in(ctx, s, slot, 0));
        k.weights.push_back(stream_word_in(ctx, s, slot, 0));
    }
    k.m = stream_word_in(ctx, s, slot, get(o, definition_count));
    if (!stream_length_fits(s, (u64)k.m * DEFINITION_BYTES, "spawner definitions")) return false;
    for (u32 i = 0; i < k.m; ++i) {
        k.a.push_back(stream_word_in(ctx, s, slot, 0));
        k.b.push_back(stream_word_in(ctx, s, slot, 0));
        k.c.push_back(stream_word_in(ctx, s, slot, 0));
        k.def_weights.push_back(stream_word_in(ctx, s, slot, 0));
    }
    return true;
}

template <u32 Off>
void replace_array(CpuContext& ctx, u32 o, Field<u32, Off> f, const std::vector<u32>& words) {
    free_array(ctx, o, f);
    set(o, f, new_array(ctx, words));
}

void keep_config(CpuContext& ctx, u32 o, const Config& k) {
    for (u32 i = 0; i < 7; ++i) wr32(o + position + 4 * i, k.at[i]);
    wr32(period.at(o), k.period);
    set(o, slot_count, k.slots);
    free_array(ctx, o, slots);
    set(o, slots, k.slots != 0 ? new_array(ctx, std::vector<u32>(k.slots, FREE_SLOT)) : 0u);
    set(o, timer, get(o, period));
    set(o, limit, (i32)k.limit);
    set(o, choice, k.choice);
    set(o, point_count, k.n);
    if (k.n != 0) {
        replace_array(ctx, o, point_ids, k.ids);
        replace_array(ctx, o, point_weights, k.weights);
    }
    set(o, definition_count, k.m);
    if (k.m != 0) {
        replace_array(ctx, o, definition_a, k.a);
        replace_array(ctx, o, definition_b, k.b);
        replace_array(ctx, o, definition_c, k.c);
        replace_array(ctx, o, definition_weights, k.def_weights);
    }
}

// Versions below 5 carry the configuration (the handed-on words from 3, the value from 4); below 2
// an old gate block follows. The versions compare unsigned, so a word with the top bit set reads
// as new.
void load(CpuContext& ctx, u32 o, u32 s) {
    GuestFrame frame(ctx, 4);
    const u32 slot = frame.at(0);
    const u32 v = stream_word_in(ctx, s, slot, NO_VERSION);
    gcall<entry::object_base_read>(ctx, o, s);
    if (v >= NO_VERSION) return;
    Config k;
    if (!read_config(ctx, o, s, slot, k)) return;
    keep_config(ctx, o, k);
    if (v >= FIRST_WITH_HANDED) {
        gcall<entry::stream_read_u32>(ctx, s, handed_a.at(o));
        gcall<entry::stream_read_u32>(ctx, s, handed_b.at(o));
        if (v == VERSION) gcall<entry::stream_read_u32>(ctx, s, handed_value.at(o));
    }
    if (v < FIRST_WITHOUT_GATE) gcall<entry::presence_read>(ctx, o + GAME_OBJECT_GATE_AT, s);
}

void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::object_base_write>(ctx, o, s);
    gcall<entry::stream_write_vec3>(ctx, s, o + position);
    gcall<entry::stream_write_vec4_f32>(ctx, s, o + orientation);
    gcall<entry::stream_write_f32>(ctx, s, get(o, period));
    gcall<entry::stream_write_u32>(ctx, s, get(o, slot_count));
    gcall<entry::stream_write_u32>(ctx, s, (u32)get(o, limit));
    gcall<entry::stream_write_u32>(ctx, s, 0u);  // the reserved word
    gcall<entry::stream_write_u32>(ctx, s, get(o, choice));
    const u32 n = get(o, point_count);
    gcall<entry::stream_write_u32>(ctx, s, n);
    for (u32 i = 0; i < n; ++i) {
        gcall<entry::stream_write_u32>(ctx, s, rd32(get(o, point_ids) + 4 * i));
        gcall<entry::stream_write_f32>(ctx, s, rdf(get(o, point_weights) + 4 * i));
    }
    const u32 m = get(o, definition_count);
    gcall<entry::stream_write_u32>(ctx, s, m);
    for (u32 i = 0; i < m; ++i) {
        gcall<entry::stream_write_u32>(ctx, s, rd32(get(o, definition_a) + 4 * i));
        gcall<entry::stream_write_u32>(ctx, s, rd32(get(o, definition_b) + 4 * i));
        gcall<entry::stream_write_u32>(ctx, s, rd32(get(o, definition_c) + 4 * i));
        gcall<entry::stream_write_f32>(ctx, s, rdf(get(o, definition_weights) + 4 * i));
    }
    gcall<entry::stream_write_u32>(ctx, s, get(o, handed_a));
    gcall<entry::stream_write_u32>(ctx, s, get(o, handed_b));
    gcall<entry::stream_write_f32>(ctx, s, get(o, handed_value));
}

// Hands the message to every unit of the spawner that still exists (the message stays the
// caller's).
void deliver(CpuContext& ctx, u32 o, u32 m) {
    spawner_for_each_slot(ctx, o, [&](u32, u32 unit) {
        if (unit != 0) gcall_virtual(ctx, unit, VT_UNIT_MESSAGE, m);
    });
}

// A message of `kind` for every unit, given back afterwards; nothing when the pool has none.
void broadcast(CpuContext& ctx, u32 o, u16 kind) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{kind}, 0u, 0u, 0u);
    if (m == 0) return;
    deliver(ctx, o, m);
    gcall<entry::netmsg_release>(ctx, m);
}

void recall_all(CpuContext& ctx, u32 o) {
    if (get(o, slots) == 0 || get(o, slot_count) == 0) return;
    spawner_for_each_slot(ctx, o, [&](u32 record, u32 unit) {
        if (unit != 0) {
            if (const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_RECALL}, 0u, 0u, 0u)) {
                set(m, netmsg::route, root_id(unit, UNIT_FLAVOUR));
                set(m, netmsg::id, get(o, oroot::id));
                gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
            }
        }
        gcall<entry::spawner_release_record>(ctx, o, record);
    });
}

void set_suspended(CpuContext& ctx, u32 o, u8 on) {
    if (get(o, suspended) == on) return;
    set(o, suspended, on);
    broadcast(ctx, o, on != 0 ? MSG_SUSPEND : MSG_RESUME);
}

void set_alert(CpuContext& ctx, u32 o, u8 on) {
    if (get(o, alert) == on) return;
    set(o, alert, on);
    if (on != 0) broadcast(ctx, o, MSG_ALERT);
}
}  // namespace

void spawner_for_each_slot(CpuContext& ctx, u32 o, const std::function<void(u32 record, u32 unit)>& act) {
    LoopBound bound("spawner slots", SLOTS_MAX + 1);
    for (u32 i = 0; get(o, slots) != 0 && i < get(o, slot_count); ++i) {
        bound.step();
        const u32 id = rd32(get(o, slots) + 4 * i);
        if (id == FREE_SLOT) continue;
        const u32 record = id_table_find(entry::spawner_table, id, true, Flavour::game);
        if (record == 0) continue;
        act(record, id_table_find(entry::entity_id_table, get(record, prb::controlled), true, UNIT_FLAVOUR));
    }
}

// a0 object.
GUEST_FUNCTION(spawner_ctor, 0x08AD4754) { construct(ctx, ctx.a0()); }

// a0 object: the complete destructor, and the deleting one that frees it afterwards. Their
// further labels each release the arrays from one point on: the registers there are not known.
GUEST_REGION(spawner_dtor, 0x08AD4830, 0x08AD486C, 0x08AD4878, 0x08AD4884, 0x08AD4890, 0x08AD489C, 0x08AD48A8, 0x08AD48B0) {
    using L = spawner_dtor_label;
    switch (const L at = GUEST_LABEL(spawner_dtor)) {
    case L::at_08AD4830:
        destroy(ctx, ctx.a0());
        break;
    case L::at_08AD486C:
    case L::at_08AD4878:
    case L::at_08AD4884:
    case L::at_08AD4890:
    case L::at_08AD489C:
    case L::at_08AD48A8:
    case L::at_08AD48B0:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(spawner_delete, 0x08AD4938, 0x08AD4974, 0x08AD4980, 0x08AD498C, 0x08AD4998, 0x08AD49A4, 0x08AD49B0, 0x08AD49B8) {
    using L = spawner_delete_label;
    switch (const L at = GUEST_LABEL(spawner_delete)) {
    case L::at_08AD4938: {
        const u32 o = ctx.a0();
        destroy(ctx, o);
        gcall<entry::cxx_operator_delete>(ctx, o);
        break;
    }
    case L::at_08AD4974:
    case L::at_08AD4980:
    case L::at_08AD498C:
    case L::at_08AD4998:
    case L::at_08AD49A4:
    case L::at_08AD49B0:
    case L::at_08AD49B8:
        label_fatal(ctx, at);
    }
}

// a0 spawner: a new cycle, due at once.
GUEST_FUNCTION(spawner_restart_timer, 0x08AD4A48) {
    const u32 o = ctx.a0();
    set(o, timer, get(o, period));
    set(o, spawned, 0u);
}

// a0 ignored (the spawner takes a fresh id); v0 the new spawner.
GUEST_FUNCTION(spawner_create, 0x08AD4A58) {
    const u32 o = gcall<entry::cxx_operator_new>(ctx, size);  // never 0
    gcall<entry::spawner_ctor>(ctx, o);
    ctx.v0() = o;
}

// a0 spawner, a1 stream. Its further labels lie between the rows: the registers there are not known.
GUEST_REGION(spawner_load, 0x08AD5BD0, 0x08AD5C20, 0x08AD5C30, 0x08AD5CBC, 0x08AD5CC8, 0x08AD5D08, 0x08AD5D20, 0x08AD5D2C) {
    using L = spawner_load_label;
    switch (const L at = GUEST_LABEL(spawner_load)) {
    case L::at_08AD5BD0:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AD5C20:
    case L::at_08AD5C30:
    case L::at_08AD5CBC:
    case L::at_08AD5CC8:
    case L::at_08AD5D08:
    case L::at_08AD5D20:
    case L::at_08AD5D2C:
        label_fatal(ctx, at);
    }
}

// a0 spawner, a1 stream: version 4.
GUEST_REGION(spawner_save, 0x08AD5EC8, 0x08AD5F74, 0x08AD5F90) {
    using L = spawner_save_label;
    switch (const L at = GUEST_LABEL(spawner_save)) {
    case L::at_08AD5EC8:
        save(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AD5F74:  // inside the two array loops: the registers there are not known
    case L::at_08AD5F90:
        label_fatal(ctx, at);
    }
}

// a0 spawner, a1 message; v0 1 when handled. Kinds 0x8027 to 0x803A go through the image's table
// of cases (which kind takes which case is the image's); every other kind to the base handler.
GUEST_REGION(spawner_handle_message, 0x08AD607C, 0x08AD60C0, 0x08AD60CC, 0x08AD60D0, 0x08AD60D8, 0x08AD60E0, 0x08AD60F0, 0x08AD60FC, 0x08AD6104, 0x08AD6114, 0x08AD6120, 0x08AD6134) {
    using L = spawner_handle_message_label;
    L at = GUEST_LABEL(spawner_handle_message);
    const u32 o = ctx.a0(), m = ctx.a1();
    if (at == L::at_08AD607C) {
        const u32 k = (u32)get(m, netmsg::kind) - FIRST_CASE_KIND;
        if (k >= MESSAGE_CASES) {
            ctx.v0() = gcall<entry::object_handle_base_message>(ctx, o, m);
            return;
        }
        at = GUEST_LABEL_AT(spawner_handle_message, entry::spawner_message_cases, k);
        u32 result = 1;
        switch (at) {
        case L::at_08AD60C0: gcall<entry::spawner_recall_all>(ctx, o); break;
        case L::at_08AD60D8: gcall<entry::spawner_set_suspended>(ctx, o, 1u); break;
        case L::at_08AD60F0: gcall<entry::spawner_set_suspended>(ctx, o, 0u); break;
        case L::at_08AD60FC: gcall<entry::spawner_set_alert>(ctx, o, 1u); break;
        case L::at_08AD6114: gcall<entry::spawner_set_alert>(ctx, o, 0u); break;
        case L::at_08AD6120: result = gcall<entry::object_handle_base_message>(ctx, o, m); break;
        case L::at_08AD6134: gcall<entry::spawner_forward_message>(ctx, o, m); break;
        // A table word naming no case.
        case L::at_08AD607C:
        case L::at_08AD60CC:
        case L::at_08AD60D0:
        case L::at_08AD60E0:
        case L::at_08AD6104:
            label_fatal(ctx, at);
        }
        ctx.v0() = result;
        return;
    }
    switch (at) {
    case L::at_08AD60CC:  // the exit: the case has left its answer in v0
    case L::at_08AD60D0:
        break;
    // The cases and their continuations entered from outside: where the spawner and the message
    // are kept there is not known.
    case L::at_08AD607C:
    case L::at_08AD60C0:
    case L::at_08AD60D8:
    case L::at_08AD60E0:
    case L::at_08AD60F0:
    case L::at_08AD60FC:
    case L::at_08AD6104:
    case L::at_08AD6114:
    case L::at_08AD6120:
    case L::at_08AD6134:
        label_fatal(ctx, at);
    }
}

// a0 spawner: every unit that exists is told to go, and every slot whose record exists is freed.
GUEST_REGION(spawner_recall_all, 0x08AD654C, 0x08AD6594) {
    using L = spawner_recall_all_label;
    switch (const L at = GUEST_LABEL(spawner_recall_all)) {
    case L::at_08AD654C:
        recall_all(ctx, ctx.a0());
        break;
    case L::at_08AD6594:  // inside the slot walk: the registers there are not known
        label_fatal(ctx, at);
    }
}

// a0 spawner, a1 the new value (low byte): a change tells every unit (0x8028 on, 0x8029 off).
GUEST_REGION(spawner_set_suspended, 0x08AD6338, 0x08AD63AC) {
    using L = spawner_set_suspended_label;
    switch (const L at = GUEST_LABEL(spawner_set_suspended)) {
    case L::at_08AD6338:
        set_suspended(ctx, ctx.a0(), (u8)ctx.a1());
        break;
    case L::at_08AD63AC:
        label_fatal(ctx, at);
    }
}

// a0 spawner, a1 the new value (low byte): switching it on tells every unit (0x802A).
GUEST_REGION(spawner_set_alert, 0x08AD6224, 0x08AD6260, 0x08AD62B8) {
    using L = spawner_set_alert_label;
    switch (const L at = GUEST_LABEL(spawner_set_alert)) {
    case L::at_08AD6224:
        set_alert(ctx, ctx.a0(), (u8)ctx.a1());
        break;
    case L::at_08AD6260:
    case L::at_08AD62B8:
        label_fatal(ctx, at);
    }
}

// a0 spawner, a1 message: to every unit that exists, neither copied nor given back.
GUEST_REGION(spawner_forward_message, 0x08AD6148, 0x08AD6190) {
    using L = spawner_forward_message_label;
    switch (const L at = GUEST_LABEL(spawner_forward_message)) {
    case L::at_08AD6148:
        deliver(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AD6190:
        label_fatal(ctx, at);
    }
}

// a0 spawner: the object model's refresh of its state bit.
GUEST_FUNCTION(spawner_refresh, 0x08AD66AC) { gcall<entry::object_state_bit_refresh>(ctx, ctx.a0()); }

// a0 object: the class's constant answers, each in its own slot of the image's tables.
GUEST_FUNCTION(spawner_const_one_a, 0x08BF10DC) { ctx.v0() = 1; }
GUEST_FUNCTION(spawner_const_one_b, 0x08BF10E4) { ctx.v0() = 1; }
GUEST_FUNCTION(spawner_const_zero, 0x08BF10EC) { ctx.v0() = 0; }

// The table's copies: remove (a0 table, a1 spawner; v0 1 when unlinked or marked), init (a0
// table, a1 size exponent), add (a0 table, a1 spawner: nothing when its id is held already or it
// is being removed) and find (a0 table, a1 id, a2 byte: pass over spawners being removed).
GUEST_REGION(spawner_table_remove, 0x08BF1008, 0x08BF1068, 0x08BF1084, 0x08BF1098, 0x08BF10B0, 0x08BF10D4) {
    using L = spawner_table_remove_label;
    switch (const L at = GUEST_LABEL(spawner_table_remove)) {
    case L::at_08BF1008:
        id_instance::remove<Flavour::game>(ctx);
        break;
    case L::at_08BF1068:
    case L::at_08BF1084:
    case L::at_08BF1098:
    case L::at_08BF10B0:
    case L::at_08BF10D4:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(spawner_table_init, 0x08BF10F4) { id_instance::init(ctx); }
GUEST_REGION(spawner_table_add, 0x08BF1164, 0x08BF11CC) {
    using L = spawner_table_add_label;
    switch (const L at = GUEST_LABEL(spawner_table_add)) {
    case L::at_08BF1164:
        id_instance::insert<Flavour::game>(ctx);
        break;
    case L::at_08BF11CC:  // after the node's allocation: which register holds it is not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(spawner_table_find, 0x08BF1220, 0x08BF1280) {
    using L = spawner_table_find_label;
    switch (const L at = GUEST_LABEL(spawner_table_find)) {
    case L::at_08BF1220:
        id_instance::find<Flavour::game>(ctx);
        break;
    case L::at_08BF1280:
        label_fatal(ctx, at);
    }
}

// The colours, the registry-A record and the table of 4 buckets, whose nodes and bucket array go
// back at exit (the spawners they name are left alone).
GUEST_STATIC_INIT(spawner_statics, 0x08AD66C8, 0x08AD68A4, 0x08AD68C4, 0x08AD6830, 0x08AD6868) {
    if (!construct) {
        if (get(table(), idtab::buckets) != 0) id_table_destroy(ctx, table());
        return;
    }
    store_scaled_colours(entry::spawner_colours, entry::spawner_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::spawner_type_record}, u32{TYPE_ID}, u32{entry::spawner_descriptor},
                                    guest_entry_address(entry::spawner_create), 0u);
    gcall<entry::spawner_table_init>(ctx, table(), TABLE_EXPONENT);
}
