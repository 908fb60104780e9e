/*
 * Checks how two solids combined by union, intersection, difference or symmetric difference answer
 * normal, containment, bounds, slicing and edge queries. Small helpers build an operation from two
 * operands and run tables of query points against it, so a test mostly states shapes, points and
 * expected answers. Distances are signed, negative inside the combined solid. Operands that record
 * their calls show which of them a query reached and whether it was asked exactly. Expected values
 * are worked out by hand from axis-aligned boxes and balls, so changing a shape means reworking
 * the points listed with it.
 */
#include "geometry/clip_operation.hpp"
#include "geometry/composite_fixtures.hpp"
#include "geometry/geometry_group.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace orvane {
namespace {

using test::ball;
using test::box;
using test::cube;
using test::text;

// Tolerance handed to the queries. The carved box test also steps 2 * TOL off a face to land just
// outside it, so the two must change together.
constexpr double TOL = 1e-6;
// Angle of an ordinary box edge, measured through the material. A reentrant edge, such as the
// inner corner of an L, is 3 * PI_HALF.
constexpr double PI_HALF = 1.5707963267948966;

// The operand order matters for a difference, where b is taken away from a. The pointers are taken
// by value and moved on, so callers can pass temporaries or keep sharing their own operands.
std::shared_ptr<ClipOperation> clip(int op, std::shared_ptr<Geometry> a,
                                    std::shared_ptr<Geometry> b) {
    return std::make_shared<ClipOperation>(op, std::move(a), std::move(b));
}

// One query point and the surface expected there. The normal is expected at unit length, also for
// points outside the solid.
struct NormalCase {
    const char* what;
    std::shared_ptr<Geometry> solid;
    Vec3 p;
    Vec3 n;
    double distance;
    bool unambiguous;
};

// Expected distances follow from the operands' signed distances: the smaller for a union, the
// larger for an intersection, and the larger of a's and the negated b's for a difference. For the
// box minus a ball at x = 0.6, a gives -0.4 and the ball 0.1, negated to -0.1; the larger is -0.1,
// so the ball's normal is used, reversed.
TEST(ClipOperation, NormalsCombineTheOperands) {
    using C = ClipOperation;
    // In the first union case x = 1 lies on a's face (distance 0) and 0.5 inside b, whose nearest
    // face is x = 0.5, hence -0.5 and a normal along -x. In the symmetric difference at x = 1.2
    // the point is 1.2 deep in a and 0.2 deep in b, so it is 0.2 outside the result.
    const NormalCase cases[] = {
        // Inside both: the union takes b, the one whose surface is farther inside.
        {"union",
         clip(C::UNION, cube({0, 0, 0}, 1), cube({1.5, 0, 0}, 1)),
         {1, 0, 0},
         {-1, 0, 0},
         -0.5,
         1},
        {"union outside",
         clip(C::UNION, cube({0, 0, 0}, 1), cube({1.5, 0, 0}, 1)),
         {3, 0, 0},
         {1, 0, 0},
         0.5,
         1},
        {"intersection",
         clip(C::INTERSECTION, box({0, 0, 0}, {2, 2, 2}), box({1, 1, 1}, {3, 3, 3})),
         {1.5, 1.5, 1.9},
         {0, 0, 1},
         -0.1,
         1},
        // The carved face of a box minus a ball is the ball's surface turned inside out.
        {"difference",
         clip(C::DIFFERENCE, cube({0, 0, 0}, 1), ball({0, 0, 0}, 0.5)),
         {0.6, 0, 0},
         {-1, 0, 0},
         -0.1,
         1},
        {"difference, first operand's face",
         clip(C::DIFFERENCE, cube({0, 0, 0}, 1), ball({0, 0, 0}, 0.5)),
         {0.95, 0, 0},
         {1, 0, 0},
         -0.05,
         1},
        // Inside both operands of a symmetric difference is outside: the nearer surface is
        // b's face x = 1, beyond which only a remains.
        {"symmetric difference",
         clip(C::SYMMETRIC_DIFFERENCE, box({0, 0, 0}, {4, 4, 4}), box({1, 1, 1}, {5, 5, 5})),
         {1.2, 2, 2},
         {1, 0, 0},
         0.2,
         1},
        {"symmetric difference, one operand",
         clip(C::SYMMETRIC_DIFFERENCE, box({0, 0, 0}, {4, 4, 4}), box({1, 1, 1}, {5, 5, 5})),
         {0.7, 2, 2},
         {1, 0, 0},
         -0.3,
         1},
        // Equally near surfaces of both operands: the normal is not well defined.
        {"union, equally near",
         clip(C::UNION, ball({-1, 0, 0}, 0.5), ball({1, 0, 0}, 0.5)),
         {0, 0, 0},
         {-1, 0, 0},
         0.5,
         0},
        // As near to a's face x = 0 as to b's face x = 1.5.
        {"difference, equally near",
         clip(C::DIFFERENCE, box({0, -2, -2}, {2, 2, 2}), box({1.5, -3, -3}, {3, 3, 3})),
         {0.75, 0, 0},
         {1, 0, 0},
         -0.75,
         0},
    };
    for (const NormalCase& c : cases) {
        const Surface r = c.solid->normal(c.p, false, TOL);
        // The length of the difference catches a wrong direction as well as a wrong length, while
        // leaving room for rounding.
        EXPECT_LT(norm(r.normal - c.n), 1e-12) << c.what << ": " << text(r.normal);
        EXPECT_NEAR(r.distance, c.distance, 1e-12) << c.what;
        EXPECT_EQ(r.unambiguous, c.unambiguous) << c.what;
    }
}

struct ContainsCase {
    const char* what;
    Vec3 p;
    bool inside;
};

// Asks with the exact flag set, so the answers cover points lying on faces, where the rule for
// combining surfaces matters and not just the two inside answers.
void expect_contains(const Geometry& g, std::initializer_list<ContainsCase> cases,
                     const char* solid) {
    for (const ContainsCase& c : cases)
        EXPECT_EQ(g.contains(c.p, true, TOL), c.inside) << solid << ", " << c.what;
}

TEST(ClipOperation, Containment) {
    using C = ClipOperation;
    const auto a = cube({0, 0, 0}, 1);
    const auto b = cube({1.5, 0, 0}, 1);
    // The cubes span x from -1 to 1 and from 0.5 to 2.5, so they overlap between 0.5 and 1.
    expect_contains(*clip(C::UNION, a, b),
                    {{"a only", {-0.5, 0, 0}, true},
                     {"b only", {2.2, 0, 0}, true},
                     {"both", {1, 0, 0}, true},
                     {"neither", {3, 0, 0}, false}},
                    "union");
    expect_contains(*clip(C::INTERSECTION, a, b),
                    {{"a only", {-0.5, 0, 0}, false},
                     {"both", {1, 0, 0}, true},
                     {"shared face", {0.5, 0, 0}, true}},
                    "intersection");
    // x = 0.5 is on the ball's surface. A difference keeps that boundary, while points deeper in
    // the ball are gone.
    expect_contains(*clip(C::DIFFERENCE, cube({0, 0, 0}, 1), ball({0, 0, 0}, 0.5)),
                    {{"centre", {0, 0, 0}, false},
                     {"between", {0.75, 0, 0}, true},
                     {"on the carved face", {0.5, 0, 0}, true}},
                    "box minus ball");
    // On the surface of the carved-out box the point stays: it is on the carved face.
    const auto carved =
        clip(C::DIFFERENCE, box({-1, -1, -1}, {1, 1, 1}), box({0.5, -2, -2}, {2, 2, 2}));
    expect_contains(*carved,
                    {{"carved face", {0.5, 0, 0}, true},
                     {"carved edge", {0.5, 1, 1}, true},
                     {"just beyond", {0.5 + 2 * TOL, 0, 0}, false},
                     {"inside", {0.4, 0, 0}, true}},
                    "carved box");
    // The cutter's own normal at x = 0.5 points along -x. The carved solid lies on the other side
    // of that face, so its outward normal is +x.
    const Surface r = carved->normal({0.5, 0, 0}, false, TOL);
    EXPECT_EQ(r.normal, (Vec3{1, 0, 0}));
    EXPECT_EQ(r.distance, 0.0);
    // A trench flush with the top and the sides of a bar: the flush faces go with it, the
    // floor and the end wall stay.
    const auto trench = clip(C::DIFFERENCE, box({0, 0, 0}, {2, 1, 1}), box({1, 0, 0.5}, {3, 1, 1}));
    // On the flush top, z = 1 is a face of both boxes with the same outward direction, so no
    // material is left beneath it. The floor z = 0.5 is a face of the cutter only, with bar
    // material below.
    expect_contains(*trench,
                    {{"flush top", {1.5, 0.5, 1}, false},
                     {"flush side", {1.5, 0, 0.75}, false},
                     {"floor", {1.5, 0.5, 0.5}, true},
                     {"end wall", {1, 0.5, 0.75}, true},
                     {"top before the trench", {0.5, 0.5, 1}, true}},
                    "trench");
    expect_contains(
        *clip(C::SYMMETRIC_DIFFERENCE, box({0, 0, 0}, {4, 4, 4}), box({1, 1, 1}, {5, 5, 5})),
        {{"both", {2, 2, 2}, false},
         {"a only", {0.5, 2, 2}, true},
         {"b only", {4.5, 2, 2}, true},
         {"b's face inside a", {1, 2, 2}, true},
         {"a's face inside b", {4, 2, 2}, true}},
        "symmetric difference");
    // Identical operands leave nothing, not even their faces.
    expect_contains(*clip(C::SYMMETRIC_DIFFERENCE, cube({0, 0, 0}, 1), cube({0, 0, 0}, 1)),
                    {{"face", {1, 0, 0}, false}, {"centre", {0, 0, 0}, false}}, "identical");
}

// The operands span x from -1 to 1 and from 4 to 6. Points inside one operand, on a face and in
// the gap must all be refused.
TEST(ClipOperation, DisjointIntersectionIsEmpty) {
    const auto empty = clip(ClipOperation::INTERSECTION, cube({0, 0, 0}, 1), cube({5, 0, 0}, 1));
    EXPECT_TRUE(empty->bounds().is_empty());
    for (const Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{2.5, 0, 0}, Vec3{5, 0, 0}})
        EXPECT_FALSE(empty->contains(p, true, TOL)) << text(p);
    // Left out of a group's index, it does not widen the group's box.
    std::vector<std::shared_ptr<Geometry>> children{empty};
    // With the empty solid this makes 22 children, enough for the group to build an index. The
    // cubes sit at y = 10, away from the empty solid's operands at y = 0, so a box widened towards
    // those would show up in the minimum y.
    for (int k = 0; k < 21; ++k) children.push_back(cube({2.0 * k, 10, 0}, 0.5));
    const GeometryGroup group(children);
    // Must stop the test on failure, because the index is dereferenced below.
    ASSERT_TRUE(group.index);
    EXPECT_EQ(group.bounds().min[1], 9.5);
    // The root's box is checked as well as the group's, since the index keeps bounds of its own:
    // 10 - 0.5 = 9.5 in both.
    EXPECT_EQ(group.index->tree().nodes()[0].items_bounds.min[1], 9.5);
    EXPECT_TRUE(group.contains({4, 10, 0}, true, TOL));
}

// A union and a symmetric difference get the box around both operands, an intersection the
// overlap, and a difference a's box unchanged. In x, a spans 0 to 2 and b 1 to 3, giving 0 to 3, 1
// to 2 and 0 to 2.
TEST(ClipOperation, BoundsPerOperation) {
    using C = ClipOperation;
    const auto a = box({0, 0, 0}, {2, 2, 2});
    const auto b = box({1, -1, 1}, {3, 1, 4});
    struct Case {
        int op;
        Vec3 lo, hi;
    };
    for (const Case& c :
         {Case{C::UNION, {0, -1, 0}, {3, 2, 4}}, Case{C::INTERSECTION, {1, 0, 1}, {2, 1, 2}},
          Case{C::DIFFERENCE, {0, 0, 0}, {2, 2, 2}},
          Case{C::SYMMETRIC_DIFFERENCE, {0, -1, 0}, {3, 2, 4}}}) {
        const Bounds3 bounds = clip(c.op, a, b)->bounds();
        EXPECT_EQ(bounds.lower(), c.lo) << c.op;
        EXPECT_EQ(bounds.upper(), c.hi) << c.op;
    }
}

// A point outside an operand's box settles that operand without a call, and b is skipped once a's
// answer fixes the result.
TEST(ClipOperation, AsksTheSecondOperandOnlyWhenItDecides) {
    using C = ClipOperation;
    auto a = std::make_shared<test::CountingBall>(Vec3{0, 0, 0});
    auto b = std::make_shared<test::CountingBall>(Vec3{1.5, 0, 0});
    struct Case {
        int op;
        Vec3 p;
        int asks_a, asks_b;
    };
    // About 1.27 from a's centre and 1.08 from b's, so the boxes alone cannot settle it and a has
    // to be asked.
    const Vec3 corner{0.9, 0.9, 0}; // in both boxes, outside a
    const Case cases[] = {
        {C::UNION, {0.8, 0, 0}, 1, 0}, // a decides
        {C::UNION, corner, 1, 1},
        {C::UNION, {2.2, 0, 0}, 0, 1},         // outside a's box
        {C::INTERSECTION, {-0.5, 0, 0}, 0, 0}, // outside b's box
        {C::INTERSECTION, corner, 1, 0},       // a says no
        {C::DIFFERENCE, {-0.5, 0, 0}, 1, 0},   // outside b's box
        {C::DIFFERENCE, corner, 1, 0},         // a says no
        {C::DIFFERENCE, {3, 0, 0}, 0, 0},      // outside a's box
        {C::SYMMETRIC_DIFFERENCE, {2.2, 0, 0}, 0, 1},
    };
    for (const Case& c : cases) {
        // The two balls are shared by all cases, so their counters start again from zero each
        // time.
        a->contains_calls = b->contains_calls = 0;
        clip(c.op, a, b)->contains(c.p, true, TOL);
        EXPECT_EQ(a->contains_calls, c.asks_a) << c.op << " at " << text(c.p);
        EXPECT_EQ(b->contains_calls, c.asks_b) << c.op << " at " << text(c.p);
    }
}

// Slicing works along a single axis. One sliced operand, or two that agree, pass their axis on;
// two that disagree turn slicing off and make the operation always exact, though it still reports
// a's axis.
TEST(ClipOperation, SlicingFollowsTheSlicedOperands) {
    struct Case {
        const char* what;
        int a_axis, b_axis; // -1: the operand needs no slicing
        bool sliced, always_exact;
        int axis;
    };
    const Case cases[] = {
        {"neither", -1, -1, false, false, 2}, {"a along y", 1, -1, true, false, 1},
        {"b along x", -1, 0, true, false, 0}, {"both along y", 1, 1, true, false, 1},
        {"x and z", 0, 2, false, true, 0},
    };
    for (const Case& c : cases) {
        // The explicit return type is needed because the two branches return pointers to different
        // classes.
        auto operand = [](int sliced_axis, Vec3 centre) -> std::shared_ptr<Geometry> {
            if (sliced_axis < 0) return cube(centre, 1);
            return std::make_shared<test::SlicedBall>(sliced_axis, centre);
        };
        auto a = operand(c.a_axis, {0, 0, 0});
        auto b = operand(c.b_axis, {0.5, 0, 0});
        const auto op = clip(ClipOperation::UNION, a, b);
        EXPECT_EQ(op->needs_slice(), c.sliced) << c.what;
        EXPECT_EQ(op->always_exact, c.always_exact) << c.what;
        EXPECT_EQ(op->axis(), c.axis) << c.what;
        // A section exists only for a sliced operation; otherwise the null pointer is passed on to
        // the containment query.
        const auto section = op->prepare({0, 0, 0});
        EXPECT_EQ(section != nullptr, c.sliced) << c.what;
        op->contains({0.2, 0, 0}, TOL, section.get());
        for (const auto& g : {a, b})
            if (auto* s = dynamic_cast<test::SlicedBall*>(g.get())) {
                // Preparing the operation must prepare each sliced operand once, and none when the
                // axes conflict.
                EXPECT_EQ(s->prepared, c.sliced ? 1 : 0) << c.what;
                // Operands sliced along different axes are asked exactly.
                if (s->contains_calls > 0) {
                    EXPECT_EQ(s->last_exact, c.always_exact) << c.what;
                }
            }
    }
}

// The axis and angle are compared only where an edge is expected; elsewhere they are placeholders.
struct EdgeCase {
    const char* what;
    std::shared_ptr<Geometry> solid;
    Vec3 p;
    bool edge;
    int axis;
    double angle;
};

void expect_edges(std::initializer_list<EdgeCase> cases) {
    for (const EdgeCase& c : cases) {
        double angle = -1;
        int axis = -1;
        EXPECT_EQ(c.solid->edge_at(c.p, angle, axis), c.edge) << c.what;
        if (c.edge) {
            EXPECT_EQ(axis, c.axis) << c.what;
            EXPECT_DOUBLE_EQ(angle, c.angle) << c.what;
        }
    }
}

// An operand's edge can vanish in the result, and a result can have an edge where the operands
// have only corners. At (1, 0.5, 1) both flush boxes have an edge, but together their tops form
// one flat face. At (1, 0, 1) each has a corner, yet the union's edge along x runs straight
// through.
TEST(ClipOperation, EdgesOnlyWhereTheCombinationHasThem) {
    using C = ClipOperation;
    // Two unit boxes side by side form the box [0, 2] x [0, 1]^2.
    const auto flush = clip(C::UNION, box({0, 0, 0}, {1, 1, 1}), box({1, 0, 0}, {2, 1, 1}));
    // The flush pair made in one piece, as a reference: both must answer alike at the seam.
    const auto single = box({0, 0, 0}, {2, 1, 1});
    // An L-shaped section in x, y.
    const auto ell = clip(C::UNION, box({0, 0, 0}, {1, 3, 1}), box({0, 0, 0}, {3, 1, 1}));
    // A notch through a cube along z, and a trench flush with the top of a bar.
    const auto notch = clip(C::DIFFERENCE, box({0, 0, 0}, {2, 2, 2}), box({1, 1, -1}, {3, 3, 3}));
    // The cutter reaches past the bar at x = 3, y = -1, y = 2 and z = 2, so just its faces x = 1
    // and z = 0.5 leave a mark.
    const auto trench =
        clip(C::DIFFERENCE, box({0, 0, 0}, {2, 1, 1}), box({1, -1, 0.5}, {3, 2, 2}));
    // Where the trench's floor meets its end wall, material fills everything but one quarter
    // around the edge, giving 3 * PI_HALF. Where the end wall meets the top, one quarter is left,
    // giving PI_HALF.
    expect_edges({
        {"flush boxes, where they meet", flush, {1, 0.5, 1}, false, 0, 0},
        {"single box, same point", single, {1, 0.5, 1}, false, 0, 0},
        {"flush boxes, far end", flush, {2, 0.5, 1}, true, 1, PI_HALF},
        // The seam crosses an edge of the union that neither box has there.
        {"flush boxes, seam across an edge", flush, {1, 0, 1}, true, 0, PI_HALF},
        {"single box, same point", single, {1, 0, 1}, true, 0, PI_HALF},
        {"flush boxes, seam across the bottom edge", flush, {1, 0, 0}, true, 0, PI_HALF},
        {"flush boxes, corner", flush, {2, 1, 1}, false, 0, 0},
        {"L, inner corner", ell, {1, 1, 0.5}, true, 2, 3 * PI_HALF},
        {"L, outer corner", ell, {3, 1, 0.5}, true, 2, PI_HALF},
        {"L, along its top", ell, {0.5, 3, 1}, true, 0, PI_HALF},
        {"L, inside the top face", ell, {0.5, 0.5, 1}, false, 0, 0},
        {"notch, inner edge", notch, {1, 1, 1}, true, 2, 3 * PI_HALF},
        {"notch, where it leaves the cube", notch, {1, 2, 1}, true, 2, PI_HALF},
        {"trench, removed corner of the bar", trench, {2, 0.5, 1}, false, 0, 0},
        {"trench, floor meets the end wall", trench, {1, 0.5, 0.5}, true, 1, 3 * PI_HALF},
        {"trench, end wall meets the top", trench, {1, 0.5, 1}, true, 1, PI_HALF},
    });
}

} // namespace
} // namespace orvane
