// The path set: creation into its table through the file's start-up, the saved form of every
// version (paths of the real curve records), the bounded path count and a second load, the
// team-change message with short bodies, the owner that creeps, and removal during a walk.
#include <algorithm>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/sides/commander.h"
#include "game/sides/path_set.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace path_set_test {
namespace ps = path_set;
constexpr u32 AREA = 0x09E00000u;
constexpr u32 MSG = AREA, BODY = AREA + 0x40;
constexpr u32 OWNER = AREA + 0x100;  // an entity: id base at +0x40, its positioned part at +0x80
constexpr u32 OWNER_VT = AREA + 0x200, PART_VT = AREA + 0x240, OWNER_POS = AREA + 0x280;
constexpr u32 FN = AREA + 0x300;
constexpr u32 SAVE = AREA + 0x1000, SAVE2 = AREA + 0x3000;

class PathSetTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        stream_test::install_stream_tables();
        gcall<entry::player_record_base_statics_ctor>(ctx);  // the all-objects table, as the start-up builds it
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        id_table_init(ctx, entry::entity_id_table, 2);
        entry::path_set_colour_scale.set(0.5f);
        entry::path_set_follow_min2.set(1.0f);
        for (u32 i = 0; i < 3; ++i) put_float(entry::vec3_zero + 4 * i, 0.0f);  // the image's default vector
        // The image's class table of the curve records.
        image_table_put(entry::oriented_curve_vtable, {entry::oriented_curve_destroy.addr, entry::oriented_curve_delete.addr,
                                                       entry::oriented_curve_read.addr, entry::oriented_curve_write.addr});
        call_at(entry::path_set_static_init_ctor.addr);
    }
    u32 create(u32 id) { return gcall<entry::path_set_create>(ctx, id); }
    u32 listed(u32 id) { return id_table_find(entry::type803c_objects_by_id, id, false, Flavour::game); }
    static Vec3 vec(u32 at) { return vec3_at(at); }

    // The saved form: version, the object's base record, then `bytes`.
    u32 stream_of(u32 buf, u32 version, const std::vector<u8>& bytes) {
        stream_test::make_memstream(stream_test::STREAM2, buf + 0x1000, 0x400);
        const u32 scratch = create(999);
        gcall<entry::object_base_write>(ctx, scratch, stream_test::STREAM2);
        const u32 base_len = get(stream_test::STREAM2, memstream::position);
        gcall<entry::path_set_dtor>(ctx, scratch);
        put_word(buf, version);
        for (u32 i = 0; i < base_len; ++i) wr8(buf + 4 + i, rd8(buf + 0x1000 + i));
        for (u32 i = 0; i < bytes.size(); ++i) wr8(buf + 4 + base_len + i, bytes[i]);
        const u32 len = 4 + base_len + (u32)bytes.size();
        stream_test::make_memstream(stream_test::STREAM, buf, len, true);
        return len;
    }
    static void word(std::vector<u8>& b, u32 w) {
        for (u32 i = 0; i < 4; ++i) b.push_back((u8)(w >> (8 * i)));
    }
    static void words(std::vector<u8>& b, std::initializer_list<u32> ws) {
        for (u32 w : ws) word(b, w);
    }
    // A curve record of three points x, x+1, x+2 on the x axis.
    static void add_path(std::vector<u8>& b, float x) {
        words(b, {0u, 0u, 3u});
        for (u32 i = 0; i < 3; ++i) words(b, {f2u(x + (float)i), 0u, 0u});
        word(b, f2u(1.0f));  // the inner segment's float and byte, the trailing word
        b.push_back(0);
        word(b, 0u);
        words(b, {0u, 0u, 0u, f2u(1.0f)});  // the inner point's quaternion
    }
    u32 point_x(u32 o, u32 path, u32 point) { return (u32)rdf(rd32(get(o, ps::paths) + 28 * path + 8) + 12 * point); }
};

// The file's start-up builds the table of four buckets and registers the creator; a new set has
// its constructed values and stands in the table until it is destroyed.
TEST_F(PathSetTest, CreationIntoTheTableAndDestruction) {
    EXPECT_EQ(get(entry::type803c_objects_by_id, idtab::size), 4u);
    EXPECT_EQ(rdf(entry::path_set_colours + 16 + 4), 23.5f);
    const u32 rec = gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_a>(ctx), 0x803Cu);
    ASSERT_EQ(rec, u32{entry::path_set_type_record});
    EXPECT_EQ(get(rec, typerec::a_create), guest_entry_address(entry::path_set_create));

    const u32 o = create(4100);
    EXPECT_EQ(listed(4100), o);
    EXPECT_EQ(rd32(o), u32{entry::path_set_vtable});
    EXPECT_EQ(rd16(o + 8), 0x803Cu);
    EXPECT_EQ(get(o, ps::team), 2u);
    EXPECT_EQ(get(o, ps::target_kind), 1u);
    EXPECT_EQ(get(o, ps::path_count), 0u);
    EXPECT_EQ(get(o, ps::paths), 0u);
    for (u32 off : {124u, 128u, 136u}) EXPECT_EQ(rd32(o + off), 999u) << off;
    gcall<entry::path_set_dtor>(ctx, o);
    EXPECT_EQ(listed(4100), 0u);
}

// Every version of the saved form, with and without paths and owner.
TEST_F(PathSetTest, SavedFormOfEveryVersion) {
    const u32 vecs_v1[] = {f2u(1), f2u(2), f2u(3), f2u(4), f2u(5), f2u(6), f2u(7), f2u(8), f2u(9), f2u(10), f2u(11), f2u(12)};
    struct Case {
        const char* what;
        u32 version, paths, owner;
        bool in_table;
        float origin_x;  // the origin's x after loading
        float offset_x;
    };
    const Case cases[] = {
        {"version 1 with an owner keeps the saved origin", 1, 2, 77, true, 10, 4},
        {"version 1 without owner: the default origin", 1, 1, 999, true, 0, 4},
        {"version 0 reads only the fallback point", 0, 1, 77, true, 0, 0},
        {"no paths: out of the table", 1, 0, 77, false, 10, 4},
        {"version 2 reads no more", 2, 0, 77, false, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<u8> w;
        words(w, {1u, 5u, k.paths});
        for (u32 i = 0; i < k.paths; ++i) add_path(w, 10.0f * (float)(i + 1));
        const u32 vec_words = k.version == 0 ? 3u : 12u;
        for (u32 i = 0; i < vec_words; ++i) word(w, vecs_v1[i]);
        words(w, {123u, k.owner, ps::FOLLOWS_OWNER});
        if (k.version >= 2) w.clear();
        const u32 len = stream_of(SAVE, k.version, w);
        const u32 o = create(4200);
        gcall<entry::path_set_load>(ctx, o, stream_test::STREAM);
        EXPECT_EQ(get(stream_test::STREAM, memstream::position), len) << "every word read, none beyond";
        EXPECT_EQ(listed(4200) == o, k.in_table);
        EXPECT_EQ(vec(o + ps::origin).x, k.origin_x);
        EXPECT_EQ(vec(o + ps::owner_offset).x, k.offset_x);
        if (k.version < 2) {
            EXPECT_EQ(get(o, ps::team), 1u);
            EXPECT_EQ(get(o, ps::target_kind), 5u);
            EXPECT_EQ(vec(o + ps::fallback).z, 3.0f);
            EXPECT_EQ(get(o, ps::owner), k.owner);
            EXPECT_EQ(get(o, ps::saved_word), 123u);
        }
        EXPECT_EQ(get(o, ps::path_count), k.paths);
        if (k.paths != 0) {
            EXPECT_EQ(point_x(o, 0, 2), 12u);
            EXPECT_EQ(point_x(o, k.paths - 1, 0), 10u * k.paths);
        }
        // Saved again, the form reads back to the same set (versions 0 and 1 are written as 1).
        if (k.version == 1 && k.owner != 999) {
            stream_test::make_memstream(stream_test::STREAM2, SAVE2, 0x800);
            gcall<entry::path_set_save>(ctx, o, stream_test::STREAM2);
            EXPECT_EQ(get(stream_test::STREAM2, memstream::position), len);
            EXPECT_EQ(stream_test::bytes_at(SAVE2 + len - (u32)w.size(), (u32)w.size()), w);
        }
        gcall<entry::path_set_dtor>(ctx, o);
    }
}

// The saved path count sizes the record array: above the bound nothing is allocated; a count
// the stream cannot fill stops with the stream; a second load gives back the first array.
TEST_F(PathSetTest, SavedPathCountIsBounded) {
    for (u32 n : {ps::MAX_PATHS + 1, 0xFFFFFFFFu, 0x24924925u}) {
        SCOPED_TRACE(n);
        std::vector<u8> w;
        words(w, {1u, 5u, n, 0u, 0u});
        stream_of(SAVE, 1, w);
        const u32 o = create(4300);
        gcall<entry::path_set_load>(ctx, o, stream_test::STREAM);
        EXPECT_EQ(get(o, ps::path_count), 0u);
        EXPECT_EQ(get(o, ps::paths), 0u) << "no records made";
        EXPECT_EQ(listed(4300), 0u);
        gcall<entry::path_set_dtor>(ctx, o);
    }
    // 1000 paths announced, one in the stream: the rest stay empty records.
    std::vector<u8> w;
    words(w, {1u, 5u, 1000u});
    add_path(w, 10.0f);
    const u32 len = stream_of(SAVE, 1, w);
    const u32 o = create(4301);
    gcall<entry::path_set_load>(ctx, o, stream_test::STREAM);
    EXPECT_EQ(get(stream_test::STREAM, memstream::position), len);
    EXPECT_EQ(get(o, ps::path_count), 1000u);
    EXPECT_EQ(point_x(o, 0, 1), 11u);
    EXPECT_EQ(rd32(get(o, ps::paths) + 28 * 999 + 4), 0u);
    gcall<entry::path_set_dtor>(ctx, o);
}

// Loading twice: the first array and its records go back to the heap.
TEST_F(PathSetTest, ASecondLoadGivesBackTheFirstArray) {
    std::vector<u8> w;
    words(w, {1u, 5u, 2u});
    add_path(w, 10.0f);
    add_path(w, 20.0f);
    w.insert(w.end(), 48, 0);
    words(w, {0u, 77u, 0u});
    stream_of(SAVE, 1, w);
    const std::vector<u32> before = heap_live_blocks();
    const u32 o = create(4400);
    for (u32 round = 0; round < 2; ++round) {
        stream_test::make_memstream(stream_test::STREAM, SAVE, 0x400, true);
        gcall<entry::path_set_load>(ctx, o, stream_test::STREAM);
        EXPECT_EQ(point_x(o, 1, 0), 20u);
    }
    gcall<entry::path_set_dtor>(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
    EXPECT_EQ(heap_live_blocks(), before);
}

// Message 0x800C sets the team before the commanders hear of it; a short body changes nothing
// and is still taken; other kinds go to the object base. The announcements reach a commander of
// team 0 through the real broadcast: the command table (the test's choice) sends codes 7 and 9 to
// the new-target case and 8 to the target-gone case, so the commander's target record shows what
// was announced and the team the set had then.
TEST_F(PathSetTest, TeamChangeMessage) {
    entry::commander_colour_scale.set(1.0f);
    call_at(entry::commander_static_init_ctor.addr);
    using TL = commander_table_at_label;
    image_table_put(entry::commander_table_cases, {(u32)TL::at_08A1C084, (u32)TL::at_08A1C08C, (u32)TL::at_08A1C094, (u32)TL::at_08A1C09C,
                                                   (u32)TL::at_08A1C0A4, (u32)TL::at_08A1C0AC, (u32)TL::at_08A1C0B4, (u32)TL::at_08A1C0BC});
    using SL = commander_command_cases_label;
    u32 words[17];
    for (u32& w : words) w = (u32)state17_dispatch_label::at_08A1A3F4;
    words[7] = words[9] = (u32)SL::at_08A1A450;
    words[8] = (u32)SL::at_08A1A460;
    image_table_put(entry::commander_command_table, words, 17);
    const u32 add = (u32)commander_cmd_target_appeared_label::at_08A1AF1C;
    image_table_put(entry::commander_target_kind_cases, {add, add, add, add, add, add});
    const u32 c = gcall<entry::cxx_operator_new>(ctx, commander::SIZE);
    gcall<entry::member_list_ctor>(ctx, c, 0u, 999u);
    // What the commander knows of the set: its target record's team, or nothing; the record goes.
    const auto announced = [&]() -> std::string {
        const u32 t = gcall<entry::commander_find_target>(ctx, c, 4500u);
        if (t == 0) return "";
        const std::string team = "target team " + std::to_string(get(t, ctarget::team));
        put_word(BODY + 8, t);
        gcall<entry::commander_remove_target>(ctx, c, BODY + 8);
        return team;
    };
    const u32 o = create(4500);
    put_word(BODY, 0);
    put_word(BODY + 4, 1);
    struct Case {
        const char* what;
        u16 kind;
        u32 size, payload;
        u32 answer, team;
        const char* log;
    };
    const Case cases[] = {
        {"a full body", 0x800C, 8, BODY, 1, 1, "target team 1"},
        {"a short body", 0x800C, 4, BODY, 1, 2, ""},
        {"no body", 0x800C, 0, 0, 1, 2, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(o, ps::team, 2u);
        for (u32 i = 0; i < 32; i += 4) put_word(MSG + i, 0);
        wr16(MSG + 16, k.kind);
        put_word(MSG + 20, k.size);
        put_word(MSG + 24, k.payload);
        EXPECT_EQ(gcall<entry::path_set_handle_message>(ctx, o, MSG), k.answer);
        EXPECT_EQ(get(o, ps::team), k.team);
        EXPECT_EQ(announced(), k.log);
    }
    gcall<entry::path_set_resume>(ctx, o);
    const u32 t = gcall<entry::commander_find_target>(ctx, c, 4500u);
    ASSERT_NE(t, 0u) << "the resumed set is the commander's target";
    EXPECT_EQ(get(t, ctarget::team), 2u);
    gcall<entry::path_set_suspend>(ctx, o);
    EXPECT_EQ(announced(), "") << "the suspended set is no target any more";
    gcall<entry::commander_dtor>(ctx, c);
}

// The origin follows the owner once its squared move since the last shift reaches the bound;
// small steps add up because they are measured from the position of the last shift.
TEST_F(PathSetTest, TheOriginFollowsACreepingOwner) {
    put_word(OWNER_VT - 16, 0x40);
    put_word(OWNER_VT - 12, 0x80);
    put_word(OWNER, OWNER_VT);
    put_word(OWNER + 0x40 + 4, 88);
    put_word(OWNER + 0x80, PART_VT);
    register_double(FN, [](CpuContext& c, u32) { c.v0() = OWNER_POS; });  // the owner's position accessor
    put_word(PART_VT + 0x14, FN);
    id_table_push(ctx, entry::entity_id_table, OWNER, 88);

    const u32 o = create(4600);
    set(o, ps::owner, 88u);
    set(o, ps::flags, ps::FOLLOWS_OWNER);
    vec3_put(o + ps::owner_offset, Vec3{1.0f, 0.0f, 0.0f});
    const float steps[] = {0.4f, 0.8f, 1.2f, 1.5f, 2.3f};
    const float origin_x[] = {0.0f, 0.0f, 0.2f, 0.2f, 1.3f};
    for (u32 i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        vec3_put(OWNER_POS, Vec3{steps[i], 0.0f, 0.0f});
        gcall<entry::path_set_update>(ctx, o);
        EXPECT_FLOAT_EQ(vec(o + ps::origin).x, origin_x[i]);
    }
    EXPECT_FLOAT_EQ(vec(o + ps::owner_seen).x, 2.3f);
    // An owner id nothing lists leaves the origin.
    set(o, ps::owner, 89u);
    vec3_put(OWNER_POS, Vec3{9.0f, 0.0f, 0.0f});
    gcall<entry::path_set_update>(ctx, o);
    EXPECT_FLOAT_EQ(vec(o + ps::origin).x, 1.3f);
    gcall<entry::path_set_dtor>(ctx, o);
}

// A set destroyed while a walk of the table is open only marks its node; the purge at the walk's
// end frees it.
TEST_F(PathSetTest, RemovalDuringAWalkMarksTheNode) {
    const u32 o = create(4700);
    const u32 t = entry::type803c_objects_by_id;
    set(t, idtab::walks, 1u);  // a walk is open
    gcall<entry::path_set_dtor>(ctx, o);
    EXPECT_EQ(get(t, idtab::count), 1u);
    EXPECT_EQ(listed(4700), 0u) << "a marked node is not found";
    set(t, idtab::walks, 0u);
    id_table_purge_deleted(ctx, t);
    EXPECT_EQ(get(t, idtab::count), 0u);
}

TEST_F(PathSetTest, InnerLabelsEnteredFromOutsideStop) {
    const u32 labels[] = {(u32)path_set_dtor_label::at_08A0FD9C,         (u32)path_set_load_label::at_08A0FFD8,
                          (u32)path_set_handle_message_label::at_08A10190, (u32)path_set_update_label::at_08A1026C,
                          (u32)path_set_table_remove_label::at_08BD46F0,   (u32)path_set_table_insert_label::at_08BD4860};
    for (const u32 at : labels) EXPECT_THROW(gcall_addr(ctx, at), FatalError) << std::hex << at;
    ctx.v0() = 7;
    gcall_addr(ctx, (u32)path_set_table_remove_label::at_08BD472C);
    EXPECT_EQ(ctx.v0(), 0u) << "the not-listed exit answers 0";
}
}  // namespace path_set_test
