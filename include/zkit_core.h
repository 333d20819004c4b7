/*
 * The runtime foundation and the property engine.
 *
 * This header is the table of contents of the toolkit's runtime (strings,
 * numbers, paths, hash tables, threads, timeouts, settings, start-up) and of
 * its property engine (definitions, the database, lookup, slot status,
 * computation, parameters, aliases and filters).  Each section lists the
 * access routines of one module in the order a caller uses them.
 */
#ifndef ZKIT_CORE_H
#define ZKIT_CORE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include "zkit_api.h"
#include "zkit_malloc.h"
#include "zkit_errfunc.h"
#include "zkit_enum.h"

ZB_BEGIN_DECLS

/* ---- string primitives (zkit_string) ---------------------------------------
 * Comparison, search, copying and classification of texts; NULL-tolerant.
 */


/* ---- number parsing and formatting (zkit_string) ---------------------------
 * Integer and floating-point parsing, ranges, checks and formatting.
 */


/* ---- URL, UTF-8 and mark-up codecs (zkit_string) ---------------------------
 * URL and data-URI coding, UTF-8, formulas, RTF and HTML.
 */


/* ---- string arrays, splitting and tokens (zkit_string) ---------------------
 * One-allocation string arrays, list splitting, options and line readers.
 */


/* ---- paths and search-path lists (zkit_string) -----------------------------
 * Path resolution, canonicalisation and the search-path lists.
 */


/* ---- phonetic keys, pattern matching and string hashes (zkit_string) -------
 * Phonetic keys, soundex, LIKE patterns and text hashes.
 */


/* ---- string editing, quoting and escaping (zkit_string) --------------------
 * Quoting, unquoting, escaping and in-place editing.
 */


/* ---- generic hash table (zkit_htab) ----------------------------------------
 * Chained hash tables with owned or borrowed keys and values.
 */


/* ---- thread slots and lock wrappers (zkit_threads) -------------------------
 * The 25 computation slots and the mutex and read-write lock wrappers.
 */


/* ---- random numbers and bit vectors (zkit_math) ----------------------------
 * Per-slot random-number states and small bit sets.
 */


/* ---- vector and matrix math (zkit_math) ------------------------------------
 * Vec3 and 3x3/4x4 matrices.
 */


/* ---- multiplexed timeouts and interrupts (zkit_timer) ----------------------
 * The timeout queue over the real-time and CPU-time clocks.
 */


/* ---- global control record and settings (zkit_global) ----------------------
 * globcontrol: settings, switches, paths, the property database, slots.
 */


/* ---- library start-up and shutdown (zkit_init) -----------------------------
 * ZBinit and ZBshutdown.
 */


/* ---- script-interpreter substitutes (zkit_interp, zkit_notcl) --------------
 * Handle decoding and the autoload hooks.
 */


/* ---- system utilities (zkit_util) ------------------------------------------
 * String tables, sorting helpers, hashes, processes and sockets.
 */


/* ---- asynchronous property computation -------------------------------------
 * Worker threads that compute properties in the background.
 */


/* ---- XDR stream back ends --------------------------------------------------
 * Extra XDR streams over memory and files.
 */


/* ---- object swap store (zkit_swap) -----------------------------------------
 * Swapping objects to scratch files.
 */


/* ---- debug dumps (zkit_debug) ----------------------------------------------
 * Label texts and dumps of objects for messages and traces.
 */


/* ---- file and stream services (io) -----------------------------------------
 * File buffers, Base64, URL and temporary-directory helpers.
 */


/* ---- property definitions (zkit_pbase) -------------------------------------
 * Property definition records, their locks and dependencies.
 */


/* ---- property database and lookup (zkit_pbase, zkit_find) ------------------
 * The database of definitions, the built-in table and name lookup.
 */


/* ---- access records, slot status and values (zkit_pstatus) -----------------
 * PropAccess, slot descriptors and their status bits.
 */


/* ---- on-demand computation (zkit_pbase) ------------------------------------
 * ZBneed and its variants.
 */


/* ---- computation parameters (zkit_param) -----------------------------------
 * Name-value parameter lists of definitions and thread slots.
 */


/* ---- property aliases (zkit_palias) ----------------------------------------
 * Alternative names of properties.
 */


/* ---- registration ids and documentation slots (zkit_regid, zkit_doc) -------
 * Registration ids, qualified names and documentation entries.
 */


/* ---- filters (zkit_filter) -------------------------------------------------
 * Filter records and the built-in filter table.
 */


/* ---- property definition files (zkit_io) -----------------------------------
 * The keyword-record engine and definition files.
 */


ZB_END_DECLS

#endif /* ZKIT_CORE_H */
