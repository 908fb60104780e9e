/*
 * Decodes a fuzz input into an HDF5 file, one record at a time, until the bytes run out.
 * write_encoded_file creates the file and passes a single Reader to write_record, which takes the
 * slot, the type and the shape in that order, then creates the object and fills it. Apart from the
 * file itself, the Reader's position is the only state carried from record to record, so taking
 * one byte more or less changes the meaning of everything after it. The first record to claim a
 * name keeps it.
 */
#include "hdf5_encoding.hpp"

#include "hdf5_writer.hpp"

#include "hdf5/hdf5_read.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace orvane::fuzz {

namespace {

// Datasets outside the custom-medium groups: {parent group, name}.
constexpr std::array<std::array<const char*, 2>, 9> TOP_SLOTS = {{
    {"grid", "x"},
    {"grid", "y"},
    {"grid", "z"},
    {"frequency", "freqs"},
    {"subdomains/a", "span_inds"},
    {"subdomains/b", "span_inds"},
    {"subdomains", "c"},
    {"custom_medium", "istr_ind"},
    {"", "grid"},
}};

constexpr std::array<const char*, 4> CUSTOM_GROUPS = {
    "custom_medium/custom_0000", "custom_medium/custom_0001", "custom_medium/custom_0007",
    "custom_medium/custom_12345"};

constexpr std::array<const char*, 46> CUSTOM_NAMES = {
    "inds_range",
    "eps_inf",
    "sigma",
    "subpixel",
    "subpixel_identifier",
    "dispersive",
    "pole_ar_x",
    "pole_ai_x",
    "pole_cr_x",
    "pole_ci_x",
    "pole_ar_y",
    "pole_ai_y",
    "pole_cr_y",
    "pole_ci_y",
    "pole_ar_z",
    "pole_ai_z",
    "pole_cr_z",
    "pole_ci_z",
    "modulation_frequency",
    "eps_modulate_amp_x",
    "eps_modulate_phi_x",
    "sigma_modulate_amp_x",
    "sigma_modulate_phi_x",
    "eps_modulate_amp_y",
    "eps_modulate_phi_y",
    "sigma_modulate_amp_y",
    "sigma_modulate_phi_y",
    "eps_modulate_amp_z",
    "eps_modulate_phi_z",
    "sigma_modulate_amp_z",
    "sigma_modulate_phi_z",
    "nonlinear_spec_numiters",
    "nonlinear_spec_freq0_set",
    "nonlinear_spec_freq0",
    "nonlinear_spec_n0_set",
    "nonlinear_spec_n0",
    "nonlinear_spec_chi3",
    "nonlinear_spec_n2",
    "nonlinear_spec_beta",
    "nonlinear_spec_tau",
    "nonlinear_spec_sigma",
    "nonlinear_spec_e_e",
    "nonlinear_spec_e_h",
    "nonlinear_spec_c_e",
    "nonlinear_spec_c_h",
    "clamp_sides",
};

// 9 + 4 * 46 = 193 slots, so one byte reaches them all and bytes 193 to 255 wrap round to slots 0
// to 62. Adding or moving a name in any of the tables changes what existing inputs decode to.
constexpr std::size_t SLOT_COUNT = TOP_SLOTS.size() + CUSTOM_GROUPS.size() * CUSTOM_NAMES.size();

struct Slot {
    std::string parent;
    const char* name;
};

// The top slots come first, then the names of one custom group after another. Byte 60 leaves c =
// 51: 51 / 46 = 1 picks custom_0001 and 51 % 46 = 5 picks "dispersive".
Slot slot_of(std::uint8_t byte) {
    const std::size_t s = byte % SLOT_COUNT;
    if (s < TOP_SLOTS.size()) return {TOP_SLOTS[s][0], TOP_SLOTS[s][1]};
    const std::size_t c = s - TOP_SLOTS.size();
    return {CUSTOM_GROUPS[c / CUSTOM_NAMES.size()], CUSTOM_NAMES[c % CUSTOM_NAMES.size()]};
}

// The bytes of the input, read front to back; zero once they have run out.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    void bytes(unsigned char* out, std::size_t n) {
        // With 2 bytes left and n = 4, two are copied and two zeroed. The position moves by the
        // bytes copied, not by n, so it never passes the end.
        const std::size_t take = std::min(n, size_ - std::min(at_, size_));
        if (take > 0) std::memcpy(out, data_ + at_, take);
        std::memset(out + take, 0, n - take);
        at_ += take;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

enum class Kind { plain, variable_string, group };

struct FileType {
    H5Type type;
    Kind kind = Kind::plain;
};

constexpr int TYPE_COUNT = 23;

// The predefined types belong to the library and cannot be changed or closed. A copy can be owned
// by a handle, and the string cases can resize it.
H5Type copied(hid_t type) {
    return H5Type(H5Tcopy(type));
}

H5Type enumeration(hid_t base, std::initializer_list<std::pair<const char*, long long>> members) {
    H5Type type(H5Tenum_create(base));
    const std::size_t size = H5Tget_size(base);
    for (const auto& [name, value] : members) {
        // Value 7 over a four-byte base is stored as 07 00 00 00; eight bytes hold the widest base
        // the loop can fill.
        unsigned char raw[8] = {};
        // Little-endian bases only, so the low bytes of the value are its encoding.
        for (std::size_t b = 0; b < size && b < 8; ++b)
            raw[b] = static_cast<unsigned char>(static_cast<unsigned long long>(value) >> (8 * b));
        H5Tenum_insert(type.get(), name, raw);
    }
    return type;
}

// Packs the members without padding, so the size is the plain sum: a four-byte "n" and an
// eight-byte "v" sit at offsets 0 and 4 in 12 bytes.
H5Type compound(std::initializer_list<std::pair<const char*, hid_t>> members) {
    std::size_t size = 0;
    for (const auto& member : members) size += H5Tget_size(member.second);
    H5Type type(H5Tcreate(H5T_COMPOUND, size));
    std::size_t offset = 0;
    for (const auto& [name, part] : members) {
        H5Tinsert(type.get(), name, offset, part);
        offset += H5Tget_size(part);
    }
    return type;
}

// TYPE_COUNT must stay one above the highest case label, so that exactly one remainder is left for
// the default.
FileType file_type(std::uint8_t byte) {
    switch (byte % TYPE_COUNT) {
    case 0: return {copied(H5T_STD_I8LE)};
    case 1: return {copied(H5T_STD_U8LE)};
    case 2: return {copied(H5T_STD_I16LE)};
    case 3: return {copied(H5T_STD_U16LE)};
    case 4: return {copied(H5T_STD_I32LE)};
    case 5: return {copied(H5T_STD_U32LE)};
    case 6: return {copied(H5T_STD_I64LE)};
    case 7: return {copied(H5T_STD_U64LE)};
    case 8: return {copied(H5T_IEEE_F32LE)};
    case 9: return {copied(H5T_IEEE_F64LE)};
    case 10: return {copied(H5T_STD_I32BE)};
    case 11: return {copied(H5T_IEEE_F32BE)};
    case 12: return {copied(H5T_IEEE_F64BE)};
    case 13: return {enumeration(H5T_STD_I8LE, {{"FALSE", 0}, {"TRUE", 1}})};
    case 14: return {enumeration(H5T_STD_U32LE, {{"off", 0}, {"on", 7}})};
    case 15: {
        H5Type type = copied(H5T_C_S1);
        H5Tset_size(type.get(), 4);
        return {std::move(type)};
    }
    case 16: {
        H5Type type = copied(H5T_C_S1);
        H5Tset_size(type.get(), H5T_VARIABLE);
        return {std::move(type), Kind::variable_string};
    }
    case 17: return {compound({{"r", H5T_IEEE_F32LE}, {"i", H5T_IEEE_F32LE}})};
    case 18: return {compound({{"n", H5T_STD_I32LE}, {"v", H5T_IEEE_F64LE}})};
    case 19: {
        H5Type type(H5Tcreate(H5T_OPAQUE, 2));
        H5Tset_tag(type.get(), "raw");
        return {std::move(type)};
    }
    case 20: return {copied(H5T_STD_B8LE)};
    case 21: {
        const hsize_t length[1] = {2};
        return {H5Type(H5Tarray_create2(H5T_IEEE_F32LE, 1, length))};
    }
    // Only remainder 22 arrives here, for example from byte 45. The type handle stays empty, so
    // callers must test the kind before using it.
    default: return {H5Type(), Kind::group};
    }
}

struct Shape {
    int rank = 0;
    bool null_space = false;
    bool chunked = false;
    bool declared_only = false; // extents far beyond the input, no data written
    hsize_t dims[3] = {1, 1, 1};

    // A scalar counts as one element, because the loop does not run at rank 0. A single zero
    // extent makes the whole count 0.
    hsize_t elements() const {
        if (null_space) return 0;
        hsize_t n = 1;
        for (int a = 0; a < rank; ++a) n *= dims[a];
        return n;
    }
};

Shape read_shape(Reader& in, const Hdf5Encoding& encoding) {
    const std::uint8_t bits = in.byte();
    Shape shape;
    shape.rank = bits & 3;
    shape.null_space = (bits & 4) != 0;
    shape.chunked = (bits & 8) != 0;
    shape.declared_only = encoding.large_extents && (bits & 16) != 0;
    // The extent bytes are taken even for a null dataspace, so the length of a record's header
    // depends on the rank bits alone.
    for (int a = 0; a < shape.rank; ++a) {
        const std::uint8_t d = in.byte();
        shape.dims[a] = shape.declared_only ? hsize_t{1} << (d % 34) : d;
    }
    // 200 x 100 shrinks to 100 x 100, 50 x 100 and then 50 x 50, which is 2500 values. At rank 0
    // the count is at most 1, so max_element never sees an empty range.
    if (!shape.declared_only)
        while (shape.elements() > MAX_ELEMENTS) {
            hsize_t* largest = std::max_element(shape.dims, shape.dims + shape.rank);
            *largest /= 2;
        }
    return shape;
}

H5Space dataspace(const Shape& shape) {
    if (shape.null_space) return H5Space(H5Screate(H5S_NULL));
    if (shape.rank == 0) return H5Space(H5Screate(H5S_SCALAR));
    return H5Space(H5Screate_simple(shape.rank, shape.dims, nullptr));
}

H5Plist creation_properties(const Shape& shape) {
    H5Plist list(H5Pcreate(H5P_DATASET_CREATE));
    // HDF5 accepts neither chunks on a scalar or null dataspace nor a chunk extent of zero, so
    // such shapes silently keep the default layout. Chunks are capped at 16 per axis and at the
    // extent itself: 50 x 10 gets 16 x 10.
    if (shape.chunked && shape.rank > 0 && !shape.null_space && shape.elements() > 0) {
        hsize_t chunk[3];
        for (int a = 0; a < shape.rank; ++a) chunk[a] = std::min<hsize_t>(shape.dims[a], 16);
        H5Pset_chunk(list.get(), shape.rank, chunk);
    }
    return list;
}

void write_record(hid_t file, Reader& in, const Hdf5Encoding& encoding) {
    const Slot slot = slot_of(in.byte());
    FileType type = file_type(in.byte());
    // The whole header is taken before any early return below. A record that is skipped leaves its
    // element bytes unread, and they are decoded as the next record.
    const Shape shape = read_shape(in, encoding);

    H5Group parent = ensure_group(file, slot.parent);
    if (!parent || member_exists(parent.get(), slot.name)) return;
    if (type.kind == Kind::group) {
        H5Group(H5Gcreate2(parent.get(), slot.name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        return;
    }
    const H5Space space = dataspace(shape);
    const H5Plist creation = creation_properties(shape);
    H5Dataset dataset(H5Dcreate2(parent.get(), slot.name, type.type.get(), space.get(),
                                 H5P_DEFAULT, creation.get(), H5P_DEFAULT));
    const hsize_t count = shape.elements();
    if (!dataset || shape.declared_only || count == 0) return;

    if (type.kind == Kind::variable_string) {
        // Both vectors get their full size up front, so the pointers into text stay valid until
        // the write. A zero among the three bytes ends that string early.
        std::vector<std::array<char, 4>> text(count);
        std::vector<const char*> pointers(count);
        for (hsize_t i = 0; i < count; ++i) {
            in.bytes(reinterpret_cast<unsigned char*>(text[i].data()), 3);
            text[i][3] = '\0';
            pointers[i] = text[i].data();
        }
        H5Dwrite(dataset.get(), type.type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, pointers.data());
        return;
    }
    const std::size_t element = H5Tget_size(type.type.get());
    // The same type serves as memory and file type, so the input bytes reach the file unconverted,
    // including invalid enum values and NaN patterns.
    std::vector<unsigned char> raw(count * element);
    in.bytes(raw.data(), raw.size());
    H5Dwrite(dataset.get(), type.type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, raw.data());
}

} // namespace

bool write_encoded_file(const std::string& path, const std::uint8_t* data, std::size_t size,
                        const Hdf5Encoding& encoding) {
    H5File file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    if (!file) return false;
    // An empty input gives a file without datasets. The single byte 0 still makes a full record:
    // the missing type, shape and element read as zero, giving a scalar 8-bit integer 0 at grid/x.
    Reader in(data, size);
    while (!in.done()) write_record(file.get(), in, encoding);
    return file.reset();
}

} // namespace orvane::fuzz
