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
 *   RT_DIALOG     one dialog template (all fields little-endian, packed):
 *                   USHORT code page of the texts
 *                   USHORT template status (1)
 *                   USHORT index of the item that gets the focus first,
 *                          PM_DLG_NO_ITEM for none
 *                   USHORT number of items
 *                 then the items in template order (also the tab order).
 *                 Item 0 is the dialog's frame; every other item names the
 *                 item it is a child of:
 *                   USHORT index of the parent item (PM_DLG_NO_ITEM for item 0)
 *                   USHORT window id
 *                   ULONG  window style, exactly as written in the script
 *                   SHORT  x, y, cx, cy in dialog units: lower-left corner
 *                          (y upward) and size
 *                   USHORT length, then the class name ("#frame", "#static",
 *                          "#button", "#slider" or a registered class)
 *                   USHORT length, then the text in the template's code page
 *                   USHORT length, then the control data: for the frame its
 *                          frame creation flags (ULONG); for other items the
 *                          CTLDATA words as written (a slider's SLDCDATA)
 *                   USHORT length, then presentation parameters (none: 0)
 *                 Strings carry no terminating NUL.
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

/* "No item" in a dialog template's item indices. */
#define PM_DLG_NO_ITEM 0xFFFFu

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
