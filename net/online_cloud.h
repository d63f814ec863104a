// net/online_cloud.h: the online service's per-user cloud files: write, read, test, share, and
// publish a shared file (with an optional preview) as a user-made item.
#pragma once
#include "net/service_builtin.h"

/// Creates the publishing record and clears the publishing state.
void online_cloud_setup();
/// Unregisters and frees the publishing record and forgets the kept texts.
void online_cloud_release();

SERVICE_BUILTIN(builtin_service_cloud_op21);
SERVICE_BUILTIN(builtin_service_cloud_op22);
SERVICE_BUILTIN(builtin_service_cloud_quota_first);
SERVICE_BUILTIN(builtin_service_cloud_quota_second);
SERVICE_BUILTIN(builtin_service_cloud_file_exists);
SERVICE_BUILTIN(builtin_service_cloud_file_op14);
SERVICE_BUILTIN(builtin_service_cloud_file_op6);
SERVICE_BUILTIN(builtin_service_cloud_file_size);
SERVICE_BUILTIN(builtin_service_cloud_file_write);
SERVICE_BUILTIN(builtin_service_cloud_file_write_from);
SERVICE_BUILTIN(builtin_service_cloud_file_read);
SERVICE_BUILTIN(builtin_service_cloud_file_share);
SERVICE_BUILTIN(builtin_service_cloud_publish);
