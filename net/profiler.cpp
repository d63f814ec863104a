// net/profiler.cpp: seam of the profiler: samples are accepted and not recorded yet.
#include "net/profiler.h"

void profiler_begin(int kind, int id)
{
    (void)kind;
    (void)id;
}

void profiler_end() {}
