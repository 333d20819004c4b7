// The Python module Nexula: cleanup(smiles) returns the unique Kekule SMILES
// of the largest molecule of a SMILES string, neutralised and with its
// nitro-type groups pentavalent.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "python/nexula.h"
#include "python/zorbekwrapper.h"

#ifndef ZB_VERSION
#define ZB_VERSION "0"
#endif

namespace {

PyObject *NexulaError = nullptr;

// Why a request failed: the toolkit's error number (0 when it reported
// none) and the text that says why.
struct Failure {
    int code = 0;
    std::string reason;
};

// The reason of a failed request: the toolkit's message, else the class's
// own note (empty input), else nothing (the exception's text stands).
Failure failure_of(const Nexula &nexula) {
    Failure why;
    why.code = nexula.getLibraryErrorCode();
    why.reason = nexula.getLibraryErrorText();
    if (why.reason.empty() && !nexula.getErrorList().empty())
        why.reason = nexula.getErrorList().back();
    return why;
}

// Sets Nexula.error with `message` as its value and the failure's number and
// reason as its `code` (None when the toolkit reported none) and `reason`
// attributes; returns the null result.
PyObject *raise_error(const char *message, const Failure &why) {
    PyObject *exc = PyObject_CallFunction(NexulaError, "s", message);
    if (!exc) return nullptr;
    PyObject *code = why.code ? PyLong_FromLong(why.code) : (Py_INCREF(Py_None), Py_None);
    // (no copy of the message: this runs outside every handler of C++
    // exceptions, and a failed allocation here would end the interpreter)
    const char *text = why.reason.empty() ? message : why.reason.c_str();
    const size_t size = why.reason.empty() ? std::strlen(message) : why.reason.size();
    PyObject *reason = PyUnicode_DecodeUTF8(text, Py_ssize_t(size), "replace");
    if (code && reason && PyObject_SetAttrString(exc, "code", code) == 0 &&
        PyObject_SetAttrString(exc, "reason", reason) == 0)
        PyErr_SetObject(NexulaError, exc);
    Py_XDECREF(code);
    Py_XDECREF(reason);
    Py_DECREF(exc);
    return nullptr;
}

// The outcome of one cleaning request, carried out of the section that runs
// without the interpreter lock.
enum class Outcome { Done, Failed, Unknown, NoMemory };

// The first cleanups of a process make the library's one-time tables and
// registrations.  Made here, at the start-up, with the interpreter lock held
// (which a fork takes), no child can be forked while another thread is half
// way through one of them: the child would wait for ever for its end.  The
// inputs take the usual roads of a cleanup (fragments, charges, nitro-type
// groups, aromatic and fused rings, cages, stereo, isotopes); what they
// report is dropped.
void warm_up() {
    static const char *const kInputs[] = {
        "OCC", "CC(=O)[O-].[Na+]", "c1ccc2c(c1)cc[nH]2", "C[N+](=O)[O-]", "O=S(=O)(O)c1ccccc1Cl",
        "N[C@@H](C)C(=O)O", "F/C=C/Br", "C1CC2CCC1C2", "[2H]C(F)I", "OP(=O)(O)O", "C[n+]1ccccc1",
        "O=c1cc[nH]cc1", "CN1CCC23C4C1CC5=C2C(=C(C=C5)O)OC3C(C=C4)O", "C#N",
    };
    ZorbekWrapper::HeldDiagnostics held;
    for (const char *smiles : kInputs) {
        try {
            Nexula nexula;
            nexula.beginSmiles(smiles);
            (void)nexula.getCanForm();
        } catch (...) {
        }
    }
}

// A reference released when it goes, with the interpreter lock held.
struct OwnedRef {
    PyObject *object = nullptr;
    OwnedRef() = default;
    OwnedRef(const OwnedRef &) = delete;
    OwnedRef &operator=(const OwnedRef &) = delete;
    ~OwnedRef() { Py_XDECREF(object); }
};

// The most bytes of answer text a thread keeps room for between calls.
constexpr size_t kKeptAnswerRoom = size_t{1} << 16;

// The library works without the interpreter lock, so that calls from
// several Python threads run at once; the argument is read first and the
// Python error is raised once the lock is held again.  The toolkit's
// numbered diagnostics of a request are held back: a request that succeeds
// writes them to standard error, a failed one carries its reason in the
// exception.  The call comes with its arguments in the caller's array, no
// tuple made for it.
PyObject *cleanup(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    static const char *keywords[] = {"smiles", nullptr};
    const char *smiles = nullptr;
    size_t length = 0;
    // (the usual call, one str without a NUL and no keywords, is read
    // directly; anything else, and every error, takes the general parser
    // over the arguments put in a tuple and a dictionary of their own)
    if (!kwnames && nargs == 1 && PyUnicode_Check(args[0])) {
        Py_ssize_t size = 0;
        smiles = PyUnicode_AsUTF8AndSize(args[0], &size);
        length = static_cast<size_t>(size);
        if (!smiles || std::strlen(smiles) != length) {
            PyErr_Clear();
            smiles = nullptr;
        }
    }
    OwnedRef tuple, dict;
    if (!smiles) {
        tuple.object = PyTuple_New(nargs);
        if (!tuple.object) return nullptr;
        for (Py_ssize_t i = 0; i < nargs; i++) {
            Py_INCREF(args[i]);
            PyTuple_SET_ITEM(tuple.object, i, args[i]);
        }
        const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
        if (nkw) {
            dict.object = PyDict_New();
            if (!dict.object) return nullptr;
            for (Py_ssize_t i = 0; i < nkw; i++)
                if (PyDict_SetItem(dict.object, PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) < 0)
                    return nullptr;
        }
        if (!PyArg_ParseTupleAndKeywords(tuple.object, dict.object, "s:cleanup", const_cast<char **>(keywords),
                                         &smiles))
            return nullptr;
        length = std::strlen(smiles);
    }
    // (the text stays valid without the lock: the caller's array, or the
    // tuple or dictionary made here, holds the str, whose UTF-8 form is
    // immutable once made, until the call returns)
    // The toolkit's start-up is made with the interpreter lock held: a fork
    // takes that lock, so no child is made while another thread is half
    // way through the start-up (the child would wait for ever on its lock).
    if (!ZorbekWrapper::zorbekInitialized.load(std::memory_order_acquire)) {
        try {
            ZorbekWrapper::zorbekInit();
            warm_up();
        } catch (const std::bad_alloc &) {
            return PyErr_NoMemory();
        } catch (...) {
            return raise_error("Nexula::cleanup failed with an unknown exception!", Failure{});
        }
    }
    // (the answer goes into the calling thread's buffer, whose room stays
    // for its next call: the usual answer then needs no allocation; a
    // failure's message takes a string of its own)
    thread_local std::string answer;
    std::string result;
    Outcome outcome = Outcome::Done;
    Failure why;
    Py_BEGIN_ALLOW_THREADS
    try {
        ZorbekWrapper::HeldDiagnostics held;
        {
            Nexula nexula;
            try {
                nexula.beginSmiles(std::string_view(smiles, length));
                nexula.getCanForm(answer);
            } catch (...) {
                why = failure_of(nexula);
                throw;
            }
        }
        held.release();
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
            return raise_error(result.c_str(), why);
        case Outcome::Unknown:
            return raise_error("Nexula::cleanup failed with an unknown exception!", why);
        case Outcome::Done:
            break;
    }
    PyObject *text = PyUnicode_FromStringAndSize(answer.data(), static_cast<Py_ssize_t>(answer.size()));
    // (the room of a very large answer is not kept)
    if (answer.capacity() > kKeptAnswerRoom) std::string().swap(answer);
    return text;
}

PyDoc_STRVAR(cleanup_doc,
             "cleanup(smiles)\n--\n\n"
             "Cleanup a SMILES string: keep its largest molecule, neutralise it, write\n"
             "nitro-type groups pentavalent and return its unique Kekule SMILES.\n"
             "\n"
             "smiles -- the SMILES string (str); also accepted as a keyword.\n"
             "Returns the cleaned SMILES (str); equal structures give equal strings.\n"
             "Raises Nexula.error when the input cannot be decoded or cleaned: its\n"
             "text is the module's message, its `code` the toolkit's error number\n"
             "(None when the toolkit reported none) and its `reason` the message\n"
             "that says why, e.g. 204 and 'Unclosed ring descriptor 1.' for 'C1CC'.\n"
             "Raises TypeError unless given exactly one str, ValueError for a str\n"
             "holding a NUL character.");

PyMethodDef NexulaMethods[] = {
    {"cleanup", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(cleanup)),
     METH_FASTCALL | METH_KEYWORDS, cleanup_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyDoc_STRVAR(module_doc,
             "Cleaning of SMILES strings through the zorbek toolkit.\n"
             "\n"
             "cleanup(smiles) returns the unique Kekule SMILES of the largest molecule\n"
             "of a SMILES string, neutralised and with nitro-type groups pentavalent;\n"
             "it raises Nexula.error when the input cannot be cleaned.  Calls from\n"
             "several threads are safe.");

PyDoc_STRVAR(error_doc,
             "A SMILES string that cannot be cleaned.\n"
             "\n"
             "str(e) is the module's message; e.code is the toolkit's error number\n"
             "(None when the toolkit reported none) and e.reason the message that\n"
             "says why.");

PyModuleDef NexulaModule = {
    PyModuleDef_HEAD_INIT, "Nexula", module_doc, -1, NexulaMethods, nullptr, nullptr, nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_Nexula(void) {
    PyObject *module = PyModule_Create(&NexulaModule);
    if (!module) return nullptr;
    if (!NexulaError) {
        NexulaError = PyErr_NewExceptionWithDoc("Nexula.error", error_doc, nullptr, nullptr);
        // An instance raised by other code reads None for both attributes.
        if (NexulaError && (PyObject_SetAttrString(NexulaError, "code", Py_None) < 0 ||
                            PyObject_SetAttrString(NexulaError, "reason", Py_None) < 0))
            Py_CLEAR(NexulaError);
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
    if (PyModule_AddStringConstant(module, "__version__", ZB_VERSION) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
