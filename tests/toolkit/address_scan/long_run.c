/* Registrations whose "one call" the rules find only where no call through a register may reach
 * the registrar, beside one long routine that makes many calls, each keeping a word it loaded
 * from a global of its own across a call: code whose address constants the scan of the places
 * that hold routines' addresses follows one by one, over the rest of the routine. Built for the
 * PSP's CPU (MIPS II) by make_bytes.sh, by clang and by GCC. */
#define LONG_ID_KNOWN 0x8201u
#if defined(LONG_RUN_CALLEES)
extern struct long_rec {
    unsigned id;
    void* create;
} long_records[4];
void long_spin(void) { long_records[3].id++; }
void long_sink(int v) { long_records[3].id += (unsigned)v; }
#elif !defined(ADDRESS_SCAN_VALUES_ONLY)
struct long_rec {
    unsigned id;
    void* create;
};
struct long_rec long_records[4] = {{1u, 0}};

/* The registrar no table holds, and one a table of hooks holds. */
__attribute__((noinline)) void long_register(struct long_rec* rec, unsigned id, void* create) {
    rec->id = id;
    rec->create = create;
}
__attribute__((noinline)) void long_register_hooked(struct long_rec* rec, unsigned id, void* create) {
    rec->id = id ^ 1u;
    rec->create = create;
}
typedef void (*long_registrar)(struct long_rec*, unsigned, void*);
long_registrar const long_hooks[2] = {long_register_hooked, 0};

void* long_create_a(void) { return &long_records[0]; }
void* long_create_b(void) { return &long_records[1]; }
void* long_create_c(void) { return &long_records[2]; }

/* The one call with its id (a store after it, so that no compiler makes it a jump out). */
__attribute__((noinline)) void long_init_known(void) {
    long_register(&long_records[0], LONG_ID_KNOWN, long_create_a);
    long_records[3].create = 0;
}

/* Two calls told apart by a1, and a call through the table of hooks that hands the same a1 as
 * the second (a store after it, so that no compiler makes it a jump out). */
__attribute__((noinline)) void long_beside(struct long_rec* recs, int k) {
    long_register(&recs[0], 1u, long_create_a);
    long_register(&recs[1], 2u, long_create_b);
    long_hooks[k & 1](&recs[2], 2u, long_create_c);
    recs[3].id = 0;
}

/* The long routine: each step loads a word of a global array of its own, calls out, and hands the
 * word on after the call. The two routines it calls are built apart (LONG_RUN_CALLEES), so that
 * neither compiler knows which registers they keep. */
void long_spin(void);
void long_sink(int v);
#define LONG_STEP(n) \
    int long_words_##n[4] = {n, 1, 2, 3}; \
    static inline void long_step_##n(void) { \
        int v = long_words_##n[1]; \
        long_spin(); \
        long_sink(v); \
    }
#define LONG_8(m, X) X(m##0) X(m##1) X(m##2) X(m##3) X(m##4) X(m##5) X(m##6) X(m##7)
#define LONG_64(m, X) LONG_8(m##0, X) LONG_8(m##1, X) LONG_8(m##2, X) LONG_8(m##3, X) \
    LONG_8(m##4, X) LONG_8(m##5, X) LONG_8(m##6, X) LONG_8(m##7, X)
#define LONG_512(X) LONG_64(1, X) LONG_64(2, X) LONG_64(3, X) LONG_64(4, X) \
    LONG_64(5, X) LONG_64(6, X) LONG_64(7, X) LONG_64(8, X)
LONG_512(LONG_STEP)
#define LONG_CALL(n) long_step_##n();
/* It makes the registrations first: a call names each registering routine's first word as a
 * routine's start (GCC opens their frames a few words into them). */
void long_run(void) {
    long_init_known();
    long_beside(long_records, 0);
    LONG_512(LONG_CALL)
}
#endif
