// vm/program_source.cpp: what the interpreter reads of the loaded game program.
#include "vm/program_source.h"

ProgramSourceHooks g_program_source;
