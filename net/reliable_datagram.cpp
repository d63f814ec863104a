// net/reliable_datagram.cpp: reliable datagrams.
//
// Duplicates are found in a window of the last 65536 sequence numbers of each peer,
// so a resend that comes long after the original is still recognised. A duplicate is
// acknowledged again (its first acknowledgement may have been lost). Acknowledgement lists are
// neither kept for resending nor acknowledged: otherwise two peers would acknowledge each
// other's lists for ever.
#include "net/reliable_datagram.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <unordered_map>

#include "io/ini_file.h"
#include "net/net_socket.h"
#include "net/packet_framing.h"
#include "runtime/clock.h"
#include "runtime/hash.h"
#include "runtime/log.h"

// Adds checksums, acknowledgements, resends and duplicate detection to datagrams.
// net_reliable_send stamps a sequence number, sends, and keeps a copy in the resend queue until
// the peer's acknowledgement removes it. net_reliable_receive checks the hash, then either clears
// acknowledged entries or records the number for its sender and hands out the payload once.
// net_reliable_service has to be called regularly: it sends waiting acknowledgements, repeats
// overdue datagrams and forgets idle peers. Queue, peers and sequence counter are shared by all
// sockets and have no locking.
float g_net_reliable_resend_s = NET_RELIABLE_RESEND_S_DEFAULT;
float g_net_reliable_ack_s = NET_RELIABLE_ACK_S_DEFAULT;
int32_t g_net_reliable_max_resends = 20;
float g_net_reliable_peer_idle_s = 60.0f;

namespace {

constexpr uint8_t KIND_PLAIN = 0, KIND_DATA = 1, KIND_ACKS = 2;
constexpr size_t ACKS_PER_LIST = 254;
constexpr uint32_t SEEN_WINDOW = 65536;  // sequence numbers remembered per peer

// One remote end as seen through one local socket: the same address and port reached over two
// slots makes two peers with separate windows.
struct Peer {
    std::string address;
    int32_t port = 0;
    int32_t slot = -1;
    bool any_seen = false;
    uint32_t highest = 0;               // highest sequence number seen
    std::vector<uint64_t> seen;         // ring of seen bits, indexed by number modulo the window
    std::vector<uint32_t> pending;      // received, not yet acknowledged
    int64_t last_ack_us = 0;
    int64_t last_heard_us = 0;
};

struct ResendEntry {
    uint32_t sequence = 0;
    std::vector<uint8_t> datagram;
    std::string host;
    int32_t port = 0;
    int32_t slot = -1;
    int64_t sent_us = 0;
    int32_t resends = 0;
};

std::list<Peer> s_peers;
std::list<ResendEntry> s_resend;
// Finds a queue entry by sequence number. Storing iterators works because a std::list keeps them
// valid when other entries are erased or when the entry itself is spliced to the end.
std::unordered_map<uint32_t, std::list<ResendEntry>::iterator> s_resend_index;
uint32_t s_sequence = 0;

uint32_t next_sequence()
{
    // After 0xFFFFFFFF the counter wraps to 0 and is stepped on to 1. Data and acknowledgement
    // lists to all peers draw from it, so a single peer normally sees gaps.
    if (++s_sequence == 0) ++s_sequence;  // 0 never goes out
    return s_sequence;
}

int64_t seconds_us(float s) { return int64_t(double(s) * 1e6); }

Peer& peer_for(const char* address, int32_t port, int32_t slot)
{
    for (Peer& p : s_peers)
        if (p.port == port && p.slot == slot && p.address == address) return p;
    Peer p;
    p.address = address;
    p.port = port;
    p.slot = slot;
    p.seen.assign(SEEN_WINDOW / 64, 0);
    p.last_ack_us = p.last_heard_us = time_now_us();
    s_peers.push_back(std::move(p));
    return s_peers.back();
}

// The seen bits form a ring indexed by sequence number modulo the window.
bool bit(const Peer& p, uint32_t s) { return (p.seen[(s % SEEN_WINDOW) / 64] >> (s % 64)) & 1; }
// Example: 70000 modulo 65536 is 4464, which gives word 69 and bit 48. Taking s % 64 directly
// agrees because the window is a multiple of 64.
void set_bit(Peer& p, uint32_t s) { p.seen[(s % SEEN_WINDOW) / 64] |= uint64_t(1) << (s % 64); }
void clear_bit(Peer& p, uint32_t s) { p.seen[(s % SEEN_WINDOW) / 64] &= ~(uint64_t(1) << (s % 64)); }

// Marks s as seen; true when it was seen already, or is older than the window (a resend limit
// keeps a sender from coming back that late).
bool seen_before(Peer& p, uint32_t s)
{
    if (!p.any_seen) {
        p.any_seen = true;
        p.highest = s;
        set_bit(p, s);
        return false;
    }
    // The signed difference survives the wrap of the counter: with highest 0xFFFFFFFF and s 1 it
    // is 2, so s counts as newer.
    const int32_t ahead = int32_t(s - p.highest);
    if (ahead > 0) {
        // The ring places of skipped numbers still hold bits from 65536 earlier. Going from 10 to
        // 14 clears 11, 12 and 13; otherwise a late 12 could pass for a duplicate. A jump of a
        // whole window or more leaves nothing worth keeping.
        if (uint32_t(ahead) >= SEEN_WINDOW)
            std::fill(p.seen.begin(), p.seen.end(), 0);
        else
            for (uint32_t x = p.highest + 1; x != s; ++x) clear_bit(p, x);
        p.highest = s;
        set_bit(p, s);
        return false;
    }
    if (uint32_t(-ahead) >= SEEN_WINDOW || bit(p, s)) return true;
    set_bit(p, s);
    return false;
}

long send_datagram(int32_t slot, const std::string& host, int32_t port, const std::vector<uint8_t>& datagram)
{
    NetSocket* socket = net_socket_for_id(slot);
    if (!socket) return -2;
    const int r = net_socket_sendto(socket, host.c_str(), port, datagram.data(), datagram.size());
    return r < 0 ? r : long(datagram.size());
}

void send_acks(Peer& p)
{
    if (p.pending.empty()) return;
    std::vector<uint8_t> body(p.pending.size() * 4);
    for (size_t i = 0; i < p.pending.size(); ++i) net_write_u32(body.data() + 4 * i, p.pending[i]);
    send_datagram(p.slot, p.address, p.port, net_reliable_build(KIND_ACKS, next_sequence(), body.data(), body.size()));
    // Cleared whether or not the send worked. If the list is lost, the peer resends its data, and
    // the duplicate is acknowledged again.
    p.pending.clear();
    p.last_ack_us = time_now_us();
}

void acknowledge(Peer& p, uint32_t s)
{
    p.pending.push_back(s);
    if (p.pending.size() >= ACKS_PER_LIST) send_acks(p);
}

}  // namespace

bool net_reliable_setting(const char* name, const char* value)
{
    if (!name || !value || !*value) return false;
    char* end = nullptr;
    const double v = strtod(value, &end);
    // Trailing text such as the s in 0.5s is refused. The negated comparison also refuses NaN,
    // which v <= 0 would let through.
    if (*end != '\0' || !(v > 0)) return false;
    if (strcmp(name, "reliable_resend_s") == 0 && v <= 60) {
        g_net_reliable_resend_s = float(v);
        return true;
    }
    if (strcmp(name, "reliable_ack_s") == 0 && v <= 10) {
        g_net_reliable_ack_s = float(v);
        return true;
    }
    return false;
}

void net_reliable_settings_from_options(const IniFile* options)
{
    // Each game's options file speaks for that game alone: what an earlier one set goes first.
    g_net_reliable_resend_s = NET_RELIABLE_RESEND_S_DEFAULT;
    g_net_reliable_ack_s = NET_RELIABLE_ACK_S_DEFAULT;
    if (!options) return;
    for (const char* key : {"reliable_resend_s", "reliable_ack_s"}) {
        const std::string* value = ini_find_key(options, "Network", key);
        if (value && !net_reliable_setting(key, value->c_str()))
            g_log_error->print("Network: options file value %s=%s refused, default kept\n", key, value->c_str());
    }
}

std::vector<uint8_t> net_reliable_build(uint8_t kind, uint32_t sequence, const uint8_t* body, size_t length)
{
    std::vector<uint8_t> d(NET_RELIABLE_HEADER_SIZE + length, 0);
    d[4] = kind;
    net_write_u32(d.data() + 8, sequence);
    if (length) memcpy(d.data() + NET_RELIABLE_HEADER_SIZE, body, length);
    // Written last, since the hash covers everything from byte 4 on: the kind, three zero bytes,
    // the sequence number and the body.
    net_write_u32(d.data(), hash_bytes32(d.data() + 4, d.size() - 4));
    return d;
}

long net_reliable_send(int32_t slot, const char* host, int32_t port, const uint8_t* bytes, size_t length)
{
    ResendEntry e;
    e.sequence = next_sequence();
    e.datagram = net_reliable_build(KIND_DATA, e.sequence, bytes, length);
    e.host = host ? host : "";
    e.port = port;
    e.slot = slot;
    e.sent_us = time_now_us();
    const long r = send_datagram(slot, e.host, port, e.datagram);
    const uint32_t sequence = e.sequence;
    // Queued even when the first send failed, so a negative result does not stop the service from
    // trying again. Adding at the end with the current time keeps the queue oldest first.
    s_resend.push_back(std::move(e));
    s_resend_index[sequence] = std::prev(s_resend.end());
    if (r < 0) return r;
    return r > long(NET_RELIABLE_HEADER_SIZE) ? r - long(NET_RELIABLE_HEADER_SIZE) : -4;
}

bool net_reliable_receive(int32_t slot, const uint8_t* datagram, size_t length, const char* sender,
                          int32_t sender_port, const uint8_t** payload, size_t* payload_length)
{
    // The length test must come first: below 4 bytes, length - 4 would wrap to a huge size.
    if (length < 8 || net_read_u32(datagram) != hash_bytes32(datagram + 4, length - 4)) {
        g_log_debug->print("Reliable: damaged datagram from %s:%d dropped\n", sender, sender_port);
        return false;
    }
    const uint8_t kind = datagram[4];
    if (kind == KIND_PLAIN) {
        *payload = datagram + 8;
        *payload_length = length - 8;
        return true;
    }
    if ((kind != KIND_DATA && kind != KIND_ACKS) || length < NET_RELIABLE_HEADER_SIZE) {
        g_log_debug->print("Reliable: datagram of kind %u from %s:%d dropped\n", kind, sender, sender_port);
        return false;
    }
    if (kind == KIND_ACKS) {
        // The bound at + 4 <= length ignores an incomplete number at the end of the list.
        for (size_t at = NET_RELIABLE_HEADER_SIZE; at + 4 <= length; at += 4) {
            const auto found = s_resend_index.find(net_read_u32(datagram + at));
            if (found == s_resend_index.end()) continue;  // acknowledged before, or given up
            s_resend.erase(found->second);
            s_resend_index.erase(found);
        }
        return false;
    }
    const uint32_t s = net_read_u32(datagram + 8);
    Peer& p = peer_for(sender, sender_port, slot);
    p.last_heard_us = time_now_us();
    const bool duplicate = seen_before(p, s);
    // Must run for duplicates too, so it stands before the early return. The payload set below
    // points into the caller's datagram and is valid only as long as that is.
    acknowledge(p, s);
    if (duplicate) {
        g_log_debug->print("Reliable: duplicate %u from %s:%d\n", s, sender, sender_port);
        return false;
    }
    *payload = datagram + NET_RELIABLE_HEADER_SIZE;
    *payload_length = length - NET_RELIABLE_HEADER_SIZE;
    return true;
}

void net_reliable_service()
{
    const int64_t now = time_now_us();
    for (auto it = s_peers.begin(); it != s_peers.end();) {
        if (!it->pending.empty() && now - it->last_ack_us > seconds_us(g_net_reliable_ack_s)) send_acks(*it);
        // Tested after the acknowledgements went out, so a peer that is still owed some is not
        // forgotten. Erasing it also drops its seen window, and a later resend would count as new.
        if (it->pending.empty() && now - it->last_heard_us > seconds_us(g_net_reliable_peer_idle_s))
            it = s_peers.erase(it);
        else
            ++it;
    }
    // Entries are kept oldest first: the walk stops at the first one not yet due.
    const size_t count = s_resend.size();
    for (size_t i = 0; i < count && !s_resend.empty(); ++i) {
        auto it = s_resend.begin();
        if (now - it->sent_us <= seconds_us(g_net_reliable_resend_s)) break;
        ResendEntry& e = *it;
        // With a limit of 20 a datagram goes out at most 21 times, the first send included. A
        // failed resend drops the entry at once, whatever its count.
        if (e.resends >= g_net_reliable_max_resends || send_datagram(e.slot, e.host, e.port, e.datagram) < 0) {
            if (e.resends >= g_net_reliable_max_resends)
                g_log_debug->print("Reliable: datagram %u to %s:%d given up after %d resends\n", e.sequence,
                                   e.host.c_str(), e.port, e.resends);
            s_resend_index.erase(e.sequence);
            s_resend.erase(it);
            continue;
        }
        ++e.resends;
        e.sent_us = now;
        // The new time and the move to the end belong together; without the move, the early break
        // above could hide entries that are due.
        s_resend.splice(s_resend.end(), s_resend, it);
    }
}

// Inspection for tests: resend queue and peers.
size_t net_reliable_unacknowledged() { return s_resend.size(); }
size_t net_reliable_peer_count() { return s_peers.size(); }

void net_reliable_reset()
{
    // s_sequence is left running, so peers that still remember earlier numbers do not take new
    // datagrams for duplicates.
    s_peers.clear();
    s_resend.clear();
    s_resend_index.clear();
}
