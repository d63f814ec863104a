// runtime/profiler_samples.cpp: the profiler's sample entry points.
#include "runtime/profiler_samples.h"

ProfilerSampleHooks g_profiler_samples;
