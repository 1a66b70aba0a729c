// "ENTI" chunks: one placed object per chunk, made in two phases (game objects, then replicated
// objects), each first offered to a type-id registry and otherwise built by the creation routine
// that the class code selects in the phase's creation table.
#include "game/objects/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "game/sequence_objects/entries.h"
#include "game/sound/entries.h"
#include "game/sound/objects/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// The chunk's own header behind the common one.
constexpr Field<u32, 16> ENTI_ID;
constexpr Field<u16, 20> ENTI_CLASS;
constexpr u32 ENTI_HEADER = 24;
constexpr u32 FLAG_SKIP_OBJECTS = 1u << 0;
constexpr u32 FLAG_SKIP_REPLICAS = 1u << 1;
// Ids above this are kept out of the object model's own id counter.
constexpr u32 LAST_UNRESERVED_ID = 999999;
// The class code whose record is offered to registry A even with the game-object phase off.
constexpr u32 ALWAYS_OFFERED_CLASS = 6;
// The processor's scratchpad, which the records are read into.
constexpr u32 SCRATCHPAD_SIZE = 0x4000;

// Virtual slots the loader uses on the objects it meets or makes.
constexpr VOff VT_ACCEPTS_RECORD = 0x14_vb;   // yes/no: may a record go to this object
constexpr VOff VT_READ_STREAM = 0x2C_vb;      // (stream): reads the object's fields
constexpr VOff VT_READ_CURSOR = 0x58_vb;      // (address of a cursor): reads the object's fields

// How a creation routine is called.
enum class Form : u8 {
    new_id_cursor,       // ctor(new object, id, cursor address)
    id_stream,           // create(id, stream)
    id_cursor,           // create(id, cursor address)
    id_record,           // create(id, cursor value)
    new_id_then_cursor,  // ctor(new object, id), then its reader on a copy of the cursor
    id_then_stream,      // object = create(id), then its stream reader
    new_id_then_stream,  // ctor(new object, id), then its stream reader
    new_fresh_id,        // ctor(new object, fresh stream, id)
    id_only,             // create(id)
    id_fresh,            // create(id, fresh stream)
};
// Calls one creation routine by its name with its first n arguments.
using RoutineCall = u32 (*)(CpuContext&, u32, u32, u32, u32);
template <const GuestEntry& E>
u32 invoke(CpuContext& ctx, u32 a, u32 b, u32 c, u32 n) {
    if (n == 1) return gcall<E>(ctx, a);
    if (n == 2) return gcall<E>(ctx, a, b);
    return gcall<E>(ctx, a, b, c);
}
struct Routine {
    RoutineCall call;
    Form form;
};
u32 call_routine(CpuContext& ctx, const Routine& r, u32 a) { return r.call(ctx, a, 0, 0, 1); }
u32 call_routine(CpuContext& ctx, const Routine& r, u32 a, u32 b) { return r.call(ctx, a, b, 0, 2); }
u32 call_routine(CpuContext& ctx, const Routine& r, u32 a, u32 b, u32 c) { return r.call(ctx, a, b, c, 3); }
// Creation routines 1 to 38 serve the game-object phase, 39 to 44 the replicated one. Routines 9
// and 40 are the placed emitter's and the replicated effect emitter's creation from a record;
// routine 10 makes the event map, and routines 20 to 27, 29 and 30 the members of the path
// family (the plain, oriented, post, cone, group and beacon nodes, the plain and the timed
// track, the switch node and the curve track: types 34, 53 to 60, 63 and 64). The numbers follow
// the classes' type ids upwards.
const Routine ROUTINES[] = {
    {&invoke<entry::placed_object_create_01>, Form::new_id_cursor}, {&invoke<entry::handler_controller_ctor>, Form::new_id_cursor},
    {&invoke<entry::placed_object_create_03>, Form::id_stream},     {&invoke<entry::placed_object_create_04>, Form::id_stream},
    {&invoke<entry::keyed_entry_proxy_create>, Form::id_stream},     {&invoke<entry::param_message_create>, Form::new_id_cursor},
    {&invoke<entry::movie_trigger_ctor_record>, Form::new_id_cursor}, {&invoke<entry::net_signal_ctor_record>, Form::new_id_cursor},
    {&invoke<entry::placed_emitter_create>, Form::id_stream},     {&invoke<entry::event_map_create>, Form::id_stream},
    {&invoke<entry::proximity_sensor_create>, Form::id_stream},     {&invoke<entry::placed_object_create_12>, Form::new_id_cursor},
    {&invoke<entry::logic_gate_create>, Form::id_cursor},     {&invoke<entry::placed_object_create_14>, Form::new_id_cursor},
    {&invoke<entry::placed_object_create_15>, Form::id_cursor},     {&invoke<entry::placed_object_create_16>, Form::new_id_cursor},
    {&invoke<entry::value_signal_ctor>, Form::new_id_then_cursor}, {&invoke<entry::placed_object_create_18>, Form::id_cursor},
    {&invoke<entry::placed_object_create_19>, Form::id_record},     {&invoke<entry::path_node_create>, Form::id_stream},
    {&invoke<entry::oriented_path_node_create>, Form::id_stream},     {&invoke<entry::post_path_node_create>, Form::id_stream},
    {&invoke<entry::cone_path_node_create>, Form::id_stream},     {&invoke<entry::group_path_node_create>, Form::id_stream},
    {&invoke<entry::beacon_path_node_create>, Form::id_stream},     {&invoke<entry::path_track_create>, Form::id_stream},
    {&invoke<entry::timed_path_create>, Form::id_stream},     {&invoke<entry::sound_cue_create>, Form::id_cursor},
    {&invoke<entry::switch_path_node_create>, Form::id_stream},     {&invoke<entry::curve_path_create>, Form::id_stream},
    {&invoke<entry::pose_link_create>, Form::id_then_stream}, {&invoke<entry::placed_object_create_32>, Form::id_then_stream},
    {&invoke<entry::text_zone_create>, Form::id_cursor},     {&invoke<entry::push_volume_create>, Form::id_stream},
    {&invoke<entry::placed_object_create_35>, Form::new_id_then_stream}, {&invoke<entry::placed_object_create_36>, Form::id_stream},
    {&invoke<entry::link_hold_create>, Form::new_id_cursor}, {&invoke<entry::placed_object_create_38>, Form::id_cursor},
    {&invoke<entry::placed_object_create_39>, Form::new_fresh_id},  {&invoke<entry::effect_emitter_create>, Form::id_stream},
    {&invoke<entry::type35_create>, Form::id_only},                 {&invoke<entry::placed_object_create_42>, Form::new_id_cursor},
    {&invoke<entry::placed_object_create_43>, Form::id_fresh},      {&invoke<entry::console_binding_create>, Form::id_fresh},
};
constexpr u32 ROUTINE_COUNT = sizeof(ROUTINES) / sizeof(ROUTINES[0]);
static_assert(ROUTINE_COUNT == 44);
// The block the loader takes for each routine that constructs on a new object: its class's size
// as our layout of the class fixes it (the constructor's file has the layout); 0 for a routine
// that makes its object itself. The value is ours: nothing on the disc or in the image's code
// depends on it beyond the constructor's own fields, which our layouts place.
constexpr u32 OBJECT_SIZES[ROUTINE_COUNT] = {
    80,          // 1: the timer (sequence_objects/timer.cpp)
    84,          // 2: the handler controller (gameobjects/model/handler_controller.cpp)
    0, 0, 0,
    76,          // 6: the parameter message (sequence_objects/param_message.cpp)
    84,          // 7: the movie trigger (sequence_objects/movie_trigger.cpp)
    68,          // 8: the network signal (sequence_objects/net_signal.cpp)
    0, 0, 0,
    140,         // 12: the wall clock (gameobjects/saved/saved.h, wclock)
    0,
    88,          // 14: the saved box trigger (gameobjects/saved/saved.h, sbt)
    0,
    80,          // 16: the event timeline (sequence_objects/event_timeline.cpp)
    72,          // 17: the value signal (gameobjects/model/value_signal.cpp)
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    76,          // 35: the console-variable driver (sequence_objects/console_driver.cpp)
    0,
    132,         // 37: the link hold (sequence_objects/link_hold.cpp)
    0,
    48,          // 39: the sound emitter switch (gameobjects/saved/sound_emitter_switch.cpp)
    0, 0,
    72,          // 42: the view box trigger (gameobjects/saved/view_box_trigger.cpp)
    0, 0,
};
constexpr u32 FIRST_REPLICA_ROUTINE = 39;

// A CursorStream in reading mode over the record cursor, in a guest frame of its own.
class RecordStream {
public:
    RecordStream(CpuContext& ctx, u32 cursor_word) : ctx_(ctx), frame_(ctx, cursorstream::size) {
        cursor_stream_make(frame_.at(0), cursor_word, true);
    }
    ~RecordStream() { gcall<entry::stream_dtor>(ctx_, frame_.at(0)); }
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;
    u32 stream() const { return frame_.at(0); }

private:
    CpuContext& ctx_;
    GuestFrame frame_;
};

// The object for a constructor routine, of its class's size.
u32 new_object(CpuContext& ctx, u32 routine) { return gcall<entry::cxx_operator_new>(ctx, entity_object_size(routine)); }

void run_routine(CpuContext& ctx, u32 routine, u32 id, u32 cursor_word, u32 stream) {
    const Routine& r = ROUTINES[routine - 1];
    switch (r.form) {
    case Form::new_id_cursor:
        if (const u32 obj = new_object(ctx, routine)) call_routine(ctx, r, obj, id, cursor_word);
        break;
    case Form::id_stream:
        call_routine(ctx, r, id, stream);
        break;
    case Form::id_cursor:
        call_routine(ctx, r, id, cursor_word);
        break;
    case Form::id_record:
        call_routine(ctx, r, id, rd32(cursor_word));
        break;
    case Form::new_id_then_cursor:
        if (const u32 obj = new_object(ctx, routine)) {
            call_routine(ctx, r, obj, id);
            // The object reads through a copy, so the record cursor itself stays where it was.
            GuestFrame copy(ctx, 4);
            wr32(copy.at(0), rd32(cursor_word));
            gcall_virtual(ctx, obj, VT_READ_CURSOR, copy.at(0));
        }
        break;
    case Form::id_then_stream:
        // A routine that made nothing has no reader to run.
        if (const u32 obj = call_routine(ctx, r, id)) gcall_virtual(ctx, obj, VT_READ_STREAM, stream);
        break;
    case Form::new_id_then_stream:
        if (const u32 obj = new_object(ctx, routine)) {
            call_routine(ctx, r, obj, id);
            gcall_virtual(ctx, obj, VT_READ_STREAM, stream);
        }
        break;
    case Form::new_fresh_id:
        if (const u32 obj = new_object(ctx, routine)) {
            RecordStream fresh(ctx, cursor_word);
            call_routine(ctx, r, obj, fresh.stream(), id);
        }
        break;
    case Form::id_only:
        call_routine(ctx, r, id);
        break;
    case Form::id_fresh: {
        RecordStream fresh(ctx, cursor_word);
        call_routine(ctx, r, id, fresh.stream());
        break;
    }
    }
}

// An object already filed under the record's id lets the record through only when it accepts it
// and is of the record's class. `root` is where the object keeps its id, type and state.
bool existing_lets_through(CpuContext& ctx, u32 root, u32 code) {
    if (root == 0) return true;
    if (gcall_virtual(ctx, root, VT_ACCEPTS_RECORD) == 0) return false;
    return (get(root, oroot::flags) & oroot::TYPE_MASK) == code;
}
}  // namespace

u32 entity_creation_routine(u32 table, u32 code) {
    if (table == ENTITY_TABLE_A) {
        if (code >= ENTITY_TABLE_A_SIZE) return 0;
        const u32 r = rd8(entry::entity_create_table_a + code);
        return r >= 1 && r < FIRST_REPLICA_ROUTINE ? r : 0u;
    }
    const u32 slot = code - ENTITY_TABLE_B_FIRST;
    if (slot >= ENTITY_TABLE_B_SIZE) return 0;
    const u32 r = rd8(entry::entity_create_table_b + slot);
    return r >= FIRST_REPLICA_ROUTINE && r <= ROUTINE_COUNT ? r : 0u;
}

u32 entity_object_size(u32 routine) {
    if (routine < 1 || routine > ROUTINE_COUNT) return 0;
    return OBJECT_SIZES[routine - 1];
}

// a0 = chunk buffer (its first 24 bytes read), a1 = file handle; v0 = 1 when the record was
// taken. The record is read whole into the scratchpad, so a record that does not fit there (or
// a length shorter than the header) is refused, and so is one the file cannot deliver in full.
GUEST_ENTRY_RULE(entity_chunk_load, calls model_scratch_acquire file_read * model_scratch_release)
GUEST_FUNCTION_ENTRY_UNKNOWN(entity_chunk_load) {
    const u32 buffer = ctx.a0(), handle = ctx.a1();
    const u32 length = get(buffer, chunk_head::length);
    if (length < ENTI_HEADER || length - ENTI_HEADER > SCRATCHPAD_SIZE) {
        ctx.v0() = 0;
        return;
    }
    const u32 size = length - ENTI_HEADER;
    const u32 area = gcall<entry::model_scratch_acquire>(ctx, size);
    u32 taken = 0;
    if (gcall<entry::file_read>(ctx, handle, area, size) != 0) {
        // Whatever a creation routine reads past the record finds zeros, never an older record.
        guest_fill(area + size, 0, SCRATCHPAD_SIZE - size);
        gcall<entry::object_records_instantiate>(ctx, buffer, area);
        taken = 1;
    }
    gcall<entry::model_scratch_release>(ctx, area);
    ctx.v0() = taken;
}

// a0 = chunk header, a1 = record data; v0 = 1.
GUEST_ENTRY_RULE(object_records_instantiate, call entity_chunk_load 3, call entity_chunk_load -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_records_instantiate) {
    const u32 header = ctx.a0(), data = ctx.a1();
    const u32 id = get(header, ENTI_ID), code = get(header, ENTI_CLASS), flags = get(header, chunk_head::flags);
    GuestFrame frame(ctx, 4);
    const u32 cursor = frame.at(0);
    wr32(cursor, data);
    // The record ends where its chunk does: no reader measures a length it takes from the record
    // against anything past that.
    const u32 length = get(header, chunk_head::length);
    const CursorRecordEnd record_end(cursor, data + (length > ENTI_HEADER ? length - ENTI_HEADER : 0u));
    RecordStream stream(ctx, cursor);

    if (id > LAST_UNRESERVED_ID) gcall<entry::object_id_reserve>(ctx, id);

    if (entry::object_phase_enabled.get() != 0 && (flags & FLAG_SKIP_OBJECTS) == 0) {
        const u32 existing = id_table_find(entry::game_objects_by_id, id, true, Flavour::game);
        if (existing_lets_through(ctx, existing, code) && gcall<entry::loader_create_by_type_id>(ctx, header, rd32(cursor)) == 0) {
            if (const u32 r = entity_creation_routine(ENTITY_TABLE_A, code)) run_routine(ctx, r, id, cursor, stream.stream());
        }
    }
    if (code == ALWAYS_OFFERED_CLASS && entry::object_phase_enabled.get() == 0) gcall<entry::loader_create_by_type_id>(ctx, header, rd32(cursor));

    wr32(cursor, data);
    if (entry::replica_phase_enabled.get() != 0 && (flags & FLAG_SKIP_REPLICAS) == 0) {
        const u32 existing = id_table_find(entry::shared_objects_by_id, id, true, Flavour::shared);
        if (existing_lets_through(ctx, existing != 0 ? object_root_of(existing, Flavour::shared) : 0u, code)) {
            ObjectLock lock(ctx);
            if (gcall<entry::loader_create_by_type_id_b>(ctx, header, rd32(cursor)) == 0) {
                if (const u32 r = entity_creation_routine(ENTITY_TABLE_B, code)) run_routine(ctx, r, id, cursor, stream.stream());
            }
        }
    }
    ctx.v0() = 1;
}
