#include "tests/support/guest_fixture.h"
#include <algorithm>
#include <cstring>
#include <mutex>
#include "game/effects/render/fx_pool.h"
#include "game/platform/runtime_link.h"
#include "game/toolkit/entry.h"
#include "runtime/core/dispatch_bind.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"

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
}  // namespace

void log_capture_start() {
    log_capture_clear();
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

void GuestFixture::SetUp() {
    ASSERT_TRUE(guest_mem_init());
    hle_reset();
    log_capture_start();
    fatal_throw_install();
    table_.assign(game_dispatch_table, game_dispatch_table + game_dispatch_count);
    dispatch_install(table_.data(), (u32)table_.size());
    dispatch_bind_clear();  // after the install: the old table may be gone
    dispatch_route_built_calls(false);
    // The game's entries for the runtime and the program's own start-up step (class tables,
    // handler words, the image's tables of code addresses), as the program registers and runs them.
    runtime_set_game_entries(game_runtime_entries());
    game_image_loaded();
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

void index_stack_give_back_put() {
    wr32(entry::index_stack_vtable + 4, IMAGE_INDEX_STACK_DELETE);
    wr32(entry::index_stack_vtable + 8, IMAGE_INDEX_STACK_GIVE_BACK);
    index_stack_bind_methods();
    EXPECT_EQ(dispatch_lookup(IMAGE_INDEX_STACK_DELETE), GuestFn{index_stack_delete});
    EXPECT_EQ(dispatch_lookup(IMAGE_INDEX_STACK_GIVE_BACK), GuestFn{index_stack_release});
}
