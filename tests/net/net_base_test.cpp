// sceNet, sceNetResolver and sceNetApctl, and the registration of the network functions.
#include <atomic>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"
#include "runtime/kernel/kernel.h"
#include "runtime/net/host_socket.h"
#include "runtime/net/net.h"
#include "tests/net/net_fixture.h"

namespace net_net_base_test {
namespace {

namespace {
// Runs guest-side calls to the network functions and checks return values, guest memory and log
// lines. In the NetEther, NetResolver and NetApctl tests, run_main starts a main_fn that reaches
// the functions through sys_call, passing data through guest memory at OUT and, for text
// arguments, TEXT. The registration test runs no guest function and inspects the resolved stub
// table instead. Buffers are often filled with 0xEE first, so a byte that still reads 0xEE was not
// written by the call. File-level state such as g_release and g_calls links a main_fn to the
// callbacks it sets off.
constexpr u32 OUT = NET_DATA;
// The largest fill at OUT is 160 bytes, so results there stay clear of the text kept 0x400 above.
constexpr u32 TEXT = NET_DATA + 0x400;
// A guest address with no code of its own; the NetApctl test binds it to apctl::handler through
// register_double.
constexpr u32 HANDLER = 0x08A80000u;
std::string dotted(u32 a) {
    return std::to_string(a & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) + "." + std::to_string((a >> 16) & 0xFF) +
           "." + std::to_string(a >> 24);
}
// The test only compares its address with the resolved handlers; the value it returns is not
// checked.
void placeholder(CpuContext& ctx) { ctx.v0() = 0xDEAD; }
}  // namespace

// Not built on NetFixture, whose SetUp already registers the network functions and resolves the
// stubs; here the placeholders have to go in before net_register.
class NetRegister : public GuestFixture {};

TEST_F(NetRegister, FiftyThreeFunctionsReplaceThePlaceholders) {
    const char* const placeholders[] = {"sceNetInit", "sceNetTerm", "sceNetAdhocctlInit", "sceNetAdhocInit",
                                        "sceNetInetInit", "sceNetApctlInit", "sceNetResolverInit"};
    for (const char* p : placeholders) hle_register_name(p, placeholder);
    net_register();
    std::vector<StubEntry> stubs;
    // Stubs are added in the order of kNetFunctions, so stub i and name i belong together in the
    // loop below.
    for (const char* n : kNetFunctions) add_stub(stubs, "sceNet", n);
    hle_set_stubs(stubs.data(), (u32)stubs.size());
    hle_resolve_stubs();
    ASSERT_EQ(kNetFunctionCount, 53u);
    for (u32 i = 0; i < kNetFunctionCount; ++i) {
        EXPECT_STREQ(hle_stub_name(i), kNetFunctions[i]);  // the NID given for each name is its own
        EXPECT_NE(hle_stub_handler(i), nullptr);
        // A name that net_register left out would either have no handler or, for the seven names
        // above, still have the placeholder.
        EXPECT_NE(hle_stub_handler(i), &placeholder) << kNetFunctions[i];
    }
    EXPECT_TRUE(log_contains("hle: 53 imports, 0 unimplemented"));
}

// ---- sceNet ---------------------------------------------------------------------------------
class NetEther : public NetFixture {};

namespace ether {
void main_fn(CpuContext& ctx, u32) {
    EXPECT_EQ(sys_call(ctx, "sceNetInit"), 0u);
    const u8 mac_bytes[6] = {0x02, 0x0A, 0xFF, 0x00, 0x01, 0x80};
    guest_write_bytes(OUT, mac_bytes, 6);
    guest_fill(TEXT, 0xEE, 32);
    EXPECT_EQ(sys_call(ctx, "sceNetEtherNtostr", {OUT, TEXT}), 0u);
    EXPECT_EQ(get_text(TEXT), "02:0a:ff:00:01:80");
    // The text takes 17 characters and its terminator, bytes 0 to 17, so byte 18 must be
    // untouched.
    EXPECT_EQ(rd8(TEXT + 18), 0xEE);

    // Separators are optional and a group may be a single digit. Parsing ends at the first
    // character that fits neither, and the remaining bytes become zero: "12:3" gives 12 03 00 00
    // 00 00, while "zz:12" stops at once and its 12 is not used.
    const struct {
        const char* text;
        u8 mac[6];
    } cases[] = {
        {"01:23:45:67:89:ab", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}},
        {"0123456789AB", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}},
        {"1:2:3:4:5:6", {1, 2, 3, 4, 5, 6}},
        {"12:3", {0x12, 3, 0, 0, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0}},
        {"zz:12", {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        put_text(TEXT, c.text);
        // With 0xEE in place beforehand, the zeros expected for short or bad text must have been
        // written by the call, and byte 6 shows that it wrote no more than six.
        guest_fill(OUT, 0xEE, 8);
        EXPECT_EQ(sys_call(ctx, "sceNetEtherStrton", {TEXT, OUT}), 0u);
        EXPECT_EQ(std::memcmp(gptr(OUT), c.mac, 6), 0) << c.text;
        EXPECT_EQ(rd8(OUT + 6), 0xEE);
    }

    // The local MAC: locally administered, made once.
    EXPECT_EQ(sys_call(ctx, "sceNetGetLocalEtherAddr", {OUT}), 0u);
    // In the first octet, bit 1 marks a locally administered address and a clear bit 0 marks a
    // unicast one.
    EXPECT_EQ(rd8(OUT), 0x02);
    EXPECT_EQ(std::memcmp(gptr(OUT), derive_local_mac(), 6), 0);
    EXPECT_EQ(sys_call(ctx, "sceNetGetLocalEtherAddr", {0}), 0u);
}
}  // namespace ether

TEST_F(NetEther, MacTextAndLocalAddress) {
    run_main(ether::main_fn);
    EXPECT_EQ(fatal_message, "");
}

// ---- sceNetResolver ------------------------------------------------------------------------
class NetResolver : public NetFixture {};

namespace resolver {
// Atomic because the lookup is still polling it after the resolver call has returned to main_fn,
// so the two run at the same time.
std::atomic<bool> g_release{false};
// Stays blocked until main_fn sets g_release, which makes the time-out certain and keeps the
// request in use for as long as the test wants.
int slow_lookup(const char*, u32* address) {
    while (!g_release.load()) host_sleep_us(1000);
    *address = 0x01020304u;
    return 1;
}

void main_fn(CpuContext& ctx, u32) {
    EXPECT_EQ(sys_call(ctx, "sceNetResolverInit"), 0u);
    EXPECT_EQ(sys_call(ctx, "sceNetResolverCreate", {OUT, 0, 0}), 0u);
    EXPECT_EQ(rd32(OUT), 1u);
    EXPECT_EQ(sys_call(ctx, "sceNetResolverCreate", {OUT, 0, 0}), 0u);
    EXPECT_EQ(rd32(OUT), 2u);

    // A dotted quad needs no lookup and no log line.
    put_text(TEXT, "192.168.1.10");
    log_capture_clear();
    EXPECT_EQ(sys_call(ctx, "sceNetResolverStartNtoA", {1, TEXT, OUT, 0, 0}), 0u);
    // The octets lie in memory in network order: 192 (0xC0) is the lowest byte and 10 (0x0A) the
    // highest.
    EXPECT_EQ(rd32(OUT), 0x0A01A8C0u);
    EXPECT_FALSE(log_contains("net: "));

    put_text(TEXT, "localhost");
    EXPECT_EQ(sys_call(ctx, "sceNetResolverStartNtoA", {1, TEXT, OUT, 2000000, 0}), 0u);
    EXPECT_EQ(rd32(OUT), 0x0100007Fu);
    EXPECT_TRUE(log_contains("net: resolved localhost -> 127.0.0.1"));

    // A name the host rejects (the empty text, also for a null name).
    EXPECT_EQ(sys_call(ctx, "sceNetResolverStartNtoA", {1, 0, OUT, 2000000, 0}), 0x80410414u);
    EXPECT_TRUE(log_contains("net: cannot resolve "));

    // A lookup that outlasts its limit: 400000 microseconds (not seconds) times 3 tries. Its
    // request is reclaimed once the lookup ends later.
    host_resolve_set_lookup(slow_lookup);
    put_text(TEXT, "slow.example");
    const u64 t0 = kernel_clock_us();
    EXPECT_EQ(sys_call(ctx, "sceNetResolverStartNtoA", {1, TEXT, OUT, 400000, 2}), 0x80410410u);
    // The last argument counts retries after the first try, so 2 means three tries: 3 * 400000 =
    // 1200000 microseconds.
    EXPECT_GE(kernel_clock_us() - t0, 1200000u);
    EXPECT_LT(kernel_clock_us() - t0, 10000000u) << "the time-out is read in microseconds";
    EXPECT_TRUE(log_contains("net: resolve timeout slow.example"));
    // The caller has its time-out, but the request must stay until the blocked lookup has finished
    // with it. This has to be checked before g_release is set.
    EXPECT_EQ(host_resolve_in_use(), 1);
    g_release = true;
    // Reclaiming happens some time after the release, so this polls, for at most 2000 delays of 2
    // ms each.
    for (int i = 0; i < 2000 && host_resolve_in_use() != 0; ++i) delay_us(ctx, 2000);
    EXPECT_EQ(host_resolve_in_use(), 0);
    host_resolve_set_lookup(nullptr);
}
}  // namespace resolver

TEST_F(NetResolver, NumericLocalhostFailureAndTimeout) {
    run_main(resolver::main_fn);
    EXPECT_EQ(fatal_message, "");
}

// ---- sceNetApctl ---------------------------------------------------------------------------
class NetApctl : public NetFixture {};

namespace apctl {
// The argument registers of one handler call; the fifth argument arrives in t0.
struct Call {
    u32 a0, a1, a2, a3, t0;
};
std::vector<Call> g_calls;
void handler(CpuContext& ctx, u32) {
    g_calls.push_back(Call{ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()});
    ctx.v0() = 0;
}

void main_fn(CpuContext& ctx, u32) {
    EXPECT_EQ(sys_call(ctx, "sceNetApctlInit", {0, 0x30}), 0u);
    u32 a = host_local_ipv4();
    // Without a local address on the host, the calls below are expected to report 127.0.0.1.
    if (a == 0) a = 0x0100007Fu;
    // For a text, field is the full size of the buffer area the call writes; for a number, width
    // is its size in bytes. Codes 1, 8, 10 and 14 are checked separately below, since their
    // results depend on the host or are a block of zeros.
    const struct {
        u32 code;
        const char* text;  // null: a number
        u32 field, value, width;
    } infos[] = {
        {0, "Recompiled", 64, 0, 0},
        {2, "PSPNetwork", 32, 0, 0},
        {3, nullptr, 0, 10, 4},
        {4, nullptr, 0, 0, 4},
        {5, nullptr, 0, 100, 1},
        {6, nullptr, 0, 6, 1},
        {7, nullptr, 0, 0, 1},
        {9, "255.255.255.0", 16, 0, 0},
        {11, "8.8.8.8", 16, 0, 0},
        {12, "8.8.4.4", 16, 0, 0},
        {13, nullptr, 0, 0, 4},
        {18, nullptr, 0, 0, 4},
    };
    for (const auto& i : infos) {
        guest_fill(OUT, 0xEE, 160);
        EXPECT_EQ(sys_call(ctx, "sceNetApctlGetInfo", {i.code, OUT}), 0u) << i.code;
        if (i.text) {
            EXPECT_EQ(get_text(OUT), i.text);
            EXPECT_EQ(rd8(OUT + i.field - 1), 0) << i.code;  // the field is cleared
            // Code 9, for example, has a 16-byte field: byte 15 must be zero and byte 16 still
            // 0xEE.
            EXPECT_EQ(rd8(OUT + i.field), 0xEE) << i.code;
        } else if (i.width == 1) {
            EXPECT_EQ(rd8(OUT), i.value) << i.code;
            EXPECT_EQ(rd8(OUT + 1), 0xEE) << i.code;
        } else {
            EXPECT_EQ(rd32(OUT), i.value) << i.code;
        }
    }
    sys_call(ctx, "sceNetApctlGetInfo", {8, OUT});
    EXPECT_EQ(get_text(OUT), dotted(a));
    sys_call(ctx, "sceNetApctlGetInfo", {10, OUT});
    EXPECT_EQ(get_text(OUT), dotted((a & 0x00FFFFFFu) | 0x01000000u));
    sys_call(ctx, "sceNetApctlGetInfo", {1, OUT});
    EXPECT_EQ(std::memcmp(gptr(OUT), derive_local_mac(), 6), 0);
    guest_fill(OUT, 0xEE, 160);
    sys_call(ctx, "sceNetApctlGetInfo", {14, OUT});
    for (u32 k = 0; k < 128; ++k) ASSERT_EQ(rd8(OUT + k), 0) << k;
    EXPECT_EQ(sys_call(ctx, "sceNetApctlGetInfo", {19, OUT}), 0x80410A05u);
    EXPECT_EQ(sys_call(ctx, "sceNetApctlGetInfo", {0, 0}), 0x80410A05u);

    // Handlers: the same function keeps its slot; eight at most.
    EXPECT_EQ(sys_call(ctx, "sceNetApctlAddHandler", {HANDLER, 0x55}), 0u);
    // Returns slot 0 again, and the first argument stays in force: the calls recorded later carry
    // 0x55, not 0x66.
    EXPECT_EQ(sys_call(ctx, "sceNetApctlAddHandler", {HANDLER, 0x66}), 0u);
    for (u32 i = 1; i < 8; ++i) EXPECT_EQ(sys_call(ctx, "sceNetApctlAddHandler", {0x08A90000u + 4 * i, 0}), i);
    EXPECT_EQ(sys_call(ctx, "sceNetApctlAddHandler", {0x08A9F000u, 0}), 0x80410B12u);
    // These seven addresses have no code bound to them, so they must be gone before connecting
    // starts the handler calls.
    for (u32 i = 1; i < 8; ++i) EXPECT_EQ(sys_call(ctx, "sceNetApctlDelHandler", {i}), 0u);
    EXPECT_EQ(sys_call(ctx, "sceNetApctlDelHandler", {99}), 0u);

    // Connecting delivers three state changes on the callback thread, once.
    apctl_connect(0);
    // Handlers run on another guest thread, so main_fn has to sleep before it looks at g_calls.
    delay_us(ctx, 50000);
    // ASSERT leaves main_fn on a mismatch, which keeps the loop below from indexing past the end
    // of g_calls.
    ASSERT_EQ(g_calls.size(), 3u);
    // Each call's a0 is the state the previous call reported in a1, giving the chain 0, 2, 3, 4;
    // t0 is the argument given when the handler was added.
    const Call expect[3] = {{0, 2, 0, 0, 0x55}, {2, 3, 3, 0, 0x55}, {3, 4, 4, 0, 0x55}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_calls[i].a0, expect[i].a0) << i;
        EXPECT_EQ(g_calls[i].a1, expect[i].a1) << i;
        EXPECT_EQ(g_calls[i].a2, expect[i].a2) << i;
        EXPECT_EQ(g_calls[i].a3, expect[i].a3) << i;
        EXPECT_EQ(g_calls[i].t0, expect[i].t0) << i;
    }
    // None of the next three connects may call the handler: the first comes while already
    // connected, the other two after the Term.
    apctl_connect(1);
    sys_call(ctx, "sceNetApctlTerm");
    apctl_connect(2);
    apctl_connect(7);
    delay_us(ctx, 30000);
    EXPECT_EQ(g_calls.size(), 3u);
    apctl_connect(3);
    delay_us(ctx, 30000);
    // Three more calls arrive, so the handler added before sceNetApctlTerm is still registered
    // after it.
    EXPECT_EQ(g_calls.size(), 6u);
}
}  // namespace apctl

TEST_F(NetApctl, InfoHandlersAndConnection) {
    // Must come before run_main, because the handler is called during the run.
    register_double(HANDLER, apctl::handler);
    run_main(apctl::main_fn);
    EXPECT_EQ(fatal_message, "");
    EXPECT_TRUE(log_contains("kernel thread 'SceNetCallbacks'"));
    EXPECT_TRUE(log_contains("net: access point connected (local IP)"));
}

}  // namespace
}  // namespace net_net_base_test
