// net/online_stats.h: statistics, achievements and leaderboards of the online service: the
// statistics listeners and the store after each change, the leaderboard handle cache, finds,
// the operations waiting for a handle, score uploads and entry downloads.
#pragma once
#include <cstdint>
#include <string>

#include "net/service_builtin.h"

/// Bytes of details an upload keeps (64 words).
inline constexpr int32_t ONLINE_DETAILS_MAX_BYTES = 256;
/// Entries a download reads at most.
inline constexpr int32_t ONLINE_DOWNLOAD_MAX_ENTRIES = 100;
/// Failed finds of one name after which it counts as not found.
inline constexpr int32_t ONLINE_FIND_ATTEMPTS = 5;

/// Registers the listeners, empties the cache and asks for this user's statistics.
void online_stats_setup();
/// Unregisters the listeners, forgets the cache and frees every pending operation.
void online_stats_release();
/// The per-step store: when statistics were received and changed since the last successful store.
void online_stats_store_if_changed();

/// The entries text of a download: one JSON object {"entries": [...]}, see docs/format.md.
struct OnlineBoardEntryText {
    std::string name;
    int32_t score;
    int32_t rank;
    std::string details;  ///< raw bytes, empty: none
};
std::string online_entries_text(const OnlineBoardEntryText* entries, int32_t count);

SERVICE_BUILTIN(builtin_service_stats_ready);
SERVICE_BUILTIN(builtin_service_stat_get_int);
SERVICE_BUILTIN(builtin_service_stat_get_real);
SERVICE_BUILTIN(builtin_service_stat_set_int);
SERVICE_BUILTIN(builtin_service_stat_set_real);
SERVICE_BUILTIN(builtin_service_stat_update_rate);
SERVICE_BUILTIN(builtin_service_achievement_get);
SERVICE_BUILTIN(builtin_service_achievement_set);
SERVICE_BUILTIN(builtin_service_achievement_clear);
SERVICE_BUILTIN(builtin_service_stats_reset);
SERVICE_BUILTIN(builtin_service_stats_reset_all);
SERVICE_BUILTIN(builtin_service_leaderboard_find_or_create);
SERVICE_BUILTIN(builtin_service_leaderboard_upload);
SERVICE_BUILTIN(builtin_service_leaderboard_upload_ext);
SERVICE_BUILTIN(builtin_service_leaderboard_upload_force);
SERVICE_BUILTIN(builtin_service_leaderboard_upload_ext_force);
SERVICE_BUILTIN(builtin_service_leaderboard_download);
SERVICE_BUILTIN(builtin_service_leaderboard_download_1);
SERVICE_BUILTIN(builtin_service_leaderboard_download_2);
