// The test plug-in whose sliders are labelled Amount and Radius: its
// dialog's ids (labels_plugin.rc).
#pragma once

#define LABELS_DIALOG 1
#define LABELS_RADIUS_SLIDER 10
#define LABELS_AMOUNT_SLIDER 11
