// draw/particle_builtins.h: the script built-ins of the particle engine and the ready-made effects.
#pragma once

/// Registers the family: 61 names, and 3 layer built-ins more when the game uses the newer room
/// model (the format's new-systems flag must be known).
void builtins_register_particles();
