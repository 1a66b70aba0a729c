/* Routines whose calls and loads stand in another order in the code than the routine makes them:
 * a rare arm (__builtin_expect) that both compilers move below the code after it, so the first
 * call or load of the source lies at a higher address than the second. Beside each, a shape that
 * differs in one point and leaves the count unsure: arms that exclude each other, and a loop with
 * a way out of its body. Built for the PSP's CPU (MIPS II) by clang and by GCC (make_bytes.sh);
 * the slots are the ones the tests expect (a slot is 4 bytes). */
#define CO_SLOT_RARE 3
#define CO_SLOT_AFTER 5
#define CO_SLOT_TEST 1
#ifndef CALL_ORDER_VALUES_ONLY
struct co_widget;
typedef int (*co_method)(struct co_widget*, int);
struct co_widget {
    co_method* table;
};
int co_rare(int x);
int co_after(int x);
void co_sink(int x);
int co_mode = 1, co_state = 2;

/* A rare call before the one every way makes. */
int co_calls(int x) {
    if (__builtin_expect(x > 7, 0)) co_rare(x);
    int r = co_after(x);
    co_sink(r);
    co_sink(r + x);
    return r;
}
/* The same through the widget's table. */
int co_vcalls(struct co_widget* w, int x) {
    if (__builtin_expect(x > 7, 0)) w->table[CO_SLOT_RARE](w, x);
    int r = w->table[CO_SLOT_AFTER](w, 1);
    co_sink(r);
    co_sink(r + x);
    return r;
}
/* The two calls on arms that exclude each other. */
int co_vcall_arms(struct co_widget* w, int x) {
    int r;
    if (__builtin_expect(x > 7, 0)) {
        r = w->table[CO_SLOT_RARE](w, x);
        co_sink(r);
    } else {
        r = w->table[CO_SLOT_AFTER](w, 1);
        co_sink(r + x);
    }
    return r + 1;
}
/* A loop whose body calls through the table and may leave through another call: which of the
 * two calls after the first comes next depends on the way. */
int co_vcall_loop(struct co_widget* w, int n) {
    for (int i = 0; i < n; ++i)
        if (__builtin_expect(w->table[CO_SLOT_TEST](w, i) == 0, 0)) return w->table[CO_SLOT_RARE](w, i) + 1;
    return w->table[CO_SLOT_AFTER](w, n) + 1;
}
/* A rare load of the mode before the load of the state. */
void co_loads(int x) {
    if (__builtin_expect(x > 7, 0)) co_sink(co_mode);
    co_sink(co_state);
    co_sink(x);
    co_sink(x + 1);
    co_sink(x + 2);
    co_sink(x + 3);
}
/* The two loads on arms that exclude each other. */
void co_load_arms(int x) {
    if (__builtin_expect(x > 7, 0)) co_sink(co_mode);
    else co_after(co_state);
}
/* What writes the two globals (a word no code writes would be a constant). */
void co_set(int mode, int state) {
    co_mode = mode;
    co_state = state;
}
#endif
