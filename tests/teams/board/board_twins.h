// The instance side of a board: every location's and link's twin made from the state message its
// logic side fills, then the link display's start, which attaches each link twin to the twins of
// its two ends. The twin classes' tables are the image's (placed at stand-in places); the world
// object's slots they reach hold the test's small methods.
#pragma once
#include <bit>
#include <functional>
#include <initializer_list>
#include <vector>

#include "game/netlayer/messages/net_message.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/board/entries.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace board_test {
class BoardTwins {
public:
    static constexpr u32 T = 0x09D0D000u;
    static constexpr u32 WT = T, MT = T + 0x400, RT = T + 0x800, LT = T + 0xC00, LRT = T + 0xE00;
    static constexpr u32 M_ZERO = T + 0x1000, M_NONE = T + 0x1010, M_POS = T + 0x1020;
    static constexpr u32 MSG = T + 0x1100, PAY = T + 0x1200;

    // `place` puts a double at an address (the fixture's register_double).
    void start(CpuContext& ctx, const std::function<void(u32, GuestFn)>& place) {
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        image_data_stand_in(entry::link_node_replica_descriptor);
        gcall<entry::link_node_replica_statics_ctor>(ctx);
        image_data_stand_in(entry::node_link_replica_descriptor);
        gcall<entry::node_link_replica_statics_ctor>(ctx);
        constexpr model_object_test::VttClass node_class{MT, RT, entry::link_node_replica_model_vtt.place, lnrep::MODEL_AT,
                                                         lnrep::ROOT_AT, lnrep::SIZE};
        model_object_test::vtt_put(node_class);
        image_data_stand_in(entry::link_node_replica_model_vtt);
        wr32(WT - 12, lnrep::MODEL_AT);
        wr32(WT - 16, lnrep::ROOT_AT);
        words_at(image_data_stand_in(entry::link_node_replica_ctable), {WT, MT, RT});
        wr32(WT + wobj::vslot::accepts_state.bytes, M_ZERO);
        wr32(WT + wobj::vslot::after_flush.bytes, M_NONE);
        wr32(MT + mobj::vslot::position.bytes, M_POS);
        wr32(LT - 12, nlrep::ROOT_AT);
        words_at(image_data_stand_in(entry::node_link_replica_vtt), {LT, LT, LRT, LRT});
        place(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        place(M_NONE, [](CpuContext&, u32) {});
        place(M_POS, [](CpuContext& c, u32) { c.v0() = c.a0() + placed::position; });
    }
    void stop(CpuContext& ctx) {
        for (const u32 l : links_) gcall<entry::node_link_replica_delete>(ctx, l);
        for (const u32 n : nodes_) gcall<entry::link_node_replica_delete>(ctx, n);
        links_.clear();
        nodes_.clear();
        gcall<entry::node_link_replica_statics_dtor>(ctx);
        gcall<entry::link_node_replica_statics_dtor>(ctx);
    }
    // The twin of a logic location, from the record its logic side fills.
    u32 location_twin(CpuContext& ctx, u32 logic) {
        message(lnrec::size, graph::TYPE_NODE);
        gcall<entry::link_node_logic_pose_fill>(ctx, u32{PAY}, logic);
        const u32 id = get(rsim_object_part(logic), oroot::id);
        const u32 n = make(ctx, entry::link_node_replica_create, id) - lnrep::ROOT_AT;
        nodes_.push_back(n);
        return n;
    }
    // The twin of a logic link, from the payload its logic side fills.
    u32 link_twin(CpuContext& ctx, u32 logic) {
        message(nlmsg::size, graph::TYPE_LINK);
        gcall<entry::location_link_fill_state>(ctx, u32{PAY}, logic);
        const u32 l = make(ctx, entry::node_link_replica_create, get(logic, oroot::id)) - nlrep::ROOT_AT;
        links_.push_back(l);
        return l;
    }
    // Twins of these locations and links, then each link twin attached to its ends' twins as
    // the link display's start does.
    void open(CpuContext& ctx, const std::vector<u32>& locations, const std::vector<u32>& links) {
        for (const u32 n : locations) location_twin(ctx, n);
        for (const u32 l : links) gcall<entry::node_link_replica_attach>(ctx, link_twin(ctx, l));
    }
    // A twin the test takes away again (it is deleted, as a removed object's twin is).
    void drop_location_twin(CpuContext& ctx, u32 twin) {
        std::erase(nodes_, twin);
        gcall<entry::link_node_replica_delete>(ctx, twin);
    }

private:
    static void words_at(u32 at, std::initializer_list<u32> ws) {
        for (const u32 w : ws) wr32(at, w), at += 4;
    }
    void message(u32 bytes, u16 type) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, u16{graph::MSG_STATE});
        set(MSG, netmsg::flags, type);
        set(MSG, netmsg::time, std::bit_cast<u32>(2.0f));
        set(MSG, netmsg::size, bytes);
        set(MSG, netmsg::payload, u32{PAY});
        guest_fill(PAY, 0, bytes);
    }
    u32 make(CpuContext& ctx, const GuestEntry& fn, u32 id) {
        entry::creating_object_id.set(id);
        return gcall_addr(ctx, guest_entry_address(fn), u32{MSG});
    }
    std::vector<u32> nodes_, links_;
};
}  // namespace board_test
