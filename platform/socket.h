// platform/socket.h: the POSIX socket calls of the network layer (IPv4 only): non-blocking
// descriptors, readiness through poll (never fd_set, which cannot hold a descriptor past 1023),
// pending-byte counts, sends that never raise SIGPIPE, and the process's descriptor limit.
#pragma once
#include <cstddef>
#include <cstdint>

/// An invalid descriptor.
inline constexpr int SOCKET_NONE = -1;

/// Raises the soft limit on open descriptors to the hard limit (once; later calls do nothing).
/// Answers the soft limit in force afterwards.
long socket_raise_descriptor_limit();

/// A new TCP or UDP socket (close-on-exec), or SOCKET_NONE.
int socket_open_tcp();
int socket_open_udp();
/// Switches O_NONBLOCK on or off; false on failure.
bool socket_set_nonblocking(int fd, bool on);
bool socket_set_nodelay(int fd);
/// SO_LINGER {on, 0 seconds}: with `on` a close resets the connection at once.
bool socket_set_linger(int fd, bool on);
bool socket_set_reuseaddr(int fd);
bool socket_set_broadcast(int fd);
/// SO_RCVTIMEO then SO_SNDTIMEO; 0, or -1 at the first failure.
int socket_set_timeouts(int fd, int32_t receive_ms, int32_t send_ms);
/// Binds to any local address at the port; false on failure.
bool socket_bind_any(int fd, uint16_t port);
/// Binds to one IPv4 address (host order; 0 is every address).
bool socket_bind_address(int fd, uint32_t address, uint16_t port);
bool socket_listen(int fd, int backlog);
/// An accepted descriptor (close-on-exec) or SOCKET_NONE; the peer's IPv4 address (host order)
/// and port when given.
int socket_accept(int fd, uint32_t* address, uint16_t* port);
/// Starts a connect to an IPv4 address (host order). 0 when connected, 1 when in progress
/// (non-blocking), -1 on failure.
int socket_connect(int fd, uint32_t address, uint16_t port);
/// The pending error of the socket (SO_ERROR, cleared by the read); -1 when it cannot be read.
int socket_pending_error(int fd);
/// The peer's address (host order) and port; false on failure.
bool socket_peer(int fd, uint32_t* address, uint16_t* port);
/// One send (MSG_NOSIGNAL): bytes accepted, or -1.
long socket_send(int fd, const void* bytes, size_t length);
/// One datagram to an address (host order): bytes sent, or -1.
long socket_send_to(int fd, uint32_t address, uint16_t port, const void* bytes, size_t length);
/// One receive: bytes read, 0 at the end of the stream, -1 on failure (errno kept).
long socket_receive(int fd, void* bytes, size_t capacity);
/// One datagram and its sender, never waiting (a connected socket is blocking): bytes read or
/// -1 (errno kept; EAGAIN when none is there). A datagram longer than
/// `capacity` is cut, its length reported in `full_length`.
long socket_receive_from(int fd, void* bytes, size_t capacity, uint32_t* address, uint16_t* port,
                         size_t* full_length);
/// FIONREAD: bytes pending on a stream, the size of the next datagram on UDP; 0 on failure.
size_t socket_pending(int fd);
/// Waits up to `timeout_ms` (0: do not wait) for the socket to become readable / writable; a
/// signal does not lengthen the wait. 1 ready, 0 not ready, -1 on failure. Hang-up and error count
/// as ready.
int socket_wait_readable(int fd, int timeout_ms);
int socket_wait_writable(int fd, int timeout_ms);
/// The descriptors of `fds` that are readable now (poll with no wait), in order; their count, or
/// -1 when poll fails. `ready` holds `count` entries.
int socket_poll_readable(const int* fds, int count, int* ready);
/// True when a readable stream has reached its end (or failed), not merely run dry.
bool socket_peer_closed(int fd);
/// Shuts both directions down and closes; nothing for SOCKET_NONE.
void socket_shutdown_close(int fd);
/// True when the last call failed only because it would block.
bool socket_would_block();
/// The text of the last error.
const char* socket_error_text();
/// IPv4 address (host order) of a dotted text, or of a host name through the resolver; false
/// when it cannot be resolved. With `stop`, the lookup runs on a thread of its own and the caller
/// asks `stop` every few tens of milliseconds while it waits: once it answers true the caller
/// gives up (false, as for a name that cannot be resolved) and the lookup ends on its own.
bool socket_parse_dotted(const char* text, uint32_t* address);
bool socket_lookup_host(const char* host, uint32_t* address, bool (*stop)() = nullptr);
/// Dotted text of an address (host order) into `out` (16 bytes).
void socket_address_text(uint32_t address, char out[16]);
/// Fills `bytes` from the system's random source; false when it cannot.
bool socket_random_bytes(void* bytes, size_t length);
