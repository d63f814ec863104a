// net/packet_framing.h: the 12-byte packet framing of stream sockets, the splitter that cuts
// received bytes back into packets, the stream and datagram readers, the server poll, packet
// routing, the send paths and host-name resolution.
#pragma once
#include <cstddef>
#include <cstdint>

struct NetServer;
struct NetSocket;

inline constexpr uint32_t NET_PACKET_MAGIC = 0xDEADC0DEu;
inline constexpr uint32_t NET_PACKET_HEADER_SIZE = 12;
inline constexpr uint32_t NET_DEBUGGER_MAGIC = 0xBE11C0DEu;
inline constexpr uint32_t NET_DEBUGGER_HEADER_SIZE = 44;

/// Reads a little-endian 32-bit word.
uint32_t net_read_u32(const uint8_t* bytes);
void net_write_u32(uint8_t* bytes, uint32_t value);

enum class NetSplit {
    PACKET,  ///< a complete packet of `length` bytes starts the run
    HOLD,    ///< the run starts an incomplete packet: keep it for the next read
    REFUSE,  ///< the run announces a packet over the limit (or a debugger total below its header)
};
/// What the bytes at the start of a run are. Bytes that start neither magic form one packet of
/// the whole run; so do fewer than 4 bytes, unless `framed_stream` (packets came before them)
/// and they begin a magic: then they are held.
NetSplit net_packet_measure(const uint8_t* bytes, size_t count, size_t* length, bool framed_stream = false);

/// One send: bytes accepted, or -1.
long net_send(NetSocket* socket, const void* bytes, size_t length);
/// Header and payload in one send (WebSocket: one binary frame of both).
long net_send_packet(NetSocket* socket, const void* bytes, size_t length);
/// One datagram (optionally with the header): its byte count, or the negative code of
/// net_socket_sendto.
long net_send_datagram(NetSocket* socket, const char* host, int32_t port, const void* bytes, size_t length,
                       bool with_header);
/// -1 host not resolved, -2 send failed, -3 short send, 0 sent.
int net_socket_sendto(NetSocket* socket, const char* host, int32_t port, const void* bytes, size_t length);
/// The IPv4 address (host order) of a host text; false when it cannot be resolved.
bool net_resolve(const char* host, uint32_t* address);
/// The dotted text of a host's address into `out` (16 bytes); false when it cannot be resolved.
bool net_resolve_text(const char* host, char out[16]);

/// Reads and routes everything pending on a stream socket; true when any byte was read.
bool net_receive_stream(NetSocket* socket, NetServer* server);
/// Routes the bytes of one stream read: a waiting client's upgrade request, WebSocket frames,
/// packets.
void net_stream_route(NetSocket* socket, NetServer* server, const uint8_t* data, size_t count);
/// Reads and routes every pending datagram of a plain datagram socket.
void net_receive_datagram(NetSocket* socket);
/// Accepts and reads a server's clients.
void net_server_poll(NetServer* server);
/// Routes one complete packet of a server's client (or of a datagram server's socket).
void net_server_packet(NetServer* server, NetSocket* client, const uint8_t* packet, size_t length);
/// One packet as a data event, through a temporary buffer.
void net_packet_deliver(NetSocket* socket, const uint8_t* packet, size_t length);
/// A server's client that went away (or broke the protocol): logged, freed, and the disconnect
/// event posted when it had passed its handshake.
void net_server_client_gone(NetServer* server, NetSocket* client);
/// Ends a connection that broke the protocol: a server's client as if it went away, any other
/// socket closed.
void net_connection_drop(NetSocket* socket, const char* why);
