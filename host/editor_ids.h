/* Identifiers of the editor window's menus and of its own dialogs, shared by
 * the code and the editor's resource script. */
#ifndef QUVO_EDITOR_IDS_H
#define QUVO_EDITOR_IDS_H

/* The editor's questions: a line that asks, a line that tells more. */
#define ID_QUESTION 103
#define ID_DETAIL 104

/* Asked before changes not saved would be lost: ~Save, Do~n't Save, ~Cancel. */
#define DLG_UNSAVED 110
#define ID_SAVE 111
#define ID_DONTSAVE 112

/* Asked before Save As writes over a file: ~Replace, ~Cancel. */
#define DLG_REPLACE 120
#define ID_REPLACE 121

/* Pull-downs of the menu bar. */
#define IDM_FILE 200
#define IDM_EDIT 201
#define IDM_EFFECTS 202
#define IDM_VIEW 203

/* Commands. */
#define IDM_OPEN 210
#define IDM_SAVE 211
#define IDM_SAVEAS 212
#define IDM_QUIT 213
#define IDM_UNDO 220
#define IDM_REDO 221
#define IDM_NOEFFECTS 230
/* One command per registered plug-in: IDM_EFFECT + its place in the menu. */
#define IDM_EFFECT 240

/* The View pull-down's commands: numbers below the pull-downs', as the
 * effects' take every number from IDM_EFFECT up. */
#define IDM_ZOOMIN 190
#define IDM_ZOOMOUT 191
#define IDM_ZOOMFIT 192
#define IDM_ZOOM100 193
#define IDM_COMPARE 194

#endif /* QUVO_EDITOR_IDS_H */
