#pragma once

#include "common/medium_codes.hpp"
#include "geometry/geometry.hpp"
#include "geometry/vec.hpp"
#include "spec/clip_bounds.hpp"
#include "spec/medium_spec.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

// Subpixel method codes of the five material classes.
inline constexpr std::int32_t METHOD_STAIRCASING = 0;
inline constexpr std::int32_t METHOD_VOLUMETRIC = 1;
inline constexpr std::int32_t METHOD_VOLUMETRIC_STAIRCASE_NORMAL = 2;
inline constexpr std::int32_t METHOD_POLARIZED = 3;
inline constexpr std::int32_t METHOD_CONTOUR_PATH = 4;
inline constexpr std::int32_t METHOD_PEC_CONFORMAL = 5;
inline constexpr std::int32_t METHOD_HEURISTIC_STAIRCASING = 6;
inline constexpr std::int32_t METHOD_SURFACE_IMPEDANCE = 7;

// Prefix of the names of modal PEC frames.
inline constexpr const char* MODAL_PEC_FRAME_PREFIX = "__orvane_modal_pec_frame_";

// One entry of the structure list.
struct StructureSpec {
    std::shared_ptr<Geometry> geometry;
    std::int32_t medium = MEDIUM_BACKGROUND; // media index or special medium code
    bool modal_pec_frame = false;
};

// Summaries of the parts of the specification that do not change the coefficients.
struct SourceSummary {
    std::string type;
    float freq0 = 0.0f;
    float injection_axis = 0.0f;
    int direction = 0;
    bool fixed_angle = false;
};

struct AbsorberSummary {
    std::array<double, 3> size = {0.0, 0.0, 0.0};
    int axis = -1;
    int direction = 0;
};

struct MonitorSummary {
    std::string name;
    std::string type;
    float colocate = 0.0f;
    std::array<double, 3> size = {0.0, 0.0, 0.0};
    std::vector<std::string> fields;
    bool far_field_approx = false;
    float use_colocated_integration = 0.0f;
    std::vector<float> freqs;
    float apodization_start = 0.0f, apodization_end = 0.0f, apodization_width = 0.0f;
    float start = 0.0f, stop = 0.0f;
};

// The loaded simulation specification; read-only once loading has finished.
struct SimulationSpec {
    nlohmann::json document;
    std::string version;
    float run_time = 0.0f, shutoff = 0.0f, courant = 0.0f, courant_scaling = 0.0f;
    std::int32_t dielectric_method = METHOD_POLARIZED;
    std::int32_t metal_method = METHOD_STAIRCASING;
    std::int32_t pec_method = METHOD_PEC_CONFORMAL;
    std::int32_t pmc_method = METHOD_STAIRCASING;
    std::int32_t lossy_metal_method = METHOD_SURFACE_IMPEDANCE;
    bool pec_edge_correction = false;
    bool lossy_metal_edge_correction = false;
    float time_step = 0.0f;
    std::int32_t total_time_steps = 0;
    std::array<double, 3> fixed_angle_dir = {0.0, 0.0, 0.0};
    std::array<double, 3> fixed_angle_center = {0.0, 0.0, 0.0};
    std::int8_t fixed_angle_axis = 0;
    bool relax_courant = false;
    std::array<std::int32_t, 3> symmetry = {0, 0, 0};
    bool needs_conformal = false;
    bool has_pmc = false;
    bool has_subpixel_identifiers = false;
    // "averaging": interface boxes measured on the exact geometry ("geometry": "exact"), and the
    // full permittivity tensor of polarized interfaces ("tensor": true).
    bool exact_geometry = false;
    bool tensor_output = false;
    std::int32_t normalize_index = -1;
    std::array<bool, 3> periodic = {false, false, false};
    double bounds_min[3] = {0.0, 0.0, 0.0};
    double bounds_max[3] = {0.0, 0.0, 0.0};
    double size[3] = {0.0, 0.0, 0.0};
    double domain_tolerance = 0.0; // of the largest bound magnitude of all axes
    // Per axis: coordinate_tolerance(max(|min|, |max|)). What the wrap, the periodic images and
    // the structure boxes use, so that one huge bound ("Infinity") cannot swamp the others.
    double axis_tolerance[3] = {0.0, 0.0, 0.0};
    ClipBounds clip_bounds;
    std::vector<std::shared_ptr<MediumSpec>> media;
    std::vector<std::shared_ptr<StructureSpec>> structures;
    std::vector<std::int32_t> public_str_index;
    std::vector<SourceSummary> sources;
    std::vector<MonitorSummary> monitors;
    std::vector<AbsorberSummary> absorbers;
    // Number of "medium_list" entries; the custom media follow them in `media`.
    std::size_t json_media_count = 0;
    // "str_index" values of the structures with custom media, one per custom medium.
    std::vector<std::int32_t> custom_structure_indices;

    // Wraps p into the domain on periodic axes; returns the shift applied per axis.
    Vec3 wrap_periodic(Vec3& p) const;
    // The largest tolerance of the periodic axes (0 when none is periodic).
    double periodic_tolerance() const;
    // Sets `size`, `axis_tolerance` and `domain_tolerance` from the bounds.
    void update_domain();
    // Medium code of structure s (below 0: none) for component j.
    std::uint16_t structure_code(std::int64_t s, int j) const;
    // Whether `code` names a media-list entry whose three kinds are all `k`.
    bool code_is_all(std::uint16_t code, std::uint8_t k) const {
        return code < MEDIUM_BACKGROUND && code < media.size() && media[code]->all_kinds(k);
    }
};

} // namespace orvane
