/* Identifiers of the editor window's menus and of its own dialogs, shared by
 * the code and the editor's resource script. */
#ifndef QUVO_EDITOR_IDS_H
#define QUVO_EDITOR_IDS_H

/* The editor's questions: a line that asks, a line that tells more, and in
 * a question that needs it, one more. */
#define ID_QUESTION 103
#define ID_DETAIL 104
#define ID_MORE 105

/* Asked before changes not saved would be lost: ~Save, Do~n't Save, ~Cancel. */
#define DLG_UNSAVED 110
#define ID_SAVE 111
#define ID_DONTSAVE 112

/* Asked before Save As writes over a file: ~Replace, ~Cancel. */
#define DLG_REPLACE 120
#define ID_REPLACE 121

/* Asked when the editor starts and finds a recovery copy that no running
 * editor holds: ~Open, ~Discard, ~Later (DID_CANCEL). */
#define DLG_RECOVER 130
#define ID_OPENCOPY 131
#define ID_DISCARD 132

/* Asked before a picture with transparent pixels is saved in a format
 * without alpha: ~Flatten and Save, ~Cancel. */
#define DLG_FLATTEN 140
#define ID_FLATTEN 141

/* Pull-downs of the menu bar. */
#define IDM_FILE 200
#define IDM_EDIT 201
#define IDM_EFFECTS 202
#define IDM_VIEW 203
#define IDM_HELP 204

/* Commands. */
#define IDM_OPEN 210
#define IDM_SAVE 211
#define IDM_SAVEAS 212
#define IDM_QUIT 213
#define IDM_UNDO 220
#define IDM_REDO 221
/* The last effect applied: again with its last settings, or its dialog again. */
#define IDM_REPEAT 222
#define IDM_RESHOW 223
/* How much of the last effect shows, and in which mode: DLG_FADE. */
#define IDM_FADE 224
#define IDM_NOEFFECTS 230
/* One command per registered plug-in: IDM_EFFECT + its place in the menu. */
#define IDM_EFFECT 240
/* File's recent pictures: IDM_RECENT + the place in the list (up to eight),
 * or IDM_NORECENT, shown disabled, when there are none. */
#define IDM_NORECENT 400
#define IDM_RECENT 401

/* The View pull-down's commands: numbers below the pull-downs', as the
 * effects' take every number from IDM_EFFECT up. */
#define IDM_ZOOMIN 190
#define IDM_ZOOMOUT 191
#define IDM_ZOOMFIT 192
#define IDM_ZOOM100 193
#define IDM_COMPARE 194

/* Help's: every key the editor takes, in DLG_KEYS (what each does in
 * ID_QUESTION, its keys beside it in ID_DETAIL). */
#define IDM_KEYS 195
#define DLG_KEYS 150

/* Edit's Fade: the opacity's slider and its figure, the modes' list. */
#define DLG_FADE 160
#define ID_FADE_OPACITYLABEL 161
#define ID_FADE_OPACITY 162
#define ID_FADE_PERCENT 163
#define ID_FADE_MODELABEL 164
#define ID_FADE_MODES 165

#endif /* QUVO_EDITOR_IDS_H */
