#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <string>

namespace orvane {

// The converted arguments of one `_gencoeffs` call. The path texts are the UTF-8 buffers that the
// interpreter keeps with the argument strings, valid while the call lasts.
struct EntryArguments {
    const char* paths[4] = {nullptr, nullptr, nullptr, nullptr};
    std::string scheme_text;

    // "gencoeffs", the four paths, the scheme text.
    std::array<const char*, 6> argv() const {
        return {"gencoeffs", paths[0], paths[1], paths[2], paths[3], scheme_text.c_str()};
    }
};

// Decimal text of a C int: the digits of its magnitude, "-" first when negative.
std::string decimal_text(int value);

// Parses the positional and keyword arguments of `_gencoeffs`. Returns false with the Python
// error set when they are unacceptable: a path that is not a string (TypeError) or that holds a
// NUL character (ValueError), checked argument by argument in order.
bool convert_arguments(PyObject* args, PyObject* kwargs, EntryArguments& out);

} // namespace orvane
