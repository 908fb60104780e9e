#include "driver/driver.hpp"
#include "module/arguments.hpp"

#include <hdf5.h>

#include <cstdio>
#include <exception>

namespace {

PyObject* gencoeffs_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    orvane::EntryArguments arguments;
    if (!orvane::convert_arguments(args, kwargs, arguments)) return nullptr;
    int result = 1;
    // No C++ exception may leave through the interpreter.
    try {
        const auto argv = arguments.argv();
        result = orvane::gencoeffs(argv.data());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        std::fflush(stderr);
        result = 1;
    } catch (...) {
        std::fputs("Error: unexpected failure.\n", stderr);
        std::fflush(stderr);
        result = 1;
    }
    if (result != 0) {
        PyErr_SetString(PyExc_RuntimeError, "Error generating permittivity distribution.");
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef module_methods[] = {
    {"_gencoeffs", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(gencoeffs_entry)),
     METH_VARARGS | METH_KEYWORDS,
     // The interpreter takes the first two lines as the text signature that inspect.signature
     // reads; __doc__ is the rest.
     "_gencoeffs($module, /, json_file, hdf5_file, frequency_file, file_out, subpixel_scheme)\n"
     "--\n\n"
     "Run local subpixel gencoeffs."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef module_definition = {PyModuleDef_HEAD_INIT,
                                 "orvane_extras._isolated_extension",
                                 "Subprocess-only feature extension for Orvane extras.",
                                 -1,
                                 module_methods,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};

} // namespace

PyMODINIT_FUNC PyInit__isolated_extension() {
    // The library's clean-up at process exit crashes on a file whose close failed (a write past a
    // file size limit or onto a full disk), which would turn the run's RuntimeError into a crash
    // of the process. Every object of a run is closed by its handle before the call returns, so
    // that clean-up has nothing to do; it must be declined before the first library call.
    H5dont_atexit();
    return PyModule_Create2(&module_definition, 1013);
}
