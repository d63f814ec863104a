// runtime/instance_id_map.cpp: the chained hash map from instance id to instance, and the per-instance path and timeline state.
#include "runtime/instance_id_map.h"

#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "runtime/instance.h"
#include "runtime/memory.h"

InstanceIdMap g_instance_id_map;

namespace {

void unlink(InstanceIdMap& map, InstanceIdBucket& bucket, InstanceIdNode* node)
{
    if (node->previous) node->previous->next = node->next;
    else bucket.first = node->next;
    if (node->next) node->next->previous = node->previous;
    else bucket.last = node->previous;
    mem_free(node);
    --map.count;
}

// Buckets past which the map no longer grows.
constexpr int32_t BUCKETS_MAX = 1 << 24;

// Doubles the buckets once the map holds more than two nodes a bucket, relinking every node in
// bucket order and chain order: nodes of one id share a bucket before and after, so the first
// node of an id (the one a removal takes) stays first.
void grow(InstanceIdMap& map)
{
    const int32_t buckets = map.mask + 1;
    if (map.count <= buckets * 2 || buckets >= BUCKETS_MAX) return;
    const int32_t grown = buckets * 2;
    auto* fresh = static_cast<InstanceIdBucket*>(MEM_ALLOC_ZERO(sizeof(InstanceIdBucket) * size_t(grown)));
    for (int32_t b = 0; b < buckets; ++b) {
        for (InstanceIdNode* n = map.buckets[b].first; n;) {
            InstanceIdNode* next = n->next;
            InstanceIdBucket& to = fresh[n->key & (grown - 1)];
            n->previous = to.last;
            n->next = nullptr;
            if (to.last) to.last->next = n;
            else to.first = n;
            to.last = n;
            n = next;
        }
    }
    mem_free(map.buckets);
    map.buckets = fresh;
    map.mask = grown - 1;
}

}  // namespace

void instance_id_map_init(InstanceIdMap& map)
{
    if (map.buckets) return;
    map.buckets = static_cast<InstanceIdBucket*>(MEM_ALLOC_ZERO(sizeof(InstanceIdBucket) * INSTANCE_ID_MAP_BUCKETS));
    map.mask = INSTANCE_ID_MAP_BUCKETS - 1;
    map.count = 0;
}

Instance* instance_find_by_id(int32_t id)
{
    if (id < 0 || !g_instance_id_map.buckets) return nullptr;
    for (InstanceIdNode* n = g_instance_id_map.buckets[id & g_instance_id_map.mask].first; n; n = n->next)
        if (n->key == id) return n->value;
    return nullptr;
}

void instance_id_map_insert(InstanceIdMap& map, int32_t id, Instance* instance)
{
    instance_id_map_init(map);
    auto* node = static_cast<InstanceIdNode*>(MEM_ALLOC_ZERO(sizeof(InstanceIdNode)));
    node->key = id;
    node->value = instance;
    InstanceIdBucket& bucket = map.buckets[id & map.mask];
    node->previous = bucket.last;
    if (bucket.last) bucket.last->next = node;
    else bucket.first = node;
    bucket.last = node;
    ++map.count;
    grow(map);
}

bool instance_id_map_remove(InstanceIdMap& map, int32_t id)
{
    if (!map.buckets) return false;
    InstanceIdBucket& bucket = map.buckets[id & map.mask];
    for (InstanceIdNode* n = bucket.first; n; n = n->next) {
        if (n->key == id) {
            unlink(map, bucket, n);
            return true;
        }
    }
    return false;
}

void chained_map_clear(InstanceIdMap& map, int32_t disposal)
{
    if (!map.buckets) return;
    for (int32_t b = map.mask; b >= 0; --b) {
        InstanceIdBucket& bucket = map.buckets[b];
        while (InstanceIdNode* n = bucket.first) {
            bucket.first = n->next;
            // The node leaves the map before its value goes, so a destructor that removes its
            // own id finds nothing of it.
            if (n->next) n->next->previous = nullptr;
            else bucket.last = nullptr;
            --map.count;
            Instance* value = n->value;
            mem_free(n);
            if (!value) continue;
            // Instances come from operator new (aligned to their cache line): "free" gives the
            // memory back to it.
            if (disposal == MAP_DISPOSE_DELETE) {
                delete value;
            } else if (disposal == MAP_DISPOSE_FREE) {
                ::operator delete(value, std::align_val_t{alignof(Instance)});
            } else if (disposal == MAP_DISPOSE_DESTROY_FREE) {
                value->~Instance();
                ::operator delete(value, std::align_val_t{alignof(Instance)});
            }
        }
        bucket.last = nullptr;
    }
}

// Empties the map first (so an instance destructor that removes its id finds nothing left),
// then deletes every distinct instance once, in bucket order.
void instances_destroy_all()
{
    InstanceIdMap& map = g_instance_id_map;
    if (!map.buckets) return;
    std::vector<Instance*> instances;
    instances.reserve(size_t(map.count));
    std::unordered_set<Instance*> seen;
    for (int32_t b = 0; b <= map.mask; ++b) {
        for (InstanceIdNode* n = map.buckets[b].first; n;) {
            InstanceIdNode* next = n->next;
            if (n->value && seen.insert(n->value).second) instances.push_back(n->value);
            mem_free(n);
            n = next;
        }
        map.buckets[b] = {};
    }
    map.count = 0;
    for (Instance* instance : instances) delete instance;
}

InstanceExtraState* instance_extra_state_init(InstanceExtraState* state)
{
    *state = InstanceExtraState{};
    return state;
}
