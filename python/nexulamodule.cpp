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

// The interpreter lock stays held: calls from several Python threads run one
// after another.
PyObject *cleanup(PyObject *, PyObject *args) {
    const char *smiles = nullptr;
    if (!PyArg_ParseTuple(args, "s", &smiles)) return nullptr;
    std::string result;
    try {
        Nexula nexula;
        nexula.beginSmiles(smiles);
        result = nexula.getCanForm();
    } catch (const std::logic_error &e) {
        PyErr_SetString(NexulaError, e.what());
        return nullptr;
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    } catch (const std::exception &e) {
        PyErr_SetString(NexulaError, e.what());
        return nullptr;
    } catch (...) {
        PyErr_SetString(NexulaError, "Nexula::cleanup failed with an unknown exception!");
        return nullptr;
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
