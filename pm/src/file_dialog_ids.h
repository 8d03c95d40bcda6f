/* Ids of the standard file dialog, shared by its template (file_dialog.rc)
 * and its procedure (file_dialog.cpp). */
#ifndef PM_FILE_DIALOG_IDS_H
#define PM_FILE_DIALOG_IDS_H

#define DLG_FILE 1
#define ID_FD_FOLDERLABEL 10
#define ID_FD_FOLDER 11
#define ID_FD_NAMELABEL 12
#define ID_FD_NAME 13
#define ID_FD_LISTLABEL 14
#define ID_FD_LIST 15
#define ID_FD_TYPELABEL 16
#define ID_FD_TYPES 17
#define ID_FD_QUALITYLABEL 18
#define ID_FD_QUALITY 19
#define ID_FD_ERROR 20
#define ID_FD_OK 21

#endif /* PM_FILE_DIALOG_IDS_H */
