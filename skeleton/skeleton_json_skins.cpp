// skeleton/skeleton_json_skins.cpp: the skins and animations sections of skeleton text.
//
// Not read yet: skins (attachments come from the attachment factory) and animations (their
// timelines) are skipped, and the reader owns no factory, until those records exist.
#include "skeleton/json.h"
#include "skeleton/skeleton_json.h"
#include "skeleton/skeleton_json_internal.h"

bool skeleton_json_read_skins(SkeletonReader*, SkeletonDefinition*, const JsonNode*)
{
    return true;
}

bool skeleton_json_read_animations(SkeletonReader*, SkeletonDefinition*, const JsonNode*)
{
    return true;
}

void skeleton_reader_release_factory(SkeletonReader* reader)
{
    reader->owns_factory = false;
}
