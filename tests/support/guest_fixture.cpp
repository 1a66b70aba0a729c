#include "tests/support/guest_fixture.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include "game/effects/render/fx_pool.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/entries.h"
#include "game/platform/runtime_link.h"
#include "game/toolkit/call.h"
#include "game/toolkit/entry.h"
#include "runtime/core/dispatch_bind.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/kernel_internal.h"
#include "game/platform/heap_guard.h"
#include "game/platform/platform.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"

namespace {
std::mutex g_log_mu;
std::vector<std::string> g_lines;

void capture_sink(const char* line, std::size_t n) {
    std::lock_guard<std::mutex> lk(g_log_mu);
    std::string s(line, n);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    g_lines.push_back(std::move(s));
}

void throwing_fatal(const char* msg) { throw FatalError(msg); }

std::vector<u32> g_msg_held;  // the message records net_message_pool_open holds
}  // namespace

void log_capture_start() {
    log_capture_clear();
    log_limits_reset();
    log_set_sink(capture_sink);
}

std::vector<std::string> log_lines() {
    std::lock_guard<std::mutex> lk(g_log_mu);
    return g_lines;
}

bool log_contains(const std::string& needle) {
    std::lock_guard<std::mutex> lk(g_log_mu);
    for (const auto& l : g_lines)
        if (l.find(needle) != std::string::npos) return true;
    return false;
}

void log_capture_clear() {
    std::lock_guard<std::mutex> lk(g_log_mu);
    g_lines.clear();
}

void fatal_throw_install() { fatal_set_sink(throwing_fatal); }

std::string fatal_message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const FatalError& e) {
        return e.what();
    }
    return "";
}

void GuestFixture::SetUp() {
    ASSERT_TRUE(guest_mem_init());
    hle_reset();
    log_once_reset();  // each test is a run of its own: messages given once (a placeholder's line among them) are given again
    log_capture_start();
    fatal_throw_install();
    table_.assign(game_dispatch_table, game_dispatch_table + game_dispatch_count);
    dispatch_install(table_.data(), (u32)table_.size());
    dispatch_bind_clear();  // after the install: the old table may be gone
    dispatch_route_built_calls(false);
    // The game's entries for the runtime and the program's own start-up step (class tables,
    // handler words, the image's tables of code addresses), as the program registers and runs them.
    runtime_set_game_entries(game_runtime_entries());
    guest_static_init_counts_reset();
    g_msg_held.clear();
    heap_kernel_ready_ = false;
    game_image_loaded();
    // The object model's hook for the team module's message handler is a word of the image, which
    // the image's own start-up fills; a test's image has neither, so every test finds the hook
    // stood in for at its room, holding no handler until the test gives one (image_word_put).
    image_data_stand_in(entry::game_object_message_hook);
    reset_context();
}

void GuestFixture::stand_in_placeholder(const char* name, GuestFn fn) {
    if (!guest_placeholder_stand_in(name, fn)) FAIL() << "no placeholder named " << name;
}

void GuestFixture::stand_in(const GuestEntry& e, GuestFn fn) {
    if (e.addr != 0) {
        register_double(e.addr, fn);
        return;
    }
    ASSERT_TRUE(e.built) << "an unbuilt function without an entry is a placeholder: stand in by name";
    guest_unknown_entry_stand_in(e.fn, fn);
    dispatch_route_built_calls(true);
}

void GuestFixture::TearDown() {
    guest_unknown_entry_stand_ins_clear();
    for (u32 i = 0; i < guest_placeholder_count; ++i) guest_placeholders[i].stand_in = nullptr;
    dispatch_install(game_dispatch_table, game_dispatch_count);
    dispatch_bind_clear();
    dispatch_route_built_calls(false);
    log_set_sink(nullptr);
    fatal_set_sink(nullptr);
}

void GuestFixture::reset_context() {
    std::memset(&ctx, 0, sizeof ctx);
    ctx.r[R_SP] = TEST_STACK_TOP;
    ctx.r[R_RA] = GUEST_RETURN_ADDR;
    ctx.vfpu_ctrl[VFPU_SPFX] = 0xE4;
    ctx.vfpu_ctrl[VFPU_TPFX] = 0xE4;
}

void GuestFixture::put_words(u32 addr, std::initializer_list<u32> ws) {
    for (u32 w : ws) {
        wr32(addr, w);
        addr += 4;
    }
}

void GuestFixture::put_string(u32 addr, const std::string& s) { put_bytes(addr, s.c_str(), (u32)s.size() + 1); }

void GuestFixture::put_bytes(u32 addr, const void* p, u32 n) { guest_write_bytes(addr, p, n); }

std::string GuestFixture::get_string(u32 addr, u32 max) {
    u32 n = guest_strnlen(addr, max);
    return std::string(reinterpret_cast<const char*>(gptr(addr)), n);
}

void GuestFixture::register_double(u32 addr, GuestFn fn) {
    addr &= GUEST_ADDR_MASK;
    auto it = std::lower_bound(table_.begin(), table_.end(), addr,
                               [](const DispatchEntry& e, u32 a) { return e.addr < a; });
    if (it != table_.end() && it->addr == addr)
        it->fn = fn;
    else
        table_.insert(it, DispatchEntry{addr, fn});
    dispatch_install(table_.data(), (u32)table_.size());
    dispatch_route_built_calls(true);
}

namespace {
// Arguments go to a0..a3, then t0..t3; the return address is the one given to thread entries.
void set_args(CpuContext& ctx, std::initializer_list<u32> args) {
    static const unsigned regs[] = {R_A0, R_A1, R_A2, R_A3, R_T0, R_T1, R_T2, R_T3};
    unsigned i = 0;
    for (u32 a : args) {
        if (i < 8) ctx.r[regs[i]] = a;
        ++i;
    }
    ctx.r[R_RA] = GUEST_RETURN_ADDR;
}
}  // namespace

u32 GuestFixture::call(GuestFn fn, u32 entry, std::initializer_list<u32> args) {
    set_args(ctx, args);
    fn(ctx, entry);
    return ctx.r[R_V0];
}

u32 GuestFixture::call_at(u32 addr, std::initializer_list<u32> args) {
    set_args(ctx, args);
    call_addr(ctx, addr);
    return ctx.r[R_V0];
}

u32 GuestFixture::net_message_pool_open(u32 free_records) { return ::net_message_pool_open(ctx, free_records); }

u32 net_message_pool_open(CpuContext& ctx, u32 free_records) {
    const u32 p = entry::net_msg_pool_record;
    if (get(p, netpool::storage) == 0) {
        g_msg_held.clear();
        gcall<entry::net_transport_file_init_ctor>(ctx);
    }
    EXPECT_NE(get(p, netpool::storage), 0u) << "the message records come from the game heap";
    entry::net_msg_pool.set(p);
    u32 free_now = get(p, netpool::capacity) - get(p, netpool::in_use);
    for (; free_now > free_records; --free_now) {
        const u32 m = gcall<entry::netmsg_acquire>(ctx, 0u, 0u, 0u, 0u);
        EXPECT_NE(m, 0u);
        g_msg_held.push_back(m);
    }
    for (; free_now < free_records && !g_msg_held.empty(); ++free_now) {
        gcall<entry::netmsg_release>(ctx, g_msg_held.back());
        g_msg_held.pop_back();
    }
    EXPECT_EQ(free_now, free_records) << "more free records asked for than the pool has";
    // The free records hold what the heap gave them: cleared but for their free-list link, so a
    // test that reads one finds only what the game wrote there.
    for (u32 m = get(p, netpool::free_head), n = 0; m != 0 && n < netpool::RECORDS; m = get(m, netmsg::route), ++n)
        guest_fill(m + 4, 0, netmsg::record_size - 4);
    return get(p, netpool::free_head);
}

u32 GuestFixture::peer_slot_put(u32 capacity, std::initializer_list<u32> ids) {
    if (get(entry::net_msg_pool_record, netpool::storage) == 0) gcall<entry::net_transport_file_init_ctor>(ctx);
    wr32(entry::peer_slots_word, entry::peer_slot_records);
    wr32(entry::peer_slot_list_word, entry::peer_slot_list_record);
    const u32 slot = gcall<entry::peer_slot_open>(ctx, capacity);
    EXPECT_LT(slot, peerslot::SLOTS) << "no slot left to open";
    if (slot < peerslot::SLOTS) peer_slot_players(slot, ids);
    return slot;
}

void GuestFixture::peer_slot_players(u32 slot, std::initializer_list<u32> ids) {
    const u32 rec = rd32(entry::peer_slots_word) + peerslot::record_size * slot;
    u32 n = 0;
    for (const u32 id : ids) wr32(peerslot::ids.at(rec) + 4 * n++, id);
    set(rec, peerslot::count, n);
}

u32 net_messages_out() { return get(entry::net_msg_pool_record, netpool::in_use) - (u32)g_msg_held.size(); }

void index_stack_give_back_put() {
    image_table_put(entry::index_stack_vtable + 4, {IMAGE_INDEX_STACK_DELETE, IMAGE_INDEX_STACK_GIVE_BACK});
    EXPECT_EQ(dispatch_lookup(IMAGE_INDEX_STACK_DELETE), GuestFn{index_stack_delete});
    EXPECT_EQ(dispatch_lookup(IMAGE_INDEX_STACK_GIVE_BACK), GuestFn{index_stack_release});
}

namespace {
// Room kept for the test context's stack below TEST_STACK_TOP, taken from the partition before
// the heap's pool as a real run's main-thread stack is.
constexpr u32 TEST_STACK_BYTES = 0x00100000u;
constexpr u32 HEAP_MARKED_BYTES = 0x00100000u;

struct HeapImport {
    const char* module;
    const char* name;
};
// The system functions the heap's first allocation calls.
const HeapImport kHeapImports[] = {
    {"SysMemUserForUser", "sceKernelTotalFreeMemSize"},
    {"SysMemUserForUser", "sceKernelMaxFreeMemSize"},
    {"SysMemUserForUser", "sceKernelPrintf"},
    {"ThreadManForUser", "sceKernelCreateFpl"},
    {"ThreadManForUser", "sceKernelTryAllocateFpl"},
};
}  // namespace

void GuestFixture::use_real_heap() {
    if (!kernel_booted_) {
        // A fresh partition each time (the pool of an earlier call goes with it); the system
        // functions are served once per test.
        kernel_init();
        ASSERT_NE(partition_alloc(TEST_STACK_BYTES, PLACE_ADDR, TEST_STACK_TOP - TEST_STACK_BYTES, "test stack"), 0u);
    }
    if (!kernel_booted_ && !heap_kernel_ready_) {
        heap_kernel_ready_ = true;
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        for (const HeapImport& h : kHeapImports)
            if (hle_stub_index_by_nid(psp_nid(h.name)) < 0) add_stub(rows, h.module, h.name);
        install_stubs(rows);
        sysmem_register_functions();
        sync_register_functions();
        hle_resolve_stubs();
    }
    // Memory a real run hands out holds whatever was there before: the pool's first stretch
    // holds a mark byte, so that a field the code leaves unset does not read as zero. (A booted
    // kernel may keep its own blocks there: it is left alone then.)
    if (!kernel_booted_) guest_fill(USER_PARTITION_START, HEAP_FRESH_MARK, HEAP_MARKED_BYTES);
    // A real run loads the heap's state record as zeros and the pending byte as 1.
    guest_fill(entry::heap_state, 0, HEAP_STATE_SIZE);
    entry::heap_pool_pending.set(1);
}

namespace {
constexpr u32 HEAP_TOP_FIELD = 48;  // malloc_state: the top chunk
constexpr u32 HEAP_FAST_LISTS = 4;  // malloc_state: eleven fast-list heads
u32 chunk_size(u32 chunk) { return rd32(chunk + 4) & ~3u; }
}  // namespace

std::vector<u32> heap_live_blocks() {
    std::vector<u32> out;
    const u32 size = entry::heap_pool_size.get(), end = entry::heap_pool_end.get();
    const u32 top = rd32(entry::heap_state + HEAP_TOP_FIELD);
    if (size == 0 || end == 0 || top == 0) return out;
    std::vector<u32> fast;
    for (u32 i = 0; i < 11; ++i)
        for (u32 c = rd32(entry::heap_state + HEAP_FAST_LISTS + 4 * i), n = 0; c != 0 && n < 1000000; c = rd32(c + 8), ++n)
            fast.push_back(c);
    std::sort(fast.begin(), fast.end());
    // The first chunk sits 8 bytes past the pool's first page boundary, so that blocks are
    // 16-byte aligned.
    u32 p = ((end - size + 4095u) & ~4095u) + 8u;
    while (p < top && p < end) {
        const u32 sz = chunk_size(p);
        if (sz < 16) break;  // a broken chain: the heap's own checks report it
        const bool in_use = (rd32(p + sz + 4) & 1u) != 0;
        if (in_use && !std::binary_search(fast.begin(), fast.end(), p)) {
            // With guards on, the caller's block sits inside the chunk's.
            const u32 guarded = heap_guard_block_at(p + 8);
            if (!heap_guard_active() || guarded != 0) out.push_back(guarded != 0 ? guarded : p + 8);
        }
        p += sz;
    }
    return out;
}

u32 heap_block_size(u32 block) {
    if (const u32 asked = heap_guard_block_size(block); asked != 0xFFFFFFFFu) return asked;
    return chunk_size(block - 8) - 4;
}

namespace {
std::vector<std::string>& heap_guard_opt_outs() {
    static std::vector<std::string> names;
    return names;
}

bool heap_guard_opted_out(const ::testing::TestInfo& t) {
    // A parameterised or typed suite's name carries a prefix or a suffix after a slash.
    const std::string suite = t.test_suite_name(), name = t.name();
    for (const std::string& n : heap_guard_opt_outs()) {
        const bool suite_matches = n == suite || suite.ends_with("/" + n) || suite.starts_with(n + "/");
        if (suite_matches || n == suite + "." + name) return true;
    }
    return false;
}

void heap_guard_fail(const char* message) { ADD_FAILURE() << message; }

// Each test starts its heaps with the guards on unless it is one of the heap's layout tests, and
// the blocks still held at its end are checked then. Every test, those too, runs its calls
// through our class tables with their bounds checked.
class HeapGuardListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& t) override {
        heap_guard_set_report(heap_guard_fail);
        heap_guard_request(!heap_guard_opted_out(t));
        guest_table_bounds_check(true);
    }
    void OnTestEnd(const ::testing::TestInfo&) override { heap_guard_check_live(); }
};

const bool g_heap_guard_listening = [] {
    if (!heap_guards_from_environment()) return false;
    ::testing::UnitTest::GetInstance()->listeners().Append(new HeapGuardListener);  // owned by GoogleTest
    return true;
}();
}  // namespace

bool heap_guards_from_environment() {
    const char* v = std::getenv("ONDREL_HEAP_GUARDS");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

bool heap_guards_opt_out(const char* name) {
    heap_guard_opt_outs().emplace_back(name);
    return true;
}

bool heap_fast_lists_distinct() {
    std::vector<u32> seen;
    for (u32 i = 0; i < 11; ++i)
        for (u32 c = rd32(entry::heap_state + HEAP_FAST_LISTS + 4 * i); c != 0; c = rd32(c + 8)) {
            if (std::find(seen.begin(), seen.end(), c) != seen.end()) return false;
            seen.push_back(c);
        }
    return true;
}

std::vector<u8> heap_state_bytes() {
    std::vector<u8> out(HEAP_STATE_SIZE);
    guest_read_bytes(entry::heap_state, out.data(), HEAP_STATE_SIZE);
    return out;
}

#ifdef ONDREL_RECORD_READS
// The record of reads (game/toolkit/read_record.h) names the test that made each pair: its file
// and name, given as each test starts.
namespace {
class ReadRecordContext : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& t) override {
        const std::string where = std::string(t.file() ? t.file() : "?") + " " + t.test_suite_name() + "." + t.name();
        guest_read_record_context(where.c_str());
    }
};
[[maybe_unused]] const bool g_read_record_context = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ReadRecordContext);
    return true;
}();
}  // namespace
#endif
