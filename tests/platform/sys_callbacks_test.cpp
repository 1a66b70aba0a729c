// The system-callback thread on a real guest thread, power events injected through the function
// it registered, and the suspend bookkeeping by reasons with the device lock, the volatile
// memory and the two hooks it drives.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/flow/gameflow.h"
#include "game/sound/device/entries.h"
#include "game/toolkit/call.h"
#include "tests/platform/platform_fixture.h"

namespace platform_sys_callbacks_test {

namespace {
using Events = std::vector<std::string>;
constexpr u32 SUSPENDING = 0x10000, RESUMING = 0x20000, RESUME_COMPLETE = 0x40000, STANDBY = 0x80000;
constexpr u32 SEMA_OVERFLOW = 0x800201AEu;
constexpr u32 RESUME_MARK = 0x5D;  // the network message number the resume hook's refresh copies

// The resume hook's mark: the flow's message number copied since the last look, then cleared.
Events with_resume_mark(Events calls) {
    if (entry::flow_message_id.get() == RESUME_MARK) calls.push_back("resume hook");
    entry::flow_message_id.set(0u);
    return calls;
}

// Registration doubles: each records its call and fails when its step is the one chosen.
enum Step { NONE, CREATE_POWER, CREATE_UMD, CREATE_MS, CREATE_EXIT, REG_UMD, REG_EXIT, REG_POWER, DEVCTL };
Step g_fail = NONE;
constexpr u32 FAILURE = 0x80020001u;
u32 g_creates = 0, g_power_fn = 0;
HleHandler g_real_create = nullptr;

void create_spy(CpuContext& ctx) {
    const Step step = (Step)(CREATE_POWER + g_creates++);
    record("create " + std::string((const char*)gptr(ctx.a0())));
    if (step == CREATE_POWER) g_power_fn = ctx.a1();
    if (step == g_fail) return void(ctx.v0() = FAILURE);
    g_real_create(ctx);
}
void answer(CpuContext& ctx, Step step, const std::string& what) {
    record(what);
    ctx.v0() = step == g_fail ? FAILURE : 0u;
}
void reg_umd(CpuContext& ctx) { answer(ctx, REG_UMD, "umd register"); }
void reg_exit(CpuContext& ctx) { answer(ctx, REG_EXIT, "exit register"); }
void reg_power(CpuContext& ctx) { answer(ctx, REG_POWER, "power register " + std::to_string(ctx.a0())); }
void devctl(CpuContext& ctx) { answer(ctx, DEVCTL, "devctl " + std::to_string(rd32(ctx.a2()) == rd32(entry::ms_callback_id.addr))); }

u32 g_thread_result = 0;
void thread_body(CpuContext& ctx, u32) {
    record("thread starts");
    system_callback_thread(ctx, entry::system_callback_thread.addr);
    g_thread_result = ctx.v0();
    record("thread returns");
}

class SysCallbacks : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        g_fail = NONE;
        g_creates = 0;
        const int i = hle_stub_index_by_nid(psp_nid("sceKernelCreateCallback"));
        ASSERT_GE(i, 0);
        g_real_create = hle_stub_handler((u32)i);
        import_double("sceKernelCreateCallback", create_spy);
        import_double("sceUmdRegisterUMDCallBack", reg_umd);
        import_double("sceKernelRegisterExitCallback", reg_exit);
        import_double("scePowerRegisterCallback", reg_power);
        import_double("sceIoDevctl", devctl);
        import_double("sceKernelPowerTick", [](CpuContext& c) { c.v0() = 0; });
        for (const auto& [addr, text] : {std::pair{entry::power_callback_name, "PowerCB"},
                                         {entry::umd_callback_name, "UmdCB"},
                                         {entry::ms_callback_name, "MsCB"},
                                         {entry::exit_callback_name, "ExitCB"}})
            put_string(addr, text);
        register_double(test_entry(1), thread_body);
        // The suspend hook is an empty function of the game's; the resume hook runs the flow's
        // message refresh, seen below as the message number it copies while the flow shows one.
        entry::flow_state.set(FLOW_MESSAGE);
        entry::net_step_word.set(RESUME_MARK);
        entry::flow_message_id.set(0u);
    }
};

// Every run: the lines between the thread's start and its return, callback ids as their names.
struct FailCase {
    Step step;
    Events seen;
};
const Events kUpToExit = {"create power", "create umd", "create ms", "create exit", "umd register", "exit register"};
Events with(Events head, const Events& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}
const Events kDeleteAll = {"delete ms", "delete umd", "delete power", "delete exit"};
const FailCase kFailCases[] = {
    {CREATE_POWER, {"create power"}},
    {CREATE_MS, {"create power", "create umd", "create ms", "delete umd", "delete power"}},
    {REG_UMD, with({"create power", "create umd", "create ms", "create exit", "umd register", "power unregister 0"},
                   kDeleteAll)},
    {REG_EXIT, with(with(kUpToExit, {"umd unregister umd", "power unregister 0"}), kDeleteAll)},
    {REG_POWER, with(with(kUpToExit, {"power register 0"}), kDeleteAll)},
    {DEVCTL, with(with(kUpToExit, {"power register 0", "devctl 1", "umd unregister umd", "power unregister 0"}),
                  kDeleteAll)},
};
std::vector<Events> g_fail_events;
std::vector<u32> g_fail_results;

std::string by_name(const std::string& line) {
    static const std::pair<GuestVar<u32>, const char*> words[] = {{entry::power_callback_id, "power"},
                                                                   {entry::umd_callback_id, "umd"},
                                                                   {entry::ms_callback_id, "ms"},
                                                                   {entry::exit_callback_id, "exit"}};
    for (std::string prefix : {"delete callback ", "umd unregister "}) {
        if (line.rfind(prefix, 0) != 0) continue;
        const u32 id = (u32)std::stoul(line.substr(prefix.size()), nullptr, 16);
        for (const auto& [w, n] : words)
            if (w.get() == id) return (prefix == "delete callback " ? "delete " : prefix) + n;
    }
    if (line.rfind("create ", 0) == 0) {
        const std::string t = line.substr(7);
        return "create " + std::string(t == "PowerCB" ? "power" : t == "UmdCB" ? "umd" : t == "MsCB" ? "ms" : "exit");
    }
    return line;
}

// Objects the suspend sequence works on: the sound lock, the device semaphore, the platform event.
// The locks and the event come from their files' static initialisers, as the start-up runs them;
// the device semaphore is the open device's.
void make_objects(CpuContext& ctx) {
    gcall<entry::snd_sync_create_ctor>(ctx);
    gcall<entry::sysdlg_static_init_ctor>(ctx);
    gcall<entry::platform_statics_ctor>(ctx);
    entry::device_sema.set((i32)sys_call(ctx, "sceKernelCreateSema", {0, 0, 1, 1, 0}));
}

u32 run_thread(CpuContext& ctx) {
    const u32 id = create_thread(ctx, test_entry(1), 0x10);
    sys_call(ctx, "sceKernelStartThread", {id, 0, 0});
    return id;
}

// ---- The thread: order of its steps, and the clean-up of each failure ----------------------------
struct SetupSeen {
    Events before_event, after_event;
    u32 ids[4] = {};
    u32 reasons_after_suspend = 0, reasons_after_resume = 0xFF, paused = 0, vm_suspended = 0, unchanged = 0;
    Events suspend_events, power_events;
} g_setup;

void setup_main(CpuContext& ctx, u32) {
    make_objects(ctx);
    gcall<entry::volatile_lock>(ctx);
    events().clear();
    run_thread(ctx);  // more urgent: runs at once up to its wait for the platform event
    for (const std::string& e : events()) g_setup.before_event.push_back(by_name(e));
    events().clear();
    sys_call(ctx, "sceKernelSetEventFlag", {entry::platform_event_id.get(), 1});
    g_setup.after_event = events();
    u32 i = 0;
    for (GuestVar<u32> w : {entry::power_callback_id, entry::umd_callback_id, entry::ms_callback_id, entry::exit_callback_id})
        g_setup.ids[i++] = w.get();

    // Power events through the function the thread registered for them.
    events().clear();
    gcall_addr(ctx, g_power_fn, 1u, SUSPENDING);
    g_setup.reasons_after_suspend = entry::suspend_reasons.get();
    g_setup.paused = entry::paused.get();
    g_setup.vm_suspended = entry::vm_suspended.get();
    gcall_addr(ctx, g_power_fn, 1u, RESUMING);  // still under way: nothing happens
    g_setup.unchanged = entry::suspend_reasons.get();
    g_setup.suspend_events = with_resume_mark(events());
    events().clear();
    gcall_addr(ctx, g_power_fn, 1u, RESUME_COMPLETE);
    g_setup.reasons_after_resume = entry::suspend_reasons.get();
    g_setup.power_events = with_resume_mark(events());
}

TEST_F(SysCallbacks, ThreadRegistersInOrderWaitsForThePlatformAndPowerEventsSuspendAndResume) {
    run_main(setup_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_setup.before_event, with({"thread starts"}, kUpToExit));
    EXPECT_EQ(g_setup.after_event, (Events{"power register 0", "devctl 1"}));
    for (u32 id : g_setup.ids) EXPECT_GT((i32)id, 0);
    EXPECT_EQ(g_power_fn, entry::power_callback.addr);
    EXPECT_EQ(g_setup.reasons_after_suspend, 1u);
    EXPECT_EQ(g_setup.paused, 1u);
    EXPECT_EQ(g_setup.vm_suspended, 1u);
    EXPECT_EQ(g_setup.unchanged, 1u);
    EXPECT_EQ(g_setup.reasons_after_resume, 0u);
    EXPECT_EQ(g_setup.power_events, (Events{"volatile lock", "resume hook"}));
    EXPECT_EQ(g_setup.suspend_events, (Events{"volatile unlock"}));
    EXPECT_EQ(entry::paused.get(), 0u);
}

void failures_main(CpuContext& ctx, u32) {
    make_objects(ctx);
    sys_call(ctx, "sceKernelSetEventFlag", {entry::platform_event_id.get(), 1});
    for (const FailCase& c : kFailCases) {
        g_fail = c.step;
        g_creates = 0;
        g_thread_result = 0;
        events().clear();
        run_thread(ctx);
        Events seen;
        for (const std::string& e : events())
            if (e != "thread starts" && e != "thread returns") seen.push_back(by_name(e));
        g_fail_events.push_back(seen);
        g_fail_results.push_back(g_thread_result);
    }
}

TEST_F(SysCallbacks, EachFailedStepCleansUpInItsOrderAndReturnsTheError) {
    run_main(failures_main);
    ASSERT_EQ(fatal_message, "");
    ASSERT_EQ(g_fail_events.size(), std::size(kFailCases));
    for (size_t i = 0; i < std::size(kFailCases); ++i) {
        EXPECT_EQ(g_fail_results[i], FAILURE) << i;
        EXPECT_EQ(g_fail_events[i], kFailCases[i].seen) << i;
    }
}
// ---- Suspend reasons -----------------------------------------------------------------------------------
struct Op {
    bool suspend;
    u32 reason;
    u32 quiet;
};
struct SuspendCase {
    std::vector<Op> ops;
    Events after;  // one line per op: the state, then what the op called
};
std::string snapshot(const Events& calls) {
    char line[96];
    std::snprintf(line, sizeof line, "r=%X p=%u g=%u v=%u", entry::suspend_reasons.get(), entry::paused.get(),
                  entry::device_suspend_gate.get(), entry::vm_suspended.get());
    std::string out = line;
    for (const std::string& c : with_resume_mark(calls)) out += " | " + c;
    return out;
}
const SuspendCase kSuspendCases[] = {
    // Only the first reason suspends and only the last release resumes.
    {{{true, 0, 0}, {true, 1, 0}, {false, 0, 0}, {false, 1, 0}},
     {"r=1 p=1 g=1 v=1 | volatile unlock", "r=3 p=1 g=1 v=1", "r=2 p=1 g=1 v=1",
      "r=0 p=0 g=0 v=0 | volatile lock | resume hook"}},
    // Quiet: only the volatile memory (and the movie player) pause; no device, no pause byte.
    {{{true, 1, 1}, {false, 1, 1}},
     {"r=2 p=0 g=0 v=1 | volatile unlock", "r=0 p=0 g=0 v=0 | volatile lock"}},
    // A resume for a reason never set still runs the resume sequence when nothing else holds.
    {{{false, 3, 0}}, {"r=0 p=0 g=0 v=0 | volatile lock | resume hook"}},
};
std::vector<Events> g_suspend_seen;
u32 g_device_poll_while_suspended = 0;

void suspend_main(CpuContext& ctx, u32) {
    make_objects(ctx);
    gcall<entry::volatile_lock>(ctx);
    for (const SuspendCase& c : kSuspendCases) {
        Events seen;
        for (const Op& op : c.ops) {
            events().clear();
            if (op.suspend)
                gcall<entry::platform_suspend>(ctx, op.reason, op.quiet);
            else
                gcall<entry::platform_resume>(ctx, op.reason, op.quiet);
            if (op.suspend && op.quiet == 0 && op.reason == 0)
                g_device_poll_while_suspended = sys_call(ctx, "sceKernelPollSema", {(u32)entry::device_sema.get(), 1});
            seen.push_back(snapshot(events()));
        }
        g_suspend_seen.push_back(seen);
    }
}

TEST_F(SysCallbacks, OnlyTheChangeBetweenNoReasonAndSomeReasonSuspendsOrResumes) {
    run_main(suspend_main);
    ASSERT_EQ(fatal_message, "");
    ASSERT_EQ(g_suspend_seen.size(), std::size(kSuspendCases));
    for (size_t i = 0; i < std::size(kSuspendCases); ++i) EXPECT_EQ(g_suspend_seen[i], kSuspendCases[i].after) << i;
    EXPECT_EQ(g_device_poll_while_suspended, 0x800201ADu) << "the suspension holds the device lock";
}

// ---- A power resume moves a connecting network session to its reconnect step -----------------------------
struct NetCase {
    u32 reason, state, step, want;
};
const NetCase kNetCases[] = {
    {0, 1, 0, 21}, {0, 2, 3, 21}, {0, 5, 9, 21}, {0, 6, 16, 21}, {0, 6, 15, 15},
    {0, 3, 16, 16}, {0, 0, 16, 16}, {1, 1, 0, 0},  // only the power switch's resume looks
};
std::vector<u32> g_net_steps;

void net_main(CpuContext& ctx, u32) {
    make_objects(ctx);
    for (const NetCase& c : kNetCases) {
        gcall<entry::platform_suspend>(ctx, c.reason, 0u);
        entry::net_connection_state.set(c.state);
        entry::net_step_word.set(c.step);
        gcall<entry::platform_resume>(ctx, c.reason, 0u);
        g_net_steps.push_back(entry::net_step_word.get());
    }
}

TEST_F(SysCallbacks, PowerResumeSendsAConnectingSessionToItsReconnectStep) {
    run_main(net_main);
    ASSERT_EQ(g_net_steps.size(), std::size(kNetCases));
    for (size_t i = 0; i < std::size(kNetCases); ++i) EXPECT_EQ(g_net_steps[i], kNetCases[i].want) << i;
}

// ---- Power flags, UMD states and the memory stick ------------------------------------------------------------
struct PowerCase {
    bool suspended_before;
    u32 flags;
    u32 reasons_after;
};
const PowerCase kPowerCases[] = {
    {false, SUSPENDING, 1},
    {false, SUSPENDING | RESUME_COMPLETE, 1},
    {true, RESUMING, 1},
    {true, RESUMING | RESUME_COMPLETE, 1},
    {true, RESUME_COMPLETE, 0},
    {true, RESUME_COMPLETE | STANDBY, 0},
    {false, STANDBY, 1},
    {false, 0, 0},
};
struct UmdCase {
    u32 state, ready, prints;
};
const UmdCase kUmdCases[] = {{0x32, 1, 0}, {0x72, 1, 0}, {0x3A, 0, 1}, {0x22, 0, 0}, {0x08, 0, 1}};
std::vector<u32> g_power_after, g_umd_ready, g_umd_prints;
u32 g_ms_removed_logs = 9, g_ms_inserted_logs = 9;

u32 g_ms_checks = 0;  // free-space checks run by the memory-stick callback
void events_main(CpuContext& ctx, u32) {
    make_objects(ctx);
    for (const PowerCase& c : kPowerCases) {
        if (c.suspended_before) gcall<entry::platform_suspend>(ctx, 0u, 0u);
        EXPECT_EQ(gcall<entry::power_callback>(ctx, 1u, c.flags), 0u);
        g_power_after.push_back(entry::suspend_reasons.get());
        if (entry::suspend_reasons.get() != 0) gcall<entry::platform_resume>(ctx, 0u, 0u);
    }
    for (const UmdCase& c : kUmdCases) {
        const u32 before = log_count("[guest printf] umd error");
        EXPECT_EQ(gcall<entry::umd_callback>(ctx, 1u, c.state), 0u);
        g_umd_ready.push_back(gcall<entry::umd_ready_get>(ctx));
        g_umd_prints.push_back(log_count("[guest printf] umd error") - before);
    }
    gcall<entry::ms_callback>(ctx, 1u, 2u);
    g_ms_removed_logs = g_ms_checks;
    gcall<entry::ms_callback>(ctx, 1u, 1u);
    g_ms_inserted_logs = g_ms_checks;
}

TEST_F(SysCallbacks, PowerFlagsUmdStatesAndMemoryStickEvents) {
    import_double("sceUmdCheckMedium", [](CpuContext& c) { c.v0() = 1; });
    import_double("sceUmdGetErrorStat", [](CpuContext& c) { c.v0() = 0x1234; });
    put_string(entry::umd_error_format, "umd error %s %08x");
    put_string(entry::umd_error_text, "disc");
    // The free-space check is real: each run asks the stick's free clusters once, and a count
    // that differs from the last one known marks the stick as changed for the dialogs.
    g_ms_checks = 0;
    import_double("sceIoDevctl", [](CpuContext& c) {
        if (c.a1() == 0x02425818u) {
            ++g_ms_checks;
            wr32(rd32(c.a2()) + 4, 77);  // free clusters
        }
        c.v0() = 0;
    });
    entry::ms_free_clusters_last.set(76);
    entry::sysdlg_ms_changed.set(0);
    run_main(events_main);
    ASSERT_EQ(fatal_message, "");
    for (size_t i = 0; i < std::size(kPowerCases); ++i) EXPECT_EQ(g_power_after[i], kPowerCases[i].reasons_after) << i;
    for (size_t i = 0; i < std::size(kUmdCases); ++i) {
        EXPECT_EQ(g_umd_ready[i], kUmdCases[i].ready) << i;
        EXPECT_EQ(g_umd_prints[i], kUmdCases[i].prints) << i;
    }
    EXPECT_EQ(g_ms_removed_logs, 0u) << "a removal does nothing";
    EXPECT_EQ(g_ms_inserted_logs, 1u) << "an insertion runs the free-space check";
    EXPECT_EQ(entry::sysdlg_ms_changed.get(), 1u) << "the check saw the new free space";
}

// ---- The exit request waits for the dialog lock and gives both locks back should it return --------------------
void dialog_holder(CpuContext& ctx, u32) {
    recursive_lock(ctx, entry::sysdlg_lock);
    record("holder has the dialog lock");
    sys_call(ctx, "sceKernelDelayThread", {1000});
    record("holder lets go");
    recursive_unlock(ctx, entry::sysdlg_lock);
}
MutexWords g_dialog_after{}, g_platform_after{};

void exit_main(CpuContext& ctx, u32) {
    make_objects(ctx);
    // The sound output's locks as their start-up makes them, and a running output without a thread.
    gcall<entry::snd_output_statics_ctor>(ctx);
    gcall<entry::snd_voice_statics_ctor>(ctx);
    entry::snd_output_running.set(1);
    entry::snd_output_thread_id.set(-1);
    const u32 id = create_thread(ctx, test_entry(2), 0x10);
    sys_call(ctx, "sceKernelStartThread", {id, 0, 0});
    EXPECT_EQ(gcall<entry::exit_callback>(ctx), 0u);
    g_dialog_after = mutex_words(entry::sysdlg_lock);
    g_platform_after = mutex_words(entry::platform_lock);
}

TEST_F(SysCallbacks, ExitRequestWaitsForTheDialogLockThenEndsTheGame) {
    register_double(test_entry(2), dialog_holder);
    // The sound device's close runs for real: its release of the audio channel marks its place,
    // with the output already stopped.
    put_string(entry::snd_output_lock_name, "SndOutLock");  // stands in for the image's name text
    import_double("sceAudioOutput2Release", [](CpuContext& c) {
        record(entry::snd_output_running.get() == 0 && entry::snd_output_thread_id.get() == -1 ? "sound output closed"
                                                                                               : "sound output released while running");
        c.v0() = 0;
    });
    run_main(exit_main);
    ASSERT_EQ(fatal_message, "");
    Events seen = events();
    const auto closed = std::find(seen.begin(), seen.end(), std::string("sound output closed"));
    ASSERT_NE(closed, seen.end());
    EXPECT_LT(closed - seen.begin(), std::find(seen.begin(), seen.end(), std::string("exit game")) - seen.begin());
    seen.erase(closed);
    EXPECT_EQ(seen, (Events{"holder has the dialog lock", "holder lets go", "exit game"}));
    EXPECT_EQ(g_dialog_after.owner, -1);
    EXPECT_EQ(g_dialog_after.count, 0);
    EXPECT_EQ(g_platform_after.owner, -1);
    EXPECT_EQ(g_platform_after.count, 0);
}
}  // namespace

}  // namespace platform_sys_callbacks_test
