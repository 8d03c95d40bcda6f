/* Ids of the window system's test dialogs, shared by their script and the
 * tests. */
#ifndef TEST_DIALOGS_H
#define TEST_DIALOGS_H

/* Layout: rectangles, ids, classes, texts and order. */
#define DLG_LAYOUT 100
#define ID_L_GROUP 101
#define ID_L_LABEL 102
#define ID_L_SLIDER 103
#define ID_L_OK 104
#define ID_L_CLOSE 105

/* The keyboard interface: tab stops, default button, mnemonics. */
#define DLG_KEYS 200
#define ID_K_LABEL 201
#define ID_K_OFF 202
#define ID_K_HIDDEN 203
#define ID_K_SLIDER 204
#define ID_K_APPLY 205
#define ID_K_DEFAULT 206
#define ID_K_ZED 207
#define ID_K_FIELD 208
#define ID_K_PLAIN 209

/* Placed partly off the desktop, one way each. */
#define DLG_OFF_LEFT 300
#define DLG_OFF_BOTTOM 301
#define DLG_OFF_RIGHT 302
#define DLG_OFF_TOP 303
#define ID_P_BUTTON 310

/* A control of a class nobody registered. */
#define DLG_BADCLASS 400
#define ID_B_BUTTON 401
#define ID_B_UNKNOWN 402

/* No tab stop at all: a text and a default button that is no tab stop. */
#define DLG_NO_TABSTOP 500
#define ID_T_TEXT 501
#define ID_T_YES 502

/* An entry field with a default button. */
#define DLG_ENTRY 600
#define ID_E_LABEL 601
#define ID_E_FIELD 602
#define ID_E_OK 603
#define ID_E_CANCEL 604

/* Not in the script. */
#define DLG_MISSING 999

/* Hand-made templates (raw_dialogs.cpp): broken ones, and one that names
 * its first focus and nests a control in another. */
#define RAW_TRUNCATED 1
#define RAW_NO_ITEMS 2
#define RAW_NOT_A_FRAME 3
#define RAW_PARENT_LATER 4
#define RAW_FOCUS_OUT_OF_RANGE 5
#define RAW_SECOND_TOP_ITEM 6
#define RAW_FRAME_WITH_PARENT 7
#define RAW_NESTED 8
#define ID_R_BOX 801
#define ID_R_INNER 802
#define ID_R_FOCUS 803

/* The class of the custom controls (the script names it as a string); tests
 * register it. */
#define TEST_FIELD_CLASS "test.field"

#endif
