// physics/physics_body.cpp: the physics body an instance owns, as far as instance destruction needs it.
#include "physics/physics_body.h"

// Nothing creates physics bodies yet, so there is never a body to take apart here.
void physics_body_free(PhysicsBody* body)
{
    (void)body;
}
