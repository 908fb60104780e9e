/*
 * Checks how media are built from JSON entries and from custom-medium groups in an HDF5 file, and
 * how a grid cell and a structure are mapped to their data. JSON cases go through load_medium
 * directly, while HDF5 cases write a temporary file, close it and load it, alone or along with a
 * whole specification. Inconsistent data ends the process, so those cases run as death tests. The
 * numbers written are often running counters, which lets an expected value show which position was
 * read.
 */
#include "spec/media_loader.hpp"
#include "spec/spec_test_support.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using nlohmann::json;

// One empty pole list for each of the x, y and z components.
json empty_poles() {
    return {json::array(), json::array(), json::array()};
}

std::shared_ptr<MediumSpec> medium_from(const char* text) {
    return load_medium(json::parse(text));
}

// Scalars are spread over all three components. A uniform medium has a single set of values, so
// its cell position is 0 for any cell, even at negative indices.
TEST(Media, PlainDielectric) {
    const auto m = medium_from(
        R"({"type": "Medium", "permittivity": 2.25, "conductivity": 0, "poles": [[], [], []]})");
    EXPECT_EQ(m->eps_inf, (std::vector<float>{2.25f, 2.25f, 2.25f}));
    EXPECT_EQ(m->sigma, (std::vector<float>{0, 0, 0}));
    EXPECT_TRUE(m->all_kinds(KIND_MEDIUM));
    EXPECT_TRUE(m->poles[0].empty());
    EXPECT_EQ(m->cell_position(5, -3, 100), 0);
    EXPECT_FALSE(m->is_vacuum());
}

// Each pole is four numbers: the real and imaginary parts of a, then those of c. The entry [5, 6,
// 7, 8] becomes a = 5 + 6i and c = 7 + 8i, and the poles of one component do not leak into the
// next.
TEST(Media, PerComponentValuesPolesAndNonlinearity) {
    const auto m = medium_from(R"({"type": "Medium", "permittivity": [2, 3, 4],
        "conductivity": [0.1, 0, 0.3],
        "poles": [[[-1, 2, 3, 4], [5, 6, 7, 8]], [], [[9, 10, 11, 12]]],
        "nonlinear_spec": {"numiters": 3, "freq0_set": true, "freq0": 1e14, "n0_set": 0,
          "n0": 1.5, "chi3": 1e-20, "n2": 0, "beta": 0, "tau": 0, "sigma": 0, "e_e": 0,
          "e_h": 0, "c_e": 0, "c_h": 2}})");
    EXPECT_EQ(m->eps_inf, (std::vector<float>{2, 3, 4}));
    EXPECT_EQ(m->sigma[2], 0.3f);
    ASSERT_EQ(m->poles[0].size(), 2u);
    EXPECT_EQ(m->poles[0][1].a[0], Complex32(5, 6));
    EXPECT_EQ(m->poles[0][1].c[0], Complex32(7, 8));
    EXPECT_TRUE(m->poles[1].empty());
    EXPECT_EQ(m->poles[2][0].c[0], Complex32(11, 12));
    EXPECT_EQ(m->nonlinear[NL_NUMITERS], 3.0f);
    // The nonlinear parameters share one float array, so the JSON flag true is stored as 1.
    EXPECT_EQ(m->nonlinear[NL_FREQ0_SET], 1.0f);
    EXPECT_EQ(m->nonlinear[NL_C_H], 2.0f);
}

TEST(Media, LossyMetalKindsAndSurfaceTerms) {
    struct Case {
        const char* penetrable;
        std::uint8_t kind;
    };
    // Just an explicit true turns the entry into an ordinary medium; false, null and an absent key
    // all leave it a lossy metal.
    for (const Case c : {Case{"true", KIND_MEDIUM}, Case{"false", KIND_LOSSY_METAL},
                         Case{"null", KIND_LOSSY_METAL}, Case{nullptr, KIND_LOSSY_METAL}}) {
        json entry = {{"type", "LossyMetal"},
                      {"permittivity", 1},
                      {"conductivity", 5e7},
                      {"poles", empty_poles()}};
        if (c.penetrable) entry["penetrable"] = json::parse(c.penetrable);
        EXPECT_TRUE(load_medium(entry)->all_kinds(c.kind)) << (c.penetrable ? c.penetrable : "-");
    }
    const auto m = medium_from(R"({"type": "LossyMetal", "permittivity": 1, "conductivity": 1,
        "poles": [[[1, 2, 3, 4], [5, 6, 7, 8], [0.25, 9, 9, 9]], [[1, 1, 1, 1]], []]})");
    // The last x entry is not a pole: its first number is the surface z0 and the nines are
    // ignored. The two entries before it become surface poles. The list given for y is dropped,
    // and no component keeps ordinary poles.
    EXPECT_EQ(m->surface_z0, 0.25f);
    ASSERT_EQ(m->surface_poles.size(), 2u);
    EXPECT_EQ(m->surface_poles[1].a[0], Complex32(5, 6));
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(m->poles[j].empty());
}

TEST(Media, KindsOfTheOtherTypes) {
    EXPECT_TRUE(medium_from(R"({"type": "PEC"})")->all_kinds(KIND_PEC));
    EXPECT_TRUE(medium_from(R"({"type": "PMC", "penetrable": null})")->all_kinds(KIND_PMC));
    EXPECT_TRUE(medium_from(R"({"type": "Custom"})")->all_kinds(KIND_CUSTOM));

    // One PEC component makes the whole medium PEC and ends the reading of components. The x value
    // 2 was already stored, while z keeps its default of 1 instead of the listed 4.
    const auto pec_y = medium_from(R"({"type": "Anisotropic", "comp_types": ["Medium", "PEC",
        "Medium"], "permittivity": [2, 3, 4], "conductivity": [0, 0, 0], "poles": [[], [], []]})");
    EXPECT_TRUE(pec_y->all_kinds(KIND_PEC));
    EXPECT_EQ(pec_y->eps_inf[0], 2.0f); // read before the PEC component, kept without effect
    EXPECT_EQ(pec_y->eps_inf[2], 1.0f);

    // An unknown component type, unlike PEC, does not stop the reading: y keeps the vacuum value
    // 1, and z still gets its permittivity and its pole.
    const auto mixed = medium_from(R"({"type": "Anisotropic", "comp_types": ["Medium", "Other",
        "Medium"], "permittivity": [2, 3, 4], "conductivity": [0, 0, 0],
        "poles": [[], [], [[1, 0, 1, 0]]]})");
    EXPECT_EQ(mixed->eps_inf, (std::vector<float>{2, 1, 4}));
    EXPECT_EQ(mixed->poles[2].size(), 1u);

    // This type keeps nine tensor entries instead of three, in the order of the list: index 7
    // holds 8.
    const auto full = medium_from(R"({"type": "FullyAnisotropic",
        "permittivity": [1, 2, 3, 4, 5, 6, 7, 8, 9], "conductivity": [0, 0, 0, 0, 1, 0, 0, 0, 0]})");
    EXPECT_TRUE(full->all_kinds(KIND_FULLY_ANISOTROPIC));
    EXPECT_EQ(full->eps_inf.size(), 9u);
    EXPECT_EQ(full->eps_inf[7], 8.0f);
    EXPECT_EQ(full->sigma[4], 1.0f);

    // An unknown type gives vacuum, and its permittivity of 5 is ignored.
    const auto unknown = medium_from(R"({"type": "Plasma", "permittivity": 5})");
    EXPECT_TRUE(unknown->is_vacuum());
}

// Covers the flat index into per-cell data and the clamping of cells that lie beyond the box.
TEST(Media, CellPositionOfCustomMedia) {
    // With the default extent the medium has one cell, whose values apply everywhere, so neither
    // the origin nor the clamps matter.
    CustomMediumSpec single;
    single.origin = {40, -3, 9};
    EXPECT_EQ(single.cell_position(0, 0, 0), 0);
    EXPECT_EQ(single.cell_position(-100, 7, 1000), 0);

    CustomMediumSpec m;
    m.origin = {10, 0, 0};
    m.extent = {4, 2, 3};
    // Cell (11, 1, 2) is (1, 1, 2) relative to the origin. With z running fastest and x slowest,
    // the index is (1 * 2 + 1) * 3 + 2 = 11.
    EXPECT_EQ(m.cell_position(11, 1, 2), (1 * 2 + 1) * 3 + 2);
    // The flags come in pairs for each axis, lower side then upper: 0 is the lower x side and 5
    // the upper z side.
    m.clamp[0] = true;
    m.clamp[5] = true;
    // On the clamped sides a cell takes the nearest one in the box: x = 7 uses 10, and z = 9 uses
    // 2, the last of three.
    EXPECT_EQ(m.cell_position(7, 0, 0), m.cell_position(10, 0, 0));
    EXPECT_EQ(m.cell_position(13, 1, 9), m.cell_position(13, 1, 2));
}

TEST(MediaDeath, CustomCellOutsideTheBox) {
    CustomMediumSpec m;
    m.origin = {10, 0, 0};
    m.extent = {4, 1, 2};
    // Without a clamp, a cell below the box is an internal error rather than a silent read at a
    // wrong index.
    EXPECT_INTERNAL_ERROR(m.cell_position(7, 0, 0));
    m.clamp[0] = true;
    // The lower clamp does not help on the upper side. The box covers x from 10 to 13, so 14 is
    // one past its end.
    EXPECT_INTERNAL_ERROR(m.cell_position(14, 0, 0));
}

// A structure code is resolved for each component: a predefined code passes through, and an index
// into the media list becomes MEDIUM_PEC where that medium's component is PEC.
TEST(Media, StructureCodes) {
    SimulationSpec spec;
    spec.media.push_back(medium_from(R"({"type": "PEC"})"));
    spec.media.push_back(medium_from(R"({"type": "Anisotropic", "comp_types": ["Medium", "Medium",
        "Other"], "permittivity": 2, "conductivity": 0, "poles": [[], [], []]})"));
    // Set by hand, because the loader turns a medium with one PEC component into PEC on all three.
    spec.media.back()->kind[2] = KIND_PEC;
    // Structures 0 to 3 get, in turn, the PEC code, the PEC medium, the partly PEC medium and the
    // PMC code.
    for (const std::int32_t code : {std::int32_t{MEDIUM_PEC}, 0, 1, std::int32_t{MEDIUM_PMC}}) {
        auto s = std::make_shared<StructureSpec>();
        s->medium = code;
        spec.structures.push_back(s);
    }
    // Index -1 stands for no structure and gives the background.
    EXPECT_EQ(spec.structure_code(-1, 0), MEDIUM_BACKGROUND);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(spec.structure_code(0, j), MEDIUM_PEC);
        EXPECT_EQ(spec.structure_code(1, j), MEDIUM_PEC);
        EXPECT_EQ(spec.structure_code(3, j), MEDIUM_PMC);
    }
    // Structure 2 keeps its medium index 1 on x, but on z the PEC component takes over.
    EXPECT_EQ(spec.structure_code(2, 0), 1);
    EXPECT_EQ(spec.structure_code(2, 2), MEDIUM_PEC);
}

// Writes a complete custom-medium group of nx * ny * nz cells.
void write_custom(test::H5Writer& w, const std::string& group, std::uint32_t nx, std::uint32_t ny,
                  std::uint32_t nz, std::vector<bool> dispersive = {0, 0, 0}) {
    // The first factor is widened so that the product is not computed in 32 bits.
    const std::size_t cells = std::size_t{nx} * ny * nz;
    std::vector<float> eps(3 * cells), sigma(3 * cells);
    for (std::size_t i = 0; i < eps.size(); ++i) {
        // Each value encodes its position: eps[i] is 1 + i and sigma[i] is i / 2.
        eps[i] = 1.0f + static_cast<float>(i);
        sigma[i] = 0.5f * static_cast<float>(i);
    }
    w.floats(group + "/eps_inf", eps);
    w.floats(group + "/sigma", sigma);
    // Pairs of first index and one past the last for each axis. The origin is thus (2, 0, 5) and
    // the extent (nx, ny, nz).
    w.uints(group + "/inds_range", {2, 2 + nx, 0, ny, 5, 5 + nz});
    w.bools(group + "/subpixel", {true, false, true});
    w.uints(group + "/subpixel_identifier", {0});
    w.enum_bools(group + "/dispersive", dispersive);
}

TEST(CustomMedia, GroupNamesPolesModulationAndClamps) {
    test::TempDir dir;
    const std::string path = dir.path("input.h5");
    {
        // The enclosing block ends the writer's life, so the file is complete before it is loaded.
        test::H5Writer w(path);
        // Group names pad the structure index to four digits: 7 is found as custom_0007, while
        // 12345 keeps all five.
        w.ints("custom_medium/istr_ind", {7, 12345});
        write_custom(w, "custom_medium/custom_0007", 2, 1, 3, {true, false, false});
        const std::size_t cells = 6;
        // Two poles over 2 * 1 * 3 = 6 cells give 12 values for each dataset, with all cells of
        // pole 0 before those of pole 1.
        std::vector<float> ar(2 * cells), ai(2 * cells, 1.0f), cr(2 * cells, 2.0f),
            ci(2 * cells, 3.0f);
        for (std::size_t i = 0; i < ar.size(); ++i) ar[i] = static_cast<float>(i);
        w.floats("custom_medium/custom_0007/pole_ar_x", ar);
        w.floats("custom_medium/custom_0007/pole_ai_x", ai);
        w.floats("custom_medium/custom_0007/pole_cr_x", cr);
        w.floats("custom_medium/custom_0007/pole_ci_x", ci);
        w.floats("custom_medium/custom_0007/modulation_frequency", {1e9f, 0.0f});
        w.floats("custom_medium/custom_0007/eps_modulate_amp_x", {0.1f, 0.2f});
        w.floats("custom_medium/custom_0007/eps_modulate_phi_x", {1.0f, 2.0f});
        w.floats("custom_medium/custom_0007/nonlinear_spec_numiters", {4.0f});
        w.floats("custom_medium/custom_0007/nonlinear_spec_chi3", {2.5f});
        w.bools("custom_medium/custom_0007/clamp_sides", {true, false, false, false, false, true});

        write_custom(w, "custom_medium/custom_12345", 1, 1, 1);
        w.uints("custom_medium/custom_12345/subpixel_identifier", {9, 1});
        w.bools("custom_medium/custom_12345/clamp_sides", {true, true}); // not six: ignored
    }
    ::testing::internal::CaptureStderr();
    const CustomMedia media = load_custom_media(path.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(media.media.size(), 2u);
    EXPECT_EQ(media.structure_indices, (std::vector<std::int32_t>{7, 12345}));

    const CustomMediumSpec& a = *media.media[0];
    EXPECT_TRUE(a.all_kinds(KIND_CUSTOM));
    EXPECT_EQ(a.extent, (std::array<std::int32_t, 3>{2, 1, 3}));
    EXPECT_EQ(a.origin, (std::array<std::int32_t, 3>{2, 0, 5}));
    EXPECT_EQ(a.eps_inf.size(), 18u);
    // Index 3 * 4 + 1 = 13 holds 1 + 13 = 14, so the values keep the order they have in the file.
    EXPECT_EQ(a.eps_inf[3 * 4 + 1], 14.0f);
    EXPECT_EQ(a.subpixel, (std::array<bool, 3>{true, false, true}));
    ASSERT_EQ(a.poles[0].size(), 2u);
    EXPECT_TRUE(a.poles[1].empty());
    EXPECT_EQ(a.poles[0][1].a[4], Complex32(10.0f, 1.0f)); // pole 1, cell 4: 1 * 6 + 4
    EXPECT_EQ(a.poles[0][0].c[5], Complex32(2.0f, 3.0f));
    EXPECT_EQ(a.modulation_frequency[0], 1e9f);
    ASSERT_EQ(a.eps_modulation[0].size(), 2u);
    // Amplitudes and phases come from separate datasets and are paired by position: the second
    // pair is 0.2 with 2.
    EXPECT_EQ(a.eps_modulation[0][1], std::make_pair(0.2f, 2.0f));
    EXPECT_TRUE(a.sigma_modulation[0].empty());
    EXPECT_EQ(a.nonlinear[NL_NUMITERS], 4.0f);
    EXPECT_EQ(a.nonlinear[NL_CHI3], 2.5f);
    // A nonlinear parameter without a dataset stays 0.
    EXPECT_EQ(a.nonlinear[NL_N2], 0.0f);
    EXPECT_TRUE(a.clamp[0]);
    EXPECT_TRUE(a.clamp[5]);
    // The box covers x from 2 to 3 and z from 5 to 7, so x = 0 is clamped up to 2 and z = 99 down
    // to 7.
    EXPECT_EQ(a.cell_position(0, 0, 99), a.cell_position(2, 0, 7));

    const CustomMediumSpec& b = *media.media[1];
    // Of the two identifiers written, the first is taken.
    EXPECT_EQ(b.subpixel_identifier, 9u);
    EXPECT_FALSE(b.clamp[0]);
}

// The file is valid and has other data but no custom_medium group. That is a normal input, so
// nothing may be printed.
TEST(CustomMedia, AbsentGroupGivesNoMediaQuietly) {
    test::TempDir dir;
    const std::string path = dir.path("input.h5");
    {
        test::H5Writer w(path);
        w.floats("grid/x", {0, 1});
    }
    ::testing::internal::CaptureStderr();
    const CustomMedia media = load_custom_media(path.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(media.media.empty());
    EXPECT_TRUE(media.structure_indices.empty());
}

// The two JSON media keep indices 0 and 1, and the one from the file follows at 2. Its 1 * 2 * 1
// cells give 3 * 2 = 6 permittivity values, which tells it apart from the JSON entry of type
// "Custom".
TEST(CustomMedia, AppendedAfterTheJsonMediaWithIdentifierFlag) {
    test::TempDir dir;
    const std::string path = dir.path("input.h5");
    {
        test::H5Writer w(path);
        w.ints("custom_medium/istr_ind", {3});
        write_custom(w, "custom_medium/custom_0003", 1, 2, 1);
        w.uints("custom_medium/custom_0003/subpixel_identifier", {5});
    }
    SimulationSpec spec;
    json doc = test::base_spec();
    doc["medium_list"] = json::parse(R"([{"type": "Custom"}, {"type": "PEC"}])");
    test::load_ok(spec, doc, path.c_str());
    ASSERT_EQ(spec.media.size(), 3u);
    EXPECT_EQ(spec.json_media_count, 2u);
    EXPECT_EQ(spec.custom_structure_indices, (std::vector<std::int32_t>{3}));
    EXPECT_EQ(spec.media[2]->eps_inf.size(), 6u);
    EXPECT_TRUE(spec.has_subpixel_identifiers);
}

// Bad custom-medium data, each written over an otherwise complete group.
void load_bad_custom(int which) {
    // Ends the process with status 0 and no message if the loader accepts the data, so the death
    // test then fails.
    test::TempDir dir;
    const std::string path = dir.path("input.h5");
    {
        test::H5Writer w(path);
        w.ints("custom_medium/istr_ind", {1});
        const std::string g = "custom_medium/custom_0001";
        if (which == 8) {
            w.group("custom_medium/other"); // the listed group is missing
        } else {
            // Cases 5 and 6 mark x as dispersive so that the loader looks at the pole data they
            // spoil.
            write_custom(w, g, 2, 1, 1, {which == 5 || which == 6, false, false});
        }
        switch (which) {
        case 0:
            w.uints(g + "/inds_range", {0, 2, 0, 1, 0});
            break; // five values
        case 1:
            // The first x index lies above the end; in unsigned arithmetic 1 - 3 would wrap to a
            // huge extent.
            w.uints(g + "/inds_range", {3, 1, 0, 1, 0, 1});
            break; // crossed
        case 2:
            w.uints(g + "/inds_range", {1, 1, 0, 1, 0, 1});
            break; // no cells
        case 3:
            // Two cells need 3 * 2 = 6 values, and three are given.
            w.floats(g + "/eps_inf", {1, 2, 3});
            break;
        case 4:
            w.bools(g + "/subpixel", {true, true});
            break;
        case 5:
            // Three values cannot be divided into whole poles over two cells.
            w.floats(g + "/pole_ar_x", {1, 2, 3});
            w.floats(g + "/pole_ai_x", {1, 2, 3});
            w.floats(g + "/pole_cr_x", {1, 2, 3});
            w.floats(g + "/pole_ci_x", {1, 2, 3});
            break;
        case 6:
            w.floats(g + "/pole_ar_x", {1, 2});
            w.floats(g + "/pole_ai_x", {1, 2});
            // Four values mean two poles here, while the other three datasets hold one pole each.
            w.floats(g + "/pole_cr_x", {1, 2, 3, 4});
            w.floats(g + "/pole_ci_x", {1, 2});
            break;
        case 7:
            w.floats(g + "/modulation_frequency", {0, 0, 1e9f});
            w.floats(g + "/sigma_modulate_amp_z", {1, 2});
            // Two amplitudes with one phase cannot be paired.
            w.floats(g + "/sigma_modulate_phi_z", {1});
            break;
        case 9:
            w.uints(g + "/subpixel_identifier", {});
            // An empty dataset has no first identifier to take.
            break;
        case 10:
            // One flag is given where three components each need their own.
            w.bools(g + "/dispersive", {false});
            break;
        }
    }
    load_custom_media(path.c_str());
    std::exit(0);
}

TEST(CustomMediaDeath, RejectsDataThatWouldBeReadOutOfRange) {
    // Each case runs in its own death test, as the first rejection ends the process; the trace
    // shows which one failed.
    for (int which = 0; which <= 10; ++which) {
        SCOPED_TRACE(which);
        EXPECT_INTERNAL_ERROR_AT_END(load_bad_custom(which));
    }
}

// A medium over 10 x 10 x 10 cells with two poles on x: 2000 values in each pole dataset, which
// the run holds in 32 bytes each (the four values read, the two complex coefficients).
std::string write_poles(const test::TempDir& dir) {
    const std::string path = dir.path("input.h5");
    test::H5Writer w(path);
    w.ints("custom_medium/istr_ind", {1});
    const std::string g = "custom_medium/custom_0001";
    write_custom(w, g, 10, 10, 10, {true, false, false});
    for (const char* name : {"/pole_ar_x", "/pole_ai_x", "/pole_cr_x", "/pole_ci_x"})
        w.floats(g + name, std::vector<float>(2000, 1.0f));
    return path;
}

TEST(CustomMedia, PoleDataIsCheckedAgainstTheAvailableMemoryBeforeItIsRead) {
    test::TempDir dir;
    const std::string path = write_poles(dir);
    // 2000 values at 32 bytes need 64000, and a budget of exactly that much is enough.
    EXPECT_EQ(load_custom_media(path.c_str(), 64000.0).media.at(0)->poles[0].size(), 2u);
    // One byte less is refused at the first pole dataset. The pattern is anchored at both ends, so
    // the child must print these two lines and nothing else.
    EXPECT_EXIT(load_custom_media(path.c_str(), 63999.0), ::testing::ExitedWithCode(1),
                "^Error: dataset '/custom_medium/custom_0001/pole_ar_x' holds 2000 values, which "
                "need 64000 bytes of memory, more than the 63999 bytes available; it is not "
                "read\\.\nAn internal error has occured\\. Please contact Brevandt support\\.$");
}

TEST(SpecLoaderDeath, MixedCustomOrFullyAnisotropicKinds) {
    // The loaders never build such media; the check guards the engine against them.
    UniformMediumSpec ok;
    // Ordinary, PEC and lossy-metal components may be mixed, so this call has to return normally.
    ok.kind = {KIND_MEDIUM, KIND_PEC, KIND_LOSSY_METAL};
    check_medium_kinds(ok);
    UniformMediumSpec full;
    // Fully anisotropic and custom kinds must cover all three components or none.
    full.kind = {KIND_FULLY_ANISOTROPIC, KIND_FULLY_ANISOTROPIC, KIND_MEDIUM};
    EXPECT_INTERNAL_ERROR(check_medium_kinds(full));
    UniformMediumSpec custom;
    custom.kind = {KIND_CUSTOM, KIND_PEC, KIND_CUSTOM};
    EXPECT_INTERNAL_ERROR(check_medium_kinds(custom));
    UniformMediumSpec late;
    // Here the custom kind comes last, which a check of the first component alone would miss.
    late.kind = {KIND_MEDIUM, KIND_MEDIUM, KIND_CUSTOM};
    EXPECT_INTERNAL_ERROR(check_medium_kinds(late));
}

} // namespace
} // namespace orvane
