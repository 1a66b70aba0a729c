// The scheme the four board classes share: each registers its type id with the type registry
// at start-up and keeps its live objects in a table of 8 buckets that goes at shutdown, and each
// describes its state message to the network layer by a schema of fixed fields.
#include "game/teams/board/board.h"
#include "game/engine/engine.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/teams/board/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 K_BYTE = 1, K_SIGNED = 4, K_WORD = 5, K_ID = 17;
constexpr u32 WORD_BITS = 32, BYTE_BITS = 8;

struct SchemaField {
    u32 kind, offset, bits;
};

// A schema made with the caller's two values, the class's field count and payload size, its
// fields added in order; v0 its encoded size.
template <size_t N>
u32 schema_make(CpuContext& ctx, u32 a, u32 b, u32 fields, u32 payload, const SchemaField (&rows)[N], bool pose) {
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, a & 0xFFFFu, b & 0xFFFFu, fields, payload);
    if (pose) gcall<entry::replicated_fields_register>(ctx, s);
    for (const SchemaField& f : rows) gcall<entry::netschema_add>(ctx, s, 0u, f.kind, f.offset, f.bits, 1u, 1u, 0.0f);
    gcall<entry::netschema_size>(ctx, s);
    return get(s, netschema::encoded_size);
}

constexpr SchemaField ASSET_FIELDS[] = {{K_WORD, 0, WORD_BITS},  {K_WORD, 4, WORD_BITS},  {K_WORD, 8, WORD_BITS},
                                        {K_WORD, 12, WORD_BITS}, {K_WORD, 16, WORD_BITS}, {K_WORD, 20, WORD_BITS},
                                        {K_SIGNED, 24, WORD_BITS}, {K_WORD, 28, WORD_BITS}};
constexpr SchemaField LINK_FIELDS[] = {{K_ID, 0, WORD_BITS}, {K_ID, 4, WORD_BITS}, {K_BYTE, 8, BYTE_BITS}, {K_BYTE, 9, BYTE_BITS}};
constexpr SchemaField ACCOUNT_FIELDS[] = {{K_WORD, 0, WORD_BITS},  {K_WORD, 4, WORD_BITS},  {K_ID, 8, WORD_BITS},
                                          {K_WORD, 12, WORD_BITS}, {K_WORD, 16, WORD_BITS}, {K_WORD, 20, WORD_BITS},
                                          {K_WORD, 24, WORD_BITS}, {K_WORD, 28, WORD_BITS}, {K_WORD, 32, WORD_BITS},
                                          {K_WORD, 36, WORD_BITS}};
constexpr SchemaField GROUP_FIELDS[] = {{K_SIGNED, 96, WORD_BITS}, {K_WORD, 100, WORD_BITS}, {K_WORD, 104, WORD_BITS}};

// One class file's statics after its colours (its initialiser makes them first,
// store_scaled_colours): registration and an empty table on construction; the table's nodes and
// bucket array go back on destruction (the objects in it stay). The descriptor is the image's
// data, whose address is taken only at the registration: where the start-up's rule did not find
// it, the start-up stops there with the named fatal; destruction does without it.
struct ClassStatics {
    u32 record, type_id;
    ImageData descriptor;
    GuestEntry creator, schema;
    u32 table;
};
void class_statics(CpuContext& ctx, bool construct, const ClassStatics& c) {
    if (!construct) {
        if (get(c.table, idtab::buckets) != 0) id_table_destroy(ctx, c.table);
        return;
    }
    gcall<entry::type_id_register3>(ctx, c.record, c.type_id, u32{c.descriptor}, guest_entry_address(c.creator),
                                    guest_entry_address(c.schema));
    id_table_init(ctx, c.table, board::TABLE_EXPONENT);
}
}  // namespace

// a0, a1 the caller's two values; v0 the schema's encoded size.
GUEST_ENTRY_RULE(team_account_schema, handed type_id_register3 a1 0x8036 t0)
GUEST_FUNCTION_ENTRY_UNKNOWN(team_account_schema) {
    ctx.v0() = schema_make(ctx, ctx.a0(), ctx.a1(), board::ACCOUNT_FIELDS, board::ACCOUNT_PAYLOAD, ACCOUNT_FIELDS, false);
}
GUEST_ENTRY_RULE(team_asset_schema, handed type_id_register3 a1 0x803D t0)
GUEST_FUNCTION_ENTRY_UNKNOWN(team_asset_schema) {
    ctx.v0() = schema_make(ctx, ctx.a0(), ctx.a1(), board::ASSET_FIELDS, board::ASSET_PAYLOAD, ASSET_FIELDS, false);
}
GUEST_ENTRY_RULE(location_link_schema, handed type_id_register3 a1 0x8034 t0)
GUEST_FUNCTION_ENTRY_UNKNOWN(location_link_schema) {
    ctx.v0() = schema_make(ctx, ctx.a0(), ctx.a1(), board::LINK_FIELDS, board::LINK_PAYLOAD, LINK_FIELDS, false);
}
// The group's payload starts with the pose record, whose fields the replicated base adds.
GUEST_ENTRY_RULE(location_group_schema, handed type_id_register3 a1 0x8037 t0)
GUEST_FUNCTION_ENTRY_UNKNOWN(location_group_schema) {
    ctx.v0() = schema_make(ctx, ctx.a0(), ctx.a1(), board::GROUP_FIELDS, board::GROUP_PAYLOAD, GROUP_FIELDS, true);
}

GUEST_STATIC_INIT(team_class_static_init) {
    if (construct) store_scaled_colours(entry::team_account_colours, entry::team_account_colour_scale);
    class_statics(ctx, construct,
                  {entry::team_account_type_record, board::TYPE_ACCOUNT, entry::team_account_descriptor, entry::team_account_create,
                   entry::team_account_schema, entry::owner_logic_table});
}
GUEST_STATIC_INIT(team_asset_class_static_init) {
    if (construct) store_scaled_colours(entry::team_asset_colours, entry::team_asset_colour_scale);
    class_statics(ctx, construct,
                  {entry::team_asset_type_record, board::TYPE_ASSET, entry::team_asset_descriptor, entry::team_asset_create,
                   entry::team_asset_schema, entry::team_asset_table});
}
GUEST_STATIC_INIT(location_link_class_static_init) {
    if (construct) store_scaled_colours(entry::location_link_colours, entry::location_link_colour_scale);
    class_statics(ctx, construct,
                  {entry::location_link_type_record, board::TYPE_LINK, entry::location_link_descriptor, entry::location_link_create,
                   entry::location_link_schema, entry::location_link_table});
}
GUEST_STATIC_INIT(location_group_class_static_init) {
    if (construct) store_scaled_colours(entry::location_group_colours, entry::location_group_colour_scale);
    class_statics(ctx, construct,
                  {entry::location_group_type_record, board::TYPE_GROUP, entry::location_group_descriptor, entry::location_group_create,
                   entry::location_group_schema, entry::location_group_table});
}
