// assets/asset_web.cpp: the join to the HTTP client and the result map of picture downloads.
#include "assets/asset_web.h"

#include <cstring>

#include "io/ds_native.h"
#include "runtime/log.h"

// Starts with every entry null, which counts as having no client until start-up code fills it in.
AssetWebHooks g_asset_web;

bool asset_web_address(const char* name)
{
    return name && (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0);
}

bool asset_web_available() { return g_asset_web.get != nullptr; }

bool asset_web_refused(const char* caller, const char* url)
{
    if (asset_web_available()) return false;
    g_log_debug->print("%s: %s: web addresses are not loaded by this player\n", caller, url);
    return true;
}

void asset_web_queue(const char* url, AsyncProcess process, AsyncCleanup cleanup, void* user_data)
{
    // The log switch is optional, but get is called unchecked: callers must have passed
    // asset_web_refused first.
    if (g_asset_web.mark_used) g_asset_web.mark_used();
    g_asset_web.get(url, process, cleanup, user_data);
}

AssetWebResult asset_web_result(AsyncNode* node, int32_t index, int32_t* map_out)
{
    AssetWebResult r;
    // Without a response_of entry the response keeps its defaults and counts as not arrived.
    if (g_asset_web.response_of) r.response = g_asset_web.response_of(node);
    r.arrived = r.response.completed && r.response.bytes && r.response.size > 0;
    // A 404 answer with a body has arrived but is not usable: its map holds status 0 and
    // http_status 404, and nothing is decoded.
    r.usable = r.arrived && node->http_status == 200;
    *map_out = ds_map_create_from_pairs(4, ASSET_WEB_KEY_URL, 0.0, node->url.c_str(), ASSET_WEB_KEY_INDEX,
                                        double(index), (const char*)nullptr, ASSET_WEB_KEY_HTTP_STATUS,
                                        double(node->http_status), (const char*)nullptr, ASSET_WEB_KEY_STATUS,
                                        r.arrived ? 0.0 : ASSET_WEB_NO_DATA, (const char*)nullptr);
    return r;
}
