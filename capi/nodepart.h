// SPDX-License-Identifier: MIT
/* nodepart from C: node sets in hostlist notation and ClusterShell's group configuration, over
 * the same library as nodepart-nodeset (libnodepart.so, pkg-config module nodepart-c).
 *
 * Every call returns a nodepart_status, NODEPART_OK (0) on success; on failure its outputs are
 * left as they were and, when `message` is not NULL, *message is a text the caller frees with
 * nodepart_message_free (NULL on success, or when even the message could not be allocated).
 * Nothing is thrown across this interface; out of memory is NODEPART_ERR_NO_MEMORY.
 *
 * Handles are opaque and owned by the caller, who frees each with its free function. A handle is
 * used by one thread at a time; distinct handles may be used at once. A resolver given to a parse
 * is in use for that call (it caches its sources' answers).
 *
 * Texts are NUL-terminated bytes. A text written into a caller's buffer follows snprintf: at most
 * size - 1 bytes and a NUL, *needed the whole text's length without the NUL; a buffer too short
 * gets the text cut there and NODEPART_ERR_BUFFER_TOO_SMALL. The guide: docs/c.md. */
#ifndef NODEPART_H_
#define NODEPART_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library is built with hidden symbols; these are its exports. */
#if defined(__GNUC__)
#define NODEPART_API __attribute__((visibility("default")))
#else
#define NODEPART_API
#endif

typedef enum nodepart_status {
  NODEPART_OK = 0,
  NODEPART_ERR_INVALID_ARGUMENT = 1, /* a NULL handle or pointer, an unknown operation */
  NODEPART_ERR_PARSE = 2,            /* a malformed expression: the message and its offset */
  NODEPART_ERR_NOT_A_NAME = 3,       /* a text that is not a single node name */
  NODEPART_ERR_LIMIT = 4,            /* past the library's limits (names, numbers, depth) */
  NODEPART_ERR_BUFFER_TOO_SMALL = 5, /* the text is cut; *needed is its whole length */
  NODEPART_ERR_OUT_OF_RANGE = 6,     /* an index past the last name */
  NODEPART_ERR_UNKNOWN_SOURCE = 7,   /* no such group source, or no default one */
  NODEPART_ERR_GROUP = 8,            /* a group cycle, an upcall that failed, a bad group name */
  NODEPART_ERR_CONFIG = 9,           /* a group configuration unreadable or malformed */
  NODEPART_ERR_NO_MEMORY = 10,
  NODEPART_ERR_INTERNAL = 11 /* a fault of the library itself */
} nodepart_status;

/* The set operations, as the notation writes them: ',' '&' '!' '^'. */
typedef enum nodepart_op {
  NODEPART_UNION = 0,
  NODEPART_INTERSECTION = 1,
  NODEPART_DIFFERENCE = 2,
  NODEPART_SYMMETRIC_DIFFERENCE = 3
} nodepart_op;

/* The offset given when a failure has none in the input. */
#define NODEPART_NO_OFFSET SIZE_MAX

typedef struct nodepart_nodeset nodepart_nodeset;
typedef struct nodepart_resolver nodepart_resolver;

/* The library's version ("0.1.0"), and a status's name ("NODEPART_ERR_PARSE"; "unknown" for a
 * value that is none). Static texts. */
NODEPART_API const char* nodepart_version(void);
NODEPART_API const char* nodepart_status_name(nodepart_status status);

NODEPART_API void nodepart_message_free(char* message);

/* ---- Node sets ---- */

/* Reads `expression` ("n[1-4],m[01-02]!n3") into a new set. With `groups` (may be NULL: then
 * '@', '*' and '?' are refused) group references and wildcards are resolved through it. On a
 * malformed expression *error_offset (when not NULL) is the byte offset it names, else
 * NODEPART_NO_OFFSET. At most 10^7 names, duplicates counted (NODEPART_ERR_LIMIT). */
NODEPART_API nodepart_status nodepart_nodeset_parse(const char* expression,
                                                    nodepart_resolver* groups,
                                                    nodepart_nodeset** out, size_t* error_offset,
                                                    char** message);

/* The set of `count` names, each one name (no notation). A text that is not one name is
 * NODEPART_ERR_NOT_A_NAME, *error_index its index in `names`. */
NODEPART_API nodepart_status nodepart_nodeset_from_names(const char* const* names, size_t count,
                                                         nodepart_nodeset** out,
                                                         size_t* error_index, char** message);

NODEPART_API nodepart_status nodepart_nodeset_copy(const nodepart_nodeset* set,
                                                   nodepart_nodeset** out, char** message);
NODEPART_API void nodepart_nodeset_free(nodepart_nodeset* set); /* NULL is allowed */

/* The folded text ("n[1-4]", as nodeset -f writes it) into `buffer` of `size` bytes (NULL when
 * size is 0, to ask the size). */
NODEPART_API nodepart_status nodepart_nodeset_fold(const nodepart_nodeset* set, char* buffer,
                                                   size_t size, size_t* needed, char** message);

NODEPART_API nodepart_status nodepart_nodeset_count(const nodepart_nodeset* set, uint64_t* count,
                                                    char** message);

/* The name at `index` (from 0) in the order nodeset -e writes them, into `buffer`; an index past
 * the last is NODEPART_ERR_OUT_OF_RANGE. Costs the set's ranges, not its names. */
NODEPART_API nodepart_status nodepart_nodeset_name_at(const nodepart_nodeset* set, uint64_t index,
                                                      char* buffer, size_t size, size_t* needed,
                                                      char** message);

/* `a op b` as a new set. */
NODEPART_API nodepart_status nodepart_nodeset_combine(const nodepart_nodeset* a, nodepart_op op,
                                                      const nodepart_nodeset* b,
                                                      nodepart_nodeset** out, char** message);
/* `target` becomes `target op other`, in place (`other` may be `target`). */
NODEPART_API nodepart_status nodepart_nodeset_update(nodepart_nodeset* target, nodepart_op op,
                                                     const nodepart_nodeset* other, char** message);

/* ---- Group resolver ---- */

/* The group sources nodepart-nodeset reads: with `groupsconf` NULL, the groups.conf files of its
 * search places (/etc/clustershell, ~/.local/etc/clustershell, ..., $CLUSTERSHELL_CFGDIR), later
 * ones overriding earlier ones; else that file alone. Upcalls run when a group is asked for. */
NODEPART_API nodepart_status nodepart_resolver_load(const char* groupsconf, nodepart_resolver** out,
                                                    char** message);
NODEPART_API void nodepart_resolver_free(nodepart_resolver* resolver); /* NULL is allowed */

/* Lists of names are arrays of `*count` texts and a NULL after them, freed with
 * nodepart_names_free. A `source` NULL or "" is the default source. */
NODEPART_API void nodepart_names_free(char** names); /* NULL is allowed */

/* The sources, the default first. */
NODEPART_API nodepart_status nodepart_resolver_sources(nodepart_resolver* resolver, char*** names,
                                                       size_t* count, char** message);
/* The groups of `source`, their names without '@', in nodeset -l's order. */
NODEPART_API nodepart_status nodepart_resolver_groups(nodepart_resolver* resolver,
                                                      const char* source, char*** names,
                                                      size_t* count, char** message);
/* The groups of `source` that hold `node`, their names without '@'. */
NODEPART_API nodepart_status nodepart_resolver_node_groups(nodepart_resolver* resolver,
                                                           const char* source, const char* node,
                                                           char*** names, size_t* count,
                                                           char** message);

#ifdef __cplusplus
}
#endif

#endif /* NODEPART_H_ */
