/* Routines that never return, each calling the next as its last act: every one of them a routine
 * that runs on into all the code after it, so that the bodies the listing of the image's routines
 * reads overlap past its budget. And a registration whose one call a rule looks for. Built for
 * the PSP's CPU (MIPS II) by make_bytes.sh, by clang and by GCC. */
#define CHAIN_ID 0x8301u
#ifndef ADDRESS_SCAN_VALUES_ONLY
struct chain_rec {
    unsigned id;
    void* create;
};
struct chain_rec chain_records[2];
__attribute__((noinline)) void chain_register(struct chain_rec* rec, unsigned id, void* create) {
    rec->id = id;
    rec->create = create;
}
void* chain_create(void) { return &chain_records[1]; }
void chain_init(void) { chain_register(&chain_records[0], CHAIN_ID, chain_create); }

void chain_work(int k);
#define CHAIN_DECLARE(n) __attribute__((noreturn)) void chain_##n(void);
#define CHAIN(n, next) \
    void chain_##n(void) { \
        chain_work(n); \
        chain_work(n + 1); \
        chain_##next(); \
    }
#define CHAIN_8(a, b) CHAIN(a##0, a##1) CHAIN(a##1, a##2) CHAIN(a##2, a##3) CHAIN(a##3, a##4) \
    CHAIN(a##4, a##5) CHAIN(a##5, a##6) CHAIN(a##6, a##7) CHAIN(a##7, b##0)
#define CHAIN_DECLARE_8(a) CHAIN_DECLARE(a##0) CHAIN_DECLARE(a##1) CHAIN_DECLARE(a##2) CHAIN_DECLARE(a##3) \
    CHAIN_DECLARE(a##4) CHAIN_DECLARE(a##5) CHAIN_DECLARE(a##6) CHAIN_DECLARE(a##7)
CHAIN_DECLARE_8(11) CHAIN_DECLARE_8(12) CHAIN_DECLARE_8(13) CHAIN_DECLARE_8(14) CHAIN_DECLARE_8(15)
CHAIN_DECLARE_8(16) CHAIN_DECLARE_8(17) CHAIN_DECLARE_8(18) CHAIN_DECLARE_8(19) CHAIN_DECLARE_8(20)
CHAIN_DECLARE_8(21) CHAIN_DECLARE_8(22) CHAIN_DECLARE_8(23) CHAIN_DECLARE_8(24) CHAIN_DECLARE_8(25)
CHAIN_DECLARE_8(26) CHAIN_DECLARE_8(27)
CHAIN_8(11, 12) CHAIN_8(12, 13) CHAIN_8(13, 14) CHAIN_8(14, 15) CHAIN_8(15, 16) CHAIN_8(16, 17)
CHAIN_8(17, 18) CHAIN_8(18, 19) CHAIN_8(19, 20) CHAIN_8(20, 21) CHAIN_8(21, 22) CHAIN_8(22, 23)
CHAIN_8(23, 24) CHAIN_8(24, 25) CHAIN_8(25, 26) CHAIN_8(26, 27)
/* The last one calls the first again. */
void chain_270(void) {
    chain_work(0);
    chain_110();
}
#endif
