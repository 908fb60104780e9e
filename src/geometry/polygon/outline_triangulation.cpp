#include "geometry/polygon/outline_triangulation.hpp"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Constrained_triangulation_face_base_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_conformer_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <numeric>
#include <utility>

namespace orvane {

namespace {

constexpr std::uint32_t UNNUMBERED = std::numeric_limits<std::uint32_t>::max();

struct VertexInfo {
    std::uint32_t index = UNNUMBERED; // position in the result's vertex list
};

struct FaceInfo {
    int nesting = -1; // constraint edges crossed on the way from outside; -1: not reached yet
    bool inside() const { return nesting % 2 == 1; }
};

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<
    Kernel, CGAL::Triangulation_face_base_with_info_2<FaceInfo, Kernel>>;
using DataStructure = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Triangulation = CGAL::Constrained_Delaunay_triangulation_2<Kernel, DataStructure>;
using Face = Triangulation::Face_handle;

// Flood fill from the unbounded side: a face's nesting is the number of constraint edges crossed
// to reach it, so the faces with odd nesting lie inside the outline.
void mark_nesting(Triangulation& cdt) {
    std::vector<Face> border{cdt.infinite_face()};
    for (int level = 0; !border.empty(); ++level) {
        std::vector<Face> next;
        while (!border.empty()) {
            const Face start = border.back();
            border.pop_back();
            if (start->info().nesting != -1) continue;
            std::vector<Face> queue{start};
            start->info().nesting = level;
            while (!queue.empty()) {
                const Face f = queue.back();
                queue.pop_back();
                for (int i = 0; i < 3; ++i) {
                    const Face n = f->neighbor(i);
                    if (n->info().nesting != -1) continue;
                    if (cdt.is_constrained({f, i})) {
                        next.push_back(n);
                    } else {
                        n->info().nesting = level;
                        queue.push_back(n);
                    }
                }
            }
        }
        border = std::move(next);
    }
}

OutlineTriangulation triangulate(std::span<const Vec2> outline) {
    OutlineTriangulation result;
    result.vertices.assign(outline.begin(), outline.end());
    const std::size_t m = outline.size();
    if (m < 3) return result;

    // The vertices go in in spatial order: in outline order, a long run of collinear or cocircular
    // vertices (a finely sampled curve, an edge with many points on it) makes every insertion
    // flip the triangles of all the earlier ones.
    std::vector<Kernel::Point_2> points;
    points.reserve(m);
    for (const Vec2& p : outline) points.emplace_back(p.x, p.y);
    std::vector<std::size_t> order(m);
    std::iota(order.begin(), order.end(), std::size_t{0});
    using PointMap = CGAL::Pointer_property_map<Kernel::Point_2>::const_type;
    CGAL::spatial_sort(order.begin(), order.end(),
                       CGAL::Spatial_sort_traits_adapter_2<Kernel, PointMap>(
                           CGAL::make_property_map(std::as_const(points))));

    Triangulation cdt;
    std::vector<Triangulation::Vertex_handle> handles(m);
    Face hint;
    for (const std::size_t i : order) {
        handles[i] = cdt.insert(points[i], hint);
        hint = handles[i]->face();
        // A vertex that repeats another keeps the lower number.
        std::uint32_t& index = handles[i]->info().index;
        index = std::min(index, static_cast<std::uint32_t>(i));
    }
    for (std::size_t i = 0; i < m; ++i) {
        const auto& a = handles[(i + m - 1) % m];
        const auto& b = handles[i];
        if (a != b) cdt.insert_constraint(a, b);
    }
    if (cdt.dimension() < 2) return result; // no area: a point or a line
    CGAL::make_conforming_Delaunay_2(cdt);
    mark_nesting(cdt);

    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (!f->info().inside()) continue;
        std::array<std::uint32_t, 3> tri;
        for (int k = 0; k < 3; ++k) {
            VertexInfo& info = f->vertex(k)->info();
            if (info.index == UNNUMBERED) {
                // A point the triangulation added on a constraint edge.
                info.index = static_cast<std::uint32_t>(result.vertices.size());
                const auto& p = f->vertex(k)->point();
                result.vertices.push_back({p.x(), p.y()});
            }
            tri[static_cast<std::size_t>(k)] = info.index;
        }
        result.triangles.push_back(tri);
    }
    return result;
}

} // namespace

OutlineTriangulation triangulate_outline(std::span<const Vec2> outline) {
    OutlineTriangulation failed;
    try {
        return triangulate(outline);
    } catch (const Triangulation::Intersection_of_constraints_exception&) {
        failed.error = "edges of the outline cross";
    } catch (const std::exception& e) {
        failed.error = std::string("the triangulation failed: ") + e.what();
    } catch (...) {
        failed.error = "the triangulation failed";
    }
    return failed;
}

} // namespace orvane
