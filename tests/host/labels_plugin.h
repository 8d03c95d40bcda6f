// The test plug-in whose sliders are labelled Amount and Radius: its
// dialogs' ids (labels_plugin.rc). Built twice: each build opens the dialog
// QUVO_LABELS_DIALOG names.
#pragma once

#define LABELS_DIALOG 1
#define LABELS_RADIUS_SLIDER 10
#define LABELS_AMOUNT_SLIDER 11

#define LABELS_TWICE_DIALOG 2
