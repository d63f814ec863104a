// physics/physics_debug_draw.h: drawing a physics world, or one body, with the shape primitives.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

struct PhysicsBody;
struct PhysicsParticleColour;
struct PhysicsWorld;

/// Half size of the cross drawn on a revolute joint's anchor (pixels) and length of the axes
/// drawn for a transform (metres).
inline constexpr float PHYSICS_DEBUG_CROSS_HALF = 4.0f;
inline constexpr float PHYSICS_DEBUG_AXIS_LENGTH = 0.4f;

/// The engine's debug-draw interface over the drawing primitives, in pixels (metres ÷ scale).
class PhysicsDebugDraw : public b2Draw {
public:
    explicit PhysicsDebugDraw(PhysicsWorld* world) : world_(world) {}
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;
    /// Each particle an ellipse outline of the radius, in its own colour (alpha kept).
    void DrawParticles(const b2Vec2* centres, float radius, const PhysicsParticleColour* colours, int32 n);

private:
    PhysicsWorld* world_;
};

/// Maps the script flags (1 shapes, 2 joints, 4 centres of mass, 8 bounding boxes, 64 pairs) to
/// the engine's, draws the world (the particles with the shapes), and leaves the engine's flags at 0.
void physics_world_debug_draw(PhysicsWorld* world, uint32_t flags);
/// Draws the body's circle and polygon outlines and its joints, in the current colour.
void physics_body_debug_draw(const PhysicsBody* body, float inverse_scale);
