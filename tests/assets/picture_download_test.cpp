// tests/assets/picture_download_test.cpp: sprites and backgrounds named by web addresses, downloaded
// through the HTTP client from python3's http.server on 127.0.0.1 (tests/net/http_peer.py): PNG, GIF
// and JPEG pictures made by PIL and compared with PIL's decode, the result map and event of each
// download, a 404, bytes of no picture kind, an unreachable server, slots deleted or replaced before
// the download completes, and requests still in flight at shut-down.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "assets/asset_web.h"
#include "assets/background.h"
#include "assets/sprite.h"
#include "assets/sprite_builtins.h"
#include "assets/sprite_store.h"
#include "io/async_request.h"
#include "io/ds_destroy_all.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "net/http_client.h"
#include "runtime/builtin_registry.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "tests/assets/picture_fixture.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"
#include "world/hooks/hook_install.h"

namespace {

// python3 running the HTTP peer of the network tests; its port.
struct Peer {
    pid_t pid = -1;
    int port = 0;

    bool start()
    {
        const std::string folder = make_temp_dir("picture_download_peer");
        const std::string script = std::string(std::getenv("PLAYER_SOURCE_DIR")) + "/tests/net/http_peer.py";
        return python_peer_start(script, {folder + "/requests.log", folder}, pid, port);
    }
    void stop() { python_peer_stop(pid); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

// A port on 127.0.0.1 that nothing listens on.
int closed_port()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// One fired event: its number and its map's entries as texts.
struct Event {
    int32_t number = 0;
    std::map<std::string, std::string> entries;
    std::string operator[](const char* key) const
    {
        auto it = entries.find(key);
        return it == entries.end() ? "<none>" : it->second;
    }
};
std::vector<Event> g_events;
std::vector<int32_t> g_touched;

std::string value_text(const ScriptValue& v)
{
    if (value_kind(&v) == VALUE_STRING) return v.text && v.text->text ? v.text->text : "";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v.real);
    return buf;
}

// Progress events (62) of the downloads are left out.
void record(int32_t number)
{
    if (number == ASYNC_EVENT_PROGRESS) return;
    Event e;
    e.number = number;
    DsLockGuard lock;
    if (DsMap* m = ds_map_get(g_async_map))
        for (DsMapEntry* x = ds_map_first_key(m); x; x = ds_map_next_key(m, &x->key))
            e.entries[value_text(x->key)] = value_text(x->value);
    g_events.push_back(e);
}

// Dispatches frames until `count` events have fired (or ten seconds have passed).
void run_until(size_t count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_events.size() < count && std::chrono::steady_clock::now() < end) {
        async_events_dispatch();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(g_events.size(), count) << "events fired";
}

// The event whose map names `url` (and `index`, when given).
Event event_for(const std::string& url, int32_t index = -1)
{
    for (const Event& e : g_events)
        if (e[ASSET_WEB_KEY_URL] == url && (index < 0 || e[ASSET_WEB_KEY_INDEX] == std::to_string(index))) return e;
    std::string seen;
    for (const Event& e : g_events) {
        seen += "\n" + std::to_string(e.number) + ":";
        for (const auto& [k, v] : e.entries) seen += " " + k + "=" + v;
    }
    ADD_FAILURE() << "no event for " << url << "; events:" << seen;
    return {};
}

// Every pixel within `tolerance` per channel of the expected one (columns [x0, x0 + w) of a picture W wide).
::testing::AssertionResult pixels_match(const Bitmap& b, const std::vector<uint32_t>& expected, int W, int x0,
                                        int tolerance)
{
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const uint32_t want = expected[size_t(y) * size_t(W) + size_t(x0 + x)];
            const uint32_t got = b.pixels()[size_t(y) * size_t(b.width()) + size_t(x)];
            for (int c = 0; c < 32; c += 8)
                if (std::abs(int(want >> c & 0xFF) - int(got >> c & 0xFF)) > tolerance)
                    return ::testing::AssertionFailure() << "pixel (" << x0 + x << "," << y << ") is " << std::hex << got
                                                         << ", expected " << want;
        }
    return ::testing::AssertionSuccess();
}

class PictureDownloads : public GfxFixture {
protected:
    static inline Peer peer;
    static inline std::string dir;
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(peer.start());
        // The pictures, PIL's decode of each as RGBA bytes, and bytes of no picture kind.
        dir = make_temp_dir("picture_download_files");
        picture_fixture::python(R"(
import sys
from PIL import Image
d = sys.argv[1]
png = Image.new('RGBA', (12, 8))
png.putdata([(x * 20, y * 30, 200 - x * 10, 255 if (x + y) % 3 else x * 20 + y) for y in range(8) for x in range(12)])
png.save(d + '/pic.png')
gif = Image.new('P', (10, 6))
gif.putpalette([v for i in range(256) for v in (i, 255 - i, (i * 7) % 256)])
gif.putdata([(x * 25 + y * 3) % 256 for y in range(6) for x in range(10)])
gif.save(d + '/pic.gif')
jpg = Image.new('RGB', (16, 8))
jpg.putdata([(x * 15, 128, y * 30) for y in range(8) for x in range(16)])
jpg.save(d + '/pic.jpg', quality=95)
for name in ('pic.png', 'pic.gif', 'pic.jpg'):
    open(d + '/' + name + '.rgba', 'wb').write(Image.open(d + '/' + name).convert('RGBA').tobytes())
open(d + '/junk.bin', 'wb').write(b'\x00\x01 this is no picture at all')
)",
                                {dir});
    }
    static void TearDownTestSuite() { peer.stop(); }
    void SetUp() override
    {
        if (access(python_path(), X_OK) != 0) GTEST_SKIP() << "python3 is missing";
        GfxFixture::SetUp();
        saved_async = g_async_hooks;
        hooks_install();  // the async hooks as the program's start-up installs them
        // Mechanism test: the fired events and the touched sprites are recorded in place of the world's
        // dispatcher and instance refresh, as no game runs.
        g_async_hooks.event_fire = record;
        saved_world = g_sprite_world;
        g_sprite_world.instances_touch = [](int32_t sprite) { g_touched.push_back(sprite); };
        g_events.clear();
        g_touched.clear();
        saved_debug = g_log_debug;
        g_log_debug = &debug;
    }
    void TearDown() override
    {
        http_shutdown();
        async_requests_reset();
        g_async_hooks = saved_async;
        g_sprite_world = saved_world;
        g_log_debug = saved_debug;
        g_http_used = false;
        sprite_store_clear();
        background_store_clear();
        picture_fixture::stores_reset();
        texture_slots_free_all();
        ds_destroy_all();
        GfxFixture::TearDown();
    }
    std::string debug_take()
    {
        std::string t = debug.text ? std::string(debug.text, debug.length) : "";
        debug.length = 0;
        if (debug.text) debug.text[0] = 0;
        return t;
    }
    static std::string file_url(const char* name) { return peer.url("/download?" + dir + "/" + name); }
    static std::vector<uint32_t> expected(const char* name)
    {
        return picture_fixture::rgba_words(read_file_bytes(dir + "/" + name + ".rgba"));
    }
    AsyncHooks saved_async;
    SpriteWorldHooks saved_world;
    TextBufferChannel debug;
    OutputChannel* saved_debug = nullptr;
};

struct PictureCase {
    const char* file;
    int W, H;
    int tolerance;  // JPEG decoders may differ by a little
};
const PictureCase PICTURES[] = {{"pic.png", 12, 8, 0}, {"pic.gif", 10, 6, 0}, {"pic.jpg", 16, 8, 3}};

TEST_F(PictureDownloads, SpritesFillWhenTheirPicturesArrive)
{
    struct Added {
        std::string url;
        int32_t index;
        int frames;
    };
    std::vector<Added> added;
    for (const PictureCase& c : PICTURES) {
        const int frames = c.W % 2 == 0 ? 2 : 1;
        const std::string url = file_url(c.file);
        const int32_t index = sprite_add(url.c_str(), frames, false, false, false, false, 3, 4);
        ASSERT_GE(index, 0) << c.file;
        // The index and its name come at once; the sprite is empty until the picture arrives.
        char name[64];
        std::snprintf(name, sizeof name, SPRITE_GENERATED_NAME, index);
        EXPECT_EQ(sprite_find(name), index);
        EXPECT_EQ(sprite_get(index)->frame_count, 0);
        added.push_back({url, index, frames});
    }
    EXPECT_TRUE(g_http_used) << "the client's log of failed requests is on";
    run_until(added.size());
    for (size_t i = 0; i < added.size(); ++i) {
        const PictureCase& c = PICTURES[i];
        SCOPED_TRACE(c.file);
        const Event e = event_for(added[i].url, added[i].index);
        EXPECT_EQ(e.number, 60);
        EXPECT_EQ(e.entries.size(), 4u);
        EXPECT_EQ(e[ASSET_WEB_KEY_INDEX], std::to_string(added[i].index));
        EXPECT_EQ(e[ASSET_WEB_KEY_HTTP_STATUS], "200");
        EXPECT_EQ(e[ASSET_WEB_KEY_STATUS], "0");
        const Sprite& s = *sprite_get(added[i].index);
        ASSERT_EQ(s.frame_count, added[i].frames);
        EXPECT_EQ(s.width, c.W / added[i].frames);
        EXPECT_EQ(s.height, c.H);
        EXPECT_EQ(s.origin_x, 3);
        EXPECT_EQ(s.origin_y, 4);
        EXPECT_FALSE(s.preload);
        EXPECT_STREQ(s.name, sprite_name(added[i].index));
        EXPECT_EQ(s.index, added[i].index);
        const std::vector<uint32_t> want = expected(c.file);
        for (int f = 0; f < s.frame_count; ++f)
            EXPECT_TRUE(pixels_match(*s.bitmaps[size_t(f)], want, c.W, f * s.width, c.tolerance)) << "frame " << f;
    }
    EXPECT_EQ(g_touched.size(), added.size()) << "instances showing each sprite are marked stale";
    EXPECT_EQ(debug_take(), "");
}

TEST_F(PictureDownloads, FailedDownloadsLeaveTheSpriteEmpty)
{
    struct Case {
        std::string url;
        const char* http_status;
        const char* status;
        bool decode_attempted;  // logged, and the instances told
    };
    const Case cases[] = {
        {peer.url("/missing.png"), "404", "0", false},  // the server's error page arrived, but not with 200
        {file_url("junk.bin"), "200", "0", true},
        {"http://127.0.0.1:" + std::to_string(closed_port()) + "/a.png", "0", "-1", false},
    };
    std::vector<int32_t> indices;
    for (const Case& c : cases) indices.push_back(sprite_add(c.url.c_str(), 1, false, false, false, false, 0, 0));
    run_until(std::size(cases));
    const std::string log = debug_take();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.url);
        const Event e = event_for(c.url);
        EXPECT_EQ(e.number, 60);
        EXPECT_EQ(e[ASSET_WEB_KEY_INDEX], std::to_string(indices[i]));
        EXPECT_EQ(e[ASSET_WEB_KEY_HTTP_STATUS], c.http_status);
        EXPECT_EQ(e[ASSET_WEB_KEY_STATUS], c.status);
        ASSERT_TRUE(sprite_exists(indices[i]));
        EXPECT_EQ(sprite_get(indices[i])->frame_count, 0);
        EXPECT_EQ(log.find("Sprite picture " + c.url) != std::string::npos, c.decode_attempted) << log;
    }
    EXPECT_EQ(g_touched, std::vector<int32_t>{indices[1]});
}

TEST_F(PictureDownloads, ReplacingByAddressAnswersFalseThenReplaces)
{
    std::vector<uint32_t> red(4 * 4, 0xFF0000FFu);
    const int32_t kept = sprite_add_from_pixels(red.data(), 4, 4, 1, false, false, false, 0, 0);
    const int32_t emptied = sprite_add_from_pixels(red.data(), 4, 4, 1, false, false, false, 0, 0);
    const int32_t deleted = sprite_add(file_url("pic.png").c_str(), 1, false, false, false, false, 0, 0);
    ASSERT_TRUE(sprite_delete(emptied));
    ASSERT_TRUE(sprite_delete(deleted));  // before its download completes: nothing happens to the slot
    const std::string name = sprite_name(kept);
    const std::string gif = file_url("pic.gif");
    // The built-in replaces with precise and preload on, and answers 0 for a web address.
    builtins_free();
    builtins_register_sprites();
    ScriptValue answer = picture_fixture::builtin_call(
        "sprite_replace", {picture_fixture::script_real(kept), picture_fixture::script_text(gif.c_str()),
                           picture_fixture::script_real(2), picture_fixture::script_real(0),
                           picture_fixture::script_real(0), picture_fixture::script_real(1),
                           picture_fixture::script_real(2)});
    builtins_free();
    EXPECT_EQ(answer.real, 0);
    EXPECT_EQ(sprite_get(kept)->width, 4) << "unchanged until the picture arrives";
    EXPECT_FALSE(sprite_replace(emptied, gif.c_str(), 1, false, false, false, false, 0, 0));
    ASSERT_TRUE(sprite_exists(emptied)) << "an empty slot gets a sprite at once";
    EXPECT_EQ(sprite_find(sprite_name(emptied)), emptied);
    EXPECT_FALSE(sprite_replace(sprite_count(), gif.c_str(), 1, false, false, false, false, 0, 0));
    run_until(3);  // no request for the index out of range

    const Sprite& s = *sprite_get(kept);
    ASSERT_EQ(s.frame_count, 2);
    EXPECT_EQ(s.width, 5);
    EXPECT_EQ(s.height, 6);
    EXPECT_EQ(s.origin_x, 1);
    EXPECT_EQ(s.origin_y, 2);
    EXPECT_TRUE(s.precise);
    EXPECT_TRUE(s.preload);
    EXPECT_EQ(sprite_name(kept), name);
    EXPECT_EQ(sprite_find(name.c_str()), kept);
    EXPECT_TRUE(pixels_match(*s.bitmaps[1], expected("pic.gif"), 10, 5, 0));
    EXPECT_EQ(sprite_get(emptied)->width, 10);
    EXPECT_FALSE(sprite_exists(deleted));
    EXPECT_EQ(event_for(file_url("pic.png"), deleted)[ASSET_WEB_KEY_HTTP_STATUS], "200");
    std::sort(g_touched.begin(), g_touched.end());  // downloads finish in any order
    EXPECT_EQ(g_touched, (std::vector<int32_t>{kept, emptied}));
}

TEST_F(PictureDownloads, BackgroundsAddAndReplaceByAddress)
{
    std::vector<std::pair<std::string, int32_t>> added;
    for (const PictureCase& c : PICTURES) {
        const std::string url = file_url(c.file);
        const int32_t index = background_add_from_file(url.c_str(), false, false, false);
        ASSERT_GE(index, 0);
        EXPECT_EQ(background_get(index)->bitmap, nullptr) << "empty until the picture arrives";
        added.emplace_back(url, index);
    }
    const std::string missing = peer.url("/missing.png"), junk = file_url("junk.bin");
    const int32_t not_found = background_add_from_file(missing.c_str(), false, false, false);
    // Replacing: a filled slot, and a slot deleted before its download completes.
    const int32_t kept = background_add_empty();
    background_create_blank(*background_get(kept), 3, 3, 0xFF0000, false);
    ASSERT_NE(background_get(kept)->bitmap, nullptr);
    EXPECT_FALSE(background_replace_from_file(kept, junk.c_str(), false, false, false));
    const int32_t deleted = background_add_from_file(file_url("pic.png").c_str(), true, false, false);
    ASSERT_TRUE(background_store_delete(deleted));
    EXPECT_FALSE(background_replace_from_file(background_count(), junk.c_str(), false, false, false));
    run_until(added.size() + 3);

    for (size_t i = 0; i < added.size(); ++i) {
        const PictureCase& c = PICTURES[i];
        SCOPED_TRACE(c.file);
        const Event e = event_for(added[i].first, added[i].second);
        EXPECT_EQ(e.number, 60);
        EXPECT_EQ(e.entries.size(), 4u);
        EXPECT_EQ(e[ASSET_WEB_KEY_INDEX], std::to_string(added[i].second));
        EXPECT_EQ(e[ASSET_WEB_KEY_HTTP_STATUS], "200");
        EXPECT_EQ(e[ASSET_WEB_KEY_STATUS], "0");
        const Background& b = *background_get(added[i].second);
        ASSERT_NE(b.bitmap, nullptr);
        EXPECT_EQ(b.width, c.W);
        EXPECT_EQ(b.height, c.H);
        EXPECT_NE(b.texture_slot, -1);
        EXPECT_TRUE(pixels_match(*b.bitmap, expected(c.file), c.W, 0, c.tolerance));
    }
    EXPECT_EQ(event_for(missing)[ASSET_WEB_KEY_HTTP_STATUS], "404");
    EXPECT_EQ(background_get(not_found)->bitmap, nullptr);
    EXPECT_EQ(background_get(not_found)->width, 0);
    // Bytes of no picture kind leave the background as it was, and the log names the address.
    EXPECT_EQ(background_get(kept)->width, 3);
    EXPECT_NE(debug_take().find(junk), std::string::npos);
    EXPECT_FALSE(background_exists(deleted));
}

TEST_F(PictureDownloads, RequestsInFlightAtShutDownAreFreed)
{
    // Never dispatched: the shut-down of the client and of the request list run the clean-ups,
    // which the leak checker would otherwise report.
    sprite_add(file_url("pic.png").c_str(), 1, false, false, false, false, 0, 0);
    sprite_replace(0, file_url("pic.gif").c_str(), 1, false, false, false, false, 0, 0);
    background_add_from_file(file_url("pic.jpg").c_str(), false, false, false);
    EXPECT_EQ(async_node_count(), 3);
    http_shutdown();
    async_requests_reset();
    EXPECT_EQ(async_node_count(), 0);
    EXPECT_TRUE(g_events.empty());
}

}  // namespace
