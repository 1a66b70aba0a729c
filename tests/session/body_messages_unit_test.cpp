// Object records of the simulated objects, companions, owner records and the type-0x8018 and
// quad-word objects: every class's payload through a memory stream (read into an object and
// into none, with the next record read after it), the simulation state's own rules (optional
// shape words, body flags, the packed orientation), the companions' flag word, link and owned
// part, the owner records' side and names, and creation on receipt.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/players/records/entries.h"
#include "game/resources/anim/entries.h"
#include "game/session/messages/body_messages.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/support/companion_shape.h"
#include "tests/engine/format_tables.h"
#include "tests/engine/stream_fixture.h"
#include "tests/players/records/record_startup.h"
#include "tests/replicated/carryable/k3_carried_item.h"

namespace session_body_messages_unit_test {
namespace {

using namespace stream_test;

// Objects: each one in a slot of its own. An object with virtual bases has its root part at
// +0x400 and its SimObject part at +0x480; the part's test state (position, velocity, rotation)
// follows the part.
constexpr u32 OBJS = 0x09100000u;
constexpr u32 OBJ_SLOT = 0x800u;
constexpr u32 ROOT_OFF = 0x400u;
constexpr u32 SIM_OFF = 0x480u;
constexpr u32 PART_POS = 0x48u, PART_VEL = 0x54u, PART_MAT = 0x60u;
// Class tables: the objects' own (with the two virtual-base words in front), the root's, the part's.
constexpr u32 VT = 0x09180020u;
constexpr u32 RVT = 0x09181000u;
constexpr u32 SVT = 0x09182020u;
constexpr u32 OWNED_VT = 0x09183000u;
// The test classes' methods (game classes not built here).
constexpr u32 METHODS = 0x09190000u;
constexpr u32 M_STATE = METHODS, M_NOTIFY = METHODS + 0x10, M_POS = METHODS + 0x20, M_MAT = METHODS + 0x30,
              M_VEL = METHODS + 0x40, M_SET_VEL = METHODS + 0x50, M_SET_POS = METHODS + 0x60, M_SET_MAT = METHODS + 0x70,
              M_FLAG_TAKEN = METHODS + 0x80, M_SOLDIER_WORD = METHODS + 0x90, M_SET_SOLDIER_WORD = METHODS + 0xA0,
              M_SET_312 = METHODS + 0xB0, M_GROUND_1 = METHODS + 0xC0, M_GROUND_4 = METHODS + 0xD0,
              M_OWNED_READ = METHODS + 0xE0, M_OWNED_WRITE = METHODS + 0xF0;
constexpr u32 HEADER = 0x09010700u;
constexpr u32 HANDLE = 0x091A0000u, BODY = 0x091A0100u;
constexpr u32 SELECTION = 0x091A0400u;
constexpr u32 OWNED = 0x091A0500u;
constexpr u32 WEAPONS = 0x091A0700u;  // a weapon set and the two weapons its choices pick
constexpr u32 OTHER_ID = 1000999u;  // the object of the record after the one under test
constexpr u32 UNKNOWN_ID = 1000777u;
constexpr u32 BIG = 0x2000u;

std::vector<std::string> g_log;
u32 g_soldier_word = 0;
u32 g_ground_flags = 0;  // bit 0: the +268 query, bit 1: the +20 query

u32 obj_at(u32 i) { return OBJS + OBJ_SLOT * i; }
u32 part_of(u32 obj) { return obj + SIM_OFF; }
void note(const std::string& s) { g_log.push_back(s); }
void copy_words(u32 dst, u32 src, u32 bytes) {
    for (u32 off = 0; off < bytes; off += 4) wr32(dst + off, rd32(src + off));
}

// Row-major rotation of a unit quaternion, in double precision.
void reference_matrix(const double q[4], double m[9]) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double r[9] = {1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w,     2 * x * z + 2 * y * w,
                         2 * x * y + 2 * z * w,     1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w,
                         2 * x * z - 2 * y * w,     2 * y * z + 2 * x * w,     1 - 2 * x * x - 2 * y * y};
    for (int i = 0; i < 9; ++i) m[i] = r[i];
}

class BodyMessages : public GuestFixture {
protected:
    static constexpr u32 TABLES[] = {entry::game_objects_by_id,       entry::sim184_objects_by_id,      entry::type8015_objects_by_id,
                                     entry::member_table,             entry::type8006_companion_table,
                                     entry::flyer_companions_by_id,   entry::vehicle_b_companions_by_id, entry::ground_vehicle_companions_by_id,
                                     entry::walker_companions_by_id,   entry::type800f_objects_by_id,    entry::type800e_objects_by_id};
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        install_stream_tables();
        log_capture_start();
        g_log.clear();
        g_soldier_word = 0;
        g_ground_flags = 0;
        for (u32 t : TABLES) id_table_init(ctx, t, 4);
        // The carried items' table, and what making a real one needs, as the start-up leaves them.
        k3_carried_item::open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        for (u32 i = 0; i < 37; ++i) put_word(entry::type_team_answers + 4 * i, entry::type_has_team_no);
        // The image's constants of the packed orientation.
        entry::quat_pack_bias.set(1.0f);
        entry::quat_pack_scale.set(511.5f);
        entry::quat_pack_half.set(0.5f);
        entry::quat_code_scale.set(1.0f / 511.5f);
        entry::quat_code_offset.set(1.0f);
        entry::quat_code_unit.set(1.0f);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        format_tables::put_wide();
        const std::u16string fmt = u"%s";
        for (u32 i = 0; i <= fmt.size(); ++i) wr16(entry::second_name_format + 2 * i, i < fmt.size() ? fmt[i] : 0);
        tables();
        // The received name goes into the record through the image's name format.
        image_text_put(entry::session_player_name_format, u"%s");
    }
    void TearDown() override {
        k3_carried_item::close(ctx);
        for (u32 t : TABLES) id_table_destroy(ctx, t);
        GuestFixture::TearDown();
    }

    void tables() {
        put_word(VT - 16, ROOT_OFF);
        put_word(VT - 12, SIM_OFF);
        put_word(SVT - 12, ROOT_OFF - SIM_OFF);
        put_word(RVT + 0x3C, M_STATE);
        put_word(SVT + 0x10, M_NOTIFY);
        put_word(SVT + 0x14, M_POS);
        put_word(SVT + 0x18, M_MAT);
        put_word(SVT + 0x24, M_VEL);
        put_word(SVT + 0x28, M_SET_VEL);
        put_word(SVT + 0x2C, M_SET_POS);
        put_word(SVT + 0x30, M_SET_MAT);
        put_word(VT + 0x8C, M_FLAG_TAKEN);
        put_word(VT + 0xBC, M_SOLDIER_WORD);
        put_word(VT + 0xC0, M_SET_SOLDIER_WORD);
        put_word(VT + 0xF0, M_SET_312);
        put_word(VT + 0x10C, M_GROUND_1);
        put_word(VT + 0x14, M_GROUND_4);
        put_word(OWNED_VT + 0x1C, M_OWNED_READ);
        put_word(OWNED_VT + 0x20, M_OWNED_WRITE);
        register_double(M_STATE, [](CpuContext& c, u32) { c.v0() = 0x10001u; });
        register_double(M_NOTIFY, [](CpuContext& c, u32) { note("notify " + std::to_string(c.a1())); });
        register_double(M_POS, [](CpuContext& c, u32) { c.v0() = c.a0() + PART_POS; });
        register_double(M_VEL, [](CpuContext& c, u32) { c.v0() = c.a0() + PART_VEL; });
        register_double(M_MAT, [](CpuContext& c, u32) { c.v0() = c.a0() + PART_MAT; });
        register_double(M_SET_POS, [](CpuContext& c, u32) { copy_words(c.a0() + PART_POS, c.a1(), 12); note("position"); });
        register_double(M_SET_VEL, [](CpuContext& c, u32) { copy_words(c.a0() + PART_VEL, c.a1(), 12); note("velocity"); });
        register_double(M_SET_MAT, [](CpuContext& c, u32) { copy_words(c.a0() + PART_MAT, c.a1(), 36); note("orientation"); });
        register_double(M_FLAG_TAKEN, [](CpuContext& c, u32) { note("flag word taken " + std::to_string(c.a1())); });
        register_double(M_SOLDIER_WORD, [](CpuContext& c, u32) { c.v0() = g_soldier_word; });
        register_double(M_SET_SOLDIER_WORD, [](CpuContext& c, u32) { g_soldier_word = c.a1(); });
        register_double(M_SET_312, [](CpuContext& c, u32) { wr32(c.a0() + 312, c.a1()); });
        register_double(M_GROUND_1, [](CpuContext& c, u32) { c.v0() = g_ground_flags & 1u; });
        register_double(M_GROUND_4, [](CpuContext& c, u32) { c.v0() = (g_ground_flags >> 1) & 1u; });
        // The owned part's state: six bytes.
        register_double(M_OWNED_WRITE, [](CpuContext& c, u32) {
            const u32 part = c.a0(), stream = c.a1();
            gcall<entry::stream_write_u32>(c, stream, rd32(part + 16));
            gcall<entry::stream_write_u16>(c, stream, 0x5A5Au);
        });
        register_double(M_OWNED_READ, [](CpuContext& c, u32) {
            const u32 part = c.a0(), stream = c.a1();
            gcall<entry::stream_read_u32>(c, stream, part + 16);
            gcall<entry::stream_read_u16>(c, stream, part + 20);
            note("owned part read");
        });
    }

    // An object with virtual bases in slot `i`, listed in `table`: its root carries id and type.
    u32 vobj(u32 i, u32 type, u32 id, u32 table) {
        const u32 o = obj_at(i);
        guest_fill(o, 0, OBJ_SLOT);
        put_word(o, VT);
        put_words(o + ROOT_OFF, {RVT, id, type});
        put_word(part_of(o), SVT);
        // A finite placement: position, velocity and the identity rotation.
        const u32 p = part_of(o);
        for (u32 k = 0; k < 3; ++k) {
            put_float(p + PART_POS + 4 * k, 1.5f + (float)k);
            put_float(p + PART_VEL + 4 * k, -0.25f * (float)(k + 1));
        }
        for (u32 k = 0; k < 9; ++k) put_float(p + PART_MAT + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        if (table != 0) id_table_insert(ctx, table, o, Flavour::id_vbase);
        return o;
    }
    // A plain object (its own root) in slot `i`, listed in the object model's table.
    u32 dobj(u32 i, u32 type, u32 id) {
        const u32 o = obj_at(i);
        guest_fill(o, 0, OBJ_SLOT);
        put_words(o, {RVT, id, type});
        id_table_insert(ctx, entry::game_objects_by_id, o, Flavour::game);
        return o;
    }
    // A simulation body handle with a body record behind it.
    void body(u32 motion, u32 flags) {
        guest_fill(HANDLE, 0, simhandle::size);
        guest_fill(BODY, 0, simbody::size);
        set(HANDLE, simhandle::motion_type, motion);
        set(HANDLE, simhandle::body, BODY);
        set(BODY, simbody::flags, flags);
        // The body already has the shape its object's keys name (none: the default box), so a
        // shape update leaves it as it is.
        set(HANDLE, simhandle::shape_source, u32{entry::default_shape_box});
    }
    u32 pos() { return get(STREAM2, memstream::position); }
    // Reads the next header of the reader stream.
    void next_header() {
        gcall<entry::msg_header_clear>(ctx, HEADER);
        gcall<entry::msg_read_header>(ctx, STREAM2, HEADER);
    }
    // The writer's bytes as the reader's stream.
    void reader_over_written() { make_memstream(STREAM2, BUF, get(STREAM, memstream::position)); }
    u32 written() { return get(STREAM, memstream::position); }
};

// ---- Every class: what is written is what a read takes, with and without the object -----------------

struct ClassCase {
    const char* name;
    GuestFn write_by_id, read_by_header;
    u32 type;
    u32 table;  // 0: the object model's own table (a plain object)
    u32 payload;
};
// The payload sizes: the generic part (the ObjectRef pair), then each layer's fields.
constexpr u32 PAIR = 8;
constexpr u32 SIM = PAIR + 2 + 4 + 12 + 4 + 12 + 4 + 8 + 1 + 1;
constexpr u32 BODYL = SIM + 4 + 1;
constexpr u32 COMPANION = BODYL + 4 + 4 + 4 + 12 + 12 + 12 + 16 + 24 + 1;
constexpr u32 VEHICLE = 1 + 4 + COMPANION + 4 + 4 + 12 + 1 + 1 + 4 + 4 + 1;
constexpr u32 OWNER = PAIR + 4 + 4 + 1 + 6 + 12 + 4 + 42 + 44;

const ClassCase CLASSES[] = {
    {"body word", body_word_msg_write_by_id, body_word_msg_read_by_header, 0x07, entry::sim184_objects_by_id, 4 + BODYL},
    {"type 0x8015", type8015_msg_write_by_id, type8015_msg_read_or_create, 0x8015, entry::type8015_objects_by_id, 4 + BODYL},
    {"soldier companion", soldier_companion_msg_write_by_id, soldier_companion_msg_read_by_header, 0x8005,
     entry::member_table, COMPANION + 3 + 4 + 1 + 4 + 4 + 16},
    {"type-0x8006 companion", type8006_companion_msg_write_by_id, type8006_companion_msg_read_by_header, 0x8006,
     entry::type8006_companion_table, COMPANION},
    {"flyer companion", flyer_companion_msg_write_by_id, flyer_companion_msg_read_by_header, 0x8004, entry::flyer_companions_by_id,
     VEHICLE + 12 + 4 + 4 + 4 + 4 + 4},
    {"vehicle-B companion", vehicle_b_companion_msg_write_by_id, vehicle_b_companion_msg_read_by_header, 0x801D,
     entry::vehicle_b_companions_by_id, VEHICLE},
    {"ground vehicle companion", ground_vehicle_companion_msg_write_by_id, ground_vehicle_companion_msg_read_by_header, 0x801E,
     entry::ground_vehicle_companions_by_id, VEHICLE + 3 + 4 + 4 + 1},
    {"walker companion", walker_companion_msg_write_by_id, walker_companion_msg_read_by_header, 0x8014, entry::walker_companions_by_id,
     VEHICLE},
    {"type 0x800d", type800d_msg_write_by_id, type800d_msg_read_by_header, 0x800D, 0, OWNER + 4 + 2 + 12 + 36 + 4 * 5 + 42 + 8},
    {"owner class", owner_class_msg_write_by_id, owner_class_msg_read_by_header, 0x8002, 0, OWNER + 5},
    {"type 0x8018", type8018_msg_write_by_id, type8018_msg_read_by_header, 0x8018, entry::type8018_objects_by_id, 30},
    {"quad word", quad_word_object_msg_write_by_id, quad_word_object_msg_read_by_header, 0x801B, 0, PAIR + 16 + 4 + 4 + 1},
    {"type 0x800f", type800f_msg_write_by_id, type800f_msg_read_by_header, 0x800F, entry::type800f_objects_by_id, BODYL + 1},
    {"type 0x800e", type800e_msg_write_by_id, type800e_msg_read_by_header, 0x800E, entry::type800e_objects_by_id, 4 + BODYL + 4 + 1},
};

TEST_F(BodyMessages, Type800eValueTravelsOnlyWithItsFlag) {
    struct Case {
        u8 flag;
        float sent;
    };
    for (const Case& c : {Case{0, 0.0f}, Case{1, 6.5f}}) {
        SCOPED_TRACE((u32)c.flag);
        const u32 sender = vobj(0, 0x800E, 1000150, entry::type800e_objects_by_id), receiver = vobj(1, 0x800E, 1000151, 0);
        put_float(sender + 40, 6.5f);
        wr8(sender + 49, c.flag);
        put_float(receiver + 40, 3.0f);
        wr8(receiver + 49, 1);
        make_memstream(STREAM, BUF, BIG);
        call(type800e_msg_write_by_id, 0, {0, STREAM, 1000150});
        ASSERT_EQ(written(), msghdr::size + 4 + BODYL + 5);
        EXPECT_EQ(rdf(BUF + written() - 5), c.sent);
        reader_over_written();
        next_header();
        gcall<entry::type800e_msg_read>(ctx, STREAM2, receiver, HEADER);
        EXPECT_EQ(pos(), written());
        EXPECT_EQ(rdf(receiver + 40), c.sent);
        EXPECT_EQ(rd8(receiver + 49), c.flag);
        for (u32 t : TABLES) id_table_clear(ctx, t);
    }
}

TEST_F(BodyMessages, EveryClassReadsExactlyWhatItWrote) {
    for (const ClassCase& c : CLASSES) {
        SCOPED_TRACE(c.name);
        const u32 id = 1000100;
        const u32 o = c.table != 0 ? vobj(0, c.type, id, c.table) : dobj(0, c.type, id);
        // A type-0x8015 record read into none makes an object of its kind: the empty pickup kind
        // makes none.
        if (c.type == 0x8015) put_word(o + 80, 0x0033AF38u);
        dobj(1, 0x04, OTHER_ID);
        make_memstream(STREAM, BUF, BIG);
        call(c.write_by_id, 0, {0, STREAM, id});
        ASSERT_EQ(written(), msghdr::size + c.payload);
        EXPECT_EQ(rd32(BUF), id);
        EXPECT_EQ(rd16(BUF + 4), c.type);
        call(object_msg_write_by_id, 0, {0, STREAM, OTHER_ID});
        const u32 total = written();
        ASSERT_EQ(total, 2 * msghdr::size + c.payload + PAIR);
        for (bool listed : {true, false}) {
            SCOPED_TRACE(listed ? "into the object" : "into none");
            wr32(BUF, listed ? id : UNKNOWN_ID);
            reader_over_written();
            next_header();
            call(c.read_by_header, 0, {0, STREAM2, HEADER});
            EXPECT_EQ(pos(), msghdr::size + c.payload);
            next_header();
            EXPECT_EQ(get(HEADER, msghdr::id), OTHER_ID);
            EXPECT_EQ(get(HEADER, msghdr::type), 0x04u);
            call(object_msg_read_by_header, 0, {0, STREAM2, HEADER});
            EXPECT_EQ(pos(), total);
        }
        // Nothing is written for an id the class does not hold.
        make_memstream(STREAM, BUF, BIG);
        call(c.write_by_id, 0, {0, STREAM, UNKNOWN_ID});
        EXPECT_EQ(written(), 0u);
        for (u32 t : TABLES) id_table_clear(ctx, t);
    }
}

// ---- The simulated object's state --------------------------------------------------------------------

TEST_F(BodyMessages, OptionalShapeWordsAndTheirFlag) {
    struct Case {
        u32 shape1, shape2, state;
        u16 presence;
        u32 extra;  // optional words on the wire
    };
    const Case cases[] = {{0, 0, 0, 0, 0}, {0, 0, 4, 4, 0}, {7, 0, 0, 1, 4}, {0, 5, 0, 2, 12}, {7, 5, 5, 7, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presence);
        const u32 sender = vobj(0, 0x07, 1000200, 0), receiver = vobj(1, 0x07, 1000201, 0);
        const u32 sp = part_of(sender), rp = part_of(receiver);
        put_words(sp + 12, {0x10, c.shape1, c.shape2, c.shape2 ? 0x30u : 0u, c.shape2 ? 0x40u : 0u});
        put_word(sp + 68, c.state);
        put_float(sp + 40, 2.5f);
        put_float(sp + 44, 3.5f);
        put_words(rp + 8, {simo::OVERRIDE_MIRROR | 0x100u, 0x99, 0x98, 0x97, 0x96, 0x95});
        put_word(rp + 68, 0x80u | (c.state & 1u ? 0u : 1u) | (c.state & 4u ? 0u : 4u));
        make_memstream(STREAM, BUF, BIG);
        gcall<entry::sim_object_msg_write>(ctx, STREAM, sp, 1u);
        ASSERT_EQ(written(), msghdr::size + SIM + c.extra);
        EXPECT_EQ(rd16(BUF + msghdr::size + PAIR), c.presence);
        reader_over_written();
        next_header();
        g_log.clear();
        gcall<entry::sim_object_msg_read>(ctx, STREAM2, rp, HEADER);
        EXPECT_EQ(pos(), written());
        EXPECT_EQ(rd32(rp + 12), 0x10u);
        EXPECT_EQ(rd32(rp + 16), c.shape1);
        EXPECT_EQ(rd32(rp + 20), c.shape2);
        EXPECT_EQ(rd32(rp + 24), c.shape2 ? 0x30u : 0u);
        EXPECT_EQ(rd32(rp + 28), c.shape2 ? 0x40u : 0x95u) << "shape word 4 only with its presence bit";
        EXPECT_EQ((rd32(rp + 8) & simo::OVERRIDE_MIRROR) != 0, c.shape1 != 0);
        EXPECT_EQ(rd32(rp + 68), 0x80u | (c.state & 5u));
        EXPECT_EQ(rdf(rp + 40), 2.5f);
        EXPECT_EQ(rdf(rp + 44), 3.5f);
        EXPECT_EQ(g_log, (std::vector<std::string>{"position", "orientation", "velocity", "notify 0"}));
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(rdf(rp + PART_POS + 4 * k), rdf(sp + PART_POS + 4 * k));
    }
}

TEST_F(BodyMessages, BodyStateTravelsOnlyWithABody) {
    const u32 disabled = 1u << simbody::DISABLED, gravity = 1u << simbody::GRAVITY_ON;
    const u32 sender = vobj(0, 0x07, 1000300, 0), receiver = vobj(1, 0x07, 1000301, 0);
    const u32 sp = part_of(sender), rp = part_of(receiver);
    // No body on the sender: one byte, and the receiver's body keeps its state.
    body(2, disabled);
    put_word(rp + 4, HANDLE);
    make_memstream(STREAM, BUF, BIG);
    gcall<entry::sim_object_msg_write>(ctx, STREAM, sp, 0u);
    EXPECT_EQ(written(), SIM);
    EXPECT_EQ(rd8(BUF + SIM - 1), 0u);
    reader_over_written();
    set(HEADER, msghdr::type, u16{0x07});
    gcall<entry::sim_object_msg_read>(ctx, STREAM2, rp, HEADER);
    EXPECT_EQ(pos(), SIM);
    EXPECT_EQ(get(BODY, simbody::flags), disabled);
    EXPECT_EQ(get(HANDLE, simhandle::motion_type), 2u);

    // A body on the sender: its disabled flag, gravity flag and motion type follow.
    body(2, gravity);
    put_word(sp + 4, HANDLE);
    make_memstream(STREAM, BUF, BIG);
    gcall<entry::sim_object_msg_write>(ctx, STREAM, sp, 0u);
    ASSERT_EQ(written(), SIM + 3);
    EXPECT_EQ(bytes_at(BUF + SIM - 1, 4), (std::vector<u8>{1, 0, 1, 2}));
    for (const u8 motion : {u8{2}, u8{7}}) {
        SCOPED_TRACE(motion);
        wr8(BUF + SIM, 1);      // disabled
        wr8(BUF + SIM + 1, 0);  // gravity off
        wr8(BUF + SIM + 2, motion);
        body(2, gravity);
        put_word(sp + 4, 0);
        reader_over_written();
        gcall<entry::sim_object_msg_read>(ctx, STREAM2, rp, HEADER);
        EXPECT_EQ(pos(), SIM + 3);
        EXPECT_EQ(get(BODY, simbody::flags), disabled);
        EXPECT_EQ(get(HANDLE, simhandle::motion_type), 2u) << "a motion type outside 0..3 is not applied";
    }
    EXPECT_TRUE(log_contains("received motion type 7 is out of range"));
}

TEST_F(BodyMessages, OrientationSurvivesWithinOneCodeStep) {
    const u32 sender = vobj(0, 0x07, 1000400, 0), receiver = vobj(1, 0x07, 1000401, 0);
    const u32 sp = part_of(sender), rp = part_of(receiver);
    std::vector<std::array<double, 4>> quats = {{0, 0, 0, 1}, {0.1, 0.2, 0.3, -0.927}, {0.9, 0.1, -0.3, 0.2}, {-0.5, 0.5, -0.5, 0.5}};
    u32 seed = 12345;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return (double)((seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
    };
    for (int i = 0; i < 40; ++i) {
        std::array<double, 4> q{rnd(), rnd(), rnd(), rnd()};
        const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        if (n < 0.1) continue;
        for (double& v : q) v /= n;
        quats.push_back(q);
    }
    const u32 orientation_at = PAIR + 2 + 4 + 12;
    for (auto& q : quats) {
        const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (double& v : q) v /= n;
        double m[9];
        reference_matrix(q.data(), m);
        for (u32 k = 0; k < 9; ++k) put_float(sp + PART_MAT + 4 * k, (float)m[k]);
        make_memstream(STREAM, BUF, BIG);
        gcall<entry::sim_object_msg_write>(ctx, STREAM, sp, 0u);
        reader_over_written();
        set(HEADER, msghdr::type, u16{0x07});
        gcall<entry::sim_object_msg_read>(ctx, STREAM2, rp, HEADER);
        // One 10-bit step moves a component by 2/1023; an entry of the matrix by a few of those.
        for (u32 k = 0; k < 9; ++k) EXPECT_NEAR(rdf(rp + PART_MAT + 4 * k), m[k], 8.0 / 1023.0) << k;
        if (&q == &quats[1]) {
            const u32 word = rd32(BUF + orientation_at);
            EXPECT_EQ(word & 3u, 0u) << "w is the largest: the first stored slot is 0";
            // Stored with w made non-negative: x = 0.1 goes as -0.1.
            EXPECT_EQ(word >> 22, (u32)((-0.1 + 1.0) * 511.5 + 0.5));
        }
    }
    // Three codes beyond unit length rebuild the omitted component as 0.
    const u32 code = (u32)((0.8 + 1.0) * 511.5 + 0.5);
    wr32(BUF + orientation_at, code << 22 | code << 12 | code << 2 | 0u);
    reader_over_written();
    gcall<entry::sim_object_msg_read>(ctx, STREAM2, rp, HEADER);
    const double c8 = (double)code / 511.5 - 1.0;
    const double q[4] = {c8, c8, c8, 0.0};
    double m[9];
    reference_matrix(q, m);
    for (u32 k = 0; k < 9; ++k) EXPECT_NEAR(rdf(rp + PART_MAT + 4 * k), m[k], 1e-5) << k;
}

TEST_F(BodyMessages, APositionThatIsNotFiniteIsNotApplied) {
    const u32 sender = vobj(0, 0x07, 1000500, 0), receiver = vobj(1, 0x07, 1000501, 0);
    put_float(part_of(sender) + PART_POS, std::nanf(""));
    put_float(part_of(sender) + PART_VEL + 4, INFINITY);
    make_memstream(STREAM, BUF, BIG);
    gcall<entry::sim_object_msg_write>(ctx, STREAM, part_of(sender), 0u);
    reader_over_written();
    set(HEADER, msghdr::type, u16{0x07});
    gcall<entry::sim_object_msg_read>(ctx, STREAM2, part_of(receiver), HEADER);
    EXPECT_EQ(pos(), SIM);
    EXPECT_EQ(g_log, (std::vector<std::string>{"orientation", "notify 0"}));
    EXPECT_EQ(rdf(part_of(receiver) + PART_POS), 1.5f);
    EXPECT_TRUE(log_contains("received position is not finite"));
    EXPECT_TRUE(log_contains("received velocity is not finite"));
}

TEST_F(BodyMessages, Type8015RecordsKeepTheKindOfAnObjectThatIsThere) {
    const u32 sender = vobj(0, 0x8015, 1000600, entry::type8015_objects_by_id);
    put_word(sender + 80, 77);
    put_word(sender + 4, 0xABCD);
    make_memstream(STREAM, BUF, BIG);
    call(type8015_msg_write_by_id, 0, {0, STREAM, 1000600});
    const u32 n = written();
    // An existing object: the kind word is taken off and the kind stays.
    put_word(sender + 80, 78);
    put_word(sender + 4, 0);
    reader_over_written();
    next_header();
    call(type8015_msg_read_or_create, 0, {0, STREAM2, HEADER});
    EXPECT_EQ(pos(), n);
    EXPECT_EQ(rd32(sender + 80), 78u);
    EXPECT_EQ(rd32(sender + 4), 0xABCDu);
    // A missing one of a kind that makes nothing (the empty pickup kind), and one whose id is
    // beyond what a peer may make: the record is still taken off and no id is reserved. (The
    // pickup tests make a missing pickup from a record.)
    put_word(sender + 80, 0x0033AF38u);
    make_memstream(STREAM, BUF, BIG);
    call(type8015_msg_write_by_id, 0, {0, STREAM, 1000600});
    entry::next_object_id.set(1000000);
    for (const u32 id : {1500000u, 1600000u}) {
        SCOPED_TRACE(id);
        wr32(BUF, id);
        reader_over_written();
        next_header();
        call(type8015_msg_read_or_create, 0, {0, STREAM2, HEADER});
        EXPECT_EQ(pos(), n);
        EXPECT_EQ(entry::next_object_id.get(), 1000000u);
    }
}

// ---- Companions ----------------------------------------------------------------------------------------

TEST_F(BodyMessages, CompanionFlagWordRules) {
    struct Case {
        u32 mine, received, after;
        bool told;
    };
    const Case cases[] = {{0x11, 0xFFFFFFFEu, 0x11, false}, {0x11, 0xF1u, 0x11, false}, {0x20, 0x0Fu, 0x0E, true}, {0x20, 0x0Eu, 0x04, false},
                          {0x20, 0x0Au, 0x00, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        const u32 sender = vobj(0, 0x8006, 1000700, entry::type8006_companion_table);
        const u32 receiver = vobj(1, 0x8006, 1000701, 0);
        put_word(sender + 192, c.received);
        put_word(sender + 32, 0x32);
        put_word(sender + 100, 0x100);
        put_word(receiver + 192, c.mine);
        make_memstream(STREAM, BUF, BIG);
        gcall<entry::type8006_companion_msg_write>(ctx, STREAM, sender, 0u);
        reader_over_written();
        set(HEADER, msghdr::type, u16{0x8006});
        g_log.clear();
        gcall<entry::type8006_companion_msg_read>(ctx, STREAM2, receiver, HEADER);
        EXPECT_EQ(rd32(receiver + 192), c.after);
        EXPECT_EQ(rd32(receiver + 32), 0x32u);
        EXPECT_EQ(rd32(receiver + 100), 0x100u);
        const bool told = std::find(g_log.begin(), g_log.end(), "flag word taken 1") != g_log.end();
        EXPECT_EQ(told, c.told);
        id_table_clear(ctx, entry::type8006_companion_table);
    }
}

TEST_F(BodyMessages, SoldierLinkAndSelection) {
    const u32 sender = vobj(0, 0x8005, 1000800, 0);
    const u32 receiver = vobj(1, 0x8005, 1000801, 0);
    const u32 target = dobj(3, 0x04, 1000850);
    put_word(receiver + 256, SELECTION);
    put_words(SELECTION, {0});
    // The sender's weapon set picks the weapons in slots 3 and 5, through its two choice bytes.
    put_word(sender + 256, WEAPONS);
    guest_fill(WEAPONS, 0, 0x80);
    put_words(WEAPONS, {0x0201});
    put_word(WEAPONS + 4 + 4 * 1, WEAPONS + 0x60);
    put_word(WEAPONS + 52 + 4 * 2, WEAPONS + 0x70);
    wr8(WEAPONS + 0x60 + 12, 3);
    wr8(WEAPONS + 0x70 + 12, 5);
    // The linked list object, under its id in the groups' table.
    companion_shape::list_group(ctx, target, 1000850);
    g_soldier_word = 0x4444;
    put_word(sender + 192, 0x80);
    put_word(sender + 404, 0x404);
    put_word(sender + 252, 0x252);
    for (u32 k = 0; k < 4; ++k) put_float(sender + 388 + 4 * k, 1.0f + (float)k);
    put_word(sender + 312, 0x312);
    struct Case {
        u8 linked;
        u32 target;
        u32 extra;
        u8 in_list;  // the receiver's link once read: flag +304, list +300, slot +312
        u32 list, slot;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 999, 0},
        {1, 0, 8, 1, 999, 786},
        {1, target, 8, 1, 1000850, 786},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        put_word(sender + 304, c.linked);
        put_word(sender + 300, c.target != 0 ? 1000850u : 999u);
        put_word(sender + 312, 0x312);  // a link to no list is dropped when it is read
        make_memstream(STREAM, BUF, BIG);
        gcall<entry::soldier_companion_msg_write>(ctx, STREAM, sender, 0u);
        EXPECT_EQ(written(), COMPANION + 32 + c.extra);
        EXPECT_EQ(rd8(BUF + COMPANION + 2), c.linked);
        g_soldier_word = 0;
        reader_over_written();
        set(HEADER, msghdr::type, u16{0x8005});
        g_log.clear();
        put_word(receiver + 192, 0);
        wr8(receiver + 304, 1);  // an old link, which the read replaces
        put_word(receiver + 300, 0x777);
        put_word(receiver + 312, 0x555);
        gcall<entry::soldier_companion_msg_read>(ctx, STREAM2, receiver, HEADER);
        EXPECT_EQ(pos(), written());
        EXPECT_EQ(rd8(receiver + 304), c.in_list);
        EXPECT_EQ(rd32(receiver + 300), c.list);
        EXPECT_EQ(rd32(receiver + 312), c.slot);
        EXPECT_EQ(rd32(receiver + 192) & 0x80u, 0x80u) << "the sender's mark";
        EXPECT_EQ(rd8(SELECTION), 3u);
        EXPECT_EQ(rd8(SELECTION + 1), 5u);
        EXPECT_EQ(g_soldier_word, 0x4444u);
        EXPECT_EQ(rd32(receiver + 404), 0x404u);
        EXPECT_EQ(rd32(receiver + 252), 0x252u);
        EXPECT_EQ(rdf(receiver + 400), 4.0f);
        g_soldier_word = 0x4444;
    }
    EXPECT_EQ(rd32(BUF + COMPANION + 3 + 4), 1000850u);
}

TEST_F(BodyMessages, VehicleLayersCarryTheirFields) {
    // The flyer's second +276 is the one that stays.
    const u32 flyer = vobj(0, 0x8004, 1000900, 0), receiver = vobj(1, 0x8004, 1000901, 0);
    put_word(flyer + 288, 1u << 17 | 0x5);
    put_word(flyer + 292, 0xC);
    put_word(flyer + 296, 0x8);
    put_words(flyer + 300, {0x300, 0x304, 0x308, 0x312});
    put_float(flyer + 276, 2.0f);
    put_words(flyer + 680, {1, 2, 3});
    make_memstream(STREAM, BUF, BIG);
    gcall<entry::flyer_companion_msg_write>(ctx, STREAM, flyer, 0u);
    EXPECT_EQ(rd8(BUF), 1u);
    EXPECT_EQ(rd32(BUF + 1), (1u << 17) | 0x5u);
    wrf(BUF + written() - 4, 6.0f);
    reader_over_written();
    set(HEADER, msghdr::type, u16{0x8004});
    gcall<entry::flyer_companion_msg_read>(ctx, STREAM2, receiver, HEADER);
    EXPECT_EQ(pos(), written());
    EXPECT_EQ(rdf(receiver + 276), 6.0f);
    EXPECT_EQ(rd32(receiver + 288), (1u << 17) | 0x5u);
    EXPECT_EQ(rd32(receiver + 292), 0xCu);
    EXPECT_EQ(rd32(receiver + 296), 0x8u);
    EXPECT_EQ(bytes_at(receiver + 300, 16), bytes_at(flyer + 300, 16));
    EXPECT_EQ(bytes_at(receiver + 680, 12), bytes_at(flyer + 680, 12));

    // The ground vehicle: two flags from queries, one from the word, and a byte as 0 or 1.
    const u32 ground = vobj(2, 0x801E, 1000902, 0), greceiver = vobj(3, 0x801E, 1000903, 0);
    g_ground_flags = 1;
    put_word(ground + 668, 0x4);
    put_word(ground + 672, 5);
    put_word(greceiver + 668, 0x100 | 0x10);
    make_memstream(STREAM, BUF, BIG);
    gcall<entry::ground_vehicle_companion_msg_write>(ctx, STREAM, ground, 0u);
    EXPECT_EQ(bytes_at(BUF + VEHICLE, 3), (std::vector<u8>{1, 1, 0}));
    reader_over_written();
    set(HEADER, msghdr::type, u16{0x801E});
    gcall<entry::ground_vehicle_companion_msg_read>(ctx, STREAM2, greceiver, HEADER);
    EXPECT_EQ(pos(), written());
    EXPECT_EQ(rd32(greceiver + 668), 0x100u | 0x2u | 0x4u);
    EXPECT_EQ(rd8(greceiver + 672), 1u);
}

TEST_F(BodyMessages, AnOwnedPartWithoutAReaderGivesUpTheStream) {
    // The sender's owned part has state (its top node is of kind 5) and writes six bytes.
    constexpr u32 NODE = OWNED + 0x80;
    const u32 sender = vobj(0, 0x8014, 1001000, entry::walker_companions_by_id);
    put_word(sender + 200, OWNED);
    put_words(OWNED, {OWNED_VT, 0, 0, NODE});
    put_word(OWNED + 16, 0xCAFE);
    put_word(NODE + 16, 5);
    dobj(1, 0x04, OTHER_ID);
    make_memstream(STREAM, BUF, BIG);
    call(walker_companion_msg_write_by_id, 0, {0, STREAM, 1001000});
    const u32 first = written();
    ASSERT_EQ(first, msghdr::size + VEHICLE + 6);
    EXPECT_EQ(rd8(BUF + msghdr::size + 5 + COMPANION - 1), 1u);
    call(object_msg_write_by_id, 0, {0, STREAM, OTHER_ID});
    const u32 total = written();

    // A companion with a part hands it its bytes, and the next record reads.
    put_word(OWNED + 16, 0);
    reader_over_written();
    next_header();
    call(walker_companion_msg_read_by_header, 0, {0, STREAM2, HEADER});
    EXPECT_EQ(pos(), first);
    EXPECT_EQ(rd32(OWNED + 16), 0xCAFEu);
    next_header();
    EXPECT_EQ(get(HEADER, msghdr::id), OTHER_ID);

    // Without a companion, or without its part, the rest of the stream is given up.
    for (bool companion : {false, true}) {
        SCOPED_TRACE(companion);
        put_word(sender + 200, 0);
        put_word(sender + 256, 0x256);
        wr32(BUF, companion ? 1001000u : UNKNOWN_ID);
        reader_over_written();
        next_header();
        call(walker_companion_msg_read_by_header, 0, {0, STREAM2, HEADER});
        EXPECT_EQ(pos(), total);
        EXPECT_EQ(rd32(sender + 256), 0x256u) << "nothing after the part is stored";
        next_header();
        EXPECT_EQ(get(HEADER, msghdr::id), 0u) << "the next read finds the end, not a misread record";
    }
    EXPECT_TRUE(log_contains("the rest of the stream is not applied"));
}

// ---- Owner records ---------------------------------------------------------------------------------

TEST_F(BodyMessages, OwnerRecordSideAndNames) {
    struct Case {
        u32 team, side;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 2}, {0xFFFFFFFFu, 2}};
    const u32 sender = dobj(0, 0x800D, 1001100), receiver = dobj(1, 0x800D, 1001101);
    for (u32 i = 0; i < 21; ++i) {
        wr16(sender + 84 + 2 * i, (u16)('A' + i));
        wr16(sender + 328 + 2 * i, (u16)('a' + i));
    }
    put_word(sender + 372, 0x372);
    put_word(sender + 324, 0x324);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.team);
        put_word(sender + 132, c.team);
        put_word(sender + 148, 7);
        put_word(receiver + 148, 9);
        make_memstream(STREAM, BUF, BIG);
        gcall<entry::type800d_msg_write>(ctx, STREAM, sender, 0u);
        reader_over_written();
        set(HEADER, msghdr::type, u16{0x800D});
        gcall<entry::type800d_msg_read>(ctx, STREAM2, receiver, HEADER);
        EXPECT_EQ(pos(), written());
        EXPECT_EQ(rd32(receiver + 132), c.team);
        EXPECT_EQ(rd32(receiver + 148), c.side);
    }
    // The first name lands in the record's name field, cut to the 20 units and the zero it
    // holds, with the setter's byte beside it cleared; the second name is cut to its field and
    // the word after the field is the received one.
    for (u32 i = 0; i < 20; ++i) EXPECT_EQ(rd16(receiver + 84 + 2 * i), 'A' + i);
    EXPECT_EQ(rd16(receiver + 124), 0u);
    EXPECT_EQ(rd8(receiver + 181), 0u);
    for (u32 i = 0; i < 20; ++i) EXPECT_EQ(rd16(receiver + 328 + 2 * i), 'a' + i);
    EXPECT_EQ(rd16(receiver + 368), 0u);
    EXPECT_EQ(rd32(receiver + 372), 0x372u);
    EXPECT_EQ(rd32(receiver + 324), 0x324u);
}

TEST_F(BodyMessages, CreatorsFindOrMakeAndMoveTheCounter) {
    // The class-side players, filed under both ids in table E as the start-up makes it: the
    // owner class creator finds one and restarts its state machine (state 1, stamp cleared).
    gcall<entry::session_player_statics_ctor>(ctx);
    const auto player_at = [](u32 id) { return obj_at(id == 999999u ? 6 : 7); };
    for (u32 id : {999999u, 1000000u}) {
        const u32 p = player_at(id);
        guest_fill(p, 0, OBJ_SLOT);
        put_words(p, {RVT, id, 0x8002});
        id_table_insert(ctx, entry::player_table_e, p, Flavour::game);
    }
    for (u32 id : {999999u, 1000000u}) {
        SCOPED_TRACE(id);
        entry::next_object_id.set(1000000);
        put_words(HEADER, {id, 0});
        const u32 p = player_at(id);
        put_word(p + 236, 5);
        put_float(p + 244, 3.0f);
        call(owner_class_msg_create, 0, {0, HEADER});
        EXPECT_EQ(rd32(p + 236), 1u);
        EXPECT_EQ(rdf(p + 244), 0.0f);
        EXPECT_EQ(entry::next_object_id.get(), id == 1000000u ? 1000001u : 1000000u);
    }
    // The type-0x8018 creator makes a carried item of no team and no owner at the origin, with
    // the default resource keys and its carry byte clear, and gives it the header's id, under
    // which the items' table then finds it. Its own construction draws a new id first; the
    // header's id moves the counter only when it lies above the placed objects' range.
    const struct {
        u32 counter, id, want_counter;
    } cases[] = {{999000, 999999, 999001}, {1000000, 1000500, 1000501}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        entry::next_object_id.set(c.counter);
        put_words(HEADER, {c.id, 0});
        const size_t before = k3_carried_item::g_placed.size();
        call(type8018_msg_create, 0, {0, HEADER});
        ASSERT_EQ(k3_carried_item::g_placed.size(), before + 1);
        const k3_carried_item::Placed& made = k3_carried_item::g_placed.back();
        EXPECT_EQ(carry_sim::item_id(made.item), c.id);
        EXPECT_EQ(k3_carried_item::describe(made), "type 8018 listed team 4 owner 999 at (0,0,0) keys EC5B1EE4 617D89DA marked carry 0");
        EXPECT_EQ(entry::next_object_id.get(), c.want_counter);
    }
}

// The automatic player's creator makes a real record under the header's id (found again the
// second time) and reserves the ids above 999999 as the other creators do.
TEST_F(BodyMessages, TheAutomaticPlayersCreatorFindsOrMakesItsRecord) {
    record_startup::auto_players(ctx);
    for (u32 id : {999999u, 1000000u}) {
        SCOPED_TRACE(id);
        entry::next_object_id.set(1000000);
        put_words(HEADER, {id, 0});
        call(type800d_msg_create, 0, {0, HEADER});
        const u32 r = id_table_find(entry::spawner_table, id, true, Flavour::game);
        ASSERT_NE(r, 0u);
        EXPECT_EQ(rd32(r), u32{entry::auto_player_vtable});
        EXPECT_EQ(entry::next_object_id.get(), id == 1000000u ? 1000001u : 1000000u);
        call(type800d_msg_create, 0, {0, HEADER});
        EXPECT_EQ(id_table_find(entry::spawner_table, id, true, Flavour::game), r);
    }
    EXPECT_EQ(get(entry::spawner_table, idtab::count), 2u);
}

// ---- Type 0x8018 ---------------------------------------------------------------------------------

TEST_F(BodyMessages, Type8018WordsStayApartAndFlagsArriveAsOne) {
    const u32 sender = vobj(0, 0x8018, 1001200, 0), receiver = vobj(1, 0x8018, 1001201, 0);
    put_float(sender + 32, 1.25f);
    put_words(sender + 36, {1001300, 2, 1001301});
    put_word(sender + 48, 2);
    put_words(sender + 52, {7, 8, 9});
    put_word(sender + 64, 0xFF);
    put_words(receiver + 36, {999, 2, 999});
    make_memstream(STREAM, BUF, BIG);
    gcall<entry::type8018_msg_write>(ctx, STREAM, sender, 0u);
    EXPECT_EQ(written(), 30u);
    reader_over_written();
    gcall<entry::type8018_msg_read>(ctx, STREAM2, receiver, HEADER);
    EXPECT_EQ(rdf(receiver + 32), 1.25f);
    EXPECT_EQ(rd32(receiver + 36), 1001300u);
    EXPECT_EQ(rd32(receiver + 40), 2u);
    EXPECT_EQ(rd32(receiver + 44), 1001301u);
    EXPECT_EQ(rd8(receiver + 48), 1u);
    EXPECT_EQ(bytes_at(receiver + 52, 12), bytes_at(sender + 52, 12));
    EXPECT_EQ(rd8(receiver + 64), 1u);
    // The quad-word object's flag arrives as 1 too.
    const u32 q = dobj(2, 0x801B, 1001202), qr = dobj(3, 0x801B, 1001203);
    put_words(q + 148, {1, 2, 3, 4, 5});
    put_float(q + 168, 0.5f);
    put_word(q + 172, 9);
    make_memstream(STREAM, BUF, BIG);
    gcall<entry::quad_word_object_msg_write>(ctx, STREAM, q, 0u);
    reader_over_written();
    set(HEADER, msghdr::type, u16{0x801B});
    gcall<entry::quad_word_object_msg_read>(ctx, STREAM2, qr, HEADER);
    EXPECT_EQ(bytes_at(qr + 148, 24), bytes_at(q + 148, 24));
    EXPECT_EQ(rd8(qr + 172), 1u);
}

}  // namespace
}  // namespace session_body_messages_unit_test
