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

Pole pole_from_entry(const Json& entry) {
    Pole p;
    p.a.emplace_back(to_float(element(entry, 0)), to_float(element(entry, 1)));
    p.c.emplace_back(to_float(element(entry, 2)), to_float(element(entry, 3)));
    return p;
}

void read_component(const Json& entry, MediumSpec& medium, int j, bool lossy_metal) {
    const Json& permittivity = member(entry, "permittivity");
    const Json& conductivity = member(entry, "conductivity");
    if (is_number_value(permittivity)) {
        medium.eps_inf[j] = to_float(permittivity);
        medium.sigma[j] = to_float(conductivity);
    } else {
        medium.eps_inf[j] = to_float(element(permittivity, j));
        medium.sigma[j] = to_float(element(conductivity, j));
    }
    const Json& poles = as_array(element(member(entry, "poles"), j));
    const std::size_t count = poles.size();
    if (count > 0 && lossy_metal) {
        // The last entry of the x list is the static surface term, the others surface poles.
        if (j != 0) return;
        medium.surface_z0 = to_float(element(poles[count - 1], 0));
        for (std::size_t p = 0; p + 1 < count; ++p)
            medium.surface_poles.push_back(pole_from_entry(poles[p]));
        return;
    }
    for (std::size_t p = 0; p < count; ++p) medium.poles[j].push_back(pole_from_entry(poles[p]));
}

} // namespace

std::shared_ptr<MediumSpec> load_medium(const Json& entry) {
    auto medium = std::make_shared<UniformMediumSpec>();
    const bool penetrable = has_value(entry, "penetrable") && to_bool(member(entry, "penetrable"));
    const std::string type = to_string(member(entry, "type"));
    if (type == "Medium" || type == "LossyMetal") {
        const bool lossy = type == "LossyMetal";
        for (int j = 0; j < 3; ++j) read_component(entry, *medium, j, lossy);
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
        medium->eps_inf.assign(9, 1.0f);
        medium->sigma.assign(9, 0.0f);
        for (int k = 0; k < 9; ++k) {
            medium->eps_inf[k] = to_float(element(permittivity, k));
            medium->sigma[k] = to_float(element(conductivity, k));
        }
    }
    if (has_value(entry, "nonlinear_spec")) {
        const Json& nl = member(entry, "nonlinear_spec");
        for (int k = 0; k < NL_COUNT; ++k)
            medium->nonlinear[k] = to_float(member(nl, NONLINEAR_KEYS[k]));
    }
    return medium;
}

namespace {

constexpr char COMPONENT_LETTERS[3] = {'x', 'y', 'z'};

std::string with_letter(const char* prefix, int j) {
    return std::string(prefix) + COMPONENT_LETTERS[j];
}

std::shared_ptr<CustomMediumSpec> load_custom_group(hid_t group) {
    auto medium = std::make_shared<CustomMediumSpec>();
    const std::vector<float> eps_inf = read_float_dataset(group, "eps_inf");
    const std::vector<float> sigma = read_float_dataset(group, "sigma");
    const std::vector<std::uint32_t> range = read_uint_dataset(group, "inds_range");
    const std::vector<bool> subpixel = read_bool_dataset(group, "subpixel");

    if (range.size() != 6) internal_error();
    std::uint64_t cells = 1;
    for (int a = 0; a < 3; ++a) {
        if (range[2 * a + 1] <= range[2 * a]) internal_error();
        if (range[2 * a] > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
            range[2 * a + 1] > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
            internal_error();
        medium->origin[a] = static_cast<std::int32_t>(range[2 * a]);
        medium->extent[a] = static_cast<std::int32_t>(range[2 * a + 1] - range[2 * a]);
        cells *= static_cast<std::uint64_t>(medium->extent[a]);
        // Positions are 32-bit and every component takes three values per cell.
        if (cells > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max() / 3))
            internal_error();
    }
    if (eps_inf.size() != 3 * cells || sigma.size() != 3 * cells) internal_error();
    medium->eps_inf = eps_inf;
    medium->sigma = sigma;

    if (subpixel.size() < 3) internal_error();
    for (int j = 0; j < 3; ++j) medium->subpixel[j] = subpixel[j];

    const std::vector<std::uint32_t> identifier = read_uint_dataset(group, "subpixel_identifier");
    if (identifier.empty()) internal_error();
    medium->subpixel_identifier = identifier[0];

    const std::vector<bool> dispersive = read_bool_dataset(group, "dispersive");
    if (dispersive.size() < 3) internal_error();
    for (int j = 0; j < 3; ++j) {
        if (!dispersive[j]) continue;
        const std::vector<float> ar = read_float_dataset(group, with_letter("pole_ar_", j).c_str());
        const std::vector<float> ai = read_float_dataset(group, with_letter("pole_ai_", j).c_str());
        const std::vector<float> cr = read_float_dataset(group, with_letter("pole_cr_", j).c_str());
        const std::vector<float> ci = read_float_dataset(group, with_letter("pole_ci_", j).c_str());
        if (ai.size() != ar.size() || cr.size() != ar.size() || ci.size() != ar.size())
            internal_error();
        if (ar.size() % cells != 0) internal_error();
        const std::size_t count = ar.size() / cells;
        for (std::size_t p = 0; p < count; ++p) {
            Pole pole;
            pole.a.resize(cells);
            pole.c.resize(cells);
            for (std::size_t q = 0; q < cells; ++q) {
                const std::size_t at = p * cells + q;
                pole.a[q] = Complex32(ar[at], ai[at]);
                pole.c[q] = Complex32(cr[at], ci[at]);
            }
            medium->poles[j].push_back(std::move(pole));
        }
    }

    if (member_exists(group, "modulation_frequency")) {
        const std::vector<float> mf = read_float_dataset(group, "modulation_frequency");
        for (std::size_t j = 0; j < 3 && j < mf.size(); ++j)
            medium->modulation_frequency[j] = mf[j];
    }
    for (int j = 0; j < 3; ++j) {
        if (!(std::fabs(medium->modulation_frequency[j]) >= EPS_ZERO)) continue;
        const std::string eps_amp = with_letter("eps_modulate_amp_", j);
        if (member_exists(group, eps_amp.c_str())) {
            const std::vector<float> amp = read_float_dataset(group, eps_amp.c_str());
            const std::vector<float> phi =
                read_float_dataset(group, with_letter("eps_modulate_phi_", j).c_str());
            if (phi.size() < amp.size()) internal_error();
            for (std::size_t q = 0; q < amp.size(); ++q)
                medium->eps_modulation[j].emplace_back(amp[q], phi[q]);
        }
        const std::string sigma_phi = with_letter("sigma_modulate_phi_", j);
        if (member_exists(group, sigma_phi.c_str())) {
            const std::vector<float> amp =
                read_float_dataset(group, with_letter("sigma_modulate_amp_", j).c_str());
            const std::vector<float> phi = read_float_dataset(group, sigma_phi.c_str());
            if (phi.size() < amp.size()) internal_error();
            for (std::size_t q = 0; q < amp.size(); ++q)
                medium->sigma_modulation[j].emplace_back(amp[q], phi[q]);
        }
    }

    if (member_exists(group, "nonlinear_spec_numiters")) {
        const std::vector<float> numiters = read_float_dataset(group, "nonlinear_spec_numiters");
        if (!numiters.empty()) medium->nonlinear[NL_NUMITERS] = numiters[0];
        if (std::fabs(medium->nonlinear[NL_NUMITERS]) > EPS_ZERO) {
            for (int k = 1; k < NL_COUNT; ++k) {
                const std::string name = std::string("nonlinear_spec_") + NONLINEAR_KEYS[k];
                if (!member_exists(group, name.c_str())) continue;
                const std::vector<float> value = read_float_dataset(group, name.c_str());
                if (!value.empty()) medium->nonlinear[k] = value[0];
            }
        }
    }

    if (member_exists(group, "clamp_sides")) {
        const std::vector<bool> clamp = read_bool_dataset(group, "clamp_sides");
        if (clamp.size() == 6)
            for (int s = 0; s < 6; ++s) medium->clamp[s] = clamp[s];
    }
    return medium;
}

} // namespace

CustomMedia load_custom_media(const char* hdf5_path) {
    CustomMedia result;
    H5File file = open_read_only(hdf5_path);
    if (!file || !member_exists(file.get(), "custom_medium")) return result;
    H5Group root(H5Gopen2(file.get(), "custom_medium", H5P_DEFAULT));
    if (!root || !member_exists(root.get(), "istr_ind")) return result;
    result.structure_indices = read_int_dataset(root.get(), "istr_ind");
    for (const std::int32_t k : result.structure_indices) {
        char name[32];
        std::snprintf(name, sizeof name, "custom_%04d", static_cast<int>(k));
        H5Group group(H5Gopen2(root.get(), name, H5P_DEFAULT));
        // Without its group the medium has no data, which the checks above reject.
        result.media.push_back(load_custom_group(group.get()));
    }
    return result;
}

} // namespace orvane
