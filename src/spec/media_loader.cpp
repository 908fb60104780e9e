/*
 * Builds media from two sources: entries of the JSON medium list become uniform media, and HDF5
 * groups become custom media with values for the cells of a box. The JSON path starts from the
 * vacuum defaults of a new medium, so a branch writes just what its type needs. The HDF5 path
 * reads the cell box first and derives from it the sizes that the large arrays are checked against
 * before they are kept. Data that disagrees with the box ends in internal_error, while a file
 * without custom media gives an empty result.
 */
#include "spec/media_loader.hpp"

#include "common/constants.hpp"
#include "common/internal_error.hpp"
#include "hdf5/hdf5_read.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace orvane {

namespace {

// Numbers 0 and 1 of the entry form the complex value of a, numbers 2 and 3 that of c. Both
// vectors get one element, because a medium of the JSON list holds one value per pole where a
// custom medium holds one per cell.
Pole pole_from_entry(const Json& entry) {
    Pole p;
    p.a.emplace_back(to_float(element(entry, 0)), to_float(element(entry, 1)));
    p.c.emplace_back(to_float(element(entry, 2)), to_float(element(entry, 3)));
    return p;
}

// Fills component j from the entry. Permittivity and conductivity may be single numbers shared by
// the three components, but the poles are a list per component in either form.
void read_component(const Json& entry, MediumSpec& medium, int j, bool lossy_metal) {
    const Json& permittivity = member(entry, "permittivity");
    const Json& conductivity = member(entry, "conductivity");
    // The form of the permittivity decides for both values: with a plain number the conductivity
    // is read as a plain number too, otherwise both are indexed by component.
    if (is_number_value(permittivity)) {
        medium.eps_inf[j] = to_float(permittivity);
        medium.sigma[j] = to_float(conductivity);
    } else {
        medium.eps_inf[j] = to_float(element(permittivity, j));
        medium.sigma[j] = to_float(element(conductivity, j));
    }
    const Json& poles = as_array(element(member(entry, "poles"), j));
    const std::size_t count = poles.size();
    // The poles of a lossy metal go to the surface terms, of which a medium has one set, so the
    // calls for y and z return without adding to it. An empty list leaves surface_z0 at 0.
    if (count > 0 && lossy_metal) {
        // The last entry of the x list is the static surface term, the others surface poles.
        if (j != 0) return;
        medium.surface_z0 = to_float(element(poles[count - 1], 0));
        // With three entries, entry 2 has just given surface_z0 and entries 0 and 1 become the
        // surface poles.
        for (std::size_t p = 0; p + 1 < count; ++p)
            medium.surface_poles.push_back(pole_from_entry(poles[p]));
        return;
    }
    for (std::size_t p = 0; p < count; ++p) medium.poles[j].push_back(pole_from_entry(poles[p]));
}

} // namespace

// The type picks the kinds and the values to read; PEC, PMC and Custom entries set the kinds and
// leave eps_inf and sigma at their defaults. The nonlinear values are read after the type
// branches, whichever was taken.
std::shared_ptr<MediumSpec> load_medium(const Json& entry) {
    auto medium = std::make_shared<UniformMediumSpec>();
    const bool penetrable = has_value(entry, "penetrable") && to_bool(member(entry, "penetrable"));
    const std::string type = to_string(member(entry, "type"));
    if (type == "Medium" || type == "LossyMetal") {
        const bool lossy = type == "LossyMetal";
        for (int j = 0; j < 3; ++j) read_component(entry, *medium, j, lossy);
        // A penetrable lossy metal keeps KIND_MEDIUM, although its surface terms have been read
        // like those of any other lossy metal.
        if (lossy && !penetrable)
            medium->kind = {KIND_LOSSY_METAL, KIND_LOSSY_METAL, KIND_LOSSY_METAL};
    } else if (type == "PEC") {
        medium->kind = {KIND_PEC, KIND_PEC, KIND_PEC};
    } else if (type == "PMC") {
        medium->kind = {KIND_PMC, KIND_PMC, KIND_PMC};
    } else if (type == "Custom") {
        medium->kind = {KIND_CUSTOM, KIND_CUSTOM, KIND_CUSTOM};
    } else if (type == "Anisotropic") {
        const Json& comp_types = member(entry, "comp_types");
        // One PEC or PMC component turns the whole medium into that kind and ends the loop, so the
        // first of them in x, y, z order wins. For example, Medium, PEC, PMC reads the x values
        // and then sets the three kinds to KIND_PEC.
        for (int j = 0; j < 3; ++j) {
            const std::string comp = to_string(element(comp_types, j));
            if (comp == "PEC") {
                medium->kind = {KIND_PEC, KIND_PEC, KIND_PEC};
                break;
            }
            if (comp == "PMC") {
                medium->kind = {KIND_PMC, KIND_PMC, KIND_PMC};
                break;
            }
            if (comp == "Medium") {
                medium->kind[j] = KIND_MEDIUM;
                read_component(entry, *medium, j, false);
            }
        }
    } else if (type == "FullyAnisotropic") {
        medium->kind = {KIND_FULLY_ANISOTROPIC, KIND_FULLY_ANISOTROPIC, KIND_FULLY_ANISOTROPIC};
        const Json& permittivity = member(entry, "permittivity");
        const Json& conductivity = member(entry, "conductivity");
        // The default vectors hold three values, so they must grow to nine before the loop writes
        // the tensor by index.
        medium->eps_inf.assign(9, 1.0f);
        medium->sigma.assign(9, 0.0f);
        for (int k = 0; k < 9; ++k) {
            medium->eps_inf[k] = to_float(element(permittivity, k));
            medium->sigma[k] = to_float(element(conductivity, k));
        }
    }
    if (has_value(entry, "nonlinear_spec")) {
        const Json& nl = member(entry, "nonlinear_spec");
        // Field k is stored under NONLINEAR_KEYS[k], so the key table and the NonlinearField enum
        // must keep the same order.
        for (int k = 0; k < NL_COUNT; ++k)
            medium->nonlinear[k] = to_float(member(nl, NONLINEAR_KEYS[k]));
    }
    return medium;
}

namespace {

constexpr char COMPONENT_LETTERS[3] = {'x', 'y', 'z'};

// For example, the prefix "pole_ar_" with j = 1 gives "pole_ar_y".
std::string with_letter(const char* prefix, int j) {
    return std::string(prefix) + COMPONENT_LETTERS[j];
}

// A read of the data refused before it began ends the run like any other inconsistency of the
// data (the reader has written why).
template <typename T>
std::vector<T> required(std::optional<std::vector<T>> values) {
    if (!values) internal_error();
    return std::move(*values);
}

// Reads the poles of component j from four flat datasets in which the cells of one pole lie
// together, pole after pole. The cell count must be above zero, which the box check in
// load_custom_group ensures before the division here.
void read_poles(hid_t group, int j, std::uint64_t cells, double memory, MediumSpec& medium) {
    const std::string names[4] = {with_letter("pole_ar_", j), with_letter("pole_ai_", j),
                                  with_letter("pole_cr_", j), with_letter("pole_ci_", j)};
    // A missing dataset gives no values (the library reports it), as a failed read would.
    std::optional<std::uint64_t> counts[4];
    // The four sizes are asked for before any values are read, so that the first one can set the
    // limit for all four reads.
    for (int k = 0; k < 4; ++k) counts[k] = dataset_count(group, names[k].c_str());
    const std::uint64_t count = counts[0].value_or(0);
    // The values must fill whole poles: with 4 cells, 8 values are two poles, while 10 values end
    // the run.
    if (count % cells != 0) internal_error();
    // Each position has one value in each of the four datasets, and the two coefficients.
    const ReadLimit limit{count, "the values of " + names[0], memory,
                          4 * sizeof(float) + 2 * sizeof(Complex32)};
    std::vector<float> parts[4];
    for (int k = 0; k < 4; ++k) {
        if (counts[k]) parts[k] = required(read_float_dataset(group, names[k].c_str(), limit));
        // A missing dataset leaves its part empty, which passes only when the first count is zero
        // as well. Equal lengths are what make the shared index below valid for the four parts.
        if (parts[k].size() != count) internal_error();
    }
    const std::size_t poles = count / cells;
    for (std::size_t p = 0; p < poles; ++p) {
        Pole pole;
        pole.a.resize(cells);
        pole.c.resize(cells);
        for (std::size_t q = 0; q < cells; ++q) {
            // With 4 cells, the value of pole 1 in cell 2 is at 1 * 4 + 2 = 6.
            const std::size_t at = p * cells + q;
            pole.a[q] = Complex32(parts[0][at], parts[1][at]);
            pole.c[q] = Complex32(parts[2][at], parts[3][at]);
        }
        medium.poles[j].push_back(std::move(pole));
    }
}

// One amplitude and one phase per cell, kept as pairs.
void read_modulation(hid_t group, const std::string& amp_name, const std::string& phi_name,
                     const ReadLimit& per_cell, std::vector<std::pair<float, float>>& pairs) {
    const std::vector<float> amp = required(read_float_dataset(group, amp_name.c_str(), per_cell));
    const std::vector<float> phi = required(read_float_dataset(group, phi_name.c_str(), per_cell));
    // The loop runs over the amplitudes, so a shorter phase list would be read past its end;
    // surplus phases are ignored.
    if (phi.size() < amp.size()) internal_error();
    for (std::size_t q = 0; q < amp.size(); ++q) pairs.emplace_back(amp[q], phi[q]);
}

std::shared_ptr<CustomMediumSpec> load_custom_group(hid_t group, double memory) {
    auto medium = std::make_shared<CustomMediumSpec>();
    // The cell box first: it bounds every dataset read after it.
    const std::vector<std::uint32_t> range =
        required(read_uint_dataset(group, "inds_range", {6, "a cell box", memory}));
    if (range.size() != 6) internal_error();
    std::uint64_t cells = 1;
    for (int a = 0; a < 3; ++a) {
        // The upper index is exclusive and must exceed the lower one, which also keeps the
        // unsigned difference below from wrapping. The range 2, 5 gives origin 2 and extent 3.
        if (range[2 * a + 1] <= range[2 * a]) internal_error();
        if (range[2 * a] > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
            range[2 * a + 1] > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
            internal_error();
        medium->origin[a] = static_cast<std::int32_t>(range[2 * a]);
        medium->extent[a] = static_cast<std::int32_t>(range[2 * a + 1] - range[2 * a]);
        // The product is checked after each axis, so it is at most 715827882 before the next
        // factor below 2^31 and cannot overflow 64 bits.
        cells *= static_cast<std::uint64_t>(medium->extent[a]);
        // Positions are 32-bit and every component takes three values per cell.
        if (cells > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max() / 3))
            internal_error();
    }
    const std::string box = "the " + std::to_string(cells) + " cells of its inds_range";
    const ReadLimit three_per_cell{3 * cells, box + " (three values each)", memory};
    medium->eps_inf = required(read_float_dataset(group, "eps_inf", three_per_cell));
    medium->sigma = required(read_float_dataset(group, "sigma", three_per_cell));
    // The limit bounds the reads from above; this test also refuses arrays that are too short for
    // position 3 * q + j of the last cell.
    if (medium->eps_inf.size() != 3 * cells || medium->sigma.size() != 3 * cells) internal_error();

    const std::vector<bool> subpixel = read_bool_prefix(group, "subpixel", 3);
    if (subpixel.size() < 3) internal_error();
    for (int j = 0; j < 3; ++j) medium->subpixel[j] = subpixel[j];

    const std::vector<std::uint32_t> identifier = read_uint_prefix(group, "subpixel_identifier", 1);
    if (identifier.empty()) internal_error();
    medium->subpixel_identifier = identifier[0];

    const std::vector<bool> dispersive = read_bool_prefix(group, "dispersive", 3);
    if (dispersive.size() < 3) internal_error();
    // Poles are read just for the flagged components, and the others keep an empty list.
    for (int j = 0; j < 3; ++j)
        if (dispersive[j]) read_poles(group, j, cells, memory, *medium);

    if (member_exists(group, "modulation_frequency")) {
        const std::vector<float> mf = read_float_prefix(group, "modulation_frequency", 3);
        // A dataset with fewer than three values leaves the remaining frequencies at 0, which the
        // loop below treats as unmodulated.
        for (std::size_t j = 0; j < mf.size(); ++j) medium->modulation_frequency[j] = mf[j];
    }
    // Each value read is kept as one half of a pair.
    const ReadLimit per_cell{cells, box, memory, sizeof(float) + sizeof(std::pair<float, float>)};
    for (int j = 0; j < 3; ++j) {
        // The negated comparison skips a NaN frequency along with those too close to zero.
        if (!(std::fabs(medium->modulation_frequency[j]) >= EPS_ZERO)) continue;
        const std::string eps_amp = with_letter("eps_modulate_amp_", j);
        if (member_exists(group, eps_amp.c_str()))
            read_modulation(group, eps_amp, with_letter("eps_modulate_phi_", j), per_cell,
                            medium->eps_modulation[j]);
        const std::string sigma_phi = with_letter("sigma_modulate_phi_", j);
        if (member_exists(group, sigma_phi.c_str()))
            read_modulation(group, with_letter("sigma_modulate_amp_", j), sigma_phi, per_cell,
                            medium->sigma_modulation[j]);
    }

    if (member_exists(group, "nonlinear_spec_numiters")) {
        const std::vector<float> numiters = read_float_prefix(group, "nonlinear_spec_numiters", 1);
        if (!numiters.empty()) medium->nonlinear[NL_NUMITERS] = numiters[0];
        // Without iterations the other nonlinear values are not read and stay 0. The loop starts
        // at 1 because index 0 is the iteration count itself.
        if (std::fabs(medium->nonlinear[NL_NUMITERS]) > EPS_ZERO) {
            for (int k = 1; k < NL_COUNT; ++k) {
                const std::string name = std::string("nonlinear_spec_") + NONLINEAR_KEYS[k];
                if (!member_exists(group, name.c_str())) continue;
                const std::vector<float> value = read_float_prefix(group, name.c_str(), 1);
                if (!value.empty()) medium->nonlinear[k] = value[0];
            }
        }
    }

    // Used only when it holds exactly six flags; otherwise it is not read.
    if (member_exists(group, "clamp_sides") && dataset_count(group, "clamp_sides") == 6u) {
        const std::vector<bool> clamp = read_bool_prefix(group, "clamp_sides", 6);
        if (clamp.size() == 6)
            for (int s = 0; s < 6; ++s) medium->clamp[s] = clamp[s];
    }
    return medium;
}

} // namespace

// The two lists of the result run in parallel: the medium at position n belongs to the structure
// index at position n. A repeated index loads its group again, giving a separate medium.
CustomMedia load_custom_media(const char* hdf5_path, double memory) {
    CustomMedia result;
    H5File file = open_read_only(hdf5_path);
    if (!file || !member_exists(file.get(), "custom_medium")) return result;
    // Declared after the file, so it is destroyed, and the group closed, before the file is.
    H5Group root(H5Gopen2(file.get(), "custom_medium", H5P_DEFAULT));
    if (!root || !member_exists(root.get(), "istr_ind")) return result;
    // Every value becomes a medium of its own; a list refused for its size gives no media, as one
    // that cannot be read does.
    const ReadLimit list{std::numeric_limits<std::uint64_t>::max(), "the run", memory,
                         sizeof(std::int32_t) + sizeof(CustomMediumSpec)};
    result.structure_indices =
        read_int_dataset(root.get(), "istr_ind", list).value_or(std::vector<std::int32_t>{});
    for (const std::int32_t k : result.structure_indices) {
        char name[32];
        // Index 7 gives "custom_0007". The longest 32-bit value takes 11 characters, so 32 bytes
        // are enough for any index.
        std::snprintf(name, sizeof name, "custom_%04d", static_cast<int>(k));
        H5Group group(H5Gopen2(root.get(), name, H5P_DEFAULT));
        // Without its group the medium has no data, which the checks above reject.
        result.media.push_back(load_custom_group(group.get(), memory));
    }
    return result;
}

} // namespace orvane
