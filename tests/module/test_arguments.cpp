/*
 * Checks the conversion of Python call arguments, four paths and an integer scheme, into a C-style
 * argument vector that begins with the program name. The tests build tuples and dictionaries with
 * the Python C API, convert them through the fixture and compare the copied strings. When
 * conversion fails the vector is empty and a Python exception is pending, which the fixture's
 * error helper fetches and clears, so it has to be called after the failing conversion and once
 * for each failure.
 */
#include "module/arguments.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace orvane {
namespace {

class EntryArgumentsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The interpreter is started once for the suite and reused if it is already running; the
        // argument 0 keeps Python from installing its signal handlers.
        if (!Py_IsInitialized()) Py_InitializeEx(0);
    }
    // An exception left pending by one test would otherwise be seen by the next.
    void TearDown() override { PyErr_Clear(); }

    static PyObject* str(const char* s) { return PyUnicode_FromString(s); }

    // Converted argument vector as strings, or the error text.
    static std::vector<std::string> convert(PyObject* args, PyObject* kwargs) {
        // Takes over the caller's references to both objects. On failure the result stays empty
        // and the Python error stays set for error() to read.
        EntryArguments out;
        std::vector<std::string> v;
        if (convert_arguments(args, kwargs, out))
            for (const char* a : out.argv()) v.emplace_back(a);
        // The path texts live as long as the argument objects.
        Py_XDECREF(args);
        // The keyword dictionary may be null, which Py_XDECREF accepts.
        Py_XDECREF(kwargs);
        return v;
    }

    // Type name and message of the pending error.
    static std::pair<std::string, std::string> error() {
        // Fetching the exception also clears it and hands over a reference, so a second call
        // without a new failure returns two empty strings.
        PyObject* exc = PyErr_GetRaisedException();
        if (exc == nullptr) return {"", ""};
        // The name is copied before the exception is released, as the type object may depend on
        // it.
        std::string type = Py_TYPE(exc)->tp_name;
        PyObject* text = PyObject_Str(exc);
        std::string message = text ? PyUnicode_AsUTF8(text) : "";
        Py_XDECREF(text);
        Py_DECREF(exc);
        return {type, message};
    }
};

TEST_F(EntryArgumentsTest, PositionalKeywordAndMixedCallsGiveTheSameVector) {
    const std::vector<std::string> expected = {"gencoeffs", "a.json", "b.h5", "c.h5", "d.h5", "0"};
    EXPECT_EQ(convert(Py_BuildValue("(ssssi)", "a.json", "b.h5", "c.h5", "d.h5", 0), nullptr),
              expected);
    // The keywords are given in a different order from the vector, so the result must follow the
    // parameter order, not the dictionary's.
    EXPECT_EQ(convert(PyTuple_New(0), Py_BuildValue("{s:i,s:s,s:s,s:s,s:s}", "subpixel_scheme", 0,
                                                    "file_out", "d.h5", "json_file", "a.json",
                                                    "frequency_file", "c.h5", "hdf5_file", "b.h5")),
              expected);
    EXPECT_EQ(convert(Py_BuildValue("(ss)", "a.json", "b.h5"),
                      Py_BuildValue("{s:s,s:s,s:i}", "frequency_file", "c.h5", "file_out", "d.h5",
                                    "subpixel_scheme", 0)),
              expected);
}

TEST_F(EntryArgumentsTest, SchemeIsPassedOnAsDecimalText) {
    struct Case {
        int scheme;
        const char* text;
    };
    // Covers both ends of a 32-bit int. INT_MIN is used by name because 2147483648 does not fit an
    // int before the minus sign is applied.
    for (const Case c : {Case{1, "1"}, Case{-7, "-7"}, Case{2147483647, "2147483647"},
                         Case{INT_MIN, "-2147483648"}, Case{0, "0"}}) {
        const auto v = convert(Py_BuildValue("(ssssi)", "a", "b", "c", "d", c.scheme), nullptr);
        ASSERT_EQ(v.size(), 6u);
        EXPECT_EQ(v[5], c.text);
    }
}

TEST_F(EntryArgumentsTest, UnicodePathsArePassedAsUtf8) {
    const auto v =
        convert(Py_BuildValue("(ssssi)", "d\xc3\xa9j\xc3\xa0.json", "b", "c", "d", 2), nullptr);
    ASSERT_EQ(v.size(), 6u);
    // The two accented letters take two bytes each in UTF-8 and must come through unchanged.
    EXPECT_EQ(v[1], "d\xc3\xa9j\xc3\xa0.json");
}

TEST_F(EntryArgumentsTest, NonStringPathNamesTheFirstOffendingArgument) {
    EXPECT_TRUE(convert(Py_BuildValue("(sissi)", "a", 5, "c", "d", 0), nullptr).empty());
    EXPECT_EQ(error(), std::make_pair(std::string("TypeError"),
                                      std::string("Argument 'hdf5_file' must be a string.")));
    // Arguments 1 and 4 are both integers; the error names the first of them.
    EXPECT_TRUE(convert(Py_BuildValue("(isiii)", 1, "b", "c", 4, 0), nullptr).empty());
    EXPECT_EQ(error().second, "Argument 'json_file' must be a string.");
    // None is not taken as a missing path: it is rejected like any other object that is not a
    // string.
    EXPECT_TRUE(convert(Py_BuildValue("(sssOi)", "a", "b", "c", Py_None, 0), nullptr).empty());
    EXPECT_EQ(error().second, "Argument 'file_out' must be a string.");
}

TEST_F(EntryArgumentsTest, NulCharacterNamesTheArgumentInOrderWithTheTypeCheck) {
    // Each path is checked whole (its type, then its text) before the next one.
    EXPECT_TRUE(
        convert(Py_BuildValue("(s#issi)", "a\0b", Py_ssize_t{3}, 5, "c", "d", 0), nullptr).empty());
    // The second argument is an integer, yet the NUL in the first is what gets reported. The
    // explicit Py_ssize_t values match the width that "s#" reads from the variable arguments.
    EXPECT_EQ(error(), std::make_pair(
                           std::string("ValueError"),
                           std::string("Argument 'json_file' must not contain a NUL character.")));
    EXPECT_TRUE(
        convert(Py_BuildValue("(sis#si)", "a", 5, "c\0", Py_ssize_t{2}, "d", 0), nullptr).empty());
    // The reverse arrangement: the wrong type in the second path wins over the NUL in the third.
    EXPECT_EQ(error().second, "Argument 'hdf5_file' must be a string.");
}

TEST_F(EntryArgumentsTest, InterpreterErrorsPassThrough) {
    struct Case {
        PyObject* args;
        PyObject* kwargs;
        const char* type;
        const char* fragment;
    };
    // The cases are a float scheme, a missing argument, an unknown keyword and 1LL << 31 =
    // 2147483648, one more than an int can hold. The empty fragment of the last matches any text,
    // so there the exception type alone is tested.
    const Case cases[] = {
        {Py_BuildValue("(ssssd)", "a", "b", "c", "d", 1.5), nullptr, "TypeError", "integer"},
        {Py_BuildValue("(ssss)", "a", "b", "c", "d"), nullptr, "TypeError", "gencoeffs"},
        {Py_BuildValue("(ssssi)", "a", "b", "c", "d", 0), Py_BuildValue("{s:i}", "bogus", 1),
         "TypeError", "gencoeffs"},
        {Py_BuildValue("(ssssL)", "a", "b", "c", "d", 1LL << 31), nullptr, "OverflowError", ""},
    };
    for (const Case& c : cases) {
        // Each case gives up its references here, so its objects must not be used again
        // afterwards.
        EXPECT_TRUE(convert(c.args, c.kwargs).empty());
        const auto [type, message] = error();
        EXPECT_EQ(type, c.type);
        EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
    }
    // A lone surrogate cannot be encoded as UTF-8.
    PyObject* bad = PyUnicode_FromOrdinal(0xD800);
    ASSERT_NE(bad, nullptr);
    // The "N" format hands the reference to the tuple, so bad needs no release of its own.
    EXPECT_TRUE(convert(Py_BuildValue("(sNssi)", "a", bad, "c", "d", 0), nullptr).empty());
    EXPECT_EQ(error().first, "UnicodeEncodeError");
}

} // namespace
} // namespace orvane
