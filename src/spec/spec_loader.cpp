/*
 * Loads a simulation specification from a JSON file and an optional HDF5 file into one
 * SimulationSpec. The text is parsed into spec.document, which the readers then consult in an
 * order set by their needs: bounds and tolerances before the clipping planes, media before
 * structures, and both before the derived flags. Once the sources, monitors and absorbers are
 * read, the document is dropped. Inconsistent data goes to internal_error, while JSON errors are
 * printed and turned into the result -1.
 */
#include "spec/spec_loader.hpp"

#include "common/internal_error.hpp"
#include "common/json_values.hpp"
#include "common/large_array.hpp"
#include "geometry/tolerance.hpp"
#include "spec/media_loader.hpp"
#include "spec/structure_loader.hpp"
#include "spec/triangle_lists.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A medium has one eps_inf array, and its layout differs for these two kinds: nine tensor values,
// or three values per cell. A component of another kind beside them would have no layout of its
// own, so these kinds must cover all three components or none.
void check_medium_kinds(const MediumSpec& m) {
    for (const std::uint8_t whole : {KIND_CUSTOM, KIND_FULLY_ANISOTROPIC})
        if (m.any_kind(whole) && !m.all_kinds(whole)) internal_error();
}

namespace {

// Translates the method named for one material class into its code. The names are matched per
// class, so "PolarizedAveraging" is accepted for "dielectric" but under "metal" falls through to
// internal_error. For two of the methods it also sets an edge correction flag in spec.
std::int32_t method_code(const Json& methods, const char* cls, SimulationSpec& spec) {
    const Json& group = member(methods, cls);
    if (!has_member(group, "type") || !group.at("type").is_string()) internal_error();
    const std::string type = group.at("type").get<std::string>();
    const std::string name = cls;
    // Kept as a function so that the staircase member is looked up just for the volumetric method;
    // groups of other types need not have it.
    auto volumetric = [&]() {
        return to_bool(member(group, "staircase_normal_component"))
                   ? METHOD_VOLUMETRIC_STAIRCASE_NORMAL
                   : METHOD_VOLUMETRIC;
    };
    if (name == "dielectric") {
        if (type == "PolarizedAveraging") return METHOD_POLARIZED;
        if (type == "Staircasing") return METHOD_STAIRCASING;
        if (type == "ContourPathAveraging") return METHOD_CONTOUR_PATH;
    } else if (name == "metal") {
        if (type == "VolumetricAveraging") return volumetric();
        if (type == "Staircasing") return METHOD_STAIRCASING;
    } else if (name == "pec") {
        if (type == "Staircasing") return METHOD_STAIRCASING;
        if (type == "HeuristicPECStaircasing") return METHOD_HEURISTIC_STAIRCASING;
        if (type == "PECConformal") {
            // With any other PEC method this flag is not read and keeps its default of false.
            spec.pec_edge_correction = to_bool(member(group, "edge_singularity_correction"));
            return METHOD_PEC_CONFORMAL;
        }
    } else if (name == "lossy_metal") {
        if (type == "VolumetricAveraging") return volumetric();
        if (type == "Staircasing") return METHOD_STAIRCASING;
        if (type == "SurfaceImpedance") {
            spec.lossy_metal_edge_correction =
                to_bool(member(group, "edge_singularity_correction"));
            return METHOD_SURFACE_IMPEDANCE;
        }
    } else if (name == "pmc") {
        if (type == "Staircasing") return METHOD_STAIRCASING;
        if (type == "HeuristicPECStaircasing") return METHOD_HEURISTIC_STAIRCASING;
    }
    internal_error();
}

// Any string other than "+" gives -1.
int direction_sign(const Json& value) {
    return to_string(value) == "+" ? 1 : -1;
}

// The entries of a list that may also be given as an object (its values in key order).
template <typename F>
void for_each_entry(const Json& doc, const char* key, F&& f) {
    if (!has_value(doc, key)) return;
    const Json& list = doc.at(key);
    if (list.is_object() || list.is_array()) {
        std::size_t i = 0;
        for (const Json& entry : list) f(entry, i++);
        return;
    }
    // A value that is neither an object nor an array has no entries to visit; the result is
    // unused, and the call is there for the check that as_array makes.
    as_array(list);
}

std::array<double, 3> read_vec3(const Json& value) {
    return {to_double(element(value, 0)), to_double(element(value, 1)),
            to_double(element(value, 2))};
}

void read_sources(SimulationSpec& spec) {
    const Json& doc = spec.document;
    // Source times are matched to sources by position. The pointer stays null without the list,
    // and freq0 then keeps its default of 0.
    const Json* times =
        has_value(doc, "source_time_list") ? &as_array(doc.at("source_time_list")) : nullptr;
    // for_each_entry would also take an object, but its key order could not be matched with the
    // positions in source_time_list, so the sources must pass as an array first.
    if (has_value(doc, "sources")) as_array(doc.at("sources"));
    for_each_entry(doc, "sources", [&](const Json& entry, std::size_t i) {
        SourceSummary s;
        s.type = to_string(member(entry, "type"));
        if (times && i < times->size() && has_value((*times)[i], "freq0"))
            s.freq0 = to_float((*times)[i].at("freq0"));
        // The injection axis, direction and angle are kept for this source type alone; in other
        // summaries they stay at their defaults.
        if (s.type == "TFSF") {
            if (has_value(entry, "injection_axis"))
                s.injection_axis = to_float(entry.at("injection_axis"));
            if (has_value(entry, "direction")) s.direction = direction_sign(entry.at("direction"));
            if (has_value(entry, "angular_spec")) {
                const Json& angular = entry.at("angular_spec");
                s.fixed_angle =
                    has_value(angular, "type") && to_string(angular.at("type")) == "FixedAngleSpec";
            }
        }
        spec.sources.push_back(std::move(s));
    });
}

float number_or_bool(const Json& value) {
    return to_float(value);
}

void read_monitors(SimulationSpec& spec) {
    for_each_entry(spec.document, "monitor_list", [&](const Json& entry, std::size_t) {
        MonitorSummary m;
        if (has_value(entry, "name")) m.name = to_string(entry.at("name"));
        if (has_value(entry, "type")) m.type = to_string(entry.at("type"));
        if (has_value(entry, "colocate")) m.colocate = number_or_bool(entry.at("colocate"));
        if (has_value(entry, "size")) m.size = read_vec3(entry.at("size"));
        if (has_value(entry, "fields"))
            for (const Json& f : as_array(entry.at("fields"))) m.fields.push_back(to_string(f));
        if (has_value(entry, "far_field_approx"))
            m.far_field_approx = to_bool(entry.at("far_field_approx"));
        if (has_value(entry, "use_colocated_integration"))
            m.use_colocated_integration = number_or_bool(entry.at("use_colocated_integration"));
        // The presence of "freqs" separates two sorts of monitor: with it the apodization is read,
        // without it the start and stop times. The fields of the other sort stay 0.
        if (has_value(entry, "freqs")) {
            for (const Json& f : as_array(entry.at("freqs"))) m.freqs.push_back(to_float(f));
            if (has_value(entry, "apodization")) {
                const Json& apod = entry.at("apodization");
                if (has_value(apod, "start")) m.apodization_start = to_float(apod.at("start"));
                if (has_value(apod, "end")) m.apodization_end = to_float(apod.at("end"));
                if (has_value(apod, "width")) m.apodization_width = to_float(apod.at("width"));
            }
        } else {
            if (has_value(entry, "start")) m.start = to_float(entry.at("start"));
            // The end of the run is the default stop, so run_time must be read before the
            // monitors.
            m.stop = has_value(entry, "stop") ? to_float(entry.at("stop")) : spec.run_time;
        }
        spec.monitors.push_back(std::move(m));
    });
}

void read_absorbers(SimulationSpec& spec) {
    for_each_entry(spec.document, "internal_absorbers", [&](const Json& entry, std::size_t) {
        AbsorberSummary a;
        a.size = read_vec3(member(entry, "size"));
        // The axis is the one along which the absorber has zero thickness: size 0, 2, 2 gives axis
        // 0. It stays -1 when no size is exactly zero, and the highest such axis wins when several
        // are.
        for (int k = 0; k < 3; ++k)
            if (a.size[k] == 0.0) a.axis = k;
        a.direction = direction_sign(member(entry, "direction"));
        spec.absorbers.push_back(a);
    });
}

// Needs the periodic flags, the bounds and the axis tolerances to be set already. Unless both
// members are present, the planes keep their infinite, unapplied defaults.
void read_clip_bounds(SimulationSpec& spec) {
    const Json& doc = spec.document;
    if (!has_member(doc, "apply_extrusion_bounds") || !has_member(doc, "extrusion_clipping_bounds"))
        return;
    const Json& apply = doc.at("apply_extrusion_bounds");
    const Json& limits = doc.at("extrusion_clipping_bounds");
    ClipBounds& clip = spec.clip_bounds;
    for (int j = 0; j < 3; ++j) {
        // The file groups the flags by side and then by axis, while apply alternates min and max
        // per axis: the upper z flag, at [1][2] in the file, goes to slot 2 * 2 + 1 = 5.
        clip.apply[2 * j] = to_bool(element(element(apply, 0), j)) ? 1 : 0;
        clip.apply[2 * j + 1] = to_bool(element(element(apply, 1), j)) ? 1 : 0;
        clip.min[j] = to_double(element(element(limits, 0), j));
        clip.max[j] = to_double(element(element(limits, 1), j));
    }
    // The constructor computed the tolerances for infinite planes, so they must be renewed once
    // the planes have their values.
    clip.update_tolerances();
    // An axis cannot be both periodic and clipped.
    for (int j = 0; j < 3; ++j)
        if (spec.periodic[j] && (clip.applies_min(j) || clip.applies_max(j))) internal_error();
    for (int j = 0; j < 3; ++j) {
        const double t = spec.axis_tolerance[j];
        // A plane may lie outside the domain by no more than the axis tolerance, which leaves room
        // for rounding in the file's values.
        if (clip.applies_min(j) && clip.min[j] < spec.bounds_min[j] - t) internal_error();
        if (clip.applies_max(j) && clip.max[j] > spec.bounds_max[j] + t) internal_error();
        // Written as a negated comparison so that NaN is refused as well as equal or reversed
        // planes.
        if (clip.applies_min(j) && clip.applies_max(j) && !(clip.min[j] < clip.max[j]))
            internal_error();
    }
}

// Summarizes structures and media into flags. PEC and PMC can come from a structure's special code
// or from a component kind in the media list, so both are searched; a listed medium counts even if
// no structure uses it.
void derive_flags(SimulationSpec& spec) {
    bool pec_structure = false, pmc_structure = false;
    for (const auto& s : spec.structures) {
        pec_structure = pec_structure || s->medium == MEDIUM_PEC;
        pmc_structure = pmc_structure || s->medium == MEDIUM_PMC;
    }
    bool pec_medium = false, pmc_medium = false, lossy_medium = false, identifiers = false;
    for (const auto& m : spec.media) {
        pec_medium = pec_medium || m->any_kind(KIND_PEC);
        pmc_medium = pmc_medium || m->any_kind(KIND_PMC);
        lossy_medium = lossy_medium || m->any_kind(KIND_LOSSY_METAL);
        identifiers = identifiers || m->subpixel_identifier != 0;
    }
    // Conformal treatment takes both a method that asks for it and a material it applies to: PEC
    // with the conformal method, or lossy metal with surface impedance.
    spec.needs_conformal =
        (spec.pec_method == METHOD_PEC_CONFORMAL && (pec_structure || pec_medium)) ||
        (spec.lossy_metal_method == METHOD_SURFACE_IMPEDANCE && lossy_medium);
    spec.has_pmc = pmc_structure || pmc_medium;
    spec.has_subpixel_identifiers = identifiers;
}

// The optional "averaging" object; false, with a line on standard error, when it is malformed.
bool read_averaging(SimulationSpec& spec) {
    const Json& doc = spec.document;
    // The object is optional, so its absence is a success and both settings keep their default of
    // false.
    if (!has_member(doc, "averaging")) return true;
    const Json& averaging = doc.at("averaging");
    if (!averaging.is_object()) {
        std::fprintf(stderr, "Error: \"averaging\" must be an object with the members "
                             "\"geometry\" and \"tensor\".\n");
        return false;
    }
    // The loop goes over the members found rather than the two expected ones, so that an unknown
    // or misspelled name is reported instead of being ignored.
    for (const auto& [key, value] : averaging.items()) {
        if (key == "geometry") {
            const std::string geometry = value.is_string() ? value.get<std::string>() : "";
            if (geometry != "standard" && geometry != "exact") {
                std::fprintf(stderr, "Error: \"averaging\" member \"geometry\" must be "
                                     "\"standard\" or \"exact\".\n");
                return false;
            }
            spec.exact_geometry = geometry == "exact";
        } else if (key == "tensor") {
            if (!value.is_boolean()) {
                std::fprintf(stderr, "Error: \"averaging\" member \"tensor\" must be true or "
                                     "false.\n");
                return false;
            }
            spec.tensor_output = value.get<bool>();
        } else {
            std::fprintf(stderr,
                         "Error: \"averaging\" has no member \"%s\"; it takes \"geometry\" and "
                         "\"tensor\".\n",
                         key.c_str());
            return false;
        }
    }
    return true;
}

// The bytes of a specification file. A regular file's are read into a mapping of its own: a
// large block of the allocator's, once freed, would raise its threshold for new mappings and
// keep the rest of the run on its heap. Others (a pipe) are read as they come.
class SpecText {
public:
    // Reads through the stream's buffer, whose read errors (a directory) are thrown with their
    // cause, where the stream's own reads would only set its state.
    SpecText(std::ifstream& in, const char* path) {
        std::streambuf& file = *in.rdbuf();
        struct stat status {};
        if (::stat(path, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
            mapped_ = LargeArray<char>::uninitialised(static_cast<std::size_t>(status.st_size));
            // The file may have shrunk since its size was taken, so the length really read is kept
            // apart from the size of the mapping.
            length_ = static_cast<std::size_t>(file.sgetn(mapped_.data(), status.st_size));
            // sgetc looks at the next character without consuming it, so if the file did grow, the
            // loop below continues at the right place.
            if (file.sgetc() == std::streambuf::traits_type::eof()) return;
            // The file grew while it was read: the rest comes as from a pipe.
            plain_.assign(mapped_.data(), length_);
            // Emptied because view() chooses between the two stores by the size of the mapping.
            mapped_ = {};
        }
        char block[1 << 16];
        // The loop ends when a read delivers no bytes. A short block is appended with its real
        // length.
        while (const std::streamsize got = file.sgetn(block, sizeof block))
            plain_.append(block, static_cast<std::size_t>(got));
    }
    // The view points into this object, which must therefore outlive any use of it.
    std::string_view view() const {
        if (mapped_.size() > 0) return {mapped_.data(), length_};
        return plain_;
    }

private:
    LargeArray<char> mapped_;
    std::size_t length_ = 0;
    std::string plain_;
};

// The document of the text, with its triangle lists packed where they can be (see
// `pack_triangle_lists`); any error is that of the text as it stands.
Json parse_document(std::string_view text, std::uint64_t threads) {
    // The packed text is an attempt that may fail at three points: no packing, a parse error, or
    // lists that cannot be restored. In each case the result is discarded and the full text is
    // parsed below.
    if (std::optional<PackedText> packed = pack_triangle_lists(text, threads)) {
        try {
            Json doc = Json::parse(packed->text);
            if (restore_triangle_lists(doc, packed->lists)) return doc;
        } catch (const Json::exception&) {
        }
    }
    // Parsing the unpacked text makes the positions in an error message refer to the file as the
    // user wrote it.
    return Json::parse(text.begin(), text.end());
}

int load(SimulationSpec& spec, const char* json_path, const char* hdf5_path, double memory,
         std::uint64_t threads) {
    {
        // The block ends the life of the stream and the text as soon as the document is built, so
        // the file's bytes are not held while the media and structures load.
        std::ifstream in(json_path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "Error: cannot open simulation specification file '%s'.\n",
                         json_path);
            return -1;
        }
        const SpecText text(in, json_path);
        spec.document = parse_document(text.view(), threads);
    }
    const Json& doc = spec.document;

    spec.version = to_string(member(doc, "version"));
    spec.run_time = to_float(member(doc, "run_time"));
    spec.shutoff = to_float(member(doc, "shutoff"));
    spec.courant = to_float(member(doc, "courant"));
    spec.courant_scaling = to_float(member(doc, "courant_scaling"));
    const Json& symmetry = member(doc, "symmetry");
    for (int i = 0; i < 3; ++i) spec.symmetry[i] = to_int32(element(symmetry, i));

    const Json& methods = member(doc, "subpixel_method");
    // The specification is passed along because the PEC and lossy metal calls also store their
    // edge correction flags in it.
    spec.dielectric_method = method_code(methods, "dielectric", spec);
    spec.metal_method = method_code(methods, "metal", spec);
    spec.pec_method = method_code(methods, "pec", spec);
    spec.lossy_metal_method = method_code(methods, "lossy_metal", spec);
    spec.pmc_method = method_code(methods, "pmc", spec);
    if (!read_averaging(spec)) return -1;

    if (has_value(doc, "normalize_index"))
        spec.normalize_index = to_int32(doc.at("normalize_index"));
    spec.time_step = to_float(member(doc, "time_step"));
    spec.total_time_steps = to_int32(member(doc, "total_time_steps"));
    {
        const Json& axis = member(doc, "fixed_angle_axis");
        // The axis is read as a number and truncated toward zero before the range test, so 127.9
        // is accepted as 127 and 128 is refused. The test must come before the cast, which is
        // undefined for values outside int8, and its negated form refuses NaN too. The exception
        // is reported by load_specification like any JSON error.
        const double truncated = std::trunc(static_cast<double>(to_float(axis)));
        if (!(truncated >= -128.0 && truncated <= 127.0))
            throw Json::out_of_range::create(406, "number out of range for int8", &axis);
        spec.fixed_angle_axis = static_cast<std::int8_t>(truncated);
    }
    if (has_member(doc, "relax_courant")) spec.relax_courant = to_bool(doc.at("relax_courant"));

    const Json& dir = member(doc, "fixed_angle_dir");
    const Json& center = member(doc, "fixed_angle_center");
    const Json& periodic = member(doc, "periodic_boundary");
    const Json& bounds = member(doc, "simulation_bounds");
    for (int i = 0; i < 3; ++i) {
        // The angle vectors pass through to_float before they are widened, whereas the bounds
        // below are read directly as doubles.
        spec.fixed_angle_dir[i] = static_cast<double>(to_float(element(dir, i)));
        spec.fixed_angle_center[i] = static_cast<double>(to_float(element(center, i)));
        spec.periodic[i] = to_bool(element(periodic, i));
        spec.bounds_min[i] = to_double(element(element(bounds, 0), i));
        spec.bounds_max[i] = to_double(element(element(bounds, 1), i));
    }
    // Must follow the loop, which sets the bounds, and precede read_clip_bounds, which compares
    // with the axis tolerances.
    spec.update_domain();

    read_clip_bounds(spec);

    if (has_value(doc, "medium_list"))
        for (const Json& entry : as_array(doc.at("medium_list")))
            spec.media.push_back(load_medium(entry));
    // Taken before the custom media are appended, so it is also the index of the first custom
    // medium: with 3 list entries the custom media start at index 3.
    spec.json_media_count = spec.media.size();
    // A null path means a run without custom media, and the list then holds the JSON media alone.
    if (hdf5_path != nullptr) {
        CustomMedia custom = load_custom_media(hdf5_path, memory);
        for (auto& m : custom.media) spec.media.push_back(std::move(m));
        spec.custom_structure_indices = std::move(custom.structure_indices);
    }
    // Run after both sources are joined, so that JSON and custom media pass the same check.
    for (const auto& m : spec.media) check_medium_kinds(*m);

    // Structures are loaded once the domain, the clipping planes and the media are complete. On
    // failure the partly filled list is cleared before returning.
    if (load_structures(spec, threads) != 0) {
        spec.structures.clear();
        return -1;
    }
    // Waits for the structures and the media, since it scans both lists.
    derive_flags(spec);

    read_sources(spec);
    read_monitors(spec);
    read_absorbers(spec);
    // Everything is read: the document would only hold memory for the rest of the run.
    spec.document = Json();
    return 0;
}

} // namespace

// Returns 0 on success and -1 after a message on standard error. JSON exceptions from any stage of
// loading are caught here; other exceptions pass to the caller. After -1 the specification may be
// partly filled, because the stages write into it as they go.
int load_specification(SimulationSpec& spec, const char* json_path, const char* hdf5_path,
                       double memory, std::uint64_t threads) {
    try {
        return load(spec, json_path, hdf5_path, memory, threads);
    } catch (const Json::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::fflush(stderr);
        return -1;
    }
}

} // namespace orvane
