// Routines that stand for the image's own code where an entry rule finds a placeholder's routine:
// built for the PSP's CPU by make_bytes.sh and for the host by the test itself (the result the
// image's code must give).
//
// single_view_node_size: the node's size, the base record's size and the node's own 16 bytes; its
// one call reaches record_base_size, the routine our code has only as a placeholder.
struct base_record {
    unsigned flags;
    unsigned size_seen;
};

// The base record's size, which it also leaves in the record (so its run shows in memory).
__attribute__((noinline)) unsigned record_base_size(struct base_record* r) {
    const unsigned size = 0x30u + (r->flags & 7u) * 4u;
    r->size_seen = size;
    return size;
}

unsigned single_view_node_size(struct base_record* r) { return record_base_size(r) + 16u; }
