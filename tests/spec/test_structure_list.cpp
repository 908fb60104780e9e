/*
 * Checks how the entries of "struct_list" become structures: their geometry, their medium code,
 * their flags, and the text printed when one is refused. The helpers build small valid entries and
 * media, and each test alters only the part it is about. A medium code depends on the JSON media
 * list and, for custom media, on the "istr_ind" values of an HDF5 input written by
 * write_custom_media. One bad entry rejects the whole simulation. The error output is then a line
 * for the cause followed by the line that rejection() spells out, so a change of wording in the
 * loader has to be matched there.
 */
#include "geometry/box.hpp"
#include "geometry/mesh/triangle_mesh.hpp"
#include "geometry/parser.hpp"
#include "spec/spec_test_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orvane {
namespace {

using nlohmann::json;
using test::base_spec;
using test::load_document;
using test::load_ok;

// A unit cube at the origin, without a name. Callers add or overwrite keys to get the variation
// they need.
json box_structure(std::int32_t str_index, std::int32_t mat_index) {
    return {{"type", "Box"},
            {"str_index", str_index},
            {"mat_index", mat_index},
            {"x_cent", 0},
            {"y_cent", 0},
            {"z_cent", 0},
            {"x_span", 1},
            {"y_span", 1},
            {"z_span", 1}};
}

// A permittivity of 1 makes this the same as vacuum, which the loader gives the background code,
// so tests that want an ordinary medium pass another value.
json dielectric(double permittivity) {
    return {{"type", "Medium"},
            {"permittivity", permittivity},
            {"conductivity", 0},
            {"poles", {json::array(), json::array(), json::array()}}};
}

// The medium is taken by value, so the caller's copy stays linear. All keys are filled with 0
// first and numiters is set last, which leaves it as the only value that can make the medium
// nonlinear.
json with_numiters(json medium, int numiters) {
    json nl;
    for (const char* key : NONLINEAR_KEYS) nl[key] = 0;
    nl["numiters"] = numiters;
    medium["nonlinear_spec"] = nl;
    return medium;
}

// The index is text because "?" is printed when the entry's own index cannot be read.
std::string rejection(const std::string& index, const std::string& name, const std::string& type) {
    return "Error loading structure index " + index + " (name='" + name + "', type='" + type +
           "'): unsupported or malformed geometry; rejecting simulation.\n";
}

// An input file with one single-cell custom medium per "istr_ind" value.
void write_custom_media(const std::string& path, const std::vector<std::int32_t>& indices) {
    test::H5Writer w(path);
    w.ints("custom_medium/istr_ind", indices);
    // The group name carries the structure index padded to four digits and not the position in the
    // list, so 4 is written to custom_0004 and 9 to custom_0009.
    for (const std::int32_t k : indices) {
        char group[64];
        std::snprintf(group, sizeof group, "custom_medium/custom_%04d", static_cast<int>(k));
        const std::string g = group;
        w.floats(g + "/eps_inf", {2, 2, 2});
        w.floats(g + "/sigma", {0, 0, 0});
        // Three pairs of begin and end, one per axis. Each runs from 0 to 1, which is one cell, so
        // the single subpixel_identifier below is enough.
        w.uints(g + "/inds_range", {0, 1, 0, 1, 0, 1});
        w.bools(g + "/subpixel", {true, true, true});
        w.uints(g + "/subpixel_identifier", {0});
        w.enum_bools(g + "/dispersive", {false, false, false});
    }
}

// The loader packs a mesh's triangle list while it parses; the mesh is the one the list gives.
TEST(StructureList, MeshTrianglesAreThoseOfTheList) {
    // A tetrahedron, with integer and floating coordinates.
    const json corners =
        json::parse(R"([[0, 0, 0], [1.5, 0, 0], [0, 1.25, 0], [0, 0, 2]])");
    const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    json vectors = json::array();
    // Each face is written out as three full corner points, so a corner shared by several faces is
    // repeated, as the triangle list requires.
    for (const auto& f : faces) vectors.push_back({corners[f[0]], corners[f[1]], corners[f[2]]});
    json mesh = {
        {"type", "TriangleMesh"}, {"vectors", vectors}, {"str_index", 0}, {"mat_index", 0}};
    json doc = base_spec();
    doc["medium_list"] = json::array({dielectric(2.25)});
    // The mesh appears twice so that the second one shows that its triangles are packed
    // separately: both must have 4, not 8.
    doc["struct_list"] = json::array({mesh, mesh});
    doc["struct_list"][1]["str_index"] = 1;
    SimulationSpec spec;
    load_ok(spec, doc);
    ASSERT_EQ(spec.structures.size(), 2u);
    // The reference is read from the plain JSON list by the geometry parser alone, without the
    // loader and its packing, so the two ways can be compared.
    const auto reference = parse_geometry(mesh, Transform::identity(), GeometryParseOptions{});
    const auto* expected = dynamic_cast<const TriangleMesh*>(reference.get());
    ASSERT_NE(expected, nullptr);
    for (const auto& structure : spec.structures) {
        const auto* loaded = dynamic_cast<const TriangleMesh*>(structure->geometry.get());
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->triangles.size(), 4u);
        // The corners are compared byte by byte, so even a difference in the last bit, or between
        // 0 and -0, fails.
        for (std::size_t t = 0; t < 4; ++t)
            EXPECT_EQ(std::memcmp(&loaded->triangles[t].corners, &expected->triangles[t].corners,
                                  sizeof(expected->triangles[t].corners)),
                      0)
                << t;
    }

    // An entry the mesh reader does not take fails as it always did, naming the entry.
    doc["struct_list"][1]["vectors"][2] = {corners[0], corners[1]};
    SimulationSpec broken;
    // This entry has two corners instead of three. The path must give the place in the document,
    // structure 1 and triangle 2, although the list was packed during parsing.
    const auto r = load_document(broken, doc);
    EXPECT_EQ(r.status, -1);
    EXPECT_NE(r.error_output.find("(/struct_list/1/vectors/2) array index 2 is out of range"),
              std::string::npos)
        << r.error_output;
}

TEST(StructureList, BoxesLoadInFileOrder) {
    json doc = base_spec();
    doc["medium_list"] = json::array({dielectric(2.25)});
    json first = box_structure(0, 0);
    first["x_cent"] = -0.5;
    json second = box_structure(1, 0);
    // Only the second box has this key. The first one is expected to get -1, so the vector keeps
    // one value per structure.
    second["public_str_index"] = 7;
    second["z_span"] = 0.5;
    doc["struct_list"] = json::array({first, second});
    SimulationSpec spec;
    load_ok(spec, doc);
    ASSERT_EQ(spec.structures.size(), 2u);
    const auto* a = dynamic_cast<const Box*>(spec.structures[0]->geometry.get());
    const auto* b = dynamic_cast<const Box*>(spec.structures[1]->geometry.get());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->to_world.matrix, Transform::translation({-0.5, 0, 0}).matrix);
    // A Box stores half spans: the z span of 0.5 becomes 0.25.
    EXPECT_EQ(b->half_size, (Vec3{0.5, 0.5, 0.25}));
    EXPECT_EQ(spec.structures[1]->medium, 0);
    EXPECT_EQ(spec.public_str_index, (std::vector<std::int32_t>{-1, 7}));
}

TEST(StructureList, MediumCodes) {
    // The order matters, because the cases below refer to these entries by position, 0 to 8.
    const json media = {
        json{{"type", "PEC"}},
        json{{"type", "PMC"}},
        dielectric(1),                   // vacuum
        with_numiters(dielectric(1), 3), // nonlinear: not vacuum
        with_numiters(dielectric(1), 0),
        dielectric(2.25),
        json{{"type", "LossyMetal"},
             {"permittivity", 1},
             {"conductivity", 5e7},
             {"poles", {json::array(), json::array(), json::array()}}},
        json::parse(R"({"type": "Anisotropic", "comp_types": ["Medium", "PMC", "Medium"],
            "permittivity": [2, 2, 2], "conductivity": [0, 0, 0], "poles": [[], [], []]})"),
        json::parse(R"({"type": "Anisotropic", "comp_types": ["Medium", "Medium", "Other"],
            "permittivity": [1, 1, 1], "conductivity": [0, 0, 0], "poles": [[], [], []]})"),
    };
    struct Case {
        std::int32_t mat_index;
        std::int32_t code;
    };
    // An ordinary medium keeps its position as its code. Entry 3 is not background because
    // numiters is 3, while entry 4 with 0 is. Entry 6 has permittivity 1 too but is a LossyMetal
    // and keeps 6. In entry 7 a single PMC component is enough to make the whole medium PMC.
    const Case cases[] = {
        {0, MEDIUM_PEC},
        {1, MEDIUM_PMC},
        {2, MEDIUM_BACKGROUND},
        {3, 3},
        {4, MEDIUM_BACKGROUND},
        {5, 5},
        {6, 6},
        {7, MEDIUM_PMC},
        {8, MEDIUM_BACKGROUND}, // the unknown component stays vacuum
        // Special codes given directly are kept.
        {MEDIUM_BACKGROUND, MEDIUM_BACKGROUND},
        {MEDIUM_PEC, MEDIUM_PEC},
        {MEDIUM_PMC, MEDIUM_PMC},
    };
    json doc = base_spec();
    doc["medium_list"] = media;
    // All the structures share the index 0. Repeated indices are accepted, and the order in the
    // list alone ties a structure to its case.
    for (const Case& c : cases) doc["struct_list"].push_back(box_structure(0, c.mat_index));
    SimulationSpec spec;
    load_ok(spec, doc);
    ASSERT_EQ(spec.structures.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(spec.structures[i]->medium, cases[i].code) << "mat_index " << cases[i].mat_index;
}

TEST(StructureList, CustomMediaFollowTheCustomStructureIndices) {
    test::TempDir dir;
    const std::string input = dir.path("input.h5");
    write_custom_media(input, {4, 9});
    struct Case {
        std::vector<std::int32_t> str_indices;
        std::vector<std::int32_t> codes;
    };
    // Three JSON media, so the custom media have the codes 3 and 4.
    const Case cases[] = {
        {{9}, {4}},
        {{4, 9}, {3, 4}},
        {{0, 5}, {3, 4}}, // the first value not below the index
        {{9, 4}, {4, 4}}, // the search does not go back
        {{4, 4, 9, 9}, {3, 3, 4, 4}},
    };
    for (const Case& c : cases) {
        json doc = base_spec();
        doc["medium_list"] = {dielectric(2), json{{"type", "Custom"}}, dielectric(3)};
        // The index 100 is above both custom values. If this box moved the search, nothing would
        // be left for the structures after it.
        doc["struct_list"] =
            json::array({box_structure(100, 0)}); // not custom: no effect on the search
        for (const std::int32_t s : c.str_indices)
            doc["struct_list"].push_back(box_structure(s, 1));
        SimulationSpec spec;
        load_ok(spec, doc, input.c_str());
        ASSERT_EQ(spec.structures.size(), c.codes.size() + 1);
        EXPECT_EQ(spec.structures[0]->medium, 0);
        // The custom structures start at position 1, after the ordinary box.
        for (std::size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(spec.structures[i + 1]->medium, c.codes[i])
                << "structure " << c.str_indices[i];
    }
}

TEST(StructureList, ModalPecFrames) {
    const std::string prefix = MODAL_PEC_FRAME_PREFIX;
    struct Case {
        json name;
        bool frame;
    };
    // The name must begin with the complete prefix. The prefix alone is enough, one character less
    // is not, and a character in front of it spoils the match. A null name counts as no name.
    const Case cases[] = {
        {prefix + "0", true},
        {prefix, true},
        {prefix.substr(0, prefix.size() - 1), false},
        {"__ORVANE_MODAL_PEC_FRAME_0", false},
        {"x" + prefix + "0", false},
        {"", false},
        {nullptr, false},
    };
    json doc = base_spec();
    doc["medium_list"] = json::array({json{{"type", "PEC"}}});
    for (const Case& c : cases) {
        json s = box_structure(0, 0);
        s["name"] = c.name;
        doc["struct_list"].push_back(s);
    }
    doc["struct_list"].push_back(box_structure(0, 0)); // no name at all
    SimulationSpec spec;
    load_ok(spec, doc);
    ASSERT_EQ(spec.structures.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(spec.structures[i]->modal_pec_frame, cases[i].frame) << cases[i].name.dump();
    EXPECT_FALSE(spec.structures.back()->modal_pec_frame);
}

TEST(StructureList, DerivedFlagsSeeTheStructures) {
    // No medium is PEC or PMC: only the structures' own codes can set the flags.
    struct Case {
        std::int32_t mat_index;
        const char* pec_type;
        bool conformal, pmc;
    };
    // The special codes are written straight into mat_index. A PEC structure needs the conformal
    // method only when the pec method is PECConformal. PMC sets its own flag and background sets
    // none.
    for (const Case c : {Case{MEDIUM_PEC, "PECConformal", true, false},
                         Case{MEDIUM_PEC, "Staircasing", false, false},
                         Case{MEDIUM_PMC, "PECConformal", false, true},
                         Case{MEDIUM_BACKGROUND, "PECConformal", false, false}}) {
        json doc = base_spec();
        doc["subpixel_method"]["pec"]["type"] = c.pec_type;
        doc["struct_list"] = json::array({box_structure(0, c.mat_index)});
        SimulationSpec spec;
        load_ok(spec, doc);
        EXPECT_EQ(spec.needs_conformal, c.conformal) << c.mat_index << " " << c.pec_type;
        EXPECT_EQ(spec.has_pmc, c.pmc) << c.mat_index;
    }
}

TEST(StructureList, UnsupportedGeometryRejectsTheSimulation) {
    json torus = {{"type", "Torus"}, {"str_index", 5}, {"name", "ring"}, {"mat_index", 0}};
    json doc = base_spec();
    doc["medium_list"] = json::array({dielectric(2)});
    // The box comes first and can be built, so the empty list checked below shows that structures
    // loaded before the failure are dropped again.
    doc["struct_list"] = {box_structure(4, 0), torus, json{{"type", 1}}}; // the last is not read
    SimulationSpec spec;
    const auto r = load_document(spec, doc);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.error_output, "Error: unsupported or malformed geometry type 'Torus'.\n"
                              "Error loading structure index 5 (name='ring', type='Torus'): "
                              "unsupported or malformed geometry; rejecting simulation.\n");
    EXPECT_TRUE(spec.structures.empty());

    struct Case {
        json entry;
        std::string output;
    };
    // With no type at all, the two lines use different placeholders: the geometry reader prints
    // <missing> and the structure line prints <unknown>.
    json unnamed = {{"str_index", 3}, {"mat_index", 0}};
    // A null name is printed as empty, just like a missing one.
    json null_name = {{"type", "Torus"}, {"name", nullptr}, {"str_index", 8}, {"mat_index", 0}};
    // The faulty shape sits two levels down. The first line names the inner type, Torus, and the
    // second the type of the structure itself, Transformed.
    json group = json::parse(R"({"type": "Transformed", "name": "t", "str_index": 2,
        "mat_index": 0, "transform": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]],
        "geometry": {"type": "GeometryGroup", "geometries": [{"type": "Torus"}]}})");
    const Case cases[] = {
        {unnamed, "Error: unsupported or malformed geometry type '<missing>'.\n" +
                      rejection("3", "", "<unknown>")},
        {null_name,
         "Error: unsupported or malformed geometry type 'Torus'.\n" + rejection("8", "", "Torus")},
        {group, "Error: unsupported or malformed geometry type 'Torus'.\n" +
                    rejection("2", "t", "Transformed")},
    };
    for (const Case& c : cases) {
        doc["struct_list"] = json::array({c.entry});
        SimulationSpec other;
        const auto result = load_document(other, doc);
        EXPECT_EQ(result.status, -1);
        EXPECT_EQ(result.error_output, c.output);
    }
}

TEST(StructureList, EntriesThatWouldReadOutsideAnArrayAreRejected) {
    test::TempDir dir;
    const std::string input = dir.path("input.h5");
    write_custom_media(input, {4, 9});
    struct Case {
        const char* what;
        json entry;
        bool with_input;
        std::string output;
    };
    // The index 10 is above 9, the last custom value, so the search finds no entry.
    json custom_late = box_structure(10, 1);
    custom_late["name"] = "late";
    // Axes are numbered 0 to 2, so 3 is the first value past the end.
    json sheet = box_structure(6, 0);
    sheet["2dmaterial"] = true;
    sheet["normal_axis"] = 3;
    // The number of codes that may be used depends on the input: three JSON media and two custom
    // ones make 5 entries, so 5 is the first index out of range; without the input it is 3. The
    // value 65538 has to be checked before it is narrowed, because cut to 16 bits it would be 2, a
    // valid medium.
    const Case cases[] = {
        {"media index past the custom media", box_structure(3, 5), true,
         "Error: 'mat_index' 5 names no entry of the media list (5 entries).\n" +
             rejection("3", "", "Box")},
        {"media index past the JSON list without custom media", box_structure(3, 3), false,
         "Error: 'mat_index' 3 names no entry of the media list (3 entries).\n" +
             rejection("3", "", "Box")},
        {"negative index", box_structure(1, -1), true,
         "Error: 'mat_index' -1 is not a medium code.\n" + rejection("1", "", "Box")},
        {"beyond the 16-bit codes", box_structure(1, 65536 + 2), true,
         "Error: 'mat_index' 65538 is not a medium code.\n" + rejection("1", "", "Box")},
        {"custom structure beyond every custom index", custom_late, true,
         "Error: no custom medium for structure index 10.\n" + rejection("10", "late", "Box")},
        {"custom structure without custom media", box_structure(4, 1), false,
         "Error: no custom medium for structure index 4.\n" + rejection("4", "", "Box")},
        {"sheet normal axis", sheet, true,
         "Error: 2D material 'normal_axis' must be 0, 1 or 2, not 3.\n" +
             rejection("6", "", "Box")},
    };
    for (const Case& c : cases) {
        json doc = base_spec();
        doc["medium_list"] = {dielectric(2), json{{"type", "Custom"}}, dielectric(3)};
        doc["struct_list"] = json::array({c.entry});
        SimulationSpec spec;
        // A null path means that no custom media are loaded, although the JSON list still has its
        // Custom entry.
        const auto r = load_document(spec, doc, c.with_input ? input.c_str() : nullptr);
        EXPECT_EQ(r.status, -1) << c.what;
        EXPECT_EQ(r.error_output, c.output) << c.what;
        EXPECT_TRUE(spec.structures.empty()) << c.what;
    }
}

TEST(StructureList, JsonErrorsInAnEntryNameTheValueAndTheStructure) {
    struct Case {
        const char* what;
        json entry;
        const char* fragment;
        std::string line;
    };
    // Starts from a valid box with index 4 and the name slab and applies one change, so the
    // failure can only come from that change.
    auto box = [](auto mutate) {
        json e = box_structure(4, 0);
        e["name"] = "slab";
        mutate(e);
        return e;
    };
    // The structure's line must be printed even when the faulty value is one that the line itself
    // shows. An index that cannot be read becomes "?", and a name or type that is not a string
    // becomes <invalid>. A null type is printed as <unknown>, the same as a missing one. Values
    // that could be read are shown as they are.
    const Case cases[] = {
        {"missing str_index", box([](json& e) { e.erase("str_index"); }),
         "key 'str_index' not found", rejection("?", "slab", "Box")},
        {"str_index a string", box([](json& e) { e["str_index"] = "4"; }),
         "(/struct_list/0/str_index) type must be number, but is string",
         rejection("?", "slab", "Box")},
        {"name a number", box([](json& e) { e["name"] = 12; }),
         "(/struct_list/0/name) type must be string, but is number",
         rejection("4", "<invalid>", "Box")},
        {"missing mat_index", box([](json& e) { e.erase("mat_index"); }),
         "key 'mat_index' not found", rejection("4", "slab", "Box")},
        {"missing span", box([](json& e) { e.erase("y_span"); }), "key 'y_span' not found",
         rejection("4", "slab", "Box")},
        {"type a number", box([](json& e) { e["type"] = 2; }),
         "(/struct_list/0/type) type must be string, but is number",
         rejection("4", "slab", "<invalid>")},
        {"type null", box([](json& e) { e["type"] = nullptr; }),
         "(/struct_list/0/type) type must be string, but is null",
         rejection("4", "slab", "<unknown>")},
        {"public index a string", box([](json& e) { e["public_str_index"] = "a"; }),
         "(/struct_list/0/public_str_index) type must be number", rejection("4", "slab", "Box")},
        {"nested geometry",
         json::parse(R"({"type": "Transformed", "str_index": 1, "mat_index": 0, "transform":
            [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]],
            "geometry": {"type": "Sphere", "x_cent": 0, "y_cent": 0, "z_cent": 0}})"),
         "key 'radius' not found", rejection("1", "", "Transformed")},
    };
    for (const Case& c : cases) {
        json doc = base_spec();
        doc["medium_list"] = json::array({dielectric(2)});
        doc["struct_list"] = json::array({c.entry});
        SimulationSpec spec;
        const auto r = load_document(spec, doc);
        EXPECT_EQ(r.status, -1) << c.what;
        // The library's message must be the first thing printed, with no line of the geometry
        // reader ahead of it.
        EXPECT_EQ(r.error_output.find("[json.exception."), 0u) << c.what << ": " << r.error_output;
        EXPECT_NE(r.error_output.find(c.fragment), std::string::npos)
            << c.what << ": " << r.error_output;
        // Exactly the library's line, then the structure's.
        const std::size_t end = r.error_output.find('\n');
        // If there were no newline, npos + 1 would wrap to 0 and the whole text would be compared,
        // so the check would fail and not throw.
        EXPECT_EQ(r.error_output.substr(end + 1), c.line) << c.what;
    }
}

} // namespace
} // namespace orvane
