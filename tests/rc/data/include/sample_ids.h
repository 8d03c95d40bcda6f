/* Ids of the sample script, found only through its include directory. */
#ifndef SAMPLE_IDS_H
#define SAMPLE_IDS_H

#ifdef __cplusplus
extern "C" {
#endif

#define STR_GREETING 1
#define STR_FAREWELL 2
#define STR_ACCENTS (STR_GREETING + 16)
#define DLG_SAMPLE_INCLUDE 1
#define DLG_SAMPLE 10

int SampleCount(void);

#ifdef __cplusplus
}
#endif

#endif
