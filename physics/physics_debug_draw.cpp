// physics/physics_debug_draw.cpp: drawing a physics world, or one body, with the shape primitives.
#include "physics/physics_debug_draw.h"

#include <cmath>
#include <utility>
#include <vector>

#include "gfx/colour.h"
#include "gfx/draw_state.h"
#include "gfx/shapes.h"
#include "physics/physics_body.h"
#include "physics/physics_joint.h"
#include "physics/physics_particles.h"
#include "physics/physics_world.h"

namespace {

// Draws physics in pixels by two routes. For a world, script flags become engine flags, the engine
// calls back into the Draw methods, and particles follow from our own arrays. For a single body,
// its fixtures and joints are walked directly, without the engine's callbacks. World positions are
// in metres and are multiplied by the inverse of the scale. The callbacks change the shared
// drawing colour and do not restore it, while the body route draws in whatever colour is current.
void use(const b2Color& c)
{
    // Channels run from 0 to 1 and the cast truncates, so 0.5 gives 127. Alpha is not used.
    draw_set_colour(colour_make_rgb(int32_t(c.r * 255.0f), int32_t(c.g * 255.0f), int32_t(c.b * 255.0f)));
}

}  // namespace

void PhysicsDebugDraw::DrawPolygon(const b2Vec2* v, int32 n, const b2Color& colour)
{
    // The scale is metres per pixel, so its inverse is pixels per metre: at a scale of 0.1, k is
    // 10 and a point at 2.5 m lands on pixel 25.
    const double k = 1.0 / double(world_->scale);
    use(colour);
    for (int32 i = 0; i < n; ++i) {
        const b2Vec2& a = v[i];
        // The remainder closes the outline: with four vertices the last line runs from 3 back to
        // 0.
        const b2Vec2& b = v[(i + 1) % n];
        draw_line(a.x * k, a.y * k, b.x * k, b.y * k);
    }
}

void PhysicsDebugDraw::DrawSolidPolygon(const b2Vec2* v, int32 n, const b2Color& colour)
{
    const double k = 1.0 / double(world_->scale);
    use(colour);
    // A fan around vertex 0, which fills the outline correctly because the engine's polygons are
    // convex. Four vertices give the triangles 0-1-2 and 0-2-3; fewer than three draw nothing.
    for (int32 i = 1; i + 1 < n; ++i)
        draw_triangle(v[0].x * k, v[0].y * k, v[i].x * k, v[i].y * k, v[i + 1].x * k, v[i + 1].y * k, false);
}

void PhysicsDebugDraw::DrawCircle(const b2Vec2& c, float r, const b2Color& colour)
{
    const double k = 1.0 / double(world_->scale);
    use(colour);
    draw_ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, true);
}

void PhysicsDebugDraw::DrawSolidCircle(const b2Vec2& c, float r, const b2Vec2&, const b2Color& colour)
{
    const double k = 1.0 / double(world_->scale);
    use(colour);
    draw_ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, false);
}

void PhysicsDebugDraw::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour)
{
    const double k = 1.0 / double(world_->scale);
    use(colour);
    draw_line(p1.x * k, p1.y * k, p2.x * k, p2.y * k);
}

void PhysicsDebugDraw::DrawTransform(const b2Transform& xf)
{
    const double k = 1.0 / double(world_->scale);
    const b2Vec2 p = xf.p;
    const b2Vec2 ex = p + PHYSICS_DEBUG_AXIS_LENGTH * xf.q.GetXAxis();
    const b2Vec2 ey = p + PHYSICS_DEBUG_AXIS_LENGTH * xf.q.GetYAxis();
    // Red is the low byte of a colour, so the x axis is red and the y axis below is blue.
    draw_set_colour(0x0000FF);
    draw_line(p.x * k, p.y * k, ex.x * k, ex.y * k);
    draw_set_colour(0xFF0000);
    draw_line(p.x * k, p.y * k, ey.x * k, ey.y * k);
}

void PhysicsDebugDraw::DrawPoint(const b2Vec2& p, float size, const b2Color& colour)
{
    // The engine marks a joint's points this way; a small filled square of `size` pixels.
    const double k = 1.0 / double(world_->scale);
    // The size is already in pixels, so only the centre is scaled and the square looks the same at
    // any world scale.
    const double h = double(size) * 0.5;
    use(colour);
    draw_rectangle(p.x * k - h, p.y * k - h, p.x * k + h, p.y * k + h, false);
}

void PhysicsDebugDraw::DrawParticles(const b2Vec2* centres, float r, const PhysicsParticleColour* colours, int32 n)
{
    const double k = 1.0 / double(world_->scale);
    for (int32 i = 0; i < n; ++i) {
        const b2Vec2& c = centres[i];
        draw_set_colour(int32_t(colours[i].r) | int32_t(colours[i].g) << 8 | int32_t(colours[i].b) << 16);
        draw_ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, true);
    }
}

void physics_world_debug_draw(PhysicsWorld* w, uint32_t flags)
{
    if (!w) return;
    // The drawer is made on the first call and kept in the world, so later calls reuse it and only
    // change its flags.
    if (!w->debug_draw) {
        w->debug_draw = new PhysicsDebugDraw(w);
        w->engine->SetDebugDraw(w->debug_draw);
    }
    // The bits are mapped one by one because the two sets differ: 4 means centres of mass to
    // scripts but bounding boxes to the engine.
    uint32 engine = 0;
    if (flags & 1) engine |= b2Draw::e_shapeBit;
    if (flags & 2) engine |= b2Draw::e_jointBit;
    if (flags & 4) engine |= b2Draw::e_centerOfMassBit;
    if (flags & 8) engine |= b2Draw::e_aabbBit;
    if (flags & 64) engine |= b2Draw::e_pairBit;
    w->debug_draw->SetFlags(engine);
    if (engine) {
        // A chain's reversed copy lies on the chain and would draw every segment a second time:
        // while the engine draws, it shows as a chain of one point (no segments).
        std::vector<std::pair<b2ChainShape*, int32>> hidden;
        hidden.reserve(w->chain_copies.size());
        for (const auto& entry : w->chain_copies) {
            auto* shape = static_cast<b2ChainShape*>(const_cast<b2Fixture*>(entry.first)->GetShape());
            hidden.emplace_back(shape, shape->m_count);
            shape->m_count = 1;
        }
        w->engine->DebugDraw();
        // The true counts must be back before anything else uses these chains, since collision
        // reads the same field.
        for (const auto& [shape, count] : hidden) shape->m_count = count;
    }
    // The engine knows nothing of our particles: they are drawn with the shapes.
    const PhysicsParticles& p = *w->particles;
    // Particles follow the shapes flag alone and come after the engine's drawing, so they appear
    // on top of it.
    if ((engine & b2Draw::e_shapeBit) && p.count() > 0)
        static_cast<PhysicsDebugDraw*>(w->debug_draw)->DrawParticles(p.position.data(), p.radius, p.colour.data(), p.count());
    w->debug_draw->SetFlags(0);
}

void physics_body_debug_draw(const PhysicsBody* body, float inverse_scale)
{
    if (!body || !body->engine) return;
    const b2Body* b = body->engine;
    const double k = inverse_scale;
    // The body's origin is converted to pixels once; the vertices below are scaled separately and
    // then offset by it.
    const double px = b->GetPosition().x * k, py = b->GetPosition().y * k;
    const double a = b->GetAngle(), c = std::cos(a), s = std::sin(a);
    for (const b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            const double r = shape->m_radius * k;
            draw_ellipse(px - r, py - r, px + r, py + r, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* p = static_cast<const b2PolygonShape*>(shape);
            for (int32 i = 0; i < p->m_count; ++i) {
                const b2Vec2& u = p->m_vertices[i];
                const b2Vec2& v = p->m_vertices[(i + 1) % p->m_count];
                // Rotates each local vertex by the body's angle, then moves it to the body. With k
                // = 10, a body at (2, 3) turned by 90 degrees puts the vertex (1, 0) at pixel (20,
                // 40).
                draw_line(c * u.x * k - s * u.y * k + px, s * u.x * k + c * u.y * k + py, c * v.x * k - s * v.y * k + px,
                          s * v.x * k + c * v.y * k + py);
            }
        }
    }
    // A joint is in the lists of both bodies it connects, so drawing both bodies draws it twice.
    for (const b2JointEdge* e = const_cast<b2Body*>(b)->GetJointList(); e; e = e->next) {
        b2Joint* j = e->joint;
        const b2Vec2 aa = j->GetAnchorA(), ab = j->GetAnchorB();
        switch (j->GetType()) {
            case e_revoluteJoint: {
                // The cross has a fixed pixel size: an anchor at pixel (100, 50) gets strokes
                // between 96 and 104 across and 46 and 54 down.
                const double h = PHYSICS_DEBUG_CROSS_HALF, x = aa.x * k, y = aa.y * k;
                draw_line(x - h, y - h, x + h, y + h);
                draw_line(x - h, y + h, x + h, y - h);
                break;
            }
            case e_prismaticJoint: draw_line(aa.x * k, aa.y * k, px, py); break;
            case e_distanceJoint: {
                // A rope is an engine distance joint too, but draws nothing here.
                const PhysicsJoint* record = physics_joint_find_by_engine(j);
                // The engine type cannot tell a rope from a distance joint, so the record's kind
                // decides. A joint without a record is drawn as a distance joint.
                if (!record || record->kind == PHYSICS_JOINT_DISTANCE) draw_line(aa.x * k, aa.y * k, ab.x * k, ab.y * k);
                break;
            }
            case e_pulleyJoint: {
                const auto* p = static_cast<const b2PulleyJoint*>(j);
                const b2Vec2 ga = p->GetGroundAnchorA(), gb = p->GetGroundAnchorB();
                // Only this body's side of the pulley is drawn, from its anchor to its own ground
                // anchor; the line between the ground anchors is drawn from either side.
                if (j->GetBodyA() == b) draw_line(aa.x * k, aa.y * k, ga.x * k, ga.y * k);
                else draw_line(ab.x * k, ab.y * k, gb.x * k, gb.y * k);
                draw_line(ga.x * k, ga.y * k, gb.x * k, gb.y * k);
                break;
            }
            // Other joint types have no drawing here and are skipped.
            default: break;
        }
    }
}
