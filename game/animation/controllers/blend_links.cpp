// The joints between neighbouring items of an animation layer: the plain blend link, which holds
// the lower item's weight and may keep that item in step with the one above; the fade links,
// whose small state machine fades the lower item in, holds it and fades it out as its play runs
// out, telling both items by control codes as each state begins; and the fade-out link, which
// lowers whatever weight it finds once the lower item may go. Constructors, clones, the per-frame
// advance and the three routines that decide what entering a state tells the items.
//
// Nothing says what the registers hold at these routines' inner labels: entering at one is fatal.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace {
// Table slots of the items a link joins.
constexpr VOff ITEM_DELETE = 0x4_vb;
constexpr VOff ITEM_SIGNAL = 0x1C_vb;
constexpr VOff ITEM_FINISHED = 0x28_vb;
constexpr VOff ITEM_REMOVABLE = 0x2C_vb;
constexpr VOff ITEM_REMAINING = 0x30_vb;

enum : u32 { SIG_PLAY = 0, SIG_STOP = 1, SIG_RELEASE = 3, SIG_RELEASE_ON = 4, SIG_SYNC = 5 };
enum : u8 { OFF = 0, FADING_IN = 1, FULL = 2, FADING_OUT = 3 };

void signal(CpuContext& ctx, u32 item, u32 code) { gcall_virtual(ctx, item, ITEM_SIGNAL, code, 0u); }
void set_weight(CpuContext& ctx, u32 link, float w) { gcall_virtual(ctx, link, alink::vset_weight, w); }
void request(CpuContext& ctx, u32 link, u32 state) { gcall_virtual(ctx, link, alink::vrequest, state); }

void destroy(CpuContext& ctx, u32 link) {
    set(link, alink::vtable, entry::anim_link_vtable);
    if (const u32 lower = get(link, alink::before)) gcall_virtual(ctx, lower, ITEM_DELETE);
}

// With the drive byte set, the lower item follows the upper one: it gets the upper item's key
// and the time step in a record on the stack.
void drive(CpuContext& ctx, u32 link, u32 upper, float dt) {
    if (get(link, alink::drive) == 0) return;
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), get(upper, aitem::key));
    wrf(frame.at(4), dt);
    gcall_virtual(ctx, get(link, alink::before), ITEM_SIGNAL, static_cast<u32>(SIG_SYNC), frame.at(0));
}

void fade_advance(CpuContext& ctx, u32 link, u32 upper, float dt) {
    const float one = entry::fade_link_one.get();
    if ((get(link, afade::state) & afade::PENDING) != 0) {
        const u8 want = get(link, afade::requested);
        // A refused state stays requested and is offered again at the next advance.
        if (gcall_virtual(ctx, link, alink::venter, static_cast<u32>(want), upper) != 0) {
            set(link, afade::state_time, 0.0f);
            set(link, afade::state, (get(link, afade::state) & ~(afade::PENDING | 0xFFu)) | want);
        }
    }
    const float t = get(link, afade::state_time) + dt;
    set(link, afade::state_time, t);
    drive(ctx, link, upper, dt);
    const u32 lower = get(link, alink::before);
    const float fade_in = get(link, afade::fade_in), fade_out = get(link, afade::fade_out);
    switch (get(link, afade::current)) {
    case OFF:
        set_weight(ctx, link, 0.0f);
        break;
    case FADING_IN:
        if (t < fade_in) {
            if (fade_in != 0.0f) set_weight(ctx, link, t / fade_in);
        } else {
            request(ctx, link, FULL);
            set_weight(ctx, link, one);
        }
        break;
    case FULL: {
        const float r = gcall_virtual_f(ctx, lower, ITEM_REMAINING);
        if (fade_out > r && fade_out > 0.0f) {
            request(ctx, link, FADING_OUT);
            set_weight(ctx, link, r / fade_out);
        } else {
            set_weight(ctx, link, one);
        }
        break;
    }
    case FADING_OUT: {
        const float r = gcall_virtual_f(ctx, lower, ITEM_REMAINING);
        if (r > 0.0f) {
            if (fade_out > 0.0f) set_weight(ctx, link, r / fade_out);
        } else {
            request(ctx, link, OFF);
            set_weight(ctx, link, 0.0f);
        }
        break;
    }
    default:
        break;
    }
}

// What entering a state tells the items, for the three enter routines.
enum class Enter { sync, release, keep };
u32 enter(CpuContext& ctx, u32 link, u32 state, u32 upper, Enter kind) {
    if (state > FADING_OUT) return 0;
    const u32 lower = get(link, alink::before);
    switch (state) {
    case OFF:
        signal(ctx, lower, SIG_RELEASE);
        break;
    case FADING_IN:
        signal(ctx, lower, kind == Enter::sync ? SIG_STOP : SIG_PLAY);
        break;
    case FULL:
        if (kind == Enter::keep) break;
        if (kind == Enter::sync && get(link, alink::drive) != 0) signal(ctx, lower, SIG_PLAY);
        if (gcall_virtual(ctx, lower, ITEM_FINISHED) == 0) signal(ctx, upper, SIG_RELEASE_ON);
        break;
    default:
        break;
    }
    return 1;
}

// A new fade link of `size` bytes built by `construct` from the link's drive byte and fade times,
// continuing in the link's state with its state time and weight.
template <const GuestEntry& Construct>
u32 fade_clone(CpuContext& ctx, u32 link, u32 size) {
    const u32 copy = gcall<entry::cxx_operator_new>(ctx, size);
    gcall<Construct>(ctx, copy, static_cast<u32>(get(link, alink::drive)), get(link, afade::fade_in), get(link, afade::fade_out));
    set(copy, alink::weight, get(link, alink::weight));
    set(copy, afade::state, get(link, afade::state));
    set(copy, afade::state_time, get(link, afade::state_time));
    return copy;
}
}  // namespace

// a0 = link, a1 = requested state: applied at the next advance (a later request replaces it).
// v0 = 1.
GUEST_FUNCTION(fade_link_request_state, 0x08820FAC) {
    const u32 link = ctx.a0();
    set(link, afade::state, get(link, afade::state) | afade::PENDING);
    set(link, afade::requested, static_cast<u8>(ctx.a1()));
    ctx.v0() = 1;
}

// Enter-state routines: a0 = link, a1 = state, a2 = the item above. v0 = 1 for states 0 to 3.
// This one holds a driven lower item still while it fades in and lets it play once full.
GUEST_REGION(fade_link_enter_sync, 0x08820FC8, 0x08821008, 0x08821030, 0x08821060, 0x0882109C) {
    using L = fade_link_enter_sync_label;
    switch (const L at = GUEST_LABEL(fade_link_enter_sync)) {
    case L::at_08820FC8:
        ctx.v0() = enter(ctx, ctx.a0(), ctx.a1(), ctx.a2(), Enter::sync);
        break;
    case L::at_08821008:
    case L::at_08821030:
    case L::at_08821060:
    case L::at_0882109C:
        label_fatal(ctx, at);
    }
}

// Starts the lower item playing as it fades in; once full, passes the release on above.
GUEST_REGION(fade_link_enter_release, 0x088210B4, 0x088210EC, 0x08821134, 0x08821154) {
    using L = fade_link_enter_release_label;
    switch (const L at = GUEST_LABEL(fade_link_enter_release)) {
    case L::at_088210B4:
        ctx.v0() = enter(ctx, ctx.a0(), ctx.a1(), ctx.a2(), Enter::release);
        break;
    case L::at_088210EC:
    case L::at_08821134:
    case L::at_08821154:
        label_fatal(ctx, at);
    }
}

// Starts the lower item playing as it fades in and says nothing once full.
GUEST_REGION(fade_link_enter_keep, 0x088219C8, 0x088219FC, 0x08821A1C) {
    using L = fade_link_enter_keep_label;
    switch (const L at = GUEST_LABEL(fade_link_enter_keep)) {
    case L::at_088219C8:
        ctx.v0() = enter(ctx, ctx.a0(), ctx.a1(), ctx.a2(), Enter::keep);
        break;
    case L::at_088219FC:
    case L::at_08821A1C:
        label_fatal(ctx, at);
    }
}

// a0 = link: the base destructor, which deletes the item below (and, through its own link, the
// rest of the list toward the head). The third address is the entry of a separate copy.
GUEST_REGION(blend_link_destroy, 0x08821170, 0x08821198, 0x088211B8, 0x088211E0) {
    using L = blend_link_destroy_label;
    switch (const L at = GUEST_LABEL(blend_link_destroy)) {
    case L::at_08821170:
    case L::at_088211B8:
        destroy(ctx, ctx.a0());
        break;
    case L::at_08821198:
    case L::at_088211E0:
        label_fatal(ctx, at);
    }
}

// a0 = link: destroyed as above, then freed.
GUEST_REGION(blend_link_delete, 0x08821200, 0x08821228) {
    using L = blend_link_delete_label;
    switch (const L at = GUEST_LABEL(blend_link_delete)) {
    case L::at_08821200: {
        const u32 link = ctx.a0();
        destroy(ctx, link);
        gcall<entry::cxx_operator_delete>(ctx, link);
        break;
    }
    case L::at_08821228:
        label_fatal(ctx, at);
    }
}

// a0 = link, a1 = item above, f12 = time step: only the keeping in step of a driven lower item.
GUEST_REGION(blend_link_advance, 0x08821258, 0x08821278) {
    using L = blend_link_advance_label;
    switch (const L at = GUEST_LABEL(blend_link_advance)) {
    case L::at_08821258:
        drive(ctx, ctx.a0(), ctx.a1(), ctx.getf(12));
        break;
    case L::at_08821278:
        label_fatal(ctx, at);
    }
}

// a0 = link, f12 = weight of the item below.
GUEST_FUNCTION(blend_link_set_weight, 0x088212AC) { set(ctx.a0(), alink::weight, ctx.getf(12)); }

// a0 = link. v0 = a new plain link with its drive byte and weight and no items.
GUEST_FUNCTION(blend_link_clone, 0x088212B4) {
    const u32 link = ctx.a0();
    const u32 copy = gcall<entry::cxx_operator_new>(ctx, alink::size);
    set(copy, alink::vtable, entry::anim_link_vtable);
    set(copy, alink::before, 0u);
    set(copy, alink::after, 0u);
    set(copy, alink::weight, get(link, alink::weight));
    set(copy, alink::drive, get(link, alink::drive));
    ctx.v0() = copy;
}

// a0 = link, a1 = drive byte, f12 = fade-in, f13 = fade-out: a fade link that asks for state 1.
GUEST_COPIES(fade_link_construct, 0x088213DC, 0x08821390) {
    fade_link_init(ctx.a0(), static_cast<u8>(ctx.a1()), ctx.getf(12), ctx.getf(13));
}

// a0 = link, a1 = item above, f12 = time step: the state machine of every fade link class.
GUEST_REGION(fade_link_advance, 0x08821428, 0x08821458, 0x088214A0, 0x088214F0, 0x088214FC, 0x0882152C) {
    using L = fade_link_advance_label;
    switch (const L at = GUEST_LABEL(fade_link_advance)) {
    case L::at_08821428:
        fade_advance(ctx, ctx.a0(), ctx.a1(), ctx.getf(12));
        break;
    case L::at_08821458:
    case L::at_088214A0:
    case L::at_088214F0:
    case L::at_088214FC:
    case L::at_0882152C:
        label_fatal(ctx, at);
    }
}

// a0 = link. v0 = a fade link continuing where this one is, without items.
GUEST_FUNCTION(fade_link_clone, 0x08821664) {
    ctx.v0() = fade_clone<entry::fade_link_construct>(ctx, ctx.a0(), afade::size);
}

// a0 = link, a1 = drive byte, f12 = fade-in, f13 = fade-out: the fade link under the other class.
GUEST_COPIES(fade_link_alt_construct, 0x088216FC, 0x08821730) {
    const u32 link = ctx.a0();
    gcall<entry::fade_link_construct>(ctx, link, ctx.a1(), ctx.getf(12), ctx.getf(13));
    set(link, alink::vtable, entry::anim_link_b_vtable);
}

// a0 = link. v0 = a copy of the other class, continuing where this one is.
GUEST_FUNCTION(fade_link_alt_clone, 0x08821764) {
    ctx.v0() = fade_clone<entry::fade_link_alt_construct>(ctx, ctx.a0(), afade::size);
}

// a0 = link, a1 = item above, f12 = time step. Once the lower item may go, the weight it had
// falls to 0 over the duration and the item is then told to go.
GUEST_REGION(fade_out_link_advance, 0x088217C8, 0x08821858) {
    using L = fade_out_link_advance_label;
    switch (const L at = GUEST_LABEL(fade_out_link_advance)) {
    case L::at_088217C8:
        break;
    case L::at_08821858:
        label_fatal(ctx, at);
    }
    const u32 link = ctx.a0();
    const float dt = ctx.getf(12);
    const u32 lower = get(link, alink::before);
    if (gcall_virtual(ctx, lower, ITEM_REMOVABLE) == 0) return;
    if (get(link, afade_out::start_weight) < 0.0f) set(link, afade_out::start_weight, get(link, alink::weight));
    const float spent = get(link, afade_out::spent) + dt;
    set(link, afade_out::spent, spent);
    const float duration = get(link, afade_out::duration);
    if (duration > spent) {
        set(link, alink::weight, get(link, afade_out::start_weight) * (entry::fade_out_link_one.get() - spent / duration));
    } else {
        signal(ctx, lower, SIG_RELEASE);
        set(link, alink::weight, 0.0f);
    }
}

// a0 = link. v0 = a fade-out link with the same weight, drive byte, times and start weight.
GUEST_FUNCTION(fade_out_link_clone, 0x08821890) {
    const u32 link = ctx.a0();
    const u32 copy = gcall<entry::cxx_operator_new>(ctx, afade_out::size);
    set(copy, alink::vtable, entry::anim_link_d_vtable);
    set(copy, alink::before, 0u);
    set(copy, alink::after, 0u);
    set(copy, alink::weight, get(link, alink::weight));
    set(copy, alink::drive, get(link, alink::drive));
    set(copy, afade_out::spent, get(link, afade_out::spent));
    set(copy, afade_out::duration, get(link, afade_out::duration));
    set(copy, afade_out::start_weight, get(link, afade_out::start_weight));
    ctx.v0() = copy;
}

// a0 = link. v0 = a scaled fade link with the same scale and times, continuing where this one is.
GUEST_FUNCTION(scaled_fade_link_clone, 0x08821964) {
    const u32 link = ctx.a0();
    const u32 copy = gcall<entry::cxx_operator_new>(ctx, afade::scaled_size);
    gcall<entry::anim_link_c_construct>(ctx, copy, get(link, afade::scale), get(link, afade::fade_in), get(link, afade::fade_out));
    set(copy, alink::weight, get(link, alink::weight));
    set(copy, afade::state, get(link, afade::state));
    set(copy, afade::state_time, get(link, afade::state_time));
    ctx.v0() = copy;
}
