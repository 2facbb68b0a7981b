/*
 * Checks the socket wrappers against real sockets of this machine and reads the outcome back with
 * plain system calls, so that a wrapper is not judged by its own answer alone. A test opens its
 * sockets through the wrappers, hands them to an owner that closes them, binds to port 0 and asks
 * the kernel which port it got. Both ends of an exchange run on one thread, so each send or
 * connect comes before the receive or accept that waits for it. The tests share no variables and
 * can run in any order.
 */
#include "services/net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "common/log.h"
#include "tests/log_capture.h"

namespace {

// Every socket of these tests is opened by the test on 127.0.0.1 and closed by it.
struct test_socket {
  // Owned by this object; negative when opening failed, and then there is nothing to close.
  int fd;
  explicit test_socket(int descriptor) : fd(descriptor) {}
  ~test_socket() {
    if (fd >= 0) close(fd);
  }
  // A copy would close the same number twice, and by then the number may belong to another socket.
  test_socket(const test_socket&) = delete;
  test_socket& operator=(const test_socket&) = delete;
};

// The result of getsockname is not checked: when it fails, the address stays zeroed and the port
// reads as 0.
sockaddr_in local_address(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return address;
}

// The local port of `fd` in host byte order.
int local_port(int fd) {
  return ntohs(local_address(fd).sin_port);
}

// A datagram socket bound to a free port of 127.0.0.1 that gives up receiving after a few
// seconds, so that no test can hang on it.
int bound_udp_socket() {
  // EXPECT is used because the fatal ASSERT macros need a function that returns void. The
  // descriptor is returned even after a failed check.
  const int fd = upnp_udp_socket();
  EXPECT_GE(fd, 0);
  // Port 0 lets the system pick a free port, so tests running at the same time do not collide;
  // local_port tells which one it was.
  EXPECT_EQ(upnp_bind(fd, "127.0.0.1", 0), 0);
  EXPECT_EQ(upnp_set_receive_timeout(fd, 5000), 0);
  return fd;
}

int int_option(int fd, int level, int option) {
  // No expected value in this file is -1, so a read that leaves it unset cannot pass for a match.
  int value = -1;
  socklen_t size = sizeof value;
  EXPECT_EQ(getsockopt(fd, level, option, &value, &size), 0);
  return value;
}

TEST(UpnpSendto, AddressesTheLowSixteenBitsOfThePort) {
  test_socket receiver(bound_udp_socket());
  test_socket sender(bound_udp_socket());
  const int port = local_port(receiver.fd);
  // All four agree in their low 16 bits. With port 40000 they are 40000, 105536, 171072 and
  // -25536, and the cast to 16 bits turns each into 40000.
  const int ports[] = {port, port + 65536, port + 2 * 65536, port - 65536};
  for (const int given : ports) {
    EXPECT_EQ(upnp_sendto(sender.fd, "ping", 4, "127.0.0.1", given), 4) << given;
    char buffer[16] = "";
    // Each datagram is taken out before the next is sent, so a failure names the port that caused
    // it. Null pointers mean the sender is not reported.
    EXPECT_EQ(upnp_recvfrom(receiver.fd, buffer, sizeof buffer, nullptr, nullptr), 4) << given;
    EXPECT_EQ(std::string(buffer, 4), "ping") << given;
  }
}

TEST(UpnpRecvfrom, ReportsTheSenderInHostOrderWhereAsked) {
  test_socket receiver(bound_udp_socket());
  test_socket sender(bound_udp_socket());
  const int sender_port = local_port(sender.fd);
  // Runs through all four combinations, since each pointer may be null independently of the other.
  struct Case {
    bool want_address;
    bool want_port;
  } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(upnp_sendto(sender.fd, "hello", 5, "127.0.0.1", local_port(receiver.fd)), 5);
    char address[UPNP_ADDRESS_TEXT_SIZE] = "untouched";
    int port = -7;
    char buffer[32] = "";
    EXPECT_EQ(upnp_recvfrom(receiver.fd, buffer, sizeof buffer, c.want_address ? &address : nullptr,
                            c.want_port ? &port : nullptr),
              5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_STREQ(address, c.want_address ? "127.0.0.1" : "untouched");
    EXPECT_EQ(port, c.want_port ? sender_port : -7);
  }
}

TEST(UpnpRecvfrom, NothingReceivedEmptiesTheSender) {
  test_socket receiver(bound_udp_socket());
  test_socket sender(bound_udp_socket());
  char address[UPNP_ADDRESS_TEXT_SIZE] = "garbage";
  int port = 99;
  char buffer[8];

  // An empty datagram counts as nothing received.
  ASSERT_EQ(upnp_sendto(sender.fd, "", 0, "127.0.0.1", local_port(receiver.fd)), 0);
  // A result of 0 takes the same branch as a failure, so the sender is cleared although a datagram
  // did arrive.
  EXPECT_EQ(upnp_recvfrom(receiver.fd, buffer, sizeof buffer, &address, &port), 0);
  EXPECT_STREQ(address, "");
  EXPECT_EQ(port, 0);

  // A time limit that runs out.
  std::strcpy(address, "garbage");
  port = 99;
  // Replaces the 5000 ms limit set by bound_udp_socket.
  ASSERT_EQ(upnp_set_receive_timeout(receiver.fd, 200), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(upnp_recvfrom(receiver.fd, buffer, sizeof buffer, &address, &port), -1);
  // Also shows that the receive's error number survives the reporting of the sender.
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
  // The former limit would not have run out before this bound, so passing means the shorter one
  // took effect.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_STREQ(address, "");
  EXPECT_EQ(port, 0);
}

TEST(UpnpGetpeer, ReportsThePeerPortInNetworkOrder) {
  test_socket listener(upnp_tcp_socket());
  ASSERT_GE(listener.fd, 0);
  EXPECT_EQ(upnp_set_reuse_address(listener.fd), 0);
  ASSERT_EQ(upnp_bind(listener.fd, "127.0.0.1", 0), 0);
  ASSERT_EQ(upnp_listen(listener.fd), 0);
  test_socket client(upnp_tcp_socket());
  // Succeeds before accept is called, because the kernel completes the connection into the
  // listening backlog. The added 65536 is cut off with the port's high bits.
  ASSERT_EQ(upnp_connect(client.fd, "127.0.0.1", local_port(listener.fd) + 65536), 0);
  test_socket server(upnp_accept(listener.fd));
  ASSERT_GE(server.fd, 0);
  // One byte through the connection proves that the accepted descriptor is the other end of this
  // client.
  ASSERT_EQ(write(client.fd, "x", 1), 1);
  char byte = 0;
  EXPECT_EQ(read(server.fd, &byte, 1), 1);
  EXPECT_EQ(byte, 'x');

  // Each end sees the other's port as the socket address holds it.
  struct Case {
    int asked;
    // The socket whose local address the asked one should report. The listener serves for the
    // client's peer, since an accepted socket keeps the listener's address and port.
    int peer;
  } cases[] = {{client.fd, listener.fd}, {server.fd, client.fd}};
  for (const Case& c : cases) {
    char address[UPNP_ADDRESS_TEXT_SIZE] = "";
    int port = 0;
    EXPECT_EQ(upnp_getpeer(c.asked, address, port), 9);
    EXPECT_STREQ(address, "127.0.0.1");
    const std::uint16_t network_order = local_address(c.peer).sin_port;
    // Port 40000 is 0x9C40, stored as the bytes 9C 40; a little-endian machine reads them as
    // 0x409C, so the reported int is 16540.
    EXPECT_EQ(port, static_cast<int>(network_order));
    unsigned char bytes[2];
    std::memcpy(bytes, &network_order, 2);
    // Looking at the bytes in memory, high byte first, holds whatever the machine's own byte order
    // is.
    EXPECT_EQ(bytes[0], local_port(c.peer) >> 8);
    EXPECT_EQ(bytes[1], local_port(c.peer) & 0xFF);
  }
}

TEST(UpnpGetpeer, NoPeerGivesEmptyTextAndPortZero) {
  test_socket lone(upnp_tcp_socket());
  char address[UPNP_ADDRESS_TEXT_SIZE] = "garbage";
  int port = 99;
  // An unconnected socket makes getpeername fail, which must overwrite both preset values.
  EXPECT_EQ(upnp_getpeer(lone.fd, address, port), -1);
  EXPECT_STREQ(address, "");
  EXPECT_EQ(port, 0);
}

TEST(UpnpBind, InvalidAddressTextIsTheAllOnesAddress) {
  // Binding sends nothing; the bound address shows what the text became.
  struct Case {
    const char* text;
    const char* bound;
  } cases[] = {{"127.0.0.1", "127.0.0.1"},
               {"no address", "255.255.255.255"},
               {"256.1.1.1", "255.255.255.255"},
               {nullptr, "255.255.255.255"}};
  for (const Case& c : cases) {
    // A fresh socket for each case, as a bound one cannot be bound again.
    test_socket fd(upnp_udp_socket());
    // Only for the failure message; the null pointer itself still goes to upnp_bind.
    const char* text = c.text != nullptr ? c.text : "(null)";
    ASSERT_EQ(upnp_bind(fd.fd, c.text, 0), 0) << text;
    char bound[INET_ADDRSTRLEN] = "";
    const sockaddr_in address = local_address(fd.fd);
    inet_ntop(AF_INET, &address.sin_addr, bound, sizeof bound);
    EXPECT_STREQ(bound, c.bound) << text;
  }
}

TEST(SocketOptions, SetTheValuesOfTheirTable) {
  struct Case {
    const char* name;
    // Holds plain functions as well as the lambdas that fix a time-to-live, so one loop covers
    // both.
    std::function<int(int)> set;
    int level;
    int option;
    // For the time-to-live this is the low byte of the value given: 300 - 256 = 44, 256 leaves 0,
    // and -1 becomes 255.
    int expected;
  } cases[] = {
      {"reuse address", upnp_set_reuse_address, SOL_SOCKET, SO_REUSEADDR, 1},
      {"low delay", upnp_set_tos_low_delay, IPPROTO_IP, IP_TOS, 0x14},
      {"reliability", upnp_set_tos_reliability, IPPROTO_IP, IP_TOS, 0x04},
      {"ttl 1", [](int fd) { return upnp_set_multicast_ttl(fd, 1); }, IPPROTO_IP, IP_MULTICAST_TTL,
       1},
      {"ttl 300", [](int fd) { return upnp_set_multicast_ttl(fd, 300); }, IPPROTO_IP,
       IP_MULTICAST_TTL, 44},
      {"ttl 256", [](int fd) { return upnp_set_multicast_ttl(fd, 256); }, IPPROTO_IP,
       IP_MULTICAST_TTL, 0},
      {"ttl -1", [](int fd) { return upnp_set_multicast_ttl(fd, -1); }, IPPROTO_IP,
       IP_MULTICAST_TTL, 255},
  };
  for (const Case& c : cases) {
    test_socket fd(upnp_udp_socket());
    EXPECT_EQ(c.set(fd.fd), 0) << c.name;
    EXPECT_EQ(int_option(fd.fd, c.level, c.option), c.expected) << c.name;
    // The system's own result comes back.
    errno = 0;
    // Descriptor -1 is never open, so the system call itself must fail with EBADF.
    EXPECT_EQ(c.set(-1), -1) << c.name;
    EXPECT_EQ(errno, EBADF) << c.name;
  }
}

TEST(SocketOptions, TimeLimitsAreSecondsAndMicroseconds) {
  // 2500 ms splits into 2500 / 1000 = 2 seconds and a remainder of 500 ms, which is 500000
  // microseconds. Zero in both fields means no limit.
  struct Case {
    int milliseconds;
    long seconds;
    long microseconds;
  } cases[] = {{2500, 2, 500000}, {200, 0, 200000}, {1000, 1, 0}, {0, 0, 0}};
  struct Option {
    int (*set)(int, int);
    int option;
  } options[] = {{upnp_set_send_timeout, SO_SNDTIMEO}, {upnp_set_receive_timeout, SO_RCVTIMEO}};
  for (const Option& o : options) {
    for (const Case& c : cases) {
      test_socket fd(upnp_udp_socket());
      EXPECT_EQ(o.set(fd.fd, c.milliseconds), 0);
      // Preset to values no case expects, so an untouched structure cannot pass for the zero
      // limit.
      timeval limit{-1, -1};
      socklen_t size = sizeof limit;
      ASSERT_EQ(getsockopt(fd.fd, SOL_SOCKET, o.option, &limit, &size), 0);
      EXPECT_EQ(limit.tv_sec, c.seconds) << o.option << " " << c.milliseconds;
      EXPECT_EQ(limit.tv_usec, c.microseconds) << o.option << " " << c.milliseconds;
    }
    EXPECT_EQ(o.set(-1, 100), -1);
  }
}

TEST(UpnpJoinMulticastGroup, TakesGroupAndInterfaceAddress) {
  test_socket fd(upnp_udp_socket());
  // An invalid group text is the all-ones address, which is no multicast group.
  EXPECT_EQ(upnp_join_multicast_group(fd.fd, "no group", "127.0.0.1"), -1);
  // Here the addresses are good and only the descriptor is bad, so the failure comes from the
  // socket.
  EXPECT_EQ(upnp_join_multicast_group(-1, "239.255.255.250", "127.0.0.1"), -1);
  // Joining on the loopback interface stays on this machine; only the result is looked at.
  if (upnp_join_multicast_group(fd.fd, "239.255.255.250", "127.0.0.1") != 0) {
    // Skipped rather than failed, because whether loopback accepts a group depends on the
    // machine's network setup.
    GTEST_SKIP() << "the loopback interface takes no multicast group here: "
                 << std::strerror(errno);
  }
}

TEST(UpnpGethostname, FitsOrFails) {
  char name[256] = "";
  EXPECT_EQ(upnp_gethostname(name, sizeof name), 0);
  EXPECT_GT(std::strlen(name), 0u);
  char tiny[1];
  // One byte has room for the terminator alone, so any name that is not empty, as checked above,
  // cannot fit.
  EXPECT_EQ(upnp_gethostname(tiny, sizeof tiny), -1);
}

TEST(UpnpGethostbyname, ResolvesOrFallsBackToLoopback) {
  // Numeric names are answered by the C library itself, so no name server is asked: "1.2.3"
  // resolves to 1.2.0.3, and a text of digits and dots that is no address fails at once.
  const std::string problem =
      "TIME [Problem] - LOG_SYSTEM:upnp_gethostbyname cannot get IP of 999.999.999.999, "
      "return local IP \n";
  struct Case {
    const char* name;
    // False passes a null area: the call then returns false without logging, even for a name that
    // resolves.
    bool with_area;
    // The enabled log categories. LOG_PLUGIN alone still lets the LOG_SYSTEM problem through,
    // while 0 silences it.
    std::uint32_t mask;
    bool result;
    const char* address;  // what the area holds afterwards
    std::string log;
  } cases[] = {
      {"127.0.0.1", true, LOG_PLUGIN, true, "127.0.0.1", ""},
      {"1.2.3", true, LOG_PLUGIN, true, "1.2.0.3", ""},
      {"999.999.999.999", true, LOG_PLUGIN, false, "127.0.0.1", problem},
      {"999.999.999.999", true, LOG_SYSTEM | LOG_HTTP, false, "127.0.0.1", problem},
      {"999.999.999.999", true, 0, false, "127.0.0.1", ""},
      {nullptr, true, LOG_PLUGIN, false, "127.0.0.1",
       "TIME [Problem] - LOG_SYSTEM:upnp_gethostbyname cannot get IP of (null), return local "
       "IP \n"},
      {"127.0.0.1", false, LOG_PLUGIN, false, "", ""},
      {"999.999.999.999", false, LOG_PLUGIN, false, "", ""},
  };
  for (const Case& c : cases) {
    char address[UPNP_ADDRESS_TEXT_SIZE] = "";
    // Starts as the opposite of the expected result, so the check passes only if the call really
    // ran and set it.
    bool result = !c.result;
    const std::string log = logged_lines(
        c.mask, [&] { result = upnp_gethostbyname(c.name, c.with_area ? &address : nullptr); });
    const std::string name = c.name != nullptr ? c.name : "(null)";
    EXPECT_EQ(result, c.result) << name;
    EXPECT_STREQ(address, c.address) << name;
    EXPECT_EQ(log, c.log) << name << " " << c.mask;
  }
}

}  // namespace
