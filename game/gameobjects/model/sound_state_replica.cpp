// The display copy of type 19: a model object that follows its sender's state number and plays
// the sound each change of state calls for. Nine sound ids arrive with the create message; the
// image's table of seven action addresses picks what a change to each state does, and states 4
// and 5 keep a positioned sound looping for as long as they last.
#include "game/gameobjects/common/entries.h"
#include "game/effects/entries.h"
#include "game/engine/engine.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/sound/cues/entries.h"
#include "game/replicated/base/entries.h"

namespace {
constexpr u32 KIND_STATE = 108, KIND_CREATE = 109;
constexpr u32 TYPE = 19;
// The table of live copies reads the id through the own table's word 16 bytes before its
// address point (the replicated part).
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr VOff TAKES_UPDATES = 0x38_vb;
constexpr VOff HANDLE_MESSAGE = 0x00_vb;

namespace ssrep {
constexpr Field<u32, 0> vtable;
constexpr u32 SOUNDS = 4;  // nine sound ids, 0 = none
constexpr u32 SOUND_COUNT = 9;
constexpr Field<i32, 40> state;
constexpr Field<i32, 44> channel;  // -1 = none
constexpr u32 model_at = 48;
constexpr u32 replicated_at = 316;
constexpr u32 size = 352;
static_assert(fields_fit(model_at, vtable, state, channel));
static_assert(SOUNDS + 4 * SOUND_COUNT == state.offset);
static_assert(replicated_at == model_at + mobj::size);
}  // namespace ssrep

// The payload after the snapshot record.
namespace sspay {
constexpr Field<i32, 68> state;
constexpr u32 SOUNDS = 72;  // create message only
constexpr u32 STATE_SIZE = 72, CREATE_SIZE = SOUNDS + 4 * ssrep::SOUND_COUNT;
static_assert(STATE_SIZE == mostate::size + 4 && CREATE_SIZE == 108);
}  // namespace sspay

// The sounds the class plays: which index of the nine each use takes.
constexpr u32 LOOP_IN_4 = 1, LOOP_IN_5 = 4;
constexpr u32 HIGHEST_ACTION_STATE = 6;  // the action table's last index
constexpr u32 POSITIONED = 1, UNPOSITIONED = 0;

u32 sound_id(u32 o, u32 i) { return rd32(o + ssrep::SOUNDS + 4 * i); }
u32 model_of(u32 o) { return o + ssrep::model_at; }

void set_final_tables(u32 o) {
    set(o + ssrep::replicated_at, oroot::vtable, entry::sound_state_replica_replicated_vtable);
    set(model_of(o), mobj::vtable, entry::sound_state_replica_model_vtable);
    set(o, ssrep::vtable, entry::sound_state_replica_vtable);
}

void stop(CpuContext& ctx, u32 o) {
    if (get(o, ssrep::channel) == -1) return;
    gcall<entry::sound_channel_release>(ctx, ssrep::channel.at(o));
    set(o, ssrep::channel, -1);
}

// The channel the play takes is switched to 3D (or not) through the channel start, which takes
// that switch with the channel: the landed name of the routine the class calls.
void play(CpuContext& ctx, u32 o, u32 i, u32 positioned) {
    const u32 id = sound_id(o, i);
    if (id == 0) return;
    stop(ctx, o);
    const u32 pos = gcall_virtual(ctx, model_of(o), mobj::vslot::position);
    const float f = entry::sound_state_play_distance.get();
    const i32 ch = (i32)gcall<entry::sound_channel_play>(ctx, id, pos, f, f);
    set(o, ssrep::channel, ch);
    if (ch != -1) gcall<entry::sound_channel_start>(ctx, (u32)ch, positioned);
}

void update_sound(CpuContext& ctx, u32 o) {
    const i32 ch = get(o, ssrep::channel);
    if (ch != -1 && gcall<entry::sound_channel_is_playing>(ctx, (u32)ch) != 0) {
        const u32 pos = gcall_virtual(ctx, model_of(o), mobj::vslot::position);
        gcall<entry::sound_channel_set_position>(ctx, (u32)ch, pos, (u32)entry::effect_channel_position_flag.get());
        return;
    }
    switch (get(o, ssrep::state)) {
    case 4: play(ctx, o, LOOP_IN_4, POSITIONED); break;
    case 5: play(ctx, o, LOOP_IN_5, POSITIONED); break;
    default: stop(ctx, o); break;
    }
}

void construct(CpuContext& ctx, u32 o) {
    const u32 rep = o + ssrep::replicated_at, model = model_of(o);
    gcall<entry::replicated_base_ctor>(ctx, rep, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, model, entry::sound_state_replica_model_vtt);
    set(model, mobj::vtable, entry::sound_state_replica_model_vtable);
    set(o, ssrep::vtable, entry::sound_state_replica_vtable);
    set(o, ssrep::channel, -1);
    set(o, ssrep::state, 0);
    set(rep, oroot::flags, (get(rep, oroot::flags) & ~oroot::TYPE_MASK) | TYPE);
    set(rep, oroot::vtable, entry::sound_state_replica_replicated_vtable);
    if (gcall_virtual(ctx, rep, TAKES_UPDATES) != 0) gcall<entry::objmgr_update_set_add>(ctx, model);
    else set(model, sroot::flags, get(model, sroot::flags) | 1u);
    gcall<entry::class_27b60_table_insert>(ctx, entry::sound_state_replica_table, o);
}

void destroy(CpuContext& ctx, u32 o) {
    set_final_tables(o);
    stop(ctx, o);
    const u32 rep = o + ssrep::replicated_at, model = model_of(o);
    gcall_virtual(ctx, rep, TAKES_UPDATES);  // asked, as the class does; the answer is not used
    gcall<entry::objmgr_update_set_remove>(ctx, model, 0u);
    set(model, sroot::flags, get(model, sroot::flags) & ~1u);
    gcall<entry::class_27b60_table_remove>(ctx, entry::sound_state_replica_table, o);
    gcall<entry::model_object_dtor>(ctx, model, entry::sound_state_replica_model_vtt);
    replicated_base_teardown(ctx, rep);
}

u32 handle_message(CpuContext& ctx, u32 o, u32 m) {
    if (m == 0) return 0;
    const u32 kind = get(m, netmsg::kind);
    if (kind != KIND_STATE && kind != KIND_CREATE) return 0;
    // A payload too short for its kind is taken and changes nothing.
    if (!netmsg::payload_holds(m, kind == KIND_CREATE ? sspay::CREATE_SIZE : sspay::STATE_SIZE)) return 1;
    const u32 p = get(m, netmsg::payload);
    if (kind == KIND_CREATE)
        for (u32 i = 0; i < ssrep::SOUND_COUNT; ++i) wr32(o + ssrep::SOUNDS + 4 * i, rd32(p + sspay::SOUNDS + 4 * i));
    gcall<entry::sound_state_replica_set_state>(ctx, o, (u32)get(p, sspay::state));
    gcall<entry::model_object_apply_state>(ctx, model_of(o), p, 1u, u2f(get(m, netmsg::time)));
    return 1;
}
}  // namespace

// a0 = create message or 0. The new copy's handler takes the message.
GUEST_REGION(type19_create_from_message, 0x08878480, 0x088784C0) {
    using L = type19_create_from_message_label;
    switch (GUEST_LABEL(type19_create_from_message)) {
    case L::at_08878480: {
        const u32 m = ctx.a0();
        if (m == 0) break;
        const u32 o = gcall<entry::cxx_operator_new>(ctx, ssrep::size);  // never 0
        construct(ctx, o);
        gcall_virtual(ctx, o, HANDLE_MESSAGE, m);
        break;
    }
    case L::at_088784C0:  // the epilogue: nothing is left to do
        break;
    }
}

// a0 = object.
GUEST_REGION(sound_state_replica_ctor, 0x088780B0, 0x08878154) {
    using L = sound_state_replica_ctor_label;
    switch (const L at = GUEST_LABEL(sound_state_replica_ctor)) {
    case L::at_088780B0:
        construct(ctx, ctx.a0());
        break;
    case L::at_08878154:  // the table insertion: where the object and the node are held is not known
        label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(sound_state_replica_dtor, 0x08878188) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(sound_state_replica_delete, 0x0887824C) {
    const u32 o = ctx.a0();
    destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

// a0 = object: the frame's sound step.
GUEST_REGION(sound_state_replica_update_sound, 0x08878318, 0x0887837C) {
    using L = sound_state_replica_update_sound_label;
    switch (GUEST_LABEL(sound_state_replica_update_sound)) {
    case L::at_08878318: update_sound(ctx, ctx.a0()); break;
    case L::at_0887837C: break;  // the epilogue
    }
}

// a0 = object, a1 = message. v0 = 1 for a state or create message (a short one changes
// nothing), else 0.
GUEST_REGION(sound_state_replica_handle_message, 0x088783CC, 0x08878400, 0x08878448) {
    using L = sound_state_replica_handle_message_label;
    switch (const L at = GUEST_LABEL(sound_state_replica_handle_message)) {
    case L::at_088783CC:
        ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08878400:  // the tail for any other kind: the answer is 0
        ctx.v0() = 0;
        break;
    case L::at_08878448:  // the state and snapshot step: where the payload is held is not known
        label_fatal(ctx, at);
    }
}

// a0 = object, a1 = new state (from the message: any i32). A change between two states 1 to 6
// goes on at the address the image's action table holds for the new state; each action reads
// the old state from the object, which still holds it. An action of this routine is entered
// with a0 = object, a1 = new state, and so is an address of the table that is none of them.
GUEST_REGION(sound_state_replica_set_state, 0x088784E8, 0x08878544, 0x0887854C, 0x08878554, 0x08878558, 0x0887855C, 0x0887856C, 0x088785A0, 0x088785AC, 0x088785C4, 0x088785D4) {
    using L = sound_state_replica_set_state_label;
    const u32 o = ctx.a0();
    const i32 s = (i32)ctx.a1();
    const i32 old = get(o, ssrep::state);
    L at = GUEST_LABEL(sound_state_replica_set_state);
    if (at == L::at_088784E8) {
        if (s == old) return;
        // A negative state compares as a large one: it is only stored.
        if (s == 0 || old == 0 || (u32)s > HIGHEST_ACTION_STATE) {
            set(o, ssrep::state, s);
            return;
        }
        const u32 target = rd32(entry::sound_state_transitions + 4 * (u32)s);
        switch (static_cast<L>(target & GUEST_ADDR_MASK)) {
        case L::at_08878544:
        case L::at_08878554:
        case L::at_08878558:
        case L::at_0887856C:
        case L::at_088785A0:
        case L::at_088785C4:
        case L::at_088785D4:
            at = static_cast<L>(target & GUEST_ADDR_MASK);
            break;
        default:
            gcall_addr(ctx, target, o, (u32)s);
            return;
        }
    }
    switch (at) {
    case L::at_088784E8:  // handled above
        break;
    case L::at_08878544:
        play(ctx, o, 2, UNPOSITIONED);
        set(o, ssrep::state, s);
        break;
    case L::at_08878554:
        set(o, ssrep::state, s);
        break;
    case L::at_08878558:  // the state stays as it was
        break;
    case L::at_0887856C:
        play(ctx, o, old == 2 || old == 3 ? (s == 2 ? 7u : 6u) : 5u, UNPOSITIONED);
        set(o, ssrep::state, s);
        break;
    case L::at_088785A0:
        if (old == 5) stop(ctx, o);
        else play(ctx, o, 0, UNPOSITIONED);
        set(o, ssrep::state, s);
        break;
    case L::at_088785C4:
        if (old == 4) stop(ctx, o);
        else play(ctx, o, 3, UNPOSITIONED);
        set(o, ssrep::state, s);
        break;
    case L::at_088785D4:  // plays, and the state stays as it was
        play(ctx, o, 8, UNPOSITIONED);
        break;
    // Inside the actions: what the registers hold there is not known.
    case L::at_0887854C:
    case L::at_0887855C:
    case L::at_088785AC:
        label_fatal(ctx, at);
    }
}

// a0 = object, a1 = sound index 0 to 8, a2 = byte: 1 positions the sound in 3D.
GUEST_REGION(sound_state_replica_play, 0x088785EC, 0x0887861C) {
    using L = sound_state_replica_play_label;
    switch (GUEST_LABEL(sound_state_replica_play)) {
    case L::at_088785EC: play(ctx, ctx.a0(), ctx.a1(), ctx.a2() & 0xFFu); break;
    case L::at_0887861C: break;  // the epilogue
    }
}

// a0 = object: its channel goes back.
GUEST_FUNCTION(sound_state_replica_stop, 0x08878690) { stop(ctx, ctx.a0()); }

// The file's colour copies and the table of live copies.
GUEST_STATIC_INIT(sound_state_replica_file_statics, 0x088786D4, 0x0887888C, 0x088788AC, 0x08878818, 0x08878850) {
    if (construct) {
        store_scaled_colours(entry::sound_state_replica_colours, entry::sound_state_replica_colour_scale);
        gcall<entry::class_27b60_table_init>(ctx, entry::sound_state_replica_table, TABLE_EXPONENT);
    } else {
        id_table_destroy(ctx, entry::sound_state_replica_table);
    }
}
