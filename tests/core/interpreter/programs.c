/* Routines the interpreter tests and benchmark run twice: as the PSP's CPU runs them (clang's
   bytes for mipsel, MIPS II, loaded as an image) and built for the host, whose results are the
   expected ones. Integer arithmetic that could overflow is done unsigned, so both builds agree. */

/* A translated routine of the program (the tests give it at its address). */
int host_combine(int a, int b, int c, int d);

unsigned crc32_bits(const unsigned char* p, unsigned n) {
    unsigned crc = 0xFFFFFFFFu;
    for (unsigned i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void insertion_sort(int* a, int n) {
    for (int i = 1; i < n; ++i) {
        int v = a[i];
        int j = i - 1;
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

/* c = c * b / 8 + a (8 x 8, row-major), row by row in place, `reps` times over: each pass
   needs the last one's result, so no compiler can skip passes. */
void mat8_mul(const float* a, const float* b, float* c, int reps) {
    for (int r = 0; r < reps; ++r) {
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 8; ++j) {
                float s = 0.0f;
                for (int k = 0; k < 8; ++k) s += c[i * 8 + k] * b[k * 8 + j];
                c[i * 8 + j] = s * 0.125f + a[i * 8 + j];
            }
        }
    }
}

unsigned int_mix(int a, int b) {
    int q = a / b, r = a % b;
    unsigned uq = (unsigned)a / (unsigned)b, ur = (unsigned)a % (unsigned)b;
    long long m = (long long)a * b;
    unsigned long long um = (unsigned long long)(unsigned)a * (unsigned)b;
    unsigned sh = ((unsigned)a << (b & 31)) ^ (unsigned)(a >> (b & 7)) ^ ((unsigned)a >> 3);
    unsigned out = (unsigned)q * 3u + (unsigned)r * 5u + (uq ^ ur);
    out += (unsigned)(m >> 32) + (unsigned)m + (unsigned)(um >> 32) + sh;
    out += (a < b) + ((unsigned)a < (unsigned)b) * 2u + (a <= -7) * 4u;
    return out;
}

struct __attribute__((packed)) rec {
    unsigned char tag;
    int value;
    short delta;
    float scale;
    unsigned id;
};

int rec_update(struct rec* r, int n) {
    unsigned sum = 0;
    for (int i = 0; i < n; ++i) {
        r[i].value += r[i].delta;
        r[i].id = r[i].id * 3u + r[i].tag;
        r[i].scale = r[i].scale * 0.5f + 1.0f;
        sum += (unsigned)r[i].value + r[i].id + (unsigned)(int)(r[i].scale * 4.0f);
    }
    return (int)sum;
}

float float_mix(float a, float b) {
    float s = a * b + a / (b + 1.5f) - __builtin_sqrtf(__builtin_fabsf(a));
    int i = (int)s;
    float t = (float)i * 0.25f;
    if (a < b) t = -t;
    if (a == b) t += 1.0f;
    if (!(a <= b)) t *= 3.0f;
    return s + t;
}

int classify(int k, int x) {
    switch (k) {
    case 0: return x + 1;
    case 1: return x * 7;
    case 2: return x ^ 0x55;
    case 3: return x >> 2;
    case 4: return x - 100;
    case 5: return x | 0x1000;
    case 6: return x & 0xFF;
    case 7: return x * x;
    case 8: return ~x;
    case 9: return x << 3;
    case 10: return -x;
    case 11: return x / 3;
    default: return -1;
    }
}

int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* Deep recursion that no compiler turns into a loop. */
unsigned depth(unsigned n, unsigned* seen) {
    if (n == 0) return *seen;
    unsigned v = depth(n - 1, seen) * 3u + n;
    *seen ^= v;
    return v;
}

__attribute__((noinline)) int op_add(int a, int b) { return (int)((unsigned)a + (unsigned)b); }
__attribute__((noinline)) int op_sub(int a, int b) { return (int)((unsigned)a - (unsigned)b); }
__attribute__((noinline)) int op_xor(int a, int b) { return a ^ b; }
__attribute__((noinline)) int op_mul(int a, int b) { return (int)((unsigned)a * (unsigned)b); }

typedef int (*op_fn)(int, int);

int apply(op_fn f, int a, int b) { return f(a, b); }

int fold_ops(const op_fn* ops, const int* xs, int n) {
    int acc = 1;
    for (int i = 0; i < n; ++i) acc = ops[i & 3](acc, xs[i]);
    return acc;
}

int twice(int v) { return (int)((unsigned)v * 2u + 1u); }

int call_out(int x) {
    int r = host_combine(x, x * 2, x + 7, 5);
    return (int)((unsigned)r * 3u + (unsigned)host_combine(r, 1, 2, 3));
}

/* A variadic routine: o32 code stores its register arguments in the 16 bytes above its sp. */
int sum_va(int n, ...) {
    __builtin_va_list ap;
    __builtin_va_start(ap, n);
    int s = 0;
    for (int i = 0; i < n; ++i) s += __builtin_va_arg(ap, int);
    __builtin_va_end(ap);
    return s;
}

/* Small globals: a PSP game's compiler reaches them through gp. */
static unsigned tally_count = 3u;
static int tally_last[2] = {7, -7};

void tally_start(unsigned count) {
    tally_count = count;
    tally_last[0] = tally_last[1] = 0;
}

unsigned tally(int v) {
    tally_count += 1u;
    tally_last[tally_count & 1u] = v;
    return tally_count * 16u + (unsigned)(tally_last[0] - tally_last[1]);
}
