// world/hooks/hook_install.h: filling the hook tables through which lower folders reach higher ones.
#pragma once

/// Installs into every hook table of the lower folders the functions of the folders above them
/// (the world's services, names for error reports, the main loop's message pump, the script
/// store's and extensions' lookups, the interpreter's function runs, ...). The program's entry
/// calls it first; so do the test and benchmark programs, which run the same code without the
/// entry. Calling it again installs the same functions.
void hooks_install();

/// The parts of hooks_install, one per folder whose tables they fill (world/hooks/hook_install_<folder>.cpp).
void hooks_install_platform();
void hooks_install_runtime();
void hooks_install_vm();
void hooks_install_io();
void hooks_install_data();
void hooks_install_gfx();
void hooks_install_assets();
void hooks_install_input();
void hooks_install_audio();
void hooks_install_net();
void hooks_install_diagnostics();
void hooks_install_physics();
void hooks_install_draw();

/// The interpreter's periodic hook in the program: pumps the window's messages and services a
/// debugger link that is due, so a long-running script keeps both alive.
void vm_pump_and_service();
