/*
 * Linkage and visibility macros shared by every public header.
 *
 * Every public header wraps its declarations once in ZB_BEGIN_DECLS /
 * ZB_END_DECLS so that it compiles as C11 and as C++ with C linkage, and
 * marks each exported function or object with ZB_EXPORT.  The library is
 * built with hidden visibility by default: only names marked here are
 * visible to programs that load it.
 */
#ifndef ZKIT_API_H
#define ZKIT_API_H

#ifdef __cplusplus
#define ZB_BEGIN_DECLS extern "C" {
#define ZB_END_DECLS }
#else
#define ZB_BEGIN_DECLS
#define ZB_END_DECLS
#endif

#define ZB_EXPORT __attribute__((visibility("default")))

/* printf-style argument checking for the formatting entry points. */
#define ZB_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

#endif /* ZKIT_API_H */
