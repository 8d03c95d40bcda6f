/* The resource table a module carries: what the resource compiler emits and
 * what the window system reads when it loads strings or dialog templates from
 * a module.
 *
 * A module exports one table under the name PM_RESOURCE_SYMBOL. Each entry is
 * one resource, identified by its type and id, with its bytes in the binary
 * form of that type:
 *
 *   RT_STRING     one bundle of 16 strings, id = string id / 16 + 1:
 *                 USHORT code page (little-endian), then for each of the 16
 *                 strings a length byte counting the terminator, the bytes,
 *                 and a NUL.
 *   RT_DLGINCLUDE the NUL-terminated path of the identifier header.
 */
#ifndef PMRES_H
#define PMRES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PM_RESOURCE_SYMBOL "PmModuleResources"
#define PM_RESOURCE_MAGIC 0x53455250u /* "PRES" */

#define RT_POINTER 1u
#define RT_DIALOG 5u
#define RT_STRING 6u
#define RT_DLGINCLUDE 14u

/* Strings are kept in bundles of this many consecutive ids. */
#define PM_STRINGS_PER_BUNDLE 16u

typedef struct PmResourceEntry {
  uint32_t type;
  uint32_t id;
  const uint8_t* data;
  uint32_t size;
} PmResourceEntry;

typedef struct PmResourceTable {
  uint32_t magic;
  uint32_t count;
  const PmResourceEntry* entries;
} PmResourceTable;

#ifdef __cplusplus
}
#endif

#endif /* PMRES_H */
