/*
 * Checks what loading a JSON simulation document puts into a SimulationSpec, and how a bad one is
 * reported. The tests take base_spec(), change a few keys and pass the document to a loading
 * helper, so an expectation on a key the test leaves alone rests on what base_spec() holds.
 * load_ok serves the documents that must load, and load_document hands back the status and error
 * text of those that must fail with -1. The death tests cover a second kind of failure, where the
 * values can be read but not accepted and the load ends in an internal error. File handling is
 * tested by calling load_specification directly on paths in a temporary directory.
 */
#include "spec/spec_test_support.hpp"

#include "geometry/tolerance.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <thread>

namespace orvane {
namespace {

using nlohmann::json;
using test::base_spec;
using test::load_document;
using test::load_ok;
using test::load_or_exit;

TEST(SpecLoader, BaseSpecification) {
    SimulationSpec spec;
    json doc = base_spec();
    // A null for this key must be accepted like a missing choice and not stop the load.
    doc["normalize_index"] = nullptr;
    // The fraction is cut toward zero, so -2.7 becomes -2; rounding down or to nearest would give
    // -3.
    doc["fixed_angle_axis"] = -2.7;
    // The components may mix numbers and booleans, with true read as 1. Each passes through single
    // precision before it is stored as a double, which is why 0.1 is expected back as the widened
    // 0.1f and not as 0.1.
    doc["fixed_angle_dir"] = {0.1, true, 3};
    // The sizes are upper minus lower bound: 1.5 - (-1) = 2.5 in y and 100 - 0 = 100 in z. The 100
    // also sets the scale of the domain tolerance checked below.
    doc["simulation_bounds"] = {{-2, -1, 0}, {2, 1.5, 100}};
    doc["periodic_boundary"] = {true, false, false};
    load_ok(spec, doc);
    EXPECT_EQ(spec.version, "2.7.0");
    EXPECT_EQ(spec.courant, 0.99f);
    EXPECT_EQ(spec.total_time_steps, 1000);
    EXPECT_EQ(spec.fixed_angle_axis, -2);
    EXPECT_EQ(spec.fixed_angle_dir[0], static_cast<double>(0.1f));
    EXPECT_EQ(spec.fixed_angle_dir[1], 1.0);
    EXPECT_EQ(spec.size[1], 2.5);
    EXPECT_EQ(spec.size[2], 100.0);
    EXPECT_EQ(spec.domain_tolerance, coordinate_tolerance(100.0));
    EXPECT_EQ(spec.periodic, (std::array<bool, 3>{true, false, false}));
    EXPECT_FALSE(spec.relax_courant);
    EXPECT_FALSE(spec.needs_conformal);
    EXPECT_FALSE(spec.has_pmc);
    // With no clipping asked for, no side applies and the stored limit is infinite, so code that
    // compares against it without asking first cuts nothing off.
    EXPECT_FALSE(spec.clip_bounds.applies_min(0));
    EXPECT_TRUE(std::isinf(spec.clip_bounds.max[2]));
    EXPECT_TRUE(spec.structures.empty());
}

TEST(SpecLoader, InfinityIsANumberWhereANumberIsRead) {
    SimulationSpec spec;
    json doc = base_spec();
    // The string "Infinity" stands for a number wherever a number is read, and becomes the finite
    // 1e20, so later arithmetic such as size or tolerance stays finite.
    doc["simulation_bounds"][1][0] = "Infinity";
    doc["run_time"] = "Infinity";
    doc["fixed_angle_center"] = {"Infinity", 0, 0};
    // The first medium gives one permittivity per axis and the second a single value for all
    // three. The checks on eps_inf[1] and eps_inf[2] below show that the replacement works in both
    // forms.
    doc["medium_list"] = json::array({{{"type", "Medium"},
                                       {"permittivity", {1, "Infinity", 2}},
                                       {"conductivity", {0, 0, 0}},
                                       {"poles", {json::array(), json::array(), json::array()}}},
                                      {{"type", "Medium"},
                                       {"permittivity", "Infinity"},
                                       {"conductivity", 0},
                                       {"poles", {json::array(), json::array(), json::array()}}}});
    // The same word is used as a span and as a name in one object, because the replacement must
    // depend on what is being read and not on the text alone.
    json slab = {{"type", "Box"},        {"x_cent", 0},   {"y_cent", 0}, {"z_cent", 0},
                 {"x_span", "Infinity"}, {"y_span", 1},   {"z_span", 1}, {"name", "Infinity"},
                 {"str_index", 0},       {"mat_index", 0}};
    doc["struct_list"] = json::array({slab});
    doc["monitor_list"] = json::array({{{"name", "Infinity"},
                                        {"type", "FieldMonitor"},
                                        {"colocate", true},
                                        {"size", {"Infinity", 1, 1}},
                                        {"fields", {"Ex"}},
                                        {"freqs", {1e14}}}});
    load_ok(spec, doc);
    EXPECT_EQ(spec.bounds_max[0], 1e20);
    EXPECT_EQ(spec.domain_tolerance, coordinate_tolerance(1e20));
    EXPECT_EQ(spec.run_time, 1e20f);
    // This field goes through single precision while the bounds do not. 1e20 has no exact float
    // form, so the widened 1e20f differs from the 1e20 expected of bounds_max.
    EXPECT_EQ(spec.fixed_angle_center[0], static_cast<double>(1e20f));
    EXPECT_EQ(spec.media[0]->eps_inf[1], 1e20f);
    EXPECT_EQ(spec.media[1]->eps_inf[2], 1e20f);
    ASSERT_EQ(spec.structures.size(), 1u);
    // A span of 1e20 reaches 5e19 to each side of the centre, so a point at 1e19 lies well inside.
    EXPECT_TRUE(spec.structures[0]->geometry->contains({1e19, 0, 0}, false, 1e-6));
    ASSERT_EQ(spec.monitors.size(), 1u);
    EXPECT_EQ(spec.monitors[0].name, "Infinity"); // a name stays a name
    EXPECT_EQ(spec.monitors[0].size[0], 1e20);

    doc["simulation_bounds"][0][0] = "-Infinity"; // not a number: a string where a number goes
    const auto r = load_document(spec, doc);
    EXPECT_EQ(r.status, -1);
    // The message must carry the JSON path of the offending value, here the x component of the
    // lower bound.
    EXPECT_NE(r.error_output.find("/simulation_bounds/0/0"), std::string::npos) << r.error_output;
}

TEST(SpecLoader, RelaxCourant) {
    for (const bool value : {false, true}) {
        SimulationSpec spec;
        json doc = base_spec();
        doc["relax_courant"] = value;
        load_ok(spec, doc);
        EXPECT_EQ(spec.relax_courant, value);
    }
}

TEST(SpecLoader, MethodCodes) {
    // The pointer to member lets one loop check codes that land in five different fields of the
    // specification.
    struct Case {
        const char* cls;
        json group;
        std::int32_t SimulationSpec::*field;
        std::int32_t code;
    };
    // A code belongs to the type name, so Staircasing is 0 in each group and
    // HeuristicPECStaircasing is 6 for both pec and pmc. VolumetricAveraging is the exception:
    // staircase_normal_component chooses between 1 for false and 2 for true.
    const Case cases[] = {
        {"dielectric", {{"type", "PolarizedAveraging"}}, &SimulationSpec::dielectric_method, 3},
        {"dielectric", {{"type", "Staircasing"}}, &SimulationSpec::dielectric_method, 0},
        {"dielectric", {{"type", "ContourPathAveraging"}}, &SimulationSpec::dielectric_method, 4},
        {"metal",
         {{"type", "VolumetricAveraging"}, {"staircase_normal_component", false}},
         &SimulationSpec::metal_method,
         1},
        {"metal",
         {{"type", "VolumetricAveraging"}, {"staircase_normal_component", true}},
         &SimulationSpec::metal_method,
         2},
        {"metal", {{"type", "Staircasing"}}, &SimulationSpec::metal_method, 0},
        {"pec", {{"type", "Staircasing"}}, &SimulationSpec::pec_method, 0},
        {"pec", {{"type", "HeuristicPECStaircasing"}}, &SimulationSpec::pec_method, 6},
        {"pec",
         {{"type", "PECConformal"}, {"edge_singularity_correction", true}},
         &SimulationSpec::pec_method,
         5},
        {"lossy_metal",
         {{"type", "VolumetricAveraging"}, {"staircase_normal_component", true}},
         &SimulationSpec::lossy_metal_method,
         2},
        {"lossy_metal", {{"type", "Staircasing"}}, &SimulationSpec::lossy_metal_method, 0},
        {"lossy_metal",
         {{"type", "SurfaceImpedance"}, {"edge_singularity_correction", true}},
         &SimulationSpec::lossy_metal_method,
         7},
        {"pmc", {{"type", "Staircasing"}}, &SimulationSpec::pmc_method, 0},
        {"pmc", {{"type", "HeuristicPECStaircasing"}}, &SimulationSpec::pmc_method, 6},
    };
    for (const Case& c : cases) {
        SimulationSpec spec;
        json doc = base_spec();
        // The whole group is replaced, not merged, so a case holds just the keys written in the
        // table. The Staircasing rows thereby also show that the option keys may be absent.
        doc["subpixel_method"][c.cls] = c.group;
        load_ok(spec, doc);
        // Member access binds tighter than the pointer-to-member operator, so this reads as
        // spec.*(c.field).
        EXPECT_EQ(spec.*c.field, c.code) << c.cls << " " << c.group.dump();
    }
    // The edge corrections are kept as flags of their own beside the method codes. Only the option
    // is added here; the types stay those of base_spec().
    SimulationSpec spec;
    json doc = base_spec();
    doc["subpixel_method"]["pec"]["edge_singularity_correction"] = true;
    doc["subpixel_method"]["lossy_metal"]["edge_singularity_correction"] = true;
    load_ok(spec, doc);
    EXPECT_TRUE(spec.pec_edge_correction);
    EXPECT_TRUE(spec.lossy_metal_edge_correction);
}

TEST(SpecLoaderDeath, UnknownOrMissingMethodTypes) {
    json trailing = base_spec();
    // Type names must match exactly: a trailing space makes a known name unknown, and it is not
    // trimmed.
    trailing["subpixel_method"]["dielectric"]["type"] = "PolarizedAveraging ";
    EXPECT_INTERNAL_ERROR(load_or_exit(trailing));
    json wrong_class = base_spec();
    // PECConformal is valid for pec, as the table above shows, but each group has its own set of
    // types and pmc does not take this one.
    wrong_class["subpixel_method"]["pmc"]["type"] = "PECConformal";
    EXPECT_INTERNAL_ERROR(load_or_exit(wrong_class));
    json missing = base_spec();
    missing["subpixel_method"]["metal"].erase("type");
    EXPECT_INTERNAL_ERROR(load_or_exit(missing));
}

// Both arguments hold two rows of x, y, z: row 0 for the lower sides and row 1 for the upper ones.
// A flag in apply switches on the limit at the same place in limits.
json with_clip(json apply, json limits) {
    json doc = base_spec();
    doc["apply_extrusion_bounds"] = std::move(apply);
    doc["extrusion_clipping_bounds"] = std::move(limits);
    return doc;
}

TEST(SpecLoader, ClipBounds) {
    SimulationSpec spec;
    // Flags alone do nothing. Although all six are true, no side applies until limits are given
    // too.
    json only_apply = base_spec();
    only_apply["apply_extrusion_bounds"] = {{true, true, true}, {true, true, true}};
    load_ok(spec, only_apply);
    EXPECT_FALSE(spec.clip_bounds.applies_min(0));

    SimulationSpec tolerated;
    // A limit may lie outside the domain by less than the tolerance. Half a tolerance below -1
    // still loads, whereas -1.5 is refused in InvalidClipBounds.
    const double half_tol = 0.5 * coordinate_tolerance(1.0);
    load_ok(tolerated, with_clip({{true, false, false}, {false, false, true}},
                                 {{-1.0 - half_tol, 0, 0}, {0, 0, 0.25}}));
    EXPECT_TRUE(tolerated.clip_bounds.applies_min(0));
    EXPECT_TRUE(tolerated.clip_bounds.applies_max(2));
    EXPECT_FALSE(tolerated.clip_bounds.applies_max(0));
    EXPECT_EQ(tolerated.clip_bounds.max[2], 0.25);
    // The tolerance follows the scale of the domain, here 1, and not the size of the limit, which
    // is 0.25 on this side.
    EXPECT_EQ(tolerated.clip_bounds.tolerance_max(2), coordinate_tolerance(1.0));
}

TEST(SpecLoaderDeath, InvalidClipBounds) {
    // The lower x limit of -1.5 is outside the domain by far more than the tolerance.
    EXPECT_INTERNAL_ERROR(load_or_exit(
        with_clip({{true, false, false}, {false, false, false}}, {{-1.5, 0, 0}, {0, 0, 0}})));
    // The same check on an upper side, with the y limit at 1.5.
    EXPECT_INTERNAL_ERROR(load_or_exit(
        with_clip({{false, false, false}, {false, true, false}}, {{0, 0, 0}, {0, 1.5, 0}})));
    // Both z limits are inside the domain but equal, which would leave a slab of no thickness.
    EXPECT_INTERNAL_ERROR(load_or_exit(
        with_clip({{false, false, true}, {false, false, true}}, {{0, 0, 0.5}, {0, 0, 0.5}})));
    // The limit itself is in range. What is refused is clipping along y while y is periodic; the
    // flag for the lower y side is enough.
    json periodic =
        with_clip({{false, true, false}, {false, false, false}}, {{0, 0, 0}, {0, 0, 0}});
    periodic["periodic_boundary"] = {false, true, false};
    EXPECT_INTERNAL_ERROR(load_or_exit(periodic));
}

// Makes an entry that differs between calls only in its type. The three empty lists under poles
// are one per axis, and the scalar permittivity and conductivity hold for all axes.
json medium(const char* type) {
    return {{"type", type},
            {"permittivity", 1},
            {"conductivity", 0},
            {"poles", {json::array(), json::array(), json::array()}}};
}

TEST(SpecLoader, DerivedFlags) {
    // needs_conformal comes from a medium together with the method chosen for its kind, so each
    // case sets one medium and both method types.
    struct Case {
        json medium;
        const char* pec_type;
        const char* lossy_type;
        bool conformal, pmc;
    };
    json penetrable = medium("LossyMetal");
    penetrable["penetrable"] = true;
    // A PEC medium needs PECConformal and is not affected by the lossy metal method. LossyMetal
    // needs SurfaceImpedance and must not be penetrable. PMC sets has_pmc alone, whatever the two
    // methods are, and an ordinary medium sets neither flag.
    const Case cases[] = {
        {medium("PEC"), "PECConformal", "Staircasing", true, false},
        {medium("PEC"), "Staircasing", "SurfaceImpedance", false, false},
        {medium("LossyMetal"), "Staircasing", "SurfaceImpedance", true, false},
        {medium("LossyMetal"), "Staircasing", "Staircasing", false, false},
        {penetrable, "Staircasing", "SurfaceImpedance", false, false},
        {medium("PMC"), "PECConformal", "SurfaceImpedance", false, true},
        {medium("Medium"), "PECConformal", "SurfaceImpedance", false, false},
    };
    for (const Case& c : cases) {
        SimulationSpec spec;
        json doc = base_spec();
        doc["medium_list"] = json::array({c.medium});
        doc["subpixel_method"]["pec"] = {{"type", c.pec_type},
                                         {"edge_singularity_correction", false}};
        doc["subpixel_method"]["lossy_metal"] = {{"type", c.lossy_type},
                                                 {"edge_singularity_correction", false}};
        load_ok(spec, doc);
        EXPECT_EQ(spec.needs_conformal, c.conformal) << c.medium.dump() << " " << c.pec_type;
        EXPECT_EQ(spec.has_pmc, c.pmc) << c.medium.dump();
        EXPECT_FALSE(spec.has_subpixel_identifiers);
    }
}

TEST(SpecLoader, MalformedDocumentsFailWithTheLibraryMessage) {
    struct Case {
        const char* what;
        json doc;
        const char* fragment;
    };
    json missing = base_spec();
    missing.erase("courant");
    json wrong_kind = base_spec();
    wrong_kind["version"] = 3;
    json short_array = base_spec();
    // Components are read by index, so a bound with two values fails at index 2, and the path
    // names the inner array.
    short_array["simulation_bounds"][1] = {1, 1};
    json bad_bool = base_spec();
    // Booleans are strict: 1 is no substitute for true.
    bad_bool["periodic_boundary"][2] = 1;
    json bad_medium = base_spec();
    bad_medium["medium_list"] = json::array({medium("Medium")});
    bad_medium["medium_list"][0]["poles"] = {json::array(), 7, json::array()};
    json double_from_bool = base_spec();
    // Bounds are strict as well, unlike fixed_angle_dir, where true is read as 1.
    double_from_bool["simulation_bounds"][0][1] = false;
    json huge_int = base_spec();
    // 1e12 is above 2147483647, the largest 32-bit signed integer. It must be refused, since a
    // plain conversion would give a meaningless step count.
    huge_int["total_time_steps"] = 1e12;
    // A top-level array fails at the first lookup by key, before there is a path to report.
    json not_object = json::array({1, 2});
    const Case cases[] = {
        {"missing key", missing, "key 'courant' not found"},
        {"wrong kind", wrong_kind, "(/version) type must be string, but is number"},
        {"short array", short_array, "(/simulation_bounds/1) array index 2 is out of range"},
        {"number for boolean", bad_bool, "(/periodic_boundary/2) type must be boolean"},
        {"pole list not an array", bad_medium, "(/medium_list/0/poles/1) type must be array"},
        {"boolean for a bound", double_from_bool, "(/simulation_bounds/0/1) type must be number"},
        {"out of range", huge_int, "(/total_time_steps) number out of range"},
        {"document not an object", not_object, "cannot use at() with array"},
    };
    for (const Case& c : cases) {
        SimulationSpec spec;
        const auto r = load_document(spec, c.doc);
        EXPECT_EQ(r.status, -1) << c.what;
        EXPECT_NE(r.error_output.find(c.fragment), std::string::npos)
            << c.what << ": " << r.error_output;
        // The library's text starts with a bracket, so the match is at position 1. This shows that
        // nothing is printed ahead of it.
        EXPECT_EQ(r.error_output.find("json.exception"), 1u) << r.error_output;
    }
}

TEST(SpecLoader, UnreadableOrInvalidFiles) {
    test::TempDir dir;
    SimulationSpec spec;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_specification(spec, dir.path("absent.json").c_str(), nullptr), -1);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot open simulation specification file"), std::string::npos) << err;

    const std::string bad = dir.path("bad.json");
    // The text stops where a value should follow. The parser's exception must not leave the
    // loader; it becomes a printed message and -1.
    test::write_text(bad, "{\"version\": ");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_specification(spec, bad.c_str(), nullptr), -1);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("parse error"), std::string::npos) << err;

    // A leading byte-order mark is accepted.
    const std::string bom = dir.path("bom.json");
    test::write_text(bom, "\xEF\xBB\xBF" + base_spec().dump());
    SimulationSpec with_bom;
    EXPECT_EQ(load_specification(with_bom, bom.c_str(), nullptr), 0);

    // A directory fails with the cause of the read, which the driver reports.
    try {
        // Unlike the two failures above, this one leaves the loader as an exception, so returning
        // with any status counts as a failure of the test.
        load_specification(spec, dir.path("").c_str(), nullptr);
        ADD_FAILURE() << "a directory loaded";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
    }

    // A pipe is read as it comes.
    const std::string pipe = dir.path("pipe.json");
    // A pipe has no size to ask for and cannot be rewound, so the loader has to read to the end in
    // one pass.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for writing blocks until the other end is opened for reading. Writing from
    // this thread before the load would wait forever.
    std::thread writer([&] { test::write_text(pipe, base_spec().dump()); });
    SimulationSpec piped;
    EXPECT_EQ(load_specification(piped, pipe.c_str(), nullptr), 0);
    // The join must come before the thread object goes out of scope, because destroying a joinable
    // std::thread ends the program.
    writer.join();
}

TEST(SpecLoader, RealisticSummariesLoad) {
    json doc = base_spec();
    // Three sources stand against two entries in source_time_list below. They are paired by
    // position, so the third has no partner and its freq0 stays 0. The angular_spec type is what
    // sets fixed_angle on the second.
    doc["sources"] = json::parse(R"([
      {"type": "UniformCurrentSource", "center": [0, 0, 0], "polarization": "Ex"},
      {"type": "TFSF", "injection_axis": 2, "direction": "-",
       "angular_spec": {"type": "FixedAngleSpec"}},
      {"type": "ModeSource", "direction": "+"}
    ])");
    doc["source_time_list"] = json::parse(R"([
      {"type": "GaussianPulse", "freq0": 2e14, "fwidth": 1e13},
      {"type": "GaussianPulse", "freq0": 3e14}
    ])");
    // The axis is the one with zero size, here y, hence axis 1. The sign in direction becomes 1 or
    // -1.
    doc["internal_absorbers"] = json::parse(R"([
      {"size": [1, 0, 1], "direction": "+", "num_layers": 40}
    ])");
    // The entries vary in which keys they have, give colocate as true or as 0, and use null for an
    // open end. A null stop means the end of the run, so it is loaded as run_time.
    const json monitors = json::parse(R"([
      {"name": "field", "type": "FieldMonitor", "colocate": true, "size": [1, 1, 0],
       "fields": ["Ex", "Hy"], "freqs": [1e14, 2e14],
       "apodization": {"start": 1e-13, "end": null, "width": 2e-14}},
      {"name": "flux_time", "type": "FluxTimeMonitor", "colocate": 0, "size": [1, 1, 0],
       "start": 0, "stop": null},
      {"name": "far", "type": "FieldProjectionAngleMonitor", "far_field_approx": true,
       "use_colocated_integration": false, "size": [2, 2, 2], "freqs": [1e14]}
    ])");
    // The monitor list may be an array or an object keyed by name, and both forms must give the
    // same monitors.
    for (const bool as_object : {false, true}) {
        SimulationSpec spec;
        if (as_object) {
            doc["monitor_list"] = json::object();
            // A json object keeps its keys sorted, so the order becomes far, field, flux_time.
            // That moves field from position 0 to 1 and flux_time from 1 to 2, which the indices
            // below allow for.
            for (const json& m : monitors) doc["monitor_list"][m["name"].get<std::string>()] = m;
        } else {
            doc["monitor_list"] = monitors;
        }
        load_ok(spec, doc);
        ASSERT_EQ(spec.sources.size(), 3u);
        EXPECT_EQ(spec.sources[0].freq0, 2e14f);
        EXPECT_EQ(spec.sources[1].direction, -1);
        EXPECT_TRUE(spec.sources[1].fixed_angle);
        EXPECT_EQ(spec.sources[1].injection_axis, 2.0f);
        EXPECT_EQ(spec.sources[2].freq0, 0.0f);
        ASSERT_EQ(spec.absorbers.size(), 1u);
        EXPECT_EQ(spec.absorbers[0].axis, 1);
        EXPECT_EQ(spec.absorbers[0].direction, 1);
        ASSERT_EQ(spec.monitors.size(), 3u);
        const MonitorSummary& field = spec.monitors[as_object ? 1 : 0]; // objects: key order
        EXPECT_EQ(field.name, "field");
        EXPECT_EQ(field.fields.size(), 2u);
        EXPECT_EQ(field.apodization_width, 2e-14f);
        const MonitorSummary& timed = spec.monitors[as_object ? 2 : 1];
        EXPECT_EQ(timed.stop, spec.run_time);
    }
}

TEST(SpecLoader, StructureListLoadsAfterTheMediaAndStopsAtAFailure) {
    json doc = base_spec();
    doc["medium_list"] = json::array({medium("PEC")});
    doc["struct_list"] = json::parse(R"([
      {"type": "Box", "str_index": 0, "mat_index": 0, "x_cent": 0, "y_cent": 0, "z_cent": 0,
       "x_span": 1, "y_span": 1, "z_span": 1},
      {"type": "Sphere", "str_index": 1, "mat_index": 0, "x_cent": 0, "y_cent": 0, "z_cent": 0,
       "radius": 0.5}
    ])");
    SimulationSpec spec;
    load_ok(spec, doc);
    ASSERT_EQ(spec.structures.size(), 2u);
    // The structure holds the special PEC code and not 0, the position of the medium in the list.
    EXPECT_EQ(spec.structures[1]->medium, MEDIUM_PEC);
    EXPECT_TRUE(spec.needs_conformal);

    // A structure that cannot be built releases the ones loaded before it.
    doc["struct_list"].push_back({{"type", "Torus"}, {"str_index", 2}, {"mat_index", 0}});
    SimulationSpec failed;
    const auto r = load_document(failed, doc);
    EXPECT_EQ(r.status, -1);
    // Two lines are expected in this order: the geometry reader names the type it cannot build,
    // then the structure loader adds the structure's own index, name and type. A missing name
    // prints as empty.
    EXPECT_EQ(r.error_output, "Error: unsupported or malformed geometry type 'Torus'.\n"
                              "Error loading structure index 2 (name='', type='Torus'): "
                              "unsupported or malformed geometry; rejecting simulation.\n");
    EXPECT_TRUE(failed.structures.empty());
}

} // namespace
} // namespace orvane
