// physics/physics_body.h: the physics body an instance owns, as far as instance destruction needs it.
//
// Not built yet: physics bodies themselves (nothing creates one so far). This file only gives
// instances the call that disposes of the body they own.
#pragma once

struct PhysicsBody;

/// Destroys the body's joints, its engine body and its fixture map, and frees the body record
/// (the record's layout belongs to the physics layer, so its owner never frees it itself).
/// Null does nothing.
void physics_body_free(PhysicsBody* body);
