// A non-convex slanted slab answers the engine's plane sweep from the section it prepared for
// each plane. The coefficients must be those of evaluating every query at its own height.

#include "engine/pipeline.hpp"
#include "geometry/polygon/poly_slab.hpp"
#include "spec/spec_test_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace orvane {
namespace {

using nlohmann::json;

// Forwards every query to a solid in world coordinates, choosing how its non-exact containment
// queries are answered: through the section of each plane, exactly, or through the section of
// the middle plane of the solid's box for every plane.
class QueryMode final : public Geometry {
public:
    enum Mode { PREPARED, EXACT, UNPREPARED };

    QueryMode(std::shared_ptr<Geometry> inner, Mode mode)
        : Geometry(Transform::identity(), inner->has_edges(), inner->traits()),
          inner_(std::move(inner)), mode_(mode),
          middle_(inner_->prepare(inner_->bounds().centre())) {}

    Bounds3 compute_bounds() const override { return inner_->bounds(); }
    bool contains_local(const Vec3& p, bool exact, double t) const override {
        if (!exact && mode_ == UNPREPARED) return inner_->contains(p, t, middle_.get());
        return inner_->contains(p, exact || mode_ == EXACT, t);
    }
    bool edge_local(const Vec3& p, double, double& angle, int& edge_axis) const override {
        return inner_->edge_at(p, angle, edge_axis);
    }
    bool needs_slice() const override { return mode_ == PREPARED && inner_->needs_slice(); }
    std::unique_ptr<const PlaneSection> section_local(const Vec3& p) const override {
        return inner_->prepare(p);
    }
    bool contains_in_section(const Vec3& p, double t, const PlaneSection& section) const override {
        return inner_->contains(p, t, &section);
    }
    Surface normal_local(const Vec3& p, bool allow_sheet, double t) const override {
        return inner_->normal(p, allow_sheet, t);
    }

private:
    std::shared_ptr<Geometry> inner_;
    Mode mode_;
    std::unique_ptr<const PlaneSection> middle_;
};

// An L whose walls lean by 0.3 rad, along y so that the sweep's planes cut across it.
const char* const L_SLAB = R"({"type": "PolySlab", "axis": "y", "z_cent": 1.17, "z_size": 1.63,
    "sidewall_angle": 0.3, "vertices": [[0.31, 0.29], [2.13, 0.29], [2.13, 1.02], [1.04, 1.02],
    [1.04, 2.11], [0.31, 2.11]], "bulges": [0, 0, 0, 0, 0, 0]})";
const char* const BOX = R"({"type": "Box", "x_cent": 1.9, "y_cent": 1.5, "z_cent": 1.8,
    "x_span": 0.9, "y_span": 1.1, "z_span": 0.7})";

struct Scene {
    const char* name;
    json structure;  // holds the L somewhere
    bool uses_slice; // non-exact containment reaches the prepared section
};

std::vector<Scene> scenes() {
    const json l = json::parse(L_SLAB), b = json::parse(BOX);
    return {
        {"Slab", l, true},
        {"Group", {{"type", "GeometryGroup"}, {"geometries", {b, l}}}, true},
        // The carved operand removes a point only through its signed distance, which is always
        // taken at the point's own height.
        {"Difference",
         {{"type", "ClipOperation"},
          {"operation", "difference"},
          {"operand_a", b},
          {"operand_b", l}},
         false},
    };
}

class SlabSlices : public ::testing::TestWithParam<Scene> {
protected:
    void SetUp() override {
        json doc = test::base_spec();
        doc["simulation_bounds"] = {{0, 0, 0}, {2.4, 2.4, 2.4}};
        doc["medium_list"] = json::parse(
            R"([{"type": "Medium", "permittivity": 4, "conductivity": 0, "poles": [[], [], []]}])");
        json structure = GetParam().structure;
        structure["str_index"] = 0;
        structure["mat_index"] = 0;
        // Not {structure}: clang takes that for a copy of the object, not a one-entry array.
        doc["struct_list"] = json::array({structure});
        ASSERT_NO_FATAL_FAILURE(test::load_ok(spec, doc));
        slab = spec.structures[0]->geometry;
        std::vector<float> b(25);
        for (int i = 0; i <= 24; ++i) b[i] = 0.1f * static_cast<float>(i);
        grid = std::make_unique<YeeGrid>(24, 24, 24, b.data(), b.data(), b.data());
    }
    SubdomainOutput run(QueryMode::Mode mode, int scheme) {
        spec.structures[0]->geometry = std::make_shared<QueryMode>(slab, mode);
        const SamplerSet samplers(scheme);
        const std::int64_t window[6] = {0, 24, 0, 24, 0, 24};
        SubdomainOutput out;
        run_subdomain(samplers, 2, *grid, spec, window, {2e14f}, out);
        return out;
    }
    static bool identical(const SubdomainOutput& a, const SubdomainOutput& b) {
        return a.size() == b.size() && a[0].same_bits(b[0]);
    }

    SimulationSpec spec;
    std::shared_ptr<Geometry> slab;
    std::unique_ptr<YeeGrid> grid;
};

TEST_P(SlabSlices, PreparedSectionsGiveTheExactCoefficients) {
    ASSERT_TRUE(slab->needs_slice());
    for (const int scheme : {0, 1, 2}) {
        const SubdomainOutput prepared = run(QueryMode::PREPARED, scheme);
        EXPECT_TRUE(identical(prepared, run(QueryMode::EXACT, scheme))) << "scheme " << scheme;
        // The comparison has teeth: the section of the middle plane everywhere changes the result.
        if (GetParam().uses_slice) {
            EXPECT_FALSE(identical(prepared, run(QueryMode::UNPREPARED, scheme)))
                << "scheme " << scheme;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, SlabSlices, ::testing::ValuesIn(scenes()),
                         [](const ::testing::TestParamInfo<Scene>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace orvane
