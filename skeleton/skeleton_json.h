// skeleton/skeleton_json.h: reading skeleton text (a JSON document) into a SkeletonDefinition.
//
// The reader record is shared with the binary reader (skeleton/skeleton_binary.h): scale, the
// attachment factory, the error text of the last failed read and the linked meshes waiting for
// their parents. Every index, count and name read from the data is checked before use: a read
// either gives a whole definition or fails with its error text and keeps nothing.
#pragma once
#include <cstddef>
#include <cstdint>

struct AttachmentFactory;
struct MeshAttachment;
struct SkeletonDefinition;
struct TextureAtlas;

struct LinkedMeshEntry {
    char* parent;   ///< the parent mesh's entry name (owned copy)
    char* skin;     ///< the skin holding the parent (owned copy), null for the default skin
    int32_t slot_index;
    MeshAttachment* mesh;
};

struct SkeletonReader {
    /// Multiplies every length, position and vertex coordinate read; 1 at creation.
    float scale;
    AttachmentFactory* factory;
    /// The last failure's message (owned), or null.
    char* error;
    bool owns_factory;
    int32_t linked_count, linked_capacity;
    LinkedMeshEntry* linked;
};

/// A reader over an atlas factory it makes (and owns) for the atlas.
SkeletonReader* skeleton_reader_create_for_atlas(TextureAtlas* atlas);
/// A reader over the given factory (not owned).
SkeletonReader* skeleton_reader_create(AttachmentFactory* factory);
void skeleton_reader_destroy(SkeletonReader* reader);

/// Reads `length` bytes of skeleton text. Null on failure, with reader->error set.
SkeletonDefinition* skeleton_json_read(SkeletonReader* reader, const char* text, size_t length);
/// Reads a whole file through the host's read-file hook.
SkeletonDefinition* skeleton_json_read_file(SkeletonReader* reader, const char* path);

/// Replaces the reader's error with `text` followed by `detail` (null: nothing), within 255 bytes.
void skeleton_reader_set_error(SkeletonReader* reader, const char* text, const char* detail);

/// The error texts of both readers (each is followed by the offending name or value).
namespace skeleton_read_error {
extern const char* const INVALID_TEXT;
extern const char* const PARENT_BONE_NOT_FOUND;
extern const char* const SLOT_BONE_NOT_FOUND;
extern const char* const IK_BONE_NOT_FOUND;
extern const char* const TARGET_BONE_NOT_FOUND;
extern const char* const TRANSFORM_BONE_NOT_FOUND;
extern const char* const PATH_BONE_NOT_FOUND;
extern const char* const TARGET_SLOT_NOT_FOUND;
extern const char* const UNKNOWN_ATTACHMENT_KIND;
extern const char* const SKIN_NOT_FOUND;
extern const char* const PARENT_MESH_NOT_FOUND;
extern const char* const SLOT_NOT_FOUND;
extern const char* const BONE_NOT_FOUND;
extern const char* const INVALID_SLOT_TIMELINE;
extern const char* const INVALID_BONE_TIMELINE;
extern const char* const IK_CONSTRAINT_NOT_FOUND;
extern const char* const TRANSFORM_CONSTRAINT_NOT_FOUND;
extern const char* const PATH_CONSTRAINT_NOT_FOUND;
extern const char* const DEFORM_ATTACHMENT_NOT_FOUND;
extern const char* const EVENT_NOT_FOUND;
extern const char* const UNREADABLE_FILE;
extern const char* const MISSING_NAME;
extern const char* const MISSING_COLOUR;
extern const char* const NO_BONES;
extern const char* const IK_BONE_COUNT;
extern const char* const INDEX_OUT_OF_RANGE;
extern const char* const VERTICES_CUT_SHORT;
extern const char* const TOO_MANY_VERTICES;
extern const char* const DEFORM_OUT_OF_RANGE;
extern const char* const DRAW_ORDER_OUT_OF_RANGE;
extern const char* const DRAW_ORDER_REPEATED;
extern const char* const PARENT_NOT_A_MESH;
extern const char* const DATA_CUT_SHORT;
}  // namespace skeleton_read_error
