# tests/net/http_peer.py: the HTTP server the HTTP client tests talk to: python3's threaded
# http.server on 127.0.0.1, optionally wrapped in TLS. It prints its port on the first line and
# logs every request it receives, one line each, to the log file:
#   <path> <method> <body length> <header count named Content-Length> <Content-Length value> <X-Test value>
import http.server, os, ssl, sys, threading, time, urllib.parse

log_path, release_folder = sys.argv[1], sys.argv[2]
cert = sys.argv[3] if len(sys.argv) > 3 else None
log_lock = threading.Lock()

def log(line):
    with log_lock:
        with open(log_path, 'a') as f:
            f.write(line + '\n')

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def send(self, status, body, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else b''
        path = self.path.split('?')[0]
        query = self.path.split('?')[1] if '?' in self.path else ''
        log('%s %s %d %d %s %s' % (self.path, self.command, len(body), len(self.headers.get_all('Content-Length') or []),
                                   self.headers.get('Content-Length', '-'), self.headers.get('X-Test', '-')))
        if path == '/text':
            self.send(200, b'hello world')
        elif path == '/echo':
            self.send(200, b'%s %s' % (self.command.encode(), body))
        elif path == '/bytes':
            self.send(200, bytes(range(256)) * int(query or 1))
        elif path == '/download':
            with open(urllib.parse.unquote(query), 'rb') as f:
                self.send(200, f.read())
        elif path == '/chunked':
            self.send_response(200)
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            for i in range(40):
                piece = (b'%02d' % i) * 1000
                self.wfile.write(b'%x\r\n%s\r\n' % (len(piece), piece))
            self.wfile.write(b'0\r\n\r\n')
        elif path == '/nolength':
            self.send_response(200)
            self.send_header('Connection', 'close')
            self.end_headers()
            self.wfile.write(b'x' * 100000 + b'end')
            self.close_connection = True
        elif path == '/dup':
            self.send(200, b'dup', [('X-Dup', 'first'), ('X-Dup', 'second')])
        elif path == '/redirect':
            self.send(302, b'moved', [('Location', '/final'), ('X-Hop', 'redirect')])
        elif path == '/final':
            self.send(201, b'final', [('X-Final', 'yes')])
        elif path == '/hold':
            release = os.path.join(release_folder, query)
            deadline = time.time() + 10
            while not os.path.exists(release) and time.time() < deadline:
                time.sleep(0.005)
            self.send(200, query.encode())
        elif path == '/progress':
            self.send_response(200)
            self.send_header('Content-Length', str(3 * 50000))
            self.end_headers()
            for i in range(3):
                self.wfile.write(b'p' * 50000)
                self.wfile.flush()
                time.sleep(0.15)
        elif path == '/cut':
            self.send_response(200)
            self.send_header('Content-Length', '100')
            self.end_headers()
            self.wfile.write(b'0123456789')
            self.close_connection = True
        elif path == '/empty':
            self.send(200, b'')
        elif path == '/huge':
            self.send_response(200)
            self.send_header('Content-Length', str(2 ** 40))
            self.end_headers()
            self.wfile.write(b'h' * 1000)
            self.close_connection = True
        elif path == '/endless':
            self.send_response(200)
            self.send_header('Connection', 'close')
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b'e' * 65536)
            except OSError:
                pass
            self.close_connection = True
        else:
            self.send(404, b'not found')

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any

server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
if cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, cert)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
