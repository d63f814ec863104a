// io/io_constants.cpp: the named constants of data structures, buffers and files: container
// kinds, buffer types, the data types of buffer elements, seek origins, file attribute bits and
// the modes of binary files.
#include "io/io_constants.h"

#include "io/buffer.h"
#include "io/ds_registry.h"
#include "platform/system_query.h"
#include "runtime/constants.h"
#include "runtime/typed_buffer.h"

namespace {

// Pairs names with numeric values in three tables, which the function at the end hands to the
// constant table one after another. The tables are built at compile time and live for the whole
// run. Nothing is registered until that function is called.
constexpr NamedConstant CONTAINERS[] = {
    {"ds_kind_map", DS_KIND_MAP},     {"ds_kind_list", DS_KIND_LIST},   {"ds_kind_stack", DS_KIND_STACK},
    {"ds_kind_queue", DS_KIND_QUEUE}, {"ds_kind_grid", DS_KIND_GRID},   {"ds_kind_priority", DS_KIND_PRIORITY},
};

// Kinds and element types take their values from the included headers, so they follow a change
// there. The three seek origins are plain literals and would not.
constexpr NamedConstant BUFFERS[] = {
    {"buffer_fixed", BUFFER_FIXED},
    {"buffer_grow", BUFFER_GROW},
    {"buffer_wrap", BUFFER_WRAP},
    {"buffer_network_order", BUFFER_NET_ORDER},
    {"buffer_u8", BUFFER_U8},
    {"buffer_s8", BUFFER_S8},
    {"buffer_u16", BUFFER_U16},
    {"buffer_s16", BUFFER_S16},
    {"buffer_u32", BUFFER_U32},
    {"buffer_s32", BUFFER_S32},
    {"buffer_f16", BUFFER_F16},
    {"buffer_f32", BUFFER_F32},
    {"buffer_f64", BUFFER_F64},
    {"buffer_bool", BUFFER_BOOL},
    {"buffer_string", BUFFER_STRING},
    {"buffer_u64", BUFFER_U64},
    {"buffer_text", BUFFER_TEXT},
    {"buffer_seek_start", 0},
    {"buffer_seek_relative", 1},
    {"buffer_seek_end", 2},
};

// The attribute bits come from named constants, while the three modes are literals that code
// taking a mode has to agree with.
constexpr NamedConstant FILES[] = {
    {"file_attribute_read_only", FILE_ATTRIBUTE_READ_ONLY},
    {"file_attribute_hidden", FILE_ATTRIBUTE_HIDDEN},
    {"file_attribute_system", FILE_ATTRIBUTE_SYSTEM},
    {"file_attribute_folder", FILE_ATTRIBUTE_FOLDER},
    {"file_attribute_archive", FILE_ATTRIBUTE_ARCHIVE},
    {"file_mode_read", 0},
    {"file_mode_write", 1},
    {"file_mode_read_write", 2},
};

}  // namespace

void constants_register_files_and_buffers()
{
    // Each array is passed without a count, so a new row needs no change here.
    constants_add_table(CONTAINERS);
    constants_add_table(BUFFERS);
    constants_add_table(FILES);
}
