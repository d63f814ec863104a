// tools/datafile/datafile_writer.cpp: builds game data files (and side files) from a description.
#include "tools/datafile/datafile_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <unordered_map>

namespace datafile {

namespace {

// Bytes of one chunk, with words whose final value depends on where texts
// and chunks land in the file.
struct Blob {
    // TEXT resolves through the text pool to a place in STRG, LOCAL to a place inside a named
    // chunk. Neither address is known until build() has laid the chunks out in order.
    enum class Fix { TEXT, LOCAL };
    // The word at pos is a zero placeholder until build() overwrites it. pos is relative to the
    // blob's own data, so a fixup stays valid wherever the chunk lands.
    struct Fixup {
        uint32_t pos;
        Fix kind;
        uint32_t text;       // TEXT: text id
        std::string chunk;   // LOCAL: tag of the chunk holding the target
        uint32_t offset;     // LOCAL: offset inside that chunk's data
    };
    std::vector<uint8_t> bytes;
    std::vector<Fixup> fixups;
    // Names for word positions relative to this blob. build() adds the chunk's place in the file
    // and copies them into the manifest.
    std::vector<std::pair<std::string, uint32_t>> fields;

    uint32_t size() const { return uint32_t(bytes.size()); }
    void resize(uint32_t n) { bytes.resize(n, 0); }
    // Writing past the end grows the blob and fills the gap with zeros, so callers may skip over
    // unused words and write fields in any order. The value goes out in the byte order of the
    // machine running the tool.
    void put_u32(uint32_t at, uint32_t v)
    {
        if (at + 4 > bytes.size()) bytes.resize(at + 4, 0);
        std::memcpy(bytes.data() + at, &v, 4);
    }
    void u32(uint32_t v) { put_u32(size(), v); }
    void field(const std::string& name, uint32_t at) { fields.emplace_back(name, at); }
};

// Texts shared by every chunk: stored once each, in the STRG chunk, as
// {uint32 length, bytes, 0}; a text offset points at the bytes.
struct TextPool {
    // An id is the index of the text in texts, and ids maps back from text to index. Both grow
    // together in intern(), so an id handed out once stays valid and equal texts share one id.
    std::unordered_map<std::string, uint32_t> ids;
    std::vector<std::string> texts;
    uint32_t intern(const std::string& s)
    {
        auto it = ids.find(s);
        if (it != ids.end()) return it->second;
        uint32_t id = uint32_t(texts.size());
        ids.emplace(s, id);
        texts.push_back(s);
        return id;
    }
};

// State shared by the chunk builders. One pool serves the whole file, so a text used by several
// chunks is stored once. A std::map keeps its elements in place when others are added, which lets
// build_code hold references to CODE, VARI and FUNC while creating the next one.
struct Builder {
    TextPool pool;
    std::map<std::string, Blob> blobs;

    // Reserves the word now and leaves the address to a fixup. An empty text is interned like
    // another, so its word ends up pointing at a zero-length entry rather than holding 0; callers
    // that want 0 use put_text_or_none.
    void put_text(Blob& b, uint32_t at, const std::string& s)
    {
        b.put_u32(at, 0);
        b.fixups.push_back({at, Blob::Fix::TEXT, pool.intern(s), "", 0});
    }
    // A text offset, 0 for the empty text (the readers' "none").
    void put_text_or_none(Blob& b, uint32_t at, const std::string& s)
    {
        if (s.empty())
            b.put_u32(at, 0);
        else
            put_text(b, at, s);
    }
    void put_local(Blob& b, uint32_t at, const std::string& chunk, uint32_t offset)
    {
        b.put_u32(at, 0);
        b.fixups.push_back({at, Blob::Fix::LOCAL, 0, chunk, offset});
    }
};

// Size reserved before the fields are written. From version 10 up it equals room_order_at(), so
// the room count follows the fixed part directly. For versions 8 and 9 the order starts at +100,
// beyond the 72 bytes, and put_u32 fills the words between with zeros.
uint32_t header_fixed_size(int version)
{
    if (version >= 14) return 128;
    if (version == 13) return 124;
    if (version == 12) return 120;
    if (version == 11) return 112;
    if (version >= 10) return 104;
    if (version >= 8) return 72;
    return 48;
}

// Offset of the room count word; the room indices follow it. A version 11 header with three rooms
// has the count at 112 and the rooms at 116, 120 and 124.
uint32_t room_order_at(int version)
{
    if (version <= 7) return 36;
    if (version <= 9) return 100;
    if (version == 10) return 104;
    if (version == 11) return 112;
    if (version == 12) return 120;
    if (version == 13) return 124;
    return 128;
}

void build_header(Builder& b, const HeaderDesc& h)
{
    Blob& g = b.blobs[h.tag];
    int v = h.format_version;
    // Must come before the two byte writes below, which index the vector directly and do not grow
    // it as put_u32 does.
    g.resize(header_fixed_size(v));
    g.bytes[0] = h.debug_off;
    g.bytes[1] = h.format_version;
    b.put_text_or_none(g, 4, h.overlay_text);
    b.put_text(g, 8, h.label);
    g.put_u32(12, uint32_t(h.last_instance));
    g.put_u32(16, uint32_t(h.last_tile));
    g.put_u32(20, h.game_id);
    for (int i = 0; i < 4; ++i) g.put_u32(24 + 4 * i, h.reserved[i]);
    // Format version 7 and older keep the room order from +36, over the words where later
    // versions keep the name and the systems word: those two are written only where the order
    // leaves them free (the name's offset is patched at link time, after the order is written).
    const uint32_t order_words = v <= 7 ? uint32_t(h.room_order.size()) : 0;
    if (order_words < 1) {
        b.put_text(g, 40, h.name);
        g.field("GEN.name", 40);
    }
    if (order_words < 2) g.put_u32(44, uint32_t(h.systems));
    g.field("GEN.label", 8);
    if (v >= 8) {
        g.put_u32(60, uint32_t(h.width));
        g.put_u32(64, uint32_t(h.height));
        g.put_u32(68, h.flags);
    }
    if (v >= 10) b.put_text_or_none(g, 100, h.caption);
    if (v >= 11) {
        // 64-bit values go out as two words, low half first. The cast to unsigned before the shift
        // keeps sign bits out of the high half's computation; a features value of -1 gives
        // 0xFFFFFFFF in both words.
        g.put_u32(104, uint32_t(uint64_t(h.value104)));
        g.put_u32(108, uint32_t(uint64_t(h.value104) >> 32));
    }
    if (v >= 12) {
        g.put_u32(112, uint32_t(uint64_t(h.features)));
        g.put_u32(116, uint32_t(uint64_t(h.features) >> 32));
    }
    if (v >= 13) g.put_u32(120, uint32_t(h.service_id));
    if (v >= 14) g.put_u32(124, uint32_t(h.debugger_port));
    uint32_t at = room_order_at(v);
    g.put_u32(at, uint32_t(h.room_order.size()));
    g.field("GEN.rooms", at);
    for (size_t i = 0; i < h.room_order.size(); ++i) g.put_u32(at + 4 + 4 * uint32_t(i), uint32_t(h.room_order[i]));
    uint32_t end = at + 4 + 4 * uint32_t(h.room_order.size());
    // The frame rate is stored as the raw bits of the float, 40 bytes after the last room. With
    // two rooms, end is 128 + 4 + 8 = 140 and the word lands at 180; growing the blob zeroes the
    // 40 bytes between.
    if (v >= 14 && h.systems >= 2) {
        uint32_t bits;
        std::memcpy(&bits, &h.frame_rate, 4);
        g.put_u32(end + 40, bits);
    }
}

// Both layouts end in the same constants table, a count and then pairs of text offsets. They
// differ in the fixed part before it, so each branch sets constants_at to the size it reserved.
void build_options(Builder& b, const OptionsDesc& o)
{
    Blob& c = b.blobs["OPTN"];
    uint32_t constants_at;
    if (o.newer) {
        c.resize(60);
        // The top bit makes this word negative when read as a signed integer, which marks the
        // newer layout. The older layout has flag 0 here, as 0 or 1.
        c.put_u32(0, 0x80000000u);
        c.put_u32(4, uint32_t(o.version));
        c.put_u32(8, o.flags);
        c.put_u32(16, uint32_t(o.value_a));
        c.put_u32(20, o.window_colour);
        c.put_u32(24, uint32_t(o.depth_code));
        c.put_u32(28, uint32_t(o.resolution_code));
        c.put_u32(32, uint32_t(o.frequency_code));
        c.put_u32(36, uint32_t(o.value_b));
        c.put_u32(40, uint32_t(o.value_c));
        c.put_u32(52, o.data_block);
        c.put_u32(56, uint32_t(o.value_d));
        constants_at = 60;
    } else {
        // Indexed by flag bit: bit 5 of flags becomes a whole word at +24. A -1 means the older
        // layout has no word for that bit, so it is dropped. The gaps in the offsets are taken by
        // the values written after the loop or stay zero.
        static const int flag_offsets[29] = {0,  4,  8,  12, 16, 24,  28, 36, 52, 60, 64, 68, 72, 76, 80,
                                             88, 92, 108, 116, -1, 124, 128, 132, 136, -1, -1, -1, -1, -1};
        c.resize(140);
        for (int bit = 0; bit < 29; ++bit)
            if (flag_offsets[bit] >= 0) c.put_u32(uint32_t(flag_offsets[bit]), (o.flags >> bit) & 1u);
        c.put_u32(20, uint32_t(o.value_a));
        c.put_u32(32, o.window_colour);
        c.put_u32(40, uint32_t(o.depth_code));
        c.put_u32(44, uint32_t(o.resolution_code));
        c.put_u32(48, uint32_t(o.frequency_code));
        c.put_u32(56, uint32_t(o.value_b));
        c.put_u32(84, uint32_t(o.value_c));
        c.put_u32(104, o.data_block);
        c.put_u32(112, uint32_t(o.value_d));
        constants_at = 140;
    }
    c.put_u32(constants_at, uint32_t(o.constants.size()));
    c.field("OPTN.constants", constants_at);
    for (size_t i = 0; i < o.constants.size(); ++i) {
        uint32_t at = constants_at + 4 + 8 * uint32_t(i);
        b.put_text(c, at, o.constants[i].first);
        b.put_text(c, at + 4, o.constants[i].second);
    }
}

// Writes three counts, the key texts, then one block per language holding name, region and its
// texts in key order. With two keys the first language starts at 12 + 8 = 20 and the second at 20
// + 8 + 8 = 36.
void build_languages(Builder& b, const LanguageDesc& l)
{
    Blob& c = b.blobs["LANG"];
    c.u32(1);
    c.u32(uint32_t(l.languages.size()));
    c.u32(uint32_t(l.keys.size()));
    c.field("LANG.count", 4);
    c.field("LANG.entries", 8);
    for (const std::string& k : l.keys) {
        b.put_text(c, c.size(), k);
    }
    for (const auto& lang : l.languages) {
        // The blocks carry no text count of their own. A language with one text too many or too
        // few would shift the blocks after it, since their positions follow from the key count.
        if (lang.texts.size() != l.keys.size())
            throw std::invalid_argument("language " + lang.name + " has a text count that differs from the keys");
        b.put_text_or_none(c, c.size(), lang.name);
        b.put_text_or_none(c, c.size(), lang.region);
        for (const std::string& t : lang.texts) b.put_text(c, c.size(), t);
    }
}

void build_code_index_list(Builder& b, const char* tag, const std::vector<int32_t>& list)
{
    Blob& c = b.blobs[tag];
    c.u32(uint32_t(list.size()));
    for (int32_t i : list) c.u32(uint32_t(i));
}

// CODE, VARI and FUNC together: the reference chains run through the code.
void build_code(Builder& b, const GameDesc& d, bool newer, std::vector<Manifest::Ref>& refs_out, std::vector<uint32_t>& operand_local)
{
    const size_t n = d.codes.size();
    Blob& code = b.blobs["CODE"];
    code.u32(uint32_t(n));
    code.field("CODE.count", 0);
    // Both hold offsets inside the CODE data: where a unit's entry record starts and where its
    // first byte code word lies.
    std::vector<uint32_t> entry_at(n), blob_at(n, 0);
    uint32_t at = 4 + 4 * uint32_t(n);
    for (size_t i = 0; i < n; ++i) {
        const CodeDesc& c = d.codes[i];
        // The newer layout puts the 20-byte entries together and the byte code after them. With
        // two units the entries lie at 12 and 32 and the code starts at 52. The older one puts
        // each unit's words right behind its 8-byte entry, so a first unit of three words moves
        // the second entry to 12 + 8 + 12 = 32.
        if (newer) {
            entry_at[i] = at;
            at += 20;
        } else {
            if (c.shares >= 0) throw std::invalid_argument("older code entries cannot share byte code");
            entry_at[i] = at;
            blob_at[i] = at + 8;
            at += 8 + 4 * uint32_t(c.words.size());
        }
    }
    if (newer)
        for (size_t i = 0; i < n; ++i) {
            const CodeDesc& c = d.codes[i];
            if (c.shares >= 0) {
                // Sharing must point backwards because this loop runs in index order and copies an
                // address that has to be set already. A unit naming itself is refused too.
                if (size_t(c.shares) >= i) throw std::invalid_argument("code " + c.name + " shares a later unit");
                blob_at[i] = blob_at[size_t(c.shares)];
                continue;
            }
            blob_at[i] = at;
            at += 4 * uint32_t(c.words.size());
        }
    code.resize(at);
    // The byte code itself; chain links are written below.
    std::vector<std::vector<uint32_t>> words(n);
    for (size_t i = 0; i < n; ++i) {
        const CodeDesc& c = d.codes[i];
        // A sharing unit has no words of its own, so the length in its entry is taken from the
        // unit it names.
        const CodeDesc& owner = c.shares >= 0 ? d.codes[size_t(c.shares)] : c;
        uint32_t length = 4 * uint32_t(owner.words.size());
        b.put_local(code, 4 + 4 * uint32_t(i), "CODE", entry_at[i]);
        code.field("CODE.entry." + std::to_string(i), 4 + 4 * uint32_t(i));
        b.put_text(code, entry_at[i], c.name);
        code.put_u32(entry_at[i] + 4, length);
        code.field("CODE." + std::to_string(i) + ".length", entry_at[i] + 4);
        if (newer) {
            // Locals go in the low 16 bits and arguments in the high 16: 3 locals and 2 arguments
            // give 0x00020003.
            code.put_u32(entry_at[i] + 8, uint32_t(c.locals) | uint32_t(c.arguments) << 16);
            // The byte code address is relative to this word itself, so it needs no fixup when the
            // chunk moves. For entry 0 of two units it is 52 - (12 + 12) = 28.
            code.put_u32(entry_at[i] + 12, blob_at[i] - (entry_at[i] + 12));
            code.put_u32(entry_at[i] + 16, c.start);
            code.field("CODE." + std::to_string(i) + ".bytes", entry_at[i] + 12);
        }
        if (c.shares < 0) words[i] = c.words;
    }
    // Chains, one per variable and per function, in ascending address order.
    struct Use {
        uint32_t address;  // of the instruction, inside the CODE data
        size_t code;
        uint32_t word;
    };
    std::vector<std::vector<Use>> var_uses(d.variables.size()), fn_uses(d.functions.size());
    for (size_t i = 0; i < n; ++i)
        for (const CodeRef& r : d.codes[i].refs) {
            if (d.codes[i].shares >= 0) throw std::invalid_argument("a sharing code unit cannot hold references");
            // The link is stored in the word after the instruction, so a reference at a unit's
            // last word has nowhere to put it.
            if (size_t(r.word) + 1 >= d.codes[i].words.size())
                throw std::invalid_argument("a reference in " + d.codes[i].name + " has no operand word");
            auto& uses = r.function ? fn_uses : var_uses;
            if (r.target >= uses.size()) throw std::invalid_argument("a reference names a missing target");
            uses[r.target].push_back({blob_at[i] + 4 * r.word, i, r.word});
        }
    // Turns the uses of one target into a linked list through their operand words. Each operand
    // gets the distance from its instruction to the next using instruction, and the last gets 0.
    // Uses at 100, 112 and 140 store 12, 28 and 0.
    auto link = [&](std::vector<Use>& uses, bool function, uint32_t target) {
        // Uses were collected unit by unit in the order the description gives them. Sorting makes
        // the distances run forward and puts the lowest address at the front, which the VARI and
        // FUNC records take as the head of the chain.
        std::sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) { return a.address < b.address; });
        for (size_t k = 0; k < uses.size(); ++k) {
            int32_t delta = k + 1 < uses.size() ? int32_t(uses[k + 1].address - uses[k].address) : 0;
            uint32_t& w = words[uses[k].code][uses[k].word + 1];
            // Variable operands keep their top bits, four in the newer layout and three in the
            // older, and the distance fills the rest. In the newer layout 0xA0000005 with a
            // distance of 12 becomes 0xA000000C. A function operand is replaced whole, which also
            // removes any placeholder id.
            uint32_t keep = function ? 0 : (newer ? 0xF0000000u : 0xE0000000u);
            uint32_t mask = function ? 0xFFFFFFFFu : (newer ? 0x0FFFFFFFu : 0x1FFFFFFFu);
            w = (w & keep) | (uint32_t(delta) & mask);
            Manifest::Ref ref;
            ref.high_bits = w & keep;
            ref.function = function;
            ref.target = target;
            refs_out.push_back(ref);
            // The operand lies one word after the instruction, hence the 4. It is still relative
            // to the CODE data; build() adds the chunk's position.
            operand_local.push_back(uses[k].address + 4);
        }
    };
    // Variables are linked before functions, and that fixes the numbering of the manifest's REF
    // entries. Linking also has to finish before the words are copied out and before the records
    // below read the front of each sorted list.
    for (size_t v = 0; v < var_uses.size(); ++v) link(var_uses[v], false, uint32_t(v));
    for (size_t f = 0; f < fn_uses.size(); ++f) link(fn_uses[f], true, uint32_t(f));
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < words[i].size(); ++k) code.put_u32(blob_at[i] + 4 * uint32_t(k), words[i][k]);

    // VARI
    Blob& vari = b.blobs["VARI"];
    if (newer) {
        int32_t globals = d.globals, instances = d.instances;
        // A negative count asks for the smallest one that covers the declared slots: a global in
        // slot 3 gives 4. Variables resolved by name have slot -6, so slot + 1 stays below the
        // starting 0 and they do not count.
        if (globals < 0 || instances < 0) {
            int32_t g = 0, in = 0;
            for (const VariableDesc& v : d.variables) {
                if (v.kind == -5) g = std::max(g, v.slot + 1);
                if (v.kind == -1) in = std::max(in, v.slot + 1);
            }
            if (globals < 0) globals = g;
            if (instances < 0) instances = in;
        }
        vari.u32(uint32_t(globals));
        vari.u32(uint32_t(instances));
        vari.u32(uint32_t(d.third));
        vari.field("VARI.globals", 0);
        vari.field("VARI.instances", 4);
    }
    for (size_t v = 0; v < d.variables.size(); ++v) {
        const VariableDesc& var = d.variables[v];
        uint32_t at = vari.size();
        b.put_text(vari, at, var.name);
        // rec is where the use count and chain head begin. The newer record has kind and slot
        // before them and takes 20 bytes; the older one goes straight from the name to the count
        // and takes 12.
        uint32_t rec = at + 4;
        if (newer) {
            vari.put_u32(at + 4, uint32_t(var.kind));
            vari.put_u32(at + 8, uint32_t(var.slot));
            rec = at + 12;
        }
        vari.put_u32(rec, uint32_t(var_uses[v].size()));
        vari.field("VARI." + std::to_string(v) + ".count", rec);
        vari.field("VARI." + std::to_string(v) + ".first", rec + 4);
        // An unused variable gets a plain 0 and no fixup, because a fixup would turn it into the
        // address of the CODE data.
        if (var_uses[v].empty())
            vari.put_u32(rec + 4, 0);
        else
            b.put_local(vari, rec + 4, "CODE", var_uses[v].front().address);
    }

    // FUNC
    Blob& func = b.blobs["FUNC"];
    if (newer) {
        func.u32(uint32_t(d.functions.size()));
        func.field("FUNC.count", 0);
    }
    for (size_t f = 0; f < d.functions.size(); ++f) {
        uint32_t at = func.size();
        b.put_text(func, at, d.functions[f].name);
        func.put_u32(at + 4, uint32_t(fn_uses[f].size()));
        func.field("FUNC." + std::to_string(f) + ".count", at + 4);
        func.field("FUNC." + std::to_string(f) + ".first", at + 8);
        if (fn_uses[f].empty())
            func.put_u32(at + 8, 0);
        else
            b.put_local(func, at + 8, "CODE", fn_uses[f].front().address);
    }
    if (newer) {
        // Raw bytes are appended as they are and carry no fixups, so any file offsets inside them
        // must already be final.
        if (!d.code_locals_raw.empty()) {
            func.bytes.insert(func.bytes.end(), d.code_locals_raw.begin(), d.code_locals_raw.end());
        } else {
            func.u32(uint32_t(d.code_locals.size()));
            for (const auto& [code_name, names] : d.code_locals) {
                func.u32(uint32_t(names.size()));
                b.put_text(func, func.size(), code_name);
                for (size_t i = 0; i < names.size(); ++i) {
                    func.u32(uint32_t(i));
                    b.put_text(func, func.size(), names[i]);
                }
            }
        }
    }
}

}  // namespace

// A global in slot 3 gives 100003, and so does an instance variable in slot 3. A negative slot or
// another kind gives -1.
int32_t predicted_variable_id(const VariableDesc& v)
{
    if ((v.kind == -5 || v.kind == -1) && v.slot >= 0 && v.slot != -6) return 100000 + v.slot;
    return -1;
}

void poke_u32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value)
{
    // Adding in size_t keeps an offset near the 32-bit limit from wrapping to a small number where
    // size_t is 64 bits wide.
    if (size_t(offset) + 4 > bytes.size()) throw std::out_of_range("poke past the end of the file");
    std::memcpy(bytes.data() + offset, &value, 4);
}

uint32_t peek_u32(const std::vector<uint8_t>& bytes, uint32_t offset)
{
    if (size_t(offset) + 4 > bytes.size()) throw std::out_of_range("peek past the end of the file");
    uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// The chunk builders run first and leave placeholders, STRG is built once the texts are known, the
// chunks are laid out in order, and then the fixups are patched in the output. Moving a step
// earlier would use addresses or texts that do not exist yet.
std::vector<uint8_t> build(const GameDesc& d, Manifest* manifest)
{
    Builder b;
    // Versions 15 and up use the newer CODE, VARI and FUNC layout, and so does a description
    // without a header.
    bool newer = !d.header || d.header->format_version >= 15;
    if (d.header) build_header(b, *d.header);
    if (d.options) build_options(b, *d.options);
    if (d.languages) build_languages(b, *d.languages);
    std::vector<Manifest::Ref> refs;
    std::vector<uint32_t> operand_local;
    build_code(b, d, newer, refs, operand_local);
    if (!d.global_init_codes.empty()) build_code_index_list(b, "GLOB", d.global_init_codes);
    if (!d.game_end_codes.empty()) build_code_index_list(b, "GMEN", d.game_end_codes);

    // The chunk order.
    std::vector<std::string> order = d.order;
    if (order.empty()) {
        if (d.header) order.push_back(d.header->tag);
        if (d.options) order.push_back("OPTN");
        if (d.languages) order.push_back("LANG");
        // Extension packages come before the function references, which may name their functions.
        for (const RawChunk& r : d.raw)
            if (r.tag == "EXTN") {
                order.push_back("EXTN");
                break;
            }
        for (const char* t : {"STRG", "VARI", "FUNC", "CODE"}) order.push_back(t);
        if (!d.global_init_codes.empty()) order.push_back("GLOB");
        if (!d.game_end_codes.empty()) order.push_back("GMEN");
        // Raw chunks of a tag already named take that place instead.
        std::map<std::string, int> named;
        // Counts how many places the default order already offers a tag. A single raw CODE chunk
        // uses up the one place and adds nothing; of two raw EXTN chunks the first takes the place
        // pushed above and the second goes at the end.
        for (const std::string& t : order) named[t]++;
        for (const RawChunk& r : d.raw)
            if (named[r.tag]-- <= 0) order.push_back(r.tag);
    }
    // Raw chunks are placed at the k-th mention of their tag that no built
    // chunk claims.
    std::vector<bool> raw_used(d.raw.size(), false);
    bool strg_named = std::find(order.begin(), order.end(), "STRG") != order.end();
    if (!b.pool.texts.empty() || !d.strings.empty())
        if (!strg_named) throw std::invalid_argument("the chunk order leaves out STRG, which holds every text");

    // STRG: the listed strings first, then every other text.
    std::vector<uint32_t> listed;
    // Interning a text that another chunk already uses returns its existing id, so a listed string
    // can share storage with a name. A string listed twice gets two table entries pointing at one
    // text.
    for (const std::string& s : d.strings) listed.push_back(b.pool.intern(s));
    Blob& strg = b.blobs["STRG"];
    strg.u32(uint32_t(listed.size()));
    strg.field("STRG.count", 0);
    uint32_t pool_at = 4 + 4 * uint32_t(listed.size());
    // Indexed by text id, so it must be sized after the last intern(). The texts lie in id order,
    // while the table at the front of the chunk follows d.strings.
    std::vector<uint32_t> text_local(b.pool.texts.size());
    uint32_t at = pool_at;
    for (size_t i = 0; i < b.pool.texts.size(); ++i) {
        text_local[i] = at;
        // Length word, bytes and a closing zero, rounded up to a multiple of 4. A three-letter
        // text takes 8 bytes; a four-letter one needs 9 and takes 12. The resize below supplies
        // the zeros for terminator and padding.
        at += 4 + uint32_t(b.pool.texts[i].size()) + 1;
        at = (at + 3) & ~3u;
    }
    strg.resize(at);
    for (size_t i = 0; i < b.pool.texts.size(); ++i) {
        const std::string& s = b.pool.texts[i];
        strg.put_u32(text_local[i], uint32_t(s.size()));
        std::memcpy(strg.bytes.data() + text_local[i] + 4, s.data(), s.size());
    }
    for (size_t i = 0; i < listed.size(); ++i) {
        strg.put_u32(4 + 4 * uint32_t(i), 0);
        // Table entries point at the length word, 4 bytes before the spot a TEXT fixup resolves
        // to, so they go in as LOCAL fixups into STRG itself.
        strg.fixups.push_back({4 + 4 * uint32_t(i), Blob::Fix::LOCAL, 0, "STRG", text_local[listed[i]]});
        strg.field("STRG." + std::to_string(i), 4 + 4 * uint32_t(i));
    }

    // Lay the chunks out.
    std::vector<uint8_t> out = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    // Holds built chunks and not raw ones. That lets it serve both for resolving fixups and for
    // spotting a built chunk that has already been written.
    std::map<std::string, uint32_t> chunk_at;
    Manifest m;
    // Points into b.blobs, whose elements do not move. A raw chunk's temporary blob dies with its
    // loop pass and is not added here.
    std::vector<std::pair<const Blob*, uint32_t>> placed;
    for (const std::string& tag : order) {
        if (tag.size() != 4) throw std::invalid_argument("chunk tag \"" + tag + "\" is not four letters");
        // A raw chunk of a tag replaces the built chunk of that tag.
        const Blob* blob = nullptr;
        Blob raw_blob;
        bool found = false;
        // An unused raw chunk of the tag is taken before the built one, in list order. The built
        // chunk goes to a mention for which no raw chunk is left.
        for (size_t i = 0; i < d.raw.size() && !found; ++i)
            if (!raw_used[i] && d.raw[i].tag == tag) {
                raw_used[i] = true;
                raw_blob.bytes = d.raw[i].data;
                found = true;
            }
        if (!found) {
            // Refuses a second mention of a built chunk as well as a tag nobody built. Naming GLOB
            // in the order while global_init_codes is empty ends here, unless a raw GLOB is given.
            if (!b.blobs.count(tag) || chunk_at.count(tag))
                throw std::invalid_argument("chunk " + tag + " is named in the order but has no content");
            blob = &b.blobs[tag];
        }
        uint32_t header = uint32_t(out.size());
        out.insert(out.end(), tag.begin(), tag.end());
        uint32_t length = blob ? blob->size() : uint32_t(raw_blob.bytes.size());
        out.resize(out.size() + 4);
        std::memcpy(out.data() + header + 4, &length, 4);
        uint32_t data_at = uint32_t(out.size());
        if (blob) {
            out.insert(out.end(), blob->bytes.begin(), blob->bytes.end());
            chunk_at[tag] = data_at;
            placed.emplace_back(blob, data_at);
        } else {
            out.insert(out.end(), raw_blob.bytes.begin(), raw_blob.bytes.end());
        }
        m.chunks.push_back({tag, data_at, length});
    }
    uint32_t strg_at = chunk_at.count("STRG") ? chunk_at["STRG"] : 0;
    // Runs after the layout loop because a chunk may refer to one placed later, as VARI does to
    // CODE in the default order.
    for (auto& [blob, data_at] : placed) {
        for (const Blob::Fixup& f : blob->fixups) {
            uint32_t value;
            if (f.kind == Blob::Fix::TEXT) {
                // Skips the length word so that the offset lands on the first byte of the text.
                value = strg_at + text_local[f.text] + 4;
            } else {
                // A chunk replaced by a raw one is not in chunk_at, so a variable still in use
                // fails here when CODE is raw: the position of its first use inside the raw bytes
                // is unknown.
                if (!chunk_at.count(f.chunk))
                    throw std::invalid_argument("a chunk refers into " + f.chunk + ", which is not written");
                value = chunk_at[f.chunk] + f.offset;
            }
            poke_u32(out, data_at + f.pos, value);
        }
        for (const auto& [name, pos] : blob->fields) m.fields[name] = data_at + pos;
    }
    // The length excludes the 8 bytes of the FORM tag and the length word itself.
    uint32_t form_length = uint32_t(out.size() - 8);
    poke_u32(out, 4, form_length);
    m.fields["FORM.length"] = 4;
    // With a raw or left-out CODE chunk the linked operands are not in the file, so the manifest
    // lists no references.
    if (chunk_at.count("CODE"))
        for (size_t i = 0; i < refs.size(); ++i) {
            refs[i].operand = chunk_at["CODE"] + operand_local[i];
            m.fields["REF." + std::to_string(i)] = refs[i].operand;
            m.refs.push_back(refs[i]);
        }
    m.size = uint32_t(out.size());
    if (manifest) *manifest = std::move(m);
    return out;
}

std::vector<uint8_t> build_debug_info(const DebugInfoDesc& d)
{
    // Each section: a 4-byte lead word, then a table of offsets into this file.
    std::vector<uint8_t> out = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    // Fetches out.data() anew on each call, since the appends between calls may move the buffer.
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    auto append = [&](uint32_t v) {
        out.resize(out.size() + 4);
        put(uint32_t(out.size() - 4), v);
    };
    // Writes the tag and a zero length, lets body append the content, then patches the length from
    // how far the file has grown. Padding added inside body therefore counts as part of the chunk.
    auto chunk = [&](const char* tag, auto&& body) {
        uint32_t header = uint32_t(out.size());
        out.insert(out.end(), tag, tag + 4);
        append(0);
        body();
        put(header + 4, uint32_t(out.size() - header - 8));
    };
    chunk("DBGI", [&] {
        append(0);
        uint32_t table = uint32_t(out.size());
        for (size_t i = 0; i < d.lines.size(); ++i) append(0);
        for (size_t i = 0; i < d.lines.size(); ++i) {
            put(table + 4 * uint32_t(i), uint32_t(out.size()));
            // Counts words rather than pairs: three offset and line pairs give 6.
            append(uint32_t(d.lines[i].size() * 2));
            for (auto [offset, line] : d.lines[i]) {
                append(offset);
                append(line);
            }
        }
    });
    chunk("SCPT", [&] {
        append(0);
        uint32_t table = uint32_t(out.size());
        for (size_t i = 0; i < d.sources.size(); ++i) append(0);
        for (size_t i = 0; i < d.sources.size(); ++i) {
            uint32_t holder = uint32_t(out.size());
            put(table + 4 * uint32_t(i), holder);
            // The table leads to this holder word, and the holder leads to the text right behind
            // it, so a reader follows two offsets. Both count from the start of the file.
            append(holder + 4);
            out.insert(out.end(), d.sources[i].begin(), d.sources[i].end());
            out.push_back(0);
            while (out.size() % 4) out.push_back(0);
        }
    });
    chunk("INST", [&] {
        append(uint32_t(d.instances.size()));
        for (const std::string& s : d.instances) {
            out.insert(out.end(), s.begin(), s.end());
            // The strings follow one another with just a zero between them, so a reader has to
            // walk them in order. Padding comes once, after the last.
            out.push_back(0);
        }
        while (out.size() % 4) out.push_back(0);
    });
    put(4, uint32_t(out.size() - 8));
    return out;
}

std::string build_options_file(const std::vector<std::array<std::string, 3>>& entries)
{
    // Sections in order of first mention; keys under their section.
    std::vector<std::string> sections;
    // Entries of one section need not be adjacent. Keys x in [a], y in [b], z in [a] come out as
    // [a] with x and z, then [b] with y.
    for (const auto& e : entries)
        if (std::find(sections.begin(), sections.end(), e[0]) == sections.end()) sections.push_back(e[0]);
    std::string out;
    for (const std::string& section : sections) {
        out += "[" + section + "]\n";
        for (const auto& e : entries)
            if (e[0] == section) out += e[1] + " = " + e[2] + "\n";
        out += "\n";
    }
    return out;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Binary mode keeps bytes equal to a newline from being translated on platforms that do so.
    // Opening truncates an existing file, so its old content is gone before the first new byte is
    // written.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

}  // namespace datafile
