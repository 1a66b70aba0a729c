// Test support for the network modules: the kernel booted with an import table that also lists
// the 53 network functions, settings for this process, and small loopback helpers.
#pragma once
#include "tests/support/stub_table.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/shell/settings.h"
#include "tests/support/free_port.h"
#include "tests/support/kernel_harness.h"

// The network system functions in registration order.
inline const char* const kNetFunctions[] = {
    "sceNetInit", "sceNetTerm", "sceNetGetLocalEtherAddr", "sceNetEtherNtostr", "sceNetEtherStrton",
    "sceNetThreadAbort", "sceNetInetInit", "sceNetInetTerm", "sceNetInetGetErrno", "sceNetInetSocket",
    "sceNetInetClose", "sceNetInetBind", "sceNetInetListen", "sceNetInetConnect", "sceNetInetAccept",
    "sceNetInetSend", "sceNetInetRecv", "sceNetInetSendto", "sceNetInetRecvfrom", "sceNetInetShutdown",
    "sceNetInetSetsockopt", "sceNetInetGetsockopt", "sceNetInetGetsockname", "sceNetInetSelect",
    "sceNetInetInetAddr", "sceNetInetInetNtop", "sceNetResolverInit", "sceNetResolverTerm",
    "sceNetResolverCreate", "sceNetResolverDelete", "sceNetResolverStartNtoA", "sceNetApctlInit",
    "sceNetApctlTerm", "sceNetApctlGetInfo", "sceNetApctlAddHandler", "sceNetApctlDelHandler",
    "sceNetAdhocInit", "sceNetAdhocTerm", "sceNetAdhocPdpCreate", "sceNetAdhocPdpDelete",
    "sceNetAdhocPdpSend", "sceNetAdhocPdpRecv", "sceNetAdhocctlInit", "sceNetAdhocctlTerm",
    "sceNetAdhocctlAddHandler", "sceNetAdhocctlDelHandler", "sceNetAdhocctlGetState", "sceNetAdhocctlCreate",
    "sceNetAdhocctlConnect", "sceNetAdhocctlJoin", "sceNetAdhocctlScan", "sceNetAdhocctlDisconnect",
    "sceNetAdhocctlGetScanInfo",
};
constexpr unsigned kNetFunctionCount = sizeof kNetFunctions / sizeof kNetFunctions[0];

// Kernel functions the network tests use.
inline const char* const kNetKernelFunctions[] = {
    "sceKernelCreateThread", "sceKernelStartThread", "sceKernelDelayThread", "sceKernelWaitThreadEnd",
};

// Guest addresses for scratch data in the network tests.
constexpr u32 NET_DATA = 0x08A00000u;

// Appends the import stub of `name` in `module`, at the next stub address.

class NetFixture : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        std::vector<StubEntry> stubs;
        for (const char* n : kNetKernelFunctions) add_stub(stubs, "ThreadManForUser", n);
        for (const char* n : kNetFunctions) add_stub(stubs, "sceNet", n);
        hle_set_stubs(stubs.data(), (u32)stubs.size());
        net_register();
        hle_resolve_stubs();
        set_network_settings(free_udp_port(), "", "Player", false);  // the beacon port
    }

    // The network settings of the test, put back after it (settings_).
    void set_network_settings(int port, const char* peers, const char* nickname, bool debug) {
        RuntimeSettings s = settings_defaults();
        s.adhoc_port = port;
        std::snprintf(s.adhoc_peers, sizeof s.adhoc_peers, "%s", peers);
        std::snprintf(s.nickname, sizeof s.nickname, "%s", nickname);
        s.net_debug = debug;
        KeyBindingTable keys{};
        settings_ = settings_set_for_test(s, keys);
    }
    SettingsRestore settings_;
};

// Creates and starts a guest thread at `entry` (registered as a test double by the caller).
inline u32 start_thread(CpuContext& ctx, u32 entry, u32 prio = 0x20) {
    const u32 t = sys_call(ctx, "sceKernelCreateThread", {0, entry, prio, 0x4000, 0, 0});
    sys_call(ctx, "sceKernelStartThread", {t, 0, 0});
    return t;
}
inline void delay_us(CpuContext& ctx, u32 us) { sys_call(ctx, "sceKernelDelayThread", {us}); }

// A guest sockaddr_in at `at`.
inline void put_sockaddr(u32 at, const char* ip, u32 port) {
    u8 rec[16] = {16, 2, (u8)(port >> 8), (u8)port};
    in_addr a{};
    inet_pton(AF_INET, ip, &a);
    std::memcpy(rec + 4, &a.s_addr, 4);
    guest_write_bytes(at, rec, 16);
}

// Zero-terminated texts in guest memory.
inline void put_text(u32 at, const char* s) { guest_write_bytes(at, s, (u32)std::strlen(s) + 1); }
inline std::string get_text(u32 at) {
    return std::string(reinterpret_cast<const char*>(gptr(at)), guest_strnlen(at, 256));
}

inline u32 ipv4(const char* ip) {
    in_addr a{};
    inet_pton(AF_INET, ip, &a);
    return a.s_addr;
}

// A host UDP socket bound to ip:0 (the harness side of loopback tests).
struct HarnessUdp {
    int fd = -1;
    u16 port = 0;
    explicit HarnessUdp(const char* ip) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = ipv4(ip);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            socklen_t len = sizeof sa;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
            port = ntohs(sa.sin_port);
        }
        timeval tv{0, 20000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~HarnessUdp() {
        if (fd >= 0) ::close(fd);
    }
    void send_to(const std::vector<u8>& d, const char* ip, u32 to_port) const {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((u16)to_port);
        sa.sin_addr.s_addr = ipv4(ip);
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    // One datagram (waiting at most ~20 ms); empty when none came.
    std::vector<u8> receive(u32* from_port = nullptr) const {
        std::vector<u8> buf(70000);
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (n < 0) return {};
        if (from_port) *from_port = ntohs(sa.sin_port);
        buf.resize((size_t)n);
        return buf;
    }
};

