// platform/socket.cpp: POSIX sockets for the network layer.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// How often a lookup that may be given up looks at its caller's stop function.
constexpr std::chrono::milliseconds LOOKUP_STOP_CHECK{25};

sockaddr_in make_address(uint32_t address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

int64_t monotonic_ms()
{
    // The monotonic clock does not jump when the system time is set, so deadlines built on it
    // hold. 5 s and 250000000 ns give 5250.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// An interrupted poll goes on for what is left of the time, not the whole time again.
int wait_for(int fd, short events, int timeout_ms)
{
    pollfd p{fd, events, 0};
    // A negative timeout becomes 0, a plain check, where poll itself would wait without end.
    const int64_t end = monotonic_ms() + (timeout_ms < 0 ? 0 : timeout_ms);
    int left = timeout_ms < 0 ? 0 : timeout_ms;
    int r;
    for (;;) {
        r = poll(&p, 1, left);
        if (r >= 0 || errno != EINTR) break;
        const int64_t now = monotonic_ms();
        // With 100 ms asked and a signal after 30 ms, the next poll gets 70.
        left = now >= end ? 0 : int(end - now);
    }
    if (r < 0) return -1;
    // Poll also reports errors and hang-ups, so 1 means the next call on the socket will not wait,
    // not that it will succeed.
    return r > 0 ? 1 : 0;
}

}  // namespace

// Raises the soft limit to the hard one, which needs no privilege, and answers the limit in force.
// The result is kept, so later calls neither ask nor raise again. If raising fails, the old soft
// limit is the answer.
long socket_raise_descriptor_limit()
{
    static long limit = -1;
    if (limit >= 0) return limit;
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return limit = 1024;
    if (r.rlim_cur < r.rlim_max) {
        rlimit raised = r;
        raised.rlim_cur = r.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
    }
    // An unlimited setting is reported as 1048576, so callers get a finite number.
    limit = r.rlim_cur == RLIM_INFINITY ? 1L << 20 : long(r.rlim_cur);
    return limit;
}

int socket_open_tcp() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
int socket_open_udp() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

bool socket_set_nonblocking(int fd, bool on)
{
    // The current flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
    // alone would clear the others.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

bool socket_set_nodelay(int fd)
{
    int one = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool socket_set_linger(int fd, bool on)
{
    // The linger time is 0, so with `on` a close drops unsent data and resets the connection;
    // without it, close returns at once and the system goes on sending in the background.
    linger l{on ? 1 : 0, 0};
    return setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

bool socket_set_reuseaddr(int fd)
{
    int one = 1;
    return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
}

bool socket_set_broadcast(int fd)
{
    int one = 1;
    return setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0;
}

// Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. Zero, and a
// negative value cut to zero, means no timeout to the system, so blocking calls then wait without
// limit. If the second option fails, the receive timeout stays set.
int socket_set_timeouts(int fd, int32_t receive_ms, int32_t send_ms)
{
    const auto as_time = [](int32_t ms) {
        if (ms < 0) ms = 0;
        timeval t{};
        t.tv_sec = ms / 1000;
        t.tv_usec = (ms % 1000) * 1000;
        return t;
    };
    timeval r = as_time(receive_ms), s = as_time(send_ms);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) != 0) return -1;
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s) != 0) return -1;
    return 0;
}

// Port 0 lets the system pick a free port.
bool socket_bind_any(int fd, uint16_t port)
{
    sockaddr_in a = make_address(INADDR_ANY, port);
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool socket_bind_address(int fd, uint32_t address, uint16_t port)
{
    sockaddr_in a = make_address(address, port);
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool socket_listen(int fd, int backlog) { return listen(fd, backlog) == 0; }

int socket_accept(int fd, uint32_t* address, uint16_t* port)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    int c;
    do {
        // The new descriptor does not inherit close-on-exec from the listening one, so the flag is
        // given again here.
        c = accept4(fd, reinterpret_cast<sockaddr*>(&a), &length, SOCK_CLOEXEC);
    } while (c < 0 && errno == EINTR);
    if (c < 0) return SOCKET_NONE;
    if (address) *address = ntohl(a.sin_addr.s_addr);
    if (port) *port = ntohs(a.sin_port);
    return c;
}

int socket_connect(int fd, uint32_t address, uint16_t port)
{
    sockaddr_in a = make_address(address, port);
    int r;
    do {
        r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return 0;
    // 1 means the connection is still being made: wait until the socket is writable, then read
    // socket_pending_error for the outcome.
    return errno == EINPROGRESS || errno == EAGAIN ? 1 : -1;
}

// Reading SO_ERROR also clears it, so a failure is reported once. 0 is no error, a positive value
// is an errno code, and -1 means the query itself failed.
int socket_pending_error(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
    return error;
}

bool socket_peer(int fd, uint32_t* address, uint16_t* port)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
    if (address) *address = ntohl(a.sin_addr.s_addr);
    if (port) *port = ntohs(a.sin_port);
    return true;
}

long socket_send(int fd, const void* bytes, size_t length)
{
    long r;
    do {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that would end the process. The count sent may be less than `length`; the caller
        // sends the rest.
        r = send(fd, bytes, length, MSG_NOSIGNAL);
    } while (r < 0 && errno == EINTR);
    return r;
}

long socket_send_to(int fd, uint32_t address, uint16_t port, const void* bytes, size_t length)
{
    sockaddr_in a = make_address(address, port);
    long r;
    do {
        r = sendto(fd, bytes, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } while (r < 0 && errno == EINTR);
    return r;
}

long socket_receive(int fd, void* bytes, size_t capacity)
{
    long r;
    do {
        r = recv(fd, bytes, capacity, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

long socket_receive_from(int fd, void* bytes, size_t capacity, uint32_t* address, uint16_t* port,
                         size_t* full_length)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    long r;
    do {
        // MSG_TRUNC makes the call return the datagram's real length even when it was cut to the
        // buffer, and MSG_DONTWAIT keeps it from waiting even on a blocking socket.
        r = recvfrom(fd, bytes, capacity, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), &length);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return r;
    if (full_length) *full_length = size_t(r);
    // A 1400-byte datagram read into 512 bytes gives a `full_length` of 1400 and an answer of 512;
    // the other 888 bytes are gone.
    if (size_t(r) > capacity) r = long(capacity);
    if (address) *address = ntohl(a.sin_addr.s_addr);
    if (port) *port = ntohs(a.sin_port);
    return r;
}

size_t socket_pending(int fd)
{
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) != 0 || count < 0) return 0;
    return size_t(count);
}

int socket_wait_readable(int fd, int timeout_ms) { return wait_for(fd, POLLIN, timeout_ms); }
int socket_wait_writable(int fd, int timeout_ms) { return wait_for(fd, POLLOUT, timeout_ms); }

// Checks all descriptors at once without waiting and writes the ready ones to `ready` in their
// given order; it needs room for `count` entries. Hang-ups and errors count as ready, so the
// caller's next receive finds the end of the connection.
int socket_poll_readable(const int* fds, int count, int* ready)
{
    std::vector<pollfd> p(size_t(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) p[size_t(i)] = pollfd{fds[i], POLLIN, 0};
    int r;
    do {
        r = poll(p.data(), nfds_t(p.size()), 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (p[size_t(i)].revents & (POLLIN | POLLHUP | POLLERR)) ready[n++] = fds[i];
    return n;
}

bool socket_peer_closed(int fd)
{
    if (fd < 0) return true;
    uint8_t byte;
    long r;
    do {
        // Peeking leaves the byte queued for the real receive. A result of 0 is the peer's orderly
        // end; having nothing to read yet is not a close, but other errors are.
        r = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return true;
    return r < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
}

void socket_shutdown_close(int fd)
{
    if (fd < 0) return;
    // Shutdown acts on the connection itself, so the peer sees it end even if another descriptor
    // still refers to the socket.
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

// Reads errno as the last call left it, so ask straight after the failed call, before anything
// else can change it.
bool socket_would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

const char* socket_error_text() { return strerror(errno); }

bool socket_parse_dotted(const char* text, uint32_t* address)
{
    in_addr a{};
    if (!text || inet_pton(AF_INET, text, &a) != 1) return false;
    *address = ntohl(a.s_addr);
    return true;
}

namespace {

// The first IPv4 address of a name through the system's resolver; false when it has none.
bool resolve_first(const char* host, uint32_t* address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return false;
    bool found = false;
    for (addrinfo* i = list; i; i = i->ai_next)
        if (i->ai_family == AF_INET) {
            *address = ntohl(reinterpret_cast<sockaddr_in*>(i->ai_addr)->sin_addr.s_addr);
            found = true;
            break;
        }
    freeaddrinfo(list);
    return found;
}

// A lookup on a thread of its own, shared with the caller, which may stop waiting for it.
struct Lookup {
    std::mutex lock;
    std::condition_variable done_signal;
    bool done = false;
    bool found = false;
    uint32_t address = 0;
};

}  // namespace

// Without `stop` the lookup blocks the caller. With it, false means either no address or given up,
// and `*address` is left alone in both cases.
bool socket_lookup_host(const char* host, uint32_t* address, bool (*stop)())
{
    if (!host || !*host) return false;
    if (!stop) return resolve_first(host, address);
    // The resolver may take seconds (a slow or missing name server) and cannot be interrupted:
    // it runs on a thread of its own while the caller looks for `stop`. A lookup given up on
    // finishes on its own thread, into the record it shares.
    auto lookup = std::make_shared<Lookup>();
    try {
        // The thread owns a copy of the name and a share of the record, since the caller may
        // return, and its `host` text go away, before the resolver finishes.
        std::thread([lookup, name = std::string(host)] {
            pthread_setname_np(pthread_self(), "name lookup");
            uint32_t found_address = 0;
            const bool found = resolve_first(name.c_str(), &found_address);
            // The lock is taken only after the resolver is done, so the caller's periodic checks
            // are never held up by it.
            std::lock_guard<std::mutex> guard(lookup->lock);
            lookup->found = found;
            lookup->address = found_address;
            lookup->done = true;
            lookup->done_signal.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return resolve_first(host, address);  // no thread to be had: the lookup waits here
    }
    std::unique_lock<std::mutex> guard(lookup->lock);
    while (!lookup->done) {
        // The wait releases the lock while it sleeps, so the thread can store its result. `stop`
        // is asked only after a 25 ms wait ran out, and `done` is tested again afterwards because
        // a wait can also end without a signal.
        if (lookup->done_signal.wait_for(guard, LOOKUP_STOP_CHECK) == std::cv_status::timeout && stop()) return false;
    }
    if (lookup->found) *address = lookup->address;
    return lookup->found;
}

void socket_address_text(uint32_t address, char out[16])
{
    in_addr a{};
    a.s_addr = htonl(address);
    if (!inet_ntop(AF_INET, &a, out, 16)) out[0] = '\0';
}

bool socket_random_bytes(void* bytes, size_t length)
{
    auto* p = static_cast<uint8_t*>(bytes);
    while (length > 0) {
        // The system may hand out fewer bytes than asked, so the loop goes on from where it
        // stopped. On failure the buffer may be partly filled and must not be used.
        const ssize_t r = getrandom(p, length, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += r;
        length -= size_t(r);
    }
    return true;
}
