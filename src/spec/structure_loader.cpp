#include "spec/structure_loader.hpp"

#include "geometry/parser.hpp"

#include <cstdio>
#include <string>

namespace orvane {

namespace {

// The line that rejects a structure. It is also written after a JSON error inside the entry, so
// the fields are read leniently here: a "str_index" that is not an int32 shows as "?", and a
// "name" or "type" that is not a string as "<invalid>".
void report_rejected(const Json& entry) {
    std::string index = "?";
    try {
        if (has_member(entry, "str_index")) index = std::to_string(to_int32(entry.at("str_index")));
    } catch (const Json::exception&) {
    }
    std::string name;
    if (has_value(entry, "name"))
        name = entry.at("name").is_string() ? entry.at("name").get<std::string>() : "<invalid>";
    std::string type = "<unknown>";
    if (has_value(entry, "type"))
        type = entry.at("type").is_string() ? entry.at("type").get<std::string>() : "<invalid>";
    const std::string line = "Error loading structure index " + index + " (name='" + name +
                             "', type='" + type +
                             "'): unsupported or malformed geometry; rejecting simulation.\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void explain(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Turns the media index of `s` into the code the engine works with. `custom_start` is where the
// search of the custom-medium list begins; structures with custom media come in increasing
// "str_index" order. Returns false (after explaining) when the structure cannot be resolved.
bool resolve_medium(const SimulationSpec& spec, std::int32_t str_index, StructureSpec& s,
                    std::size_t& custom_start) {
    const std::int32_t m = s.medium;
    if (m < 0 || m > MEDIUM_NONE) {
        explain("Error: 'mat_index' " + std::to_string(m) + " is not a medium code.\n");
        return false;
    }
    if (m >= MEDIUM_BACKGROUND) return true; // a special code given directly
    if (static_cast<std::size_t>(m) >= spec.media.size()) {
        explain("Error: 'mat_index' " + std::to_string(m) + " names no entry of the media list (" +
                std::to_string(spec.media.size()) + " entries).\n");
        return false;
    }
    const MediumSpec& medium = *spec.media[static_cast<std::size_t>(m)];
    if (medium.all_kinds(KIND_PEC)) {
        s.medium = MEDIUM_PEC;
    } else if (medium.all_kinds(KIND_PMC)) {
        s.medium = MEDIUM_PMC;
    } else if (medium.all_kinds(KIND_CUSTOM)) {
        const auto& indices = spec.custom_structure_indices;
        std::size_t r = custom_start;
        while (r < indices.size() && indices[r] < str_index) ++r;
        if (r == indices.size()) {
            explain("Error: no custom medium for structure index " + std::to_string(str_index) +
                    ".\n");
            return false;
        }
        custom_start = r;
        s.medium = static_cast<std::int32_t>(spec.json_media_count + r);
    } else if (medium.is_vacuum()) {
        s.medium = MEDIUM_BACKGROUND;
    }
    return true;
}

// Loads one entry into `spec`; false when it is rejected (the caller writes the line).
bool add_structure(SimulationSpec& spec, const Json& entry, std::size_t& custom_start,
                   std::uint64_t threads) {
    LoadedStructure loaded = load_structure(entry, threads);
    if (!loaded.structure) return false;
    const std::int32_t public_index =
        has_member(entry, "public_str_index") ? to_int32(entry.at("public_str_index")) : -1;
    if (!resolve_medium(spec, loaded.str_index, *loaded.structure, custom_start)) return false;
    spec.public_str_index.push_back(public_index);
    spec.structures.push_back(std::move(loaded.structure));
    return true;
}

} // namespace

LoadedStructure load_structure(const Json& entry, std::uint64_t threads) {
    const std::string name = has_value(entry, "name") ? to_string(entry.at("name")) : "";
    LoadedStructure loaded;
    loaded.str_index = to_int32(member(entry, "str_index"));
    const std::int32_t m = to_int32(member(entry, "mat_index"));
    const GeometryParseOptions options{1.0, 1, threads};
    std::shared_ptr<Geometry> geometry = parse_geometry(entry, Transform::identity(), options);
    if (!geometry) return loaded;
    loaded.structure = std::make_shared<StructureSpec>();
    loaded.structure->geometry = std::move(geometry);
    loaded.structure->medium = m;
    loaded.structure->modal_pec_frame = name.starts_with(MODAL_PEC_FRAME_PREFIX);
    return loaded;
}

int load_structures(SimulationSpec& spec, std::uint64_t threads) {
    Json& doc = spec.document;
    if (!has_value(doc, "struct_list")) return 0;
    std::size_t custom_start = 0;
    as_array(doc.at("struct_list")); // reports a list that is no array
    for (Json& entry : doc.at("struct_list")) {
        bool added = false;
        try {
            added = add_structure(spec, entry, custom_start, threads);
        } catch (const Json::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        if (!added) {
            report_rejected(entry);
            return -1;
        }
        // Nothing reads an entry again: its triangle lists would only hold memory from here on.
        entry = Json();
    }
    return 0;
}

} // namespace orvane
