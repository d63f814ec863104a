// net/online_cloud.cpp: cloud files over the library's cloud-storage interface.
#include "net/online_cloud.h"

#include <cstring>
#include <string>
#include <vector>

#include "io/sandbox.h"
#include "net/service_core.h"
#include "net/service_library.h"
#include "runtime/builtin_args.h"
#include "runtime/memory.h"
#include "runtime/value.h"

namespace {

// Gives scripts access to the user's cloud files by looking up numbered operations of the cloud
// interface at each call and turning their answers into script values. Most builtins call straight
// through and return; share and publish start calls that are answered later through a handler. A
// publish keeps its state in g_publish: the builtin checks and stores its input and starts one or
// two shares, share_counted counts their answers and starts the publish call, and publish_answered
// ends it. online_cloud_setup has to run first, because the publish call needs the record made
// there.
struct Publishing {
    // Stays true from an accepted publish until its shares end in failure, the publish call is
    // refused or its answer arrives; a second publish is turned away meanwhile.
    bool in_progress = false;
    // Remembers a failed share until the last one has answered, so a later good answer cannot hide
    // it.
    bool failed = false;
    int32_t shares_outstanding = 0;
    // Kept as copies, because the publish call is made from a share's answer, after the builtin
    // that received the texts has returned.
    std::string file, preview, title, description;
    // Made once in online_cloud_setup and armed again for each publish, while every share gets a
    // record of its own.
    ServiceRecord* record = nullptr;
} g_publish;

SI cloud_if() { return service_interface(SERVICE_IF_CLOUD); }

// Counts only an answer of exactly 1 as success; a missing operation gives false.
bool name_op(int32_t n, const char* name)
{
    auto f = service_op<ServiceCloudNameOp>(SERVICE_IF_CLOUD, n);
    return f && f(cloud_if(), name) == 1;
}

// Asks the same operation 13 as the script's existence test, but takes any non-zero answer as yes.
bool file_exists(const char* name)
{
    auto f = service_op<ServiceCloudNameOp>(SERVICE_IF_CLOUD, 13);
    return f && f(cloud_if(), name) != 0;
}

// Returns 1 only when operation 0 answers 1. The answers of operations 5 and 8 are ignored, so
// neither of them can turn a good write into a failure.
int32_t cloud_write(const char* name, const void* bytes, int32_t length)
{
    if (auto forget = service_op<ServiceCloudNameOp>(SERVICE_IF_CLOUD, 5)) forget(cloud_if(), name);
    auto write = service_op<ServiceCloud0Write>(SERVICE_IF_CLOUD, 0);
    if (!write || write(cloud_if(), name, bytes, length) != 1) return 0;
    if (auto platforms = service_op<ServiceCloud8Platforms>(SERVICE_IF_CLOUD, 8)) platforms(cloud_if(), name, -1);
    return 1;
}

// Ends a publish whatever the answer: the flag is cleared on failure too, or no further publish
// could start. The item number is read only when the result is 1.
bool publish_answered(ServiceRecord*, const void* result, bool failed)
{
    const auto* p = static_cast<const ServiceFilePublished*>(result);
    if (failed || !p)
        service_log("Online service: publishing failed");
    else if (p->result == 1)
        service_log("Online service: published as item %llu", static_cast<unsigned long long>(p->item));
    else
        service_log("Online service: publishing answered %d", p->result);
    g_publish.in_progress = false;
    service_call_arm(g_publish.record, 0);  // unregistered; the record itself lives until shut-down
    return true;
}

// Only logs. It is the handler of a plain share, and share_counted calls it for the same log
// lines.
bool share_logged(ServiceRecord*, const void* result, bool failed)
{
    const auto* s = static_cast<const ServiceFileShared*>(result);
    if (failed || !s)
        service_log("Online service: share failed");
    else if (s->result != 1)
        service_log("Online service: share answered %d", s->result);
    else
        service_log("Online service: file shared");
    return false;
}

// Handles each share of a publish and is also called directly, with null arguments, for a share
// refused at the start. With a preview the count goes from 2 to 1 on the first answer, which
// returns early, and to 0 on the second, which goes on to publish.
bool share_counted(ServiceRecord* r, const void* result, bool failed)
{
    const auto* s = static_cast<const ServiceFileShared*>(result);
    share_logged(r, result, failed);
    // Noted before the count is tested, so a failure in the first of two shares still stops the
    // publish after the second.
    if (failed || !s || s->result != 1) g_publish.failed = true;
    if (--g_publish.shares_outstanding > 0) return false;
    if (g_publish.failed) {
        g_publish.in_progress = false;
        return false;
    }
    auto publish = service_op<ServiceCloud30Publish>(SERVICE_IF_CLOUD, 30);
    const uint64_t call = publish ? publish(cloud_if(), g_publish.file.c_str(), g_publish.preview.c_str(),
                                            service_app_id(), g_publish.title.c_str(),
                                            g_publish.description.c_str(), 0, 0, 0)
                                  : 0;
    // No answer will follow a refused call, so the flag has to be cleared here. The record is null
    // when online_cloud_setup has not run.
    if (!g_publish.record || !service_call_arm(g_publish.record, call)) {
        service_log("Online service: publishing refused");
        g_publish.in_progress = false;
    }
    return false;
}

// Starts a share; a refused call counts as an answered failure.
bool share_start(const char* name, ServiceHandler handler)
{
    auto share = service_op<ServiceCloud7Share>(SERVICE_IF_CLOUD, 7);
    // No request id is taken, because the answer goes to the log or the publish state and not to a
    // script event.
    ServiceRecord* r = service_call_new(SERVICE_KIND_FILE_SHARED, handler, -1);
    if (service_call_arm(r, share ? share(cloud_if(), name) : 0)) return true;
    service_log("Online service: share of %s refused", name);
    // The handler will not run for a refused call, so the record is finished here.
    service_call_finish(r);
    return false;
}

}  // namespace

void online_cloud_setup()
{
    // The reset comes before the record is made, since it would otherwise wipe the new pointer.
    // Calling this twice without a release loses the earlier record.
    g_publish = Publishing{};
    g_publish.record = service_call_new(SERVICE_KIND_FILE_PUBLISHED, publish_answered, -1);
}

void online_cloud_release()
{
    // Finished before the reset, which clears the only pointer to it.
    service_call_finish(g_publish.record);
    g_publish = Publishing{};
}

SERVICE_BUILTIN(builtin_service_cloud_op21)
{
    auto f = service_op<ServiceCloudFlag>(SERVICE_IF_CLOUD, 21);
    value_set_real(result, f && f(cloud_if()) ? 1 : 0);
}

SERVICE_BUILTIN(builtin_service_cloud_op22)
{
    auto f = service_op<ServiceCloudFlag>(SERVICE_IF_CLOUD, 22);
    value_set_real(result, f && f(cloud_if()) ? 1 : 0);
}

namespace {
// Serves both quota builtins with one call; first picks the total, otherwise the available amount.
// Both stay 0 when the operation is missing.
void quota(ScriptValue* result, bool first)
{
    uint64_t total = 0, available = 0;
    if (auto f = service_op<ServiceCloud20Quota>(SERVICE_IF_CLOUD, 20)) f(cloud_if(), &total, &available);
    // Scripts get the low 32 bits read as a signed number: 5368709120 arrives as 1073741824, and
    // 3221225472 as -1073741824.
    value_set_real(result, double(int32_t(uint32_t(first ? total : available))));
}
}  // namespace

SERVICE_BUILTIN(builtin_service_cloud_quota_first) { quota(result, true); }
SERVICE_BUILTIN(builtin_service_cloud_quota_second) { quota(result, false); }

SERVICE_BUILTIN(builtin_service_cloud_file_exists) { value_set_real(result, name_op(13, arg_string(args, 0)) ? 1 : 0); }

SERVICE_BUILTIN(builtin_service_cloud_file_op14)
{
    auto f = service_op<ServiceCloudNameOp>(SERVICE_IF_CLOUD, 14);
    value_set_real(result, f && f(cloud_if(), arg_string(args, 0)) ? 1 : 0);
}

SERVICE_BUILTIN(builtin_service_cloud_file_op6) { value_set_real(result, name_op(6, arg_string(args, 0)) ? 1 : 0); }

SERVICE_BUILTIN(builtin_service_cloud_file_size)
{
    auto f = service_op<ServiceCloud15Size>(SERVICE_IF_CLOUD, 15);
    value_set_real(result, f ? f(cloud_if(), arg_string(args, 0)) : 0);
}

SERVICE_BUILTIN(builtin_service_cloud_file_write)
{
    const char* name = arg_string(args, 0);
    const char* text = arg_string(args, 1);
    int32_t size = arg_int(args, 2);
    // Never more than the text holds.
    const size_t length = std::strlen(text);
    // Has to come before the comparison: -1 cast to size_t is huge and would be cut to the full
    // length, writing the whole text instead of nothing. With "abc", a size of 10 writes 3 bytes
    // and a size of 2 writes 2.
    if (size < 0) size = 0;
    if (size_t(size) > length) size = int32_t(length);
    value_set_real(result, cloud_write(name, text, size));
}

SERVICE_BUILTIN(builtin_service_cloud_file_write_from)
{
    const char* name = arg_string(args, 0);
    const char* local = arg_string(args, 1);
    size_t size = 0;
    uint8_t* bytes = nullptr;
    // The save folder is tried first, so a saved file hides a game file of the same name.
    if (file_exists_save(local))
        bytes = file_read_all_save(local, size);
    else if (file_exists_game(local))
        bytes = file_read_all_game(local, size);
    else {
        service_log("Online service: no local file %s", local);
        value_set_real(result, 0);
        return;
    }
    // The size limit keeps the cast to int32_t below exact.
    if (!bytes || size > size_t(INT32_MAX)) {
        service_log("Online service: cannot read %s", local);
        if (bytes) mem_free(bytes);
        value_set_real(result, 0);
        return;
    }
    const int32_t ok = cloud_write(name, bytes, int32_t(size));
    mem_free(bytes);
    value_set_real(result, ok);
}

SERVICE_BUILTIN(builtin_service_cloud_file_read)
{
    const char* name = arg_string(args, 0);
    if (!name_op(13, name)) {
        service_log("Online service: no cloud file %s", name);
        value_set_string(result, "");
        return;
    }
    auto size_of = service_op<ServiceCloud15Size>(SERVICE_IF_CLOUD, 15);
    auto read = service_op<ServiceCloud1Read>(SERVICE_IF_CLOUD, 1);
    const int32_t size = size_of ? size_of(cloud_if(), name) : 0;
    if (size <= 0 || !read) {
        value_set_string(result, "");
        return;
    }
    // One spare zero byte ends the text, since the file's content need not carry a terminator.
    std::vector<char> area(size_t(size) + 1, 0);
    const int32_t got = read(cloud_if(), name, area.data(), size);
    area[size_t(size)] = 0;
    // A short read gives an empty string instead of part of the file. The text is passed as a C
    // string, so it ends at the first zero byte in the content.
    value_set_string(result, got == size ? area.data() : "");
}

SERVICE_BUILTIN(builtin_service_cloud_file_share)
{
    const char* name = arg_string(args, 0);
    if (!service_user_logged_on() || !file_exists(name)) {
        service_log("Online service: cannot share %s", name);
        value_set_real(result, 0);
        return;
    }
    service_log("Online service: sharing %s", name);
    // The start result is not passed on: the script's 1 means that the checks passed, and the
    // outcome appears only in the log.
    share_start(name, share_logged);
    value_set_real(result, 1);
}

SERVICE_BUILTIN(builtin_service_cloud_publish)
{
    const char* file = arg_string(args, 0);
    const char* preview = arg_string(args, 1);
    const char* title = arg_string(args, 2);
    const char* description = arg_string(args, 3);
    // Set first, so every early return below answers 0.
    value_set_real(result, 0);
    if (g_publish.in_progress) {
        service_log("Online service: a publish is already in progress");
        return;
    }
    // An empty preview name means no preview, and then only the main file has to exist.
    if (!file_exists(file) || (*preview && !file_exists(preview))) {
        service_log("Online service: cannot publish %s: missing %s", file, file_exists(file) ? preview : file);
        return;
    }
    if (!service_user_logged_on()) {
        service_log("Online service: cannot publish without a logged-on user");
        return;
    }
    service_log("Online service: publishing %s", file);
    g_publish.in_progress = true;
    g_publish.failed = false;
    g_publish.file = file;
    g_publish.preview = preview;
    g_publish.title = title;
    g_publish.description = description;
    // The whole state must be in place before the first share starts, because a refused share runs
    // share_counted at once.
    g_publish.shares_outstanding = *preview ? 2 : 1;
    // Copied because a refused first share already lowers the count from 2 to 1. Testing the count
    // itself would then skip the preview's share, and the publish would never end.
    const int32_t shares = g_publish.shares_outstanding;
    // A refused share answers at once as a failed one.
    if (!share_start(file, share_counted)) share_counted(nullptr, nullptr, true);
    if (shares == 2 && !share_start(g_publish.preview.c_str(), share_counted)) share_counted(nullptr, nullptr, true);
    // Answers 1 even if both shares were refused just now; by then share_counted has already
    // cleared the flag.
    value_set_real(result, 1);
}
