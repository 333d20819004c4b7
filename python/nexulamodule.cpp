// The Python module Nexula: cleanup(smiles) returns the unique Kekule SMILES
// of the largest molecule of a SMILES string, neutralised and with its
// nitro-type groups pentavalent.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "python/nexula.h"

namespace {

PyObject *NexulaError = nullptr;

// The outcome of one cleaning request, carried out of the section that runs
// without the interpreter lock.
enum class Outcome { Done, Failed, Unknown, NoMemory };

// The library works without the interpreter lock, so that calls from
// several Python threads run at once; the argument is copied first and the
// Python error is raised once the lock is held again.
PyObject *cleanup(PyObject *, PyObject *args) {
    const char *smiles = nullptr;
    if (!PyArg_ParseTuple(args, "s", &smiles)) return nullptr;
    std::string input, result;
    try {
        input = smiles;
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    }
    Outcome outcome = Outcome::Done;
    Py_BEGIN_ALLOW_THREADS
    try {
        Nexula nexula;
        nexula.beginSmiles(input);
        result = nexula.getCanForm();
    } catch (const std::bad_alloc &) {
        outcome = Outcome::NoMemory;
    } catch (const std::exception &e) {
        outcome = Outcome::Failed;
        try {
            result = e.what();
        } catch (...) {
            outcome = Outcome::NoMemory;
        }
    } catch (...) {
        outcome = Outcome::Unknown;
    }
    Py_END_ALLOW_THREADS
    switch (outcome) {
        case Outcome::NoMemory:
            return PyErr_NoMemory();
        case Outcome::Failed:
            PyErr_SetString(NexulaError, result.c_str());
            return nullptr;
        case Outcome::Unknown:
            PyErr_SetString(NexulaError, "Nexula::cleanup failed with an unknown exception!");
            return nullptr;
        case Outcome::Done:
            break;
    }
    return Py_BuildValue("s", result.c_str());
}

PyMethodDef NexulaMethods[] = {
    {"cleanup", cleanup, METH_VARARGS, "Cleanup a SMILES string"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef NexulaModule = {
    PyModuleDef_HEAD_INIT, "Nexula", nullptr, -1, NexulaMethods, nullptr, nullptr, nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_Nexula(void) {
    PyObject *module = PyModule_Create(&NexulaModule);
    if (!module) return nullptr;
    if (!NexulaError) {
        NexulaError = PyErr_NewException("Nexula.error", nullptr, nullptr);
        if (!NexulaError) {
            Py_DECREF(module);
            return nullptr;
        }
    }
    Py_INCREF(NexulaError);
    if (PyModule_AddObject(module, "error", NexulaError) < 0) {
        Py_DECREF(NexulaError);
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
