// skeleton/atlas.cpp: texture atlases read from atlas text.
#include "skeleton/atlas.h"

#include <cctype>
#include <cstring>

#include "skeleton/runtime_hooks.h"

// Turns atlas text into a TextureAtlas holding two linked lists, pages and regions, and frees it
// again. atlas_read_file loads a file and passes its text and directory to atlas_parse, whose
// Parser takes lines from a shared Lines cursor. Each reader consumes the lines it needs, so the
// order of the field reads is the file format. A page gets its texture before its regions are
// read, because region coordinates are divided by the page size. Malformed input drops the whole
// atlas and gives null.
const char* const ATLAS_FORMAT_WORDS[8] = {"Unknown", "Alpha",    "Intensity", "LuminanceAlpha",
                                          "RGB565",  "RGBA4444", "RGB888",    "RGBA8888"};
// A word's position is the number stored in a page's min_filter and mag_filter, so reordering the
// table changes what parsed pages hold.
const char* const ATLAS_FILTER_WORDS[8] = {"Unknown",           "Nearest",
                                          "Linear",            "MipMap",
                                          "MipMapNearestNearest", "MipMapLinearNearest",
                                          "MipMapNearestLinear",  "MipMapLinearLinear"};

namespace {

const char NONE_WORD[] = "none";
const char ATLAS_TRUE_WORD[] = "true";
const char BOTH_AXES_WORD[] = "xy";

// A half-open range into the atlas text, without a terminating zero, so C string functions must
// not be used on it. A null begin marks a tuple value that was absent, which differs from a
// present but empty one.
struct Text {
    const char* begin;
    const char* end;
    bool empty() const { return begin == end; }
    size_t size() const { return static_cast<size_t>(end - begin); }
};

// Leading white space (the C runtime's test) and trailing carriage returns go.
Text trim(Text t)
{
    while (t.begin < t.end && std::isspace(static_cast<unsigned char>(*t.begin)))
        t.begin++;
    while (t.end > t.begin && t.end[-1] == '\r')
        t.end--;
    return t;
}

// A word matches a value when the word begins with the value.
bool word_matches(const char* word, Text value)
{
    // The size test comes first so that memcmp never reads past the end of the word.
    size_t n = std::strlen(word);
    return value.size() <= n && std::memcmp(word, value.begin, value.size()) == 0;
}

int32_t lookup_word(const char* const table[8], Text value)
{
    // The search runs from the last word down, so a shortened value takes the highest matching
    // index: "RGB" gives 7 (RGBA8888), not 6. With no match the result is 0, the same as
    // "Unknown".
    for (int32_t i = 7; i >= 0; i--)
        if (word_matches(table[i], value))
            return i;
    return 0;
}

// Base-10 leading digits with an optional sign; 0 when there are none. False beyond 32 bits.
bool read_int(Text t, int32_t* out)
{
    const char* p = t.begin;
    while (p < t.end && std::isspace(static_cast<unsigned char>(*p)))
        p++;
    bool negative = false;
    if (p < t.end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    int64_t value = 0;
    for (; p < t.end && *p >= '0' && *p <= '9'; p++) {
        // The check inside the loop stops long digit runs before the 64-bit value can overflow. It
        // lets 2147483648 through because that is valid after a minus sign; the range test after
        // the loop refuses it when positive. Digits end at the first other character, so "12px"
        // reads as 12.
        value = value * 10 + (*p - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return false;
    *out = static_cast<int32_t>(value);
    return true;
}

char* copy_text(Text t)
{
    char* copy = static_cast<char*>(RT_ALLOC(t.size() + 1));
    std::memcpy(copy, t.begin, t.size());
    copy[t.size()] = 0;
    return copy;
}

// A cursor over the text that only moves forward. A line is consumed even when value or tuple then
// fails for lack of a colon, so a caller cannot retry it as another field.
struct Lines {
    const char* pos;
    const char* end;
    // The next line without its line feed; false at the end of the text.
    bool next(Text* line)
    {
        if (pos >= end)
            return false;
        const char* feed = static_cast<const char*>(std::memchr(pos, '\n', static_cast<size_t>(end - pos)));
        const char* stop = feed ? feed : end;
        *line = {pos, stop};
        // Stepping past the feed means text ending in a line feed yields no extra empty line,
        // while a last line without a feed is still returned.
        pos = feed ? feed + 1 : end;
        return true;
    }
    // "key: value" -> value; false when the line or its colon is missing.
    bool value(Text* out)
    {
        Text line;
        if (!next(&line))
            return false;
        line = trim(line);
        const char* colon = static_cast<const char*>(std::memchr(line.begin, ':', line.size()));
        if (!colon)
            return false;
        *out = trim({colon + 1, line.end});
        return true;
    }
    // "key: a, b, c, d" -> up to four values; the count (0 when the line or its colon is missing).
    int tuple(Text out[4])
    {
        // Clearing all four first lets callers tell absent values by their null begin.
        for (int i = 0; i < 4; i++)
            out[i] = {nullptr, nullptr};
        Text line;
        if (!next(&line))
            return 0;
        line = trim(line);
        const char* colon = static_cast<const char*>(std::memchr(line.begin, ':', line.size()));
        if (!colon)
            return 0;
        const char* p = colon + 1;
        int i = 0;
        // At most three commas split the line; the fourth value takes the rest, further commas
        // included. For "size: 64, 32" the loop stores "64", finds no second comma and stops at i
        // = 1, then "32" is stored and 2 returned.
        for (; i < 3; i++) {
            const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(line.end - p)));
            if (!comma)
                break;
            out[i] = trim({p, comma});
            p = comma + 1;
        }
        out[i] = trim({p, line.end});
        return i + 1;
    }
};

// Reads the tuple values as integers; false when one does not fit in 32 bits.
bool read_ints(const Text values[4], int count, int32_t* out)
{
    for (int i = 0; i < count; i++) {
        // An absent value keeps this 0, so a caller may ask for more integers than the line had.
        out[i] = 0;
        if (values[i].begin && !read_int(values[i], &out[i]))
            return false;
    }
    return true;
}

// The position is 64-bit because callers add two 32-bit numbers, whose sum may not fit in 32 bits.
float ratio(int64_t position, int32_t size)
{
    // A page of unknown size (no size line and a host that left it 0) maps every region to 0.
    return size == 0 ? 0.0f : static_cast<float>(position) / static_cast<float>(size);
}

// Frees the region and the buffers it owns, but not its page, which belongs to the atlas. Regions
// that failed halfway through their fields come here too.
void free_region(AtlasRegion* region)
{
    runtime_free(region->name);
    runtime_free(region->splits);
    runtime_free(region->pads);
    runtime_free(region);
}

void free_page(AtlasPage* page)
{
    runtime_free(page->name);
    runtime_free(page);
}

// Builds the atlas in file order. Each tail points at the link to fill next, at first the atlas's
// own list head, so appending needs no walk and no special case for an empty list.
struct Parser {
    TextureAtlas* atlas;
    AtlasPage** page_tail;
    AtlasRegion** region_tail;
    Lines lines;
    const char* directory;
    bool needs_slash;

    // The new page, appended and given its texture; null when its lines are malformed.
    AtlasPage* page(Text name)
    {
        AtlasPage* page = RT_NEW(AtlasPage);
        page->atlas = atlas;
        page->name = copy_text(name);
        // The fields are read before the page is linked, so a failed page is freed here alone and
        // atlas_destroy never sees it or frees a texture for it.
        if (!page_fields(page)) {
            free_page(page);
            return nullptr;
        }
        *page_tail = page;
        page_tail = &page->next;

        size_t dir_length = std::strlen(directory);
        size_t name_length = std::strlen(page->name);
        // Room for directory, optional slash, name and terminator: "ui" and "a.png" need 2 + 1 + 5
        // + 1 = 9 bytes. The page's own name stays without the directory.
        char* path = static_cast<char*>(RT_ALLOC(dir_length + (needs_slash ? 1 : 0) + name_length + 1));
        std::memcpy(path, directory, dir_length);
        if (needs_slash)
            path[dir_length++] = '/';
        std::memcpy(path + dir_length, page->name, name_length + 1);
        skeleton_page_texture_create(page, path);
        runtime_free(path);
        return page;
    }

    bool page_fields(AtlasPage* page)
    {
        Text values[4];
        int count = lines.tuple(values);
        if (count == 0)
            return false;
        // The size line is optional and recognised by having exactly two values. Otherwise the
        // line just read is already the format line, and the size is left for the host to supply.
        if (count == 2) {
            int32_t size[2];
            if (!read_ints(values, 2, size))
                return false;
            page->width = size[0];
            page->height = size[1];
            if (lines.tuple(values) == 0)
                return false;
        }
        page->format = lookup_word(ATLAS_FORMAT_WORDS, values[0]);
        if (lines.tuple(values) == 0)
            return false;
        page->min_filter = lookup_word(ATLAS_FILTER_WORDS, values[0]);
        page->mag_filter = values[1].begin ? lookup_word(ATLAS_FILTER_WORDS, values[1]) : 0;
        Text repeat;
        if (!lines.value(&repeat))
            return false;
        // Clamping is the default, so "none" and unrecognised words leave both axes clamped.
        page->u_wrap = page->v_wrap = ATLAS_WRAP_CLAMP_TO_EDGE;
        if (!word_matches(NONE_WORD, repeat)) {
            if (repeat.size() == 1 && *repeat.begin == 'x')
                page->u_wrap = ATLAS_WRAP_REPEAT;
            else if (repeat.size() == 1 && *repeat.begin == 'y')
                page->v_wrap = ATLAS_WRAP_REPEAT;
            else if (repeat.size() == 2 && std::memcmp(repeat.begin, BOTH_AXES_WORD, 2) == 0)
                page->u_wrap = page->v_wrap = ATLAS_WRAP_REPEAT;
        }
        return true;
    }

    bool region(AtlasPage* page, Text name)
    {
        AtlasRegion* region = RT_NEW(AtlasRegion);
        region->page = page;
        region->name = copy_text(name);
        // Linked only once complete, as with pages; on failure the region is still owned here.
        if (!region_fields(region)) {
            free_region(region);
            return false;
        }
        *region_tail = region;
        region_tail = &region->next;
        return true;
    }

    bool region_fields(AtlasRegion* region)
    {
        const AtlasPage* page = region->page;
        Text rotate;
        if (!lines.value(&rotate))
            return false;
        region->rotate = word_matches(ATLAS_TRUE_WORD, rotate);

        Text values[4];
        int32_t ints[4];
        if (lines.tuple(values) != 2 || !read_ints(values, 2, ints))
            return false;
        region->x = ints[0];
        region->y = ints[1];
        if (lines.tuple(values) != 2 || !read_ints(values, 2, ints))
            return false;
        region->width = ints[0];
        region->height = ints[1];

        const int64_t x = region->x, y = region->y;
        region->u = ratio(x, page->width);
        region->v = ratio(y, page->height);
        // A rotated region lies on its side in the page, so its height spans u and its width spans
        // v. With x = 16, width 32, height 16 and a page 128 wide, u2 is 32 / 128 = 0.25;
        // unrotated it would be 48 / 128 = 0.375.
        if (region->rotate) {
            region->u2 = ratio(x + region->height, page->width);
            region->v2 = ratio(y + region->width, page->height);
        } else {
            region->u2 = ratio(x + region->width, page->width);
            region->v2 = ratio(y + region->height, page->height);
        }

        int count = lines.tuple(values);
        if (count == 0)
            return false;
        // Four values mean a splits line, and only after one can a pads line follow. Each is
        // optional, so the next tuple is read until values holds the untrimmed size. The arrays
        // are stored in the region before being filled, so a failure frees them with it.
        if (count == 4) {
            region->splits = RT_CALLOC(4, int32_t);
            if (!read_ints(values, 4, region->splits))
                return false;
            count = lines.tuple(values);
            if (count == 0)
                return false;
            if (count == 4) {
                region->pads = RT_CALLOC(4, int32_t);
                if (!read_ints(values, 4, region->pads))
                    return false;
                if (lines.tuple(values) == 0)
                    return false;
            }
        }
        if (!read_ints(values, 2, ints))
            return false;
        region->untrimmed_width = ints[0];
        region->untrimmed_height = ints[1];

        count = lines.tuple(values);
        if (!read_ints(values, count < 2 ? count : 2, ints))
            return false;
        // The count decides, because ints still holds the untrimmed size wherever no offset was
        // read.
        region->offset_x = count > 0 ? ints[0] : 0;
        region->offset_y = count > 1 ? ints[1] : 0;

        Text index;
        // An empty index is refused explicitly, since read_int would accept it as 0.
        if (!lines.value(&index) || index.empty())
            return false;
        return read_int(index, &region->index);
    }

    // A blank line closes the current page, and the next non-blank line names a new one; until
    // then each line here names a region of that page. Repeated blank lines do no harm.
    bool run()
    {
        AtlasPage* page = nullptr;
        Text line;
        while (lines.next(&line)) {
            line = trim(line);
            if (line.empty())
                page = nullptr;
            else if (!page) {
                page = this->page(line);
                if (!page)
                    return false;
            } else if (!region(page, line))
                return false;
        }
        return true;
    }
};

} // namespace

// The text is bounded by length and needs no terminator. Empty text gives an atlas without pages,
// not null.
TextureAtlas* atlas_parse(const char* text, int32_t length, const char* directory, void* renderer_object)
{
    if (!text || length < 0)
        return nullptr;
    if (!directory)
        directory = "";
    TextureAtlas* atlas = RT_NEW(TextureAtlas);
    atlas->renderer_object = renderer_object;
    size_t dir_length = std::strlen(directory);
    // A separator is added only when the directory is non-empty and does not already end in one:
    // "ui" needs it, "ui/" does not.
    Parser parser = {atlas, &atlas->pages, &atlas->regions, {text, text + length}, directory,
                     dir_length > 0 && directory[dir_length - 1] != '/' && directory[dir_length - 1] != '\\'};
    // Pages and regions linked before the failure are released with the atlas, textures included.
    if (!parser.run()) {
        atlas_destroy(atlas);
        return nullptr;
    }
    return atlas;
}

// Reads an atlas from a file.
TextureAtlas* atlas_read_file(const char* path, void* renderer_object)
{
    if (!path)
        return nullptr;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    size_t dir_length = last ? static_cast<size_t>(last - path) : 0;
    char* directory = static_cast<char*>(RT_ALLOC(dir_length + 1));
    std::memcpy(directory, path, dir_length);
    directory[dir_length] = 0;

    int length = 0;
    char* data = skeleton_file_read(path, &length);
    TextureAtlas* atlas = data ? atlas_parse(data, length, directory, renderer_object) : nullptr;
    // The text can go at once, because the names were copied and the atlas keeps no pointer into
    // it.
    runtime_free(data);
    runtime_free(directory);
    return atlas;
}

// Compares whole names, case included, and returns the first match in list order; later regions of
// the same name are reached through next.
AtlasRegion* atlas_find_region(const TextureAtlas* atlas, const char* name)
{
    if (!name)
        return nullptr;
    for (AtlasRegion* region = atlas->regions; region; region = region->next)
        if (std::strcmp(region->name, name) == 0)
            return region;
    return nullptr;
}

// The page is not linked into the atlas and gets no texture here. atlas_destroy frees it only if
// the caller adds it to the pages list.
AtlasPage* atlas_page_create(TextureAtlas* atlas, const char* name)
{
    AtlasPage* page = RT_NEW(AtlasPage);
    page->atlas = atlas;
    page->name = RT_COPY_TEXT(name ? name : "");
    return page;
}

// The region belongs to no page or atlas until the caller links it.
AtlasRegion* atlas_region_create() { return RT_NEW(AtlasRegion); }

void atlas_destroy(TextureAtlas* atlas)
{
    if (!atlas)
        return;
    for (AtlasPage* page = atlas->pages; page;) {
        // The link is read before the page is freed, and the texture is released while the page
        // still exists.
        AtlasPage* next = page->next;
        skeleton_page_texture_free(page);
        free_page(page);
        page = next;
    }
    for (AtlasRegion* region = atlas->regions; region;) {
        AtlasRegion* next = region->next;
        free_region(region);
        region = next;
    }
    runtime_free(atlas);
}
