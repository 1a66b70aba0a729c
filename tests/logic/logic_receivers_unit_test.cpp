// The logic receivers: construction, the two timers on the real scheduler, message handling,
// the root nodes they ensure and the soldier receiver's retune by distance band.
#include <functional>
#include "game/logic/behaviour/entries.h"
#include "game/logic/rules/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "tests/logic/sensor_fixture.h"

namespace logic_logic_receivers_unit_test {
namespace {
using namespace logic_test;

// The four receivers lie 0x100 bytes apart and are built in place at these addresses, so a test
// picks a receiver by its address and who() turns that address back into a short name for the log.
constexpr u32 RB = 0x09AB0000u;    // a soldier's receiver
constexpr u32 RB2 = 0x09AB0100u;   // another one
constexpr u32 RA = 0x09AB0200u;    // a squad's receiver
constexpr u32 RR = 0x09AB0300u;    // the rules node's receiver
constexpr u32 OWNER = 0x09AB0400u; // the squad or commander owner (id at +4)
constexpr u32 PAY = 0x09AB0500u;   // a payload
constexpr u32 M = 0x09AB0600u;     // a message
constexpr u32 F = 0x09AB1000u;     // the doubles, 16 bytes apart
constexpr u32 POS_OFF = 0xC0;      // where a test object keeps its position
constexpr u32 ENTITIES = 0x09AC0000u;  // the players' entities, 0x100 bytes apart
constexpr u32 ENTITY_VT = 0x09ABF020u; // their shared class table

// The order here must match the fns array in Receivers::SetUp, because double i is registered at
// d(i). An entry inserted in one list alone would shift each later double to the wrong address.
// With 16-byte steps, D_REMOVED (12) lands at F + 0xC0.
enum : u32 { D_TICK, D_TICK2, D_SET_DELETE, D_FWD_A, D_ATTACHED, D_FWD_B, D_DETACHING, D_FILTER, D_POS, D_CAND, D_ITER, D_ENTITY_POS,
             D_REMOVED, D_COUNT };
constexpr u32 d(u32 i) { return F + 16 * i; }

std::vector<std::string> g_log;
u32 g_filter = 0;
// Reading the log also empties it, so each call reports what ran since the previous one. The tests
// also call it bare, to throw away entries made by their preparation before the step they want to
// check.
std::string log_text() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
    g_log.clear();
    return s;
}
std::string who(u32 r) { return r == RB ? "B" : r == RB2 ? "B2" : r == RA ? "A" : r == RR ? "R" : std::to_string(r); }

void tick(CpuContext& ctx, u32) { g_log.push_back("tick " + who(ctx.a0())); }
void tick2(CpuContext& ctx, u32) { g_log.push_back("tick2 " + who(ctx.a0())); }
// This stands in the deleting-destructor slot of the sensor set's class table, so it has to free
// the memory itself. Without the operator delete call the set allocated for a receiver would stay
// allocated after the receiver's destruction.
void set_delete(CpuContext& ctx, u32) {
    g_log.push_back("set delete");
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}
// The three integers come in a1 to a3 and the float in f12. The float is cut to an int for the
// log, so a call with 1, 2, 3 and 4.0f reads "fwd a 1 2 3 4".
void fwd_a(CpuContext& ctx, u32) {
    g_log.push_back("fwd a " + std::to_string(ctx.a1()) + " " + std::to_string(ctx.a2()) + " " + std::to_string(ctx.a3()) + " " +
                    std::to_string((int)ctx.getf(12)));
}
void attached(CpuContext& ctx, u32) { g_log.push_back("attached " + who(get(ctx.a0(), receiver_sensor_set::receiver))); }
void fwd_b(CpuContext& ctx, u32) { g_log.push_back("fwd b " + std::to_string(ctx.a1())); }
void detaching(CpuContext&, u32) { g_log.push_back("detaching"); }
// The message is the second argument, since a0 holds the set. The answer is g_filter, which a test
// sets beforehand: non-zero makes the receiver report the message as handled, zero leaves the
// decision to the rest of its routing.
void filter(CpuContext& ctx, u32) {
    g_log.push_back("filter " + std::to_string(get(ctx.a1(), netmsg::kind)));
    ctx.v0() = g_filter;
}
// An object's placement base answers its position and whether the retune counts it.
void pos_of(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() - OBJ_PLACE + POS_OFF; }
// Here a0 is the placement base, so OBJ_PLACE is taken off to get back to the object. The word at
// 0xF0 is the answer: soldier() writes 1 there, and a test writes 0 to make the retune pass over
// that object.
void candidate(CpuContext& ctx, u32) { ctx.v0() = rd32(ctx.a0() - OBJ_PLACE + 0xF0); }
void entity_pos(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() + POS_OFF; }
// The player table's advance (not built): its objects' state bits lie in the base 12 bytes back.
void iter_vb12(CpuContext& ctx, u32) {
    const u32 at = ctx.a0();
    IdIter it{get(at, idtab_iter::table), get(at, idtab_iter::bucket), get(at, idtab_iter::entry)};
    id_table_iter_step(it, (ctx.a1() & 0xFFu) != 0, Flavour::shared);
    set(at, idtab_iter::bucket, it.bucket);
    set(at, idtab_iter::entry, it.node);
}
// Logs how far the address it was called on lies from the start of object 5. The expected "remove
// 64" therefore proves that the call was made on the object's virtual base and not on the object
// itself.
void removed(CpuContext& ctx, u32) { g_log.push_back("remove " + std::to_string(ctx.a0() - object_at(5))); }

namespace task_view {
// The offsets of the two words of a scheduler task that period_of() reads: its id at byte 0 and
// its period at byte 8.
constexpr Field<i32, 0> id;
constexpr Field<float, 8> period;
}  // namespace task_view
constexpr u32 QUEUE_TASKS = 12;

// Fixture for the receivers built in guest memory. It fills the class tables the receivers
// dispatch through, mixing built methods with logging doubles, and sets the timer constants.
// Sensor sets and tick methods are doubles, so what a receiver calls can be read back from g_log.
class Receivers : public SensorFixture {
protected:
    void SetUp() override {
        SensorFixture::SetUp();
        g_log.clear();
        g_filter = 0;
        start_timer_queues();
        const GuestFn fns[D_COUNT] = {tick, tick2, set_delete, fwd_a, attached, fwd_b, detaching, filter, pos_of, candidate, iter_vb12,
                                      entity_pos, removed};
        for (u32 i = 0; i < D_COUNT; ++i) register_double(d(i), fns[i]);
        // Kind 1011 is built: its constructor runs on the (unbuilt) kind-C base, with the test
        // node class's methods in its table except its own destructors and activation.
        for (u32 i = 0; i < 12; ++i) put_word(entry::kind1011_vtable + 4 * i, rd32(NODE_VT + 4 * i));
        // These three lines replace slots 0, 1 and 5 (0x14 / 4) of the table that the loop above
        // copied, so they must come after it.
        put_word(entry::kind1011_vtable, guest_entry_address(entry::kind1011_dtor));
        put_word(entry::kind1011_vtable + 4, guest_entry_address(entry::kind1011_delete));
        put_word(entry::kind1011_vtable + 0x14, guest_entry_address(entry::kind1011_true));
        // The rules node is built too: its table is the test node class's but for its destructors.
        u32 rules[12];
        for (u32 i = 0; i < 12; ++i) rules[i] = rd32(NODE_VT + 4 * i);
        rules[0] = guest_entry_address(entry::rules_destroy);
        rules[1] = guest_entry_address(entry::rules_delete);
        image_table_put(entry::rules_node_vtable, rules, 12);
        // A method pointer takes two words: the function address and an adjustment. An adjustment
        // of 0 means a plain, non-virtual method called on the unshifted object, so the timers
        // reach the tick doubles with the receiver itself in a0.
        put_words(entry::receiver_timer_method, {d(D_TICK), 0});
        put_words(entry::receiver_timer_b_method, {d(D_TICK2), 0});
        // The member callback class's table: its own methods, and destructors that leave the base's table.
        put_vtable(entry::receiver_timer_b_vtable, {fa(entry::method_callback_dtor), fa(entry::method_callback_delete),
                                                    fa(entry::member_callback_clone), fa(entry::member_callback_clone_into),
                                                    fa(entry::member_callback_invoke), fa(entry::member_callback_is_empty),
                                                    fa(entry::member_callback_size)});
        // The delays and periods are sums of powers of two, so floats hold them exactly and the
        // tests may compare them with EXPECT_EQ. The phase scale is 2^-31 and the span 3, so a
        // 31-bit random value of 0x40000000 becomes 0.5 and then a phase of 1.5.
        entry::receiver_timer_first_delay.set(0.5f);
        entry::receiver_timer_period.set(0.25f);
        entry::receiver_timer_b_period.set(0.75f);
        entry::receiver_b_phase_scale.set(1.0f / 2147483648.0f);
        entry::receiver_b_phase_span.set(3.0f);
        entry::receiver_b_retune_interval.set(2.0f);
        tables();
        id_table_init(ctx, entry::entity_id_table, 2);
        // Slots are counted in words, while the forwarders are named after byte offsets:
        // logic_receiver_sensor_call8 reaches slot 2 (8 / 4) and logic_receiver_sensor_call24 slot
        // 6 (24 / 4). The zero slots have no double, so a test must not lead a receiver to call
        // them.
        image_table_put(entry::receiver_sensor_set_vtable,
                   {0, d(D_SET_DELETE), d(D_FWD_A), 0, 0, d(D_ATTACHED), d(D_FWD_B), d(D_DETACHING), d(D_FILTER)});
        put_word(OWNER + 4, 4242);
    }
    // Fills the class tables of the four receiver classes. Each gets the same 15 slots first, and
    // then its own frame step, create and stop methods on top, so a slot that differs between
    // classes has to be written after the common copy.
    void tables() {
        u32 common[15] = {};
        common[9] = fa(entry::msg_receiver_rate_kind);
        common[11] = fa(entry::node_release);
        common[12] = fa(entry::logic_receiver_activate);
        common[13] = fa(entry::logic_receiver_deactivate);
        common[14] = fa(entry::logic_receiver_on_message);
        const struct {
            u32 table, step, create, stop;
        } classes[] = {
            {entry::logic_receiver_vtable, 0, fa(entry::kind_base_create), fa(entry::logic_receiver_deactivate)},
            {entry::logic_receiver_1030_vtable, fa(entry::logic_receiver_frame_step), fa(entry::kind_1030_create),
             fa(entry::logic_receiver_deactivate)},
            {entry::logic_receiver_a_vtable, fa(entry::logic_receiver_frame_step), fa(entry::kind_a_create), fa(entry::logic_receiver_deactivate)},
            {entry::logic_receiver_b_vtable, fa(entry::receiver_b_update), fa(entry::kind_b_create), fa(entry::receiver_b_deactivate)},
        };
        for (const auto& c : classes) {
            for (u32 i = 0; i < 15; ++i) put_word(c.table + 4 * i, common[i]);
            // Byte offsets 20, 40 and 52 are slots 5, 10 and 13. Slot 13 is already filled from
            // common[13]; the write of c.stop matters for the soldier's class, which has a stop
            // method of its own. The first class has no frame step, so its slot 5 stays 0.
            put_word(c.table + 20, c.step);
            put_word(c.table + 40, c.create);
            put_word(c.table + 52, c.stop);
        }
    }
    // A soldier object (id in its virtual base) with a position.
    u32 soldier(u32 i, u32 id, Vec3 at) {
        // The list gives the slots of the placement base's class table: slot 5 answers the
        // position and slot 14 says whether the retune counts the object. Both doubles read the
        // words written below, at POS_OFF and 0xF0, so a test can move or disqualify a soldier by
        // changing its memory.
        const u32 o = vbase_object(i, id, false, {0, 0, 0, 0, 0, d(D_POS), 0, 0, 0, 0, 0, 0, 0, 0, d(D_CAND)});
        vec3_put(o + POS_OFF, at);
        wr32(o + 0xF0, 1);
        return o;
    }
    u32 make_b(u32 r, u32 owner) {
        gcall<entry::logic_receiver_b_ctor>(ctx, r, owner);
        return r;
    }
    static u32 tasks(u32 queue) { return get(queue + QUEUE_TASKS, dlist::count); }
    // The period of the task with `id` in `queue`, or -1 when there is none.
    static float period_of(u32 queue, i32 id) {
        // Walks the queue's task list from its head and compares ids. The -1 for a missing task
        // differs from each period used here, so a timer that was never registered fails the
        // period checks too.
        for (u32 n = get(queue + QUEUE_TASKS, dlist::head); n != 0; n = get(n, dlist_node::next))
            if (get(get(n, dlist_node::value), task_view::id) == id) return get(get(n, dlist_node::value), task_view::period);
        return -1.0f;
    }
    // Moves the game time on by 10, well past the first delay of 0.5 and the periods of 0.25 and
    // 0.75, so the registered timers are due. Both queues are run because the second timer lives
    // in a queue of its own.
    void run_queues() {
        entry::game_time.set(entry::game_time.get() + 10.0f);
        gcall<entry::update_scheduler_run>(ctx, u32{entry::logic_timer_queue});
        gcall<entry::update_scheduler_run>(ctx, u32{entry::logic_timer_queue_b});
    }
    // Writes the message afresh at M for each call, then hands it straight to the handler, not
    // through a post. The result is the handler's own answer: 1 for handled, 0 for not.
    u32 send(u32 r, u16 kind, u32 payload = 0, u32 size = 0) {
        message(M, kind, payload, size);
        return gcall<entry::logic_receiver_on_message>(ctx, r, M);
    }
    static u32 rflags(u32 r) { return get(r, msg_receiver::flags); }
};

TEST_F(Receivers, TheSoldiersReceiverStartsWithARandomPhaseAndASensorSet) {
    const u32 owner = soldier(0, 5150, {0, 0, 0});
    // The constructor reads this byte, so it has to be set before make_b. It is cleared again
    // further down, where a second construction shows the suspended bit staying off.
    entry::receivers_start_suspended.set(1);
    game_rng_seed_all();
    const u32 before = get(entry::rng_main, game_rng::a), before_b = get(entry::rng_main, game_rng::b);
    make_b(RB, owner);
    const u32 m = get(entry::rng_main, game_rng::a);
    // One step makes the new a from (a << 16) + (a >> 16, with sign) + b, which is why both words
    // are saved before the constructor runs. With a = 0x00020003 and b = 5 the result is
    // 0x00030000 + 2 + 5 = 0x00030007.
    EXPECT_EQ(m, guest_sll(before, 16) + guest_sra(before, 16) + before_b) << "one generator step";
    EXPECT_EQ(get(RB, logic_receiver_b::retune_countdown), (1.0f / 2147483648.0f * u32_to_f32(m >> 1)) * 3.0f);
    EXPECT_GE(get(RB, logic_receiver_b::retune_countdown), 0.0f);
    EXPECT_LT(get(RB, logic_receiver_b::retune_countdown), 3.0f);
    // The second receiver takes a further generator step, so its countdown starts at a different
    // value. Two soldiers created together therefore do not retune in the same frame.
    make_b(RB2, owner);
    EXPECT_NE(get(RB, logic_receiver_b::retune_countdown), get(RB2, logic_receiver_b::retune_countdown));
    EXPECT_EQ(log_text(), "attached B,attached B2") << "the set's attach slot ran once each";
    EXPECT_EQ(get(RB, msg_receiver::owner_id), 5150u);
    EXPECT_EQ(get(RB, logic_receiver::owner), owner);
    EXPECT_EQ(rd32(RB), u32{entry::logic_receiver_b_vtable});
    EXPECT_EQ(get(RB, logic_receiver::second_timer_id), -1);
    EXPECT_EQ(get(RB, logic_receiver::receiver_flags) & 0xFFu, 0u);
    EXPECT_EQ(rflags(RB) & msg_receiver::FLAG_SUSPENDED, msg_receiver::FLAG_SUSPENDED) << "the image's start-suspended byte";
    const u32 s = get(RB, logic_receiver::sensor_set);
    EXPECT_EQ(rd32(s), u32{entry::receiver_sensor_set_vtable});
    EXPECT_EQ(get(s, receiver_sensor_set::receiver), u32{RB});
    EXPECT_EQ(get(s, receiver_sensor_set::owner_id), 5150u);
    // The OR of the three words is 0 only when each of them is 0, so one check covers them all.
    EXPECT_EQ(get(s, sensor_set::view) | get(s, sensor_set::stimulus) | get(s, sensor_set::notify), 0u);
    // The forwarders hand their arguments on; destruction tells the set, then deletes it.
    gcall<entry::logic_receiver_sensor_call8>(ctx, RB, 1u, 2u, 3u, 4.0f);
    gcall<entry::logic_receiver_sensor_call24>(ctx, RB, 9u);
    gcall<entry::logic_receiver_dtor>(ctx, RB);
    EXPECT_EQ(log_text(), "fwd a 1 2 3 4,fwd b 9,detaching,set delete");
    EXPECT_EQ(get(entry::receiver_list, dlist::count), 1u) << "off the receiver list";
    entry::receivers_start_suspended.set(0);
    // The base constructor attaches no sensor set. The forwarder call after it logs nothing, and
    // of the two destructions that follow only RB2's tells and deletes a set, which is why the
    // last expected log holds a single pair.
    gcall<entry::logic_receiver_ctor>(ctx, RB, 7u);
    EXPECT_EQ(rflags(RB) & msg_receiver::FLAG_SUSPENDED, 0u);
    gcall<entry::logic_receiver_sensor_call8>(ctx, RB, 1u, 2u, 3u, 4.0f);  // no set: nothing
    gcall<entry::logic_receiver_dtor>(ctx, RB);
    gcall<entry::logic_receiver_dtor>(ctx, RB2);
    EXPECT_EQ(log_text(), "detaching,set delete");
}

TEST_F(Receivers, OnlyTheSoldiersReceiverRunsASecondTimer) {
    gcall<entry::logic_receiver_1030_ctor>(ctx, RR, OWNER);
    gcall<entry::logic_receiver_a_ctor>(ctx, RA, OWNER);
    make_b(RB, soldier(0, 5150, {0, 0, 0}));
    // Drops the "attached B" entry left by the soldier's construction, so that the log read after
    // run_queues() holds ticks alone.
    log_text();
    EXPECT_EQ(get(RA, msg_receiver::owner_id), 4242u);
    EXPECT_EQ(get(RR, logic_receiver::owner), u32{OWNER});
    for (u32 r : {RR, RA, RB}) gcall<entry::msg_receiver_start>(ctx, r);
    EXPECT_EQ(tasks(entry::logic_timer_queue), 3u);
    EXPECT_EQ(tasks(entry::logic_timer_queue_b), 1u);
    EXPECT_EQ(get(RR, logic_receiver::second_timer_id), -1);
    EXPECT_EQ(get(RA, logic_receiver::second_timer_id), -1);
    EXPECT_NE(get(RB, logic_receiver::second_timer_id), -1);
    EXPECT_EQ(period_of(entry::logic_timer_queue_b, get(RB, logic_receiver::second_timer_id)), 0.75f);
    run_queues();
    const std::string ran = log_text();
    // The order of the ticks is not part of the check, so each name is searched for on its own.
    // "tick B" is not contained in "tick2 B", so the two timers of the soldier's receiver are told
    // apart.
    for (const char* t : {"tick R", "tick A", "tick B", "tick2 B"}) EXPECT_NE(ran.find(t), std::string::npos) << t << " in " << ran;
    gcall<entry::logic_receiver_activate>(ctx, RB);  // already registered: no second copy
    EXPECT_EQ(tasks(entry::logic_timer_queue_b), 1u);
    for (u32 r : {RR, RA, RB}) gcall<entry::msg_receiver_stop>(ctx, r);
    EXPECT_EQ(tasks(entry::logic_timer_queue) + tasks(entry::logic_timer_queue_b), 0u);
    EXPECT_EQ(get(RB, logic_receiver::second_timer_id), -1);
    run_queues();
    EXPECT_EQ(log_text(), "");
    gcall<entry::logic_receiver_1030_dtor>(ctx, RR);
    gcall<entry::logic_receiver_a_dtor>(ctx, RA);
    // After the derived destructor has run its bases' destructors, the object is left with the
    // table of the innermost one. Finding the message receiver's table here shows that the whole
    // chain ran.
    EXPECT_EQ(rd32(RA), u32{entry::msg_receiver_vtable});
}

TEST_F(Receivers, Message42SuspendsAndResumesTheReceiverAndItsStack) {
    make_b(RB, soldier(0, 5150, {0, 0, 0}));
    // The node is activated and placed on the stack by hand instead of being pushed, so the rows
    // start with a known, active top. RB stays stopped, and its flags are written directly for
    // each row.
    const u32 node = make(LEAF, 'T', 0, 0, RB);
    gcall<entry::node_activate>(ctx, node);
    set(RB, msg_receiver::stack_top, node);
    log_text();
    joined();
    struct Case {
        const char* what;
        u32 flags_before;  // suspended and running bits
        u32 payload;
        u32 size;
        u8 byte;
        u32 flags_after;
        const char* nodes;
        u32 second_timers;
    };
    const u32 S = msg_receiver::FLAG_SUSPENDED, R = msg_receiver::FLAG_RUNNING;
    // The rows share node T and depend on their order: the first suspends it, the third resumes
    // it, and so the last finds it active again. The byte read lies at payload + 4, so a size of 4
    // ends just before it. In the last row the byte 2 is non-zero and suspends T, but its low bit
    // is 0, so the receiver's suspended bit stays clear.
    const Case cases[] = {
        {"suspending a receiver that is not running", 0, PAY, 8, 1, S, "susp T", 0},
        {"asking for the state it is in calls nothing", S, PAY, 8, 1, S, "", 0},
        {"resuming a running receiver restarts its timers", S | R, PAY, 8, 0, R, "resume T", 1},
        {"without a payload nothing changes", R, 0, 0, 1, R, "", 0},
        {"a payload too short for its byte changes nothing", R, PAY, 4, 1, R, "", 0},
        {"any non-zero byte suspends; the suspended bit takes its low bit", R, PAY, 8, 2, R, "susp T", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(RB, msg_receiver::flags, c.flags_before);
        wr8(PAY + 4, c.byte);
        EXPECT_EQ(send(RB, 42, c.payload, c.size), 1u);
        EXPECT_EQ(rflags(RB) & (S | R), c.flags_after);
        EXPECT_EQ(joined(), c.nodes);
        EXPECT_EQ(tasks(entry::logic_timer_queue_b), c.second_timers);
        log_text();
        // Takes away the timers that a resume has just registered. Without this the row after it
        // would still find one task in the second queue and fail its count of 0.
        gcall<entry::logic_receiver_deactivate>(ctx, RB);
    }
    set(RB, msg_receiver::stack_top, 0u);
    set(RB, msg_receiver::flags, 0u);
    wr8(PAY + 4, 1);
    EXPECT_EQ(send(RB, 42, PAY, 8), 1u);
    EXPECT_EQ(rflags(RB) & S, S) << "an empty stack still changes the bit";
    gcall<entry::logic_receiver_dtor>(ctx, RB);
}

TEST_F(Receivers, MessagesGoToTheSetTheTopNodeOrTheBaseByKind) {
    make_b(RB, soldier(0, 5150, {0, 0, 0}));
    log_text();
    struct Case {
        u16 kind;
        u32 filter;
        bool with_top;
        u32 handled;
        const char* log;
        const char* nodes;
    };
    // The filter is asked first for each kind. Kind 3 with a filter answer of 0 is not handled and
    // does not reach T, although T would handle it, while kind 77 goes to T when there is a top
    // node. Kind 0x80AE (32942) counts as handled without reaching T. With no top node, the
    // filter's answer decides kind 77.
    const Case cases[] = {
        {3, 0, true, 0, "filter 3", ""},
        {4, 1, true, 1, "filter 4", ""},
        {0x803C, 0, true, 1, "filter 32828", "msg T"},
        {0x805B, 0, false, 0, "filter 32859", ""},
        {0x8052, 0, true, 1, "filter 32850", "msg T"},
        {0x80AE, 0, true, 1, "filter 32942", ""},
        {77, 0, true, 1, "filter 77", "msg T"},
        {77, 0, false, 0, "filter 77", ""},
        {77, 1, false, 1, "filter 77", ""},
    };
    // HANDLE_MESSAGE makes T answer that it took the message, so a result of 1 with "msg T" comes
    // from the node and not from the filter, which answers 0 in those rows.
    const u32 node = make(LEAF, 'T', HANDLE_MESSAGE, 0, RB);
    gcall<entry::node_activate>(ctx, node);
    joined();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        g_filter = c.filter;
        set(RB, msg_receiver::stack_top, c.with_top ? node : 0u);
        EXPECT_EQ(send(RB, c.kind), c.handled);
        EXPECT_EQ(log_text(), c.log);
        EXPECT_EQ(joined(), c.nodes);
    }
    // The owner found: its virtual base is removed and told on (no message can be had here).
    id_table_put(ctx, entry::entity_id_table, {vbase_object(5, 5150, false, {0, 0, d(D_REMOVED)})}, Flavour::id_vbase);
    message_pool(0);
    EXPECT_EQ(send(RB, 0x80AE), 1u);
    EXPECT_EQ(log_text(), "filter 32942,remove 64");
    set(RB, msg_receiver::owner_id, 999u);
    EXPECT_EQ(send(RB, 0x80AE), 1u);
    EXPECT_EQ(log_text(), "filter 32942") << "owner 999 is not looked up";
    // Without a sensor set nothing filters.
    gcall<entry::logic_receiver_ctor>(ctx, RB2, 3u);
    set(RB2, msg_receiver::vtable, u32{entry::logic_receiver_b_vtable});
    // This receiver has the soldier's class table but was built by the base constructor, so it
    // holds no sensor set. The handler must test for that before it asks the filter.
    EXPECT_EQ(send(RB2, 3), 0u);
    EXPECT_EQ(log_text(), "");
    set(RB, msg_receiver::stack_top, 0u);
    gcall<entry::logic_receiver_dtor>(ctx, RB);
    gcall<entry::logic_receiver_dtor>(ctx, RB2);
}

// For each class: without an owner nothing is pushed, with one the root of the class's own kind is
// pushed, and a repeated call keeps the same node. The last part checks that the search covers the
// whole stack and not just its top.
TEST_F(Receivers, TheEnsureOperationsPushTheRootOnce) {
    struct Case {
        u32 r;
        std::function<void()> make;
        std::function<void(CpuContext&, u32)> ensure;
        i32 kind;
    };
    const Case cases[] = {
        {RR, [this] { gcall<entry::logic_receiver_1030_ctor>(ctx, RR, OWNER); },
         [](CpuContext& c, u32 r) { gcall<entry::receiver_ensure_1030>(c, r); }, 1030},
        {RA, [this] { gcall<entry::logic_receiver_a_ctor>(ctx, RA, OWNER); },
         [](CpuContext& c, u32 r) { gcall<entry::receiver_ensure_1011>(c, r); }, 1011},
        {RB, [this] { make_b(RB, soldier(0, 5150, {0, 0, 0})); },
         [](CpuContext& c, u32 r) { gcall<entry::receiver_ensure_1000>(c, r); }, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        c.make();
        set(c.r, logic_receiver::owner, 0u);
        c.ensure(ctx, c.r);
        EXPECT_EQ(get(c.r, msg_receiver::stack_top), 0u) << "no owner, no root";
        set(c.r, logic_receiver::owner, OWNER);
        c.ensure(ctx, c.r);
        const u32 top = get(c.r, msg_receiver::stack_top);
        ASSERT_NE(top, 0u);
        EXPECT_EQ(get(top, logic_node::kind), c.kind);
        c.ensure(ctx, c.r);
        EXPECT_EQ(get(c.r, msg_receiver::stack_top), top) << "already there";
        // Gives the pushed root back to the node pool. The final check that no pool node is in use
        // depends on it.
        gcall<entry::msg_receiver_clear_stack>(ctx, c.r);
    }
    // A root further down the stack counts too.
    const u32 low = node_pool_take();  // a behaviour root of kind 1000
    // The kind-1000 root is built directly and linked below another node by hand. If the ensure
    // operation looked at the top alone, it would see a different kind there and push a second
    // root over it.
    gcall<entry::kind1000_ctor>(ctx, low, u32{RB});
    const u32 high = make(LEAF_B, 'H', 0, 0, RB);
    set(RB, msg_receiver::stack_top, high);
    set(high, logic_node::stack_next, low);
    gcall<entry::receiver_ensure_1000>(ctx, RB);
    EXPECT_EQ(get(RB, msg_receiver::stack_top), high);
    gcall<entry::msg_receiver_clear_stack>(ctx, RB);
    for (u32 r : {RR, RA, RB}) gcall<entry::logic_receiver_dtor>(ctx, r);
    EXPECT_EQ(pool_in_use(), 0);
}

// Adds players to the receiver fixture. The soldier stands at (1, 1, 1) with both timers running,
// so a retune can be read as a change of the two tasks' periods.
class Retune : public Receivers {
protected:
    void SetUp() override {
        Receivers::SetUp();
        gcall<entry::player_replica_statics_ctor>(ctx);  // the replicas' table
        id_table_init(ctx, entry::render_object_table, 2);
        // The word 16 bytes before the entity class table holds the distance to the virtual base.
        // player() writes the entity's id at that base + 4, where the id table looks for it, so
        // the two must agree.
        put_word(ENTITY_VT - 16, OBJ_VBASE);
        put_word(ENTITY_VT + 0x13C, d(D_ENTITY_POS));
        entry::retune_best_start.set(1000.0f);
        put_floats(entry::retune_band_limits, {2.0f, 5.0f});
        // Each band has its own period in both lists, so the periods found after a retune show
        // which band was chosen for each timer.
        put_floats(entry::retune_periods_main, {0.1f, 0.2f, 0.4f});
        put_floats(entry::retune_periods_second, {1.1f, 1.2f, 1.4f});
        make_b(RB, soldier(0, 5150, {1, 1, 1}));
        // The receiver must be started before a retune, because starting registers the two tasks
        // whose periods change. Otherwise main_period() and second_period() would both return -1.
        gcall<entry::msg_receiver_start>(ctx, RB);
        log_text();
    }
    void put_floats(u32 at, std::initializer_list<float> fs) {
        for (float f : fs) {
            put_float(at, f);
            at += 4;
        }
    }
    float main_period() { return period_of(entry::logic_timer_queue, get(RB, msg_receiver::timer_id)); }
    float second_period() { return period_of(entry::logic_timer_queue_b, get(RB, logic_receiver::second_timer_id)); }
    // A player of the replica table that drives an entity of the controllable table; the
    // entity's position slot answers where the player stands.
    u32 player(u32 i, u32 id, Vec3 at) {
        // A player is two objects: p in the replica table and the entity e that p names by id at p
        // + 8. The retune goes from the first to the second and asks the entity for its position
        // through slot 0x13C. Index i selects the memory of both, so it must differ for each
        // player alive at once.
        const u32 p = soldier(i, id, at);
        id_table_put(ctx, entry::player_replica_table, {p}, Flavour::game);
        const u32 e = ENTITIES + 0x100 * i;
        for (u32 off = 0; off < 0x100; off += 4) wr32(e + off, 0);
        put_word(e, ENTITY_VT);
        put_word(e + OBJ_VBASE + 4, id);
        vec3_put(e + POS_OFF, at);
        id_table_put(ctx, entry::render_object_table, {e}, Flavour::id_vbase);
        put_word(p + 8, id);  // the entity the player controls
        return p;
    }
};

TEST_F(Retune, TheNearestPlayersBandPicksBothPeriods) {
    // Distances are taken from the soldier at (1, 1, 1) against the limits 2 and 5. (1, 3, 1) is 2
    // away and still near, (1, 1, 6) is 5 away and still middle, and (7, 1, 1) is 6 away and far.
    // Both limits belong to the inner band.
    struct Case {
        const char* what;
        Vec3 at;
        float main, second;
    } cases[] = {
        {"exactly at r0: near", {1, 3, 1}, 0.1f, 1.1f},
        {"exactly at r1: middle", {1, 1, 6}, 0.2f, 1.2f},
        {"beyond r1: far", {7, 1, 1}, 0.4f, 1.4f},
    };
    u32 i = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 p = player(i, 100 + i, c.at);
        ++i;
        gcall<entry::receiver_b_retune>(ctx, RB);
        EXPECT_EQ(main_period(), c.main);
        EXPECT_EQ(second_period(), c.second);
        // The cases move outwards and the nearest player wins, so an earlier player left in the
        // table would decide the later cases as well.
        gcall<entry::id_table_remove_s>(ctx, u32{entry::player_replica_table}, p);
    }
    EXPECT_EQ(get(entry::player_replica_table, idtab::walks), 0u) << "the walk lowers the counter again";
}

TEST_F(Retune, PlayersThatDoNotCountLeaveThePeriodsAlone) {
    // The first three players stand 0.5 away, well inside the first band. If any of them counted,
    // the periods would become 0.1 and 1.1 instead of staying as they were.
    const u32 skipped_bit = player(1, 101, {1, 1, 1.5f});
    wr32(skipped_bit + 88, 4);
    const u32 refused = player(2, 102, {1, 1.5f, 1});
    wr32(refused + 0xF0, 0);
    const u32 dead = player(3, 103, {1.5f, 1, 1});
    wr16(dead + OBJ_PLACE + 10, 1);
    // This player is 99 away, which is less than the start value of 1000, yet it must not count.
    // The start value bounds the squared distance: 99 * 99 = 9801 is above 1000, so the reach is
    // about 31.6.
    player(4, 104, {100, 1, 1});  // beyond the starting distance
    gcall<entry::receiver_b_retune>(ctx, RB);
    EXPECT_EQ(main_period(), 0.25f) << "unchanged";
    EXPECT_EQ(second_period(), 0.75f);
    // One that counts, at the first band.
    player(5, 105, {1, 1, 2});
    gcall<entry::receiver_b_retune>(ctx, RB);
    EXPECT_EQ(main_period(), 0.1f);
}

TEST_F(Retune, TheUpdateRetunesWhenItsCountdownRunsOutWhileRunning) {
    player(1, 101, {1, 1, 2});
    set(RB, logic_receiver_b::retune_countdown, 0.5f);
    // The steps run on from one another. The countdown goes from 0.5 to 0 and then to -0.25, and
    // only the value below 0 retunes. It is then set to the full interval of 2, without carrying
    // over the -0.25. The player 1 away gives the near period of 0.1.
    struct Step {
        u32 flags;
        float dt, countdown, main;
    } steps[] = {
        {msg_receiver::FLAG_RUNNING | msg_receiver::FLAG_SUSPENDED, 1.0f, 0.5f, 0.25f},  // suspended: no countdown
        {msg_receiver::FLAG_RUNNING, 0.5f, 0.0f, 0.25f},                                 // reaches 0: not yet
        {msg_receiver::FLAG_RUNNING, 0.25f, 2.0f, 0.1f},                                  // below 0: retuned, countdown reset
    };
    // The mask 0x6 clears the running and suspended bits before the step's own are put in, so the
    // suspension of the first step does not last into the second and the other flags are kept.
    for (const Step& s : steps) {
        set(RB, msg_receiver::flags, (get(RB, msg_receiver::flags) & ~0x6u) | s.flags);
        // Goes through the receiver's class table, so it also checks that the frame step slot
        // leads to the soldier's own update.
        gcall_virtual(ctx, RB, msg_receiver::FRAME_STEP, s.dt);
        EXPECT_EQ(get(RB, logic_receiver_b::retune_countdown), s.countdown);
        EXPECT_EQ(main_period(), s.main);
    }
    // The soldier's stop hook removes both timers and retunes nothing.
    gcall<entry::receiver_b_deactivate>(ctx, RB);
    EXPECT_EQ(tasks(entry::logic_timer_queue) + tasks(entry::logic_timer_queue_b), 0u);
    gcall<entry::logic_receiver_dtor>(ctx, RB);
}

TEST_F(Receivers, TheStaticInitialisersFillTheirColours) {
    entry::receiver_b_colour_scale.set(0.5f);
    // The arguments are a static initialiser's construct flag and priority. With the flag at 0
    // nothing may be written, so this check has to come before the constructing call fills the
    // colours.
    gcall<entry::logic_receiver_b_statics>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::receiver_b_colours), 0.0f) << "only the construct call acts";
    gcall<entry::logic_receiver_b_statics_ctor>(ctx);
    EXPECT_EQ(rdf(entry::receiver_b_colours), 40.0f);
    EXPECT_EQ(rdf(entry::receiver_b_colours + 16), 89.5f);
    EXPECT_EQ(rdf(entry::receiver_b_colours + 44), 127.5f);
}
}  // namespace
}  // namespace logic_logic_receivers_unit_test
