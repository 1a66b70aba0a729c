/* Code whose scan of the stores into small data runs out of that scan's budget, beside a routine
 * the game's camera rules read. Linked with budget_camera_init at camera_init's entry: it keeps
 * the camera's rate from a word of small data, so the rule that finds that rate asks which words
 * of small data the image's code may write. budget_scan_burn writes one word of small data (gp
 * names it, so the scan reads the routine) and runs loops of sure rounds over a table at a
 * constant address, inside a loop whose rounds the caller counts; a chain of values moved on by
 * one place each round changes the ways into the inner loops once more in each outer round the
 * scan takes, and each change runs every inner loop round by round again. Built for the PSP's CPU
 * (MIPS II) by make_small_data_budget_bytes.sh. */
extern unsigned budget_table[512];  /* far from small data, at the address the script gives */
float budget_rate = 0.1f;           /* small data, read through gp */
unsigned budget_tally;              /* small data, written through gp */

struct budget_camera {
    char head[140];
    float rate_in;
};
void budget_camera_init(struct budget_camera* c) { c->rate_in = budget_rate; }

#define BUDGET_SCAN_PASS(k) \
    for (int i = 0; i < 256; ++i) budget_table[i] = budget_table[i] * (k + 3) + (budget_table[i + 256] ^ (unsigned)k);
void budget_scan_burn(unsigned n) {
    unsigned a = 1, b = 1, c = 1, d = 1, e = 1, f = 1, g = 1, h = 1, p = 1, q = 1, r = 1, s = 1, t = 1, u = 1, v = 1, w = 1;
    while (n--) {
        BUDGET_SCAN_PASS(0) BUDGET_SCAN_PASS(1) BUDGET_SCAN_PASS(2) BUDGET_SCAN_PASS(3) BUDGET_SCAN_PASS(4)
        BUDGET_SCAN_PASS(5) BUDGET_SCAN_PASS(6) BUDGET_SCAN_PASS(7)
        a = b, b = c, c = d, d = e, e = f, f = g, g = h, h = p, p = q, q = r, r = s, s = t, t = u, u = v, v = w, w = n;
    }
    budget_tally = a;
}
