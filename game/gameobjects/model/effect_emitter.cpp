// ReplicatedEffectEmitter (type 33): construction and teardown, its record, the start, stop and
// re-trigger cycle, its messages (2, 3, 4) and the kind-159 list that switches sets of emitters.
#include "game/engine/streams.h"
#include "game/gameobjects/common/entries.h"
#include <cmath>
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/gameobjects/model/emitters.h"
#include "game/session/online/entries.h"
#include "game/replicated/base/entries.h"

namespace {
// The two bytes of the object handle read from the stream that say whether the emitter runs.
namespace read_handle {
// Load wants both bytes non-zero from version 11 on. It zeroes the handle beforehand, so bytes
// that are not filled in count as off.
constexpr Field<u8, 8> byte8;
constexpr Field<u8, 9> byte9;
}  // namespace read_handle

constexpr Flavour S = Flavour::shared;
// This slot, VT_INIT and VT_SPAWN are called on the emitter pointer itself, while VT_TAKES_UPDATES
// goes through base(em), which has its own vtable. Mixing up the two pointers would call through
// the wrong table.
constexpr VOff VT_AFTER_STOP = 0x08_vb;
constexpr VOff VT_INIT = 0x1C_vb;
constexpr VOff VT_SPAWN = 0x30_vb;
constexpr VOff VT_TAKES_UPDATES = 0x38_vb;  // of the ReplicatedObject part
// KIND_STOP ends the effect at once, whereas KIND_OFF goes through set_active and lets a running
// effect play out.
constexpr u32 KIND_STOP = 2, KIND_ON = 3, KIND_OFF = 4;
constexpr u32 SPAWN_FLAGS = 15;

u32 params(u32 em) { return em + remit::params; }
u32 base(u32 em) { return em + remit::base; }
// value_a and value_b are the two ends of the random re-trigger delay. A value_b of 0 also marks
// an emitter that does not re-trigger: set_active and load then skip enrol, and start resumes from
// the saved time instead of a random one.
float value_a(u32 em) { return get(params(em), eparams::value_a); }
float value_b(u32 em) { return get(params(em), eparams::value_b); }
u32 pflags(u32 em) { return get(params(em), eparams::flags); }

// Every call takes a number from the shared main generator, so an added or dropped call shifts
// what later draws receive.
float rng_fraction(float scale) { return u32_to_f32(game_rng_draw(entry::rng_main)) * scale; }

bool takes_updates(CpuContext& ctx, u32 em) { return gcall_virtual(ctx, base(em), VT_TAKES_UPDATES) != 0; }

// Joins the update set, or marks that it waits to, unless already there.
void enrol(CpuContext& ctx, u32 em) {
    // The lookup goes by the id in the ReplicatedObject part; returning here keeps an emitter from
    // being added twice.
    if (keyed_lists_find(ctx, entry::update_objects, get(base(em), oroot::id), true, S) != 0) return;
    if (takes_updates(ctx, em)) gcall<entry::objmgr_update_set_add>(ctx, em);
    else set(em, remit::base_flags, get(em, remit::base_flags) | 1u);
}

void set_state(CpuContext& ctx, u32 em, bool on) { gcall<entry::object_set_state_bit>(ctx, base(em), on ? 1u : 0u); }

u32 live_instance(CpuContext& ctx, u32 em) {
    return gcall<entry::keyed_table_get_constructed>(ctx, entry::effect_table, get(em, remit::effect_handle));
}

// Stopping gently keeps the handle while the effect runs out, so that update can notice its end
// and draw the next delay. Stopping at once drops the handle immediately. Either way the delay is
// cleared and the state bit goes off, even when there is no effect.
void stop(CpuContext& ctx, u32 em, bool at_once) {
    set(em, remit::retrigger_delay, 0.0f);
    set_state(ctx, em, false);
    if (get(em, remit::effect_handle) == 0) return;
    const u32 inst = live_instance(ctx, em);
    if (inst != 0) gcall<entry::effect_stop>(ctx, inst, at_once ? 1u : 0u);
    // A handle whose instance is already gone is cleared in the gentle case too, since nothing is
    // left to wait for.
    if (inst == 0 || at_once) set(em, remit::effect_handle, 0u);
}

void start(CpuContext& ctx, u32 em) {
    // The old effect is ended first because its handle is overwritten below. This also switches
    // the state bit off; it comes back on only once the spawn call has been made.
    if (get(em, remit::effect_handle) != 0) stop(ctx, em, true);
    set(em, remit::retrigger_delay, 0.0f);
    const u32 p = params(em);
    const u32 def = gcall<entry::effect_table_find>(ctx, get(p, eparams::effect_key));
    float elapsed = get(em, remit::elapsed);
    // A saved time is carried on only for emitters that do not re-trigger and whose effect
    // definition was found.
    if (elapsed > 0.0f && value_b(em) == 0.0f && def != 0) {
        const float duration = get(def, emitted_def::duration);
        if ((get(def, emitted_def::flags) & emitted_def::LOOPS) != 0) {
            // A looping effect resumes within its current round: 7.5 elapsed with a duration of 2
            // gives 1.5. An exact multiple gives 0, and a duration of 0 gives NaN; both fail the
            // elapsed test further down, so no age is set.
            elapsed = std::fmod(elapsed, duration);
            set(em, remit::elapsed, elapsed);
        } else if (!(duration > elapsed)) {
            set_state(ctx, em, false);  // the saved effect has already played out (a NaN duration too)
            return;
        }
    }
    // The spawn call takes the address of the volume, or 0 when the parameters hold none.
    const u32 volume = get(p, eparams::volume_kind) != 0 ? p + eparams::volume : 0u;
    set(em, remit::effect_handle,
        gcall_virtual(ctx, em, VT_SPAWN, em + remit::position, em + remit::rotation, get(p, eparams::effect_key), volume));
    set_state(ctx, em, true);
    // The on state has been set by now and stays set even if no instance is found; only the
    // per-instance settings below are skipped.
    const u32 inst = gcall<entry::keyed_table_get>(ctx, entry::effect_table, get(em, remit::effect_handle));
    if (inst == 0) return;
    for (u32 off = 0; off < 12; off += 4) {
        wr32(inst + emitted::vector_a + off, rd32(p + eparams::vector_a + off));
        wr32(inst + emitted::vector_b + off, rd32(p + eparams::vector_b + off));
    }
    set(inst, emitted::inst_flags, get(inst, emitted::inst_flags) | emitted::INST_FROM_EMITTER);
    // Each of the three setters is called with 0 as well as 1, so a cleared flag is passed on too.
    // The extra value differs: without its flag the instance's own value is left alone.
    const u32 f = get(p, eparams::flags);
    gcall<entry::effect_base_set_always_visible>(ctx, inst, (f & eparams::FLAG_LAYER) != 0 ? 1u : 0u);
    gcall<entry::effect_base_set_layer2>(ctx, inst, (f & eparams::FLAG_OPTION_B) != 0 ? 1u : 0u);
    gcall<entry::effect_base_set_layer4>(ctx, inst, (f & eparams::FLAG_OPTION_C) != 0 ? 1u : 0u);
    if ((f & eparams::FLAG_EXTRA) != 0) {
        set(inst, emitted::extra, get(p, eparams::extra));
        gcall<entry::effect_apply_extra>(ctx, inst);
    }
    // The comparison is negated so that a NaN elapsed time also leaves here, with the effect at
    // its beginning.
    if (def == 0 || !(get(em, remit::elapsed) > 0.0f)) return;
    const float duration = get(def, emitted_def::duration);
    // For a re-triggering emitter the saved time merely decides that an age is set; its amount is
    // replaced by a random share of the duration. The result is stored, so later re-triggers pass
    // through here again while it is above 0.
    if (value_b(em) != 0.0f) set(em, remit::elapsed, rng_fraction(entry::emitter_start_rng_scale.get()) * duration);
    // The age is handed over as a fraction of the duration: 1.5 elapsed out of 6 gives 0.25.
    gcall<entry::effect_set_age>(ctx, inst, get(em, remit::elapsed) / duration);
}

// Runs in two phases, told apart by the handle: while it is set, wait for the effect to end; once
// it is 0, count the delay down and start again.
void update(CpuContext& ctx, u32 em) {
    if (get(em, remit::effect_handle) != 0) {
        if (live_instance(ctx, em) != 0) return;
        set(em, remit::effect_handle, 0u);
        // With value_a 2, value_b 6 and a fraction of 0.25 the delay is 2 + 0.25 * 4 = 3.
        const float a = value_a(em), r = rng_fraction(entry::emitter_update_rng_scale.get());
        set(em, remit::retrigger_delay, a + r * (value_b(em) - a));
        // The countdown begins with the next step, so this frame's time is not taken off the new
        // delay.
        return;
    }
    const float left = get(em, remit::retrigger_delay) - entry::game_delta.get();
    set(em, remit::retrigger_delay, left);
    // Start resets the delay to 0, so if the spawn yields no handle, the next step tries again.
    if (left <= 0.0f) start(ctx, em);
}

void set_active(CpuContext& ctx, u32 em, bool on) {
    const u32 inst = live_instance(ctx, em);
    if (!on) {
        // Only a running effect is stopped (and let run out); one that is finishing, or none at
        // all, is left as it is: its handle and the re-trigger delay stay for the update.
        if (inst != 0 && get(inst, emitted::state) == 0) stop(ctx, em, false);
        // Stop has already done this for a running effect, but the state must also go off when
        // stop was not called.
        set_state(ctx, em, false);
        return;
    }
    // An effect that is already running is not restarted, so repeated on messages do not make it
    // jump back. One that is finishing is replaced.
    if (inst == 0 || get(inst, emitted::state) != 0) start(ctx, em);
    // Needed when start is skipped, and also when start left early with the state off because the
    // saved effect had played out.
    set_state(ctx, em, true);
    if (value_b(em) != 0.0f) enrol(ctx, em);
}


// Returns whether the record leaves the emitter active.
bool read_old_block(CpuContext& ctx, u32 em, u32 s) {
    const u32 p = params(em);
    GuestFrame frame(ctx, eblock::size);
    const u32 b = frame.at(0);
    // The block is cleared first, so any part the stream read leaves unfilled is taken as 0.
    for (u32 off = 0; off < eblock::size; off += 4) wr32(b + off, 0);
    gcall_virtual(ctx, s, 0x08_vb, eblock::size, b);
    // The volume follows the fixed block in the stream, so these two reads must keep their order.
    gcall<entry::emit_volume_read>(ctx, p + eparams::volume, s);
    for (u32 off = 0; off < 12; off += 4) {
        wr32(em + remit::position + off, rd32(b + eblock::position + off));
        wr32(p + eparams::vector_a + off, rd32(b + eblock::vector_a + off));
        wr32(p + eparams::vector_b + off, rd32(b + eblock::vector_b + off));
    }
    quat_matrix_put(em + remit::rotation, quat_unpack_10bit(get(b, eblock::rotation), entry::emitter_old_unpack_scale.get(),
                                                           entry::emitter_old_unpack_offset.get(),
                                                           entry::emitter_old_unpack_unit.get()));
    set(p, eparams::effect_key, get(b, eblock::effect_key));
    set(em, remit::elapsed, get(b, eblock::elapsed));
    wr32(eparams::value_a.at(p), get(b, eblock::value_a));
    wr32(eparams::value_b.at(p), get(b, eblock::value_b));
    // The three option bits are OR-ed into the parameter flags, so bits already set there survive.
    // Bit 0 is not copied but returned as the active state.
    const u32 f = get(b, eblock::flags);
    set(p, eparams::flags, get(p, eparams::flags) | (f & (eparams::FLAG_LAYER | eparams::FLAG_OPTION_B | eparams::FLAG_OPTION_C)));
    return (f & 1u) != 0;
}

// Versions below 8 carry nothing; above 11 read as 11.
void load(CpuContext& ctx, u32 em, u32 s) {
    // The first word of the frame receives the version, and the 12 bytes after it the object
    // handle.
    GuestFrame frame(ctx, 16);
    const u32 handle = frame.at(4);
    for (u32 off = 0; off < 12; off += 4) wr32(handle + off, 0);
    const u32 version = stream_word_in(ctx, s, frame.at(0), 0);
    if (version >= 9) gcall<entry::object_base_peek>(ctx, s, handle);
    bool active = false;
    if (version >= 10) {
        gcall<entry::emitter_params_load>(ctx, params(em), s, em + remit::position, em + remit::rotation);
        gcall<entry::stream_read_u32>(ctx, s, remit::elapsed.at(em));
        // Version 11 takes the active state from the handle, version 10 from the parameter flags,
        // and versions 8 and 9 from bit 0 of the old block. Version 9 reads a handle as well but
        // does not use it.
        active = version >= 11 ? get(handle, read_handle::byte8) != 0 && get(handle, read_handle::byte9) != 0
                               : (pflags(em) & eparams::FLAG_ACTIVE) != 0;

    } else if (version >= 8) {
        active = read_old_block(ctx, em, s);
    }
    // The loaded state is written straight into the flags and STATE_INIT is cleared. No effect is
    // spawned here; effect_emitter_start_if_active does that separately.
    const u32 b = base(em);
    set(b, oroot::flags, (get(b, oroot::flags) & ~(oroot::STATE_ON | oroot::STATE_INIT)) | (active ? oroot::STATE_ON : 0u));
    if (value_b(em) != 0.0f && active) enrol(ctx, em);
}

// A kind-159 payload is {count, ids}: the count is taken only as far as the payload holds ids.
void apply_active_list(CpuContext& ctx, u32 m) {
    const u32 payload = get(m, netmsg::payload);
    if (payload == 0) return;
    const u32 size = get(m, netmsg::size);
    // Four bytes go to the count and four to each id, rounded down: a payload of 14 bytes has room
    // for 2 ids, so a count of 5 is cut to 2. The size check keeps the unsigned subtraction from
    // wrapping.
    const u32 room = size >= 4 ? (size - 4) / 4 : 0u;
    u32 count = rd32(payload);
    if (count > room) {
        log_printf("effect emitters: list of %u ids in a payload of %u bytes, cut to %u", count, size, room);
        count = room;
    }
    const u32 ids = payload + 4;
    // Every emitter in the table is visited, not just the listed ones, because those missing from
    // the list have to be switched off. An empty list therefore switches off all that take
    // updates, while a null payload changes nothing.
    IdTableWalk walk(ctx, entry::effect_emitter_table, entry::effect_emitter_table_iter_next, "effect emitter walk");
    while (const u32 em = walk.next()) {
        const u32 id = root_id(em, S);
        bool listed = false;
        // The scan ends at the first match, so duplicate ids do no harm; the cost grows with
        // emitters times ids.
        for (u32 i = 0; i < count && !listed; ++i) listed = rd32(ids + 4 * i) == id;
        if (listed) {
            if (takes_updates(ctx, em)) continue;
            const u32 def = gcall<entry::effect_table_find>(ctx, get(params(em), eparams::effect_key));
            // Only looping effects are switched on by the list. A listed emitter with a one-shot
            // or unknown effect keeps its state.
            if (def != 0 && (get(def, emitted_def::flags) & emitted_def::LOOPS) != 0) set_state(ctx, em, true);
        } else if (takes_updates(ctx, em)) {
            set_state(ctx, em, false);
        }
    }
}

// The ReplicatedObject part is built first, with no id; the real id goes to the second
// constructor. The emitter's own vtables are written after both calls so that they are the ones
// that remain.
void construct(CpuContext& ctx, u32 em, u32 id) {
    gcall<entry::replicated_base_ctor>(ctx, base(em), remit::BASE_ID_NONE);
    gcall<entry::object_virtual_ctor_id>(ctx, em, entry::effect_emitter_vtt, id);
    set(em, remit::vtable, entry::effect_emitter_vtable);
    wr32(base(em), entry::effect_emitter_replicated_vtable);
    set(em, remit::effect_handle, 0u);
    gcall<entry::emitter_params_ctor>(ctx, params(em));
    set(em, remit::elapsed, 0.0f);
    set(em, remit::retrigger_delay, 0.0f);
    wr16(base(em) + 8, remit::TYPE_ID);
    // Inserted last, when the handle, parameters and timers are set, so that a walk over the table
    // finds a complete emitter.
    gcall<entry::effect_emitter_table_insert>(ctx, entry::effect_emitter_table, em);
}

void destruct(CpuContext& ctx, u32 em) {
    set(em, remit::vtable, entry::effect_emitter_vtable);
    wr32(base(em), entry::effect_emitter_replicated_vtable);
    // The effect is ended at once so that it does not outlive its emitter, and before the
    // parameters and base parts are torn down. The remaining steps undo construct roughly in
    // reverse.
    stop(ctx, em, true);
    gcall<entry::effect_emitter_table_remove>(ctx, entry::effect_emitter_table, em);
    gcall<entry::emitter_params_dtor>(ctx, params(em));
    gcall<entry::object_virtual_dtor>(ctx, em, entry::effect_emitter_vtt);
    // The part is turned back into a plain ReplicatedObject before its own destructor runs, as C++
    // does when a derived part is gone.
    wr32(base(em), entry::replicated_object_vtable);
    set(em, remit::base_sub_vtable, entry::replicated_sub_base_vtable);
    gcall<entry::object_base_dtor>(ctx, base(em));
}
}  // namespace

// a0 emitter, a1 object id.
GUEST_FUNCTION(effect_emitter_ctor, 0x088733C8) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 emitter.
GUEST_FUNCTION(effect_emitter_dtor, 0x08873464) { destruct(ctx, ctx.a0()); }
GUEST_FUNCTION(effect_emitter_delete, 0x088734F8) {
    // The address is kept in a local because it is needed again after destruct, to free the
    // memory.
    const u32 em = ctx.a0();
    destruct(ctx, em);
    gcall<entry::cxx_operator_delete>(ctx, em);
}

// a0 object id, a1 the level record, handed to the new emitter's initialiser.
GUEST_FUNCTION(effect_emitter_create, 0x08874108) {
    const u32 id = ctx.a0(), record = ctx.a1();
    const u32 em = gcall<entry::cxx_operator_new>(ctx, remit::size);  // never 0
    construct(ctx, em, id);
    // This goes through the vtable that construct has just written, so it cannot come earlier. The
    // new address is not handed back explicitly; construct has entered the emitter in the table.
    gcall_virtual(ctx, em, VT_INIT, record);
}

// a0 emitter: v0 its live effect instance or 0.
GUEST_FUNCTION(effect_emitter_instance, 0x08874168) { ctx.v0() = live_instance(ctx, ctx.a0()); }

// a0 emitter, a1 position, a2 rotation, a3 effect key, t0 volume or 0: v0 the new effect's handle.
GUEST_FUNCTION(effect_emitter_spawn, 0x08873B94) {
    // The emitter itself is not used. The other arguments keep the order in which start passes
    // them through VT_SPAWN.
    ctx.v0() = gcall<entry::effect_create>(ctx, ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), SPAWN_FLAGS);
}

// a0 emitter, a1 stream.
GUEST_REGION(effect_emitter_load, 0x08873594, 0x088735DC, 0x088735F4, 0x08873650, 0x08873654, 0x08873728, 0x08873760, 0x08873784) {
    using L = effect_emitter_load_label;
    switch (const L at = GUEST_LABEL(effect_emitter_load)) {
    case L::at_08873594:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_088735DC:
    case L::at_088735F4:
    case L::at_08873650:
    case L::at_08873654:
    case L::at_08873728:
    case L::at_08873760:
    case L::at_08873784:  // inside the version branches: the registers there are not known
        label_fatal(ctx, at);
    }
}

// a0 emitter, a1 message or 0: v0 whether it was taken.
GUEST_REGION(effect_emitter_handle_message, 0x088739DC, 0x08873A28) {
    using L = effect_emitter_handle_message_label;
    switch (const L at = GUEST_LABEL(effect_emitter_handle_message)) {
    case L::at_088739DC: {
        const u32 em = ctx.a0(), m = ctx.a1();
        // A null message gets kind 0 and falls through to the base dispatcher, whose answer
        // becomes the result.
        const u32 kind = m != 0 ? (u32)get(m, netmsg::kind) : 0u;
        if (m != 0 && (kind == KIND_ON || kind == KIND_OFF)) {
            set_active(ctx, em, kind == KIND_ON);
            ctx.v0() = 1;
        } else if (m != 0 && kind == KIND_STOP) {
            stop(ctx, em, true);
            // Called even if there was no effect to stop.
            gcall_virtual(ctx, em, VT_AFTER_STOP);
            ctx.v0() = 1;
        } else {
            ctx.v0() = gcall<entry::replicated_dispatch_message>(ctx, base(em), m);
        }
        break;
    }
    case L::at_08873A28:  // mid-dispatch: which register holds the message is not known
        label_fatal(ctx, at);
    }
}

// a0 emitter, a1 on (low byte).
GUEST_FUNCTION_ENTRY_UNKNOWN(effect_emitter_set_active) { set_active(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 emitter.
GUEST_REGION(effect_emitter_start_if_active, 0x08873A74, 0x08873AAC) {
    using L = effect_emitter_start_if_active_label;
    switch (const L at = GUEST_LABEL(effect_emitter_start_if_active)) {
    case L::at_08873A74: {
        const u32 em = ctx.a0();
        // Start is not called directly by load, so this is where an emitter that takes updates
        // gets its effect.
        if (takes_updates(ctx, em)) start(ctx, em);
        break;
    }
    case L::at_08873AAC:
        label_fatal(ctx, at);
    }
}

// a0 emitter: the per-frame step.
GUEST_REGION(replicated_emitter_update, 0x08873AC8, 0x08873B04, 0x08873B08) {
    using L = replicated_emitter_update_label;
    switch (const L at = GUEST_LABEL(replicated_emitter_update)) {
    case L::at_08873AC8:
        update(ctx, ctx.a0());
        break;
    case L::at_08873B04:
    case L::at_08873B08:
        label_fatal(ctx, at);
    }
}

// a0 emitter.
GUEST_REGION(effect_emitter_start, 0x08873BC0, 0x08873BE4, 0x08873C44, 0x08873D28, 0x08873DBC) {
    using L = effect_emitter_start_label;
    switch (const L at = GUEST_LABEL(effect_emitter_start)) {
    case L::at_08873BC0:
        start(ctx, ctx.a0());
        break;
    case L::at_08873BE4:
    case L::at_08873C44:
    case L::at_08873D28:
    case L::at_08873DBC:
        label_fatal(ctx, at);
    }
}

// a0 emitter, a1 at once (low byte).
GUEST_REGION(replicated_emitter_stop, 0x08873E1C, 0x08873E5C) {
    using L = replicated_emitter_stop_label;
    switch (const L at = GUEST_LABEL(replicated_emitter_stop)) {
    case L::at_08873E1C:
        // Only the low byte counts, so 0x100 means a gentle stop.
        stop(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0);
        break;
    case L::at_08873E5C:
        label_fatal(ctx, at);
    }
}

// a0 message of kind 159.
GUEST_REGION(message159_handle, 0x0887418C, 0x088742D4, 0x0887433C, 0x0887435C, 0x08874364, 0x088743F0) {
    using L = message159_handle_label;
    switch (const L at = GUEST_LABEL(message159_handle)) {
    case L::at_0887418C:
        apply_active_list(ctx, ctx.a0());
        break;
    case L::at_088742D4:
    case L::at_0887433C:
    case L::at_0887435C:
    case L::at_08874364:
    case L::at_088743F0:  // inside the walk: the iterator's registers are not known
        label_fatal(ctx, at);
    }
}

// The colour copies and the table of live emitters.
GUEST_STATIC_INIT(effect_emitter_file_init, 0x08874438, 0x088745F0, 0x08874610, 0x0887457C, 0x088745B4) {
    // The table has to be set up before the first emitter is constructed, since construct inserts
    // into it. The same function, called with construct false, destroys it.
    if (construct) {
        store_scaled_colours(entry::effect_emitter_colours, entry::effect_emitter_colour_scale);
        gcall<entry::effect_emitter_table_init>(ctx, entry::effect_emitter_table, remit::TABLE_EXPONENT);
        return;
    }
    id_table_destroy(ctx, entry::effect_emitter_table);
}
