/* The window-system API: windows, messages, controls, strings, message boxes
 * and the mouse pointer, as plug-in modules and hosts call them.
 *
 * Every handle is a 32-bit value; 0 is "no window". A handle that was never
 * given out, or whose window has been destroyed, makes every call fail with
 * the call's failure value (FALSE, 0 or NULLHANDLE) and change nothing.
 *
 * The window system is single-threaded: all calls come from the thread that
 * runs the message loop. */
#ifndef PMWIN_H
#define PMWIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PMAPI __attribute__((visibility("default")))
#else
#define PMAPI
#endif

/* ---- Basic types -------------------------------------------------------- */

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef BYTE* PBYTE;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef char* PSZ;
typedef const char* PCSZ;
typedef void* PVOID;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef uint32_t LHANDLE;
typedef LHANDLE HWND;
typedef LHANDLE HAB;      /* anchor block: one per thread using the window system */
typedef LHANDLE HMQ;      /* message queue */
typedef LHANDLE HMODULE;  /* a loaded module (plug-in or other shared library) */
typedef LHANDLE HPOINTER; /* a mouse pointer shape */
#define NULLHANDLE ((LHANDLE)0)

/* Message parameters and results are 32-bit values that carry either
 * numbers or pointers. */
typedef uintptr_t MPARAM;
typedef uintptr_t MRESULT;

typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#ifdef __cplusplus
static_assert(sizeof(HWND) == 4 && sizeof(MPARAM) == 4 && sizeof(MRESULT) == 4 &&
                  sizeof(PFNWP) == 4,
              "handles, message parameters and procedures are 32 bits wide");
#endif

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(uintptr_t)(p))
#define MPFROMLONG(l) ((MPARAM)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(USHORT)(s))
#define MPFROM2SHORT(lo, hi) ((MPARAM)(((ULONG)(USHORT)(lo)) | (((ULONG)(USHORT)(hi)) << 16)))
#define PVOIDFROMMP(mp) ((PVOID)(uintptr_t)(mp))
#define LONGFROMMP(mp) ((LONG)(ULONG)(mp))
#define SHORT1FROMMP(mp) ((USHORT)((ULONG)(mp)&0xFFFFu))
#define SHORT2FROMMP(mp) ((USHORT)(((ULONG)(mp) >> 16) & 0xFFFFu))
#define MRFROMLONG(l) ((MRESULT)(ULONG)(l))
#define MRFROMP(p) ((MRESULT)(uintptr_t)(p))
#define MRFROM2SHORT(lo, hi) ((MRESULT)MPFROM2SHORT(lo, hi))
#define LONGFROMMR(mr) ((LONG)(ULONG)(mr))
#define SHORT1FROMMR(mr) ((USHORT)((ULONG)(mr)&0xFFFFu))
#define SHORT2FROMMR(mr) ((USHORT)(((ULONG)(mr) >> 16) & 0xFFFFu))

/* A window's position and size, in pixels, relative to its parent's lower
 * left corner (y grows upward). */
typedef struct _SWP {
  ULONG fl;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  HWND hwndInsertBehind;
  HWND hwnd;
} SWP, *PSWP;

typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;

typedef struct _SIZEL {
  LONG cx;
  LONG cy;
} SIZEL, *PSIZEL;

typedef struct _RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight; /* exclusive */
  LONG yTop;   /* exclusive */
} RECTL, *PRECTL;

typedef struct _QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
  POINTL ptl;
} QMSG, *PQMSG;

/* ---- Well-known windows ------------------------------------------------- */

#define HWND_DESKTOP ((HWND)1)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

/* ---- Messages ----------------------------------------------------------- */

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ACTIVATE 0x000D
#define WM_SETFOCUS 0x000F
#define WM_COMMAND 0x0020
#define WM_CONTROL 0x0030
/* From a scroll bar to its owner: mp1 low half the scroll bar's id; mp2 low
 * half the position (for SB_SLIDERTRACK and SB_SLIDERPOSITION), high half
 * the SB_* command. */
#define WM_VSCROLL 0x0031
#define WM_HSCROLL 0x0032
#define WM_PAINT 0x0023
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_INITDLG 0x003B
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
/* The second press of a double click, right after its WM_BUTTON1DOWN. */
#define WM_BUTTON1DBLCLK 0x0073
/* The middle button (the wheel pressed), as the first. */
#define WM_BUTTON3DOWN 0x0077
#define WM_BUTTON3UP 0x0078
#define WM_CHAR 0x007A
/* The mouse wheel turned over a window: mp1 the pointer as for the other
 * mouse messages, mp2 low half the notches (SHORT; positive away from the
 * person, who means up), high half the KC_SHIFT, KC_CTRL and KC_ALT of the
 * keys held. A window that does not use it passes it to its parent. */
#define WM_MOUSEWHEEL 0x007E
#define WM_USER 0x1000

/* Mouse messages carry the pointer's position in the receiving window's
 * coordinates: x in the low half of mp1, y in the high half (signed). */
#define SHORT1FROMMPS(mp) ((SHORT)SHORT1FROMMP(mp))
#define SHORT2FROMMPS(mp) ((SHORT)SHORT2FROMMP(mp))

/* WM_CHAR: mp1 low half the KC_* flags; mp2 low half the character (when
 * KC_CHAR), high half the virtual key (when KC_VIRTUALKEY). The release of
 * Space and of a key that types a character comes as well, with KC_KEYUP
 * (its character is the key's own, unshifted), for what a window does
 * while such a key is held. */
#define KC_CHAR 0x0001u
#define KC_VIRTUALKEY 0x0002u
#define KC_SHIFT 0x0008u
#define KC_CTRL 0x0010u
#define KC_ALT 0x0020u
#define KC_KEYUP 0x0040u
/* With KC_KEYUP: the key was pressed and released with no other key or
 * button between (Alt alone, which activates the menu bar). */
#define KC_LONEKEY 0x0100u

#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_END 0x13
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_ENTER 0x1E
#define VK_DELETE 0x1B
#define VK_ALT 0x0B
#define VK_F10 0x29

/* WM_COMMAND: mp1 low half the command id; mp2 low half where it came from,
 * high half TRUE when the mouse gave it. */
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3
#define CMDSRC_OTHER 0

/* Results of a dialog dismissed by the default buttons. */
#define DID_OK 1
#define DID_CANCEL 2

/* Slider notifications (WM_CONTROL, mp1 high half; mp2 the arm's increment). */
#define SLN_CHANGE 1
#define SLN_SLIDERTRACK 2

/* ---- Window styles (high bits; the low 16 bits belong to the class) ------ */

/* A top-level window that fills the desktop and follows its size. */
#define WS_MAXIMIZED 0x00800000u

#define WS_VISIBLE 0x80000000u
#define WS_DISABLED 0x40000000u
#define WS_CLIPCHILDREN 0x20000000u
#define WS_CLIPSIBLINGS 0x10000000u
#define WS_PARENTCLIP 0x08000000u
#define WS_SAVEBITS 0x04000000u
#define WS_SYNCPAINT 0x02000000u
#define WS_GROUP 0x00010000u
#define WS_TABSTOP 0x00020000u

/* Frame styles. */
#define FS_BORDER 0x00000001u
#define FS_DLGBORDER 0x00000002u
#define FS_NOBYTEALIGN 0x00000004u

/* Frame creation flags: which frame controls a frame makes. */
#define FCF_TITLEBAR 0x00000001u
#define FCF_SYSMENU 0x00000002u
#define FCF_BORDER 0x00000004u
#define FCF_DLGBORDER 0x00000008u
#define FCF_SIZEBORDER 0x00000010u
#define FCF_MINMAX 0x00000020u
#define FCF_MENU 0x00000040u
#define FCF_NOBYTEALIGN 0x00000080u

/* Static control styles. */
#define SS_TEXT 0x0001u
#define SS_GROUPBOX 0x0002u
#define SS_FGNDFRAME 0x0004u
#define SS_FGNDRECT 0x0008u
#define DT_LEFT 0x0000u
#define DT_CENTER 0x0100u
#define DT_RIGHT 0x0200u
#define DT_TOP 0x0000u
#define DT_VCENTER 0x0400u
#define DT_BOTTOM 0x0800u
/* A text wider than the control is cut between words, never inside one. */
#define DT_WORDBREAK 0x4000u

/* Button styles. */
#define BS_PUSHBUTTON 0x0000u
#define BS_DEFAULT 0x0400u

/* Slider styles. */
#define SLS_HORIZONTAL 0x0000u
#define SLS_VERTICAL 0x0001u
#define SLS_CENTER 0x0000u
#define SLS_BOTTOM 0x0002u
#define SLS_TOP 0x0004u
#define SLS_HOMELEFT 0x0000u
#define SLS_HOMERIGHT 0x0008u
#define SLS_SNAPTOINCREMENT 0x0010u
#define SLS_RIBBONSTRIP 0x0020u
#define SLS_READONLY 0x0040u

/* Scroll bar styles. */
#define SBS_HORZ 0x0000u
#define SBS_VERT 0x0001u

/* List box styles: none of their own yet. */

/* ---- Window classes ----------------------------------------------------- */

#define WC_FRAME ((PCSZ) "#frame")
#define WC_STATIC ((PCSZ) "#static")
#define WC_BUTTON ((PCSZ) "#button")
#define WC_SLIDER ((PCSZ) "#slider")
#define WC_MENU ((PCSZ) "#menu")
#define WC_ENTRYFIELD ((PCSZ) "#entryfield")
#define WC_PROGRESSBAR ((PCSZ) "#progressbar")
#define WC_LISTBOX ((PCSZ) "#listbox")
#define WC_SCROLLBAR ((PCSZ) "#scrollbar")

/* Class styles. */
#define CS_SIZEREDRAW 0x00000004u

/* Control data of a slider, given at creation. */
typedef struct _SLDCDATA {
  ULONG cbSize;
  USHORT usScale1Increments;
  USHORT usScale1Spacing;
  USHORT usScale2Increments;
  USHORT usScale2Spacing;
} SLDCDATA, *PSLDCDATA;

/* Control data of a frame, given at creation. */
typedef struct _FRAMECDATA {
  USHORT cb;
  ULONG flCreateFlags;
  USHORT hmodResources;
  USHORT idResources;
} FRAMECDATA, *PFRAMECDATA;

/* ---- Window identifiers, relations and words ---------------------------- */

#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
/* A frame's menu bar: placed under the title bar, above the client. */
#define FID_MENU 0x8005
#define FID_CLIENT 0x8008

#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5

#define QWL_USER 0
#define QWL_STYLE (-2)
#define QWS_ID (-1)

/* Flags of WinSetWindowPos. */
#define SWP_SIZE 0x0001u
#define SWP_MOVE 0x0002u
#define SWP_ZORDER 0x0004u
#define SWP_SHOW 0x0008u
#define SWP_HIDE 0x0010u
#define SWP_ACTIVATE 0x0080u

/* WinPeekMsg options. */
#define PM_REMOVE 0x0001u
#define PM_NOREMOVE 0x0000u

/* ---- Slider messages ---------------------------------------------------- */

#define SLM_QUERYSLIDERINFO 0x036C
#define SLM_SETSLIDERINFO 0x0371

#define SMA_RANGEVALUE 0x0000
#define SMA_INCREMENTVALUE 0x0001
#define SMA_SHAFTDIMENSIONS 0x0000
#define SMA_SHAFTPOSITION 0x0001
#define SMA_SLIDERARMDIMENSIONS 0x0002
#define SMA_SLIDERARMPOSITION 0x0003

/* ---- Menus -------------------------------------------------------------- */

/* A menu bar is a WC_MENU child of a frame with the id FID_MENU; each of its
 * pull-downs is a WC_MENU window made hidden on the desktop, named in the bar
 * item's hwndSubMenu (MIS_SUBMENU). Choosing an item posts WM_COMMAND(id,
 * CMDSRC_MENU) to the frame that owns the bar. */
typedef struct _MENUITEM {
  SHORT iPosition;
  USHORT afStyle;     /* MIS_* */
  USHORT afAttribute; /* MIA_* */
  USHORT id;
  HWND hwndSubMenu;
  ULONG hItem;
} MENUITEM, *PMENUITEM;

#ifdef __cplusplus
static_assert(sizeof(MENUITEM) == 16, "MENUITEM is packed as its fields lie");
#endif

#define MIT_END ((SHORT)-1)
#define MIT_ERROR ((SHORT)-1)

#define MIS_TEXT 0x0001
#define MIS_SEPARATOR 0x0004
#define MIS_SUBMENU 0x0010

#define MIA_DISABLED 0x4000

/* mp1 PMENUITEM, mp2 the text ('~' before the mnemonic letter; a tab starts
 * a part shown at the right); the position it took, or MIT_ERROR. */
#define MM_INSERTITEM 0x0180
/* mp1 MPFROM2SHORT(id, TRUE to search the pull-downs); the items left. */
#define MM_DELETEITEM 0x0181
/* mp1 MPFROM2SHORT(id, the buffer's size), mp2 the buffer (the pull-downs
 * are searched): as much of the text as fits, ended by a NUL; the text's
 * whole length, 0 when not found. */
#define MM_QUERYITEMTEXT 0x018B
/* mp1 id (the pull-downs are searched), mp2 the text; TRUE when found. */
#define MM_SETITEMTEXT 0x018E
/* mp1 MPFROM2SHORT(id, TRUE to search the pull-downs), mp2
 * MPFROM2SHORT(mask, values); TRUE when found. */
#define MM_SETITEMATTR 0x0192
/* mp1 MPFROM2SHORT(id, TRUE to search the pull-downs), mp2 the mask; the
 * item's attributes within the mask. */
#define MM_QUERYITEMATTR 0x0193

/* ---- Entry fields and progress bars ------------------------------------- */

/* WM_CONTROL from an entry field (mp1 high half): its text changed. */
#define EN_CHANGE 0x0004

/* mp1 MPFROM2SHORT(anchor, caret) in characters (beyond the end means the
 * end): the selection runs from the anchor to the caret; TRUE. */
#define EM_SETSEL 0x0398
/* The selection: MRFROM2SHORT(first, end), end exclusive; both the caret's
 * place when nothing is selected. */
#define EM_QUERYSEL 0x0399

/* mp1 the part done, mp2 the whole (both ULONG; a whole of 0 shows empty). */
#define PBM_SETPOS 0x0390

/* ---- Scroll bars -------------------------------------------------------- */

/* mp1 the position (SHORT), mp2 MPFROM2SHORT(first, last) the range
 * (SHORTs); a range with last <= first leaves nothing to scroll and the bar
 * shows disabled. The position is kept inside the range. TRUE. */
#define SBM_SETSCROLLBAR 0x03A0
/* mp1 the position (SHORT), kept inside the range; TRUE. */
#define SBM_SETPOS 0x03A1
/* The position. */
#define SBM_QUERYPOS 0x03A2
/* MRFROM2SHORT(first, last). */
#define SBM_QUERYRANGE 0x03A3
/* mp1 MPFROM2SHORT(visible, total): how much of the whole shows at once,
 * which sizes the thumb; TRUE. */
#define SBM_SETTHUMBSIZE 0x03A4

/* Commands of WM_VSCROLL and WM_HSCROLL (mp2 high half). The bar tells what
 * a person did; its owner scrolls and sets the new position (SBM_SETPOS),
 * except while the thumb is dragged, which the bar shows itself. On a
 * focused bar the arrow keys of its direction give lines, PageUp and
 * PageDown pages, Home and End SB_SLIDERPOSITION at the range's ends. */
#define SB_LINEUP 1
#define SB_LINEDOWN 2
#define SB_LINELEFT 1
#define SB_LINERIGHT 2
#define SB_PAGEUP 3
#define SB_PAGEDOWN 4
#define SB_PAGELEFT 3
#define SB_PAGERIGHT 4
#define SB_SLIDERTRACK 5    /* the thumb dragged to the position */
#define SB_SLIDERPOSITION 6 /* the thumb let go at the position */
#define SB_ENDSCROLL 7      /* the button let go after lines or pages */

/* ---- List boxes --------------------------------------------------------- */

/* Item indices go in as SHORTs and come back as LONGs (LONGFROMMR);
 * LIT_END and LIT_NONE are -1. */
#define LIT_END (-1)
#define LIT_NONE (-1)

/* The number of items. */
#define LM_QUERYITEMCOUNT 0x03B0
/* mp1 the index to insert before (LIT_END: at the end), mp2 the text (UTF-8);
 * the index it took, or LIT_NONE when it cannot be added. */
#define LM_INSERTITEM 0x03B1
/* mp1 the index; the number of items left. */
#define LM_DELETEITEM 0x03B2
/* Every item goes, and the selection with them; TRUE. */
#define LM_DELETEALL 0x03B3
/* mp1 the index, mp2 TRUE to select it (and scroll it into view) or FALSE
 * to leave nothing selected; TRUE when the index exists. LIT_NONE with FALSE
 * clears the selection. The owner is not told (only a person's changes are). */
#define LM_SELECTITEM 0x03B4
/* The selected item's index, or LIT_NONE. */
#define LM_QUERYSELECTION 0x03B5
/* mp1 MPFROM2SHORT(index, buffer size), mp2 the buffer; the length copied
 * (the text is cut to fit with its terminating NUL). */
#define LM_QUERYITEMTEXT 0x03B6
/* mp1 the index; the text's length in bytes, or 0. */
#define LM_QUERYITEMTEXTLENGTH 0x03B7
/* mp1 the index to show at the top (kept so that the last row is filled). */
#define LM_SETTOPINDEX 0x03B8
/* The index of the item at the top. */
#define LM_QUERYTOPINDEX 0x03B9

/* WM_CONTROL from a list box (mp1 high half; mp2 the list box): a person
 * selected another item (click, keys, type-ahead), or chose the selected
 * one (double click, Enter). */
#define LN_SELECT 1
#define LN_ENTER 5

/* ---- Mouse pointers ----------------------------------------------------- */

#define SPTR_ARROW 1
#define SPTR_TEXT 2
#define SPTR_WAIT 3
#define SPTR_SIZE 4
#define SPTR_MOVE 5
#define SPTR_ILLEGAL 6

/* ---- Message boxes ------------------------------------------------------ */

#define MB_OK 0x0000u
#define MB_OKCANCEL 0x0001u
#define MB_YESNO 0x0004u
#define MB_INFORMATION 0x0030u
#define MB_ERROR 0x0040u
#define MB_WARNING 0x0020u
#define MB_MOVEABLE 0x4000u

#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_YES 6
#define MBID_NO 7
#define MBID_ERROR 0xFFFF

/* Result of WinDlgBox when the dialog cannot be made. */
#define DID_ERROR 0xFFFF

/* ---- Anchor blocks and queues ------------------------------------------- */

PMAPI HAB WinInitialize(ULONG flOptions);
PMAPI BOOL WinTerminate(HAB hab);
PMAPI HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
PMAPI BOOL WinDestroyMsgQueue(HMQ hmq);

/* ---- Windows ------------------------------------------------------------ */

PMAPI BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                            ULONG cbWindowData);
PMAPI HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x,
                           LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind,
                           ULONG id, PVOID pCtlData, PVOID pPresParams);
PMAPI HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags,
                              PCSZ pszClientClass, PCSZ pszTitle, ULONG flStyleClient, HMODULE hmod,
                              ULONG idResources, HWND* phwndClient);
PMAPI BOOL WinDestroyWindow(HWND hwnd);
PMAPI BOOL WinIsWindow(HAB hab, HWND hwnd);
PMAPI HWND WinQueryWindow(HWND hwnd, LONG cmd);
PMAPI HWND WinWindowFromID(HWND hwndParent, ULONG id);
PMAPI BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
PMAPI BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy,
                           ULONG fl);
PMAPI BOOL WinShowWindow(HWND hwnd, BOOL fShow);
PMAPI BOOL WinIsWindowVisible(HWND hwnd);
PMAPI BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
PMAPI LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PSZ pchBuffer);
PMAPI LONG WinQueryWindowTextLength(HWND hwnd);
PMAPI BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
PMAPI PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
PMAPI BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
PMAPI ULONG WinQueryWindowULong(HWND hwnd, LONG index);
PMAPI USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
PMAPI PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);
PMAPI BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd);
PMAPI BOOL WinSetFocus(HWND hwndDesktop, HWND hwndFocus);
PMAPI HWND WinQueryFocus(HWND hwndDesktop);
PMAPI BOOL WinSetCapture(HWND hwndDesktop, HWND hwnd);
PMAPI HWND WinQueryCapture(HWND hwndDesktop);
PMAPI BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
PMAPI BOOL WinIsWindowEnabled(HWND hwnd);
PMAPI BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL pptl, LONG cwpt);
PMAPI HWND WinQueryActiveWindow(HWND hwndDesktop);
PMAPI BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren);
PMAPI BOOL WinValidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren);

/* ---- Messages ----------------------------------------------------------- */

PMAPI MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
PMAPI BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Waits for the next message (input comes from the backend); FALSE when it
 * is WM_QUIT. */
PMAPI BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                     ULONG msgFilterLast);
PMAPI BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                      ULONG msgFilterLast, ULONG fl);
PMAPI MRESULT WinDispatchMsg(HAB hab, const QMSG* pqmsg);
PMAPI MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
PMAPI MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);

/* ---- Dialogs ------------------------------------------------------------ */

PMAPI ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                      PVOID pCreateParams);
PMAPI BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
PMAPI MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);

/* ---- Strings and message boxes ------------------------------------------ */

PMAPI LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);
PMAPI ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption,
                          ULONG idWindow, ULONG flStyle);

/* ---- Mouse pointer ------------------------------------------------------ */

PMAPI HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fCopy);
PMAPI BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
PMAPI HPOINTER WinQueryPointer(HWND hwndDesktop);
PMAPI BOOL WinDestroyPointer(HPOINTER hptr);

#ifdef __cplusplus
}
#endif

#endif /* PMWIN_H */
