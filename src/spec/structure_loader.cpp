#include "spec/structure_loader.hpp"

#include "common/json_values.hpp"

#include <cstdio>

namespace orvane {

int load_structures(SimulationSpec& spec) {
    const Json& doc = spec.document;
    if (!has_value(doc, "struct_list")) return 0;
    const Json& list = as_array(doc.at("struct_list"));
    if (list.empty()) return 0;
    // Geometry parsing is not part of this build yet.
    std::fprintf(stderr,
                 "Error: this build cannot load structures; \"struct_list\" must be empty "
                 "(it has %zu entries); rejecting simulation.\n",
                 list.size());
    std::fflush(stderr);
    return -1;
}

} // namespace orvane
