// The console-variable binding's operations on its fields (type 0x4a): a level object that makes
// a developer-console variable, by name and kind from its record, bound to a value word of its
// own. The first binding of a name owns the variable and the others follow it; game code that
// registers the name later takes the console entry over, and when an owner goes, another live
// binding of the name takes ownership (or the variable goes). Edit messages (kind 0x58) change the
// bound variable. Every live binding is in the file's 16-bucket instance table, which finds a
// binding's id in its replicated part: the class's only virtual base, found through the word three
// words below the address the object's table pointer holds.
#include <string>
#include "game/console/console.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/table_words.h"
#include "game/toolkit/toolkit.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/gameobjects/model/model_object.h"

namespace {
namespace cbind {
constexpr Field<u32, 8> name;  // narrow text of n + 1 bytes, owned; 0 = none
constexpr Field<u32, 12> hash;
constexpr Field<u8, 16> owner;
constexpr Field<i32, 20> kind;  // -1 = none
constexpr u32 value = 24;       // byte, i32 or f32 by kind
constexpr Field<u32, 28> extra;
constexpr u32 VBASE = 32;       // the replicated virtual base
constexpr u32 size = VBASE + robj::size;
constexpr u16 TYPE_ID = 0x4a;
}  // namespace cbind
// The instance table and the id-carrying base reach the replicated part the same way.
constexpr Flavour ROOT = Flavour::shared;

constexpr u32 KIND_EDIT = 0x58;
constexpr i32 NO_KIND = -1;
constexpr u32 NAME_UNITS = 256;  // the name's conversion buffers
constexpr u32 INSTANCE_EXPONENT = 4;
constexpr u8 OP_SET = 0, OP_ADD = 1, OP_SCALE = 2, OP_TOGGLE = 3;

std::string narrow_name(u32 obj) {
    std::string s;
    const u32 p = get(obj, cbind::name);
    for (u32 i = 0; p != 0 && i + 1 < NAME_UNITS && rd8(p + i) != 0; ++i) s.push_back((char)rd8(p + i));
    return s;
}
// The UTF-16 form of the binding's name, in `buf` (NAME_UNITS units).
u32 wide_name(u32 obj, u32 buf) {
    const std::string s = narrow_name(obj);
    for (u32 i = 0; i < s.size(); ++i) wr16(buf + 2 * i, (u16)(u8)s[i]);
    wr16(buf + 2 * (u32)s.size(), 0);
    return buf;
}
// Runs `act` on each live binding by the table's walk protocol; `act` answers true to stop.
template <typename Act>
void each_binding(CpuContext& ctx, Act&& act) {
    const u32 t = entry::console_binding_instances;
    if (get(t, idtab::buckets) == 0) return;
    set(t, idtab::walks, get(t, idtab::walks) + 1);
    LoopBound bound("console binding instances", 1u << 22);
    bool done = false;
    for (u32 b = 0; b < get(t, idtab::size) && !done; ++b) {
        for (u32 n = rd32(get(t, idtab::buckets) + 4 * b); n != 0 && !done; n = get(n, idnode::next)) {
            bound.step();
            const u32 obj = get(n, idnode::item);
            if (get(n, idnode::deleted) != 0 || root_removing(obj, ROOT)) continue;
            done = act(obj);
        }
    }
    const u32 walks = get(t, idtab::walks) - 1;
    set(t, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, t);
}
u32 root_of(u32 obj) { return object_root_of(obj, ROOT); }
u32 object_of_root(u32 root) { return root - cbind::VBASE; }

// What both destructors do: the class's tables back, the name given up, out of the instance table,
// the id-carrying base's part, then the replicated part.
void binding_destroy(CpuContext& ctx, u32 obj) {
    set(obj, sroot::vtable, u32{entry::console_binding_vtable});
    set(root_of(obj), oroot::vtable, u32{entry::console_binding_root_vtable});
    gcall<entry::console_binding_release>(ctx, obj);
    id_table_remove(ctx, entry::console_binding_instances, obj, ROOT);
    const u32 root = root_of(obj);
    gcall<entry::object_virtual_dtor>(ctx, obj, u32{entry::console_binding_ctable});
    replicated_base_teardown(ctx, root);
}
}  // namespace

// The class's tables. Its own table keeps the distance to the replicated part before its address
// point; the replicated part's table sends the root's calls on to the whole binding.
static_assert(cbind::VBASE == 32);
GUEST_TABLE_WORD(console_binding_vtable, -0x0C, 32)
GUEST_TABLE_SLOT(console_binding_vtable, 0x00, console_binding_dtor)
GUEST_TABLE_SLOT(console_binding_vtable, 0x04, console_binding_delete)
GUEST_TABLE_SLOT(console_binding_root_vtable, 0x00, console_binding_root_dtor)
GUEST_TABLE_SLOT(console_binding_root_vtable, 0x04, console_binding_root_delete)
GUEST_TABLE_SLOT_UNKNOWN(console_binding_root_vtable, 0x08)
GUEST_TABLE_SLOT(console_binding_root_vtable, 0x0C, console_binding_root_handle_message)
GUEST_TABLE_SLOT_UNKNOWN(console_binding_root_vtable, 0x10)
GUEST_TABLE_SLOT_UNKNOWN(console_binding_root_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(console_binding_root_vtable, 0x18)
GUEST_TABLE_SLOT(console_binding_root_vtable, 0x1C, console_binding_root_activate)
GUEST_TABLE_SLOT(console_binding_root_vtable, 0x20, console_binding_root_deactivate)
GUEST_TABLE_SLOT_UNKNOWN(console_binding_root_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(console_binding_root_vtable, 0x28)
GUEST_TABLE_SLOT_UNKNOWN(console_binding_root_vtable, 0x2C)
GUEST_TABLE_SLOT_UNKNOWN(console_binding_root_vtable, 0x30)
GUEST_TABLE_SLOT_UNKNOWN(console_binding_root_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(console_binding_root_vtable, 0x38)
GUEST_TABLE_SLOT_UNKNOWN(console_binding_root_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(console_binding_root_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(console_binding_root_vtable, 0x44)
// The tables the id-carrying base's constructor and destructor take: the own one, the root's.
GUEST_TABLE_WORD(console_binding_ctable, 0x00, console_binding_vtable)
GUEST_TABLE_WORD(console_binding_ctable, 0x04, console_binding_root_vtable)

// The file's static objects: the table of live bindings.
GUEST_STATIC_INIT(console_binding_statics) {
    if (construct) {
        id_table_init(ctx, entry::console_binding_instances, INSTANCE_EXPONENT);
    } else {
        id_table_destroy(ctx, entry::console_binding_instances);
    }
}

// a0 object, a1 object id: a binding without a name or kind, listed among the live bindings.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_ctor) {
    const u32 obj = ctx.a0(), id = ctx.a1();
    gcall<entry::replicated_base_ctor>(ctx, obj + cbind::VBASE, OBJECT_ID_NONE);
    gcall<entry::object_virtual_ctor_id>(ctx, obj, u32{entry::console_binding_ctable}, id);
    set(obj, sroot::vtable, u32{entry::console_binding_vtable});
    const u32 root = root_of(obj);
    set(root, oroot::vtable, u32{entry::console_binding_root_vtable});
    set(obj, cbind::name, 0u);
    set(obj, cbind::hash, 0u);
    set(obj, cbind::owner, u8{0});
    set(obj, cbind::kind, NO_KIND);
    wr32(obj + cbind::value, 0);
    set(obj, cbind::extra, 0u);
    set(root, oroot::type_id, cbind::TYPE_ID);
    id_table_insert(ctx, entry::console_binding_instances, obj, ROOT);
    ctx.v0() = obj;
}
// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_dtor) { binding_destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_delete) {
    const u32 obj = ctx.a0();
    binding_destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object id, a1 the loader's stream: a new binding, which reads its record and registers.
// v0 the binding.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_create) {
    const u32 id = ctx.a0(), s = ctx.a1();
    // operator new never returns 0 (a failed allocation is fatal).
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, cbind::size);
    gcall<entry::console_binding_ctor>(ctx, obj, id);
    gcall<entry::console_binding_read_record>(ctx, obj, s);
    ctx.v0() = obj;
}

// The replicated part's calls, made on that part (a0), run on the whole binding.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_root_dtor) { binding_destroy(ctx, object_of_root(ctx.a0())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_root_delete) {
    const u32 obj = object_of_root(ctx.a0());
    binding_destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a1 message.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_root_handle_message) {
    ctx.v0() = gcall<entry::console_binding_handle_message>(ctx, object_of_root(ctx.a0()), ctx.a1());
}
// The id-carrying base's own answer: the binding enters and leaves the manager's update set.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_root_activate) {
    gcall<entry::objmgr_update_set_add_flagged>(ctx, object_of_root(ctx.a0()));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_root_deactivate) {
    gcall<entry::objmgr_update_set_remove_flagged>(ctx, object_of_root(ctx.a0()));
}

// a0 object, a1 stream: the record, then the registration. A name length beyond what the stream
// holds (0xFFFFFFFF among them, or one past the end of a level's record) gives no name.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_read_record) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    GuestFrame frame(ctx, 16);
    const auto word = [&]() { return stream_word(ctx, s); };
    const i32 version = (i32)word();
    gcall<entry::object_base_peek>(ctx, s, frame.at(4));
    if (version >= 0) {
        set(obj, cbind::kind, (i32)word());
        const u32 n = word();
        if (n != 0 && stream_length_fits(s, n, "console binding: name")) {
            const u32 text = gcall<entry::cxx_operator_new_array>(ctx, n + 1);
            for (u32 i = 0; i < n; ++i) gcall<entry::stream_read_u8>(ctx, s, text + i);
            wr8(text + n, 0);
            set(obj, cbind::name, text);
            set(obj, cbind::hash, gcall<entry::hash_path>(ctx, text));
            const u32 pad = (4u - n % 4u) % 4u;
            if (pad != 0) gcall_virtual(ctx, s, stream_slot::skip, pad);
        }
        if (version > 0) {
            word();
            set(obj, cbind::extra, word());
        }
    }
    gcall<entry::console_binding_register>(ctx, obj);
}

// a0 descriptor, a1 object, a2 kind: the value word, its limits and no restriction.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_descriptor) {
    const u32 d = ctx.a0(), obj = ctx.a1();
    set(d, cvalue::permissions, 0u);
    switch ((i32)ctx.a2()) {
    case VAR_BOOL:
        set(d, cvalue::value, obj + cbind::value);
        set(d, cvalue::minimum, 0u);
        set(d, cvalue::maximum, 1u);
        wr8(obj + cbind::value, 0);
        break;
    case VAR_INT:
        set(d, cvalue::value, obj + cbind::value);
        set(d, cvalue::minimum, 0x80000000u);
        set(d, cvalue::maximum, 0x7FFFFFFFu);
        wr32(obj + cbind::value, 0);
        break;
    case VAR_FLOAT:
        set(d, cvalue::value, obj + cbind::value);
        set(d, cvalue::minimum, f2u(entry::console_binding_float_min.get()));
        set(d, cvalue::maximum, f2u(entry::console_binding_float_max.get()));
        wrf(obj + cbind::value, 0.0f);
        break;
    default: break;
    }
}

// a0 object: follows an existing variable of its name (taking its kind), else registers one
// bound to its own value word and owns it.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_register) {
    const u32 obj = ctx.a0();
    if (get(obj, cbind::kind) == NO_KIND || get(obj, cbind::name) == 0) return;
    if (const u32 e = gcall<entry::console_find_hash>(ctx, get(obj, cbind::hash))) {
        const i32 k = (i32)gcall<entry::console_kind_normalise>(ctx, (u32)get(e, cvar::kind));
        if (k != get(obj, cbind::kind)) set(obj, cbind::kind, k);
        gcall<entry::console_binding_pull>(ctx, obj);
        return;
    }
    GuestFrame frame(ctx, cvalue::size + 2 * NAME_UNITS);
    const u32 d = frame.at(0), name = frame.at(cvalue::size);
    gcall<entry::console_binding_descriptor>(ctx, d, obj, (u32)get(obj, cbind::kind));
    const u32 kind = gcall<entry::console_kind_normalise>(ctx, (u32)get(obj, cbind::kind));
    const u32 r = gcall<entry::console_add_variable>(ctx, wide_name(obj, name), kind, d, 0u, 1u);
    if (r == 0) set(obj, cbind::kind, NO_KIND);
    set(obj, cbind::owner, (u8)(r != 0 ? 1 : 0));
}

// a0 object: a follower copies the variable's current value.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_pull) {
    const u32 obj = ctx.a0();
    if (get(obj, cbind::owner) != 0) return;
    const u32 e = gcall<entry::console_find_hash>(ctx, get(obj, cbind::hash));
    if (e == 0) return;
    const u32 at = get(e, cvar::value);
    console::value_check(e);
    switch (get(obj, cbind::kind)) {
    case VAR_BOOL: wr8(obj + cbind::value, at != 0 ? rd8(at) : 0); break;
    case VAR_INT:
    case VAR_FLOAT: wr32(obj + cbind::value, at != 0 ? rd32(at) : 0u); break;
    default: break;
    }
}

// a0 name hash, a1 value: the first other live follower of the name takes ownership with the
// value. v0 = 1 when one did.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_hand_over) {
    const u32 h = ctx.a0(), v = ctx.a1();
    u32 found = 0;
    each_binding(ctx, [&](u32 x) {
        if (get(x, cbind::hash) != h || get(x, cbind::owner) != 0 || get(x, cbind::name) == 0 || get(x, cbind::kind) == NO_KIND) return false;
        found = x;
        return true;
    });
    if (found == 0) return void(ctx.v0() = 0);
    set(found, cbind::owner, u8{1});
    wr32(found + cbind::value, v);
    if (const u32 e = gcall<entry::console_find_hash>(ctx, h)) set(e, cvar::value, found + cbind::value);
    ctx.v0() = 1;
}

// a0 object: gives its name up; an owner hands the variable on or removes it.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_release) {
    const u32 obj = ctx.a0();
    if (get(obj, cbind::name) == 0) return;
    const u32 h = get(obj, cbind::hash);
    set(obj, cbind::hash, 0u);
    if (get(obj, cbind::owner) == 1) {
        set(obj, cbind::owner, u8{0});
        if (gcall<entry::console_binding_hand_over>(ctx, h, rd32(obj + cbind::value)) == 0) {
            GuestFrame frame(ctx, 2 * NAME_UNITS);
            gcall<entry::console_remove_variables>(ctx, wide_name(obj, frame.at(0)), 0u);
        }
    }
    gcall<entry::cxx_operator_delete_array>(ctx, get(obj, cbind::name));
    set(obj, cbind::name, 0u);
    set(obj, cbind::kind, NO_KIND);
}

// a0 UTF-16 name, a1 kind, a2 descriptor, a3 user word: game code registers a name that an
// owning binding holds; the console entry is pointed at the code's storage and limits and the
// binding becomes a follower. v0 = 1 when that happened. (The console's add calls this.)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_variable_rebind) {
    const u32 name = ctx.a0(), d = ctx.a2(), user = ctx.a3();
    const i32 kind = (i32)ctx.a1();
    const auto take_over = [&]() -> u32 {
        if (name == 0 || rd16(name) == 0 || kind == NO_KIND) return 0;
        GuestFrame frame(ctx, NAME_UNITS);
        const std::string narrow = console::narrow(name, NAME_UNITS - 1);
        for (u32 i = 0; i < narrow.size(); ++i) wr8(frame.at(i), (u8)narrow[i]);
        wr8(frame.at((u32)narrow.size()), 0);
        const u32 h = gcall<entry::hash_path>(ctx, frame.at(0));
        if (h == 0) return 0;
        u32 owner = 0;
        each_binding(ctx, [&](u32 x) {
            if (get(x, cbind::hash) != h || get(x, cbind::owner) != 1 || get(x, cbind::kind) == NO_KIND) return false;
            owner = x;
            return true;
        });
        if (owner == 0) return 0;
        const u32 e = gcall<entry::console_find_hash>(ctx, h);
        if (e == 0) return 0;
        set(e, cvar::transient, user);
        set(e, cvar::value, get(d, cvalue::value));
        set(e, cvar::kind, kind);
        set(e, cvar::minimum, get(d, cvalue::minimum));
        set(e, cvar::maximum, get(d, cvalue::maximum));
        set(e, cvar::permissions, get(d, cvalue::permissions));
        set(owner, cbind::owner, u8{0});
        return 1;
    };
    ctx.v0() = take_over();
}

// a0 object, a1 the 8-byte edit: operation byte, three zero bytes, f32 operand.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_apply_edit) {
    const u32 obj = ctx.a0(), p = ctx.a1();
    if (get(obj, cbind::kind) == NO_KIND) return;
    const u32 e = gcall<entry::console_find_hash>(ctx, get(obj, cbind::hash));
    if (e == 0 || get(e, cvar::locked) != 0) return;
    if (get(e, cvar::permissions) != 0 && !console::allowed(ctx, get(e, cvar::permissions))) return;
    const float x = rdf(p + 4);
    switch (rd8(p)) {
    case OP_SET: gcall<entry::console_var_set>(ctx, e, x); break;
    case OP_ADD: gcall<entry::console_var_add>(ctx, e, x); break;
    case OP_SCALE: gcall<entry::console_var_scale>(ctx, e, x); break;
    case OP_TOGGLE: gcall<entry::console_var_toggle>(ctx, e); break;
    default: break;
    }
}

// a0 object, a1 message: an edit is applied when it carries its 8 bytes and taken either way;
// other kinds go to the replicated base.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_binding_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (m != 0 && get(m, netmsg::kind) == KIND_EDIT) {
        if (netmsg::payload_holds(m, 8)) gcall<entry::console_binding_apply_edit>(ctx, obj, get(m, netmsg::payload));
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = gcall<entry::replicated_dispatch_message>(ctx, root_of(obj), m);
}
