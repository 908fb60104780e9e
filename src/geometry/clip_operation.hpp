#pragma once

#include "geometry/composite.hpp"
#include "geometry/geometry.hpp"

#include <memory>
#include <optional>

namespace orvane {

// The boolean combination of two solids. Both operands carry their complete placement; the
// operation itself has the identity placement.
class ClipOperation final : public Geometry {
public:
    enum Operation { UNION = 0, INTERSECTION = 1, DIFFERENCE = 2, SYMMETRIC_DIFFERENCE = 3 };

    const std::shared_ptr<Geometry> operand_a;
    const std::shared_ptr<Geometry> operand_b;
    const Bounds3 bounds_a; // world boxes of the operands, taken at construction
    const Bounds3 bounds_b;
    const std::uint8_t always_exact; // both operands need slicing, along different axes
    const std::uint8_t sliced;
    const std::int32_t operation;

    // Swept along the slicing rule's axis (the first operand's by default), or a 2D material
    // normal to `sheet_axis` when there is one.
    ClipOperation(int operation, std::shared_ptr<Geometry> a, std::shared_ptr<Geometry> b,
                  std::optional<int> sheet_axis = std::nullopt);

    // Union and symmetric difference: the box of both; intersection: the overlap of the two
    // boxes (empty when they are disjoint); difference: the first operand's box.
    Bounds3 compute_bounds() const override;
    // Asks an operand only where its box and the other operand leave the answer open. The
    // second operand of a difference removes what it holds strictly (beyond t inside), and of
    // its surface only what does not face the rest of the first: the carved face belongs to the
    // result, a face flush with the first operand's does not.
    bool contains_local(const Vec3& p, bool exact, double t) const override;
    bool edge_local(const Vec3& p, double t, double& angle, int& edge_axis) const override;
    // The sections of both operands.
    std::unique_ptr<const PlaneSection> section_local(const Vec3& p) const override;
    bool contains_in_section(const Vec3& p, double t, const PlaneSection& section) const override;
    bool within_sheet_extent(const Vec3& p, double t) const override;
    SheetSurface sheet_normal(const Vec3& p, double t) const override;
    Surface normal_local(const Vec3& p, bool allow_sheet, double t) const override;
    bool needs_slice() const override { return sliced != 0; }
    // Not for an intersection, whose distance (the larger of the operands') can lie below that
    // of the overlap of their boxes; otherwise when both operands' answers keep to theirs.
    bool answers_within_bounds() const override;

private:
    // The operands are taken by reference so that the rule is found before they move in.
    ClipOperation(int operation, std::shared_ptr<Geometry>&& a, std::shared_ptr<Geometry>&& b,
                  const SlicingRule& rule, std::optional<int> sheet_axis);

    const Geometry& operand(int k) const; // 0: a, 1: b
    // The containment of the combination, from `inside`(k, x): whether operand k holds x.
    template <class Inside>
    bool holds(const Vec3& p, double t, const Inside& inside) const;
};

} // namespace orvane
