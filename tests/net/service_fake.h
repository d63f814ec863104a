// tests/net/service_fake.h: the state of the fake online-service library the tests load: its
// data (users, statistics, achievements, leaderboards, cloud files, items), the switches that make
// it fail, and what it saw. Reached through the fake's own entry point `fake_service_state`.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/service_contract.h"

struct FakeEntry {
    uint64_t user;
    int32_t score;
    int32_t rank;
    std::vector<int32_t> details;  // the count the library reports is its size
};

struct FakeBoard {
    std::string name;
    uint64_t handle;
    std::vector<FakeEntry> entries;
};

struct FakeItem {
    ServiceItemDetails details;  // details.item is the id
    uint32_t state = 0;
    bool subscribed = false;
    bool installed = false;
    std::string folder;  // install path reported
    uint64_t size = 0;
};

struct FakeAnswer {
    bool call = false;  // call result (else a notification)
    uint64_t handle = 0;
    int32_t kind = 0;
    bool failed = false;
    std::vector<uint8_t> bytes;
};

struct FakeState {
    // Switches.
    bool init_fails = false;
    int32_t interfaces_from = SERVICE_INTERFACE_COUNT;  // first interface reported unavailable
    bool zero_handles = false;       // every request refused
    bool fail_flag = false;          // every call result reports failure
    bool boards_missing = false;     // finds answer "not found"
    bool other_app = false;          // notifications carry another application's id
    int32_t store_failures = 0;      // the next stores that fail
    int32_t size_extra = 0;          // added to the cloud size the library reports

    // Data.
    uint32_t app_id = 4321;
    uint64_t user = 0x0110000100A0B0C0ull;
    bool logged_on = true;
    std::string user_name = "Fake Player";
    std::map<uint64_t, std::string> names;
    std::set<uint64_t> names_unknown;  // must be fetched first
    std::map<std::string, int32_t> ints;
    std::map<std::string, float> reals;
    std::map<std::string, bool> achievements;
    std::vector<FakeBoard> boards;
    std::map<std::string, std::string> cloud;
    std::vector<FakeItem> items;

    // What the library saw.
    int32_t init_calls = 0, shutdown_calls = 0, run_calls = 0, store_calls = 0;
    std::vector<std::string> calls;  // one line per request that matters to the tests
    std::vector<FakeAnswer> answers; // waiting for the next run_callbacks
    std::vector<std::pair<void*, int32_t>> listeners;
    std::vector<std::pair<void*, uint64_t>> registered;
    uint64_t next_handle = 1000;
    std::vector<std::string> warnings;
};

extern "C" FakeState* fake_service_state();
/// Forgets everything: data, switches, what was seen.
extern "C" void fake_service_reset();
/// Queues a notification of `kind` with the record's bytes.
extern "C" void fake_service_notify(int32_t kind, const void* record, int32_t size);
