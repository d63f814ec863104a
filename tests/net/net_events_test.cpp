// tests/net/net_events_test.cpp: the networking event's one map: cleared before each event,
// made again when a script destroyed it, made even when nothing handles the event.
#include "tests/net/net_fixture.h"
#include "runtime/world_services.h"

using namespace net_test;

namespace {

class NetEvents : public NetFixture {};

TEST_F(NetEvents, EachEventSeesOnlyItsOwnEntries)
{
    const int s = int(call("network_create_socket", {0}).real);
    std::vector<int32_t> sizes;
    g_world_services.event_perform_all = [](int32_t, int32_t) { record_event(NET_EVENT_NUMBER); };
    g_on_event = [&](const Event&) { sizes.push_back(ds_map_size(ds_map_get(g_async_map))); };
    net_event_nonblocking(s, true);
    const int32_t b = buffer_of("xy");
    net_event_data(s, b, 2);
    net_event_connect(0, s, 10, 20, "1.2.3.4", false);
    EXPECT_EQ(sizes, (std::vector<int32_t>{6, 6, 6}));
    ASSERT_EQ(g_events.size(), 3u);
    EXPECT_EQ(g_events[0].succeeded, 1);
    EXPECT_EQ(g_events[1].succeeded, -1);  // not carried over
    EXPECT_EQ(g_events[1].data, "xy");
    EXPECT_EQ(g_events[2].type, NET_EVENT_DISCONNECT);
    EXPECT_EQ(g_events[2].ip, "1.2.3.4");
    EXPECT_EQ(g_events[2].remote_port, 20);
    EXPECT_EQ(g_async_map, -1);  // only while the event runs
}

TEST_F(NetEvents, TheMapIsMadeWithoutHandlersAndAgainAfterAScriptDestroysIt)
{
    g_world_services.event_perform_all = [](int32_t, int32_t) {};  // no instance has the event
    net_event_nonblocking(0, false);
    const int32_t first = g_net_event_map;
    ASSERT_GE(first, 0);
    EXPECT_NE(ds_map_get(first), nullptr);
    net_event_nonblocking(0, false);
    EXPECT_EQ(g_net_event_map, first);
    ds_map_destroy_by_index(first);
    // The script's own map takes the freed id: the next event leaves it alone.
    const int32_t own = ds_map_new();
    ASSERT_EQ(own, first);
    ds_map_add_text_real(own, "mine", 7);
    net_event_nonblocking(0, true);
    EXPECT_NE(g_net_event_map, own);
    EXPECT_NE(ds_map_get(g_net_event_map), nullptr);
    EXPECT_EQ(map_real(g_net_event_map, "succeeded"), 1);
    EXPECT_EQ(map_real(own, "mine"), 7);
    EXPECT_EQ(map_real(own, "succeeded"), -1) << "the script's map was filled";
    ds_map_destroy_by_index(g_net_event_map);
    ds_map_destroy_by_index(own);
}

}  // namespace
