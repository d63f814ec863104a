// physics/physics_constants.cpp: the named constants of physics: the parts debug drawing shows,
// particle and particle-group flags, the fields of particle data written to buffers, and the
// values of a joint that scripts read and set.
#include "physics/physics_constants.h"

#include "physics/physics_particles.h"
#include "runtime/constants.h"

namespace {

// Gives scripts names for the numbers that physics code tests for or selects by, gathered in one
// table that a single call registers. The debug and particle-data values are separate bits, so
// they combine by or: shapes with joints is 1 | 2 = 3. The joint values run from 0 to 24 as plain
// selectors and must not be combined. Particle and group flags come from physics_particles.h and
// follow its values, whereas the debug numbers are literals that physics_world_debug_draw tests
// again, so both places must change together.
constexpr NamedConstant PHYSICS[] = {
    {"physics_debug_shapes", 1},
    {"physics_debug_joints", 2},
    {"physics_debug_centres_of_mass", 4},
    {"physics_debug_boxes", 8},
    {"physics_debug_pairs", 64},
    {"physics_particle_flag_liquid", PARTICLE_LIQUID},
    {"physics_particle_flag_zombie", PARTICLE_ZOMBIE},
    {"physics_particle_flag_wall", PARTICLE_WALL},
    {"physics_particle_flag_spring", PARTICLE_SPRING},
    {"physics_particle_flag_elastic", PARTICLE_ELASTIC},
    {"physics_particle_flag_viscous", PARTICLE_VISCOUS},
    {"physics_group_flag_solid", PARTICLE_GROUP_SOLID},
    {"physics_group_flag_rigid", PARTICLE_GROUP_RIGID},
    {"physics_particle_data_flags", 1},
    {"physics_particle_data_position", 2},
    {"physics_particle_data_velocity", 4},
    {"physics_particle_data_colour", 8},
    {"physics_particle_data_user", 16},
    {"physics_joint_anchor_1_x", 0},
    {"physics_joint_anchor_1_y", 1},
    {"physics_joint_anchor_2_x", 2},
    {"physics_joint_anchor_2_y", 3},
    {"physics_joint_reaction_force_x", 4},
    {"physics_joint_reaction_force_y", 5},
    {"physics_joint_reaction_torque", 6},
    {"physics_joint_motor_speed", 7},
    {"physics_joint_angle", 8},
    {"physics_joint_motor_torque", 9},
    {"physics_joint_max_motor_torque", 10},
    {"physics_joint_translation", 11},
    {"physics_joint_speed", 12},
    {"physics_joint_motor_force", 13},
    {"physics_joint_max_motor_force", 14},
    {"physics_joint_length_1", 15},
    {"physics_joint_length_2", 16},
    {"physics_joint_damping_ratio", 17},
    {"physics_joint_frequency", 18},
    {"physics_joint_lower_angle_limit", 19},
    {"physics_joint_upper_angle_limit", 20},
    {"physics_joint_angle_limits", 21},
    {"physics_joint_max_length", 22},
    {"physics_joint_max_torque", 23},
    {"physics_joint_max_force", 24},
};

}  // namespace

// The whole table is passed, so a new row in PHYSICS needs no change here. The table has static
// storage, so its entries stay valid after this call returns.
void constants_register_physics() { constants_add_table(PHYSICS); }
