/*
 * Turns the Python arguments of one call into the C strings the driver takes. Failures leave as a
 * false return with the Python error set.
 */
#include "module/arguments.hpp"

#include <cstdint>
#include <cstring>
#include <exception>

namespace orvane {

std::string decimal_text(int value) {
    // The magnitude of INT_MIN does not fit an int.
    std::int64_t magnitude = value;
    const bool negative = magnitude < 0;
    if (negative) magnitude = -magnitude;
    std::string digits;
    // The body runs at least once, so 0 yields "0". Digits come lowest first and go in front: 305
    // grows as 5, 05, 305.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude > 0);
    if (negative) digits.insert(digits.begin(), '-');
    return digits;
}

bool convert_arguments(PyObject* args, PyObject* kwargs, EntryArguments& out) {
    static const char* const keywords[] = {"json_file", "hdf5_file",       "frequency_file",
                                           "file_out",  "subpixel_scheme", nullptr};
    PyObject* objects[4] = {nullptr, nullptr, nullptr, nullptr};
    int scheme = 0;
    // The paths are taken as plain objects so that the checks below can name the offending
    // argument. The references are borrowed and need no release.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOi:gencoeffs", const_cast<char**>(keywords),
                                     &objects[0], &objects[1], &objects[2], &objects[3], &scheme))
        return false;
    for (int i = 0; i < 4; ++i) {
        if (!PyUnicode_Check(objects[i])) {
            PyErr_Format(PyExc_TypeError, "Argument '%s' must be a string.", keywords[i]);
            return false;
        }
        Py_ssize_t length = 0;
        const char* text = PyUnicode_AsUTF8AndSize(objects[i], &length);
        // The interpreter has already set the error, for example for a lone surrogate that has no
        // UTF-8 form.
        if (text == nullptr) return false;
        // The driver takes C strings: a NUL inside the path would cut it short.
        if (std::strlen(text) != static_cast<std::size_t>(length)) {
            PyErr_Format(PyExc_ValueError, "Argument '%s' must not contain a NUL character.",
                         keywords[i]);
            return false;
        }
        out.paths[i] = text;
    }
    // Growing the string may throw, and the caller runs this function outside its own try block.
    try {
        out.scheme_text = decimal_text(scheme);
    } catch (const std::exception&) {
        PyErr_NoMemory();
        return false;
    }
    return true;
}

} // namespace orvane
