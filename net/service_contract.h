/* net/service_contract.h: what the player expects of an online-service library, and what such a
 * library may expect of the player. A C header: a library written in any language that follows
 * these layouts can be dropped beside the player under SERVICE_LIBRARY_FILE_NAME.
 *
 * - Twelve entry points, looked up by the names below; ten are called, two are only looked up
 *   (a library without them is refused, so every library offers the whole set).
 * - The root accessor hands out twenty interfaces by version text. An interface is a table of
 *   operations indexed by operation number: `ops[n]` is the operation n, called with the
 *   interface itself as its first argument; null (or n at or past `op_count`) means the library
 *   does not offer it, and the player then calls nothing and answers as if the call failed.
 * - Records the player hands to the library (listeners and call results) start with a pointer
 *   to a table of three operations. The library calls them only from inside run_callbacks, on
 *   the thread that called it.
 * - Each notification and call result passes a record of the layout given for its kind.
 * Texts are zero-terminated UTF-8; texts the library returns stay valid until the next call into
 * the library. Docs: docs/platform.md, "Online-service library". */
#ifndef NET_SERVICE_CONTRACT_H
#define NET_SERVICE_CONTRACT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the library file and its entry points ------------------------------------------------ */

/* The file the player opens beside its executable. */
#define SERVICE_LIBRARY_FILE_NAME "libonline_service.so"
/* An absolute path in this environment variable names the library instead (tests). */
#define SERVICE_LIBRARY_ENV "PLAYER_ONLINE_SERVICE_LIBRARY"

typedef struct ServiceInterface ServiceInterface;
typedef struct ServiceRoot ServiceRoot;

typedef uint8_t (*ServiceInitFn)(void);
typedef void (*ServiceRunCallbacksFn)(void);
typedef void (*ServiceShutdownFn)(void);
typedef int32_t (*ServiceUserHandleFn)(void);
typedef int32_t (*ServicePipeHandleFn)(void);
typedef ServiceRoot* (*ServiceRootFn)(void);
typedef void (*ServiceRegisterListenerFn)(void* record, int32_t kind);
typedef void (*ServiceUnregisterListenerFn)(void* record);
typedef void (*ServiceRegisterCallFn)(void* record, uint64_t call);
typedef void (*ServiceUnregisterCallFn)(void* record, uint64_t call);
typedef void (*ServiceReleaseThreadFn)(void);
typedef uint8_t (*ServiceRestartNeededFn)(uint32_t app_id);

#define SERVICE_ENTRY_INIT "online_service_init"
#define SERVICE_ENTRY_RUN_CALLBACKS "online_service_run_callbacks"
#define SERVICE_ENTRY_SHUTDOWN "online_service_shutdown"
#define SERVICE_ENTRY_USER_HANDLE "online_service_user_handle"
#define SERVICE_ENTRY_PIPE_HANDLE "online_service_pipe_handle"
#define SERVICE_ENTRY_ROOT "online_service_root"
#define SERVICE_ENTRY_REGISTER_LISTENER "online_service_register_listener"
#define SERVICE_ENTRY_UNREGISTER_LISTENER "online_service_unregister_listener"
#define SERVICE_ENTRY_REGISTER_CALL "online_service_register_call"
#define SERVICE_ENTRY_UNREGISTER_CALL "online_service_unregister_call"
#define SERVICE_ENTRY_RELEASE_THREAD "online_service_release_thread" /* looked up, never called */
#define SERVICE_ENTRY_RESTART_NEEDED "online_service_restart_needed" /* looked up, never called */
#define SERVICE_ENTRY_COUNT 12

/* ---- the root accessor ------------------------------------------------------------------- */

typedef void (*ServiceWarningHook)(int32_t severity, const char* text);

struct ServiceRoot {
    /* One interface by its version text, null when unavailable. */
    ServiceInterface* (*get)(ServiceRoot* root, int32_t user, int32_t pipe, const char* version);
    /* The utility interface takes no user. */
    ServiceInterface* (*get_utility)(ServiceRoot* root, int32_t pipe, const char* version);
    void (*set_warning_hook)(ServiceRoot* root, ServiceWarningHook hook);
};

/* The twenty interfaces, in the order the player asks for them, and their version texts. */
enum ServiceInterfaceIndex {
    SERVICE_IF_USER = 0,
    SERVICE_IF_FRIENDS = 1,
    SERVICE_IF_UTILITY = 2,
    SERVICE_IF_USER_STATS = 5,
    SERVICE_IF_APPS = 6,
    SERVICE_IF_CLOUD = 8,
    SERVICE_IF_SCREENSHOTS = 9,
    SERVICE_IF_USER_CONTENT = 13,
    SERVICE_INTERFACE_COUNT = 20
};
#define SERVICE_INTERFACE_VERSIONS \
    {"user-1", "friends-1", "utility-1", "extra-3-1", "extra-4-1", "user-stats-1", "apps-1", \
     "extra-7-1", "cloud-1", "screenshots-1", "extra-10-1", "extra-11-1", "extra-12-1", \
     "user-content-1", "extra-14-1", "extra-15-1", "extra-16-1", "extra-17-1", "extra-18-1", \
     "extra-19-1"}

struct ServiceInterface {
    void* const* ops; /* operation n, or null */
    int32_t op_count; /* entries in ops */
};

/* ---- records the player hands over --------------------------------------------------------- */

typedef struct ServiceRecordOps {
    /* A notification for a listener: `result` points at the kind's record. */
    void (*run)(void* record, void* result);
    /* A call result: `failed` non-zero when the request itself failed; `call` the handle it
     * answers (a record ignores any other). */
    void (*run_call)(void* record, void* result, uint8_t failed, uint64_t call);
    /* Bytes of the result record the record expects. */
    int32_t (*result_size)(void* record);
} ServiceRecordOps;

/* Every record starts with this; the rest belongs to the player. */
typedef struct ServiceRecordHead {
    const ServiceRecordOps* ops;
} ServiceRecordHead;

/* ---- notification kinds and call-result kinds with their records --------------------------- */

enum ServiceKind {
    SERVICE_KIND_OVERLAY = 331,            /* ServiceOverlayNote */
    SERVICE_KIND_STATS_RECEIVED = 1101,    /* ServiceStatsNote */
    SERVICE_KIND_STATS_STORED = 1102,      /* ServiceStatsNote */
    SERVICE_KIND_ACHIEVEMENT_STORED = 1103, /* ServiceStatsNote */
    SERVICE_KIND_BOARD_FOUND = 1104,       /* ServiceBoardFound */
    SERVICE_KIND_BOARD_DOWNLOADED = 1105,  /* ServiceBoardDownloaded */
    SERVICE_KIND_BOARD_UPLOADED = 1106,    /* ServiceBoardUploaded */
    SERVICE_KIND_FILE_SHARED = 1307,       /* ServiceFileShared */
    SERVICE_KIND_FILE_PUBLISHED = 1309,    /* ServiceFilePublished */
    SERVICE_KIND_ITEM_SUBSCRIBED = 1313,   /* ServiceItemResult */
    SERVICE_KIND_ITEM_UNSUBSCRIBED = 1315, /* ServiceItemResult */
    SERVICE_KIND_ITEM_FILE_DOWNLOADED = 1317, /* ServiceItemFileDownloaded */
    SERVICE_KIND_ITEM_NOTE_A = 1321,       /* ServiceItemNote */
    SERVICE_KIND_ITEM_NOTE_B = 1322,       /* ServiceItemNote */
    SERVICE_KIND_SCREENSHOT = 2302,        /* no record (may be null) */
    SERVICE_KIND_QUERY_COMPLETED = 3401,   /* ServiceQueryCompleted */
    SERVICE_KIND_ITEM_DETAILS = 3402,      /* ServiceItemDetailsResult */
    SERVICE_KIND_ITEM_CREATED = 3403,      /* ServiceItemCreated */
    SERVICE_KIND_ITEM_SUBMITTED = 3404,    /* ServiceItemSubmitted */
    SERVICE_KIND_ITEM_INSTALLED = 3405     /* ServiceItemNote */
};

typedef struct ServiceOverlayNote {
    uint8_t active;
} ServiceOverlayNote;

typedef struct ServiceStatsNote {
    uint64_t app_id;
    int32_t result; /* 1: OK; 8 (stored): the values were refused */
} ServiceStatsNote;

typedef struct ServiceBoardFound {
    uint64_t board; /* leaderboard handle */
    uint8_t found;
} ServiceBoardFound;

typedef struct ServiceBoardDownloaded {
    uint64_t board;
    uint64_t entries; /* entries handle for operation 30 */
    int32_t count;
} ServiceBoardDownloaded;

typedef struct ServiceBoardUploaded {
    uint8_t success;
    uint8_t score_changed;
    uint64_t board;
    int32_t score;
    int32_t rank_new;
    int32_t rank_previous;
} ServiceBoardUploaded;

typedef struct ServiceBoardEntry {
    uint64_t user;
    int32_t rank;
    int32_t score;
    int32_t details_count;
} ServiceBoardEntry;

typedef struct ServiceFileShared {
    int32_t result; /* 1: OK */
    uint64_t handle;
} ServiceFileShared;

typedef struct ServiceFilePublished {
    int32_t result; /* 1: OK */
    uint64_t item;
    uint8_t legal_agreement;
} ServiceFilePublished;

typedef struct ServiceItemResult {
    int32_t result;
    uint64_t item;
} ServiceItemResult;

#define SERVICE_FILE_NAME_SIZE 260
typedef struct ServiceItemFileDownloaded {
    int32_t result;
    uint64_t file;
    int32_t size;
    char name[SERVICE_FILE_NAME_SIZE];
} ServiceItemFileDownloaded;

typedef struct ServiceItemNote {
    uint32_t app_id;
    uint64_t item;
} ServiceItemNote;

typedef struct ServiceQueryCompleted {
    uint64_t query;
    int32_t result;
    uint32_t returned;
    uint32_t total;
    uint8_t cached;
} ServiceQueryCompleted;

/* An item's details: the item id and the result, then twenty-four fields in this order. */
#define SERVICE_TITLE_SIZE 129
#define SERVICE_DESCRIPTION_SIZE 8000
#define SERVICE_TAGS_SIZE 1025
#define SERVICE_URL_SIZE 256
typedef struct ServiceItemDetails {
    uint64_t item;
    int32_t result;
    uint32_t file_type;
    uint32_t creator_app;
    uint32_t consumer_app;
    char title[SERVICE_TITLE_SIZE];
    char description[SERVICE_DESCRIPTION_SIZE];
    uint64_t owner;
    uint32_t created;
    uint32_t updated;
    uint32_t added;
    uint32_t visibility;
    uint8_t banned;
    uint8_t accepted;
    uint8_t tags_truncated;
    char tags[SERVICE_TAGS_SIZE];
    uint64_t file;
    uint64_t preview;
    char file_name[SERVICE_FILE_NAME_SIZE];
    int32_t file_size;
    int32_t preview_size;
    char url[SERVICE_URL_SIZE];
    uint32_t votes_up;
    uint32_t votes_down;
    float score;
    uint32_t children;
} ServiceItemDetails;

typedef struct ServiceItemDetailsResult {
    ServiceItemDetails details;
    uint8_t cached;
} ServiceItemDetailsResult;

typedef struct ServiceItemCreated {
    int32_t result;
    uint64_t item;
    uint8_t legal_agreement;
} ServiceItemCreated;

typedef struct ServiceItemSubmitted {
    int32_t result;
    uint8_t legal_agreement;
} ServiceItemSubmitted;

/* ---- operations, by interface and number ----------------------------------------------------
 * Every operation takes the interface first. A call handle of 0 means the request was refused. */
typedef ServiceInterface* SI;

/* user */
typedef uint8_t (*ServiceUser1LoggedOn)(SI);
typedef void (*ServiceUser2Id)(SI, uint64_t* out);
/* friends */
typedef const char* (*ServiceFriends0Name)(SI);
typedef const char* (*ServiceFriends7NameOf)(SI, uint64_t user);
typedef void (*ServiceFriends28Overlay)(SI, const char* page);
typedef void (*ServiceFriends29OverlayUser)(SI, const char* page, uint64_t user);
typedef void (*ServiceFriends30OverlayText)(SI, const char* text);
typedef void (*ServiceFriends31OverlayNumber)(SI, uint32_t number, int32_t flag);
typedef uint8_t (*ServiceFriends37NeedsFetch)(SI, uint64_t user, uint8_t name_only);
/* utility */
typedef uint32_t (*ServiceUtility9AppId)(SI);
typedef uint8_t (*ServiceUtility17OverlayEnabled)(SI);
/* user statistics */
typedef uint8_t (*ServiceStats0Request)(SI);
typedef uint8_t (*ServiceStats1GetReal)(SI, const char* name, float* out);
typedef uint8_t (*ServiceStats2GetInt)(SI, const char* name, int32_t* out);
typedef uint8_t (*ServiceStats3SetReal)(SI, const char* name, float value);
typedef uint8_t (*ServiceStats4SetInt)(SI, const char* name, int32_t value);
typedef uint8_t (*ServiceStats5UpdateRate)(SI, const char* name, float count, double length);
typedef uint8_t (*ServiceStats6Achievement)(SI, const char* name, uint8_t* out);
typedef uint8_t (*ServiceStats7SetAchievement)(SI, const char* name);
typedef uint8_t (*ServiceStats8ClearAchievement)(SI, const char* name);
typedef uint8_t (*ServiceStats10Store)(SI);
typedef uint8_t (*ServiceStats21Reset)(SI, uint8_t achievements_too);
typedef uint64_t (*ServiceStats22FindOrCreate)(SI, const char* name, int32_t sort, int32_t display);
typedef uint64_t (*ServiceStats23Find)(SI, const char* name);
typedef const char* (*ServiceStats24BoardName)(SI, uint64_t board);
typedef uint64_t (*ServiceStats28Download)(SI, uint64_t board, int32_t type, int32_t start, int32_t end);
typedef uint8_t (*ServiceStats30Entry)(SI, uint64_t entries, int32_t index, ServiceBoardEntry* out,
                                       int32_t* details, int32_t details_max);
typedef uint64_t (*ServiceStats31Upload)(SI, uint64_t board, int32_t method, int32_t score,
                                         const int32_t* details, int32_t count);
/* apps */
typedef const char* (*ServiceApps4Text)(SI);
typedef const char* (*ServiceApps5Text)(SI);
typedef uint8_t (*ServiceApps6Check)(SI, uint32_t number);
typedef uint8_t (*ServiceApps7Check)(SI, uint32_t number);
/* cloud storage */
typedef uint8_t (*ServiceCloud0Write)(SI, const char* name, const void* bytes, int32_t length);
typedef int32_t (*ServiceCloud1Read)(SI, const char* name, void* destination, int32_t length);
typedef uint8_t (*ServiceCloudNameOp)(SI, const char* name); /* 5, 6, 13, 14 */
typedef uint64_t (*ServiceCloud7Share)(SI, const char* name);
typedef uint8_t (*ServiceCloud8Platforms)(SI, const char* name, int32_t platforms);
typedef int32_t (*ServiceCloud15Size)(SI, const char* name);
typedef uint8_t (*ServiceCloud20Quota)(SI, uint64_t* total, uint64_t* available);
typedef uint8_t (*ServiceCloudFlag)(SI); /* 21, 22 */
typedef uint64_t (*ServiceCloud30Publish)(SI, const char* file, const char* preview, uint32_t app,
                                          const char* title, const char* description, int32_t a, int32_t b,
                                          int32_t c);
typedef uint64_t (*ServiceCloud54ItemDownload)(SI, uint64_t file, const char* local_path, uint32_t priority);
/* screenshots */
typedef uint32_t (*ServiceShots1Add)(SI, const char* path, const char* thumbnail, int32_t width, int32_t height);
typedef void (*ServiceShots4Hook)(SI, uint8_t hook);
/* user content */
typedef uint64_t (*ServiceItems0UserQuery)(SI, uint32_t account, int32_t list, int32_t type, int32_t sort,
                                           uint32_t creator_app, uint32_t consumer_app, uint32_t page);
typedef uint64_t (*ServiceItems1AllQuery)(SI, int32_t order, int32_t type, uint32_t creator_app,
                                          uint32_t consumer_app, uint32_t page);
typedef uint64_t (*ServiceItems3Send)(SI, uint64_t query);
typedef uint8_t (*ServiceItems4Result)(SI, uint64_t query, uint32_t index, ServiceItemDetails* out);
typedef uint8_t (*ServiceItems13Release)(SI, uint64_t query);
typedef uint8_t (*ServiceItemsQueryText)(SI, uint64_t query, const char* text);   /* 14, 15, 24, 26 */
typedef uint8_t (*ServiceItemsQueryFlag)(SI, uint64_t query, uint8_t flag);       /* 17, 21, 25 */
typedef uint8_t (*ServiceItemsQueryNumber)(SI, uint64_t query, uint32_t number);  /* 23, 27 */
typedef uint64_t (*ServiceItems29Details)(SI, uint64_t item, uint32_t max_age);
typedef uint64_t (*ServiceItems30Create)(SI, uint32_t app, int32_t kind);
typedef uint64_t (*ServiceItems31StartUpdate)(SI, uint32_t app, uint64_t item);
typedef uint8_t (*ServiceItemsUpdateText)(SI, uint64_t update, const char* text); /* 32, 33, 38, 39 */
typedef uint8_t (*ServiceItems36UpdateNumber)(SI, uint64_t update, int32_t number);
typedef uint8_t (*ServiceItems37UpdateList)(SI, uint64_t update, const char* const* texts, int32_t count);
typedef uint64_t (*ServiceItems42Submit)(SI, uint64_t update, const char* note);
typedef int32_t (*ServiceItems43Progress)(SI, uint64_t update, uint64_t* processed, uint64_t* total);
typedef uint64_t (*ServiceItemsById)(SI, uint64_t item); /* 48, 49 */
typedef uint32_t (*ServiceItems50Count)(SI);
typedef uint32_t (*ServiceItems51Ids)(SI, uint64_t* out, uint32_t capacity);
typedef uint32_t (*ServiceItems52State)(SI, uint64_t item);
typedef uint8_t (*ServiceItems53Install)(SI, uint64_t item, uint64_t* size, char* folder, uint32_t folder_size,
                                         uint32_t* time);
typedef uint8_t (*ServiceItems54Download)(SI, uint64_t item, uint64_t* done, uint64_t* total);

#ifdef __cplusplus
}
#endif

#endif
