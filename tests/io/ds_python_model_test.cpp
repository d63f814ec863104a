// tests/io/ds_python_model_test.cpp: the containers against python3 models. Each test draws a
// random run of operations, applies it to the container, and hands the same run to a python
// model (a dict for maps, lists, collections.deque, heapq, numpy arrays for grids) that prints
// what every operation must answer; the two transcripts must match line for line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/ds_grid.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_priority.h"
#include "io/ds_queue.h"
#include "io/ds_stack.h"
#include "io/value_compare.h"
#include "runtime/random.h"
#include "runtime/text.h"
#include "tests/io/python_peer.h"

namespace {

// ---- Values and their transcript form ---------------------------------------------------

// A key or value description: r real (by its bits), b bool, i int32, l int64, s text (hex bytes),
// u undefined.
struct Val {
    // Picks which of the other fields holds the payload: r and b use real, i and l use integer, s
    // uses text. The letter is also the prefix of the value's transcript form, so it must agree
    // with the python side's decode and encode.
    char kind;
    // Holds a bool too, as 1.0 or 0.0.
    double real = 0;
    int64_t integer = 0;
    std::string text;
};

Val R(double d) { return {'r', d, 0, {}}; }
Val B(bool b) { return {'b', b ? 1.0 : 0.0, 0, {}}; }
Val I(int32_t i) { return {'i', 0, i, {}}; }
Val L(int64_t i) { return {'l', 0, i, {}}; }
// The text is copied up to its first zero byte, and t must not be null, since a std::string cannot
// be built from a null pointer.
Val S(const char* t) { return {'s', 0, 0, t}; }

// Writes two lowercase hex digits per byte up to the terminating zero, so "key" becomes 6b6579 and
// an empty text becomes nothing. Hex keeps spaces and line breaks out of the operation lines,
// which the model splits at whitespace.
std::string hex_bytes(const char* t)
{
    std::string out;
    char buf[3];
    // The bytes are read as unsigned because a negative char would be widened with its sign and
    // print as ffffffxx, of which the three-byte buffer keeps only the first two digits.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(t); *p; ++p) {
        std::snprintf(buf, sizeof buf, "%02x", *p);
        out += buf;
    }
    return out;
}

// Compares reals by representation rather than by value, so that −0 and 0 stay apart and a NaN can
// match itself in the transcript. 1.0 gives r:3ff0000000000000.
std::string real_bits(double d)
{
    uint64_t bits;
    // memcpy reads the bits without breaking the aliasing rules that a pointer cast would break.
    std::memcpy(&bits, &d, sizeof bits);
    char buf[32];
    std::snprintf(buf, sizeof buf, "r:%016" PRIx64, bits);
    return buf;
}

// The form in which a value is sent to the model. It has to agree with the ScriptValue overload
// below, because the model echoes these tokens and the test prints the container's answer through
// that overload.
std::string encode(const Val& v)
{
    switch (v.kind) {
    case 'r': return real_bits(v.real);
    case 'b': return v.real != 0 ? "b:1" : "b:0";
    case 'i': case 'l': return std::string(1, v.kind) + ":" + std::to_string(v.integer);
    case 's': return "s:" + hex_bytes(v.text.c_str());
    }
    return "?";
}

// The form in which a container's answer enters the transcript. It reads the kind stored in the
// value, so a container that changed an int32 into a real would fail even where the two compare
// equal.
std::string encode(const ScriptValue* v)
{
    // A null pointer means the container had nothing to give; the models print the same "-" for a
    // missing key or an empty container.
    if (!v) return "-";
    switch (value_kind(v)) {
    case VALUE_REAL: return real_bits(v->real);
    case VALUE_BOOL: return v->real != 0 ? "b:1" : "b:0";
    case VALUE_INT32: return "i:" + std::to_string(v->i32);
    case VALUE_INT64: return "l:" + std::to_string(v->i64);
    // A string value without a text block prints like an empty string.
    case VALUE_STRING: return "s:" + hex_bytes(v->text ? v->text->text : "");
    case VALUE_UNDEFINED: return "u";
    }
    return "?";
}

// A released script value holding v; the caller clears it.
ScriptValue make(const Val& v)
{
    ScriptValue s;
    // The value is put in the released state before a setter writes to it.
    value_set_released(&s);
    switch (v.kind) {
    case 'r': value_set_real(&s, v.real); break;
    case 'b': value_set_bool(&s, v.real != 0); break;
    case 'i': value_set_int32(&s, static_cast<int32_t>(v.integer)); break;
    case 'l': value_set_int64(&s, v.integer); break;
    case 's': value_set_string(&s, v.text.c_str()); break;
    }
    return s;
}

// Holds a made value for the length of one operation.
struct Made {
    // The value lives until the end of the enclosing block, so the container call and the encoding
    // of its answer both happen while it is held.
    explicit Made(const Val& v) : value(make(v)) {}
    ~Made() { value_clear(&value); }
    ScriptValue value;
    // Overloads address-of, so that &key passes a const ScriptValue* straight to the container
    // functions. Reaching the ScriptValue itself for a change has to go through the value member.
    const ScriptValue* operator&() const { return &value; }
};

// Runs the model with the operations on its standard input; the model's transcript must equal
// the container's, compared line by line so that a failure shows the first differing answer.
void expect_same_transcript(const std::string& model, const std::string& ops, const std::string& ours)
{
    // The model runs once over the whole list of operations, after the container has finished its
    // own run; neither side sees the other's answers.
    const std::string theirs = python_peer::run(model, ops);
    std::istringstream a(ours), b(theirs);
    std::string la, lb, before;
    for (int line = 1;; ++line) {
        // Both streams are read before either is tested, so a transcript that stops early shows up
        // as "<end>" against the other side's next line instead of passing unnoticed.
        const bool ha = static_cast<bool>(std::getline(a, la));
        const bool hb = static_cast<bool>(std::getline(b, lb));
        if (!ha && !hb) break;
        // A failed assertion returns from this helper only; the tests go on after the call and
        // still release their containers.
        ASSERT_EQ(ha ? la : "<end>", hb ? lb : "<end>") << "answer " << line << ", after: " << before;
        // At this point both sides agree on the line, so it serves as the last good answer in the
        // next failure message.
        before = la;
    }
}

// ---- The python side's shared part: decoding, the comparison and the key hash ----------

const char* const kPrelude = R"PY(
import sys, os, struct, math, collections, heapq
sys.path.insert(0, os.path.join(os.environ["PLAYER_SOURCE_DIR"], "tests/runtime/fixtures"))
M = 0xFFFFFFFF

def rotl(x, r): return ((x << r) | (x >> (32 - r))) & M

def murmur3(data, seed=0):
    c1, c2 = 0xcc9e2d51, 0x1b873593
    h = seed
    n = len(data)
    for i in range(n // 4):
        k = struct.unpack_from("<I", data, 4 * i)[0]
        k = rotl((k * c1) & M, 15)
        h ^= (k * c2) & M
        h = (rotl(h, 13) * 5 + 0xe6546b64) & M
    tail = data[n // 4 * 4:]
    k = 0
    if len(tail) >= 3: k ^= tail[2] << 16
    if len(tail) >= 2: k ^= tail[1] << 8
    if len(tail) >= 1:
        k ^= tail[0]
        h ^= (rotl((k * c1) & M, 15) * c2) & M
    h ^= n
    h ^= h >> 16; h = (h * 0x85ebca6b) & M
    h ^= h >> 13; h = (h * 0xc2b2ae35) & M
    return h ^ (h >> 16)

def murmur3_verification():
    key = bytes(range(256))
    hashes = b"".join(struct.pack("<I", murmur3(key[:i], 256 - i)) for i in range(256))
    return murmur3(hashes)

assert murmur3_verification() == 0xB0F57EE3, "the model's MurmurHash3 is not the published one"

def decode(t):
    if t == "u": return ("u", None)
    kind, body = t.split(":", 1)
    if kind == "r": return ("r", struct.unpack("<d", struct.pack("<Q", int(body, 16)))[0])
    if kind == "s": return ("s", bytes.fromhex(body))
    return (kind, int(body))

def encode(v):
    kind, x = v
    if kind == "u": return "u"
    if kind == "r": return "r:%016x" % struct.unpack("<Q", struct.pack("<d", x))[0]
    if kind == "s": return "s:" + x.hex()
    return "%s:%d" % (kind, x)

def real(x): return ("r", float(x))

def key_bytes(v):
    kind, x = v
    if kind == "s": return x
    return struct.pack("<d", float(x))

def key_hash(v): return murmur3(key_bytes(v))

import re
REAL_PREFIX = re.compile(rb"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
INT_PREFIX = re.compile(rb"\s*[+-]?\d+")

def parse_real(t):
    m = REAL_PREFIX.match(t)
    return float(m.group(0)) if m else None

def parse_int(t):
    m = INT_PREFIX.match(t)
    return int(m.group(0)) if m else None

def parse_bool(t):
    d = parse_real(t)
    if d is not None: return d > 0.5
    if t.lower() == b"true": return True
    if t.lower() == b"false": return False
    return None

def f32(x):
    if math.isnan(x) or math.isinf(x): return x
    if abs(x) >= 3.4028235677973366e38: return math.copysign(math.inf, x)
    return struct.unpack("<f", struct.pack("<f", x))[0]

def trunc64(x):
    return int(x) if (not math.isnan(x) and -2.0**63 <= x < 2.0**63) else -2**63

def equal(a, b):
    """The container comparison at tolerance 0 answers 0 (equal)."""
    ka, x = a
    kb, y = b
    if ka in "rb" and kb in "rb": return x == y
    if (ka, kb) in (("r", "i"), ("i", "r")): return f32(float(x)) == f32(float(y))
    if ka in "il" and kb in "il": return x == y
    if ka == "r" and kb == "l": return trunc64(x) == y
    if ka == "l" and kb in "rb": return x == trunc64(y)
    if ka == "b" and kb in "il": return trunc64(x) == y
    if ka == "i" and kb == "b": return x == trunc64(y)
    if ka == "u" and kb == "u": return True
    if ka == "s" and kb == "s": return x == y
    if ka == "s" and kb in "rbil": return equal(b, a)
    if ka in "rbil" and kb == "s":
        if ka == "r":
            p = parse_real(y)
            return p is not None and x - p == 0
        if ka == "b":
            p = parse_bool(y)
            return p is not None and trunc64(x) == int(p)
        p = parse_int(y)
        width = 32 if ka == "i" else 64
        return p is not None and (x - p) % (1 << width) == 0
    return False

def ops():
    for line in sys.stdin.read().splitlines():
        yield line.split()

out = []
def say(*parts): out.append(" ".join(str(p) for p in parts))
def num(x): return "%.17g" % (x + 0.0)
)PY";

// Joins the shared prelude, one test's body and the final print. The bodies only collect answers
// through say, so nothing is printed until the operations have run out. The leading line break
// puts print at column 0, outside the body's loop.
std::string model(const char* body) { return std::string(kPrelude) + body + "\nprint('\\n'.join(out))\n"; }

// Runs a test with the global comparison tolerance at 0, because the model's equal is written for
// that tolerance only; with a wider one, neighbouring reals would be equal to the container and
// different to python.
struct EpsilonZero : testing::Test {
    void SetUp() override
    {
        saved = g_value_epsilon;
        g_value_epsilon = 0;
    }
    // GoogleTest calls this even when the test body ended in a fatal failure, so later tests get
    // the earlier tolerance back.
    void TearDown() override { g_value_epsilon = saved; }
    double saved = 0;
    // A fixed seed, and GoogleTest builds a new fixture for each test, so a test draws the same
    // run whichever tests ran before it.
    std::mt19937 rng{20261214};
    // Gives 0 to n − 1. n must be above zero, since the remainder by zero is undefined; callers
    // whose range follows a size add a constant to it or test it first. The remainder is used
    // instead of a standard distribution because distributions may give different numbers in
    // different standard libraries.
    int pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
};

// ---- Maps ------------------------------------------------------------------------------

// Keys from every kind a map meets, with values that compare equal across kinds (1, 1.0, true,
// "1"-like texts), −0 beside 0, infinities, integers beside 2^53 where the real rounds, and NaN.
std::vector<Val> map_key_pool()
{
    // 2^53, from which doubles are two apart: 9007199254740993 becomes 9007199254740992 as a real.
    // The model hashes a number through its real form, so these two int64 keys share a hash and
    // only the comparison keeps them apart.
    const double p53 = 9007199254740992.0;
    const double inf = std::numeric_limits<double>::infinity();
    // In the model 5.0, int32 5 and int64 5 are one key, as hash and value agree. The text "5" is
    // another, because a text is hashed by its bytes. 0 and −0 are two keys although they compare
    // equal, since their eight bytes, and so their hashes, differ.
    return {R(0.0), R(-0.0), R(1.0), R(2.5), R(-7.25), R(5.0), R(-3.0), R(2.0), R(inf), R(-inf), R(1e300),
            R(p53), R(p53 + 2), R(16777217.0), R(std::numeric_limits<double>::quiet_NaN()),
            I(0), I(1), I(5), I(-3), I(2), I(16777217), I(INT32_MAX), I(INT32_MIN),
            L(9007199254740991LL), L(9007199254740992LL), L(9007199254740993LL), L(9007199254740994LL),
            L(-9007199254740993LL), L(5), B(false), B(true),
            S(""), S("a"), S("b"), S("key"), S("5"), S("-3"), S("2.5"), S("true"), S("1e3")};
}

// Keeps a dict but answers walks in table order: by hash & mask, then by a sequence number given
// on insertion. Set and replace keep that number, while delete and insert again moves the key to
// the end of its bucket. The mask is fixed by the first line and never grows. Set changes the
// value only; replace also stores the new key, so int32 1 put over real 1.0 shows as i:1 in later
// walks. Each NaN gets a fresh identity, so it is inserted every time and never found.
const char* const kMapModel = R"PY(
mask = None
seq = 0
entries = {}          # (hash, identity) -> [seq, hash, key, value]
nan_serial = 0

def identity(v):
    """What makes two keys one: the hash, then the comparison (NaN never equals anything)."""
    global nan_serial
    kind, x = v
    if kind == "s": return ("s", x)
    if kind == "r":
        if math.isnan(x):
            nan_serial += 1
            return ("nan", nan_serial)
        if math.isinf(x): return ("inf", x)
        return int(x) if x == int(x) else x
    return int(x)

def order():
    return sorted(entries.values(), key=lambda e: ((e[1] & mask), e[0]))

def walk(start, step):
    seen = []
    e = start
    n = len(entries)
    while e is not None and len(seen) <= n:
        seen.append(encode(e[2]))
        e = step(e[2])
    return seen

def following(k, offset):
    o = order()
    for i, e in enumerate(o):
        if equal(k, e[2]):
            j = i + offset
            return o[j] if 0 <= j < len(o) else None
    return None

for op in ops():
    if op[0] == "buckets":
        mask = int(op[1]) - 1
        continue
    if op[0] == "walk":
        o = order()
        say("F", *walk(o[0] if o else None, lambda k: following(k, 1)))
        say("B", *walk(o[-1] if o else None, lambda k: following(k, -1)))
        continue
    k = decode(op[1])
    h = key_hash(k)
    ident = (h, identity(k))
    e = entries.get(ident)
    if op[0] == "get":
        say(encode(e[3]) if e else "-", len(entries))
        continue
    if op[0] == "del":
        if e: del entries[ident]
        say(1 if e else 0, len(entries))
        continue
    v = decode(op[2])
    if op[0] == "ins":
        if not e:
            entries[ident] = [seq, h, k, v]
            seq += 1
        say(0 if e else 1, len(entries))
    elif op[0] == "set":
        if e: e[3] = v
        else:
            entries[ident] = [seq, h, k, v]
            seq += 1
        say(1 if e else 0, len(entries))
    elif op[0] == "rep":
        if e:
            old = e[3]
            e[2], e[3] = k, v
        else:
            old = v
            entries[ident] = [seq, h, k, v]
            seq += 1
        say(encode(old), len(entries))
)PY";

// Every node sits in bucket hash & mask under the hash of its key, chains link both ways, and
// the chains hold count nodes.
void expect_buckets_sound(const DsMap* map, const std::string& after)
{
    const DsMapTable* t = map->table;
    int32_t nodes = 0;
    // The mask is the bucket count less one, so the bound is inclusive: mask 15 covers buckets 0
    // to 15.
    for (int32_t b = 0; b <= t->mask; ++b) {
        // Trails one node behind n. After the loop it is the last node, or null for an empty
        // bucket, and the tail must equal it in both cases.
        const DsMapNode* prev = nullptr;
        for (const DsMapNode* n = t->buckets[b].head; n; prev = n, n = n->next, ++nodes) {
            // The hash is worked out again from the stored key, which catches a node whose key was
            // changed without its hash.
            ASSERT_EQ(n->hash, value_hash(&n->entry.key)) << after;
            ASSERT_EQ(static_cast<int32_t>(n->hash & static_cast<uint32_t>(t->mask)), b) << after;
            ASSERT_EQ(n->prev, prev) << after;
        }
        ASSERT_EQ(t->buckets[b].tail, prev) << after;
    }
    // Catches a node that was unlinked but still counted, or linked without being counted.
    ASSERT_EQ(nodes, t->count) << after;
}

// Walks by key as a script would, handing the key just reached back to the map to get its
// neighbour. The model's walk looks that key up by comparison alone, so a NaN key, which equals
// nothing, ends the line there.
std::string map_walk(DsMap* map, bool forward)
{
    std::string line = forward ? "F" : "B";
    DsMapEntry* e = forward ? ds_map_first_key(map) : ds_map_last_key(map);
    // The cap is needed because keys that compare equal can send a walk back: after the text "5"
    // the lookup may stop at the real 5 earlier in the order and go round for ever. Both sides
    // stop after size + 1 keys, so even a circling walk gives the same line.
    for (int steps = 0; e && steps <= ds_map_size(map); ++steps) {
        line += " " + encode(&e->key);
        e = forward ? ds_map_next_key(map, &e->key) : ds_map_prev_key(map, &e->key);
    }
    return line;
}

// The parameter is the bucket count. It must be a power of two, because the bucket is chosen with
// hash & (count − 1).
class MapModel : public EpsilonZero, public testing::WithParamInterface<int32_t> {};

TEST_P(MapModel, RandomRunsMatchADictAndTheHashOrder)
{
    const int32_t buckets = GetParam();
    const std::vector<Val> keys = map_key_pool();
    DsMap* map = ds_map_new_detached(buckets);
    // The first line gives the model its mask and produces no answer, so ours starts empty.
    std::string ops = "buckets " + std::to_string(buckets) + "\n", ours;
    for (int step = 0; step < 1500; ++step) {
        const Val& k = keys[pick(static_cast<int>(keys.size()))];
        // Two values in three are reals from 0 to 999, the rest short texts, so an overwritten
        // value can nearly always be told from its successor.
        const Val v = pick(3) ? R(pick(1000)) : S(("v" + std::to_string(pick(1000))).c_str());
        const Made key(k), value(v);
        const int what = pick(100);
        std::string line;
        // Every hundredth step walks the map both ways instead of changing it. The draws above
        // have been made by then, so the walk merely replaces that step's operation.
        if (step % 100 == 99) {
            ops += "walk\n";
            ours += map_walk(map, true) + "\n" + map_walk(map, false) + "\n";
            continue;
        }
        if (what < 35) {
            ops += "ins " + encode(k) + " " + encode(v) + "\n";
            // Insert answers 1 when the key was new and leaves an existing entry alone. Set,
            // below, answers 1 when the key was already there, so the two flags have opposite
            // senses.
            line = ds_map_insert(map, &key, &value) ? "1" : "0";
        } else if (what < 50) {
            ops += "set " + encode(k) + " " + encode(v) + "\n";
            line = ds_map_set(map, &key, &value) ? "1" : "0";
        } else if (what < 62) {
            ops += "rep " + encode(k) + " " + encode(v) + "\n";
            // Receives the value that was replaced. For a key not yet in the map the expected
            // answer is the new value itself, which the model mirrors with old = v.
            ScriptValue old;
            value_set_released(&old);
            ds_map_replace(map, &key, &value, &old);
            line = encode(&old);
            value_clear(&old);
        } else if (what < 80) {
            ops += "del " + encode(k) + "\n";
            line = ds_map_delete(map, &key) ? "1" : "0";
        } else {
            ops += "get " + encode(k) + "\n";
            // A NaN key must come back as null here even after it has been inserted, because no
            // stored key equals it.
            const DsMapEntry* e = ds_map_find(map, &key);
            line = e ? encode(&e->value) : "-";
        }
        ours += line + " " + std::to_string(ds_map_size(map)) + "\n";
        // Checked after every operation, so a damaged chain is reported at the step that damaged
        // it and not at the next walk.
        expect_buckets_sound(map, "step " + std::to_string(step));
        // The assertions in the helper leave only the helper, so the loop has to look for the
        // failure itself. It breaks instead of returning so that the map is still freed.
        if (HasFatalFailure()) break;
    }
    ops += "walk\n";
    ours += map_walk(map, true) + "\n" + map_walk(map, false) + "\n";
    expect_same_transcript(model(kMapModel), ops, ours);
    ds_map_delete_handle(map);
}

// None of the draws depend on the map's state, so both counts get the same operations. The pool
// has 40 keys: with 16 buckets chains must form once more than 16 entries are live, while 256
// spreads them out and gives another walk order.
INSTANTIATE_TEST_SUITE_P(Buckets, MapModel, testing::Values(16, 256));

// ---- Lists, stacks, queues and priority queues -------------------------------------------

const char* const kListModel = R"PY(
store, count = [], 0
def grow_to(n): store.extend([real(0)] * (n - len(store)))
def cap(): return len(store)
for op in ops():
    what = op[0]
    result = "."
    if what == "add":
        if count >= cap(): grow_to(count + (16 if cap() < 128 else cap() >> 3))
        store[count] = decode(op[1]); count += 1
    elif what == "ins":
        i = int(op[1])
        if 0 <= i <= count:
            if count >= cap(): grow_to(count + 16)
            store[i + 1:count + 1] = store[i:count]
            store[i] = decode(op[2]); count += 1
    elif what == "rep":
        i = int(op[1])
        if 0 <= i < count: store[i] = decode(op[2])
    elif what == "set":
        i = int(op[1])
        if i >= count:
            count = i + 1
            if count >= cap(): grow_to(count + 16)
        result = encode(store[i])
        store[i] = decode(op[2])
    elif what == "del":
        i = int(op[1])
        if 0 <= i < count:
            del store[i]
            store.insert(count - 1, real(0)); count -= 1
    elif what == "find":
        v = decode(op[1])
        result = next((i for i in range(count) if equal(store[i], v)), -1)
    elif what == "clear":
        store[:count] = [("u", None)] * count; count = 0
    elif what == "dump":
        say(*[encode(v) for v in store])
        continue
    say(result, count, cap())
)PY";

// Prints up to capacity, not count, so the slots behind the end are compared too. The model holds
// them as real 0 when fresh or vacated by a delete, and as undefined after a clear.
std::string list_dump(const DsList* l)
{
    std::string line;
    for (int32_t i = 0; i < l->capacity; ++i) line += (i ? " " : "") + encode(&l->items[i]);
    return line;
}

// Adds values from a small range, so that finds hit and duplicates are common: reals 0 to 29,
// texts t0 to t29, and one time in ten the text "5". That text equals the real 5 in the
// comparison, so a find for one may answer the index of the other.
struct ListModel : EpsilonZero {
    Val random_value()
    {
        const int k = pick(10);
        if (k < 6) return R(pick(30));
        if (k < 9) return S(("t" + std::to_string(pick(30))).c_str());
        return S("5");
    }
};

// Appends run the capacities 16 … 128, 144, 162, 182, 204; then insert, replace, set (past the
// end, over slots a delete vacated or a clear left undefined), delete, find and clear at random,
// with every index edge, the whole storage compared every 25 operations.
TEST_F(ListModel, RandomRunsMatchAPythonListAndItsStorage)
{
    DsList* l = ds_list_new_detached();
    std::string ops, ours;
    // Adds count and capacity to each answer, which makes the growth steps part of what must
    // match.
    auto answer = [&](const std::string& r) {
        ours += r + " " + std::to_string(l->count) + " " + std::to_string(l->capacity) + "\n";
    };
    for (int step = 0; step < 1600; ++step) {
        const Val v = random_value();
        const Made value(v);
        // The first 210 steps only append. Under the model's rule a full list grows by 16 below
        // capacity 128 and by an eighth from there on: 128 + 16 = 144, then 144 + 18 = 162. The
        // 205th append finds 204 slots full and goes to 229.
        const int what = step < 210 ? 0 : pick(100);
        // A dump comes in addition to the step's operation and before it, so it shows the state
        // that the previous step left.
        if (step % 25 == 24) {
            ops += "dump\n";
            ours += list_dump(l) + "\n";
        }
        if (what < 35) {
            ops += "add " + encode(v) + "\n";
            ds_list_add(l, &value);
            answer(".");
        } else if (what < 50) {
            // Ranges from −1 to count + 1. Insertion at count appends; the two outermost indexes
            // must change nothing.
            const int i = pick(l->count + 3) - 1;
            ops += "ins " + std::to_string(i) + " " + encode(v) + "\n";
            ds_list_insert(l, i, &value);
            answer(".");
        } else if (what < 58) {
            // Ranges from −1 to count, so here count itself is already outside and must be
            // ignored, unlike for an insert.
            const int i = pick(l->count + 2) - 1;
            ops += "rep " + std::to_string(i) + " " + encode(v) + "\n";
            ds_list_replace(l, i, &value);
            answer(".");
        } else if (what < 70) {
            // Ranges from 0 to count + 19. A set past the end makes count i + 1, and the slots
            // between join the list with what they held. The storage grows as soon as the new
            // count reaches the capacity, not only when it passes it: with capacity 32, setting
            // index 30 keeps 32, while index 31 gives count 32 and capacity 48.
            const int i = pick(l->count + 20);
            ops += "set " + std::to_string(i) + " " + encode(v) + "\n";
            ScriptValue old;
            value_set_released(&old);
            EXPECT_TRUE(ds_list_set(l, i, &value, &old));
            // The old value is the slot's former content even when the slot lay past the end, so
            // leftover zeros and undefined values show up here. It must be encoded before the
            // clear below.
            answer(encode(&old));
            value_clear(&old);
        } else if (what < 87) {
            const int i = pick(l->count + 2) - 1;
            ops += "del " + std::to_string(i) + "\n";
            ds_list_delete(l, i);
            answer(".");
        } else if (what < 98) {
            ops += "find " + encode(v) + "\n";
            // The answer is the first matching index, or −1 if there is none.
            answer(std::to_string(ds_list_find_index(l, &value)));
        } else {
            ops += "clear\n";
            ds_list_clear(l);
            answer(".");
        }
    }
    expect_same_transcript(model(kListModel), ops, ours);
    ds_list_free(l);
}

// At tolerance 0 an ascending sort equals python's sorted (stable: −0 and 0 keep their order)
// and a descending one equals reversed(sorted(...)), equal elements reversed.
TEST_F(ListModel, SortsMatchSortedAndItsReverse)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The zeros matter most: −0 and 0 are equal in the ordering but differ in the transcript, so
    // they alone reveal the order in which a sort leaves equal elements.
    const double pool[] = {-inf, inf, -0.0, 0.0, 0.5, -2.5, 1e300, -1e-300};
    std::string ops, ours;
    for (bool ascending : {true, false}) {
        DsList* l = ds_list_new_detached();
        std::string line = ascending ? "up" : "down";
        for (int i = 0; i < 300; ++i) {
            // One value in three comes from the pool and the rest are whole numbers from −20 to
            // 20, which leaves many ties among 300 elements.
            const Val v = pick(3) ? R(pick(41) - 20) : R(pool[pick(8)]);
            line += " " + encode(v);
            const Made value(v);
            ds_list_add(l, &value);
        }
        ops += line + "\n";
        ds_list_sort(l, ascending);
        std::string sorted;
        for (int32_t i = 0; i < l->count; ++i) sorted += (i ? " " : "") + encode(&l->items[i]);
        ours += sorted + "\n";
        ds_list_free(l);
    }
    // For the input −0, 0 an ascending sort must answer −0, 0 and a descending one 0, −0. A stable
    // descending sort would keep −0 first and fail.
    expect_same_transcript(model(R"PY(
for op in ops():
    values = [decode(t) for t in op[1:]]
    ordered = sorted(values, key=lambda v: v[1])
    say(*[encode(v) for v in (ordered if op[0] == "up" else reversed(ordered))])
)PY"),
                           ops, ours);
}

// A seeded shuffle equals a python model of its 8 × count pairs of draws on the published
// generator.
TEST_F(ListModel, ShuffleMatchesTheDrawModel)
{
    // The model takes its draws from well512, so the run needs the mode in which seeding and
    // shuffling follow that generator.
    random_set_mode(false);
    // Covers seed 0, a negative seed, a single element (eight swaps of it with itself), an empty
    // list (no draws, so no remainder by zero) and a longer list.
    const std::pair<int32_t, int32_t> cases[] = {{0, 37}, {-123456789, 5}, {42, 1}, {7, 0}, {2026, 200}};
    std::string ops, ours;
    for (auto [seed, n] : cases) {
        DsList* l = ds_list_new_detached();
        for (int i = 0; i < n; ++i) {
            const Made v(R(i));
            ds_list_add(l, &v);
        }
        // Seeding comes directly before the shuffle, so the shuffle's first draw is the model's
        // first draw.
        random_seed(seed);
        ds_list_shuffle(l);
        ops += std::to_string(seed) + " " + std::to_string(n) + "\n";
        // The leading mark gives the empty list a line that is not blank.
        std::string line = "=";
        for (int32_t i = 0; i < l->count; ++i) line += " " + std::to_string(static_cast<int>(l->items[i].real));
        ours += line + "\n";
        ds_list_free(l);
    }
    // Each swap takes two draws modulo the count, first a and then b. For 5 elements that is 40
    // swaps from 80 draws, and one draw too many or too few would shift the rest of the run.
    expect_same_transcript(model(R"PY(
from well512_reference import seed_state, well512
for op in ops():
    seed, n = int(op[0]), int(op[1])
    items = list(range(n))
    draws = well512(seed_state(seed), 16 * n)
    for k in range(8 * n):
        a, b = draws[2 * k] % n, draws[2 * k + 1] % n
        items[a], items[b] = items[b], items[a]
    say("=", *items)
)PY"),
                           ops, ours);
}

// Stacks and queues against collections.deque: push, pop, top; enqueue, dequeue, head, tail and
// clear, with reads of empty containers.
TEST_F(ListModel, StacksAndQueuesMatchADeque)
{
    DsStack* st = ds_stack_new_detached();
    DsQueue* q = ds_queue_new_detached();
    std::string ops, ours;
    for (int step = 0; step < 3000; ++step) {
        const Val v = random_value();
        const Made value(v);
        // Adds outweigh removals, 22 to 16 in a hundred for either container, and the 3 in a
        // hundred that clear keep bringing both back to empty, so reads of empty containers recur.
        const int what = pick(100);
        std::string r;
        if (what < 22) {
            ops += "push " + encode(v) + "\n";
            ds_stack_push(st, &value);
            r = ".";
        } else if (what < 38) {
            ops += "pop\n";
            ScriptValue out;
            value_set_released(&out);
            // A false result means the stack was empty. The popped value belongs to this step and
            // is cleared once it has been encoded.
            r = ds_stack_pop(st, &out) ? encode(&out) : "-";
            value_clear(&out);
        } else if (what < 45) {
            ops += "top\n";
            r = encode(ds_stack_top(st));
        } else if (what < 67) {
            ops += "enq " + encode(v) + "\n";
            ds_queue_enqueue(q, &value);
            r = ".";
        } else if (what < 83) {
            ops += "deq\n";
            // Dequeue answers with a pointer, null for an empty queue, so the value is encoded at
            // once, before another call can touch the queue.
            r = encode(ds_queue_dequeue(q));
        } else if (what < 90) {
            ops += "head\n";
            r = encode(ds_queue_head(q));
        } else if (what < 97) {
            ops += "tail\n";
            r = encode(ds_queue_tail(q));
        } else {
            ops += "clear\n";
            ds_stack_clear(st);
            ds_queue_clear(q);
            r = ".";
        }
        // Both sizes go on every line, so an operation on one container that disturbed the other
        // would show.
        ours += r + " " + std::to_string(ds_stack_size(st)) + " " + std::to_string(ds_queue_size(q)) + "\n";
    }
    expect_same_transcript(model(R"PY(
stack, queue = collections.deque(), collections.deque()
for op in ops():
    what, r = op[0], "."
    if what == "push": stack.append(decode(op[1]))
    elif what == "pop": r = encode(stack.pop()) if stack else "-"
    elif what == "top": r = encode(stack[-1]) if stack else "-"
    elif what == "enq": queue.append(decode(op[1]))
    elif what == "deq": r = encode(queue.popleft()) if queue else "-"
    elif what == "head": r = encode(queue[0]) if queue else "-"
    elif what == "tail": r = encode(queue[-1]) if queue else "-"
    else: stack.clear(); queue.clear()
    say(r, len(stack), len(queue))
)PY"),
                           ops, ours);
    ds_stack_free(st);
    ds_queue_free(q);
}

// With distinct priorities the priority queue gives heapq's order for the minimum (and the
// mirrored order for the maximum); an empty queue answers real 0 from a delete and nothing
// from a find.
TEST_F(ListModel, PriorityQueuesWithDistinctPrioritiesFollowHeapq)
{
    DsPriorityQueue* pq = ds_priority_new_detached();
    // More priorities than the 2500 steps can use up, so next stays in range and no priority comes
    // twice. Equal priorities would leave the order open.
    std::vector<int> priorities(4000);
    for (int i = 0; i < 4000; ++i) priorities[i] = i - 2000;
    std::shuffle(priorities.begin(), priorities.end(), rng);
    size_t next = 0;
    std::string ops, ours;
    for (int step = 0; step < 2500; ++step) {
        const int what = pick(100);
        std::string r = ".";
        if (what < 45) {
            // The step number makes each value unique, which lets the model use the text itself to
            // tell whether an entry is still queued.
            const Val v = S(("v" + std::to_string(step)).c_str());
            // A quarter of a whole number is exact in a double, so the priorities stay distinct,
            // from −500 to 499.75.
            const Val p = R(priorities[next++] * 0.25);
            ops += "add " + encode(v) + " " + encode(p) + "\n";
            const Made value(v), priority(p);
            ds_priority_add(pq, &value, &priority);
        } else if (what < 80) {
            const bool max = what < 62;
            ops += max ? "dmax\n" : "dmin\n";
            ScriptValue out;
            value_set_released(&out);
            if (max) ds_priority_delete_max(pq, &out);
            else ds_priority_delete_min(pq, &out);
            r = encode(&out);
            value_clear(&out);
        } else {
            const bool max = what < 90;
            ops += max ? "fmax\n" : "fmin\n";
            r = encode(max ? ds_priority_find_max(pq) : ds_priority_find_min(pq));
        }
        ours += r + " " + std::to_string(ds_priority_size(pq)) + "\n";
    }
    // The model keeps one heap by priority and one by negated priority. A delete only takes the
    // value out of live; its copy in the other heap stays until it surfaces and is dropped. With
    // priorities 1 and 3, dmax finds −3 on top of high, and low skips the 3 when it gets there.
    expect_same_transcript(model(R"PY(
low, high, live = [], [], set()
def top(heap):
    while heap and heap[0][1] not in live: heapq.heappop(heap)
    return heap[0] if heap else None
for op in ops():
    what, r = op[0], "."
    if what == "add":
        v, p = op[1], decode(op[2])[1]
        live.add(v)
        heapq.heappush(low, (p, v))
        heapq.heappush(high, (-p, v))
    else:
        t = top(high if what[1:] == "max" else low)
        r = t[1] if t else ("r:%016x" % 0 if what[0] == "d" else "-")
        if t and what[0] == "d": live.discard(t[1])
    say(r, len(live))
)PY"),
                           ops, ours);
    ds_priority_free(pq);
}

// ---- Grids -------------------------------------------------------------------------------

const char* const kGridModel = R"PY(
import numpy as np
grids = {}
OPS = {"set": lambda a, v: v + 0 * a, "add": lambda a, v: a + v, "mul": lambda a, v: a * v}

def rect(g, x1, y1, x2, y2):
    h, w = g.shape
    x1, y1, x2, y2 = int(x1), int(y1), int(x2), int(y2)
    xa, xb = max(0, min(x1, x2)), min(w - 1, max(x1, x2))
    ya, yb = max(0, min(y1, y2)), min(h - 1, max(y1, y2))
    return (xa, xb, ya, yb)

def rect_walk(g, x1, y1, x2, y2):
    xa, xb, ya, yb = rect(g, x1, y1, x2, y2)
    return [(x, y) for x in range(xa, xb + 1) for y in range(ya, yb + 1)]

def disk_mask(g, x, y, r):
    h, w = g.shape
    rows, cols = np.mgrid[0:h, 0:w]
    return r * r >= (cols - x) ** 2 + (rows - y) ** 2

def disk_walk(g, x, y, r):
    m = disk_mask(g, x, y, r)
    h, w = g.shape
    return [(i, j) for i in range(w) for j in range(h) if m[j, i]]

def total(g, cells):
    s = 0.0
    for x, y in cells: s += g[y, x]
    return s

def pick(g, cells, better):
    if not cells: return "12345"
    best = g[cells[0][1], cells[0][0]]
    for x, y in cells[1:]:
        if better(g[y, x], best): best = g[y, x]
    return num(best)

def search(g, cells, v):
    for x, y in cells:
        if g[y, x] == v: return "1 %d %d" % (x, y)
    return "0 -1 -1"

for op in ops():
    what, gi = op[0], int(op[1])
    a = [float(t) for t in op[2:]]
    answer = "."
    if what == "new":
        grids[gi] = np.zeros((int(a[1]), int(a[0])))
    g = grids[gi]
    kind, _, fn = what.partition("_")
    if kind == "r" and fn in OPS:
        xa, xb, ya, yb = rect(g, *a[:4])
        if xa <= xb and ya <= yb:
            g[ya:yb + 1, xa:xb + 1] = OPS[fn](g[ya:yb + 1, xa:xb + 1], a[4])
    elif kind == "d" and fn in OPS:
        m = disk_mask(g, *a[:3])
        g[m] = OPS[fn](g[m], a[3])
    elif kind in "rd" and fn in ("sum", "mean", "min", "max", "find"):
        cells = rect_walk(g, *a[:4]) if kind == "r" else disk_walk(g, *a[:3])
        if fn == "sum": answer = num(total(g, cells))
        elif fn == "mean": answer = num(total(g, cells) / len(cells) if cells else 0.0)
        elif fn == "min": answer = pick(g, cells, lambda c, b: c < b)
        elif fn == "max": answer = pick(g, cells, lambda c, b: c > b)
        else: answer = search(g, cells, a[-1])
    elif kind == "copy":
        src = grids[int(a[0])]
        x1, y1, x2, y2, dx, dy = (int(t) for t in a[1:7])
        sx0, sx1, sy0, sy1 = rect(src, x1, y1, x2, y2)
        if dx < 0: sx0, dx = sx0 - dx, 0
        if dy < 0: sy0, dy = sy0 - dy, 0
        sx1 = min(sx1, sx0 + g.shape[1] - 1 - dx)
        sy1 = min(sy1, sy0 + g.shape[0] - 1 - dy)
        if sx0 <= sx1 and sy0 <= sy1:
            block = src[sy0:sy1 + 1, sx0:sx1 + 1].copy()
            nh, nw = block.shape
            g[dy:dy + nh, dx:dx + nw] = OPS[fn](g[dy:dy + nh, dx:dx + nw], block)
    elif what == "resize":
        w, h = int(a[0]), int(a[1])
        fresh = np.zeros((h, w))
        oh, ow = min(h, g.shape[0]), min(w, g.shape[1])
        fresh[:oh, :ow] = g[:oh, :ow]
        grids[gi] = g = fresh
    elif what == "sort":
        c = int(a[0])
        if 0 <= c < g.shape[1]:
            grids[gi] = g = g[np.argsort(g[:, c] if a[1] else -g[:, c], kind="stable")]
    say(answer, "|", *[num(v) for v in grids[0].flatten()])
)PY";

// Prints the cells row by row, matching numpy's flatten of an array shaped height by width. Adding
// 0.0 turns −0, which a multiplication by −1 produces from 0, into 0. A grid without cells gives
// an empty string, and the leading space of each cell matches the separator the model's say puts
// in.
std::string grid_dump(const DsGrid* g)
{
    std::string line;
    char buf[40];
    // The product is taken in 64 bits so that width times height cannot overflow a narrower type.
    for (int64_t i = 0; i < int64_t{g->width} * g->height; ++i) {
        std::snprintf(buf, sizeof buf, " %.17g", g->cells[i].real + 0.0);
        line += buf;
    }
    return line;
}

// Seventeen significant digits bring a double back exactly, so the model reads the same argument
// the container got, and equal texts mean equal numbers.
std::string num(double d)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d + 0.0);  // −0 prints as 0 on both sides
    return buf;
}

struct GridModel : EpsilonZero {
    std::string ops;
    // One argument with its separator; the model turns every token after the grid number into a
    // float, so indexes and flags may go through here as well.
    std::string a(double d) { return " " + num(d); }
};

// Random rectangles and disks, some partly or wholly outside: set, add, multiply, sums, means,
// minimum, maximum and value searches; region moves within one grid (overlapping both ways) and
// from another grid; resizes; stable row sorts by a column. numpy holds the model's grids.
TEST_F(GridModel, RandomRunsMatchNumpy)
{
    // The two grids differ in shape, so a copy that used the target's width to read the source
    // would pick the wrong cells.
    DsGrid* grids[2] = {ds_grid_new_detached(11, 8), ds_grid_new_detached(9, 7)};
    std::string ours;
    ops = "new 0 11 8\nnew 1 9 7\n";
    ours = ". |" + std::string(grid_dump(grids[0])) + "\n";
    // Doubles the line on purpose: the model answers both "new" operations and always prints grid
    // 0, so its first two lines are the same.
    ours += ours;
    // The order is tied to the operation codes: the calls below pass the index plus one, so set is
    // 1, add is 2 and mul is 3.
    const char* const op_names[] = {"set", "add", "mul"};
    const double factors[] = {-1, 2, 0.5};
    for (int step = 0; step < 1200; ++step) {
        DsGrid* g = grids[0];
        // The first 30 steps are region operations that alternate between the grids, which fills
        // grid 1. After that only grid 0 changes and grid 1 serves as a source, so a wrong cell in
        // it shows up once it is copied.
        const int what = step < 30 ? 0 : pick(100);
        const int gi = step < 30 ? step % 2 : 0;
        if (step < 30) g = grids[gi];
        const int w = g->width, h = g->height;
        // From four cells before the grid to three past its last column. It also works for width
        // 0, which a resize can produce. The corners are not put in order, so a region has to be
        // accepted whichever way round it is given.
        auto cx = [&] { return pick(w + 8) - 4; };
        auto cy = [&] { return pick(h + 8) - 4; };
        const double x1 = cx(), y1 = cy(), x2 = cx(), y2 = cy();
        // Centres go in half cells from −3 and radii in quarters from 0 to 4. These are exact in
        // binary, so a cell on the rim, where r² equals the squared distance, is decided alike on
        // both sides. Radius 0 covers one cell on a whole centre inside the grid and none on a
        // half one.
        const double dxc = pick(2 * w + 6) * 0.5 - 3, dyc = pick(2 * h + 6) * 0.5 - 3, r = pick(17) * 0.25;
        const int opi = pick(3);
        const double v = opi == 2 ? factors[pick(3)] : pick(19) - 9;
        const Made value(R(v));
        std::string answer = ".";
        std::string args = " " + std::to_string(gi) + a(x1) + a(y1) + a(x2) + a(y2);
        std::string dargs = " " + std::to_string(gi) + a(dxc) + a(dyc) + a(r);
        if (what < 25) {
            ops += std::string("r_") + op_names[opi] + args + a(v) + "\n";
            ds_grid_region_op(g, opi + 1, x1, y1, x2, y2, &value);
        } else if (what < 40) {
            ops += std::string("d_") + op_names[opi] + dargs + a(v) + "\n";
            ds_grid_disk_op(g, opi + 1, dxc, dyc, r, &value);
        } else if (what < 70) {
            const bool disk = what >= 55;
            // The 15 numbers of each shape, 40 to 54 and 55 to 69, give every one of the five
            // queries three chances.
            const int q = what % 5;
            const char* names[] = {"sum", "mean", "min", "max", "find"};
            // The line is left open here, because a find still has to add its target once that has
            // been chosen.
            ops += std::string(disk ? "d_" : "r_") + names[q] + (disk ? dargs : args);
            ScriptValue out;
            value_set_released(&out);
            // A marker: minimum and maximum must leave the output untouched when the area holds no
            // cell, and the model answers 12345 in that case.
            value_set_real(&out, 12345);
            Made target(R(v));
            // Half of the finds look for a value taken from some cell, so that hits are frequent.
            // The size tests come before the draws because pick cannot take 0 and an empty grid
            // has no cell to read.
            if (q == 4 && w > 0 && h > 0 && pick(2)) {
                // The held value is released before it is overwritten, as Made's destructor clears
                // only what is there at the end.
                value_clear(&target.value);
                target.value = make(R(g->cells[pick(w) + pick(h) * w].real));
            }
            switch (q) {
            case 0: answer = num(disk ? ds_grid_disk_sum(g, dxc, dyc, r) : ds_grid_region_sum(g, x1, y1, x2, y2)); break;
            case 1: answer = num(disk ? ds_grid_disk_mean(g, dxc, dyc, r) : ds_grid_region_mean(g, x1, y1, x2, y2)); break;
            case 2:
                if (disk) ds_grid_disk_min(g, dxc, dyc, r, &out);
                else ds_grid_region_min(g, x1, y1, x2, y2, &out);
                answer = num(out.real);
                break;
            case 3:
                if (disk) ds_grid_disk_max(g, dxc, dyc, r, &out);
                else ds_grid_region_max(g, x1, y1, x2, y2, &out);
                answer = num(out.real);
                break;
            default:
                // Three separate calls must describe the same cell. The search goes down each
                // column before moving right, so with matches at (2, 0) and (1, 5) the answer is 1
                // 1 5; without a match it is 0 -1 -1.
                if (disk)
                    answer = num(ds_grid_disk_value_exists(g, dxc, dyc, r, &target)) + " " +
                             num(ds_grid_disk_value_x(g, dxc, dyc, r, &target)) + " " +
                             num(ds_grid_disk_value_y(g, dxc, dyc, r, &target));
                else
                    answer = num(ds_grid_region_value_exists(g, x1, y1, x2, y2, &target)) + " " +
                             num(ds_grid_region_value_x(g, x1, y1, x2, y2, &target)) + " " +
                             num(ds_grid_region_value_y(g, x1, y1, x2, y2, &target));
            }
            ops += (q == 4 ? a(target.value.real) : std::string()) + "\n";
            value_clear(&out);
        } else if (what < 90) {
            const int src = pick(3) == 0 ? 1 : 0;
            // Targets start up to three cells before the grid. A negative offset cuts the source
            // instead: with dx −2 and a left edge of 1, copying starts at source column 3 and
            // lands in column 0.
            const double dx = pick(w + 6) - 3, dy = pick(h + 6) - 3;
            ops += std::string("copy_") + op_names[opi] + " 0 " + std::to_string(src) + a(x1) + a(y1) + a(x2) +
                   a(y2) + a(dx) + a(dy) + "\n";
            // Source and target can be the same grid. The model copies the block out first, so
            // overlapping moves must act as if the source had been read in full before the first
            // write.
            ds_grid_region_from_grid(g, opi + 1, grids[src], x1, y1, x2, y2, dx, dy);
        } else if (what < 94) {
            // Either size may become 0. Cells inside both the old and the new shape keep their
            // values, and added ones are 0.
            const int nw = pick(15), nh = pick(13);
            ops += "resize 0" + a(nw) + a(nh) + "\n";
            EXPECT_TRUE(ds_grid_resize(g, nw, nh));
        } else {
            // Ranges from −1 to w, and both of those ends must leave the grid as it was.
            const int column = pick(w + 2) - 1;
            const bool ascending = pick(2);
            ops += "sort 0" + a(column) + a(ascending) + "\n";
            // Whole rows move with the column's value. Rows that tie keep their order in a
            // descending sort too, since the model does a stable sort on the negated column; this
            // differs from the list sort, which reverses equal elements.
            ds_grid_sort(g, column, ascending);
        }
        // The whole grid follows every answer, even after a mere query, so a read that altered a
        // cell would be caught.
        ours += answer + " |" + grid_dump(grids[0]) + "\n";
    }
    expect_same_transcript(model(kGridModel), ops, ours);
    ds_grid_free(grids[0]);
    ds_grid_free(grids[1]);
}

}  // namespace
