// The sequence events as objects: the base constructor, the factory over the twenty-seven type
// ids, the per-frame step with its due test, and the destructors. Each kind is built here with
// its own fields and its own class table; the tables hold the base behaviour (start, fire,
// update) until a kind brings its own action. An event is the loader's record of
// game/resources/cutscene/cutscene.h (`cut_event`); the kinds' fields follow it at +72.
#include "game/libcxx/cxx_new.h"
#include "game/players/entries.h"
#include "game/resources/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/resources/util/table_curves.h"
#include "game/sequence_objects/entries.h"
#include "game/render/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/entries.h"

namespace {
// Where each kind's own fields begin: the shared record is 72 bytes, so B + 4 is byte 76 of the
// event. Writing the own fields from B keeps them in step with the shared record; a plain number
// would overlap it if that record grew.
constexpr u32 B = cut_event::size;

// Class-table offsets of the operations the step calls.
constexpr VOff EVENT_FIRE = 0x14_vb;
// Both offsets must agree with the class tables at the end, where 0x14 is fire and 0x18 is update.
// The step passes the node along with the event in both calls, so an implementation put in either
// slot receives the same two arguments.
constexpr VOff EVENT_UPDATE = 0x18_vb;

// Counts only together with the node's seeking byte: an event with this bit still fires normally
// while the node plays at its usual pace.
constexpr u32 FLAG_QUIET_WHILE_SEEKING = 0x1;
[[maybe_unused]] constexpr u32 FLAG_NEVER_ACTS = 0x2;
// The node's seeking byte (set while it fast-forwards), in the same record the engine's playback
// node describes.
constexpr Field<u8, 181> node_seeking;

// The highest type id the factory's own table covers.
constexpr u32 LAST_TYPE = 26;

// Fields the constructors set, by kind (offsets from the event).
namespace anim_ev {
// Signed because the constructor starts it at -1; zero is therefore a real value here and must not
// be used to mean that nothing was set.
constexpr Field<i32, B + 0> index;
constexpr Field<u32, B + 4> flags;
// Starts from a value read out of the image when the event is built, not from a constant here, so
// the image's default has to be in place before the first event is made.
constexpr Field<float, B + 8> blend;
constexpr Field<float, B + 12> arg1;
constexpr Field<float, B + 16> arg2;
// The size of the whole object, shared record included: 72 + 20 = 92 bytes. The factory hands this
// number straight to operator new, so a field added above must raise it.
constexpr u32 size = B + 20;
// The timed form adds its own three after these.
constexpr Field<float, B + 20> second_blend;
// At byte 96, straight after second_blend. The plain anim event ends at byte 92, so neither this
// field nor its neighbours may be touched on an event of type 0.
constexpr Field<float, B + 24> play_length;
// Starts at -1, which keeps 0 free as a handle value of its own.
constexpr Field<i32, B + 28> handle;
// Whole size again: 72 + 32 = 104 bytes, twelve more than the plain form for the three added
// words.
constexpr u32 timed_size = B + 32;
}  // namespace anim_ev
namespace effect_segment {
// The 24 bytes from B up to this field have no names here; the constructor's zero fill is what
// gives them a defined value.
constexpr Field<float, B + 24> duration;
// An offset rather than a Field, since the constructor steps through it by address. The five
// floats lie at bytes 100, 104, 108, 112 and 116.
constexpr u32 params = B + 28;        // two B-valued, two zero, the rate
// The fifth float of the params block under a name of its own: B + 28 + 16 = B + 44. A write to
// either one changes the other.
constexpr Field<float, B + 44> rate;
constexpr Field<u32, B + 48> definition_key;
// Signed, with -1 as its starting value, while the key before it starts at 0. The two are set
// together in the constructor.
constexpr Field<i32, B + 52> definition_index;
// Sixteen floats, 64 bytes, from byte 128 to byte 191. The serial follows with no gap, so a fifth
// colour would run over it.
constexpr u32 colours = B + 56;       // four colours of four floats
constexpr Field<u32, B + 120> serial;
// 72 + 128 = 200 bytes. The serial ends at byte 196, and the last four bytes are covered only by
// the constructor's zero fill, whose length is derived from this size.
constexpr u32 size = B + 128;
}  // namespace effect_segment
namespace console_var_ev {
// Takes twelve bytes, the size the constructor clears for a heap string, so the binding begins
// right behind it at byte 84. The event owns this text and releases it in its destructor.
constexpr u32 value_text = B;         // heap string
// Twenty bytes in all: the type word at 84, the name's twelve bytes from 88 and the hash at 100.
// It is handed as one block to ui_string_init.
constexpr u32 binding = B + 12;       // type word, name (heap string), name hash
// The name inside the binding, four bytes in, past the type word. The destructor needs this
// address because heap_string_release takes the string itself, not the block around it.
constexpr u32 binding_name = B + 16;
constexpr Field<u32, B + 32> saved_kind;
constexpr Field<u32, B + 36> saved_value;
// Signed so that it can start at -1; the two saved words before it start at 0 instead.
constexpr Field<i32, B + 40> variable_type;
// 72 + 44 = 116 bytes, ending right after variable_type at byte 112.
constexpr u32 size = B + 44;
}  // namespace console_var_ev
namespace attachment_list_ev {
[[maybe_unused]] constexpr Field<u32, B + 0> count;
// Guest address of a heap array the event owns, or 0 while it has none. The destructor goes by
// this word alone and does not consult the count.
constexpr Field<u32, B + 4> pairs;
}  // namespace attachment_list_ev

// Writes a float at a raw guest address. It serves the kinds whose own fields have no Field
// declarations, and the runs of floats that are filled in a loop.
void put_f(u32 at, float v) { wrf(at, v); }

// One kind of the factory's table: its size, its class table and what its constructor sets
// after the base constructor.
struct Kind {
    // Full object size, never less than B, because the base constructor writes the whole shared
    // record into the same allocation before `own` runs.
    u32 size;
    // Guest address of the class table. It replaces the base table that the base constructor
    // stores, so it only takes effect when written after that call.
    u32 vtable;
    // Receives the event with its shared part built and its class table in place, and writes from
    // B upwards only. The context is there for the kinds that call guest functions to set up a
    // field. A plain function pointer is enough since none of the lambdas captures anything.
    void (*own)(CpuContext& ctx, u32 ev);
};

// For the kinds whose size is exactly B. Having a function that does nothing, rather than a null
// pointer, lets the factory call `own` without a test.
void no_fields(CpuContext&, u32) {}

// Sets the five fields that types 0 and 3 share at the same offsets. It looks at neither the type
// word nor the class table, which is what allows the timed form to call it on its larger object.
void anim_fields(CpuContext&, u32 ev) {
    set(ev, anim_ev::index, -1);
    set(ev, anim_ev::flags, 1u);
    set(ev, anim_ev::blend, entry::anim_event_blend_default.get());
    set(ev, anim_ev::arg1, 0.0f);
    set(ev, anim_ev::arg2, 0.0f);
}
// Each type id's kind. One class serves 6, 7 and 11 alike; only the stored type word differs.
const Kind& kind_of(u32 type) {
    // The position in this list is the type id, so the order of the rows is fixed and the numbers
    // in the comments are only a reading aid. Removing a row from the middle would shift every
    // later type to the wrong class and leave a zeroed last row, with size 0 and no function to
    // call.
    static const Kind kinds[LAST_TYPE + 1] = {
        /* 0 */ {anim_ev::size, entry::anim_event_vtable, anim_fields},
        /* 1 */ {B + 8, entry::time_scale_event_vtable,
                 [](CpuContext&, u32 ev) {
                     // Both floats, at bytes 72 and 76, start from the same image value, so they
                     // are equal until something else writes them.
                     put_f(ev + B, entry::time_scale_event_default.get());
                     put_f(ev + B + 4, entry::time_scale_event_default.get());
                 }},
        /* 2 */ {B + 16, entry::camera_fov_event_vtable,
                 [](CpuContext&, u32 ev) {
                     // Unlike the kinds that clear their whole area first, this one writes each
                     // field by itself. The floats lie at bytes 72, 76 and 80, and the byte after
                     // them at 84.
                     put_f(ev + B, 0.0f);
                     // The only one of the three floats that does not start at zero; it comes from
                     // the image.
                     put_f(ev + B + 4, entry::camera_fov_event_end_default.get());
                     put_f(ev + B + 8, 0.0f);
                     // A single byte, written with an 8-bit store, though the object's size
                     // reserves a full word for it. Code that reads it must read a byte too.
                     wr8(ev + B + 12, 0);
                 }},
        /* 3 */ {anim_ev::timed_size, entry::timed_anim_event_vtable,
                 [](CpuContext& ctx, u32 ev) {
                     // Goes first and covers bytes 72 to 91; the three lines after it cover bytes
                     // 92 to 103, which completes the 104 bytes of the timed form.
                     anim_fields(ctx, ev);
                     set(ev, anim_ev::second_blend, entry::timed_anim_event_blend_default.get());
                     set(ev, anim_ev::play_length, 0.0f);
                     set(ev, anim_ev::handle, -1);
                 }},
        /* 4 */ {B + 4, entry::game_event_id_event_vtable, [](CpuContext&, u32 ev) { wr32(ev + B, 0xFFFFu); }},
        /* 5 */ {B + 8, entry::rewind_event_vtable,
                 [](CpuContext&, u32 ev) {
                     put_f(ev + B, 0.0f);
                     // All bits set, which is -1 when read as a signed word. Zero is thus distinct
                     // from the starting value.
                     wr32(ev + B + 4, 0xFFFFFFFFu);
                 }},
        /* 6 */ {B + 4, entry::attachment_event_vtable, [](CpuContext&, u32 ev) { wr32(ev + B, 0); }},
        /* 7 */ {B + 4, entry::attachment_event_vtable, [](CpuContext&, u32 ev) { wr32(ev + B, 0); }},
        /* 8 */ {B, entry::marker_event_vtable, no_fields},
        /* 9 */ {effect_segment::size, entry::effect_segment_event_vtable,
                 [](CpuContext&, u32 ev) {
                     // Two image values feed the whole kind: `a` goes to the duration, the rate
                     // and all sixteen colour floats, `b` only to the first two params.
                     const float a = entry::effect_segment_event_a.get(), b = entry::effect_segment_event_b.get();
                     // Clears the 128 bytes from B to the end of the object. It has to come before
                     // the writes below, which it would otherwise wipe, and it alone gives the
                     // unnamed fields and the third and fourth params their zeros.
                     guest_fill(ev + B, 0, effect_segment::size - B);
                     set(ev, effect_segment::duration, a);
                     // Bytes 100 and 104 take `b`. Bytes 108 and 112 are left as the fill made
                     // them, and 116 is written through `rate`, so the params block reads b, b, 0,
                     // 0, a.
                     put_f(ev + effect_segment::params, b);
                     put_f(ev + effect_segment::params + 4, b);
                     set(ev, effect_segment::rate, a);
                     set(ev, effect_segment::definition_key, 0u);
                     set(ev, effect_segment::definition_index, -1);
                     // Runs over all four colours as one flat list: i = 0 writes byte 128 and i =
                     // 15 writes byte 188, the last word before the serial. Every component, the
                     // fourth of each colour included, gets the same value.
                     for (u32 i = 0; i < 16; ++i) put_f(ev + effect_segment::colours + 4 * i, a);
                     set(ev, effect_segment::serial, 0u);
                 }},
        /* 10 */ {B + 20, entry::screen_fade_event_vtable,
                  [](CpuContext&, u32 ev) {
                      // Clears bytes 72, 76 and 80 one float at a time; the duration at 84 and the
                      // word at 88 then fill the rest of the 92-byte object.
                      for (u32 i = 0; i < 3; ++i) put_f(ev + B + 4 * i, 0.0f);
                      // Taken from the image, so an event whose record sets nothing still has the
                      // image's duration and not zero.
                      put_f(ev + B + 12, entry::screen_fade_event_duration_default.get());
                      // A whole word that starts at 1, not 0, and is the last field of this kind.
                      wr32(ev + B + 16, 1);
                  }},
        /* 11 */ {B + 4, entry::attachment_event_vtable, [](CpuContext&, u32 ev) { wr32(ev + B, 0); }},
        /* 12 */ {B + 28, entry::effect_range_event_vtable, [](CpuContext&, u32 ev) { guest_fill(ev + B, 0, 28); }},
        /* 13 */ {B, entry::empty_event_vtable, no_fields},
        /* 14 */ {B + 12, entry::model_control_event_vtable,
                  [](CpuContext&, u32 ev) {
                      // A word, a float and a word at bytes 72, 76 and 80. The same order shows in
                      // the name of the record reader this kind's table holds at 0x2C, so the
                      // layout cannot be changed on one side alone.
                      wr32(ev + B, 0);
                      // The one field here with a default from the image; the words on both sides
                      // of it start at zero.
                      put_f(ev + B + 4, entry::model_control_event_value_default.get());
                      wr32(ev + B + 8, 0);
                  }},
        /* 15 */ {B + 8, entry::subtitle_event_vtable,
                  [](CpuContext&, u32 ev) {
                      // A word at byte 72 and a float at byte 76, both zero, which is all this
                      // kind adds to the shared record.
                      wr32(ev + B, 0);
                      put_f(ev + B + 4, 0.0f);
                  }},
        /* 16 */ {B + 12, entry::string_event_16_vtable, [](CpuContext&, u32 ev) { guest_fill(ev + B, 0, 12); }},
        /* 17 */ {B, entry::active_camera_event_vtable, no_fields},
        /* 18 */ {B + 12, entry::camera_look_at_event_vtable, [](CpuContext&, u32 ev) { guest_fill(ev + B, 0, 12); }},
        /* 19 */ {B + 8, entry::attachment_list_event_vtable, [](CpuContext&, u32 ev) { guest_fill(ev + B, 0, 8); }},
        /* 20 */ {B, entry::model_lock_event_vtable, no_fields},
        /* 21 */ {B, entry::model_unlock_event_vtable, no_fields},
        /* 22 */ {B + 32, entry::camera_shake_event_vtable,
                  [](CpuContext& ctx, u32 ev) {
                      // Sets up the parameter block in place, inside the event, so the block has
                      // no allocation of its own and this kind can use the base destructor.
                      gcall<entry::camera_params_init>(ctx, ev + B);
                      // The float behind the parameter block, at byte 100, the last word of the
                      // 104-byte object. It is written here because it is not part of what the
                      // guest call is given to set up by name.
                      put_f(ev + B + 28, 0.0f);
                  }},
        /* 23 */ {B + table_curve::size + 4, entry::curve_event_vtable,
                  [](CpuContext& ctx, u32 ev) {
                      // The memory comes straight from operator new, so the curve record is zeroed
                      // before the next call is handed it; that call then sees empty fields and
                      // not leftovers that look like pointers.
                      guest_fill(ev + B, 0, table_curve::size);
                      // One image value serves as the end of both ranges below.
                      const float r = entry::curve_event_ramp_end.get();
                      // Gives the new event a usable curve before any record is read: the count 8
                      // and the pairs 0 to r and 0 to r are passed for a straight ramp. What the
                      // curve holds on the heap afterwards is let go by curve_event_destroy.
                      gcall<entry::float_curve_make_linear>(ctx, ev + B, 8u, 0.0f, r, 0.0f, r);
                      // The float that follows the curve record, placed by the record's own size
                      // and accounted for by the + 4 in this kind's object size.
                      put_f(ev + B + table_curve::size, 0.0f);
                  }},
        /* 24 */ {B + 20, entry::camera_offset_event_vtable, [](CpuContext&, u32 ev) { guest_fill(ev + B, 0, 20); }},
        /* 25 */ {B + 12, entry::ui_object_event_vtable, [](CpuContext&, u32 ev) { guest_fill(ev + B, 0, 12); }},
        /* 26 */ {console_var_ev::size, entry::console_variable_event_vtable,
                  [](CpuContext& ctx, u32 ev) {
                      // Makes the value text an empty string. The destructor releases it whether
                      // or not a value was ever stored, so it must hold defined bytes from the
                      // start.
                      guest_fill(ev + console_var_ev::value_text, 0, 12);
                      // Twenty bytes from byte 84 end at 103, just short of saved_kind at 104. A
                      // longer fill would be hidden today by the writes below, but would depend on
                      // their order.
                      guest_fill(ev + console_var_ev::binding, 0, 20);
                      // Runs on the zeroed binding, so it must stay after the fill; the other way
                      // round the fill would erase what it set up.
                      gcall<entry::ui_string_init>(ctx, ev + console_var_ev::binding);
                      set(ev, console_var_ev::saved_kind, 0u);
                      set(ev, console_var_ev::saved_value, 0u);
                      set(ev, console_var_ev::variable_type, -1);
                  }},
    };
    // Indexes without a check of its own: the caller must have made sure that the type is at most
    // 26. The reference stays valid for the whole run because the table is static.
    return kinds[type];
}
}  // namespace

// a0 = event, a1 = type id, a2 = sequence node: the part every kind shares. Both names start as
// copies of the image's default name; the active byte and the time mark wait for the start.
GUEST_ENTRY_RULE(variant_base_ctor, call variant_kind1000_ctor 1, call variant_kind1001_ctor 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(variant_base_ctor) {
    // The arguments are copied out of the registers first, since the string calls below work on
    // the same context and may leave other values in them.
    const u32 ev = ctx.a0(), type = ctx.a1(), node = ctx.a2();
    set(ev, cut_event::vtable, entry::cutscene_event_vtable);
    set(ev, cut_event::owner, node);
    set(ev, cut_event::kind, type);
    set(ev, cut_event::time, 0.0f);
    set(ev, cut_event::actor, 0u);
    set(ev, cut_event::trigger_actor, 0u);
    // Both names get the same treatment because sequence_event_destroy releases both without
    // asking whether they were ever changed.
    for (const u32 name : {ev + cut_event::actor_name, ev + cut_event::trigger_name}) {
        // Empties the twelve bytes of the string before the setter is given it, as the memory is
        // fresh from the allocator and could hold anything.
        guest_fill(name, 0, 12);
        // Each name is set separately, so the two strings can later be replaced and released
        // independently of each other.
        heap_string_set(ctx, name, entry::sequence_event_default_name);
    }
    set(ev, cut_event::param, 0xFFFFFFFFu);
    set(ev, cut_event::trigger_mask, 1u);
    set(ev, cut_event::condition_bit, 0u);
    set(ev, cut_event::flags, 0u);
}

// a0 = type id, a1 = sequence node; v0 = a new event of that type, or 0. The extension factory
// of the small game classes is asked first; of the rest only types 0 to 26 make an event.
GUEST_ENTRY_RULE(subclass_factory27, call cutscene_event_chunk_load 1, call cutscene_event_chunk_load -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(subclass_factory27) {
    // Kept in locals because the extension factory is called on the same context and the type and
    // node are still needed after it.
    const u32 type = ctx.a0(), node = ctx.a1();
    // The lambda turns each early return into a value for v0, so v0 is written once, after the
    // last guest call has finished with the registers.
    ctx.v0() = [&]() -> u32 {
        // An id from 0 to 26 goes through here as well, so whatever the extension factory makes
        // wins over the table below. A result of 0 means it does not know the type.
        if (const u32 ext = gcall<entry::variant_kind1000_create>(ctx, type, node)) return ext;
        // Keeps kind_of within its table. The type is unsigned, so 26 passes while 27 and
        // 0xFFFFFFFF both end here with 0 and nothing allocated.
        if (type > LAST_TYPE) return 0u;
        // Looked up before the allocation because the size to ask for depends on the kind: 72
        // bytes for type 8, 92 for type 0, 200 for type 9.
        const Kind& k = kind_of(type);
        // Taken from the same heap that the deleting destructors return the object to, through
        // cxx_operator_delete.
        const u32 ev = gcall<entry::cxx_operator_new>(ctx, k.size);
        // Must come before the kind's table is stored, because it writes the base table into the
        // same word. It leaves the active byte unwritten, and the step reads that byte first, so
        // the start slot has to run before the first step.
        gcall<entry::variant_base_ctor>(ctx, ev, type, node);
        set(ev, cut_event::vtable, k.vtable);
        // Last, so a kind may overwrite what the base constructor chose and finds its own class
        // table already in place.
        k.own(ctx, ev);
        // The factory keeps no record of the event. Whoever receives it has to destroy it through
        // the deleting slot, 0x04, which picks the right destructor for the kind.
        return ev;
    }();
}

// a0 = event, f12 = the node's clock; v0 = 1 when the event is due now. A condition event is due
// while its actor's state shares a bit with its mask; a time event once, when the clock reaches
// its mark.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_event_poll) {
    // The step passes no node here, only the clock value, so everything else the test needs has to
    // come from the event itself.
    const u32 ev = ctx.a0();
    const float now = ctx.getf(12);
    ctx.v0() = [&]() -> u32 {
        // A non-zero trigger actor decides the matter alone: the clock and the active byte are not
        // looked at on this path, and nothing is written to the event.
        if (const u32 condition = get(ev, cut_event::trigger_actor)) {
            // Asked afresh on each poll, so a condition that comes and goes between two polls is
            // not noticed.
            const u32 state = gcall<entry::sequence_actor_condition_state>(ctx, condition);
            // One shared bit is enough. With the constructor's mask of 1, a state of 3 gives 3 & 1
            // = 1 and is due, while a state of 2 gives 0 and is not. A mask of 0 can never be due.
            return (state & get(ev, cut_event::trigger_mask)) != 0 ? 1u : 0u;
        }
        // Makes a time event answer once: after the write below, further polls give 0 until the
        // active byte is cleared again by a start or a shift of the clock.
        if (get(ev, cut_event::fired) != 0) return 0u;
        // The mark itself counts: with a mark of 5.0, a clock of 4.9 is too early and 5.0 is due.
        // Written as a negated test so that a NaN on either side means not due.
        if (!(now >= get(ev, cut_event::fire_time))) return 0u;
        set(ev, cut_event::fired, u8{1});
        // The active byte is already set by now, so the poll is not a free question: whoever gets
        // 1 here must act on it, as the event will not report itself again.
        return 1u;
    }();
}

// a0 = event, a1 = node: one frame of the event. An active event is updated; an event that
// becomes due fires, unless it stays quiet while the node seeks, never acts, or its slot is off:
// then it is only activated.
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_event_tick) {
    // Both are needed again after the poll and the slot test, which run on the same context. The
    // node must be a real one, as its clock is read without a check.
    const u32 ev = ctx.a0(), node = ctx.a1();
    // An active event is never polled in the same frame. Take a condition event with time 2 that
    // fires at clock 10: its period ends at 12, the base update clears it on the first frame past
    // 12, and only the frame after that can poll it and fire it again.
    if (get(ev, cut_event::fired) != 0) return void(gcall_virtual(ctx, ev, EVENT_UPDATE, node));
    // Nothing is due, so nothing is called: an inactive event costs one poll per frame. For a time
    // event a result of 1 has already set the active byte.
    if (gcall<entry::sequence_event_poll>(ctx, ev, get(node, cutscene::elapsed)) == 0) return;
    // Needs both the event's flag and the node's seeking byte, so an unflagged event still fires
    // while the node fast-forwards over it.
    const bool quiet = (get(ev, cut_event::flags) & FLAG_QUIET_WHILE_SEEKING) != 0 && get(node, node_seeking) != 0;
    // Calls the base fire directly instead of through the table, which marks the event active, and
    // gives a condition event its end time, without running the kind's action. For example slot 3
    // with node mask 4 fires, but with mask 3 it lands here. The event counts as active
    // afterwards, so its kind's update runs from the next frame on and must cope with a fire that
    // never took place.
    if (quiet || gcall<entry::sequence_event_enabled>(ctx, ev) == 0)
        gcall<entry::sequence_event_fire_base>(ctx, ev);
    else
        gcall_virtual(ctx, ev, EVENT_FIRE, node);
}

// a0 = event: the base class's empty operations (release, stop and notice).
GUEST_ENTRY_RULE(sequence_event_method_none, table cutscene_event_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_event_method_none) {}

// ---- Destructors: a0 = event, v0 = event. Each kind lets go of what it owns under its own table,
// then the base part restores the base table and gives both names back. The deleting forms then
// return the object to the heap.
GUEST_ENTRY_RULE(sequence_event_destroy, table cutscene_event_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_event_destroy) {
    // The caller's pointer is saved before the releases, which run on the same context, so that v0
    // can still return it at the end.
    const u32 ev = ctx.a0();
    set(ev, cut_event::vtable, entry::cutscene_event_vtable);
    // Both names are released in the reverse of the order in which the constructor set them.
    // Neither depends on the other.
    heap_string_release(ctx, ev + cut_event::trigger_name);
    // After this line the event owns nothing, but its memory still stands; giving that back is the
    // deleting form's task.
    heap_string_release(ctx, ev + cut_event::actor_name);
    // Set after the releases, since a guest call may leave a value of its own in v0.
    ctx.v0() = ev;
}

namespace {
// The destructor is a template argument, fixed at compile time and not looked up in the event's
// table. Each kind with a destructor of its own therefore needs its own deleting form.
template <const GuestEntry& Destroy>
void delete_with(CpuContext& ctx) {
    // Kept because the destructor call may change a0, and the address is needed twice more.
    const u32 ev = ctx.a0();
    // Comes before the delete because the destructor still reads the strings and pointers stored
    // in the object.
    gcall<Destroy>(ctx, ev);
    // Returns the one block the factory allocated. Fields embedded in the event, such as a curve
    // record or a parameter block, go with it and must not be deleted on their own.
    gcall<entry::cxx_operator_delete>(ctx, ev);
    // Only the address is handed back, as the plain form does; the memory behind it is already
    // released and must not be read through this value.
    ctx.v0() = ev;
}
// The closing step of each kind's destructor. It has to be the last one, because it puts the base
// table back and from then on the object is a plain base event.
void finish_with_base(CpuContext& ctx, u32 ev) {
    gcall<entry::sequence_event_destroy>(ctx, ev);
    // Sets the result here so that the kinds' destructors return the event without relying on what
    // the call above left in v0.
    ctx.v0() = ev;
}
}  // namespace

// The tables below give slot 0x04 to this form for each kind whose own fields hold no memory. A
// kind that begins to own some needs its own pair in slots 0x00 and 0x04, since this one releases
// nothing beyond the two shared names.
GUEST_ENTRY_RULE(sequence_event_delete, table cutscene_event_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(sequence_event_delete) { delete_with<entry::sequence_event_destroy>(ctx); }

// The look-at event's part name.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_look_at_event_destroy) {
    // Slot 0x00 of type 18, also reached through the deleting form below, so it must leave the
    // event's memory in place.
    const u32 ev = ctx.a0();
    set(ev, cut_event::vtable, entry::camera_look_at_event_vtable);
    // The string takes up all twelve bytes this kind adds, and the constructor zeroed it, so an
    // event that never received a part name arrives here with an empty string.
    heap_string_release(ctx, ev + B);
    // The part name is gone by now; what remains are the two names each event has.
    finish_with_base(ctx, ev);
}
// Destroys under the look-at destructor whatever it is given, so it may only be called on an event
// of that kind; callers reach it through slot 0x04.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_look_at_event_delete) { delete_with<entry::camera_look_at_event_destroy>(ctx); }

// The console-variable event's binding name, then its value text.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_variable_event_destroy) {
    // Only the two strings need work here. The saved kind, the saved value and the variable type
    // are plain words and go with the object.
    const u32 ev = ctx.a0();
    set(ev, cut_event::vtable, entry::console_variable_event_vtable);
    // Takes the address at byte 88, inside the binding. Passing the binding's own start, byte 84,
    // would make the type word be read as part of the string.
    heap_string_release(ctx, ev + console_var_ev::binding_name);
    // A separate string from the binding's name, with its own storage, so it needs its own
    // release.
    heap_string_release(ctx, ev + console_var_ev::value_text);
    finish_with_base(ctx, ev);
}
// The base deleting form would leave both strings above unreleased, which is why type 26 fills
// slot 0x04 with this one.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_variable_event_delete) { delete_with<entry::console_variable_event_destroy>(ctx); }

// The curve event's samples, keys and key-list holder.
GUEST_FUNCTION_ENTRY_UNKNOWN(curve_event_destroy) {
    // Types with a curve are the only ones here whose owned memory starts out allocated by a
    // constructor call of their own, so this destructor matters even for an event that was never
    // loaded.
    const u32 ev = ctx.a0();
    set(ev, cut_event::vtable, entry::curve_event_vtable);
    // Gets the address of the curve record inside the event, not a pointer read out of it. The
    // call deals with what the record refers to; the record itself is part of the event's block.
    gcall<entry::node_list_free>(ctx, ev + B);
    // Must follow the line above, as the event stops being a curve event once the base table is
    // back.
    finish_with_base(ctx, ev);
}
// Frees the event's block only after the curve's parts are gone, since the record that leads to
// them lies inside that block.
GUEST_FUNCTION_ENTRY_UNKNOWN(curve_event_delete) { delete_with<entry::curve_event_destroy>(ctx); }

// The attachment-list event's pair array.
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_list_event_destroy) {
    // The event is needed after the array is deleted, so it is held in a local and not read again
    // from a0.
    const u32 ev = ctx.a0();
    set(ev, cut_event::vtable, entry::attachment_list_event_vtable);
    // The constructor leaves this word at 0 and an event with no pairs skips the call. The array
    // form of delete is used, so the code that fills in the pairs has to allocate them with the
    // matching array form of new, as one block.
    if (const u32 pairs = get(ev, attachment_list_ev::pairs)) gcall<entry::cxx_operator_delete_array>(ctx, pairs);
    finish_with_base(ctx, ev);
}
// Fills slot 0x04 for type 19. The pair array is a block apart from the event, so two blocks are
// returned to the heap here, the array first.
GUEST_FUNCTION_ENTRY_UNKNOWN(attachment_list_event_delete) { delete_with<entry::attachment_list_event_destroy>(ctx); }

// ---- Class tables. Our code fills them at start (their image addresses are not known). Every
// table has the same fixed head: the plain and the deleting destructor, release, start, stop,
// fire, update and notice; three places nothing here fixes; then the record reader, the common
// part's reader and the record writer the loader calls. A record reader whose kind the stored
// fields do not single out is left open.
// the base class (every kind's table until it brings its own)
GUEST_TABLE_SLOT(cutscene_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(cutscene_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(cutscene_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(cutscene_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(cutscene_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(cutscene_event_vtable, 0x14, sequence_event_fire_base)
GUEST_TABLE_SLOT(cutscene_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(cutscene_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(cutscene_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(cutscene_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(cutscene_event_vtable, 0x28)
GUEST_TABLE_SLOT(cutscene_event_vtable, 0x2C, cutscene_event_read_file)
GUEST_TABLE_SLOT(cutscene_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(cutscene_event_vtable, 0x34, record_write_common)
// type 0
GUEST_TABLE_SLOT(anim_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(anim_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(anim_event_vtable, 0x08, sequence_anim_event_release)
GUEST_TABLE_SLOT(anim_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(anim_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(anim_event_vtable, 0x14, sequence_anim_event_fire)
GUEST_TABLE_SLOT(anim_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(anim_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(anim_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(anim_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(anim_event_vtable, 0x28)
GUEST_TABLE_SLOT(anim_event_vtable, 0x2C, pooled_name_event_read_file)
GUEST_TABLE_SLOT(anim_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(anim_event_vtable, 0x34, pooled_name_event_write)
// type 1
GUEST_TABLE_SLOT(time_scale_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(time_scale_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(time_scale_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(time_scale_event_vtable, 0x0C, time_scale_event_start)
GUEST_TABLE_SLOT(time_scale_event_vtable, 0x10, time_scale_event_stop)
GUEST_TABLE_SLOT(time_scale_event_vtable, 0x14, time_scale_event_fire)
GUEST_TABLE_SLOT(time_scale_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(time_scale_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(time_scale_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(time_scale_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(time_scale_event_vtable, 0x28)
GUEST_TABLE_SLOT(time_scale_event_vtable, 0x2C, two_float_event_read_file)
GUEST_TABLE_SLOT(time_scale_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(time_scale_event_vtable, 0x34, two_float_event_write)
// type 2
GUEST_TABLE_SLOT(camera_fov_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(camera_fov_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(camera_fov_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(camera_fov_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(camera_fov_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(camera_fov_event_vtable, 0x14, camera_fov_event_fire)
GUEST_TABLE_SLOT(camera_fov_event_vtable, 0x18, camera_fov_event_update)
GUEST_TABLE_SLOT(camera_fov_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(camera_fov_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(camera_fov_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(camera_fov_event_vtable, 0x28)
GUEST_TABLE_SLOT_UNKNOWN(camera_fov_event_vtable, 0x2C)
GUEST_TABLE_SLOT(camera_fov_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT_UNKNOWN(camera_fov_event_vtable, 0x34)
// type 3
GUEST_TABLE_SLOT(timed_anim_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(timed_anim_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(timed_anim_event_vtable, 0x08, sequence_anim_event_release)
GUEST_TABLE_SLOT(timed_anim_event_vtable, 0x0C, timed_anim_event_start)
GUEST_TABLE_SLOT(timed_anim_event_vtable, 0x10, timed_anim_event_stop)
GUEST_TABLE_SLOT(timed_anim_event_vtable, 0x14, timed_anim_event_fire)
GUEST_TABLE_SLOT(timed_anim_event_vtable, 0x18, timed_anim_event_update)
GUEST_TABLE_SLOT(timed_anim_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(timed_anim_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(timed_anim_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(timed_anim_event_vtable, 0x28)
GUEST_TABLE_SLOT(timed_anim_event_vtable, 0x2C, pooled_name_event_ext_read_file)
GUEST_TABLE_SLOT(timed_anim_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(timed_anim_event_vtable, 0x34, pooled_name_event_ext_write)
// type 4
GUEST_TABLE_SLOT(game_event_id_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(game_event_id_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(game_event_id_event_vtable, 0x08, game_event_id_event_release)
GUEST_TABLE_SLOT(game_event_id_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(game_event_id_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(game_event_id_event_vtable, 0x14, game_event_id_event_fire)
GUEST_TABLE_SLOT(game_event_id_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(game_event_id_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(game_event_id_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(game_event_id_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(game_event_id_event_vtable, 0x28)
GUEST_TABLE_SLOT(game_event_id_event_vtable, 0x2C, short_event_read_file)
GUEST_TABLE_SLOT(game_event_id_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(game_event_id_event_vtable, 0x34, short_event_write)
// type 5
GUEST_TABLE_SLOT(rewind_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(rewind_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(rewind_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(rewind_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(rewind_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(rewind_event_vtable, 0x14, rewind_event_fire)
GUEST_TABLE_SLOT(rewind_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(rewind_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(rewind_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(rewind_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(rewind_event_vtable, 0x28)
GUEST_TABLE_SLOT(rewind_event_vtable, 0x2C, float_word_event_read_file)
GUEST_TABLE_SLOT(rewind_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(rewind_event_vtable, 0x34, float_word_event_write)
// types 6, 7 and 11
GUEST_TABLE_SLOT(attachment_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(attachment_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(attachment_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(attachment_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(attachment_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(attachment_event_vtable, 0x14, attachment_event_fire)
GUEST_TABLE_SLOT(attachment_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(attachment_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(attachment_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(attachment_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(attachment_event_vtable, 0x28)
GUEST_TABLE_SLOT(attachment_event_vtable, 0x2C, word_event_read_file)
GUEST_TABLE_SLOT(attachment_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(attachment_event_vtable, 0x34, word_event_write)
// type 8
GUEST_TABLE_SLOT(marker_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(marker_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(marker_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(marker_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(marker_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(marker_event_vtable, 0x14, sequence_event_fire_base)
GUEST_TABLE_SLOT(marker_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(marker_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(marker_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(marker_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(marker_event_vtable, 0x28)
GUEST_TABLE_SLOT(marker_event_vtable, 0x2C, cutscene_event_read_file)
GUEST_TABLE_SLOT(marker_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(marker_event_vtable, 0x34, record_write_common)
// type 9
GUEST_TABLE_SLOT(effect_segment_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(effect_segment_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(effect_segment_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(effect_segment_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(effect_segment_event_vtable, 0x10, effect_segment_event_stop)
GUEST_TABLE_SLOT(effect_segment_event_vtable, 0x14, effect_segment_event_fire)
GUEST_TABLE_SLOT(effect_segment_event_vtable, 0x18, effect_segment_event_update)
GUEST_TABLE_SLOT(effect_segment_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(effect_segment_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(effect_segment_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(effect_segment_event_vtable, 0x28)
GUEST_TABLE_SLOT(effect_segment_event_vtable, 0x2C, two_point_event_read_file)
GUEST_TABLE_SLOT(effect_segment_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(effect_segment_event_vtable, 0x34, two_point_event_write)
// type 10
GUEST_TABLE_SLOT(screen_fade_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(screen_fade_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(screen_fade_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(screen_fade_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(screen_fade_event_vtable, 0x10, screen_fade_event_stop)
GUEST_TABLE_SLOT(screen_fade_event_vtable, 0x14, screen_fade_event_fire)
GUEST_TABLE_SLOT(screen_fade_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(screen_fade_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(screen_fade_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(screen_fade_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(screen_fade_event_vtable, 0x28)
GUEST_TABLE_SLOT(screen_fade_event_vtable, 0x2C, four_float_word_event_read_file)
GUEST_TABLE_SLOT(screen_fade_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(screen_fade_event_vtable, 0x34, four_float_word_event_write)
// type 12
GUEST_TABLE_SLOT(effect_range_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(effect_range_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(effect_range_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(effect_range_event_vtable, 0x0C, effect_range_event_start)
GUEST_TABLE_SLOT(effect_range_event_vtable, 0x10, effect_range_event_stop)
GUEST_TABLE_SLOT(effect_range_event_vtable, 0x14, effect_range_event_fire)
GUEST_TABLE_SLOT(effect_range_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(effect_range_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(effect_range_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(effect_range_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(effect_range_event_vtable, 0x28)
GUEST_TABLE_SLOT_UNKNOWN(effect_range_event_vtable, 0x2C)
GUEST_TABLE_SLOT(effect_range_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT_UNKNOWN(effect_range_event_vtable, 0x34)
// type 13
GUEST_TABLE_SLOT(empty_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(empty_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(empty_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(empty_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(empty_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(empty_event_vtable, 0x14, sequence_event_fire_base)
GUEST_TABLE_SLOT(empty_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(empty_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(empty_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(empty_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(empty_event_vtable, 0x28)
GUEST_TABLE_SLOT(empty_event_vtable, 0x2C, cutscene_event_read_file)
GUEST_TABLE_SLOT(empty_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(empty_event_vtable, 0x34, record_write_common)
// type 14
GUEST_TABLE_SLOT(model_control_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(model_control_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(model_control_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(model_control_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(model_control_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(model_control_event_vtable, 0x14, model_control_event_fire)
GUEST_TABLE_SLOT(model_control_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(model_control_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(model_control_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(model_control_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(model_control_event_vtable, 0x28)
GUEST_TABLE_SLOT(model_control_event_vtable, 0x2C, word_float_word_event_read_file)
GUEST_TABLE_SLOT(model_control_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(model_control_event_vtable, 0x34, word_float_word_event_write)
// type 15
GUEST_TABLE_SLOT(subtitle_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(subtitle_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(subtitle_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(subtitle_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(subtitle_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(subtitle_event_vtable, 0x14, subtitle_event_fire)
GUEST_TABLE_SLOT(subtitle_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(subtitle_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(subtitle_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(subtitle_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(subtitle_event_vtable, 0x28)
GUEST_TABLE_SLOT(subtitle_event_vtable, 0x2C, word_float_event_read_file)
GUEST_TABLE_SLOT(subtitle_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(subtitle_event_vtable, 0x34, word_float_event_write)
// type 17
GUEST_TABLE_SLOT(active_camera_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(active_camera_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(active_camera_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(active_camera_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(active_camera_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(active_camera_event_vtable, 0x14, active_camera_event_fire)
GUEST_TABLE_SLOT(active_camera_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(active_camera_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(active_camera_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(active_camera_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(active_camera_event_vtable, 0x28)
GUEST_TABLE_SLOT(active_camera_event_vtable, 0x2C, cutscene_event_read_file)
GUEST_TABLE_SLOT(active_camera_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(active_camera_event_vtable, 0x34, record_write_common)
// type 18
GUEST_TABLE_SLOT(camera_look_at_event_vtable, 0x00, camera_look_at_event_destroy)
GUEST_TABLE_SLOT(camera_look_at_event_vtable, 0x04, camera_look_at_event_delete)
GUEST_TABLE_SLOT(camera_look_at_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(camera_look_at_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(camera_look_at_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(camera_look_at_event_vtable, 0x14, camera_look_at_event_fire)
GUEST_TABLE_SLOT(camera_look_at_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(camera_look_at_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(camera_look_at_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(camera_look_at_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(camera_look_at_event_vtable, 0x28)
GUEST_TABLE_SLOT_UNKNOWN(camera_look_at_event_vtable, 0x2C)
GUEST_TABLE_SLOT(camera_look_at_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT_UNKNOWN(camera_look_at_event_vtable, 0x34)
// type 19
GUEST_TABLE_SLOT(attachment_list_event_vtable, 0x00, attachment_list_event_destroy)
GUEST_TABLE_SLOT(attachment_list_event_vtable, 0x04, attachment_list_event_delete)
GUEST_TABLE_SLOT(attachment_list_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(attachment_list_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(attachment_list_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(attachment_list_event_vtable, 0x14, attachment_list_event_fire)
GUEST_TABLE_SLOT(attachment_list_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(attachment_list_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(attachment_list_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(attachment_list_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(attachment_list_event_vtable, 0x28)
GUEST_TABLE_SLOT(attachment_list_event_vtable, 0x2C, pair_list_event_read_file)
GUEST_TABLE_SLOT(attachment_list_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(attachment_list_event_vtable, 0x34, pair_list_event_write)
// type 20
GUEST_TABLE_SLOT(model_lock_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(model_lock_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(model_lock_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(model_lock_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(model_lock_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(model_lock_event_vtable, 0x14, model_lock_event_fire)
GUEST_TABLE_SLOT(model_lock_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(model_lock_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(model_lock_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(model_lock_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(model_lock_event_vtable, 0x28)
GUEST_TABLE_SLOT(model_lock_event_vtable, 0x2C, cutscene_event_read_file)
GUEST_TABLE_SLOT(model_lock_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(model_lock_event_vtable, 0x34, record_write_common)
// type 21
GUEST_TABLE_SLOT(model_unlock_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(model_unlock_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(model_unlock_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(model_unlock_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(model_unlock_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(model_unlock_event_vtable, 0x14, model_unlock_event_fire)
GUEST_TABLE_SLOT(model_unlock_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(model_unlock_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(model_unlock_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(model_unlock_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(model_unlock_event_vtable, 0x28)
GUEST_TABLE_SLOT(model_unlock_event_vtable, 0x2C, cutscene_event_read_file)
GUEST_TABLE_SLOT(model_unlock_event_vtable, 0x30, cutscene_event_read_stream)
GUEST_TABLE_SLOT(model_unlock_event_vtable, 0x34, record_write_common)
// type 22
GUEST_TABLE_SLOT(camera_shake_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(camera_shake_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(camera_shake_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(camera_shake_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(camera_shake_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(camera_shake_event_vtable, 0x14, camera_shake_event_fire)
GUEST_TABLE_SLOT(camera_shake_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(camera_shake_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(camera_shake_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(camera_shake_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(camera_shake_event_vtable, 0x28)
GUEST_TABLE_SLOT(camera_shake_event_vtable, 0x2C, param_block_event_read_file)
GUEST_TABLE_SLOT(camera_shake_event_vtable, 0x30, param_block_event_read_stream)
GUEST_TABLE_SLOT(camera_shake_event_vtable, 0x34, param_block_event_write)
// type 23
GUEST_TABLE_SLOT(curve_event_vtable, 0x00, curve_event_destroy)
GUEST_TABLE_SLOT(curve_event_vtable, 0x04, curve_event_delete)
GUEST_TABLE_SLOT(curve_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(curve_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(curve_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(curve_event_vtable, 0x14, curve_event_fire)
GUEST_TABLE_SLOT(curve_event_vtable, 0x18, curve_event_update)
GUEST_TABLE_SLOT(curve_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(curve_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(curve_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(curve_event_vtable, 0x28)
GUEST_TABLE_SLOT(curve_event_vtable, 0x2C, curve_event_read_file)
GUEST_TABLE_SLOT(curve_event_vtable, 0x30, curve_event_read_stream)
GUEST_TABLE_SLOT(curve_event_vtable, 0x34, curve_event_write)
// type 24
GUEST_TABLE_SLOT(camera_offset_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(camera_offset_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(camera_offset_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(camera_offset_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(camera_offset_event_vtable, 0x10, sequence_event_method_none)
GUEST_TABLE_SLOT(camera_offset_event_vtable, 0x14, camera_offset_event_fire)
GUEST_TABLE_SLOT(camera_offset_event_vtable, 0x18, camera_offset_event_update)
GUEST_TABLE_SLOT(camera_offset_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(camera_offset_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(camera_offset_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(camera_offset_event_vtable, 0x28)
GUEST_TABLE_SLOT(camera_offset_event_vtable, 0x2C, three_float_event_read_file)
GUEST_TABLE_SLOT(camera_offset_event_vtable, 0x30, three_float_event_read_stream)
GUEST_TABLE_SLOT(camera_offset_event_vtable, 0x34, three_float_event_write)
// type 25
GUEST_TABLE_SLOT(ui_object_event_vtable, 0x00, sequence_event_destroy)
GUEST_TABLE_SLOT(ui_object_event_vtable, 0x04, sequence_event_delete)
GUEST_TABLE_SLOT(ui_object_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(ui_object_event_vtable, 0x0C, sequence_event_start_base)
GUEST_TABLE_SLOT(ui_object_event_vtable, 0x10, ui_object_event_stop)
GUEST_TABLE_SLOT(ui_object_event_vtable, 0x14, ui_object_event_fire)
GUEST_TABLE_SLOT(ui_object_event_vtable, 0x18, ui_object_event_update)
GUEST_TABLE_SLOT(ui_object_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(ui_object_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(ui_object_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(ui_object_event_vtable, 0x28)
GUEST_TABLE_SLOT(ui_object_event_vtable, 0x2C, cutscene_event_read_file)
GUEST_TABLE_SLOT(ui_object_event_vtable, 0x30, ui_object_event_read_stream)
GUEST_TABLE_SLOT(ui_object_event_vtable, 0x34, ui_object_event_write)
// type 26
GUEST_TABLE_SLOT(console_variable_event_vtable, 0x00, console_variable_event_destroy)
GUEST_TABLE_SLOT(console_variable_event_vtable, 0x04, console_variable_event_delete)
GUEST_TABLE_SLOT(console_variable_event_vtable, 0x08, sequence_event_method_none)
GUEST_TABLE_SLOT(console_variable_event_vtable, 0x0C, console_variable_event_start)
GUEST_TABLE_SLOT(console_variable_event_vtable, 0x10, console_variable_event_stop)
GUEST_TABLE_SLOT(console_variable_event_vtable, 0x14, console_variable_event_fire)
GUEST_TABLE_SLOT(console_variable_event_vtable, 0x18, sequence_event_update_base)
GUEST_TABLE_SLOT(console_variable_event_vtable, 0x1C, sequence_event_method_none)
GUEST_TABLE_SLOT_UNKNOWN(console_variable_event_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(console_variable_event_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(console_variable_event_vtable, 0x28)
GUEST_TABLE_SLOT(console_variable_event_vtable, 0x2C, cutscene_event_read_file)
GUEST_TABLE_SLOT(console_variable_event_vtable, 0x30, console_variable_event_read_stream)
GUEST_TABLE_SLOT(console_variable_event_vtable, 0x34, console_variable_event_write)
