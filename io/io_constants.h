// io/io_constants.h: the named constants of data structures, buffers and files.
#pragma once

/// Registers the constants (called through the constant table's family hook).
void constants_register_files_and_buffers();
