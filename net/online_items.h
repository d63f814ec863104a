// net/online_items.h: user-made items of the online service: creating and updating the game's
// own items, queries, subscriptions, install and download information, and the rule that admits
// an installed item's folder to the sandbox's write allow-list.
#pragma once
#include <cstdint>
#include <string>

#include "net/service_builtin.h"
#include "net/service_contract.h"

/// Registers the item notifications and admits the folders of installed subscribed items.
void online_items_setup();
/// Unregisters and frees the item notification listeners.
void online_items_release();

/// Admits an installed item's folder to the write allow-list. Only an absolute path of an
/// existing folder, not the root, without "." or ".." parts is admitted. `is_file`: the path
/// names a file and its folder part is taken. True when the folder is (now) on the list.
bool online_item_folder_admit(const std::string& install_path, bool is_file);

/// Fills the item's details into a map: id, result, the twenty-four fields, the id's low word.
void online_item_details_to_map(int32_t map, const ServiceItemDetails& d);

SERVICE_BUILTIN(builtin_service_item_create);
SERVICE_BUILTIN(builtin_service_item_update_start);
SERVICE_BUILTIN(builtin_service_item_update_set_text_1);
SERVICE_BUILTIN(builtin_service_item_update_set_text_2);
SERVICE_BUILTIN(builtin_service_item_update_set_number);
SERVICE_BUILTIN(builtin_service_item_update_set_text_list);
SERVICE_BUILTIN(builtin_service_item_update_set_content);
SERVICE_BUILTIN(builtin_service_item_update_set_preview);
SERVICE_BUILTIN(builtin_service_item_update_submit);
SERVICE_BUILTIN(builtin_service_item_update_progress);
SERVICE_BUILTIN(builtin_service_item_subscribe);
SERVICE_BUILTIN(builtin_service_item_unsubscribe);
SERVICE_BUILTIN(builtin_service_items_subscribed_count);
SERVICE_BUILTIN(builtin_service_items_subscribed_list);
SERVICE_BUILTIN(builtin_service_item_install_info);
SERVICE_BUILTIN(builtin_service_item_download_info);
SERVICE_BUILTIN(builtin_service_item_details_request);
SERVICE_BUILTIN(builtin_service_item_file_download);
SERVICE_BUILTIN(builtin_service_query_create_user);
SERVICE_BUILTIN(builtin_service_query_create_user_ex);
SERVICE_BUILTIN(builtin_service_query_create_all);
SERVICE_BUILTIN(builtin_service_query_create_all_ex);
SERVICE_BUILTIN(builtin_service_query_set_text_1);
SERVICE_BUILTIN(builtin_service_query_set_text_2);
SERVICE_BUILTIN(builtin_service_query_set_text_3);
SERVICE_BUILTIN(builtin_service_query_set_text_4);
SERVICE_BUILTIN(builtin_service_query_set_flag_1);
SERVICE_BUILTIN(builtin_service_query_set_flag_2);
SERVICE_BUILTIN(builtin_service_query_set_flag_3);
SERVICE_BUILTIN(builtin_service_query_set_number_1);
SERVICE_BUILTIN(builtin_service_query_set_number_2);
SERVICE_BUILTIN(builtin_service_query_send);
