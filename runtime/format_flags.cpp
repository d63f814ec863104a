// runtime/format_flags.cpp: the format record of the loaded data file.
#include "runtime/format_flags.h"

FormatFlags g_format;
