/* The routines call_order.c calls, each a routine of the image's code of its own. */
volatile int co_seen;
int co_rare(int x) {
    co_seen = x;
    return x + 1;
}
int co_after(int x) {
    co_seen = x + 2;
    return x;
}
void co_sink(int x) { co_seen = x * 3; }
