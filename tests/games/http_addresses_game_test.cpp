// tests/games/http_addresses_game_test.cpp: web addresses as a game author types them (spaces,
// accented letters, a query with a space, escapes already written) reach the server escaped, by
// every kind of request: get, post, general request, file download and picture download. The
// server is python3's http.server, which logs the request line it received.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

// Logs each request line as it came (method, target, version) and answers 200: a 1x1 PNG for a
// target ending in ".png", else "ok". It prints its port.
const char* const ADDRESS_PEER = R"PY(
import http.server, struct, sys, zlib
log_path = sys.argv[1]
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
PNG = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 6, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(b'\x00\xff\x00\x00\xff')) + chunk(b'IEND', b''))
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def handle_any(self):
        length = int(self.headers.get('Content-Length') or 0)
        if length:
            self.rfile.read(length)
        with open(log_path, 'a', encoding='latin-1') as f:
            f.write(self.requestline + '\n')
        body = PNG if self.path.endswith('.png') else b'ok'
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    do_GET = do_POST = do_PUT = handle_any
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// The create event makes eight requests with addresses as typed; the HTTP event prints each
// result (progress maps, status 1, passed over) with the address the map carries, the image
// event prints the picture's; the eighth result ends the game.
std::string addresses_game(const std::string& base)
{
    return game_listing::GameText("name=addresses systems=1 width=64 height=48")
        .builtins("async_map")
        .code("start",
              "global.steps = 0;\n"
              "global.results = 0;\n"
              "var base = '" + base + "';\n"
              "http_get(base + '/a b');\n"
              "http_get(base + '/high scores/Zoë');\n"
              "http_get(base + '/scores?name=John Smith&x=1');\n"
              "http_get(base + '/already%41%20done?q=a%2Bb#top');\n"
              "http_post_string(base + '/post here', 'score=1');\n"
              "var headers = ds_map_create();\n"
              "ds_map_add(headers, 'X-Game', 'demo');\n"
              "http_request(base + '/put it', 'PUT', headers, 'abc');\n"
              "http_get_file(base + '/files/level 1.txt', 'level 1.txt');\n"
              "global.hero = sprite_add(base + '/pics/my hero.png', 1, false, false, 0, 0);\n")
        .code("http", R"(if (ds_map_find_value(async_map, 'status') != 1) {
    debug_message('result ' + string(ds_map_find_value(async_map, 'status')) + ' ' +
                  string(ds_map_find_value(async_map, 'http_status')) + ' ' +
                  string(ds_map_find_value(async_map, 'url')));
    global.results += 1;
    if (global.results == 8) game_end();
}
)")
        .code("image", R"(debug_message('image ' + string(ds_map_find_value(async_map, 'status')) + ' ' +
              string(ds_map_find_value(async_map, 'http_status')) + ' ' +
              string(ds_map_find_value(async_map, 'filename')) + ' ' + string(sprite_get_width(global.hero)));
global.results += 1;
if (global.results == 8) game_end();
)")
        .code("tick", "global.steps += 1;\nif (global.steps == 600) game_end();\n")
        .lines(R"(object fetcher
event create 0 start
event other 62 http
event other 60 image
event step 0 tick
room lobby width=64 height=48 speed=30
instance 0 0 fetcher
)")
        .text();
}

std::vector<std::string> sorted_lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(HttpAddressesGame, AddressesAsTypedAreSentEscapedByEveryKindOfRequest)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("http-addresses");
    const std::string script = dir + "/peer.py";
    ASSERT_TRUE(write_file_bytes(script, ADDRESS_PEER, std::string(ADDRESS_PEER).size()));
    int pid = -1, port = 0;
    ASSERT_TRUE(python_peer_start(script, {dir + "/log"}, pid, port));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const GameResult r = game_play("http_addresses", addresses_game(base));
    python_peer_stop(pid);
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    // What the server received: spaces and the accented letter escaped (its UTF-8 bytes), the
    // query's delimiters and the escapes already written kept; the fragment is not sent.
    EXPECT_EQ(sorted_lines(dir + "/log"), (std::vector<std::string>{
                                              "GET /a%20b HTTP/1.1",
                                              "GET /already%41%20done?q=a%2Bb HTTP/1.1",
                                              "GET /files/level%201.txt HTTP/1.1",
                                              "GET /high%20scores/Zo%C3%AB HTTP/1.1",
                                              "GET /pics/my%20hero.png HTTP/1.1",
                                              "GET /scores?name=John%20Smith&x=1 HTTP/1.1",
                                              "POST /post%20here HTTP/1.1",
                                              "PUT /put%20it HTTP/1.1",
                                          }))
        << r.describe();

    // Every request succeeded, and its event carries the address as the game wrote it.
    std::vector<std::string> results = r.lines_after("result ");
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<std::string>{
                           "0 200 " + base + "/a b",
                           "0 200 " + base + "/already%41%20done?q=a%2Bb#top",
                           "0 200 " + base + "/files/level 1.txt",
                           "0 200 " + base + "/high scores/Zoë",
                           "0 200 " + base + "/post here",
                           "0 200 " + base + "/put it",
                           "0 200 " + base + "/scores?name=John Smith&x=1",
                       }))
        << r.describe();
    EXPECT_EQ(r.lines_after("image "), std::vector<std::string>{"0 200 " + base + "/pics/my hero.png 1"})
        << r.describe();
}

}  // namespace
