// tests/net/broadcast_test.cpp: a broadcast reaches a python3 receiver over a veth pair between
// two private network namespaces, so it never leaves through the host's own interfaces.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "tests/net/net_fixture.h"

using namespace net_test;

namespace {

bool sh(const std::string& command)
{
    std::string out;
    return run_command(command + " 2>&1", out);
}

// Two namespaces joined by a veth pair: "<name>a" (10.58.0.1, a default route through the pair)
// and "<name>b" (10.58.0.2). Removed at the end.
struct NamespacePair {
    std::string a, b;
    bool ready = false;
    NamespacePair()
    {
        const std::string name = "nettest" + std::to_string(getpid());
        a = name + "a";
        b = name + "b";
        ready = geteuid() == 0 && sh("ip netns add " + a) && sh("ip netns add " + b) &&
                sh("ip link add v" + a + " netns " + a + " type veth peer name v" + b + " netns " + b) &&
                sh("ip -n " + a + " addr add 10.58.0.1/24 dev v" + a) &&
                sh("ip -n " + b + " addr add 10.58.0.2/24 dev v" + b) && sh("ip -n " + a + " link set v" + a + " up") &&
                sh("ip -n " + b + " link set v" + b + " up") && sh("ip -n " + a + " link set lo up") &&
                sh("ip -n " + b + " link set lo up") && sh("ip -n " + a + " route add default dev v" + a);
    }
    ~NamespacePair()
    {
        sh("ip netns del " + a);
        sh("ip netns del " + b);
    }
};

class Broadcast : public NetFixture {};

TEST_F(Broadcast, ReachesAReceiverOnTheOtherSideOfAVethPair)
{
    NamespacePair spaces;
    if (!spaces.ready) GTEST_SKIP() << "network namespaces need root and the ip tool";
    const int port = 45858;
    ChildProcess receiver;
    ASSERT_TRUE(child_process_start(
        receiver, {"ip", "netns", "exec", spaces.b, python_path(), "-c",
                   "import socket, sys\n"
                   "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                   "s.bind(('0.0.0.0', int(sys.argv[1])))\n"
                   "print('ready', flush=True)\n"
                   "s.settimeout(10)\n"
                   "data, (host, port) = s.recvfrom(100)\n"
                   "print(data.decode(), host, flush=True)\n",
                   std::to_string(port)}));
    // The line may come in more than one read.
    while (receiver.output.find('\n') == std::string::npos && !child_process_poll(receiver))
        usleep(1000);
    ASSERT_EQ(receiver.output, "ready\n");

    // This thread's sockets belong to namespace a while it is entered.
    const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = open(("/var/run/netns/" + spaces.a).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(home, 0);
    ASSERT_GE(there, 0);
    ASSERT_EQ(setns(there, CLONE_NEWNET), 0);
    const int s = int(call("network_create_socket", {1}).real);
    const int32_t b = buffer_of("hello everyone");
    const double sent = call("network_send_broadcast", {s, port, b, 14}).real;
    // The broadcast socket lives in namespace a even after this thread goes home.
    EXPECT_EQ(setns(home, CLONE_NEWNET), 0);
    close(home);
    close(there);
    EXPECT_EQ(sent, 14);
    for (int i = 0; i < 5000 && !child_process_poll(receiver); ++i) usleep(1000);
    EXPECT_EQ(receiver.output, "ready\nhello everyone 10.58.0.1\n");
    child_process_stop(receiver);
    call("network_destroy", {s});
}

}  // namespace
