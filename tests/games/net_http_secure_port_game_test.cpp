// tests/games/net_http_secure_port_game_test.cpp: an http address on port 443 is fetched over TLS.
// The peer is python3's http.server wrapped in TLS on 127.0.0.1:443 with a certificate made by
// openssl and trusted through the extra-authorities variable; it answers nothing but TLS, so a
// plain request would fail.
#include <gtest/gtest.h>

#include <string>

#include "tests/games/listing_snippets.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"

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
    auto field = [](const char* key) {
        return std::string("push.s \"") + key + "\"\nconv.s.v\npush.v self.async_map\ncall.i ds_map_find_value 2\n";
    };
    return "header name=httpsecure\nfunction debug_message\nfunction game_end\nfunction string\nfunction http_get\n"
           "function ds_map_find_value\nbuiltin async_map\nasm\n.instvar steps\n"
           ".code create\n" + listing::counter_init() + "push.s \"" + url + "\"\nconv.s.v\ncall.i http_get 1\ndiscard.v\nexit.i\n"
           ".code http\n" + field("status") + "push.d 1\nconv.d.v\ncmp.v.v eq\nbt progress\n" +
           listing::say_value("status ", field("status")) + listing::say_value("http ", field("http_status")) +
           listing::say_value("result ", field("result")) + "call.i game_end 0\ndiscard.v\nprogress:\nexit.i\n" +
           listing::step_counter("step", 600) +
           "end\nobject fetcher\nevent create 0 create\nevent other 62 http\nevent step 0 step\n"
           "room only\ninstance 0 0 fetcher\n";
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
