#include "services/net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/log.h"
#include "common/log_radiofeed.h"

namespace {

static_assert(UPNP_ADDRESS_TEXT_SIZE >= INET_ADDRSTRLEN,
              "an address text area must hold every dotted-quad text");

// Problem messages pass whenever any category is enabled, whatever their category.

constexpr int kListenBacklog = 128;

// The IPv4 socket address of `text`:`port`, every other byte zero. A text that is not an
// address gives the all-ones address, which is what the standard conversion returns for
// it; a null text is treated the same way rather than handed to the conversion.
sockaddr_in socket_address(const char* text, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = text != nullptr ? inet_addr(text) : INADDR_NONE;
  return address;
}

sockaddr* as_generic(sockaddr_in& address) {
  return reinterpret_cast<sockaddr*>(&address);
}

// Writes the dotted text of `address` into the caller's area, always terminated.
void write_address_text(const in_addr& address, char (&area)[UPNP_ADDRESS_TEXT_SIZE]) {
  if (inet_ntop(AF_INET, &address, area, sizeof area) == nullptr) area[0] = '\0';
}

int set_int_option(int socket_fd, int level, int option, int value) {
  return setsockopt(socket_fd, level, option, &value, sizeof value);
}

int set_time_limit(int socket_fd, int option, int milliseconds) {
  timeval limit{};
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  return setsockopt(socket_fd, SOL_SOCKET, option, &limit, sizeof limit);
}

// Looks `name` up with the reentrant form of the system's IPv4 name lookup, growing the
// work area while the answer does not fit. Returns false when there is no IPv4 address.
bool lookup_first_address(const char* name, in_addr& first) {
  if (name == nullptr) return false;
  constexpr std::size_t kLargestWorkArea = 1 << 20;
  std::vector<char> work(1024);
  hostent entry{};
  hostent* answer = nullptr;
  int lookup_error = 0;
  int result;
  while ((result = gethostbyname_r(name, &entry, work.data(), work.size(), &answer,
                                   &lookup_error)) == ERANGE &&
         work.size() < kLargestWorkArea) {
    work.resize(work.size() * 2);
  }
  if (result != 0 || answer == nullptr || answer->h_addrtype != AF_INET ||
      answer->h_length != sizeof first || answer->h_addr_list[0] == nullptr) {
    return false;
  }
  std::memcpy(&first, answer->h_addr_list[0], sizeof first);
  return true;
}

}  // namespace

int upnp_udp_socket() {
  return socket(AF_INET, SOCK_DGRAM, 0);
}

int upnp_tcp_socket() {
  return socket(AF_INET, SOCK_STREAM, 0);
}

int upnp_connect(int socket_fd, const char* address, int port) {
  sockaddr_in peer = socket_address(address, port);
  return connect(socket_fd, as_generic(peer), sizeof peer);
}

int upnp_bind(int socket_fd, const char* address, int port) {
  sockaddr_in local = socket_address(address, port);
  return bind(socket_fd, as_generic(local), sizeof local);
}

int upnp_listen(int socket_fd) {
  return listen(socket_fd, kListenBacklog);
}

int upnp_accept(int socket_fd) {
  return accept(socket_fd, nullptr, nullptr);
}

std::int64_t upnp_sendto(int socket_fd, const void* data, std::size_t length, const char* address,
                         int port) {
  sockaddr_in peer = socket_address(address, port);
  return sendto(socket_fd, data, length, 0, as_generic(peer), sizeof peer);
}

std::int64_t upnp_recvfrom(int socket_fd, void* buffer, std::size_t size,
                           char (*address)[UPNP_ADDRESS_TEXT_SIZE], int* port) {
  sockaddr_in sender{};
  socklen_t sender_size = sizeof sender;
  const ssize_t received =
      recvfrom(socket_fd, buffer, size, MSG_NOSIGNAL, as_generic(sender), &sender_size);
  // Keep the receive's error number for the caller while the sender is reported.
  const int receive_error = errno;
  if (received > 0) {
    if (address != nullptr) write_address_text(sender.sin_addr, *address);
    if (port != nullptr) *port = ntohs(sender.sin_port);
  } else {
    if (address != nullptr) (*address)[0] = '\0';
    if (port != nullptr) *port = 0;
  }
  errno = receive_error;
  return received;
}

int upnp_getpeer(int socket_fd, char (&address)[UPNP_ADDRESS_TEXT_SIZE], int& port) {
  sockaddr_in peer{};
  socklen_t peer_size = sizeof peer;
  if (getpeername(socket_fd, as_generic(peer), &peer_size) != 0) {
    address[0] = '\0';
    port = 0;
    return -1;
  }
  write_address_text(peer.sin_addr, address);
  // Reported as the socket address holds it: in network byte order.
  port = peer.sin_port;
  return static_cast<int>(std::strlen(address));
}

int upnp_gethostname(char* buffer, std::size_t size) {
  return gethostname(buffer, size);
}

int upnp_set_reuse_address(int socket_fd) {
  return set_int_option(socket_fd, SOL_SOCKET, SO_REUSEADDR, 1);
}

int upnp_set_tos_low_delay(int socket_fd) {
  return set_int_option(socket_fd, IPPROTO_IP, IP_TOS, IPTOS_LOWDELAY | IPTOS_RELIABILITY);
}

int upnp_set_tos_reliability(int socket_fd) {
  return set_int_option(socket_fd, IPPROTO_IP, IP_TOS, IPTOS_RELIABILITY);
}

int upnp_set_multicast_ttl(int socket_fd, int time_to_live) {
  const unsigned char value = static_cast<unsigned char>(time_to_live);
  return setsockopt(socket_fd, IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof value);
}

int upnp_join_multicast_group(int socket_fd, const char* group_address,
                              const char* interface_address) {
  ip_mreq membership{};
  membership.imr_multiaddr = socket_address(group_address, 0).sin_addr;
  membership.imr_interface = socket_address(interface_address, 0).sin_addr;
  return setsockopt(socket_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership);
}

int upnp_set_send_timeout(int socket_fd, int milliseconds) {
  return set_time_limit(socket_fd, SO_SNDTIMEO, milliseconds);
}

int upnp_set_receive_timeout(int socket_fd, int milliseconds) {
  return set_time_limit(socket_fd, SO_RCVTIMEO, milliseconds);
}

bool upnp_gethostbyname(const char* name, char (*address)[UPNP_ADDRESS_TEXT_SIZE]) {
  in_addr first{};
  const bool resolved = lookup_first_address(name, first);
  if (address == nullptr) return false;
  if (resolved) {
    write_address_text(first, *address);
    return true;
  }
  std::snprintf(*address, sizeof *address, "%s", "127.0.0.1");
  if (upnp_log_check(LOG_SYSTEM, LOG_LEVEL_PROBLEM)) {
    upnp_log_text(LOG_LEVEL_LINE,
                  "[Problem] - LOG_SYSTEM:upnp_gethostbyname cannot get IP of %s, return "
                  "local IP ",
                  name != nullptr ? name : "(null)");
  }
  return false;
}
