/* A chunk dispatcher built from the whole tag vocabulary of the game's resource files: every tag
 * that has a handler, every tag that is read and passed over, "DLLN" tested first with a fresh
 * stream of its own (destroyed when its handler returns), and the unknown-chunk hook for the rest.
 * The entry rules that find the handlers by the tag words the dispatcher compares (`when
 * chunk_dispatch WORD after chunk_read_payload`) run over it as the game declares them. Built for the PSP's CPU by
 * make_chunk_tags.sh (chunk_dispatch at the dispatcher's entry in the game, the handlers after
 * it) three ways, and for the host by the test, which runs it to see which handler a tag reaches:
 *   as it is: the fixed part read, then the tag's handler called with (buffer, handle);
 *   CHUNK_ONE_POINT: each handled tag's way differs in one point, by the tag word modulo 3:
 *     0 a second call (chunk_seen, a routine of the text) between the read and the handler,
 *     1 a branch on the chunk's version word between the read and the handler,
 *     2 the handler called before the read;
 *   CHUNK_LENGTH_WORD: as it is, but "ATBL" is also compared with the chunk's length word, a
 *     register of another load than the tag's. */
struct stream;
struct stream_ops {
    int (*slot[8])(struct stream* s);
};
struct stream {
    const struct stream_ops* ops;
    int state; /* 3: the fixed part has been read */
};
struct file_stream {
    const void* ops;
    int state;
    unsigned tag;
    int end;
    unsigned words[3];
    int handle;
};

#define TAG(a, b, c, d) ((unsigned)(a) | (unsigned)(b) << 8 | (unsigned)(c) << 16 | (unsigned)(d) << 24)

int chunk_read_tag(struct stream* s, unsigned* buf);
int chunk_read_payload(struct stream* s, unsigned* buf, unsigned size);
int chunk_skip(struct stream* s);
void note(unsigned which, unsigned word, int handle);
extern unsigned current_chunk_tag;
extern int (*unknown_chunk_hook)(unsigned* buf, struct stream* s);
extern const char file_stream_ops[];
void stream_dtor(struct file_stream* s); /* the stream's destructor, at its known entry */

/* X(name, the tag's four bytes in file order, the bytes read before its handler runs) */
#define CHUNK_HANDLED(X) \
    X(ATBL, 'A', 'T', 'B', 'L', 24) X(ATEX, 'A', 'T', 'E', 'X', 16) X(AXAT, 'A', 'X', 'A', 'T', 16) \
    X(BLUE, 'B', 'L', 'U', 'E', 16) X(CRNA, 'C', 'R', 'N', 'A', 20) X(CTAC, 'C', 'T', 'A', 'C', 24) \
    X(CTAT, 'C', 'T', 'A', 'T', 20) X(CTEV, 'C', 'T', 'E', 'V', 24) X(CTTR, 'C', 'T', 'T', 'R', 20) \
    X(CUTS, 'C', 'U', 'T', 'S', 36) X(DLEV, 'D', 'L', 'E', 'V', 16) X(DLLT, 'D', 'L', 'L', 'T', 16) \
    X(EMOD, 'E', 'M', 'O', 'D', 20) X(ENTI, 'E', 'N', 'T', 'I', 24) X(FNFO, 'F', 'N', 'F', 'O', 16) \
    X(FNTK, 'F', 'N', 'T', 'K', 16) X(FOG_, 'F', 'O', 'G', ' ', 16) X(FONT, 'F', 'O', 'N', 'T', 16) \
    X(FRAG, 'F', 'R', 'A', 'G', 16) X(FXET, 'F', 'X', 'E', 'T', 20) X(FXPT, 'F', 'X', 'P', 'T', 20) \
    X(FXST, 'F', 'X', 'S', 'T', 20) X(GISN, 'G', 'I', 'S', 'N', 116) X(HANM, 'H', 'A', 'N', 'M', 16) \
    X(HCAN, 'H', 'C', 'A', 'N', 44) X(HMPT, 'H', 'M', 'P', 'T', 20) X(HSBB, 'H', 'S', 'B', 'B', 16) \
    X(HSKL, 'H', 'S', 'K', 'L', 16) X(HSKN, 'H', 'S', 'K', 'N', 24) X(HSND, 'H', 'S', 'N', 'D', 20) \
    X(HTXT, 'H', 'T', 'X', 'T', 20) X(LBAB, 'L', 'B', 'A', 'B', 16) X(LITE, 'L', 'I', 'T', 'E', 32) \
    X(LTXT, 'L', 'T', 'X', 'T', 20) X(MLIN, 'M', 'L', 'I', 'N', 20) X(MMUS, 'M', 'M', 'U', 'S', 20) \
    X(MRVB, 'M', 'R', 'V', 'B', 24) X(MTRL, 'M', 'T', 'R', 'L', 20) X(NAV1, 'N', 'A', 'V', '1', 24) \
    X(PADD, 'P', 'A', 'D', 'D', 16) X(PBLR, 'P', 'B', 'L', 'R', 16) X(PFLT, 'P', 'F', 'L', 'T', 16) \
    X(PHEN, 'P', 'H', 'E', 'N', 40) X(REND, 'R', 'E', 'N', 'D', 16) X(RSCF, 'R', 'S', 'C', 'F', 28) \
    X(RSFL, 'R', 'S', 'F', 'L', 20) X(SBSN, 'S', 'B', 'S', 'N', 24) X(SDEV, 'S', 'D', 'E', 'V', 16) \
    X(SDGS, 'S', 'D', 'G', 'S', 16) X(SDMA, 'S', 'D', 'M', 'A', 16) X(SDMX, 'S', 'D', 'M', 'X', 16) \
    X(SDPH, 'S', 'D', 'P', 'H', 16) X(SDSM, 'S', 'D', 'S', 'M', 16) X(SHAP, 'S', 'H', 'A', 'P', 16) \
    X(SHPD, 'S', 'H', 'P', 'D', 16) X(SHSN, 'S', 'H', 'S', 'N', 20) X(SKYB, 'S', 'K', 'Y', 'B', 28) \
    X(SMSG, 'S', 'M', 'S', 'G', 20) X(STPS, 'S', 'T', 'P', 'S', 64) X(SUBT, 'S', 'U', 'B', 'T', 16) \
    X(TEXT, 'T', 'E', 'X', 'T', 20) X(TTXT, 'T', 'T', 'X', 'T', 20) X(TXAN, 'T', 'X', 'A', 'N', 16) \
    X(TXFL, 'T', 'X', 'F', 'L', 20) X(UIAN, 'U', 'I', 'A', 'N', 16) X(UIAU, 'U', 'I', 'A', 'U', 16) \
    X(UIMP, 'U', 'I', 'M', 'P', 16) X(UITP, 'U', 'I', 'T', 'P', 16) X(WPSG, 'W', 'P', 'S', 'G', 16) \
    X(WTHR, 'W', 'T', 'H', 'R', 16)

#define CHUNK_SKIPPED(X) \
    X('E', 'N', 'G', 'U', 16) X('E', 'N', 'T', 'T', 32) X('L', 'V', 'I', 'S', 20) \
    X('M', 'R', 'N', 'M', 16) X('M', 'T', 'N', 'M', 20) X('P', 'H', 'O', 'N', 20) \
    X('P', 'T', 'X', 'T', 24)

/* Each handler notes its own tag word, so a run tells which one the dispatcher called. */
#define HANDLER(name, a, b, c, d, n)                                  \
    __attribute__((noinline)) int on_##name(unsigned* buf, int handle) { \
        note(TAG(a, b, c, d), buf[2], handle);                        \
        return 1;                                                     \
    }
CHUNK_HANDLED(HANDLER)

__attribute__((noinline)) int on_DLLN(unsigned* buf, struct file_stream* inner, int handle) {
    note(TAG('D', 'L', 'L', 'N'), buf[2], handle + inner->handle);
    return 1;
}

#ifdef CHUNK_ONE_POINT
__attribute__((noinline)) void chunk_seen(unsigned* buf) { note(0, buf[0], 0); }
#define WAY(name, a, b, c, d, n)                                  \
    if (TAG(a, b, c, d) % 3 == 0) {                               \
        chunk_read_payload(s, buf, n);                            \
        chunk_seen(buf);                                          \
        on_##name(buf, handle);                                   \
    } else if (TAG(a, b, c, d) % 3 == 1) {                        \
        chunk_read_payload(s, buf, n);                            \
        if (buf[2] < 4) on_##name(buf, handle);                   \
    } else {                                                      \
        on_##name(buf, handle);                                   \
        chunk_read_payload(s, buf, n);                            \
    }
#else
#define WAY(name, a, b, c, d, n) \
    chunk_read_payload(s, buf, n); \
    on_##name(buf, handle);
#endif
#define HANDLED_CASE(name, a, b, c, d, n) \
    case TAG(a, b, c, d): WAY(name, a, b, c, d, n) break;
#define SKIPPED_CASE(a, b, c, d, n) \
    case TAG(a, b, c, d): chunk_read_payload(s, buf, n); break;

int chunk_dispatch(struct stream* s) {
    unsigned buf[128];
    const int handle = s->ops->slot[7](s);
    if (!chunk_read_tag(s, buf)) return 0;
    const unsigned tag = buf[0];
    current_chunk_tag = tag;
    if (tag == TAG('D', 'L', 'L', 'N')) {
        chunk_read_payload(s, buf, 16);
        struct file_stream inner = {file_stream_ops, 0, 0, -1, {0, 0, 0}, handle};
        on_DLLN(buf, &inner, handle);
        stream_dtor(&inner);
    } else {
#ifdef CHUNK_LENGTH_WORD
        if (buf[1] == TAG('A', 'T', 'B', 'L')) note(0, buf[1], handle);
#endif
        switch (tag) {
            CHUNK_HANDLED(HANDLED_CASE)
            CHUNK_SKIPPED(SKIPPED_CASE)
        default:
            if (unknown_chunk_hook) unknown_chunk_hook(buf, s);
            if (s->state != 3) chunk_read_payload(s, buf, 16);
            break;
        }
    }
    chunk_skip(s);
    return 1;
}
