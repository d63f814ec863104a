// data/link_names.cpp: the default name resolver of byte-code linkage, over the registries.
#include "data/bytecode_link.h"
#include "runtime/builtin_registry.h"
#include "runtime/variable_registry.h"

namespace {

int32_t function_id(const char* name)
{
    int32_t id = -1;
    if (!function_id_by_name(name, &id)) return -1;
    return id;
}

}  // namespace

LinkResolver link_resolver_default()
{
    LinkResolver r;
    r.tables_reset = variable_tables_reset;
    r.variable_register = variable_name_register;
    r.variable_id_by_name = variable_id_by_name;
    r.function_id_by_name = function_id;
    return r;
}
