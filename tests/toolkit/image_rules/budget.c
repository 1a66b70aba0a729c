/* A routine whose trace runs out of the tracer's budget: a loop whose rounds the caller counts
 * holds loops of sure rounds, which the trace runs round by round each time the ways into them
 * change; a chain of words moved on by one place each round changes those ways once more in each
 * of the outer loop's rounds the trace takes. Linked at camera_init's entry, so that the game's
 * own rules read it. Built for the PSP's CPU (MIPS II) by make_bytes.sh. */
#define BUDGET_PASS(k)                                                      \
    for (int i = 0; i < 256; ++i) out[i] = out[i] * (k + 3) + (out[i + 256] ^ (unsigned)k);
void budget_burn(unsigned* out, unsigned n) {
    unsigned a = 1, b = 1, c = 1, d = 1, e = 1, f = 1, g = 1, h = 1, p = 1, q = 1, r = 1, s = 1, t = 1, u = 1, v = 1, w = 1;
    while (n--) {
        BUDGET_PASS(0) BUDGET_PASS(1) BUDGET_PASS(2) BUDGET_PASS(3) BUDGET_PASS(4) BUDGET_PASS(5)
        BUDGET_PASS(6) BUDGET_PASS(7) BUDGET_PASS(8) BUDGET_PASS(9) BUDGET_PASS(10) BUDGET_PASS(11)
        BUDGET_PASS(12) BUDGET_PASS(13) BUDGET_PASS(14) BUDGET_PASS(15) BUDGET_PASS(16) BUDGET_PASS(17)
        BUDGET_PASS(18) BUDGET_PASS(19) BUDGET_PASS(20) BUDGET_PASS(21) BUDGET_PASS(22) BUDGET_PASS(23)
        a = b, b = c, c = d, d = e, e = f, f = g, g = h, h = p, p = q, q = r, r = s, s = t, t = u, u = v, v = w, w = n;
    }
    out[512] = a;
}
