// tests/games/network_game_test.cpp: networking as a game author uses it, played by the player
// against python peers. A game talks raw TCP, UDP and WebSocket (python3-websockets) to one peer
// process, answering what comes back in its networking event; a game fetches and posts through
// HTTP to python's http.server and reads the results in its HTTP event; a game started with
// -debug is held, run, paused and read by a python debugger. The peers log what they received;
// the game prints what it got.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

// One process, three servers on 127.0.0.1: a TCP server that answers each read with "PONG:" and
// the text read, a UDP server that answers each datagram with "ECHO:" and its text, a WebSocket
// server that answers each message with the text reversed; each answer ends with a zero byte.
// It writes the three ports to the file named by its first argument, logs what it received to
// the second, then prints the TCP port.
const char* const SOCKET_PEER = R"PY(
import asyncio, socket, sys, websockets
ports_path, log_path = sys.argv[1], sys.argv[2]
def log(line):
    with open(log_path, 'a') as f:
        f.write(line + '\n')
def text(data):
    return data.rstrip(b'\0').decode()
async def on_tcp(reader, writer):
    while True:
        data = await reader.read(1024)
        if not data:
            break
        log('tcp ' + text(data))
        writer.write(b'PONG:' + data.rstrip(b'\0') + b'\0')
        await writer.drain()
class Udp(asyncio.DatagramProtocol):
    def connection_made(self, transport):
        self.transport = transport
    def datagram_received(self, data, addr):
        log('udp ' + text(data))
        self.transport.sendto(b'ECHO:' + data.rstrip(b'\0') + b'\0', addr)
async def on_ws(ws, *rest):
    try:
        async for message in ws:
            data = message if isinstance(message, bytes) else message.encode()
            log('ws ' + text(data))
            await ws.send(data.rstrip(b'\0')[::-1] + b'\0')
    except websockets.ConnectionClosed:
        pass  # the game ends without a closing handshake
async def main():
    tcp = await asyncio.start_server(on_tcp, '127.0.0.1', 0)
    loop = asyncio.get_running_loop()
    udp, _ = await loop.create_datagram_endpoint(Udp, local_addr=('127.0.0.1', 0))
    ws = await websockets.serve(on_ws, '127.0.0.1', 0)
    ports = [tcp.sockets[0].getsockname()[1], udp.get_extra_info('sockname')[1],
             list(ws.sockets)[0].getsockname()[1]]
    with open(ports_path, 'w') as f:
        f.write(' '.join(map(str, ports)))
    print(ports[0], flush=True)
    await asyncio.Future()
asyncio.run(main())
)PY";

// Sends `text` (without its zero) on a socket through the game's buffer: raw on a connected
// socket, or as a datagram to `udp_port` when it is given.
std::string send_text(const std::string& socket, const std::string& text, const std::string& udp_port = "")
{
    std::string s = "buffer_seek(global.buf, 0, 0);\nbuffer_write(global.buf, 13, '" + text + "');\n";
    if (udp_port.empty())
        return s + "network_send_raw(" + socket + ", global.buf, buffer_tell(global.buf));\n";
    return s + "network_send_udp_raw(" + socket + ", '127.0.0.1', " + udp_port + ", global.buf, buffer_tell(global.buf));\n";
}

// The create event connects the TCP and WebSocket sockets, sends one text on each of the three;
// the networking event prints each answer with the socket it came on and ends the game after the
// third (or at step 300, should one never come).
std::string socket_game(const std::vector<int>& ports)
{
    const std::string tcp = std::to_string(ports[0]), udp = std::to_string(ports[1]), ws = std::to_string(ports[2]);
    return game_listing::GameText("name=sockets systems=1 width=64 height=48")
        .builtins("async_map")
        .code("start", "global.steps = 0;\n"
                       "global.answers = 0;\n"
                       "global.buf = buffer_create(64, 1, 1);\n"
                       "global.tcp = network_create_socket(0);\n"
                       "global.udp = network_create_socket(1);\n"
                       "global.ws = network_create_socket(6);\n"
                       "debug_message('ids ' + string(global.tcp) + ' ' + string(global.udp) + ' ' + string(global.ws));\n"
                       "debug_message('tcp connect ' + string(network_connect_raw(global.tcp, '127.0.0.1', " + tcp + ")));\n"
                       "debug_message('ws connect ' + string(network_connect_raw(global.ws, '127.0.0.1', " + ws + ")));\n" +
                           send_text("global.tcp", "ping") + send_text("global.udp", "hello", udp) +
                           send_text("global.ws", "stone"))
        .code("net", R"(if (ds_map_find_value(async_map, 'type') == 3) {
    debug_message('data ' + string(ds_map_find_value(async_map, 'id')) + ' ' +
                  string(buffer_read(ds_map_find_value(async_map, 'buffer'), 11)));
    global.answers += 1;
    if (global.answers == 3) game_end();
}
)")
        .code("tick", "global.steps += 1;\nif (global.steps == 300) game_end();\n")
        .lines(R"(object talker
event create 0 start
event other 68 net
event step 0 tick
room lobby width=64 height=48 speed=30
instance 0 0 talker
)")
        .text();
}

std::string text_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SocketGame, TcpUdpAndWebSocketAnswersReachTheGame)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("socket-peer");
    const std::string script = dir + "/peer.py";
    ASSERT_TRUE(write_file_bytes(script, SOCKET_PEER, std::string(SOCKET_PEER).size()));
    int pid = -1, port = 0;
    ASSERT_TRUE(python_peer_start(script, {dir + "/ports", dir + "/log"}, pid, port));
    std::vector<int> ports(3, 0);
    std::istringstream(text_file(dir + "/ports")) >> ports[0] >> ports[1] >> ports[2];
    ASSERT_EQ(ports[0], port);

    const GameResult r = game_play("sockets", socket_game(ports));
    python_peer_stop(pid);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> ids = r.lines_after("ids ");
    ASSERT_EQ(ids.size(), 1u) << r.describe();
    int tcp = -1, udp = -1, ws = -1;
    std::istringstream(ids[0]) >> tcp >> udp >> ws;
    EXPECT_EQ(r.lines_after("tcp connect "), std::vector<std::string>{"0"}) << r.describe();
    EXPECT_EQ(r.lines_after("ws connect "), std::vector<std::string>{"0"}) << r.describe();
    std::vector<std::string> data = r.lines_after("data ");
    std::sort(data.begin(), data.end());
    std::vector<std::string> want = {std::to_string(tcp) + " PONG:ping", std::to_string(udp) + " ECHO:hello",
                                     std::to_string(ws) + " enots"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(data, want) << r.describe();
    std::vector<std::string> got;
    std::istringstream log(text_file(dir + "/log"));
    for (std::string line; std::getline(log, line);) got.push_back(line);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"tcp ping", "udp hello", "ws stone"}));
}

// A client of the game's own framing: it connects to the game's server (retrying until the game
// listens), answers the greeting, sends one framed packet, reads the framed answer and hangs up;
// what it saw goes to the result file.
const char* const FRAMED_CLIENT = R"PY(
import socket, struct, sys, time
port, result_path = int(sys.argv[1]), sys.argv[2]
print(port, flush=True)
out = open(result_path, 'w')
def note(*words):
    out.write(' '.join(str(w) for w in words) + '\n'); out.flush()
deadline = time.time() + 60
while True:
    try:
        s = socket.create_connection(('127.0.0.1', port), timeout=30)
        break
    except OSError:
        if time.time() > deadline: raise
        time.sleep(0.1)
def exact(n):
    b = b''
    while len(b) < n:
        c = s.recv(n - len(b))
        if not c: raise ConnectionError('closed')
        b += c
    return b
note('greeting', exact(18) == b'NetHandshakeHello\0')
s.sendall(struct.pack('<IIII', 0x3174656E, 0x796C7072, 16, 0))
note('acknowledged', struct.unpack('<III', exact(12)) == (0x316B6361, 0x6B6F6B6F, 12))
payload = b'hello\0'
s.sendall(struct.pack('<III', 0xDEADC0DE, 12, len(payload)) + payload)
magic, size, length = struct.unpack('<III', exact(12))
note('frame', hex(magic), size, exact(length).rstrip(b'\0').decode())
s.close()
note('done')
)PY";

// The server's events: a connect prints the client's address, data is answered with a framed
// packet "got:" and the text, a disconnect ends the game.
std::string framed_server_game(int port)
{
    return game_listing::GameText("name=framed systems=1 width=64 height=48")
        .builtins("async_map")
        .code("start", "global.steps = 0;\n"
                       "global.buf = buffer_create(64, 1, 1);\n"
                       "global.server = network_create_server(0, " + std::to_string(port) + ", 4);\n"
                       "debug_message('server ' + string(global.server));\n")
        .code("net", R"(if (ds_map_find_value(async_map, 'type') == 1) {
    debug_message('connect ' + string(ds_map_find_value(async_map, 'ip')));
    exit;
}
if (ds_map_find_value(async_map, 'type') == 2) {
    debug_message('disconnect ' + string(''));
    game_end();
    exit;
}
if (ds_map_find_value(async_map, 'type') == 3) {
    text = 'got:' + buffer_read(ds_map_find_value(async_map, 'buffer'), 11);
    debug_message('data ' + string(text));
    buffer_seek(global.buf, 0, 0);
    buffer_write(global.buf, 11, text);
    network_send_packet(ds_map_find_value(async_map, 'id'), global.buf, buffer_tell(global.buf));
}
)")
        .code("tick", "global.steps += 1;\nif (global.steps == 900) game_end();\n")
        .lines(R"(object host
event create 0 start
event other 68 net
event step 0 tick
room lobby width=64 height=48 speed=30
instance 0 0 host
)")
        .text();
}

TEST(SocketGame, AFramedServerShakesHandsAndAnswersAClient)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("framed-peer");
    const std::string script = dir + "/client.py", results = dir + "/results";
    ASSERT_TRUE(write_file_bytes(script, FRAMED_CLIENT, std::string(FRAMED_CLIENT).size()));
    const int port = free_tcp_port();
    ASSERT_GT(port, 0);
    int pid = -1, printed = 0;
    ASSERT_TRUE(python_peer_start(script, {std::to_string(port), results}, pid, printed));
    const GameResult r = game_play("framed", framed_server_game(port));
    for (int k = 0; k < 100 && text_file(results).find("done") == std::string::npos; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    python_peer_stop(pid);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("connect "), std::vector<std::string>{"127.0.0.1"}) << r.describe();
    EXPECT_EQ(r.lines_after("data "), std::vector<std::string>{"got:hello"}) << r.describe();
    EXPECT_EQ(r.lines_after("disconnect ").size(), 1u) << r.describe();
    EXPECT_EQ(text_file(results), "greeting True\nacknowledged True\nframe 0xdeadc0de 12 got:hello\ndone\n");
}

// python's http.server on 127.0.0.1: /hello answers a text, /echo answers "got " and the body,
// /missing answers 404 "nope", /level.txt a file's lines, /headers the method, the X-Game header
// and the body. Each request is logged as "<method> <path> <body>"; it prints its port.
const char* const HTTP_PEER = R"PY(
import http.server, sys
log_path = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def answer(self, status, body):
        self.send_response(status)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def handle_any(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else b''
        with open(log_path, 'a') as f:
            f.write('%s %s %s\n' % (self.command, self.path, body.decode()))
        if self.path == '/hello':
            self.answer(200, b'hello from python')
        elif self.path == '/echo':
            self.answer(200, b'got ' + body)
        elif self.path == '/level.txt':
            self.answer(200, b'row one\nrow two\n')
        elif self.path == '/headers':
            self.answer(200, ('%s %s ' % (self.command, self.headers.get('X-Game', '-'))).encode() + body)
        else:
            self.answer(404, b'nope')
    do_GET = do_POST = do_PUT = handle_any
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// Five requests made in the create event, their ids printed by kind; the HTTP event prints each
// result map (progress maps, status 1, are skipped) and the fifth ends the game.
std::string http_game(int port)
{
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    return game_listing::GameText("name=http systems=1 width=64 height=48")
        .builtins("async_map")
        .code("start", "global.steps = 0;\n"
                       "global.results = 0;\n"
                       "debug_message('get ' + string(http_get('" + base + "/hello')));\n"
                       "debug_message('post ' + string(http_post_string('" + base + "/echo', 'score=42')));\n"
                       "debug_message('missing ' + string(http_get('" + base + "/missing')));\n"
                       "debug_message('file ' + string(http_get_file('" + base + "/level.txt', 'downloads/level.txt')));\n"
                       "global.headers = ds_map_create();\n"
                       "ds_map_add(global.headers, 'X-Game', 'demo');\n"
                       "debug_message('put ' + string(http_request('" + base + "/headers', 'PUT', global.headers, 'abc')));\n")
        .code("http", R"(if (ds_map_find_value(async_map, 'status') != 1) {
    debug_message('result ' + string(ds_map_find_value(async_map, 'id')) + ' ' +
                  string(ds_map_find_value(async_map, 'status')) + ' ' +
                  string(ds_map_find_value(async_map, 'http_status')) + ' ' +
                  string(ds_map_find_value(async_map, 'result')));
    global.results += 1;
    if (global.results == 5) game_end();
}
)")
        .code("tick", "global.steps += 1;\nif (global.steps == 300) game_end();\n")
        .lines(R"(object fetcher
event create 0 start
event other 62 http
event step 0 tick
room lobby width=64 height=48 speed=30
instance 0 0 fetcher
)")
        .text();
}

TEST(HttpGame, RequestsOfEveryKindDeliverTheirResultMaps)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("http-peer");
    const std::string script = dir + "/peer.py";
    ASSERT_TRUE(write_file_bytes(script, HTTP_PEER, std::string(HTTP_PEER).size()));
    int pid = -1, port = 0;
    ASSERT_TRUE(python_peer_start(script, {dir + "/log"}, pid, port));
    const GameResult r = game_play("http", http_game(port));
    python_peer_stop(pid);
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    std::map<std::string, std::string> id_of;
    for (const char* kind : {"get", "post", "missing", "file", "put"}) {
        const std::vector<std::string> v = r.lines_after(std::string(kind) + " ");
        ASSERT_EQ(v.size(), 1u) << kind << "\n" << r.describe();
        id_of[kind] = v[0];
    }
    std::map<std::string, std::string> result_of;
    for (const std::string& line : r.lines_after("result ")) {
        const size_t space = line.find(' ');
        result_of[line.substr(0, space)] = line.substr(space + 1);
    }
    // status, HTTP status, result: texts for the text requests, the saved file's path for the file.
    EXPECT_EQ(result_of[id_of["get"]], "0 200 hello from python") << r.describe();
    EXPECT_EQ(result_of[id_of["post"]], "0 200 got score=42") << r.describe();
    EXPECT_EQ(result_of[id_of["missing"]], "0 404 nope") << r.describe();
    EXPECT_EQ(result_of[id_of["put"]], "0 200 PUT demo abc") << r.describe();
    const std::string file_result = result_of[id_of["file"]];
    EXPECT_EQ(file_result.substr(0, 6), "0 200 ") << r.describe();
    const std::string saved = file_result.size() > 6 ? file_result.substr(6) : "";
    EXPECT_EQ(saved.rfind(r.save_folder, 0), 0u) << saved;
    EXPECT_EQ(text_file(saved), "row one\nrow two\n") << saved;

    std::vector<std::string> got;
    std::istringstream log(text_file(dir + "/log"));
    for (std::string line; std::getline(log, line);) got.push_back(line);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"GET /hello ", "GET /level.txt ", "GET /missing ", "POST /echo score=42",
                                             "PUT /headers abc"}));
}

// A debugger written from the protocol's description (docs/format.md, "Debugger link"): it takes
// the announcement on the beacon port it binds (and prints), connects to the game's port, shakes
// hands, reads the snapshot (objects and their handlers, global names, rooms), finds the game held
// at its start, lets it run, pauses it, reads the runner instance and the globals, sets a
// breakpoint at the runner's step handler, lets it run until it stops there and hangs up (which
// takes the breakpoint away and lets the game run to its end).
// Each finding is a line of the result file; "done" ends it.
const char* const DEBUGGER = R"PY(
import socket, struct, sys, time
game_port, result_path = int(sys.argv[1]), sys.argv[2]
out = open(result_path, 'w')
def note(*words):
    out.write(' '.join(str(w) for w in words) + '\n'); out.flush()
beacon = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
beacon.bind(('127.0.0.1', 0))
print(beacon.getsockname()[1], flush=True)
beacon.settimeout(60)
datagram, _ = beacon.recvfrom(4096)
note('beacon', hex(struct.unpack_from('<I', datagram)[0]), datagram[12:].rstrip(b'\0').decode())

class Reader:
    def __init__(self, data): self.d, self.at = data, 0
    def take(self, fmt):
        v = struct.unpack_from('<' + fmt, self.d, self.at)
        self.at += struct.calcsize('<' + fmt)
        return v if len(v) > 1 else v[0]
    def text(self):
        n = self.take('I'); t = self.d[self.at:self.at + n - 1].decode(); self.at += n; return t
    def block(self):
        n = self.take('I'); self.at += (n + 3) // 4 * 4
    def value(self):
        k = self.take('I') & 0xFFFFFF
        if k in (0, 13): return self.take('d')
        if k == 1: return self.text()
        if k in (2, 3, 6): return ('ref', self.take('Q'))
        if k == 7: return self.take('i')
        if k == 10: return self.take('q')
        return None

s = socket.create_connection(('127.0.0.1', game_port), timeout=30)
def exact(n):
    b = b''
    while len(b) < n:
        c = s.recv(n - len(b))
        if not c: raise ConnectionError('closed')
        b += c
    return b
note('greeting', exact(18) == b'NetHandshakeHello\0')
s.sendall(struct.pack('<IIII', 0x3174656E, 0x796C7072, 16, 0))
note('acknowledged', struct.unpack('<III', exact(12)) == (0x316B6361, 0x6B6F6B6F, 12))
def send(command, fields=b''):
    total = max(44, 16 + len(fields))
    body = struct.pack('<IIII', 0xBE11C0DE, 44, total, command) + fields
    s.sendall(body + b'\0' * (total - len(body)))
def reply():
    magic, total = struct.unpack('<II', exact(8))
    assert magic == 0x47424544
    return Reader(exact(total - 8))
def data(command, fields):
    send(command, fields); r = reply(); assert r.take('I') == command; return r

send(2)
r = reply()
assert r.take('I') == 0x50414E53; r.take('III')
assert r.take('I') == 0x54504353
for _ in range(r.take('I')):
    r.take('I'); r.text(); r.block()
assert r.take('I') == 0x544A424F
objects = []
handlers = {}
for _ in range(r.take('I')):
    r.take('6I'); objects.append(r.text())
    for event_type in range(15):
        for _ in range(r.take('I')):
            number, code_index, reference = r.take('IIQ'); r.text()
            handlers[(objects[-1], event_type, number)] = reference
note('objects', *objects)
assert r.take('I') == 0x45444F43
for _ in range(r.take('I')):
    if r.take('I') != 0xFFFFFFFF: r.take('QQ')
    r.text()
assert r.take('I') == 0x454D414E
[r.text() for _ in range(r.take('I'))]
[r.text() for _ in range(r.take('I'))]  # built-in variables (older games)
globals_by_slot = dict((r.take('i'), r.text()) for _ in range(r.take('I')))
for _ in range(r.take('I')):
    r.take('i'); r.text()
for _ in range(r.take('I')):
    r.text()
    for _ in range(r.take('I')):
        r.take('i'); r.text()
r.take('Q'); [r.text() for _ in range(r.take('I'))]
assert r.take('I') == 0x4D4F4F52
rooms = []
for _ in range(r.take('I')):
    rooms.append(r.text())
    if r.take('I') != 0xFFFFFFFF: r.take('Q')
    for _ in range(r.take('I')):
        r.take('IQ'); r.text(); r.take('I')
note('rooms', *rooms)

def paused():
    r = data(1, struct.pack('<Ii', 0x1234, 0))
    return r.take('I')
note('held', paused())
send(4)
time.sleep(0.5)
send(3)
time.sleep(0.1)
note('paused', paused())
ids = list(range(100001, 100004))
r = data(7, struct.pack('<I', len(ids)) + struct.pack('<%di' % len(ids), *ids))
for _ in range(r.take('I')):
    iid, ok = r.take('II')
    if ok:
        r.take('II'); x, y = r.take('ff')
        note('instance', iid, x, y)
        break
r = data(11, struct.pack('<i', 8))
r.take('I'); r.take('IQ')
if r.take('Q') != 0xFFFFFFFFFFFFFFFF: r.take('I')
for _ in range(r.take('I')):
    slot = r.take('i'); v = r.value()
    note('global', globals_by_slot.get(slot, slot), v)
# A breakpoint at the runner's step handler: once run, the game stops at its start.
step = handlers[('runner', 3, 0)]
send(9, struct.pack('<I', 1) + struct.pack('<QI', step, 1))
send(4)
deadline = time.time() + 30
stopped = 0
while time.time() < deadline and not stopped:
    time.sleep(0.05)
    stopped = paused()
note('stopped', stopped)
r = data(11, struct.pack('<i', 0))
r.take('I'); r.take('IQ')
reference = r.take('Q')
note('at the step handler', reference == step, r.take('I') if reference != 0xFFFFFFFFFFFFFFFF else -1)
s.close()
note('done')
)PY";

// The runner sets its global, counts its steps and ends the game at step 60; the debugger holds
// the start, so the steps count only from its first run.
std::string debugged_game(int port, int beacon)
{
    return game_listing::GameText("name=debugged systems=1 width=64 height=48 debug_off=0 port=" + std::to_string(port))
        .code("start", "global.score = 123;\nglobal.steps = 0;\n")
        .code("tick", "global.steps += 1;\nif (global.steps == 60) game_end();\n")
        .lines("ini Debugger debugger_host 127.0.0.1:" + std::to_string(beacon) + "\n" + R"(object runner
event create 0 start
event step 0 tick
room arena width=64 height=48 speed=30
instance 32 48 runner
)")
        .text();
}

TEST(DebuggerGame, ADebuggerHoldsPausesAndReadsTheRunningGame)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("debugger-peer");
    const std::string script = dir + "/debugger.py", results = dir + "/results";
    ASSERT_TRUE(write_file_bytes(script, DEBUGGER, std::string(DEBUGGER).size()));
    const int port = free_tcp_port();
    ASSERT_GT(port, 0);
    int pid = -1, beacon = 0;
    ASSERT_TRUE(python_peer_start(script, {std::to_string(port), results}, pid, beacon));
    GameOptions options;
    options.leading_args = {"-debug"};  // it acts only while no data file is named yet
    const GameResult r = game_play("debugged", debugged_game(port, beacon), options);
    for (int k = 0; k < 100 && text_file(results).find("done") == std::string::npos; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    python_peer_stop(pid);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // The step count the globals show depends on how far the game ran before the pause.
    std::string found = text_file(results);
    const size_t steps = found.find("global steps ");
    ASSERT_NE(steps, std::string::npos) << found;
    found.erase(steps, found.find('\n', steps) + 1 - steps);
    EXPECT_EQ(found, "beacon 0xdeadc0de GameDebuggerBeacon\n"
                     "greeting True\n"
                     "acknowledged True\n"
                     "objects runner\n"
                     "rooms arena\n"
                     "held 1\n"
                     "paused 1\n"
                     "instance 100001 32.0 48.0\n"
                     "global score 123.0\n"
                     "stopped 1\n"
                     "at the step handler True 0\n"
                     "done\n")
        << r.describe();
}

// A debugger that takes the announcement on the port it binds (and prints), connects to the
// game's port, shakes hands, lets the game run and hangs up. Each finding is a line of the result
// file; "done" ends it.
const char* const ANNOUNCED_DEBUGGER = R"PY(
import socket, struct, sys
game_port, result_path = int(sys.argv[1]), sys.argv[2]
out = open(result_path, 'w')
def note(*words):
    out.write(' '.join(str(w) for w in words) + '\n'); out.flush()
beacon = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
beacon.bind(('127.0.0.1', 0))
print(beacon.getsockname()[1], flush=True)
beacon.settimeout(60)
datagram, _ = beacon.recvfrom(4096)
note('beacon', datagram[12:].rstrip(b'\0').decode())
s = socket.create_connection(('127.0.0.1', game_port), timeout=30)
def exact(n):
    b = b''
    while len(b) < n:
        c = s.recv(n - len(b))
        if not c: raise ConnectionError('closed')
        b += c
    return b
note('greeting', exact(18) == b'NetHandshakeHello\0')
s.sendall(struct.pack('<IIII', 0x3174656E, 0x796C7072, 16, 0))
note('acknowledged', struct.unpack('<III', exact(12)) == (0x316B6361, 0x6B6F6B6F, 12))
s.sendall(struct.pack('<IIII', 0xBE11C0DE, 44, 44, 4) + b'\0' * 28)
s.close()
note('done')
)PY";

// Without -debug, the options file's general debugger host with a port asks for the link: the game
// listens on its header's port, announces itself to that host and port, and waits at its start
// until the debugger lets it run.
TEST(DebuggerGame, TheOptionsFilesDebuggerHostAsksForTheLinkAndTakesTheAnnouncement)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("announced-peer");
    const std::string script = dir + "/debugger.py", results = dir + "/results";
    ASSERT_TRUE(write_file_bytes(script, ANNOUNCED_DEBUGGER, std::string(ANNOUNCED_DEBUGGER).size()));
    const int port = free_tcp_port();
    ASSERT_GT(port, 0);
    int pid = -1, beacon = 0;
    ASSERT_TRUE(python_peer_start(script, {std::to_string(port), results}, pid, beacon));
    const std::string game =
        game_listing::GameText("name=announced systems=1 width=64 height=48 debug_off=0 port=" + std::to_string(port))
            .code("step", "debug_message('ran');\ngame_end();\n")
            .lines("ini general debugger_host 127.0.0.1:" + std::to_string(beacon) +
                   "\nobject runner\nevent step 0 step\nroom arena width=64 height=48 speed=30\ninstance 0 0 runner\n")
            .text();
    GameOptions options;
    options.timeout_s = 30;
    const GameResult r = game_play("announced", game, options);
    for (int k = 0; k < 100 && text_file(results).find("done") == std::string::npos; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    python_peer_stop(pid);
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("ran").size(), 1u) << r.describe();
    EXPECT_NE(r.output.find("announcing to 127.0.0.1:" + std::to_string(beacon)), std::string::npos) << r.describe();
    EXPECT_EQ(text_file(results), "beacon GameDebuggerBeacon\ngreeting True\nacknowledged True\ndone\n")
        << r.describe();
}

}  // namespace
