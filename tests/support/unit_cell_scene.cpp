/*
 * Runs the subdomain pipeline on a small grid of unit cells and keeps the resulting coefficients
 * for lookup by cell. The constructor loads the JSON document into a specification, builds the
 * grid and fills out_, which at then reads. The free functions build the JSON for boxes and media
 * that such a document can hold.
 */
#include "support/unit_cell_scene.hpp"

#include "engine/pipeline.hpp"
#include "spec/spec_test_support.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace orvane::test {

UnitCellScene::UnitCellScene(nlohmann::json doc, std::array<int, 3> cells, int scheme,
                             float frequency)
    : cells_(cells) {
    // Replaces the document's own bounds, so that coordinates equal cell indices: cell (x, y, z)
    // spans x to x + 1, and likewise on the other axes.
    doc["simulation_bounds"] = {{0, 0, 0}, {cells[0], cells[1], cells[2]}};
    SimulationSpec spec;
    const LoadResult r = load_document(spec, doc);
    // GoogleTest's ASSERT macros cannot be used in a constructor, so the failure is recorded and
    // the return below leaves loaded_ unset.
    EXPECT_EQ(r.status, 0) << r.error_output;
    if (r.status != 0) return;
    std::vector<float> b[3];
    // N cells need N + 1 boundaries: 3 cells give 0, 1, 2, 3.
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i <= cells[a]; ++i) b[a].push_back(static_cast<float>(i));
    const YeeGrid grid(static_cast<std::uint64_t>(cells[0]), static_cast<std::uint64_t>(cells[1]),
                       static_cast<std::uint64_t>(cells[2]), b[0].data(), b[1].data(), b[2].data());
    const SamplerSet samplers(scheme);
    const std::int64_t window[6] = {0, cells[0], 0, cells[1], 0, cells[2]};
    run_subdomain(samplers, 1, grid, spec, window, {frequency}, out_);
    loaded_ = true;
}

CellCoefficients UnitCellScene::at(int x, int y, int z) const {
    // z runs fastest and x slowest: with cells {4, 3, 2}, cell (1, 2, 1) is at (1 * 3 + 2) * 2 + 1
    // = 11.
    const std::size_t at = (static_cast<std::size_t>(x) * static_cast<std::size_t>(cells_[1]) +
                            static_cast<std::size_t>(y)) *
                               static_cast<std::size_t>(cells_[2]) +
                           static_cast<std::size_t>(z);
    const OutputBlock& block = out_.at(0);
    if (at >= block.cell_count()) throw std::out_of_range("cell outside the scene");
    return block.cell(at);
}

nlohmann::json box_geometry(std::array<double, 3> lo, std::array<double, 3> hi) {
    // Corners become centre and span: 1 to 3 gives centre 2 and span 2.
    return {{"type", "Box"},
            {"x_cent", (lo[0] + hi[0]) / 2},
            {"y_cent", (lo[1] + hi[1]) / 2},
            {"z_cent", (lo[2] + hi[2]) / 2},
            {"x_span", hi[0] - lo[0]},
            {"y_span", hi[1] - lo[1]},
            {"z_span", hi[2] - lo[2]}};
}

nlohmann::json box_entry(std::array<double, 3> lo, std::array<double, 3> hi, int mat_index,
                         int str_index) {
    nlohmann::json entry = box_geometry(lo, hi);
    entry["mat_index"] = mat_index;
    entry["str_index"] = str_index;
    return entry;
}

nlohmann::json dielectric(double permittivity) {
    return {{"type", "Medium"},
            {"permittivity", permittivity},
            {"conductivity", 0},
            {"poles", {nlohmann::json::array(), nlohmann::json::array(), nlohmann::json::array()}}};
}

} // namespace orvane::test
