#pragma once

// IPv4 sockets for the media server's network services: datagram and stream sockets
// addressed by dotted-quad address text and port number, the socket options the services
// set, and a name lookup that falls back to the loopback address.
//
// Address texts going in are converted by the standard IPv4 conversion; a text that is not
// a valid address (or a null text) addresses the all-ones address 255.255.255.255. Of a
// port going in only the low 16 bits are taken. Address texts coming out are written into
// caller areas of UPNP_ADDRESS_TEXT_SIZE bytes, enough for any dotted-quad text and its
// terminator.
//
// Each operation but the name lookup makes one system call with fixed constants and, unless
// its contract says otherwise, returns that call's result (a descriptor, a count, 0 for
// success, -1 for failure with the system's error number in errno); none logs, retries or
// closes anything. Only upnp_gethostbyname logs, and only when it falls back. No operation
// keeps state between calls.

#include <cstddef>
#include <cstdint>

// Size of an address text area: the longest dotted-quad text (15 characters) and its
// terminator.
inline constexpr std::size_t UPNP_ADDRESS_TEXT_SIZE = 16;

// Opens an IPv4 datagram socket. Returns the descriptor or -1.
int upnp_udp_socket();

// Opens an IPv4 stream socket. Returns the descriptor or -1.
int upnp_tcp_socket();

// Connects `socket_fd` to `address`:`port`. Returns 0 or -1.
int upnp_connect(int socket_fd, const char* address, int port);

// Binds `socket_fd` to the local `address`:`port`. Returns 0 or -1.
int upnp_bind(int socket_fd, const char* address, int port);

// Puts `socket_fd` into the listening state with a backlog of 128. Returns 0 or -1.
int upnp_listen(int socket_fd);

// Accepts one connection on the listening `socket_fd`, without reporting the peer.
// Returns the new descriptor or -1.
int upnp_accept(int socket_fd);

// Sends the `length` bytes at `data` as one datagram to `address`:`port`. Returns the
// number of bytes sent or -1.
std::int64_t upnp_sendto(int socket_fd, const void* data, std::size_t length, const char* address,
                         int port);

// Receives one datagram of at most `size` bytes into `buffer`; a broken connection makes
// it fail rather than raise a signal. When bytes were received, `address` (when not null)
// gets the sender's dotted address text and `port` (when not null) the sender's port in
// host byte order; when the result is 0 or -1 they get the empty text and 0. Returns the
// number of bytes received, 0 or -1.
std::int64_t upnp_recvfrom(int socket_fd, void* buffer, std::size_t size,
                           char (*address)[UPNP_ADDRESS_TEXT_SIZE], int* port);

// Writes the dotted address text of the connected peer of `socket_fd` into `address` and
// stores the peer's port as the socket address holds it, in network byte order, widened
// to an int. Returns the length of the address text, or -1 when the socket has no peer
// (then `address` holds the empty text and `port` is 0).
int upnp_getpeer(int socket_fd, char (&address)[UPNP_ADDRESS_TEXT_SIZE], int& port);

// Writes the machine's host name into `buffer` of `size` bytes. Returns 0, or -1 when it
// does not fit or cannot be read.
int upnp_gethostname(char* buffer, std::size_t size);

// Socket options. Each sets one option on `socket_fd` and returns the system's result,
// 0 or -1.

// Allows binding to an address still in use by a closing socket (SO_REUSEADDR, 1).
int upnp_set_reuse_address(int socket_fd);

// Sets the type of service to low delay and reliability (IP_TOS, 0x14).
int upnp_set_tos_low_delay(int socket_fd);

// Sets the type of service to reliability (IP_TOS, 0x04).
int upnp_set_tos_reliability(int socket_fd);

// Sets the multicast time-to-live to the low 8 bits of `time_to_live` (IP_MULTICAST_TTL,
// one byte).
int upnp_set_multicast_ttl(int socket_fd, int time_to_live);

// Joins the multicast group `group_address` on the local interface whose address is
// `interface_address` (IP_ADD_MEMBERSHIP).
int upnp_join_multicast_group(int socket_fd, const char* group_address,
                              const char* interface_address);

// Limits each send to `milliseconds` (SO_SNDTIMEO, whole seconds and the microsecond
// remainder).
int upnp_set_send_timeout(int socket_fd, int milliseconds);

// Limits each receive to `milliseconds` (SO_RCVTIMEO, whole seconds and the microsecond
// remainder).
int upnp_set_receive_timeout(int socket_fd, int milliseconds);

// Resolves `name` with the system's IPv4 name lookup. Returns true, with the dotted text of
// the first address of the answer in `address`, when the name was resolved and `address`
// is not null. Returns false when `address` is null, and otherwise (a null name or a failed
// lookup) writes "127.0.0.1" into `address`, logs a problem message when any log category
// is enabled, and returns false. A given `address` always ends up set.
bool upnp_gethostbyname(const char* name, char (*address)[UPNP_ADDRESS_TEXT_SIZE]);
