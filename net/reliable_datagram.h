// net/reliable_datagram.h: reliable datagrams on plain UDP sockets: a checked header with a kind
// and a sequence number, duplicate filtering, batched acknowledgement lists and resends.
//
// Header (little-endian): check (hash_bytes32 of every byte after it), kind (0 plain, 1 data,
// 2 acknowledgement list), three zero bytes, sequence number, then the body.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr size_t NET_RELIABLE_HEADER_SIZE = 12;

/// Seconds before an unacknowledged datagram is sent again, and between acknowledgement lists.
extern float g_net_reliable_resend_s;
extern float g_net_reliable_ack_s;
inline constexpr float NET_RELIABLE_RESEND_S_DEFAULT = 0.5f;
inline constexpr float NET_RELIABLE_ACK_S_DEFAULT = 0.1f;
/// Resends of one datagram before it is given up; seconds a silent peer's record is kept.
extern int32_t g_net_reliable_max_resends;
extern float g_net_reliable_peer_idle_s;

/// Sets "reliable_resend_s" (at most 60) or "reliable_ack_s" (at most 10) from its text;
/// false for another name, a value that is not a positive number, or one above the cap.
bool net_reliable_setting(const char* name, const char* value);
/// Applies both settings from the options file's "Network" section when it names them; a value
/// refused by `net_reliable_setting` leaves the default and writes a line on the error channel;
/// a setting the file does not name is the default.
struct IniFile;
void net_reliable_settings_from_options(const IniFile* options);

/// Builds a datagram of `kind` with `sequence` around the body (check filled in).
std::vector<uint8_t> net_reliable_build(uint8_t kind, uint32_t sequence, const uint8_t* body, size_t length);
/// Sends one reliable datagram and keeps it for resending: the payload bytes sent, a negative
/// send code, or -4 when the datagram went out short.
long net_reliable_send(int32_t slot, const char* host, int32_t port, const uint8_t* bytes, size_t length);
/// Checks a received datagram; true with the payload to deliver, false when it is dropped (or
/// was an acknowledgement list).
bool net_reliable_receive(int32_t slot, const uint8_t* datagram, size_t length, const char* sender,
                          int32_t sender_port, const uint8_t** payload, size_t* payload_length);
/// Once a step: due acknowledgement lists, then due resends.
void net_reliable_service();
/// Datagrams waiting for an acknowledgement, and peer records kept.
size_t net_reliable_unacknowledged();
size_t net_reliable_peer_count();
/// Forgets every queue and peer (shut-down and tests).
void net_reliable_reset();
