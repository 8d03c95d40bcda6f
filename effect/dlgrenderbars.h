/* Identifiers of the settings dialog, its controls and the module's strings,
 * shared by the code and the resource script. */
#ifndef DLGRENDERBARS_H
#define DLGRENDERBARS_H

#define DLG_RENDERBARS 300

#define ID_PREVIEWWINDOW 301
#define ID_PREVIEWLABEL 154
#define ID_BARATTRIBUTESBOX 157
#define ID_COLORBOX 808
#define ID_SPACINGLABEL 158
#define ID_REDSLIDER 802
#define ID_REDLABEL 803
#define ID_GREENSLIDER 804
#define ID_GREENLABEL 805
#define ID_BLUESLIDER 806
#define ID_BLUELABEL 807
#define ID_SPACINGSLIDER 102
#define ID_APPLY 1
#define ID_CANCEL 2
#define ID_PREVIEW 103

#define STR_NOMEMORYREGISTER 1
#define STR_NOMEMORYAPPLY 2

#endif /* DLGRENDERBARS_H */
