// tests/games/net_http_secure_port_game_test.cpp: an http address on port 443 is fetched over TLS.
// The peer is python3's http.server wrapped in TLS on 127.0.0.1:443 with a certificate made by
// openssl and trusted through the extra-authorities variable; it answers nothing but TLS, so a
// plain request would fail.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

const char* const PEER = R"(
import http.server, ssl, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def do_GET(self):
        body = b'secure ' + self.path.encode()
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
try:
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 443), Handler)
except OSError:
    print(0, flush=True)
    sys.exit(0)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[1])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// The create event asks for the address; the HTTP event prints the final result map's status,
// HTTP status and text (progress events, status 1, are passed over), then ends the game. The
// step counter ends a game that heard nothing after ten seconds.
std::string game(const std::string& url)
{
    return game_listing::GameText("name=httpsecure")
        .builtins("async_map")
        .code("create", "steps = 0; http_get('" + url + "');")
        .code("http", "if (ds_map_find_value(async_map, 'status') == 1) exit;\n"
                      "debug_message('status ' + string(ds_map_find_value(async_map, 'status')));\n"
                      "debug_message('http ' + string(ds_map_find_value(async_map, 'http_status')));\n"
                      "debug_message('result ' + string(ds_map_find_value(async_map, 'result')));\n"
                      "game_end();\n")
        .code("step", "steps += 1; debug_message('step ' + string(steps)); if (steps >= 600) game_end();")
        .lines("object fetcher\nevent create 0 create\nevent other 62 http\nevent step 0 step\n"
               "room only\ninstance 0 0 fetcher\n")
        .text();
}

TEST(NetHttpSecurePortGame, AnHttpAddressOnPort443IsFetchedOverTls)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string folder = make_temp_dir("http_443");
    const std::string cert = folder + "/peer.pem", script = folder + "/peer.py";
    std::string out;
    ASSERT_TRUE(run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1 -keyout '" + cert + "' -out '" + cert +
                                "' >/dev/null 2>&1",
                            out));
    ASSERT_TRUE(write_file_bytes(script, PEER, std::string(PEER).size()));
    int pid = -1, port = 0;
    python_peer_start(script, {cert}, pid, port);
    if (port != 443) {
        python_peer_stop(pid);
        GTEST_SKIP() << "port 443 cannot be bound here";
    }
    GameOptions options;
    options.env = {{"HTTP_TRANSFER_EXTRA_CA_FILE", cert}};
    const GameResult r = game_play("http_secure_port", game("http://127.0.0.1:443/hello"), options);
    python_peer_stop(pid);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("status "), std::vector<std::string>{"0"}) << r.describe();
    EXPECT_EQ(r.lines_after("http "), std::vector<std::string>{"200"}) << r.describe();
    EXPECT_EQ(r.lines_after("result "), std::vector<std::string>{"secure /hello"}) << r.describe();
}

}  // namespace
